#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// Bus snapshots: named mixes of the sound buses. Their contents come with the sound code; here the two
// resource types are named and described, so that handles to them can be held, stored and read.
struct SoundBusSnapshot {
    // One snapshot resource.
    struct Snapshot {};
    // A suite of snapshots.
    struct SnapshotSuite {};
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
