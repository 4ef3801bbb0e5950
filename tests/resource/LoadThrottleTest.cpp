#include "CacheTestSupport.h"
#include "GameEngine/meta/CallbackEntries.h"

#include <thread>

namespace {

int gLoadCallbackCalls = 0;
int32_t gLoadCallbackValue = -1;
void OnLoadCallback(int32_t value) {
    ++gLoadCallbackCalls;
    gLoadCallbackValue = value;
}

class LoadThrottleTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        gLoadCallbackCalls = 0;
        gLoadCallbackValue = -1;
        Cache().GetLoadCallbacks().Add(NewFunction(&OnLoadCallback));
        ObjectCache::ResetLoadThrottle();
    }
    void TearDown() override {
        ObjectCache::ClearLoadingCall();
        CacheTest::TearDown();
    }

    // One throttle call after `seconds`, optionally in a new frame of the shell.
    bool CallAfter(double seconds, bool newFrame = false, bool force = false) {
        mShell.AdvanceSeconds(seconds);
        if (newFrame) ++mShell.mFrameCount;
        return ObjectCache::LoadThrottle(force);
    }
};

TEST_F(LoadThrottleTest, DoesNothingWithoutDeviceOrOffTheMainThread) {
    mRender.mbDevice = false;
    EXPECT_FALSE(CallAfter(1.0, true, true));
    mRender.mbDevice = true;
    bool answer = true;
    mShell.AdvanceSeconds(1.0);
    std::thread([&] { answer = ObjectCache::LoadThrottle(true); }).join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(mRender.mIdleFrames, 0);
    EXPECT_EQ(mShell.mPumps, 0);
    EXPECT_EQ(gLoadCallbackCalls, 0);
}

TEST_F(LoadThrottleTest, KeepAliveAtMostEveryHundredFiftyMilliseconds) {
    struct Step {
        double after;
        int idleFrames; // total so far
    } steps[] = {
        {0.20, 1}, // the keep-alive clock started with the program
        {0.10, 1}, // 0.1 s after the last keep-alive
        {0.04, 1}, // 0.14 s
        {0.01, 1}, // exactly 0.15 s: not yet due
        {0.05, 2}, // 0.2 s
        {0.20, 3},
    };
    for (const Step& step : steps) {
        EXPECT_FALSE(CallAfter(step.after));
        EXPECT_EQ(mRender.mIdleFrames, step.idleFrames) << step.after;
    }
    EXPECT_EQ(mShell.mPumps, 0);
    EXPECT_EQ(gLoadCallbackCalls, 0);
}

TEST_F(LoadThrottleTest, ClockGoingBackMakesTheKeepAliveDue) {
    CallAfter(0.2);
    ASSERT_EQ(mRender.mIdleFrames, 1);
    mShell.mNowMs -= 5000;
    CallAfter(0.0);
    EXPECT_EQ(mRender.mIdleFrames, 2);
}

TEST_F(LoadThrottleTest, WindowIsLightForThreeSecondsThenPumpsAndCallsBack) {
    CallAfter(0.0); // the first call ever opens a window
    for (int i = 0; i < 14; ++i) CallAfter(0.2, true); // up to 2.8 s, frames running
    EXPECT_EQ(mShell.mPumps, 0);
    EXPECT_EQ(gLoadCallbackCalls, 0);
    const int idleBefore = mRender.mIdleFrames;
    EXPECT_GE(idleBefore, 13);

    CallAfter(0.3, true); // 3.1 s into the window
    EXPECT_EQ(mShell.mPumps, 1);
    EXPECT_EQ(gLoadCallbackCalls, 1);
    EXPECT_EQ(gLoadCallbackValue, 0);
    EXPECT_EQ(mRender.mIdleFrames, idleBefore + 1);

    // Callbacks run on every active call; the pump only when due.
    CallAfter(0.05);
    EXPECT_EQ(gLoadCallbackCalls, 2);
    EXPECT_EQ(mShell.mPumps, 1);

    // A pause of more than 0.5 s in the same frame keeps the window open...
    CallAfter(0.6);
    EXPECT_EQ(mShell.mPumps, 2);
    // ...but a pause in a later frame starts a new one, light again.
    CallAfter(0.6, true);
    EXPECT_EQ(mShell.mPumps, 2);
    EXPECT_EQ(gLoadCallbackCalls, 3);
    CallAfter(0.2, true);
    EXPECT_EQ(mShell.mPumps, 2);
}

TEST_F(LoadThrottleTest, ForcedCallTakesTheActiveBranchAtOnce) {
    EXPECT_FALSE(CallAfter(0.2, false, true));
    EXPECT_EQ(mShell.mPumps, 1);
    EXPECT_EQ(mRender.mIdleFrames, 1);
    EXPECT_EQ(gLoadCallbackCalls, 1);
    // Still active without force, and the pump stays rate-limited.
    CallAfter(0.1);
    EXPECT_EQ(gLoadCallbackCalls, 2);
    EXPECT_EQ(mShell.mPumps, 1);
}

