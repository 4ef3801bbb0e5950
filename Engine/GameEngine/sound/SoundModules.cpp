/*
 * Lets keys in an agent's property set play sounds and snapshots, name the scene's listener,
 * reverb and sfx agents, and load dialog sound banks. An attach function puts a module on the
 * agent's node if the agent's set has the module's set as a parent, and the bound key callbacks
 * are run once to take in current values. Setters of the playback modules only store a value and
 * queue the module with a level; UpdateSoundModules later turns the queued levels into stops,
 * starts and refreshed values. Role modules instead write their agent's name into a scene slot,
 * through which the module is found again.
 */
#include "GameEngine/sound/SoundModules.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSoundRoles.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundSystem.h"

#include <algorithm>

namespace {

// Binds one key of the agent's set to a method of the module.
template <class T, class Arg>
void BindModuleKey(PropertySet* props, const char* key, T* module, void (T::*method)(Arg)) {
    // When no callback can be made, the key is simply left unbound. The module is the callback's
    // target, which is what lets RemoveAllKeyCallbacks take the module's bindings off again in one
    // call.
    if (FunctionBase* callback = NewMethod(module, method)) props->AddKeyCallback(Symbol(key), callback);
}

// Attaches a module made for the agent to its node under the empty name; null when it cannot.
template <class T>
T* AttachSoundModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Having the module's set among its parents is how an agent asks for the module. A null result
    // therefore covers both an agent that does not use the module and a failed attachment, and
    // callers cannot tell the two apart.
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    T* module = EngineNew<T>(agent);
    if (!module) return nullptr;
    // The constructor has already bound keys and queued the module by now, so a refused module
    // must be destroyed rather than dropped: its destructor takes it off the agent's set and out
    // of the dirty list.
    if (!node->AddObjData(module, TypeDescriptionOf<T>(), Symbol())) {
        EngineDelete(module);
        return nullptr;
    }
    return module;
}

// The list UpdateList is going through, null outside a walk. All three module kinds share this one
// pointer, so walks must follow one another and never nest: an inner walk would reset it and leave
// the outer one out of Detach's reach.
SoundGenericPlaybackModuleInstance::DirtyList* gpWalking = nullptr;
// One queue per module kind, so that each kind's UpdateAll handles its own instances only. They
// hold plain pointers and own nothing; Detach removes an instance before it goes.
SoundGenericPlaybackModuleInstance::DirtyList gDirtyEmitters;
SoundGenericPlaybackModuleInstance::DirtyList gDirtySnapshots;
SoundGenericPlaybackModuleInstance::DirtyList gDirty3d;

} // namespace

// ---- The generic playback body ---------------------------------------------------------------------------

SoundGenericPlaybackModuleInstance::SoundGenericPlaybackModuleInstance(Agent* agent, DirtyList& dirty)
    : mpAgent(agent), mpDirty(&dirty) {
    // A new module is queued at once, without waiting for a key to change. Only the pointer is
    // stored here; the virtual calls made by Process come with a later update, when the derived
    // object is complete.
    mpDirty->push_back(this);
}

// The derived destructors call Detach as well, while their own part of the object still exists.
// The second run finds no agent and no playing sounds, so it has nothing left to undo.
SoundGenericPlaybackModuleInstance::~SoundGenericPlaybackModuleInstance() { Detach(); }

PropertySet* SoundGenericPlaybackModuleInstance::AgentProps() const {
    return mpAgent ? mpAgent->GetAgentProps() : nullptr;
}

// Cuts every tie that could lead back to this instance: key callbacks, controller callbacks, the
// queue and a walk in progress. The agent pointer is cleared last because AgentProps needs it for
// the first step.
void SoundGenericPlaybackModuleInstance::Detach() {
    if (PropertySet* props = AgentProps()) props->RemoveAllKeyCallbacks(this);
    StopAll();
    if (mpDirty) mpDirty->erase(std::remove(mpDirty->begin(), mpDirty->end(), this), mpDirty->end());
    // Entries of a running walk are set to null instead of erased. Erasing would shift the later
    // entries down under the walk's index, and the next instance would be passed over.
    if (gpWalking)
        std::replace(gpWalking->begin(), gpWalking->end(), this,
                     static_cast<SoundGenericPlaybackModuleInstance*>(nullptr));
    mDirtyLevel = 0;
    mpAgent = nullptr;
}

// Levels add up by maximum: 1 refreshes values on playing sounds, 2 also applies the play state
// again, 3 first stops everything because the source changed. A module is queued only on leaving
// level 0, so marks of 1 and then 3 before an update give one entry with level 3, while 3 and then
// 1 leaves it at 3.
void SoundGenericPlaybackModuleInstance::MarkDirty(int32_t level) {
    if (mDirtyLevel >= level) return;
    if (mDirtyLevel == 0) mpDirty->push_back(this);
    mDirtyLevel = level;
}

