#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/sound/SoundPlay.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/mainthread/EventBankBook.h"
#include "GameEngine/sound/mainthread/ListenerBlend.h"
#include "GameEngine/sound/mainthread/MainThreadBus.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

struct AsyncLoadServices;
class Agent;
class ObjOwner;
class PropertySet;
class SoundData;

// Which frames leave the channel work out: every frame while a loading call is set, and the two after it
// ends, so that the first frames of a fresh scene do not start its sounds half-loaded.
class SoundFrameSkip {
public:
    // Answers whether this frame skips.
    bool Next(bool loadingCall) {
        if (loadingCall) {
            mCounter = 0;
            return true;
        }
        if (mCounter < 0) return false;
        if (++mCounter >= 2) mCounter = -1;
        return true;
    }

private:
    int32_t mCounter = -1;
};

// The one object through which the engine uses sound. It lives on the main thread, owns the audio thread and
// turns every request into messages; blocking questions wait for their answer within a limit.
//
// Lifecycle: SetStartSettings (optional) -> Initialize (starts the audio thread and waits for InitComplete:
// running, or disabled when the start failed or stayed silent) -> Update once per frame -> Shutdown.
// A disabled system stays disabled: updates return at once, posts are skipped, queries answer 0 or empty.
class SoundSystem {
public:
    struct Implementation {
        // Attached to a sound's controller: the sound lives as long as the controller does.
        struct ChannelHolder {
            ChannelHolder() = default;
            ChannelHolder(const ChannelHolder&) = delete;
            ChannelHolder& operator=(const ChannelHolder&) = delete;
            ~ChannelHolder();
            int32_t mId = -1;
        };
    };
    struct PlayResult {
        Ptr<PlaybackController> mpController;
        int32_t mId = -1;
    };

    // What the next Initialize uses.
    static void SetStartSettings(const SoundStartSettings& settings);
    static void Initialize();
    static void Shutdown();
    static bool IsCreated();

    // Loads "master.audiobus" and keeps a private copy that the next Initialize hands to the audio thread
    // (unless its settings name their own); without the file the buses come from the default description.
    static void CreateBusDescriptions();
    static std::shared_ptr<const SoundBusSystem::BusHolder> GetBusHolder();
    static void ReleaseBusDescriptions();
    // The resource sets' locations changed: the next update has the sample cache drop what moved.
    static void RequestSampleCacheRefresh();
    // What the resource loader's preloads ask of sound: sound data and event sample data queued for preloading
    // on the audio thread (nothing while no sound system runs). Start-up installs it.
    static const AsyncLoadServices& GetPreloadServices();
    static void Destroy() { Shutdown(); }

    // The frame step: reads the audio thread's notices, sends the heartbeat, hands over the frame's messages.
    void Update();
    void UpdateMainThread() { Update(); }

    // ---- Playing ----
    // Kinds 1-3 make (or drive the given) controller and a one-shot scheduler; any other kind, or a disabled
    // system, answers {null, -1}.
    PlayResult Play(SoundPlayRequest& request, const SoundPlayParams& params);
    static void AttachChannelHolder(ObjOwner& owner, int32_t id);
    // A chore's sound (BuildChorePlayRecord): scheduled over its windows, its id held by its controller. -1,
    // with nothing scheduled, when disabled.
    int32_t PlayChoreSound(const SoundPlayRecord& play);
    // The id of the sound attached first; -1 without one.
    static int32_t GetChannelHolderId(const ObjOwner& owner);
    void StopSound(int32_t id) { mContext.StopSound(id); }
    bool IsSoundAlive(int32_t id) const { return mContext.IsSoundAlive(id); }
    SoundChannelRecord* FindChannelRecord(int32_t channelId);
    void SetSoundPitch(int32_t id, float pitch);
    void SetSoundDistances(int32_t id, float minimum, float maximum);
    // An event parameter of a playing sound: sent to its channels now and to those it starts later.
    void SetSoundEventParameter(int32_t id, const Symbol& name, float value);
    void SetSoundRawTime(int32_t id, float seconds);
    // The playing position of a one-shot sound's channel (asked from the audio thread); 0 without one.
    float GetSoundRawTime(int32_t id);
    SoundSystemInternal::MainThread::Context& GetContext() { return mContext; }

