/*
 * Gives the sound resource its behaviour in the meta system: the operations registered in Describe
 * create the record, measure it, tie it to its handle and play it from a chore. Loading fills in
 * the name and location, which later calls hand to the sound system to identify the file.
 * Attaching stores the handle's record, from which chore playback makes the handle it plays. The
 * last functions build the default property set and choose between it and a sound's own set.
 */
#include "GameEngine/sound/SoundData.h"

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/sound/ChoreSound.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundSystem.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace {

// Id 25: finding a sound is the resource default's; loading one makes the record without reading a byte (the
// audio thread opens the file itself, by its name and location).
int32_t LoadSound(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // Requests other than a load, and a null request, go on to this default; without a default
    // they are answered as not applicable.
    const MetaOperationFn fn = MetaGetDefaultOperation(MetaOperation_LoadResource);
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request || request->mKind != ResourceLoadRequest::eLoad)
        return fn ? fn(object, type, member, userData) : eMetaOp_NotApplicable;
    // A location the caller supplied is kept. Otherwise the one found by name is stored in the
    // request, where the caller can read it afterwards.
    if (!request->mpLocation)
        request->mpLocation = ConcreteLocationRef(ResourceLogicalLocation::LocateConcrete(request->mName).Get());
    ResourceConcreteLocation* location = request->mpLocation.Get();
    // The check also covers a supplied location: if it does not hold the file, the load fails here
    // instead of making a record for a sound that cannot be opened from there.
    if (!location || !location->HasResource(request->mName)) return eMetaOp_Fail;
    request->mbExists = true;
    auto* sound = type ? static_cast<SoundData*>(type->New()) : nullptr;
    if (!sound) return eMetaOp_Fail;
    // Only the name and location are filled in. The length stays at -1, so the first GetLength
    // call measures the file.
    sound->mName = request->mName;
    sound->mpLocation = Ptr<ResourceConcreteLocation>(location);
    request->mpObject = sound;
    return eMetaOp_Succeed;
}

// Id 30: a sound adds nothing (0.0 into the float user data).
int32_t WriteZeroFloat(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 0.0f;
    return eMetaOp_Succeed;
}

// Id 69: 2 into the int32 user data.
int32_t WriteTwo(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) *static_cast<int32_t*>(userData) = 2;
    return eMetaOp_Succeed;
}

// Id 3: the sound plays over the chore resource's blocks under its controller. A line's voice goes to the voice
// bus, or, before the master banks are there, to a bus named after its speaker.
int32_t PlayFromChore(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* sound = static_cast<SoundData*>(object);
    auto* context = static_cast<ChorePlayContext*>(userData);
    // With nothing to play or no controller to play under, the operation still reports success, so
    // the chore does not see a failure.
    if (!sound || !context || !context->mpController) return eMetaOp_Succeed;
    Ptr<PlaybackController> controller(context->mpController);
    ChoreResource* resource = context->mpResource;
    // The resource counts as a spoken line when its object's type description is the very one of
    // LanguageRes; a chore resource of another type, or none, is an ordinary sound.
    const bool line =
        resource && resource->GetObjectHandle().GetTypeDescription() == TypeDescriptionOf<LanguageRes>();
    Agent* agent = context->mpAgentInst ? context->mpAgentInst->GetAgent() : nullptr;
    SoundSystem* system = GetSoundSystem();
    Symbol bus;
    // The bus stays empty for sounds that are not lines, and for a line that has neither master
    // banks nor an agent to name it after.
    if (line) {
        if (system && system->HasMasterBanks())
            bus = Symbol("/Voice");
        else if (agent)
            bus = Symbol(agent->GetName());
    }
    // The controller's length decides, not the sound's own: 12 gives a stream, exactly 10 does
    // not. The flag is written into the sound record itself, so it replaces an earlier SetStream
    // and is also what GetLength passes on when it next measures.
    sound->mbStream = controller->mLength > 10.0f;
    if (!system) return eMetaOp_Succeed;
    // The stored record exists only after a successful attach; a sound that was never attached
    // plays with an empty handle.
    HandleBase handle = sound->mpHandleObjectInfo ? HandleBase(sound->mpHandleObjectInfo.Get()) : HandleBase();
    SoundPlayRecord play = BuildChorePlayRecord(resource, agent, controller.Get(), handle);
    // The bus and the line flag are set after the record is built, because BuildChorePlayRecord
    // returns a whole new record.
    play.mBusName = bus;
    play.mbLanguageLine = line ? 1 : 0;
    system->QueueSoundDataForPreload(sound->mName, sound->GetLocationName(), 0.0f);
    system->PlayChoreSound(play);
    return eMetaOp_Succeed;
}

} // namespace