void SoundGenericPlaybackModuleInstance::StopAll() {
    for (PlayingSound& sound : mPlaying) {
        if (!sound.mpController) continue;
        // The callback comes off before the controller is told to end. Otherwise the stop could
        // call OnControllerStopped, which erases from the very list this loop is going through, or
        // reach an instance that is already being destroyed.
        sound.mpController->mStoppedCallbacks.RemoveByTarget(this);
        sound.mpController->mFlags |= PlaybackController::eFlagEndReached;
    }
    mPlaying.clear();
}

// Level 1 is enough, as Process hands mVolume to the playing controllers as their contribution. A
// sound started later gets it through its play parameters.
void SoundGenericPlaybackModuleInstance::SetVolume(float volume) {
    if (volume == mVolume) return;
    mVolume = volume;
    MarkDirty(1);
}

// Level 2, because looping is also a parameter of the play call and not just a flag on the
// controller.
void SoundGenericPlaybackModuleInstance::SetLoop(bool loop) {
    if (loop == mbLoop) return;
    mbLoop = loop;
    MarkDirty(2);
}

// Only the state at the next update counts, not the number of changes. Switching on and off again
// between two updates still leaves level 2, but Process then finds mbPlay false and starts
// nothing.
void SoundGenericPlaybackModuleInstance::SetPlay(bool play) {
    if (play == mbPlay) return;
    mbPlay = play;
    MarkDirty(2);
}

void SoundGenericPlaybackModuleInstance::UpdateList(DirtyList& dirty) {
    SoundSystem* sound = GetSoundSystem();
    // When modules may not play, the queue is left as it is. Changes made meanwhile keep merging
    // into the queued levels and are carried out by the first update that is allowed to run.
    if (!sound || !sound->ModulesMayPlay() || dirty.empty()) return;
    // Taken first: instances marked while the walk runs join the next one; one that goes meanwhile is
    // crossed out of the walk by its Detach.
    DirtyList walking;
    // The swap leaves the shared queue empty, so a push_back during the walk cannot move the
    // storage being read here.
    walking.swap(dirty);
    gpWalking = &walking;
    for (size_t i = 0; i < walking.size(); ++i) {
        SoundGenericPlaybackModuleInstance* instance = walking[i];
        if (!instance) continue;
        const int32_t level = instance->mDirtyLevel;
        // The level is cleared before Process runs. A change made from inside Process then finds
        // level 0 and queues the instance again; cleared afterwards, that change would be lost.
        instance->mDirtyLevel = 0;
        instance->Process(level);
    }
    gpWalking = nullptr;
}

// The steps build on one another. Level 3 stops all sounds, then falls into the level 2 step,
// which starts the new source if mbPlay is set. Whatever plays after that gets its values
// refreshed, including a sound started a moment ago. Level 1 reaches only the refresh and never
// starts or stops anything.
void SoundGenericPlaybackModuleInstance::Process(int32_t level) {
    if (level >= 3) StopAll();
    if (level >= 2) {
        // A one-shot asked to play again plays beside those still sounding.
        if (mbLoop || !mbPlay) StopAll();
        if (mbPlay) Start();
    }
    for (PlayingSound& sound : mPlaying) {
        UpdatePlayingSound(sound);
        // The controller can be gone although its entry is still listed, so it is tested before
        // use. The entry itself stays until OnControllerStopped or StopAll removes it.
        if (!sound.mpController) continue;
        sound.mpController->SetContribution(mVolume);
        if (mbLoop)
            sound.mpController->mFlags |= PlaybackController::eFlagLooping;
        else
            sound.mpController->mFlags &= ~PlaybackController::eFlagLooping;
    }
}

// Called by Process for levels 2 and 3 only. When it gives up, nothing stays queued, so the next
// attempt comes with the next change that marks the module at level 2 or higher.
void SoundGenericPlaybackModuleInstance::Start() {
    SoundSystem* system = GetSoundSystem();
    if (!system || !mpAgent) return;
    SoundPlayRequest request = BuildPlayRequest();
    if (request.mKind == SoundPlayRequest::eNothing) return;
    // A request by event name may go ahead without a loaded resource; a request for a resource
    // must have it loaded.
    if (!request.IsLoaded() && !request.IsNamedEvent()) return;
    SoundPlayParams params;
    params.mpScene = mpAgent->GetScene();
    params.mContribution = mVolume;
    params.mExtraControllerFlags = PlaybackController::eFlagNoTimeSync;
    params.mbLoop = mbLoop ? 1 : 0;
    params.mpOwner = mpAgent.Get();
    // Runs after the common fields are filled in, so a derived module can override any of them for
    // its own kind of sound.
    PreparePlayParams(params);
    SoundSystem::PlayResult played = system->Play(request, params);
    if (!played.mpController) return;
    // The callback is what keeps mPlaying current: when the sound ends by itself, its entry is
    // dropped. StopAll takes the callback off again before it ends the sound.
    played.mpController->mStoppedCallbacks.Add(
        NewMethod(this, &SoundGenericPlaybackModuleInstance::OnControllerStopped));
    mPlaying.push_back({played.mpController, played.mId});
}

