#pragma once

#include "GameEngine/animation/AnimatedValueInterface.h"
#include "GameEngine/animation/CatmullRom.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/ValueInterpolation.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

// One key of a keyframe track. Reached as KeyframedValue<T>::Sample; described as "KeyframedValue<T>::Sample".
template <class T>
struct KeyframedSample {
    float mTime = 0.0f;
    // 1 / (next key's time - this time) when that gap is above 0.0001, else 0; 1 on the last key. Derived:
    // never stored, kept by the track's reader and RecomputeSamples.
    float mRecipTimeToNextSample = 1.0f;
    // Decides the tangent mode of a key whose mode is eTangentUnknown; evaluation does not read it.
    bool mbInterpolateToNextKey = true;
    int32_t mTangentMode = eTangentUnknown;
    T mValue{};
};

// The editable keyframe track of one value type: keys (time, value, tangent mode) in increasing time order,
// evaluated at any time by a binary search and the tangent modes of the span's two keys, plus the smallest
// and largest value (stored, not read by evaluation).
//
// Its first base is the untyped editing face, its second the animated value (name and flags), so a track
// held as an AnimationValueInterfaceBase is not at the start of the object: GetObject and the descriptions'
// concrete-type entry step back to it.
//
// A track is built empty, filled by its reader or by an editor (which then calls RecomputeSamples),
// evaluated any number of times without change, copied or cloned by value, and destroyed with its owner.
template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
    using Sample = KeyframedSample<T>;
    using AnimationValueInterfaceBase::mFlags;
    using AnimationValueInterfaceBase::mName;
    using AnimationValueInterfaceBase::operator new;
    using AnimationValueInterfaceBase::operator delete;

    KeyframedValue() = default;
    // Copies name, flags, the range and every key with the source's capacity. A copy whose key storage
    // cannot be had has no keys.
    KeyframedValue(const KeyframedValue& other) = default;
    // On failure to copy the keys, the target keeps its own.
    KeyframedValue& operator=(const KeyframedValue& other) = default;
    ~KeyframedValue() override = default;

    // ---- The animated value ----
    // A copy on the engine heap, or null when it (or its keys) cannot be had.
    AnimationValueInterfaceBase* Clone() const override;
    float GetFirstKeyTime() const override { return mSamples.mSize > 0 ? mSamples[0].mTime : 1000000.0f; }
    float GetLastKeyTime() const override { return mSamples.mSize > 0 ? mSamples[mSamples.mSize - 1].mTime : 0.0f; }
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    bool IsConstant() const override { return mSamples.mSize < 2; }
    bool IsEmpty() const override { return mSamples.mSize == 0; }
    int32_t GetKeys(float* times, int32_t* tangentModes, void* values) const override;
    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<KeyframedValue>(); }
    void* GetObject() override { return this; }

    // ---- The editing face ----
    Symbol GetName() const override { return mName; }
    int32_t GetNumSamples() const override { return mSamples.mSize; }
    void* GetSample(int32_t index) override { return InRange(index) ? &mSamples[index] : nullptr; }
    MetaClassDescription* GetSampleTypeDescription() const override { return TypeDescriptionOf<Sample>(); }
    void* GetSampleValue(int32_t index) override { return InRange(index) ? &mSamples[index].mValue : nullptr; }
    MetaClassDescription* GetValueTypeDescription() const override { return TypeDescriptionOf<T>(); }
    bool TestFlags(uint32_t mask) const override { return (mFlags & mask) != 0; }
    void SetFlags(uint32_t mask) override { mFlags |= mask; }
    void ClearFlags(uint32_t mask) override { mFlags &= ~mask; }
    int8_t GetValueKind() const override { return AnimationValueInterfaceBase::GetValueKind(); }
    // After the keys were built or edited: the reciprocal gaps, and a decided tangent mode for every key
    // (bool tracks always step; an undecided key steps on String tracks, else follows its interpolation
    // switch).
    virtual void RecomputeSamples();

    // Appends a key (mode 0 becomes eTangentKnot), puts it in time order and recomputes the keys. False,
    // and the track as it was, when the keys cannot grow.
    bool AddSample(float time, const T& value, int32_t tangentMode);
    // The last key whose time is at or below the time, scanning from the second key; the first key when the
    // time lies before the second key's or there are fewer than two; null (index -1) without keys.
    const Sample* FindSampleAtOrBefore(float time, int32_t* index = nullptr) const;
    // The reciprocal gaps alone, as the readers leave them.
    void ComputeReciprocalGaps();

    // Operation 74 of the track's description: a binary stream that recorded this track type at its
    // running version is read field by field (every read checked); anything else goes through the default
    // member streaming. Both readers leave the same track, reciprocal gaps included.
    static int32_t FastStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                     void* userData);

    T mMinVal{};
    T mMaxVal{};
    DCArray<Sample> mSamples;

