#pragma once

#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"

// The mixer of whole skeleton poses: every whole-pose value playing on one skeleton instance, folded by
// priority and contribution bone by bone. Entries of one priority form a group whose layers are averaged by
// their bone weights; groups are then laid over each other from the lowest up, each by its weight over the
// largest weight a bone has. A group that covers every bone fully hides the lower ones: they are not
// evaluated unless an additive layer below may still count. Additive layers (additive values, or controllers
// whose additive mix is not 1) at or above the lowest additive priority are chained into one additive pose.
// Every buffer lives on the calling thread's scratch stack for one evaluation.
template <>
class AnimationMixer<SkeletonPose> : public AnimationMixerBase {
public:
    using ValueType = SkeletonPose;

    AnimationMixer() = default;
    AnimationMixer(const AnimationMixer& other) : AnimationMixerBase(other) {}

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<SkeletonPose>(); }
    // Single-bone Transform values join the compound entry of their controller (one for regular, one for
    // additive values), made on first need, weighted by the first contribution (1 without any); other
    // values attach as for every mixer.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                  const Handle<TransitionMap>& transitionMap, const float* weights, int32_t extra) override;
    // `result` is a SkeletonPoseResult whose blocks are allocated; `contribution` has one weight per bone.
    void ComputeValue(void* result, PlaybackController*, float, const float* contribution) override;
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<AnimationMixer>(); }

    static int32_t MetaOperation_NewAnimationMixer(void*, MetaClassDescription*, MetaMemberEntry*, void* userData);
};

class TransitionMap;

namespace SkeletonPoseMix {

// A bone's contribution under a transition map for the default d: among the map's groups in which the
// bone's membership is at least 0.5, the one of highest group priority (the first in key order on a tie)
// remaps d through its curve; d when there is none.
float GroupFactor(const Skeleton::Entry& bone, float d, TransitionMap& map);
// The same for the four bones of lane group `group`; bones past the skeleton's end, and every bone without
// a map, take d.
void GroupFactors(const Skeleton* skeleton, int32_t group, float d, TransitionMap* map, float out[4]);

// Averages n layers of one priority into `group` by their contributions (sums: their per-bone total);
// the group's contribution is the largest of its layers', its coverage full only when every layer's is.
void BlendGroup(const SkeletonPoseResult* const* layers, int32_t n, SkeletonPoseResult& group, const float* sums);
// Lays the groups (highest priority first) over each other into `out`, whose contributions already hold
// the largest per bone.
void ComposeGroups(SkeletonPoseResult* const* groups, int32_t n, SkeletonPoseResult& out);

} // namespace SkeletonPoseMix

// Installs operation 7 on SkeletonPose.
void RegisterSkeletonPoseMixer();
