/*
 * Poses a five-bone arm with inverse kinematics, and eyes that turn towards the camera, then
 * checks where the bones end up and what each binding leaves behind. The fixture builds a scene
 * with two skeleton-bearing agents and a signpost, and its helpers make a chore for a named
 * resource, start it on a controller and advance one frame. Some tests take that whole path;
 * others bind straight to a controller and call the steps by hand, in the order pre-solve, solve,
 * post-solve, finish. A binding belongs to its controller, so stopping the controller is what
 * takes a chain off a skeleton instance.
 */
#include "scene/SelectableTestSupport.h"

#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/IKSkeleton.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace scenetest;

// root at (0, 1, 0); shoulder, elbow, wrist along x (1, 1, 0.5); hand at the wrist's end.
Skeleton Arm() {
    // The second list gives each bone's parent by index, with -1 for the root. A parent stands
    // before its child, and the arm is one chain without branches.
    Skeleton skeleton = SkeletonOfNames({Symbol("root"), Symbol("shoulder"), Symbol("elbow"), Symbol("wrist"),
                                         Symbol("hand")},
                                        {-1, 0, 1, 2, 3});
    // Local positions are offsets from the parent bone. Unrotated, the hand lies at (1 + 1 + 0.5,
    // 1, 0) = (2.5, 1, 0) in the agent's space.
    skeleton.mEntries[0].mLocalPos = Vector3(0, 1, 0);
    skeleton.mEntries[2].mLocalPos = Vector3(1, 0, 0);
    skeleton.mEntries[3].mLocalPos = Vector3(1, 0, 0);
    skeleton.mEntries[4].mLocalPos = Vector3(0.5f, 0, 0);
    // Comes after the local positions are in place, so that the bind data is worked out from the
    // finished arm.
    skeleton.ComputeBindData();
    return skeleton;
}

