// The flow nodes of running dialogs: Exit, Notes, Logic, Jump, Sequence (with its progress kept in the dialog
// state), Parallel, and the nodes that play chores and set idles.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/IdleSlots.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceChore.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceFlow.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace dlgflowtest {

using scripttest::ScriptTest;

// Builds small dialogs in memory and checks how flow, chore and idle nodes behave, either by
// updating one node instance directly or by letting the dialog manager run a chain to its end.
// Nodes are added to one registered dialog and linked by ids, and the contexts the helpers make
// share one property set as dialog state. That set holds visit counts and a sequence's progress,
// so these carry from run to run until a test clears it. The fixtures build on each other: the
// plain one is extended once for sequences and once for nodes that drive playback controllers.
DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// A node that stays running for a set number of its updates, and counts the stops that reach it.
class CountdownNode : public DlgNodeMarker {
public:
    // Progress lives in the instance while the wanted number of updates and the stop count live in
    // the node. The node outlives its instances, so a test can still read the stops after a run
    // has gone.
    class Instance final : public DlgNodeInstance {
    public:
        using DlgNodeInstance::DlgNodeInstance;
        int32_t Update() override {
            int32_t state = 0;
            // When the prologue answers true it has already settled the state, and nothing below
            // may run or count.
            if (RunPrologue(state)) return state;
            auto* node = static_cast<CountdownNode*>(mpNode.Get());
            // Counted in the first update alone, so a node that runs for several updates still
            // shows one visit.
            if (mState == eDlgNodeNotStarted) IncrementExecutionCount();
            // The update is counted before the comparison: with 3 wanted the answers are running,
            // running, complete, and with 1 the first update already completes.
            mState = ++mUpdates >= node->mUpdates ? eDlgNodeComplete : eDlgNodeRunning;
            return mState;
        }
        void OnStop() override { ++static_cast<CountdownNode*>(mpNode.Get())->mStops; }
        int32_t mUpdates = 0;
    };
    // The instance gets a weak reference to its node, so it does not keep the node alive.
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override {
        return new Instance(owner, dlg, WeakPtr<DlgNode>(this));
    }
    int32_t mUpdates = 1;
    int32_t mStops = 0;
};

class DlgFlowTest : public ScriptTest {
protected:
    // The type descriptions and the dialog system have to be in place before a dialog is made and
    // registered.
    void SetUp() override {
        ScriptTest::SetUp();
        // The result is not needed; the call is made so that the description of Rule exists before
        // the model types are registered.
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpManager = DlgManager::Instance();
        ASSERT_NE(mpManager, nullptr);
        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "flow.dlog";
        // Contexts take the dialog by this handle, while mpDlg is the plain pointer through which
        // tests edit the same object.
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol("flow.dlog")));
    }
    // The handle is let go before the dialog manager and the base fixture's engine parts are taken
    // down.
    void TearDown() override {
        mDlg.Clear();
        DlgManager::Destroy();
        ScriptTest::TearDown();
    }

    template <class Kind>
    Kind* Add(const char* id) {
        // The node is made by its kind's own factory, then named; its object id comes from the
        // same text, so a node can be found by the name used here. The returned pointer is
        // borrowed: after this the dialog keeps the node.
        Ptr<DlgNode> made;
        Kind::GetFactory()->Create(made);
        made->mName = Symbol(id);
        made->mDlgObjID = Id(id);
        EXPECT_TRUE(mpDlg->AddNode(made.Get()));
        return static_cast<Kind*>(made.Get());
    }
    CountdownNode* AddCountdown(const char* id, int32_t updates) {
        // Made directly, since this test node has no factory of its own to go through.
        auto* node = EngineNew<CountdownNode>();
        node->mName = Symbol(id);
        node->mDlgObjID = Id(id);
        node->mUpdates = updates;
        EXPECT_TRUE(mpDlg->AddNode(node));
        return node;
    }
    // Links the nodes both ways in the given order and marks the first as the chain's start. The
    // nodes must have been added before, because the lookup's result is used without a check.
    void Chain(std::initializer_list<const char*> ids) {
        DlgNode* previous = nullptr;
        for (const char* id : ids) {
            DlgNode* node = mpDlg->FindNode(Id(id));
            if (!previous) node->mFlags.Set(eDlgNodeChainFirst);
            if (previous) {
                previous->mNext.mDlgObjID = node->mDlgObjID;
                node->mPrev.mDlgObjID = previous->mDlgObjID;
            }
            previous = node;
        }
    }
    // Each call makes a new context, but they all point at the same dialog state, which is how one
    // visit can see what an earlier one left.
    Ptr<DlgContext> NewRun(int32_t mode = eDlgContextRun) { return new DlgContext(mDlg, mode, nullptr, &mState); }
    int32_t Start(const char* node) { return mpManager->RunDlg(NewRun(), Id(node), false); }
    // Reads the count through a throwaway context, so it works after the run has gone and drops to
    // 0 when mState is cleared.
    int32_t Count(const char* node) { return NewRun()->GetExecutionCount(Id(node)); }
    // Makes an instance in a context of its own, outside the dialog manager, so the test decides
    // when it is updated. Each call stands for a new visit to the node.
    Ptr<DlgNodeInstance> Instance(const char* node, int32_t mode) {
        return CreateDlgNodeInstance(mpDlg->FindNode(Id(node)), NewRun(mode), mDlg);
    }
    // Runs from the node until the run ends (at most 20 frames); answers the frames it took.
    int RunToEnd(const char* node) {
        const int32_t id = Start(node);
        int frames = 0;
        // The limit keeps a run that does not end from hanging the test; an answer of 20 then
        // stands for a run that was cut off.
        while (mpManager->FindInstance(id) && frames < 20) {
            mpManager->Update();
            ++frames;
        }
        return frames;
    }

    DlgManager* mpManager = nullptr;
    // The dialog state shared by all the contexts made here: visit counts and sequence progress.
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
};

// An Exit in a real run stays running and asks for a stop, in plain evaluation it stays running
// without being counted, and in the counting evaluation it completes. Notes complete in all three
// modes and differ just in whether the visit counts.
TEST_F(DlgFlowTest, ExitAndNotesAnswerByModeAndAnExitEndsItsRun) {
    Add<DlgNodeExit>("exit");
    Add<DlgNodeNotes>("notes");
    struct Case {
        const char* node;
        int32_t mode;
        int32_t first, second, counted;
    };
    for (const Case& c : {Case{"exit", eDlgContextRun, eDlgNodeRunning, eDlgNodeRunning, 1},
                          Case{"exit", eDlgContextEvaluate, eDlgNodeRunning, eDlgNodeRunning, 0},
                          Case{"exit", eDlgContextEvaluateCountVisits, eDlgNodeComplete, eDlgNodeComplete, 1},
                          Case{"notes", eDlgContextRun, eDlgNodeComplete, eDlgNodeComplete, 1},
                          Case{"notes", eDlgContextEvaluate, eDlgNodeComplete, eDlgNodeComplete, 0},
                          Case{"notes", eDlgContextEvaluateCountVisits, eDlgNodeComplete, eDlgNodeComplete, 1}}) {
        SCOPED_TRACE(std::string(c.node) + " mode " + std::to_string(c.mode));
        mState.Clear();
        Ptr<DlgNodeInstance> instance = Instance(c.node, c.mode);
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->Update(), c.first);
        EXPECT_EQ(instance->Update(), c.second);
        EXPECT_EQ(Count(c.node), c.counted);
        DlgContextRequestList* requests = instance->GetRequests();
        // Looked at after two updates, so exactly one request also shows that the second update
        // does not post another stop.
        const bool stopPosted = requests && requests->GetHead() && requests->GetHead()->mKind == eDlgRequestStop &&
                                requests->GetHead()->mPriority == 1000 && requests->GetCount() == 1;
        EXPECT_EQ(stopPosted, std::string(c.node) == "exit" && c.mode == eDlgContextRun);
    }
    // In a run the stop ends the talk before the node after the Exit.
    mState.Clear();
    Add<DlgNodeText>("after");
    Chain({"exit", "after"});
    EXPECT_EQ(RunToEnd("exit"), 1);
    EXPECT_EQ(Count("exit"), 1);
    EXPECT_EQ(Count("after"), 0);
}

