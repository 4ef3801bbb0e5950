#pragma once

#include <cstdint>

// Whether the project runs the dialog-tree system (version 2) or the legacy dialogs, and the switches that
// belong to the dialog system.

// The project's set that names the system, and its key.
inline constexpr const char kDlgSystemInfoFile[] = "dialog_system_info.prop";
inline constexpr const char kDlgSystemVersionKey[] = "Dialog System Version";
inline constexpr int32_t kDlgSystemVersion2 = 2;

// Preference keys of the dialog system.
inline constexpr const char kDlgPrefEnable20System[] = "Enable Dialog System 2.0";
inline constexpr const char kDlgPrefChoicePresentationProps[] = "Choice Presentation Properties";
inline constexpr const char kDlgPrefDebuggingMode[] = "Dialog Debugging Mode";

// True when the cached version is 2. The first call reads "Dialog System Version" from the project's
// "dialog_system_info.prop" (parents searched); a missing file, a set that does not load or a missing key
// leave the legacy system (1). Later calls only compare: the file is read once per process.
bool IsDlg20SystemEnabled();
// The version the program's command line chose in place of the project's file (1 or 2; 0 reads the file
// again). Set before the first question; forgetting the cached version keeps it.
void SetDlgSystemVersionOverride(int32_t version);
// Turns the system on for the rest of the process (the manager starts at the next engine start-up);
// turning it off once it is on is refused with a console line.
void DlgEnable20System(bool enable);

// The blocking flag Script nodes take when they are constructed. Read on loader threads too.
void SetDlgScriptNodeBlockingDefault(bool blocking);
bool GetDlgScriptNodeBlockingDefault();

// The process-wide dialog debugging flag of the preferences; nothing depends on it.
void SetDlgDebuggingMode(bool on);
bool GetDlgDebuggingMode();

// Forgets the cached version so that the next question reads the project again. Only tests use it: a
// running engine keeps the value across restarts.
void ForgetDlgSystemVersion();
