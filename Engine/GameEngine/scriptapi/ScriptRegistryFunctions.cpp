// Script settings kept by the platform's settings store, under a section per key name, and the install path
// of other programs.

#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cstdlib>

extern "C" {
#include <lua.h>
}

namespace ScriptRegistryFunctionsDetail {

// A stored text made only of digits, '-' and '.' reads back as a number.
bool LooksNumeric(const String& text) {
    return !text.empty() && text.find_first_not_of("0123456789-.") == String::npos;
}

int RegistryGetValue(lua_State* L) {
    const String key = ScriptManager::GetTextArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    String text;
    OxPlatform* platform = OxPlatform::Get();
    if (!platform || key.empty() || !platform->GetRegistryValue(key, name, text)) text.clear();
    lua_settop(L, 0);
    if (text == "true" || text == "false") {
        lua_pushboolean(L, text == "true");
    } else if (text.empty()) {
        lua_pushinteger(L, 0);
    } else if (LooksNumeric(text)) {
        if (text.find('.') != String::npos)
            lua_pushnumber(L, std::strtod(text.c_str(), nullptr));
        else
            lua_pushinteger(L, std::atoi(text.c_str()));
    } else {
        ScriptManager::PushText(L, text);
    }
    return 1;
}

int RegistrySetValue(lua_State* L) {
    const String key = ScriptManager::GetTextArgument(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    String text;
    switch (lua_type(L, 3)) {
    case LUA_TBOOLEAN: text = lua_toboolean(L, 3) ? "true" : "false"; break;
    case LUA_TNUMBER:
    case LUA_TSTRING: text = ScriptManager::ValueToString(L, 3); break;
    default: break;
    }
    OxPlatform* platform = OxPlatform::Get();
    // A value the store refuses (too long, not text) leaves the stored one as it was.
    if (platform && !key.empty() && !name.empty()) platform->SetRegistryValue(key, name, text);
    lua_settop(L, 0);
    return 0;
}

// Programs on this host are not registered by their file name: no install path is known.
int GetInstallPath(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"RegistryGetValue", &RegistryGetValue, "ss", ScriptEmptyAnswer::eZero},
    {"RegistrySetValue", &RegistrySetValue, "ss.", ScriptEmptyAnswer::eNothing},
    {"GetInstallPath", &GetInstallPath, "s", ScriptEmptyAnswer::eNil},
};

} // namespace ScriptRegistryFunctionsDetail

const ScriptFunctionList gScriptRegistryFunctions = {nullptr, ScriptRegistryFunctionsDetail::kEntries};
