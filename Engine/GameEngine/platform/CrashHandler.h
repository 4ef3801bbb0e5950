#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

#include <cstdint>

// Crash reports. At start-up the engine clears old reports out of its crash folder ("Crashes/" below the
// user's folder), keeping the three newest, then installs a handler that writes a report there when the
// program crashes: the signal, the build id, the build's comment line and a backtrace.
//
// The environment variable "OAKHOLLOW_ENABLE_FULLDUMP" starting with '1' asks for a core dump as well, where
// the system allows one.

namespace CrashReports {

constexpr const char* kFolderName = "Crashes/";
constexpr const char* kFilePrefix = "crash-";
constexpr const char* kFileSuffix = ".txt";
constexpr const char* kFullDumpVariable = "OAKHOLLOW_ENABLE_FULLDUMP";
constexpr int32_t kKeptReports = 3;

// The build's source revision: hexadecimal text.
const char* GetSourceRevision();
// The build id of a revision: its first four characters read as a hexadecimal number (as far as they are
// hexadecimal digits); "1a2b..." gives 0x1A2B.
uint32_t BuildIdFromRevision(const char* revision);
// "<build name> - Autobuild - <revision>", the comment line of every report.
String GetDumpComment();
// Whether a value of the full-dump switch selects a full dump: its first character is '1'. Null is unset.
bool IsFullDumpRequested(const char* value);
// Whether a file name is one of the engine's crash reports ("crash-<digits>-<digits>.txt").
bool IsReportName(const char* name);
// Deletes all but the kept newest crash reports of the folder (by modification time, then name); other files
// and folders are never touched. Answers the names deleted.
DCArray<String> RemoveOldReports(const String& folder, int32_t keep = kKeptReports);
// The crash folder of this user; empty when there is no user's folder.
String GetFolder();

} // namespace CrashReports

// Clears old reports and installs the handler; false when the program runs without crash reports (no user's
// folder, no folder could be made). Start-up continues either way.
bool CrashHandlerInstall();
