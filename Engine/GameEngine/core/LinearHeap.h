#pragma once

#include "GameEngine/core/EngineHeap.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// A paged bump arena for data that lives for one frame or one batch. Allocation aligns and adds within
// the current page; Reset runs the destructors of the objects that asked for it (those made wrapped by
// New) and rewinds to the first page, keeping the pages. Contexts nest: PopContext releases everything
// allocated since the matching PushContext. No lock: one thread uses a heap at a time.
//
// Pages come from the engine heap: a 32-byte header, then the payload (32-byte aligned). When the
// engine heap cannot give a page, the allocation answers null and the heap is unchanged.
class LinearHeap {
public:
    // The header in front of an object whose destructor must run when its context is popped or the heap
    // is reset. Destroying it destroys the object; the memory stays with the heap.
    class ObjWrapperBase {
    public:
        ObjWrapperBase() = default;
        ObjWrapperBase(const ObjWrapperBase&) = delete;
        ObjWrapperBase& operator=(const ObjWrapperBase&) = delete;
        virtual ~ObjWrapperBase() = default;

        ObjWrapperBase* mpNext = nullptr;
    };

    template <class T>
    class ObjWrapper : public ObjWrapperBase {
    public:
        template <class... Args>
        explicit ObjWrapper(Args&&... args) : mObject(std::forward<Args>(args)...) {}

        T mObject;
    };

    struct Page {
        uint32_t mSize; // payload bytes
        uint32_t mId;
        Page* mpNext;
    };
    static constexpr uint32_t kPageHeaderSize = 32;
    static_assert(sizeof(Page) <= kPageHeaderSize);

    struct Context {
        ObjWrapperBase* mpFirstWrapper; // newest first
        uint32_t mWrapperCount;
        Page* mpSavedPage;
        uint32_t mSavedOffset;
        Context* mpPrevious;
    };

    explicit LinearHeap(uint32_t minPageSize, eMemoryCategory category = eErrorAlloc)
        : mMinPageSize(minPageSize), mCategory(category) {}
    ~LinearHeap() { FreeAll(); }
    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    // Alignment is a nonzero power of two. Null when a page is needed and cannot be had, or for a bad
    // alignment.
    void* Alloc(uint32_t size, uint32_t alignment) {
        uintptr_t p;
        // Written with the refusal as the branch, so that a served bump falls through to its store and the
        // caller's loop continues straight on: with the test the other way round the compiler made the
        // served case a taken jump back to the store, which ran a loop of bumps at half the speed.
        if (!TryBump(size, alignment, p)) [[unlikely]]
            return AllocSlow(size, alignment);
        return reinterpret_cast<void*>(p);
    }

    // Constructs a T in the heap. A T with a destructor to run is made inside an ObjWrapper linked into
    // the current context. Null when the heap cannot serve.
    template <class T, class... Args>
    T* New(Args&&... args) {
        if constexpr (sizeof...(Args) == 0 && std::is_trivially_default_constructible_v<T> &&
                      std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
            // A value-initialised plain record: its bytes copied from one made here, which the compiler writes
            // as a few wide stores rather than member by member.
            uintptr_t at;
            if (TryBump(sizeof(T), alignof(T), at)) [[likely]]
                return PlainValue<T>(reinterpret_cast<void*>(at));
            void* p = AllocSlow(sizeof(T), alignof(T));
            return p ? PlainValue<T>(p) : nullptr;
        } else if constexpr (std::is_trivially_destructible_v<T>) {
            // The bump's own test decides the construction: no second test of the address for null.
            uintptr_t at;
            if (TryBump(sizeof(T), alignof(T), at)) [[likely]]
                return new (reinterpret_cast<void*>(at)) T(std::forward<Args>(args)...);
            void* p = AllocSlow(sizeof(T), alignof(T));
            return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
        } else {
            void* p = Alloc(sizeof(ObjWrapper<T>), alignof(ObjWrapper<T>));
            if (!p) return nullptr;
            ObjWrapper<T>* wrapper = new (p) ObjWrapper<T>(std::forward<Args>(args)...);
            Track(wrapper);
            return &wrapper->mObject;
        }
    }

