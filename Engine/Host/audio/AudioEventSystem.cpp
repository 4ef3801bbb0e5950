/*
 * Plays the events and snapshots of loaded banks. Loading or unloading a bank rebuilds GUID
 * indexes that point into the banks' own tables and then links the buses; instances take such
 * pointers when created, so unloading detaches them first. Starting an event picks an entry by
 * weight and plays it into its bus's group, which is made on first use, and Update carries on the
 * starting, fading and ending. Snapshots have no voice: Update sums their levels into the buses
 * once the instances have moved on.
 */
#include "Host/audio/AudioEventSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool AudioEventDescription::GetUserProperty(const std::string& name, AudioUserProperty* property) const {
    if (!mpEvent) return false;
    for (uint32_t i = 0; i < mpEvent->mUserProperties.mCount; ++i) {
        const AudioFlatUserProperty& p = mpTables->UserProperty(*mpEvent, i);
        if (mpTables->Text(p.mName) != name) continue;
        if (property) {
            property->mName = name;
            property->mType = p.mType;
            property->mInteger = p.mInteger;
            property->mFloat = p.mFloat;
            property->mString = p.mType == AudioUserPropertyType::eString ? mpTables->Text(p.mString) : "";
        }
        return true;
    }
    return false;
}

bool AudioBank::HoldsEvent(const AudioGuid& guid) const {
    for (const AudioFlatEvent& e : mTables.mEvents)
        if (e.mGuid == guid) return true;
    for (const AudioBankSnapshot& s : mTables.mSnapshots)
        if (s.mGuid == guid) return true;
    return false;
}

AudioResult AudioEventSystem::LoadBankMemory(const std::string& name, const uint8_t* bytes, size_t size,
                                             AudioBank** bank, std::string* error) {
    // Cleared first, since a failed load returns without writing to it.
    if (bank) *bank = nullptr;
    // A name is loaded once: a second load gives the bank already there, without comparing the
    // bytes.
    for (const auto& loaded : mBanks)
        if (loaded->mName == name) {
            if (bank) *bank = loaded.get();
            return eAudioOk;
        }
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (size > 0) std::memcpy(copy.get(), bytes, size);
    return LoadBankBytes(name, std::move(copy), size, bank, error);
}

// Both callers have ruled out a loaded bank of this name. The bank joins mBanks only once its
// tables are read, so a damaged one changes nothing. It lives behind a unique_ptr, so the table
// addresses held by indexes, instances and sample keys stay put when mBanks grows.
AudioResult AudioEventSystem::LoadBankBytes(const std::string& name, std::unique_ptr<uint8_t[]> bytes, size_t size,
                                            AudioBank** bank, std::string* error) {
    auto made = std::make_unique<AudioBank>();
    made->mName = name;
    if (!made->mTables.Read(std::move(bytes), size, error)) return eAudioFormat;
    if (bank) *bank = made.get();
    mBanks.push_back(std::move(made));
    Reindex();
    return eAudioOk;
}

AudioResult AudioEventSystem::LoadBankFile(const std::string& name, const AudioFileCallbacks& files,
                                           AudioBank** bank, std::string* error) {
    if (bank) *bank = nullptr;
    if (!files.mOpen || !files.mRead || !files.mClose) return eAudioFileNotFound;
    uint64_t size = 0;
    void* handle = nullptr;
    AudioResult result = files.mOpen(name.c_str(), &size, &handle, files.mpUser);
    if (result != eAudioOk) return result;
    // A bank's counts are 32-bit; anything larger is not one.
    if (size > 0xffffffffu) {
        files.mClose(handle, files.mpUser);
        if (error) *error = "bank too large";
        return eAudioFormat;
    }
    // Not zeroed first: the reads fill it, and a short read fails the load.
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    uint64_t at = 0;
    while (at < size) {
        uint32_t read = 0;
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - at, 1u << 20));
        result = files.mRead(handle, at, bytes.get() + at, want, &read, files.mpUser);
        // A read may bring less than was asked for; the loop goes on from where it got to.
        // Reaching the end of the file is no error in itself, as the size test after the loop
        // decides.
        at += read;
        if (read == 0 || (result != eAudioOk && result != eAudioFileEnd)) break;
    }
    files.mClose(handle, files.mpUser);
    if (at != size) {
        if (error) *error = "short read";
        return eAudioFileBad;
    }
    // Tested only after the file has been read, so a file that cannot be opened or read is
    // reported even if its name is loaded.
    for (const auto& loaded : mBanks)
        if (loaded->mName == name) {
            if (bank) *bank = loaded.get();
            return eAudioOk;
        }
    return LoadBankBytes(name, std::move(bytes), static_cast<size_t>(size), bank, error);
}

