#pragma once

// How each value type mixes: the parts of the mixing walk (AnimationMixer.h) that depend on the type.
//
//   Counts(entry, additiveMode)   whether an entry's result takes part in its priority group
//   GroupSum(entry)               what a counted entry adds to its group's weight sum
//   CloseGroup(group, entries, n, S)  the group's value and weight from its n counted entry results, whose
//                                 GroupSum add up to S
//   Stops(weights, group, ...)    whether a closed group ends the walk
//   Accumulate(A, entry, R)       adds an entry's additive part, passed through by R
//   Layer(out, groups, G, M)      stacks the G group values, the lowest priority first
//   WriteWeights, WriteAdditive   the record's weights and additive part at the end
//   kTopGroupGives                (optional, true) the value is the highest closed group's last counted
//                                 entry's, whatever the weights: a plain walk of constants needs no records
//
// Linear types (float, Vector3, Color, Polar) blend by normalised weighted sums and layer linearly; int
// does the same with every step truncated; rotations sum sign-aligned and layer by slerp; transforms keep
// a weight for translation and one for rotation; discrete values take the last counted entry of a group
// and switch at half weight; lip-sync keys take the lowest group the walk reached; resource handles take the
// highest group that contributed.

#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <type_traits>
#include <utility>

// The thresholds of mixing, in single precision.
inline constexpr float kMixCountingWeight = 1e-5f; // a weight must exceed it to count
inline constexpr float kMixDivisionFloor = 1e-6f;  // divisions are floored at it
inline constexpr float kMixFullWeight = 0.99999f;  // a group above it hides everything below

// The largest group weight of the walk so far (M).
struct MixLargestWeight {
    float mLargest = 0.0f;

    template <class Record>
    void Take(const Record& group) {
        if (group.mContribution > mLargest) mLargest = group.mContribution;
    }
    bool Any() const { return mLargest > 0.0f; }
    // 1 / M, the division floored.
    float Reciprocal() const { return 1.0f / (mLargest > kMixDivisionFloor ? mLargest : kMixDivisionFloor); }
    template <class Record>
    void Write(Record& out) const {
        out.mContribution = mLargest;
    }
};

// The parts most types share; each type's rules derive from it and replace what differs.
template <class T>
struct MixRulesBase {
    using Record = ComputedValue<T>;
    using Weights = MixLargestWeight;

    static bool Counts(const Record& entry, bool) { return entry.mContribution > kMixCountingWeight; }
    static float GroupSum(const Record& entry) { return entry.mContribution; }
    // A full group ends a plain walk; an additive one only once lower additive parts cannot show through.
    static bool Stops(const Weights&, const Record& group, bool additiveMode, float passThrough) {
        return group.mContribution > kMixFullWeight && (!additiveMode || passThrough < kMixCountingWeight);
    }
    static T AdditiveStart() { return ComputedValueStart<T>::Additive(); }
    // Types that do not accumulate drop every additive part and report their fixed additive value.
    static void Accumulate(T&, const Record&, float) {}
    static void WriteAdditive(Record& out, const T&) { out.mAdditiveValue = ComputedValueStart<T>::Additive(); }
    static void WriteNothing(Record& out) { out.mContribution = 0.0f; }

    // 1/D, D the group's weight sum floored.
    static float GroupReciprocal(float sum) { return 1.0f / (sum > kMixDivisionFloor ? sum : kMixDivisionFloor); }
    static float LargestWeight(const Record* entries, int32_t n) {
        float largest = 0.0f;
        for (int32_t i = 0; i < n; ++i)
            if (entries[i].mContribution > largest) largest = entries[i].mContribution;
        return largest;
    }
};

template <class T>
struct MixRules;

// ---- Linear types ------------------------------------------------------------------------------------------

