/*
 * Registers the wave map resource and its entries with the meta system, and finds a dialog line's
 * entry by searching the owner's maps before everyone else's.
 */
#include "GameEngine/sound/SoundBankWaveMap.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

// Reports success and leaves the object as it is, since a wave map has no field to hold a name.
int32_t AssignNothing(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaTypeSetUp<SoundBankWaveMapEntry>::Describe(MetaTypeBuilder<SoundBankWaveMapEntry>& b) {
    b.Member("fLengthSeconds", &SoundBankWaveMapEntry::fLengthSeconds);
    b.Member("strFileName", &SoundBankWaveMapEntry::strFileName);
}

void MetaTypeSetUp<SoundBankWaveMap>::Describe(MetaTypeBuilder<SoundBankWaveMap>& b) {
    b.Extension("bankwavemap");
    b.Member("mWaveMap", &SoundBankWaveMap::mWaveMap);
    b.Operation(MetaOperation_AssignName, &AssignNothing);
}

const SoundBankWaveMapEntry* FindDialogWave(const SoundWaveMapsByOwner& maps, const Symbol& owner,
                                            const Symbol& line) {
    // The pointer returned points into the wave map's own storage, so it stays good only while
    // that map is alive and unchanged.
    auto lookIn = [&line](const auto& waveMaps) -> const SoundBankWaveMapEntry* {
        for (const auto& [waveMap, bank] : waveMaps) {
            auto found = waveMap->mWaveMap.find(line);
            if (found != waveMap->mWaveMap.end()) return &found->second;
        }
        return nullptr;
    };
    if (!owner.IsEmpty()) {
        auto own = maps.find(owner);
        if (own != maps.end())
            if (const SoundBankWaveMapEntry* entry = lookIn(own->second)) return entry;
    }
    // With several owners listing the line, the one that sorts first wins. The requested owner is
    // passed again here, which changes nothing because its maps have already missed.
    for (const auto& [name, waveMaps] : maps)
        if (const SoundBankWaveMapEntry* entry = lookIn(waveMaps)) return entry;
    return nullptr;
}
