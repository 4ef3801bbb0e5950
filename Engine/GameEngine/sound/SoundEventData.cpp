#include "GameEngine/sound/SoundEventData.h"

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/sound/SoundEventName.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/EventDataHandle.h"
#include "GameEngine/sound/SoundSystem.h"

namespace {

int32_t PlayEventFromChore(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return 1;
    return PlayEventDataFromChore(SoundEventData::HandleForEvent(static_cast<SoundEventData*>(object)->mEventGuid),
                                  userData);
}

} // namespace

void MetaTypeSetUp<SoundEventData>::Describe(MetaTypeBuilder<SoundEventData>& b) {
    b.Operation(MetaOperation_CollectChoreResources, &PlayEventFromChore);
}

int32_t PlayEventDataFromChore(const HandleBase& data, void* userData) {
    auto* context = static_cast<ChorePlayContext*>(userData);
    SoundSystem* sound = GetSoundSystem();
    if (!context || !context->mpController || !sound || sound->IsDisabled() || !data.IsLoaded()) return 1;
    SoundPlayRequest request(data);
    SoundPlayParams params;
    params.mpController = Ptr<PlaybackController>(context->mpController);
    // The chore starts and stops its own controller.
    params.mbStartAtOnce = 0;
    sound->Play(request, params);
    return 1;
}

HandleBase SoundEventData::HandleForEvent(const Symbol& guid) {
    return HandleForEventData<SoundEventData>(guid);
}

float SoundEventData::GetLength(bool force) {
    if (mLength > 0.0f && !force) return mLength;
    SoundSystem* system = GetSoundSystem();
    mLength = system && !system->IsDisabled() ? system->QuerySoundEventLength(mEventGuid) : 0.0f;
    return mLength;
}

Symbol GetDialogEventOfProperties(PropertySet* agentProps, PropertySet& resourceProps) {
    if (!resourceProps.HasParent(Handle<PropertySet>(Symbol("module_voicespeaker.prop")), true)) return Symbol();
    bool play3d = false;
    if (agentProps)
        agentProps->GetKeyValue(Symbol("Sound Data: Play in 3d On Chore Agent"), play3d, PropertySet::eWithParents);
    SoundEventName<2> name;
    resourceProps.GetKeyValue(Symbol("Voice Speaker - Dialog Event"), name, PropertySet::eWithParents);
    if (play3d) {
        SoundEventName<2> positioned;
        const Symbol key("Voice Speaker - 3D Dialog Event");
        if (resourceProps.GetKeyValue(key, positioned, PropertySet::eWithParents) && positioned.IsSet())
            name = positioned;
    }
    return name.mEventGuid;
}

Symbol GetChoreResourceDialogEvent(Agent* agent, ChoreResource* resource) {
    if (!resource) return Symbol();
    return GetDialogEventOfProperties(agent ? agent->GetAgentProps() : nullptr, resource->mResourceProperties);
}
