#include "GameEngine/sound/SoundEventData.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/EventDataHandle.h"
#include "GameEngine/sound/SoundSystem.h"

void MetaTypeSetUp<SoundEventData>::Describe(MetaTypeBuilder<SoundEventData>&) {}

HandleBase SoundEventData::HandleForEvent(const Symbol& guid) {
    return HandleForEventData<SoundEventData>(guid);
}

float SoundEventData::GetLength(bool force) {
    if (mLength > 0.0f && !force) return mLength;
    SoundSystem* system = GetSoundSystem();
    mLength = system && !system->IsDisabled() ? system->QuerySoundEventLength(mEventGuid) : 0.0f;
    return mLength;
}
