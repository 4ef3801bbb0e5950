/*
 * Hands out constant blocks by reference count so that equal descriptions share one slot of a
 * page's buffer. Each Get method passes its pool and a writer to GetBlock, which looks the
 * description up by hash and then by bytes, and on a miss takes a slot and queues the write.
 * Release undoes a hold; the last one unmaps the slot and returns it to its page's free list. Map
 * entries point at pages, which stay until the destructor, so a handle's page id can be found
 * again by walking the list.
 */
#include "GameEngine/render/SharedParameterBlocks.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"

#include <cstring>

namespace {

// GetBlock takes the description untyped, so each writer casts it back to the type that its own
// Get method passed in.
void WriteMaterial(float* out, const void* description) {
    BuildMaterialBuffer(out, *static_cast<const RxMaterialDesc*>(description));
}
void WriteTexture(float* out, const void* description) {
    CopyTextureBufferBlock(out, static_cast<const float*>(description));
}
void WriteOutline(float* out, const void* description) {
    CopyOutlineBufferBlock(out, static_cast<const float*>(description));
}

} // namespace

uint32_t HashSharedDescription(const void* bytes, uint32_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t hash = 0;
    // From a start of 0, the bytes 1, 2 give 1 and then 16777619 ^ 2 = 16777617. Leading zero
    // bytes leave the hash at 0, and differing inputs can meet in one value, so GetBlock compares
    // the bytes as well.
    for (uint32_t i = 0; i < size; ++i) hash = (hash * 16777619u) ^ p[i];
    return hash;
}

SharedParameterBlocks::SharedParameterBlocks() {
    // mDescriptionBytes governs hashing, comparing and copying, so it must not exceed a page's
    // kMaxDescriptionBytes of 140; texture takes 96 and outline 44.
    mPools[ePool_Material].mType = eEffectParameter_BufferMaterial;
    mPools[ePool_Material].mDescriptionBytes = sizeof(RxMaterialDesc);
    mPools[ePool_Texture].mType = eEffectParameter_BufferTexture;
    mPools[ePool_Texture].mDescriptionBytes = 24 * sizeof(float);
    mPools[ePool_Outline].mType = eEffectParameter_BufferOutline;
    mPools[ePool_Outline].mDescriptionBytes = 11 * sizeof(float);
}

SharedParameterBlocks::~SharedParameterBlocks() {
    for (SharedParameterPool& pool : mPools) {
        for (SharedParameterPage* page = pool.mpHead; page;) {
            SharedParameterPage* next = page->mpNext;
            RxRenderResource::Release(page->mpBuffer);
            EngineDelete(page);
            page = next;
        }
        pool.mpHead = pool.mpTail = nullptr;
        pool.mPageCount = 0;
        pool.mMap.clear();
    }
}

void SharedParameterBlocks::Create() {
    if (!spInstance) spInstance = EngineNew<SharedParameterBlocks>();
}

void SharedParameterBlocks::Destroy() {
    EngineDelete(spInstance);
    spInstance = nullptr;
}

SharedParameterPage* SharedParameterBlocks::FindPage(const SharedParameterPool& pool, int32_t pageId) {
    for (SharedParameterPage* page = pool.mpHead; page; page = page->mpNext)
        if (page->mPageId == pageId) return page;
    return nullptr;
}

bool SharedParameterBlocks::AllocateSlot(SharedParameterPool& pool, uint32_t hash, const void* description,
                                         SharedParameterPage*& outPage, int32_t& outSlot) {
    SharedParameterPage* page = pool.mpHead;
    while (page && page->mFreeHead == -1) page = page->mpNext;
    if (!page) {
        // Page ids are 16-bit and handles keep them signed: stop before they would wrap.
        if (pool.mNextPageId >= 0x7FFF) return false;
        page = EngineNew<SharedParameterPage>();
        if (!page) return false;
        page->mpBuffer = EngineNew<RxEffectParameterBuffer>();
        const int32_t blockFloats = ParameterTypes::Get(pool.mType).floatCount;
        // The page is linked into the pool only after its buffer exists, so a failure here leaves
        // the list, the id counter and the page count as they were.
        if (!page->mpBuffer || !page->mpBuffer->Allocate(SharedParameterPage::kSlotCount * blockFloats, 0)) {
            EngineDelete(page->mpBuffer);
            EngineDelete(page);
            return false;
        }
        // The free list is threaded by index: 0 leads to 1 and so on to 255, which ends it with
        // -1. mFreeHead starts at 0 in a new page.
        for (int32_t i = 0; i < SharedParameterPage::kSlotCount; ++i) page->mNextFree[i] = i + 1;
        page->mNextFree[SharedParameterPage::kSlotCount - 1] = -1;
        page->mPageId = pool.mNextPageId++;
        page->mpPrev = pool.mpTail;
        if (pool.mpTail)
            pool.mpTail->mpNext = page;
        else
            pool.mpHead = page;
        pool.mpTail = page;
        ++pool.mPageCount;
    }
    const int32_t slot = page->mFreeHead;
    page->mFreeHead = page->mNextFree[slot];
    page->mHashes[slot] = hash;
    page->mNextFree[slot] = -1;
    std::memcpy(page->mDescriptions[slot], description, pool.mDescriptionBytes);
    // The slot can be found from now on, though its count is still 0; GetBlock takes the first
    // reference.
    pool.mMap.emplace(hash, std::make_pair(page, slot));
    outPage = page;
    outSlot = slot;
    return true;
}

