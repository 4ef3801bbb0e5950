// Run-time conditions of choices and Wait nodes (timers, input signals, rules, their sets) and the visibility
// of nodes and children (rule, dies-off, the downstream switch).

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Scene.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace dlgruntimeconditionstest {

// Hand-driven clock behind every timer in these tests. It moves only when a test adds to it, so
// elapsed time is exact and no test sleeps. It is a global because the clock hook it feeds is a
// plain function pointer that can carry no state.
uint64_t gTicks = 0;
uint64_t SteppedTicks() { return gTicks; }
// Ticks are nanoseconds: ten of these steps make 1,000,000,000 ticks, the one second that the
// timers below run for.
constexpr uint64_t kTenthOfASecond = 100000000;

// Gives each test a fresh handle table, a dialog holding a single text node, and a run context
// that keeps its state in mState. Tests reach the node through mpText and evaluate against mRun.
class DlgRuntimeConditionsTest : public metatest::MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<PropertySet>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        // The clock hook is static and outlives the test, so the old function is kept and TearDown
        // puts it back.
        mPreviousTicks = std::exchange(DlgConditionInstanceTime::spTicks, &SteppedTicks);
        // Restarted for each test, since the global keeps whatever the previous test added.
        gTicks = 1000;
        mpDlg = EngineNew<Dlg>();
        mDlg = Handle<Dlg>(HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true,
                                                                  Symbol("talk.dlog")));
        // This reference ends with SetUp, so afterwards mpText is valid only as long as the dialog
        // keeps the node.
        Ptr<DlgNode> made;
        DlgNodeText::GetFactory()->Create(made);
        made->mDlgObjID = DlgObjID(Symbol("text"));
        mpText = made.Get();
        ASSERT_TRUE(mpDlg->AddNode(mpText));
        // The context is given the address of mState, so it must not be used after the fixture's
        // property set is gone.
        mRun = new DlgContext(mDlg, eDlgContextRun, nullptr, &mState);
    }
    void TearDown() override {
        // The frame clock is shared by all tests, and the scaling test ends on a scale of 0, which
        // would leave later timers standing still.
        FrameClock::Get().SetTimeScale(1.0f);
        DlgConditionInstanceTime::spTicks = mPreviousTicks;
        // The run and the dialog handle are let go first, while the manager and the handle table
        // they may refer to still exist.
        mRun = nullptr;
        mDlg.Clear();
        DlgManager::Destroy();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // Evaluations 0.1 s apart until the timer holds; nothing within 100 of them.
    static std::optional<int> StepsUntilTrue(DlgConditionInstance& timer) {
        // Time advances before each evaluation, so a result of 10 means the timer first held after
        // 1.0 s on the unscaled clock. The limit of 100 steps is 10 s, well past the slowest timer
        // expected to finish here.
        for (int step = 1; step <= 100; ++step) {
            gTicks += kTenthOfASecond;
            if (timer.Evaluate(nullptr)) return step;
        }
        return std::nullopt;
    }

    uint64_t (*mPreviousTicks)() = nullptr;
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    DlgNode* mpText = nullptr;
    Handle<Dlg> mDlg;
    Ptr<DlgContext> mRun;
};

