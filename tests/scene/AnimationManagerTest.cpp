/*
 * Plays small animations on two scene agents and checks what the agents' managers write: property
 * keys, bone poses and mover transforms. Play ties a fresh controller and an animation to an
 * agent's manager, and Frame then runs one update, ending with the delivery of queued key
 * callbacks. Results are read back through the property sets, a callback counter, the event log or
 * the node transforms. The fixture owns the animations, skeletons and callback target, because
 * scene objects and controllers refer to them by pointer. Controllers are killed within a test to
 * check that their values leave the manager, mixer or mover.
 */
#include "SelectableTestSupport.h"

#include "animation/AnimationTestValues.h"
#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/scene/Mover.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/MathExpect.h"
#include "support/WaitUntil.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scenetest {
namespace {

using FloatValue = animtest::FixedValue<float>;

// The key both agents carry. The scene record starts it at 0.5, so an animated 0.75 or 0.25 can be
// told from the inherited value.
const Symbol kFlameHeight("Flame Height");

// Counts the writes of a key and may act inside the write.
struct KeyWatcher {
    // Counts deliveries until a test resets it. mLast is not reset with it, so it can still hold a
    // value from an earlier write.
    int32_t mCalls = 0;
    float mLast = 0.0f;
    std::function<void()> mAction;
    void OnChange(float value) {
        ++mCalls;
        mLast = value;
        // The action is moved out of mAction before it runs, so it acts once, and a further
        // OnChange raised from inside it finds nothing to run.
        if (mAction) std::exchange(mAction, nullptr)();
    }
};

class AnimationManagerTest : public SelectableSceneTest {
protected:
    // The base fixture goes first because Add needs its scene. The height is put in each agent's
    // scene properties before Open, so the opened agents have a parent record to inherit 0.5 from.
    void SetUp() override {
        SelectableSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        for (const char* name : {"Lantern", "Crow"}) {
            Scene::AgentInfo* info = Add(name, Vector3(0, 0, 0), false);
            ASSERT_NE(info, nullptr);
            info->mAgentSceneProps.SetKeyValue<float>(kFlameHeight, 0.5f, true);
        }
        Open();
    }
    // The order matters: scenes go first, then the controllers still alive, and the animations
    // they play are freed after both. The skeletons are not cleared here; they go with the fixture
    // object, after this method.
    void TearDown() override {
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        mAnimations.clear();
        SelectableSceneTest::TearDown();
    }

    // An animation of one value per entry: (kind, fixed value, flags).
    Animation* MakeAnimation(std::initializer_list<std::tuple<int32_t, float, uint32_t>> values,
                             const Symbol& name = kFlameHeight) {
        auto animation = std::make_unique<Animation>();
        animation->mLength = 2.0f;
        // Values in one list all get the same name, so a test that needs two keys makes two
        // animations.
        for (const auto& [kind, fixed, flags] : values) {
            auto* value = new FloatValue(fixed);
            value->mName = name;
            value->mFlags = flags;
            value->SetValueKind(kind);
            EXPECT_TRUE(animation->AddValue(value));
        }
        // The vector holds pointers, so the returned address stays valid when later calls make the
        // vector grow.
        mAnimations.push_back(std::move(animation));
        return mAnimations.back().get();
    }

    // Plays the animation on the agent the way the play functions do.
    Ptr<PlaybackController> Play(Agent* agent, Animation* animation, int32_t priority = 0) {
        // Repeated calls on one agent work with the manager found on its node, so several
        // controllers can meet on the same key.
        AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true);
        EXPECT_NE(manager, nullptr);
        manager->mpAgent = agent;
        Ptr<PlaybackController> controller(new PlaybackController);
        // The controller takes its length from the animation, and its priority is set before the
        // values are applied. Play comes last, so the controller starts with its values already in
        // place.
        controller->SetLength(animation->mLength);
        controller->SetPriority(priority);
        manager->ApplyAnimation(controller, animation, AnimationManager::eRouteAll);
        controller->Play();
        return controller;
    }

