#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

// What the code below the program asks of it: its version text and build name, the path of its file, the
// game's data folder, the time it first started, and the restart that starts the engine over after the
// frame. The program installs its implementation when the engine starts and keeps it for the rest of the
// process (these facts outlive a run, as a restart keeps the program's path and start time); until then the
// one without a program answers: empty texts, the working folder, start time 0, and a restart that is only
// remembered.
//
// Main thread only.
class ProgramServices {
public:
    virtual ~ProgramServices() = default;

    virtual String GetVersionString() const = 0;
    virtual String GetBuildName() const = 0;
    virtual const char* GetExecutablePath() const = 0;
    // With a trailing '/'.
    virtual String GetDataFolder() const = 0;
    // Seconds since 1970 when the engine first started; 0 before.
    virtual int64_t GetStartTime() const = 0;
    virtual void RequestRestart() = 0;
    virtual bool IsRestartRequested() const = 0;

    // The installed implementation, or the one without a program.
    static ProgramServices& Get();
    // Null puts the one without a program back.
    static void Install(ProgramServices* services);
    static bool IsInstalled();
};