// Each visit updates its instance three times. The rule adds 1 to a counter, so two visits must
// leave 2; acting on each update would leave 6. Both evaluation modes leave the counters at 0.
TEST_F(DlgFlowTest, LogicPerformsItsActionsOrItsElseActionsOncePerVisit) {
    RegisterComparisonOperations();
    RegisterArithmeticOperations();
    auto* logicSet = new PropertySet();
    HandleObjectInfoTable::CreateForObject(logicSet, TypeDescriptionOf<PropertySet>(), true, Symbol("flow_logic.prop"));
    const Symbol kOpen("Open"), kThen("Then"), kElse("Else");
    auto* node = Add<DlgNodeLogic>("logic");
    // Puts one entry named "a" into a rule group and gives it a key with a value. It returns the
    // entry by reference so that the caller can also say what to do with the key, here adding it
    // to the stored number.
    const auto item = [](LogicGroup& group, const Symbol& key, int32_t value) -> LogicGroup::LogicItem& {
        LogicGroup::LogicItem& each = group.mItems[String("a")];
        each.mName = GameLogic::kGameLogicName;
        each.SetKeyValue<int32_t>(key, value, true);
        return each;
    };
    item(node->mRule.mConditions, kOpen, 1);
    item(node->mRule.mActions, kThen, 1).mKeyActionList[kThen] = LogicGroup::eAdd;
    item(node->mRule.mElse, kElse, 1).mKeyActionList[kElse] = LogicGroup::eAdd;
    node->mRule.SetLogicProps(logicSet->GetHandleToSelf());
    struct Case {
        int32_t open;
        int32_t mode;
        int32_t thens, elses;
    };
    for (const Case& c : {Case{0, eDlgContextRun, 0, 2}, Case{1, eDlgContextRun, 2, 0},
                          Case{0, eDlgContextEvaluate, 0, 0}, Case{0, eDlgContextEvaluateCountVisits, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.open) + " mode " + std::to_string(c.mode));
        // The condition's input is set for this row and both counters go back to 0, since the set
        // is shared by all rows.
        logicSet->SetKeyValue<int32_t>(kOpen, c.open, true);
        logicSet->SetKeyValue<int32_t>(kThen, 0, true);
        logicSet->SetKeyValue<int32_t>(kElse, 0, true);
        for (int visit = 0; visit < 2; ++visit) {
            Ptr<DlgNodeInstance> instance = Instance("logic", c.mode);
            for (int update = 0; update < 3; ++update) EXPECT_EQ(instance->Update(), eDlgNodeComplete);
        }
        // Starting from -1 makes a key that cannot be read differ from a counter that stayed at 0.
        int32_t thens = -1, elses = -1;
        logicSet->GetKeyValue<int32_t>(kThen, thens, PropertySet::eOwnKeysOnly);
        logicSet->GetKeyValue<int32_t>(kElse, elses, PropertySet::eOwnKeysOnly);
        EXPECT_EQ(thens, c.thens);
        EXPECT_EQ(elses, c.elses);
    }
    // The rule lets go of the set before the set is deleted.
    node->mRule.SetLogicProps(Handle<PropertySet>());
    // The record in the handle table would keep pointing at the deleted set. It is emptied first,
    // but just when it is not a generated record and really holds this object.
    HandleObjectInfo* record = logicSet->GetHandleObjectInfo();
    if (record && !logicSet->HasFlags(PropertySet::eGeneratedRecord) && record->GetObject() == logicSet)
        record->mpObject.store(nullptr);
    delete logicSet;
}


// A hidden target stops the jump only when visibility is obeyed. A target that does not exist
// completes the node in a real run, while both evaluation modes stay running with nothing posted.
// A return asks for a drop instead of a jump.
TEST_F(DlgFlowTest, AJumpPostsGoesAndReturnsByItsBehaviourVisibilityAndMode) {
    Add<DlgNodeText>("shown");
    Add<DlgNodeText>("hidden")->mVisCond.mScriptVisCond = "false";
    auto* jump = Add<DlgNodeJump>("jump");
    struct Case {
        int32_t behaviour, visibility;
        const char* target;
        int32_t mode;
        int32_t state;
        int32_t posted;  // the kind of the request left, 0 for none
    };
    using J = DlgNodeJump;
    for (const Case& c : {
             Case{J::eJumpAndExecute, J::eIgnoreVisibility, "shown", eDlgContextRun, eDlgNodeRunning, eDlgRequestJump},
             Case{J::eJumpAndExecute, J::eIgnoreVisibility, "hidden", eDlgContextRun, eDlgNodeRunning, eDlgRequestJump},
             Case{J::eJumpAndExecute, J::eObeyVisibility, "hidden", eDlgContextRun, eDlgNodeComplete, 0},
             Case{J::eJumpAndExecute, J::eObeyVisibility, "shown", eDlgContextEvaluate, eDlgNodeRunning, eDlgRequestJump},
             Case{J::eJumpAndExecute, J::eIgnoreVisibility, "nowhere", eDlgContextRun, eDlgNodeComplete, 0},
             Case{J::eJumpAndExecute, J::eIgnoreVisibility, "nowhere", eDlgContextEvaluate, eDlgNodeRunning, 0},
             Case{J::eJumpAndExecute, J::eIgnoreVisibility, "nowhere", eDlgContextEvaluateCountVisits, eDlgNodeRunning, 0},
             Case{J::eReturn, J::eIgnoreVisibility, "shown", eDlgContextRun, eDlgNodeRunning, eDlgRequestDrop},
             Case{J::eJumpExecuteAndReturn, J::eObeyVisibility, "hidden", eDlgContextRun, eDlgNodeComplete, 0},
         }) {
        SCOPED_TRACE(std::to_string(c.behaviour) + "/" + std::to_string(c.visibility) + " " + c.target + " mode " +
                     std::to_string(c.mode));
        mState.Clear();
        jump->mJumpBehavior = c.behaviour;
        jump->mVisibilityBehavior = c.visibility;
        jump->mJumpToName = Symbol(c.target);
        Ptr<DlgNodeInstance> instance = Instance("jump", c.mode);
        EXPECT_EQ(instance->Update(), c.state);
        // A jump counts its visit in every mode; one that would run a hidden chain is not visited.
        EXPECT_EQ(Count("jump"), c.behaviour == J::eJumpExecuteAndReturn ? 0 : 1);
        // Both the list and its head can be missing, and either is read as kind 0, which stands
        // for nothing posted.
        DlgContextRequest* head = instance->GetRequests() ? instance->GetRequests()->GetHead() : nullptr;
        EXPECT_EQ(head ? head->mKind : 0, c.posted);
        if (c.posted == eDlgRequestJump) {
            // The request carries the target as an object id, already resolved from the name that
            // was set on the jump.
            const DlgObjID* target = head->mPayload.GetKeyValuePtr<DlgObjID>(Symbol(kDlgJumpNodeIDKey), false);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(*target, Id(c.target));
        }
    }

    // A return waits while another kind of request is first, and ends once its own is.
    mState.Clear();
    jump->mJumpBehavior = J::eReturn;
    Ptr<DlgNodeInstance> back = Instance("jump", eDlgContextRun);
    // At 2000 the hold stands ahead of the return's own request, so two updates go by without
    // progress. Once it is removed the return's request is the first in the list, and the next
    // update takes it and completes.
    back->AddRequest(eDlgRequestHold, 2000);
    EXPECT_EQ(back->Update(), eDlgNodeRunning);
    EXPECT_EQ(back->Update(), eDlgNodeRunning);
    back->GetRequests()->Remove(back->GetRequests()->GetHead());
    EXPECT_EQ(back->Update(), eDlgNodeComplete);
    EXPECT_EQ(back->GetRequests()->GetCount(), 0) << "it took its own request";
}

