#pragma once

#include "GameEngine/core/String.h"

// The script manager and its one Lua state.
//
// Not built yet: there is no Lua state. Nothing runs, no global function exists, and the start-up,
// per-frame and shutdown steps do nothing.
class ScriptManager {
public:
    static void Initialize() {}
    static void Shutdown() {}
    // False: the file was not run.
    static bool RunFile(const String&) { return false; }
    // The script that the next script step runs (loaded: it comes from a saved game).
    static void SetPendingScript(const String&, bool) {}
    static void Update(float) {}
    static bool HasState() { return false; }
    static bool HasGlobalFunction(const char*) { return false; }
    static void CallGlobalFunction(const char*) {}
};