// Owns the skeleton and the chores for the length of a test, because skeleton instances and
// controllers go on using them after the helper that made them has returned.
class InverseKinematicsTest : public SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        // The results are dropped on purpose: asking for the descriptions gets these types set up
        // before a chore is built from them.
        TypeDescriptionOf<Chore>();
        TypeDescriptionOf<ChoreInst>();
        TypeDescriptionOf<ChoreAgentInst>();
        // An earlier test in the same process may have left a scratch stack behind, so one is made
        // only when there is none.
        if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
        // The two agents stand 0.4 apart and reach for one signpost, so the goal differs in each
        // one's own space: (1.2, 2.3, 0.4) for the bearer and (0.8, 2.3, 0.4) for the raven. An
        // arm solved in the other agent's space would miss by 0.4.
        Add("Lantern Bearer", Vector3(0, 0, 0), false);
        Add("Raven", Vector3(0.4f, 0, 0), false);
        Add("Signpost", Vector3(1.2f, 2.3f, 0.4f), false);
        Open();
        // This order fixes the indices used by the tests: mInstances[0] is the bearer's and
        // mInstances[1] the raven's. The signpost is only a target and gets no skeleton.
        for (const char* name : {"Lantern Bearer", "Raven"}) {
            Agent* agent = AgentNamed(name);
            mInstances.push_back(mSkeleton.CreateInstance(agent, agent->GetNode(), nullptr));
            // A fatal failure during set-up makes the framework skip the test body, so the tests
            // can index mInstances without checking its size.
            ASSERT_NE(mInstances.back(), nullptr);
        }
    }
    // The chores are freed only after the scenes are removed and the controllers killed, so that
    // nothing still playing refers to a chore that is gone.
    void TearDown() override {
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        mChores.clear();
        SelectableSceneTest::TearDown();
    }

    // A chore playing the named resource on one agent.
    Chore& ChoreFor(const char* agent, const char* resource, MetaClassDescription* type) {
        // Held through a pointer so that the returned reference stays valid when a later call
        // makes the vector grow; one test has two chores alive at once.
        mChores.push_back(std::make_unique<Chore>());
        Chore& chore = *mChores.back();
        chore.mName = "reach.chore";
        chore.mLength = 2.0f;
        const int32_t index = chore.AddResource(Symbol(resource), type, 0);
        chore.GetResource(index)->mResLength = 2.0f;
        PropertySet& properties = chore.GetResource(index)->mResourceProperties;
        // The settings go on the chore's resource and not on the attach object, which may be
        // shared. A test can overwrite a key between this call and Play, as the one for the
        // default attach does.
        properties.SetKeyValue<Symbol>(Symbol("Target Node"), Symbol("hand"), true);
        properties.SetKeyValue<int32_t>(Symbol("Chain Length"), 3, true);
        properties.SetKeyValue<Symbol>(Symbol("Attach Agent"), Symbol("Signpost"), true);
        chore.GetAgent(chore.AddAgent(agent))->AddResource(index);
        return chore;
    }
    static Ptr<PlaybackController> Play(Chore& chore) {
        Ptr<PlaybackController> controller(new PlaybackController());
        // EXPECT is used here because a fatal assertion only compiles in a function that returns
        // void.
        EXPECT_NE(chore.CreateInstance(100, nullptr, controller.Get(), false), nullptr);
        controller->Play();
        return controller;
    }
    // Controllers are updated first, then chore instances, then animations, so that a change to a
    // controller is carried through to the skeletons within one call. The tests rely on this when
    // they expect the IK entries to be gone one frame after a kill.
    static void Frame() {
        PlaybackController::UpdateAll(0.0f, 0.0f);
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(0xFFFFFFFE);
    }
    // Updates the instance before reading, since the node would otherwise still hold the transform
    // of an earlier pose. It therefore changes state and belongs after Frame.
    static Vector3 HandOf(SkeletonInstance* instance) {
        instance->Update(false, true);
        return instance->FindNode(Symbol("hand"))->mpNode->GetGlobalTransform().mTrans;
    }
    static Vector3 SignpostPlace() { return AgentNamed("Signpost")->GetNode()->GetGlobalTransform().mTrans; }
    // A solved pose comes near its goal and need not match it exactly, hence 0.02 on each axis.
    // That is still far below the 0.4 between the agents, so a mix-up of spaces shows.
    static void ExpectNear(const Vector3& got, const Vector3& want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 0.02f) << what;
        EXPECT_NEAR(got.y, want.y, 0.02f) << what;
        EXPECT_NEAR(got.z, want.z, 0.02f) << what;
    }
    static bool Driven(SkeletonInstance* instance, const char* bone) {
        return (instance->FindNode(Symbol(bone))->mBoneFlags & SklNodeData::eDrivenByIK) != 0;
    }

    Skeleton mSkeleton = Arm();
    // Plain pointers that the fixture does not delete; the tests read them only while the scene is
    // open.
    std::vector<SkeletonInstance*> mInstances;
    std::vector<std::unique_ptr<Chore>> mChores;
};

