/*
 * Builds small bit-packed value and time streams, loads them into vector, quaternion and transform
 * tracks, and compares what the tracks evaluate to with hand-worked or independently computed
 * results. The helpers describe a stream as a layout of blocks, turn it into bytes and load it
 * through a fixture; ComputeValue is then asked for a time. Tracks carry state between calls, so
 * several tests depend on the order of the times they ask for. Later tests cover empty and damaged
 * input, type descriptions and registration by name.
 */
#include "GameEngine/animation/BitPackedTrackTypes.h"
#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/containers/ComputedValue.h"
#include "animation/BitPackedTestWriter.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bitpacked;
using testsupport::ExpectVector;

namespace {

// Tangent codes as the streams store them, one per block. Stepped holds the key until the next
// one, knot aims along the chord, smooth uses the neighbouring keys and flat gives a zero slope.
constexpr uint32_t kStepped = 0, kKnot = 1, kSmooth = 2, kFlat = 3;

// A track loaded through a meta stream into an arena, as an animation loads it.
template <class Track>
struct LoadedTrack {
    // The value block is written before the time block, and the track reads them back in that
    // order. The default arena is roomy; a test passes a smaller one to make the load run out of
    // space.
    LoadedTrack(const Bytes& values, const Bytes& times, uint32_t arenaSize = 0x40000)
        : mFixture(
              [&](MetaStream& s) {
                  WriteFramed(s, values);
                  WriteFramed(s, times);
              },
              arenaSize) {
        // Expected for damaged input as well: the damage sits inside a well-formed frame, so the
        // fixture is fine and the failure shows in mResult. A constructor cannot use the ASSERT
        // macros, so each test checks mResult itself before relying on the track.
        EXPECT_TRUE(mFixture.Ok());
        mResult = mTrack.Serialize(mFixture.Context(), 0);
    }
    // Declared before the track so that it is destroyed after it, which keeps the fixture's arena
    // alive for the track's whole life.
    LoadFixture mFixture;
    Track mTrack;
    int32_t mResult = 0;
};

// T cannot be deduced and is named by the caller, while Track comes from the argument. The track
// is taken by non-const reference because evaluating it moves its playback state, so two calls in
// a row are not independent.
template <class T, class Track>
ComputedValue<T> Compute(Track& track, float time, float contribution = 1.0f) {
    ComputedValue<T> result;
    track.ComputeValue(&result, nullptr, time, &contribution);
    return result;
}

Vector3 At(CompressedVector3Keys2& track, float time) { return Compute<Vector3>(track, time).mValue; }

// Gives the header settings the tests share and leaves the blocks to the caller. The key count is
// stored separately from the blocks, so a test can make the two disagree.
ValueStreamLayout Layout(uint32_t components, uint32_t keyCount) {
    ValueStreamLayout layout;
    layout.mComponents = components;
    layout.mKeyCount = keyCount;
    // Three bits per width field allow widths of 0 to 7, and two count bits allow stored counts up
    // to 3. A test that needs a larger width must enlarge its field first.
    layout.mWidthFieldBits.assign(components, 3);
    layout.mCountBits = 2;
    layout.mInitialCode = kKnot;
    return layout;
}

// A vector track moving along x through integer positions, one block per key so that each key carries its
// own tangent code: a key's step is ±|step| with a 1-bit code, or nothing.
Bytes StepsAlongX(const std::vector<float>& xs, const std::vector<uint32_t>& codes) {
    // Needs at least one code, and one code for each position. For {0, 10, 30} the steps are 0, 10
    // and 20: the first block has no bits, the others have one bit each with ranges 10 and 20.
    ValueStreamLayout layout = Layout(3, uint32_t(xs.size()));
    layout.mInitialCode = codes[0];
    float previous = 0.0f;
    for (size_t k = 0; k < xs.size(); ++k) {
        // Positions are stored as differences, and the first is measured from zero because the
        // running sum of a vector track starts there.
        const float step = xs[k] - previous;
        ValueBlock block;
        block.mCount = 1;
        block.mTangentCode = codes[k];
        block.mWidths = {step != 0.0f ? 1u : 0u, 0, 0};
        block.mRawRange = std::fabs(step);
        // With one bit, 1 decodes to plus the range and 0 to minus the range. No code means zero,
        // which is why a step of 0 has to use a width of 0 instead.
        block.mKeys = {{step > 0.0f ? 1u : 0u, 0, 0}};
        layout.mBlocks.push_back(block);
        previous = xs[k];
    }
    return BuildValueStream(layout);
}

// One key time in exactly two bytes: no padding bits that could pass for more keys.
Bytes OneKeyTime() {
    TimeStreamLayout layout;
    layout.mWidthBits = 1;
    layout.mBlocks = {{true, 0, 1, 0, 0.0f, {}}};
    return BuildTimeStream(layout);
}

// Key k stands at time k, so in the tests using this a time of 1.5 is halfway between keys 1 and
// 2.
Bytes Times(uint32_t count) {
    std::vector<float> t;
    for (uint32_t i = 0; i < count; ++i) t.push_back(float(i));
    return ExactTimeStream(t);
}

// Keys of an arbitrary smooth motion with every tangent code, over several blocks.
std::vector<std::vector<float>> Motion(uint32_t count, uint32_t components) {
    std::vector<std::vector<float>> keys;
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<float> key;
        // Component c swings with amplitude 1 + c and a phase offset of c, so a mix-up between
        // components changes the result. KeysEvaluateToWhatTheEncoderBuilt repeats this formula
        // and must change along with it.
        for (uint32_t c = 0; c < components; ++c) key.push_back(std::sin(0.3f * float(k) + float(c)) * (1.0f + float(c)));
        keys.push_back(key);
    }
    return keys;
}

