// Animation's calls into chores and transition maps, through the answers chore installs.

#include "GameEngine/animation/AnimationChoreHooks.h"

#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/SkeletonPoseMixer.h"
#include "GameEngine/animation/WalkAnimator.h"

#include <atomic>

namespace {

// Holds only the pointer, so the installed table has to stay alive for as long as it can be
// fetched.
std::atomic<const AnimationChoreHooks*> gInstalledHooks{nullptr};

} // namespace

// Pairs with the release store in Install: a thread that sees the pointer also sees the table as
// filled in before it was installed.
const AnimationChoreHooks* AnimationChoreHooks::Get() { return gInstalledHooks.load(std::memory_order_acquire); }

void AnimationChoreHooks::Install(const AnimationChoreHooks* hooks) {
    gInstalledHooks.store(hooks, std::memory_order_release);
}

void AnimationMixerBase::ResolveTransitionGroups(const Handle<TransitionMap>& transitionMap) {
    // Fetched once into a local, so a change between the test and the call cannot turn it null.
    // The entry itself is not tested, so an installed table must fill it.
    const AnimationChoreHooks* hooks = AnimationChoreHooks::Get();
    if (hooks) hooks->mResolveTransitionGroups(transitionMap);
}

float SkeletonPoseMix::GroupFactor(const Skeleton::Entry& bone, float d, TransitionMap& map) {
    const AnimationChoreHooks* hooks = AnimationChoreHooks::Get();
    // Without hooks the default d comes back unchanged.
    return hooks ? hooks->mGroupFactor(bone, d, map) : d;
}

void WalkAnimator::PlayChore(Chore* chore, int32_t priority, PlaybackController* controller) {
    const AnimationChoreHooks* hooks = AnimationChoreHooks::Get();
    if (hooks && chore) hooks->mPlayChore(chore, priority, controller);
}

Animation* WalkAnimator::PlayChoreForAgent(Chore* chore, int32_t priority, PlaybackController* controller,
                                           const String& agentName) {
    const AnimationChoreHooks* hooks = AnimationChoreHooks::Get();
    // Null when no hooks are installed or no chore is given.
    return hooks && chore ? hooks->mPlayChoreForAgent(chore, priority, controller, agentName) : nullptr;
}
