/*
 * Gathers textured quads for text and images, then turns them into vertices and draw ranges. Quads
 * are grouped by texture as they are added, so each range draws one texture. Adding only stores
 * positions and looks; the corners are worked out when the vertices are filled. A pair of batches
 * holds the main quads and their shadows, and both go into one buffer, shadows first. Size that
 * buffer from VertexCount after the last quad is added, because a group that does not fit is left
 * out whole.
 */
#include "GameEngine/text/TextQuadBatch.h"

#include <algorithm>
#include <cmath>

uint8_t TextColorByte(float value) {
    // Negated so that NaN, which fails every comparison, also ends here. The conversion below
    // truncates: 0.5 gives 127.5, stored as 127.
    if (!(value > 0.0f)) return 0;
    return uint8_t(std::min(value, 1.0f) * 255.0f);
}

namespace {

// Byte colours are stored blue first, as in every vertex buffer the device reads.
void Put(TextVertex& vertex, float x, float y, float u, float v, const Color& color) {
    vertex = {x, y, 0.0f, u, v, {TextColorByte(color.b), TextColorByte(color.g), TextColorByte(color.r),
                                 TextColorByte(color.a)}};
}

// Writes the corners as top left, bottom left, bottom right, top right, with y growing upwards.
// The glyph hangs from the top of the font's height: with mY 10, font height 20, y offset 4, glyph
// height 12 and scale 1, top is 26 and bottom 14.
void WriteGlyph(const GlyphQuad& q, const RxTexture* texture, TextVertex* out) {
    const Font::GlyphInfo& g = *q.mpGlyph;
    const float s = q.mScale;
    // Half a texel, added to the texture coordinates: a width of 256 gives about 0.00195. A null
    // texture or a zero size gives no shift and avoids the division.
    const float hu = texture && texture->mWidth ? 0.5f / float(texture->mWidth) : 0.0f;
    const float hv = texture && texture->mHeight ? 0.5f / float(texture->mHeight) : 0.0f;
    const float top = q.mY + q.mFontHeight * s - g.mYOffset * s;
    const float bottom = top - g.mHeight * s;
    const float left = q.mX + g.mXOffset * s;
    const float right = left + g.mWidth * s;
    // The top edge moves by k and the bottom edge by -k, so the glyph leans about its middle and
    // its edges end up 2k apart.
    const float k = q.mSkew * s;
    Put(out[0], left + k, top, g.mGlyph.left + hu, g.mGlyph.top + hv, q.mColor);
    Put(out[1], left - k, bottom, g.mGlyph.left + hu, g.mGlyph.bottom + hv, q.mColor);
    Put(out[2], right - k, bottom, g.mGlyph.right + hu, g.mGlyph.bottom + hv, q.mColor);
    Put(out[3], right + k, top, g.mGlyph.right + hu, g.mGlyph.top + hv, q.mColor);
}

// Unlike a glyph, an image stands on mY: its bottom edge is there and its top is h above. Without
// a texture the coordinates span 0 to 1.
void WriteImage(const ImageQuad& q, const RxTexture* texture, TextVertex* out) {
    const float w = q.mWidth * q.mScale;
    const float h = q.mHeight * q.mScale;
    float uL = 0.0f, vT = 0.0f, uR = 1.0f, vB = 1.0f;
    if (texture) {
        uL = texture->mUVOffset.x + (texture->mWidth ? 0.5f / float(texture->mWidth) : 0.0f);
        vT = texture->mUVOffset.y + (texture->mHeight ? 0.5f / float(texture->mHeight) : 0.0f);
        uR = uL + texture->mUVScale.x;
        vB = vT + texture->mUVScale.y;
    }
    Put(out[0], q.mX, q.mY + h, uL, vT, q.mColor);
    Put(out[1], q.mX, q.mY, uL, vB, q.mColor);
    Put(out[2], q.mX + w, q.mY, uR, vB, q.mColor);
    Put(out[3], q.mX + w, q.mY + h, uR, vT, q.mColor);
}

// Appends one range per texture, with four vertices and six indices for each quad. A range holds
// counts but no start, so its vertices are found by adding up the ranges before it. Textures come
// in pointer order, not in the order they were added; quads of one texture keep their order.
template <class Quad, class Writer>
int32_t FillMap(const std::map<RxTexture*, std::vector<Quad>>& map, uint8_t kind, TextVertex* out, int32_t capacity,
                int32_t written, std::vector<DrawRange>& ranges, Writer write) {
    for (const auto& [texture, quads] : map) {
        const int32_t n = int32_t(quads.size());
        // Checked before the range is pushed, so ranges and vertices stay in step. With capacity
        // 10, a group of two quads takes 8; a following group of one would need 12, so filling
        // stops at 8.
        if (written + 4 * n > capacity) break;
        ranges.push_back({texture, 6 * n, 4 * n, kind});
        for (const Quad& quad : quads) {
            write(quad, texture, out + written);
            written += 4;
        }
    }
    return written;
}

} // namespace