namespace MixRulesDetail {

template <class T>
struct Arithmetic;
template <>
struct Arithmetic<float> {
    static float Zero() { return 0.0f; }
    static float Scaled(float v, float f) { return v * f; }
    static void Add(float& a, float b) { a += b; }
};
template <>
struct Arithmetic<Vector3> {
    static Vector3 Zero() { return Vector3(0.0f, 0.0f, 0.0f); }
    static Vector3 Scaled(const Vector3& v, float f) { return Vector3(v.x * f, v.y * f, v.z * f); }
    static void Add(Vector3& a, const Vector3& b) { a = Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
};
template <>
struct Arithmetic<Color> {
    static Color Zero() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
    static Color Scaled(const Color& v, float f) { return Color(v.r * f, v.g * f, v.b * f, v.a * f); }
    static void Add(Color& a, const Color& b) { a = Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a); }
};
template <>
struct Arithmetic<Polar> {
    static Polar Zero() { return Polar(0.0f, 0.0f, 0.0f); }
    static Polar Scaled(const Polar& v, float f) { return Polar(v.mR * f, v.mTheta * f, v.mPhi * f); }
    static void Add(Polar& a, const Polar& b) { a = Polar(a.mR + b.mR, a.mTheta + b.mTheta, a.mPhi + b.mPhi); }
};

template <class T>
struct LinearRules : MixRulesBase<T> {
    using Base = MixRulesBase<T>;
    using Record = typename Base::Record;
    using Ops = Arithmetic<T>;

    static void CloseGroup(Record& group, const Record* entries, int32_t n, float sum) {
        const float reciprocal = Base::GroupReciprocal(sum);
        T value = Ops::Zero();
        float largest = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float weight = entries[i].mContribution;
            Ops::Add(value, Ops::Scaled(entries[i].mValue, weight * reciprocal));
            if (weight > largest) largest = weight;
        }
        group.mValue = value;
        group.mContribution = largest;
    }
    static void Layer(Record& out, const Record* groups, int32_t count, const MixLargestWeight& weights) {
        const float reciprocal = weights.Reciprocal();
        T value = groups[count - 1].mValue;
        for (int32_t i = count - 2; i >= 0; --i)
            value = ComputedValueDetail::Linear<T>::Lerp(value, groups[i].mValue, groups[i].mContribution * reciprocal);
        out.mValue = value;
    }
};

// float and Vector3 add additive parts; colours and polar coordinates drop them.
template <class T>
struct AccumulatingLinearRules : LinearRules<T> {
    using Record = typename LinearRules<T>::Record;
    static void Accumulate(T& sum, const Record& entry, float passThrough) {
        Arithmetic<T>::Add(sum, Arithmetic<T>::Scaled(entry.mAdditiveValue, passThrough));
    }
    static void WriteAdditive(Record& out, const T& sum) { out.mAdditiveValue = sum; }
};

// ---- Discrete types ------------------------------------------------------------------------------------------

template <class T>
struct DiscreteRules : MixRulesBase<T> {
    using Base = MixRulesBase<T>;
    using Record = typename Base::Record;
    using Assign = ComputedValueDetail::DiscreteAssign<T>;

    // The weights choose nothing inside a group: its value is its last counted entry's.
    static void CloseGroup(Record& group, const Record* entries, int32_t n, float) {
        Assign::Assign(group.mValue, entries[n - 1].mValue);
        group.mContribution = Base::LargestWeight(entries, n);
    }
    // A higher group replaces the value when its weight is at least half the largest group weight.
    static void Layer(Record& out, const Record* groups, int32_t count, const MixLargestWeight& weights) {
        const float reciprocal = weights.Reciprocal();
        int32_t chosen = count - 1;
        for (int32_t i = count - 2; i >= 0; --i)
            if (groups[i].mContribution * reciprocal >= 0.5f) chosen = i;
        Assign::Assign(out.mValue, groups[chosen].mValue);
    }
    static void WriteAdditive(Record& out, const T&) { Assign::Assign(out.mAdditiveValue, T()); }
};

} // namespace MixRulesDetail

template <>
struct MixRules<float> : MixRulesDetail::AccumulatingLinearRules<float> {};
template <>
struct MixRules<Vector3> : MixRulesDetail::AccumulatingLinearRules<Vector3> {};
template <>
struct MixRules<Color> : MixRulesDetail::LinearRules<Color> {};
template <>
struct MixRules<Polar> : MixRulesDetail::LinearRules<Polar> {};

template <>
struct MixRules<bool> : MixRulesDetail::DiscreteRules<bool> {};
template <>
struct MixRules<Symbol> : MixRulesDetail::DiscreteRules<Symbol> {};
template <>
struct MixRules<String> : MixRulesDetail::DiscreteRules<String> {};
template <>
struct MixRules<ScriptEnum> : MixRulesDetail::DiscreteRules<ScriptEnum> {};
template <>
struct MixRules<AnimOrChore> : MixRulesDetail::DiscreteRules<AnimOrChore> {};
template <int N>
struct MixRules<SoundEventName<N>> : MixRulesDetail::DiscreteRules<SoundEventName<N>> {};

