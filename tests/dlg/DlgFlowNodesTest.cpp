// The flow nodes of running dialogs: Exit, Notes, Logic, Jump, Sequence (with its progress kept in the dialog
// state) and Parallel.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceFlow.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <string>
#include <vector>

namespace dlgflowtest {

using scripttest::ScriptTest;

DlgObjID Id(const char* name) { return DlgObjID(Symbol(name)); }

// A node that stays running for a set number of its updates, and counts the stops that reach it.
class CountdownNode : public DlgNodeMarker {
public:
    class Instance final : public DlgNodeInstance {
    public:
        using DlgNodeInstance::DlgNodeInstance;
        int32_t Update() override {
            int32_t state = 0;
            if (RunPrologue(state)) return state;
            auto* node = static_cast<CountdownNode*>(mpNode.Get());
            if (mState == eDlgNodeNotStarted) IncrementExecutionCount();
            mState = ++mUpdates >= node->mUpdates ? eDlgNodeComplete : eDlgNodeRunning;
            return mState;
        }
        void OnStop() override { ++static_cast<CountdownNode*>(mpNode.Get())->mStops; }
        int32_t mUpdates = 0;
    };
    DlgNodeInstance* CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) override {
        return new Instance(owner, dlg, WeakPtr<DlgNode>(this));
    }
    int32_t mUpdates = 1;
    int32_t mStops = 0;
};

class DlgFlowTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpManager = DlgManager::Instance();
        ASSERT_NE(mpManager, nullptr);
        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "flow.dlog";
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol("flow.dlog")));
    }
    void TearDown() override {
        mDlg.Clear();
        DlgManager::Destroy();
        ScriptTest::TearDown();
    }

    template <class Kind>
    Kind* Add(const char* id) {
        Ptr<DlgNode> made;
        Kind::GetFactory()->Create(made);
        made->mName = Symbol(id);
        made->mDlgObjID = Id(id);
        EXPECT_TRUE(mpDlg->AddNode(made.Get()));
        return static_cast<Kind*>(made.Get());
    }
    CountdownNode* AddCountdown(const char* id, int32_t updates) {
        auto* node = EngineNew<CountdownNode>();
        node->mName = Symbol(id);
        node->mDlgObjID = Id(id);
        node->mUpdates = updates;
        EXPECT_TRUE(mpDlg->AddNode(node));
        return node;
    }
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
    Ptr<DlgContext> NewRun(int32_t mode = eDlgContextRun) { return new DlgContext(mDlg, mode, nullptr, &mState); }
    int32_t Start(const char* node) { return mpManager->RunDlg(NewRun(), Id(node), false); }
    int32_t Count(const char* node) { return NewRun()->GetExecutionCount(Id(node)); }
    Ptr<DlgNodeInstance> Instance(const char* node, int32_t mode) {
        return CreateDlgNodeInstance(mpDlg->FindNode(Id(node)), NewRun(mode), mDlg);
    }
    // Runs from the node until the run ends (at most 20 frames); answers the frames it took.
    int RunToEnd(const char* node) {
        const int32_t id = Start(node);
        int frames = 0;
        while (mpManager->FindInstance(id) && frames < 20) {
            mpManager->Update();
            ++frames;
        }
        return frames;
    }

    DlgManager* mpManager = nullptr;
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
};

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

