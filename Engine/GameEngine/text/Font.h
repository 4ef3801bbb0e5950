#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxTexture.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// The font resource (".font"): its glyph pages are textures. Only the pages and two operations of its
// description exist so far; the text rendering gives the font its glyphs and described members.
class Font : public RxRenderResource {
public:
    // The render memory category of glyph pages.
    static constexpr int32_t kGlyphPageCategory = 7;

    // Id 74: the default member streaming; after a read that succeeded, every glyph page moves into the
    // glyph-page category. Answers what the streaming answered.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 76: the font goes as a render resource; answers 1.
    static int32_t MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);

    DCArray<Ptr<RxTexture>> mTexturePages;
};

template <>
struct MetaTypeName<Font> {
    static constexpr auto kName = MetaName("Font");
};
template <>
struct MetaTypeSetUp<Font> {
    static void Describe(MetaTypeBuilder<Font>& b);
};
