// Agents under the cursor or under a point of the screen, and tests on their selection boxes. Screen
// positions given by scripts are fractions of the render area; the pixel forms turn them into window
// pixels (the render area's offset added), the logical forms hand them on as they are. An agent without a
// selectable is never picked. These functions write nothing to the console of their own.

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include <cmath>
#include <map>

extern "C" {
#include <lua.h>
}

namespace LuaAgentSelectionDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;

constexpr float kPixelRayLength = 10000.0f;

Agent* ReadAgent(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

int PushAgent(lua_State* L, Agent* agent) {
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushObject(L, agent, TypeDescriptionOf<Agent>());
    return 1;
}

// The arguments of the three picking functions: a position, the game-selectable-only flag (default true)
// and a scene to search in (default all). False when the position, or a scene that was given, is unusable.
struct PickArguments {
    Vector2 mPosition{0.0f, 0.0f};
    bool mbSelectableOnly = true;
    Scene* mpScene = nullptr;
};

bool ReadPickArguments(lua_State* L, PickArguments& out) {
    const int count = lua_gettop(L);
    if (!ScriptManager::GetVector2Argument(L, 1, out.mPosition)) return false;
    if (count >= 2 && !lua_isnil(L, 2)) out.mbSelectableOnly = ScriptManager::GetBoolArgument(L, 2);
    if (count >= 3 && !lua_isnil(L, 3)) {
        out.mpScene = GetSceneArgument(L, 3);
        if (!out.mpScene) return false;
    }
    return true;
}

// AgentAtCursorPos() -> the game-selectable agent under cursor 0, or nil.
int AgentAtCursorPos(lua_State* L) { return PushAgent(L, GameWindow::AgentAtCursor(0, true)); }

// CursorGetAgent([cursor index]) -> the game-selectable agent under that cursor, or nil.
int CursorGetAgent(lua_State* L) {
    const int32_t index = lua_gettop(L) >= 1 ? ScriptManager::GetIntegerArgument(L, 1) : 0;
    return PushAgent(L, GameWindow::AgentAtCursor(index, true));
}

// AgentAtScreenPos({x, y}[, selectable only[, scene]]) -> the agent at that point of the render area.
int AgentAtScreenPos(lua_State* L) {
    PickArguments args;
    if (!ReadPickArguments(L, args)) return Nil(L);
    int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    RenderResolutionGet(width, height);
    RenderViewportOffsetGet(offsetX, offsetY);
    const float px = std::trunc(float(width) * args.mPosition.x + float(offsetX));
    const float py = std::trunc(float(height) * args.mPosition.y + float(offsetY));
    // Far outside the window nothing can be under the point; also keeps the conversion defined.
    if (!(std::fabs(px) < 1e9f && std::fabs(py) < 1e9f)) return Nil(L);
    return PushAgent(L, GameWindow::AgentAtScreenPos(int32_t(px), int32_t(py), args.mbSelectableOnly, args.mpScene));
}

// AgentAtLogicalScreenPos({x, y}[, selectable only[, scene]]).
int AgentAtLogicalScreenPos(lua_State* L) {
    PickArguments args;
    if (!ReadPickArguments(L, args)) return Nil(L);
    return PushAgent(L, GameWindow::AgentAtLogicalScreenPos(args.mPosition, args.mbSelectableOnly, args.mpScene));
}

// AgentsAtLogicalScreenPos({x, y}[, selectable only[, scene]]) -> {agent, ...} nearest first, or nil when
// nothing is there. The hits are kept by where the ray crosses their boxes, so they come nearest first
// rather than in the agents' own order, and of two crossed at exactly the same place the first in the
// selectable list stands for both.
int AgentsAtLogicalScreenPos(lua_State* L) {
    PickArguments args;
    if (!ReadPickArguments(L, args)) return Nil(L);
    std::map<float, Ptr<Agent>> hits;
    GameWindow::AgentsAtLogicalScreenPos(hits, args.mPosition, args.mbSelectableOnly, args.mpScene);
    lua_settop(L, 0);
    if (hits.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, int(hits.size()), 0);
    int key = 1;
    for (const auto& [t, agent] : hits) {
        ScriptManager::PushObject(L, agent.Get(), TypeDescriptionOf<Agent>());
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

// AgentIsUnderCursor(agent) -> whether cursor 0 points at the agent's box.
int AgentIsUnderCursor(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    return Boolean(L, agent && GameWindow::IsAgentUnderCursor(agent, 0));
}

// IsAgentAtLogicalScreenPos(agent, {x, y}).
int IsAgentAtLogicalScreenPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector2 position(0.0f, 0.0f);
    if (!ScriptManager::GetVector2Argument(L, 2, position)) return Boolean(L, false);
    return Boolean(L, agent && GameWindow::IsAgentAtLogicalScreenPos(agent, position));
}

// AgentSelectionIsOccluded(agent).
int AgentSelectionIsOccluded(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    return Boolean(L, agent && Selectable::GetAgentSelectable(agent) && Selectable::IsOccluded(agent));
}

int PushVector(lua_State* L, const Vector3& value) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, value);
}

