/*
 * Checks pose tracks from the byte block up to the posed skeleton. A PoseBlockLayout is written to
 * bytes, LoadedPoseTrack serializes a track from them, and Posing supplies the skeleton, weights,
 * controller and scratch memory that ComputeValue needs. The decoded keys live in a context that
 * the track leaves on the controller, so many tests compare a controller that has already played
 * with a fresh one. The later tests take the decoded keys from that context and recompute the
 * blend or the decoding in plain scalar code, which the vector code must match bit for bit.
 * Scratch memory is a stack, so poses must be released in reverse order of their creation.
 */
#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/ThreadContext.h"
#include "animation/BitPackedTestWriter.h"
#include "animation/SkeletonTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

using namespace bitpacked;

namespace compressedskeletonposekeystest {

const char* const kBoneNames[4] = {"hip", "knee", "ankle", "toe"};

// The block names its bones by the CRC of their symbols, so a track finds its bones in a skeleton
// by name and not by position.
std::vector<uint64_t> BoneCrcs() {
    std::vector<uint64_t> crcs;
    for (const char* name : kBoneNames) crcs.push_back(Symbol(name).GetCRC());
    return crcs;
}

Skeleton SkeletonOf(std::initializer_list<const char*> names) {
    std::vector<Symbol> symbols;
    for (const char* name : names) symbols.emplace_back(name);
    return SkeletonOfNames(symbols);
}

// A skeleton whose bones hold the track's bones in another order, behind a bone of its own.
Skeleton PoseSkeleton() { return SkeletonOf({"pelvis", "toe", "ankle", "knee", "hip"}); }

// Inverts the order in PoseSkeleton: track bone 0 (hip) is node 4 and bone 3 (toe) is node 1. Node
// 0 (pelvis) belongs to no bone of the track.
int32_t NodeOf(int bone) { return 4 - bone; }

// Bone b of key k: translation (k + b, −k, 0.5·b), rotation a turn of 0.3·k + 0.1·b about z.
PoseBone BoneAt(int32_t k, int b) {
    // Key 2 of bone 3, for example, has translation (5, -2, 1.5) and a turn of 0.9 radians. Both
    // depend on k and b, so a mixed-up key or bone shows in the result.
    return PoseBone{Vector3(float(k + b), -float(k), 0.5f * float(b)),
                    Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.3f * float(k) + 0.1f * float(b))};
}

// Absolute keys only, at the given times.
PoseBlockLayout AbsoluteTrack(const std::vector<float>& times) {
    PoseBlockLayout layout;
    layout.mBoneNames = BoneCrcs();
    for (size_t k = 0; k < times.size(); ++k) {
        std::vector<PoseBone> key;
        for (int b = 0; b < 4; ++b) key.push_back(BoneAt(int32_t(k), b));
        layout.mKeys.push_back(key);
        // With nothing but absolute keys the run table stays empty; tests with delta keys clear
        // some of these flags and fill mRuns to match.
        layout.mbAbsolute.push_back(true);
    }
    layout.mTimes = times;
    return layout;
}

struct LoadedPoseTrack {
    // Writes the block the way the track reads it, a 32-bit byte count followed by that many raw
    // bytes. The arena size is a parameter because larger tracks need more room than the default.
    explicit LoadedPoseTrack(const Bytes& block, uint32_t arenaSize = 0x10000)
        : mFixture(
              [&](MetaStream& s) {
                  int32_t size = int32_t(block.size());
                  s.Value32(&size);
                  s.RawBytes(const_cast<uint8_t*>(block.data()), uint32_t(block.size()));
              },
              arenaSize) {
        EXPECT_TRUE(mFixture.Ok());
        // mFixture is declared before mTrack, so the track is destroyed before the fixture it was
        // loaded from.
        mResult = mTrack.Serialize(mFixture.Context(), 0);
    }
    LoadFixture mFixture;
    CompressedSkeletonPoseKeys mTrack;
    int32_t mResult = 0;
};

// A pose result for a skeleton on the scratch stack, given back when the posing ends; every bone weighs 1.
struct Posing {
    // The initializers depend on the member order: mPose keeps the address of mSkeleton, and the
    // mark must be taken before the pose arrays are allocated, or the destructor would not give
    // them back.
    explicit Posing(Skeleton skeleton = PoseSkeleton())
        : mSkeleton(std::move(skeleton)), mMark(ScratchStack::Mark()), mPose(&mSkeleton) {
        EXPECT_TRUE(mPose.AllocatePoseAndAdditive());
        for (float& c : mContributions) c = 1.0f;
        for (float& w : mBoneWeights) w = 1.0f;
        // The pose points into this object's own arrays, so a Posing has to stay where it was
        // built. Both arrays hold eight entries, which limits the skeletons used here to eight
        // nodes.
        mPose.boneWeights = mBoneWeights;
    }
    // Rewinding frees whatever was taken from the scratch stack after the mark. Posings in one
    // scope work because locals are destroyed in reverse order, so the newest allocation goes
    // first.
    ~Posing() { ScratchStack::Rewind(mMark); }
    PoseBone Node(int32_t node, bool additive = false) const {
        const SkeletonPoseGroup* groups = additive ? mPose.additivePose.bones : mPose.pose.bones;
        // Bones are stored in groups of four with one lane per bone: node 4, the hip in
        // PoseSkeleton, is lane 0 of group 1.
        const SkeletonPoseGroup& g = groups[node / 4];
        const int l = node % 4;
        PoseBone bone;
        bone.mTrans = Vector3(g.mTransX[l], g.mTransY[l], g.mTransZ[l]);
        bone.mRot = Quaternion(g.mRotX[l], g.mRotY[l], g.mRotZ[l], g.mRotW[l]);
        return bone;
    }
    void Evaluate(CompressedSkeletonPoseKeys& track, float time) {
        track.ComputeValue(&mPose, &mController, time, mContributions);
    }
    Skeleton mSkeleton;
    uint32_t mMark;
    SkeletonPoseResult mPose;
    PlaybackController mController;
    float mContributions[8];
    float mBoneWeights[8];
};

// Compares componentwise; a tolerance of 0 demands equal values. An all-zero quaternion can be
// expected too, since its dot product is 0 and the sign stays 1. That is how the tests recognise a
// node that was not written.
void ExpectBone(const PoseBone& got, const PoseBone& expected, float tolerance) {
    EXPECT_NEAR(got.mTrans.x, expected.mTrans.x, tolerance);
    EXPECT_NEAR(got.mTrans.y, expected.mTrans.y, tolerance);
    EXPECT_NEAR(got.mTrans.z, expected.mTrans.z, tolerance);
    // q and −q are one rotation.
    const float sign = got.mRot.Dot(expected.mRot) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(got.mRot.x * sign, expected.mRot.x, tolerance);
    EXPECT_NEAR(got.mRot.y * sign, expected.mRot.y, tolerance);
    EXPECT_NEAR(got.mRot.z * sign, expected.mRot.z, tolerance);
    EXPECT_NEAR(got.mRot.w * sign, expected.mRot.w, tolerance);
}

