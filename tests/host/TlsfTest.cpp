/*
 * Exercises TlsfRegion, an allocator that keeps its control data and its blocks inside a buffer
 * the caller supplies. Region owns that buffer, so it has to outlive the allocator made in it.
 * Walk gathers every block the allocator reports into WalkTotals, which the tests compare with the
 * blocks they hold, while CheckConsistency has the allocator examine its own structures. Several
 * tests end by freeing everything and expecting one free block, which shows that neighbours
 * merged.
 */
#include "Host/tlsf/TlsfRegion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// An 8-aligned region of the given size.
struct Region {
    // Rounds up to whole 8-byte words but keeps the size as asked: 20 bytes allocate 3 words, and
    // size stays 20. The words are not initialised, so Create has to cope with arbitrary old
    // contents.
    explicit Region(size_t bytes) : words(new uint64_t[(bytes + 7) / 8]), size(bytes) {}
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(words.get()); }
    TlsfRegion* Create() { return TlsfRegion::Create(Bytes(), size); }
    std::unique_ptr<uint64_t[]> words;
    size_t size;
};

// blocks counts free and used ones together. usedBlocks maps a payload address to its size, so a
// test can look up a block it holds.
struct WalkTotals {
    size_t blocks = 0, used = 0, usedBytes = 0, freeBytes = 0, largestFree = 0;
    std::map<uintptr_t, size_t> usedBlocks;
};

WalkTotals Walk(const TlsfRegion* tlsf) {
    WalkTotals totals;
    tlsf->Walk(
        [](void* block, size_t size, bool used, void* user) {
            // The callback captures nothing; the totals reach it through the user pointer.
            WalkTotals& t = *static_cast<WalkTotals*>(user);
            ++t.blocks;
            if (used) {
                ++t.used;
                t.usedBytes += size;
                t.usedBlocks[reinterpret_cast<uintptr_t>(block)] = size;
            } else {
                t.freeBytes += size;
                if (size > t.largestFree) t.largestFree = size;
            }
        },
        &totals);
    return totals;
}

// Every byte of the first n bytes equals tag.
bool Holds(const void* p, size_t n, unsigned char tag) {
    // With n = 1 the memcmp covers no bytes and b[0] alone decides; with n = 0 nothing is read.
    const unsigned char* b = static_cast<const unsigned char*>(p);
    // All bytes equal the first when the block equals itself shifted by one.
    return n == 0 || (b[0] == tag && std::memcmp(b, b + 1, n - 1) == 0);
}

} // namespace

