// Script functions that answer questions about the engine, the machine and the build: fixed answers for the
// platform questions, and reads of the engine's state.

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/Steam.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScreenSpaces.h"

extern "C" {
#include <lua.h>
}

namespace ScriptQueryFunctionsDetail {

// Answers script queries with Lua C functions that clear the Lua stack, push one value and return
// the result count. Bool, Number and Text do this for the plain types, while the vector, handle
// and nil answers do it themselves. Because clearing the stack also drops the call's arguments, a
// function that takes arguments has to read them first. Engine state is read anew on each call, so
// two calls can give different answers. kEntries ties script names to these functions, and
// gScriptQueryFunctions hands out that table.
int Bool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

// The value travels as a double, so an integer such as a frame number is converted on the way in
// and stays exact up to 2^53.
int Number(lua_State* L, double value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

// The result count comes from PushText here, not from a fixed 1 as in Bool and Number.
int Text(lua_State* L, const String& text) {
    lua_settop(L, 0);
    return ScriptManager::PushText(L, text);
}

// The fixed answers ignore their arguments, so one function can serve many rows of kEntries,
// including RegistryKeyExists, which gives false whatever it is passed.
int True(lua_State* L) { return Bool(L, true); }
int False(lua_State* L) { return Bool(L, false); }
int EmptyText(lua_State* L) { return Text(L, String()); }
int ZeroVector(lua_State* L) {
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, Vector3(0, 0, 0));
}

int IsSafeMode(lua_State* L) { return Bool(L, GameEngine::IsSafeMode()); }
int IsRunningFromCommandLine(lua_State* L) { return Bool(L, GameEngine::HasCommandLine()); }
int IsFullScreen(lua_State* L) { return Bool(L, !IsWindowed()); }
int IsRunningSteam(lua_State* L) { return Bool(L, SteamIsInitialized()); }
int GetProjectName(lua_State* L) { return Text(L, String(GameEngine::GetProjectNameCString())); }
int GameGetName(lua_State* L) { return Text(L, GameEngine::GetGameName()); }
int GetFrameNumber(lua_State* L) { return Number(L, GameEngine::GetFrameClock().GetFrameNumber()); }
int GetFrameTime(lua_State* L) { return Number(L, GameEngine::GetFrameClock().GetFrameTime()); }
int GetAverageFrameTime(lua_State* L) { return Number(L, GameEngine::GetFrameClock().GetAverageFrameTime()); }
int GetTotalTime(lua_State* L) { return Number(L, GameEngine::GetFrameClock().GetGameTime()); }
// The conversion to double comes before the divisions, which keeps the fraction: a budget of
// 1572864 gives 1.5, where integer division would give 1.
int GetHeapSizeMB(lua_State* L) { return Number(L, double(EngineHeap::Budget()) / 1024.0 / 1024.0); }
int GetExecutable(lua_State* L) { return Text(L, String(GameEngine::GetExecutablePath())); }

int GetSynchFSLocation(lua_State* L) {
    OxPlatform* platform = OxPlatform::Get();
    const String folder = platform ? platform->GetUserFolder(String()) : String();
    // An empty folder stays empty text, since a bare "SyncFs/" would read as a relative path. No
    // separator is inserted, so the folder must end with its own: "C:/User/" becomes
    // "C:/User/SyncFs/".
    return Text(L, folder.empty() ? String() : folder + "SyncFs/");
}

int GetUserSystemLanguage(lua_State* L) {
    OxPlatform* platform = OxPlatform::Get();
    const String language = platform ? platform->GetSystemLanguage() : String();
    // A missing platform and an unknown language both end up here as nil. In Lua an empty string
    // counts as true, so nil lets a script test the answer with a plain "if".
    if (language.empty()) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    return Text(L, language);
}

// Shift, Ctrl and D held together.
int DeveloperKeyPressed(lua_State* L) {
    OxPlatform* platform = OxPlatform::Get();
    // The null test stands first and short-circuits, so without a platform object no key is
    // queried and the answer is false.
    return Bool(L, platform && platform->IsKeyDown(16) && platform->IsKeyDown(17) && platform->IsKeyDown('D'));
}

int GetPreferences(lua_State* L) {
    lua_settop(L, 0);
    Handle<PropertySet>* preferences = GameEngine::GetPreferences();
    HandleObjectInfo* record = preferences ? preferences->GetHandleObjectInfo() : nullptr;
    // Either a null preferences pointer or a null record skips the push, and a failed push takes
    // the same path.
    if (!record || !ScriptManager::PushHandleRecord(L, record)) {
        // Clearing again removes whatever a failed push may have left, so that nil is the only
        // value on the stack.
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return 1;
}

// The last folder of the path: the file-name part of the text before its last separator (a backslash, else
// a '/'); a path without one is the name.
String LastFolderName(const String& path) {
    size_t cut = path.rfind('\\');
    // A '/' is looked for only when the path has no backslash at all. "Projects/Sub/" is cut to
    // "Projects/Sub" and gives "Sub", while "Projects/Sub" without the final separator gives
    // "Projects".
    if (cut == String::npos) cut = path.rfind('/');
    return cut == String::npos ? path : path.substr(0, cut).FileName();
}

int GetSubProjectExists(lua_State* L) {
    const String name = LastFolderName(ScriptManager::GetTextArgument(L, 1));
    // gpResourceSetExists is a function pointer that may be null, so it is tested before the call.
    // With an empty name or no function set, the answer is false and no Symbol is made.
    return Bool(L, !name.empty() && gpResourceSetExists && gpResourceSetExists(Symbol(name)));
}

// The system's geographical location ids do not exist on this host: "not available".
int RegionNotAvailable(lua_State* L) { return Number(L, -1); }

// The Vector2 argument converted by one of the screen spaces' conversions; nil without a game window.
int Convert(lua_State* L, Vector3 (ScreenSpaces::*conversion)(float, float) const) {
    // Starting at (0, 0) gives the point defined values even if reading the argument writes
    // nothing, as the call's outcome is not checked. The read must come before the stack is
    // cleared below.
    Vector2 point(0, 0);
    ScriptManager::GetVector2Argument(L, 1, point);
    lua_settop(L, 0);
    ScreenSpaces spaces;
    if (!ScreenSpaces::Read(spaces)) {
        lua_pushnil(L);
        return 1;
    }
    // The member pointer selects which conversion runs on the spaces just read. The result is
    // pushed as a Vector3, though the input has two components.
    ScriptManager::PushVector3(L, (spaces.*conversion)(point.x, point.y));
    return 1;
}

// A Lua C function receives only the state, so each conversion needs its own wrapper to supply the
// member pointer to Convert.
int DeviceToViewport(lua_State* L) { return Convert(L, &ScreenSpaces::DeviceToViewport); }
int ScreenToViewport(lua_State* L) { return Convert(L, &ScreenSpaces::ScreenToViewport); }
int ViewportToScreen(lua_State* L) { return Convert(L, &ScreenSpaces::ViewportToScreen); }

// The render area's size; (0, 0, 0) without a game window.
int GetViewportDimensions(lua_State* L) {
    lua_settop(L, 0);
    ScreenSpaces spaces;
    // The outcome of Read is ignored, unlike in Convert, so the answer without a window depends on
    // the two sizes being zero in that case. A 1280 by 720 render area gives (1280, 720, 0).
    ScreenSpaces::Read(spaces);
    return ScriptManager::PushVector3(L, Vector3(float(spaces.mRenderWidth), float(spaces.mRenderHeight), 0.0f));
}

// Each row holds a script name, its function, an argument string and an empty answer. The argument
// string is "" where the function reads none, "s" for text and "2" for a Vector2. The empty answer
// is separate from what the function itself returns: RegionGetGeo carries eZero, yet its function
// answers -1. Names can share a function, so ViewportToDevice equals ViewportToScreen and
// GetDeviceDimensions equals GetViewportDimensions.
const ScriptFunctionEntry kEntries[] = {
    {"IsEnginePC", &True, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineWii", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineXbox360", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineXBOne", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEnginePS3", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineMac", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineIPhone", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineAndroid", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEngineVita", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEnginePS4", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsShipping", &True, "", ScriptEmptyAnswer::eFalse},
    {"IsToolBuild", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsToolBuildRaw", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsEditorMode", &False, "", ScriptEmptyAnswer::eFalse},
    {"IsRunningFromMaya", &False, "", ScriptEmptyAnswer::eFalse},
    {"GetNeedResetEngine", &False, "", ScriptEmptyAnswer::eFalse},
    {"RegistryKeyExists", &False, "*", ScriptEmptyAnswer::eFalse},
    {"GetDateTimeWii", &EmptyText, "", ScriptEmptyAnswer::eEmptyText},
    {"GetDevicePhysicalSize", &ZeroVector, "", ScriptEmptyAnswer::eNil},
    {"IsSafeMode", &IsSafeMode, "", ScriptEmptyAnswer::eFalse},
    {"IsRunningFromCommandLine", &IsRunningFromCommandLine, "", ScriptEmptyAnswer::eFalse},
    {"IsFullScreen", &IsFullScreen, "", ScriptEmptyAnswer::eFalse},
    {"IsRunningSteam", &IsRunningSteam, "", ScriptEmptyAnswer::eFalse},
    {"GetProjectName", &GetProjectName, "", ScriptEmptyAnswer::eEmptyText},
    {"GameGetName", &GameGetName, "", ScriptEmptyAnswer::eEmptyText},
    {"GetFrameNumber", &GetFrameNumber, "", ScriptEmptyAnswer::eZero},
    {"GetFrameTime", &GetFrameTime, "", ScriptEmptyAnswer::eZero},
    {"GetAverageFrameTime", &GetAverageFrameTime, "", ScriptEmptyAnswer::eZero},
    {"GetTotalTime", &GetTotalTime, "", ScriptEmptyAnswer::eZero},
    {"GetHeapSizeMB", &GetHeapSizeMB, "", ScriptEmptyAnswer::eZero},
    {"GetExecutable", &GetExecutable, "", ScriptEmptyAnswer::eEmptyText},
    {"GetSynchFSLocation", &GetSynchFSLocation, "", ScriptEmptyAnswer::eEmptyText},
    {"GetUserSystemLanguage", &GetUserSystemLanguage, "", ScriptEmptyAnswer::eNil},
    {"DeveloperKeyPressed", &DeveloperKeyPressed, "", ScriptEmptyAnswer::eFalse},
    {"GetPreferences", &GetPreferences, "", ScriptEmptyAnswer::eNil},
    {"GetSubProjectExists", &GetSubProjectExists, "s", ScriptEmptyAnswer::eFalse},
    {"RegionGetGeo", &RegionNotAvailable, "", ScriptEmptyAnswer::eZero},
    {"RegionGetLocale", &RegionNotAvailable, "", ScriptEmptyAnswer::eZero},
    {"DeviceToViewport", &DeviceToViewport, "2", ScriptEmptyAnswer::eNil},
    {"ScreenToViewport", &ScreenToViewport, "2", ScriptEmptyAnswer::eNil},
    {"ViewportToDevice", &ViewportToScreen, "2", ScriptEmptyAnswer::eNil},
    {"ViewportToScreen", &ViewportToScreen, "2", ScriptEmptyAnswer::eNil},
    {"GetViewportDimensions", &GetViewportDimensions, "", ScriptEmptyAnswer::eNil},
    {"GetDeviceDimensions", &GetViewportDimensions, "", ScriptEmptyAnswer::eNil},
};

} // namespace ScriptQueryFunctionsDetail

// A namespace-scope const is private to its source file in C++ unless declared extern beforehand,
// so other files can link to this list only through such a declaration in an included header.
const ScriptFunctionList gScriptQueryFunctions = {nullptr, ScriptQueryFunctionsDetail::kEntries};
