/*
 * Tests the style module, which turns string keys on an agent into idle statuses of the acting
 * runtime. A typical test attaches the module, claims keys by handing it controllers whose
 * animated value carries the key's name, then writes keys and reads back the resulting status. Key
 * writes go through Set, which also flushes the pending callbacks, so the module has reacted
 * before the next expectation. Slots are numbered in three ways: index 0, keys without a number
 * and status 1 are one slot; index 1, keys ending in 2 and status 2 are the next.
 */
#include "chore/ActingSceneTestSupport.h"

#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/Style.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/scene/AgentModules.h"

#include <functional>
#include <memory>

namespace {

using actingtest::ActingSceneTest;
using Status = PaletteClassStatus;

// Bob takes the style module; "bob.style" has the class "calm" with groups Calm and Shaky.
class StyleModuleTest : public ActingSceneTest {
public:
    void SetUp() override {
        ActingSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        for (const char* name : {"Bob", "Cat", "Dog"}) ASSERT_NE(Add(name, Vector3(0, 0, 0), false), nullptr);
        Open();
        ActingRuntime::Install(nullptr);
        for (const auto& [name, length] : {std::pair{"calm.anm", 2.0f}, {"shaky.anm", 2.0f}, {"base.anm", 3.0f}}) {
            auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
            animation->mLength = length;
            HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name));
        }
        mpCalm = Guide("bob", {{"calm", {"Calm", "Shaky"}}})->FindPaletteClassByName("calm");
        mpCalm->FindGroupByName("Calm")->mIdle.mhAnim = Handle<Animation>("calm.anm");
        mpCalm->FindGroupByName("Shaky")->mIdle.mhAnim = Handle<Animation>("shaky.anm");
    }
    // The runtime goes before the scenes, and the controllers are killed and given one update
    // without time before the test drops its own pointers to them. The base class, set up first,
    // is torn down last.
    void TearDown() override {
        ActingRuntime::Uninstall();
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        mControllers.clear();
        ActingSceneTest::TearDown();
    }

    // Gives Bob the module set as a parent and attaches the module (as agent set-up does).
    Style* Attach() {
        Agent* bob = Bob();
        const Handle<PropertySet> module(String("module_style.prop"));
        // The parent has to be added first: AttachStyleModule leaves an agent without it alone,
        // and the lookup below then yields null. Callers therefore assert the result.
        bob->GetAgentProps()->AddParent(module, true, true, false, false);
        AttachStyleModule(*bob, module);
        return bob->GetNode()->FindObjData<Style>(Symbol());
    }
    // Finds the agent that mAgent names, which is Cat or Dog in parts of the last test. The lookup
    // is made afresh on each call, so it gives null once that agent is gone.
    Agent* Bob() const { return Agent::FindAgent(Symbol(mAgent)); }
    PropertySet* Props() const { return Bob() ? Bob()->GetAgentProps() : nullptr; }
    // Runs the armed action once. The action is moved to a local and mAction emptied before the
    // call, so a nested callback finds nothing to run, and the callable stays alive in the local
    // while it runs. An empty mAction afterwards is proof that the callback fired.
    void OnTalkingIdle(AnimOrChore&) {
        if (!mAction) return;
        auto action = std::move(mAction);
        mAction = nullptr;
        action();
    }
    template <class T>
    void Set(const char* key, const T& value) {
        Props()->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }
    bool IdlesOn() const {
        bool on = false;
        return Props()->GetKeyValue<bool>(Symbol("Style Idles On"), on, PropertySet::eWithParents) && on;
    }
    String Key(const char* key) const {
        // A lookup that finds nothing must not pass for a cleared key: tests compare with "",
        // which this marker never equals.
        String value("<none>");
        Props()->GetKeyValue<String>(Symbol(key), value, PropertySet::eWithParents);
        return value;
    }
    // A controller whose animated value names the key.
    PlaybackController* Claim(Style* style, const char* key, bool expected = true) {
        Ptr<PlaybackController> controller(new PlaybackController());
        mControllers.push_back(controller);
        animtest::FixedValue<float> value(0.0f);
        value.mName = Symbol(key);
        EXPECT_EQ(style->OnStyleValueAttached(controller, &value), expected) << key;
        PropertySet::FlushPendingCallbacks();
        return controller.Get();
    }

    ActingPaletteClass* mpCalm = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
    const char* mAgent = "Bob";
    std::function<void()> mAction;
};

