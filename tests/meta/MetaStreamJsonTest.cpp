/*
 * Tests a JSON stream driven by type descriptions: it writes described objects to text, compares
 * that text with exact expectations, and reads it or hand-made text back. The small structs at the
 * top get a name through MetaTypeName and a description through MetaTypeSetUp; the two containers
 * supply a streaming operation in place of members. WriteObject and WriteJson run a writing stream
 * into memory and return its text, while ReadObject goes the other way and returns the result with
 * the errors listed. Expected text is built with K(), since a member stands under the decimal CRC
 * of its name. Two DataStream subclasses feed the parser lent pieces or break off part-way. A
 * stream object takes one document, so the tests make a new one for each.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream_JSON.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace metatest;

// ---- Test-only described types ------------------------------------------------------------------------------

namespace jsontest {

// The smallest described type. It is also the type that does not occur in an Outer document, which
// the version table test relies on to get a null entry.
struct Count {
    int32_t mCount = 0;
};

// One field for each kind of value the stream has a call for, so one round trip covers the signed
// and unsigned widths, both floating-point sizes, bool, text and Symbol. The defaults are all zero
// or empty, unlike the values of SampleScalars.
struct Scalars {
    int8_t mI8 = 0;
    uint8_t mU8 = 0;
    int16_t mI16 = 0;
    uint16_t mU16 = 0;
    int32_t mI32 = 0;
    uint32_t mU32 = 0;
    int64_t mI64 = 0;
    uint64_t mU64 = 0;
    float mF = 0.0f;
    double mD = 0.0;
    bool mB = false;
    String mS;
    Symbol mSym;
};

struct Pair {
    int32_t mA = 0;
    int32_t mB = 0;
};

// An array stored the way the engine's arrays are: the count in the member's node, then a node "DCArray"
// marked as an array with one anonymous object per element.
template <class T>
struct Array {
    std::vector<T> mItems;
};

// Entries keyed by integers: each key a value of the member's node, each value an anonymous object of it.
struct Keyed {
    // The int32_t is the key. Entries are kept in document order and nothing here looks for
    // duplicate keys.
    std::vector<std::pair<int32_t, Pair>> mEntries;
};

struct ArrayHolder {
    Array<int32_t> mArr;
};

// The containers stand between two Scalars on purpose: if streaming an array or keyed entries left
// the stream inside the wrong node, mSecond would no longer be found where it belongs and the
// comparison would show it.
struct Outer {
    Scalars mFirst;
    uint16_t mTag = 0;
    Array<Pair> mPairs;
    Keyed mKeyed;
    Scalars mSecond;
};

// Streams one element by calling the handler its type has for StreamMembers, with no member entry
// because an element is not a member of anything. The caller must have entered the element's
// anonymous object already and must leave it afterwards.
template <class T>
int32_t StreamElement(T& element, MetaStream* stream) {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    return MetaFindOperation(type, MetaOperation_StreamMembers)(&element, type, nullptr, stream);
}

// Handler for both directions. The count is a value of the node that is open on entry, and the
// elements go one level deeper into "DCArray". T decides through StreamElement how an element is
// stored: an int32_t becomes a bare number, a Pair becomes an object.
template <class T>
int32_t StreamArray(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto& array = *static_cast<Array<T>*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // When writing, this is the value stored; when reading, Value32 replaces it with the
    // document's count, so the same line serves both directions.
    int32_t count = int32_t(array.mItems.size());
    // Fails before "DCArray" is entered, so there is no node to leave on this path.
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    stream->EnterNamedObject("DCArray", 0);
    // Makes the node appear as [1,2] in the text. Without the mark its children would be an
    // object's members under their element keys.
    stream->MarkArray();
    int32_t result = eMetaOp_Succeed;
    if (stream->mMode == eMetaStream_Write) {
        for (T& element : array.mItems) {
            const int32_t id = stream->EnterAnonObject(&element);
            result = StreamElement(element, stream);
            // The element is left before its result is looked at, so the Enter and Leave calls
            // stay paired even when the loop breaks on a failure.
            stream->LeaveAnonObject(id);
            if (result != eMetaOp_Succeed) break;
        }
    } else {
        // The count comes from the document and may be anything. A negative one runs no iteration,
        // and the bound of one million stops an absurd one, though normally the first element the
        // document lacks ends the loop earlier.
        for (int32_t i = 0; i < count && i < 1000000; ++i) {
            // There is no address to pass yet when reading: the element is created on the next
            // line.
            const int32_t id = stream->EnterAnonObject(nullptr);
            // The element is appended before it is read, so one that fails stays in the vector
            // with its constructed value. With a count of 3 and the text [1,2] the vector ends as
            // 1, 2, 0.
            array.mItems.emplace_back();
            result = StreamElement(array.mItems.back(), stream);
            stream->LeaveAnonObject(id);
            if (result != eMetaOp_Succeed) break;
        }
    }
    // Reached after a break as well, which closes the node before the failure is returned.
    stream->LeaveNamedObject("DCArray");
    return result;
}

// Streams the count, then for each entry its key and its value. Keys become further values of the
// open node, so the entries {10, ..} and {-20, ..} give that node the values 2, 10, -20, with two
// anonymous objects beside them.
int32_t StreamKeyed(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto& keyed = *static_cast<Keyed*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    int32_t count = int32_t(keyed.mEntries.size());
    if (!stream->Value32(&count)) return eMetaOp_Fail;
    const bool writing = stream->mMode == eMetaStream_Write;
    for (int32_t i = 0; i < count && i < 1000000; ++i) {
        // Reading expects mEntries to be empty at the start: the entry appended in round i is then
        // the one at index i.
        if (!writing) keyed.mEntries.emplace_back();
        // The reference is taken after the append, because growing the vector may move its
        // elements and would leave an earlier reference dangling.
        auto& entry = keyed.mEntries[size_t(i)];
        if (!stream->Value32(&entry.first)) return eMetaOp_Fail;
        const int32_t id = stream->EnterAnonObject(nullptr);
        const int32_t result = StreamElement(entry.second, stream);
        // As in StreamArray, the object is left before the result is tested, so an early return
        // leaves no node open.
        stream->LeaveAnonObject(id);
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

} // namespace jsontest

// A template has to be specialized in a namespace that encloses it, so jsontest is closed before
// these specializations and opened again after them. They must also come before the first use of
// the types they describe.
template <>
struct MetaTypeName<jsontest::Count> {
    static constexpr auto kName = MetaName("JsonTestCount");
};
template <>
struct MetaTypeName<jsontest::Scalars> {
    static constexpr auto kName = MetaName("JsonTestScalars");
};
template <>
struct MetaTypeName<jsontest::Pair> {
    static constexpr auto kName = MetaName("JsonTestPair");
};
template <class T>
struct MetaTypeName<jsontest::Array<T>> {
    // The element's type name goes into the array's name, which gives Array<int32_t> and
    // Array<Pair> names of their own. An element type therefore needs its MetaTypeName before an
    // array of it can be named.
    static constexpr auto kName = MetaTemplateName("JsonTestArray", MetaTypeName<T>::kName);
};
template <>
struct MetaTypeName<jsontest::Keyed> {
    static constexpr auto kName = MetaName("JsonTestKeyed");
};
template <>
struct MetaTypeName<jsontest::ArrayHolder> {
    static constexpr auto kName = MetaName("JsonTestArrayHolder");
};
template <>
struct MetaTypeName<jsontest::Outer> {
    static constexpr auto kName = MetaName("JsonTestOuter");
};

template <>
struct MetaTypeSetUp<jsontest::Count> {
    static void Describe(MetaTypeBuilder<jsontest::Count>& b) { b.Member("mCount", &jsontest::Count::mCount); }
};
// The strings given here are what the document keys are made from, so the tests refer to the same
// spellings, such as K("mI32"). Renaming one changes the expected text and the keys in the
// hand-made documents.
template <>
struct MetaTypeSetUp<jsontest::Scalars> {
    static void Describe(MetaTypeBuilder<jsontest::Scalars>& b) {
        using jsontest::Scalars;
        b.Member("mI8", &Scalars::mI8);
        b.Member("mU8", &Scalars::mU8);
        b.Member("mI16", &Scalars::mI16);
        b.Member("mU16", &Scalars::mU16);
        b.Member("mI32", &Scalars::mI32);
        b.Member("mU32", &Scalars::mU32);
        b.Member("mI64", &Scalars::mI64);
        b.Member("mU64", &Scalars::mU64);
        b.Member("mF", &Scalars::mF);
        b.Member("mD", &Scalars::mD);
        b.Member("mB", &Scalars::mB);
        b.Member("mS", &Scalars::mS);
        b.Member("mSym", &Scalars::mSym);
    }
};
template <>
struct MetaTypeSetUp<jsontest::Pair> {
    static void Describe(MetaTypeBuilder<jsontest::Pair>& b) {
        b.Member("mA", &jsontest::Pair::mA);
        b.Member("mB", &jsontest::Pair::mB);
    }
};
// No member is described: the operation does the whole work. A handler for the element type is
// fetched at run time by StreamElement, so one description serves every T that is itself
// described.
template <class T>
struct MetaTypeSetUp<jsontest::Array<T>> {
    static void Describe(MetaTypeBuilder<jsontest::Array<T>>& b) {
        b.Operation(MetaOperation_StreamMembers, &jsontest::StreamArray<T>);
    }
};
template <>
struct MetaTypeSetUp<jsontest::Keyed> {
    static void Describe(MetaTypeBuilder<jsontest::Keyed>& b) {
        // The two parts of an entry go to different places in the document, the key to the node's
        // values and the rest to a child object, which a plain list of members could not express.
        b.Operation(MetaOperation_StreamMembers, &jsontest::StreamKeyed);
    }
};
template <>
struct MetaTypeSetUp<jsontest::ArrayHolder> {
    static void Describe(MetaTypeBuilder<jsontest::ArrayHolder>& b) {
        b.Member("mArr", &jsontest::ArrayHolder::mArr);
    }
};
template <>
struct MetaTypeSetUp<jsontest::Outer> {
    static void Describe(MetaTypeBuilder<jsontest::Outer>& b) {
        using jsontest::Outer;
        b.Member("mFirst", &Outer::mFirst);
        b.Member("mTag", &Outer::mTag);
        b.Member("mPairs", &Outer::mPairs);
        b.Member("mKeyed", &Outer::mKeyed);
        b.Member("mSecond", &Outer::mSecond);
    }
};

namespace jsontest {

class MetaStreamJsonTest : public MetaRegistered {};

// ---- Helpers ------------------------------------------------------------------------------------------------

// The key of a name in a document: the decimal CRC of its Symbol.
std::string Key(const char* name) { return Symbol(name).ToDecimalText(); }
// Adds the quotes and escapes nothing, so it suits decimal keys and Base64. Text holding a quote
// or a backslash must be passed in already escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// "key": as it stands in an object.
std::string K(const char* name) { return Quoted(Key(name)) + ":"; }

// Makes an in-memory stream that holds the text. Empty text writes nothing and leaves a stream of
// size zero, which the tests use both as an empty document and as an output. The name matters only
// where a test asks the JSON stream for its document's name.
Ptr<DataStream> MemoryOf(const std::string& text, const char* name = "jsontest.json") {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name), 0x1000, eMemoryStreamAlloc_EngineHeap);
    if (!text.empty()) {
        DataStreamOp op;
        // DataStreamOp serves Read as well, which stores through mpBuffer, so the pointer is not
        // const and the cast is needed to hand over constant text for writing.
        op.mpBuffer = const_cast<char*>(text.data());
        op.mSize = uint32_t(text.size());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot stand in a function that returns one. The same holds for the other helpers that
        // return something.
        EXPECT_TRUE(stream->Write(op));
    }
    return stream;
}

std::string TextOf(const Ptr<DataStream>& stream) {
    const Bytes bytes = ReadAll(stream);
    // Built from a range rather than a C string, so zero bytes in the output count towards its
    // length and show up in comparisons.
    return std::string(bytes.begin(), bytes.end());
}

// The text a writing stream produced, with what its Close returned: the size of the document when
// it was written.
struct Written {
    std::string mText;
    uint64_t mClosed = 0;
};

// Opens a JSON stream for writing, lets fn fill it, closes it and collects the text. fn must leave
// the nodes it enters. The output is a stream of its own for each call, so documents do not mix.
template <class Fn>
Written WriteJson(int32_t mode, Fn fn) {
    Ptr<DataStream> out = CreateMemoryStream(Symbol("jsontest.out"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    Written written;
    {
        MetaStream_JSON stream(mode);
        EXPECT_TRUE(stream.Open(out, eMetaStream_Write, nullptr));
        fn(stream);
        // Closed by hand rather than by the destructor so that the returned size can be kept. The
        // document reaches the output here, so reading the text has to wait until after this line.
        written.mClosed = stream.Close();
    }
    written.mText = TextOf(out);
    return written;
}

// Writes one described object as a whole document: StreamMembers produces the content, then
// StreamFinish runs over the same object and stream. Both must succeed, and the size reported by
// Close must match the text found in the output.
template <class T>
std::string WriteObject(T& object, int32_t mode) {
    const Written written = WriteJson(mode, [&](MetaStream& s) {
        MetaClassDescription* type = TypeDescriptionOf<T>();
        EXPECT_EQ(MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
        EXPECT_EQ(MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &s), eMetaOp_Succeed);
    });
    EXPECT_EQ(written.mClosed, written.mText.size());
    return written.mText;
}

// The result of reading one object (-1: the stream did not open) and the errors listed.
struct ReadResult {
    int32_t mResult = -1;
    uint32_t mErrors = 0;
    std::vector<std::string> mErrorTexts;
};

// Reads one object from text with the same two operations as WriteObject. StreamFinish is skipped
// once StreamMembers has failed, so mResult keeps the first failure. The object is the caller's
// and may be filled beforehand, which lets a test see what a failed or absent member leaves alone.
template <class T>
ReadResult ReadObject(const std::string& text, T& object, int32_t mode = eMetaStreamJSON_Versioned) {
    ReadResult read;
    MetaStream_JSON stream(mode);
    if (stream.Open(MemoryOf(text), eMetaStream_Read, nullptr)) {
        MetaClassDescription* type = TypeDescriptionOf<T>();
        read.mResult = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamMembers, &stream);
        if (read.mResult == eMetaOp_Succeed)
            read.mResult = MetaPerformOperation(&object, type, nullptr, MetaOperation_StreamFinish, &stream);
    }
    // Collected whether or not the open succeeded, and copied to std::string because the stream
    // and its error list end with this function.
    read.mErrors = stream.ErrorCount();
    for (uint32_t i = 0; i < stream.ErrorCount(); ++i) read.mErrorTexts.emplace_back(stream.GetError(i).mText.c_str());
    return read;
}

// The Base64 text of a 64-bit value's big-endian bytes.
std::string Base64Of64(uint64_t value) {
    uint8_t bytes[8];
    // For i = 0 the shift is 56 and takes the top byte; for i = 7 it is 0 and takes the lowest
    // one.
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (56 - 8 * i));
    char text[12];
    JSONBase64Encode(bytes, 8, text);
    // The length is given because the 12-byte buffer has no room for a terminating zero.
    return std::string(text, 12);
}

// Values at the edges of their types and text that needs escaping. Every field differs from its
// default, so the record also serves as a prefilled target: a read that wrongly cleared a field
// would be noticed.
Scalars SampleScalars() {
    Scalars s;
    s.mI8 = -128;
    s.mU8 = 255;
    s.mI16 = -32768;
    s.mU16 = 65535;
    s.mI32 = std::numeric_limits<int32_t>::min();
    s.mU32 = 0xFFFFFFFFu;
    s.mI64 = std::numeric_limits<int64_t>::min();
    // Its sixteen hex digits are all different, so a swapped or lost byte cannot go unseen.
    s.mU64 = 0xFEDCBA9876543210ull;
    s.mF = 0.1f;
    // Has no exact decimal or binary form, so it comes back equal only if enough digits were
    // written.
    s.mD = -1.0 / 3.0;
    s.mB = true;
    s.mS = "quote \" back \\ tab \t nul ";
    // Appended as a character, since a zero inside the literal would end the text there.
    s.mS += '\0';
    // The two bytes C3 A9 are one UTF-8 character and have to survive as they are.
    s.mS += " \xC3\xA9 end";
    s.mSym = Symbol("Hero");
    return s;
}

// NaN is unequal to itself, so plain == would reject a NaN that was read correctly. Everything
// else is compared exactly, without a tolerance; 0.0 and -0.0 count as equal here. Floats widen to
// double without loss, so one function serves both.
bool SameFloat(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Compares field by field with non-fatal checks, so one run reports each field that differs.
void ExpectSame(const Scalars& a, const Scalars& b) {
    EXPECT_EQ(a.mI8, b.mI8);
    EXPECT_EQ(a.mU8, b.mU8);
    EXPECT_EQ(a.mI16, b.mI16);
    EXPECT_EQ(a.mU16, b.mU16);
    EXPECT_EQ(a.mI32, b.mI32);
    EXPECT_EQ(a.mU32, b.mU32);
    EXPECT_EQ(a.mI64, b.mI64);
    EXPECT_EQ(a.mU64, b.mU64);
    EXPECT_TRUE(SameFloat(a.mF, b.mF)) << a.mF << " " << b.mF;
    EXPECT_TRUE(SameFloat(a.mD, b.mD)) << a.mD << " " << b.mD;
    EXPECT_EQ(a.mB, b.mB);
    EXPECT_EQ(a.mS, b.mS);
    EXPECT_EQ(a.mSym, b.mSym);
}

// ---- Text of documents --------------------------------------------------------------------------------------

TEST_F(MetaStreamJsonTest, PlainObjectWithOneNumberIsOneMemberWithoutWhiteSpace) {
    Count count;
    count.mCount = 3;
    EXPECT_EQ(WriteObject(count, eMetaStreamJSON_Plain), "{" + K("mCount") + "3}");
}

// The same array in both modes. The count 2 is a value of mArr, which also has the child
// "DCArray"; the plain text leaves it out, while the versioned text keeps it under "Stream Data".
TEST_F(MetaStreamJsonTest, ArrayMemberInPlainAndVersionedDocuments) {
    ArrayHolder holder;
    holder.mArr.mItems = {1, 2};
    EXPECT_EQ(WriteObject(holder, eMetaStreamJSON_Plain), "{" + K("mArr") + "{" + K("DCArray") + "[1,2]}}");

    const SerializedVersionInfo* info = MetaGetVersionInfo(TypeDescriptionOf<ArrayHolder>());
    ASSERT_NE(info, nullptr);
    // The header has the shape of a streamed array: a count, then "DCArray" with one object per
    // type. Its single entry here is ArrayHolder, holding the type's hash as Base64 of 64 bits and
    // the version CRC. The CRC goes through int32_t because 32-bit values stand in the text as
    // signed numbers, so one of 2^31 or more appears negative.
    const std::string header = K("_metaVersionInfo") + "{\"Stream Data\":[1]," + K("DCArray") +
                               "[{\"Stream Data\":[" + Quoted(Base64Of64(info->mTypeSymbolCrc)) + "," +
                               std::to_string(int32_t(info->mVersionCrc)) + "]}]}";
    EXPECT_EQ(WriteObject(holder, eMetaStreamJSON_Versioned),
              "{" + header + "," + K("mArr") + "{\"Stream Data\":[2]," + K("DCArray") + "[1,2]}}");
}

// Fixes how each kind of value looks in the text. Values of up to 32 bits are numbers and the
// 32-bit unsigned ones appear as signed, so 0xFFFFFFFF is -1. 64-bit values and Symbols are Base64
// of their big-endian bytes: for -1, sixty one-bits give ten '/', and the last four padded with
// two zeros make 111100, which is '8'. A whole double keeps its ".0", which marks it as no
// integer.
TEST_F(MetaStreamJsonTest, ThirtyTwoAndSixtyFourBitFormsOfValues) {
    struct Case {
        const char* mName;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*mWrite)(MetaStream&);
        const char* mValueText;
    };
    const Case cases[] = {
        {"uint32 max as -1", [](MetaStream& s) { uint32_t v = 0xFFFFFFFFu; s.ValueU32(&v); }, "-1"},
        {"uint32 2^31", [](MetaStream& s) { uint32_t v = 0x80000000u; s.ValueU32(&v); }, "-2147483648"},
        {"uint64 1", [](MetaStream& s) { uint64_t v = 1; s.ValueU64(&v); }, "\"AAAAAAAAAAE=\""},
        {"int64 -1", [](MetaStream& s) { int64_t v = -1; s.Value64(&v); }, "\"//////////8=\""},
        {"int8 sign-extended", [](MetaStream& s) { int8_t v = -5; s.Value8(&v); }, "-5"},
        {"uint8 zero-extended", [](MetaStream& s) { uint8_t v = 250; s.ValueU8(&v); }, "250"},
        {"uint16 zero-extended", [](MetaStream& s) { uint16_t v = 65535; s.ValueU16(&v); }, "65535"},
        {"bool", [](MetaStream& s) { bool v = true; s.ValueBool(&v); }, "true"},
        {"float widened", [](MetaStream& s) { float v = 2.5f; s.ValueFloat(&v); }, "2.5"},
        {"whole double", [](MetaStream& s) { double v = 3.0; s.ValueDouble(&v); }, "3.0"},
        {"NaN as text", [](MetaStream& s) { float v = std::nanf(""); s.ValueFloat(&v); }, "\"NaN\""},
        {"infinity as text", [](MetaStream& s) { double v = -INFINITY; s.ValueDouble(&v); }, "\"-Infinity\""},
        {"raw bytes", [](MetaStream& s) { s.WriteBytes("abcd", 4); }, "\"YWJjZA==\""},
        {"no raw bytes", [](MetaStream& s) { s.WriteBytes("", 0); }, "\"\""},
        {"symbol", [](MetaStream& s) { Symbol v(uint64_t(2)); s.ValueSymbol(&v); }, "\"AAAAAAAAAAI=\""},
        {"text escaped", [](MetaStream& s) { String v("a\"b\n"); s.ValueString(&v); }, "\"a\\\"b\\n\""},
    };
    for (const Case& c : cases) {
        const Written written = WriteJson(eMetaStreamJSON_Plain, [&](MetaStream& s) {
            s.EnterNamedObject("mValue", 0);
            c.mWrite(s);
            s.LeaveNamedObject("mValue");
        });
        EXPECT_EQ(written.mText, "{" + K("mValue") + c.mValueText + "}") << c.mName;
    }
}

// Entering the name of the node that is already open opens no second node; it only has to be left
// once more. Were the first Leave to close mOuter, mB would become a member of the root beside it.
TEST_F(MetaStreamJsonTest, SameNamedObjectEnteredTwiceIsOneNodeClosedByTheSecondLeave) {
    const Written written = WriteJson(eMetaStreamJSON_Plain, [](MetaStream& s) {
        int32_t a = 1, b = 2;
        s.EnterNamedObject("mOuter", 0);
        s.EnterNamedObject("mOuter", 0);
        s.EnterNamedObject("mA", 0);
        s.Value32(&a);
        s.LeaveNamedObject("mA");
        // Undoes the second Enter only, so mOuter is still the current node.
        s.LeaveNamedObject("mOuter");
        s.EnterNamedObject("mB", 0); // still inside mOuter
        s.Value32(&b);
        s.LeaveNamedObject("mB");
        s.LeaveNamedObject("mOuter");
    });
    EXPECT_EQ(written.mText, "{" + K("mOuter") + "{" + K("mA") + "1," + K("mB") + "2}}");
}

// A node with children is written as an object, and in that form its own values need the "Stream
// Data" member. The plain mode has no such member, so 7 and 8 are lost there. This is why types
// with counts or keys are read back from versioned text in these tests.
TEST_F(MetaStreamJsonTest, PlainDocumentLeavesOutValuesOfNodesWithChildrenAndVersionedKeepsThem) {
    auto write = [](MetaStream& s) {
        int32_t a = 7, b = 8, c = 9;
        s.EnterNamedObject("mNode", 0);
        s.Value32(&a);
        s.Value32(&b);
        s.EnterNamedObject("mChild", 0);
        s.Value32(&c);
        s.LeaveNamedObject("mChild");
        s.LeaveNamedObject("mNode");
    };
    EXPECT_EQ(WriteJson(eMetaStreamJSON_Plain, write).mText, "{" + K("mNode") + "{" + K("mChild") + "9}}");
    const std::string versioned = WriteJson(eMetaStreamJSON_Versioned, write).mText;
    const std::string expectedTail = K("mNode") + "{\"Stream Data\":[7,8]," + K("mChild") + "9}}";
    // Keeps the subtraction in the next check from wrapping around when the text is shorter than
    // the expected tail.
    ASSERT_GE(versioned.size(), expectedTail.size());
    EXPECT_EQ(versioned.substr(versioned.size() - expectedTail.size()), expectedTail);
    // rfind with position 0 can match at the very beginning only, which makes this a test for a
    // prefix.
    EXPECT_EQ(versioned.rfind("{" + K("_metaVersionInfo"), 0), 0u) << "the header comes first";
}

// Builds a document of exactly the wanted size by filling one text member with characters that
// need no escape. The limit itself is allowed and one byte more is refused.
TEST_F(MetaStreamJsonTest, TextUpToTheLimitIsWrittenAndOneByteMoreIsNot) {
    // {"K":"x...x"}: 1 + key and quotes + 1 + text and quotes + 1 bytes.
    const size_t frame = 1 + Key("mText").size() + 2 + 1 + 2 + 1;
    for (size_t length : {size_t(MetaStream_JSON::kMaxTextSize), size_t(MetaStream_JSON::kMaxTextSize) + 1}) {
        // The output has contents beforehand, so a failed Close can be shown to leave them in
        // place rather than truncating them.
        Ptr<DataStream> out = MemoryOf("previous contents");
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        ASSERT_TRUE(stream.Open(out, eMetaStream_Write, nullptr));
        // The frame is subtracted so that the whole document, not just this text, has the wanted
        // length.
        String text(length - frame, 'x');
        stream.EnterNamedObject("mText", 0);
        stream.ValueString(&text);
        stream.LeaveNamedObject("mText");
        const uint64_t closed = stream.Close();
        if (length == MetaStream_JSON::kMaxTextSize) {
            EXPECT_EQ(closed, length);
            EXPECT_EQ(out->GetSize(), length);
        } else {
            EXPECT_EQ(closed, MetaStream_JSON::kCloseFailed);
            EXPECT_EQ(TextOf(out), "previous contents") << "the output is left untouched";
        }
    }
}

// Positions count values, not bytes: two numbers written bring the position to 2. Writing at
// position 0 replaces the value that stands there, whichever node is open at the time.
TEST_F(MetaStreamJsonTest, MovingThePositionBackWritesOverTheValueWrittenThere) {
    const Written written = WriteJson(eMetaStreamJSON_Plain, [](MetaStream& s) {
        int32_t a = 1, b = 2, c = 9, d = 7;
        s.EnterNamedObject("mA", 0);
        s.Value32(&a);
        s.LeaveNamedObject("mA");
        s.EnterNamedObject("mB", 0);
        s.Value32(&b);
        s.LeaveNamedObject("mB");
        EXPECT_EQ(s.StreamPosition(), 2u);
        EXPECT_EQ(s.SetStreamPosition(0), 0u);
        EXPECT_TRUE(s.Value32(&c)) << "over the value of mA, though mA is closed";
        // Position 5 lies beyond the two values written, so the 7 becomes a new value and not a
        // replacement. It belongs to neither mA nor mB and does not show in the expected text, as
        // a plain document leaves out the values of a node with children.
        EXPECT_EQ(s.SetStreamPosition(5), 5u);
        EXPECT_TRUE(s.Value32(&d)) << "a position never written takes a new value";
        EXPECT_EQ(s.StreamPosition(), 6u);
    });
    EXPECT_EQ(written.mText, "{" + K("mA") + "9," + K("mB") + "2}");
}

// Failed attempts with a null stream or an unsupported mode do not use the object up, as the
// fourth call succeeds. A successful open does, even after Close.
TEST_F(MetaStreamJsonTest, OpenTakesOneDocumentInModeOneOrTwo) {
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    EXPECT_FALSE(stream.Open(nullptr, eMetaStream_Read, nullptr));
    EXPECT_FALSE(stream.Open(MemoryOf("{}"), eMetaStream_Closed, nullptr));
    EXPECT_FALSE(stream.Open(MemoryOf("{}"), 3, nullptr));
    ASSERT_TRUE(stream.Open(MemoryOf("{}", "named.json"), eMetaStream_Read, nullptr));
    ASSERT_NE(stream.StreamName(), nullptr);
    // The name is made a Symbol twice: first from the file name, then from the decimal text of
    // that Symbol. Comparing with Symbol("named.json") directly would fail.
    EXPECT_EQ(*stream.StreamName(), Symbol(Symbol("named.json").ToDecimalText()));
    EXPECT_FALSE(stream.Open(MemoryOf("{}"), eMetaStream_Read, nullptr)) << "already open";
    EXPECT_EQ(stream.Close(), 0u);
    EXPECT_FALSE(stream.Open(MemoryOf("{}"), eMetaStream_Read, nullptr)) << "one document per stream";
    EXPECT_EQ(stream.Close(), 0u) << "closing a closed stream does nothing";
}

// The document is written when the stream goes out of scope with no call to Close. The output
// outlives it because the test holds its own Ptr.
TEST_F(MetaStreamJsonTest, DestroyingAWritingStreamWritesTheDocument) {
    Ptr<DataStream> out = MemoryOf("");
    {
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        ASSERT_TRUE(stream.Open(out, eMetaStream_Write, nullptr));
        int32_t value = 5;
        stream.EnterNamedObject("mValue", 0);
        stream.Value32(&value);
        stream.LeaveNamedObject("mValue");
    }
    EXPECT_EQ(TextOf(out), "{" + K("mValue") + "5}");
}

// ---- Round trips --------------------------------------------------------------------------------------------

TEST_F(MetaStreamJsonTest, IntrinsicValuesRoundTripInBothDocumentModes) {
    Scalars extremes = SampleScalars();
    Scalars other;
    other.mI8 = 127;
    other.mI16 = 32767;
    other.mI32 = std::numeric_limits<int32_t>::max();
    other.mU32 = 0x7FFFFFFFu;
    other.mI64 = std::numeric_limits<int64_t>::max();
    other.mU64 = std::numeric_limits<uint64_t>::max();
    other.mF = std::numeric_limits<float>::max();
    other.mD = std::numeric_limits<double>::denorm_min();
    other.mS = "";
    Scalars special;
    special.mF = -std::numeric_limits<float>::infinity();
    special.mD = std::numeric_limits<double>::quiet_NaN();
    // The first value that no longer fits a signed 32-bit number: it is written as -2147483648 and
    // must come back as unsigned.
    special.mU32 = 0x80000000u;
    special.mS = "\x01\x1F";

    for (int32_t mode : {eMetaStreamJSON_Versioned, eMetaStreamJSON_Plain}) {
        for (Scalars* written : {&extremes, &other, &special}) {
            const std::string text = WriteObject(*written, mode);
            Scalars read;
            read.mI32 = 12345; // overwritten by what the document holds
            const ReadResult result = ReadObject(text, read, mode);
            EXPECT_EQ(result.mResult, eMetaOp_Succeed) << text;
            EXPECT_EQ(result.mErrors, 0u);
            ExpectSame(read, *written);
        }
    }
}

// Covers nesting: records inside an array, records under integer keys, and a further record after
// both containers. The negative key -20 checks that keys keep their sign.
TEST_F(MetaStreamJsonTest, DescribedRecordsWithArraysOfRecordsAndKeyedEntriesRoundTrip) {
    Outer outer;
    outer.mFirst = SampleScalars();
    outer.mTag = 0xBEEF;
    outer.mPairs.mItems = {{1, 2}, {3, 4}, {5, 6}};
    outer.mKeyed.mEntries = {{10, {7, 8}}, {-20, {9, 10}}};
    outer.mSecond.mS = "second";
    outer.mSecond.mI64 = -42;

    // Versioned mode is needed, since the counts and the integer keys are values of nodes with
    // children and a plain text would not contain them.
    const std::string text = WriteObject(outer, eMetaStreamJSON_Versioned);
    Outer read;
    const ReadResult result = ReadObject(text, read);
    ASSERT_EQ(result.mResult, eMetaOp_Succeed) << text;
    EXPECT_EQ(result.mErrors, 0u);
    ExpectSame(read.mFirst, outer.mFirst);
    EXPECT_EQ(read.mTag, 0xBEEF);
    ASSERT_EQ(read.mPairs.mItems.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.mPairs.mItems[i].mA, outer.mPairs.mItems[i].mA);
        EXPECT_EQ(read.mPairs.mItems[i].mB, outer.mPairs.mItems[i].mB);
    }
    ASSERT_EQ(read.mKeyed.mEntries.size(), 2u);
    EXPECT_EQ(read.mKeyed.mEntries[1].first, -20);
    EXPECT_EQ(read.mKeyed.mEntries[1].second.mB, 10);
    ExpectSame(read.mSecond, outer.mSecond);
}

// Opening reads the header into the version table and takes it out of the tree, so an object read
// afterwards starts with its own members and at position 0.
TEST_F(MetaStreamJsonTest, ReadingAVersionedDocumentFillsTheTableAndConsumesTheHeader) {
    Outer outer;
    const std::string text = WriteObject(outer, eMetaStreamJSON_Versioned);

    // Made with the plain mode on purpose: the header found in the text decides the mode of the
    // document, not the argument given here.
    MetaStream_JSON reader(eMetaStreamJSON_Plain);
    ASSERT_TRUE(reader.Open(MemoryOf(text), eMetaStream_Read, nullptr));
    EXPECT_EQ(reader.Document().mMode, eMetaStreamJSON_Versioned);
    const MetaVersionInfo* entry = reader.VersionEntryForType(TypeDescriptionOf<Outer>());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mVersionCrc, MetaGetVersionInfo(TypeDescriptionOf<Outer>())->mVersionCrc);
    EXPECT_NE(reader.VersionEntryForType(TypeDescriptionOf<Scalars>()), nullptr);
    EXPECT_EQ(reader.VersionEntryForType(TypeDescriptionOf<Count>()), nullptr) << "not in this document";
    EXPECT_EQ(reader.StreamPosition(), 0u);
    // A 64-bit number has at most 20 decimal digits, so 24 bytes hold any key.
    char key[24];
    const uint32_t length = JSONSymbolKey(Symbol("_metaVersionInfo").mCrc64, key);
    EXPECT_EQ(reader.Document().mRoot.FindChild(key, length), nullptr) << "the header was consumed";
    EXPECT_EQ(reader.Close(), 0u);
}

// Without a header there is no table to search, so the stream answers from the running program's
// own version information, even before any document is opened.
TEST_F(MetaStreamJsonTest, PlainDocumentAnswersTheRunningVersionOfAnyType) {
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    const uint32_t running = MetaGetVersionInfo(TypeDescriptionOf<Outer>())->mVersionCrc;
    ASSERT_NE(stream.VersionEntryForType(TypeDescriptionOf<Outer>()), nullptr);
    EXPECT_EQ(stream.VersionEntryForType(TypeDescriptionOf<Outer>())->mVersionCrc, running);
    EXPECT_EQ(stream.VersionEntryByHash(TypeDescriptionOf<Outer>()->mHash)->mVersionCrc, running);
    EXPECT_TRUE(stream.mRuntimeFlags & MetaStreamFlag_VersionsMatch);
    EXPECT_EQ(stream.StreamKind(), 1);
}

TEST_F(MetaStreamJsonTest, MembersReadInAnotherOrderThanWrittenAreAllKept) {
    // A foreign writer put mB before mA; reading mA first must not drop mB.
    Pair pair;
    const ReadResult result = ReadObject("{" + K("mB") + "2," + K("mA") + "1}", pair, eMetaStreamJSON_Plain);
    EXPECT_EQ(result.mResult, eMetaOp_Succeed);
    EXPECT_EQ(pair.mA, 1);
    EXPECT_EQ(pair.mB, 2);
}

// Tells apart two cases that look alike. A key that is not there leaves the member as it was and
// is no error; a key that is there with {} has a node but no value, which fails the read.
TEST_F(MetaStreamJsonTest, AbsentMemberKeepsItsValueSilentlyAndAPresentNodeWithoutValueIsAnError) {
    Pair pair;
    pair.mA = 11;
    pair.mB = 22;
    ReadResult result = ReadObject("{" + K("mB") + "5}", pair, eMetaStreamJSON_Plain);
    EXPECT_EQ(result.mResult, eMetaOp_Succeed);
    EXPECT_EQ(result.mErrors, 0u);
    EXPECT_EQ(pair.mA, 11);
    EXPECT_EQ(pair.mB, 5);

    // The same object is used again, so mA still holds 11 from the start and shows that the failed
    // read did not touch it.
    result = ReadObject("{" + K("mA") + "{}," + K("mB") + "6}", pair, eMetaStreamJSON_Plain);
    EXPECT_EQ(result.mResult, eMetaOp_Fail);
    ASSERT_EQ(result.mErrors, 1u);
    EXPECT_EQ(result.mErrorTexts[0], "stream data is missing. Assuming it is corrupt");
    EXPECT_EQ(pair.mA, 11);
}

// Reporting also empties the list, so a second call has nothing to report and answers false.
TEST_F(MetaStreamJsonTest, ReportErrorsNamesTheDocumentAndAnswersWhetherThereWereErrors) {
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    ASSERT_TRUE(stream.Open(MemoryOf("{" + K("mA") + "{}}"), eMetaStream_Read, nullptr));
    int32_t value = 3;
    stream.EnterNamedObject("mA", 0);
    EXPECT_FALSE(stream.Value32(&value));
    stream.LeaveNamedObject("mA");
    EXPECT_EQ(value, 3);
    EXPECT_EQ(stream.ErrorCount(), 1u);
    EXPECT_TRUE(stream.ReportErrors());
    EXPECT_EQ(stream.ErrorCount(), 0u);
    EXPECT_FALSE(stream.ReportErrors());
}

// Sizes 0 to 5 cover each way Base64 can end: one byte needs two '=', two bytes need one, three
// need none. The empty write must also come back as a value of its own, or the reads after it
// would be shifted by one.
TEST_F(MetaStreamJsonTest, RawBytesAndSubStreamsRoundTrip) {
    const std::string text = WriteJson(eMetaStreamJSON_Versioned, [](MetaStream& s) {
                                 s.EnterNamedObject("mRaw", 0);
                                 // The length is passed because the literal starts with a zero
                                 // byte. The 'z' is no hex digit, so it ends the \xFF escape and
                                 // counts as the fifth byte.
                                 for (uint32_t n = 0; n <= 5; ++n) s.WriteBytes("\x00\x01\xFE\xFFz", n);
                                 s.LeaveNamedObject("mRaw");
                                 s.EnterNamedObject("mSub", 0);
                                 s.WriteBytes("hello ", 6);
                                 s.WriteBytes("world", 5);
                                 s.LeaveNamedObject("mSub");
                             }).mText;

    MetaStream_JSON stream(eMetaStreamJSON_Versioned);
    ASSERT_TRUE(stream.Open(MemoryOf(text), eMetaStream_Read, nullptr));
    stream.EnterNamedObject("mRaw", 0);
    for (uint32_t n = 0; n <= 5; ++n) {
        char bytes[5] = {'.', '.', '.', '.', '.'};
        EXPECT_TRUE(stream.RawBytes(bytes, n)) << n;
        EXPECT_EQ(std::memcmp(bytes, "\x00\x01\xFE\xFFz", n), 0);
    }
    stream.LeaveNamedObject("mRaw");
    stream.EnterNamedObject("mSub", 0);
    Ptr<DataStream> sub;
    // Asks for 11 bytes, the 6 and 5 of two separate values, which the stream has to join.
    stream.ReadSubStream(&sub, 11);
    stream.LeaveNamedObject("mSub");
    EXPECT_EQ(TextOf(sub), "hello world");
    EXPECT_EQ(stream.ObjDataCount(), 1) << "the bytes stay with the stream";
    EXPECT_EQ(stream.ErrorCount(), 0u);
}

// ---- Hostile and malformed input ----------------------------------------------------------------------------

TEST_F(MetaStreamJsonTest, MalformedTextFailsTheOpenWithAnError) {
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "[";
    for (int i = 0; i < 2000; ++i) deep += "]";
    // The common beginning of two cases; "]}}" at their end closes the list, the node and the
    // root, so the text is well formed apart from what the list holds.
    const std::string streamDataOf = "{" + K("mA") + "{\"Stream Data\":";
    // Most of the texts break the JSON grammar or a number's range. The last four are well-formed
    // JSON and fail because of what the version header says: a count of 5 or -1 for an empty list,
    // a hash that is no Base64, or no values at all.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"truncated object", "{" + K("mA") + "1"},
        {"truncated array", "[1,2"},
        {"missing value", "{" + K("mA") + "}"},
        {"missing colon", "{\"a\" 1}"},
        {"bare word", "nul"},
        {"trailing garbage", "{" + K("mA") + "1}x"},
        {"two documents", "{}{}"},
        {"bad escape", "{\"a\":\"\\u12\"}"},
        {"unterminated string", "{\"a\":\"abc}"},
        {"unterminated comment", "{" + K("mA") + "1 /* no end"},
        {"double overflow", "{" + K("mA") + "1e400}"},
        {"integer overflow", "{" + K("mA") + "99999999999999999999}"},
        {"object in stream data", streamDataOf + "[{\"x\":1}]}}"},
        {"array in stream data", streamDataOf + "[[1]]}}"},
        {"nesting too deep", deep},
        {"header count beyond its entries",
         "{" + K("_metaVersionInfo") + "{\"Stream Data\":[5]," + K("DCArray") + "[]}}"},
        {"header count negative", "{" + K("_metaVersionInfo") + "{\"Stream Data\":[-1]," + K("DCArray") + "[]}}"},
        {"header hash not Base64",
         "{" + K("_metaVersionInfo") + "{\"Stream Data\":[1]," + K("DCArray") + "[{\"Stream Data\":[\"%%\",1]}]}}"},
        {"header without values", "{" + K("_metaVersionInfo") + "{}}"},
    };
    for (const auto& [name, text] : cases) {
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        EXPECT_FALSE(stream.Open(MemoryOf(text), eMetaStream_Read, nullptr)) << name;
        EXPECT_GE(stream.ErrorCount(), 1u) << name;
        EXPECT_EQ(stream.Document().mRoot.mChildCount, 0) << name << ": nothing built is kept";
        // Every read of the failed document fails, leaving its target alone.
        int32_t value = 77;
        stream.EnterNamedObject("mA", 0);
        EXPECT_FALSE(stream.Value32(&value)) << name;
        stream.LeaveNamedObject("mA");
        EXPECT_EQ(value, 77) << name;
        EXPECT_FALSE(stream.Open(MemoryOf("{}"), eMetaStream_Read, nullptr)) << "one document per stream";
    }
}

// Exactly kMaxDepth nested arrays still open, the counterpart of the text nested 2000 deep that is
// refused.
TEST_F(MetaStreamJsonTest, NestingWithinTheLimitAndCommentsAreAccepted) {
    std::string deep;
    for (int i = 0; i < JSONDocument::kMaxDepth; ++i) deep += "[";
    for (int i = 0; i < JSONDocument::kMaxDepth; ++i) deep += "]";
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    EXPECT_TRUE(stream.Open(MemoryOf(deep), eMetaStream_Read, nullptr));

    Count count;
    // The newline before the brace is needed: a // comment runs to the end of its line and would
    // otherwise swallow the closing brace.
    const ReadResult result = ReadObject("/* note */ {" + K("mCount") + "4 // end\n}", count, eMetaStreamJSON_Plain);
    EXPECT_EQ(result.mResult, eMetaOp_Succeed);
    EXPECT_EQ(count.mCount, 4);
}

