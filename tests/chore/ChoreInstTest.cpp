/*
 * Builds small chores in a scene of three agents, plays them, and checks what arrives at the
 * agents' properties, nodes, skeletons, meshes and movie player. A chore is played by giving it a
 * PlaybackController: the instance it creates listens to that controller and hangs one child
 * controller under it for each resource played. Tests move time with SetTime, step the passes with
 * Frame, and end a chore with Kill, which also lets go of its resource controllers. The console,
 * the default remap and the render skip count are global, so the fixture puts them back after each
 * test.
 */
#include "scene/SelectableTestSupport.h"

#include "animation/AnimationTestValues.h"
#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/AnimationMixerValueInfo.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreAnimatedValueTypes.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleVisitRecorder.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace scenetest;
using FloatValue = animtest::FixedValue<float>;

// Each agent gets 0.5 for this property in SetUp, so any other height shows that a chore's value
// has reached the agent.
const Symbol kFlameHeight("Flame Height");

class ChoreInstTest : public SelectableSceneTest {
protected:
    // The type descriptions and the mixer and computed value operations are registered before any
    // chore is made, since playing relies on them. The engine's console is swapped for one that
    // only records, so tests can look for a message by its text.
    void SetUp() override {
        SelectableSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        TypeDescriptionOf<Chore>();
        TypeDescriptionOf<ChoreInst>();
        TypeDescriptionOf<ChoreAgentInst>();
        for (const char* name : {"Lantern Bearer", "Raven", "Signpost"}) {
            Scene::AgentInfo* info = Add(name, Vector3(0, 0, 0), false);
            ASSERT_NE(info, nullptr);
            info->mAgentSceneProps.SetKeyValue<float>(kFlameHeight, 0.5f, true);
        }
        Open();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ChoreInstTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        RenderSkipCountSet(0);
    }
    // Scenes and controllers go before mChores is cleared, because instances still playing refer
    // to their chore. The old console is put back while mConsole, a member of the fixture, still
    // exists.
    void TearDown() override {
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        ConsoleBase::SetInstance(mpPreviousConsole);
        ChoreInst::DefaultRemap().clear();
        RenderSkipCountSet(0);
        mChores.clear();
        SelectableSceneTest::TearDown();
    }

    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.emplace_back(line.Text()); }
    // Looks through everything logged since the test began; the lines are not cleared between the
    // cases of a test.
    bool Logged(const std::string& text) const {
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The chore gets no handle record, so several may share one name. Tests that need a chore
    // found by its name, as a nested chore is, register one themselves.
    Chore& NewChore(const char* name, float length = 2.0f) {
        mChores.push_back(std::make_unique<Chore>());
        Chore& chore = *mChores.back();
        chore.mName = name;
        chore.mLength = length;
        return chore;
    }
    // An agent resource of the chore agent carrying one control curve per (name, value) given.
    static ChoreResource& AddCurves(Chore& chore, int32_t agent, const char* name,
                                    std::initializer_list<std::pair<const char*, float>> curves) {
        const int32_t index = chore.AddResource(Symbol(name), nullptr, Chore::eAgentResource);
        ChoreResource& resource = *chore.GetResource(index);
        // Twice the default chore length of 2, so a "time" curve, which is a share of the
        // resource's length, gives a time that cannot be mistaken for the chore's own.
        resource.mResLength = 4.0f;
        for (const auto& [curve, value] : curves) {
            auto* keys = new KeyframedValue<float>();
            keys->mName = Symbol(curve);
            // The same value at both ends of a 2 s chore makes the curve constant, so the chore's
            // time does not matter for what it gives.
            keys->AddSample(0.0f, value, 0);
            keys->AddSample(2.0f, value, 0);
            resource.mControlAnimation.AddValue(keys);
        }
        chore.GetAgent(agent)->AddResource(index);
        return resource;
    }
    // A property value of the agent, played through a chore resource's control animation.
    static void AddFlame(ChoreResource& resource, float height) {
        auto* value = new FloatValue(height);
        value->mName = kFlameHeight;
        // The kind sends the value to the agent's properties, which is where Height reads it.
        value->SetValueKind(AnimationManager::kValueKindProperty);
        resource.mControlAnimation.AddValue(value);
    }

    // The instance is bound before the controller starts, because it reacts to the controller
    // becoming active. The caller keeps the returned controller and ends the chore through it; the
    // instance handed out in out is only a view and is not the caller's to delete.
    Ptr<PlaybackController> Play(Chore& chore, const Map<String, String>* remap = nullptr, bool missing = false,
                                 ChoreInst** out = nullptr) {
        Ptr<PlaybackController> controller(new PlaybackController());
        ChoreInst* inst = chore.CreateInstance(100, remap, controller.Get(), missing);
        EXPECT_NE(inst, nullptr);
        if (out) *out = inst;
        controller->Play();
        return controller;
    }
    // No time passes in a frame, so a controller stays where SetTime put it. Values and control
    // curves are still computed, and queued key callbacks are flushed last.
    static void Frame() {
        PlaybackController::UpdateAll(0.0f, 0.0f);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(0xFFFFFFFE);
        PropertySet::FlushPendingCallbacks();
    }
    // Reads through the parents, so an agent no chore animates gives the 0.5 from its scene
    // properties. A result of -1 means the key was not found at all.
    static float Height(const char* agent) {
        float value = -1.0f;
        AgentNamed(agent)->GetRuntimeProps()->GetKeyValue<float>(kFlameHeight, value, PropertySet::eWithParents);
        return value;
    }
    // Children stand newest first, so with several resources this is the one made last, and
    // mpNextSibling leads to the earlier ones. It is null when no resource plays.
    static PlaybackController* FirstResourceController(PlaybackController* chore) {
        return chore->mpFirstChild.Get();
    }

    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    std::vector<std::string> mLines;
    std::vector<std::unique_ptr<Chore>> mChores;
};

