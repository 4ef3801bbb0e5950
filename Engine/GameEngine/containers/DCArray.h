#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

class MetaStream;

// Where DCArray<T> takes its storage: one engine-heap block (memory category -1) aligned for T. A type
// with other needs (or a test that must see a refusal) specialises it.
template <class T>
struct DCArrayStorage {
    // Null for a count whose bytes pass 32 bits or a heap that refuses.
    static T* Alloc(int64_t count) {
        return static_cast<T*>(ContainerDetail::AllocStorage(count, sizeof(T), alignof(T)));
    }
    static void Free(T* storage) { EngineHeap::Free(storage); }
};

// The engine's reflected dynamic array: a contiguous, growable run of T in one engine-heap block aligned
// for T. Elements 0 .. mSize - 1 are constructed; places up to mCapacity - 1 hold nothing. Appending
// grows the capacity by max(mCapacity, 4).
//
// Every operation that needs more storage either gets all of it or leaves the array and its elements
// exactly as they were and reports the failure (false or null); nothing is destroyed on the way.
template <class T>
class DCArray : public ContainerInterface {
public:
    using value_type = T;

    DCArray() = default;
    // An array whose storage cannot be had is left empty (CopyFrom reports it).
    DCArray(const DCArray& other) : ContainerInterface(other) { CopyFrom(other); }
    DCArray(DCArray&& other) noexcept
        : ContainerInterface(other),
          mSize(std::exchange(other.mSize, 0)),
          mCapacity(std::exchange(other.mCapacity, 0)),
          mpStorage(std::exchange(other.mpStorage, nullptr)) {}
    // On failure the target keeps what it had.
    DCArray& operator=(const DCArray& other) {
        CopyFrom(other);
        return *this;
    }
    DCArray& operator=(DCArray&& other) noexcept {
        if (this != &other) {
            FreeAll();
            mSize = std::exchange(other.mSize, 0);
            mCapacity = std::exchange(other.mCapacity, 0);
            mpStorage = std::exchange(other.mpStorage, nullptr);
        }
        return *this;
    }
    ~DCArray() override { FreeAll(); }

