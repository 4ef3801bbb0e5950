/*
 * Drives playback controllers through frames and checks their time, loops, fades, callbacks and
 * lifetime. Most tests make a controller, start it with Play and one frame that does not move its
 * time, attach logging callbacks, then run UpdateAll and compare state and log. Reaching the end
 * takes two passes: one sets the end flag, the next runs the callbacks and stops or pauses. The
 * fixture holds a reference to the controllers it makes and compares the pool's count before and
 * after, so a leftover reference, including a parent and child holding each other, fails the test.
 */
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Controller = PlaybackController;

// Controllers from the pool, as the engine makes them; every test leaves none behind.
class PlaybackClockTest : public ::testing::Test {
protected:
    // The order matters: the references go first, then the pass without time deletes what nobody
    // holds, and only then is the count meaningful.
    void TearDown() override {
        mHeld.clear();
        Controller::UpdateAllNoTime();
        EXPECT_EQ(Controller::List().GetCount(), mListBefore) << "every pooled controller was deleted";
    }

    // Length and flags are set before the time because SetTime depends on both: with length 0 it
    // would stretch the length to the time, and the looping flag decides between wrapping and
    // clamping. The extra reference in mHeld keeps the controller alive until TearDown.
    Ptr<Controller> Make(float length, float time = 0.0f, uint32_t flags = 0) {
        Ptr<Controller> c(new Controller);
        c->SetLength(length);
        c->mFlags |= flags;
        c->SetTime(time);
        mHeld.push_back(c);
        return c;
    }

    // Static because the callbacks are plain functions that cannot capture the test. The log is
    // shared, so its entries do not tell which controller wrote them.
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    // Usually called after Start, so that the callbacks caused by starting stay out of the log. It
    // clears earlier entries but leaves callbacks on controllers watched before.
    static void Watch(Controller& c) {
        Log().clear();
        c.mEndCallbacks.Add(NewFunction(+[](Controller*&) { Log().push_back("end"); }));
        c.mStoppedCallbacks.Add(NewFunction(+[](Controller*&) { Log().push_back("stopped"); }));
        c.mActiveCallbacks.Add(NewFunction(+[](Controller*&) { Log().push_back("active"); }));
        c.mFadeCallbacks.Add(NewFunction(+[](Controller*&) { Log().push_back("fade"); }));
    }

    std::vector<Ptr<Controller>> mHeld;
    // Read while the fixture is being constructed, before the test body makes anything.
    int32_t mListBefore = Controller::List().GetCount();
};

// Plays the controller and runs the frame that only clears its start.
void Start(Controller& c) {
    c.Play();
    Controller::UpdateAll(0.01f, 0.01f);
}

// A looping time may rest exactly on the length: 1 + 1 stays at 2 with no loop counted, and 1.5 +
// 2.5 = 4 becomes 2 with one loop, not 0 with two. Backwards, 0.5 - 1 = -0.5 becomes 1.5 and also
// counts one loop.
TEST_F(PlaybackClockTest, AStepMovesTheTimeWrapsAndCountsLoopsOrReachesTheEnd) {
    struct Case {
        const char* what;
        float length, time, scale;
        uint32_t flags;
        float dt;
        float expectTime;
        int32_t expectLoops;
        bool expectEnd;
    } cases[] = {
        {"inside the length", 2, 0.5f, 1, 0, 0.5f, 1.0f, 0, false},
        {"past the end", 2, 1.9f, 1, 0, 0.5f, 2.0f, 0, true},
        {"below 0 backwards", 2, 0.2f, -1, 0, 0.5f, 0.0f, 0, true},
        {"looping past the end", 2, 1.5f, 1, Controller::eFlagLooping, 1.0f, 0.5f, 1, false},
        {"looping many lengths at once", 2, 0.0f, 1, Controller::eFlagLooping, 1000000.5f, 0.5f, 500000, false},
        {"looping backwards below 0", 2, 0.5f, -1, Controller::eFlagLooping, 1.0f, 1.5f, 1, false},
        {"looping onto the end", 2, 1.0f, 1, Controller::eFlagLooping, 1.0f, 2.0f, 0, false},
        {"looping onto an exact multiple of the length", 2, 1.5f, 1, Controller::eFlagLooping, 2.5f, 2.0f, 1, false},
        {"without time sync", 2, 0.0f, 1, Controller::eFlagNoTimeSync, 0.5f, 0.0f, 0, false},
        {"driven from outside", 2, 0.5f, 1, Controller::eFlagExternalClock, 0.5f, 0.5f, 0, false},
    };
    for (const Case& c : cases) {
        Ptr<Controller> p = Make(c.length, c.time, c.flags);
        p->mTimeScale = c.scale;
        // SetActive is used in place of Play because Play would hold the time for the first frame.
        p->SetActive(true);
        // An eased fade in progress keeps its phase across a wrap.
        p->mFadeStart = 0.0f;
        p->Advance(c.dt, c.dt);
        EXPECT_FLOAT_EQ(p->mTime, c.expectTime) << c.what;
        EXPECT_FLOAT_EQ(p->GetCurrentTime(), c.expectTime) << c.what;
        EXPECT_EQ(p->mLoops, c.expectLoops) << c.what;
        EXPECT_EQ((p->mFlags & Controller::eFlagEndReached) != 0, c.expectEnd) << c.what;
        // Wrapping once forwards moves the fade's start back by one length of 2. From 1.5 plus 1,
        // the fade's age is 2.5 before the wrap and 0.5 - (-2) = 2.5 after it, so the curve does
        // not jump.
        if (c.expectLoops == 1 && c.scale > 0) {
            EXPECT_FLOAT_EQ(p->mFadeStart, -2.0f) << c.what;
        }
    }
}

