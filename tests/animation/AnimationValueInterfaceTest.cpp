/*
 * Checks how an animated value hands its sample over to a mixer or straight into a target, and how
 * the meta system describes and streams it. Test values from the support headers hold a fixed
 * number, so the result of every evaluation is known beforehand. One path goes through
 * ComputeValue, where the additive flag picks the result slot and the contribution either
 * accompanies the value or scales it. The other goes through the blend calls, which take a time
 * and a factor, directly or from a playback controller, and must not keep a reference to that
 * controller. The remaining tests compare type descriptions member by member and one serialized
 * value byte by byte.
 */
#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/core/Color.h"

#include "AnimationTestValues.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace metatest;
using namespace animtest;

namespace {

class AnimationValueInterfaceTest : public MetaRegistered {};

using Base = AnimationValueInterfaceBase;

// The first key time lies above the last, 10000 against 0, which is how a value without keys
// states an empty range. Taking the minimum of first times and the maximum of last times over
// several values therefore starts correctly from this pair, for key times between 0 and 10000.
TEST_F(AnimationValueInterfaceTest, BaseOperationsAnswerAnEmptyRangeAndNoKeys) {
    FixedValue<float> value(2.0f);
    // The const reference also proves that these queries can be made on a value the caller may not
    // change.
    const Base& base = value;
    EXPECT_EQ(base.GetFirstKeyTime(), 10000.0f);
    EXPECT_EQ(base.GetLastKeyTime(), 0.0f);
    EXPECT_GT(base.GetFirstKeyTime(), base.GetLastKeyTime());
    EXPECT_EQ(base.Clone(), nullptr);
    EXPECT_FALSE(base.IsConstant());
    EXPECT_FALSE(base.IsEmpty());
    EXPECT_EQ(value.AsMixer(), nullptr);
    EXPECT_FALSE(value.RemoveValue(nullptr));
    EXPECT_EQ(value.GetObject(), static_cast<void*>(&value));

    // The arrays start at -1 so that a stray write shows: a returned count of 0 has to mean that
    // none of the three outputs was touched.
    float times[2] = {-1.0f, -1.0f};
    int32_t modes[2] = {-1, -1};
    float values[2] = {-1.0f, -1.0f};
    EXPECT_EQ(base.GetKeys(times, modes, values), 0);
    EXPECT_EQ(times[0], -1.0f);
    EXPECT_EQ(modes[0], -1);
    EXPECT_EQ(values[0], -1.0f);
}

TEST_F(AnimationValueInterfaceTest, CollectNamesSkipsFlaggedValuesAndKeepsEachNameOnce) {
    struct Case {
        const char* name;
        uint32_t flags;
        size_t expected; // names in the set afterwards, which already holds "hip"
    };
    // "head" joins "hip" and makes 2, while a second "hip" leaves 1 because the set keeps a name
    // once. The no-collect bit wins even when the additive bit is set with it, and the additive
    // bit alone does not hide a name.
    const Case cases[] = {
        {"head", 0, 2},
        {"hip", 0, 1},
        {"head", Base::eValueNoNameCollect, 1},
        {"head", Base::eValueNoNameCollect | Base::eValueAdditive, 1},
        {"head", Base::eValueAdditive, 2},
    };
    for (const Case& c : cases) {
        // A fresh set for each case keeps names collected by earlier cases out of the count.
        Set<Symbol> names;
        names.insert(Symbol("hip"));
        FixedValue<float> value;
        value.mName = Symbol(c.name);
        value.mFlags = c.flags;
        value.CollectNames(names);
        EXPECT_EQ(names.size(), c.expected) << c.name << " " << c.flags;
    }
}

// The kind occupies the top eight bits of mFlags, and the lower 24 bits must survive a change. For
// 0x03010000 and kind 5, clearing the top byte leaves 0x00010000, and 5 shifted up by 24 gives
// 0x05010000. A kind wider than a byte loses its upper bits, so 0x105 is stored as 5.
TEST_F(AnimationValueInterfaceTest, SetValueKindReplacesOnlyTheKindByte) {
    struct Case {
        uint32_t before;
        int32_t kind;
        uint32_t after;
        // Signed on purpose: 200 is stored as 0xC8 and comes back as 200 - 256 = -56, so kinds
        // above 127 do not read back as they were set.
        int8_t read;
    };
    const Case cases[] = {
        {0x03010000u, 5, 0x05010000u, 5},
        {0xFFFFFFFFu, 0, 0x00FFFFFFu, 0},
        {0x00000201u, 96, 0x60000201u, 96},
        {0, 200, 0xC8000000u, -56}, // the kind byte reads as signed
        {0, 0x105, 0x05000000u, 5},
    };
    for (const Case& c : cases) {
        FixedValue<float> value;
        value.mFlags = c.before;
        value.SetValueKind(c.kind);
        // std::hex stays in effect for the rest of the message, so the kind is printed in
        // hexadecimal as well.
        EXPECT_EQ(value.mFlags, c.after) << std::hex << c.before << " " << c.kind;
        EXPECT_EQ(value.GetValueKind(), c.read);
    }
}

// A float result whose slots start at marker values, so that a slot the rule must not touch shows it.
ComputedValue<float> MarkedResult() {
    ComputedValue<float> result;
    result.mValue = -7.0f;
    result.mAdditiveValue = -9.0f;
    result.mContribution = -3.0f;
    // This slot belongs to neither path: the test expects 0.25 after plain and additive
    // evaluations alike.
    result.mAdditiveMix = 0.25f;
    return result;
}

// A plain value is stored unscaled and its contribution is recorded beside it, leaving the
// weighting to whoever blends the result. An additive value is scaled at once, 2.0 * 0.5 = 1.0,
// goes to the additive slot, and sets the contribution to 0 so that ordinary blending takes
// nothing from it. Contributions very close to 1 skip the scaling: 0.999995 gives exactly 2.0,
// while 0.99998 still scales.
TEST_F(AnimationValueInterfaceTest, FloatResultGoesToTheSlotTheAdditiveFlagChooses) {
    struct Case {
        bool additive;
        float contribution;
        float value;
        float additiveValue;
        float resultContribution;
    };
    const Case cases[] = {
        {false, 0.25f, 2.0f, -9.0f, 0.25f},
        {false, 1.0f, 2.0f, -9.0f, 1.0f},
        {false, 0.0f, 2.0f, -9.0f, 0.0f},
        {true, 0.5f, -7.0f, 1.0f, 0.0f},
        {true, 0.25f, -7.0f, 0.5f, 0.0f},
        {true, 0.999995f, -7.0f, 2.0f, 0.0f}, // counts as full: not scaled
        {true, 0.99998f, -7.0f, 2.0f * 0.99998f, 0.0f},
        {true, 1.0f, -7.0f, 2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        FixedValue<float> value(2.0f);
        value.mFlags = c.additive ? Base::eValueAdditive : 0;
        // The result is marked anew for each case, otherwise a slot written by an earlier case
        // could hide a missing or an unwanted write.
        ComputedValue<float> result = MarkedResult();
        value.ComputeValue(&result, nullptr, 3.0f, &c.contribution);
        EXPECT_EQ(result.mValue, c.value) << c.additive << " " << c.contribution;
        EXPECT_EQ(result.mAdditiveValue, c.additiveValue) << c.additive << " " << c.contribution;
        EXPECT_EQ(result.mContribution, c.resultContribution) << c.additive << " " << c.contribution;
        EXPECT_EQ(result.mAdditiveMix, 0.25f);
    }
}

// Scaling has to suit the type: vectors scale per component, rotations shorten their angle, and
// colours are passed on as they are. A value type that gets a new scaling rule changes what its
// additive slot holds.
TEST_F(AnimationValueInterfaceTest, AdditiveScalingDependsOnTheValueType) {
    const float half = 0.5f;
    const float none = 0.0f;

    FixedValue<Vector3> vector(Vector3(2.0f, -4.0f, 6.0f));
    vector.mFlags = Base::eValueAdditive;
    ComputedValue<Vector3> vectorResult;
    vector.ComputeValue(&vectorResult, nullptr, 0.0f, &half);
    EXPECT_EQ(vectorResult.mAdditiveValue.x, 1.0f);
    EXPECT_EQ(vectorResult.mAdditiveValue.y, -2.0f);
    EXPECT_EQ(vectorResult.mAdditiveValue.z, 3.0f);

    const Quaternion turned = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.0f);
    FixedValue<Quaternion> rotation(turned);
    rotation.mFlags = Base::eValueAdditive;
    ComputedValue<Quaternion> rotationResult;
    // A contribution of 0 must give the identity rotation, w = 1. Multiplying the four components
    // by 0 would give a quaternion of length zero, which is no rotation.
    rotation.ComputeValue(&rotationResult, nullptr, 0.0f, &none);
    EXPECT_NEAR(rotationResult.mAdditiveValue.w, 1.0f, 1e-6f);
    EXPECT_NEAR(rotationResult.mAdditiveValue.y, 0.0f, 1e-6f);
    rotation.ComputeValue(&rotationResult, nullptr, 0.0f, &half);
    // Half of a 1 radian turn is a 0.5 radian turn, with y = sin(0.25), about 0.247. Halving the
    // stored component instead would give sin(0.5) / 2, about 0.240, well outside the tolerance.
    const Quaternion halfTurn = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
    EXPECT_NEAR(rotationResult.mAdditiveValue.y, halfTurn.y, 1e-5f);
    EXPECT_NEAR(rotationResult.mAdditiveValue.w, halfTurn.w, 1e-5f);

    // Colours and every other type go to the additive slot unscaled.
    FixedValue<Color> colour(Color(0.2f, 0.4f, 0.6f, 0.8f));
    colour.mFlags = Base::eValueAdditive;
    ComputedValue<Color> colourResult;
    // Starts at a value no evaluation here produces, so the 0 expected below proves that the
    // contribution is reset for unscaled types too.
    colourResult.mContribution = 5.0f;
    colour.ComputeValue(&colourResult, nullptr, 0.0f, &half);
    EXPECT_EQ(colourResult.mAdditiveValue.r, 0.2f);
    EXPECT_EQ(colourResult.mAdditiveValue.a, 0.8f);
    EXPECT_EQ(colourResult.mContribution, 0.0f);
}

// A transform result carries a second contribution for its rotation, and both have to move
// together. If only one were written, translation and rotation of the same bone would blend with
// different weights.
TEST_F(AnimationValueInterfaceTest, TransformResultsWriteBothContributions) {
    const Transform stored(Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 0.8f), Vector3(2.0f, 4.0f, 8.0f));
    const float quarter = 0.25f;

