#include "GameEngine/animation/SkeletonPoseValue.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <algorithm>
#include <memory>
#include <type_traits>

namespace {

// Copies the elements of source into target, reusing target's storage when it is at least as large as the
// source's. False, and target as it was, when larger storage cannot be had.
template <class T>
bool AssignKeepingStorage(DCArray<T>& target, const DCArray<T>& source) {
    static_assert(std::is_trivially_copyable_v<T>, "pose keys hold plain values");
    if (&target == &source) return true;
    const int32_t sourceCapacity = std::max(source.mCapacity, 0);
    if (target.mCapacity < sourceCapacity) {
        T* storage = DCArrayStorage<T>::Alloc(sourceCapacity);
        if (!storage) return false;
        DCArrayStorage<T>::Free(target.mpStorage);
        target.mpStorage = storage;
        target.mCapacity = sourceCapacity;
    }
    std::uninitialized_copy_n(source.mpStorage, source.mSize, target.mpStorage);
    target.mSize = source.mSize;
    return true;
}

} // namespace

SkeletonPoseValue::Sample& SkeletonPoseValue::Sample::operator=(const Sample& other) {
    mTime = other.mTime;
    mRecipTimeToNextSample = other.mRecipTimeToNextSample;
    AssignKeepingStorage(mValues, other.mValues);
    AssignKeepingStorage(mTangents, other.mTangents);
    return *this;
}

// All four members are stored, the reciprocal among them.
void MetaTypeSetUp<SkeletonPoseValue::Sample>::Describe(MetaTypeBuilder<SkeletonPoseValue::Sample>& b) {
    using Sample = SkeletonPoseValue::Sample;
    b.Member("mTime", &Sample::mTime);
    b.Member("mRecipTimeToNextSample", &Sample::mRecipTimeToNextSample);
    b.Member("mValues", &Sample::mValues);
    b.Member("mTangents", &Sample::mTangents);
}

template struct MetaTypeSetUp<DCArray<Transform>>;
template MetaClassDescription* TypeDescriptionOf<DCArray<Transform>>();
template struct MetaTypeSetUp<DCArray<SkeletonPoseValue::Sample>>;
template MetaClassDescription* TypeDescriptionOf<DCArray<SkeletonPoseValue::Sample>>();
