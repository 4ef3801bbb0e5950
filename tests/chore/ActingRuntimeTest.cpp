/*
 * Plays idles on two agents of an open scene through ActingRuntime and checks the statuses,
 * controllers and properties that result. A request names a slot, an agent, a palette class and a
 * group; when accepted it puts a status in that slot's table, and an older status of the slot
 * stays behind it until it has faded and been purged. Frames are stepped by hand, so a test reads
 * a status either straight after the call or after a known stretch of time. The last three tests
 * hang a one-shot action on a callback and let it end or make statuses while the runtime is still
 * at work.
 */
#include "chore/ActingSceneTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/meta/CallbackEntries.h"

#include <functional>
#include <memory>

namespace {

using actingtest::ActingSceneTest;
using Status = PaletteClassStatus;

// Bob idles in the "calm" class of "bob.style": groups Calm (calm.anm, 2 s) and Shaky (shaky.anm, 4 s).
class ActingRuntimeTest : public ActingSceneTest {
public:
    void SetUp() override {
        ActingSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        TypeDescriptionOf<Chore>();
        TypeDescriptionOf<ChoreInst>();
        for (const char* name : {"Bob", "Ann"}) ASSERT_NE(Add(name, Vector3(0, 0, 0), false), nullptr);
        Open();
        ActingRuntime::Install(nullptr);
        MakeAnimation("calm.anm", 2.0f);
        MakeAnimation("shaky.anm", 4.0f);
        // Length zero serves the test where time divided by length gives no phase to carry over.
        MakeAnimation("still.anm", 0.0f);
        mpGuide = Guide("bob", {{"calm", {"Calm", "Shaky"}}, {"brisk", {"Brisk"}}});
        mpCalm = mpGuide->FindPaletteClassByName("calm");
        mpCalm->FindGroupByName("Calm")->mIdle.mhAnim = Handle<Animation>("calm.anm");
        mpCalm->FindGroupByName("Shaky")->mIdle.mhAnim = Handle<Animation>("shaky.anm");
        mpGuideHandle = mGuides.back().first;
    }
    // The runtime, the scene and the controllers go while the chores they may play still exist.
    // The chores belong to mChores, so their records are emptied before the chores are deleted;
    // otherwise the handle table would still point at deleted objects when the base fixture tears
    // down.
    void TearDown() override {
        ActingRuntime::Uninstall();
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        for (HandleBase& record : mChoreRecords) record.GetHandleObjectInfo()->mpObject.store(nullptr);
        mChoreRecords.clear();
        mChores.clear();
        ActingSceneTest::TearDown();
    }

    // The animation is left to its table record: unlike the chores, it has no owner in the
    // fixture, and no test deletes it.
    static void MakeAnimation(const char* name, float length) {
        auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        animation->mLength = length;
        HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name));
    }
    // The name has to be a group of mpCalm, because the lookup is dereferenced without a check;
    // "Brisk" belongs to the other class and would not be found.
    int32_t Group(const char* name) const { return mpCalm->FindGroupByName(name)->miUniqueID; }
    // A null group is passed on as -1, which asks for the class's default group. The default owner
    // is -1 too, and later tests rely on that when they call StopActingForOwner(-1) to reach
    // statuses requested here without an owner. Public access lets the action tables call it
    // through a fixture reference.
    bool Request(int32_t slot, const char* group, const char* agent = "Bob", int32_t owner = -1) {
        return ActingRuntime::SetStyleSlotPaletteClass(slot, agent, mpGuideHandle, mpCalm, false,
                                                       group ? Group(group) : -1, owner);
    }
    static Status* Current(int32_t slot = 1, const char* agent = "Bob") {
        return ActingRuntime::GetCurrentStatus(slot, agent);
    }
    // Counts every status the slot still holds for the agent, so a cross-fade shows as 2 until the
    // old one is purged. An agent the table has no entry for counts as 0.
    static size_t Count(int32_t slot = 1, const char* agent = "Bob") {
        const StyleSlotStatusTable& table = ActingRuntime::GetTable(slot);
        const auto found = table.find(String(agent));
        return found == table.end() ? 0 : found->second.size();
    }
    // As the frame runs them: controllers, the periodic list, then the key callbacks queued meanwhile.
    static void Frame(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        Periodic::UpdateAll();
        PropertySet::FlushPendingCallbacks();
    }
    // Each chore is allocated on its own, so its address, which the handle record stores, stays
    // the same when mChores grows.
    Chore& NewChore(const char* name, const char* agent = "default") {
        mChores.push_back(std::make_unique<Chore>());
        Chore& chore = *mChores.back();
        chore.mName = name;
        chore.mLength = 1.0f;
        chore.AddAgent(agent);
        mChoreRecords.push_back(
            HandleBase(HandleObjectInfoTable::CreateForObject(&chore, TypeDescriptionOf<Chore>(), true, Symbol(name))));
        return chore;
    }

    StyleGuide* mpGuide = nullptr;
    ActingPaletteClass* mpCalm = nullptr;
    Handle<StyleGuide> mpGuideHandle;
    // Owns the chores; mChoreRecords below holds the table records that point at them and has to
    // be emptied first.
    std::vector<std::unique_ptr<Chore>> mChores;
    std::vector<HandleBase> mChoreRecords;
};

