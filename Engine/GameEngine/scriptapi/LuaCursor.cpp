// The cursor script functions: more cursors, showing, enabling and moving them, their look, confining the
// system pointer, and rays through the cursor into the scene.
//
// Most functions take an optional cursor index last (default 0, read only when the call reaches it). A
// cursor that does not exist is a script error and changes nothing; the questions then answer nil.

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <lua.h>
}

namespace LuaCursorDetail {

using scriptanswer::Nothing;
using scriptanswer::Nil;

constexpr const char* kNoCursor = "there is no cursor with that index";
constexpr int32_t kMaxCursors = 64;
constexpr const char* kNoCamera = "there is no scene with a camera to cast the ray from";

// The cursor named by the optional index at that position; null (with a script error) when there is none.
Cursor* ReadCursor(lua_State* L, int position, bool report = true) {
    const int32_t index = lua_gettop(L) >= position ? ScriptManager::GetIntegerArgument(L, position) : 0;
    Cursor* cursor = CursorGet(index);
    if (!cursor && report) ScriptManager::ReportArgumentError(kNoCursor, position);
    return cursor;
}

// A handle of the type: a resource name, a Symbol or a handle's table.
template <class T>
Handle<T> ReadHandle(lua_State* L, int position) {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    HandleBase handle;
    if (ScriptManager::IsStringArgument(L, position)) {
        const String name = ScriptManager::GetTextArgument(L, position);
        if (!name.empty()) handle = ScriptManager::FindResourceHandle(name, type);
    } else if (!lua_isnoneornil(L, position)) {
        handle = ScriptManager::GetHandleBaseArgument(L, position);
    }
    if (handle.GetTypeDescription() != type) return Handle<T>();
    return Handle<T>(handle);
}

float Clamp01(float value) { return value >= 0.0f ? std::min(value, 1.0f) : 0.0f; }

// CursorEnableMultiple(enable[, count = 1]): cursors are added up to count, never removed.
int CursorEnableMultiple(lua_State* L) {
    const bool enable = ScriptManager::GetBoolArgument(L, 1);
    const int32_t count = lua_gettop(L) >= 2 ? ScriptManager::GetIntegerArgument(L, 2) : 1;
    CursorSetMultipleEnabled(enable);
    // A count no set of mice could reach would only exhaust memory.
    if (count > kMaxCursors) ScriptManager::ReportArgumentError("too many cursors asked for", 2);
    while (CursorGetCount() < std::min(count, kMaxCursors)) CursorCreate();
    return Nothing(L);
}

// CursorSet(properties[, index])
int CursorSet(lua_State* L) {
    const Handle<PropertySet> properties = ReadHandle<PropertySet>(L, 1);
    if (Cursor* cursor = ReadCursor(L, 2))
        if (properties.GetObject()) cursor->SetProperties(properties);
    return Nothing(L);
}

// CursorReset([index])
int CursorReset(lua_State* L) {
    if (Cursor* cursor = ReadCursor(L, 1)) cursor->ApplyProperties();
    return Nothing(L);
}

// CursorConfine() / CursorConfine(confine) / CursorConfine(topLeft, bottomRight)
int CursorConfine(lua_State* L) {
    GameWindow* window = GameWindow::Get();
    const int count = lua_gettop(L);
    if (!window) return Nothing(L);
    if (count == 0) {
        window->ClipCursorToRenderArea(true);
    } else if (count == 1) {
        if (lua_isboolean(L, 1)) window->ClipCursorToRenderArea(lua_toboolean(L, 1) != 0);
    } else if (count == 2) {
        if (lua_istable(L, 1) && lua_istable(L, 2)) {
            Vector2 topLeft, bottomRight;
            if (ScriptManager::GetVector2Argument(L, 1, topLeft) && ScriptManager::GetVector2Argument(L, 2, bottomRight)) {
                const WindowPoint a = GameWindow::NormalizedToWindowPixels(topLeft);
                const WindowPoint b = GameWindow::NormalizedToWindowPixels(bottomRight);
                window->ClipCursorToRect(a.x, a.y, b.x, b.y);
            }
        }
    } else {
        ScriptManager::ReportArgumentError("CursorConfine takes at most two arguments", 3);
    }
    return Nothing(L);
}

// CursorGetPos([index]) -> (x, y, 0) over the window's size, or nil.
int CursorGetPos(lua_State* L) {
    Cursor* cursor = ReadCursor(L, 1);
    if (!cursor) return Nil(L);
    float x = 0, y = 0;
    cursor->GetPosition(x, y);
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, Vector3(x, y, 0.0f));
}