// Makes 40000 random steps and mirrors each in live, a map from address to requested size,
// alignment and fill byte. Every payload is filled with its tag, so a block that overlaps another
// or loses its contents shows up when Holds next reads it.
TEST(TlsfRegion, RandomisedAgainstShadowModel) {
    constexpr size_t kRegionBytes = 1 << 20;
    Region region(kRegionBytes);
    TlsfRegion* tlsf = region.Create();
    ASSERT_NE(tlsf, nullptr);
    const uintptr_t regionStart = reinterpret_cast<uintptr_t>(region.Bytes());
    const size_t pool = tlsf->PoolPayload();
    // Apart from the control data, the region may lose fewer than 64 bytes to bookkeeping.
    EXPECT_GT(pool, kRegionBytes - TlsfRegion::kControlSize - 64);

    struct Live { size_t size; size_t alignment; unsigned char tag; };
    std::map<uintptr_t, Live> live;
    size_t liveBytes = 0;
    // The fixed seed gives the same sequence of numbers on every run.
    std::mt19937 rng(20240611);
    // Wraps to 0 after 255, so tags are reused; a block is identified by its address, not its tag.
    unsigned char nextTag = 1;
    size_t failures = 0, inPlaceResizes = 0, movedResizes = 0;

    // 70 in 100 sizes are at most 256 bytes, 25 at most 4096 and 5 at most 65536. Zero can come up
    // in each range.
    auto randomSize = [&] {
        const unsigned kind = rng() % 100;
        if (kind < 70) return size_t(rng() % 257);
        if (kind < 95) return size_t(rng() % 4097);
        return size_t(rng() % 65537);
    };
    // Call this before the block is entered in live. lower_bound then finds the next block and the
    // entry before it is the previous one; if p were already in the map, it would be found as its
    // own neighbour and the overlap check would fail.
    auto checkPlacement = [&](uintptr_t p, size_t size, size_t alignment) {
        ASSERT_EQ(p % alignment, 0u);
        const size_t usable = tlsf->BlockSize(reinterpret_cast<void*>(p));
        ASSERT_GE(usable, size);
        ASSERT_GE(p, regionStart + TlsfRegion::kControlSize);
        ASSERT_LE(p + usable, regionStart + kRegionBytes);
        auto after = live.lower_bound(p);
        if (after != live.end()) {
            ASSERT_LE(p + usable, after->first) << "overlaps the next live block";
        }
        if (after != live.begin()) {
            auto before = std::prev(after);
            ASSERT_LE(before->first + tlsf->BlockSize(reinterpret_cast<void*>(before->first)), p)
                << "overlaps the previous live block";
        }
    };
    auto randomLive = [&] {
        // Takes the first live block at or after a random offset, wrapping to the lowest. live
        // must not be empty, which holds because the loop allocates whenever it is.
        auto it = live.lower_bound(regionStart + rng() % kRegionBytes);
        return it == live.end() ? live.begin() : it;
    };

    for (int step = 0; step < 40000; ++step) {
        const unsigned op = rng() % 100;
        // Keep the region between roughly a third full and full, so both paths are exercised.
        const bool wantMore = liveBytes < pool / 3 || (liveBytes < pool && op < 55);
        // Below a third of the pool this allocates whatever op is. Above it, op 0 to 54 allocates,
        // 55 to 79 resizes and 80 to 99 frees.
        if (live.empty() || wantMore) {
            const size_t size = randomSize();
            const bool aligned = rng() % 4 == 0;
            // One request in four is aligned, to a power of two from 2 to 1024.
            const size_t alignment = aligned ? size_t(1) << (rng() % 10 + 1) : TlsfRegion::kAlignment;
            void* p = aligned ? tlsf->AllocAligned(size, alignment) : tlsf->Alloc(size);
            if (!p) {
                // Refused only when no free block could have served it.
                if (failures++ % 32 == 0) {
                    // The walk is made for the first refusal and every 32nd after it, as it visits
                    // all blocks. The slack allows for size rounding, alignment and headers: for
                    // 1600 bytes aligned to 64 it is 100 + 64 + 64 = 228, so no free block of 1828
                    // bytes or more may exist.
                    const size_t slack = size / 16 + alignment + 64;
                    ASSERT_LT(Walk(tlsf).largestFree, size + slack) << "refused " << size << " align " << alignment;
                }
                continue;
            }
            const uintptr_t address = reinterpret_cast<uintptr_t>(p);
            // An alignment smaller than kAlignment still has to yield kAlignment.
            checkPlacement(address, size, alignment < TlsfRegion::kAlignment ? TlsfRegion::kAlignment : alignment);
            const unsigned char tag = nextTag++;
            std::memset(p, tag, size);
            live[address] = {size, alignment, tag};
            liveBytes += size;
        } else if (op < 80) {
            auto it = randomLive();
            // A copy, because the map entry is erased below while the old size and tag are still
            // needed.
            const Live old = it->second;
            void* oldPointer = reinterpret_cast<void*>(it->first);
            ASSERT_TRUE(Holds(oldPointer, old.size, old.tag));
            const size_t size = randomSize();
            void* p = tlsf->Resize(oldPointer, size);
            if (!p) {
                ++failures;
                // After a refusal the old block stays live with its contents, so its entry in live
                // is kept.
                ASSERT_TRUE(Holds(oldPointer, old.size, old.tag)) << "a failed resize touched the block";
                ASSERT_GE(tlsf->BlockSize(oldPointer), old.size);
                continue;
            }
            // Erased before checkPlacement, or a block resized in place would meet its own old
            // entry as a neighbour.
            live.erase(it);
            liveBytes -= old.size;
            // A block that stayed put still has its old alignment; one that moved is only held to
            // kAlignment.
            const size_t alignment = p == oldPointer ? old.alignment : TlsfRegion::kAlignment;
            (p == oldPointer ? inPlaceResizes : movedResizes)++;
            const uintptr_t address = reinterpret_cast<uintptr_t>(p);
            checkPlacement(address, size, alignment < TlsfRegion::kAlignment ? TlsfRegion::kAlignment : alignment);
            ASSERT_TRUE(Holds(p, old.size < size ? old.size : size, old.tag)) << "resize lost the contents";
            // Only the smaller of the two sizes was carried over, so the whole block is refilled
            // for the next Holds to cover any grown part.
            std::memset(p, old.tag, size);
            live[address] = {size, alignment, old.tag};
            liveBytes += size;
        } else {
            auto it = randomLive();
            ASSERT_TRUE(Holds(reinterpret_cast<void*>(it->first), it->second.size, it->second.tag));
            ASSERT_TRUE(tlsf->Free(reinterpret_cast<void*>(it->first)));
            liveBytes -= it->second.size;
            live.erase(it);
        }

        if (step % 1000 == 0) {
            ASSERT_TRUE(tlsf->CheckConsistency()) << "step " << step;
            const WalkTotals totals = Walk(tlsf);
            ASSERT_EQ(totals.used, live.size());
            // The first block's overhead is not part of the pool figure, so only the others count:
            // three blocks have payloads plus two overheads that add up to pool.
            ASSERT_EQ(totals.usedBytes + totals.freeBytes + (totals.blocks - 1) * TlsfRegion::kBlockOverhead, pool);
            for (const auto& [address, block] : live) {
                auto found = totals.usedBlocks.find(address);
                ASSERT_NE(found, totals.usedBlocks.end());
                ASSERT_EQ(found->second, tlsf->BlockSize(reinterpret_cast<void*>(address)));
            }
        }
    }
    // The run must have met every path.
    EXPECT_GT(failures, 0u);
    // Both ways of resizing must have occurred, or the checks above would have passed without
    // testing them.
    EXPECT_GT(inPlaceResizes, 0u);
    EXPECT_GT(movedResizes, 0u);

    for (const auto& [address, block] : live) {
        ASSERT_TRUE(Holds(reinterpret_cast<void*>(address), block.size, block.tag));
        ASSERT_TRUE(tlsf->Free(reinterpret_cast<void*>(address)));
    }
    ASSERT_TRUE(tlsf->CheckConsistency());
    const WalkTotals empty = Walk(tlsf);
    EXPECT_EQ(empty.blocks, 1u);
    EXPECT_EQ(empty.freeBytes, pool);
    // The whole pool is one block again.
    void* all = tlsf->Alloc(pool);
    // A request for exactly the pool's payload must be served, with nothing held back.
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(tlsf->BlockSize(all), pool);
    EXPECT_TRUE(tlsf->Free(all));
}

