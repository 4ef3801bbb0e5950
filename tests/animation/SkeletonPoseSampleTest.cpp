/*
 * Tests keyframed skeleton poses, from one key up to a posed skeleton. The first half builds keys
 * with Key and checks how their two parallel arrays come through assignment, moves inside an
 * array, and a write and read. The second half builds a three-bone value with Track, evaluates it
 * into the scratch-stack pose held by Posed, and compares x translations, contributions and
 * coverage. Both builders encode key and bone in the numbers they store, so data taken from the
 * wrong place shows up as a wrong number.
 */
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/containers/ContainerMeta.h"

#include "meta/MetaStreamTestSupport.h"
#include "animation/SkeletonTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace skeletonposesampletest {

class SkeletonPoseSampleTest : public MetaRegistered {};

using Sample = SkeletonPoseValue::Sample;

// A key of the given time whose bones carry that time in their translations and modes.
Sample Key(float time, int32_t bones, int32_t capacity) {
    // Bone 2 of a key at time 2 gets translation (2, 2, 0) and mode 22. These modes are markers
    // for telling elements apart; the tests that use them never evaluate the key.
    Sample key;
    key.mTime = time;
    EXPECT_TRUE(key.mValues.Reserve(capacity));
    EXPECT_TRUE(key.mTangents.Reserve(capacity));
    for (int32_t b = 0; b < bones; ++b) {
        key.mValues.Push(Transform(Quaternion(), Vector3(time, float(b), 0.0f)));
        key.mTangents.Push(int(time) * 10 + b);
    }
    return key;
}

TEST_F(SkeletonPoseSampleTest, AssignmentKeepsStorageThatIsLargeEnough) {
    struct Case {
        int32_t targetCapacity, sourceCapacity, expectedCapacity;
        bool keepsStorage;
    };
    // Capacity decides, not size: three elements would fit a target of 10, yet a source capacity
    // of 16 replaces the storage. In the last row Reserve gets 0, so the two pushes allocate by
    // themselves, and assignment still ends at the source's six.
    const Case cases[] = {{16, 10, 16, true}, {10, 16, 16, false}, {4, 4, 4, true}, {0, 6, 6, false}};
    for (const Case& c : cases) {
        Sample target = Key(1.0f, 2, c.targetCapacity);
        const Sample source = Key(2.0f, 3, c.sourceCapacity);
        const Transform* before = target.mValues.mpStorage;
        target = source;
        EXPECT_EQ(target.mValues.mCapacity, c.expectedCapacity) << c.targetCapacity << " " << c.sourceCapacity;
        EXPECT_EQ(target.mTangents.mCapacity, c.expectedCapacity);
        EXPECT_EQ(target.mValues.mpStorage == before, c.keepsStorage && before) << c.targetCapacity;
        EXPECT_EQ(target.mValues.mSize, 3);
        // 2 * 10 + 2, from the source's third bone; the target had just two bones before, so this
        // element lies past its old end.
        EXPECT_EQ(target.mTangents[2], 22);
        EXPECT_EQ(target.mValues[2].mTrans.y, 2.0f);
        EXPECT_EQ(target.mTime, 2.0f);
    }
    // A copy takes the source's count and capacity in storage of its own.
    const Sample source = Key(3.0f, 2, 9);
    const Sample copy(source);
    EXPECT_EQ(copy.mValues.mCapacity, 9);
    // With shared storage, changing or destroying one key would reach into the other.
    EXPECT_NE(copy.mValues.mpStorage, source.mValues.mpStorage);
}

