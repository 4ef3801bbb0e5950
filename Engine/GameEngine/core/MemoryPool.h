#pragma once

#include "GameEngine/core/AddressPoison.h"
#include "GameEngine/core/EngineHeap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

// What a pool is built from.
struct MemoryPoolSettings {
    bool mbInsertBySize;   // also link the pool into the size-ordered list that FindForSize searches
    const char* mTypeName; // label of the pool; the pool keeps a copy
    int32_t mElementSize;
    int32_t mInitialCount; // elements of the first chunk
    int32_t mGrowCount;    // elements of every added chunk; 0: never grows, the engine heap serves the rest
    int32_t mCategory;     // for every block the pool takes from the engine heap
};

namespace MemoryPoolDetail {

struct TypePoolEntry {
    const char* mName;
    int32_t mInitialCount;
    int32_t mGrowCount;
    int32_t mCategory;
};

// The engine's record pools. Element sizes are the records' own sizes, given by each owner.
inline constexpr TypePoolEntry kTypePools[] = {
    {"FunctionBase", 32768, 8192, -2},
    {"Agent", 1024, 256, -3},
    {"AnimationMixerBase", 4096, 1024, -3},
    {"AnimationMixerValueInfo", 3072, 1024, -2},
    {"HandleObjectInfo", 8192, 2048, -2},
    {"LightInstance", 32, 64, -3},
    {"LUAFunction", 512, 32, -2},
    {"LUAPropertyKeyCallback", 1024, 512, -2},
    {"PlaybackController", 1024, 512, -2},
    {"PropertySet", 8192, 2048, -2},
    {"PropertySet::KeyInfo", 32768, 4096, -2},
    {"PropertySet::KeyCallbacks", 32768, 4096, -2},
    {"RenderObject_Mesh", 1024, 64, -2},
    {"ScriptObject", 4096, 2048, -2},
    {"Selectable", 1024, 128, -2},
    {"NavCam", 64, 32, -2},
    {"Node", 2048, 512, -3},
    {"LightGroup", 128, 32, -2},
    {"RxVertexSampleDataBase", 512, 512, -2},
    {"WeakPointerSlot", 512, 256, -2},
};

constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

} // namespace MemoryPoolDetail

// Settings of one of the engine's record pools, looked up by its name at compile time (an unknown name does
// not compile). The owner of the record builds the pool on first use:
//     MemoryPool& AgentPool() {
//         static PersistentMemoryPool pool(TypePoolSettings("Agent", sizeof(Agent)));
//         return pool.Get();
//     }
consteval MemoryPoolSettings TypePoolSettings(const char* name, size_t elementSize) {
    if (elementSize > 0x7FFFFFFF) throw "record too large for a pool";
    for (const MemoryPoolDetail::TypePoolEntry& e : MemoryPoolDetail::kTypePools)
        if (MemoryPoolDetail::SameText(e.mName, name))
            return {false, e.mName, static_cast<int32_t>(elementSize), e.mInitialCount, e.mGrowCount, e.mCategory};
    throw "no record pool of that name";
}

// The pool's lock. A waiter sleeps in the kernel rather than spinning: under contention the holder then runs
// on undisturbed, which measured several times the throughput of spinning, and a preempted holder costs
// the waiters no processor time. Uncontended it costs a few nanoseconds more than a spin lock (its release
// is an atomic operation too); the thread caches keep it off the common paths of the size-class pools.
class MemoryPoolLock {
public:
    void lock() { mMutex.lock(); }
    void unlock() { mMutex.unlock(); }

private:
    std::mutex mMutex;
};

// One block of elements of a pool. Free elements are threaded through their own first two 32-bit words:
// word 0 the index of the next free element (-1 ends the list), word 1 the marker kFreeMarker. An element
// handed out has word 1 cleared.
class MemoryPoolChunk {
public:
    static constexpr uint32_t kFreeMarker = 0x12345678;

    MemoryPoolChunk(int32_t elementSize, int32_t category);
    ~MemoryPoolChunk() { Destroy(); }
    MemoryPoolChunk(const MemoryPoolChunk&) = delete;
    MemoryPoolChunk& operator=(const MemoryPoolChunk&) = delete;

