/*
 * Lays out the current page of a text, turns it into glyph quads and an optional background plate,
 * and submits both to each collected view. DrawIntoViews passes the views to DrawIntoView, which
 * calls BuildGeometry first when NeedsRebuild says the stored page is stale. BuildGeometry gets
 * pen positions from LayoutPage and leaves vertices, cumulative index ends per font texture page,
 * and extents in the members. DrawIntoView then anchors the block on a virtual screen, culls it by
 * those extents and adds the draws, so the rebuild must come before any use of the extents.
 */
#include "GameEngine/text/RenderObject_Text.h"

#include <algorithm>

#include <cstring>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/text/TextBreak.h"
#include "GameEngine/text/TextGeometry.h"

namespace {

// Vertex layouts: x, y, z, u, v for glyphs; x, y for the plate.
constexpr int32_t kTextGlyphFormat = 8;
constexpr int32_t kPlateVertexFormat = 1;
// The static quad-list index buffer.
constexpr int32_t kTextQuadIndices = 1;
constexpr uint32_t kTextTriangles = 4;
constexpr int32_t kBlendAlpha = 1;
// Has to agree with the twelve points BuildGeometry writes and with the positions the shared plate
// indices refer to.
constexpr int32_t kPlateVertexCount = 12;
// The octagon's triangles are the rich text's too.
constexpr const uint16_t* kPlateIndices = kTextPlateIndices;
constexpr int32_t kPlateIndexCount = kTextPlateIndexCount;

} // namespace



// Walks the characters from pageStart up to pageEnd with a pen at x, y and calls place for each
// one that has a glyph and either ink or RenderEmptyChars in force. Other characters neither call
// place nor move the pen. It changes no member; the caller collects the results.
template <class Place>
void RenderObject_Text::LayoutPage(const Chars& chars, Font& font, int32_t pageStart, int32_t pageEnd,
                                   Place&& place) const {
    const int32_t n = chars.Size();
    const bool wrapping = Wrapping();
    const bool emptyChars = RenderEmptyChars();
    const float limit = (mFlags & eRightJustified) ? 0.0f : WrapLimit(font);
    const float step = mLeading * font.mHeight;
    const float height = MeasureBlockHeightOf(chars, font);
    // y grows upward and each new line subtracts step. With eTop, a font height of 20 and a
    // leading of 1.5, the lines sit at -20, -50 and -80.
    float y = (mFlags & eTop) ? -font.mHeight : (mFlags & eBottom) ? height + font.mHeight : height / 2.0f;
    float x = LineStartAt(chars, pageStart, font);
    int32_t line = 0;
    auto newLine = [&](int32_t cursor) {
        x = LineStartAt(chars, cursor, font);
        y -= step;
    };
    for (int32_t i = pageStart; i < pageEnd && i < n; ++i) {
        const uint8_t f = chars.mFlags[size_t(i)];
        // An explicit line end restarts the pen at the next character's line start. It leaves line
        // unchanged, so mMaxLines below counts wraps only.
        if (f & Chars::eLineEnd) {
            newLine(i + 1);
            continue;
        }
        if ((f & Chars::eHasGlyph) && ((f & Chars::eInked) || emptyChars)) {
            place(i, *chars.mGlyphs[size_t(i)], x, y);
            x += chars.mAdvances[size_t(i)];
        }
        if (!wrapping) continue;
        // A centred line spreads to both sides of x = 0, so the pen's distance from it is doubled
        // before it meets the full limit. With a limit of 300, a pen at 140 counts as 280; a next
        // word 15 wide adds 30, and 310 forces a wrap.
        const float e = (mFlags & eCentered) ? 2.0f * x : x;
        if (f & Chars::eBreakAfter) {
            float word = chars.mNextWordWidths[size_t(i)];
            if (mFlags & eCentered) word *= 2.0f;
            // A word that doesn't fit moves down whole, and the white space before it is skipped
            // so the new line doesn't start with a gap. Where no break is allowed, the branch
            // below wraps inside the word, after the character that crossed the limit.
            if (word + e <= limit) continue;
            while (i + 1 < pageEnd && (chars.mFlags[size_t(i + 1)] & Chars::eWhiteSpace)) ++i;
        } else if (!(e > limit)) {
            continue;
        }
        // With mMaxLines at 3, the third wrap ends the page. At 0 the comparison is with -1, which
        // line can't reach, so the number of lines is unlimited.
        if (line == mMaxLines - 1) return;
        ++line;
        newLine(i + 1);
    }
}