// A request that resolves to the class and group already current is refused. Here -1 and "Calm"
// resolve to the same group, so two of the three calls answer false and the table keeps a single
// status.
TEST_F(ActingRuntimeTest, TheSameClassAndGroupTwicePlaysOnceAndGroupMinusOneIsTheDefault) {
    mpCalm->mDefaultPaletteGroupID = Group("Calm");
    EXPECT_TRUE(Request(1, nullptr));
    EXPECT_EQ(Current()->mPaletteGroupID, Group("Calm"));
    EXPECT_FALSE(Request(1, "Calm"));
    EXPECT_FALSE(Request(1, nullptr));
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(Current()->mState, Status::eStatusTransitionIn);
    ASSERT_TRUE(Current()->mpController);
    EXPECT_EQ(Current()->mpController->mPriority, -600);
    EXPECT_TRUE(Current()->mpController->IsLooping());

    // 999 is no group's id, so the lookup of the default falls back to the first group of the
    // class instead of failing the request.
    mpCalm->mDefaultPaletteGroupID = 999;
    EXPECT_TRUE(Request(2, nullptr, "Ann"));
    EXPECT_EQ(Current(2, "Ann")->mPaletteGroupID, mpCalm->GetGroups()[0]->miUniqueID)
        << "a default id that names no group: the first group";
    // The fifth slot has its own table.
    EXPECT_TRUE(Request(5, "Calm"));
    EXPECT_EQ(Count(5), 1u);
    EXPECT_EQ(Count(1), 1u);
}

TEST_F(ActingRuntimeTest, ASecondGroupCrossFadesInPhaseAndTakesTheBasePriorityWhenTheOldGoes) {
    ASSERT_TRUE(Request(1, "Calm"));
    Frame(0.6f);
    Frame(0.9f);
    Status* calm = Current();
    EXPECT_EQ(calm->mState, Status::eStatusPlaying);
    Ptr<PlaybackController> calmController = calm->mpController;
    // The phase is compared as a share of the length, since the two idles differ in length: if
    // Calm stood at 0.9 of its 2 s, a share of 0.45, Shaky would have to begin at 1.8 of its 4 s.
    const float fraction = calmController->GetCurrentTime() / calmController->mLength;

    ASSERT_TRUE(Request(1, "Shaky"));
    Status* shaky = Current();
    ASSERT_NE(shaky, calm);
    EXPECT_EQ(shaky->mpPrevious, calm);
    EXPECT_EQ(shaky->mPriority, -599);
    ASSERT_TRUE(shaky->mpController);
    EXPECT_EQ(shaky->mpController->mPriority, -599);
    EXPECT_NEAR(shaky->mpController->GetCurrentTime() / shaky->mpController->mLength, fraction, 1e-4f);
    EXPECT_FLOAT_EQ(shaky->mpController->mFadeDuration, 0.5f);
    EXPECT_EQ(calm->mState, Status::eStatusPlaying) << "the old idle plays on while the new one fades in";

    // Twenty frames of 0.1 s are four times the 0.5 s fade. The bound makes a fade that never ends
    // fail the test instead of hanging it.
    for (int i = 0; i < 20 && shaky->mState != Status::eStatusPlaying; ++i) Frame(0.1f);
    EXPECT_EQ(shaky->mState, Status::eStatusPlaying);
    EXPECT_EQ(calm->mState, Status::eStatusFadingOut);
    EXPECT_FLOAT_EQ(calmController->mFadeDuration, 0.01f);
    // The purge takes the old status away, so calm must not be read after this loop.
    for (int i = 0; i < 5 && Count() > 1; ++i) Frame(0.1f);
    EXPECT_EQ(Count(), 1u) << "the old status is purged once finished";
    EXPECT_EQ(Current(), shaky);
    EXPECT_EQ(shaky->mPriority, -600);
    EXPECT_EQ(shaky->mpController->mPriority, -600);
    EXPECT_EQ(shaky->mpPrevious, nullptr);
}