    // Count value-initialised elements in one page; nothing is registered, so T must need no
    // destructor. Count 0 answers the aligned position and constructs nothing. Null for a negative count.
    template <class T>
    T* NewArray(int32_t count, uint32_t alignment = alignof(T)) {
        static_assert(std::is_trivially_destructible_v<T>, "array elements are dropped without destruction");
        if (count < 0 || alignment < alignof(T)) return nullptr;
        const uint64_t bytes = uint64_t(count) * sizeof(T);
        if (bytes > UINT32_MAX) return nullptr;
        T* first = static_cast<T*>(Alloc(static_cast<uint32_t>(bytes), alignment));
        if (first)
            for (int32_t i = 0; i < count; ++i) new (first + i) T();
        return first;
    }

    // Links a wrapper made in this heap into the current context.
    void Track(ObjWrapperBase* wrapper) {
        wrapper->mpNext = mpContext->mpFirstWrapper;
        mpContext->mpFirstWrapper = wrapper;
        ++mpContext->mWrapperCount;
    }

    // A page of max(minimum page size, size) payload bytes, appended at the end of the page list; null
    // when the engine heap refuses.
    Page* AllocPage(uint32_t size);

    // Null, with nothing changed, when the context cannot be allocated.
    Context* PushContext();
    // Does nothing for the root context.
    void PopContext();
    void Reset();
    void FreeAll();
    // Frees the oldest page. Refused (false) while a context is pushed or while the root context has a
    // wrapped object in that page, since their memory would go with it.
    bool FreeFirstPage();

    int32_t FirstPageId() const { return mpFirstPage ? static_cast<int32_t>(mpFirstPage->mId) : -1; }
    int32_t PageIdOf(const void* pointer) const;
    uint32_t BytesLeft() const { return mpCurrentPage ? static_cast<uint32_t>(mLimit - mCursor) : mMinPageSize; }

    uint32_t MinPageSize() const { return mMinPageSize; }
    uint32_t PageCount() const { return mPageCount; }
    uint64_t TotalPageBytes() const { return mTotalPageBytes; }
    eMemoryCategory Category() const { return mCategory; }
    Context* CurrentContext() const { return mpContext; }
    bool AtRoot() const { return mpContext == &mRoot; }
    static unsigned char* PayloadOf(Page* page) { return reinterpret_cast<unsigned char*>(page) + kPageHeaderSize; }

private:
    // Takes size bytes from the current page when they fit (false, nothing changed, otherwise or for a bad
    // alignment). With no current page the cursor (1) lies past the limit (0), so the test fails too.
    bool TryBump(uint32_t size, uint32_t alignment, uintptr_t& at) {
        const uintptr_t mask = uintptr_t(alignment) - 1;
        // A cursor already aligned (the usual case: most sizes keep the alignment) is taken as it is, a branch
        // rather than arithmetic, so that the next allocation waits on one add, not on the rounding too.
        uintptr_t p = mCursor;
        if ((p & mask) != 0) [[unlikely]] {
            p = (p + mask) & ~mask;
            // Keeps the compiler from turning the branch into a conditional move, which would wait on both.
            asm volatile("");
        }
        const uintptr_t end = p + size;
        if (end <= mLimit && alignment != 0 && (alignment & (alignment - 1)) == 0) {
            mCursor = end;
            at = p;
            return true;
        }
        return false;
    }
    void* AllocSlow(uint32_t size, uint32_t alignment);
    template <class T>
    static T* PlainValue(void* p) {
        const T value = T();
        std::memcpy(p, &value, sizeof(T));
        return std::launder(static_cast<T*>(p));
    }
    // Makes page current with the given offset (null page: none, offset 0).
    void SetCurrent(Page* page, uint32_t offset);
    uint32_t CurrentOffset() const {
        return mpCurrentPage ? static_cast<uint32_t>(mCursor - reinterpret_cast<uintptr_t>(PayloadOf(mpCurrentPage))) : 0;
    }
    static void DestroyWrappers(Context* context);

    Context* mpContext = &mRoot;
    Context mRoot{};
    Page* mpFirstPage = nullptr;
    Page* mpCurrentPage = nullptr;
    // The offset in the current page, kept as an address and the payload's end so that the common
    // allocation is one add and one compare.
    uintptr_t mCursor = 1;
    uintptr_t mLimit = 0;
    Page* mpLastPage = nullptr;
    uint32_t mPageCount = 0;
    // Ids keep rising while pages are freed from the front, so no two live pages share one.
    uint32_t mNextPageId = 0;
    uint64_t mTotalPageBytes = 0;
    uint32_t mMinPageSize;
    eMemoryCategory mCategory;
};
