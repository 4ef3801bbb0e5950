#include "GameEngine/animation/SkeletonPose.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstring>

namespace {

void SetRestPose(SkeletonPoseGroup* groups, int32_t count) {
    std::memset(static_cast<void*>(groups), 0, sizeof(SkeletonPoseGroup) * size_t(count));
    for (int32_t g = 0; g < count; ++g)
        for (float& w : groups[g].mRotW) w = 1.0f;
}

} // namespace

bool SkeletonPose::Allocate(SkeletonInstance* skeleton, int32_t nodeCount) {
    Release();
    if (nodeCount < 0) return false;
    const int32_t groups = (nodeCount + 3) / 4;
    const uint32_t groupBytes = uint32_t(sizeof(SkeletonPoseGroup)) * uint32_t(groups ? groups : 1);
    const uint32_t nodeBytes = 4u * uint32_t(groups ? groups * 4 : 4);
    mpPose = static_cast<SkeletonPoseGroup*>(EngineHeap::AllocCategory(eErrorAlloc, groupBytes, 16));
    mpAdditivePose = static_cast<SkeletonPoseGroup*>(EngineHeap::AllocCategory(eErrorAlloc, groupBytes, 16));
    mpBoneMask = static_cast<float*>(EngineHeap::AllocCategory(eErrorAlloc, nodeBytes, 16));
    mpWeights = static_cast<float*>(EngineHeap::AllocCategory(eErrorAlloc, nodeBytes, 16));
    if (!mpPose || !mpAdditivePose || !mpBoneMask || !mpWeights) {
        Release();
        return false;
    }
    mpSkeleton = skeleton;
    mNodeCount = nodeCount;
    SetRestPose(mpPose, groups);
    SetRestPose(mpAdditivePose, groups);
    for (int32_t i = 0; i < groups * 4; ++i) {
        mpBoneMask[i] = i < nodeCount ? 1.0f : 0.0f;
        mpWeights[i] = 0.0f;
    }
    mFullWeight = float(nodeCount);
    mState = eStateNone;
    return true;
}

void SkeletonPose::Release() {
    EngineHeap::Free(mpPose);
    EngineHeap::Free(mpAdditivePose);
    EngineHeap::Free(mpBoneMask);
    EngineHeap::Free(mpWeights);
    mpPose = mpAdditivePose = nullptr;
    mpBoneMask = mpWeights = nullptr;
    mpSkeleton = nullptr;
    mNodeCount = 0;
    mFullWeight = 0.0f;
    mState = eStateNone;
}

// A pose is a run-time result, never stored: the description only names the value type.
void MetaTypeSetUp<SkeletonPose>::Describe(MetaTypeBuilder<SkeletonPose>& b) { b.AddFlags(MetaFlag_NotSerialized); }
