#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// What an allocation is for. The heap itself ignores it; render resources, pools and other records keep it.
enum eMemoryCategory : int32_t {
    eErrorAlloc = -1,
    eLuaAlloc = 0,
    eGraphicsAlloc = 1,
    eTextureAlloc = 2,
    eEffectAlloc = 3,
    eMeshAlloc = 4,
    eContainerAlloc = 5,
    ePoolAlloc = 6,
    eStringAlloc = 7,
    eUnknownCachedResource = 8,
    eAnimation = 9,
    eAudio = 10,
    eChore = 11,
    eSceneAlloc = 12,
    eDlgAlloc = 13,
    ePropertySet = 14,
    eSkeletonAlloc = 15,
    eFontAlloc = 16,
    eLanguageAlloc = 17,
    eInputMapperAlloc = 18,
    eActingAlloc = 19,
    eBundleAlloc = 20,
    eMiscAlloc = 21,
    eOverhead = 22,
};

// Categories that have no name but are passed by allocation sites.
constexpr int32_t kPoolCategory = -2;        // most memory pools
constexpr int32_t kStringFallbackCategory = -3; // string heap fall-backs and some record pools

const char* MemoryCategoryName(int32_t category);

// The engine's general-purpose heap. Every block carries a header just below the user pointer so that
// any power-of-two alignment can be served and a block can be freed from its user pointer alone.
//
// Header (kHeaderSize bytes, ending at the user pointer): raw block pointer (64-bit), alignment,
// raw size, a spare word, magic. The raw block is size + alignment + kHeaderSize - 1 bytes.
class EngineHeap {
public:
    static constexpr uint32_t kMagic = 0x8912FEDC;
    static constexpr uint32_t kHeaderSize = 24;
    // Added to the allocator's usable size of the raw block when a block is counted.
    static constexpr uint32_t kAccountingExtra = 16;
    // Blocks from this size up get pages of their own from the system; smaller ones share the heap.
    static constexpr uint32_t kMapThreshold = 32u << 20;
    // Free memory at the top of the heap up to this much is kept for later blocks, not given back.
    static constexpr uint32_t kKeptFreeBytes = 64u << 20;

    // Creates the heap, sets the C allocator's limits above and computes the budget on first call; later calls
    // do nothing.
    static void Init();

    static void* Alloc(uint32_t size, uint32_t alignment);
    static void* AllocCategory(int32_t category, uint32_t size, uint32_t alignment);
    // Null is ignored. A block without the heap's magic is refused with a console message.
    static void Free(void* block);
    // Keeps the block's alignment; null allocates with alignment 4. On failure the old block stays.
    static void* Realloc(void* block, uint32_t size);
    static uint32_t BlockSize(const void* block);
    // True when the block carries this heap's header.
    static bool Owns(const void* block);

    static int64_t BytesInUse();
    static uint64_t Budget();

    // The budget for a machine with the given physical memory and address space; ok false means the
    // memory query failed.
    static uint64_t ComputeBudget(bool ok, uint64_t physical, uint64_t addressSpace);
};

inline void* EngineOperatorNew(size_t size) {
    if (size > UINT32_MAX) return nullptr;
    return EngineHeap::Alloc(static_cast<uint32_t>(size), 4);
}
inline void EngineOperatorDelete(void* block) { EngineHeap::Free(block); }

// Objects that other threads can reach once they are published (render resources in the device's registry)
// publish themselves only when fully built and withdraw before any destructor runs: a virtual call from
// another thread must never land in a half-built or half-destroyed object. A class that has
// `PublishAfterConstruction()` gets it called by EngineNew (and in-place construction through its
// description) after the constructor; one that has `WithdrawBeforeDestruction()` gets it called by
// EngineDelete before the destructor.
template <class T>
void EngineObjectConstructed(T* object) {
    if constexpr (requires { object->PublishAfterConstruction(); }) object->PublishAfterConstruction();
}
template <class T>
void EngineObjectDestroying(T* object) {
    if constexpr (requires { object->WithdrawBeforeDestruction(); }) object->WithdrawBeforeDestruction();
}

// Constructs a T on the engine heap; null when the heap refuses.
template <class T, class... Args>
T* EngineNew(Args&&... args) {
    static_assert(alignof(T) <= 32, "engine objects align to at most 32 bytes");
    void* p = EngineHeap::Alloc(sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
    if (!p) return nullptr;
    T* object = new (p) T(std::forward<Args>(args)...);
    EngineObjectConstructed(object);
    return object;
}

template <class T>
void EngineDelete(T* object) {
    if (!object) return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(object));
    else
        block = const_cast<void*>(static_cast<const void*>(object));
    EngineObjectDestroying(object);
    object->~T();
    EngineHeap::Free(block);
}
