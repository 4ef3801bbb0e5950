/*
 * Checks keyframed animation tracks from sampling to copying. Most tests build a track with
 * AddSample, directly or through the FloatTrack helper, then read it back through ComputeValue,
 * the key look-ups or the raw mSamples array. ComputeValue gets a time and a contribution and
 * fills a ComputedValue, either its plain value or, with the additive flag set, its additive one.
 * The later tests reach the same track through its two base classes and its type description,
 * where the object's address and concrete type must come out the same whichever way it is held.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace metatest;

namespace keyframedvaluetest {

class KeyframedValueTest : public MetaRegistered {};

using Base = AnimationValueInterfaceBase;

// The fields stand in the order of AddSample's arguments, so a test can write a key as {time,
// value, mode}.
struct Key {
    float time;
    float value;
    int32_t mode;
};

// Keys go in one by one in the order listed, which need not be time order, since AddSample sorts
// them. A refused key is reported with EXPECT because a function that returns a value cannot use
// ASSERT.
KeyframedValue<float> FloatTrack(std::initializer_list<Key> keys) {
    KeyframedValue<float> track;
    for (const Key& k : keys) EXPECT_TRUE(track.AddSample(k.time, k.value, k.mode));
    return track;
}

// Samples a track that has keys and is not additive. Such a track hands the contribution through
// unchanged, which is checked on each call; an empty or additive track reports 0 instead and would
// fail here.
float Evaluate(KeyframedValue<float>& track, float time, float contribution = 1.0f) {
    ComputedValue<float> result;
    track.ComputeValue(&result, nullptr, time, &contribution);
    EXPECT_EQ(result.mContribution, contribution);
    return result.mValue;
}

TEST_F(KeyframedValueTest, FloatTrackInterpolatesEachSpanByItsTangentModes) {
    struct Case {
        const char* what;
        // An initializer_list does not own its keys. They last as long as the table here because
        // it is brace-initialised in place; a Case returned from a function would point at dead
        // keys.
        std::initializer_list<Key> keys;
        float time;
        float expected;
    };
    // A span runs on u, the fraction of the way from one key to the next. Knots are linear: u =
    // 0.25 between 0 and 10 gives 2.5. Flat ends have zero tangents and give 3u² - 2u³: 0.1875 -
    // 0.03125 = 0.15625, so 1.5625. Knot then smooth fits a Hermite segment with tangents 10 and
    // 5, the last key standing in for its missing neighbour: 5 + 0.125 * (10 - 5) = 5.625. A
    // stepped key holds its value up to the next key, and times outside the track hold the end
    // keys.
    const Case cases[] = {
        {"knots inside", {{0, 0, eTangentKnot}, {1, 10, eTangentKnot}}, 0.25f, 2.5f},
        {"knots before", {{0, 0, eTangentKnot}, {1, 10, eTangentKnot}}, -5.0f, 0.0f},
        {"knots at the end", {{0, 0, eTangentKnot}, {1, 10, eTangentKnot}}, 1.0f, 10.0f},
        {"knots after", {{0, 0, eTangentKnot}, {1, 10, eTangentKnot}}, 7.0f, 10.0f},
        {"stepped", {{0, 0, eTangentStepped}, {1, 10, eTangentKnot}}, 0.99f, 0.0f},
        {"flat quarter", {{0, 0, eTangentFlat}, {1, 10, eTangentFlat}}, 0.25f, 1.5625f},
        {"flat half", {{0, 0, eTangentFlat}, {1, 10, eTangentFlat}}, 0.5f, 5.0f},
        {"knot then smooth", {{0, 0, eTangentKnot}, {1, 10, eTangentSmooth}}, 0.5f, 5.625f},
        // Smooth keys take their neighbours: 0, 10, 20, 30 evenly spaced is a straight line.
        {"smooth run", {{0, 0, eTangentSmooth}, {1, 10, eTangentSmooth}, {2, 20, eTangentSmooth}, {3, 30, eTangentSmooth}},
         1.5f, 15.0f},
        {"uneven spacing is still uniform in u", {{0, 0, eTangentFlat}, {4, 10, eTangentFlat}}, 1.0f, 1.5625f},
        {"single key before", {{2, 7, eTangentKnot}}, -100.0f, 7.0f},
        {"single key after", {{2, 7, eTangentKnot}}, 100.0f, 7.0f},
        {"many keys", {{0, 0, eTangentKnot}, {1, 1, eTangentKnot}, {2, 4, eTangentKnot}, {3, 9, eTangentKnot},
                       {4, 16, eTangentKnot}}, 3.5f, 12.5f},
        {"tiny gap stays on the first key", {{0, 3, eTangentKnot}, {0.00005f, 10, eTangentKnot}}, 0.00003f, 3.0f},
    };
    for (const Case& c : cases) {
        KeyframedValue<float> track = FloatTrack(c.keys);
        EXPECT_FLOAT_EQ(Evaluate(track, c.time), c.expected) << c.what;
    }
}

// The reciprocal turns elapsed time into u. A gap of 0.00005 is under the threshold and stores 0,
// so u stays 0 and the span holds its first key's value instead of dividing by a tiny number. The
// last key has no next one and stores 1.
TEST_F(KeyframedValueTest, KeysCloserThanTheThresholdHaveNoReciprocalGap) {
    KeyframedValue<float> track = FloatTrack({{0, 0, eTangentKnot}, {0.00005f, 1, eTangentKnot}, {1, 2, eTangentKnot}});
    EXPECT_EQ(track.mSamples[0].mRecipTimeToNextSample, 0.0f);
    EXPECT_FLOAT_EQ(track.mSamples[1].mRecipTimeToNextSample, 1.0f / (1.0f - 0.00005f));
    EXPECT_EQ(track.mSamples[2].mRecipTimeToNextSample, 1.0f);
}

// An additive track scales its value by the contribution and puts it in mAdditiveValue: 4 * 0.25 =
// 1. The contribution is then already spent, so mContribution reads 0, and mValue keeps the -1 put
// there beforehand.
TEST_F(KeyframedValueTest, AdditiveAndEmptyFloatTracks) {
    KeyframedValue<float> track = FloatTrack({{0, 4, eTangentKnot}});
    track.mFlags = Base::eValueAdditive;
    struct Case {
        float contribution, additive;
    };
    for (const Case& c : {Case{0.25f, 1.0f}, Case{1.0f, 4.0f}, Case{0.5f, 2.0f}}) {
        ComputedValue<float> result;
        result.mValue = -1.0f;
        track.ComputeValue(&result, nullptr, 3.0f, &c.contribution);
        EXPECT_EQ(result.mAdditiveValue, c.additive) << c.contribution;
        EXPECT_EQ(result.mContribution, 0.0f);
        EXPECT_EQ(result.mValue, -1.0f);
    }

    // The result starts with non-zero fields to show which ones an empty track writes. Without the
    // flag it clears mValue and mContribution and leaves the additive 6; with the flag it clears
    // the additive value. The full contribution passed in does not come back, so an empty track
    // has no weight in a blend.
    KeyframedValue<float> empty;
    const float full = 1.0f;
    ComputedValue<float> result;
    result.mValue = 5.0f;
    result.mAdditiveValue = 6.0f;
    result.mContribution = 0.7f;
    empty.ComputeValue(&result, nullptr, 0.0f, &full);
    EXPECT_EQ(result.mValue, 0.0f);
    EXPECT_EQ(result.mAdditiveValue, 6.0f);
    EXPECT_EQ(result.mContribution, 0.0f);
    empty.mFlags = Base::eValueAdditive;
    empty.ComputeValue(&result, nullptr, 0.0f, &full);
    EXPECT_EQ(result.mAdditiveValue, 0.0f);
    EXPECT_EQ(result.mContribution, 0.0f);
}

TEST_F(KeyframedValueTest, RotationTrackTakesTheShorterArcAndRenormalisesSplines) {
    const Quaternion q = Quaternion::FromAxisAngle(Vector3(0, 0, 1), 1.2f);
    KeyframedValue<Quaternion> same;
    // The two keys are opposite quaternions. Blended without first flipping one of them, they
    // would cancel out to zero length at t = 0.5, so a dot product near 1 in size shows that the
    // sign is aligned before blending.
    same.AddSample(0.0f, q, eTangentKnot);
    same.AddSample(1.0f, -q, eTangentKnot);
    const float full = 1.0f;
    for (float t : {0.0f, 0.3f, 0.5f, 0.99f}) {
        ComputedValue<Quaternion> result;
        same.ComputeValue(&result, nullptr, t, &full);
        // q and -q are one rotation: the value stays on it (up to sign).
        EXPECT_NEAR(std::fabs(result.mValue.Dot(q)), 1.0f, 1e-5f) << t;
    }

    // Four smooth keys turn evenly by 0.5 radians per second, so halfway through the middle span
    // the angle is 0.75. A spline works on the four components and leaves the unit sphere, hence
    // the length check; the looser 1e-4 allows for its path differing slightly from a true arc.
    KeyframedValue<Quaternion> turning;
    const Vector3 up(0, 1, 0);
    turning.AddSample(0.0f, Quaternion::FromAxisAngle(up, 0.0f), eTangentSmooth);
    turning.AddSample(1.0f, Quaternion::FromAxisAngle(up, 0.5f), eTangentSmooth);
    turning.AddSample(2.0f, Quaternion::FromAxisAngle(up, 1.0f), eTangentSmooth);
    turning.AddSample(3.0f, Quaternion::FromAxisAngle(up, 1.5f), eTangentSmooth);
    ComputedValue<Quaternion> result;
    turning.ComputeValue(&result, nullptr, 1.5f, &full);
    EXPECT_NEAR(result.mValue.LengthSquared(), 1.0f, 1e-6f);
    const Quaternion expected = Quaternion::FromAxisAngle(up, 0.75f);
    EXPECT_NEAR(result.mValue.y, expected.y, 1e-4f);
    EXPECT_NEAR(result.mValue.w, expected.w, 1e-4f);

    // The empty result depends on the mode: all zero for a plain value, which carries no weight,
    // but the identity for an additive one, so that applying it turns nothing.
    KeyframedValue<Quaternion> empty;
    empty.ComputeValue(&result, nullptr, 0.0f, &full);
    EXPECT_EQ(result.mValue.w, 0.0f); // the zero rotation
    EXPECT_EQ(result.mContribution, 0.0f);
    empty.mFlags = Base::eValueAdditive;
    empty.ComputeValue(&result, nullptr, 0.0f, &full);
    EXPECT_EQ(result.mAdditiveValue.w, 1.0f); // the identity
}

TEST_F(KeyframedValueTest, TransformTrackBlendsRotationAndTranslation) {
    const Vector3 up(0, 1, 0);
    KeyframedValue<Transform> track;
    track.AddSample(0.0f, Transform(Quaternion::FromAxisAngle(up, 0.0f), Vector3(0, 0, 0)), eTangentKnot);
    track.AddSample(2.0f, Transform(Quaternion::FromAxisAngle(up, 1.0f), Vector3(4, -8, 2)), eTangentKnot);
    const float c = 0.75f;
    ComputedValue<Transform> result;
    // Time 0.5 in a span of 2 gives u = 0.25, so the translation is a quarter of (4, -8, 2) and
    // the angle a quarter of 1 radian. A transform reports its contribution twice, once for the
    // whole value and once for the rotation, and both must match what was passed in.
    track.ComputeValue(&result, nullptr, 0.5f, &c);
    testsupport::ExpectVector(result.mValue.mTrans, Vector3(1, -2, 0.5f), 1e-6f);
    const Quaternion quarter = Quaternion::FromAxisAngle(up, 0.25f);
    EXPECT_NEAR(result.mValue.mRot.y, quarter.y, 1e-6f);
    EXPECT_NEAR(result.mValue.mRot.w, quarter.w, 1e-6f);
    EXPECT_EQ(result.mContribution, 0.75f);
    EXPECT_EQ(result.mRotationContribution, 0.75f);

    // Flat ends: the translation eases like the scalar segment and the rotation stays unit length.
    KeyframedValue<Transform> eased;
    eased.AddSample(0.0f, Transform(Quaternion(), Vector3(0, 0, 0)), eTangentFlat);
    eased.AddSample(1.0f, Transform(Quaternion::FromAxisAngle(up, 1.0f), Vector3(10, 0, 0)), eTangentFlat);
    eased.ComputeValue(&result, nullptr, 0.25f, &c);
    EXPECT_NEAR(result.mValue.mTrans.x, 1.5625f, 1e-5f);
    EXPECT_NEAR(result.mValue.mRot.LengthSquared(), 1.0f, 1e-6f);

    // With a contribution of 0 the additive transform must be neutral even though the key at time
    // 1 holds a translation of 10 and a turn of 1 radian: no translation and the identity
    // rotation. The rotation contribution left at 0.75 by the earlier calls must also drop to 0.
    eased.mFlags = Base::eValueAdditive;
    const float none = 0.0f;
    eased.ComputeValue(&result, nullptr, 1.0f, &none);
    testsupport::ExpectVector(result.mAdditiveValue.mTrans, Vector3(0, 0, 0));
    EXPECT_NEAR(result.mAdditiveValue.mRot.w, 1.0f, 1e-6f);
    EXPECT_EQ(result.mRotationContribution, 0.0f);

    // The result still holds values from the track before, so these zeros prove that an empty
    // track writes the fields instead of leaving them alone.
    KeyframedValue<Transform> empty;
    empty.ComputeValue(&result, nullptr, 1.0f, &c);
    EXPECT_EQ(result.mValue.mRot.w, 0.0f);
    testsupport::ExpectVector(result.mValue.mTrans, Vector3(0, 0, 0));
    EXPECT_EQ(result.mContribution, 0.0f);
    EXPECT_EQ(result.mRotationContribution, 0.0f);
}

TEST_F(KeyframedValueTest, KeyTimeRangeOfEmptyAndFilledTracks) {
    KeyframedValue<float> empty;
    // With no keys the first time is a large number and the last is 0, so first is greater than
    // last. Code that takes the range of a track has to test IsEmpty before using it.
    EXPECT_EQ(empty.GetFirstKeyTime(), 1000000.0f);
    EXPECT_EQ(empty.GetLastKeyTime(), 0.0f);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsConstant());

    // The three keys share one value, yet the track does not count as constant, so IsConstant
    // cannot be taken to mean that the values are equal.
    KeyframedValue<float> track = FloatTrack({{2, 0, 0}, {-1, 0, 0}, {5, 0, 0}});
    EXPECT_EQ(track.GetFirstKeyTime(), -1.0f);
    EXPECT_EQ(track.GetLastKeyTime(), 5.0f);
    EXPECT_FALSE(track.IsEmpty());
    EXPECT_FALSE(track.IsConstant());
}

TEST_F(KeyframedValueTest, AddSampleKeepsTimeOrderAndDecidesUnknownModes) {
    // Keys arrive as 2, 0, 1, 1 and must be stored as 0, 1, 1, 2. Keys at the same time stay in
    // the order they were added, so 10 comes before 11. The unknown mode is settled on the way in
    // and becomes a knot for floats.
    KeyframedValue<float> track = FloatTrack({{2, 20, eTangentSmooth}, {0, 0, eTangentUnknown}, {1, 10, eTangentFlat},
                                              {1, 11, eTangentStepped}});
    ASSERT_EQ(track.mSamples.mSize, 4);
    const float times[] = {0, 1, 1, 2};
    const float values[] = {0, 10, 11, 20};
    const int32_t modes[] = {eTangentKnot, eTangentFlat, eTangentStepped, eTangentSmooth};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(track.mSamples[i].mTime, times[i]) << i;
        EXPECT_EQ(track.mSamples[i].mValue, values[i]) << i;
        EXPECT_EQ(track.mSamples[i].mTangentMode, modes[i]) << i;
    }
    // The two keys at time 1 have no gap between them, so the earlier one stores 0; the last key
    // stores 1.
    EXPECT_EQ(track.mSamples[1].mRecipTimeToNextSample, 0.0f);
    EXPECT_EQ(track.mSamples[3].mRecipTimeToNextSample, 1.0f);
}

// Fills the samples directly, bypassing AddSample, so RecomputeSamples has to settle the modes.
// For floats just the unknown ones change: a knot where the interpolation switch is on, stepped
// where it is off. Modes already chosen stay, whatever the switch says.
TEST_F(KeyframedValueTest, RecomputeSamplesDecidesModesByValueTypeAndSwitch) {
    KeyframedValue<float> numbers;
    numbers.mSamples.Resize(5);
    const bool switches[] = {true, false, true, false, true};
    const int32_t before[] = {eTangentUnknown, eTangentUnknown, eTangentFlat, eTangentSmooth, eTangentStepped};
    const int32_t after[] = {eTangentKnot, eTangentStepped, eTangentFlat, eTangentSmooth, eTangentStepped};
    for (int32_t i = 0; i < 5; ++i) {
        numbers.mSamples[i].mTime = float(i);
        numbers.mSamples[i].mbInterpolateToNextKey = switches[i];
        numbers.mSamples[i].mTangentMode = before[i];
    }
    numbers.RecomputeSamples();
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(numbers.mSamples[i].mTangentMode, after[i]) << i;

    // A bool has nothing between its two values, so each key becomes stepped, even those
    // explicitly set to smooth or knot.
    KeyframedValue<bool> flags;
    flags.mSamples.Resize(3);
    flags.mSamples[1].mTangentMode = eTangentSmooth;
    flags.mSamples[2].mTangentMode = eTangentKnot;
    flags.RecomputeSamples();
    for (const auto& s : flags.mSamples) EXPECT_EQ(s.mTangentMode, eTangentStepped);

    // Strings differ from bools: an unknown mode becomes stepped, but an explicit knot is kept.
    KeyframedValue<String> texts;
    texts.mSamples.Resize(2);
    texts.mSamples[1].mTangentMode = eTangentKnot;
    texts.RecomputeSamples();
    EXPECT_EQ(texts.mSamples[0].mTangentMode, eTangentStepped); // unknown with the switch on
    EXPECT_EQ(texts.mSamples[1].mTangentMode, eTangentKnot);
}

// A time before the first key still finds key 0, so a non-null result does not mean that the key
// lies at or before the time asked for. Among keys at the same time the last wins: 2.0 gives index
// 3, not 2.
TEST_F(KeyframedValueTest, FindSampleAtOrBeforeScansFromTheSecondKey) {
    KeyframedValue<float> track = FloatTrack({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {2, 3, 0}});
    struct Case {
        float time;
        int32_t index;
    };
    const Case cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 0}, {1.0f, 1}, {1.9f, 1}, {2.0f, 3}, {50.0f, 3}};
    for (const Case& c : cases) {
        // No look-up can return -9, so a match proves that the index was written. An empty track
        // gives null and writes -1.
        int32_t index = -9;
        const KeyframedValue<float>::Sample* sample = track.FindSampleAtOrBefore(c.time, &index);
        EXPECT_EQ(index, c.index) << c.time;
        EXPECT_EQ(sample, &track.mSamples[c.index]) << c.time;
    }
    KeyframedValue<float> empty;
    int32_t index = 0;
    EXPECT_EQ(empty.FindSampleAtOrBefore(1.0f, &index), nullptr);
    EXPECT_EQ(index, -1);
}

// A null array is skipped, and the count returned is the number of keys whatever was asked for.
// The caller has to provide room for that many; the third slot keeps its -1 to show that nothing
// is written past the last key.
TEST_F(KeyframedValueTest, GetKeysFillsOnlyTheArraysGiven) {
    KeyframedValue<float> track = FloatTrack({{0.5f, 3, eTangentFlat}, {1.5f, 4, eTangentSmooth}});
    float times[3] = {-1, -1, -1};
    int32_t modes[3] = {-1, -1, -1};
    float values[3] = {-1, -1, -1};
    EXPECT_EQ(track.GetKeys(times, nullptr, nullptr), 2);
    EXPECT_EQ(times[0], 0.5f);
    EXPECT_EQ(times[1], 1.5f);
    EXPECT_EQ(times[2], -1.0f);
    EXPECT_EQ(track.GetKeys(nullptr, modes, values), 2);
    EXPECT_EQ(modes[1], eTangentSmooth);
    EXPECT_EQ(values[0], 3.0f);
    EXPECT_EQ(modes[2], -1);
}

TEST_F(KeyframedValueTest, EditingFaceReachesTheKeysAndTheAnimatedValuePart) {
    KeyframedValue<float> track = FloatTrack({{0, 1, 0}, {1, 2, 0}});
    track.mName = Symbol("Brow Raise");
    // The value kind sits in the top byte of the flags, so 0x05000000 reads as kind 5. Setting and
    // clearing flags must leave that byte alone: the end result is 0x05010000, the kind plus the
    // additive bit.
    track.mFlags = 0x05000000u;
    KeyframedValueInterface& face = track;
    EXPECT_EQ(face.GetName(), Symbol("Brow Raise"));
    EXPECT_EQ(face.GetNumSamples(), 2);
    // Out-of-range indices, negative ones included, give null, so editing code can probe without
    // checking the count first.
    for (int32_t index : {-1, 2, 100}) {
        EXPECT_EQ(face.GetSample(index), nullptr) << index;
        EXPECT_EQ(face.GetSampleValue(index), nullptr) << index;
    }
    EXPECT_EQ(face.GetSample(1), &track.mSamples[1]);
    EXPECT_EQ(*static_cast<float*>(face.GetSample(1)), 1.0f); // a key starts with its time
    EXPECT_EQ(face.GetSampleValue(0), &track.mSamples[0].mValue);
    EXPECT_EQ(face.GetValueKind(), 5);
    EXPECT_FALSE(face.TestFlags(Base::eValueAdditive));
    face.SetFlags(Base::eValueAdditive | Base::eValueNoNameCollect);
    EXPECT_TRUE(face.TestFlags(Base::eValueAdditive));
    face.ClearFlags(Base::eValueNoNameCollect);
    EXPECT_EQ(track.mFlags, 0x05010000u);
    EXPECT_EQ(face.GetValueTypeDescription(), TypeDescriptionOf<float>());
    EXPECT_EQ(face.GetSampleTypeDescription(), TypeDescriptionOf<KeyframedValue<float>::Sample>());

    // Through either face: the track's own description and the start of the whole object.
    Base& value = track;
    // The two bases lie at different addresses inside the track. A Base pointer turned into void*
    // is therefore not the track's address, and GetObject is needed before casting back to the
    // concrete type.
    MetaClassDescription* own = TypeDescriptionOf<KeyframedValue<float>>();
    EXPECT_EQ(value.GetTypeDescription(), own);
    EXPECT_EQ(face.GetTypeDescription(), own);
    EXPECT_EQ(value.GetObject(), static_cast<void*>(&track));
    EXPECT_EQ(face.GetObject(), static_cast<void*>(&track));
    EXPECT_EQ(value.GetValueType(), TypeDescriptionOf<float>());
    EXPECT_NE(static_cast<void*>(&value), static_cast<void*>(&track));

    // Both arguments are in-out: the object starts as the address of the inner base and has to
    // come back moved to the start of the track.
    void* object = &value;
    MetaClassDescription* type = nullptr;
    EXPECT_EQ(ResolveConcreteType(&object, &type), own);
    EXPECT_EQ(object, static_cast<void*>(&track));
    object = &track;
    type = nullptr;
    EXPECT_EQ(own->CastToConcrete(&object, &type), own);
    EXPECT_EQ(object, static_cast<void*>(&track));

    // Held through the interface's own description, the track resolves the same way.
    MetaClassDescription* interface = TypeDescriptionOf<KeyframedValueInterface>();
    object = &face;
    type = interface;
    EXPECT_EQ(interface->CastToConcrete(&object, &type), own);
    EXPECT_EQ(type, own);
    EXPECT_EQ(object, static_cast<void*>(&track));
}

TEST_F(KeyframedValueTest, CopiesKeepTheSourceCapacityAndClonesAreWholeTracks) {
    KeyframedValue<float> source;
    ASSERT_TRUE(source.mSamples.Reserve(8));
    for (int i = 0; i < 3; ++i) source.AddSample(float(i), float(i * i), eTangentSmooth);
    source.mName = Symbol("jaw");
    source.mFlags = 0x03010000u;
    source.mMinVal = -2.0f;
    source.mMaxVal = 9.0f;

    // A copy allocates as many slots as its source has reserved, 8 here for 3 keys, in storage of
    // its own. A source without storage gives a copy without storage.
    KeyframedValue<float> copy(source);
    EXPECT_EQ(copy.mSamples.mSize, 3);
    EXPECT_EQ(copy.mSamples.mCapacity, 8);
    EXPECT_NE(copy.mSamples.mpStorage, source.mSamples.mpStorage);
    EXPECT_EQ(copy.mName, source.mName);
    EXPECT_EQ(copy.mFlags, source.mFlags);
    EXPECT_EQ(copy.mMaxVal, 9.0f);
    EXPECT_EQ(copy.mSamples[2].mValue, 4.0f);
    EXPECT_EQ(copy.mSamples[2].mTangentMode, eTangentSmooth);

    KeyframedValue<float> none;
    KeyframedValue<float> emptyCopy(none);
    EXPECT_EQ(emptyCopy.mSamples.mpStorage, nullptr);
    EXPECT_EQ(emptyCopy.mSamples.mCapacity, 0);

    // Clone returns the Base part of a complete new track, so the cast to the concrete type goes
    // through GetObject. Deleting through that inner pointer relies on Base having a virtual
    // destructor, and the caller owns the clone.
    Base* clone = static_cast<Base&>(source).Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTypeDescription(), TypeDescriptionOf<KeyframedValue<float>>());
    auto* track = static_cast<KeyframedValue<float>*>(clone->GetObject());
    EXPECT_EQ(track->mSamples.mSize, 3);
    EXPECT_EQ(track->mMinVal, -2.0f);
    EXPECT_EQ(track->mName, Symbol("jaw"));
    delete clone; // through the second base
}

TEST_F(KeyframedValueTest, DescriptionLifetimeMakesCopiesAndDestroysTracks) {
    MetaClassDescription* type = TypeDescriptionOf<KeyframedValue<Symbol>>();
    auto* made = static_cast<KeyframedValue<Symbol>*>(type->New());
    ASSERT_NE(made, nullptr);
    made->AddSample(1.0f, Symbol("a"), eTangentStepped);
    made->AddSample(2.0f, Symbol("b"), eTangentStepped);
    // CopyConstruct builds in memory that the caller provides, which must be large enough and
    // aligned for the track. That is why this copy ends with Destroy, which must not free the
    // stack buffer, while the object from New ends with Delete.
    alignas(16) unsigned char place[sizeof(KeyframedValue<Symbol>)];
    auto* copy = static_cast<KeyframedValue<Symbol>*>(type->CopyConstruct(place, made));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mSamples[1].mValue, Symbol("b"));
    type->Destroy(copy);
    type->Delete(made);
    EXPECT_EQ(type->CopyConstruct(nullptr, made), nullptr);
}

} // namespace keyframedvaluetest
