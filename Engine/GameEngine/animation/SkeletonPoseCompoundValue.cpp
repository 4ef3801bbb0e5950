/*
 * Evaluates a set of single-bone values as one skeleton pose. AddEntry sorts values into a regular
 * and an additive list, and ComputeValue maps each to a bone index, evaluates it and writes its
 * transform into the pose or additive pose of the result. The bone indices are cached for one
 * skeleton and looked up again when the skeleton or the membership changes.
 */
#include "GameEngine/animation/SkeletonPoseCompoundValue.h"

#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Console.h"

#include <algorithm>

namespace {

constexpr const char* kCompoundChannel = "Animation";

// A mixer that is not deleted here outlives the compound, so its parent link is cleared first.
void Forget(std::vector<SkeletonPoseCompoundValue::Entry>& entries) {
    for (SkeletonPoseCompoundValue::Entry& entry : entries) {
        AnimationValueInterfaceBase* value = entry.mpValue;
        if (!value) continue;
        if (AnimationMixerBase* mixer = value->AsMixer()) mixer->mpParentMixer = nullptr;
        if (value->HasFlags(AnimationValueInterfaceBase::eValueRuntimeCreated)) delete value;
    }
    entries.clear();
}

} // namespace

SkeletonPoseCompoundValue::~SkeletonPoseCompoundValue() {
    Forget(mEntries);
    Forget(mAdditiveEntries);
}

bool SkeletonPoseCompoundValue::AddEntry(AnimationValueInterfaceBase* value, float weight) {
    if (!value) return false;
    const bool homogeneous = value->HasFlags(eValueNoNameCollect);
    if (mEntries.empty() && mAdditiveEntries.empty()) {
        // While both lists are empty, the incoming value decides the setting. A value then dropped
        // for its weight leaves the lists empty, so the next one decides again.
        mFlags = homogeneous ? (mFlags | eValueNoNameCollect) : (mFlags & ~eValueNoNameCollect);
    } else if (HasFlags(eValueNoNameCollect) != homogeneous) {
        ConsoleMessage(1, kCompoundChannel, "Animation %s: Attempt to mix homogenous and non homogenous data in skeleton for bone %s\n",
                       "", value->mName.ToNameText());
        return false;
    }
    // From here on true does not mean stored: a value let go is not in either list, so the
    // destructor will not delete it. FindEntry tells whether the compound holds it.
    if (weight <= 1e-5f) return true;
    // The first value for a name wins, across both lists: a regular member keeps out a later
    // additive one for the same bone.
    if (FindEntry(value->mName)) return true;
    if (value->HasFlags(eValueNeedsSort)) ResolveIfDirty(value);
    if (value->HasFlags(eValueAdditive)) {
        mAdditiveEntries.push_back(Entry{value, weight, -1});
        mFlags |= eValueAdditive;
    } else {
        mEntries.push_back(Entry{value, weight, -1});
    }
    // The new entry still has index -1. Without this reset, ResolveBoneIndices would return early
    // for the same skeleton and the entry would be skipped in every evaluation.
    mpResolvedFor = nullptr;
    return true;
}

const SkeletonPoseCompoundValue::Entry* SkeletonPoseCompoundValue::FindEntry(const Symbol& name) const {
    for (const std::vector<Entry>* list : {&mEntries, &mAdditiveEntries})
        for (const Entry& entry : *list)
            if (entry.mpValue && entry.mpValue->mName == name) return &entry;
    return nullptr;
}

void SkeletonPoseCompoundValue::CollectNames(Set<Symbol>& names) const {
    for (const Entry& entry : mEntries) entry.mpValue->CollectNames(names);
    for (const Entry& entry : mAdditiveEntries) entry.mpValue->CollectNames(names);
}

MetaClassDescription* SkeletonPoseCompoundValue::GetValueType() const { return TypeDescriptionOf<SkeletonPose>(); }

MetaClassDescription* SkeletonPoseCompoundValue::GetTypeDescription() const {
    return TypeDescriptionOf<SkeletonPoseCompoundValue>();
}

// A member whose name the skeleton lacks is expected to get an index outside the bone range, which
// ComputeValue skips.
void SkeletonPoseCompoundValue::ResolveBoneIndices(const Skeleton* skeleton) {
    if (skeleton == mpResolvedFor) return;
    for (std::vector<Entry>* list : {&mEntries, &mAdditiveEntries})
        for (Entry& entry : *list) entry.mBoneIndex = skeleton ? skeleton->FindEntryIndex(entry.mpValue->mName) : -1;
    mpResolvedFor = skeleton;
}

void SkeletonPoseCompoundValue::ComputeValue(void* result, PlaybackController* controller, float time,
                                             const float* contribution) {
    auto* pose = static_cast<SkeletonPoseResult*>(result);
    if (!pose || !pose->skeleton || !pose->pose.bones || !pose->contributions || !contribution) return;
    ResolveBoneIndices(pose->skeleton);
    const int32_t bones = pose->skeleton->GetEntryCount();
    float sum = 0.0f;
    // Two members of one bone overwrite each other in list order.
    auto evaluate = [&](const Entry& entry, bool additive) {
        const int32_t j = entry.mBoneIndex;
        // A skipped bone keeps whatever its lane held before, so the caller's choice of allocation
        // decides what is read there.
        if (j < 0 || j >= bones || contribution[j] <= 1e-5f) return;
        ComputedValue<Transform> record;
        record.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        // The member's own weight scales the bone's: 0.5 with a contribution of 0.4 evaluates the
        // member at 0.2.
        const float weight = entry.mWeight * contribution[j];
        entry.mpValue->ComputeValue(&record, controller, time, &weight);
        if (additive) {
            // An additive member leaves the regular pose to the regular ones.
            if (pose->additivePose.bones) pose->additivePose.SetBone(j, record.mAdditiveValue);
            // Returning here also keeps additive members out of the contributions and the coverage
            // sum.
            return;
        }
        // The record weighs translation and rotation apart, but a pose has one contribution per
        // bone, so the larger counts: 0 and 0.7 give 0.7.
        const float w = std::max(record.mContribution, record.mRotationContribution);
        pose->pose.SetBone(j, record.mValue);
        pose->contributions[j] = w;
        sum += w;
    };
    for (const Entry& entry : mEntries) evaluate(entry, false);
    for (const Entry& entry : mAdditiveEntries) evaluate(entry, true);
    // A sum near zero gives eCoverageNone, which is 0, and leaves the result's coverage as it was.
    // With 8 lanes, a sum of 8 is full and 3.5 is partial.
    if (const int32_t coverage = SkeletonPoseResult::CoverageOf(sum, pose->laneCount)) pose->coverage = coverage;
}

// The members exist at run time only.
void MetaTypeSetUp<SkeletonPoseCompoundValue>::Describe(MetaTypeBuilder<SkeletonPoseCompoundValue>& b) {
    b.Lifetime(&kAnimationValueLifetime<SkeletonPoseCompoundValue>);
    b.Base<AnimationValueInterfaceBase>();
}
