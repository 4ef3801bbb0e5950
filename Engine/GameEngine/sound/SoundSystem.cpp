/*
 * Runs the main thread's side of sound: it starts the audio thread, passes messages to it and
 * applies its answers. Once a frame, Update drains the notices, brings banks and modules up to
 * date, gathers the changes of listener, reverb, buses and channels into one batch and publishes
 * it with a heartbeat. Calls that need an answer go through a separate immediate queue and wait
 * for a limited time. Initialize must come before the calls on the system, and its start settings
 * and bus descriptions must be set earlier still. When sound cannot start, the object stays and
 * its calls mostly do nothing.
 */
#include "GameEngine/sound/SoundSystem.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSettings.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/SoundModules.h"

#include "Host/audio/AudioSystem.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kNotificationQueueBytes = 65536;
constexpr uint32_t kStartPollMs = 16;
// The length in seconds that a sound gets while its real one is still being found out;
// OnAsyncLengthResult brings the real one.
constexpr float kProvisionalLength = 1000.0f;

SoundSystem* gpSoundSystem = nullptr;
SoundStartSettings gStartSettings;
// Shared ownership lets start settings that took this pointer keep the descriptions alive after
// ReleaseBusDescriptions has dropped it here.
std::shared_ptr<const SoundBusSystem::BusHolder> gpBusHolder;

// Answers 1 to the audio thread's rendezvous and parks until the caller leaves (the main thread's map
// accepts it too).
void OnSynchronizeNotice(void*, const uint8_t* payload, uint32_t size) {
    auto message = ReadSoundPayload<SoundPayload::Synchronize>(payload, size);
    uint8_t done = 1;
    // The answer has to come before the lock. The caller holds the section while it waits for the
    // answer, so locking first would leave both sides waiting until the caller's time limit ran
    // out.
    if (message.mpReply) message.mpReply->Answer(&done, 1);
    if (message.mpSection) {
        message.mpSection->lock();
        message.mpSection->unlock();
        delete message.mpSection;
    }
}

} // namespace

const SoundMessageKinds& SoundMessageKinds::Get() {
    // Built on the first call. The language guarantees that this happens once, even if two threads
    // get here together.
    static const SoundMessageKinds kinds;
    return kinds;
}

SoundSystem* GetSoundSystem() { return gpSoundSystem; }

void SoundSystem::SetStartSettings(const SoundStartSettings& settings) { gStartSettings = settings; }

bool SoundSystem::IsCreated() { return gpSoundSystem != nullptr; }

// The loaded object is copied, so the descriptions do not depend on the handle after this returns.
// If the file does not load, the pointer becomes null. Call it before Initialize, which reads the
// pointer only once.
void SoundSystem::CreateBusDescriptions() {
    Handle<SoundBusSystem::BusHolder> file(String("master.audiobus"));
    const SoundBusSystem::BusHolder* loaded = file.GetObject();
    gpBusHolder = loaded ? std::make_shared<const SoundBusSystem::BusHolder>(*loaded) : nullptr;
}

std::shared_ptr<const SoundBusSystem::BusHolder> SoundSystem::GetBusHolder() { return gpBusHolder; }

void SoundSystem::ReleaseBusDescriptions() { gpBusHolder.reset(); }

// A second call does nothing while a system exists, so changed start settings take effect only
// after Shutdown. A bus holder already in the settings goes before the one from
// CreateBusDescriptions.
void SoundSystem::Initialize() {
    if (gpSoundSystem) return;
    SoundStartSettings settings = gStartSettings;
    if (!settings.mpBusHolder) settings.mpBusHolder = gpBusHolder;
    // Paced by frames, the channels' estimates read the frames' clock too.
    if (settings.mbPacedByFrames && settings.mClock) SoundChannelRecord::SetCounterClock(settings.mClock);
    gpSoundSystem = new SoundSystem(settings);
    gpSoundSystem->Start();
}

// The global pointer is cleared after the delete, so code that runs during the destructor can
// still reach the system through GetSoundSystem. The counter clock is taken back last, when no
// system is left that uses it.
void SoundSystem::Shutdown() {
    if (!gpSoundSystem) return;
    delete gpSoundSystem;
    gpSoundSystem = nullptr;
    SoundChannelRecord::SetCounterClock(nullptr);
}

// The function given to mContext names the location that serves a resource now, or gives an empty
// symbol when none does. The constructor only connects queues, handlers and wave maps; the audio
// thread begins in Start.
SoundSystem::SoundSystem(const SoundStartSettings& settings)
    : mSettings(settings), mAudio(settings), mContext([](const Symbol& resource) {
          Ptr<ResourceConcreteLocation> serving = ResourceLogicalLocation::LocateConcrete(resource);
          return serving ? serving->GetName() : Symbol();
      }) {
    mContext.SetWaveMaps(&mWaveMaps);
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    mNotificationQueue.Build(kNotificationQueueBytes);
    mNotificationHandlers.SetOwner(this);
    const SoundMessageHandlerMap::Entry handlers[] = {
        {&kinds.InitComplete, OnInitComplete},
        {&kinds.AsyncSoundDataLengthResult, OnAsyncLengthResult},
        {&kinds.CreateBus, OnCreateBus},
        {&kinds.ChannelStopped, OnChannelStopped},
        {&kinds.ChannelPlayed, OnChannelPlayed},
        {&kinds.Synchronize, OnSynchronizeNotice},
    };
    mNotificationHandlers.Fill(handlers, std::size(handlers));
    // Both contexts point at the same wave maps. This has to be set before Start lets the audio
    // thread run.
    mAudio.mpWaveMaps = &mWaveMaps;
}

// The order matters. The hook goes first, so that no location change asks for a refresh of a
// system being taken down, and the schedulers are cleared while the audio side still exists.
SoundSystem::~SoundSystem() {
    ResourcePatchSet::SetLocationsChangedHook(nullptr);
    // Schedulers take their callbacks off controllers that outlive the system.
    mContext.Clear();
    mAudio.Stop();
    // The rules hold a function that refers to this object (see OnInitComplete), so they are reset
    // before it is gone.
    SoundSystemInternal::MainThread::SoundDataRules::Get() = {};
}

