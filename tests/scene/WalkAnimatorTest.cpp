/*
 * Drives a walk animator through whole scenes: an agent is moved by hand, an update runs, and the
 * weights, clocks and priorities of its playback controllers are compared with worked values. The
 * fixture makes the animations and Bob's scene record first, and OpenBob then opens the scene.
 * Properties needed from the start go into the record before that; later changes go through Set,
 * which flushes the property callbacks. Walking speed comes from the distance moved since the
 * remembered place, divided by the frame time. The last tests let controller callbacks replace a
 * cycle or destroy another agent in the middle of an update.
 */
#include "WalkingTestSupport.h"

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "support/HandleVisitRecorder.h"

#include <cmath>

namespace scenetest {
namespace {

// Shared by the straight cycle and the turned one, and the divisor in the clock ratios below:
// walking 3 units a second runs such a cycle at double speed.
const float kCycleSpeed = 1.5f;

// A root motion with both parts: its value turned half round about y moving 3 units a second, and an
// additive 1.5 forward that the value's turn sends backwards. Only both parts, the turn applied, give 1.5.
class TurnedRootMotion : public AnimatedValueInterface<Transform> {
public:
    // The result pointer is untyped, so the cast relies on the caller passing a ComputedValue of
    // the same Transform type. Controller and time are ignored, which makes the motion the same at
    // each moment of the cycle. A null contribution means full weight.
    void ComputeValue(void* result, PlaybackController*, float, const float* contribution) override {
        auto& record = *static_cast<ComputedValue<Transform>*>(result);
        record.mValue = Transform(Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 3.14159265f),
                                  Vector3(0.0f, 0.0f, 3.0f));
        // The half turn makes this 1.5 a -1.5, and 3 - 1.5 leaves 1.5. Adding without the turn
        // would give 4.5 and the value alone 3, so a part left out shows in the speed.
        record.mAdditiveValue = Transform(Quaternion(), Vector3(0.0f, 0.0f, kCycleSpeed));
        record.mContribution = record.mRotationContribution = contribution ? *contribution : 1.0f;
    }
};

// Bob walks with a ten-second cycle whose root motion moves 1.5 units a second.
class WalkAnimatorTest : public WalkingSceneTest {
protected:
    void SetUp() override {
        WalkingSceneTest::SetUp();
        MakeAnimation("walk.anm", 10.0f, &kCycleSpeed);
        MakeAnimation("walk_plain.anm", 10.0f);
        auto* turned = new TurnedRootMotion();
        turned->mName = Symbol("relativeNode");
        EXPECT_TRUE(MakeAnimation("walk_turned.anm", 10.0f)->AddValue(turned));
        MakeAnimation("idle.anm", 4.0f);
        MakeAnimation("idle2.anm", 4.0f);
        Scene::AgentInfo* bob = AddRecord("Bob", {"module_walk_animator.prop"});
        ASSERT_NE(bob, nullptr);
        mpBobProps = &bob->mAgentSceneProps;
    }
    void TearDown() override {
        // These globals outlive a test, and the priority test changes them; resetting them keeps
        // its values out of the tests that follow.
        gWalkAnimatorPriorityFlags = 0;
        gWalkForwardPriority = -599;
        gWalkEyePriority = -598;
        WalkingSceneTest::TearDown();
    }

    // Start properties have to be in Bob's record before this call, because Open makes the agent
    // and its walk animator from it. A null forward leaves the cycle unnamed. The checks are
    // EXPECTs, as a fatal ASSERT cannot be used in a function that returns a value; callers
    // therefore assert on the result.
    WalkAnimator* OpenBob(const char* forward = "walk.anm") {
        if (forward) mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mForward, Anim(forward), true);
        mpScene->Open();
        mpBob = Find("Bob");
        EXPECT_NE(mpBob, nullptr);
        WalkAnimator* walker = WalkAnimator::Find(mpBob);
        EXPECT_NE(walker, nullptr);
        return walker;
    }
    // For changes after OpenBob, as mpBob is null before it. The flush delivers the key callbacks,
    // so the walk animator has taken the new value when this returns.
    template <class T>
    void Set(const Symbol& key, const T& value) {
        mpBob->GetAgentProps()->SetKeyValue<T>(key, value, true);
        PropertySet::FlushPendingCallbacks();
    }
    // Moves Bob forward (+z, he faces along it) by the distance, then runs one step of the frame time.
    void Step(WalkAnimator* walker, float distance, float frameTime) {
        const Vector3 at = mpBob->GetNode()->mLocalXform.mTrans;
        MoveTo(mpBob, at + Vector3(0.0f, 0.0f, distance));
        // The speed comes from the move just made: 0.15 in 0.1 s is 1.5 units a second. Updating
        // this one walker leaves the animators of other agents alone.
        walker->Update(frameTime);
    }

