/*
 * Checks a heap reached through static functions, whose blocks come from a region while it has
 * room and from the engine heap after that. A block carries a header just below the user pointer,
 * which leads a plain Free back to the raw block and to the owner list it is linked in, if there
 * is one. Create has to come before the first Alloc and Destroy after the last Free, which the
 * fixture does around its tests. SharedBuffer puts a reference count on top of one such block.
 */
#include "GameEngine/core/LockedHeap.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/RegionHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lockedheaptest {

// Every test on this fixture has to give back what it allocated, since TearDown compares the
// region's use with its starting figure before the heap goes. If Create fails, the fatal assertion
// in SetUp keeps the test body from running.
class LockedHeapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LockedHeap::Create()); }
    void TearDown() override {
        EXPECT_EQ(LockedHeap::RegionBytesUsed(), RegionHeap::kInitialBytesUsed) << "blocks left in the region";
        LockedHeap::Destroy();
    }
};

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }


// Does without the fixture because the heap has to be absent at first.
TEST(LockedHeap, NothingBeforeCreateOrAfterDestroy) {
    LockedHeap::Destroy();
    EXPECT_FALSE(LockedHeap::Exists());
    EXPECT_EQ(LockedHeap::Alloc(16, 4), nullptr);
    LockedHeap::Free(reinterpret_cast<void*>(0x1000)); // no heap: not even looked at
    LockedHeap::OwnerList owner;
    EXPECT_EQ(LockedHeap::Alloc(&owner, 16, 4), nullptr);
    LockedHeap::FreeOwned(&owner);
    EXPECT_EQ(owner.mCount, 0);

    ASSERT_TRUE(LockedHeap::Create());
    // Create is not counted: the single Destroy below ends the heap even after two calls.
    ASSERT_TRUE(LockedHeap::Create()); // once only
    void* p = LockedHeap::Alloc(16, 4);
    EXPECT_TRUE(LockedHeap::InRegion(p));
    LockedHeap::Free(p);
    LockedHeap::Destroy();
    EXPECT_EQ(LockedHeap::Alloc(16, 4), nullptr);
    EXPECT_FALSE(LockedHeap::InRegion(p));
}

TEST_F(LockedHeapTest, HeaderSitsJustBelowTheUserPointer) {
    // The header is kHeaderSize (40) bytes; up to alignment 8 the user pointer is exactly that far in.
    struct Case { uint32_t alignment; uint32_t size; } cases[] = {
        {1, 10}, {2, 0}, {4, 100}, {8, 7}, {16, 64}, {32, 1}, {256, 300}, {4096, 5000},
    };
    for (const Case& c : cases) {
        void* p = LockedHeap::Alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr) << c.alignment;
        EXPECT_EQ(Address(p) % c.alignment, 0u);
        const LockedHeap::BlockHeader* h = LockedHeap::HeaderOf(p);
        // Room for the header, the data and at most alignment - 1 bytes of rounding. Alignment 16
        // with size 64 gives 64 + 16 + 40 - 1 = 119; from a 16-aligned raw start the first fitting
        // pointer is at 48, and 48 + 64 = 112 stays inside.
        EXPECT_EQ(h->mRawSize, c.size + c.alignment + LockedHeap::kHeaderSize - 1);
        // Alignments 1 and 2 ask for less than the header's own pointers need, so the header must
        // be aligned whatever the request.
        EXPECT_EQ(Address(h) % alignof(LockedHeap::BlockHeader), 0u);
        const uintptr_t gap = Address(p) - Address(h->mpRaw);
        if (c.alignment <= 8) {
            EXPECT_EQ(gap, LockedHeap::kHeaderSize) << c.alignment;
        }
        else EXPECT_GE(gap, LockedHeap::kHeaderSize) << c.alignment;
        EXPECT_LE(Address(p) + c.size, Address(h->mpRaw) + h->mRawSize);
        EXPECT_EQ(h->mpOwner, nullptr);
        std::memset(p, 0xEE, c.size);
        LockedHeap::Free(p);
    }
}

