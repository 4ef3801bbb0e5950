/*
 * Keeps event banks loaded while somebody owns them. The add and remove calls edit the map of
 * owners and raise mbDirty, without touching a bank. UpdateBanks then does the work in one pass:
 * it drops elements with no owner and loads what is missing. Clear works at once and does not wait
 * for an update.
 */
#include "GameEngine/sound/audiothread/EventBankMap.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/sound/SoundAudioThread.h"

#include "Host/audio/AudioEventSystem.h"

namespace SoundSystemInternal::AudioThread {

const Symbol& EventBankMap::DialogOwner() {
    static const Symbol owner("__INTERNAL__DIALOG__");
    return owner;
}

void EventBankMap::AddBankOwner(const SampleDataCache::Key& key, const Symbol& owner) {
    mElements[key].mOwners.insert(owner);
    mbDirty = true;
}

// The element stays, even with no owner left, until UpdateBanks erases it. A bank given up and
// taken again between two updates is therefore not unloaded.
void EventBankMap::RemoveBankOwner(const SampleDataCache::Key& key, const Symbol& owner) {
    auto found = mElements.find(key);
    if (found != mElements.end()) found->second.mOwners.erase(owner);
    mbDirty = true;
}

void EventBankMap::RemoveBankOwnerByName(const Symbol& bank, const Symbol& owner) {
    for (auto& [key, element] : mElements)
        if (key.mResource == bank) {
            element.mOwners.erase(owner);
            break;
        }
    mbDirty = true;
}

void EventBankMap::RemoveOwnerFromAllBanks(const Symbol& owner) {
    for (auto& [key, element] : mElements) element.mOwners.erase(owner);
    mbDirty = true;
}

bool EventBankMap::UpdateBanks(AudioEventSystem& events, const AudioFileCallbacks& files) {
    if (!mbDirty) return false;
    mbDirty = false;
    bool changed = false;
    // Unloading comes before loading, so banks on their way out are gone before new ones open.
    // erase returns the next iterator, which keeps the walk valid.
    for (auto it = mElements.begin(); it != mElements.end();) {
        if (!it->second.mOwners.empty()) {
            ++it;
            continue;
        }
        if (it->second.mpBank && events.IsBankLoaded(it->second.mpBank)) events.UnloadBank(it->second.mpBank);
        it = mElements.erase(it);
        changed = true;
    }
    for (auto& [key, element] : mElements) {
        // A recorded bank that the event system no longer has loaded counts as missing: its
        // pointer is dropped and the file is loaded again.
        if (element.mpBank && events.IsBankLoaded(element.mpBank)) continue;
        element.mpBank = nullptr;
        std::string error;
        AudioBank* bank = nullptr;
        const std::string path = SoundFileName(key.mLocation, key.mResource);
        if (events.LoadBankFile(path, files, &bank, &error) == eAudioOk && bank) {
            element.mpBank = bank;
            changed = true;
        } else {
            ConsoleMessage(1, "Sound", "bank %s did not load%s%s", key.mResource.ToNameText(),
                           error.empty() ? "" : ": ", error.c_str());
        }
    }
    return changed;
}

void EventBankMap::Clear(AudioEventSystem* events) {
    // With a null events nothing is unloaded and the map is only emptied.
    for (auto& [key, element] : mElements)
        if (events && element.mpBank && events->IsBankLoaded(element.mpBank)) events->UnloadBank(element.mpBank);
    mElements.clear();
    mbDirty = false;
}

} // namespace SoundSystemInternal::AudioThread
