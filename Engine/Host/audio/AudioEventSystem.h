#pragma once

#include "Host/audio/AudioBank.h"
#include "Host/audio/AudioTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class AudioEventSystem;

// One event as its banks describe it. Valid while a loaded bank holds it; a description whose last bank went
// answers false from IsValid and 0 or false from everything else.
class AudioEventDescription {
public:
    bool IsValid() const { return mpEvent != nullptr; }
    const AudioGuid& GetID() const { return mGuid; }
    uint32_t GetLengthMs() const { return mpEvent ? mpEvent->mLengthMs : 0; }
    bool IsOneShot() const { return mpEvent && mpEvent->mbOneShot; }
    bool Is3D() const { return mpEvent && mpEvent->mb3D; }
    const AudioBankEvent* GetData() const { return mpEvent; }
    // Null when the event has no such property.
    const AudioUserProperty* GetUserProperty(const std::string& name) const;

private:
    friend class AudioEventSystem;
    AudioGuid mGuid;
    const AudioBankEvent* mpEvent = nullptr;
};

// One loaded bank.
class AudioBank {
public:
    const std::string& GetName() const { return mName; }
    const AudioBankData& GetData() const { return mData; }
    bool HoldsEvent(const AudioGuid& guid) const;

private:
    friend class AudioEventSystem;
    std::string mName;
    AudioBankData mData;
};

// A bus of the loaded banks; its channel group is locked while a user-control path needs it kept.
class AudioBus {
public:
    const AudioGuid& GetID() const { return mGuid; }
    bool IsValid() const { return mbValid; }
    void LockChannelGroup() { mbLocked = true; }
    void UnlockChannelGroup() { mbLocked = false; }
    bool IsChannelGroupLocked() const { return mbLocked; }
    void SetFaderLevel(float gain) { mFaderLevel = gain; }
    float GetFaderLevel() const { return mFaderLevel; }
    void SetPaused(bool paused) { mbPaused = paused; }
    bool IsPaused() const { return mbPaused; }
    void SetMute(bool mute) { mbMute = mute; }
    bool IsMuted() const { return mbMute; }

private:
    friend class AudioEventSystem;
    AudioGuid mGuid;
    bool mbValid = false;
    bool mbLocked = false;
    bool mbPaused = false;
    bool mbMute = false;
    float mFaderLevel = 1.0f;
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
    AudioEventSystem() = default;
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
    // False when no loaded bank has a sample of that key.
    bool GetSoundInfo(const std::string& key, AudioSoundInfo* info) const;

private:
    void Reindex();
    template <class T>
    using Index = std::vector<std::pair<AudioGuid, const T*>>;
    template <class T>
    static const T* Find(const Index<T>& index, const AudioGuid& guid);

    std::vector<std::unique_ptr<AudioBank>> mBanks;
    // Sorted by GUID, one entry per GUID (the latest bank's): banks load far more often than they are looked up
    // by GUID here, so sorted arrays beat trees of nodes.
    Index<AudioBankEvent> mEvents;
    Index<AudioBankSnapshot> mSnapshots;
    Index<AudioBankBus> mBusData;
    std::map<AudioGuid, std::unique_ptr<AudioBus>> mBuses;
};
