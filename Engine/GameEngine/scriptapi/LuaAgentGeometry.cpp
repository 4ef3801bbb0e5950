// Geometric questions about an agent: distances, the centre and corners of its selection box, points and
// directions between its frame and the world, the angles towards a point, whether its box is in view, the
// size of a screen unit where it stands, and how far a point of the screen lies from its box's outline.
// The camera is the active camera of the agent's scene. Missing agents, cameras or selectables give the
// answers listed with each function; none writes to the console of its own.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/AgentScriptSupport.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>
#include <limits>

extern "C" {
#include <lua.h>
}

namespace LuaAgentGeometryDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;

constexpr float kRadiansToDegrees = 57.295776f;

Agent* ReadAgent(lua_State* L, int index) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index)); }

Vector3 ReadVector(lua_State* L, int index) {
    Vector3 v(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, index, v);
    return v;
}

int Number(lua_State* L, float value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int PushVector(lua_State* L, const Vector3& value) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, value);
}

const Selectable* SelectableOf(Agent* agent) { return Selectable::GetAgentSelectable(agent); }

// A box corner by the numbering the screen distance walks its edges in.
Vector3 NumberedCorner(const BoundingBox& box, int32_t i) {
    static const bool kMaxX[8] = {false, false, false, false, true, true, true, true};
    static const bool kMaxY[8] = {false, false, true, true, false, false, true, true};
    static const bool kMaxZ[8] = {false, true, true, false, false, true, true, false};
    return Vector3(kMaxX[i] ? box.mMax.x : box.mMin.x, kMaxY[i] ? box.mMax.y : box.mMin.y,
                   kMaxZ[i] ? box.mMax.z : box.mMin.z);
}

// AgentDistanceToAgent(a, b) -> the distance between their world positions; 0 when either is missing.
int AgentDistanceToAgent(lua_State* L) {
    Agent* a = ReadAgent(L, 1);
    Agent* b = ReadAgent(L, 2);
    if (!a || !b || !a->GetNode() || !b->GetNode()) return Number(L, 0.0f);
    return Number(L, (a->GetWorldPosition() - b->GetWorldPosition()).Length());
}

// AgentDistanceToScreenPos(agent, position) -> the distance on screen from the position to the outline of
// the agent's box: 0 inside it, +inf without a camera or a selectable.
int AgentDistanceToScreenPos(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Vector3 s = ReadVector(L, 2);
    s.z = 0.0f;
    const float infinite = std::numeric_limits<float>::infinity();
    const Selectable* selectable = SelectableOf(agent);
    Camera* camera = agent ? agent->GetCamera() : nullptr;
    if (!selectable || !camera) return Number(L, infinite);

    const Transform& view = camera->GetTransform();
    const Transform& world = agent->GetWorldTransform();
    const Quaternion inverseView = view.mRot.Conjugate();
    const Vector3 p = inverseView.Rotate(world.mTrans - view.mTrans);
    const Quaternion q = inverseView * world.mRot;
    Vector3 cameraCorners[8], screenCorners[8];
    for (int32_t i = 0; i < 8; ++i) {
        cameraCorners[i] = q.Rotate(NumberedCorner(selectable->GetBoundingBox(), i)) + p;
        screenCorners[i] = camera->WorldToScreen(view.mRot.Rotate(cameraCorners[i]) + view.mTrans);
        screenCorners[i].z = 0.0f;
    }
    static const int32_t kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Vector3 sum(0.0f, 0.0f, 0.0f);
    Vector3 points[24];
    int32_t count = 0;
    for (const auto& edge : kEdges)
        ProjectBoxEdgeToScreen(sum, cameraCorners, screenCorners, *camera, edge[0], edge[1], count, points, 24);
    if (count == 0) return Number(L, 0.0f);
    const Vector3 centre = sum * (1.0f / float(count));

    float best = 0.0f;
    bool found = false;
    for (int32_t k = 0; 2 * k < count; ++k) {
        Vector3 a0 = points[2 * k];
        Vector3 d = points[2 * k + 1] - a0;
        const float lengthSq = d.LengthSquared();
        if ((a0 - centre).LengthSquared() * 1e-6f > lengthSq) continue;
        if ((a0.y - centre.y) * d.x - (a0.x - centre.x) * d.y < 0.0f) {
            a0 = points[2 * k + 1];
            d = d * -1.0f;
        }
        bool outline = true;
        for (int32_t i = 0; i < count && outline; ++i)
            outline = (a0.y - points[i].y) * d.x - d.y * (a0.x - points[i].x) >= -1e-6f;
        if (!outline) continue;
        if ((a0.y - s.y) * d.x - d.y * (a0.x - s.x) >= 0.0f) continue;
        const float t = Dot(d, s - a0);
        const Vector3 nearest = t < 0.0f ? a0 : t > lengthSq ? a0 + d : a0 + d * (t / lengthSq);
        const float distance = (nearest - s).Length();
        if (!found || distance < best) {
            best = distance;
            found = true;
        }
    }
    return Number(L, best);
}

