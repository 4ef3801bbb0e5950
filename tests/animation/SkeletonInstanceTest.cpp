/*
 * Tests how whole-pose values are mixed over a skeleton and how a skeleton instance carries the
 * result to its bone nodes. PoseValue supplies known transforms and counts its evaluations, which
 * shows when the mixer or an instance really computes. The mixer tests run on scratch-stack memory
 * held by Mixing; the instance tests replace the static frame source, because updates are limited
 * per frame. Values and controllers are handed over by address, so they are removed from an
 * instance before they go out of scope. Tests with handles create the handle table first and
 * destroy it last.
 */
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/animation/SkeletonPoseMixer.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/ThreadContext.h"
#include "animation/MixerTestSupport.h"
#include "animation/SkeletonTestSupport.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace skeletoninstancetest {

using testsupport::ExpectVector;

// Instances are made on the engine heap, so a unique_ptr needs this in place of plain delete.
struct InstanceDeleter {
    void operator()(SkeletonInstance* instance) const { EngineDelete(instance); }
};
using InstancePtr = std::unique_ptr<SkeletonInstance, InstanceDeleter>;

// A whole-pose value that writes fixed transforms into the bones it names, each at the contribution it is
// given for that bone, and counts its evaluations.
class PoseValue : public AnimationValueInterfaceBase {
public:
    // The kind matters to the instance: the same class with its kind set to 4 is refused by
    // AddAnimatedValue further down.
    explicit PoseValue(std::vector<std::pair<int32_t, Transform>> bones) : mBones(std::move(bones)) { SetValueKind(8); }
    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<SkeletonPose>(); }
    // The names are kept apart from mBones, so a test has to fill in both consistently. The mixer
    // tests leave them empty; the instance tests set them, because the instance fixes pose spaces
    // by name.
    void CollectNames(Set<Symbol>& names) const override {
        for (const Symbol& name : mNames) names.insert(name);
    }
    // Here c is an array with one contribution per bone, indexed by bone number, and not a single
    // number. The result must be a SkeletonPoseResult whose pose is already allocated.
    void ComputeValue(void* result, PlaybackController*, float, const float* c) override {
        auto* pose = static_cast<SkeletonPoseResult*>(result);
        ++mCalls;
        float sum = 0.0f;
        for (const auto& [bone, value] : mBones) {
            pose->pose.SetBone(bone, value);
            pose->contributions[bone] = c[bone];
            sum += c[bone];
        }
        // Coverage is judged from the sum of the written contributions against the lane count. A
        // zero answer leaves the field as it was. One bone of three at 0.25 gives partial coverage
        // below, and four of four at 1 give full coverage.
        if (const int32_t coverage = SkeletonPoseResult::CoverageOf(sum, pose->laneCount)) pose->coverage = coverage;
    }
    std::vector<std::pair<int32_t, Transform>> mBones;
    std::vector<Symbol> mNames;
    int mCalls = 0;
};

Transform At(float x, float y = 0.0f, float z = 0.0f) { return Transform(Quaternion(), Vector3(x, y, z)); }

// Names run b0, b1, b2 and so on, so a bone's number can be read from its name.
std::vector<Symbol> Bones(int count) {
    std::vector<Symbol> names;
    for (int i = 0; i < count; ++i) names.emplace_back(("b" + std::to_string(i)).c_str());
    return names;
}

// The mixer of one skeleton with its output on the scratch stack.
struct Mixing {
    // Members are initialised in the order of their declaration: the skeleton exists before mOut
    // takes its address, and the mark is set before the pose memory is allocated, so that
    // rewinding to it releases that memory.
    explicit Mixing(int bones) : mSkeleton(SkeletonOfNames(Bones(bones))), mMark(ScratchStack::Mark()), mOut(&mSkeleton) {
        EXPECT_TRUE(mOut.AllocatePoseAndAdditive());
    }
    // The mixer goes first, while the scratch memory is still valid; then the stack returns to
    // where the constructor found it.
    ~Mixing() {
        mMixer.reset();
        ScratchStack::Rewind(mMark);
    }
    // Both objects are passed on by address, so a test declares them before the Mixing and they
    // outlive it.
    void Add(PlaybackController& controller, PoseValue& value) {
        mMixer->AddValue(&controller, &value, Handle<TransitionMap>(), nullptr, 1);
    }
    void Compute() { mMixer->ComputeValue(&mOut, nullptr, 0.0f, DefaultBoneWeights()); }
    Transform Bone(int32_t b) const {
        Transform t;
        mOut.pose.GetBone(t, b);
        return t;
    }
    Skeleton mSkeleton;
    uint32_t mMark;
    SkeletonPoseResult mOut;
    std::unique_ptr<AnimationMixer<SkeletonPose>> mMixer = std::make_unique<AnimationMixer<SkeletonPose>>();
};