// ---- int ------------------------------------------------------------------------------------------------------

// Each term is truncated on its own before the integer sum, and each layering step is truncated.
template <>
struct MixRules<int> : MixRulesBase<int> {
    static void CloseGroup(Record& group, const Record* entries, int32_t n, float sum) {
        const float reciprocal = GroupReciprocal(sum);
        int32_t value = 0;
        for (int32_t i = 0; i < n; ++i)
            value = SaturatingAdd(value, TruncateToInt((entries[i].mContribution * reciprocal) *
                                                       static_cast<float>(entries[i].mValue)));
        group.mValue = value;
        group.mContribution = LargestWeight(entries, n);
    }
    static void Layer(Record& out, const Record* groups, int32_t count, const MixLargestWeight& weights) {
        const float reciprocal = weights.Reciprocal();
        int32_t value = groups[count - 1].mValue;
        for (int32_t i = count - 2; i >= 0; --i)
            value = IntStepToward(value, groups[i].mValue, groups[i].mContribution * reciprocal);
        out.mValue = value;
    }
};

// ---- Rotations ---------------------------------------------------------------------------------------------------

namespace MixRulesDetail {

// The sum of rotations, each turned onto the side of the running sum first; not normalised.
inline void AddAligned(Quaternion& sum, const Quaternion& rotation, float weight) {
    Quaternion scaled = rotation * weight;
    if (sum.Dot(scaled) < 0.0f) scaled = -scaled;
    sum = sum + scaled;
}

} // namespace MixRulesDetail

template <>
struct MixRules<Quaternion> : MixRulesBase<Quaternion> {
    static void CloseGroup(Record& group, const Record* entries, int32_t n, float weightSum) {
        const float reciprocal = GroupReciprocal(weightSum);
        Quaternion sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t i = 0; i < n; ++i)
            MixRulesDetail::AddAligned(sum, entries[i].mValue, entries[i].mContribution * reciprocal);
        group.mValue = sum;
        group.mContribution = LargestWeight(entries, n);
    }
    // Slerped up the groups, then normalised (a rotation of no length becomes the identity).
    static void Layer(Record& out, const Record* groups, int32_t count, const MixLargestWeight& weights) {
        const float reciprocal = weights.Reciprocal();
        Quaternion value = groups[count - 1].mValue;
        for (int32_t i = count - 2; i >= 0; --i)
            value.Slerp(groups[i].mValue, groups[i].mContribution * reciprocal, value);
        out.mValue = value.Normalize();
    }
    // The additive rotation, taken towards the identity by R, turns the running one (A × a).
    static void Accumulate(Quaternion& sum, const Record& entry, float passThrough) {
        Quaternion add = entry.mAdditiveValue;
        if (static_cast<double>(passThrough) < 0.99999) Quaternion::SlerpInto(add, Quaternion(), add, passThrough);
        sum = sum * add;
    }
    static void WriteAdditive(Record& out, const Quaternion& sum) { out.mAdditiveValue = sum; }
};

// ---- Transforms -------------------------------------------------------------------------------------------------

// The largest translation and rotation weights of the walk so far (Mt, Mr).
struct MixLargestTransformWeights {
    float mTranslation = 0.0f;
    float mRotation = 0.0f;

    void Take(const ComputedValue<Transform>& group) {
        if (group.mContribution > mTranslation) mTranslation = group.mContribution;
        if (group.mRotationContribution > mRotation) mRotation = group.mRotationContribution;
    }
    // Transforms layer whenever a group closed, even with both weights 0.
    bool Any() const { return true; }
    static float Reciprocal(float largest) {
        return 1.0f / (largest > kMixDivisionFloor ? largest : kMixDivisionFloor);
    }
    void Write(ComputedValue<Transform>& out) const {
        out.mContribution = mTranslation;
        out.mRotationContribution = mRotation;
    }
};

template <>
struct MixRules<Transform> : MixRulesBase<Transform> {
    using Weights = MixLargestTransformWeights;

