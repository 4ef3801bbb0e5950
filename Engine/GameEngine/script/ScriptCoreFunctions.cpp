// The script functions of the script core itself: console output, collection, agent set-up callbacks.

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"

extern "C" {
#include <lua.h>
}

namespace {

// Print(...): the values' texts, separated by tabs, as one console line.
int ScriptPrint(lua_State* L) {
    const int count = lua_gettop(L);
    String line;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) line += '\t';
        line += ScriptManager::ValueToString(L, i);
    }
    lua_settop(L, 0);
    ConsoleMessage(0, nullptr, "%s", line.c_str());
    return 0;
}

// GarbageCollect(): a full collection now.
int ScriptGarbageCollect(lua_State* L) {
    lua_settop(L, 0);
    ScriptManager::CollectGarbage(1);
    return 0;
}

// EngineAddOnAgentSetupCallback(function or name of a global function)
int ScriptEngineAddOnAgentSetupCallback(lua_State* L) {
    const int32_t reference = ScriptManager::GetFunctionArgument(L, 1);
    lua_settop(L, 0);
    if (reference != 0) ScriptManager::AddAgentSetupCallback(reference);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"Print", &ScriptPrint, "*", ScriptEmptyAnswer::eNothing},
    {"GarbageCollect", &ScriptGarbageCollect, "", ScriptEmptyAnswer::eNothing},
    {"EngineAddOnAgentSetupCallback", &ScriptEngineAddOnAgentSetupCallback, "f", ScriptEmptyAnswer::eNothing},
};

} // namespace

const ScriptFunctionList gScriptCoreFunctions{nullptr, kEntries};