    // The frame's order: the controllers start and clock, the managers write, then the key callbacks the
    // writes queued are delivered.
    static void Frame(uint32_t routes = 0xFFFFFFFE) {
        // Both times are zero, so a frame does not advance the clock. The default mask clears just
        // the lowest bit; with it the bone test sees no evaluation, while eRouteAll poses the arm.
        PlaybackController::UpdateAll(0.0f, 0.0f);
        AnimationManager::UpdateAll(routes);
        PropertySet::FlushPendingCallbacks();
    }
    static AnimationManager* ManagerOf(Agent* agent) {
        return AnimationManager::GetForAgent(agent->GetNode(), Symbol(), false);
    }
    // Looks through parent sets too, so an agent with no key of its own reports the inherited 0.5.
    // The result stays -1 if no float is found, which no test uses as a height.
    static float Height(Agent* agent) {
        float value = -1.0f;
        agent->GetRuntimeProps()->GetKeyValue<float>(kFlameHeight, value, PropertySet::eWithParents);
        return value;
    }

    // Outlive the scenes, whose agents' skeleton instances point at them.
    std::vector<std::unique_ptr<Skeleton>> mSkeletons;
    // Keeps the played animations alive until TearDown empties it, after the scenes and
    // controllers are gone.
    std::vector<std::unique_ptr<Animation>> mAnimations;
    // Outlives the scenes: closing them still calls the key callbacks.
    KeyWatcher mWatcher;
};

// A bone value is matched to a skeleton node by name, evaluated when its route is asked for and
// the agent is shown, and taken out of the pose mixer when its controller is killed.
TEST_F(AnimationManagerTest, BoneValuesPoseOnlyShownAgentsAndLeaveWithTheirController) {
    Agent* lantern = AgentNamed("Lantern");
    // The second list holds parent indices: root has none (-1) and arm hangs from index 0. Arm is
    // therefore node 1, the one whose transform is read below.
    mSkeletons.push_back(std::make_unique<Skeleton>(SkeletonOfNames({Symbol("root"), Symbol("arm")}, {-1, 0})));
    Skeleton& skeleton = *mSkeletons.back();
    skeleton.ComputeBindData();
    SkeletonInstance* instance = skeleton.CreateInstance(lantern, lantern->GetNode(), nullptr);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(FindSkeletonInstance(lantern), instance);

    auto animation = std::make_unique<Animation>();
    animation->mLength = 2.0f;
    // The raw pointer is kept so the test can read mEvaluations later; the animation itself stays
    // in mAnimations.
    auto* arm = new animtest::FixedValue<Transform>(Transform(Quaternion(), Vector3(0, 3, 0)));
    arm->mName = "arm";
    arm->SetValueKind(3);
    ASSERT_TRUE(animation->AddValue(arm));
    mAnimations.push_back(std::move(animation));
    Ptr<PlaybackController> controller = Play(lantern, mAnimations.back().get());
    // The mixer is there straight after Play, before a frame has run, so it comes from applying
    // the animation and not from updating it.
    ASSERT_NE(instance->GetPoseMixer(), nullptr);
    instance->mbLastUpdateFull = true; // as the render step leaves it

    // evaluations is a running total, not a count per step: the steps expect 0, 0 and then 1 from
    // the same value object.
    struct Step {
        const char* name;
        bool hidden;
        uint32_t routes;
        int32_t evaluations;
    };
    const Step steps[] = {
        {"the frame's routes leave bones to the render step", false, 0xFFFFFFFE, 0},
        {"a hidden agent is not posed", true, AnimationManager::eRouteAll, 0},
        {"a shown one is", false, AnimationManager::eRouteAll, 1},
    };
    for (const Step& step : steps) {
        lantern->SetHidden(step.hidden);
        Frame(step.routes);
        EXPECT_EQ(arm->mEvaluations, step.evaluations) << step.name;
    }
    testsupport::ExpectVector(instance->mNodes[1].mpNode->mLocalXform.mTrans, Vector3(0, 3, 0), 1e-5f);

    // Both lists are checked, since a value left in either would go on pointing into a controller
    // that has stopped.
    controller->Kill();
    EXPECT_TRUE(instance->GetPoseMixer()->mActiveValues.IsEmpty());
    EXPECT_TRUE(instance->GetPoseMixer()->mPassiveValues.IsEmpty());
}