    FixedValue<Transform> plain(stored);
    ComputedValue<Transform> result;
    // A marker in the additive slot: the plain evaluation must leave it at 9.
    result.mAdditiveValue.mTrans = Vector3(9.0f, 9.0f, 9.0f);
    plain.ComputeValue(&result, nullptr, 0.0f, &quarter);
    EXPECT_EQ(result.mContribution, 0.25f);
    EXPECT_EQ(result.mRotationContribution, 0.25f);
    EXPECT_EQ(result.mValue.mTrans.z, 8.0f);
    EXPECT_EQ(result.mAdditiveValue.mTrans.x, 9.0f);

    FixedValue<Transform> additive(stored);
    additive.mFlags = Base::eValueAdditive;
    // Writes into the result of the plain evaluation, so both contributions have to go from 0.25
    // back to 0. The translation scales to 2 * 0.25 = 0.5 and 8 * 0.25 = 2, and the rotation angle
    // to 0.8 * 0.25 = 0.2 radians.
    additive.ComputeValue(&result, nullptr, 0.0f, &quarter);
    EXPECT_EQ(result.mContribution, 0.0f);
    EXPECT_EQ(result.mRotationContribution, 0.0f);
    EXPECT_EQ(result.mAdditiveValue.mTrans.x, 0.5f);
    EXPECT_EQ(result.mAdditiveValue.mTrans.z, 2.0f);
    const Quaternion quarterTurn = Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 0.2f);
    EXPECT_NEAR(result.mAdditiveValue.mRot.x, quarterTurn.x, 1e-5f);
    EXPECT_NEAR(result.mAdditiveValue.mRot.w, quarterTurn.w, 1e-5f);
}

