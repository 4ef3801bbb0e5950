/*
 * Checks PathMover, which takes an agent along a WalkPath over the scene's walk boxes. The fixture
 * stores a floor, reads it back and gives it to the scene by name; a test then adds an agent,
 * opens the scene and gets the mover from that agent. WalkTo builds the path and returns its
 * controller, Step advances the distance by frame time and speed, and GetPlacement gives the
 * resulting transform. SetAgent comes before the first walk, and the path goes when the walk ends
 * or SetPath replaces it.
 */
#include "WalkingTestSupport.h"

#include "GameEngine/scene/PathMover.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <limits>

namespace scenetest {
namespace {

// The yaw of a rotation about +y, in degrees, from the direction it turns +z to.
float YawDegrees(const Quaternion& q) {
    Vector3 forward;
    Quaternion::RotateVector(forward, Vector3(0.0f, 0.0f, 1.0f), q);
    // With x as the first argument, +z gives 0 and +x gives 90 degrees. The result lies between
    // -180 and 180.
    return std::atan2(forward.x, forward.z) * 57.29578f;
}

// A 10 x 10 floor on the hill; Ann walks without a walk animator, Bob with one.
class PathMoverTest : public WalkingSceneTest {
protected:
    void SetUp() override {
        WalkingSceneTest::SetUp();
        // Read back from the stored form, as the game loads it.
        WalkBoxes authored;
        Grid(authored, 10, 10);
        MetaClassDescription* type = TypeDescriptionOf<WalkBoxes>();
        auto* boxes = static_cast<WalkBoxes*>(type->New());
        MetaStream stream;
        ASSERT_TRUE(stream.Open(Store(authored), eMetaStream_Read, nullptr));
        // The members are read first and the finishing step follows on the same stream, so the
        // stream is closed only after both.
        ASSERT_EQ(MetaPerformOperation(boxes, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
        ASSERT_EQ(MetaPerformOperation(boxes, type, nullptr, MetaOperation_StreamFinish, &stream), eMetaOp_Succeed);
        stream.Close();
        // Registers the boxes under a name, through which the handle on the next line finds them.
        // The test does not delete them itself.
        HandleObjectInfoTable::CreateForObject(boxes, TypeDescriptionOf<WalkBoxes>(), true, Symbol("hill.wbox"));
        mpScene->SetWalkBoxes(Handle<WalkBoxes>(String("hill.wbox")));
    }

    Agent* Open(const char* name, std::vector<const char*> modules, const Vector3& at) {
        // The record has to be there before the scene opens, since opening makes the agents from
        // the records.
        AddRecord(name, modules, at);
        mpScene->Open();
        return Find(name);
    }
};

TEST_F(PathMoverTest, AWalkFollowsThePathAtOneUnitASecondAndEndsAtTheTarget) {
    Agent* ann = Open("Ann", {}, Vector3(1.5f, 0.0f, 1.5f));
    ASSERT_NE(ann, nullptr);
    PathMover* mover = PathMover::GetOrCreate(ann);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(PathMover::GetOrCreate(ann), mover);
    // The second GetOrCreate found the first mover and did not hang another one on the node.
    EXPECT_EQ(ann->GetNode()->ObjDataCount(), 1);
    EXPECT_FALSE(mover->IsPathing()) << "never walked";
    mover->SetAgent(ann);
    Ptr<PlaybackController> walk = mover->WalkTo(Vector3(4.5f, 0.0f, 1.5f));
    ASSERT_NE(walk, nullptr);
    EXPECT_TRUE(mover->IsPathing());
    EXPECT_EQ(walk->mName, Symbol("Ann - Path mover controller"));
    EXPECT_EQ(walk->mPriority, -599);
    mover->mScale = 2.0f;
    // Half a second at scale 2 covers one unit, from x = 1.5 to 2.5.
    mover->Step(0.5f);
    ExpectVector(mover->GetPlacement().mTrans, Vector3(2.5f, 0.0f, 1.5f), 1e-4f);
    // Three more steps would cover three units, but only two are left of the path's three, so the
    // walker stops at the target and does not overshoot.
    for (int i = 0; i < 3; ++i) mover->Step(0.5f);
    ExpectVector(mover->GetPlacement().mTrans, Vector3(4.5f, 0.0f, 1.5f), 1e-4f);
    EXPECT_TRUE(walk->IsDone()) << "arriving ends the walk and any wait on it";
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_FALSE(mover->IsPathing());
}

// The description reads the path being followed where the mover keeps it, after the agent.
TEST_F(PathMoverTest, TheDescriptionReadsThePathBeingFollowed) {
    Agent* ann = Open("Ann", {}, Vector3(1.5f, 0.0f, 1.5f));
    ASSERT_NE(ann, nullptr);
    PathMover* mover = PathMover::GetOrCreate(ann);
    ASSERT_NE(mover, nullptr);
    mover->SetAgent(ann);
    MetaClassDescription* type = TypeDescriptionOf<PathMover>();
    MetaMemberEntry* path = type->FindMember("mpPath");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path->mpType->mTypeName, "WalkPath*");
    MetaMemberEntry* agent = type->FindMember("mpAgent");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->mpNextMember, path) << "the path follows the agent";
    ASSERT_NE(path->mpNextMember, nullptr);
    EXPECT_STREQ(path->mpNextMember->mName, "mpController");