    // Points into Bob's scene record, not at the live agent's properties, which Set changes.
    PropertySet* mpBobProps = nullptr;
    Agent* mpBob = nullptr;
};

TEST_F(WalkAnimatorTest, TheModuleSetHoldsTheDefaultsAndTheLookAtNodeStandsAtItsPlace) {
    WalkAnimator* walker = OpenBob(nullptr);
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->mTurnDampen, 12.5f);
    EXPECT_FLOAT_EQ(walker->mIdleScaleRange.min, 0.85f);
    EXPECT_FLOAT_EQ(walker->mIdleScaleRange.max, 1.15f);
    // A negative forced start means a random one, as the idle test shows. The huge top speed below
    // amounts to no limit.
    EXPECT_FLOAT_EQ(walker->mIdleForceStart, -1.0f);
    EXPECT_FLOAT_EQ(walker->mMaxWalkSpeed, 1e9f);
    EXPECT_TRUE(walker->mbBlendAnimations);
    Node* lookHere = mpBob->GetNode()->FindNode(Symbol("LookHere"));
    ASSERT_NE(lookHere, nullptr);
    ExpectVector(lookHere->GetGlobalTransform().mTrans, Vector3(0.0f, 1.5f, 0.0f), 1e-6f);
    EXPECT_EQ(walker->GetForwardController(), nullptr) << "no walk cycle named";
}

TEST_F(WalkAnimatorTest, WalkingFollowsTheSpeedLimits) {
    // Each case: distance moved in a step of 0.5 s with a max walk speed of 2; does the cycle fade in?
    const struct {
        float mDistance;
        bool mWalks;
    } cases[] = {
        {1.0f, true},       // exactly the max speed still walks
        {1.01f, false},     // above the max
        {0.00005f, false},  // 0.0001 a second is standing
        {0.0001f, true},    // 0.0002 a second walks
        {-0.5f, true},      // backwards is walking too
    };
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    Set<float>(WalkAnimator::GetKeys().mMaxWalkSpeed, 2.0f);
    // Without blending one step takes the weight all the way to 1 or 0, so the weight tells
    // directly whether the step counted as walking.
    Set<bool>(WalkAnimator::GetKeys().mBlend, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mDistance);
        PlaybackController* forward = walker->GetForwardController();
        ASSERT_NE(forward, nullptr);
        forward->SetContribution(0.0f);
        MoveTo(mpBob, Vector3());
        // The remembered place must go back along with Bob. Left at 1 by the first case, it would
        // make the second case a move of 0.01, a speed of 0.02 instead of 2.02, and the cycle
        // would walk.
        walker->mPrevPos = Vector3();
        Step(walker, c.mDistance, 0.5f);
        EXPECT_EQ(forward->mEffectiveContribution, c.mWalks ? 1.0f : 0.0f);
    }
}

TEST_F(WalkAnimatorTest, ASceneScaleOfZeroFreezesTheStepAndTheMovementCountsLater) {
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    // The frozen step does not store the place, so the next update, without a further move, still
    // finds the whole unit: 1 in 0.5 s, or 2 units a second.
    mpScene->mTimeScale = 0.0f;
    Step(walker, 1.0f, 0.5f);
    ExpectVector(walker->mPrevPos, Vector3(), 0.0f); // the place is not even remembered
    EXPECT_FLOAT_EQ(walker->GetForwardController()->mEffectiveContribution, 0.0f);
    mpScene->mTimeScale = 1.0f;
    walker->Update(0.5f);
    EXPECT_GT(walker->GetForwardController()->mEffectiveContribution, 0.0f) << "the frozen move counts now";
    ExpectVector(walker->mPrevPos, Vector3(0.0f, 0.0f, 1.0f), 1e-6f);
}

