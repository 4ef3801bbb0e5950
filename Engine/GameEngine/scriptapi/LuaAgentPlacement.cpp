// Script functions that read and change where an agent's node (or a named node of its skeleton) stands and
// how it is turned. Angles cross the script boundary in degrees.
//
// Named nodes are looked up in the agent's skeleton instance, its bones and then its extra nodes, for every
// function alike; a name it lacks is a script error and the function answers as for a missing node.

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>

extern "C" {
#include <lua.h>
}

namespace LuaAgentPlacementDetail {

using scriptanswer::Nil;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

Agent* AgentArgument(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

// A text names a node; anything else, or the empty text, the agent's own node.
Symbol NodeNameArgument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) return Symbol();
    const String name = ScriptManager::GetTextArgument(L, index);
    return name.empty() ? Symbol() : Symbol(name);
}

// The named node of the agent's skeleton (its bones, then its extra nodes); null when it has none.
Node* SkeletonNode(Agent* agent, const Symbol& name) {
    SkeletonInstance* skeleton = FindSkeletonInstance(agent);
    SklNodeData* node = skeleton ? skeleton->FindAnyNode(name) : nullptr;
    return node ? node->mpNode.Get() : nullptr;
}

// The agent's own node for the empty name, else the named skeleton node; a name the skeleton lacks is a
// script error.
Node* FindNode(Agent* agent, const Symbol& name, int nameIndex) {
    if (!agent) return nullptr;
    if (name.IsEmpty()) return agent->GetNode();
    if (Node* node = SkeletonNode(agent, name)) return node;
    ScriptManager::ReportArgumentError("the agent has no skeleton node of that name", nameIndex);
    return nullptr;
}

// The agent of argument 1 and the node named by the optional argument after it (its own node without one).
Node* AgentNodeArguments(lua_State* L, Agent*& agent) {
    const int count = lua_gettop(L);
    agent = AgentArgument(L, 1);
    const Symbol name = count > 1 ? NodeNameArgument(L, 2) : Symbol();
    return FindNode(agent, name, 2);
}

// A new local rotation: when the world transform was valid it goes stale with the subtree.
void SetLocalRotation(Node& node, const Quaternion& rotation) {
    node.mLocalXform.mRot = rotation;
    if (node.mFlags & Node::eGlobalValid) node.Invalidate();
}

// AgentGetPos(agent[, node]): the local position.
int AgentGetPos(lua_State* L) {
    Agent* agent = nullptr;
    Node* node = AgentNodeArguments(L, agent);
    if (!agent) return Nil(L);
    lua_settop(L, 0);
    if (!node) return Nil(L);
    ScriptManager::PushVector3(L, node->mLocalXform.mTrans);
    return 1;
}

// AgentGetRot(agent[, node]): the local rotation as degrees; (0, 0, 0) for a node that is not there.
int AgentGetRot(lua_State* L) {
    Agent* agent = nullptr;
    Node* node = AgentNodeArguments(L, agent);
    if (!agent) return Nil(L);
    lua_settop(L, 0);
    Vector3 angles(0.0f, 0.0f, 0.0f);
    if (node) {
        node->mLocalXform.mRot.GetEuler(angles.x, angles.y, angles.z);
        angles = Vector3(angles.x * kRadiansToDegrees, angles.y * kRadiansToDegrees, angles.z * kRadiansToDegrees);
    }
    ScriptManager::PushVector3(L, angles);
    return 1;
}

// AgentGetQuat(agent[, node]): the local rotation; no value for a node that is not there.
int AgentGetQuat(lua_State* L) {
    Agent* agent = nullptr;
    Node* node = AgentNodeArguments(L, agent);
    if (!agent) return Nil(L);
    lua_settop(L, 0);
    if (!node) return 0;
    ScriptManager::PushQuaternion(L, node->mLocalXform.mRot);
    return 1;
}

// AgentSetRot(agent, degrees[, node])
int AgentSetRot(lua_State* L) {
    const int count = lua_gettop(L);
    Agent* agent = AgentArgument(L, 1);
    Vector3 angles(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 2, angles);
    const Symbol name = count > 2 ? NodeNameArgument(L, 3) : Symbol();
    Node* node = agent ? FindNode(agent, name, 3) : nullptr;
    lua_settop(L, 0);
    if (node) {
        Quaternion rotation;
        rotation.SetEuler(angles.x * kDegreesToRadians, angles.y * kDegreesToRadians, angles.z * kDegreesToRadians);
        SetLocalRotation(*node, rotation);
    }
    return 0;
}

// AgentSetRotFromQuat(agent, rotation[, node])
int AgentSetRotFromQuat(lua_State* L) {
    const int count = lua_gettop(L);
    Agent* agent = AgentArgument(L, 1);
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptManager::ReadQuaternion(L, 2, rotation);
    const Symbol name = count > 2 ? NodeNameArgument(L, 3) : Symbol();
    Node* node = agent ? FindNode(agent, name, 3) : nullptr;
    lua_settop(L, 0);
    if (node) SetLocalRotation(*node, rotation);
    return 0;
}

