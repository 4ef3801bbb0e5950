#pragma once

#include <string>

// The running program's file: its full path (UTF-8), or empty when the system does not tell.
std::string OsExecutablePath();

// Other programs started by the engine. Programs are found through PATH and get their arguments as a
// vector: no shell ever reads them, so no argument can change what runs.

// Starts argv[0] with the argument vector (null-terminated); its standard input is /dev/null. Answers the
// child's process id, or -1 when it could not be started.
int OsSpawn(const char* const* argv);
// Waits for a child that OsSpawn started. False when the id is not such a child; exitCode is the exit
// status, or 128 + the signal that ended it.
bool OsWaitForChild(int pid, int& exitCode);
// Collects the children of OsSpawn that have ended, without waiting, so that none is left a zombie.
void OsReapChildren();
