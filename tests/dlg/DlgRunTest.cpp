// Running dialog trees: the manager and its executor passes, running instances and their requests, dry runs,
// node callbacks and post-exit scripts, the Start, Text, Marker, Wait and Script node instances, and the
// chain contexts.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgChainContexts.h"
#include "GameEngine/dlg/runtime/DlgChoices.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceKinds.h"
#include "GameEngine/dlg/runtime/DlgScriptCallbacks.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dlgruntest {

using scripttest::ScriptTest;

// An id is just the symbol of its name, so a test can speak of a node, choice or case by string
// alone. Two things given the same name would share one id.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// The clock the timed conditions read while a test runs. Time moves only when a test adds to it,
// so the frame a timer ends in can be worked out exactly.
uint64_t gTicks = 0;
// A plain function because the clock hook is a plain function pointer, which can hold no captured
// state; the value therefore has to be a global.
uint64_t SteppedTicks() { return gTicks; }
// One default frame. A 2.0 second timer needs twenty of them, and a 0.05 second timer is due by
// the next one.
constexpr uint64_t kTenthOfASecond = 100000000;

// A node that yields and asks to jump each time it runs: to its target, or to itself without one. Its
// answer can be set to anything, to see what the run makes of a state no node should give.
class HopNode : public DlgNodeMarker {
public:
    // The node keeps the counters and settings and the instance only reads and writes them through
    // its weak node pointer, so a test can inspect the node after the instance has gone.
    class Instance final : public DlgNodeInstance {
    public:
        using DlgNodeInstance::DlgNodeInstance;
        int32_t Update() override {
            int32_t state = 0;
            // The prologue goes first, as it may already have an answer for this step. Returning
            // here keeps such a step out of mUpdates, which therefore counts only the steps that
            // reached the node's own work.
            if (RunPrologue(state)) return state;
            auto* node = static_cast<HopNode*>(mpNode.Get());
            ++node->mUpdates;
            // Any answer but running is handed back raw, without a jump and without touching
            // mState. Complete lets the run pass on to the next node, while 7 is used as a state
            // the run does not know.
            if (node->mAnswer != eDlgNodeRunning) return node->mAnswer;
            // Asking again at every step is what turns a hop without a target into an endless loop
            // of requests, which the loop guard tests need.
            DlgContextRequest* jump = AddRequest(eDlgRequestJump, 1);
            // A jump names its place by two keys, the node id here and the dialog handle below.
            // The choices tests read the id back under this same key, and the parked run tests
            // build their jump from the same pair.
            jump->mPayload.SetKeyValue(Symbol("jump to node id"),
                                       node->mTarget == DlgObjID::NoID ? node->mDlgObjID : node->mTarget, true);
            jump->mPayload.SetKeyValue(Symbol("jump to node dlg"), GetDlg(), true);
            mState = eDlgNodeRunning;
            return mState;
        }
    };
    // The instance receives a weak pointer to the node, so a live run does not keep a node alive
    // by itself.
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override {
        return new Instance(owner, dlg, WeakPtr<DlgNode>(this));
    }
    // NoID stands for the node itself. AddHop leaves it so when no target is given.
    DlgObjID mTarget = DlgObjID::NoID;
    int32_t mAnswer = eDlgNodeRunning;
    int mUpdates = 0;
};

// The fixture for everything below. Tests build a tree in the dialog, start runs with Start, and
// move time and the manager together with Frame. Contexts made by NewRun share mState, where visit
// counts and died-off marks live, so a throwaway context can read what earlier runs recorded. Runs
// are reported to Lua, and Ended reads the list back.
class DlgRunTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The result is dropped: the call is made only so that the description of Rule has been
        // asked for before the dialog types are registered.
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpManager = DlgManager::Instance();
        ASSERT_NE(mpManager, nullptr);
        // The hook is static and outlives the fixture, so the former clock is kept for TearDown to
        // put back. Left in place, SteppedTicks would go on serving whatever runs next in the same
        // process.
        mPreviousTicks = std::exchange(DlgConditionInstanceTime::spTicks, &SteppedTicks);
        // The global keeps its value from one test to the next, so each test begins by setting the
        // clock to the same moment.
        gTicks = 1000;
        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "intro.dlog";
        // The object gets a handle under its file name. The contexts take the handle, and the Lua
        // functions that are given 'intro.dlog' reach the tree by that name.
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol("intro.dlog")));
        // OnEnd is only defined here. A test that wants to see ends adds it to gDlgEndCallbacks
        // itself; without that, Ended stays empty.
        ASSERT_TRUE(Run("ended = {} function OnEnd(id) ended[#ended + 1] = id end"));
    }
    // The fixture's handle is let go before the manager is destroyed, and the script support goes
    // last, as it came first in SetUp. Destroying the manager must leave no instance behind, which
    // the check after it confirms.
    void TearDown() override {
        DlgConditionInstanceTime::spTicks = mPreviousTicks;
        mDlg.Clear();
        DlgManager::Destroy();
        EXPECT_EQ(DlgManager::Instance(), nullptr);
        ScriptTest::TearDown();
    }

    template <class Kind>
    Kind* Add(const char* id) {
        // The node is made by its kind's own factory, so the cast at the end holds only when that
        // factory makes exactly a Kind. The raw pointer returned stays good after this Ptr has
        // gone because the dialog then holds the node.
        Ptr<DlgNode> made;
        Kind::GetFactory()->Create(made);
        made->mName = Symbol(id);
        made->mDlgObjID = Id(id);
        EXPECT_TRUE(mpDlg->AddNode(made.Get()));
        return static_cast<Kind*>(made.Get());
    }
    // Made with EngineNew and not through Add: HopNode declares no factory, so Add would use the
    // one inherited from DlgNodeMarker, get a plain Marker and cast it to the wrong type.
    HopNode* AddHop(const char* id, const char* target = nullptr) {
        auto* hop = EngineNew<HopNode>();
        hop->mName = Symbol(id);
        hop->mDlgObjID = Id(id);
        if (target) hop->mTarget = Id(target);
        EXPECT_TRUE(mpDlg->AddNode(hop));
        return hop;
    }
    // Links the nodes into one chain, the first flagged as its head.
    void Chain(std::initializer_list<const char*> ids) {
        DlgNode* previous = nullptr;
        for (const char* id : ids) {
            // The nodes have to be in the dialog already, for the result is used without a test.
            DlgNode* node = mpDlg->FindNode(Id(id));
            // Only the first node is flagged, and links are written by id in both directions. The
            // last node's mNext is left as it was, so a chain can be closed into a loop or
            // extended by setting that link afterwards.
            if (!previous) node->mFlags.Set(eDlgNodeChainFirst);
            if (previous) {
                previous->mNext.mDlgObjID = node->mDlgObjID;
                node->mPrev.mDlgObjID = previous->mDlgObjID;
            }
            previous = node;
        }
    }
    // The time is measured on gTicks. The tests pick values between frames when the exact frame
    // must not hang on rounding: 0.15 seconds is still short after one frame and over after two.
    DlgNodeWait* AddTimedWait(const char* id, float seconds) {
        auto* wait = Add<DlgNodeWait>(id);
        auto* time = EngineNew<DlgConditionTime>();
        time->mSeconds = seconds;
        EXPECT_TRUE(wait->AddCondition(time));
        return wait;
    }
    // Each call makes a new context, which takes the next run id even when it is used only to read
    // counts. The visit counts come from mState, not from the context, so they are shared by the
    // contexts made here.
    Ptr<DlgContext> NewRun(int32_t mode = eDlgContextRun) { return new DlgContext(mDlg, mode, nullptr, &mState); }
    // Gives the new run's id, or -1 when the start is refused. No node has stepped yet when it
    // returns: the first step comes with the next Frame.
    int32_t Start(const char* node) { return mpManager->RunDlg(NewRun(), Id(node), false); }
    // The ids in the order the end callbacks were called, joined by commas, so one comparison
    // checks both which runs ended and their order.
    std::string Ended() { return Eval("table.concat(ended, ',')"); }
    // Time moves before the manager steps, so a timer that falls due at the new time ends in this
    // very frame. Passing another amount changes only the clock, not the number of steps made.
    void Frame(uint64_t ticks = kTenthOfASecond) {
        gTicks += ticks;
        mpManager->Update();
    }

    uint64_t (*mPreviousTicks)() = nullptr;
    DlgManager* mpManager = nullptr;
    // Contexts hold this by pointer, so it has to outlive the runs. It does, since TearDown
    // destroys the manager before the fixture's members go. Clearing it makes every node unvisited
    // again.
    PropertySet mState;
    // The same object mDlg refers to, kept raw for building the tree.
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
};

TEST_F(DlgRunTest, RunsGetIdsFromOneAndPassesComputeTheirRunFlags) {
    Add<DlgNodeText>("text");
    EXPECT_EQ(Start("text"), 1);
    // A context is built before the start is refused, so an id is spent although no run exists.
    // That is why the next start is 3 and not 2.
    EXPECT_EQ(Start("missing"), -1);
    EXPECT_EQ(mpManager->GetNumInstances(), 1) << "a missing node leaves no instance";
    EXPECT_EQ(Start("text"), 3) << "the refused start's context took id 2";
    struct FlagCase {
        uint32_t execution;
        uint32_t run;
    };
    // The first value is what is put into the executor, the second what it must work out. Flags 1
    // and 3 both give 3, so the low bit decides when it is set; flag 2 alone gives 5, and none
    // gives none.
    for (const FlagCase& c : {FlagCase{3, 3}, FlagCase{2, 5}, FlagCase{0, 0}, FlagCase{1, 3}}) {
        DlgExecutor executor;
        executor.mExecutionFlags = c.execution;
        EXPECT_EQ(executor.GetRunFlags(), c.run) << c.execution;
    }
    Ptr<DlgContext> run = NewRun();
    // The idle group is keyed by the text "DlgContext" with the run's decimal id appended, so each
    // id has a group of its own.
    EXPECT_EQ(run->GetIdleGroupKey().GetCRC(), Symbol(("DlgContext" + std::to_string(run->miUniqueID)).c_str()).GetCRC());
    DlgContext first;
    // The id is written over by hand so that the key can be held against a fixed number. The
    // comparison above hashes both sides alike and would not notice a change in the hash itself.
    first.miUniqueID = 1;
    EXPECT_EQ(first.GetIdleGroupKey().GetCRC(), 0xCEF1890175F52D31ull);
}

// Counts its vetoes and remembers what the last one was shown.
class VetoingExecutor final : public DlgExecutor {
public:
    // Declares that this executor has a say in starts, which goes together with AllowStart below
    // being asked.
    bool VetoesNodeStarts() const override { return true; }
    // Records what it was shown and then gives the preset answer. The instance arrives as a plain
    // context, so a dynamic cast finds out whether it is a node instance, and a null result leaves
    // both the node and the part flag empty.
    bool AllowStart(DlgVisibilityConditionsOwnerInstance* part, DlgStatePropKeyOwner* owner,
                    const Ptr<DlgContext>& instance) override {
        ++mAsked;
        auto* shown = dynamic_cast<DlgNodeInstance*>(instance.Get());
        mShownNode = shown ? shown->mpNode.Get() : nullptr;
        // The part must be the visibility side of the very instance shown, not of another one. The
        // cast to that base makes both pointers name the same subobject, so that comparing the
        // addresses is meaningful.
        mbPartOfShown = shown && part == static_cast<DlgVisibilityConditionsOwnerInstance*>(shown);
        mpOwner = owner;
        return mbAllow;
    }
    bool mbAllow = true;
    int mAsked = 0;
    DlgNode* mShownNode = nullptr;
    bool mbPartOfShown = false;
    // Kept only for comparing with the start node; it is not followed.
    DlgStatePropKeyOwner* mpOwner = nullptr;
};

// The runs here are started and taken away again without a Frame, so only the start itself is
// examined and no node does its work.
TEST_F(DlgRunTest, EveryKindStartsUnvetoedAndAVetoIsShownAnInstanceOfTheStartNode) {
    struct KindCase {
        const char* id;
        DlgNode* node;
    };
    // Every entry leads a double life: its id is used to start the run, and its pointer to check
    // that the veto was shown exactly that node.
    const KindCase kinds[] = {
        {"start", Add<DlgNodeStart>("start")},       {"text", Add<DlgNodeText>("text")},
        {"marker", Add<DlgNodeMarker>("marker")},    {"story", Add<DlgNodeStoryBoard>("story")},
        {"wait", Add<DlgNodeWait>("wait")},          {"script", Add<DlgNodeScript>("script")},
        {"choices", Add<DlgNodeChoices>("choices")}, {"cancel", Add<DlgNodeCancelChoices>("cancel")},
        {"jump", Add<DlgNodeJump>("jump")},          {"exit", Add<DlgNodeExit>("exit")},
        {"notes", Add<DlgNodeNotes>("notes")},       {"logic", Add<DlgNodeLogic>("logic")},
        {"seq", Add<DlgNodeSequence>("seq")},        {"par", Add<DlgNodeParallel>("par")},
        {"cond", Add<DlgNodeConditional>("cond")},   {"chore", Add<DlgNodeChore>("chore")},
        {"exchange", Add<DlgNodeExchange>("exchange")}, {"idle", Add<DlgNodeIdle>("idle")},
    };
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.id);
        // The manager vetoes nothing: every kind's start is let through.
        Ptr<DlgContext> run = NewRun(eDlgContextEvaluate);
        EXPECT_EQ(mpManager->RunDlg(run, Id(c.id), false), run->miUniqueID);
        // Taken out at once, so no earlier kind's run is left in the manager when the next kind
        // starts.
        mpManager->RemoveInstance(run->miUniqueID);
        // A veto is asked once per start, about an instance of the start node, and its refusal leaves no run.
        for (bool allow : {true, false}) {
            // A fresh executor for each answer, so mAsked counts one start only. It is separate
            // from the fixture's manager and has its own list of instances.
            VetoingExecutor executor;
            executor.mbAllow = allow;
            Ptr<DlgContext> vetoed = NewRun(eDlgContextEvaluate);
            // The same question is put both ways: when allowed, the start returns the context's id
            // and one instance is held; when refused, it returns -1 and the list stays empty.
            EXPECT_EQ(executor.RunDlg(vetoed, Id(c.id), false), allow ? vetoed->miUniqueID : -1);
            EXPECT_EQ(executor.GetNumInstances(), allow ? 1 : 0);
            EXPECT_EQ(executor.mAsked, 1);
            EXPECT_EQ(executor.mShownNode, c.node);
            EXPECT_TRUE(executor.mbPartOfShown);
            // For a node started directly, the owner of the state keys is the node itself, seen
            // through that base, hence the cast before comparing.
            EXPECT_EQ(executor.mpOwner, static_cast<DlgStatePropKeyOwner*>(c.node));
        }
    }
}

TEST_F(DlgRunTest, TextMarkerAndStartPassAtOnceCountingTheirVisitsAndTheChainEnds) {
    Add<DlgNodeStart>("start");
    Add<DlgNodeText>("text");
    Add<DlgNodeMarker>("marker");
    Add<DlgNodeStoryBoard>("board");
    Chain({"start", "text", "marker", "board"});
    // Added before the start so that the end, which comes within the first frame, is heard.
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    const int32_t id = Start("start");
    ASSERT_EQ(id, 1);
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(id)) << "the whole chain ran in one update";
    EXPECT_EQ(Ended(), "1");
    Ptr<DlgContext> run = NewRun();
    // All four counts are read from one new context. It sees them because it was built on the same
    // state as the run, which is gone by now.
    for (const char* node : {"start", "text", "marker", "board"}) EXPECT_EQ(run->GetExecutionCount(Id(node)), 1) << node;
}

