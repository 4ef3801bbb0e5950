/*
 * Tests a skeleton and the memory its poses live in. The storage tests allocate poses on the
 * scratch stack and read the raw floats to pin layout, starting values, behaviour without room,
 * and coverage. The file tests send a skeleton through Store and Load and compare parent indices
 * and members afterwards. The last two build skeletons in memory and check what is derived from
 * their entries: rest transforms, bone lengths and translation corrections, then the index from
 * resource groups to bones.
 */
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "animation/SkeletonTestSupport.h"
#include "meta/MetaStreamTestSupport.h"
#include "props/PropsTestSupport.h"
#include "support/MathExpect.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace skeletontest {

using namespace testsupport;

// A scratch-stack mark given back at the end of a scope.
struct ScratchScope {
    ScratchScope() : mMark(ScratchStack::Mark()) {}
    ~ScratchScope() { ScratchStack::Rewind(mMark); }
    uint32_t mMark;
};

std::vector<Symbol> Names(int count) {
    std::vector<Symbol> names;
    for (int i = 0; i < count; ++i) names.emplace_back(("bone" + std::to_string(i)).c_str());
    return names;
}

Ptr<DataStream> Store(Skeleton& skeleton) {
    return SerializeResourceToMemory(&skeleton, TypeDescriptionOf<Skeleton>(),
                                     ResourceAddress(Symbol("test.skl"), eResourceScheme_Memory), false);
}

// Read the way a resource load reads it; null when the read fails.
std::unique_ptr<Skeleton> Load(const Ptr<DataStream>& data) {
    MetaStream stream;
    // A null data pointer ends here before Open is tried, so the result of Store can be passed
    // straight in.
    if (!data || !stream.Open(data, eMetaStream_Read, nullptr)) return nullptr;
    auto skeleton = std::make_unique<Skeleton>();
    const int32_t result =
        MetaPerformOperation(skeleton.get(), TypeDescriptionOf<Skeleton>(), nullptr, MetaOperation_StreamMembers, &stream);
    // Closed before the result is judged, so a refused skeleton leaves no open stream behind
    // either.
    stream.Close();
    return result == eMetaOp_Succeed ? std::move(skeleton) : nullptr;
}

TEST(SkeletonPoseStorageTest, BonesLieInFourLaneGroupsFollowedByTheirContributions) {
    // Declared first and so destroyed last: the stack is rewound after the pose results that point
    // into it are gone.
    ScratchScope scratch;
    Skeleton five = SkeletonOfNames(Names(5));
    Skeleton seven = SkeletonOfNames(Names(7));
    SkeletonPoseResult small(&five);
    SkeletonPoseResult large(&seven);
    // Five bones round up to two groups of four lanes.
    EXPECT_EQ(small.laneCount, 8);
    EXPECT_EQ(SkeletonPoseResult(nullptr).laneCount, 0);
    ASSERT_TRUE(small.AllocatePose());
    ASSERT_TRUE(large.AllocatePose());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small.pose.bones) % 16, 0u);
    // Each lane takes seven floats, three for translation and four for rotation, so eight lanes
    // fill 56 floats and the contributions start right behind them.
    EXPECT_EQ(reinterpret_cast<float*>(small.pose.bones) + 8 * 7, small.contributions);

    small.pose.SetBone(4, Transform(Quaternion(0.1f, 0.2f, 0.3f, 0.4f), Vector3(1, 2, 3)));
    const float* s = reinterpret_cast<const float*>(small.pose.bones);
    // A group is 4 * 7 = 28 floats, one row of four per component. Bone 4 is lane 0 of the second
    // group, so its base is 28: translation x at +0, translation z at +8 and rotation w at +24,
    // which is 52.
    EXPECT_EQ(s[28 + 0], 1.0f);
    EXPECT_EQ(s[28 + 8], 3.0f);
    EXPECT_EQ(s[52], 0.4f) << "bone 4's rotation w";
    large.pose.SetBone(6, Transform(Quaternion(0, 0, 0, -1), Vector3(7, 8, 9)));
    const float* l = reinterpret_cast<const float*>(large.pose.bones);
    // Bone 6 is lane 2 of the second group: 28 + 2 = 30 for translation x, and 28 + 24 + 2 = 54
    // for rotation w.
    EXPECT_EQ(l[30], 7.0f) << "bone 6's translation x";
    EXPECT_EQ(l[54], -1.0f) << "bone 6's rotation w";

    Transform back;
    small.pose.GetBone(back, 4);
    EXPECT_EQ(back.mRot.x, 0.1f);
    EXPECT_EQ(back.mRot.w, 0.4f);
    ExpectVector(back.mTrans, Vector3(1, 2, 3));
    // The other lanes of the group are untouched zeros.
    small.pose.GetBone(back, 5);
    // An unwritten lane of the main pose therefore reads as a zero quaternion, not as the identity
    // rotation.
    EXPECT_EQ(back.mRot.w, 0.0f);
}

