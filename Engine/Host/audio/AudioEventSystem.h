#pragma once

#include "Host/audio/AudioBank.h"
#include "Host/audio/AudioSystem.h"
#include "Host/audio/AudioTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AudioEventSystem;
class AudioEventInstance;

enum class AudioPlaybackState : int { ePlaying = 0, eSustaining = 1, eStopped = 2, eStarting = 3, eStopping = 4 };
enum class AudioStopMode : int { eAllowFadeOut = 0, eImmediate = 1 };
enum class AudioEventCallbackType : int { eCreateProgrammerSound = 2, eDestroyProgrammerSound = 3 };

// What a programmer-sound callback fills in: the sound the slot plays (null: the slot stays silent).
struct AudioProgrammerSound {
    AudioSound* mpSound = nullptr;
};
// Runs on the audio thread, inside Start or Update, for an entry that is the programmer slot.
using AudioEventCallback = AudioResult (*)(AudioEventCallbackType type, AudioEventInstance* instance,
                                           AudioProgrammerSound* sound);

// Names one instance of the event system for as long as it lives: its slot and the slot's generation. The
// slot goes to a later instance once this one has ended, under the next generation, so a handle kept past the
// end never names the newcomer (a pointer could: the newcomer may be made at the same address).
struct AudioEventInstanceHandle {
    uint32_t mSlot = UINT32_MAX;
    uint32_t mGeneration = 0;
    bool IsEmpty() const { return mSlot == UINT32_MAX; }
    bool operator==(const AudioEventInstanceHandle&) const = default;
};

// One event as its banks describe it. Valid while a loaded bank holds it; a description whose last bank went
// answers false from IsValid and 0 or false from everything else.
class AudioEventDescription {
public:
    bool IsValid() const { return mpEvent != nullptr; }
    const AudioGuid& GetID() const { return mGuid; }
    uint32_t GetLengthMs() const { return mpEvent ? mpEvent->mLengthMs : 0; }
    bool IsOneShot() const { return mpEvent && mpEvent->mbOneShot; }
    bool Is3D() const { return mpEvent && mpEvent->mb3D; }
    const AudioFlatEvent* GetData() const { return mpEvent; }
    // The bank tables the event's ranges and texts index; null when the description is not valid.
    const AudioBankTables* GetTables() const { return mpTables; }
    // False when the event has no such property.
    bool GetUserProperty(const std::string& name, AudioUserProperty* property) const;

private:
    friend class AudioEventSystem;
    AudioGuid mGuid;
    const AudioFlatEvent* mpEvent = nullptr;
    const AudioBankTables* mpTables = nullptr;
};

// A playing copy of an event or a snapshot. Start picks one of the event's entries at random (by weight) and
// plays it as a voice; a snapshot plays no voice but reshapes the buses while it plays, by its "Intensity".
// Made and owned by the event system; Release lets it go once it has stopped.
class AudioEventInstance {
public:
    // False once its event's bank went or it was released and stopped.
    bool IsValid() const;
    const AudioGuid& GetID() const { return mGuid; }
    bool IsSnapshot() const { return mpSnapshot != nullptr; }
    bool GetDescription3D() const { return mpEvent && mpEvent->mb3D; }
    AudioEventInstanceHandle GetHandle() const { return mHandle; }

    AudioResult Start();
    // A fade-out stops over kFadeOutSeconds of updates; an immediate stop ends the voice now.
    AudioResult Stop(AudioStopMode mode);
    AudioResult Release();
    AudioPlaybackState GetPlaybackState() const { return mState; }

    AudioResult SetPaused(bool paused);
    bool GetPaused() const { return mbPaused; }
    AudioResult SetVolume(float gain);
    float GetVolume() const { return mVolume; }
    AudioResult Set3DAttributes(const AudioVector& position);
    // Milliseconds into the event: the voice's position while it plays, else where the next start begins.
    AudioResult SetTimelinePosition(int milliseconds);
    int GetTimelinePosition() const;