TEST_F(StyleModuleTest, OnlyAgentsInheritingTheModuleSetGetTheModule) {
    EXPECT_EQ(Bob()->GetNode()->FindObjData<Style>(Symbol()), nullptr);
    AttachStyleModule(*Bob(), Handle<PropertySet>(String("module_style.prop")));
    EXPECT_EQ(Bob()->GetNode()->FindObjData<Style>(Symbol()), nullptr);
    Style* style = Attach();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->mpAgent.Get(), Bob());
}

TEST_F(StyleModuleTest, ClaimedKeysRequestTheClassAndGroupTheyName) {
    Style* style = Attach();
    ASSERT_NE(style, nullptr);
    Claim(style, "Style Guide");
    EXPECT_FALSE(IdlesOn()) << "a guide key alone switches nothing on";
    Claim(style, "Style Idle");
    EXPECT_TRUE(IdlesOn());
    // The key already has a controller, so a second one is refused.
    Claim(style, "Style Idle", false);

    Set<String>("Style Guide", String("bob"));
    EXPECT_EQ(style->mGuideNames[0], "bob");
    // "Calm(Shaky)" is the class, then the group in brackets. The class was made as "calm", so the
    // match ignores case, and the guide name "bob" leads to the object "bob.style".
    Set<String>("Style Idle", String("Calm(Shaky)"));
    Status* status = ActingRuntime::GetCurrentStatus(1, "Bob");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->mpPaletteClass, mpCalm);
    EXPECT_EQ(status->mPaletteGroupID, mpCalm->FindGroupByName("Shaky")->miUniqueID);
    EXPECT_EQ(status->mhProperties.GetObjectName(), Symbol("bob.style"));

    // A name of another key is read through it; a file name is an explicit idle.
    Set<String>("User Idle 2", String("calm(Calm)"));
    // Resolved in two steps: "Style Idle" holds "User Idle 2", whose value "calm(Calm)" names the
    // group, so the status moves from Shaky to Calm.
    Set<String>("Style Idle", String("User Idle 2"));
    EXPECT_EQ(ActingRuntime::GetCurrentStatus(1, "Bob")->mPaletteGroupID, mpCalm->FindGroupByName("Calm")->miUniqueID);
    Set<String>("Style Idle", String("shaky.anm"));
    status = ActingRuntime::GetCurrentStatus(1, "Bob");
    EXPECT_EQ(status->mSource, Status::eSourceIdle);
    EXPECT_EQ(status->mIdleOverride.mhAnim.GetObjectName(), Symbol("shaky.anm"));
    Set<String>("Style Idle", String("fidget.chore"));
    EXPECT_EQ(ActingRuntime::GetCurrentStatus(1, "Bob")->mIdleOverride.mhChore.GetObjectName(), Symbol("fidget.chore"));
}

TEST_F(StyleModuleTest, ReleasingAControllerClearsItsKeysUnlessTheSlotIsPersistent) {
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent);
        StyleIdles::Reset();
        SetStyleSlotsPersistent(persistent, 1);
        Style* style = Attach();
        ASSERT_NE(style, nullptr);
        PlaybackController* guide = Claim(style, "Style Guide2");
        PlaybackController* idle = Claim(style, "Style Idle2");
        Set<String>("Style Guide2", String("bob"));
        Set<String>("Style Idle2", String("calm(Calm)"));
        ASSERT_NE(ActingRuntime::GetCurrentStatus(2, "Bob"), nullptr);
        PlaybackController::UpdateAll(0.1f, 0.1f);
        style->OnStyleControllerDetached(idle);
        style->OnStyleControllerDetached(guide);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Key("Style Idle2"), persistent ? "calm(Calm)" : "");
        EXPECT_EQ(Key("Style Guide2"), persistent ? "bob" : "");
        Status* status = ActingRuntime::GetCurrentStatus(2, "Bob");
        ASSERT_NE(status, nullptr);
        const bool stopped = status->mState == Status::eStatusFadingOut || status->mState == Status::eStatusFinished;
        EXPECT_EQ(stopped, !persistent);
        EXPECT_EQ(IdlesOn(), persistent) << "the end of a slot that is not persistent switches the idles off";
        // Makes room for the second pass, which attaches a module of its own; style is not used
        // past this point.
        Bob()->GetNode()->RemoveObjData(style);
        Set<bool>("Style Idles On", false);
        ActingRuntime::ClearAllStatuses();
    }
}

