// Agents and the screen: projecting an agent (or the centre of its selection box) onto the render area,
// and placing an agent in the world under a screen position or under the cursor at a depth in front of the
// camera. Screen positions run 0 to 1 across the render area, y downward; a projected position carries its
// depth in front of the camera as z.
//
// The camera is the active camera of the agent's scene unless a function takes a camera agent. None of
// these functions writes to the console: missing agents, cameras or windows give the answers below.

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <algorithm>

extern "C" {
#include <lua.h>
}

namespace LuaAgentScreenDetail {

using scriptanswer::Nothing;
using scriptanswer::Nil;

constexpr float kMinimumDepth = 0.001f;

Agent* ReadAgent(lua_State* L, int position) {
    return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, position));
}

// The agent's root node's world position.
Vector3 WorldPosition(Agent* agent) { return agent->GetNode() ? agent->GetWorldPosition() : Vector3(0, 0, 0); }

// How far in front of the camera the agent stands.
float CurrentDepth(Agent* agent, const Camera& camera) {
    const Transform& view = camera.GetTransform();
    return view.mRot.Conjugate().Rotate(WorldPosition(agent) - view.mTrans).z;
}

// Moves the agent's node so that its world position is `world`.
void PlaceAgent(Agent* agent, const Vector3& world) {
    Node* node = agent->GetNode();
    if (!node) return;
    Vector3 local = world;
    if (Node* parent = node->mpParent) {
        const Transform& frame = parent->GetGlobalTransform();
        local = frame.mRot.Conjugate().Rotate(world - frame.mTrans);
    }
    node->mLocalXform.mTrans = local;
    node->Invalidate();
}

int PushVector(lua_State* L, const Vector3& value) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, value);
}

// The camera's projection of a point, but the zero vector while there is no game window to show it.
Vector3 WorldToScreenInWindow(const Camera& camera, const Vector3& world) {
    if (!GameEngine::GetGameWindow()) return Vector3(0.0f, 0.0f, 0.0f);
    return camera.WorldToScreen(world);
}

// AgentGetScreenPos(agent): the projection of the agent; (0, 0, 0) without a camera or a game window.
int AgentGetScreenPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    if (!agent) return Nil(L);
    Camera* camera = agent->GetCamera();
    return PushVector(L, camera ? WorldToScreenInWindow(*camera, WorldPosition(agent)) : Vector3(0, 0, 0));
}

// AgentGetLogicalScreenPos(agent[, camera agent]).
int AgentGetLogicalScreenPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    if (!agent) return Nil(L);
    Camera* camera = lua_gettop(L) >= 2 ? Camera::GetAgentCamera(ReadAgent(L, 2)) : agent->GetCamera();
    return PushVector(L, camera ? camera->WorldToScreen(WorldPosition(agent)) : Vector3(0, 0, 0));
}

// AgentGetSelectionScreenPos(agent): the projection of the centre of the agent's selection box, or of the
// agent itself when it has none.
int AgentGetSelectionScreenPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    if (!agent) return Nil(L);
    Camera* camera = agent->GetCamera();
    if (!camera) return PushVector(L, Vector3(0, 0, 0));
    Vector3 point = WorldPosition(agent);
    BoundingBox box;
    ScriptAgentLink* link = ScriptAgentLink::Get();
    if (link && agent->GetNode() && link->GetSelectionBox(agent, box))
        point = agent->GetWorldTransform().TransformPoint((box.mMin + box.mMax) * 0.5f);
    return PushVector(L, WorldToScreenInWindow(*camera, point));
}

