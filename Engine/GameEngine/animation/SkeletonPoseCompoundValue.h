#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"

#include <cstdint>
#include <vector>

class Skeleton;

// A whole pose made at run time from single-bone Transform values of one controller, each with its weight:
// the pose mixer bundles them so that bone tracks take part in mixing as one pose. The members are not
// owned (their animation holds them) unless they were made at run time themselves.
class SkeletonPoseCompoundValue final : public AnimationValueInterfaceBase {
public:
    struct Entry {
        AnimationValueInterfaceBase* mpValue = nullptr;
        float mWeight = 0.0f;
        int32_t mBoneIndex = -1; // in the skeleton last resolved for
    };

    SkeletonPoseCompoundValue() = default;
    // Members made at run time belong to one compound only.
    SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue&) = delete;
    SkeletonPoseCompoundValue& operator=(const SkeletonPoseCompoundValue&) = delete;
    // Unhooks member mixers from this compound and deletes the members made at run time.
    ~SkeletonPoseCompoundValue() override;

    // False for a null value, or for one whose homogeneous setting (eValueNoNameCollect) differs from the
    // members' already here (with a console line). True when the value now takes part, and also when it
    // was let go: a weight of 1e-5 or less, or a bone that a member already drives.
    bool AddEntry(AnimationValueInterfaceBase* value, float weight);
    // The member that drives the bone of that name, regular or additive; null when none does.
    const Entry* FindEntry(const Symbol& name) const;

    void CollectNames(Set<Symbol>& names) const override;
    MetaClassDescription* GetValueType() const override;
    // `result` is a SkeletonPoseResult whose pose block is allocated; `contribution` has one weight per bone.
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetTypeDescription() const override;

    const std::vector<Entry>& GetEntries() const { return mEntries; }
    const std::vector<Entry>& GetAdditiveEntries() const { return mAdditiveEntries; }

private:
    void ResolveBoneIndices(const Skeleton* skeleton);

    std::vector<Entry> mEntries;
    std::vector<Entry> mAdditiveEntries;
    const Skeleton* mpResolvedFor = nullptr;
};

template <>
struct MetaTypeName<SkeletonPoseCompoundValue> {
    static constexpr auto kName = MetaName("SkeletonPoseCompoundValue");
};
template <>
struct MetaTypeSetUp<SkeletonPoseCompoundValue> {
    static void Describe(MetaTypeBuilder<SkeletonPoseCompoundValue>& b);
};