private:
    bool InRange(int32_t index) const { return index >= 0 && index < mSamples.mSize; }
};

// The value of a track at a time over n >= 1 keys in time order, for the value types that interpolate.
template <class T>
T KeyframedInterpolate(const KeyframedSample<T>* s, int32_t n, float time);

// ---- Descriptions ---------------------------------------------------------------------------------------------
//
// "KeyframedValue<T>", "KeyframedValue<T>::Sample" and "DCArray<KeyframedValue<T>::Sample>", spelled with
// T's name. Their set-ups are in KeyframedValueMeta.h; the tracks of the engine's value types are
// instantiated once, animation's in KeyframedValueTypes*.cpp (AnimatedValueTypes.h lists them), each other
// group's in its <Group>AnimatedValueTypes.cpp.

template <class T>
struct MetaTypeName<KeyframedValue<T>> {
    static constexpr auto kName = MetaTemplateName("KeyframedValue", MetaTypeName<T>::kName);
};
template <class T>
struct MetaTypeName<KeyframedSample<T>> {
    static constexpr auto kName = MetaTypeName<KeyframedValue<T>>::kName + "::Sample";
};

template <class T>
struct MetaTypeSetUp<KeyframedValue<T>> {
    static void Describe(MetaTypeBuilder<KeyframedValue<T>>& b);
};
template <class T>
struct MetaTypeSetUp<KeyframedSample<T>> {
    static void Describe(MetaTypeBuilder<KeyframedSample<T>>& b);
};
// The key array streams its keys itself (KeyframedValueMeta.h).
template <class T>
struct MetaTypeSetUp<DCArray<KeyframedSample<T>>> {
    static void Describe(MetaTypeBuilder<DCArray<KeyframedSample<T>>>& b);
};

// ---- Members ----------------------------------------------------------------------------------------------------

template <class T>
AnimationValueInterfaceBase* KeyframedValue<T>::Clone() const {
    KeyframedValue* copy = new KeyframedValue();
    if (!copy) return nullptr;
    copy->mName = mName;
    copy->mFlags = mFlags;
    copy->mMinVal = mMinVal;
    copy->mMaxVal = mMaxVal;
    if (!copy->mSamples.CopyFrom(mSamples)) {
        delete copy;
        return nullptr;
    }
    return static_cast<AnimatedValueInterface<T>*>(copy);
}

template <class T>
int32_t KeyframedValue<T>::GetKeys(float* times, int32_t* tangentModes, void* values) const {
    T* typed = static_cast<T*>(values);
    for (int32_t i = 0; i < mSamples.mSize; ++i) {
        const Sample& sample = mSamples[i];
        if (times) times[i] = sample.mTime;
        if (tangentModes) tangentModes[i] = sample.mTangentMode;
        if (typed) typed[i] = sample.mValue;
    }
    return mSamples.mSize;
}

template <class T>
void KeyframedValue<T>::ComputeReciprocalGaps() {
    const int32_t n = mSamples.mSize;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const float gap = mSamples[i + 1].mTime - mSamples[i].mTime;
        mSamples[i].mRecipTimeToNextSample = gap > 0.0001f ? 1.0f / gap : 0.0f;
    }
    if (n > 0) mSamples[n - 1].mRecipTimeToNextSample = 1.0f;
}

template <class T>
void KeyframedValue<T>::RecomputeSamples() {
    if (mSamples.mSize == 0) return;
    ComputeReciprocalGaps();
    for (Sample& sample : mSamples) {
        if constexpr (std::is_same_v<T, bool>) sample.mTangentMode = eTangentStepped;
        if (sample.mTangentMode == eTangentUnknown) {
            if constexpr (std::is_same_v<T, String>)
                sample.mTangentMode = eTangentStepped;
            else
                sample.mTangentMode = sample.mbInterpolateToNextKey ? eTangentKnot : eTangentStepped;
        }
    }
}

