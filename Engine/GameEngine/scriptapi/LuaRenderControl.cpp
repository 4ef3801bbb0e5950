// The render-control script functions: drawing on and off, held back or on demand, screen and window sizes,
// the aspect ratio and gamma, quality levels, render features and the adapter's display modes.

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cmath>

// Each script call is turned into an engine call: setters read their arguments from the Lua stack,
// pass them to the device, window or frame code and answer nothing, while getters clear the stack
// and push their result. No state is kept here; it lives in the engine code being called.
// Arguments must be read before lua_settop(L, 0), which discards them. Setting the screen size,
// testing a mode and drawing a full-screen texture first check for a game window, and without one
// they change nothing or answer false. The table at the end ties script names to functions, and
// several names share one that has no effect.
void SetRenderMultithreaded(bool value);

namespace luarendercontrol {

bool HasGameWindow() { return GameEngine::GetGameWindow() != nullptr; }

// Draws from inside the script call, so the script continues only after RenderFrame has returned.
int Render(lua_State* L) {
    lua_settop(L, 0);
    GameEngine::RenderFrame();
    return 0;
}

// Resets no settings: sizes, gamma and features are not touched here, only the device's managed
// resources are evicted.
int RenderReset(lua_State* L) {
    lua_settop(L, 0);
    RenderDevice::EvictManagedResources();
    return 0;
}

int RenderSetMultithreadEnable(lua_State* L) {
    const bool enabled = ScriptManager::GetBoolArgument(L, 1);
    SetRenderMultithreaded(enabled);
    return scriptanswer::Nothing(L);
}

// The suffix keeps this wrapper from hiding the engine's RenderEnable, which it calls by its
// unqualified name; RenderIsRenderingFunction is named for the same reason.
int RenderEnableFunction(lua_State* L) {
    const bool enabled = ScriptManager::GetBoolArgument(L, 1);
    RenderEnable(enabled);
    return scriptanswer::Nothing(L);
}

int RenderIsRenderingFunction(lua_State* L) { return scriptanswer::Boolean(L, RenderIsRendering()); }

// Raises the delay, never lowers it: whoever asked for more frames keeps them.
int RenderDelay(lua_State* L) {
    const int32_t frames = ScriptManager::GetIntegerArgument(L, 1);
    // With a skip count of 3, a request for 5 makes it 5 and a request for 2 leaves it at 3. A
    // request for 0 therefore cannot cancel a delay that is still pending.
    if (frames > GameEngine::GetRenderSkipCount()) GameEngine::SetRenderSkipCount(frames);
    return scriptanswer::Nothing(L);
}

int32_t QualityLevelCount() { return RenderDevice::HasCapability(6) ? 9 : 6; }

int RenderGetQualityLevels(lua_State* L) {
    lua_settop(L, 0);
    // The count is only a size hint for Lua; the loop below fills the list, giving 1 to 6, or 1 to
    // 9 with the capability.
    lua_createtable(L, QualityLevelCount(), 0);
    for (int32_t i = 1; i <= QualityLevelCount(); ++i) {
        lua_pushinteger(L, i);
        // The number just pushed is on top, so the table is at -2; lua_rawseti pops the number and
        // leaves the table on top for the next round and for the return.
        lua_rawseti(L, -2, i);
    }
    return 1;
}

int RenderGetCurQualityLevel(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, GetCurQualityLevel());
    return 1;
}

// The answer is 0 whatever the current level is; RenderGetCurQualityLevel is the function that
// asks the engine.
int RenderGetQualityLevel(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, 0);
    return 1;
}

int RenderSetFeatureEnabledFunction(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const bool enabled = ScriptManager::GetBoolArgument(L, 2);
    const int32_t bit = RenderFeatureTable::FindFeature(name);
    // A negative index means the name is not in the feature table, so it must not reach
    // SetRenderFeatureEnabled.
    if (bit < 0)
        ConsoleMessage(0, "ScriptError", "%s", "");
    else
        SetRenderFeatureEnabled(bit, enabled);
    return scriptanswer::Nothing(L);
}

int RenderSetScreenSize(lua_State* L) {
    const Vector2 size(float(ScriptManager::GetIntegerArgument(L, 1)), float(ScriptManager::GetIntegerArgument(L, 2)));
    if (HasGameWindow()) {
        // Windowed and full-screen modes get the same size, so switching between them later does
        // not bring back an older one.
        SetWindowedSize(size);
        SetFullscreenSize(size);
    }
    return scriptanswer::Nothing(L);
}

