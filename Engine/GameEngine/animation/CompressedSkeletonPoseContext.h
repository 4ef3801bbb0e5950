#pragma once

#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>
#include <cstring>

class Skeleton;

// The one block of a whole-pose track, read in place. Offsets from its start (little-endian words, single
// floats):
//   0..95   six vectors of four floats (the fourth unread): delta translation minimum and range, delta
//           rotation minimum and range, absolute translation minimum and range
//   96      bone count B (a multiple of 4)     100  key count K
//   104     absolute key count A               108  run count R        112..127  not read
//   128     per bone the 64-bit name CRC
//   then    A absolute keys of 16·B bytes, K − A delta keys of 8·B bytes, K key times, R run entries.
// Within a key, group g (bones 4g .. 4g + 3) starts at byte 64g of an absolute key (translation low words,
// translation high words, rotation low words, rotation high words: four words each, one per bone) and 32g
// of a delta key (translation words, rotation words).
//
// Keys alternate between absolute keys and runs of delta keys: run[0] deltas from the rest pose first, then
// each absolute key j followed by run[j + 1] deltas while j + 1 < R; every later key is absolute.
struct SkeletonPoseBlock {
    static constexpr uint32_t kHeaderBytes = 128;

    // Checks the block against its size: counts not negative, B a multiple of 4, A ≤ K, the size at least
    // 128 + 8B + 16BA + 8B(K − A) + 4K + 4R, and a run table whose key order uses exactly the A absolute and
    // K − A delta keys stored (no negative entry). On failure `why` says what is wrong.
    bool Read(const uint8_t* block, int32_t size, const char** why);

    int32_t Run(int32_t i) const {
        int32_t v;
        std::memcpy(&v, mpBlock + mRunsOffset + 4 * uint64_t(i), 4);
        return v;
    }
    float Time(int32_t i) const {
        float v;
        std::memcpy(&v, mpBlock + mTimesOffset + 4 * uint64_t(i), 4);
        return v;
    }
    uint64_t BoneName(int32_t bone) const {
        uint64_t crc;
        std::memcpy(&crc, mpBlock + kHeaderBytes + 8 * uint64_t(bone), 8);
        return crc;
    }
    const uint8_t* AbsoluteKey(int32_t a) const { return mpBlock + mAbsoluteOffset + size_t(a) * 16 * mBoneCount; }
    const uint8_t* DeltaKey(int32_t d) const { return mpBlock + mDeltaOffset + size_t(d) * 8 * mBoneCount; }

    const uint8_t* mpBlock = nullptr;
    int32_t mBoneCount = 0;
    int32_t mKeyCount = 0;
    int32_t mAbsoluteCount = 0;
    int32_t mRunCount = 0;
    float mDeltaTransMin[3] = {};
    float mDeltaTransRange[3] = {};
    float mDeltaRotMin[3] = {};
    float mDeltaRotRange[3] = {};
    float mAbsTransMin[3] = {};
    float mAbsTransRange[3] = {};
    uint64_t mAbsoluteOffset = 0;
    uint64_t mDeltaOffset = 0;
    uint64_t mTimesOffset = 0;
    uint64_t mRunsOffset = 0;
};

// The decoding state of one whole-pose track played by one controller on one skeleton: which of the
// track's groups of four bones the skeleton animates (and the node of each of their bones), and a ring of
// the four newest decoded keys of those groups. It hangs among the controller's attachments and dies with
// them.
struct CompressedSkeletonPoseContext {
    static constexpr int32_t kNewContext = 16777215;

    CompressedSkeletonPoseContext() = default;
    CompressedSkeletonPoseContext(const CompressedSkeletonPoseContext&) = delete;
    CompressedSkeletonPoseContext& operator=(const CompressedSkeletonPoseContext&) = delete;
    ~CompressedSkeletonPoseContext() { FreeArrays(); }

    // For every track bone whose name the skeleton has and whose node's mask value is above 0: that node,
    // and its group marked used. With no used group the context stays empty (used bone count 0). False,
    // with the context empty, when its arrays cannot be had.
    bool Build(const SkeletonPoseBlock& block, const Skeleton* skeleton, const float* boneMask,
               int32_t maskCount);
    void FreeArrays();

    // Back to before key 0; slot 0 holds the rest pose.
    void Reset(const SkeletonPoseBlock& block);
    // Decodes keys until the newest is `target`, after a reset when it is already past it.
    void DecodeTo(const SkeletonPoseBlock& block, int32_t target);
    // Group `used` of key j of the ring (j from newest − 3 to newest).
    const SkeletonPoseGroup& Key(int32_t j, int32_t used) const {
        return mpRing[size_t((mSlot - (mNewest - j)) & 3) * UsedGroupCount() + used];
    }

    int16_t* mpBoneMap = nullptr;     // per used group four node indices, −1 for a bone not posed
    uint16_t* mpUsedGroups = nullptr; // per used group its first track bone, 4g
    SkeletonPoseGroup* mpRing = nullptr; // four keys of every used group, key-major
    int32_t mUsedBoneCount = 0;
    bool mbIdentityMap = false; // used bone i is node i for every i
    // The block's key times never go down (and none is NaN): the interval of a time is then the one place where
    // the time is at or after the first key and before the second, whichever way it is found.
    bool mbTimesSorted = false;
    int32_t mNewest = kNewContext;
    int32_t mSlot = 0;
    int32_t mAbsoluteDecoded = 0;
    int32_t mDeltasLeft = 0;
    int32_t mDeltasDecoded = 0;

private:
    int32_t UsedGroupCount() const { return mUsedBoneCount / 4; }
    SkeletonPoseGroup* Slot(int32_t slot) { return mpRing + size_t(slot) * UsedGroupCount(); }
    void DecodeNext(const SkeletonPoseBlock& block);
};

template <>
struct MetaTypeName<CompressedSkeletonPoseContext> {
    static constexpr auto kName = MetaName("CompressedSkeletonPoseContext");
};
template <>
struct MetaTypeSetUp<CompressedSkeletonPoseContext> {
    static void Describe(MetaTypeBuilder<CompressedSkeletonPoseContext>& b);
};
