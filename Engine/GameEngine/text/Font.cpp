#include "GameEngine/text/Font.h"

#include <algorithm>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<unsigned int, Font::GlyphInfo>)

const Font::GlyphInfo* Font::FindGlyph(uint32_t code) const {
    auto found = mGlyphInfo.find(code);
    if (found != mGlyphInfo.end() && found->second.mGlyph.right - found->second.mGlyph.left != 0.0f)
        return &found->second;
    auto replacement = mGlyphInfo.find(0u);
    return replacement != mGlyphInfo.end() ? &replacement->second : nullptr;
}

void Font::OnReleaseRequested() {
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i) 
        if (RxTexture* page = mTexturePages[i].Get()) page->RequestRelease();
}

int32_t Font::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    auto* font = static_cast<Font*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (result == eMetaOp_Succeed && font && stream && stream->mMode == eMetaStream_Read)
        for (int32_t i = 0; i < font->mTexturePages.GetSize(); ++i) 
            if (RxTexture* page = font->mTexturePages[i].Get()) page->SetCategory(kGlyphPageCategory);
    return result;
}

int32_t Font::MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    RxRenderResource::Release(static_cast<Font*>(object));
    return eMetaOp_Succeed;
}

int32_t Font::MetaOperation_QueryVideoMemory(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* font = static_cast<Font*>(object);
    if (!font || !userData) return eMetaOp_Fail;
    uint64_t bytes = 0;
    for (int32_t i = 0; i < font->mTexturePages.GetSize(); ++i) 
        if (const RxTexture* page = font->mTexturePages[i].Get()) bytes += page->GetSize();
    *static_cast<int32_t*>(userData) = int32_t(std::min<uint64_t>(bytes, 0x7FFFFFFF));
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<Font>::Describe(MetaTypeBuilder<Font>& b) {
    b.Extension("font");
    b.AddFlags(MetaFlag_VideoMemory);
    b.Member("mName", &Font::mName);
    b.Member("mbUnicode", &Font::mbUnicode);
    b.Member("mHeight", &Font::mHeight);
    b.Member("mBase", &Font::mBase);
    b.Member("mWiiScale", &Font::mWiiScale);
    b.Member("mFontScale", &Font::mFontScale);
    b.Member("mGlyphInfo", &Font::mGlyphInfo);
    b.Member("mIsDistanceField", &Font::mIsDistanceField);
    b.Operation(MetaOperation_StreamMembers, &Font::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_DeleteUnloadedObject, &Font::MetaOperation_DeleteUnloadedObject);
    b.Operation(MetaOperation_QueryVideoMemory, &Font::MetaOperation_QueryVideoMemory);
}

void MetaTypeSetUp<Font::GlyphInfo>::Describe(MetaTypeBuilder<Font::GlyphInfo>& b) {
    b.Member("mTexturePage", &Font::GlyphInfo::mTexturePage);
    b.Member("mChannel", &Font::GlyphInfo::mChannel);
    b.Member("mGlyph", &Font::GlyphInfo::mGlyph);
    b.Member("mWidth", &Font::GlyphInfo::mWidth);
    b.Member("mHeight", &Font::GlyphInfo::mHeight);
    b.Member("mXOffset", &Font::GlyphInfo::mXOffset);
    b.Member("mYOffset", &Font::GlyphInfo::mYOffset);
    b.Member("mXAdvance", &Font::GlyphInfo::mXAdvance);
}