// The two setters: with the logical form a camera agent may be given as the fourth argument.
int SetWorldPosFromScreen(lua_State* L, bool logical) {
    Agent* agent = ReadAgent(L, 1);
    // The position is read (and a wrong one reported) whether or not the agent exists.
    Vector2 screen(0.0f, 0.0f);
    if (!ScriptManager::GetVector2Argument(L, 2, screen) || !agent) return Nothing(L);
    float depth = lua_gettop(L) >= 3 ? ScriptManager::GetNumberArgument(L, 3) : 0.0f;
    Camera* camera = logical && lua_gettop(L) >= 4 ? Camera::GetAgentCamera(ReadAgent(L, 4)) : agent->GetCamera();
    lua_settop(L, 0);
    if (!camera) return 0;
    if (!(depth >= kMinimumDepth)) depth = CurrentDepth(agent, *camera);
    depth = std::max(depth, camera->mNearClip);
    PlaceAgent(agent, camera->ScreenToWorld(screen.x, screen.y, depth));
    return 0;
}

int AgentSetWorldPosFromLogicalScreenPos(lua_State* L) { return SetWorldPosFromScreen(L, true); }

int AgentSetWorldPosFromScreenPos(lua_State* L) { return SetWorldPosFromScreen(L, false); }

// AgentGetWorldPosFromScreenPos(agent, {x, y}[, depth]): places the agent there and answers the point.
int AgentGetWorldPosFromScreenPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector2 screen(0.0f, 0.0f);
    if (!ScriptManager::GetVector2Argument(L, 2, screen) || !agent) return Nil(L);
    Camera* camera = agent->GetCamera();
    if (!camera) return Nil(L);
    const float depth = lua_gettop(L) >= 3 ? ScriptManager::GetNumberArgument(L, 3) : camera->mNearClip;
    const Vector3 world = camera->ScreenToWorld(screen.x, screen.y, depth);
    PlaceAgent(agent, world);
    return PushVector(L, world);
}

// The world point under cursor 0 at the agent's current depth; false without a camera or a cursor.
bool WorldPosUnderCursor(Agent* agent, Vector3& out) {
    Camera* camera = agent->GetCamera();
    Cursor* cursor = CursorGet(0);
    if (!camera || !cursor) return false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    cursor->GetDevicePosition(x, y);
    RenderResolutionGet(width, height);
    const float px = std::clamp(static_cast<float>(x), 0.0f, static_cast<float>(std::max(width, 0)));
    const float py = std::clamp(static_cast<float>(y), 0.0f, static_cast<float>(std::max(height, 0)));
    out = camera->PixelToWorld(px, py, CurrentDepth(agent, *camera), width, height);
    return true;
}

int AgentSetWorldPosFromCursorPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    lua_settop(L, 0);
    Vector3 world;
    if (agent && WorldPosUnderCursor(agent, world)) PlaceAgent(agent, world);
    return 0;
}

int AgentGetWorldPosFromCursorPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector3 world;
    if (!agent || !WorldPosUnderCursor(agent, world)) return Nil(L);
    return PushVector(L, world);
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentGetScreenPos", &AgentGetScreenPos, ".", ScriptEmptyAnswer::eNil},
    {"AgentGetLogicalScreenPos", &AgentGetLogicalScreenPos, ".|.", ScriptEmptyAnswer::eNil},
    {"AgentGetSelectionScreenPos", &AgentGetSelectionScreenPos, ".", ScriptEmptyAnswer::eNil},
    {"AgentSetWorldPosFromLogicalScreenPos", &AgentSetWorldPosFromLogicalScreenPos, ".2|n.",
     ScriptEmptyAnswer::eNothing},
    {"AgentSetWorldPosFromScreenPos", &AgentSetWorldPosFromScreenPos, ".2|n", ScriptEmptyAnswer::eNothing},
    {"AgentGetWorldPosFromScreenPos", &AgentGetWorldPosFromScreenPos, ".2|n", ScriptEmptyAnswer::eNil},
    {"AgentSetWorldPosFromCursorPos", &AgentSetWorldPosFromCursorPos, ".", ScriptEmptyAnswer::eNothing},
    {"AgentGetWorldPosFromCursorPos", &AgentGetWorldPosFromCursorPos, ".", ScriptEmptyAnswer::eNil},
};

} // namespace LuaAgentScreenDetail

const ScriptFunctionList gAgentScreenScriptFunctions{nullptr, LuaAgentScreenDetail::kEntries};
