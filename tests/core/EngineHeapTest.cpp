#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/MemoryPool.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(EngineHeap, BudgetFollowsPhysicalMemory) {
    constexpr uint64_t MB = 1ull << 20, GB = 1ull << 30;
    struct Case { bool ok; uint64_t physical, space, budget; } cases[] = {
        {true, 8 * GB, 4 * GB, 3 * GB},
        {true, 8 * GB, 2 * GB, 0x60000000},
        {true, 1 * GB, 4 * GB, 1 * GB},
        {true, 400 * MB, 4 * GB, 1 * GB},
        {false, 0, 0, 1 * GB},
        {true, 64 * GB, 64 * GB, 3 * GB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineHeap::ComputeBudget(c.ok, c.physical, c.space), c.budget) << c.physical;
    EXPECT_GE(EngineHeap::Budget(), 1 * GB);
    EXPECT_LE(EngineHeap::Budget(), 3 * GB);
}

TEST(EngineHeap, CategoryNames) {
    EXPECT_STREQ(MemoryCategoryName(-1), "eErrorAlloc");
    EXPECT_STREQ(MemoryCategoryName(0), "eLuaAlloc");
    EXPECT_STREQ(MemoryCategoryName(22), "eOverhead");
    EXPECT_STREQ(MemoryCategoryName(23), "Unknown alloc type");
    EXPECT_STREQ(MemoryCategoryName(-2), "Unknown alloc type");
}

TEST(EngineHeap, AlignmentAndAccounting) {
    const int64_t before = EngineHeap::BytesInUse();
    for (uint32_t alignment : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 4096u}) {
        for (uint32_t size : {0u, 1u, 17u, 1000u}) {
            void* p = EngineHeap::Alloc(size, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            EXPECT_GE(EngineHeap::BlockSize(p), size + EngineHeap::kHeaderSize);
            std::memset(p, 0xAB, size);
            EngineHeap::Free(p);
        }
    }
    void* a = EngineHeap::Alloc(0, 4);
    void* b = EngineHeap::Alloc(0, 4);
    EXPECT_NE(a, b);
    EXPECT_GT(EngineHeap::BytesInUse(), before);
    EngineHeap::Free(a);
    EngineHeap::Free(b);
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

namespace {

// The header's first word: the raw block the C allocator handed out.
void* RawBlockOf(void* block) {
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - EngineHeap::kHeaderSize, sizeof(raw));
    return raw;
}

uint32_t RawSizeWordOf(void* block) {
    uint32_t rawSize;
    std::memcpy(&rawSize, static_cast<char*>(block) - EngineHeap::kHeaderSize + 12, sizeof(rawSize));
    return rawSize;
}

// What one live block adds to the bytes in use: the usable size of its raw block, plus 16.
int64_t MeasureOf(void* block) { return int64_t(malloc_usable_size(RawBlockOf(block))) + 16; }

} // namespace

TEST(EngineHeap, ABlockCountsTheUsableSizeOfItsRawBlockPlus16) {
    struct Case {
        uint32_t size, alignment, resized;
    } cases[] = {{0, 1, 40}, {1, 4, 3000}, {17, 8, 5}, {100, 16, 100}, {1000, 32, 70000}, {5000, 64, 10},
                 {3, 4096, 9000}, {200000, 4, 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.alignment));
        const int64_t before = EngineHeap::BytesInUse();
        void* p = EngineHeap::Alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(RawSizeWordOf(p), c.size + c.alignment + EngineHeap::kHeaderSize - 1);
        EXPECT_GE(malloc_usable_size(RawBlockOf(p)), RawSizeWordOf(p));
        EXPECT_EQ(EngineHeap::BlockSize(p), MeasureOf(p));
        EXPECT_EQ(EngineHeap::BytesInUse() - before, MeasureOf(p));

        // A resize moves the count by the new measure less the old.
        void* q = EngineHeap::Realloc(p, c.resized);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(RawSizeWordOf(q), c.resized + c.alignment + EngineHeap::kHeaderSize - 1);
        EXPECT_EQ(EngineHeap::BlockSize(q), MeasureOf(q));
        EXPECT_EQ(EngineHeap::BytesInUse() - before, MeasureOf(q));
        EngineHeap::Free(q);
        EXPECT_EQ(EngineHeap::BytesInUse(), before);
    }
}

