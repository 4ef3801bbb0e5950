#pragma once

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// The size-class pool for objects of Size bytes and Align alignment, looked up once per run. Every
// element type of that size shares the word, and so does any other code that asks for the same size.
// Threads may race on the first look-up: both find the same pool (the size-ordered list is fixed after
// start-up), so whichever store lands last stores the same pointer.
template <uint32_t Size, uint32_t Align>
class SizeClassPool {
public:
    static MemoryPool* Get() {
        MemoryPool* pool = sPool.load(std::memory_order_acquire);
        if (!pool) {
            pool = MemoryPool::FindForSize(Size, Align);
            sPool.store(pool, std::memory_order_release);
        }
        return pool;
    }
    // True once a request of this size has filled the word.
    static bool IsCached() { return sPool.load(std::memory_order_acquire) != nullptr; }

private:
    static_assert(Size <= 512, "the size classes end at 512 bytes");
    static inline std::atomic<MemoryPool*> sPool{nullptr};
};

// The allocator of the engine's node containers (List, Map, Set, Deque). A single object (a tree or list
// node, a one-element deque block) comes from the size-class pool of its size, so a container never costs
// one heap block per node; several objects at once come from the engine heap. It holds no state: any
// instance releases what any other allocated.
//
// A standard container cannot take a null answer, so allocate reports exhaustion with std::bad_alloc (as
// StringAllocator does); TryAllocate answers null instead for callers that test.
template <class T>
class StdAllocator {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using is_always_equal = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    template <class U>
    struct rebind {
        using other = StdAllocator<U>;
    };

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    // Objects above the largest size class have no pool; they take the engine heap even one at a time.
    static constexpr bool kPooled = sizeof(T) <= 512;
    static constexpr uint32_t kHeapAlignment = alignof(T) < 4 ? 4 : uint32_t(alignof(T));

    // The pool that serves single objects of this type (filled on first use); null for unpooled sizes.
    static MemoryPool* Pool() {
        if constexpr (kPooled)
            return SizeClassPool<uint32_t(sizeof(T)), uint32_t(alignof(T))>::Get();
        else
            return nullptr;
    }

    static T* TryAllocate(std::size_t count) noexcept {
        if (count == 1 && kPooled) {
            MemoryPool* pool = Pool();
            return pool ? static_cast<T*>(pool->Alloc(uint32_t(sizeof(T)), nullptr)) : nullptr;
        }
        if (count > max_size()) return nullptr;
        return static_cast<T*>(EngineHeap::Alloc(uint32_t(count * sizeof(T)), kHeapAlignment));
    }

    T* allocate(std::size_t count) {
        T* p = TryAllocate(count);
        if (!p) throw std::bad_alloc();
        return p;
    }

    void deallocate(T* p, std::size_t count) noexcept {
        if (!p) return;
        if (count == 1 && kPooled) {
            if (MemoryPool* pool = Pool()) pool->Free(p);
            return;
        }
        EngineHeap::Free(p);
    }

    // The heap takes 32-bit byte counts.
    static constexpr std::size_t max_size() noexcept { return UINT32_MAX / sizeof(T); }

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    void destroy(U* p) {
        p->~U();
    }

    template <class U>
    bool operator==(const StdAllocator<U>&) const noexcept {
        return true;
    }
};