// One attach resource shared by two agents' chores: each binding reaches in its own agent's space, and
// stopping one leaves the other's chain, values and bones alone.
TEST_F(InverseKinematicsTest, ASharedResourceBindsEachAgentApartThroughItsChore) {
    // Registered under the name the chores give as their resource, so both chores find this one
    // object.
    auto* shared = EngineNew<InverseKinematicsAttach>();
    Handle<InverseKinematicsAttach> handle(HandleObjectInfoTable::CreateForObject(
        shared, TypeDescriptionOf<InverseKinematicsAttach>(), true, Symbol("reach.ikattach")));
    MetaClassDescription* type = TypeDescriptionOf<InverseKinematicsAttach>();
    Ptr<PlaybackController> bearer = Play(ChoreFor("Lantern Bearer", "reach.ikattach", type));
    Ptr<PlaybackController> raven = Play(ChoreFor("Raven", "reach.ikattach", type));
    Frame();
    ASSERT_EQ(mInstances[0]->GetIKEntries().size(), 1u);
    ASSERT_EQ(mInstances[1]->GetIKEntries().size(), 1u);
    // Two entries at the same address would mean that both agents write to one set of values and
    // one chain.
    EXPECT_NE(mInstances[0]->GetIKEntries()[0], mInstances[1]->GetIKEntries()[0]);
    EXPECT_EQ(shared->GetValueCount(), 0) << "the resource's own object stays a template";
    EXPECT_EQ(shared->mpSkeletonInstance, nullptr);
    // The elbow is the highest bone that turns, so the reach counts from there. For the bearer it
    // rests at (1, 1, 0) and the signpost lies (0.2, 1.3, 0.4) away, about 1.37, within the 1.5
    // from elbow to hand. For the raven the offset is (-0.2, 1.3, 0.4), just as far.
    ExpectNear(HandOf(mInstances[0]), SignpostPlace(), "the bearer");
    ExpectNear(HandOf(mInstances[1]), SignpostPlace(), "the raven");
    for (const char* bone : {"hand", "wrist", "elbow"}) EXPECT_TRUE(Driven(mInstances[0], bone)) << bone;
    // The chain length of 3 counts the target bone itself: hand, wrist and elbow use it up, and
    // the shoulder would be the fourth.
    EXPECT_FALSE(Driven(mInstances[0], "shoulder"));

    bearer->Kill();
    Frame();
    EXPECT_TRUE(mInstances[0]->GetIKEntries().empty());
    // The IK skeleton lasts only as long as the instance has entries, so it is null once the last
    // one goes.
    EXPECT_EQ(mInstances[0]->mpIKSkeleton, nullptr);
    EXPECT_FALSE(Driven(mInstances[0], "hand"));
    ASSERT_EQ(mInstances[1]->GetIKEntries().size(), 1u);
    // Moving the target shows that the raven's chain is still being solved and is not just holding
    // its last pose. The new place is (-0.4, 1, -0.6) from the raven's elbow, about 1.23, so it
    // stays within reach.
    AgentNamed("Signpost")->GetNode()->SetLocalPosition(Vector3(1.0f, 2.0f, -0.6f));
    Frame();
    ExpectNear(HandOf(mInstances[1]), SignpostPlace(), "the raven after the bearer stopped");
    raven->Kill();
    Frame();
    EXPECT_TRUE(mInstances[1]->GetIKEntries().empty());
    EXPECT_EQ(mInstances[1]->mpIKSkeleton, nullptr);
}

// A copy made through the description takes the settings and starts unbound: the values, chain, skeleton
// instance and controller stay with the bound source.
TEST_F(InverseKinematicsTest, CopiesThroughTheDescriptionTakeTheSettingsAndStartUnbound) {
    auto* shared = EngineNew<InverseKinematicsAttach>();
    Handle<InverseKinematicsAttach> handle(HandleObjectInfoTable::CreateForObject(
        shared, TypeDescriptionOf<InverseKinematicsAttach>(), true, Symbol("reach.ikattach")));
    Ptr<PlaybackController> bearer =
        Play(ChoreFor("Lantern Bearer", "reach.ikattach", TypeDescriptionOf<InverseKinematicsAttach>()));
    Frame();
    ASSERT_EQ(mInstances[0]->GetIKEntries().size(), 1u);
    auto* bound = static_cast<InverseKinematicsAttach*>(mInstances[0]->GetIKEntries()[0]);
    // These two checks keep the test honest: with a source that was never bound, the copy would
    // look unbound whatever the copying did.
    ASSERT_GT(bound->GetValueCount(), 0);
    ASSERT_NE(bound->mpSkeletonInstance, nullptr);

    MetaClassDescription* attachType = TypeDescriptionOf<InverseKinematicsAttach>();
    ASSERT_NE(attachType->mpLifetime->mCopyConstruct, nullptr);
    // The copy is built in place in raw storage, so it has to be ended through Destroy and must
    // not be deleted. The checks on it are EXPECTs, which carry on after a failure, so Destroy is
    // still reached.
    alignas(InverseKinematicsAttach) unsigned char attachStorage[sizeof(InverseKinematicsAttach)];
    attachType->CopyConstruct(attachStorage, bound);
    auto* attach = reinterpret_cast<InverseKinematicsAttach*>(attachStorage);
    EXPECT_EQ(attach->mTargetNode, Symbol("hand"));
    EXPECT_EQ(attach->mAttachAgent, Symbol("Signpost"));
    // The chore sets no attach node, so the copy is compared with the source and not with a fixed
    // name.
    EXPECT_EQ(attach->mAttachNode, bound->mAttachNode);
    EXPECT_EQ(attach->mChainLength, 3);
    EXPECT_EQ(attach->GetValueCount(), 0);
    EXPECT_EQ(attach->mpSkeletonInstance, nullptr);
    EXPECT_EQ(attach->mpController, nullptr);
    EXPECT_EQ(attach->GetChain(), nullptr);
    // The source is looked at again after this, because ending an unbound copy must not release
    // what the source is bound to.
    attachType->Destroy(attach);
    EXPECT_EQ(bound->mpSkeletonInstance, mInstances[0]) << "the source keeps its binding";

    InverseKinematics source;
    source.mTargetNode = Symbol("wrist");
    source.mChainLength = 2;
    source.mbMatchRotation = true;
    // One blank entry is enough to stand for a bound chain. With an empty list here, the check
    // that the copy starts empty would prove nothing.
    source.mChainEntries.push_back({});
    MetaClassDescription* ikType = TypeDescriptionOf<InverseKinematics>();
    ASSERT_NE(ikType->mpLifetime->mCopyConstruct, nullptr);
    alignas(InverseKinematics) unsigned char ikStorage[sizeof(InverseKinematics)];
    ikType->CopyConstruct(ikStorage, &source);
    auto* ik = reinterpret_cast<InverseKinematics*>(ikStorage);
    EXPECT_EQ(ik->mTargetNode, Symbol("wrist"));
    EXPECT_EQ(ik->mChainLength, 2);
    EXPECT_TRUE(ik->mbMatchRotation);
    EXPECT_TRUE(ik->mChainEntries.empty());
    ikType->Destroy(ik);
    bearer->Kill();
    Frame();
}

