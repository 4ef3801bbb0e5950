// The font baker over a font of Debian's fonts-dejavu-core: what it writes reads back through the engine's
// font resource (metrics, glyphs, the texels of every page), and a bad source is refused, the old output kept.

#include "render/RenderDeviceTestSupport.h"
#include "support/MetaRegistration.h"

#include "FontBake/FontBake.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/text/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fontbaketest {

namespace fs = std::filesystem;

class FontBakeTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(Initialize());
        mFolder = fs::temp_directory_path() / ("fontbake_" + std::to_string(::getpid()));
        fs::create_directories(mFolder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(mFolder, ec);
        RenderDeviceTest::TearDown();
    }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = mFolder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool ReadFont(const std::string& path, Font& font) {
        const std::string bytes = Contents(path);
        Ptr<DataStream> stream = CreateMemoryStream(Symbol(path.c_str()), 0x10000, eMemoryStreamAlloc_EngineHeap);
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        MetaStream meta;
        if (bytes.empty() || !stream->Write(op) || !meta.Open(stream, eMetaStream_Read, nullptr)) return false;
        return MetaPerformOperation(&font, TypeDescriptionOf<Font>(), nullptr, MetaOperation_StreamMembers, &meta) ==
                   eMetaOp_Succeed &&
               !meta.ReadFailed();
    }

    fs::path mFolder;
};

// Alpha of every texel of a read page, row by row.
std::vector<uint8_t> PageAlpha(RxTexture& page) {
    std::vector<uint8_t> alpha;
    if (!page.LoadAllNow()) return alpha;
    RxTextureLock lock;
    if (!page.Lock(lock, RxTextureLockRequest{eSurface_ARGB8, 0, 0, true, false})) return alpha;
    for (uint32_t y = 0; y < page.mHeight; ++y)
        for (uint32_t x = 0; x < page.mWidth; ++x) alpha.push_back(lock.mpData[size_t(y) * lock.mPitch + x * 4 + 3]);
    page.Unlock(lock);
    return alpha;
}