TEST(TlsfRegion, MisalignedOrSmallRegionIsRefused) {
    Region region(64 * 1024);
    testing::internal::CaptureStderr();
    // Four bytes past an 8-aligned address is misaligned. The size drops by 4 too, so the end
    // stays inside the buffer.
    EXPECT_EQ(TlsfRegion::Create(region.Bytes() + 4, region.size - 4), nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("tlsf_create: Memory must be aligned to 8 bytes.\n"), std::string::npos) << message;

    // Captured and dropped, to keep anything these expected refusals print out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(TlsfRegion::Create(region.Bytes(), TlsfRegion::kControlSize + 16), nullptr);
    EXPECT_EQ(TlsfRegion::Create(nullptr, region.size), nullptr);
    testing::internal::GetCapturedStderr();

    // The smallest region that works holds one minimum block.
    TlsfRegion* tlsf = TlsfRegion::Create(region.Bytes(), TlsfRegion::kControlSize + 48);
    ASSERT_NE(tlsf, nullptr);
    void* only = tlsf->Alloc(1);
    ASSERT_NE(only, nullptr);
    // The first request took the only block, so even one byte more is refused.
    EXPECT_EQ(tlsf->Alloc(1), nullptr);
    EXPECT_TRUE(tlsf->Free(only));
}

