#include "GameEngine/core/AddressPoison.h"
#include "GameEngine/core/MemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

MemoryPoolSettings Settings(int32_t elementSize, int32_t initial, int32_t grow, bool bySize = false,
                            const char* name = "TestPool") {
    return {bySize, name, elementSize, initial, grow, kPoolCategory};
}

// Allocates n elements, failing the test on a null answer.
std::vector<char*> Take(MemoryPool& pool, int n) {
    std::vector<char*> v;
    for (int i = 0; i < n; ++i) {
        char* p = static_cast<char*>(pool.Alloc(uint32_t(pool.ElementSize()), nullptr));
        EXPECT_NE(p, nullptr);
        v.push_back(p);
    }
    return v;
}

void Give(MemoryPool& pool, const std::vector<char*>& v) {
    for (char* p : v) EXPECT_TRUE(pool.Free(p));
}

// A pool with a per-thread cache. Each test takes its own, so that its statistics start from nothing.
MemoryPool& CachedPool(PersistentMemoryPool& storage) { return storage.Get(); }

std::atomic<int> gExitFreeFailures{0};

// Elements a thread frees from a thread-local destructor, while the thread ends.
struct FreedAtThreadExit {
    MemoryPool* mpPool = nullptr;
    std::vector<char*> mElements;
    ~FreedAtThreadExit() {
        for (char* p : mElements)
            if (!mpPool->Free(p)) gExitFreeFailures.fetch_add(1);
    }
};
thread_local FreedAtThreadExit tFreedAtThreadExit;

} // namespace

TEST(MemoryPool, FindForSizePicksSmallestFittingClass) {
    struct Case { uint32_t size, alignment; const char* name; } cases[] = {
        {0, 0, "Block8"},     {1, 0, "Block8"},     {8, 0, "Block8"},      {9, 0, "Block12"},
        {12, 0, "Block12"},   {13, 0, "Block20"},   {20, 0, "Block20"},    {21, 0, "Block24"},
        {33, 0, "Block40"},   {44, 0, "Block48"},   {49, 0, "Block64"},    {65, 0, "Block80"},
        {81, 0, "Block128"},  {130, 0, "Block160"}, {200, 0, "Block256"},  {257, 0, "Block512"},
        {512, 0, "Block512"}, {513, 0, nullptr},    {0xFFFFFFFF, 0, nullptr},
        // Two pointers need 8-byte alignment, which 20-byte elements cannot give.
        {16, 0, "Block24"},   {16, 4, "Block20"},   {16, 16, "Block32"},   {12, 8, "Block24"},
        {8, 3, nullptr},      {8, 64, nullptr},
    };
    for (const Case& c : cases) {
        MemoryPool* pool = MemoryPool::FindForSize(c.size, c.alignment);
        if (!c.name) {
            EXPECT_EQ(pool, nullptr) << c.size;
            continue;
        }
        ASSERT_NE(pool, nullptr) << c.size;
        EXPECT_STREQ(pool->Name(), c.name) << c.size << " aligned " << c.alignment;
    }
}

TEST(MemoryPool, SizeClassElementsAreAlignedForTheirSize) {
    for (uint32_t size = 1; size <= 512; ++size) {
        MemoryPool* pool = MemoryPool::FindForSize(size);
        ASSERT_NE(pool, nullptr);
        const uint32_t need = std::min(size & (0u - size), 8u);
        void* a = pool->Alloc(size, nullptr);
        void* b = pool->Alloc(size, nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % need, 0u) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % need, 0u) << size;
        std::memset(a, 0xA5, size);
        std::memset(b, 0x5A, size);
        EXPECT_TRUE(pool->Free(b));
        EXPECT_TRUE(pool->Free(a));
    }
}

TEST(MemoryPool, FreshChunkHandsOutInIndexOrderAndReusesLastFreed) {
    MemoryPool pool(Settings(16, 8, 4));
    EXPECT_EQ(pool.BytesReserved(), 128u);
    std::vector<char*> e = Take(pool, 4);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(e[i], e[0] + 16 * i);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e[0]) % 32, 0u);
    EXPECT_EQ(pool.BytesUsed(), 64u);
    EXPECT_EQ(pool.BytesReserved(), 128u);

    EXPECT_TRUE(pool.Free(e[1]));
    EXPECT_TRUE(pool.Free(e[2]));
    EXPECT_EQ(pool.BytesUsed(), 32u);
    EXPECT_EQ(pool.Alloc(16, nullptr), e[2]);
    EXPECT_EQ(pool.Alloc(16, nullptr), e[1]);
    EXPECT_EQ(pool.Alloc(16, nullptr), e[0] + 64); // then the untouched rest, in order
}

// Under AddressSanitizer a freed element is closed until it is handed out again, whichever road it takes
// back (the chunk's free list or the thread's cache), so a use after free is reported where it happens.
TEST(MemoryPool, FreedElementsAreClosedToTheSanitizer) {
#if !defined(ENGINE_ADDRESS_POISONING)
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    static PersistentMemoryPool plain(Settings(48, 8, 8, false, "PoisonPlain"), false);
    static PersistentMemoryPool cachedPool(Settings(48, 8, 8, false, "PoisonCached"), true);
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "thread cache" : "free list");
        MemoryPool& pool = cached ? cachedPool.Get() : plain.Get();
        ASSERT_EQ(pool.HasThreadCache(), cached);
        void* a = pool.Alloc(48, "test");
        void* b = pool.Alloc(48, "test");
        ASSERT_TRUE(a && b);
        EXPECT_FALSE(AddressRangeIsPoisoned(a, 48));
        std::memset(a, 0x5A, 48);
        ASSERT_TRUE(pool.Free(a));
        EXPECT_TRUE(AddressRangeIsPoisoned(a, 48)) << "the whole element";
        EXPECT_TRUE(AddressRangeIsPoisoned(static_cast<char*>(a) + 40, 8));
        EXPECT_FALSE(AddressRangeIsPoisoned(b, 48)) << "its neighbour stays open";
        void* again = pool.Alloc(48, "test");
        EXPECT_EQ(again, a);
        EXPECT_FALSE(AddressRangeIsPoisoned(again, 48));
        pool.Free(again);
        pool.Free(b);
    }