// The pose between two bone poses as the track blends them, u not clamped.
PoseBone Between(const PoseBone& a, const PoseBone& b, float u) {
    // Negating b when the dot product is negative picks the shorter arc, as q and its negative are
    // the same rotation.
    Quaternion bb = a.mRot.Dot(b.mRot) < 0.0f ? -b.mRot : b.mRot;
    // A normalized linear blend, not a slerp. Outside 0 to 1 it extrapolates: x going from 0 to 1
    // at u = -0.5 gives -0.5.
    Quaternion r = (bb * u + a.mRot * (1.0f - u)).Normalized();
    return PoseBone{a.mTrans + (b.mTrans - a.mTrans) * u, r};
}


TEST(CompressedSkeletonPoseKeysTest, TimesPickTheKeysAndTheFractionWithoutClamping) {
    struct Case {
        const char* mName;
        std::vector<float> mTimes;
        float mTime;
        int32_t mA, mB; // keys blended
        float mU;
    };
    // The fraction is (time - tA) / (tB - tA). With three keys, 0.5 gives (0.5 - 1) / 1 = -0.5 and
    // 3.5 gives (3.5 - 2) / 1 = 1.5. Two keys behave differently before the first one, where that
    // key is held. A time exactly on a key starts the interval after it, so 2.0 picks keys 1 and 2
    // with fraction 0.
    const Case cases[] = {
        {"one key at every time", {1.0f}, 7.0f, 0, 0, 0.0f},
        {"one key before it", {1.0f}, -7.0f, 0, 0, 0.0f},
        {"two keys, before the first", {1.0f, 2.0f}, 0.0f, 0, 0, 0.0f},
        {"two keys, between", {1.0f, 2.0f}, 1.25f, 0, 1, 0.25f},
        {"three keys, half an interval before the first", {1.0f, 2.0f, 3.0f}, 0.5f, 0, 1, -0.5f},
        {"three keys, on the middle key", {1.0f, 2.0f, 3.0f}, 2.0f, 1, 2, 0.0f},
        {"three keys, past the last", {1.0f, 2.0f, 3.0f}, 3.5f, 1, 2, 1.5f},
        {"four keys, between the first two", {1.0f, 2.0f, 3.0f, 4.0f}, 1.5f, 0, 1, 0.5f},
        {"four keys, between the last two", {1.0f, 2.0f, 3.0f, 4.0f}, 3.25f, 2, 3, 0.25f},
        {"five keys, on the fourth", {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, 4.0f, 3, 4, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LoadedPoseTrack loaded(BuildPoseBlock(AbsoluteTrack(c.mTimes)));
        ASSERT_EQ(loaded.mResult, 1);
        Posing posing;
        posing.Evaluate(loaded.mTrack, c.mTime);
        for (int b = 0; b < 4; ++b)
            ExpectBone(posing.Node(NodeOf(b)), Between(BoneAt(c.mA, b), BoneAt(c.mB, b), c.mU), 2e-4f);
        // The node without a bone of the track is not posed.
        ExpectBone(posing.Node(0), PoseBone{Vector3(), Quaternion(0, 0, 0, 0)}, 0.0f);
        // Node 0 was offered a contribution of 1, but the track has no bone for it, so its weight
        // stays 0 as well.
        EXPECT_EQ(posing.mPose.contributions[0], 0.0f);
    }
}

TEST(CompressedSkeletonPoseKeysTest, RotationsBlendAlongTheShorterArc) {
    // Key 1 turns 300 degrees: stored with w >= 0 it lies on the far side; the blend takes the short way.
    PoseBlockLayout layout = AbsoluteTrack({0.0f, 1.0f});
    // The same pair of turns goes into each bone, so checking one bone later on is enough.
    for (int b = 0; b < 4; ++b) {
        layout.mKeys[0][b].mRot = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.2f);
        layout.mKeys[1][b].mRot = Quaternion::FromAxisAngle(Vector3(0, 1, 0), -0.4f);
    }
    LoadedPoseTrack loaded(BuildPoseBlock(layout));
    ASSERT_EQ(loaded.mResult, 1);
    Posing posing;
    posing.Evaluate(loaded.mTrack, 0.5f);
    const Quaternion got = posing.Node(NodeOf(2)).mRot;
    Vector3 axis;
    float angle = 0.0f;
    // Brought to w >= 0 so that GetAxisAngle reports the small turn and not its complement to a
    // full circle. The axis may still point either way, hence the absolute value below.
    Quaternion q = got.w < 0.0f ? -got : got;
    q.GetAxisAngle(axis, angle);
    EXPECT_NEAR(std::fabs(angle), 0.1f, 1e-3f) << "the middle of 0.2 and -0.4 radians";
}

TEST(CompressedSkeletonPoseKeysTest, WeightsDecideHowCompleteThePoseIs) {
    LoadedPoseTrack loaded(BuildPoseBlock(AbsoluteTrack({0.0f, 1.0f})));
    ASSERT_EQ(loaded.mResult, 1);
    struct Case {
        const char* mName;
        bool mbEveryBoneOfTheTrack; // a skeleton of the track's four bones only, one pose group
        // Indexed by node, not by track bone. In the skeleton with the pelvis, entry 0 belongs to
        // the pelvis and is 0.
        float mWeights[5];
        int32_t mStateBefore;
        int32_t mStateAfter;
    };
    // Full coverage counts lanes, not bones. Four nodes fill one group, so four weights of 1 are
    // complete. Five nodes take two groups with eight lanes, so the same four weights cover only
    // half of them and the pose is partial.
    const Case cases[] = {
        {"every lane at full weight", true, {1, 1, 1, 1, 0}, SkeletonPoseResult::eCoverageNone, SkeletonPoseResult::eCoverageFull},
        {"every bone at full weight, lanes beyond them empty", false, {0, 1, 1, 1, 1}, SkeletonPoseResult::eCoverageNone,
         SkeletonPoseResult::eCoveragePartial},
        {"some weight", false, {0, 1, 0.5f, 0, 0}, SkeletonPoseResult::eCoverageNone, SkeletonPoseResult::eCoveragePartial},
        {"no weight keeps the state", false, {0, 0, 0, 0, 0}, SkeletonPoseResult::eCoverageFull, SkeletonPoseResult::eCoverageFull},
    };
    for (const Case& c : cases) {
        Posing posing(c.mbEveryBoneOfTheTrack ? SkeletonOf({"toe", "ankle", "knee", "hip"}) : PoseSkeleton());
        posing.mPose.coverage = c.mStateBefore;
        // Entries 5 to 7 keep the 1 from the constructor, but these skeletons have at most five
        // nodes, so nothing reads a weight from them into a posed bone.
        std::copy(std::begin(c.mWeights), std::end(c.mWeights), posing.mContributions);
        posing.Evaluate(loaded.mTrack, 0.5f);
        EXPECT_EQ(posing.mPose.coverage, c.mStateAfter) << c.mName;
        // The first track bone sits at node 0 without the pelvis and at node 1 with it.
        const int first = c.mbEveryBoneOfTheTrack ? 0 : 1;
        for (int n = first; n < first + 4; ++n) EXPECT_EQ(posing.mPose.contributions[n], c.mWeights[n]) << c.mName;
    }
}

TEST(CompressedSkeletonPoseKeysTest, AdditiveTracksScaleIntoTheAdditivePose) {
    LoadedPoseTrack loaded(BuildPoseBlock(AbsoluteTrack({0.0f})));
    ASSERT_EQ(loaded.mResult, 1);
    loaded.mTrack.mFlags |= AnimationValueInterfaceBase::eValueAdditive;
    Posing posing;
    // Starting from full coverage shows that an additive track resets the state: it fills no part
    // of the ordinary pose.
    posing.mPose.coverage = SkeletonPoseResult::eCoverageFull;
    for (float& c : posing.mContributions) c = 0.5f;
    posing.Evaluate(loaded.mTrack, 0.0f);
    EXPECT_EQ(posing.mPose.coverage, SkeletonPoseResult::eCoverageNone);
    // Bone 3 of key 0 has translation (3, 0, 1.5) and turns 0.3 radians, so at a contribution of
    // 0.5 the additive pose must hold (1.5, 0, 0.75) and a turn of 0.15.
    const PoseBone full = BoneAt(0, 3);
    Quaternion half;
    // The rotation is scaled by going halfway from the identity, since multiplying the components
    // of a quaternion would not halve its angle.
    Quaternion::SlerpInto(half, Quaternion(), full.mRot, 0.5f);
    ExpectBone(posing.Node(NodeOf(3), true), PoseBone{full.mTrans * 0.5f, half}, 2e-4f);
    ExpectBone(posing.Node(NodeOf(3)), PoseBone{Vector3(), Quaternion(0, 0, 0, 0)}, 0.0f);
    EXPECT_EQ(posing.mPose.contributions[NodeOf(3)], 0.0f);
}

TEST(CompressedSkeletonPoseKeysTest, EachControllerKeepsItsOwnContextAndEarlierTimesDecodeAgain) {
    // Runs [1, 2] over six keys: a delta, an absolute key with two deltas, then absolute keys.
    PoseBlockLayout layout = AbsoluteTrack({0, 1, 2, 3, 4, 5});
    // Must agree with mRuns below: run 0 is the one delta before the first absolute key, run 1 the
    // two deltas that follow it. Keys 4 and 5 lie beyond the runs and are absolute.
    layout.mbAbsolute = {false, true, false, false, true, true};
    for (int b = 0; b < 4; ++b) {
        layout.mKeys[0][b] = PoseBone{Vector3(0.25f, 0, 0), Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.1f)};
        layout.mKeys[2][b] = PoseBone{Vector3(0, 0.5f, 0), Quaternion()};
        layout.mKeys[3][b] = PoseBone{Vector3(0, 0, -0.5f), Quaternion()};
    }
    layout.mRuns = {1, 2};
    const Bytes block = BuildPoseBlock(layout);
    LoadedPoseTrack loaded(block);
    ASSERT_EQ(loaded.mResult, 1);

    // Two controllers play one track at different times in turn. If the decoded keys were shared
    // through the track, b's request would replace the keys that a needs next.
    Posing a, b;
    const float times[] = {0.0f, 4.5f, 2.5f, 0.0f, 3.0f, 1.0f, 5.0f, 0.2f};
    for (float t : times) {
        SCOPED_TRACE(t);
        a.Evaluate(loaded.mTrack, t);
        b.Evaluate(loaded.mTrack, 5.0f - t);
        Posing freshA, freshB;
        // A newly loaded track and new controllers have no history at all, so the zero tolerance
        // below means that earlier requests may not change even the last bit.
        LoadedPoseTrack freshTrack(block);
        freshA.Evaluate(freshTrack.mTrack, t);
        freshB.Evaluate(freshTrack.mTrack, 5.0f - t);
        for (int n = 1; n < 5; ++n) {
            ExpectBone(a.Node(n), freshA.Node(n), 0.0f);
            ExpectBone(b.Node(n), freshB.Node(n), 0.0f);
        }
    }
    EXPECT_EQ(a.mController.ObjDataCount(), 1) << "one context per track and controller";
    EXPECT_EQ(b.mController.ObjDataCount(), 1);
    // Key 0 is a delta from the rest pose; key 3 adds two deltas to absolute key 1.
    a.Evaluate(loaded.mTrack, 0.0f);
    ExpectBone(a.Node(NodeOf(1)), PoseBone{Vector3(0.25f, 0, 0), Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.1f)},
               3e-3f);
    a.Evaluate(loaded.mTrack, 3.0f);
    // Key 1 of bone 2 is at (3, -1, 1), and the deltas (0, 0.5, 0) and (0, 0, -0.5) bring key 3 to
    // (3, -0.5, 0.5). Their rotations are the identity, so that of key 1 remains. The tolerance is
    // wider than for absolute keys because deltas are stored with fewer bits.
    const PoseBone key1 = BoneAt(1, 2);
    ExpectBone(a.Node(NodeOf(2)), PoseBone{key1.mTrans + Vector3(0, 0.5f, -0.5f), key1.mRot}, 3e-3f);
}