void SoundGenericPlaybackModuleInstance::OnControllerStopped(PlaybackController*& controller) {
    mPlaying.erase(std::remove_if(mPlaying.begin(), mPlaying.end(),
                                  [&](const PlayingSound& s) {
                                      // Entries whose controller has already gone are swept out
                                      // along with the one that stopped, since no callback will
                                      // name them any more.
                                      return !s.mpController || s.mpController.Get() == controller;
                                  }),
                   mPlaying.end());
}

// ---- Sound event emitter -----------------------------------------------------------------------------------

namespace {

// The same constants serve the defaults, the bindings and the skip list in UpdatePlayingSound.
// Property sets are looked up by these exact strings, so changing the spelling cuts the module off
// from values stored under the old one.
const char* const kEmitterEvent = "Sound Event Emitter - Event Name";
const char* const kEmitterWav = "Sound Event Emitter - Wav File Name (Legacy)";
const char* const kEmitter3d = "Sound Event Emitter - Play in 3d (Legacy)";
const char* const kEmitterStream = "Sound Event Emitter - Stream (Legacy)";
const char* const kEmitterMin = "Sound Event Emitter - Min Distance (Legacy)";
const char* const kEmitterMax = "Sound Event Emitter - Max Distance (Legacy)";
const char* const kEmitterVolume = "Sound Event Emitter - Volume";
const char* const kEmitterLoop = "Sound Event Emitter - Event is Looping";
const char* const kEmitterPlay = "Sound Event Emitter - Play";
const char* const kEmitterSpheres = "Sound Event Emitter - Show 3d Spheres";

} // namespace

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<SoundEventEmitterInstance>::Describe(MetaTypeBuilder<SoundEventEmitterInstance>&) {}

// All keys are bound before CallAllKeyCallbacks, so that the values already in the set pass
// through the same setters as later changes. A module whose agent has no set keeps its member
// defaults and follows no key.
SoundEventEmitterInstance::SoundEventEmitterInstance(Agent* agent)
    : SoundGenericPlaybackModuleInstance(agent, gDirtyEmitters) {
    PropertySet* props = AgentProps();
    if (!props) return;
    BindModuleKey(props, kEmitterEvent, this, &SoundEventEmitterInstance::SetEventName);
    BindModuleKey(props, kEmitterWav, this, &SoundEventEmitterInstance::SetLegacySound);
    BindModuleKey(props, kEmitter3d, this, &SoundEventEmitterInstance::SetLegacy3d);
    BindModuleKey(props, kEmitterStream, this, &SoundEventEmitterInstance::SetLegacyStream);
    BindModuleKey(props, kEmitterMin, this, &SoundEventEmitterInstance::SetLegacyMinDistance);
    BindModuleKey(props, kEmitterMax, this, &SoundEventEmitterInstance::SetLegacyMaxDistance);
    BindModuleKey(props, kEmitterVolume, this, &SoundEventEmitterInstance::SetVolumeKey);
    BindModuleKey(props, kEmitterLoop, this, &SoundEventEmitterInstance::SetLoopKey);
    BindModuleKey(props, kEmitterPlay, this, &SoundEventEmitterInstance::SetPlayKey);
    BindModuleKey(props, kEmitterSpheres, this, &SoundEventEmitterInstance::OnShowSpheres);
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

SoundEventEmitterInstance::~SoundEventEmitterInstance() { Detach(); }

// Gives the module's set a value for each bound key. An agent that inherits the set and overrides
// nothing gets a silent emitter: play off, volume 1, and legacy distances from 5 to 10.
void SoundEventEmitterInstance::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<SoundEventName<0>>(Symbol(kEmitterEvent), SoundEventName<0>(), true);
    set.SetKeyValue<Handle<SoundData>>(Symbol(kEmitterWav), Handle<SoundData>(), true);
    set.SetKeyValue<bool>(Symbol(kEmitter3d), false, true);
    set.SetKeyValue<bool>(Symbol(kEmitterStream), false, true);
    set.SetKeyValue<float>(Symbol(kEmitterMin), 5.0f, true);
    set.SetKeyValue<float>(Symbol(kEmitterMax), 10.0f, true);
    set.SetKeyValue<float>(Symbol(kEmitterVolume), 1.0f, true);
    set.SetKeyValue<bool>(Symbol(kEmitterLoop), false, true);
    set.SetKeyValue<bool>(Symbol(kEmitterPlay), false, true);
    set.SetKeyValue<bool>(Symbol(kEmitterSpheres), false, true);
}

bool SoundEventEmitterInstance::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundEventEmitterInstance* SoundEventEmitterInstance::AttachIfUsed(Agent* agent,
                                                                   const Handle<PropertySet>& moduleSet) {
    return AttachSoundModule<SoundEventEmitterInstance>(agent, moduleSet);
}

void SoundEventEmitterInstance::UpdateAll() { UpdateList(gDirtyEmitters); }

