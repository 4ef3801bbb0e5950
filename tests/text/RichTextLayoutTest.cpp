// Rich text from markup to pages: styles, spans, boxes, word wrap, lines, pages and the layout object, with
// fonts and images made here.

#include "support/HandleTableSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RichTextMarkup.h"
#include "GameEngine/text/RichTextWrap.h"
#include "GameEngine/text/TextLayout.h"
#include "GameEngine/text/TextQuadBatch.h"
#include "GameEngine/text/TextStyle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace richtexttest {

constexpr float kHeight = 20.0f;
constexpr float kBase = 16.0f;

// Letters advance 10, a space 5 and 'W' 100; the line is 20 high with its baseline at 16.
Font* MakeFont(float height) {
    Font* font = EngineNew<Font>();
    font->mHeight = height;
    font->mBase = height - 4.0f;
    font->mbUnicode = true;
    Font::GlyphInfo letter;
    letter.mGlyph = {0.0f, 0.25f, 0.0f, 0.5f};
    letter.mWidth = 8.0f;
    letter.mHeight = 12.0f;
    letter.mXAdvance = 10.0f;
    font->mGlyphInfo[0u] = letter;
    for (uint32_t c = '!'; c <= '~'; ++c) font->mGlyphInfo[c] = letter;
    font->mGlyphInfo[uint32_t('W')].mXAdvance = 100.0f;
    Font::GlyphInfo space = letter;
    space.mXAdvance = 5.0f;
    font->mGlyphInfo[uint32_t(' ')] = space;
    font->mGlyphInfo[uint32_t('\t')] = space;
    return font;
}

RxTexture* MakeImage(uint32_t width, uint32_t height) {
    RxTexture* texture = EngineNew<RxTexture>();
    texture->mWidth = width;
    texture->mHeight = height;
    return texture;
}

std::string Utf8(uint32_t c) {
    if (c < 0x80) return std::string(1, char(c));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "{%X}", c);
    return buffer;
}

bool SameColour(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

class RichTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        HandleObjectInfoTable::CreateForObject(MakeFont(kHeight), TypeDescriptionOf<Font>(), true, Symbol("main.font"));
        HandleObjectInfoTable::CreateForObject(MakeFont(40.0f), TypeDescriptionOf<Font>(), true, Symbol("big.font"));
        // Reachable only through names the markup must refuse.
        HandleObjectInfoTable::CreateForObject(MakeFont(60.0f), TypeDescriptionOf<Font>(), true,
                                               Symbol("..big.font"));
        HandleObjectInfoTable::CreateForObject(MakeImage(16, 8), TypeDescriptionOf<RxTexture>(), true,
                                               Symbol("lantern.d3dtx"));
        HandleObjectInfoTable::CreateForObject(MakeImage(16, 8), TypeDescriptionOf<RxTexture>(), true,
                                               Symbol("..lantern.d3dtx"));
        mDefault.mFont = Handle<Font>(String("main.font"));
    }
    void TearDown() override {
        mDefault = TextStyle();
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // Each span as its characters, "[img offset]" for an image, and "@r,g,b" when its colour is not white.
    std::vector<std::string> Spans(const char* text, size_t length = std::string::npos) {
        SpanArray spans;
        ParseRichText(length == std::string::npos ? String(text) : String(std::string_view(text, length)), mDefault,
                      spans);
        std::vector<std::string> out;
        for (const Ptr<IElementSpan>& span : spans) {
            std::string s;
            for (int32_t i = 0; i < span->GetCount(); ++i) {
                const IElement& e = span->GetElement(i);
                if (e.GetCodePoint() >= 0)
                    s += Utf8(uint32_t(e.GetCodePoint()));
                else {
                    char buffer[32];
                    std::snprintf(buffer, sizeof buffer, "[img %g]", static_cast<const ImageElement&>(e).mOffset);
                    s += buffer;
                }
            }
            const Color& c = span->GetStyle().mColor;
            if (!SameColour(c, Color(1, 1, 1, 1))) {
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, "@%g,%g,%g", c.r, c.g, c.b);
                s += buffer;
            }
            out.push_back(s);
        }
        return out;
    }

    BoxArray Wrap(const char* text, float width, bool drop) {
        SpanArray spans;
        ParseRichText(String(text), mDefault, spans);
        BoxArray boxes;
        SpanCursor cursor(spans);
        WrapIntoInlineBoxes(drop, width > 0.0f, width, cursor, mDefault, boxes);
        return boxes;
    }

    static std::string BoxText(const IInlineBox& box) {
        std::string s;
        if (auto* text = dynamic_cast<const TextInlineBox*>(&box))
            for (uint32_t c : text->GetCodes()) s += Utf8(c);
        else if (dynamic_cast<const ImageInlineBox*>(&box))
            s += "[img]";
        return s;
    }

    // The wrapped text cut at its line-break boxes.
    std::vector<std::string> WrappedLines(const char* text, float width, bool drop = true) {
        std::vector<std::string> lines(1);
        for (const Ptr<IInlineBox>& box : Wrap(text, width, drop)) {
            if (box->IsLineBreak())
                lines.emplace_back();
            else
                lines.back() += BoxText(*box);
        }
        return lines;
    }

    TextStyle mDefault;
};

