#pragma once

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/Meta.h"

#include <cstdint>
#include <new>

// The result objects of animation mixing: the mixer folds what every playing controller applies to one
// target into one computed value of the target's type, then blends that into the target.
//
// Life of a computed value:
//   made      by operation 48 (MetaOperation_NewComputedValue) of the value type's description, in the
//             caller's buffer when it fits there, else in the size-class pool for its size;
//   used      the mixer fills the value and the weights, asks IsContributing and calls BlendInto;
//   ended     through the virtual destructor: `delete` for a pool object (the memory goes back to the
//             pool), a plain destructor call for one built in a caller's buffer.
class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase() = default;

    // The address of the result record (ComputedValue<T>) that animated values fill.
    virtual void* GetComputedValue() = 0;
    // The address of the result value.
    virtual void* GetValueAddress() = 0;
    // Another entry to the same answer: some callers reach the value through it.
    virtual void* GetValueAddressAlt() = 0;
    // 1.0 when the result counts, 0.0 when it does not.
    virtual float IsContributing() = 0;
    // Blends the result into a value of the result's type at output.
    virtual void BlendInto(void* output, float factor) = 0;
};

// The user data of operation 48. Callers pass a null initial value.
struct ComputedValueCreateData {
    ComputedValueBase* mpResult = nullptr; // written: the new object, null when none could be made
    const void* mpInitialValue = nullptr;
    void* mpBuffer = nullptr;
    uint32_t mBufferSize = 0; // bytes
};

// The result record that evaluating an animated value of type T fills: the value, the additive value and
// how much each counts. A fresh record has contribution 0 and additive mix 1.
template <class T>
struct ComputedValue {
    T mValue{};
    T mAdditiveValue{};
    float mContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};

// A transform counts separately for its translation (mContribution) and its rotation.
template <>
struct ComputedValue<Transform> {
    Transform mValue;
    Transform mAdditiveValue;
    float mContribution = 0.0f;
    float mRotationContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};

// How the results of one value type count and blend. Each value type the mixer handles gives its own.
template <class T>
struct ComputedValueOps; // static float IsContributing(const ComputedValueDerived<T>&);
                         // static void BlendInto(const ComputedValueDerived<T>&, T& output, float factor);

// The computed value of one value type T.
template <class T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
    using ComputedValue<T>::mValue;

    ComputedValueDerived() = default;
    // The members go in reverse order: the additive value first, then the value.
    ~ComputedValueDerived() override = default;

    void* GetComputedValue() override { return static_cast<ComputedValue<T>*>(this); }
    void* GetValueAddress() override { return &mValue; }
    void* GetValueAddressAlt() override { return &mValue; }
    float IsContributing() override { return ComputedValueOps<T>::IsContributing(*this); }
    void BlendInto(void* output, float factor) override {
        ComputedValueOps<T>::BlendInto(*this, *static_cast<T*>(output), factor);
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

    // Operation 48 of T's description: builds a fresh object where the creation record says and stores it
    // (null when the pool has none left) in its result. Answers 1; 0 only without a record.
    static int32_t MetaOperation_NewComputedValue(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
        ComputedValueCreateData* data = static_cast<ComputedValueCreateData*>(userData);
        if (!data) return eMetaOp_Fail;
        void* place = FitsInBuffer(data->mpBuffer, data->mBufferSize) ? data->mpBuffer : nullptr;
        if (!place) {
            MemoryPool* pool = Pool();
            place = pool ? pool->Alloc(uint32_t(sizeof(ComputedValueDerived)), "ComputedValueDerived") : nullptr;
        }
        data->mpResult = place ? ::new (place) ComputedValueDerived() : nullptr;
        return eMetaOp_Succeed;
    }

    // A buffer is used when it is large enough and aligned for the object; any other goes unused.
    static bool FitsInBuffer(const void* buffer, uint32_t size) {
        return buffer && size >= sizeof(ComputedValueDerived) &&
               reinterpret_cast<std::uintptr_t>(buffer) % alignof(ComputedValueDerived) == 0;
    }
};
