#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// Name patterns of sounds ("acol"). Read and written with the files that carry them; nothing evaluates them at
// run time.
struct AssetCollection {
    DCArray<String> mIncludeMasks;
    DCArray<String> mExcludeMasks;
    String mPreFilter;
};

// What the tree of buses is made of: a description per bus with its children by name, and the holder of the
// whole tree with the map from sounds to the bus they play on ("master.audiobus").
namespace SoundBusSystem {

struct BusDescription {
    Map<String, BusDescription> children;
    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;
    float fHighPassFrequencyCutoff = 0.0f;
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
    AssetCollection autoAssignPatternCollection;
};

struct BusHolder {
    BusDescription masterBus;
    Map<Symbol, Symbol> assetMap; // sound resource -> bus name
};

// The description of a bus nobody described.
const BusDescription& DefaultBusDescription();

} // namespace SoundBusSystem

template <>
struct MetaTypeName<AssetCollection> {
    static constexpr auto kName = MetaName("AssetCollection");
};
template <>
struct MetaTypeSetUp<AssetCollection> {
    static void Describe(MetaTypeBuilder<AssetCollection>& b);
};
template <>
struct MetaTypeName<SoundBusSystem::BusDescription> {
    static constexpr auto kName = MetaName("SoundBusSystem::BusDescription");
};
template <>
struct MetaTypeSetUp<SoundBusSystem::BusDescription> {
    static void Describe(MetaTypeBuilder<SoundBusSystem::BusDescription>& b);
};
template <>
struct MetaTypeName<SoundBusSystem::BusHolder> {
    static constexpr auto kName = MetaName("SoundBusSystem::BusHolder");
};
template <>
struct MetaTypeSetUp<SoundBusSystem::BusHolder> {
    static void Describe(MetaTypeBuilder<SoundBusSystem::BusHolder>& b);
};