// Each text opens without trouble, as it is valid JSON; the failure comes when the member is read.
// A uint32 accepts negative numbers down to -2147483648, since that is how its upper half is
// written, so -2147483649 is the first one refused. The narrower unsigned types take no negative
// number.
TEST_F(MetaStreamJsonTest, ValuesOfTheWrongKindOrRangeFailTheReadAndLeaveTheTarget) {
    struct Case {
        const char* mMember;
        std::string mValue;
    };
    // The Base64 texts for 64-bit members miss the needed 8 bytes in different ways: "AAAA" is 3
    // bytes, "AAAAAAAAAA==" is 7, sixteen characters are 12 bytes, and the one without its '=' has
    // a length that is not a multiple of four.
    const Case cases[] = {
        {"mI32", "\"text\""},
        {"mI32", "5000000000"},
        {"mI32", "-2147483649"},
        {"mI32", "1e300"},
        {"mI32", "[1]"},
        {"mU8", "256"},
        {"mU8", "-1"},
        {"mI8", "-129"},
        {"mU16", "70000"},
        {"mU32", "4294967296"},
        {"mU32", "-2147483649"},
        {"mF", "1e300"},
        {"mF", "\"Infinite\""},
        {"mD", "\"1.5\""},
        {"mB", "\"true\""},
        {"mS", "12"},
        {"mS", "true"},
        {"mU64", "\"AAAA\""},
        {"mU64", "\"!!!!!!!!!!!!\""},
        {"mU64", "\"AAAAAAAAAAE\""},
        {"mU64", "-1"},
        {"mI64", "\"AAAAAAAAAAAAAAAA\""},
        {"mSym", "\"AAAAAAAAAA==\""},
    };
    for (const Case& c : cases) {
        Scalars scalars = SampleScalars();
        const Scalars before = scalars;
        const ReadResult result = ReadObject("{" + K(c.mMember) + c.mValue + "}", scalars, eMetaStreamJSON_Plain);
        EXPECT_EQ(result.mResult, eMetaOp_Fail) << c.mMember << " " << c.mValue;
        EXPECT_GE(result.mErrors, 1u) << c.mMember << " " << c.mValue;
        // Compares the whole record, so a failed read that spilled into another field would show
        // as well. Fields the text does not name keep their values anyway.
        ExpectSame(scalars, before);
    }
}

