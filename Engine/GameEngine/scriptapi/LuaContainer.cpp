// Script functions over the engine's reflected containers (arrays, lists, maps, sets), through their
// generic interface: counts, elements by position or by key text, removal, insertion and replacement. A
// container reaches scripts as the table of a container-typed property value or of a container resource.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaContainerDetail {

// The position an index-or-name argument stands for, or -1: a text names an element of a keyed container by
// its key text; anything else is a number truncated toward zero (non-numeric text reads as 0).
int32_t PositionArgument(lua_State* L, int index, ContainerInterface* container) {
    if (lua_type(L, index) == LUA_TSTRING && container->IsKeyed())
        return ScriptManager::FindContainerElementByName(container, ScriptManager::GetTextArgument(L, index));
    const lua_Number number = lua_tonumber(L, index);
    if (!(number > -1.0) || !(number < double(container->GetNumElements()))) return -1;
    return static_cast<int32_t>(std::trunc(number));
}

// The set that holds a container changed: it belongs in the next saved game, unless kept out of them.
void MarkOwningSet(lua_State* L, int index) {
    PropertySet* set = PropertySet::LoadedSet(ScriptManager::GetHandleArgument<PropertySet>(L, index));
    if (set && !set->HasFlags(PropertySet::eDontSaveInSaveGames)) set->AddFlags(PropertySet::eSaveInSaveGames);
}

// ContainerGetNumElements(container): 0 without a container.
int ContainerGetNumElements(lua_State* L) {
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    lua_settop(L, 0);
    lua_pushinteger(L, container ? container->GetNumElements() : 0);
    return 1;
}

// ContainerGetElement(container, index or name): the element by the container's element type, or nil.
int ContainerGetElement(lua_State* L) {
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    const int32_t position = container ? PositionArgument(L, 2, container) : -1;
    lua_settop(L, 0);
    if (position < 0) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushValue(L, container->GetElement(position), container->GetElementType());
    return 1;
}

// ContainerGetElementName(container, index): a map's key text, a sequence's index.
int ContainerGetElementName(lua_State* L) {
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    const int32_t position = ScriptManager::GetIntegerArgument(L, 2);
    lua_settop(L, 0);
    ScriptManager::PushText(L, container ? container->GetElementName(position) : String());
    return 1;
}

// ContainerClear(container): removes the first element until none is left.
int ContainerClear(lua_State* L) {
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    lua_settop(L, 0);
    if (!container) return 0;
    for (int32_t count = container->GetNumElements(); count > 0;) {
        container->RemoveElement(0);
        const int32_t left = container->GetNumElements();
        // A container that does not shrink would keep this loop forever.
        if (left >= count) break;
        count = left;
    }
    return 0;
}

// ContainerRemoveElement(container, index or name[, owning set])
int ContainerRemoveElement(lua_State* L) {
    const int count = lua_gettop(L);
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    if (count == 3) MarkOwningSet(L, 3);
    const int32_t position = container ? PositionArgument(L, 2, container) : -1;
    lua_settop(L, 0);
    if (position >= 0) container->RemoveElement(position);
    return 0;
}

// ContainerInsertElement(container, value[, key]): appends (a keyed container stores under the key).
int ContainerInsertElement(lua_State* L) {
    const int count = lua_gettop(L);
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    if (container) ScriptManager::WriteContainerElement(L, container, 0, 2, count >= 3 ? 3 : 0);
    lua_settop(L, 0);
    return 0;
}

// ContainerSetElement(container, index or key, value[, owning set]): a text on a keyed container is the
// key (the value is added or replaced under it); otherwise the element at the index is replaced.
int ContainerSetElement(lua_State* L) {
    const int count = lua_gettop(L);
    ContainerInterface* container = ScriptManager::GetContainerArgument(L, 1);
    if (count == 4) MarkOwningSet(L, 4);
    if (container) {
        if (lua_type(L, 2) == LUA_TSTRING && container->IsKeyed())
            ScriptManager::WriteContainerElement(L, container, 0, 3, 2);
        else
            ScriptManager::WriteContainerElement(L, container, 2, 3, 0);
    }
    lua_settop(L, 0);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"ContainerGetNumElements", &ContainerGetNumElements, "o", ScriptEmptyAnswer::eZero},
    {"ContainerGetElement", &ContainerGetElement, "o.", ScriptEmptyAnswer::eNil},
    {"ContainerGetElementName", &ContainerGetElementName, "oi", ScriptEmptyAnswer::eEmptyText},
    {"ContainerClear", &ContainerClear, "o", ScriptEmptyAnswer::eNothing},
    {"ContainerRemoveElement", &ContainerRemoveElement, "o.|h", ScriptEmptyAnswer::eNothing},
    {"ContainerInsertElement", &ContainerInsertElement, "o.|.", ScriptEmptyAnswer::eNothing},
    {"ContainerSetElement", &ContainerSetElement, "o..|h", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaContainerDetail

const ScriptFunctionList gLuaContainerFunctions{nullptr, LuaContainerDetail::kEntries};
