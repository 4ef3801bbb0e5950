// The chore functions on "lantern.chore": one chore agent, "Bearer", whose own resource holds "Flame Height"
// at 0.75 for 2 s, played on the lantern of the hill.

#include "script/ScriptTestSupport.h"

#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentScriptLink.h"
#include "GameEngine/scene/Scene.h"

#include <vector>

namespace {

using scripttest::ScriptTest;

// Plays a chore built in memory. A chore agent is a role that a remap ties to a scene agent, so
// the lantern's height shows whether that tie was made.
class LuaChoreTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        InstallAgentScriptLink();
        mpScene = std::make_unique<Scene>();
        mpScene->mName = "hill";
        Scene::AgentInfo* lantern = mpScene->AddAgentInfo("lantern", Handle<PropertySet>());
        ASSERT_NE(lantern, nullptr);
        // The lantern rests at 0.5 and the chore holds 0.75, which keeps the two states apart in
        // each reading.
        lantern->mAgentSceneProps.SetKeyValue<float>(kFlameHeight, 0.5f, true);
        mpScene->Open();
        mChore.mName = "lantern.chore";
        mChore.mLength = 2.0f;
        // AddAgent and AddResource return indices, which the lines below use to reach the new
        // entries and to tie them together.
        const int32_t agent = mChore.AddAgent("Bearer");
        const int32_t own = mChore.AddResource(Symbol("Bearer"), nullptr, Chore::eAgentResource);
        auto* value = new animtest::FixedValue<float>(0.75f);
        value->mName = kFlameHeight;
        value->SetValueKind(AnimationManager::kValueKindProperty);
        // The value goes into the resource's own control animation, so it needs no animation file.
        // The link from agent to resource two lines down is what makes it play for Bearer.
        ASSERT_TRUE(mChore.GetResource(own)->mControlAnimation.AddValue(value));
        mChore.GetAgent(agent)->AddResource(own);
        // The record refers to a member of the fixture under the name that scripts use. TearDown
        // takes the pointer out again before mChore is destroyed.
        mRecord = HandleObjectInfoTable::CreateForObject(&mChore, TypeDescriptionOf<Chore>(), true,
                                                         Symbol("lantern.chore"));
    }
    // Scripts end before the scene and the controllers they may refer to, and the chore's record
    // is emptied after the controllers have been killed and updated.
    void TearDown() override {
        ScriptManager::Shutdown();
        Scene::RemoveAllScenes();
        mpScene.reset();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        // The default remap is shared by all chore instances and outlives a test. A pair left in
        // it would put a later test's chore on the lantern unasked.
        ChoreInst::DefaultRemap().clear();
        // The record may outlast this fixture in the handle table, so it must not keep the address
        // of mChore.
        if (HandleObjectInfo* record = mRecord.GetHandleObjectInfo()) record->mpObject.store(nullptr);
        mRecord = HandleBase();
        RemoveAgentScriptLink();
        ScriptTest::TearDown();
    }
    // Chore instances are updated after the controllers' time has advanced and before the managers
    // mix. Scripts come last, so a waiting thread sees the finished frame.
    void Frame(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(0xFFFFFFFE);
        ScriptManager::Update(seconds);
    }
    // The initial -1 survives when the agent or the key is missing and matches neither height used
    // here.
    static float Height() {
        float value = -1.0f;
        Agent* lantern = Agent::FindAgent(Symbol("lantern"));
        if (lantern) lantern->GetRuntimeProps()->GetKeyValue<float>(kFlameHeight, value, PropertySet::eWithParents);
        return value;
    }

    static inline const Symbol kFlameHeight{"Flame Height"};
    std::unique_ptr<Scene> mpScene;
    Chore mChore;
    HandleBase mRecord;
};

// A playing chore's controller names its chore; a controller of no chore, or none, names nothing.
TEST_F(LuaChoreTest, AChoresControllerNamesItsChore) {
    ASSERT_TRUE(Run("c = ChorePlay('lantern.chore')"));
    EXPECT_EQ(Eval("ControllerGetChore(c) ~= nil"), "true");
    EXPECT_EQ(Eval("TypeName(ControllerGetChore(c))"), "Handle<Chore>");
    ASSERT_TRUE(Run("named = ControllerGetChore(c)"));
    lua_getglobal(L, "named");
    // Compares the handle records and not just the names, which proves that the script holds the
    // very resource registered in SetUp.
    EXPECT_EQ(ScriptManager::GetResourceHandleArgument(L, -1).GetHandleObjectInfo(), mRecord.GetHandleObjectInfo());
    lua_settop(L, 0);
    // Drops the script's handle before the controller is killed.
    ASSERT_TRUE(Run("named = nil"));
    EXPECT_EQ(Eval("ControllerGetChore(nil) == nil"), "true");
    ASSERT_TRUE(Run("ControllerKill(c) c = nil"));
    Frame(0.0f);
}