template <class T>
bool KeyframedValue<T>::AddSample(float time, const T& value, int32_t tangentMode) {
    Sample sample;
    sample.mTime = time;
    sample.mValue = value;
    sample.mTangentMode = tangentMode == eTangentUnknown ? eTangentKnot : tangentMode;
    if (!mSamples.Push(std::move(sample))) return false;
    // The new key goes in after the keys of equal time.
    Sample* first = mSamples.begin();
    Sample* last = mSamples.end() - 1;
    Sample* place = std::upper_bound(first, last, time, [](float t, const Sample& s) { return t < s.mTime; });
    std::rotate(place, last, last + 1);
    RecomputeSamples();
    return true;
}

template <class T>
const typename KeyframedValue<T>::Sample* KeyframedValue<T>::FindSampleAtOrBefore(float time, int32_t* index) const {
    const int32_t n = mSamples.mSize;
    int32_t found = n > 0 ? 0 : -1;
    for (int32_t i = 1; i < n && mSamples[i].mTime <= time; ++i) found = i;
    if (index) *index = found;
    return found >= 0 ? &mSamples[found] : nullptr;
}

template <class T>
T KeyframedInterpolate(const KeyframedSample<T>* s, int32_t n, float time) {
    using Ops = KeyframedInterpolation<T>;
    using Sample = KeyframedSample<T>;
    if (n == 1 || time < s[0].mTime) return s[0].mValue;
    if (time >= s[n - 1].mTime) return s[n - 1].mValue;
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (time >= s[mid].mTime)
            lo = mid;
        else
            hi = mid;
    }
    const Sample& a = s[lo];
    const Sample& b = s[hi];
    const float u = (time - a.mTime) * a.mRecipTimeToNextSample;
    if (a.mTangentMode == eTangentKnot && b.mTangentMode == eTangentKnot) return Ops::Lerp(a.mValue, b.mValue, u);
    if (a.mTangentMode == eTangentStepped) return a.mValue;

    T p0, p3;
    float t0, t3;
    if (a.mTangentMode == eTangentFlat) {
        p0 = b.mValue;
        t0 = b.mTime;
    } else if (a.mTangentMode == eTangentSmooth) {
        p0 = lo > 0 ? s[lo - 1].mValue : a.mValue;
        t0 = lo > 0 ? s[lo - 1].mTime : a.mTime;
    } else {
        p0 = Ops::Reflect(b.mValue, a.mValue);
        t0 = a.mTime;
    }
    if (b.mTangentMode == eTangentFlat) {
        p3 = a.mValue;
        t3 = a.mTime;
    } else if (b.mTangentMode == eTangentSmooth) {
        p3 = hi < n - 1 ? s[hi + 1].mValue : b.mValue;
        t3 = hi < n - 1 ? s[hi + 1].mTime : b.mTime;
    } else {
        p3 = Ops::Reflect(a.mValue, b.mValue);
        t3 = b.mTime;
    }
    return Ops::Spline(p0, t0, a.mValue, a.mTime, b.mValue, b.mTime, p3, t3, u);
}

template <class T>
void KeyframedValue<T>::ComputeValue(void* result, PlaybackController*, float time, const float* contribution) {
    if (mFlags & AnimationValueInterfaceBase::eValueNeedsSort) ResolveIfDirty(this);
    // Every engine value type has its rules (ValueInterpolation.h); a type without them evaluates to nothing.
    if constexpr (KeyframedInterpolation<T>::kEvaluates) {
        ComputedValue<T>& out = *static_cast<ComputedValue<T>*>(result);
        const float c = ReadContribution(contribution);
        if (mSamples.mSize == 0) {
            WriteEmptyComputedValue(out, mFlags);
            return;
        }
        WriteComputedValue(out, KeyframedInterpolate(mSamples.mpStorage, mSamples.mSize, time), mFlags, c);
    } else {
        (void)result;
        (void)time;
        (void)contribution;
    }
}
