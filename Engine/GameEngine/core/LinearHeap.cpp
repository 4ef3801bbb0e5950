/*
 * Serves the cases the inline bump cannot: moving to another page, growing the page list, and
 * rewinding or freeing it. The pages form one list in allocation order, and the current page with
 * its cursor marks how far the heap is filled. Pushing a context records that position inside the
 * arena itself; popping runs the context's destructors, then moves the position back. Destructors
 * come before any rewind or free, because the wrapped objects live in the pages.
 */
#include "GameEngine/core/LinearHeap.h"

void* LinearHeap::AllocSlow(uint32_t size, uint32_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    // A payload is 32-byte aligned; a larger alignment may need padding at the start of a fresh page.
    const uint64_t need = uint64_t(size) + (alignment > kPageHeaderSize ? alignment - kPageHeaderSize : 0);
    // With alignment 256 and size 100, need is 100 + 224 = 324: a 32-byte aligned payload starts
    // at most 224 bytes short of a 256-byte boundary, so a fresh page of that size fits.
    if (need > UINT32_MAX) return nullptr;

    Page* page = mpCurrentPage ? mpCurrentPage : mpFirstPage;
    uint32_t offset = CurrentOffset();
    for (;;) {
        if (!page) {
            page = AllocPage(static_cast<uint32_t>(need));
            // The position moves only on success, so a refusal leaves the heap as it was even
            // after the walk passed over pages.
            if (!page) return nullptr;
            offset = 0;
        }
        const uintptr_t base = reinterpret_cast<uintptr_t>(PayloadOf(page));
        const uintptr_t p = (base + offset + alignment - 1) & ~uintptr_t(alignment - 1);
        if (p + size <= base + page->mSize) {
            SetCurrent(page, static_cast<uint32_t>(p + size - base));
            return reinterpret_cast<void*>(p);
        }
        // The rest of this page stays unused until the next reset.
        page = page->mpNext;
        offset = 0;
    }
}

void LinearHeap::SetCurrent(Page* page, uint32_t offset) {
    mpCurrentPage = page;
    if (page) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(PayloadOf(page));
        mCursor = base + offset;
        mLimit = base + page->mSize;
    } else {
        // The cursor is 1 rather than 0 so that even a zero-byte request fails the bump test and
        // comes to AllocSlow.
        mCursor = 1;
        mLimit = 0;
    }
}

LinearHeap::Page* LinearHeap::AllocPage(uint32_t size) {
    const uint32_t payload = size > mMinPageSize ? size : mMinPageSize;
    // Checked in 64 bits, since the 32-bit sum passed to the engine heap could wrap to a small
    // block.
    if (uint64_t(payload) + kPageHeaderSize > UINT32_MAX) return nullptr;
    void* block = EngineHeap::AllocCategory(mCategory, payload + kPageHeaderSize, 32);
    if (!block) return nullptr;
    Page* page = new (block) Page{payload, mNextPageId++, nullptr};
    if (mpLastPage) mpLastPage->mpNext = page;
    else mpFirstPage = page;
    mpLastPage = page;
    ++mPageCount;
    mTotalPageBytes += payload;
    return page;
}

void LinearHeap::DestroyWrappers(Context* context) {
    ObjWrapperBase* wrapper = context->mpFirstWrapper;
    context->mpFirstWrapper = nullptr;
    context->mWrapperCount = 0;
    while (wrapper) {
        // Read first, as the link is destroyed with the wrapper. The list runs newest first, so
        // objects go in reverse order of tracking.
        ObjWrapperBase* next = wrapper->mpNext;
        wrapper->~ObjWrapperBase();
        wrapper = next;
    }
}

LinearHeap::Context* LinearHeap::PushContext() {
    Page* savedPage = mpCurrentPage;
    const uint32_t savedOffset = CurrentOffset();
    // Saved before the context itself is allocated, so popping releases it too.
    void* memory = Alloc(sizeof(Context), alignof(Context));
    if (!memory) return nullptr;
    Context* context = new (memory) Context{nullptr, 0, savedPage, savedOffset, mpContext};
    mpContext = context;
    return context;
}

void LinearHeap::PopContext() {
    if (mpContext == &mRoot) return;
    Context* context = mpContext;
    DestroyWrappers(context);
    SetCurrent(context->mpSavedPage, context->mSavedOffset);
    // The context lies in the space just released, but rewinding moves only the cursor, so its
    // fields can still be read.
    mpContext = context->mpPrevious;
}

void LinearHeap::Reset() {
    while (mpContext != &mRoot) PopContext();
    DestroyWrappers(&mRoot);
    SetCurrent(mpFirstPage, 0);
}

void LinearHeap::FreeAll() {
    Reset();
    for (Page* page = mpFirstPage; page;) {
        Page* next = page->mpNext;
        EngineHeap::Free(page);
        page = next;
    }
    mpFirstPage = mpLastPage = nullptr;
    SetCurrent(nullptr, 0);
    mPageCount = 0;
    // Ids start over here, so an id kept from before FreeAll may name a different page later.
    mNextPageId = 0;
    mTotalPageBytes = 0;
}

bool LinearHeap::FreeFirstPage() {
    Page* page = mpFirstPage;
    if (!page) return false;
    if (mpContext != &mRoot) return false;
    const unsigned char* payload = PayloadOf(page);
    // Only wrapped objects are found this way. Plain data in the page is not tracked, so the
    // caller must be done with it.
    for (ObjWrapperBase* w = mRoot.mpFirstWrapper; w; w = w->mpNext) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(w);
        if (p >= payload && p < payload + page->mSize) return false;
    }
    mpFirstPage = page->mpNext;
    if (!mpFirstPage) mpLastPage = nullptr;
    // Pages after the current one hold nothing live, so allocation may restart at the new first page.
    if (mpCurrentPage == page) SetCurrent(nullptr, 0);
    --mPageCount;
    mTotalPageBytes -= page->mSize;
    if (mPageCount == 0) {
        SetCurrent(nullptr, 0);
        mTotalPageBytes = 0;
    }
    EngineHeap::Free(page);
    return true;
}

int32_t LinearHeap::PageIdOf(const void* pointer) const {
    const unsigned char* p = static_cast<const unsigned char*>(pointer);
    for (Page* page = mpFirstPage; page; page = page->mpNext) {
        const unsigned char* payload = PayloadOf(page);
        if (p >= payload && p < payload + page->mSize) return static_cast<int32_t>(page->mId);
    }
    return -1;
}
