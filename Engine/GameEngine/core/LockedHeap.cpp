/*
 * Hands out aligned blocks under one mutex, trying a region first and the engine heap second, and
 * puts a header directly in front of each user pointer. The header leads back to the raw memory
 * and to the owner list, so Free and FreeOwned need no size or origin from the caller. Free checks
 * the header against the allocator's own records before it changes anything. SharedBuffer builds
 * on this with an atomic count that decides which thread frees its block. Create must come before
 * the first Alloc, which otherwise returns null.
 */
#include "GameEngine/core/LockedHeap.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/RegionHeap.h"
#include "Host/tlsf/TlsfRegion.h"

#include <mutex>
#include <unordered_set>

static_assert(LockedHeap::kHeaderSize == 40, "five pointer-sized header fields");
// User pointers are 8-aligned or better, so stepping back 40 bytes, a multiple of 8, lands on an
// aligned header.
static_assert(LockedHeap::kHeaderSize % alignof(LockedHeap::BlockHeader) == 0);

namespace {

// The lock guards the region's allocations, the fallback set, and the links and counts of the
// owner lists, which live outside the instance.
struct Instance {
    std::mutex lock;
    RegionHeap region;
    void* regionMemory = nullptr;
    // The user pointers of the blocks served from the engine heap when the region was full: a pointer is
    // known to be one of ours before anything in front of it is read.
    std::unordered_set<uintptr_t> fallbackBlocks;
};

// Stored with release once the instance is complete and loaded with acquire, so a thread that sees
// the pointer also sees a finished region.
std::atomic<Instance*> gLockedHeap{nullptr};

// Serialises Create and Destroy. The mutex is never deleted, so it stays usable while static
// objects are being destroyed.
std::mutex& LifeLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Raw blocks from the engine heap are 8-aligned, like the region's, so the header's pointers are aligned.
constexpr uint32_t kRawAlignment = 8;

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8.
bool ValidLockedAlignment(uint32_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

// Under the lock: does the header describe a live block whose user pointer is block?
bool IsLiveBlock(Instance& heap, const void* block, const LockedHeap::BlockHeader* h) {
    // The header is read only where it lies in memory of this heap: inside the region, or in front of a
    // block the engine heap served.
    const char* headerBytes = reinterpret_cast<const char*>(h);
    // Both ends are tested because a pointer near the region's edge could have a header that lies
    // partly outside.
    const bool headerInRegion =
        heap.region.Contains(headerBytes) && heap.region.Contains(headerBytes + LockedHeap::kHeaderSize - 1);
    if (!headerInRegion && heap.fallbackBlocks.count(reinterpret_cast<uintptr_t>(block)) == 0) return false;
    if (h->mMagic != LockedHeap::kMagic) return false;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(h->mpRaw);
    const uintptr_t user = reinterpret_cast<uintptr_t>(block);
    // The comparison is > because a block of size 0 and alignment 1 has a raw size of 40 and its
    // user pointer at raw + 40, exactly the end.
    if (raw > reinterpret_cast<uintptr_t>(h) || user > raw + h->mRawSize) return false;
    const bool rawInRegion = heap.region.Contains(h->mpRaw);
    if (rawInRegion != heap.region.Contains(block)) return false;
    // The allocator that owns the raw address has the last word, so a leftover header with
    // plausible fields is not enough.
    if (rawInRegion ? !heap.region.Tlsf()->IsLiveBlock(h->mpRaw) : !EngineHeap::Owns(h->mpRaw)) return false;
    if (LockedHeap::OwnerList* owner = h->mpOwner) {
        // Each neighbour, or the owner's end pointer where there is none, must point back at this
        // header, since Unlink will write through these links.
        if (h->mpPrev ? h->mpPrev->mpNext != h : owner->mpFirst != h) return false;
        if (h->mpNext ? h->mpNext->mpPrev != h : owner->mpLast != h) return false;
    }
    return true;
}

// Runs under the heap's lock. Removing the only block leaves both ends of the list null.
void Unlink(LockedHeap::BlockHeader* h) {
    LockedHeap::OwnerList* owner = h->mpOwner;
    if (!owner) return;
    if (h->mpPrev) h->mpPrev->mpNext = h->mpNext;
    else owner->mpFirst = h->mpNext;
    if (h->mpNext) h->mpNext->mpPrev = h->mpPrev;
    else owner->mpLast = h->mpPrev;
    --owner->mCount;
    h->mpPrev = h->mpNext = nullptr;
    h->mpOwner = nullptr;
}

// Under the lock.
void ReleaseRaw(Instance& heap, LockedHeap::BlockHeader* h) {
    // The header lies inside the raw block, so the address is read out before the memory goes
    // back.
    void* raw = h->mpRaw;
    h->mMagic = 0; // a second free of the block is refused
    if (heap.region.Contains(raw)) {
        heap.region.Free(raw);
    } else {
        // The set is keyed by user pointer, which is where the header ends.
        heap.fallbackBlocks.erase(reinterpret_cast<uintptr_t>(h) + LockedHeap::kHeaderSize);
        EngineHeap::Free(raw);
    }
}

} // namespace

bool LockedHeap::Create() {
    std::lock_guard<std::mutex> life(LifeLock());
    if (gLockedHeap.load(std::memory_order_acquire)) return true;
    Instance* heap = EngineNew<Instance>();
    if (!heap) return false;
    heap->regionMemory = EngineHeap::AllocCategory(eErrorAlloc, kRegionSize, 32);
    if (heap->regionMemory) {
        unsigned char* start = static_cast<unsigned char*>(heap->regionMemory);
        // When SetUp refuses, the memory goes back at once and the instance is still published,
        // without a region.
        if (!heap->region.SetUp(0, start, start + kRegionSize)) {
            EngineHeap::Free(heap->regionMemory);
            heap->regionMemory = nullptr;
        }
    }
    gLockedHeap.store(heap, std::memory_order_release);
    return true;
}

void LockedHeap::Destroy() {
    std::lock_guard<std::mutex> life(LifeLock());
    // Swapping the pointer out first makes later calls find no heap while this one waits for the
    // lock.
    Instance* heap = gLockedHeap.exchange(nullptr, std::memory_order_acq_rel);
    if (!heap) return;
    {
        // Let an operation already inside finish.
        std::lock_guard<std::mutex> guard(heap->lock);
        heap->region.Clear();
        EngineHeap::Free(heap->regionMemory);
        heap->regionMemory = nullptr;
    }
    // The guard's scope has ended, so the mutex is unlocked when the instance holding it is
    // destroyed.
    EngineDelete(heap);
}

bool LockedHeap::Exists() { return gLockedHeap.load(std::memory_order_acquire) != nullptr; }

void* LockedHeap::Alloc(uint32_t size, uint32_t alignment) { return Alloc(nullptr, size, alignment); }

void* LockedHeap::Alloc(OwnerList* owner, uint32_t size, uint32_t alignment) {
    Instance* heap = gLockedHeap.load(std::memory_order_acquire);
    if (!heap || !ValidLockedAlignment(alignment)) return nullptr;
    // Summed in 64 bits so that huge sizes are refused: 0xFFFFFFF0 with alignment 16 gives
    // 0x100000027, which would wrap to 39 in 32 bits.
    const uint64_t rawSize64 = uint64_t(size) + alignment + kHeaderSize - 1;
    if (rawSize64 > UINT32_MAX) return nullptr;
    const uint32_t rawSize = static_cast<uint32_t>(rawSize64);

    std::lock_guard<std::mutex> guard(heap->lock);
    void* raw = heap->region.Alloc(rawSize);
    const bool fromEngineHeap = !raw;
    if (!raw) raw = EngineHeap::Alloc(rawSize, kRawAlignment);
    if (!raw) return nullptr;

    // With raw 0x1008 and alignment 32, adding 71 gives 0x104F, rounded down to 0x1040. The gap of
    // 56 bytes holds the 40-byte header.
    const uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + alignment + kHeaderSize - 1) &
                           ~static_cast<uintptr_t>(alignment - 1);
    if (fromEngineHeap) {
        // Recording the pointer can itself run out of memory. The block is then given back,
        // because Free could not recognise it later.
        try {
            heap->fallbackBlocks.insert(user);
        } catch (...) {
            EngineHeap::Free(raw);
            return nullptr;
        }
    }
    BlockHeader* h = HeaderOf(reinterpret_cast<void*>(user));
    h->mpRaw = raw;
    h->mRawSize = rawSize;
    h->mMagic = kMagic;
    h->mpOwner = owner;
    h->mpNext = nullptr;
    h->mpPrev = owner ? owner->mpLast : nullptr;
    if (owner) {
        if (owner->mpLast) owner->mpLast->mpNext = h;
        else owner->mpFirst = h;
        owner->mpLast = h;
        ++owner->mCount;
    }
    return reinterpret_cast<void*>(user);
}

