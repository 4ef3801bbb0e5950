#include "GameEngine/sound/SoundEventData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/SoundSystem.h"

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
    static_cast<SoundEventData*>(data)->SetEvent(guid);
    HandleBase made = HandleObjectInfoTable::CreateForObject(data, type, false, guid);
    if (!made.IsLoaded()) type->Delete(data);
    return made;
}

float SoundEventData::GetLength(bool force) {
    if (mLength > 0.0f && !force) return mLength;
    SoundSystem* system = GetSoundSystem();
    mLength = system && !system->IsDisabled() ? system->QuerySoundEventLength(mEventGuid) : 0.0f;
    return mLength;
}