int TestResolution(lua_State* L) {
    const int32_t width = ScriptManager::GetIntegerArgument(L, 1);
    const int32_t height = ScriptManager::GetIntegerArgument(L, 2);
    // The window test comes first and short-circuits, so without a window the device is not asked
    // and the answer is false.
    return scriptanswer::Boolean(L, HasGameWindow() && RenderDevice::IsDisplayModeSupported(width, height));
}

int RenderGetDisplayResolutions(lua_State* L) {
    lua_settop(L, 0);
    DCArray<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    // With no modes the function returns no value, which a script sees as nil rather than an empty
    // table, so it must check before indexing.
    if (modes.GetSize() == 0) return 0;
    lua_createtable(L, modes.GetSize(), 0);
    // Builds one table with x and y per mode, in the device's order. Lua lists start at 1, hence i
    // + 1: if modes[0] is 1280 by 720, the script reads 1280 from result[1].x.
    for (int32_t i = 0; i < modes.GetSize(); ++i) {
        lua_createtable(L, 0, 2);
        lua_pushnumber(L, modes[i].x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, modes[i].y);
        lua_setfield(L, -2, "y");
        // Both lua_setfield calls have popped their numbers, so the mode's table is on top and the
        // outer list is at -2.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Clears the script's arguments so that the vector is the only value left; the sizes are passed by
// value and do not depend on the stack.
int PushSize(lua_State* L, int32_t width, int32_t height) {
    lua_settop(L, 0);
    return ScriptManager::PushVector2(L, Vector2(float(width), float(height)));
}

int RenderGetScreenResolution(lua_State* L) {
    int32_t width = 0, height = 0;
    RenderResolutionGet(width, height);
    return PushSize(L, width, height);
}

int RenderGetDeviceResolution(lua_State* L) {
    int32_t width = 0, height = 0;
    // The device resolution reported to scripts is the window's, whereas RenderGetScreenResolution
    // reports the render resolution; the two need not be equal.
    WindowResolutionGet(width, height);
    return PushSize(L, width, height);
}

int RenderGetAspectRatio(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, RenderAspectRatioGet());
    return 1;
}

int RenderSetAspectRatio(lua_State* L) {
    SetTargetAspectRatio(ScriptManager::GetNumberArgument(L, 1));
    return scriptanswer::Nothing(L);
}

// The argument has never chosen anything: the call always forces 16:9.
int RenderForce_16_by_9_AspectRatio(lua_State* L) {
    (void)ScriptManager::GetBoolArgument(L, 1);
    // The lock is switched on along with the target ratio; RenderSetAspectRatio passes on a target
    // only and makes no call to the lock.
    SetAspectRatioLock(true);
    SetTargetAspectRatio(DisplayState::kReferenceAspectRatio);
    return scriptanswer::Nothing(L);
}

int RenderSetGamma(lua_State* L) {
    RenderDevice::SetGamma(ScriptManager::GetNumberArgument(L, 1));
    return scriptanswer::Nothing(L);
}

int RenderGetGamma(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, RenderDevice::GetGamma());
    return 1;
}

int RenderFullscreenTexture(lua_State* L) {
    const Handle<RxTexture> texture = ScriptManager::GetHandleArgument<RxTexture>(L, 1);
    // The second argument is optional, so it is read only when present, and its value is dropped.
    if (lua_gettop(L) >= 2) (void)ScriptManager::GetBoolArgument(L, 2);
    lua_settop(L, 0);
    return scriptanswer::Boolean(L, HasGameWindow() && DrawTextureFullscreen(texture));
}

int RenderTargetDebugDump(lua_State* L) {
    lua_settop(L, 0);
    // The order matters: the frame is submitted and the render thread goes idle before the dump,
    // so the pool is not listed while that frame is still being drawn.
    RenderFrameManager::SubmitFrame();
    RenderThreadWaitIdle();
    RenderTargetPool::DumpAll();
    return 0;
}

// The names scripts of older platforms call; they read what they are given and change nothing.
int NoEffect(lua_State* L) { return scriptanswer::Nothing(L); }