TEST_F(DlgFlowTest, LogicPerformsItsActionsOrItsElseActionsOncePerVisit) {
    RegisterComparisonOperations();
    RegisterArithmeticOperations();
    auto* logicSet = new PropertySet();
    HandleObjectInfoTable::CreateForObject(logicSet, TypeDescriptionOf<PropertySet>(), true, Symbol("flow_logic.prop"));
    const Symbol kOpen("Open"), kThen("Then"), kElse("Else");
    auto* node = Add<DlgNodeLogic>("logic");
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
        logicSet->SetKeyValue<int32_t>(kOpen, c.open, true);
        logicSet->SetKeyValue<int32_t>(kThen, 0, true);
        logicSet->SetKeyValue<int32_t>(kElse, 0, true);
        for (int visit = 0; visit < 2; ++visit) {
            Ptr<DlgNodeInstance> instance = Instance("logic", c.mode);
            for (int update = 0; update < 3; ++update) EXPECT_EQ(instance->Update(), eDlgNodeComplete);
        }
        int32_t thens = -1, elses = -1;
        logicSet->GetKeyValue<int32_t>(kThen, thens, PropertySet::eOwnKeysOnly);
        logicSet->GetKeyValue<int32_t>(kElse, elses, PropertySet::eOwnKeysOnly);
        EXPECT_EQ(thens, c.thens);
        EXPECT_EQ(elses, c.elses);
    }
    node->mRule.SetLogicProps(Handle<PropertySet>());
    HandleObjectInfo* record = logicSet->GetHandleObjectInfo();
    if (record && !logicSet->HasFlags(PropertySet::eGeneratedRecord) && record->GetObject() == logicSet)
        record->mpObject.store(nullptr);
    delete logicSet;
}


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
        DlgContextRequest* head = instance->GetRequests() ? instance->GetRequests()->GetHead() : nullptr;
        EXPECT_EQ(head ? head->mKind : 0, c.posted);
        if (c.posted == eDlgRequestJump) {
            const DlgObjID* target = head->mPayload.GetKeyValuePtr<DlgObjID>(Symbol(kDlgJumpNodeIDKey), false);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(*target, Id(c.target));
        }
    }

    // A return waits while another kind of request is first, and ends once its own is.
    mState.Clear();
    jump->mJumpBehavior = J::eReturn;
    Ptr<DlgNodeInstance> back = Instance("jump", eDlgContextRun);
    back->AddRequest(eDlgRequestHold, 2000);
    EXPECT_EQ(back->Update(), eDlgNodeRunning);
    EXPECT_EQ(back->Update(), eDlgNodeRunning);
    back->GetRequests()->Remove(back->GetRequests()->GetHead());
    EXPECT_EQ(back->Update(), eDlgNodeComplete);
    EXPECT_EQ(back->GetRequests()->GetCount(), 0) << "it took its own request";
}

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
        EXPECT_LT(RunToEnd("jump"), 20);
        EXPECT_EQ(Count("away"), 1);
        EXPECT_EQ(Count("away after"), c.awayAfter);
        EXPECT_EQ(Count("after"), c.after);
    }
    // A jump to its parent in a chain whose links loop (a damaged file) finds nothing and goes on.
    mState.Clear();
    auto* up = Add<DlgNodeJump>("up");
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
        mpSeq->mLifetimeMode = DlgNodeSequence::eLooping;
    }
    DlgNodeSequence::Element* AddElem(const char* name, int32_t repeat = DlgNodeSequence::Element::eOne,
                                      int32_t position = DlgNodeSequence::Element::eUnspecified) {
        Add<DlgNodeText>(name);
        auto* each = EngineNew<DlgNodeSequence::Element>();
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
            for (const std::string& name : mNames) before.push_back(Count(name.c_str()));
            RunToEnd("seq");
            std::string now = "-";
            for (size_t e = 0; e < mNames.size(); ++e)
                if (Count(mNames[e].c_str()) != before[e]) now = mNames[e];
            played += (played.empty() ? "" : ",") + now;
        }
        return played;
    }
    Ptr<DlgNodeInstanceSequence> Sequence() {
        Ptr<DlgNodeInstance> made = Instance("seq", eDlgContextRun);
        return Ptr<DlgNodeInstanceSequence>(dynamic_cast<DlgNodeInstanceSequence*>(made.Get()));
    }

    DlgNodeSequence* mpSeq = nullptr;
    std::vector<std::string> mNames;
};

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
        mState.Clear();
        mpSeq->mLifetimeMode = c.lifetime;
        static_cast<S::Element*>(mpSeq->mElements.GetChild(0).Get())->mRepeat = c.repeatOfA;
        EXPECT_EQ(Visits(6), c.played);
    }
    // One complete cycle once the third has played; a finished sequence is hidden.
    mState.Clear();
    mpSeq->mLifetimeMode = S::eLooping;
    static_cast<S::Element*>(mpSeq->mElements.GetChild(0).Get())->mRepeat = S::Element::eOne;
    Visits(3);
    EXPECT_EQ(Sequence()->mCompleteCycles, 1);
    mState.Clear();
    mpSeq->mLifetimeMode = S::eSingleSequence;
    Visits(3);
    Ptr<DlgNodeInstanceSequence> finished = Sequence();
    EXPECT_TRUE(finished->mbFinished);
    EXPECT_FALSE(finished->IsVisible(mpSeq, finished.Get()));
    DlgObjID next;
    EXPECT_FALSE(finished->PeekNextChild(next));
}