TEST_F(LockedHeapTest, OwnerListsLinkAndFreeTogether) {
    LockedHeap::OwnerList owner;
    void* blocks[4];
    for (void*& b : blocks) b = LockedHeap::AllocOwned(&owner, 128, 16);
    ASSERT_EQ(owner.mCount, 4);
    EXPECT_EQ(owner.mpFirst, LockedHeap::HeaderOf(blocks[0]));
    EXPECT_EQ(owner.mpLast, LockedHeap::HeaderOf(blocks[3]));
    EXPECT_EQ(owner.mpLast->mpPrev, LockedHeap::HeaderOf(blocks[2]));
    EXPECT_EQ(owner.mpFirst->mpPrev, nullptr);
    EXPECT_EQ(owner.mpLast->mpNext, nullptr);

    // A single free unlinks the block from the middle of the list.
    LockedHeap::Free(blocks[1]);
    // Free was given no list and finds the owner through the block's header. An OwnerList
    // therefore has to stay at its address while blocks are linked in it.
    EXPECT_EQ(owner.mCount, 3);
    EXPECT_EQ(owner.mpFirst->mpNext, LockedHeap::HeaderOf(blocks[2]));
    EXPECT_EQ(LockedHeap::HeaderOf(blocks[2])->mpPrev, owner.mpFirst);

    LockedHeap::FreeOwned(&owner);
    EXPECT_EQ(owner.mCount, 0);
    EXPECT_EQ(owner.mpFirst, nullptr);
    EXPECT_EQ(owner.mpLast, nullptr);
    LockedHeap::FreeOwned(&owner); // empty: nothing to do
    LockedHeap::FreeOwned(nullptr);
}

TEST_F(LockedHeapTest, FullRegionFallsBackToTheEngineHeap) {
    const int64_t engineBytes = EngineHeap::BytesInUse();
    LockedHeap::OwnerList owner;
    void* outside = nullptr;
    // Stops at the first block outside the region, which is expected to hold fewer than 20 blocks
    // of 1 MiB. Blocks inside and outside share one owner list.
    for (int i = 0; i < 20 && !outside; ++i) {
        void* p = LockedHeap::Alloc(&owner, 1 << 20, 32);
        ASSERT_NE(p, nullptr);
        std::memset(p, i, 1 << 20);
        if (!LockedHeap::InRegion(p)) outside = p;
    }
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(EngineHeap::Owns(LockedHeap::HeaderOf(outside)->mpRaw));
    EXPECT_GT(EngineHeap::BytesInUse(), engineBytes);
    LockedHeap::Free(outside);
    EXPECT_EQ(EngineHeap::BytesInUse(), engineBytes);
    LockedHeap::FreeOwned(&owner);
    EXPECT_EQ(owner.mCount, 0);
}

TEST_F(LockedHeapTest, BadArgumentsAndForeignPointers) {
    EXPECT_EQ(LockedHeap::Alloc(16, 0), nullptr);
    EXPECT_EQ(LockedHeap::Alloc(16, 12), nullptr);
    // Size, alignment and header together pass 32 bits: 0xFFFFFFF0 + 32 + 40 - 1 would wrap to 55,
    // a tiny block for a huge request.
    EXPECT_EQ(LockedHeap::Alloc(0xFFFFFFF0u, 32), nullptr);

    LockedHeap::OwnerList owner;
    char* owned = static_cast<char*>(LockedHeap::Alloc(&owner, 256, 8));
    char* plain = static_cast<char*>(LockedHeap::Alloc(256, 8));
    // Each bad pointer below lies at least 64 bytes into zeroed memory, so the 40 bytes where a
    // header would sit are readable and hold zeros.
    std::memset(owned, 0, 256);
    std::memset(plain, 0, 256);
    alignas(8) char stack[128] = {};
    void* engine = EngineHeap::Alloc(256, 8);
    std::memset(engine, 0, 256);
    const uint64_t used = LockedHeap::RegionBytesUsed();

    testing::internal::CaptureStderr();
    for (void* p : {static_cast<void*>(owned + 64), static_cast<void*>(plain + 128), static_cast<void*>(stack + 64),
                    static_cast<void*>(static_cast<char*>(engine) + 64)})
        LockedHeap::Free(p);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("LockedHeap::Free"), std::string::npos);
    EXPECT_EQ(LockedHeap::RegionBytesUsed(), used);
    EXPECT_EQ(owner.mCount, 1);

    LockedHeap::Free(plain);
    testing::internal::CaptureStderr();
    LockedHeap::Free(plain); // second free
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    LockedHeap::FreeOwned(&owner);
    EngineHeap::Free(engine);
}