// AgentGetWorldPos(agent[, node]): the world position.
int AgentGetWorldPos(lua_State* L) {
    Agent* agent = nullptr;
    Node* node = AgentNodeArguments(L, agent);
    if (!agent) return Nil(L);
    lua_settop(L, 0);
    if (!node) return Nil(L);
    ScriptManager::PushVector3(L, node->GetGlobalTransform().mTrans);
    return 1;
}

// AgentHasNode(agent, name): the skeleton has a node of that name.
int AgentHasNode(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Symbol name = NodeNameArgument(L, 2);
    const bool has = agent && !name.IsEmpty() && SkeletonNode(agent, name);
    lua_settop(L, 0);
    lua_pushboolean(L, has ? 1 : 0);
    return 1;
}

// AgentFacePos(agent, position): the node's local +z looks at the world position, with yaw and pitch.
int AgentFacePos(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Vector3 target(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 2, target);
    lua_settop(L, 0);
    if (Node* node = agent ? agent->GetNode() : nullptr) node->FacePosition(target);
    return 0;
}

// AgentResetSkeletonHomogenousInfo(agent, skeleton): the agent's bones take the skeleton's per-bone data
// again, which frees their pose space for values of the other kind, and the agent's mesh object rebuilds
// its per-mesh data for them.
int AgentResetSkeletonHomogenousInfo(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const Handle<Skeleton> handle = ScriptManager::GetHandleArgument<Skeleton>(L, 2);
    lua_settop(L, 0);
    auto* skeleton = agent ? static_cast<Skeleton*>(handle.GetObject()) : nullptr;
    if (!skeleton) return 0;
    if (SkeletonInstance* instance = FindSkeletonInstance(agent)) instance->ResetHomogenousInfo(skeleton);
    // Taking the mesh away and giving it back unbuilds the object's mesh instance.
    if (RenderObject_Mesh* object = RenderObject_Mesh::GetAgentMesh(agent)) {
        const Handle<D3DMesh> mesh = object->GetMeshHandle();
        object->SetMesh(Handle<D3DMesh>());
        object->SetMesh(mesh);
    }
    return 0;
}

// AgentTurnTowards(agent, degrees per second, target): turns about the node's own vertical axis by at most
// the rate times the frame time; true when the node now faces the target.
int AgentTurnTowards(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    const float rate = ScriptManager::GetNumberArgument(L, 2);
    Vector3 target(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, 3, target);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const float limit = rate * kDegreesToRadians * GameEngine::GetFrameClock().GetFrameTime();
    const Transform& world = node->GetGlobalTransform();
    const Vector3 offset(target.x - world.mTrans.x, target.y - world.mTrans.y, target.z - world.mTrans.z);
    Vector3 local;
    Quaternion::RotateVector(local, offset, world.mRot.Conjugate());
    const float yaw = std::atan2(local.x, local.z);
    bool faces = false;
    float turn = 0.0f;
    if (limit > std::fabs(yaw)) {
        turn = yaw;
        faces = true;
    } else {
        turn = yaw > 0.0f ? limit : yaw < 0.0f ? -limit : 0.0f;
    }
    Quaternion step;
    step.SetEuler(0.0f, turn, 0.0f);
    SetLocalRotation(*node, node->mLocalXform.mRot * step);
    lua_pushboolean(L, faces ? 1 : 0);
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentGetPos", &AgentGetPos, ".|.", ScriptEmptyAnswer::eNil},
    {"AgentGetRot", &AgentGetRot, ".|.", ScriptEmptyAnswer::eNil},
    {"AgentGetQuat", &AgentGetQuat, ".|.", ScriptEmptyAnswer::eNil},
    {"AgentSetRot", &AgentSetRot, ".v|.", ScriptEmptyAnswer::eNothing},
    {"AgentSetRotFromQuat", &AgentSetRotFromQuat, ".q|.", ScriptEmptyAnswer::eNothing},
    {"AgentGetWorldPos", &AgentGetWorldPos, ".|.", ScriptEmptyAnswer::eNil},
    {"AgentHasNode", &AgentHasNode, "..", ScriptEmptyAnswer::eFalse},
    {"AgentTurnTowards", &AgentTurnTowards, ".nv", ScriptEmptyAnswer::eFalse},
    {"AgentFacePos", &AgentFacePos, ".v", ScriptEmptyAnswer::eNothing},
    {"AgentResetSkeletonHomogenousInfo", &AgentResetSkeletonHomogenousInfo, "..", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaAgentPlacementDetail

const ScriptFunctionList gAgentPlacementFunctions{nullptr, LuaAgentPlacementDetail::kEntries};
