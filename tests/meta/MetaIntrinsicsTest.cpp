/*
 * Tests the built-in value types of the reflection system: their names, sizes and flags, and the
 * operations to stream, parse, format, compare and convert them. Values are driven through
 * MetaPerformOperation with a type description, the route generic code takes, and small templates
 * wrap the common calls. Convert uses the operation registered for the target type, while
 * DefaultConvert calls the general fallback directly, so the tests can show where the two differ.
 * The later parts cover enums, DebugString, Symbol and containers, whose conversion works through
 * the element types.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/meta/MetaFlags.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace metatest;

namespace intrinsictest {

using testsupport::ReferenceNameHash;

class IntrinsicsTest : public MetaRegistered {};

TEST_F(IntrinsicsTest, IndependentHashAgreesWithThePublishedCheck) {
    // The reference hash is checked first against fixed results, because other tests use it to
    // judge the registered type hashes. The upper-case input gives the same result, so the hash
    // ignores letter case.
    EXPECT_EQ(ReferenceNameHash("abc"), 0x66501A349A0E0855ull);
    EXPECT_EQ(ReferenceNameHash("ABC"), 0x66501A349A0E0855ull);
    EXPECT_EQ(ReferenceNameHash("123456789"), 0x6C40DF5F0B497347ull);
}

TEST_F(IntrinsicsTest, DescriptionsCarryTheirFileFormatNamesSizesAndFlags) {
    // One row per type, with the expected numbers written out as literals so that a changed
    // constant in the engine headers cannot change the expectation along with it.
    const struct {
        MetaClassDescription* type;
        const char* name;
        uint32_t size;
        uint32_t flags;
    } cases[] = {
        {TypeDescriptionOf<bool>(), "bool", 1, 0x6},
        {TypeDescriptionOf<int8_t>(), "int8", 1, 0x2},
        {TypeDescriptionOf<uint8_t>(), "uint8", 1, 0x2},
        {TypeDescriptionOf<int16_t>(), "int16", 2, 0x2},
        {TypeDescriptionOf<uint16_t>(), "uint16", 2, 0x2},
        {TypeDescriptionOf<int32_t>(), "int32", 4, 0x6},
        {TypeDescriptionOf<uint32_t>(), "uint32", 4, 0x2},
        {TypeDescriptionOf<int64_t>(), "int64", 8, 0x2},
        {TypeDescriptionOf<uint64_t>(), "uint64", 8, 0x2},
        {TypeDescriptionOf<float>(), "float", 4, 0x6},
        {TypeDescriptionOf<double>(), "double", 8, 0x2},
        {TypeDescriptionOf<String>(), "String", uint32_t(sizeof(String)), 0x4},
        {TypeDescriptionOf<Symbol>(), "Symbol", 8, 0x400002},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type->mHash, ReferenceNameHash(c.name)) << c.name;
        EXPECT_STREQ(c.type->GetTypeName().c_str(), c.name);
        EXPECT_EQ(c.type->mSize, c.size) << c.name;
        // The initialized bit is masked out because it records the state of the description and is
        // not one of the flags listed in the table.
        EXPECT_EQ(c.type->mFlags.load() & ~MetaFlag_Initialized, c.flags) << c.name;
        // The lookup must return the very same description object, not an equal one, since types
        // are compared by pointer in this file.
        EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash(c.name)), c.type) << c.name;
        void* made = c.type->New();
        ASSERT_NE(made, nullptr) << c.name;
        // A zero-filled block of the type's size stands in for a zero value, so a single Equals
        // call can check every numeric type and Symbol.
        void* zero = std::calloc(1, c.size);
        MetaEqualsData equal{false, zero};
        // String is left out because zeroed bytes are not a constructed String, and Equals would
        // treat them as one.
        if (c.type != TypeDescriptionOf<String>()) {
            MetaPerformOperation(made, c.type, nullptr, MetaOperation_Equals, &equal);
            EXPECT_TRUE(equal.mbResult) << c.name << " is made zero";
        }
        std::free(zero);
        c.type->Delete(made);
    }
    MetaClassDescription* symbol = TypeDescriptionOf<Symbol>();
    // A Symbol is described as a single 64-bit member, so following the list must end after it.
    ASSERT_NE(symbol->mpFirstMember, nullptr);
    EXPECT_STREQ(symbol->mpFirstMember->mName, "mCrc64");
    EXPECT_EQ(symbol->mpFirstMember->mpType, TypeDescriptionOf<uint64_t>());
    EXPECT_EQ(symbol->mpFirstMember->mpNextMember, nullptr);
}

TEST_F(IntrinsicsTest, InstallingTwiceKeepsOneEntryPerId) {
    // Installing must be repeatable. A second entry for the same operation would lengthen the list
    // that each lookup walks.
    MetaInstallIntrinsicTypes();
    MetaInstallIntrinsicTypes();
    int count = 0;
    // Walks the type's linked list of operations and counts one id; int stands in for the other
    // types.
    for (MetaOperationEntry* e = TypeDescriptionOf<int>()->mpFirstOperation.load(); e; e = e->mpNext)
        if (e->mId == MetaOperation_StreamMembers) ++count;
    EXPECT_EQ(count, 1);
}

// ---- Stream, parse, format ------------------------------------------------------------------------------

// Every intrinsic type: set from text (id 10), written and read back through id 74, compared (id 9) and
// turned back into text (id 23).
TEST_F(IntrinsicsTest, EveryIntrinsicTypeRoundTripsThroughAStream) {
    // The formatted text is a separate column because it can differ from the input: "true" comes
    // back as "True", 1.5 gains six decimals, and int8 65 is printed as the character "A". The
    // large numbers lie near the ends of their ranges, where a wrong width or sign would show.
    const struct {
        MetaClassDescription* type;
        const char* text;
        const char* formatted;
    } cases[] = {
        {TypeDescriptionOf<bool>(), "true", "True"},
        {TypeDescriptionOf<int8_t>(), "65", "A"},
        {TypeDescriptionOf<uint8_t>(), "250", "250"},
        {TypeDescriptionOf<int16_t>(), "-30000", "-30000"},
        {TypeDescriptionOf<uint16_t>(), "65000", "65000"},
        {TypeDescriptionOf<int32_t>(), "-2000000000", "-2000000000"},
        {TypeDescriptionOf<uint32_t>(), "4000000000", "4000000000"},
        {TypeDescriptionOf<int64_t>(), "-9000000000000000000", "-9000000000000000000"},
        {TypeDescriptionOf<uint64_t>(), "18000000000000000000", "18000000000000000000"},
        {TypeDescriptionOf<float>(), "1.5", "1.500000"},
        {TypeDescriptionOf<double>(), "-2.25", "-2.250000"},
        {TypeDescriptionOf<String>(), "hello world", "hello world"},
    };
    for (const auto& c : cases) {
        const std::string name = c.type->GetTypeName().c_str();
        void* value = c.type->New();
        // A second object receives the value, so a read that does nothing leaves the default and
        // fails the comparison.
        void* read = c.type->New();
        String text = c.text;
        ASSERT_EQ(MetaPerformOperation(value, c.type, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed)
            << name;

        const Bytes file = WriteObject(value, c.type);
        EXPECT_TRUE(TableOf(file).empty()) << name << ": plain values add no version entry";
        // Numbers take exactly their own size. A String takes a 4-byte length and its characters
        // without a terminator, so "hello world" takes 4 + 11 = 15 bytes.
        EXPECT_EQ(DefaultSectionOf(file).size(),
                  c.type == TypeDescriptionOf<String>() ? 4 + std::strlen(c.text) : c.type->mSize)
            << name << ": no block";
        EXPECT_EQ(ReadObject(file, read, c.type), eMetaOp_Succeed) << name;

        // The comparison reaches the original through the pointer stored in the data, and the
        // result starts as false so that an operation that never sets it cannot pass.
        MetaEqualsData equal{false, value};
        EXPECT_EQ(MetaPerformOperation(read, c.type, nullptr, MetaOperation_Equals, &equal), eMetaOp_Succeed);
        EXPECT_TRUE(equal.mbResult) << name;
        String formatted;
        EXPECT_EQ(MetaPerformOperation(read, c.type, nullptr, MetaOperation_FormatText, &formatted), eMetaOp_Succeed);
        EXPECT_EQ(formatted, c.formatted) << name;
        c.type->Delete(value);
        c.type->Delete(read);
    }

    // Symbol is handled apart from the table because it cannot be turned back into text, which the
    // loop requires.
    Symbol symbol("Some.Name"), readSymbol;
    MetaClassDescription* symbolType = TypeDescriptionOf<Symbol>();
    EXPECT_EQ(ReadObject(WriteObject(&symbol, symbolType), &readSymbol, symbolType), eMetaOp_Succeed);
    EXPECT_EQ(readSymbol, symbol);
}

TEST_F(IntrinsicsTest, FloatBitsSurviveTheStreamExactly) {
    // These values are easily altered by arithmetic or a text form: negative zero, NaN, infinity,
    // the smallest denormal and a number close to the largest float.
    const float values[] = {-0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(), 3.4e38f};
    MetaClassDescription* type = TypeDescriptionOf<float>();
    for (float v : values) {
        // 7 is not among the tested values, so a read that leaves the variable alone is caught.
        float read = 7.0f;
        EXPECT_EQ(ReadObject(WriteObject(&v, type), &read, type), eMetaOp_Succeed);
        // Bytes are compared because == would reject NaN against itself and would accept 0 for
        // negative zero.
        EXPECT_EQ(std::memcmp(&read, &v, 4), 0) << v;
    }
}

// Returns whatever the variable holds after parsing. The result code is ignored on purpose: a
// failed parse shows up as the unchanged starting value.
template <class T>
T Parsed(const char* text, T before) {
    T value = before;
    String in = text;
    MetaPerformOperation(&value, TypeDescriptionOf<T>(), nullptr, MetaOperation_ParseText, &in);
    return value;
}

// The counterpart of Parsed, for checking the result code rather than the value.
template <class T>
int32_t ParseResult(const char* text) {
    T value{};
    String in = text;
    return MetaPerformOperation(&value, TypeDescriptionOf<T>(), nullptr, MetaOperation_ParseText, &in);
}

// Works on its own copy of the value, so literals can be passed directly.
template <class T>
String Formatted(T value) {
    String out;
    MetaPerformOperation(&value, TypeDescriptionOf<T>(), nullptr, MetaOperation_FormatText, &out);
    return out;
}

TEST_F(IntrinsicsTest, ParsingFollowsTheCLibraryAndTheEngineRules) {
    // An unknown word sets a bool to false instead of keeping the old value, which is why the
    // starting value here is true.
    EXPECT_FALSE(Parsed<bool>("yes", true));
    EXPECT_TRUE(Parsed<bool>("T", false));
    // The whole text must match: one trailing space is enough to make it false.
    EXPECT_FALSE(Parsed<bool>("true ", true));
    for (const char* yes : {"true", "1", "True", "TRUE", "t", "T"}) EXPECT_TRUE(Parsed<bool>(yes, false)) << yes;
    // The number is cut to the low byte: 300 - 256 = 44.
    EXPECT_EQ(Parsed<int8_t>("300", 0), 44);
    // Wraps in the same way: -1 in 16 unsigned bits is 65535.
    EXPECT_EQ(Parsed<uint16_t>("-1", 0), 65535);
    // 32-bit parsing stops at the first character that is not a digit and keeps what it has. Text
    // with no digits at all gives 0, not the old value, as the next check shows.
    EXPECT_EQ(Parsed<int32_t>("12abc", 0), 12);
    EXPECT_EQ(Parsed<int32_t>("nothing", 5), 0);
    EXPECT_EQ(Parsed<int64_t>("-12", 0), -12);
    // The 64-bit parser is stricter than the 32-bit one: "12a" fails as a whole and 99 stays,
    // where int32 would have taken 12.
    EXPECT_EQ(Parsed<int64_t>("12a", 99), 99) << "a stray character keeps the old value";
    EXPECT_EQ(ParseResult<int64_t>("12a"), eMetaOp_Fail);
    // Empty text and a lone minus sign contain no stray character, so they count as 0 and do
    // replace the old value.
    EXPECT_EQ(Parsed<int64_t>("", 99), 0);
    EXPECT_EQ(Parsed<int64_t>("-", 99), 0);
    EXPECT_EQ(Parsed<uint64_t>("18446744073709551615", 0), UINT64_MAX);
    // The unsigned 64-bit parser has no place for a sign, so the minus is a stray character and 5
    // is kept, unlike uint16 above, which wraps.
    EXPECT_EQ(Parsed<uint64_t>("-1", 5), 5u);
    EXPECT_EQ(Parsed<float>("0.5", 0), 0.5f);
    // Floating-point text without a number gives 0 and overwrites the old value.
    EXPECT_EQ(Parsed<double>("abc", 1), 0.0);
    EXPECT_EQ(Parsed<String>("text", String("old")), "text");
}

TEST_F(IntrinsicsTest, FormattingUsesTheEngineForms) {
    EXPECT_EQ(Formatted(1.5f), "1.500000");
    // int8 is formatted as a character, while uint8 below is formatted as a number.
    EXPECT_EQ(Formatted(int8_t(65)), "A");
    EXPECT_EQ(Formatted(false), "False");
    EXPECT_EQ(Formatted(uint8_t(7)), "7");
    EXPECT_EQ(Formatted(int16_t(-7)), "-7");
    // The largest uint32 would print as -1 if it went through a signed conversion.
    EXPECT_EQ(Formatted(uint32_t(4294967295u)), "4294967295");
    // The smallest int64 has no positive counterpart, so a formatter that simply negated the value
    // first would get it wrong.
    EXPECT_EQ(Formatted(int64_t(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(Formatted(0.1), "0.100000");
}

// ---- Equality -------------------------------------------------------------------------------------------

template <class T>
bool Same(T a, T b) {
    // Checks that the operation itself succeeded, then returns its verdict, so a false result
    // means "different" and not "could not compare".
    MetaEqualsData data{false, &b};
    EXPECT_EQ(MetaPerformOperation(&a, TypeDescriptionOf<T>(), nullptr, MetaOperation_Equals, &data),
              eMetaOp_Succeed);
    return data.mbResult;
}

TEST_F(IntrinsicsTest, EqualityComparesTheValuesBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both answers are the opposite of what == gives for floats: identical NaN bits are equal, and
    // 0 and -0 differ because of the sign bit.
    EXPECT_TRUE(Same(nan, nan)) << "the same NaN bits";
    EXPECT_FALSE(Same(0.0f, -0.0f));
    EXPECT_FALSE(Same(0.0, -0.0));
    EXPECT_TRUE(Same(int64_t(-3), int64_t(-3)));
    EXPECT_FALSE(Same(uint64_t(1), uint64_t(2)));
    EXPECT_TRUE(Same(String("ab"), String("ab")));
    // The second String is built with an explicit length of 3, so its trailing zero character
    // counts. A comparison that stopped at the terminator would call the two equal.
    EXPECT_FALSE(Same(String("ab"), String("ab\0", 3)));
    // Symbols hold a hash that ignores letter case, so these two have the same bytes.
    EXPECT_TRUE(Same(Symbol("Hero"), Symbol("HERO")));
    EXPECT_FALSE(Same(Symbol("Hero"), Symbol("Villain")));
}

// ---- Conversion -----------------------------------------------------------------------------------------

int32_t Convert(void* to, MetaClassDescription* toType, const void* from, MetaClassDescription* fromType) {
    MetaConvertData data{from, fromType};
    return MetaPerformOperation(to, toType, nullptr, MetaOperation_Convert, &data);
}

// Skips the target type's own operation and calls the fallback directly, to show what it can do
// where the registered one refuses.
int32_t DefaultConvert(void* to, MetaClassDescription* toType, const void* from, MetaClassDescription* fromType) {
    MetaConvertData data{from, fromType};
    return MetaDefaultConvert(to, toType, nullptr, &data);
}

// The conversions between the colour types and into Vector2 are tested with those types
// (tests/core/MathDescriptionTest.cpp).

TEST_F(IntrinsicsTest, NumbersConvertOnlyWhereTheirOperationsAllow) {
    MetaClassDescription* i32 = TypeDescriptionOf<int32_t>();
    MetaClassDescription* u32 = TypeDescriptionOf<uint32_t>();
    MetaClassDescription* i16 = TypeDescriptionOf<int16_t>();
    MetaClassDescription* u64 = TypeDescriptionOf<uint64_t>();
    MetaClassDescription* flags = TypeDescriptionOf<Flags>();

    int32_t i = 0;
    const bool yes = true;
    EXPECT_EQ(Convert(&i, i32, &yes, TypeDescriptionOf<bool>()), eMetaOp_Succeed);
    EXPECT_EQ(i, 1);
    // The top bit is set, so a detour through a signed or narrower type would be noticed.
    const uint32_t word = 0x80000001u;
    uint32_t u = 0;
    EXPECT_EQ(Convert(&u, u32, &word, flags), eMetaOp_Succeed);
    EXPECT_EQ(u, word);

    // uint32 from uint64 and int16 from int32 are the default's; the types' own operations refuse them.
    const uint64_t big = 0x1234567800000009ull;
    // The same pair is tried twice. The registered operation refuses to narrow; the fallback keeps
    // the low 32 bits of 0x1234567800000009, which are 9.
    EXPECT_EQ(Convert(&u, u32, &big, u64), eMetaOp_Fail);
    EXPECT_EQ(DefaultConvert(&u, u32, &big, u64), eMetaOp_Succeed);
    EXPECT_EQ(u, 9u);
    // 0x12345 needs 17 bits, so the fallback's cut to 16 bits drops the leading 1 and leaves
    // 0x2345.
    const int32_t wide = 0x12345;
    int16_t narrow = 0;
    EXPECT_EQ(Convert(&narrow, i16, &wide, i32), eMetaOp_Fail);
    EXPECT_EQ(DefaultConvert(&narrow, i16, &wide, i32), eMetaOp_Succeed);
    EXPECT_EQ(narrow, 0x2345);
    // With equal types on both sides the fallback is a plain copy.
    EXPECT_EQ(DefaultConvert(&i, i32, &wide, i32), eMetaOp_Succeed);
    EXPECT_EQ(i, wide);

    String s = "x";
    // A number is not turned into text by conversion; that is what the FormatText operation is
    // for.
    EXPECT_EQ(Convert(&s, TypeDescriptionOf<String>(), &wide, i32), eMetaOp_Fail);
    double d = 1.0;
    EXPECT_EQ(Convert(&d, TypeDescriptionOf<double>(), &wide, i32), eMetaOp_Fail) << "no default conversion";
}

TEST_F(IntrinsicsTest, EnumsAndTheOlderAlignmentConvertThroughTheDefault) {
    // An enumeration reaches int32 through its EnumBase base.
    MetaClassDescription* horizontal = TypeDescriptionOf<EnumHTextAlignmentType>();
    MetaClassDescription* vertical = TypeDescriptionOf<EnumVTextAlignmentType>();
    // TextAlignmentType packs both directions into one number, and the two enums above each take
    // their own part out of it.
    MetaClassDescription* combined = TypeDescriptionOf<TextAlignmentType>();
    EXPECT_TRUE(horizontal->HasFlags(MetaFlag_Enum));
    ASSERT_NE(horizontal->FindMember("Baseclass_EnumBase"), nullptr);
    EXPECT_EQ(horizontal->FindMember("Baseclass_EnumBase")->mpType, TypeDescriptionOf<EnumBase>());
    EnumHTextAlignmentType centered;
    centered.mVal = 2;
    int32_t i = 0;
    // The source is an enum and the target a plain int32, so the number has to be found through
    // the enum's description, and 2 must arrive unchanged.
    EXPECT_EQ(DefaultConvert(&i, TypeDescriptionOf<int32_t>(), &centered, horizontal), eMetaOp_Succeed);
    EXPECT_EQ(i, 2);

    // Bits 1, 2 and 4 become horizontal values 1, 2 and 3; bits 8, 16 and 32 become the same three
    // vertical values. A bit of the other direction gives 0, and so does 6, which sets two
    // horizontal bits at once.
    const struct {
        int32_t from;
        MetaClassDescription* to;
        int32_t expected;
    } cases[] = {
        {1, horizontal, 1}, {2, horizontal, 2}, {4, horizontal, 3}, {6, horizontal, 0}, {8, horizontal, 0},
        {8, vertical, 1},   {16, vertical, 2},  {32, vertical, 3},  {4, vertical, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1 because 0 is a valid answer here and must be seen to be written.
        int32_t out = -1;
        EXPECT_EQ(Convert(&out, c.to, &c.from, combined), eMetaOp_Succeed);
        EXPECT_EQ(out, c.expected) << c.from;
    }

    // Names in and out; an int32 converts straight in.
    String text;
    EXPECT_EQ(MetaPerformOperation(&centered, horizontal, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Centered");
    EnumVTextAlignmentType bottom;
    String name = "Bottom";
    EXPECT_EQ(MetaPerformOperation(&bottom, vertical, nullptr, MetaOperation_ParseText, &name), eMetaOp_Succeed);
    EXPECT_EQ(bottom.mVal, 3);
    const int32_t three = 3;
    EnumHTextAlignmentType right;
    // An int32 is taken as the enum's own number, not as alignment bits: 3 stays 3.
    EXPECT_EQ(Convert(&right, horizontal, &three, TypeDescriptionOf<int32_t>()), eMetaOp_Succeed);
    EXPECT_EQ(right.mVal, 3);
}

// A debug text lives in memory only: written as an empty text, read and dropped.
TEST_F(IntrinsicsTest, DebugStringsAreNeverStored) {
    MetaClassDescription* type = TypeDescriptionOf<DebugString>();
    DebugString text("only in memory");
    const Bytes file = WriteFile([&](MetaStream& s) {
        EXPECT_EQ(MetaPerformOperation(&text, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
    });
    // Four zero bytes are the length of an empty text, so the file still has a String in that
    // place and a reader stays in step.
    EXPECT_EQ(DefaultSectionOf(file), LE32(0));
    DebugString read("kept");
    MetaStream reader;
    // The file is made by hand with a real text in it, since writing a DebugString would always
    // store an empty one.
    ASSERT_TRUE(reader.Open(StreamOf(FileOf(StoredString("stored text"))), eMetaStream_Read, nullptr));
    EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &reader), eMetaOp_Succeed);
    EXPECT_EQ(read, "kept");
    // The text has to be skipped in full even though it is dropped; otherwise the next value in
    // the stream would be read from the wrong position.
    EXPECT_EQ(reader.StreamPosition(), reader.StreamSize()) << "the stored text is consumed";
    const String source = "copied";
    // The restriction applies to streams: converting from a String in memory does replace the
    // text.
    EXPECT_EQ(Convert(&read, type, &source, TypeDescriptionOf<String>()), eMetaOp_Succeed);
    EXPECT_EQ(read, "copied");
}

TEST_F(IntrinsicsTest, SymbolOperations) {
    MetaClassDescription* symbol = TypeDescriptionOf<Symbol>();
    Symbol s;
    const String name = "Prefs.Prop";
    // Converting from a String hashes its text, so the result equals a Symbol made from the
    // lower-case name.
    EXPECT_EQ(Convert(&s, symbol, &name, TypeDescriptionOf<String>()), eMetaOp_Succeed);
    EXPECT_EQ(s, Symbol("prefs.prop"));
    const int32_t number = 3;
    EXPECT_EQ(Convert(&s, symbol, &number, TypeDescriptionOf<int32_t>()), eMetaOp_Fail);

    String text = "abc";
    EXPECT_EQ(MetaPerformOperation(&s, symbol, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed);
    // The same number as in the reference hash check at the top, which ties Symbol parsing to that
    // hash.
    EXPECT_EQ(s.mCrc64, 0x66501A349A0E0855ull);
    // A null text is accepted and clears the Symbol. It is parsed after "abc", so the empty result
    // cannot be left over from the start.
    EXPECT_EQ(MetaPerformOperation(&s, symbol, nullptr, MetaOperation_ParseText, nullptr), eMetaOp_Succeed);
    EXPECT_TRUE(s.IsEmpty());
    // A null target also reports success, so callers cannot take the result code as proof that
    // something was stored.
    EXPECT_EQ(MetaPerformOperation(nullptr, symbol, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed);

    // Formatting succeeds but overwrites the old text with an empty one, because the hash cannot
    // be turned back into a name.
    String formatted = "old";
    s = Symbol("abc");
    EXPECT_EQ(MetaPerformOperation(&s, symbol, nullptr, MetaOperation_FormatText, &formatted), eMetaOp_Succeed);
    EXPECT_EQ(formatted, "") << "a Symbol keeps no text";
}

} // namespace intrinsictest

// ---- Containers -----------------------------------------------------------------------------------------

namespace intrinsictest {

// A container type as the container descriptions present it: the interface as its base-class member.
template <class C>
MetaClassDescription* DescribeContainer(const char* name) {
    // The base-class member is added before Publish, so the description is complete by the time it
    // can be looked up. The pointer stays usable after return; the tests here do not free it.
    MetaClassDescription* d = MetaClassDescription::NewRuntime(name, sizeof(C));
    MetaDescriptionBuilder b(*d);
    // The offset lets code that holds an untyped pointer to the container find the
    // ContainerInterface inside it, which is how the conversion reaches the elements.
    b.Member("Baseclass_ContainerInterface", MetaBaseOffset<C, ContainerInterface>(),
             TypeDescriptionOf<ContainerInterface>(), MetaMemberFlag_BaseClass);
    d->Publish();
    return d;
}

TEST_F(IntrinsicsTest, ContainersConvertElementByElement) {
    // Each container type used below needs its own description, because the conversion is chosen
    // from the two descriptions and the pointers carry no type.
    MetaClassDescription* bools = DescribeContainer<DCArray<bool>>("DCArray<bool>");
    MetaClassDescription* ints = DescribeContainer<DCArray<int>>("DCArray<int>");
    MetaClassDescription* byInt = DescribeContainer<Map<int, int>>("Map<int,int,less<int>>");
    MetaClassDescription* byString = DescribeContainer<Map<String, int>>("Map<String,int,less<String>>");
    MetaClassDescription* bySymbol = DescribeContainer<Map<Symbol, int>>("Map<Symbol,int,less<Symbol>>");

    DCArray<bool> flags;
    for (bool b : {true, false, true}) flags.Push(b);
    DCArray<int> numbers;
    // The target's element type differs from the source's, so each bool is converted to an int and
    // true, false, true becomes 1, 0, 1.
    EXPECT_EQ(Convert(&numbers, ints, &flags, bools), eMetaOp_Succeed);
    ASSERT_EQ(numbers.GetSize(), 3);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 0);
    EXPECT_EQ(numbers[2], 1);

    // Positions become the keys of a keyed destination, in order (values that read the same backwards
    // would hide a reversed order).
    numbers[0] = 7;
    numbers[1] = 40;
    numbers[2] = -3;
    Map<int, int> positions;
    EXPECT_EQ(Convert(&positions, byInt, &numbers, ints), eMetaOp_Succeed);
    // An array has no keys, so 7 at position 0 gets key 0, 40 gets key 1 and -3 gets key 2.
    EXPECT_EQ(positions, (Map<int, int>{{0, 7}, {1, 40}, {2, -3}}));

    // Keys are converted where their types differ.
    Map<String, int> named;
    named["Alpha"] = 1;
    named["Beta"] = 2;
    Map<Symbol, int> hashed;
    EXPECT_EQ(Convert(&hashed, bySymbol, &named, byString), eMetaOp_Succeed);
    // The String keys are hashed into Symbols, so "Alpha" is found as "alpha"; the int values are
    // carried over as they are.
    EXPECT_EQ(hashed, (Map<Symbol, int>{{Symbol("alpha"), 1}, {Symbol("beta"), 2}}));

    // A container and a plain value do not convert.
    int single = 0;
    // The element type matches the target here, so it is the container itself that makes the
    // conversion fail.
    EXPECT_EQ(Convert(&single, TypeDescriptionOf<int>(), &numbers, ints), eMetaOp_Fail);
}

} // namespace intrinsictest
