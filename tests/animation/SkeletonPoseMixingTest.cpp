/*
 * Checks how an AnimationMixer for skeleton poses merges single-bone values, whole-pose values and
 * additive layers into one pose with a weight per bone. Most tests add values under controllers,
 * call Compute on a Mixing and read its output bone by bone; others call the compound value or the
 * group factor function directly. Values and controllers are handed over as raw pointers and have
 * to outlive the mixer, which decides the declaration order or an explicit reset of the mixer.
 * Poses live on the scratch stack, which is rewound to a mark afterwards. The last test updates a
 * skeleton instance while pool threads read other skeletons.
 */
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/animation/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/SkeletonPoseMixer.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/platform/ThreadPool.h"
#include "animation/MixerTestSupport.h"
#include "animation/SkeletonTestSupport.h"
#include "meta/MetaStreamTestSupport.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "support/MathExpect.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skeletonposemixingtest {

using Base = AnimationValueInterfaceBase;
using BoneValue = animtest::FixedValue<Transform>;

class SkeletonPoseMixingTest : public mixertest::MixerTest {};

// Names run b0, b1 and so on, so Bones(4) ends at b3 and a value named "b1" belongs to bone index
// 1.
std::vector<Symbol> Bones(int count) {
    std::vector<Symbol> names;
    for (int i = 0; i < count; ++i) names.emplace_back(("b" + std::to_string(i)).c_str());
    return names;
}

Transform At(float x, float y = 0.0f, float z = 0.0f) { return Transform(Quaternion(), Vector3(x, y, z)); }

// A bone track of the named bone, optionally additive.
std::unique_ptr<BoneValue> Bone(const char* name, const Transform& value, bool additive = false) {
    auto bone = std::make_unique<BoneValue>(value);
    bone->mName = name;
    // Bone tracks carry kind 3 here, while whole poses and the compounds built by the mixer report
    // kind 8.
    bone->SetValueKind(3);
    if (additive) bone->mFlags |= Base::eValueAdditive;
    return bone;
}

// A whole-pose value that writes fixed transforms into the bones it names at their contributions.
class PoseValue : public Base {
public:
    explicit PoseValue(std::vector<std::pair<int32_t, Transform>> bones) : mBones(std::move(bones)) { SetValueKind(8); }
    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<SkeletonPose>(); }
    void ComputeValue(void* result, PlaybackController*, float, const float* c) override {
        // The cast is unchecked, so this value may only be computed into a SkeletonPoseResult.
        // Lanes of bones it does not name are left as they were.
        auto* pose = static_cast<SkeletonPoseResult*>(result);
        // Counted before the additive branch returns, so additive and plain evaluations both show
        // up.
        ++mCalls;
        if (HasFlags(eValueAdditive)) {
            // Additive poses write their block at full strength and leave the weights alone.
            for (const auto& [bone, value] : mBones) pose->additivePose.SetBone(bone, value);
            // No lane of the regular pose was written, so none may be reported as covered.
            pose->coverage = SkeletonPoseResult::eCoverageNone;
            return;
        }
        // Coverage is judged from the sum of the written weights against the lane count: four
        // bones at weight 1 in a four-lane pose reach the full 4.
        float sum = 0.0f;
        for (const auto& [bone, value] : mBones) {
            pose->pose.SetBone(bone, value);
            pose->contributions[bone] = c[bone];
            sum += c[bone];
        }
        // A result of 0 leaves the coverage as the caller set it.
        if (const int32_t coverage = SkeletonPoseResult::CoverageOf(sum, pose->laneCount)) pose->coverage = coverage;
    }
    std::vector<std::pair<int32_t, Transform>> mBones;
    int mCalls = 0;
};

// Every entry of the mixer, active ones first.
std::vector<AnimationMixerValueInfo*> Entries(AnimationMixerBase& mixer) {
    std::vector<AnimationMixerValueInfo*> entries;
    // An entry can be in either list, so both are walked. The pointers are the mixer's own list
    // nodes and are good only while it keeps them.
    for (auto* list : {&mixer.mActiveValues, &mixer.mPassiveValues})
        for (AnimationMixerValueInfo* e = list->GetHead(); e; e = AnimationMixerBase::ValueList::Next(e)) entries.push_back(e);
    return entries;
}

// The run-time mark is tested before the cast, so a null result means either a value handed in by
// the test or a run-time value of another class.
const SkeletonPoseCompoundValue* CompoundOf(const AnimationMixerValueInfo* entry) {
    if (!entry->mpValue->HasFlags(Base::eValueRuntimeCreated)) return nullptr;
    return dynamic_cast<const SkeletonPoseCompoundValue*>(entry->mpValue);
}