// The manager writes a key when the blended result differs from what the key holds, so callbacks
// hear changes and not frames.
TEST_F(AnimationManagerTest, AnimatedKeysAreWrittenOnlyWhenTheBlendChangesThem) {
    Agent* lantern = AgentNamed("Lantern");
    KeyWatcher& watcher = mWatcher;
    ASSERT_TRUE(lantern->GetRuntimeProps()->AddKeyCallback(kFlameHeight, NewMethod(&watcher, &KeyWatcher::OnChange)));
    Ptr<PlaybackController> controller = Play(lantern, MakeAnimation({{5, 0.75f, 0u}}));

    Frame();
    // A full contribution is checked first: with a smaller share the blend need not reach 0.75,
    // and the next check would fail for a less obvious reason.
    EXPECT_EQ(controller->GetActiveContribution(), 1.0f) << controller->mFlags;
    EXPECT_FLOAT_EQ(Height(lantern), 0.75f);
    EXPECT_EQ(watcher.mCalls, 1);
    // The same blend again: nothing to write, nobody called.
    Frame();
    EXPECT_EQ(watcher.mCalls, 1);
    // Without the property route nothing is written.
    lantern->GetRuntimeProps()->SetKeyValue<float>(kFlameHeight, 0.1f, true);
    // Delivers the callback of the write by hand before the count is taken. Otherwise the flush
    // inside Frame would deliver it and look like a write by the manager.
    PropertySet::FlushPendingCallbacks();
    const int32_t before = watcher.mCalls;
    Frame(0x7);
    EXPECT_EQ(watcher.mCalls, before);
    EXPECT_FLOAT_EQ(Height(lantern), 0.1f);
}

