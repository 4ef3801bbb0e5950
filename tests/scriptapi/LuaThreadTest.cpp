// Script threads as scripts drive them: starting, sleeping for a time or until woken, waking, killing and
// the questions about their state, across frames of the script manager.

#include "script/ScriptTestSupport.h"

namespace {

using scripttest::ScriptTest;

// Script state is set up with Run and read back with Eval, while time moves only through Frame,
// which runs one update of the script manager. Two Run calls in a row therefore belong to the same
// moment, and a test decides exactly how many frames lie between them.
class LuaThreadTest : public ScriptTest {
protected:
    void Frame(float seconds = 0.1f) { ScriptManager::Update(seconds); }
};

TEST_F(LuaThreadTest, SleepsEndInALaterFrameNeverTheSameOne) {
    // Zero and negative times still suspend the thread: done must be false right after ThreadStart
    // and turn true with the next frame.
    for (const char* seconds : {"0", "-1"}) {
        ASSERT_TRUE(Run((std::string("done = false t = ThreadStart(function() Sleep(") + seconds +
                         ") done = true end)").c_str()));
        EXPECT_EQ(Eval("done"), "false") << seconds;
        Frame();
        EXPECT_EQ(Eval("done"), "true") << seconds;
    }
    // A timed sleep counts the frame time down.
    ASSERT_TRUE(Run("done = false ThreadStart(function() Sleep(1) done = true end)"));
    // The frames add up to 0.4, 0.8 and then 1.2 seconds, so only the third one passes the
    // one-second sleep.
    Frame(0.4f);
    Frame(0.4f);
    EXPECT_EQ(Eval("done"), "false");
    Frame(0.4f);
    EXPECT_EQ(Eval("done"), "true");
}

TEST_F(LuaThreadTest, EverySleepNeedsItsWakeAndAWakeRunsTheThreadAtOnce) {
    ASSERT_TRUE(Run("step = 0 t = ThreadStart(function() step = 1 Sleep(5) step = 2 end)"));
    // The thread already waits in Sleep(5), so this is a second sleep on top. A frame of 10
    // seconds would end the first one if its timer still counted.
    ASSERT_TRUE(Run("ThreadSleep(t)"));
    EXPECT_EQ(Eval("ThreadIsSleeping(t)"), "true");
    Frame(10.0f);
    EXPECT_EQ(Eval("step"), "1") << "the second sleep cancelled the timer";
    ASSERT_TRUE(Run("ThreadWake(t)"));
    EXPECT_EQ(Eval("step"), "1") << "one wake of two";
    // seen is assigned in the same chunk, straight after the call, so it can be 2 only if the
    // thread ran inside ThreadWake.
    ASSERT_TRUE(Run("ThreadWake(t) seen = step"));
    EXPECT_EQ(Eval("seen"), "2") << "the woken thread ran before ThreadWake returned";
    // By now the thread has run to its end, and a further wake must not raise an error.
    ASSERT_TRUE(Run("ThreadWake(t)"));
    EXPECT_EQ(Eval("TypeName(t)"), "Dead Thread");
}

TEST_F(LuaThreadTest, WakingAThreadThatDoesNotSleepChangesNothing) {
    // ThreadStart runs the thread up to its first Yield, so step is 1 before any frame.
    ASSERT_TRUE(Run("step = 0 t = ThreadStart(function() while true do step = step + 1 Yield() end end)"));
    ASSERT_TRUE(Run("ThreadWake(t)"));
    EXPECT_EQ(Eval("step"), "1");
    Frame();
    EXPECT_EQ(Eval("step"), "2") << "a yielding thread runs once each frame";
    ASSERT_TRUE(Run("ThreadKill(t) ThreadWake(t)"));
    Frame();
    EXPECT_EQ(Eval("step"), "2");
}

TEST_F(LuaThreadTest, KilledThreadsNeverRunAgainAndAreReleasedAtTheEndOfTheFrame) {
    // Both threads would add to step after one second, so the 2-second frame at the end would show
    // a survivor.
    ASSERT_TRUE(Run("step = 0 a = ThreadStart(function() Sleep(1) step = step + 1 end)"
                    " b = ThreadStart(function() Sleep(1) step = step + 1 end)"));
    EXPECT_EQ(Eval("GetNumExecutingThreads()"), "2");
    ASSERT_TRUE(Run("ThreadKill(a)"));
    EXPECT_EQ(Eval("ThreadIsRunning(a)"), "false");
    EXPECT_EQ(Eval("GetNumExecutingThreads()"), "2") << "counted until the frame's end";
    // The second argument asks for the release now. It covers a as well, which was killed without
    // it, so the count falls from 2 to 0 with no frame between.
    ASSERT_TRUE(Run("ThreadKill(b, true)"));
    EXPECT_EQ(Eval("GetNumExecutingThreads()"), "0") << "every dead thread is released at once";
    Frame(2.0f);
    EXPECT_EQ(Eval("step"), "0");
    EXPECT_EQ(Eval("GetNumExecutingThreads()"), "0");
}

TEST_F(LuaThreadTest, QuestionsAboutThreads) {
    // inside is set while ThreadStart is still running and same only once it returns; rawequal
    // then checks that both are one object.
    ASSERT_TRUE(Run("dead = ThreadStart(function() end) live = ThreadStart(function() Sleep(9) end)"
                    " inside = nil same = ThreadStart(function() inside = GetCurrentThread() end)"));
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"ThreadIsRunning(dead)", "false"},
        {"ThreadIsRunning(dead, live)", "true"},
        {"ThreadIsRunning(nil, live)", "false"},
        {"ThreadIsRunning(live)", "true"},
        {"ThreadIsSleeping(live)", "true"},
        {"ThreadIsSleeping(dead)", "false"},
        {"rawequal(inside, same)", "true"},
        {"GetCurrentThread()", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaThreadTest, ForbiddenSleepIsAScriptErrorAndStillSleeps) {
    // The error is only reported: after 0.6 seconds the thread still sleeps, and at 1.2 it has
    // gone on.
    ASSERT_TRUE(Run("done = false t = ThreadStart(function() ThreadAllowSleep(GetCurrentThread(), false)"
                    " Sleep(1) done = true end)"));
    EXPECT_GE(CountLines("ScriptError"), 1);
    Frame(0.6f);
    EXPECT_EQ(Eval("done"), "false");
    Frame(0.6f);
    EXPECT_EQ(Eval("done"), "true");
}

TEST_F(LuaThreadTest, OutsideAThreadSleepAndYieldReturnAtOnce) {
    ASSERT_TRUE(Run("Sleep(1) Yield() after = true"));
    EXPECT_EQ(Eval("after"), "true");
    // Earlier lines are dropped so that the error counted below can come only from ThreadStart(5).
    mLines.clear();
    EXPECT_EQ(Eval("ThreadStart(5)"), "nil");
    EXPECT_GE(CountLines("ScriptError"), 1);
    ASSERT_TRUE(Run("ThreadKill({})"));
    EXPECT_EQ(Eval("GetNumExecutingThreads()"), "0");
}

} // namespace