// The member list decides what is streamed and in which order, so name, order, type and end of the
// list are all fixed here. The second half starts from a base pointer and lets the meta system
// find the type behind it.
TEST_F(AnimationValueInterfaceTest, BaseDescriptionListsNameAndFlagsAndReachesTheConcreteObject) {
    MetaClassDescription* base = TypeDescriptionOf<Base>();
    EXPECT_EQ(base->mHash, testsupport::ReferenceNameHash("AnimationValueInterfaceBase"));
    MetaMemberEntry* name = base->mpFirstMember;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->mName, "mName");
    EXPECT_EQ(name->mpType, TypeDescriptionOf<Symbol>());
    ASSERT_NE(name->mpNextMember, nullptr);
    EXPECT_STREQ(name->mpNextMember->mName, "mFlags");
    EXPECT_EQ(name->mpNextMember->mpType, TypeDescriptionOf<int>());
    EXPECT_EQ(name->mpNextMember->mOffset, MetaFieldOffset(&Base::mFlags));
    // The list ends here. A further described member would lengthen each stored value and break
    // the byte layout checked in the serialization test.
    EXPECT_EQ(name->mpNextMember->mpNextMember, nullptr);
    EXPECT_EQ(base->mpFirstOperation.load(), nullptr);
    EXPECT_EQ(base->New(), nullptr); // abstract

    FixedValue<int> value;
    // The pointer is converted to Base before it loses its type, because it has to agree with the
    // description passed beside it. CastToConcrete then replaces both, object and type, in place.
    void* object = static_cast<Base*>(&value);
    MetaClassDescription* type = base;
    // The test value has no description of its own, so it reports the typed interface it derives
    // from.
    EXPECT_EQ(base->CastToConcrete(&object, &type), TypeDescriptionOf<AnimatedValueInterface<int>>());
    EXPECT_EQ(type, TypeDescriptionOf<AnimatedValueInterface<int>>());
    EXPECT_EQ(object, static_cast<void*>(&value));

    // Without an object there is nothing to ask for its type, so the answer is null even though
    // `type` still holds a valid description.
    void* none = nullptr;
    EXPECT_EQ(ResolveConcreteType(&none, &type), nullptr);
}