TEST_F(ChoreInstTest, AgentsAreSkippedRemappedOrPlayedWithoutTheirAgent) {
    struct Case {
        const char* agent;
        bool playMissing;
        const char* remapTo; // remap of the chore agent's name, or null
        bool plays;
        const char* liveAgent; // the agent it plays on, or null
    };
    // The skip name counts only as a whole: "__skipper" is an ordinary name that no agent has, so
    // it plays just when playMissing is set. The remap is applied before the skip test, which is
    // why Raven remapped to "__skip" does not play. An empty name is refused even with
    // playMissing.
    const Case cases[] = {
        {"__skip", true, nullptr, false, nullptr},
        {"__skipper", true, nullptr, true, nullptr},
        {"__skipper", false, nullptr, false, nullptr},
        {"A", false, "Raven", true, "Raven"},
        {"Raven", false, "__skip", false, nullptr},
        {"", true, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + (c.remapTo ? std::string(" -> ") + c.remapTo : ""));
        Chore& chore = NewChore("remap.chore");
        const int32_t agent = chore.AddAgent(c.agent);
        AddCurves(chore, agent, "curves", {{"contribution", 1.0f}});
        Map<String, String> remap;
        if (c.remapTo) remap[c.agent] = c.remapTo;
        ChoreInst* inst = nullptr;
        Ptr<PlaybackController> controller = Play(chore, &remap, c.playMissing, &inst);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->GetAgentInsts().GetCount(), c.plays ? 1 : 0);
        if (c.liveAgent) {
            EXPECT_NE(inst->FindAgentInst(AgentNamed(c.liveAgent)), nullptr);
            EXPECT_NE(inst->FindAgentInstByName(c.liveAgent), nullptr);
            EXPECT_EQ(inst->RemapAgentName(c.agent), String(c.liveAgent));
        }
        // Ends the chore before the next case, so no two cases play on Raven together.
        controller->Kill();
    }
}

// The chore agent "A" has no agent in the scene and playing without one is not allowed here, so
// only the remap can make it play. The Lantern Bearer's unchanged 0.5 shows that the value went to
// Raven alone.
TEST_F(ChoreInstTest, ARemapPlaysTheResourcesOnTheRemappedAgent) {
    Chore& chore = NewChore("flame.chore");
    const int32_t agent = chore.AddAgent("A");
    AddFlame(AddCurves(chore, agent, "flame", {}), 0.9f);
    Map<String, String> remap;
    remap["A"] = "Raven";
    Ptr<PlaybackController> controller = Play(chore, &remap);
    Frame();
    EXPECT_FLOAT_EQ(Height("Raven"), 0.9f);
    EXPECT_FLOAT_EQ(Height("Lantern Bearer"), 0.5f);
    controller->Kill();
    Frame();
}

TEST_F(ChoreInstTest, ASecondStartSetsTheResourcesUpAgainOnTheSameAgentInstances) {
    Chore& chore = NewChore("twice.chore");
    AddCurves(chore, chore.AddAgent("Raven"), "curves", {{"time", 0.5f}});
    ChoreInst* inst = nullptr;
    Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
    ChoreAgentInst* first = inst->GetAgentInsts().GetHead();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSyncCount(), 1);
    // Starting again keeps the agent instance, as the same pointer shows, but sets its one
    // resource up a second time, so the count goes from 1 to 2 instead of starting over.
    inst->Start(nullptr, false);
    EXPECT_EQ(inst->GetAgentInsts().GetCount(), 1);
    EXPECT_EQ(inst->GetAgentInsts().GetHead(), first);
    EXPECT_EQ(first->GetSyncCount(), 2);
    controller->Kill();
}

// The resource controllers in the order they were made: children stand newest first.
std::vector<PlaybackController*> ResourceControllers(PlaybackController* chore) {
    std::vector<PlaybackController*> made;
    for (PlaybackController* c = chore->mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) made.insert(made.begin(), c);
    return made;
}

// What each resource controller heard, in order.
struct ControllerLog {
    std::vector<std::pair<char, PlaybackController*>> mEvents;
    void OnActive(PlaybackController*& c) { mEvents.emplace_back('a', c); }
    void OnStopped(PlaybackController*& c) { mEvents.emplace_back('s', c); }
    void Listen(PlaybackController* c) {
        c->mActiveCallbacks.Add(NewMethod(this, &ControllerLog::OnActive));
        c->mStoppedCallbacks.Add(NewMethod(this, &ControllerLog::OnStopped));
    }
    // Empties the log as it answers, so each expectation covers just what happened since the last
    // call.
    std::vector<std::pair<char, PlaybackController*>> Take() { return std::exchange(mEvents, {}); }
};

// Builds an expected log: one event of the kind for each controller in order, leaving out the
// skipped one.
std::vector<std::pair<char, PlaybackController*>> Each(char kind, const std::vector<PlaybackController*>& controllers,
                                                       const PlaybackController* skipped = nullptr) {
    std::vector<std::pair<char, PlaybackController*>> events;
    for (PlaybackController* c : controllers)
        if (c != skipped) events.emplace_back(kind, c);
    return events;
}

TEST_F(ChoreInstTest, TheChoresStopAndActiveChangesReachEveryResourceControllerInTheOrderMade) {
    // More resources on one agent than one binding entry holds, and a second agent after it.
    Chore& chore = NewChore("many.chore");
    const int32_t raven = chore.AddAgent("Raven");
    for (int i = 0; i < 20; ++i) AddCurves(chore, raven, ("raven " + std::to_string(i)).c_str(), {});
    const int32_t bearer = chore.AddAgent("Lantern Bearer");
    for (int i = 0; i < 3; ++i) AddCurves(chore, bearer, ("bearer " + std::to_string(i)).c_str(), {});
    Ptr<PlaybackController> controller(new PlaybackController());
    // Play is not called yet, so the log can be attached to the resource controllers before their
    // first active change.
    ASSERT_NE(chore.CreateInstance(100, nullptr, controller.Get(), false), nullptr);
    const std::vector<PlaybackController*> resources = ResourceControllers(controller.Get());
    ASSERT_EQ(resources.size(), 23u);
    ControllerLog log;
    for (PlaybackController* c : resources) {
        EXPECT_EQ(c->mFlags & PlaybackController::eFlagActive, 0u);
        log.Listen(c);
    }

    controller->Play();
    EXPECT_EQ(log.Take(), Each('a', resources));
    for (PlaybackController* c : resources) EXPECT_NE(c->mFlags & PlaybackController::eFlagActive, 0u);
    // Stop alone makes the resource controllers inactive. They do not finish, so no 's' is logged,
    // and the chore can be played again.
    controller->Stop();
    EXPECT_EQ(log.Take(), Each('a', resources));
    for (PlaybackController* c : resources) EXPECT_EQ(c->mFlags & PlaybackController::eFlagActive, 0u);
    controller->Play();
    EXPECT_EQ(log.Take(), Each('a', resources));

    // One leaves early: it hears no more active changes, yet still finishes when the chore stops.
    PlaybackController* left = resources[17];
    left->Detach();
    log.Take();
    // Pausing already makes the chore inactive, so the stop after it brings no second change: the
    // two calls together log one 'a' for each controller still attached.
    controller->Pause();
    controller->Stop();
    EXPECT_EQ(log.Take(), Each('a', resources, left));

    controller->Play();
    log.Take();
    controller->Kill();
    // Kill works in two rounds. First the inactive state goes to all that are attached, then each
    // controller finishes in the order made. The detached one missed the first round, so its own
    // 'a' comes directly before its 's'.
    std::vector<std::pair<char, PlaybackController*>> expected = Each('a', resources, left);
    for (PlaybackController* c : resources) {
        // Still active on its own, the one that left goes inactive as it finishes.
        if (c == left) expected.emplace_back('a', c);
        expected.emplace_back('s', c);
    }
    EXPECT_EQ(log.Take(), expected);
    for (PlaybackController* c : resources) {
        EXPECT_EQ(c->GetParent(), nullptr);
        EXPECT_TRUE(c->IsDone());
    }
    EXPECT_EQ(controller->mpFirstChild.Get(), nullptr);
    // The instance has taken its callbacks off the chore's controller. Playing that controller
    // again must therefore reach none of the old resource controllers.
    EXPECT_EQ(controller->mStoppedCallbacks.Count(), 0);
    EXPECT_EQ(controller->mActiveCallbacks.Count(), 0);

    // Nothing is bound any more.
    controller->Play();
    controller->Kill();
    EXPECT_TRUE(log.Take().empty());
    for (PlaybackController* c : resources) {
        // The log is a local, so it is removed as a target before it is destroyed; a later event
        // would otherwise call into a dead object.
        c->mActiveCallbacks.RemoveByTarget(&log);
        c->mStoppedCallbacks.RemoveByTarget(&log);
    }
}