// With the preference on, the slot decides the priorities. Slot 1 keeps the usual pair, new at
// -599 over old at -600. In slot 2 the new idle starts at the base of -600 and the old one drops
// to -601, so the new one is still on top. In slot 3 both stand at -600. No frame runs, so both
// statuses of a slot are still there to be read.
TEST_F(ActingRuntimeTest, FixingPopInStartsSlotsAboveOneAtTheBaseAndDropsTheOldOfSlotTwo) {
    mpPreferences->SetKeyValue<bool>(Symbol("Fix Pop In Additive Idle Transitions"), true, true);
    const struct {
        int32_t slot;
        int32_t incoming;
        int32_t outgoing;
    } cases[] = {{1, -599, -600}, {2, -600, -601}, {3, -600, -600}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Request(c.slot, "Calm"));
        Status* old = Current(c.slot);
        ASSERT_TRUE(Request(c.slot, "Shaky"));
        EXPECT_EQ(Current(c.slot)->mPriority, c.incoming) << c.slot;
        EXPECT_EQ(old->mPriority, c.outgoing) << c.slot;
        EXPECT_EQ(old->mpController->mPriority, c.outgoing) << c.slot;
    }
}

// A negative override counts as not set. The incoming group is asked first, then the outgoing one
// if there is one, then the preference, which gives 0.5 until the test changes it. So -1 in and
// 0.3 out gives 0.3, while the same pair without the outgoing group gives 0.5.
TEST_F(ActingRuntimeTest, TransitionTimesComeFromTheGroupsThenThePreference) {
    ActingPaletteGroup in, out;
    const struct {
        float incoming;
        float outgoing;
        bool withOutgoing;
        float expected;
    } cases[] = {
        {0.8f, 0.3f, true, 0.8f}, {-1.0f, 0.3f, true, 0.3f}, {-1.0f, -1.0f, true, 0.5f},
        {0.8f, 0.3f, false, 0.8f}, {-1.0f, 0.3f, false, 0.5f},
    };
    for (const auto& c : cases) {
        in.mIdleTransitionTimeOverride = c.incoming;
        out.mIdleTransitionTimeOverride = c.outgoing;
        EXPECT_FLOAT_EQ(ActingRuntime::GetIdleTransitionTime(c.withOutgoing ? &out : nullptr, &in), c.expected);
    }
    EXPECT_FLOAT_EQ(ActingRuntime::GetIdleTransitionTime(nullptr, nullptr), 0.5f);
    mpPreferences->SetKeyValue<float>(Symbol("Style Idle Transition Time"), 0.7f, true);
    EXPECT_FLOAT_EQ(ActingRuntime::GetIdleTransitionTime(nullptr, nullptr), 0.7f);

    // A class that changes at once fades in over the shortest time.
    mpCalm->mInstantChange = true;
    ASSERT_TRUE(Request(1, "Calm"));
    EXPECT_FLOAT_EQ(Current()->mpController->mFadeDuration, 0.00001f);
}

// A null class clears the slot. The group sets no time of its own, so the fade takes the default
// 0.5 s.
TEST_F(ActingRuntimeTest, ClearingASlotFadesOverTheGroupTimeOrEndsAtOnce) {
    ASSERT_TRUE(Request(1, "Calm"));
    // The first frame starts the controller; the second fades it in.
    Frame(0.1f);
    Frame(1.0f);
    Status* calm = Current();
    Ptr<PlaybackController> controller = calm->mpController;
    EXPECT_TRUE(ActingRuntime::SetStyleSlotPaletteClass(1, "Bob", HandleBase(), nullptr, true, -1, -1));
    EXPECT_EQ(calm->mState, Status::eStatusFadingOut);
    EXPECT_FLOAT_EQ(controller->mFadeDuration, 0.5f);

    // An out time of 0 leaves nothing to fade, so the status reaches its finished state and drops
    // its controller inside the call. It stays readable here because no frame or purge has run
    // since.
    mpPreferences->SetKeyValue<float>(Symbol("Style Idle Transition Out Time Override"), 0.0f, true);
    ASSERT_TRUE(Request(2, "Calm"));
    Status* second = Current(2);
    EXPECT_TRUE(ActingRuntime::SetStyleSlotPaletteClass(2, "Bob", HandleBase(), nullptr, true, -1, -1));
    EXPECT_EQ(second->mState, Status::eStatusFinished) << "no fade: finished in the call";
    EXPECT_FALSE(second->mpController);
    // Stopping a slot that plays nothing answers true and changes nothing.
    EXPECT_TRUE(ActingRuntime::SetStyleSlotPaletteClass(4, "Bob", HandleBase(), nullptr, true, -1, -1));
    EXPECT_EQ(Count(4), 0u);
}

