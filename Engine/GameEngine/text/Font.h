#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxTexture.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// The glyph pages of a font: complete textures held in the font and streamed in place as the array's
// elements (the count, then each page by the texture's own streaming), stored as "DCArray<RxTexture>".
// Textures cannot be copied, so each page is an object of its own; a read that fails keeps none of its pages.
class FontPageArray : public DCArray<Ptr<RxTexture>> {
public:
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Every page starts streaming its levels as a texture loaded on its own does.
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
};

// The font resource (".font"): metrics, a glyph record per character code, and the glyph pages, complete
// textures held inside the font and streamed in place. Released on the render thread like every render
// resource; the pages go with it.
class Font : public RxRenderResource {
public:
    struct GlyphInfo {
        int32_t mTexturePage = 0;
        // The colour channel of the page that holds the glyph.
        int32_t mChannel = 0;
        TRect<float> mGlyph;
        float mWidth = -1.0f;
        float mHeight = -1.0f;
        float mXOffset = 0.0f;
        float mYOffset = 0.0f;
        float mXAdvance = -1.0f;
    };

    // The render memory category of glyph pages ("Font Texture").
    static constexpr int32_t kGlyphPageCategory = 7;

    Font() = default;
    ~Font() override = default;

    // The glyph of a code; a missing code or one whose rectangle has no width gives code 0's glyph, the
    // font's replacement, or null without one.
    const GlyphInfo* FindGlyph(uint32_t code) const;

    void OnReleaseRequested() override;

    // Id 74: the default member streaming; after a read that succeeded, every glyph page moves into the
    // glyph-page category. Answers what the streaming answered.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 72: the default attach, then the handle record counts the font's estimate: the object, one texture
    // object per page and 44 bytes per glyph.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    // Id 76: the font goes as a render resource; answers 1.
    static int32_t MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);
    // Id 77: the pages' accounted bytes into the int32 user data.
    static int32_t MetaOperation_QueryVideoMemory(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    String mName;
    bool mbUnicode = false;
    float mHeight = 0.0f;
    // Always read from the file.
    float mBase = 0.0f;
    float mWiiScale = 0.5f;
    float mFontScale = 1.0f;
    Map<unsigned int, GlyphInfo> mGlyphInfo;
    FontPageArray mTexturePages;
    bool mIsDistanceField = false;
};

template <>
struct MetaTypeName<Font> {
    static constexpr auto kName = MetaName("Font");
};
template <>
struct MetaTypeName<FontPageArray> {
    static constexpr auto kName = MetaName("DCArray<RxTexture>");
};
template <>
struct MetaTypeSetUp<FontPageArray> {
    static void Describe(MetaTypeBuilder<FontPageArray>& b);
};
template <>
struct MetaTypeName<Font::GlyphInfo> {
    static constexpr auto kName = MetaName("Font::GlyphInfo");
};
template <>
struct MetaTypeSetUp<Font> {
    static void Describe(MetaTypeBuilder<Font>& b);
};
template <>
struct MetaTypeSetUp<Font::GlyphInfo> {
    static void Describe(MetaTypeBuilder<Font::GlyphInfo>& b);
};