// Each typed interface adds no described members of its own, only the base at offset 0. The test
// then runs a value through the type-erased life cycle: New, CopyConstruct, Destroy and Delete.
TEST_F(AnimationValueInterfaceTest, TypedInterfaceDescriptionHasOneBaseMemberAndMakesValues) {
    struct Case {
        MetaClassDescription* type;
        MetaClassDescription* valueType;
        const char* name;
    };
    const Case cases[] = {
        {TypeDescriptionOf<AnimatedValueInterface<float>>(), TypeDescriptionOf<float>(), "AnimatedValueInterface<float>"},
        {TypeDescriptionOf<AnimatedValueInterface<int>>(), TypeDescriptionOf<int>(), "AnimatedValueInterface<int>"},
        {TypeDescriptionOf<AnimatedValueInterface<Transform>>(), TypeDescriptionOf<Transform>(),
         "AnimatedValueInterface<Transform>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type->mHash, testsupport::ReferenceNameHash(c.name)) << c.name;
        ASSERT_NE(c.type->mpFirstMember, nullptr);
        EXPECT_STREQ(c.type->mpFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
        // The runtime-allocated bit tells nothing about the member's role, so it is masked out
        // before the comparison.
        EXPECT_EQ(c.type->mpFirstMember->mFlags & ~MetaFlag_RuntimeAllocated, MetaMemberFlag_BaseClass);
        EXPECT_EQ(c.type->mpFirstMember->mOffset, 0);
        EXPECT_EQ(c.type->mpFirstMember->mpType, TypeDescriptionOf<Base>());
        EXPECT_EQ(c.type->mpFirstMember->mpNextMember, nullptr);
        EXPECT_EQ(c.type->mpFirstOperation.load(), nullptr);

        // New answers an untyped pointer. Casting it straight to Base is correct only because the
        // base lies at offset 0, as checked above.
        auto* made = static_cast<Base*>(c.type->New());
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_TRUE(made->mName.IsEmpty());
        EXPECT_EQ(made->mFlags, 0u);
        EXPECT_EQ(made->GetValueType(), c.valueType);
        EXPECT_EQ(made->GetTypeDescription(), c.type);
        made->mName = Symbol("spine");
        made->mFlags = 0x04010000u;

        // One buffer, sized for the Transform interface and aligned to 16 bytes, takes the copy
        // for all three types in the table.
        alignas(16) unsigned char place[sizeof(AnimatedValueInterface<Transform>)];
        auto* copy = static_cast<Base*>(c.type->CopyConstruct(place, made));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mName, Symbol("spine"));
        EXPECT_EQ(copy->mFlags, 0x04010000u);
        // The copy lives in the local buffer, so it is only destroyed, while `made` came from New
        // and has to be deleted. Delete also accepts null.
        c.type->Destroy(copy);
        c.type->Delete(made);
        c.type->Delete(nullptr);
    }
}

// This interface contributes behaviour but no stored data: it is flagged as not serialized and
// lists neither members nor operations.
TEST_F(AnimationValueInterfaceTest, KeyframedInterfaceDescriptionIsNotSerialized) {
    MetaClassDescription* type = TypeDescriptionOf<KeyframedValueInterface>();
    EXPECT_TRUE(type->HasFlags(MetaFlag_NotSerialized));
    EXPECT_EQ(type->mpFirstMember, nullptr);
    EXPECT_EQ(type->mpFirstOperation.load(), nullptr);
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("KeyframedValueInterface"));
}

