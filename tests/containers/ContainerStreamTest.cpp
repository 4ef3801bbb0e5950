/*
 * Writes containers through their stream operation and reads them back, checking exact bytes,
 * round trips, growth of capacity and what a failed read leaves behind. Stored yields the bytes of
 * a container's default section, and ReadInto takes such a section, often built by hand from LE32
 * and StoredString so that counts and elements can be made to disagree. Results are compared
 * through the types' own Equals and StateChecksum operations. Element types with static switches
 * or counters make allocation and streaming fail on demand or record that they ran, so a test has
 * to set those statics before the read it measures.
 */
#include "GameEngine/containers/ContainerMeta.h"

#include "GameEngine/meta/MetaStream_JSON.h"

#include "ContainerProbe.h"
#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

using namespace metatest;

namespace {

// Elements whose array storage is refused while sRefuse is set.
struct Refusing {
    int32_t mValue = 0;
    // Shared by all Refusing arrays; a test that sets it must clear it again, or later allocations
    // in the process are refused too.
    static inline bool sRefuse = false;
    static int32_t Stream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        return static_cast<MetaStream*>(userData)->Value32(&static_cast<Refusing*>(object)->mValue) ? 1 : 0;
    }
};

// A plain element whose stream form holds only its first field.
struct Partial {
    int32_t mRead = 0;
    // Never streamed, so 77 after a read shows that the element was properly constructed before
    // its first field was read into it.
    int32_t mKept = 77;
    static int32_t Stream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        return static_cast<MetaStream*>(userData)->Value32(&static_cast<Partial*>(object)->mRead) ? 1 : 0;
    }
};

// A described record whose only member is not serialized: its stored form is empty.
struct Hollow {
    // Streaming skips it, so a container of these writes its count, and a Map its keys, with
    // nothing for the elements.
    int32_t mTransient = 3;
};

// A described record holding containers as members, each streamed in its own block.
struct Holder {
    DCArray<String> mTexts;
    DCArray<DCArray<String>> mNested;
    DCArray<bool> mFlags;
    List<Map<String, String>> mTables;
    List<unsigned int> mNumbers;
    Map<String, Map<String, DCArray<String>>> mIndex;
    Map<Symbol, Symbol> mRenames;
    Map<int, float> mWeights;
    Set<Symbol> mTags;
    Set<String> mNames;
    DArray<unsigned int> mIds;
    SArray<float, 3> mPosition;
};

// A point of three floats whose array storage is counted each time it is taken.
struct CountedPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    static inline int sStorageTaken = 0;
};

} // namespace

template <>
struct DCArrayStorage<CountedPoint> {
    // Counts the call before allocating, so a read that is refused earlier leaves the counter at
    // 0.
    static CountedPoint* Alloc(int64_t count) {
        ++CountedPoint::sStorageTaken;
        return static_cast<CountedPoint*>(
            ContainerDetail::AllocStorage(count, sizeof(CountedPoint), alignof(CountedPoint)));
    }
    static void Free(CountedPoint* storage) { EngineHeap::Free(storage); }
};
template <>
struct MetaTypeName<CountedPoint> {
    static constexpr auto kName = MetaName("ContainerCountedPoint");
};
template <>
struct MetaTypeSetUp<CountedPoint> {
    static void Describe(MetaTypeBuilder<CountedPoint>& b) {
        // Described by members instead of a stream operation, so the least stored size of a point
        // is worked out from its three floats.
        b.Member("x", &CountedPoint::x);
        b.Member("y", &CountedPoint::y);
        b.Member("z", &CountedPoint::z);
    }
};

template <>
struct DCArrayStorage<Refusing> {
    static Refusing* Alloc(int64_t count) {
        // A null result is how storage tells the container that there is no memory; the read then
        // answers eContainerOp_OutOfMemory.
        if (Refusing::sRefuse) return nullptr;
        return static_cast<Refusing*>(ContainerDetail::AllocStorage(count, sizeof(Refusing), alignof(Refusing)));
    }
    static void Free(Refusing* storage) { EngineHeap::Free(storage); }
};

template <>
struct MetaTypeName<Refusing> {
    static constexpr auto kName = MetaName("ContainerRefusing");
};
template <>
struct MetaTypeSetUp<Refusing> {
    static void Describe(MetaTypeBuilder<Refusing>& b) { b.Operation(MetaOperation_StreamMembers, &Refusing::Stream); }
};
template <>
struct MetaTypeName<Partial> {
    static constexpr auto kName = MetaName("ContainerPartial");
};
template <>
struct MetaTypeSetUp<Partial> {
    static void Describe(MetaTypeBuilder<Partial>& b) { b.Operation(MetaOperation_StreamMembers, &Partial::Stream); }
};
template <>
struct MetaTypeName<Hollow> {
    static constexpr auto kName = MetaName("ContainerHollow");
};
template <>
struct MetaTypeSetUp<Hollow> {
    static void Describe(MetaTypeBuilder<Hollow>& b) { b.Member("mTransient", &Hollow::mTransient, MetaFlag_NotSerialized); }
};
template <>
struct MetaTypeName<Holder> {
    static constexpr auto kName = MetaName("ContainerHolder");
};
template <>
struct MetaTypeSetUp<Holder> {
    static void Describe(MetaTypeBuilder<Holder>& b) {
        b.Member("mTexts", &Holder::mTexts);
        b.Member("mNested", &Holder::mNested);
        b.Member("mFlags", &Holder::mFlags);
        b.Member("mTables", &Holder::mTables);
        b.Member("mNumbers", &Holder::mNumbers);
        b.Member("mIndex", &Holder::mIndex);
        b.Member("mRenames", &Holder::mRenames);
        b.Member("mWeights", &Holder::mWeights);
        b.Member("mTags", &Holder::mTags);
        b.Member("mNames", &Holder::mNames);
        b.Member("mIds", &Holder::mIds);
        b.Member("mPosition", &Holder::mPosition);
    }
};

