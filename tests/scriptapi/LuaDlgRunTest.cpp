// Running dialog trees from scripts: starting runs, waiting on them from script threads, stopping, pausing,
// and Lua that the running dialog itself runs changing the runs around it.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace luadlgruntest {

using scripttest::ScriptTest;

// Builds a small tree, "gate.dlog", and follows its runs as scripts start, wait on, pause and stop
// them. The chain "text", "lua", "hold" keeps a run alive, since nothing ends its last node, while
// a run of the unlinked "alone" ends by itself. Runs move on only when a test calls Frame, which
// steps the dialogs and then the script threads. Node names and ids come from the same string, so
// links, scripts and checks can all use it.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

class LuaDlgRunTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "gate.dlog";
        // "text", then "lua" (a Script node whose text a test sets), then "hold" (a Wait on an input that
        // never comes).
        Add<DlgNodeText>("text");
        mpLua = Add<DlgNodeScript>("lua");
        // A run passes through "lua" without stopping there, which lets one Frame take it from
        // "text" to "hold".
        mpLua->mbBlocking = false;
        auto* hold = Add<DlgNodeWait>("hold");
        hold->AddCondition(EngineNew<DlgConditionInput>());
        Link("text", "lua");
        Link("lua", "hold");
        Add<DlgNodeText>("alone");
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol("gate.dlog")));
    }
    void TearDown() override {
        mDlg.Clear();
        DlgManager::Destroy();
        ScriptTest::TearDown();
    }
    // Makes a node of the given kind, adds it to the tree and returns it by its own type. The cast
    // holds because that kind's factory made the node. The check is an EXPECT because a gtest
    // ASSERT cannot be used in a function that returns a value.
    template <class Kind>
    Kind* Add(const char* id) {
        Ptr<DlgNode> made;
        Kind::GetFactory()->Create(made);
        made->mName = Symbol(id);
        made->mDlgObjID = Id(id);
        EXPECT_TRUE(mpDlg->AddNode(made.Get()));
        return static_cast<Kind*>(made.Get());
    }
    // Writes the link at both ends, by id. Both nodes must be in the tree already, as the lookups
    // are used directly.
    void Link(const char* from, const char* to) {
        mpDlg->FindNode(Id(from))->mNext.mDlgObjID = Id(to);
        mpDlg->FindNode(Id(to))->mPrev.mDlgObjID = Id(from);
    }
    void Frame() {
        DlgManager::Instance()->Update();
        ScriptManager::Update(0.1f);
    }

    Dlg* mpDlg = nullptr;
    DlgNodeScript* mpLua = nullptr;
    Handle<Dlg> mDlg;
};

TEST_F(LuaDlgRunTest, RunsAreStartedAskedAboutAndStopped) {
    EXPECT_EQ(Eval("DlgIsRunning(123456)"), "false");
    EXPECT_EQ(Eval("DlgRun('gate', 'nothing')"), "-1");
    ASSERT_TRUE(Run("id = DlgRun('gate', 'text')"));
    // The failed start above used up no id, so the first real run gets 1.
    EXPECT_EQ(Eval("id"), "1");
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
    EXPECT_EQ(Eval("DlgGetCurrentNode(id)"), "dlg_id: " + std::to_string(Symbol("text").GetCRC()));
    EXPECT_EQ(Eval("DlgGetCurPlaybackController(id)"), "nil") << "a Text leaf plays nothing";
    Frame();
    EXPECT_EQ(Eval("DlgGetCurrentNode(id)"), "dlg_id: " + std::to_string(Symbol("hold").GetCRC()));
    EXPECT_EQ(Eval("DlgGetCurrentDialog(id) ~= nil"), "true");
    // Ids that belong to no run are accepted without an error, and a paused run still counts as
    // running.
    ASSERT_TRUE(Run("DlgPause(id) DlgPause(99) DlgResume(99)"));
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "true");
    ASSERT_TRUE(Run("DlgStop(id)"));
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "false");
    EXPECT_EQ(Eval("DlgGetCurrentNode(id)"), "nil");
}