void LockedHeap::Free(void* block) {
    if (!block) return;
    Instance* heap = gLockedHeap.load(std::memory_order_acquire);
    if (!heap) return;
    std::unique_lock<std::mutex> guard(heap->lock);
    BlockHeader* h = HeaderOf(block);
    if (!IsLiveBlock(*heap, block, h)) {
        // The message is written without the lock, so other threads' allocations do not wait for
        // the console.
        guard.unlock();
        ConsoleMessage(1, nullptr, "LockedHeap::Free: %p is not a live locked-heap block", block);
        return;
    }
    // Unlinking comes first because the links are stored in the memory about to be freed.
    Unlink(h);
    ReleaseRaw(*heap, h);
}

void LockedHeap::FreeOwned(OwnerList* owner) {
    if (!owner) return;
    Instance* heap = gLockedHeap.load(std::memory_order_acquire);
    if (!heap) return;
    std::lock_guard<std::mutex> guard(heap->lock);
    // Unlink moves mpLast back to the previous block each time, which ends the loop when the list
    // is empty.
    while (BlockHeader* h = owner->mpLast) {
        Unlink(h);
        ReleaseRaw(*heap, h);
    }
    owner->mCount = 0;
}

bool LockedHeap::InRegion(const void* pointer) {
    Instance* heap = gLockedHeap.load(std::memory_order_acquire);
    return heap && heap->region.Contains(pointer);
}