namespace {

class ContainerStreamTest : public MetaRegistered {
protected:
    void SetUp() override {
        // Descriptions are dropped before the base class sets up, not after, so whatever that step
        // registers survives into the test. Probe's counters are static and would otherwise carry
        // over from an earlier test.
        MetaFreeAllDescriptions();
        MetaRegistered::SetUp();
        Probe::Reset();
    }
};

// The default section written by the container's own stream operation, and its result.
template <class C>
Bytes Stored(C& container, int32_t expectedResult = eMetaOp_Succeed) {
    // The bytes come back even when the operation fails, so a test can pass the expected result
    // and look at the partial output.
    return DefaultSectionOf(WriteFile([&](MetaStream& s) {
        EXPECT_EQ(MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &s),
                  expectedResult);
    }));
}

// Reads a default section into the container; the result of the stream operation (then of the second
// pass). `errors` receives the stream's error count.
template <class C>
int32_t ReadInto(C& container, const Bytes& section, uint32_t* errors = nullptr) {
    return ReadObject(FileOf(section), &container, TypeDescriptionOf<C>(), errors);
}

template <class C>
bool EqualByDescription(const C& a, const C& b) {
    // mbResult starts as false, so two objects count as equal only if the Equals operation ran and
    // said so. The const_cast is there because operations take a plain void*.
    MetaEqualsData data{false, &b};
    MetaPerformOperation(const_cast<C*>(&a), TypeDescriptionOf<C>(), nullptr, MetaOperation_Equals, &data);
    return data.mbResult;
}

template <class C>
uint32_t Checksum(const C& c) {
    return MetaComputeStateChecksum(const_cast<C*>(&c), TypeDescriptionOf<C>());
}

template <class C>
void ExpectRoundTrip(const C& value) {
    SCOPED_TRACE(MetaTypeNameOf<C>());
    // Streaming takes a non-const object, hence the copy. The target starts empty, because reading
    // appends to what a growing container holds and would not give back the same value otherwise.
    C source = value;
    const Bytes file = WriteObject(&source, TypeDescriptionOf<C>());
    C read;
    EXPECT_EQ(ReadObject(file, &read, TypeDescriptionOf<C>()), eMetaOp_Succeed);
    EXPECT_TRUE(EqualByDescription(read, value));
    EXPECT_EQ(Checksum(read), Checksum(value));
}

// A read that must fail leaves the container as it was and reports why on the stream.
template <class C>
void ExpectFailedReadKeeps(const C& original, const Bytes& section, const char* what) {
    SCOPED_TRACE(what);
    // Reads into a copy, so the original is still there to compare with. The check is for anything
    // but success, since a failed read can also answer out of memory.
    C target = original;
    uint32_t errors = 0;
    EXPECT_NE(ReadInto(target, section, &errors), eMetaOp_Succeed);
    EXPECT_GT(errors, 0u);
    EXPECT_TRUE(EqualByDescription(target, original));
}

// Records the structure calls that the binary stream ignores (the JSON stream builds its nesting from them).
class RecordingStream : public MetaStream {
public:
    std::vector<std::string> mCalls;

    void EnterNamedObject(const char* name, int32_t index) override {
        mCalls.push_back(std::string("{") + name + (index ? "#" + std::to_string(index) : ""));
    }
    void LeaveNamedObject(const char* name) override { mCalls.push_back(std::string("}") + name); }
    void EnterSymbolObject(const Symbol& key, int32_t) override {
        // The recorder tells apart just the symbol of "k", the key used by the test; others show
        // as "?".
        mCalls.push_back(std::string("{symbol ") + (key == Symbol("k") ? "k" : "?"));
    }
    void LeaveSymbolObject(const Symbol& key) override {
        mCalls.push_back(std::string("}symbol ") + (key == Symbol("k") ? "k" : "?"));
    }
    int32_t EnterAnonObject(void* object) override {
        // Tokens count up from 1 and come back in LeaveAnonObject, so "}1" proves that the
        // container closed the element with the token it got on entry.
        mCalls.push_back(object ? "{element" : "{null");
        return ++mTokens;
    }
    void LeaveAnonObject(int32_t token) override { mCalls.push_back("}" + std::to_string(token)); }
    void MarkArray() override { mCalls.push_back("array"); }

private:
    int32_t mTokens = 0;
};

template <class C>
std::vector<std::string> WriteCalls(C& container) {
    RecordingStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("calls.write")), nullptr));
    MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &stream);
    Ptr<DataStream> unused;
    stream.CloseToStream(&unused);
    return stream.mCalls;
}

template <class C>
std::vector<std::string> ReadCalls(C& container, const Bytes& section) {
    RecordingStream stream;
    EXPECT_TRUE(stream.Open(StreamOf(FileOf(section)), eMetaStream_Read, nullptr));
    MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &stream);
    return stream.mCalls;
}

using Calls = std::vector<std::string>;

} // namespace