// Each frame's write finds the key where the sets hold it now, however the sets changed since the last one:
// the value lands in the key record the set has, callbacks hear it, and a key of another type is left alone.
TEST_F(AnimationManagerTest, WritesFollowTheKeyWhereverTheSetsHoldItNow) {
    const Symbol kOther("Wick Length");
    // written is the set the animation writes to, which is the transient set or the runtime set;
    // runtime is passed as well so a case can change the set beneath a transient key.
    struct Case {
        const char* label;
        bool transient;
        std::function<void(PropertySet& written, PropertySet& runtime)> change;
        float expected;     // the key's value after the next frame; < 0: the key holds an int
        int32_t writes;     // the key callbacks that frame calls
    };
    // In the inherited case the runtime set loses its own key and would read 0.5 from its parent;
    // the next frame must give it an own key of 0.75. In the last case the transient key already
    // holds 0.75, so changing the runtime key beneath it causes no write.
    const Case cases[] = {
        {"a value set by hand is written over", false,
         [](PropertySet& set, PropertySet&) { set.SetKeyValue<float>(kFlameHeight, 0.1f, true); }, 0.75f, 1},
        {"another key joins the set", false,
         [&](PropertySet& set, PropertySet&) {
             set.SetKeyValue<float>(kOther, 1.0f, true);
             set.SetKeyValue<float>(kFlameHeight, 0.1f, true);
         },
         0.75f, 1},
        {"the key is made again", false,
         [](PropertySet& set, PropertySet&) {
             set.RemoveKey(kFlameHeight);
             set.SetKeyValue<float>(kFlameHeight, 0.1f, true);
         },
         0.75f, 1},
        {"the key is only inherited", false, [](PropertySet& set, PropertySet&) { set.RemoveKey(kFlameHeight); },
         0.75f, 1},
        {"the key holds another type", false,
         [](PropertySet& set, PropertySet&) { set.SetKeyValue<int32_t>(kFlameHeight, 3, true); }, -1.0f, 0},
        {"a transient value set by hand is written over", true,
         [](PropertySet& set, PropertySet&) { set.SetKeyValue<float>(kFlameHeight, 0.1f, true); }, 0.75f, 1},
        {"the transient key is made again", true,
         [&](PropertySet& set, PropertySet&) {
             set.RemoveKey(kFlameHeight);
             set.SetKeyValue<float>(kOther, 1.0f, true);
             set.SetKeyValue<float>(kFlameHeight, 0.1f, true);
         },
         0.75f, 1},
        {"the runtime key under a transient one changes type", true,
         [](PropertySet&, PropertySet& runtime) { runtime.SetKeyValue<int32_t>(kFlameHeight, 3, true); }, 0.75f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Agent* lantern = AgentNamed("Lantern");
        PropertySet& runtime = *lantern->GetRuntimeProps();
        runtime.SetKeyValue<float>(kFlameHeight, 0.5f, true);
        // A value flagged eValueBehaviour2 is written to the agent's transient set, an unflagged
        // one to the runtime set. The watcher has to sit on the same set to hear it.
        PropertySet& written = c.transient ? lantern->mAgentTransientProps : runtime;
        KeyWatcher& watcher = mWatcher;
        ASSERT_TRUE(written.AddKeyCallback(kFlameHeight, NewMethod(&watcher, &KeyWatcher::OnChange)));
        Ptr<PlaybackController> controller = Play(
            lantern, MakeAnimation({{5, 0.75f, c.transient ? AnimationValueInterfaceBase::eValueBehaviour2 : 0u}}));
        // The first frame writes the key and the second has nothing new to write, so the change
        // below meets a manager that has already settled on that key.
        Frame();
        Frame();
        c.change(written, runtime);
        // The change itself may queue callbacks. They are delivered before the counter is zeroed,
        // so mCalls counts the next frame alone.
        PropertySet::FlushPendingCallbacks();
        watcher.mCalls = 0;
        Frame();
        EXPECT_EQ(watcher.mCalls, c.writes);
        if (c.expected < 0.0f) {
            // The int placed by the case must survive with its value 3: the float animation
            // neither converts nor replaces it.
            int32_t held = 0;
            EXPECT_TRUE(written.GetKeyValue<int32_t>(kFlameHeight, held, PropertySet::eOwnKeysOnly));
            EXPECT_EQ(held, 3);
        } else {
            float held = -1.0f;
            // Looks at own keys only, since an inherited value would hide a write that went to the
            // wrong set.
            EXPECT_TRUE(written.GetKeyValue<float>(kFlameHeight, held, PropertySet::eOwnKeysOnly));
            EXPECT_FLOAT_EQ(held, c.expected);
            // Where the case expects no write, mLast still holds the 0.75 delivered by an earlier
            // frame.
            EXPECT_EQ(watcher.mLast, c.expected);
        }
        // The scene's record keeps its own value: writes go to the agent's sets.
        float recorded = -1.0f;
        EXPECT_TRUE(runtime.GetParentList().front().GetObject()->GetKeyValue<float>(kFlameHeight, recorded,
                                                                                    PropertySet::eOwnKeysOnly));
        EXPECT_FLOAT_EQ(recorded, 0.5f);
        controller->Kill();
        written.RemoveAllKeyCallbacks(&watcher);
        // The extra key went into whichever set the case used, so both are cleared. The runtime
        // height is then made a float again, because a case may have removed it or left an int
        // there.
        runtime.RemoveKey(kOther);
        lantern->mAgentTransientProps.RemoveKey(kOther);
        runtime.SetKeyValue<float>(kFlameHeight, 0.5f, true);
    }
}

// Keeps the agents and controllers named by each delivered frame.
class WriteFrameSink final : public EventLog {
public:
    int32_t OnFrame(const EventLoggerEvent& frame) override {
        mFrames.push_back({Names(frame, "Agent"), Names(frame, "Controller")});
        return 1;
    }
    static std::vector<uint64_t> Names(const EventLoggerEvent& frame, const char* key) {
        std::vector<uint64_t> names;
        // A frame without the entry gives an empty list. Otherwise the entry's order is kept,
        // which lets the test compare controllers by priority order.
        if (const EventEntry* entry = frame.FindEntry(Symbol(key)))
            for (const EventValue& value : entry->Values()) names.push_back(value.mSymbolCrc);
        return names;
    }
    struct Seen {
        std::vector<uint64_t> mAgents;
        std::vector<uint64_t> mControllers;
    };
    std::vector<Seen> mFrames;
};

// A logged write produces one frame that names the agent and the controllers with a share in the
// value, highest priority first.
TEST_F(AnimationManagerTest, LoggedWritesNameTheAgentAndTheControllersThatMadeTheValue) {
    struct Case {
        const char* label;
        bool logs;
        float highContribution;
        std::vector<const char*> controllers; // named, highest priority first; empty: no frame
    };
    // At contribution 1.0 the priority 5 controller takes the whole value and nothing is left for
    // priority 1, so only "high" is named. At 0.5 a share remains for the lower one, and both are
    // named.
    const Case cases[] = {
        {"a manager that does not log records nothing", false, 1.0f, {}},
        {"a whole high-priority share covers the value", true, 1.0f, {"high"}},
        {"a partial share names the one beneath too", true, 0.5f, {"high", "low"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EventLog::CreateRegistry();
        {
            // The sink lives in an inner block so that it is created after the registry and
            // destroyed before it.
            WriteFrameSink sink;
            Agent* crow = AgentNamed("Crow");
            Ptr<PlaybackController> low = Play(crow, MakeAnimation({{5, 0.25f, 0u}}), 1);
            Ptr<PlaybackController> high = Play(crow, MakeAnimation({{5, 0.75f, 0u}}), 5);
            low->SetName(Symbol("low"));
            high->SetName(Symbol("high"));
            high->SetContribution(c.highContribution);
            // The flag is set after Play, since ManagerOf looks up a manager and Play is what puts
            // one there.
            ManagerOf(crow)->mbLogsEvents = c.logs;
            Frame();
            EXPECT_FALSE(EventLog::HasCurrentFrame()) << "the frame closes with the write";
            if (c.controllers.empty()) {
                EXPECT_TRUE(sink.mFrames.empty());
            } else {
                ASSERT_EQ(sink.mFrames.size(), 1u) << "one write, one frame";
                // Names are logged as symbol CRCs, so the expected names are hashed before the
                // comparison.
                EXPECT_EQ(sink.mFrames[0].mAgents, std::vector<uint64_t>{Symbol("Crow").GetCRC()});
                std::vector<uint64_t> expected;
                for (const char* name : c.controllers) expected.push_back(Symbol(name).GetCRC());
                EXPECT_EQ(sink.mFrames[0].mControllers, expected);
            }
            // Logging is switched off before the controllers are killed and the registry goes
            // away, as the manager stays on the agent beyond this round.
            ManagerOf(crow)->mbLogsEvents = false;
            low->Kill();
            high->Kill();
        }
        EventLog::DestroyRegistry();
    }
}

// Controllers that animate the same key share one property record. It must last until the final
// one is killed, and a transient key leaves its set along with it.
TEST_F(AnimationManagerTest, ControllersOnOneKeyShareARecordThatGoesWithTheLast) {
    struct Case {
        const char* label;
        uint32_t flags;
        bool transient;
    };
    for (const Case& c : {Case{"runtime", 0u, false},
                          Case{"transient", AnimationValueInterfaceBase::eValueBehaviour2, true}}) {
        SCOPED_TRACE(c.label);
        Agent* crow = AgentNamed("Crow");
        Ptr<PlaybackController> first = Play(crow, MakeAnimation({{5, 0.25f, c.flags}}));
        Ptr<PlaybackController> second = Play(crow, MakeAnimation({{5, 0.75f, c.flags}}));
        Frame();
        AnimationManager* manager = ManagerOf(crow);
        ASSERT_NE(manager, nullptr);
        // Two controllers but one record: the count follows keys, while mpControllers follows
        // players.
        EXPECT_EQ(manager->GetPropertyValueCount(), 1);
        EXPECT_EQ(int32_t(manager->mpControllers.size()), 2);
        EXPECT_EQ(crow->mAgentTransientProps.ExistKey(kFlameHeight, false), c.transient);

        // The second controller still needs the record, so killing the first lowers the controller
        // count from 2 to 1 and leaves the record count at 1.
        first->Kill();
        EXPECT_EQ(manager->GetPropertyValueCount(), 1);
        EXPECT_EQ(int32_t(manager->mpControllers.size()), 1);
        second->Kill();
        EXPECT_EQ(manager->GetPropertyValueCount(), 0);
        EXPECT_TRUE(manager->mpControllers.empty());
        // In the runtime case the key was never in the transient set; in the transient case it was
        // there after the frame and has to be gone now.
        EXPECT_FALSE(crow->mAgentTransientProps.ExistKey(kFlameHeight, false));
    }
}

TEST_F(AnimationManagerTest, MoverValuesMakeTheMoverAndLeaveWithTheirController) {
    Agent* crow = AgentNamed("Crow");
    // The node must start without a mover, or finding one later would not show that the animation
    // made it.
    ASSERT_EQ(crow->GetNode()->FindObjData<Mover>(Symbol()), nullptr);
    // The animation also carries a value of another kind, so the mover must pick out its own: it
    // ends with one animated value, not two.
    Animation* animation = MakeAnimation({{3, 1.0f, 0u}});
    // Mover values are node transforms.
    auto* node = new animtest::FixedValue<Transform>(Transform(Quaternion(), Vector3(0, 0, 1)));
    node->mName = Symbol("absoluteNode");
    node->SetValueKind(AnimationManager::kValueKindMover);
    ASSERT_TRUE(animation->AddValue(node));
    Ptr<PlaybackController> controller = Play(crow, animation);
    Frame();
    Mover* mover = crow->GetNode()->FindObjData<Mover>(Symbol());
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->mpAgent.Get(), crow);
    EXPECT_EQ(mover->GetAnimatedValueCount(), 1);
    // The controller was never given a name, so the empty symbol finds it.
    EXPECT_EQ(ManagerOf(crow)->FindController(Symbol()), controller);
    // Frame only hands the value to the mover. The node takes the transform when the movers
    // update, which Frame does not do.
    Mover::UpdateAll(0.1f);
    EXPECT_FLOAT_EQ(crow->GetNode()->mLocalXform.mTrans.z, 1.0f);
    controller->Kill();
    // The mover itself stays on the node after the kill; only its animated value goes.
    EXPECT_EQ(mover->GetAnimatedValueCount(), 0);
}

// A callback may remove the record being written, the records after it, or the whole agent while
// the managers are being walked. The walk must then stop for that agent and still go on to the
// others.
TEST_F(AnimationManagerTest, KeyCallbacksThatStopControllersOrDestroyTheAgentLeaveTheWalkWhole) {
    struct Case {
        const char* label;
        bool destroyAgent;
    };
    for (const Case& c : {Case{"stops its controller", false}, Case{"destroys the agent", true}}) {
        SCOPED_TRACE(c.label);
        Agent* lantern = AgentNamed("Lantern");
        Agent* crow = AgentNamed("Crow");
        ASSERT_NE(lantern, nullptr);
        ASSERT_NE(crow, nullptr);
        // Two keys on the lantern, so the walk has a record after the one whose write acts.
        lantern->GetRuntimeProps()->SetKeyValue<float>(Symbol("Glow"), 0.0f, true);
        Ptr<PlaybackController> flame = Play(lantern, MakeAnimation({{5, 0.75f, 0u}}));
        Ptr<PlaybackController> glow = Play(lantern, MakeAnimation({{5, 0.5f, 0u}}, Symbol("Glow")));
        Ptr<PlaybackController> crowFlame = Play(crow, MakeAnimation({{5, 0.25f, 0u}}));

        KeyWatcher& watcher = mWatcher;
        watcher.mCalls = 0;
        // Callbacks run inside the write, so they act in the middle of the walk.
        lantern->GetRuntimeProps()->AddFlags(PropertySet::eDispatchAtOnce);
        // The lambda refers to locals of this round. OnChange empties mAction on its first call,
        // so the lambda does not outlive them once a write has happened.
        watcher.mAction = [&] {
            if (c.destroyAgent) {
                Ptr<Agent> doomed(lantern);
                Agent::Destroy(doomed);
            } else {
                // Both controllers are killed, so the record being written and the one still to
                // come disappear together.
                flame->Kill();
                glow->Kill();
            }
        };
        ASSERT_TRUE(lantern->GetRuntimeProps()->AddKeyCallback(kFlameHeight, NewMethod(&watcher, &KeyWatcher::OnChange)));
        ASSERT_TRUE(lantern->GetRuntimeProps()->AddKeyCallback(Symbol("Glow"),
                                                               NewMethod(&watcher, &KeyWatcher::OnChange)));
        Frame();
        // The watcher listens to both keys, so a count of 1 shows that the second record was not
        // written after the first write acted, whichever of the two came first.
        EXPECT_EQ(watcher.mCalls, 1);
        // The other agent's manager is still reached.
        EXPECT_FLOAT_EQ(Height(crow), 0.25f);
        // After the destroying round the lantern pointer no longer refers to a living agent, so it
        // is not touched again.
        if (!c.destroyAgent) {
            EXPECT_EQ(ManagerOf(lantern)->GetPropertyValueCount(), 0);
            lantern->GetRuntimeProps()->RemoveAllKeyCallbacks(&watcher);
            lantern->GetRuntimeProps()->RemoveKey(Symbol("Glow"));
        }
        crowFlame->Kill();
        // Destroying has to be the last case, since later rounds would look for an agent that is
        // gone.
        if (c.destroyAgent) break;
    }
}

// Animations read on the "Load" pool's workers while the main thread plays others on agents, frame after frame.
TEST_F(AnimationManagerTest, AnimationsReadOnTheLoadPoolWhileOthersPlay) {
    // One animation is serialized to bytes on the main thread, and the workers each read from
    // those same bytes, which do not change while they run.
    Animation written;
    written.mLength = 2.0f;
    auto* track = new KeyframedValue<float>;
    track->mName = kFlameHeight;
    track->SetValueKind(AnimationManager::kValueKindProperty);
    ASSERT_TRUE(track->AddSample(0.0f, 0.5f, eTangentSmooth));
    ASSERT_TRUE(track->AddSample(1.0f, 0.75f, eTangentSmooth));
    ASSERT_TRUE(written.AddValue(track));
    const metatest::Bytes file = metatest::WriteObject(&written, TypeDescriptionOf<Animation>());
    ASSERT_FALSE(file.empty());

    // Pools are made here only if none exist, and the flag makes sure that only pools made here
    // are destroyed at the end.
    const bool ownPools = ThreadPool::Get(ThreadPool::ePool_Load) == nullptr;
    if (ownPools) ThreadPool::CreatePools(4);
    ThreadPool* pool = ThreadPool::Get(ThreadPool::ePool_Load);
    ASSERT_NE(pool, nullptr);

    struct Shared {
        const metatest::Bytes* mpFile = nullptr;
        std::atomic<int32_t> mDone{0};
        std::atomic<int32_t> mWhole{0};
    } shared;
    shared.mpFile = &file;
    constexpr int32_t kReads = 200;
    int32_t queued = 0;
    for (int32_t i = 0; i < kReads; ++i) {
        const bool ok = pool->QueueWorkItem(
            [](void* data) {
                auto* shared = static_cast<Shared*>(data);
                Animation read;
                // A read counts as whole when it succeeds and yields exactly one value with the
                // right name; the size is tested before the first value is touched.
                if (metatest::ReadObject(*shared->mpFile, &read, TypeDescriptionOf<Animation>()) == eMetaOp_Succeed &&
                    read.mValues.GetSize() == 1 && read.mValues[0]->mName == kFlameHeight)
                    shared->mWhole.fetch_add(1, std::memory_order_relaxed);
                shared->mDone.fetch_add(1, std::memory_order_release);
            },
            &shared);
        // Counts accepted items only. The wait compares mDone with this number, so a refused item
        // would otherwise keep it waiting for a read that never comes.
        queued += ok ? 1 : 0;
    }

    Agent* lantern = AgentNamed("Lantern");
    Agent* crow = AgentNamed("Crow");
    int32_t frame = 0;
    std::vector<Ptr<PlaybackController>> playing;
    // WaitUntil calls this repeatedly, and each call plays one more animation and runs one frame,
    // so waiting is also the main thread's share of the work.
    const bool finished = WaitUntil([&] {
        // Play on both agents, and let the oldest go now and then.
        Agent* agent = (frame & 1) ? lantern : crow;
        // Heights run from 0.25 to 0.74 and start over after 50 frames; frame 3, for example,
        // plays 0.28 on the lantern. Successive animations on an agent thus differ in value.
        playing.push_back(Play(agent, MakeAnimation({{5, 0.25f + 0.01f * float(frame % 50), 0u}})));
        // At most six controllers stay alive. The seventh push kills the oldest, so the 20 frames
        // required below include 14 kills.
        if (playing.size() > 6) {
            playing.front()->Kill();
            playing.erase(playing.begin());
        }
        Frame();
        ++frame;
        // The acquire load pairs with the workers' release increments: once all are counted, their
        // relaxed additions to mWhole are visible too. The minimum of 20 frames keeps playback
        // going even if the reads finish at once.
        return shared.mDone.load(std::memory_order_acquire) == queued && frame >= 20;
    });
    EXPECT_TRUE(finished) << shared.mDone.load() << " of " << queued;
    EXPECT_EQ(shared.mWhole.load(), queued);
    // With nothing queued the two checks above could pass without a single read.
    EXPECT_GT(queued, 0);
    // The remaining controllers are killed before the record count is checked, as one survivor on
    // the lantern would keep its record alive.
    for (Ptr<PlaybackController>& controller : playing) controller->Kill();
    playing.clear();
    EXPECT_EQ(ManagerOf(lantern)->GetPropertyValueCount(), 0);
    if (ownPools) ThreadPool::DestroyPools();
}

} // namespace
} // namespace scenetest
