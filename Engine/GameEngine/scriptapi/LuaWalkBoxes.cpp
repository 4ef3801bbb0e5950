// The script functions of walk boxes: the point under the cursor, snapping and testing positions, switching
// triangles off and on (one by one or under an agent's selection box), and moving vertices. Walk boxes come as a resource name, a handle or a handle object and are loaded on
// demand; walk boxes that do not load make a function do nothing and answer its default.

#include "GameEngine/app/Cursor.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include <cmath>

extern "C" {
#include <lua.h>
}

namespace LuaWalkBoxesDetail {

// The loaded walk boxes of a handle; null when it names none or they do not load.
WalkBoxes* LoadedWalkBoxes(const Handle<WalkBoxes>& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record || record->GetTypeDescription() != TypeDescriptionOf<WalkBoxes>()) return nullptr;
    return handle.GetObject();
}

WalkBoxes* WalkBoxesArgument(lua_State* L, int index) {
    return LoadedWalkBoxes(ScriptManager::GetHandleArgument<WalkBoxes>(L, index));
}


int Vector(lua_State* L, const Vector3& value) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, value);
}

// WalkBoxesGetClickPos([walk boxes]) or WalkBoxesGetClickPos(ignored, scene) -> the point of the walk boxes
// under cursor 0, seen through the active camera of the scene (the bottom scene unless one is given): of
// every usable triangle, the point nearest to where the camera's ray meets its plane; (0, 0, 0) for walk
// boxes without triangles. Nil, with a script error, without walk boxes, a scene, its camera or a cursor.
int WalkBoxesGetClickPos(lua_State* L) {
    const int count = lua_gettop(L);
    Scene* scene = Scene::GetBottomScene();
    WalkBoxes* boxes = nullptr;
    if (count == 1) {
        boxes = WalkBoxesArgument(L, 1);
    } else if (count == 2) {
        scene = GetSceneArgument(L, 2);
        if (scene) boxes = LoadedWalkBoxes(scene->GetWalkBoxes());
    } else if (scene) {
        boxes = LoadedWalkBoxes(scene->GetWalkBoxes());
    }
    Camera* camera = scene ? scene->GetActiveCamera() : nullptr;
    Cursor* cursor = CursorGet(0);
    if (!boxes || !camera || !cursor) {
        const String location = ScriptManager::GetLocationStringIfRunning();
        ConsoleMessage(0, "ScriptError", "WalkBoxesGetClickPos: %s%s%s",
                       !boxes ? "no walk boxes" : !camera ? "the scene has no camera" : "no cursor",
                       location.empty() ? "" : " at ", location.c_str());
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    int32_t x = 0, y = 0;
    cursor->GetDevicePosition(x, y);
    const Vector3 origin = camera->GetTransform().mTrans;
    const Vector3 direction = camera->PixelToWorldDirection(float(x), float(y));
    Vector3 result(0.0f, 0.0f, 0.0f);
    boxes->CastLine(origin, direction, 0.0f, &result, false, -1.0f);
    return Vector(L, result);
}

// WalkBoxesPosOnWalkBoxes(position, radius[, walk boxes[, height]]) -> the nearest usable point of the walk
// boxes, the triangles shrunk by the radius; with a height other than -1 only points up to that far below
// the position count. Two arguments take the walk boxes of the bottom scene. (0, 0, 0) without walk boxes.
int WalkBoxesPosOnWalkBoxes(lua_State* L) {
    const int count = lua_gettop(L);
    Vector3 position(0.0f, 0.0f, 0.0f);
    const bool read = ScriptManager::GetVector3Argument(L, 1, position);
    const float radius = ScriptManager::GetNumberArgument(L, 2);
    const float height = count >= 4 ? ScriptManager::GetNumberArgument(L, 4, -1.0f) : -1.0f;
    WalkBoxes* boxes = nullptr;
    if (count == 2) {
        if (Scene* scene = Scene::GetBottomScene()) boxes = LoadedWalkBoxes(scene->GetWalkBoxes());
    } else if (count >= 3) {
        boxes = WalkBoxesArgument(L, 3);
    }
    Vector3 result(0.0f, 0.0f, 0.0f);
    if (read && boxes) boxes->ClosestPoint(position, radius, &result, false, height);
    return Vector(L, result);
}

// WalkBoxesEnableAll(walk boxes): every triangle a script switched off is usable again.
int WalkBoxesEnableAll(lua_State* L) {
    if (WalkBoxes* boxes = WalkBoxesArgument(L, 1)) boxes->EnableAll();
    lua_settop(L, 0);
    return 0;
}

// WalkBoxesDisableTri(walk boxes, triangle[, disable = true]): switches one triangle off (or on again); an
// index outside the triangles changes nothing.
int WalkBoxesDisableTri(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArgument(L, 1);
    const int32_t tri = ScriptManager::GetIntegerArgument(L, 2, -1);
    const bool disable = lua_gettop(L) < 3 || lua_isnil(L, 3) || ScriptManager::GetBoolArgument(L, 3);
    if (boxes) boxes->SetTriDisabled(tri, disable);
    lua_settop(L, 0);
    return 0;
}

// Switches off (or on) every triangle that meets the agent's selection box where the agent stands. Nothing
// for an agent without one.
void SetAreaAroundAgent(WalkBoxes* boxes, Agent* agent, const Vector3& margin, bool enable) {
    const Selectable* selectable = Selectable::GetAgentSelectable(agent);
    if (!boxes || !selectable) return;
    BoundingBox area = selectable->GetBoundingBox();
    area.mMin = area.mMin - margin;
    area.mMax = area.mMax + margin;
    boxes->SetAreaEnabled(area, agent->GetWorldTransform(), enable);
}

// WalkBoxesDisableAreaAroundAgent(walk boxes, agent[, margin]): the margin, a number for every side or a
// vector per axis, grows the box on both sides of each axis.
int WalkBoxesDisableAreaAroundAgent(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArgument(L, 1);
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    Vector3 margin(0.0f, 0.0f, 0.0f);
    if (lua_gettop(L) >= 3 && !lua_isnil(L, 3)) {
        if (lua_type(L, 3) == LUA_TNUMBER) {
            const float m = float(lua_tonumber(L, 3));
            margin = Vector3(m, m, m);
        } else if (!ScriptManager::GetVector3Argument(L, 3, margin)) {
            lua_settop(L, 0);
            return 0;
        }
        if (!IsFinite(margin)) {
            ScriptManager::ReportArgumentError("a finite margin was expected", 3);
            lua_settop(L, 0);
            return 0;
        }
    }
    SetAreaAroundAgent(boxes, agent, margin, false);
    lua_settop(L, 0);
    return 0;
}

// WalkBoxesEnableAreaAroundAgent(walk boxes, agent): the triangles under the agent's box, without margin.
int WalkBoxesEnableAreaAroundAgent(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArgument(L, 1);
    auto* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 2));
    SetAreaAroundAgent(boxes, agent, Vector3(0.0f, 0.0f, 0.0f), true);
    lua_settop(L, 0);
    return 0;
}