TEST_F(AnimationValueInterfaceTest, SerializeStreamsNameAndFlagsThroughTheConcreteDescription) {
    AnimatedValueInterface<int> written;
    written.mName = Symbol("Lid Left");
    written.mFlags = 0x05010200u;
    const Bytes file = WriteFile([&](MetaStream& s) {
        // A context with nothing but a stream is enough here, since name and flags need no arena
        // memory.
        AnimationLoadContext context;
        context.mpStream = &s;
        EXPECT_EQ(written.Serialize(context, 0), eMetaOp_Succeed);
    });
    // The leading 16 counts itself: 4 bytes of size, 8 of name checksum and 4 of flags. The text
    // of the name is not stored, only its 64-bit checksum.
    EXPECT_EQ(DefaultSectionOf(file), LE32(16) + LE64(Symbol("Lid Left").GetCRC()) + LE32(0x05010200u));

    AnimatedValueInterface<int> read;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
    AnimationLoadContext context;
    context.mpStream = &stream;
    EXPECT_EQ(read.Serialize(context, 0), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, written.mName);
    EXPECT_EQ(read.mFlags, written.mFlags);

    // Without a stream the call has to report failure instead of using the null pointer.
    AnimationLoadContext noStream;
    EXPECT_EQ(read.Serialize(noStream, 0), eMetaOp_Fail);
}

