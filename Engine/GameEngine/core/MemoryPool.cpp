#include "GameEngine/core/MemoryPool.h"

#include "GameEngine/core/Console.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr uint32_t kBlockAlignment = 32;
constexpr int32_t kMinElementSize = 8; // the free list lives in the first two words of a free element

uint32_t LoadWord(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void StoreWord(char* p, uint32_t w) { std::memcpy(p, &w, sizeof w); }

uint32_t LowestBit(uint32_t v) { return v & (0u - v); }

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Chunk

MemoryPoolChunk::MemoryPoolChunk(int32_t elementSize, int32_t category)
    : mElementSize(elementSize), mCategory(category) {}

bool MemoryPoolChunk::Init(int32_t count, uint32_t extraBytes) {
    Destroy();
    const uint64_t bytes = uint64_t(uint32_t(count)) * uint32_t(mElementSize);
    const uint64_t extraOffset = (bytes + 7) & ~uint64_t(7);
    if (count <= 0 || mElementSize < kMinElementSize || extraOffset + extraBytes > UINT32_MAX) return false;
    mpBlock = static_cast<char*>(
        EngineHeap::AllocCategory(mCategory, uint32_t(extraOffset + extraBytes), kBlockAlignment));
    if (!mpBlock) return false;
    mExtraOffset = uint32_t(extraOffset);
    mExtraBytes = extraBytes;
    mbOwnsBlock = true;
    mCapacity = count;
    char* e = mpBlock;
    for (int32_t i = 0; i < count; ++i, e += mElementSize) {
        StoreWord(e, i + 1 < count ? uint32_t(i + 1) : uint32_t(-1));
        StoreWord(e + 4, kFreeMarker);
    }
    // Free elements are closed to sanitizers until they are handed out.
    PoisonAddressRange(mpBlock, size_t(bytes));
    mFreeHead = 0;
    mFreeCount = count;
    return true;
}

void* MemoryPoolChunk::Alloc() {
    if (mFreeCount <= 0) return nullptr;
    char* e = mpBlock + size_t(uint32_t(mFreeHead)) * uint32_t(mElementSize);
    UnpoisonAddressRange(e, uint32_t(mElementSize));
    mFreeHead = int32_t(LoadWord(e));
    StoreWord(e + 4, 0);
    --mFreeCount;
    return e;
}

void MemoryPoolChunk::Free(void* element) {
    FreeIndex(int32_t(uint32_t(static_cast<char*>(element) - mpBlock) / uint32_t(mElementSize)), element);
}

void* MemoryPoolChunk::ElementAt(int32_t index) const {
    if (index < 0 || index >= mCapacity) return nullptr;
    return mpBlock + size_t(index) * uint32_t(mElementSize);
}

int32_t MemoryPoolChunk::ReclaimAll() {
    int32_t inUse = 0;
    char* e = mpBlock;
    for (int32_t i = 0; i < mCapacity; ++i, e += mElementSize) {
        {
            ScopedAddressAccess access(e, 8);
            if (LoadWord(e + 4) == kFreeMarker) continue;
        }
        FreeIndex(i, e);
        ++inUse;
    }
    return inUse;
}

void MemoryPoolChunk::Destroy() {
    if (mpBlock) UnpoisonAddressRange(mpBlock, size_t(ReservedBytes()));
    if (mpBlock && mbOwnsBlock) EngineHeap::Free(mpBlock);
    mpBlock = nullptr;
    mCapacity = 0;
    mFreeCount = 0;
    mFreeHead = -1;
    mExtraOffset = 0;
    mExtraBytes = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Ranges
//
// The writer (under the pool's lock) makes the sequence odd, changes entries and count with release stores,
// then makes it even with a release store. A reader loads the sequence, reads with acquire loads, and loads
// the sequence again: having read anything a change wrote, it sees that change's odd number or later.

struct MemoryPoolRanges::Table {
    struct Entry {
        std::atomic<uintptr_t> mBegin;
        std::atomic<uintptr_t> mEnd;
        std::atomic<MemoryPoolChunk*> mpChunk;
    };

    int32_t mCapacity;
    std::atomic<int32_t> mCount{0};
    Table* mpOutgrown; // the table this one replaced

    Entry* Entries() { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* Entries() const { return reinterpret_cast<const Entry*>(this + 1); }

    static Table* New(int32_t capacity, int32_t category) {
        const uint64_t bytes = sizeof(Table) + uint64_t(uint32_t(capacity)) * sizeof(Entry);
        if (capacity <= 0 || bytes > UINT32_MAX) return nullptr;
        void* block = EngineHeap::AllocCategory(category, uint32_t(bytes), alignof(Table));
        if (!block) return nullptr;
        Table* table = new (block) Table;
        table->mCapacity = capacity;
        table->mpOutgrown = nullptr;
        for (int32_t i = 0; i < capacity; ++i) new (table->Entries() + i) Entry{};
        return table;
    }

    // Index of the first entry that begins above the address; the entry before it may hold the address.
    int32_t UpperBound(uintptr_t address, int32_t count) const {
        int32_t lo = 0, hi = count;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (Entries()[mid].mBegin.load(std::memory_order_acquire) <= address)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    bool Find(uintptr_t address, Range& range) const {
        const int32_t count = std::min(mCount.load(std::memory_order_acquire), mCapacity);
        const int32_t i = UpperBound(address, count) - 1;
        if (i < 0) return false;
        const Entry& e = Entries()[i];
        range.mBegin = e.mBegin.load(std::memory_order_acquire);
        range.mEnd = e.mEnd.load(std::memory_order_acquire);
        range.mpChunk = e.mpChunk.load(std::memory_order_acquire);
        return address >= range.mBegin && address < range.mEnd;
    }

    void Set(int32_t i, uintptr_t begin, uintptr_t end, MemoryPoolChunk* chunk) {
        Entry& e = Entries()[i];
        e.mBegin.store(begin, std::memory_order_release);
        e.mEnd.store(end, std::memory_order_release);
        e.mpChunk.store(chunk, std::memory_order_release);
    }

    void Copy(int32_t to, const Table& from, int32_t i) {
        const Entry& e = from.Entries()[i];
        Set(to, e.mBegin.load(std::memory_order_relaxed), e.mEnd.load(std::memory_order_relaxed),
            e.mpChunk.load(std::memory_order_relaxed));
    }
};

MemoryPoolRanges::~MemoryPoolRanges() {
    Table* table = mpTable.load(std::memory_order_relaxed);
    while (table) {
        Table* outgrown = table->mpOutgrown;
        table->~Table();
        EngineHeap::Free(table);
        table = outgrown;
    }
}

void MemoryPoolRanges::BeginChange() {
    mSequence.store(mSequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void MemoryPoolRanges::EndChange() {
    mSequence.store(mSequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool MemoryPoolRanges::Add(MemoryPoolChunk* chunk, int32_t category) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(chunk->Block());
    const uintptr_t end = begin + chunk->ReservedBytes();
    if (begin == end) return true; // an empty chunk holds no address

    Table* table = mpTable.load(std::memory_order_relaxed);
    const int32_t count = table ? table->mCount.load(std::memory_order_relaxed) : 0;
    const int32_t at = table ? table->UpperBound(begin, count) : 0;
    if (!table || count == table->mCapacity) {
        Table* larger = Table::New(table ? table->mCapacity * 2 : 8, category);
        if (!larger) return false;
        // Filled before anyone can see it; the outgrown table stays as it is for readers still in it.
        for (int32_t i = 0; i < at; ++i) larger->Copy(i, *table, i);
        larger->Set(at, begin, end, chunk);
        for (int32_t i = at; i < count; ++i) larger->Copy(i + 1, *table, i);
        larger->mCount.store(count + 1, std::memory_order_relaxed);
        larger->mpOutgrown = table;
        BeginChange();
        mpTable.store(larger, std::memory_order_release);
        EndChange();
        return true;
    }
    BeginChange();
    for (int32_t i = count; i > at; --i) table->Copy(i, *table, i - 1);
    table->Set(at, begin, end, chunk);
    table->mCount.store(count + 1, std::memory_order_release);
    EndChange();
    return true;
}

void MemoryPoolRanges::Remove(MemoryPoolChunk* chunk) {
    Table* table = mpTable.load(std::memory_order_relaxed);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(chunk->Block());
    if (!table || chunk->ReservedBytes() == 0) return;
    const int32_t count = table->mCount.load(std::memory_order_relaxed);
    const int32_t at = table->UpperBound(begin, count) - 1;
    if (at < 0 || table->Entries()[at].mpChunk.load(std::memory_order_relaxed) != chunk) return;
    BeginChange();
    for (int32_t i = at; i + 1 < count; ++i) table->Copy(i, *table, i + 1);
    table->mCount.store(count - 1, std::memory_order_release);
    EndChange();
}

bool MemoryPoolRanges::FindLocked(uintptr_t address, Range& range) const {
    const Table* table = mpTable.load(std::memory_order_relaxed);
    return table && table->Find(address, range);
}

int32_t MemoryPoolRanges::CountLocked() const {
    const Table* table = mpTable.load(std::memory_order_relaxed);
    return table ? table->mCount.load(std::memory_order_relaxed) : 0;
}

MemoryPoolRanges::Range MemoryPoolRanges::AtLocked(int32_t position) const {
    const Table::Entry& e = mpTable.load(std::memory_order_relaxed)->Entries()[position];
    return {e.mBegin.load(std::memory_order_relaxed), e.mEnd.load(std::memory_order_relaxed),
            e.mpChunk.load(std::memory_order_relaxed)};
}

int32_t MemoryPoolRanges::PositionLocked(uintptr_t address) const {
    const Table* table = mpTable.load(std::memory_order_relaxed);
    if (!table) return -1;
    const int32_t i = table->UpperBound(address, table->mCount.load(std::memory_order_relaxed)) - 1;
    return i >= 0 && address < table->Entries()[i].mEnd.load(std::memory_order_relaxed) ? i : -1;
}

bool MemoryPoolRanges::Find(uintptr_t address, Range& range, uint64_t& sequence) const {
    for (int attempt = 1;; ++attempt) {
        const uint64_t before = mSequence.load(std::memory_order_acquire);
        if (before & 1) {
            // A change is a few stores under the pool's lock; its writer was preempted if it lasts.
            if (attempt % 64 == 0)
                std::this_thread::yield();
            else
                CpuRelax();
            continue;
        }
        const Table* table = mpTable.load(std::memory_order_acquire);
        const bool found = table && table->Find(address, range);
        if (mSequence.load(std::memory_order_relaxed) == before) {
            sequence = before;
            return found;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The two lists of pools

// Guards both lists. Pools are made on first use from any thread, and test pools come and go, so the lists
// are not only changed during start-up. Lock order: this lock, then a pool's lock.
struct MemoryPoolRegistry {
    std::mutex mLock;
    int32_t mCount = 0;
    MemoryPool* mpHead = nullptr;
    MemoryPool* mpTail = nullptr;
    int32_t mSizeCount = 0;
    MemoryPool* mpSizeHead = nullptr;
    MemoryPool* mpSizeTail = nullptr;

    static MemoryPoolRegistry& Get() {
        // Never destroyed: persistent pools stay on the lists until the process ends.
        alignas(MemoryPoolRegistry) static unsigned char storage[sizeof(MemoryPoolRegistry)];
        static MemoryPoolRegistry* registry = new (storage) MemoryPoolRegistry;
        return *registry;
    }

    void Append(MemoryPool* pool) {
        pool->mpPrev = mpTail;
        pool->mpNext = nullptr;
        (mpTail ? mpTail->mpNext : mpHead) = pool;
        mpTail = pool;
        pool->mbInList = true;
        ++mCount;
    }

    void Unlink(MemoryPool* pool) {
        if (!pool->mbInList) return;
        (pool->mpPrev ? pool->mpPrev->mpNext : mpHead) = pool->mpNext;
        (pool->mpNext ? pool->mpNext->mpPrev : mpTail) = pool->mpPrev;
        pool->mpPrev = pool->mpNext = nullptr;
        pool->mbInList = false;
        --mCount;
    }

    // Before the first pool with a strictly larger element size, so pools of one size keep creation order.
    void InsertBySize(MemoryPool* pool) {
        if (pool->mbInSizeList) return;
        MemoryPool* next = mpSizeHead;
        while (next && next->mElementSize <= pool->mElementSize) next = next->mpNextBySize;
        MemoryPool* prev = next ? next->mpPrevBySize : mpSizeTail;
        pool->mpPrevBySize = prev;
        pool->mpNextBySize = next;
        (prev ? prev->mpNextBySize : mpSizeHead) = pool;
        (next ? next->mpPrevBySize : mpSizeTail) = pool;
        pool->mbInSizeList = true;
        ++mSizeCount;
    }

    void UnlinkBySize(MemoryPool* pool) {
        if (!pool->mbInSizeList) return;
        (pool->mpPrevBySize ? pool->mpPrevBySize->mpNextBySize : mpSizeHead) = pool->mpNextBySize;
        (pool->mpNextBySize ? pool->mpNextBySize->mpPrevBySize : mpSizeTail) = pool->mpPrevBySize;
        pool->mpPrevBySize = pool->mpNextBySize = nullptr;
        pool->mbInSizeList = false;
        --mSizeCount;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Thread caches

namespace {

using MemoryPoolDetail::kMagazineBatch;
using MemoryPoolDetail::kMagazineCapacity;
using MemoryPoolDetail::gNoMagazine;
using MemoryPoolDetail::kMaxCachedPools;
using MemoryPoolDetail::kNoCacheSlot;
using MemoryPoolDetail::tMagazines;

// A depot smaller than this many batches (8192 elements) is taken as it is: what is built again from it
// mostly stays in the cache anyway, and the ordering pass would cost more than it saves (a thousand
// modules dropped and made again each scene change paid ~500 instructions apiece for it).
constexpr int32_t kDepotOrderMinBatches = 256;

std::atomic<int32_t> gNextCacheSlot{0};

enum : int32_t { eCacheUnused, eCacheLive, eCacheGone };

} // namespace

// A batch of free elements in a pool's depot, handed back whole by one thread's full cache and taken whole
// by an empty one.
struct MemoryPoolDepotBatch {
    MemoryPoolDepotBatch* mpNext;
    void* mElements[kMagazineBatch];
};

namespace {

// A depot whose newest batches hand their elements out in this many runs of rising or falling addresses or
// fewer is taken as it is.
constexpr int32_t kDepotOrderedRuns = 8;

// True when the first `count` batches of the depot (those handed back since it was last ordered), each read
// from its top as a cache hands it out, form at most kDepotOrderedRuns runs of strictly rising or strictly
// falling addresses: elements freed in address order (records made and ended in turn, with a cache's own
// few in between) come back side by side without the ordering pass. What lies behind those batches is what
// is left of runs ordered or found in order before. Stops at the first run too many, so a scattered depot
// costs only a few reads. An element met twice in a row (freed twice) leaves the depot to the ordering.
bool HandsOutInAddressOrder(const MemoryPoolDepotBatch* batch, int32_t count) {
    uintptr_t previous = 0;
    int direction = 0; // of the current run: 1 rising, -1 falling, 0 while it has one element
    int32_t runs = 1;
    for (; batch && count > 0; batch = batch->mpNext, --count)
        for (int32_t i = kMagazineBatch - 1; i >= 0; --i) {
            const uintptr_t element = reinterpret_cast<uintptr_t>(batch->mElements[i]);
            if (previous != 0) {
                const int step = element > previous ? 1 : element < previous ? -1 : 0;
                if (step == 0) return false;
                if (direction == 0) {
                    direction = step;
                } else if (step != direction) {
                    if (++runs > kDepotOrderedRuns) return false;
                    direction = 0;
                }
            }
            previous = element;
        }
    return true;
}

// Plain thread-local data with constant initialisation, so reaching it costs no guard. What must happen at
// thread exit is done by MemoryPoolThreadCache, made on the first slow path.
constinit thread_local int32_t tCacheState = eCacheUnused;

} // namespace

struct MemoryPoolThreadCache {
    MemoryPoolThreadCache() = default;
    MemoryPoolThreadCache(const MemoryPoolThreadCache&) = delete;
    MemoryPoolThreadCache& operator=(const MemoryPoolThreadCache&) = delete;

    // Thread exit: everything cached goes back. Frees made later in the exit (by thread-local objects
    // destroyed after this one) go straight to the pools.
    ~MemoryPoolThreadCache() {
        tCacheState = eCacheGone;
        for (MemoryPoolMagazine*& slot : tMagazines.mpEntries) {
            MemoryPoolMagazine* magazine = slot;
            if (magazine == &gNoMagazine) continue;
            slot = &gNoMagazine;
            magazine->mpPool->Flush(*magazine, magazine->mCount);
            EngineHeap::Free(magazine);
        }
    }

    // The calling thread's cache of the pool, made on first use; null once the thread is ending or when
    // there is no memory for it.
    static MemoryPoolMagazine* Open(MemoryPool& pool) {
        if (!pool.HasThreadCache()) return nullptr;
        MemoryPoolMagazine*& slot = tMagazines.mpEntries[pool.mCacheSlot];
        if (slot != &gNoMagazine) return slot;
        if (tCacheState == eCacheGone) return nullptr;
        if (tCacheState == eCacheUnused) {
            [[maybe_unused]] static thread_local MemoryPoolThreadCache exitFlush;
            tCacheState = eCacheLive;
        }
        void* block = EngineHeap::AllocCategory(pool.mCategory, sizeof(MemoryPoolMagazine), 64);
        if (!block) return nullptr;
        slot = new (block) MemoryPoolMagazine{&pool, 0, 0, 0, 0, {}};
        return slot;
    }

    static void FlushAll() {
        for (MemoryPoolMagazine* magazine : tMagazines.mpEntries)
            if (magazine != &gNoMagazine) magazine->mpPool->Flush(*magazine, magazine->mCount);
    }
};

namespace {

constexpr MemoryPoolSettings kSizeClasses[] = {
    {true, "Block8", 8, 256, 128, kPoolCategory},
    {true, "Block12", 12, 32768, 8192, kPoolCategory},
    {true, "Block20", 20, 8192, 2048, kPoolCategory},
    {true, "Block24", 24, 8192, 2048, kPoolCategory},
    {true, "Block32", 32, 4096, 1024, kPoolCategory},
    {true, "Block40", 40, 16384, 4096, kPoolCategory},
    {true, "Block48", 48, 8192, 2048, kPoolCategory},
    {true, "Block64", 64, 4096, 1024, kPoolCategory},
    {true, "Block80", 80, 1024, 512, kPoolCategory},
    {true, "Block128", 128, 1024, 512, kPoolCategory},
    {true, "Block160", 160, 4096, 1024, kPoolCategory},
    {true, "Block256", 256, 4096, 1024, kPoolCategory},
    {true, "Block512", 512, 32, 16, kPoolCategory},
};
constexpr int kSizeClassCount = sizeof kSizeClasses / sizeof kSizeClasses[0];

// Built together on first use, in table order, and never destroyed.
void CreateSizeClassPools() {
    static const bool created = [] {
        // A cache line or more each, so that threads busy with neighbouring classes do not share lines.
        constexpr size_t kSlot = (sizeof(PersistentMemoryPool) + 63) & ~size_t(63);
        alignas(64) static unsigned char storage[kSizeClassCount][kSlot];
        for (int i = 0; i < kSizeClassCount; ++i) new (storage[i]) PersistentMemoryPool(kSizeClasses[i], true);
        return true;
    }();
    (void)created;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pool

MemoryPool::MemoryPool(const MemoryPoolSettings& settings, bool threadCache)
    : mElementSize(settings.mElementSize),
      mInitialCount(settings.mInitialCount),
      mGrowCount(settings.mGrowCount),
      mCategory(settings.mCategory) {
    const char* name = settings.mTypeName ? settings.mTypeName : "";
    std::strncpy(mName, name, sizeof mName - 1);
    mName[sizeof mName - 1] = '\0';
    if (mElementSize < kMinElementSize) {
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": element size %d raised to %d", mName, mElementSize,
                       kMinElementSize);
        mElementSize = kMinElementSize;
    }
    mDivisor = ~uint64_t(0) / uint32_t(mElementSize) + 1;
    if (mInitialCount < 0 || mGrowCount < 0) {
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": negative element counts (%d, %d) taken as 0", mName,
                       mInitialCount, mGrowCount);
        if (mInitialCount < 0) mInitialCount = 0;
        if (mGrowCount < 0) mGrowCount = 0;
    }
    if (threadCache) {
        const int32_t slot = gNextCacheSlot.fetch_add(1, std::memory_order_relaxed);
        if (slot < kMaxCachedPools)
            mCacheSlot = slot;
        else
            ConsoleMessage(3, nullptr, "MemoryPool \"%s\": no thread cache left; served under the lock", mName);
    }

    // The first chunk exists even when it holds nothing, so that the head chunk is never released.
    if (MemoryPoolChunk* chunk = EngineNew<MemoryPoolChunk>(mElementSize, mCategory)) {
        if (mInitialCount > 0 &&
            !(chunk->Init(mInitialCount, DepotBytesFor(mInitialCount)) && mRanges.Add(chunk, mCategory))) {
            ConsoleMessage(1, nullptr, "MemoryPool \"%s\": no memory for %d elements", mName, mInitialCount);
            chunk->Destroy();
        }
        AddDepotBatchesLocked(*chunk);
        mpChunks = chunk;
    }

    MemoryPoolRegistry& registry = MemoryPoolRegistry::Get();
    std::lock_guard<std::mutex> guard(registry.mLock);
    registry.Append(this);
    if (settings.mbInsertBySize) registry.InsertBySize(this);
}

MemoryPool::~MemoryPool() {
    {
        MemoryPoolRegistry& registry = MemoryPoolRegistry::Get();
        std::lock_guard<std::mutex> guard(registry.mLock);
        registry.Unlink(this);
        registry.UnlinkBySize(this);
    }
    std::lock_guard<MemoryPoolLock> guard(mLock);
    while (MemoryPoolChunk* chunk = mpChunks) {
        mpChunks = chunk->mpNext;
        chunk->ReclaimAll(); // elements still in use at exit; nothing more is done with them
        DeleteChunk(chunk);
    }
    // The depot's elements were in the chunks just reclaimed, and its batches in their blocks.
    mpDepotFull = mpDepotSpare = nullptr;
    mDepotFullCount = 0;
}

uint32_t MemoryPool::ElementAlignment() const {
    uint32_t a = LowestBit(uint32_t(mElementSize));
    return a > kBlockAlignment ? kBlockAlignment : a;
}

MemoryPoolChunk* MemoryPool::NewChunk(int32_t count) {
    MemoryPoolChunk* chunk = EngineNew<MemoryPoolChunk>(mElementSize, mCategory);
    if (chunk && !chunk->Init(count, DepotBytesFor(count))) {
        DeleteChunk(chunk);
        return nullptr;
    }
    return chunk;
}

void MemoryPool::DeleteChunk(MemoryPoolChunk* chunk) { EngineDelete(chunk); }

MemoryPoolChunk* MemoryPool::GrowLocked() {
    MemoryPoolChunk* chunk = NewChunk(mGrowCount);
    if (!chunk) return nullptr;
    if (!mRanges.Add(chunk, mCategory)) {
        DeleteChunk(chunk);
        return nullptr;
    }
    chunk->mpNext = mpChunks;
    mpChunks = chunk;
    AddDepotBatchesLocked(*chunk);
    return chunk;
}

void* MemoryPool::AllocSlow(uint32_t size, const char*) {
    if (size > uint32_t(mElementSize)) {
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": %u bytes asked of %d-byte elements", mName, size,
                       mElementSize);
        return nullptr;
    }
    if (!HasThreadCache()) return AllocLocked();
    MemoryPoolMagazine* magazine = tMagazines.mpEntries[mCacheSlot];
    if (magazine == &gNoMagazine || magazine->mCount == 0) return AllocCached();
    char* e = static_cast<char*>(magazine->mElements[--magazine->mCount]);
    UnpoisonAddressRange(e, uint32_t(mElementSize));
    StoreWord(e + 4, 0);
    return e;
}

void* MemoryPool::AllocLocked() {
    std::lock_guard<MemoryPoolLock> guard(mLock);
    for (MemoryPoolChunk* c = mpChunks; c; c = c->mpNext)
        if (void* e = c->Alloc()) return e;
    if (mGrowCount == 0)
        return EngineHeap::AllocCategory(mCategory, uint32_t(mElementSize), std::max(4u, ElementAlignment()));
    MemoryPoolChunk* chunk = GrowLocked();
    return chunk ? chunk->Alloc() : nullptr;
}

void* MemoryPool::AllocCached() {
    MemoryPoolMagazine* magazine = MemoryPoolThreadCache::Open(*this);
    if (!magazine) return AllocLocked();
    void* taken[kMagazineBatch];
    int32_t n = 0;
    void* firstDropped = nullptr;
    int32_t dropped = 0;
    {
        std::lock_guard<MemoryPoolLock> guard(mLock);
        // Half the depot or more came back since it was last ordered: the work is paid for by those frees.
        if (magazine->mCount == 0 && mDepotFullCount >= kDepotOrderMinBatches &&
            2 * mDepotPushedSinceOrder >= mDepotFullCount)
            dropped = OrderDepotLocked(firstDropped);
        if (magazine->mCount > 0 || !TakeDepotBatchLocked(*magazine)) n = TakeLocked(taken, kMagazineBatch);
    }
    if (dropped)
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": %d elements freed twice (the first %p), dropped", mName,
                       dropped, firstDropped);
    if (n == 0 && magazine->mCount > 0) {
        // A depot batch: its elements are closed to sanitizers like any cached element.
        char* e = static_cast<char*>(magazine->mElements[--magazine->mCount]);
        UnpoisonAddressRange(e, uint32_t(mElementSize));
        StoreWord(e + 4, 0);
        return e;
    }
    if (n == 0) return AllocLocked(); // none free and no chunk added: a heap block, or null
    // Handed out in the order the chunks gave them.
    for (int32_t i = n - 1; i > 0; --i) {
        PoisonAddressRange(taken[i], uint32_t(mElementSize)); // cached, not handed out yet
        magazine->mElements[magazine->mCount++] = taken[i];
    }
    return taken[0];
}

bool MemoryPool::TakeDepotBatchLocked(MemoryPoolMagazine& magazine) {
    MemoryPoolDepotBatch* batch = mpDepotFull;
    if (!batch) return false;
    mpDepotFull = batch->mpNext;
    --mDepotFullCount;
    std::memcpy(magazine.mElements, batch->mElements, sizeof batch->mElements);
    magazine.mCount = kMagazineBatch;
    batch->mpNext = mpDepotSpare;
    mpDepotSpare = batch;
    return true;
}

int32_t MemoryPool::TakeLocked(void** elements, int32_t count) {
    int32_t n = 0;
    for (MemoryPoolChunk* c = mpChunks; c && n < count; c = c->mpNext)
        while (n < count && c->FreeCount() > 0) elements[n++] = c->Alloc();
    if (n > 0 || mGrowCount == 0) return n;
    if (MemoryPoolChunk* c = GrowLocked())
        while (n < count && c->FreeCount() > 0) elements[n++] = c->Alloc();
    return n;
}

bool MemoryPool::FreeSlow(void* p) {
    if (!HasThreadCache()) return FreeLocked(p);
    MemoryPoolMagazine* magazine = tMagazines.mpEntries[mCacheSlot];
    if (magazine == &gNoMagazine || magazine->mCount == kMagazineCapacity) return FreeCached(p);
    const uint64_t offset = reinterpret_cast<uintptr_t>(p) - magazine->mHintBegin;
    if (offset >= magazine->mHintBytes || mRanges.Sequence() != magazine->mHintSequence) return FreeCached(p);
    if (!OnElementBoundary(offset)) return false;
    PoisonAddressRange(p, uint32_t(mElementSize));
    magazine->mElements[magazine->mCount++] = p;
    return true;
}

bool MemoryPool::FreeCached(void* p) {
    MemoryPoolMagazine* magazine = MemoryPoolThreadCache::Open(*this);
    if (!magazine) return FreeLocked(p);
    MemoryPoolRanges::Range range;
    uint64_t sequence;
    // Not in a chunk: a heap block of a pool that never grows, or refused.
    if (!mRanges.Find(reinterpret_cast<uintptr_t>(p), range, sequence)) return FreeLocked(p);
    magazine->mHintSequence = sequence;
    magazine->mHintBegin = range.mBegin;
    magazine->mHintBytes = range.mEnd - range.mBegin;
    if (!OnElementBoundary(reinterpret_cast<uintptr_t>(p) - range.mBegin)) return false;
    if (magazine->mCount == kMagazineCapacity) FlushBatch(*magazine);
    PoisonAddressRange(p, uint32_t(mElementSize));
    magazine->mElements[magazine->mCount++] = p;
    return true;
}

bool MemoryPool::FreeLocked(void* p) {
    {
        std::lock_guard<MemoryPoolLock> guard(mLock);
        MemoryPoolRanges::Range range;
        if (mRanges.FindLocked(reinterpret_cast<uintptr_t>(p), range)) {
            // Off an element boundary the free-list words would land in a neighbour or past the block.
            const uint64_t offset = reinterpret_cast<uintptr_t>(p) - range.mBegin;
            if (!OnElementBoundary(offset)) return false;
            if (range.mpChunk->Empty()) return false; // a wholly free chunk: certainly a second free
            range.mpChunk->FreeIndex(ElementIndex(offset), p);
            return true;
        }
    }
    if (mGrowCount != 0) return false;
    if (!p) return true;
    // The engine heap serves what a pool that never grows could not; anything else is refused.
    if (!EngineHeap::Owns(p)) {
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": %p is no element of this pool", mName, p);
        return false;
    }
    EngineHeap::Free(p);
    return true;
}

int32_t MemoryPool::GiveLocked(void* const* elements, int32_t count, void*& firstDropped) {
    int32_t dropped = 0;
    MemoryPoolRanges::Range range{0, 0, nullptr};
    for (int32_t i = 0; i < count; ++i) {
        void* p = elements[i];
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        const bool inRange = (address >= range.mBegin && address < range.mEnd) || mRanges.FindLocked(address, range);
        // Its chunk is wholly free already, or was released for being so: the element was freed twice.
        if (!inRange || range.mpChunk->Empty()) {
            if (!inRange) range = {0, 0, nullptr};
            if (dropped++ == 0) firstDropped = p;
            continue;
        }
        range.mpChunk->FreeIndex(ElementIndex(address - range.mBegin), p);
    }
    return dropped;
}

void MemoryPool::Flush(MemoryPoolMagazine& magazine, int32_t count) {
    count = std::min(count, magazine.mCount);
    if (count <= 0) return;
    void* firstDropped = nullptr;
    int32_t dropped;
    {
        std::lock_guard<MemoryPoolLock> guard(mLock);
        dropped = GiveLocked(magazine.mElements, count, firstDropped);
    }
    // The most recently freed stay: they are the likeliest still in the processor's cache.
    magazine.mCount -= count;
    std::memmove(magazine.mElements, magazine.mElements + count, size_t(magazine.mCount) * sizeof(void*));
    if (dropped)
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": %d elements freed twice (the first %p), dropped", mName,
                       dropped, firstDropped);
}

void MemoryPool::FlushBatch(MemoryPoolMagazine& magazine) {
    MemoryPoolDepotBatch* batch;
    {
        std::lock_guard<MemoryPoolLock> guard(mLock);
        batch = mpDepotSpare;
        if (batch) {
            mpDepotSpare = batch->mpNext;
            std::memcpy(batch->mElements, magazine.mElements, sizeof batch->mElements);
            batch->mpNext = mpDepotFull;
            mpDepotFull = batch;
            ++mDepotFullCount;
            ++mDepotPushedSinceOrder;
        }
    }
    if (!batch) return Flush(magazine, kMagazineBatch);
    // The most recently freed stay, as in Flush.
    magazine.mCount -= kMagazineBatch;
    std::memmove(magazine.mElements, magazine.mElements + kMagazineBatch, size_t(magazine.mCount) * sizeof(void*));
}

uint32_t MemoryPool::DepotBytesFor(int32_t count) const {
    return HasThreadCache() && count > 0 ? uint32_t(count / kMagazineBatch) * uint32_t(sizeof(MemoryPoolDepotBatch)) : 0;
}

void MemoryPool::AddDepotBatchesLocked(const MemoryPoolChunk& chunk) {
    const uint32_t count = chunk.ExtraBytes() / uint32_t(sizeof(MemoryPoolDepotBatch));
    for (uint32_t i = 0; i < count; ++i) {
        auto* batch = ::new (chunk.Extra() + size_t(i) * sizeof(MemoryPoolDepotBatch)) MemoryPoolDepotBatch;
        batch->mpNext = mpDepotSpare;
        mpDepotSpare = batch;
    }
}

int32_t MemoryPool::DrainDepotLocked(void*& firstDropped) {
    int32_t dropped = 0;
    while (MemoryPoolDepotBatch* batch = mpDepotFull) {
        mpDepotFull = batch->mpNext;
        void* first = nullptr;
        if (const int32_t n = GiveLocked(batch->mElements, kMagazineBatch, first); n > 0) {
            if (dropped == 0) firstDropped = first;
            dropped += n;
        }
        batch->mpNext = mpDepotSpare;
        mpDepotSpare = batch;
    }
    mDepotFullCount = 0;
    mDepotPushedSinceOrder = 0;
    return dropped;
}

int32_t MemoryPool::OrderDepotLocked(void*& firstDropped) {
    const int32_t pushed = mDepotPushedSinceOrder;
    mDepotPushedSinceOrder = 0;
    if (HandsOutInAddressOrder(mpDepotFull, pushed)) return 0;
    // One bit per element of every chunk, the chunks in address order: the first word of each range's bits,
    // then the bits.
    const int32_t ranges = mRanges.CountLocked();
    uint64_t words = 0;
    for (int32_t i = 0; i < ranges; ++i) {
        const MemoryPoolRanges::Range r = mRanges.AtLocked(i);
        words += ((r.mEnd - r.mBegin) / uint32_t(mElementSize) + 63) / 64;
    }
    const uint64_t bytes = (uint64_t(uint32_t(ranges)) + words) * sizeof(uint64_t);
    if (ranges == 0 || bytes > UINT32_MAX) return 0;
    auto* first = static_cast<uint64_t*>(EngineHeap::AllocCategory(mCategory, uint32_t(bytes), 8));
    if (!first) return 0;
    uint64_t* bits = first + ranges;
    std::memset(bits, 0, size_t(words) * sizeof(uint64_t));
    for (int32_t i = 0, at = 0; i < ranges; ++i) {
        const MemoryPoolRanges::Range r = mRanges.AtLocked(i);
        first[i] = uint64_t(at);
        at += int32_t(((r.mEnd - r.mBegin) / uint32_t(mElementSize) + 63) / 64);
    }

    // Every depot element marks its bit; an element found twice was freed twice.
    int32_t dropped = 0, count = 0;
    int32_t position = -1;
    MemoryPoolRanges::Range range{0, 0, nullptr};
    for (MemoryPoolDepotBatch* batch = mpDepotFull; batch; batch = batch->mpNext)
        for (void* p : batch->mElements) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(p);
            if (address < range.mBegin || address >= range.mEnd) {
                position = mRanges.PositionLocked(address);
                if (position < 0) { // cannot be: chunks are released only after the depot is drained
                    if (dropped++ == 0) firstDropped = p;
                    range = {0, 0, nullptr};
                    continue;
                }
                range = mRanges.AtLocked(position);
            }
            const uint64_t index = uint64_t(ElementIndex(address - range.mBegin));
            uint64_t& word = bits[first[position] + index / 64];
            const uint64_t bit = uint64_t(1) << (index % 64);
            if (word & bit) {
                if (dropped++ == 0) firstDropped = p;
                continue;
            }
            word |= bit;
            ++count;
        }

    // Whole batches again, in address order; the lowest element of the first batch is handed out first.
    const int32_t full = count / kMagazineBatch;
    MemoryPoolDepotBatch* batch = mpDepotFull;
    MemoryPoolDepotBatch* last = nullptr;
    void* rest[kMagazineBatch];
    int32_t filled = 0, restCount = 0, written = 0;
    for (int32_t i = 0; i < ranges; ++i) {
        const MemoryPoolRanges::Range r = mRanges.AtLocked(i);
        const uint64_t elements = (r.mEnd - r.mBegin) / uint32_t(mElementSize);
        for (uint64_t w = 0; w < (elements + 63) / 64; ++w)
            for (uint64_t word = bits[first[i] + w]; word; word &= word - 1) {
                void* p = reinterpret_cast<void*>(r.mBegin + (w * 64 + uint64_t(__builtin_ctzll(word))) *
                                                                 uint32_t(mElementSize));
                if (written == full) {
                    rest[restCount++] = p;
                    continue;
                }
                batch->mElements[kMagazineBatch - 1 - filled] = p;
                if (++filled == kMagazineBatch) {
                    filled = 0;
                    ++written;
                    last = batch;
                    batch = batch->mpNext;
                }
            }
    }
    EngineHeap::Free(first);

    // The batches left over (as many as elements were dropped, and one for the rest) become spare.
    while (batch) {
        MemoryPoolDepotBatch* next = batch->mpNext;
        batch->mpNext = mpDepotSpare;
        mpDepotSpare = batch;
        batch = next;
    }
    if (last)
        last->mpNext = nullptr;
    else
        mpDepotFull = nullptr;
    mDepotFullCount = full;
    void* firstRestDropped = nullptr;
    if (const int32_t n = GiveLocked(rest, restCount, firstRestDropped); n > 0) {
        if (dropped == 0) firstDropped = firstRestDropped;
        dropped += n;
    }
    return dropped;
}

int32_t MemoryPool::ReleaseEmptyChunks() {
    if (HasThreadCache())
        if (MemoryPoolMagazine* magazine = tMagazines.mpEntries[mCacheSlot]; magazine != &gNoMagazine)
            Flush(*magazine, magazine->mCount);
    int32_t released = 0;
    void* firstDropped = nullptr;
    int32_t dropped;
    {
        std::lock_guard<MemoryPoolLock> guard(mLock);
        dropped = DrainDepotLocked(firstDropped);
        for (MemoryPoolChunk* prev = mpChunks; MemoryPoolChunk* c = prev ? prev->mpNext : nullptr;) {
            if (c->Empty()) {
                prev->mpNext = c->mpNext;
                mRanges.Remove(c);
                DeleteChunk(c);
                ++released;
            } else {
                prev = c;
            }
        }
        // Every batch is free after the drain: the list is made again from the chunks that stay.
        if (released > 0) {
            mpDepotSpare = nullptr;
            for (const MemoryPoolChunk* c = mpChunks; c; c = c->mpNext) AddDepotBatchesLocked(*c);
        }
    }
    if (dropped)
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": %d elements freed twice (the first %p), dropped", mName,
                       dropped, firstDropped);
    return released;
}

void MemoryPool::ReleaseAllEmptyChunks() {
    FlushThreadCache();
    MemoryPoolRegistry& registry = MemoryPoolRegistry::Get();
    std::lock_guard<std::mutex> guard(registry.mLock);
    for (MemoryPool* pool = registry.mpHead; pool; pool = pool->mpNext) pool->ReleaseEmptyChunks();
}

void MemoryPool::FlushThreadCache() { MemoryPoolThreadCache::FlushAll(); }

MemoryPool* MemoryPool::FindForSize(uint32_t size, uint32_t alignment) {
    CreateSizeClassPools();
    if (alignment == 0) {
        alignment = size ? LowestBit(size) : 1;
        if (alignment > 8) alignment = 8;
    }
    if (LowestBit(alignment) != alignment || alignment > kBlockAlignment) return nullptr;
    MemoryPoolRegistry& registry = MemoryPoolRegistry::Get();
    std::lock_guard<std::mutex> guard(registry.mLock);
    for (MemoryPool* pool = registry.mpSizeHead; pool; pool = pool->mpNextBySize)
        if (uint32_t(pool->mElementSize) >= size && pool->ElementAlignment() >= alignment) return pool;
    return nullptr;
}

void MemoryPool::InsertBySize(MemoryPool* pool) {
    if (!pool) return;
    MemoryPoolRegistry& registry = MemoryPoolRegistry::Get();
    std::lock_guard<std::mutex> guard(registry.mLock);
    registry.InsertBySize(pool);
}

int32_t MemoryPool::ChunkCount() const {
    std::lock_guard<MemoryPoolLock> guard(mLock);
    int32_t n = 0;
    for (MemoryPoolChunk* c = mpChunks; c; c = c->mpNext) ++n;
    return n;
}

uint64_t MemoryPool::BytesReserved() const {
    std::lock_guard<MemoryPoolLock> guard(mLock);
    uint64_t bytes = 0;
    for (MemoryPoolChunk* c = mpChunks; c; c = c->mpNext) bytes += c->ReservedBytes();
    return bytes;
}

uint64_t MemoryPool::BytesUsed() const {
    std::lock_guard<MemoryPoolLock> guard(mLock);
    uint64_t bytes = 0;
    for (MemoryPoolChunk* c = mpChunks; c; c = c->mpNext) bytes += c->UsedBytes();
    return bytes - uint64_t(uint32_t(mDepotFullCount)) * kMagazineBatch * uint32_t(mElementSize);
}

// ---------------------------------------------------------------------------------------------------------
// Weak-pointer slots

MemoryPool& WeakPointerSlot::Pool() {
    // Cached per thread: a slot is made for the first weak pointer to every object that gets one (an ambience's
    // every new layer channel among them), and the lock and its two atomic operations cost more than the rest.
    static PersistentMemoryPool pool(TypePoolSettings("WeakPointerSlot", sizeof(WeakPointerSlot)), true);
    return pool.Get();
}

void* WeakPointerSlot::Alloc(uint32_t size) { return Pool().Alloc(size, "WeakPointerSlot"); }

bool WeakPointerSlot::Free(WeakPointerSlot* slot) { return Pool().Free(slot); }
