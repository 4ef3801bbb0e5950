#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/props/SaveGame.h"

class PropertySet;

// What the save/load manager asks of the groups above it: the script manager, the scenes and their agents,
// the dialogs, the input mappers, playback and the player's preferences. The program installs its implementation at
// start-up, before the manager is created, and takes it away at shutdown, after the manager is gone. Until
// then this base answers: no scripts, no scenes, no agents, nothing to stop or save.
//
// Main thread only.
class SaveLoadServices {
public:
    virtual ~SaveLoadServices() = default;

    // The script the running game was started from; the script a new game or a load runs next (loaded: it
    // resumes a saved game).
    virtual String CurrentScriptName() { return String(); }
    virtual void SetPendingScript(const String& name, bool loaded) {
        (void)name;
        (void)loaded;
    }

    // The steps that tear the running game down before a new game or a load, in the order the manager
    // calls them.
    virtual void ResetDialogs() {}
    virtual void CollectScriptGarbage() {}
    // The bus values of the game that ends go back to rest while its agents still live.
    virtual void ResetAudioBuses() {}
    virtual void RemoveAllScenes() {}
    virtual void ShutdownScripts() {}
    virtual void DeactivateInputMappers() {}
    // The language searches by resource name form their file pattern again at their next use, with the language
    // of the game that comes.
    virtual void ResetLanguageSearches() {}
    virtual void StopAllPlayback() {}

    // Scenes and dialogs no longer in use leave the object cache (patch sets change where they load from).
    virtual void UnloadUnusedScenesAndDialogs() {}

    // The placement of every agent that stands away from its start, appended to `out`.
    virtual void RecordAgentPlacements(DCArray<SaveGame::AgentInfo>& out) { (void)out; }
    // Puts the agent back where the saved game had it; false while the agent does not exist yet.
    virtual bool PlaceAgent(const SaveGame::AgentInfo& info) {
        (void)info;
        return false;
    }

    // An agent's runtime set whose only key is its visibility, equal to the visibility it starts with: such
    // a set is not saved.
    virtual bool HoldsOnlyStartVisibility(PropertySet& set) {
        (void)set;
        return false;
    }

    // Writes the player's preferences after a save, when there are any.
    virtual void SavePreferences() {}

    // The installed services, or the base that answers for none.
    static SaveLoadServices& Get();
    // Null puts the base back. Start-up and shutdown only.
    static void Install(SaveLoadServices* services);
};