TEST_F(WalkAnimatorTest, WithoutBlendingTheCycleJumpsInAndOutAndRewinds) {
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    Set<bool>(WalkAnimator::GetKeys().mBlend, false);
    PlaybackController* forward = walker->GetForwardController();
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->mEffectiveContribution, 0.0f);
    Step(walker, 0.15f, 0.1f);
    EXPECT_EQ(forward->mEffectiveContribution, 1.0f);
    EXPECT_TRUE(forward->IsActiveInTree());
    EXPECT_GT(forward->mCurrentTime, 0.0f);
    // Stopping takes two standing steps: the first drops the weight to 0 but leaves the controller
    // active, the second stops it and rewinds its clock.
    Step(walker, 0.0f, 0.1f);
    EXPECT_EQ(forward->mEffectiveContribution, 0.0f);
    EXPECT_TRUE(forward->IsActiveInTree()) << "stopped only on the next standing step";
    Step(walker, 0.0f, 0.1f);
    EXPECT_FALSE(forward->IsActiveInTree());
    EXPECT_EQ(forward->mCurrentTime, 0.0f);
}

TEST_F(WalkAnimatorTest, BlendingFadesByTheFrameTime) {
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    PlaybackController* forward = walker->GetForwardController();
    ASSERT_NE(forward, nullptr);
    Step(walker, 0.075f, 0.05f); // fade-in time 0.1: half way
    EXPECT_NEAR(forward->mEffectiveContribution, 0.5f, 1e-6f);
    Step(walker, 0.075f, 0.05f);
    EXPECT_NEAR(forward->mEffectiveContribution, 1.0f, 1e-6f);
    Step(walker, 0.0f, 0.025f);
    EXPECT_NEAR(forward->mEffectiveContribution, 0.75f, 1e-6f);
}

// The distances hold the speed at 1.5 during the fade-in, so only the times matter. Swapped fade
// times would show in the first step already, where 0.025 / 0.4 gives 0.0625 instead of 0.25. On
// the way out, 0.1 s takes off 0.25 and 0.2 s takes off 0.5.
TEST_F(WalkAnimatorTest, TheFadeInAndTheFadeOutEachTakeTheirOwnTime) {
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    Set<float>(WalkAnimator::GetKeys().mFadeIn, 0.1f);
    Set<float>(WalkAnimator::GetKeys().mFadeOut, 0.4f);
    PlaybackController* forward = walker->GetForwardController();
    ASSERT_NE(forward, nullptr);
    Step(walker, 0.0375f, 0.025f); // a quarter of the fade-in
    EXPECT_NEAR(forward->mEffectiveContribution, 0.25f, 1e-6f);
    Step(walker, 0.1125f, 0.075f);
    EXPECT_NEAR(forward->mEffectiveContribution, 1.0f, 1e-6f);
    Step(walker, 0.0f, 0.1f); // a quarter of the fade-out
    EXPECT_NEAR(forward->mEffectiveContribution, 0.75f, 1e-6f);
    Step(walker, 0.0f, 0.2f);
    EXPECT_NEAR(forward->mEffectiveContribution, 0.25f, 1e-6f);
}

TEST_F(WalkAnimatorTest, TheCycleClockFollowsTheRatioOfSpeeds) {
    // Each case: forward animation, distance walked in 0.1 s, clock advance expected.
    const struct {
        const char* mForward;
        float mDistance;
        float mAdvance;
    } cases[] = {
        {"walk.anm", 0.3f, 0.2f},          // 3 units a second on a 1.5 cycle: twice as fast
        {"walk.anm", 0.15f, 0.1f},         // matching speed: real time
        {"walk.anm", 0.00001f, 0.1f},      // a ratio below 0.001 falls back to real time
        {"walk_plain.anm", 0.3f, 0.1f},    // no root motion: real time
        {"walk_turned.anm", 0.15f, 0.1f},  // value and additive part together make the cycle's 1.5
        {"walk_turned.anm", 0.3f, 0.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mForward) + " " + std::to_string(c.mDistance));
        if (!mpBob) OpenBob(c.mForward);
        WalkAnimator* walker = WalkAnimator::Find(mpBob);
        Set<AnimOrChore>(WalkAnimator::GetKeys().mForward, Anim(c.mForward));
        Set<float>(WalkAnimator::GetKeys().mMaxWalkSpeed, 1e9f);
        PlaybackController* forward = walker->GetForwardController();
        ASSERT_NE(forward, nullptr);
        // Read after the properties are set, as naming another animation brings a new controller
        // with its own clock, while naming the same one keeps the running one. Hence the advance
        // is checked and not the clock itself.
        const float before = forward->mCurrentTime;
        Step(walker, c.mDistance, 0.1f);
        EXPECT_NEAR(forward->mCurrentTime - before, c.mAdvance, 1e-4f);
    }
}

