#pragma once

#include <string>

// Crash reports in place of a crash-dump library: a handler for the fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT), running on its own alternate stack so that a blown stack still reports, writes a small text
// report into a folder, then lets the signal end the process as it would have without the handler.
//
// The report's path is fixed at install time; the handler itself only formats into fixed buffers and calls
// open, write and close, so it does not depend on the state of the crashed program's heap.
struct OsCrashSettings {
    std::string mFolder;      // the reports' folder ('/' at the end or not); made when missing
    std::string mFilePrefix;  // report file names are <prefix><seconds>-<pid><suffix>
    std::string mFileSuffix;
    std::string mComment;     // a line of text written into every report (the build and its revision)
    unsigned mBuildId = 0;    // written as "build id: 0x..." into every report
    bool mbFullDump = false;  // also leave a core dump where the system allows one
    // Called in the handler once the report is written; it must be as careful as a signal handler is.
    void (*mpAfterReport)(int signal) = nullptr;
};

// Installs the handler for the fatal signals; the last call's settings hold. False when the folder cannot be
// made or the alternate stack cannot be set up; the program then runs without crash reports.
bool OsInstallCrashHandler(const OsCrashSettings& settings);
// The path of the report the handler writes for this process.
std::string OsCrashReportPath();
