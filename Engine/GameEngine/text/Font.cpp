#include "GameEngine/text/Font.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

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

void MetaTypeSetUp<Font>::Describe(MetaTypeBuilder<Font>& b) {
    b.Extension("font");
    b.Operation(MetaOperation_StreamMembers, &Font::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_DeleteUnloadedObject, &Font::MetaOperation_DeleteUnloadedObject);
}
