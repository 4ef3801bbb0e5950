#include "GameEngine/core/Console.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"

#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

const char kRichErrorMetatable[] = "__ohx_RichError";

} // namespace

void ScriptManager::EnsureRichErrorMetatable(lua_State* L) {
    if (luaL_newmetatable(L, kRichErrorMetatable)) {
        lua_pushcfunction(L, &ScriptManager::RichErrorToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_pop(L, 1);
}

void ScriptManager::PushRichError(lua_State* L, const String& message, const String& file, int32_t line) {
    luaL_checkstack(L, 3, "rich error");
    lua_createtable(L, 0, 3);
    EnsureRichErrorMetatable(L);
    luaL_setmetatable(L, kRichErrorMetatable);
    lua_pushlstring(L, message.data(), message.size());
    lua_setfield(L, -2, "message");
    lua_pushlstring(L, file.data(), file.size());
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, line);
    lua_setfield(L, -2, "line");
}

bool ScriptManager::ReadRichError(lua_State* L, int index, String& message, String& file, int32_t& line) {
    if (!lua_checkstack(L, 2)) return false;
    index = lua_absindex(L, index);
    if (!lua_istable(L, index) || !lua_getmetatable(L, index)) return false;
    EnsureRichErrorMetatable(L);
    luaL_getmetatable(L, kRichErrorMetatable);
    const bool isRichError = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    if (!isRichError) return false;
    // Raw reads: a rich error's fields are its own.
    lua_pushliteral(L, "message");
    lua_rawget(L, index);
    message = lua_type(L, -1) == LUA_TSTRING ? String(lua_tostring(L, -1)) : String();
    lua_pop(L, 1);
    lua_pushliteral(L, "file");
    lua_rawget(L, index);
    file = lua_type(L, -1) == LUA_TSTRING ? String(lua_tostring(L, -1)) : String();
    lua_pop(L, 1);
    lua_pushliteral(L, "line");
    lua_rawget(L, index);
    line = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return true;
}

int ScriptManager::RichErrorToString(lua_State* L) {
    // No engine strings here: a memory error while pushing must not skip their destructors.
    bool isRichError = false;
    if (lua_istable(L, 1) && lua_getmetatable(L, 1)) {
        EnsureRichErrorMetatable(L);
        luaL_getmetatable(L, kRichErrorMetatable);
        isRichError = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
    }
    if (!isRichError) {
        lua_pushliteral(L, ":0: ");
        return 1;
    }
    lua_pushliteral(L, "file");
    lua_rawget(L, 1);
    lua_pushliteral(L, "line");
    lua_rawget(L, 1);
    lua_pushliteral(L, "message");
    lua_rawget(L, 1);
    const char* file = lua_type(L, -3) == LUA_TSTRING ? lua_tostring(L, -3) : "";
    const int line = static_cast<int>(lua_tointeger(L, -2));
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pushfstring(L, "%s:%d: %s", file, line, message);
    return 1;
}

int ScriptManager::LuaError(lua_State* L) {
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
        if (lua_type(L, i) == LUA_TSTRING) ConsoleMessage(0, "ScriptError", "%s", lua_tostring(L, i));
    return 0;
}

int ScriptManager::PanicHandler(lua_State* L) {
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    ConsoleMessage(0, nullptr, "Unprotected script error: %s", text);
    return 0;
}

String ScriptManager::GetStackTrace(lua_State* L) {
    String trace = "stack trace:\n";
    lua_Debug info;
    char line[512];
    for (int level = 0; L && lua_getstack(L, level, &info); ++level) {
        if (!lua_getinfo(L, "Snlt", &info)) break;
        String entry;
        std::snprintf(line, sizeof line, " %3d %s:", level, info.short_src);
        entry += line;
        if (info.currentline > 0) {
            std::snprintf(line, sizeof line, "%d:", info.currentline);
            entry += line;
        }
        entry += " in ";
        if (info.namewhat && *info.namewhat) {
            entry += "function \"";
            entry += info.name ? info.name : "?";
            entry += "\"";
        } else if (info.what && info.what[0] == 'm') {
            entry += "main chunk";
        } else if (info.what && info.what[0] == 'C') {
            entry += "c function";
        } else {
            std::snprintf(line, sizeof line, "function <%s:%d>", info.short_src, info.linedefined);
            entry += line;
        }
        entry += "\n";
        trace += entry;
    }
    return trace;
}

// The engine does not track where a script is; the text stays empty.
String ScriptManager::GetLocationString() { return String(); }

String ScriptManager::GetLocationStringIfRunning() {
    if (!GetState() && !GetCurrentThread()) return String();
    return GetLocationString();
}

void ScriptManager::ReportError() {
    if (!ScriptManagerDetail::State().mpCurrentState) return;
    const String location = GetLocationString();
    ConsoleMessage(0, "ScriptError", "Script error%s%s", location.empty() ? "" : " at ", location.c_str());
}

void ScriptManager::ReportArgumentError(const char* what, int index) {
    const String location = GetLocationString();
    ConsoleMessage(0, "ScriptError", "Bad argument %d: %s%s%s", index, what, location.empty() ? "" : " at ",
                   location.c_str());
}
