// The single-style text object: its keys, layout, pages, reveal and geometry, with fonts made here.

#include "support/HandleTableSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textobjecttest {

// Exercises a single-style text object against two fonts built in memory, so every expected width,
// line and page follows from a few round glyph sizes. The fixture registers both fonts in the
// handle table, creates one text object and tears both down again, so the tests share no text
// state. Most tests set keys such as alignment, wrap width and line limit, then call the layout
// methods, whose results depend on those keys. Geometry comes last in that path: visible quads are
// counted from what BuildGeometry produced for the text, so it has to run first.
EnumHTextAlignmentType Horizontal(int32_t value) {
    EnumHTextAlignmentType alignment;
    alignment.mVal = value;
    return alignment;
}

EnumVTextAlignmentType Vertical(int32_t value) {
    EnumVTextAlignmentType alignment;
    alignment.mVal = value;
    return alignment;
}

// Whole-number metrics keep the sums of advances exact in floating point, which is why the tests
// can compare positions with plain equality.
constexpr float kAdvance = 10.0f;
constexpr float kSpaceAdvance = 5.0f;
constexpr float kHeight = 20.0f;

// Letters 8 wide advancing 10, a space advancing 5; 'B' and 'b' sit on the second texture page.
Font* MakeFont(bool unicode) {
    // The caller receives a raw pointer and hands it to the handle table, through which the
    // objects are deleted at teardown.
    Font* font = EngineNew<Font>();
    font->mHeight = kHeight;
    font->mbUnicode = unicode;
    for (int page = 0; page < 2; ++page) {
        RxTexture* texture = EngineNew<RxTexture>();
        texture->mWidth = 256;
        texture->mHeight = 128;
        font->mTexturePages.Push(Ptr<RxTexture>(texture));
    }
    Font::GlyphInfo letter;
    letter.mGlyph = {0.0f, 0.25f, 0.0f, 0.5f};
    letter.mWidth = 8.0f;
    letter.mHeight = 12.0f;
    letter.mXAdvance = kAdvance;
    // Code 0 is the replacement glyph; the other three are the non-ASCII characters that the UTF-8
    // tests use.
    for (uint32_t c : {0u, 0xE9u, 0x6F22u, 0x3002u}) font->mGlyphInfo[c] = letter;
    for (uint32_t c = '!'; c <= '~'; ++c) font->mGlyphInfo[c] = letter;
    // Must follow the loop above, which would otherwise overwrite both entries with the plain
    // letter on page 0.
    font->mGlyphInfo[uint32_t('B')].mTexturePage = 1;
    font->mGlyphInfo[uint32_t('b')].mTexturePage = 1;
    Font::GlyphInfo space = letter;
    // The space's width and advance differ on purpose: the pen moves by the advance of 5, while a
    // tab is measured from the width, 2 * 4 = 8.
    space.mWidth = 4.0f;
    space.mXAdvance = kSpaceAdvance;
    font->mGlyphInfo[uint32_t(' ')] = space;
    return font;
}

// Owns the text object and the handle table around each test. Fonts are reached by name through
// handles, so the table has to exist before the first SetFont and outlive the text object.
class RenderObjectTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        HandleObjectInfoTable::CreateForObject(MakeFont(false), TypeDescriptionOf<Font>(), true, Symbol("bytes.font"));
        // Apart from its name, this font differs from the first only in its Unicode flag, which
        // makes text read as UTF-8 code points instead of single bytes.
        HandleObjectInfoTable::CreateForObject(MakeFont(true), TypeDescriptionOf<Font>(), true, Symbol("utf8.font"));
        mpText = EngineNew<RenderObject_Text>(nullptr);
        mpText->SetFont(Handle<Font>(String("bytes.font")));
        // A limit of 0 means no limit on lines per page, so a test that wants pages has to set its
        // own.
        mpText->SetMaxLines(0);
        mpText->SetPlaybackSpeed(1.0f);
    }
    void TearDown() override {
        // The text object goes first because it still holds a font handle into the table destroyed
        // below.
        EngineDelete(mpText);
        // This setting is reached through the class and shared by all text objects, so it is put
        // back for the next test.
        RenderObject_Text::RenderEmptyChars() = false;
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // Collects the laid-out lines as standard strings and checks that the returned count agrees
    // with the array. The result depends on the font, alignment, wrap width and line limit set at
    // the time of the call.
    std::vector<std::string> Lines(const char* text) {
        DCArray<String> lines;
        const int32_t count = mpText->CollectLines(&lines, String(text));
        std::vector<std::string> out;
        for (const String& line : lines) out.emplace_back(line.c_str());
        EXPECT_EQ(count, int32_t(out.size()));
        return out;
    }

    RenderObject_Text* mpText = nullptr;
};

