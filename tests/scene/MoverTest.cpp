/*
 * Plays fixed transform values through playback controllers into a mover and checks where the
 * crow's node ends up. A test frame advances the controllers first and then the movers, which mix
 * the tracked values and write the node. The value's name selects how it acts: placing the node,
 * moving it in its own frame, or nothing. The mover also keeps a base transform, and the tests
 * follow how partial values, the layer bit and moves from outside affect it. The fixture owns the
 * values, while the mover and controllers work with plain pointers to them.
 */
#include "SelectableTestSupport.h"

#include "animation/AnimationTestValues.h"

#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/scene/Mover.h"

#include <memory>
#include <vector>

namespace scenetest {
namespace {

using TransformValue = animtest::FixedValue<Transform>;
using FloatValue = animtest::FixedValue<float>;

constexpr float kQuarterTurn = 1.5707964f;

// A positive quarter turn carries +z onto +x, which the turned-frame case below relies on.
Quaternion Yaw(float angle) { return Quaternion::FromAxisAngle(Vector3(0, 1, 0), angle); }

// Compares rotations by the size of their dot product, because a quaternion and its negative are
// the same rotation: a dot of -1 passes just as 1 does.
void ExpectPlace(const Transform& actual, const Transform& expected, const char* what) {
    EXPECT_NEAR(actual.mTrans.x, expected.mTrans.x, 1e-4f) << what;
    EXPECT_NEAR(actual.mTrans.y, expected.mTrans.y, 1e-4f) << what;
    EXPECT_NEAR(actual.mTrans.z, expected.mTrans.z, 1e-4f) << what;
    EXPECT_NEAR(std::fabs(actual.mRot.Dot(expected.mRot)), 1.0f, 1e-5f) << what;
}

// One crow on the hill with a mover; values are played by controllers that start on the first frame.
class MoverTest : public SelectableSceneTest {
protected:
    // The operations for mixers and computed values are registered before any value is played. A
    // failed ASSERT here makes the test framework skip the test body, so the tests use the crow
    // and its mover without checking again.
    void SetUp() override {
        SelectableSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        Add("Crow", Vector3(0, 0, 0), false);
        Open();
        mpCrow = AgentNamed("Crow");
        ASSERT_NE(mpCrow, nullptr);
        auto* mover = static_cast<Mover*>(TypeDescriptionOf<Mover>()->New());
        ASSERT_NE(mover, nullptr);
        ASSERT_TRUE(mpCrow->GetNode()->AddObjData(Symbol(), mover));
        mover->SetAgent(mpCrow);
        mpMover = mover;
    }
    // The order matters: the values go only after the scenes are removed and the controllers
    // killed and updated once more, since both were handed raw pointers to them.
    void TearDown() override {
        Scene::RemoveAllScenes();
        PlaybackController::KillAll();
        PlaybackController::UpdateAllNoTime();
        mValues.clear();
        SelectableSceneTest::TearDown();
    }

    // Plays a transform value of that name at the contribution (rotation too), with the layer bit when asked.
    Ptr<PlaybackController> Play(const char* name, const Transform& transform, float contribution = 1.0f,
                                 uint32_t flags = 0) {
        auto value = std::make_unique<TransformValue>(transform);
        value->mName = Symbol(name);
        value->mFlags = flags;
        Ptr<PlaybackController> controller(new PlaybackController);
        // Far longer than the few seconds at most that a test plays, so no controller reaches its
        // end on its own.
        controller->SetLength(100.0f);
        controller->SetContribution(contribution);
        controller->Play();
        mpMover->TrackController(controller.Get());
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function that
        // returns a controller can't do.
        EXPECT_EQ(mpMover->AddValue(controller.Get(), value.get()), 1);
        mValues.push_back(std::move(value));
        return controller;
    }
    // Controllers go first, so that the mover mixes their state for this frame and not for the
    // last one.
    void Frame(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        Mover::UpdateAll(seconds);
    }
    Node* CrowNode() const { return mpCrow->GetNode(); }

