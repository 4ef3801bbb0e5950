/*
 * Plays and stops idles through IdleManager's groups on an open scene and follows their priorities
 * and fades frame by frame. A request goes to a group by slot number, and the slot moves its
 * controllers from fading in to current, and to fading out on a stop, as Frame advances playback.
 * A group whose slots have all gone quiet stays until the manager's Update runs, so tests that
 * expect it to vanish must call Update themselves. The manager is created after the scene opens
 * and destroyed before the scene is torn down.
 */
#include "chore/ActingSceneTestSupport.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/IdleSlots.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/props/PropertySet.h"

#include <gtest/gtest.h>

namespace {

// Fixture with one agent, a manager and three idle chores, all made anew for each test.
class IdleSlotsTest : public actingtest::ActingSceneTest {
protected:
    void SetUp() override {
        ActingSceneTest::SetUp();
        Add("Raven", Vector3(0, 0, 0));
        Open();
        OpenMore();
        mpManager = IdleManager::Create();
        mBreathe = NewChore("breathe.chore");
        mSway = NewChore("sway.chore");
        mNod = NewChore("nod.chore");
    }
    void TearDown() override {
        IdleManager::Destroy();
        EXPECT_EQ(IdleManager::Get(), nullptr);
        // A frame of no duration gives controllers and chore instances one more update after the
        // manager is gone, while the scene still exists.
        Frame(0.0f);
        ActingSceneTest::TearDown();
    }
    // A looping idle of one agent that plays nothing but its time.
    static Handle<Chore> NewChore(const char* name) {
        auto* chore = EngineNew<Chore>();
        chore->mName = name;
        chore->mLength = 2.0f;
        // The name has to match the agent that SetUp adds to the scene.
        chore->AddAgent("Raven");
        return Handle<Chore>(HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true, Symbol(name)));
    }
    static void Frame(float dt) {
        // Controllers advance first, so the chore instances update after this frame's times and
        // fades have been set.
        PlaybackController::UpdateAll(dt, dt);
        ChoreInst::UpdateAll();
    }
    static void Frames(float seconds) {
        // The small tolerance absorbs rounding in the summed steps. For 0.3 seconds the loop runs
        // at t = 0 to 0.25, six steps; without it a sum just under 0.3 could add a seventh.
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.05f) Frame(0.05f);
    }
    // A controller counts as ended when it is done or no longer active in its tree, whichever way
    // the slot let go of it.
    static bool Ended(const Ptr<PlaybackController>& controller) {
        return controller->IsDone() || !controller->IsActiveInTree();
    }

    // Not deleted here: Create hands it out and the static Destroy in TearDown ends it.
    IdleManager* mpManager = nullptr;
    Handle<Chore> mBreathe, mSway, mNod;
};

