/*
 * Lends out render target textures and takes them back, keeping one record per texture on either
 * the free or the in-use list. Acquire moves a matching free record to the in-use list, or has
 * Create make one when nothing fits; Release moves it back. Detach takes a record out of the pool
 * for good, and Purge and Clear delete records. The two lists are static and have no lock, so
 * calls that touch them must not overlap.
 */
#include "GameEngine/render/RenderTargetPool.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxTexture.h"

#include <algorithm>

RenderTargetPool::List RenderTargetPool::sFree;
RenderTargetPool::List RenderTargetPool::sInUse;

namespace {

// The defaults stand for usages 0 and 1 and for numbers the switch does not list: linear ARGB8
// with the sampler's filter setting left as it is.
struct UsageTexture {
    int32_t mFormat = eSurface_ARGB8;
    bool mbSrgb = false;
    int32_t mAccess = 1;
    int32_t mFiltered = -1; // -1: unchanged
};

// Fields left out of a braced result keep their defaults, so {eSurface_RGB565} is also linear with
// access 1. Usages 11 and 12 depend on the device: with capability 0, usage 11 gives DepthPCF16
// with filtering on, without it Depth16 with filtering off.
UsageTexture TextureForUsage(int32_t usage) {
    const bool pcf = RenderDevice::HasCapability(0);
    switch (usage) {
    case 2: return {eSurface_ARGB8, true};
    case 3: return {eSurface_RGB565};
    case 4: return {eSurface_RGBA16F};
    case 5: return {eSurface_RGBA32F};
    case 6: return {38};
    case 7: return {eSurface_RG16F};
    case 8: return {eSurface_RG16};
    case 9: return {eSurface_R16F, false, 1, 0};
    case 10: case 16: return {eSurface_R32F, false, 1, 0};
    case 11: return {pcf ? eSurface_DepthPCF16 : eSurface_Depth16, false, 1, pcf ? 1 : 0};
    case 12: return {pcf ? eSurface_DepthPCF24 : eSurface_Depth24, false, 1, pcf ? 1 : 0};
    case 13: return {eSurface_Depth24, false, 1, 0};
    case 14: return {eSurface_DepthStencil32, false, 1, 0};
    case 15: return {eSurface_DepthStencil32, false, 2, 0};
    default: return {};
    }
}

} // namespace

// Usages 6, 8, 9 and 10 get a texture format above but have no name here, so the dumps print them
// as "Unknown".
const char* RenderTargetUsageName(int32_t usage) {
    switch (usage) {
    case -1: return "eRenderTargetUsage_Unused";
    case 0: return "eRenderTargetUsage_Default";
    case 1: return "eRenderTargetUsage_RGBA8";
    case 2: return "eRenderTargetUsage_sRGBA8";
    case 3: return "eRenderTargetUsage_RGB565";
    case 4: return "eRenderTargetUsage_RGBA16F";
    case 5: return "eRenderTargetUsage_RGBA32F";
    case 7: return "eRenderTargetUsage_RG16F";
    case 11: return "eRenderTargetUsage_ShadowMap16";
    case 12: return "eRenderTargetUsage_ShadowMap24";
    case 13: return "eRenderTargetUsage_Depth";
    case 14: return "eRenderTargetUsage_DepthStencil";
    case 15: return "eRenderTargetUsage_WriteOnlyDepthStencil";
    case 16: return "eRenderTargetUsage_LinearDepth";
    default: return "Unknown";
    }
}

// The record must be in no list, because its old links are overwritten. Adding at the tail keeps
// the free list in order of release.
void RenderTargetPool::Append(List& list, PooledRenderTarget* record) {
    record->mpPrev = list.mpTail;
    record->mpNext = nullptr;
    if (list.mpTail)
        list.mpTail->mpNext = record;
    else
        list.mpHead = record;
    list.mpTail = record;
    ++list.mCount;
}

// The record must be in this very list: the head, tail and count that change are those of the list
// passed in, and nothing checks it.
void RenderTargetPool::Unlink(List& list, PooledRenderTarget* record) {
    if (record->mpPrev)
        record->mpPrev->mpNext = record->mpNext;
    else
        list.mpHead = record->mpNext;
    if (record->mpNext)
        record->mpNext->mpPrev = record->mpPrev;
    else
        list.mpTail = record->mpPrev;
    record->mpPrev = record->mpNext = nullptr;
    --list.mCount;
}

PooledRenderTarget* RenderTargetPool::Find(List& list, RxTexture* texture) {
    for (PooledRenderTarget* record = list.mpHead; record; record = record->mpNext)
        if (record->mpTexture.Get() == texture) return record;
    return nullptr;
}

