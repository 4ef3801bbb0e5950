#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <map>
#include <memory>

// One line of a dialog sound bank: its length and its file name inside the bank.
struct SoundBankWaveMapEntry {
    float fLengthSeconds = 0.0f;
    String strFileName;
};

// The lines a dialog sound bank holds, by line name ("<bank>.bankwavemap").
struct SoundBankWaveMap {
    Map<Symbol, SoundBankWaveMapEntry> mWaveMap;
};

// Dialog banks by owner (a speaking agent's name): each owner's wave maps, shared between owners holding the
// same bank, with the bank each came from. Ordered by owner, then by wave map address.
using SoundWaveMapsByOwner = std::map<Symbol, std::map<std::shared_ptr<const SoundBankWaveMap>, Symbol>>;

// The owner's wave maps first (when the owner is not empty), then every owner's in order; null when none lists
// the line.
const SoundBankWaveMapEntry* FindDialogWave(const SoundWaveMapsByOwner& maps, const Symbol& owner,
                                            const Symbol& line);

template <>
struct MetaTypeName<SoundBankWaveMapEntry> {
    static constexpr auto kName = MetaName("SoundBankWaveMapEntry");
};
template <>
struct MetaTypeSetUp<SoundBankWaveMapEntry> {
    static void Describe(MetaTypeBuilder<SoundBankWaveMapEntry>& b);
};
template <>
struct MetaTypeName<SoundBankWaveMap> {
    static constexpr auto kName = MetaName("SoundBankWaveMap");
};
template <>
struct MetaTypeSetUp<SoundBankWaveMap> {
    static void Describe(MetaTypeBuilder<SoundBankWaveMap>& b);
};
