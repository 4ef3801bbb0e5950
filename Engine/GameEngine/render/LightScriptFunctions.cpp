#include "GameEngine/render/LightScriptFunctions.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"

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

const ScriptFunctionEntry kEntries[] = {
    {"LightAddGroup", &LightAddGroup, ".y", ScriptEmptyAnswer::eNothing},
    {"LightRemoveGroup", &LightRemoveGroup, ".y", ScriptEmptyAnswer::eNothing},
};

} // namespace lightscriptfunctions

const ScriptFunctionList gLightScriptFunctions{nullptr, lightscriptfunctions::kEntries};