#endif
}

TEST(MemoryPool, GrowsByChunksOfGrowCount) {
    MemoryPool empty(Settings(24, 0, 5));
    EXPECT_EQ(empty.ChunkCount(), 1);
    EXPECT_EQ(empty.BytesReserved(), 0u);
    void* first = empty.Alloc(24, "tag");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(empty.ChunkCount(), 2);
    EXPECT_EQ(empty.BytesReserved(), 5u * 24);
    EXPECT_TRUE(empty.Free(first));

    MemoryPool pool(Settings(32, 3, 2));
    std::vector<char*> e = Take(pool, 3);
    EXPECT_EQ(pool.ChunkCount(), 1);
    e.push_back(static_cast<char*>(pool.Alloc(32, nullptr)));
    EXPECT_EQ(pool.ChunkCount(), 2);
    EXPECT_EQ(pool.BytesReserved(), 5u * 32);
    EXPECT_EQ(pool.BytesUsed(), 4u * 32);
    Give(pool, e);
    EXPECT_EQ(pool.BytesUsed(), 0u);
}

TEST(MemoryPool, PoolThatNeverGrowsOverflowsToEngineHeap) {
    MemoryPool pool(Settings(40, 2, 0));
    const int64_t heapBefore = EngineHeap::BytesInUse();
    std::vector<char*> e = Take(pool, 4);
    EXPECT_EQ(pool.ChunkCount(), 1);
    EXPECT_EQ(pool.BytesUsed(), 80u); // heap blocks are not the pool's
    EXPECT_TRUE(EngineHeap::Owns(e[2]));
    EXPECT_TRUE(EngineHeap::Owns(e[3]));
    std::memset(e[3], 0, 40);
    EXPECT_GT(EngineHeap::BytesInUse(), heapBefore);
    Give(pool, e);
    EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore);
    EXPECT_EQ(pool.BytesUsed(), 0u);

    EXPECT_TRUE(pool.Free(nullptr));
    // Memory the engine heap did not give is refused, not freed.
    std::vector<char> foreign(64);
    EXPECT_FALSE(pool.Free(foreign.data() + 32));
}

TEST(MemoryPool, FreeRefusesWhatItDidNotHandOut) {
    MemoryPool pool(Settings(16, 4, 4));
    MemoryPool other(Settings(16, 4, 4));
    std::vector<char*> e = Take(pool, 2);
    void* others = other.Alloc(16, nullptr);
    std::vector<char> foreign(64);

    void* refused[] = {nullptr, foreign.data() + 16, others, e[0] + 4, e[1] + 15};
    for (void* p : refused) EXPECT_FALSE(pool.Free(p)) << p;
    EXPECT_EQ(pool.BytesUsed(), 32u);
    EXPECT_EQ(other.BytesUsed(), 16u);

    MemoryPool fixed(Settings(16, 2, 0));
    char* f = static_cast<char*>(fixed.Alloc(16, nullptr));
    EXPECT_FALSE(fixed.Free(f + 8));
    EXPECT_EQ(fixed.BytesUsed(), 16u);
    EXPECT_TRUE(fixed.Free(f));

    Give(pool, e);
    EXPECT_TRUE(other.Free(others));
    EXPECT_FALSE(other.Free(others)); // its chunk is wholly free again: a second free is refused
    EXPECT_EQ(other.BytesUsed(), 0u);
}

TEST(MemoryPool, AllocRefusesSizesOverTheElementSize) {
    MemoryPool pool(Settings(16, 4, 4));
    EXPECT_EQ(pool.Alloc(17, nullptr), nullptr);
    EXPECT_EQ(pool.BytesUsed(), 0u);
    void* p = pool.Alloc(0, nullptr);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(pool.Free(p));
}