// A controller that has posed earlier frames picks the same keys as one posing this frame first: frames that
// step forward a little, stay, step back or jump, over times that go up, repeat a time or go down.
TEST(CompressedSkeletonPoseKeysTest, EarlierFramesDoNotChangeTheKeysATimePicks) {
    struct Case {
        const char* mWhat;
        std::vector<float> mTimes;
    };
    const Case cases[] = {
        {"rising", {0, 1, 2, 3, 4, 5}},
        {"a time repeated", {0, 1, 1, 1, 2, 3}},
        {"falling in the middle", {0, 2, 1, 3, 2.5f, 4}},
        {"two keys", {0, 1}},
    };
    std::vector<float> frames;
    // Steps of 0.25 are exact in binary, so the loop does reach 5.5 and also lands exactly on the
    // whole-numbered key times.
    for (float t = -0.5f; t <= 5.5f; t += 0.25f) frames.push_back(t);
    // The first entry repeats the last frame of the loop, 1.0 to 0.99 is a small step back across
    // a key, and the others jump in both directions.
    for (float t : {5.5f, 1.0f, 0.99f, 3.0f, 2.0f, 0.0f, -1.0f, 4.0f, 2.5f}) frames.push_back(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const Bytes block = BuildPoseBlock(AbsoluteTrack(c.mTimes));
        LoadedPoseTrack loaded(block);
        ASSERT_EQ(loaded.mResult, 1);
        Posing playing;
        for (float t : frames) {
            SCOPED_TRACE(t);
            playing.Evaluate(loaded.mTrack, t);
            // The fresh pose uses the same track but its own controller, so the context is the
            // only thing that can differ between the two.
            Posing fresh;
            fresh.Evaluate(loaded.mTrack, t);
            for (int n = 1; n < 5; ++n) ExpectBone(playing.Node(n), fresh.Node(n), 0.0f);
        }
    }
}

