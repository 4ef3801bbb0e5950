#include "GameEngine/scriptapi/LightScriptFunctions.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"

#include <algorithm>
#include <vector>

namespace lightscriptfunctions {

using namespace scriptanswer;

const Symbol kGroupsKey("Light Groups");

// Both functions write the whole set into the agent's own set, and only when it changes: an inherited set
// is copied there by the first edit, and the light hears of it through its key callback.
int EditGroups(lua_State* L, bool add) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    const Symbol group = ScriptManager::GetSymbolArgument(L, 2);
    ConsoleMessage(0, "ScriptOutput", "%s", group.ToNameText());
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return Nothing(L);
    Set<Symbol> groups;
    props->GetKeyValue<Set<Symbol>>(kGroupsKey, groups, PropertySet::eWithParents);
    const bool present = groups.find(group) != groups.end();
    if (add == present) return Nothing(L);
    if (add)
        groups.insert(group);
    else
        groups.erase(group);
    props->SetKeyValue<Set<Symbol>>(kGroupsKey, groups, true);
    return Nothing(L);
}

int LightAddGroup(lua_State* L) { return EditGroups(L, true); }
int LightRemoveGroup(lua_State* L) { return EditGroups(L, false); }

// AgentGetSelectedLights(agent) -> the names of the light agents the agent's mesh object lights itself with,
// each once: its per-pixel lights, then its other point lights, then the directional ones, group by group.
// The selection is brought up to date first (drawing would do it); an agent without a mesh object answers an
// empty table, no agent nil.
int AgentGetSelectedLights(lua_State* L) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    lua_settop(L, 0);
    if (!agent) return Nil(L);
    RenderObject_Mesh* mesh = RenderObject_Mesh::GetAgentMesh(agent);
    std::vector<const LightInstance*> lights;
    auto note = [&](const LightInstance* light) {
        if (light && std::find(lights.begin(), lights.end(), light) == lights.end()) lights.push_back(light);
    };
    if (mesh) {
        mesh->SelectLights();
        for (const auto& instance : mesh->GetLightGroupInstances()) {
            for (const LightSlot& slot : instance->slots) note(slot.light);
            for (const auto& entry : instance->pointShEntries) note(entry.light);
            for (const auto& entry : instance->directionalShEntries) note(entry.light);
        }
    }
    lua_createtable(L, int(lights.size()), 0);
    int key = 0;
    for (const LightInstance* light : lights) {
        const Agent* owner = light->GetAgent();
        ScriptManager::PushText(L, owner ? owner->GetName() : String());
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"LightAddGroup", &LightAddGroup, ".y", ScriptEmptyAnswer::eNothing},
    {"LightRemoveGroup", &LightRemoveGroup, ".y", ScriptEmptyAnswer::eNothing},
    {"AgentGetSelectedLights", &AgentGetSelectedLights, ".", ScriptEmptyAnswer::eNil},
};

} // namespace lightscriptfunctions

const ScriptFunctionList gLightScriptFunctions{nullptr, lightscriptfunctions::kEntries};
