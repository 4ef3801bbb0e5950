// The camera script functions: choosing the camera a scene is drawn through, the field of view, world and
// screen positions, and the navigation settings a camera agent's NavCam module reads from its keys.
//
// A camera is named through the agent that carries it (a name or an agent object). A missing agent does
// nothing and answers the function's missing-camera result; an agent without a camera does the same, with a
// "ScriptError" line from the functions that say so.

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cstring>

extern "C" {
#include <lua.h>
}

namespace LuaCameraDetail {

using scriptanswer::Nothing;

Agent* ReadAgent(lua_State* L, int position) {
    return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, position));
}

// The agent's camera; null (with a script error when asked for) when the agent carries none.
Camera* ReadCamera(lua_State* L, int position, bool report, Agent** agentOut = nullptr) {
    Agent* agent = ReadAgent(L, position);
    if (agentOut) *agentOut = agent;
    if (!agent) return nullptr;
    Camera* camera = Camera::GetAgentCamera(agent);
    if (!camera && report) ConsoleMessage(0, "ScriptError", "Agent %s has no camera", agent->GetName().c_str());
    return camera;
}

Scene* SceneOf(Camera* camera, Agent* agent) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    return scene ? scene : camera->GetScene();
}

int PushZeroVector(lua_State* L) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, Vector3(0.0f, 0.0f, 0.0f));
}

// CameraActivate(agent): the camera becomes the only one of its scene's bottom layer; then one frame is
// skipped at least.
int CameraActivate(lua_State* L) {
    Agent* agent = nullptr;
    Camera* camera = ReadCamera(L, 1, true, &agent);
    if (camera)
        if (Scene* scene = SceneOf(camera, agent)) scene->SetCamera(camera);
    if (camera && GameEngine::GetRenderSkipCount() <= 1) GameEngine::SetRenderSkipCount(1);
    return Nothing(L);
}

// CameraPush(agent), CameraPop(agent): on and off the top of the scene's bottom layer.
int CameraPush(lua_State* L) {
    Agent* agent = nullptr;
    if (Camera* camera = ReadCamera(L, 1, true, &agent))
        if (Scene* scene = SceneOf(camera, agent)) scene->AddCamera(camera);
    return Nothing(L);
}

int CameraPop(lua_State* L) {
    Agent* agent = nullptr;
    if (Camera* camera = ReadCamera(L, 1, true, &agent))
        if (Scene* scene = SceneOf(camera, agent)) scene->RemoveCamera(camera);
    return Nothing(L);
}

int CameraGetFOV(lua_State* L) {
    Camera* camera = ReadCamera(L, 1, true);
    const float fov = camera ? camera->mHFOV * camera->mHFOVScale : 0.0f;
    lua_settop(L, 0);
    lua_pushnumber(L, fov);
    return 1;
}

int CameraSetFOV(lua_State* L) {
    Camera* camera = ReadCamera(L, 1, true);
    const float fov = ScriptManager::GetNumberArgument(L, 2);
    if (camera) camera->SetHFOV(fov);
    return Nothing(L);
}

// CameraGetScreenPosFromWorldPos(agent, position): nil without a camera.
int CameraGetScreenPosFromWorldPos(lua_State* L) {
    Camera* camera = ReadCamera(L, 1, true);
    Vector3 world;
    const bool ok = ScriptManager::GetVector3Argument(L, 2, world);
    lua_settop(L, 0);
    if (!camera || !ok) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushVector3(L, camera->WorldToScreen(world));
}

// CameraGetLogicalScreenPos(agent, position): (0, 0, 0) without a camera, quietly.
int CameraGetLogicalScreenPos(lua_State* L) {
    Camera* camera = ReadCamera(L, 1, false);
    Vector3 world;
    if (!ScriptManager::GetVector3Argument(L, 2, world) || !camera) return PushZeroVector(L);
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, camera->WorldToScreen(world));
}

// CameraGetWorldPosFromLogicalScreenPos(agent, {x, y}, depth): the depth is at least the near clip plane.
int CameraGetWorldPosFromLogicalScreenPos(lua_State* L) {
    Camera* camera = ReadCamera(L, 1, false);
    Vector2 screen(0.0f, 0.0f);
    if (!ScriptManager::GetVector2Argument(L, 2, screen) || !camera) return PushZeroVector(L);
    float depth = ScriptManager::GetNumberArgument(L, 3);
    if (!(depth >= camera->mNearClip)) depth = camera->mNearClip;
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, camera->ScreenToWorld(screen.x, screen.y, depth));
}

// The navigation keys live in the camera agent's own set: made there when absent, else overwritten.
template <class T>
void SetNavKey(Agent* agent, const char* key, const T& value) {
    if (PropertySet* props = agent ? agent->GetAgentProps() : nullptr) props->SetKeyValue<T>(Symbol(key), value, true);
}