    // Parameters in the event's order; a snapshot has one, "Intensity" (0 to 100).
    int GetParameterCount() const { return int(mParameters.size()); }
    const AudioBankParameter* GetParameterDescription(int index) const;
    // -1 when the event has no parameter of that name.
    int FindParameter(const std::string& name) const;
    // Clamped to the parameter's range; "Stop Trigger" at its maximum lets a looping entry play its ending.
    AudioResult SetParameterValue(int index, float value);
    float GetParameterValue(int index) const;

    // The first cue: triggering it lets a looping entry play on to its end.
    bool HasCue() const;
    AudioResult TriggerCue();

    void SetUserData(uint64_t user) { mUserData = user; }
    uint64_t GetUserData() const { return mUserData; }
    void SetCallback(AudioEventCallback callback) { mCallback = callback; }
    // The voice playing now (invalid while starting or stopped).
    AudioVoice GetVoice() const { return mVoice; }

    static constexpr float kFadeOutSeconds = 0.1f;

private:
    friend class AudioEventSystem;
    void Update(float seconds);
    void TryPlay();
    void EndVoice();
    void ApplyGain();
    float EntryGain() const;
    // How much of its bus volumes a snapshot gives: its intensity, as far as it has faded in.
    float SnapshotShare() const { return mValues[0] / 100.0f * mFade; }

    AudioEventSystem* mpSystem = nullptr;
    AudioEventInstanceHandle mHandle;
    AudioGuid mGuid;
    const AudioFlatEvent* mpEvent = nullptr;
    const AudioBankTables* mpTables = nullptr; // of the event's bank
    const AudioBankSnapshot* mpSnapshot = nullptr;
    std::vector<AudioBankParameter> mParameters;
    std::vector<float> mValues;
    AudioPlaybackState mState = AudioPlaybackState::eStopped;
    int mEntry = -1;
    AudioSound* mpProgrammerSound = nullptr;
    AudioVoice mVoice;
    bool mbPaused = false;
    bool mbReleased = false;
    bool mbCueTriggered = false;
    bool mbHas3D = false;
    AudioVector mPosition;
    float mVolume = 1.0f;
    // An event's fade-out; how far a snapshot has faded in (0..1).
    float mFade = 1.0f;
    int mStartMs = 0;
    uint64_t mUserData = 0;
    AudioEventCallback mCallback = nullptr;
};

// One loaded bank.
class AudioBank {
public:
    const std::string& GetName() const { return mName; }
    const AudioBankTables& GetTables() const { return mTables; }
    bool HoldsEvent(const AudioGuid& guid) const;

private:
    friend class AudioEventSystem;
    std::string mName;
    AudioBankTables mTables;
};

// A bus of the loaded banks: a group of the low-level system under its parent bus's group (the master bus's
// under the low-level master), which the voices of its events join. Its volume is the fader level times what
// the playing snapshots give it; mute and pause reach every voice below it. The channel group is locked while
// a user-control path needs it kept.
class AudioBus {
public:
    const AudioGuid& GetID() const { return mGuid; }
    bool IsValid() const { return mbValid; }
    void LockChannelGroup() { mbLocked = true; }
    void UnlockChannelGroup() { mbLocked = false; }
    bool IsChannelGroupLocked() const { return mbLocked; }
    void SetFaderLevel(float gain);
    float GetFaderLevel() const { return mFaderLevel; }
    void SetPaused(bool paused);
    bool IsPaused() const { return mbPaused; }
    void SetMute(bool mute);
    bool IsMuted() const { return mbMute; }
    // What the playing snapshots give the bus as of the last update, faded, in dB.
    float GetSnapshotDb() const { return mSnapshotDb; }
    // Null for the master bus and for a bus whose parent no loaded bank has.
    AudioBus* GetParent() const { return mpParent; }
    // The low-level group of the bus, made on first use; null without a low-level system.
    AudioGroup* GetChannelGroup();

private:
    friend class AudioEventSystem;
    void Apply();

