/*
 * Checks, type by type, how an animation mixer turns weighted, prioritised values into one result.
 * A test attaches values through active controllers, either with MixerHarness or straight on a raw
 * mixer, computes with a caller contribution of 1 and reads the value, the additive part and the
 * contributions from the record. Entries of equal priority form a group, and groups are layered
 * with the higher priority on top. SplitTransformValue serves where translation and rotation need
 * different weights or evaluations must be counted. The last fixture adds a handle table for
 * values that refer to resources.
 */
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include "MixerTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace mixertest;
using animtest::FixedValue;

namespace mixrulestest {

using Base = AnimationValueInterfaceBase;

// Takes set-up and teardown unchanged from MixerTest, so the mixer and computed-value operations
// are registered anew for each test. Mixers are made and destroyed inside the test body, while the
// type descriptions still exist.
class MixRulesTest : public MixerTest {};

// The angle of a unit rotation, in radians.
float AngleOf(const Quaternion& q) { return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w))); }

// A layering step moves the lower value by the truncated product of difference and weight: 10 +
// trunc((3 - 10) * 0.5) = 10 - 3 = 7, and 3 + trunc((10 - 3) * 0.5) = 3 + 3 = 6. Truncating the
// blend 6.5 itself would give 6 both ways.
TEST_F(MixRulesTest, IntegersTruncateEveryTermAndEveryStep) {
    struct Case {
        const char* what;
        std::vector<Play<int>> plays;
        int value;
    } cases[] = {
        {"one group: trunc(1.5) + trunc(2)", {{1, 0.5f, 3}, {1, 0.5f, 4}}, 3},
        {"layering 10 towards 3 by 0.5", {{10, 0.5f, 3}, {5, 1.0f, 10}}, 7},
        {"layering 3 towards 10 by 0.5", {{10, 0.5f, 10}, {5, 1.0f, 3}}, 6},
        {"negative values truncate towards zero", {{1, 0.5f, -3}, {1, 0.5f, -4}}, -3},
        {"the ends of the range do not overflow", {{10, 0.5f, -2147483647 - 1}, {5, 1.0f, 2147483647}}, -1},
    };
    // In the last case the difference, -4294967295, does not fit an int. Rounded to float it is
    // -4294967296, half of that is -2147483648, and adding 2147483647 leaves -1, where exact
    // arithmetic would end at 0.
    for (const Case& c : cases) {
        MixerHarness<int> mixer;
        mixer.AddAll(c.plays);
        const ComputedValue<int> result = mixer.Mix();
        EXPECT_EQ(result.mValue, c.value) << c.what;
        // No play in the table is additive, so the additive part has to stay zero.
        EXPECT_EQ(result.mAdditiveValue, 0) << c.what;
    }
}