// CursorGetPointOnAgent(agent) -> where the ray through cursor 0 enters the agent's box: the camera's
// position when the camera is inside it, (0, 0, 0) when the ray misses or cannot be cast.
int CursorGetPointOnAgent(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const Vector3 none(0.0f, 0.0f, 0.0f);
    Selectable* selectable = Selectable::GetAgentSelectable(agent);
    if (!selectable || !selectable->IsGameSelectable()) return PushVector(L, none);
    Camera* camera = agent->GetCamera();
    Cursor* cursor = CursorGet(0);
    if (!camera || !cursor) return PushVector(L, none);
    int32_t x = 0, y = 0;
    cursor->GetDevicePosition(x, y);
    const Vector3 start = camera->GetTransform().mTrans;
    const Vector3 end = start + camera->PixelToWorldDirection(float(x), float(y)) * kPixelRayLength;
    const Transform& world = agent->GetWorldTransform();
    const Quaternion inverse = world.mRot.Conjugate();
    const Vector3 s = inverse.Rotate(start - world.mTrans);
    const Vector3 e = inverse.Rotate(end - world.mTrans);
    const float t = Selectable::EnterBox(selectable->GetBoundingBox(), s, e);
    if (t == Selectable::kNoHit) return PushVector(L, none);
    return PushVector(L, world.mRot.Rotate(s + (e - s) * t) + world.mTrans);
}

// The selection boxes and world transforms of two agents; false when either is missing.
bool TwoBoxes(lua_State* L, BoundingBox& a, Transform& aXf, BoundingBox& b, Transform& bXf) {
    Agent* first = ReadAgent(L, 1);
    Agent* second = ReadAgent(L, 2);
    const Selectable* sa = Selectable::GetAgentSelectable(first);
    const Selectable* sb = Selectable::GetAgentSelectable(second);
    if (!sa || !sb) return false;
    a = sa->GetBoundingBox();
    b = sb->GetBoundingBox();
    aXf = first->GetWorldTransform();
    bXf = second->GetWorldTransform();
    return true;
}

// AgentCollide(a, b) -> whether the two selection boxes overlap where the agents stand.
int AgentCollide(lua_State* L) {
    BoundingBox a, b;
    Transform aXf, bXf;
    return Boolean(L, TwoBoxes(L, a, aXf, b, bXf) && BoxesOverlap(a, aXf, b, bXf));
}

// AgentContaining(a, b) -> whether a's selection box holds b's.
int AgentContaining(lua_State* L) {
    BoundingBox a, b;
    Transform aXf, bXf;
    return Boolean(L, TwoBoxes(L, a, aXf, b, bXf) && BoxInsideBox(a, aXf, b, bXf));
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentAtCursorPos", &AgentAtCursorPos, "", ScriptEmptyAnswer::eNil},
    {"CursorGetAgent", &CursorGetAgent, "|i", ScriptEmptyAnswer::eNil},
    {"AgentAtScreenPos", &AgentAtScreenPos, "2|b.", ScriptEmptyAnswer::eNil},
    {"AgentAtLogicalScreenPos", &AgentAtLogicalScreenPos, "2|b.", ScriptEmptyAnswer::eNil},
    {"AgentsAtLogicalScreenPos", &AgentsAtLogicalScreenPos, "2|b.", ScriptEmptyAnswer::eNil},
    {"AgentIsUnderCursor", &AgentIsUnderCursor, ".", ScriptEmptyAnswer::eFalse},
    {"IsAgentAtLogicalScreenPos", &IsAgentAtLogicalScreenPos, ".2", ScriptEmptyAnswer::eFalse},
    {"AgentSelectionIsOccluded", &AgentSelectionIsOccluded, ".", ScriptEmptyAnswer::eFalse},
    {"CursorGetPointOnAgent", &CursorGetPointOnAgent, ".", ScriptEmptyAnswer::eDefaultResult},
    {"AgentCollide", &AgentCollide, "..", ScriptEmptyAnswer::eFalse},
    {"AgentContaining", &AgentContaining, "..", ScriptEmptyAnswer::eFalse},
};

} // namespace LuaAgentSelectionDetail

const ScriptFunctionList gAgentSelectionScriptFunctions{nullptr, LuaAgentSelectionDetail::kEntries};