TEST_F(ContainerStreamTest, StoredFormsAreTheCountThenTheElements) {
    Map<String, int> emptyMap;
    DCArray<int> ints;
    for (int v : {7, 9}) ints.Push(v);
    DCArray<int> emptyArray;
    DCArray<bool> flags;
    for (bool v : {true, false}) flags.Push(v);
    List<String> texts;
    texts.push_back("ab");
    // Given as 5, 3 but stored in sorted order, so 3 comes first in the expected bytes.
    Set<int> set{5, 3};
    Map<int, String> byNumber;
    byNumber[2] = "x";
    Map<Symbol, int> bySymbol;
    bySymbol[Symbol("k")] = 4;
    DArray<unsigned int> ids;
    ids.Push(0x01020304);
    DArray<unsigned int> emptyIds;
    SArray<int, 3> triple{{1, 2, 3}};

    // The count is a four-byte little-endian number. {7, 9} takes 12 bytes, a bool is one text
    // character, so {true, false} takes 6, and a Symbol key is its eight-byte hash. SArray writes
    // no count, since its length is part of the type: three ints take 12 bytes.
    const std::vector<std::pair<Bytes, Bytes>> cases = {
        {Stored(emptyMap), LE32(0)},
        {Stored(ints), Bytes{2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}},
        {Stored(emptyArray), LE32(0)},
        {Stored(flags), LE32(2) + Text("10")},
        {Stored(texts), LE32(1) + StoredString("ab")},
        {Stored(set), LE32(2) + LE32(3) + LE32(5)},
        {Stored(byNumber), LE32(1) + LE32(2) + StoredString("x")},
        {Stored(bySymbol), LE32(1) + LE64(Symbol("k").mCrc64) + LE32(4)},
        {Stored(ids), LE32(1) + LE32(0x01020304)},
        {Stored(emptyIds), LE32(0)},
        {Stored(triple), LE32(1) + LE32(2) + LE32(3)},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

TEST_F(ContainerStreamTest, ContainersRoundTripWithTheirElements) {
    DCArray<String> texts;
    for (const char* t : {"", "one", "a text long enough to need a buffer of its own"}) texts.Push(String(t));
    DCArray<DCArray<String>> nested;
    nested.Push(texts);
    // An empty array between two filled ones: its stored count of 0 must not shift the reading of
    // the third.
    nested.AddElement();
    nested.Push(texts);
    DCArray<Symbol> symbols;
    symbols.Push(Symbol("alpha"));
    symbols.Push(Symbol("beta"));
    DCArray<unsigned char> bytes;
    for (int b : {0, 127, 255}) bytes.Push(static_cast<unsigned char>(b));
    List<Map<String, String>> tables(2);
    tables.front()["k"] = "v";
    tables.back()["x"] = "y";
    tables.back()["a"] = "b";
    Map<String, Map<String, DCArray<String>>> index;
    index["outer"]["inner"] = texts;
    // Indexing alone inserts the key with an empty inner map.
    index["empty"];
    Map<Symbol, Symbol> renames;
    renames[Symbol("from")] = Symbol("to");
    Map<int, float> weights;
    weights[-3] = 0.5f;
    weights[8] = -2.25f;
    Set<Symbol> tags{Symbol("t1"), Symbol("t2"), Symbol("t3")};
    DArray<unsigned int> ids;
    // As an element 0xFFFFFFFF is an ordinary value; the same bytes in the place of a count would
    // be refused.
    for (unsigned v : {9u, 0u, 0xFFFFFFFFu}) ids.Push(v);
    SArray<float, 3> position{{1.5f, -0.0f, 3e8f}};

    ExpectRoundTrip(texts);
    ExpectRoundTrip(nested);
    ExpectRoundTrip(symbols);
    ExpectRoundTrip(bytes);
    ExpectRoundTrip(tables);
    ExpectRoundTrip(List<unsigned int>{1, 2, 3});
    ExpectRoundTrip(index);
    ExpectRoundTrip(renames);
    ExpectRoundTrip(weights);
    ExpectRoundTrip(tags);
    ExpectRoundTrip(Set<String>{"b", "a"});
    ExpectRoundTrip(ids);
    ExpectRoundTrip(position);
    ExpectRoundTrip(Map<String, int>());

    // Members of a record, each in its own block.
    Holder holder;
    holder.mTexts = texts;
    holder.mNested = nested;
    holder.mFlags.Push(true);
    holder.mTables = tables;
    holder.mNumbers = {4, 5};
    holder.mIndex = index;
    holder.mRenames = renames;
    holder.mWeights = weights;
    holder.mTags = tags;
    holder.mNames = {"n"};
    holder.mIds = ids;
    holder.mPosition = position;
    const Bytes file = WriteObject(&holder, TypeDescriptionOf<Holder>());
    Holder read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Holder>()), eMetaOp_Succeed);
    EXPECT_TRUE(EqualByDescription(read, holder));
    // Looks through two maps to an array element, so the nesting itself is checked apart from the
    // Equals operation.
    EXPECT_EQ(read.mIndex["outer"]["inner"][2], "a text long enough to need a buffer of its own");
    EXPECT_EQ(read.mIds[2], 0xFFFFFFFFu);
    EXPECT_EQ(Checksum(read), Checksum(holder));
    // The counter-check: a single value changed inside a map inside a list must make the records
    // differ, which an Equals that skipped nested containers would miss.
    read.mTables.back()["a"] = "changed";
    EXPECT_FALSE(EqualByDescription(read, holder));
}

