// Script functions over bundles: list their entries, fetch one as a resource, create and remove entries.
// The bundle argument is a bundle resource (a name, "bundle" added when it has none; a Symbol; or its script
// object), loaded when needed.

#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <vector>

namespace ScriptBundleFunctionsDetail {

ResourceBundle* ReadBundle(lua_State* L, int index, Handle<ResourceBundle>& handle) {
    handle = ScriptManager::GetHandleArgument<ResourceBundle>(L, index);
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

int PushRecordOrNil(lua_State* L, const HandleBase& handle) {
    lua_settop(L, 0);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record == HandleObjectInfo::EmptyRecord() || !handle.EnsureLoaded()) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushHandleRecord(L, record);
}

// A type named by its file extension, else by the Symbol of its name; null names every type.
MetaClassDescription* ReadTypeArgument(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return nullptr;
    if (ScriptManager::IsStringArgument(L, index)) {
        const String text = ScriptManager::GetTextArgument(L, index);
        if (MetaClassDescription* byExtension = MetaClassDescription::FindByExtension(text.c_str()))
            return byExtension;
    }
    const Symbol name = ScriptManager::GetSymbolArgument(L, index);
    return name.IsEmpty() ? nullptr : MetaClassDescription::FindBySymbol(name);
}

// BundleCreateResource(bundle, name) -> the new (or existing) entry's resource, or nil. The name's own
// extension gives the type.
int BundleCreateResource(lua_State* L) {
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = ReadBundle(L, 1, handle);
    const String name = ScriptManager::GetTextArgument(L, 2);
    const String extension = name.Extension();
    MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
    if (!bundle || !type) return PushRecordOrNil(L, HandleBase());
    return PushRecordOrNil(L, bundle->CreateResource(name, type));
}

// BundleRemoveResource(bundle, name) -> whether an entry of the name went.
int BundleRemoveResource(lua_State* L) {
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = ReadBundle(L, 1, handle);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 2);
    const bool removed = bundle && !name.IsEmpty() && bundle->RemoveResource(name);
    lua_settop(L, 0);
    lua_pushboolean(L, removed);
    return 1;
}

// BundleGetResource(bundle, name) -> the entry's resource when it loads, else nil.
int BundleGetResource(lua_State* L) {
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = ReadBundle(L, 1, handle);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 2);
    if (!bundle || name.IsEmpty()) return PushRecordOrNil(L, HandleBase());
    return PushRecordOrNil(L, bundle->GetResourceHandle(name));
}

// BundleGetResources(bundle[, type]) -> {Symbol, ...} of the entries of the type (every entry when no type
// is named), in ascending order of the names' values.
int BundleGetResources(lua_State* L) {
    Handle<ResourceBundle> handle;
    ResourceBundle* bundle = ReadBundle(L, 1, handle);
    MetaClassDescription* type = ReadTypeArgument(L, 2);
    std::vector<Symbol> names;
    if (bundle) {
        ResourceSymbolSet set;
        bundle->GetResourceSymbols(set, type);
        names.assign(set.begin(), set.end());
        std::sort(names.begin(), names.end(), [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
    }
    lua_settop(L, 0);
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        ScriptManager::PushSymbol(L, names[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"BundleCreateResource", &BundleCreateResource, "hs", ScriptEmptyAnswer::eNil},
    {"BundleRemoveResource", &BundleRemoveResource, "hy", ScriptEmptyAnswer::eFalse},
    {"BundleGetResource", &BundleGetResource, "hy", ScriptEmptyAnswer::eNil},
    {"BundleGetResources", &BundleGetResources, "h|.", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace ScriptBundleFunctionsDetail

const ScriptFunctionList gScriptBundleFunctions = {nullptr, ScriptBundleFunctionsDetail::kEntries};
