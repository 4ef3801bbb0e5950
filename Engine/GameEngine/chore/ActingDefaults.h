#pragma once

#include <cstdint>

#include "GameEngine/core/Range.h"

// The acting defaults that new style guides and palettes take from the preferences. Style guides are read
// on the loader threads while the preferences belong to the main thread, so the main thread keeps a copy
// current (Refresh) and every thread reads the copy (Current).
struct ActingDefaults {
    bool mbFromPreferences = false; // false: the preferences were not loaded at the last refresh
    float mFadeTime = 0.25f;
    float mPreDelay = 0.0f;
    float mPostDelay = 0.0f;
    int32_t mPriority = 30;
    int32_t mBlending = 4;
    TRange<float> mScaleRange{1.0f, 1.0f};
    TRange<float> mContributionRange{1.0f, 1.0f};
    // The first-gesture delays of palettes, by kind: always, talking, listening.
    TRange<float> mFirstDelay[3] = {};

    // Main thread only: reads the preferences into the copy (the defaults above when they are not loaded).
    static void Refresh();
    // Any thread. On the main thread the copy is refreshed first.
    static ActingDefaults Current();
    // Tests and shutdown: back to "no preferences".
    static void Reset();

    class Pinned;
};

// While one lives, ActingDefaults::Current() on its thread answers the copy taken when the outermost one began,
// so that a read takes the defaults once rather than once per palette.
class ActingDefaults::Pinned {
public:
    Pinned();
    ~Pinned();
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

private:
    const ActingDefaults* mpPrevious;
    ActingDefaults mDefaults;
};