// The target chain is "away", which needs two updates, and then "away after". Both behaviours play
// it in full; the plain jump leaves "after" at 0 visits, and the returning one comes back and
// visits it once.
TEST_F(DlgFlowTest, RunsJumpToTheirTargetOrRunItsChainAndComeBack) {
    AddCountdown("away", 2);
    Add<DlgNodeText>("away after");
    Chain({"away", "away after"});
    auto* jump = Add<DlgNodeJump>("jump");
    Add<DlgNodeText>("after");
    Chain({"jump", "after"});
    jump->mJumpToName = Symbol("away");
    struct Case {
        int32_t behaviour;
        int32_t awayAfter, after;
    };
    for (const Case& c : {Case{DlgNodeJump::eJumpAndExecute, 1, 0}, Case{DlgNodeJump::eJumpExecuteAndReturn, 1, 1}}) {
        SCOPED_TRACE(c.behaviour);
        mState.Clear();
        jump->mJumpBehavior = c.behaviour;
        // Fewer than 20 frames means that the run ended by itself and was not cut off by the
        // helper's limit.
        EXPECT_LT(RunToEnd("jump"), 20);
        EXPECT_EQ(Count("away"), 1);
        EXPECT_EQ(Count("away after"), c.awayAfter);
        EXPECT_EQ(Count("after"), c.after);
    }
    // A jump to its parent in a chain whose links loop (a damaged file) finds nothing and goes on.
    mState.Clear();
    auto* up = Add<DlgNodeJump>("up");
    // The links go from "up" back to "loop" and from there back to "up", and neither is marked as
    // a chain's start, so a walk towards the parent has to notice the repetition itself.
    up->mJumpTargetClass = DlgNodeJump::eToParent;
    up->mPrev.mDlgObjID = Id("loop");
    auto* loop = Add<DlgNodeText>("loop");
    loop->mPrev.mDlgObjID = Id("up");
    loop->mNext.mDlgObjID = Id("up");
    Ptr<DlgNodeInstance> instance = Instance("up", eDlgContextRun);
    EXPECT_EQ(instance->Update(), eDlgNodeComplete);
}

// A Sequence "seq" whose elements each lead to a Text node of their own name.
class DlgSequenceTest : public DlgFlowTest {
protected:
    void SetUp() override {
        DlgFlowTest::SetUp();
        mpSeq = Add<DlgNodeSequence>("seq");
        // Looping is the default for the tests below; the one about lifetimes changes it row by
        // row.
        mpSeq->mLifetimeMode = DlgNodeSequence::eLooping;
    }
    DlgNodeSequence::Element* AddElem(const char* name, int32_t repeat = DlgNodeSequence::Element::eOne,
                                      int32_t position = DlgNodeSequence::Element::eUnspecified) {
        Add<DlgNodeText>(name);
        auto* each = EngineNew<DlgNodeSequence::Element>();
        // The element and the node it leads to have different ids: "elem a" is what saved progress
        // refers to, and "a" is the node whose visits are counted.
        each->mDlgObjID = Id((std::string("elem ") + name).c_str());
        each->mLink.mDlgObjID = Id(name);
        each->mRepeat = repeat;
        each->mPlayPosition = position;
        EXPECT_TRUE(mpSeq->mElements.AddChild(each));
        mNames.push_back(name);
        return each;
    }
    // Which element each of n runs through the node played ("-" when none).
    std::string Visits(int n) {
        std::string played;
        for (int i = 0; i < n; ++i) {
            std::vector<int32_t> before;
            // The run does not say which element it chose, so the visit counts of all known nodes
            // are compared before and after it. Results are joined with commas, so a, then b, then
            // nothing reads "a,b,-".
            for (const std::string& name : mNames) before.push_back(Count(name.c_str()));
            RunToEnd("seq");
            std::string now = "-";
            for (size_t e = 0; e < mNames.size(); ++e)
                if (Count(mNames[e].c_str()) != before[e]) now = mNames[e];
            played += (played.empty() ? "" : ",") + now;
        }
        return played;
    }
    // Makes an instance without updating it, which shows what a new visit would read back from the
    // dialog state. The pointer is empty if the node made some other kind of instance.
    Ptr<DlgNodeInstanceSequence> Sequence() {
        Ptr<DlgNodeInstance> made = Instance("seq", eDlgContextRun);
        return Ptr<DlgNodeInstanceSequence>(dynamic_cast<DlgNodeInstanceSequence*>(made.Get()));
    }

    DlgNodeSequence* mpSeq = nullptr;
    // The nodes that Visits watches, in the order added. A node that gets no element through
    // AddElem has to be entered by hand to be noticed.
    std::vector<std::string> mNames;
};

// A repeat of two plays "a" twice before "b" in each cycle. A repeat of 0 or one past the largest
// value leaves "a" out altogether. A single sequence goes silent after "c", and the variant that
// repeats its final element stays on "c".
TEST_F(DlgSequenceTest, LifetimeModesAndRepeatsGiveTheirOrder) {
    AddElem("a");
    AddElem("b");
    AddElem("c");
    struct Case {
        int32_t lifetime;
        int32_t repeatOfA;
        const char* played;
    };
    using S = DlgNodeSequence;
    for (const Case& c : {Case{S::eLooping, S::Element::eOne, "a,b,c,a,b,c"},
                          Case{S::eSingleSequence, S::Element::eOne, "a,b,c,-,-,-"},
                          Case{S::eSingleSequenceRepeatFinal, S::Element::eOne, "a,b,c,c,c,c"},
                          Case{S::eLooping, S::Element::eTwo, "a,a,b,c,a,a"},
                          Case{S::eLooping, S::Element::eMaxPlusOne, "b,c,b,c,b,c"},
                          Case{S::eLooping, 0, "b,c,b,c,b,c"}}) {
        SCOPED_TRACE(std::to_string(c.lifetime) + " repeat " + std::to_string(c.repeatOfA));
        // Progress from the row before would otherwise carry on in the middle of its cycle.
        mState.Clear();
        mpSeq->mLifetimeMode = c.lifetime;
        static_cast<S::Element*>(mpSeq->mElements.GetChild(0).Get())->mRepeat = c.repeatOfA;
        EXPECT_EQ(Visits(6), c.played);
    }
    // One complete cycle once the third has played; a finished sequence is hidden.
    mState.Clear();
    mpSeq->mLifetimeMode = S::eLooping;
    // The last row left a repeat of 0 on "a", so it is set back to one use before the cycle is
    // counted.
    static_cast<S::Element*>(mpSeq->mElements.GetChild(0).Get())->mRepeat = S::Element::eOne;
    Visits(3);
    EXPECT_EQ(Sequence()->mCompleteCycles, 1);
    mState.Clear();
    mpSeq->mLifetimeMode = S::eSingleSequence;
    Visits(3);
    // A new instance made after the three visits: that the sequence is over comes from the saved
    // state, not from the instance that played "c".
    Ptr<DlgNodeInstanceSequence> finished = Sequence();
    EXPECT_TRUE(finished->mbFinished);
    EXPECT_FALSE(finished->IsVisible(mpSeq, finished.Get()));
    DlgObjID next;
    EXPECT_FALSE(finished->PeekNextChild(next));
}

