#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"

#include <cstdint>
#include <vector>

class AnimationValueInterfaceBase;
class PlaybackController;

// The agent module that moves an agent's node from its animated transforms. So far it carries its agent,
// its switches and the rotation its smoothing starts from each frame, which path-blocking values turn
// towards their focus; scripts switch it on and off (AgentEnableMover), which makes it on first use.
//
// Not built yet: the per-frame step of every Mover (nothing moves yet).
class Mover {
public:
    enum : uint32_t { eDisabled = 0x4 };

    static void UpdateAll(float) {}

    // A value the animation manager hands over (kind 4), played by the controller; the animation keeps
    // owning the value, the controller's stop takes it back.
    struct AnimatedValue {
        Ptr<PlaybackController> mpController;
        AnimationValueInterfaceBase* mpValue = nullptr;
    };

    void AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void RemoveAnimatedValues(PlaybackController* controller);
    int32_t GetAnimatedValueCount() const { return int32_t(mValues.size()); }

    void SetAgent(Agent* agent) { mpAgent = agent; }
    bool IsEnabled() const { return (mFlags & eDisabled) == 0; }

    Ptr<Agent> mpAgent;
    uint32_t mFlags = 0;
    Quaternion mBaseRotation;
    std::vector<AnimatedValue> mValues;
};

template <>
struct MetaTypeName<Mover> {
    static constexpr auto kName = MetaName("Mover");
};
template <>
struct MetaTypeSetUp<Mover> {
    static void Describe(MetaTypeBuilder<Mover>& b);
};