// CursorGetDevicePos([index]) -> (x, y, 0) in render-area pixels, or nil.
int CursorGetDevicePos(lua_State* L) {
    Cursor* cursor = ReadCursor(L, 1);
    if (!cursor) return Nil(L);
    int32_t x = 0, y = 0;
    cursor->GetDevicePosition(x, y);
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, Vector3(float(x), float(y), 0.0f));
}

// CursorSetPos({x, y}[, index]): fractions of the window, clamped to 0..1 first.
int CursorSetPos(lua_State* L) {
    Vector2 position;
    if (!ScriptManager::GetVector2Argument(L, 1, position)) return Nothing(L);
    if (Cursor* cursor = ReadCursor(L, 2)) {
        const WindowPoint pixel = GameWindow::NormalizedToWindowPixels(Vector2(Clamp01(position.x), Clamp01(position.y)));
        cursor->SetDevicePosition(pixel.x, pixel.y);
    }
    return Nothing(L);
}

// CursorSetAtScreenCenter([index])
int CursorSetAtScreenCenter(lua_State* L) {
    Cursor* cursor = ReadCursor(L, 1);
    GameWindow* window = GameWindow::Get();
    if (cursor && !window) ScriptManager::ReportArgumentError("there is no game window", 1);
    if (cursor && window) {
        const WindowRect rect = window->GetClientRect();
        cursor->SetDevicePosition(int32_t(float(rect.Width()) * 0.5f), int32_t(float(rect.Height()) * 0.5f));
    }
    return Nothing(L);
}

// CursorHide(hide[, index])
int CursorHide(lua_State* L) {
    const bool hide = ScriptManager::GetBoolArgument(L, 1);
    if (Cursor* cursor = ReadCursor(L, 2)) cursor->SetVisible(!hide);
    return Nothing(L);
}

// CursorHidden([index]) -> whether hidden; nil, silently, without that cursor.
int CursorHidden(lua_State* L) {
    Cursor* cursor = ReadCursor(L, 1, false);
    if (!cursor) return Nil(L);
    lua_settop(L, 0);
    lua_pushboolean(L, !cursor->IsVisible());
    return 1;
}

// CursorEnable(enable[, index])
int CursorEnable(lua_State* L) {
    const bool enable = ScriptManager::GetBoolArgument(L, 1);
    if (Cursor* cursor = ReadCursor(L, 2)) cursor->SetEnabled(enable);
    return Nothing(L);
}

// CursorIsEnabled([index])
int CursorIsEnabled(lua_State* L) {
    Cursor* cursor = ReadCursor(L, 1);
    if (!cursor) return Nil(L);
    lua_settop(L, 0);
    lua_pushboolean(L, cursor->IsEnabled());
    return 1;
}

// CursorSetOffset(x, y[, index])
int CursorSetOffset(lua_State* L) {
    const float x = ScriptManager::GetNumberArgument(L, 1);
    const float y = ScriptManager::GetNumberArgument(L, 2);
    if (Cursor* cursor = ReadCursor(L, 3)) cursor->SetOffset(x, y);
    return Nothing(L);
}

// CursorSetSize(size[, index])
int CursorSetSize(lua_State* L) {
    const float size = ScriptManager::GetNumberArgument(L, 1);
    if (Cursor* cursor = ReadCursor(L, 2)) cursor->SetSize(size);
    return Nothing(L);
}

// CursorSetColor(r, g, b, a[, index])
int CursorSetColor(lua_State* L) {
    const Color colour(ScriptManager::GetNumberArgument(L, 1), ScriptManager::GetNumberArgument(L, 2),
                       ScriptManager::GetNumberArgument(L, 3), ScriptManager::GetNumberArgument(L, 4));
    if (Cursor* cursor = ReadCursor(L, 5)) cursor->SetColor(colour);
    return Nothing(L);
}

// CursorSetTexture(texture[, index])
int CursorSetTexture(lua_State* L) {
    const Handle<RxTexture> texture = ReadHandle<RxTexture>(L, 1);
    if (Cursor* cursor = ReadCursor(L, 2)) cursor->SetTexture(texture);
    return Nothing(L);
}

// CursorGetTexture([index]) -> the texture, or nil.
int CursorGetTexture(lua_State* L) {
    Cursor* cursor = ReadCursor(L, 1);
    if (!cursor) return Nil(L);
    const Handle<RxTexture> texture = cursor->GetTexture();
    lua_settop(L, 0);
    ScriptManager::PushValue(L, &texture, TypeDescriptionOf<Handle<RxTexture>>());
    return 1;
}