Symbol SoundData::GetLocationName() const { return mpLocation ? mpLocation->GetName() : Symbol(); }

float SoundData::GetLength(bool force) {
    // Both the initial -1 and a 0 from a query without an answer fail this test, so neither is
    // taken for a measured length.
    if (mLength > 0.0f && !force) return mLength;
    SoundSystem* system = GetSoundSystem();
    // The result replaces the cached value even on a forced call, so a forced query without an
    // answer leaves 0 where a good length was. mbStream goes along, so set it before measuring.
    mLength = system ? system->QuerySoundLength(mName, GetLocationName(), mbStream ? 1 : 0) : 0.0f;
    return mLength;
}

void SoundData::Preload(bool stream) {
    if (SoundSystem* system = GetSoundSystem()) system->PreloadSoundData(mName, GetLocationName(), stream ? 1 : 0);
}

void SoundData::Unload() {
    if (SoundSystem* system = GetSoundSystem()) system->UnloadSoundData(mName, GetLocationName());
}

int32_t SoundData::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    auto* sound = static_cast<SoundData*>(object);
    if (!sound) return eMetaOp_Fail;
    // The length is measured and cached even when no user data is given to receive it.
    const float length = sound->GetLength(false);
    if (userData) *static_cast<float*>(userData) = length;
    return eMetaOp_Succeed;
}

int32_t SoundData::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    // userData is the handle's record here. It is kept only once the default attach has succeeded,
    // and PlayFromChore later builds its handle from it.
    if (result == eMetaOp_Succeed && object)
        static_cast<SoundData*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

void MetaTypeSetUp<SoundData>::Describe(MetaTypeBuilder<SoundData>& b) {
    b.Extension("wav");
    b.AddFlags(0x2000000);
    b.Operation(MetaOperation_LoadResource, &LoadSound);
    b.Operation(MetaOperation_QueryDuration, &SoundData::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_OnAttachToHandle, &SoundData::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_CollectChoreResources, &PlayFromChore);
    b.Operation(30, &WriteZeroFloat);
    // Answered with plain success, so no further work is done for this operation.
    b.Operation(MetaOperation_LoadReferencedResources, &MetaOpSucceed);
    b.Operation(69, &WriteTwo);
}

void AddSoundDataPropertyDefaults(PropertySet& set) {
    // The defaults are neutral: 0 dB is a gain of 1 and 0 cents is no pitch shift, so a sound
    // whose set overrides nothing plays unchanged.
    for (const char* key : {"Sound Data: Volume dB", "Sound Data: Reverb Wet Mix dB"})
        set.SetKeyValue<float>(Symbol(key), 0.0f, true);
    set.SetKeyValue<int32_t>(Symbol("Sound Data: Pitch Cents"), 0, true);
    set.SetKeyValue<Symbol>(Symbol("Sound Data: Bus Override"), Symbol(), true);
    for (const char* key : {"Sound Data: Play as Stream", "Sound Data: Play in 3d On Chore Agent",
                            "Sound Data: Enable Low Pass Filter", "Sound Data: Enable High Pass Filter"})
        set.SetKeyValue<bool>(Symbol(key), false, true);
    // Cutoffs of 22000 and 0 lie at the outer ends of the audible range, so switching on a filter
    // without setting its cutoff takes away next to nothing. The key's spelling is part of its
    // identity and must match letter for letter wherever it is read.
    set.SetKeyValue<float>(Symbol("Sound Data: Low Pass Filter Cutoff Frequence"), 22000.0f, true);
    set.SetKeyValue<float>(Symbol("Sound Data: High Pass Filter Cutoff Frequence"), 0.0f, true);
    set.SetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(Symbol("Sound Data: Snapshot Override"),
                                                        Handle<SoundBusSnapshot::Snapshot>(), true);
}

bool DefaultSoundDataProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    AddSoundDataPropertyDefaults(set);
    return LoadPropertySetFromLocation(location, String(SoundData::kModulePropsFile), set);
}

Handle<PropertySet> GetSoundDataPropertySet(const Symbol& resource) {
    Handle<PropertySet> defaults{Symbol(SoundData::kModulePropsFile)};
    if (resource.IsEmpty()) return defaults;
    // Concat changes the symbol in place, so it works on a copy. For "step.wav" the name looked up
    // is "step.wav.prop".
    Symbol ownName(resource);
    ownName.Concat(".prop");
    // Asking the locations first avoids making a handle to a set that none of them holds.
    if (!ResourceLocations::Contains(ownName)) return defaults;
    Handle<PropertySet> own(ownName);
    PropertySet* set = own.GetObject();
    // A set that does not load, or does not descend from the module's defaults, is passed over:
    // the keys it leaves out would have no default to fall back on.
    return set && set->HasParent(defaults, true) ? own : defaults;
}