AudioResult AudioEventSystem::UnloadBank(AudioBank* bank) {
    // The pointer is only compared until it is found, so null or a bank already unloaded gives
    // eAudioInvalidHandle without being read through.
    auto found = std::find_if(mBanks.begin(), mBanks.end(), [bank](const auto& b) { return b.get() == bank; });
    if (found == mBanks.end()) return eAudioInvalidHandle;
    // Instances of its events stop now: their descriptions go with the bank.
    const AudioBankTables& data = bank->mTables;
    for (auto& instance : mInstances) {
        const bool ofEvent = instance->mpEvent && instance->mpTables == &data;
        // Snapshot instances carry no mpTables; theirs is known by its address lying within this
        // bank's snapshot array.
        const bool ofSnapshot = !data.mSnapshots.empty() && instance->mpSnapshot >= &data.mSnapshots.front() &&
                                instance->mpSnapshot <= &data.mSnapshots.back();
        if (!ofEvent && !ofSnapshot) continue;
        // The voice has to stop before its sound is released below. The instance stays in
        // mInstances, no longer valid, until it is released and Update drops it.
        instance->EndVoice();
        instance->mState = AudioPlaybackState::eStopped;
        instance->mpEvent = nullptr;
        instance->mpTables = nullptr;
        instance->mpSnapshot = nullptr;
    }
    // Sounds are keyed by the address of the tables, so a key left behind could match a later bank
    // made at the same address.
    for (auto it = mSampleSounds.begin(); it != mSampleSounds.end();) {
        if (it->first.first != &bank->mTables) {
            ++it;
            continue;
        }
        if (mpLowLevel && it->second) mpLowLevel->ReleaseSound(it->second);
        it = mSampleSounds.erase(it);
    }
    // This frees the tables the indexes point into; no GUID may be looked up until Reindex has
    // run.
    mBanks.erase(found);
    Reindex();
    return eAudioOk;
}

bool AudioEventSystem::IsBankLoaded(const AudioBank* bank) const {
    for (const auto& b : mBanks)
        if (b.get() == bank) return true;
    return false;
}

namespace {

// Keeps the last of each run of equal GUIDs: the entry of the latest bank.
template <class Entry>
void KeepLatest(std::vector<Entry>& index) {
    // Works in place, as out never passes i. For A from bank 1, A from bank 2 and B, the first A
    // is skipped and the second A and B remain.
    size_t out = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        if (i + 1 < index.size() && index[i + 1].mGuid == index[i].mGuid) continue;
        index[out++] = index[i];
    }
    index.resize(out);
}

// Entries are pushed in the order the banks were loaded. The sort must be stable to leave the
// latest bank's entry last among equals, where KeepLatest looks for it.
template <class Entry>
void SortKeepingLatest(std::vector<Entry>& index) {
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.mGuid < b.mGuid; });
    KeepLatest(index);
}

} // namespace

template <class T>
const AudioEventSystem::IndexEntry<T>* AudioEventSystem::Find(const Index<T>& index, const AudioGuid& guid) {
    // A binary search, so the index must be in the GUID order Reindex leaves it in. The entry
    // returned is good until the next Reindex.
    auto found = std::lower_bound(index.begin(), index.end(), guid,
                                  [](const auto& entry, const AudioGuid& g) { return entry.mGuid < g; });
    return found != index.end() && found->mGuid == guid ? &*found : nullptr;
}

// Built afresh from all banks in load order, so unloading a later bank brings back an earlier
// bank's item of the same GUID.
void AudioEventSystem::Reindex() {
    mEvents.clear();
    mSnapshots.clear();
    mBusData.clear();
    size_t events = 0;
    for (const auto& bank : mBanks) events += bank->mTables.mEvents.size();
    mEvents.reserve(events);
    int32_t banksWithEvents = 0;
    for (const auto& bank : mBanks) {
        if (!bank->mTables.mEvents.empty()) ++banksWithEvents;
        const AudioBankTables* tables = &bank->mTables;
        // Each bank's events come in GUID order; merging keeps a later bank's entry after an earlier one's.
        const auto run = mEvents.end() - mEvents.begin();
        // Filled field by field: an entry built whole and pushed is read back with wide loads straight after
        // its narrow stores, which stalls on every one. Each is made where it stays, its GUID loaded first so
        // that its default stores fall away: the room reserved above is not zeroed for it.
        for (uint32_t i : tables->mEventOrder) {
            const AudioFlatEvent& e = tables->mEvents[i];
            const AudioGuid guid = e.mGuid;
            IndexEntry<AudioFlatEvent>& out = mEvents.emplace_back();
            out.mGuid = guid;
            out.mpItem = &e;
            out.mpBank = tables;
        }
        if (run > 0)
            std::inplace_merge(mEvents.begin(), mEvents.begin() + run, mEvents.end(),
                               [](const auto& a, const auto& b) { return a.mGuid < b.mGuid; });
        for (const AudioBankSnapshot& s : tables->mSnapshots) mSnapshots.push_back({s.mGuid, &s, tables});
        for (const AudioBankBus& b : tables->mBuses) mBusData.push_back({b.mGuid, &b, tables});
    }
    // A bank holds each GUID once (its reader checks): with one bank there is nothing to drop.
    if (banksWithEvents > 1) KeepLatest(mEvents);
    SortKeepingLatest(mSnapshots);
    SortKeepingLatest(mBusData);
    // Buses are marked invalid rather than removed, then those of loaded banks are marked valid
    // again. A bus thus keeps its address, fader, mute and pause through an unload and a reload.
    for (auto& [guid, bus] : mBuses) bus->mbValid = false;
    for (const auto& entry : mBusData) {
        auto& bus = mBuses[entry.mGuid];
        if (!bus) {
            bus = std::make_unique<AudioBus>();
            bus->mpSystem = this;
            bus->mGuid = entry.mGuid;
        }
        bus->mbValid = true;
    }
    LinkBuses();
}

