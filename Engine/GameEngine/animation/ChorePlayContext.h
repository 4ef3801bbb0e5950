#pragma once

#include <cstdint>

class AnimationValueInterfaceBase;
class ChoreAgentInst;
class ChoreResource;
class PlaybackController;

// What a resource object of a playing chore is handed: where its values go and what drives them. The chore
// agent instance fills it; animations (and nested chores) hand each of their values to mpAddValue.
struct ChorePlayContext {
    ChoreAgentInst* mpAgentInst = nullptr;      // receives the values
    ChoreAgentInst* mpInnerAgentInst = nullptr; // the nested chore's agent instance whose values pass through
    ChoreResource* mpResource = nullptr;
    PlaybackController* mpController = nullptr; // the resource's controller
    AnimationValueInterfaceBase* mpTimeValue = nullptr;
    AnimationValueInterfaceBase* mpAbsoluteNodeValue = nullptr;
    // The chore resource's mFlags (bit 0x1: its mover values are not played).
    uint32_t mResourceFlags = 0;
    // The receiving instance's per-value step: true when it took the value.
    bool (*mpAddValue)(ChorePlayContext& context, AnimationValueInterfaceBase* value) = nullptr;
};
