// Debug text: the glyph quads of a string, and a missing debug font.

#include "support/HandleTableSupport.h"

#include "GameEngine/text/DebugText.h"
#include "GameEngine/text/Font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace debugtexttest {

// Glyphs 'A' (8 wide), ' ' (a width, but a space), '.' (no width: falls back), and code 0.
void FillFont(Font& font, bool withReplacement) {
    font.mHeight = 20.0f;
    Font::GlyphInfo a;
    a.mGlyph = {0.0f, 0.5f, 0.0f, 0.25f};
    a.mWidth = 8.0f;
    a.mHeight = 12.0f;
    a.mXOffset = 1.0f;
    a.mYOffset = 2.0f;
    a.mXAdvance = 10.0f;
    font.mGlyphInfo[uint32_t('A')] = a;
    Font::GlyphInfo space = a;
    space.mXAdvance = 5.0f;
    font.mGlyphInfo[uint32_t(' ')] = space;
    Font::GlyphInfo dot = a;
    dot.mGlyph.right = dot.mGlyph.left;
    font.mGlyphInfo[uint32_t('.')] = dot;
    if (withReplacement) {
        Font::GlyphInfo zero = a;
        zero.mGlyph = {0.5f, 0.75f, 0.5f, 0.75f};
        zero.mXAdvance = 7.0f;
        font.mGlyphInfo[0u] = zero;
    }
}

struct Layout {
    int32_t glyphs;
    std::vector<float> floats;
};

Layout Lay(const Font& font, const std::string& text, int32_t maxGlyphs = DebugText::kMaxGlyphs) {
    std::vector<float> out(size_t(DebugText::kFloatsPerGlyph) * std::max<size_t>(text.size(), 1));
    const int32_t glyphs = DebugText::LayoutGlyphQuads(font, text.data(), int32_t(text.size()), out.data(), maxGlyphs);
    out.resize(size_t(glyphs) * DebugText::kFloatsPerGlyph);
    return {glyphs, out};
}

} // namespace debugtexttest

using namespace debugtexttest;

TEST(DebugTextTest, GlyphQuadsFollowThePenAndItsRules) {
    Font font;
    FillFont(font, true);
    // One glyph: the four corners with their texture corners.
    const Layout one = Lay(font, "A");
    ASSERT_EQ(one.glyphs, 1);
    EXPECT_EQ(one.floats, (std::vector<float>{1, 2, 0, 0, 1, 14, 0, 0.25f, 9, 14, 0.5f, 0.25f, 9, 2, 0.5f, 0}));
    const struct {
        const char* text;
        int32_t glyphs;
        float lastX, lastY; // the last quad's first corner
    } kCases[] = {
        {"   ", 0, 0, 0},          // spaces advance but add no triangles
        {"A A", 2, 16, 2},         // 10 + 5 + offset 1
        {"A\nA", 2, 1, 22},        // a line feed starts a line one height lower
        {"AA\rA", 3, 1, 22},       // so does a carriage return
        {"A.A", 3, 18, 2},         // a zero-width glyph draws code 0's (advance 7)
        {"A\x80" "A", 3, 18, 2},   // a byte above 0x7F has no glyph: code 0's
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const Layout layout = Lay(font, c.text);
        ASSERT_EQ(layout.glyphs, c.glyphs);
        if (c.glyphs == 0) continue;
        const float* last = layout.floats.data() + (c.glyphs - 1) * DebugText::kFloatsPerGlyph;
        EXPECT_FLOAT_EQ(last[0], c.lastX);
        EXPECT_FLOAT_EQ(last[1], c.lastY);
    }
}

TEST(DebugTextTest, BytesWithoutAnyGlyphAreSkippedAndLongStringsAreCut) {
    Font bare;
    FillFont(bare, false);
    const Layout skipped = Lay(bare, "A?A.A");
    ASSERT_EQ(skipped.glyphs, 3);
    // '?' and '.' have no glyph and no replacement: the pen does not move for them.
    EXPECT_FLOAT_EQ(skipped.floats[2 * DebugText::kFloatsPerGlyph], 21.0f);

    Font font;
    FillFont(font, true);
    const std::string longText(DebugText::kMaxGlyphs + 10, 'A');
    EXPECT_EQ(Lay(font, longText).glyphs, DebugText::kMaxGlyphs);
    EXPECT_EQ(Lay(font, "AAAA", 2).glyphs, 2);
}

TEST(DebugTextTest, AMissingDebugFontIsNull) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    EXPECT_EQ(DebugText::GetDebugFont(), nullptr);
    EXPECT_EQ(DebugText::GetDebugFont(), nullptr);
    testsupport::DeleteObjectsAndDestroyHandleTable();
}