TEST(TlsfRegion, OutOfMemoryAndBadRequests) {
    Region region(64 * 1024);
    TlsfRegion* tlsf = region.Create();
    ASSERT_NE(tlsf, nullptr);
    const size_t pool = tlsf->PoolPayload();

    EXPECT_EQ(tlsf->Alloc(pool + 1), nullptr);
    EXPECT_EQ(tlsf->Alloc(TlsfRegion::kMaxAlloc + 1), nullptr);
    EXPECT_EQ(tlsf->Alloc(SIZE_MAX), nullptr);
    // Neither 3 nor 0 is a power of two, so both are refused as alignments.
    EXPECT_EQ(tlsf->AllocAligned(16, 3), nullptr);
    EXPECT_EQ(tlsf->AllocAligned(16, 0), nullptr);
    // Adding 64 to SIZE_MAX - 8 would wrap round to 55. The request must be refused, not served as
    // a tiny one.
    EXPECT_EQ(tlsf->AllocAligned(SIZE_MAX - 8, 64), nullptr);
    // Asking for the whole pool leaves no room to shift the start to an aligned address.
    EXPECT_EQ(tlsf->AllocAligned(pool, 64), nullptr);

    // Fill the region with small blocks until it refuses.
    std::vector<void*> blocks;
    while (void* p = tlsf->Alloc(100)) blocks.push_back(p);
    // 400 blocks of 100 bytes are 40000 of the region's 65536 bytes; the rest leaves room for the
    // control data and each block's overhead.
    EXPECT_GT(blocks.size(), 400u);
    EXPECT_EQ(tlsf->Alloc(100), nullptr);
    EXPECT_EQ(tlsf->AllocAligned(1, 64), nullptr);

    // A resize that cannot be served leaves the block alone.
    std::memset(blocks[0], 0x5A, 100);
    EXPECT_EQ(tlsf->Resize(blocks[0], 4096), nullptr);
    EXPECT_TRUE(Holds(blocks[0], 100, 0x5A));
    EXPECT_TRUE(tlsf->CheckConsistency());

    for (void* p : blocks) EXPECT_TRUE(tlsf->Free(p));
    // Succeeds only if the blocks freed above merged back into one.
    EXPECT_NE(tlsf->Alloc(pool), nullptr);
}

TEST(TlsfRegion, ForeignPointersAreRefused) {
    Region region(64 * 1024);
    TlsfRegion* tlsf = region.Create();
    ASSERT_NE(tlsf, nullptr);
    unsigned char* a = static_cast<unsigned char*>(tlsf->Alloc(256));
    unsigned char* b = static_cast<unsigned char*>(tlsf->Alloc(256));
    ASSERT_TRUE(a && b);
    std::memset(a, 0, 256); // zeroed payload looks like a header with a null predecessor
    unsigned char outside[64] = {};

    // Aligned and misaligned addresses inside a live payload, one outside the region, two in the
    // control data at its start and one past its end.
    void* bad[] = {a + 8, a + 16, a + 3, a + 128, outside + 16, region.Bytes(), region.Bytes() + 16,
                   region.Bytes() + region.size + 16};
    for (void* p : bad) {
        EXPECT_FALSE(tlsf->Free(p)) << p;
        EXPECT_EQ(tlsf->BlockSize(p), 0u) << p;
        EXPECT_EQ(tlsf->Resize(p, 8), nullptr) << p;
    }
    EXPECT_FALSE(tlsf->Free(nullptr));
    EXPECT_EQ(tlsf->BlockSize(nullptr), 0u);

    EXPECT_TRUE(tlsf->Free(a));
    // The block is already free, so the repeat is refused and nothing changes.
    EXPECT_FALSE(tlsf->Free(a)) << "second free";
    EXPECT_TRUE(tlsf->CheckConsistency());
    EXPECT_TRUE(tlsf->Free(b));
    // Freeing b joined it to the free space around it, so its address no longer starts a block.
    EXPECT_FALSE(tlsf->Free(b)) << "free of a block merged into its neighbour";
    EXPECT_TRUE(tlsf->CheckConsistency());
    EXPECT_EQ(Walk(tlsf).blocks, 1u);
}