TEST_F(LockedHeapTest, SharedBufferCounts) {
    const uint64_t empty = LockedHeap::RegionBytesUsed();
    {
        SharedBuffer buffer;
        buffer.Release(); // nothing held: nothing happens
        EXPECT_EQ(buffer.RefCount(), 0);
        void* data = buffer.Allocate(1000, 16);
        ASSERT_NE(data, nullptr);
        // Allocate starts the count at 1 for the caller, so after one AddRef it takes two Releases
        // to free the block.
        EXPECT_EQ(buffer.RefCount(), 1);
        EXPECT_EQ(buffer.AddRef(), data);
        buffer.Release();
        EXPECT_EQ(buffer.Data(), data);
        buffer.Release();
        EXPECT_EQ(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.RefCount(), 0);
        EXPECT_EQ(LockedHeap::RegionBytesUsed(), empty);

        // A second Allocate frees the first block.
        buffer.Allocate(1000, 16);
        const uint64_t one = LockedHeap::RegionBytesUsed();
        buffer.AddRef();
        // The count is 2 here, yet the old block is freed and the new one starts at 1: an earlier
        // AddRef does not keep a replaced block.
        buffer.Allocate(1000, 16);
        EXPECT_EQ(LockedHeap::RegionBytesUsed(), one);
        EXPECT_EQ(buffer.RefCount(), 1);
        buffer.AddRef();
    } // the destructor frees the block whatever the count
    EXPECT_EQ(LockedHeap::RegionBytesUsed(), empty);
}

TEST_F(LockedHeapTest, ManyThreadsAllocateFreeAndShare) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 3000;
    LockedHeap::OwnerList shared;   // blocks of a job group, allocated from every thread
    std::atomic<int> sharedCount{0};
    // This thread keeps its own reference until the workers are joined, so the count cannot reach
    // 0 between one worker's Release and another's AddRef.
    SharedBuffer counted;
    ASSERT_NE(counted.Allocate(4096, 32), nullptr);
    std::memset(counted.Data(), 0x77, 4096);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(1000 + t);
            LockedHeap::OwnerList mine;
            struct Live { unsigned char* p; uint32_t n; unsigned char tag; };
            std::vector<Live> live;
            for (int step = 0; step < kSteps; ++step) {
                // Of 100 draws, 45 allocate, 40 free one block, 5 add to the shared list, 7 take
                // and drop a reference and 3 free the thread's whole list. With nothing live, any
                // draw allocates.
                const unsigned op = rng() % 100;
                if (op < 45 || live.empty()) {
                    // Mostly small, sometimes large enough to spill out of the region.
                    const uint32_t n = rng() % 10 == 0 ? 64 * 1024 + rng() % (256 * 1024) : rng() % 2048;
                    const uint32_t alignment = 1u << (rng() % 8);
                    const bool owned = rng() % 3 == 0;
                    auto* p = static_cast<unsigned char*>(owned ? LockedHeap::Alloc(&mine, n, alignment)
                                                                : LockedHeap::Alloc(n, alignment));
                    ASSERT_NE(p, nullptr);
                    ASSERT_EQ(Address(p) % alignment, 0u);
                    const unsigned char tag = static_cast<unsigned char>(t * 31 + step);
                    std::memset(p, tag, n);
                    live.push_back({p, n, tag});
                } else if (op < 85) {
                    const size_t i = rng() % live.size();
                    const Live block = live[i];
                    live[i] = live.back();
                    live.pop_back();
                    // Samples every 97th byte; a foreign value would mean that another block
                    // overlapped this one.
                    for (uint32_t k = 0; k < block.n; k += 97) ASSERT_EQ(block.p[k], block.tag);
                    LockedHeap::Free(block.p);
                } else if (op < 90) {
                    ASSERT_NE(LockedHeap::Alloc(&shared, 64 + rng() % 512, 16), nullptr);
                    sharedCount.fetch_add(1);
                } else if (op < 97) {
                    unsigned char* data = static_cast<unsigned char*>(counted.AddRef());
                    ASSERT_EQ(data[rng() % 4096], 0x77);
                    counted.Release();
                } else {
                    // Freeing the owner list drops the blocks of it that are still in `live`.
                    std::vector<Live> kept;
                    // The headers have to be read before FreeOwned, which frees the very blocks
                    // they belong to.
                    for (const Live& block : live) {
                        const LockedHeap::BlockHeader* h = LockedHeap::HeaderOf(block.p);
                        if (h->mpOwner != &mine) kept.push_back(block);
                    }
                    live.swap(kept);
                    LockedHeap::FreeOwned(&mine);
                    ASSERT_EQ(mine.mCount, 0);
                }
            }
            for (const Live& block : live) LockedHeap::Free(block.p);
            // Owned blocks unlink themselves on Free, so the list has to be empty before it goes
            // out of scope.
            ASSERT_EQ(mine.mCount, 0);
        });
    }
    for (std::thread& th : threads) th.join();
    // Workers appended to this one list at the same time; a lost update of its count would show
    // here.
    EXPECT_EQ(shared.mCount, sharedCount.load());
    LockedHeap::FreeOwned(&shared);
    EXPECT_EQ(counted.RefCount(), 1);
    counted.Release();
    EXPECT_EQ(counted.Data(), nullptr);
}

} // namespace lockedheaptest
