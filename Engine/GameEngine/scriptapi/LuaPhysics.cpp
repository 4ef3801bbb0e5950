// The physics-move script functions: throw, slide and drop agents along simple ballistic paths, stop them,
// read where a move has got to, and name the functions to call when a move ends.
//
// Agents are given by name or as agent objects; a missing agent makes every function do nothing. Numbers are
// read leniently: a wrong time or speed reads as 0, which the moves refuse with a console message.

#include "GameEngine/core/Console.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMove.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <strings.h>

extern "C" {
#include <lua.h>
}

namespace LuaPhysicsDetail {

using scriptanswer::Nothing;

Agent* ReadAgent(lua_State* L, int position) {
    if (lua_isnoneornil(L, position)) return nullptr;
    if (ScriptManager::IsStringArgument(L, position))
        return Agent::FindAgent(Symbol(ScriptManager::GetTextArgument(L, position)));
    return ScriptManager::GetObjectArgument<Agent>(L, position);
}

// A point or vector: (0, 0, 0) when absent; false (with a script error) for a value that is none.
bool ReadVector(lua_State* L, int position, Vector3& out) {
    out = Vector3();
    if (lua_isnoneornil(L, position) || ScriptManager::GetVector3Argument(L, position, out)) return true;
    ScriptManager::ReportArgumentError("a vector is needed", position);
    return false;
}

bool ReadBool(lua_State* L, int position) { return lua_toboolean(L, position) != 0; }

// "time" in any case ends at the time; anything else, or nothing, when the agent comes to rest.
int32_t ReadStopMode(lua_State* L, int position) {
    if (lua_type(L, position) != LUA_TSTRING) return Physics::eStopAtRest;
    return strcasecmp(lua_tostring(L, position), "time") == 0 ? Physics::eStopAtTime : Physics::eStopAtRest;
}

// The optional bounce flag and factor, read only when given.
void ReadBounce(lua_State* L, int position, bool& bounce, float& factor) {
    bounce = lua_gettop(L) >= position && ReadBool(L, position);
    factor = lua_gettop(L) >= position + 1 ? ScriptManager::GetNumberArgument(L, position + 1)
                                           : Physics::kDefaultBounceFactor;
}

// PhysicsSetDoneMovingCallback(functionName)
int PhysicsSetDoneMovingCallback(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING)
        Physics::DoneMovingCallbacks().AddLuaFunction(ScriptManager::GetTextArgument(L, 1));
    else if (lua_isfunction(L, 1))
        Physics::DoneMovingCallbacks().AddLuaFunction(L, 1);
    else
        ScriptManager::ReportArgumentError("a function or the name of one is needed", 1);
    return Nothing(L);
}

// PhysicsMoveAgentToByTime(agent, destination, time, apply, gravity); the ...BySpeed form takes a speed.
template <bool kBySpeed>
int MoveTo(lua_State* L) {
    Vector3 target;
    const bool ok = ReadVector(L, 2, target);
    if (Agent* agent = ReadAgent(L, 1); agent && ok) {
        const float amount = ScriptManager::GetNumberArgument(L, 3);
        if (kBySpeed)
            Physics::MoveAgentToBySpeed(agent, target, amount, ReadBool(L, 4), ReadBool(L, 5));
        else
            Physics::MoveAgentToByTime(agent, target, amount, ReadBool(L, 4), ReadBool(L, 5));
    }
    return Nothing(L);
}

// PhysicsMoveAgentThroughByTime(agent, point, time, apply, gravity[, mode[, number[, bounce[, factor]]]])
template <bool kBySpeed>
int MoveThrough(lua_State* L) {
    Vector3 target;
    const bool ok = ReadVector(L, 2, target);
    if (Agent* agent = ReadAgent(L, 1); agent && ok) {
        const float amount = ScriptManager::GetNumberArgument(L, 3);
        const int32_t mode = ReadStopMode(L, 6);
        bool bounce = false;
        float factor = Physics::kDefaultBounceFactor;
        ReadBounce(L, 8, bounce, factor);
        if (kBySpeed)
            Physics::MoveAgentThroughBySpeed(agent, target, amount, ReadBool(L, 4), ReadBool(L, 5), mode, bounce,
                                             factor);
        else
            Physics::MoveAgentThroughByTime(agent, target, amount, ReadBool(L, 4), ReadBool(L, 5), mode, bounce,
                                            factor);
    }
    return Nothing(L);
}