TEST(MemoryPool, BadSettingsGiveAUsablePool) {
    MemoryPool small(Settings(4, -3, -1));
    EXPECT_EQ(small.ElementSize(), 8);
    EXPECT_EQ(small.InitialCount(), 0);
    EXPECT_EQ(small.GrowCount(), 0);
    void* p = small.Alloc(4, nullptr); // no chunk room: from the heap
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(small.Free(p));

    // A first chunk too large for the heap leaves an empty chunk; growth still works.
    MemoryPool huge(Settings(0x10000, 0x10000, 2));
    EXPECT_EQ(huge.ChunkCount(), 1);
    EXPECT_EQ(huge.BytesReserved(), 0u);
    void* q = huge.Alloc(0x10000, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(huge.Free(q));

    MemoryPool unnamed({false, nullptr, 8, 1, 1, kPoolCategory});
    EXPECT_STREQ(unnamed.Name(), "");
    MemoryPool longName(Settings(8, 1, 1, false, "AVeryLongPoolNameThatDoesNotFitInThePoolRecord"));
    EXPECT_EQ(std::strlen(longName.Name()), 31u);
}

TEST(MemoryPool, ReleaseEmptyChunksKeepsHeadAndBusyChunks) {
    MemoryPool pool(Settings(16, 4, 4));
    std::vector<char*> a = Take(pool, 4); // first chunk
    std::vector<char*> b = Take(pool, 4); // second
    std::vector<char*> c = Take(pool, 1); // third, now the head
    ASSERT_EQ(pool.ChunkCount(), 3);
    EXPECT_EQ(pool.ReleaseEmptyChunks(), 0);

    Give(pool, a);
    Give(pool, c);
    EXPECT_EQ(pool.ReleaseEmptyChunks(), 1); // the first goes; the head stays although empty
    EXPECT_EQ(pool.ChunkCount(), 2);
    EXPECT_EQ(pool.BytesReserved(), 8u * 16);
    EXPECT_FALSE(pool.Free(a[0])); // its memory is no longer the pool's

    Give(pool, {b[0], b[1], b[2]});
    EXPECT_EQ(pool.ReleaseEmptyChunks(), 0);
    EXPECT_TRUE(pool.Free(b[3]));
    EXPECT_EQ(pool.ReleaseEmptyChunks(), 1);
    EXPECT_EQ(pool.ChunkCount(), 1);
    EXPECT_EQ(pool.BytesUsed(), 0u);

    // Free elements of the head chunk are still handed out.
    std::vector<char*> again = Take(pool, 4);
    EXPECT_EQ(pool.ChunkCount(), 1);
    Give(pool, again);
}

TEST(MemoryPool, ReleaseAllEmptyChunksVisitsEveryPool) {
    MemoryPool one(Settings(16, 2, 2));
    MemoryPool two(Settings(48, 2, 2));
    std::vector<char*> a = Take(one, 6);
    std::vector<char*> b = Take(two, 4);
    Give(one, a);
    Give(two, b);
    ASSERT_EQ(one.ChunkCount(), 3);
    ASSERT_EQ(two.ChunkCount(), 2);
    MemoryPool::ReleaseAllEmptyChunks();
    EXPECT_EQ(one.ChunkCount(), 1);
    EXPECT_EQ(two.ChunkCount(), 1);
}

TEST(MemoryPool, SizeOrderedListKeepsCreationOrderWithinASize) {
    MemoryPool* block8 = MemoryPool::FindForSize(8);
    MemoryPool* block12 = MemoryPool::FindForSize(12);
    {
        MemoryPool sameAs8(Settings(8, 4, 4, true, "Second8"));
        EXPECT_EQ(MemoryPool::FindForSize(8), block8);
        MemoryPool ten(Settings(10, 4, 4, true, "Ten"));
        EXPECT_EQ(MemoryPool::FindForSize(9), &ten);
        EXPECT_EQ(MemoryPool::FindForSize(11), block12);

        MemoryPool late(Settings(11, 4, 4, false, "Eleven"));
        EXPECT_EQ(MemoryPool::FindForSize(11), block12);
        MemoryPool::InsertBySize(&late);
        MemoryPool::InsertBySize(&late); // already there: nothing changes
        EXPECT_EQ(MemoryPool::FindForSize(11), &late);
    }
    // Destroyed pools leave both lists.
    EXPECT_EQ(MemoryPool::FindForSize(9), block12);
    EXPECT_EQ(MemoryPool::FindForSize(11), block12);
    MemoryPool::ReleaseAllEmptyChunks();
}

TEST(MemoryPool, DestroyingAPoolReturnsAllItsMemory) {
    const int64_t before = EngineHeap::BytesInUse();
    {
        MemoryPool pool(Settings(64, 8, 8));
        Take(pool, 20); // left in use on purpose
    }
    EXPECT_EQ(EngineHeap::BytesInUse(), before);
}

TEST(MemoryPool, TypePoolSettingsComeFromTheTable) {
    constexpr MemoryPoolSettings agent = TypePoolSettings("Agent", 200);
    static_assert(!agent.mbInsertBySize && agent.mElementSize == 200 && agent.mInitialCount == 1024 &&
                  agent.mGrowCount == 256 && agent.mCategory == -3);
    constexpr MemoryPoolSettings keys = TypePoolSettings("PropertySet::KeyInfo", 56);
    static_assert(keys.mInitialCount == 32768 && keys.mGrowCount == 4096 && keys.mCategory == -2);

    static PersistentMemoryPool persistent(TypePoolSettings("NavCam", 96));
    MemoryPool& pool = persistent.Get();
    EXPECT_STREQ(pool.Name(), "NavCam");
    EXPECT_EQ(pool.BytesReserved(), 64u * 96);
    void* p = pool.Alloc(96, "NavCam");
    EXPECT_TRUE(pool.Free(p));
}

TEST(MemoryPool, WeakPointerSlotsComeFromTheirPool) {
    MemoryPool& pool = WeakPointerSlot::Pool();
    EXPECT_STREQ(pool.Name(), "WeakPointerSlot");
    EXPECT_GE(pool.ElementSize(), int32_t(sizeof(WeakPointerSlot)));
    // The pool keeps a cache per thread, whose free elements count as used: each count is taken flushed.
    const auto inUse = [&pool] {
        MemoryPool::FlushThreadCache();
        return pool.BytesUsed();
    };
    const uint64_t used = inUse();
    void* slot = WeakPointerSlot::Alloc(sizeof(WeakPointerSlot));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % alignof(WeakPointerSlot), 0u);
    EXPECT_EQ(inUse(), used + uint32_t(pool.ElementSize()));
    EXPECT_TRUE(WeakPointerSlot::Free(static_cast<WeakPointerSlot*>(slot)));
    EXPECT_EQ(inUse(), used);
    WeakPointerSlot local{};
    EXPECT_FALSE(WeakPointerSlot::Free(&local));
}

TEST(MemoryPoolChunk, ElementsAndReclaim) {
    MemoryPoolChunk chunk(12, kPoolCategory);
    EXPECT_EQ(chunk.ElementAt(0), nullptr);
    EXPECT_EQ(chunk.Alloc(), nullptr);
    EXPECT_FALSE(chunk.Init(0));
    ASSERT_TRUE(chunk.Init(5));
    EXPECT_EQ(chunk.ElementAt(-1), nullptr);
    EXPECT_EQ(chunk.ElementAt(5), nullptr);
    EXPECT_EQ(chunk.ElementAt(4), chunk.Block() + 48);
    EXPECT_TRUE(chunk.Contains(chunk.ElementAt(4)));
    EXPECT_TRUE(chunk.Contains(chunk.Block() + 59));
    EXPECT_FALSE(chunk.Contains(chunk.Block() + 60));
    EXPECT_FALSE(chunk.Contains(chunk.Block() - 1));

    void* a = chunk.Alloc();
    void* b = chunk.Alloc();
    void* c = chunk.Alloc();
    std::memset(a, 0, 12);
    std::memset(c, 0xFF, 12);
    chunk.Free(b);
    EXPECT_EQ(chunk.UsedBytes(), 24u);
    EXPECT_EQ(chunk.ReclaimAll(), 2);
    EXPECT_TRUE(chunk.Empty());
    EXPECT_EQ(chunk.ReservedBytes(), 60u);
    // Every element is handed out once more after the reclaim.
    std::vector<void*> all;
    while (void* e = chunk.Alloc()) all.push_back(e);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(all[i], chunk.ElementAt(i));
}

