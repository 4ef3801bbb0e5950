// Script functions over actors, models and acting: the actor/agent map's look-ups both ways, an agent's models
// and a model's agents, the idle of a style guide's palette group, and the switches of the style idle module.

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleIdles.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaActingDetail {

// A name argument: text, else the empty String.
String NameArgument(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? ScriptManager::GetTextArgument(L, index) : String();
}

// The names the walk gives, at keys 1, 2, ...; the walk ends at the first empty name.
template <class Next>
void PushNames(lua_State* L, Next next) {
    lua_createtable(L, 0, 0);
    int key = 0;
    int32_t cursor = 0;
    for (String name = next(cursor); !name.empty(); name = next(cursor)) {
        ScriptManager::PushText(L, name);
        lua_rawseti(L, -2, ++key);
    }
}

// ActorToAgent(actor): the agent that plays the actor; "" without a mapping.
int ActorToAgent(lua_State* L) {
    const String actor = NameArgument(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushText(L, ActorAgentMapper::ActorToAgent(actor));
    return 1;
}

// AgentToActor(agent): the actor the agent plays; "" without an entry or a map.
int AgentToActor(lua_State* L) {
    const String agent = NameArgument(L, 1);
    lua_settop(L, 0);
    AgentMap* map = GetActorAgentMap().GetObject();
    ScriptManager::PushText(L, map ? map->AgentToActor(agent) : String());
    return 1;
}

// AgentToModels(agent): the agent's models in order; nothing without a map.
int AgentToModels(lua_State* L) {
    const String agent = NameArgument(L, 1);
    lua_settop(L, 0);
    AgentMap* map = GetActorAgentMap().GetObject();
    if (!map) return 0;
    PushNames(L, [&](int32_t& cursor) { return map->NextModelOfAgent(agent, cursor); });
    return 1;
}

// ModelToAgents(model): the agents whose models hold it (any case), in map order; nothing without a map.
int ModelToAgents(lua_State* L) {
    const String model = NameArgument(L, 1);
    lua_settop(L, 0);
    AgentMap* map = GetActorAgentMap().GetObject();
    if (!map) return 0;
    PushNames(L, [&](int32_t& cursor) { return map->NextAgentWithModel(model, cursor); });
    return 1;
}

// GetAgents(): every agent of the map in text order; nothing without a map.
int GetAgents(lua_State* L) {
    lua_settop(L, 0);
    AgentMap* map = GetActorAgentMap().GetObject();
    if (!map) return 0;
    Set<String> agents;
    map->CollectAgentNames(agents);
    lua_createtable(L, static_cast<int>(agents.size()), 0);
    int key = 0;
    for (const String& agent : agents) {
        ScriptManager::PushText(L, agent);
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// StyleGuideSetMoodGroupIdle(guide, class, group, idle): the group's idle (the default group for an empty
// name) becomes the animation or chore; false when any of them cannot be had.
int StyleGuideSetMoodGroupIdle(lua_State* L) {
    const Handle<StyleGuide> handle = ScriptManager::GetHandleArgument<StyleGuide>(L, 1);
    const String className = NameArgument(L, 2);
    const String groupName = NameArgument(L, 3);
    const HandleBase resource = ScriptManager::GetResourceHandleArgument(L, 4);
    const String idleName = lua_type(L, 4) == LUA_TSTRING ? String(lua_tostring(L, 4)) : String("the idle given");
    lua_settop(L, 0);
    AnimOrChore idle;
    if (resource.GetTypeDescription() == TypeDescriptionOf<Animation>())
        idle.mhAnim = Handle<Animation>(resource);
    else if (resource.GetTypeDescription() == TypeDescriptionOf<Chore>())
        idle.mhChore = Handle<Chore>(resource);

    bool set = false;
    StyleGuide* guide = handle.GetObject();
    ActingPaletteClass* paletteClass = guide ? guide->FindPaletteClass(className) : nullptr;
    ActingPaletteGroup* group = !paletteClass        ? nullptr
                                : groupName.empty() ? paletteClass->GetDefaultGroup()
                                                    : paletteClass->FindGroupByName(groupName);
    if (group && idle.IsSet()) {
        group->mIdle = idle;
        set = true;
    } else {
        // The line says what was missing, by name: the guide, its class, the class's group or the idle.
        const char* guideName = handle.GetObjectName().ToNameText();
        if (!guide)
            ConsoleMessage(0, nullptr, "StyleGuideSetMoodGroupIdle: there is no style guide %s", guideName);
        else if (!paletteClass)
            ConsoleMessage(0, nullptr, "StyleGuideSetMoodGroupIdle: %s has no class \"%s\"", guideName,
                           className.c_str());
        else if (!group)
            ConsoleMessage(0, nullptr, "StyleGuideSetMoodGroupIdle: the class \"%s\" of %s has no group \"%s\"",
                           className.c_str(), guideName, groupName.c_str());
        else
            ConsoleMessage(0, nullptr, "StyleGuideSetMoodGroupIdle: %s is no animation or chore; the idle of %s stays",
                           idleName.c_str(), guideName);
    }
    lua_pushboolean(L, set);
    return 1;
}

int StyleIdleUsePersistentBehavior(lua_State* L) {
    lua_settop(L, 0);
    StyleIdles::SetPersistentBehavior(true, -1);
    return 0;
}

// StyleIdleSetPersistentBehavior(slot, on): slots 1 to 5; 0 or less sets them all.
int StyleIdleSetPersistentBehavior(lua_State* L) {
    const int32_t slot = ScriptManager::GetIntegerArgument(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    StyleIdles::SetPersistentBehavior(on, slot <= 0 ? -1 : slot - 1);
    return 0;
}

int StyleIdleSetManualControl(lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    StyleIdles::SetManualControl(on);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"ActorToAgent", &ActorToAgent, "s", ScriptEmptyAnswer::eEmptyText},
    {"AgentToActor", &AgentToActor, "s", ScriptEmptyAnswer::eEmptyText},
    {"AgentToModels", &AgentToModels, "s", ScriptEmptyAnswer::eNothing},
    {"ModelToAgents", &ModelToAgents, "s", ScriptEmptyAnswer::eNothing},
    {"GetAgents", &GetAgents, "", ScriptEmptyAnswer::eNothing},
    {"StyleGuideSetMoodGroupIdle", &StyleGuideSetMoodGroupIdle, "hssh", ScriptEmptyAnswer::eFalse},
    {"StyleIdleUsePersistentBehavior", &StyleIdleUsePersistentBehavior, "", ScriptEmptyAnswer::eNothing},
    {"StyleIdleSetPersistentBehavior", &StyleIdleSetPersistentBehavior, "ib", ScriptEmptyAnswer::eNothing},
    {"StyleIdleSetManualControl", &StyleIdleSetManualControl, "b", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaActingDetail

const ScriptFunctionList gActingScriptFunctions{nullptr, LuaActingDetail::kEntries};