// A run makes the instance of a node it let go over into the next node's: nothing of the node before (its
// died-off answer, its state, its halt) nor of an earlier run may show, and a kind derived from one whose
// instances are made over keeps its own instances.
TEST_F(DlgRunTest, InstancesMadeOverForTheNextNodeCarryNothingOfTheNodeBefore) {
    // This node opens the chain in the state of having died off, so the first instance made over
    // for the next node comes from one that was refused and not from one that ran.
    auto* gone = Add<DlgNodeText>("gone");
    gone->mVisCond.mbDiesOff = true;
    Add<DlgNodeText>("t1");
    Add<DlgNodeText>("t2")->mVisCond.mbDiesOff = true;
    Add<DlgNodeStart>("mid");
    Add<DlgNodeMarker>("marker");
    // The hop stands right behind a Marker and derives from it. Were an instance reused by its
    // base kind alone, the Marker's would be taken here and mUpdates would not move.
    HopNode* hop = AddHop("hop");
    hop->mAnswer = eDlgNodeComplete;
    Add<DlgNodeStoryBoard>("board");
    Add<DlgNodeText>("last");
    Chain({"gone", "t1", "t2", "mid", "marker", "hop", "board", "last"});
    // The first node has died off: its instance, hidden, is let go with that answer.
    Ptr<DlgNodeInstance> registering = CreateDlgNodeInstance(gone, NewRun(), mDlg);
    // An instance of the node is made and dropped before its state key is used below; the flag is
    // then written by hand under that key, as if an earlier run had set it.
    registering = nullptr;
    mState.SetKeyValue(gone->GetStateKey(kDlgVisDiedOffKey), true, true);

    // Each pass makes one full counting walk and one finder walk that stops at the Marker. After
    // the full walk of pass 3, t1 has three full walks and two finder walks behind it, which is 2
    // * 3 - 1 = 5, while the nodes behind the Marker stand at 3.
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        mpManager->EvaluateDlg(NewRun(eDlgContextEvaluateCountVisits), Id("gone"), DlgObjID::NoID);
        Ptr<DlgContext> check = NewRun();
        EXPECT_EQ(check->GetExecutionCount(Id("gone")), 0);
        // The finders' walks of the passes before counted the nodes up to the Marker too.
        for (const char* node : {"t1", "t2", "mid", "marker"})
            EXPECT_EQ(check->GetExecutionCount(Id(node)), 2 * pass - 1) << node;
        for (const char* node : {"board", "last"}) EXPECT_EQ(check->GetExecutionCount(Id(node)), pass) << node;
        // The finder walks stop before the hop, so only the full walks count here: one per pass.
        EXPECT_EQ(hop->mUpdates, pass) << "the derived kind's own instance ran";

        // A finder halts the walk at the first Marker: the nodes after it are not reached.
        DlgNodeCriteria markers;
        // The finder matches by kind. The Marker comes before the hop in the chain, so the Marker
        // is the answer however the derived kind would be judged.
        markers.AddClass(DlgNodeMarker::kClassID);
        DlgNodeRef found;
        mpManager->EvaluateToNode(found, NewRun(eDlgContextEvaluateCountVisits), Handle<Dlg>(), markers, Id("gone"),
                                  DlgObjID::NoID, true);
        ASSERT_NE(found.mpNode, nullptr);
        EXPECT_EQ(found.mpNode->mDlgObjID, Id("marker"));
        EXPECT_EQ(hop->mUpdates, pass);
    }
    // The last finder's walk counted the nodes up to the Marker, not the ones behind it.
    Ptr<DlgContext> check = NewRun();
    // Three full walks and three finder walks have passed t2, and the last finder is now included,
    // so the count is 6 where the loop's last look gave 5.
    EXPECT_EQ(check->GetExecutionCount(Id("t2")), 6);
    EXPECT_EQ(check->GetExecutionCount(Id("board")), 3);

    // A real run passes the chain the same way, once.
    Start("gone");
    Frame();
    // The three dry walks and this real one make four. A real run that stepped the hop twice, or
    // left it out, would show here.
    EXPECT_EQ(hop->mUpdates, 4);
    EXPECT_EQ(NewRun()->GetExecutionCount(Id("last")), 4);
}

// Keeps a weak pointer to every node instance it is shown, and the node it was shown for.
class InstanceWatcher final : public DlgContextVisitor {
public:
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override {
        // Only a weak pointer is kept, so that watching an instance does not keep it alive and
        // spoil the very thing being tested. The node goes in beside it, since it can no longer be
        // asked for once the instance is gone.
        mSeen.emplace_back(instance.Get());
        mNodes.push_back(instance->mpNode.Get());
    }
    std::vector<WeakPtr<DlgNodeInstance>> mSeen;
    std::vector<DlgNode*> mNodes;
};

class InstanceWatcherFactory final : public DlgContextVisitorFactory {
public:
    // Each call makes a new watcher, so every context has a list of its own.
    void Create(Ptr<DlgContextVisitor>& out) const override { out = new InstanceWatcher(); }
};

TEST_F(DlgRunTest, NodesLetGoWhileARunStepsAreGoneOnceItsUpdateEnds) {
    for (const char* id : {"n1", "n2", "n3", "n4"}) Add<DlgNodeText>(id);
    Add<DlgNodeMarker>("n5");
    Chain({"n1", "n2", "n3", "n4", "n5"});
    // The same rule is checked for a real run and for a dry one, each with a new context and a new
    // watcher.
    for (int32_t mode : {eDlgContextRun, eDlgContextEvaluate}) {
        SCOPED_TRACE(mode);
        Ptr<DlgContext> context = NewRun(mode);
        Ptr<DlgContextVisitor> made;
        // The visitor comes back through the out pointer. This local Ptr also holds it, so the raw
        // watcher pointer below is good for the whole pass of the loop.
        context->AddVisitor(made, InstanceWatcherFactory());
        auto* watcher = static_cast<InstanceWatcher*>(made.Get());
        // Held past its update: only the update's end may let go of the nodes it passed.
        Ptr<DlgInstance> run = new DlgInstance(context, Handle<Dlg>(), Id("n1"));
        run->Start();
        // One update walks all five Texts and Markers, as none of them yields, and the run is
        // finished by the time it returns.
        EXPECT_EQ(run->Update(), eDlgInstanceFinished);
        ASSERT_EQ(watcher->mNodes.size(), 5u);
        for (size_t i = 0; i < watcher->mNodes.size(); ++i) {
            // Node i is the one called "n" and i + 1, so the list must hold n1 to n5 in chain
            // order, each shown once.
            EXPECT_EQ(watcher->mNodes[i], mpDlg->FindNode(Id(("n" + std::to_string(i + 1)).c_str()))) << i;
            EXPECT_EQ(watcher->mSeen[i].Get(), nullptr) << "node " << i + 1 << " outlived the update";
        }
        // The finished run keeps no node either; otherwise the last instance would live as long as
        // the run is held here.
        EXPECT_EQ(run->GetCurrentNodeInstance(), nullptr);
    }
}

TEST_F(DlgRunTest, ANodeInstanceTestsItsVisibilityOnceNotOnEveryStepOrFrame) {
    // Seen returns true after counting, so the condition lets the node through and each call
    // leaves a mark. A second evaluation of the same instance would show as 2.
    ASSERT_TRUE(Run("seen = {} function Seen(name) seen[name] = (seen[name] or 0) + 1 return true end"));
    Add<DlgNodeText>("first")->mVisCond.mScriptVisCond = "Seen('first')";
    Add<DlgNodeText>("second")->mVisCond.mScriptVisCond = "Seen('second')";
    // The blanks round the script are part of the check: the condition still has to be run as the
    // call it contains.
    AddTimedWait("parked", 100.0f)->mVisCond.mScriptVisCond = "  Seen('parked')  ";
    Chain({"first", "second", "parked"});
    const int32_t id = Start("first");
    // Five frames are half a second against a timer of a hundred, so the Wait is stepped again and
    // again without ending.
    for (int frame = 0; frame < 5; ++frame) Frame();
    ASSERT_TRUE(mpManager->FindInstance(id)) << "the Wait still holds the run";
    EXPECT_EQ(Eval("seen.first"), "1");
    EXPECT_EQ(Eval("seen.second"), "1") << "reached by the walk to the next node";
    EXPECT_EQ(Eval("seen.parked"), "1") << "a parked node keeps its first answer";
}

TEST_F(DlgRunTest, AWaitHoldsItsTimeWithoutCountingPausesAndDryRunsPassIt) {
    AddTimedWait("wait", 2.0f);
    Add<DlgNodeText>("after");
    Chain({"wait", "after"});
    const int32_t id = Start("wait");
    int frames = 0;
    // The limit of 100 only keeps a Wait that does not end from hanging the test; the count
    // checked afterwards is well below it.
    while (mpManager->FindInstance(id) && frames < 100) {
        ++frames;
        // The pause comes before frame 5 and the resume before frame 15, so frames 5 to 14 are the
        // ten that do not count. Frames 1 to 4 and 15 to 30 are the twenty that make up the 2.0
        // seconds.
        if (frames == 5) mpManager->PauseDlg(id);
        if (frames == 15) mpManager->ResumeDlg(id);
        Frame();
    }
    // Ten frames paused (nothing counted, the run skipped), then twenty of a tenth of a second.
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(NewRun()->GetExecutionCount(Id("after")), 1);

    struct ModeCase {
        int32_t mode;
        int32_t counted;
    };
    for (const ModeCase& c : {ModeCase{eDlgContextEvaluate, 0}, ModeCase{eDlgContextEvaluateCountVisits, 1}}) {
        // A state of its own, so the counts start from zero and are not mixed with the real run
        // above, which has already visited the Wait.
        PropertySet state;
        Ptr<DlgContext> run = new DlgContext(mDlg, c.mode, nullptr, &state);
        Ptr<DlgNodeInstance> wait = CreateDlgNodeInstance(mpDlg->FindNode(Id("wait")), run, mDlg);
        // The clock has not moved since the instance was made, yet the dry run's Wait is complete
        // at its first update. Only the counting mode leaves a visit behind.
        EXPECT_EQ(wait->Update(), eDlgNodeComplete) << c.mode;
        EXPECT_EQ(run->GetExecutionCount(Id("wait")), c.counted) << c.mode;
    }
}

TEST_F(DlgRunTest, ScriptNodesRunLuaOnlyInRealRunsAndABlockingOneWaitsForItsThread) {
    auto* blocking = Add<DlgNodeScript>("blocking");
    blocking->mbBlocking = true;
    // The two yields need two updates of the script manager: the first brings the thread to the
    // second Yield, the next one lets it write 'b' and end. The "or ''" serves the first write,
    // when log is still nil.
    blocking->mScriptText = "log = (log or '') .. 'a' Yield() Yield() log = log .. 'b'";
    auto* free = Add<DlgNodeScript>("free");
    // Not blocking: the run goes on as soon as this script first yields, and the rest of it runs
    // later by itself.
    free->mbBlocking = false;
    free->mScriptText = "log = log .. 'c' Yield() log = log .. 'd'";
    auto* retire = Add<DlgNodeScript>("retire");
    // The text of a retire script is not run when the node is passed but kept until the instance
    // ends. Two of them in a row show the order in which they are then run.
    retire->mbExecuteOnInstanceRetire = true;
    retire->mScriptText = "log = log .. 'r1'";
    auto* retire2 = Add<DlgNodeScript>("retire2");
    retire2->mbExecuteOnInstanceRetire = true;
    retire2->mScriptText = "log = log .. 'r2'";
    Chain({"blocking", "free", "retire", "retire2"});

    for (int32_t mode : {eDlgContextEvaluate, eDlgContextEvaluateCountVisits}) {
        mpManager->EvaluateDlg(NewRun(mode), Id("blocking"), DlgObjID::NoID);
        // Read after each dry walk over all four nodes, so neither a plain script nor one put off
        // to the end may have run.
        EXPECT_EQ(Eval("log"), "nil") << "no Lua runs in mode " << mode;
    }
    const int32_t id = Start("blocking");
    Frame();
    EXPECT_EQ(Eval("log"), "a");
    ScriptManager::Update(0.1f);
    Frame();
    EXPECT_TRUE(mpManager->FindInstance(id)) << "the blocking node waits for its thread";
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Eval("log"), "ab");
    // Now the first thread is over, so this one frame passes all the rest: the free script writes
    // 'c' and yields, both retire nodes are passed, the chain ends, and the end runs the two
    // retire scripts before anything can write 'd'.
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_EQ(Eval("log"), "abcr1r2") << "the free script yielded, the retire scripts ran in queue order";
    // The free script's thread has outlived the run that started it and writes its 'd' here.
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Eval("log"), "abcr1r2d");
}

TEST_F(DlgRunTest, RequestsJumpHoldAndStopAndBudgetsRefuseStarts) {
    Add<DlgNodeText>("a");
    Add<DlgNodeText>("b");
    Add<DlgNodeText>("c");
    Add<DlgNodeText>("hidden");
    Add<DlgNodeText>("p1");
    Add<DlgNodeText>("p2");
    Chain({"a", "hidden", "b", "c"});
    // The node is hidden through its rule, and the flag tells the conditions that a rule is there
    // to be asked. No script is involved.
    mpDlg->FindNode(Id("hidden"))->mVisCond.GetRule()->SetInactive();
    mpDlg->FindNode(Id("hidden"))->mVisCond.mFlags.Set(DlgVisibilityConditions::eHasRule);

    // Budget 2: a and b start (the hidden node in between is refused nothing but counted), c is refused.
    {
        Ptr<DlgContext> run = NewRun();
        // Three starts are allowed, and the hidden node takes one of them although it does not
        // run. Nodes a, hidden and b use them up, so c finds nothing left.
        run->SetNodeCountRemaining(3);
        mpManager->RunDlg(run, Id("a"), false);
        Frame();
        Ptr<DlgContext> check = NewRun();
        EXPECT_EQ(check->GetExecutionCount(Id("a")), 1);
        EXPECT_EQ(check->GetExecutionCount(Id("hidden")), 0) << "an invisible node is skipped";
        EXPECT_EQ(check->GetExecutionCount(Id("b")), 1);
        EXPECT_EQ(check->GetExecutionCount(Id("c")), 0) << "the third start is refused";
    }

    // A jump with pending nodes runs its target's chain, then each pending node in order.
    {
        // A new state, so the visits recorded by the block above have no part in this one.
        PropertySet state;
        Ptr<DlgContext> run = new DlgContext(mDlg, eDlgContextRun, nullptr, &state);
        Ptr<DlgInstance> instance = new DlgInstance(run, Handle<Dlg>(), Id("c"));
        DCArray<DlgStructs::DlgObjIDAndDlg> pending;
        // The pending nodes are given as p2, p1, against the order they were added to the dialog,
        // so the result can only come from the order of this list.
        for (const char* id : {"p2", "p1"}) {
            DlgStructs::DlgObjIDAndDlg* entry = pending.AddElement();
            entry->mID = Id(id);
            entry->mhDlg = mDlg;
        }
        ASSERT_TRUE(Run("order = {} function OnText(name, id, run, count) order[#order + 1] = id end"));
        // The order is taken from the begin callback of Text nodes, since visit counts alone could
        // not tell which node came first.
        SetDlgNodeBeginCallback(DlgNodeText::kClassID, "OnText");
        // The jump is asked for before the run has started. Its first node is therefore b and not
        // the c it was built with; c runs once, as the follower of b, and after that chain the
        // pending nodes have their turn.
        instance->JumpToNode(mDlg, Id("b"), &pending);
        EXPECT_EQ(instance->Update(), eDlgInstanceFinished);
        // The callback tables are not part of the run, so they are emptied before the next block
        // starts Text nodes of its own.
        ClearDlgScriptCallbacks();
        // Lua receives an id as the text "dlg_id: " and the decimal value of its symbol, so the
        // expected list is put together in the same form.
        const std::string expected = "dlg_id: " + std::to_string(Symbol("b").GetCRC()) + ",dlg_id: " +
                                     std::to_string(Symbol("c").GetCRC()) + ",dlg_id: " +
                                     std::to_string(Symbol("p2").GetCRC()) + ",dlg_id: " +
                                     std::to_string(Symbol("p1").GetCRC());
        EXPECT_EQ(Eval("table.concat(order, ',')"), expected);
    }

    // A hold keeps a finished node's chain still; with no pending node the instance finishes.
    {
        PropertySet state;
        Ptr<DlgContext> run = new DlgContext(mDlg, eDlgContextRun, nullptr, &state);
        Ptr<DlgInstance> instance = new DlgInstance(run, Handle<Dlg>(), Id("a"));
        instance->Start();
        // Added after the start but before the first step, so it is waiting when a completes. Node
        // a still runs and is counted; only the step on to the hidden node and b is held back.
        instance->AddRequest(eDlgRequestHold, 2000);
        EXPECT_EQ(instance->Update(), eDlgInstanceFinished);
        EXPECT_EQ(run->GetExecutionCount(Id("a")), 1);
        EXPECT_EQ(run->GetExecutionCount(Id("b")), 0);
    }
}

