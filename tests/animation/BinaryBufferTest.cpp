/*
 * Checks a buffer of raw bytes that owns its memory and is streamed as a 32-bit size followed by
 * the bytes. Sections are built by hand with a marker behind the buffer, so a test sees both what
 * was read and where the stream stands afterwards. Sizes that cannot be satisfied must fail and
 * leave the buffer empty.
 */
#include "GameEngine/animation/BinaryBuffer.h"

#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace metatest;

namespace {

class BinaryBufferTest : public MetaRegistered {};

// The size is given apart from the bytes, so a section can claim more or fewer bytes than it
// holds.
Bytes Stored(int32_t size, const Bytes& bytes, int32_t marker) {
    return LE32(uint32_t(size)) + bytes + LE32(uint32_t(marker));
}

// Reads a buffer and then the 32-bit marker that follows it: the buffer's result, the marker (or -1).
std::pair<int32_t, int32_t> ReadWithMarker(const Bytes& section, BinaryBuffer& buffer) {
    MetaStream stream;
    EXPECT_TRUE(stream.Open(StreamOf(FileOf(section)), eMetaStream_Read, nullptr));
    const int32_t result = MetaPerformOperation(&buffer, TypeDescriptionOf<BinaryBuffer>(), nullptr,
                                                MetaOperation_StreamMembers, &stream);
    int32_t marker = -1;
    // A marker that cannot be read is reported as -1, whatever the failed read left in the
    // variable.
    if (!stream.Value32(&marker)) marker = -1;
    return {result, marker};
}

} // namespace

TEST_F(BinaryBufferTest, BytesRoundTripAsASizeAndRawBytes) {
    BinaryBuffer buffer;
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(buffer.SetData(5, bytes));
    const Bytes file = WriteObject(&buffer, TypeDescriptionOf<BinaryBuffer>());
    EXPECT_EQ(DefaultSectionOf(file), LE32(5) + Bytes({1, 2, 3, 4, 5}));
    BinaryBuffer read;
    ASSERT_TRUE(read.SetData(3, nullptr)); // bytes it already holds go first
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<BinaryBuffer>()), eMetaOp_Succeed);
    ASSERT_EQ(read.Size(), 5);
    EXPECT_EQ(std::memcmp(read.Data(), bytes, 5), 0);
}

// A negative size consumes only its own four bytes, so the marker 7 is still read next. A size of
// 1000 with two bytes present fails too, and the old contents must be gone in both cases.
TEST_F(BinaryBufferTest, StoredSizesThatCannotBeHeldLeaveTheBufferEmpty) {
    // The stream is damaged past a size it cannot hold: what follows is not looked at.
    constexpr int32_t kAnyMarker = -99;
    struct Case {
        const char* what;
        int32_t size;
        Bytes bytes;
        int32_t result, marker, keptSize;
    };
    const Case cases[] = {
        {"no bytes", 0, {}, eMetaOp_Succeed, 7, 0},
        {"two bytes", 2, {9, 9}, eMetaOp_Succeed, 7, 2},
        {"negative size", -4, {}, BinaryBuffer::eMetaOp_Failed3, 7, 0},
        {"size past the data", 1000, {9, 9}, BinaryBuffer::eMetaOp_Failed3, kAnyMarker, 0},
    };
    for (const Case& c : cases) {
        BinaryBuffer buffer;
        // The buffer holds 16 bytes before each read, so an empty result proves that the read
        // cleared them.
        ASSERT_TRUE(buffer.SetData(16, nullptr));
        const auto [result, marker] = ReadWithMarker(Stored(c.size, c.bytes, 7), buffer);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(buffer.Size(), c.keptSize) << c.what;
        if (c.keptSize == 0) {
            EXPECT_EQ(buffer.Data(), nullptr) << c.what;
        }
        if (c.marker != kAnyMarker) {
            EXPECT_EQ(marker, c.marker) << c.what;
        }
    }
}

TEST_F(BinaryBufferTest, CopiesOwnTheirBytes) {
    BinaryBuffer a;
    const char text[] = "effect";
    // Six bytes are the letters alone, without the terminating zero.
    ASSERT_TRUE(a.SetData(6, text));
    BinaryBuffer b(a);
    BinaryBuffer c;
    c = a;
    a.Clear();
    EXPECT_EQ(a.Size(), 0);
    ASSERT_EQ(b.Size(), 6);
    EXPECT_EQ(std::memcmp(b.Data(), "effect", 6), 0);
    EXPECT_EQ(std::memcmp(c.Data(), "effect", 6), 0);
    EXPECT_NE(b.Data(), c.Data());
    b.Swap(a);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(a.Size(), 6);
    // A refused size also drops the six bytes that the swap brought in.
    EXPECT_FALSE(a.SetData(-1, nullptr));
    EXPECT_EQ(a.Size(), 0);
    // A null source asks for zeroed bytes, not for an empty buffer.
    ASSERT_TRUE(a.SetData(4, nullptr));
    EXPECT_EQ(a.Data()[3], 0);
}
