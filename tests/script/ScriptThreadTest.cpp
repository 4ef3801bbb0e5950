// Script threads: starting, resuming and their results, the current thread, sleeping and waking (time,
// explicit wakes, handlers), the pass of every frame, killing and reaping.

#include "script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptSleepHandler.h"
#include "GameEngine/script/ThreadData.h"

using scripttest::ScriptTest;

namespace {

// A handler that is done after a number of updates and then answers two values.
class CountdownHandler final : public ScriptSleepHandler {
public:
    // sLive counts the handlers alive, which lets a test see when the script manager has let go of
    // one.
    explicit CountdownHandler(int updates) : mUpdatesLeft(updates) { ++sLive; }
    ~CountdownHandler() override { --sLive; }
    // Counts down one step per call: started with 2, the first call leaves 1 and the second
    // reaches 0 and sets mbDone. Later calls change nothing, and a handler started with 0 would
    // never be done.
    void Update() override {
        if (mUpdatesLeft > 0 && --mUpdatesLeft == 0) mbDone = true;
    }
    // Only notes the call and does not set mbDone, so an abandoned handler still needs its
    // remaining updates.
    void Abandon() override { mbAbandoned = true; }
    // The two values become the results of the script's WaitOn call, in this order.
    void PushResults(lua_State* L) override {
        lua_pushliteral(L, "a");
        lua_pushliteral(L, "b");
    }

    int mUpdatesLeft;
    bool mbAbandoned = false;
    // Shared by all tests of the program and not reset between them, so a handler left over from
    // one test would upset the counts of later ones.
    static inline int sLive = 0;
};

// Hands a handler from the test to TestWaitOn, which takes no handler from Lua. It holds a
// reference, so tests clear it after the thread has started; otherwise it would keep the handler
// alive.
Ptr<ScriptSleepHandler> gpNextHandler;

// The seconds are read before the stack is cleared. When the sleep is refused, as without a
// current thread, the function returns normally, because a yield is possible only inside a
// coroutine.
int TestSleep(lua_State* L) {
    const float seconds = float(lua_tonumber(L, 1));
    lua_settop(L, 0);
    if (!ScriptManager::SleepThreadFor(ScriptManager::GetCurrentThread(), seconds)) return 0;
    return lua_yield(L, 0);
}

// Sleeps without a time, so passes alone do not end it; an explicit wake has to.
int TestThreadSleep(lua_State* L) {
    lua_settop(L, 0);
    if (!ScriptManager::SleepThread(ScriptManager::GetCurrentThread())) return 0;
    return lua_yield(L, 0);
}

// Gives up control without sleeping: the thread stays executing and the next pass resumes it.
// Without a thread it returns before asking the manager for anything, so it reports no error.
int TestYield(lua_State* L) {
    lua_settop(L, 0);
    if (!ScriptManager::GetCurrentThread()) return 0;
    return lua_yield(L, 0);
}

int TestWaitOn(lua_State* L) {
    lua_settop(L, 0);
    if (!ScriptManager::SleepThreadOnHandler(ScriptManager::GetCurrentThread(), gpNextHandler)) return 0;
    return lua_yield(L, 0);
}

// Keeps just the first argument, the function, and drops its results. The new thread runs up to
// its first yield before Start returns to the caller.
int TestStart(lua_State* L) {
    lua_settop(L, 1);
    ScriptManager::StartThread(L, 1, 0);
    return 0;
}

// Light userdata compare by address, so scripts can tell threads apart without a table being made
// for them, which would affect how long the thread object lives.
int TestCurrentId(lua_State* L) {
    lua_pushlightuserdata(L, ScriptManager::GetCurrentThread());
    return 1;
}

int TestCurrentTable(lua_State* L) {
    if (ScriptObject* thread = ScriptManager::GetCurrentThread())
        thread->PushTable(L);
    else
        lua_pushnil(L);
    return 1;
}

// The kill marks the running thread dead but cannot stop this C function, so the yield is what
// keeps the script's next statements from running.
int TestKillMe(lua_State* L) {
    ScriptManager::KillThreadNow(ScriptManager::GetCurrentThread());
    lua_settop(L, 0);
    return lua_yield(L, 0);
}

// Threads start at once in RunString or StartThread and run to their first yield; after that they
// move on only through a wake or through Frame. The Lua helpers above are registered for every
// test, after the base has built the state.
class ScriptThreadTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        lua_register(L, "Sleep", &TestSleep);
        lua_register(L, "ThreadSleep", &TestThreadSleep);
        lua_register(L, "Yield", &TestYield);
        lua_register(L, "WaitOn", &TestWaitOn);
        lua_register(L, "Start", &TestStart);
        lua_register(L, "CurrentId", &TestCurrentId);
        lua_register(L, "CurrentTable", &TestCurrentTable);
        lua_register(L, "KillMe", &TestKillMe);
    }
    void TearDown() override {
        // Drops a handler left in the slot while the script manager is still up, as the base shuts
        // it down next.
        gpNextHandler = nullptr;
        ScriptTest::TearDown();
    }

    static uint32_t State(const Ptr<ScriptObject>& thread) { return thread->GetThreadState(); }
    // Makes one pass of the thread list with the given time. A pass of 0 seconds still resumes
    // yielding threads and updates handlers.
    void Frame(float seconds) {
        ScriptManager::Update(seconds);
    }
};