    // Reads through the offset in the description and not through GetPath, so a wrong offset would
    // show up as a different pointer.
    auto read = [&] { return *reinterpret_cast<WalkPath* const*>(reinterpret_cast<const char*>(mover) + path->mOffset); };
    EXPECT_EQ(read(), nullptr) << "not pathing";
    Ptr<PlaybackController> walk = mover->WalkTo(Vector3(4.5f, 0.0f, 1.5f));
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(mover->GetPath(), nullptr);
    // Equal pointers mean the description sees the mover's own field and not a copy.
    EXPECT_EQ(read(), mover->GetPath());
}

TEST_F(PathMoverTest, NoWalkStartsWithoutAPathOfLength) {
    Agent* ann = Open("Ann", {}, Vector3(1.5f, 0.0f, 1.5f));
    PathMover* mover = PathMover::GetOrCreate(ann);
    mover->SetAgent(ann);
    // Start and target are the same, which leaves a path without length, and the mover keeps no
    // path.
    EXPECT_EQ(mover->WalkTo(Vector3(1.5f, 0.0f, 1.5f)), nullptr) << "the agent's own place";
    EXPECT_EQ(mover->GetPath(), nullptr);
    // An empty handle takes the floor away, so even a target that was reachable before gives no
    // walk.
    mpScene->SetWalkBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(mover->WalkTo(Vector3(4.5f, 0.0f, 1.5f)), nullptr) << "no walk boxes";
}

TEST_F(PathMoverTest, TheWalkerTurnsByTheDampenAndTheScaledFrameTime) {
    // Ann faces +z and walks along +x: 90 degrees to turn. Each case: scene scale, frame time, yaw after a
    // step.
    const struct {
        float mSceneScale;
        float mFrameTime;
        float mYaw;
    } cases[] = {
        {1.0f, 1.0f / 30.0f, 90.0f * 12.5f / 30.0f}, // 42% a frame
        {1.0f, 0.08f, 90.0f},                        // snaps
        {0.0f, 1.0f / 30.0f, 0.0f},                  // a paused scene's walker does not turn
        {0.5f, 0.08f, 90.0f * 0.5f},                 // half speed turns half as far
    };
    Agent* ann = Open("Ann", {}, Vector3(1.5f, 0.0f, 1.5f));
    PathMover* mover = PathMover::GetOrCreate(ann);
    mover->SetAgent(ann);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mFrameTime);
        // The walk starts at full scale and gets the case's scale afterwards, so that scale acts
        // on the measured step. Each new walk begins its turn at 0 again: the paused case expects
        // 0 right after one that reached 90.
        mpScene->mTimeScale = 1.0f;
        ASSERT_NE(mover->WalkTo(Vector3(6.5f, 0.0f, 1.5f)), nullptr);
        mpScene->mTimeScale = c.mSceneScale;
        mover->Step(c.mFrameTime);
        EXPECT_NEAR(YawDegrees(mover->GetPlacement().mRot), c.mYaw, 0.05f);
    }
}

TEST_F(PathMoverTest, AHeightOnlyStepKeepsTheFacing) {
    Agent* ann = Open("Ann", {}, Vector3());
    PathMover* mover = PathMover::GetOrCreate(ann);
    mover->SetAgent(ann);
    // Neither object is deleted here: the path takes the segment, and the mover takes the path.
    auto* path = EngineNew<WalkPath>();
    auto* up = EngineNew<PathSegment>();
    up->SetStart(Vector3(0.0f, 0.0f, 0.0f));
    // A segment straight up has no direction in the x-z plane to take a yaw from, so the facing
    // must stay as it was.
    up->SetEnd(Vector3(0.0f, 2.0f, 0.0f));
    path->AddSegmentAtBack(up);
    mover->SetPath(path);
    mover->Apply(1.0f);
    EXPECT_NEAR(YawDegrees(mover->GetFacing()), 0.0f, 1e-4f);
    // Apply places the agent without advancing it, so it is still at the start of the segment.
    ExpectVector(mover->GetPlacement().mTrans, Vector3(), 1e-6f);
}