TEST(TlsfRegion, ResizeInPlaceAndSmallBlocks) {
    Region region(64 * 1024);
    TlsfRegion* tlsf = region.Create();
    ASSERT_NE(tlsf, nullptr);

    // Zero bytes still give a block of its own, with the minimum payload.
    void* zeroA = tlsf->Alloc(0);
    void* zeroB = tlsf->Alloc(0);
    ASSERT_TRUE(zeroA && zeroB);
    EXPECT_NE(zeroA, zeroB);
    EXPECT_EQ(tlsf->BlockSize(zeroA), TlsfRegion::kMinPayload);

    unsigned char* a = static_cast<unsigned char*>(tlsf->Alloc(100));
    void* b = tlsf->Alloc(1000);
    // Stays in use, so that b, once freed, cannot merge with the rest of the pool. The only room
    // next to a is then b's.
    void* fence = tlsf->Alloc(8);
    for (int i = 0; i < 100; ++i) a[i] = static_cast<unsigned char>(i);
    EXPECT_TRUE(tlsf->Free(b));
    // Grows into the freed neighbour, then shrinks, without moving.
    EXPECT_EQ(tlsf->Resize(a, 900), a);
    EXPECT_GE(tlsf->BlockSize(a), 900u);
    EXPECT_EQ(tlsf->Resize(a, 40), a);
    EXPECT_LT(tlsf->BlockSize(a), 100u);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(a[i], i);
    // The released tail serves the next request in place of the old neighbour.
    void* c = tlsf->Alloc(900);
    // With a cut to 40 bytes, roughly 1000 bytes lie free between it and the fence, enough for
    // 900. The two address checks show that c was placed there.
    EXPECT_LT(c, fence);
    EXPECT_GT(c, static_cast<void*>(a));
    EXPECT_TRUE(tlsf->CheckConsistency());

    // Growing past a used neighbour moves the block.
    unsigned char* moved = static_cast<unsigned char*>(tlsf->Resize(a, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], i);
    // The move gave up the old block, so its address is no longer recognised.
    EXPECT_EQ(tlsf->BlockSize(a), 0u);

    // Resizing null acts as an allocation.
    void* fresh = tlsf->Resize(nullptr, 24);
    EXPECT_GE(tlsf->BlockSize(fresh), 24u);
    for (void* p : {zeroA, zeroB, static_cast<void*>(moved), c, fence, fresh}) EXPECT_TRUE(tlsf->Free(p));
    EXPECT_EQ(Walk(tlsf).blocks, 1u);
}

TEST(TlsfRegion, AlignedBlocksLeaveUsableGaps) {
    Region region(256 * 1024);
    TlsfRegion* tlsf = region.Create();
    ASSERT_NE(tlsf, nullptr);
    std::vector<void*> blocks;
    for (size_t alignment : {16u, 32u, 64u, 128u, 256u, 1024u, 4096u}) {
        for (size_t size : {1u, 24u, 100u, 3000u}) {
            void* p = tlsf->AllocAligned(size, alignment);
            ASSERT_NE(p, nullptr) << size << " " << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            EXPECT_GE(tlsf->BlockSize(p), size);
            // Fills just the bytes asked for; if they reached into a neighbour's bookkeeping, the
            // consistency check below could show it.
            std::memset(p, 0xC3, size);
            blocks.push_back(p);
        }
    }
    ASSERT_TRUE(tlsf->CheckConsistency());
    // The gaps cut in front of aligned blocks went back to the free lists.
    const WalkTotals totals = Walk(tlsf);
    // One free block may be the unused end of the pool; the others are gaps in front of aligned
    // blocks.
    EXPECT_GT(totals.blocks - totals.used, 5u);
    for (void* p : blocks) EXPECT_TRUE(tlsf->Free(p));
    EXPECT_EQ(Walk(tlsf).blocks, 1u);
}

