#pragma once

#include "GameEngine/core/CriticalSection.h"

#include <cstdint>

// A table that lends out objects under generation-checked 32-bit handles.
//
// Handle: (entry index + 1) << 14 | the entry's generation in bits 4-13; bits 0-3 are 0. A handle whose
// bits 14-27 are 0 is the null handle (0 is what a failed Add answers). Each entry's state word holds its
// reference count in bits 0-3, its generation in bits 4-13 and, while free, (next free index + 1) in bits
// 14-27. Releasing a handle advances the generation at once, so the handle is stale even while Lock scopes
// still hold the object; the object is deleted when its last reference goes.
class HandleTableBase {
public:
    // What the table holds; deleted through its virtual destructor when its last reference goes.
    class ObjectBase {
    public:
        virtual ~ObjectBase() = default;
    };

    // Holds one reference on a handle's object for the life of the scope. A stale or null handle, or an
    // entry already holding kMaxReferences, gives a lock that holds nothing: Object answers null.
    class Lock {
    public:
        Lock(HandleTableBase& table, uint32_t handle);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        ObjectBase* Object() const;

    private:
        HandleTableBase& mTable;
        int32_t mIndex = -1;
    };

    static constexpr uint32_t kNullHandle = 0;
    static constexpr int32_t kMaxEntries = 0x3FFF;   // what bits 14-27 can name
    static constexpr uint32_t kMaxReferences = 15;   // what bits 0-3 can count

    // Capacity beyond kMaxEntries is cut to it. When the entry array cannot be allocated the table has
    // capacity 0 and every Add answers the null handle.
    explicit HandleTableBase(int32_t capacity);
    // Objects still stored are not deleted: their owner releases them first.
    ~HandleTableBase();
    HandleTableBase(const HandleTableBase&) = delete;
    HandleTableBase& operator=(const HandleTableBase&) = delete;

    // Stores the object under a new handle holding one reference; the null handle when the object is null
    // or no entry is free.
    uint32_t Add(ObjectBase* object);
    // Drops the handle's reference and makes the handle stale. False for a null, stale or foreign handle.
    bool Release(uint32_t handle);

    int32_t Capacity() const { return mCapacity; }
    int32_t InUse();
    int32_t PeakInUse();

private:
    struct Entry {
        ObjectBase* object;
        uint32_t state;
    };

    // The entry a handle names while the handle is current, or -1.
    int32_t CurrentIndex(uint32_t handle) const;
    // Drops one reference of a used entry; at 0 frees the entry and deletes its object.
    void DropReference(int32_t index, bool advanceGeneration);

    CriticalSection mLock;
    Entry* mpEntries = nullptr;
    int32_t mCapacity = 0;
    int32_t mFreeHead = -1;
    int32_t mInUse = 0;
    int32_t mPeakInUse = 0;
};