// Since q and -q are the same turn, terms are brought to one side before they are added; otherwise
// 0.5 * (0, 0, 0, -1) + 0.5 * (0, 0, 0, 1) would cancel to nothing. A sum of no length has no
// direction to normalise and ends as the identity.
TEST_F(MixRulesTest, RotationsSumOnOneSideAndEndNormalised) {
    const Quaternion quarter = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707963f);
    struct Case {
        const char* what;
        std::vector<Play<Quaternion>> plays;
        Quaternion expected;
    } cases[] = {
        // Attached last, (0, 0, 0, 1) stands first: the other is turned onto its side, not cancelled.
        {"opposite signs of one rotation", {{1, 0.5f, Quaternion(0, 0, 0, -1)}, {1, 0.5f, Quaternion(0, 0, 0, 1)}},
         Quaternion(0, 0, 0, 1)},
        {"a rotation of no length", {{1, 1.0f, Quaternion(0, 0, 0, 0)}}, Quaternion(0, 0, 0, 1)},
        {"an unnormalised single rotation", {{1, 1.0f, Quaternion(0, 0, 0, 2)}}, Quaternion(0, 0, 0, 1)},
        {"halfway up from the identity", {{10, 0.5f, quarter}, {5, 1.0f, Quaternion()}},
         Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.78539816f)},
    };
    for (const Case& c : cases) {
        MixerHarness<Quaternion> mixer;
        mixer.AddAll(c.plays);
        const Quaternion q = mixer.Mix().mValue;
        // Compared component by component, so the sign counts: (0, 0, 0, -1) would fail against
        // the identity although it is the same rotation.
        EXPECT_NEAR(q.x, c.expected.x, 1e-5f) << c.what;
        EXPECT_NEAR(q.y, c.expected.y, 1e-5f) << c.what;
        EXPECT_NEAR(q.z, c.expected.z, 1e-5f) << c.what;
        EXPECT_NEAR(q.w, c.expected.w, 1e-5f) << c.what;
    }

    // An additive rotation under a full group of mix 1 turns the additive part whole; its controller's
    // weight 0.5 takes it half way from the identity.
    for (float weight : {1.0f, 0.5f}) {
        // The identity at priority 10 is the full group; only the entry at priority 5 feeds the
        // additive part.
        MixerHarness<Quaternion> mixer;
        mixer.Add({10, 1.0f, Quaternion()});
        mixer.Add({5, weight, quarter, true});
        const Quaternion additive = mixer.Mix().mAdditiveValue;
        EXPECT_NEAR(AngleOf(additive), 1.5707963f * weight, 1e-4f) << weight;
        // Dividing y by the sine of the half angle gives the y of the axis, which must be +1.
        // AngleOf drops the sign of w, so a turn the wrong way round would pass the angle check
        // alone. Both weights are above zero, which keeps the divisor away from zero.
        EXPECT_NEAR(additive.y / std::sin(AngleOf(additive) / 2.0f), 1.0f, 1e-4f) << weight;
    }
}

// A transform value whose rotation counts with a share of the weight its translation counts with.
class SplitTransformValue : public AnimatedValueInterface<Transform> {
public:
    // The share scales only the rotation's weight: with a contribution of 1 and a share of 0.5 the
    // translation counts 1 and the rotation 0.5.
    SplitTransformValue(const Transform& value, float rotationShare) : mFixed(value), mRotationShare(rotationShare) {}
    // Ignores the controller and the time, and needs a valid contribution pointer. Only the value
    // and its two contributions are written; the additive fields of the record keep what the
    // caller put there.
    void ComputeValue(void* result, PlaybackController*, float, const float* contribution) override {
        ComputedValue<Transform>& out = *static_cast<ComputedValue<Transform>*>(result);
        out.mValue = mFixed;
        out.mContribution = *contribution;
        out.mRotationContribution = *contribution * mRotationShare;
        ++mEvaluations;
    }
    Transform mFixed;
    float mRotationShare;
    // Lets a test tell whether the mixer asked for this value or stopped before reaching it.
    int32_t mEvaluations = 0;
};

// Groups are asked from the highest priority down. With a rotation weight of 0.5 the lower value
// is still needed, and the result is a quarter turn laid half over the identity, 0.785 radians;
// with both weights at 1 the lower value is never evaluated.
TEST_F(MixRulesTest, TransformsStopOnlyWhenTranslationAndRotationAreBothFull) {
    const Quaternion quarter = Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 1.5707963f);
    struct Case {
        const char* what;
        float rotationShare;
        bool lowerEvaluated;
        float angle;
    } cases[] = {
        {"translation 1, rotation 0.5", 0.5f, true, 0.78539816f},
        {"translation 1, rotation 1", 1.0f, false, 1.5707963f},
    };
    for (const Case& c : cases) {
        // The harness makes only FixedValue and SingleValue entries, so this mixer is built by
        // hand. It is given pointers to the controllers and values declared below and is deleted
        // before they go out of scope; only EXPECT checks, which do not return, stand in between.
        AnimationMixerBase* mixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
        auto top = Playing(10, 1.0f);
        auto bottom = Playing(5, 1.0f);
        SplitTransformValue upper(Transform(quarter, Vector3(1.0f, 2.0f, 3.0f)), c.rotationShare);
        SplitTransformValue lower(Transform(Quaternion(), Vector3(9.0f, 9.0f, 9.0f)), 1.0f);
        mixer->AddValue(top.get(), &upper, Handle<TransitionMap>(), nullptr, 0);
        mixer->AddValue(bottom.get(), &lower, Handle<TransitionMap>(), nullptr, 0);

        ComputedValue<Transform> result;
        const float one = 1.0f;
        mixer->ComputeValue(&result, nullptr, 0.0f, &one);
        EXPECT_EQ(lower.mEvaluations, c.lowerEvaluated ? 1 : 0) << c.what;
        // The upper translation has the largest translation weight: it replaces the lower one.
        testsupport::ExpectVector(result.mValue.mTrans, Vector3(1.0f, 2.0f, 3.0f), 1e-5f);
        EXPECT_NEAR(AngleOf(result.mValue.mRot), c.angle, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(result.mContribution, 1.0f) << c.what;
        // In the first case the upper value brings only 0.5 for the rotation; the lower one is
        // what lifts it to 1.
        EXPECT_FLOAT_EQ(result.mRotationContribution, 1.0f) << c.what;
        delete mixer;
    }
}