TEST(CompressedSkeletonPoseKeysTest, ATrackBuiltWhereAnotherWasNeverTakesItsContext) {
    // Two tracks built one after the other in the same storage: the second must not pick up the context
    // the first left on the controller, which maps other bones.
    PoseBlockLayout first = AbsoluteTrack({0.0f});
    // None of these names occurs in PoseSkeleton, so the first track's context maps no bones at
    // all.
    first.mBoneNames = {Symbol("nothing").GetCRC(), Symbol("here").GetCRC(), Symbol("at").GetCRC(), Symbol("all").GetCRC()};
    const Bytes firstBlock = BuildPoseBlock(first), secondBlock = BuildPoseBlock(AbsoluteTrack({0.0f}));
    Posing posing;
    // Raw storage puts both tracks at the same address. A context looked up by address would then
    // be found again for the second track; the lookup goes by track id instead.
    alignas(CompressedSkeletonPoseKeys) unsigned char storage[sizeof(CompressedSkeletonPoseKeys)];
    LoadFixture fixture([&](MetaStream& s) {
        for (const Bytes* block : {&firstBlock, &secondBlock}) {
            int32_t size = int32_t(block->size());
            s.Value32(&size);
            s.RawBytes(const_cast<uint8_t*>(block->data()), uint32_t(block->size()));
        }
    });
    ASSERT_TRUE(fixture.Ok());
    // Placement new means that the destructor has to be called by hand before the storage is used
    // again.
    auto* track = new (storage) CompressedSkeletonPoseKeys;
    ASSERT_EQ(track->Serialize(fixture.Context(), 0), 1);
    posing.Evaluate(*track, 0.0f);
    ExpectBone(posing.Node(NodeOf(1)), PoseBone{Vector3(), Quaternion(0, 0, 0, 0)}, 0.0f);
    track->~CompressedSkeletonPoseKeys();

    track = new (storage) CompressedSkeletonPoseKeys;
    // Reads on from where the first track stopped, as both blocks were written to the one stream.
    ASSERT_EQ(track->Serialize(fixture.Context(), 0), 1);
    posing.Evaluate(*track, 0.0f);
    // With the first track's empty mapping this node would have stayed zero, as it did above.
    ExpectBone(posing.Node(NodeOf(1)), BoneAt(0, 1), 2e-4f);
    // Destroying the first track did not remove its context, so the controller now holds one for
    // each id.
    EXPECT_EQ(posing.mController.ObjDataCount(), 2);
    track->~CompressedSkeletonPoseKeys();
}

TEST(CompressedSkeletonPoseKeysTest, PosesThatCannotBeWrittenAreLeftAlone) {
    LoadedPoseTrack loaded(BuildPoseBlock(AbsoluteTrack({0.0f, 1.0f})));
    ASSERT_EQ(loaded.mResult, 1);
    float contributions[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    // No controller to hold the context.
    Posing posing;
    // The context has nowhere to live without a controller, so the call returns with the pose
    // untouched.
    loaded.mTrack.ComputeValue(&posing.mPose, nullptr, 0.5f, contributions);
    EXPECT_EQ(posing.mPose.contributions[1], 0.0f);

    // A skeleton without any bone of the track, or with all of them masked off.
    Posing other(SkeletonOf({"fin", "tail"}));
    // No node matches, so the weights and the coverage keep their initial values although the
    // caller offered full contributions.
    loaded.mTrack.ComputeValue(&other.mPose, &other.mController, 0.5f, contributions);
    EXPECT_EQ(other.mPose.contributions[0], 0.0f);
    EXPECT_EQ(other.mPose.coverage, SkeletonPoseResult::eCoverageNone);
    Posing masked;
    // Bone weights of 0 exclude the nodes when the mapping is built, which leaves a context
    // without used bones.
    for (int n = 0; n < 5; ++n) masked.mBoneWeights[n] = 0.0f;
    masked.Evaluate(loaded.mTrack, 0.5f);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(masked.mPose.contributions[n], 0.0f);
    EXPECT_EQ(masked.mController.ObjDataCount(), 1) << "the empty context is kept";

    // A pose without arrays.
    Skeleton skeleton = PoseSkeleton();
    SkeletonPoseResult bare(&skeleton);
    PlaybackController controller;
    // The pose arrays were not allocated here. The count of 0 shows that this is noticed before a
    // context is created.
    loaded.mTrack.ComputeValue(&bare, &controller, 0.5f, contributions);
    EXPECT_EQ(controller.ObjDataCount(), 0);

    // No scratch room for the blend.
    Posing squeezed;
    // Taken after squeezed has allocated its arrays, so the rewind below returns the remaining
    // space and leaves the pose itself in place.
    const uint32_t mark = ScratchStack::Mark();
    // Occupies the rest of the scratch stack, so the temporary memory for the blend cannot be had.
    // The pose must then be skipped as a whole and not written in part.
    void* rest = ScratchStack::TakeRest();
    ASSERT_TRUE(rest);
    squeezed.Evaluate(loaded.mTrack, 0.5f);
    ScratchStack::ReleaseRest();
    ScratchStack::Rewind(mark);
    EXPECT_EQ(squeezed.mPose.contributions[1], 0.0f);
    EXPECT_EQ(squeezed.mPose.coverage, SkeletonPoseResult::eCoverageNone);
}

TEST(CompressedSkeletonPoseKeysTest, DamagedBlocksFailToLoad) {
    PoseBlockLayout good = AbsoluteTrack({0.0f, 1.0f});
    PoseBlockLayout badRuns = good;
    // A run of three deltas cannot fit into a track with two keys.
    badRuns.mRuns = {3};
    Bytes cut = BuildPoseBlock(good);
    struct Case {
        const char* mName;
        // Each case writes its own stream, since LoadedPoseTrack would produce a byte count that
        // matches the data.
        std::function<void(MetaStream&)> mWrite;
        uint32_t mArena;
    };
    // The short stream announces the full size but lacks the last 10 bytes. For the small arena
    // the data itself is good: its two absolute keys alone take 2 x 64 bytes, which is more than
    // 64.
    const Case cases[] = {
        {"a negative byte count", [](MetaStream& s) { int32_t n = -4; s.Value32(&n); }, 0x10000},
        {"no byte count", [](MetaStream&) {}, 0x10000},
        {"bytes cut short",
         [&](MetaStream& s) {
             int32_t n = int32_t(cut.size());
             s.Value32(&n);
             s.RawBytes(cut.data(), uint32_t(cut.size() - 10));
         },
         0x10000},
        {"a block larger than the arena",
         [&](MetaStream& s) {
             int32_t n = int32_t(cut.size());
             s.Value32(&n);
             s.RawBytes(cut.data(), uint32_t(cut.size()));
         },
         64},
        {"a run table that needs more keys",
         [&](MetaStream& s) {
             Bytes b = BuildPoseBlock(badRuns);
             int32_t n = int32_t(b.size());
             s.Value32(&n);
             s.RawBytes(b.data(), uint32_t(b.size()));
         },
         0x10000},
    };
    for (const Case& c : cases) {
        LoadFixture fixture(c.mWrite, c.mArena);
        ASSERT_TRUE(fixture.Ok());
        CompressedSkeletonPoseKeys track;
        EXPECT_EQ(track.Serialize(fixture.Context(), 0), 0) << c.mName;
        EXPECT_EQ(track.GetKeyCount(), 0) << c.mName;
        // After a failure the size is back at 0 too, so the track does not claim data it could not
        // load.
        EXPECT_EQ(track.mDataSize, 0) << c.mName;
        EXPECT_GT(fixture.Stream().ErrorCount(), 0u) << c.mName;
        Posing posing;
        // Evaluating the failed track has to be harmless, and it leaves no context on the
        // controller.
        posing.Evaluate(track, 0.5f);
        EXPECT_EQ(posing.mController.ObjDataCount(), 0) << c.mName;
    }
}

TEST(CompressedSkeletonPoseKeysTest, TheDescriptionAddsTheByteCount) {
    MetaClassDescription* type = TypeDescriptionOf<CompressedSkeletonPoseKeys>();
    EXPECT_STREQ(type->mTypeName, "CompressedSkeletonPoseKeys");
    ASSERT_TRUE(type->FindMember("Baseclass_AnimationValueInterfaceBase"));
    const MetaMemberEntry* size = type->FindMember("mDataSize");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->mpType, TypeDescriptionOf<int>());
    CompressedSkeletonPoseKeys track;
    EXPECT_EQ(track.GetValueType(), TypeDescriptionOf<SkeletonPose>());
    // A copy receives an id of its own. With a shared id, the two tracks would find each other's
    // context on a controller.
    CompressedSkeletonPoseKeys copy(track);
    EXPECT_NE(copy.GetTrackId(), track.GetTrackId());
}

