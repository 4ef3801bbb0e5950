/*
 * Tests the process-wide string allocator: a 1 MB region serves buffers first, and the engine heap
 * takes over when the region is full. Free() finds the owner of a buffer by its address. The state
 * is static and carries over from test to test, so each test gives its buffers back. The region
 * comes into being with an allocation and lasts until Destroy().
 */
#include "GameEngine/core/StringHeap.h"

#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(StringHeap, ServesFromTheRegionUntilFullThenFromTheEngineHeap) {
    StringHeap::Free(nullptr, 0);
    void* first = StringHeap::Alloc(24);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(StringHeap::InRegion(first));
    EXPECT_GE(StringHeap::RegionBlockSize(first), 24u);

    // Fill the region; the first buffer it cannot serve comes from the engine heap.
    std::vector<void*> buffers{first};
    void* overflow = nullptr;
    // At most 262 buffers of 4000 bytes fit into 1 MB, so the limit of 1000 only ends the loop if
    // the region never reports itself full.
    for (int i = 0; i < 1000 && !overflow; ++i) {
        void* p = StringHeap::Alloc(4000);
        ASSERT_NE(p, nullptr);
        std::memset(p, 'x', 4000);
        if (StringHeap::InRegion(p)) buffers.push_back(p);
        else overflow = p;
    }
    ASSERT_NE(overflow, nullptr) << "the 1 MB region never filled";
    EXPECT_TRUE(EngineHeap::Owns(overflow));
    EXPECT_EQ(StringHeap::RegionBlockSize(overflow), 0u);

    // Released by address: the overflow goes back to the engine heap, the rest to the region.
    const int64_t engineBytes = EngineHeap::BytesInUse();
    StringHeap::Free(overflow, 4000);
    EXPECT_LT(EngineHeap::BytesInUse(), engineBytes);
    // The first buffer was requested with 24 bytes but is released with 4000, so the size passed
    // here must not decide how much the region takes back.
    for (void* p : buffers) StringHeap::Free(p, 4000);

    // Half the region in one piece is only available if the freed neighbours were joined into
    // larger free blocks.
    void* again = StringHeap::Alloc(StringHeap::kRegionSize / 2);
    EXPECT_TRUE(StringHeap::InRegion(again)) << "freed buffers were not given back";
    StringHeap::Free(again, 0);
}

TEST(StringHeap, ForeignPointersInTheRegionAreRefused) {
    char* a = static_cast<char*>(StringHeap::Alloc(64));
    ASSERT_TRUE(StringHeap::InRegion(a));
    // Gives known contents to the bytes in front of a + 8 and a + 32, which lie inside this
    // buffer.
    std::memset(a, 0, 64);
    testing::internal::CaptureStderr();
    StringHeap::Free(a + 8, 0);
    StringHeap::Free(a + 32, 0);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("StringHeap::Free"), std::string::npos);
    EXPECT_GE(StringHeap::RegionBlockSize(a), 64u) << "the real buffer must survive";
    StringHeap::Free(a, 64);
    EXPECT_EQ(StringHeap::RegionBlockSize(a), 0u);
    testing::internal::CaptureStderr();
    StringHeap::Free(a, 64); // second release
    testing::internal::GetCapturedStderr();
    void* b = StringHeap::Alloc(64);
    EXPECT_TRUE(StringHeap::InRegion(b));
    StringHeap::Free(b, 64);
}

TEST(StringHeap, ManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            std::vector<std::pair<char*, uint32_t>> live;
            for (int i = 0; i < 4000; ++i) {
                // Two of three rounds allocate, so the list grows to its limit of 64 and then
                // hovers there. At most 6 * 64 * 300 = 115200 requested bytes are live at once,
                // far below the region's size.
                if (live.size() < 64 && (i % 3 != 2)) {
                    const uint32_t n = 1 + (i * 37 + t * 11) % 300;
                    char* p = static_cast<char*>(StringHeap::Alloc(n));
                    ASSERT_NE(p, nullptr);
                    std::memset(p, 'a' + t, n);
                    live.emplace_back(p, n);
                } else if (!live.empty()) {
                    auto [p, n] = live.back();
                    live.pop_back();
                    // Each thread fills with its own letter, so a buffer handed to two threads at
                    // once shows up as a foreign letter. The check has to come before Free(),
                    // after which the memory may be reused.
                    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(p[k], 'a' + t);
                    StringHeap::Free(p, n);
                }
            }
            for (auto [p, n] : live) StringHeap::Free(p, n);
        });
    }
    for (std::thread& th : threads) th.join();
}

TEST(StringHeap, DestroyDropsTheRegionAndTheNextBufferMakesANewOne) {
    void* a = StringHeap::Alloc(10);
    StringHeap::Free(a, 10);
    StringHeap::Destroy();
    // Only the address of a is compared; its memory is gone. The check comes before the next
    // Alloc(), because a new region could cover the same address.
    EXPECT_FALSE(StringHeap::InRegion(a));
    void* b = StringHeap::Alloc(10);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(StringHeap::InRegion(b));
    StringHeap::Free(b, 10);
}
