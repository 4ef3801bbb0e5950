#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "GameEngine/core/Color.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/text/Font.h"

// Vertex layout 10: position, texture coordinates and a byte colour (blue, green, red, alpha).
struct TextVertex {
    float x, y, z;
    float u, v;
    uint8_t color[4];
};
static_assert(sizeof(TextVertex) == 24, "text vertices are 24 bytes");

struct GlyphQuad {
    const Font::GlyphInfo* mpGlyph;
    float mFontHeight;
    float mX, mY;
    float mSkew;
    Color mColor;
    float mScale;
};

struct ImageQuad {
    float mX, mY;
    float mWidth, mHeight;
    Color mColor;
    float mScale;
};

// One draw: the quads of one texture in one pass. Kind 1 is distance-field glyphs.
struct DrawRange {
    RxTexture* mpTexture = nullptr;
    int32_t mIndexCount = 0;
    int32_t mVertexCount = 0;
    uint8_t mKind = 0;
};

// Quads sorted by texture, distance-field glyphs apart from bitmap ones, images apart from both.
class QuadBatch {
public:
    void AddGlyph(RxTexture* texture, const Font::GlyphInfo* glyph, const Handle<Font>& font, float x, float y,
                  float skew, const Color& color, float scale);
    void AddImage(RxTexture* texture, float x, float y, float width, float height, const Color& color, float scale);
    int32_t VertexCount() const;
    // Writes at most capacity vertices; answers how many were written.
    int32_t FillVertices(TextVertex* out, int32_t capacity, std::vector<DrawRange>& ranges) const;
    void CollectFonts(std::vector<Handle<Font>>& fonts) const;
    void Clear();

private:
    std::vector<Handle<Font>> mFonts;
    std::map<RxTexture*, std::vector<GlyphQuad>> mBitmapGlyphs;
    std::map<RxTexture*, std::vector<GlyphQuad>> mDistanceFieldGlyphs;
    std::map<RxTexture*, std::vector<ImageQuad>> mImages;
};

// The main quads and their shadow copies; the shadow is written first so it draws beneath.
class QuadBatchPair {
public:
    // Per-quad texture tables (one entry per quad index, null where nothing was drawn); may be null.
    QuadBatchPair(std::vector<RxTexture*>* mainTextures, std::vector<RxTexture*>* shadowTextures)
        : mpMainTextures(mainTextures), mpShadowTextures(shadowTextures) {}

    void AddGlyphQuad(int32_t index, RxTexture* texture, const Font::GlyphInfo* glyph, const Handle<Font>& font,
                      float x, float y, float skew, const Color& color, float shadowHeight,
                      const Color& shadowColor, float scale);
    void AddImageQuad(int32_t index, RxTexture* texture, float x, float y, float width, float height,
                      const Color& color, float shadowHeight, const Color& shadowColor, float scale);
    int32_t VertexCount() const { return mShadow.VertexCount() + mMain.VertexCount(); }
    int32_t Fill(TextVertex* out, int32_t capacity, std::vector<DrawRange>& mainRanges,
                 std::vector<DrawRange>& shadowRanges) const;
    void CollectFonts(std::vector<Handle<Font>>& fonts) const;

    QuadBatch mMain;
    QuadBatch mShadow;

private:
    static void Record(std::vector<RxTexture*>* table, int32_t index, RxTexture* texture);
    std::vector<RxTexture*>* mpMainTextures;
    std::vector<RxTexture*>* mpShadowTextures;
};

// A colour component as a byte: clamped to [0, 1], NaN as 0.
uint8_t TextColorByte(float value);