// Adds nothing without a loaded font object or a glyph. The quad keeps the glyph pointer, not a
// copy, so the glyph must still exist when the vertices are filled.
void QuadBatch::AddGlyph(RxTexture* texture, const Font::GlyphInfo* glyph, const Handle<Font>& font, float x,
                         float y, float skew, const Color& color, float scale) {
    const Font* object = font.GetObject();
    if (!object || !glyph) return;
    if (std::find(mFonts.begin(), mFonts.end(), font) == mFonts.end()) mFonts.push_back(font);
    auto& map = object->mIsDistanceField ? mDistanceFieldGlyphs : mBitmapGlyphs;
    map[texture].push_back({glyph, object->mHeight, x, y, skew, color, scale});
}

void QuadBatch::AddImage(RxTexture* texture, float x, float y, float width, float height, const Color& color,
                         float scale) {
    mImages[texture].push_back({x, y, width, height, color, scale});
}

int32_t QuadBatch::VertexCount() const {
    size_t quads = 0;
    for (const auto& entry : mBitmapGlyphs) quads += entry.second.size();
    for (const auto& entry : mDistanceFieldGlyphs) quads += entry.second.size();
    for (const auto& entry : mImages) quads += entry.second.size();
    return int32_t(quads * 4);
}

// Each map continues where the last one stopped. A map cut short does not stop the next, whose
// groups may still fit. Images share kind 0 with bitmap glyphs.
int32_t QuadBatch::FillVertices(TextVertex* out, int32_t capacity, std::vector<DrawRange>& ranges) const {
    int32_t written = FillMap(mBitmapGlyphs, 0, out, capacity, 0, ranges, WriteGlyph);
    written = FillMap(mDistanceFieldGlyphs, 1, out, capacity, written, ranges, WriteGlyph);
    return FillMap(mImages, 0, out, capacity, written, ranges, WriteImage);
}

void QuadBatch::CollectFonts(std::vector<Handle<Font>>& fonts) const {
    for (const Handle<Font>& font : mFonts)
        if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
}

void QuadBatch::Clear() {
    mFonts.clear();
    mBitmapGlyphs.clear();
    mDistanceFieldGlyphs.clear();
    mImages.clear();
}

// Grows the table to reach the index, filling gaps with null: index 5 in a table of two makes six
// entries, with 2 to 4 null. A repeated index overwrites its entry.
void QuadBatchPair::Record(std::vector<RxTexture*>* table, int32_t index, RxTexture* texture) {
    if (!table || index < 0) return;
    if (size_t(index) >= table->size()) table->resize(size_t(index) + 1, nullptr);
    (*table)[size_t(index)] = texture;
}

void QuadBatchPair::AddGlyphQuad(int32_t index, RxTexture* texture, const Font::GlyphInfo* glyph,
                                 const Handle<Font>& font, float x, float y, float skew, const Color& color,
                                 float shadowHeight, const Color& shadowColor, float scale) {
    // Only a positive height casts a shadow, moved right and down by that amount: height 2 at (10,
    // 20) puts it at (12, 18).
    if (shadowHeight > 0.0f) {
        mShadow.AddGlyph(texture, glyph, font, x + shadowHeight, y - shadowHeight, skew, shadowColor, scale);
        Record(mpShadowTextures, index, texture);
    }
    mMain.AddGlyph(texture, glyph, font, x, y, skew, color, scale);
    Record(mpMainTextures, index, texture);
}

void QuadBatchPair::AddImageQuad(int32_t index, RxTexture* texture, float x, float y, float width, float height,
                                 const Color& color, float shadowHeight, const Color& shadowColor, float scale) {
    if (shadowHeight > 0.0f) {
        mShadow.AddImage(texture, x + shadowHeight, y - shadowHeight, width, height, shadowColor, scale);
        Record(mpShadowTextures, index, texture);
    }
    mMain.AddImage(texture, x, y, width, height, color, scale);
    Record(mpMainTextures, index, texture);
}

// The main vertices start right after the shadow's and get only the capacity left over. A reader
// of mainRanges must therefore skip the returned shadow vertices first.
int32_t QuadBatchPair::Fill(TextVertex* out, int32_t capacity, std::vector<DrawRange>& mainRanges,
                            std::vector<DrawRange>& shadowRanges) const {
    const int32_t shadow = mShadow.FillVertices(out, capacity, shadowRanges);
    return shadow + mMain.FillVertices(out + shadow, capacity - shadow, mainRanges);
}

// Each batch skips fonts already in the list, so a font used by both appears once.
void QuadBatchPair::CollectFonts(std::vector<Handle<Font>>& fonts) const {
    mMain.CollectFonts(fonts);
    mShadow.CollectFonts(fonts);
}
