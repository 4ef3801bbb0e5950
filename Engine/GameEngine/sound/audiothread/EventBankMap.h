#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"

#include "Host/audio/AudioTypes.h"

#include <map>
#include <set>

class AudioBank;
class AudioEventSystem;

namespace SoundSystemInternal::AudioThread {

// The audio thread's event banks: each bank with the owners that hold it. A bank loads in the first update after
// it gains an owner and goes in the first update that finds it without one. Audio thread only.
class EventBankMap {
public:
    // Dialog banks are held under this owner.
    static const Symbol& DialogOwner();

    struct Element {
        AudioBank* mpBank = nullptr;
        std::set<Symbol> mOwners;
    };

    void AddBankOwner(const SampleDataCache::Key& key, const Symbol& owner);
    void RemoveBankOwner(const SampleDataCache::Key& key, const Symbol& owner);
    // The first element in key order whose bank name matches.
    void RemoveBankOwnerByName(const Symbol& bank, const Symbol& owner);
    void RemoveOwnerFromAllBanks(const Symbol& owner);

    // Unloads banks nobody holds and loads those not loaded yet (a load that fails is tried again by the next
    // update that finds the owners changed). True when the set of loaded banks changed.
    bool UpdateBanks(AudioEventSystem& events, const AudioFileCallbacks& files);
    // Unloads every bank and forgets every element.
    void Clear(AudioEventSystem* events);

    const std::map<SampleDataCache::Key, Element>& GetElements() const { return mElements; }

private:
    std::map<SampleDataCache::Key, Element> mElements;
    bool mbDirty = false;
};

} // namespace SoundSystemInternal::AudioThread