TEST_F(RenderObjectTextTest, KeysStoreTheirValuesAndFlags) {
    RenderObject_Text& t = *mpText;
    // The same text keeps the page; another resets it.
    t.SetTextValue(String("one"));
    // Written directly because SetCurrentPage ignores pages out of range, and this text has no
    // second page.
    t.mCurrentPage = 1;
    t.SetTextValue(String("one"));
    EXPECT_EQ(t.mCurrentPage, 1);
    t.SetTextValue(String("two"));
    EXPECT_EQ(t.mCurrentPage, 0);
    EXPECT_TRUE(t.mbLayoutDirty);

    const struct {
        float shadow;
        bool on;
    } kShadows[] = {{0.1f, true}, {0.09f, false}, {2.0f, true}, {-1.0f, false}};
    // The shadow turns on from 0.1 upwards, with 0.1 included. The height is stored unchanged even
    // when the flag stays off, as with 0.09 and -1.
    for (const auto& c : kShadows) {
        t.SetShadowHeight(c.shadow);
        EXPECT_EQ((t.mFlags & RenderObject_Text::eShadow) != 0, c.on) << c.shadow;
        EXPECT_EQ(t.mShadowHeight, c.shadow);
    }
    const struct {
        float width;
        float stored;
        bool wraps;
    } kWidths[] = {{0.1f, 10.0f, false}, {0.11f, 11.0f, true}, {0.0f, 0.0f, false}, {3.0f, 300.0f, true}};
    // Widths are stored times 100, so 0.35 in later tests means 35 units. Wrapping needs more than
    // 0.1: exactly 0.1 is stored as 10 but does not wrap.
    for (const auto& c : kWidths) {
        t.SetWrapWidth(c.width);
        EXPECT_EQ(t.mWrapWidth, c.stored) << c.width;
        EXPECT_EQ((t.mFlags & RenderObject_Text::eWrap) != 0, c.wraps) << c.width;
    }
    // A negative margin is stored as 0, a positive one as given.
    t.SetExtrudeX(-5.0f);
    t.SetExtrudeY(3.0f);
    EXPECT_EQ(t.mExtrudeX, 0.0f);
    EXPECT_EQ(t.mExtrudeY, 3.0f);

    const struct {
        int32_t value;
        uint32_t horizontal, vertical;
    } kAlignments[] = {{1, 0x1, 0x8}, {2, 0x2, 0x10}, {3, 0x4, 0x20}, {0, 0, 0}, {2, 0x2, 0x10}, {7, 0, 0}, {-1, 0, 0}};
    // Values 1, 2 and 3 select one bit each, and the vertical bits sit three places above the
    // horizontal ones: 2 gives 0x2 and 0x10. Other values clear the bits, and having 7 follow 2
    // shows that the old bit does not linger.
    for (const auto& c : kAlignments) {
        t.SetHorizontalAlignment(Horizontal(c.value));
        t.SetVerticalAlignment(Vertical(c.value));
        EXPECT_EQ(t.mFlags & RenderObject_Text::eHorizontalMask, c.horizontal) << c.value;
        EXPECT_EQ(t.mFlags & RenderObject_Text::eVerticalMask, c.vertical) << c.value;
    }
    t.SetVisible(false);
    EXPECT_EQ(t.mRenderCategory & RenderObjectInterface::eCategoryVisible, 0u);
    t.SetVisible(true);
    EXPECT_NE(t.mRenderCategory & RenderObjectInterface::eCategoryVisible, 0u);
}