TEST_F(LoadThrottleTest, ClearingTheLoadingCallWaitsForTheNextRenderedFrame) {
    ObjectCache::SetLoadingCall("ShowSpinner()");
    EXPECT_EQ(ObjectCache::GetLoadingCall(), "ShowSpinner()");
    EXPECT_GE(mShell.mIdleFrameCount, 4) << "the next frames are idle frames";

    ObjectCache::SetLoadingCall("");
    EXPECT_EQ(ObjectCache::GetLoadingCall(), "ShowSpinner()");
    EXPECT_TRUE(ObjectCache::HasLoadingCall());
    ObjectCache::ApplyPendingLoadingCall();
    EXPECT_FALSE(ObjectCache::HasLoadingCall());

    // A text set while a clearing is pending replaces the pending one: the later text wins.
    ObjectCache::SetLoadingCall("First()");
    ObjectCache::SetLoadingCall("");
    ObjectCache::SetLoadingCall("Second()");
    EXPECT_EQ(ObjectCache::GetLoadingCall(), "First()");
    ObjectCache::ApplyPendingLoadingCall();
    EXPECT_EQ(ObjectCache::GetLoadingCall(), "Second()");
    ObjectCache::ApplyPendingLoadingCall();
    EXPECT_EQ(ObjectCache::GetLoadingCall(), "Second()");

    ObjectCache::ClearLoadingCall();
    EXPECT_FALSE(ObjectCache::HasLoadingCall());
}

TEST_F(LoadThrottleTest, SettingTheLoadingCallKeepsAHigherIdleFrameCount) {
    mShell.mIdleFrameCount = 7;
    ObjectCache::SetLoadingCall("Spin()");
    EXPECT_EQ(mShell.mIdleFrameCount, 7);
    mShell.mIdleFrameCount = 1;
    ObjectCache::SetLoadingCall("Spin()");
    EXPECT_EQ(mShell.mIdleFrameCount, 4);
}

TEST_F(LoadThrottleTest, LoadingCallRunsOnlyInsideALoadingScope) {
    ObjectCache::SetLoadingCall("Spin()");
    EXPECT_FALSE(CallAfter(0.2, false, true));
    EXPECT_TRUE(mScripts.mExecuted.empty()) << "loading depth 0";
    EXPECT_EQ(mShell.mPumps, 1);

    ObjectCache::SetLoadingScope(true);
    EXPECT_TRUE(CallAfter(0.2));
    ObjectCache::SetLoadingScope(false);
    EXPECT_EQ(mScripts.mExecuted, std::vector<std::string>{"Spin()"});
    EXPECT_FALSE(CallAfter(0.2));
    EXPECT_EQ(mScripts.mExecuted.size(), 1u);
}

TEST_F(LoadThrottleTest, LoadingCallRunsAtMostEveryHundredFiftyMillisecondsAndNeverInsideItself) {
    ObjectCache::SetLoadingCall("Spin()");
    ObjectCache::SetLoadingScope(true);
    mShell.mIdleFrameCount = 9;
    int innerAnswers = 0;
    mScripts.mOnExecute = [&] {
        mShell.AdvanceSeconds(1.0);
        innerAnswers += ObjectCache::LoadThrottle(true) ? 1 : 0;
    };

    EXPECT_FALSE(CallAfter(0.1, false, true)) << "0.1 s after the loading call was set";
    EXPECT_TRUE(CallAfter(0.1));
    EXPECT_EQ(mScripts.mExecuted.size(), 1u);
    EXPECT_EQ(innerAnswers, 0);
    EXPECT_EQ(mScripts.mKeepDuringRun, std::vector<bool>{false}) << "yielding threads end with the call";
    EXPECT_TRUE(mScripts.mbKeep) << "the option is restored";
    EXPECT_EQ(mShell.mIdleFrameCount, 9) << "the saved count is kept when higher";
    const int pumps = mShell.mPumps;
    EXPECT_GE(pumps, 1);

    // The run itself took a second; its end counts as the last keep-alive.
    EXPECT_FALSE(CallAfter(0.1));
    EXPECT_TRUE(CallAfter(0.1));
    EXPECT_EQ(mScripts.mExecuted.size(), 2u);
    ObjectCache::SetLoadingScope(false);
}

TEST_F(LoadThrottleTest, NoteKeepAliveRestartsTheKeepAliveClock) {
    mShell.AdvanceSeconds(1.0);
    ObjectCache::NoteKeepAlive();
    EXPECT_FALSE(CallAfter(0.1));
    EXPECT_EQ(mRender.mIdleFrames, 0);
    CallAfter(0.1);
    EXPECT_EQ(mRender.mIdleFrames, 1);
}

} // namespace
