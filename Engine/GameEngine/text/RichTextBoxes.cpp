/*
 * Turns styled characters and images into inline boxes and draws text and image boxes as quads.
 * Elements hand themselves to an InlineBoxBuilder, which gathers neighbouring characters of equal
 * style into one run and closes that run before an image or line break, so boxes keep the order of
 * the input. A text box and the builder must agree on widths, which is why both work with advances
 * scaled by the style. The last run stays pending until FlushText, so building has to end with
 * that call.
 */
#include "GameEngine/text/RichTextBoxes.h"

#include <algorithm>

#include "GameEngine/text/TextQuadBatch.h"

const Font::GlyphInfo* FindStyleGlyph(const TextStyle& style, uint32_t code) {
    const Font* font = style.mFont.GetObject();
    return font ? font->FindGlyph(code) : nullptr;
}

float StyleAdvance(const TextStyle& style, uint32_t code) {
    const Font::GlyphInfo* glyph = FindStyleGlyph(style, code);
    return glyph ? glyph->mXAdvance * style.mKerning * style.mGlyphScale : 0.0f;
}

namespace {

float FontHeight(const TextStyle& style) {
    const Font* font = style.mFont.GetObject();
    return font ? font->mHeight * style.mGlyphScale : 0.0f;
}

// Width and height of an image's texture, loaded on demand; 0 when it cannot load.
void ImageSize(const Handle<RxTexture>& image, float& width, float& height) {
    const RxTexture* texture = image.GetObject();
    width = texture ? float(texture->mWidth) : 0.0f;
    height = texture ? float(texture->mHeight) : 0.0f;
}

} // namespace

float TextElement::GetWidth(const TextStyle& style) const { return StyleAdvance(style, mCode); }

void TextElement::AddToBuilder(InlineBoxBuilder& builder, const TextStyle& style, float width) const {
    builder.AddChar(mCode, style, width);
}

float ImageElement::GetWidth(const TextStyle& style) const {
    float width = 0.0f, height = 0.0f;
    ImageSize(mImage, width, height);
    return width * style.mImageScale;
}

void ImageElement::AddToBuilder(InlineBoxBuilder& builder, const TextStyle& style, float) const {
    builder.AddImage(mImage, mOffset, style);
}

TextElementSpan::TextElementSpan(const std::vector<uint32_t>& codes, const TextStyle& style)
    : TextElementSpan(codes, style, Ptr<TextElementStore>(new TextElementStore)) {}

// mFirst is read from the store's size before anything is appended, so the span covers mCount
// elements from there: with 5 elements stored and 3 codes, mFirst is 5 and mCount 3. The store
// must not be null.
TextElementSpan::TextElementSpan(const std::vector<uint32_t>& codes, const TextStyle& style,
                                 const Ptr<TextElementStore>& store)
    : mStyle(style), mpStore(store), mFirst(store->mElements.size()), mCount(int32_t(codes.size())) {
    std::vector<TextElement>& elements = mpStore->mElements;
    const size_t needed = elements.size() + codes.size();
    // Many spans can share one store, and reserving only the exact need would reallocate for
    // nearly each of them. Doubling avoids that: capacity 8 with 9 needed grows to 16.
    if (needed > elements.capacity()) elements.reserve(std::max(needed, 2 * elements.capacity()));
    for (uint32_t code : codes) elements.emplace_back(code);
}

float IInlineBox::FontDescent() const {
    const Font* font = mStyle.mFont.GetObject();
    return font ? (font->mHeight - font->mBase) * mStyle.mGlyphScale : 0.0f;
}

TextInlineBox::TextInlineBox(const std::vector<uint32_t>& codes, const TextStyle& style)
    : IInlineBox(style), mCodes(codes) {
    for (uint32_t code : mCodes) mWidth += StyleAdvance(mStyle, code);
    mHeight = FontHeight(mStyle);
}

TextInlineBox::TextInlineBox(const std::vector<uint32_t>& codes, float width, const TextStyle& style)
    : IInlineBox(style), mWidth(width), mHeight(FontHeight(style)), mCodes(codes) {}

// Returns the width removed so the caller can correct its own total. A box of nothing but spaces
// and tabs ends up with no codes but still exists.
float TextInlineBox::TrimTrailingWhiteSpace() {
    float trimmed = 0.0f;
    while (!mCodes.empty() && (mCodes.back() == 32 || mCodes.back() == 9)) {
        trimmed += StyleAdvance(mStyle, mCodes.back());
        mCodes.pop_back();
    }
    mWidth -= trimmed;
    return trimmed;
}

