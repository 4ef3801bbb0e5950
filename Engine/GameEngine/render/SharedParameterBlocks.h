#pragma once

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/render/RxEffectParameters.h"

#include <cstdint>
#include <map>

class RenderResourceUpdateQueue;
class RxEffectParameterGroup;

// A caller's hold on a shared block; (-1, -1) holds none.
struct SharedBlockHandle {
    int16_t mPageId = -1;
    int16_t mSlot = -1;

    bool IsNone() const { return mPageId == -1 && mSlot == -1; }
};

// FNV-1 steps over the bytes, started from 0 (not the offset basis).
uint32_t HashSharedDescription(const void* bytes, uint32_t size);

// 256 blocks of one type in one parameter buffer, with their reference counts and descriptions.
struct SharedParameterPage {
    static constexpr int32_t kSlotCount = 256;
    static constexpr uint32_t kMaxDescriptionBytes = 140;

    SharedParameterPage* mpPrev = nullptr;
    SharedParameterPage* mpNext = nullptr;
    RxEffectParameterBuffer* mpBuffer = nullptr;
    int32_t mNextFree[kSlotCount];
    int32_t mRefCounts[kSlotCount] = {};
    uint32_t mHashes[kSlotCount] = {};
    // The description each used slot was written from: equal hashes of different descriptions must not
    // share a block.
    unsigned char mDescriptions[kSlotCount][kMaxDescriptionBytes] = {};
    int32_t mFreeHead = 0;
    uint16_t mPageId = 0;
};

struct SharedParameterPool {
    using SlotMap = std::multimap<uint32_t, std::pair<SharedParameterPage*, int32_t>, std::less<uint32_t>,
                                  StdAllocator<std::pair<const uint32_t, std::pair<SharedParameterPage*, int32_t>>>>;

    int32_t mType = 0;
    uint32_t mDescriptionBytes = 0;
    int32_t mPageCount = 0;
    SharedParameterPage* mpHead = nullptr;
    SharedParameterPage* mpTail = nullptr;
    SlotMap mMap;
    uint16_t mNextPageId = 0;
    // Blocks written (each one parameter write queued).
    uint32_t mUploads = 0;
};

// The constant blocks draws share: one copy of each distinct material, texture-transform and outline block,
// handed out by reference-counted handles. Identical descriptions (same hash, same bytes) share a block.
//
// Lifecycle: Create at graphics start-up, Get* and Release* while frames are built (game thread only),
// Destroy at shutdown releases the pages' buffers.
class SharedParameterBlocks {
public:
    enum PoolIndex : int32_t { ePool_Material = 0, ePool_Texture = 1, ePool_Outline = 2, ePool_Count = 3 };

    static void Create();
    static void Destroy();
    static SharedParameterBlocks* Get() { return spInstance; }

    // Each gives up the handle's old block, binds the shared block of the description in the group (type 5,
    // 4 or 8) and answers its word offset in the page buffer; -1 when memory is short (the handle then holds
    // none).
    int32_t GetMaterialBlock(SharedBlockHandle& handle, RxEffectParameterGroup* group, RenderResourceUpdateQueue* queue,
                             const RxMaterialDesc& desc);
    // 24 floats.
    int32_t GetTextureBlock(SharedBlockHandle& handle, RxEffectParameterGroup* group, RenderResourceUpdateQueue* queue,
                            const float* block);
    // 11 floats.
    int32_t GetOutlineBlock(SharedBlockHandle& handle, RxEffectParameterGroup* group, RenderResourceUpdateQueue* queue,
                            const float* outline);
    void ReleaseMaterialBlock(SharedBlockHandle& handle) { Release(mPools[ePool_Material], handle); }
    void ReleaseTextureBlock(SharedBlockHandle& handle) { Release(mPools[ePool_Texture], handle); }
    void ReleaseOutlineBlock(SharedBlockHandle& handle) { Release(mPools[ePool_Outline], handle); }

    const SharedParameterPool& GetPool(int32_t index) const { return mPools[index]; }
    // The page of that id, or null.
    static SharedParameterPage* FindPage(const SharedParameterPool& pool, int32_t pageId);

    // Through Create and Destroy only.
    SharedParameterBlocks();
    ~SharedParameterBlocks();
    SharedParameterBlocks(const SharedParameterBlocks&) = delete;
    SharedParameterBlocks& operator=(const SharedParameterBlocks&) = delete;

private:
    using Writer = void (*)(float* out, const void* description);
    int32_t GetBlock(SharedParameterPool& pool, SharedBlockHandle& handle, RxEffectParameterGroup* group,
                     RenderResourceUpdateQueue* queue, const void* description, Writer writer);
    bool AllocateSlot(SharedParameterPool& pool, uint32_t hash, const void* description, SharedParameterPage*& page,
                      int32_t& slot);
    static void Release(SharedParameterPool& pool, SharedBlockHandle& handle);

    SharedParameterPool mPools[ePool_Count];

    static inline SharedParameterBlocks* spInstance = nullptr;
};
