#include "WalkingTestSupport.h"

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace scenetest {
namespace {

// A camera agent at the origin looking along +z with a navigation camera; Bob stands 5 units in front of it.
class NavCamTest : public WalkingSceneTest {
protected:
    void AddDefaults(const std::string& file, PropertySet& set) override {
        WalkingSceneTest::AddDefaults(file, set);
        if (file == "module_nav_cam.prop") NavCam::AddModuleDefaults(set);
    }
    void SetUp() override {
        WalkingSceneTest::SetUp();
        SetWindowResolution(1280, 720);
        Scene::AgentInfo* cam = AddRecord("cam", {"module_camera.prop", "module_nav_cam.prop"});
        ASSERT_NE(cam, nullptr);
        mpCamProps = &cam->mAgentSceneProps;
        mpCamProps->SetKeyValue<String>(NavCam::GetKeys().mTargetAgent, String("Bob"), true);
        mpCamProps->SetKeyValue<Vector3>(NavCam::GetKeys().mTargetOffset, Vector3(), true);
        mpCamProps->SetKeyValue<bool>(Symbol("Camera Push"), true, true);
        AddRecord("Bob", {}, Vector3(0.0f, 0.0f, 5.0f));
        AddRecord("ref", {}, Vector3(0.0f, 0.0f, -5.0f));
    }
    void TearDown() override {
        // The clock is the engine's: later tests find it measuring again, with a frame of no time.
        FrameClock::Get().SetFixedStep(0.0f);
        FrameClock::Get().UpdateFrameTime(true);
        WalkingSceneTest::TearDown();
        DisplayState::Reset();
    }

    NavCam* OpenCam() {
        mpScene->Open();
        Agent* cam = Find("cam");
        EXPECT_NE(cam, nullptr);
        if (!cam) return nullptr;
        mpCamera = cam->GetNode()->FindObjData<Camera>(Symbol());
        EXPECT_NE(mpCamera, nullptr);
        if (mpCamera) {
            EXPECT_EQ(mpScene->GetActiveCamera(), mpCamera);
            mpCamera->SetFieldOfView(60.0f);
            mpCamera->SetNearClip(0.1f);
            mpCamera->SetFarClip(1000.0f);
        }
        return NavCam::Find(cam);
    }
    // The camera on a track that slides it along x by a unit a second for 10 s.
    NavCam* OpenSlidingCam() {
        MakeSlideAnimation("slide.anm", 10.0f);
        NavCam* navCam = OpenCam();
        if (!navCam) return nullptr;
        AnimOrChore slide;
        slide.mhAnim = Handle<Animation>(String("slide.anm"));
        Set(NavCam::GetKeys().mAnimation, slide);
        return navCam;
    }
    template <class T>
    static void Set(const Symbol& key, const T& value) {
        Find("cam")->GetAgentProps()->SetKeyValue<T>(key, value, true);
        PropertySet::FlushPendingCallbacks();
    }
    static void SetMode(int32_t mode) {
        NavCam::EnumMode value;
        value.mVal = mode;
        Set(NavCam::GetKeys().mMode, value);
    }
    // Frames of a fixed step until the engine's smoothed frame time is that step.
    static void RunFramesOf(float seconds) {
        FrameClock& clock = FrameClock::Get();
        clock.SetTimeScale(1.0f);
        ASSERT_TRUE(clock.SetFixedStep(seconds));
        for (int i = 0; i < 64; ++i) clock.UpdateFrameTime(false);
        ASSERT_NEAR(clock.GetAverageFrameTime(), seconds, 1e-6f);
    }

    // A camera track of the length that slides the camera along +x by one unit a second, looking along +z.
    void MakeSlideAnimation(const char* name, float length) {
        auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        animation->mLength = length;
        auto* track = new KeyframedValue<Transform>();
        track->mName = Symbol("absoluteNode");
        track->SetValueKind(4);
        for (float t : {0.0f, length}) {
            KeyframedSample<Transform>* key = track->mSamples.AddElement();
            key->mTime = t;
            key->mValue = Transform(Quaternion(), Vector3(t, 0.0f, 0.0f));
            key->mTangentMode = eTangentKnot;
        }
        track->ComputeReciprocalGaps();
        EXPECT_TRUE(animation->AddValue(track));
        HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol(name));
    }

    PropertySet* mpCamProps = nullptr;
    Camera* mpCamera = nullptr;
};

// Navigation cameras are made through their description, from the "NavCam" pool.
TEST_F(NavCamTest, NavigationCamerasAreElementsOfTheirOwnPool) {
    MemoryPool& pool = NavCam::Pool();
    EXPECT_STREQ(pool.Name(), "NavCam");
    const uint64_t before = pool.BytesUsed();
    MetaClassDescription* type = TypeDescriptionOf<NavCam>();
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pool.BytesUsed(), before + uint64_t(pool.ElementSize()));
    type->Delete(made);
    EXPECT_EQ(pool.BytesUsed(), before);
}

