#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

// Bus snapshots: named mixes of the sound buses. While a sound carrying one plays, each bus it names fades to
// its level (in dB, scaled by the sound's intensity) unless another playing snapshot asks for less.
struct SoundBusSnapshot {
    // One snapshot resource. Stored fade time first, then the levels.
    struct Snapshot {
        int32_t mReserved = 0;
        Map<Symbol, float> mBusVolumes;
        float mfFadeTime = 1.0f;
    };
    // A suite of snapshots, each by its name.
    struct SnapshotSuite {
        Map<Symbol, Handle<Snapshot>> mSnapshotMap;
    };
};

template <>
struct MetaTypeName<SoundBusSnapshot::Snapshot> {
    static constexpr auto kName = MetaName("SoundBusSnapshot::Snapshot");
};
template <>
struct MetaTypeSetUp<SoundBusSnapshot::Snapshot> {
    static void Describe(MetaTypeBuilder<SoundBusSnapshot::Snapshot>& b);
};
template <>
struct MetaTypeName<SoundBusSnapshot::SnapshotSuite> {
    static constexpr auto kName = MetaName("SoundBusSnapshot::SnapshotSuite");
};
template <>
struct MetaTypeSetUp<SoundBusSnapshot::SnapshotSuite> {
    static void Describe(MetaTypeBuilder<SoundBusSnapshot::SnapshotSuite>& b);
};
