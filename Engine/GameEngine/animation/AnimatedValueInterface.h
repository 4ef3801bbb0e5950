#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"

// ---- The result rule ----------------------------------------------------------------------------------------
//
// Every plain value (keyframed or constant, whatever T) writes its result the same way: not additive, the
// value goes to mValue with the caller's contribution c; additive, it goes to mAdditiveValue, scaled by c
// when c is below 0.99999, and the contribution becomes 0 (an additive value never takes part in the
// weighted blend; a mixer adds it on top). A transform writes both of its contributions.

// The additive scaling of a value type: floats and vectors are multiplied, rotations turned from the
// identity by c, transforms both ways; other types are not scaled.
template <class T>
inline void ScaleAdditiveValue(T&, float) {}
inline void ScaleAdditiveValue(float& value, float c) { value *= c; }
inline void ScaleAdditiveValue(Vector3& value, float c) { value *= c; }
inline void ScaleAdditiveValue(Quaternion& value, float c) { Quaternion::SlerpInto(value, Quaternion(), value, c); }
inline void ScaleAdditiveValue(Transform& value, float c) {
    ScaleAdditiveValue(value.mRot, c);
    value.mTrans *= c;
}

template <class T>
inline void SetResultContribution(ComputedValue<T>& result, float c) {
    result.mContribution = c;
}
inline void SetResultContribution(ComputedValue<Transform>& result, float c) {
    result.mContribution = c;
    result.mRotationContribution = c;
}

// The caller's weight: the first entry of the array (full weight when there is none).
inline float ReadContribution(const float* contribution) { return contribution ? *contribution : 1.0f; }

// Writes value into the slot that the flags choose.
template <class T>
void WriteComputedValue(ComputedValue<T>& result, const T& value, uint32_t flags, float c) {
    if (flags & AnimationValueInterfaceBase::eValueAdditive) {
        result.mAdditiveValue = value;
        if (c < 0.99999f) ScaleAdditiveValue(result.mAdditiveValue, c);
        SetResultContribution(result, 0.0f);
    } else {
        result.mValue = value;
        SetResultContribution(result, c);
    }
}

// ---- The typed interface ------------------------------------------------------------------------------------

// The typed layer of the animated values of one value type T: the value type's description and the own
// description. It evaluates to nothing; keyframed values (its main heir) and procedural values of type T
// give ComputeValue its body.
template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    using ValueType = T;

    AnimatedValueInterface() = default;
    AnimatedValueInterface(const AnimatedValueInterface&) = default;
    AnimatedValueInterface& operator=(const AnimatedValueInterface&) = default;

    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<T>(); }
    // The typed base computes nothing: each kind of value overrides this.
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<AnimatedValueInterface>(); }

    // A typed evaluation hook that nothing calls or overrides; it keeps its place after GetObject.
    virtual void ComputeTypedValue(ComputedValue<T>*, PlaybackController*, float, const float*) {}
};

template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> {
    static constexpr auto kName = MetaTemplateName("AnimatedValueInterface", MetaTypeName<T>::kName);
};

// One member, the base part; no flags and no operations, so streaming one writes its name and flags.
template <class T>
struct MetaTypeSetUp<AnimatedValueInterface<T>> {
    static void Describe(MetaTypeBuilder<AnimatedValueInterface<T>>& b) {
        b.Lifetime(&kAnimationValueLifetime<AnimatedValueInterface<T>>);
        b.template Base<AnimationValueInterfaceBase>();
    }
};
