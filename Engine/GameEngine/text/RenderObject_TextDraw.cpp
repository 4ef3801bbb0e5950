#include "GameEngine/text/RenderObject_Text.h"

#include <algorithm>

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/text/TextBreak.h"

template <class Place>
void RenderObject_Text::LayoutPage(const Chars& chars, Font& font, int32_t pageStart, int32_t pageEnd,
                                   Place&& place) const {
    const int32_t n = chars.Size();
    const float limit = (mFlags & eRightJustified) ? 0.0f : WrapLimit(font);
    const float step = mLeading * font.mHeight;
    const float height = MeasureBlockHeightOf(chars, font);
    float y = (mFlags & eTop) ? -font.mHeight : (mFlags & eBottom) ? height + font.mHeight : height / 2.0f;
    float x = LineStartAt(chars, pageStart, font);
    int32_t line = 0;
    auto newLine = [&](int32_t cursor) {
        x = LineStartAt(chars, cursor, font);
        y -= step;
    };
    for (int32_t i = pageStart; i < pageEnd && i < n; ++i) {
        const uint32_t c = chars.mCodes[size_t(i)];
        if (IsTextLineEnd(c)) {
            newLine(i + 1);
            continue;
        }
        const Font::GlyphInfo* glyph = chars.mGlyphs[size_t(i)];
        if (glyph && (glyph->mWidth > 0.0f || RenderEmptyChars())) {
            place(i, *glyph, x, y);
            x += chars.mAdvances[size_t(i)];
        }
        if (!Wrapping()) continue;
        const float e = (mFlags & eCentered) ? 2.0f * x : x;
        if (i + 1 < n && CanBreakBefore(chars.mCodes[size_t(i + 1)], c)) {
            float word = MeasureNextWordAt(chars, i + 1, font);
            if (mFlags & eCentered) word *= 2.0f;
            if (word + e <= limit) continue;
            while (i + 1 < pageEnd && IsTextWhiteSpace(chars.mCodes[size_t(i + 1)])) ++i;
        } else if (!(e > limit)) {
            continue;
        }
        if (line == mMaxLines - 1) return;
        ++line;
        newLine(i + 1);
    }
}

float RenderObject_Text::BlockStartY(const String& text) {
    Font* font = GetLoadedFont();
    if (!font) return 0.0f;
    const float height = MeasureBlockHeightOf(CharsOf(text), *font);
    return (mFlags & eTop) ? -font->mHeight : (mFlags & eBottom) ? height + font->mHeight : height / 2.0f;
}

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
    if (text.empty() && !(mFlags & eBackground)) return;
    mCurrentPage = PageFromReveal(text);
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    const Chars& chars = CharsOf(text);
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
        mGlyphVertexCount = 4 * count;
        mGlyphVertices.reserve(size_t(count) * 20);
        mCharTexturePages.Resize(count);
        for (int32_t i = 0; i < count; ++i) mCharTexturePages[i] = -1;
        const float h = font->mHeight;
        const int32_t pages = font->mTexturePages.GetSize();
        int32_t indices = 0;
        for (int32_t p = 0; p < pages; ++p) {
            const RxTexture* texture = font->mTexturePages[p].Get();
            const float du = texture && texture->mWidth ? 0.5f / float(texture->mWidth) : 0.0f;
            const float dv = texture && texture->mHeight ? 0.5f / float(texture->mHeight) : 0.0f;
            LayoutPage(chars, *font, pageStart, pageEnd, [&](int32_t i, const Font::GlyphInfo& g, float x, float y) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x + chars.mAdvances[size_t(i)]);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y + g.mHeight);
                if (chars.mCodes[size_t(i)] == 0x20 || g.mTexturePage != p) return;
                const float k = y + h, s = mSkew;
                const float l = g.mGlyph.left + du, r = g.mGlyph.right + du, t = g.mGlyph.top + dv,
                            b = g.mGlyph.bottom + dv;
                const float quad[20] = {x + s + g.mXOffset,       k - g.mYOffset,           0.0f, l, t,
                                        x - s + g.mXOffset,       k - g.mHeight - g.mYOffset, 0.0f, l, b,
                                        x + g.mWidth - s + g.mXOffset, k - g.mHeight - g.mYOffset, 0.0f, r, b,
                                        x + g.mWidth + s + g.mXOffset, k - g.mYOffset,      0.0f, r, t};
                mGlyphVertices.insert(mGlyphVertices.end(), std::begin(quad), std::end(quad));
                indices += 6;
                mCharTexturePages[i - pageStart] = p;
            });
            mPageQuadEnds.Push(indices);
        }
    }
    float ex = 0.0f, ey = 0.0f;
    if (mFlags & eBackground) {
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
                const float grow = (mMinHeight - (maxY - minY)) / 2.0f;
                minY -= grow;
                maxY += grow;
            }
        }
        ex = mExtrudeX;
        ey = mExtrudeY;
        const float l = minX, r = maxX, b = minY, t = maxY;
        mPlateVertices = {l - ex, t, l - ex, b, l, t + ey, l, t, l, b, l, b - ey,
                          r, t + ey, r, t, r, b, r, b - ey, r + ex, t, r + ex, b};
    }
    mExtents[0] = minX - ex;
    mExtents[1] = minY - ey;
    mExtents[2] = maxX + ex;
    mExtents[3] = maxY + ey;
}

void RenderObject_Text::Render(RenderSceneContext&) { DrawIntoViews(); }

void RenderObject_Text::DrawIntoViews() {
    ForEachView([this](RenderView* view) { DrawIntoView(view); });
    ClearViews();
}

void RenderObject_Text::DrawIntoView(RenderView*) {}
