#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// The data of one authored snapshot event. Its contents and loading come with the sound code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class HandleBase;

class SoundEventSnapshotData {
public:
    // Every snapshot sound is this long.
    static constexpr float kLength = 0.5f;

    void SetEvent(const Symbol& guid) {
        mEventGuid = guid;
        mSecondName = guid;
    }
    // The record of the snapshot named by its GUID: an existing one, else snapshot data made in memory under
    // that name. The empty handle for the empty GUID or a name another type holds.
    static HandleBase HandleForSnapshot(const Symbol& guid);

    Symbol mEventGuid;
    Symbol mSecondName;
};

template <>
struct MetaTypeName<SoundEventSnapshotData> {
    static constexpr auto kName = MetaName("SoundEventSnapshotData");
};
template <>
struct MetaTypeSetUp<SoundEventSnapshotData> {
    static void Describe(MetaTypeBuilder<SoundEventSnapshotData>& b);
};