void AudioEventSystem::LinkBuses() {
    // Buses stay known after their banks go (channels may still hold them); only those of loaded banks link.
    mpMasterBus = nullptr;
    // Has to come before the parents are set, as buses without one hang from the master. If
    // several buses have this path, the last in GUID order is taken.
    for (const auto& entry : mBusData)
        if (entry.mpItem->mPath == "bus:/") mpMasterBus = mBuses[entry.mGuid].get();
    for (auto& [guid, bus] : mBuses) bus->mpParent = nullptr;
    for (const auto& entry : mBusData) {
        AudioBus* bus = mBuses[entry.mGuid].get();
        const int32_t parent = entry.mpItem->mParent; // within its bank's buses (the reader checks)
        if (parent >= 0) {
            // The index means something only within its own bank. Going through the GUID reaches
            // the shared bus, whichever bank's entry for the parent was kept.
            auto found = mBuses.find(entry.mpBank->mBuses[size_t(parent)].mGuid);
            if (found != mBuses.end()) bus->mpParent = found->second.get();
        } else {
            bus->mpParent = mpMasterBus;
        }
        // A master bus with parent -1 has just been made its own parent; this makes it the top
        // again.
        if (bus->mpParent == bus) bus->mpParent = nullptr;
    }
    if (!mpLowLevel) return;
    // Groups made earlier follow their buses' new parents; a loop of parents is refused by the groups.
    for (auto& [guid, bus] : mBuses) {
        if (!bus->mpGroup) continue;
        // This makes the parent's group if it has none yet. Buses without a group were skipped,
        // since MakeGroups follows the new links when one is first wanted.
        AudioGroup* parent = bus->mpParent ? bus->mpParent->GetChannelGroup() : nullptr;
        bus->mpGroup->SetParent(parent ? parent : mpLowLevel->GetMasterGroup());
    }
}

// Walks up from the bus, then makes groups from the top down, so that a parent's group exists when
// its child is attached. For bus C under B under A, with only A's group made, the chain is C, B,
// and B's is made first. If a group cannot be made the result is null; those made before it stay
// for the next try.
AudioGroup* AudioEventSystem::MakeGroups(AudioBus* bus) {
    if (!mpLowLevel) return nullptr;
    // The chain up to the first bus that has a group; a loop of parents (a damaged set of banks) is cut off.
    std::vector<AudioBus*> chain;
    for (AudioBus* b = bus; b && !b->mpGroup && chain.size() <= mBuses.size(); b = b->mpParent) chain.push_back(b);
    for (auto b = chain.rbegin(); b != chain.rend(); ++b) {
        AudioBus& made = **b;
        // In a loop of parents a bus can be in the chain twice; its second turn must not replace
        // the group it has just been given.
        if (made.mpGroup) continue;
        if (mpLowLevel->CreateGroup(LookupPath(made.mGuid).c_str(), &made.mpGroup) != eAudioOk) return nullptr;
        if (made.mpParent && made.mpParent->mpGroup) made.mpGroup->SetParent(made.mpParent->mpGroup);
        // Levels, mute and pause set before the group existed were only stored in the bus; this
        // passes them on.
        made.Apply();
    }
    return bus->mpGroup;
}

// A null or unknown GUID, or a bus whose banks are gone, falls back to the master bus. That is
// null when no loaded bank has one, and TryPlay then names no group.
AudioBus* AudioEventSystem::GetEventBus(const AudioFlatEvent& event) {
    if (!event.mBus.IsNull()) {
        auto found = mBuses.find(event.mBus);
        if (found != mBuses.end() && found->second->mbValid) return found->second.get();
    }
    return mpMasterBus;
}

std::string AudioEventSystem::LookupPath(const AudioGuid& guid) const {
    if (const auto* e = Find(mEvents, guid)) return std::string(e->mpBank->Text(e->mpItem->mPath));
    if (const auto* s = Find(mSnapshots, guid)) return s->mpItem->mPath;
    if (const auto* b = Find(mBusData, guid)) return b->mpItem->mPath;
    return std::string();
}

// The description points into the bank's tables rather than copying them, so it is good only while
// that bank is loaded. An unknown GUID still gives a description with that GUID, but with no event
// set.
AudioEventDescription AudioEventSystem::GetEventByID(const AudioGuid& guid) const {
    AudioEventDescription description;
    description.mGuid = guid;
    if (const auto* e = Find(mEvents, guid)) {
        description.mpEvent = e->mpItem;
        description.mpTables = e->mpBank;
    }
    return description;
}