TEST_F(SkeletonPoseSampleTest, KeyArrayMovesWholeKeys) {
    DCArray<Sample> keys;
    // Key i has i + 1 bones, so the keys differ in length as well as time. After the removal,
    // index 1 holds the former key 2: three bones, the last with mode 22.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(keys.Push(Key(float(i), i + 1, 4)));
    ContainerInterface& face = keys;
    // A key owns two arrays, so closing the gap has to carry both of them along with the time.
    face.RemoveElement(0);
    ASSERT_EQ(keys.mSize, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(keys[i].mTime, float(i + 1));
        ASSERT_EQ(keys[i].mValues.mSize, i + 2);
        EXPECT_EQ(keys[i].mValues[i + 1].mTrans.x, float(i + 1));
        EXPECT_EQ(keys[i].mTangents[i + 1], (i + 1) * 10 + i + 1);
    }
    // With null arguments the new element is a default key with empty arrays. The key of time 1
    // shifts to index 1 and keeps mode 11 for its bone 1.
    ASSERT_TRUE(face.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(keys[0].mValues.mSize, 0);
    EXPECT_EQ(keys[0].mTangents.mSize, 0);
    EXPECT_EQ(keys[1].mTangents[1], 11);
}

TEST_F(SkeletonPoseSampleTest, KeysStoreTimeReciprocalTransformsAndModes) {
    MetaClassDescription* type = TypeDescriptionOf<Sample>();
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("SkeletonPoseValue::Sample"));
    const char* names[] = {"mTime", "mRecipTimeToNextSample", "mValues", "mTangents"};
    // Walking the linked list pins the order of the members as well as their names, and the null
    // after the last name rules out a further member.
    MetaMemberEntry* m = type->mpFirstMember;
    for (const char* name : names) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, name);
        m = m->mpNextMember;
    }
    EXPECT_EQ(m, nullptr);

    DCArray<Sample> keys;
    keys.Push(Key(0.0f, 2, 2));
    keys.Push(Key(1.0f, 1, 1));
    // Key does not set the reciprocal; 1 fits the gap from time 0 to time 1.
    keys[0].mRecipTimeToNextSample = 1.0f;
    MetaClassDescription* arrayType = TypeDescriptionOf<DCArray<Sample>>();
    const Bytes file = WriteObject(&keys, arrayType);
    DCArray<Sample> read;
    ASSERT_EQ(ReadObject(file, &read, arrayType), eMetaOp_Succeed);
    ASSERT_EQ(read.mSize, 2);
    EXPECT_EQ(read[0].mValues[1].mTrans.y, 1.0f);
    EXPECT_EQ(read[1].mTangents[0], 10);
    // Writing the read array again and comparing bytes covers what is not checked singly, such as
    // the reciprocal.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&read, arrayType)), DefaultSectionOf(file));
}

} // namespace skeletonposesampletest

