// The script functions that reach into an agent's walk animator (its remembered place, its idle and walk
// controllers, the speed of its walk cycle) and answer where the agent's look-at target stands.
//
// Agents are given by name or as agent objects. A missing agent or module gives the empty answer of each
// function; none raises a script error for it.

#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

// Shared with the controller functions (LuaController.cpp).
int ScriptPushController(lua_State* L, PlaybackController* controller);

namespace LuaWalkAnimatorDetail {

using scriptanswer::Nil;
using scriptanswer::Nothing;

Agent* WalkingAgent(lua_State* L, int index) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index));
    return agent && agent->GetNode() ? agent : nullptr;
}

// AgentSetWalkAnimatorPrevPos(agent, position)
int AgentSetWalkAnimatorPrevPos(lua_State* L) {
    Agent* agent = WalkingAgent(L, 1);
    Vector3 position;
    const bool read = ScriptManager::GetVector3Argument(L, 2, position);
    if (WalkAnimator* walker = WalkAnimator::Find(agent); walker && read) walker->mPrevPos = position;
    return Nothing(L);
}

int PushWalkController(lua_State* L, bool forward) {
    Agent* agent = WalkingAgent(L, 1);
    lua_settop(L, 0);
    if (!agent) return 0;
    WalkAnimator* walker = WalkAnimator::Find(agent);
    PlaybackController* controller =
        walker ? (forward ? walker->GetForwardController() : walker->GetIdleController()) : nullptr;
    return ScriptPushController(L, controller);
}

// AgentGetWalkAnimatorIdleController(agent) -> controller, nil, or nothing for a missing agent
int AgentGetWalkAnimatorIdleController(lua_State* L) { return PushWalkController(L, false); }

// AgentGetWalkAnimatorForwardController(agent)
int AgentGetWalkAnimatorForwardController(lua_State* L) { return PushWalkController(L, true); }

// AgentGetForwardAnimVelocity(agent) -> how fast the walk cycle moves the agent, units a second
int AgentGetForwardAnimVelocity(lua_State* L) {
    WalkAnimator* walker = WalkAnimator::Find(WalkingAgent(L, 1));
    const float speed = walker ? walker->GetForwardAnimVelocity().Length() : 0.0f;
    lua_settop(L, 0);
    lua_pushnumber(L, speed);
    return 1;
}

// AgentGetLookAtPosition(agent) -> the world place of the agent's look-at target node, or nil when the agent
// names none.
int AgentGetLookAtPosition(lua_State* L) {
    Agent* agent = WalkingAgent(L, 1);
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    const Symbol& key = WalkAnimator::GetKeys().mLookAtNodeName;
    if (!props || !props->ExistKey(key, true)) return Nil(L);
    String name("LookHere");
    props->GetKeyValue<String>(key, name, PropertySet::eWithParents);
    // The walk animator keeps the node it makes; without one only an existing node answers.
    Node* node = nullptr;
    if (WalkAnimator* walker = WalkAnimator::Find(agent))
        node = walker->FindOrAddLookAtNode(Symbol(name));
    else if (Node* found = agent->GetNode()->FindNode(Symbol(name)); found != agent->GetNode())
        node = found;
    if (!node) return Nil(L);
    const Vector3 position = node->GetGlobalTransform().mTrans;
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, position);
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentSetWalkAnimatorPrevPos", &AgentSetWalkAnimatorPrevPos, ".v", ScriptEmptyAnswer::eNothing},
    {"AgentGetWalkAnimatorIdleController", &AgentGetWalkAnimatorIdleController, ".", ScriptEmptyAnswer::eNothing},
    {"AgentGetWalkAnimatorForwardController", &AgentGetWalkAnimatorForwardController, ".",
     ScriptEmptyAnswer::eNothing},
    {"AgentGetForwardAnimVelocity", &AgentGetForwardAnimVelocity, ".", ScriptEmptyAnswer::eZero},
    {"AgentGetLookAtPosition", &AgentGetLookAtPosition, ".", ScriptEmptyAnswer::eNil},
};

} // namespace LuaWalkAnimatorDetail

const ScriptFunctionList gWalkAnimatorScriptFunctions{nullptr, LuaWalkAnimatorDetail::kEntries};