// Priority defaults to 100, is cut toward zero (2.9 gives 2, -2.9 gives -2) and stops at the
// largest 32-bit integer for 1e12. A name without a partner is ignored, and '__skip' leaves the
// lantern alone.
TEST_F(LuaChoreTest, ChorePlayReadsItsPriorityAndOnlyCompleteRemapPairs) {
    struct Case {
        const char* play;
        const char* priority;
        bool onLantern;
    } cases[] = {
        {"ChorePlay('lantern.chore')", "100", false},
        {"ChorePlay('lantern.chore', 2.9)", "2", false},
        {"ChorePlay('lantern.chore', -2.9)", "-2", false},
        {"ChorePlay('lantern.chore', 1e12)", "2147483647", false},
        {"ChorePlay('lantern.chore', 1, 'Bearer')", "1", false},
        {"ChorePlay('lantern.chore', 1, 'Bearer', 'lantern')", "1", true},
        {"ChorePlay('lantern.chore', 1, 'Bearer', 'lantern', 'extra')", "1", true},
        {"ChorePlay('lantern.chore', 1, 'Bearer', '__skip')", "1", false},
    };
    for (const Case& c : cases) {
        // Plays each row with the chore's end-pause flag off and on, since the controller must
        // take the flag over at the start.
        for (const bool endPause : {false, true}) {
            mChore.mFlags.Assign(Chore::eEndPause, endPause);
            ASSERT_TRUE(Run((std::string("c = ") + c.play).c_str())) << c.play;
            EXPECT_EQ(Eval("ControllerFind('lantern.chore') == c"), "true") << c.play;
            // The tail of the list need not be the chore's own controller, so the search walks
            // back until the name matches.
            PlaybackController* controller = PlaybackController::List().GetTail();
            while (controller && controller->mName != Symbol("lantern.chore"))
                controller = LinkedList<PlaybackController, 0>::Prev(controller);
            ASSERT_NE(controller, nullptr);
            EXPECT_EQ(controller->mPriority, std::stoll(c.priority)) << c.play;
            EXPECT_FALSE(controller->IsLooping()) << c.play;
            EXPECT_EQ((controller->mFlags & PlaybackController::eFlagEndPause) != 0, endPause) << c.play;
            Frame(0.1f);
            EXPECT_FLOAT_EQ(Height(), c.onLantern ? 0.75f : 0.5f) << c.play;
            ASSERT_TRUE(Run("ControllerKill(c) c = nil"));
            // A frame of no length lets the kill take effect in the chore instances and managers
            // before the next start.
            Frame(0.0f);
            // The mixed height is put back by hand. Otherwise a row that should not touch the
            // lantern could read the 0.75 left by the one before.
            Agent::FindAgent(Symbol("lantern"))->GetRuntimeProps()->SetKeyValue<float>(kFlameHeight, 0.5f, true);
        }
    }
    // A chore that cannot be found gives nil and no controller.
    EXPECT_EQ(Eval("ChorePlay('missing.chore')"), "nil");
}

TEST_F(LuaChoreTest, TheDefaultRemapServesStartsWithoutPairsUntilReplaced) {
    // The play call passes no pairs, so the lantern can only be reached through the remap set just
    // before.
    ASSERT_TRUE(Run("ChoreSetAgentRemap('Bearer', 'lantern') c = ChorePlay('lantern.chore')"));
    Frame(0.1f);
    EXPECT_FLOAT_EQ(Height(), 0.75f);
    ASSERT_TRUE(Run("ControllerKill(c)"));
    // Both forms clear the remap, the one that names an agent without a partner and the one
    // without arguments. The pair is set again in each round so that there is something to clear.
    for (const char* reset : {"ChoreSetAgentRemap('Bearer')", "ChoreSetAgentRemap()"}) {
        ASSERT_TRUE(Run("ChoreSetAgentRemap('Bearer', 'lantern')"));
        ASSERT_TRUE(Run(reset));
        EXPECT_TRUE(ChoreInst::DefaultRemap().empty()) << reset;
    }
}

