#pragma once

#include "GameEngine/core/MemoryPool.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// Base of every object that weak pointers may point to.
// Lifecycle of its slot: the first WeakPtr assigned to the object takes a slot {object, 1} from the
// "WeakPointerSlot" pool and stores it here; later weak pointers share it (count + 1). The slot stays while
// the object lives, even with no weak pointer left. The object's destructor frees the slot when no weak
// pointer holds it, else clears its object, and the last weak pointer released frees it.
// Weak counts are plain: the weak pointers to one object are used from one thread at a time.
class WeakPointerID {
public:
    WeakPointerID() = default;
    // A copy is another object: it gets no share of the original's slot.
    WeakPointerID(const WeakPointerID&) {}
    WeakPointerID& operator=(const WeakPointerID&) { return *this; }

    virtual ~WeakPointerID() {
        WeakPointerSlot* slot = mpWeakPointerSlot;
        if (!slot) return;
        mpWeakPointerSlot = nullptr;
        if (slot->mWeakCount != 0)
            slot->mpObject = nullptr;
        else
            WeakPointerSlot::Free(slot);
    }

    WeakPointerSlot* GetWeakPointerSlot() const { return mpWeakPointerSlot; }

private:
    friend class WeakPtrBase;
    WeakPointerSlot* mpWeakPointerSlot = nullptr;
};

// The part of WeakPtr that does not depend on the target type: one pointer to the shared slot.
class WeakPtrBase {
public:
    // Drops this pointer's share of its slot; the slot goes back to its pool when it was the last share of
    // an object already gone.
    void Release() { ReleaseSlot(std::exchange(mpSlot, nullptr)); }
    WeakPointerSlot* Slot() const { return mpSlot; }

protected:
    WeakPtrBase() = default;
    WeakPtrBase(const WeakPtrBase& other) : mpSlot(other.mpSlot) {
        if (mpSlot) ++mpSlot->mWeakCount;
    }
    WeakPtrBase(WeakPtrBase&& other) noexcept : mpSlot(std::exchange(other.mpSlot, nullptr)) {}
    ~WeakPtrBase() { Release(); }

    void AssignSlot(WeakPointerSlot* slot) {
        if (slot) ++slot->mWeakCount;
        ReleaseSlot(std::exchange(mpSlot, slot));
    }
    void MoveSlot(WeakPtrBase& other) {
        if (this != &other) ReleaseSlot(std::exchange(mpSlot, std::exchange(other.mpSlot, nullptr)));
    }

    // False when no slot could be had: the pointer is then empty.
    bool AssignObject(WeakPointerID* object) {
        WeakPointerSlot* slot = nullptr;
        if (object) {
            slot = object->mpWeakPointerSlot;
            if (slot) {
                ++slot->mWeakCount;
            } else {
                void* block = WeakPointerSlot::Alloc(sizeof(WeakPointerSlot));
                if (block) {
                    slot = new (block) WeakPointerSlot{object, 1};
                    object->mpWeakPointerSlot = slot;
                }
            }
        }
        ReleaseSlot(std::exchange(mpSlot, slot));
        return slot || !object;
    }

    WeakPointerID* Object() const { return mpSlot ? mpSlot->mpObject : nullptr; }

private:
    static void ReleaseSlot(WeakPointerSlot* slot) {
        if (slot && --slot->mWeakCount == 0 && !slot->mpObject) WeakPointerSlot::Free(slot);
    }

    WeakPointerSlot* mpSlot = nullptr;
};

// A pointer that reads null once its target is destroyed. T derives from WeakPointerID.
template <class T>
class WeakPtr : public WeakPtrBase {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    WeakPtr(T* target) { Assign(target); }
    WeakPtr(const WeakPtr& other) = default;
    WeakPtr(WeakPtr&& other) noexcept = default;
    template <class U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(const WeakPtr<U>& other) : WeakPtrBase(other) {}
    ~WeakPtr() = default;

    WeakPtr& operator=(T* target) {
        Assign(target);
        return *this;
    }
    WeakPtr& operator=(const WeakPtr& other) {
        AssignSlot(other.Slot());
        return *this;
    }
    WeakPtr& operator=(WeakPtr&& other) noexcept {
        MoveSlot(other);
        return *this;
    }
    WeakPtr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }

    // Shares the target's slot, or makes it; then lets the old slot go. False when no slot could be had
    // (the pointer is then empty).
    bool Assign(T* target) {
        static_assert(std::is_base_of_v<WeakPointerID, T>, "weak pointers point to WeakPointerID objects");
        return AssignObject(target);
    }

    T* Get() const { return static_cast<T*>(Object()); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
};