const AudioBankSnapshot* AudioEventSystem::GetSnapshotByID(const AudioGuid& guid) const {
    const auto* s = Find(mSnapshots, guid);
    return s ? s->mpItem : nullptr;
}

// Buses outlive their banks in mBuses, so being in the map is not enough.
AudioBus* AudioEventSystem::GetBusByID(const AudioGuid& guid) {
    auto found = mBuses.find(guid);
    return found == mBuses.end() || !found->second->mbValid ? nullptr : found->second.get();
}

bool AudioEventSystem::GetSoundInfo(const std::string& key, AudioSoundInfo* info) const {
    // Searched from the latest bank back, so a key held by two banks gives the later one's sample,
    // just as with GUIDs.
    for (auto bank = mBanks.rbegin(); bank != mBanks.rend(); ++bank)
        for (const AudioBankSample& s : (*bank)->mTables.mSamples)
            if (s.mKey == key) {
                if (info) *info = {bank->get(), s.mOffset, s.mSize};
                return true;
            }
    return false;
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// 0 dB gives 1, -20 dB gives 0.1 and -6 dB about 0.5.
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

} // namespace

void AudioBus::SetFaderLevel(float gain) {
    mFaderLevel = gain;
    Apply();
}

void AudioBus::SetPaused(bool paused) {
    mbPaused = paused;
    Apply();
}

void AudioBus::SetMute(bool mute) {
    mbMute = mute;
    Apply();
}

AudioGroup* AudioBus::GetChannelGroup() { return mpGroup || !mpSystem ? mpGroup : mpSystem->MakeGroups(this); }

// Fader and snapshot level multiply: a fader of 0.5 with -20 dB gives 0.05. Without a group the
// values wait in the bus until MakeGroups calls this.
void AudioBus::Apply() {
    if (!mpGroup) return;
    mpGroup->SetVolume(std::max(mFaderLevel, 0.0f) * DbToGain(mSnapshotDb));
    mpGroup->SetMute(mbMute);
    mpGroup->SetPaused(mbPaused);
}

// A released instance stays usable until it stops. One whose bank was unloaded has neither event
// nor snapshot, so it is invalid at once.
bool AudioEventInstance::IsValid() const {
    return mpSystem && (mpEvent || mpSnapshot) && !(mbReleased && mState == AudioPlaybackState::eStopped);
}

// Also restarts: anything still playing is cut off without a fade. mStartMs is left alone, so a
// position set before Start is where the voice begins.
AudioResult AudioEventInstance::Start() {
    if (!IsValid()) return eAudioInvalidHandle;
    EndVoice();
    mbCueTriggered = false;
    mFade = 1.0f;
    if (mpSnapshot) {
        // With a fade time the levels begin at nothing and Update raises them; without one they
        // are full at once.
        mFade = mpSnapshot->mFadeSeconds > 0.0f ? 0.0f : 1.0f;
        mState = AudioPlaybackState::ePlaying;
        return eAudioOk;
    }
    mEntry = -1;
    float total = 0.0f;
    const uint32_t entries = mpEvent->mEntries.mCount;
    for (uint32_t i = 0; i < entries; ++i) total += std::max(mpTables->Entry(*mpEvent, i).mWeight, 0.0f);
    if (entries > 0) {
        // With weights 1 and 3 and a draw of 0.5 this is 2.0; taking off 1 leaves 1.0, taking off
        // 3 falls below zero, so entry 1 is picked. Negative weights count as zero in both loops,
        // so the sum and the walk agree.
        float draw = mpSystem->Draw() * total;
        // The last entry stands if no step falls below zero, as when all weights are zero.
        mEntry = int(entries) - 1;
        for (uint32_t i = 0; i < entries; ++i) {
            draw -= std::max(mpTables->Entry(*mpEvent, i).mWeight, 0.0f);
            if (draw < 0.0f) {
                mEntry = int(i);
                break;
            }
        }
    }
    mState = AudioPlaybackState::eStarting;
    TryPlay();
    return eAudioOk;
}

