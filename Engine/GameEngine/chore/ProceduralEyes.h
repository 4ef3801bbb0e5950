#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class Agent;
class PlaybackController;
class ProceduralEyes;
class PropertySet;
struct ChorePlayContext;
class SkeletonInstance;

// One of the eyes' values: the eye rotation, weighted by the played contribution (scaled for the first two,
// a fixed part of it for the third).
class Procedural_Eyes_Value : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override;
    // The eyes' values have no description of their own: they answer the look-at value's.
    MetaClassDescription* GetTypeDescription() const override;
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    // The rotation weight of a contribution c: min(10 c, 1) c scaled, else the fixed weight times c.
    float RotationWeight(float contribution) const;

    bool mbScaledWeight = true;
    float mFixedWeight = 0.0f;
    ProceduralEyes* mpOwner = nullptr;
};

// An animation computed instead of keyed: played on an agent, its values turn the agent's eye bone towards
// the camera of the scene on screen, within fixed limits. The values are named after the eye bones before
// the eyes play; the second value's name is the bone whose frame is measured.
class ProceduralEyes : public Animation {
public:
    ProceduralEyes();
    ~ProceduralEyes() override;

    MetaClassDescription* GetMetaClassDescription() const override;

    // Binds the playing agent (the eyes hold it weakly: a destroyed agent gives the identity).
    void AttachToAgent(Agent* agent);
    // Chore play: the agent is kept per binding, on the resource controller, so eyes shared by several
    // agents follow the camera with each agent's own eye bone. An "Eye Node" among the chore resource's
    // properties names the two eye values (an eyes file stores no names of its own).
    int32_t BindToChoreAgent(ChorePlayContext& context, Agent* agent, PropertySet* resourceProperties = nullptr);
    // The agent bound on the controller, else the attached one.
    Agent* AgentFor(PlaybackController* controller) const;
    Quaternion ComputeEyeRotation();
    Quaternion ComputeEyeRotation(Agent* agent);
    // Steps 4 to 7: the target d in the neutral eye frame to the eye rotation (limits in radians).
    static Quaternion EyeRotationFor(const Vector3& d, float maxYaw, float maxUp, float maxDown);

    Procedural_Eyes_Value* GetValue(int32_t index) const { return mpValues[index]; }

    WeakPtr<Agent> mpAgent;
    float mThirdValueWeight = 0.1f;
    float mMaxYaw = 0.6981317f;
    float mMaxUpPitch = 0.6108652f;
    float mMaxDownPitch = 0.3490658f;

private:
    Procedural_Eyes_Value* mpValues[3] = {nullptr, nullptr, nullptr}; // owned by the value array
};

// One binding of the eyes: the agent they play on.
class ProceduralEyes_InstanceData {
public:
    WeakPtr<Agent> mpAgent;
};

template <>
struct MetaTypeName<ProceduralEyes_InstanceData> {
    static constexpr auto kName = MetaName("ProceduralEyes_InstanceData");
};
template <>
struct MetaTypeSetUp<ProceduralEyes_InstanceData> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<ProceduralEyes_InstanceData>&) {}
};
template <>
struct MetaTypeName<ProceduralEyes> {
    static constexpr auto kName = MetaName("ProceduralEyes");
};
template <>
struct MetaTypeSetUp<ProceduralEyes> {
    static void Describe(MetaTypeBuilder<ProceduralEyes>& b);
};