// The plain shuffle is checked against known draws, and the one with fixed ends against rules that
// hold for any draw.
TEST_F(DlgSequenceTest, ShufflesKeepFirstAndLastInPlaceAndNeverRepeatAcrossACycle) {
    using E = DlgNodeSequence::Element;
    mpSeq->mPlaybackMode = DlgNodeSequence::eShuffle;
    AddElem("a");
    AddElem("b");
    AddElem("c");
    // A freshly seeded generator draws 3701687786 (2 of 3) and 458299110 (0 of 2).
    Random::Shared() = Random();
    // Index 2 of a, b, c takes "c", index 0 of the remaining a, b takes "a", and "b" is left over.
    EXPECT_EQ(Visits(3), "c,a,b");

    AddElem("first", E::eOne, E::eFirst);
    AddElem("last", E::eOne, E::eLast);
    mState.Clear();
    // Five elements make a cycle, so 60 visits are 12 full cycles.
    const std::string played = Visits(60);
    std::vector<std::string> order;
    // Splits the list at its commas. For the last name find answers npos, which is cut to the
    // length, and the position then moves one past the end and stops the loop.
    for (size_t at = 0; at <= played.size();) {
        const size_t comma = std::min(played.find(',', at), played.size());
        order.push_back(played.substr(at, comma - at));
        at = comma + 1;
    }
    ASSERT_EQ(order.size(), 60u);
    for (size_t cycle = 0; cycle < 12; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_EQ(order[cycle * 5], "first");
        EXPECT_EQ(order[cycle * 5 + 4], "last");
        if (cycle > 0) {
            // Position 1 of a cycle is its first shuffled element and position 3 the last one, so
            // cycle 1 compares entry 6 with entry 3. The first and last elements in between do not
            // count as separating them.
            EXPECT_NE(order[cycle * 5 + 1], order[cycle * 5 - 2]) << "the last cycle's final shuffle";
        }
    }
}

// The conditions are script variables, set by running a line of script, so visibility can change
// between visits without touching the elements.
TEST_F(DlgSequenceTest, HiddenElementsAreSkippedAndNoneVisibleCompletesAtOnce) {
    AddElem("a")->mVisCond.mScriptVisCond = "showA";
    AddElem("b")->mVisCond.mScriptVisCond = "showB";
    ASSERT_TRUE(Run("showA = false showB = true"));
    EXPECT_EQ(Visits(3), "b,b,b");
    ASSERT_TRUE(Run("showA = false showB = false"));
    // The progress left by the three plays of "b" is cleared, so nothing but the conditions can
    // keep the elements from playing.
    mState.Clear();
    EXPECT_EQ(Visits(2), "-,-");
    EXPECT_EQ(Count("seq"), 2) << "each visit completes without a chain";
}

// An element that dies off plays its one use and is gone from every later cycle of a looping sequence.
TEST_F(DlgSequenceTest, AnElementThatDiesOffPlaysOnlyInTheFirstCycle) {
    AddElem("a")->mVisCond.mbDiesOff = true;
    AddElem("b");
    EXPECT_EQ(Visits(5), "a,b,b,b,b");
}

// Stored progress is a list of element ids with uses left, plus the index of the current element.
// It is taken over just when it fits the node; otherwise the cycle starts again at "a" with two
// uses.
TEST_F(DlgSequenceTest, SavedProgressCarriesOnAndWhatDoesNotFitTheNodeIsRebuilt) {
    AddElem("a", DlgNodeSequence::Element::eTwo);
    AddElem("b");
    AddElem("c");
    EXPECT_EQ(Visits(2), "a,a");
    // The keys the progress lives under.
    for (int32_t id : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(mState.ExistKey(mpSeq->GetStateKey(id), false)) << id;
    // Id 3 has no key of its own, which is why the loop above leaves it out.
    EXPECT_TRUE(mpSeq->GetStateKey(3).IsEmpty());

    using List = DCArray<DlgNodeInstanceSequence::ElemInstanceData>;
    const Symbol listKey = mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyElemData);
    const Symbol indexKey = mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyCurElemIndex);
    struct Case {
        const char* what;
        std::vector<DlgNodeInstanceSequence::ElemInstanceData> list;
        int32_t index;
    };
    const DlgObjID a = Id("elem a"), b = Id("elem b"), c = Id("elem c");
    // Against three elements with repeats of 2, 1 and 1, a row breaks one rule: the number of
    // records, ids that are known and not repeated, an index inside the list, or uses from 0 up to
    // the element's repeat. The value -1 does not fit either, since "b" has a limited repeat.
    for (const Case& each : {Case{"short list", {{a, 1}, {b, 1}}, 1},
                             Case{"long list", {{a, 1}, {b, 1}, {c, 1}, {c, 1}}, 3},
                             Case{"unknown id", {{a, 1}, {b, 1}, {Id("gone"), 1}}, 2},
                             Case{"repeated id", {{a, 1}, {b, 1}, {b, 1}}, 2},
                             Case{"index past the end", {{a, 2}, {b, 1}, {c, 1}}, 99},
                             Case{"negative index", {{a, 2}, {b, 1}, {c, 1}}, -5},
                             Case{"uses above the repeat", {{a, 2}, {b, 50}, {c, 1}}, 1},
                             Case{"unlimited uses", {{a, 2}, {b, -1}, {c, 1}}, 1},
                             Case{"negative uses", {{a, 2}, {b, -7}, {c, 1}}, 1}}) {
        SCOPED_TRACE(each.what);
        mState.Clear();
        // Stored under a key of its own. It is not part of what has to fit, so 4 survives the
        // rebuild of the list and the index.
        mState.SetKeyValue(mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyCompleteCycles), int32_t(4), true);
        List list;
        for (const auto& record : each.list) list.Push(record);
        mState.SetKeyValue(listKey, list, true);
        mState.SetKeyValue(indexKey, each.index, true);
        Ptr<DlgNodeInstanceSequence> sequence = Sequence();
        ASSERT_TRUE(sequence);
        ASSERT_EQ(sequence->mElemInstances.size(), 3u);
        EXPECT_EQ(sequence->mCurElemIndex, 0);
        // Some rows store 1 use for "a" and others 2; in the latter it is the index going back to
        // 0 that shows the rebuild.
        EXPECT_EQ(sequence->mElemInstances[0].miCurNumUsesRemaining, 2) << "uses start over from the repeats";
        EXPECT_EQ(sequence->mCompleteCycles, 4) << "the cycle count is kept";
        // Let go first, so that the run's own instance is the one working on the progress.
        sequence = nullptr;
        EXPECT_EQ(Visits(1), "a");
    }
}

// A node of more elements than one word of marks holds: stored progress that names each element once carries on,
// and one that names an element twice past the first 64 starts the cycle over.
TEST_F(DlgSequenceTest, SavedProgressOfMoreThanSixtyFourElementsFitsOnlyWithEachElementOnce) {
    // Seventy elements are six more than 64 marks can cover, so a check for repeated ids has to
    // work on both sides of that limit.
    constexpr int kElements = 70;
    for (int i = 0; i < kElements; ++i) AddElem(("e" + std::to_string(i)).c_str());
    // The first visit names the keys the progress lives under.
    EXPECT_EQ(Visits(1), "e0");
    using List = DCArray<DlgNodeInstanceSequence::ElemInstanceData>;
    const Symbol listKey = mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyElemData);
    const Symbol indexKey = mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyCurElemIndex);
    struct Case {
        const char* what;
        int repeatedAt;  // the record that names the element before it; -1 none
        int32_t expectedIndex;
        const char* next;
    };
    for (const Case& each : {Case{"each once", -1, 66, "e66"}, Case{"repeated past 64", 67, 0, "e0"},
                             Case{"repeated below 64", 3, 0, "e0"}}) {
        SCOPED_TRACE(each.what);
        mState.Clear();
        mState.SetKeyValue(mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyCompleteCycles), int32_t(0), true);
        List list;
        for (int i = 0; i < kElements; ++i) {
            // With 67 as the repeated place, record 67 names "elem e66" a second time and "elem
            // e67" is missing, while the number of records still matches.
            const int named = i == each.repeatedAt ? i - 1 : i;
            // The first 66 elements have no uses left and the rest have one, which agrees with an
            // index of 66. Accepted progress therefore plays "e66" next, and rejected progress
            // plays "e0".
            list.Push({Id(("elem e" + std::to_string(named)).c_str()), i < 66 ? 0 : 1});
        }
        mState.SetKeyValue(listKey, list, true);
        mState.SetKeyValue(indexKey, int32_t(66), true);
        Ptr<DlgNodeInstanceSequence> sequence = Sequence();
        ASSERT_TRUE(sequence);
        ASSERT_EQ(sequence->mElemInstances.size(), size_t(kElements));
        EXPECT_EQ(sequence->mCurElemIndex, each.expectedIndex);
        sequence = nullptr;
        EXPECT_EQ(Visits(1), each.next);
    }
}

