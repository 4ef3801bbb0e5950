#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <vector>

class Agent;
class IKChain;
class InverseKinematicsBase;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class SkeletonInstance;
struct ChorePlayContext;
struct SklNodeData;

// One chain bone's solved local transform. The first pose evaluation of a frame finds it unweighted and asks
// for a solve; the second plays the solved pose.
class IKAnimatedValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override;
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;

    InverseKinematicsBase* mpOwner = nullptr; // not counted; cleared when the entry goes first
    Transform mSolved;
    float mWeight = 0.0f;
};

// An inverse-kinematics entry: a chain of the playing agent's skeleton bent towards a goal, one animated
// value per chain bone. The chore resource's object is a template: every binding makes an entry of its own
// (on the resource controller), so one resource played by several agents keeps each agent's chain, values and
// settings apart.
class InverseKinematicsBase {
public:
    InverseKinematicsBase() = default;
    // A copy takes the settings alone (the derived classes copy theirs): its values, chain, skeleton instance
    // and controller are the source's binding and stay with it, so the copy starts unbound.
    InverseKinematicsBase(const InverseKinematicsBase&) : InverseKinematicsBase() {}
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    virtual ~InverseKinematicsBase();

    // An entry without a chain of its own has no goal to compute and nothing to clear.
    virtual void ComputeGoal() {}
    virtual void ClearChain() {}
    // Reads the settings from the bound property set and builds the values and the chain. The keys are read
    // at each binding rather than followed by key callbacks: the set belongs to the chore resource, which may
    // go while the entry lives on its controller, so a change counts from the chore's next play.
    virtual void Bind(Agent*) {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    void* GetObjectPointer() { return this; }
    // A fresh entry of the same kind with this one's settings.
    virtual InverseKinematicsBase* NewBinding() const = 0;

    // Chore play: a new entry for this binding, kept on the resource controller and registered with the
    // agent's skeleton instance; its values go to the agent instance. Null when the controller is missing.
    InverseKinematicsBase* BindToChoreAgent(ChorePlayContext& context, Agent* agent, PropertySet* resourceProperties);
    void MarkBones();
    void PreSolve();
    void PostSolve();
    void Finish();
    // Lets the chain, the skeleton instance and the controller go.
    void Release();

    int32_t GetValueCount() const { return mAnimation.mValues.GetSize(); }
    IKAnimatedValue* GetValue(int32_t index) const;
    IKChain* GetChain() const { return mpChain; }

    Animation mAnimation;
    SkeletonInstance* mpSkeletonInstance = nullptr;
    // Not counted: a bound entry lives on this controller and goes with it.
    PlaybackController* mpController = nullptr;
    PropertySet* mpBoundProperties = nullptr;
    IKChain* mpChain = nullptr;
    // Unset until the first pre-solve step: that step has nothing to compare with.
    float mLastSolveTime = 0.0f;
    bool mbHasSolveTime = false;

protected:
    // The values of the first `length` bones from `bone` up through its parents.
    void AddChainValues(SklNodeData* bone, int32_t length);
    SklNodeData* ParentBone(SklNodeData* bone) const;
    int32_t BindEntry(ChorePlayContext& context, Agent* agent, PropertySet* resourceProperties);
};

// Reaches the chain's end bone for a node of some agent ("default": the playing agent, its own node).
class InverseKinematicsAttach : public InverseKinematicsBase {
public:
    InverseKinematicsAttach();
    InverseKinematicsAttach(const InverseKinematicsAttach&) = default;
    // The defaults of "module_inversekinematicsattach.prop", into a set and as the file in a location.
    static void FillModuleProperties(PropertySet& set);
    static bool BuildModuleProperties(ResourceConcreteLocation* location);
    void ComputeGoal() override;
    void Bind(Agent* agent) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    InverseKinematicsBase* NewBinding() const override;

    Symbol mTargetNode;
    Symbol mAttachAgent;
    Symbol mAttachNode;
    int32_t mChainLength = 1;
};

// Ends the chain where the target animation puts its end bone ("ik" files).
class InverseKinematics : public InverseKinematicsBase {
public:
    struct ChainEntry {
        AnimationValueInterfaceBase* mpValue = nullptr; // the target animation's value of the bone, or null
        SklNodeData* mpBone = nullptr;
        Transform mRest;
    };

    InverseKinematics();
    // The settings; the chain entries point into the source's binding and are not copied.
    InverseKinematics(const InverseKinematics& other);
    // The defaults of "module_inversekinematics.prop", into a set and as the file in a location.
    static void FillModuleProperties(PropertySet& set);
    static bool BuildModuleProperties(ResourceConcreteLocation* location);
    void ComputeGoal() override;
    void ClearChain() override { mChainEntries.clear(); }
    void Bind(Agent* agent) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    InverseKinematicsBase* NewBinding() const override;

    HandleLock<Animation> mhTargetAnimation;
    Symbol mTargetNode;
    int32_t mChainLength = 1;
    bool mbMatchRotation = false;
    std::vector<ChainEntry> mChainEntries;
};

// The bindings made on one resource controller; they go with it.
class InverseKinematicsBinding {
public:
    InverseKinematicsBinding() = default;
    InverseKinematicsBinding(const InverseKinematicsBinding&) : InverseKinematicsBinding() {}
    InverseKinematicsBinding& operator=(const InverseKinematicsBinding&) = delete;
    ~InverseKinematicsBinding();

    std::vector<InverseKinematicsBase*> mEntries; // owned, engine heap
};

// The property keys of the entries, made once.
struct InverseKinematicsKeys {
    Symbol mTargetNode{"Target Node"};
    Symbol mChainLength{"Chain Length"};
    Symbol mAttachAgent{"Attach Agent"};
    Symbol mAttachNode{"Attach Node"};
    Symbol mMatchRotation{"Match Rotation"};
    Symbol mDefault{"default"};
    static const InverseKinematicsKeys& Get();
};

template <>
struct MetaTypeName<InverseKinematicsBase> {
    static constexpr auto kName = MetaName("InverseKinematicsBase");
};
template <>
struct MetaTypeSetUp<InverseKinematicsBase> {
    static void Describe(MetaTypeBuilder<InverseKinematicsBase>& b);
};
template <>
struct MetaTypeName<InverseKinematicsAttach> {
    static constexpr auto kName = MetaName("InverseKinematicsAttach");
};
template <>
struct MetaTypeSetUp<InverseKinematicsAttach> {
    static void Describe(MetaTypeBuilder<InverseKinematicsAttach>& b);
};
template <>
struct MetaTypeName<InverseKinematics> {
    static constexpr auto kName = MetaName("InverseKinematics");
};
template <>
struct MetaTypeSetUp<InverseKinematics> {
    static void Describe(MetaTypeBuilder<InverseKinematics>& b);
};
template <>
struct MetaTypeName<InverseKinematicsBinding> {
    static constexpr auto kName = MetaName("InverseKinematicsBinding");
};
template <>
struct MetaTypeSetUp<InverseKinematicsBinding> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<InverseKinematicsBinding>&) {}
};
