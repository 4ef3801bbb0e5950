#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

// Engine commands given on the command line ("Run", "LoadScript", ...).
//
// Not built yet: no command builder exists, so no command line can run; ParseCommandLine fails with no
// results.
class GameEngineCommand {
public:
    static void RegisterBuilders() {}
    static void DeleteBuilders() {}
    // False when a command failed; the result texts of the last command go to results.
    static bool ParseCommandLine(const String&, DCArray<String>&) { return false; }
};