    // Takes a block of count elements from the engine heap and threads them all onto the free list; the
    // block also holds extraBytes for the pool's own use after the elements (Extra). On failure the chunk
    // keeps capacity 0.
    bool Init(int32_t count, uint32_t extraBytes = 0);
    char* Extra() const { return mpBlock + mExtraOffset; }
    uint32_t ExtraBytes() const { return mExtraBytes; }
    bool Contains(const void* p) const {
        uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(mpBlock);
        return a >= b && a - b < uint64_t(uint32_t(mCapacity)) * uint32_t(mElementSize);
    }
    // The element at the free-list head, or null when the chunk is full.
    void* Alloc();
    // Pushes an element of this chunk (an element boundary) onto the free list.
    void Free(void* element);
    // The element may come from a thread cache, where it is already closed to sanitizers: its words are
    // opened for the free list, then the whole element is closed.
    void FreeIndex(int32_t index, void* element) {
        char* e = static_cast<char*>(element);
        UnpoisonAddressRange(e, 8);
        std::memcpy(e, &mFreeHead, 4);
        std::memcpy(e + 4, &kFreeMarker, 4);
        PoisonAddressRange(e, uint32_t(mElementSize));
        mFreeHead = index;
        ++mFreeCount;
    }
    // Null for -1 and other indices outside the chunk.
    void* ElementAt(int32_t index) const;
    uint64_t ReservedBytes() const { return uint64_t(uint32_t(mCapacity)) * uint32_t(mElementSize); }
    uint64_t UsedBytes() const { return uint64_t(uint32_t(mCapacity - mFreeCount)) * uint32_t(mElementSize); }
    // Puts every element still in use back on the free list; answers how many there were.
    int32_t ReclaimAll();
    // Frees the element block; the chunk is left empty with capacity 0.
    void Destroy();

    int32_t Capacity() const { return mCapacity; }
    int32_t FreeCount() const { return mFreeCount; }
    bool Empty() const { return mFreeCount == mCapacity; }
    char* Block() const { return mpBlock; }

    MemoryPoolChunk* mpNext = nullptr;

private:
    int32_t mFreeHead = -1;
    int32_t mElementSize;
    int32_t mCategory;
    bool mbOwnsBlock = true;
    int32_t mCapacity = 0;
    int32_t mFreeCount = 0;
    uint32_t mExtraOffset = 0;
    uint32_t mExtraBytes = 0;
    char* mpBlock = nullptr;
};

// The address ranges of a pool's element blocks, sorted by address, so that the chunk holding an address is
// found by binary search. Changed only under the pool's lock. A reader without the lock goes by the sequence
// number, which is odd while a change is under way: a lookup that saw the same even number before and after
// read one consistent table. A table outgrown by a larger one stays allocated until the pool dies, because
// such a reader may still be in it.
class MemoryPoolRanges {
public:
    struct Range {
        uintptr_t mBegin;
        uintptr_t mEnd;
        MemoryPoolChunk* mpChunk;
    };

    MemoryPoolRanges() = default;
    ~MemoryPoolRanges();
    MemoryPoolRanges(const MemoryPoolRanges&) = delete;
    MemoryPoolRanges& operator=(const MemoryPoolRanges&) = delete;

    // Under the pool's lock. Add answers false when there is no memory for a larger table.
    bool Add(MemoryPoolChunk* chunk, int32_t category);
    void Remove(MemoryPoolChunk* chunk);
    bool FindLocked(uintptr_t address, Range& range) const;
    // The ranges in address order, under the pool's lock: how many, the one at a position, and the position
    // of the range that holds an address (-1 for none).
    int32_t CountLocked() const;
    Range AtLocked(int32_t position) const;
    int32_t PositionLocked(uintptr_t address) const;

    // Without the lock; also answers the sequence number the answer holds for.
    bool Find(uintptr_t address, Range& range, uint64_t& sequence) const;
    uint64_t Sequence() const { return mSequence.load(std::memory_order_acquire); }

private:
    struct Table;
    void BeginChange();
    void EndChange();

    std::atomic<uint64_t> mSequence{0};
    std::atomic<Table*> mpTable{nullptr};
};

struct MemoryPoolDepotBatch;
class MemoryPool;