TEST_F(ChoreInstTest, AResourceControllerStoppedOnItsOwnStillLeavesAndFinishesWithTheChore) {
    Chore& chore = NewChore("own-stop.chore");
    const int32_t raven = chore.AddAgent("Raven");
    for (const char* name : {"first", "second", "third"}) AddCurves(chore, raven, name, {});
    Ptr<PlaybackController> controller = Play(chore);
    const std::vector<PlaybackController*> resources = ResourceControllers(controller.Get());
    ASSERT_EQ(resources.size(), 3u);
    ControllerLog log;
    for (PlaybackController* c : resources) log.Listen(c);
    // Killing a single resource controller finishes it but leaves it a child of the chore's
    // controller. It is therefore still bound, and hears the active change and the stop a second
    // time when the chore itself is killed.
    resources[1]->Kill();
    EXPECT_EQ(log.Take(), (std::vector<std::pair<char, PlaybackController*>>{{'a', resources[1]}, {'s', resources[1]}}));
    EXPECT_EQ(resources[1]->GetParent(), controller.Get());
    controller->Kill();
    // The chore's inactive state first, then each leaves and finishes in turn.
    std::vector<std::pair<char, PlaybackController*>> expected = Each('a', resources);
    for (PlaybackController* c : resources) expected.emplace_back('s', c);
    EXPECT_EQ(log.Take(), expected);
    for (PlaybackController* c : resources) EXPECT_EQ(c->GetParent(), nullptr);
    for (PlaybackController* c : resources) {
        c->mActiveCallbacks.RemoveByTarget(&log);
        c->mStoppedCallbacks.RemoveByTarget(&log);
    }
}

TEST_F(ChoreInstTest, TheControllerTakesTheChoresNameLengthPriorityAndEndPause) {
    for (const bool endPause : {false, true}) {
        Chore& chore = NewChore("pause.chore", 3.5f);
        chore.mFlags.Assign(Chore::eEndPause, endPause);
        Ptr<PlaybackController> controller(new PlaybackController());
        // The flag is set beforehand so that the first case shows it being cleared. Creating an
        // instance copies the chore's choice both ways and does not merely add the flag.
        controller->mFlags |= PlaybackController::eFlagEndPause;
        ASSERT_NE(chore.CreateInstance(7, nullptr, controller.Get(), false), nullptr);
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlagEndPause) != 0, endPause);
        EXPECT_EQ(controller->mName, Symbol("pause.chore"));
        EXPECT_FLOAT_EQ(controller->mLength, 3.5f);
        EXPECT_EQ(controller->mPriority, 7);
        controller->Kill();
    }
}

TEST_F(ChoreInstTest, AnEndingChoreHoldsRenderingBackAndResetsCameras) {
    struct Case {
        int32_t renderDelay;
        bool resetNavCams;
        int32_t pending;
        int32_t expected;
    };
    // The skip count ends as the larger of what is pending and what the chore asks for: 3 against
    // 0 gives 3, and 3 against 5 stays 5. Resetting the cameras asks for at least one frame even
    // without a delay, so the third case gives 1.
    const Case cases[] = {{3, false, 0, 3}, {3, false, 5, 5}, {0, true, 0, 1}, {0, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderDelay);
        Chore& chore = NewChore("delay.chore");
        chore.mRenderDelay = c.renderDelay;
        chore.mFlags.Assign(Chore::eResetNavCams, c.resetNavCams);
        ChoreInst* inst = nullptr;
        Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
        // Set after the chore has started, so the count the end works on is exactly the one in the
        // table.
        RenderSkipCountSet(c.pending);
        EXPECT_TRUE(inst->IsOnList());
        controller->Stop();
        // Finish completes the end that Stop began. By then the instance has left the global list
        // and let go of its controller.
        controller->Finish();
        EXPECT_EQ(RenderSkipCountGet(), c.expected);
        EXPECT_FALSE(inst->IsOnList());
        EXPECT_EQ(inst->GetController(), nullptr);
        RenderSkipCountSet(0);
    }
}

TEST_F(ChoreInstTest, ControlCurvesDriveTheResourceControllers) {
    struct Case {
        const char* curve;
        float value;
    };
    // Without a curve the resource follows the chore's time. The values are chosen to be told
    // apart: "time" at 0.25 of a length of 4 gives 1.0 and not the chore's 1.5, and "additive" at
    // 0.25 gives a mix of 0.75, since the mix is one minus the curve.
    const Case cases[] = {{nullptr, 0.0f}, {"time", 0.25f}, {"additive", 0.25f}, {"contribution", 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve ? c.curve : "none");
        Chore& chore = NewChore("curves.chore", 2.0f);
        if (c.curve)
            AddCurves(chore, chore.AddAgent("Raven"), "curves", {{c.curve, c.value}});
        else
            AddCurves(chore, chore.AddAgent("Raven"), "curves", {});
        Ptr<PlaybackController> controller = Play(chore);
        Frame();
        // The jump lies inside the chore's 2 s. The frame after it lets the instance carry the new
        // time and the curves to the resource controllers.
        controller->SetTime(1.5f);
        Frame();
        PlaybackController* resource = FirstResourceController(controller.Get());
        ASSERT_NE(resource, nullptr);
        if (!c.curve) {
            EXPECT_FLOAT_EQ(resource->GetCurrentTime(), 1.5f); // the chore's own time
        } else if (std::string(c.curve) == "time") {
            EXPECT_FLOAT_EQ(resource->GetCurrentTime(), 1.0f); // 0.25 of its own length 4
        } else if (std::string(c.curve) == "additive") {
            EXPECT_FLOAT_EQ(resource->mAdditiveMix, 0.75f);
        } else {
            EXPECT_FLOAT_EQ(resource->mContribution, 0.4f);
        }
        controller->Kill();
        Frame();
    }
}

