#pragma once

// Test-only value types and animated values shared by the animation tests: a scalar whose description makes
// computed values (so values of it can be blended), one that makes none, and a value that answers a fixed
// value of any type through the engine's result rule.

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/ComputedValue.h"

#include <cstdint>

namespace animtest {

// A scalar with its own blend rule: target moves towards the value by contribution × factor.
struct Weight {
    float mAmount = 0.0f;
};

// A scalar whose description installs no computed values.
struct Unblendable {
    float mAmount = 0.0f;
};

// A value that evaluates to mFixed at every time, by the shared result rule.
template <class T>
class FixedValue : public AnimatedValueInterface<T> {
public:
    FixedValue() = default;
    explicit FixedValue(const T& value) : mFixed(value) {}

    void ComputeValue(void* result, PlaybackController*, float time, const float* contribution) override {
        if (this->mFlags & AnimationValueInterfaceBase::eValueNeedsSort) ResolveIfDirty(this);
        WriteComputedValue(*static_cast<ComputedValue<T>*>(result), mFixed, this->mFlags,
                           ReadContribution(contribution));
        ++mEvaluations;
        mLastTime = time;
    }

    T mFixed{};
    int32_t mEvaluations = 0;
    float mLastTime = 0.0f;
};

} // namespace animtest

template <>
struct ComputedValueOps<animtest::Weight> {
    static float GetContribution(const ComputedValue<animtest::Weight>& value) {
        return value.mContribution > 0.0f ? 1.0f : 0.0f;
    }
    static void BlendInto(const ComputedValue<animtest::Weight>& value, animtest::Weight& output, float factor) {
        output.mAmount += value.mContribution * factor * (value.mValue.mAmount - output.mAmount);
    }
    static void TakeInitialValue(ComputedValue<animtest::Weight>& value, const animtest::Weight& initial) {
        value.mValue = initial;
    }
};

template <>
struct MetaTypeName<animtest::Weight> {
    static constexpr auto kName = MetaName("AnimTestWeight");
};
template <>
struct MetaTypeSetUp<animtest::Weight> {
    static void Describe(MetaTypeBuilder<animtest::Weight>& b) {
        b.Member("mAmount", &animtest::Weight::mAmount);
        b.Operation(MetaOperation_NewComputedValue,
                    &ComputedValueDerived<animtest::Weight>::MetaOperation_NewComputedValue);
    }
};
template <>
struct MetaTypeName<animtest::Unblendable> {
    static constexpr auto kName = MetaName("AnimTestUnblendable");
};
template <>
struct MetaTypeSetUp<animtest::Unblendable> {
    static void Describe(MetaTypeBuilder<animtest::Unblendable>& b) {
        b.Member("mAmount", &animtest::Unblendable::mAmount);
    }
};