TEST_F(ScriptThreadTest, ResultCountsCutOrFillWithNil) {
    ASSERT_TRUE(Run("function three() return 1, 2, 3 end"));
    struct Case {
        int mResults;
        std::vector<std::string> mExpected;
    };
    // A count of -1 keeps all three results, 5 fills up with two nils, 2 cuts the last one and 0
    // leaves none.
    const Case cases[] = {
        {-1, {"1", "2", "3"}},
        {5, {"1", "2", "3", "nil", "nil"}},
        {2, {"1", "2"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        lua_settop(L, 0);
        // A marker under the function, which therefore sits at index 2. The results must take the
        // function's place from index 2 on and leave index 1 alone.
        lua_pushliteral(L, "below");
        lua_getglobal(L, "three");
        Ptr<ScriptObject> thread = ScriptManager::StartThread(L, 2, c.mResults);
        ASSERT_TRUE(thread);
        EXPECT_EQ(State(thread), ThreadData::eDead);
        std::vector<std::string> results;
        for (int i = 2; i <= lua_gettop(L); ++i) results.push_back(ScriptManager::ValueToString(L, i).c_str());
        EXPECT_EQ(results, c.mExpected) << c.mResults;
        EXPECT_STREQ(lua_tostring(L, 1), "below");
    }
    lua_settop(L, 0);
}

TEST_F(ScriptThreadTest, ArgumentsReachTheThreadsFunction) {
    ASSERT_TRUE(Run("function join(a, b, c) return a .. b .. c end"));
    lua_getglobal(L, "join");
    lua_pushliteral(L, "x");
    lua_pushinteger(L, 1);
    lua_pushliteral(L, "y");
    // Index 1 is the function and everything above it is its arguments. All four slots are
    // replaced by the one result, in which the integer 1 is joined as text.
    ScriptManager::StartThread(L, 1, 1);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "x1y");
    lua_settop(L, 0);
}

TEST_F(ScriptThreadTest, ANestedThreadIsCurrentWhileItRunsAndGivesTheOuterOneBack) {
    // The inner thread runs inside Start until its Yield, so b is set before after. The outer
    // thread must then be current again, which makes a and after equal.
    Ptr<ScriptObject> outer = ScriptManager::RunString(
        "a = CurrentId(); Start(function() b = CurrentId(); Yield(); c = CurrentId() end); after = CurrentId()");
    ASSERT_TRUE(outer);
    EXPECT_TRUE(True("a == after"));
    EXPECT_TRUE(True("a ~= b and b ~= nil"));
    lua_pushlightuserdata(L, outer.Get());
    lua_setglobal(L, "outerId");
    EXPECT_TRUE(True("a == outerId"));
    EXPECT_EQ(ScriptManager::GetCurrentThread(), nullptr) << "no thread runs between passes";
    EXPECT_EQ(ScriptManager::GetCurrentState(), L);
    // The pass resumes the inner thread behind its Yield, and it has to find itself current under
    // the same object as before.
    Frame(0.1f);
    EXPECT_TRUE(True("c == b"));
}

TEST_F(ScriptThreadTest, ATimedSleepWakesOnThePassThatUsesItUp) {
    Ptr<ScriptObject> thread = ScriptManager::RunString("Sleep(1.0); woke = true");
    ASSERT_TRUE(thread);
    EXPECT_EQ(State(thread), ThreadData::eSleeping);
    // Two passes use 0.8 of the 1.0 seconds, so about 0.2 remain and the thread sleeps on. The
    // third pass uses up the rest and resumes it.
    Frame(0.4f);
    Frame(0.4f);
    EXPECT_EQ(Eval("woke"), "nil");
    EXPECT_GT(thread->GetThreadData()->mSleepTime, 0.0f);
    Frame(0.4f);
    EXPECT_EQ(Eval("woke"), "true");
    // The time left ends at exactly 0, though the last pass brought more time than was needed.
    EXPECT_EQ(thread->GetThreadData()->mSleepTime, 0.0f);
    EXPECT_EQ(State(thread), ThreadData::eDead);

    Ptr<ScriptObject> zero = ScriptManager::RunString("Sleep(0); zeroWoke = true");
    EXPECT_EQ(Eval("zeroWoke"), "nil");
    Frame(0.0f);
    EXPECT_EQ(Eval("zeroWoke"), "true") << "a sleep of 0 seconds ends in the next pass";
}

TEST_F(ScriptThreadTest, EverySleepNeedsItsWakeAndReplacesTheWaitBeforeIt) {
    Ptr<ScriptObject> thread = ScriptManager::RunString("ThreadSleep(); resumed = true");
    // A second sleep from outside, on top of the script's own, raises the count to 2. Each wake
    // takes one off, and the thread resumes when none is left.
    ASSERT_TRUE(ScriptManager::SleepThread(thread.Get()));
    EXPECT_EQ(thread->GetThreadData()->mSleepCount, 2);
    ScriptManager::WakeThread(thread.Get(), 0);
    EXPECT_EQ(Eval("resumed"), "nil");
    EXPECT_EQ(State(thread), ThreadData::eSleeping);
    ScriptManager::WakeThread(thread.Get(), 0);
    EXPECT_EQ(Eval("resumed"), "true");

    Ptr<ScriptObject> timed = ScriptManager::RunString("Sleep(0.5); timedWoke = true");
    // Replaces the timed wait by an untimed one and still counts as a sleep of its own. Two passes
    // of a second, well past the 0.5, therefore wake nothing, and two explicit wakes are needed.
    ScriptManager::SleepThread(timed.Get());
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_EQ(Eval("timedWoke"), "nil") << "the second sleep cancelled the timed wait";
    ScriptManager::WakeThread(timed.Get(), 0);
    ScriptManager::WakeThread(timed.Get(), 0);
    EXPECT_EQ(Eval("timedWoke"), "true");
}

TEST_F(ScriptThreadTest, WakingAThreadThatDoesNotSleepChangesNothing) {
    Ptr<ScriptObject> thread = ScriptManager::RunString("steps = 1; Yield(); steps = 2; Yield(); steps = 3");
    EXPECT_EQ(State(thread), ThreadData::eExecuting);
    // The value is meant as an argument for the resumed thread. A wake that resumes nobody must
    // still take it off the stack.
    lua_pushliteral(L, "an argument");
    ScriptManager::WakeThread(thread.Get(), 1);
    EXPECT_EQ(Eval("steps"), "1");
    EXPECT_EQ(lua_gettop(L), 0) << "the wake's values are not left behind";
    Frame(0.0f);
    EXPECT_EQ(Eval("steps"), "2") << "a yielding thread is resumed once a pass";
    Frame(0.0f);
    EXPECT_EQ(Eval("steps"), "3");
    // The thread has ended by now; waking a dead thread or null must do nothing.
    ScriptManager::WakeThread(thread.Get(), 0);
    ScriptManager::WakeThread(nullptr, 0);
}

TEST_F(ScriptThreadTest, SleepingWithoutAThreadIsAScriptErrorAndNothingElse) {
    mLines.clear();
    // Run executes on the main state, where no thread is current. Of the four calls, Yield returns
    // quietly and the other three each report an error.
    ASSERT_TRUE(Run("Sleep(1); ThreadSleep(); Yield(); WaitOn(); after = true"));
    EXPECT_TRUE(True("after"));
    EXPECT_EQ(CountLines("ScriptError"), 3);
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
    EXPECT_FALSE(ScriptManager::SleepThreadFor(nullptr, 1.0f));
}

TEST_F(ScriptThreadTest, AThreadStartedDuringThePassRunsAgainInIt) {
    // The pass resumes the first thread, which starts the second; that one sets count to 1 and
    // yields. The same pass still reaches it and resumes it, so count is 2 after one frame.
    Ptr<ScriptObject> first = ScriptManager::RunString(
        "Yield(); Start(function() count = 1; Yield(); count = 2; Yield(); count = 3 end)");
    Frame(0.0f);
    EXPECT_EQ(Eval("count"), "2");
    Frame(0.0f);
    EXPECT_EQ(Eval("count"), "3");
}

TEST_F(ScriptThreadTest, HandlerWaitsWakeWithTheHandlersValues) {
    // Each pass updates the handler once, so the second frame finishes it and resumes the thread
    // with its values.
    gpNextHandler = new CountdownHandler(2);
    Ptr<ScriptObject> thread = ScriptManager::RunString("local a, b = WaitOn(); got = a .. b");
    gpNextHandler = nullptr;
    EXPECT_EQ(State(thread), ThreadData::eSleeping);
    Frame(0.0f);
    EXPECT_EQ(Eval("got"), "nil");
    Frame(0.0f);
    EXPECT_EQ(Eval("got"), "ab");
    // With the test's reference gone, the next pass can reap the dead thread, and the handler goes
    // with it.
    thread = nullptr;
    Frame(0.0f);
    EXPECT_EQ(CountdownHandler::sLive, 0);
}

TEST_F(ScriptThreadTest, AHandlerWhoseThreadStopsWaitingIsKeptUntilItIsDone) {
    // Three updates are spread over the kill: the thread's pass uses the first, and the manager,
    // having taken the handler over, uses the others in the next two frames. The raw pointer may
    // be read only until the last of them, which deletes the handler.
    auto* handler = new CountdownHandler(3);
    gpNextHandler = handler;
    Ptr<ScriptObject> thread = ScriptManager::RunString("WaitOn(); never = true");
    gpNextHandler = nullptr;
    thread = nullptr;
    Frame(0.0f); // one update by the thread pass
    // The test holds no reference any more, so the thread is found as the only one on the list.
    ScriptManager::KillThreadNow(ScriptObject::FirstOnThreadList());
    EXPECT_TRUE(handler->mbAbandoned);
    EXPECT_EQ(ScriptManager::CountHandedOverHandlers(), 1);
    Frame(0.0f);
    EXPECT_EQ(CountdownHandler::sLive, 1);
    Frame(0.0f);
    EXPECT_EQ(ScriptManager::CountHandedOverHandlers(), 0);
    EXPECT_EQ(CountdownHandler::sLive, 0) << "deleted once it reported done";
    EXPECT_EQ(Eval("never"), "nil");
}

TEST_F(ScriptThreadTest, DeadThreadsAreReapedOnceNothingHoldsThem) {
    Ptr<ScriptObject> held = ScriptManager::RunString("x = 1");
    ASSERT_TRUE(held);
    EXPECT_EQ(State(held), ThreadData::eDead);
    // The count of console lines further down must cover the reaps alone.
    mLines.clear();
    ScriptManager::ReapDeadThreads();
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 1) << "held by the engine";
    EXPECT_EQ(held->GetTypeName(), "Dead Thread");
    // A holder that lets go at its next update is normal: only a thread held past a second reap is
    // reported, and once.
    EXPECT_FALSE(Logged("-", "still held"));
    // The second reap reports the held thread, and the third must not repeat it.
    ScriptManager::ReapDeadThreads();
    ScriptManager::ReapDeadThreads();
    EXPECT_EQ(CountLines("-"), 1);
    EXPECT_TRUE(Logged("-", "still held"));
    held = nullptr;
    ScriptManager::ReapDeadThreads();
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);

    // Killing a sleeping thread cancels its wait; the reaper then lets it go.
    Ptr<ScriptObject> sleeper = ScriptManager::RunString("Sleep(10)");
    EXPECT_EQ(sleeper->GetTypeName(), "Sleeping Thread");
    ScriptManager::KillThreadNow(sleeper.Get());
    EXPECT_EQ(State(sleeper), ThreadData::eDead);
    EXPECT_EQ(sleeper->GetThreadData()->mFlags & ThreadData::kWaitMask, ThreadData::eWaitTimed)
        << "only the timed bit, which the kill leaves, remains";
    sleeper = nullptr;
    Frame(1.0f);
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
}