// Workers take and return elements, each checking that nothing it holds is handed to anyone else, while
// another thread releases empty chunks and reads the statistics.
TEST(MemoryPool, StressAllocFreeAndReleaseAcrossThreads) {
    MemoryPool pool(Settings(24, 16, 16));
    constexpr int kWorkers = 4;
    constexpr int kRounds = 400;
    std::atomic<int> running{kWorkers};
    std::atomic<int> failures{0};

    // The workers hold until the releaser is in its loop, so that however the threads are scheduled the
    // releases overlap the work.
    std::atomic<bool> releasing{false};

    auto worker = [&](int id) {
        while (!releasing.load(std::memory_order_acquire)) std::this_thread::yield();
        std::mt19937 rng(1234 + id);
        std::vector<uint64_t*> held;
        MemoryPool* shared = MemoryPool::FindForSize(24);
        for (int round = 0; round < kRounds; ++round) {
            const int n = 1 + int(rng() % 96);
            for (int i = 0; i < n; ++i) {
                auto* p = static_cast<uint64_t*>(pool.Alloc(24, nullptr));
                if (!p) {
                    failures.fetch_add(1);
                    continue;
                }
                p[0] = uint64_t(id) << 32 | uint32_t(round);
                p[1] = reinterpret_cast<uintptr_t>(p);
                p[2] = ~p[0];
                held.push_back(p);
            }
            std::shuffle(held.begin(), held.end(), rng);
            const size_t keep = rng() % 8;
            while (held.size() > keep) {
                uint64_t* p = held.back();
                held.pop_back();
                if (p[1] != reinterpret_cast<uintptr_t>(p) || p[2] != ~p[0] || p[0] >> 32 != uint64_t(id))
                    failures.fetch_add(1);
                if (!pool.Free(p)) failures.fetch_add(1);
            }
            void* s = shared->Alloc(24, nullptr);
            if (!s || !shared->Free(s)) failures.fetch_add(1);
        }
        for (uint64_t* p : held)
            if (!pool.Free(p)) failures.fetch_add(1);
        running.fetch_sub(1);
    };

    std::thread releaser([&] {
        uint64_t sink = 0;
        releasing.store(true, std::memory_order_release);
        while (running.load() > 0) {
            pool.ReleaseEmptyChunks();
            sink += pool.BytesUsed() + pool.BytesReserved() + uint64_t(pool.ChunkCount());
            MemoryPool::ReleaseAllEmptyChunks();
            std::this_thread::yield();
        }
        EXPECT_GT(sink, 0u);
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) workers.emplace_back(worker, i);
    for (std::thread& t : workers) t.join();
    releaser.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.BytesUsed(), 0u);
    pool.ReleaseEmptyChunks();
    EXPECT_EQ(pool.ChunkCount(), 1);
}