TEST_F(LuaChoreTest, ReadingAndEditingALoadedChore) {
    // This table counts from 0, unlike the usual Lua list, so with one agent index 1 is already
    // nil.
    EXPECT_EQ(Eval("ChoreGetAgents('lantern.chore')[0]"), "Bearer");
    EXPECT_EQ(Eval("ChoreGetAgents('lantern.chore')[1]"), "nil");
    EXPECT_EQ(Eval("ChoreGetLength('lantern.chore')"), "2");
    EXPECT_EQ(Eval("ChoreSetLength('lantern.chore', 3)"), "true");
    EXPECT_FLOAT_EQ(mChore.mLength, 3.0f);
    // In Lua 1/0 is infinity. The call is refused and the length of 3 from the call before must
    // remain.
    EXPECT_EQ(Eval("ChoreSetLength('lantern.chore', 1/0)"), "false");
    EXPECT_FLOAT_EQ(mChore.mLength, 3.0f);
    EXPECT_EQ(Eval("ChoreGetBackgroundLoop('lantern.chore')"), "true");
    EXPECT_EQ(Eval("ChoreGetEndPause('lantern.chore')"), "false");
    // A value that is no keyframed track has no keys to show.
    EXPECT_EQ(Eval("ChoreGetPropertyKeysAsStrings('lantern.chore', 'Bearer', 'Flame Height')"), "nil");
    // Outside the resource list nothing happens.
    ASSERT_TRUE(Run("ChoreResourceRemoveAnimatedValue('lantern.chore', 5, 'Flame Height')"));
    ASSERT_TRUE(Run("ChoreResourceRemoveAnimatedValue('lantern.chore', -1, 'Flame Height')"));
    // Neither the index past the end nor the negative one may touch the one value there is; the
    // valid index 0 below removes it.
    EXPECT_EQ(mChore.GetResource(0)->mControlAnimation.mValues.GetSize(), 1);
    ASSERT_TRUE(Run("ChoreResourceRemoveAnimatedValue('lantern.chore', 0, 'Flame Height')"));
    EXPECT_EQ(mChore.GetResource(0)->mControlAnimation.mValues.GetSize(), 0);
    // The blocking keys of an agent without mover tracks: its blocking resource is made, and nil answers.
    EXPECT_EQ(Eval("ChoreGetBlockingKeysTable('lantern.chore', 'Bearer')"), "nil");
    // With false the lookup does not create the resource, so finding it proves that the script
    // call above made it.
    EXPECT_TRUE(mChore.GetAgent(0)->GetBlockingResource(false));
}

TEST_F(LuaChoreTest, EachMoverTrackListsItsOwnKeysFromOne) {
    // With true the blocking resource is created if need be, so the tracks below can be added to
    // it directly.
    Ptr<ChoreResource> blocking = mChore.GetAgent(0)->GetBlockingResource(true);
    ASSERT_TRUE(blocking);
    // Two tracks of two and one keys: each table counts from 1, nine numbers a key.
    const float starts[2][2] = {{0.0f, 1.0f}, {0.5f, -1.0f}};
    // The position's x is the track number plus one, so a number read back tells which track it
    // came from.
    for (int track = 0; track < 2; ++track) {
        auto* keys = new KeyframedValue<Transform>();
        keys->mName = Symbol(track == 0 ? "Bearer" : "Bearer path");
        keys->SetValueKind(4);
        for (int k = 0; k < (track == 0 ? 2 : 1); ++k)
            ASSERT_TRUE(keys->AddSample(starts[track][k], Transform(Quaternion(), Vector3(float(track + 1), 0, 0)),
                                        eTangentKnot));
        ASSERT_TRUE(blocking->mControlAnimation.AddValue(keys));
    }
    // The function returns one table for each track, in the order in which the tracks were added.
    ASSERT_TRUE(Run("a, b = ChoreGetBlockingKeysTable('lantern.chore', 'Bearer')"));
    // At nine numbers a key, two keys give 18 and one gives 9.
    EXPECT_EQ(Eval("#a .. ' ' .. #b"), "18 9");
    // Entry 10 is the first number of the second key, its time of 1. Entry 3 is the x position,
    // which is 1 on this track.
    EXPECT_EQ(Eval("a[10] .. ' ' .. a[3]"), "1 1");
    // The second track starts its own count: its first number is the time 0.5 and its x position
    // is 2. Nothing of the first track is carried into it.
    EXPECT_EQ(Eval("b[1] .. ' ' .. b[3]"), "0.5 2");
    EXPECT_EQ(Eval("b[10]"), "nil");
}

