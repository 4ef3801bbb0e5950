/*
 * Loads and unloads dialog banks per owner, keeping the main thread's tables in step with what the
 * audio thread is told. mWaveMaps holds each owner's wave maps with the bank they came from, and
 * mDialogBanks the banks each owner asked for. A change to the wave maps is made first, with the
 * audio thread parked, and only then is the bank message posted to the frame queue. The length
 * queries at the end read the same wave maps.
 */
#include "GameEngine/sound/SoundSystem.h"

#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/sound/SoundMessages.h"

#include <string>

namespace {

Symbol LocationOf(const Symbol& bank) {
    Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::LocateConcrete(bank);
    return found ? found->GetName() : Symbol();
}

} // namespace

void SoundSystem::LoadDialogSoundBank(const Symbol& owner, const Symbol& bank) {
    if (mbDisabled) return;
    const Symbol location = LocationOf(bank);
    if (location.IsEmpty()) return;
    mDialogBanks[owner].insert(bank);
    // Another owner's wave map of this bank is shared.
    std::shared_ptr<const SoundBankWaveMap> shared;
    // One map object serves all owners of a bank. Each owner's entry holds a shared pointer, so
    // the map is freed when the last entry goes.
    for (const auto& [name, waveMaps] : mWaveMaps) {
        for (const auto& [waveMap, from] : waveMaps)
            if (from == bank) {
                shared = waveMap;
                break;
            }
        if (shared) break;
    }
    // Cleared when this owner already has the bank or its wave map cannot be loaded; then nothing
    // is posted. A second owner of a loaded bank does post, so load messages go out per owner, not
    // per bank.
    bool post = true;
    auto change = [&] {
        auto& waveMaps = mWaveMaps[owner];
        for (const auto& [waveMap, from] : waveMaps)
            if (from == bank) {
                post = false;
                return;
            }
        if (!shared) {
            Symbol name = bank;
            // The suffix is added without a dot: "voices.bank" gives "voices.bankwavemap".
            name.Concat("wavemap");
            Handle<SoundBankWaveMap> file(name);
            const SoundBankWaveMap* loaded = file.GetObject();
            if (!loaded) {
                post = false;
                // Indexing by owner above may have just created an empty entry, which must not
                // outlive a failed load. The reference waveMaps is dead after the erase, hence the
                // immediate return.
                if (waveMaps.empty()) mWaveMaps.erase(owner);
                return;
            }
            // The map is copied out of the resource, so the entries do not depend on the handle's
            // object staying loaded.
            shared = std::make_shared<const SoundBankWaveMap>(*loaded);
        }
        waveMaps.emplace(shared, bank);
    };
    // The audio thread's dialog channels read the maps: they change while it is parked.
    if (!SynchronizeAudioThread([&](SoundSystemInternal::AudioThread::AudioContext&) { change(); })) change();
    if (!post) return;
    mbBanksSettled = false;
    mbBankCountChanged = true;
    Symbol payload[3] = {bank, location, Symbol()};
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().LoadDialogSoundBank, payload, sizeof(payload));
}

void SoundSystem::UnloadDialogSoundBank(const Symbol& owner, const Symbol& bank) {
    if (mbDisabled) return;
    auto own = mWaveMaps.find(owner);
    if (own == mWaveMaps.end()) return;
    auto entry = own->second.begin();
    while (entry != own->second.end() && entry->second != bank) ++entry;
    if (entry == own->second.end()) return;
    auto banks = mDialogBanks.find(owner);
    if (banks != mDialogBanks.end()) {
        banks->second.erase(bank);
        if (banks->second.empty()) mDialogBanks.erase(banks);
    }
    // Uses the iterators found above, so nothing may alter mWaveMaps before it runs. The wave map
    // goes first, then the owner if that was its last.
    auto change = [&] {
        own->second.erase(entry);
        if (own->second.empty()) mWaveMaps.erase(own);
    };
    // A false result is taken to mean the change was not made, so it is made here. It must run
    // exactly once, since a second run would erase through a dead iterator.
    if (!SynchronizeAudioThread([&](SoundSystemInternal::AudioThread::AudioContext&) { change(); })) change();
    // Raised before the location check, because the maps have changed even when the bank's file
    // can no longer be found and no message is sent.
    mbBankCountChanged = true;
    const Symbol location = LocationOf(bank);
    if (location.IsEmpty()) return;
    Symbol payload[3] = {bank, location, Symbol()};
    mAudio.mFrameQueue.Post(SoundMessageKinds::Get().UnloadDialogSoundBank, payload, sizeof(payload));
}

float SoundSystem::GetWaveLengthById(int32_t id) const {
    // The id is named as unsigned, so -1 becomes "4294967295.wav" and no name carries a minus
    // sign.
    const std::string name = std::to_string(static_cast<uint32_t>(id)) + ".wav";
    return GetWaveLengthByName(Symbol(name.c_str()));
}

float SoundSystem::GetWaveLengthByName(const Symbol& line) const {
    const SoundBankWaveMapEntry* entry = FindDialogWave(mWaveMaps, Symbol(), line);
    return entry ? entry->fLengthSeconds : 0.0f;
}