TEST_F(IdleSlotsTest, AnIdleFadesInEasedThenTheNextReplacesItOneStepAbove) {
    IdleGroup* group = mpManager->FindOrCreateGroup(Symbol("DlgContext1"), true);
    ASSERT_NE(group, nullptr);
    // CreateGroup refuses a key that is already in use, whereas FindOrCreateGroup answers the
    // existing group.
    EXPECT_EQ(mpManager->CreateGroup(Symbol("DlgContext1")), nullptr);
    // The default style with a time of -1 takes the slot's own setting, seen below as a fade of
    // 0.25 seconds.
    ASSERT_TRUE(group->Play(2, mBreathe, eIdleTransitionUseDefault, -1.0f));
    IdleInstance* slot = group->FindInstance(2);
    ASSERT_EQ(slot->mFadingIn.GetSize(), 1);
    // This pointer keeps the controller available for checks after the slot has dropped it.
    Ptr<PlaybackController> first = slot->mFadingIn[0];
    EXPECT_EQ(first->mPriority, 100);
    EXPECT_EQ(first->mFadeMode, 1);
    EXPECT_FLOAT_EQ(first->mFadeDuration, 0.25f);
    EXPECT_TRUE(first->IsLooping());
    // After 0.1 of 0.25 seconds the idle is only partly in, so it is not yet the current one.
    Frames(0.1f);
    EXPECT_GT(first->mContribution, 0.0f);
    EXPECT_LT(first->mContribution, 1.0f);
    EXPECT_EQ(slot->mpCurrent.Get(), nullptr);
    // The total of 0.3 seconds passes the 0.25 of the fade, and only then does the controller
    // become current.
    Frames(0.2f);
    EXPECT_EQ(slot->mpCurrent.Get(), first.Get());
    EXPECT_EQ(slot->mFadingIn.GetSize(), 0);
    EXPECT_EQ(slot->mNextPriority, 101);

    // The second fades in above the first, which ends only once the second covers it.
    group->Play(2, mSway, eIdleTransitionUseDefault, -1.0f);
    ASSERT_EQ(slot->mFadingIn.GetSize(), 1);
    Ptr<PlaybackController> second = slot->mFadingIn[0];
    EXPECT_EQ(second->mPriority, 101);
    Frames(0.1f);
    EXPECT_FALSE(Ended(first));
    Frames(0.2f);
    EXPECT_TRUE(Ended(first));
    EXPECT_EQ(slot->mpCurrent.Get(), second.Get());
    // Once the older idle has ended, the survivor returns to the base of 100, so priorities do not
    // climb with every play.
    EXPECT_EQ(second->mPriority, 100);

    // Three quick plays: the last to complete wins and the earlier ones end with it.
    group->Play(2, mBreathe, eIdleTransitionLinear, 0.2f);
    group->Play(2, mNod, eIdleTransitionLinear, 0.2f);
    ASSERT_EQ(slot->mFadingIn.GetSize(), 2);
    Ptr<PlaybackController> earlier = slot->mFadingIn[0];
    Ptr<PlaybackController> last = slot->mFadingIn[1];
    // The current idle holds 100, so the two new ones take 101 and 102.
    EXPECT_EQ(last->mPriority, 102);
    Frames(0.3f);
    EXPECT_EQ(slot->mpCurrent.Get(), last.Get());
    EXPECT_TRUE(Ended(earlier));
    EXPECT_TRUE(Ended(second));

    // Time 0 switches at once, whatever the style.
    group->Play(2, mSway, eIdleTransitionEase, 0.0f);
    // No frame has run since the play, so the switch must happen inside the call itself.
    EXPECT_EQ(slot->mFadingIn.GetSize(), 0);
    ASSERT_NE(slot->mpCurrent.Get(), nullptr);
    EXPECT_NE(slot->mpCurrent.Get(), last.Get());
    EXPECT_TRUE(Ended(last));
    EXPECT_EQ(slot->mpCurrent->mPriority, 100);
}

