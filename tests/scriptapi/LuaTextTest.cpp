// The text object script functions on a real scene: "label" carries a text object (its class inherits
// "module_text.prop" with the module's defaults), "plain" carries none.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/text/RenderObject_Text2.h"

#include <memory>
#include <string>

using scripttest::AgentSceneScriptTest;

namespace {

// Every character advances 10 and is 8 wide; lines are 20 high.
Font* MakeFont() {
    // The measurements expected by the tests follow from these numbers. A width is the sum of
    // advances, so two characters measure 20 and not 18.
    Font* font = EngineNew<Font>();
    font->mHeight = 20.0f;
    Font::GlyphInfo glyph;
    glyph.mGlyph = {0.0f, 0.25f, 0.0f, 0.5f};
    glyph.mWidth = 8.0f;
    glyph.mHeight = 12.0f;
    glyph.mXAdvance = 10.0f;
    // Only codes 0 to 127 get a glyph, so texts measured with this font should stay within ASCII.
    for (uint32_t c = 0; c < 128; ++c) font->mGlyphInfo[c] = glyph;
    return font;
}

// Opens one scene with three agents: label holds a RenderObject_Text, board a RenderObject_Text2,
// and plain neither. Tests drive them through the script functions and compare the answers with
// the state of the text objects. Many changes are written to agent properties first, so a test
// flushes the pending property callbacks before it looks at the object itself.
class LuaTextTest : public AgentSceneScriptTest {
protected:
    // The steps build on each other. The module sets must exist under their file names before
    // defaults are added and before they are loaded. The font must be registered before handles
    // name it, and the classes need their parent and font before the scene opens with agents made
    // from them.
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file)
            NewNamedSet(AgentModules::GetModuleFileName(file));
        RenderObject_Text::AddModuleDefaults(
            *PropertySet::LoadedSet(Handle<PropertySet>(String(RenderObject_Text::kModuleFile))));
        RenderObject_Text2::AddModuleDefaults(
            *PropertySet::LoadedSet(Handle<PropertySet>(String(RenderObject_Text2::kModuleFile))));
        AgentModules::LoadModuleSets();
        HandleObjectInfoTable::CreateForObject(MakeFont(), TypeDescriptionOf<Font>(), true, Symbol("label.font"));
        PropertySet* label = PropertySet::LoadedSet(ClassSet("class_label.prop"));
        label->AddParent(Handle<PropertySet>(String(RenderObject_Text::kModuleFile)), true, true, false, false);
        label->SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String("label.font")), true);
        PropertySet* board = PropertySet::LoadedSet(ClassSet("class_board.prop"));
        board->AddParent(Handle<PropertySet>(String(RenderObject_Text2::kModuleFile)), true, true, false, false);
        board->SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String("label.font")), true);
        mpHill = MakeScene("hill.scene");
        AddRecord(mpHill, "label", "class_label.prop");
        AddRecord(mpHill, "plain", "class_plain.prop");
        AddRecord(mpHill, "board", "class_board.prop");
        mpHill->Open();
        // The text object is looked up only after the scene has opened. Stopping here on null
        // spares the tests a check before each use of mpText.
        mpText = RenderObject_Text::GetAgentText(Find("label"));
        ASSERT_NE(mpText, nullptr);
    }
    void TearDown() override {
        // The binding is static and is removed after each test, even if the one that installed it
        // stopped at a failed assertion.
        RenderObject_Text::RemoveSubtitleBinding();
        mpText = nullptr;
        AgentSceneScriptTest::TearDown();
        // The label and board classes inherit from module sets, so these are cleared only after
        // the base class has taken the scene down.
        AgentModules::ClearModuleSets();
    }

    // The stored key's value, -99 when it holds none.
    int32_t HorizontalKey() {
        auto* alignment = Find("label")->GetAgentProps()->GetKeyValuePtr<EnumHTextAlignmentType>(
            Symbol("Text Alignment Horizontal"), true);
        return alignment ? alignment->mVal : -99;
    }

    Scene* mpHill = nullptr;
    RenderObject_Text* mpText = nullptr;
};