std::vector<uint32_t> MixedCodes(uint32_t count) {
    std::vector<uint32_t> codes;
    for (uint32_t k = 0; k < count; ++k) codes.push_back((k / 3 + k) % 4);
    return codes;
}

} // namespace

TEST(BitPackedValueTracksTest, KeysAreRunningSumsOfTheirBlocks) {
    ValueStreamLayout layout = Layout(3, 5);
    // Two keys of ±1 steps; a delta block (stored count 0 acts as 1) adding (2, 0, 0) to the running step;
    // a delta block without bits, which keeps the step; a plain block without bits: a step of 0.
    layout.mBlocks = {
        {false, {1, 1, 1}, 2, 1.0f, 0, kKnot, {{1, 0, 1}, {1, 1, 0}}},
        {true, {1, 0, 0}, 0, 2.0f, 0, kKnot, {{1, 0, 0}}},
        {true, {0, 0, 0}, 1, 0.0f, 0, kKnot, {{0, 0, 0}}},
        {false, {0, 0, 0}, 1, 0.0f, 0, kKnot, {{0, 0, 0}}},
    };
    LoadedTrack<CompressedVector3Keys2> loaded(BuildValueStream(layout), Times(5));
    ASSERT_EQ(loaded.mResult, 1);
    EXPECT_EQ(loaded.mTrack.GetKeyCount(), 5);
    // The first step is (1, -1, 1) and the second (1, 1, -1), giving (2, 0, 0). The first delta
    // block turns that step into (3, 1, -1), hence (5, 1, -1); the second repeats it, hence (8, 2,
    // -2); the last adds nothing.
    const Vector3 keys[5] = {Vector3(1, -1, 1), Vector3(2, 0, 0), Vector3(5, 1, -1), Vector3(8, 2, -2), Vector3(8, 2, -2)};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        ExpectVector(At(loaded.mTrack, float(k)), keys[k]);
    }
    ExpectVector(At(loaded.mTrack, 2.5f), Vector3(6.5f, 1.5f, -1.5f));
    ExpectVector(At(loaded.mTrack, -3.0f), keys[0]);  // before the first key
    ExpectVector(At(loaded.mTrack, 40.0f), keys[4]);  // after the last
}

