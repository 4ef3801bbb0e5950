// Script functions that run the older dialogs: starting, continuing, waiting for and stopping them,
// steering a running one to another branch, ending lines, and the manager's options that scripts set.

#include "GameEngine/dialog/DialogBranchInstance.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/script/ScriptSleepHandler.h"
#include "GameEngine/scriptapi/LuaDialogSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

namespace LuaDialogRunDetail {

using namespace LuaDialogSupport;

// Keeps a script thread asleep until the dialog instance has finished or is gone: a dialog stopped while
// it still waits to start is deleted without its end callbacks, and its waiters must wake all the same.
class DialogWaitHandler final : public ScriptSleepHandler {
public:
    explicit DialogWaitHandler(int32_t id) : mId(id) {}
    void Update() override {
        const DialogInstance* instance = DialogManager::FindDialogInstance(mId);
        if (!instance || instance->IsFinished()) mbDone = true;
    }

private:
    int32_t mId;
};

// Puts the calling thread to sleep on the instance and yields; returns at once without a script thread.
// The yield leaves this frame by a long jump: nothing that needs its destructor may live here then.
int WaitAndYield(lua_State* L, int32_t id, const char* function) {
    ScriptObject* thread = WaitingThread(L, function);
    if (!thread) return 0;
    bool asleep = false;
    {
        const Ptr<ScriptSleepHandler> handler(new DialogWaitHandler(id));
        asleep = ScriptManager::SleepThreadOnHandler(thread, handler);
    }
    return asleep ? lua_yield(L, 0) : 0;
}

// The resource at 1, the name at 2 and, from three arguments on, the branch at 3, staged as a run.
int32_t RunFromArguments(lua_State* L) {
    const Handle<DialogResource> resource = ScriptManager::GetHandleArgument<DialogResource>(L, 1);
    const String name = ScriptManager::GetTextArgument(L, 2);
    const String branch = lua_gettop(L) >= 3 ? ScriptManager::GetTextArgument(L, 3) : String();
    lua_settop(L, 0);
    return DialogManager::StartDialog(resource, name, branch);
}

// DialogRun(resource, name[, branch]): the new instance's id, -1 when nothing was started.
int DialogRun(lua_State* L) {
    lua_pushinteger(L, RunFromArguments(L));
    return 1;
}

// DialogRunAndWait(resource, name[, branch]): waits for the run's end; a failed run still gives up its frame.
int DialogRunAndWait(lua_State* L) {
    const int32_t id = RunFromArguments(L);
    if (id != -1) return WaitAndYield(L, id, "DialogRunAndWait");
    if (!WaitingThread(L, "DialogRunAndWait")) return 0;
    return lua_yield(L, 0);
}

bool ContinueFromArguments(lua_State* L, int32_t& id) {
    id = ReadInstanceId(L, 1);
    const String dialog = ScriptManager::GetTextArgument(L, 2);
    const String branch = lua_gettop(L) >= 3 ? ScriptManager::GetTextArgument(L, 3) : String();
    lua_settop(L, 0);
    return DialogManager::ContinueDialog(id, dialog, branch);
}

// DialogContinue(id, dialog[, branch])
int DialogContinue(lua_State* L) {
    int32_t id = 0;
    lua_pushboolean(L, ContinueFromArguments(L, id));
    return 1;
}

int DialogContinueAndWait(lua_State* L) {
    int32_t id = 0;
    if (!ContinueFromArguments(L, id)) return 0;
    return WaitAndYield(L, id, "DialogContinueAndWait");
}

// DialogWait(id): waits while the instance exists; returns at once when it does not.
int DialogWait(lua_State* L) {
    const int32_t id = ReadInstanceId(L, 1);
    lua_settop(L, 0);
    if (!DialogManager::FindDialogInstance(id)) return 0;
    return WaitAndYield(L, id, "DialogWait");
}

int DialogStop(lua_State* L) {
    const int32_t id = ReadInstanceId(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, DialogManager::StopDialog(id));
    return 1;
}

int DialogStopAll(lua_State* L) {
    lua_settop(L, 0);
    DialogManager::StopAll();
    return 0;
}

// Argument 1: nil for the current dialog, else an id (missing reads as 0, which names nothing).
DialogInstance* InstanceArgument(lua_State* L) {
    if (lua_gettop(L) >= 1 && lua_isnil(L, 1)) return DialogManager::GetCurrentInstance();
    return DialogManager::FindDialogInstance(ReadInstanceId(L, 1));
}

// DialogSetBranch(instance, dialog, branch)
int DialogSetBranch(lua_State* L) {
    DialogInstance* instance = InstanceArgument(L);
    const String dialog = ScriptManager::GetTextArgument(L, 2);
    const String branch = ScriptManager::GetTextArgument(L, 3);
    lua_settop(L, 0);
    if (instance) instance->SetActiveBranch(dialog, branch);
    return 0;
}

// DialogJumpToBranch(instance, branch): the active dialog's top branch leaves for it when its item ends.
int DialogJumpToBranch(lua_State* L) {
    DialogInstance* instance = InstanceArgument(L);
    const String branch = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    DialogDialogInstance* dialog = instance && !branch.empty() ? instance->GetActiveDialogInstance() : nullptr;
    DialogBranchInstance* top = dialog ? dialog->TopBranchInstance() : nullptr;
    if (top) top->mJumpToBranch = branch;
    lua_pushboolean(L, top != nullptr);
    return 1;
}

// DialogAdvanceCurrentLine([id]): -1 or nothing for every running instance.
int DialogAdvanceCurrentLine(lua_State* L) {
    const int32_t id = lua_gettop(L) >= 1 ? ReadInstanceId(L, 1) : -1;
    lua_settop(L, 0);
    if (id == -1)
        DialogManager::AdvanceAllCurrentLines();
    else
        DialogManager::AdvanceCurrentLine(id);
    return 0;
}

// Answers its arguments: scripts have always called it in the middle of other calls.
int DialogClearRuntimeState(lua_State* L) {
    DialogManager::ClearRuntimeState();
    return lua_gettop(L);
}

int DialogSanityCheck(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// DialogSetChoreAgentRemap(chore agent, agent, ...): pairs replace the remap; an odd count empties it.
int DialogSetChoreAgentRemap(lua_State* L) {
    const int count = lua_gettop(L);
    Map<String, String> remap;
    if (count >= 2 && count % 2 == 0)
        for (int i = 1; i < count; i += 2)
            remap[ScriptManager::GetTextArgument(L, i)] = ScriptManager::GetTextArgument(L, i + 1);
    lua_settop(L, 0);
    DialogManager::SetChoreAgentRemap(remap);
    return 0;
}

int DialogSetExchangeRepeatedCallback(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    DialogManager::SetExchangeRepeatedFunction(name);
    return 0;
}

// The behaviour setters only set their bit, never clear it, and answer their arguments.
template <uint32_t kBit>
int SetBehaviorBit(lua_State* L) {
    DialogManager::mBehaviorFlags |= kBit;
    return lua_gettop(L);
}

int TimedTextUseCreateChores(lua_State* L) {
    *GetTimedTextFlags() |= 1u;
    return lua_gettop(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"DialogRun", &DialogRun, "hs|s", ScriptEmptyAnswer::eDefaultResult},
    {"DialogRunAndWait", &DialogRunAndWait, "hs|s", ScriptEmptyAnswer::eNothing},
    {"DialogContinue", &DialogContinue, "ns|s", ScriptEmptyAnswer::eFalse},
    {"DialogContinueAndWait", &DialogContinueAndWait, "ns|s", ScriptEmptyAnswer::eNothing},
    {"DialogWait", &DialogWait, "n", ScriptEmptyAnswer::eNothing},
    {"DialogStop", &DialogStop, "n", ScriptEmptyAnswer::eFalse},
    {"DialogStopAll", &DialogStopAll, "", ScriptEmptyAnswer::eNothing},
    {"DialogSetBranch", &DialogSetBranch, ".ss", ScriptEmptyAnswer::eNothing},
    {"DialogJumpToBranch", &DialogJumpToBranch, ".s", ScriptEmptyAnswer::eFalse},
    {"DialogAdvanceCurrentLine", &DialogAdvanceCurrentLine, "|n", ScriptEmptyAnswer::eNothing},
    {"DialogClearRuntimeState", &DialogClearRuntimeState, "|*", ScriptEmptyAnswer::eDefaultResult},
    {"DialogSanityCheck", &DialogSanityCheck, "", ScriptEmptyAnswer::eNothing},
    {"DialogSetChoreAgentRemap", &DialogSetChoreAgentRemap, "|*", ScriptEmptyAnswer::eNothing},
    {"DialogSetExchangeRepeatedCallback", &DialogSetExchangeRepeatedCallback, "s", ScriptEmptyAnswer::eNothing},
    {"DialogSetBCEnterItemBehavior", &SetBehaviorBit<DialogManager::eDialogBehavior_BCEnterItem>, "|*",
     ScriptEmptyAnswer::eDefaultResult},
    {"DialogSetBCItemExecuteBehavior", &SetBehaviorBit<DialogManager::eDialogBehavior_BCItemExecute>, "|*",
     ScriptEmptyAnswer::eDefaultResult},
    {"DialogSetBGChoreBehaviorVersion2", &SetBehaviorBit<DialogManager::eDialogBehavior_BGChoreVersion2>, "|*",
     ScriptEmptyAnswer::eDefaultResult},
    {"DialogSetAllowDispTextForEmptyExchangesBehavior",
     &SetBehaviorBit<DialogManager::eDialogBehavior_AllowDispTextForEmptyExchanges>, "|*",
     ScriptEmptyAnswer::eDefaultResult},
    {"TimedTextUseCreateChores", &TimedTextUseCreateChores, "|*", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace LuaDialogRunDetail

const ScriptFunctionList gDialogRunScriptFunctions{nullptr, LuaDialogRunDetail::kEntries};
