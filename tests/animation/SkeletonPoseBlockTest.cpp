/*
 * Checks that pose blocks are read from raw bytes and that their keys decode to the expected bone
 * transforms. Most tests describe a block as a PoseBlockLayout, turn it into bytes with
 * BuildPoseBlock, Read those into a SkeletonPoseBlock and Build a context that ties the block to a
 * skeleton and a mask. DecodeTo must then run for a key before Key hands out its lanes. One test
 * lays its bytes by hand instead, so offsets and bit positions are checked without help from the
 * writer.
 */
#include "GameEngine/animation/CompressedSkeletonPoseContext.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "animation/SkeletonTestSupport.h"
#include "animation/BitPackedTestWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace bitpacked;

namespace skeletonposeblocktest {

// Copies in host byte order and works at any offset. Nothing checks the range, so the buffer must
// already reach offset + 4.
void Put32(Bytes& b, size_t offset, uint32_t v) { std::memcpy(&b[offset], &v, 4); }
void PutFloat(Bytes& b, size_t offset, float v) { std::memcpy(&b[offset], &v, 4); }

// The place in this list is the lane a bone decodes into. Four names fill exactly one group, so
// the tests on these bones alone only ever read group 0.
const std::vector<uint64_t> kBones = {Symbol("root").GetCRC(), Symbol("spine").GetCRC(), Symbol("head").GetCRC(),
                                      Symbol("tail").GetCRC()};

PoseBone Bone(Vector3 t, Quaternion r = Quaternion()) { return PoseBone{t, r}; }

std::vector<PoseBone> Same(const PoseBone& b) { return std::vector<PoseBone>(4, b); }

// Keeps the bytes next to the block read from them, so they live as long as the block and the
// context. The checks are EXPECT because ASSERT returns from its function, which a constructor
// does not allow; a failed Read therefore still goes on to Build.
struct DecodedTrack {
    explicit DecodedTrack(const PoseBlockLayout& layout) : mBytes(BuildPoseBlock(layout)), mSkeleton(AllBones()) {
        const char* why = nullptr;
        EXPECT_TRUE(mBlock.Read(mBytes.data(), int32_t(mBytes.size()), &why)) << (why ? why : "");
        // One mask value per skeleton bone; all are above zero, so no bone is left out of the
        // context.
        const float mask[4] = {1, 1, 1, 1};
        EXPECT_TRUE(mContext.Build(mBlock, &mSkeleton, mask, 4));
    }
    static Skeleton AllBones() { return SkeletonOfNames({Symbol("root"), Symbol("spine"), Symbol("head"), Symbol("tail")}); }
    // Key k of bone `lane`, decoded forward from wherever the context stands.
    PoseBone At(int32_t k, int lane) {
        // The key has to be decoded before the group is looked up. The transform is returned as a
        // copy, so it stays good when later calls move the context on.
        mContext.DecodeTo(mBlock, k);
        const SkeletonPoseGroup& g = mContext.Key(k, 0);
        return PoseBone{Vector3(g.mTransX[lane], g.mTransY[lane], g.mTransZ[lane]),
                        Quaternion(g.mRotX[lane], g.mRotY[lane], g.mRotZ[lane], g.mRotW[lane])};
    }
    Bytes mBytes;
    Skeleton mSkeleton;
    SkeletonPoseBlock mBlock;
    CompressedSkeletonPoseContext mContext;
};

// Rotations are compared component by component, so a quaternion and its negation count as
// different although they turn alike.
void ExpectBone(const PoseBone& got, const PoseBone& expected, float tolerance) {
    EXPECT_NEAR(got.mTrans.x, expected.mTrans.x, tolerance);
    EXPECT_NEAR(got.mTrans.y, expected.mTrans.y, tolerance);
    EXPECT_NEAR(got.mTrans.z, expected.mTrans.z, tolerance);
    EXPECT_NEAR(got.mRot.x, expected.mRot.x, tolerance);
    EXPECT_NEAR(got.mRot.y, expected.mRot.y, tolerance);
    EXPECT_NEAR(got.mRot.z, expected.mRot.z, tolerance);
    EXPECT_NEAR(got.mRot.w, expected.mRot.w, tolerance);
}


TEST(SkeletonPoseBlockTest, FieldsAtTheirOffsetsAndAbsoluteComponentsOf20And22Bits) {
    // A hand-laid block: four bones, one absolute key, one time, no runs.
    Bytes b(128 + 8 * 4 + 64 + 4, 0);
    // The buffer is 228 bytes: 128 of header, 32 of bone names, 64 for one absolute key of four
    // bones and 4 for its time. It starts zeroed, so the minimums of y and z stay 0.
    PutFloat(b, 64, 1.0f);  // absolute translation minimum x
    PutFloat(b, 84, 4.0f);  // absolute translation range y
    PutFloat(b, 88, 8.0f);  // absolute translation range z
    PutFloat(b, 80, 2.0f);  // absolute translation range x
    // The counts asserted after Read: 4 bones, then 1 for both the keys and the absolute keys,
    // then 0 runs.
    Put32(b, 96, 4);
    Put32(b, 100, 1);
    Put32(b, 104, 1);
    Put32(b, 108, 0);
    for (int i = 0; i < 4; ++i) std::memcpy(&b[128 + 8 * i], &kBones[i], 8);
    // Bone 1 (lane 1): translation x code 0xFFFFF (all 20 bits), y code 1 << 21 (the top of 22 bits, from
    // the high word), z code 3 (low word only); rotation x code 0x80000, y and z codes 0x200000.
    const size_t key = 128 + 32;
    // A key is four rows of four words, one word per lane, so + 4 selects lane 1. A word holds 10
    // bits of x, then 11 of y from bit 10 and 11 of z from bit 21. The x code is 0x3FF from this
    // word and 0x3FF << 10 from the high one, together 0xFFFFF.
    Put32(b, key + 4, 0x3FF | 0u << 10 | 3u << 21); // translation low, lane 1
    Put32(b, key + 16 + 4, 0x3FF | 0x400u << 10);   // translation high, lane 1
    Put32(b, key + 32 + 4, 0);                       // rotation low
    // High parts sit above the low bits of each code: 0x200 << 10 gives 0x80000 for x, and 0x400
    // << 11 gives 0x200000 for y and z.
    Put32(b, key + 48 + 4, 0x200 | 0x400u << 10 | 0x400u << 21); // rotation high
    PutFloat(b, 128 + 32 + 64, 0.25f);

    SkeletonPoseBlock block;
    const char* why = nullptr;
    ASSERT_TRUE(block.Read(b.data(), int32_t(b.size()), &why)) << why;
    EXPECT_EQ(block.mBoneCount, 4);
    EXPECT_EQ(block.mKeyCount, 1);
    EXPECT_EQ(block.mAbsoluteCount, 1);
    EXPECT_EQ(block.mRunCount, 0);
    EXPECT_EQ(block.BoneName(2), Symbol("head").GetCRC());
    EXPECT_EQ(block.Time(0), 0.25f);

    // The skeleton knows only the block's second bone, at its own index 0. The map therefore holds
    // -1 for lane 0 and 0 for lane 1, while the used count is still 4 because groups are kept
    // whole.
    Skeleton skeleton = SkeletonOfNames({Symbol("spine")});
    const float mask[1] = {1.0f};
    CompressedSkeletonPoseContext context;
    ASSERT_TRUE(context.Build(block, &skeleton, mask, 1));
    ASSERT_EQ(context.mUsedBoneCount, 4);
    EXPECT_EQ(context.mpBoneMap[0], -1);
    EXPECT_EQ(context.mpBoneMap[1], 0);
    context.DecodeTo(block, 0);
    const SkeletonPoseGroup& g = context.Key(0, 0);
    // The code 0xFFFFF is the largest of 20 bits, so the fraction is 1 and x is the minimum 1 plus
    // the whole range 2.
    EXPECT_NEAR(g.mTransX[1], 1.0f + 2.0f, 1e-6f);
    EXPECT_NEAR(g.mTransY[1], 4.0f * float(1 << 21) / 4194303.0f, 1e-6f);
    EXPECT_NEAR(g.mTransZ[1], 8.0f * 3.0f / 4194303.0f, 1e-7f);
    // Rotation codes run from -1 at 0 to 1 at the largest code, so a code at the middle lands just
    // above 0, here about 1e-6.
    const float rx = 2.0f * float(0x80000) / 1048575.0f - 1.0f;
    const float ryz = 2.0f * float(0x200000) / 4194303.0f - 1.0f;
    EXPECT_NEAR(g.mRotX[1], rx, 1e-6f);
    EXPECT_NEAR(g.mRotY[1], ryz, 1e-6f);
    EXPECT_NEAR(g.mRotZ[1], ryz, 1e-6f);
    // W is not stored; it is the positive root that brings the quaternion to unit length.
    EXPECT_NEAR(g.mRotW[1], std::sqrt(1.0f - rx * rx - 2 * ryz * ryz), 1e-6f);
}

TEST(SkeletonPoseBlockTest, RunsAlternateAbsoluteAndDeltaKeys) {
    // Runs [0, 3] over seven keys: keys 0 and 4 absolute, 1-3 deltas on their predecessors, 5 and 6
    // absolute. Each absolute key lies far from what the deltas reach, so a key decoded from the wrong
    // kind or the wrong stored key shows.
    const Quaternion turn = Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.2f);
    PoseBlockLayout layout;
    layout.mBoneNames = kBones;
    // A true flag means the key holds a whole pose, a false one that it holds a step from the key
    // before it.
    layout.mbAbsolute = {true, false, false, false, true, true, true};
    layout.mKeys = {Same(Bone(Vector3(1, 2, 3))),
                  Same(Bone(Vector3(0.5f, 0, 0), turn)),
                  Same(Bone(Vector3(0.5f, 0, 0), turn)),
                  Same(Bone(Vector3(0, -0.5f, 0))),
                  Same(Bone(Vector3(-4, 5, 6), Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.0f))),
                  Same(Bone(Vector3(7, 7, 7))),
                  Same(Bone(Vector3(-7, 0, 9), Quaternion::FromAxisAngle(Vector3(0, 1, 0), -2.0f)))};
    layout.mTimes = {0, 1, 2, 3, 4, 5, 6};
    // Run i counts the deltas that come just before absolute key i: none before key 0, three
    // before key 4. Absolute keys past the end of the list have no deltas before them.
    layout.mRuns = {0, 3};
    DecodedTrack track(layout);

    // Delta translations add up and delta rotations multiply on the right. X goes 1, 1.5, 2, and
    // key 3 has no turn of its own, so it keeps r2.
    Quaternion r1 = Quaternion() * turn, r2 = r1 * turn;
    const PoseBone expected[7] = {Bone(Vector3(1, 2, 3)),
                                  Bone(Vector3(1.5f, 2, 3), r1),
                                  Bone(Vector3(2, 2, 3), r2),
                                  Bone(Vector3(2, 1.5f, 3), r2),
                                  Bone(Vector3(-4, 5, 6), Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.0f)),
                                  Bone(Vector3(7, 7, 7)),
                                  Bone(Vector3(-7, 0, 9), Quaternion::FromAxisAngle(Vector3(0, 1, 0), -2.0f))};
    for (int32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        for (int lane = 0; lane < 4; ++lane) ExpectBone(track.At(k, lane), expected[k], 3e-3f);
    }
    // At ran 28 times for seven keys, yet the counters match the 4 absolute keys and 3 deltas
    // stored: asking again for the key just decoded costs no decoding.
    EXPECT_EQ(track.mContext.mAbsoluteDecoded, 4);
    EXPECT_EQ(track.mContext.mDeltasDecoded, 3);
    // Past the last key the ring repeats it.
    ExpectBone(track.At(7, 2), expected[6], 3e-3f);

    // An earlier key resets and decodes again from key 0, to the same values.
    DecodedTrack fresh(layout);
    // The order steps back from 2 to 1 and from 3 to 0, and forward from 1 to 3. A tolerance of 0
    // demands the same floats whichever way a key was reached.
    for (int32_t k : {2, 1, 3, 0}) {
        SCOPED_TRACE(k);
        ExpectBone(track.At(k, 3), fresh.At(k, 3), 0.0f);
        // Makes the comparison track start over for each key, so it never depends on the order
        // under test.
        fresh.mContext.Reset(fresh.mBlock);
    }
}

