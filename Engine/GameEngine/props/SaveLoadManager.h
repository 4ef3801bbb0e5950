#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/props/SaveIndicator.h"
#include "GameEngine/resource/Handle.h"

class PropertySet;

// The save/load manager: owner of the runtime property sets (in-memory sets made by name, which saved games
// carry) and host of the save indicator. One instance per engine run, reached through Get(); every static
// operation does nothing (or answers false) while it does not exist.
//
// Life: Create (engine start, after the game-logic set exists, before the script manager), Update once per
// frame, Destroy (engine shutdown: the indicator gives back its frames, every runtime set is emptied and
// may be dropped by the object cache).
//
// Main thread only; the indicator guards its own fields.
class SaveLoadManager {
public:
    static void Create();
    static void Destroy();
    static SaveLoadManager* Get() { return spManager; }

    // The frame's step: nothing to carry out yet; answers whether the game state was replaced.
    static bool Update();

    // Empties every runtime set (keys and key callbacks; the saved-game exclusion is cleared). With
    // releaseAll the sets also lose their keep-loaded mark, so that the object cache may drop them.
    static void ClearRuntimeProperties(bool releaseAll);

    // The indicator of the running manager, or null.
    static SaveIndicator* GetSaveIndicator() { return spManager ? &spManager->mSaveIndicator : nullptr; }

    SaveLoadManager() = default;

private:
    SaveIndicator mSaveIndicator;

    static inline SaveLoadManager* spManager = nullptr;
};

// The runtime set of the name ("oxcache" address), made empty (runtime and modified marks set) when no set
// of that name is loaded; its record is kept loaded. Empty when the handle table does not exist.
Handle<PropertySet> GetOrCreateCachePropertySet(const Symbol& name);
// Lets the object cache drop the runtime set at its next reclaim.
void ReleaseCachePropertySet(const Handle<PropertySet>& handle);