// Lookups without the lock while one thread changes the table (growing it from 8 entries to 64, then
// taking chunks out and putting them back, which shifts the entries behind them): every answer is one
// whole entry. An address in a chunk that stays is always found, with that chunk's exact range; an address
// in a chunk that comes and goes is either not found or found with its own range and chunk.
TEST(MemoryPoolRanges, LookupsWithoutTheLockSeeWholeEntriesWhileTheTableChanges) {
    constexpr int kChunks = 48;
    constexpr int kReaders = 3;
    constexpr int kRounds = 150;
    constexpr int kShuffles = 12;
    std::vector<std::unique_ptr<MemoryPoolChunk>> chunks;
    for (int i = 0; i < kChunks; ++i) {
        chunks.push_back(std::make_unique<MemoryPoolChunk>(16, kPoolCategory));
        ASSERT_TRUE(chunks.back()->Init(4 + i % 5));
    }
    // Chunks 0 and 1 are in the table before the readers start and stay; odd chunks come and go.
    auto stays = [](int i) { return i < 2; };

    std::optional<MemoryPoolRanges> ranges;
    std::atomic<int> started{-1};
    std::atomic<int> ended{-1};
    std::atomic<int> readersDone{0};
    std::atomic<int> wrong{0};
    std::atomic<int64_t> foundComing{0};

    auto reader = [&](int id) {
        std::mt19937 rng(77 + id);
        for (int round = 0; round < kRounds; ++round) {
            while (started.load(std::memory_order_acquire) < round) std::this_thread::yield();
            const MemoryPoolRanges& table = *ranges;
            do {
                const int i = int(rng() % kChunks);
                const MemoryPoolChunk& chunk = *chunks[i];
                const uintptr_t begin = reinterpret_cast<uintptr_t>(chunk.Block());
                const uintptr_t end = begin + chunk.ReservedBytes();
                const uintptr_t address = begin + rng() % chunk.ReservedBytes();
                MemoryPoolRanges::Range range{0, 0, nullptr};
                uint64_t sequence = 0;
                const bool found = table.Find(address, range, sequence);
                if (found && (range.mpChunk != &chunk || range.mBegin != begin || range.mEnd != end))
                    wrong.fetch_add(1);
                else if (!found && stays(i))
                    wrong.fetch_add(1);
                else if (found && !stays(i))
                    foundComing.fetch_add(1, std::memory_order_relaxed);
                if (sequence & 1) wrong.fetch_add(1);
            } while (ended.load(std::memory_order_acquire) < round);
            readersDone.fetch_add(1);
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) readers.emplace_back(reader, i);

    for (int round = 0; round < kRounds; ++round) {
        ranges.emplace();
        ASSERT_TRUE(ranges->Add(chunks[0].get(), kPoolCategory));
        ASSERT_TRUE(ranges->Add(chunks[1].get(), kPoolCategory));
        started.store(round, std::memory_order_release);
        for (int i = 2; i < kChunks; ++i) ASSERT_TRUE(ranges->Add(chunks[i].get(), kPoolCategory));
        for (int shuffle = 0; shuffle < kShuffles; ++shuffle) {
            for (int i = 3; i < kChunks; i += 2) ranges->Remove(chunks[i].get());
            for (int i = 3; i < kChunks; i += 2) ASSERT_TRUE(ranges->Add(chunks[i].get(), kPoolCategory));
        }
        ended.store(round, std::memory_order_release);
        while (readersDone.load() < kReaders * (round + 1)) std::this_thread::yield();
        ranges.reset();
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(foundComing.load(), 0);
}

TEST(MemoryPoolThreadCache, OnlyPoolsThatLiveForeverHaveOne) {
    static PersistentMemoryPool cached(Settings(16, 4, 4, false, "CachedKinds"), true);
    static PersistentMemoryPool plain(Settings(16, 4, 4, false, "PlainKinds"));
    MemoryPool local(Settings(16, 4, 4));
    struct Case { MemoryPool* pool; bool cached; } cases[] = {
        {MemoryPool::FindForSize(8), true},  {MemoryPool::FindForSize(512), true}, {&cached.Get(), true},
        {&plain.Get(), false},               {&WeakPointerSlot::Pool(), true},     {&local, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pool->HasThreadCache(), c.cached) << c.pool->Name();
}

// An element handed out has its second word cleared, whatever its last owner left there (the free marker
// among it): from a thread's cache as from a chunk's free list, on a thread that had no cache of the pool yet,
// and after a thread's cache is gone.
TEST(MemoryPoolThreadCache, HandedOutElementsAreNeverMarkedFree) {
    static PersistentMemoryPool cached(Settings(24, 8, 8, false, "CachedMarks"), true);
    static PersistentMemoryPool plain(Settings(24, 8, 8, false, "PlainMarks"));
    MemoryPool* pools[] = {&cached.Get(), &plain.Get(), MemoryPool::FindForSize(24)};
    const auto check = [](MemoryPool& pool) {
        for (int round = 0; round < 3; ++round) {
            char* e = static_cast<char*>(pool.Alloc(24, nullptr));
            ASSERT_NE(e, nullptr);
            uint32_t word = 0;
            std::memcpy(&word, e + 4, 4);
            EXPECT_EQ(word, 0u) << pool.Name() << " round " << round;
            // What a record may well hold there: the marker itself.
            word = MemoryPoolChunk::kFreeMarker;
            std::memcpy(e + 4, &word, 4);
            std::memset(e + 8, 0x5A, 16);
            ASSERT_TRUE(pool.Free(e));
            // The same element comes back first.
            char* again = static_cast<char*>(pool.Alloc(24, nullptr));
            EXPECT_EQ(again, e) << pool.Name();
            std::memcpy(&word, again + 4, 4);
            EXPECT_EQ(word, 0u) << pool.Name() << " round " << round;
            ASSERT_TRUE(pool.Free(again));
        }
    };
    for (MemoryPool* pool : pools) {
        check(*pool);
        std::thread([&] { check(*pool); }).join();
        std::thread([&] {
            // Freed and taken again by a thread-local destructor, after the thread's caches are gone.
            struct AtExit {
                MemoryPool* mpPool;
                decltype(check)* mpCheck;
                ~AtExit() { (*mpCheck)(*mpPool); }
            };
            thread_local AtExit atExit{pool, &check};
            check(*pool);
        }).join();
    }
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(cached.Get().BytesUsed(), 0u);
    EXPECT_EQ(plain.Get().BytesUsed(), 0u);
}

// Elements sitting in a thread's cache count as used; a refill takes what the chunks have before growing.
TEST(MemoryPoolThreadCache, CachedElementsCountAsUsedUntilFlushed) {
    static PersistentMemoryPool storage(Settings(64, 8, 8, false, "CachedStats"), true);
    MemoryPool& pool = CachedPool(storage);
    char* a = static_cast<char*>(pool.Alloc(64, nullptr));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.ChunkCount(), 1);
    EXPECT_EQ(pool.BytesUsed(), 8u * 64); // the whole first chunk moved to this thread
    EXPECT_TRUE(pool.Free(a));
    EXPECT_EQ(pool.BytesUsed(), 8u * 64);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 0u);

    std::vector<char*> e = Take(pool, 9);
    EXPECT_EQ(pool.ChunkCount(), 2);
    std::sort(e.begin(), e.end());
    EXPECT_EQ(std::unique(e.begin(), e.end()), e.end());
    Give(pool, e);
    MemoryPool::ReleaseAllEmptyChunks(); // flushes this thread's cache first
    EXPECT_EQ(pool.BytesUsed(), 0u);
    EXPECT_EQ(pool.ChunkCount(), 1);
}

// A second free goes into the cache unnoticed; when it reaches a chunk that is wholly free already it is
// dropped, so that the chunk's free list is not corrupted.
TEST(MemoryPoolThreadCache, SecondFreeReachingAWhollyFreeChunkIsDropped) {
    static PersistentMemoryPool storage(Settings(32, 8, 8, false, "CachedTwice"), true);
    MemoryPool& pool = CachedPool(storage);
    void* p = pool.Alloc(32, nullptr);
    ASSERT_NE(p, nullptr);
    MemoryPool::FlushThreadCache();
    EXPECT_TRUE(pool.Free(p));
    EXPECT_TRUE(pool.Free(p));
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 0u);
    std::vector<char*> e = Take(pool, 8);
    EXPECT_EQ(pool.ChunkCount(), 1);
    std::sort(e.begin(), e.end());
    EXPECT_EQ(std::unique(e.begin(), e.end()), e.end());
    Give(pool, e);
    MemoryPool::FlushThreadCache();
}

