#pragma once

#include "GameEngine/dlg/model/DlgSystem.h"

class PropertySet;

// The in-memory set that holds every dialog's stored run-time values.
inline constexpr const char kDlgStatePropsName[] = "all_dlg_state.prop";

// The dialog-tree system's start-up: registers the node and child kinds (the engine calls it only when the
// system is on). The manager itself comes with the runtime.
void InitDlgSystem();

class DlgManager {
public:
    // The running manager; none until the runtime exists.
    static DlgManager* Instance() { return nullptr; }
    // The system's shutdown: empties the kind registries.
    static void Destroy();
    // Ends every running dialog (a new game or a load replaces the game).
    static void ResetRunningDialogs() {}
    // Empties the tool-note table.
    static void ClearToolNotes() {}
    // Forgets every dialog's stored run-time values: the keys and parents of "all_dlg_state.prop", when it
    // is held.
    static void ClearRuntimeState();
    // The cached "all_dlg_state.prop", made empty when absent; null without a handle table.
    static PropertySet* GetStateProps();

    // Bit 0: language-line aliases are followed to the end of their chain.
    enum : uint32_t { eAllowEndlessLangAliasChain = 0x1 };
    uint32_t mBehaviorFlags = 0;
};
