// The script functions of the synchronised file systems: queue a refresh, measure, erase and cancel.

#include "GameEngine/core/Console.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace ScriptSyncFsFunctionsDetail {

// The manager, started at the first use when start-up did not start it; null without a user folder.
SyncFs::Manager* StartedManager() {
    SyncFs::Manager* manager = SyncFs::Manager::Get();
    if (!manager->IsInitialized() && !manager->Initialize()) return nullptr;
    return manager;
}

// The name becomes a folder and file names: a script naming anything but a plain name gets an error.
bool PlainName(const char* function, const String& name) {
    if (SyncFs::Manifest::IsPlainName(name)) return true;
    ConsoleMessage(0, "ScriptError", "%s: \"%s\" is not a file-system name", function, name.c_str());
    return false;
}

// SyncFsAsync(name [, completion [, progress]]): completion gets (success, last error); progress gets
// (fraction, bytes done, bytes in all).
int SyncFsAsync(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const String completion = ScriptManager::GetTextArgument(L, 2);
    const String progress = ScriptManager::GetTextArgument(L, 3);
    lua_settop(L, 0);
    if (!PlainName("SyncFsAsync", name)) return 0;
    if (SyncFs::Manager* manager = StartedManager()) manager->QueueRequest(name, completion, progress);
    return 0;
}

int SyncFsSize(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    SyncFs::Manager* manager = PlainName("SyncFsSize", name) ? StartedManager() : nullptr;
    // A double keeps sizes exact far past 4 GB.
    lua_pushnumber(L, manager ? double(manager->GetSize(name)) : 0.0);
    return 1;
}

int SyncFsErase(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (!PlainName("SyncFsErase", name)) return 0;
    if (SyncFs::Manager* manager = StartedManager()) manager->Erase(name);
    return 0;
}

int SyncFsCancel(lua_State* L) {
    lua_settop(L, 0);
    if (SyncFs::Manager* manager = SyncFs::Manager::GetInitialized()) manager->Cancel();
    return 0;
}

// Kept for scripts that call it: a synchronised file system is mounted by its refresh, not by a load.
int SyncFsLoad(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"SyncFsAsync", &SyncFsAsync, "s|ss", ScriptEmptyAnswer::eNothing},
    {"SyncFsRefreshAsync", &SyncFsAsync, "s|ss", ScriptEmptyAnswer::eNothing},
    {"SyncFsSize", &SyncFsSize, "s", ScriptEmptyAnswer::eZero},
    {"SyncFsErase", &SyncFsErase, "s", ScriptEmptyAnswer::eNothing},
    {"SyncFsCancel", &SyncFsCancel, "", ScriptEmptyAnswer::eNothing},
    {"SyncFsLoad", &SyncFsLoad, "s", ScriptEmptyAnswer::eNothing},
};

} // namespace ScriptSyncFsFunctionsDetail

const ScriptFunctionList gScriptSyncFsFunctions = {nullptr, ScriptSyncFsFunctionsDetail::kEntries};