TEST_F(LuaChoreTest, AttachmentsAreSetAndQuaternionsNormalised) {
    ASSERT_TRUE(Run("ChoreSetAttachmentAgent('lantern.chore', 'Bearer', 'Signpost', 'top')"));
    EXPECT_EQ(Eval("ChoreGetAgentAttachment('lantern.chore', 'Bearer')[1]"), "Signpost");
    EXPECT_EQ(Eval("ChoreGetAgentAttachment('lantern.chore', 'Bearer')[2]"), "top");
    ASSERT_TRUE(Run("ChoreSetAttachmentAgent('lantern.chore', 'Bearer', '', '')"));
    EXPECT_EQ(Eval("ChoreGetAgentAttachment('lantern.chore', 'Bearer')"), "nil");
    // Bound once and read after each script call below. It refers into the chore agent, so it must
    // not be read after ChoreRemoveAgent at the end of the test.
    const ChoreAgent::Attachment& attachment = mChore.GetAgent(0)->mAttachment;
    // The arguments are divided by their length: 0, 3, 0, 4 has length 5 and gives 0.6 and 0.8. A
    // length of zero cannot be divided by and gives the identity.
    struct Case {
        const char* args;
        Quaternion expected;
    } cases[] = {
        {"0, 0, 0, 0", Quaternion(0, 0, 0, 1)},
        {"0, 0, 0, 2", Quaternion(0, 0, 0, 1)},
        {"0, 3, 0, 4", Quaternion(0, 0.6f, 0, 0.8f)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run((std::string("ChoreSetAttachmentQuaternion('lantern.chore', 'Bearer', ") + c.args + ")").c_str()));
        EXPECT_FLOAT_EQ(attachment.mAttachQuat.x, c.expected.x) << c.args;
        EXPECT_FLOAT_EQ(attachment.mAttachQuat.y, c.expected.y) << c.args;
        EXPECT_FLOAT_EQ(attachment.mAttachQuat.z, c.expected.z) << c.args;
        EXPECT_FLOAT_EQ(attachment.mAttachQuat.w, c.expected.w) << c.args;
    }
    ASSERT_TRUE(Run("ChoreSetAttachmentPosition('lantern.chore', 'Bearer', 1, 2, 3)"));
    EXPECT_FLOAT_EQ(attachment.mAttachPos.y, 2.0f);
    // In Lua 0/0 is not a number. One such component refuses the whole position, so y stays 2
    // although the call passes a valid 5 for it.
    ASSERT_TRUE(Run("ChoreSetAttachmentPosition('lantern.chore', 'Bearer', 0/0, 5, 5)"));
    EXPECT_FLOAT_EQ(attachment.mAttachPos.y, 2.0f) << "a value that is no number changes nothing";
    ASSERT_TRUE(Run("ChoreSetAttachmentLeaveAttached('lantern.chore', 'Bearer', true)"));
    EXPECT_TRUE(attachment.mbLeaveAttachedWhenComplete);
    ASSERT_TRUE(Run("ChoreSetAttachmentPreserveWorldPos('lantern.chore', 'Bearer', false)"));
    EXPECT_FALSE(attachment.mbAttachPreserveWorldPos);
    EXPECT_EQ(Eval("ChoreRemoveAgent('lantern.chore', 'Nobody')"), "false");
    // The name matches although its case differs from Bearer, while the unknown name above is
    // refused.
    EXPECT_EQ(Eval("ChoreRemoveAgent('lantern.chore', 'bearer')"), "true");
    EXPECT_EQ(mChore.GetNumAgents(), 0);
}

TEST_F(LuaChoreTest, TheWaitingFormSleepsInAThreadAndReturnsAtOnceOutsideOne) {
    // There is no thread to put to sleep here, so the line after the call runs before any frame
    // has passed.
    ASSERT_TRUE(Run("ChorePlayAndWait('lantern.chore') outside = true"));
    EXPECT_EQ(Eval("outside"), "true");
    ASSERT_TRUE(Run("done = 0 ThreadStart(function() ChorePlayAndWait('lantern.chore', 5, 'Bearer', 'lantern') "
                    "done = done + 1 end)"));
    Frame(0.1f);
    EXPECT_EQ(Eval("done"), "0");
    EXPECT_FLOAT_EQ(Height(), 0.75f);
    // The chore lasts 2 s, so this step carries it past its end. The short frame after it gives
    // the sleeping thread a further chance to run before done is checked.
    Frame(2.5f);
    Frame(0.1f);
    EXPECT_EQ(Eval("done"), "1");
    // With no chore to play there is nothing to wait for, so the thread goes straight on and
    // counts.
    ASSERT_TRUE(Run("ThreadStart(function() ChorePlayAndWait('missing.chore') done = done + 1 end)"));
    Frame(0.1f);
    EXPECT_EQ(Eval("done"), "2");
}

