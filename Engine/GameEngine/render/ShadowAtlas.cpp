/*
 * Finds room in render targets for the frame's shadow maps and makes the views that draw them.
 * CreateShadowMapPass is where a record enters: it takes a dedicated target or asks the atlas,
 * then builds a view and one pass over the area it was given. The atlas searches its pages of the
 * wanted usage and adds a page when none has room. Each page cuts maps out of a list of free
 * rectangles, and the small records describing those rectangles circulate between the pages and
 * the atlas's list of spent ones. Pages and records come from the frame heap, so Init has to
 * supply it before the first request.
 */
#include "GameEngine/render/ShadowAtlas.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderTargetPool.h"

namespace {

// Serves the free list of a page as well as the atlas's list of spent records. Both links are
// overwritten, so the record must already be out of any list.
void AppendAtlasRect(ShadowAtlasRect*& first, ShadowAtlasRect*& last, int32_t& count, ShadowAtlasRect* rect) {
    rect->mpPrev = last;
    rect->mpNext = nullptr;
    if (last)
        last->mpNext = rect;
    else
        first = rect;
    last = rect;
    ++count;
}

// The ends and the count passed in must belong to the list that holds the record; with another
// list's ends, a first or last record would leave its own list pointing at it.
void UnlinkAtlasRect(ShadowAtlasRect*& first, ShadowAtlasRect*& last, int32_t& count, ShadowAtlasRect* rect) {
    if (rect->mpPrev)
        rect->mpPrev->mpNext = rect->mpNext;
    else
        first = rect->mpNext;
    if (rect->mpNext)
        rect->mpNext->mpPrev = rect->mpPrev;
    else
        last = rect->mpPrev;
    rect->mpPrev = rect->mpNext = nullptr;
    --count;
}

} // namespace

DynamicTargetSettings ShadowMapTargetSettings() {
    DynamicTargetSettings settings;
    settings.mClearDepth = 1.0f;
    settings.mClearStencil = 0;
    return settings;
}

ShadowAtlasRect* ShadowAtlas::TakeRect() {
    // Spent records are used up before the heap is asked, so repeated splits don't take new memory
    // each time.
    if (ShadowAtlasRect* rect = mpFirstFreeNode) {
        UnlinkAtlasRect(mpFirstFreeNode, mpLastFreeNode, mFreeNodeCount, rect);
        return rect;
    }
    return mpHeap ? mpHeap->New<ShadowAtlasRect>() : nullptr;
}

void ShadowAtlas::GiveBack(ShadowAtlasRect* rect) {
    if (rect) AppendAtlasRect(mpFirstFreeNode, mpLastFreeNode, mFreeNodeCount, rect);
}

// First fit in list order, not best fit. On failure neither the page nor the output changes, so
// Allocate can pass the same output on to the next page.
bool ShadowAtlasPage::TryPlace(ShadowAtlas& atlas, int32_t width, int32_t height, ShadowMapTarget& out) {
    ShadowAtlasRect* r = mpFirstFree;
    while (r && (r->mWidth < width || r->mHeight < height)) r = r->mpNext;
    if (!r) return false;
    // Both records are taken before the page is touched; if one is missing, the other goes back
    // and the free list is still whole.
    ShadowAtlasRect* a = atlas.TakeRect();
    ShadowAtlasRect* b = atlas.TakeRect();
    if (!a || !b) {
        atlas.GiveBack(a);
        atlas.GiveBack(b);
        return false;
    }
    const int32_t dw = r->mWidth - width;
    const int32_t dh = r->mHeight - height;
    // The longer leftover side gets the undivided strip. A 512 map in an empty 1024 page leaves
    // 512 x 1024 at (512, 0) and 512 x 512 at (0, 512); four such maps fill the page.
    if (dw >= dh) {
        // The strip right of the map keeps the full height.
        *a = ShadowAtlasRect{nullptr, nullptr, r->mX + width, r->mY, dw, r->mHeight};
        *b = ShadowAtlasRect{nullptr, nullptr, r->mX, r->mY + height, width, dh};
    } else {
        *a = ShadowAtlasRect{nullptr, nullptr, r->mX + width, r->mY, dw, height};
        *b = ShadowAtlasRect{nullptr, nullptr, r->mX, r->mY + height, r->mWidth, dh};
    }
    // An exact fit leaves strips of no width or height. They return as spent records instead of
    // lengthening the search for free space.
    for (ShadowAtlasRect* part : {a, b}) {
        if (part->mWidth > 0 && part->mHeight > 0)
            AppendAtlasRect(mpFirstFree, mpLastFree, mFreeCount, part);
        else
            atlas.GiveBack(part);
    }
    out.mId = mTargetId;
    // Texels become fractions of a 1024 edge: a 512 map at x 512 gets offset 0.5 and scale 0.5.
    out.mUOffset = float(r->mX) * ShadowAtlas::kTexelToFraction;
    out.mVOffset = float(r->mY) * ShadowAtlas::kTexelToFraction;
    out.mUScale = float(width) * ShadowAtlas::kTexelToFraction;
    out.mVScale = float(height) * ShadowAtlas::kTexelToFraction;
    // The used rectangle is released last, because its position is still read for the strips and
    // the fractions above.
    UnlinkAtlasRect(mpFirstFree, mpLastFree, mFreeCount, r);
    atlas.GiveBack(r);
    return true;
}

