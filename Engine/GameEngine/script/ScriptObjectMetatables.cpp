/*
 * Turns script objects into text and finalises two kinds of userdata. Both finalisers accept only
 * a full userdata of pointer size that wears the metatable held as their first upvalue. Each then
 * copies the stored pointer out, zeroes the slot and frees what it pointed to, so a repeated call
 * finds null and does nothing.
 */
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <lua.h>
}

int ScriptManager::ScriptObjectToString(lua_State* L) {
    char text[256];
    {
        // This scope releases the Ptr and the String before lua_pushstring, which can raise on
        // memory shortage and, in a Lua built as C, would jump past their destructors.
        Ptr<ScriptObject> object = GetScriptObjectArgument(L, 1, false);
        if (!object) return 0;
        String name;
        void* engineObject = object->GetObject();
        MetaClassDescription* type = object->GetObjectType();
        if (engineObject && type)
            MetaPerformOperation(engineObject, type, nullptr, MetaOperation_QueryName, &name);
        else
            name = "unknown script object";
        // Long names are cut to fit: at most 255 characters including the opening quote, so the
        // closing one may be lost.
        std::snprintf(text, sizeof text, "\"%s\"", name.c_str());
    }
    lua_pushstring(L, text);
    return 1;
}

namespace {

// Whether the value wears the metatable the running finaliser closes over: a finaliser a script got hold of
// must not be aimed at another userdata of the same size.
bool WearsOwnMetatable(lua_State* L, int index) {
    // A value without a metatable pushes nothing here, so this early return leaves the stack
    // balanced.
    if (!lua_getmetatable(L, index)) return false;
    const bool own = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
    lua_pop(L, 1);
    return own;
}

} // namespace

namespace ScriptManagerDetail {

int DetachedObjectGc(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_rawlen(L, 1) == sizeof(ScriptObject*) && WearsOwnMetatable(L, 1)) {
        ScriptObject* object = nullptr;
        std::memcpy(&object, lua_touserdata(L, 1), sizeof object);
        if (object) {
            std::memset(lua_touserdata(L, 1), 0, sizeof object);
            object->ClearFlags(ScriptObject::eDetached);
            object->AddFlags(ScriptObject::eCollectedByLua);
            delete object;
        }
    }
    lua_remove(L, 1);
    return 0;
}

int ContainerIteratorGc(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_rawlen(L, 1) == sizeof(ContainerIterationRecord*) &&
        WearsOwnMetatable(L, 1)) {
        ContainerIterationRecord* record = nullptr;
        std::memcpy(&record, lua_touserdata(L, 1), sizeof record);
        if (record) {
            std::memset(lua_touserdata(L, 1), 0, sizeof record);
            // The state goes first, because its release function is reached through the record
            // that is freed last.
            if (record->mpRelease) record->mpRelease(record->mpState);
            record->mpRelease = nullptr;
            record->mpState = nullptr;
            EngineHeap::Free(record);
        }
    }
    return 0;
}

} // namespace ScriptManagerDetail