// Each row plays "a", changes the stored progress from outside and then visits again. What the
// node remembers from its own last visit must not win over what the state now says.
TEST_F(DlgSequenceTest, ProgressChangedOutsideTheNodeBetweenVisitsIsWhatTheNextVisitReads) {
    AddElem("a");
    AddElem("b");
    AddElem("c");
    // The node's keys are known once it has been visited.
    Visits(1);
    using List = DCArray<DlgNodeInstanceSequence::ElemInstanceData>;
    const Symbol listKey = mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyElemData);
    const Symbol indexKey = mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyCurElemIndex);
    ASSERT_FALSE(indexKey.IsEmpty());
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* next;
    };
    for (const Case& c : {
             Case{"nothing", [] {}, "b"},
             // Same key, same type: the value changes where it lies.
             Case{"index written", [&] { mState.SetKeyValue(indexKey, int32_t(2), true); }, "c"},
             Case{"uses written in the stored list",
                  [&] {
                      // Changes the stored list in place through a pointer, without setting the
                      // key again. With no uses left for "b" the visit moves on to "c".
                      if (List* list = mState.GetKeyValuePtr<List>(listKey, false)) (*list)[1].miCurNumUsesRemaining = 0;
                  },
                  "c"},
             // Another type under the key: its value is not read as the index.
             Case{"index written as another type", [&] { mState.SetKeyValue(indexKey, 2.0f, true); }, "b"},
             Case{"index removed", [&] { mState.RemoveKey(indexKey); }, "b"},
             Case{"list removed", [&] { mState.RemoveKey(listKey); }, "a"},
             Case{"state cleared", [&] { mState.Clear(); }, "a"},
         }) {
        SCOPED_TRACE(c.what);
        mState.Clear();
        ASSERT_EQ(Visits(1), "a");
        c.change();
        EXPECT_EQ(Visits(1), c.next);
        // Whatever was removed or given another type has been written again by the visit, under
        // the same keys.
        for (int32_t id : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(mState.ExistKey(mpSeq->GetStateKey(id), false)) << id;
        const int32_t* index = mState.GetKeyValuePtr<int32_t>(indexKey, false);
        ASSERT_NE(index, nullptr);
        Ptr<DlgNodeInstanceSequence> sequence = Sequence();
        EXPECT_EQ(*index, sequence->mCurElemIndex) << "the saved index is the one a new visit starts from";
    }
}

// Progress is tied to element ids, not to the objects: a new object with the id "elem b" takes
// over the place of the old one in the running cycle, and its own link decides what is played.
TEST_F(DlgSequenceTest, ElementsReplacedBetweenVisitsAreTheOnesPlayed) {
    AddElem("a");
    AddElem("b");
    AddElem("c");
    Add<DlgNodeText>("d");
    // "d" was added as a plain node without an element, so Visits has to be told to watch it.
    mNames.push_back("d");
    ASSERT_EQ(Visits(1), "a");
    // The same id at the same place, another object leading elsewhere: the old one is gone.
    auto* replacement = EngineNew<DlgNodeSequence::Element>();
    replacement->mDlgObjID = Id("elem b");
    replacement->mLink.mDlgObjID = Id("d");
    // The old element is deleted before its slot is overwritten, so anything still remembering the
    // old object would be caught by the next visit.
    EngineDelete(mpSeq->mElements.mChildren[1].Get());
    mpSeq->mElements.mChildren[1] = Ptr<DlgChild>(replacement);
    EXPECT_EQ(Visits(2), "d,c");
    // One element fewer: the progress no longer fits and the cycle starts over.
    EngineDelete(mpSeq->mElements.mChildren[2].Get());
    // The stored list still has three records for what are now two elements. The new cycle plays
    // "a", then "d" through the replaced element, then "a" again.
    mpSeq->mElements.mChildren.Resize(2);
    EXPECT_EQ(Visits(3), "a,d,a");
}

// The same question is asked repeatedly while one thing changes at a time: the link, the node
// indexed under the id, and the dialog being asked. An answer kept from before must not outlive
// any of these changes.
TEST_F(DlgFlowTest, AChainFollowsItsNextNodeAsTheIndexAndTheLinksChange) {
    DlgNode* first = Add<DlgNodeText>("first");
    Add<DlgNodeText>("second");
    Add<DlgNodeText>("third");
    first->mNext.mDlgObjID = Id("second");
    EXPECT_EQ(mpDlg->FindNextNode(*first), mpDlg->FindNode(Id("second")));
    EXPECT_EQ(mpDlg->FindNextNode(*first), mpDlg->FindNode(Id("second"))) << "asked again";
    first->mNext.mDlgObjID = Id("third");
    EXPECT_EQ(mpDlg->FindNextNode(*first), mpDlg->FindNode(Id("third"))) << "a link moved";
    // Another node indexed under the id takes its place.
    DlgNode* newer = Add<DlgNodeText>("third");
    EXPECT_EQ(mpDlg->FindNextNode(*first), newer) << "the index changed";
    first->mNext.mDlgObjID = Id("nowhere");
    EXPECT_EQ(mpDlg->FindNextNode(*first), nullptr);
    // Asked of another dialog's index, the node's answer is that index's.
    Dlg other;
    first->mNext.mDlgObjID = Id("second");
    EXPECT_NE(mpDlg->FindNextNode(*first), nullptr);
    // The other dialog is empty. It is asked right after the first one found "second", so an
    // answer remembered on the node itself would show up here.
    EXPECT_EQ(other.FindNextNode(*first), nullptr);
}

// All the elements' chains start in the node's first update and the node completes when the
// slowest is through. The hidden element stays in place for the whole test, and the later counts
// show that its target is not run by it.
TEST_F(DlgFlowTest, AParallelWaitsForItsLongestChainAndStopsThemAll) {
    auto* parallel = Add<DlgNodeParallel>("par");
    Add<DlgNodeText>("after");
    Chain({"par", "after"});
    const auto element = [&](const char* id, const char* target) {
        auto* each = EngineNew<DlgNodeParallel::PElement>();
        each->mDlgObjID = Id(id);
        each->mLink.mDlgObjID = Id(target);
        EXPECT_TRUE(parallel->mPElements.AddChild(each));
        return each;
    };
    // No visible element: one step, then done.
    element("hidden", "after")->mVisCond.mScriptVisCond = "false";
    // The first update steps the node with nothing to run, and the second completes it and plays
    // "after".
    EXPECT_EQ(RunToEnd("par"), 2);
    EXPECT_EQ(Count("after"), 1);

    // Chains of one and three updates: the node runs until the longer has ended.
    mState.Clear();
    auto* shortChain = AddCountdown("short", 1);
    auto* longChain = AddCountdown("long", 3);
    element("one", "short");
    element("three", "long");
    const int32_t id = Start("par");
    std::string states;
    // One letter is added for each frame, "r" while the run can still be found and "d" once it is
    // gone, which also ends the loop.
    for (int frame = 0; frame < 6 && mpManager->FindInstance(id); ++frame) {
        mpManager->Update();
        Ptr<DlgInstance> run = mpManager->FindInstance(id);
        states += run ? "r" : "d";
    }
    // The long chain's updates fall in frames 1, 2 and 3. "after" is played in that same third
    // frame, so the run is already gone at its end.
    EXPECT_EQ(states, "rrd") << "started with both chains' first updates, the third ends the long one and the node";
    EXPECT_EQ(Count("short"), 1);
    EXPECT_EQ(Count("long"), 1);
    EXPECT_EQ(Count("after"), 1);

    // A stop reaches every nested run.
    mState.Clear();
    // Five updates each keep both chains running after the first frame, so the stop meets two
    // unfinished runs.
    shortChain->mUpdates = 5;
    longChain->mUpdates = 5;
    const int32_t stopped = Start("par");
    mpManager->Update();
    mpManager->StopDlg(stopped, true, false);
    // The nodes are the same objects as in the run before, so a total of 1 also shows that chains
    // which ended by themselves were not sent a stop.
    EXPECT_EQ(shortChain->mStops, 1);
    EXPECT_EQ(longChain->mStops, 1);
    EXPECT_EQ(Count("after"), 0);
}