// Number forms the stream does not write itself but accepts when reading. The unsigned 4294967295
// means the same as the -1 it would write, a 64-bit member may be a plain number, and a fraction
// read into an integer is cut towards zero, so -2.9 gives -2.
TEST_F(MetaStreamJsonTest, ForeignNumbersThatFitAreAccepted) {
    struct Case {
        const char* mMember;
        std::string mValue;
        void (*mCheck)(const Scalars&);
    };
    const Case cases[] = {
        {"mU32", "4294967295", [](const Scalars& s) { EXPECT_EQ(s.mU32, 0xFFFFFFFFu); }},
        {"mI64", "-5000000000", [](const Scalars& s) { EXPECT_EQ(s.mI64, -5000000000ll); }},
        {"mU64", "7", [](const Scalars& s) { EXPECT_EQ(s.mU64, 7u); }},
        {"mI32", "2.9", [](const Scalars& s) { EXPECT_EQ(s.mI32, 2); }},
        {"mI32", "-2.9", [](const Scalars& s) { EXPECT_EQ(s.mI32, -2); }},
        {"mI32", "true", [](const Scalars& s) { EXPECT_EQ(s.mI32, 1); }},
        {"mB", "0.0", [](const Scalars& s) { EXPECT_FALSE(s.mB); }},
        {"mB", "3", [](const Scalars& s) { EXPECT_TRUE(s.mB); }},
        {"mD", "12", [](const Scalars& s) { EXPECT_EQ(s.mD, 12.0); }},
        {"mF", "\"Infinity\"", [](const Scalars& s) { EXPECT_TRUE(std::isinf(s.mF)); }},
    };
    for (const Case& c : cases) {
        Scalars scalars = SampleScalars();
        const ReadResult result = ReadObject("{" + K(c.mMember) + c.mValue + "}", scalars, eMetaStreamJSON_Plain);
        EXPECT_EQ(result.mResult, eMetaOp_Succeed) << c.mMember << " " << c.mValue;
        EXPECT_EQ(result.mErrors, 0u);
        // The captureless checks run on the whole record, but each looks at the one field its
        // document names.
        c.mCheck(scalars);
    }
}

