#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/text/Font.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace fonttest {

// The font's own description comes with the text layer; a stand-in without members carries the two
// operations here.
class FontTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        mpType = MetaClassDescription::NewRuntime("FontTestFont", sizeof(Font));
        ASSERT_NE(mpType, nullptr);
        mpType->Publish();
    }

    Font* NewFontWithPages(int count, uint64_t bytesEach) {
        Font* font = EngineNew<Font>();
        for (int i = 0; i < count; ++i) {
            RxTexture* page = EngineNew<RxTexture>();
            page->SetSize(bytesEach);
            font->mTexturePages.Push(Ptr<RxTexture>(page));
        }
        return font;
    }

    MetaClassDescription* mpType = nullptr;
};

const testsupport::RefLayout kFont{"Font", false};

TEST_F(FontTest, TheFontDescriptionCarriesTheTwoOperations) {
    testsupport::ExpectDescription({TypeDescriptionOf<Font>(), &kFont, "font", 0, {}, {74, 76}});
}

TEST_F(FontTest, ReadingMovesGlyphPagesIntoTheirCategoryWritingDoesNot) {
    Font* font = NewFontWithPages(2, 512);
    const int64_t glyphBytes = RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory);

    MetaStream writer;
    ASSERT_TRUE(writer.OpenForWrite(ResourceAddress(Symbol("font.write")), nullptr));
    EXPECT_EQ(Font::MetaOperation_StreamMembers(font, mpType, nullptr, &writer), eMetaOp_Succeed);
    Ptr<DataStream> file;
    writer.CloseToStream(&file);
    ASSERT_TRUE(file);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(font->mTexturePages[i]->GetCategory(), 0) << i;
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory), glyphBytes);

    MetaStream reader;
    ASSERT_TRUE(reader.Open(file, eMetaStream_Read, nullptr));
    EXPECT_EQ(Font::MetaOperation_StreamMembers(font, mpType, nullptr, &reader), eMetaOp_Succeed);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(font->mTexturePages[i]->GetCategory(), 7) << i;
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory), glyphBytes + 1024);

    // Deleting the unloaded font releases it as a render resource, its pages with it.
    EXPECT_EQ(Font::MetaOperation_DeleteUnloadedObject(font, mpType, nullptr, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory), glyphBytes);
}

TEST_F(FontTest, AFailedReadLeavesThePagesWhereTheyWere) {
    Font* font = NewFontWithPages(1, 64);
    // A stand-in whose one member cannot be read from an empty section.
    MetaClassDescription* withMember = MetaClassDescription::NewRuntime("FontTestFontWithMember", sizeof(Font));
    MetaDescriptionBuilder b(*withMember);
    b.Member("mPageCount", 0, TypeDescriptionOf<int>());
    withMember->Publish();
    MetaStream reader;
    ASSERT_TRUE(reader.Open(StreamOf(FileOf({})), eMetaStream_Read, nullptr));
    EXPECT_NE(Font::MetaOperation_StreamMembers(font, withMember, nullptr, &reader), eMetaOp_Succeed);
    EXPECT_EQ(font->mTexturePages[0]->GetCategory(), 0);
    RxRenderResource::Release(font);
}

} // namespace fonttest