// Called by Start, then by Update while the state is eStarting. Returning with the state untouched
// means trying again; ePlaying without a valid voice means there is nothing to hear, and the next
// Update ends the event.
void AudioEventInstance::TryPlay() {
    AudioSystem* audio = mpSystem->mpLowLevel;
    if (!audio || mEntry < 0) {
        mState = AudioPlaybackState::ePlaying;
        return;
    }
    const AudioBankEntry& entry = mpTables->Entry(*mpEvent, uint32_t(mEntry));
    AudioSound* sound = nullptr;
    if (entry.mSample < 0) {
        // A sound the callback gave is kept while it loads, so later tries do not ask for another;
        // EndVoice hands it back.
        if (!mpProgrammerSound && mCallback) {
            AudioProgrammerSound slot;
            mCallback(AudioEventCallbackType::eCreateProgrammerSound, this, &slot);
            mpProgrammerSound = slot.mpSound;
        }
        sound = mpProgrammerSound;
    } else {
        sound = mpSystem->SampleSound(mpTables, entry.mSample);
    }
    if (!sound) {
        // Nothing to play: the event ends at the next update.
        mState = AudioPlaybackState::ePlaying;
        return;
    }
    AudioVoice voice;
    AudioBus* bus = mpSystem->GetEventBus(*mpEvent);
    AudioResult result = audio->PlaySound(sound, bus ? bus->GetChannelGroup() : nullptr, true, &voice);
    // A sound still loading keeps the instance starting; the next update tries again.
    if (result == eAudioNotReady) return;
    if (result != eAudioOk) {
        mState = AudioPlaybackState::ePlaying;
        return;
    }
    mVoice = voice;
    // The cue or the trigger may have come while the sound was loading, with no voice to take out
    // of its loop, so both are looked at again here.
    const int stopTrigger = FindParameter("Stop Trigger");
    const bool ending = mbCueTriggered || (stopTrigger >= 0 && mValues[size_t(stopTrigger)] >= 1.0f);
    mVoice.SetLooped(entry.mbLoop && !ending);
    mVoice.SetPitch(entry.mPitch);
    if (mpEvent->mb3D) {
        mVoice.Set3D(true);
        mVoice.Set3DDistances(mpEvent->mMinDistance, mpEvent->mMaxDistance);
        mVoice.Set3DPosition(mPosition);
    }
    if (mStartMs > 0) mVoice.SetPosition(uint32_t(mStartMs));
    ApplyGain();
    mVoice.SetPaused(mbPaused);
    mState = AudioPlaybackState::ePlaying;
}

// Entry level, instance volume, fade and scaling parameter multiply. A parameter at 25 in a range
// of 0 to 100 scales by 0.25. Parameters begin at their minimum, so a scaled entry is silent until
// its value is raised; an empty range leaves the volume as it is.
float AudioEventInstance::EntryGain() const {
    if (!mpEvent || mEntry < 0) return mVolume * mFade;
    const AudioBankEntry& entry = mpTables->Entry(*mpEvent, uint32_t(mEntry));
    float gain = DbToGain(entry.mVolumeDb) * mVolume * mFade;
    if (entry.mScalingParameter >= 0 && size_t(entry.mScalingParameter) < mParameters.size()) {
        const AudioBankParameter& p = mParameters[size_t(entry.mScalingParameter)];
        const float range = p.mMax - p.mMin;
        gain *= range > 0.0f ? (mValues[size_t(entry.mScalingParameter)] - p.mMin) / range : 1.0f;
    }
    return gain;
}

void AudioEventInstance::ApplyGain() {
    if (mVoice.IsValid()) mVoice.SetVolume(EntryGain());
}

// The voice stops before the programmer sound is handed back, as the callback's owner may then
// free it. The pointer is cleared before the callback, so a further call, even from inside it,
// hands nothing back twice.
void AudioEventInstance::EndVoice() {
    if (mVoice.IsValid()) mVoice.Stop();
    mVoice = AudioVoice();
    if (mpProgrammerSound) {
        AudioProgrammerSound slot{mpProgrammerSound};
        mpProgrammerSound = nullptr;
        if (mCallback) mCallback(AudioEventCallbackType::eDestroyProgrammerSound, this, &slot);
    }
}

// With a fade only the state changes here, and Update does the rest. An event without a voice,
// such as one still loading, has nothing to fade and stops at once.
AudioResult AudioEventInstance::Stop(AudioStopMode mode) {
    if (!mpSystem) return eAudioInvalidHandle;
    if (mState == AudioPlaybackState::eStopped) return eAudioOk;
    // A snapshot fades its levels out as it faded them in; an event fades its voice.
    const bool fades = mpSnapshot ? mpSnapshot->mFadeSeconds > 0.0f : mVoice.IsValid();
    if (mode == AudioStopMode::eImmediate || !fades) {
        EndVoice();
        mState = AudioPlaybackState::eStopped;
        mStartMs = 0;
        return eAudioOk;
    }
    mState = AudioPlaybackState::eStopping;
    return eAudioOk;
}

// Only marks the instance: its sound plays on, and Update drops it once it has stopped. A looping
// event released without a Stop therefore goes on.
AudioResult AudioEventInstance::Release() {
    if (!mpSystem) return eAudioInvalidHandle;
    mbReleased = true;
    return eAudioOk;
}

AudioResult AudioEventInstance::SetPaused(bool paused) {
    if (!IsValid()) return eAudioInvalidHandle;
    mbPaused = paused;
    if (mVoice.IsValid()) mVoice.SetPaused(paused);
    return eAudioOk;
}

AudioResult AudioEventInstance::SetVolume(float gain) {
    if (!IsValid()) return eAudioInvalidHandle;
    mVolume = std::max(gain, 0.0f);
    ApplyGain();
    return eAudioOk;
}

AudioResult AudioEventInstance::Set3DAttributes(const AudioVector& position) {
    if (!IsValid()) return eAudioInvalidHandle;
    // Kept even without a voice, since TryPlay places a 3D event's new voice from it.
    mPosition = position;
    mbHas3D = true;
    if (mVoice.IsValid() && mpEvent && mpEvent->mb3D) mVoice.Set3DPosition(position);
    return eAudioOk;
}

