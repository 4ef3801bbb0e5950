// The cursor script functions on the script core, over the engine's cursor list and a game window on a
// headless window: the optional cursor index, what each reads and changes, positions as fractions of the
// window, and the script errors for cursors that do not exist.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "Host/window/Window.h"

#include <memory>
#include <string>

using scripttest::ScriptTest;

namespace {

// Checks the cursor script functions against the engine's cursor list, mixing answers read by
// scripts with the state read directly from the Cursor objects. SetUp guarantees one cursor, which
// is the one a call without an index means. Tests about positions also call MakeWindow, since
// fractions need a window size to become pixels. TearDown undoes the window, the display state and
// the cursor list, so that counts and settings do not reach the next test.
class LuaCursorTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        CursorEnsureOne();
    }
    void TearDown() override {
        // The window goes before the display state and the cursors. For tests that never called
        // MakeWindow the pointer is null and this does nothing.
        mpGameWindow.reset();
        DisplayState::Reset();
        CursorDestroyAll();
        ScriptTest::TearDown();
    }

    // A game window of 800 x 450 pixels.
    void MakeWindow() {
        Window::Settings settings;
        mpGameWindow = std::make_unique<GameWindow>(Window::Create(Window::eBackend_Headless, settings));
        // With the lock off the picture fills the whole 800 x 450, so a fraction times the window
        // size is the pixel position.
        SetAspectRatioLock(false);
        SetWindowResolution(800, 450);
    }

    std::unique_ptr<GameWindow> mpGameWindow;
};

// Gives the position as "x,y" so that both numbers are compared at once, and "none" for an index
// without a cursor instead of using a null pointer.
std::string DevicePosition(int32_t index) {
    Cursor* cursor = CursorGet(index);
    if (!cursor) return "none";
    int32_t x = 0, y = 0;
    cursor->GetDevicePosition(x, y);
    return std::to_string(x) + "," + std::to_string(y);
}

} // namespace

TEST_F(LuaCursorTest, MoreCursorsStartHiddenAndAreNeverRemoved) {
    EXPECT_EQ(Eval("CursorHidden()"), "true");
    ASSERT_TRUE(Run("CursorEnableMultiple(true, 2)"));
    EXPECT_TRUE(CursorIsMultipleEnabled());
    EXPECT_EQ(CursorGetCount(), 2);
    EXPECT_EQ(Eval("CursorHidden(1)"), "true");
    // The first call raises the count to 3. The second switches multiple cursors off but, although
    // it asks for 1, removes none.
    ASSERT_TRUE(Run("CursorEnableMultiple(true, 3) CursorEnableMultiple(false, 1)"));
    EXPECT_FALSE(CursorIsMultipleEnabled());
    EXPECT_EQ(CursorGetCount(), 3);
    // Indices count from 0, so 2 is the third cursor, the last one added.
    ASSERT_TRUE(Run("CursorHide(false, 2) CursorEnable(false, 2)"));
    EXPECT_TRUE(CursorGet(2)->IsVisible());
    EXPECT_FALSE(CursorGet(2)->IsEnabled());
    EXPECT_EQ(Eval("CursorIsEnabled(2)"), "false");
    EXPECT_EQ(Eval("CursorIsEnabled()"), "true") << "the index defaults to 0";
    mLines.clear();
    // The three cursors grow to the limit of 64 and the call still reports an error.
    ASSERT_TRUE(Run("CursorEnableMultiple(true, 1e300)"));
    EXPECT_TRUE(Logged("ScriptError"));
    EXPECT_EQ(CursorGetCount(), 64) << "a count past any set of mice is refused beyond the limit";
}

TEST_F(LuaCursorTest, ACursorThatDoesNotExistIsAScriptErrorAndChangesNothing) {
    // Only cursor 0 exists, and the index is the last argument of each call: CursorSetSize(40, 1)
    // means size 40 for cursor 1. The second text is "nil" for functions that answer a value and
    // empty for those that return nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"CursorGetPos(3)", "nil"},           {"CursorGetDevicePos(-1)", "nil"}, {"CursorIsEnabled(1)", "nil"},
        {"CursorGetTexture(7)", "nil"},       {"CursorSetSize(40, 1)", ""},      {"CursorSetOffset(1, 2, 1)", ""},
        {"CursorSetColor(0, 0, 0, 0, 1)", ""}, {"CursorHide(false, 1)", ""},     {"CursorEnable(false, 1)", ""},
        {"CursorReset(1)", ""},               {"CursorSetPos({x = 0.5, y = 0.5}, 1)", ""}, {"CursorSetTexture('a.d3dtx', 1)", ""},
        {"CursorSetAtScreenCenter(1)", ""},
    };
    for (const auto& [call, answer] : cases) {
        mLines.clear();
        // An empty answer is checked by counting results, because select('#', ...) tells no result
        // (0) from a returned nil (1).
        if (*answer)
            EXPECT_EQ(Eval(call), answer) << call;
        else
            EXPECT_EQ(Eval(std::string("select('#', ") + call + ")"), "0") << call;
        EXPECT_TRUE(Logged("ScriptError")) << call;
    }
    mLines.clear();
    EXPECT_EQ(Eval("CursorHidden(1)"), "nil");
    EXPECT_FALSE(Logged("ScriptError")) << "CursorHidden answers nil quietly";
    Cursor* cursor = CursorGetFirst();
    // The refused calls asked for size 40 and for disabling; cursor 0 shows neither, so none of
    // them fell back to it.
    EXPECT_EQ(cursor->GetSize(), Cursor::kInitialSize);
    EXPECT_TRUE(cursor->IsEnabled());
}