// PhysicsMoveAgent(agent, velocity, acceleration, apply[, mode[, duration[, bounce[, factor]]]])
int PhysicsMoveAgent(lua_State* L) {
    Vector3 velocity, acceleration;
    // Both are read, so that each bad one is reported.
    const bool velocityOk = ReadVector(L, 2, velocity);
    const bool accelerationOk = ReadVector(L, 3, acceleration);
    const bool ok = velocityOk && accelerationOk;
    if (Agent* agent = ReadAgent(L, 1); agent && ok) {
        const int32_t mode = ReadStopMode(L, 5);
        bool bounce = false;
        float factor = Physics::kDefaultBounceFactor;
        ReadBounce(L, 7, bounce, factor);
        Physics::MoveAgent(agent, velocity, acceleration, ReadBool(L, 4), mode,
                           ScriptManager::GetNumberArgument(L, 6), bounce, factor);
    }
    return Nothing(L);
}

// PhysicsStopMovingAgent(agent[, callDone])
int PhysicsStopMovingAgent(lua_State* L) {
    if (Agent* agent = ReadAgent(L, 1)) Physics::StopMovingAgent(agent, ReadBool(L, 2));
    return Nothing(L);
}

// PhysicsStopAllMovingAgents([callDone])
int PhysicsStopAllMovingAgents(lua_State* L) {
    Physics::StopAllMovingAgents(ReadBool(L, 1));
    return Nothing(L);
}

// PhysicsGetMovingAgentPos(agent) -> Vector3; (0, 0, 0) for a missing or still agent.
int PhysicsGetMovingAgentPos(lua_State* L) {
    Vector3 position;
    if (Agent* agent = ReadAgent(L, 1)) {
        if (Physics::IsMoving(agent))
            position = Physics::GetMovingAgentPos(agent);
        else
            ConsoleMessage(0, "Physics", "Agent %s is not moving", agent->GetName().c_str());
    }
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, position);
}

const ScriptFunctionEntry kEntries[] = {
    {"PhysicsSetDoneMovingCallback", &PhysicsSetDoneMovingCallback, "s", ScriptEmptyAnswer::eNothing},
    {"PhysicsMoveAgentToByTime", &MoveTo<false>, "..n|bb", ScriptEmptyAnswer::eNothing},
    {"PhysicsMoveAgentToBySpeed", &MoveTo<true>, "..n|bb", ScriptEmptyAnswer::eNothing},
    {"PhysicsMoveAgentThroughByTime", &MoveThrough<false>, "..n|bbs.bn", ScriptEmptyAnswer::eNothing},
    {"PhysicsMoveAgentThroughBySpeed", &MoveThrough<true>, "..n|bbs.bn", ScriptEmptyAnswer::eNothing},
    {"PhysicsMoveAgent", &PhysicsMoveAgent, "...|bsnbn", ScriptEmptyAnswer::eNothing},
    {"PhysicsStopMovingAgent", &PhysicsStopMovingAgent, ".|b", ScriptEmptyAnswer::eNothing},
    {"PhysicsStopAllMovingAgents", &PhysicsStopAllMovingAgents, "|b", ScriptEmptyAnswer::eNothing},
    {"PhysicsGetMovingAgentPos", &PhysicsGetMovingAgentPos, ".", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace LuaPhysicsDetail

const ScriptFunctionList gPhysicsScriptFunctions{nullptr, LuaPhysicsDetail::kEntries};
