#include "GameEngine/core/EngineHeap.h"

#include "GameEngine/core/Console.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

struct BlockHeader {
    uint64_t raw;
    uint32_t alignment;
    uint32_t rawSize;
    uint32_t spare;
    uint32_t magic;
};
static_assert(sizeof(BlockHeader) == EngineHeap::kHeaderSize);

// The private heap: the C allocator under one lock, so that the running count and the blocks agree. The
// blocks handed out are registered: whether a pointer is one of them is decided without reading the memory
// in front of it, which for a block of another allocator is not ours to read.
struct PrivateHeap {
    std::mutex lock;
    int64_t bytesInUse = 0;
    std::unordered_set<uintptr_t> blocks;
};

std::atomic<bool> gInitialised{false};
uint64_t gBudget = 0;

PrivateHeap& Heap() {
    // Never destroyed: static objects free engine blocks during exit.
    static PrivateHeap* heap = new PrivateHeap;
    return *heap;
}

bool ValidAlignment(uint32_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

BlockHeader* HeaderOf(const void* block) {
    return block ? reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(block) - sizeof(BlockHeader))
                 : nullptr;
}

void* PlaceBlock(void* raw, uint32_t alignment, uint32_t rawSize) {
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + alignment + sizeof(BlockHeader) - 1) &
                     ~static_cast<uintptr_t>(alignment - 1);
    BlockHeader* h = HeaderOf(reinterpret_cast<void*>(user));
    h->raw = reinterpret_cast<uintptr_t>(raw);
    h->alignment = alignment;
    h->rawSize = rawSize;
    h->spare = 0;
    h->magic = EngineHeap::kMagic;
    return reinterpret_cast<void*>(user);
}

// After a resize: moves the kept user bytes to where the new raw block puts them, then writes the header.
void* PlaceBlockAfterMove(void* raw, uint32_t alignment, uint32_t rawSize, size_t oldOffset, uint32_t keep) {
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + alignment + sizeof(BlockHeader) - 1) &
                     ~static_cast<uintptr_t>(alignment - 1);
    unsigned char* from = static_cast<unsigned char*>(raw) + oldOffset;
    if (reinterpret_cast<uintptr_t>(from) != user) std::memmove(reinterpret_cast<void*>(user), from, keep);
    return PlaceBlock(raw, alignment, rawSize);
}

int64_t Measure(void* raw) { return static_cast<int64_t>(malloc_usable_size(raw)) + EngineHeap::kAccountingExtra; }

// Raw size for a request, or 0 when it does not fit in 32 bits.
uint32_t RawSizeFor(uint32_t size, uint32_t alignment) {
    uint64_t raw = uint64_t(size) + alignment + sizeof(BlockHeader) - 1;
    return raw > UINT32_MAX ? 0 : static_cast<uint32_t>(raw);
}

} // namespace

const char* MemoryCategoryName(int32_t category) {
    static const char* const kNames[] = {
        "eErrorAlloc",      "eLuaAlloc",        "eGraphicsAlloc", "eTextureAlloc",     "eEffectAlloc",
        "eMeshAlloc",       "eContainerAlloc",  "ePoolAlloc",     "eStringAlloc",      "eUnknownCachedResource",
        "eAnimation",       "eAudio",           "eChore",         "eSceneAlloc",       "eDlgAlloc",
        "ePropertySet",     "eSkeletonAlloc",   "eFontAlloc",     "eLanguageAlloc",    "eInputMapperAlloc",
        "eActingAlloc",     "eBundleAlloc",     "eMiscAlloc",     "eOverhead",
    };
    if (category < -1 || category > eOverhead) return "Unknown alloc type";
    return kNames[category + 1];
}

uint64_t EngineHeap::ComputeBudget(bool ok, uint64_t physical, uint64_t addressSpace) {
    constexpr uint64_t kMargin = 0x20000000;   // 512 MB left to the rest of the process
    constexpr uint64_t kMin = 0x40000000;      // 1 GB
    constexpr uint64_t kMax = 0xC0000000;      // 3 GB
    if (!ok) return kMin;
    uint64_t m = physical < addressSpace ? physical : addressSpace;
    if (m < kMargin) return kMin;
    uint64_t b = (m < 0xFFFFFFFFull ? m : 0xFFFFFFFFull) - kMargin;
    if (b <= kMin) return kMin;
    if (b >= kMax) return kMax;
    return b;
}