TEST_F(WalkAnimatorTest, TheGlobalTimeScaleCountsOnceAndAStepWithoutTimeIsHarmless) {
    WalkAnimator* walker = OpenBob("walk_plain.anm");
    ASSERT_NE(walker, nullptr);
    Set<bool>(WalkAnimator::GetKeys().mBlend, false);
    // The frame time handed in already carries the global scale: with a scale of 2 the clock still
    // advances by the frame time, not twice it.
    const float savedScale = FrameClock::Get().GetTimeScale();
    // This scale belongs to the global clock and not to the scene, so it is put back below before
    // later steps and tests run.
    GameEngine::SetTimeScale(2.0f);
    PlaybackController* forward = walker->GetForwardController();
    Step(walker, 0.2f, 0.1f);
    EXPECT_NEAR(forward->mCurrentTime, 0.1f, 1e-6f);
    GameEngine::SetTimeScale(savedScale);
    // Steps of no time, negative time or a negative scene scale measure no speed and change nothing.
    for (float dt : {0.0f, -0.1f}) {
        // Bob still moves half a unit, so dividing by a time of 0 would give an infinite speed;
        // the finite check would notice it reaching the clock.
        Step(walker, 0.5f, dt);
        EXPECT_TRUE(std::isfinite(forward->mCurrentTime));
        EXPECT_NEAR(forward->mCurrentTime, 0.1f, 1e-6f);
    }
}

// A priority is given when a slot's controller is made, so the loop has to force new controllers
// after changing the globals. With flags 0 the eyes sit at -1000, the same as the idle, and ignore
// the eye global; with 3 they take it. Both bits change together, so this test does not tell them
// apart.
TEST_F(WalkAnimatorTest, SlotsTakeTheirPriorities) {
    // Each case: the priority flags and forward/eye globals, then the expected priorities.
    const struct {
        uint32_t mFlags;
        int32_t mForward, mEye;
        int32_t mExpectForward, mExpectEye;
    } cases[] = {
        {0, -599, -598, -599, -1000},
        {3, -599, -598, -599, -598},
        {3, -549, -548, -549, -548},
    };
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle.anm"), true);
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mIdleFace, Anim("idle2.anm"), true);
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->mpIdleController->mPriority, -1000);
    EXPECT_EQ(walker->mpFaceIdleController->mPriority, -1001);
    for (const auto& c : cases) {
        gWalkAnimatorPriorityFlags = c.mFlags;
        gWalkForwardPriority = c.mForward;
        gWalkEyePriority = c.mEye;
        // Naming a different cycle and emptying the eyes first turns the two sets below into real
        // changes. Naming the same animation again would keep the old controller and its old
        // priority.
        Set<AnimOrChore>(WalkAnimator::GetKeys().mForward, Anim("walk_plain.anm"));
        Set<AnimOrChore>(WalkAnimator::GetKeys().mEyes, AnimOrChore());
        EXPECT_EQ(walker->mpEyeController, nullptr);
        Set<AnimOrChore>(WalkAnimator::GetKeys().mEyes, Anim("idle.anm"));
        Set<AnimOrChore>(WalkAnimator::GetKeys().mForward, Anim("walk.anm"));
        ASSERT_NE(walker->mpEyeController, nullptr);
        EXPECT_EQ(walker->mpForwardController->mPriority, c.mExpectForward);
        EXPECT_EQ(walker->mpEyeController->mPriority, c.mExpectEye);
    }
    Set<bool>(WalkAnimator::GetKeys().mTalking, false);
    Set<AnimOrChore>(WalkAnimator::GetKeys().mTalkingIdle, Anim("idle.anm"));
    Set<bool>(WalkAnimator::GetKeys().mTalking, true);
    ASSERT_NE(walker->mpTalkController, nullptr);
    EXPECT_EQ(walker->mpTalkController->mPriority, 10000);
}