// A lone group has no lower layer to blend with, yet its rotation must still come out normalised.
// Half a quarter turn plus half the identity is (0, 0, 0.354, 0.854), about 0.924 long;
// normalised, it is a turn of 0.785 radians.
TEST_F(MixRulesTest, ASingleTransformGroupEndsWithAUnitRotation) {
    const Quaternion quarter = Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 1.5707963f);
    const Vector3 place(1.0f, 2.0f, 3.0f);
    struct Case {
        const char* what;
        std::vector<Play<Transform>> plays;
        float angle;
    } cases[] = {
        // The weighted sum of a quarter turn and the identity is shorter than 1.
        {"two rotations of one group", {{1, 0.5f, Transform(quarter, place)}, {1, 0.5f, Transform(Quaternion(), place)}},
         0.78539816f},
        {"one rotation of length 2", {{1, 1.0f, Transform(Quaternion(0, 0, 0, 2), place)}}, 0.0f},
    };
    for (const Case& c : cases) {
        MixerHarness<Transform> mixer;
        mixer.AddAll(c.plays);
        const Quaternion q = mixer.Mix().mValue.mRot;
        // Length is checked apart from the angle because AngleOf caps w at 1: an unnormalised (0,
        // 0, 0, 2) would also give the expected angle 0.
        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.0f, 1e-6f) << c.what;
        EXPECT_NEAR(AngleOf(q), c.angle, 1e-4f) << c.what;
    }
}

// Bit for bit: the layering's parts are written and read apart, and must agree with a plain weighted sum
// and Quaternion::Normalize to the last bit, the signs of zeros included.
bool SameBits(const Quaternion& a, const Quaternion& b) { return std::memcmp(&a, &b, sizeof(Quaternion)) == 0; }

// Exact equality makes the order of float operations part of what is tested: a rearrangement in
// the mixer that is equal on paper can change the last bits and fail here.
TEST_F(MixRulesTest, LayeredRotationsNormaliseExactlyAsQuaternionNormalizeDoes) {
    const Quaternion cases[] = {
        Quaternion(0.0f, 0.0f, 0.0f, 2.0f),         Quaternion(0.3f, -0.4f, 0.5f, 0.6f),
        Quaternion(-0.7f, 0.1f, -0.2f, -0.3f),      Quaternion(1e-3f, 2e-3f, -3e-3f, 4e-3f),
        Quaternion(1e-11f, -1e-11f, 0.0f, 1e-12f), // shorter than the floor: the identity
        Quaternion(0.0f, 0.0f, 0.0f, 0.0f),
    };
    // One computed entry (its value's call, not the constants' road) at two weights. Its group scales it by
    // its weight over the group's sum, then the layering normalises it.
    for (const Quaternion& q : cases) {
        // At weight 1 the scaling is exact; 0.3 has no exact float, so rounding comes into play.
        for (const float weight : {1.0f, 0.3f}) {
            AnimationMixerBase* mixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
            auto controller = Playing(10, weight);
            const Vector3 place(1.5f, -2.0f, 3.25f);
            SplitTransformValue value(Transform(q, place), 1.0f);
            mixer->AddValue(controller.get(), &value, Handle<TransitionMap>(), nullptr, 0);
            ComputedValue<Transform> result;
            const float one = 1.0f;
            mixer->ComputeValue(&result, nullptr, 0.0f, &one);
            // Written as weight times reciprocal, not as weight / weight, which would be exactly
            // 1. The roundings of the reciprocal and the product need not cancel, and a difference
            // would show in the bits.
            const float factor = weight * (1.0f / weight);
            // Starting from zeros matters for the bits too: adding 0.0 turns a term of -0.0 into
            // +0.0.
            Quaternion expected = Quaternion(0.0f, 0.0f, 0.0f, 0.0f) + q * factor;
            expected.Normalize();
            EXPECT_TRUE(SameBits(result.mValue.mRot, expected)) << q.x << " " << q.w << " at " << weight;
            const Vector3 expectedPlace = Vector3(0.0f, 0.0f, 0.0f) + place * factor;
            EXPECT_EQ(std::memcmp(&result.mValue.mTrans, &expectedPlace, sizeof(Vector3)), 0) << weight;
            // The reported contributions are the entry's own weight, not the factor of about 1
            // that scaled its value.
            EXPECT_EQ(result.mContribution, weight);
            EXPECT_EQ(result.mRotationContribution, weight);
            EXPECT_EQ(value.mEvaluations, 1);
            delete mixer;
        }
    }
}