namespace MemoryPoolDetail {
inline constexpr int32_t kMagazineCapacity = 64;
inline constexpr int32_t kMagazineBatch = 32; // elements moved per refill or flush
inline constexpr int32_t kMaxCachedPools = 64;
// The table entry of every pool without a thread cache; it always holds the empty cache.
inline constexpr int32_t kNoCacheSlot = kMaxCachedPools;
} // namespace MemoryPoolDetail

// One thread's free elements of one pool, taken from the top.
struct MemoryPoolMagazine {
    MemoryPool* mpPool;
    int32_t mCount;
    // The element block that last held a freed pointer, and the pool's range sequence number it was found
    // under: while the number is unchanged, the block is still the pool's.
    uint64_t mHintSequence;
    uintptr_t mHintBegin;
    uintptr_t mHintBytes;
    void* mElements[MemoryPoolDetail::kMagazineCapacity];
};

namespace MemoryPoolDetail {
// What a table entry holds before its thread has a cache of that pool, and for pools without one: no
// element to hand out and no element block to take one back, so that both inlined roads go to the slow
// ones, which tell it apart by its address. Never written.
inline constinit MemoryPoolMagazine gNoMagazine{nullptr, 0, 0, 0, 0, {}};

struct MagazineTable {
    MemoryPoolMagazine* mpEntries[kMaxCachedPools + 1];
};

consteval MagazineTable EmptyMagazineTable() {
    MagazineTable table{};
    for (MemoryPoolMagazine*& entry : table.mpEntries) entry = &gNoMagazine;
    return table;
}

// Every thread's caches, one per pool slot: plain thread-local data with constant initialisation, so that
// the inlined allocation and free reach it with no guard and no call. An entry is never null, so the
// inlined roads test nothing but the cache itself.
inline constinit thread_local MagazineTable tMagazines = EmptyMagazineTable();
} // namespace MemoryPoolDetail

// A pool of fixed-size elements taken from large chunks, so that small records do not each cost a heap
// block. Every pool is on the list of all pools; the size-class pools "Block8" to "Block512" are also on a
// list ordered by element size, which FindForSize searches.
//
// All chunk-list work runs under the pool's own lock: chunks are unlinked and freed by ReleaseEmptyChunks,
// so no walk may run beside it unlocked. Finding the chunk of an address goes through MemoryPoolRanges.
//
// Pools that are never destroyed (the size-class pools, and persistent pools that ask for it) keep a small
// cache of free elements per thread, so that most allocations and frees take no lock and no atomic
// read-modify-write. A thread fills its cache from the pool in batches and returns batches when it is full,
// when the thread ends, on FlushThreadCache and before releasing empty chunks. Consequences:
// - A batch a full cache hands back, and a batch an empty cache takes, goes whole through the pool's depot
//   when it can: one copy of the element addresses under the lock, instead of threading every element on
//   or off a chunk's free list (whose links sit in elements long out of the processor's cache). The depot
//   goes back to the chunks when empty chunks are released. Its batch records sit in the chunks' blocks
//   (one per batch of a chunk's elements); when none is free, the batch goes to the chunks as before.
// - The depot hands batches back last in, first out, so after many frees (a large container destroyed)
//   the elements would come back in the order they were freed: a tree freed in key order and built again
//   would have its nodes scattered over every chunk, each step of a look-up on another page. So once at
//   least half the depot was handed back since it was last ordered, the next empty cache that takes from
//   it first puts it in address order: what is allocated next lies side by side, as from a fresh chunk.
//   Elements freed in address order come back in address order anyway (falling, or rising): such a depot
//   is only checked, not ordered again.
// - BytesUsed counts the elements sitting in threads' caches as used (those in the depot as free), and
//   ReleaseEmptyChunks cannot free a chunk while any of its elements sit in another thread's cache.
// - The check that a freed address is an element of the pool reads MemoryPoolRanges without the lock. It
//   is sound: a chunk is released only when none of its elements is in use or cached, and its range leaves
//   the table before its memory goes back to the heap, so memory no longer the pool's is never let in.
// - A freed element goes into the cache once the address is checked to be an element of the pool; a second
//   free of the same element is not noticed there (it is noticed, and dropped, only when it reaches a chunk
//   that is already wholly free).
class MemoryPool {
public:
    explicit MemoryPool(const MemoryPoolSettings& settings) : MemoryPool(settings, false) {}
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // One element of the pool's size, or null. The tag labels the allocating type and is not used. A size
    // larger than the element size is refused.
    // The common case, an element from the calling thread's cache, is inlined at the caller.
    void* Alloc(uint32_t size, const char* tag) {
        MemoryPoolMagazine* magazine = MemoryPoolDetail::tMagazines.mpEntries[mCacheSlot];
        const uint32_t count = uint32_t(magazine->mCount); // unsigned: the index needs no widening
        if (size <= uint32_t(mElementSize) && count != 0) [[likely]] {
            magazine->mCount = int32_t(count - 1);
            char* e = static_cast<char*>(magazine->mElements[count - 1]);
            UnpoisonAddressRange(e, uint32_t(mElementSize));
            const uint32_t zero = 0;
            std::memcpy(e + 4, &zero, 4); // no longer marked free
            return e;
        }
        return AllocSlow(size, tag);
    }
    // True when the element went back to the pool (or, for a pool that never grows, to the engine heap).
    // False, and nothing freed, for a pointer in no chunk of a growing pool or off an element boundary.
    // The common case, into the calling thread's cache from the element block it last freed into, is inlined.
    bool Free(void* p) {
        MemoryPoolMagazine* magazine = MemoryPoolDetail::tMagazines.mpEntries[mCacheSlot];
        const uint32_t count = uint32_t(magazine->mCount);
        const uint64_t offset = reinterpret_cast<uintptr_t>(p) - magazine->mHintBegin;
        if (count != uint32_t(MemoryPoolDetail::kMagazineCapacity) && offset < magazine->mHintBytes &&
            mRanges.Sequence() == magazine->mHintSequence) [[likely]] {
            if (!OnElementBoundary(offset)) return false;
            PoisonAddressRange(p, uint32_t(mElementSize));
            magazine->mElements[count] = p;
            magazine->mCount = int32_t(count + 1);
            return true;
        }
        return FreeSlow(p);
    }