// Follows StreamArray through a count of 3 over two elements: rounds 0 and 1 read 1 and 2, then
// round 2 appends an element and fails to read it, which ends the loop with a single error.
TEST_F(MetaStreamJsonTest, ArrayShorterThanItsCountFailsAtTheFirstElementItLacks) {
    ArrayHolder holder;
    const std::string text = "{" + K("mArr") + "{\"Stream Data\":[3]," + K("DCArray") + "[1,2]}}";
    const ReadResult result = ReadObject(text, holder);
    EXPECT_EQ(result.mResult, eMetaOp_Fail);
    EXPECT_EQ(result.mErrors, 1u);
    ASSERT_EQ(holder.mArr.mItems.size(), 3u);
    EXPECT_EQ(holder.mArr.mItems[0], 1);
    EXPECT_EQ(holder.mArr.mItems[1], 2);
    EXPECT_EQ(holder.mArr.mItems[2], 0) << "the element the array lacks keeps its constructed value";
}

// Looks at both the answer and the exact bytes left behind. A text of the wrong length still
// delivers what fits, while a malformed one delivers nothing.
TEST_F(MetaStreamJsonTest, BadOrMismatchedBase64NeverWritesPastTheDestination) {
    struct Case {
        const char* mName;
        const char* mValue;
        uint32_t mAsked;
        bool mOk;
        const char* mExpected; // the destination afterwards (8 bytes, '.' untouched)
    };
    // "YWJjZGVmZ2g=" decodes to "abcdefgh"; with 3 bytes asked, "abc" arrives and the call still
    // answers false. "YR==" has sound characters, but R is 010001 and only its first two bits
    // belong to the byte 'a'; the other four must be zero, as in "YQ==".
    const Case cases[] = {
        {"exact", "\"YWJj\"", 3, true, "abc....."},
        {"longer than asked", "\"YWJjZGVmZ2g=\"", 3, false, "abc....."},
        {"shorter than asked", "\"YWI=\"", 4, false, "ab......"},
        {"bad character", "\"YW*j\"", 3, false, "........"},
        {"bad length", "\"YWJ\"", 2, false, "........"},
        {"padding in the middle", "\"YQ==YWJj\"", 4, false, "........"},
        {"stray bits in padding", "\"YR==\"", 1, false, "........"},
        {"a number", "12", 2, false, "........"},
    };
    for (const Case& c : cases) {
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        ASSERT_TRUE(stream.Open(MemoryOf("{" + K("mRaw") + c.mValue + "}"), eMetaStream_Read, nullptr)) << c.mName;
        char destination[8];
        // The dots mark bytes nobody wrote. The buffer is larger than any size asked for, so a
        // write beyond that size would replace one of them.
        std::memset(destination, '.', sizeof(destination));
        stream.EnterNamedObject("mRaw", 0);
        EXPECT_EQ(stream.RawBytes(destination, c.mAsked), c.mOk) << c.mName;
        stream.LeaveNamedObject("mRaw");
        EXPECT_EQ(std::string(destination, 8), c.mExpected) << c.mName;
        EXPECT_EQ(stream.ErrorCount(), c.mOk ? 0u : 1u) << c.mName;
    }
}

