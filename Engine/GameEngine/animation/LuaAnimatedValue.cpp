/*
 * Binds an animated value to a Lua table: setup reads the table's fields and stores a registry
 * reference to it, and evaluation fetches the table back through that reference and calls its
 * function. Setup must run first, since evaluation compares the manager's current state with the
 * one recorded there. The destructor makes the same comparison before it gives the reference back.
 */
#include "GameEngine/animation/LuaAnimatedValue.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// A field of the table on top of the stack as text: numbers as their text, anything else empty.
String FieldText(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    String text;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) text = String(lua_tostring(L, -1));
    lua_pop(L, 1);
    return text;
}

lua_Integer FieldInteger(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    // A missing field reads as 0, which sets neither behaviour flag.
    const lua_Integer value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

} // namespace

LuaAnimatedValueBase::~LuaAnimatedValueBase() {
    // A reference into a state that has been closed since names nothing any more.
    if (mpState && mpState == ScriptManager::GetState() && mTableRef != LUA_NOREF && mTableRef != LUA_REFNIL)
        luaL_unref(mpState, LUA_REGISTRYINDEX, mTableRef);
}

void LuaAnimatedValueBase::InitializeFromTable(lua_State* L, int index) {
    const int top = lua_gettop(L);
    // Made absolute because the pushes below shift relative indices: with five values on the
    // stack, -1 becomes 5 and keeps naming the table.
    index = lua_absindex(L, index);
    lua_pushvalue(L, index);
    // luaL_ref pops the copy; a nil yields LUA_REFNIL, which the destructor skips.
    mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    mpState = ScriptManager::GetState();
    if (lua_type(L, index) == LUA_TTABLE) {
        lua_pushvalue(L, index);
        mName = Symbol(FieldText(L, "name"));
        const String dataType = FieldText(L, "data_type");
        mpValueType = MetaClassDescription::FindBySymbol(Symbol(dataType));
        SetValueKind(int32_t(FieldInteger(L, "type")));
        const lua_Integer behaviour = FieldInteger(L, "behaviour");
        if (behaviour == 1) mFlags |= eValueBehaviour1;
        if (behaviour == 2) mFlags |= eValueBehaviour2;
    }
    lua_settop(L, top);
}

void LuaAnimatedValueBase::ComputeScriptValue(float* out, PlaybackController* controller, float time) {
    if (!out) return;
    *out = 0.5f;
    lua_State* L = ScriptManager::GetState();
    if (!L || L != mpState) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "ComputeValue");
    lua_pushvalue(L, -2);
    if (controller)
        ScriptManager::PushValue(L, controller, TypeDescriptionOf<PlaybackController>());
    else
        lua_pushnil(L);
    lua_pushnumber(L, time);
    // The type is tested after the call, so the function runs for other value types too and its
    // result is dropped. A float value whose function returns nothing gets 0, not 0.5.
    if (ScriptManager::ProtectedCall(L, 3, 1) && mpValueType == TypeDescriptionOf<float>())
        *out = float(lua_tonumber(L, -1));
    lua_settop(L, top);
}