    Agent* mpCrow = nullptr;
    Mover* mpMover = nullptr;
    // Keeps each played value alive until TearDown, also after its controller has been killed.
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

// The relative value acts as a speed: 4 frames of 0.25 s at 2 units a second give 2 units. In the
// turned case 0.5 s gives 1 unit along the node's own z, which is world x, so x goes from 1 to 2.
TEST_F(MoverTest, AbsoluteValuesPlaceTheNodeAndRelativeOnesMoveItInItsOwnFrame) {
    const Transform target(Yaw(kQuarterTurn), Vector3(0, 0, 1));
    struct Case {
        const char* what;
        const char* name;
        Transform value;
        Transform start;
        float seconds;
        int frames;
        Transform expect;
    } cases[] = {
        {"absolute, whole", "absoluteNode", target, Transform(), 0.1f, 1, target},
        {"path distance, whole", "pathDistanceNode", target, Transform(Yaw(1.0f), Vector3(5, 0, 0)), 0.1f, 1, target},
        {"relative (0, 0, 2): 2 units a second", "relativeNode", Transform(Quaternion(), Vector3(0, 0, 2)),
         Transform(), 0.25f, 4, Transform(Quaternion(), Vector3(0, 0, 2))},
        {"relative, in the node's turned frame", "relativeNode", Transform(Quaternion(), Vector3(0, 0, 2)),
         Transform(Yaw(kQuarterTurn), Vector3(1, 0, 0)), 0.5f, 1, Transform(Yaw(kQuarterTurn), Vector3(2, 0, 0))},
        {"another name", "somewhereNode", target, Transform(), 0.1f, 1, Transform()},
    };
    for (const Case& c : cases) {
        CrowNode()->SetLocalTransform(c.start);
        // The mover takes the placed node as its base before anything plays.
        Mover::UpdateAll(0.1f);
        Ptr<PlaybackController> controller = Play(c.name, c.value);
        // An update of no time comes before the timed frames, so the new controller has started
        // when they are counted.
        PlaybackController::UpdateAll(0.0f, 0.0f);
        for (int i = 0; i < c.frames; ++i) Frame(c.seconds);
        ExpectPlace(CrowNode()->mLocalXform, c.expect, c.what);
        // The cases share one mover, so each must leave it empty; the kill takes the value back at
        // once, without another frame.
        controller->Kill();
        EXPECT_EQ(mpMover->GetAnimatedValueCount(), 0) << c.what;
    }
}

// Each frame covers half of the way that is left: from 0 to 2, then to 3, then to 3.5 towards 4.
TEST_F(MoverTest, APartialValueApproachesByItsShareEachFrameAndTheLayerLeavesTheBaseAlone) {
    Play("absoluteNode", Transform(Quaternion(), Vector3(4, 0, 0)), 0.5f);
    PlaybackController::UpdateAll(0.0f, 0.0f);
    Frame(0.1f);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.x, 2.0f, 1e-5f);
    Frame(0.1f);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.x, 3.0f, 1e-5f);

    Play("absoluteNode", Transform(Quaternion(), Vector3(0, 10, 0)), 1.0f, AnimationValueInterfaceBase::eValueBehaviour2);
    PlaybackController::UpdateAll(0.0f, 0.0f);
    Frame(0.1f);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.y, 10.0f, 1e-5f) << "the layer places the node";
    Transform saved;
    // The node and the base now differ, so the base is read from the mover and not from the node.
    ASSERT_TRUE(mpMover->GetSavedTransform(saved));
    EXPECT_NEAR(saved.mTrans.x, 3.5f, 1e-5f) << "the base still approaches";
    EXPECT_NEAR(saved.mTrans.y, 0.0f, 1e-5f) << "the layer never reaches the base";
}

TEST_F(MoverTest, ANodeMovedFromOutsideBecomesTheBaseAndADisabledMoverWritesNothing) {
    Play("relativeNode", Transform(Quaternion(), Vector3(0, 0, 2)));
    PlaybackController::UpdateAll(0.0f, 0.0f);
    Frame(0.5f);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.z, 1.0f, 1e-5f);
    // Placed elsewhere: that frame's motion is dropped, the next goes on from the new place.
    CrowNode()->SetLocalTransform(Transform(Quaternion(), Vector3(7, 0, 0)));
    Frame(0.5f);
    ExpectPlace(CrowNode()->mLocalXform, Transform(Quaternion(), Vector3(7, 0, 0)), "re-based");
    Frame(0.5f);
    ExpectPlace(CrowNode()->mLocalXform, Transform(Quaternion(), Vector3(7, 0, 1)), "moving again");

    mpMover->mFlags |= Mover::eDisabled;
    Frame(0.5f);
    ExpectPlace(CrowNode()->mLocalXform, Transform(Quaternion(), Vector3(7, 0, 1)), "disabled");
    mpMover->mFlags &= ~uint32_t(Mover::eDisabled);
    // Only this frame's unit is added, from z 1 to 2; the time spent disabled is not made up.
    Frame(0.5f);
    ExpectPlace(CrowNode()->mLocalXform, Transform(Quaternion(), Vector3(7, 0, 2)), "enabled again");

    // The scene's time scale slows it; a frame of no time moves nothing.
    mpCrow->GetScene()->mTimeScale = 0.5f;
    // 2 units a second for 0.5 s at half scale add 0.5 to z.
    Frame(0.5f);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.z, 2.5f, 1e-5f);
    Frame(0.0f);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.z, 2.5f, 1e-5f);
}

