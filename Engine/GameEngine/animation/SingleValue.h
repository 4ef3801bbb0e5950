#pragma once

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstdint>

// The constant animated value: the same value of T at every time, so that a fixed value takes part in the
// machinery of playing values (attached to a controller, mixed by priority and contribution, additive or
// not). Procedural code builds them at run time; animations load stored ones, which hold the value alone.
template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    using ValueType = T;

    SingleValue() = default;
    explicit SingleValue(const T& value) : mValue(value) {}
    SingleValue(const SingleValue&) = default;
    SingleValue& operator=(const SingleValue&) = default;

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<T>(); }
    void ComputeValue(void* result, PlaybackController*, float, const float* contribution) override {
        if (mFlags & eValueNeedsSort) ResolveIfDirty(this);
        WriteComputedValue(*static_cast<ComputedValue<T>*>(result), mValue, mFlags, ReadContribution(contribution));
    }
    bool IsConstant() const override { return true; }
    // Null when the pool has no room.
    AnimationValueInterfaceBase* Clone() const override { return new SingleValue(*this); }
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<SingleValue>(); }

    // Operation 74: the value alone, through T's own stream operation (or the default member streaming);
    // name and flags are neither written nor read. Answers the value's result rather than success whatever
    // happened: a value cut short in a damaged file then fails the read, which refuses the file, instead of
    // leaving a constant that was never read in a resource that loads as whole.
    static int32_t MetaStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                     void* userData);

    T mValue{};
};

// A constant float that carries its own factor on the caller's contribution.
template <class T>
class SingleContributionValue : public SingleValue<T> {
public:
    SingleContributionValue() = default;
    SingleContributionValue(const T& value, float factor) : SingleValue<T>(value), mContributionFactor(factor) {}

    void ComputeValue(void* result, PlaybackController*, float, const float* contribution) override {
        if (this->mFlags & AnimationValueInterfaceBase::eValueNeedsSort) ResolveIfDirty(this);
        WriteComputedValue(*static_cast<ComputedValue<T>*>(result), this->mValue, this->mFlags,
                           mContributionFactor * ReadContribution(contribution));
    }
    AnimationValueInterfaceBase* Clone() const override { return new SingleContributionValue(*this); }
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<SingleContributionValue>(); }

    float mContributionFactor = 1.0f;
};

template <class T>
int32_t SingleValue<T>::MetaStreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return eMetaOp_Fail;
    MetaClassDescription* valueType = TypeDescriptionOf<T>();
    MetaOperationFn op = valueType->GetOperation(MetaOperation_StreamMembers);
    if (!op) op = &MetaDefaultStreamMembers;
    return op(&static_cast<SingleValue*>(object)->mValue, valueType, nullptr, userData);
}

template <class T>
struct MetaTypeName<SingleValue<T>> {
    static constexpr auto kName = MetaTemplateName("SingleValue", MetaTypeName<T>::kName);
};
template <class T>
struct MetaTypeName<SingleContributionValue<T>> {
    static constexpr auto kName = MetaTemplateName("SingleContributionValue", MetaTypeName<T>::kName);
};

// One member, the base part: the value is not a described member.
template <class T>
struct MetaTypeSetUp<SingleValue<T>> {
    static void Describe(MetaTypeBuilder<SingleValue<T>>& b) {
        b.Lifetime(&kAnimationValueLifetime<SingleValue<T>>);
        b.template Base<AnimationValueInterfaceBase>();
        b.Operation(MetaOperation_StreamMembers, &SingleValue<T>::MetaStreamMembers);
    }
};
// Neither the value nor the factor is described, and it streams by default: its name and flags.
template <class T>
struct MetaTypeSetUp<SingleContributionValue<T>> {
    static void Describe(MetaTypeBuilder<SingleContributionValue<T>>& b) {
        b.Lifetime(&kAnimationValueLifetime<SingleContributionValue<T>>);
        b.template Base<AnimationValueInterfaceBase>();
    }
};
