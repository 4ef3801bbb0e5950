/*
 * Checks that number arrays stored and read in bulk give the same bytes, contents and failures as
 * the element-by-element path. StoredWith writes a container through its description with a chosen
 * stream type and returns the section's bytes; ReadWith feeds such bytes back and reports the
 * result and the error count. Two Expect templates combine them, one for round trips and one for
 * sections cut short. The other tests ask BulkStreamable directly, look at JSON output, or replace
 * float's streaming. Descriptions are shared between tests, so the fixture rebuilds them first.
 */
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaStream_JSON.h"

#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Arrays of plain numbers move their elements through the binary stream as one run of bytes. Every case
// compares with the element path, which a stream subclass forces: it overrides nothing, so it stores the
// same bytes one element at a time.

using namespace metatest;

namespace {

class ElementPathStream : public MetaStream {};

class ContainerBulkStreamTest : public MetaRegistered {
protected:
    // Freeing must come before the base set-up, which would otherwise register onto descriptions
    // an earlier test had built, such as a float description that still carries FloatAsDouble.
    void SetUp() override {
        MetaFreeAllDescriptions();
        MetaRegistered::SetUp();
    }
};

// The stream type comes first so that a caller names it alone and the container type is deduced.
template <class S, class C>
Bytes StoredWith(C& container) {
    S stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("bulk.write")), nullptr));
    EXPECT_EQ(MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> file;
    stream.CloseToStream(&file);
    return DefaultSectionOf(ReadAll(file));
}

// The result of reading the section into the container, and the stream's error count.
template <class S, class C>
int32_t ReadWith(C& container, const Bytes& section, uint32_t* errors) {
    S stream;
    // Opening has to succeed even for a section cut short, so that the shortage shows in the
    // operation's result and the error count.
    EXPECT_TRUE(stream.Open(StreamOf(FileOf(section)), eMetaStream_Read, nullptr));
    const int32_t result =
        MetaPerformOperation(&container, TypeDescriptionOf<C>(), nullptr, MetaOperation_StreamMembers, &stream);
    *errors = stream.ErrorCount();
    return result;
}

template <class T>
DCArray<T> Numbers(int32_t count) {
    DCArray<T> array;
    // The arithmetic is unsigned and wraps, then is converted to T: element 1 is 0x9E3779BA as
    // unsigned int and 0xBA as unsigned char. A value depends on its index alone, so Numbers(2)
    // equals the first two elements of Numbers(1000).
    for (int32_t i = 0; i < count; ++i) array.Push(static_cast<T>((i * 2654435761u) ^ (i << 3)) + static_cast<T>(i));
    return array;
}

template <class T>
Bytes ExpectedForm(const DCArray<T>& array) {
    // A four-byte count, then the elements as they lie in memory: three floats take 4 + 12 = 16
    // bytes.
    Bytes bytes = LE32(uint32_t(array.GetSize()));
    const auto* data = reinterpret_cast<const uint8_t*>(array.GetData());
    return bytes + Bytes(data, data + size_t(array.GetSize()) * sizeof(T));
}

template <class T>
bool SameElements(const DCArray<T>& a, const DCArray<T>& b) {
    // An empty array may have no buffer, and memcmp must not be given a null pointer even for zero
    // bytes, hence the size test first.
    return a.GetSize() == b.GetSize() &&
           (a.GetSize() == 0 || std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize()) * sizeof(T)) == 0);
}

template <class T>
void ExpectSameBytesAndRoundTrip() {
    for (int32_t size : {0, 1, 3, 1000}) {
        SCOPED_TRACE(std::string(MetaTypeNameOf<DCArray<T>>()) + " of " + std::to_string(size));
        DCArray<T> source = Numbers<T>(size);
        const Bytes bulk = StoredWith<MetaStream>(source);
        EXPECT_EQ(bulk, StoredWith<ElementPathStream>(source));
        // The form built by hand catches a mistake that both paths would share.
        EXPECT_EQ(bulk, ExpectedForm(source));

        // Reading adds to what the array holds, on either path.
        DCArray<T> expected = Numbers<T>(2);
        // For size 3 the expected array has five elements: the two already held, then the three
        // read.
        for (const T& v : source) expected.Push(v);
        DCArray<T> viaBulk = Numbers<T>(2);
        DCArray<T> viaElements = Numbers<T>(2);
        uint32_t errors = 0;
        EXPECT_EQ(ReadWith<MetaStream>(viaBulk, bulk, &errors), eMetaOp_Succeed);
        EXPECT_EQ(errors, 0u);
        // The bytes written in bulk are read one element at a time here, so the two paths must
        // also accept each other's output.
        EXPECT_EQ(ReadWith<ElementPathStream>(viaElements, bulk, &errors), eMetaOp_Succeed);
        EXPECT_TRUE(SameElements(viaBulk, expected));
        EXPECT_TRUE(SameElements(viaElements, expected));
    }
}