TEST_F(LuaCursorTest, TheLookIsSetThroughTheScripts) {
    // Without an index these act on cursor 0. The colour values come in the order red, green,
    // blue, alpha, so 0.25 is found in g and 0.75 in a.
    ASSERT_TRUE(Run("CursorSetSize(40) CursorSetOffset(10, -2) CursorSetColor(0.5, 0.25, 1, 0.75)"));
    Cursor* cursor = CursorGetFirst();
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    float x = 0, y = 0;
    cursor->GetOffset(x, y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(cursor->GetColor().g, 0.25f);
    EXPECT_EQ(cursor->GetColor().a, 0.75f);
    ASSERT_TRUE(Run("CursorSet('missing_cursor.prop')"));
    EXPECT_EQ(cursor->GetSize(), 40.0f) << "a property set that does not load changes nothing";
    ASSERT_TRUE(Run("CursorSetTexture(nil)"));
    EXPECT_TRUE(cursor->GetTexture().IsEmpty());
}

TEST_F(LuaCursorTest, PositionsAreFractionsOfTheWindowClampedBeforeTheyBecomePixels) {
    MakeWindow();
    // Fractions are limited to 0 to 1 first: 1.5 becomes 1 and gives 800, and -0.2 becomes 0. In
    // Lua 0 / 0 is not a number, and it ends up as 0 as well.
    const std::pair<const char*, const char*> cases[] = {
        {"{x = 0.5, y = 0.5}", "400,225"},
        {"{x = 1.5, y = -0.2}", "800,0"},
        {"{x = 0 / 0, y = 0.1}", "0,45"},
        {"{x = 0.25, y = 1}", "200,450"},
    };
    for (const auto& [position, pixels] : cases) {
        ASSERT_TRUE(Run((std::string("CursorSetPos(") + position + ")").c_str())) << mLastError;
        EXPECT_EQ(DevicePosition(0), pixels) << position;
    }
    // The last row left the cursor at 200,450, and 200 / 800 gives back 0.25.
    EXPECT_EQ(Eval("CursorGetDevicePos().x"), "200");
    EXPECT_EQ(Eval("CursorGetPos().x"), "0.25");
    EXPECT_EQ(Eval("CursorGetPos().z"), "0");
    ASSERT_TRUE(Run("CursorSetAtScreenCenter()"));
    const WindowRect client = mpGameWindow->GetClientRect();
    EXPECT_EQ(DevicePosition(0), std::to_string(client.Width() / 2) + "," + std::to_string(client.Height() / 2));

    // A letterboxed window: positions are measured from the render area's corner.
    SetAspectRatioLock(true);
    SetWindowResolution(800, 600);
    ASSERT_TRUE(Run("CursorSetPos({x = 0.5, y = 0.5})"));
    // The centre of the render area is also the centre of the window when the bars are equally
    // high. Reading the position gives 0.5 again, so it takes off the same offset that setting it
    // added.
    EXPECT_EQ(DevicePosition(0), "400,300");
    EXPECT_EQ(Eval("CursorGetPos().y"), "0.5");
}

TEST_F(LuaCursorTest, ConfiningTakesNothingABooleanOrTwoCorners) {
    MakeWindow();
    mLines.clear();
    ASSERT_TRUE(Run("CursorConfine(5) CursorConfine('x') CursorConfine({0, 0}, 5)"));
    EXPECT_FALSE(Logged("ScriptError")) << "other values do nothing";
    // These are the accepted forms: no argument, a boolean, and two corners given as fractions of
    // the window.
    ASSERT_TRUE(Run("CursorConfine() CursorConfine(false) CursorConfine({x = 0, y = 0}, {x = 0.5, y = 0.5})"));
    ASSERT_TRUE(Run("CursorConfine(true, 1, 2)"));
    EXPECT_TRUE(Logged("ScriptError")) << "three arguments are refused";
    mLines.clear();
    // The call still answers a direction whose x is 0, next to the error it logs.
    EXPECT_EQ(Eval("ScreenPosToWorldDir({x = 0.5, y = 0.5}).x"), "0");
    EXPECT_TRUE(Logged("ScriptError")) << "no scene is open to cast the ray from";
}