// The GUID alone decides whether the event changed. The companion name is copied every time, but a
// difference in that name alone does not restart the sound.
void SoundEventEmitterInstance::SetEventName(const SoundEventName<0>& name) {
    const bool same = name.mEventGuid == mEventName.mEventGuid;
    mEventName.mEventGuid = name.mEventGuid;
    mEventName.mCompanionName = name.mCompanionName;
    if (!same) MarkDirty(3);
}

void SoundEventEmitterInstance::SetLegacySound(const Handle<SoundData>& sound) {
    // Handles are compared by resource name, so another handle to the same sound neither replaces
    // the stored one nor restarts playback.
    if (sound.GetObjectName() == mhLegacySound.GetObjectName()) return;
    mhLegacySound = sound;
    MarkDirty(3);
}

// Level 2, because the flag is read only by PreparePlayParams when a play is being set up; a value
// refresh would not carry it to the sound.
void SoundEventEmitterInstance::SetLegacy3d(bool on) {
    if (on == mbLegacy3d) return;
    mbLegacy3d = on;
    MarkDirty(2);
}

// Read only while a play request is built, hence level 2 as for the 3d flag.
void SoundEventEmitterInstance::SetLegacyStream(bool on) {
    if (on == mbLegacyStream) return;
    mbLegacyStream = on;
    MarkDirty(2);
}

// Both distances are sent again by UpdatePlayingSound, so a playing sound follows the change
// without a restart.
void SoundEventEmitterInstance::SetLegacyMinDistance(float distance) {
    if (distance == mLegacyMinDistance) return;
    mLegacyMinDistance = distance;
    MarkDirty(1);
}

void SoundEventEmitterInstance::SetLegacyMaxDistance(float distance) {
    if (distance == mLegacyMaxDistance) return;
    mLegacyMaxDistance = distance;
    MarkDirty(1);
}

// The new value is ignored on purpose of the design: the mark makes UpdatePlayingSound read the
// keys again, so several changes between two updates cost one pass.
void SoundEventEmitterInstance::OnParameterKey(float) { MarkDirty(1); }

// A set event name wins over the legacy wav file, which is used only when no event is named.
SoundPlayRequest SoundEventEmitterInstance::BuildPlayRequest() {
    SoundPlayRequest request;
    if (mEventName.IsSet()) {
        request.SetFromHandle(SoundEventData::HandleForEvent(mEventName.mEventGuid));
        return request;
    }
    // Streaming is a setting of the sound resource, not of the request, so it has to be in place
    // before the request is played.
    if (SoundData* legacy = mhLegacySound.GetObject()) legacy->SetStream(mbLegacyStream);
    request.mhResource = mhLegacySound;
    request.mKind = SoundPlayRequest::eSoundData;
    return request;
}

void SoundEventEmitterInstance::PreparePlayParams(SoundPlayParams& params) {
    // Applies to the legacy wav only. For an event, mb3d keeps the value it has in a fresh
    // SoundPlayParams.
    if (!mEventName.IsSet() && mhLegacySound.GetObject()) params.mb3d = mbLegacy3d ? 1 : 0;
}

// Sends the agent's keys to the sound as event parameters, under the key's own symbol. The whole
// set is read each time, so a key added since the last pass is picked up by the next one.
void SoundEventEmitterInstance::UpdatePlayingSound(PlayingSound& sound) {
    SoundSystem* system = GetSoundSystem();
    PropertySet* props = AgentProps();
    if (!system || !props) return;
    // These keys reach the sound by other ways: the volume as the controller's contribution in
    // Process, the two distances through SetSoundDistances below.
    static const Symbol kSkipped[] = {Symbol(kEmitterVolume), Symbol(kEmitterMin), Symbol(kEmitterMax)};
    Set<Symbol> keys;
    props->GetKeys(keys, true);
    for (const Symbol& key : keys) {
        if (std::find(std::begin(kSkipped), std::end(kSkipped), key) != std::end(kSkipped)) continue;
        float value = 0.0f;
        // Keys that give no float are passed over, so only numeric values become parameters.
        if (!props->GetKeyValue(key, value, PropertySet::eWithParents)) continue;
        // Sent for each playing sound, unlike the callback below, which is bound once per
        // instance. With two sounds playing, the first pass over a key inserts and binds it; for
        // the second sound the insert reports it as known and only the value is sent.
        system->SetSoundEventParameter(sound.mId, key, value);
        // Later changes of the key are sent at the next update, without a restart.
        if (mParameterKeys.insert(key).second)
            if (FunctionBase* callback = NewMethod(this, &SoundEventEmitterInstance::OnParameterKey))
                props->AddKeyCallback(key, callback);
    }
    system->SetSoundDistances(sound.mId, mLegacyMinDistance, mLegacyMaxDistance);
}

// ---- Sound snapshot ----------------------------------------------------------------------------------------

namespace {

const char* const kSnapshotEvent = "Sound Snapshot - Snapshot Event";
const char* const kSnapshotIntensity = "Sound Snapshot - Intensity";
const char* const kSnapshotActive = "Sound Snapshot - Active";

} // namespace

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<SoundSnapshotInstance>::Describe(MetaTypeBuilder<SoundSnapshotInstance>&) {}

