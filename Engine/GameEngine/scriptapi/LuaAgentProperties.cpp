// Script functions over an agent's property sets. An agent reads its keys through one chain: its own set,
// the transient set, the runtime set, the scene record's set and the record's classes; each function says
// which link it reads or writes. Keys written through the own set land in the runtime set (its redirect).

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/MeshPropertyKeys.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaAgentPropertiesDetail {

using scriptanswer::Nothing;
using scriptanswer::Nil;
using scriptanswer::Boolean;

const Symbol kGameSelectable("Game Selectable");
const Symbol& kRenderLightingGroups = MeshPropertyKeys::Get(MeshPropertyKeys::eRenderLightingGroups);

Agent* AgentArgument(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

// Pushes the table of the set a handle names, or nil.
int PushSet(lua_State* L, const HandleBase& handle) {
    lua_settop(L, 0);
    if (handle.IsEmpty() || !ScriptObject::PushForHandle(L, handle)) lua_pushnil(L);
    return 1;
}

Handle<PropertySet> SceneProps(Agent* agent) {
    Handle<PropertySet> handle;
    if (agent) agent->GetScenePropsHandle(handle);
    return handle;
}

// AgentGetProperties(agent): the agent's own set.
int AgentGetProperties(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? PushSet(L, agent->mhAgentProps) : Nil(L);
}

// AgentGetTransientProperties(agent): the set that lives only as long as the agent.
int AgentGetTransientProperties(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? PushSet(L, agent->mAgentTransientProps.GetHandleToSelf()) : Nil(L);
}

// AgentGetRuntimeProperties(agent): the set of run-time state, shared with the scene record.
int AgentGetRuntimeProperties(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? PushSet(L, agent->mhRuntimeProps) : Nil(L);
}

// AgentGetSceneProperties(agent): the scene record's set.
int AgentGetSceneProperties(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    return agent ? PushSet(L, SceneProps(agent)) : Nil(L);
}

// AgentGetClassProperties(agent): the record's class sets, as several results, last of the set's order first.
int AgentGetClassProperties(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    if (!agent) return Nil(L);
    Set<Handle<PropertySet>> classes;
    agent->GetClassPropertySets(classes);
    lua_settop(L, 0);
    if (!lua_checkstack(L, int(classes.size()) + 1)) return 0;
    int pushed = 0;
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if (ScriptObject::PushForHandle(L, *it)) ++pushed;
    return pushed;
}

// AgentGetProperty(agent, key[, warn = true]): the key's value through the own set and its parents.
int AgentGetProperty(lua_State* L) {
    const int count = lua_gettop(L);
    Agent* agent = AgentArgument(L, 1);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    const bool warn = count > 2 ? lua_toboolean(L, 3) != 0 : true;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    lua_settop(L, 0);
    if (!props) return Nil(L);
    if (!props->ExistKey(key, true)) {
        if (warn)
            ConsoleMessage(0, "ScriptOutput", "The agent %s has no property %s", agent->mName.c_str(),
                           key.ToDecimalText());
        return Nil(L);
    }
    ScriptManager::PushPropertyValue(L, props, key, warn);
    return 1;
}

// AgentHasProperty(agent, key)
int AgentHasProperty(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    return Boolean(L, props && props->ExistKey(key, true));
}

// AgentSetProperty(agent, key, value): stored through the own set by the key's type.
int AgentSetProperty(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    if (PropertySet* props = agent ? agent->GetAgentProps() : nullptr) ScriptManager::SetPropertyFromLua(L, props, key, 3);
    return Nothing(L);
}

// AgentSetSceneProperty(agent, key, value): the same through the scene record's set.
int AgentSetSceneProperty(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 2);
    if (PropertySet* scene = agent ? PropertySet::LoadedSet(SceneProps(agent)) : nullptr)
        ScriptManager::SetPropertyFromLua(L, scene, key, 3);
    return Nothing(L);
}

// The keys of a key set and its parents that the source set (or its parents) holds values for, in the
// set's order.
std::vector<Symbol> KeysHeldBy(PropertySet& keySet, PropertySet& source) {
    Set<Symbol> keys;
    keySet.GetKeys(keys, true);
    std::vector<Symbol> held;
    for (const Symbol& key : keys)
        if (source.GetBlindKeyValue(key, true)) held.push_back(key);
    return held;
}

// The source set and the key set of the remove and import functions; the key set (argument 3) is read
// only when the call has exactly three arguments. Null sets when either does not load, or when the
// source is the agent's own set (reported). A key set that is not the source or one of its ancestors is
// reported too, and the call goes on.
bool SourceAndKeySets(lua_State* L, Agent* agent, PropertySet*& source, PropertySet*& keys) {
    const int count = lua_gettop(L);
    const Handle<PropertySet> sourceHandle = ScriptManager::GetHandleArgument<PropertySet>(L, 2);
    const Handle<PropertySet> keyHandle =
        count == 3 ? ScriptManager::GetHandleArgument<PropertySet>(L, 3) : sourceHandle;
    source = PropertySet::LoadedSet(sourceHandle);
    keys = PropertySet::LoadedSet(keyHandle);
    if (!agent || !source || !keys) return false;
    if (keys != source && !source->HasParent(keyHandle, true))
        ScriptManager::ReportArgumentError("the key set is neither the source nor one of its parents", 3);
    if (agent->mhAgentProps == sourceHandle || agent->GetAgentProps() == source) {
        ScriptManager::ReportArgumentError("the source is the agent's own set", 2);
        return false;
    }
    return true;
}

// Finds or creates the key through the own set (landing in its redirect target) and stores the value.
void StoreThroughOwnSet(PropertySet& own, const Symbol& key, PropertySet& from) {
    const void* value = from.GetBlindKeyValue(key, true);
    MetaClassDescription* type = from.GetKeyType(key);
    if (!value || !type) return;
    if (PropertySet::KeyInfo* info = own.FindKeyInfo(key, PropertySet::eSearchCreate))
        info->SetValue(&own, value, type);
}

// AgentRemovePropertyKeyValues(agent, source[, keys])
int AgentRemovePropertyKeyValues(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    PropertySet* source = nullptr;
    PropertySet* keys = nullptr;
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    if (own && SourceAndKeySets(L, agent, source, keys))
        for (const Symbol& key : KeysHeldBy(*keys, *source)) own->RemoveKey(key);
    return Nothing(L);
}

// AgentImportPropertyKeyValues(agent, source[, keys])
int AgentImportPropertyKeyValues(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    PropertySet* source = nullptr;
    PropertySet* keys = nullptr;
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    if (own && SourceAndKeySets(L, agent, source, keys))
        for (const Symbol& key : KeysHeldBy(*keys, *source)) StoreThroughOwnSet(*own, key, *source);
    return Nothing(L);
}

// AgentImportAgentPropertyKeyValues(agent, source agent[, keys]): the source agent's values of the keys.
int AgentImportAgentPropertyKeyValues(lua_State* L) {
    const int count = lua_gettop(L);
    Agent* agent = AgentArgument(L, 1);
    Agent* from = AgentArgument(L, 2);
    Handle<PropertySet> keyHandle;
    if (count == 3)
        keyHandle = ScriptManager::GetHandleArgument<PropertySet>(L, 3);
    else if (from)
        keyHandle = from->mhAgentProps;
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    PropertySet* source = from ? from->GetAgentProps() : nullptr;
    PropertySet* keys = PropertySet::LoadedSet(keyHandle);
    if (own && source && keys)
        for (const Symbol& key : KeysHeldBy(*keys, *source)) StoreThroughOwnSet(*own, key, *source);
    return Nothing(L);
}

// AgentIsParentProperty(agent, set): the set is the own set or one of its ancestors.
int AgentIsParentProperty(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Handle<PropertySet> handle = ScriptManager::GetHandleArgument<PropertySet>(L, 2);
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    PropertySet* set = PropertySet::LoadedSet(handle);
    return Boolean(L, own && set && (set == own || own->HasParent(handle, true)));
}

// AgentSetSelectable(agent, value): the value into "Game Selectable" of the own set.
int AgentSetSelectable(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    if (PropertySet* props = agent ? agent->GetAgentProps() : nullptr)
        ScriptManager::SetPropertyFromLua(L, props, kGameSelectable, 2);
    return Nothing(L);
}

// AgentSetLightingForAllTextures(agent, group): every texture of "Render Lighting Groups" gets the group.
int AgentSetLightingForAllTextures(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Symbol group(lua_type(L, 2) == LUA_TSTRING ? ScriptManager::GetTextArgument(L, 2) : String());
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props && props->ExistKey(kRenderLightingGroups, true)) {
        Map<Symbol, Symbol> groups;
        if (props->GetKeyValue(kRenderLightingGroups, groups, PropertySet::eWithParents)) {
            for (auto& entry : groups) entry.second = group;
            props->SetKeyValue(kRenderLightingGroups, groups, true);
        }
    }
    return Nothing(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentGetProperties", &AgentGetProperties, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetTransientProperties", &AgentGetTransientProperties, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetRuntimeProperties", &AgentGetRuntimeProperties, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetSceneProperties", &AgentGetSceneProperties, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetClassProperties", &AgentGetClassProperties, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetProperty", &AgentGetProperty, ".y|b", ScriptEmptyAnswer::eNil},
    {"AgentHasProperty", &AgentHasProperty, ".y", ScriptEmptyAnswer::eFalse},
    {"AgentSetProperty", &AgentSetProperty, ".y.", ScriptEmptyAnswer::eNothing},
    {"AgentSetSceneProperty", &AgentSetSceneProperty, ".y.", ScriptEmptyAnswer::eNothing},
    {"AgentRemovePropertyKeyValues", &AgentRemovePropertyKeyValues, ".h|h", ScriptEmptyAnswer::eNothing},
    {"AgentImportPropertyKeyValues", &AgentImportPropertyKeyValues, ".h|h", ScriptEmptyAnswer::eNothing},
    {"AgentImportAgentPropertyKeyValues", &AgentImportAgentPropertyKeyValues, "..|h", ScriptEmptyAnswer::eNothing},
    {"AgentIsParentProperty", &AgentIsParentProperty, ".h", ScriptEmptyAnswer::eFalse},
    {"AgentSetSelectable", &AgentSetSelectable, "..", ScriptEmptyAnswer::eNothing},
    {"AgentSetLightingForAllTextures", &AgentSetLightingForAllTextures, ".s", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaAgentPropertiesDetail

const ScriptFunctionList gAgentPropertyFunctions{nullptr, LuaAgentPropertiesDetail::kEntries};