TEST(BitPackedValueTracksTest, TangentCodesShapeTheSegment) {
    struct Case {
        const char* mName;
        std::vector<float> mXs;
        std::vector<uint32_t> mCodes;
        float mTime;
        float mExpected;
    };
    // The curved cases match a cubic Hermite segment, whose middle is the average of the two keys
    // plus (m0 - m1) / 8. Knot then smooth has m0 = 10 and m1 = (30 - 0) / 2 = 15, so 5 - 0.625 =
    // 4.375. Knot then flat has slopes 10 and 0, so 5 + 1.25 = 6.25. In the last smooth segment m0
    // = 15, and repeating the final key gives m1 = (30 - 10) / 2 = 10, so 20 + 0.625.
    const Case cases[] = {
        {"knot to knot is linear", {0, 10}, {kKnot, kKnot}, 0.25f, 2.5f},
        {"flat to flat eases both ends", {0, 10}, {kFlat, kFlat}, 0.25f, 1.5625f},
        {"flat to flat passes the middle", {0, 10}, {kFlat, kFlat}, 0.5f, 5.0f},
        {"a stepped key holds", {0, 10}, {kStepped, kKnot}, 0.9f, 0.0f},
        {"knot then smooth: the chord, then the next key", {0, 10, 30}, {kKnot, kSmooth, kKnot}, 0.5f, 4.375f},
        {"knot then flat", {0, 10}, {kKnot, kFlat}, 0.5f, 6.25f},
        {"smooth to smooth past the end repeats the last key", {0, 10, 30}, {kSmooth, kSmooth, kSmooth}, 1.5f, 20.625f},
        {"a time past the end gives the last key", {0, 10}, {kStepped, kStepped}, 7.0f, 10.0f},
    };
    for (const Case& c : cases) {
        // Each case gets its own track, so no interval or blend from the previous case can
        // influence the result.
        LoadedTrack<CompressedVector3Keys2> loaded(StepsAlongX(c.mXs, c.mCodes), Times(uint32_t(c.mXs.size())));
        ASSERT_EQ(loaded.mResult, 1) << c.mName;
        const Vector3 v = At(loaded.mTrack, c.mTime);
        EXPECT_NEAR(v.x, c.mExpected, 1e-5f) << c.mName;
        // Exact comparison is possible because y has a width of 0 in each block and never leaves
        // zero.
        EXPECT_EQ(v.y, 0.0f) << c.mName;
    }
}

TEST(BitPackedValueTracksTest, RotationsRenormaliseAndBlendAlongTheArc) {
    // Key 0: the identity plus (0, 0, 0, -1) sums to zero, which decodes as the identity; key 1: plus
    // (0, 0, 1, 0), normalised a quarter turn about z.
    ValueStreamLayout layout = Layout(4, 2);
    // Steps are added to the previous key as decoded, not to the raw sum. Key 0 sums to (0, 0, 0,
    // 0) and becomes (0, 0, 0, 1); key 1 is therefore (0, 0, 1, 1) before normalising. Adding to
    // the raw zero would give (0, 0, 1, 0), a half turn.
    layout.mBlocks = {
        {false, {0, 0, 0, 1}, 1, 1.0f, 0, kKnot, {{0, 0, 0, 0}}},
        {false, {0, 0, 1, 0}, 1, 1.0f, 0, kKnot, {{0, 0, 1, 0}}},
    };
    LoadedTrack<CompressedQuaternionKeys2> loaded(BuildValueStream(layout), Times(2));
    ASSERT_EQ(loaded.mResult, 1);
    const Quaternion quarter = Quaternion(0, 0, 1, 1).Normalized();
    auto rotation = [&](float t) { return Compute<Quaternion>(loaded.mTrack, t).mValue; };
    EXPECT_TRUE(rotation(0.0f).Equals(Quaternion())) << "a zero sum is the identity";
    EXPECT_TRUE(rotation(1.0f).Equals(quarter));
    Quaternion half;
    Quaternion().Slerp(quarter, 0.5f, half);
    EXPECT_TRUE(rotation(0.5f).Equals(half)) << "two knots: the slerp";
    // Checks the reference itself: half of a 90 degree turn is 45 degrees, and a quaternion stores
    // the sine of half its angle, so z is sin(22.5 degrees), about 0.383.
    EXPECT_NEAR(half.z, std::sin(3.14159265f / 8.0f), 1e-6f);

    // Flat ends ease along the same arc: the middle is the slerp's middle, a quarter of the way lies
    // nearer the start than the slerp's quarter.
    ValueStreamLayout flat = layout;
    // The header has an initial code of its own beside the codes of the blocks, so both are
    // changed to make the two ends flat.
    for (ValueBlock& b : flat.mBlocks) b.mTangentCode = kFlat;
    flat.mInitialCode = kFlat;
    LoadedTrack<CompressedQuaternionKeys2> eased(BuildValueStream(flat), Times(2));
    ASSERT_EQ(eased.mResult, 1);
    const Quaternion middle = Compute<Quaternion>(eased.mTrack, 0.5f).mValue;
    EXPECT_NEAR(middle.z, half.z, 1e-6f);
    EXPECT_NEAR(middle.LengthSquared(), 1.0f, 1e-6f);
    Quaternion slerpQuarter;
    Quaternion().Slerp(quarter, 0.25f, slerpQuarter);
    // The slerp's quarter has z = sin(pi / 16), about 0.195. The margin of 0.01 makes sure the
    // easing is really there and not a rounding difference.
    EXPECT_LT(Compute<Quaternion>(eased.mTrack, 0.25f).mValue.z, slerpQuarter.z - 0.01f);
}