// Only raises a flag, and Update does the work. Several location changes between two frames
// therefore cost a single stop of the audio thread.
void SoundSystem::RequestSampleCacheRefresh() {
    if (gpSoundSystem) gpSoundSystem->mbSampleCacheRefreshRequested = true;
}

void SoundSystem::OnCreateBus(void* owner, const uint8_t* payload, uint32_t size) {
    static_cast<SoundSystem*>(owner)->mBusMirrors.OnCreateBus(ReadSoundPayload<SoundPayload::CreateBus>(payload, size));
}

void SoundSystem::CreateBuses(Agent* agent) {
    if (!agent || mbDisabled || mbMasterBanksLoaded) return;
    PropertySet* runtime = agent->GetRuntimeProps();
    PropertySet* props = agent->GetAgentProps();
    if (runtime && props) CreateBuses(*runtime, *props);
}

// Buses are bound here only while the master banks are not loaded. The test is repeated from the
// agent overload because this one can be called directly.
void SoundSystem::CreateBuses(PropertySet& runtime, PropertySet& agentProps) {
    if (mbDisabled || mbMasterBanksLoaded) return;
    mBusMirrors.Bind(runtime, agentProps);
}

// Without a system, or without an agent of this name that has runtime properties, the present
// binding stays as it is.
void SoundSystem::BindAudioBusesAgent() {
    if (!gpSoundSystem) return;
    Agent* agent = Agent::FindAgent(Symbol("audio_buses"));
    PropertySet* runtime = agent ? agent->GetRuntimeProps() : nullptr;
    if (runtime) gpSoundSystem->mBusMirrors.ResetAgent(*runtime);
}

