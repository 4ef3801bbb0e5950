#pragma once

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

class Animation;
class Chore;
class PlaybackController;
class String;
class TransitionMap;

// What animation asks of chores and transition maps, which live in chore above it. Chore installs its
// answers when it makes its first chore or transition map, and when it describes a map (a map is loaded only
// through its description): a mixer holds a map, and a walk cycle plays a chore, only once one exists. Until
// then a map changes nothing and no chore is played.
struct AnimationChoreHooks {
    // Gives every entry of the map the priority of its animation group (AnimationMixerBase).
    void (*mResolveTransitionGroups)(const Handle<TransitionMap>& transitionMap) = nullptr;
    // A bone's contribution under the map for the default d (SkeletonPoseMix::GroupFactor).
    float (*mGroupFactor)(const Skeleton::Entry& bone, float d, TransitionMap& map) = nullptr;
    // Starts an instance of the chore on the controller (WalkAnimator::PlayChore).
    void (*mPlayChore)(Chore* chore, int32_t priority, PlaybackController* controller) = nullptr;
    // The same, answering the combined animation of the agent's part (WalkAnimator::PlayChoreForAgent).
    Animation* (*mPlayChoreForAgent)(Chore* chore, int32_t priority, PlaybackController* controller,
                                     const String& agentName) = nullptr;

    // The installed answers, or null; null takes them away.
    static const AnimationChoreHooks* Get();
    static void Install(const AnimationChoreHooks* hooks);
};