TEST_F(RichTextTest, ColoursParseFromHexOrNameAndAnythingElseIsWhite) {
    const struct {
        const char* text;
        Color expected;
    } kCases[] = {
        {"#ff8000", {1.0f, 0.5019608f, 0.0f, 1.0f}},
        {"#FF8000", {1.0f, 0.5019608f, 0.0f, 1.0f}},
        {"#ff80", {1, 1, 1, 1}},
        {"#", {1, 1, 1, 1}},
        {"Red", {1, 1, 1, 1}},
        {"", {1, 1, 1, 1}},
        {"red", {1, 0, 0, 1}},
        {"dark-cyan", {0, 0.5f, 0.5f, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const auto& c : kCases) {
        Color out(0, 0, 0, 0);
        ParseColor(String(c.text), out);
        EXPECT_NEAR(out.r, c.expected.r, 1e-6f) << c.text;
        EXPECT_NEAR(out.g, c.expected.g, 1e-6f) << c.text;
        EXPECT_NEAR(out.b, c.expected.b, 1e-6f) << c.text;
        EXPECT_EQ(out.a, c.expected.a) << c.text;
    }
}

TEST_F(RichTextTest, StyleAttributesSetResetAndCompare) {
    StyleAttributeRegistry& registry = StyleAttributeRegistry::Instance();
    const Handle<Font> big(String("big.font"));
    const struct {
        const char* value;
        bool loadsBig;
    } kFonts[] = {
        {"big", true}, {"big.font", true}, {"missing", false}, {"..big", false}, {"main:big", false},
        {"fonts/big", false}, {"fonts\\big", false},
    };
    for (const auto& c : kFonts) {
        TextStyle style = mDefault;
        registry.Set(String("font"), String(c.value), style);
        EXPECT_EQ(style.mFont == big, c.loadsBig) << c.value;
        if (!c.loadsBig) {
            EXPECT_TRUE(style.mFont == mDefault.mFont) << c.value;
        }
    }

    TextStyle style = mDefault;
    registry.Set(String("kerning"), String(" 2.5x"), style);
    EXPECT_EQ(style.mKerning, 2.5f);
    registry.Set(String("kerning"), String("none"), style);
    EXPECT_EQ(style.mKerning, 0.0f);
    registry.Set(String("Kerning"), String("3"), style);
    EXPECT_EQ(style.mKerning, 0.0f);
    registry.Reset(String("kerning"), mDefault, style);
    EXPECT_TRUE(style == mDefault);

    TextStyle shadowed = mDefault;
    shadowed.mShadowHeight = 0.5f;
    EXPECT_FALSE(shadowed == mDefault);
    registry.Reset(String("shadowHeight"), mDefault, shadowed);
    EXPECT_TRUE(shadowed == mDefault);
}

TEST_F(RichTextTest, MarkupMakesSpansOfTextAndImages) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V spans;
    } kCases[] = {
        {"", {}},
        {"plain text", {"plain text"}},
        {"ab^color:red^cd", {"ab", "cd@1,0,0"}},
        {"ab^color:red^cd^^ef", {"ab", "cd@1,0,0", "ef"}},
        {"ab^color:red^^kerning:2^cd", {"ab", "cd@1,0,0"}},
        {"a^color:red^b^color:^c", {"a", "b@1,0,0", "c"}},
        {"a^:^b", {"a", "b"}},
        {"a^:red^b", {"a", "b"}},
        {"^ color : red ^x", {"x@1,0,0"}},
        {"a\\^b\\<c\\\\d\\n", {"a^b<c\\dn"}},
        {"ab\\", {"ab"}},
        {"ab^red^cd", {"ab"}},
        {"ab^color:red", {"ab"}},
        {"ab<lantern", {"ab"}},
        {"a>b:c", {"a>b:c"}},
        {"ab<nothing>cd", {"ab", "cd"}},
        {"<lantern>", {"[img 0]"}},
        {"<lantern:>", {"[img 0]"}},
        {"< lantern :2.5>x", {"[img 2.5]", "x"}},
        {"<lantern.d3dtx:-1>", {"[img -1]"}},
        // Each chunk starts afresh: no offset, name or value carries over from the one before.
        {"<lantern:2.5><lantern>", {"[img 2.5]", "[img 0]"}},
        {"^color:red^\\^x^^y", {"^x@1,0,0", "y"}},
        // Names typed by players reach no path and no scheme.
        {"a<..lantern>b<http:lantern>c", {"a", "b", "c"}},
        {"\xE6\xBC\xA2\xE5\xAD\x97", {"{6F22}{5B57}"}},
    };
    for (const auto& c : kCases) EXPECT_EQ(Spans(c.text), c.spans) << c.text;

    // A sequence cut by the end of the text reads as stray bytes, and nothing is read past the end.
    const char cut[] = {'a', char(0xE6), char(0xBC)};
    EXPECT_EQ(Spans(cut, sizeof cut), (V{"a{E6}{BC}"}));
    const char lead[] = {'a', 'b', char(0xF0)};
    EXPECT_EQ(Spans(lead, sizeof lead), (V{"ab{F0}"}));
}