// With mbLoop on, Process stops the running snapshot before it starts another, so a changed name
// replaces the old snapshot instead of playing beside it.
SoundSnapshotInstance::SoundSnapshotInstance(Agent* agent)
    : SoundGenericPlaybackModuleInstance(agent, gDirtySnapshots) {
    // A snapshot holds until it is switched off.
    mbLoop = true;
    PropertySet* props = AgentProps();
    if (!props) return;
    BindModuleKey(props, kSnapshotEvent, this, &SoundSnapshotInstance::SetSnapshotName);
    BindModuleKey(props, kSnapshotIntensity, this, &SoundSnapshotInstance::SetIntensityKey);
    BindModuleKey(props, kSnapshotActive, this, &SoundSnapshotInstance::SetActiveKey);
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

SoundSnapshotInstance::~SoundSnapshotInstance() { Detach(); }

void SoundSnapshotInstance::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<SoundEventName<1>>(Symbol(kSnapshotEvent), SoundEventName<1>(), true);
    set.SetKeyValue<float>(Symbol(kSnapshotIntensity), 1.0f, true);
    set.SetKeyValue<bool>(Symbol(kSnapshotActive), false, true);
}

bool SoundSnapshotInstance::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundSnapshotInstance* SoundSnapshotInstance::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachSoundModule<SoundSnapshotInstance>(agent, moduleSet);
}

void SoundSnapshotInstance::UpdateAll() { UpdateList(gDirtySnapshots); }

// As with the emitter's event, only a different GUID counts as a change and leads to a restart.
void SoundSnapshotInstance::SetSnapshotName(const SoundEventName<1>& name) {
    const bool same = name.mEventGuid == mSnapshotName.mEventGuid;
    mSnapshotName.mEventGuid = name.mEventGuid;
    mSnapshotName.mCompanionName = name.mCompanionName;
    if (!same) MarkDirty(3);
}

SoundPlayRequest SoundSnapshotInstance::BuildPlayRequest() {
    SoundPlayRequest request;
    // With no snapshot named, the request stays as constructed, and Start decides from its kind
    // and state whether there is anything to play.
    if (mSnapshotName.IsSet())
        request.SetFromHandle(SoundEventSnapshotData::HandleForSnapshot(mSnapshotName.mEventGuid));
    return request;
}

// ---- Sound3d -------------------------------------------------------------------------------------------------

namespace {

const char* const k3dMin = "Sound3d: Min distance";
const char* const k3dMax = "Sound3d: Max distance";
const char* const k3dSpheres = "Sound3d: Draw Min/Max Spheres";
const char* const k3dFile = "Sound3d: Filename";
const char* const k3dPlay = "Sound3d: Play";
const char* const k3dLoop = "Sound3d: Loop";
const char* const k3dVolume = "Sound3d: Volume";
const char* const k3dPitch = "Sound3d: Pitch";
const char* const k3dStream = "Sound3d: Stream";

} // namespace

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<Sound3dInstance>::Describe(MetaTypeBuilder<Sound3dInstance>&) {}

Sound3dInstance::Sound3dInstance(Agent* agent) : SoundGenericPlaybackModuleInstance(agent, gDirty3d) {
    PropertySet* props = AgentProps();
    if (!props) return;
    BindModuleKey(props, k3dMin, this, &Sound3dInstance::SetMinDistance);
    BindModuleKey(props, k3dMax, this, &Sound3dInstance::SetMaxDistance);
    BindModuleKey(props, k3dSpheres, this, &Sound3dInstance::SetDrawSpheres);
    BindModuleKey(props, k3dFile, this, &Sound3dInstance::SetSound);
    BindModuleKey(props, k3dPlay, this, &Sound3dInstance::SetPlayKey);
    BindModuleKey(props, k3dLoop, this, &Sound3dInstance::SetLoopKey);
    BindModuleKey(props, k3dVolume, this, &Sound3dInstance::SetVolumeKey);
    BindModuleKey(props, k3dPitch, this, &Sound3dInstance::SetPitch);
    BindModuleKey(props, k3dStream, this, &Sound3dInstance::SetStream);
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

Sound3dInstance::~Sound3dInstance() { Detach(); }

// The distance and sphere keys live in a set of their own, which CreateModuleProps makes a parent
// of the module's set. Agents thus inherit them through the module, while the constructor binds
// the keys of both sets alike.
void Sound3dInstance::AddParamsDefaults(PropertySet& set) {
    set.SetKeyValue<float>(Symbol(k3dMin), 5.0f, true);
    set.SetKeyValue<float>(Symbol(k3dMax), 30.0f, true);
    set.SetKeyValue<bool>(Symbol(k3dSpheres), false, true);
}

void Sound3dInstance::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Handle<SoundData>>(Symbol(k3dFile), Handle<SoundData>(), true);
    set.SetKeyValue<bool>(Symbol(k3dPlay), false, true);
    set.SetKeyValue<bool>(Symbol(k3dLoop), false, true);
    set.SetKeyValue<float>(Symbol(k3dVolume), 1.0f, true);
    set.SetKeyValue<float>(Symbol(k3dPitch), 1.0f, true);
    set.SetKeyValue<bool>(Symbol(k3dStream), false, true);
}

