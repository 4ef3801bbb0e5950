#pragma once

#include "GameEngine/core/Event.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundMessageQueue.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/Bus.h"
#include "GameEngine/sound/audiothread/Channel.h"
#include "GameEngine/sound/audiothread/EventBankMap.h"
#include "GameEngine/sound/audiothread/EventGuidTables.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"
#include "GameEngine/sound/audiothread/SnapshotContributions.h"

#include "Host/audio/AudioEventSystem.h"
#include "Host/audio/AudioSystem.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SoundReplyRecord;
class Thread;
class TlsfRegion;

// How the sound system starts; tests replace parts of it.
struct SoundStartSettings {
    bool mbHeadless = true;
    // Makes the mixer on the audio thread; empty: AudioSystem::ChooseBackend. Null from it fails the start.
    std::function<std::unique_ptr<AudioBackend>()> mBackendFactory;
    // Runs first on the audio thread (tests make a silent start with it).
    std::function<void()> mAudioThreadStartHook;
    bool mbFailThreadCreation = false; // tests: the thread cannot be made
    uint32_t mStartLimitMs = 10000; // silence from the audio thread this long fails the start
    uint32_t mBlockingLimitMs = 10000; // a blocking call waits this long for its answer
    std::function<double()> mClock; // seconds; empty: the monotonic clock
    // With a clock: the main thread's frames pace the mix. Each frame's heartbeat carries the clock's reading and
    // ends the frame's batch: the audio thread applies the batch, then mixes up to that reading. The main thread
    // hands each batch over before its next frame, and the channels' time estimates follow the same clock. A
    // stepped run's sound is then the same however fast the machine runs either thread.
    bool mbPacedByFrames = false;
    size_t mPoolBytes = 0x5000000; // the audio layer's memory
    std::string mWavPath; // loopback mixes go to this WAV file too
    // The game's bus tree ("master.audiobus"); null: the five default buses.
    std::shared_ptr<const SoundBusSystem::BusHolder> mpBusHolder;
    size_t mSampleCacheBudget = SoundSystemInternal::AudioThread::SampleDataCache::kDefaultBudget;
};

namespace SoundSystemInternal::AudioThread {

// The audio layer's memory: one block from the engine heap under a TLSF manager, shared by the audio and
// loader threads under one lock.
class SoundMemoryPool {
public:
    // Null when the engine heap has no block of that size.
    static SoundMemoryPool* Create(size_t bytes);
    ~SoundMemoryPool();
    AudioMemoryCallbacks GetCallbacks();

private:
    SoundMemoryPool() = default;
    static void* Alloc(size_t bytes, void* user);
    static void Free(void* block, void* user);

    std::mutex mLock;
    void* mpBlock = nullptr;
    TlsfRegion* mpRegion = nullptr;
};

// The files of the audio layer: names "%llx/%llx" (a concrete location's name Symbol, then the resource's),
// opened through the location. Any other name is not found.
AudioFileCallbacks GetSoundFileCallbacks();
// A length the audio layer gives in milliseconds, in seconds (lengths past 2^31 ms stay positive).
float SoundLengthSeconds(uint32_t milliseconds);
// The name of a resource in a location, as the audio layer is given it.
std::string SoundFileName(const Symbol& location, const Symbol& resource);

// True while the main thread has sent no heartbeat for longer than the threshold. Written by the audio thread.
bool IsHeartbeatStalled();
void SetHeartbeatStalled(bool stalled);

// The audio thread's state. Built on the main thread; everything but the queues, the wake event and the quit
// word belongs to the audio thread while it runs (the main thread reaches it only under Synchronize).
//
// Lifecycle: constructed -> Start (start record, memory pool, thread: the thread builds the audio layer and posts
// InitComplete) -> the thread loops over its frames -> Stop (quit raised, thread joined, pool and record freed).
class AudioContext {
public:
    explicit AudioContext(const SoundStartSettings& settings);
    ~AudioContext();
    AudioContext(const AudioContext&) = delete;
    AudioContext& operator=(const AudioContext&) = delete;