    // ---- Scene ambience and music ----
    // What the scene's ambience or music agent asks for now; the next update applies it.
    void SetSceneAmbience(const Scene& scene, const SoundPlayRequest& request);
    void SetSceneMusic(const Scene& scene, const SoundPlayRequest& request);
    // Lets the scene's music carry on into the next scene when that one asks for the same music.
    void StartMusicDriftForSceneChange(const Scene& scene);

    // Post on the immediate queue and wait until the audio thread has taken them.
    void PostMuteSystem(bool mute);
    void PostPauseSystem(bool pause);

    // Blocking questions (0, or an empty Symbol, when disabled or when no answer came in time).
    float QuerySoundLength(const Symbol& resource, const Symbol& location, int32_t stream);
    float QuerySoundEventLength(const Symbol& guid);
    float QueryChannelTimelinePosition(int32_t channelId);
    Symbol QuerySoundEventGuid(const Symbol& displayName);
    bool ShutdownAudioTemporarily();
    bool RestartAudio();
    // Parks the audio thread and runs work on its state meanwhile; false when it could not be parked.
    bool SynchronizeAudioThread(const std::function<void(SoundSystemInternal::AudioThread::AudioContext&)>& work);
    void SetAudioThreadPauseThreshold(float seconds);
    // Newly mounted content may bring the master banks: they are looked up and loaded again (event mode only).
    void ReloadMasterBanks();
    // The output's speaker count, asked once.
    int32_t GetSoftwareRawSpeakerCount();

    // A sound's length when it is known; otherwise a provisional 1000 s, pending set, and the question goes to
    // the audio thread (its answer comes back as a notice).
    float QueryAsyncSoundDataLength(const SoundData& sound, const Symbol& resource, const Symbol& location,
                                    bool stream, bool* pending);

    // Sound files on the audio thread's cache: preloaded after a delay, loaded now (mode 0 sample, 1 stream,
    // both held), or let go.
    // The event's sample data loads on the audio thread once the delay (seconds) has passed, so that the event
    // starts at once when it plays; event is the key a play names it by.
    void QueueSoundEventDataForPreload(const Symbol& event, float delay);
    void QueueSoundDataForPreload(const Symbol& resource, const Symbol& location, float delay);
    void PreloadSoundData(const Symbol& resource, const Symbol& location, int32_t mode);
    void UnloadSoundData(const Symbol& resource, const Symbol& location);

    // Binds every bus's values to the agent's properties (runtime values win; missing ones are written).
    void CreateBuses(Agent* agent);
    void CreateBuses(PropertySet& runtime, PropertySet& agentProps);
    // Puts the "audio_buses" agent's bus values back at rest (new game, loaded game, switch of scenes).
    static void BindAudioBusesAgent();
    SoundSystemInternal::MainThread::BusMirrors& GetBuses() { return mBusMirrors; }
    bool AreBusesFromHolderFile() const { return mbBusesFromHolderFile; }

    bool IsDisabled() const { return mbDisabled; }
    bool HasMasterBanks() const { return mbMasterBanksLoaded; }
    bool ModulesMayPlay() const { return !mbMasterBanksLoaded || mbBanksSettled; }
    bool AsyncLengthsArrived() const { return mbSoundDataLengthsArrived; }
    // "low-level mode on the loopback device, 48000 Hz" and the like; empty when disabled.
    std::string DescribeOutput() const;

    // Event banks by owner (a scene by its name, "Script"): bookkeeping the bank update turns into messages.
    void LoadEventBank(const Symbol& owner, const Symbol& bank);
    void UnloadEventBank(const Symbol& owner, const Symbol& bank);
    void UnloadEventBanksOfOwner(const Symbol& owner);
    const std::map<Symbol, std::set<Symbol>>& GetBanksToLoad() const { return mBanks.GetToLoad(); }
    const std::map<Symbol, std::set<Symbol>>& GetBanksToUnload() const { return mBanks.GetToUnload(); }
    const SoundSystemInternal::MainThread::EventBankBook& GetEventBanks() const { return mBanks; }
    // The bank update: the frame's bank requests go to the audio thread on the immediate queue.
    void UpdateBankRequests();