bool Sound3dInstance::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet params;
    AddParamsDefaults(params);
    // The parameter set comes first because the module's set refers to it by name as a parent. If
    // it fails, the module's set is not made at all.
    if (!LoadPropertySetFromLocation(location, String(kParamsFile), params)) return false;
    PropertySet set;
    AddModuleDefaults(set);
    set.AddParent(Handle<PropertySet>(Symbol(kParamsFile)), false, false, false, false);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

Sound3dInstance* Sound3dInstance::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachSoundModule<Sound3dInstance>(agent, moduleSet);
}

void Sound3dInstance::UpdateAll() { UpdateList(gDirty3d); }

void Sound3dInstance::SetSound(const Handle<SoundData>& sound) {
    // Compared by resource name, so a second handle to the same file leaves the sound running.
    if (sound.GetObjectName() == mhSound.GetObjectName()) return;
    mhSound = sound;
    MarkDirty(3);
}

// Level 2, because the flag is put on the resource in BuildPlayRequest, which runs only for a new
// play.
void Sound3dInstance::SetStream(bool on) {
    if (on == mbStream) return;
    mbStream = on;
    MarkDirty(2);
}

void Sound3dInstance::SetMinDistance(float distance) {
    if (distance == mMinDistance) return;
    mMinDistance = distance;
    MarkDirty(1);
}

void Sound3dInstance::SetMaxDistance(float distance) {
    if (distance == mMaxDistance) return;
    mMaxDistance = distance;
    MarkDirty(1);
}

// Pitch travels with the distances in UpdatePlayingSound, so a playing sound changes pitch without
// starting over.
void Sound3dInstance::SetPitch(float pitch) {
    if (pitch == mPitch) return;
    mPitch = pitch;
    MarkDirty(1);
}

SoundPlayRequest Sound3dInstance::BuildPlayRequest() {
    if (SoundData* sound = mhSound.GetObject()) sound->SetStream(mbStream);
    SoundPlayRequest request;
    request.mhResource = mhSound;
    request.mKind = SoundPlayRequest::eSoundData;
    return request;
}

// These sounds are always positioned; there is no key to turn that off, unlike the emitter's
// legacy 3d switch.
void Sound3dInstance::PreparePlayParams(SoundPlayParams& params) { params.mb3d = 1; }

void Sound3dInstance::UpdatePlayingSound(PlayingSound& sound) {
    SoundSystem* system = GetSoundSystem();
    if (!system) return;
    // Also runs for a sound started in the same Process call, which is how a new sound gets its
    // distances and pitch: the play parameters filled in above do not hold them.
    system->SetSoundDistances(sound.mId, mMinDistance, mMaxDistance);
    system->SetSoundPitch(sound.mId, mPitch);
}

// ---- Listener, reverb and sfx roles -----------------------------------------------------------------------

namespace {

const char* const kListenerAgent = "Sound Listener - Listener Agent";
const char* const kListenerOrigin = "Sound Listener - Player Origin";
const char* const kListenerMaxMove = "Sound Listener - Max Move Distance Before Lerp";
const char* const kReverbSnapshot = "Sound Reverb - Snapshot";
const char* const kReverbIntensity = "Sound Reverb - Intensity";

template <class T>
T* AttachRoleModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    // The same attachment rules as for the playback modules. The role's constructor has written
    // the scene slot before the node accepts the module, so deleting a refused module is also what
    // empties the slot again.
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    T* module = EngineNew<T>(agent);
    if (!module) return nullptr;
    if (!node->AddObjData(module, TypeDescriptionOf<T>(), Symbol())) {
        EngineDelete(module);
        return nullptr;
    }
    return module;
}

Agent* NamedAgent(Scene& scene, const String& name) {
    // An empty name means that no agent was chosen, so the scene is not searched.
    if (name.empty()) return nullptr;
    Scene::AgentInfo* info = scene.FindAgentInfo(Symbol(name.c_str()));
    return info ? info->mpAgent.Get() : nullptr;
}

// Goes from the agent holding the listener role to the agent its module names: the player origin
// or the listener itself. Null means that the role agent has no listener module, or that the name
// is empty or unknown to the scene.
Agent* ListenerOfRoleAgent(Scene& scene, Agent& roleAgent, bool playerOrigin) {
    Node* node = roleAgent.GetNode();
    auto* listener = node ? node->FindObjData<SoundListenerInterface>(Symbol()) : nullptr;
    if (!listener) return nullptr;
    return NamedAgent(scene, playerOrigin ? listener->mPlayerOriginAgentName : listener->mListenerAgentName);
}

} // namespace

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<SoundListenerInterface>::Describe(MetaTypeBuilder<SoundListenerInterface>&) {}
void MetaTypeSetUp<SoundReverbInterface>::Describe(MetaTypeBuilder<SoundReverbInterface>&) {}
void MetaTypeSetUp<SoundSfxInterface>::Describe(MetaTypeBuilder<SoundSfxInterface>&) {}