uint64_t LockedHeap::RegionBytesUsed() {
    Instance* heap = gLockedHeap.load(std::memory_order_acquire);
    if (!heap) return 0;
    std::lock_guard<std::mutex> guard(heap->lock);
    return heap->region.BytesUsed();
}

SharedBuffer::~SharedBuffer() { LockedHeap::Free(mpData); }

void* SharedBuffer::Allocate(uint32_t size, uint32_t alignment) {
    // The old block goes first, so its room can serve the new one; after a failed allocation the
    // old data is gone too.
    LockedHeap::Free(mpData);
    mpData = LockedHeap::Alloc(size, alignment);
    mRefCount.store(mpData ? 1 : 0, std::memory_order_release);
    return mpData;
}

void* SharedBuffer::AddRef() {
    mRefCount.fetch_add(1, std::memory_order_acq_rel);
    return mpData;
}

void SharedBuffer::Release() {
    // A compare-exchange loop rather than a plain subtraction keeps the count from going below 0.
    // A failed exchange reloads count, and the test runs again.
    int32_t count = mRefCount.load(std::memory_order_acquire);
    do {
        if (count <= 0) return;
    } while (!mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire));
    // count holds the value before the decrement, so of two threads releasing a count of 2, only
    // the one that saw 1 frees.
    if (count == 1) {
        void* data = mpData;
        mpData = nullptr;
        LockedHeap::Free(data);
    }
}
