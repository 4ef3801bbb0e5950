/*
 * Reads the acting defaults out of the engine preferences and hands them to other threads by
 * value. Refresh fills a local struct and then publishes it to the shared copy under the mutex;
 * Current answers the thread's pinned copy if there is one, otherwise the shared copy, refreshed
 * first on the main thread. A Pinned stores a pointer to its own member in a thread-local, so it
 * must end on the thread where it began.
 */
#include "GameEngine/chore/ActingDefaults.h"

#include <cstdio>
#include <mutex>

#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"

namespace {

std::mutex sMutex;
ActingDefaults sCopy;
thread_local const ActingDefaults* tPinned = nullptr;

template <class T>
T Preference(PropertySet& set, const char* key, T fallback) {
    T value = fallback;
    set.GetKeyValue<T>(Symbol(key), value, PropertySet::eWithParents);
    return value;
}

float FloatPreference(PropertySet& set, const char* key, float fallback) { return Preference(set, key, fallback); }

} // namespace

void ActingDefaults::Refresh() {
    // Filled outside the lock, so readers wait only for the final assignment, not for the
    // preference lookups.
    ActingDefaults read;
    if (PropertySet* set = EnginePreferences().GetObject()) {
        read.mbFromPreferences = true;
        read.mFadeTime = FloatPreference(*set, "Auto-acted Animation Fade Time Default", 0.25f);
        read.mPreDelay = FloatPreference(*set, "Auto-acted Animation Pre-delay Default", 0.0f);
        read.mPostDelay = FloatPreference(*set, "Auto-acted Animation Post-delay Default", 0.0f);
        read.mPriority = Preference<int32_t>(*set, "Auto-acted Animation Priority Default", 30);
        // Either the enumeration or its bare number.
        EnumeTangentModes blending;
        // The bare number becomes the fallback of the enumeration read: a stored enumeration wins,
        // then a number, then 4.
        blending.mVal = Preference<int32_t>(*set, "Auto-acted Animation Blending Default", 4);
        read.mBlending = Preference(*set, "Auto-acted Animation Blending Default", blending).mVal;
        read.mScaleRange = Preference(*set, "Auto-acted Animation Scale Range Default", TRange<float>{1.0f, 1.0f});
        read.mContributionRange =
            Preference(*set, "Auto-acted Contribution Scale Range Default", TRange<float>{1.0f, 1.0f});
        static const char* const kKinds[3] = {"always", "talking", "listening"};
        for (int kind = 0; kind < 3; ++kind) {
            char minKey[64];
            char maxKey[64];
            std::snprintf(minKey, sizeof minKey, "Default min delay for first %s gesture", kKinds[kind]);
            std::snprintf(maxKey, sizeof maxKey, "Default max delay for first %s gesture", kKinds[kind]);
            read.mFirstDelay[kind] = {FloatPreference(*set, minKey, 0.0f), FloatPreference(*set, maxKey, 0.0f)};
        }
    }
    std::lock_guard lock(sMutex);
    sCopy = read;
}

ActingDefaults ActingDefaults::Current() {
    if (tPinned) return *tPinned;
    if (IsMainThread()) Refresh();
    std::lock_guard lock(sMutex);
    return sCopy;
}

void ActingDefaults::Reset() {
    std::lock_guard lock(sMutex);
    sCopy = ActingDefaults();
}

ActingDefaults::Pinned::Pinned() : mpPrevious(tPinned) {
    // A nested pin leaves the outer one in force; its destructor writes the same pointer back.
    if (mpPrevious) return;
    mDefaults = Current();
    tPinned = &mDefaults;
}

ActingDefaults::Pinned::~Pinned() { tPinned = mpPrevious; }