// A read cut short fails on both paths, reports it, and leaves the container as it was.
template <class C>
void ExpectCutsFail(C& source, const C& original) {
    const Bytes whole = StoredWith<MetaStream>(source);
    // Where a count leads the section, 0 and 2 end inside it, 4 leaves no element and 5 ends
    // inside the first. For 1000 floats the whole is 4004 bytes, and half of it holds the count,
    // 499 floats and two bytes of the next.
    const size_t cuts[] = {0, 2, 4, 5, whole.size() / 2, whole.size() - 1};
    for (size_t cut : cuts) {
        // A cut that removes nothing would read successfully. This also drops the last entry if
        // the whole is empty, as its size minus one wraps to a huge number.
        if (cut >= whole.size()) continue;
        SCOPED_TRACE(std::string(MetaTypeNameOf<C>()) + " cut at " + std::to_string(cut));
        const Bytes section(whole.begin(), whole.begin() + cut);
        for (bool bulk : {true, false}) {
            C target = original;
            uint32_t errors = 0;
            const int32_t result = bulk ? ReadWith<MetaStream>(target, section, &errors)
                                        : ReadWith<ElementPathStream>(target, section, &errors);
            EXPECT_NE(result, eMetaOp_Succeed);
            EXPECT_GT(errors, 0u);
            // The verdict starts as false, so an operation that fails to write it fails the check
            // too.
            MetaEqualsData same{false, &original};
            MetaPerformOperation(&target, TypeDescriptionOf<C>(), nullptr, MetaOperation_Equals, &same);
            EXPECT_TRUE(same.mbResult);
        }
    }
}

// Stores a float as a double: a number type whose streaming was replaced.
int32_t FloatAsDouble(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // One function serves both directions. Writing sends the widened value; reading replaces it,
    // and the float is assigned only after success, so a failed read leaves it alone.
    double wide = *static_cast<float*>(object);
    const bool ok = static_cast<MetaStream*>(userData)->ValueDouble(&wide);
    if (ok) *static_cast<float*>(object) = static_cast<float>(wide);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

bool IgnoreMember(MetaStream*, const SerializedVersionInfo::MemberDesc*, void*) { return false; }

} // namespace

TEST_F(ContainerBulkStreamTest, BulkBytesMatchTheElementPath) {
    ExpectSameBytesAndRoundTrip<float>();
    ExpectSameBytesAndRoundTrip<int>();
    ExpectSameBytesAndRoundTrip<unsigned char>();
    ExpectSameBytesAndRoundTrip<unsigned short>();
    ExpectSameBytesAndRoundTrip<unsigned int>();
}

TEST_F(ContainerBulkStreamTest, DArrayAndSArrayMatchTheElementPath) {
    DArray<unsigned int> ids;
    // The first value has four different bytes and so shows the byte order: it is stored as 04 03
    // 02 01.
    for (unsigned int v : {0x01020304u, 0u, 0xFFFFFFFFu}) ids.Push(v);
    EXPECT_EQ(StoredWith<MetaStream>(ids), StoredWith<ElementPathStream>(ids));
    EXPECT_EQ(StoredWith<MetaStream>(ids), LE32(3) + LE32(0x01020304) + LE32(0) + LE32(0xFFFFFFFF));
    DArray<unsigned int> readIds;
    // The 7 is there to be kept: reading three ids into this array must give four elements.
    readIds.Push(7);
    uint32_t errors = 0;
    EXPECT_EQ(ReadWith<MetaStream>(readIds, StoredWith<MetaStream>(ids), &errors), eMetaOp_Succeed);
    ASSERT_EQ(readIds.GetSize(), 4);
    EXPECT_EQ(readIds[0], 7u);
    EXPECT_EQ(readIds[3], 0xFFFFFFFFu);

    SArray<float, 3> position{{1.5f, -2.0f, 1e30f}};
    EXPECT_EQ(StoredWith<MetaStream>(position), StoredWith<ElementPathStream>(position));
    // A fixed array has no room to add to, so reading replaces its elements. It starts zeroed, so
    // a match can come only from the read.
    SArray<float, 3> readPosition{};
    EXPECT_EQ(ReadWith<MetaStream>(readPosition, StoredWith<MetaStream>(position), &errors), eMetaOp_Succeed);
    EXPECT_EQ(std::memcmp(&readPosition, &position, sizeof(position)), 0);
}

TEST_F(ContainerBulkStreamTest, TruncatedReadsFailAndKeepTheContainer) {
    DCArray<float> floats = Numbers<float>(1000);
    ExpectCutsFail(floats, Numbers<float>(5));
    DCArray<unsigned short> shorts = Numbers<unsigned short>(3);
    ExpectCutsFail(shorts, Numbers<unsigned short>(2));
    DArray<int> ints;
    for (int v : {1, 2, 3}) ints.Push(v);
    DArray<int> heldInts;
    heldInts.Push(42);
    ExpectCutsFail(ints, heldInts);
    // With one byte missing, the first two numbers are complete in the section, yet the target
    // must still hold 9, 9, 9: elements may not be stored in place before the read is known to
    // succeed.
    SArray<unsigned int, 3> triple{{4, 5, 6}};
    ExpectCutsFail(triple, SArray<unsigned int, 3>{{9, 9, 9}});
}