    // In additive mode an entry counts when either weight does; in plain mode every evaluated entry does.
    static bool Counts(const Record& entry, bool additiveMode) {
        return !additiveMode || entry.mContribution > kMixCountingWeight ||
               entry.mRotationContribution > kMixCountingWeight;
    }
    static float GroupSum(const Record& entry) { return entry.mContribution + entry.mRotationContribution; }
    // Both largest weights must be full.
    static bool Stops(const Weights& weights, const Record&, bool additiveMode, float passThrough) {
        return weights.mTranslation > kMixFullWeight && weights.mRotation > kMixFullWeight &&
               (!additiveMode || passThrough < kMixCountingWeight);
    }
    // The two weights are normalised apart, so the walk's sum of both is not used.
    static void CloseGroup(Record& group, const Record* entries, int32_t n, float) {
        float translationSum = 0.0f, rotationSum = 0.0f;
        float translationLargest = 0.0f, rotationLargest = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            translationSum += entries[i].mContribution;
            rotationSum += entries[i].mRotationContribution;
            if (entries[i].mContribution > translationLargest) translationLargest = entries[i].mContribution;
            if (entries[i].mRotationContribution > rotationLargest) rotationLargest = entries[i].mRotationContribution;
        }
        const float translationReciprocal = 1.0f / (translationSum > kMixDivisionFloor ? translationSum : kMixDivisionFloor);
        const float rotationReciprocal = 1.0f / (rotationSum > kMixDivisionFloor ? rotationSum : kMixDivisionFloor);
        Vector3 translation(0.0f, 0.0f, 0.0f);
        Quaternion rotation(0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t i = 0; i < n; ++i) {
            translation += entries[i].mValue.mTrans * (entries[i].mContribution * translationReciprocal);
            MixRulesDetail::AddAligned(rotation, entries[i].mValue.mRot,
                                                   entries[i].mRotationContribution * rotationReciprocal);
        }
        // The parts are written, and read by Layer, apart: a whole-transform copy reloads them in wide loads
        // that straddle the narrower stores, and each such load waits for the stores to retire.
        group.mValue.mRot = rotation;
        group.mValue.mTrans = translation;
        group.mContribution = translationLargest;
        group.mRotationContribution = rotationLargest;
    }
    static void Layer(Record& out, const Record* groups, int32_t count, const Weights& weights) {
        Quaternion rotation = groups[count - 1].mValue.mRot;
        Vector3 translation = groups[count - 1].mValue.mTrans;
        const float translationReciprocal = Weights::Reciprocal(weights.mTranslation);
        const float rotationReciprocal = Weights::Reciprocal(weights.mRotation);
        for (int32_t i = count - 2; i >= 0; --i) {
            const Transform& group = groups[i].mValue;
            const float u = groups[i].mContribution * translationReciprocal;
            const float v = groups[i].mRotationContribution * rotationReciprocal;
            translation = ComputedValueDetail::Linear<Vector3>::Lerp(translation, group.mTrans, u);
            const Quaternion current = rotation.Dot(group.mRot) >= 0.0f ? rotation : -rotation;
            rotation = (current + (group.mRot - current) * v).Normalized();
        }
        if (count == 1) rotation.Normalize();
        out.mValue.mRot = rotation;
        out.mValue.mTrans = translation;
    }
    // The additive transform composes with each additive part, both scaled by R: the translation turned
    // by the running rotation, then the rotation appended.
    static void Accumulate(Transform& sum, const Record& entry, float passThrough) {
        const Vector3 translation = entry.mAdditiveValue.mTrans * passThrough;
        const Quaternion& q = entry.mAdditiveValue.mRot;
        const float side = q.w >= 0.0f ? 1.0f : -1.0f;
        Quaternion rotation(q.x * passThrough, q.y * passThrough, q.z * passThrough, side + (q.w - side) * passThrough);
        rotation.Normalize();
        sum.mTrans += sum.mRot.Rotate(translation);
        sum.mRot = sum.mRot * rotation;
    }
    static void WriteAdditive(Record& out, const Transform& sum) { out.mAdditiveValue = sum; }
    static void WriteNothing(Record& out) {
        out.mContribution = 0.0f;
        out.mRotationContribution = 0.0f;
    }
};

// ---- Lip-sync keys ------------------------------------------------------------------------------------------------