TEST_F(RichTextTest, BoxesFollowStyleChangesNotCharacters) {
    const struct {
        const char* text;
        int32_t textBoxes;
    } kCases[] = {
        {"abcd", 1},
        {"ab^color:red^cd", 2},
        {"ab^color:white^cd", 1},
        {"ab^color:red^^color:white^cd", 1},
        {"a^color:red^b^color:green^c^color:red^d", 4},
    };
    for (const auto& c : kCases) {
        int32_t count = 0;
        for (const Ptr<IInlineBox>& box : Wrap(c.text, 0.0f, false))
            if (dynamic_cast<const TextInlineBox*>(box.Get())) ++count;
        EXPECT_EQ(count, c.textBoxes) << c.text;
    }

    // Trimming takes exactly what the trailing white space added, at the style's glyph scale.
    TextStyle scaled = mDefault;
    scaled.mGlyphScale = 2.0f;
    TextInlineBox box({'a', 'b', ' ', '\t'}, scaled);
    EXPECT_EQ(box.GetWidth(), 60.0f);
    EXPECT_EQ(box.TrimTrailingWhiteSpace(), 20.0f);
    EXPECT_EQ(box.GetWidth(), 40.0f);
    EXPECT_EQ(box.GetQuadCount(), 2);

    TextStyle images = mDefault;
    images.mImageScale = 2.0f;
    ImageInlineBox image(Handle<RxTexture>(String("lantern.d3dtx")), 3.0f, images);
    EXPECT_EQ(image.GetBottom(0.0f), 6.0f);
    EXPECT_EQ(image.GetTop(0.0f), 22.0f);
    EXPECT_EQ(image.GetWidth(), 32.0f);
    EXPECT_LT(image.GetDescent(), 0.0f);
}

TEST_F(RichTextTest, BreaksWithoutAStyleTakeTheirSpansOrTheNextWordsStyle) {
    // A break before any character takes the style of the span that holds it.
    BoxArray boxes = Wrap("^color:red^\nab", 0.0f, true);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_TRUE(boxes[0]->IsLineBreak());
    EXPECT_TRUE(SameColour(boxes[0]->GetStyle().mColor, Color(1, 0, 0, 1)));

    // A wrap break before anything was emitted (the too wide 'W' is dropped) takes the style of what follows.
    boxes = Wrap("^glyphScale:2^Wa", 150.0f, true);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_TRUE(boxes[0]->IsLineBreak());
    EXPECT_EQ(boxes[0]->GetHeight(), 40.0f);
}