// AgentGetSelectionCenter(agent[, world]) -> the centre of the box in the agent's frame, or in the world
// when the flag is given as the only second argument; nil without a selectable.
int AgentGetSelectionCenter(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const bool inWorld = lua_gettop(L) == 2 && ScriptManager::GetBoolArgument(L, 2);
    const Selectable* selectable = SelectableOf(agent);
    if (!selectable) return Nil(L);
    const BoundingBox& box = selectable->GetBoundingBox();
    Vector3 centre = (box.mMin + box.mMax) * 0.5f;
    if (inWorld) {
        const Transform& world = agent->GetWorldTransform();
        centre = world.mRot.Rotate(centre) + world.mTrans;
    }
    return PushVector(L, centre);
}

// AgentGetCorner(agent, code) -> a corner of the box in the agent's frame: bit 0 of the code takes the
// minimum x, bit 1 the minimum y, bit 2 the minimum z. (0, 0, 0) without a selectable.
int AgentGetCorner(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const float number = ScriptManager::GetNumberArgument(L, 2);
    const Selectable* selectable = SelectableOf(agent);
    if (!selectable) return PushVector(L, Vector3(0.0f, 0.0f, 0.0f));
    const int32_t code = std::isfinite(number) && std::fabs(number) < 1e9f ? int32_t(number) : 0;
    const BoundingBox& box = selectable->GetBoundingBox();
    return PushVector(L, Vector3((code & 1) ? box.mMin.x : box.mMax.x, (code & 2) ? box.mMin.y : box.mMax.y,
                                 (code & 4) ? box.mMin.z : box.mMax.z));
}

// The four conversions between the agent's frame and the world; nil without an agent.
template <bool ToWorld, bool Translate>
int Convert(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const Vector3 v = ReadVector(L, 2);
    if (!agent || !agent->GetNode()) return Nil(L);
    const Transform& world = agent->GetWorldTransform();
    if constexpr (ToWorld)
        return PushVector(L, world.mRot.Rotate(v) + (Translate ? world.mTrans : Vector3(0.0f, 0.0f, 0.0f)));
    else
        return PushVector(L, world.mRot.Conjugate().Rotate(Translate ? v - world.mTrans : v));
}

// AgentGetAnglesTo(agent, target[, offset]) -> yaw, pitch in degrees of the target seen from the agent
// (its position plus the offset, in world axes); yaw 0 straight ahead along local +z, positive pitch below.
int AgentGetAnglesTo(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const Vector3 target = ReadVector(L, 2);
    const Vector3 offset = lua_gettop(L) > 2 ? ReadVector(L, 3) : Vector3(0.0f, 0.0f, 0.0f);
    lua_settop(L, 0);
    float yaw = 0.0f, pitch = 0.0f;
    if (agent && agent->GetNode()) {
        const Transform& world = agent->GetWorldTransform();
        Polar polar(0.0f, 0.0f, 0.0f);
        polar.SetFromVector(world.mRot.Conjugate().Rotate(target - (world.mTrans + offset)));
        yaw = polar.mTheta * kRadiansToDegrees;
        pitch = polar.mPhi * kRadiansToDegrees;
    }
    lua_pushnumber(L, yaw);
    lua_pushnumber(L, pitch);
    return 2;
}

// AgentIsOnScreen(agent) -> whether the placed box is in the camera's view.
int AgentIsOnScreen(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    const Selectable* selectable = SelectableOf(agent);
    Camera* camera = agent ? agent->GetCamera() : nullptr;
    return Boolean(L, selectable && camera &&
                          camera->IsBoxVisible(selectable->GetBoundingBox(), agent->GetWorldTransform(),
                                               Vector3(1.0f, 1.0f, 1.0f)));
}

// AgentGetPixelScale(agent) -> the world size of a screen unit at the agent's depth; 1 without a camera.
int AgentGetPixelScale(lua_State* L) {
    Agent* agent = ReadAgent(L, 1);
    Camera* camera = agent && agent->GetNode() ? agent->GetCamera() : nullptr;
    if (!camera) return Number(L, 1.0f);
    return Number(L, camera->GetWorldScaleAt(agent->GetWorldPosition()));
}

const ScriptFunctionEntry kEntries[] = {
    {"AgentDistanceToAgent", &AgentDistanceToAgent, "..", ScriptEmptyAnswer::eZero},
    {"AgentDistanceToScreenPos", &AgentDistanceToScreenPos, ".v", ScriptEmptyAnswer::eDefaultResult},
    {"AgentGetSelectionCenter", &AgentGetSelectionCenter, ".|b", ScriptEmptyAnswer::eNil},
    {"AgentGetCorner", &AgentGetCorner, ".n", ScriptEmptyAnswer::eDefaultResult},
    {"AgentLocalToWorld", &Convert<true, true>, ".v", ScriptEmptyAnswer::eDefaultResult},
    {"AgentWorldToLocal", &Convert<false, true>, ".v", ScriptEmptyAnswer::eDefaultResult},
    {"AgentRotateToWorld", &Convert<true, false>, ".v", ScriptEmptyAnswer::eDefaultResult},
    {"AgentRotateToLocal", &Convert<false, false>, ".v", ScriptEmptyAnswer::eDefaultResult},
    {"AgentGetAnglesTo", &AgentGetAnglesTo, ".v|.", ScriptEmptyAnswer::eDefaultResult},
    {"AgentIsOnScreen", &AgentIsOnScreen, ".", ScriptEmptyAnswer::eFalse},
    {"AgentGetPixelScale", &AgentGetPixelScale, ".", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace LuaAgentGeometryDetail

const ScriptFunctionList gAgentGeometryScriptFunctions{nullptr, LuaAgentGeometryDetail::kEntries};
