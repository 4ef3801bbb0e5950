#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class AudioSystem;
class AudioSound;

namespace SoundSystemInternal::AudioThread {

// The sounds the audio thread has opened for sound data, shared by the channels that play them and kept in
// least-recently-used order; while the audio layer's memory is above the budget, sounds nobody holds are
// released, oldest first; preloaded event sample data is in the same order and unloaded the same way. Also runs
// the timed preload queues. Audio thread only (InvalidateMovedResources runs
// on the main thread while the audio thread is parked).
//
// Lifecycle: made with the audio layer -> LoadSoundData / GetPlayableSound / ReleaseSoundData from channels and
// handlers, Update once per audio frame -> StopAndClear before the audio layer goes.
class SampleDataCache {
public:
    struct Key {
        Symbol mResource;
        Symbol mLocation;
        bool mbIsEvent = false;
        bool operator<(const Key& other) const {
            if (mResource.GetCRC() != other.mResource.GetCRC()) return mResource.GetCRC() < other.mResource.GetCRC();
            return mLocation.GetCRC() < other.mLocation.GetCRC();
        }
        bool operator==(const Key& other) const {
            return mResource == other.mResource && mLocation == other.mLocation && mbIsEvent == other.mbIsEvent;
        }
    };

    enum EntryState : int32_t { eRetry = 0, eFailed = 1, eOpening = 2, eReady = 3, eReleasePending = 4, eReleased = 5 };
    // Modes of LoadSoundData.
    enum LoadMode : int32_t { eSampleHeld = 0, eStreamHeld = 1, eSample = 2, eStream = 3 };

    struct Entry {
        AudioSystem* mpOwner = nullptr;
        Key mKey;
        AudioSound* mpSound = nullptr;
        AudioSound* mpPlayable = nullptr;
        int32_t mState = eFailed;
        int32_t mReferences = 0;
        bool mbWholeSound = false;
        bool mbStream = false;
    };

    struct PreloadRequest {
        AudioSound* mpProbePlayable = nullptr;
        AudioSound* mpProbe = nullptr;
        Key mKey;
        double mDue = 0.0;
        bool mbDone = false;
    };

    struct EventPreloadRequest {
        Symbol mEvent;
        double mDue = 0.0;
        bool mbDone = false;
    };

    static constexpr size_t kDefaultBudget = 0x4A00000; // 74 MB of the audio layer's pool
    static constexpr int kMaxStepsPerUpdate = 10;
    static constexpr double kPreloadHorizon = 5.0;
    static constexpr uint32_t kStreamFromMs = 10000;

    // Loads (load true) or unloads the sample data of the event an event key names; false when no loaded bank
    // knows the event.
    using EventSampleData = std::function<bool(const Symbol& event, bool load)>;

    // clock: seconds of a monotonic clock.
    SampleDataCache(AudioSystem* audio, std::function<double()> clock);
    // Without it event preloads are dropped (no event system: low-level mode).
    void SetEventSampleData(EventSampleData eventSampleData) { mEventSampleData = std::move(eventSampleData); }
    ~SampleDataCache();
    SampleDataCache(const SampleDataCache&) = delete;
    SampleDataCache& operator=(const SampleDataCache&) = delete;

    void LoadSoundData(const Key& key, int32_t mode, bool wholeSound);
    AudioSound* GetPlayableSound(const Key& key, bool addReference);
    void ReleaseSoundData(const Key& key, bool discardWhenIdle);
    void Touch(const Key& key);
    bool IsFailed(const Key& key);
    bool IsRetry(const Key& key);
    void QueueSoundDataPreload(const Symbol& resource, const Symbol& location, float delay);
    void QueueEventSampleDataPreload(const Symbol& event, float delay);
    void Update();
    void ReleaseAll();
    void StopAndClear();
    // Drops every entry whose resource is no longer served from its key's location (locate: the name of the
    // location that serves the resource now, empty for none).
    void InvalidateMovedResources(const std::function<Symbol(const Symbol& resource)>& locate);

    void SetMemoryBudget(size_t bytes) { mBudget = bytes; }
    double GetClock() const { return mClock; }
    const Entry* FindEntry(const Key& key) const;
    size_t GetEntryCount() const { return mEntries.size(); }
    const std::deque<Key>& GetLruList() const { return mLru; }
    const std::vector<Key>& GetPendingReleases() const { return mPendingRelease; }
    const std::vector<PreloadRequest>& GetPreloads() const { return mPreloads; }
    const std::vector<EventPreloadRequest>& GetEventPreloads() const { return mEventPreloads; }
    int GetOpenCount() const { return mOpenCount; }
    int GetEvictionCount() const { return mEvictions; }

private:
    void Complete(Entry& entry);
    void Discard(Entry& entry);
    bool TryRelease(Entry& entry);
    void ReleaseBlocking(Entry& entry);
    void RemoveFromLists(const Key& key);
    void Evict();
    void RunPendingReleases();
    void RunPreloads();
    void RunEventPreloads();
    bool IsStillOpening(AudioSound* sound) const;

    AudioSystem* mpAudio;
    std::function<double()> mClockSource;
    EventSampleData mEventSampleData;
    double mLastReading;
    double mClock = 0.0;
    bool mbPreloadsUnsorted = false;
    std::vector<PreloadRequest> mPreloads;
    bool mbEventPreloadsUnsorted = false;
    std::vector<EventPreloadRequest> mEventPreloads;
    std::map<Key, Entry> mEntries;
    std::deque<Key> mLru;
    std::vector<Key> mPendingRelease;
    bool mbInUpdate = false;
    bool mbReleased = false; // an entry reached state 5 since the last erasing pass
    std::vector<Key> mOpening; // keys whose open was in flight at the last look
    size_t mBudget = kDefaultBudget;
    int mOpenCount = 0;
    int mEvictions = 0;
};

} // namespace SoundSystemInternal::AudioThread