// Rebuilds pages, quads, plate and extents for the page the reveal is on. Clearing the dirty flag
// and stamping the frame are what stop NeedsRebuild from asking again at the next draw.
void RenderObject_Text::BuildGeometry(const String& text) {
    mbLayoutDirty = false;
    mGeometryFrame = EngineCounters::FrameCounter();
    Font* font = GetLoadedFont();
    if (!font) return;
    BuildPages(text);
    mGlyphVertices.clear();
    mPlateVertices.clear();
    mGlyphVertexCount = 0;
    mCharTexturePages.Clear();
    mPageQuadEnds.Clear();
    // Empty text with a background goes on, because the minimum width and height alone can give
    // the plate a size.
    if (text.empty() && !(mFlags & eBackground)) return;
    mCurrentPage = PageFromReveal(text);
    // Starting from zero keeps the anchor point inside the box, even if every glyph lies to one
    // side of it.
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    const Chars& chars = CharsOf(text);
    // A page ends where the next one starts, so page N needs entry N + 1 in mPageStarts.
    if (chars.Size() > 0 && mCurrentPage + 1 < mPageStarts.GetSize()) {
        const int32_t pageStart = mPageStarts[mCurrentPage];
        int32_t count = mPageStarts[mCurrentPage + 1] - pageStart;
        if (count > kMaxPageChars) {
            // Six 16-bit indices a quad: the rest of the page would leave the shared quad indices.
            ConsoleMessage(0, nullptr, "A text page of %d characters draws its first %d; %d are left out", count,
                           kMaxPageChars, count - kMaxPageChars);
            count = kMaxPageChars;
        }
        const int32_t pageEnd = pageStart + count;
        // An upper count, since spaces get no quad; DrawIntoView takes the real count from the
        // vertex array's size. The 20 floats reserved per character are four vertices of five
        // floats.
        mGlyphVertexCount = 4 * count;
        mGlyphVertices.reserve(size_t(count) * 20);
        // Filled within reserved room: resizing grows the array's capacity by the count at every rebuild.
        if (mCharTexturePages.Reserve(count))
            for (int32_t i = 0; i < count; ++i) mCharTexturePages.Push(-1);
        const float h = font->mHeight;
        const int32_t pages = font->mTexturePages.GetSize();
        struct Placed {
            int32_t i;
            const Font::GlyphInfo* glyph;
            float x, y;
        };
        // Kept between builds: a long page's placements would otherwise be a fresh mapping and its page faults
        // on every rebuild.
        static thread_local std::vector<Placed> placed;
        // The glyph pointers belong to one build only, so leftovers from the previous call must go
        // before anything reads the list.
        placed.clear();
        if (pages > 0) {
            placed.reserve(size_t(count));
            LayoutPage(chars, *font, pageStart, pageEnd, [&](int32_t i, const Font::GlyphInfo& g, float x, float y) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x + chars.mAdvances[size_t(i)]);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y + g.mHeight);
                placed.push_back({i, &g, x, y});
            });
        }
        // Layout runs once, then the placements are scanned once per texture page. This keeps each
        // page's quads contiguous in the array, so one texture and one index range can draw them.
        int32_t indices = 0;
        for (int32_t p = 0; p < pages; ++p) {
            const RxTexture* texture = font->mTexturePages[p].Get();
            // Half a texel, added to both edges so the rectangle shifts without changing size: 0.5
            // / 512 is about 0.00098. A missing texture or zero dimension gives no shift and
            // avoids the division.
            const float du = texture && texture->mWidth ? 0.5f / float(texture->mWidth) : 0.0f;
            const float dv = texture && texture->mHeight ? 0.5f / float(texture->mHeight) : 0.0f;
            for (const Placed& q : placed) {
                const Font::GlyphInfo& g = *q.glyph;
                if ((chars.mFlags[size_t(q.i)] & Chars::eSpace) || g.mTexturePage != p) continue;
                const float x = q.x, k = q.y + h, s = mSkew;
                const float l = g.mGlyph.left + du, r = g.mGlyph.right + du, t = g.mGlyph.top + dv,
                            b = g.mGlyph.bottom + dv;
                // Corners run top left, bottom left, bottom right, top right. The skew slants the
                // quad by moving the top edge right and the bottom edge left by the same amount: a
                // skew of 2 offsets them by 4.
                const float quad[20] = {x + s + g.mXOffset,       k - g.mYOffset,           0.0f, l, t,
                                        x - s + g.mXOffset,       k - g.mHeight - g.mYOffset, 0.0f, l, b,
                                        x + g.mWidth - s + g.mXOffset, k - g.mHeight - g.mYOffset, 0.0f, r, b,
                                        x + g.mWidth + s + g.mXOffset, k - g.mYOffset,      0.0f, r, t};
                mGlyphVertices.insert(mGlyphVertices.end(), std::begin(quad), std::end(quad));
                indices += 6;
                if (q.i - pageStart < mCharTexturePages.GetSize()) mCharTexturePages[q.i - pageStart] = p;
            }
            // Pushed even for a page without quads, so the position here equals the font's texture
            // page number. Ends are cumulative, six indices a quad: pages with 10, 0 and 5 quads
            // store 60, 60 and 90.
            mPageQuadEnds.Push(indices);
        }
    }
    float ex = 0.0f, ey = 0.0f;
    if (mFlags & eBackground) {
        // A box narrower than the minimum grows away from its aligned edge. Centred text with a
        // minimum of 200 gets -100 to 100.
        if (mMinWidth > maxX - minX) {
            if (mFlags & eLeftJustified) {
                maxX = mMinWidth;
            } else if (mFlags & eCentered) {
                minX = -mMinWidth / 2.0f;
                maxX = mMinWidth / 2.0f;
            } else {
                minX = maxX - mMinWidth;
            }
        }
        if (mMinHeight > maxY - minY) {
            if (mFlags & eTop) {
                minY = maxY - mMinHeight;
            } else if (mFlags & eBottom) {
                maxY = mMinHeight;
            } else {
                // Split evenly: a block 40 tall with a minimum of 100 gains 30 above and 30 below.
                const float grow = (mMinHeight - (maxY - minY)) / 2.0f;
                minY -= grow;
                maxY += grow;
            }
        }
        ex = mExtrudeX;
        ey = mExtrudeY;
        // Eight outer points form an octagon and four inner ones are the box's own corners. The
        // index list addresses them by position, so their order can't change alone.
        const float l = minX, r = maxX, b = minY, t = maxY;
        mPlateVertices = {l - ex, t, l - ex, b, l, t + ey, l, t, l, b, l, b - ey,
                          r, t + ey, r, t, r, b, r, b - ey, r + ex, t, r + ex, b};
    }
    // Minimum x and y, then maximum x and y, before scaling; the plate's extrusion is included.
    mExtents[0] = minX - ex;
    mExtents[1] = minY - ey;
    mExtents[2] = maxX + ex;
    mExtents[3] = maxY + ey;
}