// The four-lane formula's floats for lane l of a blend from a to b at u: translation, then rotation.
float RotationDot(const SkeletonPoseGroup& a, const SkeletonPoseGroup& b, int l) {
    return a.mRotX[l] * b.mRotX[l] + a.mRotY[l] * b.mRotY[l] + a.mRotZ[l] * b.mRotZ[l] + a.mRotW[l] * b.mRotW[l];
}

// The reference for the bit comparisons. Floating-point sums depend on their order, so the terms,
// the reciprocal and the multiplication must stay as they are: dividing by the root directly, for
// instance, could round differently.
std::array<float, 7> FourLaneBlend(const SkeletonPoseGroup& a, const SkeletonPoseGroup& b, float u, int l) {
    const float ou = 1.0f - u;
    // A dot product of exactly 0 keeps +u; only a negative one flips b onto the nearer arc.
    const float su = RotationDot(a, b, l) >= 0.0f ? u : -u;
    const float x = su * b.mRotX[l] + ou * a.mRotX[l], y = su * b.mRotY[l] + ou * a.mRotY[l];
    const float z = su * b.mRotZ[l] + ou * a.mRotZ[l], w = su * b.mRotW[l] + ou * a.mRotW[l];
    const float s = x * x + y * y + z * z + w * w;
    // When the squared length is below 1e-20 this value is not used and the result is the identity
    // rotation, which avoids scaling by an enormous or infinite factor.
    const float inverse = 1.0f / std::sqrt(s);
    return {a.mTransX[l] + (b.mTransX[l] - a.mTransX[l]) * u,
            a.mTransY[l] + (b.mTransY[l] - a.mTransY[l]) * u,
            a.mTransZ[l] + (b.mTransZ[l] - a.mTransZ[l]) * u,
            s < 1e-20f ? 0.0f : x * inverse,
            s < 1e-20f ? 0.0f : y * inverse,
            s < 1e-20f ? 0.0f : z * inverse,
            s < 1e-20f ? 1.0f : w * inverse};
}

// Compares the bit patterns, so 0 and -0 count as different, which an ordinary float comparison
// would let pass.
void ExpectSameBits(const std::array<float, 7>& expected, const float (&actual)[7], const std::string& where) {
    for (int f = 0; f < 7; ++f) {
        uint32_t want, have;
        std::memcpy(&want, &expected[f], 4);
        std::memcpy(&have, &actual[f], 4);
        EXPECT_EQ(have, want) << where << ", float " << f;
    }
}

// The blend runs on sixteen-lane vectors where the processor has them (eight-lane ones where it has only AVX2):
// every lane must come out bit for bit as the four-lane formula gives it, for fractions inside, on and outside the interval and on both arcs.
TEST(CompressedSkeletonPoseKeysTest, TheBlendGivesTheFourLaneFormulasFloats) {
    PoseBlockLayout farSide = AbsoluteTrack({0.0f, 1.0f, 2.0f});
    for (int b = 0; b < 4; ++b) {
        // The later keys turn about other axes and by large angles, up to -2.5 radians for bone 3,
        // to get rotations far apart from one key to the next.
        farSide.mKeys[1][b].mRot = Quaternion::FromAxisAngle(Vector3(0, 1, 0), -0.4f - 0.7f * float(b));
        farSide.mKeys[2][b].mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 2.9f + 0.1f * float(b));
    }
    const PoseBlockLayout layouts[] = {AbsoluteTrack({0.0f, 1.0f, 2.0f}), farSide};
    struct Case {
        float mTime;
        int32_t mHi; // the later key blended; the earlier is the one before it
        float mU;
    };
    // The key times are 0, 1 and 2. At 3.0 the last interval is extended: (3 - 1) / 1 = 2. At 1.0
    // the interval starting at key 1 is used, so the fraction is 0 with key 2 as the later one.
    const Case cases[] = {{0.5f, 1, 0.5f}, {1.75f, 2, 0.75f}, {-0.5f, 1, -0.5f}, {3.0f, 2, 2.0f}, {1.0f, 2, 0.0f}};
    for (const PoseBlockLayout& layout : layouts)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mTime);
            LoadedPoseTrack loaded(BuildPoseBlock(layout));
            ASSERT_EQ(loaded.mResult, 1);
            Posing posing;
            posing.Evaluate(loaded.mTrack, c.mTime);
            // The context is found by track id and type. Its decoded keys serve as input to the
            // reference formula, so storage rounding cancels out and the comparison covers the
            // blend alone.
            auto* context = static_cast<CompressedSkeletonPoseContext*>(posing.mController.FindObjData(
                Symbol(loaded.mTrack.GetTrackId()), TypeDescriptionOf<CompressedSkeletonPoseContext>()));
            ASSERT_NE(context, nullptr);
            // Four track bones fill a single group, so group 0 holds them all, in the track's
            // order.
            const SkeletonPoseGroup& a = context->Key(c.mHi - 1, 0);
            const SkeletonPoseGroup& b = context->Key(c.mHi, 0);
            for (int l = 0; l < 4; ++l) {
                // Lane l is track bone l, while the skeleton holds the bones in reverse, so the
                // result must be looked up through NodeOf.
                const PoseBone got = posing.Node(NodeOf(l));
                const float actual[7] = {got.mTrans.x, got.mTrans.y, got.mTrans.z, got.mRot.x,
                                         got.mRot.y,   got.mRot.z,   got.mRot.w};
                ExpectSameBits(FourLaneBlend(a, b, c.mU, l), actual, "bone " + std::to_string(l));
            }
        }
}

