/*
 * Checks where look-ats and eyes turn, first as plain angle functions and then in a scene. The
 * angle tests feed directions and constraints straight into the static functions. The scene tests
 * place agents, bind one look-at to a host and a target through a controller and a property set,
 * then compute its value for that controller and turn the rotation back into yaw and pitch. What a
 * binding holds, its target and any forced constraint, is reached through the controller, so one
 * look-at can serve several bindings at once.
 */
#include "scene/SelectableTestSupport.h"

#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Radians in one degree: multiply to get radians, as in std::tan(20 * kDeg), divide to get
// degrees.
constexpr float kDeg = 0.017453292f;

using Constraint = Procedural_LookAt::Constraint;

// Limits and offsets are in degrees, with each maximum before its minimum. The brace lists further
// down, such as {60, -60, 35, -20, 0, 0}, keep the same order.
Constraint MakeConstraint(float maxLr, float minLr, float maxUp, float minUp, float lrOffset = 0.0f,
                          float upOffset = 0.0f) {
    Constraint c;
    c.mMaxLeftRight = maxLr;
    c.mMinLeftRight = minLr;
    c.mMaxUp = maxUp;
    c.mMinUp = minUp;
    c.mLeftRightFixedOffsset = lrOffset;
    c.mUpDownFixedOffsset = upOffset;
    return c;
}

// A constraint made through its description (as a stream or a container makes one) holds the limits a
// look-at starts with, under its registered name.
TEST(ProceduralLookAtAnglesTest, ANewDescribedConstraintHoldsTheStartingLimits) {
    MetaClassDescription* type = TypeDescriptionOf<Constraint>();
    EXPECT_STREQ(type->mTypeName, "Procedural_LookAt::Constraint");
    std::vector<std::string> members;
    // Walks the linked member list, so the comparison below checks the order of the members as
    // well as their names.
    for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) members.emplace_back(m->mName);
    EXPECT_EQ(members, (std::vector<std::string>{"mMaxLeftRight", "mMinLeftRight", "mMaxUp", "mMinUp",
                                                 "mLeftRightFixedOffsset", "mUpDownFixedOffsset"}));
    auto* made = static_cast<Constraint*>(type->New());
    ASSERT_NE(made, nullptr);
    const float expected[] = {30.0f, -30.0f, 35.0f, -20.0f, 0.0f, 0.0f};
    const float got[] = {made->mMaxLeftRight,          made->mMinLeftRight,      made->mMaxUp, made->mMinUp,
                         made->mLeftRightFixedOffsset, made->mUpDownFixedOffsset};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(got[i], expected[i]) << members[i];
    type->Delete(made);
    EXPECT_STREQ(TypeDescriptionOf<DCArray<Constraint>>()->mTypeName, "DCArray<Procedural_LookAt::Constraint>");
}