// A skeleton of `bones` bones, its mixer and an output with an additive block on the scratch stack.
struct Mixing {
    // Members are initialised in the order they are declared: the skeleton exists before mOut
    // takes its address, and the mark is taken before the pose is allocated, so rewinding to it
    // gives back everything allocated since.
    explicit Mixing(int bones) : mSkeleton(SkeletonOfNames(Bones(bones))), mMark(ScratchStack::Mark()), mOut(&mSkeleton) {
        EXPECT_TRUE(mOut.AllocatePoseAndAdditive());
    }
    // Members are destroyed only after this body has run, so the mixer is reset by hand to be gone
    // before the scratch memory is given back.
    ~Mixing() {
        mMixer.reset();
        ScratchStack::Rewind(mMark);
    }
    void Compute() { mMixer->ComputeValue(&mOut, nullptr, 0.0f, DefaultBoneWeights()); }
    Transform Get(const SkeletonPose& pose, int32_t b) const {
        Transform t;
        pose.GetBone(t, b);
        return t;
    }
    Skeleton mSkeleton;
    uint32_t mMark;
    SkeletonPoseResult mOut;
    std::unique_ptr<AnimationMixer<SkeletonPose>> mMixer = std::make_unique<AnimationMixer<SkeletonPose>>();
};

// Five values end as three entries: the first controller's plain compound with b0 and b1, its
// additive compound with b1, and the second controller's compound with b2. The repeated b0 adds
// nothing.
TEST_F(SkeletonPoseMixingTest, BoneValuesOfOneControllerJoinOneCompoundPerAdditiveSetting) {
    // Playing takes the priority, then the contribution, then optionally the additive mix; this
    // controller outranks the next one.
    auto first = mixertest::Playing(2, 1.0f);
    auto second = mixertest::Playing(1, 1.0f);
    auto b0 = Bone("b0", At(1));
    auto b1 = Bone("b1", At(2));
    auto b0Again = Bone("b0", At(9));
    auto b1Additive = Bone("b1", At(0, 3), true);
    auto b2 = Bone("b2", At(4));
    const float half = 0.5f;
    Mixing mixing(4);
    // Set before values are added, because the compounds are expected to carry the mixer's name.
    mixing.mMixer->mName = "SkeletonPose";
    mixing.mMixer->AddValue(first.get(), b0.get(), Handle<TransitionMap>(), nullptr, 1);
    mixing.mMixer->AddValue(first.get(), b1.get(), Handle<TransitionMap>(), &half, 1);
    mixing.mMixer->AddValue(first.get(), b0Again.get(), Handle<TransitionMap>(), nullptr, 1);
    mixing.mMixer->AddValue(first.get(), b1Additive.get(), Handle<TransitionMap>(), nullptr, 1);
    mixing.mMixer->AddValue(second.get(), b2.get(), Handle<TransitionMap>(), nullptr, 1);

    const std::vector<AnimationMixerValueInfo*> entries = Entries(*mixing.mMixer);
    ASSERT_EQ(entries.size(), 3u);
    const SkeletonPoseCompoundValue* regular = nullptr;
    const SkeletonPoseCompoundValue* additive = nullptr;
    for (AnimationMixerValueInfo* entry : entries) {
        const SkeletonPoseCompoundValue* compound = CompoundOf(entry);
        ASSERT_NE(compound, nullptr);
        EXPECT_EQ(compound->GetValueKind(), 8);
        EXPECT_EQ(compound->mName, Symbol("SkeletonPose"));
        // Entries of the second controller are passed over, so both pointers below describe the
        // first controller alone.
        if (entry->mpController.Get() != first.get()) continue;
        (compound->HasFlags(Base::eValueAdditive) ? additive : regular) = compound;
    }
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(additive, nullptr);
    ASSERT_EQ(regular->GetEntries().size(), 2u);
    EXPECT_EQ(regular->GetEntries()[0].mWeight, 1.0f) << "no contribution means weight 1";
    EXPECT_EQ(regular->GetEntries()[1].mWeight, 0.5f);
    // Additive members are kept in a list of their own, apart from GetEntries.
    EXPECT_EQ(additive->GetAdditiveEntries().size(), 1u);

    mixing.Compute();
    EXPECT_EQ(b0Again->mEvaluations, 0) << "a second value of a bone is ignored";
    // B0 keeps the 1 of its first value; the 9 of the repeated one never arrives.
    EXPECT_EQ(mixing.Get(mixing.mOut.pose, 0).mTrans.x, 1.0f);
    // Only the lower-priority controller drives bone 2, so its value comes through in full despite
    // the higher layer.
    EXPECT_NEAR(mixing.Get(mixing.mOut.pose, 2).mTrans.x, 4.0f, 1e-6f);
    EXPECT_NEAR(mixing.Get(mixing.mOut.additivePose, 1).mTrans.y, 3.0f, 1e-6f);
}