// A stop without notify calls no callbacks of the run, yet its waiting script wakes: the run is gone and
// nothing else would wake it.
TEST_F(LuaDlgRunTest, WaitingScriptsWakeWhenTheirRunEndsOrIsStoppedWithOrWithoutNotify) {
    // Wait starts a run and a script thread that waits for it, then logs its label once it wakes.
    // It returns the run's id to the test, and each thread keeps its own id in a local.
    ASSERT_TRUE(Run("log = {} function Wait(how) local id = DlgRun('gate', 'text') "
                    "ThreadStart(function() DlgWait(id) log[#log + 1] = how end) return id end"));
    ASSERT_TRUE(Run("a = Wait('plain') b = Wait('true') c = Wait('three') d = Wait('false') e = Wait('after')"));
    Frame();
    // Each form of stop acts on its own run. The last one waits for the current node to complete;
    // "hold" never does, so that run goes on and "after" is not logged.
    ASSERT_TRUE(Run("DlgStop(a) DlgStop(b, true) DlgStop(c, false, 0) DlgStop(d, false) "
                    "DlgStopAfterNodeCompletes(e, false)"));
    // No Frame lies between the stops and this check: the threads wake during the stop calls, in
    // the order of the stops.
    EXPECT_EQ(Eval("table.concat(log, ',')"), "plain,true,three,false") << "three arguments read no notify flag";
    EXPECT_EQ(Eval("DlgIsRunning(e)"), "true");
    ASSERT_TRUE(Run("ThreadStart(function() DlgRunAndWait('gate', 'alone') log[#log + 1] = 'ran' end)"));
    Frame();
    Frame();
    EXPECT_EQ(Eval("table.concat(log, ',')"), "plain,true,three,false,ran");
    // The same unknown id is tried outside a script thread and then inside one; the script goes on
    // both times.
    ASSERT_TRUE(Run("DlgWait(12345) log[#log + 1] = 'not running'"));
    EXPECT_EQ(Eval("log[#log]"), "not running");
    ASSERT_TRUE(Run("ThreadStart(function() DlgWait(12345) log[#log + 1] = 'returned' end)"));
    EXPECT_EQ(Eval("log[#log]"), "returned") << "an id that has ended returns at once";
}

TEST_F(LuaDlgRunTest, WaitsOutsideAScriptThreadReportAndDoNotYield) {
    ASSERT_TRUE(Run("id = DlgRun('gate', 'text')"));
    // Lines are counted before and after, so that earlier errors in the log do not matter. Each of
    // the two calls must add exactly one.
    const int before = CountLines("ScriptError");
    EXPECT_TRUE(Run("DlgWait(id) after = 1"));
    EXPECT_TRUE(Run("DlgRunAndWait('gate', 'text') after = 2"));
    EXPECT_EQ(Eval("after"), "2");
    EXPECT_EQ(CountLines("ScriptError"), before + 2);
    DlgManager::Instance()->StopAllDlgs();
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "false");
}

TEST_F(LuaDlgRunTest, LuaRunByTheDialogMayStartStopPauseAndEvaluateRunsAroundIt) {
    struct Case {
        const char* lua;
        const char* check;
        const char* expected;
    };
    // The last case starts a run at the very node that is executing, with the same text, so each
    // new run starts another when it gets there. The test steps one Frame only and then stops them
    // all.
    const Case cases[] = {
        {"started = DlgRun('gate', 'alone')", "DlgIsRunning(started) and DlgIsRunning(me)", "true"},
        {"DlgStop(me)", "DlgIsRunning(me)", "false"},
        {"DlgStop(other)", "DlgIsRunning(other) or DlgIsRunning(me)", "true"},
        {"DlgPause(me)", "DlgGetCurrentNode(me) == DlgGetCurrentNode(me) and DlgIsRunning(me)", "true"},
        {"DlgPause(other) DlgStop(other)", "DlgIsRunning(other)", "false"},
        {"DlgRun('gate', 'lua')", "DlgIsRunning(me)", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        mpLua->mScriptText = c.lua;
        // Both globals are set before the Frame in which the node's Lua runs, which is why that
        // text can name "me", the run executing it, and "other", a run waiting at "hold".
        ASSERT_TRUE(Run("other = DlgRun('gate', 'hold') me = DlgRun('gate', 'text')"));
        Frame();
        EXPECT_EQ(Eval(c.check), c.expected);
        // Leaves no run behind for the next case, whose text goes into the same node.
        DlgManager::Instance()->StopAllDlgs();
    }
}

} // namespace luadlgruntest