// A one-second timer needs 10 / (global scale * scene scale) steps: 10 at normal speed, 20 with an
// open scene at 0.5, 5 at global scale 2. At global scale 0 it never finishes, which the empty
// optional stands for.
TEST_F(DlgRuntimeConditionsTest, TimersCountScaledTimeOnlyWhileRunning) {
    struct Case {
        float globalScale;
        float sceneScale; // 0: no open scene
        std::optional<int> steps;
    };
    for (const Case& c : {Case{1.0f, 0.0f, 10}, Case{1.0f, 0.5f, 20}, Case{2.0f, 0.0f, 5}, Case{0.0f, 0.0f, {}}}) {
        SCOPED_TRACE(testing::Message() << c.globalScale << " " << c.sceneScale);
        FrameClock::Get().SetTimeScale(c.globalScale);
        // Built only for cases that need a scene, so the others run with none opened by this test.
        std::optional<Scene> scene;
        if (c.sceneScale > 0.0f) {
            scene.emplace();
            scene->mTimeScale = c.sceneScale;
            scene->mbActive = true;
            Scene::PlaceInOpenSceneList(&*scene);
        }
        DlgConditionTime condition;
        condition.mSeconds = 1.0f;
        DlgConditionInstanceTime timer(&condition);
        EXPECT_FALSE(timer.Evaluate(nullptr)) << "a timer runs once it is made active";
        timer.SetActive(true);
        // Allow for rounding at the last step.
        std::optional<int> steps = StepsUntilTrue(timer);
        if (c.steps) {
            ASSERT_TRUE(steps);
            // One step either way still tells the cases apart: 4 to 6, 9 to 11 and 19 to 21 do not
            // overlap.
            EXPECT_NEAR(*steps, *c.steps, 1);
        } else {
            EXPECT_FALSE(steps);
        }
        // The list was given a pointer to this local scene, which is destroyed at the end of the
        // iteration, so it has to come out first.
        if (scene) Scene::RemoveFromOpenSceneList(&*scene);
    }
}

TEST_F(DlgRuntimeConditionsTest, APausedTimerHoldsNothingAndDoesNotCountThePause) {
    DlgConditionTime condition;
    condition.mSeconds = 1.0f;
    DlgConditionInstanceTime timer(&condition);
    timer.SetActive(true);
    // No evaluation falls between activation and pause, so these 0.6 s count only if pausing
    // itself accounts for them.
    gTicks += 6 * kTenthOfASecond;
    timer.Pause();
    gTicks += 50 * kTenthOfASecond;
    // 5.6 s have passed on the clock by now, far beyond the duration, yet a paused timer must
    // still answer false.
    EXPECT_FALSE(timer.Evaluate(nullptr));
    timer.Resume();
    gTicks += 3 * kTenthOfASecond;
    EXPECT_FALSE(timer.Evaluate(nullptr)) << "0.9 s counted";
    EXPECT_NEAR(timer.GetRemainingTime(), 0.1f, 1e-4f);
    // Brings the counted time to 1.1 s rather than exactly 1.0 s, so float rounding cannot decide
    // the result.
    gTicks += 2 * kTenthOfASecond;
    EXPECT_TRUE(timer.Evaluate(nullptr));

    DlgConditionTime endless;
    endless.mDurationClass = DlgConditionTime::eIndefinitely;
    DlgConditionInstanceTime never(&endless);
    never.SetActive(true);
    EXPECT_FALSE(StepsUntilTrue(never));
    // An endless timer reports fixed values: the remaining time is still 10000 after 10 s of
    // steps, and the total is -1 instead of a duration.
    EXPECT_EQ(never.GetRemainingTime(), 10000.0f);
    EXPECT_EQ(never.GetTotalTime(), -1.0f);
    EXPECT_EQ(timer.GetTotalTime(), 1.0f);
}