// The raven is attached as soon as the chore becomes active and let go when it ends, unless the
// attachment says to leave it.
TEST_F(ChoreInstTest, AttachmentsFollowTheChoresActiveStateAndRefuseLoops) {
    struct Case {
        const char* attachTo;
        bool leaveAttached;
        bool attachedWhilePlaying;
        bool attachedAfter;
    };
    // "NoThInG" is a reserved target, matched in any case, that detaches the agent: that case
    // starts with the raven on the signpost and finds it off. "Nobody" names no agent in the
    // scene, so the raven stays unattached.
    const Case cases[] = {
        {"Signpost", false, true, false},
        {"Signpost", true, true, true},
        {"NoThInG", false, false, false},
        {"Nobody", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attachTo);
        Node* raven = AgentNamed("Raven")->GetNode();
        Node* signpost = AgentNamed("Signpost")->GetNode();
        // Undoes what an earlier case left, as the second one leaves the raven on the signpost on
        // purpose.
        raven->Detach(true);
        Chore& chore = NewChore("perch.chore");
        const int32_t agent = chore.AddAgent("Raven");
        AddCurves(chore, agent, "curves", {});
        ChoreAgent::Attachment& attachment = chore.GetAgent(agent)->mAttachment;
        attachment.mbDoAttach = true;
        attachment.mAttachTo = c.attachTo;
        attachment.mbLeaveAttachedWhenComplete = c.leaveAttached;
        if (std::string(c.attachTo) == "NoThInG") raven->AttachTo(signpost);
        Ptr<PlaybackController> controller = Play(chore);
        EXPECT_EQ(signpost->ContainsNode(raven), c.attachedWhilePlaying);
        controller->Kill();
        EXPECT_EQ(signpost->ContainsNode(raven), c.attachedAfter);
        Frame();
    }
    // The signpost under the raven: perching the raven on it would make a loop.
    Node* raven = AgentNamed("Raven")->GetNode();
    Node* signpost = AgentNamed("Signpost")->GetNode();
    raven->Detach(true);
    // With the signpost below the raven, putting the raven on the signpost would make each node
    // the other's ancestor. The attachment has to be refused with a message, while the chore plays
    // on.
    signpost->AttachTo(raven);
    Chore& chore = NewChore("loop.chore");
    const int32_t agent = chore.AddAgent("Raven");
    AddCurves(chore, agent, "curves", {});
    chore.GetAgent(agent)->mAttachment.mbDoAttach = true;
    chore.GetAgent(agent)->mAttachment.mAttachTo = "Signpost";
    Ptr<PlaybackController> controller = Play(chore);
    EXPECT_FALSE(signpost->ContainsNode(raven));
    EXPECT_TRUE(Logged("loop"));
    controller->Kill();
    // Takes the two nodes apart again, so the test leaves no attachment behind.
    signpost->Detach(true);
}

// Two chores play on different agents, and a callback of the first changes the world while the
// second is still playing. The frames after it have to cope with instances, agents or controllers
// that are gone or new.
TEST_F(ChoreInstTest, TheFramePassSurvivesCallbacksThatEndChoresOrDestroyAgents) {
    enum Action { eStopOther, eStartAnother, eDestroyAgent, eCloseScene };
    for (const Action action : {eStopOther, eStartAnother, eDestroyAgent, eCloseScene}) {
        SCOPED_TRACE(int(action));
        Chore& first = NewChore("first.chore");
        AddFlame(AddCurves(first, first.AddAgent("Raven"), "flame", {{"contribution", 1.0f}}), 0.7f);
        Chore& second = NewChore("second.chore");
        AddCurves(second, second.AddAgent("Lantern Bearer"), "curves", {{"time", 0.5f}});
        Ptr<PlaybackController> one = Play(first);
        Ptr<PlaybackController> two = Play(second);
        // Declared outside the action, so a chore started inside the callback stays held and can
        // be killed at the end of the case.
        Ptr<PlaybackController> extra;
        std::function<void()> act = [&] {
            switch (action) {
            case eStopOther: two->Kill(); break;
            case eStartAnother: extra = Play(second); break;
            case eDestroyAgent: AgentNamed("Lantern Bearer")->GetScene()->DeleteAgentAndInfo(
                                    AgentNamed("Lantern Bearer")->GetScene()->FindAgentInfo(Symbol("Lantern Bearer")));
                break;
            case eCloseScene: Scene::RemoveAllScenes(); break;
            }
        };
        // The end callback runs inside the controller pass, as a curve that ends a controller would.
        struct Hook {
            std::function<void()>* mpAct;
            void On(PlaybackController*&) {
                // Clears the action before running it, so it runs once even if it raises the
                // callback again.
                if (*mpAct) std::exchange(*mpAct, nullptr)();
            }
        } hook{&act};
        one->mEndCallbacks.Add(NewMethod(&hook, &Hook::On));
        Frame();
        one->CallEndCallbacks();
        Frame();
        Frame();
        // The hook lives only for this case, so it is unbound before the controller is killed and
        // cannot be called after it is gone.
        one->mEndCallbacks.RemoveByTarget(&hook);
        one->Kill();
        if (two) two->Kill();
        if (extra) extra->Kill();
        Frame();
        if (action == eCloseScene || action == eDestroyAgent) break;
    }
}