TEST(SkeletonPoseStorageTest, TheAdditivePoseStartsAsTheIdentityWithFullContribution) {
    ScratchScope scratch;
    Skeleton six = SkeletonOfNames(Names(6));
    SkeletonPoseResult result(&six);
    EXPECT_EQ(result.additiveCoverage, SkeletonPoseResult::eCoverageFull);
    EXPECT_EQ(result.boneWeights, DefaultBoneWeights());
    ASSERT_TRUE(result.AllocatePoseAndAdditive());
    // Runs to the lane count, 8 for six bones, so the two padding lanes must hold the starting
    // values as well.
    for (int b = 0; b < result.laneCount; ++b) {
        Transform pose, additive;
        result.pose.GetBone(pose, b);
        result.additivePose.GetBone(additive, b);
        EXPECT_EQ(pose.mRot.w, 0.0f) << b;
        // The additive pose needs a neutral start: an identity rotation and zero translation
        // change nothing, whereas the main pose starts at zero with contribution 0.
        EXPECT_EQ(additive.mRot.w, 1.0f) << b;
        EXPECT_EQ(additive.mRot.x, 0.0f) << b;
        ExpectVector(additive.mTrans, Vector3());
        EXPECT_EQ(result.contributions[b], 0.0f) << b;
        EXPECT_EQ(result.additiveContributions[b], 1.0f) << b;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(result.additivePose.bones) % 16, 0u);
}

TEST(SkeletonPoseStorageTest, WithoutScratchRoomTheEvaluationFailsAndNothingIsWritten) {
    ScratchScope scratch;
    Skeleton skeleton = SkeletonOfNames(Names(9));
    // Takes whatever the stack has left, so both allocations below must fail however large the
    // stack is.
    void* rest = ScratchStack::TakeRest();
    ASSERT_TRUE(rest);
    SkeletonPoseResult pose(&skeleton), both(&skeleton);
    EXPECT_FALSE(pose.AllocatePose());
    EXPECT_FALSE(both.AllocatePoseAndAdditive());
    // Handed back before the checks that follow. The pointers must still be null then, so a caller
    // can tell that there is no pose to write to.
    ScratchStack::ReleaseRest();
    EXPECT_EQ(pose.pose.bones, nullptr);
    EXPECT_EQ(pose.contributions, nullptr);
    EXPECT_EQ(both.additivePose.bones, nullptr);
    EXPECT_EQ(both.coverage, SkeletonPoseResult::eCoverageNone);
}

TEST(SkeletonPoseStorageTest, CoverageFollowsTheContributionSum) {
    struct Case {
        float sum;
        int32_t lanes;
        int32_t coverage;
    };
    // The sum is judged with a tolerance at both ends: 7.9999995 of 8 still counts as full (1) and
    // 1e-7 as none (0), while 6 of 8 is partial (2). Zero lanes count as full, because no lane is
    // lacking.
    const Case cases[] = {{8.0f, 8, 1}, {7.9999995f, 8, 1}, {6.0f, 8, 2}, {1e-7f, 8, 0}, {0.0f, 0, 1}};
    for (const Case& c : cases) EXPECT_EQ(SkeletonPoseResult::CoverageOf(c.sum, c.lanes), c.coverage) << c.sum;
}

// Skeleton files are read and written with the meta core installed, as engine start-up does.
class SkeletonFileTest : public metatest::MetaRegistered {};