TEST_F(LuaTextTest, KeysAreSetAndReadThroughTheAgent) {
    // Fractions are dropped, so 2.9 is stored as 2. Values 1 to 3 each map to one flag bit, 1 <<
    // (value - 1), so 3 gives 0x4. Anything else, text included, stores 0 and leaves no bit set,
    // even though the row before had set one.
    const struct {
        const char* value;
        int32_t stored;
        uint32_t bits;
    } kAlignments[] = {{"2.9", 2, 0x2}, {"1", 1, 0x1}, {"3", 3, 0x4}, {"4", 0, 0}, {"-1", 0, 0}, {"'x'", 0, 0}};
    for (const auto& c : kAlignments) {
        ASSERT_TRUE(Run((std::string("TextSetHorizAlign('label', ") + c.value + ")").c_str()));
        // The key changes at once, but the object's flags follow through a property callback, so
        // without the flush they could still show the previous row.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(HorizontalKey(), c.stored) << c.value;
        EXPECT_EQ(mpText->mFlags & RenderObject_Text::eHorizontalMask, c.bits) << c.value;
    }
    ASSERT_TRUE(Run("TextSet('label', 'Lantern Hill')"));
    EXPECT_EQ(Eval("TextGet('label')"), "Lantern Hill");
    EXPECT_EQ(Eval("TextGet('plain')"), "nil");
    ASSERT_TRUE(Run("TextSetBackgroundColor('label', {r = 1, g = 0.5, b = 0, a = 1})"));
    EXPECT_EQ(Eval("TextGetBackgroundColor('label').g"), "0.5");
    EXPECT_EQ(Eval("TextGetBackgroundColor('plain')"), "nil");
    ASSERT_TRUE(Run("TextSetMinWidth('label', 1.5)"));
    EXPECT_EQ(Eval("TextGetMinWidth('label')"), "1.5");
    ASSERT_TRUE(Run("TextSetFont('label', 'missing.font')"));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(mpText->mhFont, Handle<Font>(String("label.font"))) << "a font that does not load is not set";
}

TEST_F(LuaTextTest, MeasuresLinesAndPages) {
    ASSERT_TRUE(Run("TextSetHorizAlign('label', 1) TextSet('label', 'AAA AAA AAA')"));
    PropertySet::FlushPendingCallbacks();
    // An empty text measures the own text for widths, and is counted as itself for lines.
    EXPECT_EQ(Eval("TextGetWidth('label', '')"), "110");
    // A text passed as an argument is measured in place of the agent's own: two advances of 10.
    // The 110 above is the 11 characters of 'AAA AAA AAA'.
    EXPECT_EQ(Eval("TextGetWidth('label', 'AA')"), "20");
    EXPECT_EQ(Eval("TextGetNumLines('label', '')"), "1");
    EXPECT_EQ(Eval("TextGetNumLines('label', 'A\\nB')"), "2");
    EXPECT_EQ(Eval("TextGetLineHeight('label')"), "20");
    EXPECT_EQ(Eval("table.concat(TextGetLines('label', 'one\\ntwo'), '|')"), "one|two");
    // One line a page, wrapped at 35: three pages.
    ASSERT_TRUE(Run("TextSetWidth('label', 0.35)"));
    // Each word is 30 wide and a second one would not fit in 35, so every word gets a line and,
    // with one line a page, a page of its own.
    Find("label")->GetAgentProps()->SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 1, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Eval("TextGetNumPages('label')"), "3");
    // Pages count from 0 and positions are character indexes. The words start at 0, 4 and 8, so
    // page 1 starts at 4.
    EXPECT_EQ(Eval("TextGetPageStart('label', 1)"), "4");
    EXPECT_EQ(Eval("TextGetPageEnd('label', 2)"), "10") << "the text's length minus 1";
    for (const char* outside : {"TextGetPageStart('label', 3)", "TextGetPageEnd('label', -1)",
                                "TextGetPageStart('label', 'x')", "TextGetNumPages('plain')"})
        EXPECT_EQ(Eval(outside), "nil") << outside;
    // With three pages the last index is 2, so 3 is refused and the current page stays at 0. The
    // fraction in 2.7 is dropped, which makes it a valid 2.
    ASSERT_TRUE(Run("TextSetCurPage('label', 3)"));
    EXPECT_EQ(Eval("TextGetCurPage('label')"), "0");
    ASSERT_TRUE(Run("TextSetCurPage('label', 2.7)"));
    EXPECT_EQ(Eval("TextGetCurPage('label')"), "2");
    EXPECT_EQ(Eval("TextGetWidth('plain')"), "0");
    // Counting the results with select shows that an agent without text returns no value at all,
    // which differs from returning nil.
    EXPECT_EQ(Eval("select('#', TextGetLines('plain'))"), "0");
    EXPECT_EQ(Eval("TextGetExtents('label').x"), "0");
}