TEST_F(RenderObjectTextTest, AlignmentTextsParseByExactName) {
    MetaClassDescription* type = TypeDescriptionOf<TextAlignmentType>();
    const struct {
        const char* text;
        int32_t value;
    } kCases[] = {{"None", 0},   {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 4}, {"Top", 8},
                  {"Middle", 16}, {"Bottom", 32},       {"centered", 32}, {"Top ", 32}};
    TextAlignmentType alignment;
    // A value outside the table, so the "None" case passes only if parsing really writes 0.
    alignment.mAlignmentType = 77;
    for (const auto& c : kCases) {
        String text(c.text);
        // Matching is by case and full length. Text that matches no name still reports success and
        // yields 32, the same value as "Bottom".
        EXPECT_EQ(type->GetOperation(MetaOperation_ParseText)(&alignment, type, nullptr, &text), 1) << c.text;
        EXPECT_EQ(alignment.mAlignmentType, c.value) << c.text;
    }
}

TEST_F(RenderObjectTextTest, LinesWrapAtBreaksAndLineFeeds) {
    RenderObject_Text& t = *mpText;
    t.SetHorizontalAlignment(Horizontal(1));
    // Without wrapping only line feeds end lines, and the text stays one page.
    EXPECT_EQ(Lines("AAA AA\nA"), (std::vector<std::string>{"AAA AA", "A"}));
    t.SetMaxLines(1);
    t.BuildPages(String("AAA\nAA\nA"));
    // The array holds the start of each page plus one closing entry, so two entries mean a single
    // page even with a limit of one line.
    EXPECT_EQ(t.mPageStarts.GetSize(), 2);
    // Wrapped at 35 units: the pen before the last letter plus the next word passes the limit.
    t.SetMaxLines(0);
    t.SetWrapWidth(0.35f);
    EXPECT_EQ(Lines("AAA AAA AA"), (std::vector<std::string>{"AAA", "AAA", "AA"}));
    // The line limit also stops CollectLines, which is why the third line is missing here.
    t.SetMaxLines(2);
    EXPECT_EQ(Lines("AAA AAA AA"), (std::vector<std::string>{"AAA", "AAA"}));
    // Two lines a page: the third line starts the second page, at its first character.
    t.BuildPages(String("AAA AAA AA"));
    ASSERT_EQ(t.mPageStarts.GetSize(), 3);
    // "AAA AAA " takes eight characters, so page two starts at index 8; the last entry, 10, is the
    // character count of the text.
    EXPECT_EQ(t.mPageStarts[1], 8);
    EXPECT_EQ(t.mPageStarts[2], 10);
    t.SetMaxLines(0);
    t.BuildPages(String("AAA AAA AA"));
    EXPECT_EQ(t.mPageStarts.GetSize(), 2);
    // A line of ideographs breaks between any two, but never before the full stop.
    t.SetFont(Handle<Font>(String("utf8.font")));
    t.SetWrapWidth(0.15f);
    EXPECT_EQ(Lines("\xE6\xBC\xA2\xE6\xBC\xA2\xE3\x80\x82\xE6\xBC\xA2"),
              (std::vector<std::string>{"\xE6\xBC\xA2", "\xE6\xBC\xA2\xE3\x80\x82", "\xE6\xBC\xA2"}));
    // Each accented letter takes two bytes, so these five bytes count as three characters.
    EXPECT_EQ(t.CharCount(String("\xC3\xA9t\xC3\xA9")), 3);
}

