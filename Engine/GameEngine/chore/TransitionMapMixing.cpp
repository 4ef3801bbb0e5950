// The transition maps' part in mixing and in the walk cycle's chores: chore's answers to animation's hooks.

#include "GameEngine/chore/TransitionMapMixing.h"

#include "GameEngine/animation/AnimationChoreHooks.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/SceneConstants.h"

namespace {

// Refreshes the priorities stored in the map object itself, so everyone using that map sees them.
// If the map or the settings do not load, the earlier priorities remain.
void ResolveTransitionGroups(const Handle<TransitionMap>& transitionMap) {
    TransitionMap* map = transitionMap.GetObject();
    if (!map) return;
    Handle<PropertySet> groups(SceneConstants::AnimationGroupPropertiesFile());
    PropertySet* settings = groups.GetObject();
    if (!settings) return;
    for (auto& [name, info] : map->mTransitionRemappers) {
        const ResourceGroupInfo* group = settings->GetResourceGroupInfo(Symbol(name), true);
        info.mGroupPriority = group ? group->mPriority : 0;
    }
}

// Picks one curve for the bone, that of its highest-priority group in the map, and reads it at d.
// Curves are not combined, and a bone with no matching group gets d back unchanged.
float GroupFactor(const Skeleton::Entry& bone, float d, TransitionMap& map) {
    int32_t best = -1;
    float result = d;
    for (auto& [name, info] : map.mTransitionRemappers) {
        auto membership = bone.mResourceGroupMembership.find(name);
        // Membership counts from one half up: 0.5 takes part, 0.4 does not.
        if (membership == bone.mResourceGroupMembership.end() || membership->second < 0.5f) continue;
        // On equal priorities the group met first in the map's order stays. Since best starts at
        // -1, a group with priority 0 can still win, but one with a negative priority cannot.
        if (info.mGroupPriority <= best) continue;
        best = info.mGroupPriority;
        // The curve's time axis is the contribution; its value and additive part are the bone's.
        ComputedValue<float> curve;
        const float unit = 1.0f;
        info.mRemapper.mRemapKeys.ComputeValue(&curve, nullptr, d, &unit);
        result = curve.mValue + curve.mAdditiveValue;
    }
    return result;
}

void PlayChore(Chore* chore, int32_t priority, PlaybackController* controller) {
    chore->CreateInstance(priority, nullptr, controller, false);
}

// Null does not mean that nothing was started: the chore's instance is created before the agent is
// looked up, and it is not undone when no agent has the name.
Animation* PlayChoreForAgent(Chore* chore, int32_t priority, PlaybackController* controller, const String& agentName) {
    ChoreInst* instance = chore->CreateInstance(priority, nullptr, controller, false);
    ChoreAgentInst* agentInst = instance ? instance->FindAgentInstByName(agentName) : nullptr;
    return agentInst ? &agentInst->GetAnimation() : nullptr;
}

const AnimationChoreHooks kHooks = {&ResolveTransitionGroups, &GroupFactor, &PlayChore, &PlayChoreForAgent};

} // namespace

void InstallChoreAnimationHooks() {
    // Comparing the table's address makes repeated calls from constructors and descriptions
    // harmless.
    if (AnimationChoreHooks::Get() != &kHooks) AnimationChoreHooks::Install(&kHooks);
}