TEST_F(DlgSequenceTest, ShufflesKeepFirstAndLastInPlaceAndNeverRepeatAcrossACycle) {
    using E = DlgNodeSequence::Element;
    mpSeq->mPlaybackMode = DlgNodeSequence::eShuffle;
    AddElem("a");
    AddElem("b");
    AddElem("c");
    // A freshly seeded generator draws 3701687786 (2 of 3) and 458299110 (0 of 2).
    Random::Shared() = Random();
    EXPECT_EQ(Visits(3), "c,a,b");

    AddElem("first", E::eOne, E::eFirst);
    AddElem("last", E::eOne, E::eLast);
    mState.Clear();
    const std::string played = Visits(60);
    std::vector<std::string> order;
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
            EXPECT_NE(order[cycle * 5 + 1], order[cycle * 5 - 2]) << "the last cycle's final shuffle";
        }
    }
}

TEST_F(DlgSequenceTest, HiddenElementsAreSkippedAndNoneVisibleCompletesAtOnce) {
    AddElem("a")->mVisCond.mScriptVisCond = "showA";
    AddElem("b")->mVisCond.mScriptVisCond = "showB";
    ASSERT_TRUE(Run("showA = false showB = true"));
    EXPECT_EQ(Visits(3), "b,b,b");
    ASSERT_TRUE(Run("showA = false showB = false"));
    mState.Clear();
    EXPECT_EQ(Visits(2), "-,-");
    EXPECT_EQ(Count("seq"), 2) << "each visit completes without a chain";
}

TEST_F(DlgSequenceTest, SavedProgressCarriesOnAndWhatDoesNotFitTheNodeIsRebuilt) {
    AddElem("a", DlgNodeSequence::Element::eTwo);
    AddElem("b");
    AddElem("c");
    EXPECT_EQ(Visits(2), "a,a");
    // The keys the progress lives under.
    for (int32_t id : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(mState.ExistKey(mpSeq->GetStateKey(id), false)) << id;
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
        mState.SetKeyValue(mpSeq->GetStateKey(DlgNodeInstanceSequence::eKeyCompleteCycles), int32_t(4), true);
        List list;
        for (const auto& record : each.list) list.Push(record);
        mState.SetKeyValue(listKey, list, true);
        mState.SetKeyValue(indexKey, each.index, true);
        Ptr<DlgNodeInstanceSequence> sequence = Sequence();
        ASSERT_TRUE(sequence);
        ASSERT_EQ(sequence->mElemInstances.GetSize(), 3);
        EXPECT_EQ(sequence->mCurElemIndex, 0);
        EXPECT_EQ(sequence->mElemInstances[0]->miCurNumUsesRemaining, 2) << "uses start over from the repeats";
        EXPECT_EQ(sequence->mCompleteCycles, 4) << "the cycle count is kept";
        sequence = nullptr;
        EXPECT_EQ(Visits(1), "a");
    }
}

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
    for (int frame = 0; frame < 6 && mpManager->FindInstance(id); ++frame) {
        mpManager->Update();
        Ptr<DlgInstance> run = mpManager->FindInstance(id);
        states += run ? "r" : "d";
    }
    EXPECT_EQ(states, "rrd") << "started with both chains' first updates, the third ends the long one and the node";
    EXPECT_EQ(Count("short"), 1);
    EXPECT_EQ(Count("long"), 1);
    EXPECT_EQ(Count("after"), 1);

    // A stop reaches every nested run.
    mState.Clear();
    shortChain->mUpdates = 5;
    longChain->mUpdates = 5;
    const int32_t stopped = Start("par");
    mpManager->Update();
    mpManager->StopDlg(stopped, true, false);
    EXPECT_EQ(shortChain->mStops, 1);
    EXPECT_EQ(longChain->mStops, 1);
    EXPECT_EQ(Count("after"), 0);
}

}  // namespace dlgflowtest
