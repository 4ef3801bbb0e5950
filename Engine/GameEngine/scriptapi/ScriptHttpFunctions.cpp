// The script functions of the web services: JSON to and from Lua values.

#include "GameEngine/core/Console.h"
#include "GameEngine/online/LuaJson.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cstring>

extern "C" {
#include <lua.h>
}

namespace ScriptHttpFunctionsDetail {

void ReportJsonError(const char* reason) {
    const String location = ScriptManager::GetLocationString();
    ConsoleMessage(0, "ScriptError", "HttpParseJson: %s%s%s", reason, location.empty() ? "" : " at ",
                   location.c_str());
}

// HttpToJson(value): the compact JSON text of any value; never an error.
int HttpToJson(lua_State* L) {
    if (lua_gettop(L) == 0) lua_pushnil(L);
    const String text = ::HttpToJson(L, 1);
    lua_settop(L, 0);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// HttpParseJson(text): the Lua value of the JSON text; nil and a script error for no text or bad JSON.
int HttpParseJson(lua_State* L) {
    const String text = lua_type(L, 1) == LUA_TSTRING ? String(std::string_view(lua_tostring(L, 1))) : String();
    lua_settop(L, 0);
    if (text.empty()) {
        ScriptManager::ReportArgumentError("JSON text expected", 1);
        lua_pushnil(L);
        return 1;
    }
    String error;
    if (!::HttpParseJson(L, text.data(), text.size(), error)) {
        ReportJsonError(error.c_str());
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"HttpToJson", &HttpToJson, "|.", ScriptEmptyAnswer::eDefaultResult},
    {"HttpParseJson", &HttpParseJson, "s", ScriptEmptyAnswer::eNil},
};

} // namespace ScriptHttpFunctionsDetail

const ScriptFunctionList gScriptHttpFunctions = {nullptr, ScriptHttpFunctionsDetail::kEntries};
