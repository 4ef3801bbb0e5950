#pragma once

#include "GameEngine/dlg/model/DlgSystem.h"

// The dialog-tree system. The manager comes with the runtime: starting it does nothing yet.
inline void InitDlgSystem() {}

class DlgManager {
public:
    static void Destroy() {}
    // Ends every running dialog (a new game or a load replaces the game).
    static void ResetRunningDialogs() {}
    // Empties the tool-note table.
    static void ClearToolNotes() {}
};