// Without a line limit a wrapped text is one page of every character, as under a limit no text reaches; a
// limit the text does reach still splits it.
TEST_F(RenderObjectTextTest, AWrappedTextWithoutALineLimitIsOnePage) {
    RenderObject_Text& t = *mpText;
    t.SetWrapWidth(0.35f);
    const char* kTexts[] = {"", "A", "AAA AAA AA", "AA   AAA\nAAA  ", "AAAAAAAAA AA A\n\nAAAA AAA AA AAAAA"};
    for (int32_t align : {1, 2, 3}) {
        t.SetHorizontalAlignment(Horizontal(align));
        for (const char* text : kTexts) {
            std::vector<int32_t> unlimited, far;
            t.SetMaxLines(0);
            t.BuildPages(String(text));
            for (int32_t i = 0; i < t.mPageStarts.GetSize(); ++i) unlimited.push_back(t.mPageStarts[i]);
            // A huge limit is still a limit, so pages are built as for a limited text but no text
            // here is long enough to split.
            t.SetMaxLines(1 << 30);
            t.BuildPages(String(text));
            for (int32_t i = 0; i < t.mPageStarts.GetSize(); ++i) far.push_back(t.mPageStarts[i]);
            EXPECT_EQ(unlimited, far) << align << " '" << text << "'";
            // For the empty text this gives {0, 0}: still one page, with nothing on it.
            EXPECT_EQ(unlimited, (std::vector<int32_t>{0, t.CharCount(String(text))})) << align << " '" << text << "'";
        }
    }
    t.SetMaxLines(1);
    t.BuildPages(String("AAA AAA AA"));
    // Three lines at one line a page make three pages, plus the closing entry.
    EXPECT_EQ(t.mPageStarts.GetSize(), 4);
}

// Where lines may break is decided once per text: a text of the same length with its breaks elsewhere, on the
// same object, breaks where its own characters allow, in the lines, the pages and the measures alike.
TEST_F(RenderObjectTextTest, BreaksFollowEachNewTextOfTheSameLength) {
    RenderObject_Text& t = *mpText;
    t.SetHorizontalAlignment(Horizontal(1));
    t.SetWrapWidth(0.35f);
    EXPECT_EQ(Lines("AAA AAA AA"), (std::vector<std::string>{"AAA", "AAA", "AA"}));
    // Both texts have ten characters, so break positions kept from the previous call would cut
    // this one after its third character instead of its second.
    EXPECT_EQ(Lines("AA AAA AAA"), (std::vector<std::string>{"AA", "AAA", "AAA"}));
    // A word past the limit wraps inside itself once the pen has passed the limit.
    EXPECT_EQ(Lines("AAAAAA AAA"), (std::vector<std::string>{"AAAAA", "A AAA"}));
    // A line ended by wrapping measures up to the pen before its last letter: 20 for the "AAA"
    // starting at index 3, and 40 for the five letters below. A line ended by a line feed counts
    // its last letter too, as LineStartsFollowTheHorizontalAlignment shows.
    EXPECT_EQ(t.MeasureLine(String("AA AAA AAA"), 3), 2 * kAdvance);
    EXPECT_EQ(t.MeasureLine(String("AAAAA AAAA"), 0), 4 * kAdvance);
    t.SetMaxLines(1);
    t.BuildPages(String("AA AAA AAA"));
    ASSERT_EQ(t.mPageStarts.GetSize(), 4);
    EXPECT_EQ(t.mPageStarts[1], 3);
    t.BuildPages(String("AAAA AA AA"));
    ASSERT_EQ(t.mPageStarts.GetSize(), 4);
    EXPECT_EQ(t.mPageStarts[1], 5);
    // Without this reset, Lines would stop after one line.
    t.SetMaxLines(0);
    // Ideographs break between any two, never before the full stop.
    t.SetFont(Handle<Font>(String("utf8.font")));
    t.SetWrapWidth(0.15f);
    EXPECT_EQ(Lines("\xE6\xBC\xA2\xE6\xBC\xA2\xE3\x80\x82\xE6\xBC\xA2"),
              (std::vector<std::string>{"\xE6\xBC\xA2", "\xE6\xBC\xA2\xE3\x80\x82", "\xE6\xBC\xA2"}));
    EXPECT_EQ(Lines("\xE6\xBC\xA2\xE3\x80\x82\xE6\xBC\xA2\xE6\xBC\xA2"),
              (std::vector<std::string>{"\xE6\xBC\xA2\xE3\x80\x82", "\xE6\xBC\xA2\xE6\xBC\xA2"}));
}