TEST_F(LuaTextTest, ControllersPaceTheReveal) {
    EXPECT_EQ(Eval("TextAdvancePage('label')"), "false") << "no controller yet";
    ASSERT_TRUE(Run("pbc = TextCreatePlaybackController('label')"));
    ASSERT_NE(mpText->GetRevealController(), nullptr);
    // The controller is named after its agent, with a fixed prefix, and starts with a length of 0.
    EXPECT_EQ(mpText->GetRevealController()->mName, Symbol("ScriptTextPBC_label"));
    EXPECT_EQ(mpText->GetRevealController()->mLength, 0.0f);
    EXPECT_EQ(Eval("TextCreatePlaybackController('plain')"), "nil");
    // Kept for comparing identity only. The Lua global pbc is what lets the script hand the same
    // controller back after the text object has let it go.
    PlaybackController* created = mpText->GetRevealController();
    // An object that is no controller is an error and changes nothing.
    mLines.clear();
    // An agent is a real script object of the wrong type. It has to be told apart from nil, which
    // is a valid argument and takes the controller away.
    ASSERT_TRUE(Run("TextSetPlaybackController('label', AgentFind('plain'))"));
    EXPECT_GE(CountLines("ScriptError"), 1);
    EXPECT_EQ(mpText->GetRevealController(), created);
    EXPECT_EQ(Eval("TextAdvancePage('label')"), "true");
    ASSERT_TRUE(Run("TextSetPlaybackController('label', nil)"));
    EXPECT_EQ(mpText->GetRevealController(), nullptr);
    ASSERT_TRUE(Run("TextSetPlaybackController('label', pbc) pbc = nil"));
    EXPECT_EQ(mpText->GetRevealController(), created);
}

// "board" carries a rich-text object: the extents, pages and controller functions reach it.
TEST_F(LuaTextTest, RichTextAnswersItsExtentsPagesAndController) {
    Agent* board = Find("board");
    RenderObject_Text2* rich = RenderObject_Text2::GetAgentText2(board);
    ASSERT_NE(rich, nullptr);
    // The two kinds of text object are found by separate lookups, so the plain one must not claim
    // this agent.
    EXPECT_EQ(RenderObject_Text::GetAgentText(board), nullptr);
    // The markup takes up no room: only A, B, C and D are measured, which gives the width of 40.
    ASSERT_TRUE(Run("TextSet('board', '^color:red^AB^^CD')"));
    PropertySet::FlushPendingCallbacks();
    // Left-aligned from 0, four advances of 10; glyphs 12 high.
    EXPECT_EQ(Eval("string.format('%.2f %.2f', select(2, TextGetExtents('board')).x, TextGetExtents('board').x)"),
              "40.00 0.00");
    EnumTextOrientationType world;
    world.mVal = EnumTextOrientationType::eWorldXYZ;
    board->GetAgentProps()->SetKeyValue<EnumTextOrientationType>(Symbol("Text Orientation"), world, true);
    PropertySet::FlushPendingCallbacks();
    // The same 40 pixels are now reported in world units: 40 / 100 = 0.40.
    EXPECT_EQ(Eval("string.format('%.2f', select(2, TextGetExtents('board')).x)"), "0.40") << "100 pixels a unit";
    EXPECT_EQ(Eval("TextGetNumPages('board')"), "1");
    EXPECT_EQ(Eval("TextGetCurPage('board')"), "0");
    // There is one page, so index 4 is out of range and the current page stays at 0.
    ASSERT_TRUE(Run("TextSetCurPage('board', 4)"));
    EXPECT_EQ(Eval("TextGetCurPage('board')"), "0");
    EXPECT_EQ(Eval("TextAdvancePage('board')"), "false") << "no controller yet";
    ASSERT_TRUE(Run("pbc = TextCreatePlaybackController('board')"));
    ASSERT_NE(rich->GetRevealController(), nullptr);
    EXPECT_EQ(rich->GetRevealController()->mName, Symbol("ScriptTextPBC_board"));
    EXPECT_EQ(Eval("TextAdvancePage('board')"), "true");
    ASSERT_TRUE(Run("TextSetPlaybackController('board', nil)"));
    EXPECT_EQ(rich->GetRevealController(), nullptr);
}

