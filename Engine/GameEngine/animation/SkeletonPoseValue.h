#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// The keyframed value of a whole skeleton pose. Its bones, evaluation and loading come with the skeleton
// code; here is the key that its key array holds: one time, and per bone a transform and a tangent mode.
class SkeletonPoseValue {
public:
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
};

template <>
struct MetaTypeName<SkeletonPoseValue::Sample> {
    static constexpr auto kName = MetaName("SkeletonPoseValue::Sample");
};
template <>
struct MetaTypeSetUp<SkeletonPoseValue::Sample> {
    static void Describe(MetaTypeBuilder<SkeletonPoseValue::Sample>& b);
};