    AudioEventSystem* mpSystem = nullptr;
    AudioGuid mGuid;
    AudioBus* mpParent = nullptr;
    AudioGroup* mpGroup = nullptr;
    bool mbValid = false;
    bool mbLocked = false;
    bool mbPaused = false;
    bool mbMute = false;
    float mFaderLevel = 1.0f;
    float mSnapshotDb = 0.0f;
    float mSnapshotSum = 0.0f; // gathered by the update
};

// Where an embedded sound lives: the sound table answers it by key.
struct AudioSoundInfo {
    const AudioBank* mpBank = nullptr;
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
};

// The studio layer: loaded banks in load order, their events, snapshots and buses by GUID, paths by GUID and
// the sound table. A GUID in two banks is answered from the later one. Audio thread only.
class AudioEventSystem {
public:
    // Without a low-level system instances keep their state but play nothing.
    explicit AudioEventSystem(AudioSystem* lowLevel = nullptr) : mpLowLevel(lowLevel) {}
    ~AudioEventSystem();
    AudioEventSystem(const AudioEventSystem&) = delete;
    AudioEventSystem& operator=(const AudioEventSystem&) = delete;

    // Reads a bank from memory; a damaged bank fails with eAudioFormat and the loaded banks stay as they were.
    // A name already loaded answers its bank.
    AudioResult LoadBankMemory(const std::string& name, const uint8_t* bytes, size_t size, AudioBank** bank,
                               std::string* error = nullptr);
    // Through the engine's files; eAudioFileNotFound without one.
    AudioResult LoadBankFile(const std::string& name, const AudioFileCallbacks& files, AudioBank** bank,
                             std::string* error = nullptr);
    AudioResult UnloadBank(AudioBank* bank);
    bool IsBankLoaded(const AudioBank* bank) const;
    const std::vector<std::unique_ptr<AudioBank>>& GetBanks() const { return mBanks; }

    // The full path ("event:/...", "snapshot:/...", "bus:/..."); empty for a GUID no loaded bank names.
    std::string LookupPath(const AudioGuid& guid) const;
    // Events and snapshots; IsValid false when no loaded bank has it.
    AudioEventDescription GetEventByID(const AudioGuid& guid) const;
    const AudioBankSnapshot* GetSnapshotByID(const AudioGuid& guid) const;
    // Null when no loaded bank has the bus.
    AudioBus* GetBusByID(const AudioGuid& guid);
    // The bus "bus:/" of the loaded banks; null without one.
    AudioBus* GetMasterBus() const { return mpMasterBus; }
    // The bus an event's voices play into: its own when a loaded bank has it, else the master bus (null
    // without one, and the voices play into the low-level master).
    AudioBus* GetEventBus(const AudioFlatEvent& event);
    // False when no loaded bank has a sample of that key.
    bool GetSoundInfo(const std::string& key, AudioSoundInfo* info) const;

    // Opens the samples of the event's entries ahead of its first start, so that start plays at once; they stay
    // open while the bank is loaded or until UnloadSampleData. eAudioInvalidParam when no loaded bank has the
    // event (snapshots and programmer slots have no samples: eAudioOk, nothing opens).
    AudioResult LoadSampleData(const AudioGuid& guid);
    // Lets the event's samples go, except those a live instance plays or is about to play; a later start opens
    // them again. eAudioInvalidParam when no loaded bank has the event.
    AudioResult UnloadSampleData(const AudioGuid& guid);
    // True when every sample of the event's entries is open and ready to play.
    bool IsSampleDataLoaded(const AudioGuid& guid) const;

