#pragma once

// The dialog-tree system.
//
// Not built yet: the version-2 dialog system is never enabled and no manager exists.
inline bool IsDlg20SystemEnabled() { return false; }
inline void InitDlgSystem() {}

class DlgManager {
public:
    static void Destroy() {}
    // Ends every running dialog (a new game or a load replaces the game).
    static void ResetRunningDialogs() {}
    // Empties the tool-note table.
    static void ClearToolNotes() {}
};
