#pragma once

#include "GameEngine/animation/Animation.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/WeakPtr.h"

#include <cstdint>

class Agent;
class ProceduralEyes;
class SkeletonInstance;

// One of the eyes' values: the eye rotation, weighted by the played contribution (scaled for the first two,
// a fixed part of it for the third).
class Procedural_Eyes_Value : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override;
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

    // Binds the playing agent (the eyes hold it weakly: a destroyed agent gives the identity).
    void AttachToAgent(Agent* agent);
    Quaternion ComputeEyeRotation();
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