SoundRoleInterface::SoundRoleInterface(Agent* agent, int32_t slot) : mpAgent(agent), mSlot(slot) {
    // The slot keeps the agent's name, not a pointer, so readers look the agent up in the scene
    // each time. There is one slot per role, and the role module made last holds it.
    if (Scene* scene = agent ? agent->GetScene() : nullptr) scene->mSoundAgentNames[mSlot] = Symbol(agent->mName.c_str());
}

SoundRoleInterface::~SoundRoleInterface() {
    // The slot and the callbacks can be reached only through the agent, so both are undone while
    // it still exists. With the agent gone, neither is touched.
    if (Agent* agent = mpAgent.Get()) {
        if (Scene* scene = agent->GetScene()) scene->mSoundAgentNames[mSlot] = Symbol();
        if (PropertySet* props = agent->GetAgentProps()) props->RemoveAllKeyCallbacks(this);
    }
    mpAgent = nullptr;
}

PropertySet* SoundRoleInterface::AgentProps() const { return mpAgent ? mpAgent->GetAgentProps() : nullptr; }

SoundListenerInterface::SoundListenerInterface(Agent* agent) : SoundRoleInterface(agent, Scene::eSoundAgentListener) {
    // Set before the test for properties, so the reader is in place even for an agent without a
    // set. Each listener module installs the same function, so repeating this changes nothing.
    SceneSoundRoles::SetListenerReader(&ListenerOfRoleAgent);
    PropertySet* props = AgentProps();
    if (!props) return;
    BindModuleKey(props, kListenerAgent, this, &SoundListenerInterface::SetListenerAgentName);
    BindModuleKey(props, kListenerOrigin, this, &SoundListenerInterface::SetPlayerOriginAgentName);
    BindModuleKey(props, kListenerMaxMove, this, &SoundListenerInterface::SetMaxMoveDistance);
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

SoundListenerInterface::~SoundListenerInterface() = default;

void SoundListenerInterface::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<String>(Symbol(kListenerAgent), String(), true);
    set.SetKeyValue<String>(Symbol(kListenerOrigin), String(), true);
    set.SetKeyValue<float>(Symbol(kListenerMaxMove), 0.0f, true);
}

bool SoundListenerInterface::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundListenerInterface* SoundListenerInterface::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachRoleModule<SoundListenerInterface>(agent, moduleSet);
}

// Tells whether a key belongs to this module. The symbols are built once, on the first call, and
// reused after that.
bool SoundListenerInterface::IsModuleKey(const Symbol& key) {
    static const Symbol keys[] = {Symbol(kListenerAgent), Symbol(kListenerOrigin), Symbol(kListenerMaxMove)};
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

SoundReverbInterface::SoundReverbInterface(Agent* agent) : SoundRoleInterface(agent, Scene::eSoundAgentReverb) {
    PropertySet* props = AgentProps();
    if (!props) return;
    BindModuleKey(props, kReverbSnapshot, this, &SoundReverbInterface::SetSnapshot);
    BindModuleKey(props, kReverbIntensity, this, &SoundReverbInterface::SetIntensity);
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

SoundReverbInterface::~SoundReverbInterface() = default;

void SoundReverbInterface::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<SoundEventName<1>>(Symbol(kReverbSnapshot), SoundEventName<1>(), true);
    set.SetKeyValue<float>(Symbol(kReverbIntensity), 1.0f, true);
}

bool SoundReverbInterface::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundReverbInterface* SoundReverbInterface::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachRoleModule<SoundReverbInterface>(agent, moduleSet);
}

bool SoundReverbInterface::IsModuleKey(const Symbol& key) {
    static const Symbol snapshot(kReverbSnapshot), intensity(kReverbIntensity);
    return key == snapshot || key == intensity;
}

// This role has no keys: filling the scene slot is all it does, which is why its property set
// below is saved empty and serves only as a parent to be recognised by.
SoundSfxInterface::SoundSfxInterface(Agent* agent) : SoundRoleInterface(agent, Scene::eSoundAgentSfx) {}

bool SoundSfxInterface::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

SoundSfxInterface* SoundSfxInterface::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachRoleModule<SoundSfxInterface>(agent, moduleSet);
}

// Follows the reverb slot from name to agent, node and module. On false the caller's name is left
// untouched; true means only that a module was found, and the name it gives may still be unset.
bool GetReverbModuleEventName(Scene& scene, SoundEventName<1>& name) {
    const Symbol& role = scene.mSoundAgentNames[Scene::eSoundAgentReverb];
    Scene::AgentInfo* info = !role.IsEmpty() ? scene.FindAgentInfo(role) : nullptr;
    Agent* agent = info ? info->mpAgent.Get() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    auto* reverb = node ? node->FindObjData<SoundReverbInterface>(Symbol()) : nullptr;
    if (!reverb) return false;
    name.mEventGuid = reverb->mSnapshot.mEventGuid;
    name.mCompanionName = reverb->mSnapshot.mCompanionName;
    return true;
}