// A versioned JSON document has no byte sizes: counts are bounded by its text, and every container reads back.
TEST_F(ContainerStreamTest, ContainersRoundTripThroughJson) {
    Holder holder;
    for (const char* t : {"", "one"}) holder.mTexts.Push(String(t));
    holder.mNested.Push(holder.mTexts);
    holder.mFlags.Push(true);
    holder.mTables.emplace_back()["k"] = "v";
    holder.mNumbers = {4, 5};
    holder.mIndex["outer"]["inner"] = holder.mTexts;
    holder.mRenames[Symbol("from")] = Symbol("to");
    holder.mWeights[-3] = 0.5f;
    holder.mTags = {Symbol("t1"), Symbol("t2")};
    holder.mNames = {"n"};
    for (unsigned v : {9u, 0u}) holder.mIds.Push(v);
    holder.mPosition = SArray<float, 3>{{1.5f, -2.0f, 3.0f}};

    MetaClassDescription* type = TypeDescriptionOf<Holder>();
    Ptr<DataStream> out = StreamOf({}, "holder.json");
    {
        MetaStream_JSON writer(eMetaStreamJSON_Versioned);
        ASSERT_TRUE(writer.Open(out, eMetaStream_Write, nullptr));
        ASSERT_EQ(MetaPerformOperation(&holder, type, nullptr, MetaOperation_StreamMembers, &writer), eMetaOp_Succeed);
        // The writer is closed before its text is taken from the stream, and the result is checked
        // so that a document that failed to close is not read.
        ASSERT_NE(writer.Close(), MetaStream_JSON::kCloseFailed);
    }
    const Bytes text = ReadAll(out);
    Holder read;
    MetaStream_JSON reader(eMetaStreamJSON_Versioned);
    ASSERT_TRUE(reader.Open(StreamOf(text, "holder.json"), eMetaStream_Read, nullptr));
    EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &reader), eMetaOp_Succeed)
        << std::string(text.begin(), text.end());
    EXPECT_FALSE(reader.ReadFailed());
    EXPECT_TRUE(EqualByDescription(read, holder));
    EXPECT_EQ(read.mIndex["outer"]["inner"][1], "one");
    // Output printed while closing is captured and dropped to keep it out of the test log.
    testing::internal::CaptureStdout();
    reader.Close();
    testing::internal::GetCapturedStdout();
}

TEST_F(ContainerStreamTest, ReadingAddsToWhatTheContainerHolds) {
    DCArray<int> array;
    for (int v : {1, 2}) array.Push(v);
    // Taken before the read, because growth is measured against the old capacity: a read of three
    // elements adds exactly 3 to it, not to the size.
    const int32_t capacity = array.GetCapacity();
    ASSERT_EQ(ReadInto(array, LE32(3) + LE32(7) + LE32(8) + LE32(9)), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{1, 2, 7, 8, 9}));
    EXPECT_EQ(array.GetCapacity(), capacity + 3);

    // A key already present, or read twice, has its value read over: an array value gains the elements.
    Map<String, DCArray<int>> map;
    map["k"].Push(1);
    // The first "k" adds 2 to the held 1, and the second adds 4, giving {1, 2, 4}; "n" starts
    // empty and gets 3. Three stored entries thus leave two keys.
    const Bytes entries = LE32(3) + StoredString("k") + LE32(1) + LE32(2) + StoredString("n") + LE32(1) + LE32(3) +
                          StoredString("k") + LE32(1) + LE32(4);
    ASSERT_EQ(ReadInto(map, entries), eMetaOp_Succeed);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(std::vector<int>(map["k"].begin(), map["k"].end()), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(std::vector<int>(map["n"].begin(), map["n"].end()), (std::vector<int>{3}));

    Set<int> set{2};
    ASSERT_EQ(ReadInto(set, LE32(3) + LE32(1) + LE32(2) + LE32(3)), eMetaOp_Succeed);
    EXPECT_EQ(set, (Set<int>{1, 2, 3}));
    List<String> list;
    list.push_back("a");
    ASSERT_EQ(ReadInto(list, LE32(1) + StoredString("b")), eMetaOp_Succeed);
    EXPECT_EQ(list, (List<String>{"a", "b"}));
    DArray<int> darray;
    darray.Push(1);
    ASSERT_EQ(ReadInto(darray, LE32(1) + LE32(2)), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<int>(darray.begin(), darray.end()), (std::vector<int>{1, 2}));
    SArray<int, 3> triple{{1, 2, 3}};
    // A fixed array cannot grow, so reading replaces its three elements instead of adding to them.
    ASSERT_EQ(ReadInto(triple, LE32(4) + LE32(5) + LE32(6)), eMetaOp_Succeed);
    EXPECT_EQ(triple, (SArray<int, 3>{{4, 5, 6}}));

    // A stored count of 0 reads no element and is no error.
    uint32_t errors = 1;
    EXPECT_EQ(ReadInto(array, LE32(0)), eMetaOp_Succeed);
    EXPECT_EQ(ReadInto(map, LE32(0), &errors), eMetaOp_Succeed);
    // errors began at 1, so 0 shows that the read set it.
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(array.GetSize(), 5);
    EXPECT_EQ(map.size(), 2u);
}