// Contribution curves are read at chore time 1.5, between the keys 0.2 at 1 and 0.4 at 2: 0.2 plus
// half of the 0.2 between them is 0.3. The additive flag does not change this. The derived track
// doubles it to 0.6, which shows that its own ComputeValue is called.
TEST_F(ChoreInstTest, KeyframedControlCurvesAreInterpolatedAndTracksOfDerivedTypesComputeTheirOwnWay) {
    // A track type derived from the float track computes its own value: it must not be read as plain keys.
    struct DoublingTrack : KeyframedValue<float> {
        void ComputeValue(void* result, PlaybackController* controller, float time, const float* weights) override {
            KeyframedValue<float>::ComputeValue(result, controller, time, weights);
            static_cast<ComputedValue<float>*>(result)->mValue *= 2.0f;
        }
    };
    struct Case {
        const char* name;
        bool derived;
        bool additive;
        float expected; // the resource controller's contribution at chore time 1.5
    };
    const Case cases[] = {
        {"plain", false, false, 0.3f}, {"additive", false, true, 0.3f}, {"derived", true, false, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chore& chore = NewChore("keyed.chore", 2.0f);
        const int32_t agent = chore.AddAgent("Raven");
        ChoreResource& resource = AddCurves(chore, agent, "keyed", {});
        // Held as the base type, so the chore has to tell the derived track by its real type and
        // not by the pointer it was given.
        KeyframedValue<float>* keys = c.derived ? new DoublingTrack() : new KeyframedValue<float>();
        keys->mName = Symbol("contribution");
        if (c.additive) keys->mFlags |= AnimationValueInterfaceBase::eValueAdditive;
        // Three keys: at 1.5 the track lies halfway between the last two.
        keys->AddSample(0.0f, 0.1f, 0);
        keys->AddSample(1.0f, 0.2f, 0);
        keys->AddSample(2.0f, 0.4f, 0);
        resource.mControlAnimation.AddValue(keys);
        Ptr<PlaybackController> controller = Play(chore);
        Frame();
        controller->SetTime(1.5f);
        Frame();
        PlaybackController* played = FirstResourceController(controller.Get());
        ASSERT_NE(played, nullptr);
        EXPECT_FLOAT_EQ(played->mContribution, c.expected);
        controller->Kill();
        Frame();
    }
}

TEST_F(ChoreInstTest, AControlCurveThatStopsItsOwnChoreEndsThePassOverItsCurves) {
    // A curve a script computes may stop the very chore it drives; the stop releases the curves being
    // walked.
    struct StoppingCurve : FloatValue {
        using FloatValue::FloatValue;
        void ComputeValue(void* result, PlaybackController* controller, float time, const float* weights) override {
            FloatValue::ComputeValue(result, controller, time, weights);
            // Forgets the controller before killing it, so an evaluation raised by the kill cannot
            // kill it again.
            if (mpStop) std::exchange(mpStop, nullptr)->Kill();
        }
        PlaybackController* mpStop = nullptr;
    };
    for (const char* curve : {"time", "contribution", "additive"}) {
        SCOPED_TRACE(curve);
        Chore& chore = NewChore("self-stopping.chore");
        const int32_t agent = chore.AddAgent("Raven");
        // Two resources, so the walk has an entry after the one that stops.
        std::vector<StoppingCurve*> stoppers;
        for (const char* name : {"first", "second"}) {
            ChoreResource& resource = AddCurves(chore, agent, name, {});
            auto* stopper = new StoppingCurve(0.5f);
            stopper->mName = Symbol(curve);
            resource.mControlAnimation.AddValue(stopper);
            stoppers.push_back(stopper);
        }
        ChoreInst* inst = nullptr;
        Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
        ASSERT_NE(inst, nullptr);
        ChoreAgentInst* agentInst = inst->GetAgentInsts().GetHead();
        ASSERT_NE(agentInst, nullptr);
        // One for each of the two resources. It drops to 0 once the chore has stopped and released
        // them.
        EXPECT_EQ(agentInst->GetSyncCount(), 2);
        // Set after Play, because starting the chore already evaluates the curves and would
        // otherwise stop it before the frame under test.
        for (StoppingCurve* stopper : stoppers) stopper->mpStop = controller.Get();
        Frame();
        EXPECT_EQ(agentInst->GetSyncCount(), 0);
        EXPECT_FALSE(inst->IsOnList());
        // The second curve was released with the first one's stop, unevaluated.
        EXPECT_EQ(stoppers[0]->mEvaluations + stoppers[1]->mEvaluations, 2 + 1);
        Frame();
    }
}

TEST_F(ChoreInstTest, AnAgentNamingAResourceTheChoreLacksPlaysTheOthers) {
    for (const int32_t past : {0, 4}) {
        SCOPED_TRACE(past);
        Chore& chore = NewChore("stale.chore");
        const int32_t agent = chore.AddAgent("Raven");
        // A stored index one past the last resource (or further) names nothing.
        chore.GetAgent(agent)->mResources.Push(1 + past);
        AddCurves(chore, agent, "curves", {{"time", 0.25f}});
        ASSERT_EQ(chore.GetNumResources(), 1);
        ChoreInst* inst = nullptr;
        Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
        ASSERT_NE(inst, nullptr);
        ChoreAgentInst* agentInst = inst->GetAgentInsts().GetHead();
        ASSERT_NE(agentInst, nullptr);
        EXPECT_EQ(agentInst->GetSyncCount(), 1);
        Frame();
        PlaybackController* resource = FirstResourceController(controller.Get());
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->mpNextSibling.Get(), nullptr) << "one controller, for the one resource";
        controller->Kill();
        Frame();
    }
}

// A map is looked up in a resource's own properties and through their parents, and is then given
// to each value the resource plays. The three resources cover a map from a parent, one set
// directly, and none at all.
TEST_F(ChoreInstTest, EachResourcesValuesTakeItsTransitionMapFoundThroughParents) {
    const Symbol key("Transition Map- Map");
    auto newMap = [](const char* name) {
        auto* map = static_cast<TransitionMap*>(TypeDescriptionOf<TransitionMap>()->New());
        return Handle<TransitionMap>(
            HandleObjectInfoTable::CreateForObject(map, TypeDescriptionOf<TransitionMap>(), true, Symbol(name)));
    };
    Handle<TransitionMap> inherited = newMap("inherited.tmap");
    Handle<TransitionMap> own = newMap("own.tmap");
    Handle<TransitionMap> changed = newMap("changed.tmap");
    auto* defaults = new PropertySet();
    HandleObjectInfoTable::CreateForObject(defaults, TypeDescriptionOf<PropertySet>(), true,
                                           Symbol("chore defaults.prop"));
    // The key is set on the parent set alone; "from parent" gets this set as a parent and never
    // holds the key itself.
    defaults->SetKeyValue<Handle<TransitionMap>>(key, inherited, true);

    // Two values per resource, so a resource's second value is served the map found for its first.
    Chore& chore = NewChore("maps.chore");
    const int32_t raven = chore.AddAgent("Raven");
    ChoreResource& fromParent = AddCurves(chore, raven, "from parent", {});
    ChoreResource& fromOwnKey = AddCurves(chore, raven, "own key", {});
    ChoreResource& without = AddCurves(chore, raven, "without", {});
    for (ChoreResource* resource : {&fromParent, &fromOwnKey, &without}) {
        AddFlame(*resource, 0.5f);
        auto* glow = new FloatValue(1.0f);
        glow->mName = Symbol("Glow");
        glow->SetValueKind(AnimationManager::kValueKindProperty);
        resource->mControlAnimation.AddValue(glow);
    }
    fromParent.mResourceProperties.AddParent(Handle<PropertySet>("chore defaults.prop"), false, false, false, false);
    fromOwnKey.mResourceProperties.SetKeyValue<Handle<TransitionMap>>(key, own, true);

    struct Case {
        const char* resource;
        const Handle<TransitionMap>* expected; // null: no map
    };
    // Plays the chore afresh and checks both values of each listed resource. A failed ASSERT
    // leaves only this lambda, not the whole test.
    auto check = [&](std::initializer_list<Case> cases) {
        ChoreInst* inst = nullptr;
        Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
        ASSERT_NE(inst, nullptr);
        ChoreAgentInst* agentInst = inst->FindAgentInstByName("Raven");
        ASSERT_NE(agentInst, nullptr);
        for (const Case& c : cases) {
            // Finds the resource's controller by name among the children, because their order is
            // newest first and not that of the cases.
            PlaybackController* resource = FirstResourceController(controller.Get());
            while (resource && resource->mName != Symbol(c.resource)) resource = resource->mpNextSibling.Get();
            ASSERT_NE(resource, nullptr) << c.resource;
            for (const char* value : {"Flame Height", "Glow"}) {
                SCOPED_TRACE(std::string(c.resource) + " / " + value);
                AnimationValueInterfaceBase* mixer = agentInst->GetAnimation().FindAnimatedValue(Symbol(value));
                ASSERT_NE(mixer, nullptr);
                ASSERT_NE(mixer->AsMixer(), nullptr);
                // Resources that animate the same name on an agent share one mixer, which keeps an
                // entry for each controller. The entry is looked up by the resource's controller,
                // since looking by name alone could not tell the three resources apart.
                AnimationMixerValueInfo* entry = mixer->AsMixer()->FindValueInfo(resource, false);
                ASSERT_NE(entry, nullptr);
                // Compares the records behind the handles, so an expected null matches an entry
                // whose handle is empty.
                EXPECT_EQ(entry->mhTransitionMap.GetHandleObjectInfo(),
                          (c.expected ? *c.expected : Handle<TransitionMap>()).GetHandleObjectInfo());
            }
        }
        controller->Kill();
        Frame();
    };
    check({{"from parent", &inherited}, {"own key", &own}, {"without", nullptr}});

    // A later start sees the properties as they are then.
    defaults->SetKeyValue<Handle<TransitionMap>>(key, changed, true);
    without.mResourceProperties.SetKeyValue<Handle<TransitionMap>>(key, own, true);
    check({{"from parent", &changed}, {"own key", &own}, {"without", &own}});
}