// The bytes are collected value by value, so whatever was decoded before the trouble is kept and
// one error is listed. "YWJjZGVm" is "abcdef"; with 4 bytes asked, the sub-stream holds "abcd" and
// the surplus counts as an error.
TEST_F(MetaStreamJsonTest, SubStreamStopsWhenTheValuesRunOut) {
    struct Case {
        const char* mName;
        std::string mValues;
        uint64_t mAsked;
        const char* mExpected;
        uint32_t mErrors;
    };
    // The case asking for 2^31 bytes has three bytes of data. The size of the result has to follow
    // the data present, not the number asked for.
    const Case cases[] = {
        {"two values", "\"YWJj\",\"ZGU=\"", 5, "abcde", 0},
        {"values run out", "\"YWJj\"", 10, "abc", 1},
        {"huge count, no huge buffer", "\"YWJj\"", uint64_t(1) << 31, "abc", 1},
        {"more bytes than asked", "\"YWJjZGVm\"", 4, "abcd", 1},
        {"bad Base64 after good", "\"YWJj\",\"@@@@\"", 6, "abc", 1},
        {"not text", "5", 3, "", 1},
    };
    for (const Case& c : cases) {
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        ASSERT_TRUE(stream.Open(MemoryOf("{" + K("mSub") + "{\"Stream Data\":[" + c.mValues + "]}}"), eMetaStream_Read,
                                nullptr))
            << c.mName;
        stream.EnterNamedObject("mSub", 0);
        Ptr<DataStream> sub;
        stream.ReadSubStream(&sub, c.mAsked);
        stream.LeaveNamedObject("mSub");
        EXPECT_EQ(TextOf(sub), c.mExpected) << c.mName;
        EXPECT_EQ(stream.ErrorCount(), c.mErrors) << c.mName;
    }
}