TEST_F(RichTextTest, WordWrapBreaksAtOpportunitiesAndDropsWhatNeverFits) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        float width;
        bool drop;
        V lines;
    } kCases[] = {
        // Without a width only line ends break; CR LF is two breaks.
        {"abc abc\r\nd\ne", 0.0f, true, {"abc abc", "", "d", "e"}},
        // The space fits on line 1.
        {"abc abc", 40.0f, true, {"abc ", "abc"}},
        // The space does not fit: it moves to line 2 and is dropped there; kept, it fills that line.
        {"abc abc", 33.0f, true, {"abc", "abc"}},
        {"abc abc", 33.0f, false, {"abc", " ", "abc"}},
        // A word exactly as wide as the rest of the line already wraps.
        {"abc abc", 65.0f, true, {"abc ", "abc"}},
        // A long word breaks where the line overflows, then fills whole lines.
        {"ab abcdefgh", 45.0f, true, {"ab a", "bcde", "fgh"}},
        // A glyph wider than the line never shows.
        {"ab W", 50.0f, true, {"ab "}},
        {"W", 100.0f, true, {""}},
        // Japanese: no line starts with the full stop, any other pair may part.
        {"\xE6\xBC\xA2\xE5\xAD\x97\xE3\x80\x82\xE6\xBC\xA2\xE5\xAD\x97", 25.0f, true,
         {"{6F22}", "{5B57}{3002}", "{6F22}{5B57}"}},
        // Images are words of their own.
        {"ab<lantern><lantern>", 40.0f, true, {"ab[img]", "[img]"}},
    };
    for (const auto& c : kCases) EXPECT_EQ(WrappedLines(c.text, c.width, c.drop), c.lines) << c.text << " " << c.width;

    const struct {
        uint32_t previous, next;
        bool breaks;
    } kPairs[] = {
        {'a', 'b', false},     {'a', ' ', true},       {' ', 'a', true},       {'\n', 'a', true},
        {0x6F22, 0x5B57, true}, {0x6F22, 'a', true},    {'a', 0x6F22, true},    {0x6F22, 0x3002, false},
        {0x6F22, 0x3063, false}, {0x300C, 0x6F22, false}, {'(', 0x6F22, false},  {0x3002, 0x6F22, true},
    };
    for (const auto& p : kPairs)
        EXPECT_EQ(CanBreakBetween(p.previous, p.next), p.breaks) << std::hex << p.previous << " " << p.next;
}

TEST_F(RichTextTest, LinesMeasureFromTheirReferenceLevelAndPagesGroupThem) {
    BoxArray boxes = Wrap("ab\n\ncd\nef\ngh", 0.0f, true);
    std::vector<TextLine> lines;
    TextLine line;
    size_t consumed = 0;
    for (size_t start = 0; BuildLine(boxes, start, false, 1.5f, line, consumed); start += consumed)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    // The empty line holds only its break and is as high as it, times the leading.
    ASSERT_EQ(lines[1].mBoxes.size(), 1u);
    EXPECT_TRUE(lines[1].mBoxes[0]->IsLineBreak());
    EXPECT_EQ(lines[1].mHeight, kHeight * 1.5f);
    EXPECT_EQ(lines[1].mQuadCount, 0);
    EXPECT_EQ(lines[0].mHeight, kHeight * 1.5f);
    EXPECT_EQ(lines[0].mReferenceDescent, kHeight - kBase);
    EXPECT_EQ(lines[0].mDepth, 0.0f);
    EXPECT_EQ(lines[0].mQuadCount, 2);

    const struct {
        int32_t maxLines;
        std::vector<size_t> sizes;
    } kPages[] = {{2, {2, 2, 1}}, {0, {5}}, {-1, {5}}, {5, {5}}, {1, {1, 1, 1, 1, 1}}};
    for (const auto& c : kPages) {
        std::vector<size_t> sizes;
        TextPage page;
        for (size_t first = 0; BuildPage(lines, first, c.maxLines, 1.5f, page); first += page.mLines.size())
            sizes.push_back(page.mLines.size());
        EXPECT_EQ(sizes, c.sizes) << c.maxLines;
    }

    // A line of images only: the reference level is the baseline and the tallest image sets the top.
    boxes = Wrap("<lantern:3><lantern:-2>", 0.0f, true);
    ASSERT_TRUE(BuildLine(boxes, 0, false, 1.0f, line, consumed));
    EXPECT_EQ(line.mReferenceDescent, 0.0f);
    EXPECT_EQ(line.mDepth, 2.0f);
    EXPECT_EQ(line.mHeight, 11.0f + 2.0f);

    // A bigger font's deeper descent lowers the smaller text's bottom below the reference level.
    boxes = Wrap("a^font:big^b", 0.0f, true);
    ASSERT_TRUE(BuildLine(boxes, 0, false, 1.0f, line, consumed));
    EXPECT_EQ(line.mReferenceDescent, 4.0f);
    EXPECT_EQ(line.mHeight, 40.0f);
}