// Waits for the audio thread's first notice, which OnInitComplete turns into mbStarted. Every way
// out leaves mbStarted set, and a failure sets mbDisabled as well, so the rest of the class needs
// to test only the latter.
void SoundSystem::Start() {
    if (!mAudio.Start(&mNotificationQueue)) {
        ConsoleMessage(0, "Sound", "Sound is off: the audio thread could not be started");
        mbStarted = true;
        mbDisabled = true;
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    while (!mbStarted) {
        Thread::SleepMs(kStartPollMs);
        DrainMessageQueue(mNotificationQueue, mNotificationHandlers);
        // Tested before the time limit, so a notice that came during the last sleep still counts,
        // even when the limit has just passed.
        if (mbStarted) break;
        if (std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(mSettings.mStartLimitMs)) {
            // The thread may still be making its device: it is told to quit and joined at shutdown.
            ConsoleMessage(0, "Sound", "Sound is off: the audio thread did not start within %u ms",
                           mSettings.mStartLimitMs);
            mAudio.mQuit.fetch_add(1);
            mbStarted = true;
            mbDisabled = true;
            return;
        }
    }
    if (!mbDisabled) ResourcePatchSet::SetLocationsChangedHook(RequestSampleCacheRefresh);
    if (mbDisabled) {
        ConsoleMessage(0, "Sound", "Sound is off: no audio output could be opened");
        // The thread has ended after its notice; its memory and record go now.
        mAudio.Stop();
    }
}

// Called from the drain inside Start. It records whether an output was opened and which of the two
// modes, event or low-level, the audio thread chose; Update and the volume and reverb code branch
// on these flags.
void SoundSystem::OnInitComplete(void* owner, const uint8_t* payload, uint32_t size) {
    SoundSystem& self = *static_cast<SoundSystem*>(owner);
    auto init = ReadSoundPayload<SoundPayload::InitComplete>(payload, size);
    self.mbDisabled = init.mbFailed != 0;
    self.mbBusesFromHolderFile = init.mbBusesFromDescriptions != 0;
    self.mbMasterBanksLoaded = init.mbBanksLoaded != 0;
    self.mbStarted = true;
    SoundSystemInternal::MainThread::SoundDataRules& rules = SoundSystemInternal::MainThread::SoundDataRules::Get();
    rules.mbMasterBanksLoaded = self.mbMasterBanksLoaded;
    rules.mbBusesFromHolderFile = self.mbBusesFromHolderFile;
    // Captures the system by reference, so the function is valid only until the destructor resets
    // the rules.
    rules.mHasBus = [&self](const Symbol& bus) { return self.mBusMirrors.Find(bus) != nullptr; };
}

void SoundSystem::OnAsyncLengthResult(void* owner, const uint8_t* payload, uint32_t size) {
    SoundSystem& self = *static_cast<SoundSystem*>(owner);
    auto result = ReadSoundPayload<SoundPayload::AsyncSoundDataLengthResult>(payload, size);
    // Set for failed queries too: the flag says that an answer came, not that it held a usable
    // length.
    self.mbSoundDataLengthsArrived = true;
    // Written as a negation so that NaN is refused along with zero and negative lengths. The
    // provisional length then stays in place.
    if (!(result.mSeconds > 0.0f)) return;
    // The record keeps it for the next play; controllers given the provisional length take it now.
    Handle<SoundData> sound(result.mResource);
    // Sound data that is not loaded at this moment is left alone; the controllers still get the
    // length below.
    if (sound.IsLoaded()) {
        if (SoundData* data = sound.GetObject()) data->mLength = result.mSeconds;
    }
    self.mContext.OnSoundLengthKnown(result.mResource, result.mSeconds);
}

// Gives an empty text while sound is off or not yet started. In event mode, an output named
// loopback device at 48000 Hz reads "event mode on the loopback device, 48000 Hz". A longer line
// is cut at 255 characters.
std::string SoundSystem::DescribeOutput() const {
    if (mbDisabled || !mbStarted) return std::string();
    char line[256];
    const std::string& name = mAudio.mOutputName;
    std::snprintf(line, sizeof(line), "%s mode on %s%s, %d Hz", mbMasterBanksLoaded ? "event" : "low-level",
                  name == "loopback device" ? "the " : "", name.c_str(), mAudio.mOutputRate);
    return line;
}

void SoundSystem::Update() {
    if (mbDisabled) return;
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    DrainMessageQueue(mNotificationQueue, mNotificationHandlers);
    if (mbSampleCacheRefreshRequested) {
        // Cleared before the work, so a request raised while the work runs is kept for the next
        // frame.
        mbSampleCacheRefreshRequested = false;
        SynchronizeAudioThread([](SoundSystemInternal::AudioThread::AudioContext& context) {
            if (!context.mpCache) return;
            // This runs on the calling thread while the audio thread is parked, which is what
            // makes it possible to touch that thread's cache from here.
            context.mpCache->InvalidateMovedResources([](const Symbol& resource) {
                Ptr<ResourceConcreteLocation> serving = ResourceLogicalLocation::LocateConcrete(resource);
                return serving ? serving->GetName() : Symbol();
            });
        });
    }
    // Banks and modules are updated ahead of the skip test, so they move on even in frames that
    // send no channel work.
    UpdateBankRequests();
    UpdateSoundModules();
    const bool skip = mFrameSkip.Next(ObjectCache::HasLoadingCall());
    // The heartbeat goes last and waits in the write buffer for the next batch that goes out. Paced, it carries
    // this frame's clock, up to which the audio thread mixes once the batch's messages apply: what the last frame
    // asked for is heard from that frame's time, not a frame later.
    const bool paced = mSettings.mbPacedByFrames && mSettings.mClock;
    const auto heartbeat = [this, &kinds, paced] {
        if (paced) {
            const SoundPayload::Heartbeat beat{mSettings.mClock()};
            mAudio.mFrameQueue.Post(kinds.Heartbeat, &beat, sizeof(beat));
        } else {
            mAudio.mFrameQueue.Post(kinds.Heartbeat, nullptr, 0);
        }
    };
    // A batch the audio thread has not taken holds back the channel work: the records keep their flags and
    // the first free frame sends what gathered, once.
    if (skip || !mAudio.mFrameQueue.IsTaken()) {
        heartbeat();
        return;
    }
    mContext.UpdateSceneTracks();
    mContext.UpdateSchedulers();
    // Room for the heartbeat is kept: a frame full of messages must not hold the audio thread's channels paused.
    constexpr uint32_t kHeartbeatRoom = SoundMessageQueue::kHeaderSize + sizeof(SoundPayload::Heartbeat);
    const auto fits = [this](uint32_t bytes) {
        // The sum is made in 64 bits so that a large size cannot wrap around and seem to fit.
        return uint64_t(mAudio.mFrameQueue.GetWriteRoom()) >= uint64_t(bytes) + kHeartbeatRoom;
    };
    // Returns false when the message would use up the room kept for the heartbeat. Callers that
    // look at the result can keep their change and offer it again in a later frame.
    const auto post = [this, &fits](const Symbol& kind, const void* payload, uint32_t size) {
        return fits(size + SoundMessageQueue::kHeaderSize) && mAudio.mFrameQueue.Post(kind, payload, size);
    };
    // The few messages of the listener, the reverb and the buses go first; the channels take the rest of the
    // batch, and what does not fit waits for the next frame.
    UpdateListener();
    if (mbMasterBanksLoaded)
        UpdateReverbSnapshot();
    else
        UpdateReverb();
    mBusMirrors.Flush(mbMasterBanksLoaded, [&post, &kinds](const Symbol& bus, int32_t parameter, float value) {
        SoundPayload::ChangeBusParameter change;
        change.mBus = bus;
        change.mParameter = parameter;
        change.mValue = value;
        post(kinds.ChangeBusParameter, &change, sizeof(change));
    });
    UpdateUserControlVolumes(post);
    mContext.SendChannelChanges(post, fits);
    mContext.SendEventParameterChanges(post);
    heartbeat();
    // The audio thread is woken only when a batch has really been handed over.
    if (mAudio.mFrameQueue.Publish()) mAudio.mWakeEvent.Set();
    // Paced: the next frame's messages, immediate ones too, reach the thread after this batch, whatever the
    // two threads' speeds. A thread that stays away longer only costs this frame's wait.
    if (paced) mAudio.mFrameQueue.WaitUntilTaken(mSettings.mBlockingLimitMs);
}

namespace {

// The scene levels the low-level buses take besides the player's: the last master level any scene agent set,
// and the bottom scene's own levels, kept when it has none.
float SceneLevel(Scene* bottom, SceneAudioState::eVolume which) {
    // Indexed by the eVolume value, so the keys must stand in the order of that enumeration; a
    // swap would apply one category's level to another.
    static const Symbol kKeys[SceneAudioState::eVolumeCount] = {
        Symbol("Scene Audio: Voice"), Symbol("Scene Audio: SFX"), Symbol("Scene Audio: Ambient"),
        Symbol("Scene Audio: Music")};
    Agent* agent = bottom ? bottom->GetSceneAgent() : nullptr;
    if (PropertySet* props = agent ? agent->GetAgentProps() : nullptr) {
        float level = 0.0f;
        if (props->GetKeyValue(kKeys[which], level, PropertySet::eWithParents)) SceneAudioState::sVolumes[which] = level;
    }
    return SceneAudioState::sVolumes[which];
}

float Preference(PropertySet* prefs, const char* key) {
    // A missing preference counts as full volume, which leaves the products built from it
    // unchanged.
    float value = 1.0f;
    if (prefs) prefs->GetKeyValue(Symbol(key), value, PropertySet::eWithParents);
    return value;
}

} // namespace

// Slots 0 to 4 are master, music, voice, ambient and sound. In low-level mode without a holder
// file, the volume is a product of the mix preference, the player's volume and the scene's level:
// 0.8, 0.5 and 0.5 for music give 0.2. Any other slot gives 1.
float SoundSystem::UserControlVolume(int32_t slot) const {
    PropertySet* prefs = EnginePreferences().GetObject();
    // The game's own buses, and the event mode's, answer to the player's master and music volumes only.
    if (mbMasterBanksLoaded || mbBusesFromHolderFile) {
        if (slot == 0) return Preference(prefs, "Volume Master");
        if (slot == 1) return Preference(prefs, "Volume Music");
        return 1.0f;
    }
    Scene* bottom = Scene::GetBottomScene();
    switch (slot) {
    case 0:
        return Preference(prefs, "Audio Mix Master") * Preference(prefs, "Volume Master") *
               SceneAudioState::sMasterLevel;
    case 1:
        return Preference(prefs, "Audio Mix Music") * Preference(prefs, "Volume Music") *
               SceneLevel(bottom, SceneAudioState::eMusic);
    case 2:
        return Preference(prefs, "Audio Mix Voice") * Preference(prefs, "Volume Voice") *
               SceneLevel(bottom, SceneAudioState::eVoice);
    case 3:
        return Preference(prefs, "Audio Mix Ambient") * Preference(prefs, "Volume Ambient") *
               SceneLevel(bottom, SceneAudioState::eAmbient);
    case 4:
        return Preference(prefs, "Audio Mix Sound") * Preference(prefs, "Volume Sound") *
               SceneLevel(bottom, SceneAudioState::eSFX);
    default:
        return 1.0f;
    }
}

void SoundSystem::UpdateUserControlVolumes(const SoundSystemInternal::MainThread::Context::Post& post) {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    constexpr float kEpsilon = 1e-6f;
    for (int32_t slot = 0; slot < 5; ++slot) {
        SoundSystemInternal::MainThread::Bus* bus = mBusMirrors.GetUserControlBus(slot);
        if (!bus) continue;
        const float volume = UserControlVolume(slot);
        // Compared with the volume last sent, not the one last computed, so many tiny steps add up
        // until they pass the threshold. A move from 0.5 to 0.5000005 is held back, and one to
        // 0.51 is sent.
        if (std::fabs(volume - bus->mLastUserControlVolume) <= kEpsilon) continue;
        const SoundPayload::AdjustUserControlVolume message{bus->mUserControlSlot, volume};
        // One that does not fit is tried again next frame.
        if (post(kinds.AdjustUserControlVolume, &message, sizeof(message))) bus->mLastUserControlVolume = volume;
    }
    bool muteVoices = false;
    if (PropertySet* prefs = EnginePreferences().GetObject())
        prefs->GetKeyValue(Symbol("Mute Voices"), muteVoices, PropertySet::eWithParents);
    mBusMirrors.UpdateVoiceMute(muteVoices, [&post, &kinds](int32_t slot, uint8_t mute) {
        const SoundPayload::OverrideMuteUserControlBus message{slot, mute};
        // The result tells the bus mirrors whether the message was accepted.
        return post(kinds.OverrideMuteUserControlBus, &message, sizeof(message));
    });
}

// The counter runs in nanoseconds: 2500000000 becomes 2.5 seconds. When the system is paced by
// frames and has a clock of its own, the counter reads that clock, so blends follow the frames'
// time.
double SoundSystem::ListenerClock() { return double(SoundChannelRecord::Counter()) * 1e-9; }

void SoundSystem::UpdateListener() {
    using Blend = SoundSystemInternal::MainThread::ListenerBlend;
    Scene* scene = Scene::GetBottomScene();
    float maxMove = 0.0f;
    std::optional<Blend::Placement> listener;
    std::optional<Vector3> origin;
    if (scene) {
        // The listener module's agent says how far a move may go before it is blended; without one it snaps.
        static const Symbol kMaxMoveKey("Sound Listener - Max Move Distance Before Lerp");
        if (Scene::AgentInfo* info = scene->FindAgentInfo(scene->mSoundAgentNames[Scene::eSoundAgentListener])) {
            if (PropertySet* props = info->mpAgent ? info->mpAgent->GetAgentProps() : nullptr)
                props->GetKeyValue(kMaxMoveKey, maxMove, PropertySet::eWithParents);
        }
        // Stays empty when the scene has no listener agent, which keeps a missing listener
        // distinct from one at the origin.
        if (Agent* agent = scene->GetListenerAgent())
            listener = Blend::Placement{agent->GetWorldPosition(), agent->GetWorldRotation()};
        if (Agent* agent = scene->GetListenerPlayerOriginAgent()) origin = agent->GetWorldPosition();
    }
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    // Called even without a scene, with the first argument false and both places empty, so that
    // the blend learns that the scene has gone.
    mListener.Update(scene != nullptr, maxMove, listener, origin, ListenerClock(),
                     [this, &kinds](const SoundPayload::UpdateListener& sample) {
                         mAudio.mFrameQueue.Post(kinds.UpdateListener, &sample, sizeof(sample));
                     });
}

void SoundSystem::UpdateReverb() {
    if (mbBusesFromHolderFile) {
        // The game's own bus tree: the scene names a reverb resource, its camera's first.
        Scene* scene = Scene::GetBottomScene();
        if (!scene) return;
        Camera* camera = scene->GetActiveCamera();
        Handle<SoundReverbDefinition> reverb = camera && camera->mhReverbOverride.IsLoaded()
                                                   ? camera->mhReverbOverride
                                                   : scene->mSettings.mhReverbDefinition;
        // A change is judged by the handle, not by the contents, so the same resource is sent once
        // and not in every frame.
        if (reverb == mhReverb) return;
        const SoundReverbDefinition* loaded = reverb.GetObject();
        // A scene without a loadable reverb gets row 0, which is off, rather than the enabled
        // defaults.
        mReverb = loaded ? *loaded : SoundReverbDefinition::FromPreset(0);
        mhReverb = reverb;
    } else {
        // The preset number is turned into a full definition in every frame and compared by value,
        // so a message goes out only when a value differs from those last sent.
        const SoundReverbDefinition block = SoundReverbDefinition::FromPreset(SceneAudioState::sReverbPreset);
        if (block == mReverb) return;
        mReverb = block;
    }
    SoundPayload::ChangeReverb change{mReverb};
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().ChangeReverb, &change, sizeof(change));
}