// Keys that are the plain decimal form of a 64-bit number are held as the number; any other text is held as
// text. Either way a key is found by exactly its own text and by no other spelling of the same number.
TEST_F(MetaStreamJsonTest, KeysAreFoundByExactlyTheirText) {
    // 18446744073709551615 is 2^64 - 1, the last number that fits 64 bits. The next one would wrap
    // to 0 if it were held as a number and would then collide with the key "0", so it has to stay
    // text, as does "007" with its leading zeros.
    const std::string text = "{\"007\":1,\"7\":2,\"0\":3,\"18446744073709551615\":4,\"18446744073709551616\":5,"
                             "\"99999999999999999999\":6,\"x y\":7,\"-7\":8,\"12345678a\":9}";
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    ASSERT_TRUE(stream.Open(MemoryOf(text), eMetaStream_Read, nullptr));
    const JSONNode& root = stream.Document().mRoot;
    const std::pair<const char*, int64_t> found[] = {
        {"007", 1}, {"7", 2}, {"0", 3}, {"18446744073709551615", 4}, {"18446744073709551616", 5},
        {"99999999999999999999", 6}, {"x y", 7}, {"-7", 8}, {"12345678a", 9},
    };
    for (const auto& [key, value] : found) {
        const JSONNode* node = root.FindChild(key, uint32_t(std::strlen(key)));
        ASSERT_NE(node, nullptr) << key;
        ASSERT_NE(node->mpFirstValue, nullptr) << key;
        EXPECT_EQ(node->mpFirstValue->mInt, value) << key;
    }
    // Other spellings of keys that are there, and "12345678", which is only the beginning of one.
    for (const char* absent : {"07", "0007", "00", "+7", "7 ", "18446744073709551617", "12345678"})
        EXPECT_EQ(root.FindChild(absent, uint32_t(std::strlen(absent))), nullptr) << absent;

    // A member is found under its Symbol's decimal CRC only: the same number with a leading zero is
    // another key, and the member counts as absent.
    Pair pair;
    pair.mA = 11;
    ReadResult result = ReadObject("{\"0" + Key("mA") + "\":1," + K("mB") + "2}", pair, eMetaStreamJSON_Plain);
    EXPECT_EQ(result.mResult, eMetaOp_Succeed);
    EXPECT_EQ(pair.mA, 11);
    EXPECT_EQ(pair.mB, 2);
}