AudioResult AudioEventInstance::SetTimelinePosition(int milliseconds) {
    if (!IsValid()) return eAudioInvalidHandle;
    mStartMs = std::max(milliseconds, 0);
    if (mVoice.IsValid()) mVoice.SetPosition(uint32_t(mStartMs));
    return eAudioOk;
}

// While there is a voice its own position counts; otherwise this is where the next voice will
// begin.
int AudioEventInstance::GetTimelinePosition() const {
    uint32_t at = 0;
    if (mVoice.IsValid() && mVoice.GetPosition(&at) == eAudioOk) return int(at);
    return mStartMs;
}

const AudioBankParameter* AudioEventInstance::GetParameterDescription(int index) const {
    return index >= 0 && size_t(index) < mParameters.size() ? &mParameters[size_t(index)] : nullptr;
}

int AudioEventInstance::FindParameter(const std::string& name) const {
    for (size_t i = 0; i < mParameters.size(); ++i)
        if (mParameters[i].mName == name) return int(i);
    return -1;
}

AudioResult AudioEventInstance::SetParameterValue(int index, float value) {
    const AudioBankParameter* p = GetParameterDescription(index);
    if (!IsValid() || !p) return eAudioInvalidParam;
    // Only NaN differs from itself. std::clamp would let it through, and it could reach the
    // voice's volume.
    if (!(value == value)) return eAudioInvalidParam;
    mValues[size_t(index)] = std::clamp(value, p->mMin, p->mMax);
    // Ends the loop, not the voice, which plays to its end before Update stops the event. Lowering
    // the value later does not bring the loop back.
    if (p->mName == "Stop Trigger" && mValues[size_t(index)] >= 1.0f && mVoice.IsValid()) mVoice.SetLooped(false);
    ApplyGain();
    return eAudioOk;
}

float AudioEventInstance::GetParameterValue(int index) const {
    return index >= 0 && size_t(index) < mValues.size() ? mValues[size_t(index)] : 0.0f;
}

bool AudioEventInstance::HasCue() const { return mpEvent && mpEvent->mbHasCue; }

AudioResult AudioEventInstance::TriggerCue() {
    if (!IsValid() || !HasCue()) return eAudioInvalidParam;
    // Remembered for the case where no voice exists yet: TryPlay then plays the entry without its
    // loop.
    mbCueTriggered = true;
    if (mVoice.IsValid()) mVoice.SetLooped(false);
    return eAudioOk;
}

