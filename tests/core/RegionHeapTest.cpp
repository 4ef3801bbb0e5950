/*
 * Runs RegionHeap and LuaHeap through set-up, allocation, resizing, release and refusal, and
 * checks the byte count after the steps that could change it. RegionHeap works inside memory its
 * caller provides, here a Buffer that has to outlive it, while LuaHeap gets its own region in
 * Create(). Both answer null until they are set up. BytesUsed() starts at a fixed amount and has
 * to return to it once the blocks are freed.
 */
#include "GameEngine/core/RegionHeap.h"

#include "Host/tlsf/TlsfRegion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Buffer {
    // Pass a multiple of 8: the division rounds down, so 20 would allocate 16 bytes while End()
    // still lay 20 past the start. The uint64_t elements also align Start().
    explicit Buffer(size_t bytes) : words(new uint64_t[bytes / 8]), size(bytes) {}
    unsigned char* Start() { return reinterpret_cast<unsigned char*>(words.get()); }
    unsigned char* End() { return Start() + size; }
    std::unique_ptr<uint64_t[]> words;
    size_t size;
};

} // namespace

TEST(RegionHeap, CountsEveryBlockWithItsOverhead) {
    Buffer buffer(64 * 1024);
    RegionHeap heap;
    EXPECT_EQ(heap.Alloc(16), nullptr) << "a cleared heap serves nothing";
    ASSERT_TRUE(heap.SetUp(7, buffer.Start(), buffer.End()));
    EXPECT_EQ(heap.Id(), 7);
    EXPECT_EQ(heap.Size(), buffer.size);
    EXPECT_EQ(heap.BytesUsed(), RegionHeap::kInitialBytesUsed);

    void* a = heap.Alloc(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.CountedBlockSize(a), heap.BlockSize(a) + RegionHeap::kBlockAccounting);
    uint64_t expected = RegionHeap::kInitialBytesUsed + heap.CountedBlockSize(a);
    EXPECT_EQ(heap.BytesUsed(), expected);

    void* b = heap.AllocAligned(40, 256);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
    expected += heap.CountedBlockSize(b);
    EXPECT_EQ(heap.BytesUsed(), expected);
    EXPECT_DOUBLE_EQ(heap.Pressure(), double(expected) / double(buffer.size));

    // A resize adds the difference; a failed one changes nothing.
    const uint32_t before = heap.BlockSize(a);
    // The old size has to be read before this call, because afterwards a may point to a different
    // block.
    a = heap.Realloc(a, 3000);
    ASSERT_NE(a, nullptr);
    // The per-block accounting was added when a was allocated and still stands, so only the plain
    // block sizes enter the difference.
    expected += heap.BlockSize(a) - before;
    EXPECT_EQ(heap.BytesUsed(), expected);
    // 1 MB cannot fit into the 64 KB region. The null result leaves a valid and still owned by the
    // caller, which frees it below.
    EXPECT_EQ(heap.Realloc(a, 1u << 20), nullptr);
    EXPECT_EQ(heap.Alloc(1u << 20), nullptr);
    EXPECT_EQ(heap.BytesUsed(), expected);

    EXPECT_FALSE(heap.Free(nullptr));
    EXPECT_TRUE(heap.Free(a));
    EXPECT_TRUE(heap.Free(b));
    EXPECT_EQ(heap.BytesUsed(), RegionHeap::kInitialBytesUsed);
    void* fresh = heap.Realloc(nullptr, 8);
    EXPECT_TRUE(heap.Contains(fresh));
    EXPECT_TRUE(heap.Free(fresh));
}

TEST(RegionHeap, ContainsIsTheHalfOpenRange) {
    Buffer buffer(16 * 1024);
    RegionHeap heap;
    EXPECT_FALSE(heap.Contains(buffer.Start()));
    ASSERT_TRUE(heap.SetUp(0, buffer.Start(), buffer.End()));
    EXPECT_TRUE(heap.Contains(buffer.Start()));
    EXPECT_TRUE(heap.Contains(buffer.End() - 1));
    EXPECT_FALSE(heap.Contains(buffer.End()));
    EXPECT_FALSE(heap.Contains(buffer.Start() - 1));
    heap.Clear();
    EXPECT_FALSE(heap.Contains(buffer.Start()));
    EXPECT_FALSE(heap.IsSetUp());
}

TEST(RegionHeap, RefusesForeignBlocksAndBadRegions) {
    Buffer buffer(16 * 1024);
    RegionHeap heap;
    testing::internal::CaptureStderr();
    // Three refusals: a misaligned start, an end before the start, and a region of 64 bytes, too
    // small to manage. The heap can still be set up afterwards.
    EXPECT_FALSE(heap.SetUp(0, buffer.Start() + 2, buffer.End()));
    EXPECT_FALSE(heap.SetUp(0, buffer.End(), buffer.Start()));
    EXPECT_FALSE(heap.SetUp(0, buffer.Start(), buffer.Start() + 64));
    testing::internal::GetCapturedStderr();

    ASSERT_TRUE(heap.SetUp(0, buffer.Start(), buffer.End()));
    char* block = static_cast<char*>(heap.Alloc(64));
    const uint64_t used = heap.BytesUsed();
    char outside[32];
    testing::internal::CaptureStderr();
    // One pointer lies inside a live block and the other on the stack. Neither is the start of a
    // block, so nothing is released and the count stays.
    EXPECT_FALSE(heap.Free(block + 8));
    EXPECT_FALSE(heap.Free(outside));
    EXPECT_EQ(heap.Realloc(block + 16, 8), nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("RegionHeap::Free"), std::string::npos);
    EXPECT_EQ(heap.BlockSize(outside), 0u);
    EXPECT_EQ(heap.BytesUsed(), used);
    EXPECT_TRUE(heap.Free(block));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(heap.Free(block)) << "second free";
    testing::internal::GetCapturedStderr();
    // The refused calls must also have left the allocator's own structures intact, which the byte
    // count alone would not show.
    EXPECT_TRUE(heap.Tlsf()->CheckConsistency());
    EXPECT_EQ(heap.BytesUsed(), RegionHeap::kInitialBytesUsed);
}

TEST(LuaHeap, CreateOnceServeAndDestroy) {
    LuaHeap lua;
    EXPECT_EQ(lua.Alloc(32), nullptr);
    ASSERT_TRUE(lua.Create());
    void* a = lua.Alloc(LuaHeap::kMaxBlock - 1);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(lua.Contains(a));
    EXPECT_TRUE(lua.Create()); // a second create keeps the region and its blocks
    EXPECT_TRUE(lua.Contains(a));
    EXPECT_GE(lua.BlockSize(a), LuaHeap::kMaxBlock - 1);
    a = lua.Realloc(a, 8);
    EXPECT_TRUE(lua.Free(a));
    EXPECT_EQ(lua.BytesUsed(), RegionHeap::kInitialBytesUsed);
    lua.Destroy();
    EXPECT_FALSE(lua.IsCreated());
    EXPECT_EQ(lua.Alloc(32), nullptr);
    lua.Destroy();
}
