// The script functions of the script core itself: console output, collection, agent set-up callbacks.

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// The values' texts, separated by tabs, as one console line of the level.
int PrintAtLevel(lua_State* L, int level) {
    const int count = lua_gettop(L);
    String line;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) line += '\t';
        line += ScriptManager::ValueToString(L, i);
    }
    lua_settop(L, 0);
    ConsoleMessage(level, nullptr, "%s", line.c_str());
    return 0;
}

// Print(...): a line the player reads.
int ScriptPrint(lua_State* L) { return PrintAtLevel(L, 0); }

// PrintVerbose(...): as Print, a line of the routine level that the program shows only when asked to
// (--verbose): what a game checks of the engine, beside the lines its player reads.
int ScriptPrintVerbose(lua_State* L) { return PrintAtLevel(L, 2); }

// GarbageCollect(): a full collection now.
int ScriptGarbageCollect(lua_State* L) {
    lua_settop(L, 0);
    ScriptManager::CollectGarbage(1);
    return 0;
}

// EngineAddOnAgentSetupCallback(function, or the name of a global function). Anything else is a script
// error and adds nothing: agent set-up would only fail on it later.
int ScriptEngineAddOnAgentSetupCallback(lua_State* L) {
    lua_settop(L, 1);
    if (ScriptManager::IsStringArgument(L, 1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushvalue(L, 1);
        lua_rawget(L, -2);
        lua_replace(L, 1);
        lua_settop(L, 1);
    }
    if (!lua_isfunction(L, 1)) {
        ScriptManager::ReportArgumentError("a function or the name of a global function was expected", 1);
        lua_settop(L, 0);
        return 0;
    }
    ScriptManager::AddAgentSetupCallback(luaL_ref(L, LUA_REGISTRYINDEX));
    lua_settop(L, 0);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"Print", &ScriptPrint, "*", ScriptEmptyAnswer::eNothing},
    {"PrintVerbose", &ScriptPrintVerbose, "*", ScriptEmptyAnswer::eNothing},
    {"GarbageCollect", &ScriptGarbageCollect, "", ScriptEmptyAnswer::eNothing},
    {"EngineAddOnAgentSetupCallback", &ScriptEngineAddOnAgentSetupCallback, "f", ScriptEmptyAnswer::eNothing},
};

} // namespace

const ScriptFunctionList gScriptCoreFunctions{nullptr, kEntries};
