// Script functions over property sets: typed keys read and written from Lua values, keys made and removed,
// parents ("globals"), local copies of inherited keys, imports between sets and the run-time marks. Every
// function takes the set first (a resource name, a Symbol or a set's table) and loads it on demand; a set
// that cannot be had makes the function do nothing and give its absent answer.

#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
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

namespace LuaPropertiesDetail {

using scriptanswer::Nothing;
using scriptanswer::Nil;
using scriptanswer::Boolean;

const Symbol kIntName("int");

// The set argument, loaded; null when it cannot be had.
PropertySet* SetArgument(lua_State* L, int index, Handle<PropertySet>* handle = nullptr) {
    Handle<PropertySet> set = ScriptManager::GetHandleArgument<PropertySet>(L, index);
    PropertySet* loaded = PropertySet::LoadedSet(set);
    if (handle) *handle = set;
    return loaded;
}

// Reads the key argument; false (reported) for a value that names nothing.
bool KeyArgument(lua_State* L, int index, Symbol& key) {
    const bool name = ScriptManager::IsStringArgument(L, index) || ScriptManager::IsSymbolArgument(L, index);
    key = ScriptManager::GetSymbolArgument(L, index);
    return name;
}

String SetName(PropertySet* set) {
    HandleObjectInfo* record = set ? set->GetHandleObjectInfo() : nullptr;
    return record ? String(record->GetObjectName().ToDecimalText()) : String("(unnamed)");
}

void PushSet(lua_State* L, PropertySet* set) {
    if (!set) {
        lua_pushnil(L);
        return;
    }
    ScriptManager::PushValue(L, set, TypeDescriptionOf<PropertySet>());
}

// Marks a changed set for the next saved game unless it is kept out of them.
void MarkModified(PropertySet* set) {
    if (!set->HasFlags(PropertySet::eDontSaveInSaveGames)) set->AddFlags(PropertySet::eSaveInSaveGames);
}

// The keys of the set and its parents in ascending order of their CRC, as a table from 1.
void PushKeyTable(lua_State* L, PropertySet* set, bool withParents) {
    Set<Symbol> keys;
    set->GetKeys(keys, withParents);
    std::vector<Symbol> ordered(keys.begin(), keys.end());
    std::sort(ordered.begin(), ordered.end(), [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
    lua_createtable(L, int(ordered.size()), 0);
    int32_t position = 1;
    for (const Symbol& key : ordered) {
        ScriptManager::PushSymbol(L, key);
        lua_rawseti(L, -2, position++);
    }
}

// ---- Keys and values -------------------------------------------------------------------------------------

// PropertyGet(set, key): the value the key resolves to, or nil.
int PropertyGet(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    lua_settop(L, 0);
    if (!named || !set) return Nil(L);
    if (!set->ExistKey(key, true)) {
        // Both are copied first: the decimal text of a name lives in one shared buffer.
        const String setName = SetName(set);
        const String keyName = key.ToDecimalText();
        ConsoleMessage(0, "ScriptOutput", "The set %s has no key %s", setName.c_str(), keyName.c_str());
        return Nil(L);
    }
    ScriptManager::PushPropertyValue(L, set, key, true);
    return 1;
}

// PropertySet(set, key, value): stores the value by the key's existing type.
int PropertySetValue(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (named && set) ScriptManager::SetPropertyFromLua(L, set, key, 3);
    return Nothing(L);
}

// PropertyCreate(set, key, type name[, value])
int PropertyCreate(lua_State* L) {
    const int count = lua_gettop(L);
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    const String typeName = ScriptManager::GetTextArgument(L, 3);
    PropertySet* set = SetArgument(L, 1);
    if (!named || !set) return Nothing(L);
    const Symbol typeSymbol(typeName);
    MetaClassDescription* type =
        MetaClassDescription::FindBySymbol(typeSymbol == kIntName ? Symbol("int32") : typeSymbol);
    // A type that cannot be made as a value makes nothing either.
    if (!type || (type->mpLifetime && !type->mpLifetime->mConstruct)) {
        ScriptManager::ReportArgumentError("the name names no type a key can hold", 3);
        return Nothing(L);
    }
    // Made (or given the new type and its default value) in the set it redirects to; announced as changed.
    set->CreateKey(key, type);
    if (count > 3) ScriptManager::SetPropertyFromLua(L, set, key, 4);
    return Nothing(L);
}

// PropertyRemove(set, key)
int PropertyRemove(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (named && set) set->RemoveKey(key);
    return Nothing(L);
}

// PropertyExists(set, key[, search parents = true])
int PropertyExists(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    const bool parents = lua_gettop(L) >= 3 ? ScriptManager::GetBoolArgument(L, 3) : true;
    PropertySet* set = SetArgument(L, 1);
    return Boolean(L, named && set && set->ExistKey(key, parents));
}

// PropertyGetKeyType(set, key): the Symbol of the key's type name, or nil.
int PropertyGetKeyType(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    MetaClassDescription* type = named && set ? set->GetKeyType(key) : nullptr;
    if (!type) return Nil(L);
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, Symbol(type->GetTypeName()));
    return 1;
}

// PropertyNumKeys(set[, with parents = false])
int PropertyNumKeys(lua_State* L) {
    const bool parents = lua_gettop(L) >= 2 && ScriptManager::GetBoolArgument(L, 2);
    PropertySet* set = SetArgument(L, 1);
    if (!set) return Nil(L);
    lua_settop(L, 0);
    lua_pushinteger(L, set->GetNumKeys(parents));
    return 1;
}

// PropertyGetKeys(set): every key of the set and its parents, once each.
int PropertyGetKeys(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    if (!set) return Nil(L);
    lua_settop(L, 0);
    PushKeyTable(L, set, true);
    return 1;
}

// PropertyKeys(set): the same; a set that cannot be had is a script error.
int PropertyKeys(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    if (!set) {
        ScriptManager::ReportError();
        return Nil(L);
    }
    lua_settop(L, 0);
    PushKeyTable(L, set, true);
    return 1;
}

// PropertyClearKeys(set): its key callbacks, then its keys.
int PropertyClearKeys(lua_State* L) {
    if (PropertySet* set = SetArgument(L, 1)) set->ClearKeys(true);
    return Nothing(L);
}

// ---- Parents ---------------------------------------------------------------------------------------------

// PropertyAddGlobal(set, parent)
int PropertyAddGlobal(lua_State* L) {
    Handle<PropertySet> parent;
    PropertySet* parentSet = SetArgument(L, 2, &parent);
    PropertySet* set = SetArgument(L, 1);
    if (set && parentSet) set->AddParent(parent, true, true, false, false);
    return Nothing(L);
}

// PropertyMoveGlobalToFront(set, parent)
int PropertyMoveGlobalToFront(lua_State* L) {
    Handle<PropertySet> parent;
    PropertySet* parentSet = SetArgument(L, 2, &parent);
    PropertySet* set = SetArgument(L, 1);
    if (set && parentSet) set->MoveParentToFront(parent);
    return Nothing(L);
}

// PropertyHasGlobal(set, parent[, recursive = true])
int PropertyHasGlobal(lua_State* L) {
    const bool recursive = lua_gettop(L) >= 3 ? ScriptManager::GetBoolArgument(L, 3) : true;
    Handle<PropertySet> parent;
    PropertySet* parentSet = SetArgument(L, 2, &parent);
    PropertySet* set = SetArgument(L, 1);
    return Boolean(L, set && parentSet && set != parentSet && set->HasParent(parent, recursive));
}

// PropertyRemoveGlobal(set, parent[, mode]): mode 1 removes only the parent; otherwise the set's own keys
// that the parent defined go with it.
int PropertyRemoveGlobal(lua_State* L) {
    const bool onlyParent = lua_gettop(L) >= 3 && ScriptManager::GetIntegerArgument(L, 3) == 1;
    Handle<PropertySet> parent;
    PropertySet* parentSet = SetArgument(L, 2, &parent);
    PropertySet* set = SetArgument(L, 1);
    if (set && parentSet && set != parentSet && set->HasParent(parent, false))
        set->RemoveParent(parent, onlyParent ? PropertySet::eKeepKeys : PropertySet::eRemoveKeysFromParent, false);
    return Nothing(L);
}

// PropertyClearGlobals(set)
int PropertyClearGlobals(lua_State* L) {
    if (PropertySet* set = SetArgument(L, 1)) set->ClearParents();
    return Nothing(L);
}

// PropertyGetGlobals(set): the direct parents by ascending CRC of their names; a set that cannot be had is
// a script error and no result.
int PropertyGetGlobals(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    if (!set) {
        ScriptManager::ReportError();
        return Nothing(L);
    }
    std::vector<Handle<PropertySet>> parents;
    for (const Handle<PropertySet>& parent : set->GetParentList())
        if (PropertySet::LoadedSet(parent)) parents.push_back(parent);
    std::sort(parents.begin(), parents.end(), [](const Handle<PropertySet>& a, const Handle<PropertySet>& b) {
        return a.GetObjectName().GetCRC() < b.GetObjectName().GetCRC();
    });
    lua_settop(L, 0);
    lua_createtable(L, int(parents.size()), 0);
    int32_t position = 1;
    for (const Handle<PropertySet>& parent : parents) {
        PushSet(L, PropertySet::LoadedSet(parent));
        lua_rawseti(L, -2, position++);
    }
    return 1;
}

// ---- Local keys and owners -------------------------------------------------------------------------------

// The set whose value the key resolves to, or null.
PropertySet* ValueOwner(PropertySet* set, const Symbol& key) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    set->FindKeyInfo(key, &info, &owner, PropertySet::eSearchParents);
    return info ? owner : nullptr;
}

// PropertyIsLocal(set, key)
int PropertyIsLocal(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    return Boolean(L, named && set && ValueOwner(set, key) == set);
}

// PropertyMakeLocal(set, key): true when an inherited value was copied into the set.
int PropertyMakeLocal(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (!named || !set) return Boolean(L, false);
    PropertySet* owner = ValueOwner(set, key);
    if (!owner) {
        ScriptManager::ReportArgumentError((String("no set holds the key to make local in ") + SetName(set)).c_str(), 2);
        return Boolean(L, false);
    }
    if (owner == set || !set->MakeKeysLocal(key)) return Boolean(L, false);
    MarkModified(set);
    return Boolean(L, true);
}

// PropertyGetKeyPropertySet(set, key): the set that defines the key.
int PropertyGetKeyPropertySet(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (!named || !set) return Nil(L);
    const Handle<PropertySet> origin = set->GetKeyOriginHandle(key);
    PropertySet* originSet = PropertySet::LoadedSet(origin);
    lua_settop(L, 0);
    PushSet(L, originSet);
    return 1;
}

// PropertyGetValuePropertySet(set, key): the set whose value the key resolves to.
int PropertyGetValuePropertySet(lua_State* L) {
    Symbol key;
    const bool named = KeyArgument(L, 2, key);
    PropertySet* set = SetArgument(L, 1);
    if (!named || !set) return Nil(L);
    PropertySet* owner = ValueOwner(set, key);
    lua_settop(L, 0);
    PushSet(L, owner);
    return 1;
}

// ---- Imports and marks -----------------------------------------------------------------------------------

int Import(lua_State* L, bool withParents) {
    const bool filtered = lua_gettop(L) >= 3;
    Handle<PropertySet> filter;
    if (filtered) SetArgument(L, 3, &filter);
    PropertySet* source = SetArgument(L, 2);
    PropertySet* target = SetArgument(L, 1);
    if (target && source && target != source)
        target->ImportKeysValuesAndParents(*source, withParents, withParents, filter, true);
    return Nothing(L);
}

// PropertyImportKeyValues(target, source[, filter set]): keys, values and parents.
int PropertyImportKeyValues(lua_State* L) { return Import(L, true); }
// PropertyImportLocalKeyValues(target, source[, filter set]): the source's own keys and values only.
int PropertyImportLocalKeyValues(lua_State* L) { return Import(L, false); }

// PropertyDontSaveInSaveGames(set)
int PropertyDontSaveInSaveGames(lua_State* L) {
    if (PropertySet* set = SetArgument(L, 1)) {
        set->ClearFlags(PropertySet::eSaveInSaveGames);
        set->AddFlags(PropertySet::eDontSaveInSaveGames);
    }
    return Nothing(L);
}

// PropertySetModified(set, key): a change without a key, passed to every set that inherits from it; the
// run-time ones among them take the modified mark. No callback runs.
int PropertySetModified(lua_State* L) {
    Symbol key;
    KeyArgument(L, 2, key);
    if (PropertySet* set = SetArgument(L, 1)) set->NotifyKeyChanged(PropertySet::eKeyValueChanged, set, nullptr);
    return Nothing(L);
}

// PropertySetIsRuntime(set): the set when it is a run-time set, else nil.
int PropertySetIsRuntime(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    if (!set || !set->HasFlags(PropertySet::eRuntimeSet)) return Nil(L);
    lua_settop(L, 0);
    PushSet(L, set);
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"PropertyGet", &PropertyGet, "hy", ScriptEmptyAnswer::eNil},
    {"PropertySet", &PropertySetValue, "hy.", ScriptEmptyAnswer::eNothing},
    {"PropertyCreate", &PropertyCreate, "hys|.", ScriptEmptyAnswer::eNothing},
    {"PropertyRemove", &PropertyRemove, "hy", ScriptEmptyAnswer::eNothing},
    {"PropertyExists", &PropertyExists, "hy|b", ScriptEmptyAnswer::eFalse},
    {"PropertyGetKeyType", &PropertyGetKeyType, "hy", ScriptEmptyAnswer::eNil},
    {"PropertyNumKeys", &PropertyNumKeys, "h|b", ScriptEmptyAnswer::eNil},
    {"PropertyGetKeys", &PropertyGetKeys, "h", ScriptEmptyAnswer::eNil},
    {"PropertyKeys", &PropertyKeys, "h", ScriptEmptyAnswer::eNil},
    {"PropertyClearKeys", &PropertyClearKeys, "h", ScriptEmptyAnswer::eNothing},
    {"PropertyAddGlobal", &PropertyAddGlobal, "hh", ScriptEmptyAnswer::eNothing},
    {"PropertyMoveGlobalToFront", &PropertyMoveGlobalToFront, "hh", ScriptEmptyAnswer::eNothing},
    {"PropertyHasGlobal", &PropertyHasGlobal, "hh|b", ScriptEmptyAnswer::eFalse},
    {"PropertyRemoveGlobal", &PropertyRemoveGlobal, "hh|i", ScriptEmptyAnswer::eNothing},
    {"PropertyClearGlobals", &PropertyClearGlobals, "h", ScriptEmptyAnswer::eNothing},
    {"PropertyGetGlobals", &PropertyGetGlobals, "h", ScriptEmptyAnswer::eNothing},
    {"PropertyIsLocal", &PropertyIsLocal, "hy", ScriptEmptyAnswer::eFalse},
    {"PropertyMakeLocal", &PropertyMakeLocal, "hy", ScriptEmptyAnswer::eFalse},
    {"PropertyGetKeyPropertySet", &PropertyGetKeyPropertySet, "hy", ScriptEmptyAnswer::eNil},
    {"PropertyGetValuePropertySet", &PropertyGetValuePropertySet, "hy", ScriptEmptyAnswer::eNil},
    {"PropertyImportKeyValues", &PropertyImportKeyValues, "hh|h", ScriptEmptyAnswer::eNothing},
    {"PropertyImportLocalKeyValues", &PropertyImportLocalKeyValues, "hh|h", ScriptEmptyAnswer::eNothing},
    {"PropertyDontSaveInSaveGames", &PropertyDontSaveInSaveGames, "h", ScriptEmptyAnswer::eNothing},
    {"PropertySetModified", &PropertySetModified, "hy", ScriptEmptyAnswer::eNothing},
    {"PropertySetIsRuntime", &PropertySetIsRuntime, "h", ScriptEmptyAnswer::eNil},
};

} // namespace LuaPropertiesDetail

const ScriptFunctionList gLuaPropertyFunctions{nullptr, LuaPropertiesDetail::kEntries};
