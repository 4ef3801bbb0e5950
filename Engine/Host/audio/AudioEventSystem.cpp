#include "Host/audio/AudioEventSystem.h"

#include <algorithm>

const AudioUserProperty* AudioEventDescription::GetUserProperty(const std::string& name) const {
    if (!mpEvent) return nullptr;
    for (const AudioUserProperty& p : mpEvent->mUserProperties)
        if (p.mName == name) return &p;
    return nullptr;
}

bool AudioBank::HoldsEvent(const AudioGuid& guid) const {
    for (const AudioBankEvent& e : mData.mEvents)
        if (e.mGuid == guid) return true;
    for (const AudioBankSnapshot& s : mData.mSnapshots)
        if (s.mGuid == guid) return true;
    return false;
}

AudioResult AudioEventSystem::LoadBankMemory(const std::string& name, const uint8_t* bytes, size_t size,
                                             AudioBank** bank, std::string* error) {
    if (bank) *bank = nullptr;
    for (const auto& loaded : mBanks)
        if (loaded->mName == name) {
            if (bank) *bank = loaded.get();
            return eAudioOk;
        }
    auto made = std::make_unique<AudioBank>();
    made->mName = name;
    if (!made->mData.Read(bytes, size, error)) return eAudioFormat;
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
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint64_t at = 0;
    while (at < size) {
        uint32_t read = 0;
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - at, 1u << 20));
        result = files.mRead(handle, at, bytes.data() + at, want, &read, files.mpUser);
        at += read;
        if (read == 0 || (result != eAudioOk && result != eAudioFileEnd)) break;
    }
    files.mClose(handle, files.mpUser);
    if (at != size) {
        if (error) *error = "short read";
        return eAudioFileBad;
    }
    return LoadBankMemory(name, bytes.data(), bytes.size(), bank, error);
}

AudioResult AudioEventSystem::UnloadBank(AudioBank* bank) {
    auto found = std::find_if(mBanks.begin(), mBanks.end(), [bank](const auto& b) { return b.get() == bank; });
    if (found == mBanks.end()) return eAudioInvalidHandle;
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
template <class T>
void SortKeepingLatest(std::vector<std::pair<AudioGuid, const T*>>& index) {
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t out = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        if (i + 1 < index.size() && index[i + 1].first == index[i].first) continue;
        index[out++] = index[i];
    }
    index.resize(out);
}

} // namespace

template <class T>
const T* AudioEventSystem::Find(const Index<T>& index, const AudioGuid& guid) {
    auto found = std::lower_bound(index.begin(), index.end(), guid,
                                  [](const auto& entry, const AudioGuid& g) { return entry.first < g; });
    return found != index.end() && found->first == guid ? found->second : nullptr;
}

void AudioEventSystem::Reindex() {
    mEvents.clear();
    mSnapshots.clear();
    mBusData.clear();
    for (const auto& bank : mBanks) {
        for (const AudioBankEvent& e : bank->mData.mEvents) mEvents.emplace_back(e.mGuid, &e);
        for (const AudioBankSnapshot& s : bank->mData.mSnapshots) mSnapshots.emplace_back(s.mGuid, &s);
        for (const AudioBankBus& b : bank->mData.mBuses) mBusData.emplace_back(b.mGuid, &b);
    }
    SortKeepingLatest(mEvents);
    SortKeepingLatest(mSnapshots);
    SortKeepingLatest(mBusData);
    for (auto& [guid, bus] : mBuses) bus->mbValid = false;
    for (const auto& [guid, data] : mBusData) {
        auto& bus = mBuses[guid];
        if (!bus) {
            bus = std::make_unique<AudioBus>();
            bus->mGuid = guid;
        }
        bus->mbValid = true;
    }
}

std::string AudioEventSystem::LookupPath(const AudioGuid& guid) const {
    if (const AudioBankEvent* e = Find(mEvents, guid)) return e->mPath;
    if (const AudioBankSnapshot* s = Find(mSnapshots, guid)) return s->mPath;
    if (const AudioBankBus* b = Find(mBusData, guid)) return b->mPath;
    return std::string();
}

AudioEventDescription AudioEventSystem::GetEventByID(const AudioGuid& guid) const {
    AudioEventDescription description;
    description.mGuid = guid;
    description.mpEvent = Find(mEvents, guid);
    return description;
}

const AudioBankSnapshot* AudioEventSystem::GetSnapshotByID(const AudioGuid& guid) const {
    return Find(mSnapshots, guid);
}

AudioBus* AudioEventSystem::GetBusByID(const AudioGuid& guid) {
    auto found = mBuses.find(guid);
    return found == mBuses.end() || !found->second->mbValid ? nullptr : found->second.get();
}

bool AudioEventSystem::GetSoundInfo(const std::string& key, AudioSoundInfo* info) const {
    for (auto bank = mBanks.rbegin(); bank != mBanks.rend(); ++bank)
        for (const AudioBankSample& s : (*bank)->mData.mSamples)
            if (s.mKey == key) {
                if (info) *info = {bank->get(), s.mOffset, s.mSize};
                return true;
            }
    return false;
}