TEST_F(ScriptThreadTest, ErrorsEndOnlyTheirThread) {
    // Assigning a field of nil raises a Lua error after the yield, thus inside the pass, which
    // must still go on to the healthy thread.
    Ptr<ScriptObject> failing = ScriptManager::RunString("Yield(); local t = nil; t.x = 1");
    Ptr<ScriptObject> healthy = ScriptManager::RunString("Yield(); fine = true");
    Frame(0.0f);
    EXPECT_EQ(State(failing), ThreadData::eDead);
    EXPECT_TRUE(True("fine"));
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

TEST_F(ScriptThreadTest, AThreadMayKillItself) {
    ScriptManager::RunString("KillMe(); never = true");
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 1) << "left for the reaper while it runs";
    Frame(0.0f);
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
    EXPECT_EQ(Eval("never"), "nil");
}

TEST_F(ScriptThreadTest, AThreadsTableOutlivesItUntilLuaLetsItGo) {
    ScriptManager::RunString("kept = CurrentTable()");
    EXPECT_TRUE(True("type(kept) == 'table'"));
    // The pass reaps the ended thread, but Lua still holds its table through kept, so the object
    // moves to the detached list instead of being deleted.
    Frame(0.0f);
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 1) << "released with a table: detached";
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 1) << "the table is still held";
    ASSERT_TRUE(Run("kept = nil"));
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(ScriptObject::CountOnDetachedList(), 0) << "collected with its table";
}

