/*
 * Ties snapshot data to the meta system, so that a chore can load, time and play a snapshot.
 * Describe registers the handlers; playing goes from the object's GUID through HandleForSnapshot
 * to PlayEventDataFromChore.
 */
#include "GameEngine/sound/SoundEventSnapshotData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/EventDataHandle.h"

namespace {

int32_t PlaySnapshotFromChore(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return 1;
    const Symbol& guid = static_cast<SoundEventSnapshotData*>(object)->mEventGuid;
    // The play call takes a handle, so the record is found again by GUID; an empty GUID passes on
    // the empty handle.
    return PlayEventDataFromChore(SoundEventSnapshotData::HandleForSnapshot(guid), userData, true);
}

// Id 11: every snapshot sound lasts the same.
int32_t QuerySnapshotDuration(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // userData must point to a float, which gets 0.5; the object is never looked at, so it may be
    // null.
    if (userData) *static_cast<float*>(userData) = SoundEventSnapshotData::kLength;
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<SoundEventSnapshotData>::Describe(MetaTypeBuilder<SoundEventSnapshotData>& b) {
    // Made in memory, never found in a location by name; a snapshot has nothing to preload.
    b.AddFlags(HandleObjectInfo::kTypeFlagNotLocatedByName | AsyncLoadManager::kTypeFlagOwnPreload);
    b.Operation(MetaOperation_LoadResource, &LoadEventDataByName<SoundEventSnapshotData>);
    b.Operation(MetaOperation_QueryDuration, &QuerySnapshotDuration);
    b.Operation(MetaOperation_OnAttachToHandle, &AttachEventDataToHandle<SoundEventSnapshotData>);
    b.Operation(MetaOperation_AddChoreBlockProperties, &MetaOpSucceed);
    // Playing hangs on the collect operation: running it on a snapshot starts the sound.
    b.Operation(MetaOperation_CollectChoreResources, &PlaySnapshotFromChore);
    b.Operation(30, &WriteEventDataZero);
}

HandleBase SoundEventSnapshotData::HandleForSnapshot(const Symbol& guid) {
    return HandleForEventData<SoundEventSnapshotData>(guid);
}