    // Frees every wholly free chunk but the one at the head of the chunk list; answers how many went. The
    // calling thread's cache of this pool is returned first.
    int32_t ReleaseEmptyChunks();
    // ReleaseEmptyChunks on every pool, in creation order.
    static void ReleaseAllEmptyChunks();
    // Returns every element cached by the calling thread to its pool.
    static void FlushThreadCache();

    // The first pool of the size-ordered list whose element size is at least size and whose elements are
    // aligned to alignment; null when none fits (over 512 bytes). Alignment 0 means what an object of that
    // size may need, up to 8. The size-class pools exist from the first call on.
    static MemoryPool* FindForSize(uint32_t size, uint32_t alignment = 0);
    // Links a pool into the size-ordered list, after the pools of its size; nothing when already there.
    static void InsertBySize(MemoryPool* pool);

    int32_t ChunkCount() const;
    uint64_t BytesReserved() const;
    uint64_t BytesUsed() const;

    const char* Name() const { return mName; }
    int32_t ElementSize() const { return mElementSize; }
    int32_t InitialCount() const { return mInitialCount; }
    int32_t GrowCount() const { return mGrowCount; }
    int32_t Category() const { return mCategory; }
    // Elements sit at multiples of the element size in 32-byte-aligned blocks.
    uint32_t ElementAlignment() const;
    bool HasThreadCache() const { return mCacheSlot != MemoryPoolDetail::kNoCacheSlot; }

private:
    friend struct MemoryPoolRegistry;
    friend struct MemoryPoolThreadCache;
    friend class PersistentMemoryPool;

    MemoryPool(const MemoryPoolSettings& settings, bool threadCache);

    bool OnElementBoundary(uint64_t offset) const { return offset * mDivisor < mDivisor; }
    int32_t ElementIndex(uint64_t offset) const { return int32_t((__uint128_t(offset) * mDivisor) >> 64); }