namespace {

// Freed blocks of one size, kept apart by blocks in use, wait in one list; allocations of that size take
// them newest first, and once the list is empty the next comes from elsewhere. The lists and bitmaps stay
// consistent at every step, for exact small lists and for ranged larger ones (sizes on a list boundary, which
// a request of the same size searches from).
TEST(TlsfRegion, AllocationsTakeTheirListNewestFirst) {
    for (const size_t size : {size_t(56), size_t(160), size_t(1024), size_t(3072)}) {
        Region region(1 << 18);
        TlsfRegion* tlsf = region.Create();
        ASSERT_NE(tlsf, nullptr);
        std::vector<void*> blocks, spacers;
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(tlsf->Alloc(size));
            // Spacers stay in use between the blocks, so freed ones cannot merge and keep their
            // size.
            spacers.push_back(tlsf->Alloc(16));
            ASSERT_NE(blocks.back(), nullptr);
            ASSERT_NE(spacers.back(), nullptr);
        }
        for (void* block : blocks) tlsf->FreeLive(block);
        ASSERT_TRUE(tlsf->CheckConsistency()) << size;
        // Blocks were freed from 0 to 3, so number 3 is the newest and must come back first.
        for (int i = 3; i >= 0; --i) {
            EXPECT_EQ(tlsf->Alloc(size), blocks[i]) << size << " " << i;
            ASSERT_TRUE(tlsf->CheckConsistency()) << size << " " << i;
        }
        void* next = tlsf->Alloc(size);
        ASSERT_NE(next, nullptr);
        // All four are in use again, so a fifth request must get a different address.
        for (void* block : blocks) EXPECT_NE(next, block) << size;
        EXPECT_TRUE(tlsf->CheckConsistency()) << size;
    }
}

// Blocks in address order, freed by FreeLive in a given order: the sizes read unchecked match the checked
// ones, and the pool merges back to one free block as with Free.
TEST(TlsfRegion, FreeLiveMergesLikeFree) {
    // The first order frees upwards and the second downwards. The third frees 1 and 3 alone, joins
    // 0 and 4 to them, and last frees 2, which has to merge on both sides at once. The fourth
    // starts from the middle.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 3, 0, 4, 2}, {2, 0, 4, 1, 3}};
    for (const std::vector<int>& order : orders) {
        Region region(1 << 16);
        TlsfRegion* tlsf = region.Create();
        ASSERT_NE(tlsf, nullptr);
        const size_t sizes[] = {1, 24, 100, 513, 4000};
        void* blocks[5];
        for (int i = 0; i < 5; ++i) {
            blocks[i] = tlsf->Alloc(sizes[i]);
            ASSERT_NE(blocks[i], nullptr);
            // LiveBlockSize is static and gets no region, so it works from the block's address
            // alone.
            EXPECT_EQ(TlsfRegion::LiveBlockSize(blocks[i]), tlsf->BlockSize(blocks[i]));
            EXPECT_GE(TlsfRegion::LiveBlockSize(blocks[i]), sizes[i]);
        }
        for (int i : order) {
            tlsf->FreeLive(blocks[i]);
            // Must hold as well when the freed block has been absorbed by a free neighbour.
            EXPECT_FALSE(tlsf->IsLiveBlock(blocks[i]));
            ASSERT_TRUE(tlsf->CheckConsistency());
        }
        const WalkTotals totals = Walk(tlsf);
        EXPECT_EQ(totals.blocks, 1u);
        EXPECT_EQ(totals.largestFree, tlsf->PoolPayload());
    }
}

} // namespace