// The look-at bindings under a chore's controller and their forced constraints, in controller order.
std::vector<int32_t> ForcedConstraints(PlaybackController* controller) {
    // Walks the controller tree depth first and lists a controller's own binding before those of
    // its children. A null controller gives an empty list, so a caller need not check first.
    std::vector<int32_t> forced;
    if (!controller) return forced;
    if (Procedural_LookAt_InstanceData* data = Procedural_LookAt::FindInstanceData(controller))
        forced.push_back(data->mForcedConstraint);
    for (PlaybackController* child = controller->mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        for (int32_t f : ForcedConstraints(child)) forced.push_back(f);
    return forced;
}

// Plays a chore whose resource is a look-at and forces its constraint from a script. The result is
// read from the instance data under the playing controller, not from the chore, because that is
// what the call must change.
TEST_F(LuaChoreTest, ForcingALookAtConstraintReachesThePlayingAgentsBinding) {
    // Made through its type description, which returns an untyped pointer, hence the cast.
    auto* lookAt = static_cast<Procedural_LookAt*>(TypeDescriptionOf<Procedural_LookAt>()->New());
    ASSERT_NE(lookAt, nullptr);
    HandleBase lookRecord =
        HandleObjectInfoTable::CreateForObject(lookAt, TypeDescriptionOf<Procedural_LookAt>(), true, Symbol("bearer.look"));
    Chore chore;
    chore.mName = "look.chore";
    chore.mLength = 2.0f;
    const int32_t agent = chore.AddAgent("Bearer");
    // The resource is found by the name registered above. A negative index would mean that it was
    // not added, so the test stops there.
    const int32_t resource = chore.AddResource(Symbol("bearer.look"), TypeDescriptionOf<Procedural_LookAt>(), 0);
    ASSERT_GE(resource, 0);
    // The whole pose carries the look (no private node), under the value name "SkeletonPose".
    chore.GetResource(resource)->mResourceProperties.SetKeyValue<bool>(Symbol("Use Private Node"), false, true);
    chore.GetAgent(agent)->AddResource(resource);
    HandleBase choreRecord =
        HandleObjectInfoTable::CreateForObject(&chore, TypeDescriptionOf<Chore>(), true, Symbol("look.chore"));

    ASSERT_TRUE(Run("c = ChorePlay('look.chore', 100, 'Bearer', 'lantern')"));
    Frame(0.1f);
    AnimationManager* manager =
        AnimationManager::GetForAgent(Agent::FindAgent(Symbol("lantern"))->GetNode(), Symbol(), true);
    ASSERT_NE(manager, nullptr);
    Ptr<PlaybackController> controller = manager->FindController(Symbol("look.chore"));
    ASSERT_TRUE(controller);
    // Comparing with a list of one element also checks that there is exactly one binding under the
    // controller. It starts at -1, with no constraint forced.
    EXPECT_EQ(ForcedConstraints(controller.Get()), std::vector<int32_t>{-1});
    struct Case {
        const char* call;
        int32_t forced;
    };
    // The first row forces constraint 2, cut from 2.9. The next three get one argument wrong, in
    // turn the agent, the chore and the value name, and must leave the 2 in place. The last puts
    // back -1.
    const Case cases[] = {
        {"ChoreForceLookAtConstraint('lantern', 'look.chore', 'SkeletonPose', 2.9)", 2},
        {"ChoreForceLookAtConstraint('nobody', 'look.chore', 'SkeletonPose', 1)", 2},
        {"ChoreForceLookAtConstraint('lantern', 'other.chore', 'SkeletonPose', 1)", 2},
        {"ChoreForceLookAtConstraint('lantern', 'look.chore', 'Flame Height', 1)", 2},
        {"ChoreForceLookAtConstraint('lantern', 'look.chore', 'SkeletonPose', -1)", -1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.call)) << c.call;
        EXPECT_EQ(ForcedConstraints(controller.Get()), std::vector<int32_t>{c.forced}) << c.call;
    }
    ASSERT_TRUE(Run("ControllerKill(c) c = nil"));
    // The test's own reference has to go as well as the script's, or it would keep the killed
    // controller alive through the frame below.
    controller = nullptr;
    Frame(0.0f);
    // The chore is a local variable, so the record must lose its pointer before the function
    // returns and the chore is destroyed.
    if (HandleObjectInfo* record = choreRecord.GetHandleObjectInfo()) record->mpObject.store(nullptr);
}

} // namespace