    // An instance of an event or a snapshot; eAudioInvalidParam when no loaded bank has it.
    AudioResult CreateInstance(const AudioGuid& guid, AudioEventInstance** instance);
    // The instance the handle names while it lives; null once it has been dropped (released and stopped).
    AudioEventInstance* GetInstance(AudioEventInstanceHandle handle) const {
        if (handle.mSlot >= mSlots.size()) return nullptr;
        const Slot& slot = mSlots[handle.mSlot];
        return slot.mGeneration == handle.mGeneration ? slot.mpInstance : nullptr;
    }
    bool IsInstanceLive(AudioEventInstanceHandle handle) const { return GetInstance(handle) != nullptr; }
    // Moves fades and starts that wait for a sound, ends played-out instances, drops released stopped ones, and
    // gives each bus the level its snapshots give it now.
    void Update(float seconds);
    // The dB a bus gets from the playing snapshots now (each bus volume × its intensity × how far the snapshot
    // has faded in).
    float GetSnapshotBusDb(const AudioGuid& bus) const;
    // The playing snapshot of the greatest intensity that carries a reverb, with that intensity (0..1);
    // null when none.
    const AudioBankSnapshot* GetSnapshotReverb(float* intensity) const;
    AudioSystem* GetLowLevel() const { return mpLowLevel; }
    // The banks may load before the low-level system exists; instances play once it is set.
    // Before the low-level system goes, set null: playing instances stop and the samples' sounds are released.
    void SetLowLevel(AudioSystem* lowLevel);
    // Stands for the random draw of an entry (0 <= value < 1); the standard one when empty.
    void SetRandom(std::function<float()> random) { mRandom = std::move(random); }

private:
    friend class AudioEventInstance;
    friend class AudioBus;
    AudioResult LoadBankBytes(const std::string& name, std::unique_ptr<uint8_t[]> bytes, size_t size,
                              AudioBank** bank, std::string* error);
    void Reindex();
    void LinkBuses();
    void ApplySnapshotLevels();
    // Makes the groups of the bus and of the parents above it that have none, the topmost first.
    AudioGroup* MakeGroups(AudioBus* bus);
    // The sample's sound, opened from the bank's bytes once and kept while the bank is loaded.
    AudioSound* SampleSound(const AudioBankTables* bank, int sample);
    float Draw();
    template <class T>
    struct IndexEntry {
        AudioGuid mGuid;
        const T* mpItem = nullptr;
        const AudioBankTables* mpBank = nullptr;
    };
    template <class T>
    using Index = std::vector<IndexEntry<T>>;
    template <class T>
    static const IndexEntry<T>* Find(const Index<T>& index, const AudioGuid& guid);

    std::vector<std::unique_ptr<AudioBank>> mBanks;
    // Sorted by GUID, one entry per GUID (the latest bank's): banks load far more often than they are looked up
    // by GUID here, so sorted arrays beat trees of nodes.
    Index<AudioFlatEvent> mEvents;
    Index<AudioBankSnapshot> mSnapshots;
    Index<AudioBankBus> mBusData;
    std::map<AudioGuid, std::unique_ptr<AudioBus>> mBuses;
    AudioBus* mpMasterBus = nullptr;
    // Buses whose snapshot level is not 0 dB: they go back to 0 when the last snapshot on them ends.
    bool mbSnapshotLevels = false;
    AudioSystem* mpLowLevel = nullptr;
    std::vector<std::unique_ptr<AudioEventInstance>> mInstances;
    // The same instances by handle: callers ask whether an instance they hold is still live far more often
    // than instances come and go, so the answer is one indexed load. Dropped instances free their slot for the
    // next, under a new generation.
    struct Slot {
        AudioEventInstance* mpInstance = nullptr;
        uint32_t mGeneration = 0;
    };
    std::vector<Slot> mSlots;
    std::vector<uint32_t> mFreeSlots;
    std::map<std::pair<const AudioBankTables*, int>, AudioSound*> mSampleSounds;
    std::function<float()> mRandom;
    uint32_t mSeed = 0x2545f491u;
};