TEST_F(DlgRunTest, StopAfterCompletionPostsAStopWhenTheNodeFinishes) {
    AddTimedWait("wait", 0.3f);
    Add<DlgNodeText>("next");
    Chain({"wait", "next"});
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    const int32_t id = Start("wait");
    // Held by a Ptr so the run can be stepped by hand between frames, before the manager acts on
    // what it leaves behind.
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    Frame();
    mpManager->StopAfterNodeCompletes(id);
    // No time has passed since the frame, so the Wait stands at 0.1 of its 0.3 seconds and the
    // stop that was asked for has nothing to act on yet.
    EXPECT_EQ(instance->Update(), eDlgInstanceRunning) << "the node keeps running until it finishes";
    // Brings the timer to 0.5 seconds. The clock is moved without a Frame, so that the step which
    // finds the node complete is the one made here and its request can be looked at.
    gTicks += 4 * kTenthOfASecond;
    EXPECT_EQ(instance->Update(), eDlgInstanceStopping);
    ASSERT_TRUE(instance->GetRequests()->GetHead());
    EXPECT_EQ(instance->GetRequests()->GetHead()->mKind, eDlgRequestStop);
    EXPECT_EQ(instance->GetRequests()->GetHead()->mPriority, 1000);
    // The manager carries out the waiting stop. The follower has not been visited, and the end is
    // reported as for other stops.
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_EQ(NewRun()->GetExecutionCount(Id("next")), 0);
    EXPECT_EQ(Ended(), std::to_string(id));
}

TEST_F(DlgRunTest, TheLoopGuardEndsARunLikeAFinishAndOddStatesDropTheNode) {
    AddHop("loop");
    ASSERT_TRUE(Run("woken = 0"));
    // The script runs at once up to its Yield. WaitForDialog below then ties the sleeping thread
    // to the run, so woken counts how often the run's end wakes it.
    Ptr<ScriptObject> waiter = ScriptManager::RunString("Yield() woken = woken + 1");
    ASSERT_TRUE(waiter);
    const int32_t id = Start("loop");
    ASSERT_TRUE(ScriptManager::WaitForDialog(waiter.Get(), id, -1));
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(id)) << "ended on the 25th request pass";
    // The node steps once in each request pass, so its own counter gives the number of passes
    // made. All of them fit in a single frame, as the clock moved only once.
    EXPECT_EQ(static_cast<HopNode*>(mpDlg->FindNode(Id("loop")))->mUpdates, DlgExecutor::kMaxRequestPasses);
    EXPECT_EQ(Eval("woken"), "1") << "the guard's end wakes the waiting script";

    auto* odd = AddHop("odd");
    // Any value outside the node states would do. The chain has a follower so that dropping the
    // node can be told from completing it.
    odd->mAnswer = 7;
    Add<DlgNodeText>("after");
    Chain({"odd", "after"});
    const int32_t second = Start("odd");
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(second)) << "an odd answer stops the node; nothing spins";
    EXPECT_EQ(odd->mUpdates, 1);
    EXPECT_EQ(NewRun()->GetExecutionCount(Id("after")), 0);
}

// Chains that loop without a node that yields: a Text linked to itself, two Texts linked to each other, and each
// structured kind whose chain leads back into its own node. The run ends within its first frames with a line
// naming the dialog and the node (its end wakes a waiting script), dry runs over it return, and the frames
// after it run.
TEST_F(DlgRunTest, LoopingChainsEndTheirRunWithALineNamingTheNodeAndLaterFramesRun) {
    // The links are set by hand and not with Chain, which would leave the last node open and flag
    // a head.
    Add<DlgNodeText>("self")->mNext.mDlgObjID = Id("self");
    Add<DlgNodeText>("ping")->mNext.mDlgObjID = Id("pong");
    Add<DlgNodeText>("pong")->mNext.mDlgObjID = Id("ping");
    auto* sequence = Add<DlgNodeSequence>("a sequence");
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    auto* element = EngineNew<DlgNodeSequence::Element>();
    element->mDlgObjID = Id("element");
    // The element's link leads to the Sequence that holds it, so stepping the element starts a
    // nested run at the same Sequence, and the looping lifetime would repeat that as well.
    element->mLink.mDlgObjID = Id("a sequence");
    ASSERT_TRUE(sequence->mElements.AddChild(element));
    auto* parallel = Add<DlgNodeParallel>("a parallel");
    // Two chains back: once the nesting is refused, the way out must not branch again at every level.
    for (const char* id : {"branch 1", "branch 2"}) {
        auto* each = EngineNew<DlgNodeParallel::PElement>();
        each->mDlgObjID = Id(id);
        each->mLink.mDlgObjID = Id("a parallel");
        ASSERT_TRUE(parallel->mPElements.AddChild(each));
    }
    auto* conditional = Add<DlgNodeConditional>("a conditional");
    auto* always = EngineNew<DlgConditionalCase>();
    always->mDlgObjID = Id("always");
    always->mLink.mDlgObjID = Id("a conditional");
    ASSERT_TRUE(conditional->mCases.AddChild(always));
    Add<DlgNodeText>("after");
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));

    DlgNodeCriteria exchanges;
    // There is no Exchange in this dialog, so the dry search cannot end by finding one. It has to
    // come back by its own limits.
    exchanges.AddClass(DlgNodeExchange::kClassID);
    for (const char* start : {"self", "ping", "a sequence", "a parallel", "a conditional"}) {
        SCOPED_TRACE(start);
        mLines.clear();
        // The five starts share nodes and state. Emptying the state, and the log lines above, lets
        // each start be judged alone.
        mState.Clear();
        // The guard against a hang: a run that starts this many nodes has long missed its end.
        constexpr int32_t kNodeBudget = 400;
        Ptr<DlgContext> dry = NewRun();
        // Starts use this up one by one. Because it would end the run as well, the remaining count
        // is checked afterwards: if it were down to zero, the budget and not the loop guard would
        // have done the work.
        dry->SetNodeCountRemaining(kNodeBudget);
        DlgNodeRef ref;
        mpManager->EvaluateToNode(ref, dry, Handle<Dlg>(), exchanges, Id(start), DlgObjID::NoID, false);
        EXPECT_EQ(ref.mpNode, nullptr);
        EXPECT_GT(dry->GetNodeCountRemaining(), 0) << "the dry run ended before the guard";
        EXPECT_EQ(mpManager->GetNumInstances(), 0);
        EXPECT_TRUE(Texts("Dlg System").empty()) << "dry runs are asked every frame: they stay quiet";

        ASSERT_TRUE(Run("ended = {} woken = 0"));
        Ptr<ScriptObject> waiter = ScriptManager::RunString("Yield() woken = woken + 1");
        ASSERT_TRUE(waiter);
        Ptr<DlgContext> run = NewRun();
        run->SetNodeCountRemaining(kNodeBudget);
        const int32_t id = mpManager->RunDlg(run, Id(start), false);
        // The thread can only be tied to the run after the start, when the id is known. It is
        // still in time, as no step is made before the first Frame.
        ASSERT_TRUE(ScriptManager::WaitForDialog(waiter.Get(), id, -1));
        // A Parallel's chains start in its first step and end in its second.
        for (int frame = 0; frame < 2 && mpManager->FindInstance(id); ++frame) Frame();
        EXPECT_FALSE(mpManager->FindInstance(id));
        EXPECT_GT(run->GetNodeCountRemaining(), 0) << "the run ended before the guard";
        EXPECT_EQ(Ended(), std::to_string(id));
        EXPECT_EQ(Eval("woken"), "1");
        // One line, or one for each chain of the started node that leads back (the Parallel's two).
        const std::vector<std::string> lines = Texts("Dlg System");
        ASSERT_GE(lines.size(), 1u);
        EXPECT_LE(lines.size(), 2u);
        for (const std::string& line : lines) {
            EXPECT_NE(line.find("intro.dlog"), std::string::npos) << line;
            // The two-node loop is found at whichever of its nodes the count runs out.
            const bool named = std::string(start) == "ping"
                                   ? line.find("node ping") != std::string::npos ||
                                         line.find("node pong") != std::string::npos
                                   : line.find(std::string("node ") + start) != std::string::npos;
            EXPECT_TRUE(named) << line;
        }

        // A plain run through the same manager shows that nothing of the ended loop is left to
        // disturb it: the list of ends grows by exactly this one id.
        const int32_t next = Start("after");
        Frame();
        EXPECT_FALSE(mpManager->FindInstance(next)) << "the frame after runs";
        EXPECT_EQ(Ended(), std::to_string(id) + "," + std::to_string(next));
    }
}

// Each structured kind whose chain waits a moment and then leads back into its own node: every pass nests one
// run deeper, begun from the nested run's own update on a later frame. The nesting stays within the cap through
// 3,000 frames, one line names the node, the run ends and the frames after it run.
TEST_F(DlgRunTest, StructuredNodesWhoseChainWaitsAndLeadsBackStayWithinTheNestingCap) {
    // Half a frame long, so the Wait begun in one frame is over in the next. Each lap then takes
    // new frames, and the loop cannot be noticed within a single update.
    AddTimedWait("wait", 0.05f);
    auto* sequence = Add<DlgNodeSequence>("a sequence");
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    auto* element = EngineNew<DlgNodeSequence::Element>();
    element->mDlgObjID = Id("element");
    element->mLink.mDlgObjID = Id("wait");
    ASSERT_TRUE(sequence->mElements.AddChild(element));
    auto* parallel = Add<DlgNodeParallel>("a parallel");
    auto* branch = EngineNew<DlgNodeParallel::PElement>();
    branch->mDlgObjID = Id("branch");
    branch->mLink.mDlgObjID = Id("wait");
    ASSERT_TRUE(parallel->mPElements.AddChild(branch));
    auto* conditional = Add<DlgNodeConditional>("a conditional");
    auto* always = EngineNew<DlgConditionalCase>();
    always->mDlgObjID = Id("always");
    always->mLink.mDlgObjID = Id("wait");
    ASSERT_TRUE(conditional->mCases.AddChild(always));
    Add<DlgNodeText>("after");
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));

    for (const char* start : {"a sequence", "a parallel", "a conditional"}) {
        SCOPED_TRACE(start);
        mLines.clear();
        mState.Clear();
        ASSERT_TRUE(Run("ended = {}"));
        // The shared Wait is pointed at the node under test, closing only that loop. The links
        // inside the structured nodes are not touched.
        mpDlg->FindNode(Id("wait"))->mNext.mDlgObjID = Id(start);
        const int32_t id = Start(start);
        int deepest = 0;
        for (int frame = 0; frame < 3000; ++frame) {
            Frame();
            int depth = 0;
            // Goes from the outer run to its current node, from there to that node's nested run,
            // and so on. A run with nothing nested counts as 1, and a run that has ended as 0, so
            // the check below also holds in the frames after the end.
            for (Ptr<DlgInstance> at = mpManager->FindInstance(id); at; ++depth) {
                Ptr<DlgNodeInstance> current = at->GetCurrentNodeInstance();
                at = current ? current->GetNestedInstance() : nullptr;
            }
            deepest = std::max(deepest, depth);
            // Fatal, so that a failure stops at the first frame that breaks the cap and is not
            // repeated for the remaining thousands.
            ASSERT_LE(depth, DlgExecutor::kMaxNestedRuns) << "frame " << frame;
        }
        // Without this the cap could hold merely because no nesting took place.
        EXPECT_GT(deepest, 2) << "the chain did nest";
        EXPECT_FALSE(mpManager->FindInstance(id));
        EXPECT_EQ(Ended(), std::to_string(id));
        const std::vector<std::string> lines = Texts("Dlg System");
        // Exactly one line: the runs further out end as well, but do not add a line each.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("intro.dlog: the chain of node ") + start), std::string::npos) << lines[0];

        const int32_t next = Start("after");
        Frame();
        EXPECT_FALSE(mpManager->FindInstance(next)) << "the frame after runs";
        EXPECT_EQ(Ended(), std::to_string(id) + "," + std::to_string(next));
    }
}

// A Parallel whose two elements both wait and lead back into it doubles its runs at every pass: the runs alive
// inside one another are capped too, well before the nesting cap would be met, and the run ends with one line.
TEST_F(DlgRunTest, AParallelWhoseElementsAllLeadBackStaysWithinTheNestedRunsCap) {
    AddTimedWait("wait", 0.05f);
    auto* parallel = Add<DlgNodeParallel>("a parallel");
    for (const char* name : {"left", "right"}) {
        // Both elements link to the same Wait, which leads back into the Parallel. Every pass thus
        // begins two nested Parallels for each one there was, so the number alive grows far faster
        // than the depth.
        auto* branch = EngineNew<DlgNodeParallel::PElement>();
        branch->mDlgObjID = Id(name);
        branch->mLink.mDlgObjID = Id("wait");
        ASSERT_TRUE(parallel->mPElements.AddChild(branch));
    }
    mpDlg->FindNode(Id("wait"))->mNext.mDlgObjID = Id("a parallel");
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    ASSERT_TRUE(Run("ended = {}"));
    const int32_t id = Start("a parallel");
    // Without the cap the runs double every three frames: 2^20 of them by frame 60.
    for (int frame = 0; frame < 300 && mpManager->FindInstance(id); ++frame) {
        Frame();
        // The counter belongs to the class, not to one run, so it takes in nested runs at every
        // depth and in every branch.
        ASSERT_LE(DlgInstance::LiveNestedRuns(), DlgExecutor::kMaxLiveNestedRuns) << "frame " << frame;
    }
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_EQ(Ended(), std::to_string(id));
    // Back to zero once the outer run has ended: each nested run has given up its place. One left
    // over would use up room for later runs.
    EXPECT_EQ(DlgInstance::LiveNestedRuns(), 0);
    const std::vector<std::string> lines = Texts("Dlg System");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("intro.dlog: the chains of node a parallel lead back into it"), std::string::npos) << lines[0];
}

// A frame steps every run whether its snapshot fits the executor's room on the stack or not: runs that end are
// removed in id order after the walk, parked runs stay, and stops asked between frames are made at the next.
TEST_F(DlgRunTest, AFrameStepsAndRemovesRunsOfAnyCount) {
    Add<DlgNodeText>("text");
    AddTimedWait("wait", 100.0f);
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    // The counts include 16 and 32 with their next neighbours, so lists that just fill a round
    // size and lists that just pass it are both stepped.
    for (int count : {1, 2, 16, 17, 32, 33, 40}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(Run("ended = {}"));
        std::vector<int32_t> parked;
        std::string finished;
        for (int i = 0; i < count; ++i) {
            // Texts and Waits take turns, beginning with a Text. With a count of 2 the first run
            // ends and the second stays, so the removals are made out of the middle of the list
            // and not only from its end.
            const bool waits = i % 2 == 1;
            const int32_t id = Start(waits ? "wait" : "text");
            ASSERT_NE(id, -1);
            if (waits)
                parked.push_back(id);
            else
                finished += (finished.empty() ? "" : ",") + std::to_string(id);
        }
        Frame();
        EXPECT_EQ(Ended(), finished);
        EXPECT_EQ(mpManager->GetNumInstances(), int32_t(parked.size()));
        Frame();
        EXPECT_EQ(mpManager->GetNumInstances(), int32_t(parked.size())) << "parked runs stay";
        // The second argument false puts the stop off, the third leaves out the run's own notice.
        // The runs are still there right after the call and are gone with the next frame.
        for (int32_t id : parked) mpManager->StopDlg(id, false, false);
        EXPECT_EQ(mpManager->GetNumInstances(), int32_t(parked.size())) << "a deferred stop waits for the frame";
        Frame();
        EXPECT_EQ(mpManager->GetNumInstances(), 0);
    }
}