// A line feed that the next word's wrap pushed to a new line still ends a line of its own, an empty one. A
// tab moves the pen by two space glyph widths (8 here), not by its own advance (10, the replacement glyph's).
TEST_F(RenderObjectTextTest, WrappedLineFeedsEndEmptyLinesAndTabsMoveByTwoSpaces) {
    RenderObject_Text& t = *mpText;
    t.SetHorizontalAlignment(Horizontal(1));
    const struct {
        float width;
        const char* text;
        std::vector<std::string> lines;
    } kCases[] = {
        {0.35f, "AAAA\nA", {"AAAA", "", "A"}},
        {0.35f, "AA\nA", {"AA", "A"}},
        {0.29f, "\t\tAAAAA", {"\t", "\tAAAA", "A"}},
        {0.0f, "A\tA\rA", {"A\tA", "A"}},
    };
    // In the tab case at 29 units, the second line's tab puts its letters at 8, 18, 28 and 38. The
    // one at 38 is the first past the limit and still stays, so four letters fit. A tab of 10
    // would put the third letter at 30 and leave only three. The last case shows that a carriage
    // return ends a line as well.
    for (const auto& c : kCases) {
        t.SetWrapWidth(c.width);
        EXPECT_EQ(Lines(c.text), c.lines) << c.text;
    }
}

TEST_F(RenderObjectTextTest, LineStartsFollowTheHorizontalAlignment) {
    RenderObject_Text& t = *mpText;
    const String text("AA A");
    const float width = 3 * kAdvance + kSpaceAdvance;
    const struct {
        int32_t alignment;
        float x0;
    } kCases[] = {{1, 0.0f}, {2, -width / 2}, {3, -width}, {0, -width}};
    // The start is relative to the text's anchor. "AA A" is 35 wide, so it starts at 0, -17.5 or
    // -35; alignment 0 gives the same start as right alignment.
    for (const auto& c : kCases) {
        t.SetHorizontalAlignment(Horizontal(c.alignment));
        EXPECT_EQ(t.LineStartX(text, 0), c.x0) << c.alignment;
    }
    EXPECT_EQ(t.MeasureLine(String("AA\nAAAA"), 0), 2 * kAdvance);
    // Not a plain sum of line heights: one line gives -20, and the second line brings it to 0.
    EXPECT_EQ(t.MeasureBlockHeight(String("A")), -kHeight);
    EXPECT_EQ(t.MeasureBlockHeight(String("A\nA")), 0.0f);
    t.SetLeading(1.5f);
    EXPECT_EQ(t.GetLineHeight(), 1.5f * kHeight);
}