void EngineHeap::Init() {
    if (gInitialised.load(std::memory_order_acquire)) return;
    static std::once_flag once;
    std::call_once(once, [] {
        Heap();
        struct sysinfo info{};
        bool ok = sysinfo(&info) == 0;
        uint64_t physical = ok ? uint64_t(info.totalram) * info.mem_unit : 0;
        // On x86_64 the address space is not the limit; physical memory is.
        gBudget = ComputeBudget(ok, physical, physical);
        gInitialised.store(true, std::memory_order_release);
    });
}

void* EngineHeap::Alloc(uint32_t size, uint32_t alignment) {
    Init();
    if (!ValidAlignment(alignment)) return nullptr;
    uint32_t rawSize = RawSizeFor(size, alignment);
    if (rawSize == 0) return nullptr;
    PrivateHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    void* raw = std::malloc(rawSize);
    if (!raw) return nullptr;
    void* user = PlaceBlock(raw, alignment, rawSize);
    try {
        heap.blocks.insert(reinterpret_cast<uintptr_t>(user));
    } catch (...) {
        std::free(raw);
        return nullptr;
    }
    heap.bytesInUse += Measure(raw);
    return user;
}

void* EngineHeap::AllocCategory(int32_t, uint32_t size, uint32_t alignment) { return Alloc(size, alignment); }

bool EngineHeap::Owns(const void* block) {
    if (!block) return false;
    Init();
    PrivateHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.blocks.count(reinterpret_cast<uintptr_t>(block)) != 0;
}

void EngineHeap::Free(void* block) {
    Init();
    if (!block) return;
    PrivateHeap& heap = Heap();
    std::unique_lock<std::mutex> guard(heap.lock);
    // A block of another allocator, or one freed before, is not registered (a second free is caught).
    if (heap.blocks.erase(reinterpret_cast<uintptr_t>(block)) == 0) {
        guard.unlock();
        ConsoleMessage(1, nullptr, "EngineHeap::Free: %p was not allocated by the engine heap", block);
        return;
    }
    BlockHeader* h = HeaderOf(block);
    void* raw = reinterpret_cast<void*>(h->raw);
    h->magic = 0;
    heap.bytesInUse -= Measure(raw);
    std::free(raw);
}

void* EngineHeap::Realloc(void* block, uint32_t size) {
    Init();
    if (!block) return Alloc(size, 4);
    PrivateHeap& heap = Heap();
    std::unique_lock<std::mutex> guard(heap.lock);
    if (heap.blocks.count(reinterpret_cast<uintptr_t>(block)) == 0) {
        guard.unlock();
        ConsoleMessage(1, nullptr, "EngineHeap::Realloc: %p was not allocated by the engine heap", block);
        return nullptr;
    }
    BlockHeader* h = HeaderOf(block);
    const uint32_t alignment = h->alignment;
    const uint32_t rawSize = RawSizeFor(size, alignment);
    if (rawSize == 0) return nullptr;
    void* oldRaw = reinterpret_cast<void*>(h->raw);
    const size_t oldOffset = reinterpret_cast<uintptr_t>(block) - h->raw;
    const uint32_t oldSize = h->rawSize - (alignment + sizeof(BlockHeader) - 1);

    const int64_t oldMeasure = Measure(oldRaw);
    // The registry's buckets have room before the block moves, so nothing can fail after it.
    try {
        heap.blocks.reserve(heap.blocks.size() + 1);
    } catch (...) {
        return nullptr;
    }
    void* raw = std::realloc(oldRaw, rawSize);
    if (!raw) return nullptr;
    // The new raw block may have another alignment, so the user bytes can move within it.
    void* user = PlaceBlockAfterMove(raw, alignment, rawSize, oldOffset, oldSize < size ? oldSize : size);
    // The registry's entry moves with the block: its node is reused, so nothing is allocated here.
    auto entry = heap.blocks.extract(reinterpret_cast<uintptr_t>(block));
    entry.value() = reinterpret_cast<uintptr_t>(user);
    heap.blocks.insert(std::move(entry));
    heap.bytesInUse += Measure(raw) - oldMeasure;
    return user;
}

uint32_t EngineHeap::BlockSize(const void* block) {
    if (!block) return 0;
    return static_cast<uint32_t>(Measure(reinterpret_cast<void*>(HeaderOf(block)->raw)));
}

int64_t EngineHeap::BytesInUse() {
    Init();
    PrivateHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.bytesInUse;
}

uint64_t EngineHeap::Budget() {
    Init();
    return gBudget;
}