// Runs that only poll their parked Wait may come before the first that needs a step: from that one on, every
// run steps once in id order, whatever stands behind it and however many; parked runs stay, and a run Lua
// starts during the pass waits for the next.
TEST_F(DlgRunTest, RunsAfterTheFirstThatNeedsAStepEachStepOnce) {
    Add<DlgNodeText>("text");
    AddTimedWait("wait", 100.0f);
    auto* script = Add<DlgNodeScript>("starter");
    script->mScriptText = "StartFromLua()";
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    // A Lua function has to be a lambda without captures, so it reaches the fixture through a
    // static. The assignment that follows is needed as well: the initialiser runs only the first
    // time, and a repeated test has a new fixture.
    static auto* self = this;
    self = this;
    lua_register(L, "StartFromLua", [](lua_State*) -> int {
        self->Start("text");
        return 0;
    });
    struct Case {
        int parkedBefore;  // polled runs ahead of the first that steps
        int texts;         // Text runs behind the Script run that starts another
    };
    // The number of polled runs in front and of runs behind vary separately. For {3, 1} there are
    // three Waits, the Script run, one Text and a Wait after it: four stay parked, and with the
    // run Lua starts that makes five instances after the frame.
    for (const Case& c : std::vector<Case>{{1, 0}, {1, 2}, {3, 1}, {5, 40}, {31, 1}, {40, 2}, {33, 33}}) {
        SCOPED_TRACE(std::to_string(c.parkedBefore) + " parked, " + std::to_string(c.texts) + " texts");
        ASSERT_TRUE(Run("ended = {}"));
        std::vector<int32_t> parked;
        for (int i = 0; i < c.parkedBefore; ++i) parked.push_back(Start("wait"));
        // The Waits begin here, so that from the next frame on they only need polling.
        Frame();
        ASSERT_EQ(Ended(), "") << "a frame of polls alone ends nothing";
        // The Script run is the first in the list that needs a real step, and also the first
        // expected to end. The Texts follow by id.
        std::string expected = std::to_string(Start("starter"));
        for (int i = 0; i < c.texts; ++i) {
            expected += "," + std::to_string(Start("text"));
            // A parked run between the ones that step.
            if (i % 2 == 0) parked.push_back(Start("wait"));
        }
        Frame();
        EXPECT_EQ(Ended(), expected);
        ASSERT_EQ(mpManager->GetNumInstances(), int32_t(parked.size()) + 1) << "the late run has not stepped";
        // Ids only grow and the list is in id order, so the run started from Lua has to be the
        // last one in it.
        const int32_t late = mpManager->GetInstance(mpManager->GetNumInstances() - 1)->miUniqueID;
        // The parked runs stand at the front in their old order, so taking out the finished runs
        // between them has not shifted or lost one.
        for (size_t i = 0; i < parked.size(); ++i) EXPECT_EQ(mpManager->GetInstance(int32_t(i))->miUniqueID, parked[i]);
        Frame();
        EXPECT_EQ(Ended(), expected + "," + std::to_string(late));
        // Clears away the Waits of this case, which have almost all of their hundred seconds left,
        // so the next case counts only its own.
        mpManager->StopAllDlgs();
        EXPECT_EQ(mpManager->GetNumInstances(), 0);
    }
}

// The node callbacks follow their tables: one side registered alone calls only that side, and none is called
// once the tables are cleared, until one is registered again.
TEST_F(DlgRunTest, NodeCallbacksFollowTheirTablesThroughClears) {
    Add<DlgNodeText>("text");
    ASSERT_TRUE(Run("calls = {} function Begin() calls[#calls + 1] = 'begin' end "
                    "function End() calls[#calls + 1] = 'end' end"));
    // A complete little run, from start to end, for each state of the tables.
    const auto runOnce = [&] {
        Start("text");
        Frame();
    };
    // Only the end side is registered, so a begin call would show as an extra word in the list.
    // The list is not reset during the test: each line below has to equal the one before it plus
    // what the latest run added.
    SetDlgNodeEndCallback(DlgNodeText::kClassID, "End");
    runOnce();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "end");
    ClearDlgScriptCallbacks();
    runOnce();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "end");
    SetDlgNodeBeginCallback(DlgNodeText::kClassID, "Begin");
    runOnce();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "end,begin");
    SetDlgNodeEndCallback(DlgNodeText::kClassID, "End");
    runOnce();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "end,begin,begin,end");
    ClearDlgScriptCallbacks();
    runOnce();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "end,begin,begin,end");
}

TEST_F(DlgRunTest, StopsDuringTheUpdateActAfterItInCallOrderAndPausedRunsCanStillBeStopped) {
    AddTimedWait("wait", 100.0f);
    auto* script = Add<DlgNodeScript>("stopper");
    script->mScriptText = "StopFromLua()";
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    const int32_t a = Start("wait");
    const int32_t b = Start("wait");
    const int32_t paused = Start("wait");
    mpManager->PauseDlg(paused);
    // The Lua a Script node runs stops b, then a, while the manager steps its runs.
    lua_register(L, "StopFromLua", [](lua_State*) -> int {
        DlgManager* manager = DlgManager::Instance();
        // An immediate stop is asked for, but the manager is in the middle of stepping its runs.
        // Both calls are therefore kept until the walk is over, which the instance count right
        // after them shows.
        manager->StopDlg(2, true, true);
        manager->StopDlg(1, true, true);
        EXPECT_EQ(manager->GetNumInstances(), 4) << "nothing stops during the update";
        return 0;
    });
    const int32_t stopper = Start("stopper");
    Frame();
    // The stopper comes first, as its run finishes in the walk itself. The stops asked for follow
    // in the order of the calls, b before a, and not in id order.
    EXPECT_EQ(Ended(), std::to_string(stopper) + "," + std::to_string(b) + "," + std::to_string(a));
    EXPECT_TRUE(mpManager->FindInstance(paused));
    // A stop without notify still wakes a script waiting on the run, once: nothing else could, the run being
    // gone. The manager's end list hears of it all the same.
    ASSERT_TRUE(Run("woken = 0"));
    Ptr<ScriptObject> waiter = ScriptManager::RunString("Yield() woken = woken + 1");
    ASSERT_TRUE(ScriptManager::WaitForDialog(waiter.Get(), paused, -1));
    // No update is going on here, so the immediate stop takes effect before the call returns, even
    // though the run is paused.
    mpManager->StopDlg(paused, true, false);
    EXPECT_FALSE(mpManager->FindInstance(paused));
    EXPECT_EQ(Eval("woken"), "1");
    EXPECT_EQ(Ended(), std::to_string(stopper) + "," + std::to_string(b) + "," + std::to_string(a) + "," +
                           std::to_string(paused));
}

// Every run reset at once (a load, a new game, all scenes closed) stops without the runs' callbacks; scripts
// waiting on them wake all the same, and one woken by a finish is not woken again by the removal that follows.
TEST_F(DlgRunTest, ResettingTheRunsWakesTheScriptsWaitingOnThem) {
    AddTimedWait("wait", 100.0f);
    ASSERT_TRUE(Run("woken = {} function Woken(name) woken[#woken + 1] = name end"));
    const int32_t first = Start("wait");
    const int32_t second = Start("wait");
    std::vector<Ptr<ScriptObject>> waiters;
    // Each thread is tied to its own run and passes on its own name, so the list shows both who
    // was woken and in what order.
    for (const auto& [id, name] : {std::pair{first, "first"}, std::pair{second, "second"}}) {
        waiters.push_back(ScriptManager::RunString((std::string("Yield() Woken('") + name + "')").c_str()));
        ASSERT_TRUE(waiters.back());
        ASSERT_TRUE(ScriptManager::WaitForDialog(waiters.back().Get(), id, -1));
    }
    // A frame in which neither run ends must leave both threads asleep.
    Frame();
    EXPECT_EQ(Eval("table.concat(woken, ',')"), "");
    DlgManager::ResetRunningDialogs();
    EXPECT_EQ(mpManager->GetNumInstances(), 0);
    EXPECT_EQ(Eval("table.concat(woken, ',')"), "first,second");

    // A run that finishes wakes its waiter at the finish; the thread has gone on to sleep again when the run
    // is removed, and stays asleep.
    Add<DlgNodeText>("text");
    const int32_t quick = Start("text");
    // The thread sleeps a second time after it was woken but is not tied to the run again. If the
    // removal woke it too, 'later' would be added to the list.
    Ptr<ScriptObject> waiter = ScriptManager::RunString("Yield() Woken('quick') Yield() Woken('later')");
    ASSERT_TRUE(waiter);
    ASSERT_TRUE(ScriptManager::WaitForDialog(waiter.Get(), quick, -1));
    ASSERT_TRUE(Run("woken = {}"));
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(quick));
    EXPECT_EQ(Eval("table.concat(woken, ',')"), "quick");
    // The thread is still asleep at its second Yield, so it is ended here and does not stay behind
    // after the test.
    ScriptManager::KillThreadNow(waiter.Get());
}

// Few runs or many, every run of the pass steps once in id order; one that Lua starts during the pass waits
// for the next.
TEST_F(DlgRunTest, EveryRunStepsOnceInIdOrderAndRunsStartedDuringThePassWaitForTheNext) {
    Add<DlgNodeText>("text");
    auto* script = Add<DlgNodeScript>("starter");
    script->mScriptText = "StartFromLua()";
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    static auto* self = this;
    self = this;
    lua_register(L, "StartFromLua", [](lua_State*) -> int {
        self->Start("text");
        return 0;
    });
    // A short list and a long one, each with the starter as the second run, so that runs stand
    // both before and after the one that adds to the list during the walk.
    for (int32_t count : {3, 40}) {
        ASSERT_TRUE(Run("ended = {}"));
        std::string expected;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t id = Start(i == 1 ? "starter" : "text");
            expected += (expected.empty() ? "" : ",") + std::to_string(id);
        }
        Frame();
        EXPECT_EQ(Ended(), expected) << count;
        ASSERT_EQ(mpManager->GetNumInstances(), 1) << "the run started during the pass has not stepped: " << count;
        // The only run left is the one Lua started. It keeps its place until the next frame, where
        // it steps and ends like the others.
        const int32_t late = mpManager->GetInstance(0)->miUniqueID;
        Frame();
        EXPECT_EQ(Ended(), expected + "," + std::to_string(late)) << count;
        EXPECT_EQ(mpManager->GetNumInstances(), 0) << count;
    }
}

TEST_F(DlgRunTest, DryRunsFindWithinThreePassesAndCountVisitsWhenAsked) {
    // Each hop costs a pass, because a jump is followed in the pass after the one that asked for
    // it. One hop is found in the second pass, two in the third, and three would need a fourth,
    // which the dry run does not make.
    AddHop("hop1", "found");
    AddHop("mid1", "mid2");
    AddHop("mid2", "middle");
    AddHop("far1", "far2");
    AddHop("far2", "far3");
    AddHop("far3", "lost");
    Add<DlgNodeText>("found");
    Add<DlgNodeText>("middle");
    Add<DlgNodeText>("lost");
    DlgNodeCriteria texts;
    texts.AddClass(DlgNodeText::kClassID);
    DlgNodeRef ref;
    mpManager->EvaluateToNode(ref, NewRun(), Handle<Dlg>(), texts, Id("hop1"), DlgObjID::NoID, false);
    EXPECT_EQ(ref.mpNode, mpDlg->FindNode(Id("found"))) << "a match in the second pass";
    mpManager->EvaluateToNode(ref, NewRun(), Handle<Dlg>(), texts, Id("mid1"), DlgObjID::NoID, false);
    EXPECT_EQ(ref.mpNode, mpDlg->FindNode(Id("middle"))) << "a match in the third pass, the last";
    mpManager->EvaluateToNode(ref, NewRun(), Handle<Dlg>(), texts, Id("far1"), DlgObjID::NoID, false);
    // The same ref is used throughout, so the null also shows that a failed search clears the
    // result of the one before.
    EXPECT_EQ(ref.mpNode, nullptr) << "a match needing a fourth pass";
    EXPECT_EQ(mpManager->GetNumInstances(), 0);

    // The three searches above did not count visits, so the Text behind hop1 is still unplayed.
    // The search further down passes true for counting, and from then on the same question is
    // answered with no.
    EXPECT_TRUE(mpManager->LeadsToUnplayedNode(NewRun(), mDlg, texts, Id("hop1"), DlgObjID::NoID, 0, true));
    mpManager->EvaluateToNode(ref, NewRun(), Handle<Dlg>(), texts, Id("hop1"), DlgObjID::NoID, true);
    EXPECT_FALSE(mpManager->LeadsToUnplayedNode(NewRun(), mDlg, texts, Id("hop1"), DlgObjID::NoID, 0, true))
        << "the counting dry run played it";
    // A negative depth is refused outright, whatever lies ahead.
    EXPECT_FALSE(mpManager->LeadsToUnplayedNode(NewRun(), mDlg, texts, Id("hop1"), DlgObjID::NoID, -1, true));
}

// Keeps the frames and values it is given, as text.
class EventTally final : public EventRecorder {
public:
    // Each frame is kept as its file and number, and EndFrame adds "end", so the flat list shows
    // where each frame opens and closes and what lies between.
    void BeginFrame(const char* file, int32_t line) override { mEvents.push_back(std::string(file) + ":" + std::to_string(line)); }
    int32_t AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode) override {
        // The value is written as the number of its symbol, followed by severity and mode. The
        // other two value calls only answer, so anything they were told would not appear in the
        // list.
        mEvents.push_back(std::string(key.ToNameText()) + "=" + std::to_string(value.GetCRC()) + " " +
                          std::to_string(severity) + " " + std::to_string(mode));
        return 1;
    }
    int32_t AddEventValue64(const Symbol&, int64_t, int32_t, int32_t) override { return 1; }
    int32_t AddEventNumberValue(const Symbol&, double, int32_t, int32_t) override { return 1; }
    int32_t EndFrame() override {
        mEvents.push_back("end");
        return 1;
    }
    std::vector<std::string> mEvents;
};

// Each node a real run starts is told to the event log in a frame of its own; dry runs tell nothing.
TEST_F(DlgRunTest, EachNodeARunStartsOpensAnEventFrameNamingIt) {
    Add<DlgNodeText>("first");
    AddTimedWait("pause", 0.05f);
    Chain({"first", "pause"});
    // Once before, so the descriptions a first run builds (each told to the log) are built.
    Start("first");
    Frame();
    Frame();
    EventTally tally;
    // From here on the recorder hears the log, so the dry search comes first, while an empty list
    // still proves something.
    EventRecorder::Install(&tally);
    DlgNodeRef ref;
    DlgNodeCriteria exchanges;
    exchanges.AddClass(DlgNodeExchange::kClassID);
    mpManager->EvaluateToNode(ref, NewRun(), Handle<Dlg>(), exchanges, Id("first"), DlgObjID::NoID, false);
    EXPECT_TRUE(tally.mEvents.empty());
    Start("first");
    Frame();
    Frame();
    // Taken away before the comparisons and before tally goes out of scope, since the log only has
    // its address.
    EventRecorder::Install(nullptr);
    const auto frame = [](const char* node) {
        // The expected name contains the file and number the frame is opened with, so it has to
        // follow if the place that opens the frame moves.
        return std::vector<std::string>{"DlgInstance:168",
                                        "Executing Dialog Node=" + std::to_string(Id(node).mID.GetCRC()) + " 10 0",
                                        "end"};
    };
    std::vector<std::string> expected = frame("first");
    for (const std::string& each : frame("pause")) expected.push_back(each);
    EXPECT_EQ(tally.mEvents, expected) << "a node waiting over frames is told once";
}

