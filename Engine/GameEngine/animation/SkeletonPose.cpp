#include "GameEngine/animation/SkeletonPose.h"

#include "GameEngine/animation/AnimationDefaultWeights.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstring>

void SkeletonPose::GetBone(Transform& out, int32_t bone) const {
    const SkeletonPoseGroup& g = bones[bone / 4];
    const int l = bone % 4;
    out.mRot = Quaternion(g.mRotX[l], g.mRotY[l], g.mRotZ[l], g.mRotW[l]);
    out.mTrans = Vector3(g.mTransX[l], g.mTransY[l], g.mTransZ[l]);
}

void SkeletonPose::SetBone(int32_t bone, const Transform& value) {
    SkeletonPoseGroup& g = bones[bone / 4];
    const int l = bone % 4;
    g.mTransX[l] = value.mTrans.x;
    g.mTransY[l] = value.mTrans.y;
    g.mTransZ[l] = value.mTrans.z;
    g.mRotX[l] = value.mRot.x;
    g.mRotY[l] = value.mRot.y;
    g.mRotZ[l] = value.mRot.z;
    g.mRotW[l] = value.mRot.w;
}

const float* DefaultBoneWeights() { return AnimationDefaultWeights(); }

SkeletonPoseResult::SkeletonPoseResult(Skeleton* forSkeleton)
    : boneWeights(DefaultBoneWeights()), skeleton(forSkeleton) {
    if (skeleton) laneCount = (skeleton->GetEntryCount() + 3) & ~3;
}

bool SkeletonPoseResult::AllocatePose() {
    const uint32_t lanes = uint32_t(laneCount);
    auto* block = static_cast<unsigned char*>(ScratchStack::Alloc(lanes * 32u, 16));
    if (!block) {
        pose.bones = nullptr;
        contributions = nullptr;
        return false;
    }
    std::memset(block, 0, lanes * 32u);
    pose.bones = reinterpret_cast<SkeletonPoseGroup*>(block);
    contributions = reinterpret_cast<float*>(block + lanes * 28u);
    return true;
}

bool SkeletonPoseResult::AllocatePoseAndAdditive() {
    const uint32_t lanes = uint32_t(laneCount);
    const uint32_t size = lanes * 32u;
    const uint32_t rounded = (size + 15u) & ~15u;
    auto* block = static_cast<unsigned char*>(ScratchStack::Alloc(rounded + size, 16));
    if (!block) {
        pose.bones = additivePose.bones = nullptr;
        contributions = additiveContributions = nullptr;
        return false;
    }
    std::memset(block, 0, rounded);
    pose.bones = reinterpret_cast<SkeletonPoseGroup*>(block);
    contributions = reinterpret_cast<float*>(block + lanes * 28u);
    additivePose.bones = reinterpret_cast<SkeletonPoseGroup*>(block + rounded);
    additiveContributions = reinterpret_cast<float*>(block + rounded + lanes * 28u);
    for (uint32_t g = 0; g < lanes / 4; ++g) {
        SkeletonPoseGroup& group = additivePose.bones[g];
        std::memset(&group, 0, sizeof group);
        for (int l = 0; l < 4; ++l) {
            group.mRotW[l] = 1.0f;
            additiveContributions[4 * g + uint32_t(l)] = 1.0f;
        }
    }
    return true;
}

int32_t SkeletonPoseResult::CoverageOf(float sum, int32_t lanes) {
    if (sum >= float(lanes) - 1e-6f) return eCoverageFull;
    if (sum > 1e-6f) return eCoveragePartial;
    return eCoverageNone;
}

// A pose is a run-time result, never stored: the description only names the value type.
void MetaTypeSetUp<SkeletonPose>::Describe(MetaTypeBuilder<SkeletonPose>& b) { b.AddFlags(MetaFlag_NotSerialized); }