// Keeps one running sound equal to the snapshot the scene names. If X runs and the scene names X,
// it goes on; if the scene names Y, X is stopped and Y started; if it names none, X is stopped. A
// snapshot whose scheduler has ended by itself is no longer found, and so is started again.
void SoundSystem::UpdateReverbSnapshot() {
    Scene* scene = Scene::GetBottomScene();
    float intensity = 1.0f;
    SoundEventName<1> snapshot;
    if (scene) {
        static const Symbol kIntensityKey("Sound Reverb - Intensity");
        if (Scene::AgentInfo* info = scene->FindAgentInfo(scene->mSoundAgentNames[Scene::eSoundAgentReverb])) {
            if (PropertySet* props = info->mpAgent ? info->mpAgent->GetAgentProps() : nullptr)
                props->GetKeyValue(kIntensityKey, intensity, PropertySet::eWithParents);
        }
        snapshot = GetSceneReverbSnapshot(scene);
    }
    using SoundSystemInternal::MainThread::PlaybackScheduler;
    PlaybackScheduler* running = mReverbSchedulerId >= 0 ? mContext.FindScheduler(mReverbSchedulerId) : nullptr;
    SoundSystemInternal::MainThread::SoundRecord* sound = running ? running->GetSound() : nullptr;
    // Without a scene the running one is never right.
    const bool right = scene && (sound ? sound->mPlay.mRequest.mEventName.mEventGuid == snapshot.mEventGuid &&
                                             snapshot.IsSet()
                                       : !snapshot.IsSet());
    if (!right) {
        if (running) running->Stop();
        mReverbSchedulerId = -1;
        if (snapshot.IsSet()) {
            SoundPlayRecord play;
            play.mRequest.mKind = SoundPlayRequest::eEventName;
            play.mRequest.mEventName = snapshot;
            play.mVolumeFactor = intensity;
            play.mbDirectVolume = 1;
            mReverbSchedulerId = mContext.CreateOneShotScheduler(play);
        }
    }
    if (PlaybackScheduler* current = mReverbSchedulerId >= 0 ? mContext.FindScheduler(mReverbSchedulerId) : nullptr) {
        // Written in every frame, so a changed intensity reaches the running snapshot without a
        // restart.
        if (SoundSystemInternal::MainThread::SoundRecord* record = current->GetSound())
            record->mPlay.mVolumeFactor = intensity;
    }
}

