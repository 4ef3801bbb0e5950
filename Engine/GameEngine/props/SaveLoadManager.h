#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/props/SaveIndicator.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/stream/DataStream.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

class HandleObjectInfo;
class PropertySet;
class ResourceBundle;
class ResourceConcreteLocation;
class ResourcePatchSet;

// The save/load manager: carries out the two requests that replace the whole game state (start a new game,
// load a saved game) at one fixed point of the frame, writes saved games into bundles, owns the runtime
// property sets (in-memory sets made by name, which saved games carry) and hosts the save indicator.
//
// Life: Create (engine start, after the game-logic set exists, before the script manager); every frame the
// pending-agent step calls ApplyAgentPlacements and then the frame calls Update; Destroy (engine shutdown:
// the indicator gives back its frames, every runtime set is emptied and may be dropped by the object cache,
// the current save bundle is let go).
//
// Requests only record what is asked; Update carries it out. A request that cannot be carried out (a saved
// game that does not read back whole, a new-game script with no bundle to load) fails once, with a console
// message, before anything of the running game is touched.
//
// Main thread only; the indicator guards its own fields.
class SaveLoadManager {
public:
    using PatchSetBatch = std::set<Ptr<ResourcePatchSet>>;

    static void Create();
    static void Destroy();
    static SaveLoadManager* Get() { return spManager; }

    // Scripts' requests. A later request replaces an earlier one of the same frame.
    static void RequestNewGame(const String& script, const std::vector<Symbol>& patchSets);
    static void RequestLoad(const Handle<ResourceBundle>& bundle);
    // The frame's step: true when a new game or a load was carried out.
    static bool Update();

    // Disables every set of `disable`, then enables every set of `enable`.
    static void ApplyPatchSetChanges(const PatchSetBatch& disable, const PatchSetBatch& enable);

    // Empties every runtime set (keys and key callbacks; the saved-game exclusion is cleared). With
    // releaseAll the sets also lose their keep-loaded mark, so that the object cache may drop them.
    static void ClearRuntimeProperties(bool releaseAll);

    // Fills the loaded bundle with the running game (in memory; nothing is written to storage). The bundle
    // becomes the pending save bundle.
    static bool WriteSaveGame(const Handle<ResourceBundle>& target);
    // Fills the bundle at the address and writes it: the old file is replaced only by a complete new one,
    // and the answer is true only once the new file is in place.
    static bool SaveGameToFile(const ResourceAddressString& address);
    // The address of the file of that name in the location.
    static ResourceAddressString FileAddress(ResourceConcreteLocation& location, const String& file);
    // Places the agents of the last load that exist by now; the others wait for a later frame.
    static void ApplyAgentPlacements();

    // The bundle the running game was last loaded from or saved into (unchanged runtime sets are carried
    // over from it), and the bundle the last WriteSaveGame filled.
    static const HandleLock<ResourceBundle>& GetCurrentSaveBundle();
    static const HandleLock<ResourceBundle>& GetPendingSaveBundle();

    // The indicator of the running manager, or null.
    static SaveIndicator* GetSaveIndicator() { return spManager ? &spManager->mSaveIndicator : nullptr; }

    // State for the script layer and tests.
    const Handle<SaveGame>& GetLoadedSaveGame() const { return mhLoadedSaveGame; }
    const DCArray<SaveGame::AgentInfo>& GetPendingPlacements() const { return mPendingPlacements; }
    bool HasPendingRequest() const { return !mNewGameScript.empty() || !mhPendingLoad.IsEmpty(); }

    SaveLoadManager() = default;

private:
    struct PatchPlan;
    void ForgetRequest();
    // Reads the pending load whole before anything changes: false (with a message) when it does not.
    bool PrepareLoad(HandleLock<ResourceBundle>& bundleLock, HandleLock<SaveGame>& saveLock,
                     std::vector<std::pair<Symbol, std::unique_ptr<PropertySet>>>& sets);
    void ResetRunningGame();
    void PlanPatchSets(PatchPlan& plan, const std::vector<Symbol>& wanted, const char* eventKey);
    void RestoreRuntimeSets(std::vector<std::pair<Symbol, std::unique_ptr<PropertySet>>>& sets);

    String mNewGameScript;
    Handle<ResourceBundle> mhPendingLoad;
    Handle<SaveGame> mhLoadedSaveGame;
    DCArray<SaveGame::AgentInfo> mPendingPlacements;
    std::vector<Symbol> mNewGamePatchSets;
    SaveIndicator mSaveIndicator;
    // What the current save bundle was before a load request: a load that fails goes back to it.
    Handle<ResourceBundle> mhSaveBundleBeforeLoad;
    // A save's list of runtime sets and of their names, emptied after each save: their room is kept for the
    // next one.
    std::vector<Handle<PropertySet>> mSaveSets;
    std::vector<Symbol> mSaveNames;

    static inline SaveLoadManager* spManager = nullptr;
};

// The runtime set of the name ("oxcache" address), made empty (runtime and modified marks set) when no set
// of that name is loaded; its record is kept loaded. Empty when the handle table does not exist.
Handle<PropertySet> GetOrCreateCachePropertySet(const Symbol& name);
// The record that holds the name for a resource that is no property set (no runtime set can take the name),
// or null.
HandleObjectInfo* RecordOfAnotherType(const Symbol& name);
// Lets the object cache drop the runtime set at its next reclaim.
void ReleaseCachePropertySet(const Handle<PropertySet>& handle);
// Reads a property set stored as a ".prop" stream into `set` (its keys are replaced). False, with the set
// emptied, when the bytes are no whole property set.
bool ReadStoredPropertySet(const Ptr<DataStream>& bytes, PropertySet& set);
