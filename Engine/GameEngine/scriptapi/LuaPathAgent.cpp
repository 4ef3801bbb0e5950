// The path-agent script functions that turn and place agents and answer the path settings: facing a point,
// another agent or the camera, standing where another agent stands, the place from which one agent uses
// another, the longest path an agent may take and the walk boxes it paths on.
//
// Agents are given by name or as agent objects. A missing agent makes a function do nothing and answer its
// default; none raises a script error for it.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>

extern "C" {
#include <lua.h>
}

namespace LuaPathAgentDetail {

using scriptanswer::Nil;
using scriptanswer::Nothing;

// An agent that can be placed: one with a node.
Agent* AgentArgument(lua_State* L, int index) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index));
    return agent && agent->GetNode() ? agent : nullptr;
}

const Symbol& WalkAnimatorWalkBoxesKey() {
    static const Symbol key("Walk Animator - Walk Boxes");
    return key;
}

// Turns the agent about its own vertical axis towards the point: the point is brought level with the agent
// in the agent's own frame before the node looks at it.
void FaceTowards(Agent& agent, const Vector3& target) {
    const Transform world = agent.GetWorldTransform();
    Vector3 local;
    Quaternion::RotateVector(local, target - world.mTrans, world.mRot.Conjugate());
    local.y = 0.0f;
    Vector3 level;
    Quaternion::RotateVector(level, local, world.mRot);
    agent.GetNode()->FacePosition(world.mTrans + level);
}

// PathAgentFacePos(agent, position)
int PathAgentFacePos(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Vector3 target;
    const bool read = ScriptManager::GetVector3Argument(L, 2, target);
    if (agent && read) FaceTowards(*agent, target);
    return Nothing(L);
}

// PathAgentFaceAgent(agent, other agent)
int PathAgentFaceAgent(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Agent* other = AgentArgument(L, 2);
    if (agent && other) FaceTowards(*agent, other->GetWorldPosition());
    return Nothing(L);
}

// PathAgentMatchAgent(agent, other agent): the agent takes the other's world place and turn.
int PathAgentMatchAgent(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Agent* other = AgentArgument(L, 2);
    if (agent && other && agent != other) {
        const Transform target = other->GetWorldTransform();
        Node* node = agent->GetNode();
        if (Node* parent = node->mpParent) {
            const Transform& place = parent->GetGlobalTransform();
            const Quaternion inverse = place.mRot.Conjugate();
            node->mLocalTransform.mRot = inverse * target.mRot;
            Quaternion::RotateVector(node->mLocalTransform.mTrans, target.mTrans - place.mTrans, inverse);
        } else {
            node->mLocalTransform = target;
        }
        // A stale node has a stale subtree already; a valid one makes it stale now.
        node->Invalidate();
    }
    return Nothing(L);
}

// PathAgentFaceCamera(agent): faces the agent that carries the active camera of the agent's scene.
int PathAgentFaceCamera(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Camera* camera = agent ? agent->GetCamera() : nullptr;
    Agent* holder = camera ? camera->mpAgent.Get() : nullptr;
    if (agent && holder && holder->GetNode()) FaceTowards(*agent, holder->GetWorldPosition());
    return Nothing(L);
}

// PathAgentGetUsePosition(user, used) -> the point at the sum of both walk radii from the used agent, in its
// use direction; (0, 0, 0) unless both agents exist.
int PathAgentGetUsePosition(lua_State* L) {
    Agent* user = AgentArgument(L, 1);
    Agent* used = AgentArgument(L, 2);
    Vector3 position;
    if (user && used) {
        const PathTo* userPath = PathTo::Find(user);
        const PathTo* usedPath = PathTo::Find(used);
        float radius = userPath ? userPath->mRadius : 0.0f;
        const Transform world = used->GetWorldTransform();
        Vector3 direction;
        if (usedPath) {
            radius += usedPath->mRadius;
            Quaternion::RotateVector(direction, usedPath->mUseDir, world.mRot);
        } else {
            Quaternion::RotateVector(direction, Vector3(0.0f, 0.0f, 1.0f), world.mRot);
        }
        const float lengthSquared = direction.LengthSquared();
        const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
        position = world.mTrans + direction * (radius / length);
    }
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, position);
}

// PathAgentSetMaxPathLength(agent, length): written into the agent's own set, which the PathTo follows.
int PathAgentSetMaxPathLength(lua_State* L) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    const float length = ScriptManager::GetNumberArgument(L, 2);
    if (PropertySet* props = agent ? agent->GetAgentProps() : nullptr) {
        if (std::isfinite(length))
            props->SetKeyValue<float>(PathTo::MaxPathLengthKey(), length, true);
        else
            ScriptManager::ReportArgumentError("the length must be a finite number", 2);
    }
    return Nothing(L);
}

// PathAgentGetWalkBoxes(agent) -> the walk boxes the agent paths on: its own "Walk Animator - Walk Boxes" when
// they load, else its scene's. Nil for a missing agent or when there are none.
int PathAgentGetWalkBoxes(lua_State* L) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    if (!agent) return Nil(L);
    Handle<WalkBoxes> boxes;
    if (PropertySet* props = agent->GetAgentProps())
        if (const auto* own = props->GetKeyValuePtr<Handle<WalkBoxes>>(WalkAnimatorWalkBoxesKey(), true))
            if (own->GetObject()) boxes = *own;
    if (boxes.IsEmpty())
        if (Scene* scene = agent->GetScene()) boxes = scene->GetWalkBoxes();
    lua_settop(L, 0);
    if (boxes.IsEmpty()) return Nil(L);
    ScriptManager::PushHandleRecord(L, boxes.GetHandleObjectInfo());
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"PathAgentFacePos", &PathAgentFacePos, ".v", ScriptEmptyAnswer::eNothing},
    {"PathAgentFaceAgent", &PathAgentFaceAgent, "..", ScriptEmptyAnswer::eNothing},
    {"PathAgentMatchAgent", &PathAgentMatchAgent, "..", ScriptEmptyAnswer::eNothing},
    {"PathAgentFaceCamera", &PathAgentFaceCamera, ".", ScriptEmptyAnswer::eNothing},
    {"PathAgentGetUsePosition", &PathAgentGetUsePosition, "..", ScriptEmptyAnswer::eDefaultResult},
    {"PathAgentSetMaxPathLength", &PathAgentSetMaxPathLength, ".n", ScriptEmptyAnswer::eNothing},
    {"PathAgentGetWalkBoxes", &PathAgentGetWalkBoxes, ".", ScriptEmptyAnswer::eNil},
};

} // namespace LuaPathAgentDetail

const ScriptFunctionList gPathAgentScriptFunctions{nullptr, LuaPathAgentDetail::kEntries};