TEST(BitPackedValueTracksTest, TransformsRenormaliseTheRotationOnly) {
    ValueStreamLayout layout = Layout(7, 2);
    layout.mBlocks = {
        // rotation (0, 0, 0, 1) + (0, 0, 0, 2): renormalised to the identity; translation (2, -2, 0).
        {false, {0, 0, 0, 1, 1, 1, 0}, 1, 2.0f, 0, kKnot, {{0, 0, 0, 1, 1, 0, 0}}},
        // rotation + (2, 0, 0, 0): (2, 0, 0, 1) normalised; translation + (2, 2, 0).
        {false, {1, 0, 0, 0, 1, 1, 0}, 1, 2.0f, 0, kKnot, {{1, 0, 0, 0, 1, 1, 0}}},
    };
    // The seven components are the rotation x, y, z, w followed by the translation x, y, z. Both
    // parts share the block's range of 2 but are accumulated differently.
    LoadedTrack<CompressedTransformKeys> loaded(BuildValueStream(layout), Times(2));
    ASSERT_EQ(loaded.mResult, 1);
    const ComputedValue<Transform> first = Compute<Transform>(loaded.mTrack, 0.0f, 0.75f);
    EXPECT_TRUE(first.mValue.mRot.Equals(Quaternion()));
    ExpectVector(first.mValue.mTrans, Vector3(2, -2, 0));
    EXPECT_EQ(first.mContribution, 0.75f);
    EXPECT_EQ(first.mRotationContribution, 0.75f);
    // Key 0's rotation sums to (0, 0, 0, 3) and is renormalised before the next step, so key 1 is
    // (2, 0, 0, 1) and not (2, 0, 0, 3). The translation is left unnormalised: (2, -2, 0) + (2, 2,
    // 0) = (4, 0, 0).
    const Transform second = Compute<Transform>(loaded.mTrack, 1.0f).mValue;
    EXPECT_TRUE(second.mRot.Equals(Quaternion(2, 0, 0, 1).Normalized()));
    ExpectVector(second.mTrans, Vector3(4, 0, 0));
    const Transform middle = Compute<Transform>(loaded.mTrack, 0.5f).mValue;
    ExpectVector(middle.mTrans, Vector3(3, -1, 0));
    Quaternion half;
    Quaternion().Slerp(Quaternion(2, 0, 0, 1).Normalized(), 0.5f, half);
    EXPECT_TRUE(middle.mRot.Equals(half));
}

TEST(BitPackedValueTracksTest, AdditiveTracksScaleByTheirContribution) {
    ValueStreamLayout layout = Layout(7, 1);
    layout.mBlocks = {{false, {0, 0, 1, 0, 1, 0, 0}, 1, 1.0f, 0, kKnot, {{0, 0, 1, 0, 1, 0, 0}}}};
    LoadedTrack<CompressedTransformKeys> loaded(BuildValueStream(layout), Times(1));
    ASSERT_EQ(loaded.mResult, 1);
    // Set after loading, because the flag affects evaluation: the same keys now go to
    // mAdditiveValue instead of mValue.
    loaded.mTrack.mFlags |= AnimationValueInterfaceBase::eValueAdditive;
    const Quaternion quarter = Quaternion(0, 0, 1, 1).Normalized();

    ComputedValue<Transform> full;
    // Recognisable values and non-zero contributions are put in beforehand, so the checks can tell
    // a slot that was left alone from one that was overwritten and show that both contributions
    // are actively cleared.
    full.mValue = Transform(Quaternion(1, 0, 0, 0), Vector3(9, 9, 9));
    full.mContribution = full.mRotationContribution = 0.5f;
    const float one = 1.0f;
    loaded.mTrack.ComputeValue(&full, nullptr, 0.0f, &one);
    EXPECT_TRUE(full.mAdditiveValue.mRot.Equals(quarter));
    ExpectVector(full.mAdditiveValue.mTrans, Vector3(1, 0, 0));
    EXPECT_EQ(full.mContribution, 0.0f);
    EXPECT_EQ(full.mRotationContribution, 0.0f);
    EXPECT_TRUE(full.mValue.mRot.Equals(Quaternion(1, 0, 0, 0))) << "the value slot is left alone";
    ExpectVector(full.mValue.mTrans, Vector3(9, 9, 9));

    // The contribution is already applied to the additive result: the rotation goes half way from
    // the identity to the quarter turn and the translation (1, 0, 0) becomes (0.5, 0, 0). A
    // consumer must not scale it again.
    ComputedValue<Transform> half = Compute<Transform>(loaded.mTrack, 0.0f, 0.5f);
    Quaternion expected;
    Quaternion::SlerpInto(expected, Quaternion(), quarter, 0.5f);
    EXPECT_TRUE(half.mAdditiveValue.mRot.Equals(expected));
    ExpectVector(half.mAdditiveValue.mTrans, Vector3(0.5f, 0, 0));
}