    // Dialog sound banks by owner (a speaking agent's name): the owner's set, the wave maps (one per bank, shared
    // between owners) and the audio thread's load, posted once per bank and owner.
    void LoadDialogSoundBank(const Symbol& owner, const Symbol& bank);
    void UnloadDialogSoundBank(const Symbol& owner, const Symbol& bank);
    // A line's length from the wave maps ("<id>.wav" by id); 0 when none lists it.
    float GetWaveLengthById(int32_t id) const;
    float GetWaveLengthByName(const Symbol& line) const;
    const SoundWaveMapsByOwner& GetWaveMaps() const { return mWaveMaps; }
    const std::map<Symbol, std::set<Symbol>>& GetDialogBanks() const { return mDialogBanks; }

    SoundSystemInternal::AudioThread::AudioContext& GetAudioContext() { return mAudio; }
    SoundMessageQueue& GetNotificationQueue() { return mNotificationQueue; }

private:
    explicit SoundSystem(const SoundStartSettings& settings);
    ~SoundSystem();
    void Start();
    static void OnInitComplete(void* owner, const uint8_t* payload, uint32_t size);
    static void OnAsyncLengthResult(void* owner, const uint8_t* payload, uint32_t size);
    static void OnCreateBus(void* owner, const uint8_t* payload, uint32_t size);
    static void OnChannelStopped(void* owner, const uint8_t* payload, uint32_t size);
    static void OnChannelPlayed(void* owner, const uint8_t* payload, uint32_t size);
    // The listener's clock, in seconds.
    static double ListenerClock();
    void UpdateListener();
    // Low-level mode: the bottom scene's reverb, sent when it changes.
    void UpdateReverb();
    // Event mode: the scene's reverb snapshot, played by a scheduler of its own while the scene names it.
    void UpdateReverbSnapshot();
    // The player's volumes (and the scenes' levels, on low-level buses) for the five user-control buses: each
    // change is posted once, and "Mute Voices" with them.
    void UpdateUserControlVolumes(const SoundSystemInternal::MainThread::Context::Post& post);
    float UserControlVolume(int32_t slot) const;
    bool Blocking(const Symbol& kind, void* payload, uint32_t size, void* answer, uint32_t answerSize);

    SoundStartSettings mSettings;
    SoundMessageQueue mNotificationQueue;
    SoundMessageHandlerMap mNotificationHandlers;
    SoundSystemInternal::AudioThread::AudioContext mAudio;
    bool mbStarted = false;
    bool mbDisabled = false;
    bool mbBusesFromHolderFile = false;
    bool mbMasterBanksLoaded = false;
    bool mbBanksSettled = true;
    bool mbSoundDataLengthsArrived = false;
    bool mbSampleCacheRefreshRequested = false;
    SoundSystemInternal::MainThread::BusMirrors mBusMirrors;
    SoundSystemInternal::MainThread::Context mContext;
    SoundFrameSkip mFrameSkip;
    SoundSystemInternal::MainThread::ListenerBlend mListener{ListenerClock()};
    Handle<SoundReverbDefinition> mhReverb;
    SoundReverbDefinition mReverb;
    int32_t mReverbSchedulerId = -1;
    int32_t mRawSpeakerCount = 0;
    SoundSystemInternal::MainThread::EventBankBook mBanks;
    std::map<Symbol, std::set<Symbol>> mDialogBanks;
    SoundWaveMapsByOwner mWaveMaps;
    // Event mode tells the console how many banks it holds whenever a settled bank update changes the number.
    void ReportBankCount();
    bool mbBankCountChanged = false;
    size_t mReportedBankCount = 2;
};

SoundSystem* GetSoundSystem();

template <>
struct MetaTypeName<SoundSystem::Implementation::ChannelHolder> {
    static constexpr auto kName = MetaName("SoundSystem::Implementation::ChannelHolder");
};
template <>
struct MetaTypeSetUp<SoundSystem::Implementation::ChannelHolder> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<SoundSystem::Implementation::ChannelHolder>&) {}
};