// Only event mode has master banks to reload. The locations are looked up before the rendezvous,
// so the audio thread is parked for the reload alone.
void SoundSystem::ReloadMasterBanks() {
    if (mbDisabled || !mbMasterBanksLoaded) return;
    Symbol master, strings;
    SoundSystemInternal::AudioThread::AudioContext::FindMasterBankLocations(master, strings);
    SynchronizeAudioThread([&](SoundSystemInternal::AudioThread::AudioContext& context) {
        context.ReloadMasterBanks(master, strings);
    });
}

// Zero means not known yet. The first successful answer is kept, so the audio thread is stopped
// for this only until a count has been read.
int32_t SoundSystem::GetSoftwareRawSpeakerCount() {
    if (mRawSpeakerCount == 0 && !mbDisabled) {
        SynchronizeAudioThread([this](SoundSystemInternal::AudioThread::AudioContext& context) {
            if (context.mpAudio) mRawSpeakerCount = context.mpAudio->GetBackend().GetChannelCount();
        });
    }
    return mRawSpeakerCount;
}

// Goes through the immediate queue and does not wait for the frame's batch, so it works even when
// Update is not being called. The hand-over is bounded by the blocking limit.
void SoundSystem::PostMuteSystem(bool mute) {
    if (mbDisabled) return;
    SoundPayload::Flag flag{uint8_t(mute ? 1 : 0)};
    SoundPostAndHandOver(mAudio.mImmediateQueue, &mAudio.mWakeEvent, SoundMessageKinds::Get().MuteSystem, &flag,
                         sizeof(flag), mSettings.mBlockingLimitMs);
}

void SoundSystem::PostPauseSystem(bool pause) {
    if (mbDisabled) return;
    SoundPayload::Flag flag{uint8_t(pause ? 1 : 0)};
    SoundPostAndHandOver(mAudio.mImmediateQueue, &mAudio.mWakeEvent, SoundMessageKinds::Get().PauseSystem, &flag,
                         sizeof(flag), mSettings.mBlockingLimitMs);
}

// True only for a call that was answered. A disabled system, a message that could not be posted
// and a missed time limit all give false, so callers set their answer to a neutral value first and
// return that.
bool SoundSystem::Blocking(const Symbol& kind, void* payload, uint32_t size, void* answer, uint32_t answerSize) {
    if (mbDisabled) return false;
    return SoundBlockingCall(mAudio.mImmediateQueue, &mAudio.mWakeEvent, kind, payload, size, answer, answerSize,
                             mSettings.mBlockingLimitMs) == SoundCallResult::eAnswered;
}

// Waits for the audio thread. The result 0 can also mean that no answer came; use
// QueryAsyncSoundDataLength where the main thread should not wait.
float SoundSystem::QuerySoundLength(const Symbol& resource, const Symbol& location, int32_t stream) {
    SoundPayload::SoundLength message;
    message.mResource = resource;
    message.mLocation = location;
    message.mbStream = stream ? 1 : 0;
    float seconds = 0.0f;
    return Blocking(SoundMessageKinds::Get().SoundLength, &message, sizeof(message), &seconds, sizeof(seconds))
               ? seconds
               : 0.0f;
}

float SoundSystem::QuerySoundEventLength(const Symbol& guid) {
    SoundPayload::SymbolQuery message;
    message.mName = guid;
    float seconds = 0.0f;
    return Blocking(SoundMessageKinds::Get().SoundEventLength, &message, sizeof(message), &seconds, sizeof(seconds))
               ? seconds
               : 0.0f;
}