TEST_F(SkeletonPoseMixingTest, AWholePoseValueOfTheControllerIsNeverTakenForACompound) {
    struct Case {
        const char* name;
        uint32_t extraFlags;
    };
    // Neither a value of another class nor one that merely lacks the run-time mark may be filled.
    const Case cases[] = {{"plain whole pose", 0u}, {"additive whole pose", Base::eValueAdditive}};
    for (const Case& c : cases) {
        auto controller = mixertest::Playing(1, 1.0f);
        PoseValue pose({{0, At(5)}});
        pose.mFlags |= c.extraFlags;
        // The bone gets the same additive setting as the whole pose. With different settings the
        // two would be kept apart anyway and the case would prove nothing.
        auto bone = Bone("b1", At(2), (c.extraFlags & Base::eValueAdditive) != 0);
        Mixing mixing(4);
        mixing.mMixer->AddValue(controller.get(), &pose, Handle<TransitionMap>(), nullptr, 1);
        mixing.mMixer->AddValue(controller.get(), bone.get(), Handle<TransitionMap>(), nullptr, 1);
        const std::vector<AnimationMixerValueInfo*> entries = Entries(*mixing.mMixer);
        ASSERT_EQ(entries.size(), 2u) << c.name;
        int compounds = 0;
        // Two entries with exactly one compound means that the bone got a new compound of its own
        // and the whole pose stayed as it was added.
        for (AnimationMixerValueInfo* entry : entries) compounds += CompoundOf(entry) ? 1 : 0;
        EXPECT_EQ(compounds, 1) << c.name;
        ASSERT_EQ(pose.mBones.size(), 1u) << c.name;
        EXPECT_EQ(pose.mBones[0].second.mTrans.x, 5.0f) << c.name;
    }
}

TEST_F(SkeletonPoseMixingTest, CompoundCoverageCountsEveryLane) {
    struct Case {
        int bones;
        int32_t coverage;
    };
    // Lanes come in fours: 6 bones leave two lanes unwritten.
    const Case cases[] = {{8, SkeletonPoseResult::eCoverageFull}, {6, SkeletonPoseResult::eCoveragePartial}, {4, SkeletonPoseResult::eCoverageFull}};
    for (const Case& c : cases) {
        Skeleton skeleton = SkeletonOfNames(Bones(c.bones));
        // The compound is given raw pointers, so the owning list is declared before it and
        // destroyed after it.
        std::vector<std::unique_ptr<BoneValue>> members;
        SkeletonPoseCompoundValue compound;
        for (const Symbol& name : Bones(c.bones)) {
            members.push_back(Bone(name.ToNameText(), At(1)));
            ASSERT_TRUE(compound.AddEntry(members.back().get(), 1.0f));
        }
        // Each case takes its own mark and rewinds to it, so poses of different sizes do not pile
        // up on the scratch stack.
        const uint32_t mark = ScratchStack::Mark();
        SkeletonPoseResult pose(&skeleton);
        ASSERT_TRUE(pose.AllocatePose());
        compound.ComputeValue(&pose, nullptr, 0.0f, DefaultBoneWeights());
        // Six bones take two groups of four, so the weights add up to 6 of 8 lanes and the
        // coverage is partial; 8 and 4 bones fill their lanes exactly.
        EXPECT_EQ(pose.coverage, c.coverage) << c.bones << " bones";
        EXPECT_EQ(pose.contributions[c.bones - 1], 1.0f) << c.bones << " bones";
        ScratchStack::Rewind(mark);
    }
}

TEST_F(SkeletonPoseMixingTest, CompoundsRefuseMixedHomogeneousDataAndTinyWeights) {
    auto plain = Bone("b0", At(1));
    auto homogeneous = Bone("b1", At(1));
    // This flag is the only setting in which the value differs from the plain one, and the two
    // kinds may not share a compound.
    homogeneous->mFlags |= Base::eValueNoNameCollect;
    auto faint = Bone("b2", At(1));
    SkeletonPoseCompoundValue compound;
    EXPECT_FALSE(compound.AddEntry(nullptr, 1.0f));
    // A weight this small is not an error: the call succeeds but stores nothing, which the size of
    // 1 and the failed lookup below confirm. A null value and a mixed kind do return false.
    EXPECT_TRUE(compound.AddEntry(faint.get(), 1e-5f));
    EXPECT_TRUE(compound.AddEntry(plain.get(), 1.0f));
    EXPECT_FALSE(compound.AddEntry(homogeneous.get(), 1.0f));
    ASSERT_EQ(compound.GetEntries().size(), 1u);
    EXPECT_EQ(compound.FindEntry(Symbol("b2")), nullptr);
}

