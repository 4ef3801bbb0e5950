#pragma once

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/Meta.h"

#include <cstddef>
#include <cstdint>
#include <new>

// The result objects of animation: evaluating an animated value (a track, a constant, a mixer) fills a
// computed value of the target's type, which the target's owner then takes whole or blends into the
// target. Code that knows the target only by its type description makes them through operation 48.
//
// Life of a computed value:
//   made      by operation 48 (MetaOperation_NewComputedValue) of the value type's description, in the
//             caller's buffer when it fits there, else in the size-class pool for its size;
//   filled    the animated value's ComputeValue writes the record GetComputedValue answers;
//   read      the owner asks GetContribution and then takes the value at GetValue, or calls BlendInto;
//   ended     through the virtual destructor: `delete` for a pool object (the memory goes back to the
//             pool), a plain destructor call for one built in a caller's buffer (the object then starts
//             exactly at the buffer).
class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase() = default;

    // The address of the result record (ComputedValue<T>) that animated values fill. Every computed value
    // keeps its record right after the interface's pointer (ComputedValueDerived checks it), so the
    // address needs no call: a value's owner asks for it at every evaluation.
    void* GetComputedValue() { return reinterpret_cast<unsigned char*>(this) + kRecordOffset; }
    // The same address, read as the value T (the record begins with it).
    void* GetValue() { return GetComputedValue(); }
    static constexpr std::size_t kRecordOffset = sizeof(void*);
    // How much of the target the result decides: 0 nothing, 1 or more all of it, anything between a blend.
    virtual float GetContribution() = 0;
    // Applies the result to a value of type T at output, with the result's weight times factor.
    virtual void BlendInto(void* output, float factor) = 0;
};

// The user data of operation 48.
struct NewComputedValueParams {
    ComputedValueBase* mpResult = nullptr; // written: the new object, null when none could be made
    const void* mpInitialValue = nullptr;  // a T to start the value with, or null (resource handles ignore it)
    void* mpBuffer = nullptr;              // memory to build the object in, or null
    uint32_t mBufferSize = 0;              // bytes
};

// The values a fresh result record starts with, for the value and for the additive part. Rotations start
// at zero (not the identity) so that a record nobody filled is recognisable; their additive part starts at
// the identity, which adds nothing. The same goes for colours (alpha) and polar coordinates (radius).
template <class T>
struct ComputedValueStart {
    static T Value() { return T(); }
    static T Additive() { return T(); }
};
template <>
struct ComputedValueStart<Quaternion> {
    static Quaternion Value() { return Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
    static Quaternion Additive() { return Quaternion(); }
};
template <>
struct ComputedValueStart<Transform> {
    static Transform Value() { return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)); }
    static Transform Additive() { return Transform(); }
};
template <>
struct ComputedValueStart<Color> {
    static Color Value() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
    static Color Additive() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};
template <>
struct ComputedValueStart<Polar> {
    static Polar Value() { return Polar(0.0f, 0.0f, 0.0f); }
    static Polar Additive() { return Polar(1.0f, 0.0f, 0.0f); }
};

// The result record that evaluating an animated value of type T fills: the value, the additive value, how
// strongly the value applies and how much of lower-priority additive parts still shows through.
template <class T>
struct ComputedValue {
    T mValue = ComputedValueStart<T>::Value();
    T mAdditiveValue = ComputedValueStart<T>::Additive();
    float mContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};

// A transform counts separately for its translation (mContribution) and its rotation.
template <>
struct ComputedValue<Transform> {
    Transform mValue = ComputedValueStart<Transform>::Value();
    Transform mAdditiveValue = ComputedValueStart<Transform>::Additive();
    float mContribution = 0.0f;
    float mRotationContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};

// How the result of one value type counts and blends. Each value type with computed values gives its own
// (ComputedValueTypes.h for the value types, Handle.h for resource handles):
//     static float GetContribution(const ComputedValue<T>& record);
//     static void BlendInto(const ComputedValue<T>& record, T& output, float factor);
//     static void TakeInitialValue(ComputedValue<T>& record, const T& value);  // operation 48's start value
template <class T>
struct ComputedValueOps;

// The usual answer of GetContribution: all or nothing. Any weight that is not 0 (a tiny one, a negative
// one, one that is not a number) takes the value whole.
inline float ComputedValueAllOrNothing(float contribution) { return contribution != 0.0f ? 1.0f : 0.0f; }

// The computed value of one value type T: the interface first, the record the value's evaluation fills
// after it.
template <class T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
    using Record = ComputedValue<T>;
    using Record::mValue;

    ComputedValueDerived() = default;
    // The members go in reverse order: the additive value first, then the value.
    ~ComputedValueDerived() override = default;

    static_assert(alignof(Record) <= alignof(ComputedValueBase) && sizeof(ComputedValueBase) == kRecordOffset,
                  "the record follows the interface's pointer");
    float GetContribution() override { return ComputedValueOps<T>::GetContribution(*this); }
    void BlendInto(void* output, float factor) override {
        if (output) ComputedValueOps<T>::BlendInto(*this, *static_cast<T*>(output), factor);
    }

    // Objects are placed in a caller's buffer or the pool; `delete` is only for pool objects.
    static void operator delete(void* p) {
        if (!p) return;
        if (MemoryPool* pool = Pool()) pool->Free(p);
    }

    // The size-class pool that holds objects of this type; null when the pools cannot serve the size.
    static MemoryPool* Pool() {
        return SizeClassPool<uint32_t(sizeof(ComputedValueDerived)), uint32_t(alignof(ComputedValueDerived))>::Get();
    }

    // Operation 48 of T's description: builds a fresh object where the parameters say, stores it (null
    // when the pool has none left) in mpResult and starts it with the initial value when one is given and
    // the type takes one. Answers 1; 0 only without parameters.
    static int32_t MetaOperation_NewComputedValue(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        NewComputedValueParams* params = static_cast<NewComputedValueParams*>(userData);
        if (!params) return eMetaOp_Fail;
        void* place = FitsInBuffer(params->mpBuffer, params->mBufferSize) ? params->mpBuffer : nullptr;
        if (!place) {
            MemoryPool* pool = Pool();
            place = pool ? pool->Alloc(uint32_t(sizeof(ComputedValueDerived)), "ComputedValueDerived") : nullptr;
        }
        ComputedValueDerived* object = place ? ::new (place) ComputedValueDerived() : nullptr;
        params->mpResult = object;
        if (object && params->mpInitialValue)
            ComputedValueOps<T>::TakeInitialValue(*object, *static_cast<const T*>(params->mpInitialValue));
        return eMetaOp_Succeed;
    }

    // A buffer is used when it is large enough and aligned for the object; any other goes unused (the
    // object then comes from the pool, and the caller tells the two apart by the address).
    static bool FitsInBuffer(const void* buffer, uint32_t size) {
        return buffer && size >= sizeof(ComputedValueDerived) &&
               reinterpret_cast<std::uintptr_t>(buffer) % alignof(ComputedValueDerived) == 0;
    }
};

// Ends a computed value made by operation 48 for a caller that offered `buffer`: a plain destructor call
// when the object was built there, `delete` (back to its pool) otherwise. Null is ignored.
inline void EndComputedValue(ComputedValueBase* value, const void* buffer) {
    if (!value) return;
    if (buffer && static_cast<const void*>(value) == buffer)
        value->~ComputedValueBase();
    else
        delete value;
}