TEST_F(ActingRuntimeTest, ExplicitIdlesAndChoreIdlesPlayOnTheAgent) {
    AnimOrChore calm;
    calm.mhAnim = Handle<Animation>("calm.anm");
    EXPECT_TRUE(ActingRuntime::SetStyleSlotIdle(1, "Bob", calm, false, -1));
    EXPECT_FALSE(ActingRuntime::SetStyleSlotIdle(1, "Bob", calm, false, -1));
    EXPECT_EQ(Current()->mSource, Status::eSourceIdle);

    // A chore idle plays its default agent, however it is spelt, on the agent.
    int chores = 0;
    for (const char* name : {"default", "Default", "DEFAULT"}) {
        // The counter gives each chore its own file name, fidget1.chore to fidget3.chore, so each
        // handle finds its own record and no request repeats the idle before it.
        const std::string file = "fidget" + std::to_string(++chores) + ".chore";
        NewChore(file.c_str(), name);
        AnimOrChore fidget;
        fidget.mhChore = Handle<Chore>(file.c_str());
        EXPECT_TRUE(ActingRuntime::SetStyleSlotIdle(1, "Bob", fidget, false, -1)) << name;
        Status* status = Current();
        ASSERT_TRUE(status->mpController) << name;
        ChoreInst* instance = nullptr;
        // The status knows only its controller, so the chore instance is found by walking the
        // global list for the one driven by that same controller.
        for (ChoreInst* i = ChoreInst::List().GetHead(); i; i = LinkedList<ChoreInst, 0>::Next(i))
            if (i->GetController() == status->mpController.Get()) instance = i;
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_NE(instance->FindAgentInst(Agent::FindAgent(Symbol("Bob"))), nullptr) << name;
        EXPECT_EQ(status->mpPrevious->mSource, Status::eSourceIdle);
    }

    // An idle that names nothing that loads: no controller, and the status plays at once.
    AnimOrChore missing;
    missing.mhAnim = Handle<Animation>("missing.anm");
    EXPECT_TRUE(ActingRuntime::SetStyleSlotIdle(3, "Bob", missing, false, -1));
    EXPECT_EQ(Current(3)->mState, Status::eStatusPlaying);
    EXPECT_FALSE(Current(3)->mpController);
}

// The new idle's start comes from the old one's time divided by its length. With a length of 0
// there is no such share, so the new idle has to begin at 0 and not at an undefined time.
TEST_F(ActingRuntimeTest, AnOldIdleWithoutLengthStartsTheNewOneAtItsStart) {
    AnimOrChore still;
    still.mhAnim = Handle<Animation>("still.anm");
    ASSERT_TRUE(ActingRuntime::SetStyleSlotIdle(1, "Bob", still, false, -1));
    Frame(0.3f);
    ASSERT_TRUE(Request(1, "Shaky"));
    ASSERT_TRUE(Current()->mpController);
    EXPECT_FLOAT_EQ(Current()->mpController->GetCurrentTime(), 0.0f);
}