TEST(ProceduralLookAtAnglesTest, YawAndPitchKeepToTheChosenConstraint) {
    const Constraint standard = MakeConstraint(30, -30, 35, -20);
    struct Case {
        const char* what;
        Vector3 d;
        std::vector<Constraint> constraints;
        // Index of the constraint to use whatever the direction is, or -1 to let ChooseAngles pick
        // one.
        int32_t forced;
        float yaw, pitch;
    };
    // Yaw is the angle from +z towards +x. For {1, 0, 0} it is 90: outside the standard 30, inside
    // the second constraint's 60 to 120, so the second is picked and its offsets are added after
    // the limits, 90 + 5 = 95 and 0 + 3 = 3. Forcing index 0 for the same direction gives 30
    // instead. With ranges of 0 to 0 the angles are held at 0 and the offsets 7 and -4 are all
    // that is left.
    const Case cases[] = {
        {"straight ahead", {0, 0, 5}, {standard}, -1, 0, 0},
        {"45 degrees right is held at 30", {1, 0, 1}, {standard}, -1, 30, 0},
        {"45 degrees left is held at -30", {-1, 0, 1}, {standard}, -1, -30, 0},
        {"inside the range", {std::tan(20 * kDeg), 0, 1}, {standard}, -1, 20, 0},
        {"straight up is held at 35", {0, 1, 0}, {standard}, -1, 0, 35},
        {"straight down is held at -20", {0, -1, 0}, {standard}, -1, 0, -20},
        {"inside the second only: its offsets too",
         {1, 0, 0},
         {standard, MakeConstraint(120, 60, 10, -10, 5, 3)},
         -1,
         95,
         3},
        {"forced past the array: straight ahead", {1, 0, 1}, {standard}, 4, 0, 0},
        {"forced degenerate ranges still add their offsets",
         {1, 1, 1},
         {standard, MakeConstraint(0, 0, 0, 0, 7, -4)},
         1,
         7,
         -4},
        {"forced first ignores a better second",
         {1, 0, 0},
         {standard, MakeConstraint(120, 60, 10, -10, 5, 3)},
         0,
         30,
         0},
        {"no constraints: straight ahead", {1, 1, 0}, {}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, which no case expects, so an output left unwritten can't pass for the 0 of
        // "straight ahead".
        float yaw = -1, pitch = -1;
        Procedural_LookAt::ChooseAngles(c.d, c.constraints.data(), int32_t(c.constraints.size()), c.forced, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-3f) << c.what;
        EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.what;
    }
    // Positive yaw turns the forward axis towards +x, positive pitch towards +y.
    const Vector3 forward = Procedural_LookAt::LookRotation(30, 20).Rotate(Vector3(0, 0, 1));
    // The exact values are about 0.47 for x (sin 30 times cos 20) and 0.34 for y (sin 20).
    // Applying the two turns in the other order would give a y of about 0.296 and miss the second
    // bound.
    EXPECT_GT(forward.x, 0.4f);
    EXPECT_GT(forward.y, 0.3f);
}

TEST(ProceduralEyesTest, EyesTurnWithinTheirLimitsAndWeighTheirValues) {
    ProceduralEyes eyes;
    // The eyes keep their limits in radians, unlike the constraints' degrees: these are 40 degrees
    // to either side, 35 up and 20 down.
    EXPECT_FLOAT_EQ(eyes.mMaxYaw, 0.6981317f);
    EXPECT_FLOAT_EQ(eyes.mMaxUpPitch, 0.6108652f);
    EXPECT_FLOAT_EQ(eyes.mMaxDownPitch, 0.3490658f);
    struct Case {
        const char* what;
        Vector3 d;
        float ax, ay; // SetEuler angles in degrees
    };
    // Looking up is a negative angle about x and looking towards +x a positive one about y. So 90
    // degrees to -x is held at ay = -40, and 10 degrees up, inside the limit, comes out as ax =
    // -10.
    const Case cases[] = {
        {"straight ahead", {0, 0, 2}, 0, 0},
        {"90 degrees to -x", {-1, 0, 0}, 0, -40},
        {"90 degrees to +x", {3, 0, 0}, 0, 40},
        {"30 degrees to +x", {std::tan(30 * kDeg), 0, 1}, 0, 30},
        {"up (a hair forward)", {0, 1, 1e-3f}, -35, 0},
        {"down (a hair forward)", {0, -1, 1e-3f}, 20, 0},
        {"ahead and a little up", {0, std::tan(10 * kDeg), 1}, -10, 0},
    };
    for (const Case& c : cases) {
        const Quaternion got =
            ProceduralEyes::EyeRotationFor(c.d, eyes.mMaxYaw, eyes.mMaxUpPitch, eyes.mMaxDownPitch);
        Quaternion want;
        want.SetEuler(c.ax * kDeg, c.ay * kDeg, 0);
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared, without its sign.
        EXPECT_NEAR(std::fabs(got.Dot(want)), 1.0f, 1e-5f) << c.what;
    }
    eyes.AttachToAgent(nullptr);
    // Small contributions are weakened, and not equally: 0.05 becomes 0.025 for the first two
    // values but 0.005 for the third. At 0.5 the first value passes the contribution on unchanged.
    EXPECT_FLOAT_EQ(eyes.GetValue(0)->RotationWeight(0.05f), 0.025f);
    EXPECT_FLOAT_EQ(eyes.GetValue(1)->RotationWeight(0.05f), 0.025f);
    EXPECT_FLOAT_EQ(eyes.GetValue(2)->RotationWeight(0.05f), 0.005f);
    EXPECT_FLOAT_EQ(eyes.GetValue(0)->RotationWeight(0.5f), 0.5f);
    // Without an agent the eyes rest.
    ComputedValue<Transform> out;
    eyes.GetValue(1)->ComputeValue(&out, nullptr, 0.0f, nullptr);
    EXPECT_TRUE(out.mValue.mRot.Equals(Quaternion()));
    EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
}

class ProceduralLookAtSceneTest : public scenetest::SelectableSceneTest {
protected:
    // What makes one use of a look-at distinct from another: the controller it plays on and the
    // properties it was bound with.
    struct Binding {
        Ptr<PlaybackController> mController;
        PropertySet mProperties;
    };
    // Binds the look-at for the host agent with its own resource properties.
    void Bind(Procedural_LookAt& lookAt, Binding& binding, const char* host, const char* target) {
        // Binding again replaces the controller. Just the two target keys are written here, so a
        // key the caller has put in beforehand, such as "Constraints", is still there when the
        // look-at is bound. The host is looked up by name at this point and has to be in the scene
        // already.
        binding.mController = Ptr<PlaybackController>(new PlaybackController());
        binding.mProperties.SetKeyValue<String>(Symbol("Target Agent"), String(target), true);
        binding.mProperties.SetKeyValue<String>(Symbol("Target Agent Node"), String(), true);
        ChorePlayContext context;
        context.mpController = binding.mController.Get();
        ASSERT_EQ(lookAt.BindToChoreAgent(context, Agent::FindAgent(Symbol(host)), nullptr, &binding.mProperties),
                  eMetaOp_Succeed);
    }
    // The yaw and pitch (degrees) of the look the value computes for a binding, from the turned forward axis.
    static void Look(Procedural_LookAt& lookAt, Binding& binding, float& yaw, float& pitch) {
        ComputedValue<Transform> out;
        const float full = 1.0f;
        lookAt.GetValue()->ComputeValue(&out, binding.mController.Get(), 0.0f, &full);
        // A look-at turns its node without moving it: full weight goes to the rotation and none to
        // the general contribution.
        EXPECT_FLOAT_EQ(out.mRotationContribution, 1.0f);
        EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
        const Vector3 f = out.mValue.mRot.Rotate(Vector3(0, 0, 1));
        // The reverse of LookRotation for a unit forward axis: yaw from x and z, pitch from the
        // height y.
        yaw = std::atan2(f.x, f.z) / kDeg;
        pitch = std::asin(f.y) / kDeg;
    }
};

TEST_F(ProceduralLookAtSceneTest, EachBindingFollowsItsOwnTarget) {
    Add("Alice", Vector3(0, 0, 0));
    Add("Bob", Vector3(10, 0, 10));
    Add("cam", Vector3(-5, 10, 5));
    Open();
    OpenMore();
    Procedural_LookAt lookAt;
    Binding alice, bob;
    Bind(lookAt, alice, "Alice", "Bob");
    Bind(lookAt, bob, "Bob", "Alice");
    float yaw = 0, pitch = 0;
    Look(lookAt, alice, yaw, pitch);
    EXPECT_NEAR(yaw, 30.0f, 1e-3f); // Bob is 45 degrees to her right
    EXPECT_NEAR(pitch, 0.0f, 1e-3f);
    // From (10, 0, 10) to the origin is (-10, 0, -10), a yaw of -135, which the limit holds at
    // -30.
    Look(lookAt, bob, yaw, pitch);
    EXPECT_NEAR(yaw, -30.0f, 1e-3f); // Alice is behind him, to his left
    EXPECT_NEAR(pitch, 0.0f, 1e-3f);

    // The forced constraint is one binding's: past the array, Alice looks ahead; Bob's look is untouched.
    Agent::FindAgent(Symbol("Bob"))->GetNode()->SetLocalPosition(Vector3(-5, 0, 10));
    EXPECT_EQ(Procedural_LookAt::ForceConstraint(alice.mController.Get(), 3), 1);
    Look(lookAt, alice, yaw, pitch);
    EXPECT_NEAR(yaw, 0.0f, 1e-3f);
    // Bob now sees Alice along (5, 0, -10), about 153 degrees to his right, so his look swings
    // from -30 to 30. It also shows that a binding follows agents that move after it was made.
    Look(lookAt, bob, yaw, pitch);
    EXPECT_NEAR(yaw, 30.0f, 1e-3f);
    EXPECT_EQ(Procedural_LookAt::ForceConstraint(alice.mController.Get(), -1), 1);
    // With -1 the choice is free again. The moved Bob lies at atan2(-5, 10) = -26.565 degrees,
    // inside the limits, so the angle comes through as it is.
    Look(lookAt, alice, yaw, pitch);
    EXPECT_NEAR(yaw, -26.565f, 1e-2f);
}

TEST_F(ProceduralLookAtSceneTest, TheDefaultConstraintHoldsTheLookWithinItsLimits) {
    // Alice looks along +z; the others stand straight below, straight above, and far to either side.
    Add("Alice", Vector3(0, 0, 0));
    Add("Below", Vector3(0, -10, 0));
    Add("Above", Vector3(0, 10, 0));
    Add("Right", Vector3(10, 0, 1));
    Add("Left", Vector3(-10, 0, 1));
    Open();
    OpenMore();
    struct Case {
        const char* target;
        float yaw, pitch;
    };
    // Below and above are pitches of -90 and 90, held at -20 and 35. The side targets are at
    // atan2(10, 1), about 84 degrees, held at 30.
    const Case cases[] = {
        {"Below", 0, -20},
        {"Above", 0, 35},
        {"Right", 30, 0},
        {"Left", -30, 0},
    };
    Procedural_LookAt lookAt;
    for (const Case& c : cases) {
        Binding binding;
        Bind(lookAt, binding, "Alice", c.target);
        float yaw = 0, pitch = 0;
        Look(lookAt, binding, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-3f) << c.target;
        EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.target;
    }
}

TEST_F(ProceduralLookAtSceneTest, TheResourcesConstraintsKeyReplacesTheLookAtsOwn) {
    Add("Alice", Vector3(0, 0, 0));
    Add("Right", Vector3(10, 0, 1));
    Open();
    OpenMore();
    using Constraint = Procedural_LookAt::Constraint;
    // The module's defaults carry the look-at's own single constraint.
    PropertySet module;
    Procedural_LookAt::FillModuleProperties(module);
    DCArray<Constraint> defaults;
    ASSERT_TRUE(module.GetKeyValue<DCArray<Constraint>>(Symbol("Constraints"), defaults, PropertySet::eWithParents));
    ASSERT_EQ(defaults.GetSize(), 1);
    EXPECT_EQ(defaults[0].mMaxLeftRight, 30.0f);
    EXPECT_EQ(defaults[0].mMinUp, -20.0f);

    struct Case {
        const char* label;
        std::vector<Constraint> constraints; // empty: no key
        float yaw, pitch;
    };
    // The target is about 84 degrees to the right, outside the ranges of all these constraints. In
    // the last case the second one comes closer, 50 against 10, so it is chosen and its offsets
    // give 50 - 5 = 45 and 0 + 3 = 3.
    const Case cases[] = {
        {"without the key the look-at's own constraint holds", {}, 30, 0},
        {"a wider range", {{60, -60, 35, -20, 0, 0}}, 60, 0},
        {"a fixed offset of the chosen one", {{10, -10, 35, -20, 0, 0}, {50, -50, 35, -20, -5, 3}}, 45, 3},
    };
    Procedural_LookAt lookAt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Binding binding;
        // An empty list here means that the key is not written at all, which is different from a
        // key holding an empty array.
        if (!c.constraints.empty()) {
            DCArray<Constraint> constraints;
            for (const Constraint& constraint : c.constraints) *constraints.AddElement() = constraint;
            binding.mProperties.SetKeyValue<DCArray<Constraint>>(Symbol("Constraints"), constraints, true);
        }
        // The constraints have to be in the properties before this call, since the look is bound
        // with them.
        Bind(lookAt, binding, "Alice", "Right");
        float yaw = 0, pitch = 0;
        Look(lookAt, binding, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-3f);
        EXPECT_NEAR(pitch, c.pitch, 1e-3f);
    }
}