SoundEventName<1> GetSceneReverbSnapshot(Scene* scene) {
    SoundEventName<1> name;
    // A null scene gives a default name. Otherwise the scene fills it in, and the result stays at
    // the default if the scene leaves it alone.
    if (scene) scene->GetReverbEventName(name);
    return name;
}

// ---- Voice speaker -----------------------------------------------------------------------------------------

namespace {

const char* const kSpeakerEvent = "Voice Speaker - Dialog Event";
const char* const kSpeaker3dEvent = "Voice Speaker - 3D Dialog Event";
const char* const kSpeakerBanks = "Voice Speaker - Sound Banks";

} // namespace

// No members are described: the attachment is never streamed, only made, copied and destroyed.
void MetaTypeSetUp<VoiceSpeaker>::Describe(MetaTypeBuilder<VoiceSpeaker>&) {}

// Bindings go first so that no key change can reach SetSoundBanks during the teardown. The banks
// are then unloaded under the stored owner name, before the list that names them is cleared.
VoiceSpeaker::~VoiceSpeaker() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    if (SoundSystem* system = GetSoundSystem())
        for (const auto& bank : mSoundBanks) system->UnloadDialogSoundBank(Owner(), bank.mFileName);
    mSoundBanks.clear();
    mpAgent = nullptr;
}

Symbol VoiceSpeaker::Owner() const { return mOwner; }

void VoiceSpeaker::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<SoundEventName<2>>(Symbol(kSpeakerEvent), SoundEventName<2>(), true);
    set.SetKeyValue<SoundEventName<2>>(Symbol(kSpeaker3dEvent), SoundEventName<2>(), true);
    set.SetKeyValue<Set<FileName<SoundEventBankDummy>>>(Symbol(kSpeakerBanks), Set<FileName<SoundEventBankDummy>>(),
                                                        true);
}

bool VoiceSpeaker::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

VoiceSpeaker* VoiceSpeaker::AttachIfUsed(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    // Made and destroyed through the type description, so creation and deletion must stay paired
    // that way; nothing is bound yet when AddObjData refuses it.
    auto* speaker = static_cast<VoiceSpeaker*>(TypeDescriptionOf<VoiceSpeaker>()->New());
    if (!speaker) return nullptr;
    if (!node->AddObjData(speaker, TypeDescriptionOf<VoiceSpeaker>(), Symbol())) {
        TypeDescriptionOf<VoiceSpeaker>()->Delete(speaker);
        return nullptr;
    }
    speaker->mpAgent = agent;
    // Kept by value: the banks are given back while the agent itself is going.
    speaker->mOwner = agent->mNameSymbol;
    // Kept so that the destructor can remove the callbacks without going through the agent.
    speaker->mpBoundProps = props;
    BindModuleKey(props, kSpeakerEvent, speaker, &VoiceSpeaker::SetDialogEvent);
    BindModuleKey(props, kSpeaker3dEvent, speaker, &VoiceSpeaker::Set3dDialogEvent);
    BindModuleKey(props, kSpeakerBanks, speaker, &VoiceSpeaker::SetSoundBanks);
    // Must follow the assignment of mOwner: this call can run SetSoundBanks, which loads the banks
    // under that name, and the destructor unloads them under the same one.
    props->CallAllKeyCallbacks(static_cast<const void*>(speaker));
    return speaker;
}

// Loads and unloads only the differences. Going from banks A and B to B and C unloads A, loads C
// and leaves B alone, so a bank in both sets is not interrupted.
void VoiceSpeaker::SetSoundBanks(const Set<FileName<SoundEventBankDummy>>& banks) {
    // Handed its own member, the method has nothing to compare or copy.
    if (&banks == &mSoundBanks) return;
    SoundSystem* system = GetSoundSystem();
    const Symbol owner = Owner();
    if (system) {
        std::vector<FileName<SoundEventBankDummy>> gone, joined;
        // set_difference needs both ranges sorted by the same order, which the ordered Set
        // provides. Both differences must be taken before mSoundBanks is overwritten below.
        std::set_difference(mSoundBanks.begin(), mSoundBanks.end(), banks.begin(), banks.end(),
                            std::back_inserter(gone));
        std::set_difference(banks.begin(), banks.end(), mSoundBanks.begin(), mSoundBanks.end(),
                            std::back_inserter(joined));
        for (const auto& bank : gone) system->UnloadDialogSoundBank(owner, bank.mFileName);
        for (const auto& bank : joined) system->LoadDialogSoundBank(owner, bank.mFileName);
    }
    mSoundBanks = banks;
}

// ---- The modules' frame step ------------------------------------------------------------------------------

void UpdateSoundModules() {
    // The three walks run one after another, as the shared walk pointer requires. A module marked
    // during its own kind's walk waits for the next call, while one of a kind further down is
    // still handled in this one.
    Sound3dInstance::UpdateAll();
    SoundSnapshotInstance::UpdateAll();
    SoundEventEmitterInstance::UpdateAll();
}