// Additive transforms are composed in priority order, each translation turned by the rotation
// gathered so far. With the two additive entries swapped, the unrotated one would come first and
// the translations would add up to (2, 0, 0).
TEST_F(MixRulesTest, TransformAdditivePartsComposeThroughTheRunningRotation) {
    const Quaternion quarter = Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 1.5707963f);
    MixerHarness<Transform> mixer;
    mixer.Add({10, 1.0f, Transform()});
    mixer.Add({5, 1.0f, Transform(quarter, Vector3(1.0f, 0.0f, 0.0f)), true});
    mixer.Add({4, 1.0f, Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f)), true});
    const ComputedValue<Transform> result = mixer.Mix();
    // The second translation is turned by the first rotation: (1, 0, 0) + (0, 1, 0).
    testsupport::ExpectVector(result.mAdditiveValue.mTrans, Vector3(1.0f, 1.0f, 0.0f), 1e-5f);
    EXPECT_NEAR(AngleOf(result.mAdditiveValue.mRot), 1.5707963f, 1e-4f);
    EXPECT_EQ(result.mAdditiveMix, 1.0f);
}

// Values that cannot be blended are chosen whole. Inside a group the last entry in list order wins
// whatever its weight; between groups the upper one takes over from a share of 0.5 on. The
// reported contribution is the largest weight present: 0.9 from 0.9 and 0.2, and 0.3 from 0.2 and
// 0.3.
TEST_F(MixRulesTest, DiscreteValuesTakeTheLastEntryAndSwitchAtHalfWeight) {
    struct Case {
        const char* what;
        std::vector<Play<Symbol>> plays;
        Symbol value;
        float contribution;
    } cases[] = {
        // Entries attached later stand first in their group, so "A" is the last one in list order.
        {"one group: the last entry, the largest weight", {{1, 0.9f, Symbol("A")}, {1, 0.2f, Symbol("B")}},
         Symbol("A"), 0.9f},
        {"0.4 over a full group stays", {{10, 0.4f, Symbol("A")}, {5, 1.0f, Symbol("B")}}, Symbol("B"), 1.0f},
        {"0.5 over a full group switches", {{10, 0.5f, Symbol("A")}, {5, 1.0f, Symbol("B")}}, Symbol("A"), 1.0f},
        {"the heaviest group replaces what is below", {{10, 0.2f, Symbol("A")}, {5, 0.3f, Symbol("B")}},
         Symbol("A"), 0.3f},
    };
    // In the last case 0.2 alone is under half, yet "A" wins: the outcome fits a share measured
    // against the largest weight, 0.2 / 0.3 = 0.67.
    for (const Case& c : cases) {
        MixerHarness<Symbol> mixer;
        mixer.AddAll(c.plays);
        const ComputedValue<Symbol> result = mixer.Mix();
        EXPECT_EQ(result.mValue, c.value) << c.what;
        EXPECT_FLOAT_EQ(result.mContribution, c.contribution) << c.what;
        EXPECT_EQ(result.mAdditiveValue, Symbol()) << c.what;
    }

    // Here the winner is the light entry, 0.2 against 0.9, so weight does not decide inside a
    // group, while the contribution still comes from the heavier one.
    MixerHarness<bool> flags;
    flags.Add({1, 0.2f, false});
    flags.Add({1, 0.9f, true});
    const ComputedValue<bool> flag = flags.Mix();
    EXPECT_FALSE(flag.mValue) << "false was attached first, so it is the last entry of the group";
    EXPECT_FLOAT_EQ(flag.mContribution, 0.9f);

    // The lower group is attached first this time: priority, not attachment order, puts "high" on
    // top, and its weight 0.6 passes the half.
    MixerHarness<String> texts;
    texts.Add({5, 1.0f, String("low")});
    texts.Add({9, 0.6f, String("high")});
    EXPECT_EQ(texts.Mix().mValue, String("high"));
}

