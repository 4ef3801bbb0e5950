#include "GameEngine/core/EngineHeap.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/LiveBlockMap.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if ENGINE_UNDER_SANITIZER
#include <unordered_set>
#endif

namespace {

struct BlockHeader {
    uint64_t raw;
    uint32_t alignment;
    uint32_t rawSize;
    uint32_t spare;
    uint32_t magic;
};
static_assert(sizeof(BlockHeader) == EngineHeap::kHeaderSize);

// The C allocator serves the raw blocks; the heap adds no lock of its own. The user pointers of the live blocks
// are kept in a map of the address space, so a pointer is known to be a live block (not another allocator's,
// not a middle of one, not freed already) before anything in front of it is read, and a free claims its
// block in one atomic step: of two frees of one block, only one gets it.
struct HeapState {
    union {
        LiveBlockMap blocks;
    };
    std::atomic<int64_t> bytesInUse{0};
    constexpr HeapState() : blocks() {}
    // Never destroyed: static objects free engine blocks during exit.
    ~HeapState() {}
};

constinit HeapState gHeap;

#if ENGINE_UNDER_SANITIZER
// The leak checker finds a block through the pointers it can scan, and the map holds bits. So that the sanitized
// build reports leaks as it did when the heap kept its blocks' pointers in a set, it still keeps them in one.
// The set decides nothing; its own allocation failing only leaves a block out of it.
struct LeakCheckerRoots {
    std::mutex lock;
    std::unordered_set<uintptr_t> blocks;
};
LeakCheckerRoots& Roots() {
    static LeakCheckerRoots* roots = new LeakCheckerRoots; // never destroyed, like the heap
    return *roots;
}
void AddRoot(void* user) {
    std::lock_guard<std::mutex> guard(Roots().lock);
    try {
        Roots().blocks.insert(reinterpret_cast<uintptr_t>(user));
    } catch (...) {
    }
}
void RemoveRoot(void* user) {
    std::lock_guard<std::mutex> guard(Roots().lock);
    Roots().blocks.erase(reinterpret_cast<uintptr_t>(user));
}
#else
void AddRoot(void*) {}
void RemoveRoot(void*) {}
#endif
std::atomic<bool> gInitialised{false};
uint64_t gBudget = 0;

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

// The C allocator gives the top of its heap back to the system as soon as 128 KB lie free there, and maps each
// block over 128 KB on its own, raising both limits only as mapped blocks come back. A load that builds a few
// MB of objects and a tree freed after it so had every page of the next load faulted in afresh, and how often
// depended on which blocks happened to be freed before. Fixed limits at the allocator's own ceilings keep freed
// memory for reuse the same way from the first load on.
void KeepFreedMemory() {
#if !ENGINE_UNDER_SANITIZER // the sanitizer's allocator has its own policy and ignores these
    mallopt(M_MMAP_THRESHOLD, int(EngineHeap::kMapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(EngineHeap::kKeptFreeBytes));
#endif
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
        struct sysinfo info{};
        bool ok = sysinfo(&info) == 0;
        uint64_t physical = ok ? uint64_t(info.totalram) * info.mem_unit : 0;
        // On x86_64 the address space is not the limit; physical memory is.
        gBudget = ComputeBudget(ok, physical, physical);
        KeepFreedMemory();
        gInitialised.store(true, std::memory_order_release);
    });
}

void* EngineHeap::Alloc(uint32_t size, uint32_t alignment) {
    Init();
    if (!ValidAlignment(alignment)) return nullptr;
    uint32_t rawSize = RawSizeFor(size, alignment);
    if (rawSize == 0) return nullptr;
    void* raw = std::malloc(rawSize);
    if (!raw) return nullptr;
    void* user = PlaceBlock(raw, alignment, rawSize);
    if (!gHeap.blocks.Insert(reinterpret_cast<uintptr_t>(user))) {
        std::free(raw);
        return nullptr;
    }
    AddRoot(user);
    gHeap.bytesInUse.fetch_add(Measure(raw), std::memory_order_relaxed);
    return user;
}

void* EngineHeap::AllocCategory(int32_t, uint32_t size, uint32_t alignment) { return Alloc(size, alignment); }

bool EngineHeap::Owns(const void* block) {
    if (!block) return false;
    Init();
    return gHeap.blocks.Contains(reinterpret_cast<uintptr_t>(block));
}

void EngineHeap::Free(void* block) {
    Init();
    if (!block) return;
    // A block of another allocator, or one freed before, is not in the map (a second free is caught).
    if (!gHeap.blocks.Remove(reinterpret_cast<uintptr_t>(block))) {
        ConsoleMessage(1, nullptr, "EngineHeap::Free: %p was not allocated by the engine heap", block);
        return;
    }
    RemoveRoot(block);
    BlockHeader* h = HeaderOf(block);
    void* raw = reinterpret_cast<void*>(h->raw);
    h->magic = 0;
    gHeap.bytesInUse.fetch_sub(Measure(raw), std::memory_order_relaxed);
    std::free(raw);
}

void* EngineHeap::Realloc(void* block, uint32_t size) {
    Init();
    if (!block) return Alloc(size, 4);
    LiveBlockMap& blocks = gHeap.blocks;
    // Taken out of the map while it changes: a free of it meanwhile is refused, not run on a moving block.
    if (!blocks.Remove(reinterpret_cast<uintptr_t>(block))) {
        ConsoleMessage(1, nullptr, "EngineHeap::Realloc: %p was not allocated by the engine heap", block);
        return nullptr;
    }
    BlockHeader* h = HeaderOf(block);
    const uint32_t alignment = h->alignment;
    const uint32_t rawSize = RawSizeFor(size, alignment);
    // The map's nodes for wherever the block lands are at hand before it moves, so nothing can fail after.
    if (rawSize == 0 || !blocks.Reserve()) {
        blocks.Insert(reinterpret_cast<uintptr_t>(block)); // its leaf exists: cannot fail
        return nullptr;
    }
    void* oldRaw = reinterpret_cast<void*>(h->raw);
    const size_t oldOffset = reinterpret_cast<uintptr_t>(block) - h->raw;
    const uint32_t oldSize = h->rawSize - (alignment + sizeof(BlockHeader) - 1);

    const int64_t oldMeasure = Measure(oldRaw);
    void* raw = std::realloc(oldRaw, rawSize);
    if (!raw) {
        blocks.Unreserve();
        blocks.Insert(reinterpret_cast<uintptr_t>(block));
        return nullptr;
    }
    // The new raw block may have another alignment, so the user bytes can move within it.
    void* user = PlaceBlockAfterMove(raw, alignment, rawSize, oldOffset, oldSize < size ? oldSize : size);
    gHeap.bytesInUse.fetch_add(Measure(raw) - oldMeasure, std::memory_order_relaxed);
    if (user != block) {
        RemoveRoot(block);
        AddRoot(user);
    }
    if (!blocks.InsertReserved(reinterpret_cast<uintptr_t>(user)))
        ConsoleMessage(1, nullptr, "EngineHeap::Realloc: %p lies where the heap cannot keep track of it", user);
    return user;
}

uint32_t EngineHeap::BlockSize(const void* block) {
    if (!block) return 0;
    return static_cast<uint32_t>(Measure(reinterpret_cast<void*>(HeaderOf(block)->raw)));
}

int64_t EngineHeap::BytesInUse() {
    Init();
    return gHeap.bytesInUse.load(std::memory_order_relaxed);
}

uint64_t EngineHeap::Budget() {
    Init();
    return gBudget;
}