// ---- Chore, Exchange and Idle ----------------------------------------------------------------------------------

// Chores are test chores: no agents in any scene, so a controller plays only its clock, advanced one second a
// frame after the update that starts it. The chore instance holds its controller too until the chore ends.
class DlgChoreNodeTest : public DlgFlowTest {
protected:
    // The idle manager is created after the dialog system and destroyed before it in the teardown.
    void SetUp() override {
        DlgFlowTest::SetUp();
        TypeDescriptionOf<Chore>();
        IdleManager::Create();
    }
    void TearDown() override {
        // Playing controllers are killed before the idle manager and the chore handles go, and
        // once more afterwards, so that none is left playing when the base fixture is taken down.
        PlaybackController::KillAll();
        IdleManager::Destroy();
        mChores.clear();
        PlaybackController::KillAll();
        DlgFlowTest::TearDown();
    }
    Handle<Chore> NewChore(const char* name, float length) {
        Chore* chore = EngineNew<Chore>();
        chore->mName = name;
        chore->mLength = length;
        // The handle is also kept in the list, which holds on to the chore for the length of the
        // test and whose size gives the crossfade test its unique names.
        mChores.emplace_back(HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true,
                                                                    Symbol(name)));
        return mChores.back();
    }
    // A "Chore Crossfade" track with one key on the chore's scene agent.
    static void AddCrossfadeKey(Chore& chore, float time) {
        chore.AddAgent("hill.scene");
        const int32_t index = chore.AddResource(Symbol("hill.scene"), nullptr, 0);
        ASSERT_GE(index, 0);
        auto* keys = new KeyframedValue<bool>();
        keys->mName = Symbol("Chore Crossfade");
        // The key is a sample with the value true at the given time on the agent's control
        // animation; nothing else is put on the track.
        keys->AddSample(time, true, 0);
        chore.GetResource(index)->GetControlAnimation().AddValue(keys);
    }
    // Advances just the controllers. The node instances are updated by the tests themselves, so
    // the order of clock and node is in the test's hands.
    static void Frame(float seconds = 1.0f) { PlaybackController::UpdateAll(seconds, seconds); }
    // The frames an instance runs before it completes (at most 20), checking that it completes exactly in the
    // update after its controller is done.
    static int FramesToComplete(DlgNodeInstance& instance, PlaybackController& controller, float seconds = 1.0f) {
        for (int frame = 1; frame <= 20; ++frame) {
            Frame(seconds);
            // Read before the instance's update, because a node that completes lets its controller
            // go. The caller must hold a reference of its own for the controller to stay usable.
            const bool done = controller.IsDone();
            const int32_t state = instance.Update();
            EXPECT_EQ(state, done ? eDlgNodeComplete : eDlgNodeRunning) << "frame " << frame;
            if (state != eDlgNodeRunning) return frame;
        }
        // One more than the limit, so an instance that did not complete cannot be mistaken for one
        // that completed in frame 20.
        return 21;
    }
    // Without a line the exchange is left empty. With neither entries nor a chore it has nothing
    // to play.
    DlgNodeExchange* AddExchange(const char* id, bool withLine) {
        auto* exchange = Add<DlgNodeExchange>(id);
        if (withLine) exchange->mEntries.Push(DlgNodeExchangeEntry{7, DlgNodeExchangeEntry::eLine});
        return exchange;
    }

    std::vector<Handle<Chore>> mChores;
};

// The three ways out are the chore's end, a stop, and the instance being destroyed while the chore
// plays. The reference count shows who still holds the controller after each.
TEST_F(DlgChoreNodeTest, AChoreNodePlaysItsChoreAndDropsItsControllerOnEveryWayOut) {
    auto* node = Add<DlgNodeChore>("raise");
    node->mChore = NewChore("raise.chore", 3.0f);
    node->mPriority = 40;
    enum Exit { eDone, eStop, eDestroy };
    for (Exit exit : {eDone, eStop, eDestroy}) {
        SCOPED_TRACE(int(exit));
        mState.Clear();
        Ptr<DlgNodeInstance> instance = Instance("raise", eDlgContextRun);
        ASSERT_EQ(instance->Update(), eDlgNodeRunning);
        Ptr<PlaybackController> controller(GetDlgNodeInstanceController(instance.Get()));
        ASSERT_TRUE(controller);
        // Taken while the node instance, the chore instance and this test all hold the controller,
        // so later counts can be compared with it.
        const int32_t held = controller->GetRefCount();
        EXPECT_EQ(controller->mPriority, 40);
        EXPECT_FALSE(controller->IsLooping());
        EXPECT_EQ(Count("raise"), 1);
        if (exit == eDone) {
            const int frames = FramesToComplete(*instance, *controller);
            // The first frame starts the clock and three more of one second reach the length of
            // 3.0 s, so four is the least possible.
            EXPECT_GE(frames, 4);
            EXPECT_LE(frames, 6);
        } else if (exit == eStop) {
            Frame();
            instance->Stop();
            EXPECT_TRUE(controller->IsDone()) << "stopped and killed";
        } else {
            // Letting go of the last reference destroys the instance without a stop, and the chore
            // plays on by itself.
            instance = nullptr;
            EXPECT_FALSE(controller->IsDone()) << "destruction only lets go";
        }
        if (instance) {
            EXPECT_EQ(GetDlgNodeInstanceController(instance.Get()), nullptr);
        }
        // Ended, only ours is left; let go while playing, the chore instance still holds it.
        EXPECT_EQ(controller->GetRefCount(), exit == eDestroy ? held - 1 : 1);
        // A second stop, after the controller is gone, does nothing.
        if (instance) {
            instance->Stop();
        }
        EXPECT_EQ(controller->GetRefCount(), exit == eDestroy ? held - 1 : 1);
    }
    // The state was cleared before each of the three runs, so this is the last run's single visit.
    EXPECT_EQ(Count("raise"), 1) << "each run counts its own visit";
}