// The pass steps each controller inline; Advance is the same step called alone. Both scale by the scene of
// the controller's root, which a root without a scene, or whose scene is gone, skips.
TEST_F(PlaybackClockTest, ThePassAndAdvanceScaleByTheRootsSceneWhileItLives) {
    // A step of 0.25 from 0.5 gives 0.75 unscaled and 1.0 under the scene's scale of 2, so the
    // expected time shows whether the scale was applied.
    enum How { eNoScene, eOwnScene, eRootsScene, eSceneGone };
    const struct Case {
        const char* what;
        How how;
        float expectTime;
    } cases[] = {
        {"a root without a scene", eNoScene, 0.75f},
        {"a root in a scene running twice as fast", eOwnScene, 1.0f},
        {"a child of a root in that scene", eRootsScene, 1.0f},
        {"a root whose scene was deleted", eSceneGone, 0.75f},
    };
    for (const bool pass : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (pass ? " (pass)" : " (Advance)");
            auto scene = std::make_unique<Scene>();
            scene->mTimeScale = 2.0f;
            Ptr<Controller> root = Make(4.0f, 0.5f);
            Ptr<Controller> p = root;
            if (c.how == eRootsScene) {
                p = Make(4.0f, 0.5f);
                p->SetParent(root.Get());
            }
            // In the child case the scene is given to the child, and the root gets no call of its
            // own.
            if (c.how != eNoScene) p->SetScene(scene.get());
            // The scene goes away while the controller still has it set; the later steps must then
            // run unscaled and not touch the deleted scene.
            if (c.how == eSceneGone) scene.reset();
            // The child's own request first: started after its root it would only be active through it.
            Start(*p);
            if (p != root) Start(*root);
            // Starting the root runs a second frame, in which the child started before it may
            // already move, so the time is put back to a known value.
            p->SetTime(0.5f);
            if (pass)
                Controller::UpdateAll(0.25f, 0.25f);
            else
                p->Advance(0.25f, 0.25f);
            EXPECT_FLOAT_EQ(p->mTime, c.expectTime) << what;
            EXPECT_FLOAT_EQ(p->GetCurrentTime(), c.expectTime) << what;
            // Parent and child hold references to each other. Without this the pair would outlive
            // the fixture's references and the count in TearDown would be off.
            if (c.how == eRootsScene) p->Detach();
        }
    }
}