TEST_F(StyleModuleTest, SwitchingOffStopsPersistentSlotsAndFadesTheBaseIdle) {
    // Index 0 makes the slot of "Style Idle" persistent, while the slot of "Style Idle2" belongs
    // to the controllers claimed below. That lets the two be told apart when the idles go off.
    SetStyleSlotsPersistent(true, 0);
    AnimOrChore base;
    base.mhAnim = Handle<Animation>("base.anm");
    Props()->SetKeyValue<AnimOrChore>(Symbol("Style Base Idle"), base, true);
    Style* style = Attach();
    ASSERT_NE(style, nullptr);
    Claim(style, "Style Guide2");
    Claim(style, "Style Idle2");
    Set<String>("Style Guide", String("bob"));
    Set<String>("Style Guide2", String("bob"));
    Set<bool>("Style Idles On", true);
    ASSERT_TRUE(style->mpBaseIdleController);
    // A pointer of the test's own, because the style's is empty after the switch-off while the
    // fade time still has to be read.
    Ptr<PlaybackController> baseController = style->mpBaseIdleController;
    EXPECT_EQ(baseController->mPriority, -999);
    EXPECT_FLOAT_EQ(baseController->mFadeDuration, 0.5f);
    Set<String>("Style Idle", String("calm(Calm)"));
    Set<String>("Style Idle2", String("calm(Calm)"));
    PlaybackController::UpdateAll(0.1f, 0.1f);
    // Brings the time to 0.6 s, past the base idle's 0.5 s fade.
    PlaybackController::UpdateAll(0.5f, 0.5f);

    Set<bool>("Style Idles On", false);
    EXPECT_EQ(ActingRuntime::GetCurrentStatus(1, "Bob")->mState, Status::eStatusFadingOut);
    // The slot with claimed controllers is not faded by the switch; its end comes with their
    // release, as the test above shows.
    EXPECT_NE(ActingRuntime::GetCurrentStatus(2, "Bob")->mState, Status::eStatusFadingOut);
    EXPECT_FALSE(style->mpBaseIdleController);
    EXPECT_FLOAT_EQ(baseController->mFadeDuration, 1.5f) << "without the preference the base idle leaves in 1.5 s";
}

// Manual control leaves the on/off key to whoever sets it: claiming an idle key does not create
// it, and releasing the controller does not turn it off.
TEST_F(StyleModuleTest, UnderManualControlKeysNeverSwitchTheIdles) {
    SetStyleIdlesManualControl(true);
    Style* style = Attach();
    ASSERT_NE(style, nullptr);
    PlaybackController* idle = Claim(style, "Style Idle3");
    EXPECT_FALSE(Props()->ExistKey(Symbol("Style Idles On"), false));
    Set<bool>("Style Idles On", true);
    style->OnStyleControllerDetached(idle);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(IdlesOn());
}

// Key callbacks that end the agent, the scene or the statuses while the module works.
TEST_F(StyleModuleTest, KeyCallbacksMayEndTheAgentOrTheScene) {
    // Each case uses an agent of its own, and closing the scene comes last because it ends the
    // agents the others need.
    const struct {
        const char* agent;
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"Cat", "clear the statuses", [] { ActingRuntime::ClearAllStatuses(); }},
        {"Dog", "destroy the agent",
         [] {
             Ptr<Agent> dog(Agent::FindAgent(Symbol("Dog")));
             Agent::Destroy(dog);
         }},
        {"Bob", "close the scene", [] { Scene::RemoveAllScenes(); }},
    };
    SetStyleSlotsPersistent(true, -1);
    // Choosing the Calm group has to touch the "Talking Idle" key, which is where the test's
    // callback waits.
    mpCalm->FindGroupByName("Calm")->mTalkingIdle.mhAnim = Handle<Animation>("base.anm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mAgent = c.agent;
        Style* style = Attach();
        ASSERT_NE(style, nullptr);
        Claim(style, "Style Idle4");
        Set<String>("Style Guide4", String("bob"));
        Props()->AddKeyCallback(Symbol("Talking Idle"),
                                NewMethod(static_cast<StyleModuleTest*>(this), &StyleModuleTest::OnTalkingIdle));
        // Armed only now, so that callbacks flushed by the earlier key writes cannot set it off.
        mAction = c.action;
        Set<String>("Style Idle4", String("calm(Calm)"));
        // Work left over from the interrupted change gets three rounds to run after the agent,
        // scene or statuses have gone.
        for (int i = 0; i < 3; ++i) {
            PlaybackController::UpdateAll(0.1f, 0.1f);
            Periodic::UpdateAll();
            PropertySet::FlushPendingCallbacks();
        }
        EXPECT_FALSE(mAction);
        // Props() is null where the agent was ended. Where it lives on, as Cat does, the callback
        // is removed because it points at this fixture.
        if (PropertySet* props = Props()) props->RemoveAllKeyCallbacks(static_cast<StyleModuleTest*>(this));
    }
}

} // namespace