// Twenty-three groups posed in place: the sixteen-lane blend takes four groups at once (one root for their
// sixteen lengths), a run of four such blocks and then a run of one, and the last three one at a time; the
// eight-lane blend takes two pairs at once, then a pair, then the last group alone. Every lane of every group
// must still be the four-lane formula's, with groups on either arc side by side.
TEST(CompressedSkeletonPoseKeysTest, BlendsOfManyGroupsGiveTheFourLaneFormulasFloats) {
    constexpr int32_t kGroups = 23, kBones = 4 * kGroups;
    PoseBlockLayout layout;
    std::vector<Symbol> names;
    for (int32_t b = 0; b < kBones; ++b) {
        names.emplace_back(String::Format("limb %d", b));
        layout.mBoneNames.push_back(names.back().GetCRC());
    }
    for (int32_t k = 0; k < 3; ++k) {
        std::vector<PoseBone> key;
        for (int32_t b = 0; b < kBones; ++b) {
            // Groups 1, 4, 7, ... turn far between keys, so their blends take the other arc.
            const bool far = (b / 4) % 3 == 1;
            // Far groups swing between about -0.4 and 2.9 radians from key to key, the others move
            // by 0.3 per key. Both kinds lie next to each other within one wide vector, so the arc
            // has to be chosen per lane.
            const float angle = far ? (k % 2 ? 2.9f + 0.05f * float(b) : -0.4f - 0.03f * float(b))
                                    : 0.3f * float(k) + 0.07f * float(b);
            key.push_back(PoseBone{Vector3(0.1f * float(b % 7), -0.2f * float(k), 0.05f * float(b)),
                                   Quaternion::FromAxisAngle(Vector3(0.6f, 0.0f, 0.8f), angle)});
        }
        layout.mKeys.push_back(key);
        layout.mbAbsolute.push_back(true);
        layout.mTimes.push_back(float(k));
    }
    LoadedPoseTrack loaded(BuildPoseBlock(layout), 0x20000);
    ASSERT_EQ(loaded.mResult, 1);
    struct Case {
        float mTime;
        int32_t mHi;
        float mU;
    };
    const Case cases[] = {{0.5f, 1, 0.5f}, {1.75f, 2, 0.75f}, {-0.5f, 1, -0.5f}, {3.0f, 2, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTime);
        // The skeleton lists the names in the track's order, which is what allows posing in place.
        Skeleton skeleton = SkeletonOfNames(names);
        // This test manages the scratch stack itself, because Posing has room for just eight
        // nodes.
        const uint32_t mark = ScratchStack::Mark();
        {
            SkeletonPoseResult pose(&skeleton);
            ASSERT_TRUE(pose.AllocatePoseAndAdditive());
            float weights[kBones], contributions[kBones];
            for (int32_t n = 0; n < kBones; ++n) weights[n] = contributions[n] = 1.0f;
            pose.boneWeights = weights;
            PlaybackController controller;
            loaded.mTrack.ComputeValue(&pose, &controller, c.mTime, contributions);
            auto* context = static_cast<CompressedSkeletonPoseContext*>(controller.FindObjData(
                Symbol(loaded.mTrack.GetTrackId()), TypeDescriptionOf<CompressedSkeletonPoseContext>()));
            ASSERT_NE(context, nullptr);
            // With no bone left out, group g of the context is also group g of the pose, and the
            // loop below relies on that.
            ASSERT_EQ(context->mUsedBoneCount, kBones);
            int farBones = 0;
            for (int32_t g = 0; g < kGroups; ++g) {
                const SkeletonPoseGroup& a = context->Key(c.mHi - 1, g);
                const SkeletonPoseGroup& b = context->Key(c.mHi, g);
                const SkeletonPoseGroup& got = pose.pose.bones[g];
                for (int l = 0; l < 4; ++l) {
                    // Counts the lanes that took the flipped arc. It must end up neither 0 nor
                    // kBones, or one of the two branches would have gone unchecked.
                    farBones += RotationDot(a, b, l) < 0.0f;
                    const float actual[7] = {got.mTransX[l], got.mTransY[l], got.mTransZ[l], got.mRotX[l],
                                             got.mRotY[l],   got.mRotZ[l],   got.mRotW[l]};
                    ExpectSameBits(FourLaneBlend(a, b, c.mU, l), actual,
                                   "group " + std::to_string(g) + ", bone " + std::to_string(l));
                }
            }
            EXPECT_GT(farBones, 0); // the other arc is exercised
            EXPECT_LT(farBones, kBones);
        }
        // The inner scope has ended by now, so the pose is destroyed before its memory is given
        // back.
        ScratchStack::Rewind(mark);
    }
}