// Binding straight onto a resource controller, without mixers: the values the chain gets, the goal, and
// when a pre-solve restarts the chain.
TEST_F(InverseKinematicsTest, ChainsTakeTheirBonesUpToTheRootAndRestartOnlyWhenTimeGoesBack) {
    struct Case {
        // Counts the target bone. A chain stops at the root however long it is asked to be, so 9
        // gives the five bones this arm has.
        int32_t length;
        Symbol attachAgent;
        // Listed from the target upwards, which is also the order of the entry's values.
        std::vector<const char*> bones;
        Vector3 goal; // in the skeleton root's space
    };
    // This name makes the bound agent its own attach target, which puts the goal at (0, 0, 0) in
    // its space.
    const Symbol self("default");
    const Case cases[] = {
        {1, Symbol("Signpost"), {"hand"}, Vector3(1.2f, 2.3f, 0.4f)},
        {3, Symbol("Signpost"), {"hand", "wrist", "elbow"}, Vector3(1.2f, 2.3f, 0.4f)},
        {9, self, {"hand", "wrist", "elbow", "shoulder", "root"}, Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Each row gets a new attach and a new controller, so no chain and no earlier time is
        // carried over from the row before.
        InverseKinematicsAttach attach;
        PropertySet properties;
        properties.SetKeyValue<Symbol>(Symbol("Target Node"), Symbol("hand"), true);
        properties.SetKeyValue<int32_t>(Symbol("Chain Length"), c.length, true);
        properties.SetKeyValue<Symbol>(Symbol("Attach Agent"), c.attachAgent, true);
        Ptr<PlaybackController> controller(new PlaybackController());
        ChorePlayContext context;
        context.mpController = controller.Get();
        InverseKinematicsBase* entry = attach.BindToChoreAgent(context, AgentNamed("Lantern Bearer"), &properties);
        ASSERT_NE(entry, nullptr);
        // Fatal, because the next loop reads one value for each listed bone.
        ASSERT_EQ(entry->GetValueCount(), int32_t(c.bones.size())) << c.length;
        for (size_t i = 0; i < c.bones.size(); ++i) EXPECT_EQ(entry->GetValue(int32_t(i))->mName, Symbol(c.bones[i]));
        auto* chain = static_cast<IKChain_OpenTissue*>(entry->GetChain());
        ASSERT_NE(chain, nullptr);

        // The first pre-solve has no earlier time to go back from.
        entry->PreSolve();
        EXPECT_FALSE(chain->mbRestart) << c.length;
        // The goal is already set by the pre-solve, so it can be checked before anything is
        // solved. The bearer stands at the world's origin, which is why the signpost's world place
        // is also the expected goal.
        EXPECT_NEAR(chain->mGoal.mTrans.x, c.goal.x, 1e-4f);
        EXPECT_NEAR(chain->mGoal.mTrans.y, c.goal.y, 1e-4f);
        EXPECT_NEAR(chain->mGoal.mTrans.z, c.goal.z, 1e-4f);
        // Going on to 1 leaves the chain running from its last solution; dropping from 1 to 0.5,
        // as a looping controller does, asks for a restart.
        controller->mCurrentTime = 1.0f;
        entry->PreSolve();
        EXPECT_FALSE(chain->mbRestart);
        controller->mCurrentTime = 0.5f;
        entry->PreSolve();
        EXPECT_TRUE(chain->mbRestart) << "a loop starts from the animated pose";

        // Solving fills every chain value and a finished frame leaves them unweighted.
        mInstances[0]->mpIKSkeleton->Solve(mInstances[0]);
        // The order matters: the values weigh 1 between post-solve and finish, which is the span
        // in which a pose can take them up, and 0 afterwards.
        entry->PostSolve();
        for (int32_t i = 0; i < entry->GetValueCount(); ++i) EXPECT_FLOAT_EQ(entry->GetValue(i)->mWeight, 1.0f);
        entry->Finish();
        for (int32_t i = 0; i < entry->GetValueCount(); ++i) EXPECT_FLOAT_EQ(entry->GetValue(i)->mWeight, 0.0f);
        PlaybackController* stopped = controller.Get();
        // The stop is reported by hand, as no frame update runs in this test. The controller is
        // still held here, so its pointer is good for finding the entries bound with it.
        mInstances[0]->OnIKControllerStopped(stopped);
        EXPECT_TRUE(mInstances[0]->GetIKEntries().empty());
        EXPECT_EQ(entry->GetChain(), nullptr);
    }
}

// The agent's own origin, reached through a full update with both pose passes.
TEST_F(InverseKinematicsTest, DefaultAttachReachesItsOwnAgentsOrigin) {
    auto* shared = EngineNew<InverseKinematicsAttach>();
    Handle<InverseKinematicsAttach> handle(HandleObjectInfoTable::CreateForObject(
        shared, TypeDescriptionOf<InverseKinematicsAttach>(), true, Symbol("self.ikattach")));
    Chore& chore = ChoreFor("Raven", "self.ikattach", TypeDescriptionOf<InverseKinematicsAttach>());
    PropertySet& properties = chore.GetResource(0)->mResourceProperties;
    // Replaces the helper's settings before the chore is played. With four bones the shoulder
    // turns too; it rests 1 above the agent's origin, so an arm of 2.5 has to fold to bring the
    // hand there.
    properties.SetKeyValue<Symbol>(Symbol("Attach Agent"), Symbol("default"), true);
    properties.SetKeyValue<int32_t>(Symbol("Chain Length"), 4, true);
    Ptr<PlaybackController> controller = Play(chore);
    Frame();
    // The raven stands at (0.4, 0, 0), so a hand sent to the world's origin would fail this.
    ExpectNear(HandOf(mInstances[1]), AgentNamed("Raven")->GetNode()->GetGlobalTransform().mTrans, "the origin");
    controller->Kill();
    Frame();
}

// Eyes shared by two agents keep each binding's agent: each turns its own eye bone towards the camera.
TEST_F(InverseKinematicsTest, SharedEyesTurnEachBoundAgentsOwnEye) {
    // Puts the raven far from the bearer, so that the two have to turn by clearly different
    // amounts to face the camera.
    AgentNamed("Raven")->GetNode()->SetLocalPosition(Vector3(0, 5, -20));
    ProceduralEyes eyes;
    // The arm has no eye bone, so the wrist serves as one.
    eyes.GetValue(1)->mName = Symbol("wrist");
    Ptr<PlaybackController> bearer(new PlaybackController());
    Ptr<PlaybackController> raven(new PlaybackController());
    // Both agents bind to the same eyes object, which leaves the controller as the one thing that
    // tells the bindings apart when a value is computed.
    for (auto [controller, agent] : {std::pair{bearer.Get(), "Lantern Bearer"}, std::pair{raven.Get(), "Raven"}}) {
        ChorePlayContext context;
        context.mpController = controller;
        ASSERT_EQ(eyes.BindToChoreAgent(context, AgentNamed(agent)), eMetaOp_Succeed);
    }
    const float full = 1.0f;
    ComputedValue<Transform> seenByBearer, seenByRaven;
    eyes.GetValue(1)->ComputeValue(&seenByBearer, bearer.Get(), 0.0f, &full);
    eyes.GetValue(1)->ComputeValue(&seenByRaven, raven.Get(), 0.0f, &full);
    EXPECT_TRUE(seenByBearer.mValue.mRot.Equals(eyes.ComputeEyeRotation(AgentNamed("Lantern Bearer"))));
    EXPECT_TRUE(seenByRaven.mValue.mRot.Equals(eyes.ComputeEyeRotation(AgentNamed("Raven"))));
    // For unit quaternions the absolute dot product is the cosine of half the angle between them,
    // and q and -q count as the same rotation. Below 0.999 means more than about 5 degrees apart.
    EXPECT_LT(std::fabs(seenByBearer.mValue.mRot.Dot(seenByRaven.mValue.mRot)), 0.999f);
    // No agent bound and none attached: the eyes rest.
    Ptr<PlaybackController> unbound(new PlaybackController());
    ComputedValue<Transform> rest;
    eyes.GetValue(1)->ComputeValue(&rest, unbound.Get(), 0.0f, &full);
    EXPECT_TRUE(rest.mValue.mRot.Equals(Quaternion()));
}

// An eyes file stores no bone names: the chore resource's "Eye Node" names both eyes, and the named bone is
// the one that turns; without it the values stay unnamed and the eyes rest.
TEST_F(InverseKinematicsTest, TheChoreResourceNamesTheEyeBone) {
    AgentNamed("Raven")->GetNode()->SetLocalPosition(Vector3(0, 5, -20));
    ProceduralEyes eyes;
    const float full = 1.0f;
    PropertySet unnamed;
    // The binding without a name keeps a controller of its own, so the named binding further down
    // starts afresh.
    Ptr<PlaybackController> before(new PlaybackController());
    ChorePlayContext first;
    first.mpController = before.Get();
    ASSERT_EQ(eyes.BindToChoreAgent(first, AgentNamed("Lantern Bearer"), &unnamed), eMetaOp_Succeed);
    ComputedValue<Transform> rest;
    eyes.GetValue(1)->ComputeValue(&rest, before.Get(), 0.0f, &full);
    EXPECT_TRUE(rest.mValue.mRot.Equals(Quaternion()));
    PropertySet named;
    named.SetKeyValue<Symbol>(Symbol("Eye Node"), Symbol("wrist"), true);
    Ptr<PlaybackController> controller(new PlaybackController());
    ChorePlayContext context;
    context.mpController = controller.Get();
    ASSERT_EQ(eyes.BindToChoreAgent(context, AgentNamed("Lantern Bearer"), &named), eMetaOp_Succeed);
    // Values 0 and 1 are the eyes and both take the name. Value 2 must stay unnamed, which shows
    // that the name is not spread over every value.
    EXPECT_EQ(eyes.GetValue(0)->mName, Symbol("wrist"));
    EXPECT_EQ(eyes.GetValue(1)->mName, Symbol("wrist"));
    EXPECT_TRUE(eyes.GetValue(2)->mName.IsEmpty());
    ComputedValue<Transform> turned;
    eyes.GetValue(1)->ComputeValue(&turned, controller.Get(), 0.0f, &full);
    EXPECT_TRUE(turned.mValue.mRot.Equals(eyes.ComputeEyeRotation(AgentNamed("Lantern Bearer"))));
    // Rules out an empty success: if the wanted rotation were itself the resting one, the check
    // above would hold without the eye turning.
    EXPECT_LT(std::fabs(turned.mValue.mRot.Dot(Quaternion())), 0.999f);
}

} // namespace