// Keys met again are compared by their whole text: texts that differ in one byte anywhere, seen over and over,
// stay different keys, and a long run of digits that is no 64-bit number stays text.
TEST_F(MetaStreamJsonTest, KeysMetAgainAreToldApartByEveryByte) {
    // The keys differ near the front, in the middle, at the end or only in length, and they stand
    // on both sides of the longest text that still fits 64 bits.
    const char* keys[] = {"18446744073709551615", "18446744073709551614", "10446744073709551615",
                          "18446744073709551605", "1844674407370955161",  "1234567890123456",
                          "1234567890123457",     "123456789012345678901234", "12345678901234567890123a",
                          "9223372036854775807",  "9223372036854775817"};
    // Three objects in one array with the same keys, so from the second object on each key is one
    // the parser has met before. The value is the key's index plus 10 per round, which ties a
    // found node to its key within the object.
    std::string text = "[";
    for (int round = 0; round < 3; ++round) {
        text += round ? ",{" : "{";
        for (size_t i = 0; i < std::size(keys); ++i)
            text += (i ? ",\"" : "\"") + std::string(keys[i]) + "\":" + std::to_string(int(i) + 10 * round);
        text += "}";
    }
    text += "]";
    MetaStream_JSON stream(eMetaStreamJSON_Plain);
    ASSERT_TRUE(stream.Open(MemoryOf(text), eMetaStream_Read, nullptr));
    int round = 0;
    for (const JSONNode* element = stream.Document().mRoot.mpFirstChild; element; element = element->mpNext, ++round) {
        // Fails if two keys were taken for one and their nodes merged.
        ASSERT_EQ(element->mChildCount, int32_t(std::size(keys)));
        for (size_t i = 0; i < std::size(keys); ++i) {
            const JSONNode* node = element->FindChild(keys[i], uint32_t(std::strlen(keys[i])));
            ASSERT_NE(node, nullptr) << keys[i];
            EXPECT_EQ(node->mpFirstValue->mInt, int64_t(i) + 10 * round) << keys[i];
        }
    }
    EXPECT_EQ(round, 3);
}

// Numbers are what the C library makes of their text: the nearest double, including values below the
// smallest normal ones, plain fractions short enough for one division and the longer or exponent forms
// around them; integers that do not fit 64 bits, and doubles beyond the largest, fail the open.
TEST_F(MetaStreamJsonTest, NumbersReadAsTheCLibraryConvertsThem) {
    // 9007199254740993.0 is 2^53 + 1, halfway between two doubles, and must round to the even
    // 9007199254740992. 1e-400 is too small and becomes zero, with -1e-400 keeping its sign as
    // -0.0. Neither counts as an error, unlike a number that is too large.
    const char* doubles[] = {"0.1", "-0.0", "2.5e-3", "1E+300", "1.7976931348623157e308", "2.2250738585072011e-308",
                             "4.9e-324", "1e-320", "1e-400", "-1e-400", "0.30000000000000004",
                             "123456789012345678901234567890.0", "3.14159265358979323846264338327950288",
                             "123.456", "-5.5", "0.5", "11650.25", "-499.5", "900719925474099.2", "900719925474099.3",
                             "9007199254740993.0", "0.1234567890123456789", "1234567890.123456789",
                             "0.000000000000000000001", "0.0000000000000000000001", "0.00000000000000000000001",
                             "1.5e3", "-2.25E-2", "0.0", "18446744073709551616.5"};
    for (const char* number : doubles) {
        Scalars scalars = SampleScalars();
        const ReadResult result = ReadObject("{" + K("mD") + number + "}", scalars, eMetaStreamJSON_Plain);
        EXPECT_EQ(result.mResult, eMetaOp_Succeed) << number;
        const double expected = std::strtod(number, nullptr);
        // The bytes are compared rather than the values, because == would take -0.0 for 0.0.
        EXPECT_EQ(std::memcmp(&scalars.mD, &expected, sizeof(double)), 0) << number << " read as " << scalars.mD;
    }
    const std::pair<const char*, int64_t> integers[] = {
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"-0", 0},
        {"2147483648", 2147483648ll},
        {"1000000000000000000", 1000000000000000000ll},
        {"-1000000000000000000", -1000000000000000000ll},
        {"999999999999999999", 999999999999999999ll},
        {"0", 0},
        {"-1", -1},
    };
    for (const auto& [number, expected] : integers) {
        Scalars scalars = SampleScalars();
        const ReadResult result = ReadObject("{" + K("mI64") + number + "}", scalars, eMetaStreamJSON_Plain);
        EXPECT_EQ(result.mResult, eMetaOp_Succeed) << number;
        EXPECT_EQ(scalars.mI64, expected) << number;
    }
    // A number without fraction or exponent is held as a signed 64-bit integer, so one that does
    // not fit fails the open even though the member is a double. The same digits followed by ".0"
    // are accepted in the list above.
    for (const char* refused :
         {"9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1e309", "-1e400000",
          "9999999999999999999", "-9999999999999999999", "18446744073709551615", "18446744073709551616",
          "-18446744073709551616", "100000000000000000000"}) {
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        EXPECT_FALSE(stream.Open(MemoryOf("{" + K("mD") + refused + "}"), eMetaStream_Read, nullptr)) << refused;
        EXPECT_GE(stream.ErrorCount(), 1u) << refused;
    }
}

// The key of the k-th anonymous child is the Symbol CRC of k's decimal text, and the first ones are known as
// such.
TEST_F(MetaStreamJsonTest, ElementKeysAreTheSymbolsOfTheDecimalTexts) {
    for (const int64_t k : {int64_t(0), int64_t(1), int64_t(9), int64_t(10), int64_t(99), int64_t(255), int64_t(256),
                            int64_t(257), int64_t(1000), int64_t(46603), int64_t(-1), std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()}) {
        const uint64_t crc = Symbol(std::to_string(k).c_str()).mCrc64;
        EXPECT_EQ(JSONElementCrc(k), crc) << k;
        // The cached range includes both its ends, 0 and kJSONCachedElementKeys.
        EXPECT_EQ(JSONIsCachedElementCrc(crc), k >= 0 && k <= kJSONCachedElementKeys) << k;
    }
    EXPECT_FALSE(JSONIsCachedElementCrc(0));
    EXPECT_FALSE(JSONIsCachedElementCrc(Symbol("mA").mCrc64));
}

// An anonymous child is found wherever it stands among its parent's children, before or after named ones, for
// the first anonymous children and for later ones.
TEST_F(MetaStreamJsonTest, AnonymousChildrenAreFoundAmongNamedOnes) {
    struct Case {
        const char* mWhat;
        int32_t mCount;      // anonymous children "1" to mCount, each holding its number
        bool mbNamedFirst;   // a named member stands before them
    };
    const Case cases[] = {{"one after a member", 1, true}, {"one before a member", 1, false},
                          {"three hundred after a member", 300, true}};
    for (const Case& c : cases) {
        std::string text = "{";
        if (c.mbNamedFirst) text += K("mA") + "7,";
        for (int32_t k = 1; k <= c.mCount; ++k)
            text += Quoted(std::to_string(JSONElementCrc(k))) + ":{" + K("mB") + std::to_string(k) + "},";
        if (!c.mbNamedFirst) text += K("mA") + "7,";
        // Every part added above ends with a comma, and the last one is turned into the closing
        // brace. The text is never just "{", since mA is added in either case.
        text.back() = '}';
        MetaStream_JSON stream(eMetaStreamJSON_Plain);
        ASSERT_TRUE(stream.Open(MemoryOf(text), eMetaStream_Read, nullptr)) << c.mWhat;
        for (int32_t k = 1; k <= c.mCount; ++k) {
            const int32_t id = stream.EnterAnonObject(nullptr);
            // Numbers start at 1. The assertion is fatal because the id is needed to leave the
            // object again.
            ASSERT_EQ(id, k) << c.mWhat;
            int32_t value = 0;
            stream.EnterNamedObject("mB", 0);
            EXPECT_TRUE(stream.Value32(&value)) << c.mWhat << " " << k;
            stream.LeaveNamedObject("mB");
            EXPECT_EQ(value, k) << c.mWhat;
            stream.LeaveAnonObject(id);
        }
        // No further anonymous child: the object serves itself, and its member is still there.
        EXPECT_EQ(stream.EnterAnonObject(nullptr), 0) << c.mWhat;
        int32_t a = 0;
        stream.EnterNamedObject("mA", 0);
        EXPECT_TRUE(stream.Value32(&a)) << c.mWhat;
        stream.LeaveNamedObject("mA");
        EXPECT_EQ(a, 7) << c.mWhat;
        EXPECT_EQ(stream.ErrorCount(), 0u) << c.mWhat;
    }
}

// A stream that holds its text in memory lends it in pieces of its own sizes, up to some point, and copies the
// rest: the parser takes the lent bytes where they are and the copied ones from its buffer alike.
class LendingStream final : public DataStream {
public:
    // Keeps its own copy of the text, so the pointers it lends stay good for as long as the stream
    // exists. piece is the most it lends at once, and from lentUpTo on the reader has to copy.
    LendingStream(const std::string& text, uint64_t piece, uint64_t lentUpTo)
        : DataStream(ResourceAddress(Symbol("jsontest.lent"), eResourceScheme_Memory)), mText(text), mPiece(piece),
          mLentUpTo(lentUpTo) {}
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        // Tested before the subtraction below, which would wrap around for an offset past the end.
        if (op.mOffset >= mText.size()) return false;
        const uint64_t n = std::min<uint64_t>(op.mSize, mText.size() - op.mOffset);
        std::memcpy(op.mpBuffer, mText.data() + op.mOffset, n);
        op.mTransferred = uint32_t(n);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    bool GetInfo(DataStreamInfo& info) override {
        info.mSize = mText.size();
        return true;
    }
    // size comes in as the number of bytes wanted and goes out as the number lent, which may be
    // smaller. Null with a size of 0 tells the caller to use Read from this offset on.
    const void* LendBytes(uint64_t offset, uint64_t& size) override {
        if (offset >= mLentUpTo || size == 0) {
            size = 0;
            return nullptr;
        }
        size = std::min({size, mPiece, mLentUpTo - offset});
        return mText.data() + offset;
    }

private:
    std::string mText;
    uint64_t mPiece;
    uint64_t mLentUpTo;
};

