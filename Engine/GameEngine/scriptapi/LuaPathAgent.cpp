// The path-agent script functions: walking an agent along a path over the walk boxes (and waiting for the
// walk, stopping it, scaling its speed, asking about the path), facing a point, another agent or the camera,
// standing where another agent stands, the place from which one agent uses another, the longest path an
// agent may take and the walk boxes it paths on.
//
// Agents are given by name or as agent objects. A missing agent makes a function do nothing and answer its
// default; none raises a script error for it.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/PathMover.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>

extern "C" {
#include <lua.h>
}

// Shared with the controller functions (LuaController.cpp).
int ScriptPushController(lua_State* L, PlaybackController* controller);
int ScriptWaitForController(lua_State* L, PlaybackController* controller);

namespace LuaPathAgentDetail {

using scriptanswer::Boolean;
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

// The agent's path mover, made when it has none and bound to the agent.
PathMover* BoundMover(Agent* agent) {
    PathMover* mover = agent ? PathMover::GetOrCreate(agent) : nullptr;
    if (mover) mover->SetAgent(agent);
    return mover;
}

Ptr<PlaybackController> StartWalk(lua_State* L) {
    Agent* agent = AgentArgument(L, 1);
    Vector3 target;
    const bool read = ScriptManager::GetVector3Argument(L, 2, target);
    PathMover* mover = read ? BoundMover(agent) : nullptr;
    return mover ? mover->WalkTo(target) : Ptr<PlaybackController>();
}

// PathAgentTo(agent, destination) -> the walk's controller, or nil when no walk could be planned.
int PathAgentTo(lua_State* L) {
    Ptr<PlaybackController> walk = StartWalk(L);
    lua_settop(L, 0);
    return ScriptPushController(L, walk.Get());
}

// PathAgentToAndWait(agent, destination): the thread sleeps until the agent arrives or the walk ends.
int PathAgentToAndWait(lua_State* L) {
    Ptr<PlaybackController> walk = StartWalk(L);
    lua_settop(L, 0);
    if (!walk) return 0;
    return ScriptWaitForController(L, walk.Get());
}

// PathAgentWait(agent): sleeps until the agent's walk under way ends.
int PathAgentWait(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    Ptr<PlaybackController> walk = mover ? mover->GetController() : Ptr<PlaybackController>();
    lua_settop(L, 0);
    if (!walk) return 0;
    return ScriptWaitForController(L, walk.Get());
}

// PathAgentIsPathing(agent)
int PathAgentIsPathing(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    return Boolean(L, mover && mover->IsPathing());
}

// PathAgentStop(agent)
int PathAgentStop(lua_State* L) {
    if (PathMover* mover = BoundMover(AgentArgument(L, 1))) mover->SetPath(nullptr);
    return Nothing(L);
}

// PathAgentGetSpeedScale(agent) -> number; 0 for a missing agent.
int PathAgentGetSpeedScale(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    const float scale = mover ? mover->mScale : 0.0f;
    lua_settop(L, 0);
    lua_pushnumber(L, scale);
    return 1;
}

// PathAgentSetSpeedScale(agent, scale): 0 leaves the scale as it is; a scale that is no finite number is
// refused.
int PathAgentSetSpeedScale(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    const float scale = ScriptManager::GetNumberArgument(L, 2);
    if (!std::isfinite(scale))
        ScriptManager::ReportArgumentError("the speed scale must be a finite number", 2);
    else if (mover && scale != 0.0f)
        mover->mScale = scale;
    return Nothing(L);
}

// PathAgentDoesPathReachDestination(agent)
int PathAgentDoesPathReachDestination(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    const WalkPath* path = mover ? mover->GetPath() : nullptr;
    return Boolean(L, path && path->ReachesDestination());
}

// PathAgentIsBlocked(agent): whether a triangle the path crosses is disabled or left out.
int PathAgentIsBlocked(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    const WalkPath* path = mover ? mover->GetPath() : nullptr;
    bool blocked = false;
    if (const WalkBoxes* boxes = path ? path->GetWalkBoxes().GetObject() : nullptr) {
        for (auto it = path->TrianglesBegin(); it != path->TrianglesEnd() && !blocked; ++it) {
            const int tri = *it;
            if (tri >= 0 && tri < boxes->mTris.GetSize())
                blocked = (uint32_t(boxes->mTris[tri].mFlags.mFlags) & (0x20u | 0x40u)) != 0;
        }
    }
    return Boolean(L, blocked);
}

// PathAgentGetPathDistanceRemaining(agent) -> number; 0 without a path.
int PathAgentGetPathDistanceRemaining(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    WalkPath* path = mover ? mover->GetPath() : nullptr;
    const float remaining = path ? path->GetLength() - mover->mDistanceAlongPath : 0.0f;
    lua_settop(L, 0);
    lua_pushnumber(L, remaining);
    return 1;
}

// PathAgentSamplePath(agent, distance) -> the point of the current path at that distance; (0, 0, 0) without
// a path.
int PathAgentSamplePath(lua_State* L) {
    PathMover* mover = BoundMover(AgentArgument(L, 1));
    const float distance = ScriptManager::GetNumberArgument(L, 2);
    WalkPath* path = mover ? mover->GetPath() : nullptr;
    const Vector3 point = path && std::isfinite(distance) ? path->GetPositionAtDistance(distance) : Vector3();
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, point);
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
            node->mLocalXform.mRot = inverse * target.mRot;
            Quaternion::RotateVector(node->mLocalXform.mTrans, target.mTrans - place.mTrans, inverse);
        } else {
            node->mLocalXform = target;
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
    {"PathAgentTo", &PathAgentTo, ".v", ScriptEmptyAnswer::eNil},
    {"PathAgentToAndWait", &PathAgentToAndWait, ".v", ScriptEmptyAnswer::eNothing},
    {"PathAgentWait", &PathAgentWait, ".", ScriptEmptyAnswer::eNothing},
    {"PathAgentFacePos", &PathAgentFacePos, ".v", ScriptEmptyAnswer::eNothing},
    {"PathAgentFaceAgent", &PathAgentFaceAgent, "..", ScriptEmptyAnswer::eNothing},
    {"PathAgentMatchAgent", &PathAgentMatchAgent, "..", ScriptEmptyAnswer::eNothing},
    {"PathAgentFaceCamera", &PathAgentFaceCamera, ".", ScriptEmptyAnswer::eNothing},
    {"PathAgentIsPathing", &PathAgentIsPathing, ".", ScriptEmptyAnswer::eFalse},
    {"PathAgentStop", &PathAgentStop, ".", ScriptEmptyAnswer::eNothing},
    {"PathAgentGetSpeedScale", &PathAgentGetSpeedScale, ".", ScriptEmptyAnswer::eZero},
    {"PathAgentSetSpeedScale", &PathAgentSetSpeedScale, ".n", ScriptEmptyAnswer::eNothing},
    {"PathAgentGetUsePosition", &PathAgentGetUsePosition, "..", ScriptEmptyAnswer::eDefaultResult},
    {"PathAgentSetMaxPathLength", &PathAgentSetMaxPathLength, ".n", ScriptEmptyAnswer::eNothing},
    {"PathAgentGetWalkBoxes", &PathAgentGetWalkBoxes, ".", ScriptEmptyAnswer::eNil},
    {"PathAgentDoesPathReachDestination", &PathAgentDoesPathReachDestination, ".", ScriptEmptyAnswer::eFalse},
    {"PathAgentIsBlocked", &PathAgentIsBlocked, ".", ScriptEmptyAnswer::eFalse},
    {"PathAgentGetPathDistanceRemaining", &PathAgentGetPathDistanceRemaining, ".", ScriptEmptyAnswer::eZero},
    {"PathAgentSamplePath", &PathAgentSamplePath, ".n", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace LuaPathAgentDetail

const ScriptFunctionList gPathAgentScriptFunctions{nullptr, LuaPathAgentDetail::kEntries};
