#pragma once

#include <atomic>
#include <cstdint>

// Anything the render device holds memory for: textures, buffers, render targets, fonts' pages. Each
// resource counts its bytes in one memory category of the global render accounting; the count follows the
// resource when its category changes and leaves with it.
//
// Resources are counted by Ptr (the last reference releases the resource). Release deletes a resource at
// once while no render thread runs, which is always the case until the render device exists; the render
// thread then takes over deletions queued from other threads.
class RxRenderResource {
public:
    static constexpr int32_t kCategoryCount = 16;

    RxRenderResource() = default;
    RxRenderResource(const RxRenderResource&) = delete;
    RxRenderResource& operator=(const RxRenderResource&) = delete;
    virtual ~RxRenderResource();

    // Moves the resource's bytes from its category to another; nothing for the same category or one out of
    // range.
    static void SetCategory(RxRenderResource* resource, int32_t category);
    static void Release(RxRenderResource* resource);

    int32_t GetCategory() const { return mCategory; }
    uint64_t GetByteSize() const { return mByteSize; }
    // The bytes the resource holds, counted in its category.
    void SetByteSize(uint64_t bytes);

    // Bytes held by the resources of a category.
    static int64_t CategoryBytes(int32_t category);

    static void RefCountHook(RxRenderResource* resource, int delta);

private:
    std::atomic<int32_t> mRefCount{0};
    int32_t mCategory = 0;
    uint64_t mByteSize = 0;
};

// A surface that can be rendered into.
class RxRenderTarget : public RxRenderResource {
public:
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};