TEST_F(PathMoverTest, TheSpeedComesFromTheWalkCyclesRootMotion) {
    // Each case: root-motion speed of the cycle, distance after 0.5 s.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* mName;
        float mSpeed;
        float mDistance;
    } cases[] = {
        {"walk.anm", 1.5f, 0.75f},
        {"walk_nan.anm", nan, 0.5f}, // counts as one unit a second
    };
    // Both cycles exist before Bob is opened and before his properties name them.
    for (const auto& c : cases) MakeAnimation(c.mName, 2.0f, &c.mSpeed);
    Agent* bob = Open("Bob", {"module_walk_animator.prop"}, Vector3(1.5f, 0.0f, 1.5f));
    ASSERT_NE(bob, nullptr);
    PathMover* mover = PathMover::GetOrCreate(bob);
    mover->SetAgent(bob);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        bob->GetAgentProps()->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mForward, Anim(c.mName), true);
        // The property change reaches its listeners only when the callbacks are flushed, so this
        // must come before the walk that depends on the new cycle.
        PropertySet::FlushPendingCallbacks();
        mover->SetPath(nullptr); // a walk replacing one under way steps at once by the engine's frame time
        ASSERT_NE(mover->WalkTo(Vector3(6.5f, 0.0f, 1.5f)), nullptr);
        mover->Step(0.5f);
        // Half a second at 1.5 units gives 0.75. A speed that stayed NaN would make the distance
        // NaN too, and this comparison would fail.
        EXPECT_NEAR(mover->mDistanceAlongPath, c.mDistance, 1e-5f);
        EXPECT_NEAR(mover->GetPlacement().mTrans.x, 1.5f + c.mDistance, 1e-5f);
    }
}

TEST_F(PathMoverTest, ACopyOwnsItsOwnPathAndWalksOnAfterTheSourceGoes) {
    Agent* ann = Open("Ann", {}, Vector3(1.5f, 0.0f, 1.5f));
    PathMover* mover = PathMover::GetOrCreate(ann);
    mover->SetAgent(ann);
    ASSERT_NE(mover->WalkTo(Vector3(4.5f, 0.0f, 1.5f)), nullptr);
    MetaClassDescription* type = TypeDescriptionOf<PathMover>();
    // The copy must get a path of its own: with a shared pointer, clearing the source's path would
    // leave the copy walking on freed memory.
    auto* copy = new PathMover(*mover);
    ASSERT_NE(copy->GetPath(), nullptr);
    EXPECT_NE(copy->GetPath(), mover->GetPath());
    EXPECT_FLOAT_EQ(copy->GetPath()->GetLength(), 3.0f);
    mover->SetPath(nullptr); // the source's path goes
    copy->Step(1.0f);
    // One second at one unit a second, from x = 1.5 to 2.5, with the source's path already gone.
    ExpectVector(copy->GetPlacement().mTrans, Vector3(2.5f, 0.0f, 1.5f), 1e-4f);
    copy->SetPath(nullptr);
    EXPECT_EQ(copy->GetMetaClassDescription(), type);
    delete copy;
}

TEST_F(PathMoverTest, AWalkerWhosePathModuleGoesFirstIsDestroyedMidWalkSafely) {
    // The path module hangs on the node before the mover, so closing the scene destroys it first.
    Agent* ann = Open("Ann", {"module_path_to.prop"}, Vector3(1.5f, 0.0f, 1.5f));
    ASSERT_NE(PathTo::Find(ann), nullptr);
    PathMover* mover = PathMover::GetOrCreate(ann);
    mover->SetAgent(ann);
    ASSERT_NE(mover->WalkTo(Vector3(4.5f, 0.0f, 1.5f)), nullptr);
    // Half a unit into a walk of three, so the path and its controller are still in use when the
    // scenes are removed.
    mover->Step(0.5f);
    Scene::RemoveAllScenes();
    EXPECT_EQ(Find("Ann"), nullptr);
}

} // namespace
} // namespace scenetest
