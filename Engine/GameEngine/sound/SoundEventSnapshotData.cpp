#include "GameEngine/sound/SoundEventSnapshotData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

void MetaTypeSetUp<SoundEventSnapshotData>::Describe(MetaTypeBuilder<SoundEventSnapshotData>&) {}

HandleBase SoundEventSnapshotData::HandleForSnapshot(const Symbol& guid) {
    MetaClassDescription* type = TypeDescriptionOf<SoundEventSnapshotData>();
    if (guid.IsEmpty()) return HandleBase();
    HandleBase found = HandleObjectInfoTable::Find(ResourceAddress(guid));
    if (found.GetTypeDescription() == type) return found;
    if (found.GetTypeDescription()) return HandleBase();
    void* data = type->New();
    if (!data) return HandleBase();
    static_cast<SoundEventSnapshotData*>(data)->SetEvent(guid);
    HandleBase made = HandleObjectInfoTable::CreateForObject(data, type, false, guid);
    if (!made.IsLoaded()) type->Delete(data);
    return made;
}
