#include "GameEngine/animation/SkeletonPoseValue.h"
#include "GameEngine/containers/ContainerMeta.h"

#include "meta/MetaStreamTestSupport.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace skeletonposesampletest {

class SkeletonPoseSampleTest : public MetaRegistered {};

using Sample = SkeletonPoseValue::Sample;

// A key of the given time whose bones carry that time in their translations and modes.
Sample Key(float time, int32_t bones, int32_t capacity) {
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
        EXPECT_EQ(target.mTangents[2], 22);
        EXPECT_EQ(target.mValues[2].mTrans.y, 2.0f);
        EXPECT_EQ(target.mTime, 2.0f);
    }
    // A copy takes the source's count and capacity in storage of its own.
    const Sample source = Key(3.0f, 2, 9);
    const Sample copy(source);
    EXPECT_EQ(copy.mValues.mCapacity, 9);
    EXPECT_NE(copy.mValues.mpStorage, source.mValues.mpStorage);
}

TEST_F(SkeletonPoseSampleTest, KeyArrayMovesWholeKeys) {
    DCArray<Sample> keys;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(keys.Push(Key(float(i), i + 1, 4)));
    ContainerInterface& face = keys;
    face.RemoveElement(0);
    ASSERT_EQ(keys.mSize, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(keys[i].mTime, float(i + 1));
        ASSERT_EQ(keys[i].mValues.mSize, i + 2);
        EXPECT_EQ(keys[i].mValues[i + 1].mTrans.x, float(i + 1));
        EXPECT_EQ(keys[i].mTangents[i + 1], (i + 1) * 10 + i + 1);
    }
    ASSERT_TRUE(face.InsertElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(keys[0].mValues.mSize, 0);
    EXPECT_EQ(keys[0].mTangents.mSize, 0);
    EXPECT_EQ(keys[1].mTangents[1], 11);
}

TEST_F(SkeletonPoseSampleTest, KeysStoreTimeReciprocalTransformsAndModes) {
    MetaClassDescription* type = TypeDescriptionOf<Sample>();
    EXPECT_EQ(type->mHash, testsupport::ReferenceNameHash("SkeletonPoseValue::Sample"));
    const char* names[] = {"mTime", "mRecipTimeToNextSample", "mValues", "mTangents"};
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
    keys[0].mRecipTimeToNextSample = 1.0f;
    MetaClassDescription* arrayType = TypeDescriptionOf<DCArray<Sample>>();
    const Bytes file = WriteObject(&keys, arrayType);
    DCArray<Sample> read;
    ASSERT_EQ(ReadObject(file, &read, arrayType), eMetaOp_Succeed);
    ASSERT_EQ(read.mSize, 2);
    EXPECT_EQ(read[0].mValues[1].mTrans.y, 1.0f);
    EXPECT_EQ(read[1].mTangents[0], 10);
    EXPECT_EQ(DefaultSectionOf(WriteObject(&read, arrayType)), DefaultSectionOf(file));
}

} // namespace skeletonposesampletest