PooledRenderTarget* RenderTargetPool::Create(int32_t usage, int32_t width, int32_t height, int32_t mipLevels) {
    // The texture parameters hold 16-bit sizes, so a width of 65536 would turn into 0; such sizes
    // are refused before anything is allocated.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return nullptr;
    PooledRenderTarget* record = EngineNew<PooledRenderTarget>();
    if (!record) return nullptr;
    const UsageTexture made = TextureForUsage(usage);
    RxSamplerStateBlock sampler;
    if (made.mFiltered >= 0) sampler.SetField(RxSamplerStateBlock::eSamplerFiltered, uint32_t(made.mFiltered));
    sampler.SetField(RxSamplerStateBlock::eSamplerAddressU, 0);
    sampler.SetField(RxSamplerStateBlock::eSamplerAddressV, 0);
    RxTextureCreateParams params;
    params.mFormat = made.mFormat;
    params.mGamma = made.mbSrgb ? eSurfaceGamma_sRGB : eSurfaceGamma_Linear;
    params.mUsage = eResourceUsage_RenderTarget;
    params.mAccess = made.mAccess;
    params.mWidth = uint16_t(width);
    params.mHeight = uint16_t(height);
    // A negative level count becomes 0, since a cast of -1 to 16 bits would ask for 65535 levels.
    params.mMipCount = uint16_t(std::max(mipLevels, 0));
    record->mpTexture = EngineNew<RxTexture>();
    if (!record->mpTexture) {
        EngineDelete(record);
        return nullptr;
    }
    record->mpTexture->mSamplerState = sampler;
    if (!record->mpTexture->Create(params)) {
        DeleteDetached(record);
        return nullptr;
    }
    // The usage is kept as asked for, not the format it led to. A target of usage 0 is therefore
    // not reused for usage 1, although both are ARGB8.
    record->mUsage = usage;
    return record;
}

RxTexture* RenderTargetPool::Acquire(int32_t usage, int32_t width, int32_t height, int32_t mipLevels) {
    PooledRenderTarget* record = nullptr;
    // The first match from the head wins, which is the one released longest ago. A level count of
    // 0 or less accepts any number of levels.
    for (PooledRenderTarget* r = sFree.mpHead; r && !record; r = r->mpNext) {
        const RxTexture* texture = r->mpTexture.Get();
        if (r->mUsage == usage && texture->mWidth == uint32_t(width) && texture->mHeight == uint32_t(height) &&
            (mipLevels <= 0 || texture->mNumMipLevels == uint32_t(mipLevels)))
            record = r;
    }
    if (record) {
        Unlink(sFree, record);
    } else if (!(record = Create(usage, width, height, mipLevels))) {
        return nullptr;
    }
    Append(sInUse, record);
    // Release leaves this stamp alone, so Purge measures age from the latest Acquire.
    record->mLastUse = GetEngineFrame();
    return record->mpTexture.Get();
}

// Null, a foreign texture and a second release of the same texture all return false and change
// nothing.
bool RenderTargetPool::Release(RxTexture* texture) {
    PooledRenderTarget* record = texture ? Find(sInUse, texture) : nullptr;
    if (!record) return false;
    Unlink(sInUse, record);
    Append(sFree, record);
    return true;
}

PooledRenderTarget* RenderTargetPool::Detach(RxTexture* texture) {
    PooledRenderTarget* record = texture ? Find(sInUse, texture) : nullptr;
    if (record) Unlink(sInUse, record);
    return record;
}

// The record must already be out of its list, or its neighbours would keep pointing at freed
// memory.
void RenderTargetPool::DeleteDetached(PooledRenderTarget* record) {
    if (!record) return;
    record->mpTexture = nullptr;
    EngineDelete(record);
}

void RenderTargetPool::Purge(int32_t frames) {
    const int32_t now = GetEngineFrame();
    for (PooledRenderTarget* record = sFree.mpHead; record;) {
        // Read before the record goes, since Unlink clears its links and the deletion frees it.
        PooledRenderTarget* next = record->mpNext;
        // With frames 10 and the counter at 100, a target last used in frame 90 is deleted and one
        // from frame 91 stays.
        if (now - record->mLastUse >= frames) {
            Unlink(sFree, record);
            DeleteDetached(record);
        }
        record = next;
    }
}

// In-use records are deleted too, so whoever still holds a plain pointer from Acquire must be done
// with it.
void RenderTargetPool::Clear() {
    for (List* list : {&sFree, &sInUse})
        while (PooledRenderTarget* record = list->mpHead) {
            Unlink(*list, record);
            DeleteDetached(record);
        }
}

namespace {

void DumpList(PooledRenderTarget* head) {
    for (PooledRenderTarget* record = head; record; record = record->mpNext)
        ConsoleMessage(0, nullptr, "Render Target %s (%dx%d)\n", RenderTargetUsageName(record->mUsage),
                       int32_t(record->mpTexture->mWidth), int32_t(record->mpTexture->mHeight));
}

} // namespace

void RenderTargetPool::DumpFree() { DumpList(sFree.mpHead); }

void RenderTargetPool::DumpAll() {
    DumpList(sInUse.mpHead);
    DumpList(sFree.mpHead);
}