// An absolute key, then delta keys, over enough groups that the sixteen-lane road (four groups at once; delta
// keys in runs of up to four such blocks: here a run of four, a run of one) and the four-lane road (the last
// three) all run, or the eight-lane road (two groups at once) and the four-lane one for the last group, with a
// masked-out group so the used groups are not contiguous: every float is the four-lane formula's.
TEST(CompressedSkeletonPoseKeysTest, KeysGiveTheFourLaneFormulasFloats) {
    constexpr int32_t kGroups = 24, kBones = 4 * kGroups, kKeys = 6;
    PoseBlockLayout layout;
    std::vector<Symbol> names;
    for (int32_t b = 0; b < kBones; ++b) {
        names.emplace_back(String::Format("joint %d", b));
        layout.mBoneNames.push_back(names.back().GetCRC());
    }
    for (int32_t k = 0; k < kKeys; ++k) {
        std::vector<PoseBone> key;
        for (int32_t b = 0; b < kBones; ++b) {
            const float a = 0.13f * float(k) + 0.37f * float(b);
            // Key 0 is a full pose. The later keys are deltas and stay small, with offsets of at
            // most 0.3 and turns of at most 0.2 radians.
            key.push_back(k == 0 ? PoseBone{Vector3(std::sin(a), std::cos(a), 0.25f * float(b % 5)),
                                            Quaternion::FromAxisAngle(Vector3(0.6f, 0.8f, 0), a)}
                                 : PoseBone{Vector3(0.3f * std::sin(3 * a), -0.2f * std::cos(a), 0.1f * float(b % 3)),
                                            Quaternion::FromAxisAngle(Vector3(0, 0.8f, 0.6f), 0.2f * std::sin(a))});
        }
        layout.mKeys.push_back(key);
        layout.mbAbsolute.push_back(k == 0);
        layout.mTimes.push_back(float(k));
    }
    // No deltas come before the absolute key and five follow it, so each later key depends on the
    // whole chain before it.
    layout.mRuns = {0, kKeys - 1};
    const Bytes bytes = BuildPoseBlock(layout);
    SkeletonPoseBlock block;
    const char* why = nullptr;
    // Reads the block directly, without a track or a controller, so that the context's decoding
    // can be checked key by key against the raw bytes.
    ASSERT_TRUE(block.Read(bytes.data(), int32_t(bytes.size()), &why)) << why;
    const Skeleton skeleton = SkeletonOfNames(names);
    std::vector<float> mask(size_t(kBones), 1.0f);
    // A group is dropped when its four lanes are masked out. This leaves 23 used groups, and from
    // the third one on their index no longer equals their position in the block.
    for (int l = 0; l < 4; ++l) mask[size_t(4 * 2 + l)] = 0.0f; // group 2 unused
    CompressedSkeletonPoseContext context;
    ASSERT_TRUE(context.Build(block, &skeleton, mask.data(), kBones));
    ASSERT_EQ(context.mUsedBoneCount, 4 * (kGroups - 1));
    const auto expectSameBits = [](const float (&expected)[7], const float (&actual)[7], int l) {
        for (int f = 0; f < 7; ++f) {
            uint32_t want, have;
            std::memcpy(&want, &expected[f], 4);
            std::memcpy(&have, &actual[f], 4);
            EXPECT_EQ(have, want) << "bone " << l << ", float " << f;
        }
    };
    // The absolute key has to be decoded first, since the deltas further down build on it.
    context.DecodeTo(block, 0);
    for (int32_t u = 0; u < kGroups - 1; ++u) {
        SCOPED_TRACE(testing::Message() << "absolute key, used group " << u);
        const SkeletonPoseGroup& got = context.Key(0, u);
        // mpUsedGroups holds the index of a group's first bone, and an absolute key takes 16 bytes
        // per bone. Used group 2 is group 3 of the block, so its first bone is 12 and its data
        // starts at byte 192.
        const uint8_t* group = block.AbsoluteKey(0) + 16 * context.mpUsedGroups[u];
        for (int l = 0; l < 4; ++l) {
            uint32_t words[4];
            // A group is four rows of four words. Row w holds word w of the four bones side by
            // side, so lane l finds its words 16 bytes apart.
            for (int w = 0; w < 4; ++w) std::memcpy(&words[w], group + 16 * w + 4 * l, 4);
            // Joins a code from two words: words 0 and 1 hold the translation, words 2 and 3 the
            // rotation. The first word of a pair has the low bits and the second the high bits.
            const auto component = [&](int first, int c) {
                // Each word is split into 10, 11 and 11 bits, so x gets 20 bits from its pair and
                // y and z get 22.
                const int low = c == 0 ? 10 : 11, shift = c == 0 ? 0 : c == 1 ? 10 : 21;
                const uint32_t mask = (1u << low) - 1;
                // The shift binds tighter than the or, so the high part moves up before joining:
                // for x, low bits 5 and high bits 3 give 5 + 3 * 1024 = 3077. Codes of up to 22
                // bits fit a float exactly, so rounding begins with the scale.
                return float(((words[first] >> shift) & mask) | ((words[first + 1] >> shift) & mask) << low);
            };
            const float scale[3] = {1.0f / 1048575.0f, 1.0f / 4194303.0f, 1.0f / 4194303.0f};
            const float twice[3] = {2.0f / 1048575.0f, 2.0f / 4194303.0f, 2.0f / 4194303.0f};
            // Maps a code to -1 to 1: code 0 gives -1 and the largest code gives about 1.
            const float x = component(2, 0) * twice[0] - 1.0f, y = component(2, 1) * twice[1] - 1.0f,
                        z = component(2, 2) * twice[2] - 1.0f;
            // w is not stored but follows from the unit length, so it is never negative. Rounded
            // components can push the squares slightly above 1, and the clamp to 0 keeps the root
            // from giving NaN.
            const float left = 1.0f - x * x - y * y - z * z;
            const float expected[7] = {block.mAbsTransMin[0] + component(0, 0) * scale[0] * block.mAbsTransRange[0],
                                       block.mAbsTransMin[1] + component(0, 1) * scale[1] * block.mAbsTransRange[1],
                                       block.mAbsTransMin[2] + component(0, 2) * scale[2] * block.mAbsTransRange[2],
                                       x,
                                       y,
                                       z,
                                       std::sqrt(left > 0.0f ? left : 0.0f)};
            const float actual[7] = {got.mTransX[l], got.mTransY[l], got.mTransZ[l], got.mRotX[l],
                                     got.mRotY[l],   got.mRotZ[l],   got.mRotW[l]};
            expectSameBits(expected, actual, l);
        }
    }
    for (int32_t k = 1; k < kKeys; ++k) {
        context.DecodeTo(block, k);
        // Delta keys are counted on their own. Key 0 is absolute, so key k is delta k - 1.
        const uint8_t* key = block.DeltaKey(k - 1);
        for (int32_t u = 0; u < kGroups - 1; ++u) {
            SCOPED_TRACE(testing::Message() << "key " << k << ", used group " << u);
            // The previous key is taken as the context decoded it. It was checked in the round
            // before, so a mismatch here belongs to this delta.
            const SkeletonPoseGroup& p = context.Key(k - 1, u);
            const SkeletonPoseGroup& got = context.Key(k, u);
            const int32_t firstBone = context.mpUsedGroups[u];
            for (int l = 0; l < 4; ++l) {
                uint32_t t, r;
                std::memcpy(&t, key + 8 * firstBone + 4 * l, 4);
                // A delta takes 8 bytes per bone: four translation words for the group, then four
                // rotation words. For first bone 12 and lane 1, the translation is at byte 100 and
                // the rotation at byte 116.
                std::memcpy(&r, key + 8 * firstBone + 16 + 4 * l, 4);
                // All three components fit into one word here, with 10, 11 and 11 bits, and they
                // are spread over the block's own delta range instead of -1 to 1.
                const float rx = block.mDeltaRotMin[0] + float(r & 0x3FF) * (1.0f / 1023.0f) * block.mDeltaRotRange[0];
                const float ry =
                    block.mDeltaRotMin[1] + float((r >> 10) & 0x7FF) * (1.0f / 2047.0f) * block.mDeltaRotRange[1];
                const float rz = block.mDeltaRotMin[2] + float(r >> 21) * (1.0f / 2047.0f) * block.mDeltaRotRange[2];
                const float left = 1.0f - rx * rx - ry * ry - rz * rz;
                const float rw = std::sqrt(left > 0.0f ? left : 0.0f);
                const float px = p.mRotX[l], py = p.mRotY[l], pz = p.mRotZ[l], pw = p.mRotW[l];
                // Translations are added as they are, without being turned by the previous
                // rotation. The rotation is the product previous times delta, and it is not
                // normalized afterwards. The order of the terms is part of the expected rounding.
                const float expected[7] = {
                    p.mTransX[l] +
                        (block.mDeltaTransMin[0] + float(t & 0x3FF) * (1.0f / 1023.0f) * block.mDeltaTransRange[0]),
                    p.mTransY[l] + (block.mDeltaTransMin[1] +
                                    float((t >> 10) & 0x7FF) * (1.0f / 2047.0f) * block.mDeltaTransRange[1]),
                    p.mTransZ[l] +
                        (block.mDeltaTransMin[2] + float(t >> 21) * (1.0f / 2047.0f) * block.mDeltaTransRange[2]),
                    pw * rx + px * rw + py * rz - pz * ry,
                    pw * ry + py * rw + pz * rx - px * rz,
                    pw * rz + pz * rw + px * ry - py * rx,
                    pw * rw - px * rx - py * ry - pz * rz};
                const float actual[7] = {got.mTransX[l], got.mTransY[l], got.mTransZ[l], got.mRotX[l],
                                         got.mRotY[l],   got.mRotZ[l],   got.mRotW[l]};
                expectSameBits(expected, actual, l);
            }
        }
    }
}