TEST(MemoryPoolThreadCache, FreeRefusesWhatThePoolDidNotHandOut) {
    static PersistentMemoryPool storage(Settings(32, 8, 8, false, "CachedRefusals"), true);
    MemoryPool& pool = CachedPool(storage);
    MemoryPool* sameSize = MemoryPool::FindForSize(32);
    std::vector<char*> e = Take(pool, 4);
    void* others = sameSize->Alloc(32, nullptr);
    std::vector<char> foreign(64);

    // Each twice: the first goes by the chunk lookup, the second by the range the cache last found.
    EXPECT_TRUE(pool.Free(e[3]));
    void* refused[] = {nullptr, foreign.data() + 32, others, e[0] + 4, e[1] + 31, e[2] + 16};
    for (int round = 0; round < 2; ++round)
        for (void* p : refused) EXPECT_FALSE(pool.Free(p)) << p;
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 3u * 32); // nothing refused was taken in
    EXPECT_TRUE(sameSize->Free(others));
    Give(pool, {e[0], e[1], e[2]});
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 0u);
}

TEST(MemoryPoolThreadCache, AddressesOfReleasedChunksAreRefused) {
    static PersistentMemoryPool storage(Settings(64, 8, 8, false, "CachedRelease"), true);
    MemoryPool& pool = CachedPool(storage);
    std::vector<char*> e = Take(pool, 24); // the first chunk and two grown ones
    ASSERT_EQ(pool.ChunkCount(), 3);
    // Freed last to first, so the cache's last found range is the first chunk's.
    for (auto it = e.rbegin(); it != e.rend(); ++it) EXPECT_TRUE(pool.Free(*it));
    EXPECT_EQ(pool.ReleaseEmptyChunks(), 2); // this thread's cache goes back first
    EXPECT_EQ(pool.ChunkCount(), 1);
    EXPECT_EQ(pool.BytesReserved(), 8u * 64);
    for (int i : {0, 7, 8, 15}) EXPECT_FALSE(pool.Free(e[size_t(i)])) << i;

    std::vector<char*> again = Take(pool, 8);
    EXPECT_EQ(pool.ChunkCount(), 1);
    Give(pool, again);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 0u);
}

// Whatever a thread holds in its cache when it ends goes back to the pool, including what thread-local
// objects free while the thread's cache is already gone.
TEST(MemoryPoolThreadCache, ThreadExitReturnsCachedElements) {
    static PersistentMemoryPool storage(Settings(48, 16, 16, false, "CachedExit"), true);
    MemoryPool& pool = CachedPool(storage);
    enum class Order { FreedBeforeExit, FreedByLocalMadeBeforeCache, FreedByLocalMadeAfterCache };
    for (Order order : {Order::FreedBeforeExit, Order::FreedByLocalMadeBeforeCache,
                        Order::FreedByLocalMadeAfterCache}) {
        std::thread([&] {
            if (order == Order::FreedByLocalMadeBeforeCache) tFreedAtThreadExit.mpPool = &pool;
            std::vector<char*> e = Take(pool, 40);
            if (order == Order::FreedBeforeExit) {
                Give(pool, e);
                return;
            }
            tFreedAtThreadExit.mpPool = &pool;
            tFreedAtThreadExit.mElements.assign(e.begin(), e.begin() + 25);
            Give(pool, {e.begin() + 25, e.end()});
        }).join();
        EXPECT_EQ(gExitFreeFailures.load(), 0);
        EXPECT_EQ(pool.BytesUsed(), 0u) << int(order);
    }
    const int32_t chunks = pool.ChunkCount();
    EXPECT_EQ(pool.ReleaseEmptyChunks(), chunks - 1);
}

// What a full cache hands back waits in the pool as free elements: another thread takes it without the
// pool growing, and releasing empty chunks returns it to the chunks first.
TEST(MemoryPoolThreadCache, HandedBackBatchesServeOtherThreadsAndCountAsFree) {
    static PersistentMemoryPool storage(Settings(32, 64, 64, false, "CachedDepot"), true);
    MemoryPool& pool = CachedPool(storage);
    std::vector<char*> e = Take(pool, 320);
    const int32_t chunks = pool.ChunkCount();
    EXPECT_EQ(chunks, 5);
    for (char* p : e) std::memset(p, 0xAB, 32);
    Give(pool, e);
    EXPECT_EQ(pool.BytesUsed(), 64u * 32) << "only this thread's cache counts as used";
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 0u);

    std::vector<char*> taken;
    std::thread([&] {
        taken = Take(pool, 320);
        for (char* p : taken) std::memset(p, 0xCD, 32);
        Give(pool, taken);
    }).join();
    EXPECT_EQ(pool.ChunkCount(), chunks);
    EXPECT_EQ(pool.BytesUsed(), 0u);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end());
    std::sort(e.begin(), e.end());
    EXPECT_EQ(taken, e);

    EXPECT_EQ(pool.ReleaseEmptyChunks(), chunks - 1);
    EXPECT_EQ(pool.ChunkCount(), 1);
    EXPECT_EQ(pool.BytesUsed(), 0u);
    std::vector<char*> again = Take(pool, 64);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::unique(again.begin(), again.end()), again.end());
    Give(pool, again);
    MemoryPool::FlushThreadCache();
}