// Only the descent beyond v pushes the box down. With height 20, descent 4 and v 1 the top is 17
// and the bottom -3; once v reaches the descent they are 20 and 0.
float TextInlineBox::GetTop(float v) const { return mHeight - std::max(FontDescent() - v, 0.0f); }
float TextInlineBox::GetBottom(float v) const { return -std::max(FontDescent() - v, 0.0f); }

void TextInlineBox::Emit(float x, float y, float v, int32_t firstQuad, QuadBatchPair& batches) const {
    const Handle<Font> hold = mStyle.mFont;
    Font* font = hold.GetObject();
    if (!font) return;
    const float d = FontDescent();
    // The same shift as in GetTop and GetBottom; change all three together or glyphs leave their
    // box.
    const float drop = d > v ? d - v : 0.0f;
    int32_t index = firstQuad;
    for (uint32_t code : mCodes) {
        const Font::GlyphInfo* glyph = font->FindGlyph(code);
        // Glyphs without width are neither drawn nor advance the pen; they still take their index.
        if (glyph && glyph->mWidth > 0.0f) {
            // Spaces and tabs draw no quad but still move the pen below.
            if (code != 32 && code != 9) {
                const int32_t page = glyph->mTexturePage;
                RxTexture* texture = page >= 0 && page < font->mTexturePages.GetSize()
                                         ? font->mTexturePages[page].Get()
                                         : nullptr;
                batches.AddGlyphQuad(index, texture, glyph, hold, x, y - drop, mStyle.mSkew, mStyle.mColor,
                                     mStyle.mShadowHeight, mStyle.mShadowColor, mStyle.mGlyphScale);
            }
            x += glyph->mXAdvance * mStyle.mGlyphScale * mStyle.mKerning;
        }
        // Counts codes, not quads drawn: "a b" from firstQuad 10 puts a at 10 and b at 12.
        ++index;
    }
}

void ImageInlineBox::Emit(float x, float y, float v, int32_t firstQuad, QuadBatchPair& batches) const {
    RxTexture* texture = mImage.GetObject();
    // The unscaled texture size goes out with the scale beside it, unlike mWidth and mHeight,
    // which already include it. mOffset was scaled in the constructor.
    const float width = texture ? float(texture->mWidth) : 0.0f;
    const float height = texture ? float(texture->mHeight) : 0.0f;
    batches.AddImageQuad(firstQuad, texture, x, y + v + mOffset, width, height, mStyle.mImageColor,
                         mStyle.mShadowHeight, mStyle.mShadowColor, mStyle.mImageScale);
}

ImageInlineBox::ImageInlineBox(const Handle<RxTexture>& image, float offset, const TextStyle& style)
    : IInlineBox(style), mOffset(offset * style.mImageScale), mImage(image) {
    ImageSize(mImage, mWidth, mHeight);
    mWidth *= style.mImageScale;
    mHeight *= style.mImageScale;
}

LineBreakInlineBox::LineBreakInlineBox(const TextStyle& style) : IInlineBox(style), mHeight(FontHeight(style)) {}

// Same extent as a text box of this style, so an empty line is as tall as one with text.
float LineBreakInlineBox::GetTop(float v) const { return mHeight - std::max(FontDescent() - v, 0.0f); }
float LineBreakInlineBox::GetBottom(float v) const { return -std::max(FontDescent() - v, 0.0f); }

void InlineBoxBuilder::AddChar(uint32_t code, const TextStyle& style, float width) {
    // Characters of one span share its style object: the full comparison runs only where spans meet.
    if (mpCurrent != &style && (!mpCurrent || !(*mpCurrent == style))) {
        FlushText();
        // Keeps a pointer, not a copy, so the style must stay alive until the run is flushed and
        // for any line break that reuses it. Set after the flush, which still needs the old style.
        mpCurrent = &style;
    }
    mPending.push_back(code);
    mPendingWidth += width;
}

void InlineBoxBuilder::AddImage(const Handle<RxTexture>& image, float offset, const TextStyle& style) {
    FlushText();
    if (!mpCurrent || !(*mpCurrent == style)) mpCurrent = &style;
    mOut.push_back(Ptr<IInlineBox>(new ImageInlineBox(image, offset, *mpCurrent)));
}

void InlineBoxBuilder::AddLineBreak() {
    FlushText();
    // A break takes the style of what came before it; mpFallback serves only when nothing did.
    mOut.push_back(Ptr<IInlineBox>(new LineBreakInlineBox(mpCurrent ? *mpCurrent : *mpFallback)));
}

void InlineBoxBuilder::FlushText() {
    // Pending characters imply a set mpCurrent, since AddChar sets it before storing the code, so
    // the dereference below holds.
    if (mPending.empty()) return;
    mOut.push_back(Ptr<IInlineBox>(new TextInlineBox(mPending, mPendingWidth, *mpCurrent)));
    mPending.clear();
    mPendingWidth = 0.0f;
}
