#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/meta/MetaTypeName.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// A light dynamic array of plain elements, copied as bytes: no virtual operations, no ContainerInterface.
// Appending to a full array doubles the capacity (8 places first). A failed growth leaves the array as it
// was and reports it.
template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray holds plain elements copied as bytes");

public:
    using value_type = T;

    DArray() = default;
    // Storage that cannot be had leaves the copy empty (CopyFrom reports it).
    DArray(const DArray& other) { CopyFrom(other); }
    DArray(DArray&& other) noexcept
        : mSize(std::exchange(other.mSize, 0)),
          mCapacity(std::exchange(other.mCapacity, 0)),
          mpStorage(std::exchange(other.mpStorage, nullptr)) {}
    DArray& operator=(const DArray& other) {
        CopyFrom(other);
        return *this;
    }
    DArray& operator=(DArray&& other) noexcept {
        if (this != &other) {
            EngineHeap::Free(mpStorage);
            mSize = std::exchange(other.mSize, 0);
            mCapacity = std::exchange(other.mCapacity, 0);
            mpStorage = std::exchange(other.mpStorage, nullptr);
        }
        return *this;
    }
    ~DArray() {
        mSize = 0;
        EngineHeap::Free(mpStorage);
    }

    // The count and elements of other. The target keeps its storage (and capacity) when it holds other's
    // capacity, else takes new storage of other's capacity. False, and the array as it was, when that
    // storage cannot be had.
    bool CopyFrom(const DArray& other) {
        if (this == &other) return true;
        if (mCapacity < other.mCapacity) {
            T* storage = NewStorage(other.mCapacity);
            if (!storage) return false;
            EngineHeap::Free(mpStorage);
            mpStorage = storage;
            mCapacity = other.mCapacity;
        }
        mSize = other.mSize;
        if (mSize > 0) std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, size_t(mSize) * sizeof(T));
        return true;
    }

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // Appends a copy; false when the array cannot grow.
    bool Push(const T& value) {
        T copy = value; // the value may lie in this array
        if (mSize == mCapacity) {
            const int32_t step = mCapacity == 0 ? 8 : mCapacity;
            if (mCapacity > INT32_MAX - step || !Reallocate(mCapacity + step)) return false;
        }
        mpStorage[mSize++] = copy;
        return true;
    }
    void Pop() {
        if (mSize > 0) --mSize;
    }
    void Clear() { mSize = 0; }
    // Exchanges two entries; false, changing nothing, when either index lies outside the array.
    bool Swap(int32_t a, int32_t b) {
        if (a < 0 || b < 0 || a >= mSize || b >= mSize) return false;
        std::swap(mpStorage[a], mpStorage[b]);
        return true;
    }
    // Takes out the entry at the index, closing the gap; false outside the array.
    bool RemoveAt(int32_t index) {
        if (index < 0 || index >= mSize) return false;
        if (index + 1 < mSize)
            std::memmove(static_cast<void*>(mpStorage + index), mpStorage + index + 1,
                         size_t(mSize - index - 1) * sizeof(T));
        --mSize;
        return true;
    }

    // Grows the capacity by count in one step (as reading count stored elements does); false, and the
    // array as it was, when the storage cannot be had.
    bool Grow(int32_t count) {
        if (count <= 0) return count == 0;
        if (mCapacity > INT32_MAX - count) return false;
        return Reallocate(mCapacity + count);
    }

    // Operations of the array's description (ContainerMeta.h).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);

    // Reflected members.
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

private:
    static T* NewStorage(int64_t capacity) {
        return static_cast<T*>(ContainerDetail::AllocStorage(capacity, sizeof(T), alignof(T) < 4 ? 4 : alignof(T)));
    }

    bool Reallocate(int32_t capacity) {
        T* storage = NewStorage(capacity);
        if (!storage) return false;
        if (mSize > 0) std::memcpy(static_cast<void*>(storage), mpStorage, size_t(mSize) * sizeof(T));
        EngineHeap::Free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
        return true;
    }
};

template <class T>
struct MetaTypeName<DArray<T>> {
    static constexpr auto kName = MetaTemplateName("DArray", MetaTypeName<T>::kName);
};

// An array of a described type is described (set-up in ContainerMeta.h, as for DCArray).
template <class T>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<DArray<T>> {
    static void Describe(MetaTypeBuilder<DArray<T>>& b);
};