TEST_F(MixRulesTest, SoundEventNamesSwitchTheirNamesButKeepTheirKind) {
    MixerHarness<SoundEventName<2>> mixer;
    SoundEventName<2> name(Symbol("guid"));
    name.mCompanionName = Symbol("line");
    name.mNameKind = 0; // a stray kind on the entry's value
    // The additive entry shares the plain one's priority and name, but must leave the additive
    // part empty.
    mixer.Add({1, 1.0f, name, true});
    mixer.Add({1, 1.0f, name});
    const ComputedValue<SoundEventName<2>> result = mixer.Mix();
    EXPECT_EQ(result.mValue.mEventGuid, Symbol("guid"));
    EXPECT_EQ(result.mValue.mCompanionName, Symbol("line"));
    // The 2 is the template argument. Copying the entry's value as a whole would have carried its
    // kind 0 into the result.
    EXPECT_EQ(result.mValue.mNameKind, 2);
    EXPECT_EQ(result.mAdditiveValue.mEventGuid, Symbol());
}

// Unlike the discrete values above, an upper key does not win at half weight: as long as the walk
// goes on, the lower group's key replaces it. Only the weight of 1 stops the walk before Q is
// reached, which leaves P.
TEST_F(MixRulesTest, LipSyncKeysComeFromTheLowestGroupReached) {
    const PhonemeKey p(Symbol("P"), 0.1f, 0.2f, 0.3f, 1.0f);
    const PhonemeKey q(Symbol("Q"), 0.4f, 0.5f, 0.6f, 1.0f);
    struct Case {
        const char* what;
        float upperWeight;
        Symbol expected;
    } cases[] = {
        {"0.4 over a full group", 0.4f, Symbol("Q")},
        {"0.5 over a full group", 0.5f, Symbol("Q")},
        {"a full upper group ends the walk", 1.0f, Symbol("P")},
    };
    for (const Case& c : cases) {
        MixerHarness<PhonemeKey> mixer;
        mixer.Add({10, c.upperWeight, p});
        mixer.Add({5, 1.0f, q});
        EXPECT_EQ(mixer.Mix().mValue.mPhoneme, c.expected) << c.what;
    }
}