// The description reads the mode and the weak target where the camera keeps them, in the stored order.
TEST_F(NavCamTest, TheDescriptionReadsTheModeAndTheTargetInTheirPlaces) {
    NavCam* navCam = OpenCam();
    ASSERT_NE(navCam, nullptr);
    SetMode(NavCam::EnumMode::eOrbit);
    RunFramesOf(0.1f);
    navCam->Update();
    ASSERT_EQ(navCam->mpTarget.Get(), Find("Bob")) << "the target is resolved by the update";

    MetaClassDescription* type = TypeDescriptionOf<NavCam>();
    std::vector<std::string> names;
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) names.emplace_back(m->mName);
    const std::vector<std::string> expected = {
        "Baseclass_Animation", "mpAgent", "mMode", "mHomePos", "mpTarget", "mTargetOffset", "mbMoving",
        "mhNavCamAnim", "mAnimationTime", "mHorizontalTriggerPercentage", "mVerticalTriggerPercentage",
        "mDampenValue", "mOrbitPos", "mOrbitMax", "mOrbitMin", "mMinMoveAmount", "mMinRotateAmount",
        "mbOrbitRelative"};
    EXPECT_EQ(names, expected);

    const auto* bytes = reinterpret_cast<const unsigned char*>(navCam);
    MetaMemberEntry* mode = type->FindMember("mMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mpType, TypeDescriptionOf<NavCam::EnumMode>());
    EXPECT_EQ(reinterpret_cast<const NavCam::EnumMode*>(bytes + mode->mOffset)->mVal, NavCam::EnumMode::eOrbit);
    MetaMemberEntry* target = type->FindMember("mpTarget");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->mpType, TypeDescriptionOf<WeakPtr<Agent>>());
    EXPECT_EQ(reinterpret_cast<const WeakPtr<Agent>*>(bytes + target->mOffset)->Get(), Find("Bob"));
}

// A weak agent reference destroyed through its description gives back its share of the agent's slot.
TEST_F(NavCamTest, AWeakAgentReferenceDestroyedThroughItsDescriptionDropsItsShare) {
    MetaClassDescription* type = TypeDescriptionOf<WeakPtr<Agent>>();
    EXPECT_STREQ(type->mTypeName, "WeakPtr<Agent>");
    EXPECT_EQ(type->mSize, sizeof(WeakPtr<Agent>));
    mpScene->Open();
    Agent* bob = Find("Bob");
    ASSERT_NE(bob, nullptr);
    WeakPtr<Agent> held(bob);
    WeakPointerSlot* slot = held.Slot();
    ASSERT_NE(slot, nullptr);
    const int32_t shares = slot->mWeakCount;

    alignas(WeakPtr<Agent>) unsigned char place[sizeof(WeakPtr<Agent>)];
    auto* copy = static_cast<WeakPtr<Agent>*>(type->CopyConstruct(place, &held));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Get(), bob);
    EXPECT_EQ(slot->mWeakCount, shares + 1);
    type->Destroy(copy);
    EXPECT_EQ(slot->mWeakCount, shares);
    EXPECT_EQ(held.Get(), bob);
}