float SoundSystem::QueryChannelTimelinePosition(int32_t channelId) {
    SoundPayload::ChannelTimelinePosition message;
    message.mChannelId = channelId;
    float seconds = 0.0f;
    return Blocking(SoundMessageKinds::Get().ChannelTimelinePosition, &message, sizeof(message), &seconds,
                    sizeof(seconds))
               ? seconds
               : 0.0f;
}

// The answer travels as a 64-bit number and is made into a symbol here. No answer gives an empty
// symbol.
Symbol SoundSystem::QuerySoundEventGuid(const Symbol& displayName) {
    SoundPayload::SymbolQuery message;
    message.mName = displayName;
    uint64_t guid = 0;
    return Blocking(SoundMessageKinds::Get().SoundEventGuidFromDisplayName, &message, sizeof(message), &guid,
                    sizeof(guid))
               ? Symbol(guid)
               : Symbol();
}

// Needs both an answer and the value 1 in it: the audio thread can reply and still report that it
// did not succeed. RestartAudio follows the same rule.
bool SoundSystem::ShutdownAudioTemporarily() {
    SoundPayload::ReplyOnly message;
    uint8_t done = 0;
    return Blocking(SoundMessageKinds::Get().ShutdownTemporarily, &message, sizeof(message), &done, 1) && done == 1;
}

bool SoundSystem::RestartAudio() {
    SoundPayload::ReplyOnly message;
    uint8_t done = 0;
    return Blocking(SoundMessageKinds::Get().RestartFromTemporaryShutdown, &message, sizeof(message), &done, 1) &&
           done == 1;
}

// Runs work on the calling thread while the audio thread stands still. The section is locked
// before posting, so the audio thread answers and then blocks on it until the unlock below. Work
// must not make a blocking call itself, because the thread that would answer is parked. If the
// answer does not come in time, work is not run and the result is false.
bool SoundSystem::SynchronizeAudioThread(
    const std::function<void(SoundSystemInternal::AudioThread::AudioContext&)>& work) {
    if (mbDisabled) return false;
    CriticalSection* section = new CriticalSection();
    section->lock();
    SoundPayload::Synchronize message;
    message.mpSection = section;
    uint8_t done = 0;
    SoundCallResult result = SoundBlockingCall(mAudio.mImmediateQueue, &mAudio.mWakeEvent,
                                               SoundMessageKinds::Get().Synchronize, &message, sizeof(message), &done,
                                               1, mSettings.mBlockingLimitMs);
    if (result == SoundCallResult::eAnswered && work) work(mAudio);
    // Must happen on every path, since a late audio thread may still arrive at the section. Once
    // the message has been posted, the section may be freed at any moment after this line and must
    // not be touched.
    section->unlock();
    // Once posted, the audio thread frees the section after passing it; an unposted one is ours.
    if (result == SoundCallResult::eNotPosted) delete section;
    return result == SoundCallResult::eAnswered;
}

// The value belongs to the audio thread's context, so it is written while that thread is parked.
void SoundSystem::SetAudioThreadPauseThreshold(float seconds) {
    SynchronizeAudioThread([seconds](SoundSystemInternal::AudioThread::AudioContext& context) {
        context.mHeartbeatThreshold = seconds;
    });
}

// A known length of 3.2 is returned at once with pending false. A disabled system gives 0, also
// not pending. Otherwise the question joins the frame's batch, pending becomes true and the caller
// gets the provisional 1000 seconds until OnAsyncLengthResult delivers the real length.
float SoundSystem::QueryAsyncSoundDataLength(const SoundData& sound, const Symbol& resource, const Symbol& location,
                                             bool stream, bool* pending) {
    if (pending) *pending = false;
    if (sound.mLength > 0.0f) return sound.mLength;
    if (mbDisabled) return 0.0f;
    if (pending) *pending = true;
    SoundPayload::QueryAsyncSoundDataLength message;
    message.mResource = resource;
    message.mLocation = location;
    message.mbStream = stream ? 1 : 0;
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().QueryAsyncSoundDataLength, &message, sizeof(message));
    return kProvisionalLength;
}

const AsyncLoadServices& SoundSystem::GetPreloadServices() {
    // The functions look the system up on every call instead of capturing it, so this one table
    // stays usable after a shutdown and a new start.
    static const AsyncLoadServices services = [] {
        AsyncLoadServices made;
        made.mpQueueSoundDataPreload = [](const Symbol& name, ResourceConcreteLocation* location, float delay) {
            if (SoundSystem* system = GetSoundSystem(); system && location)
                system->QueueSoundDataForPreload(name, location->GetName(), delay);
        };
        made.mpPreloadSoundEvent = [](const Symbol& name, float delay) {
            if (SoundSystem* system = GetSoundSystem()) system->QueueSoundEventDataForPreload(name, delay);
        };
        return made;
    }();
    return services;
}

void SoundSystem::QueueSoundEventDataForPreload(const Symbol& event, float delay) {
    if (mbDisabled || event.IsEmpty()) return;
    SoundPayload::QueueSoundEventDataForPreload message;
    message.mEvent = event;
    // NaN, infinite and negative delays become 0, which means no delay; 0.25 passes unchanged.
    message.mDelay = std::isfinite(delay) && delay > 0.0f ? delay : 0.0f;
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().QueueSoundEventDataForPreload, &message, sizeof(message));
}

void SoundSystem::QueueSoundDataForPreload(const Symbol& resource, const Symbol& location, float delay) {
    if (mbDisabled) return;
    SoundPayload::QueueSoundDataForPreload message;
    message.mResource = resource;
    message.mLocation = location;
    message.mDelay = std::isfinite(delay) && delay > 0.0f ? delay : 0.0f;
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().QueueSoundDataForPreload, &message, sizeof(message));
}

void SoundSystem::PreloadSoundData(const Symbol& resource, const Symbol& location, int32_t mode) {
    // Only modes 0 to 3 are passed on; any other number is ignored without a message.
    if (mbDisabled || mode < 0 || mode > 3) return;
    SoundPayload::PreloadSoundData message;
    message.mResource = resource;
    message.mLocation = location;
    message.mMode = mode;
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().PreloadSoundData, &message, sizeof(message));
}

