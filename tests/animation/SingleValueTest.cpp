/*
 * Pins down what constant animation values write into a ComputedValue, and how they are stored and
 * described. An ordinary constant sets the value and passes the contribution on; an additive one
 * sets the additive value and reports a contribution of 0. The stream tests write an object to
 * bytes, compare or cut its default section, and read it back. The remaining tests go through the
 * type descriptions to create, cast, copy and destroy values and to ask for their value type.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"

#include "GameEngine/animation/AnimationLoadContext.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace {

class SingleValueTest : public MetaRegistered {};

using Base = AnimationValueInterfaceBase;

TEST_F(SingleValueTest, FloatGivesItsValueAtEveryTimeByTheResultRule) {
    struct Case {
        bool additive;
        float contribution;
        float value, additiveValue, resultContribution;
    };
    // With the value 2.0 an ordinary constant leaves the additive field at its preset -1. An
    // additive one leaves the plain value at -1 and writes 2.0 × 0.25 = 0.5, with a contribution
    // of 0.
    const Case cases[] = {
        {false, 0.25f, 2.0f, -1.0f, 0.25f},
        {false, 1.0f, 2.0f, -1.0f, 1.0f},
        {true, 0.25f, -1.0f, 0.5f, 0.0f},
        {true, 1.0f, -1.0f, 2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SingleValue<float> value(2.0f);
        value.mFlags = c.additive ? Base::eValueAdditive : 0u;
        for (float time : {-10.0f, 0.0f, 3.5f, 1e6f}) {
            ComputedValue<float> result;
            // The preset of -1 matches no computed number in the table, so a field that
            // ComputeValue leaves alone can be told from one it writes.
            result.mValue = result.mAdditiveValue = -1.0f;
            value.ComputeValue(&result, nullptr, time, &c.contribution);
            EXPECT_EQ(result.mValue, c.value) << c.additive << " " << time;
            EXPECT_EQ(result.mAdditiveValue, c.additiveValue) << c.additive << " " << time;
            EXPECT_EQ(result.mContribution, c.resultContribution) << c.additive << " " << time;
        }
    }
    SingleValue<float> value(2.0f);
    EXPECT_TRUE(value.IsConstant());
    EXPECT_FALSE(value.IsEmpty());
    // A constant has no keys to hand out, and the question may be put with null for all three
    // arguments.
    EXPECT_EQ(value.GetKeys(nullptr, nullptr, nullptr), 0);
}

TEST_F(SingleValueTest, ContributionValueScalesTheCallersContributionByItsFactor) {
    struct Case {
        float factor, contribution, expected;
        bool additive;
        float additiveValue;
    };
    // The factor multiplies the contribution: 0.5 × 0.5 = 0.25. In the additive row the product
    // 0.5 × 1.0 scales the value instead, 4.0 × 0.5 = 2.0, and the reported contribution is 0.
    const Case cases[] = {
        {0.5f, 0.5f, 0.25f, false, 0.0f},
        {0.5f, 1.0f, 0.5f, false, 0.0f},
        {1.0f, 0.3f, 0.3f, false, 0.0f},
        {0.5f, 1.0f, 0.0f, true, 4.0f * 0.5f}, // additive: scaled by the product
    };
    for (const Case& c : cases) {
        SingleContributionValue<float> value(4.0f, c.factor);
        value.mFlags = c.additive ? Base::eValueAdditive : 0u;
        ComputedValue<float> result;
        value.ComputeValue(&result, nullptr, 0.0f, &c.contribution);
        EXPECT_FLOAT_EQ(result.mContribution, c.expected) << c.factor << " " << c.contribution;
        // Just the field that belongs to the mode is compared; the additiveValue of the ordinary
        // rows is a filler that is not read.
        if (c.additive) {
            EXPECT_FLOAT_EQ(result.mAdditiveValue, c.additiveValue);
        } else {
            EXPECT_EQ(result.mValue, 4.0f);
        }
    }
    // The default factor of 1 makes a fresh contribution value pass the caller's contribution
    // through unchanged.
    EXPECT_EQ(SingleContributionValue<float>().mContributionFactor, 1.0f);
}

TEST_F(SingleValueTest, AdditiveConstantsScaleByType) {
    const Quaternion turned = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.9f);
    SingleValue<Quaternion> rotation(turned);
    rotation.mFlags = Base::eValueAdditive;
    ComputedValue<Quaternion> rotationResult;
    const float none = 0.0f, full = 1.0f, half = 0.5f;
    // At a contribution of 0 the additive rotation is the identity, with w at 1, and not a
    // quaternion of zeros.
    rotation.ComputeValue(&rotationResult, nullptr, 0.0f, &none);
    EXPECT_NEAR(rotationResult.mAdditiveValue.w, 1.0f, 1e-6f);
    rotation.ComputeValue(&rotationResult, nullptr, 0.0f, &full);
    EXPECT_EQ(rotationResult.mAdditiveValue.x, turned.x);

    SingleValue<Color> colour(Color(0.4f, 0.2f, 0.1f, 1.0f));
    colour.mFlags = Base::eValueAdditive;
    ComputedValue<Color> colourResult;
    colour.ComputeValue(&colourResult, nullptr, 0.0f, &half);
    // Colours are not scaled: at a contribution of 0.5 the red part is still 0.4 and not 0.2.
    EXPECT_EQ(colourResult.mAdditiveValue.r, 0.4f);
    EXPECT_EQ(colourResult.mContribution, 0.0f);

    SingleValue<Transform> transform(Transform(turned, Vector3(2, 4, 6)));
    ComputedValue<Transform> transformResult;
    transform.ComputeValue(&transformResult, nullptr, 0.0f, &half);
    // This transform is not additive, so its translation arrives whole, y = 4. The contribution is
    // written twice, because the result keeps a separate one for the rotation.
    EXPECT_EQ(transformResult.mContribution, 0.5f);
    EXPECT_EQ(transformResult.mRotationContribution, 0.5f);
    EXPECT_EQ(transformResult.mValue.mTrans.y, 4.0f);
}

TEST_F(SingleValueTest, NewConstantsHoldTheDefaultsOfTheirTypes) {
    EXPECT_EQ(SingleValue<Quaternion>().mValue.w, 1.0f);
    EXPECT_EQ(SingleValue<Transform>().mValue.mRot.w, 1.0f);
    EXPECT_EQ(SingleValue<Color>().mValue.a, 1.0f);
    EXPECT_EQ(SingleValue<Polar>().mValue.mR, 1.0f);
    EXPECT_TRUE(SingleValue<Symbol>().mValue.IsEmpty());
    EXPECT_TRUE(SingleValue<String>().mValue.empty());
}

TEST_F(SingleValueTest, StoredConstantIsItsValueAlone) {
    SingleValue<Vector3> value(Vector3(1.5f, -2.0f, 8.0f));
    value.mName = Symbol("offset");
    // Name and flags are given non-default values so that the comparison below would fail if
    // either reached the file.
    value.mFlags = 0x04000000u;
    const Bytes file = WriteFile([&](MetaStream& s) {
        AnimationLoadContext context;
        context.mpStream = &s;
        EXPECT_EQ(value.Serialize(context, 0), eMetaOp_Succeed);
    });
    Vector3 alone(1.5f, -2.0f, 8.0f);
    // The stored bytes equal those of a bare Vector3, so a constant can be read wherever its plain
    // value is stored.
    EXPECT_EQ(DefaultSectionOf(file), DefaultSectionOf(WriteObject(&alone, TypeDescriptionOf<Vector3>())));

    SingleValue<Vector3> read;
    EXPECT_EQ(ReadObject(file, &read, TypeDescriptionOf<SingleValue<Vector3>>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mValue.z, 8.0f);
    // The file carries neither name nor flags, so the reading object keeps its own defaults.
    EXPECT_TRUE(read.mName.IsEmpty());
    EXPECT_EQ(read.mFlags, 0u);
}

TEST_F(SingleValueTest, StreamOperationAnswersTheValuesOwnResult) {
    SingleValue<String> text(String("a line"));
    MetaClassDescription* type = TypeDescriptionOf<SingleValue<String>>();
    const Bytes file = WriteObject(&text, type);
    const Bytes section = DefaultSectionOf(file);
    // The length word promises more bytes than the section holds.
    const Bytes cut(section.begin(), section.end() - 2);
    SingleValue<String> read;
    // A recognisable old value shows that the failed read does not leave a partial string behind.
    read.mValue = "kept";
    uint32_t errors = 0;
    // The cut section is joined with the table of the complete file, so the fault lies in the
    // section's data alone. It must show both in the returned result and in the error count.
    EXPECT_EQ(ReadObject(FileOf(cut, TableOf(file)), &read, type, &errors), eMetaOp_Fail);
    EXPECT_GT(errors, 0u);
    EXPECT_EQ(read.mValue, String("kept"));
}

TEST_F(SingleValueTest, DescriptionsHaveTheBaseMemberAndTheirOwnLifetime) {
    struct Case {
        MetaClassDescription* type;
        const char* name;
        bool streams;
    };
    const Case cases[] = {
        {TypeDescriptionOf<SingleValue<Color>>(), "SingleValue<Color>", true},
        {TypeDescriptionOf<SingleValue<Handle<PropertySet>>>(), "SingleValue<Handle<PropertySet>>", true},
        {TypeDescriptionOf<SingleContributionValue<float>>(), "SingleContributionValue<float>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type->mHash, testsupport::ReferenceNameHash(c.name)) << c.name;
        ASSERT_NE(c.type->mpFirstMember, nullptr);
        EXPECT_STREQ(c.type->mpFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
        EXPECT_EQ(c.type->mpFirstMember->mpNextMember, nullptr);
        EXPECT_EQ(c.type->GetOperation(MetaOperation_StreamMembers) != nullptr, c.streams) << c.name;

        // New gives an untyped pointer, and a cast from void* adjusts nothing. It is valid only
        // while the base stands at the start of the object, which the address check after
        // CastToConcrete relies on too.
        auto* made = static_cast<Base*>(c.type->New());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeDescription(), c.type);
        made->mName = Symbol("x");
        void* object = made;
        MetaClassDescription* concrete = nullptr;
        EXPECT_EQ(c.type->CastToConcrete(&object, &concrete), c.type);
        EXPECT_EQ(object, static_cast<void*>(made));
        alignas(16) unsigned char place[64];
        // Guards the fixed 64 bytes: a type that outgrows them stops the test before the copy is
        // built past their end.
        ASSERT_GE(sizeof place, c.type->mSize);
        auto* copy = static_cast<Base*>(c.type->CopyConstruct(place, made));
        EXPECT_EQ(copy->mName, Symbol("x"));
        // The copy lives in a local array, so it is destroyed in place; the object from New is
        // deleted.
        c.type->Destroy(copy);
        c.type->Delete(made);
    }

    // Without a stream operation of its own the contribution value stores its name and flags.
    SingleContributionValue<float> weighted(3.0f, 0.5f);
    weighted.mName = Symbol("weight");
    // The leading 16 counts its own word: 4 bytes of length, 8 of name hash and 4 of flags. The
    // value 3.0 and the factor 0.5 are not stored.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&weighted, TypeDescriptionOf<SingleContributionValue<float>>())),
              LE32(16) + LE64(Symbol("weight").GetCRC()) + LE32(0));
}

TEST_F(SingleValueTest, EveryClassOfAValueTypeAnswersThatTypesOneDescription) {
    MetaClassDescription* colour = TypeDescriptionOf<Color>();
    AnimatedValueInterface<Color> typed;
    SingleValue<Color> single;
    KeyframedValue<Color> track;
    EXPECT_EQ(typed.GetValueType(), colour);
    EXPECT_EQ(single.GetValueType(), colour);
    // A keyframed track has two bases that can each be asked for the value type, through
    // differently named methods; both must give the same pointer.
    EXPECT_EQ(static_cast<Base&>(track).GetValueType(), colour);
    EXPECT_EQ(static_cast<KeyframedValueInterface&>(track).GetValueTypeDescription(), colour);
    EXPECT_EQ(TypeDescriptionOf<SingleValue<int>>(), SingleValue<int>().GetTypeDescription());
}

} // namespace