// Slots 1 and 2 are started by different owners, so stopping owner 7 must empty slot 1 and leave
// slot 2, and stopping the unknown owner 99 must leave the status alone. The statuses are keyed by
// the actor BOBBY, yet the keys to clear sit on the agent Bob; the agent map entry made by Cast
// links the two.
TEST_F(ActingRuntimeTest, OwnersStopWhatTheyStartedAndClearTheirAgentsKeys) {
    Cast("Bob", "BOBBY", {});
    ASSERT_TRUE(Request(1, "Calm", "BOBBY", 7));
    ASSERT_TRUE(Request(2, "Calm", "BOBBY", 8));
    PropertySet* props = Agent::FindAgent(Symbol("Bob"))->GetAgentProps();
    props->SetKeyValue<bool>(Symbol("Style Idles On"), true, true);
    props->SetKeyValue<String>(Symbol("Style Idle3"), String("calm"), true);

    ActingRuntime::StopActingForOwner(99);
    EXPECT_EQ(Count(1, "BOBBY"), 1u);
    // Keyed by the actor, which names no agent: played without a controller.
    EXPECT_EQ(Current(1, "BOBBY")->mState, Status::eStatusPlaying);

    ActingRuntime::StopActingForOwner(7);
    EXPECT_EQ(Count(1, "BOBBY"), 0u) << "stopped and purged";
    EXPECT_EQ(Count(2, "BOBBY"), 1u);
    bool on = true;
    // Starts as something other than the expected result, so a read that leaves it untouched
    // cannot pass.
    String idle("x");
    EXPECT_TRUE(props->GetKeyValue<bool>(Symbol("Style Idles On"), on, PropertySet::eWithParents));
    EXPECT_FALSE(on);
    EXPECT_TRUE(props->GetKeyValue<String>(Symbol("Style Idle3"), idle, PropertySet::eWithParents));
    EXPECT_EQ(idle, "");
}

// Only "Style Idle" exists beforehand. The other nine keys must be found afterwards as well, so
// clearing writes an empty string to each key and does not merely reset those already present.
TEST_F(ActingRuntimeTest, ClearingStyleIdlePropertiesEmptiesAllTenKeys) {
    PropertySet set;
    set.SetKeyValue<String>(Symbol("Style Idle"), String("calm"), true);
    ActingRuntime::ClearStyleIdleProperties(set);
    for (const char* key : {"Style Idle", "Style Guide", "Style Idle2", "Style Guide2", "Style Idle3", "Style Guide3",
                            "Style Idle4", "Style Guide4", "Style Idle5", "Style Guide5"}) {
        String value("x");
        EXPECT_TRUE(set.GetKeyValue<String>(Symbol(key), value, 0)) << key;
        EXPECT_EQ(value, "") << key;
    }
}

// What callbacks may do in the middle of the runtime's own walks.
class ActingRuntimeCallbackTest : public ActingRuntimeTest {
public:
    void OnTalkingIdle(AnimOrChore&) {
        if (mAction) {
            // The action is taken out and the member cleared before the call, because the action
            // may raise the same callback again. The explicit null is needed since a moved-from
            // std::function need not be empty.
            auto action = std::move(mAction);
            mAction = nullptr;
            action();
        }
    }
    void OnFinished(Status*&) { OnTalkingIdle(mScratch); }
    void WatchTalkingIdle() {
        Agent::FindAgent(Symbol("Bob"))
            ->GetAgentProps()
            ->AddKeyCallback(Symbol("Talking Idle"), NewMethod(static_cast<ActingRuntimeCallbackTest*>(this), &ActingRuntimeCallbackTest::OnTalkingIdle));
    }
    std::function<void()> mAction;
    AnimOrChore mScratch;
};