TEST_F(NavCamTest, TheOrbitOffsetIsClampedOnceBothLimitsAreKnown) {
    NavCam* navCam = OpenCam();
    ASSERT_NE(navCam, nullptr);
    // Each case: the max radius, then the offset's radius kept.
    const struct {
        float mMaxR;
        float mOffsetR;
        float mKept;
    } cases[] = {{9999.0f, 50.0f, 50.0f}, {10.0f, 60.0f, 10.0f}, {10.0f, 0.00001f, 0.0001f}};
    for (const auto& c : cases) {
        Set(NavCam::GetKeys().mOrbitMax, Polar(c.mMaxR, 99999.0f, 99999.0f));
        Set(NavCam::GetKeys().mOrbitOffset, Polar(c.mOffsetR, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(navCam->mOrbitPos.mR, c.mKept) << c.mOffsetR;
    }
    // An offset that comes before both limits waits, and takes effect, clamped, at the next update.
    navCam->mOrbitFlags = 0;
    navCam->SetOrbitOffset(Polar(50.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(navCam->mOrbitPos.mR, 0.0001f);
    navCam->SetOrbitMin(Polar(0.0001f, -99999.0f, -99999.0f));
    navCam->SetOrbitMax(Polar(20.0f, 99999.0f, 99999.0f));
    EXPECT_FLOAT_EQ(navCam->mOrbitPos.mR, 0.0001f);
    NavCam::UpdateAll();
    EXPECT_FLOAT_EQ(navCam->mOrbitPos.mR, 20.0f);
}

TEST_F(NavCamTest, TheAnimationTimeStaysInsideTheControllerLength) {
    NavCam* navCam = OpenSlidingCam();
    ASSERT_NE(navCam, nullptr);
    ASSERT_FLOAT_EQ(navCam->GetController()->mLength, 10.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float mTime;
        float mStored;
    } cases[] = {{-3.0f, 0.0f}, {12.0f, 10.0f}, {4.5f, 4.5f}, {nan, 0.0f}};
    for (const auto& c : cases) {
        Set(NavCam::GetKeys().mAnimationTime, c.mTime);
        EXPECT_FLOAT_EQ(navCam->mAnimationTime, c.mStored);
        EXPECT_FLOAT_EQ(navCam->GetController()->mCurrentTime, c.mStored);
    }
}

TEST_F(NavCamTest, BindingTheSameAgentAgainLeavesOneSetOfCallbacks) {
    NavCam* navCam = OpenCam();
    ASSERT_NE(navCam, nullptr);
    PropertySet* props = Find("cam")->GetAgentProps();
    const int32_t bound = props->GetNumKeyCallbackEntries();
    navCam->SetAgent(nullptr);
    const int32_t others = props->GetNumKeyCallbackEntries();
    EXPECT_EQ(bound - others, 22);
    navCam->SetAgent(Find("cam"));
    navCam->SetAgent(Find("cam"));
    EXPECT_EQ(props->GetNumKeyCallbackEntries(), bound);
}

TEST_F(NavCamTest, ACopyKeepsItsOwnNamesAndValuesAndLeavesTheSharedControllerRunning) {
    NavCam* navCam = OpenCam();
    ASSERT_NE(navCam, nullptr);
    DCArray<String> names;
    for (const char* name : {"Bob", "ref"}) *names.AddElement() = String(name);
    Set(NavCam::GetKeys().mInterestingAgents, names);
    ASSERT_EQ(navCam->mInterestingAgents.GetSize(), 2) << "the key is read into the camera";
    EXPECT_EQ(navCam->mInterestingAgents[1], String("ref"));
    Set(NavCam::GetKeys().mDynamicReferenceAgent, String("ref"));
    PlaybackController* controller = navCam->GetController();
    ASSERT_NE(controller, nullptr);

    MetaClassDescription* type = TypeDescriptionOf<NavCam>();
    ASSERT_NE(type->mpLifetime, nullptr);
    ASSERT_NE(type->mpLifetime->mCopyConstruct, nullptr) << "the description copies navigation cameras";
    const int32_t count = NavCam::GetCount();
    alignas(NavCam) unsigned char place[sizeof(NavCam)];
    auto* copy = static_cast<NavCam*>(type->CopyConstruct(place, navCam));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(NavCam::GetCount(), count + 1);
    EXPECT_EQ(copy->mpAgent.Get(), navCam->mpAgent.Get());
    EXPECT_EQ(copy->mpTarget.Get(), navCam->mpTarget.Get());
    EXPECT_EQ(copy->GetController(), controller);
    EXPECT_EQ(copy->mDynamicReferenceAgent, String("ref"));
    ASSERT_EQ(copy->mInterestingAgents.GetSize(), 2);
    ASSERT_EQ(copy->mValues.GetSize(), navCam->mValues.GetSize());
    EXPECT_NE(copy->mValues[0].Get(), navCam->mValues[0].Get()) << "its own procedural values";
    EXPECT_EQ(copy->GetTransformValue().mTrans.z, navCam->GetTransformValue().mTrans.z);

    // The source changes: the copy's names stay.
    DCArray<String> others;
    *others.AddElement() = String("Alice");
    Set(NavCam::GetKeys().mInterestingAgents, others);
    Set(NavCam::GetKeys().mDynamicReferenceAgent, String("Bob"));
    EXPECT_EQ(navCam->mInterestingAgents.GetSize(), 1);
    ASSERT_EQ(copy->mInterestingAgents.GetSize(), 2);
    EXPECT_EQ(copy->mInterestingAgents[0], String("Bob"));
    EXPECT_EQ(copy->mDynamicReferenceAgent, String("ref"));

    type->Destroy(copy);
    EXPECT_EQ(NavCam::GetCount(), count);
    EXPECT_EQ(navCam->GetController(), controller);
    EXPECT_FALSE(controller->mFlags & PlaybackController::eFlagDone) << "the source's controller still runs";
    // The source still updates.
    RunFramesOf(0.1f);
    NavCam::UpdateAll();
}

TEST_F(NavCamTest, DampingCoversTheShareOfTheWayTheFrameTimeGives) {
    // Each case: the smoothed frame time, then the place reached on the way from 0 to 3 along z.
    const struct {
        float mFrameTime;
        float mZ;
    } cases[] = {{0.1f, 1.5f}, {0.3f, 3.0f}};
    NavCam* navCam = OpenCam();
    ASSERT_NE(navCam, nullptr);
    SetMode(NavCam::EnumMode::eDynamicConversationCamera);
    Set(NavCam::GetKeys().mDynamicReferenceAgent, String("ref"));
    NavCam::UpdateAll(); // finds the target and snaps once
    MoveTo(Find("cam"), Vector3());
    for (const auto& c : cases) {
        RunFramesOf(c.mFrameTime);
        navCam->mbResetPending = false;
        navCam->mbMoving = true;
        navCam->Update();
        ExpectVector(navCam->GetTransformValue().mTrans, Vector3(0.0f, 0.0f, c.mZ), 1e-5f);
    }
}

TEST_F(NavCamTest, ASettledCameraMovesOnlyOnceTheTargetLeavesTheMiddle) {
    NavCam* navCam = OpenCam();
    ASSERT_NE(navCam, nullptr);
    RunFramesOf(0.1f);
    // Bob stands aside first: settling turns the camera node to him at once, through its mover.
    MoveTo(Find("Bob"), Vector3(2.0f, 0.0f, 5.0f));
    navCam->Settle(true);
    EXPECT_TRUE(Find("cam")->GetNode()->mLocalXform.mRot.Equals(navCam->GetTransformValue().mRot));
    EXPECT_GT(Find("cam")->GetWorldRotation().Rotate(Vector3(0.0f, 0.0f, 1.0f)).x, 0.3f);
    navCam->mbResetPending = false;
    navCam->mbMoving = false;
    const Transform settled = navCam->GetTransformValue();
    navCam->Update();
    EXPECT_FALSE(navCam->mbMoving) << "the target stands in the middle";
    // Bob steps left, to x 0.35 of the screen: outside the 0.4 margin.
    const Vector3 left = mpCamera->ScreenToWorld(0.35f, 0.5f, 5.0f);
    MoveTo(Find("Bob"), left);
    navCam->Update();
    EXPECT_TRUE(navCam->mbMoving);
    EXPECT_FALSE(navCam->GetTransformValue().mRot.Equals(settled.mRot));
}

TEST_F(NavCamTest, TheBestTimeFramesTheTargetOrFallsBackToTheNearestSample) {
    // The camera slides along x by a unit a second for 10 s; Bob stands at x 2.335 or 2.375, as far in front
    // as makes him visible over the given half-width of times.
    NavCam* navCam = OpenSlidingCam();
    ASSERT_NE(navCam, nullptr);
    NavCam::UpdateAll(); // finds the target
    float horizontal = 0.0f, vertical = 0.0f;
    mpCamera->GetFieldOfViewExtents(horizontal, vertical);
    const float slope = std::tan(horizontal * 0.5f);
    const struct {
        float mCentre;
        float mHalfWidth;
        float mLow, mHigh; // where the answer must lie
    } cases[] = {
        {2.335f, 0.025f, 2.3f, 2.3f},   // inside only 2.31 to 2.36: no sample is, the nearest one answers
        {2.375f, 0.125f, 2.25f, 2.5f},  // inside 2.25 to 2.5: the answer lies inside
    };
    for (const auto& c : cases) {
        const Vector3 target(c.mCentre, 0.0f, c.mHalfWidth / slope);
        const float best = navCam->FindBestAnimationTime(target);
        EXPECT_GE(best, c.mLow - 1e-4f) << c.mCentre;
        EXPECT_LE(best, c.mHigh + 1e-4f) << c.mCentre;
        if (c.mLow == c.mHigh) {
            EXPECT_NEAR(best, c.mLow, 1e-4f);
        }
        else EXPECT_NEAR(best, c.mCentre, 1e-3f) << "refined towards the middle";
    }
}

TEST_F(NavCamTest, TheBestTimeIsFoundWhereverTheTargetStandsAlongTheTrack) {
    // The camera slides along x by a unit a second for 10 s; Bob stands well in front of a place on the way,
    // so every time near it frames him and the nearest time answers, refined to a thousandth. The places
    // cover the whole track: the first and the last times a pass evaluates, and those between.
    NavCam* navCam = OpenSlidingCam();
    ASSERT_NE(navCam, nullptr);
    NavCam::UpdateAll(); // finds the target
    for (float centre : {0.02f, 0.33f, 1.57f, 1.61f, 3.14f, 4.86f, 6.42f, 8.01f, 9.51f, 9.63f, 9.87f})
        EXPECT_NEAR(navCam->FindBestAnimationTime(Vector3(centre, 0.0f, 20.0f)), centre, 1e-3f) << centre;
}

} // namespace
} // namespace scenetest