TEST_F(RenderObjectTextTest, RevealPagesAndControllers) {
    RenderObject_Text& t = *mpText;
    t.SetTextValue(String("AAAAAAAAAA"));
    // VisibleQuadCount works on built quads, so the reveal checks below need this call first.
    t.BuildGeometry(t.GetDisplayText());
    t.SetPercentToDisplay(0.5f);
    EXPECT_EQ(t.VisibleQuadCount(0), 5);
    t.SetPercentToDisplay(0.0f);
    EXPECT_EQ(t.VisibleQuadCount(0), 0);
    t.SetPercentToDisplay(1.0f);

    PlaybackController shortOne;
    shortOne.mLength = 0.75f;
    t.SetRevealController(&shortOne);
    // A controller of length 0.75 shows the whole text even at time 0.
    EXPECT_EQ(t.RevealFraction(), 1.0f);
    EXPECT_EQ(t.VisibleQuadCount(0), 10);
    PlaybackController longOne;
    longOne.mLength = 2.75f;
    longOne.mTime = 1.0f;
    t.SetRevealController(&longOne);
    // The expected half agrees with a reveal that finishes 0.75 before the controller's end: 1.0 /
    // (2.75 - 0.75) = 0.5.
    EXPECT_EQ(t.RevealFraction(), 0.5f);
    EXPECT_EQ(t.VisibleQuadCount(0), 5);

    // Three pages of one line: on the last page the advance takes the controller to its end.
    t.SetMaxLines(1);
    t.SetWrapWidth(0.35f);
    t.SetHorizontalAlignment(Horizontal(1));
    t.SetTextValue(String("AAA AAA AAA"));
    EXPECT_EQ(t.GetPageCount(), 3);
    // Page ends are inclusive: the text has 11 characters, so the last page ends at index 10.
    // Pages out of range answer -1.
    EXPECT_EQ(t.GetPageEnd(2), 10);
    EXPECT_EQ(t.GetPageStart(3), -1);
    EXPECT_EQ(t.GetPageEnd(-1), -1);
    // Setting a page out of range is ignored rather than clamped, so page 0 stays current.
    t.SetCurrentPage(3);
    t.SetCurrentPage(-1);
    EXPECT_EQ(t.GetCurrentPage(), 0);
    t.SetCurrentPage(2);
    EXPECT_EQ(t.GetCurrentPage(), 2);
    EXPECT_TRUE(t.AdvancePage());
    EXPECT_EQ(longOne.mTime, 2.75f);
    // Under a root, the root moves on by the time the reveal still misses, never past its own end.
    const struct {
        float rootLength, expected;
    } kRoots[] = {{10.0f, 2.75f}, {2.0f, 2.0f}};
    // Each case starts with 2.75 - 1.0 = 1.75 still to go. The long root moves from 1.0 to 2.75,
    // while the short one stops at its length of 2.0.
    for (const auto& c : kRoots) {
        PlaybackController root;
        root.mLength = c.rootLength;
        root.mTime = 1.0f;
        longOne.mTime = 1.0f;
        longOne.SetParent(&root);
        EXPECT_TRUE(t.AdvancePage());
        EXPECT_EQ(root.mTime, c.expected);
        // The root lives only for this pass of the loop, so the controller has to let go of it
        // before it is destroyed.
        longOne.Detach();
    }
    // The controllers are locals that end before TearDown deletes the text object, so the pointer
    // is cleared here. With no controller, advancing on the last page has nothing to do and
    // returns false.
    t.SetRevealController(nullptr);
    EXPECT_FALSE(t.AdvancePage());
}

TEST_F(RenderObjectTextTest, EmptyTextsAndMissingFontsAnswerNothing) {
    RenderObject_Text& t = *mpText;
    t.SetTextValue(String());
    t.BuildGeometry(String());
    EXPECT_EQ(t.VisibleQuadCount(0), 0);
    t.SetPercentToDisplay(0.3f);
    EXPECT_EQ(t.VisibleQuadCount(0), 0);
    EXPECT_EQ(t.GetPageCount(), 1);

    // No font is registered under this name. Counts and measures come back as zero, and the page
    // count stays 1, with an end of -1 because the page holds no characters.
    t.SetFont(Handle<Font>(String("missing.font")));
    t.SetTextValue(String("AAA"));
    EXPECT_EQ(t.GetPageCount(), 1);
    EXPECT_EQ(t.GetPageEnd(0), -1);
    EXPECT_EQ(t.CharCount(String("AAA")), 0);
    EXPECT_EQ(t.CollectLines(nullptr, String("AAA")), 0);
    EXPECT_EQ(t.MeasureLine(String("AAA"), 0), 0.0f);
    EXPECT_EQ(t.GetLineHeight(), 0.0f);
}

