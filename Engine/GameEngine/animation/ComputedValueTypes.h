#pragma once

// The computed values of the value types that animation mixes: how each counts (GetContribution), blends
// into a target (BlendInto) and takes an initial value, and their creation operation, installed on the
// types' descriptions by RegisterComputedValueOperations.

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/ScriptEnum.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/sound/SoundEventName.h"

#include <cmath>
#include <cstdint>
#include <limits>

// A float truncated towards zero into an int; a value that is not a number gives 0 and one beyond the
// int range the nearest end of it (a plain conversion of such values is undefined).
inline int32_t TruncateToInt(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// int + int without overflow: the sum saturates at the ends of the range.
inline int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

// The step from a towards b by t, truncated: a + trunc(t * float(b - a)), the difference formed wide.
inline int32_t IntStepToward(int32_t a, int32_t b, float t) {
    return SaturatingAdd(a, TruncateToInt(t * static_cast<float>(int64_t(b) - int64_t(a))));
}

namespace ComputedValueDetail {

// Most value types take an initial value by plain copy.
template <class T>
struct CopyInitial {
    static void TakeInitialValue(ComputedValue<T>& record, const T& value) { record.mValue = value; }
};

// The value types that blend linearly, component by component.
template <class T>
struct Linear;
template <>
struct Linear<float> {
    static float Lerp(float a, float b, float t) { return a + (b - a) * t; }
};
template <>
struct Linear<Vector3> {
    static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
        return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    }
};
template <>
struct Linear<Color> {
    static Color Lerp(const Color& a, const Color& b, float t) {
        return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
    }
};
// Angles are blended as plain numbers, without wrapping.
template <>
struct Linear<Polar> {
    static Polar Lerp(const Polar& a, const Polar& b, float t) {
        return Polar(a.mR + (b.mR - a.mR) * t, a.mTheta + (b.mTheta - a.mTheta) * t, a.mPhi + (b.mPhi - a.mPhi) * t);
    }
};

template <class T>
struct LinearOps : CopyInitial<T> {
    static float GetContribution(const ComputedValue<T>& record) {
        return ComputedValueAllOrNothing(record.mContribution);
    }
    static void BlendInto(const ComputedValue<T>& record, T& output, float factor) {
        output = Linear<T>::Lerp(output, record.mValue, record.mContribution * factor);
    }
};

// Values that cannot be interpolated switch at half weight. Assign copies what the type's switch copies.
template <class T>
struct DiscreteAssign {
    static void Assign(T& output, const T& value) { output = value; }
};
// Only the two names switch; the name kind is the target's own.
template <int N>
struct DiscreteAssign<SoundEventName<N>> {
    static void Assign(SoundEventName<N>& output, const SoundEventName<N>& value) {
        output.mEventGuid = value.mEventGuid;
        output.mCompanionName = value.mCompanionName;
    }
};
// Both handles switch; the locks stay with the value that took them (an assigned value holds none).
template <>
struct DiscreteAssign<AnimOrChore> {
    static void Assign(AnimOrChore& output, const AnimOrChore& value) { output = value; }
};

template <class T>
struct DiscreteOps {
    static float GetContribution(const ComputedValue<T>& record) {
        return ComputedValueAllOrNothing(record.mContribution);
    }
    static void BlendInto(const ComputedValue<T>& record, T& output, float factor) {
        if (record.mContribution * factor >= 0.5f) DiscreteAssign<T>::Assign(output, record.mValue);
    }
    static void TakeInitialValue(ComputedValue<T>& record, const T& value) {
        DiscreteAssign<T>::Assign(record.mValue, value);
    }
};

} // namespace ComputedValueDetail

template <>
struct ComputedValueOps<float> : ComputedValueDetail::LinearOps<float> {};
template <>
struct ComputedValueOps<Vector3> : ComputedValueDetail::LinearOps<Vector3> {};
template <>
struct ComputedValueOps<Color> : ComputedValueDetail::LinearOps<Color> {};
template <>
struct ComputedValueOps<Polar> : ComputedValueDetail::LinearOps<Polar> {};

template <>
struct ComputedValueOps<int> : ComputedValueDetail::CopyInitial<int> {
    static float GetContribution(const ComputedValue<int>& record) {
        return ComputedValueAllOrNothing(record.mContribution);
    }
    static void BlendInto(const ComputedValue<int>& record, int& output, float factor) {
        output = IntStepToward(output, record.mValue, record.mContribution * factor);
    }
};