// The target moves by (value - target) * factor * contribution, so from 1 towards 3 at 0.5 it
// reaches 2. The factor must be strictly above 0.000001, otherwise the value is not even
// evaluated. A NaN fails that comparison as well and leaves the target alone, which a test written
// the other way round, as "skip if below", would not achieve.
TEST_F(AnimationValueInterfaceTest, BlendIntoValueAtBlendsByContributionAndFactorAndAlwaysReleases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float factor;
        bool additive;
        float expected; // target after, from 1.0
        int32_t evaluations;
    };
    const Case cases[] = {
        {"half", 0.5f, false, 2.0f, 1},
        {"full", 1.0f, false, 3.0f, 1},
        {"at the threshold", 0.000001f, false, 1.0f, 0},
        {"just above it", 0.0000011f, false, 1.0f + 2.0f * 0.0000011f, 1},
        {"not a number", nan, false, 1.0f, 0},
        {"negative", -1.0f, false, 1.0f, 0},
        {"additive", 1.0f, true, 1.0f, 1}, // its result's contribution is 0
    };
    for (const Case& c : cases) {
        FixedValue<Weight> value(Weight{3.0f});
        value.mFlags = c.additive ? Base::eValueAdditive : 0;
        PlaybackController controller;
        Weight target{1.0f};
        // The temporary Ptr holds the only reference. A count of 0 afterwards shows that the call
        // kept none, including on the paths that return before evaluating.
        value.BlendIntoValueAt(&target, 2.5f, c.factor, Ptr<PlaybackController>(&controller));
        EXPECT_FLOAT_EQ(target.mAmount, c.expected) << c.what;
        EXPECT_EQ(value.mEvaluations, c.evaluations) << c.what;
        // The time is only recorded by an evaluation, so it says nothing about a skipped call.
        if (c.evaluations) {
            EXPECT_EQ(value.mLastTime, 2.5f) << c.what;
        }
        EXPECT_EQ(controller.GetRefCount(), 0) << c.what;
    }
}

// For a type that has no computed form, both blend calls compile and do nothing to the target, but
// they still have to give back the reference they were passed.
TEST_F(AnimationValueInterfaceTest, ValueTypeWithoutComputedValuesIsNotBlendedButReleasesTheController) {
    FixedValue<Unblendable> value(Unblendable{3.0f});
    PlaybackController controller;
    // Keeps one reference for the whole test, so the expected count is 1: a leak would show as 2
    // and a double release as 0.
    Ptr<PlaybackController> held(&controller);
    Unblendable target{1.0f};
    value.BlendIntoValueAt(&target, 0.0f, 1.0f, held);
    EXPECT_EQ(target.mAmount, 1.0f);
    EXPECT_EQ(value.mEvaluations, 0);
    EXPECT_EQ(controller.GetRefCount(), 1); // only `held` is left
    value.BlendIntoValue(&target, held);
    EXPECT_EQ(controller.GetRefCount(), 1);
}

// The controller supplies the time and, through its active contribution, the factor: 1 + (3 - 1) *
// 0.5 = 2. The three calls work on the same target one after the other, so each expectation starts
// from the result before it.
TEST_F(AnimationValueInterfaceTest, BlendIntoValueUsesTheControllersTimeAndActiveContribution) {
    FixedValue<Weight> value(Weight{3.0f});
    PlaybackController controller;
    controller.mCurrentTime = 4.0f;
    controller.mActiveContribution = 0.5f;
    Weight target{1.0f};
    value.BlendIntoValue(&target, Ptr<PlaybackController>(&controller));
    EXPECT_FLOAT_EQ(target.mAmount, 2.0f);
    EXPECT_EQ(value.mLastTime, 4.0f);
    EXPECT_EQ(controller.GetRefCount(), 0);

    // An inactive controller contributes nothing.
    controller.mActiveContribution = 0.0f;
    value.BlendIntoValue(&target, Ptr<PlaybackController>(&controller));
    EXPECT_FLOAT_EQ(target.mAmount, 2.0f);

    // Without a controller: time 0, full factor.
    value.mLastTime = -1.0f;
    // Starts from the 2.0 left above and reaches 3.0 at full factor. The time was set to -1
    // beforehand so that the expected 0 must come from this call.
    value.BlendIntoValue(&target, nullptr);
    EXPECT_FLOAT_EQ(target.mAmount, 3.0f);
    EXPECT_EQ(value.mLastTime, 0.0f);
}

} // namespace