TEST_F(DlgRunTest, NodeCallbacksGetTheirValuesUntouchedInOrder) {
    // The name holds a quote, a backslash and a line break. Values pasted into Lua source text
    // would be broken or changed by these; handed over as arguments they arrive as they are.
    mpDlg->mName = "in\"tro\\\n.dlog";
    Add<DlgNodeText>("text");
    ASSERT_TRUE(Run("calls = {} "
                    "function Kind(name, id, run, count) calls[#calls + 1] = 'kind:' .. name .. '|' .. run .. '|' .. count end "
                    "function Every(name, id, run, count) calls[#calls + 1] = 'every:' .. count end "
                    "function After(name, id, run, count) calls[#calls + 1] = 'end:' .. count end "
                    "function Args(...) args = {...} end"));
    SetDlgNodeBeginCallback(kDlgCallbackEveryNode, "Every");
    SetDlgNodeBeginCallback(DlgNodeText::kClassID, "Kind");
    SetDlgNodeEndCallback(DlgNodeText::kClassID, "After");
    SetDlgNodeBeginCallback(kDlgCallbackChoice, "Args");
    const int32_t id = Start("text");
    Frame();
    // The callback for the kind comes before the one for every node, although it was registered
    // second. Both see the count before the visit, 0, and the end callback sees 1.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "kind:in\"tro\\\n.dlog|" + std::to_string(id) + "|0,every:0,end:1");

    ASSERT_TRUE(Run("calls = {}"));
    mpDlg->mName = "intro.dlog";
    // The callbacks are called directly with an id made from a raw number, so the text for the id
    // can be checked as 123. The second call has no function registered for its code, and args
    // keeps the values of the first.
    CallDlgNodeBeginCallbacks(kDlgCallbackChoice, mDlg, DlgObjID(Symbol(uint64_t(123))), 7, 0);
    CallDlgNodeBeginCallbacks(kDlgCallbackConditionalCase, mDlg, DlgObjID(Symbol(uint64_t(123))), 7, 0);
    EXPECT_EQ(Eval("#calls"), "0") << "codes 22 and 23 never reach code 21";
    EXPECT_EQ(Eval("table.concat({args[1], args[2], args[3], args[4]}, ',')"), "intro.dlog,dlg_id: 123,7,0");
    EXPECT_EQ(Eval("type(args[3])"), "number");
    // Naming a function that does not exist must be harmless: the call returns, and the Lua stack
    // is as empty as before.
    SetDlgNodeBeginCallback(kDlgCallbackChoice, "NoSuchFunction");
    CallDlgNodeBeginCallbacks(kDlgCallbackChoice, mDlg, DlgObjID(Symbol(uint64_t(123))), 7, 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(DlgRunTest, ChainContextsKeepDataChainsFreeOfActionNodes) {
    Add<DlgNodeStart>("start");
    Add<DlgNodeText>("text");
    Add<DlgNodeScript>("script");
    Chain({"start", "text", "script"});
    DlgNodeChainContext* data = FindChainContext(eDlgCCData);
    // Both contexts look at the same chain. The question is always put about a node, and the walk
    // over its chain starts from there.
    DlgNodeChainContext* action = FindChainContext(eDlgCCAction);
    ASSERT_TRUE(data && action && FindChainContext(eDlgCCUnspecified));
    EXPECT_EQ(FindChainContext(4), nullptr);
    // Asked about the Text, which is itself acceptable; the Script further down the chain makes
    // the answer no. The next two lines ask about the single nodes instead.
    EXPECT_FALSE(data->IsChainConsistent(mDlg, Id("text"))) << "an action node in a data chain";
    EXPECT_TRUE(data->AcceptsNode(mDlg, Id("text")));
    EXPECT_FALSE(data->AcceptsNode(mDlg, Id("script")));
    // The end now leads back to the start, and with the flag gone no node is marked as the chain's
    // head any more. A walk that trusted in meeting either a head or an end would not stop.
    mpDlg->FindNode(Id("script"))->mNext.mDlgObjID = Id("start");
    mpDlg->FindNode(Id("start"))->mFlags.Clear(eDlgNodeChainFirst);
    EXPECT_FALSE(action->IsChainConsistent(mDlg, Id("script"))) << "a looping chain ends within the node count";
    DlgNodeCriteria criteria;
    data->FillNodeCriteria(criteria, mDlg, Id("text"));
    EXPECT_EQ(criteria.mClassFlags.Bits(), 0xeu);
    // The criteria filled for data are passed in again. The result is 0xb and not 0xf, which 0xe
    // and 0xb together would give, so filling replaces what was there.
    action->FillNodeCriteria(criteria, mDlg, Id("text"));
    EXPECT_EQ(criteria.mClassFlags.Bits(), 0xbu);
}

} // namespace dlgruntest

namespace dlgruntest {

// A Conditional "cond" in a chain before "after", its cases in order, each leading to its own one-node chain.
class DlgConditionalTest : public DlgRunTest {
protected:
    void SetUp() override {
        DlgRunTest::SetUp();
        ASSERT_TRUE(Run("cases = 0 function OnCase() cases = cases + 1 end"));
        // Only choosing a case in a real run calls this, so the counter tells how often a case was
        // taken, apart from the visits of the nodes behind it.
        SetDlgNodeBeginCallback(kDlgCallbackConditionalCase, "OnCase");
        mpCond = Add<DlgNodeConditional>("cond");
        Add<DlgNodeText>("after");
        Chain({"cond", "after"});
    }
    // Cases are tried in the order they are added here. The condition is Lua text and an empty one
    // always passes; each case links to a chain that is not part of the one the Conditional stands
    // in.
    DlgConditionalCase* AddCase(const char* id, const char* target, const char* condition) {
        auto* each = EngineNew<DlgConditionalCase>();
        each->mDlgObjID = Id(id);
        each->mLink.mDlgObjID = Id(target);
        each->mVisCond.mScriptVisCond = condition;
        EXPECT_TRUE(mpCond->mCases.AddChild(each));
        return each;
    }
    // Reads through a new context on mState, so it works after the run has ended. Each call uses
    // up a run id.
    int32_t Count(const char* node) { return NewRun()->GetExecutionCount(Id(node)); }

    DlgNodeConditional* mpCond = nullptr;
};

TEST_F(DlgConditionalTest, TheFirstPassingCaseRunsItsChainAndNoneCompletesAtOnce) {
    Add<DlgNodeText>("a");
    Add<DlgNodeText>("b");
    // The conditions are the names of two Lua globals, so each row below sets its outcome by
    // assigning them and the tree stays the same.
    AddCase("case a", "a", "first");
    AddCase("case b", "b", "second");
    struct Case {
        const char* first;
        const char* second;
        int32_t a, b, cases;
    };
    // With both true only the first case may run: a is visited once, b not at all, and one case is
    // reported. With both false no chain runs, yet the Conditional itself is counted and its
    // follower still reached.
    for (const Case& c : {Case{"true", "true", 1, 0, 1}, Case{"false", "true", 0, 1, 1}, Case{"false", "false", 0, 0, 0}}) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        mState.Clear();
        ASSERT_TRUE(Run((std::string("cases = 0 first = ") + c.first + " second = " + c.second).c_str()));
        const int32_t id = Start("cond");
        Frame();
        EXPECT_FALSE(mpManager->FindInstance(id)) << "a chain done at once finishes its node in the same frame";
        EXPECT_EQ(Count("a"), c.a);
        EXPECT_EQ(Count("b"), c.b);
        EXPECT_EQ(Count("cond"), 1);
        EXPECT_EQ(Count("after"), 1);
        EXPECT_EQ(Eval("cases"), std::to_string(c.cases));
    }
}

TEST_F(DlgConditionalTest, AYieldingChainKeepsTheNodeRunningUntilItsNestedRunEnds) {
    // The Wait begins in the first frame, stands at 0.1 seconds in the second and at 0.2 in the
    // third, which is past 0.15. So two frames must leave the outer run in place and the third
    // must end it.
    AddTimedWait("hold", 0.15f);
    AddCase("case", "hold", "");
    const int32_t id = Start("cond");
    for (int frame = 0; frame < 2; ++frame) {
        Frame();
        ASSERT_TRUE(mpManager->FindInstance(id));
        EXPECT_EQ(Count("after"), 0);
    }
    auto* cond = dynamic_cast<DlgNodeInstanceConditional*>(mpManager->FindInstance(id)->GetCurrentNodeInstance().Get());
    ASSERT_NE(cond, nullptr);
    ASSERT_TRUE(cond->GetNestedInstance());
    Ptr<DlgNodeInstance> active;
    // Asks for the node at work and gets the Wait inside the nested run, not the Conditional that
    // holds that run.
    cond->GetActiveNodeInstance(active);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->mpNode.Get(), mpDlg->FindNode(Id("hold")));
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_EQ(Count("after"), 1);
}

TEST_F(DlgConditionalTest, ADyingCaseRunsOnceAndDryRunsChooseWithoutRecording) {
    Add<DlgNodeText>("a");
    Add<DlgNodeText>("b");
    // The first run takes this case and uses it up; the second finds it died off and falls through
    // to case b, although neither has a condition.
    AddCase("case a", "a", "")->mVisCond.mbDiesOff = true;
    AddCase("case b", "b", "");
    Start("cond");
    Frame();
    Start("cond");
    Frame();
    EXPECT_EQ(Count("a"), 1) << "died off after its first run";
    EXPECT_EQ(Count("b"), 1);
    EXPECT_EQ(Eval("cases"), "2");

    PropertySet fresh;
    // A state in which nothing has died off, so both dry walks have to choose case a. If the first
    // one recorded its choice, the peek below would answer case b.
    Ptr<DlgContext> dry = new DlgContext(mDlg, eDlgContextEvaluate, nullptr, &fresh);
    for (int pass = 0; pass < 2; ++pass) {
        Ptr<DlgNodeInstance> cond = CreateDlgNodeInstance(mpCond, dry, mDlg);
        EXPECT_EQ(cond->Update(), eDlgNodeComplete);
    }
    EXPECT_EQ(Eval("cases"), "2") << "no callback in a dry run";
    EXPECT_EQ(dry->GetExecutionCount(Id("cond")), 0);
    EXPECT_EQ(dry->GetExecutionCount(Id("a")), 0);
    Ptr<DlgNodeInstance> peek = CreateDlgNodeInstance(mpCond, dry, mDlg);
    DlgObjID chosen;
    // Peeking gives the id of the case that would be taken and does not start its chain.
    EXPECT_TRUE(peek->PeekNextChild(chosen));
    EXPECT_EQ(chosen, Id("case a")) << "the dry runs marked nothing died off";
}

TEST_F(DlgConditionalTest, PeekingWithEveryCaseFailingAnswersFalse) {
    Add<DlgNodeText>("a");
    AddCase("case a", "a", "false");
    Ptr<DlgNodeInstance> peek = CreateDlgNodeInstance(mpCond, NewRun(), mDlg);
    DlgObjID chosen;
    EXPECT_FALSE(peek->PeekNextChild(chosen));
    // The instance is as it was before the question: it was not started, so it could still be run
    // normally.
    EXPECT_EQ(peek->mState, eDlgNodeNotStarted);
    EXPECT_EQ(Eval("cases"), "0");
}

TEST_F(DlgConditionalTest, CancelChoicesEmptiesTheOffersAndTellsScriptsEvenWithNoneOffered) {
    Add<DlgNodeCancelChoices>("cancel");
    // The run stays after the cancel: its end would withdraw the sets themselves.
    AddTimedWait("stay", 100.0f);
    Chain({"cancel", "stay"});
    ASSERT_TRUE(Run("changed = {} function OnChanged(id) changed[#changed + 1] = id end"));
    ASSERT_TRUE(gDlgChoicesChangedCallbacks.AddLuaFunction(String("OnChanged")));
    Ptr<DlgContext> run = NewRun();
    // The offers are written by hand under the key the run keeps them in, so that cancelling can
    // be seen without a Choices node. The second run has no such key at all.
    PropertySet offers;
    offers.SetKeyValue(Symbol("offer"), int32_t(1), true);
    run->GetRuntimeProps()->SetKeyValue(Symbol("dlg active instance choices"), offers, true);
    const int32_t id = mpManager->RunDlg(run, Id("cancel"), false);
    const int32_t bare = Start("cancel");
    Frame();
    EXPECT_EQ(Eval("table.concat(changed, ',')"), std::to_string(id) + "," + std::to_string(bare));
    // Only the content goes and the set under the key remains. The last argument false is the one
    // this file uses for lookups in the set itself.
    PropertySet* active = run->GetRuntimeProps()->GetEmbeddedPropertySet(Symbol("dlg active instance choices"), false);
    ASSERT_NE(active, nullptr) << "the key stays";
    EXPECT_FALSE(active->ExistKey(Symbol("offer"), false));
    // Both runs passed the node, and they share mState, so their visits add up.
    EXPECT_EQ(Count("cancel"), 2);
}

} // namespace dlgruntest

namespace dlgruntest {

// A Choices node "ask" before an endless Wait "listen" that keeps its offer open; each choice leads to its own
// chain.
class DlgChoicesTest : public DlgRunTest {
protected:
    void SetUp() override {
        DlgRunTest::SetUp();
        mpAsk = Add<DlgNodeChoices>("ask");
        // An input condition is met only by a signal. Nobody signals this one, so the Wait holds
        // the run, and with it the offer, until a jump or a stop takes it away.
        Add<DlgNodeWait>("listen")->AddCondition(EngineNew<DlgConditionInput>());
        Chain({"ask", "listen"});
        ASSERT_TRUE(Run("offered = {} function OnOffer(id) offered[#offered + 1] = id end"));
        ASSERT_TRUE(gDlgChoicesAvailableCallbacks.AddLuaFunction(String("OnOffer")));
    }
    // The chain's nodes are Markers (an action kind) unless a Notes node is named.
    DlgChoice* AddChoice(const char* id, std::initializer_list<const char*> chain, bool input = true) {
        auto* choice = EngineNew<DlgChoice>();
        choice->mDlgObjID = Id(id);
        // Without input the choice gets no condition here, and the caller adds its own, usually a
        // timer.
        if (input) choice->AddCondition(EngineNew<DlgConditionInput>());
        LinkChain(*choice, chain);
        EXPECT_TRUE(mpAsk->mChoices.AddChild(choice));
        return choice;
    }
    // One helper for both the pre and the post side: the type decides what is made and the set
    // where it goes. The pointer lets a test change the side's visibility later.
    template <class Side>
    Side* AddSide(DlgChildSet& set, const char* id, std::initializer_list<const char*> chain) {
        auto* side = EngineNew<Side>();
        side->mDlgObjID = Id(id);
        LinkChain(*side, chain);
        EXPECT_TRUE(set.AddChild(side));
        return side;
    }
    void LinkChain(DlgChild& child, std::initializer_list<const char*> chain) {
        for (const char* node : chain)
            if (!mpDlg->FindNode(Id(node))) {
                // Nodes not in the dialog yet are made here, and a name beginning with "notes"
                // makes a Notes node, the kind that does not count as action. Existing nodes are
                // reused as they are, so a test may add special ones beforehand.
                if (std::string(node).rfind("notes", 0) == 0)
                    Add<DlgNodeNotes>(node);
                else
                    Add<DlgNodeMarker>(node);
            }
        // An empty list leaves the link unset, which gives a choice that leads nowhere.
        if (chain.size() == 0) return;
        Chain(chain);
        child.mLink.mDlgObjID = Id(*chain.begin());
    }
    DlgChoiceArray Offers(int32_t id) {
        DlgChoiceArray out;
        // An ended or unknown run gives an empty array, so the callers need no check of their own.
        if (Ptr<DlgInstance> instance = mpManager->FindInstance(id))
            DlgNodeInstanceChoices::GetActiveChoices(*instance, out);
        return out;
    }
    std::vector<std::string> OfferedIds(int32_t id) {
        std::vector<std::string> names;
        // The names come out in the order of the offers. Only choices called a to d are
        // recognised; others would be left out.
        for (const Ptr<DlgChoiceInstance>& choice : Offers(id))
            for (const char* each : {"a", "b", "c", "d"})
                if (choice->mChoiceID == Id(each)) names.push_back(each);
        return names;
    }
    void Select(int32_t run, const char* choice) {
        for (const Ptr<DlgChoiceInstance>& each : Offers(run)) {
            // The signal goes to the input condition, not to the run. Nothing is taken until the
            // offers are next looked at, by a frame or by UpdateChoices. A choice on a timer has
            // no input id and is passed over.
            int32_t input = -1;
            if (each->mChoiceID == Id(choice) && each->GetInputChoiceID(input)) SetDlgInputConditionSignal(input, true);
        }
    }
    int32_t Count(const char* node) { return NewRun()->GetExecutionCount(Id(node)); }

