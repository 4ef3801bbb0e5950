#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

class Skeleton;
struct SkeletonPoseResult;

// The keyframed value of a whole skeleton pose, loaded from animation files: a list of bones by name and
// keys that hold one transform and one tangent mode per bone. It poses a SkeletonPoseResult of whichever
// skeleton plays it; bone indices are looked up once per skeleton.
class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
    struct BoneEntry {
        static constexpr uint32_t eHomogeneous = 0x200; // CollectNames leaves the bone out

        Symbol mName;
        uint32_t mFlags = 0;
        int32_t mSkeletonIndex = -1; // in the skeleton last resolved for; not stored
    };

    struct Sample {
        Sample() = default;
        // Each inner array takes the source's count and capacity, in storage of its own.
        Sample(const Sample& other) = default;
        // Each inner array keeps its storage when that holds at least the source's capacity, otherwise takes
        // storage of the source's capacity. When that storage cannot be had, that array stays as it was.
        Sample& operator=(const Sample& other);

        float mTime = 0.0f;
        float mRecipTimeToNextSample = 1.0f;
        DCArray<Transform> mValues; // one per bone
        DCArray<int> mTangents;     // one tangent mode per bone
    };

    SkeletonPoseValue() = default;
    // The copy resolves its bones again.
    SkeletonPoseValue(const SkeletonPoseValue& other);
    SkeletonPoseValue& operator=(const SkeletonPoseValue&) = delete;

    void CollectNames(Set<Symbol>& names) const override;
    MetaClassDescription* GetValueType() const override;
    // `result` is a SkeletonPoseResult whose pose block is allocated; `contribution` has one weight per
    // skeleton bone. Nothing is written without keys, and keys whose arrays are shorter than the bone list
    // leave the missing bones alone.
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetTypeDescription() const override;
    float GetFirstKeyTime() const override { return mSamples.mSize > 0 ? mSamples[0].mTime : 10000.0f; }
    float GetLastKeyTime() const override { return mSamples.mSize > 0 ? mSamples[mSamples.mSize - 1].mTime : 0.0f; }

    void ResolveBoneIndices(const Skeleton* skeleton);
    // Writes one transform per bone entry (in mBones order; `count` of them) into the pose.
    void WritePose(SkeletonPoseResult& pose, const Transform* values, int32_t count, const float* contribution) const;
    // Recomputes every key's mRecipTimeToNextSample from the key times.
    void UpdateRecipTimes();

    DCArray<BoneEntry> mBones;
    DCArray<Sample> mSamples;

private:
    const Skeleton* mpResolvedFor = nullptr;
};

template <>
struct MetaTypeName<SkeletonPoseValue::BoneEntry> {
    static constexpr auto kName = MetaName("SkeletonPoseValue::BoneEntry");
};
template <>
struct MetaTypeSetUp<SkeletonPoseValue::BoneEntry> {
    static void Describe(MetaTypeBuilder<SkeletonPoseValue::BoneEntry>& b);
};
template <>
struct MetaTypeName<SkeletonPoseValue> {
    static constexpr auto kName = MetaName("SkeletonPoseValue");
};
template <>
struct MetaTypeSetUp<SkeletonPoseValue> {
    static void Describe(MetaTypeBuilder<SkeletonPoseValue>& b);
};

template <>
struct MetaTypeName<SkeletonPoseValue::Sample> {
    static constexpr auto kName = MetaName("SkeletonPoseValue::Sample");
};
template <>
struct MetaTypeSetUp<SkeletonPoseValue::Sample> {
    static void Describe(MetaTypeBuilder<SkeletonPoseValue::Sample>& b);
};