TEST_F(ProceduralLookAtSceneTest, CamFollowsTheActiveCameraAndOtherNamesAreAgents) {
    Add("Alice", Vector3(-5, 0, 0));
    Add("cam", Vector3(-5, 10, 5));
    Open();
    OpenMore();
    struct Case {
        const char* target;
        float yaw, pitch;
    };
    // The active camera's agent ("camera") stands at (0, 0, -10): behind and to her right; the agent named
    // "cam" stands straight above her line of sight (a pitch of 35 had "cam" found it).
    const Case cases[] = {
        {"cam", 30, 0},
        {"camera", 30, 0},
        {"nobody", 0, 0},
        {"", 0, 0},
    };
    // From Alice at (-5, 0, 0) the camera lies along (5, 0, -10), a yaw of about 153 held at 30
    // with no pitch. The agent named "cam" lies along (0, 10, 5), which would give yaw 0 and pitch
    // 35, so the first row can tell the two apart. A name that no agent has leaves her looking
    // straight ahead.
    Procedural_LookAt lookAt;
    for (const Case& c : cases) {
        Binding binding;
        Bind(lookAt, binding, "Alice", c.target);
        float yaw = 0, pitch = 0;
        Look(lookAt, binding, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-3f) << c.target;
        EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.target;
    }
}

