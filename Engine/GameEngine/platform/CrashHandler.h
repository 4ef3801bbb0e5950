#pragma once

// The crash handler that writes a dump when the program crashes.
//
// Not built yet: nothing is installed.
inline void CrashHandlerInstall() {}
