/*
 * Turns a string into one draw item made of textured quads. The formatting and String entry points
 * both end in DrawString, which adds the item to the pass, lets LayoutGlyphQuads fill dynamic
 * vertices and then sets the draw range from the number of quads written. The font is fetched
 * through one handle shared by all calls. The item is added before its vertices exist, so a string
 * without visible glyphs still gives an item, with zero triangles.
 */
#include "GameEngine/text/DebugText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "GameEngine/text/Font.h"

namespace {

// Constructed on the first call; returned by reference so that GetDebugFont binds this one handle
// and later calls find it bound.
Handle<Font>& DebugFontHandle() {
    static Handle<Font> handle;
    return handle;
}

// Vertex layout 7: x, y, u, v.
constexpr int32_t kGlyphVertexFormat = 7;
// The static quad-list index buffer.
constexpr int32_t kQuadListIndices = 1;
constexpr uint32_t kTriangleList = 4;

} // namespace

namespace DebugText {

Font* GetDebugFont() {
    Handle<Font>& handle = DebugFontHandle();
    // The address is set only while the handle has nothing loaded, so a missing font is tried
    // again on the next call.
    if (!handle.EnsureLoaded()) handle.SetObjectInfoFromAddress(ResourceAddress(Symbol("default.font")), TypeDescriptionOf<Font>());
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return nullptr;
    record->SetFrameUsed(EngineCounters::FrameCounter());
    Font* font = handle.GetObject();
    if (font) font->MarkUsedThisFrame();
    return font;
}

int32_t LayoutGlyphQuads(const Font& font, const char* text, int32_t length, float* out, int32_t maxGlyphs) {
    float x = 0.0f, y = 0.0f;
    int32_t written = 0;
    for (int32_t i = 0; text && i < length && written < maxGlyphs; ++i) {
        // Bytes are signed: 0x80 and above become the codes 0xFFFFFF80 and above.
        const int32_t c = int32_t(int8_t(text[i]));
        // Each code moves the pen by itself: the pair 13, 10 goes down two font heights.
        if (c == 10 || c == 13) {
            x = 0.0f;
            y += font.mHeight;
            continue;
        }
        const Font::GlyphInfo* glyph = font.FindGlyph(uint32_t(c));
        if (!glyph) continue;
        if (glyph->mWidth > 0.0f && c != 32) {
            const float l = glyph->mGlyph.left, r = glyph->mGlyph.right, t = glyph->mGlyph.top, b = glyph->mGlyph.bottom;
            const float x0 = x + glyph->mXOffset, y0 = y + glyph->mYOffset;
            const float x1 = x0 + glyph->mWidth, y1 = y0 + glyph->mHeight;
            // Corners run top left, bottom left, bottom right, top right. With the pen at x = 10,
            // an offset of 1 and a width of 8, the quad spans x from 11 to 19.
            const float quad[kFloatsPerGlyph] = {x0, y0, l, t, x0, y1, l, b, x1, y1, r, b, x1, y0, r, t};
            std::memcpy(out + written * kFloatsPerGlyph, quad, sizeof(quad));
            ++written;
        }
        // Spaces and glyphs without a quad get here too, which keeps the gap they stand for.
        x += glyph->mXAdvance;
    }
    return written;
}

RenderInst* DrawString(RenderView& view, const DebugBillboardParams& params, const Vector2& position, const char* text,
                       int32_t length) {
    RenderPass* pass = view.GetPass(params.mPassIndex);
    if (!pass || !view.mpHeap) return nullptr;
    RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple_Texture, params.mFeatures,
                                                   GetBlendModeEffectFeatures(params.mBlendMode), params.mBlendMode);
    Font* font = effect ? GetDebugFont() : nullptr;
    if (!font) return nullptr;
    const float width = float(params.mWidth), height = float(params.mHeight);
    Matrix4 world;
    // The position is a fraction of the target: x = 0.5 on a width of 1280 starts the text at
    // pixel 640.
    world.ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), Quaternion(), Vector3(position.x * width, position.y * height, 0.0f));
    Matrix4 projection;
    projection.SetOrthographic(0.0f, width, height, 0.0f, 0.0f, 1.0f);
    RxTexture* page = font->mTexturePages.GetSize() > 0 ? font->mTexturePages[0].Get() : nullptr;
    if (page) page->MarkUsedThisFrame();
    RenderInst* inst = DebugDraw::AddTexturedItem(*pass, *view.mpHeap, effect, page, params.mColor, projection, world,
                                                  params.mRenderState, params.mSortKey);
    if (!inst) return nullptr;
    // A byte gives at most one quad, so the length bounds the vertices needed. 20000 bytes are
    // held to 16383 quads, or 65532 vertices. The layout still gets the full length, because
    // spaces and line breaks use up no quads.
    const int32_t capacity = text && length > 0 ? std::min(length, kMaxGlyphs) : 0;
    int32_t glyphs = 0;
    if (capacity > 0) {
        DynamicDrawResult result;
        auto* vertices = static_cast<float*>(DynamicDrawPool::AcquireVertices(
            result, RenderFrameManager::CurrentUpdateQueue(), kGlyphVertexFormat, 4 * capacity, kQuadListIndices));
        if (vertices) {
            glyphs = LayoutGlyphQuads(*font, text, length, vertices, capacity);
            inst->mpVertexArray = result.TakeVertexArray();
        }
    }
    // The last vertex is inclusive: 3 glyphs give 0 to 11. With no glyphs the subtraction would
    // wrap to 0xFFFFFFFF, hence the test.
    if (glyphs > 0) inst->SetDrawRange(0, uint32_t(4 * glyphs - 1));
    inst->AddBinding(*view.mpHeap, kTriangleList, 0, uint32_t(2 * glyphs), 1);
    return inst;
}

RenderInst* DrawStdString(RenderView& view, const DebugBillboardParams& params, const Vector2& position,
                          const String& text) {
    // The stored size is passed on, so a zero byte inside the String does not end the text, as it
    // does in DrawStringFormat.
    return DrawString(view, params, position, text.c_str(), int32_t(text.size()));
}

RenderInst* DrawStringFormat(RenderView& view, const DebugBillboardParams& params, const Vector2& position,
                             const char* format, ...) {
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    buffer[0] = '\0';
    const int written = format ? std::vsnprintf(buffer, sizeof(buffer), format, arguments) : 0;
    va_end(arguments);
    if (written < 0) return nullptr;
    // Measured again because vsnprintf answers the untruncated length: for 3000 characters it
    // returns 3000 while the buffer holds 2047.
    return DrawString(view, params, position, buffer, int32_t(std::strlen(buffer)));
}

} // namespace DebugText
