// The metamethods of the tables that stand for property sets, agents and containers: reads and writes with
// ordinary table syntax become typed engine operations. None of them raises.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using namespace ScriptManagerDetail;

namespace {

// The record a property-set table stands for, read quietly; null for anything else.
HandleObjectInfo* RecordOfTable(lua_State* L, int index) {
    Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, index, true);
    if (!object || object->GetObjectType() != TypeDescriptionOf<HandleObjectInfo>()) return nullptr;
    return static_cast<HandleObjectInfo*>(object->GetObject());
}

// The container a container table stands for; `isContainerTable` tells a table whose container is gone
// from a table that never was one.
ContainerInterface* ContainerOfTable(lua_State* L, int index, bool& isContainerTable) {
    isContainerTable = false;
    if (!lua_istable(L, index)) return nullptr;
    Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, index, true);
    if (!object || object->GetKind() != ScriptObject::eKind_Object) return nullptr;
    // A proxy whose container was destroyed has forgotten its type with it.
    if (!object->GetObject()) {
        isContainerTable = true;
        return nullptr;
    }
    if (object->GetObjectType() != TypeDescriptionOf<ContainerInterface>()) return nullptr;
    isContainerTable = true;
    return static_cast<ContainerInterface*>(object->GetObject());
}

void PushElement(lua_State* L, ContainerInterface* container, int32_t position) {
    ScriptManager::PushValue(L, container->GetElement(position), container->GetElementType());
}

// A raw field store that cannot raise: nil and NaN keys are no table keys.
bool CanBeTableKey(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TNIL || type == LUA_TNONE) return false;
    if (type == LUA_TNUMBER) {
        const lua_Number number = lua_tonumber(L, index);
        return number == number;
    }
    return true;
}

// ---- Property sets ---------------------------------------------------------------------------------------

int PropertySetIndex(lua_State* L) {
    lua_settop(L, 2);
    HandleObjectInfo* record = RecordOfTable(L, 1);
    if (!record) return 0;
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    if (key.IsEmpty()) return 0;
    ScriptManager::PushPropertyValueOfRecord(L, record, key, true);
    return 1;
}

int PropertySetNewIndex(lua_State* L) {
    lua_settop(L, 3);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    if (key.IsEmpty()) return 0;
    if (HandleObjectInfo* record = RecordOfTable(L, 1)) ScriptManager::SetPropertyFromLuaOfRecord(L, record, key, 3);
    return 0;
}

// ---- Agents ----------------------------------------------------------------------------------------------

// The agent's property set (loaded on demand) and its record, or null.
PropertySet* AgentProperties(void* agent, HandleBase& handle) {
    ScriptAgentLink* link = ScriptAgentLink::Get();
    if (!agent || !link) return nullptr;
    handle = link->GetAgentProperties(agent);
    return PropertySet::LoadedSet(handle);
}

int AgentIndex(lua_State* L) {
    lua_settop(L, 2);
    if (!lua_istable(L, 1)) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    void* agent = ScriptManager::GetAgentArgument(L, 1);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    HandleBase handle;
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "mProps") == 0) {
        ScriptAgentLink* link = ScriptAgentLink::Get();
        if (!ScriptObject::PushForHandle(L, link->GetAgentProperties(agent))) {
            lua_pushnil(L);
            return 1;
        }
        // Kept as a raw field: later reads find it without asking the agent.
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    PropertySet* properties = AgentProperties(agent, handle);
    if (key.IsEmpty() || !properties || !properties->ExistKey(key, true)) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValueOfRecord(L, handle.GetHandleObjectInfo(), key, true);
    return 1;
}

int AgentNewIndex(lua_State* L) {
    lua_settop(L, 3);
    if (!lua_istable(L, 1) || !CanBeTableKey(L, 2)) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    const bool hasField = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!hasField && (ScriptManager::IsStringArgument(L, 2) || ScriptManager::IsSymbolArgument(L, 2))) {
        const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
        HandleBase handle;
        void* agent = ScriptManager::GetAgentArgument(L, 1);
        PropertySet* properties = AgentProperties(agent, handle);
        if (!key.IsEmpty() && properties && properties->ExistKey(key, true)) {
            ScriptManager::SetPropertyFromLuaOfRecord(L, handle.GetHandleObjectInfo(), key, 3);
            return 0;
        }
    }
    lua_rawset(L, 1);
    return 0;
}

// ---- Containers ------------------------------------------------------------------------------------------

// c.size(c): the element count; nil when the container is gone.
int ContainerSize(lua_State* L) {
    bool isContainerTable = false;
    ContainerInterface* container = ContainerOfTable(L, 1, isContainerTable);
    lua_settop(L, 0);
    if (!isContainerTable) return 0;
    if (!container)
        lua_pushnil(L);
    else
        lua_pushinteger(L, container->GetNumElements());
    return 1;
}