int CameraSetNavTarget(lua_State* L) {
    Agent* camera = ReadAgent(L, 1);
    Agent* target = ReadAgent(L, 2);
    if (camera && target) SetNavKey<String>(camera, "NavCam - Target Agent", target->GetName());
    return Nothing(L);
}

Vector3 ReadXYZ(lua_State* L) {
    return Vector3(ScriptManager::GetNumberArgument(L, 2), ScriptManager::GetNumberArgument(L, 3),
                   ScriptManager::GetNumberArgument(L, 4));
}

int CameraSetNavTargetOffset(lua_State* L) {
    if (Agent* agent = ReadAgent(L, 1)) SetNavKey<Vector3>(agent, "NavCam - Target Offset", ReadXYZ(L));
    return Nothing(L);
}

int CameraSetNavHome(lua_State* L) {
    if (Agent* agent = ReadAgent(L, 1)) SetNavKey<Vector3>(agent, "NavCam - Home Position", ReadXYZ(L));
    return Nothing(L);
}

int CameraSetNavResetOnActivate(lua_State* L) {
    if (Agent* agent = ReadAgent(L, 1))
        SetNavKey<bool>(agent, "NavCam - Reset on Activate", ScriptManager::GetBoolArgument(L, 2));
    return Nothing(L);
}

// The mode names the function accepts, exactly as written, with their values.
struct NavModeName {
    const char* mName;
    int32_t mValue;
};
constexpr NavModeName kNavModes[] = {
    {"eNone", 1},          {"eLookAt", 2},         {"eOrbit", 3},
    {"eAnimation_Track", 4}, {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
};

int CameraSetNavMode(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    for (const NavModeName& mode : kNavModes) {
        if (!agent || name != mode.mName) continue;
        NavCam::EnumMode value;
        value.mVal = mode.mValue;
        SetNavKey<NavCam::EnumMode>(agent, "NavCam - Mode", value);
        break;
    }
    return Nothing(L);
}

int CameraSetNavChore(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    AnimOrChore value;
    if (!lua_isnoneornil(L, 2)) value.mhChore = ScriptManager::GetHandleArgument<Chore>(L, 2);
    if (agent) SetNavKey<AnimOrChore>(agent, "NavCam - Animation", value);
    return Nothing(L);
}

// CameraSettle(agent[, settle]) and CameraGetSettled(agent) act on the agent's NavCam module: settling snaps
// the camera at once; a camera without one counts as settled.
int CameraSettle(lua_State* L) {
    const bool settle = lua_gettop(L) == 2 ? ScriptManager::GetBoolArgument(L, 2) : true;
    if (NavCam* navCam = NavCam::Find(ReadAgent(L, 1))) navCam->Settle(settle);
    return Nothing(L);
}

int CameraGetSettled(lua_State* L) {
    const NavCam* navCam = NavCam::Find(ReadAgent(L, 1));
    lua_settop(L, 0);
    lua_pushboolean(L, !(navCam && navCam->mbMoving));
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"CameraActivate", &CameraActivate, ".", ScriptEmptyAnswer::eNothing},
    {"CameraGetScreenPosFromWorldPos", &CameraGetScreenPosFromWorldPos, ".v", ScriptEmptyAnswer::eNil},
    {"CameraPush", &CameraPush, ".", ScriptEmptyAnswer::eNothing},
    {"CameraPop", &CameraPop, ".", ScriptEmptyAnswer::eNothing},
    {"CameraSettle", &CameraSettle, ".|b", ScriptEmptyAnswer::eNothing},
    {"CameraGetFOV", &CameraGetFOV, ".", ScriptEmptyAnswer::eZero},
    {"CameraSetFOV", &CameraSetFOV, ".n", ScriptEmptyAnswer::eNothing},
    {"CameraSetNavTarget", &CameraSetNavTarget, "..", ScriptEmptyAnswer::eNothing},
    {"CameraSetNavTargetOffset", &CameraSetNavTargetOffset, ".nnn", ScriptEmptyAnswer::eNothing},
    {"CameraSetNavHome", &CameraSetNavHome, ".nnn", ScriptEmptyAnswer::eNothing},
    {"CameraSetNavMode", &CameraSetNavMode, ".s", ScriptEmptyAnswer::eNothing},
    {"CameraSetNavResetOnActivate", &CameraSetNavResetOnActivate, ".b", ScriptEmptyAnswer::eNothing},
    {"CameraSetNavChore", &CameraSetNavChore, "..", ScriptEmptyAnswer::eNothing},
    {"CameraGetSettled", &CameraGetSettled, ".", ScriptEmptyAnswer::eDefaultResult},
    {"CameraGetLogicalScreenPos", &CameraGetLogicalScreenPos, ".v", ScriptEmptyAnswer::eDefaultResult},
    {"CameraGetWorldPosFromLogicalScreenPos", &CameraGetWorldPosFromLogicalScreenPos, ".2n",
     ScriptEmptyAnswer::eDefaultResult},
};

} // namespace LuaCameraDetail

const ScriptFunctionList gCameraScriptFunctions{nullptr, LuaCameraDetail::kEntries};
