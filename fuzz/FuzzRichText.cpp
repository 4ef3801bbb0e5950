// Target of rich-text markup as players or servers may type it: style tags, font and image names, escapes
// and broken UTF-8, laid out into lines and pages at a width and line limit from the first bytes, with the
// first page's quads built and the reveal fractions asked.

#include "fuzz/FuzzTargets.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text2.h"

#include <mutex>

namespace {

// Every code below 0x3100 has a glyph 8 wide advancing 10 on one of two pages, so the markup alone decides
// what is laid out.
void RegisterFuzzFont() {
    static std::once_flag made;
    std::call_once(made, [] {
        Font* font = EngineNew<Font>();
        font->mHeight = 20.0f;
        font->mBase = 16.0f;
        font->mbUnicode = true;
        for (int page = 0; page < 2; ++page) {
            RxTexture* texture = EngineNew<RxTexture>();
            texture->mWidth = 64;
            texture->mHeight = 64;
            font->mTexturePages.Push(Ptr<RxTexture>(texture));
        }
        Font::GlyphInfo glyph;
        glyph.mGlyph = {0.0f, 0.25f, 0.0f, 0.5f};
        glyph.mWidth = 8.0f;
        glyph.mHeight = 12.0f;
        glyph.mXAdvance = 10.0f;
        for (uint32_t code : {0u, 9u, 32u, 65u, 97u, 0xE9u, 0x3001u, 0x3002u, 0x30A2u}) {
            glyph.mTexturePage = int32_t(code & 1u);
            font->mGlyphInfo[code] = glyph;
        }
        HandleObjectInfoTable::CreateForObject(font, TypeDescriptionOf<Font>(), true, Symbol("fuzz.font"));
    });
}

} // namespace

int FuzzRichText(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    RegisterFuzzFont();
    if (size < 2) return 0;
    RenderObject_Text2* text = EngineNew<RenderObject_Text2>(nullptr);
    if (!text) return 0;
    text->SetFont(Handle<Font>(String("fuzz.font")));
    // Widths of 0 to 2.55 (0 to 255 layout units), 0 to 7 lines a page, the four alignments.
    text->SetWrapWidth(float(data[0]) / 100.0f);
    text->SetMaxLines(int32_t(data[1] & 7u));
    EnumHTextAlignmentType alignment;
    alignment.mVal = int32_t(data[1] >> 6);
    text->SetHorizontalAlignment(alignment);
    text->SetShadowHeight((data[1] & 8u) ? 2.0f : 0.0f);
    text->SetBackground((data[1] & 16u) != 0);
    text->SetText(String(reinterpret_cast<const char*>(data + 2), size - 2));
    const int32_t pages = text->GetPageCount();
    text->RebuildGeometry();
    Vector2 low, high;
    text->GetExtents(low, high);
    TextLayout& layout = text->GetLayout();
    for (float fraction : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f}) layout.PageFromFraction(fraction);
    for (int32_t page = -1; page <= pages; ++page) layout.PageStartFraction(page);
    text->VisibleQuadCount();
    EngineDelete(text);
    return 0;
}
