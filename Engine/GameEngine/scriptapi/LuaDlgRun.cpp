// Script functions that run dialog trees: starting them, waiting on them from a script thread, stopping,
// pausing and resuming them, and asking a running dialog what it does right now.

#include "GameEngine/core/Console.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/runtime/DlgContext.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceChore.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

// Shared with the controller functions (LuaController.cpp).
int ScriptPushController(lua_State* L, PlaybackController* controller);

namespace LuaDlgRunDetail {

// The dialog at 1 and the node or child at 2 started as a new run; -1 when nothing was started.
int32_t StartFromArguments(lua_State* L, bool& named) {
    const Handle<Dlg> handle = GetDlgArgument(L, 1);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    GetDlgObjectArgument(L, 2, handle, &node, &child);
    lua_settop(L, 0);
    named = node || child;
    DlgManager* manager = DlgManager::Instance();
    Dlg* dlg = handle.GetObject();
    if (!manager || !dlg || !named) return -1;
    Ptr<DlgContext> run = new DlgContext(handle, eDlgContextRun);
    if (node) return manager->RunDlg(run, node->mDlgObjID, false);
    return manager->RunDlgFromChild(run, dlg->GetOwnerNodeID(child->mDlgObjID), child->mDlgObjID, false);
}

// The running script thread of this state, or null after a "ScriptError" line: only a script thread can wait.
ScriptObject* WaitingThread(lua_State* L, const char* function) {
    ScriptObject* thread = ScriptManager::GetCurrentThread();
    const bool isMain = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    if (thread && !isMain && ScriptManager::GetCurrentState() == L) return thread;
    ConsoleMessage(0, "ScriptError", "%s: only a script thread can wait on a dialog", function);
    return nullptr;
}

// The active leaf of the run's current node instance; none when the run or its node is gone.
Ptr<DlgNodeInstance> ActiveLeaf(int32_t id) {
    DlgManager* manager = DlgManager::Instance();
    Ptr<DlgInstance> instance = manager ? manager->FindInstance(id) : nullptr;
    Ptr<DlgNodeInstance> current = instance ? instance->GetCurrentNodeInstance() : nullptr;
    Ptr<DlgNodeInstance> leaf;
    if (current) current->GetActiveNodeInstance(leaf);
    return leaf;
}

// DlgRun(dialog, object): the new run's id, -1 when nothing was started.
int DlgRun(lua_State* L) {
    bool named = false;
    const int32_t id = StartFromArguments(L, named);
    lua_pushinteger(L, id);
    return 1;
}

// DlgRunAndWait(dialog, object): starts the run and waits for its end; without a node or child it returns.
int DlgRunAndWait(lua_State* L) {
    bool named = false;
    const int32_t id = StartFromArguments(L, named);
    if (!named) return 0;
    ScriptObject* thread = WaitingThread(L, "DlgRunAndWait");
    if (!thread) return 0;
    // A failed start registers nothing: the thread only gives up its frame.
    if (id != -1 && !ScriptManager::WaitForDialog(thread, id, -1)) return 0;
    return lua_yield(L, 0);
}

// DlgWait(id): waits for a running dialog's end; returns at once when it is not running.
int DlgWait(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Instance();
    if (!manager || !manager->FindInstance(id)) return 0;
    ScriptObject* thread = WaitingThread(L, "DlgWait");
    if (!thread || !ScriptManager::WaitForDialog(thread, id, -1)) return 0;
    return lua_yield(L, 0);
}

// DlgIsRunning(id)
int DlgIsRunning(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Instance();
    lua_pushboolean(L, manager && manager->FindInstance(id));
    return 1;
}

// The notify flag of DlgStop and DlgStopAfterNodeCompletes: read only when exactly two arguments are given.
bool ReadNotify(lua_State* L) { return lua_gettop(L) == 2 ? ScriptManager::GetBoolArgument(L, 2) : true; }

// DlgStop(id[, notify]): stops and removes the run; with notify (the default) its waiting scripts wake.
int DlgStop(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    const bool notify = ReadNotify(L);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Instance()) manager->StopDlg(id, true, notify);
    return 0;
}

// DlgStopAfterNodeCompletes(id[, notify]): the run stops once the node it runs completes.
int DlgStopAfterNodeCompletes(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    const bool notify = ReadNotify(L);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Instance()) manager->StopAfterNodeCompletes(id, notify);
    return 0;
}

int DlgPause(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Instance()) manager->PauseDlg(id);
    return 0;
}

int DlgResume(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Instance()) manager->ResumeDlg(id);
    return 0;
}

// DlgGetCurrentNode(id): the id text of the node the run executes, or nil.
int DlgGetCurrentNode(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    Ptr<DlgNodeInstance> leaf = ActiveLeaf(id);
    DlgNode* node = leaf ? leaf->mpNode.Get() : nullptr;
    if (!node || node->mDlgObjID == DlgObjID::NoID) {
        lua_pushnil(L);
        return 1;
    }
    PushDlgObjIDString(L, node->mDlgObjID);
    return 1;
}

// DlgGetCurrentDialog(id): the dialog the run's current node runs in (after a jump, the other one), or nil.
int DlgGetCurrentDialog(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    Ptr<DlgNodeInstance> leaf = ActiveLeaf(id);
    if (!leaf || !leaf->GetDlg().EnsureLoaded() || !PushHandleToScript(L, leaf->GetDlg())) lua_pushnil(L);
    return 1;
}

// DlgGetCurPlaybackController(id): the controller of the chore or line the run plays; nil while no Chore or
// Exchange node plays.
int DlgGetCurPlaybackController(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    lua_settop(L, 0);
    Ptr<DlgNodeInstance> leaf = ActiveLeaf(id);
    return ScriptPushController(L, leaf ? GetDlgNodeInstanceController(leaf.Get()) : nullptr);
}

const ScriptFunctionEntry kEntries[] = {
    {"DlgRun", &DlgRun, "h.", ScriptEmptyAnswer::eDefaultResult},
    {"DlgRunAndWait", &DlgRunAndWait, "h.", ScriptEmptyAnswer::eNothing},
    {"DlgWait", &DlgWait, "n", ScriptEmptyAnswer::eNothing},
    {"DlgIsRunning", &DlgIsRunning, "n", ScriptEmptyAnswer::eFalse},
    {"DlgStop", &DlgStop, "n|b", ScriptEmptyAnswer::eNothing},
    {"DlgStopAfterNodeCompletes", &DlgStopAfterNodeCompletes, "n|b", ScriptEmptyAnswer::eNothing},
    {"DlgPause", &DlgPause, "n", ScriptEmptyAnswer::eNothing},
    {"DlgResume", &DlgResume, "n", ScriptEmptyAnswer::eNothing},
    {"DlgGetCurrentNode", &DlgGetCurrentNode, "n", ScriptEmptyAnswer::eNil},
    {"DlgGetCurrentDialog", &DlgGetCurrentDialog, "n", ScriptEmptyAnswer::eNil},
    {"DlgGetCurPlaybackController", &DlgGetCurPlaybackController, "n", ScriptEmptyAnswer::eNil},
};

} // namespace LuaDlgRunDetail

const ScriptFunctionList gDlgRunScriptFunctions{nullptr, LuaDlgRunDetail::kEntries};