void RenderObject_Text::Render(RenderSceneContext&) { DrawIntoViews(); }

// A background keeps the object drawable when the text itself is fully transparent. The view list
// is cleared even if nothing was drawn.
void RenderObject_Text::DrawIntoViews() {
    const bool seen = mColor.a * mTextAlphaScale >= 0.000001f || (mFlags & eBackground);
    if (mbDraw && seen && GetLoadedFont()) ForEachView([this](RenderView* view) { DrawIntoView(view); });
    ClearViews();
}

// The vertices hold a single page, so turning the page needs a rebuild, while revealing more of
// the same page only changes the quad count at draw time. Geometry built in the same frame as a
// refresh request counts as current.
bool RenderObject_Text::NeedsRebuild(const String& text) {
    return mbLayoutDirty || PageFromReveal(text) != mCurrentPage || mGeometryFrame < RefreshFrame();
}

void RenderObject_Text::DrawIntoView(RenderView* view) {
    RenderPass* pass = view ? view->GetPass(4) : nullptr;
    Font* font = GetLoadedFont();
    if (!pass || !view->mpHeap || !font) return;
    LinearHeap& heap = *view->mpHeap;
    const String& text = GetDisplayText();
    if (NeedsRebuild(text)) BuildGeometry(text);
    const bool plate = (mFlags & eBackground) != 0;
    if (text.empty() && !(plate && (mMinWidth >= 0.000001f || mMinHeight >= 0.000001f))) return;

    // The anchor: the agent's place, moved by the offset and the selectable box's alignment.
    Agent* agent = mpAgent.Get();
    Vector3 offset = mOffset;
    const Selectable* selectable = agent && agent->GetNode() ? agent->GetNode()->FindObjData<Selectable>(Symbol()) : nullptr;
    if (selectable) {
        const BoundingBox& box = selectable->GetBoundingBox();
        // The result is the box's top, centre or bottom: for a box from 0 to 180, that adds 180,
        // 90 or 0. With no vertical flag set, the box's height is ignored.
        if (mFlags & eVerticalMask) {
            offset.y += (box.mMin.y + box.mMax.y) / 2.0f;
            if (mFlags & eTop) offset.y += (box.mMax.y - box.mMin.y) / 2.0f;
            if (mFlags & eBottom) offset.y -= (box.mMax.y - box.mMin.y) / 2.0f;
        }
        if (mFlags & eConfine) {
            offset.x += (box.mMin.x + box.mMax.x) / 2.0f;
            offset.z += (box.mMin.z + box.mMax.z) / 2.0f;
            if (mFlags & eLeftJustified) offset.x -= (box.mMax.x - box.mMin.x) / 2.0f;
            if (mFlags & eRightJustified) offset.x += (box.mMax.x - box.mMin.x) / 2.0f;
        }
    }
    // The offset is in the agent's space, so it turns with the agent before the position is added.
    // Without an agent it serves as the world position itself.
    Vector3 world = offset;
    if (agent) {
        Vector3 turned;
        Quaternion::RotateVector(turned, offset, agent->GetWorldRotation());
        world = agent->GetWorldPosition() + turned;
    }
    Vector3 screen(0.5f, 0.5f, 0.0f);
    if (Camera* camera = view->mDesc.mpCamera) screen = camera->WorldToScreen(world);
    // Flipped so that y grows upward, as in the layout and the culling below.
    screen.y = 1.0f - screen.y;
    // Keeps the anchor far enough from the edges, in screen fractions, for the measured text to
    // fit. A width of 400 gives w = 0.4, so a centred anchor stays between 0.225 and 0.775. The
    // upper bound is applied last and wins when the text is too wide for both.
    if (mFlags & eConfine) {
        const float w = MeasureLine(text, 0) * 0.001f;
        const float k = MeasureBlockHeight(text) * 0.0005f;
        float low = w + 0.025f, high = 0.975f;
        if (mFlags & eLeftJustified) {
            low = 0.025f;
            high = 0.975f - w;
        } else if (mFlags & eCentered) {
            low = w / 2.0f + 0.025f;
            high = 0.975f - w / 2.0f;
        }
        screen.x = std::min(std::max(screen.x, low), high);
        screen.y = std::min(std::max(screen.y, k + 0.025f), 0.975f - k);
    }

    // The virtual screen: the reference height fills the render height.
    int32_t width = 0, height = 0;
    RenderResolutionGet(width, height);
    if (width <= 0 || height <= 0) {
        width = pass->mWidth > 0 ? pass->mWidth : int32_t(mReferenceScreenSize.x);
        height = pass->mHeight > 0 ? pass->mHeight : int32_t(mReferenceScreenSize.y);
    }
    const float rw = mReferenceScreenSize.x, rh = mReferenceScreenSize.y;
    if (!(rw > 0.0f) || !(rh > 0.0f) || height <= 0) return;
    // The reference width cancels out, leaving rh * width / height. With 800 by 450, a 1920 by
    // 1080 target gives 800 and a 1024 by 768 one gives 600.
    const float vw = rw * (float(width) / float(height)) / (rw / rh);
    Matrix4 projection;
    projection.SetOrthographic(0.0f, vw, 0.0f, rh, 0.0f, 100.0f);
    const Vector3 scale(mScale * mScaleNonProportional.x * font->mFontScale,
                        mScale * mScaleNonProportional.y * font->mFontScale,
                        mScale * mScaleNonProportional.z * font->mFontScale);
    const Vector3 place(vw * screen.x, rh * screen.y, 0.0f);

    // Nothing of it on the virtual screen: nothing to submit.
    const bool shadow = (mFlags & eShadow) != 0;
    // Shadow height is added after scaling because the shadow pass offsets its position in
    // virtual-screen units. Text ending at -3 with a shadow height of 5 reaches 2 and is still
    // drawn.
    const float left = mExtents[0] * scale.x + place.x;
    const float right = mExtents[2] * scale.x + place.x + (shadow ? mShadowHeight : 0.0f);
    const float bottom = mExtents[1] * scale.y + place.y - (shadow ? mShadowHeight : 0.0f);
    const float top = mExtents[3] * scale.y + place.y;
    if (right < 0.0f || left >= vw || top < 0.0f || bottom >= rh) return;

    RxRenderStateBlock state = RxRenderStateBlock::sDefault;
    state.SetBlendMode(kBlendAlpha);
    state.SetField(RxRenderStateBlock::eRSZEnable, 1);
    // Depth is tested but not written, so plate, shadow and glyphs don't block one another; their
    // order rests on the sequence in the sort key.
    state.SetField(RxRenderStateBlock::eRSZWriteEnable, 0);
    state.SetField(RxRenderStateBlock::eRSZFunc, 3);
    state.SetField(RxRenderStateBlock::eRSCullMode, 0);
    state.SetField(RxRenderStateBlock::eRSColorWriteMask, 7);
    const uint32_t variance = GetBlendModeEffectFeatures(kBlendAlpha);
    RxEffect* glyphEffect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple_Texture, 0, variance, kBlendAlpha);
    RxEffect* plateEffect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple, 0, variance, kBlendAlpha);
    if (!glyphEffect || !plateEffect) return;
    font->MarkUsedThisFrame();
    int32_t sequence = 0;

    // The size check skips a plate that the last build didn't make. If its buffers can't be
    // acquired, the text is still drawn.
    if (plate && mPlateVertices.size() == size_t(2 * kPlateVertexCount)) {
        DynamicDrawResult result;
        void* vertices = DynamicDrawPool::AcquireIndexed(result, RenderFrameManager::CurrentUpdateQueue(),
                                                         kPlateVertexFormat, kPlateVertexCount, kPlateIndexCount);
        if (vertices && result.mpIndexBlock) {
            std::memcpy(vertices, mPlateVertices.data(), mPlateVertices.size() * sizeof(float));
            std::memcpy(result.mpIndexBlock, kPlateIndices, size_t(kPlateIndexCount) * sizeof(uint16_t));
            Matrix4 object;
            object.ComposeScaled(scale, Quaternion(), place);
            const float color[4] = {mBackgroundColor.r, mBackgroundColor.g, mBackgroundColor.b,
                                    mBackgroundColor.a * mBackgroundAlphaScale};
            if (RenderInst* inst = DebugDraw::AddTexturedItem(*pass, heap, plateEffect, nullptr, color, projection,
                                                              object, state, 0)) {
                inst->SetSortKey(2, mRenderLayer, sequence++);
                inst->mpVertexArray = result.TakeVertexArray();
                inst->SetDrawRange(0, kPlateVertexCount - 1);
                inst->AddBinding(heap, kTextTriangles, 0, kPlateIndexCount / 3, 1);
            }
        }
    }
    if (text.empty() || mGlyphVertices.empty()) return;

    // The glyph quads go into the frame once and serve every page and both passes.
    DynamicDrawResult result;
    const int32_t vertexCount = int32_t(mGlyphVertices.size() / 5);
    void* vertices = DynamicDrawPool::AcquireVertices(result, RenderFrameManager::CurrentUpdateQueue(),
                                                      kTextGlyphFormat, vertexCount, kTextQuadIndices);
    if (!vertices) return;
    std::memcpy(vertices, mGlyphVertices.data(), mGlyphVertices.size() * sizeof(float));
    RxVertexArray* array = result.TakeVertexArray();
    // Pass 0 is the shadow and pass 1 the text, so the shadow gets the lower sequence numbers.
    // Without a shadow the loop starts at 1.
    for (int32_t pass2 = shadow ? 0 : 1; pass2 < 2; ++pass2) {
        const bool shadowPass = pass2 == 0;
        Matrix4 object;
        const Vector3 at = shadowPass ? Vector3(place.x + mShadowHeight, place.y - mShadowHeight, place.z) : place;
        object.ComposeScaled(scale, Quaternion(), at);
        float color[4] = {mColor.r, mColor.g, mColor.b, mColor.a * mTextAlphaScale};
        if (shadowPass) {
            color[0] = mShadowColor.r;
            color[1] = mShadowColor.g;
            color[2] = mShadowColor.b;
            // Scaled by the text's own alpha so the shadow fades along with it: 0.5 times 0.8
            // gives 0.4.
            color[3] = mColor.a * mShadowColor.a * mTextAlphaScale;
        }
        int32_t previousEnd = 0;
        for (int32_t p = 0; p < mPageQuadEnds.GetSize(); ++p) {
            const int32_t end = mPageQuadEnds[p];
            if (end <= previousEnd) continue;
            const int32_t quads = VisibleQuadCount(p);
            const int32_t start = previousEnd;
            // Advanced before the visibility test, so a page the reveal still hides doesn't shift
            // the next page's start. For ends of 60, 60 and 90, the third page starts at index 60.
            previousEnd = end;
            if (quads <= 0) continue;
            RxTexture* texture = p < font->mTexturePages.GetSize() ? font->mTexturePages[p].Get() : nullptr;
            if (texture) texture->MarkUsedThisFrame();
            RenderInst* inst =
                DebugDraw::AddTexturedItem(*pass, heap, glyphEffect, texture, color, projection, object, state, 0);
            if (!inst) return;
            inst->SetSortKey(2, mRenderLayer, sequence++);
            inst->mpVertexArray = array;
            // The last vertex must fit in 16 bits, so the count is capped at 65536, giving 65535.
            // The binding below starts at an index but counts triangles, two a quad.
            inst->SetDrawRange(0, uint16_t(std::min(vertexCount, 65536) - 1));
            inst->AddBinding(heap, kTextTriangles, uint32_t(start), uint32_t(2 * quads), 1);
        }
    }
}
