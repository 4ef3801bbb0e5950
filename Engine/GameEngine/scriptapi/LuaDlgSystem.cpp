// Script functions that switch the dialog-tree system on and set its engine-wide behaviour: the alias chain,
// the blocking of new Script nodes, the exchanges' chore-agent remap and the stored run-time state.

#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaDlgSystemDetail {

using scriptanswer::Nothing;

// DlgEnable20System(): the system is on for the rest of the run; the manager starts with the next start-up.
int DlgEnable20SystemFn(lua_State* L) {
    lua_settop(L, 0);
    DlgEnable20System(true);
    return 0;
}

int DlgIs20SystemEnabled(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsDlg20SystemEnabled());
    return 1;
}

// The flag lives in the manager: without one there is nothing to set.
int DlgSetBehaviorAllowEndlessLangAliasChain(lua_State* L) {
    lua_settop(L, 0);
    if (DlgManager* manager = DlgManager::Instance()) manager->mBehaviorFlags |= DlgManager::eAllowEndlessLangAliasChain;
    return 0;
}

int DlgSetScriptNodeBlockingDefaultFn(lua_State* L) {
    const bool blocking = ScriptManager::GetBoolArgument(L, 1);
    lua_settop(L, 0);
    SetDlgScriptNodeBlockingDefault(blocking);
    return 0;
}

// DlgSetExchangeChoreAgentRemap(agent, replacement, ...): replaces the whole remap; an odd count or none
// clears it. A nil reads as the empty text.
int DlgSetExchangeChoreAgentRemap(lua_State* L) {
    const int count = lua_gettop(L);
    Map<String, String> remap;
    if (count >= 2 && count % 2 == 0)
        for (int i = 1; i + 1 <= count; i += 2) {
            const String key = lua_isnil(L, i) ? String() : ScriptManager::GetTextArgument(L, i);
            const String value = lua_isnil(L, i + 1) ? String() : ScriptManager::GetTextArgument(L, i + 1);
            remap[key] = value;
        }
    lua_settop(L, 0);
    DlgNodeExchange::SetChoreAgentRemap(remap);
    return 0;
}

int DlgClearExchangeChoreAgentRemap(lua_State* L) {
    lua_settop(L, 0);
    DlgNodeExchange::ClearChoreAgentRemap();
    return 0;
}

int DlgClearRuntimeState(lua_State* L) {
    lua_settop(L, 0);
    DlgManager::ClearRuntimeState();
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"DlgEnable20System", &DlgEnable20SystemFn, "*", ScriptEmptyAnswer::eNothing},
    {"DlgIs20SystemEnabled", &DlgIs20SystemEnabled, "*", ScriptEmptyAnswer::eDefaultResult},
    {"DlgSetBehaviorAllowEndlessLangAliasChain", &DlgSetBehaviorAllowEndlessLangAliasChain, "*",
     ScriptEmptyAnswer::eNothing},
    {"DlgSetTrace", &Nothing, "*", ScriptEmptyAnswer::eNothing},
    {"DlgSetScriptNodeBlockingDefault", &DlgSetScriptNodeBlockingDefaultFn, "b", ScriptEmptyAnswer::eNothing},
    {"DlgSetExchangeChoreAgentRemap", &DlgSetExchangeChoreAgentRemap, "*", ScriptEmptyAnswer::eNothing},
    {"DlgClearExchangeChoreAgentRemap", &DlgClearExchangeChoreAgentRemap, "*", ScriptEmptyAnswer::eNothing},
    {"DlgClearRuntimeState", &DlgClearRuntimeState, "*", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaDlgSystemDetail

const ScriptFunctionList gDlgSystemScriptFunctions{nullptr, LuaDlgSystemDetail::kEntries};