TEST(BitPackedValueTracksTest, TracksWithoutKeysGiveTheirEmptyResults) {
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive);
        const uint32_t flags = additive ? AnimationValueInterfaceBase::eValueAdditive : 0;
        // A stream with no keys goes with a time block of no bytes at all, and the load still has
        // to succeed.
        LoadedTrack<CompressedVector3Keys2> vector(BuildValueStream(Layout(3, 0)), Bytes{});
        LoadedTrack<CompressedQuaternionKeys2> rotation(BuildValueStream(Layout(4, 0)), Bytes{});
        LoadedTrack<CompressedTransformKeys> transform(BuildValueStream(Layout(7, 0)), Bytes{});
        ASSERT_EQ(vector.mResult, 1);
        ASSERT_EQ(rotation.mResult, 1);
        ASSERT_EQ(transform.mResult, 1);
        vector.mTrack.mFlags = rotation.mTrack.mFlags = transform.mTrack.mFlags = flags;

        ComputedValue<Vector3> v;
        // Both slots start away from zero so that the empty result has to be written. A track that
        // merely returned early would leave (5, 5, 5) behind.
        v.mValue = v.mAdditiveValue = Vector3(5, 5, 5);
        v.mContribution = 0.5f;
        const float one = 1.0f;
        vector.mTrack.ComputeValue(&v, nullptr, 1.0f, &one);
        ExpectVector(additive ? v.mAdditiveValue : v.mValue, Vector3());
        EXPECT_EQ(v.mContribution, 0.0f);

        ComputedValue<Quaternion> q;
        q.mValue = q.mAdditiveValue = Quaternion(1, 0, 0, 0);
        rotation.mTrack.ComputeValue(&q, nullptr, 1.0f, &one);
        EXPECT_TRUE((additive ? q.mAdditiveValue : q.mValue).Equals(Quaternion()));
        EXPECT_EQ(q.mContribution, 0.0f);

        ComputedValue<Transform> t;
        t.mContribution = t.mRotationContribution = 1.0f;
        transform.mTrack.ComputeValue(&t, nullptr, 1.0f, &one);
        const Transform& got = additive ? t.mAdditiveValue : t.mValue;
        // An empty transform differs by mode: additive gives the identity rotation, which changes
        // nothing when added, while the plain value has a rotation of four zeros. That is not a
        // valid rotation, so the zero contribution matters here.
        EXPECT_TRUE(got.mRot.Equals(additive ? Quaternion() : Quaternion(0, 0, 0, 0)));
        ExpectVector(got.mTrans, Vector3());
        EXPECT_EQ(t.mContribution, 0.0f);
        EXPECT_EQ(t.mRotationContribution, 0.0f);
    }
}

TEST(BitPackedValueTracksTest, OneKeyHoldsAtEveryTime) {
    const std::vector<std::vector<float>> keys = {{1.5f, -2.0f, 0.25f}};
    std::vector<std::vector<float>> decoded;
    // The encoder quantises the key, so the track is compared with the decoded values it reports
    // and not with the input numbers.
    LoadedTrack<CompressedVector3Keys2> loaded(EncodeValueKeys(3, false, keys, {kSmooth}, 12, 255, &decoded),
                                               ExactTimeStream({0.5f}));
    ASSERT_EQ(loaded.mResult, 1);
    // The times lie before, on and after the key at 0.5, and the last one jumps back from 100 to
    // 0.1.
    for (float t : {-1.0f, 0.0f, 0.5f, 0.75f, 100.0f, 0.1f})
        ExpectVector(At(loaded.mTrack, t), Vector3(decoded[0][0], decoded[0][1], decoded[0][2]));
}

