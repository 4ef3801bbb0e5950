#pragma once

#include <vector>

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/resource/UID.h"
#include "GameEngine/scene/Periodic.h"

class PropertySet;

// The in-memory set that holds every dialog's stored run-time values.
inline constexpr const char kDlgStatePropsName[] = "all_dlg_state.prop";

// The dialog-tree system's start-up: makes the manager, registers the chain contexts and the node and child
// kinds. The engine calls it only when the system is on; a second call keeps the manager and refills the
// registries.
void InitDlgSystem();
// The system's shutdown (DlgManager::Destroy).
void ShutdownDlgSystem();

// The dialogs every script starts: the program's one top-level executor, stepped once a frame. It hands out
// run ids and keeps the process-wide dialog callbacks. Stops asked for while it steps its dialogs are queued
// and carried out, in call order, once the step is over.
class DlgManager : public DlgExecutor, public UID::Generator, public Periodic {
public:
    struct StopCommand {
        int32_t mInstanceID = -1;
        bool mbRemoveNow = true;
        bool mbCallInstanceCallbacks = false;
    };

    DlgManager();
    ~DlgManager() override;

    // The running manager; none before start-up and after shutdown.
    static DlgManager* Instance() { return spInstance; }
    // The system's shutdown: the callbacks cleared, every dialog removed, the kind registries emptied.
    static void Destroy();
    // Ends every running dialog and empties the exchange agent remap (a new game, a load, all scenes gone).
    static void ResetRunningDialogs();
    // Shutdown's step for the tool notes: the engine keeps none of its own (the note editor's are files), so
    // there is nothing to empty.
    static void ClearToolNotes() {}
    // Forgets every dialog's stored run-time values: the keys and parents of "all_dlg_state.prop", when it
    // is held.
    static void ClearRuntimeState();
    // The cached "all_dlg_state.prop", made empty when absent; null without a handle table.
    static PropertySet* GetStateProps();

    void StopDlg(int32_t id, bool removeNow, bool callInstanceCallbacks) override;
    void OnInstanceStarted(const Ptr<DlgInstance>& instance) override;
    void OnInstanceEnded(const Ptr<DlgInstance>& instance) override;
    // Running Script nodes drop their threads (the script state is closing).
    void ReleaseScriptThreads();
    // The Periodic step: offered choices, one executor pass, then the queued stops.
    void Update() override;

    // Bit 0: language-line aliases are followed to the end of their chain.
    enum : uint32_t { eAllowEndlessLangAliasChain = 0x1 };

    bool mbStarted = false;
    int32_t mExecutingContextID = -1;
    uint32_t mBehaviorFlags = 0;
    bool mbInUpdate = false;
    std::vector<StopCommand> mStopCommands;
    // The runs whose offers the last update checked, kept so a frame allocates nothing.
    std::vector<Ptr<DlgInstance>> mChoicesWalkBuffer;

private:
    static inline DlgManager* spInstance = nullptr;
    // Set by Destroy: runs removed at shutdown wake no scripts (the script state may be closing too).
    bool mbShuttingDown = false;
};

// Called with a run's id: choices offered and changed (the choices runtime), dialogs begun and ended.
extern Callbacks gDlgChoicesAvailableCallbacks;
extern Callbacks gDlgChoicesChangedCallbacks;
extern Callbacks gDlgBeginCallbacks;
extern Callbacks gDlgEndCallbacks;
