/*
 * Plays keyframed poses: each sample holds a time and one transform per listed bone, and
 * ComputeValue finds the two samples around the requested time, interpolates every bone by its
 * tangent modes and passes the result to WritePose. Bones are listed by name, so
 * ResolveBoneIndices must map them to the given skeleton before WritePose can place them. Samples
 * have to be in ascending time order, with reciprocals that match their times. The remaining code
 * copies samples and describes the types to the meta system.
 */
#include "GameEngine/animation/SkeletonPoseValue.h"

#include "GameEngine/animation/CatmullRom.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/ThreadContext.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <memory>
#include <type_traits>

namespace {

// Copies the elements of source into target, reusing target's storage when it is at least as large as the
// source's. False, and target as it was, when larger storage cannot be had.
template <class T>
bool AssignKeepingStorage(DCArray<T>& target, const DCArray<T>& source) {
    static_assert(std::is_trivially_copyable_v<T>, "pose keys hold plain values");
    if (&target == &source) return true;
    // Capacities are compared, not sizes: a target of capacity 8 keeps its storage for a source of
    // capacity 4, and one of capacity 2 grows to 4.
    const int32_t sourceCapacity = std::max(source.mCapacity, 0);
    if (target.mCapacity < sourceCapacity) {
        // The new storage is obtained before the old is freed, which is what leaves the target
        // intact on failure.
        T* storage = DCArrayStorage<T>::Alloc(sourceCapacity);
        if (!storage) return false;
        DCArrayStorage<T>::Free(target.mpStorage);
        target.mpStorage = storage;
        target.mCapacity = sourceCapacity;
    }
    // Old elements are overwritten without being destroyed, which is valid because T is trivially
    // copyable.
    std::uninitialized_copy_n(source.mpStorage, source.mSize, target.mpStorage);
    target.mSize = source.mSize;
    return true;
}

// A rotation normalised; a squared norm below 1e-20 gives the identity.
Quaternion Normalised(const Quaternion& q) {
    const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n2 < 1e-20f) return Quaternion();
    const float n = 1.0f / std::sqrt(n2);
    return Quaternion(q.x * n, q.y * n, q.z * n, q.w * n);
}

// a reflected through b: the control point on the far side of b.
Transform Reflected(const Transform& a, const Transform& b) {
    Transform out;
    // Parameter 2 goes as far past b as a lies before it, matching the translation: a = 1 and b =
    // 3 give 5.
    a.mRot.Slerp(b.mRot, 2.0f, out.mRot);
    out.mTrans = b.mTrans * 2.0f - a.mTrans;
    return out;
}

} // namespace

SkeletonPoseValue::SkeletonPoseValue(const SkeletonPoseValue& other)
    : AnimationValueInterfaceBase(other), mBones(other.mBones), mSamples(other.mSamples) {}

void SkeletonPoseValue::CollectNames(Set<Symbol>& names) const {
    for (int32_t i = 0; i < mBones.mSize; ++i)
        if (!(mBones[i].mFlags & BoneEntry::eHomogeneous)) names.insert(mBones[i].mName);
}

MetaClassDescription* SkeletonPoseValue::GetValueType() const { return TypeDescriptionOf<SkeletonPose>(); }

MetaClassDescription* SkeletonPoseValue::GetTypeDescription() const { return TypeDescriptionOf<SkeletonPoseValue>(); }

void SkeletonPoseValue::ResolveBoneIndices(const Skeleton* skeleton) {
    // The skeleton is compared by address, so the lookup by name runs only when a different one is
    // passed. A bone the skeleton lacks gets -1, which WritePose skips.
    if (skeleton == mpResolvedFor) return;
    for (int32_t i = 0; i < mBones.mSize; ++i) mBones[i].mSkeletonIndex = skeleton ? skeleton->FindEntryIndex(mBones[i].mName) : -1;
    mpResolvedFor = skeleton;
}