TEST_F(RichTextTest, LayoutPagesAndRevealFractions) {
    TextLayout layout;
    layout.SetFont(Handle<Font>(String("main.font")));

    // No text: no pages, and the fractions stay defined.
    EXPECT_EQ(layout.GetPageCount(), 0);
    EXPECT_EQ(layout.GetTotalQuads(), 0);
    EXPECT_EQ(layout.GetPageQuadOffsets().GetSize(), 0);
    EXPECT_EQ(layout.PageFromFraction(0.5f), -2);
    EXPECT_EQ(layout.PageStartFraction(0), 1.0f);

    layout.SetText(String("ab\ncd\nef"));
    layout.SetMaxLines(1);
    ASSERT_EQ(layout.GetPageCount(), 3);
    EXPECT_EQ(layout.GetTotalQuads(), 6);
    const struct {
        float fraction;
        int32_t page;
    } kFractions[] = {{-1.0f, 0}, {0.0f, 0}, {0.3f, 0}, {2.0f / 6.0f, 1}, {0.5f, 1}, {0.9f, 2}, {1.0f, 2}, {5.0f, 2}};
    for (const auto& c : kFractions) EXPECT_EQ(layout.PageFromFraction(c.fraction), c.page) << c.fraction;
    EXPECT_FLOAT_EQ(layout.PageStartFraction(1), 1.0f / 3.0f);
    EXPECT_EQ(layout.PageStartFraction(3), 1.0f);
    EXPECT_EQ(layout.PageStartFraction(-1), 0.0f);

    // Pages without quads give no NaN: every start is 1.0 and any fraction is the last page.
    layout.SetText(String("\n\n"));
    ASSERT_EQ(layout.GetPageCount(), 2);
    EXPECT_EQ(layout.PageFromFraction(0.0f), 1);
    EXPECT_EQ(layout.PageStartFraction(0), 1.0f);

    // Leading counts in each line and again in the page.
    layout.SetText(String("ab"));
    layout.SetLeading(2.0f);
    ASSERT_EQ(layout.GetPageCount(), 1);
    EXPECT_EQ(layout.GetPage(0)->mHeight, 4.0f * kHeight);
    EXPECT_EQ(layout.GetPage(1), nullptr);
    EXPECT_EQ(layout.GetPage(-1), nullptr);

    // An unchanged value keeps the layout; a font that does not load leaves no pages.
    layout.SetWrapWidth(0.0f);
    layout.SetLeading(2.0f);
    EXPECT_TRUE(layout.IsValid());
    layout.SetFont(Handle<Font>(String("missing.font")));
    EXPECT_FALSE(layout.IsValid());
    EXPECT_EQ(layout.GetPageCount(), 0);
}

TEST_F(RichTextTest, AlignmentDecidesWhichWhiteSpaceLineEndsKeep) {
    const struct {
        int32_t alignment;
        const char* first;
        float width;
    } kCases[] = {
        {TextLayout::eNone, "  ab  ", 40.0f},
        {TextLayout::eLeft, "ab  ", 30.0f},
        {TextLayout::eCentre, "ab", 20.0f},
        {TextLayout::eRight, "ab", 20.0f},
    };
    for (const auto& c : kCases) {
        TextLayout layout;
        layout.SetFont(Handle<Font>(String("main.font")));
        layout.SetText(String("  ab  \n  cd  "));
        layout.SetAlignment(c.alignment);
        ASSERT_EQ(layout.GetPageCount(), 1);
        const TextPage& page = *layout.GetPage(0);
        ASSERT_EQ(page.mLines.size(), 2u) << c.alignment;
        std::string text;
        for (const Ptr<IInlineBox>& box : page.mLines[0].mBoxes) text += BoxText(*box);
        EXPECT_EQ(text, c.first) << c.alignment;
        EXPECT_EQ(page.mLines[0].mWidth, c.width) << c.alignment;
    }
}