TEST_F(SkeletonFileTest, StoredParentsAreCheckedWhenRead) {
    struct Case {
        const char* name;
        std::vector<int32_t> parents;
        bool loads;
        std::vector<int32_t> after;
    };
    // Bad single indices are repaired, rings are refused. With three bones, index 3 is the first
    // invalid one, so {-1, 3, 1} becomes {-1, -1, 1} and bone 2 keeps its parent. In {2, 0, 1, 2}
    // the walk 0, 2, 1, 0 never reaches a root, and bone 3 hangs off that ring.
    const Case cases[] = {
        {"a tree", {-1, 0, 1, 0}, true, {-1, 0, 1, 0}},
        {"a parent past the end goes under the root", {-1, 7, 1}, true, {-1, -1, 1}},
        {"a parent equal to the bone count goes under the root", {-1, 3, 1}, true, {-1, -1, 1}},
        {"a bone naming itself goes under the root", {-1, 1, 1}, true, {-1, -1, 1}},
        {"any negative index is the root", {-5, 0}, true, {-1, 0}},
        {"a ring of two", {-1, 2, 1}, false, {}},
        {"a ring of three behind a child", {2, 0, 1, 2}, false, {}},
    };
    for (const Case& c : cases) {
        Skeleton skeleton = SkeletonOfNames(Names(int(c.parents.size())), c.parents);
        // Must exist before Load runs, so that it can catch the message that accompanies a refused
        // ring.
        propstest::ConsoleRecorder console("Skeleton");
        std::unique_ptr<Skeleton> loaded = Load(Store(skeleton));
        ASSERT_EQ(loaded != nullptr, c.loads) << c.name;
        EXPECT_EQ(console.Contains("ring"), !c.loads) << c.name;
        // A refused skeleton has no entries to compare; its row leaves the expected list empty.
        if (!loaded) continue;
        for (size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(loaded->mEntries[int32_t(i)].mParentIndex, c.after[i]) << c.name;
    }
}

TEST_F(SkeletonFileTest, EntriesReadBackWithoutTheirBoneLength) {
    Skeleton skeleton = SkeletonOfNames({Symbol("root"), Symbol("arm")}, {-1, 0});
    Skeleton::Entry& arm = skeleton.mEntries[1];
    arm.mLocalPos = Vector3(0, 2, 0);
    // A marker that would come back if the length were written; the loaded entry has 1 instead.
    arm.mBoneLength = 42.0f;
    arm.mAnimTranslationScale = Vector3(1, 2, 1);
    arm.mResourceGroupMembership[String("Arms")] = 0.5f;
    arm.mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    arm.mFlags = Flags(0x10u);
    std::unique_ptr<Skeleton> loaded = Load(Store(skeleton));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetEntryCount(), 2);
    const Skeleton::Entry& back = loaded->mEntries[1];
    EXPECT_EQ(back.mJointName, Symbol("arm"));
    EXPECT_EQ(back.mParentName, Symbol("root"));
    EXPECT_EQ(back.mBoneLength, 1.0f) << "derived, never stored";
    ExpectVector(back.mLocalPos, Vector3(0, 2, 0));
    ExpectVector(back.mAnimTranslationScale, Vector3(1, 2, 1));
    EXPECT_EQ(back.mConstraints.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(back.mFlags.Bits(), 0x10u);
    EXPECT_EQ(back.mResourceGroupMembership.size(), 1u);

    MetaClassDescription* entry = TypeDescriptionOf<Skeleton::Entry>();
    // The flag in the type description is what keeps the member out of the stream, so it is
    // checked apart from the round trip.
    EXPECT_NE(entry->FindMember("mBoneLength")->mFlags & MetaFlag_NotSerialized, 0u);
    EXPECT_STREQ(TypeDescriptionOf<Skeleton>()->mExtension, "skl");
    EXPECT_STREQ(TypeDescriptionOf<BoneContraints>()->FindMember("mAxisRange")->mpType->mTypeName,
                 "SArray<TRange<float>,3>");
    const BoneContraints defaults;
    EXPECT_EQ(defaults.mBoneType, BoneContraints::eBoneType_Ball);
    ExpectVector(defaults.mHingeAxis, Vector3(0, 1, 0));
    EXPECT_EQ(defaults.mAxisRange[2].min, -3.1415927f);
    EXPECT_EQ(defaults.mAxisRange[2].max, 3.1415927f);
    // An entry whose parent was never set thus counts as a root, the same -1 that the repaired
    // indices get.
    EXPECT_EQ(Skeleton::Entry().mParentIndex, -1);
}

TEST(SkeletonTest, BindDataPlacesEveryBoneAtItsRestAndCorrectsScaledAnimationSpace) {
    // root at (0, 1, 0) turned a quarter about y; a child 2 along x; a bone at its parent's origin; an
    // animation-scaled bone listed before its parent.
    Skeleton skeleton = SkeletonOfNames({Symbol("scaled"), Symbol("root"), Symbol("arm"), Symbol("at origin")}, {2, -1, 1, 2});
    // Indices follow the name list, not the hierarchy: e[1] is the root, e[2] the arm below it,
    // and e[0] and e[3] are both children of the arm.
    Skeleton::Entry* e = skeleton.mEntries.GetData();
    e[1].mLocalPos = Vector3(0, 1, 0);
    e[1].mLocalQuat = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    e[2].mLocalPos = Vector3(2, 0, 0);
    e[0].mLocalPos = Vector3(0, 3, 4);
    e[0].mAnimTranslationScale = Vector3(1, 2, 1);
    skeleton.ComputeBindData();
    ASSERT_TRUE(skeleton.HasBindData());

    ExpectVector(e[1].mRestXform.mTrans, Vector3(0, 1, 0), 1e-6f);
    // The root's quarter turn about y takes (2, 0, 0) to (0, 0, -2), and the root's position (0,
    // 1, 0) is added.
    ExpectVector(e[2].mRestXform.mTrans, Vector3(0, 1, -2), 1e-5f);
    ExpectVector(e[3].mRestXform.mTrans, Vector3(0, 1, -2), 1e-5f);
    // A bone at its parent's origin has no direction to correct, so its length is 0 and the
    // correction must stay the identity; normalizing its zero offset would divide by zero.
    EXPECT_EQ(e[3].mBoneLength, 0.0f);
    EXPECT_NEAR(e[3].mTranslationCorrection.w, 1.0f, 1e-6f);
    EXPECT_NEAR(e[2].mBoneLength, 2.0f, 1e-6f);
    EXPECT_NEAR(e[2].mTranslationCorrection.w, 1.0f, 1e-6f) << "no animation scale, no correction";
    // The length of (0, 3, 4), measured without the animation scale.
    EXPECT_NEAR(e[0].mBoneLength, 5.0f, 1e-6f);
    // Listed before its parent, the scaled bone still rests at its parent's rest composed with its local:
    // (0, 3, 4) turned a quarter about y is (4, 3, 0), from the arm's (0, 1, -2).
    ExpectVector(e[0].mRestXform.mTrans, Vector3(4, 4, -2), 1e-5f);
    // Neither the arm nor the scaled bone turns locally, so the root's quarter turn is the whole
    // rotation. The absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(e[0].mRestXform.mRot.Dot(e[1].mLocalQuat)), 1.0f, 1e-6f);

    // A pose translation of the unit animation-space direction lands on the local position.
    const Vector3 n = e[0].mLocalPos / 5.0f;
    // n is (0, 0.6, 0.8). Halving y for the scale of 2 gives (0, 0.3, 0.8), about (0, 0.351,
    // 0.936) once normalized. The correction must turn that back onto n, and the length 5 then
    // yields (0, 3, 4).
    const Vector3 m = Vector3(n.x, n.y / 2.0f, n.z).Normalized();
    ExpectVector(e[0].mTranslationCorrection.Rotate(m * e[0].mBoneLength), e[0].mLocalPos, 1e-5f);
}

TEST(SkeletonTest, ResourceGroupsIndexBonesByGroupSymbol) {
    Skeleton skeleton = SkeletonOfNames(Names(3));
    skeleton.mEntries[0].mResourceGroupMembership[String("Face")] = 1.0f;
    // Spelled differently from bone 0's "Face" on purpose: both must land in one group, which is
    // then looked up as "FACE", so symbols have to ignore case.
    skeleton.mEntries[2].mResourceGroupMembership[String("face")] = 0.25f;
    skeleton.mEntries[2].mResourceGroupMembership[String("Body")] = 0.5f;
    // Has to follow the membership edits, since the lookups below read the index built here.
    skeleton.BuildResourceGroupIndex();
    const auto* face = skeleton.FindResourceGroup(Symbol("FACE"));
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->size(), 2u);
    // Members of a group come in bone order and keep their own weights: bone 0 first, then bone 2
    // with 0.25. Bone 1 belongs to no group and takes no slot.
    EXPECT_EQ((*face)[1].mBone, 2);
    EXPECT_EQ((*face)[1].mWeight, 0.25f);
    EXPECT_EQ(skeleton.FindResourceGroup(Symbol("Hands")), nullptr);
}

} // namespace skeletontest