    DlgNodeChoices* mpAsk = nullptr;
};

TEST_F(DlgChoicesTest, VisibleChoicesThatLeadToActionAreOfferedInOrderAndTheScriptsHearOnce) {
    AddChoice("a", {"a1"});
    AddChoice("b", {"notes b"});
    AddChoice("c", {"c1"});
    AddChoice("d", {"d1"})->mVisCond.mScriptVisCond = "false";
    const int32_t id = Start("ask");
    Frame();
    // Choice b is left out because its chain holds only a Notes node, and d because its condition
    // fails. The remaining two keep the order in which they were added.
    EXPECT_EQ(OfferedIds(id), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Eval("table.concat(offered, ',')"), std::to_string(id));
    EXPECT_EQ(Count("a1"), 0) << "the dry runs count nothing";
    Frame();
    EXPECT_EQ(Eval("#offered"), "1") << "an offer is told once";

    Select(id, "c");
    // Choice c's jump ends the Wait, c1 runs, and with no node after it the run is over within the
    // frame.
    Frame();
    EXPECT_EQ(Count("c1"), 1);
    EXPECT_EQ(Count("a1"), 0);
    EXPECT_FALSE(mpManager->FindInstance(id)) << "the jump left the endless Wait; the chain ran out";
}

// A loop behind a choice: the offer's dry runs over it return, and taking the choice ends the run with a line.
TEST_F(DlgChoicesTest, ALoopBehindAChoiceIsOfferedAndTakingItEndsTheRun) {
    AddChoice("a", {"a1", "a2"});
    // Closes the chain behind the choice into a loop of two Markers, neither of which yields.
    mpDlg->FindNode(Id("a2"))->mNext.mDlgObjID = Id("a1");
    ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("OnEnd")));
    const int32_t id = Start("ask");
    Frame();
    EXPECT_EQ(OfferedIds(id), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(Texts("Dlg System").empty());
    Select(id, "a");
    Frame();
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_EQ(Ended(), std::to_string(id));
    const std::vector<std::string> lines = Texts("Dlg System");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("intro.dlog: the chain loops back to node a"), std::string::npos) << lines[0];
    const int32_t next = Start("ask");
    Frame();
    EXPECT_EQ(OfferedIds(next), (std::vector<std::string>{"a"})) << "the frames after run";
}

TEST_F(DlgChoicesTest, TimedChoicesAreOfferedSilentlyAndTheFirstTimerToEndIsTaken) {
    for (const char* id : {"a", "b"}) {
        auto* time = EngineNew<DlgConditionTime>();
        // The choice added second has the shorter time, so the winner is decided by the timers and
        // not by the order.
        time->mSeconds = id[0] == 'a' ? 0.5f : 0.25f;
        AddChoice(id, {id[0] == 'a' ? "a1" : "b1"}, false)->AddCondition(time);
    }
    const int32_t id = Start("ask");
    Frame();
    EXPECT_EQ(OfferedIds(id).size(), 2u);
    // Scripts are told only of offers that wait for input. Choices that run on timers alone are
    // offered without a call.
    EXPECT_EQ(Eval("#offered"), "0");
    for (int frame = 0; frame < 10 && mpManager->FindInstance(id); ++frame) Frame();
    EXPECT_EQ(Count("b1"), 1);
    EXPECT_EQ(Count("a1"), 0) << "the offer went with the first choice taken";
}

TEST_F(DlgChoicesTest, ATakenChoiceJumpsThroughItsVisiblePreAndPostChains) {
    AddChoice("a", {"a1"});
    auto* pre = AddSide<DlgChoicesChildPre>(mpAsk->mPreChoice, "pre", {"pre1"});
    AddSide<DlgChoicesChildPost>(mpAsk->mPostChoice, "post", {"post1"});
    struct SideCase {
        const char* preVisible;
        const char* target;
        std::vector<const char*> pending;
    };
    // A visible pre side is jumped to first, and the choice's own chain then waits in front of the
    // post side: pre1, then a1, then post1. When it is hidden the jump goes straight to a1 and
    // only post1 is pending.
    for (const SideCase& c : {SideCase{"true", "pre1", {"a1", "post1"}}, SideCase{"false", "a1", {"post1"}}}) {
        SCOPED_TRACE(c.preVisible);
        pre->mVisCond.mScriptVisCond = c.preVisible;
        const int32_t id = Start("ask");
        Frame();
        Ptr<DlgInstance> run = mpManager->FindInstance(id);
        ASSERT_TRUE(run);
        Select(id, "a");
        // Taken by hand so that the request can be read; in a frame the manager would have carried
        // it out already.
        DlgNodeInstanceChoices::UpdateChoices(*run);
        DlgContextRequest* jump = run->GetRequests() ? run->GetRequests()->GetHead() : nullptr;
        ASSERT_NE(jump, nullptr);
        EXPECT_EQ(jump->mKind, eDlgRequestJump);
        EXPECT_EQ(jump->mPriority, 500);
        const DlgObjID* target = jump->mPayload.GetKeyValuePtr<DlgObjID>(Symbol("jump to node id"), false);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(*target, Id(c.target));
        auto* pending = jump->mPayload.GetKeyValuePtr<DCArray<DlgStructs::DlgObjIDAndDlg>>(
            Symbol("pending nodes post jump"), false);
        ASSERT_NE(pending, nullptr);
        ASSERT_EQ(size_t(pending->GetSize()), c.pending.size());
        for (size_t i = 0; i < c.pending.size(); ++i) EXPECT_EQ((*pending)[int32_t(i)].mID, Id(c.pending[i]));
        EXPECT_TRUE(Offers(id).GetSize() == 0) << "the node's offer went with the choice";
        // Removes the visits of the earlier row, so the counts of 1 below belong to this jump
        // alone.
        mState.Clear();
        Frame();
        EXPECT_FALSE(mpManager->FindInstance(id));
        for (const char* node : c.pending) EXPECT_EQ(Count(node), 1) << node;
        EXPECT_EQ(Count(c.target), 1);
    }
    // A node with neither side chain.
    mpAsk = Add<DlgNodeChoices>("bare");
    Chain({"bare", "listen"});
    AddChoice("b", {"b1"});
    const int32_t id = Start("bare");
    Frame();
    Select(id, "b");
    Ptr<DlgInstance> run = mpManager->FindInstance(id);
    DlgNodeInstanceChoices::UpdateChoices(*run);
    DlgContextRequest* jump = run->GetRequests()->GetHead();
    ASSERT_NE(jump, nullptr);
    // With nothing to run afterwards the key is left out entirely; it is not stored as an empty
    // list.
    EXPECT_FALSE(jump->mPayload.ExistKey(Symbol("pending nodes post jump"), false)) << "neither side chain";
}

TEST_F(DlgChoicesTest, TwoChoicesMetInOneFrameBothJumpInOrderAndARerunReplacesTheOffer) {
    AddChoice("a", {"a1"});
    AddChoice("b", {"b1"});
    const int32_t id = Start("ask");
    Frame();
    Ptr<DlgInstance> run = mpManager->FindInstance(id);
    ASSERT_TRUE(run);
    // The same node again in the same run: its offer is replaced, not doubled.
    Ptr<DlgNodeInstance> again = CreateDlgNodeInstance(mpAsk, Ptr<DlgContext>(run.Get()), mDlg);
    // The instance is built on the running context, so it writes its offer where the first one
    // stands. The scripts are told again, which is why the list has two entries for one run.
    EXPECT_EQ(again->Update(), eDlgNodeComplete);
    EXPECT_EQ(OfferedIds(id), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Eval("#offered"), "2");

    // Both signals are set before the offers are looked at, so one look finds two choices met.
    // Each gets its own jump, in the order of the choices.
    Select(id, "a");
    Select(id, "b");
    DlgNodeInstanceChoices::UpdateChoices(*run);
    std::vector<DlgObjID> targets;
    for (DlgContextRequest* r = run->GetRequests()->GetHead(); r; r = r->mpNext)
        targets.push_back(*r->mPayload.GetKeyValuePtr<DlgObjID>(Symbol("jump to node id"), false));
    EXPECT_EQ(targets, (std::vector<DlgObjID>{Id("a1"), Id("b1")}));
    EXPECT_EQ(Offers(id).GetSize(), 0);
    PropertySet* props = run->FindRuntimeProps();
    ASSERT_NE(props, nullptr);
    PropertySet* active = props->GetEmbeddedPropertySet(Symbol("dlg active instance choices"), false);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetNumKeys(false), 0);
}