TEST(BitPackedValueTracksTest, ATimeThatIsNotANumberStandsAtTheStartOfItsInterval) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float time, t0, t1, fraction;
    } cases[] = {
        {nan, 1.0f, 2.0f, 0.0f}, {0.5f, 1.0f, 2.0f, 0.0f}, {1.5f, 1.0f, 2.0f, 0.5f},
        {nan, 1.0f, 1.0f, 0.0f}, {1.25f, 1.0f, 1.0f, 0.25f}, {3.0f, 1.0f, 1.0f, 1.0f},
    };
    // The fraction is clamped to 0..1. When both ends coincide the interval counts as one unit
    // long: 1.25 gives 1.25 - 1 = 0.25, and 3 gives 2, clamped to 1. NaN gives 0 in both
    // situations, and no division by zero gets through.
    for (const Case& c : cases)
        EXPECT_EQ(KeyInterpolationFraction(c.time, c.t0, c.t1), c.fraction) << c.time << " in " << c.t0 << ".." << c.t1;

    // On a track: the interval the last time chose, at its first key; a fresh track, at a key.
    LoadedTrack<CompressedVector3Keys2> loaded(StepsAlongX({0, 10, 30}, {kKnot, kKnot, kKnot}), Times(3));
    ASSERT_EQ(loaded.mResult, 1);
    // The order of the three calls matters. NaN on the fresh track gives key 0; time 1.5 then
    // selects the interval from 1 to 2.
    EXPECT_FLOAT_EQ(At(loaded.mTrack, nan).x, 0.0f);
    EXPECT_FLOAT_EQ(At(loaded.mTrack, 1.5f).x, 20.0f);
    // The interval from 1 to 2 stays selected, so NaN now gives its first key, 10, and not the 0
    // it gave before.
    const Vector3 v = At(loaded.mTrack, nan);
    EXPECT_FLOAT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.y, 0.0f);
}

TEST(BitPackedValueTracksTest, PlayingForwardOrJumpingBackEqualsAFreshTrack) {
    // 80 keys of a transform in blocks of up to 7 keys with every tangent code: each time of a sequence
    // that moves forward, stays, jumps back and leaves the key range matches a track loaded fresh and asked
    // only that time, bit for bit.
    const uint32_t count = 80;
    const Bytes values = EncodeValueKeys(7, true, Motion(count, 7), MixedCodes(count), 10, 7);
    std::vector<float> times;
    // Each fifth key is moved by half the spacing of 0.125, which makes the intervals uneven yet
    // keeps the times rising. The first key is at 0.0625 and the last at 9.875, so 0.06 lies
    // before the range and 9.99 after it.
    for (uint32_t k = 0; k < count; ++k) times.push_back(float(k) * 0.125f + (k % 5 == 0 ? 0.0625f : 0.0f));
    const Bytes timeBlock = ExactTimeStream(times);
    LoadedTrack<CompressedTransformKeys> playing(values, timeBlock);
    ASSERT_EQ(playing.mResult, 1);
    // Steps of one interval back (2.0 to 1.9 to 1.8) need the key before the window's oldest.
    const float sequence[] = {0.0f, 0.01f, 0.2f, 0.2f, 0.5f, 1.3f, 2.0f, 1.9f, 1.8f, 9.99f, 20.0f, 9.0f, 3.3f, 3.31f,
                              0.0f, -1.0f, 0.06f, 5.0f, 4.0f, 3.9f};
    for (float t : sequence) {
        SCOPED_TRACE(t);
        // Created inside the loop so that it has no history, whereas playing keeps its state from
        // one time to the next.
        LoadedTrack<CompressedTransformKeys> fresh(values, timeBlock);
        const Transform a = Compute<Transform>(playing.mTrack, t).mValue;
        const Transform b = Compute<Transform>(fresh.mTrack, t).mValue;
        EXPECT_TRUE(a.mRot.Equals(b.mRot));
        ExpectVector(a.mTrans, b.mTrans);
    }
    // A copy made mid-play shares the blocks and goes on from the same state.
    CompressedTransformKeys copy(playing.mTrack);
    // The sequence ended at 3.9, so the copy first continues forward from there and then has to go
    // back to 1.0.
    for (float t : {4.1f, 4.2f, 1.0f}) {
        const Transform a = Compute<Transform>(playing.mTrack, t).mValue;
        const Transform b = Compute<Transform>(copy, t).mValue;
        EXPECT_TRUE(a.mRot.Equals(b.mRot));
        ExpectVector(a.mTrans, b.mTrans);
    }
}