TEST(EngineHeap, NullAndBadInput) {
    EngineHeap::Free(nullptr);
    EXPECT_EQ(EngineHeap::BlockSize(nullptr), 0u);
    EXPECT_EQ(EngineHeap::Alloc(16, 3), nullptr);          // not a power of two
    EXPECT_EQ(EngineHeap::Alloc(0xFFFFFFF0u, 32), nullptr); // raw size overflows
    EXPECT_EQ(EngineHeap::Alloc(16, 0), nullptr);

    // A pointer into the middle of a block carries no header: refused, nothing freed.
    const int64_t before = EngineHeap::BytesInUse();
    char* block = static_cast<char*>(EngineHeap::Alloc(256, 8));
    std::memset(block, 0, 256);
    EngineHeap::Free(block + 128);
    EXPECT_EQ(EngineHeap::Realloc(block + 128, 8), nullptr);
    EXPECT_TRUE(EngineHeap::Owns(block));
    EngineHeap::Free(block);
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

TEST(EngineHeap, ReallocKeepsContentAndAlignment) {
    for (uint32_t alignment : {4u, 32u, 256u}) {
        unsigned char* p = static_cast<unsigned char*>(EngineHeap::Alloc(100, alignment));
        for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
        p = static_cast<unsigned char*>(EngineHeap::Realloc(p, 100000));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], i);
        p = static_cast<unsigned char*>(EngineHeap::Realloc(p, 10));
        for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], i);
        EngineHeap::Free(p);
    }
    void* fresh = EngineHeap::Realloc(nullptr, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh) % 4, 0u);
    EngineHeap::Free(fresh);
}

TEST(EngineHeap, EngineNewAndDelete) {
    struct Base { virtual ~Base() = default; int a = 1; };
    struct Other { virtual ~Other() = default; long b = 2; };
    struct Derived : Other, Base { int* flag; explicit Derived(int* f) : flag(f) {} ~Derived() override { *flag = 1; } };
    int destroyed = 0;
    const int64_t before = EngineHeap::BytesInUse();
    Base* b = EngineNew<Derived>(&destroyed);
    ASSERT_NE(b, nullptr);
    EngineDelete(b); // through a base that does not start the object
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

// A pointer to the start of another allocator's block: whether it is one of ours is decided without reading
// the bytes in front of it, which belong to that allocator (AddressSanitizer reports such a read).
TEST(EngineHeap, ForeignBlocksAreRefusedWithoutReadingInFrontOfThem) {
    struct Foreign {
        const char* mWhat;
        void* mpBlock;
    };
    alignas(64) static char staticBlock[64];
    void* mallocBlock = std::malloc(48);
    const Foreign foreign[] = {{"malloc block", mallocBlock}, {"static block", staticBlock}};
    const bool lockedHeapBefore = LockedHeap::Exists();
    if (!lockedHeapBefore) {
        ASSERT_TRUE(LockedHeap::Create());
    }
    static PersistentMemoryPool fixed(MemoryPoolSettings{false, "ForeignFixed", 32, 2, 0, 0});
    testing::internal::CaptureStderr();
    for (const Foreign& f : foreign) {
        SCOPED_TRACE(f.mWhat);
        EXPECT_FALSE(EngineHeap::Owns(f.mpBlock));
        EngineHeap::Free(f.mpBlock);
        EXPECT_EQ(EngineHeap::Realloc(f.mpBlock, 8), nullptr);
        LockedHeap::Free(f.mpBlock);
        EXPECT_FALSE(fixed.Get().Free(f.mpBlock)) << "a pool that never grows refuses it";
    }
    testing::internal::GetCapturedStderr();
    std::free(mallocBlock);
    if (!lockedHeapBefore) LockedHeap::Destroy();

    // Its own blocks are still known, and a second free is refused.
    void* own = EngineHeap::Alloc(16, 16);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(own));
    void* moved = EngineHeap::Realloc(own, 4096);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(moved));
    EngineHeap::Free(moved);
    EXPECT_FALSE(EngineHeap::Owns(moved));
    testing::internal::CaptureStderr();
    EngineHeap::Free(moved);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("was not allocated by the engine heap"), std::string::npos);
}