// A node listener told of a mover's write may destroy the agent whose mover comes next: the pass goes on
// past it.
TEST_F(MoverTest, AListenerThatDestroysTheNextMoversAgentLeavesThePassWhole) {
    Add("Owl", Vector3(0, 0, 0), false);
    OpenMore();
    Agent* owl = AgentNamed("Owl");
    ASSERT_NE(owl, nullptr);
    auto* owlMover = static_cast<Mover*>(TypeDescriptionOf<Mover>()->New());
    ASSERT_NE(owlMover, nullptr);
    ASSERT_TRUE(owl->GetNode()->AddObjData(Symbol(), owlMover));
    owlMover->SetAgent(owl);
    // The case depends on this order: the owl's mover must directly follow the crow's to be the
    // one destroyed just before its turn.
    ASSERT_EQ(Mover::List().Next(mpMover), owlMover);

    struct Destroyer : NodeListener {
        Agent* mpDoomed = nullptr;
        int32_t mCalls = 0;
        void NodeChanged(Node*) override {
            ++mCalls;
            // The pointer is cleared before the agent is destroyed, so a further call finds
            // nothing left to destroy.
            if (Agent* doomed = std::exchange(mpDoomed, nullptr)) {
                Ptr<Agent> held(doomed);
                Agent::Destroy(held);
            }
        }
    } destroyer;
    destroyer.mpDoomed = owl;
    CrowNode()->GetGlobalTransform();
    CrowNode()->AddListener(&destroyer);
    Play("absoluteNode", Transform(Quaternion(), Vector3(0, 0, 3)));
    PlaybackController::UpdateAll(0.0f, 0.0f);
    Frame(0.1f);
    EXPECT_EQ(destroyer.mCalls, 1);
    EXPECT_EQ(AgentNamed("Owl"), nullptr);
    EXPECT_NEAR(CrowNode()->mLocalXform.mTrans.z, 3.0f, 1e-5f);
    // The listener lives on this function's stack, while the node lasts until TearDown.
    CrowNode()->RemoveListener(&destroyer);
}

TEST_F(MoverTest, OnlyTransformsAreTakenAndAStopTakesBackEveryMixersValues) {
    // Bears a name the mover acts on, so that its type alone keeps it out.
    auto floatValue = std::make_unique<FloatValue>(1.0f);
    floatValue->mName = Symbol("absoluteNode");
    Ptr<PlaybackController> controller = Play("absoluteNode", Transform());
    // The result is 1 here too, though the float is missing from the count below: the result
    // doesn't tell whether a value was taken.
    EXPECT_EQ(mpMover->AddValue(controller.Get(), floatValue.get()), 1);
    Play("relativeNode", Transform());
    mValues.push_back(std::make_unique<TransformValue>(Transform()));
    mValues.back()->mName = Symbol("relativeNode");
    mpMover->AddValue(controller.Get(), mValues.back().get());
    mValues.push_back(std::make_unique<TransformValue>(Transform()));
    mValues.back()->mName = Symbol("absoluteNode");
    mValues.back()->mFlags = AnimationValueInterfaceBase::eValueBehaviour2;
    mpMover->AddValue(controller.Get(), mValues.back().get());
    // Three transforms from the first controller, one of them with the layer bit, and one from the
    // second; a controller is listed once however many values it plays.
    EXPECT_EQ(mpMover->GetAnimatedValueCount(), 4);
    EXPECT_EQ(int32_t(mpMover->mpControllers.size()), 2);
    controller->Kill();
    EXPECT_EQ(mpMover->GetAnimatedValueCount(), 1) << "the other controller's value stays";
    EXPECT_EQ(int32_t(mpMover->mpControllers.size()), 1);
}

} // namespace
} // namespace scenetest
