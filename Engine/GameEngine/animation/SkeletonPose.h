#pragma once

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

class Skeleton;

// One group of four bones of a pose block: seven rows of four lanes, lane l for bone 4g + l, so that the
// blending code treats four bones with one vector operation.
struct SkeletonPoseGroup {
    float mTransX[4];
    float mTransY[4];
    float mTransZ[4];
    float mRotX[4];
    float mRotY[4];
    float mRotZ[4];
    float mRotW[4];
};
static_assert(sizeof(SkeletonPoseGroup) == 112);

// A whole pose: a block of bone groups that belongs to the evaluating thread's scratch stack. Copies share
// the block.
struct SkeletonPose {
    // Inline: a value writes every bone of a pose through these, once per evaluation.
    void GetBone(Transform& out, int32_t bone) const {
        const SkeletonPoseGroup& g = bones[bone / 4];
        const int l = bone % 4;
        out.mRot = Quaternion(g.mRotX[l], g.mRotY[l], g.mRotZ[l], g.mRotW[l]);
        out.mTrans = Vector3(g.mTransX[l], g.mTransY[l], g.mTransZ[l]);
    }
    void SetBone(int32_t bone, const Transform& value) {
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
    void SetTransform(int32_t bone, const Transform& value) { SetBone(bone, value); }

    SkeletonPoseGroup* bones = nullptr;
};

// What an evaluation of a skeleton pose writes: the pose and the additive pose of one skeleton, with a
// contribution per bone and how completely each is covered. Lives for one evaluation, between a scratch
// stack mark and its rewind.
struct SkeletonPoseResult {
    enum Coverage : int32_t { eCoverageNone = 0, eCoverageFull = 1, eCoveragePartial = 2 };

    explicit SkeletonPoseResult(Skeleton* forSkeleton);

    // Zeroed pose and contributions. False, leaving both null, when the scratch stack has no room: the
    // evaluation then writes nothing.
    bool AllocatePose();
    // As AllocatePose, left as the scratch stack had it: for a writer that sets every lane of the pose and of
    // the contributions (a group's blend), which would only overwrite the zeros.
    bool AllocatePoseToFill();
    // As AllocatePose, and an identity additive pose with full contributions.
    bool AllocatePoseAndAdditive();
    // As AllocatePose, with room for an additive pose and its contributions left as the scratch stack had
    // them: for a result whose additive part is never read (a mixer's layer that is not chained).
    bool AllocatePoseAndAdditiveRoom();

    // Coverage from a contribution sum over every lane. Inline: every value asks once per evaluation.
    static int32_t CoverageOf(float sum, int32_t lanes) {
        if (sum >= float(lanes) - 1e-6f) return eCoverageFull;
        if (sum > 1e-6f) return eCoveragePartial;
        return eCoverageNone;
    }

    SkeletonPose pose;
    SkeletonPose additivePose;
    const float* boneWeights;
    float* contributions = nullptr;
    float* additiveContributions = nullptr;
    int32_t laneCount = 0;
    int32_t coverage = eCoverageNone;
    int32_t additiveCoverage = eCoverageFull;
    Skeleton* skeleton;
};

// The one table of unit bone weights (1.0 for each of 512 bones).
const float* DefaultBoneWeights();

template <>
struct MetaTypeName<SkeletonPose> {
    static constexpr auto kName = MetaName("SkeletonPose");
};
template <>
struct MetaTypeSetUp<SkeletonPose> {
    static void Describe(MetaTypeBuilder<SkeletonPose>& b);
};
