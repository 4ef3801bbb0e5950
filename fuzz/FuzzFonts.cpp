// Target of the font reader (".font"): metrics, glyph records and the glyph pages streamed in place, then the
// pages' levels started as drawing starts them and glyphs looked up as text looks them up.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/text/Font.h"

int FuzzFont(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    FuzzStartRenderDevice();
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.font"), eMetaStream_Read, nullptr)) {
        MetaClassDescription* type = TypeDescriptionOf<Font>();
        auto* font = static_cast<Font*>(type->New());
        if (font) {
            if (MetaPerformOperation(font, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed &&
                MetaPerformOperation(font, type, nullptr, MetaOperation_StreamFinish, &stream) == eMetaOp_Succeed) {
                for (uint32_t code : {0u, 32u, 65u, 0xE9u, 0x1F600u, 0xFFFFFFFFu})
                    if (const Font::GlyphInfo* glyph = font->FindGlyph(code)) {
                        // Drawing indexes the pages by the glyph's page; a page outside them must not be reached.
                        if (glyph->mTexturePage >= 0 && glyph->mTexturePage < font->mTexturePages.GetSize())
                            if (RxTexture* page = font->mTexturePages[glyph->mTexturePage].Get()) page->RequestAllMips();
                    }
                int32_t bytes = 0;
                Font::MetaOperation_QueryVideoMemory(font, type, nullptr, &bytes);
            }
            RxRenderResource::Release(font);
        }
    }
    stream.Close();
    return 0;
}