TEST(SkeletonPoseBlockTest, DeltasBeforeTheFirstAbsoluteKeyStartFromTheRestPose) {
    PoseBlockLayout layout;
    layout.mBoneNames = kBones;
    layout.mbAbsolute = {false, true};
    layout.mKeys = {Same(Bone(Vector3(0.5f, -0.25f, 0))), Same(Bone(Vector3(3, 3, 3)))};
    layout.mTimes = {0, 1};
    layout.mRuns = {1};
    DecodedTrack track(layout);
    // The expected pose equals the stored delta, so decoding starts from zero translation and no
    // rotation. The delta key is allowed a hundred times the error of the absolute key after it.
    ExpectBone(track.At(0, 0), Bone(Vector3(0.5f, -0.25f, 0)), 2e-3f);
    ExpectBone(track.At(1, 0), Bone(Vector3(3, 3, 3)), 2e-5f);
}

TEST(SkeletonPoseBlockTest, BlocksOutsideTheFormatAreRefused) {
    PoseBlockLayout good;
    good.mBoneNames = kBones;
    good.mbAbsolute = {true, false, true};
    good.mKeys = {Same(Bone(Vector3())), Same(Bone(Vector3())), Same(Bone(Vector3()))};
    good.mTimes = {0, 1, 2};
    good.mRuns = {0, 1};
    {
        // The unchanged layout must be accepted first; otherwise a fault shared by all cases could
        // explain every refusal below.
        const Bytes bytes = BuildPoseBlock(good);
        SkeletonPoseBlock block;
        const char* why = nullptr;
        ASSERT_TRUE(block.Read(bytes.data(), int32_t(bytes.size()), &why)) << why;
    }

    // Each changed case starts from a fresh copy of the good layout and alters one field, so a
    // refusal points to that field.
    auto with = [&](auto change) {
        PoseBlockLayout layout = good;
        change(layout);
        return layout;
    };
    struct Case {
        const char* mName;
        PoseBlockLayout mLayout;
        int32_t mTrim; // bytes cut from the end
    };
    // Three keys with two absolute ones leave one delta, so the runs must add up to 1: {0, 2} asks
    // for too many and {0, 0} for too few. 0x7FFFFFFC is a multiple of 4, so only the size check
    // can refuse it, and at 8 bytes a name the size no longer fits in 32 bits.
    const Case cases[] = {
        {"bones not a multiple of 4", with([](PoseBlockLayout& s) { s.mStoredBones = 3; }), 0},
        {"a negative key count", with([](PoseBlockLayout& s) { s.mStoredKeys = -1; }), 0},
        {"more absolute keys than keys", with([](PoseBlockLayout& s) { s.mStoredAbsolute = 4; }), 0},
        {"a block one byte short", good, 1},
        {"counts far beyond the block", with([](PoseBlockLayout& s) { s.mStoredBones = 0x7FFFFFFC; }), 0},
        {"a negative run", with([](PoseBlockLayout& s) { s.mRuns = {0, -1}; }), 0},
        {"runs needing more deltas than stored", with([](PoseBlockLayout& s) { s.mRuns = {0, 2}; }), 0},
        {"runs needing fewer deltas than stored", with([](PoseBlockLayout& s) { s.mRuns = {0, 0}; }), 0},
        {"deltas first but none stored before", with([](PoseBlockLayout& s) { s.mRuns = {1, 1}; }), 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = BuildPoseBlock(c.mLayout);
        bytes.resize(bytes.size() - size_t(c.mTrim));
        SkeletonPoseBlock block;
        const char* why = nullptr;
        EXPECT_FALSE(block.Read(bytes.data(), int32_t(bytes.size()), &why)) << c.mName;
        // A refusal must also give its reason.
        EXPECT_NE(why, nullptr) << c.mName;
    }
    SkeletonPoseBlock block;
    const char* why = nullptr;
    // One byte less than the 128-byte header. An absent block of size 0 is refused as well.
    const Bytes header(127, 0);
    EXPECT_FALSE(block.Read(header.data(), 127, &why));
    EXPECT_FALSE(block.Read(nullptr, 0, &why));
}

TEST(SkeletonPoseBlockTest, ContextsKeepOnlyGroupsWithPosedBones) {
    PoseBlockLayout layout;
    layout.mBoneNames = kBones;
    // Brings the block to eight bones, that is two groups: the first starts at bone 0, the second
    // at bone 4.
    for (const char* name : {"a", "b", "c", "d"}) layout.mBoneNames.push_back(Symbol(name).GetCRC());
    layout.mbAbsolute = {true};
    layout.mKeys = {std::vector<PoseBone>(8, Bone(Vector3()))};
    layout.mTimes = {0};
    const Bytes bytes = BuildPoseBlock(layout);
    SkeletonPoseBlock block;
    const char* why = nullptr;
    ASSERT_TRUE(block.Read(bytes.data(), int32_t(bytes.size()), &why)) << why;

    struct Case {
        const char* mName;
        std::vector<Symbol> mNodes;
        std::vector<float> mMask;
        int32_t mUsedBones;
        std::vector<int16_t> mMap;
        std::vector<uint16_t> mGroups;
    };
    // The map has an entry per kept lane, not per bone of the block. With only the second group
    // kept, "c" is entry 2 and holds its skeleton index 1, and the group is recorded by its first
    // bone, 4. Mask values of 0 and -1 both leave a bone out.
    const Case cases[] = {
        {"no bone of the track", {Symbol("x"), Symbol("y")}, {1, 1}, 0, {}, {}},
        {"every bone masked off", {Symbol("root"), Symbol("c")}, {0, -1}, 0, {}, {}},
        {"one bone of the second group", {Symbol("x"), Symbol("c")}, {1, 1}, 4, {-1, -1, 1, -1}, {4}},
        {"a masked bone is left out", {Symbol("c"), Symbol("head"), Symbol("d")}, {1, 1, 0}, 8,
         {-1, -1, 1, -1, -1, -1, 0, -1}, {0, 4}},
    };
    for (const Case& c : cases) {
        Skeleton skeleton = SkeletonOfNames(c.mNodes);
        CompressedSkeletonPoseContext context;
        ASSERT_TRUE(context.Build(block, &skeleton, c.mMask.data(), int32_t(c.mMask.size()))) << c.mName;
        EXPECT_EQ(context.mUsedBoneCount, c.mUsedBones) << c.mName;
        EXPECT_EQ(context.mNewest, CompressedSkeletonPoseContext::kNewContext) << c.mName;
        // The expected lists are empty when no group is kept, so the arrays are not touched in
        // those cases.
        for (size_t i = 0; i < c.mMap.size(); ++i) EXPECT_EQ(context.mpBoneMap[i], c.mMap[i]) << c.mName << " " << i;
        for (size_t i = 0; i < c.mGroups.size(); ++i) EXPECT_EQ(context.mpUsedGroups[i], c.mGroups[i]) << c.mName;
    }
}

} // namespace skeletonposeblocktest
