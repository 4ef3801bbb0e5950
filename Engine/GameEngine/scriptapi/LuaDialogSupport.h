#pragma once

// What the older dialog system's script functions share: reading instance ids and resources, choice texts
// without director's comments, and the script thread that may wait on a dialog.

#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/script/ScriptManager.h"

extern "C" {
#include <lua.h>
}

namespace LuaDialogSupport {

// An instance id: the number truncated toward zero; 0 (which names nothing) for a missing argument, any
// other kind of value and numbers outside 32 bits.
inline int32_t ReadInstanceId(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) return 0;
    const lua_Number value = lua_tonumber(L, index);
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return int32_t(value);
}

// The resource argument, loaded; null when it does not load. The handle stays with the caller.
inline DialogResource* LoadedResource(lua_State* L, int index, Handle<DialogResource>& handle) {
    handle = ScriptManager::GetHandleArgument<DialogResource>(L, index);
    return handle.EnsureLoaded() ? handle.GetObject() : nullptr;
}

// Bracketed passages go unless the preferences say "Strip director's comments" is false.
inline String WithoutComments(String text) {
    bool strip = true;
    if (PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences()))
        preferences->GetKeyValue(Symbol("Strip director's comments"), strip, PropertySet::eWithParents);
    if (strip) text.StripBracketed();
    return text;
}

// The running script thread of this state, or null after a "ScriptError" line: only a script thread can
// wait or yield.
inline ScriptObject* WaitingThread(lua_State* L, const char* function) {
    ScriptObject* thread = ScriptManager::GetCurrentThread();
    const bool isMain = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    if (thread && !isMain && ScriptManager::GetCurrentState() == L) return thread;
    ConsoleMessage(0, "ScriptError", "%s: only a script thread can wait on a dialog", function);
    return nullptr;
}

} // namespace LuaDialogSupport
