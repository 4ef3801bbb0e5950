#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

// The count hook of pointee types that keep no count: a Ptr to such a type is a plain pointer that holds
// nothing and is only cleared on release.
inline void RefCountHookNoOp(const volatile void*, int) {}

// A pointee type chooses what a reference means by declaring, in its class,
//     static void RefCountHook(T* target, int delta);
// called with +1 when a Ptr takes the target and -1 when one lets it go: an atomic add on a count member
// (the owner destroys the target), or an add that destroys the target when the count reaches 0. Derived
// classes inherit the hook of their base. A type that declares none keeps no count (RefCountHookNoOp).
// Being part of the class, the policy is the same in every file that sees the type.
namespace PtrDetail {

template <class T>
concept HasRefCountHook = requires(T* p) { T::RefCountHook(p, 1); };
template <class T>
concept NamesRefCountHook = requires { &T::RefCountHook; };

template <class T>
void CallRefCountHook(T* target, int delta) {
    using U = std::remove_cv_t<T>;
    static_assert(sizeof(U) > 0, "a Ptr changes its target's count only where the target's class is complete");
    static_assert(HasRefCountHook<U> || !NamesRefCountHook<U>,
                  "RefCountHook must be a static member taking (T*, int)");
    if constexpr (HasRefCountHook<U>)
        U::RefCountHook(const_cast<U*>(target), delta);
    else
        RefCountHookNoOp(target, delta);
}

} // namespace PtrDetail

// The engine's intrusive counted pointer: one word. Every change of target calls the target type's count
// hook, new target first, so that assigning the target already held never drops it on the way. Takes no
// lock; thread safety is the hook's.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(T* target) { Assign(target); }
    // The pointer holds its target before the count goes up, so no path reads it after a hook.
    Ptr(const Ptr& other) : mpTarget(other.mpTarget) {
        if (mpTarget) PtrDetail::CallRefCountHook(mpTarget, +1);
    }
    Ptr(Ptr&& other) noexcept : mpTarget(std::exchange(other.mpTarget, nullptr)) {}
    ~Ptr() { Clear(); }

    Ptr& operator=(T* target) {
        Assign(target);
        return *this;
    }
    Ptr& operator=(const Ptr& other) {
        Assign(other.mpTarget);
        return *this;
    }
    // Takes over the other pointer's reference; only the one this pointer held is dropped.
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(mpTarget, std::exchange(other.mpTarget, nullptr));
            if (old) PtrDetail::CallRefCountHook(old, -1);
        }
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        Clear();
        return *this;
    }

    void Assign(T* target) {
        if (target) PtrDetail::CallRefCountHook(target, +1);
        T* old = std::exchange(mpTarget, target);
        if (old) PtrDetail::CallRefCountHook(old, -1);
    }
    // The pointer is empty before the hook runs, so a target that destroys itself never sees itself held.
    void Clear() {
        T* old = std::exchange(mpTarget, nullptr);
        if (old) PtrDetail::CallRefCountHook(old, -1);
    }

    T* Get() const { return mpTarget; }
    T* operator->() const { return mpTarget; }
    T& operator*() const { return *mpTarget; }
    explicit operator bool() const { return mpTarget != nullptr; }

    friend bool operator==(const Ptr& a, const Ptr& b) { return a.mpTarget == b.mpTarget; }
    friend bool operator==(const Ptr& a, const T* b) { return a.mpTarget == b; }
    friend bool operator==(const Ptr& a, std::nullptr_t) { return a.mpTarget == nullptr; }
    friend std::strong_ordering operator<=>(const Ptr& a, const Ptr& b) {
        return std::compare_three_way{}(a.mpTarget, b.mpTarget);
    }

private:
    T* mpTarget = nullptr;
};

template <class T>
struct std::hash<Ptr<T>> {
    size_t operator()(const Ptr<T>& p) const noexcept { return std::hash<T*>{}(p.Get()); }
};