// ComputeValue multiplies by these reciprocals where it would otherwise divide, so they must be
// refreshed whenever key times change. A gap of 0.5 gives 2; the last key has no successor and
// gets 1.
void SkeletonPoseValue::UpdateRecipTimes() {
    for (int32_t k = 0; k < mSamples.mSize; ++k) {
        const float gap = k + 1 < mSamples.mSize ? mSamples[k + 1].mTime - mSamples[k].mTime : 0.0f;
        // A gap too small to divide by holds the earlier key over it.
        mSamples[k].mRecipTimeToNextSample = k + 1 == mSamples.mSize ? 1.0f : (gap > 1e-4f ? 1.0f / gap : 0.0f);
    }
}

void SkeletonPoseValue::WritePose(SkeletonPoseResult& pose, const Transform* values, int32_t count,
                                  const float* contribution) const {
    const int32_t bones = pose.skeleton ? pose.skeleton->GetEntryCount() : 0;
    const int32_t n = std::min(count, mBones.mSize);
    if (HasFlags(eValueAdditive)) {
        if (!pose.additivePose.bones) return;
        for (int32_t e = 0; e < n; ++e) {
            const int32_t j = mBones[e].mSkeletonIndex;
            if (j < 0 || j >= bones) continue;
            // The contribution is applied to the transform itself, because the mixer chains
            // additive poses without weighting them again: a translation of 8 at 0.25 becomes 2,
            // and the rotation is slerped from the identity by the same amount.
            Transform add(Normalised(values[e].mRot), values[e].mTrans * contribution[j]);
            Quaternion::SlerpInto(add.mRot, Quaternion(), add.mRot, contribution[j]);
            pose.additivePose.SetBone(j, add);
        }
        // Reporting no coverage keeps the mixer from averaging this layer with regular poses.
        pose.coverage = SkeletonPoseResult::eCoverageNone;
        return;
    }
    float sum = 0.0f;
    for (int32_t e = 0; e < n; ++e) {
        const int32_t j = mBones[e].mSkeletonIndex;
        if (j < 0 || j >= bones) continue;
        pose.pose.SetBone(j, Transform(Normalised(values[e].mRot), values[e].mTrans));
        // Only bones listed here get a contribution, so a partial animation leaves the weights of
        // the others as they were.
        pose.contributions[j] = contribution[j];
        sum += contribution[j];
    }
    // A zero result leaves the coverage the pose came in with.
    if (const int32_t coverage = SkeletonPoseResult::CoverageOf(sum, pose.laneCount)) pose.coverage = coverage;
}