TEST_F(RichTextTest, QuadsGoShadowFirstWithSkewClampedColoursAndImageCoordinates) {
    // Two glyphs with a shadow 2 high, one glyph skewed at glyph scale 2, and an image showing a quarter.
    RxTexture* image = Handle<RxTexture>(String("lantern.d3dtx")).GetObject();
    ASSERT_NE(image, nullptr);
    image->mUVScale = Vector2(0.5f, 0.5f);
    const struct {
        const char* text;
        float shadow;
        float skew;
        float scale;
    } kCases[] = {{"ab", 2.0f, 0.0f, 1.0f}, {"a", 0.0f, 0.0f, 2.0f}, {"a", 0.0f, 1.0f, 2.0f}, {"<lantern>", 0.0f, 0.0f, 1.0f}};
    std::vector<std::vector<TextVertex>> vertices;
    std::vector<size_t> shadowRangeCounts;
    for (const auto& c : kCases) {
        mDefault.mShadowHeight = c.shadow;
        mDefault.mSkew = c.skew;
        mDefault.mGlyphScale = c.scale;
        mDefault.mColor = Color(1.5f, -0.5f, 0.25f, 1.0f);
        std::vector<RxTexture*> mainTextures, shadowTextures;
        QuadBatchPair batches(&mainTextures, &shadowTextures);
        int32_t index = 0;
        float x = 0.0f;
        for (const Ptr<IInlineBox>& box : Wrap(c.text, 0.0f, false)) {
            box->Emit(x, 0.0f, 0.0f, index, batches);
            x += box->GetWidth();
            index += box->GetQuadCount();
        }
        std::vector<TextVertex> out(size_t(batches.VertexCount()));
        std::vector<DrawRange> mainRanges, shadowRanges;
        EXPECT_EQ(batches.Fill(out.data(), int32_t(out.size()), mainRanges, shadowRanges), int32_t(out.size()));
        shadowRangeCounts.push_back(shadowRanges.size());
        vertices.push_back(out);
    }

    // Shadow first: its quads are the main ones 2 right and 2 lower, in the shadow colour (black).
    const std::vector<TextVertex>& shadowed = vertices[0];
    ASSERT_EQ(shadowed.size(), 16u);
    EXPECT_EQ(shadowRangeCounts[0], 1u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(shadowed[i].x, shadowed[i + 8].x + 2.0f) << i;
        EXPECT_EQ(shadowed[i].y, shadowed[i + 8].y - 2.0f) << i;
        EXPECT_EQ(shadowed[i].color[0], 0) << i;
    }
    // Colours are clamped into bytes, stored blue first.
    EXPECT_EQ(shadowed[8].color[0], 63);
    EXPECT_EQ(shadowed[8].color[1], 0);
    EXPECT_EQ(shadowed[8].color[2], 255);
    EXPECT_EQ(TextColorByte(std::nanf("")), 0);

    // Skew 1 at scale 2 moves the top edge 2 right and the bottom edge 2 left.
    const std::vector<TextVertex>& straight = vertices[1];
    const std::vector<TextVertex>& skewed = vertices[2];
    ASSERT_EQ(straight.size(), 4u);
    ASSERT_EQ(skewed.size(), 4u);
    EXPECT_EQ(straight[0].x, straight[1].x);
    EXPECT_EQ(skewed[0].x, straight[0].x + 2.0f);
    EXPECT_EQ(skewed[3].x, straight[3].x + 2.0f);
    EXPECT_EQ(skewed[1].x, straight[1].x - 2.0f);
    EXPECT_EQ(skewed[2].x, straight[2].x - 2.0f);
    EXPECT_EQ(straight[0].y - straight[1].y, 24.0f);

    // The image spans its texture's size and half its coordinates each way.
    const std::vector<TextVertex>& pictured = vertices[3];
    ASSERT_EQ(pictured.size(), 4u);
    EXPECT_EQ(pictured[2].x - pictured[1].x, 16.0f);
    EXPECT_EQ(pictured[0].y - pictured[1].y, 8.0f);
    EXPECT_FLOAT_EQ(pictured[2].u - pictured[1].u, 0.5f);
    EXPECT_FLOAT_EQ(pictured[1].v - pictured[0].v, 0.5f);
}

} // namespace richtexttest