TEST(SkeletonPoseMixerTest, OneEntryGoesStraightThroughWithItsContributions) {
    auto controller = mixertest::Playing(1, 0.25f);
    PoseValue value({{1, At(5)}});
    Mixing mixing(3);
    mixing.Add(*controller, value);
    mixing.Compute();
    EXPECT_EQ(value.mCalls, 1);
    // The translation stays 5 and is not scaled to 1.25; the weight of 0.25 travels beside it in
    // the contributions.
    EXPECT_EQ(mixing.Bone(1).mTrans.x, 5.0f);
    EXPECT_EQ(mixing.mOut.contributions[1], 0.25f);
    EXPECT_EQ(mixing.mOut.coverage, SkeletonPoseResult::eCoveragePartial);
}

TEST(SkeletonPoseMixerTest, PrioritiesGroupAndLayerTheirValues) {
    struct Play {
        int32_t priority;
        float weight;
        float x; // bone 0's translation
    };
    struct Case {
        const char* name;
        std::vector<Play> plays;
        float x;
    };
    const Case cases[] = {
        {"weights 1 and 1 at one priority average", {{2, 1.0f, 2.0f}, {2, 1.0f, 4.0f}}, 3.0f},
        {"a weight of 0 changes nothing", {{2, 1.0f, 2.0f}, {2, 0.0f, 4.0f}}, 2.0f},
        {"a half higher group lies half over a full lower one", {{7, 0.5f, 4.0f}, {3, 1.0f, 2.0f}}, 3.0f},
        {"the higher priority leads whatever the order of adding", {{3, 1.0f, 2.0f}, {7, 0.5f, 4.0f}}, 3.0f},
    };
    // In numbers, equal weights give (2 + 4) / 2 = 3. A higher group at 0.5 takes half and leaves
    // the other half to the group below: 4 × 0.5 + 2 × 0.5 = 3.
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<PoseValue>> values;
        Mixing mixing(2);
        for (const Play& p : c.plays) {
            controllers.push_back(mixertest::Playing(p.priority, p.weight));
            values.push_back(std::make_unique<PoseValue>(std::vector<std::pair<int32_t, Transform>>{{0, At(p.x)}}));
            mixing.Add(*controllers.back(), *values.back());
        }
        mixing.Compute();
        EXPECT_NEAR(mixing.Bone(0).mTrans.x, c.x, 1e-5f) << c.name;
        EXPECT_NEAR(mixing.Bone(0).mRot.w, 1.0f, 1e-6f) << c.name;
        // Drops the mixer while the controllers and values it points at still exist.
        mixing.mMixer.reset();
    }
}

TEST(SkeletonPoseMixerTest, AFullHigherGroupLeavesLowerOnesUnevaluated) {
    auto high = mixertest::Playing(5, 1.0f);
    auto low = mixertest::Playing(1, 1.0f);
    // Full coverage needs every bone, so this value names all four of them at weight 1.
    PoseValue every({{0, At(1)}, {1, At(1)}, {2, At(1)}, {3, At(1)}});
    PoseValue under({{0, At(9)}});
    Mixing mixing(4);
    mixing.Add(*high, every);
    mixing.Add(*low, under);
    mixing.Compute();
    // The call count is the real check: the lower value is skipped altogether, not computed and
    // then hidden.
    EXPECT_EQ(under.mCalls, 0);
    EXPECT_EQ(mixing.mOut.coverage, SkeletonPoseResult::eCoverageFull);
    EXPECT_EQ(mixing.Bone(0).mTrans.x, 1.0f);
}

// ---- Instances ----------------------------------------------------------------------------------------

int32_t gFrame = 0;
// Stands in for the engine's frame counter, so that a test moves to the next frame by changing
// gFrame.
int32_t TestFrame() { return gFrame; }