// The chore's only resource is the chore itself. The inner one has to be recognised and refused
// with a message, since starting it would start another inside it without end.
TEST_F(ChoreInstTest, AChoreThatNestsItselfPlaysItOnceAndSaysSo) {
    // Registered under its own name, because a nested chore is found through the resource's name;
    // a chore from NewChore has no record to find.
    auto* chore = EngineNew<Chore>();
    chore->mName = "loop.chore";
    chore->mLength = 1.0f;
    Handle<Chore> handle(
        HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true, Symbol("loop.chore")));
    const int32_t agent = chore->AddAgent("Raven");
    const int32_t self = chore->AddResource(Symbol("loop.chore"), TypeDescriptionOf<Chore>(), 0);
    ASSERT_GE(self, 0);
    chore->GetAgent(agent)->AddResource(self);
    chore->LoadResources();
    Ptr<PlaybackController> controller = Play(*chore);
    EXPECT_TRUE(Logged("plays itself"));
    controller->Kill();
    Frame();
}

// The inner chore names its agent "DEFAULT", which stands, in any case, for whichever agent plays
// the outer chore. The height of 0.2 on the Lantern Bearer shows that the value went there.
TEST_F(ChoreInstTest, ANestedChorePlaysItsDefaultAgentOnTheOuterAgent) {
    auto* bow = EngineNew<Chore>();
    bow->mName = "bow.chore";
    bow->mLength = 1.0f;
    Handle<Chore> handle(
        HandleObjectInfoTable::CreateForObject(bow, TypeDescriptionOf<Chore>(), true, Symbol("bow.chore")));
    AddFlame(AddCurves(*bow, bow->AddAgent("DEFAULT"), "bow", {}), 0.2f);
    Chore& outer = NewChore("walk.chore");
    const int32_t agent = outer.AddAgent("Lantern Bearer");
    outer.GetAgent(agent)->AddResource(outer.AddResource(Symbol("bow.chore"), TypeDescriptionOf<Chore>(), 0));
    Ptr<PlaybackController> controller = Play(outer);
    Frame();
    EXPECT_FLOAT_EQ(Height("Lantern Bearer"), 0.2f);
    controller->Kill();
    Frame();
}

// A flame height belongs to no resource group, so the flag decides. Without it the value is
// dropped and Raven shows its own 0.5, which merely happens to equal the group's weight. With it
// the value plays in full at 0.9; weighed by the group it would have been 0.45.
TEST_F(ChoreInstTest, ResourceGroupsWeighOrDropValuesThatAreNoSkeletonValues) {
    struct Case {
        bool keepOthers;
        float expected;
    };
    for (const Case& c : {Case{false, 0.5f}, Case{true, 0.9f}}) {
        Chore& chore = NewChore("groups.chore");
        const int32_t agent = chore.AddAgent("Raven");
        chore.GetAgent(agent)->mFlags.Assign(ChoreAgent::eKeepOtherGroupValues, c.keepOthers);
        ChoreResource& resource = AddCurves(chore, agent, "flame", {});
        resource.mResourceGroupInclude["U"] = 0.5f;
        AddFlame(resource, 0.9f);
        Ptr<PlaybackController> controller = Play(chore);
        Frame();
        EXPECT_FLOAT_EQ(Height("Raven"), c.expected);
        controller->Kill();
        Frame();
    }
}