TEST_F(DlgRuntimeConditionsTest, SetsHoldWhenEveryConditionHoldsAndReportTheirInputAndTimer) {
    EXPECT_TRUE(DlgConditionSetInstance(nullptr).Evaluate(mRun.Get())) << "no conditions hold";

    // A false rule first: the timer after it is never evaluated.
    DlgConditionSet ruled;
    auto* rule = EngineNew<DlgConditionRule>();
    // An inactive rule tests false, which makes this first condition fail.
    rule->mRule.SetInactive();
    ASSERT_TRUE(ruled.AddCondition(rule));
    ASSERT_TRUE(ruled.AddCondition(EngineNew<DlgConditionTime>()));
    {
        DlgConditionSetInstance instance(&ruled);
        // Starting from 0 shows that -1 is really written, even when the set has no input
        // condition and the call returns false.
        int32_t timerID = 0, input = 0;
        float remaining = 0, total = 0;
        EXPECT_FALSE(instance.GetInputConditionID(input));
        EXPECT_EQ(input, -1);
        ASSERT_TRUE(instance.GetTimeConditionInfo(timerID, remaining, total));
        EXPECT_EQ(timerID, -1);
        EXPECT_EQ(total, 1.0f);
        // Two seconds pass, twice the timer's duration, so an untouched remaining time of 1.0
        // shows that the evaluation never got to the timer.
        gTicks += 20 * kTenthOfASecond;
        EXPECT_FALSE(instance.Evaluate(mRun.Get()));
        instance.GetTimeConditionInfo(timerID, remaining, total);
        EXPECT_EQ(remaining, 1.0f) << "the first false stops the set";
    }

    // The input answers false until signalled; a signal for another id changes nothing.
    DlgConditionSet asked;
    ASSERT_TRUE(asked.AddCondition(EngineNew<DlgConditionInput>()));
    int32_t input = -1;
    {
        DlgConditionSetInstance instance(&asked);
        ASSERT_TRUE(instance.GetInputConditionID(input));
        EXPECT_GT(input, 0);
        EXPECT_FALSE(instance.Evaluate(mRun.Get()));
        // Signalling an unknown id must not add an entry either, as a plain map subscript would.
        SetDlgInputConditionSignal(input + 1000, true);
        EXPECT_FALSE(gDlgInputConditions.count(input + 1000));
        EXPECT_FALSE(instance.Evaluate(mRun.Get()));
        SetDlgInputConditionSignal(input, true);
        EXPECT_TRUE(instance.Evaluate(mRun.Get()));
        // Made after the first instance was signalled, from the same condition set: signals belong
        // to instances, not to the shared condition.
        DlgConditionSetInstance another(&asked);
        int32_t next = -1;
        another.GetInputConditionID(next);
        EXPECT_NE(next, input) << "every input condition instance has its own id";
        EXPECT_FALSE(another.Evaluate(mRun.Get()));
    }
    EXPECT_FALSE(gDlgInputConditions.count(input)) << "the signal goes with its instance";
    // A late signal for an ended instance must not bring its entry back.
    SetDlgInputConditionSignal(input, true);
    EXPECT_FALSE(gDlgInputConditions.count(input));

    // Once the ids wrap, a newer condition takes a live id over: signals reach the newer one, and the older
    // one's end leaves the newer one's entry.
    auto older = std::make_unique<DlgConditionSetInstance>(&asked);
    int32_t shared = -1;
    older->GetInputConditionID(shared);
    // Rewinding the counter to a live id imitates the wrap without creating billions of instances.
    // The saved value is restored straight after, so later instances do not collide as well.
    const int32_t following = gDlgInputConditionIDs.miNextUniqueID;
    gDlgInputConditionIDs.miNextUniqueID = shared;
    auto newer = std::make_unique<DlgConditionSetInstance>(&asked);
    gDlgInputConditionIDs.miNextUniqueID = following;
    int32_t taken = -1;
    newer->GetInputConditionID(taken);
    ASSERT_EQ(taken, shared);
    // The older instance may remove the entry only if it is still its own; erasing by id alone
    // would cut the newer one off from its signal.
    older.reset();
    ASSERT_TRUE(gDlgInputConditions.count(shared));
    SetDlgInputConditionSignal(shared, true);
    EXPECT_TRUE(newer->Evaluate(mRun.Get()));
    newer.reset();
    EXPECT_FALSE(gDlgInputConditions.count(shared));
}

TEST_F(DlgRuntimeConditionsTest, SetsOfAnySizeMakeOneInstanceForEachConditionInOrder) {
    for (int32_t count : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(count);
        DlgConditionSet set;
        for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(set.AddCondition(EngineNew<DlgConditionInput>()));
        // Declared outside the block so the ids can still be looked up after the instance is
        // destroyed.
        std::vector<int32_t> ids;
        {
            DlgConditionSetInstance instance(&set);
            ASSERT_EQ(instance.GetNumInstances(), count);
            ASSERT_EQ(instance.End() - instance.Begin(), count);
            for (DlgConditionInstance* const* at = instance.Begin(); at != instance.End(); ++at) {
                auto* input = dynamic_cast<DlgConditionInstanceInput*>(*at);
                ASSERT_NE(input, nullptr);
                // The distance from Begin is the condition's index in the set, which pins the
                // order as well as the count.
                EXPECT_EQ((*at)->mpCondition.Get(), set.GetCondition(int32_t(at - instance.Begin())));
                ids.push_back(input->miUniqueID);
            }
            // The set holds once every input is signalled, the last one too.
            for (int32_t id : ids) {
                // Checked before each signal: with three inputs the set is false with 0, 1 and 2
                // of them signalled, and true only after the third. An empty set skips the loop
                // and holds at once.
                EXPECT_FALSE(instance.Evaluate(mRun.Get()));
                SetDlgInputConditionSignal(id, true);
            }
            EXPECT_TRUE(instance.Evaluate(mRun.Get()));
        }
        for (int32_t id : ids) EXPECT_FALSE(gDlgInputConditions.count(id)) << "every instance goes with the set";
    }
}