// The frame source is a static shared by all instances, so the previous one is saved and put back
// after each test. Resetting gFrame makes each test start at frame 0.
class SkeletonInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPreviousFrames = SkeletonInstance::sFrameSource;
        SkeletonInstance::sFrameSource = &TestFrame;
        gFrame = 0;
    }
    void TearDown() override { SkeletonInstance::sFrameSource = mPreviousFrames; }
    int32_t (*mPreviousFrames)() = nullptr;
};

void CopiesLockTheirOwnHandleAndOwnNothingElse();

// root (0, 1, 0) — arm (2, 0, 0) under it — hand at the arm's origin.
Skeleton Arm() {
    Skeleton skeleton = SkeletonOfNames({Symbol("root"), Symbol("arm"), Symbol("hand")}, {-1, 0, 1});
    skeleton.mEntries[0].mLocalPos = Vector3(0, 1, 0);
    skeleton.mEntries[1].mLocalPos = Vector3(2, 0, 0);
    // Must follow the changes to the local positions, since the bind data is derived from them.
    skeleton.ComputeBindData();
    return skeleton;
}

TEST_F(SkeletonInstanceTest, BonesStandAtTheirRestUnderTheRootNode) {
    Skeleton skeleton = Arm();
    Ptr<Node> parent;
    ASSERT_TRUE(Node::Create(parent));
    parent->SetLocalPosition(Vector3(10, 0, 0));
    InstancePtr instance(skeleton.CreateInstance(nullptr, parent.Get(), nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetRootNode()->mName, Symbol("Skeleton Instance"));
    EXPECT_EQ(instance->GetRootNode()->mpParent, parent.Get());
    ASSERT_EQ(instance->GetBoneCount(), 3);
    SklNodeData* hand = instance->FindNode(Symbol("hand"));
    ASSERT_NE(hand, nullptr);
    // The offsets add up along the chain: parent (10, 0, 0), root (0, 1, 0), arm (2, 0, 0) and
    // hand (0, 0, 0) give (12, 1, 0).
    ExpectVector(hand->mpNode->GetGlobalTransform().mTrans, Vector3(12, 1, 0), 1e-5f);
    ExpectVector(hand->mTranslationScale, Vector3(1, 1, 1)); // a bone at its parent's origin
    // The arm stands 2 units from its parent, so its scale is 2 on every axis. The hand's distance
    // is 0, and its scale is 1 instead of 0.
    ExpectVector(instance->mNodes[1].mTranslationScale, Vector3(2, 2, 2));
    EXPECT_EQ(instance->FindBoneIndex(Symbol("arm")), 1);
    EXPECT_EQ(instance->FindNode(Symbol("tail")), nullptr);
    // Before a value is added, no pose space is chosen; blending from the pose is the single flag
    // set.
    EXPECT_EQ(instance->mNodes[1].mBoneFlags, uint32_t(SklNodeData::eBlendFromPose));

    // A skeleton without entries is its root alone, and updates make no matrices.
    Skeleton empty;
    InstancePtr bare(empty.CreateInstance(nullptr, parent.Get(), nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetRootNode()->mpFirstChild, nullptr);
    bare->Update(false, true);
    EXPECT_EQ(bare->GetSkinningMatrices(), nullptr);

    // Leaving, the bones come off the parent's tree.
    instance.reset();
    // Both instances hang under the same parent, so both must be gone before its child list can be
    // empty.
    bare.reset();
    EXPECT_EQ(parent->mpFirstChild, nullptr);
}

TEST_F(SkeletonInstanceTest, PoseSpaceIsFixedOnceUntilReset) {
    Skeleton skeleton = Arm();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    auto controller = mixertest::Playing(1, 1.0f);
    PoseValue armOnly({{1, At(1)}});
    armOnly.mNames = {Symbol("arm")};
    PoseValue handToo({{2, At(1)}});
    handToo.mNames = {Symbol("hand")};
    // The first value settles the space of all bones: the arm it names becomes scaled, and the
    // hand it leaves out is fixed to skeleton space.
    EXPECT_TRUE(instance->AddAnimatedValue(controller.get(), &armOnly));
    EXPECT_NE(instance->mNodes[1].mBoneFlags & SklNodeData::ePoseSpaceScaled, 0u);
    EXPECT_NE(instance->mNodes[2].mBoneFlags & SklNodeData::ePoseSpaceSkeleton, 0u);
    EXPECT_FALSE(instance->AddAnimatedValue(controller.get(), &handToo)) << "the hand kept skeleton scale";
    // Forgets the chosen spaces, after which the value that was just refused is accepted.
    instance->ResetHomogenousInfo();
    EXPECT_TRUE(instance->AddAnimatedValue(controller.get(), &handToo));
    // The controller and the values are declared after the instance and so are destroyed before
    // it; the instance must let go of them first.
    instance->RemoveControllerValues(controller.get());

    PoseValue wrongKind({});
    // Overrides the kind set by the constructor, so this value is refused for its kind and not for
    // its bones.
    wrongKind.SetValueKind(4);
    EXPECT_FALSE(instance->AddAnimatedValue(controller.get(), &wrongKind));
}

TEST_F(SkeletonInstanceTest, PoseWritesBlendFromThePoseAndTakeFullWeightsExactly) {
    SklNodeData bone;
    bone.mTranslationScale = Vector3(1, 1, 1);
    bone.mBoneFlags = SklNodeData::eBlendFromPose;
    struct Case {
        const char* name;
        Quaternion sample;
        float weight;
        Quaternion expected;
    };
    // A quarter turn about y: a quaternion holds half the angle, and 0.7853982 is half of
    // 1.5707963 radians.
    const Quaternion quarter(0, std::sin(0.7853982f), 0, std::cos(0.7853982f));
    // Above the threshold the sample is copied without normalising, so a w of 2 survives; a
    // blended result would come out with unit length.
    const Case cases[] = {
        {"above 0.999999 the sample as it is", Quaternion(0, 0, 0, 2), 0.9999995f, Quaternion(0, 0, 0, 2)},
        {"no weight keeps the pose", quarter, 0.0f, Quaternion()},
        {"a degenerate blend is the identity", Quaternion(0, 0, 0, 0), 0.5f, Quaternion(0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        bone.mPose = Transform();
        // Picks out the row with the zero quaternion, as its w alone is exactly 0. That row runs
        // without eBlendFromPose.
        if (c.sample.w == 0.0f) bone.mBoneFlags = 0, bone.mPose.mRot = Quaternion(0, 0, 0, 1);
        // From the identity half way to a zero rotation: 0.5·(0, 0, 0, 1) normalises back to the identity.
        bone.ApplyPose(Transform(c.sample, Vector3(4, 0, 0)), 0.5f, c.weight, 0);
        const Quaternion got = bone.mpNode->mLocalXform.mRot;
        EXPECT_EQ(got.w, c.expected.w) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
        // The translation has a weight of its own, 0.5 in each row: from 0 to 4 it lands at 2
        // whatever the rotation weight is.
        ExpectVector(bone.mpNode->mLocalXform.mTrans, Vector3(2, 0, 0));
        // Restores the flag that the zero-quaternion row clears, so the rows do not depend on
        // their order.
        bone.mBoneFlags = SklNodeData::eBlendFromPose;
    }
}

TEST_F(SkeletonInstanceTest, UpdatesRunOncePerFrameUnlessAFullOneFollowsARootOnlyOne) {
    Skeleton skeleton = Arm();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    auto controller = mixertest::Playing(1, 1.0f);
    PoseValue lift({{1, Transform(Quaternion(), Vector3(0, 1, 0))}});
    lift.mNames = {Symbol("arm")};
    ASSERT_TRUE(instance->AddAnimatedValue(controller.get(), &lift));
    gFrame = 1;
    instance->Update(true, false);
    instance->Update(true, false);
    EXPECT_EQ(lift.mCalls, 0) << "a root-only update leaves the pose";
    // Still frame 1: the root-only updates have not used up the frame's full update, so the pose
    // is evaluated now.
    instance->Update(false, false);
    EXPECT_EQ(lift.mCalls, 1);
    instance->Update(false, false);
    // The frame has had its full update, so neither a second full one nor a root-only one
    // evaluates the value again.
    instance->Update(true, false);
    EXPECT_EQ(lift.mCalls, 1);
    gFrame = 2;
    // The new frame allows an update again. It is a full one, since the count rises, although the
    // call just before it asked for the root only.
    instance->UpdateAsBefore();
    EXPECT_EQ(lift.mCalls, 2);
    // A whole pose that names the arm fixes its pose space at the animation scale (1, 1, 1): the pose
    // translation is the local one.
    ExpectVector(instance->mNodes[1].mpNode->mLocalXform.mTrans, Vector3(0, 1, 0), 1e-5f);
    ASSERT_NE(instance->GetSkinningMatrices(), nullptr);
    // The hand at rest relative to the arm: its matrix is the arm's move from (2, 1, 0) to (0, 2, 0).
    const Matrix4& hand = instance->GetSkinningMatrices()[2];
    // Row 3 holds the translation. In x the arm moves from 2 to 0, which gives -2; in y from 1 to
    // 2, which gives 1.
    EXPECT_NEAR(hand.mEntries[3][0], -2.0f, 1e-5f);
    EXPECT_NEAR(hand.mEntries[3][1], 1.0f, 1e-5f);
    instance->RemoveControllerValues(controller.get());
}

TEST_F(SkeletonInstanceTest, ACopyOwnsNothingOfItsSourceAndExtraNodesStartUsable) {
    // Handles need the table and its empty record, so both are created before the first handle is
    // made.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    // The body is a function of its own so that its handle, skeleton and instances are destroyed
    // before the table. A failed ASSERT in it returns only from that function, and the table is
    // still cleaned up.
    CopiesLockTheirOwnHandleAndOwnNothingElse();
    testsupport::DeleteObjectsAndDestroyHandleTable();
}

void CopiesLockTheirOwnHandleAndOwnNothingElse() {
    Skeleton skeleton = Arm();
    const Handle<Skeleton> handle(
        HandleObjectInfoTable::CreateForObject(&skeleton, TypeDescriptionOf<Skeleton>(), false, Symbol("arm.skl")));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Read once the handle exists, so the later counts are relative and do not depend on whether
    // the handle itself holds a lock.
    const int32_t locks = record->GetLockCount();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, &handle));
    EXPECT_EQ(record->GetLockCount(), locks + 1);
    auto controller = mixertest::Playing(1, 1.0f);
    PoseValue lift({{1, At(1)}});
    ASSERT_TRUE(instance->AddAnimatedValue(controller.get(), &lift));
    // With true a missing node is created. Its scale starts at 1 on each axis, and FindAnyNode
    // then returns the data held inside this extra node.
    SkeletonInstance::ExtraNode* target = instance->FindOrAddNode(Symbol("look target"), true);
    ASSERT_NE(target, nullptr);
    ExpectVector(target->mData.mTranslationScale, Vector3(1, 1, 1));
    EXPECT_EQ(instance->FindAnyNode(Symbol("look target")), &target->mData);
    // By now the source has a value, an extra node and an update behind it, so the empty fields of
    // the copy show that these were not carried over.
    instance->Update(false, true);

    InstancePtr copy(EngineNew<SkeletonInstance>(*instance));
    EXPECT_EQ(record->GetLockCount(), locks + 2) << "a copy holds a lock of its own";
    EXPECT_EQ(copy->GetPoseMixer(), nullptr);
    EXPECT_TRUE(copy->mExtraNodes.empty());
    EXPECT_EQ(copy->GetSkinningMatrices(), nullptr);
    ASSERT_EQ(copy->GetBoneCount(), 3);
    // Bone nodes are separate for each instance, while the root node is shared by source and copy.
    EXPECT_NE(copy->mNodes[1].mpNode.Get(), instance->mNodes[1].mpNode.Get());
    EXPECT_EQ(copy->GetRootNode(), instance->GetRootNode());
    copy.reset();
    EXPECT_EQ(record->GetLockCount(), locks + 1);
    // Because the root is shared, destroying the copy must detach its own bones alone; the
    // source's first bone is still the root's first child.
    EXPECT_EQ(instance->GetRootNode()->mpFirstChild, instance->mNodes[0].mpNode.Get()) << "the source keeps its bones";
    instance->RemoveControllerValues(controller.get());
    // The instance's lock goes with the instance, which brings the count back to its starting
    // value.
    instance.reset();
    EXPECT_EQ(record->GetLockCount(), locks);
}

TEST_F(SkeletonInstanceTest, ExtraNodesSortParentFirst) {
    Skeleton skeleton = Arm();
    InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    ASSERT_NE(instance, nullptr);
    // Made child first: tip under mid under top, and a loose node between them.
    const char* order[] = {"tip", "loose", "mid", "top"};
    for (const char* name : order) ASSERT_NE(instance->FindOrAddNode(Symbol(name), true), nullptr);
    // With false the call only looks a node up, and the result is used without a null check. The
    // loop above therefore has to create all four first.
    auto node = [&](const char* name) { return instance->FindOrAddNode(Symbol(name), false)->mData.mpNode.Get(); };
    ASSERT_TRUE(node("tip")->AttachTo(node("mid")));
    ASSERT_TRUE(node("mid")->AttachTo(node("top")));
    EXPECT_TRUE(instance->FindOrAddNode(Symbol("tip"), false)->mResourceGroupMembership.empty());
    instance->SortExtraNodes();
    std::vector<Symbol> sorted;
    for (const auto& extra : instance->mExtraNodes) sorted.push_back(extra->mData.mpNode->mName);
    // The sort puts top and mid ahead of tip, the first node made. The loose node, made after tip,
    // follows the chain.
    const std::vector<Symbol> expected{Symbol("top"), Symbol("mid"), Symbol("tip"), Symbol("loose")};
    EXPECT_EQ(sorted, expected);
}

TEST_F(SkeletonInstanceTest, TheDescriptionNamesAgentAndSkeletonAndCollectsTheSkeleton) {
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        // The inner block ends the instance, handle and skeleton before the handle table is
        // destroyed below.
        MetaClassDescription* type = TypeDescriptionOf<SkeletonInstance>();
        std::vector<std::string> members;
        for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) members.emplace_back(m->mName);
        EXPECT_EQ(members, (std::vector<std::string>{"mpAgent", "mhSkeleton"}));
        // The initialised bit is masked out because it records the state of the description and
        // not a property of the type.
        EXPECT_EQ(type->mFlags.load() & ~MetaFlag_Initialized, 0u) << "no flags";
        Skeleton skeleton = Arm();
        const Handle<Skeleton> handle(HandleObjectInfoTable::CreateForObject(&skeleton, TypeDescriptionOf<Skeleton>(),
                                                                             false, Symbol("arm.skl")));
        InstancePtr instance(skeleton.CreateInstance(nullptr, nullptr, &handle));
        ASSERT_NE(instance, nullptr);
        float hint = 1.0f;
        EXPECT_EQ(MetaPerformOperation(instance.get(), type, nullptr, MetaOperation_VisitHandles, &hint),
                  eMetaOp_Succeed);
        UsedResourceCollector collector;
        EXPECT_EQ(MetaPerformOperation(instance.get(), type, nullptr, kMetaOperation_CollectUsedResources, &collector),
                  eMetaOp_Succeed);
        // Exactly one resource is expected, the skeleton's record; the null agent adds nothing.
        EXPECT_EQ(collector.mResources, (std::set<HandleObjectInfo*>{handle.GetHandleObjectInfo()}));
    }
    testsupport::DeleteObjectsAndDestroyHandleTable();
}