void SkeletonPoseValue::ComputeValue(void* result, PlaybackController*, float time, const float* contribution) {
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    if (!pose || !pose->skeleton || !pose->pose.bones || !pose->contributions || !contribution) return;
    const int32_t keys = mSamples.mSize;
    if (keys == 0) return;
    ResolveBoneIndices(pose->skeleton);
    // A sample may hold fewer values than there are bones; the smaller count keeps reads inside
    // both arrays.
    auto countOf = [&](const Sample& s) { return std::min({s.mValues.mSize, mBones.mSize}); };
    // Times outside the keys are clamped to the first or last sample, so the search below can rely
    // on having a key on either side.
    if (keys == 1 || time < mSamples[0].mTime) {
        WritePose(*pose, mSamples[0].mValues.mpStorage, countOf(mSamples[0]), contribution);
        return;
    }
    if (time >= mSamples[keys - 1].mTime) {
        WritePose(*pose, mSamples[keys - 1].mValues.mpStorage, countOf(mSamples[keys - 1]), contribution);
        return;
    }
    // The last key at or before the time; the time lies before the last key.
    int32_t lo = 0, hi = keys - 1;
    // Keeps mSamples[lo].mTime <= time < mSamples[hi].mTime. With keys at 0, 1, 2, 3 and time 1.5,
    // lo moves to 1, then hi to 2, and the loop ends with k = 1.
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        (mSamples[mid].mTime <= time ? lo : hi) = mid;
    }
    const int32_t k = lo;
    const Sample& a = mSamples[k];
    const Sample& b = mSamples[k + 1];
    const Sample* before = k > 0 ? &mSamples[k - 1] : nullptr;
    const Sample* after = k + 2 < keys ? &mSamples[k + 2] : nullptr;
    const int32_t count = std::min(countOf(a), countOf(b));
    // Between keys at 1.0 and 1.5 the reciprocal is 2, so time 1.25 gives u = 0.5.
    const float u = (time - a.mTime) * a.mRecipTimeToNextSample;
    const uint32_t mark = ScratchStack::Mark();
    // At least one element is requested, so a count of zero does not ask for an empty block.
    auto* values = static_cast<Transform*>(ScratchStack::Alloc(uint32_t(std::max(count, 1)) * sizeof(Transform), alignof(Transform)));
    if (!values) return;
    for (int32_t e = 0; e < count; ++e) {
        const Transform& p1 = a.mValues[e];
        const Transform& p2 = b.mValues[e];
        // g is the mode on leaving the earlier key, f on reaching the later one. A missing entry
        // counts as unknown and takes the reflected control point below.
        const int32_t g = e < a.mTangents.mSize ? a.mTangents[e] : eTangentUnknown;
        const int32_t f = e < b.mTangents.mSize ? b.mTangents[e] : eTangentUnknown;
        Transform& out = *new (values + e) Transform();
        if (g == eTangentKnot && f == eTangentKnot) {
            p1.mRot.Slerp(p2.mRot, u, out.mRot);
            out.mTrans = p1.mTrans + (p2.mTrans - p1.mTrans) * u;
        } else if (g == eTangentStepped) {
            out = p1;
        } else {
            Transform p0, p3;
            // A Catmull-Rom segment leaves p1 with half of p2 - p0 as its slope. Flat sets p0 = p2
            // for a slope of 0. The reflected point gives the straight-line slope: p1 = 1 and p2 =
            // 3 make p0 = -1, hence (3 + 1) / 2 = 2. Smooth uses the real neighbour, or p1 itself
            // where there is none.
            if (g == eTangentFlat) p0 = p2;
            else if (g == eTangentSmooth) p0 = before && e < before->mValues.mSize ? before->mValues[e] : p1;
            else p0 = Reflected(p2, p1);
            if (f == eTangentFlat) p3 = p1;
            else if (f == eTangentSmooth) p3 = after && e < after->mValues.mSize ? after->mValues[e] : p2;
            else p3 = Reflected(p1, p2);
            TransformCatmullRom segment;
            segment.Set(p0, p1, p2, p3);
            out = segment.Evaluate(u);
        }
    }
    // The values live in scratch memory, so they must be written out before the Rewind.
    WritePose(*pose, values, count, contribution);
    ScratchStack::Rewind(mark);
}

SkeletonPoseValue::Sample& SkeletonPoseValue::Sample::operator=(const Sample& other) {
    mTime = other.mTime;
    mRecipTimeToNextSample = other.mRecipTimeToNextSample;
    // Both arrays reuse their storage, so assigning samples over each other repeatedly allocates
    // only when an array has to grow.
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

// The skeleton index is found at run time.
void MetaTypeSetUp<SkeletonPoseValue::BoneEntry>::Describe(MetaTypeBuilder<SkeletonPoseValue::BoneEntry>& b) {
    b.Member("mName", &SkeletonPoseValue::BoneEntry::mName);
    b.Member("mFlags", &SkeletonPoseValue::BoneEntry::mFlags);
}

void MetaTypeSetUp<SkeletonPoseValue>::Describe(MetaTypeBuilder<SkeletonPoseValue>& b) {
    b.Lifetime(&kAnimationValueLifetime<SkeletonPoseValue>);
    b.Base<AnimationValueInterfaceBase>();
    b.Member("mBones", &SkeletonPoseValue::mBones);
    b.Member("mSamples", &SkeletonPoseValue::mSamples);
}

// Explicit instantiation emits the descriptions of these array types here, so other translation
// units can link to them.
template struct MetaTypeSetUp<DCArray<SkeletonPoseValue::BoneEntry>>;
template MetaClassDescription* TypeDescriptionOf<DCArray<SkeletonPoseValue::BoneEntry>>();
template struct MetaTypeSetUp<DCArray<Transform>>;
template MetaClassDescription* TypeDescriptionOf<DCArray<Transform>>();
template struct MetaTypeSetUp<DCArray<SkeletonPoseValue::Sample>>;
template MetaClassDescription* TypeDescriptionOf<DCArray<SkeletonPoseValue::Sample>>();
