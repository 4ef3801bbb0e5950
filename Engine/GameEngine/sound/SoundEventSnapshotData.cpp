#include "GameEngine/sound/SoundEventSnapshotData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/EventDataHandle.h"

namespace {

int32_t PlaySnapshotFromChore(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return 1;
    const Symbol& guid = static_cast<SoundEventSnapshotData*>(object)->mEventGuid;
    return PlayEventDataFromChore(SoundEventSnapshotData::HandleForSnapshot(guid), userData, true);
}

} // namespace

void MetaTypeSetUp<SoundEventSnapshotData>::Describe(MetaTypeBuilder<SoundEventSnapshotData>& b) {
    // Made in memory, never found in a location by name; a snapshot has nothing to preload.
    b.AddFlags(HandleObjectInfo::kTypeFlagNotLocatedByName | AsyncLoadManager::kTypeFlagOwnPreload);
    b.Operation(MetaOperation_CollectChoreResources, &PlaySnapshotFromChore);
}

HandleBase SoundEventSnapshotData::HandleForSnapshot(const Symbol& guid) {
    return HandleForEventData<SoundEventSnapshotData>(guid);
}
