// Script functions of rules, rule sets and the game-logic set. Rule sets are taken by name (the "rules"
// extension is added when missing), Symbol or handle and loaded on demand; a rule is the table of a rule
// object or of a rule resource.

#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaRulesDetail {

using scriptanswer::Nothing;

Rules* RulesArgument(lua_State* L, int index) {
    Handle<Rules> rules = ScriptManager::GetHandleArgument<Rules>(L, index);
    return rules.GetObject();
}

Rule* RuleArgument(lua_State* L, int index) { return ScriptManager::GetObjectArgument<Rule>(L, index); }

// RulesSetActive(rules, active)
int RulesSetActive(lua_State* L) {
    const bool active = ScriptManager::GetBoolArgument(L, 2);
    if (Rules* rules = RulesArgument(L, 1)) rules->SetActive(active);
    return Nothing(L);
}

// RulesExecute(rules): every rule in name order, whatever the set's own active mark says.
int RulesExecute(lua_State* L) {
    if (Rules* rules = RulesArgument(L, 1)) rules->Execute();
    return Nothing(L);
}

int RuleExecute(lua_State* L) {
    if (Rule* rule = RuleArgument(L, 1)) rule->Execute();
    return Nothing(L);
}

// RuleTestCondition(rule): true without a rule.
int RuleTestCondition(lua_State* L) {
    Rule* rule = RuleArgument(L, 1);
    const bool result = rule ? rule->TestConditions() : true;
    lua_settop(L, 0);
    lua_pushboolean(L, result);
    return 1;
}

int RulePerformActions(lua_State* L) {
    if (Rule* rule = RuleArgument(L, 1)) rule->PerformActions();
    return Nothing(L);
}

// ---- Game logic ------------------------------------------------------------------------------------------

int GameLogicClear(lua_State* L) {
    GameLogic::Clear();
    return Nothing(L);
}

// GameLogicSet(set): the set becomes the game-logic set's only parent.
int GameLogicSet(lua_State* L) {
    Handle<PropertySet> parent = ScriptManager::GetHandleArgument<PropertySet>(L, 1);
    lua_settop(L, 0);
    GameLogic::SetParent(parent);
    return 0;
}

int GameLogicGet(lua_State* L) {
    lua_settop(L, 0);
    ScriptManager::PushValue(L, &GameLogic::GetPropertySetHandle(), TypeDescriptionOf<Handle<PropertySet>>());
    return 1;
}

// GameLogicSetAgent(agent): the agent's property set becomes the game logic.
int GameLogicSetAgent(lua_State* L) {
    void* agent = ScriptManager::GetAgentArgument(L, 1);
    lua_settop(L, 0);
    ScriptAgentLink* link = ScriptAgentLink::Get();
    if (agent && link) GameLogic::SetAgent(link->GetAgentProperties(agent));
    return 0;
}

int GameLogicSetChangedCallback(lua_State* L) {
    GameLogic::SetChangedCallback(ScriptManager::GetTextArgument(L, 1));
    return Nothing(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"RulesEdit", &Nothing, "s", ScriptEmptyAnswer::eNothing},
    {"RulesAddAgentSelectionFilter", &Nothing, "ss", ScriptEmptyAnswer::eNothing},
    {"RulesSetActive", &RulesSetActive, "hb", ScriptEmptyAnswer::eNothing},
    {"RulesExecute", &RulesExecute, "h", ScriptEmptyAnswer::eNothing},
    {"RuleExecute", &RuleExecute, "o", ScriptEmptyAnswer::eNothing},
    // Without a rule the condition counts as holding.
    {"RuleTestCondition", &RuleTestCondition, "o", ScriptEmptyAnswer::eDefaultResult},
    {"RulePerformActions", &RulePerformActions, "o", ScriptEmptyAnswer::eNothing},
    {"GameLogicClear", &GameLogicClear, "*", ScriptEmptyAnswer::eNothing},
    {"GameLogicSet", &GameLogicSet, "h", ScriptEmptyAnswer::eNothing},
    {"GameLogicGet", &GameLogicGet, "*", ScriptEmptyAnswer::eDefaultResult},
    {"GameLogicSetAgent", &GameLogicSetAgent, ".", ScriptEmptyAnswer::eNothing},
    {"GameLogicSetChangedCallback", &GameLogicSetChangedCallback, "s", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaRulesDetail

const ScriptFunctionList gRulesScriptFunctions{nullptr, LuaRulesDetail::kEntries};
