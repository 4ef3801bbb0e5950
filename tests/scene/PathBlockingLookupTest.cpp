/*
 * Checks which way CompressedPathBlockingValue turns a moved agent, depending on the agents and
 * bones named in its key. The fixture opens a scene with both agents, gives only Walker a mover
 * and only Target a skeleton, and fixes the frame step. Each case then builds a value with one
 * sample and one key, computes it at time 0 and reads the rotation and contribution from the
 * result.
 */
#include "SelectableTestSupport.h"

#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/CompressedPathBlockingValue.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/scene/Mover.h"
#include "support/MathExpect.h"

#include <cmath>
#include <memory>
#include <vector>

namespace scenetest {
namespace {

using PathValue = CompressedPathBlockingValue;

// A walker at the origin with a mover, and a target with a skeleton whose head stands 10 above it.
class PathBlockingLookupTest : public SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        ASSERT_NE(Add("Walker", Vector3(0, 0, 0), false), nullptr);
        ASSERT_NE(Add("Target", Vector3(10, 0, 0), false), nullptr);
        // The agents are looked up only after the scene is open.
        Open();
        Node* walker = AgentNamed("Walker")->GetNode();
        auto* mover = static_cast<Mover*>(TypeDescriptionOf<Mover>()->New());
        ASSERT_NE(mover, nullptr);
        // Only Walker gets a mover, which is why the case that moves Target writes nothing.
        ASSERT_TRUE(walker->AddObjData(Symbol(), mover));
        // The second list gives each bone's parent by index: root has none, and head hangs on bone
        // 0.
        mSkeleton = std::make_unique<Skeleton>(SkeletonOfNames({Symbol("root"), Symbol("head")}, {-1, 0}));
        mSkeleton->mEntries[1].mLocalPos = Vector3(0, 10, 0);
        // Computed once the head's offset is set and before an instance is made from the skeleton.
        mSkeleton->ComputeBindData();
        Agent* target = AgentNamed("Target");
        ASSERT_NE(mSkeleton->CreateInstance(target, target->GetNode(), nullptr), nullptr);
        // Turns finish within one frame: damping 12.5 over a tenth of a second.
        FrameClock::Get().SetFixedStep(0.1f);
        FrameClock::Get().UpdateFrameTime(false);
    }
    void TearDown() override {
        // The clock is shared by the whole program, so a step left fixed would carry over into
        // later tests.
        FrameClock::Get().SetFixedStep(0.0f);
        FrameClock::Get().UpdateFrameTime(true);
        SelectableSceneTest::TearDown();
    }
    // A member, so it is still there during TearDown and goes only with the fixture.
    std::unique_ptr<Skeleton> mSkeleton;
};

TEST_F(PathBlockingLookupTest, TheMovedAgentFacesTheFocusAgentOrOneOfItsBones) {
    struct Case {
        const char* name;
        const char* moved;
        const char* focus;
        const char* bone;
        bool written;
        Vector3 facing; // where the result's rotation turns (0, 0, 1)
    };
    const float h = std::sqrt(0.5f);
    // Target's node lies along +x from the origin. Its head is at (10, 10, 0), halfway between +x
    // and +y, which gives (h, h, 0). Without a focus agent the rotation stays that of the path,
    // here none.
    const Case cases[] = {
        {"the focus agent's node", "Walker", "Target", "", true, {1, 0, 0}},
        {"a bone of its skeleton", "Walker", "Target", "head", true, {h, h, 0}},
        {"a bone it lacks falls back to the node", "Walker", "Target", "tail", true, {1, 0, 0}},
        {"no focus agent of that name: along the path", "Walker", "Nobody", "", true, {0, 0, 1}},
        {"no moved agent: nothing", "Nobody", "Target", "", false, {0, 0, 0}},
        {"a moved agent without a mover: nothing", "Target", "Walker", "", false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PathValue value;
        value.mAgentName = c.moved;
        ASSERT_TRUE(value.AddSample(0.0f, Transform(), eTangentKnot));
        PathValue::CompressedPathInfoKey key;
        key.mFocusAgentName = c.focus;
        key.mFocusAgentBoneName = c.bone;
        key.mfDampingFactor = 12.5f;
        ASSERT_TRUE(value.mCompressedPathInfoKeys.AddSample(0.0f, key, eTangentKnot));
        ComputedValue<Transform> result;
        const float contribution = 1.0f;
        value.ComputeValue(&result, nullptr, 0.0f, &contribution);
        // The result starts without a contribution, so 0 shows that nothing was written.
        EXPECT_EQ(result.mContribution, c.written ? 1.0f : 0.0f) << c.name;
        // Without a written value there is no rotation to check.
        if (!c.written) continue;
        testsupport::ExpectVector(result.mValue.mRot.Rotate(Vector3(0, 0, 1)), c.facing, 1e-4f);
        // Facing changes only the rotation; the position is still the path sample's.
        testsupport::ExpectVector(result.mValue.mTrans, Vector3(0, 0, 0), 1e-5f);
    }
}

} // namespace
} // namespace scenetest