template <>
struct ComputedValueOps<Quaternion> : ComputedValueDetail::CopyInitial<Quaternion> {
    static float GetContribution(const ComputedValue<Quaternion>& record) {
        return ComputedValueAllOrNothing(record.mContribution);
    }
    static void BlendInto(const ComputedValue<Quaternion>& record, Quaternion& output, float factor) {
        output.Slerp(record.mValue, record.mContribution * factor, output);
    }
};

// A transform applies its translation and its rotation with their own weights; it decides as much of the
// target as the larger of the two.
template <>
struct ComputedValueOps<Transform> : ComputedValueDetail::CopyInitial<Transform> {
    static float GetContribution(const ComputedValue<Transform>& record) {
        return record.mContribution > record.mRotationContribution ? record.mContribution
                                                                    : record.mRotationContribution;
    }
    static void BlendInto(const ComputedValue<Transform>& record, Transform& output, float factor) {
        output.mTrans = ComputedValueDetail::Linear<Vector3>::Lerp(output.mTrans, record.mValue.mTrans,
                                                                   record.mContribution * factor);
        output.mRot.Slerp(record.mValue.mRot, record.mRotationContribution * factor, output.mRot);
    }
};

template <>
struct ComputedValueOps<bool> : ComputedValueDetail::DiscreteOps<bool> {};
template <>
struct ComputedValueOps<Symbol> : ComputedValueDetail::DiscreteOps<Symbol> {};
template <>
struct ComputedValueOps<String> : ComputedValueDetail::DiscreteOps<String> {};
template <>
struct ComputedValueOps<AnimOrChore> : ComputedValueDetail::DiscreteOps<AnimOrChore> {};
template <int N>
struct ComputedValueOps<SoundEventName<N>> : ComputedValueDetail::DiscreteOps<SoundEventName<N>> {};
// A script enum's result blends as text; it starts empty whatever initial value is offered.
template <>
struct ComputedValueOps<ScriptEnum> : ComputedValueDetail::DiscreteOps<ScriptEnum> {
    static void TakeInitialValue(ComputedValue<ScriptEnum>&, const ScriptEnum&) {}
};

// Lip-sync keys are never blended into a target: the owner reads the key itself.
template <>
struct ComputedValueOps<PhonemeKey> : ComputedValueDetail::CopyInitial<PhonemeKey> {
    static float GetContribution(const ComputedValue<PhonemeKey>& record) {
        return ComputedValueAllOrNothing(record.mContribution);
    }
    // A phoneme is all or nothing (its contribution is 0 or 1): there is no part-way blend.
    static void BlendInto(const ComputedValue<PhonemeKey>&, PhonemeKey&, float) {}
};

// The value types whose computed values start-up installs, in their installation order.
#define ENGINE_COMPUTED_VALUE_TYPES(X)                                                                             \
    X(Vector3)                                                                                                     \
    X(Quaternion)                                                                                                  \
    X(Transform)                                                                                                   \
    X(float)                                                                                                       \
    X(int)                                                                                                         \
    X(bool)                                                                                                        \
    X(String)                                                                                                      \
    X(Symbol)                                                                                                      \
    X(Color)                                                                                                       \
    X(AnimOrChore)                                                                                                 \
    X(PhonemeKey)                                                                                                  \
    X(Polar)                                                                                                       \
    X(SoundEventName<0>)                                                                                           \
    X(SoundEventName<2>)                                                                                           \
    X(SoundEventName<1>)

#define ENGINE_EXTERN_COMPUTED_VALUE(...) extern template class ComputedValueDerived<__VA_ARGS__>;
ENGINE_COMPUTED_VALUE_TYPES(ENGINE_EXTERN_COMPUTED_VALUE)
// Installed by the script-enum description itself (ScriptEnum.cpp).
ENGINE_EXTERN_COMPUTED_VALUE(ScriptEnum)
#undef ENGINE_EXTERN_COMPUTED_VALUE

// Installs operation 48 on each value type of the list, in its order (a type that has one keeps it).
// Start-up registration calls it once, after RegisterMixerOperations.
void RegisterComputedValueOperations();
