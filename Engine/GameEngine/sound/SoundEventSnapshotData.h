#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The data of one authored snapshot event. Its contents and loading come with the sound code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class SoundEventSnapshotData {};

template <>
struct MetaTypeName<SoundEventSnapshotData> {
    static constexpr auto kName = MetaName("SoundEventSnapshotData");
};
template <>
struct MetaTypeSetUp<SoundEventSnapshotData> {
    static void Describe(MetaTypeBuilder<SoundEventSnapshotData>& b);
};