// Pausing does not nest: two pauses are undone by one resume, and a resume without a pause changes
// nothing.
TEST_F(DlgChoreNodeTest, PauseResumeLoopingAndDryRuns) {
    auto* node = Add<DlgNodeChore>("raise");
    node->mChore = NewChore("raise.chore", 2.0f);
    node->mLooping = true;
    Ptr<DlgNodeInstance> instance = Instance("raise", eDlgContextRun);
    ASSERT_EQ(instance->Update(), eDlgNodeRunning);
    Ptr<PlaybackController> controller(GetDlgNodeInstanceController(instance.Get()));
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->IsLooping());
    // Eight frames of one second go well past the 2.0 s length, so a chore that did not loop would
    // have completed the node by now.
    for (int frame = 0; frame < 8; ++frame) {
        Frame();
        EXPECT_EQ(instance->Update(), eDlgNodeRunning) << "a looping chore runs until stopped, frame " << frame;
    }
    const uint32_t paused = PlaybackController::eFlagPaused;
    instance->Resume();
    EXPECT_FALSE(controller->mFlags & paused) << "resuming a playing chore does nothing";
    instance->Pause();
    instance->Pause();
    EXPECT_TRUE(controller->mFlags & paused) << "pausing twice stays paused";
    // The time is compared exactly: a whole second passes in the frame, and a paused controller
    // must not move at all.
    const float time = controller->GetCurrentTime();
    Frame();
    EXPECT_EQ(controller->GetCurrentTime(), time);
    instance->Resume();
    EXPECT_FALSE(controller->mFlags & paused);
    instance->Stop();
    // The stop made the node and the chore instance let go, so the test's reference is the last
    // one.
    EXPECT_EQ(controller->GetRefCount(), 1);

    // Dry runs play nothing: mode 2 leaves the visit uncounted, mode 3 counts it once.
    struct Case {
        int32_t mode;
        int32_t counted;
    };
    // The instance is updated twice in each mode, so a visit counted at each update would show as
    // 2.
    for (const Case& c : {Case{eDlgContextEvaluate, 0}, Case{eDlgContextEvaluateCountVisits, 1}}) {
        mState.Clear();
        Ptr<DlgNodeInstance> dry = Instance("raise", c.mode);
        EXPECT_EQ(dry->Update(), eDlgNodeComplete);
        EXPECT_EQ(dry->Update(), eDlgNodeComplete);
        EXPECT_EQ(GetDlgNodeInstanceController(dry.Get()), nullptr);
        EXPECT_EQ(Count("raise"), c.counted) << "mode " << c.mode;
    }
    // A chore that does not load: done at once, visit counted, nothing played.
    mState.Clear();
    // The name is not registered, so the handle leads to no chore. The node must still complete,
    // or the dialog would wait on it for ever.
    node->mChore = Handle<Chore>(Symbol("missing.chore"));
    Ptr<DlgNodeInstance> missing = Instance("raise", eDlgContextRun);
    EXPECT_EQ(missing->Update(), eDlgNodeComplete);
    EXPECT_EQ(GetDlgNodeInstanceController(missing.Get()), nullptr);
    EXPECT_EQ(Count("raise"), 1);
}

TEST_F(DlgChoreNodeTest, ACrossfadeKeyCompletesTheNodeAndFadesTheChoreOut) {
    struct Case {
        float key;
        bool sceneAgent;
        // 0 stands for a key that does not end the node early, so that the node runs to the end of
        // its chore.
        int frames; // of 0.75 s, after the one that starts the chore
    };
    // A key at 2.0 s fires in the first update at 2.25 s; a key at 0, or on an agent that is not a scene, never.
    for (const Case& c : {Case{2.0f, true, 4}, Case{0.0f, true, 0}, Case{2.0f, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.key) + (c.sceneAgent ? " scene" : " other"));
        mState.Clear();
        // The number of chores made so far keeps node and chore names apart from row to row:
        // "fade0", "fade1", "fade2".
        const std::string name = "fade" + std::to_string(mChores.size());
        auto* node = Add<DlgNodeChore>(name.c_str());
        node->mChore = NewChore((name + ".chore").c_str(), 5.0f);
        if (c.sceneAgent) {
            AddCrossfadeKey(*node->mChore.GetObject(), c.key);
        } else {
            Chore& chore = *node->mChore.GetObject();
            // The same track as in the helper, but on an agent named "hill" instead of
            // "hill.scene", so the name of the agent is what differs.
            chore.AddAgent("hill");
            const int32_t index = chore.AddResource(Symbol("hill"), nullptr, 0);
            auto* keys = new KeyframedValue<bool>();
            keys->mName = Symbol("Chore Crossfade");
            keys->AddSample(c.key, true, 0);
            chore.GetResource(index)->GetControlAnimation().AddValue(keys);
        }
        Ptr<DlgNodeInstance> instance = Instance(name.c_str(), eDlgContextRun);
        ASSERT_EQ(instance->Update(), eDlgNodeRunning);
        Ptr<PlaybackController> controller(GetDlgNodeInstanceController(instance.Get()));
        ASSERT_TRUE(controller);
        const int32_t held = controller->GetRefCount();
        if (c.frames == 0) {
            const int frames = FramesToComplete(*instance, *controller, 0.75f);
            // The chore lasts 5.0 s, which takes seven frames of 0.75 s, so a node ended by the
            // key at 2.0 s would stay well below this.
            EXPECT_GE(frames, 7) << "runs to the chore's end";
            continue;
        }
        int frame = 0;
        int32_t state = eDlgNodeRunning;
        // FramesToComplete cannot be used here, since it expects the node to complete after its
        // controller is done, and in this row the controller is still playing.
        while (state == eDlgNodeRunning && frame < 20) {
            Frame(0.75f);
            ++frame;
            state = instance->Update();
        }
        // The first frame starts the chore, and the next three bring it to 0.75, 1.5 and 2.25 s,
        // the first time past the key at 2.0 s.
        EXPECT_EQ(frame, c.frames);
        EXPECT_EQ(state, eDlgNodeComplete);
        EXPECT_GE(controller->GetCurrentTime(), 2.0f);
        EXPECT_EQ(controller->mPriority, 101);
        EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagFadingOut);
        EXPECT_EQ(controller->mFadeMode, 0) << "linear";
        // The fade takes what is left of the chore, 2.75 s, so it is finished when the chore is.
        EXPECT_FLOAT_EQ(controller->mFadeDuration, 5.0f - 2.25f);
        EXPECT_FALSE(controller->IsDone()) << "the chore fades on after the node";
        instance = nullptr;
        EXPECT_EQ(controller->GetRefCount(), held - 1) << "the finished node only let go";
    }
}

// Priorities are stored as floats and cut towards zero, so -3.9 gives -3 and not -4. NaN and
// values outside the integer range have to be dealt with before the conversion, which C++ leaves
// undefined for them: NaN gives 9900 and the others the nearest limit.
TEST_F(DlgChoreNodeTest, ExchangesPlayAtTruncatedPrioritiesAndNeverLoop) {
    EXPECT_EQ(DlgNodeInstanceExchange::ControllerPriority(9900.7f), 9900);
    EXPECT_EQ(DlgNodeInstanceExchange::ControllerPriority(-3.9f), -3);
    EXPECT_EQ(DlgNodeInstanceExchange::ControllerPriority(NAN), 9900) << "a damaged file's priority";
    EXPECT_EQ(DlgNodeInstanceExchange::ControllerPriority(1e20f), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value has
    // no plain literal.
    EXPECT_EQ(DlgNodeInstanceExchange::ControllerPriority(-1e20f), -2147483647 - 1);

    auto* exchange = AddExchange("oil", true);
    exchange->mhChore = NewChore("oil.chore", 2.0f);
    exchange->mPriority = 9900.7f;
    for (float priority : {9900.7f, -3.9f}) {
        mState.Clear();
        exchange->mPriority = priority;
        Ptr<DlgNodeInstance> instance = Instance("oil", eDlgContextRun);
        ASSERT_EQ(instance->Update(), eDlgNodeRunning);
        Ptr<PlaybackController> controller(GetDlgNodeInstanceController(instance.Get()));
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->mPriority, int32_t(priority));
        EXPECT_FALSE(controller->IsLooping());
        const int frames = FramesToComplete(*instance, *controller);
        // The first frame starts the clock and two more reach the 2.0 s length; a looping chore
        // would run until the helper gave up.
        EXPECT_LE(frames, 5) << "an exchange's chore ends with its length, looping or not";
        EXPECT_EQ(controller->GetRefCount(), 1);
    }
    // Stopped before it ends: marked, stopped and killed.
    mState.Clear();
    Ptr<DlgNodeInstance> instance = Instance("oil", eDlgContextRun);
    ASSERT_EQ(instance->Update(), eDlgNodeRunning);
    Ptr<PlaybackController> controller(GetDlgNodeInstanceController(instance.Get()));
    instance->Stop();
    // Sets an exchange's stop apart from the chore's natural end: the flag is raised on the
    // controller before it is done.
    EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagTimeJumped);
    EXPECT_TRUE(controller->IsDone());
    EXPECT_EQ(controller->GetRefCount(), 1);
}