// Second frees that were handed back in a batch are dropped when the batch goes back to the chunks, as
// from a cache.
TEST(MemoryPoolThreadCache, SecondFreesInAHandedBackBatchAreDropped) {
    static PersistentMemoryPool storage(Settings(32, 64, 64, false, "CachedDepotTwice"), true);
    MemoryPool& pool = CachedPool(storage);
    void* p = pool.Alloc(32, nullptr);
    ASSERT_NE(p, nullptr);
    MemoryPool::FlushThreadCache();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(pool.Free(p));
    EXPECT_EQ(pool.ReleaseEmptyChunks(), 0);
    EXPECT_EQ(pool.BytesUsed(), 0u);
    std::vector<char*> e = Take(pool, 8);
    EXPECT_EQ(pool.ChunkCount(), 1);
    std::sort(e.begin(), e.end());
    EXPECT_EQ(std::unique(e.begin(), e.end()), e.end());
    Give(pool, e);
    MemoryPool::FlushThreadCache();
}

// Threads free runs longer than a magazine into one cached pool at the same moment, so that full magazines
// go to the depot while other threads' empty caches take batches from it. No element is handed to two
// threads at once, and every element comes back.
TEST(MemoryPoolThreadCache, StressRunsLongerThanAMagazineThroughTheDepot) {
    static PersistentMemoryPool storage(Settings(32, 256, 256, false, "CachedDepotRuns"), true);
    MemoryPool& pool = CachedPool(storage);
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    constexpr int kRun = 3 * 64 + 17;
    std::barrier sync(kThreads);
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<char*> mine = Take(pool, kRun);
                for (char* p : mine) std::memset(p + 8, 'a' + t, 24);
                sync.arrive_and_wait();
                for (char* p : mine)
                    if (p[8] != 'a' + t || p[31] != 'a' + t) clashes.fetch_add(1);
                sync.arrive_and_wait();
                Give(pool, mine);
            }
            MemoryPool::FlushThreadCache();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(clashes.load(), 0) << "an element was handed to two threads";
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), 0u);
    std::vector<char*> all = Take(pool, kThreads * kRun);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    Give(pool, all);
    MemoryPool::FlushThreadCache();
}

// Elements travel between threads: allocated on one, freed on another, through both a cached test pool and
// a size-class pool, while threads end holding cached elements and another thread releases empty chunks.
TEST(MemoryPoolThreadCache, StressFreesOnOtherThreadsAndThreadExits) {
    static PersistentMemoryPool storage(Settings(40, 64, 64, false, "CachedStress"), true);
    MemoryPool& pool = CachedPool(storage);
    MemoryPool* block40 = MemoryPool::FindForSize(40);
    MemoryPool::FlushThreadCache();
    const uint64_t block40Used = block40->BytesUsed();

    struct Item { MemoryPool* pool; uint64_t* element; };
    std::mutex bagLock;
    std::vector<Item> bag;
    std::atomic<int> failures{0};
    std::atomic<int> lanesRunning{0};

    auto worker = [&](uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<Item> mine;
        const int rounds = 60 + int(rng() % 60);
        for (int round = 0; round < rounds; ++round) {
            const int n = 1 + int(rng() % 48);
            for (int i = 0; i < n; ++i) {
                MemoryPool* from = rng() % 3 ? &pool : block40;
                auto* p = static_cast<uint64_t*>(from->Alloc(40, nullptr));
                if (!p) {
                    failures.fetch_add(1);
                    continue;
                }
                p[0] = reinterpret_cast<uintptr_t>(p);
                p[1] = seed;
                p[2] = ~p[0];
                p[3] = reinterpret_cast<uintptr_t>(from);
                mine.push_back({from, p});
            }
            std::shuffle(mine.begin(), mine.end(), rng);
            std::vector<Item> freeing;
            {
                std::lock_guard<std::mutex> guard(bagLock);
                // Hand half of ours over, and take as many of anyone's to free.
                const size_t give = mine.size() / 2;
                bag.insert(bag.end(), mine.end() - std::ptrdiff_t(give), mine.end());
                mine.resize(mine.size() - give);
                for (size_t k = 0; k < give && !bag.empty(); ++k) {
                    const size_t at = rng() % bag.size();
                    freeing.push_back(bag[at]);
                    bag[at] = bag.back();
                    bag.pop_back();
                }
            }
            freeing.insert(freeing.end(), mine.begin(), mine.begin() + std::ptrdiff_t(mine.size() / 2));
            mine.erase(mine.begin(), mine.begin() + std::ptrdiff_t(mine.size() / 2));
            for (const Item& it : freeing) {
                uint64_t* p = it.element;
                if (p[0] != reinterpret_cast<uintptr_t>(p) || p[2] != ~p[0] ||
                    p[3] != reinterpret_cast<uintptr_t>(it.pool))
                    failures.fetch_add(1);
                p[0] = p[2] = 0;
                if (!it.pool->Free(p)) failures.fetch_add(1);
            }
        }
        // Ends with its cache full of what it frees last; the bag keeps what others will free.
        for (const Item& it : mine)
            if (!it.pool->Free(it.element)) failures.fetch_add(1);
    };

    // Lanes run side by side, each a succession of threads, so threads end while others are busy.
    constexpr int kLanes = 4, kGenerations = 3;
    std::vector<std::thread> lanes;
    lanesRunning.store(kLanes);
    // The lanes hold until the releaser is in its loop, so that the releases overlap the work.
    std::atomic<bool> releasing{false};
    for (int lane = 0; lane < kLanes; ++lane)
        lanes.emplace_back([&, lane] {
            while (!releasing.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int g = 0; g < kGenerations; ++g) std::thread(worker, uint32_t(lane * 100 + g)).join();
            lanesRunning.fetch_sub(1);
        });
    std::thread releaser([&] {
        uint64_t sink = 0;
        releasing.store(true, std::memory_order_release);
        while (lanesRunning.load() > 0) {
            pool.ReleaseEmptyChunks();
            sink += pool.BytesUsed() + block40->BytesReserved() + uint64_t(pool.ChunkCount());
            MemoryPool::ReleaseAllEmptyChunks();
            std::this_thread::yield();
        }
        EXPECT_GT(sink, 0u);
    });
    for (std::thread& t : lanes) t.join();
    releaser.join();

    for (const Item& it : bag)
        if (!it.pool->Free(it.element)) failures.fetch_add(1);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.BytesUsed(), 0u);
    EXPECT_EQ(block40->BytesUsed(), block40Used);
    pool.ReleaseEmptyChunks();
    EXPECT_EQ(pool.ChunkCount(), 1);
}