// Reads one document through different ways of delivery and expects the same objects from each of
// them.
TEST_F(MetaStreamJsonTest, TextLentByTheStreamReadsBackAsTextCopiedFromIt) {
    Outer outer;
    outer.mFirst = SampleScalars();
    outer.mFirst.mS = String(3000, 'q');
    // The quote has to be escaped in the text, so a long string cannot be taken from a lent piece
    // as it stands.
    outer.mFirst.mS[1234] = '"';
    for (int32_t i = 0; i < 300; ++i) outer.mPairs.mItems.push_back({i * 3, -i});
    outer.mSecond.mD = 1.0 / 7.0;
    const std::string text = WriteObject(outer, eMetaStreamJSON_Versioned);
    const uint64_t size = text.size();
    struct Case {
        uint64_t mPiece;
        uint64_t mLentUpTo;
    };
    // A piece of 1 splits the text at every byte; 7 and 13 put the cuts at changing places within
    // keys and numbers. A lending end of size / 2 or 1000 switches to copying in the middle, and 0
    // copies from the start.
    for (const Case c : {Case{1, size}, Case{7, size}, Case{4096, size}, Case{size, size}, Case{size, size / 2},
                         Case{13, 1000}, Case{size, 0}}) {
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        ASSERT_TRUE(stream.Open(Ptr<DataStream>(new LendingStream(text, c.mPiece, c.mLentUpTo)), eMetaStream_Read,
                                nullptr))
            << c.mPiece << " " << c.mLentUpTo;
        Outer read;
        MetaClassDescription* type = TypeDescriptionOf<Outer>();
        EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
        EXPECT_EQ(stream.ErrorCount(), 0u);
        ExpectSame(read.mFirst, outer.mFirst);
        ASSERT_EQ(read.mPairs.mItems.size(), outer.mPairs.mItems.size()) << c.mPiece << " " << c.mLentUpTo;
        EXPECT_EQ(read.mPairs.mItems.back().mA, outer.mPairs.mItems.back().mA);
        EXPECT_EQ(read.mSecond.mD, outer.mSecond.mD);
    }
}

// The text reaches the parser in pieces: keys, texts and numbers that straddle the pieces read back whole.
TEST_F(MetaStreamJsonTest, LargeDocumentsReadBackAcrossThePiecesOfTheirText) {
    Outer outer;
    outer.mFirst.mS = String(70000, 'q');
    outer.mFirst.mS[12345] = '"';
    outer.mFirst.mS[54321] = '\\';
    for (int32_t i = 0; i < 2500; ++i) outer.mPairs.mItems.push_back({i * 3, -i});
    outer.mSecond.mD = 1.0 / 7.0;
    const std::string text = WriteObject(outer, eMetaStreamJSON_Versioned);
    // Makes sure that the document is longer than 196608 bytes. With smaller counts above, the
    // text could pass through in too few pieces for the test to mean anything.
    ASSERT_GT(text.size(), 3u * 0x10000);

    Outer read;
    const ReadResult result = ReadObject(text, read);
    EXPECT_EQ(result.mResult, eMetaOp_Succeed);
    EXPECT_EQ(result.mErrors, 0u);
    EXPECT_EQ(read.mFirst.mS, outer.mFirst.mS);
    ASSERT_EQ(read.mPairs.mItems.size(), outer.mPairs.mItems.size());
    for (size_t i = 0; i < read.mPairs.mItems.size(); ++i) {
        EXPECT_EQ(read.mPairs.mItems[i].mA, outer.mPairs.mItems[i].mA) << i;
        EXPECT_EQ(read.mPairs.mItems[i].mB, outer.mPairs.mItems[i].mB) << i;
    }
    EXPECT_EQ(read.mSecond.mD, outer.mSecond.mD);
}

// A stream that stops delivering part-way through its text: the open fails, saying how far it got.
class CutStream final : public DataStream {
public:
    // cut is the number of bytes that can be read; the rest of the text is reported but not
    // delivered.
    CutStream(const std::string& text, uint64_t cut)
        : DataStream(ResourceAddress(Symbol("jsontest.cut"), eResourceScheme_Memory)), mText(text), mCut(cut) {}
    bool Read(DataStreamOp& op) override {
        op.mTransferred = 0;
        if (op.mOffset >= mCut) return false;
        // Ends a read at the cut, so the last successful one may be short. The next one starts at
        // the cut and fails.
        const uint64_t n = std::min<uint64_t>(op.mSize, std::min<uint64_t>(mText.size(), mCut) - op.mOffset);
        std::memcpy(op.mpBuffer, mText.data() + op.mOffset, n);
        op.mTransferred = uint32_t(n);
        return true;
    }
    bool Write(DataStreamOp&) override { return false; }
    bool GetInfo(DataStreamInfo& info) override {
        // Reports the full size, cut or not, so the shortfall shows up only while reading.
        info.mSize = mText.size();
        return true;
    }

private:
    std::string mText;
    uint64_t mCut;
};

TEST_F(MetaStreamJsonTest, ATextThatCannotBeReadWholeFailsTheOpen) {
    Outer outer;
    for (int32_t i = 0; i < 2000; ++i) outer.mPairs.mItems.push_back({i, i});
    const std::string text = WriteObject(outer, eMetaStreamJSON_Versioned);
    // The cuts cover no byte at all, the early header, two neighbouring places on either side of a
    // 0x10000 boundary, and a text that lacks its last byte only.
    for (uint64_t cut : {uint64_t(0), uint64_t(100), uint64_t(0x10000), uint64_t(0x10001), uint64_t(text.size() - 1)}) {
        MetaStream_JSON stream(eMetaStreamJSON_Versioned);
        EXPECT_FALSE(stream.Open(Ptr<DataStream>(new CutStream(text, cut)), eMetaStream_Read, nullptr)) << cut;
        ASSERT_GE(stream.ErrorCount(), 1u) << cut;
        // The first error must be the failed read and not a complaint about the grammar of the
        // part that did arrive.
        EXPECT_NE(std::string(stream.GetError(0).mText.c_str()).find("Reading the document failed after"),
                  std::string::npos)
            << stream.GetError(0).mText.c_str();
        EXPECT_EQ(stream.Document().mRoot.mChildCount, 0) << cut;
    }
}

// Names are usually the same few texts at the same addresses; a buffer that holds another name at the same
// address still names another member.
TEST_F(MetaStreamJsonTest, ANameAtAnAddressThatHeldAnotherNameIsItsOwnKey) {
    char name[8];
    const Written written = WriteJson(eMetaStreamJSON_Plain, [&](MetaStream& s) {
        // mA comes twice, and since its first node was left before, the second entry makes a new
        // member and the text has the key two times. The empty name is a key like any other.
        for (const char* text : {"mA", "mB", "mAB", "mA", "m", ""}) {
            std::strcpy(name, text);
            int32_t value = int32_t(std::strlen(text));
            s.EnterNamedObject(name, 0);
            s.Value32(&value);
            s.LeaveNamedObject(name);
        }
    });
    EXPECT_EQ(written.mText, "{" + K("mA") + "2," + K("mB") + "2," + K("mAB") + "3," + K("mA") + "2," + K("m") +
                                 "1," + K("") + "0}");
}

// A large document's records come from the pages the memory streams share, and go back there with the
// stream: reading the document again takes no new pages.
TEST_F(MetaStreamJsonTest, ALargeDocumentGivesItsPagesBackForTheNext) {
    Outer outer;
    for (int32_t i = 0; i < 2500; ++i) outer.mPairs.mItems.push_back({i, i});
    const std::string text = WriteObject(outer, eMetaStreamJSON_Versioned);
    // Starts with an empty pool, so the pages counted below come from the reads in this test.
    MemoryStreamPagePool::ReleaseAll();
    // The stream and the object read end with the call, so their pages are back in the pool when
    // the count is taken.
    auto readOnce = [&] {
        Outer read;
        EXPECT_EQ(ReadObject(text, read).mResult, eMetaOp_Succeed);
        EXPECT_EQ(read.mPairs.mItems.size(), outer.mPairs.mItems.size());
    };
    readOnce();
    const uint32_t pages = MemoryStreamPagePool::FreePageCount();
    EXPECT_GE(pages, 1u) << "a document of this size fills more than the first blocks";
    readOnce();
    // A page that was not given back would change the number, as the second read would have to
    // take a new one or leave the pool short.
    EXPECT_EQ(MemoryStreamPagePool::FreePageCount(), pages);
    // Leaves no free pages behind for the tests that follow.
    MemoryStreamPagePool::ReleaseAll();
}

// Five hundred failed reads end in a list of kMaxListedErrors + 1 entries, so a long document full
// of wrong values cannot make the list grow with it. The test needs clearly more failures than the
// cap to show this.
TEST_F(MetaStreamJsonTest, ErrorsOfAHostileDocumentAreCapped) {
    std::string text = "{" + K("mA") + "{\"Stream Data\":[";
    for (int i = 0; i < 500; ++i) text += i ? ",\"x\"" : "\"x\"";
    text += "]}}";
    MetaStream_JSON stream(eMetaStreamJSON_Versioned);
    ASSERT_TRUE(stream.Open(MemoryOf(text), eMetaStream_Read, nullptr));
    stream.EnterNamedObject("mA", 0);
    for (int i = 0; i < 500; ++i) {
        int32_t value = 0;
        EXPECT_FALSE(stream.Value32(&value));
    }
    stream.LeaveNamedObject("mA");
    EXPECT_EQ(stream.ErrorCount(), MetaStream_JSON::kMaxListedErrors + 1);
}

} // namespace jsontest