// Every pointer that is no live block of the heap is refused with a message, whatever lies in front of it, and
// leaves the count and the heap's own blocks as they were.
TEST(EngineHeap, FreesOfWhatIsNoLiveBlockAreRefusedAndChangeNothing) {
    char* live = static_cast<char*>(EngineHeap::Alloc(256, 16));
    ASSERT_NE(live, nullptr);
    std::memset(live, 0x5A, 256);
    void* freed = EngineHeap::Alloc(40, 8);
    ASSERT_NE(freed, nullptr);
    EngineHeap::Free(freed);
    void* mallocBlock = std::malloc(64);
    alignas(16) char stackBlock[64] = {};
    struct Case {
        const char* mWhat;
        void* mpBlock;
    } cases[] = {
        {"a block freed before", freed},
        {"8 bytes into a live block", live + 8},
        {"24 bytes into a live block (past its header)", live + 24},
        {"1 byte into a live block", live + 1},
        {"the last byte of a live block", live + 255},
        {"a malloc block", mallocBlock},
        {"a stack block", stackBlock},
    };
    const int64_t before = EngineHeap::BytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_FALSE(EngineHeap::Owns(c.mpBlock));
        testing::internal::CaptureStderr();
        EngineHeap::Free(c.mpBlock);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("was not allocated by the engine heap"),
                  std::string::npos);
        testing::internal::CaptureStderr();
        EXPECT_EQ(EngineHeap::Realloc(c.mpBlock, 32), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("was not allocated by the engine heap"),
                  std::string::npos);
        EXPECT_EQ(EngineHeap::BytesInUse(), before);
    }
    std::free(mallocBlock);
    EXPECT_TRUE(EngineHeap::Owns(live));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(live[i], 0x5A) << i;
    EngineHeap::Free(live);
    EXPECT_FALSE(EngineHeap::Owns(live));
}

// Threads allocate, hand their blocks to a neighbour and free the neighbour's, all at once: every block is
// served once, freed once, and the count comes back to where it was.
TEST(EngineHeap, ThreadsAllocatingAndFreeingEachOthersBlocksAtOnce) {
    constexpr int kThreads = 6;
    constexpr int kBlocks = 2000;
    constexpr int kRounds = 4;
    const int64_t before = EngineHeap::BytesInUse();
    std::vector<std::vector<unsigned char*>> handed(kThreads, std::vector<unsigned char*>(kBlocks));
    std::atomic<int> refusedOrBad{0};
    std::barrier step(kThreads);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kBlocks; ++i) {
                    const uint32_t size = uint32_t(1 + (i * 37 + t * 11 + round) % 300);
                    const uint32_t alignment = 1u << ((i + t) % 7);
                    auto* p = static_cast<unsigned char*>(EngineHeap::Alloc(size, alignment));
                    if (!p || reinterpret_cast<uintptr_t>(p) % alignment != 0) {
                        refusedOrBad.fetch_add(1);
                        handed[t][i] = nullptr;
                        continue;
                    }
                    std::memset(p, t, size);
                    // Every other block is resized on the way, some in place and some moved.
                    if (i % 2 == 0) p = static_cast<unsigned char*>(EngineHeap::Realloc(p, size * 3));
                    if (!p) refusedOrBad.fetch_add(1);
                    handed[t][i] = p;
                }
                step.arrive_and_wait();
                const int from = (t + 1) % kThreads;
                for (unsigned char* p : handed[from]) {
                    if (!p) continue;
                    if (p[0] != from || !EngineHeap::Owns(p)) refusedOrBad.fetch_add(1);
                    EngineHeap::Free(p);
                }
                step.arrive_and_wait();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(refusedOrBad.load(), 0);
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

// Threads free the same blocks at once: one free of each block runs, every other one is refused.
TEST(EngineHeap, ThreadsFreeingOneBlockAtOnceFreeItOnce) {
    constexpr int kThreads = 6;
    constexpr int kBlocks = 500;
    const int64_t before = EngineHeap::BytesInUse();
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
        b = EngineHeap::Alloc(48, 16);
        ASSERT_NE(b, nullptr);
    }
    std::barrier start(kThreads);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (void* b : blocks) EngineHeap::Free(b);
        });
    }
    for (std::thread& t : threads) t.join();
    const std::string messages = testing::internal::GetCapturedStderr();
    size_t refusals = 0;
    for (size_t at = messages.find("was not allocated by the engine heap"); at != std::string::npos;
         at = messages.find("was not allocated by the engine heap", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, size_t(kBlocks) * (kThreads - 1));
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

// Memory freed after a load stays with the process for the next one: neither the many small blocks of a tree
// nor a large index is handed back to the system and faulted in again.
TEST(EngineHeap, FreedMemoryIsKeptForTheNextBlocks) {
#if ENGINE_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator keeps its own policy";
#else
    EngineHeap::Init();
    // 24 MB of tree-node-sized blocks, freed together.
    std::vector<void*> blocks;
    for (int i = 0; i < (24 << 20) / 448; ++i) {
        blocks.push_back(EngineHeap::Alloc(400, 8));
        ASSERT_NE(blocks.back(), nullptr);
    }
    const size_t heapBefore = mallinfo2().arena;
    for (void* block : blocks) EngineHeap::Free(block);
    EXPECT_GE(mallinfo2().arena, heapBefore);

    // A 1 MB block, under the mapping limit, comes from the heap, not from pages of its own.
    const size_t mappedBefore = mallinfo2().hblks;
    void* large = EngineHeap::Alloc(1 << 20, 8);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    EngineHeap::Free(large);
#endif
}