void SoundSystem::UnloadSoundData(const Symbol& resource, const Symbol& location) {
    if (mbDisabled) return;
    SoundPayload::UnloadSoundData message;
    message.mResource = resource;
    message.mLocation = location;
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().UnloadSoundData, &message, sizeof(message));
}

// Only records the wish. UpdateBankRequests sends it in a later step, and mbBanksSettled stays
// false until the bank requests have settled.
void SoundSystem::LoadEventBank(const Symbol& owner, const Symbol& bank) {
    mBanks.RequestLoad(owner, bank);
    mbBanksSettled = false;
    mbBankCountChanged = true;
}

void SoundSystem::UnloadEventBank(const Symbol& owner, const Symbol& bank) {
    mBanks.RequestUnload(owner, bank);
    mbBankCountChanged = true;
}

void SoundSystem::UnloadEventBanksOfOwner(const Symbol& owner) {
    mBanks.RequestUnloadAll(owner);
    mbBankCountChanged = true;
}

// Writes one console line when the number of banks has changed. A bank held by two owners counts
// once: owners holding A, A and B give 2 + 2 = 4 with the master banks. Banks that no location
// serves are left out.
void SoundSystem::ReportBankCount() {
    if (!mbBankCountChanged || !mbMasterBanksLoaded) return;
    mbBankCountChanged = false;
    // The master banks, and every other bank held by an owner once, event bank or dialog bank.
    std::set<Symbol> held;
    // The const reference gives both pointers in the list below the same type, which a braced list
    // in a range loop needs.
    const std::map<Symbol, std::set<Symbol>>& dialogBanks = mDialogBanks;
    for (const auto* sets : {&mBanks.GetLoaded(), &dialogBanks})
        for (const auto& [owner, banks] : *sets)
            for (const Symbol& bank : banks)
                if (ResourceLogicalLocation::LocateConcrete(bank)) held.insert(bank);
    const size_t count = 2 + held.size();
    if (count == mReportedBankCount) return;
    mReportedBankCount = count;
    ConsoleMessage(2, nullptr, "Sound: event mode, %zu banks", count);
}

void SoundSystem::UpdateBankRequests() {
    if (mbDisabled) return;
    const bool posted = mBanks.Update(
        [this](const Symbol& kind, const void* payload, uint32_t size) {
            return mAudio.mImmediateQueue.Post(kind, payload, size);
        },
        [](const Symbol& bank) {
            Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::LocateConcrete(bank);
            return found ? found->GetName() : Symbol();
        });
    if (mBanks.IsSettled()) {
        mbBanksSettled = true;
        ReportBankCount();
    }
    // Requests posted in this pass are published together, and the audio thread is woken once for
    // them.
    if (posted && mAudio.mImmediateQueue.Publish()) mAudio.mWakeEvent.Set();
}

// ---- Playing ------------------------------------------------------------------------------------------------

SoundSystem::Implementation::ChannelHolder::~ChannelHolder() {
    // Ends the sound together with the object that carries this holder. The system may already be
    // gone, and an id of -1 means that the holder has no sound to stop.
    if (SoundSystem* system = GetSoundSystem(); system && mId >= 0) system->StopSound(mId);
}

void SoundSystem::OnChannelStopped(void* owner, const uint8_t* payload, uint32_t size) {
    auto stopped = ReadSoundPayload<SoundPayload::ChannelStopped>(payload, size);
    static_cast<SoundSystem*>(owner)->mContext.OnChannelStopped(stopped.mChannelId);
}

void SoundSystem::OnChannelPlayed(void* owner, const uint8_t* payload, uint32_t size) {
    auto played = ReadSoundPayload<SoundPayload::ChannelPlayed>(payload, size);
    static_cast<SoundSystem*>(owner)->mContext.OnMusicChannelPlayed(played.mChannelId, played.mbStarted != 0);
}

void SoundSystem::SetSceneAmbience(const Scene& scene, const SoundPlayRequest& request) {
    if (!mbDisabled) mContext.SetAmbienceRequest(scene, request);
}

void SoundSystem::SetSceneMusic(const Scene& scene, const SoundPlayRequest& request) {
    if (!mbDisabled) mContext.SetMusicRequest(scene, request);
}

void SoundSystem::StartMusicDriftForSceneChange(const Scene& scene) {
    if (!mbDisabled) mContext.StartMusicDriftForSceneChange(scene);
}

// Takes sound data, event data and snapshots; named events and ambiences return an empty result
// here. A controller from the caller keeps its own length and name, while one made here gets both
// from the resource. The scheduler is created before the controller starts, so it is in place when
// playback begins.
SoundSystem::PlayResult SoundSystem::Play(SoundPlayRequest& request, const SoundPlayParams& params) {
    PlayResult result;
    if (mbDisabled) return result;
    if (request.mKind != SoundPlayRequest::eSoundData && request.mKind != SoundPlayRequest::eSoundEventData &&
        request.mKind != SoundPlayRequest::eSnapshotData)
        return result;
    SoundPlayRecord play;
    Ptr<PlaybackController> controller = params.mpController;
    if (!controller) {
        controller = Ptr<PlaybackController>(new PlaybackController());
        if (!controller) return result;
        float length = 0.5f; // snapshots
        if (request.mKind == SoundPlayRequest::eSoundData) {
            Handle<SoundData> sound(request.mhResource);
            const SoundData* data = sound.GetObject();
            bool pending = false;
            const Symbol name = sound.GetObjectName();
            Ptr<ResourceConcreteLocation> serving = ResourceLogicalLocation::LocateConcrete(name);
            length = data ? QueryAsyncSoundDataLength(*data, name, serving ? serving->GetName() : Symbol(), false,
                                                      &pending)
                          : 0.0f;
            // Marks the length as provisional, so that the real one can replace it when it
            // arrives.
            play.mbLengthPending = pending ? 1 : 0;
        } else if (request.mKind == SoundPlayRequest::eSoundEventData) {
            // This waits for the audio thread, unlike the sound data branch; without an answer the
            // length is 0.
            length = QuerySoundEventLength(request.mhResource.GetObjectName());
        }
        controller->SetLength(length);
        controller->SetName(request.mhResource.GetObjectName());
    }
    if (params.mContribution < 1.0f) controller->SetContribution(params.mContribution);
    // Flags are added to those already on a caller's controller; none are cleared.
    controller->mFlags |= params.mExtraControllerFlags;
    if (params.mbLoop) controller->mFlags |= PlaybackController::eFlagLooping;
    if (params.mpScene) controller->SetScene(params.mpScene);

    play.mRequest = request;
    play.mpController = controller;
    play.mBusName = params.mBusName;
    for (int i = 0; i < 3; ++i) play.mPosition[i] = params.mPosition[i];
    play.mbFixedPosition = params.mbFixedPosition;
    play.mb3d = params.mb3d;
    play.mpOwner = params.mpOwner;
    const int32_t id = mContext.CreateOneShotScheduler(play);
    AttachChannelHolder(*controller, id);
    // When this is off, the caller has to start the returned controller. A fade time of 0.5 fades
    // in, and 0 plays at full contribution from the start unless a lower one was set above.
    if (params.mbStartAtOnce) {
        if (params.mFadeInTime > 0.0f)
            controller->FadeIn(params.mFadeInTime, 0);
        else
            controller->Play();
    }
    result.mpController = controller;
    result.mId = id;
    return result;
}

