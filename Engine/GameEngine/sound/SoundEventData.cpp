#include "GameEngine/sound/SoundEventData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

void MetaTypeSetUp<SoundEventData>::Describe(MetaTypeBuilder<SoundEventData>&) {}

HandleBase SoundEventData::HandleForEvent(const Symbol& guid) {
    MetaClassDescription* type = TypeDescriptionOf<SoundEventData>();
    if (guid.IsEmpty()) return HandleBase();
    HandleBase found = HandleObjectInfoTable::Find(ResourceAddress(guid));
    if (found.GetTypeDescription() == type) return found;
    // A record of another type holds the name: the event cannot be registered under it.
    if (found.GetTypeDescription()) return HandleBase();
    void* data = type->New();
    if (!data) return HandleBase();
    HandleBase made = HandleObjectInfoTable::CreateForObject(data, type, false, guid);
    if (!made.IsLoaded()) type->Delete(data);
    return made;
}