TEST_F(FontBakeTest, ABakedFontReadsBackWithItsMetricsGlyphsAndPageTexels) {
    // Small pages, so the capitals and digits need more than one.
    const std::string source =
        Write("small.font.json", R"({"font": "DejaVuSans.ttf", "size": 24, "ranges": [[32, 32], [48, 57], [65, 90]], "page": 64})");
    const std::string output = (mFolder / "small.font").string();
    std::string error;
    ASSERT_TRUE(BakeFontFile(source, output, error)) << error;
    EXPECT_FALSE(fs::exists(output + ".new"));

    Font font;
    ASSERT_TRUE(ReadFont(output, font));
    EXPECT_EQ(font.mName, "small.font");
    EXPECT_TRUE(font.mbUnicode);
    // DejaVu Sans at 24 pixels: a line of 28, the baseline 23 below its top.
    EXPECT_FLOAT_EQ(font.mHeight, 28.0f);
    EXPECT_FLOAT_EQ(font.mBase, 23.0f);
    EXPECT_EQ(font.mGlyphInfo.size(), 1u + 1u + 10u + 26u);
    ASSERT_GT(font.mTexturePages.GetSize(), 1);
    for (int32_t p = 0; p < font.mTexturePages.GetSize(); ++p) {
        EXPECT_EQ(font.mTexturePages[p]->mWidth, 64u);
        EXPECT_EQ(font.mTexturePages[p]->GetCategory(), Font::kGlyphPageCategory);
    }

    // Glyphs sit on the baseline: a capital's top is the cap height above it, its bottom on it.
    const Font::GlyphInfo* h = font.FindGlyph('H');
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(h->mYOffset + h->mHeight, font.mBase);
    EXPECT_GT(h->mXAdvance, h->mWidth);
    EXPECT_LT(font.FindGlyph('I')->mXAdvance, font.FindGlyph('W')->mXAdvance);
    // The space moves the pen with a glyph of its own (not the replacement); a code not baked draws code 0.
    const Font::GlyphInfo* space = font.FindGlyph(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_NE(space, font.FindGlyph(0));
    EXPECT_GT(space->mXAdvance, 0.0f);
    // Text advances only over glyphs with a width: a space without one would run words together.
    EXPECT_GE(space->mWidth, std::floor(space->mXAdvance));
    EXPECT_EQ(font.FindGlyph('a'), font.FindGlyph(0));
    ASSERT_NE(font.FindGlyph(0), nullptr);

    // Each page holds exactly its glyphs' texels: coverage inside some rectangle, nothing outside.
    std::vector<std::vector<uint8_t>> alpha;
    for (int32_t p = 0; p < font.mTexturePages.GetSize(); ++p) {
        alpha.push_back(PageAlpha(*font.mTexturePages[p]));
        ASSERT_EQ(alpha.back().size(), 64u * 64u) << p;
    }
    std::vector<std::vector<bool>> covered(alpha.size(), std::vector<bool>(64 * 64, false));
    for (const auto& [code, glyph] : font.mGlyphInfo) {
        ASSERT_GE(glyph.mTexturePage, 0);
        ASSERT_LT(glyph.mTexturePage, font.mTexturePages.GetSize());
        const int x0 = int(glyph.mGlyph.left * 64.0f + 0.5f), x1 = int(glyph.mGlyph.right * 64.0f + 0.5f);
        const int y0 = int(glyph.mGlyph.top * 64.0f + 0.5f), y1 = int(glyph.mGlyph.bottom * 64.0f + 0.5f);
        ASSERT_TRUE(x0 >= 0 && x1 <= 64 && y0 >= 0 && y1 <= 64 && x0 < x1 && y0 < y1) << code;
        EXPECT_EQ(x1 - x0, std::max(int(glyph.mWidth), 1)) << code;
        EXPECT_EQ(y1 - y0, std::max(int(glyph.mHeight), 1)) << code;
        int inked = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t at = size_t(y) * 64 + size_t(x);
                EXPECT_FALSE(covered[size_t(glyph.mTexturePage)][at]) << "glyphs overlap at code " << code;
                covered[size_t(glyph.mTexturePage)][at] = true;
                inked += alpha[size_t(glyph.mTexturePage)][at] > 0;
            }
        EXPECT_EQ(inked > 0, code != ' ') << code;
    }
    for (size_t p = 0; p < alpha.size(); ++p)
        for (size_t at = 0; at < alpha[p].size(); ++at)
            if (!covered[p][at]) {
                ASSERT_EQ(alpha[p][at], 0) << "ink outside every glyph on page " << p;
            }
}

