/*
 * Finds glyphs by character code and tells the meta system how a font is stored, sized and
 * released. The Describe functions at the end register the members and the operations defined
 * above them. Reading a font runs the default member streaming, which reaches FontPageArray for
 * the pages; once that succeeds the font puts its pages into their memory category. Attaching to a
 * handle and querying video memory then work from the pages and glyphs that were read.
 */
#include "GameEngine/text/Font.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<unsigned int, Font::GlyphInfo>)

const Font::GlyphInfo* Font::FindGlyph(uint32_t code) const {
    auto found = mGlyphInfo.find(code);
    // A glyph whose left and right edges are equal counts as missing, even if it has an advance of
    // its own.
    if (found != mGlyphInfo.end() && found->second.mGlyph.right - found->second.mGlyph.left != 0.0f)
        return &found->second;
    // Code 0's glyph is returned without the width test, so callers must still check mWidth before
    // drawing. With codes 0 and 65 present, asking for 66 gives the record of 0. The pointer leads
    // into the map and must not outlive the font.
    auto replacement = mGlyphInfo.find(0u);
    return replacement != mGlyphInfo.end() ? &replacement->second : nullptr;
}

int32_t FontPageArray::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry*,
                                                   void* userData) {
    using namespace ContainerMetaDetail;
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto& pages = *static_cast<FontPageArray*>(object);
    MetaClassDescription* pageType = TypeDescriptionOf<RxTexture>();
    const MetaOperationFn op = ElementOperation(pageType, MetaOpId::MetaOperation_StreamMembers);
    int32_t count = pages.GetSize();
    // On a read this replaces the array's own size in count with the stored one; the code below
    // relies on that.
    if (!TransferCount(*stream, count, type)) return eMetaOp_Fail;
    // Opened before the empty case returns, so an array of no pages has its scope in the stream as
    // well.
    ArrayScope scope(*stream, "DCArray");
    if (count < 1) return eMetaOp_Succeed;
    if (Writing(*stream)) {
        int32_t result = eMetaOp_Succeed;
        for (int32_t i = 0; i < pages.GetSize() && result == eMetaOp_Succeed; ++i) {
            ElementScope element(*stream, pages[i].Get());
            // A null page cannot be written as a texture, so it fails the whole write; the loop
            // stops at the first failure.
            result = pages[i] ? op(pages[i].Get(), pageType, nullptr, stream) : eMetaOp_Fail;
        }
        return result;
    }
    // Checked before the count sizes an allocation, since it comes from the stream and may be
    // damaged.
    if (!CountFits(*stream, count, MetaMinimumStoredBytes(pageType, stream), type)) return eMetaOp_Fail;
    // Read aside: the pages join the font only when every one of them was read.
    std::vector<Ptr<RxTexture>> read;
    read.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ElementScope element(*stream, nullptr);
        Ptr<RxTexture> page(EngineNew<RxTexture>());
        if (!page) {
            ReportNoRoom(*stream, count, type);
            return eContainerOp_OutOfMemory;
        }
        const int32_t result = op(page.Get(), pageType, nullptr, stream);
        // Returning here drops the pages read so far along with the local vector, and the font's
        // array stays as it was.
        if (result != eMetaOp_Succeed) return result;
        read.push_back(std::move(page));
    }
    // Room for all pages is made before the first is moved, so running out of memory cannot leave
    // half of them in the array. New pages go behind those already held: 2 held and 3 read need
    // room for 5.
    if (!pages.Reserve(pages.GetSize() + count)) {
        ReportNoRoom(*stream, int64_t(pages.GetSize()) + count, type);
        return eContainerOp_OutOfMemory;
    }
    for (Ptr<RxTexture>& page : read) pages.Push(std::move(page));
    return eMetaOp_Succeed;
}

