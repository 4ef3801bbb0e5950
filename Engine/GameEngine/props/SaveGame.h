#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// A saved game ("default.save" in a saved-game bundle): what the running game needs to go on after a load.
// The bundle also carries one ".prop" resource per name in mRuntimePropNames.
class SaveGame {
public:
    // Where one agent stood when the game was saved, when that was away from its scene start.
    struct AgentInfo {
        Symbol mAgentName;
        Vector3 mPosition{0.0f, 0.0f, 0.0f};
        Quaternion mQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        Symbol mAttachedToNode; // a bone of that agent; empty for the agent's own node
    };

    String mLuaDoFile;                 // the script the load runs
    DCArray<AgentInfo> mAgentInfo;
    Set<Symbol> mRuntimePropNames;     // runtime sets stored in the bundle under these names
    Set<Symbol> mEnabledDynamicSets;   // bootable resource sets that were enabled
};

template <>
struct MetaTypeName<SaveGame::AgentInfo> {
    static constexpr auto kName = MetaName("SaveGame::AgentInfo");
};
template <>
struct MetaTypeSetUp<SaveGame::AgentInfo> {
    static void Describe(MetaTypeBuilder<SaveGame::AgentInfo>& b);
};
template <>
struct MetaTypeName<SaveGame> {
    static constexpr auto kName = MetaName("SaveGame");
};
template <>
struct MetaTypeSetUp<SaveGame> {
    static void Describe(MetaTypeBuilder<SaveGame>& b);
};