// A distance-field bake keeps FreeType's signed distance in alpha: its glyph boxes are the coverage bake's
// grown by the spread of 4 on every side, placed so that the outline stays where it was; texels deep inside
// the stroke stand above 128, those just outside it below, and the font says it is a distance field.
TEST_F(FontBakeTest, ADistanceFieldBakeHoldsDistancesInGrownGlyphBoxes) {
    const char* const kRanges = R"("size": 24, "ranges": [[32, 32], [72, 73]], "page": 64)";
    const std::string plainSource = Write("plain.font.json", std::string(R"({"font": "DejaVuSans.ttf", )") + kRanges + "}");
    const std::string fieldSource =
        Write("field.font.json", std::string(R"({"font": "DejaVuSans.ttf", "distanceField": true, )") + kRanges + "}");
    std::string error;
    ASSERT_TRUE(BakeFontFile(plainSource, (mFolder / "plain.font").string(), error)) << error;
    ASSERT_TRUE(BakeFontFile(fieldSource, (mFolder / "field.font").string(), error)) << error;
    Font plain, field;
    ASSERT_TRUE(ReadFont((mFolder / "plain.font").string(), plain));
    ASSERT_TRUE(ReadFont((mFolder / "field.font").string(), field));
    EXPECT_FALSE(plain.mIsDistanceField);
    EXPECT_TRUE(field.mIsDistanceField);
    EXPECT_FLOAT_EQ(field.mHeight, plain.mHeight);
    EXPECT_FLOAT_EQ(field.mBase, plain.mBase);

    for (uint32_t code : {uint32_t('H'), uint32_t('I')}) {
        const Font::GlyphInfo* a = plain.FindGlyph(code);
        const Font::GlyphInfo* b = field.FindGlyph(code);
        ASSERT_TRUE(a && b && a != plain.FindGlyph(0) && b != field.FindGlyph(0)) << code;
        EXPECT_FLOAT_EQ(b->mWidth, a->mWidth + 8.0f) << code;
        EXPECT_FLOAT_EQ(b->mHeight, a->mHeight + 8.0f) << code;
        EXPECT_FLOAT_EQ(b->mXOffset, a->mXOffset - 4.0f) << code;
        EXPECT_FLOAT_EQ(b->mYOffset, a->mYOffset - 4.0f) << code;
        EXPECT_FLOAT_EQ(b->mXAdvance, a->mXAdvance) << code;
    }
    // The space still moves the pen.
    ASSERT_NE(field.FindGlyph(' '), nullptr);
    EXPECT_GT(field.FindGlyph(' ')->mWidth, 0.0f);

    // Inside 'I''s box: its stem's middle column far inside the outline, its outermost columns outside it.
    const Font::GlyphInfo& stem = *field.FindGlyph('I');
    const std::vector<uint8_t> alpha = PageAlpha(*field.mTexturePages[stem.mTexturePage]);
    ASSERT_EQ(alpha.size(), 64u * 64u);
    const int x0 = int(stem.mGlyph.left * 64.0f + 0.5f), x1 = int(stem.mGlyph.right * 64.0f + 0.5f);
    const int y = int((stem.mGlyph.top + stem.mGlyph.bottom) * 32.0f);
    EXPECT_GT(alpha[size_t(y) * 64 + size_t((x0 + x1) / 2)], 128) << "the stem's middle";
    EXPECT_LT(alpha[size_t(y) * 64 + size_t(x0)], 128) << "left of the stem";
    EXPECT_LT(alpha[size_t(y) * 64 + size_t(x1 - 1)], 128) << "right of the stem";
}

TEST_F(FontBakeTest, BadSourcesAreRefusedWithTheirReasonAndTheOldOutputStays) {
    Write("broken.ttf", "not a font at all");
    const struct {
        const char* text;
        const char* reason;
    } kCases[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"font": "DejaVuSans.ttf"})", "\"font\" and \"size\" are needed"},
        {R"({"font": "NoSuchFace.ttf", "size": 12})", "\"NoSuchFace.ttf\" is neither beside it"},
        {R"({"font": "broken.ttf", "size": 12})", "is not a font FreeType can read"},
        {R"({"font": "DejaVuSans.ttf", "size": 12, "colour": 1})", "unknown setting \"colour\""},
        {R"({"font": "DejaVuSans.ttf", "size": 0})", "bad value of \"size\""},
        {R"({"font": "DejaVuSans.ttf", "size": 12, "page": 100})", "bad value of \"page\""},
        {R"({"font": "DejaVuSans.ttf", "size": 12, "distanceField": 1})", "bad value of \"distanceField\""},
        {R"({"font": "DejaVuSans.ttf", "size": 12, "ranges": [[90, 65]]})", "range 1 is not [first, last]"},
        {R"({"font": "DejaVuSans.ttf", "size": 12, "ranges": [[0, 1114112]]})", "range 1 is not [first, last]"},
        {R"({"font": "DejaVuSans.ttf", "size": 200, "page": 64, "ranges": [[87, 87]]})", "does not fit a page of 64"},
    };
    const std::string output = Write("kept.font", "the old font");
    for (const auto& c : kCases) {
        const std::string source = Write("bad.font.json", c.text);
        std::string error;
        EXPECT_FALSE(BakeFontFile(source, output, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(Contents(output), "the old font") << c.text;
        EXPECT_FALSE(fs::exists(output + ".new")) << c.text;
    }
}

} // namespace fontbaketest