    MemoryPoolChunk* NewChunk(int32_t count);
    void DeleteChunk(MemoryPoolChunk* chunk);
    MemoryPoolChunk* GrowLocked();
    void* AllocSlow(uint32_t size, const char* tag);
    bool FreeSlow(void* p);
    void* AllocLocked();
    bool FreeLocked(void* p);
    void* AllocCached();
    bool FreeCached(void* p);
    // Takes up to count free elements from the chunks (adding one chunk when none is free).
    int32_t TakeLocked(void** elements, int32_t count);
    // Answers how many were dropped as freed twice.
    int32_t GiveLocked(void* const* elements, int32_t count, void*& firstDropped);
    // Returns the oldest count elements of a thread's cache to the chunks.
    void Flush(MemoryPoolMagazine& magazine, int32_t count);
    // A full cache's oldest batch goes to the depot (to the chunks when no depot batch can be had).
    void FlushBatch(MemoryPoolMagazine& magazine);
    // Fills an empty cache with a batch from the depot; false when the depot has none.
    bool TakeDepotBatchLocked(MemoryPoolMagazine& magazine);
    // Every depot batch's elements go back to the chunks; answers how many were dropped as freed twice.
    int32_t DrainDepotLocked(void*& firstDropped);
    // Puts the depot's elements in address order, the lowest handed out first; answers how many were
    // dropped as freed twice. Left as it is when there is no memory for the work, and when it would hand its
    // elements out in rising or falling address order already (they were freed in address order).
    int32_t OrderDepotLocked(void*& firstDropped);
    // The depot's batches live in the chunks' blocks, one per batch of elements a chunk holds, so that
    // handing a batch back never asks the heap for memory.
    uint32_t DepotBytesFor(int32_t count) const;
    void AddDepotBatchesLocked(const MemoryPoolChunk& chunk);

    // Read on every cached allocation and free: kept apart from what the lock holder writes.
    // This pool's cache in every thread's table; kNoCacheSlot when the pool has none.
    int32_t mCacheSlot = MemoryPoolDetail::kNoCacheSlot;
    int32_t mElementSize;
    uint64_t mDivisor; // 2^64 / element size, rounded up: offset division and boundary test by multiplication
    MemoryPoolRanges mRanges;
    int32_t mInitialCount;
    int32_t mGrowCount;
    int32_t mCategory;
    char mName[32];

    MemoryPool* mpPrev = nullptr;
    MemoryPool* mpNext = nullptr;
    MemoryPool* mpPrevBySize = nullptr;
    MemoryPool* mpNextBySize = nullptr;
    bool mbInList = false;
    bool mbInSizeList = false;
    mutable MemoryPoolLock mLock;
    MemoryPoolChunk* mpChunks = nullptr;
    MemoryPoolDepotBatch* mpDepotFull = nullptr;  // batches of free elements handed back by thread caches
    MemoryPoolDepotBatch* mpDepotSpare = nullptr; // batches free for a full cache to fill
    int32_t mDepotFullCount = 0;
    int32_t mDepotPushedSinceOrder = 0; // batches handed back since the depot was last put in address order
};

// A pool built in place on first use and never destroyed: records that other static objects free during
// exit still find it. Keep one as a function-local static, so the pool exists whatever the start-up order.
// With threadCache the pool keeps a cache of free elements per thread (see MemoryPool): for pools that hot
// code allocates from and frees to at a high rate.
class PersistentMemoryPool {
public:
    explicit PersistentMemoryPool(const MemoryPoolSettings& settings, bool threadCache = false) {
        new (mStorage) MemoryPool(settings, threadCache);
    }
    PersistentMemoryPool(const PersistentMemoryPool&) = delete;
    PersistentMemoryPool& operator=(const PersistentMemoryPool&) = delete;
    MemoryPool& Get() { return *std::launder(reinterpret_cast<MemoryPool*>(mStorage)); }

private:
    alignas(MemoryPool) unsigned char mStorage[sizeof(MemoryPool)];
};

class WeakPointerID;

// The record that all weak pointers to one object share: the object (null once it is gone) and how many
// weak pointers hold the record. Slots come from the "WeakPointerSlot" pool.
struct WeakPointerSlot {
    WeakPointerID* mpObject;
    int32_t mWeakCount;

    static void* Alloc(uint32_t size);
    static bool Free(WeakPointerSlot* slot);
    static MemoryPool& Pool();
};
