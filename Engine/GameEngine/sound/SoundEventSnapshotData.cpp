#include "GameEngine/sound/SoundEventSnapshotData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/EventDataHandle.h"

void MetaTypeSetUp<SoundEventSnapshotData>::Describe(MetaTypeBuilder<SoundEventSnapshotData>&) {}

HandleBase SoundEventSnapshotData::HandleForSnapshot(const Symbol& guid) {
    return HandleForEventData<SoundEventSnapshotData>(guid);
}