TEST_F(WalkAnimatorTest, PreloadingAndCollectionReachTheFiveSlots) {
    for (const char* name : {"eyes.anm", "talk.anm"}) MakeAnimation(name, 4.0f);
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle.anm"), true);
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mIdleFace, Anim("idle2.anm"), true);
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mEyes, Anim("eyes.anm"), true);
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mTalkingIdle, Anim("talk.anm"), true);
    mpBobProps->SetKeyValue<bool>(WalkAnimator::GetKeys().mTalking, true, true);
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->mpTalkController, nullptr);

    HandleVisitRecorder recorder;
    mpScene->PreloadAgentResources();
    std::vector<HandleVisitRecorder::Visit> slots;
    // Other handles may be visited too, so the filter keeps the animations. The result is compared
    // in order: idle, face idle, forward, eyes, talk.
    for (const auto& visit : recorder.mVisits)
        if (visit.first.find(".anm") != std::string::npos) slots.push_back(visit);
    const std::vector<HandleVisitRecorder::Visit> expected{
        {"idle.anm", 1.0f}, {"idle2.anm", 1.0f}, {"walk.anm", 1.0f}, {"eyes.anm", 1.0f}, {"talk.anm", 1.0f}};
    EXPECT_EQ(slots, expected);

    UsedResourceCollector collector;
    MetaClassDescription* type = TypeDescriptionOf<WalkAnimator>();
    ASSERT_NE(type->GetOperation(kMetaOperation_CollectUsedResources), nullptr);
    // Collection runs through the operation registered on the type. Its result is compared as a
    // set of names, so unlike the preload neither order nor repeats count.
    EXPECT_EQ(MetaPerformOperation(walker, type, nullptr, kMetaOperation_CollectUsedResources, &collector),
              eMetaOp_Succeed);
    std::set<std::string> collected;
    for (HandleObjectInfo* record : collector.mResources) collected.insert(record->GetObjectName().ToNameText());
    EXPECT_EQ(collected, (std::set<std::string>{"idle.anm", "idle2.anm", "walk.anm", "eyes.anm", "talk.anm"}));
}

TEST_F(WalkAnimatorTest, TheIdleStartsOnceWithItsForcedStartOrARandomOne) {
    // Two seconds into a four-second animation. With a forced start the time scale also stays at
    // exactly 1 instead of being drawn from the idle range.
    mpBobProps->SetKeyValue<float>(WalkAnimator::GetKeys().mIdleForceStart, 2.0f, true);
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle.anm"), true);
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    // An owning pointer, since the walker drops this controller further down and the test still
    // asks it whether it is done.
    Ptr<PlaybackController> idle = walker->mpIdleController;
    ASSERT_NE(idle, nullptr);
    EXPECT_FLOAT_EQ(idle->mCurrentTime, 2.0f);
    EXPECT_FLOAT_EQ(idle->mTimeScale, 1.0f);
    EXPECT_TRUE(idle->IsLooping());
    // The same value again keeps the controller.
    Set<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle.anm"));
    mpBob->GetAgentProps()->CallAllKeyCallbacks(static_cast<const void*>(walker));
    EXPECT_EQ(walker->mpIdleController.Get(), idle.Get());
    // A random start and scale inside the range.
    Set<float>(WalkAnimator::GetKeys().mIdleForceStart, -1.0f);
    // Another animation is needed for the new start setting to show, because a running idle is
    // kept as long as its name stays the same.
    Set<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle2.anm"));
    ASSERT_NE(walker->mpIdleController, nullptr);
    EXPECT_NE(walker->mpIdleController.Get(), idle.Get());
    EXPECT_TRUE(idle->IsDone()) << "the old idle is killed";
    EXPECT_GE(walker->mpIdleController->mTimeScale, 0.85f);
    // The upper bounds are exclusive: the scale runs from 0.85 up to 1.15 and the start from 0 up
    // to the 4 seconds of idle2.anm.
    EXPECT_LT(walker->mpIdleController->mTimeScale, 1.15f);
    EXPECT_GE(walker->mpIdleController->mCurrentTime, 0.0f);
    EXPECT_LT(walker->mpIdleController->mCurrentTime, 4.0f);
}