TEST_F(ActingRuntimeCallbackTest, KeyCallbacksOfAStartMayEndTheStatusTheAgentOrTheScene) {
    // Gives Shaky a talking idle that differs from the agent's empty one, so starting it changes
    // the watched key and raises the callback.
    mpCalm->FindGroupByName("Shaky")->mTalkingIdle.mhAnim = Handle<Animation>("calm.anm");
    const struct {
        const char* what;
        std::function<void(ActingRuntimeCallbackTest&)> action;
    } cases[] = {
        {"clear every status", [](ActingRuntimeCallbackTest&) { ActingRuntime::ClearAllStatuses(); }},
        {"request another idle", [](ActingRuntimeCallbackTest& t) { t.Request(1, "Calm"); }},
        {"stop the owner", [](ActingRuntimeCallbackTest&) { ActingRuntime::StopActingForOwner(-1); }},
        {"destroy the class", [](ActingRuntimeCallbackTest& t) { ActingRuntime::RemoveClass(t.mpCalm); }},
        {"close the scene", [](ActingRuntimeCallbackTest&) { Scene::RemoveAllScenes(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Agent* bob = Agent::FindAgent(Symbol("Bob"));
        if (!bob) break;
        bob->GetAgentProps()->SetKeyValue<AnimOrChore>(Symbol("Talking Idle"), AnimOrChore(), true);
        // Registered in the first round alone, as the callback stays on Bob's properties for the
        // later ones.
        if (&c == &cases[0]) WatchTalkingIdle();
        ASSERT_TRUE(Request(1, "Calm"));
        mAction = [&, c] { c.action(*this); };
        // The answer is not checked, since the action may end the very status this call starts.
        // The frames that follow flush queued key callbacks.
        Request(1, "Shaky");
        for (int i = 0; i < 10; ++i) Frame(0.1f);
        ActingRuntime::ClearAllStatuses();
        EXPECT_FALSE(mAction);
        Frame(0.1f);
    }
}

TEST_F(ActingRuntimeCallbackTest, FinishedCallbacksAndControllerEndsMayEndWhatTheWalkHolds) {
    const struct {
        const char* what;
        std::function<void(ActingRuntimeCallbackTest&)> action;
    } cases[] = {
        {"clear every status", [](ActingRuntimeCallbackTest&) { ActingRuntime::ClearAllStatuses(); }},
        {"request another idle", [](ActingRuntimeCallbackTest& t) { t.Request(2, "Shaky"); }},
        {"purge", [](ActingRuntimeCallbackTest&) { ActingRuntime::PurgeFinishedStatuses(); }},
        {"close the scene", [](ActingRuntimeCallbackTest&) { Scene::RemoveAllScenes(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!Agent::FindAgent(Symbol("Bob"))) break;
        ASSERT_TRUE(Request(2, "Calm"));
        Status* status = Current(2);
        status->mFinishedCallbacks.Add(NewMethod(static_cast<ActingRuntimeCallbackTest*>(this), &ActingRuntimeCallbackTest::OnFinished));
        mAction = [&, c] { c.action(*this); };
        // The controller ends under the status: it finishes, and the monitor purges it.
        Ptr<PlaybackController> controller = status->mpController;
        controller->Stop();
        controller->Finish();
        ActingRuntime::StopActingForOwner(-1);
        for (int i = 0; i < 3; ++i) Frame(0.1f);
        EXPECT_FALSE(mAction);
        ActingRuntime::ClearAllStatuses();
    }
}

TEST_F(ActingRuntimeCallbackTest, AStepThatEndsOrMakesStatusesLeavesTheRestOfTheFrameSound) {
    // Four statuses fade out together; the first to finish in a frame's step ends or makes others.
    const struct {
        const char* what;
        std::function<void(ActingRuntimeCallbackTest&)> action;
    } cases[] = {
        {"clear every status", [](ActingRuntimeCallbackTest&) { ActingRuntime::ClearAllStatuses(); }},
        {"request idles", [](ActingRuntimeCallbackTest& t) { t.Request(1, "Shaky", "Ann"), t.Request(3, "Calm"); }},
        {"stop the owner", [](ActingRuntimeCallbackTest&) { ActingRuntime::StopActingForOwner(-1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Status*> fading;
        for (const char* agent : {"Bob", "Ann"})
            for (int32_t slot : {1, 2}) {
                ASSERT_TRUE(Request(slot, "Calm", agent));
                fading.push_back(Current(slot, agent));
            }
        // The first frame starts the controllers; the second fades them in.
        Frame(0.1f);
        Frame(1.0f);
        for (Status* status : fading) {
            status->mFinishedCallbacks.Add(
                NewMethod(static_cast<ActingRuntimeCallbackTest*>(this), &ActingRuntimeCallbackTest::OnFinished));
            // A fade of 0.2 s ends well within the five frames of 0.1 s below. The pointers in
            // fading are not used after those frames, since the statuses may be gone by then.
            status->Stop(0.2f);
            EXPECT_EQ(status->mState, Status::eStatusFadingOut);
        }
        mAction = [&, c] { c.action(*this); };
        for (int i = 0; i < 5; ++i) Frame(0.1f);
        EXPECT_FALSE(mAction);
        for (const char* agent : {"Bob", "Ann"})
            for (int32_t slot : {1, 2}) {
                // A slot may be empty or hold a newer status, depending on the action, but a
                // finished one must not be left unpurged.
                const Status* left = Current(slot, agent);
                EXPECT_TRUE(!left || left->mState != Status::eStatusFinished) << agent << " slot " << slot;
            }
        ActingRuntime::ClearAllStatuses();
        Frame(0.1f);
    }
}

} // namespace