void SharedParameterBlocks::Release(SharedParameterPool& pool, SharedBlockHandle& handle) {
    SharedParameterPage* page = handle.IsNone() ? nullptr : FindPage(pool, handle.mPageId);
    const int32_t slot = handle.mSlot;
    // Cleared before the checks, so the caller's handle holds none on every path, even when the
    // page or the count shows nothing to release.
    handle = SharedBlockHandle();
    if (!page || slot < 0 || slot >= SharedParameterPage::kSlotCount || page->mRefCounts[slot] <= 0) return;
    if (--page->mRefCounts[slot] != 0) return;
    auto range = pool.mMap.equal_range(page->mHashes[slot]);
    // Different descriptions can share a hash, so the entry is picked by page and slot rather than
    // erased by key.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.first == page && it->second.second == slot) {
            pool.mMap.erase(it);
            break;
        }
    page->mHashes[slot] = 0;
    page->mNextFree[slot] = page->mFreeHead;
    page->mFreeHead = slot;
}

int32_t SharedParameterBlocks::GetBlock(SharedParameterPool& pool, SharedBlockHandle& handle,
                                        RxEffectParameterGroup* group, RenderResourceUpdateQueue* queue,
                                        const void* description, Writer writer) {
    // The old handle goes after the new reference is taken, so that asking again for the block one holds
    // neither frees nor re-uploads it.
    const SharedBlockHandle old = handle;
    handle = SharedBlockHandle();
    const uint32_t hash = HashSharedDescription(description, pool.mDescriptionBytes);
    SharedParameterPage* page = nullptr;
    int32_t slot = -1;
    auto range = pool.mMap.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        SharedParameterPage* candidate = it->second.first;
        if (std::memcmp(candidate->mDescriptions[it->second.second], description, pool.mDescriptionBytes) == 0) {
            page = candidate;
            slot = it->second.second;
            break;
        }
    }
    const int32_t blockFloats = ParameterTypes::Get(pool.mType).floatCount;
    if (!page) {
        if (!AllocateSlot(pool, hash, description, page, slot)) {
            // A failed request still gives up the old block; the handle stays empty and the
            // group's binding is not touched.
            SharedBlockHandle dropped = old;
            Release(pool, dropped);
            return -1;
        }
        // The queue is given bytes and the group words: with blocks of 28 floats, say, slot 3 lies
        // at byte 336 and word 84.
        const uint32_t bytes = uint32_t(blockFloats) * 4u;
        void* block = queue ? queue->AddParameterWrite(page->mpBuffer, bytes * uint32_t(slot), bytes) : nullptr;
        if (block) {
            // Float 27 of a material block is left to the buffer's contents: start from zeros.
            std::memset(block, 0, bytes);
            writer(static_cast<float*>(block), description);
        }
        ++pool.mUploads;
    }
    // Asking again for a block held once takes its count from 1 to 2 and back to 1, so Release
    // does not see it reach 0.
    ++page->mRefCounts[slot];
    SharedBlockHandle released = old;
    Release(pool, released);
    handle.mPageId = int16_t(page->mPageId);
    handle.mSlot = int16_t(slot);
    const int32_t wordOffset = blockFloats * slot;
    if (group) group->SetBuffer(pool.mType, page->mpBuffer, uint32_t(wordOffset));
    return wordOffset;
}

int32_t SharedParameterBlocks::GetMaterialBlock(SharedBlockHandle& handle, RxEffectParameterGroup* group,
                                                RenderResourceUpdateQueue* queue, const RxMaterialDesc& desc) {
    return GetBlock(mPools[ePool_Material], handle, group, queue, &desc, WriteMaterial);
}

int32_t SharedParameterBlocks::GetTextureBlock(SharedBlockHandle& handle, RxEffectParameterGroup* group,
                                               RenderResourceUpdateQueue* queue, const float* block) {
    return GetBlock(mPools[ePool_Texture], handle, group, queue, block, WriteTexture);
}

int32_t SharedParameterBlocks::GetOutlineBlock(SharedBlockHandle& handle, RxEffectParameterGroup* group,
                                               RenderResourceUpdateQueue* queue, const float* outline) {
    return GetBlock(mPools[ePool_Outline], handle, group, queue, outline, WriteOutline);
}
