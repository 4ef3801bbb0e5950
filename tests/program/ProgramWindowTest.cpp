// The whole road with a screen: the engine program on the sample game in a real window on a private X
// server, played with real key presses. The keys reach the sample's input map and its script functions,
// Alt+Enter switches to full screen and back, a resize becomes the windowed size, and the sample's quit key
// ends the game with the player's choices saved.

#include "program/ProcessRun.h"

#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "Host/window/SdlWindow.h"
#include "resource/TestFolder.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using programtest::RunningProcess;
using programtest::StartProcess;
using programtest::WaitForExit;

namespace {

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        if (!mDisplay.Ok()) GTEST_SKIP() << "no X server for the real window: " << mDisplay.Reason();
    }
    void TearDown() override {
        // A run that went wrong is ended here, never left behind.
        if (mGame.mPid > 0) {
            kill(mGame.mPid, SIGKILL);
            WaitForExit(mGame);
        }
    }

    void Start(const std::string& dataFolder = SAMPLE_DATA_DIR) {
        const std::string home = mFolder.Join("home");
        // The game ends by its quit key; a run that goes wrong is ended by the test's time limit. The sample's
        // checks are printed with --verbose. Stepped like every other run: on a loaded machine (or a sanitized
        // build) a frame over the clock's stall limit gives no game time, and when every frame is that slow the
        // talk and the walks never move on.
        mGame = StartProcess(ENGINE_PROGRAM_PATH, {"--verbose", "--frame-step", "1/30", dataFolder}, mFolder.Path(),
                             {{"XDG_RUNTIME_DIR", mFolder.Path()},
                              {"HOME", home},
                              {"XDG_CONFIG_HOME", home + "/.config"},
                              {"XDG_DATA_HOME", home + "/.local/share"},
                              {"XDG_CACHE_HOME", home + "/.cache"},
                              {"DISPLAY", mDisplay.Name()},
                              {"WAYLAND_DISPLAY", ""}});
        ASSERT_GT(mGame.mPid, 0);
    }

    // Waits until the program has printed the text after what was already seen; false when it ended first.
    // No clock decides it: a loaded machine only makes the wait longer, and a program that is stuck is ended
    // by the test's time limit.
    bool WaitForLine(const std::string& text) {
        for (;;) {
            // Whether it has ended is asked before its output is read, so that its last lines are seen.
            const bool ended = HasEnded();
            const std::string out = mGame.Out();
            const size_t at = out.find(text, mSeen);
            if (at != std::string::npos) {
                mSeen = at + text.size();
                return true;
            }
            if (ended) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Whether the program has ended, leaving it to be collected by WaitForExit.
    bool HasEnded() const {
        siginfo_t info{};
        return mGame.mPid > 0 && waitid(P_PID, id_t(mGame.mPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }

    // The game's window, looked up by its title until it shows; empty when the program ended first.
    std::string FindGameWindow() {
        for (;;) {
            const bool ended = HasEnded();
            const std::string window = mDisplay.FindWindow("Lantern Hill", 1000);
            if (!window.empty() || ended) return window;
        }
    }

    // A window being switched to or from full screen may be briefly unmapped, or made anew by the window
    // layer; a loaded machine stretches that moment. So the window is looked up by its title again until it
    // takes the focus.
    void Focus() {
        for (;;) {
            if (!mWindow.empty() && mDisplay.Xdotool({"windowfocus", "--sync", mWindow}) == 0) return;
            ASSERT_FALSE(HasEnded()) << "the program ended before its window took the focus\n" << mGame.Out();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            mWindow = mDisplay.FindWindow("Lantern Hill", 1000);
        }
    }

    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> arguments{"key", "--delay", "40"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        ASSERT_EQ(mDisplay.Xdotool(arguments), 0);
    }

    TestFolder mFolder;
    testsupport::XvfbDisplay mDisplay;
    RunningProcess mGame;
    size_t mSeen = 0;
    std::string mWindow;
};

} // namespace

TEST_F(ProgramWindowTest, RealKeysReachTheSamplesInputMapAndTheWindowSwitchesAndResizes) {
    Start();
    // The device draws with OpenGL in the window.
    ASSERT_TRUE(WaitForLine("[Render] Render device: OpenGL, ")) << mGame.Out() << mGame.Err();
    ASSERT_TRUE(WaitForLine("started (windowed)")) << mGame.Out() << mGame.Err();
    mWindow = FindGameWindow();
    ASSERT_FALSE(mWindow.empty()) << "the window shows with the sample's name\n" << mGame.Out();
    ASSERT_NO_FATAL_FAILURE(Focus());
    ASSERT_TRUE(WaitForLine("Boot: the sample")) << mGame.Out();
    // The restored game's talk, followed on its own: the player's key picks the second choice when the
    // watchman asks (a key pressed a little early is kept for his question). The lines after it are looked for
    // from here again, as they interleave with the talk's.
    const size_t beforeTalk = mSeen;
    ASSERT_TRUE(WaitForLine("Boot: Lua 5.2, restored from a saved game: true")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Dialog: Ask offers 3 choices")) << mGame.Out();
    ASSERT_NO_FATAL_FAILURE(Focus());
    Keys({"2"});
    ASSERT_TRUE(WaitForLine("Dialog: choice 2: Good night")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Dialog: the lamplighter chooses Good night")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Dialog: the lamplighter nods")) << mGame.Out();
    mSeen = beforeTalk;
    ASSERT_TRUE(WaitForLine("Input: the input map is active")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Input: arrow keys walk")) << mGame.Out();
    // The gatehouse's door trigger fires in a window too, and the pointer the script put on the Bell Rope
    // rolls the engine's cursor onto it.
    ASSERT_TRUE(WaitForLine("Gatehouse: the Guard is in the Door")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Gatehouse: the cursor is on the Bell Rope")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Gatehouse: the Guard has gone out through the Door")) << mGame.Out();

    Keys({"Right", "Right", "Down", "space"});
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer walks to (1, 0)")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer walks to (2, 0)")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer walks to (2, 1)")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer raises the lantern (Space Bar held)")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer lowers the lantern")) << mGame.Out();

    // Alt+Enter: full screen in the display's mode (this screen has one), then a window again.
    Keys({"alt+Return"});
    ASSERT_TRUE(WaitForLine("[Display] Full screen, 1280 x 1024")) << mGame.Out();
    ASSERT_NO_FATAL_FAILURE(Focus());
    Keys({"alt+Return"});
    ASSERT_TRUE(WaitForLine("[Display] Windowed, 800 x 450")) << mGame.Out();

    // The user's resize, once it is over, is the new windowed size. (Past the moment after the switch in which
    // what the desktop reports is taken as the echo of the program's own change: a wait that a loaded machine
    // only lengthens.)
    std::this_thread::sleep_for(std::chrono::milliseconds(SdlWindow::kProgramChangeMs + 200));
    ASSERT_NO_FATAL_FAILURE(Focus());
    ASSERT_EQ(mDisplay.Xdotool({"windowsize", mWindow, "640", "400"}), 0);
    ASSERT_TRUE(WaitForLine("[Display] Windowed, 640 x 400")) << mGame.Out();

    // A click of the left button looks, and names the agent under the pointer (if any).
    ASSERT_NO_FATAL_FAILURE(Focus());
    ASSERT_EQ(mDisplay.Xdotool({"mousemove", "--window", mWindow, "320", "200", "click", "1"}), 0);
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer looks at")) << mGame.Out();
    ASSERT_TRUE(WaitForLine("Input: the cursor points at ")) << mGame.Out();

    ASSERT_NO_FATAL_FAILURE(Focus());
    Keys({"Escape"});
    ASSERT_TRUE(WaitForLine("Input: Lantern Bearer leaves Lantern Hill")) << mGame.Out();
    EXPECT_EQ(WaitForExit(mGame), 0) << mGame.Err();
    const std::string out = mGame.Out();
    EXPECT_NE(out.find("[GameEngine] Engine shutting down after"), std::string::npos) << out;
    EXPECT_EQ(out.find("ScriptError"), std::string::npos) << out;

    // The player's choices are kept.
    std::string prefs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Join("home")))
        if (entry.path().filename() == "prefs.prop") prefs = entry.path().string();
    ASSERT_FALSE(prefs.empty());
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    {
        std::unique_ptr<PropertySet> saved(PropertySet::LoadFromFile(String(prefs)));
        ASSERT_TRUE(saved);
        bool windowed = false;
        Vector2 size;
        EXPECT_TRUE(saved->GetKeyValue<bool>(Symbol("Windowed"), windowed, PropertySet::eOwnKeysOnly));
        EXPECT_TRUE(windowed);
        EXPECT_TRUE(saved->GetKeyValue<Vector2>(Symbol("Window Size"), size, PropertySet::eOwnKeysOnly));
        EXPECT_EQ(size.x, 640.0f);
        EXPECT_EQ(size.y, 400.0f);
    }
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();
}

// A folder that is no game shows no window that waits for keys it has no map for: the run says what is
// missing and ends with a failure by itself.
TEST_F(ProgramWindowTest, AFolderWithoutAGameEndsWithAnErrorInsteadOfABlankWindow) {
    TestFolder empty;
    ASSERT_TRUE(empty.Ok());
    Start(empty.Path());
    ASSERT_TRUE(WaitForLine("started (windowed)")) << mGame.Out() << mGame.Err();
    ASSERT_TRUE(WaitForLine("[GameEngine] Nothing to run: \"_boot.lua\" is not in the game's data")) << mGame.Out();
    EXPECT_EQ(WaitForExit(mGame), 1) << mGame.Out() << mGame.Err();
}