    // Replaces the contents by copies of other's elements, with other's capacity. False, and the array
    // as it was, when the storage cannot be had.
    bool CopyFrom(const DCArray& other) {
        if (this == &other) return true;
        const int32_t capacity = std::max(other.mCapacity, 0);
        T* storage = nullptr;
        if (capacity > 0) {
            storage = NewStorage(capacity);
            if (!storage) return false;
        }
        int32_t done = 0;
        try {
            for (; done < other.mSize; ++done) ::new (storage + done) T(other.mpStorage[done]);
        } catch (...) {
            std::destroy_n(storage, done);
            DCArrayStorage<T>::Free(storage);
            return false;
        }
        FreeAll();
        mpStorage = storage;
        mSize = done;
        mCapacity = capacity;
        return true;
    }

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    T* GetData() { return mpStorage; }
    const T* GetData() const { return mpStorage; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // Makes room for at least capacity elements in all; false when the storage cannot be had.
    bool Reserve(int32_t capacity) { return capacity <= mCapacity || Reallocate(capacity); }

    // Appends a default-constructed element; null when the array cannot grow.
    T* AddElement() {
        if (!EnsureRoomForOne()) return nullptr;
        ::new (mpStorage + mSize) T();
        return mpStorage + mSize++;
    }
    // Appends a copy; false when the array cannot grow.
    bool Push(const T& value) { return Emplace(value) != nullptr; }
    bool Push(T&& value) { return Emplace(std::move(value)) != nullptr; }
    template <class... Args>
    T* Emplace(Args&&... args) {
        // Built before the array grows: the arguments may refer to elements of this array.
        T value(std::forward<Args>(args)...);
        if (!EnsureRoomForOne()) return nullptr;
        ::new (mpStorage + mSize) T(std::move(value));
        return mpStorage + mSize++;
    }
    void Pop() {
        if (mSize > 0) mpStorage[--mSize].~T();
    }

    // ContainerInterface
    MetaClassDescription* GetElementType() override { return ContainerElementType<T>(); }
    int32_t GetNumElements() const override { return mSize; }
    String GetElementName(int32_t position) override { return String(position); }
    void* GetElement(int32_t position) override {
        return position >= 0 && position < mSize ? mpStorage + position : nullptr;
    }

    // Destroys every element; the storage stays.
    void Clear() override {
        std::destroy_n(mpStorage, mSize);
        mSize = 0;
    }

    // Grows the capacity by count and makes count the number of elements: new places get default
    // elements, elements from count on are destroyed. False (the array as it was) for a negative count or
    // storage that cannot be had.
    bool Resize(int32_t count) override {
        if (count < 0) return false;
        if (count != 0) {
            if (mCapacity > INT32_MAX - count) return false;
            if (!Reallocate(mCapacity + count)) return false;
        }
        while (mSize > count) mpStorage[--mSize].~T();
        for (; mSize < count; ++mSize) ::new (mpStorage + mSize) T();
        return true;
    }

    // Later elements move down one place. A position at or past the last element removes the last one;
    // a negative position, or an empty array, changes nothing.
    void RemoveElement(int32_t position) override {
        if (mSize == 0 || position < 0) return;
        for (int32_t i = position; i < mSize - 1; ++i) mpStorage[i] = std::move(mpStorage[i + 1]);
        mpStorage[--mSize].~T();
    }

    // Inserts so that the new element stands at position (0 .. count; the count appends); later elements
    // move up one place.
    bool InsertElement(int32_t position, const void*, const void* value, MetaClassDescription*) override {
        if (position < 0 || position > mSize) return false;
        try {
            T element = value ? T(*static_cast<const T*>(value)) : T();
            if (!EnsureRoomForOne()) return false;
            if (position == mSize) {
                ::new (mpStorage + mSize) T(std::move(element));
            } else {
                ::new (mpStorage + mSize) T(std::move(mpStorage[mSize - 1]));
                for (int32_t i = mSize - 1; i > position; --i) mpStorage[i] = std::move(mpStorage[i - 1]);
                mpStorage[position] = std::move(element);
            }
            ++mSize;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // Assigns a copy of the value (a default element for null) to the element at position.
    bool SetElement(int32_t position, const void*, const void* value, MetaClassDescription*) override {
        if (position < 0 || position >= mSize) return false;
        try {
            if (value)
                mpStorage[position] = *static_cast<const T*>(value);
            else
                mpStorage[position] = T();
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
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
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    static int32_t MetaOperation_FormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);

    // Reflected members (named so that the array's description can point at them).
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

private:
    // Reads count stored elements behind the present ones (ContainerMeta.h).
    int32_t ReadElements(MetaStream& stream, MetaClassDescription* type, int32_t count);

    static T* NewStorage(int64_t capacity) { return DCArrayStorage<T>::Alloc(capacity); }

    bool EnsureRoomForOne() {
        if (mSize < mCapacity) return true;
        const int32_t step = std::max(mCapacity, 4);
        if (mCapacity > INT32_MAX - step) return false;
        return Reallocate(mCapacity + step);
    }

    // Moves the elements into new storage of the given capacity (>= mSize). Elements whose move may throw
    // are copied, and a copy that fails leaves everything as it was.
    bool Reallocate(int32_t capacity) {
        if (capacity < mSize) return false;
        T* storage = capacity > 0 ? NewStorage(capacity) : nullptr;
        if (capacity > 0 && !storage) return false;
        if (!MoveInto(storage)) {
            DCArrayStorage<T>::Free(storage);
            return false;
        }
        AdoptStorage(storage, capacity);
        return true;
    }

    // Builds the elements in the first places of storage (which has room for them) from the present ones.
    // False when a copy failed: storage then holds nothing and the array is as it was.
    bool MoveInto(T* storage) {
        int32_t done = 0;
        try {
            for (; done < mSize; ++done) ::new (storage + done) T(std::move_if_noexcept(mpStorage[done]));
        } catch (...) {
            std::destroy_n(storage, done);
            return false;
        }
        return true;
    }

    // After MoveInto: gives the old storage back and keeps the new.
    void AdoptStorage(T* storage, int32_t capacity) {
        std::destroy_n(mpStorage, mSize);
        DCArrayStorage<T>::Free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
    }

    void FreeAll() {
        std::destroy_n(mpStorage, mSize);
        mSize = 0;
        DCArrayStorage<T>::Free(mpStorage);
        mpStorage = nullptr;
        mCapacity = 0;
    }
};

template <class T>
struct MetaTypeName<DCArray<T>> {
    static constexpr auto kName = MetaTemplateName("DCArray", MetaTypeName<T>::kName);
};

// An array of a described type is described. The set-up's body is in ContainerMeta.h: the descriptions
// listed in ContainerDescribedTypes.h are instantiated once in ContainerDescriptions*.cpp; code that needs
// another includes ContainerMeta.h (else the link reports the set-up missing).
template <class T>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<DCArray<T>> {
    static void Describe(MetaTypeBuilder<DCArray<T>>& b);
};

// The arrays that most sources use are compiled once, with their stream operations, in
// ContainerDescriptionsArrays.cpp; another array that many sources share is declared so beside its element type.
extern template class DCArray<int>;
extern template class DCArray<String>;
extern template class DCArray<Symbol>;
extern template class DCArray<Vector3>;
