#pragma once

#include <compare>

// An element that counts how many of its kind are alive, so that tests see every construction and
// destruction a container makes.
struct Tracked {
    static inline int sLive = 0;
    static inline int sDestroyed = 0;

    int mValue = 0;

    Tracked() { ++sLive; }
    Tracked(int value) : mValue(value) { ++sLive; }
    Tracked(const Tracked& other) : mValue(other.mValue) { ++sLive; }
    Tracked(Tracked&& other) noexcept : mValue(other.mValue) { ++sLive; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() {
        --sLive;
        ++sDestroyed;
    }

    friend bool operator==(const Tracked& a, const Tracked& b) { return a.mValue == b.mValue; }
    friend auto operator<=>(const Tracked& a, const Tracked& b) { return a.mValue <=> b.mValue; }

    static void Reset() {
        sLive = 0;
        sDestroyed = 0;
    }
};