// Offers of two Choices nodes in one run: the nodes whose choices hold jump in the order of their keys, and only
// their offers go.
TEST_F(DlgChoicesTest, ChoicesMetUnderTwoNodesJumpInKeyOrderAndOnlyTheirOffersGo) {
    AddChoice("a", {"a1"});
    AddChoice("b", {"b1"});
    mpAsk = Add<DlgNodeChoices>("second");
    AddChoice("c", {"c1"});
    AddChoice("d", {"d1"});
    // Which node comes first depends on the symbol values of the two names, not on when they were
    // added, so the test works it out and does not assume it.
    const bool askFirst = Id("ask").mID < Id("second").mID;
    struct MetCase {
        std::vector<const char*> selected;
        std::vector<const char*> targets;
        std::vector<std::string> left;
    };
    const std::vector<const char*> both = askFirst ? std::vector<const char*>{"a1", "d1"}
                                                   : std::vector<const char*>{"d1", "a1"};
    // A row gives the choices signalled, the jumps expected and the offers left over. With b
    // alone, the whole offer of "ask" goes, including the a that was not taken, while c and d of
    // the other node stay.
    for (const MetCase& c : {MetCase{{}, {}, {}}, MetCase{{"b"}, {"b1"}, {"c", "d"}},
                             MetCase{{"d"}, {"d1"}, {"a", "b"}}, MetCase{{"a", "d"}, both, {}},
                             MetCase{{"c", "d"}, {"c1", "d1"}, {"a", "b"}}}) {
        SCOPED_TRACE(c.selected.empty() ? "none" : c.selected[0]);
        const int32_t id = Start("ask");
        Frame();
        Ptr<DlgInstance> run = mpManager->FindInstance(id);
        ASSERT_TRUE(run);
        // The second node is in no chain, so its instance is made and updated by hand in the same
        // run, bringing the offers to four.
        Ptr<DlgNodeInstance> second = CreateDlgNodeInstance(mpAsk, Ptr<DlgContext>(run.Get()), mDlg);
        EXPECT_EQ(second->Update(), eDlgNodeComplete);
        ASSERT_EQ(OfferedIds(id).size(), 4u);
        for (const char* choice : c.selected) Select(id, choice);
        DlgNodeInstanceChoices::UpdateChoices(*run);
        std::vector<DlgObjID> targets;
        for (DlgContextRequest* r = run->GetRequests() ? run->GetRequests()->GetHead() : nullptr; r; r = r->mpNext)
            targets.push_back(*r->mPayload.GetKeyValuePtr<DlgObjID>(Symbol("jump to node id"), false));
        std::vector<DlgObjID> expected;
        for (const char* target : c.targets) expected.push_back(Id(target));
        EXPECT_EQ(targets, expected);
        std::vector<std::string> left = OfferedIds(id);
        if (c.selected.empty()) {
            EXPECT_EQ(left.size(), 4u) << "nothing met: every offer stays";
            continue;
        }
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(DlgChoicesTest, ATakenChoiceCallsOnlyTheChoiceChildCallback) {
    AddChoice("a", {"a1"});
    ASSERT_TRUE(Run("calls = {} function OnAll(name, id, run, count) calls[#calls + 1] = 'all' end "
                    "function OnChoice(name, id, run, count) calls[#calls + 1] = name .. '|' .. id .. '|' .. run .. "
                    "'|' .. count end"));
    SetDlgNodeBeginCallback(kDlgCallbackEveryNode, "OnAll");
    SetDlgNodeBeginCallback(kDlgCallbackChoice, "OnChoice");
    const int32_t id = Start("ask");
    Frame();
    // The Choices node and the Wait have already called OnAll, so the list is emptied to leave
    // only what taking the choice causes.
    ASSERT_TRUE(Run("calls = {}"));
    Select(id, "a");
    Frame();
    // The callback for the choice is told run 0 and count 0. The single 'all' after it belongs to
    // a1, the Marker the jump starts, and not to the choice.
    EXPECT_EQ(Eval("table.concat(calls, ',')"),
              "intro.dlog|dlg_id: " + std::to_string(Id("a").mID.GetCRC()) + "|0|0,all");
}

// Every way a run ends withdraws its offers: the offering instance, held by its offer, goes with the run.
TEST_F(DlgChoicesTest, EveryEndOfARunWithdrawsItsOffersSoTheOfferingInstanceGoes) {
    AddChoice("a", {"a1"});
    AddTimedWait("pause", 0.15f);
    // A hop without a target, so the run that reaches it through "pause" ends by the loop guard.
    // The pause gives the test a frame in which the offer can still be seen.
    AddHop("hop");
    Chain({"pause", "hop"});
    auto* cond = Add<DlgNodeConditional>("cond");
    auto* inner = EngineNew<DlgConditionalCase>();
    inner->mDlgObjID = Id("case");
    inner->mLink.mDlgObjID = Id("ask");
    ASSERT_TRUE(cond->mCases.AddChild(inner));
    enum End { eStop, eStopDeferred, eReset, eShutdown, eLoopGuard, eNested, eLastInChain };
    struct EndCase {
        End end;
        const char* next;
    };
    for (const EndCase& c : {EndCase{eStop, "listen"}, EndCase{eStopDeferred, "listen"}, EndCase{eReset, "listen"},
                             EndCase{eShutdown, "listen"}, EndCase{eLoopGuard, "pause"}, EndCase{eNested, "listen"},
                             EndCase{eLastInChain, nullptr}}) {
        SCOPED_TRACE(int(c.end));
        // The shutdown row destroys the manager, so the row after it needs a new one, and the
        // fixture's pointer has to be renewed with it.
        if (!DlgManager::Instance()) {
            InitDlgSystem();
            mpManager = DlgManager::Instance();
        }
        mpAsk->mNext.mDlgObjID = c.next ? Id(c.next) : DlgObjID::NoID;
        const int32_t id = Start(c.end == eNested ? "cond" : "ask");
        WeakPtr<DlgNodeInstance> offering;
        {
            // The run and the list of offers are held only inside this block. Kept longer, they
            // would themselves keep the offering instance alive and the final check would fail for
            // the wrong reason.
            Ptr<DlgInstance> run = mpManager->FindInstance(id);
            ASSERT_TRUE(run);
            // Last in its chain, the node offers and the run ends in one step: the step is made by hand so the
            // offer can be seen before the manager's pass removes the run.
            if (c.end == eLastInChain)
                run->Update();
            else
                Frame();
            DlgChoiceArray offers;
            DlgNodeInstanceChoices::GetActiveChoices(*run, offers);
            // In the nested row the offer belongs to a run inside the Conditional, yet it is found
            // by asking the outer run.
            ASSERT_EQ(offers.GetSize(), 1);
            offering = WeakPtr<DlgNodeInstance>(offers[0]->mpChoicesInstance.Get());
        }
        switch (c.end) {
        case eStop: mpManager->StopDlg(id, true, true); break;
        case eStopDeferred:
            // The stop is put off, so the frame is needed to carry it out; the immediate stop
            // above needs none.
            mpManager->StopDlg(id, false, false);
            Frame();
            break;
        case eReset: DlgManager::ResetRunningDialogs(); break;
        case eShutdown: DlgManager::Destroy(); break;
        case eLoopGuard:
            for (int frame = 0; frame < 5 && mpManager->FindInstance(id); ++frame) Frame();
            break;
        case eNested: mpManager->StopDlg(id, true, false); break;
        case eLastInChain: Frame(); break;
        }
        if (DlgManager::Instance()) {
            EXPECT_FALSE(mpManager->FindInstance(id));
        }
        // The weak pointer is empty only if the last holder, the choice in the offer, has gone
        // too.
        EXPECT_FALSE(offering.Get()) << "an offer outlived its run";
    }
}

TEST_F(DlgChoicesTest, PausingARunHoldsItsOfferedTimers) {
    auto* time = EngineNew<DlgConditionTime>();
    time->mSeconds = 0.25f;
    AddChoice("a", {"a1"}, false)->AddCondition(time);
    const int32_t id = Start("ask");
    Frame();
    mpManager->PauseDlg(id);
    // These ten frames are a full second, four times what the timer needs. The offer is older than
    // that, so only the pause can have kept it from ending.
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_EQ(Count("a1"), 0);
    mpManager->ResumeDlg(id);
    for (int frame = 0; frame < 5; ++frame) Frame();
    EXPECT_EQ(Count("a1"), 1);
}

} // namespace dlgruntest

namespace dlgruntest {

// The script side: these functions keep their counts in the shared dialog state, so the runs here do too.
class DlgChoiceScriptTest : public DlgChoicesTest {
protected:
    int32_t StartShared(const char* node) {
        // The context is given no state of its own, which makes it use the shared one that the
        // script functions work on.
        return mpManager->RunDlg(new DlgContext(mDlg, eDlgContextRun), Id(node), false);
    }
    // The form in which Lua sees an id, used both for comparing results and for passing a child's
    // id back into a function.
    static std::string IdText(const char* id) { return "dlg_id: " + std::to_string(Id(id).mID.GetCRC()); }
};

TEST_F(DlgChoiceScriptTest, CallbacksRegisterByNameAndNodeTypes) {
    Add<DlgNodeText>("text");
    ASSERT_TRUE(Run("calls = {} function Began(id) calls[#calls + 1] = 'began' end "
                    "function OnText() calls[#calls + 1] = 'text' end function OnAll() calls[#calls + 1] = 'all' end "
                    "DlgAddCallbackDialogBegin('Began') DlgAddCallbackDialogBegin('Began') "
                    "DlgSetCallbackNodeBegin('OnAll', 'all') DlgSetCallbackNodeBegin('OnText', 'TEXT') "
                    "DlgSetCallbackNodeBegin('OnAll', 'no such kind')"));
    Start("text");
    Frame();
    // The dialog callback was added twice and is called twice. 'TEXT' finds the Text kind in spite
    // of its capitals, and the unknown kind registers nothing, since 'all' appears only once.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "began,began,text,all");
}

TEST_F(DlgChoiceScriptTest, ScriptsListSelectAndSearchTheOfferedChoices) {
    AddChoice("a", {"a1"});
    auto* time = EngineNew<DlgConditionTime>();
    time->mSeconds = 100.0f;
    AddChoice("b", {"b1"}, false)->AddCondition(time);
    AddChoice("c", {"c1"});
    // The display text is set on the first node of the choice's chain, not on the choice, and is
    // picked up from there.
    mpDlg->FindNode(Id("c1"))->mDlgObjectProps.GetProps(eDlgPropsUser)->SetKeyValue(
        Symbol("Choice Display Text"), String("Say c"), true);
    const int32_t id = StartShared("ask");
    Frame();
    ASSERT_TRUE(Run(("id = " + std::to_string(id) + " input = DlgGetChoices(id) timed = DlgGetChoices(id, true)").c_str()));
    EXPECT_EQ(Eval("#input"), "2") << "the timed choice uses no key";
    // Choice b runs on a timer and is missing from this list, so its second entry is c. Only
    // choice a, without the property, gives nil for its display text.
    EXPECT_EQ(Eval("input[2]['Choice Object ID']"), IdText("c"));
    EXPECT_EQ(Eval("input[2]['Choice Display Text']"), "Say c");
    EXPECT_EQ(Eval("tostring(input[1]['Choice Display Text'])"), "nil");
    EXPECT_EQ(Eval("type(input[1]['Choice ID']) .. type(input[1]['Dlog'])"), "numbertable");
    EXPECT_EQ(Eval("#timed .. ' ' .. tostring(timed[1]['Total'])"), "1 100");
    // An unknown run gives an empty table and not nil, so scripts can go through the result
    // without a check.
    EXPECT_EQ(Eval("next(DlgGetChoices(123456)) == nil"), "true");

    // Unplayed lines behind a choice: only input ids name one, and a negative depth or unknown type says no.
    struct LeadCase {
        const char* call;
        const char* answer;
    };
    for (const LeadCase& c : {LeadCase{"DlgChoiceLeadsToUnplayedNode('marker', id, input[1]['Choice ID'], 0)", "true"},
                              LeadCase{"DlgChoiceLeadsToUnplayedNode('marker', id, timed[1]['Choice ID'], 0)", "false"},
                              LeadCase{"DlgChoiceLeadsToUnplayedNode('marker', id, input[1]['Choice ID'], -1)", "false"},
                              LeadCase{"DlgChoiceLeadsToUnplayedNode('bogus', id, input[1]['Choice ID'], 0)", "false"},
                              LeadCase{"DlgChoiceLeadsToUnplayedNode('marker', 123456, input[1]['Choice ID'], 0)", "false"}})
        EXPECT_EQ(Eval(std::string("tostring(") + c.call + ")"), c.answer) << c.call;

    ASSERT_TRUE(Run("DlgSelectChoice(id, timed[1]['Choice ID'])"));
    Frame();
    // Choosing by the timer's id has left a and c on offer; had it been taken, the run would have
    // ended in that frame.
    EXPECT_EQ(Eval("#DlgGetChoices(id)"), "2") << "a timer's id selects nothing";
    ASSERT_TRUE(Run("DlgSelectChoice(id, input[2]['Choice ID'])"));
    Frame();
    EXPECT_EQ(Eval("DlgIsRunning(id)"), "false");
    EXPECT_EQ(NewRun()->GetExecutionCount(Id("c1")), 0) << "the fixture's own state is not the shared one";
    // A context on the shared state sees the visit of c1, which the fixture's own state must not
    // have.
    Ptr<DlgContext> shared = new DlgContext(mDlg, eDlgContextRun);
    EXPECT_EQ(shared->GetExecutionCount(Id("c1")), 1);
    EXPECT_EQ(shared->GetExecutionCount(Id("a1")), 0);
}

// Downstream visibility: a node, and a choice, flagged for Marker nodes show only while a dry run from below them
// reaches a playable Marker within their node budget; the budget counts the nodes the test starts.
TEST_F(DlgChoicesTest, DownstreamFlagsShowANodeOrChoiceWhileAPlayableNodeOfTheKindsLiesBelow) {
    auto* gate = Add<DlgNodeText>("gate");
    // The kinds wanted below are a set of flag bits, and the table turns a class id into its bit.
    gate->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(gDlgNodeClassBits[DlgNodeMarker::kClassID]);
    Add<DlgNodeText>("between");
    Add<DlgNodeMarker>("below");
    Chain({"gate", "between", "below"});
    DlgChoice* choice = AddChoice("a", {"a1", "a2"});
    choice->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(gDlgNodeClassBits[DlgNodeMarker::kClassID]);
    mpDlg->FindNode(Id("a1"))->mVisCond.mScriptVisCond = "shown";
    mpDlg->FindNode(Id("a2"))->mVisCond.mScriptVisCond = "shown";
    AddChoice("b", {"b1"});
    // The dialog was changed by adding children after its nodes, so the index from children to
    // owners is built again before anything is looked up through it.
    mpDlg->RebuildOwnerIndex();

    struct DownstreamCase {
        const char* shown;
        int32_t budget;
        bool gateRuns;
        std::vector<std::string> offered;
    };
    // The nodes below the gate are "between" and then "below". A budget of 2 just reaches the
    // Marker; with 1 the test stops at the Text and the gate stays hidden. In the last row both
    // Markers behind choice a are hidden, while b has no such flag and is offered all the same.
    for (const DownstreamCase& c : {DownstreamCase{"true", -999, true, {"a", "b"}},
                                    DownstreamCase{"true", 2, true, {"a", "b"}},
                                    DownstreamCase{"true", 1, false, {"a", "b"}},
                                    DownstreamCase{"false", -999, true, {"b"}}}) {
        SCOPED_TRACE(std::string(c.shown) + " " + std::to_string(c.budget));
        mState.Clear();
        ASSERT_TRUE(Run((std::string("shown = ") + c.shown).c_str()));
        // Marker a1 hides with the script: the choice's chain then plays no Marker.
        gate->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = c.budget;
        const int32_t id = Start("gate");
        Frame();
        EXPECT_EQ(Count("gate"), c.gateRuns ? 1 : 0);
        EXPECT_EQ(Count("below"), 1) << "the chain goes on past a hidden node";
        EXPECT_FALSE(mpManager->FindInstance(id));
        const int32_t asked = Start("ask");
        Frame();
        EXPECT_EQ(OfferedIds(asked), c.offered);
        // This run would stay at the endless Wait, so it is stopped before the next row clears the
        // state.
        mpManager->StopDlg(asked, true, false);
    }

    // A gate whose chain leads back to it tests itself again inside its own test: the nesting ends, unseen.
    auto* round = Add<DlgNodeText>("round");
    round->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(gDlgNodeClassBits[DlgNodeExchange::kClassID]);
    // Testing this node means walking into it again, and each walk begins the same test anew. No
    // Exchange exists to settle the question, so the answer is no and the node is not visited.
    round->mNext.mDlgObjID = Id("round");
    const int32_t id = Start("round");
    Frame();
    EXPECT_EQ(Count("round"), 0);
    EXPECT_FALSE(mpManager->FindInstance(id));
}

// A Marker that counts its dry runs; past the limit it forgets its own visit, so a search that has run away
// finds it unplayed and returns at once.
class TallyMarker : public DlgNodeMarker {
public:
    class Instance final : public DlgNodeInstance {
    public:
        using DlgNodeInstance::DlgNodeInstance;
        int32_t Update() override {
            int32_t state = 0;
            if (RunPrologue(state)) return state;
            // An emergency exit. Forgetting the visit makes this Marker look unplayed, so a
            // runaway search finds it, stops with the wrong answer and fails the test quickly.
            if (++sTally > kLimit) ClearExecutionCount(mpNode.Get()->mDlgObjID);
            mState = eDlgNodeComplete;
            return mState;
        }
    };
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override {
        return new Instance(owner, dlg, WeakPtr<DlgNode>(this));
    }
    static constexpr int kLimit = 20000;
    // Shared by all the Markers of this kind, so it measures the work of a whole search. The test
    // sets it to zero before each one.
    static inline int sTally = 0;
};

// A hub whose three choices each lead back to it, everything played: a search without the revisit guard asked
// deep answers false after work that grows with the depth, not with three to its power; an unplayed line some
// levels down is still found, and only within the depth asked.
TEST_F(DlgChoicesTest, UnplayedSearchesRoundAHubGrowWithTheDepthAlone) {
    Ptr<DlgContext> run = NewRun();
    for (const char* id : {"a", "b", "c"}) {
        const std::string marker = std::string("t") + id;
        auto* tally = EngineNew<TallyMarker>();
        tally->mName = Symbol(marker.c_str());
        tally->mDlgObjID = Id(marker.c_str());
        ASSERT_TRUE(mpDlg->AddNode(tally));
        tally->mNext.mDlgObjID = Id("ask");
        AddChoice(id, {marker.c_str()});
        // The Markers are marked as played without running them, so a search finds nothing new
        // however often it goes round.
        run->IncrementExecutionCount(tally->mDlgObjID);
    }
    mpDlg->RebuildOwnerIndex();
    DlgNodeCriteria markers;
    markers.AddClass(DlgNodeMarker::kClassID);
    // With three ways back at each level, a search that repeats itself would make three to the
    // power of twelve, or 531,441, visits at depth 12, far beyond the limit of 20,000. The largest
    // depth also shows that the work stops growing once everything has been seen.
    for (int32_t depth : {1, 2, 12, 40, 1 << 30}) {
        SCOPED_TRACE(depth);
        TallyMarker::sTally = 0;
        EXPECT_FALSE(mpManager->LeadsToUnplayedNode(run, mDlg, markers, Id("ask"), DlgObjID::NoID, depth, false));
        EXPECT_LE(TallyMarker::sTally, TallyMarker::kLimit) << "the search ran away";
    }

    // An unplayed line behind choice b of a choices node two levels down the hub's choice a.
    auto* deeper = Add<DlgNodeChoices>("deeper");
    auto* fresh = EngineNew<DlgChoice>();
    fresh->mDlgObjID = Id("fresh choice");
    Add<DlgNodeMarker>("fresh")->mNext.mDlgObjID = Id("ask");
    fresh->mLink.mDlgObjID = Id("fresh");
    ASSERT_TRUE(deeper->mChoices.AddChild(fresh));
    // From here the hub's choice b leads to the second Choices node. The new line is behind that
    // node's only choice, so two choices have to be followed to reach it: depth 1 is too little
    // and depth 2 is enough.
    mpDlg->FindNode(Id("tb"))->mNext.mDlgObjID = Id("deeper");
    mpDlg->RebuildOwnerIndex();
    for (bool skipVisited : {false, true}) {
        SCOPED_TRACE(skipVisited);
        TallyMarker::sTally = 0;
        EXPECT_FALSE(mpManager->LeadsToUnplayedNode(run, mDlg, markers, Id("ask"), DlgObjID::NoID, 1, skipVisited));
        EXPECT_TRUE(mpManager->LeadsToUnplayedNode(run, mDlg, markers, Id("ask"), DlgObjID::NoID, 2, skipVisited));
        EXPECT_TRUE(mpManager->LeadsToUnplayedNode(run, mDlg, markers, Id("ask"), DlgObjID::NoID, 1 << 30, skipVisited));
        EXPECT_LE(TallyMarker::sTally, TallyMarker::kLimit);
    }
}

TEST_F(DlgChoiceScriptTest, UnplayedSearchesFollowChoicesToTheirDepthAndForgetWithTheState) {
    AddChoice("a", {"a1"});
    mpDlg->RebuildOwnerIndex();
    // The script functions use the shared state, so visits left there by earlier work are removed
    // first.
    DlgManager::ClearRuntimeState();
    struct UnplayedCase {
        std::string call;
        const char* fresh;
        const char* played;
    };
    const std::string child = IdText("a");
    // Each row is asked when nothing is played, after choice a's chain has run, and once more
    // after the state is cleared. Depth 0 from "ask" does not enter the choices and sees only the
    // Wait, so the search for a Marker fails there, while the one for a Wait succeeds and is
    // untouched by playing a1.
    for (const UnplayedCase& c : {UnplayedCase{"'marker', 'intro.dlog', 'ask', 0", "false", "false"},
                                  UnplayedCase{"'marker', 'intro.dlog', 'ask', 1", "true", "false"},
                                  UnplayedCase{"'marker', 'intro.dlog', '" + child + "', 0", "true", "false"},
                                  UnplayedCase{"'marker', 'intro.dlog', 'ask', -1", "false", "false"},
                                  UnplayedCase{"'bogus', 'intro.dlog', 'ask', 1", "false", "false"},
                                  UnplayedCase{"'wait', 'intro.dlog', 'ask', 0", "true", "true"}}) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval("tostring(DlgObjectLeadsToUnplayedNode(" + c.call + "))"), c.fresh);
        // Started at the choice itself, so the run goes straight into that choice's chain without
        // passing the Choices node or its Wait.
        ASSERT_TRUE(Run(("DlgRun('intro.dlog', '" + child + "')").c_str()));
        Frame();
        EXPECT_EQ(Eval("tostring(DlgObjectLeadsToUnplayedNode(" + c.call + "))"), c.played);
        ASSERT_TRUE(Run("DlgClearRuntimeState()"));
        EXPECT_EQ(Eval("tostring(DlgObjectLeadsToUnplayedNode(" + c.call + "))"), c.fresh) << "forgotten";
    }
    EXPECT_EQ(Eval("DlgCollectNodesOfType('intro.dlog', '" + child + "', 'marker', false)[1]['Node ID']"), IdText("a1"))
        << "a child start enters through the child";
}

TEST_F(DlgChoiceScriptTest, DisplayPropsCoverTheVisibleChoicesThatLeadSomewhere) {
    AddChoice("a", {"a1"});
    AddChoice("b", {"b1"})->mVisCond.mScriptVisCond = "false";
    AddChoice("c", {});
    AddChoice("d", {"notes d"});
    // The properties are set on the first node of choice a's chain. Of the two, only the display
    // text is passed on to Lua; Mood is not.
    PropertySet* user = mpDlg->FindNode(Id("a1"))->mDlgObjectProps.GetProps(eDlgPropsUser);
    user->SetKeyValue(Symbol("Choice Display Text"), String("Ask about a"), true);
    user->SetKeyValue(Symbol("Mood"), String("glum"), true);
    ASSERT_TRUE(Run("props = DlgChoicesGetDisplayProps('intro.dlog', 'ask')"));
    EXPECT_EQ(Eval("props['" + IdText("a") + "']['Choice Display Text']"), "Ask about a");
    EXPECT_EQ(Eval("tostring(props['" + IdText("a") + "']['Mood'])"), "nil");
    // Each is missing for its own reason: b is hidden, c has no chain and d leads only to a Notes
    // node.
    for (const char* absent : {"b", "c", "d"})
        EXPECT_EQ(Eval("tostring(props['" + IdText(absent) + "'])"), "nil") << absent;
    EXPECT_EQ(Eval("props[1] == nil"), "true") << "keyed by id texts";

    auto* sides = Add<DlgNodeChoices>("sides");
    AddSide<DlgChoicesChildPre>(sides->mPreChoice, "pre", {"pre1"});
    AddSide<DlgChoicesChildPost>(sides->mPostChoice, "post", {"post1"});
    // A node with side chains but no choices gives nil, not an empty table.
    EXPECT_EQ(Eval("tostring(DlgChoicesGetDisplayProps('intro.dlog', 'sides'))"), "nil");
}

} // namespace dlgruntest

