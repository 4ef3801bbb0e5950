// Script functions of the save/load manager: saving, loading and starting games, the runtime property sets
// and the save indicator's set-up. Requests to replace the game are carried out by the manager's frame step;
// every function answers its empty result while the manager does not exist.

#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <algorithm>
#include <map>
#include <strings.h>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace LuaSaveLoadDetail {

using scriptanswer::Nothing;
using scriptanswer::Nil;
using scriptanswer::Boolean;

// A frame number: negative numbers (and NaN) count as 0, numbers past the range as its end.
uint32_t FrameNumber(lua_State* L, int index) {
    const float value = ScriptManager::GetNumberArgument(L, index);
    if (!(value > 0.0f)) return 0;
    return value >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(value);
}

// Where saved games are written.
constexpr const char* kUserLocation = "<User>/";
// Frames a load keeps from being drawn.
constexpr int32_t kLoadRenderDelayFrames = 3;

// The file name a saved game of that name is written to: the name's file part (after the last '!', else
// the last '\\', else the last '/') with the extension "bundle"; empty when there is no file part.
String SaveGameFileName(const String& name) {
    size_t cut = name.rfind('!');
    if (cut == String::npos) cut = name.rfind('\\');
    if (cut == String::npos) cut = name.rfind('/');
    String file = cut == String::npos ? name : String(name.c_str() + cut + 1);
    if (file.empty()) return String();
    file.SetExtension("bundle");
    return file;
}

// SaveGame(name): the file name written, or nil.
int SaveGame(lua_State* L) {
    const String file = SaveGameFileName(ScriptManager::GetTextArgument(L, 1));
    lua_settop(L, 0);
    if (file.empty() || !SaveLoadManager::Get()) return Nil(L);
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol(kUserLocation));
    if (!user) {
        ConsoleMessage(0, "SaveLoad", "There is no user folder to save \"%s\" in", file.c_str());
        return Nil(L);
    }
    if (!SaveLoadManager::SaveGameToFile(SaveLoadManager::FileAddress(*user, file))) return Nil(L);
    ScriptManager::PushText(L, file);
    return 1;
}

// SaveGameToBundle(bundle): fills the bundle with the running game (in memory).
int SaveGameToBundle(lua_State* L) {
    HandleLock<ResourceBundle> bundle(ScriptManager::GetHandleArgument<ResourceBundle>(L, 1));
    lua_settop(L, 0);
    if (bundle.IsEmpty() || !bundle.GetObject()) return Boolean(L, false);
    return Boolean(L, SaveLoadManager::WriteSaveGame(bundle));
}

// LoadGame(bundle): the load happens in the frame step. Drawing is held back for a few frames so that the
// half-replaced game is never shown.
int LoadGame(lua_State* L) {
    const Handle<ResourceBundle> bundle = ScriptManager::GetHandleArgument<ResourceBundle>(L, 1);
    lua_settop(L, 0);
    if (bundle.IsEmpty()) return 0;
    GameEngine::SetRenderSkipCount(std::max(GameEngine::GetRenderSkipCount(), kLoadRenderDelayFrames));
    SaveLoadManager::RequestLoad(bundle);
    return 0;
}

// ResetGame(script[, table of resource set names])
int ResetGame(lua_State* L) {
    const String script = ScriptManager::GetTextArgument(L, 1);
    std::vector<Symbol> names;
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            names.push_back(ScriptManager::GetSymbolArgument(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    SaveLoadManager::RequestNewGame(script, names);
    return 0;
}

// NewGame(script): starts with every bootable resource set that is enabled now.
int NewGame(lua_State* L) {
    const String script = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    std::map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectNames(sets);
    std::vector<Symbol> names;
    for (const auto& [name, set] : sets)
        if (set && set->IsBootable() && set->IsEnabled()) names.push_back(name);
    SaveLoadManager::RequestNewGame(script, names);
    return 0;
}

int IsSaving(lua_State* L) {
    lua_settop(L, 0);
    return Boolean(L, ResourceBundle::JobsInFlight() != 0);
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
    {"SaveGame", &SaveGame, "s", ScriptEmptyAnswer::eNil},
    {"SaveGameToBundle", &SaveGameToBundle, "h", ScriptEmptyAnswer::eFalse},
    {"LoadGame", &LoadGame, "h", ScriptEmptyAnswer::eNothing},
    {"ResetGame", &ResetGame, "s|.", ScriptEmptyAnswer::eNothing},
    {"NewGame", &NewGame, "s", ScriptEmptyAnswer::eNothing},
    {"IsSaving", &IsSaving, "", ScriptEmptyAnswer::eFalse},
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

} // namespace LuaSaveLoadDetail

const ScriptFunctionList gSaveLoadScriptFunctions{nullptr, LuaSaveLoadDetail::kEntries};
