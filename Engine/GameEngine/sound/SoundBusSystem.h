#pragma once

#include "GameEngine/core/Symbol.h"

#include <map>
#include <string>

// What the tree of buses is made of: a description per bus with its children by name, and the holder of the
// whole tree with the map from sounds to the bus they play on.
namespace SoundBusSystem {

struct BusDescription {
    std::map<std::string, BusDescription> children;
    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;
    float fHighPassFrequencyCutoff = 0.0f;
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
};

struct BusHolder {
    BusDescription masterBus;
    std::map<Symbol, Symbol> assetMap; // sound resource -> bus name
};

// The description of a bus nobody described.
const BusDescription& DefaultBusDescription();

} // namespace SoundBusSystem