TEST_F(WalkAnimatorTest, HidingStopsTheIdlesAndShowingStartsThemAgain) {
    mpBobProps->SetKeyValue<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle.anm"), true);
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->mpIdleController, nullptr);
    mpBob->SetVisible(false);
    EXPECT_TRUE(walker->mbHidden);
    // Hiding stops the idle but keeps its controller in the slot. Naming another idle while hidden
    // drops it at once, and the new one is made when Bob shows, so the slot is null in between.
    EXPECT_FALSE(walker->mpIdleController->IsActiveInTree());
    // A slot set while hidden starts only when the agent shows.
    Set<AnimOrChore>(WalkAnimator::GetKeys().mIdle, Anim("idle2.anm"));
    EXPECT_EQ(walker->mpIdleController, nullptr);
    mpBob->SetVisible(true);
    ASSERT_NE(walker->mpIdleController, nullptr);
    EXPECT_TRUE(walker->mpIdleController->IsActiveInTree());
    EXPECT_EQ(walker->mpIdleController->mName, Symbol("idle2.anm"));
}

TEST_F(WalkAnimatorTest, CompanionsAreNamedAfterTheOwnerAndMadeOnce) {
    // Both sets are registered under their names before the scene opens, since Bob's properties
    // refer to them by name.
    auto* shadow = new PropertySet();
    shadow->SetKeyValue<Vector3>(Symbol("Shadow Offset"), Vector3(0.0f, 0.01f, 0.0f), true);
    HandleObjectInfoTable::CreateForObject(shadow, TypeDescriptionOf<PropertySet>(), true, Symbol("shadow.prop"));
    auto* eyes = new PropertySet();
    HandleObjectInfoTable::CreateForObject(eyes, TypeDescriptionOf<PropertySet>(), true, Symbol("eyes.prop"));
    mpBobProps->SetKeyValue<Handle<PropertySet>>(WalkAnimator::GetKeys().mShadowProperties,
                                                 Handle<PropertySet>(String("shadow.prop")), true);
    mpBobProps->SetKeyValue<Handle<PropertySet>>(WalkAnimator::GetKeys().mEyeLookAtProperties,
                                                 Handle<PropertySet>(String("eyes.prop")), true);
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    Agent* bobShadow = Find("Bob_shadow");
    Agent* lookAt = Find("obj_lookAtBob");
    ASSERT_NE(bobShadow, nullptr);
    ASSERT_NE(lookAt, nullptr);
    EXPECT_EQ(walker->FindShadowAgent(), bobShadow);
    EXPECT_EQ(bobShadow->GetNode()->mpParent, mpBob->GetNode());
    // As high as the LookHere node and 1.5 in front of Bob along z. The shadow stands at Bob's
    // place plus the offset from its own property set.
    ExpectVector(lookAt->GetWorldPosition(), Vector3(0.0f, 1.5f, 1.5f), 1e-6f);
    ExpectVector(bobShadow->GetWorldPosition(), Vector3(0.0f, 0.01f, 0.0f), 1e-6f);
    // The repeated callbacks must find the companions already made; a second pair would raise this
    // count.
    const int32_t agents = Agent::AgentList().GetCount();
    mpBob->GetAgentProps()->CallAllKeyCallbacks(static_cast<const void*>(walker));
    EXPECT_EQ(Agent::AgentList().GetCount(), agents);
    // The shadow hides and shows with its owner.
    mpBob->SetVisible(false);
    EXPECT_TRUE(bobShadow->mbHidden);
    mpBob->SetVisible(true);
    EXPECT_FALSE(bobShadow->mbHidden);
}