TEST_F(SkeletonPoseMixingTest, AdditiveLayersChainAndHigherMixesScaleLowerOnes) {
    // Sine and cosine of half the angle are both the root of 0.5, so this is a quarter turn about
    // z.
    const Quaternion quarterZ(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
    struct Play {
        int32_t priority;
        float additiveMix;
        bool additive;
        Transform value; // bone 0's
    };
    struct Case {
        const char* name;
        std::vector<Play> plays;
        Vector3 additiveTranslation;
        float additiveWeight;
        Vector3 pose; // bone 0's translation
    };
    // In the chained case the first layer moves by (1, 0, 0) and turns a quarter about z, so the
    // second layer's (1, 0, 0) becomes (0, 1, 0) and the sum is (1, 1, 0). In the last case the
    // mix of 0.5 halves the additive 2 to 1, while the full pose still replaces 7 with 3.
    const Case cases[] = {
        {"one additive over a pose", {{5, 1.0f, true, At(1)}, {1, 1.0f, false, At(7)}}, {1, 0, 0}, 1.0f, {7, 0, 0}},
        {"two additives chain, the second after the first's turn",
         {{5, 1.0f, true, Transform(quarterZ, Vector3(1, 0, 0))}, {4, 1.0f, true, At(1)}, {1, 1.0f, false, At(7)}},
         {1, 1, 0},
         1.0f,
         {7, 0, 0}},
        {"a full pose at mix 0.5 halves the additive below it and still hides the pose below",
         {{5, 0.5f, false, At(3)}, {3, 1.0f, true, At(2)}, {1, 1.0f, false, At(7)}},
         {1, 0, 0},
         0.5f,
         {3, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<PoseValue>> values;
        Mixing mixing(4);
        for (const Play& p : c.plays) {
            // Every contribution is 1, so only priorities and additive mixes decide the result.
            controllers.push_back(mixertest::Playing(p.priority, 1.0f, p.additiveMix));
            std::vector<std::pair<int32_t, Transform>> bones;
            // All four bones are written so that a plain pose counts as fully covering; the other
            // three hold no offset and only bone 0 carries the case's value.
            for (int32_t b = 0; b < 4; ++b) bones.emplace_back(b, b == 0 ? p.value : (p.additive ? Transform() : At(0)));
            values.push_back(std::make_unique<PoseValue>(bones));
            if (p.additive) values.back()->mFlags |= Base::eValueAdditive;
            mixing.mMixer->AddValue(controllers.back().get(), values.back().get(), Handle<TransitionMap>(), nullptr, 1);
        }
        mixing.Compute();
        testsupport::ExpectVector(mixing.Get(mixing.mOut.additivePose, 0).mTrans, c.additiveTranslation, 1e-5f);
        EXPECT_NEAR(mixing.mOut.additiveContributions[0], c.additiveWeight, 1e-6f) << c.name;
        testsupport::ExpectVector(mixing.Get(mixing.mOut.pose, 0).mTrans, c.pose, 1e-5f);
        EXPECT_EQ(mixing.mOut.coverage, SkeletonPoseResult::eCoverageFull) << c.name;
        EXPECT_TRUE(mixing.mMixer->HasFlags(Base::eValueAdditive)) << c.name;
        // Each value is evaluated exactly once, including the pose whose result ends up hidden by
        // a higher layer.
        for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(values[k]->mCalls, 1) << c.name << ", play " << k;
        mixing.mMixer.reset();
    }
}

// Two additive layers of one priority at mix 0.5 whose bone weights cross: each bone passes on the smaller of
// the two layers' pass-through values (1 - 0.5 x bone weight), not the first's, the last's or the larger.
TEST_F(SkeletonPoseMixingTest, ChainedAdditiveLayersKeepTheSmallerPassThroughBoneByBone) {
    Mixing mixing(4);
    // With these weights layer A passes on 0.5, 0.9, 0.5 and 0.7, layer B 0.9, 0.5, 0.7 and 0.5.
    // The smaller is 0.5 for every bone; multiplying the two would give 0.45 or 0.35 instead.
    const float weightsA[4] = {1.0f, 0.2f, 1.0f, 0.6f};
    const float weightsB[4] = {0.2f, 1.0f, 0.6f, 1.0f};
    std::vector<std::unique_ptr<PlaybackController>> controllers;
    std::vector<std::unique_ptr<PoseValue>> values;
    for (const float* weights : {weightsA, weightsB}) {
        controllers.push_back(mixertest::Playing(5, 1.0f, 0.5f));
        values.push_back(std::make_unique<PoseValue>(std::vector<std::pair<int32_t, Transform>>{
            {0, At(1)}, {1, At(1)}, {2, At(1)}, {3, At(1)}}));
        values.back()->mFlags |= Base::eValueAdditive;
        mixing.mMixer->AddValue(controllers.back().get(), values.back().get(), Handle<TransitionMap>(), weights, 1);
    }
    mixing.Compute();
    const float expected[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (int32_t b = 0; b < 4; ++b) EXPECT_NEAR(mixing.mOut.additiveContributions[b], expected[b], 1e-6f) << "bone " << b;
    // The controllers and values were declared after mixing and are destroyed before it, so the
    // mixer has to let go of them here.
    mixing.mMixer.reset();
}

// A group's blend writes every lane of its pose and contributions, so the group's block is not cleared first;
// a layer that is not chained gets no identity additive pose, which nothing reads: what the scratch stack held
// before (zeros, or bytes that read as NaN) makes no difference to the result, its additive part included.
TEST_F(SkeletonPoseMixingTest, MixesDoNotDependOnWhatTheScratchStackHeld) {
    struct Play {
        int32_t priority;
        float contribution;
        std::vector<int32_t> bones; // the bones it writes: partial poses leave lanes uncovered
        float x;
        bool additive = false;
        float additiveMix = 1.0f;
    };
    struct Case {
        const char* name;
        std::vector<Play> plays;
    };
    const Case cases[] = {
        {"two groups of plain layers",
         {{5, 0.75f, {0, 2, 5}, 1.0f}, {5, 0.5f, {1, 2}, 2.0f}, {1, 1.0f, {0, 1, 3}, 3.0f}, {1, 0.25f, {4}, 4.0f}}},
        // The plain layer at mix 0.5 chains with an identity additive pose; the ones below the additive
        // priority do not chain.
        {"additive layers chained over plain ones",
         {{6, 0.75f, {0, 2, 5}, 1.0f, false, 0.5f},
          {6, 0.5f, {1, 2}, 2.0f},
          {4, 1.0f, {0, 3}, 5.0f, true},
          {1, 1.0f, {0, 1, 3}, 3.0f},
          {1, 0.25f, {4}, 4.0f}}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<unsigned char>> results;
        // Floats made of 0xFF bytes are NaN, so a lane read before it is written would spoil the
        // second run, while zeros could hide the mistake.
        for (const int fill : {0x00, 0xFF}) {
            constexpr uint32_t kBytes = 1u << 16;
            const uint32_t mark = ScratchStack::Mark();
            // Fills 64 KiB and gives it back at once, so that the poses allocated next start on
            // memory holding the pattern.
            void* block = ScratchStack::Alloc(kBytes, 16);
            ASSERT_NE(block, nullptr);
            std::memset(block, fill, kBytes);
            ScratchStack::Rewind(mark);

            std::vector<std::unique_ptr<PlaybackController>> controllers;
            std::vector<std::unique_ptr<PoseValue>> values;
            Mixing mixing(6); // eight lanes: two of them padding
            for (const Play& p : c.plays) {
                controllers.push_back(mixertest::Playing(p.priority, p.contribution, p.additiveMix));
                std::vector<std::pair<int32_t, Transform>> bones;
                // Each bone gets its own value: in the first play, with x = 1, bone 2 is placed at
                // (3, 2). A mixed-up lane therefore changes the result.
                for (const int32_t b : p.bones) bones.emplace_back(b, At(p.x + float(b), float(b)));
                values.push_back(std::make_unique<PoseValue>(bones));
                if (p.additive) values.back()->mFlags |= Base::eValueAdditive;
                mixing.mMixer->AddValue(controllers.back().get(), values.back().get(), Handle<TransitionMap>(), nullptr, 1);
            }
            mixing.Compute();
            // The lane count is 8 for six bones, so the padding lanes are compared as well and
            // must not depend on old memory either.
            const size_t lanes = size_t(mixing.mOut.laneCount);
            std::vector<unsigned char> bytes;
            auto add = [&](const void* p, size_t n) {
                const auto* b = static_cast<const unsigned char*>(p);
                bytes.insert(bytes.end(), b, b + n);
            };
            add(mixing.mOut.pose.bones, lanes * 28);
            add(mixing.mOut.contributions, lanes * 4);
            add(mixing.mOut.additivePose.bones, lanes * 28);
            add(mixing.mOut.additiveContributions, lanes * 4);
            add(&mixing.mOut.coverage, sizeof mixing.mOut.coverage);
            add(&mixing.mOut.additiveCoverage, sizeof mixing.mOut.additiveCoverage);
            results.push_back(bytes);
            // The byte comparison would also pass if both runs produced the same NaN, so the bones
            // are tested for it separately.
            for (int32_t b = 0; b < 6; ++b) {
                EXPECT_FALSE(std::isnan(mixing.Get(mixing.mOut.pose, b).mTrans.x)) << c.name << ", bone " << b;
                EXPECT_FALSE(std::isnan(mixing.Get(mixing.mOut.additivePose, b).mRot.w)) << c.name << ", bone " << b;
                EXPECT_FALSE(std::isnan(mixing.mOut.additiveContributions[b])) << c.name << ", bone " << b;
            }
            mixing.mMixer.reset();
        }
        // Compares raw bytes rather than values with a tolerance, so the two runs must agree to
        // the last bit.
        EXPECT_EQ(results[0], results[1]) << c.name;
    }
}

TEST_F(SkeletonPoseMixingTest, OneAdditiveEntryScalesItsAdditiveContributionsByItsBonesGroupWeights) {
    // The bones' resource-group weights, as a chore resource of groups hands them to a whole-pose value.
    alignas(16) const float weights[4] = {0.5f, 1.0f, 0.25f, 0.0f};
    struct Case {
        float additiveMix;
        float expected[4]; // 1 + (mix - 1) × weight
    };
    // At mix 0.5 a weight of 0.25 gives 1 - 0.5 x 0.25 = 0.875. Mix 0 with weight 1 blocks
    // everything below, and weight 0 passes everything on at any mix.
    const Case cases[] = {
        {0.5f, {0.75f, 0.5f, 0.875f, 1.0f}},
        {0.0f, {0.5f, 0.0f, 0.75f, 1.0f}},
    };
    for (const Case& c : cases) {
        Mixing mixing(4);
        auto controller = mixertest::Playing(5, 1.0f, c.additiveMix);
        PoseValue value({{0, At(1)}, {1, At(2)}, {2, At(3)}, {3, At(4)}});
        value.mFlags |= Base::eValueAdditive;
        // The count of 4 supplies one weight per bone; calls elsewhere without weights pass null.
        mixing.mMixer->AddValue(controller.get(), &value, Handle<TransitionMap>(), weights, 4);
        mixing.Compute();
        EXPECT_EQ(value.mCalls, 1);
        for (int32_t b = 0; b < 4; ++b)
            EXPECT_NEAR(mixing.mOut.additiveContributions[b], c.expected[b], 1e-6f)
                << "mix " << c.additiveMix << ", bone " << b;
        // The controller and the value are destroyed before mixing, so the mixer is emptied while
        // both still exist.
        mixing.mMixer.reset();
    }
}

struct Group {
    const char* name;
    int32_t priority;
    float slope; // the curve maps d to slope × d
};

TransitionMap MapOf(const std::vector<Group>& groups) {
    TransitionMap map;
    for (const Group& g : groups) {
        // Indexing creates the entry if it is not there yet; a repeated name would overwrite the
        // earlier priority.
        TransitionMap::TransitionMapInfo& info = map.mTransitionRemappers[String(g.name)];
        info.mGroupPriority = g.priority;
        // The straight curve of the case replaces a new remapper's own default keys.
        info.mRemapper.mRemapKeys.mSamples.Clear();
        // Two knots, at (0, 0) and (1, slope), make the curve a straight line: slope 2 turns 0.5
        // into 1.0 and slope 0.2 turns it into 0.1.
        EXPECT_TRUE(info.mRemapper.mRemapKeys.AddSample(0.0f, 0.0f, eTangentKnot));
        EXPECT_TRUE(info.mRemapper.mRemapKeys.AddSample(1.0f, g.slope, eTangentKnot));
    }
    return map;
}

TEST_F(SkeletonPoseMixingTest, GroupFactorsFollowTheBestGroupABoneBelongsTo) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> membership;
        std::vector<Group> groups;
        float factor; // for d = 0.5
    };
    // The slopes tell which group was chosen: 1.0 means the one of slope 2, 0.1 the one of slope
    // 0.2, and 0.5 that no group applied. Membership counts from 0.5 on, and a later group
    // replaces an earlier one only with a strictly higher priority.
    const Case cases[] = {
        {"an empty map keeps d", {{"arms", 1.0f}}, {}, 0.5f},
        {"membership 0.49 is ignored", {{"arms", 0.49f}}, {{"arms", 3, 2.0f}}, 0.5f},
        {"membership 0.5 is used", {{"arms", 0.5f}}, {{"arms", 3, 2.0f}}, 1.0f},
        {"priority 7 beats 3", {{"arms", 1.0f}, {"body", 1.0f}}, {{"arms", 7, 0.2f}, {"body", 3, 2.0f}}, 0.1f},
        {"priority 7 beats 3 after it in key order", {{"arms", 1.0f}, {"body", 1.0f}}, {{"arms", 3, 2.0f}, {"body", 7, 0.2f}}, 0.1f},
        {"a tie keeps the first in key order", {{"arms", 1.0f}, {"body", 1.0f}}, {{"arms", 4, 0.2f}, {"body", 4, 2.0f}}, 0.1f},
        {"a group without settings (0) beats none", {{"arms", 1.0f}}, {{"arms", 0, 0.2f}}, 0.1f},
        {"a group the bone is not in changes nothing", {{"legs", 1.0f}}, {{"arms", 5, 0.2f}}, 0.5f},
    };
    for (const Case& c : cases) {
        Skeleton skeleton = SkeletonOfNames(Bones(2));
        // Only bone 1 joins the groups, which leaves bone 0 as the untouched comparison.
        for (const auto& [group, weight] : c.membership) skeleton.mEntries[1].mResourceGroupMembership[String(group)] = weight;
        TransitionMap map = MapOf(c.groups);
        // Starts at zero so that the checks on lanes 2 and 3 show the function fills the whole
        // group of four, even past the skeleton's two bones.
        float factors[4] = {};
        SkeletonPoseMix::GroupFactors(&skeleton, 0, 0.5f, &map, factors);
        EXPECT_NEAR(factors[1], c.factor, 1e-6f) << c.name;
        EXPECT_EQ(factors[0], 0.5f) << c.name << ": a bone in no group";
        EXPECT_EQ(factors[2], 0.5f) << c.name << ": past the last bone";
        EXPECT_EQ(factors[3], 0.5f) << c.name << ": past the last bone";
    }
    Skeleton skeleton = SkeletonOfNames(Bones(1));
    float factors[4] = {};
    // A null map is allowed and gives the plain value in all four lanes.
    SkeletonPoseMix::GroupFactors(&skeleton, 0, 0.25f, nullptr, factors);
    for (float f : factors) EXPECT_EQ(f, 0.25f) << "no map";
}

// A transition map given with a mixer entry reshapes that entry's weight for the bones of its groups, and only
// for them: the whole road from AddValue (which links the map) to the mixed pose.
TEST_F(SkeletonPoseMixingTest, AnEntrysTransitionMapReshapesTheWeightOfItsGroupsBones) {
    // The table and its empty record have to exist before a handle is made for the map.
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    auto map = std::make_unique<TransitionMap>(MapOf({{"arms", 0, 2.0f}}));
    Handle<TransitionMap> handle(HandleObjectInfoTable::CreateForObject(map.get(), TypeDescriptionOf<TransitionMap>(),
                                                                        true, Symbol("arms.tmap")));
    ASSERT_FALSE(handle.IsEmpty());
    struct Case {
        const char* name;
        bool withMap;
        float armWeight; // bone 1, in "arms"; bone 0 is in no group and keeps the controller's 0.5
    };
    // The curve of slope 2 lifts the arm's 0.5 to 1.0 when the map is given; without it both bones
    // stay at 0.5.
    for (const Case& c : {Case{"without a map", false, 0.5f}, Case{"with the map", true, 1.0f}}) {
        SCOPED_TRACE(c.name);
        auto controller = mixertest::Playing(1, 0.5f);
        PoseValue pose({{0, At(4)}, {1, At(4)}});
        Mixing mixing(4);
        // Joins the arm bone to the group before AddValue, so the membership is in place when the
        // map is linked and mixed.
        mixing.mSkeleton.mEntries[1].mResourceGroupMembership[String("arms")] = 1.0f;
        mixing.mMixer->AddValue(controller.get(), &pose, c.withMap ? handle : Handle<TransitionMap>(), nullptr, 1);
        mixing.Compute();
        EXPECT_EQ(pose.mCalls, 1);
        EXPECT_NEAR(mixing.mOut.contributions[0], 0.5f, 1e-6f);
        EXPECT_NEAR(mixing.mOut.contributions[1], c.armWeight, 1e-6f);
    }
    // The map is the test's: its record forgets it before it goes.
    handle.GetHandleObjectInfo()->mpObject.store(nullptr);
    // The handle is released before the table it refers to is destroyed.
    handle.Clear();
    testsupport::DeleteObjectsAndDestroyHandleTable();
}

// Skeleton files read on the "Load" pool's workers (with their bind data derived there) while the main
// thread mixes and poses another skeleton frame after frame.
TEST_F(SkeletonPoseMixingTest, SkeletonsReadOnTheLoadPoolWhileOthersPose) {
    Skeleton written = SkeletonOfNames({Symbol("root"), Symbol("arm"), Symbol("hand")}, {-1, 0, 1});
    // Places the arm 2 away from its parent, which gives the workers a known bone length to check
    // after deriving the bind data.
    written.mEntries[1].mLocalPos = Vector3(2, 0, 0);
    written.mEntries[2].mResourceGroupMembership[String("Arms")] = 1.0f;
    const metatest::Bytes file = metatest::WriteObject(&written, TypeDescriptionOf<Skeleton>());
    ASSERT_FALSE(file.empty());

    // Pools are created only if there are none, and only pools created here are destroyed at the
    // end, so pools set up elsewhere are left alone.
    const bool ownPools = ThreadPool::Get(ThreadPool::ePool_Load) == nullptr;
    if (ownPools) ThreadPool::CreatePools(4);
    ThreadPool* pool = ThreadPool::Get(ThreadPool::ePool_Load);
    ASSERT_NE(pool, nullptr);
    // All that the workers and the main thread share: the file, which is only read, and two atomic
    // counters. It reaches the work item through the data pointer, because a lambda passed as a
    // plain function cannot capture.
    struct Shared {
        const metatest::Bytes* mpFile = nullptr;
        std::atomic<int32_t> mDone{0};
        std::atomic<int32_t> mWhole{0};
    } shared;
    shared.mpFile = &file;
    int32_t queued = 0;
    // Counts only the items the pool accepted, so the wait below does not hang on an item that
    // never ran.
    for (int32_t i = 0; i < 200; ++i)
        queued += pool->QueueWorkItem(
                      [](void* data) {
                          auto* shared = static_cast<Shared*>(data);
                          // Each item reads into a skeleton of its own, so the workers do not
                          // write to shared skeleton data.
                          Skeleton read;
                          if (metatest::ReadObject(*shared->mpFile, &read, TypeDescriptionOf<Skeleton>()) == eMetaOp_Succeed &&
                              read.GetEntryCount() == 3 && read.mEntries[2].mParentIndex == 1) {
                              read.ComputeBindData();
                              if (std::fabs(read.mEntries[1].mBoneLength - 2.0f) < 1e-5f)
                                  shared->mWhole.fetch_add(1, std::memory_order_relaxed);
                          }
                          // Counted last and also for a failed read, so the wait ends either way.
                          // The release pairs with the acquire in the wait: once all items are
                          // seen as done, their relaxed additions to mWhole are visible too.
                          shared->mDone.fetch_add(1, std::memory_order_release);
                      },
                      &shared)
                      ? 1
                      : 0;

    // The values and controllers outlive the instance whose mixers hold them.
    auto low = mixertest::Playing(1, 1.0f);
    auto high = mixertest::Playing(3, 0.5f);
    auto arm = Bone("b1", At(1));
    arm->mFlags |= Base::eValueNoNameCollect; // keeps skeleton scale, as the whole pose leaves it
    // Names all eight bones of the posed skeleton, so this layer fills both groups and every lane
    // has something below the arm.
    PoseValue every({{0, At(2)}, {1, At(2)}, {2, At(2)}, {3, At(2)}, {4, At(2)}, {5, At(2)}, {6, At(2)}, {7, At(2)}});
    Skeleton posed = SkeletonOfNames(Bones(8));
    posed.ComputeBindData();
    // The instance must be freed with EngineDelete, which the default deleter would not call.
    struct Deleter {
        void operator()(SkeletonInstance* instance) const { EngineDelete(instance); }
    };
    std::unique_ptr<SkeletonInstance, Deleter> instance(posed.CreateInstance(nullptr, nullptr, nullptr));
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->AddAnimatedValue(low.get(), &every));
    ASSERT_TRUE(instance->AddAnimatedValue(high.get(), arm.get()));
    int32_t frame = 0;
    // Goes on until every accepted item is done and at least 20 frames have run, so a fast pool
    // cannot cut the posing short.
    const bool finished = WaitUntil([&] {
        instance->Update(false, true);
        ++frame;
        return shared.mDone.load(std::memory_order_acquire) == queued && frame >= 20;
    });
    EXPECT_TRUE(finished) << shared.mDone.load() << " of " << queued;
    // Every accepted item must have read a whole skeleton with the right parent and bone length,
    // not merely have finished.
    EXPECT_EQ(shared.mWhole.load(), queued);
    EXPECT_GT(queued, 0);
    EXPECT_GE(every.mCalls, 20);
    // The arm layer has the higher priority at contribution 0.5, so x is 0.5 x 1 + 0.5 x 2 = 1.5.
    EXPECT_NEAR(instance->mNodes[1].mPose.mTrans.x, 1.5f, 1e-5f);
    // The instance gives up its values while the controllers are still alive.
    instance->RemoveControllerValues(low.get());
    instance->RemoveControllerValues(high.get());
    if (ownPools) ThreadPool::DestroyPools();
}

} // namespace skeletonposemixingtest