// One condition at a time is switched on, checked and switched off again, so each result comes
// from that condition alone.
TEST_F(DlgRuntimeConditionsTest, VisibilityFollowsTheRuleDiesOffAndTheDownstreamSwitch) {
    DlgVisibilityConditions& conditions = mpText->mVisCond;
    Ptr<DlgNodeInstance> first = CreateDlgNodeInstance(mpText, mRun, mDlg);
    const Ptr<DlgContext> run = mRun;
    EXPECT_TRUE(first->IsVisible(mpText, run));
    // A rule flagged but never made is made by its first test, which answers as the new rule does.
    ASSERT_EQ(conditions.mpRule, nullptr);
    conditions.mFlags.Set(DlgVisibilityConditions::eHasRule);
    const bool visibleByNewRule = first->IsVisible(mpText, run);
    ASSERT_NE(conditions.mpRule, nullptr);
    // Compared with the rule's own answer, so the test does not depend on what a new rule returns
    // by default.
    EXPECT_EQ(visibleByNewRule, conditions.mpRule->TestConditions());
    conditions.mFlags.Clear(DlgVisibilityConditions::eHasRule);
    conditions.GetRule()->SetInactive();
    conditions.mFlags.Set(DlgVisibilityConditions::eHasRule);
    EXPECT_FALSE(first->IsVisible(mpText, run));
    // The false rule still exists here; the flag alone decides whether it is consulted.
    conditions.mFlags.Clear(DlgVisibilityConditions::eHasRule);
    EXPECT_TRUE(first->IsVisible(mpText, run));

    // Dies-off: visible until marked, then hidden, also for a new instance reading the stored state.
    conditions.mbDiesOff = true;
    // The setting by itself hides nothing until the node has been marked.
    EXPECT_TRUE(first->IsVisible(mpText, run));
    first->MarkDiedOff(mpText, run);
    EXPECT_FALSE(first->IsVisible(mpText, run));
    Ptr<DlgNodeInstance> second = CreateDlgNodeInstance(mpText, mRun, mDlg);
    EXPECT_FALSE(second->IsVisible(mpText, run));
    // Declared before the context that points to it, so it is destroyed after it.
    PropertySet otherState;
    Ptr<DlgContext> otherRun = new DlgContext(mDlg, eDlgContextRun, nullptr, &otherState);
    Ptr<DlgNodeInstance> elsewhere = CreateDlgNodeInstance(mpText, otherRun, mDlg);
    EXPECT_TRUE(elsewhere->IsVisible(mpText, otherRun)) << "the state is the run's";
    // The mark stays in mState, but it counts only while this setting is on, so the node is
    // visible again below.
    conditions.mbDiesOff = false;

    // Node-type flags 0 skip the downstream test; any kind asked for runs it, which reaches nothing without a
    // manager.
    EXPECT_TRUE(second->IsVisible(mpText, run));
    conditions.mDownstreamVisCond.mNodeTypeFlags = Flags(gDlgNodeClassBits[DlgNodeExit::kClassID]);
    EXPECT_FALSE(second->IsVisible(mpText, run));
    conditions.mDownstreamVisCond.mNodeTypeFlags = Flags();

    // Conditions deleted under the instance leave the object visible.
    mpDlg->Clear(false);
    EXPECT_TRUE(second->IsVisible(nullptr, run));
}

} // namespace dlgruntimeconditionstest