// Mesh values (kinds 64 to 96) weigh by the membership the agent's mesh gives their name: a member of the
// included group plays at the group's weight, a name the mesh has no membership for, or a mesh that is not
// loaded, drops the value.
TEST_F(ChoreInstTest, ResourceGroupsWeighMeshValuesByTheMeshesMembership) {
    auto* mesh = static_cast<D3DMesh*>(TypeDescriptionOf<D3DMesh>()->New());
    for (const auto& [name, group, membership] :
         {std::tuple{"blink", "U", 1.0f}, std::tuple{"frown", "V", 1.0f}, std::tuple{"smile", "U", 2.0f}}) {
        D3DMesh::VertexAnimation animation;
        animation.mName = Symbol(name);
        animation.mResourceGroupMembership[Symbol(group)] = membership;
        mesh->mVertexAnimations.Push(animation);
    }
    Handle<D3DMesh> loaded(
        HandleObjectInfoTable::CreateForObject(mesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("raven.d3dmesh")));
    Agent* raven = AgentNamed("Raven");
    Handle<PropertySet> module{String(RenderObject_Mesh::kModuleFile)};
    // The mesh module's property set becomes a parent of the agent's properties before the module
    // object is made for the agent.
    ASSERT_TRUE(raven->GetAgentProps()->AddParent(module, true, true, false, false));
    RenderObject_Mesh* object = RenderObject_Mesh::CreateMeshModule(raven, module);
    ASSERT_NE(object, nullptr);
    struct Case {
        const char* name;
        int8_t kind;
        bool meshLoaded;
        bool played;
        int32_t entries; // weights below one need an entry of their own
    } cases[] = {
        {"blink", 65, true, true, 1},  // 0.5 x 1.0
        {"smile", 96, true, true, 0},  // 0.5 x 2.0: full weight
        {"frown", 64, true, false, 0}, // not a member of U
        {"wink", 65, true, false, 0},  // no membership for the name
        {"blink", 65, false, false, 0},
        {"blink", 97, true, false, 0}, // past the mesh kinds: an ordinary value, left out by the filter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " kind " << int(c.kind) << (c.meshLoaded ? "" : " unloaded"));
        // The absent mesh is a handle to a name with no record. The same blink that plays with the
        // loaded mesh then finds no membership and is dropped.
        object->SetMesh(c.meshLoaded ? loaded : Handle<D3DMesh>(Symbol("absent.d3dmesh")));
        Chore& chore = NewChore("mesh.chore");
        const int32_t agent = chore.AddAgent("Raven");
        ChoreResource& resource = AddCurves(chore, agent, "face", {});
        resource.mResourceGroupInclude["U"] = 0.5f;
        auto* value = new FloatValue(1.0f);
        value->mName = Symbol(c.name);
        value->SetValueKind(c.kind);
        resource.mControlAnimation.AddValue(value);
        ChoreInst* inst = nullptr;
        Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
        ChoreAgentInst* agentInst = inst ? inst->FindAgentInst(raven) : nullptr;
        ASSERT_NE(agentInst, nullptr);
        EXPECT_EQ(agentInst->GetAnimation().FindAnimatedValue(Symbol(c.name), nullptr) != nullptr, c.played);
        EXPECT_EQ(agentInst->GetResourceGroupEntryCount(), c.entries);
        controller->Kill();
        Frame();
    }
    // The module stays on the agent after the loop, so it is made to let go of the mesh here.
    object->SetMesh(Handle<D3DMesh>());
}

// A chore that starts on an agent visits what the agent's attachments refer to, wanted from now on; an agent
// the chore does not play on is left alone.
TEST_F(ChoreInstTest, StartingAChoreVisitsTheHandlesOfItsAgentsAttachments) {
    for (const char* name : {"Raven", "Signpost"}) {
        Agent* agent = AgentNamed(name);
        Handle<PropertySet> module{String(RenderObject_Mesh::kModuleFile)};
        ASSERT_TRUE(agent->GetAgentProps()->AddParent(module, true, true, false, false));
        RenderObject_Mesh* object = RenderObject_Mesh::CreateMeshModule(agent, module);
        ASSERT_NE(object, nullptr);
        // Both agents get a mesh of their own, although only Raven is in the chore. The signpost's
        // mesh is there to show that it is not visited.
        object->SetMesh(Handle<D3DMesh>(String(name) + ".d3dmesh"));
    }
    Chore& chore = NewChore("visit.chore");
    AddCurves(chore, chore.AddAgent("Raven"), "flame", {});
    // Made only now, after the meshes are set, so the list holds the visits of the start and none
    // from the preparation.
    HandleVisitRecorder recorder;
    Ptr<PlaybackController> controller = Play(chore);
    EXPECT_EQ(recorder.mVisits, (std::vector<HandleVisitRecorder::Visit>{{"raven.d3dmesh", 0.0f}}));
    controller->Kill();
    Frame();
    for (const char* name : {"Raven", "Signpost"})
        RenderObject_Mesh::GetAgentMesh(AgentNamed(name))->SetMesh(Handle<D3DMesh>());
}

// A chore that animates the movie's name or playing flag hands the root of its controllers to the agent's
// movie player; other values leave the player alone.
TEST_F(ChoreInstTest, MovieValuesGiveTheAgentsMoviePlayerTheChoresRootController) {
    Agent* raven = AgentNamed("Raven");
    Handle<PropertySet> module{String(MoviePlayer::kModuleFile)};
    ASSERT_TRUE(raven->GetAgentProps()->AddParent(module, true, true, false, false));
    MoviePlayer* player = MoviePlayer::SetupAgent(raven, module);
    ASSERT_NE(player, nullptr);
    for (const char* name : {"Flame Height", "Movie name", "Movie playing"}) {
        SCOPED_TRACE(name);
        // Clears what an earlier case may have left, so a controller found after Play was put
        // there by this chore.
        player->SetController(nullptr);
        Chore& chore = NewChore("movie.chore");
        const int32_t agent = chore.AddAgent("Raven");
        ChoreResource& resource = AddCurves(chore, agent, "film", {});
        auto* value = new FloatValue(1.0f);
        value->mName = Symbol(name);
        value->SetValueKind(AnimationManager::kValueKindProperty);
        resource.mControlAnimation.AddValue(value);
        Ptr<PlaybackController> controller = Play(chore);
        // A match at position 0 means the name begins with "Movie", which holds for the last two
        // names and not for the flame height.
        const bool movie = std::string(name).rfind("Movie", 0) == 0;
        EXPECT_EQ(player->GetController(), movie ? controller.Get() : nullptr);
        // Confirms that the chore's controller and the resource's are two different ones, so the
        // check before it really tells the root from the child.
        EXPECT_NE(FirstResourceController(controller.Get()), controller.Get());
        controller->Kill();
        Frame();
    }
    player->SetController(nullptr);
}

// A chore gathers an agent's homogeneous bone tracks into one pose, weighed bone by bone: a skeleton of more
// bones than a group of four reads a weight for each.
TEST_F(ChoreInstTest, ABoneTrackOfAChorePosesItsBoneOnASkeletonOfManyBones) {
    std::vector<Symbol> names;
    // Eight bones make two groups of four. The animated one is the last, at index 7, so its weight
    // is read from beyond the first group.
    for (const char* name : {"root", "b1", "b2", "b3", "b4", "b5", "b6", "wing"}) names.emplace_back(name);
    Skeleton skeleton = SkeletonOfNames(names);
    skeleton.ComputeBindData();
    Agent* raven = AgentNamed("Raven");
    SkeletonInstance* instance = skeleton.CreateInstance(raven, raven->GetNode(), nullptr);
    ASSERT_NE(instance, nullptr);
    Chore& chore = NewChore("wing.chore");
    const int32_t agent = chore.AddAgent("Raven");
    ChoreResource& resource = AddCurves(chore, agent, "wing", {});
    auto* wing = new animtest::FixedValue<Transform>(Transform(Quaternion(), Vector3(0, 0.5f, 0)));
    wing->mName = "wing";
    wing->mFlags |= AnimationValueInterfaceBase::eValueNoNameCollect;
    wing->SetValueKind(3);
    resource.mControlAnimation.AddValue(wing);
    Ptr<PlaybackController> controller = Play(chore);
    Frame();
    // Posing mixes in the thread's scratch room.
    if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
    // The frame only computes the chore's values; the bone gets its pose in this update, so the
    // check has to come after it.
    instance->Update(false, true);
    EXPECT_NEAR(instance->mNodes[7].mPose.mTrans.y, 0.5f, 1e-5f);
    EXPECT_FALSE(Logged("refused")) << "the pose keeps the skeleton's scale on every bone";
    controller->Kill();
    Frame();
    // The skeleton is a local of this test. The scene, and with it the instance made from that
    // skeleton, has to go before the skeleton is destroyed; leaving it to TearDown would be too
    // late.
    Scene::RemoveAllScenes();
}

