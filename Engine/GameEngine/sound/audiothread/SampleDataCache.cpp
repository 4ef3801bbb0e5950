/*
 * Keeps opened sounds by key, shares them between channels through reference counts and evicts
 * unreferenced ones, coldest first, when memory exceeds the budget. LoadSoundData starts an open,
 * and the entry moves from opening to ready or failed when Complete next looks at it. Update is
 * the periodic step: it completes opens, evicts, frees postponed releases, erases released entries
 * and then works through the preload queues. Releasing a sound only marks its entry, and the
 * erasing waits for the sweep in Update, so other code can release while it walks the map.
 */
#include "GameEngine/sound/audiothread/SampleDataCache.h"

#include "GameEngine/sound/SoundAudioThread.h"

#include "Host/audio/AudioSystem.h"

#include <algorithm>

namespace SoundSystemInternal::AudioThread {

namespace {

std::string PathOf(const SampleDataCache::Key& key) { return SoundFileName(key.mLocation, key.mResource); }

} // namespace

SampleDataCache::SampleDataCache(AudioSystem* audio, std::function<double()> clock)
    : mpAudio(audio), mClockSource(std::move(clock)), mLastReading(mClockSource()) {}

SampleDataCache::~SampleDataCache() { StopAndClear(); }

bool SampleDataCache::IsStillOpening(AudioSound* sound) const {
    if (!sound) return false;
    // Starting from the error state, a query that fails without writing the state counts as
    // finished, so a release does not wait for it forever.
    AudioOpenState state = AudioOpenState::eError;
    sound->GetOpenState(&state);
    return state == AudioOpenState::eLoading;
}

// The layer completes opens inside its own update; an entry learns of it the next time it is looked at.
void SampleDataCache::Complete(Entry& entry) {
    // Only opening entries move on. One marked for release keeps that state even when its open
    // finishes, and RunPendingReleases frees it.
    if (entry.mState != eOpening || !entry.mpSound) return;
    AudioOpenState state = AudioOpenState::eError;
    AudioResult result = entry.mpSound->GetOpenState(&state);
    if (state == AudioOpenState::eLoading && result == eAudioOk) return;
    if (result != eAudioOk || state == AudioOpenState::eError) {
        // Out of memory too: an entry that waited in a retry state would keep length queries waiting.
        entry.mState = eFailed;
        return;
    }
    entry.mpPlayable = entry.mpSound; // the layer's sounds have no sub-sounds
    entry.mState = eReady;
}

void SampleDataCache::RemoveFromLists(const Key& key) {
    mLru.erase(std::remove(mLru.begin(), mLru.end(), key), mLru.end());
    mPendingRelease.erase(std::remove(mPendingRelease.begin(), mPendingRelease.end(), key), mPendingRelease.end());
}

// Held modes add a reference, the others only warm the cache and leave the sound open to eviction.
// An entry that has a sound is reused and becomes the most recently used; otherwise the file is
// opened.
void SampleDataCache::LoadSoundData(const Key& key, int32_t mode, bool wholeSound) {
    const bool stream = mode == eStreamHeld || mode == eStream;
    const bool held = mode == eSampleHeld || mode == eStreamHeld;
    auto found = mEntries.find(key);
    if (found != mEntries.end()) {
        Entry& entry = found->second;
        const bool pending = std::find(mPendingRelease.begin(), mPendingRelease.end(), key) != mPendingRelease.end();
        if (pending || entry.mState == eReleasePending) {
            mPendingRelease.erase(std::remove(mPendingRelease.begin(), mPendingRelease.end(), key),
                                  mPendingRelease.end());
            // The sound was not freed yet, so the release is called off. If its open is still in
            // flight it simply goes on, and Complete picks up the end.
            entry.mState = entry.mpPlayable ? eReady : eOpening;
        }
        if (entry.mpSound) {
            mLru.erase(std::remove(mLru.begin(), mLru.end(), key), mLru.end());
            mLru.push_back(key);
            if (held) ++entry.mReferences;
            return;
        }
        // An entry without a sound, such as a failed one, is opened anew. Off both lists, it
        // cannot be evicted or released by the Update below.
        RemoveFromLists(key);
    }
    {
        Entry& fresh = mEntries[key];
        fresh.mKey = key;
        fresh.mState = eOpening; // so that the update below does not erase a released entry under us
    }
    // Makes room before the open. Called from a preload inside Update, this returns at once.
    Update();
    // Looked up again after Update, which may have erased other entries from the map.
    Entry& entry = mEntries[key];
    entry.mKey = key;
    entry.mpOwner = mpAudio;
    entry.mbStream = stream;
    entry.mbWholeSound = wholeSound;
    entry.mState = eOpening;
    AudioSound* sound = nullptr;
    ++mOpenCount;
    const std::string path = PathOf(key);
    // The layer keeps no streams: a streamed sound is decoded whole like a sample.
    AudioResult result = mpAudio->OpenSound(path.c_str(), 0, &sound);
    if (result == eAudioOk && sound) {
        entry.mpSound = sound;
        if (held) ++entry.mReferences;
        mLru.push_back(key);
        // The open may already be finished; only one still in flight needs watching by Update.
        Complete(entry);
        if (entry.mState == eOpening) mOpening.push_back(key);
    } else {
        if (sound) mpAudio->ReleaseSound(sound);
        // Failed, not left opening: whoever waits for this sound hears that it will not come.
        entry.mState = eFailed;
        // The front is the cold end: a failed entry is the first that eviction meets.
        mLru.push_front(key);
    }
}

AudioSound* SampleDataCache::GetPlayableSound(const Key& key, bool addReference) {
    auto found = mEntries.find(key);
    if (found == mEntries.end()) return nullptr;
    Entry& entry = found->second;
    Complete(entry);
    if (entry.mState != eReady) return nullptr;
    // Merely asking leaves the eviction order alone, so polling for readiness does not keep a
    // sound warm.
    if (addReference) {
        ++entry.mReferences;
        Touch(key);
    }
    return entry.mpPlayable;
}

void SampleDataCache::ReleaseSoundData(const Key& key, bool discardWhenIdle) {
    auto found = mEntries.find(key);
    if (found == mEntries.end()) return;
    Entry& entry = found->second;
    // The count can already be zero, because an open that failed took no reference.
    if (entry.mReferences > 0) --entry.mReferences;
    // Without discardWhenIdle an idle sound stays cached for the next user until Evict needs the
    // memory.
    if (entry.mReferences == 0 && discardWhenIdle) Discard(entry);
}

void SampleDataCache::Touch(const Key& key) {
    mLru.erase(std::remove(mLru.begin(), mLru.end(), key), mLru.end());
    mLru.push_back(key);
}

void SampleDataCache::Discard(Entry& entry) {
    RemoveFromLists(entry.mKey);
    if (!TryRelease(entry)) {
        // A sound still opening cannot be freed yet; it waits in mPendingRelease for a later
        // Update, unless LoadSoundData revives it first.
        entry.mState = eReleasePending;
        mPendingRelease.push_back(entry.mKey);
    }
}

bool SampleDataCache::TryRelease(Entry& entry) {
    if (IsStillOpening(entry.mpSound)) return false;
    if (entry.mpSound) mpAudio->ReleaseSound(entry.mpSound); // stops the voices that play it
    // Both pointers name the same sound, so it is released once and both are cleared.
    entry.mpSound = entry.mpPlayable = nullptr;
    entry.mState = eReleased;
    mbReleased = true;
    return true;
}

void SampleDataCache::ReleaseBlocking(Entry& entry) {
    // The layer can abandon an open in flight, so nothing needs to wait here.
    if (entry.mpSound) mpAudio->ReleaseSound(entry.mpSound);
    entry.mpSound = entry.mpPlayable = nullptr;
    entry.mState = eReleased;
    mbReleased = true;
}

bool SampleDataCache::IsFailed(const Key& key) {
    auto found = mEntries.find(key);
    if (found == mEntries.end()) return false;
    // Completing first lets a caller hear of a failure without waiting for the next Update.
    Complete(found->second);
    return found->second.mState == eFailed;
}

bool SampleDataCache::IsRetry(const Key& key) {
    auto found = mEntries.find(key);
    return found != mEntries.end() && found->second.mState == eRetry;
}

// Does not complete a finished open, so the state seen here can lag behind the layer.
const SampleDataCache::Entry* SampleDataCache::FindEntry(const Key& key) const {
    auto found = mEntries.find(key);
    return found == mEntries.end() ? nullptr : &found->second;
}

namespace {

// Stable, latest due first. New requests arrive at the back of a queue that is already in order, so only that
// tail is sorted and merged in: the same order as sorting the whole queue, moving a few records rather than all.
template <class Requests>
void SortLatestFirst(Requests& requests) {
    const auto later = [](const auto& a, const auto& b) { return a.mDue > b.mDue; };
    const auto tail = std::is_sorted_until(requests.begin(), requests.end(), later);
    if (tail == requests.end()) return;
    std::stable_sort(tail, requests.end(), later);
    std::inplace_merge(requests.begin(), tail, requests.end(), later);
}

} // namespace

void SampleDataCache::QueueSoundDataPreload(const Symbol& resource, const Symbol& location, float delay) {
    PreloadRequest request;
    request.mKey = {resource, location, false};
    // Due times are on mClock, which moves only in Update: at 12.0 a delay of 3 gives 15.0, and
    // the request is taken up once mClock plus kPreloadHorizon exceeds that.
    request.mDue = mClock + double(delay);
    mPreloads.push_back(request);
    mbPreloadsUnsorted = true;
}

void SampleDataCache::QueueEventSampleDataPreload(const Symbol& event, float delay) {
    mEventPreloads.push_back({event, mClock + double(delay), false});
    mbEventPreloadsUnsorted = true;
}

// Walks from the cold end while memory is over budget, normally for at most kMaxStepsPerUpdate
// steps; a failure flagged in the stats lifts that cap. skip counts the referenced entries passed
// over. With A held and B and C free, A moves skip to 1, B is removed there, and C slides into the
// same index.
void SampleDataCache::Evict() {
    AudioMemoryStats stats = mpAudio->GetMemoryStats();
    size_t skip = 0;
    for (int step = 0; !mLru.empty() && stats.mCurrentBytes > mBudget && (stats.mbFailed || step < kMaxStepsPerUpdate);
         ++step) {
        if (skip >= mLru.size()) break;
        // A copy, since the list element it comes from is erased below.
        const Key key = mLru[skip];
        auto found = mEntries.find(key);
        if (key.mbIsEvent || found == mEntries.end()) {
            // An event whose bank went has nothing left to unload; the key goes either way.
            if (key.mbIsEvent && mEventSampleData) mEventSampleData(key.mResource, false);
            mLru.erase(mLru.begin() + std::ptrdiff_t(skip));
        } else if (found->second.mReferences > 0) {
            ++skip;
        } else {
            Entry& entry = found->second;
            RemoveFromLists(key);
            ++mEvictions;
            if (!TryRelease(entry)) {
                entry.mState = eReleasePending;
                mPendingRelease.push_back(key);
            }
        }
        stats = mpAudio->GetMemoryStats();
        if (skip >= mLru.size()) break;
    }
}

void SampleDataCache::RunPendingReleases() {
    std::vector<Key> waiting;
    for (const Key& key : mPendingRelease) {
        auto found = mEntries.find(key);
        if (found == mEntries.end()) continue;
        Entry& entry = found->second;
        // Still opening, so the key is kept for the next round; the other keys leave the list,
        // with or without an entry.
        if (IsStillOpening(entry.mpSound)) {
            waiting.push_back(key);
            continue;
        }
        if (entry.mpSound) mpAudio->ReleaseSound(entry.mpSound);
        entry.mpSound = entry.mpPlayable = nullptr;
        entry.mState = eReleased;
        mbReleased = true;
    }
    mPendingRelease.swap(waiting);
}

// Each request takes at least two visits: the first opens only the header as a probe, a later one
// reads the length from it and starts the real load. The length decides between sample and stream
// mode. Neither holds a reference, so a preloaded sound can be evicted before it is used.
void SampleDataCache::RunPreloads() {
    const double horizon = mClock + kPreloadHorizon;
    int handled = 0;
    for (size_t i = mPreloads.size(); i-- > 0 && handled < kMaxStepsPerUpdate;) {
        PreloadRequest& request = mPreloads[i];
        if (request.mDue >= horizon) break; // sorted: the rest are due later still
        if (request.mbDone) continue;
        ++handled;
        AudioSound* probe = request.mpProbePlayable ? request.mpProbePlayable : request.mpProbe;
        if (probe) {
            AudioOpenState state = AudioOpenState::eError;
            probe->GetOpenState(&state);
            // The request stays queued and is looked at again on the next update; the visit still
            // counts as a step.
            if (state == AudioOpenState::eLoading) continue;
            uint32_t milliseconds = 0;
            const bool ready = state == AudioOpenState::eReady && probe->GetLength(&milliseconds) == eAudioOk;
            mpAudio->ReleaseSound(probe);
            // The probe belongs to the request, not to an entry, and must be released and cleared
            // here before the request is dropped.
            request.mpProbe = request.mpProbePlayable = nullptr;
            request.mbDone = true;
            if (ready) LoadSoundData(request.mKey, milliseconds >= kStreamFromMs ? eStream : eSample, false);
            continue;
        }
        const std::string path = PathOf(request.mKey);
        AudioSound* sound = nullptr;
        if (mpAudio->OpenSound(path.c_str(), AudioSystem::kOpenHeaderOnly, &sound) == eAudioOk && sound)
            request.mpProbe = sound;
        else
            request.mbDone = true;
    }
    mPreloads.erase(std::remove_if(mPreloads.begin(), mPreloads.end(), [](const auto& r) { return r.mbDone; }),
                    mPreloads.end());
}

void SampleDataCache::RunEventPreloads() {
    const double horizon = mClock + kPreloadHorizon;
    int handled = 0;
    for (size_t i = mEventPreloads.size(); i-- > 0 && handled < kMaxStepsPerUpdate;) {
        EventPreloadRequest& request = mEventPreloads[i];
        if (request.mDue >= horizon) break;
        if (request.mbDone) continue;
        ++handled;
        request.mbDone = true;
        // An event no loaded bank knows is ignored.
        if (mEventSampleData && mEventSampleData(request.mEvent, true)) Touch({request.mEvent, Symbol(), true});
    }
    mEventPreloads.erase(
        std::remove_if(mEventPreloads.begin(), mEventPreloads.end(), [](const auto& r) { return r.mbDone; }),
        mEventPreloads.end());
}

void SampleDataCache::Update() {
    // RunPreloads calls LoadSoundData, which calls Update again; a nested run would change the
    // queue that is being walked.
    if (mbInUpdate) return;
    mbInUpdate = true;
    // Only the opens still in flight can have finished since the last update.
    if (!mOpening.empty()) {
        std::vector<Key> still;
        for (const Key& key : mOpening) {
            auto found = mEntries.find(key);
            // ReleaseAll clears the entries but not mOpening, so keys without an entry are dropped
            // here.
            if (found == mEntries.end()) continue;
            Complete(found->second);
            if (found->second.mState == eOpening) still.push_back(key);
        }
        mOpening.swap(still);
    }
    Evict();
    // Runs after Evict and before the sweep, so entries freed by either step are erased in this
    // same update.
    RunPendingReleases();
    if (mbReleased) {
        mbReleased = false;
        for (auto it = mEntries.begin(); it != mEntries.end();) {
            if (it->second.mState == eReleased)
                it = mEntries.erase(it);
            else
                ++it;
        }
    }
    // Latest first, so the soonest due sit at the back where the walk starts.
    if (mbPreloadsUnsorted) {
        // Must come before RunPreloads, which stops at the first request that is not due yet and
        // relies on the order.
        SortLatestFirst(mPreloads);
        mbPreloadsUnsorted = false;
    }
    if (mbEventPreloadsUnsorted) {
        SortLatestFirst(mEventPreloads);
        mbEventPreloadsUnsorted = false;
    }
    const double now = mClockSource();
    // Only forward steps count. If the source goes from 10.0 back to 9.5, mClock stands still, and
    // a following 9.6 adds 0.1.
    if (now > mLastReading) mClock += now - mLastReading;
    mLastReading = now;
    RunPreloads();
    RunEventPreloads();
    // Evict has read the failure flag by now; left set, it would lift the step cap in the next
    // update too.
    mpAudio->ClearMemoryFailure();
    mbInUpdate = false;
}

void SampleDataCache::ReleaseAll() {
    mLru.clear();
    mPendingRelease.clear();
    // References are ignored: sounds that channels still hold are released too, so no channel may
    // use its sound pointer afterwards.
    for (auto& [key, entry] : mEntries) ReleaseBlocking(entry);
    mEntries.clear();
}

void SampleDataCache::StopAndClear() {
    // Probes are owned by the requests and would be lost with the queue. The destructor runs this
    // as well, so the audio system must outlive the cache.
    for (auto& request : mPreloads) {
        if (request.mpProbe) mpAudio->ReleaseSound(request.mpProbe);
        request.mpProbe = request.mpProbePlayable = nullptr;
    }
    mPreloads.clear();
    mEventPreloads.clear();
    ReleaseAll();
}

// Drops idle sounds whose resource is now served from another location, or from none. An entry
// loaded from A stays if locate still answers A and goes if it answers B or an empty Symbol.
void SampleDataCache::InvalidateMovedResources(const std::function<Symbol(const Symbol& resource)>& locate) {
    for (auto& [key, entry] : mEntries) {
        if (key.mbIsEvent || entry.mState == eReleased) continue;
        const Symbol serving = locate(key.mResource);
        if (!serving.IsEmpty() && serving == key.mLocation) continue;
        // A channel still holds the sound: it plays on from the old location and goes when released.
        if (entry.mReferences > 0) continue;
        RemoveFromLists(key);
        if (!entry.mpSound) {
            // With no sound to free, marking the entry is enough; it is not erased here because
            // the loop is still walking the map.
            entry.mState = eReleased;
            mbReleased = true;
        } else if (!TryRelease(entry)) {
            entry.mState = eReleasePending;
            mPendingRelease.push_back(key);
        }
    }
}

} // namespace SoundSystemInternal::AudioThread
