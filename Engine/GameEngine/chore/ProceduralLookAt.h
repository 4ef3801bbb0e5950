#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class Agent;
class ChoreInst;
class Node;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class Skeleton;
class SkeletonInstance;
struct ChorePlayContext;
struct SklNodeData;
class Procedural_LookAt;

// The look-at's animated value: the host node's rotation, computed for whichever binding plays it.
class Procedural_LookAt_Value : public AnimatedValueInterface<Transform> {
public:
    MetaClassDescription* GetValueType() const override;
    MetaClassDescription* GetTypeDescription() const override;
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;

    Procedural_LookAt* mpOwner = nullptr; // not counted
    Symbol mBoneName;
    const Skeleton* mpCachedSkeleton = nullptr;
    int32_t mCachedBoneIndex = -1;
};

// One binding of a look-at to an agent: who looks, through which chore, and that binding's own settings.
// It lives on the resource controller that plays the look-at, so a look-at resource shared by several
// agents turns each of them towards its own target.
class Procedural_LookAt_InstanceData {
public:
    virtual ~Procedural_LookAt_InstanceData() = default;

    ChoreInst* mpChoreInst = nullptr; // not counted
    WeakPtr<Agent> mpHostAgent;
    String mHostNode;
    Symbol mHostNodeName;
    Symbol mPrivateNodeName;
    String mTargetAgent;
    String mTargetNode;
    Vector3 mTargetOffset;
    bool mbUsePrivateNode = true;
    Quaternion mBaseRotation;
    int32_t mForcedConstraint = -1;
    DCArray<struct Procedural_LookAt_Constraint> mConstraints;
};

// All angles in degrees. The two offset names keep their double "s". A new constraint (and a new element of
// a constraint array) holds the limits a look-at starts with.
struct Procedural_LookAt_Constraint {
    float mMaxLeftRight = 30.0f;
    float mMinLeftRight = -30.0f;
    float mMaxUp = 35.0f;
    float mMinUp = -20.0f;
    float mLeftRightFixedOffsset = 0.0f;
    float mUpDownFixedOffsset = 0.0f;
};

// An animation computed instead of keyed: played in a chore, it turns one node of the playing agent's
// skeleton (the host node) towards a target agent or one of its nodes, within angle limits. Its settings
// come from the chore resource's properties ("module_procedual_look_at.prop" underneath) when a chore binds
// it, and are kept per binding.
class Procedural_LookAt : public Animation {
public:
    using Constraint = Procedural_LookAt_Constraint;

    Procedural_LookAt();
    ~Procedural_LookAt() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    Procedural_LookAt_Value* GetValue() const { return mpValue; }

    // Chore play: the binding's settings from the resource's properties, the private node, and the value
    // handed to the agent instance. The keys are read each time a chore binds the look-at, not followed by
    // key callbacks: the properties belong to the chore resource, which may go while a binding still lives
    // on its controller, so a change made while the chore plays takes effect when it next plays.
    int32_t BindToChoreAgent(ChorePlayContext& context, Agent* agent, ChoreInst* choreInst,
                             PropertySet* resourceProperties);
    // Reads the keys of the resource's property set into one binding (absent keys keep the resource's own).
    void ReadSettings(PropertySet* properties, Procedural_LookAt_InstanceData& data);
    // Names the value for the host node: its private node, or the whole pose.
    void RetargetValue(const Procedural_LookAt_InstanceData& data);
    void SetupPrivateNode(Procedural_LookAt_InstanceData* data);
    // The bone that turns: the private node (set up when it hangs nowhere) or the host bone; null without
    // a skeleton instance or such a bone.
    SklNodeData* GetHostNode(Procedural_LookAt_InstanceData* data);
    // The host node's new local transform for one binding; the identity without host agent or target.
    Transform Solve(Procedural_LookAt_InstanceData* data);

    // Steps 6 to 9 of a solve: the direction d in the host's frame to yaw and pitch (degrees) within the
    // constraints (only the forced one when it is not -1), with the chosen constraint's fixed offsets.
    static void ChooseAngles(const Vector3& d, const Constraint* constraints, int32_t count, int32_t forced,
                             float& yaw, float& pitch);
    // The host's rotation looking by yaw and pitch (degrees). In line: it runs once per host per frame.
    static Quaternion LookRotation(float yaw, float pitch) {
        Quaternion rotation;
        rotation.SetEuler(-pitch * 0.017453292f, yaw * 0.017453292f, 0.0f);
        return rotation;
    }

    // The binding on a controller, or null.
    static Procedural_LookAt_InstanceData* FindInstanceData(PlaybackController* controller);
    // Forces one constraint (-1: all) on every look-at binding of the controller and its children; answers
    // how many bindings took it.
    static int32_t ForceConstraint(PlaybackController* controller, int32_t index);
    // Forces one constraint on the binding of every look-at contributing to an agent instance's mixer (both
    // of its lists); answers how many bindings took it. Anything but a mixer takes none.
    static int32_t ForceConstraintInMixer(AnimationValueInterfaceBase* value, int32_t index);

    // Chore play (user data: the ChorePlayContext): binds the playing agent of the context.
    static int32_t MetaOperation_CollectChoreResources(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData);

    // The defaults of "module_procedual_look_at.prop", into a set and as the file in a location (keys the
    // file lacks are added).
    static void FillModuleProperties(PropertySet& set);
    static bool BuildModuleProperties(ResourceConcreteLocation* location);

    String mHostNode;
    String mTargetAgent;
    String mTargetNode;
    bool mbUsePrivateNode = true;
    Vector3 mTargetOffset;
    DCArray<Constraint> mConstraints;

private:
    Procedural_LookAt_Value* mpValue = nullptr; // owned by the value array
};

// The property keys of the look-at, made once.
struct ProceduralLookAtKeys {
    Symbol mTargetAgent{"Target Agent"};
    Symbol mTargetAgentNode{"Target Agent Node"};
    Symbol mTargetOffset{"Target Agent Node Offset"};
    Symbol mUsePrivateNode{"Use Private Node"};
    Symbol mConstraints{"Constraints"};
    Symbol mHostAgentNode{"Host Agent Node"};
    static const ProceduralLookAtKeys& Get();
};

template <>
struct MetaTypeName<Procedural_LookAt_InstanceData> {
    static constexpr auto kName = MetaName("Procedural_LookAt_InstanceData");
};
template <>
struct MetaTypeSetUp<Procedural_LookAt_InstanceData> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<Procedural_LookAt_InstanceData>&) {}
};
template <>
struct MetaTypeName<Procedural_LookAt_Constraint> {
    static constexpr auto kName = MetaName("Procedural_LookAt::Constraint");
};
template <>
struct MetaTypeSetUp<Procedural_LookAt_Constraint> {
    static void Describe(MetaTypeBuilder<Procedural_LookAt_Constraint>& b);
};
template <>
struct MetaTypeName<Procedural_LookAt> {
    static constexpr auto kName = MetaName("Procedural_LookAt");
};
template <>
struct MetaTypeSetUp<Procedural_LookAt> {
    static void Describe(MetaTypeBuilder<Procedural_LookAt>& b);
};
template <>
struct MetaTypeName<Procedural_LookAt_Value> {
    static constexpr auto kName = MetaName("Procedural_LookAt_Value");
};
template <>
struct MetaTypeSetUp<Procedural_LookAt_Value> {
    static void Describe(MetaTypeBuilder<Procedural_LookAt_Value>& b);
};