TEST_F(WalkAnimatorTest, TheForwardVelocityIsTheRootMotionTimesTheWalkSpeedScale) {
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    ExpectVector(walker->GetForwardAnimVelocity(), Vector3(0.0f, 0.0f, 1.5f), 1e-6f);
    // Scales the reported velocity and not the animation: 1.5 from the cycle times 2 is 3.
    Set<float>(WalkAnimator::GetKeys().mWalkSpeedScale, 2.0f);
    ExpectVector(walker->GetForwardAnimVelocity(), Vector3(0.0f, 0.0f, 3.0f), 1e-6f);
    // The reading leaves the controller as it was: standing, at weight 0.
    EXPECT_FALSE(walker->GetForwardController()->IsActiveInTree());
    EXPECT_EQ(walker->GetForwardController()->mContribution, 0.0f);
    Set<AnimOrChore>(WalkAnimator::GetKeys().mForward, Anim("walk_plain.anm"));
    ExpectVector(walker->GetForwardAnimVelocity(), Vector3(), 0.0f);
}

TEST_F(WalkAnimatorTest, AStepThatStartsTheCycleOutlivesCallbacksThatDropAndSweepIt) {
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    // After the step this controller may be gone, so from then on the pointer is only compared
    // with the new one, not followed.
    PlaybackController* forward = walker->GetForwardController();
    ASSERT_NE(forward, nullptr);
    ASSERT_FALSE(forward->IsActiveInTree());
    // Starting the cycle runs its active callbacks: this one names another cycle (the walk animator
    // drops and kills the first) and sweeps unreferenced controllers, as a chore ending there would.
    struct Replacer {
        WalkAnimator* mpWalker;
        bool mbDone = false;
        void OnActive(PlaybackController*& controller) {
            // Stopping runs these callbacks too, so calls for an inactive controller are passed
            // over. mbDone is set before the replacement, because killing the old cycle can call
            // back into here.
            if (mbDone || !controller->IsActiveInTree()) return;
            mbDone = true;
            mpWalker->OnForwardChanged(Anim("walk_plain.anm"));
            PlaybackController::UpdateAllNoTime();
        }
    } replacer{walker};
    forward->mActiveCallbacks.Add(NewMethod(&replacer, &Replacer::OnActive));
    Step(walker, 0.15f, 0.1f);
    EXPECT_TRUE(replacer.mbDone);
    ASSERT_NE(walker->GetForwardController(), nullptr);
    EXPECT_NE(walker->GetForwardController(), forward);
    // The step stores Bob's new place even though his cycle was replaced in the middle of it.
    ExpectVector(walker->mPrevPos, Vector3(0.0f, 0.0f, 0.15f), 1e-6f);
    // The next sweep ends the replaced cycle; the new one walks on.
    PlaybackController::UpdateAllNoTime();
    Step(walker, 0.15f, 0.1f);
    EXPECT_GT(walker->GetForwardController()->mEffectiveContribution, 0.0f);
}

TEST_F(WalkAnimatorTest, UpdateAllSurvivesAStepThatDestroysTheNextWalker) {
    AddRecord("Ann", {"module_walk_animator.prop"});
    WalkAnimator* walker = OpenBob();
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(WalkAnimator::GetCount(), 2);
    // The forward controller's active callbacks run inside Bob's step; one destroys Ann.
    Set<bool>(WalkAnimator::GetKeys().mBlend, false);
    // Starts the cycle before the callback is added, so the callback hears only of what happens
    // after the start.
    Step(walker, 0.2f, 0.1f);
    struct Destroyer {
        void OnActive(PlaybackController*& controller) {
            // The owning pointer holds Ann while she is destroyed. It is null once she has gone,
            // and later calls then do nothing.
            Ptr<Agent> ann(Find("Ann"));
            if (ann && !controller->IsActiveInTree()) Agent::Destroy(ann);
        }
    } destroyer;
    walker->GetForwardController()->mActiveCallbacks.Add(NewMethod(&destroyer, &Destroyer::OnActive));
    WalkAnimator::UpdateAll(0.1f); // fades to 0
    WalkAnimator::UpdateAll(0.1f); // stops: Ann goes
    EXPECT_EQ(Find("Ann"), nullptr);
    EXPECT_EQ(WalkAnimator::GetCount(), 1);
    // destroyer lives on this function's stack while the controller lasts until the teardown, so a
    // callback left in place could reach a dead object when the cycle ends.
    walker->GetForwardController()->mActiveCallbacks.Clear();
}

} // namespace
} // namespace scenetest
