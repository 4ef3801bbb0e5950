// The playback controller functions as scripts use them: finding, fading, timing and waiting, and what
// they answer without a controller.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"

namespace {

using scripttest::ScriptTest;

// Calls the playback controller functions from scripts on controllers that the fixture creates,
// names and binds to Lua globals. Make keeps a reference to each controller, so the raw pointers
// and globals stay usable until TearDown. Frame moves the controllers first and the script threads
// after them, which is the order the waiting test counts its frames by. The other tests run no
// frames, so what they read is the direct effect of the calls.
class LuaControllerTest : public ScriptTest {
protected:
    void TearDown() override {
        // The fixture's references go first, then the script manager. The update without time
        // comes after both, when neither the fixture nor a script thread uses the controllers any
        // longer.
        mHeld.clear();
        ScriptManager::Shutdown();
        PlaybackController::UpdateAllNoTime();
        ScriptTest::TearDown();
    }
    // A pooled controller of that name and length, as the global `name` of the scripts.
    PlaybackController* Make(const char* global, const char* name, float length) {
        Ptr<PlaybackController> c(new PlaybackController);
        c->SetLength(length);
        c->SetName(Symbol(name));
        // This reference keeps the controller alive once c goes out of scope, which is what makes
        // returning the raw pointer possible.
        mHeld.push_back(c);
        ScriptManager::PushValue(L, c.Get(), TypeDescriptionOf<PlaybackController>());
        lua_setglobal(L, global);
        return c.Get();
    }
    // Controllers are advanced before scripts, so a thread waiting for a controller can wake in
    // the same frame in which its end is handled.
    void Frame(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        ScriptManager::Update(seconds);
    }
    std::vector<Ptr<PlaybackController>> mHeld;
};

TEST_F(LuaControllerTest, TheFunctionsActOnTheControllerTheyAreGiven) {
    PlaybackController* first = Make("first", "walk", 2.0f);
    Make("later", "walk", 2.0f);
    EXPECT_EQ(Eval("ControllerFind('walk') == later"), "true") << "the later of two";
    EXPECT_EQ(Eval("ControllerFind('nobody')"), "nil");

    // The rows run in order on the same controller and build on each other; an empty script only
    // asks a further question about the state left by the row before. The time percentage is taken
    // while the length is still 2, so 0.25 gives 0.5, and only then does the length become 4. A
    // priority of 7.9 is cut to 7, and setting the language flag leaves it there.
    struct Case {
        const char* script;
        const char* question;
        const char* expect;
    } cases[] = {
        {"ControllerFadeTo(first, 0, 0.5, true)", "ControllerGetContribution(first)", "0.5"},
        {"", "ControllerIsPlaying(first)", "true"},
        {"", "ControllerIsPaused(first)", "true"},
        {"ControllerStop(first)", "ControllerIsPlaying(first)", "false"},
        {"ControllerSetTime(first, 1.5)", "ControllerGetTime(first)", "1.5"},
        {"ControllerSetTimePercent(first, 0.25)", "ControllerGetTime(first)", "0.5"},
        {"ControllerSetLength(first, 4)", "ControllerGetLength(first)", "4"},
        {"ControllerSetPriority(first, 7.9)", "ControllerGetPriority(first)", "7"},
        {"ControllerSetLanguage(first, true)", "ControllerGetPriority(first)", "7"},
        {"", "ControllerGetParent(first) == first", "true"},
        {"", "ControllerGetParent(first, false)", "nil"},
        {"ControllerSetName(first, 'run')", "ControllerFind('run') == first", "true"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.script)) << c.script;
        EXPECT_EQ(Eval(c.question), c.expect) << c.script << " / " << c.question;
    }
    // No frame has run since the time was set, so the mark is still there.
    EXPECT_TRUE(first->mFlags & PlaybackController::eFlagTimeJumped);
    // The table above switched the language flag on, so switching voice off has a set bit to
    // clear.
    ASSERT_TRUE(Run("ControllerSetVoice(first, false)"));
    EXPECT_FALSE(first->mFlags & PlaybackController::eFlagVoice) << "voice and language share their bit";
}

TEST_F(LuaControllerTest, WithoutAControllerTheyAnswerNoneAndOnlyWrongValuesAreErrors) {
    // A nil controller is no error, but its answer differs by function: 0 for the time, nil for
    // the length, false for playing. A number or a plain table gets the same kind of answer plus
    // exactly one logged error.
    struct Case {
        const char* question;
        const char* expect;
        int errors;
    } cases[] = {
        {"ControllerGetTime(nil)", "0", 0},
        {"ControllerGetLength(nil)", "nil", 0},
        {"ControllerIsPlaying(nil)", "false", 0},
        {"ControllerGetLength(3)", "nil", 1},
        {"ControllerGetContribution({})", "0", 1},
    };
    for (const Case& c : cases) {
        mLines.clear();
        EXPECT_EQ(Eval(c.question), c.expect) << c.question;
        EXPECT_EQ(CountLines("ScriptError"), c.errors) << c.question;
    }
}

TEST_F(LuaControllerTest, AWaitEndsWhenTheControllerEndsAndNeedsAScriptThread) {
    Make("clip", "clip", 0.5f);
    Make("idle", "idle", 0.5f);
    // The thread runs up to its first wait inside this call, so the count is already 1 without a
    // frame.
    ASSERT_TRUE(Run("waits = 0 ThreadStart(function() ControllerWait(idle) waits = waits + 1 end)"));
    EXPECT_EQ(Eval("waits"), "1") << "a controller that never played is no wait";

    ASSERT_TRUE(Run("ControllerPlay(clip) ThreadStart(function() ControllerWait(clip) waits = waits + 1 end)"));
    // Start, 0.25, 0.5 (the end itself), past the end: still waiting.
    for (int i = 0; i < 4; ++i) Frame(0.25f);
    EXPECT_EQ(Eval("waits"), "1");
    Frame(0.25f); // the end is handled: the thread wakes
    EXPECT_EQ(Eval("waits"), "2");

    // Outside a thread there is nothing to put to sleep.
    ASSERT_TRUE(Run("ControllerPlay(clip)"));
    mLines.clear();
    // The wait logs its error and returns, so the assignment after it still runs.
    EXPECT_TRUE(Run("ControllerWait(clip) after = true"));
    EXPECT_EQ(Eval("after"), "true");
    EXPECT_EQ(CountLines("ScriptError"), 1);
}

} // namespace
