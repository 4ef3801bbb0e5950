/*
 * Sets up the buffers that one skeleton pose evaluation writes into. The constructor turns the
 * skeleton's bone count into a lane count, and the allocation methods size scratch stack blocks
 * from it and point the result's pose and contribution fields into them. The methods differ in how
 * much they initialise, so a caller picks one by which lanes it will write itself.
 */
#include "GameEngine/animation/SkeletonPose.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <algorithm>
#include <cstring>

const float* DefaultBoneWeights() { return AnimationDefaultWeights(); }

SkeletonPoseResult::SkeletonPoseResult(Skeleton* forSkeleton)
    : boneWeights(DefaultBoneWeights()), skeleton(forSkeleton) {
    // Rounds up to whole groups of four: 53 bones give 56 lanes, the last three of them padding.
    if (skeleton) laneCount = (skeleton->GetEntryCount() + 3) & ~3;
}

bool SkeletonPoseResult::AllocatePose() {
    if (!AllocatePoseToFill()) return false;
    // 32 bytes per lane: seven pose floats (28 bytes) plus one contribution float.
    std::memset(static_cast<void*>(pose.bones), 0, uint32_t(laneCount) * 32u);
    return true;
}

bool SkeletonPoseResult::AllocatePoseToFill() {
    const uint32_t lanes = uint32_t(laneCount);
    auto* block = static_cast<unsigned char*>(ScratchStack::Alloc(lanes * 32u, 16));
    if (!block) {
        pose.bones = nullptr;
        contributions = nullptr;
        return false;
    }
    pose.bones = reinterpret_cast<SkeletonPoseGroup*>(block);
    // Contributions follow the pose rows in the same block: 56 lanes put them at byte 1568, which
    // is 14 groups of 112 bytes.
    contributions = reinterpret_cast<float*>(block + lanes * 28u);
    return true;
}

bool SkeletonPoseResult::AllocatePoseAndAdditiveRoom() {
    const uint32_t lanes = uint32_t(laneCount);
    const uint32_t size = lanes * 32u;
    const uint32_t rounded = (size + 15u) & ~15u;
    auto* block = static_cast<unsigned char*>(ScratchStack::Alloc(rounded + size, 16));
    if (!block) {
        pose.bones = additivePose.bones = nullptr;
        contributions = additiveContributions = nullptr;
        return false;
    }
    // Only the first half is cleared; the additive half keeps stale bytes until someone writes it.
    std::memset(block, 0, rounded);
    pose.bones = reinterpret_cast<SkeletonPoseGroup*>(block);
    contributions = reinterpret_cast<float*>(block + lanes * 28u);
    additivePose.bones = reinterpret_cast<SkeletonPoseGroup*>(block + rounded);
    additiveContributions = reinterpret_cast<float*>(block + rounded + lanes * 28u);
    return true;
}

bool SkeletonPoseResult::AllocatePoseAndAdditive() {
    if (!AllocatePoseAndAdditiveRoom()) return false;
    const uint32_t lanes = uint32_t(laneCount);
    // Identity for every bone, fully contributed: whole groups copied, not lanes set one by one.
    static constexpr SkeletonPoseGroup kIdentity{{}, {}, {}, {}, {}, {}, {1.0f, 1.0f, 1.0f, 1.0f}};
    for (uint32_t g = 0; g < lanes / 4; ++g) std::memcpy(&additivePose.bones[g], &kIdentity, sizeof kIdentity);
    std::fill(additiveContributions, additiveContributions + lanes, 1.0f);
    return true;
}

// A pose is a run-time result, never stored: the description only names the value type.
void MetaTypeSetUp<SkeletonPose>::Describe(MetaTypeBuilder<SkeletonPose>& b) { b.AddFlags(MetaFlag_NotSerialized); }
