#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/CompressedSkeletonPoseContext.h"

#include <cstdint>

class Skeleton;
struct SkeletonPoseResult;

// A whole skeleton in one track: per bone a translation and a rotation per key, in groups of four bones,
// with absolute keys and cheaper delta keys between them (CompressedSkeletonPoseContext.h has the block).
// The block is used in place in the animation's arena and never changes; the decoding state lives in a
// context per playing controller, hung among the controller's attachments, so one loaded track serves every
// controller that plays it, each with its own skeleton and position in time.
//
// A context is named by the track's id, a number no other track ever has: a context left on a controller by
// a track that has gone can never be taken for the context of a track built later at the same address.
class CompressedSkeletonPoseKeys final : public AnimationValueInterfaceBase {
public:
    CompressedSkeletonPoseKeys();
    // Shares the block, takes an id of its own (so its own contexts).
    CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other);
    CompressedSkeletonPoseKeys& operator=(const CompressedSkeletonPoseKeys&) = delete;

    MetaClassDescription* GetValueType() const override;
    // A signed 32-bit byte count, then the bytes, into the arena (rounded up to 32 bytes). Answers 1, or 0
    // with a message in the stream's error list when the stream comes up short, the arena is full or the
    // block is outside its format (the track is then empty).
    int32_t Serialize(AnimationLoadContext& context, int32_t unused) override;
    // `result` is the SkeletonPoseResult to write; `contribution` has one weight per skeleton bone. A pose without
    // a skeleton or arrays, a call without a controller (which holds the context), and a context or blend
    // that cannot get its memory leave the pose untouched.
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetTypeDescription() const override;

    // Fills a context for the skeleton: the groups with bones that the skeleton has and the mask lets in.
    bool BuildContext(CompressedSkeletonPoseContext& context, const Skeleton* skeleton,
                      const float* boneMask, int32_t maskCount) const;
    // Writes the blended groups to the pose, weighted per node (additive tracks to the additive pose).
    void WritePose(const CompressedSkeletonPoseContext& context, SkeletonPoseResult& pose, const SkeletonPoseGroup* groups,
                   const float* contribution);

    uint64_t GetTrackId() const { return mTrackId; }
    int32_t GetKeyCount() const { return mBlock.mpBlock ? mBlock.mKeyCount : 0; }

    int32_t mDataSize = 0;

private:
    // The context of this track on the controller, made and attached on first use; null when none can be.
    CompressedSkeletonPoseContext* FindContext(PlaybackController& controller, const SkeletonPoseResult& pose);

    const uint8_t* mpData = nullptr;
    SkeletonPoseBlock mBlock;
    uint64_t mTrackId;
};

template <>
struct MetaTypeName<CompressedSkeletonPoseKeys> {
    static constexpr auto kName = MetaName("CompressedSkeletonPoseKeys");
};
template <>
struct MetaTypeSetUp<CompressedSkeletonPoseKeys> {
    static void Describe(MetaTypeBuilder<CompressedSkeletonPoseKeys>& b);
};