TEST_F(ScriptThreadTest, ExecuteStringKeepsASleepingTextOnlyWhileCallsRunAsThreads) {
    DCArray<String> results = ScriptManager::ExecuteString("Sleep(1); later = true");
    EXPECT_EQ(results.GetNumElements(), 0);
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 1);
    Frame(1.0f);
    EXPECT_TRUE(True("later"));

    ScriptManager::SetCallsAsThreads(false);
    // With calls as threads switched off, a text that tries to sleep is ended instead of kept, so
    // other is never set.
    results = ScriptManager::ExecuteString("Sleep(1); other = true");
    // The switch belongs to the manager and not to one call, so it is turned back at once.
    ScriptManager::SetCallsAsThreads(true);
    EXPECT_EQ(results.GetNumElements(), 0);
    Frame(1.0f);
    EXPECT_EQ(Eval("other"), "nil") << "the thread was ended";
    EXPECT_EQ(ScriptObject::CountOnThreadList(), 0);
}

TEST_F(ScriptThreadTest, CallFunctionRunsAsAThreadOrAsAProtectedCall) {
    ASSERT_TRUE(Run("function f(x) Yield(); seen = x; return 'r' end"));
    lua_getglobal(L, "f");
    lua_pushliteral(L, "threaded");
    // As a thread, f has got only as far as its Yield when this returns: nothing is left on the
    // stack, and seen is set in the next pass.
    ScriptManager::CallFunction(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
    Frame(0.0f);
    EXPECT_EQ(Eval("seen"), "threaded");

    ScriptManager::SetCallsAsThreads(false);
    ASSERT_TRUE(Run("function g(x) seen = x; return 'r' end"));
    lua_getglobal(L, "g");
    lua_pushliteral(L, "direct");
    // As a protected call, g has run to its end by now, so seen is set without a pass and the
    // result stays in place of the function and its argument.
    ScriptManager::CallFunction(L, 1);
    ScriptManager::SetCallsAsThreads(true);
    EXPECT_EQ(Eval("seen"), "direct");
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "r") << "the protected call leaves its results";
    lua_settop(L, 0);
}

TEST_F(ScriptThreadTest, SleepAllAndWakeAllCountLikeSingleSleepsAndWakes) {
    ScriptManager::RunString("ThreadSleep(); one = true");
    ScriptManager::RunString("Yield(); two = true");
    ScriptManager::SleepAllThreads();
    // The first thread goes from two sleeps to one and waits on. The second goes from one to none
    // and resumes inside this call, without a pass.
    ScriptManager::WakeAllThreads();
    EXPECT_EQ(Eval("one"), "nil") << "it slept twice and was woken once";
    EXPECT_TRUE(True("two")) << "one sleep, one wake: resumed at once";
    ScriptManager::WakeAllThreads();
    EXPECT_TRUE(True("one"));
}

} // namespace