TEST(BitPackedValueTracksTest, ATrackLoadedAgainBlendsItsNewKeysInTheIntervalItLastStoodIn) {
    // The blend of an interval is kept for later times in it; a second load must not reuse it.
    const Bytes times = Times(4);
    const std::vector<uint32_t> knots = {kKnot, kKnot, kKnot, kKnot};
    LoadedTrack<CompressedVector3Keys2> loaded(StepsAlongX({0.0f, 1.0f, 2.0f, 3.0f}, knots), times);
    ASSERT_EQ(loaded.mResult, 1);
    ExpectVector(At(loaded.mTrack, 1.5f), Vector3(1.5f, 0.0f, 0.0f));
    // A second time in the same interval, answered after its blend has been set up, so that there
    // is something to go stale before the reload.
    ExpectVector(At(loaded.mTrack, 1.75f), Vector3(1.75f, 0.0f, 0.0f));
    // Same key times with mirrored positions: a blend kept from the first load would give 1.5
    // where the new keys give -1.5.
    const Bytes other = StepsAlongX({0.0f, -1.0f, -2.0f, -3.0f}, knots);
    LoadFixture again([&](MetaStream& s) {
        WriteFramed(s, other);
        WriteFramed(s, times);
    });
    ASSERT_TRUE(again.Ok());
    ASSERT_EQ(loaded.mTrack.Serialize(again.Context(), 0), 1);
    ExpectVector(At(loaded.mTrack, 1.5f), Vector3(-1.5f, 0.0f, 0.0f));
}

TEST(BitPackedValueTracksTest, KeysEvaluateToWhatTheEncoderBuilt) {
    // At every key time the track gives that key (knots: u = 1 at the end of the interval; other codes
    // come back to the key at u = 0 of the next one, reached here by a time just after it).
    const uint32_t count = 40;
    std::vector<std::vector<float>> decoded;
    const Bytes values = EncodeValueKeys(3, false, Motion(count, 3), std::vector<uint32_t>(count, kSmooth), 16, 9, &decoded);
    std::vector<float> times;
    const Bytes timeBlock = ExactTimeStream([&] {
        std::vector<float> t;
        for (uint32_t k = 0; k < count; ++k) t.push_back(float(k));
        return t;
    }(), &times);
    LoadedTrack<CompressedVector3Keys2> loaded(values, timeBlock);
    ASSERT_EQ(loaded.mResult, 1);
    for (uint32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        const Vector3 expected(decoded[k][0], decoded[k][1], decoded[k][2]);
        // Compares with the keys the encoder says it stored, so the tight tolerance covers
        // decoding and blending but not quantisation.
        ExpectVector(At(loaded.mTrack, times[k]), expected, 1e-5f);
        // Compares with the original motion as well, since an error in the encoder could appear in
        // both its stream and its decoded list. The looser tolerance leaves room for quantisation.
        ExpectVector(At(loaded.mTrack, times[k]), Vector3(std::sin(0.3f * float(k)), std::sin(0.3f * float(k) + 1.0f) * 2.0f,
                                                          std::sin(0.3f * float(k) + 2.0f) * 3.0f),
                     1e-3f);
    }
}

TEST(BitPackedValueTracksTest, DamagedBlocksFailToLoadAndLeaveAnEmptyTrack) {
    ValueStreamLayout wide = Layout(3, 1);
    // The value 32 needs six bits, so the first field is widened; a three-bit field could not hold
    // the width under test.
    wide.mWidthFieldBits = {6, 3, 3};
    wide.mBlocks = {{false, {32, 0, 0}, 1, 1.0f, 0, kKnot, {{0, 0, 0}}}};

    ValueStreamLayout tooFew = Layout(3, 4);
    // The header promises four keys but the only block supplies two.
    tooFew.mBlocks = {{false, {3, 3, 3}, 2, 1.0f, 0, kKnot, {{1, 2, 3}, {4, 5, 6}}}};

    // The range index 15 announces raw floats; the block ends right after the widths and count.
    BitWriter noFloat;
    noFloat.Write(1, 14);
    for (int c = 0; c < 3; ++c) noFloat.Write(3, 3);
    noFloat.Write(0, 4);
    // Write takes the value first and its number of bits second, so this is the index 15 in four
    // bits.
    noFloat.Write(15, 4);
    noFloat.Write(0, 3);
    noFloat.Write(1, 2);
    noFloat.Write(0, 1);
    noFloat.Write(0, 1);
    noFloat.Write(7, 3);
    noFloat.Write(0, 3);
    noFloat.Write(0, 3);
    noFloat.Write(1, 1);

    // The same two-key stream loads successfully in TangentCodesShapeTheSegment. Here the failure
    // must therefore come from the single key time or from the 16-byte arena.
    const Bytes good = StepsAlongX({0, 10}, {kKnot, kKnot});
    struct Case {
        const char* mName;
        Bytes mValues;
        Bytes mTimes;
        uint32_t mArena;
    };
    const Case cases[] = {
        {"a width of 32", BuildValueStream(wide), Times(1), 0x1000},
        {"fewer keys than the header counts", BuildValueStream(tooFew), Times(4), 0x1000},
        {"a raw range without its float", noFloat.GetBytes(), Times(1), 0x1000},
        {"a block shorter than its header", Bytes{0xFF, 0xFF}, Times(1), 0x1000},
        {"fewer key times than keys", good, OneKeyTime(), 0x1000},
        {"an arena too small for the blocks", good, Times(2), 16},
    };
    for (const Case& c : cases) {
        LoadedTrack<CompressedVector3Keys2> loaded(c.mValues, c.mTimes, c.mArena);
        EXPECT_EQ(loaded.mResult, 0) << c.mName;
        // A failed load must be reported on the stream too, not just through the return value.
        EXPECT_GT(loaded.mFixture.Stream().ErrorCount(), 0u) << c.mName;
        EXPECT_EQ(loaded.mTrack.GetKeyCount(), 0) << c.mName;
        // Evaluating after a failure has to remain possible and behaves like a track without keys:
        // the contribution passed in is 1, yet the result carries 0.
        const ComputedValue<Vector3> r = Compute<Vector3>(loaded.mTrack, 0.5f);
        EXPECT_EQ(r.mContribution, 0.0f) << c.mName;
    }
}

