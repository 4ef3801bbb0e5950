/*
 * Writes small streams into memory through MetaStream, compares the resulting bytes with layouts
 * put together by hand, and reads them back. The record types at the top are described to the meta
 * system by template specializations, so the same bytes can be reached through the single value
 * calls or through MetaPerformOperation and its member walk. Expected files follow one pattern:
 * the magic, the sizes of the default, debug and async sections, the count of version entries, the
 * entries of 12 bytes, then the sections. Reading tests feed such files back whole, cut short or
 * altered, and check values, positions and the error list. Blocks, sections and nested streams are
 * entered and left in pairs, and the tests keep that order in writer and reader alike.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

using namespace metatest;

// ---- Described records used by the stream tests ---------------------------------------------------------

namespace streamtest {

// Mixes a symbol with a text in one record. The symbol puts a second type into the version table
// and an entry into the debug section, which Entry, having no symbol, does not. The defaults are
// the values a fresh object shows before it is read into.
struct Record {
    int32_t mCount = 0;
    float mScale = 0.0f;
    String mName;
    Symbol mId;
    bool mbOn = false;
};

// Numbers, a text in a block and a bool: what the member walk moves inline.
struct Entry {
    // With an empty label an entry takes 19 stored bytes: 4 for mId, 4 for mX, 8 for the label's
    // block word and length word, 1 for mbOn and 2 for mTag. The bool and the tag come after the
    // text, so a text read to the wrong end shows in them.
    int32_t mId = 0;
    float mX = 0.0f;
    String mLabel;
    bool mbOn = false;
    uint16_t mTag = 0;
};

// The same record type stands on both sides of a two byte number. If the first record ended at a
// wrong position, mTag and mSecond would be read from shifted bytes.
struct Outer {
    Record mFirst;
    uint16_t mTag = 0;
    Record mSecond;
};

// A fixed record (a symbol and a number, in a block as a member), and runs of them between other members.
struct Link {
    // Stored as a member it takes 16 bytes: a size word of 4, the symbol's 8 and the number's 4.
    // StoredLink builds just that.
    Symbol mId;
    int32_t mKind = 0;
};

// The order matters to RunsOfFixedMembersAreReadAsOneRecord: four members of fixed stored size,
// then a text that ends the run, then one more link on its own. Moving mNote or adding a member
// changes the member counts, byte sums and block counts expected there.
struct Chain {
    Link mFrom;
    Link mTo;
    Symbol mName;
    int32_t mCount = 0;
    String mNote;
    Link mLast;
};

// Numbers only, some next to each other in the object and some apart: the record of their run moves each
// stretch that lies together both in the object and in the stored form as one span.
struct Spans {
    // Three single bytes fill object offsets 0 to 2. The stored form has no padding, so the number
    // after them starts at stored position 3, while in the object it has to wait for its
    // alignment. That gap is what ends the first span.
    uint8_t mA = 0;
    uint8_t mB = 0;
    uint8_t mC = 0;
    int32_t mD = 0;  // apart from mC (padding before it), next to it in the stored form
    float mE = 0.0f;
    uint16_t mF = 0;
    double mG = 0.0; // apart from mF again
    int64_t mH = 0;
    int64_t mI = 0;
};

} // namespace streamtest

// These specializations belong to the template's own namespace, which is why streamtest is closed
// here and opened again further down. They also have to stand before the first use that would
// instantiate the template for these types, so a new record needs its name and set up in this
// stretch, ahead of the tests.
template <>
struct MetaTypeName<streamtest::Spans> {
    static constexpr auto kName = MetaName("MetaStreamTestSpans");
};
template <>
struct MetaTypeSetUp<streamtest::Spans> {
    static void Describe(MetaTypeBuilder<streamtest::Spans>& b) {
        // Members are registered in the order they are declared, and the expected bytes in the
        // tests list them in that order too. A member added to the struct but not here would not
        // be part of the described type.
        b.Member("mA", &streamtest::Spans::mA);
        b.Member("mB", &streamtest::Spans::mB);
        b.Member("mC", &streamtest::Spans::mC);
        b.Member("mD", &streamtest::Spans::mD);
        b.Member("mE", &streamtest::Spans::mE);
        b.Member("mF", &streamtest::Spans::mF);
        b.Member("mG", &streamtest::Spans::mG);
        b.Member("mH", &streamtest::Spans::mH);
        b.Member("mI", &streamtest::Spans::mI);
    }
};
template <>
struct MetaTypeName<streamtest::Record> {
    static constexpr auto kName = MetaName("MetaStreamTestRecord");
};
template <>
struct MetaTypeName<streamtest::Entry> {
    static constexpr auto kName = MetaName("MetaStreamTestEntry");
};
template <>
struct MetaTypeName<streamtest::Outer> {
    static constexpr auto kName = MetaName("MetaStreamTestOuter");
};
template <>
struct MetaTypeName<streamtest::Link> {
    static constexpr auto kName = MetaName("MetaStreamTestLink");
};
template <>
struct MetaTypeName<streamtest::Chain> {
    static constexpr auto kName = MetaName("MetaStreamTestChain");
};
template <>
struct MetaTypeSetUp<streamtest::Link> {
    static void Describe(MetaTypeBuilder<streamtest::Link>& b) {
        // StoredLink writes the symbol before the number, so these two calls and that helper have
        // to agree.
        b.Member("mId", &streamtest::Link::mId);
        b.Member("mKind", &streamtest::Link::mKind);
    }
};
template <>
struct MetaTypeSetUp<streamtest::Chain> {
    static void Describe(MetaTypeBuilder<streamtest::Chain>& b) {
        // The index of each member here is its index in the table that
        // RunsOfFixedMembersAreReadAsOneRecord walks: mFrom is entry 0 and mLast is entry 5.
        b.Member("mFrom", &streamtest::Chain::mFrom);
        b.Member("mTo", &streamtest::Chain::mTo);
        b.Member("mName", &streamtest::Chain::mName);
        b.Member("mCount", &streamtest::Chain::mCount);
        b.Member("mNote", &streamtest::Chain::mNote);
        b.Member("mLast", &streamtest::Chain::mLast);
    }
};
template <>
struct MetaTypeSetUp<streamtest::Record> {
    static void Describe(MetaTypeBuilder<streamtest::Record>& b) {
        // DescribedRecordHasItsExactFileLayout spells out this sequence byte for byte, so a
        // reordering here changes both the section and what that test has to expect.
        b.Member("mCount", &streamtest::Record::mCount);
        b.Member("mScale", &streamtest::Record::mScale);
        b.Member("mName", &streamtest::Record::mName);
        b.Member("mId", &streamtest::Record::mId);
        b.Member("mbOn", &streamtest::Record::mbOn);
    }
};
template <>
struct MetaTypeSetUp<streamtest::Entry> {
    static void Describe(MetaTypeBuilder<streamtest::Entry>& b) {
        // EntryBytes, and the hand-built heads and tails of the described bool and text block
        // tests, repeat this order.
        b.Member("mId", &streamtest::Entry::mId);
        b.Member("mX", &streamtest::Entry::mX);
        b.Member("mLabel", &streamtest::Entry::mLabel);
        b.Member("mbOn", &streamtest::Entry::mbOn);
        b.Member("mTag", &streamtest::Entry::mTag);
    }
};
template <>
struct MetaTypeSetUp<streamtest::Outer> {
    static void Describe(MetaTypeBuilder<streamtest::Outer>& b) {
        b.Member("mFirst", &streamtest::Outer::mFirst);
        b.Member("mTag", &streamtest::Outer::mTag);
        b.Member("mSecond", &streamtest::Outer::mSecond);
    }
};

namespace streamtest {

// Adds no members, so the tests share no state through the fixture; googletest makes a new object
// of it for each test.
class MetaStreamTest : public MetaRegistered {};

// No member keeps its default, so one that the reader skipped shows up when the result is
// compared. The layout test spells out 7, 2.5 (0x40200000), "abc" and "Hero" in its expected
// bytes; change them here and there together.
Record SampleRecord() {
    Record r;
    r.mCount = 7;
    r.mScale = 2.5f;
    r.mName = "abc";
    r.mId = Symbol("Hero");
    r.mbOn = true;
    return r;
}

// The float is compared exactly, which works because its bits are stored and read unchanged. A NaN
// in mScale would make even identical records differ.
bool SameRecord(const Record& a, const Record& b) {
    return a.mCount == b.mCount && a.mScale == b.mScale && a.mName == b.mName && a.mId == b.mId && a.mbOn == b.mbOn;
}

// Opens a file for reading; the test fails when it does not open.
void OpenForRead(MetaStream& stream, const Bytes& file) {
    // ASSERT_TRUE leaves only this helper, which is why it has to return void. The calling test
    // goes on after a failed open, with a reader that is closed.
    ASSERT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
}

// ---- Byte layouts ---------------------------------------------------------------------------------------

TEST_F(MetaStreamTest, ValuesAreStoredLittleEndianInTheirOwnWidth) {
    // The values are chosen so that their byte order and width show: 0x1234 must come out as 34
    // 12, and -3 in 16 bits as FD FF. The 32 bit variables are used twice, since ValueLong and
    // ValueULong store four bytes as well.
    const Bytes file = WriteFile([](MetaStream& s) {
        int8_t i8 = -2;
        uint8_t u8 = 0xAB;
        int16_t i16 = -3;
        uint16_t u16 = 0x1234;
        int32_t i32 = -4;
        uint32_t u32 = 0xDEADBEEF;
        int64_t i64 = -5;
        uint64_t u64 = 0x0102030405060708ull;
        float f = 1.0f;
        double d = -2.0;
        bool t = true, f0 = false;
        // The chain stops at the first value that fails, so a single refusal also leaves the
        // section shorter than expected.
        EXPECT_TRUE(s.Value8(&i8) && s.ValueU8(&u8) && s.Value16(&i16) && s.ValueU16(&u16) && s.Value32(&i32) &&
                    s.ValueU32(&u32) && s.ValueLong(&i32) && s.ValueULong(&u32) && s.Value64(&i64) &&
                    s.ValueU64(&u64) && s.ValueFloat(&f) && s.ValueDouble(&d) && s.ValueBool(&t) && s.ValueBool(&f0));
    });
    // The section is 52 bytes in all. Floating point values are given as their IEEE bits, 1.0f as
    // 0x3F800000 and -2.0 as 0xC000000000000000, and a bool takes one byte holding the character
    // '1' or '0' and not the number.
    const Bytes expected = Bytes{0xFE, 0xAB, 0xFD, 0xFF, 0x34, 0x12} + LE32(uint32_t(-4)) + LE32(0xDEADBEEF) +
                           LE32(uint32_t(-4)) + LE32(0xDEADBEEF) + LE64(uint64_t(-5)) + LE64(0x0102030405060708ull) +
                           LE32(0x3F800000) + LE64(0xC000000000000000ull) + Bytes{'1', '0'};
    EXPECT_EQ(DefaultSectionOf(file), expected);
}

TEST_F(MetaStreamTest, EmptyStreamIsTwentyBytesOfHeaderAndReadsBackWithAllVersionsMatching) {
    const Bytes file = WriteFile([](MetaStream&) {});
    // The magic and four zero words: the three section sizes and the count of version entries.
    // Nothing follows them, as no type was written.
    EXPECT_EQ(file, Text("5VSM") + LE32(0) + LE32(0) + LE32(0) + LE32(0));

    MetaStream reader;
    OpenForRead(reader, file);
    EXPECT_EQ(reader.mStreamVersion, 5);
    // With no entries in the table there is none that could differ from the types in the program,
    // so the flag is set.
    EXPECT_TRUE(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
    EXPECT_EQ(reader.StreamSize(), 0u);
    // Close answers the size of the file, here the bare header. The second call finds the stream
    // closed and answers 0, so closing twice is allowed.
    EXPECT_EQ(reader.Close(), 20u);
    EXPECT_EQ(reader.Close(), 0u) << "closing a closed stream does nothing";
}

TEST_F(MetaStreamTest, StringsAreALengthAndTheirBytes) {
    // The length word counts the characters alone, and no terminator is stored: "abc" takes 4 + 3
    // bytes and the empty text just its zero length.
    const struct {
        const char* text;
        Bytes stored;
    } cases[] = {
        {"", LE32(0)},
        {"abc", Bytes{0x03, 0, 0, 0, 0x61, 0x62, 0x63}},
    };
    for (const auto& c : cases) {
        String value = c.text;
        const Bytes file = WriteFile([&](MetaStream& s) { EXPECT_TRUE(s.ValueString(&value)); });
        EXPECT_EQ(DefaultSectionOf(file), c.stored) << c.text;
    }
}

TEST_F(MetaStreamTest, EmptyBlockIsTheSingleWordFour) {
    const Bytes file = WriteFile([](MetaStream& s) {
        // A block's size word counts itself. The empty block is therefore 4, and the one around a
        // two byte number is 4 + 2 = 6.
        s.EnterBlock();
        s.LeaveBlock();
        s.EnterBlock();
        uint16_t v = 0x0201;
        s.ValueU16(&v);
        s.LeaveBlock();
    });
    EXPECT_EQ(DefaultSectionOf(file), LE32(4) + LE32(6) + Bytes({1, 2}));

    MetaStream reader;
    OpenForRead(reader, file);
    // Entering takes the size word, which already brings the position to the end of the empty
    // block at 4. Leaving it then has nothing to skip, and a block of the smallest size is no
    // error.
    reader.EnterBlock();
    reader.LeaveBlock();
    EXPECT_EQ(reader.StreamPosition(), 4u);
    EXPECT_FALSE(reader.ReadFailed());
}

TEST_F(MetaStreamTest, SymbolListsItsTypeKeepsItsCrcAndWritesAnEmptyTextIntoTheDebugSection) {
    const Symbol hero("Hero");
    // ValueSymbol takes a pointer for both directions, so a writer needs a variable that can be
    // changed, and the constant stays for the comparison.
    Symbol value = hero;
    const Bytes file = WriteFile([&](MetaStream& s) { EXPECT_TRUE(s.ValueSymbol(&value)); });
    const uint64_t symbolHash = TypeDescriptionOf<Symbol>()->mHash;
    // The default section is the 8 byte CRC and the debug section 4 bytes, the zero length of an
    // empty text. The table has one entry of 12 bytes, the type's hash and its version CRC,
    // although no described record was written: the symbol value lists its own type.
    EXPECT_EQ(file, Text("5VSM") + LE32(8) + LE32(4) + LE32(0) + LE32(1) + LE64(symbolHash) + LE32(0x8472F3D3) +
                        LE64(hero.mCrc64) + LE32(0));

    // The debug section is dropped when reading: the symbol is its CRC.
    MetaStream reader;
    OpenForRead(reader, file);
    EXPECT_FALSE(reader.HasDebugSection());
    Symbol read;
    EXPECT_TRUE(reader.ValueSymbol(&read));
    EXPECT_EQ(read, hero);
    // The header still announces the 4 debug bytes, yet reading the symbol must take just the 8
    // bytes of the default section and end exactly there.
    EXPECT_EQ(reader.StreamPosition(), reader.StreamSize());
}

TEST_F(MetaStreamTest, DescribedRecordHasItsExactFileLayout) {
    Record record = SampleRecord();
    const Bytes file = WriteObject(&record, TypeDescriptionOf<Record>());

    const uint64_t recordHash = TypeDescriptionOf<Record>()->mHash;
    const uint64_t symbolHash = TypeDescriptionOf<Symbol>()->mHash;
    // The version CRC is asked from the type and not written as a number, so the test holds when
    // the record's description changes; the hand-written section below would still have to follow.
    const uint32_t recordCrc = MetaGetVersionInfo(TypeDescriptionOf<Record>())->mVersionCrc;
    // int32, float, String in a block, Symbol, bool: the numbers, bool and Symbol have no block.
    const Bytes section = LE32(7) + LE32(0x40200000) + LE32(11) + StoredString("abc") + LE64(Symbol("Hero").mCrc64) +
                          Bytes{'1'};
    // The section has 28 bytes: 4 + 4, the text's block of 4 + 4 + 3 = 11, the symbol's 8 and the
    // bool's 1. The record is listed before the symbol type, because its entry is made before its
    // members are walked into. The last word is the symbol's empty text in the debug section.
    EXPECT_EQ(file, Text("5VSM") + LE32(uint32_t(section.size())) + LE32(4) + LE32(0) + LE32(2) + LE64(recordHash) +
                        LE32(recordCrc) + LE64(symbolHash) + LE32(0x8472F3D3) + section + LE32(0));

    Record read;
    // Reading starts from a default record, so equality means that each member really came from
    // the file.
    EXPECT_EQ(ReadObject(file, &read, TypeDescriptionOf<Record>()), eMetaOp_Succeed);
    EXPECT_TRUE(SameRecord(read, record));
}

TEST_F(MetaStreamTest, NestedRecordsRoundTrip) {
    Outer outer;
    outer.mFirst = SampleRecord();
    // Both bytes of 0xBEEF differ from each other and from zero, so swapped or shifted bytes would
    // not pass.
    outer.mTag = 0xBEEF;
    // The second record keeps the defaults for its scale, symbol and bool, and so covers values
    // that are stored as zeros beside the filled first one.
    outer.mSecond.mName = "second";
    outer.mSecond.mCount = -1;
    const Bytes file = WriteObject(&outer, TypeDescriptionOf<Outer>());

    Outer read;
    // Set against the stored value: the second record was written with mbOn false, so the reader
    // has to put false there and not merely leave the default alone.
    read.mSecond.mbOn = true;
    EXPECT_EQ(ReadObject(file, &read, TypeDescriptionOf<Outer>()), eMetaOp_Succeed);
    EXPECT_TRUE(SameRecord(read.mFirst, outer.mFirst));
    EXPECT_TRUE(SameRecord(read.mSecond, outer.mSecond));
    EXPECT_EQ(read.mTag, 0xBEEF);
}

// The numbers run from 1 to 4 and the symbols all differ, so a link that lands in another link's
// place is noticed by SameChain.
Chain SampleChain() {
    Chain c;
    c.mFrom = {Symbol("from"), 1};
    c.mTo = {Symbol("to"), 2};
    c.mName = Symbol("chain");
    c.mCount = 3;
    c.mNote = "note";
    c.mLast = {Symbol("last"), 4};
    return c;
}

// Compares member by member, since comparing the objects' memory would also take in padding and
// whatever the text keeps internally.
bool SameChain(const Chain& a, const Chain& b) {
    auto same = [](const Link& x, const Link& y) { return x.mId == y.mId && x.mKind == y.mKind; };
    return same(a.mFrom, b.mFrom) && same(a.mTo, b.mTo) && a.mName == b.mName && a.mCount == b.mCount &&
           a.mNote == b.mNote && same(a.mLast, b.mLast);
}

// The stored form of a link as a member: its block, the symbol, the number.
Bytes StoredLink(const Link& link, uint32_t blockSize = 16) {
    // The size word is a parameter so that a test can claim a size the link does not have. The
    // default of 16 is 4 for the word itself, 8 for the symbol and 4 for the number; the bytes
    // after the word stay the same whatever is claimed.
    return LE32(blockSize) + LE64(link.mId.mCrc64) + LE32(uint32_t(link.mKind));
}

TEST_F(MetaStreamTest, RunsOfFixedMembersAreReadAsOneRecord) {
    MetaClassDescription* type = TypeDescriptionOf<Chain>();
    // The table has one entry for each member, and an entry's record covers the run that starts at
    // that member. A walk standing at mTo can thus still take mTo, mName and mCount in one go.
    const MetaMemberStreamTable* table = MetaBuildMemberStreamTable(type);
    ASSERT_NE(table, nullptr);
    // mFrom to mCount form a run, each with the rest of it; the text has none; mLast stands alone.
    const uint32_t expectedMembers[] = {4, 3, 2, 0, 0, 1};
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(table[i].mpMember->mName);
        if (expectedMembers[i] == 0) {
            EXPECT_EQ(table[i].mpRecord, nullptr);
            // ASSERT_NE below would stop the whole test on a null record, so entries without one
            // are done with here.
            continue;
        }
        ASSERT_NE(table[i].mpRecord, nullptr);
        EXPECT_EQ(table[i].mpRecord->mMembers, expectedMembers[i]);
        EXPECT_TRUE(table[i].mpRecord->mbHasSymbols);
    }
    // Two links of 16 bytes with their size words included, the symbol's 8 and the number's 4 make
    // 44. Both blocks belong to the links; mName and mCount have none.
    EXPECT_EQ(table[0].mpRecord->mBytes, 16u + 16u + 8u + 4u);
    EXPECT_EQ(table[0].mpRecord->mBlocks, 2u);

    Chain chain = SampleChain();
    const Bytes file = WriteObject(&chain, type);
    // Taking the run as one record may not show in the file. The bytes are still those of the
    // single members, with the text in a block of 4 + 4 + 4 = 12.
    const Bytes section = StoredLink(chain.mFrom) + StoredLink(chain.mTo) + LE64(chain.mName.mCrc64) + LE32(3) +
                          LE32(12) + StoredString("note") + StoredLink(chain.mLast);
    EXPECT_EQ(DefaultSectionOf(file), section);
    Chain read;
    uint32_t errors = 0;
    EXPECT_EQ(ReadObject(file, &read, type, &errors), eMetaOp_Succeed);
    EXPECT_EQ(errors, 0u);
    EXPECT_TRUE(SameChain(read, chain));
}

TEST_F(MetaStreamTest, CopiedBytesAreExactlyTheCountAsked) {
    uint8_t from[48];
    // The source holds 0x30 to 0x5F, so none of its bytes equals the 0xEE used as a guard, and a
    // byte too many is always seen.
    for (uint32_t i = 0; i < sizeof(from); ++i) from[i] = uint8_t(0x30 + i);
    for (uint32_t count = 0; count <= 40; ++count) {
        uint8_t to[48];
        std::memset(to, 0xEE, sizeof(to));
        // Source and destination start at different odd offsets, 1 and 2, so the copy cannot count
        // on alignment. With the largest count of 40 the last byte written is to[41], which leaves
        // six guard bytes behind it.
        MetaCopyBytes(to + 2, from + 1, count);
        EXPECT_EQ(to[0], 0xEE) << count;
        EXPECT_EQ(to[1], 0xEE) << count;
        EXPECT_EQ(std::memcmp(to + 2, from + 1, count), 0) << count;
        // Count 0 is part of the loop: nothing may be written then, and this check covers the
        // buffer from index 2 on.
        for (uint32_t i = count + 2; i < sizeof(to); ++i) EXPECT_EQ(to[i], 0xEE) << count << " at " << i;
    }
}

// Numbers that lie together in the object and in the stored form move as one span, written and read; the bytes
// are those of the values one by one, and a cut section still fails cleanly.
TEST_F(MetaStreamTest, NumbersThatLieTogetherMoveAsOneSpan) {
    MetaClassDescription* type = TypeDescriptionOf<Spans>();
    const MetaMemberStreamTable* table = MetaBuildMemberStreamTable(type);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table[0].mpRecord, nullptr);
    // The first entry's record covers the whole object, because numbers alone never break the run.
    // The sum of the stored sizes is 37 bytes, less than the object takes with its padding.
    const MetaStreamRecord& record = *table[0].mpRecord;
    EXPECT_EQ(record.mMembers, 9u);
    EXPECT_EQ(record.mBlocks, 0u);
    EXPECT_TRUE(record.mbPlainNumbers);
    EXPECT_EQ(record.mBytes, 3u + 4u + 4u + 2u + 8u + 8u + 8u);
    // mA to mC; mD to mF; mG to mI.
    ASSERT_EQ(record.mCount, 3u);
    // Sizes add up to the positions: 3 bytes, then 4 + 4 + 2 = 10 from position 3, then three
    // times 8 from position 13, ending at 37.
    const uint32_t sizes[] = {3, 10, 24};
    const uint32_t positions[] = {0, 3, 13};
    // The offsets are taken from the compiler, as padding is its choice. The stored positions
    // above are fixed numbers because the file format has no padding.
    const int32_t offsets[] = {int32_t(offsetof(Spans, mA)), int32_t(offsetof(Spans, mD)), int32_t(offsetof(Spans, mG))};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record.mpSteps[i].mSize, sizes[i]) << i;
        EXPECT_EQ(record.mpSteps[i].mPosition, positions[i]) << i;
        EXPECT_EQ(record.mpSteps[i].mOffset, offsets[i]) << i;
    }

    Spans spans;
    spans.mA = 0x11;
    spans.mB = 0x22;
    spans.mC = 0x33;
    spans.mD = -5;
    spans.mE = 1.25f;
    spans.mF = 0xBEEF;
    spans.mG = -3.5;
    spans.mH = 0x0102030405060708;
    spans.mI = -9;
    // Copies a value as it lies in memory. That equals the stored form on a little endian machine,
    // where one span can be moved without touching its bytes.
    auto bytesOf = [](const auto& value) {
        Bytes b(sizeof(value));
        std::memcpy(b.data(), &value, sizeof(value));
        return b;
    };
    // Put together value by value and not from the object as a whole, which would bring the
    // padding after mC and mF into the expectation.
    const Bytes expected = bytesOf(spans.mA) + bytesOf(spans.mB) + bytesOf(spans.mC) + bytesOf(spans.mD) +
                           bytesOf(spans.mE) + bytesOf(spans.mF) + bytesOf(spans.mG) + bytesOf(spans.mH) +
                           bytesOf(spans.mI);
    const Bytes file = WriteObject(&spans, type);
    EXPECT_EQ(DefaultSectionOf(file), expected);

    Spans read;
    EXPECT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    // mA, mB and mC are single bytes next to each other, so three bytes from mA on cover them.
    EXPECT_EQ(std::memcmp(&read.mA, &spans.mA, 3), 0);
    EXPECT_EQ(read.mD, spans.mD);
    EXPECT_EQ(read.mE, spans.mE);
    EXPECT_EQ(read.mF, spans.mF);
    EXPECT_EQ(read.mG, spans.mG);
    EXPECT_EQ(read.mH, spans.mH);
    EXPECT_EQ(read.mI, spans.mI);

    // After a number the section's buffer is in use: the whole record moves through it, both ways.
    const Bytes twice = WriteFile([&](MetaStream& s) {
        // The leading number brings the position to 4, so the two objects lie at 4 to 40 and 41 to
        // 77 of the section, neither at its start.
        int32_t lead = 0x51525354;
        EXPECT_TRUE(s.Value32(&lead));
        EXPECT_EQ(MetaPerformOperation(&spans, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
        EXPECT_EQ(MetaPerformOperation(&spans, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
    });
    EXPECT_EQ(DefaultSectionOf(twice), LE32(0x51525354) + expected + expected);
    {
        MetaStream reader;
        OpenForRead(reader, twice);
        int32_t lead = 0;
        EXPECT_TRUE(reader.Value32(&lead));
        // Two rounds, because the second object is read right only if the first one moved the
        // position by exactly 37 bytes.
        for (int i = 0; i < 2; ++i) {
            Spans again;
            EXPECT_EQ(MetaPerformOperation(&again, type, nullptr, MetaOperation_StreamMembers, &reader), eMetaOp_Succeed);
            EXPECT_EQ(std::memcmp(&again.mA, &spans.mA, 3), 0);
            EXPECT_EQ(again.mD, spans.mD);
            EXPECT_EQ(again.mF, spans.mF);
            EXPECT_EQ(again.mG, spans.mG);
            EXPECT_EQ(again.mI, spans.mI);
        }
        EXPECT_EQ(reader.ErrorCount(), 0u);
    }

    // The cut files keep the version table of the whole one, so the types still agree and the
    // shortened section is what makes the read fail.
    const std::vector<MetaVersionInfo> versions = TableOf(file);
    for (size_t length = 0; length < expected.size(); ++length) {
        Spans cut;
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(FileOf(Bytes(expected.begin(), expected.begin() + length), versions), &cut, type, &errors),
                  eMetaOp_Fail)
            << "section cut at " << length;
        EXPECT_GE(errors, 1u) << "section cut at " << length;
        // mI is the last 8 of the 37 bytes, so it is incomplete at each length tried, from 0 to
        // 36. It has to keep its default and not hold part of a value.
        EXPECT_EQ(cut.mI, 0) << "section cut at " << length;
    }
}

// A text read into a value that already holds one ends up exactly the stored text, whatever the value held.
TEST_F(MetaStreamTest, TextReadOverAnHeldTextIsExactlyTheStoredOne) {
    MetaClassDescription* type = TypeDescriptionOf<Entry>();
    // Stored texts are empty, short and long, and the held ones below are shorter, equal in length
    // and longer than them. Between them the pairs cover growing, shrinking, overwriting in place
    // and clearing.
    for (const char* stored : {"", "abcd", "a stored text longer than sixteen bytes"}) {
        Entry entry;
        entry.mLabel = stored;
        const Bytes file = WriteFile([&](MetaStream& s) {
            int32_t lead = 1;
            EXPECT_TRUE(s.Value32(&lead));
            // The entry is written twice so that the second read of it starts where the first
            // ended, and a text read to a wrong length would spoil it.
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(MetaPerformOperation(&entry, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
        });
        for (const char* held : {"", "ab", "abcd", "wxyz", "abcdefgh", "a held text much longer than any stored one here"}) {
            SCOPED_TRACE(std::string(stored) + " over " + held);
            MetaStream reader;
            OpenForRead(reader, file);
            int32_t lead = 0;
            EXPECT_TRUE(reader.Value32(&lead));
            for (int i = 0; i < 2; ++i) {
                Entry read;
                read.mLabel = held;
                EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &reader), eMetaOp_Succeed);
                EXPECT_EQ(read.mLabel, stored);
                // Compared apart from the characters: a text that keeps the held length behind the
                // stored characters would show here.
                EXPECT_EQ(read.mLabel.size(), std::strlen(stored));
            }
        }
    }
}

// A record is taken whole only where every block in it is exactly as written; any other block is read as the
// member walk reads it: extra bytes at its end skipped, a block too large for its container refused.
TEST_F(MetaStreamTest, FixedRecordsWithOtherBlockSizesReadAsTheMemberWalkReadsThem) {
    MetaClassDescription* type = TypeDescriptionOf<Chain>();
    Chain chain = SampleChain();
    // The table is taken from a properly written chain, so that the hand-built sections below are
    // read as the same types.
    const std::vector<MetaVersionInfo> versions = TableOf(WriteObject(&chain, type));
    // The part between mTo and mLast: symbol, number and the note in its block of 4 + 4 + 4 bytes.
    // It stays the same in all the sections built here.
    const Bytes middle = LE64(chain.mName.mCrc64) + LE32(3) + LE32(12) + StoredString("note");
    const Bytes junk = Bytes{0xEE, 0xEE, 0xEE, 0xEE};

    // Extra bytes at the end of a link's block.
    for (int32_t which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        const Bytes section = (which == 0 ? StoredLink(chain.mFrom, 20) + junk : StoredLink(chain.mFrom)) +
                              (which == 1 ? StoredLink(chain.mTo, 20) + junk : StoredLink(chain.mTo)) + middle +
                              (which == 2 ? StoredLink(chain.mLast, 20) + junk : StoredLink(chain.mLast));
        Chain read;
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(FileOf(section, versions), &read, type, &errors), eMetaOp_Succeed);
        EXPECT_EQ(errors, 0u);
        // The junk has to be skipped at the end of its block. If it were read, each later member
        // would start four bytes early.
        EXPECT_TRUE(SameChain(read, chain));
    }

    // A link's block that claims more than the section holds.
    {
        // The whole section has 16 + 16 + 24 + 16 = 72 bytes, so a block of 400 cannot fit. The
        // link before it is well formed.
        const Bytes section = StoredLink(chain.mFrom) + StoredLink(chain.mTo, 400) + middle + StoredLink(chain.mLast);
        Chain read;
        uint32_t errors = 0;
        // The result is not looked at; the error list and the first link are. mFrom was read
        // before the refused block, and the trouble in mTo may not undo it.
        ReadObject(FileOf(section, versions), &read, type, &errors);
        EXPECT_GT(errors, 0u);
        EXPECT_EQ(read.mFrom.mId, chain.mFrom.mId);
    }
}

// Objects of several types written in turn, some of them in a nested stream: every context's version table
// holds each type it wrote once, however the types alternate.
TEST_F(MetaStreamTest, VersionTablesHoldEachWrittenTypeOnce) {
    MetaClassDescription* const record = TypeDescriptionOf<Record>();
    MetaClassDescription* const entry = TypeDescriptionOf<Entry>();
    MetaClassDescription* const link = TypeDescriptionOf<Link>();
    Record r;
    Entry e;
    Link l;
    // One function for three types: the description pointer picks the object. The casts to void*
    // give the branches of the conditional a common type.
    auto write = [&](MetaStream& s, MetaClassDescription* type) {
        void* object = type == record ? static_cast<void*>(&r) : type == entry ? static_cast<void*>(&e) : &l;
        EXPECT_EQ(MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
    };
    std::vector<MetaVersionInfo> nested;
    const Bytes file = WriteFile([&](MetaStream& s) {
        // Holds a type repeated at once, a change to another type and a return to an earlier one.
        // A check against just the last type written would list record and entry more than once
        // here.
        for (MetaClassDescription* type : {record, record, entry, record, entry, entry}) write(s, type);
        ASSERT_TRUE(s.BeginNestedStream());
        for (MetaClassDescription* type : {entry, link, entry}) write(s, type);
        // Copied while the nested context is on top. After EndNestedStream the top is the outer
        // context again, with a table of its own.
        nested = s.TopContext() ? s.TopContext()->mVersionTable : std::vector<MetaVersionInfo>{};
        s.EndNestedStream();
        // link is new to the outer table although the nested stream already listed it, and entry
        // and record are not new although other types came between.
        for (MetaClassDescription* type : {entry, link, record}) write(s, type);
    });
    // A link's symbol lists the symbol type after the link's own.
    const uint64_t symbol = TypeDescriptionOf<Symbol>()->mHash;
    const struct {
        const char* what;
        std::vector<MetaVersionInfo> table;
        std::vector<uint64_t> hashes;
    } cases[] = {
        {"outer", TableOf(file), {record->mHash, entry->mHash, link->mHash, symbol}},
        {"nested", nested, {entry->mHash, link->mHash, symbol}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> stored;
        for (const MetaVersionInfo& v : c.table) stored.push_back(v.mTypeSymbolCrc);
        std::vector<uint64_t> expected = c.hashes;
        // Sorted on both sides, as the order of the entries is not what this test is about. They
        // stay vectors and are not made into sets, so an entry listed twice still makes the
        // lengths differ.
        std::sort(stored.begin(), stored.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
    }
}

// ---- Buffering ------------------------------------------------------------------------------------------

// A derived stream that replaces nothing: its values take the ordinary path through ReadBytes and
// WriteBytes, where a MetaStream's own values move inline through the section buffer.
class OrdinaryStream : public MetaStream {};

// The stream class is a parameter so that one writer function can run on MetaStream and on
// OrdinaryStream, and their whole files can be compared.
template <class S, class Fn>
Bytes WriteWith(Fn write) {
    S stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("metatest.buffered")), nullptr));
    write(stream);
    Ptr<DataStream> file;
    stream.CloseToStream(&file);
    // Asked after closing, so that a failure while the last buffered bytes and the header are put
    // out counts as well.
    EXPECT_FALSE(stream.WriteFailed());
    return ReadAll(file);
}

Bytes Repeated(size_t count, uint8_t byte) { return Bytes(count, byte); }

// Gives the same numbers as the writer of the first buffer case, i times 7. The reader there
// computes them once more.
Bytes Words(uint32_t count) {
    Bytes bytes;
    for (uint32_t i = 0; i < count; ++i) bytes = bytes + LE32(i * 7u);
    return bytes;
}

// Entries of varied sizes, so that runs of them end anywhere in the buffer.
Entry NumberedEntry(int32_t i) {
    // For i = 24 this gives mId 22, mX 12.0, a label of one 'y', mbOn false and mTag 264. The
    // halves are exact in a float, and the largest tag, 399 times 11, fits in 16 bits.
    Entry e;
    e.mId = i * 3 - 50;
    e.mX = float(i) * 0.5f;
    // Label lengths run from 0 to 22, so an entry takes 19 to 41 bytes and the starts of the
    // entries drift against any fixed buffer size.
    e.mLabel = String(size_t(i % 23), char('a' + i % 26));
    e.mbOn = i % 2 == 1;
    e.mTag = uint16_t(i * 11);
    return e;
}

// 400 entries come to 11937 stored bytes: 19 for each and 4337 characters of labels.
constexpr int32_t kEntryCount = 400;

// Builds the layout without the stream, so the test does not compare the writer with itself. The
// block word is 8 plus the label's length, for the word itself and the length word, and the tag
// goes in low byte first.
Bytes EntryBytes(int32_t count) {
    Bytes bytes;
    for (int32_t i = 0; i < count; ++i) {
        const Entry e = NumberedEntry(i);
        uint32_t x;
        // Takes the float's bits through a copy; reading it through a pointer to an integer would
        // break the language's aliasing rules.
        std::memcpy(&x, &e.mX, 4);
        bytes = bytes + LE32(uint32_t(e.mId)) + LE32(x) + LE32(uint32_t(8 + e.mLabel.size())) +
                StoredString(e.mLabel.c_str()) + Bytes{uint8_t(e.mbOn ? '1' : '0'), uint8_t(e.mTag), uint8_t(e.mTag >> 8)};
    }
    return bytes;
}

// Runs of values that cross the buffer's end, blocks and texts larger than the buffer, positions moved
// back over bytes not yet handed to the section's stream, nested streams after a full buffer: the bytes
// are exactly the layout, whichever path moved them, and read back whichever path reads them.
TEST_F(MetaStreamTest, BuffersNeverChangeTheBytes) {
    // As a compile time constant it can be used in the lambdas below without being captured. That
    // matters, because only lambdas without captures turn into the plain function pointers of the
    // table.
    constexpr uint32_t kBuffer = MetaStream::kBufferSize;
    const struct {
        const char* what;
        void (*write)(MetaStream&);
        Bytes section;
        bool (*read)(MetaStream&);
    } cases[] = {
        {"a block that outgrows the buffer, holding a larger one",
         [](MetaStream& s) {
             // The size word goes in first, but its value is known only when the block is left,
             // 17012 bytes later. By then the first bytes have gone on to the section's stream, so
             // the word has to be changed there and not in the buffer.
             s.EnterBlock();
             for (uint32_t i = 0; i < 3000; ++i) {
                 uint32_t v = i * 7u;
                 s.ValueU32(&v);
             }
             // The inner block of 4 + 4 + 5000 = 5008 bytes is one text, in contrast to the many
             // small numbers before it. Both blocks end at the same position.
             s.EnterBlock();
             String text(5000, 'x');
             s.ValueString(&text);
             s.LeaveBlock();
             s.LeaveBlock();
             // One byte after the blocks shows that leaving them put the position back at the end
             // and not behind the size word just filled in.
             uint8_t last = 7;
             s.ValueU8(&last);
         },
         LE32(4 + 12000 + 4 + 4 + 5000) + Words(3000) + LE32(4 + 4 + 5000) + LE32(5000) + Repeated(5000, 'x') +
             Bytes{7},
         [](MetaStream& s) {
             s.EnterBlock();
             for (uint32_t i = 0; i < 3000; ++i) {
                 uint32_t v = 0;
                 // Stops at the first wrong number, which keeps a broken read from going through
                 // thousands of values.
                 if (!s.ValueU32(&v) || v != i * 7u) return false;
             }
             s.EnterBlock();
             String text;
             if (!s.ValueString(&text) || text != String(5000, 'x')) return false;
             s.LeaveBlock();
             s.LeaveBlock();
             uint8_t last = 0;
             return s.ValueU8(&last) && last == 7;
         }},
        {"small blocks on both sides of the buffer's end",
         [](MetaStream& s) {
             // The first block of 6 bytes ends exactly at position kBuffer, and the second one
             // starts there. So one size word is the last thing to fit in front of that position
             // and the next is the first thing behind it.
             Bytes filler = Repeated(kBuffer - 6, 0x11);
             s.RawBytes(filler.data(), uint32_t(filler.size()));
             for (uint16_t i = 0; i < 4; ++i) {
                 s.EnterBlock();
                 uint16_t v = uint16_t(0x100 + i);
                 s.ValueU16(&v);
                 s.LeaveBlock();
             }
         },
         Repeated(kBuffer - 6, 0x11) + LE32(6) + Bytes{0, 1} + LE32(6) + Bytes{1, 1} + LE32(6) + Bytes{2, 1} +
             LE32(6) + Bytes{3, 1},
         [](MetaStream& s) {
             // The filler is skipped and not read, so the first size word is reached by a move of
             // the position.
             s.AdvanceBytes(int32_t(kBuffer - 6));
             for (uint16_t i = 0; i < 4; ++i) {
                 s.EnterBlock();
                 uint16_t v = 0;
                 if (!s.ValueU16(&v) || v != 0x100 + i) return false;
                 s.LeaveBlock();
             }
             return s.StreamPosition() == s.StreamSize();
         }},
        {"numbers of every width across the buffer's end",
         [](MetaStream& s) {
             // Leaves three bytes before position kBuffer. The 8 byte number has three of its
             // bytes in front of it and five behind, and the others follow at odd positions.
             Bytes filler = Repeated(kBuffer - 3, 0x22);
             s.RawBytes(filler.data(), uint32_t(filler.size()));
             uint64_t a = 0x0807060504030201ull;
             double d = -2.0;
             uint16_t h = 0xBEEF;
             bool t = true;
             s.ValueU64(&a);
             s.ValueDouble(&d);
             s.ValueU16(&h);
             s.ValueBool(&t);
         },
         Repeated(kBuffer - 3, 0x22) + LE64(0x0807060504030201ull) + LE64(0xC000000000000000ull) +
             Bytes{0xEF, 0xBE, '1'},
         [](MetaStream& s) {
             // Puts the reader where the writer was, three bytes before kBuffer, so that the first
             // read has to join the same two parts.
             s.AdvanceBytes(int32_t(kBuffer - 3));
             uint64_t a = 0;
             double d = 0;
             uint16_t h = 0;
             bool t = false;
             return s.ValueU64(&a) && a == 0x0807060504030201ull && s.ValueDouble(&d) && d == -2.0 &&
                    s.ValueU16(&h) && h == 0xBEEF && s.ValueBool(&t) && t;
         }},
        {"positions moved back over pending and written bytes",
         [](MetaStream& s) {
             for (uint32_t v : {1u, 2u, 3u}) s.ValueU32(&v);
             // Goes back to the second word and changes two of its four bytes: 02 00 00 00 becomes
             // AA BB 00 00. What was written behind it, the third word, must stay.
             s.SetStreamPosition(4);
             uint16_t patch = 0xBBAA;
             s.ValueU16(&patch);
             Bytes filler = Repeated(kBuffer + 100, 0x33);
             // Back to the end of the three words before writing on; without this the filler would
             // start at 6 and cover the third word.
             s.SetStreamPosition(12);
             s.RawBytes(filler.data(), uint32_t(filler.size()));
             // Position 20 lies 8 bytes into the filler, so the expected bytes are 8 of filler,
             // the word, and kBuffer + 100 - 12 of filler.
             s.SetStreamPosition(20);
             uint32_t word = 0xDEADBEEF;
             s.ValueU32(&word);
             // Returns to the end, 12 + kBuffer + 100, so that the last byte is added and does not
             // replace filler.
             s.SetStreamPosition(12 + kBuffer + 100);
             uint8_t last = 9;
             s.ValueU8(&last);
         },
         LE32(1) + Bytes{0xAA, 0xBB, 0, 0} + LE32(3) + Repeated(8, 0x33) + LE32(0xDEADBEEF) +
             Repeated(kBuffer + 100 - 12, 0x33) + Bytes{9},
         [](MetaStream& s) {
             uint32_t v = 0;
             // Reads the two places in the order they lie, each after a jump, and leaves the rest
             // to the comparison of the written bytes.
             s.SetStreamPosition(20);
             if (!s.ValueU32(&v) || v != 0xDEADBEEF) return false;
             s.SetStreamPosition(12 + kBuffer + 100);
             uint8_t last = 0;
             return s.ValueU8(&last) && last == 9;
         }},
        {"reading back while writing",
         [](MetaStream& s) {
             for (uint32_t v : {1u, 2u, 3u}) s.ValueU32(&v);
             s.SetStreamPosition(4);
             uint32_t read = 0;
             // The read takes the second word, which was written just before and moves the
             // position from 4 to 8. The 9 therefore replaces the third word and not the one read.
             EXPECT_EQ(s.ReadBytes(&read, 4), 4u);
             EXPECT_EQ(read, 2u);
             uint32_t nine = 9;
             s.ValueU32(&nine);
         },
         LE32(1) + LE32(2) + LE32(9),
         [](MetaStream& s) {
             uint32_t a = 0, b = 0, c = 0;
             return s.ValueU32(&a) && s.ValueU32(&b) && s.ValueU32(&c) && a == 1 && b == 2 && c == 9;
         }},
        {"texts on both sides of the buffer's end",
         [](MetaStream& s) {
             // Leaves 9 bytes before position kBuffer, and "abcde" needs 4 + 5 of them, so it ends
             // exactly there. The empty text and "xyz" then bring the position to kBuffer + 11.
             Bytes filler = Repeated(kBuffer - 9, 0x55);
             s.RawBytes(filler.data(), uint32_t(filler.size()));
             for (const char* t : {"abcde", "", "xyz"}) {
                 String text(t);
                 s.ValueString(&text);
             }
             // With its length word this text takes kBuffer - 11 bytes and so ends at twice
             // kBuffer, again exactly on a multiple of it.
             String fills(kBuffer - 15, 'm');
             s.ValueString(&fills);
             // Six bytes remain before three times kBuffer. The length word of "straddle" and two
             // of its letters go in front of that position, the other six letters behind it.
             filler = Repeated(kBuffer - 6, 0x66);
             s.RawBytes(filler.data(), uint32_t(filler.size()));
             String straddles("straddle");
             s.ValueString(&straddles);
         },
         Repeated(kBuffer - 9, 0x55) + StoredString("abcde") + LE32(0) + StoredString("xyz") + LE32(kBuffer - 15) +
             Repeated(kBuffer - 15, 'm') + Repeated(kBuffer - 6, 0x66) + StoredString("straddle"),
         [](MetaStream& s) {
             // The fillers are read here and not skipped, so the texts are met with the buffer in
             // the state that a long read leaves behind.
             Bytes filler(kBuffer - 9);
             if (!s.RawBytes(filler.data(), uint32_t(filler.size()))) return false;
             for (const String& expected : {String("abcde"), String(), String("xyz"), String(kBuffer - 15, 'm')}) {
                 // Holds something beforehand, so that the empty text has to clear it and the
                 // longer ones have to replace it.
                 String text("old");
                 if (!s.ValueString(&text) || text != expected) return false;
             }
             filler.resize(kBuffer - 6);
             String text;
             return s.RawBytes(filler.data(), uint32_t(filler.size())) && s.ValueString(&text) && text == "straddle" &&
                    s.StreamPosition() == s.StreamSize();
         }},
        {"described entries across the buffer's end",
         [](MetaStream& s) {
             for (int32_t i = 0; i < kEntryCount; ++i) {
                 Entry e = NumberedEntry(i);
                 EXPECT_EQ(MetaPerformOperation(&e, TypeDescriptionOf<Entry>(), nullptr, MetaOperation_StreamMembers, &s),
                           eMetaOp_Succeed);
             }
         },
         EntryBytes(kEntryCount),
         [](MetaStream& s) {
             for (int32_t i = 0; i < kEntryCount; ++i) {
                 Entry e;
                 // Entry 0 is stored with an empty label; left over text would be seen there.
                 e.mLabel = "old";
                 if (MetaPerformOperation(&e, TypeDescriptionOf<Entry>(), nullptr, MetaOperation_StreamMembers, &s) !=
                     eMetaOp_Succeed)
                     return false;
                 const Entry expected = NumberedEntry(i);
                 if (e.mId != expected.mId || e.mX != expected.mX || e.mLabel != expected.mLabel ||
                     e.mbOn != expected.mbOn || e.mTag != expected.mTag)
                     return false;
             }
             // Each entry can be right and the stream still stop short of the end or pass it, so
             // the final position is checked as well.
             return s.StreamPosition() == s.StreamSize();
         }},
        {"a nested stream after a full buffer",
         [](MetaStream& s) {
             // One byte more than the buffer, written singly, so the nested header starts after a
             // hand-over with a single byte behind position kBuffer.
             Bytes filler = Repeated(kBuffer + 1, 0x44);
             for (uint8_t b : filler) s.ValueU8(&b);
             EXPECT_TRUE(s.BeginNestedStream());
             uint32_t inner = 0x12345678;
             s.ValueU32(&inner);
             s.EndNestedStream();
             // The outer section goes on right behind the nested file, which takes 20 bytes of
             // header and 4 of value. The expected bytes have the whole nested file inline.
             uint32_t after = 0x9ABCDEF0;
             s.ValueU32(&after);
         },
         Repeated(kBuffer + 1, 0x44) + Text("5VSM") + LE32(4) + LE32(0) + LE32(0) + LE32(0) + LE32(0x12345678) +
             LE32(0x9ABCDEF0),
         [](MetaStream& s) {
             s.AdvanceBytes(int32_t(kBuffer + 1));
             if (!s.BeginNestedStream()) return false;
             uint32_t inner = 0;
             const bool ok = s.ValueU32(&inner) && inner == 0x12345678;
             // Left even when the inner value was wrong, so that the check of the outer value
             // starts from the outer section in either case.
             s.EndNestedStream();
             uint32_t after = 0;
             return ok && s.ValueU32(&after) && after == 0x9ABCDEF0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes own = WriteWith<MetaStream>(c.write);
        // The hand-written layout is checked against MetaStream's file. The derived stream is then
        // compared with that whole file, header included, and both read the same bytes, so a fault
        // that writer and reader shared could not hide.
        EXPECT_EQ(DefaultSectionOf(own), c.section);
        EXPECT_EQ(WriteWith<OrdinaryStream>(c.write), own);
        MetaStream reader;
        OpenForRead(reader, own);
        EXPECT_TRUE(c.read(reader));
        EXPECT_FALSE(reader.ReadFailed());
        OrdinaryStream ordinary;
        // Opened directly, as the test must stop here if it fails; the helper would return and let
        // it go on.
        ASSERT_TRUE(ordinary.Open(StreamOf(own), eMetaStream_Read, nullptr));
        EXPECT_TRUE(c.read(ordinary));
        EXPECT_FALSE(ordinary.ReadFailed());
    }
}

// Values cut short at the end of a section fail the same way on either path, at every length.
TEST_F(MetaStreamTest, ShortValuesFailAlikeOnEitherPath) {
    // 21 bytes: 4, 8 and 1 for the numbers and the bool, then 4 + 4 for the text. The loop cuts at
    // 0 to 20, so at least the text is incomplete each time.
    const Bytes full = LE32(0x01020304) + LE64(0x1112131415161718ull) + Bytes{'1'} + StoredString("tail");
    for (size_t length = 0; length < full.size(); ++length) {
        const Bytes file = FileOf(Bytes(full.begin(), full.begin() + length));
        // The values start out with marks, and all of them go into one string after the first
        // failure. Comparing the strings shows which values were set and that the failed one and
        // those after it kept their marks on both paths.
        auto readAll = [](MetaStream& s, std::string& seen) {
            uint32_t a = 0xAAAAAAAA;
            uint64_t b = 0xBBBBBBBBBBBBBBBBull;
            bool c = false;
            String d = "keep";
            const bool ok = s.ValueU32(&a) && s.ValueU64(&b) && s.ValueBool(&c) && s.ValueString(&d);
            seen = std::to_string(a) + "/" + std::to_string(b) + "/" + (c ? "1" : "0") + "/" + d.c_str();
            return ok;
        };
        std::string ownSeen, ordinarySeen;
        MetaStream own;
        OpenForRead(own, file);
        OrdinaryStream ordinary;
        ASSERT_TRUE(ordinary.Open(StreamOf(file), eMetaStream_Read, nullptr));
        EXPECT_FALSE(readAll(own, ownSeen)) << length;
        EXPECT_FALSE(readAll(ordinary, ordinarySeen)) << length;
        EXPECT_EQ(ownSeen, ordinarySeen) << length;
        EXPECT_EQ(own.StreamPosition(), ordinary.StreamPosition()) << length;
        EXPECT_TRUE(own.ReadFailed()) << length;
        EXPECT_EQ(own.ErrorCount(), ordinary.ErrorCount()) << length;
        // Closing a stream that has errors prints them. The output is caught here so that 21
        // rounds do not fill the log, and taken back in each round because googletest allows one
        // capture of stderr at a time.
        testing::internal::CaptureStderr();
        own.Close();
        ordinary.Close();
        testing::internal::GetCapturedStderr();
    }
}

// ---- Reading details ------------------------------------------------------------------------------------

TEST_F(MetaStreamTest, BoolReadsItsCharacterOrTheOlderFourByteForm) {
    // A first byte of '1' (0x31) or '0' (0x30) is the whole value. Any other first byte in these
    // cases starts a number of four bytes that is true when it is not zero. In the last case just
    // the third byte is set, so looking at the first byte alone would give false.
    const struct {
        Bytes stored;
        bool before, expected;
        uint64_t consumed;
    } cases[] = {
        {Bytes{'1'}, false, true, 1},
        {Bytes{'0'}, true, false, 1},
        {Bytes{1, 0, 0, 0}, false, true, 4},
        {Bytes{0, 0, 0, 0}, true, false, 4},
        {Bytes{0, 0, 1, 0}, false, true, 4},
    };
    for (const auto& c : cases) {
        MetaStream reader;
        OpenForRead(reader, FileOf(c.stored));
        // Starts as the opposite of the expected value, so a read that leaves it alone fails.
        bool value = c.before;
        EXPECT_TRUE(reader.ValueBool(&value));
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(reader.StreamPosition(), c.consumed);
    }
}

// The member walk takes the older four-byte bool too, and the members after it.
TEST_F(MetaStreamTest, DescribedBoolReadsTheOlderFourByteForm) {
    MetaClassDescription* type = TypeDescriptionOf<Entry>();
    Entry written;
    written.mId = 5;
    written.mLabel = "on";
    written.mbOn = true;
    written.mTag = 0x1234;
    // The members before the bool: mId 5, mX 0.0, and the label's block of 4 + 4 + 2 = 10 bytes.
    const Bytes head = LE32(5) + LE32(0) + LE32(10) + StoredString("on");
    auto fileOf = [&](const Bytes& section) {
        // The header has one version entry and no debug section, since an entry holds no symbol.
        // The entry carries the type's own hash and version CRC, so the section is read as the
        // current form of the type.
        return Text("5VSM") + LE32(uint32_t(section.size())) + LE32(0) + LE32(0) + LE32(1) + LE64(type->mHash) +
               LE32(MetaGetVersionInfo(type)->mVersionCrc) + section;
    };
    // Shows first that the hand-built file is what the writer makes. The cases below change
    // nothing but the bool's bytes, so a failure there points at the bool.
    ASSERT_EQ(WriteObject(&written, type), fileOf(head + Bytes{'1', 0x34, 0x12}));

    const struct {
        Bytes stored;
        bool expected;
    } cases[] = {
        {Bytes{'1'}, true}, {Bytes{'0'}, false}, {Bytes{1, 0, 0, 0}, true}, {Bytes{0, 0, 0, 0}, false}};
    for (const auto& c : cases) {
        Entry read;
        read.mbOn = !c.expected;
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(fileOf(head + c.stored + Bytes{0x34, 0x12}), &read, type, &errors), eMetaOp_Succeed);
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(read.mbOn, c.expected) << c.stored.size();
        // The tag lies right behind the bool and is right only if the bool took 1 or 4 bytes as
        // its form demands.
        EXPECT_EQ(read.mTag, 0x1234) << c.stored.size();
    }
}

// A member's text block is read to the end its size word gives, whatever the text inside it takes.
TEST_F(MetaStreamTest, DescribedTextBlockEndsWhereItsSizeSays) {
    MetaClassDescription* type = TypeDescriptionOf<Entry>();
    auto fileOf = [&](const Bytes& section) {
        return Text("5VSM") + LE32(uint32_t(section.size())) + LE32(0) + LE32(0) + LE32(1) + LE64(type->mHash) +
               LE32(MetaGetVersionInfo(type)->mVersionCrc) + section;
    };
    // mId and mX stand before the label and the tail is the bool and the tag behind it; just the
    // block between them changes from case to case.
    const Bytes head = LE32(5) + LE32(0);
    const Bytes tail = Bytes{'1', 0x34, 0x12};
    const struct {
        const char* what;
        Bytes block;
        bool ok;
    } cases[] = {
        {"exactly the text", LE32(10) + StoredString("on"), true},
        {"bytes after the text", LE32(13) + StoredString("on") + Bytes{'0', 0, 0}, true},
        {"a size past the section's end", LE32(200) + StoredString("on"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Entry read;
        // A mark for the refused case: after a block that cannot fit, the members behind it may
        // not be read, and the tag stays 7.
        read.mTag = 7;
        uint32_t errors = 0;
        const int32_t result = ReadObject(fileOf(head + c.block + tail), &read, type, &errors);
        if (c.ok) {
            EXPECT_EQ(result, eMetaOp_Succeed);
            EXPECT_EQ(errors, 0u);
            EXPECT_EQ(read.mLabel, "on");
            EXPECT_TRUE(read.mbOn);
            EXPECT_EQ(read.mTag, 0x1234);
        } else {
            EXPECT_NE(result, eMetaOp_Succeed);
            EXPECT_NE(errors, 0u);
            EXPECT_EQ(read.mTag, 7);
        }
    }
}

// Reads a block of one int32 (7).
void ReadWarmUpBlock(MetaStream& reader) {
    // Expects the 8 bytes LE32(8) + LE32(7) at the reader's position and leaves it right behind
    // them. Callers therefore count their positions from 8 when they used it.
    int32_t value = 0;
    reader.EnterBlock();
    reader.Value32(&value);
    reader.LeaveBlock();
    EXPECT_EQ(value, 7);
}

TEST_F(MetaStreamTest, LeavingABlockMovesToItsEndFromEitherSide) {
    // Block of 12 bytes: size word and two int32; then a trailing int32.
    // After a block read first the section's buffer holds the block and the block stack has room: the short
    // paths take it.
    for (const bool afterBlock : {false, true}) {
        const Bytes file = FileOf((afterBlock ? LE32(8) + LE32(7) : Bytes()) + LE32(12) + LE32(1) + LE32(2) + LE32(3));
        const uint64_t start = afterBlock ? 8 : 0;
        // With 0 or 1 values read the position is inside the block and leaving moves it forward,
        // and with 2 it is already at the end. With 3 the trailing number has been read too, and
        // leaving moves back over it, so it can be read again.
        for (int32_t readInside : {0, 1, 2, 3}) {
            MetaStream reader;
            OpenForRead(reader, file);
            int32_t value = 0;
            if (afterBlock) ReadWarmUpBlock(reader);
            reader.EnterBlock();
            for (int32_t i = 0; i < readInside; ++i) reader.Value32(&value);
            reader.LeaveBlock();
            // The block is 12 bytes with its size word, so its end is start + 12 however much was
            // read inside.
            EXPECT_EQ(reader.StreamPosition(), start + 12) << readInside << " values read inside, " << afterBlock;
            reader.Value32(&value);
            EXPECT_EQ(value, 3);
        }
    }
}

TEST_F(MetaStreamTest, PositionsStopAtTheSizeWhileReadingAndGrowItWhileWriting) {
    MetaStream reader;
    OpenForRead(reader, FileOf(Bytes(10, 0x55)));
    // A position past the end becomes the end, 10, and is answered. That alone is no failure, as
    // the check of ReadFailed further down shows.
    EXPECT_EQ(reader.SetStreamPosition(100), 10u);
    EXPECT_EQ(reader.SetStreamPosition(3), 3u);
    // Goes from 3 to 1; the next step of -5 would lead to -4 and stops at 0, again without an
    // error.
    reader.AdvanceBytes(-2);
    EXPECT_EQ(reader.StreamPosition(), 1u);
    reader.AdvanceBytes(-5);
    EXPECT_EQ(reader.StreamPosition(), 0u) << "moving back stops at the start";
    EXPECT_FALSE(reader.ReadFailed());
    // Eleven bytes from 0 in a section of ten: the position still goes to the end, but skipping
    // promised bytes that are not there, so this one counts as a failed read.
    reader.AdvanceBytes(11);
    EXPECT_EQ(reader.StreamPosition(), 10u);
    EXPECT_TRUE(reader.ReadFailed()) << "skipping past the end is an error";

    const Bytes file = WriteFile([](MetaStream& s) {
        // While writing, a position past the end makes the section longer. The six bytes in
        // between are stored as zeros and the value follows them at index 6.
        EXPECT_EQ(s.SetStreamPosition(6), 6u);
        EXPECT_EQ(s.StreamSize(), 6u);
        uint8_t v = 9;
        s.ValueU8(&v);
    });
    EXPECT_EQ(DefaultSectionOf(file), (Bytes{0, 0, 0, 0, 0, 0, 9}));
}

// Lending hands out whole units where the bytes lie: first from the buffer, then (with the buffer empty) from
// the memory stream's pages, never a unit split between the buffer and the stream or between two pages. The
// position moves past what is lent, and lent and copied bytes together are the section, in order. The file's
// memory stream has 4096-byte pages and the section starts behind the 20-byte header.
TEST_F(MetaStreamTest, LentUnitsAreWholeAndMoveThePosition) {
    Bytes section(10003);
    // The pattern repeats every 256 bytes, and the added i >> 8 shifts it in each stretch. Bytes
    // taken from the wrong page would thus differ from those expected.
    for (size_t i = 0; i < section.size(); ++i) section[i] = uint8_t(i * 7 + (i >> 8));
    MetaStream reader;
    OpenForRead(reader, FileOf(section));
    const struct {
        uint32_t mLend; // units of 8 bytes asked, or 0 for a copy of mCopy bytes
        uint32_t mLent;
        uint32_t mCopy;
    } steps[] = {
        {0, 0, 1},       // fills the buffer
        {1000, 511, 0},  // all the whole units buffered
        {1000, 0, 0},    // 7 bytes buffered: a unit split with the stream
        {0, 0, 7},       // empties the buffer
        {100, 100, 0},   // from the stream's page, as many as asked
        {1000, 409, 0},  // up to the page's last whole unit
        {1000, 0, 0},    // a unit split between pages
        {0, 0, 8},       // refills the buffer
        {1000, 228, 0},  // the buffered rest of the section
        {0, 0, 3},       // the last bytes
        {1, 0, 0},       // nothing past the end
    };
    Bytes got;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        if (step.mLend) {
            // A pointer that is not null, to be put there before each call: when nothing is lent
            // the call has to set it to null, and the check below sees whether it did.
            const void* bytes = reinterpret_cast<const void*>(1);
            ASSERT_EQ(reader.LendUnits(&bytes, step.mLend, 8), step.mLent) << "step " << i;
            ASSERT_EQ(bytes == nullptr, step.mLent == 0) << "step " << i;
            const uint8_t* lent = static_cast<const uint8_t*>(bytes);
            // The lent bytes are copied at once, before the next call on the reader, and joined
            // with the copied ones so that the whole section can be compared at the end.
            if (lent) got.insert(got.end(), lent, lent + 8 * step.mLent);
        } else {
            // Holds the largest copy in the table, 8 bytes; a step with a larger mCopy needs a
            // larger array.
            uint8_t copy[8];
            ASSERT_TRUE(reader.RawBytes(copy, step.mCopy)) << "step " << i;
            got.insert(got.end(), copy, copy + step.mCopy);
        }
        // got grows by what each step handed out, so its size is the position the reader has to
        // report, also after a step that lent nothing.
        ASSERT_EQ(reader.StreamPosition(), got.size()) << "step " << i;
    }
    EXPECT_EQ(got, section);
    EXPECT_FALSE(reader.ReadFailed());

    // Nothing is lent while writing.
    WriteFile([](MetaStream& s) {
        // Leaves a byte in the section, so the refusal comes from the stream being written and not
        // from there being nothing in it.
        uint8_t v = 1;
        s.ValueU8(&v);
        const void* bytes = nullptr;
        EXPECT_EQ(s.LendUnits(&bytes, 1, 1), 0u);
        EXPECT_EQ(bytes, nullptr);
    });
}

// Values written through the buffer move only the position: the size asked while writing, and the one the file
// stores, still follow them, across buffer hand-overs, and moving back never shrinks it.
TEST_F(MetaStreamTest, SizeFollowsBufferedWritesAndMovingBackKeepsIt) {
    constexpr uint32_t kRun = 3000; // 12000 bytes: the buffer is handed over more than once
    const Bytes file = WriteFile([](MetaStream& s) {
        float f = 1.5f;
        int32_t i = -2;
        bool b = true;
        EXPECT_TRUE(s.ValueFloat(&f));
        // Asked after each write, while the bytes may still be in the buffer: 4 for the float,
        // then 9 with the number and the bool.
        EXPECT_EQ(s.StreamSize(), 4u);
        EXPECT_TRUE(s.Value32(&i));
        EXPECT_TRUE(s.ValueBool(&b));
        EXPECT_EQ(s.StreamSize(), 9u);
        // Goes into the middle of the first float. Its stored bytes 00 00 C0 3F become 00 00 07
        // 3F, which the expected bytes below show.
        EXPECT_EQ(s.SetStreamPosition(2), 2u);
        EXPECT_EQ(s.StreamSize(), 9u) << "moving back keeps what was written";
        uint8_t v = 7;
        EXPECT_TRUE(s.ValueU8(&v));
        EXPECT_EQ(s.StreamSize(), 9u);
        EXPECT_EQ(s.StreamPosition(), 3u);
        // Back to the end, so that the run of floats is added behind the bool and does not cover
        // the earlier values.
        EXPECT_EQ(s.SetStreamPosition(9), 9u);
        for (uint32_t n = 0; n < kRun; ++n) {
            float value = float(n);
            ASSERT_TRUE(s.ValueFloat(&value));
            // Asserted for each value, as the size must also be right just before and just after
            // the buffer is handed over.
            ASSERT_EQ(s.StreamSize(), 9u + 4u * (n + 1)) << "after value " << n;
        }
        // A long way back, behind hand-overs of the buffer. The size stays at 9 + 12000, and so
        // does the one stored in the file, after the position is put back to the end.
        EXPECT_EQ(s.SetStreamPosition(1), 1u);
        EXPECT_EQ(s.StreamSize(), 9u + 4u * kRun);
        EXPECT_EQ(s.SetStreamPosition(9u + 4u * kRun), 9u + 4u * kRun);
    });
    Bytes expected = {0x00, 0x00, 0x07, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, '1'};
    for (uint32_t n = 0; n < kRun; ++n) {
        const float value = float(n);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        expected.insert(expected.end(), bytes, bytes + 4);
    }
    EXPECT_EQ(DefaultSectionOf(file), expected);
}

TEST_F(MetaStreamTest, SectionsAreEnteredOnlyFromTheDefaultSection) {
    MetaStream s;
    ASSERT_TRUE(s.OpenForWrite(ResourceAddress(Symbol("sections")), nullptr));
    // A stream opened for writing has no debug section until one is entered; entering it is what
    // makes HasDebugSection true, before any byte is in it.
    EXPECT_FALSE(s.HasDebugSection());
    ASSERT_TRUE(s.EnterDebugSection());
    EXPECT_TRUE(s.HasDebugSection());
    // The refused call must leave things as they were: the debug section stays current and no
    // async section comes into being.
    EXPECT_FALSE(s.EnterAsyncSection()) << "not from the debug section";
    EXPECT_FALSE(s.HasAsyncSection());
    EXPECT_EQ(s.TopContext()->mCurrentSection, eMetaSection_Debug);
    s.LeaveAsyncSection(); // not current: nothing happens
    EXPECT_EQ(s.TopContext()->mCurrentSection, eMetaSection_Debug);
    s.LeaveDebugSection();
    EXPECT_EQ(s.TopContext()->mCurrentSection, eMetaSection_Default);
    ASSERT_TRUE(s.EnterAsyncSection());
    uint32_t v = 0xA5A5A5A5;
    s.ValueU32(&v);
    s.LeaveAsyncSection();
    Ptr<DataStream> out;
    s.CloseToStream(&out);
    // Debug section entered but empty: absent; async section 4 bytes.
    EXPECT_EQ(ReadAll(out), Text("5VSM") + LE32(0) + LE32(0) + LE32(4) + LE32(0) + LE32(0xA5A5A5A5));

    MetaStream reader;
    OpenForRead(reader, ReadAll(out));
    EXPECT_TRUE(reader.HasAsyncSection());
    // While reading, a section cannot be made by entering it. The refusal leaves the default
    // section current, so the async section can be entered next.
    EXPECT_FALSE(reader.EnterDebugSection()) << "a file without a debug section";
    ASSERT_TRUE(reader.EnterAsyncSection());
    uint32_t read = 0;
    EXPECT_TRUE(reader.ValueU32(&read));
    EXPECT_EQ(read, 0xA5A5A5A5);
}

TEST_F(MetaStreamTest, VersionTableKeepsOneEntryPerType) {
    MetaStream s;
    ASSERT_TRUE(s.OpenForWrite(ResourceAddress(Symbol("table")), nullptr));
    SerializedVersionInfo a, b, a2;
    a.mTypeSymbolCrc = 1;
    a.mVersionCrc = 10;
    b.mTypeSymbolCrc = 2;
    // Has the hash of a but another version CRC, so it shows that the hash alone decides whether
    // an entry is already there.
    a2.mTypeSymbolCrc = 1;
    a2.mVersionCrc = 99;
    MetaVersionInfo* first = s.AddVersionEntry(&a);
    ASSERT_NE(first, nullptr);
    s.AddVersionEntry(&b);
    // The result is checked by its CRC and not against the first pointer. The entries lie in a
    // table that grows, and the entry for b may have moved the first one since.
    MetaVersionInfo* again = s.AddVersionEntry(&a2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mVersionCrc, 10u) << "the second call answers the first entry";
    EXPECT_EQ(s.TopContext()->mVersionTable.size(), 2u);
    // A lookup by hash answers the entry in the table itself, at the place where it was added, and
    // null for a hash that was not added.
    EXPECT_EQ(s.VersionEntryByHash(2), &s.TopContext()->mVersionTable[1]);
    EXPECT_EQ(s.VersionEntryByHash(3), nullptr);
}

TEST_F(MetaStreamTest, NestedStreamsHaveTheirOwnHeaderAndTable) {
    const Bytes file = WriteFile([](MetaStream& s) {
        uint32_t before = 0x11111111, after = 0x22222222;
        s.ValueU32(&before);
        ASSERT_TRUE(s.BeginNestedStream());
        // A symbol and a text: the symbol gives the nested file a version entry and a debug
        // section, so that it has more than its default section to skip at the end.
        Symbol inner("inner");
        String text = "nested";
        s.ValueSymbol(&inner);
        s.ValueString(&text);
        s.EndNestedStream();
        s.ValueU32(&after);
    });
    EXPECT_TRUE(TableOf(file).empty()) << "the symbol is listed in the nested table only";

    MetaStream reader;
    OpenForRead(reader, file);
    uint32_t value = 0;
    EXPECT_TRUE(reader.ValueU32(&value));
    EXPECT_EQ(value, 0x11111111u);
    ASSERT_TRUE(reader.BeginNestedStream());
    ASSERT_EQ(reader.TopContext()->mVersionTable.size(), 1u);
    EXPECT_EQ(reader.TopContext()->mVersionTable[0].mTypeSymbolCrc, TypeDescriptionOf<Symbol>()->mHash);
    // At the top level the debug section is dropped when a file is opened, as the symbol test
    // shows; in a nested stream it is still there.
    EXPECT_TRUE(reader.HasDebugSection()) << "a nested stream keeps its debug section";
    Symbol inner;
    String text;
    EXPECT_TRUE(reader.ValueSymbol(&inner));
    EXPECT_TRUE(reader.ValueString(&text));
    EXPECT_EQ(inner, Symbol("inner"));
    EXPECT_EQ(text, "nested");
    // The nested file's debug bytes lie behind its default section and have not been read. Leaving
    // has to move past them, or the next value would come from the debug text and not be
    // 0x22222222.
    reader.EndNestedStream();
    EXPECT_TRUE(reader.ValueU32(&value));
    EXPECT_EQ(value, 0x22222222u);
    EXPECT_EQ(reader.StreamPosition(), reader.StreamSize());
    EXPECT_FALSE(reader.ReadFailed());
}

// Nothing follows the nested stream: the outer section must still reach to its end, or the file loses it.
TEST_F(MetaStreamTest, ANestedStreamEndsItsSection) {
    // The nested file starts at a different depth in each case: directly in the section, behind a
    // block's size word, or at the start of another section.
    const struct {
        const char* where;
        bool inBlock;
        bool inAsync;
    } cases[] = {
        {"default section", false, false},
        {"block of the default section", true, false},
        {"async section", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const Bytes file = WriteFile([&](MetaStream& s) {
            uint32_t before = 0x11111111;
            s.ValueU32(&before);
            if (c.inAsync) {
                ASSERT_TRUE(s.EnterAsyncSection());
            }
            if (c.inBlock) s.EnterBlock();
            ASSERT_TRUE(s.BeginNestedStream());
            String text = "last";
            uint32_t inner = 0x33333333;
            s.ValueString(&text);
            s.ValueU32(&inner);
            s.EndNestedStream();
            // A nested file: header of 20 bytes and a 12-byte default section.
            EXPECT_EQ(s.StreamSize(), s.StreamPosition());
            // Positions count within the current section. The default section has the 4 bytes
            // written first and perhaps a size word of 4, the async section starts at 0, and the
            // nested file adds 20 + 12: so 36, 40 and 32.
            EXPECT_EQ(s.StreamPosition(), (c.inAsync ? 0u : 4u) + (c.inBlock ? 4u : 0u) + 32u);
            if (c.inBlock) s.LeaveBlock();
            if (c.inAsync) s.LeaveAsyncSection();
        });

        MetaStream reader;
        OpenForRead(reader, file);
        uint32_t value = 0;
        EXPECT_TRUE(reader.ValueU32(&value));
        EXPECT_EQ(value, 0x11111111u);
        if (c.inAsync) {
            ASSERT_TRUE(reader.EnterAsyncSection());
        }
        if (c.inBlock) reader.EnterBlock();
        ASSERT_TRUE(reader.BeginNestedStream());
        String text;
        uint32_t inner = 0;
        EXPECT_TRUE(reader.ValueString(&text));
        EXPECT_TRUE(reader.ValueU32(&inner));
        EXPECT_EQ(text, "last");
        EXPECT_EQ(inner, 0x33333333u);
        reader.EndNestedStream();
        // The nested file is the last thing in its section, inside the block too, so its end is
        // also the section's end.
        EXPECT_EQ(reader.StreamPosition(), reader.StreamSize());
        if (c.inBlock) reader.LeaveBlock();
        if (c.inAsync) reader.LeaveAsyncSection();
        // After leaving the async section this looks at the default section again, which was read
        // to its end before.
        EXPECT_EQ(reader.StreamPosition(), reader.StreamSize());
        EXPECT_FALSE(reader.ReadFailed());
    }
}

TEST_F(MetaStreamTest, CloseCopiesTheFileIntoTheOutputStream) {
    Ptr<DataStream> output = StreamOf({});
    MetaStream s;
    // The setting is passed by address and chooses a file without compression, so that its bytes
    // can be compared with a plain one.
    const bool compress = false;
    ASSERT_TRUE(s.Open(output, eMetaStream_Write, &compress));
    uint32_t v = 42;
    s.ValueU32(&v);
    // The header's 20 bytes and the value's 4. The output stream holds the file only after this
    // call, which is why it is read after it.
    EXPECT_EQ(s.Close(), 24u);
    EXPECT_EQ(ReadAll(output), FileOf(LE32(42)));
}

TEST_F(MetaStreamTest, OpenRefusesWhatItCannotRead) {
    MetaStream s;
    EXPECT_FALSE(s.Open(nullptr, eMetaStream_Read, nullptr));
    // The file itself is well formed, so the mode is what gets refused.
    EXPECT_FALSE(s.Open(StreamOf(FileOf({})), eMetaStream_Closed, nullptr));
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"three bytes", Bytes{'5', 'V', 'S'}},
        {"unknown magic", Text("XXXX") + Bytes(16, 0)},
        {"1001 version entries", Text("5VSM") + LE32(0) + LE32(0) + LE32(0) + LE32(1001) + Bytes(1001 * 12, 0)},
        {"a negative count", Text("5VSM") + LE32(0) + LE32(0) + LE32(0) + LE32(0xFFFFFFFF)},
        {"a section past the end", Text("5VSM") + LE32(100) + LE32(0) + LE32(0) + LE32(0) + Bytes(99, 0)},
        {"sizes that overflow together",
         Text("5VSM") + LE32(0x7FFFFFFF) + LE32(0x7FFFFFFF) + LE32(0x7FFFFFFF) + LE32(0)},
    };
    for (const auto& c : cases) {
        MetaStream reader;
        EXPECT_FALSE(reader.Open(StreamOf(c.file), eMetaStream_Read, nullptr)) << c.what;
    }
    // 1000 entries are accepted.
    MetaStream reader;
    EXPECT_TRUE(reader.Open(StreamOf(Text("5VSM") + LE32(0) + LE32(0) + LE32(0) + LE32(1000) + Bytes(12000, 0)),
                            eMetaStream_Read, nullptr));
    // The file opens although its entries, all zeros, match none of the program's types. Such a
    // difference clears the flag and is not a reason to refuse the stream.
    EXPECT_FALSE(reader.mRuntimeFlags & MetaStreamFlag_VersionsMatch) << "unknown types";
}

TEST_F(MetaStreamTest, OlderHeaderTakesTheDefaultSectionFromTheFileLength) {
    // "4VSM": debug size, async size, count; the default section is what is left before them.
    const Bytes file = Text("4VSM") + LE32(2) + LE32(0) + LE32(0) + LE32(0xCAFE) + Bytes{'x', 'y'};
    MetaStream reader;
    OpenForRead(reader, file);
    EXPECT_EQ(reader.mStreamVersion, 4);
    EXPECT_EQ(reader.StreamSize(), 4u);
    uint32_t value = 0;
    EXPECT_TRUE(reader.ValueU32(&value));
    EXPECT_EQ(value, 0xCAFEu);
}

// ---- Errors ---------------------------------------------------------------------------------------------

TEST_F(MetaStreamTest, ReportErrorsComposesTheListAndEmptiesIt) {
    const struct {
        // The number is the first argument of AddError: 1 makes a warning and 0 an error.
        std::vector<std::pair<int32_t, const char*>> entries;
        bool answer;
        const char* text;
    } cases[] = {
        {{}, false, ""},
        {{{1, "only a warning"}}, false,
         "Errors/Warnings while writing \"memory:report\":\nWARNING: only a warning\n"},
        {{{1, "careful"}, {0, "broken"}}, true,
         "Errors/Warnings while writing \"memory:report\":\nWARNING: careful\nERROR: broken\n"},
    };
    for (const auto& c : cases) {
        MetaStream s;
        ASSERT_TRUE(s.OpenForWrite(ResourceAddress(Symbol("report"), eResourceScheme_Memory), nullptr));
        for (const auto& [warning, text] : c.entries) s.AddError(warning, text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.ReportErrors(), c.answer);
        const std::string said = testing::internal::GetCapturedStderr();
        // Reporting empties the list, so the stream's closing at the end of the round does not
        // print the same lines again.
        EXPECT_EQ(s.ErrorCount(), 0u);
        // Names print as the decimal text of their Symbol.
        std::string expected = c.text;
        const std::string name = "memory:report";
        // The table holds a readable name. It is replaced by what the address really prints as,
        // and the empty case, which has no name in it, is left as it is.
        if (const size_t at = expected.find(name); at != std::string::npos)
            expected.replace(at, name.size(),
                             ResourceAddress(Symbol("report"), eResourceScheme_Memory).ToString().c_str());
        EXPECT_EQ(said, expected);
    }
}

TEST_F(MetaStreamTest, ShortReadsFailTheValueKeepItAndRecordAnError) {
    // Each function answers true when the value was refused and still holds what it held before,
    // so one expectation covers all the cases.
    const struct {
        const char* what;
        Bytes section;
        bool (*read)(MetaStream&);
    } cases[] = {
        {"int32 from 2 bytes", Bytes{1, 2},
         [](MetaStream& s) {
             int32_t v = 77;
             return !s.Value32(&v) && v == 77;
         }},
        {"uint64 from nothing", Bytes{},
         [](MetaStream& s) {
             uint64_t v = 5;
             return !s.ValueU64(&v) && v == 5;
         }},
        {"double from 7 bytes", Bytes(7, 0xFF),
         [](MetaStream& s) {
             double v = 1.5;
             return !s.ValueDouble(&v) && v == 1.5;
         }},
        {"bool from nothing", Bytes{},
         [](MetaStream& s) {
             bool v = true;
             return !s.ValueBool(&v) && v;
         }},
        {"older bool cut short", Bytes{2, 0},
         [](MetaStream& s) {
             bool v = false;
             return !s.ValueBool(&v) && !v;
         }},
        {"string length cut short", Bytes{3, 0},
         [](MetaStream& s) {
             String v = "keep";
             return !s.ValueString(&v) && v == "keep";
         }},
        {"string bytes cut short", LE32(5) + Text("ab"),
         [](MetaStream& s) {
             String v = "keep";
             return !s.ValueString(&v) && v == "keep";
         }},
        {"symbol cut short", Bytes(5, 1),
         [](MetaStream& s) {
             Symbol v("keep");
             return !s.ValueSymbol(&v) && v == Symbol("keep");
         }},
        {"raw bytes cut short", Bytes(3, 1),
         [](MetaStream& s) {
             // For raw bytes just the refusal is checked, not what the array holds afterwards.
             uint8_t v[4] = {};
             return !s.RawBytes(v, 4);
         }},
    };
    for (const auto& c : cases) {
        MetaStream reader;
        OpenForRead(reader, FileOf(c.section));
        EXPECT_TRUE(c.read(reader)) << c.what;
        EXPECT_TRUE(reader.ReadFailed()) << c.what;
        EXPECT_GE(reader.ErrorCount(), 1u) << c.what;
        testing::internal::CaptureStderr();
        reader.Close();
        // An error left in the list comes out when the stream is closed, with the prefix that
        // ReportErrors gives to errors as opposed to warnings.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos) << c.what;
    }
}

TEST_F(MetaStreamTest, HugeStoredLengthsAreRefusedBeforeAnythingIsAllocated) {
    // The lengths go from the largest 32 bit number, through one with just the top bit set, down
    // to 4, which is a single byte more than the 3 that follow.
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x10000000u, 4u}) {
        MetaStream reader;
        OpenForRead(reader, FileOf(LE32(length) + Text("abc")));
        String value = "old";
        const int64_t heapBefore = EngineHeap::BytesInUse();
        EXPECT_FALSE(reader.ValueString(&value)) << length;
        // The margin of 4096 bytes leaves room for the error's text, while a buffer for one of the
        // three huge lengths would go far beyond it.
        EXPECT_LE(EngineHeap::BytesInUse(), heapBefore + 4096) << length;
        EXPECT_EQ(value, "old");
        ASSERT_GE(reader.ErrorCount(), 1u);
        // The message names what is left in the section. Finding it there shows that the length
        // was compared with the rest of the section and not merely run into its end.
        EXPECT_NE(reader.GetError(0).mText.find("longer than the 3 bytes left"), String::npos)
            << reader.GetError(0).mText;
    }
}

TEST_F(MetaStreamTest, BlocksThatDoNotFitAreRefusedAndNeverMoveBack) {
    // A size below 4 cannot even hold its own word, and 9 is one more than the 8 bytes there are.
    // In these cases the word is taken, the number behind it is read, and leaving stays at 8, as
    // no valid end is known. In the last case the 2 bytes there are used up.
    const struct {
        const char* what;
        Bytes section;
        uint64_t positionAfterLeave;
    } cases[] = {
        {"size 0", LE32(0) + LE32(1), 8},
        {"size 3", LE32(3) + LE32(1), 8},
        {"past the section", LE32(9) + LE32(1), 8},
        {"huge", LE32(0xFFFFFFF0) + LE32(1), 8},
        {"cut short", Bytes{8, 0}, 2},
    };
    // After a block read first the section's buffer holds the size word and the block stack has room: the
    // short path refuses the same.
    for (const bool afterBlock : {false, true}) {
        const uint64_t start = afterBlock ? 8 : 0;
        for (const auto& c : cases) {
            MetaStream reader;
            OpenForRead(reader, FileOf((afterBlock ? LE32(8) + LE32(7) : Bytes()) + c.section));
            int32_t value = 0;
            if (afterBlock) ReadWarmUpBlock(reader);
            reader.EnterBlock();
            // Taken after the size word. A stored size of 0 or 3 counted from the block's start
            // would lead to a position in front of this one, and a loop over such blocks would not
            // end.
            const uint64_t inside = reader.StreamPosition();
            reader.Value32(&value);
            reader.LeaveBlock();
            EXPECT_GE(reader.StreamPosition(), inside) << c.what << ", " << afterBlock;
            EXPECT_EQ(reader.StreamPosition(), start + c.positionAfterLeave) << c.what << ", " << afterBlock;
            EXPECT_TRUE(reader.ReadFailed()) << c.what << ", " << afterBlock;
        }

        // A block inside a block may not reach past the outer one.
        MetaStream reader;
        // The outer block has 8 bytes, its own word and one more, and that one is the inner
        // block's size word. It claims 100 bytes, far past the outer end.
        OpenForRead(reader, FileOf((afterBlock ? LE32(8) + LE32(7) : Bytes()) + LE32(8) + LE32(100) + LE32(7)));
        if (afterBlock) ReadWarmUpBlock(reader);
        reader.EnterBlock();
        reader.EnterBlock();
        EXPECT_TRUE(reader.ReadFailed());
        // The refused block is left all the same, because each EnterBlock needs its LeaveBlock.
        // The outer block's own end then puts the position right at start + 8.
        reader.LeaveBlock();
        reader.LeaveBlock();
        EXPECT_EQ(reader.StreamPosition(), start + 8);
        int32_t after = 0;
        EXPECT_TRUE(reader.Value32(&after)) << "the outer block's sibling is still read";
        EXPECT_EQ(after, 7);
    }
}

// Records of blocks around symbols, read at the top (the debug section dropped) and in a nested stream (the
// debug section kept): the same values and positions whichever path each value takes, and a file cut at any
// byte of its default section fails cleanly.
TEST_F(MetaStreamTest, SymbolsBetweenBlocksAndValuesReadTheSameWithOrWithoutTheDebugSection) {
    constexpr int kRecords = 40;
    auto writeRecords = [](MetaStream& s) {
        for (int i = 0; i < kRecords; ++i) {
            // The multiplication spreads i over all the bits of an unsigned number and wraps
            // without harm, so all 8 bytes of the symbol vary. The second symbol stays small, so
            // the two kinds are easily told apart.
            Symbol id(uint64_t(i) * 0x9E3779B97F4A7C15ull), other(uint64_t(i) + 1);
            uint32_t word = uint32_t(i) * 3;
            String text = String("line ") + String(i);
            bool on = i % 2 == 0;
            s.EnterBlock();
            s.ValueSymbol(&id);
            s.ValueU32(&word);
            s.EnterBlock();
            s.ValueSymbol(&other);
            s.ValueString(&text);
            s.LeaveBlock();
            s.ValueBool(&on);
            s.LeaveBlock();
            s.ValueSymbol(&other);
        }
    };
    // Answers whether every record read whole and as written; the position after each is checked too.
    auto readRecords = [](MetaStream& s, const std::vector<uint64_t>* ends, std::vector<uint64_t>* seen) {
        bool same = true;
        for (int i = 0; i < kRecords; ++i) {
            Symbol id, other, last;
            uint32_t word = 0;
            String text;
            // The opposite of the value written for this record, so an untouched bool does not
            // pass.
            bool on = i % 2 != 0;
            s.EnterBlock();
            // The call stands in front of the &&, so it is made even after an earlier failure.
            // Turned round, one bad value would stop all the later reads and the positions could
            // not be checked.
            same = s.ValueSymbol(&id) && same;
            same = s.ValueU32(&word) && same;
            s.EnterBlock();
            same = s.ValueSymbol(&other) && same;
            same = s.ValueString(&text) && same;
            s.LeaveBlock();
            same = s.ValueBool(&on) && same;
            s.LeaveBlock();
            same = s.ValueSymbol(&last) && same;
            same = same && id == Symbol(uint64_t(i) * 0x9E3779B97F4A7C15ull) && other == Symbol(uint64_t(i) + 1) &&
                   last == other && word == uint32_t(i) * 3 && text == String("line ") + String(i) &&
                   on == (i % 2 == 0);
            // The first reading collects the position after each record and the second compares
            // with it. Both work because positions count from the start of the current section,
            // wherever that lies in the file.
            if (seen) seen->push_back(s.StreamPosition());
            if (ends) {
                EXPECT_EQ(s.StreamPosition(), (*ends)[size_t(i)]) << "record " << i;
            }
        }
        return same && !s.ReadFailed();
    };

    const Bytes top = WriteFile(writeRecords);
    std::vector<uint64_t> ends;
    {
        MetaStream reader;
        OpenForRead(reader, top);
        EXPECT_FALSE(reader.HasDebugSection());
        EXPECT_TRUE(readRecords(reader, nullptr, &ends));
        EXPECT_EQ(reader.StreamPosition(), reader.StreamSize());
    }
    {
        const Bytes nested = WriteFile([&](MetaStream& s) {
            ASSERT_TRUE(s.BeginNestedStream());
            writeRecords(s);
            s.EndNestedStream();
        });
        MetaStream reader;
        OpenForRead(reader, nested);
        ASSERT_TRUE(reader.BeginNestedStream());
        EXPECT_TRUE(reader.HasDebugSection());
        // Here the debug section is kept, so reading a symbol has to keep that section in step
        // too. The positions in the default section may not show any difference.
        EXPECT_TRUE(readRecords(reader, &ends, nullptr));
        reader.EndNestedStream();
        EXPECT_FALSE(reader.ReadFailed());
    }

    const Bytes section = DefaultSectionOf(top);
    const std::vector<MetaVersionInfo> table = TableOf(top);
    // Goes through every length below the full one, so the cut falls into size words, symbols,
    // lengths and characters alike, and also exactly between two records.
    for (size_t length = 0; length < section.size(); ++length) {
        MetaStream reader;
        OpenForRead(reader, FileOf(Bytes(section.begin(), section.begin() + length), table));
        EXPECT_FALSE(readRecords(reader, nullptr, nullptr)) << "section cut at " << length;
        EXPECT_TRUE(reader.ReadFailed()) << "section cut at " << length;
        // After the failure the reader goes on entering blocks and reading values to the last
        // record. None of that may carry the position past the end.
        EXPECT_LE(reader.StreamPosition(), length) << "section cut at " << length;
    }
}

// Every prefix of a valid file, and every file whose default section is cut at any byte (with a header
// that agrees), fails cleanly: an error in the stream's list, no crash, the object still destroyable.
TEST_F(MetaStreamTest, TruncatedStreamsFailCleanlyAtEveryPosition) {
    Outer outer;
    outer.mFirst = SampleRecord();
    outer.mTag = 3;
    outer.mSecond = SampleRecord();
    // A longer name gives the cut more places inside a text.
    outer.mSecond.mName = "a longer name for the second record";
    MetaClassDescription* type = TypeDescriptionOf<Outer>();
    const Bytes file = WriteObject(&outer, type);
    const Bytes section = DefaultSectionOf(file);
    const std::vector<MetaVersionInfo> table = TableOf(file);

    testing::internal::CaptureStderr();
    for (size_t length = 0; length < file.size(); ++length) {
        // The object is made and removed through its description, so each round also runs the
        // type's own construction and destruction on a partly read object.
        void* object = type->New();
        ASSERT_NE(object, nullptr);
        uint32_t errors = 0;
        const int32_t result = ReadObject(Bytes(file.begin(), file.begin() + length), object, type, &errors);
        EXPECT_NE(result, eMetaOp_Succeed) << "file cut at " << length;
        // Below four bytes not even the magic is whole. For those files just the result is checked
        // and not the count of errors.
        if (length >= 4) {
            EXPECT_GE(errors, 1u) << "file cut at " << length;
        }
        type->Delete(object);
    }
    for (size_t length = 0; length < section.size(); ++length) {
        void* object = type->New();
        uint32_t errors = 0;
        // The header is built to fit the shortened section, so the file opens and the failure has
        // to come from reading the members. That is why the result must be eMetaOp_Fail itself
        // here, and not merely something other than success.
        const int32_t result =
            ReadObject(FileOf(Bytes(section.begin(), section.begin() + length), table), object, type, &errors);
        EXPECT_EQ(result, eMetaOp_Fail) << "section cut at " << length;
        EXPECT_GE(errors, 1u) << "section cut at " << length;
        type->Delete(object);
    }
    testing::internal::GetCapturedStderr();

    Outer whole;
    // The same way of building the file, with the section uncut, has to succeed. Otherwise the
    // loop above could have failed for a reason other than the cut.
    EXPECT_EQ(ReadObject(FileOf(section, table), &whole, type), eMetaOp_Succeed);
    EXPECT_TRUE(SameRecord(whole.mSecond, outer.mSecond));
}

// Any single corrupt byte of the default section: never a crash; a failed read says why.
TEST_F(MetaStreamTest, CorruptBytesNeverCrash) {
    Outer outer;
    outer.mFirst = SampleRecord();
    outer.mSecond = SampleRecord();
    MetaClassDescription* type = TypeDescriptionOf<Outer>();
    const Bytes file = WriteObject(&outer, type);
    const Bytes section = DefaultSectionOf(file);
    const std::vector<MetaVersionInfo> table = TableOf(file);

    testing::internal::CaptureStderr();
    for (size_t at = 0; at < section.size(); ++at) {
        // Zero, all bits, the top bit and a small number turn a size or length word into one that
        // is too small, huge, negative when signed, or just wrong.
        for (uint8_t corrupt : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0x03)}) {
            Bytes damaged = section;
            damaged[at] = corrupt;
            void* object = type->New();
            uint32_t errors = 0;
            const int32_t result = ReadObject(FileOf(damaged, table), object, type, &errors);
            // Many changes merely give another value and the read succeeds, so success is
            // accepted. What is required is that a failure leaves an error in the list.
            if (result != eMetaOp_Succeed) {
                EXPECT_GE(errors, 1u) << "byte " << at << " = " << int(corrupt);
            }
            type->Delete(object);
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(MetaStreamTest, WritingIntoAReadStreamFailsWithoutTouchingIt) {
    MetaStream reader;
    OpenForRead(reader, FileOf(LE32(1)));
    uint32_t v = 5;
    // A refused write answers 0 bytes and marks the stream as failed for writing. Reading goes on
    // as before: the next value is still the first one of the section.
    EXPECT_EQ(reader.WriteBytes(&v, 4), 0u);
    EXPECT_TRUE(reader.WriteFailed());
    uint32_t read = 0;
    EXPECT_TRUE(reader.ValueU32(&read));
    EXPECT_EQ(read, 1u);
}

TEST_F(MetaStreamTest, ValuesDoNothingWhileClosed) {
    MetaStream s;
    int32_t v = 3;
    String text = "x";
    // A stream that was not opened refuses values without an error in the list and without
    // changing them, so Close has nothing to report and answers 0.
    EXPECT_FALSE(s.Value32(&v));
    EXPECT_FALSE(s.ValueString(&text));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(s.ErrorCount(), 0u);
    EXPECT_EQ(s.StreamName() != nullptr, true) << "a new stream is named by the empty address";
    EXPECT_EQ(s.Close(), 0u);
}

TEST_F(MetaStreamTest, SubStreamsCoverTheNextBytesOnly) {
    MetaStream reader;
    OpenForRead(reader, FileOf(Text("abcdef")));
    uint8_t first = 0;
    // Moves off the start, so that the sub stream has to begin at the reader's position and not at
    // that of the section.
    reader.ValueU8(&first);
    Ptr<DataStream> sub;
    reader.ReadSubStream(&sub, 3);
    EXPECT_EQ(ReadAll(sub), Text("bcd"));
    // Making the sub stream moves the reader past its bytes: 1 + 3 = 4, whether the sub stream is
    // read or not.
    EXPECT_EQ(reader.StreamPosition(), 4u);
    // Ten bytes are asked and two are left. The sub stream gets those two, and the short count is
    // still recorded as a failed read.
    reader.ReadSubStream(&sub, 10);
    EXPECT_EQ(ReadAll(sub), Text("ef"));
    EXPECT_TRUE(reader.ReadFailed());
    reader.ReadSubStream(&sub, 1);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->GetSize(), 0u) << "nothing left: an empty stream, not the rest of the file";
}

} // namespace streamtest