void AudioEventInstance::Update(float seconds) {
    switch (mState) {
    case AudioPlaybackState::eStarting:
        TryPlay();
        break;
    case AudioPlaybackState::eStopping:
        // Goes down from wherever the fade stands: a snapshot with a 2-second fade, stopped when
        // half in, is gone after 1 second. Stop lets a snapshot into this state only with a fade
        // time above zero, which the division relies on.
        mFade -= seconds / (mpSnapshot ? mpSnapshot->mFadeSeconds : kFadeOutSeconds);
        if (mFade <= 0.0f) {
            EndVoice();
            mState = AudioPlaybackState::eStopped;
            mStartMs = 0;
        } else {
            ApplyGain();
        }
        break;
    case AudioPlaybackState::ePlaying:
        if (mpSnapshot && mFade < 1.0f)
            mFade = mpSnapshot->mFadeSeconds > 0.0f ? std::min(mFade + seconds / mpSnapshot->mFadeSeconds, 1.0f) : 1.0f;
        // An event whose voice played out has ended; a snapshot plays until stopped.
        if (mpEvent && !mVoice.IsValid()) {
            EndVoice();
            mState = AudioPlaybackState::eStopped;
            mStartMs = 0;
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------

AudioEventSystem::~AudioEventSystem() { SetLowLevel(nullptr); }

// Voices end before their sounds are released, and both happen before the pointer changes, as they
// belong to the old system. An instance still waiting for a bank sample has neither voice nor
// programmer sound, so it stays starting and tries the new system at the next Update.
void AudioEventSystem::SetLowLevel(AudioSystem* lowLevel) {
    if (lowLevel == mpLowLevel) return;
    for (auto& instance : mInstances) {
        if (!instance->mVoice.IsValid() && !instance->mpProgrammerSound) continue;
        instance->EndVoice();
        instance->mState = AudioPlaybackState::eStopped;
    }
    if (mpLowLevel)
        for (auto& [key, sound] : mSampleSounds) mpLowLevel->ReleaseSound(sound);
    mSampleSounds.clear();
    // The groups were the old system's; the new one gets its own on first use.
    for (auto& [guid, bus] : mBuses) bus->mpGroup = nullptr;
    mpLowLevel = lowLevel;
    LinkBuses();
}

// If an event and a snapshot share a GUID, the event is taken. Parameters are copied, with their
// values at the same index in mValues. The system owns the instance; the caller's pointer is good
// until Update drops it after its release.
AudioResult AudioEventSystem::CreateInstance(const AudioGuid& guid, AudioEventInstance** instance) {
    if (!instance) return eAudioInvalidParam;
    *instance = nullptr;
    const auto* event = Find(mEvents, guid);
    const auto* snapshot = event ? nullptr : Find(mSnapshots, guid);
    if (!event && !snapshot) return eAudioInvalidParam;
    auto made = std::make_unique<AudioEventInstance>();
    made->mpSystem = this;
    made->mGuid = guid;
    made->mpEvent = event ? event->mpItem : nullptr;
    made->mpTables = event ? event->mpBank : nullptr;
    made->mpSnapshot = snapshot ? snapshot->mpItem : nullptr;
    if (event) {
        const AudioFlatEvent& e = *event->mpItem;
        for (uint32_t i = 0; i < e.mParameters.mCount; ++i) {
            const AudioFlatParameter& p = event->mpBank->Parameter(e, i);
            made->mParameters.push_back({std::string(event->mpBank->Text(p.mName)), p.mMin, p.mMax, p.mbGameControlled});
            made->mValues.push_back(p.mMin);
        }
    } else {
        // A snapshot has this one parameter, at full from the start; GetSnapshotReverb reads it as
        // mValues[0].
        AudioBankParameter intensity;
        intensity.mName = "Intensity";
        intensity.mMin = 0.0f;
        intensity.mMax = 100.0f;
        made->mParameters.push_back(intensity);
        made->mValues.push_back(100.0f);
    }
    // Update raises a slot's generation when it frees it, so a handle to slot 5, generation 2,
    // does not match the slot's next holder at generation 3.
    uint32_t slot;
    if (!mFreeSlots.empty()) {
        slot = mFreeSlots.back();
        mFreeSlots.pop_back();
    } else {
        slot = uint32_t(mSlots.size());
        mSlots.emplace_back();
    }
    mSlots[slot].mpInstance = made.get();
    made->mHandle = {slot, mSlots[slot].mGeneration};
    *instance = made.get();
    mInstances.push_back(std::move(made));
    return eAudioOk;
}

void AudioEventSystem::Update(float seconds) {
    const auto finished = [](const auto& i) { return i->mbReleased && i->mState == AudioPlaybackState::eStopped; };
    bool anyFinished = false;
    for (auto& instance : mInstances) {
        instance->Update(seconds);
        if (!finished(instance)) continue;
        Slot& slot = mSlots[instance->mHandle.mSlot];
        slot.mpInstance = nullptr;
        ++slot.mGeneration;
        mFreeSlots.push_back(instance->mHandle.mSlot);
        anyFinished = true;
    }
    // Erased only after the loop, as erasing inside it would upset the iteration. Their slots have
    // been freed by now.
    if (anyFinished) mInstances.erase(std::remove_if(mInstances.begin(), mInstances.end(), finished), mInstances.end());
    ApplySnapshotLevels();
}

namespace {

// A snapshot shapes the buses while it plays and while its levels fade out.
bool ShapesBuses(AudioPlaybackState state) {
    return state == AudioPlaybackState::ePlaying || state == AudioPlaybackState::eStopping;
}

} // namespace

// Decibels add up: -6 dB at a share of 0.5 and -4 dB at a share of 1 give -7 dB on a bus. The sums
// are cleared only when the first snapshot with levels turns up, so an update without one does not
// touch them.
void AudioEventSystem::ApplySnapshotLevels() {
    bool any = false;
    for (const auto& i : mInstances) {
        if (!i->mpSnapshot || !ShapesBuses(i->mState) || i->mpSnapshot->mBusVolumes.empty()) continue;
        if (!any)
            for (auto& [guid, bus] : mBuses) bus->mSnapshotSum = 0.0f;
        any = true;
        const float scale = i->SnapshotShare();
        for (const AudioBankBusVolume& v : i->mpSnapshot->mBusVolumes) {
            auto found = mBuses.find(v.mBus);
            if (found != mBuses.end()) found->second->mSnapshotSum += v.mVolumeDb * scale;
        }
    }
    // Nothing shapes the buses and nothing did at the last update: most updates end here.
    if (!any && !mbSnapshotLevels) return;
    // Remembered so that one more pass runs after the last snapshot ends and puts the buses back
    // to 0 dB.
    mbSnapshotLevels = any;
    for (auto& [guid, bus] : mBuses) {
        const float db = any ? bus->mSnapshotSum : 0.0f;
        if (db == bus->mSnapshotDb) continue;
        bus->mSnapshotDb = db;
        bus->Apply();
    }
}

// Summed afresh from the instances rather than read from the bus, so it counts a snapshot started
// since the last Update.
float AudioEventSystem::GetSnapshotBusDb(const AudioGuid& bus) const {
    float db = 0.0f;
    for (const auto& i : mInstances) {
        if (!i->mpSnapshot || !ShapesBuses(i->mState)) continue;
        for (const AudioBankBusVolume& v : i->mpSnapshot->mBusVolumes)
            if (v.mBus == bus) db += v.mVolumeDb * i->SnapshotShare();
    }
    return db;
}

// The strongest snapshot wins, with no mixing; at equal levels the earlier instance stays. An
// Intensity of 80 gives 0.8. A snapshot at 0 is still returned if no other is stronger, and one
// that is fading out no longer counts.
const AudioBankSnapshot* AudioEventSystem::GetSnapshotReverb(float* intensity) const {
    const AudioBankSnapshot* best = nullptr;
    float most = 0.0f;
    for (const auto& i : mInstances) {
        if (!i->mpSnapshot || !i->mpSnapshot->mbHasReverb || i->mState != AudioPlaybackState::ePlaying) continue;
        const float level = i->mValues[0] / 100.0f;
        if (!best || level > most) {
            best = i->mpSnapshot;
            most = level;
        }
    }
    if (intensity) *intensity = best ? most : 0.0f;
    return best;
}

AudioSound* AudioEventSystem::SampleSound(const AudioBankTables* bank, int sample) {
    if (!mpLowLevel || !bank) return nullptr;
    if (sample < 0 || size_t(sample) >= bank->mSamples.size()) return nullptr;
    // A reference into the map, so the opened sound is cached by being written here. A failure
    // leaves null, and the next call tries again.
    AudioSound*& sound = mSampleSounds[{bank, sample}];
    if (!sound) {
        const AudioBankSample& s = bank->mSamples[size_t(sample)];
        // The sample's bytes are copied, so the sound does not lean on the bank's buffer.
        auto bytes = std::make_shared<std::vector<uint8_t>>(bank->Data() + s.mOffset, bank->Data() + s.mOffset + s.mSize);
        if (mpLowLevel->OpenSoundMemory(s.mKey.c_str(), std::move(bytes), 0, &sound) != eAudioOk) sound = nullptr;
    }
    return sound;
}

// eAudioOk says only that the GUID is known: a sample that fails to open is not reported here, and
// IsSampleDataLoaded tells when all are ready. A snapshot has no samples to load.
AudioResult AudioEventSystem::LoadSampleData(const AudioGuid& guid) {
    const auto* event = Find(mEvents, guid);
    if (!event) return Find(mSnapshots, guid) ? eAudioOk : eAudioInvalidParam;
    for (uint32_t i = 0; i < event->mpItem->mEntries.mCount; ++i) {
        const int32_t sample = event->mpBank->Entry(*event->mpItem, i).mSample;
        if (sample >= 0) SampleSound(event->mpBank, sample);
    }
    return eAudioOk;
}

AudioResult AudioEventSystem::UnloadSampleData(const AudioGuid& guid) {
    const auto* event = Find(mEvents, guid);
    if (!event) return Find(mSnapshots, guid) ? eAudioOk : eAudioInvalidParam;
    for (uint32_t i = 0; i < event->mpItem->mEntries.mCount; ++i) {
        const int32_t sample = event->mpBank->Entry(*event->mpItem, i).mSample;
        auto found = mSampleSounds.find({event->mpBank, sample});
        if (sample < 0 || found == mSampleSounds.end()) continue;
        AudioSound* sound = found->second;
        // A sample an instance plays or waits to play stays (any event of the bank may share it).
        bool used = false;
        for (const auto& instance : mInstances) {
            if (instance->mpTables != event->mpBank || !instance->mpEvent || instance->mEntry < 0) continue;
            const bool live = instance->mVoice.IsValid() || instance->mState == AudioPlaybackState::eStarting;
            used = used || (live && event->mpBank->Entry(*instance->mpEvent, uint32_t(instance->mEntry)).mSample == sample);
        }
        if (used) continue;
        if (mpLowLevel && sound) mpLowLevel->ReleaseSound(sound);
        // Several entries may name the same sample; once it is erased the later ones no longer
        // find it, so it is released once.
        mSampleSounds.erase(found);
    }
    return eAudioOk;
}

// An event with nothing but programmer slots counts as loaded. A snapshot gives false, although
// LoadSampleData accepts it.
bool AudioEventSystem::IsSampleDataLoaded(const AudioGuid& guid) const {
    const auto* event = Find(mEvents, guid);
    if (!event) return false;
    for (uint32_t i = 0; i < event->mpItem->mEntries.mCount; ++i) {
        const int32_t sample = event->mpBank->Entry(*event->mpItem, i).mSample;
        if (sample < 0) continue;
        auto found = mSampleSounds.find({event->mpBank, sample});
        AudioOpenState state = AudioOpenState::eLoading;
        if (found == mSampleSounds.end() || !found->second || found->second->GetOpenState(&state) != eAudioOk ||
            state != AudioOpenState::eReady)
            return false;
    }
    return true;
}

float AudioEventSystem::Draw() {
    // Held below 1, the top of the range the built-in generator also stays under.
    if (mRandom) return std::clamp(mRandom(), 0.0f, 0.99999f);
    // Relies on unsigned wraparound at 32 bits. The top 24 bits are used because a float holds
    // them exactly: the largest result is 16777215 / 16777216, which does not round up to 1.
    mSeed = mSeed * 1664525u + 1013904223u;
    return float(mSeed >> 8) / float(1u << 24);
}