// From 1.9 a step of 0.5 is clamped to 2 and only sets the flag, with the log still empty. The
// following pass acts on the flag and clears it. With eFlagEndPause the controller counts as done
// yet stays active and paused, and neither "active" nor "stopped" is logged.
TEST_F(PlaybackClockTest, TheUpdateAfterTheEndEndsStopsAndFinishesOrPausesAtTheEnd) {
    struct Case {
        uint32_t flags;
        std::vector<std::string> expectLog;
        bool expectActive, expectPaused;
    } cases[] = {
        {0, {"end", "active", "stopped"}, false, false},
        {Controller::eFlagEndPause, {"end"}, true, true},
    };
    for (const Case& c : cases) {
        Ptr<Controller> p = Make(2.0f, 1.9f, c.flags);
        Start(*p);
        Watch(*p);
        Controller::UpdateAll(0.5f, 0.5f);
        EXPECT_FLOAT_EQ(p->mTime, 2.0f);
        EXPECT_TRUE(p->mFlags & Controller::eFlagEndReached);
        EXPECT_TRUE(Log().empty());
        Controller::UpdateAll(0.5f, 0.5f);
        EXPECT_EQ(Log(), c.expectLog);
        EXPECT_TRUE(p->IsDone());
        EXPECT_FALSE(p->mFlags & Controller::eFlagEndReached);
        EXPECT_EQ(p->IsActiveInTree(), c.expectActive);
        EXPECT_EQ((p->mFlags & Controller::eFlagPaused) != 0, c.expectPaused);
        EXPECT_FLOAT_EQ(p->mTime, 2.0f);
    }
}

// The first 0.5 after Play is swallowed whole and the second counts in full. The short controller
// survives its start frame and is ended by the pass after it, with the same callbacks as a normal
// end.
TEST_F(PlaybackClockTest, PlayHoldsTheTimeForOneFrameAndATooShortControllerIsKilled) {
    Ptr<Controller> p = Make(2.0f);
    p->Play();
    Controller::UpdateAll(0.5f, 0.5f);
    EXPECT_EQ(p->mTime, 0.0f);
    Controller::UpdateAll(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(p->mTime, 0.5f);

    Ptr<Controller> shortOne = Make(0.00005f);
    Start(*shortOne);
    Watch(*shortOne);
    Controller::UpdateAll(0.5f, 0.5f);
    EXPECT_EQ(Log(), (std::vector<std::string>{"end", "active", "stopped"}));
    EXPECT_TRUE(shortOne->IsDone());
}

TEST_F(PlaybackClockTest, SetTimeKeepsTheTimeInsideTheLengthAndRefusesWildTimes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float length, time;
        uint32_t flags;
        float expectLength, expectTime;
    } cases[] = {
        {0, 3, 0, 3, 3},
        {2, -0.5f, 0, 2, 1.5f},
        {2, 5, 0, 2, 2},
        {2, 5, Controller::eFlagLooping, 2, 1},
        {2, nan, 0, 2, 0},
        {0, inf, 0, 0, 0},
        {0, 1e30f, 0, 0, 0},
        {0, -2e30f, 0, 0, 0},
        // Inside the length, at its ends and just outside.
        {2, 1.25f, 0, 2, 1.25f},
        {2, 2, 0, 2, 2},
        {2, 0, 0, 2, 0},
        {2, -0.0f, 0, 2, 0},
        {2, 1e-30f, 0, 2, 1e-30f},
        {2, 1.5f, Controller::eFlagLooping, 2, 1.5f},
        {2, 2.0000002f, 0, 2, 2},
        {2e31f, 1.5e30f, 0, 2e31f, 0},
    };
    for (const Case& c : cases) {
        Ptr<Controller> p = Make(c.length, 0.0f, c.flags);
        p->SetTime(c.time);
        EXPECT_EQ(p->mLength, c.expectLength) << c.length << " " << c.time;
        EXPECT_FLOAT_EQ(p->mTime, c.expectTime) << c.length << " " << c.time;
        EXPECT_FLOAT_EQ(p->GetCurrentTime(), c.expectTime) << c.length << " " << c.time;
    }
}

