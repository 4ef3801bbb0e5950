// Script functions over a whole dialog tree: its aliased lines, the agents that speak in it, the preloading of
// what it needs from one of its objects on, and the editing functions scripts keep, which edit nothing.

#include "GameEngine/core/Console.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaDlgResourceDetail {

// DlgFindAliases(dialog): one console message per aliased line of the dialog's database, in id order.
int DlgFindAliases(lua_State* L) {
    Handle<Dlg> handle = GetDlgArgument(L, 1);
    lua_settop(L, 0);
    Dlg* dlg = handle.GetObject();
    if (!dlg) return 0;
    for (auto& [id, line] : dlg->GetLangDB()->mLanguageResources)
        if (line.mIDAlias != 0) ConsoleMessage(3, "Dlg System", "Line %u stands for line %u", id, line.mIDAlias);
    return 0;
}

// DlgGetActorAgentNames(dialog [, verbose]): the agents' names, sorted; no value for a dialog that does not load.
int DlgGetActorAgentNames(lua_State* L) {
    const bool verbose = lua_gettop(L) > 1 && ScriptManager::GetBoolArgument(L, 2);
    Handle<Dlg> handle = GetDlgArgument(L, 1);
    lua_settop(L, 0);
    Dlg* dlg = handle.GetObject();
    if (!dlg) return 0;
    Set<String> agents;
    dlg->CollectActorAgentNames(agents);
    if (verbose) ConsoleMessage(3, "Dlg System", "The agents of %s:", dlg->mName.c_str());
    lua_createtable(L, static_cast<int>(agents.size()), 0);
    int key = 0;
    for (const String& agent : agents) {
        if (verbose) ConsoleMessage(3, "Dlg System", "  %s", agent.c_str());
        lua_pushlstring(L, agent.c_str(), agent.size());
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// DlgPreload(dialog, node, time [, window [, batch [, wait [, sceneTimer]]]]): the batch offset passed is the
// argument minus 1, so the defaults pass -1 as the runtime does.
int DlgPreload(lua_State* L) {
    const int count = lua_gettop(L);
    const float window = count >= 4 ? static_cast<float>(lua_tonumberx(L, 4, nullptr)) : 0.0f;
    const int32_t batch = count >= 5 ? static_cast<int32_t>(lua_tointegerx(L, 5, nullptr)) : 0;
    const bool wait = count >= 6 && lua_toboolean(L, 6);
    const bool sceneTimer = count >= 7 && lua_toboolean(L, 7);
    Handle<Dlg> handle = GetDlgArgument(L, 1);
    const float time = static_cast<float>(lua_tonumberx(L, 3, nullptr));
    Dlg* dlg = handle.GetObject();
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    if (dlg) GetDlgObjectArgument(L, 2, handle, &node, &child);
    lua_settop(L, 0);
    if (!node) return 0;
    if (PreloadPackage::RuntimeDataDialog* preload = dlg->GetPreloadPackage().GetObject())
        preload->PreloadFrom(node->mDlgObjID, time, window, batch - 1, wait, sceneTimer);
    return 0;
}

// The editing functions: scripts do not edit dialog trees, so each reads its arguments in order (the node
// resolved, which loads the dialog), changes nothing and answers false or nil. `rest` names the arguments
// after the node: s text, b boolean, i integer, n number, y key (the one checked reader).
void ReadEditArguments(lua_State* L, bool readsNode, const char* rest) {
    Handle<Dlg> handle = GetDlgArgument(L, 1);
    int index = 2;
    if (readsNode) {
        DlgNode* node = nullptr;
        DlgChild* child = nullptr;
        GetDlgObjectArgument(L, index++, handle, &node, &child);
    }
    for (const char* kind = rest; *kind; ++kind, ++index) {
        switch (*kind) {
        case 's': (void)ScriptManager::GetTextArgument(L, index); break;
        case 'b': (void)lua_toboolean(L, index); break;
        case 'i': (void)lua_tointegerx(L, index, nullptr); break;
        case 'n': (void)lua_tonumberx(L, index, nullptr); break;
        case 'y': (void)ScriptManager::GetSymbolArgument(L, index); break;
        default: break;
        }
    }
    lua_settop(L, 0);
}

int AnswerNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int AnswerFalse(lua_State* L) {
    lua_pushboolean(L, false);
    return 1;
}

int DlgAddNode(lua_State* L) {
    ReadEditArguments(L, false, "sss");
    return AnswerNil(L);
}

int DlgInsertNode(lua_State* L) {
    ReadEditArguments(L, true, lua_gettop(L) > 2 ? "s" : "");
    return AnswerNil(L);
}

int DlgTextNodeSetText(lua_State* L) {
    ReadEditArguments(L, true, "s");
    return AnswerNil(L);
}

template <const char* Rest>
int RefusedEdit(lua_State* L) {
    ReadEditArguments(L, true, Rest);
    return AnswerFalse(L);
}

constexpr char kText[] = "s";
constexpr char kTwoTexts[] = "ss";
constexpr char kBoolRule[] = "ssb";
constexpr char kIntRule[] = "ssi";
constexpr char kFloatRule[] = "ssn";
constexpr char kNumber[] = "n";
constexpr char kKey[] = "y";

const ScriptFunctionEntry kEntries[] = {
    {"DlgFindAliases", &DlgFindAliases, "h", ScriptEmptyAnswer::eNothing},
    {"DlgGetActorAgentNames", &DlgGetActorAgentNames, "h|b", ScriptEmptyAnswer::eNothing},
    {"DlgPreload", &DlgPreload, "h.n|nibb", ScriptEmptyAnswer::eNothing},
    {"DlgAddNode", &DlgAddNode, "h|sss", ScriptEmptyAnswer::eNil},
    {"DlgInsertNode", &DlgInsertNode, "h.|s", ScriptEmptyAnswer::eNil},
    {"DlgTextNodeSetText", &DlgTextNodeSetText, "h.s", ScriptEmptyAnswer::eNil},
    {"DlgSetNodeName", &RefusedEdit<kText>, "h.s", ScriptEmptyAnswer::eFalse},
    {"DlgSetScriptText", &RefusedEdit<kText>, "h.s", ScriptEmptyAnswer::eFalse},
    {"DlgSetChore", &RefusedEdit<kText>, "h.s", ScriptEmptyAnswer::eFalse},
    {"DlgSetJumpData", &RefusedEdit<kTwoTexts>, "h.ss", ScriptEmptyAnswer::eFalse},
    {"DlgAddExchangeText", &RefusedEdit<kTwoTexts>, "h.ss", ScriptEmptyAnswer::eFalse},
    {"DlgSetSequenceNodeData", &RefusedEdit<kTwoTexts>, "h.ss", ScriptEmptyAnswer::eFalse},
    {"DlgSetBoolRuleCondition", &RefusedEdit<kBoolRule>, "h.ssb", ScriptEmptyAnswer::eFalse},
    {"DlgNodeSetBoolRuleVisibility", &RefusedEdit<kBoolRule>, "h.ssb", ScriptEmptyAnswer::eFalse},
    {"DlgNodeSetIntRuleVisibility", &RefusedEdit<kIntRule>, "h.ssi", ScriptEmptyAnswer::eFalse},
    {"DlgNodeSetFloatRuleVisibility", &RefusedEdit<kFloatRule>, "h.ssn", ScriptEmptyAnswer::eFalse},
    {"DlgSetTimeCondition", &RefusedEdit<kNumber>, "h.n", ScriptEmptyAnswer::eFalse},
    {"DlgSetObjUserPropsValue", &RefusedEdit<kKey>, "h.y", ScriptEmptyAnswer::eFalse},
};

} // namespace LuaDlgResourceDetail

const ScriptFunctionList gDlgResourceScriptFunctions{nullptr, LuaDlgResourceDetail::kEntries};