TEST_F(IdleSlotsTest, StoppedSlotsFadeOutAndTheNextUpdateFreesTheirGroup) {
    struct Case {
        const char* what;
        bool settle;      // let the idle become current before stopping
        bool emptyChore;  // stop by playing an empty chore
        int32_t style;
        float time;
        float wait; // before the group may go
    };
    // A wait of 0.3 outlasts the 0.25-second fade. Rows with a wait of 0 must be finished without
    // a single frame.
    const Case cases[] = {
        {"stop with the slot's setting", true, false, eIdleTransitionUseDefault, -1.0f, 0.3f},
        {"an empty chore stops the slot", true, true, eIdleTransitionUseDefault, -1.0f, 0.3f},
        {"immediate stop", true, false, eIdleTransitionImmediate, -1.0f, 0.0f},
        {"play then stop in one frame", false, false, eIdleTransitionUseDefault, -1.0f, 0.0f},
        {"play then an empty chore in one frame", false, true, eIdleTransitionLinear, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        // Every row uses the same key, which also requires that the row before has freed its
        // group.
        const Symbol key("DlgContext7");
        IdleGroup* group = mpManager->FindOrCreateGroup(key, true);
        group->Play(3, mBreathe, eIdleTransitionUseDefault, -1.0f);
        // A second slot starts at once and is stopped at once below, so slot 3 alone decides how
        // long the group lives.
        group->Play(4, mNod, eIdleTransitionUseDefault, 0.0f);
        if (c.settle) Frames(0.3f);
        Ptr<PlaybackController> playing = c.settle ? group->FindInstance(3)->mpCurrent : group->FindInstance(3)->mFadingIn[0];
        // An empty chore acts as a stop with the same style and time. In the last row the stop
        // must still be immediate although 0.5 seconds are asked for, because no frame has passed
        // since the play.
        if (c.emptyChore)
            group->Play(3, Handle<Chore>(), c.style, c.time);
        else
            group->Stop(3, c.style, c.time);
        group->Stop(4, eIdleTransitionImmediate, -1.0f);
        if (c.wait > 0.0f) {
            EXPECT_EQ(group->FindInstance(3)->mFadingOut.GetSize(), 1) << c.what;
            // An update during the fade must keep the group, since one of its slots is still
            // active.
            mpManager->Update();
            EXPECT_EQ(mpManager->FindGroup(key), group) << c.what;
            Frames(c.wait);
        }
        EXPECT_FALSE(group->FindInstance(3)->IsActive()) << c.what;
        EXPECT_TRUE(Ended(playing)) << c.what;
        // This update may free the group, so the group pointer must not be used after it.
        mpManager->Update();
        EXPECT_EQ(mpManager->FindGroup(key), nullptr) << c.what;
        Frame(0.0f);
    }
}

TEST_F(IdleSlotsTest, ClearingTheManagerEndsEveryIdleAtOnce) {
    IdleGroup* group = mpManager->FindOrCreateGroup(Symbol("a"), true);
    group->Play(1, mBreathe, eIdleTransitionUseDefault, 0.0f);
    Ptr<PlaybackController> playing = group->FindInstance(1)->mpCurrent;
    // This idle is still fading in when the manager is cleared, while the one in the first group
    // is already current.
    mpManager->FindOrCreateGroup(Symbol("b"), true)->Play(2, mSway, eIdleTransitionEase, 1.0f);
    EXPECT_EQ(mpManager->GetGroupCount(), 2);
    mpManager->Update();
    EXPECT_EQ(mpManager->GetGroupCount(), 2);
    mpManager->Clear();
    EXPECT_EQ(mpManager->GetGroupCount(), 0);
    EXPECT_TRUE(Ended(playing));
}

TEST_F(IdleSlotsTest, TheWrittenDefaultsPlayIdlesAtPriorityMinus998) {
    // The defaults must be written before they are looked up or played. Without them the first
    // test sees a base priority of 100.
    FillDefaultIdleProperties(*mpPreferences);
    for (int32_t slot : {1, 2, 11}) {
        IdleSlotDefaults* defaults = GetIdleSlotDefaults(slot);
        ASSERT_NE(defaults, nullptr) << slot;
        // Slot 1 is the background and the numbering of the others starts behind it, so slot 2 is
        // "Idle Slot 1" and slot 11 is "Idle Slot 10".
        EXPECT_EQ(defaults->mSlotFriendlyName, Symbol(slot == 1 ? "Background Slot" : slot == 2 ? "Idle Slot 1" : "Idle Slot 10"));
        EXPECT_FLOAT_EQ(defaults->mTransitionOutDefault.mTransitionTime, 0.25f);
        EXPECT_EQ(defaults->mTransitionInDefault.mTransitionStyle, eIdleTransitionEase);
    }
    IdleGroup* group = mpManager->FindOrCreateGroup(Symbol("DlgContext2"), true);
    group->Play(2, mBreathe, eIdleTransitionUseDefault, -1.0f);
    EXPECT_EQ(group->FindInstance(2)->mFadingIn[0]->mPriority, -998);
    Frames(0.3f);
    // The next priority is one step above the base: -998 + 1 = -997.
    EXPECT_EQ(group->FindInstance(2)->mNextPriority, -997);
    // The overrides come first.
    group->FindInstance(2)->mOverrides.mBasePriority = 5;
    group->Play(2, mSway, eIdleTransitionUseDefault, 0.0f);
    EXPECT_EQ(group->FindInstance(2)->mpCurrent->mPriority, 5);
}

} // namespace