// A subtitle bound to a display agent hands its line's controller to the agent's text object, plain or rich;
// moving to another agent, stopping or unbinding takes it away again.
TEST_F(LuaTextTest, ASubtitleDrivesItsDisplayAgentsTextObject) {
    // Binding reaches the text objects only through this installed link, which TearDown removes.
    RenderObject_Text::InstallSubtitleBinding();
    RenderObject_Text2* rich = RenderObject_Text2::GetAgentText2(Find("board"));
    ASSERT_NE(rich, nullptr);
    Ptr<PlaybackController> line(new PlaybackController);
    line->SetLength(2.0f);
    auto subtitle = std::make_unique<Subtitle>();
    // The language handle is empty because the test follows only the controller, not the text. The
    // subtitle is declared after the controller, so it is destroyed first, while the controller
    // reference is still held.
    subtitle->DisplayLine(line.Get(), Handle<LanguageRes>());
    const std::string id = std::to_string(subtitle->GetID());

    ASSERT_TRUE(Run(("SubtitleBindDisplayAgent(" + id + ", 'label')").c_str()));
    EXPECT_EQ(subtitle->GetDisplayAgent(), Find("label"));
    EXPECT_EQ(mpText->GetRevealController(), line.Get());
    EXPECT_EQ(line->GetScene(), mpHill) << "the line takes the agent's scene";
    ASSERT_TRUE(Run(("SubtitleBindDisplayAgent(" + id + ", 'label')").c_str()));
    EXPECT_EQ(mpText->GetRevealController(), line.Get()) << "binding the same agent again changes nothing";

    ASSERT_TRUE(Run(("SubtitleBindDisplayAgent(" + id + ", 'board')").c_str()));
    EXPECT_EQ(mpText->GetRevealController(), nullptr) << "the agent left behind lets the line go";
    EXPECT_EQ(rich->GetRevealController(), line.Get());
    // Unbinding only takes the controller from the text object. The subtitle still names board as
    // its display agent, so the next bind starts from there.
    ASSERT_TRUE(Run(("SubtitleUnbindDisplayAgent(" + id + ", 'board')").c_str()));
    EXPECT_EQ(rich->GetRevealController(), nullptr);
    EXPECT_EQ(subtitle->GetDisplayAgent(), Find("board")) << "unbinding leaves the subtitle as it is";

    // An agent without a text object is only kept; stopping the line lets every text object go.
    ASSERT_TRUE(Run(("SubtitleBindDisplayAgent(" + id + ", 'plain')").c_str()));
    // Moving on from an agent without text must work like any other move, with label receiving the
    // controller again.
    ASSERT_TRUE(Run(("SubtitleBindDisplayAgent(" + id + ", 'label')").c_str()));
    EXPECT_EQ(mpText->GetRevealController(), line.Get());
    // Stopping clears both sides of the link: the subtitle forgets its agent, and the text object
    // gives up the controller.
    subtitle->Stop();
    EXPECT_EQ(subtitle->GetDisplayAgent(), nullptr);
    EXPECT_EQ(mpText->GetRevealController(), nullptr);
}

} // namespace