// c.insert(c, value) or c.insert(c, key, value): the element written, when the count grew; else nil.
int ContainerInsert(lua_State* L) {
    bool isContainerTable = false;
    ContainerInterface* container = ContainerOfTable(L, 1, isContainerTable);
    if (!container) {
        lua_settop(L, 0);
        if (!isContainerTable) return 0;
        lua_pushnil(L);
        return 1;
    }
    const int32_t before = container->GetNumElements();
    if (container->IsKeyed())
        ScriptManager::WriteContainerElement(L, container, 0, 3, 2);
    else
        ScriptManager::WriteContainerElement(L, container, 0, 2, 0);
    lua_settop(L, 0);
    if (container->GetNumElements() != before && before < container->GetNumElements())
        PushElement(L, container, before);
    else
        lua_pushnil(L);
    return 1;
}

// One step of a generic for over a container. Upvalues: the container's table and the iterator userdata,
// whose record holds the position of the next element. Walking by position keeps a script that changes the
// container inside its loop from ever reaching an element that was removed.
int ContainerIterate(lua_State* L) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    bool isContainerTable = false;
    ContainerInterface* container = ContainerOfTable(L, 1, isContainerTable);
    lua_settop(L, 0);
    ContainerIterationRecord* record = nullptr;
    if (void* block = lua_touserdata(L, lua_upvalueindex(2))) std::memcpy(&record, block, sizeof record);
    if (!container || !record || !record->mpState) return 0;
    int32_t& position = *static_cast<int32_t*>(record->mpState);
    if (position < 0 || position >= container->GetNumElements()) return 0;
    luaL_checkstack(L, 4, "container iteration");
    const bool keyed = container->IsKeyed();
    if (keyed) ScriptManager::PushValue(L, container->GetKey(position), container->GetKeyType());
    PushElement(L, container, position);
    ++position;
    return keyed ? 2 : 1;
}

// c.iterator(c): the iteration function for a generic for.
int ContainerIterator(lua_State* L) {
    bool isContainerTable = false;
    ContainerInterface* container = ContainerOfTable(L, 1, isContainerTable);
    lua_settop(L, 1);
    if (!container) return 0;
    luaL_checkstack(L, 4, "container iterator");
    auto** slot = static_cast<ContainerIterationRecord**>(lua_newuserdata(L, sizeof(ContainerIterationRecord*)));
    *slot = nullptr;
    ScriptManager::PushMetatable(L, ScriptManager::eMeta_ContainerIterator);
    lua_setmetatable(L, -2);
    void* recordBlock = EngineHeap::Alloc(sizeof(ContainerIterationRecord), alignof(ContainerIterationRecord));
    void* stateBlock = recordBlock ? EngineHeap::Alloc(sizeof(int32_t), 4) : nullptr;
    if (!stateBlock) {
        EngineHeap::Free(recordBlock);
        lua_settop(L, 0);
        return 0;
    }
    auto* record = new (recordBlock) ContainerIterationRecord();
    *static_cast<int32_t*>(stateBlock) = 0;
    record->mpState = stateBlock;
    record->mpRelease = &ReleaseIteratorState;
    *slot = record;
    lua_pushcclosure(L, &ContainerIterate, 2);
    return 1;
}

int ContainerIndex(lua_State* L) {
    lua_settop(L, 2);
    bool isContainerTable = false;
    ContainerInterface* container = ContainerOfTable(L, 1, isContainerTable);
    if (!isContainerTable) return 0;
    if (!container) {
        lua_pushnil(L);
        return 1;
    }
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t length = 0;
        const char* key = lua_tolstring(L, 2, &length);
        const String name(key, length);
        if (name == "size") {
            lua_pushcfunction(L, &ContainerSize);
            return 1;
        }
        if (name == "insert") {
            lua_pushcfunction(L, &ContainerInsert);
            return 1;
        }
        if (name == "iterator") {
            lua_pushcfunction(L, &ContainerIterator);
            return 1;
        }
        if (!name.empty() && container->IsKeyed()) {
            const int32_t position = ScriptManager::FindContainerElementByName(container, name);
            if (position < 0) {
                lua_pushnil(L);
                return 1;
            }
            PushElement(L, container, position);
            return 1;
        }
    }
    const lua_Number number = lua_tonumber(L, 2);
    if (!(number > -1.0) || !(number < double(container->GetNumElements()))) {
        lua_pushnil(L);
        return 1;
    }
    PushElement(L, container, static_cast<int32_t>(std::trunc(number)));
    return 1;
}

// Assignments to a container's table change nothing.
int ContainerNewIndex(lua_State*) { return 0; }

} // namespace

namespace ScriptManagerDetail {

void InstallTableMetamethods(lua_State* L, ScriptManager::Metatable which) {
    const luaL_Reg propertySet[] = {{"__index", &PropertySetIndex}, {"__newindex", &PropertySetNewIndex}, {nullptr, nullptr}};
    const luaL_Reg agent[] = {{"__index", &AgentIndex}, {"__newindex", &AgentNewIndex}, {nullptr, nullptr}};
    const luaL_Reg container[] = {{"__index", &ContainerIndex}, {"__newindex", &ContainerNewIndex}, {nullptr, nullptr}};
    switch (which) {
    case ScriptManager::eMeta_PropertySet:
        luaL_setfuncs(L, propertySet, 0);
        break;
    case ScriptManager::eMeta_Agent:
        luaL_setfuncs(L, agent, 0);
        break;
    case ScriptManager::eMeta_Container:
        luaL_setfuncs(L, container, 0);
        break;
    default:
        break;
    }
}

} // namespace ScriptManagerDetail