TEST(SklNodeDataDescriptionTest, NamesItsNodeAndCopiesAsAFreshRecord) {
    MetaClassDescription* type = TypeDescriptionOf<SklNodeData>();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mTypeName, "SklNodeData");
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mName, "mpNode");
    EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);

    SklNodeData source;
    // Name and flags are set to non-default values, so defaults found in the copy prove that
    // neither was copied.
    source.mpNode->mName = Symbol("neck");
    source.mBoneFlags = SklNodeData::eBlendFromPose;
    ASSERT_NE(type->mpLifetime, nullptr);
    ASSERT_NE(type->mpLifetime->mCopyConstruct, nullptr);
    // Raw bytes with the right size and alignment; the lifetime functions construct the object
    // here and must also end it.
    alignas(SklNodeData) unsigned char room[sizeof(SklNodeData)];
    type->mpLifetime->mCopyConstruct(room, &source);
    auto* copy = reinterpret_cast<SklNodeData*>(room);
    // A node cannot be shared between two bones: the copy has its own, fresh one.
    ASSERT_TRUE(copy->mpNode);
    EXPECT_NE(copy->mpNode.Get(), source.mpNode.Get());
    EXPECT_EQ(copy->mpNode->mName, Symbol());
    EXPECT_EQ(copy->mBoneFlags, 0u);
    // Still one reference: the copy took no share in the source's node, not even a temporary one
    // left behind.
    EXPECT_EQ(source.mpNode->mRefCount, 1);
    // No destructor runs by itself for an object in a byte array, so without this call the copy's
    // node would not be released.
    type->mpLifetime->mDestroy(room);
}

} // namespace skeletoninstancetest
