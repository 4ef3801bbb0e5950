#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/resource/Handle.h"

class PropertySet;

// The game-logic set: the one engine-wide property set that holds the story state which rules and dialog
// conditions test. It is the runtime set "runtime_game_logic.prop" (carried by saved games like every
// runtime set), may inherit from one parent (the default named by the preference "Default Game Logic
// Properties", or one a script chooses), and a script may point it at an agent's own property set.
//
// Life: Initialize at engine start (before the save/load manager), ClearHandle at shutdown. Main thread only.
class GameLogic {
public:
    static constexpr const char* kRuntimeSetName = "runtime_game_logic.prop";
    static constexpr const char* kDefaultParentKey = "Default Game Logic Properties";
    // The name under which rules address the game-logic set instead of an agent.
    static constexpr const char* kGameLogicName = "Game Logic";

    // Binds the handle to the runtime set and gives it the default parent named by the preferences (the key
    // is made with the empty text when missing). Without preferences the set starts without a parent.
    static void Initialize(PropertySet* preferences);
    static Handle<PropertySet>& GetPropertySetHandle();
    // Makes the set the only parent of the game-logic set, emptying the game-logic set first; nothing
    // happens when it already is a parent or an ancestor of one.
    static void SetParent(const Handle<PropertySet>& parent);
    // Removes every parent and every key (with its key callbacks) of the game-logic set.
    static void Clear();
    // From now on the game logic is the agent's property set (an empty handle changes nothing).
    static void SetAgent(const HandleBase& agentProperties);
    static void SetChangedCallback(const String& functionName);
    static void ClearHandle();
};
