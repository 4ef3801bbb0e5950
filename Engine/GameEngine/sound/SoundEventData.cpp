/*
 * Connects sound events to the meta system and to chores, and works out which dialog event voices
 * a chore resource. Event data is known by its guid: playback turns the guid into a handle, and
 * length queries send it to the sound system. PlayEventDataFromChore serves both events and
 * snapshots, building a play record from the chore and adjusting it before it is queued. The
 * dialog event functions read only properties and play nothing.
 */
#include "GameEngine/sound/SoundEventData.h"

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/sound/ChoreSound.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/sound/SoundEventName.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/EventDataHandle.h"
#include "GameEngine/sound/SoundSystem.h"

namespace {

int32_t PlayEventFromChore(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object) return 1;
    // The operation receives the bare object, but playing needs a handle, so one is obtained from
    // the event's guid.
    return PlayEventDataFromChore(SoundEventData::HandleForEvent(static_cast<SoundEventData*>(object)->mEventGuid),
                                  userData, false);
}

// Id 11: the event's length, asked again every time.
int32_t QueryEventDuration(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<SoundEventData*>(object);
    if (!data) return eMetaOp_Fail;
    // Forcing skips the cached length, though the new answer is still stored in the object.
    const float length = data->GetLength(true);
    if (userData) *static_cast<float*>(userData) = length;
    return eMetaOp_Succeed;
}

} // namespace

// Outside the unnamed namespace, so other files can register it for their types too.
int32_t WriteEventDataZero(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 0.0f;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<SoundEventData>::Describe(MetaTypeBuilder<SoundEventData>& b) {
    // Made in memory, never found in a location by name; preloading it asks the sound system for its samples.
    b.AddFlags(HandleObjectInfo::kTypeFlagNotLocatedByName | AsyncLoadManager::kTypeFlagOwnPreload);
    b.Operation(MetaOperation_LoadResource, &LoadEventDataByName<SoundEventData>);
    b.Operation(MetaOperation_QueryDuration, &QueryEventDuration);
    b.Operation(MetaOperation_OnAttachToHandle, &AttachEventDataToHandle<SoundEventData>);
    // A chore block of an event has no properties of its own.
    b.Operation(MetaOperation_AddChoreBlockProperties, &MetaOpSucceed);
    b.Operation(MetaOperation_CollectChoreResources, &PlayEventFromChore);
    b.Operation(30, &WriteEventDataZero);
}

int32_t PlayEventDataFromChore(const HandleBase& data, void* userData, bool snapshot) {
    auto* context = static_cast<ChorePlayContext*>(userData);
    SoundSystem* sound = GetSoundSystem();
    // Playing is best effort: without a context, a controller, a working sound system or loaded
    // data nothing is queued, and the result is the same 1 as after a play.
    if (!context || !context->mpController || !sound || sound->IsDisabled() || !data.IsLoaded()) return 1;
    Ptr<PlaybackController> controller(context->mpController);
    ChoreResource* resource = context->mpResource;
    Agent* agent = context->mpAgentInst ? context->mpAgentInst->GetAgent() : nullptr;
    SoundPlayRecord play = BuildChorePlayRecord(resource, agent, controller.Get(), data);
    if (snapshot) {
        // A snapshot holds only while the chore is inside its block.
        play.mbStopAtEnd = 1;
    } else if (resource && resource->GetObjectHandle().GetTypeDescription() == TypeDescriptionOf<LanguageRes>()) {
        // The event voices a line: the dialog bank finds the recording by the line (its alias when it has one).
        if (auto* line = static_cast<LanguageRes*>(resource->GetObjectHandle().GetObject())) {
            // The voice file's name and the line's number travel with the play record. With an
            // alias of 512 and an own id of 77 the number sent is 512; an alias of 0 means none,
            // and 77 is sent.
            play.mLineResource = line->mhVoiceData.GetObjectName();
            play.mLineId = static_cast<int32_t>(line->mIDAlias != 0 ? line->mIDAlias : line->mID);
        }
    }
    // The record may ask for an event by name rather than for the data passed in. The preload
    // follows the record's choice, so that the samples fetched are those of the event that will
    // play. Snapshots skip this step.
    if (!snapshot) {
        // The event's samples load ahead of its block where they can: the chore's sounds start when asked.
        const Symbol key = play.mRequest.mKind == SoundPlayRequest::eEventName ? play.mRequest.mEventName.mEventGuid
                                                                                : data.GetObjectName();
        sound->QueueSoundEventDataForPreload(key, 0.0f);
    }
    sound->PlayChoreSound(play);
    return 1;
}

HandleBase SoundEventData::HandleForEvent(const Symbol& guid) {
    return HandleForEventData<SoundEventData>(guid);
}

float SoundEventData::GetLength(bool force) {
    if (mLength > 0.0f && !force) return mLength;
    SoundSystem* system = GetSoundSystem();
    // A disabled sound system counts as none and gives 0, which the test above does not accept as
    // cached, so the next call asks again.
    mLength = system && !system->IsDisabled() ? system->QuerySoundEventLength(mEventGuid) : 0.0f;
    return mLength;
}

Symbol GetDialogEventOfProperties(PropertySet* agentProps, PropertySet& resourceProps) {
    // Only resources that descend from the voice speaker module have a dialog event; for others
    // the empty symbol is returned before any key is read.
    if (!resourceProps.HasParent(Handle<PropertySet>(Symbol("module_voicespeaker.prop")), true)) return Symbol();
    bool play3d = false;
    // Whether to play in 3D is the agent's setting, while both event names come from the resource.
    // Without agent properties the plain event is used.
    if (agentProps)
        agentProps->GetKeyValue(Symbol("Sound Data: Play in 3d On Chore Agent"), play3d, PropertySet::eWithParents);
    SoundEventName<2> name;
    resourceProps.GetKeyValue(Symbol("Voice Speaker - Dialog Event"), name, PropertySet::eWithParents);
    if (play3d) {
        SoundEventName<2> positioned;
        const Symbol key("Voice Speaker - 3D Dialog Event");
        // The 3D event wins only if its key is found and names an event; otherwise the plain
        // dialog event stands, even for an agent that plays in 3D.
        if (resourceProps.GetKeyValue(key, positioned, PropertySet::eWithParents) && positioned.IsSet())
            name = positioned;
    }
    return name.mEventGuid;
}

Symbol GetChoreResourceDialogEvent(Agent* agent, ChoreResource* resource) {
    if (!resource) return Symbol();
    // The agent may be null, which only rules out the 3D event; the resource may not, as its
    // properties are passed by reference.
    return GetDialogEventOfProperties(agent ? agent->GetAgentProps() : nullptr, resource->mResourceProperties);
}