// Keys in stored order take the direct road (appended after one compare, an empty map taking the whole read);
// keys out of order, repeated, or already present take the search. Both give what the entries say.
TEST_F(ContainerStreamTest, AMapReadsTheSameWhateverTheOrderOfItsStoredKeys) {
    using Entries = std::vector<std::pair<const char*, int>>;
    // before is what the map holds, stored is the section in its written order and expect is the
    // sorted outcome. Take a=1, b=2, a=5: the third key is found again and its value read over, so
    // two entries remain, with a at 5.
    const struct Case {
        const char* what;
        Entries before, stored;
        std::map<std::string, int> expect;
    } cases[] = {
        {"in order into an empty map", {}, {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"out of order", {}, {{"c", 3}, {"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"a key read twice, the last value kept", {}, {{"a", 1}, {"b", 2}, {"a", 5}}, {{"a", 5}, {"b", 2}}},
        {"the same key twice in a row", {}, {{"a", 1}, {"a", 4}}, {{"a", 4}}},
        {"in order into a map holding some", {{"b", 9}, {"z", 8}}, {{"a", 1}, {"b", 2}, {"c", 3}},
         {{"a", 1}, {"b", 2}, {"c", 3}, {"z", 8}}},
        {"the empty key first", {}, {{"", 7}, {"a", 1}}, {{"", 7}, {"a", 1}}},
    };
    for (const Case& c : cases) {
        Map<String, int> map;
        for (const auto& [key, value] : c.before) map[String(key)] = value;
        // The section is put together by hand: a Map would write its keys sorted and could not
        // give repeated or unordered ones.
        Bytes section = LE32(uint32_t(c.stored.size()));
        for (const auto& [key, value] : c.stored) section = section + StoredString(key) + LE32(uint32_t(value));
        ASSERT_EQ(ReadInto(map, section), eMetaOp_Succeed) << c.what;
        std::map<std::string, int> got;
        for (const auto& [key, value] : map) got[std::string(key.c_str())] = value;
        EXPECT_EQ(got, c.expect) << c.what;
    }
}

// The first error a failed read of the section left on its stream.
template <class C>
std::string FirstReadError(C& container, const Bytes& section) {
    // Opens its own stream instead of using ReadInto, which gives the number of errors but not
    // their text. "not opened" contains neither a type name nor -1, so it fails the checks made on
    // the result.
    MetaStream stream;
    if (!stream.Open(StreamOf(FileOf(section)), eMetaStream_Read, nullptr)) return "not opened";
    EXPECT_NE(MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
    return stream.ErrorCount() ? std::string(stream.GetError(0).mText.c_str()) : std::string();
}

// No writer stores a negative count: read as empty, the bytes after it would be taken for the members
// that follow the container. Every kind refuses it, names itself and keeps what it held.
TEST_F(ContainerStreamTest, ANegativeCountFailsTheReadInEveryKindNamingIt) {
    const Bytes negative = LE32(0xFFFFFFFF) + LE32(5);
    // Taken by value so that one lambda serves the five kinds; the type comes from the argument.
    const auto check = [&](auto original) {
        using C = decltype(original);
        SCOPED_TRACE(MetaTypeNameOf<C>());
        ExpectFailedReadKeeps(original, negative, "negative count");
        C target = original;
        const std::string error = FirstReadError(target, negative);
        EXPECT_NE(error.find(MetaTypeNameOf<C>()), std::string::npos) << error;
        EXPECT_NE(error.find("-1"), std::string::npos) << error;
    };
    DCArray<int> array;
    array.Push(1);
    check(array);
    DArray<int> darray;
    darray.Push(1);
    check(darray);
    check(List<String>{"a"});
    check(Set<int>{4});
    Map<String, int> map;
    map["k"] = 1;
    check(map);
    // With containers as values, the name in the error must be that of the outer map, where the
    // count stands.
    Map<String, DCArray<int>> nested;
    nested["k"].Push(2);
    check(nested);
}

TEST_F(ContainerStreamTest, CorruptCountsAndTruncatedElementsFailAndKeepTheContainer) {
    // A count of 2147483647 with four bytes behind it, enough for one int.
    const Bytes huge = LE32(0x7FFFFFFF) + LE32(5);
    DCArray<int> ints;
    for (int v : {1, 2}) ints.Push(v);
    ExpectFailedReadKeeps(ints, huge, "DCArray, huge count");
    // The count promises more than the data has: 3 is stored, 7 and 8 follow, and both must be
    // gone again afterwards.
    ExpectFailedReadKeeps(ints, LE32(3) + LE32(7) + LE32(8), "DCArray, third element missing");
    ExpectFailedReadKeeps(ints, Bytes{1, 0}, "DCArray, count cut short");

    DArray<int> darray;
    darray.Push(1);
    ExpectFailedReadKeeps(darray, huge, "DArray, huge count");
    ExpectFailedReadKeeps(darray, LE32(2) + LE32(7), "DArray, second element missing");

    List<String> list;
    list.push_back("a");
    ExpectFailedReadKeeps(list, LE32(0x7FFFFFFF) + StoredString("x"), "List, huge count");
    // The second text claims 100 characters and has one, so the failure comes after "x" was read
    // whole.
    ExpectFailedReadKeeps(list, LE32(2) + StoredString("x") + LE32(100) + Text("y"), "List, text cut short");

    Set<int> set{4};
    ExpectFailedReadKeeps(set, huge, "Set, huge count");
    ExpectFailedReadKeeps(set, LE32(3) + LE32(1) + LE32(2), "Set, third element missing");

    Map<String, int> map;
    map["k"] = 1;
    ExpectFailedReadKeeps(map, LE32(0x40000000) + StoredString("a") + LE32(1), "Map, huge count");
    ExpectFailedReadKeeps(map, LE32(2) + StoredString("a") + LE32(1) + StoredString("b"), "Map, last value missing");
    // "k" holds 1 and is read over with 9 before "z" turns out to have no value, so the map must
    // end with 1 there again.
    ExpectFailedReadKeeps(map, LE32(2) + StoredString("k") + LE32(9) + StoredString("z"),
                          "Map, present key read over before the failure");

    Map<String, DCArray<int>> nested;
    nested["k"].Push(1);
    // The failure sits one level down: the array under "k" refuses its count, and the outer map
    // must still end with {1} there.
    ExpectFailedReadKeeps(nested, LE32(1) + StoredString("k") + huge, "Map value, huge count");

    SArray<int, 3> triple{{1, 2, 3}};
    // The stored 7 and 8 are whole, yet they must not show in the array: 1, 2, 3 remain.
    ExpectFailedReadKeeps(triple, LE32(7) + LE32(8), "SArray, last element missing");
}

// Elements whose stored form is empty take no bytes: their count cannot be bounded by the bytes left, yet
// such a container reads back; a count of them beyond any sane number is still refused.
TEST_F(ContainerStreamTest, ElementsThatStoreNothingReadBack) {
    DCArray<Hollow> array;
    for (int i = 0; i < 3; ++i) array.AddElement();
    List<Hollow> list(2);
    Map<int, Hollow> map;
    map[4];
    map[9];
    DArray<Hollow> light;
    for (int i = 0; i < 3; ++i) light.Push(Hollow());
    EXPECT_EQ(Stored(array), LE32(3));
    // Twelve bytes: the count, then the keys 4 and 9; the values add nothing.
    EXPECT_EQ(Stored(map), LE32(2) + LE32(4) + LE32(9));

    DCArray<Hollow> readArray;
    List<Hollow> readList;
    Map<int, Hollow> readMap;
    DArray<Hollow> readLight;
    EXPECT_EQ(ReadObject(WriteObject(&array, TypeDescriptionOf<DCArray<Hollow>>()), &readArray,
                         TypeDescriptionOf<DCArray<Hollow>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(readArray.GetSize(), 3);
    EXPECT_EQ(ReadObject(WriteObject(&list, TypeDescriptionOf<List<Hollow>>()), &readList,
                         TypeDescriptionOf<List<Hollow>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(readList.size(), 2u);
    EXPECT_EQ(ReadObject(WriteObject(&map, TypeDescriptionOf<Map<int, Hollow>>()), &readMap,
                         TypeDescriptionOf<Map<int, Hollow>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(readMap.size(), 2u);
    EXPECT_EQ(ReadObject(WriteObject(&light, TypeDescriptionOf<DArray<Hollow>>()), &readLight,
                         TypeDescriptionOf<DArray<Hollow>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(readLight.GetSize(), 3);

    ExpectFailedReadKeeps(readArray, LE32(0x7FFFFFFF), "DCArray of empty elements, huge count");
    // Keys do take bytes: 1, 2 and 3 are there and a fourth is not, so the read fails although the
    // values need no data.
    ExpectFailedReadKeeps(readMap, LE32(4) + LE32(1) + LE32(2) + LE32(3), "Map, fourth key missing");
}

// A refused count is a failed read of the stream, not only a listed error.
TEST_F(ContainerStreamTest, RefusedCountsFailTheRead) {
    const Bytes huge = FileOf(LE32(0x7FFFFFFF) + LE32(5));
    // An ASSERT inside leaves only the lambda, so the remaining kinds are still tried.
    auto readFails = [&](auto container, const char* what) {
        SCOPED_TRACE(what);
        using C = decltype(container);
        MetaStream stream;
        ASSERT_TRUE(stream.Open(StreamOf(huge), eMetaStream_Read, nullptr));
        EXPECT_NE(MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers,
                                       &stream),
                  eMetaOp_Succeed);
        // The stream must know of the failure too, so that code which looks at ReadFailed and not
        // at the operation's result notices it.
        EXPECT_TRUE(stream.ReadFailed());
        testing::internal::CaptureStdout();
        stream.Close();
        testing::internal::GetCapturedStdout();
    };
    readFails(DCArray<int>(), "DCArray");
    readFails(DArray<int>(), "DArray");
    readFails(List<int>(), "List");
    readFails(Set<int>(), "Set");
    readFails(Map<int, int>(), "Map");
}

// A read adds its count to the capacity, so appends after it land inside the storage.
TEST_F(ContainerStreamTest, ArraysReadThenAppendInsideTheirStorage) {
    for (int held : {0, 1, 8}) {
        SCOPED_TRACE(held);
        DArray<int> light;
        DCArray<int> array;
        DArray<Partial> records; // the element path
        for (int i = 0; i < held; ++i) {
            light.Push(100 + i);
            array.Push(100 + i);
            records.Push(Partial{100 + i, 0});
        }
        // Capacities are noted after the pushes and before the reads, since the reads add 3 to
        // whatever the pushes led to.
        const int32_t recordCapacity = records.GetCapacity();
        const int32_t lightCapacity = light.GetCapacity();
        const int32_t arrayCapacity = array.GetCapacity();
        const Bytes section = LE32(3) + LE32(7) + LE32(8) + LE32(9);
        ASSERT_EQ(ReadInto(light, section), eMetaOp_Succeed);
        ASSERT_EQ(ReadInto(array, section), eMetaOp_Succeed);
        ASSERT_EQ(ReadInto(records, section), eMetaOp_Succeed);
        EXPECT_EQ(records.GetCapacity(), recordCapacity + 3);
        EXPECT_EQ(light.GetCapacity(), lightCapacity + 3);
        EXPECT_EQ(array.GetCapacity(), arrayCapacity + 3);
        EXPECT_LE(light.GetSize(), light.GetCapacity());
        EXPECT_LE(array.GetSize(), array.GetCapacity());
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(light.Push(i));
            ASSERT_TRUE(records.Push(Partial{i, 0}));
            array.Push(i);
        }
        // Index held + 1 is the second of the values 7, 8, 9 read. With 20 pushes after them the
        // size is held + 23, so held + 22 is the last push, 19; for held = 8 that is index 30 of
        // 31 elements.
        EXPECT_EQ(records[held + 1].mRead, 8);
        EXPECT_EQ(records[held + 22].mRead, 19);
        ASSERT_EQ(light.GetSize(), held + 23);
        ASSERT_EQ(array.GetSize(), held + 23);
        EXPECT_EQ(light[held], 7);
        EXPECT_EQ(light[held + 2], 9);
        EXPECT_EQ(light[held + 22], 19);
        EXPECT_EQ(array[held + 22], 19);
    }
}

TEST_F(ContainerStreamTest, FailedReadsKeepTheArraysStorage) {
    DCArray<int> array;
    array.Push(1);
    // Compared by address below: a failed read must leave the same block in use, so pointers into
    // the array stay valid.
    const int* storage = array.GetData();
    const int32_t capacity = array.GetCapacity();
    EXPECT_NE(ReadInto(array, LE32(2) + LE32(5)), eMetaOp_Succeed);
    EXPECT_EQ(array.GetData(), storage);
    EXPECT_EQ(array.GetCapacity(), capacity);
    EXPECT_EQ(array.GetSize(), 1);

    // An element that fails ends the read; the array keeps neither it nor the ones read before it.
    DCArray<Probe> probes;
    probes.Push(Probe(5));
    // The second value is -1, on which Probe fails. Two stream calls are counted, so the 3 is
    // never read, and the 1 read earlier is dropped too.
    EXPECT_EQ(ReadInto(probes, LE32(3) + LE32(1) + LE32(uint32_t(Probe::kFails)) + LE32(3)), eMetaOp_Fail);
    EXPECT_EQ(Probe::sStreams, 2);
    ASSERT_EQ(probes.GetSize(), 1);
    EXPECT_EQ(probes[0].mValue, 5);
    // A result other than failure is passed on as it is.
    EXPECT_EQ(ReadInto(probes, LE32(1) + LE32(uint32_t(Probe::kNotApplicable))), eMetaOp_NotApplicable);
    // Not only failure drops the new element: with eMetaOp_NotApplicable the size stays 1 as well.
    EXPECT_EQ(probes.GetSize(), 1);

    List<Probe> list;
    Map<int, Probe> map;
    map[1] = Probe(5);
    EXPECT_EQ(ReadInto(list, LE32(2) + LE32(1) + LE32(uint32_t(Probe::kFails))), eMetaOp_Fail);
    EXPECT_TRUE(list.empty());
    // Key 1 is read over with 7, then key 2 fails, so the old value 5 must come back.
    EXPECT_EQ(ReadInto(map, LE32(2) + LE32(1) + LE32(7) + LE32(2) + LE32(uint32_t(Probe::kFails))), eMetaOp_Fail);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[1].mValue, 5);
}

// A stored count one element more than the bytes left can hold is refused before any storage is taken.
// Each float is bounded by the one byte a type with its own stream operation takes at least, so the 24
// bytes after the count hold at most 8 points.
TEST_F(ContainerStreamTest, ACountJustOverWhatTheBytesLeftHoldIsRefusedBeforeStorageIsTaken) {
    DCArray<CountedPoint> written;
    for (float v : {1.0f, 2.0f}) written.Push(CountedPoint{v, v, v});
    MetaClassDescription* type = TypeDescriptionOf<DCArray<CountedPoint>>();
    // The whole file, with the element's layout in its version table.
    const Bytes file = WriteObject(&written, type);
    // Position of the array's count within the file. The two assertions after it stop the test if
    // the layout differs; the byte there has to be 2, the number of points written.
    const size_t countAt = 20 + TableOf(file).size() * 12;
    ASSERT_GE(file.size(), countAt + 4);
    ASSERT_EQ(file[countAt], 2);
    // Two points fill the 24 bytes and take storage once. Nine would need at least 9 * 3 = 27
    // bytes, more than 24, so they are refused with no allocation.
    const struct {
        uint8_t count;
        bool read;
        int taken;
    } cases[] = {{2, true, 1}, {9, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.count));
        Bytes stored = file;
        // Only the low byte changes; the upper three are 0 for a count of 2 and stay so.
        stored[countAt] = c.count;
        DCArray<CountedPoint> read;
        // Zeroed right before the read, as building the written array has already counted.
        CountedPoint::sStorageTaken = 0;
        uint32_t errors = 0;
        EXPECT_EQ(ReadObject(stored, &read, type, &errors) == eMetaOp_Succeed, c.read);
        EXPECT_EQ(CountedPoint::sStorageTaken, c.taken);
        EXPECT_EQ(read.GetSize(), c.read ? 2 : 0);
        EXPECT_EQ(errors > 0, !c.read);
    }
}

TEST_F(ContainerStreamTest, ArrayStorageThatCannotBeHadFailsTheReadWithThree) {
    DCArray<Refusing> array;
    array.AddElement()->mValue = 4;
    // Set after the first element has its storage, so that it is the read that is refused.
    Refusing::sRefuse = true;
    uint32_t errors = 0;
    EXPECT_EQ(ReadInto(array, LE32(2) + LE32(5) + LE32(6), &errors), eContainerOp_OutOfMemory);
    // Cleared before the checks, because a failing ASSERT would return and leave it set.
    Refusing::sRefuse = false;
    EXPECT_EQ(errors, 1u);
    ASSERT_EQ(array.GetSize(), 1);
    EXPECT_EQ(array[0].mValue, 4);

    // A capacity that would pass 32 bits is refused before any allocation.
    DCArray<int> full;
    // Set by hand with no storage behind it. Adding 2 to 2147483646 gives 2147483648, one past the
    // largest int32_t, so the read must refuse instead of wrapping to a negative capacity.
    full.mCapacity = INT32_MAX - 1;
    EXPECT_EQ(ReadInto(full, LE32(2) + LE32(5) + LE32(6)), eContainerOp_OutOfMemory);
    EXPECT_EQ(full.mCapacity, INT32_MAX - 1);
    EXPECT_EQ(full.mpStorage, nullptr);
    // Back to 0 so that the destructor sees the state of an empty array again.
    full.mCapacity = 0;
}

TEST_F(ContainerStreamTest, LightArrayElementsStartValueInitialised) {
    DArray<Partial> array;
    ASSERT_EQ(ReadInto(array, LE32(2) + LE32(10) + LE32(11)), eMetaOp_Succeed);
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array[0].mRead, 10);
    EXPECT_EQ(array[1].mRead, 11);
    EXPECT_EQ(array[0].mKept, 77);
    EXPECT_EQ(array[1].mKept, 77);
}

TEST_F(ContainerStreamTest, WriteFailuresStopArraysButNotLists) {
    DCArray<Probe> array;
    List<Probe> list;
    for (int v : {1, Probe::kFails, 3}) {
        array.Push(Probe(v));
        list.push_back(Probe(v));
    }
    // The count goes out before the elements, so it says 3 in both. The array stops at the failing
    // second element; the list skips it and goes on to 3, yet still answers failure.
    EXPECT_EQ(Stored(array, eMetaOp_Fail), LE32(3) + LE32(1));
    EXPECT_EQ(Stored(list, eMetaOp_Fail), LE32(3) + LE32(1) + LE32(3));

    DCArray<Probe> notApplicable;
    notApplicable.Push(Probe(Probe::kNotApplicable));
    notApplicable.Push(Probe(2));
    // The first element answers not applicable, which also stops the array: the 2 is not written
    // and the answer is passed on.
    EXPECT_EQ(Stored(notApplicable, eMetaOp_NotApplicable), LE32(2));
}

TEST_F(ContainerStreamTest, StructureCallsNameEachContainerAndElement) {
    DCArray<int> array;
    array.Push(7);
    EXPECT_EQ(WriteCalls(array), (Calls{"{DCArray", "array", "{element", "}1", "}DCArray"}));
    // When reading, a DCArray passes null as the element's address, unlike when writing; the token
    // is paired all the same.
    EXPECT_EQ(ReadCalls(array, LE32(1) + LE32(8)), (Calls{"{DCArray", "array", "{null", "}1", "}DCArray"}));
    DCArray<int> emptyArray;
    List<int> emptyList;
    EXPECT_EQ(WriteCalls(emptyArray), (Calls{"{DCArray", "array", "}DCArray"}));
    EXPECT_EQ(WriteCalls(emptyList), (Calls{"{List", "array", "}List"}));
    Set<int> set{1};
    EXPECT_EQ(WriteCalls(set), (Calls{"{Set", "array", "{element", "}1", "}Set"}));

    // Map values are scoped by their key; an empty map, and a DArray, make no structure calls.
    Map<String, int> byText;
    byText["name"] = 1;
    // A text key becomes the name of the value's scope, so no anonymous element is entered.
    EXPECT_EQ(WriteCalls(byText), (Calls{"{name", "}name"}));
    Map<Symbol, int> bySymbol;
    bySymbol[Symbol("k")] = 1;
    EXPECT_EQ(WriteCalls(bySymbol), (Calls{"{symbol k", "}symbol k"}));
    Map<int, int> byNumber;
    byNumber[3] = 1;
    // An int key gives neither a name nor a symbol, so the value gets an anonymous scope, with
    // null even when writing.
    EXPECT_EQ(WriteCalls(byNumber), (Calls{"{null", "}1"}));
    Map<int, int> emptyMap;
    EXPECT_TRUE(WriteCalls(emptyMap).empty());
    DArray<int> darray;
    darray.Push(1);
    EXPECT_TRUE(WriteCalls(darray).empty());

    // Fixed arrays give each element's address, also when reading.
    SArray<int, 2> pair{{1, 2}};
    const Calls elements{"{SArray", "array", "{element", "}1", "{element", "}2", "}SArray"};
    EXPECT_EQ(WriteCalls(pair), elements);
    EXPECT_EQ(ReadCalls(pair, LE32(3) + LE32(4)), elements);
}