    // Main thread. False when the memory or the thread cannot be made; nothing is left behind then.
    bool Start(SoundMessageQueue* notifications);
    // Main thread: ends the thread and frees what Start made. Nothing when it never started.
    void Stop();
    bool IsRunning() const { return mpThread != nullptr; }

    double Now() const;
    // Audio thread, paced by frames (nothing otherwise): the last heartbeat's clock. Mixes up to it first when
    // it is later.
    void AdvanceFrameClock(double clock);
    // Audio thread: a notice for the main thread, published at the end of the frame; false when it does not fit.
    bool PostNotification(const Symbol& kind, const void* payload, uint32_t size);
    // The position the mixer is given for a world position: seen from the listener, at the distance it has from
    // the player origin (unchanged without one, or for a channel that ignores it).
    AudioVector ToListenerSpace(const AudioVector& position, bool ignorePlayerOrigin) const;
    // Takes the listener and player origin, places the mixer's listener and every channel again.
    void UpdateListener(const SoundPayload::UpdateListener& listener);
    // A new reverb to blend towards: the blend starts again, from "Off".
    void ChangeReverb(const SoundReverbDefinition& target);
    // One step of the reverb blend (at least half a second long) while it runs; the mixer takes the result.
    void BlendReverb();
    const SoundReverbDefinition& GetCurrentReverb() const { return mReverbCurrent; }
    // Low-level mode: the buses follow the live snapshot contributions; in event mode only the removed ones go.
    void ResolveSnapshotContributions();
    SnapshotContributions& GetSnapshotContributions() { return mSnapshots; }
    float GetReverbBlend() const { return mReverbBlend; }
    // Audio thread: makes the audio layer over a new mixer, the sample cache and the buses; false when no
    // mixer opens.
    bool CreateAudioSystem();
    // Audio thread: channels, cache, buses and the audio layer go, in that order.
    void TearDownAudio();

    // Channel tables. Internal ids number every channel object; channel ids are the main thread's.
    int32_t NextChannelId() { return mNextChannelId++; }
    // Takes the caller's reference when handed one (std::move): a new channel then costs no count change.
    void RegisterChannel(Ptr<Channel> channel, int32_t internalId, int32_t channelId);
    Channel* FindChannel(int32_t channelId) const;
    Channel* FindChannelByInternalId(int32_t internalId) const;
    void PruneChannelIds();
    // Ticks every channel, reports and removes the finished ones, then takes in those made meanwhile.
    void UpdateChannels();
    size_t GetChannelCount() const { return mChannels.size(); }
    const ChannelTable& GetChannels() const { return mChannels; }
    // Builds the buses and tells the main thread of each (CreateBus).
    void SetUpBuses();
    // An event, snapshot or dialog channel for the request; null when it cannot play here (low-level mode).
    Ptr<Channel> CreateEventChannel(const SoundPayload::PlaySoundEventData& request);
    // An ambience channel over the request's definition copy; null without the event system (the caller then
    // still owns the copy).
    Ptr<Channel> CreateAmbienceChannel(const SoundPayload::PlayAmbience& request);
    // One audio frame's work after the queues: buses, channels, length queries, the cache, the layer.
    void RunFrameWork();
    void ShutdownTemporarily();
    void RestoreAfterShutdown();

    struct SoundLengthQuery {
        Symbol mResource;
        Symbol mLocation;
        SoundReplyRecord* mpReply = nullptr;
        bool mbAsynchronous = false;
    };
    bool TryAnswerLength(SoundLengthQuery& query);
    void AnswerLengthQueries();
    void CompactLengthQueries();
    // A query that waits for its sound to open; the load it made is held until it is answered.
    void QueueLengthQuery(const SoundLengthQuery& query, bool stream);
    size_t GetPendingLengthQueryCount() const { return mPendingLengthQueries.size(); }

    Event mWakeEvent;
    SoundMessageQueue mFrameQueue;
    SoundMessageQueue mImmediateQueue;
    SoundMessageHandlerMap mFrameHandlers;
    SoundMessageHandlerMap mImmediateHandlers;
    SoundMessageQueue* mpNotificationQueue = nullptr;
    std::atomic<int> mQuit{0};

