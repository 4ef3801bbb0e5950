/*
 * Checks the font resource on its own: glyph lookup and its fallback, the memory it reports, its
 * type description, and what its stream operation does to the texture pages. Most tests build a
 * heap font whose pages have a byte size but no texels, run one operation on it and compare counts
 * or categories. Such a font is handed out as a raw pointer, so each test that makes one ends by
 * releasing it or by running the operation that deletes it. The category byte counts are shared by
 * all render resources, so they are compared with a value taken earlier in the same test.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/text/Font.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include "GameEngine/resource/Handle.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace fonttest {

// The font's own description comes with the text layer; a stand-in without members carries the two
// operations here.
class FontTest : public MetaRegistered {
protected:
    // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests use
    // mpType without checking it for null.
    void SetUp() override {
        MetaRegistered::SetUp();
        mpType = MetaClassDescription::NewRuntime("FontTestFont", sizeof(Font));
        ASSERT_NE(mpType, nullptr);
        mpType->Publish();
    }

    // Each page gets only a size through SetSize, which is enough for byte counting and
    // categories. The caller owns the returned font.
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

using testsupport::kRefBool;
using testsupport::kRefFloat;
using testsupport::kRefInt32;
using testsupport::kRefString;
// kFont holds the addresses of these two layouts, so they live at namespace scope beside it.
const testsupport::RefLayout kGlyphMap = testsupport::RefNodeContainer("Map<unsignedint,Font::GlyphInfo,less<unsignedint>>");
const testsupport::RefLayout kPages = testsupport::RefArray("DCArray<RxTexture>");
// The names and their order appear again in the description test below; a change to one list
// belongs in the other too.
const testsupport::RefLayout kFont{"Font",
                                   false,
                                   {{"mName", &kRefString},
                                    {"mbUnicode", &kRefBool},
                                    {"mHeight", &kRefFloat},
                                    {"mBase", &kRefFloat},
                                    {"mWiiScale", &kRefFloat},
                                    {"mFontScale", &kRefFloat},
                                    {"mGlyphInfo", &kGlyphMap},
                                    {"mTexturePages", &kPages},
                                    {"mIsDistanceField", &kRefBool}}};

TEST_F(FontTest, TheFontDescriptionCarriesItsOperations) {
    testsupport::ExpectDescription({TypeDescriptionOf<Font>(),
                                    &kFont,
                                    "font",
                                    MetaFlag_VideoMemory,
                                    {{"mName", "String", 0},
                                     {"mbUnicode", "bool", 0},
                                     {"mHeight", "float", 0},
                                     {"mBase", "float", 0},
                                     {"mWiiScale", "float", 0},
                                     {"mFontScale", "float", 0},
                                     {"mGlyphInfo", "Map<unsignedint,Font::GlyphInfo,less<unsignedint>>", 0},
                                     {"mTexturePages", "DCArray<RxTexture>", 0},
                                     {"mIsDistanceField", "bool", 0}},
                                    {74, 72, 76, 77}});
}

// Attached to its handle record, a font counts the object, one texture object per page and 44 bytes a glyph
// (the pages' texels are video memory, asked of operation 77).
TEST_F(FontTest, AttachedToItsRecordAFontCountsItsObjectsAndGlyphs) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    // The pages claim 1 MiB each, so counting their texels by mistake would add 3072 KB to the
    // expected size.
    Font* font = NewFontWithPages(3, 1 << 20);
    // Codes 0 to 99 are distinct keys, so the map holds 100 glyphs, 4400 bytes at 44 each.
    for (uint32_t code = 0; code < 100; ++code) font->mGlyphInfo[code] = Font::GlyphInfo();
    Handle<Font> handle(Symbol("attached.font"));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->SetObject(font), eMetaOp_Succeed);
    EXPECT_EQ(record->GetSizeKB(), HandleObjectInfo::SizeKBFor(uint32_t(sizeof(Font) + 3 * sizeof(RxTexture) + 100 * 44)));
    // The record lets go of the font before the font is released, and the handle is emptied before
    // the table is destroyed.
    record->SetObject(nullptr);
    RxRenderResource::Release(font);
    handle = Handle<Font>();
    testsupport::DeleteObjectsAndDestroyHandleTable();
}

// A code without a glyph, or with a glyph of no width, gives code 0's glyph; without code 0, null.
TEST_F(FontTest, MissingAndEmptyGlyphsFallBackToCodeZero) {
    Font font;
    auto glyph = [](float left, float right) {
        Font::GlyphInfo info;
        info.mGlyph.left = left;
        info.mGlyph.right = right;
        return info;
    };
    font.mGlyphInfo[65u] = glyph(0.0f, 0.1f);
    // Left equals right, so this glyph exists in the map but has no width: it must be treated like
    // the absent 67.
    font.mGlyphInfo[66u] = glyph(0.2f, 0.2f);
    const struct {
        uint32_t code;
        const Font::GlyphInfo* expected;
    } kWithoutZero[] = {{65u, &font.mGlyphInfo[65u]}, {66u, nullptr}, {67u, nullptr}, {0xFFFFFFFFu, nullptr}};
    for (const auto& c : kWithoutZero) EXPECT_EQ(font.FindGlyph(c.code), c.expected) << c.code;
    // Code 0's glyph has no width either, yet it is returned, even when asked for directly: the
    // width rule does not apply to the fallback itself.
    font.mGlyphInfo[0u] = glyph(0.0f, 0.0f);
    for (uint32_t code : {66u, 67u, 0u}) EXPECT_EQ(font.FindGlyph(code), &font.mGlyphInfo[0u]) << code;
    EXPECT_EQ(font.FindGlyph(65u), &font.mGlyphInfo[65u]);
}

TEST_F(FontTest, MetricsAndGlyphsRoundTripAndPagesCountTheirBytes) {
    Font* font = NewFontWithPages(2, 300);
    font->mName = "default.font";
    font->mbUnicode = true;
    font->mHeight = 18.0f;
    font->mBase = 14.0f;
    Font::GlyphInfo info;
    info.mTexturePage = 1;
    info.mGlyph = {0.25f, 0.5f, 0.125f, 0.375f};
    info.mWidth = 9.0f;
    info.mXAdvance = 10.0f;
    font->mGlyphInfo[97u] = info;
    // Two pages of 300 bytes give the 600 expected below.
    int32_t bytes = 0;
    EXPECT_EQ(Font::MetaOperation_QueryVideoMemory(font, TypeDescriptionOf<Font>(), nullptr, &bytes), eMetaOp_Succeed);
    EXPECT_EQ(bytes, 600);

    const Bytes file = WriteObject(font, TypeDescriptionOf<Font>());
    Font read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<Font>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, font->mName);
    EXPECT_TRUE(read.mbUnicode);
    EXPECT_FLOAT_EQ(read.mHeight, 18.0f);
    EXPECT_FLOAT_EQ(read.mBase, 14.0f);
    // Nothing above sets this scale, so 0.5 is what an untouched font carries through the round
    // trip.
    EXPECT_FLOAT_EQ(read.mWiiScale, 0.5f);
    ASSERT_NE(read.FindGlyph(97u), nullptr);
    EXPECT_EQ(read.FindGlyph(97u)->mTexturePage, 1);
    EXPECT_FLOAT_EQ(read.FindGlyph(97u)->mGlyph.bottom, 0.375f);
    EXPECT_FLOAT_EQ(read.FindGlyph(97u)->mXAdvance, 10.0f);
    // bytes still holds 600 from the first query, so getting 0 shows that the operation overwrites
    // the result instead of adding to it.
    EXPECT_EQ(Font::MetaOperation_QueryVideoMemory(&read, TypeDescriptionOf<Font>(), nullptr, &bytes), eMetaOp_Succeed);
    EXPECT_EQ(bytes, 0);
    RxRenderResource::Release(font);
}

TEST_F(FontTest, ReadingMovesGlyphPagesIntoTheirCategoryWritingDoesNot) {
    Font* font = NewFontWithPages(2, 512);
    // Taken while both pages are still in category 0, so they are not part of this starting value.
    const int64_t glyphBytes = RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory);

    MetaStream writer;
    ASSERT_TRUE(writer.OpenForWrite(ResourceAddress(Symbol("font.write")), nullptr));
    // mpType has no members, so the page list is neither written here nor replaced by the read
    // below; only the operation's own effect on the pages shows.
    EXPECT_EQ(Font::MetaOperation_StreamMembers(font, mpType, nullptr, &writer), eMetaOp_Succeed);
    Ptr<DataStream> file;
    writer.CloseToStream(&file);
    ASSERT_TRUE(file);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(font->mTexturePages[i]->GetCategory(), 0) << i;
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory), glyphBytes);

    MetaStream reader;
    ASSERT_TRUE(reader.Open(file, eMetaStream_Read, nullptr));
    EXPECT_EQ(Font::MetaOperation_StreamMembers(font, mpType, nullptr, &reader), eMetaOp_Succeed);
    // The literal pins the category's number, while the byte count below goes through the named
    // constant: 2 pages of 512 bytes add 1024.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(font->mTexturePages[i]->GetCategory(), 7) << i;
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory), glyphBytes + 1024);

    // Deleting the unloaded font releases it as a render resource, its pages with it.
    EXPECT_EQ(Font::MetaOperation_DeleteUnloadedObject(font, mpType, nullptr, nullptr), eMetaOp_Succeed);
    // The 1024 bytes are gone again, so the pages went with the font. It must not be released a
    // second time here.
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(Font::kGlyphPageCategory), glyphBytes);
}

TEST_F(FontTest, AFailedReadLeavesThePagesWhereTheyWere) {
    Font* font = NewFontWithPages(1, 64);
    // A stand-in whose one member cannot be read from an empty section.
    MetaClassDescription* withMember = MetaClassDescription::NewRuntime("FontTestFontWithMember", sizeof(Font));
    // mpType would not do here: without members its read succeeds, as in the test above. The
    // member is added before the type is published.
    MetaDescriptionBuilder b(*withMember);
    b.Member("mPageCount", 0, TypeDescriptionOf<int>());
    withMember->Publish();
    MetaStream reader;
    // Opening succeeds even with an empty section, so the failure comes from reading the member.
    ASSERT_TRUE(reader.Open(StreamOf(FileOf({})), eMetaStream_Read, nullptr));
    EXPECT_NE(Font::MetaOperation_StreamMembers(font, withMember, nullptr, &reader), eMetaOp_Succeed);
    // Still category 0: the pages move only once the members have been read successfully.
    EXPECT_EQ(font->mTexturePages[0]->GetCategory(), 0);
    // A failed read does not delete the font, so the test still has to release it.
    RxRenderResource::Release(font);
}

} // namespace fonttest
