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

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Lock

void MemoryPoolLock::LockContended() {
    for (;;) {
        for (int spin = 0; spin < 4000; ++spin) {
            if (!mLocked.load(std::memory_order_relaxed) && !mLocked.exchange(true, std::memory_order_acquire))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        std::this_thread::yield();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Chunk

MemoryPoolChunk::MemoryPoolChunk(int32_t elementSize, int32_t category)
    : mElementSize(elementSize), mCategory(category) {}

bool MemoryPoolChunk::Init(int32_t count) {
    Destroy();
    const uint64_t bytes = uint64_t(uint32_t(count)) * uint32_t(mElementSize);
    if (count <= 0 || mElementSize < kMinElementSize || bytes > UINT32_MAX) return false;
    mpBlock = static_cast<char*>(EngineHeap::AllocCategory(mCategory, uint32_t(bytes), kBlockAlignment));
    if (!mpBlock) return false;
    mbOwnsBlock = true;
    mCapacity = count;
    char* e = mpBlock;
    for (int32_t i = 0; i < count; ++i, e += mElementSize) {
        StoreWord(e, i + 1 < count ? uint32_t(i + 1) : uint32_t(-1));
        StoreWord(e + 4, kFreeMarker);
    }
    mFreeHead = 0;
    mFreeCount = count;
    return true;
}

void* MemoryPoolChunk::Alloc() {
    if (mFreeCount <= 0) return nullptr;
    char* e = mpBlock + size_t(uint32_t(mFreeHead)) * uint32_t(mElementSize);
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
        if (LoadWord(e + 4) == kFreeMarker) continue;
        StoreWord(e, uint32_t(mFreeHead));
        StoreWord(e + 4, kFreeMarker);
        mFreeHead = i;
        ++inUse;
    }
    mFreeCount += inUse;
    return inUse;
}

void MemoryPoolChunk::Destroy() {
    if (mpBlock && mbOwnsBlock) EngineHeap::Free(mpBlock);
    mpBlock = nullptr;
    mCapacity = 0;
    mFreeCount = 0;
    mFreeHead = -1;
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
        for (int i = 0; i < kSizeClassCount; ++i) new (storage[i]) PersistentMemoryPool(kSizeClasses[i]);
        return true;
    }();
    (void)created;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pool

MemoryPool::MemoryPool(const MemoryPoolSettings& settings)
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

    // The first chunk exists even when it holds nothing, so that the head chunk is never released.
    if (MemoryPoolChunk* chunk = EngineNew<MemoryPoolChunk>(mElementSize, mCategory)) {
        if (mInitialCount > 0 && !chunk->Init(mInitialCount))
            ConsoleMessage(1, nullptr, "MemoryPool \"%s\": no memory for %d elements", mName, mInitialCount);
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
}

uint32_t MemoryPool::ElementAlignment() const {
    uint32_t a = LowestBit(uint32_t(mElementSize));
    return a > kBlockAlignment ? kBlockAlignment : a;
}

MemoryPoolChunk* MemoryPool::NewChunk(int32_t count) {
    MemoryPoolChunk* chunk = EngineNew<MemoryPoolChunk>(mElementSize, mCategory);
    if (chunk && !chunk->Init(count)) {
        DeleteChunk(chunk);
        return nullptr;
    }
    return chunk;
}

void MemoryPool::DeleteChunk(MemoryPoolChunk* chunk) { EngineDelete(chunk); }

void* MemoryPool::Alloc(uint32_t size, const char*) {
    if (size > uint32_t(mElementSize)) {
        ConsoleMessage(1, nullptr, "MemoryPool \"%s\": %u bytes asked of %d-byte elements", mName, size,
                       mElementSize);
        return nullptr;
    }
    std::lock_guard<MemoryPoolLock> guard(mLock);
    for (MemoryPoolChunk* c = mpChunks; c; c = c->mpNext)
        if (void* e = c->Alloc()) return e;
    if (mGrowCount == 0)
        return EngineHeap::AllocCategory(mCategory, uint32_t(mElementSize), std::max(4u, ElementAlignment()));
    MemoryPoolChunk* chunk = NewChunk(mGrowCount);
    if (!chunk) return nullptr;
    chunk->mpNext = mpChunks;
    mpChunks = chunk;
    return chunk->Alloc();
}

bool MemoryPool::Free(void* p) {
    {
        std::lock_guard<MemoryPoolLock> guard(mLock);
        for (MemoryPoolChunk* c = mpChunks; c; c = c->mpNext) {
            if (!c->Contains(p)) continue;
            // Off an element boundary the free-list words would land in a neighbour or past the block.
            const uint64_t offset = uint64_t(static_cast<char*>(p) - c->Block());
            if (offset * mDivisor > mDivisor - 1) return false;
            if (c->Empty()) return false; // a wholly free chunk: certainly a second free
            c->FreeIndex(int32_t((__uint128_t(offset) * mDivisor) >> 64), p);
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

int32_t MemoryPool::ReleaseEmptyChunks() {
    int32_t released = 0;
    std::lock_guard<MemoryPoolLock> guard(mLock);
    if (!mpChunks) return 0;
    MemoryPoolChunk* prev = mpChunks;
    while (MemoryPoolChunk* c = prev->mpNext) {
        if (c->Empty()) {
            prev->mpNext = c->mpNext;
            DeleteChunk(c);
            ++released;
        } else {
            prev = c;
        }
    }
    return released;
}

void MemoryPool::ReleaseAllEmptyChunks() {
    MemoryPoolRegistry& registry = MemoryPoolRegistry::Get();
    std::lock_guard<std::mutex> guard(registry.mLock);
    for (MemoryPool* pool = registry.mpHead; pool; pool = pool->mpNext) pool->ReleaseEmptyChunks();
}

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
    return bytes;
}

// ---------------------------------------------------------------------------------------------------------
// Weak-pointer slots

MemoryPool& WeakPointerSlot::Pool() {
    static PersistentMemoryPool pool(TypePoolSettings("WeakPointerSlot", sizeof(WeakPointerSlot)));
    return pool.Get();
}

void* WeakPointerSlot::Alloc(uint32_t size) { return Pool().Alloc(size, "WeakPointerSlot"); }

bool WeakPointerSlot::Free(WeakPointerSlot* slot) { return Pool().Free(slot); }