TEST_F(RenderObjectTextTest, TheDialogBindingShowsItsLineOrFallsBackToTheString) {
    auto* database = EngineNew<LanguageDatabase>();
    LanguageResource& line = database->mLanguageResources[7];
    line.mId = 7;
    line.mText = "Welcome [softly]to the hill";
    HandleObjectInfoTable::CreateForObject(database, TypeDescriptionOf<LanguageDatabase>(), true,
                                           Symbol("binding.langdb"));
    // The dialog text stores only the language id 7, so its words can be found only while this
    // database is current.
    LanguageDatabase::SetCurrent(String("binding.langdb"));
    auto* resource = EngineNew<DialogResource>();
    DialogText* text = resource->NewText();
    ASSERT_NE(text, nullptr);
    text->mName = "Welcome";
    text->GetLangResProxy()->SetLangID(7);
    HandleObjectInfoTable::CreateForObject(resource, TypeDescriptionOf<DialogResource>(), true, Symbol("binding.dlg"));

    RenderObject_Text& t = *mpText;
    t.SetTextValue(String("fallback"));
    String stripped("Welcome [softly]to the hill");
    stripped.StripBracketed();
    const struct {
        const char* file;
        const char* name;
        String shown;
    } kCases[] = {{"binding.dlg", "WELCOME", stripped},
                  {"binding.dlg", "Farewell", String("fallback")},
                  {"missing.dlg", "Welcome", String("fallback")},
                  {"binding.dlg", "welcome", stripped}};
    // Dialog names match regardless of case. An unknown name or a missing file falls back to the
    // plain string, and the last case shows that the binding works again after such a failure.
    for (const auto& c : kCases) {
        t.SetDialogResource(Handle<DialogResource>(String(c.file)));
        t.SetDialogTextName(String(c.name));
        EXPECT_EQ(t.GetDisplayText(), c.shown) << c.file << " " << c.name;
    }
    // The expected text was made with StripBracketed itself, so this checks separately that the
    // words after the bracket survive.
    EXPECT_NE(stripped.find("to the hill"), std::string::npos);
    // The current database is shared state that outlasts this test, so it is released before
    // TearDown destroys the handle table.
    LanguageDatabase::ReleaseCurrent();
    LanguageDatabase::RestoreLocale();
}

TEST_F(RenderObjectTextTest, GeometryGroupsQuadsByTexturePage) {
    RenderObject_Text& t = *mpText;
    t.SetHorizontalAlignment(Horizontal(1));
    t.SetTextValue(String("AB A"));
    t.BuildGeometry(t.GetDisplayText());
    // Page 0 holds the two A quads, page 1 the B after them; the space moves the pen without a quad.
    ASSERT_EQ(t.mPageQuadEnds.GetSize(), 2);
    // The ends are cumulative index counts at six per quad: two quads on page 0 end at 12, and the
    // one on page 1 ends at 18.
    EXPECT_EQ(t.mPageQuadEnds[0], 12);
    EXPECT_EQ(t.mPageQuadEnds[1], 18);
    EXPECT_EQ(t.mGlyphVertices.size(), 3u * 20u);
    EXPECT_EQ(t.VisibleQuadCount(0), 2);
    EXPECT_EQ(t.VisibleQuadCount(1), 1);
    // The second A starts after "AB " (10 + 10 + 5).
    EXPECT_EQ(t.mGlyphVertices[20], 25.0f);
    // An empty text with the plate and a minimum width of 1: 100 wide plus the margins.
    t.SetHorizontalAlignment(Horizontal(2));
    t.SetTextValue(String());
    t.SetBackground(true);
    t.SetMinWidth(1.0f);
    t.SetExtrudeX(2.0f);
    t.BuildGeometry(t.GetDisplayText());
    // The margin of 2 is added on both sides: 100 + 2 * 2 = 104.
    EXPECT_EQ(t.mExtents[2] - t.mExtents[0], 104.0f);
    ASSERT_EQ(t.mPlateVertices.size(), 24u);
}

TEST_F(RenderObjectTextTest, AnOverlongPageDrawsWithinTheIndexRange) {
    RenderObject_Text& t = *mpText;
    t.SetTextValue(String(std::string(RenderObject_Text::kMaxPageChars + 5, 'A')));
    t.BuildGeometry(t.GetDisplayText());
    // The five letters past the cap get no vertices, and the visible count is capped to match;
    // counting the whole text would draw quads that were never built.
    EXPECT_EQ(t.mGlyphVertexCount, 4 * RenderObject_Text::kMaxPageChars);
    EXPECT_EQ(t.mGlyphVertices.size(), size_t(20 * RenderObject_Text::kMaxPageChars));
    EXPECT_EQ(t.VisibleQuadCount(0), RenderObject_Text::kMaxPageChars);
}

} // namespace textobjecttest