// Groups take their last counted key, but nothing is layered: the lowest group the walk reached gives the
// key (a full group on top ends the walk there, so it is then the only one).
template <>
struct MixRules<PhonemeKey> : MixRulesDetail::DiscreteRules<PhonemeKey> {
    static void Layer(Record& out, const Record* groups, int32_t count, const MixLargestWeight&) {
        out.mValue = groups[count - 1].mValue;
    }
    static void WriteAdditive(Record& out, const PhonemeKey&) { out.mAdditiveValue = PhonemeKey(); }
};

// ---- Resource handles --------------------------------------------------------------------------------------------

// A handle is never blended and never layered: a group takes its last counted handle, and the highest group
// that contributed gives the result whatever its weight. The lower groups count only through the largest
// weight; an additive handle acts only through the pass-through, and the result's additive handle is empty.
template <class X>
struct MixRules<Handle<X>> : MixRulesDetail::DiscreteRules<Handle<X>> {
    using Base = MixRulesDetail::DiscreteRules<Handle<X>>;
    using Record = ComputedValue<Handle<X>>;
    static constexpr bool kTopGroupGives = true;
    // The reference moves on, entry to group to result, instead of being counted again at each step (an
    // atomic add, and another when the copy left behind ends): the walk reads neither the entries nor the
    // groups' values again, and rebuilds an entry before it reuses it.
    static void CloseGroup(Record& group, Record* entries, int32_t n, float) {
        group.mValue = std::move(entries[n - 1].mValue);
        group.mContribution = Base::LargestWeight(entries, n);
    }
    static void Layer(Record& out, Record* groups, int32_t, const MixLargestWeight&) {
        out.mValue = std::move(groups[0].mValue);
    }
    static void WriteAdditive(Record& out, const Handle<X>&) { out.mAdditiveValue.Clear(); }
};

// Vertex samples blend per vertex, sharing a block instead of copying it wherever one entry, additive part
// or group carries the full weight; a shared block is never written (every write makes it private first).
// Normals are renormalised after layering.
template <class Data, class Allocator>
struct MixRules<RxVertexBufferSample<Data, Allocator>> : MixRulesBase<RxVertexBufferSample<Data, Allocator>> {
    using Sample = RxVertexBufferSample<Data, Allocator>;
    using Base = MixRulesBase<Sample>;
    using Record = ComputedValue<Sample>;
    static constexpr float kShareWeight = 0.999999f;

    // acc += source × f, sharing the source when acc is empty and f is full.
    static void AddScaled(Sample& acc, const Sample& source, float f) {
        if (!source.mpData) return;
        if (f > kShareWeight && !acc.mpData) {
            acc.mpData = source.mpData;
            return;
        }
        if (RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(acc.mpData)) data->AddScaled(*source.mpData, f, 0);
    }
    static void CloseGroup(Record& group, const Record* entries, int32_t n, float sum) {
        const float reciprocal = Base::GroupReciprocal(sum);
        group.mValue.mpData = nullptr;
        for (int32_t i = 0; i < n; ++i)
            if (entries[i].mContribution > kMixCountingWeight)
                AddScaled(group.mValue, entries[i].mValue, entries[i].mContribution * reciprocal);
        group.mContribution = Base::LargestWeight(entries, n);
    }
    static Sample AdditiveStart() { return Sample(); }
    static void Accumulate(Sample& sum, const Record& entry, float passThrough) {
        AddScaled(sum, entry.mAdditiveValue, passThrough);
    }
    static void WriteAdditive(Record& out, const Sample& sum) { out.mAdditiveValue.mpData = sum.mpData; }
    static void Layer(Record& out, const Record* groups, int32_t count, const MixLargestWeight& weights) {
        const float reciprocal = weights.Reciprocal();
        out.mValue.mpData = groups[count - 1].mValue.mpData;
        for (int32_t i = count - 2; i >= 0; --i) {
            const Sample& group = groups[i].mValue;
            if (!group.mpData) continue;
            const float t = groups[i].mContribution * reciprocal;
            if (t > kShareWeight && !out.mValue.mpData) {
                out.mValue.mpData = group.mpData;
                continue;
            }
            if (RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(out.mValue.mpData)) data->Lerp(*group.mpData, t, 0);
        }
        if constexpr (std::is_same_v<Data, RxNormalSampleData>) {
            if (out.mValue.mpData)
                if (RxVertexSampleDataBase* data = RxVertexSampleData::MakeUnique(out.mValue.mpData)) data->Normalize();
        }
    }
};
