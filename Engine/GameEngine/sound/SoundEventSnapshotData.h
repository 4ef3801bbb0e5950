#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// One authored snapshot, named by its GUID. Never read from a file: the data is made in memory under the GUID's
// name, by name as well as by HandleFor..., so that chores and modules hold it through ordinary handles.
class HandleBase;
class HandleObjectInfo;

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
    // Kept with the same fields as event data; a snapshot's length is always kLength.
    float mLength = 0.0f;
    // The record the data is attached to (not counted).
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

template <>
struct MetaTypeName<SoundEventSnapshotData> {
    static constexpr auto kName = MetaName("SoundEventSnapshotData");
};
template <>
struct MetaTypeSetUp<SoundEventSnapshotData> {
    static void Describe(MetaTypeBuilder<SoundEventSnapshotData>& b);
};