TEST_F(ContainerBulkStreamTest, OnlyPlainNumbersOnTheBinaryStreamGoInBulk) {
    MetaStream binary;
    ASSERT_TRUE(binary.OpenForWrite(ResourceAddress(Symbol("bulk.kinds")), nullptr));
    ElementPathStream subclass;
    ASSERT_TRUE(subclass.OpenForWrite(ResourceAddress(Symbol("bulk.kinds")), nullptr));
    MetaStream_JSON json(eMetaStreamJSON_Plain);
    ASSERT_TRUE(json.Open(StreamOf({}, "bulk.json"), eMetaStream_Write, nullptr));
    MetaStream closed;
    MetaStream handled;
    ASSERT_TRUE(handled.OpenForWrite(ResourceAddress(Symbol("bulk.kinds")), nullptr));
    // The handler's answer does not matter here, since nothing is streamed while it is pushed; its
    // presence alone must turn bulk off.
    ASSERT_TRUE(handled.PushMemberHandler(&IgnoreMember, nullptr));

    struct Case {
        const char* mName;
        MetaStream* mpStream;
        MetaClassDescription* mpType;
        bool mbBulk;
    };
    const Case cases[] = {
        {"float", &binary, TypeDescriptionOf<float>(), true},
        {"int", &binary, TypeDescriptionOf<int>(), true},
        {"unsigned char", &binary, TypeDescriptionOf<unsigned char>(), true},
        {"unsigned short", &binary, TypeDescriptionOf<unsigned short>(), true},
        {"unsigned int", &binary, TypeDescriptionOf<unsigned int>(), true},
        {"double", &binary, TypeDescriptionOf<double>(), true},
        {"bool is text", &binary, TypeDescriptionOf<bool>(), false},
        {"String", &binary, TypeDescriptionOf<String>(), false},
        {"Symbol", &binary, TypeDescriptionOf<Symbol>(), false},
        {"no type", &binary, nullptr, false},
        {"stream subclass", &subclass, TypeDescriptionOf<float>(), false},
        {"JSON stream", &json, TypeDescriptionOf<float>(), false},
        {"closed stream", &closed, TypeDescriptionOf<float>(), false},
        {"member handler pushed", &handled, TypeDescriptionOf<float>(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainerMetaDetail::BulkStreamable(*c.mpStream, c.mpType), c.mbBulk) << c.mName;
    handled.PopMemberHandler();
    // The same stream answers differently once the handler is popped, so the decision follows the
    // stream's current state.
    EXPECT_TRUE(ContainerMetaDetail::BulkStreamable(handled, TypeDescriptionOf<float>()));
}

TEST_F(ContainerBulkStreamTest, JsonStreamStillWritesElements) {
    DCArray<int> ints;
    for (int v : {7, 9}) ints.Push(v);
    // Declared outside the block so that it outlives the JSON stream, which is closed and
    // destroyed before the text is read.
    Ptr<DataStream> out = StreamOf({}, "bulk.json");
    {
        MetaStream_JSON json(eMetaStreamJSON_Plain);
        ASSERT_TRUE(json.Open(out, eMetaStream_Write, nullptr));
        EXPECT_EQ(MetaPerformOperation(&ints, TypeDescriptionOf<DCArray<int>>(), nullptr, MetaOperation_StreamMembers,
                                       &json),
                  eMetaOp_Succeed);
        json.Close();
    }
    const Bytes text = ReadAll(out);
    EXPECT_NE(std::string(text.begin(), text.end()).find("[7,9]"), std::string::npos)
        << std::string(text.begin(), text.end());
}

TEST_F(ContainerBulkStreamTest, ReplacedNumberStreamingKeepsTheElementPath) {
    // Start-up registration again, with float's operation 74 installed first: the intrinsic's is then not.
    testsupport::UninstallMetaCore();
    MetaFreeAllDescriptions();
    static MetaOperationEntry entry;
    // The entry is static, so a repeated run in one process would otherwise start with the fields
    // left by the run before.
    entry = MetaOperationEntry{};
    entry.mId = MetaOperation_StreamMembers;
    entry.mFn = &FloatAsDouble;
    ASSERT_TRUE(TypeDescriptionOf<float>()->InstallOperation(&entry));
    testsupport::InstallMetaCore();

    DCArray<float> floats;
    for (float v : {1.5f, -3.0f}) floats.Push(v);
    MetaStream probe;
    ASSERT_TRUE(probe.OpenForWrite(ResourceAddress(Symbol("bulk.kinds")), nullptr));
    EXPECT_FALSE(ContainerMetaDetail::BulkStreamable(probe, TypeDescriptionOf<float>()));
    // Both values are exact as float and as double, so the bytes can be compared directly. The
    // section takes 4 + 16 = 20 bytes, where bulk floats would take 12.
    double wide[2] = {1.5, -3.0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(wide);
    EXPECT_EQ(StoredWith<MetaStream>(floats), LE32(2) + Bytes(bytes, bytes + sizeof(wide)));
}
