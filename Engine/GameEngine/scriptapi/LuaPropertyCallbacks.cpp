// Script functions that register, test and remove Lua callbacks on property keys. A callback is called
// (as a new script thread) with the key and its current value at the next processing point after the key
// changed, in its set or in a parent the set inherits it from.

#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/script/LuaFunction.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaPropertyCallbacksDetail {

using scriptanswer::Nothing;

PropertySet* SetArgument(lua_State* L, int index) {
    return PropertySet::LoadedSet(ScriptManager::GetHandleArgument<PropertySet>(L, index));
}

bool KeyArgument(lua_State* L, int index, Symbol& key) {
    const bool name = ScriptManager::IsStringArgument(L, index) || ScriptManager::IsSymbolArgument(L, index);
    key = ScriptManager::GetSymbolArgument(L, index);
    return name;
}

String SetName(PropertySet* set) {
    HandleObjectInfo* record = set ? set->GetHandleObjectInfo() : nullptr;
    return record ? String(record->GetObjectName().ToDecimalText()) : String("(unnamed)");
}

// A callback is a function, or the name of a global read once, now.
bool IsCallbackArgument(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TFUNCTION || ScriptManager::IsStringArgument(L, index);
}

// A callback object for the key of the set, with the function at index; null when none could be made.
LUAPropertyKeyCallback* MakeCallback(lua_State* L, PropertySet* set, const Symbol& key, int index) {
    auto* callback = new LUAPropertyKeyCallback();
    if (!callback) return nullptr;
    if (lua_type(L, index) == LUA_TFUNCTION)
        callback->SetFromStack(L, index);
    else
        callback->SetFromName(ScriptManager::GetTextArgument(L, index));
    callback->mKey = key;
    callback->mpKeyType = set->GetKeyType(key);
    callback->SetPropertySet(set);
    return callback;
}

// Registers the callback unless an equal one is; answers whether it did (a refused one is destroyed).
bool Register(PropertySet* set, LUAPropertyKeyCallback* callback) {
    if (set->HasKeyCallback(callback->mKey, callback)) {
        delete callback;
        return false;
    }
    return set->AddKeyCallback(callback->mKey, callback);
}

// Unregisters the callback equal to one made from the arguments; answers whether one was.
bool Unregister(lua_State* L, PropertySet* set, const Symbol& key, int index) {
    LUAPropertyKeyCallback* probe = MakeCallback(L, set, key, index);
    if (!probe) return false;
    const bool removed = set->RemoveKeyCallback(key, *probe);
    delete probe;
    if (!removed) ConsoleMessage(0, nullptr, "The set %s has no such callback on key %s", SetName(set).c_str(),
                                 key.ToDecimalText());
    return removed;
}

// The keys of the multi-key functions: the key source's when it loads, else the set's; with its parents'
// unless asked otherwise; in ascending order of their CRC.
std::vector<Symbol> KeyList(lua_State* L, PropertySet* set) {
    const bool withParents = lua_gettop(L) >= 4 ? ScriptManager::GetBoolArgument(L, 4) : true;
    PropertySet* source = lua_isnoneornil(L, 2) ? nullptr : SetArgument(L, 2);
    Set<Symbol> keys;
    (source ? source : set)->GetKeys(keys, withParents);
    std::vector<Symbol> ordered(keys.begin(), keys.end());
    std::sort(ordered.begin(), ordered.end(), [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
    return ordered;
}

// PropertyAddKeyCallback(set, key, callback): registered once; an equal one already there is kept.
int PropertyAddKeyCallback(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (!IsCallbackArgument(L, 3)) {
        ScriptManager::ReportArgumentError("a function or the name of one was expected", 3);
        return Nothing(L);
    }
    if (named && set)
        if (LUAPropertyKeyCallback* callback = MakeCallback(L, set, key, 3)) Register(set, callback);
    return Nothing(L);
}

// PropertyHasKeyCallback(set, key[, callback]): any callback of the key, or one equal to the given one.
int PropertyHasKeyCallback(lua_State* L) {
    const int count = lua_gettop(L);
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    bool has = false;
    if (named && set) {
        if (count < 3) {
            has = set->HasKeyCallback(key, nullptr);
        } else if (IsCallbackArgument(L, 3)) {
            if (LUAPropertyKeyCallback* probe = MakeCallback(L, set, key, 3)) {
                has = set->HasKeyCallback(key, probe);
                delete probe;
            }
        } else {
            ScriptManager::ReportArgumentError("a function or the name of one was expected", 3);
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, has);
    return 1;
}

// PropertyRemoveKeyCallback(set, key, callback)
int PropertyRemoveKeyCallback(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (!IsCallbackArgument(L, 3)) {
        ScriptManager::ReportArgumentError("a function or the name of one was expected", 3);
        return Nothing(L);
    }
    if (named && set) Unregister(L, set, key, 3);
    return Nothing(L);
}

// PropertyAddMultiKeyCallback(set, key source or nil, callback[, with parents = true]): one callback per
// key, each bound to the set; a key that has an equal one already is a script error.
int PropertyAddMultiKeyCallback(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    if (!IsCallbackArgument(L, 3)) {
        ScriptManager::ReportArgumentError("a function or the name of one was expected", 3);
        return Nothing(L);
    }
    if (set) {
        for (const Symbol& key : KeyList(L, set)) {
            LUAPropertyKeyCallback* callback = MakeCallback(L, set, key, 3);
            if (!callback) break;
            if (!Register(set, callback))
                ScriptManager::ReportArgumentError(
                    (String("the key already has this callback in ") + SetName(set)).c_str(), 3);
        }
    }
    return Nothing(L);
}

// PropertyRemoveMultiKeyCallback(set, key source or nil, callback[, with parents = true])
int PropertyRemoveMultiKeyCallback(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    if (!IsCallbackArgument(L, 3)) {
        ScriptManager::ReportArgumentError("a function or the name of one was expected", 3);
        return Nothing(L);
    }
    if (set)
        for (const Symbol& key : KeyList(L, set)) Unregister(L, set, key, 3);
    return Nothing(L);
}

// PropertyClearKeyCallbacks(...): kept for older scripts; it does nothing.
int PropertyClearKeyCallbacks(lua_State* L) { return Nothing(L); }

const ScriptFunctionEntry kEntries[] = {
    {"PropertyAddKeyCallback", &PropertyAddKeyCallback, "hyf", ScriptEmptyAnswer::eNothing},
    {"PropertyHasKeyCallback", &PropertyHasKeyCallback, "hy|f", ScriptEmptyAnswer::eFalse},
    {"PropertyRemoveKeyCallback", &PropertyRemoveKeyCallback, "hyf", ScriptEmptyAnswer::eNothing},
    {"PropertyAddMultiKeyCallback", &PropertyAddMultiKeyCallback, "h.f|b", ScriptEmptyAnswer::eNothing},
    {"PropertyRemoveMultiKeyCallback", &PropertyRemoveMultiKeyCallback, "h.f|b", ScriptEmptyAnswer::eNothing},
    {"PropertyClearKeyCallbacks", &PropertyClearKeyCallbacks, ".", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaPropertyCallbacksDetail

const ScriptFunctionList gLuaPropertyCallbackFunctions{nullptr, LuaPropertyCallbacksDetail::kEntries};
