// The rollover script functions: the functions the cursors call as they roll onto and off agents, an
// agent's rollover text, and switching an agent between its normal look (as its scene stores it) and its
// rollover look (the "Rollover ..." keys of its own chain).

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaRolloverDetail {

using scriptanswer::Nil;
using scriptanswer::Nothing;

constexpr const char* kNoCursor = "there is no cursor with that index";

Agent* AgentArgument(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

// The rollover key and the key it stands in for while the rollover look is on.
struct LookKeys {
    const char* mRollover;
    const char* mNormal;
};
constexpr LookKeys kTextColor{"Rollover Text Color", "Text Color"};
constexpr LookKeys kTextBackgroundColor{"Rollover Text Background Color", "Text Background Color"};
constexpr LookKeys kMesh{"Rollover Mesh", "D3D Mesh"};

// Turns the rollover look of one key on (its rollover key's value) or off (the value the agent's scene
// stores). A key missing from its chain, or holding another type, changes nothing.
template <class T>
int EnableLook(lua_State* L, const LookKeys& keys) {
    Agent* agent = AgentArgument(L, 1);
    const bool enable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetAgentProps() : nullptr;
    if (!own) return 0;
    PropertySet* source = own;
    if (!enable) {
        Handle<PropertySet> sceneProps;
        agent->GetScenePropsHandle(sceneProps);
        source = PropertySet::LoadedSet(sceneProps);
    }
    T value{};
    const Symbol key(enable ? keys.mRollover : keys.mNormal);
    if (source && source->GetKeyValue<T>(key, value, PropertySet::eWithParents))
        own->SetKeyValue<T>(Symbol(keys.mNormal), value, true);
    return 0;
}

// RolloverEnableTextColor(agent, enable)
int RolloverEnableTextColor(lua_State* L) { return EnableLook<Color>(L, kTextColor); }
// RolloverEnableTextBackgroundColor(agent, enable)
int RolloverEnableTextBackgroundColor(lua_State* L) { return EnableLook<Color>(L, kTextBackgroundColor); }
// RolloverEnableRolloverMesh(agent, enable)
int RolloverEnableRolloverMesh(lua_State* L) { return EnableLook<Handle<D3DMesh>>(L, kMesh); }

// RolloverGetText(agent) -> the agent's "Rollover Text", or nil.
int RolloverGetText(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    String text;
    if (!props || !props->GetKeyValue<String>(Symbol("Rollover Text"), text, PropertySet::eWithParents)) return Nil(L);
    lua_settop(L, 0);
    return ScriptManager::PushText(L, text);
}

// RolloverResetStatus(): the input mapping and every cursor forget the agent they were over, telling nobody.
int RolloverResetStatus(lua_State* L) {
    InputMapper::ClearRolloverAgent();
    CursorClearAllRolloverAgents();
    return Nothing(L);
}

// The name of argument 1 (a non-string names nothing) for the cursor of the optional index of argument 2.
template <void (Cursor::*Set)(const String&)>
int SetRolloverFunction(lua_State* L) {
    const String name = lua_type(L, 1) == LUA_TSTRING ? ScriptManager::GetTextArgument(L, 1) : String();
    const int32_t index = lua_gettop(L) >= 2 ? ScriptManager::GetIntegerArgument(L, 2) : 0;
    Cursor* cursor = CursorGet(index);
    if (!cursor)
        ScriptManager::ReportArgumentError(kNoCursor, 2);
    else
        (cursor->*Set)(name);
    return Nothing(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"RolloverResetStatus", &RolloverResetStatus, "", ScriptEmptyAnswer::eNothing},
    {"RolloverSetRolledOnCallback", &SetRolloverFunction<&Cursor::SetRolloverOnFunction>, "s|i",
     ScriptEmptyAnswer::eNothing},
    {"RolloverSetRolledOffCallback", &SetRolloverFunction<&Cursor::SetRolloverOffFunction>, "s|i",
     ScriptEmptyAnswer::eNothing},
    {"RolloverGetText", &RolloverGetText, ".", ScriptEmptyAnswer::eNil},
    {"RolloverEnableTextColor", &RolloverEnableTextColor, "..", ScriptEmptyAnswer::eNothing},
    {"RolloverEnableTextBackgroundColor", &RolloverEnableTextBackgroundColor, "..", ScriptEmptyAnswer::eNothing},
    {"RolloverEnableRolloverMesh", &RolloverEnableRolloverMesh, "..", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaRolloverDetail

const ScriptFunctionList gRolloverScriptFunctions{nullptr, LuaRolloverDetail::kEntries};