// WalkBoxesValidatePosition(walk boxes, position) -> whether the position lies over a triangle that is not
// switched off.
int WalkBoxesValidatePosition(lua_State* L) {
    Vector3 position(0.0f, 0.0f, 0.0f);
    const bool read = ScriptManager::GetVector3Argument(L, 2, position);
    WalkBoxes* boxes = WalkBoxesArgument(L, 1);
    const bool valid = read && boxes && boxes->IsValidPosition(position);
    lua_settop(L, 0);
    lua_pushboolean(L, valid);
    return 1;
}

// WalkBoxesSetVertexPos(walk boxes, vertex, position): moves one vertex; the triangles' derived data stay as
// they were. An index outside the vertices changes nothing; a position that is not a finite point is a
// script error and changes nothing.
int WalkBoxesSetVertexPos(lua_State* L) {
    WalkBoxes* boxes = WalkBoxesArgument(L, 1);
    const int32_t vert = ScriptManager::GetIntegerArgument(L, 2, -1);
    Vector3 position(0.0f, 0.0f, 0.0f);
    if (ScriptManager::GetVector3Argument(L, 3, position)) {
        if (!IsFinite(position))
            ScriptManager::ReportArgumentError("a finite position was expected", 3);
        else if (boxes)
            boxes->SetVertPos(vert, position);
    }
    lua_settop(L, 0);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"WalkBoxesGetClickPos", &WalkBoxesGetClickPos, "|..", ScriptEmptyAnswer::eNil},
    {"WalkBoxesPosOnWalkBoxes", &WalkBoxesPosOnWalkBoxes, "vn|hn", ScriptEmptyAnswer::eDefaultResult},
    {"WalkBoxesEnableAll", &WalkBoxesEnableAll, "h", ScriptEmptyAnswer::eNothing},
    {"WalkBoxesDisableTri", &WalkBoxesDisableTri, "hi|b", ScriptEmptyAnswer::eNothing},
    {"WalkBoxesDisableAreaAroundAgent", &WalkBoxesDisableAreaAroundAgent, "h.|.", ScriptEmptyAnswer::eNothing},
    {"WalkBoxesEnableAreaAroundAgent", &WalkBoxesEnableAreaAroundAgent, "h.", ScriptEmptyAnswer::eNothing},
    {"WalkBoxesValidatePosition", &WalkBoxesValidatePosition, "hv", ScriptEmptyAnswer::eFalse},
    {"WalkBoxesSetVertexPos", &WalkBoxesSetVertexPos, "hiv", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaWalkBoxesDetail

const ScriptFunctionList gWalkBoxesScriptFunctions{nullptr, LuaWalkBoxesDetail::kEntries};