// A depot whose batches were freed in address order would hand its elements out side by side already: it
// is taken as it is, and everything comes back in exactly the reverse of the order it was freed in. A depot
// of whole batches each in order, but the batches scattered, is still put in address order.
TEST(MemoryPoolThreadCache, DepotFreedInAddressOrderIsTakenAsItIs) {
    static PersistentMemoryPool rising(Settings(32, 256, 256, false, "CachedRunRising"), true);
    static PersistentMemoryPool falling(Settings(32, 256, 256, false, "CachedRunFalling"), true);
    static PersistentMemoryPool runs(Settings(32, 256, 256, false, "CachedRunFew"), true);
    static PersistentMemoryPool batches(Settings(32, 256, 256, false, "CachedRunBatches"), true);
    enum Order { eRising, eFalling, eFewRuns, eBatchesScattered };
    struct Case {
        const char* name;
        MemoryPool* pool;
        Order order;
        bool takenAsItIs; // else ordered: after the cache's own 64, ascending addresses
    } cases[] = {
        {"freed in rising order", &rising.Get(), eRising, true},
        {"freed in falling order", &falling.Get(), eFalling, true},
        {"freed in four rising runs", &runs.Get(), eFewRuns, true},
        {"batches each in order, scattered", &batches.Get(), eBatchesScattered, false},
    };
    for (const Case& c : cases) {
        MemoryPool& pool = *c.pool;
        // More than a small depot, which is taken as it is anyway.
        std::vector<char*> e = Take(pool, 16384);
        const int32_t chunks = pool.ChunkCount();
        std::vector<char*> order = e;
        std::sort(order.begin(), order.end());
        if (c.order == eFalling) std::reverse(order.begin(), order.end());
        if (c.order == eFewRuns) {
            // Quarters in the order 2, 0, 3, 1, each rising.
            const size_t q = order.size() / 4;
            std::vector<char*> runsOrder;
            for (const size_t quarter : {2u, 0u, 3u, 1u})
                runsOrder.insert(runsOrder.end(), order.begin() + long(quarter * q), order.begin() + long((quarter + 1) * q));
            order = runsOrder;
        }
        if (c.order == eBatchesScattered) {
            // Blocks of one batch (the cache hands back its oldest 32 at a time), each rising, in a random order.
            std::vector<std::vector<char*>> blocks;
            for (size_t i = 0; i < order.size(); i += 32) blocks.emplace_back(order.begin() + long(i), order.begin() + long(i + 32));
            std::shuffle(blocks.begin(), blocks.end(), std::mt19937(11));
            order.clear();
            for (const std::vector<char*>& block : blocks) order.insert(order.end(), block.begin(), block.end());
        }
        Give(pool, order);

        std::vector<char*> again = Take(pool, 16384);
        EXPECT_EQ(pool.ChunkCount(), chunks) << c.name;
        EXPECT_TRUE(std::equal(again.begin(), again.begin() + 64, order.rbegin())) << c.name;
        if (c.takenAsItIs)
            EXPECT_TRUE(std::equal(again.begin(), again.end(), order.rbegin())) << c.name;
        else
            EXPECT_TRUE(std::is_sorted(again.begin() + 64, again.end(), std::less_equal<char*>())) << c.name;
        std::vector<char*> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        std::sort(e.begin(), e.end());
        EXPECT_EQ(sorted, e) << c.name;
        Give(pool, again);
        EXPECT_EQ(pool.ReleaseEmptyChunks(), chunks - 1) << c.name;
    }
}

// Many elements freed in a scattered order (a large tree destroyed in key order) come back in address order
// once the depot is ordered: what a cache takes after its own elements lies side by side. An element freed
// twice into the depot is dropped there, not handed out twice.
TEST(MemoryPoolThreadCache, ManyFreesComeBackInAddressOrder) {
    static PersistentMemoryPool once(Settings(32, 256, 256, false, "CachedOrderOnce"), true);
    static PersistentMemoryPool twice(Settings(32, 256, 256, false, "CachedOrderTwice"), true);
    struct Case {
        const char* name;
        MemoryPool* pool;
        bool freeOneTwice;
    } cases[] = {{"each freed once", &once.Get(), false}, {"one freed twice", &twice.Get(), true}};
    for (const Case& c : cases) {
        MemoryPool& pool = *c.pool;
        // More than a small depot, which is taken as it is.
        std::vector<char*> e = Take(pool, 16384);
        const int32_t chunks = pool.ChunkCount();
        std::vector<char*> order = e;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_TRUE(pool.Free(order[i]));
            // Freed again among many others, so that it goes on to the depot.
            if (c.freeOneTwice && i == 8000) { EXPECT_TRUE(pool.Free(order[7950])); }
        }

        std::vector<char*> again = Take(pool, 16384);
        EXPECT_EQ(pool.ChunkCount(), chunks) << c.name;
        if (!c.freeOneTwice) {
            // The cache's own 64 come first, most recently freed first; then ascending addresses.
            EXPECT_TRUE(std::is_sorted(again.begin() + 64, again.end(), std::less_equal<char*>())) << c.name;
            EXPECT_TRUE(std::equal(again.begin(), again.begin() + 64, order.rbegin())) << c.name;
        }
        std::vector<char*> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << c.name;
        std::sort(e.begin(), e.end());
        EXPECT_EQ(sorted, e) << c.name;
        Give(pool, again);
        EXPECT_EQ(pool.ReleaseEmptyChunks(), chunks - 1) << c.name;
    }
}