TEST_F(PlaybackClockTest, FadesFollowTheirCurveAndEndAsAsked) {
    // Eased 0 to 1 over a second.
    Ptr<Controller> eased = Make(10.0f);
    Start(*eased);
    eased->FadeTo(1.0f, 0.0f, 1.0f, false, 1);
    // The curve lies halfway between linear and smoothstep: at a quarter of the way those give
    // 0.25 and 0.15625, whose mean is 0.203125.
    const float expect[] = {0.203125f, 0.5f, 0.796875f, 1.0f};
    for (float e : expect) {
        Controller::UpdateAll(0.25f, 0.25f);
        EXPECT_FLOAT_EQ(eased->mContribution, e);
    }
    EXPECT_FALSE(eased->mFlags & Controller::eFlagFading);

    // FadeOut with nothing to fade stops inside the call.
    for (float duration : {0.0f, 1.0f}) {
        Ptr<Controller> p = Make(10.0f);
        Start(*p);
        if (duration > 0) p->SetContribution(0.0f);
        Watch(*p);
        p->FadeOut(duration, 0);
        EXPECT_EQ(Log(), (std::vector<std::string>{"active", "stopped"})) << duration;
        EXPECT_TRUE(p->IsDone());
    }

    // A linear fade-out ends the controller once it reaches 0.
    Ptr<Controller> out = Make(10.0f);
    Start(*out);
    // Going from 1 to 0 over 0.5 seconds takes two steps of 0.25. The second logs "fade" and sets
    // the end flag; the callbacks of the end wait for the pass after it.
    out->FadeOut(0.5f, 0);
    Watch(*out);
    Controller::UpdateAll(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(out->mContribution, 0.5f);
    Controller::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(Log(), (std::vector<std::string>{"fade"}));
    EXPECT_TRUE(out->mFlags & Controller::eFlagEndReached);
    Controller::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(Log(), (std::vector<std::string>{"fade", "end", "active", "stopped"}));

    // FadeTo with pause at the end pauses instead of stopping.
    Ptr<Controller> paused = Make(10.0f);
    Start(*paused);
    paused->FadeTo(0.5f, 1.0f, 0.0f, true, 0);
    // Two passes complete the fade, and the third gives the controller the pass in which an end
    // would otherwise be handled.
    for (int i = 0; i < 3; ++i) Controller::UpdateAll(0.25f, 0.25f);
    EXPECT_TRUE(paused->mFlags & Controller::eFlagPaused);
    EXPECT_TRUE(paused->IsActiveInTree());
    EXPECT_FALSE(paused->IsDone());
}

// The child's own weight rises to 0.6, but under the parent it never counts for more than 0.4 *
// 0.6 = 0.24. A fade that waited for the effective weight to reach 0.6 would run for ever.
TEST_F(PlaybackClockTest, ARisingFadeUnderAWeakParentStillEnds) {
    Ptr<Controller> parent = Make(10.0f);
    Ptr<Controller> child = Make(10.0f);
    parent->SetContribution(0.4f);
    child->SetContribution(0.6f);
    child->SetParent(parent.Get());
    EXPECT_FLOAT_EQ(child->mEffectiveContribution, 0.24f);
    Start(*parent);
    child->SetActive(true);
    child->FadeTo(1.0f, 0.0f, 0.6f, false, 0);
    EXPECT_EQ(child->mContribution, 0.0f);
    Watch(*child);
    // The one-second fade needs four passes; the limit of eight turns an endless fade into a
    // failure instead of a hang.
    for (int i = 0; i < 8 && (child->mFlags & Controller::eFlagFading); ++i) Controller::UpdateAll(0.25f, 0.25f);
    EXPECT_FALSE(child->mFlags & Controller::eFlagFading) << "the fade ends at the local target";
    EXPECT_FLOAT_EQ(child->mContribution, 0.6f);
    EXPECT_FLOAT_EQ(child->mEffectiveContribution, 0.24f);
    EXPECT_EQ(Log(), (std::vector<std::string>{"fade"}));

    // A crossfade to -1 hands the outgoing weight over.
    Ptr<Controller> incoming = Make(10.0f);
    incoming->SetContribution(0.0f);
    Controller::CrossFade(child, incoming, 1.0f, -1.0f, 0);
    // The weight handed over is the effective 0.24, what the outgoing controller really
    // contributed, and not its local 0.6.
    EXPECT_FLOAT_EQ(incoming->mFadeTo, 0.24f);
    EXPECT_TRUE(child->mFlags & Controller::eFlagFadingOut);
    // Parent and child hold each other until the parent stops.
    parent->Finish();
}

TEST_F(PlaybackClockTest, AParentThatStopsLetsItsChildrenGo) {
    Ptr<Controller> parent = Make(10.0f);
    Ptr<Controller> child = Make(10.0f);
    child->SetParent(parent.Get());
    child->SetSoundVolume(0.5f);
    parent->SetSoundVolume(0.5f);
    EXPECT_FLOAT_EQ(child->mEffectiveSoundVolume, 0.25f);
    parent->Finish();
    EXPECT_EQ(child->GetParent(), nullptr);
    // Once the parent has stopped, its list of stopped callbacks is empty, so nothing there can
    // still refer to the child.
    EXPECT_EQ(parent->mStoppedCallbacks.Count(), 0);
    EXPECT_FLOAT_EQ(child->mEffectiveSoundVolume, 0.5f);
}

TEST_F(PlaybackClockTest, DroppingTheScriptReferenceStopsWhatWouldRunOnUnlessItDrifts) {
    struct Case {
        uint32_t flags;
        bool expectStopped;
    } cases[] = {
        {Controller::eFlagLooping, true},
        {Controller::eFlagLooping | Controller::eFlagDrift, false},
        {0, false},
    };
    // A looping controller would never end by itself, so losing its script reference stops it. One
    // that does not loop runs out on its own and is left alone, as is a looping one with the drift
    // flag.
    MetaClassDescription* type = TypeDescriptionOf<Controller>();
    for (const Case& c : cases) {
        Ptr<Controller> p = Make(2.0f, 0.0f, c.flags);
        Start(*p);
        // The fixture still holds the controller, so releasing the script's reference cannot
        // delete it before it is inspected.
        MetaPerformOperation(p.Get(), type, nullptr, MetaOperation_ScriptRefAdd, nullptr);
        MetaPerformOperation(p.Get(), type, nullptr, MetaOperation_ScriptRefRelease, nullptr);
        EXPECT_EQ(p->IsDone(), c.expectStopped) << c.flags;
        EXPECT_EQ(p->IsActiveInTree(), !c.expectStopped) << c.flags;
    }
}

// Callbacks of the pass reach into the list: none of these may make the pass read a freed controller.
TEST_F(PlaybackClockTest, CallbacksThatReleaseKillMakeOrSweepLeaveThePassSound) {
    // Both are static so that the callback, a plain function, can reach them.
    static Ptr<Controller> sVictim;
    static Ptr<Controller> sMade;
    const int32_t before = Controller::List().GetCount();
    {
        Ptr<Controller> ending = Make(1.0f, 0.0f);
        // Made without Make, since a reference in mHeld would keep the victim alive when the
        // callback drops it.
        Ptr<Controller> next(new Controller);
        next->SetLength(1.0f);
        sVictim = next;
        Start(*ending);
        next->Play();
        // Setting the flag by hand makes the very next pass run the end callbacks, without playing
        // up to the end.
        ending->mFlags |= Controller::eFlagEndReached;
        ending->mEndCallbacks.Add(NewFunction(+[](Controller*&) {
            // KillAll runs this callback again from inside itself. The victim is already null by
            // then, which ends the recursion after one level.
            if (!sVictim) return; // KillAll below ends this controller again
            sVictim->Kill();
            sVictim = nullptr; // the last reference to the controller the pass reads next
            sMade = Ptr<Controller>(new Controller);
            Controller::UpdateAllNoTime();
            Controller::KillAll();
        }));
        // From here sVictim is the only reference left, so clearing it in the callback really
        // releases the controller in the middle of the pass.
        next = nullptr;
        Controller::UpdateAll(0.1f, 0.1f);
        EXPECT_TRUE(ending->IsDone());
        EXPECT_TRUE(sMade);
        // A static reference would outlast the test and keep the new controller in the pool's
        // count.
        sMade = nullptr;
        mHeld.clear();
    }
    Controller::UpdateAllNoTime();
    EXPECT_EQ(Controller::List().GetCount(), before);
}

TEST_F(PlaybackClockTest, KillAllEndsEveryControllerAndDeletesTheUnreferenced) {
    Ptr<Controller> kept = Make(2.0f);
    Start(*kept);
    new Controller; // nobody's
    Watch(*kept);
    Controller::KillAll();
    EXPECT_EQ(Log(), (std::vector<std::string>{"end", "active", "stopped"}));
    EXPECT_TRUE(kept->IsDone());
    // One more than before: the referenced controller is ended but stays, and the one without
    // references is gone.
    EXPECT_EQ(Controller::List().GetCount(), mListBefore + 1);
}

} // namespace
