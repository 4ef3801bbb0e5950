#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class SkeletonInstance;

// One group of four nodes of a pose: seven vectors of four lanes, lane l for node 4g + l.
struct SkeletonPoseGroup {
    float mTransX[4];
    float mTransY[4];
    float mTransZ[4];
    float mRotX[4];
    float mRotY[4];
    float mRotZ[4];
    float mRotW[4];
};

// The whole-pose result that skeleton-pose values fill: the pose and the additive pose of every node of a
// skeleton, a mask of the nodes that take part, the weight each value gave each node and how completely the
// pose is covered.
class SkeletonPose {
public:
    enum eState : int32_t {
        eStateNone = 0,
        eStateComplete = 1,
        eStatePartial = 2,
    };

    SkeletonPose() = default;
    SkeletonPose(const SkeletonPose&) = delete;
    SkeletonPose& operator=(const SkeletonPose&) = delete;
    ~SkeletonPose() { Release(); }

    // Arrays for every node of the skeleton (engine heap): poses zeroed with identity rotations, the mask 1
    // and the weights 0 for every node, the full weight the node count. False, with no arrays, when the heap
    // refuses.
    bool Allocate(SkeletonInstance* skeleton, int32_t nodeCount);
    void Release();

    int32_t GroupCount() const { return (mNodeCount + 3) / 4; }

    SkeletonInstance* mpSkeleton = nullptr; // whose node names are searched
    int32_t mNodeCount = 0;
    SkeletonPoseGroup* mpPose = nullptr;
    SkeletonPoseGroup* mpAdditivePose = nullptr;
    float* mpBoneMask = nullptr; // a node takes part when its value is above 0
    float* mpWeights = nullptr;  // per node, written by the values
    float mFullWeight = 0.0f;    // the weight total of a completely covered pose
    int32_t mState = eStateNone;
};

template <>
struct MetaTypeName<SkeletonPose> {
    static constexpr auto kName = MetaName("SkeletonPose");
};
template <>
struct MetaTypeSetUp<SkeletonPose> {
    static void Describe(MetaTypeBuilder<SkeletonPose>& b);
};