// An exchange with lines but no chore gets a chore made for it, registered in the handle table
// while it plays. The table's size is compared before and after each way out to show that the
// record does not stay behind.
TEST_F(DlgChoreNodeTest, LinesWithoutAChorePlayAGeneratedChoreWhoseRecordGoesWithTheNode) {
    AddExchange("oil", true);
    AddExchange("silent", false);
    // No lines and no chore: nothing to play.
    Ptr<DlgNodeInstance> silent = Instance("silent", eDlgContextRun);
    EXPECT_EQ(silent->Update(), eDlgNodeComplete);
    EXPECT_EQ(GetDlgNodeInstanceController(silent.Get()), nullptr);

    enum Exit { eDone, eStop, eDestroy };
    for (Exit exit : {eDone, eStop, eDestroy}) {
        SCOPED_TRACE(int(exit));
        // Taken before the instance exists, so the one added record is the generated chore's.
        const uint32_t records = HandleObjectInfoTable::GetCount();
        Ptr<DlgNodeInstance> instance = Instance("oil", eDlgContextRun);
        ASSERT_EQ(instance->Update(), eDlgNodeRunning);
        Ptr<PlaybackController> controller(GetDlgNodeInstanceController(instance.Get()));
        ASSERT_TRUE(controller);
        EXPECT_EQ(HandleObjectInfoTable::GetCount(), records + 1) << "the generated chore's record";
        EXPECT_TRUE(controller->mFlags & PlaybackController::eFlagTimedText);
        EXPECT_EQ(controller->mPriority, 9900);
        // The generated chore is attached to its controller as named data, so it lives as long as
        // the controller does.
        auto* chore = controller->FindObjData<Chore>(Symbol("Exchange-generated chore"));
        ASSERT_NE(chore, nullptr);
        // It has no length of its own, which is why the node is done in the second frame.
        EXPECT_EQ(chore->mLength, 0.0f);
        EXPECT_TRUE(chore->GetSelfHandle().GetHandleObjectInfo());
        if (exit == eDone) {
            EXPECT_EQ(FramesToComplete(*instance, *controller), 2) << "started, then ended by the next update";
        } else if (exit == eStop) {
            instance->Stop();
        } else {
            instance = nullptr;
        }
        // The chore pointer is still good here because the test holds the controller. The check
        // has to come before that reference is dropped.
        EXPECT_FALSE(chore->GetSelfHandle().GetHandleObjectInfo()) << "the chore let its record go";
        // The controller still owns the chore; the controller update deletes both once it has ended and we
        // let go, and the record goes with the chore instance's handle.
        controller = nullptr;
        Frame();
        Frame();
        EXPECT_EQ(HandleObjectInfoTable::GetCount(), records);
    }
    // A generated chore is routine, without a length of its own: no line of the dialog's or the controller's.
    EXPECT_FALSE(Logged("Dlg System"));
    EXPECT_FALSE(Logged("Playback"));
}

// Time and style are overridden independently, which the mixed row shows with an overridden 0.5 s
// and the default easing. Idles belong to the run and not to the node, so the group is looked up
// by the context's key.
TEST_F(DlgChoreNodeTest, IdleNodesSetTheirRunsSlotWithTheirOverrides) {
    auto* idle = Add<DlgNodeIdle>("idle");
    idle->mhIdle = NewChore("stand.chore", 4.0f);
    idle->mIdleSlot = 3;
    struct Case {
        int32_t optionTime, optionStyle;
        float fade;
        int32_t fadeMode;
    };
    // The slot's defaults are 0.25 s eased; the overrides 0.5 s linear.
    for (const Case& c : {Case{DlgNodeIdle::eUseDefaults, DlgNodeIdle::eUseDefaults, 0.25f, 1},
                          Case{DlgNodeIdle::eOverride, DlgNodeIdle::eOverride, 0.5f, 0},
                          Case{DlgNodeIdle::eOverride, DlgNodeIdle::eUseDefaults, 0.5f, 1}}) {
        SCOPED_TRACE(std::to_string(c.optionTime) + "/" + std::to_string(c.optionStyle));
        idle->mOverrideOptionTime = c.optionTime;
        idle->mOverrideOptionStyle = c.optionStyle;
        idle->mTransitionTimeOverride = 0.5f;
        idle->mTransitionStyleOverride = eIdleTransitionLinear;
        Ptr<DlgNodeInstance> instance = Instance("idle", eDlgContextRun);
        EXPECT_EQ(instance->Update(), eDlgNodeComplete);
        IdleGroup* group = IdleManager::Get()->FindGroup(instance->GetIdleGroupKey());
        ASSERT_NE(group, nullptr);
        IdleInstance* slot = group->FindInstance(3);
        ASSERT_NE(slot, nullptr);
        // Exactly one fade is expected, so the idle of the row before must have been cleared away.
        ASSERT_EQ(slot->mFadingIn.GetSize(), 1);
        EXPECT_FLOAT_EQ(slot->mFadingIn[0]->mFadeDuration, c.fade);
        EXPECT_EQ(slot->mFadingIn[0]->mFadeMode, c.fadeMode);
        // The idles are stopped at once and the manager emptied, so the next row starts with a
        // slot that has nothing to fade from.
        group->StopAll(eIdleTransitionImmediate, 0.0f);
        IdleManager::Get()->Clear();
    }

    // One run's two Idle nodes drive one slot of one group; another run has a group of its own.
    Add<DlgNodeIdle>("idle2")->mhIdle = idle->mhIdle;
    static_cast<DlgNodeIdle*>(mpDlg->FindNode(Id("idle2")))->mIdleSlot = 3;
    Ptr<DlgContext> run = NewRun();
    // The instance is a temporary and is gone after this statement. The idle it set stays, because
    // the idle manager holds it.
    CreateDlgNodeInstance(mpDlg->FindNode(Id("idle")), run, mDlg)->Update();
    CreateDlgNodeInstance(mpDlg->FindNode(Id("idle2")), run, mDlg)->Update();
    EXPECT_EQ(IdleManager::Get()->GetGroupCount(), 1);
    EXPECT_EQ(IdleManager::Get()->FindGroup(run->GetIdleGroupKey())->mInstances.size(), 1u);
    // This helper makes a new context, hence a new key and a second group for the same node and
    // slot.
    Instance("idle", eDlgContextRun)->Update();
    EXPECT_EQ(IdleManager::Get()->GetGroupCount(), 2);

    // A dry run sets nothing.
    IdleManager::Get()->Clear();
    Instance("idle", eDlgContextEvaluateCountVisits)->Update();
    EXPECT_EQ(IdleManager::Get()->GetGroupCount(), 0);

    // The end of a run ends the idles it set (still at no weight, they stop at once).
    AddCountdown("wait", 2);
    // The idle node completes in its first update. "wait" keeps the run alive past that frame, so
    // the idle can be seen active before the run ends.
    Chain({"idle", "wait"});
    const int32_t id = Start("idle");
    mpManager->Update();
    // The run's key is "DlgContext" followed by its id, so run 7 has the key "DlgContext7".
    Symbol key("DlgContext");
    key.Concat(std::to_string(id).c_str());
    IdleGroup* ended = IdleManager::Get()->FindGroup(key);
    ASSERT_NE(ended, nullptr);
    IdleInstance* slot = ended->FindInstance(3);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsActive());
    // "wait" needs one more update after the first frame; five is just a limit against a run that
    // does not end.
    for (int frame = 0; frame < 5 && mpManager->FindInstance(id); ++frame) mpManager->Update();
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_FALSE(slot->IsActive()) << "the run's end ended its idle";
}

}  // namespace dlgflowtest