// A skeleton holding the track's bones as its first nodes, in order, is posed in place; the same bones a
// group further on go through the general write. Both give the same floats and weights.
TEST(CompressedSkeletonPoseKeysTest, PosingInPlaceWritesWhatTheGeneralWriteDoes) {
    LoadedPoseTrack loaded(BuildPoseBlock(AbsoluteTrack({0.0f, 1.0f, 2.0f})));
    ASSERT_EQ(loaded.mResult, 1);
    for (float time : {0.25f, 1.5f, 2.5f}) {
        SCOPED_TRACE(time);
        Posing inPlace(SkeletonOf({"hip", "knee", "ankle", "toe"}));
        // Four foreign bones in front shift the track's bones by a whole group. They keep their
        // lanes, so the two results can be compared bone by bone.
        Posing shifted(SkeletonOf({"a", "b", "c", "d", "hip", "knee", "ankle", "toe"}));
        // Different weights of 0.25, 0.5, 0.75 and 1 reveal a swapped lane, and they add up to the
        // 2.5 used below.
        for (int b = 0; b < 4; ++b) inPlace.mContributions[b] = shifted.mContributions[4 + b] = 0.25f * float(b + 1);
        inPlace.Evaluate(loaded.mTrack, time);
        shifted.Evaluate(loaded.mTrack, time);
        for (int b = 0; b < 4; ++b) {
            const PoseBone got = inPlace.Node(b), want = shifted.Node(4 + b);
            // A comparison of raw bytes, so the two ways of writing may not differ even in the
            // sign of a zero.
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "bone " << b;
            EXPECT_EQ(inPlace.mPose.contributions[b], shifted.mPose.contributions[4 + b]);
        }
        // The weight sums are equal but the lane counts are not, 4 here and 8 for the shifted
        // skeleton. The contributions of the four foreign nodes stay out of the sum, because the
        // track does not pose them.
        EXPECT_EQ(inPlace.mPose.coverage, SkeletonPoseResult::CoverageOf(2.5f, inPlace.mPose.laneCount));
        EXPECT_EQ(shifted.mPose.coverage, SkeletonPoseResult::CoverageOf(2.5f, shifted.mPose.laneCount));
    }
}

// Sixteen bones: the in-place decision and the weight sum look at several entries at a time, so a bone out of
// place or a weight below 1 past the first few must still be seen.
TEST(CompressedSkeletonPoseKeysTest, SixteenBonesGoInPlaceOnlyInOrderAndEveryWeightCounts) {
    constexpr int kBones = 16;
    constexpr int kNodes = 20; // room for a bone of the skeleton's own
    std::vector<Symbol> names;
    PoseBlockLayout layout;
    for (int b = 0; b < kBones; ++b) {
        names.emplace_back(String::Format("bone%d", b));
        layout.mBoneNames.push_back(names.back().GetCRC());
    }
    for (int32_t k = 0; k < 2; ++k) {
        std::vector<PoseBone> key;
        for (int b = 0; b < kBones; ++b) key.push_back(BoneAt(k, b % 8)); // within the writer's ranges
        layout.mKeys.push_back(key);
        layout.mbAbsolute.push_back(true);
        layout.mTimes.push_back(float(k));
    }
    LoadedPoseTrack loaded(BuildPoseBlock(layout));
    ASSERT_EQ(loaded.mResult, 1);

    struct Case {
        const char* mName;
        int mOwnNode;   // the node of a bone the track does not hold, before the track's later bones; -1: none
        int mLightBone; // a bone at weight 0.5; -1: every weight 1
        int32_t mCoverage;
    };
    // Sixteen bones in order fill 16 lanes, so a single weight of 0.5 lowers the sum to 15.5 and
    // the coverage to partial. With an extra node the skeleton needs five groups, and 16 posed
    // bones cannot cover 20 lanes.
    const Case cases[] = {
        {"in order at full weight", -1, -1, SkeletonPoseResult::eCoverageFull},
        {"in order, bone 6 at half weight", -1, 6, SkeletonPoseResult::eCoveragePartial},
        {"in order, bone 13 at half weight", -1, 13, SkeletonPoseResult::eCoveragePartial},
        {"a bone of its own at node 9", 9, -1, SkeletonPoseResult::eCoveragePartial},
        {"a bone of its own at node 15", 15, -1, SkeletonPoseResult::eCoveragePartial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<Symbol> order = names;
        // Inserting at node 9 moves track bones 9 to 15 up by one while bones 0 to 8 stay, so the
        // order breaks only after two complete groups have matched.
        if (c.mOwnNode >= 0) order.insert(order.begin() + c.mOwnNode, Symbol("own bone"));
        Skeleton skeleton = SkeletonOfNames(order);
        const uint32_t mark = ScratchStack::Mark();
        {
            SkeletonPoseResult pose(&skeleton);
            ASSERT_TRUE(pose.AllocatePoseAndAdditive());
            float weights[kNodes], contributions[kNodes];
            // Filled up to kNodes, which is 17 nodes rounded up to whole groups of four.
            for (int n = 0; n < kNodes; ++n) weights[n] = contributions[n] = 1.0f;
            if (c.mLightBone >= 0) contributions[c.mLightBone] = 0.5f;
            pose.boneWeights = weights;
            PlaybackController controller;
            loaded.mTrack.ComputeValue(&pose, &controller, 0.0f, contributions);
            EXPECT_EQ(pose.coverage, c.mCoverage);
            for (int bone = 0; bone < kBones; ++bone) {
                // From the inserted bone on, a track bone sits one node higher: with the extra
                // bone at 15, bone 15 is at node 16. Writing in place by mistake would put it on
                // the wrong node.
                const int node = c.mOwnNode >= 0 && bone >= c.mOwnNode ? bone + 1 : bone;
                Transform got;
                pose.pose.GetBone(got, node);
                ExpectBone(PoseBone{got.mTrans, got.mRot}, BoneAt(0, bone % 8), 1e-4f);
                EXPECT_EQ(pose.contributions[node], contributions[node]) << "node " << node;
            }
        }
        ScratchStack::Rewind(mark);
    }
}

} // namespace compressedskeletonposekeystest