int32_t FontPageArray::MetaOperation_StreamFinish(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    if (!object) return eMetaOp_Fail;
    auto& pages = *static_cast<FontPageArray*>(object);
    MetaClassDescription* pageType = TypeDescriptionOf<RxTexture>();
    const MetaOperationFn op = ContainerMetaDetail::ElementOperation(pageType, MetaOpId::MetaOperation_StreamFinish);
    bool ok = true;
    // The operation stands before "&& ok" so that it runs for every page that is set; the other
    // way round, one failure would skip all later pages. A single failure still makes the whole
    // answer a failure.
    for (int32_t i = 0; i < pages.GetSize(); ++i)
        if (pages[i]) ok = op(pages[i].Get(), pageType, nullptr, userData) == eMetaOp_Succeed && ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Stored as every DCArray is: its base and the two counts, then the elements.
void MetaTypeSetUp<FontPageArray>::Describe(MetaTypeBuilder<FontPageArray>& b) {
    b.AddFlags(MetaFlag_Container);
    b.Base<ContainerInterface>();
    b.Member("mSize", &FontPageArray::mSize);
    b.Member("mCapacity", &FontPageArray::mCapacity);
    // The array holds pointers but stores whole textures, so it brings its own streaming for the
    // elements.
    b.Operation(MetaOperation_StreamMembers, &FontPageArray::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &FontPageArray::MetaOperation_StreamFinish);
}

// Each page is a render resource of its own, so the request made to the font has to be passed on
// to it.
void Font::OnReleaseRequested() {
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i) 
        if (RxTexture* page = mTexturePages[i].Get()) page->RequestRelease();
}

int32_t Font::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    auto* font = static_cast<Font*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // Must follow the default streaming, which is what creates the pages. A write leaves the
    // categories alone.
    if (result == eMetaOp_Succeed && font && stream && stream->mMode == eMetaStream_Read)
        for (int32_t i = 0; i < font->mTexturePages.GetSize(); ++i) 
            if (RxTexture* page = font->mTexturePages[i].Get()) page->SetCategory(kGlyphPageCategory);
    return result;
}

int32_t Font::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                             void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    // Without a record to fill, the answer of the default attach stands and no estimate is made.
    if (result != eMetaOp_Succeed || !object || !userData) return result;
    const Font& font = *static_cast<const Font*>(object);
    // Summed in 64 bits and clamped, so the cast cannot wrap. It counts the texture objects, while
    // the bytes the pages account for are reported by MetaOperation_QueryVideoMemory.
    const uint64_t bytes = sizeof(Font) + uint64_t(font.mTexturePages.GetSize()) * sizeof(RxTexture) +
                           uint64_t(font.mGlyphInfo.size()) * 44u;
    static_cast<HandleObjectInfo*>(userData)->SetSizeKB(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
    return result;
}

int32_t Font::MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    // The font is handed to the render resource release instead of being deleted here, because the
    // render thread may still be using it.
    RxRenderResource::Release(static_cast<Font*>(object));
    return eMetaOp_Succeed;
}

int32_t Font::MetaOperation_QueryVideoMemory(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* font = static_cast<Font*>(object);
    if (!font || !userData) return eMetaOp_Fail;
    uint64_t bytes = 0;
    // The sum is clamped to the largest int32: pages of 3 GB in total give 0x7FFFFFFF, not a
    // negative number. The user data is overwritten, not added to.
    for (int32_t i = 0; i < font->mTexturePages.GetSize(); ++i) 
        if (const RxTexture* page = font->mTexturePages[i].Get()) bytes += page->GetSize();
    *static_cast<int32_t*>(userData) = int32_t(std::min<uint64_t>(bytes, 0x7FFFFFFF));
    return eMetaOp_Succeed;
}

// The default streaming works from this list, so a new field of Font is stored only once it is
// added here.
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
    b.Member("mTexturePages", &Font::mTexturePages);
    b.Member("mIsDistanceField", &Font::mIsDistanceField);
    b.Operation(MetaOperation_StreamMembers, &Font::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_OnAttachToHandle, &Font::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_DeleteUnloadedObject, &Font::MetaOperation_DeleteUnloadedObject);
    b.Operation(MetaOperation_QueryVideoMemory, &Font::MetaOperation_QueryVideoMemory);
}

// The eight fields make up the 44 bytes per glyph in the attach estimate: two integers (8), the
// rectangle (16) and five floats (20). A field added here changes that sum too.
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