void SoundSystem::SetSoundEventParameter(int32_t id, const Symbol& name, float value) {
    if (mbDisabled) return;
    SoundSystemInternal::MainThread::PlaybackScheduler* scheduler = mContext.FindScheduler(id);
    SoundSystemInternal::MainThread::SoundRecord* sound = scheduler ? scheduler->GetSound() : nullptr;
    if (!sound) return;
    // Stored on the sound record first, so the value is kept even when no channel is playing yet;
    // then it is sent to every channel the scheduler has now.
    sound->mEventParameterValues[name] = value;
    for (const auto& [window, channel] : scheduler->GetChannels()) {
        SoundPayload::ChangeChannelEventParameter change;
        change.mChannelId = channel;
        change.mName = name;
        change.mValue = value;
        mAudio.mFrameQueue.Post(SoundMessageKinds::Get().ChangeChannelEventParameter, &change, sizeof(change));
    }
}

// Unlike Play, this takes a finished record and leaves the controller unstarted. Without a
// controller no holder is attached, so no holder will stop the sound.
int32_t SoundSystem::PlayChoreSound(const SoundPlayRecord& play) {
    if (mbDisabled) return -1;
    const int32_t id = mContext.CreateScheduler(play);
    if (PlaybackController* controller = play.mpController.Get()) AttachChannelHolder(*controller, id);
    return id;
}

// Ties the sound to its owner: when the owner lets its attached data go, the holder's destructor
// stops the sound. GetChannelHolderId reads the id back from the same place.
void SoundSystem::AttachChannelHolder(ObjOwner& owner, int32_t id) {
    auto* holder = static_cast<Implementation::ChannelHolder*>(
        TypeDescriptionOf<Implementation::ChannelHolder>()->New());
    if (!holder) return;
    holder->mId = id;
    char name[40];
    // The holder's own address goes into the name, so two holders that exist at the same time
    // never share one.
    std::snprintf(name, sizeof(name), "anon%p", static_cast<void*>(holder));
    if (!owner.AddObjData(holder, TypeDescriptionOf<Implementation::ChannelHolder>(), Symbol(name))) {
        holder->mId = -1; // its end must not stop the sound it never held
        TypeDescriptionOf<Implementation::ChannelHolder>()->Delete(holder);
    }
}

int32_t SoundSystem::GetChannelHolderId(const ObjOwner& owner) {
    MetaClassDescription* type = TypeDescriptionOf<Implementation::ChannelHolder>();
    for (ObjData* data = owner.FirstObjData(); data; data = data->mpNext) {
        if (data->mpType != type) continue;
        // The first holder found decides, and later ones are not looked at.
        return data->mpObject ? static_cast<const Implementation::ChannelHolder*>(data->mpObject)->mId : -1;
    }
    return -1;
}

// The record is part of the channel, so the pointer is good only as long as the channel exists;
// look it up again instead of keeping it.
SoundChannelRecord* SoundSystem::FindChannelRecord(int32_t channelId) {
    SoundSystemInternal::MainThread::Channel* channel = mContext.FindChannel(channelId);
    return channel ? &channel->mRecord : nullptr;
}

// An id whose scheduler has ended, or has no sound, is ignored, so callers may keep using an old
// id. The distance and time setters behave the same way.
void SoundSystem::SetSoundPitch(int32_t id, float pitch) {
    auto* scheduler = mContext.FindScheduler(id);
    if (auto* sound = scheduler ? scheduler->GetSound() : nullptr) sound->SetPitch(pitch);
}

void SoundSystem::SetSoundDistances(int32_t id, float minimum, float maximum) {
    auto* scheduler = mContext.FindScheduler(id);
    if (auto* sound = scheduler ? scheduler->GetSound() : nullptr) sound->SetDistances(minimum, maximum);
}

void SoundSystem::SetSoundRawTime(int32_t id, float seconds) {
    auto* scheduler = mContext.FindScheduler(id);
    if (auto* sound = scheduler ? scheduler->GetSound() : nullptr) sound->RequestTime(seconds);
}

// Reads the position of the scheduler's first channel, even if it has several. This is a blocking
// query, so the earlier tests also save a wait when no channel is there.
float SoundSystem::GetSoundRawTime(int32_t id) {
    auto* scheduler = mContext.FindScheduler(id);
    if (!scheduler || scheduler->GetChannels().empty()) return 0.0f;
    const int32_t channelId = scheduler->GetChannels().begin()->second;
    if (!mContext.FindChannel(channelId)) return 0.0f;
    return QueryChannelTimelinePosition(channelId);
}
