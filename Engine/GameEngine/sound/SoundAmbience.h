#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/sound/SoundEventName.h"

#include <atomic>
#include <cstdint>

// Ambient sound: a set of events that each play at random, with silences between.
struct SoundAmbience {
    // One event of an ambience. When its timer runs out it rolls against the play chance (percent): on success
    // it plays (or moves to a new level) and waits a play time, else it falls silent for a silent time.
    struct EventContext {
        SoundEventName<0> mEventname;
        float mPlayChance = 100.0f;
        TRange<float> mSilentTimeRange{10.0f, 15.0f};
        TRange<float> mPlayTimeRange{10.0f, 15.0f};
        TRange<float> mVolumeRangedB{0.0f, 0.0f};
        TRange<float> mVolumeFadeTimeRange{0.0f, 0.0f};
    };

    // One authored ambience. The main thread hands the audio thread a copy; the audio thread's channels share
    // that copy by the count (a copy starts uncounted, whatever its source's count was).
    struct AmbienceDefinition {
        AmbienceDefinition() = default;
        AmbienceDefinition(const AmbienceDefinition& other) : mEvents(other.mEvents) {}
        AmbienceDefinition& operator=(const AmbienceDefinition& other) {
            mEvents = other.mEvents;
            return *this;
        }

        std::atomic<int32_t> mRefCount{0};
        DCArray<EventContext> mEvents;
    };
};

template <>
struct MetaTypeName<SoundAmbience::EventContext> {
    static constexpr auto kName = MetaName("SoundAmbience::EventContext");
};
template <>
struct MetaTypeSetUp<SoundAmbience::EventContext> {
    static void Describe(MetaTypeBuilder<SoundAmbience::EventContext>& b);
};
template <>
struct MetaTypeName<SoundAmbience::AmbienceDefinition> {
    static constexpr auto kName = MetaName("SoundAmbience::AmbienceDefinition");
};
template <>
struct MetaTypeSetUp<SoundAmbience::AmbienceDefinition> {
    static void Describe(MetaTypeBuilder<SoundAmbience::AmbienceDefinition>& b);
};