TEST(BitPackedValueTracksTest, DescriptionsNameTheClassAndItsBasePart) {
    struct Case {
        MetaClassDescription* mType;
        MetaClassDescription* mValueType;
        const char* mName;
    };
    CompressedVector3Keys2 vector;
    CompressedQuaternionKeys2 rotation;
    CompressedTransformKeys transform;
    const Case cases[] = {
        {vector.GetTypeDescription(), vector.GetValueType(), "CompressedVector3Keys2"},
        {rotation.GetTypeDescription(), rotation.GetValueType(), "CompressedQuaternionKeys2"},
        {transform.GetTypeDescription(), transform.GetValueType(), "CompressedTransformKeys"},
    };
    // In the same order as cases, since the loop pairs the two by index.
    const MetaClassDescription* values[] = {TypeDescriptionOf<Vector3>(), TypeDescriptionOf<Quaternion>(),
                                            TypeDescriptionOf<Transform>()};
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(c.mType);
        EXPECT_STREQ(c.mType->mTypeName, c.mName);
        EXPECT_EQ(c.mValueType, values[i]);
        // The base class is listed as a member under this prefixed name, and the flag is what
        // marks the entry as a base and not an ordinary field.
        const MetaMemberEntry* base = c.mType->FindMember("Baseclass_AnimationValueInterfaceBase");
        ASSERT_TRUE(base) << c.mName;
        EXPECT_TRUE(base->mFlags & MetaMemberFlag_BaseClass);
        // Made by type, the object is a track of that class.
        void* object = c.mType->New();
        ASSERT_TRUE(object) << c.mName;
        // ResolveConcreteType may change the pointer it is given, so it works on a copy and the
        // pointer from New stays available for Delete.
        void* complete = object;
        MetaClassDescription* resolved = nullptr;
        ResolveConcreteType(&complete, &resolved);
        EXPECT_EQ(resolved, c.mType);
        // Deleted through the description that made it. The check above is an EXPECT, so a
        // mismatch still reaches this line and the object is not leaked.
        c.mType->Delete(object);
    }
}

TEST(BitPackedValueTracksTest, RegistrationPublishesEveryTrackByName) {
    // Must run before the lookups, which search by the hash of the name. The list also includes
    // types that the tests above never load.
    RegisterBitPackedTrackTypes();
    for (const char* name : {"CompressedVector3Keys2", "CompressedQuaternionKeys2", "CompressedTransformKeys",
                             "CompressedPhonemeKeys", "CompressedVertexPositionKeys", "CompressedVertexNormalKeys",
                             "CompressedSkeletonPoseKeys", "CompressedSkeletonPoseContext", "SkeletonPose"}) {
        const MetaClassDescription* type = MetaClassDescription::FindByHash(Symbol(name).GetCRC());
        ASSERT_TRUE(type) << name;
        // The hash alone does not prove the match, so the stored name is compared as well.
        EXPECT_STREQ(type->mTypeName, name);
    }
}
