/*
 * Checks how a keyed path drives an agent: position comes from the path at the current time, while
 * rotation turns towards the path's yaw by a fraction set by damping and frame time. Most cases
 * build a two-key path, call ComputeForAgent with a hand-made agent, and compare the computed
 * transform, which avoids needing an open scene. The remaining cases cover inputs that leave the
 * result alone, the time source and stop listener gained by attaching to a controller, and what
 * survives cloning and a write and read.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/scene/Mover.h"

#include "meta/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace metatest;

namespace {

class CompressedPathBlockingValueTest : public MetaRegistered {};

using PathValue = CompressedPathBlockingValue;
using InfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;

constexpr float kQuarterTurn = 1.5707964f;

Quaternion Yaw(float angle) { return Quaternion::FromAxisAngle(Vector3(0, 1, 0), angle); }

// A path of two knot keys: from the origin facing +z to (10, 0, 0) facing the path's yaw.
void AddPath(PathValue& value, float yaw) {
    // Both keys carry the same yaw, so interpolating between them adds no rotation. A partial turn
    // in a result therefore comes from damping alone.
    value.AddSample(0.0f, Transform(Yaw(yaw), Vector3(0, 0, 0)), eTangentKnot);
    value.AddSample(1.0f, Transform(Yaw(yaw), Vector3(10, 0, 0)), eTangentKnot);
}

InfoKey Focus(float damping) {
    InfoKey key;
    key.mfDampingFactor = damping;
    return key;
}

// Components are compared one by one, so q and -q count as different although they describe the
// same rotation. The sign of the result matters here.
void ExpectYaw(const Quaternion& q, float angle, const char* what) {
    const Quaternion expected = Yaw(angle);
    EXPECT_NEAR(q.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(q.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(q.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(q.w, expected.w, 1e-5f) << what;
}

} // namespace

TEST_F(CompressedPathBlockingValueTest, TheTurnTowardsTheFocusSettlesByDampingTimesFrameTime) {
    struct Case {
        const char* what;
        float pathYaw;
        std::vector<std::pair<float, float>> focusKeys; // time, damping
        float frameTime;
        float expectedYaw;
    };
    // All rows are evaluated at time 0.5. Between focus keys of 25 and 5 the earlier one holds: 25
    // * 0.02 = 0.5, half the turn. A blend would give 15 * 0.02 = 0.3 instead. In the last row the
    // second key lies just past 0.5 and must not replace the first.
    const Case cases[] = {
        {"facing along an unturned path", 0.0f, {}, 0.02f, 0.0f},
        {"a quarter of the way in a 0.02 s frame", kQuarterTurn, {}, 0.02f, kQuarterTurn / 4},
        {"all of it in a 0.1 s frame", kQuarterTurn, {}, 0.1f, kQuarterTurn},
        {"the focus key's damping", kQuarterTurn, {{0.0f, 25.0f}}, 0.02f, kQuarterTurn / 2},
        {"the earlier key's damping inside a span", kQuarterTurn, {{0.0f, 25.0f}, {1.0f, 5.0f}}, 0.02f,
         kQuarterTurn / 2},
        {"keys a microsecond apart count as one", kQuarterTurn, {{0.5f, 25.0f}, {0.5000005f, 5.0f}}, 0.02f,
         kQuarterTurn / 2},
    };
    for (const Case& c : cases) {
        PathValue value;
        AddPath(value, c.pathYaw);
        for (const auto& [time, damping] : c.focusKeys) value.mCompressedPathInfoKeys.AddSample(time, Focus(damping), eTangentKnot);
        Mover mover;
        PathValue::MovedAgent agent;
        agent.mpMover = &mover;
        ComputedValue<Transform> result;
        const float contribution = 0.75f;
        value.ComputeForAgent(result, nullptr, 0.5f, &contribution, agent, c.frameTime);
        ExpectYaw(result.mValue.mRot, c.expectedYaw, c.what);
        // Halfway along the path from 0 to 10, whatever the damping does to the rotation.
        EXPECT_NEAR(result.mValue.mTrans.x, 5.0f, 1e-5f) << c.what;
        EXPECT_EQ(result.mContribution, 0.75f) << c.what;
        EXPECT_EQ(result.mRotationContribution, 0.75f) << c.what;
    }
}

TEST_F(CompressedPathBlockingValueTest, TheNodesOffsetFromItsParentTurnsWithTheFocus) {
    PathValue value;
    AddPath(value, kQuarterTurn);
    Mover mover;
    PathValue::MovedAgent agent;
    agent.mpMover = &mover;
    agent.mLocal = Transform(Quaternion(), Vector3(0, 0, 1));
    ComputedValue<Transform> result;
    // At time 0 the path is at the origin, so the translation is just the turned offset. The 0.1 s
    // frame is long enough to complete the turn.
    value.ComputeForAgent(result, nullptr, 0.0f, nullptr, agent, 0.1f);
    // (0, 0, 1) turned a quarter about y is (1, 0, 0).
    EXPECT_NEAR(result.mValue.mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(result.mValue.mTrans.z, 0.0f, 1e-5f);
}

TEST_F(CompressedPathBlockingValueTest, NothingIsWrittenWithoutPathKeysOrAnAgent) {
    PathValue value;
    ComputedValue<Transform> result;
    // Marker values that the path would not produce, so an unwanted write shows up.
    result.mValue.mTrans = Vector3(7, 7, 7);
    result.mContribution = 0.5f;
    Mover mover;
    PathValue::MovedAgent agent;
    agent.mpMover = &mover;
    value.ComputeForAgent(result, nullptr, 0.0f, nullptr, agent, 0.1f);
    EXPECT_EQ(result.mValue.mTrans.x, 7.0f);
    // With keys present, the missing agent is the only reason left for the next call to write
    // nothing.
    AddPath(value, 0.0f);
    // No scene is open: the agent is not found.
    value.ComputeValue(&result, nullptr, 0.0f, nullptr);
    EXPECT_EQ(result.mValue.mTrans.x, 7.0f);
    EXPECT_EQ(result.mContribution, 0.5f);
}

TEST_F(CompressedPathBlockingValueTest, AttachingTakesTheParentsTimeUntilTheControllerStops) {
    PlaybackController parent, controller;
    controller.SetParent(&parent);
    parent.mCurrentTime = 0.25f;
    {
        PathValue value;
        AddPath(value, 0.0f);
        // Attaching to the child makes its parent the time source, so the path is read at 0.25 and
        // gives 2.5, where the passed 0.9 would give 9.
        value.Attach(&controller);
        EXPECT_EQ(value.GetTimeSource(), &parent);
        EXPECT_EQ(controller.mStoppedCallbacks.Count(), 1);
        Mover mover;
        PathValue::MovedAgent agent;
        agent.mpMover = &mover;
        ComputedValue<Transform> result;
        value.ComputeForAgent(result, nullptr, 0.9f, nullptr, agent, 0.1f);
        EXPECT_NEAR(result.mValue.mTrans.x, 2.5f, 1e-5f) << "the time source's time, not the given one";

        PlaybackController* stopped = &controller;
        // The callback receives the address of its argument, and the argument is itself a pointer,
        // hence the pointer to a local pointer. The listener removes itself during this call,
        // which the count of zero below confirms.
        controller.mStoppedCallbacks.Call(&stopped, nullptr);
        EXPECT_EQ(value.GetTimeSource(), nullptr);
        EXPECT_EQ(controller.mStoppedCallbacks.Count(), 0);
        value.ComputeForAgent(result, nullptr, 0.9f, nullptr, agent, 0.1f);
        EXPECT_NEAR(result.mValue.mTrans.x, 9.0f, 1e-5f);

        // Attached again, then destroyed before the controller stops: its listener goes with it.
        value.Attach(&controller);
        // Attaching twice to the same controller must leave a single listener, or one would
        // outlive the value.
        value.Attach(&controller);
        EXPECT_EQ(controller.mStoppedCallbacks.Count(), 1);
        // A copy shares the time source but is not attached, so it has no listener of its own to
        // remove when destroyed.
        PathValue copy(value);
        EXPECT_EQ(copy.GetTimeSource(), &parent);
        EXPECT_EQ(copy.GetAttachedController(), nullptr);
    }
    EXPECT_EQ(controller.mStoppedCallbacks.Count(), 0);
    EXPECT_EQ(parent.GetRefCount(), 1) << "only the child holds its parent";
    controller.Detach();
}

TEST_F(CompressedPathBlockingValueTest, ClonesArePlainPathTracksAndTheDescriptionListsItsParts) {
    PathValue value;
    value.mName = Symbol("pathDistanceNode");
    value.mAgentName = Symbol("Guard");
    AddPath(value, kQuarterTurn);
    value.mCompressedPathInfoKeys.AddSample(0.0f, Focus(3.0f), eTangentKnot);
    // The clone belongs to the caller and carries the base keyframed type, without the focus keys
    // or agent name. That is why its object is cast to the base type below.
    AnimationValueInterfaceBase* clone = value.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTypeDescription(), TypeDescriptionOf<KeyframedValue<Transform>>());
    auto* track = static_cast<KeyframedValue<Transform>*>(clone->GetObject());
    EXPECT_EQ(track->GetNumSamples(), 2);
    EXPECT_EQ(track->mSamples[1].mValue.mTrans.x, 10.0f);
    EXPECT_EQ(clone->mName, Symbol("pathDistanceNode"));
    delete clone;

    EXPECT_EQ(value.GetTypeDescription(), TypeDescriptionOf<PathValue>());
    std::vector<std::string> members;
    for (MetaMemberEntry* m = TypeDescriptionOf<PathValue>()->mpFirstMember; m; m = m->mpNextMember)
        members.push_back(m->mName);
    // The list is compared whole and in order, so adding, renaming or reordering a described
    // member fails here.
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_KeyframedValue<Transform>", "mCompressedPathInfoKeys",
                                                 "mAgentName"}));

    // The stored value reads back whole.
    const Bytes file = WriteObject(&value, TypeDescriptionOf<PathValue>());
    PathValue read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<PathValue>()), eMetaOp_Succeed);
    EXPECT_EQ(read.mAgentName, Symbol("Guard"));
    EXPECT_EQ(read.GetNumSamples(), 2);
    // This stops the test if the key was lost, since the next line indexes the first sample.
    ASSERT_EQ(read.mCompressedPathInfoKeys.GetNumSamples(), 1);
    EXPECT_EQ(read.mCompressedPathInfoKeys.mSamples[0].mValue.mfDampingFactor, 3.0f);
}
