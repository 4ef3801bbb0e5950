// Script functions of the save/load manager that need no saved game: the runtime property sets and the
// save indicator's set-up. Every indicator function answers false while the manager does not exist.

#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <strings.h>

extern "C" {
#include <lua.h>
}

namespace {

using scriptanswer::Nothing;
using scriptanswer::Nil;
using scriptanswer::Boolean;

// A frame number: negative numbers (and NaN) count as 0, numbers past the range as its end.
uint32_t FrameNumber(lua_State* L, int index) {
    const float value = ScriptManager::GetNumberArgument(L, index);
    if (!(value > 0.0f)) return 0;
    return value >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(value);
}

// SaveLoadGetRuntimeProperties(name): the runtime set of the name, made empty when missing.
int SaveLoadGetRuntimeProperties(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    lua_settop(L, 0);
    Handle<PropertySet> set = name.IsEmpty() ? Handle<PropertySet>() : GetOrCreateCachePropertySet(name);
    ScriptManager::PushValue(L, &set, TypeDescriptionOf<Handle<PropertySet>>());
    return 1;
}

int SaveLoadClearRuntimeProperties(lua_State* L) {
    lua_settop(L, 0);
    SaveLoadManager::ClearRuntimeProperties(false);
    return 0;
}

// SetSaveIndicatorColors(colour[, pulse steps, colour])
int SetSaveIndicatorColors(lua_State* L) {
    const int count = lua_gettop(L);
    Color a, b(0.0f, 0.0f, 0.0f, 0.0f);
    if (!ScriptManager::GetColorArgument(L, 1, a)) return Boolean(L, false);
    uint32_t steps = 0;
    if (count >= 3) {
        steps = FrameNumber(L, 2);
        if (!ScriptManager::GetColorArgument(L, 3, b)) return Boolean(L, false);
    }
    SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator();
    return Boolean(L, indicator && indicator->SetColors(a, steps, b));
}

// SetupSaveIndicatorFlipBook(name format, first, last)
int SetupSaveIndicatorFlipBook(lua_State* L) {
    SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator();
    if (lua_gettop(L) < 3 || !indicator) return Boolean(L, false);
    const String format = ScriptManager::GetTextArgument(L, 1);
    const uint32_t first = FrameNumber(L, 2);
    const uint32_t last = FrameNumber(L, 3);
    return Boolean(L, indicator->SetupFlipBook(format, first, last));
}

// SetupSaveIndicatorSpinner(texture name, steps)
int SetupSaveIndicatorSpinner(lua_State* L) {
    SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator();
    if (lua_gettop(L) < 2 || !indicator) return Boolean(L, false);
    const String name = ScriptManager::GetTextArgument(L, 1);
    const int32_t steps = ScriptManager::GetIntegerArgument(L, 2);
    return Boolean(L, indicator->SetupSpinner(name, steps));
}

// SetupSaveIndicatorDisplay(corner "tl" | "tr" | "bl" | "br", width, minimum seconds, frames per second)
int SetupSaveIndicatorDisplay(lua_State* L) {
    SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator();
    const String corner = ScriptManager::GetTextArgument(L, 1);
    const float size = ScriptManager::GetNumberArgument(L, 2);
    const float minimum = ScriptManager::GetNumberArgument(L, 3);
    const float rate = ScriptManager::GetNumberArgument(L, 4);
    if (!indicator) return Boolean(L, false);
    static const char* const kCorners[] = {"tl", "tr", "bl", "br"};
    int32_t code = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (strcasecmp(corner.c_str(), kCorners[i]) == 0) code = i;
    if (code < 0) {
        ConsoleMessage(0, nullptr, "The save indicator has no corner \"%s\"; it goes top right", corner.c_str());
        code = SaveIndicator::eTopRight;
    }
    return Boolean(L, indicator->SetDisplay(code, size, minimum, rate));
}

// Services of other platforms that this one does not have, kept under their names.
int EmptyText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}
int True(lua_State* L) { return Boolean(L, true); }
int False(lua_State* L) { return Boolean(L, false); }
const ScriptFunctionEntry kEntries[] = {
    {"SaveLoadGetRuntimeProperties", &SaveLoadGetRuntimeProperties, "y", ScriptEmptyAnswer::eNil},
    {"SaveLoadClearRuntimeProperties", &SaveLoadClearRuntimeProperties, "", ScriptEmptyAnswer::eNothing},
    {"SetSaveIndicatorColors", &SetSaveIndicatorColors, "c*", ScriptEmptyAnswer::eFalse},
    {"SetupSaveIndicatorFlipBook", &SetupSaveIndicatorFlipBook, "snn", ScriptEmptyAnswer::eFalse},
    {"SetupSaveIndicatorSpinner", &SetupSaveIndicatorSpinner, "sn", ScriptEmptyAnswer::eFalse},
    {"SetupSaveIndicatorDisplay", &SetupSaveIndicatorDisplay, "snnn", ScriptEmptyAnswer::eFalse},
    {"SaveGameIncremental", &EmptyText, "*", ScriptEmptyAnswer::eEmptyText},
    {"SaveLoadGetSystemWriteOpUnderwayMessage", &EmptyText, "*", ScriptEmptyAnswer::eEmptyText},
    {"SaveLoadHasAvailableSpace", &True, "*", ScriptEmptyAnswer::eDefaultResult},
    {"SaveLoadCreateBanner", &False, "*", ScriptEmptyAnswer::eFalse},
    {"GetSaveGameImage", &Nil, "*", ScriptEmptyAnswer::eNil},
    {"CacheSaveGameImage", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"SaveLoadSetSaveDisplayName", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"SaveLoadPreSave", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"SaveLoadPostSave", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"SaveLoadRemoveUserFiles", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"DbgListSaveData", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"DbgShowSaveIndicator", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"DbgBumpSaveIndicator", &Nothing, "*", ScriptEmptyAnswer::eNothing},
};

} // namespace

const ScriptFunctionList gSaveLoadScriptFunctions{nullptr, kEntries};