ShadowAtlasPage* ShadowAtlas::AddPage(RenderTargetContext& targets, int32_t usage, int32_t width, int32_t height) {
    if (!mpHeap) return nullptr;
    // A request larger than the minimum edge gets a page that fits it; a smaller one leaves room
    // for later maps.
    const int32_t pageWidth = width > kMinimumPageEdge ? width : kMinimumPageEdge;
    const int32_t pageHeight = height > kMinimumPageEdge ? height : kMinimumPageEdge;
    const int32_t id = targets.AcquireDynamic(pageWidth, pageHeight, usage, ShadowMapTargetSettings());
    if (id < 0) return nullptr;
    ShadowAtlasPage* page = mpHeap->New<ShadowAtlasPage>();
    ShadowAtlasRect* whole = page ? TakeRect() : nullptr;
    if (!whole) return nullptr;
    *whole = ShadowAtlasRect{nullptr, nullptr, 0, 0, pageWidth, pageHeight};
    // The page starts as one free rectangle over the whole target, so the request that caused it
    // fits at (0, 0).
    AppendAtlasRect(page->mpFirstFree, page->mpLastFree, page->mFreeCount, whole);
    page->mTargetId = id;
    page->mUsage = usage;
    page->mpPrev = mpLastPage;
    if (mpLastPage)
        mpLastPage->mpNext = page;
    else
        mpFirstPage = page;
    mpLastPage = page;
    ++mPageCount;
    return page;
}

ShadowMapTarget ShadowAtlas::Allocate(RenderTargetContext& targets, int32_t width, int32_t height, int32_t usage) {
    ShadowMapTarget out;
    // Older pages are tried first, and only those of the same usage, since a page is one target
    // with one usage.
    for (ShadowAtlasPage* page = mpFirstPage; page; page = page->mpNext)
        if (page->mUsage == usage && page->TryPlace(*this, width, height, out)) return out;
    ShadowAtlasPage* page = AddPage(targets, usage, width, height);
    if (page && page->TryPlace(*this, width, height, out)) return out;
    return ShadowMapTarget();
}

ShadowMapTarget AllocateDedicatedShadowMap(RenderTargetContext& targets, int32_t width, int32_t height, int32_t usage,
                                           const char* name) {
    ShadowMapTarget out;
    const int32_t id = targets.AcquireDynamic(width, height, usage, ShadowMapTargetSettings());
    if (id < 0) return out;
    targets.SetDynamicName(id, "ShadowMap %s", name ? name : "");
    out.mId = id;
    out.mUScale = out.mVScale = 1.0f;
    return out;
}

bool CreateShadowMapPass(ShadowContext& context, Camera& lightCamera, ShadowRecord& record, int32_t mapSize,
                         const char* lightName, bool cascadeView, bool dedicated) {
    // Cleared first, so that each early return leaves the record without a view. The builders
    // ignore the answer and rely on this null when they attach casters.
    record.mpShadowMapView = nullptr;
    if (!context.mpRenderScene || !context.mpTargets) return false;
    RenderTargetContext& targets = *context.mpTargets;
    RenderTargetTable* table = targets.GetTargetTable();
    if (!table) return false;
    const char* name = lightName ? lightName : "";
    if (dedicated)
        record.mMapTarget = AllocateDedicatedShadowMap(targets, mapSize, mapSize, eRenderTargetUsage_ShadowMap24, name);
    else if (context.mpAtlas)
        record.mMapTarget = context.mpAtlas->Allocate(targets, mapSize, mapSize, eRenderTargetUsage_ShadowMap24);
    else
        record.mMapTarget = ShadowMapTarget();
    if (record.mMapTarget.mId < 0) return false;

    RenderViewDesc desc;
    desc.mpCamera = &lightCamera;
    // Scale comes before offset in this array. An atlas map is confined to its rectangle, a
    // dedicated one covers its target.
    desc.mRelativeViewport[0] = record.mMapTarget.mUScale;
    desc.mRelativeViewport[1] = record.mMapTarget.mVScale;
    desc.mRelativeViewport[2] = record.mMapTarget.mUOffset;
    desc.mRelativeViewport[3] = record.mMapTarget.mVOffset;
    desc.mMinDepth = 0.0f;
    desc.mMaxDepth = 1.0f;
    desc.mBorder = 1;
    desc.mViewKind = 1;
    // A cascade's window may hold only some of the casters attached to it, so those are culled; a
    // per-caster view is fitted to its single caster.
    desc.mbCulling = cascadeView;
    desc.mbEnabled = true;
    RenderView* view = context.mpRenderScene->AddView(desc);
    if (!view) return false;
    view->SetName("ShadowMap %s", name);

    RenderPassDesc pass;
    pass.mPassIndex = 8;
    pass.mDeviceState = 2;
    // The same target is named twice: the pass takes its index in the target table, while the
    // context's list of uses takes the target id.
    RenderTargetPairs ids;
    ids.SetFifthId(record.mMapTarget.mId);
    pass.mTargets.SetFifthId(targets.GetTargetIndex(record.mMapTarget.mId));
    // A cascade's depth range limits its apply draw, not the map: the map pass keeps 0 to 1.
    pass.mDepthBounds[0] = 0.0f;
    pass.mDepthBounds[1] = 1.0f;
    if (!view->AddPass(pass, *table)) return false;
    // The use is recorded only once the pass exists, and the record gets its view last, when
    // nothing can fail any more.
    targets.AddPassUses(ids);
    record.mpShadowMapView = view;
    return true;
}