namespace dlgruntest {

TEST_F(DlgChoicesTest, AnUnplayedSearchThroughAChoiceDoesNotReenterItsOwnNode) {
    AddChoice("a", {"a1"});
    AddChoice("b", {"b1"});
    // Choice a's chain leads back to its own Choices node, whose other choice is unplayed.
    mpDlg->FindNode(Id("a1"))->mNext.mDlgObjID = Id("ask");
    // Choice a's own Marker counts as played, so the only thing left to find is b1, which can be
    // reached only by going back through "ask".
    NewRun()->IncrementExecutionCount(Id("a1"));
    DlgNodeCriteria markers;
    markers.AddClass(DlgNodeMarker::kClassID);
    // The search starts at the child given after the node. With the last argument true it does not
    // enter that child's own node again, so the way round to the other choice is closed.
    EXPECT_FALSE(mpManager->LeadsToUnplayedNode(NewRun(), mDlg, markers, Id("ask"), Id("a"), 1, true));
    EXPECT_TRUE(mpManager->LeadsToUnplayedNode(NewRun(), mDlg, markers, Id("ask"), Id("a"), 1, false))
        << "without the guard the search goes round to choice b";
}

} // namespace dlgruntest

namespace dlgruntest {

TEST_F(DlgRunTest, ClosingEverySceneEndsTheRunningDialogs) {
    AddTimedWait("wait", 100.0f);
    const int32_t id = Start("wait");
    Frame();
    ASSERT_TRUE(mpManager->FindInstance(id));
    Scene::RemoveAllScenes();
    EXPECT_FALSE(mpManager->FindInstance(id));
    DlgManager::Destroy();
    Scene::RemoveAllScenes(); // no manager: nothing to stop
    // The test has destroyed the manager itself, so a new one is made and the fixture's pointer
    // renewed before TearDown.
    InitDlgSystem();
    mpManager = DlgManager::Instance();
}

// A run parked at a Wait whose rule reads the game logic's "Gate Open". Polled runs (the Wait as it is) and
// walked runs (the same Wait made unpollable, so every frame takes the full step) must tell the same story.
class DlgParkedRunTest : public DlgRunTest {
protected:
    // What can happen to a run between frames. StopQuiet differs from Stop only in leaving out the
    // notice, and Open and Shut act on the logic both runs share.
    enum class Act { Open, Shut, Pause, Resume, Stop, StopQuiet, Jump, StopAfter };
    struct Step {
        int frame;
        Act act;
    };

    void SetUp() override {
        DlgRunTest::SetUp();
        RegisterComparisonOperations();
        mpLogic = new PropertySet();
        HandleObjectInfoTable::CreateForObject(mpLogic, TypeDescriptionOf<PropertySet>(), true,
                                               Symbol("parked_logic.prop"));
        // The game logic handle is global, so the former one is kept and put back in TearDown. The
        // rule of the Wait then reads mpLogic.
        mPreviousLogic = GameLogic::GetPropertySetHandle();
        GameLogic::GetPropertySetHandle() = mpLogic->GetHandleToSelf();
        SetGate(0);
        // Every entry keeps its run and a text with the frame in front, such as "f3 wait-end".
        // TraceOf picks out one run's entries, so the histories of two runs can be compared as
        // plain text although their callbacks are mixed.
        ASSERT_TRUE(Run("trace = {} frame = 0 "
                        "function Note(run, text) trace[#trace + 1] = {run = run, text = 'f' .. frame .. ' ' .. text} end "
                        "function WaitBegin(name, id, run) Note(run, 'wait-begin') end "
                        "function WaitEnd(name, id, run) Note(run, 'wait-end') end "
                        "function TextBegin(name, id, run) Note(run, 'text-begin') end "
                        "function TextEnd(name, id, run) Note(run, 'text-end') end "
                        "function Over(run) Note(run, 'over') end "
                        "function TraceOf(run) local out = {} "
                        "  for _, e in ipairs(trace) do if e.run == run then out[#out + 1] = e.text end end "
                        "  return table.concat(out, ' ') end"));
        SetDlgNodeBeginCallback(DlgNodeWait::kClassID, "WaitBegin");
        SetDlgNodeEndCallback(DlgNodeWait::kClassID, "WaitEnd");
        SetDlgNodeBeginCallback(DlgNodeText::kClassID, "TextBegin");
        SetDlgNodeEndCallback(DlgNodeText::kClassID, "TextEnd");
        ASSERT_TRUE(gDlgEndCallbacks.AddLuaFunction(String("Over")));
    }
    // The callbacks and the global logic handle are released first, so nothing still refers to
    // mpLogic when it is deleted.
    void TearDown() override {
        ClearDlgScriptCallbacks();
        GameLogic::GetPropertySetHandle() = mPreviousLogic;
        mPreviousLogic.Clear();
        // The record is read before the delete. If it still points at this set, and the set is not
        // flagged as having generated it, the pointer is emptied so that the record does not lead
        // to freed memory.
        HandleObjectInfo* record = mpLogic->GetHandleObjectInfo();
        if (record && !mpLogic->HasFlags(PropertySet::eGeneratedRecord) && record->GetObject() == mpLogic)
            record->mpObject.store(nullptr);
        delete mpLogic;
        DlgRunTest::TearDown();
    }

    void SetGate(int32_t open) { mpLogic->SetKeyValue<int32_t>(Symbol("Gate Open"), open, true); }
    // "gate", a Wait on the rule (and on a timer when asked), then the Text "after".
    void BuildGate(float timerSeconds) {
        auto* gate = Add<DlgNodeWait>("gate");
        auto* rule = EngineNew<DlgConditionRule>();
        // The rule has one item, aimed at the game logic by its name, and the key in it gives the
        // value wanted. It therefore holds while "Gate Open" is 1.
        LogicGroup::LogicItem& item = rule->mRule.mConditions.mItems[String("gate")];
        item.mName = GameLogic::kGameLogicName;
        item.SetKeyValue<int32_t>(Symbol("Gate Open"), 1, true);
        ASSERT_TRUE(gate->AddCondition(rule));
        // With a timer both conditions have to hold. An open gate alone does not release the Wait.
        if (timerSeconds > 0.0f) {
            auto* time = EngineNew<DlgConditionTime>();
            time->mSeconds = timerSeconds;
            ASSERT_TRUE(gate->AddCondition(time));
        }
        Add<DlgNodeText>("after");
        Chain({"gate", "after"});
    }
    // The walked run's Wait is made unpollable before every frame.
    void MakeWalked(int32_t id) {
        // Taking away the list of parked conditions is what makes the poll refuse the node and the
        // frame take the full step. A run that has ended is skipped.
        if (Ptr<DlgInstance> instance = mpManager->FindInstance(id))
            if (DlgNodeInstance* node = instance->GetCurrentNodeInstance().Get()) node->mpParkedConditions = nullptr;
    }
    void Apply(Act act, int32_t id) {
        switch (act) {
            case Act::Open: SetGate(1); break;
            case Act::Shut: SetGate(0); break;
            case Act::Pause: mpManager->PauseDlg(id); break;
            case Act::Resume: mpManager->ResumeDlg(id); break;
            case Act::Stop: mpManager->StopDlg(id, true, true); break;
            case Act::StopQuiet: mpManager->StopDlg(id, true, false); break;
            case Act::StopAfter: mpManager->StopAfterNodeCompletes(id); break;
            case Act::Jump:
                // Written straight into the run, as a node would do it. If the run is gone nothing
                // is asked.
                if (Ptr<DlgInstance> instance = mpManager->FindInstance(id)) {
                    DlgContextRequest* jump = instance->AddRequest(eDlgRequestJump, 1);
                    jump->mPayload.SetKeyValue(Symbol("jump to node id"), Id("after"), true);
                    jump->mPayload.SetKeyValue(Symbol("jump to node dlg"), mDlg, true);
                }
                break;
        }
    }
    // The frame of the first entry of the run's trace holding the text; -1 for none.
    static int FrameOf(const std::string& trace, const std::string& text) {
        // Finds the entry, goes back to the 'f' in front of it and reads the digits between. In
        // "f1 wait-begin f3 wait-end" the text "wait-end" leads back to the second 'f' and gives
        // 3.
        const size_t at = trace.find(" " + text);
        if (at == std::string::npos) return -1;
        const size_t start = trace.rfind('f', at);
        return std::stoi(trace.substr(start + 1, at - start - 1));
    }

    PropertySet* mpLogic = nullptr;
    Handle<PropertySet> mPreviousLogic;
};

TEST_F(DlgParkedRunTest, APolledRunReleasesOnTheFrameOfTheFullStep) {
    struct Case {
        const char* name;
        float timer;
        std::vector<Step> steps;
        int released;  // the frame of the Wait's end; -1 never
        int over;      // the frame the run ends; -1 still parked after the last
    };
    // The third value is the frame of the Wait's end callback, and a jump or a stop leaves it at
    // -1, since the node is then left and not completed. In the last row the frames counted are 1,
    // 6 and 7, as 2 to 5 are paused, and three tenths of a second release the Wait in frame 7.
    const std::vector<Case> cases = {
        {"never opened", 0.0f, {}, -1, -1},
        {"open from the start", 0.0f, {{1, Act::Open}}, 1, 1},
        {"opened on the third frame", 0.0f, {{3, Act::Open}}, 3, 3},
        {"opened and shut while paused", 0.0f,
         {{2, Act::Pause}, {3, Act::Open}, {4, Act::Shut}, {5, Act::Resume}, {7, Act::Open}}, 7, 7},
        {"opened while paused, released on resume", 0.0f, {{2, Act::Pause}, {3, Act::Open}, {5, Act::Resume}}, 5, 5},
        {"stopped while parked", 0.0f, {{3, Act::Stop}}, -1, 3},
        {"stopped quietly while paused", 0.0f, {{2, Act::Pause}, {4, Act::StopQuiet}}, -1, 4},
        {"a jump arriving while parked", 0.0f, {{3, Act::Jump}}, -1, 3},
        {"a jump arriving as the gate opens", 0.0f, {{3, Act::Jump}, {3, Act::Open}}, 3, 3},
        {"stop after the node completes", 0.0f, {{2, Act::StopAfter}, {4, Act::Open}}, 4, 4},
        {"open, then a timer not counting pauses", 0.3f, {{1, Act::Open}, {2, Act::Pause}, {6, Act::Resume}}, 7, 7},
    };
    // Two frames past the latest release expected, so a Wait that ends late would still be
    // recorded.
    constexpr int kFrames = 9;
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree of its own for each case.
        const std::string name = "parked" + std::to_string(++made) + ".dlog";
        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = name.c_str();
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol(name.c_str())));
        mState.Clear();
        SetGate(0);
        ASSERT_TRUE(Run("trace = {} frame = 0"));
        BuildGate(c.timer);
        // Both runs use the same tree, the same state and the same gate. They differ only in how a
        // frame treats them.
        const int32_t polled = Start("gate");
        const int32_t walked = Start("gate");
        for (int frame = 1; frame <= kFrames; ++frame) {
            ASSERT_TRUE(Run(("frame = " + std::to_string(frame)).c_str()));
            for (const Step& step : c.steps)
                if (step.frame == frame) {
                    // A step is applied to both runs before the frame. Opening or shutting the
                    // gate thus happens twice, which changes nothing.
                    Apply(step.act, polled);
                    Apply(step.act, walked);
                }
            // Done after the steps and right before the frame, so the walked run cannot be polled
            // in it.
            MakeWalked(walked);
            Frame();
        }
        const std::string polledTrace = Eval("TraceOf(" + std::to_string(polled) + ")");
        EXPECT_EQ(polledTrace, Eval("TraceOf(" + std::to_string(walked) + ")"));
        EXPECT_EQ(FrameOf(polledTrace, "wait-end"), c.released) << polledTrace;
        EXPECT_EQ(FrameOf(polledTrace, "over"), c.over) << polledTrace;
        EXPECT_EQ(bool(mpManager->FindInstance(polled)), c.over == -1);
        EXPECT_EQ(bool(mpManager->FindInstance(walked)), c.over == -1);
        // One visit from each of the two runs: neither polling nor the repeated full steps has
        // begun the Wait a second time.
        EXPECT_EQ(NewRun()->GetExecutionCount(Id("gate")), 2) << "the Wait began once in each run";
        mpManager->StopAllDlgs();
    }
}

// The poll only serves a Wait that has begun in a real run and needs no prologue; anything else takes the
// full step.
TEST_F(DlgParkedRunTest, OnlyABegunWaitOfARealRunIsPolled) {
    BuildGate(0.0f);
    const int32_t id = Start("gate");
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    // Before its first step the node has not called its begin callback, so a poll that accepted it
    // would skip that.
    EXPECT_FALSE(instance->PollParkedNode()) << "not begun";
    Frame();
    EXPECT_TRUE(instance->PollParkedNode());
    EXPECT_EQ(instance->mRunState, eDlgInstanceRunning);
    DlgNodeInstance* node = instance->GetCurrentNodeInstance().Get();
    // The two states that follow are set by hand and taken back after each check, so each refusal
    // has one cause only.
    node->mbHaltRequested = true;
    EXPECT_FALSE(instance->PollParkedNode()) << "a halt asked for runs the prologue";
    node->mbHaltRequested = false;
    node->mState = eDlgNodeStopped;
    EXPECT_FALSE(instance->PollParkedNode()) << "no longer running";
    node->mState = eDlgNodeRunning;
    // Once the gate opens the poll lets go and the full step finds the node complete.
    SetGate(1);
    // The poll itself marks the node complete and then refuses, leaving the end to the full step.
    // The trace read next shows no end callback yet.
    EXPECT_FALSE(instance->PollParkedNode());
    EXPECT_EQ(node->mState, eDlgNodeComplete);
    EXPECT_EQ(Eval("TraceOf(" + std::to_string(id) + ")"), "f0 wait-begin");
    EXPECT_EQ(instance->Update(), eDlgInstanceFinished);
    // The frame number in Lua is not advanced in this test, so every entry carries f0. One update
    // gives the Wait's end and both callbacks of the Text behind it.
    EXPECT_EQ(Eval("TraceOf(" + std::to_string(id) + ")"), "f0 wait-begin f0 wait-end f0 text-begin f0 text-end");

    // A blocking Script node holding its run is not a parked Wait.
    auto* script = Add<DlgNodeScript>("block");
    // This node is running and yields across frames much like a Wait, but it has a thread to look
    // after, so it needs the full step.
    script->mScriptText = "Yield()";
    script->mbBlocking = true;
    const int32_t blocked = Start("block");
    Frame();
    Ptr<DlgInstance> holding = mpManager->FindInstance(blocked);
    ASSERT_TRUE(holding);
    EXPECT_EQ(holding->GetCurrentNodeInstance()->mState, eDlgNodeRunning);
    EXPECT_FALSE(holding->PollParkedNode());
}

// The poll reaches a rule through the condition instance, which keeps the condition's weak pointer: once the
// Wait's conditions are gone the rule no longer holds, and the run stays parked however the logic changes.
TEST_F(DlgParkedRunTest, AParkedWaitWhoseRuleIsGoneStaysParked) {
    BuildGate(0.0f);
    const int32_t id = Start("gate");
    Frame();
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->PollParkedNode());
    auto* gate = dynamic_cast<DlgNodeWait*>(mpDlg->FindNode(Id("gate")));
    ASSERT_NE(gate, nullptr);
    // Empties the node while its instance is parked. The instance still has its own condition
    // instances, whose weak pointers now lead to nothing.
    gate->Clear();
    SetGate(1);
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_TRUE(mpManager->FindInstance(id)) << "a rule that is gone does not hold";
    // The poll goes on serving the run: a condition that is gone counts as not met, which is
    // neither a release nor a reason for the full step.
    EXPECT_TRUE(instance->PollParkedNode());
    EXPECT_EQ(Eval("TraceOf(" + std::to_string(id) + ")"), "f0 wait-begin");
}

} // namespace dlgruntest