// A look-at in a chore turns the head of the agent that plays it towards a target 45 degrees to its right
// (held at 30 by the default constraint): through its private node above the head bone, or as a whole pose
// that sets the head bone. In a resource that plays only the head's group, the private node plays as a member
// of the head's groups.
TEST_F(ChoreInstTest, ALookAtInAChoreTurnsTheBearersHead) {
    // The group filter reads the skeleton through the instance's handle.
    auto* skeleton = static_cast<Skeleton*>(TypeDescriptionOf<Skeleton>()->New());
    *skeleton = SkeletonOfNames({Symbol("root"), Symbol("head")}, {-1, 0});
    skeleton->mEntries[1].mLocalPos = Vector3(0, 0.5f, 0);
    skeleton->mEntries[1].mResourceGroupMembership["head"] = 1.0f;
    skeleton->ComputeBindData();
    const Handle<Skeleton> handle(
        HandleObjectInfoTable::CreateForObject(skeleton, TypeDescriptionOf<Skeleton>(), true, Symbol("bearer.skl")));
    Agent* bearer = AgentNamed("Lantern Bearer");
    SkeletonInstance* instance = skeleton->CreateInstance(bearer, bearer->GetNode(), &handle);
    ASSERT_NE(instance, nullptr);
    // Ten units along both x and z, which puts the signpost at atan2(10, 10), or 45 degrees, seen
    // from the bearer. That is past the limit of 30, so the expected yaw is the limit and not the
    // true angle.
    AgentNamed("Signpost")->GetNode()->SetLocalPosition(Vector3(10, 0, 10));
    auto* lookAt = static_cast<Procedural_LookAt*>(TypeDescriptionOf<Procedural_LookAt>()->New());
    HandleObjectInfoTable::CreateForObject(lookAt, TypeDescriptionOf<Procedural_LookAt>(), true, Symbol("head.look"));
    if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
    // The yaw in degrees: the head's forward axis is turned by its global rotation and measured
    // from z towards x. Reading the global transform covers both ways of turning the head, on the
    // bone itself or on a node above it.
    auto headYaw = [&] {
        const Vector3 f = instance->mNodes[1].mpNode->GetGlobalTransform().mRot.Rotate(Vector3(0, 0, 1));
        return std::atan2(f.x, f.z) * 57.295776f;
    };
    // The head turns where it stands: half a unit above the root, whose bone scale is the head's length.
    auto headHeight = [&] { return instance->mNodes[1].mpNode->GetGlobalTransform().mTrans.y; };
    struct Case {
        bool privateNode;
        bool grouped;
    };
    // The whole pose first: the private node, once made, stays above the head.
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.privateNode ? "private node" : "whole pose") + (c.grouped ? ", grouped" : ""));
        // The bone's pose, its node and the private node all keep their turn from the case before,
        // so each is set straight again. The private node is only looked up here, as the false
        // argument keeps it from being made; until a case has used it there is none to reset.
        instance->mNodes[1].mPose.mRot = Quaternion();
        instance->mNodes[1].mpNode->SetLocalRotation(Quaternion());
        if (SkeletonInstance::ExtraNode* extra = instance->FindOrAddNode(Symbol("head:procedural look"), false))
            extra->mData.mpNode->SetLocalRotation(Quaternion());
        // Starts from a straight head, so the 30 degrees found later come from this case's
        // look-at.
        ASSERT_NEAR(headYaw(), 0.0f, 1e-3f);
        Chore& chore = NewChore("look.chore");
        const int32_t agent = chore.AddAgent("Lantern Bearer");
        const int32_t index = chore.AddResource(Symbol("head.look"), TypeDescriptionOf<Procedural_LookAt>(), 0);
        ASSERT_GE(index, 0);
        ChoreResource& resource = *chore.GetResource(index);
        resource.mResLength = 4.0f;
        chore.GetAgent(agent)->AddResource(index);
        PropertySet& props = resource.mResourceProperties;
        props.SetKeyValue<String>(Symbol("Host Agent Node"), String("head"), true);
        props.SetKeyValue<String>(Symbol("Target Agent"), String("Signpost"), true);
        props.SetKeyValue<String>(Symbol("Target Agent Node"), String(), true);
        props.SetKeyValue<bool>(Symbol("Use Private Node"), c.privateNode, true);
        // The head bone is a full member of the "head" group and the group is included at weight
        // 1, so the filter must not weaken the turn: the grouped cases expect the same 30 degrees
        // as the others.
        if (c.grouped) resource.mResourceGroupInclude["head"] = 1.0f;
        Ptr<PlaybackController> controller = Play(chore);
        Frame();
        instance->Update(false, true);
        EXPECT_NEAR(headYaw(), 30.0f, 1e-2f);
        EXPECT_NEAR(headHeight(), 0.5f, 1e-5f);
        controller->Kill();
        Frame();
    }
    Scene::RemoveAllScenes();
}

// An instance is tied to its controller and to the global list, and its type offers no copy
// constructor. An agent instance can be copied, but the copy starts without any animated values.
TEST_F(ChoreInstTest, ChoreInstancesRefuseCopiesAndAgentInstanceCopiesLeaveTheSourceWhole) {
    EXPECT_EQ(TypeDescriptionOf<ChoreInst>()->mpLifetime->mCopyConstruct, nullptr);
    Chore& chore = NewChore("copy.chore");
    AddFlame(AddCurves(chore, chore.AddAgent("Raven"), "flame", {}), 0.9f);
    ChoreInst* inst = nullptr;
    Ptr<PlaybackController> controller = Play(chore, nullptr, false, &inst);
    ChoreAgentInst* source = inst->GetAgentInsts().GetHead();
    ASSERT_NE(source, nullptr);
    const int32_t values = source->GetAnimation().mValues.GetSize();
    // Makes sure there is something to lose; with no values to begin with, the comparisons below
    // would prove nothing.
    EXPECT_GT(values, 0);
    {
        // The inner scope destroys the copy before the source is checked again, so the last count
        // also shows that the copy's destructor took none of the source's values with it.
        ChoreAgentInst copy(*source);
        EXPECT_EQ(copy.GetAnimation().mValues.GetSize(), 0);
    }
    EXPECT_EQ(source->GetAnimation().mValues.GetSize(), values);
    controller->Kill();
    Frame();
}

} // namespace