namespace skeletonposevaluetest {

using Base = AnimationValueInterfaceBase;
using Sample = SkeletonPoseValue::Sample;

class SkeletonPoseValueTest : public MetaRegistered {};

// Bones "b1", "b0" and "gone" (no such bone in the skeleton); key k at time times[k] puts bone entry e at
// x = 10k + e + 1, with every bone's tangent mode the key's.
SkeletonPoseValue Track(const std::vector<float>& times, const std::vector<int>& modes) {
    SkeletonPoseValue value;
    value.SetValueKind(8);
    // The order differs from the skeleton's b0, b1, b2, so matching bones by position instead of
    // name would give wrong x values.
    for (const char* name : {"b1", "b0", "gone"}) {
        SkeletonPoseValue::BoneEntry* bone = value.mBones.AddElement();
        bone->mName = name;
    }
    for (size_t k = 0; k < times.size(); ++k) {
        Sample* key = value.mSamples.AddElement();
        key->mTime = times[k];
        for (int e = 0; e < 3; ++e) {
            key->mValues.Push(Transform(Quaternion(), Vector3(10.0f * float(k) + float(e) + 1.0f, 0.0f, 0.0f)));
            key->mTangents.Push(modes[k]);
        }
    }
    // Comes after the keys are filled, because each reciprocal depends on the time of the key that
    // follows.
    value.UpdateRecipTimes();
    return value;
}

// A skeleton with a pose on the scratch stack. The mark is taken before the pose allocates and
// rewound on destruction, so each loop pass gives its memory back. mSkeleton must stay declared
// ahead of mPose, which is built from its address.
struct Posed {
    Posed() : mSkeleton(SkeletonOfNames({Symbol("b0"), Symbol("b1"), Symbol("b2")})), mMark(ScratchStack::Mark()), mPose(&mSkeleton) {
        EXPECT_TRUE(mPose.AllocatePoseAndAdditive());
    }
    ~Posed() { ScratchStack::Rewind(mMark); }
    // The index is the skeleton's bone index, not the track's entry: bone 0 is b0, which is entry
    // 1 of the track.
    float X(int32_t bone, bool additive = false) const {
        Transform t;
        (additive ? mPose.additivePose : mPose.pose).GetBone(t, bone);
        return t.mTrans.x;
    }
    Skeleton mSkeleton;
    uint32_t mMark;
    SkeletonPoseResult mPose;
};

TEST_F(SkeletonPoseValueTest, KeysPoseTheirBonesByTimeAndTangentMode) {
    struct Case {
        const char* name;
        std::vector<float> times;
        std::vector<int> modes;
        float time;
        float b0; // bone b0 is entry 1: 10k + 2
    };
    // At 1.25 the knots give 12 + 0.25 * (22 - 12) = 14.5. At 0.9 the earlier key's stepped mode
    // governs, although the next key is a knot, so key 0's 2 holds.
    const Case cases[] = {
        {"before the first key", {0, 1, 2}, {eTangentKnot, eTangentKnot, eTangentKnot}, -1.0f, 2.0f},
        {"at the last key's time", {0, 1, 2}, {eTangentSmooth, eTangentSmooth, eTangentSmooth}, 2.0f, 22.0f},
        {"after the last key", {0, 1, 2}, {eTangentKnot, eTangentKnot, eTangentKnot}, 7.0f, 22.0f},
        {"knots interpolate straight", {0, 1, 2}, {eTangentKnot, eTangentKnot, eTangentKnot}, 1.25f, 14.5f},
        {"a stepped key holds", {0, 1, 2}, {eTangentStepped, eTangentKnot, eTangentKnot}, 0.9f, 2.0f},
        {"smooth keys on an even line stay on it", {0, 1, 2, 3}, {eTangentSmooth, eTangentSmooth, eTangentSmooth, eTangentSmooth}, 1.5f, 17.0f},
        {"a gap of 1e-4 or less holds the earlier key", {0, 0.00005f, 1}, {eTangentKnot, eTangentKnot, eTangentKnot}, 0.00004f, 2.0f},
        {"one key answers at every time", {3}, {eTangentKnot}, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SkeletonPoseValue value = Track(c.times, c.modes);
        Posed posed;
        value.ComputeValue(&posed.mPose, nullptr, c.time, DefaultBoneWeights());
        EXPECT_NEAR(posed.X(0), c.b0, 1e-4f) << c.name;
        EXPECT_NEAR(posed.X(1), c.b0 - 1.0f, 1e-4f) << c.name;
        EXPECT_EQ(posed.mPose.contributions[2], 0.0f) << c.name << ": b2 has no track";
        EXPECT_EQ(posed.mPose.coverage, SkeletonPoseResult::eCoveragePartial) << c.name;
    }
    // A gap of exactly 0.0001 still counts as too short and gets reciprocal 0, which leaves the
    // later key no share.
    EXPECT_EQ(Track({0, 0.0001f, 1}, {0, 0, 0}).mSamples[0].mRecipTimeToNextSample, 0.0f);
    // The last key has no successor and gets 1, not the 2 that its neighbours' gaps of 0.5 would
    // give.
    EXPECT_EQ(Track({0, 0.5f, 1}, {0, 0, 0}).mSamples[2].mRecipTimeToNextSample, 1.0f);
}

TEST_F(SkeletonPoseValueTest, AdditiveTracksWriteScaledAdditiveBonesOnly) {
    SkeletonPoseValue value = Track({0}, {eTangentKnot});
    value.mFlags |= Base::eValueAdditive;
    Posed posed;
    // One weight per lane: three bones fill one group of four. Entry 1 (b0) has x = 2 and comes
    // out as 1; entry 0 (b1) has 1 and comes out as 0.5.
    float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    value.ComputeValue(&posed.mPose, nullptr, 0.0f, half);
    EXPECT_EQ(posed.X(0, true), 1.0f);
    EXPECT_EQ(posed.X(1, true), 0.5f);
    EXPECT_EQ(posed.X(0), 0.0f);
    EXPECT_EQ(posed.mPose.contributions[0], 0.0f);
    // The weight scales the translation while the additive contribution stays 1. The main pose
    // gets nothing, hence its coverage of none.
    EXPECT_EQ(posed.mPose.additiveContributions[0], 1.0f);
    EXPECT_EQ(posed.mPose.coverage, SkeletonPoseResult::eCoverageNone);
}

TEST_F(SkeletonPoseValueTest, StoresBonesAndKeysAndCollectsOnlyPlainBones) {
    MetaClassDescription* type = TypeDescriptionOf<SkeletonPoseValue>();
    const char* names[] = {"Baseclass_AnimationValueInterfaceBase", "mBones", "mSamples"};
    MetaMemberEntry* m = type->mpFirstMember;
    for (const char* name : names) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, name);
        m = m->mpNextMember;
    }
    EXPECT_EQ(m, nullptr);

    SkeletonPoseValue value = Track({0, 1}, {eTangentKnot, eTangentStepped});
    // Entry 1 is b0, so b1 and "gone" remain. "gone" is collected too, since CollectNames is given
    // no skeleton to look it up in.
    value.mBones[1].mFlags = SkeletonPoseValue::BoneEntry::eHomogeneous;
    Set<Symbol> collected;
    value.CollectNames(collected);
    EXPECT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected.count(Symbol("b0")), 0u);

    const Bytes file = WriteObject(&value, type);
    SkeletonPoseValue read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    ASSERT_EQ(read.mBones.mSize, 3);
    EXPECT_EQ(read.mBones[1].mName, Symbol("b0"));
    EXPECT_EQ(read.mBones[1].mFlags, SkeletonPoseValue::BoneEntry::eHomogeneous);
    ASSERT_EQ(read.mSamples.mSize, 2);
    // Key 1, entry 2: 10 * 1 + 2 + 1.
    EXPECT_EQ(read.mSamples[1].mValues[2].mTrans.x, 13.0f);
    EXPECT_EQ(read.mSamples[1].mTangents[0], int(eTangentStepped));
    EXPECT_EQ(read.GetValueKind(), 8);
}

} // namespace skeletonposevaluetest