// The active camera of the scene argument at `index` when `given`, else of the bottom scene; null (with a
// script error) when there is none. CursorGet3DOrigin and CursorGet3DDirection then answer (0, 0, 0), as
// ScreenPosToWorldDir does.
Camera* RayCamera(lua_State* L, int index, bool given) {
    Scene* scene = given ? GetSceneArgument(L, index) : Scene::GetBottomScene();
    Camera* camera = scene ? scene->GetActiveCamera() : nullptr;
    if (!camera) ScriptManager::ReportArgumentError(kNoCamera, index);
    return camera;
}

int PushRay(lua_State* L, const Vector3& value) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, value);
}

// CursorGet3DOrigin([scene]) -> the world position of the scene's active camera.
int CursorGet3DOrigin(lua_State* L) {
    Camera* camera = RayCamera(L, 1, lua_gettop(L) == 1);
    return PushRay(L, camera ? camera->GetTransform().mTrans : Vector3(0.0f, 0.0f, 0.0f));
}

// CursorGet3DDirection([scene]) -> the unit world direction from that camera through cursor 0's render-area
// position.
int CursorGet3DDirection(lua_State* L) {
    Camera* camera = RayCamera(L, 1, lua_gettop(L) == 1);
    Vector2 pixel;
    if (camera && !CursorGetDevicePos(0, pixel)) pixel = Vector2(0.0f, 0.0f);
    return PushRay(L, camera ? camera->PixelToWorldDirection(pixel.x, pixel.y) : Vector3(0.0f, 0.0f, 0.0f));
}

// ScreenPosToWorldDir({x, y}[, scene]) -> the unit world direction from the camera through the position: its
// fractions clamped to 0..1 and turned into whole render-area pixels.
int ScreenPosToWorldDir(lua_State* L) {
    Vector2 position;
    if (!ScriptManager::GetVector2Argument(L, 1, position)) return Nothing(L);
    Camera* camera = RayCamera(L, 2, lua_gettop(L) >= 2);
    if (!camera) return PushRay(L, Vector3(0.0f, 0.0f, 0.0f));
    int32_t width = 0, height = 0;
    RenderResolutionGet(width, height);
    const float x = std::trunc(std::clamp(position.x, 0.0f, 1.0f) * float(width));
    const float y = std::trunc(std::clamp(position.y, 0.0f, 1.0f) * float(height));
    return PushRay(L, camera->PixelToWorldDirection(x, y));
}

const ScriptFunctionEntry kEntries[] = {
    {"CursorEnableMultiple", &CursorEnableMultiple, "b|i", ScriptEmptyAnswer::eNothing},
    {"CursorSet", &CursorSet, "h|i", ScriptEmptyAnswer::eNothing},
    {"CursorReset", &CursorReset, "|i", ScriptEmptyAnswer::eNothing},
    {"CursorConfine", &CursorConfine, "|..", ScriptEmptyAnswer::eNothing},
    {"CursorGetPos", &CursorGetPos, "|i", ScriptEmptyAnswer::eNil},
    {"CursorGetDevicePos", &CursorGetDevicePos, "|i", ScriptEmptyAnswer::eNil},
    {"CursorSetPos", &CursorSetPos, "2|i", ScriptEmptyAnswer::eNothing},
    {"CursorSetAtScreenCenter", &CursorSetAtScreenCenter, "|i", ScriptEmptyAnswer::eNothing},
    {"CursorHide", &CursorHide, "b|i", ScriptEmptyAnswer::eNothing},
    {"CursorHidden", &CursorHidden, "|i", ScriptEmptyAnswer::eNil},
    {"CursorEnable", &CursorEnable, "b|i", ScriptEmptyAnswer::eNothing},
    {"CursorIsEnabled", &CursorIsEnabled, "|i", ScriptEmptyAnswer::eNil},
    {"CursorSetOffset", &CursorSetOffset, "nn|i", ScriptEmptyAnswer::eNothing},
    {"CursorSetSize", &CursorSetSize, "n|i", ScriptEmptyAnswer::eNothing},
    {"CursorSetColor", &CursorSetColor, "nnnn|i", ScriptEmptyAnswer::eNothing},
    {"CursorSetTexture", &CursorSetTexture, "h|i", ScriptEmptyAnswer::eNothing},
    {"CursorGetTexture", &CursorGetTexture, "|i", ScriptEmptyAnswer::eNil},
    {"CursorGet3DOrigin", &CursorGet3DOrigin, "|.", ScriptEmptyAnswer::eNothing},
    {"CursorGet3DDirection", &CursorGet3DDirection, "|.", ScriptEmptyAnswer::eNothing},
    {"ScreenPosToWorldDir", &ScreenPosToWorldDir, "2|.", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaCursorDetail

const ScriptFunctionList gCursorScriptFunctions{nullptr, LuaCursorDetail::kEntries};