TEST_F(ProceduralLookAtSceneTest, AForcedConstraintReachesEveryLookAtOfAMixerAndNothingElse) {
    Add("Alice", Vector3(0, 0, 0));
    Add("Bob", Vector3(10, 0, 10));
    Open();
    OpenMore();
    Procedural_LookAt lookAt;
    Binding alice, bob, other;
    Bind(lookAt, alice, "Alice", "Bob");
    Bind(lookAt, bob, "Bob", "Alice");
    // A look-at of another mixer keeps its constraints.
    Bind(lookAt, other, "Alice", "Bob");
    std::unique_ptr<AnimationMixerBase> mixer(new AnimationMixer<Transform>());
    ASSERT_TRUE(mixer);
    mixer->mName = Symbol("head");
    // One entry waits in the passive list, the other is sorted into the active one.
    alice.mController->SetContribution(1.0f);
    mixer->AddValue(alice.mController.Get(), lookAt.GetValue(), Handle<TransitionMap>(), nullptr, 0);
    // Sorting between the two additions is what splits the entries: Alice's is sorted in, Bob's is
    // added afterwards and waits. Sorting after both would leave one of the two lists out of the
    // test.
    mixer->SortValues();
    mixer->AddValue(bob.mController.Get(), lookAt.GetValue(), Handle<TransitionMap>(), nullptr, 0);
    // A value that is no look-at, on a controller without a binding, is passed over.
    Ptr<PlaybackController> plain(new PlaybackController());
    Procedural_LookAt unbound;
    mixer->AddValue(plain.Get(), unbound.GetValue(), Handle<TransitionMap>(), nullptr, 0);

    // The result counts the bindings that were forced: Alice's and Bob's, but not the unbound one.
    // Index 3 is past the single default constraint, so both look straight ahead.
    EXPECT_EQ(Procedural_LookAt::ForceConstraintInMixer(mixer.get(), 3), 2);
    float yaw = 0, pitch = 0;
    Look(lookAt, alice, yaw, pitch);
    EXPECT_NEAR(yaw, 0.0f, 1e-3f);
    Look(lookAt, bob, yaw, pitch);
    EXPECT_NEAR(yaw, 0.0f, 1e-3f);
    // This binding uses the same look-at and the same value object as Alice's, but its controller
    // is not in the mixer. Its unchanged 30 shows that the force is kept per binding and not in
    // the look-at.
    Look(lookAt, other, yaw, pitch);
    EXPECT_NEAR(yaw, 30.0f, 1e-3f);
    EXPECT_EQ(Procedural_LookAt::ForceConstraintInMixer(mixer.get(), -1), 2);
    Look(lookAt, alice, yaw, pitch);
    EXPECT_NEAR(yaw, 30.0f, 1e-3f);
    // Anything but a mixer forces nothing.
    EXPECT_EQ(Procedural_LookAt::ForceConstraintInMixer(lookAt.GetValue(), 3), 0);
    EXPECT_EQ(Procedural_LookAt::ForceConstraintInMixer(nullptr, 3), 0);
    // The mixer still refers to unbound's value and to plain, which are declared after it and
    // would be destroyed before it. Ending it here keeps it from outliving them.
    mixer.reset();
}

} // namespace