    // Audio thread (or the main thread under Synchronize).
    double mHeartbeatThreshold = 1.0;
    // Seeded by Start; the ambiences draw from it.
    Random mRandom;
    double mLastHeartbeat = 0.0;
    double mFrameClock = 0.0; // paced by frames: what Now answers
    bool mbBanksLoaded = false;
    bool mbBusesFromDescriptions = false;
    bool mbShutDownTemporarily = false;
    std::unique_ptr<AudioSystem> mpAudio;
    std::unique_ptr<SampleDataCache> mpCache;
    BusTree mBuses;
    SnapshotContributions mSnapshots;
    std::shared_ptr<const SoundBusSystem::BusHolder> mpBusHolder;
    // The last "UpdateListener"; the listener at the origin facing +z until the first.
    AudioVector mListenerPosition;
    AudioQuaternion mListenerOrientation;
    bool mbUsePlayerOrigin = false;
    AudioVector mPlayerOrigin;
    // The low-level reverb: every change fades in from "Off" towards its target.
    SoundReverbDefinition mReverbFrom = SoundReverbDefinition::FromPreset(0);
    SoundReverbDefinition mReverbCurrent = SoundReverbDefinition::FromPreset(0);
    SoundReverbDefinition mReverbTarget;
    float mReverbBlend = 1.0f;
    double mLastReverbBlendTime = 0.0;
    // Event mode: the studio layer over the loaded banks and the GUID tables built from them.
    std::unique_ptr<AudioEventSystem> mpEvents;
    double mLastEventUpdate = -1.0; // when the event instances last moved on
    EventGuidTables mGuidTables;
    // The names the two master banks were loaded under (master, strings); empty when not loaded.
    std::string mMasterBankNames[2];
    // The main thread's dialog wave maps, which change only while this thread is parked (null: none).
    const SoundWaveMapsByOwner* mpWaveMaps = nullptr;
    EventBankMap mEventBanks;
    // Loads and unloads what the bank map asks for and rebuilds the tables when the bank set changed.
    void UpdateEventBanks();
    // Audio thread: loads "Master Bank.bank" and "Master Bank.strings.bank" from the locations the main thread
    // found; both load: event mode, the tables built. A damaged or missing bank leaves low-level mode.
    bool LoadMasterBanks(const Symbol& masterLocation, const Symbol& stringsLocation);
    void BuildPathTables();
    // Main thread: where "Master Bank.bank" and "Master Bank.strings.bank" are served from now (empty: nowhere).
    static void FindMasterBankLocations(Symbol& master, Symbol& strings);
    // Audio thread (or under Synchronize), event mode only: the two master banks unloaded and loaded again from
    // the locations given; the other banks and the event system stay. False when either did not load.
    bool ReloadMasterBanks(const Symbol& masterLocation, const Symbol& stringsLocation);
    const AudioGuid* FindEventGuid(const Symbol& key) const { return mGuidTables.FindEventGuid(key); }
    const AudioGuid* FindBusGuid(const Symbol& key) const { return mGuidTables.FindBusGuid(key); }
    Symbol FindKeyByPath(const Symbol& path) const { return mGuidTables.FindKeyByPath(path); }
    Symbol FindBusKeyByPath(const Symbol& path) const { return mGuidTables.FindBusKeyByPath(path); }

    // Set by the thread before it posts InitComplete; the main thread reads them after that arrives.
    std::string mOutputName;
    int mOutputRate = 0;

private:
    struct StartRecord;
    void AddChannelHandlers();

    ChannelTable mChannels;
    ChannelTable mChannelsAddedDuringUpdate;
    std::map<int32_t, WeakPtr<Channel>> mChannelsByRequest;
    bool mbInChannelUpdate = false;
    int32_t mNextChannelId = 0;
    std::vector<SoundLengthQuery> mPendingLengthQueries;

    static void Main(void* startRecord);
    void Frame();

    SoundStartSettings mSettings;
    Thread* mpThread = nullptr;
    StartRecord* mpStartRecord = nullptr;
    SoundMemoryPool* mpPool = nullptr;
};

} // namespace SoundSystemInternal::AudioThread
