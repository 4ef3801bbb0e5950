// Script threads that wait on a playback controller or a dialog: the wake callback, the held controller and
// how other wakes and kills take them back.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/script/ThreadData.h"

namespace {

using scripttest::ScriptTest;

class ThreadWaitTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The callback is a static function without access to the fixture, so it finds the
        // controller through this global.
        lua_pushlightuserdata(L, &mController);
        lua_setglobal(L, "theController");
        lua_register(L, "WaitOnController", &WaitOnController);
        ASSERT_TRUE(Run("steps = 0"));
    }
    void TearDown() override {
        // Shutdown comes first, while mController is still alive, so that threads still waiting
        // take their callbacks off it before the count is checked.
        ScriptManager::Shutdown();
        EXPECT_EQ(mController.mEndCallbacks.Count(), 0) << "no wake callback outlives its thread";
        ScriptTest::TearDown();
    }

    // WaitOnController(): the calling thread waits on the test's controller and yields.
    static int WaitOnController(lua_State* L) {
        lua_getglobal(L, "theController");
        auto* controller = static_cast<PlaybackController*>(lua_touserdata(L, -1));
        lua_settop(L, 0);
        // A refused wait returns no results and the script simply runs on. Otherwise lua_yield has
        // to be the return expression, since it suspends the calling thread.
        if (!ScriptManager::WaitForController(ScriptManager::GetCurrentThread(), controller)) return 0;
        return lua_yield(L, 0);
    }

    Ptr<ScriptObject> StartWaiter() {
        // The chunk stops inside its first call, so steps rises only after the thread has been
        // woken.
        return ScriptManager::RunString("WaitOnController() steps = steps + 1");
    }

    PlaybackController mController;
};

TEST_F(ThreadWaitTest, AnEndingControllerWakesEveryThreadWaitingOnItOnce) {
    Ptr<ScriptObject> first = StartWaiter();
    Ptr<ScriptObject> second = StartWaiter();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(mController.mEndCallbacks.Count(), 2);
    EXPECT_EQ(mController.GetRefCount(), 2) << "each waiting thread holds the controller";
    EXPECT_EQ(first->GetThreadData()->mFlags & ThreadData::kWaitMask, ThreadData::eWaitController);
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Eval("steps"), "0") << "the thread pass does not end a controller wait";

    mController.CallEndCallbacks();
    EXPECT_EQ(Eval("steps"), "2");
    EXPECT_EQ(mController.mEndCallbacks.Count(), 0);
    EXPECT_EQ(mController.GetRefCount(), 0);
    mController.CallEndCallbacks();
    EXPECT_EQ(Eval("steps"), "2") << "each thread was woken once";
}

TEST_F(ThreadWaitTest, AThreadWokenOtherwiseLeavesTheController) {
    Ptr<ScriptObject> waiter = StartWaiter();
    ASSERT_TRUE(waiter);
    // Any wake ends the wait, not only the controller's: the callback and the reference are both
    // gone afterwards.
    ScriptManager::WakeThread(waiter.Get(), 0);
    EXPECT_EQ(Eval("steps"), "1");
    EXPECT_EQ(mController.mEndCallbacks.Count(), 0);
    EXPECT_EQ(mController.GetRefCount(), 0);
}

TEST_F(ThreadWaitTest, ASecondSleepReplacesTheControllerWaitAndNeedsItsOwnWake) {
    Ptr<ScriptObject> waiter = StartWaiter();
    ASSERT_TRUE(waiter);
    ScriptManager::SleepThreadFor(waiter.Get(), 1.0f);
    EXPECT_EQ(mController.mEndCallbacks.Count(), 0) << "the timed sleep cancelled the controller wait";
    // Each sleep adds one to the count, and cancelling the controller wait does not take its share
    // back. The end callbacks find nobody to wake, the update of 1.5 seconds outlasts the 1.0
    // second sleep and brings 2 down to 1, and the explicit wake brings it to 0, which lets the
    // thread run.
    EXPECT_EQ(waiter->GetThreadData()->mSleepCount, 2);
    mController.CallEndCallbacks();
    ScriptManager::Update(1.5f);
    EXPECT_EQ(Eval("steps"), "0") << "one of two wakes";
    ScriptManager::WakeThread(waiter.Get(), 0);
    EXPECT_EQ(Eval("steps"), "1");
}

TEST_F(ThreadWaitTest, AKilledThreadTakesItsCallbackOffAndIsReaped) {
    Ptr<ScriptObject> waiter = StartWaiter();
    ASSERT_TRUE(waiter);
    waiter->SetThreadState(ThreadData::eDead);
    // The callback goes as soon as the state turns dead, before the reaping.
    EXPECT_EQ(mController.mEndCallbacks.Count(), 0);
    // The test gives up its own reference before the reaping, after which the thread list must be
    // empty.
    waiter = nullptr;
    ScriptManager::ReapDeadThreads();
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
}

TEST_F(ThreadWaitTest, DialogWaitsKeepTheirIdsUntilAWakeEndsThem) {
    Ptr<ScriptObject> thread = ScriptManager::RunString("Yield() steps = steps + 1");
    ASSERT_TRUE(thread);
    // An id of -1 stands for none; one real id, of either kind, is enough for a wait to be
    // accepted.
    EXPECT_FALSE(ScriptManager::WaitForDialog(thread.Get(), -1, -1)) << "nothing to wait for";
    ASSERT_TRUE(ScriptManager::WaitForDialog(thread.Get(), 17, -1));
    EXPECT_EQ(thread->GetThreadData()->mWaitDlgInstanceID, 17);
    EXPECT_EQ(thread->GetThreadData()->mFlags & ThreadData::kWaitMask, ThreadData::eWaitDialog);
    ASSERT_TRUE(ScriptManager::WaitForDialog(thread.Get(), -1, 5));
    EXPECT_EQ(thread->GetThreadData()->mWaitDialogID, 5);
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Eval("steps"), "0");
    ScriptManager::WakeThread(thread.Get(), 0);
    ScriptManager::WakeThread(thread.Get(), 0);
    // Read after both wakes, steps shows that the thread has gone on exactly once.
    EXPECT_EQ(Eval("steps"), "1");
}

} // namespace