int ReadBoolNoEffect(lua_State* L) {
    (void)ScriptManager::GetBoolArgument(L, 1);
    return scriptanswer::Nothing(L);
}

int ReadNumberNoEffect(lua_State* L) {
    (void)ScriptManager::GetNumberArgument(L, 1);
    return scriptanswer::Nothing(L);
}

// ScreenShot(name): pictures come from the program's "--screenshot"; a script asks for none.
int ScreenShot(lua_State* L) {
    // The name is optional, as the bar in its table signature says, so the count is checked before
    // reading it.
    if (lua_gettop(L) >= 1) (void)ScriptManager::GetTextArgument(L, 1);
    return scriptanswer::Nothing(L);
}

// Signature letters follow what each function reads, such as b for a bool, n for a number and h
// for a handle, with optional arguments after the bar. Change the signature together with the
// function's argument reads.
const ScriptFunctionEntry kEntries[] = {
    {"Render", &Render, "", ScriptEmptyAnswer::eNothing},
    {"RenderReset", &RenderReset, "", ScriptEmptyAnswer::eNothing},
    {"RenderSetMultithreadEnable", &RenderSetMultithreadEnable, "b", ScriptEmptyAnswer::eNothing},
    {"RenderEnable", &RenderEnableFunction, "b", ScriptEmptyAnswer::eNothing},
    {"RenderIsRendering", &RenderIsRenderingFunction, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderDelay", &RenderDelay, "n", ScriptEmptyAnswer::eNothing},
    {"RenderGetQualityLevels", &RenderGetQualityLevels, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderGetCurQualityLevel", &RenderGetCurQualityLevel, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderGetQualityLevel", &RenderGetQualityLevel, "", ScriptEmptyAnswer::eZero},
    {"RenderSetFeatureEnabled", &RenderSetFeatureEnabledFunction, "yb", ScriptEmptyAnswer::eNothing},
    {"RenderSetScreenSize", &RenderSetScreenSize, "nn", ScriptEmptyAnswer::eNothing},
    {"TestResolution", &TestResolution, "nn", ScriptEmptyAnswer::eFalse},
    {"RenderGetDisplayResolutions", &RenderGetDisplayResolutions, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderGetScreenResolution", &RenderGetScreenResolution, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderGetDeviceResolution", &RenderGetDeviceResolution, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderGetAspectRatio", &RenderGetAspectRatio, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderSetAspectRatio", &RenderSetAspectRatio, "n", ScriptEmptyAnswer::eNothing},
    {"RenderForce_16_by_9_AspectRatio", &RenderForce_16_by_9_AspectRatio, "b", ScriptEmptyAnswer::eNothing},
    {"RenderSetGamma", &RenderSetGamma, "n", ScriptEmptyAnswer::eNothing},
    {"RenderGetGamma", &RenderGetGamma, "", ScriptEmptyAnswer::eDefaultResult},
    {"RenderFullscreenTexture", &RenderFullscreenTexture, "h|b", ScriptEmptyAnswer::eFalse},
    {"RenderTargetDebugDump", &RenderTargetDebugDump, "", ScriptEmptyAnswer::eNothing},
    {"RenderSetRebootTexture", &NoEffect, "", ScriptEmptyAnswer::eNothing},
    {"RenderLightmaps", &ReadBoolNoEffect, "b", ScriptEmptyAnswer::eNothing},
    {"RenderSetQualityLevel", &ReadNumberNoEffect, "n", ScriptEmptyAnswer::eNothing},
    {"RenderUseLightsRadiusForDistances", &ReadBoolNoEffect, "b", ScriptEmptyAnswer::eNothing},
    {"RenderSetIphoneEmulation", &NoEffect, "", ScriptEmptyAnswer::eNothing},
    {"ResetShaderEmulation", &NoEffect, "", ScriptEmptyAnswer::eNothing},
    {"RenderSetFXToonRenderingQuality", &ReadNumberNoEffect, "i", ScriptEmptyAnswer::eNothing},
    {"RenderSetFXShadowsRenderingQuality", &ReadNumberNoEffect, "i", ScriptEmptyAnswer::eNothing},
    {"ScreenShot", &ScreenShot, "|s", ScriptEmptyAnswer::eNothing},
};

} // namespace luarendercontrol

const ScriptFunctionList gRenderControlScriptFunctions{nullptr, luarendercontrol::kEntries};