TEST_F(MixRulesTest, ColoursAndPolarCoordinatesDropAdditiveParts) {
    // Red over blue at 0.5 blends all four channels, alpha included: halfway from 0 to 1 is 0.5.
    // The additive fives must show up neither in the value nor in the additive part, which stays
    // at (0, 0, 0, 1).
    MixerHarness<Color> colours;
    colours.Add({10, 0.5f, Color(1.0f, 0.0f, 0.0f, 1.0f)});
    colours.Add({5, 1.0f, Color(0.0f, 0.0f, 1.0f, 0.0f)});
    colours.Add({1, 1.0f, Color(5.0f, 5.0f, 5.0f, 5.0f), true});
    const ComputedValue<Color> colour = colours.Mix();
    EXPECT_TRUE(colour.mValue.Equals(Color(0.5f, 0.0f, 0.5f, 0.5f)));
    EXPECT_TRUE(colour.mAdditiveValue.Equals(Color(0.0f, 0.0f, 0.0f, 1.0f)));

    MixerHarness<Polar> polars;
    // 3 and -3 at equal weights give 0; no shorter way round the circle is looked for. The radii
    // average to 3, and the additive nines do not reach the result.
    polars.Add({1, 0.5f, Polar(2.0f, 3.0f, -3.0f)});
    polars.Add({1, 0.5f, Polar(4.0f, -3.0f, 3.0f)});
    polars.Add({0, 1.0f, Polar(9.0f, 9.0f, 9.0f), true});
    const ComputedValue<Polar> polar = polars.Mix();
    EXPECT_FLOAT_EQ(polar.mValue.mR, 3.0f);
    EXPECT_FLOAT_EQ(polar.mValue.mTheta, 0.0f) << "angles blend as plain numbers";
    EXPECT_FLOAT_EQ(polar.mAdditiveValue.mR, 1.0f);
    EXPECT_FLOAT_EQ(polar.mAdditiveValue.mTheta, 0.0f);

    // Vectors are the contrast: they do keep an additive part, 2 * 0.5 = 1 in each component.
    MixerHarness<Vector3> vectors;
    vectors.Add({10, 1.0f, Vector3(1.0f, 2.0f, 3.0f)});
    vectors.Add({5, 0.5f, Vector3(2.0f, 2.0f, 2.0f), true});
    testsupport::ExpectVector(vectors.Mix().mAdditiveValue, Vector3(1.0f, 1.0f, 1.0f), 1e-6f);
}

// ---- Values that hold resources -----------------------------------------------------------------------------

class AnimOrChoreMixTest : public MixRulesTest {
protected:
    // The handle table is built on top of the base set-up and taken down before it. A failed
    // ASSERT here keeps the test body from running without a table.
    void SetUp() override {
        MixRulesTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MixRulesTest::TearDown();
    }
};

// Locks belong to the value that took them. Here walk holds one on each resource, and neither the
// mixer's copies nor the result may add to that count or give any of it back.
TEST_F(AnimOrChoreMixTest, AMixedValueHoldsNoLocksOfItsOwn) {
    AnimOrChore walk;
    walk.mhAnim = Handle<Animation>("walk.anm");
    walk.mhChore = Handle<Chore>("walk.chore");
    walk.Lock();
    HandleObjectInfo* animation = walk.mhAnim.GetHandleObjectInfo();
    HandleObjectInfo* chore = walk.mhChore.GetHandleObjectInfo();
    ASSERT_EQ(animation->GetLockCount(), 1);

    {
        MixerHarness<AnimOrChore> mixer;
        mixer.Add({1, 1.0f, walk}); // the value the entry plays is an unlocked copy
        ComputedValue<AnimOrChore> result;
        {
            // The result replaces a locked value of its own: that one gives back only its own locks.
            AnimOrChore held;
            held.mhAnim = Handle<Animation>("idle.anm");
            result.mValue = held;
            // Mix() would start from a fresh record; calling the mixer directly lets the result
            // begin with the idle animation already in it.
            const float one = 1.0f;
            mixer.Mixer().ComputeValue(&result, nullptr, 0.0f, &one);
        }
        // Equal record pointers show that the result now refers to walk's own resources and no
        // longer to the idle animation.
        EXPECT_EQ(result.mValue.mhAnim.GetHandleObjectInfo(), animation);
        EXPECT_EQ(result.mValue.mhChore.GetHandleObjectInfo(), chore);
        EXPECT_FALSE(result.mValue.IsLocked());
        EXPECT_EQ(animation->GetLockCount(), 1);
        EXPECT_EQ(chore->GetLockCount(), 1);
    }
    EXPECT_EQ(animation->GetLockCount(), 1) << "ending the result gave back no lock";
    // Clearing walk must bring both counts to exactly 0; a lock left behind by the mix would keep
    // them above it.
    walk.Clear();
    EXPECT_EQ(animation->GetLockCount(), 0);
    EXPECT_EQ(chore->GetLockCount(), 0);
}

} // namespace mixrulestest
