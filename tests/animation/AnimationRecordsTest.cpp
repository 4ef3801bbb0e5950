/*
 * Checks how animations, tool properties and phoneme keys behave when driven through their type
 * descriptions. The layout tables give the expected stored form, and the first test compares each
 * description with its layout. Later tests write an object to bytes, compare them with a
 * hand-built section, read them back and then shorten some of them to provoke a failure.
 * Operations such as parsing, comparing and renaming go through MetaPerformOperation, with a
 * pointer to the argument as the last parameter. The tests run inside a fixture that sets up the
 * handle table on top of the registered types.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/ToolProps.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/CommaLocale.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace metatest;
using namespace testsupport;

namespace animrecordstest {

// Teardown mirrors setup: the handle table comes up after the base fixture and goes away before
// it, so it exists only while the base setup is in force.
class AnimationRecordsTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        // ASSERT in SetUp makes gtest skip the test body when the table or its empty record cannot
        // be made, so no test runs against a half-built table.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

// In these layouts the first field is the type name, and the list gives the stored members in
// stream order. Reordering entries changes the expected file format, not just the test.
const RefLayout kToolProps{"ToolProps", true, {{"mbHasProps", &kRefBool}}};
const RefLayout kPhonemeKey{"PhonemeKey",
                            false,
                            {{"mPhoneme", &kRefSymbol},
                             {"mFadeInTime", &kRefFloat},
                             {"mHoldTime", &kRefFloat},
                             {"mFadeOutTime", &kRefFloat},
                             {"mTargetContribution", &kRefFloat}}};

const RefLayout kFlags{"Flags", true, {{"mFlags", &kRefInt32}}};
// The values are not stored by the member walk, so they have no place in the layout.
const RefLayout kAnimation{"Animation",
                           false,
                           {{"mVersion", &kRefInt32},
                            {"mFlags", &kFlags},
                            {"mName", &kRefSymbol},
                            {"mLength", &kRefFloat},
                            {"mAdditiveMask", &kRefFloat},
                            {"mToolProps", &kToolProps}}};
const RefLayout kValues = RefArray("DCArray<Ptr<AnimationValueInterfaceBase>>");

// Each case pairs a description with its layout, then lists the file extension, the flags, the
// members with their types and flags, and the operation numbers. Adding a member or an operation
// to one of these types means updating its row here.
TEST_F(AnimationRecordsTest, DescriptionsMatchTheirStoredForm) {
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<Animation>(), &kAnimation, "anm", 0,
         {{"mVersion", "int32"},
          {"mFlags", "Flags"},
          {"mName", "Symbol"},
          {"mLength", "float"},
          {"mAdditiveMask", "float"},
          {"mValues", "DCArray<Ptr<AnimationValueInterfaceBase>>", MetaFlag_NotSerialized},
          {"mToolProps", "ToolProps", 0x20}},
         {11, 15, 3, 22, 74, 75, 72}},
        {TypeDescriptionOf<DCArray<Ptr<AnimationValueInterfaceBase>>>(), &kValues, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass},
          {"mSize", "int32"},
          {"mCapacity", "int32"}},
         {74, 75, 15, 9, 10, 23, 54}},
        {TypeDescriptionOf<ToolProps>(), &kToolProps, nullptr, 0x400000 | MetaFlag_NoBlock, {{"mbHasProps", "bool"}},
         {74}},
        {TypeDescriptionOf<PhonemeKey>(), &kPhonemeKey, nullptr, 0,
         {{"mPhoneme", "Symbol"},
          {"mFadeInTime", "float"},
          {"mHoldTime", "float"},
          {"mFadeOutTime", "float"},
          {"mTargetContribution", "float"}},
         {23, 74, 10, 9}},
    };
    // The case's index is not reported by this loop, so the type named in a failure is the way
    // back to the row.
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

// ---- Animations -----------------------------------------------------------------------------------------

// A value that counts its living copies.
class CountedValue final : public AnimationValueInterfaceBase {
public:
    // Both constructors add one and the destructor takes one away, so sAlive is the exact number
    // of live objects. Leaving the copy constructor out of the count would let Clone unbalance it.
    CountedValue() { ++sAlive; }
    CountedValue(const CountedValue& other) : AnimationValueInterfaceBase(other) { ++sAlive; }
    ~CountedValue() override { --sAlive; }
    // Copies through the real copy constructor, so base-class state such as the name and flags is
    // handed to the base's own copy.
    AnimationValueInterfaceBase* Clone() const override { return new CountedValue(*this); }
    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<float>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}

    // Static and shared by the tests in this process, so a test that uses it must bring it back to
    // zero before it ends.
    static inline int sAlive = 0;
};

TEST_F(AnimationRecordsTest, TheMemberWalkSkipsTheValues) {
    MetaClassDescription* type = TypeDescriptionOf<Animation>();
    auto* animation = static_cast<Animation*>(type->New());
    ASSERT_NE(animation, nullptr);
    // Deliberately not the current version: the expected bytes begin with 4, which shows that
    // writing ignores the number held by the object.
    animation->mVersion = 2;
    animation->mName = Symbol("wave.anm");
    animation->mLength = 1.25f;
    animation->mToolProps.mbHasProps = true;
    EXPECT_EQ(animation->mValues.GetElementType(), MetaCountedPtrDescription()) << "counted pointers share one";

    // The file holds the raw bits of the float, so they are copied out with memcpy; a cast to an
    // integer would convert 1.25 to 1.
    uint32_t lengthBits;
    const float length = 1.25f;
    std::memcpy(&lengthBits, &length, 4);
    // The block's size word counts itself: 4 bytes for the size, 12 for the three zero words and 2
    // for the closing zero bytes make 18.
    const Bytes file = WriteObject(animation, type);
    // The values follow in a block of their own: count, key-data size, groups, then no names to follow.
    EXPECT_EQ(DefaultSectionOf(file), LE32(4) + LE32(0) + LE64(Symbol("wave.anm").GetCRC()) + LE32(lengthBits) +
                                          LE32(0) + Bytes{'0'} + LE32(18) + LE32(0) + LE32(0) + LE32(0) + Bytes({0, 0}))
        << "written in the current version; the tool properties are written as none";
    // Pushed after the file was written, so the bytes still describe an animation without values.
    // It is here to be counted when the animation is deleted below.
    animation->mValues.Push(Ptr<AnimationValueInterfaceBase>(new CountedValue()));

    Animation read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    // The object read back carries the version from the file, 4, not the 2 set on the source.
    EXPECT_EQ(read.mVersion, 4);
    EXPECT_EQ(read.mName, Symbol("wave.anm"));
    EXPECT_EQ(read.mValues.GetSize(), 0);

    float duration = 0.0f;
    // The last argument is where the answer goes: the operation fills in the float from mLength.
    EXPECT_EQ(MetaPerformOperation(animation, type, nullptr, MetaOperation_QueryDuration, &duration), eMetaOp_Succeed);
    EXPECT_EQ(duration, 1.25f);
    String name("renamed.anm");
    EXPECT_EQ(MetaPerformOperation(animation, type, nullptr, MetaOperation_AssignName, &name), eMetaOp_Succeed);
    EXPECT_EQ(animation->mName, Symbol("renamed.anm"));
    // Pairs with type->New() above; the description both allocates and frees the object, so plain
    // delete is not used.
    type->Delete(animation);
    EXPECT_EQ(CountedValue::sAlive, 0) << "the values die with their animation";
}

// The counter tells a deep copy from a shared one: two values in the source plus two clones make
// 4, while shared pointers would leave it at 2.
TEST_F(AnimationRecordsTest, ACopyOwnsCopiesOfTheValues) {
    MetaClassDescription* type = TypeDescriptionOf<Animation>();
    {
        Animation source;
        source.mValues.Push(Ptr<AnimationValueInterfaceBase>(new CountedValue()));
        source.mValues.Push(Ptr<AnimationValueInterfaceBase>(new CountedValue()));
        // Raw aligned storage on the stack, since CopyConstruct builds into memory supplied by the
        // caller. No destructor runs for it automatically.
        alignas(Animation) unsigned char place[sizeof(Animation)];
        auto* copy = static_cast<Animation*>(type->CopyConstruct(place, &source));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->mValues.GetSize(), 2);
        EXPECT_NE(copy->mValues[0].Get(), source.mValues[0].Get());
        EXPECT_EQ(CountedValue::sAlive, 4);

        // Found through the description, the copy reports itself.
        void* object = copy;
        MetaClassDescription* described = nullptr;
        // The object pointer is passed by address because the call may change it; here it must
        // come back the same.
        EXPECT_EQ(type->CastToConcrete(&object, &described), type);
        EXPECT_EQ(object, static_cast<void*>(copy));
        // Destroy ends the object without freeing its storage, which belongs to the stack. The
        // count falls from 4 to 2, so the source's values must survive the copy.
        type->Destroy(copy);
        EXPECT_EQ(CountedValue::sAlive, 2);
    }
    EXPECT_EQ(CountedValue::sAlive, 0);
}

// ---- Tool properties ------------------------------------------------------------------------------------

TEST_F(AnimationRecordsTest, ToolPropertiesAreAlwaysWrittenAsNone) {
    MetaClassDescription* type = TypeDescriptionOf<ToolProps>();
    ToolProps props;
    props.mbHasProps = true;
    EXPECT_EQ(DefaultSectionOf(WriteObject(&props, type)), Text("0"));
    // Writing changes the object too: the flag that was true is false afterwards, so memory agrees
    // with the file.
    EXPECT_FALSE(props.mbHasProps);
}

TEST_F(AnimationRecordsTest, StoredToolPropertiesAreReadPastAndDropped) {
    MetaClassDescription* type = TypeDescriptionOf<ToolProps>();
    MetaClassDescription* setType = TypeDescriptionOf<PropertySet>();
    // An older file: true, then a property set, then the value that follows the props.
    PropertySet stored;
    // A real key makes the stored set non-empty, so reading past it means consuming actual
    // property data.
    int32_t answer = 42;
    ASSERT_TRUE(stored.SetKeyValue(Symbol("Tool Key"), &answer, TypeDescriptionOf<int>(), true));
    const Bytes file = WriteFile([&](MetaStream& s) {
        bool present = true;
        // ASSERT macros return from the enclosing function without a value, so they compile here
        // only because this lambda returns void.
        ASSERT_TRUE(s.ValueBool(&present));
        ASSERT_EQ(MetaPerformOperation(&stored, setType, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
        // A marker straight after the set. If the reader stopped too early or too late, the value
        // read back would not be 0x5A5A.
        int32_t after = 0x5A5A;
        ASSERT_TRUE(s.Value32(&after));
    });

    ToolProps props;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
    EXPECT_EQ(MetaPerformOperation(&props, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
    // Dropping the set does not clear the flag: reading keeps the stored true, and it is the next
    // write that resets it.
    EXPECT_TRUE(props.mbHasProps);
    int32_t after = 0;
    EXPECT_TRUE(stream.Value32(&after));
    EXPECT_EQ(after, 0x5A5A) << "the whole property set was consumed";

    // A stored set cut short fails the value.
    Bytes cut = DefaultSectionOf(file);
    // The last 4 bytes are the marker, so removing 8 also takes 4 from the end of the property
    // set. Removing 4 or fewer would leave the set whole.
    cut.resize(cut.size() - 8);
    ToolProps broken;
    EXPECT_EQ(ReadObject(FileOf(cut), &broken, type), eMetaOp_Fail);
}

// ---- Phoneme keys ---------------------------------------------------------------------------------------

TEST_F(AnimationRecordsTest, PhonemeKeysParseANameAndUpToFourNumbers) {
    // A result of 1 means a name was found. Numbers then fill fade in, hold, fade out and weight
    // in that order, and those not given become 0, 0, 0 and 1.
    const struct Case {
        const char* text;
        int32_t result;
        const char* phoneme;
        float fadeIn, hold, fadeOut, weight;
    } cases[] = {
        {"AA 0.1 0.2 0.3 0.5", 1, "AA", 0.1f, 0.2f, 0.3f, 0.5f},
        {"AA", 1, "AA", 0.0f, 0.0f, 0.0f, 1.0f},
        {"  EE\t0.25", 1, "EE", 0.25f, 0.0f, 0.0f, 1.0f},
        {"OO 1 2 x 4", 1, "OO", 1.0f, 2.0f, 0.0f, 1.0f}, // numbers stop at the first that does not read
        {"", 0, "before", 9.0f, 9.0f, 9.0f, 9.0f},
        {"   ", 0, "before", 9.0f, 9.0f, 9.0f, 9.0f},
    };
    MetaClassDescription* type = TypeDescriptionOf<PhonemeKey>();
    for (const Case& c : cases) {
        PhonemeKey key;
        key.mPhoneme = Symbol("before");
        // 9 is a value no successful case expects, so it separates fields that were reset from
        // fields left alone. "AA" must turn the 9s into 0, 0, 0 and 1, while blank text must keep
        // them.
        key.mFadeInTime = key.mHoldTime = key.mFadeOutTime = key.mTargetContribution = 9.0f;
        String text(c.text);
        EXPECT_EQ(MetaPerformOperation(&key, type, nullptr, MetaOperation_ParseText, &text), c.result) << c.text;
        EXPECT_EQ(key.mPhoneme, Symbol(c.phoneme)) << c.text;
        // Compared exactly, so the parser has to yield the same float as the literal; 0.1 must
        // become 0.1f with no rounding difference.
        EXPECT_EQ(key.mFadeInTime, c.fadeIn) << c.text;
        EXPECT_EQ(key.mHoldTime, c.hold) << c.text;
        EXPECT_EQ(key.mFadeOutTime, c.fadeOut) << c.text;
        EXPECT_EQ(key.mTargetContribution, c.weight) << c.text;
    }

    // A name longer than 255 characters keeps its first 255.
    PhonemeKey key;
    String longName(300, 'p');
    String text = longName + " 0.5";
    ASSERT_EQ(MetaPerformOperation(&key, type, nullptr, MetaOperation_ParseText, &text), 1);
    EXPECT_EQ(key.mPhoneme, Symbol(String(255, 'p')));

    // Numbers are read in the "C" locale whatever the process locale.
    if (SwitchToCommaLocale()) {
        // With a comma as decimal separator, a locale-dependent parse would stop at the point and
        // give 0 instead of 0.5. Systems without such a locale skip this part.
        String decimal("AA 0.5");
        // EXPECT rather than ASSERT, so a failure still reaches RestoreCLocale and later tests do
        // not inherit the comma locale.
        EXPECT_EQ(MetaPerformOperation(&key, type, nullptr, MetaOperation_ParseText, &decimal), 1);
        EXPECT_EQ(key.mFadeInTime, 0.5f);
        RestoreCLocale();
    }
}

TEST_F(AnimationRecordsTest, PhonemeKeysHaveNoTextFormAndCompareByValue) {
    MetaClassDescription* type = TypeDescriptionOf<PhonemeKey>();
    const PhonemeKey neutral;
    EXPECT_EQ(neutral.mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(neutral.mTargetContribution, 1.0f);
    EXPECT_EQ(PhonemeKey::DefaultKey().mPhoneme, Symbol("Neutral"));

    PhonemeKey key;
    String out("unchanged");
    // A result of 0 reports that no text was produced, and the caller's string must keep its
    // content.
    EXPECT_EQ(MetaPerformOperation(&key, type, nullptr, MetaOperation_FormatText, &out), 0);
    EXPECT_EQ(out, "unchanged");

    // The first key is taken by value because the operation needs a non-const object. The verdict
    // arrives in data.mbResult; the return value says only that the comparison ran.
    auto equal = [&](PhonemeKey a, const PhonemeKey& b) {
        MetaEqualsData data;
        data.mpOther = &b;
        EXPECT_EQ(MetaPerformOperation(&a, type, nullptr, MetaOperation_Equals, &data), eMetaOp_Succeed);
        return data.mbResult;
    };
    PhonemeKey zero, negativeZero;
    // The two zeros differ in their sign bit, so a comparison of raw memory would wrongly call
    // these keys different.
    negativeZero.mHoldTime = -0.0f;
    EXPECT_TRUE(equal(zero, negativeZero)) << "0 and -0 are equal floats";
    PhonemeKey other = zero;
    other.mPhoneme = Symbol("AA");
    EXPECT_FALSE(equal(zero, other));
    other = zero;
    other.mTargetContribution = 0.5f;
    EXPECT_FALSE(equal(zero, other));
    PhonemeKey nan = zero;
    nan.mFadeOutTime = std::nanf("");
    EXPECT_FALSE(equal(nan, nan)) << "a NaN time equals nothing, itself included";
}

// The stored form is the 8-byte symbol hash followed by four 4-byte floats, 24 bytes with no
// padding or block size.
TEST_F(AnimationRecordsTest, PhonemeKeysStreamTheirFiveMembers) {
    MetaClassDescription* type = TypeDescriptionOf<PhonemeKey>();
    PhonemeKey key;
    key.mPhoneme = Symbol("AA");
    key.mFadeInTime = 0.25f;
    key.mHoldTime = 0.5f;
    key.mFadeOutTime = 0.75f;
    key.mTargetContribution = 0.5f;
    const Bytes file = WriteObject(&key, type);
    auto f32 = [](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return LE32(bits);
    };
    EXPECT_EQ(DefaultSectionOf(file), LE64(Symbol("AA").GetCRC()) + f32(0.25f) + f32(0.5f) + f32(0.75f) + f32(0.5f));
    PhonemeKey read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mPhoneme, Symbol("AA"));
    EXPECT_EQ(read.mFadeOutTime, 0.75f);

    Bytes cut = DefaultSectionOf(file);
    // Ten bytes hold the whole symbol and 2 of the 4 bytes of the first float, so the read has to
    // fail in the middle of a member.
    cut.resize(10);
    PhonemeKey broken;
    EXPECT_EQ(ReadObject(FileOf(cut), &broken, type), eMetaOp_Fail);
}

} // namespace animrecordstest
