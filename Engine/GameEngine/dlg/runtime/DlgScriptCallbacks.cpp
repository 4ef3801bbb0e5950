/*
 * Keeps two tables, for node begin and node end, from type codes to Lua function names, and calls
 * the named functions in protected mode. Registering a name also raises a flag on DlgNodeInstance,
 * and the instance's own methods check the tables before they build any arguments. The context
 * methods at the end keep a list of script texts in the run's runtime properties and derive a key
 * from the run's id.
 */
#include "GameEngine/dlg/runtime/DlgScriptCallbacks.h"

#include <map>

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/core/Console.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {
const Symbol kPostExitScriptCallsKey("post_exit_script_calls");

// Built on first use, so a registration does not depend on the order in which static objects are
// set up.
std::map<int32_t, String>& BeginTable() {
    static std::map<int32_t, String> table;
    return table;
}
std::map<int32_t, String>& EndTable() {
    static std::map<int32_t, String> table;
    return table;
}

// The function is found by running its registered name as an expression; the values are pushed, never
// spliced into Lua text.
void CallNodeFunction(const String& function, const String& dlgName, const DlgObjID& node, int32_t contextID,
                      int32_t executionCount) {
    lua_State* L = ScriptManager::GetState();
    // The function and its four values take five slots at the peak, which leaves one spare.
    if (!L || !lua_checkstack(L, 6)) return;
    // Each exit after this point restores this height, which drops error messages and leaves the
    // caller's stack as it was.
    const int top = lua_gettop(L);
    const String finder = "return " + function;
    // For the name Game.OnNode the chunk is "return Game.OnNode", so names inside tables work.
    // Mode "t" accepts only source text. An unknown plain name yields nil here, and the second
    // call then reports the error.
    if (luaL_loadbufferx(L, finder.data(), finder.size(), function.c_str(), "t") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK) {
        ConsoleMessage(2, "Dlg System", "Dialog node callback %s: %s", function.c_str(), lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    lua_pushlstring(L, dlgName.data(), dlgName.size());
    const std::string tag = "dlg_id: " + std::to_string(node.mID.GetCRC());
    lua_pushlstring(L, tag.data(), tag.size());
    lua_pushnumber(L, contextID);
    lua_pushnumber(L, executionCount);
    if (lua_pcall(L, 4, 0, 0) != LUA_OK)
        ConsoleMessage(2, "Dlg System", "Dialog node callback %s: %s", function.c_str(), lua_tostring(L, -1));
    lua_settop(L, top);
}

// Most games register none: a node then pays two look-ups, not a name copy and a count.
bool HasNodeCallbackFor(const std::map<int32_t, String>& table, int32_t typeCode) {
    if (table.empty()) return false;
    auto own = table.find(typeCode);
    // An empty name counts as unregistered, so setting one switches a type code off.
    if (own != table.end() && !own->second.empty()) return true;
    // These codes do not fall back to the function for every node: with only code 21 registered,
    // code 22 answers false.
    if (typeCode == kDlgCallbackChoice || typeCode == kDlgCallbackConditionalCase ||
        typeCode == kDlgCallbackEveryNode)
        return false;
    auto every = table.find(kDlgCallbackEveryNode);
    return every != table.end() && !every->second.empty();
}

void CallFrom(std::map<int32_t, String>& table, int32_t typeCode, const Handle<Dlg>& dlg, const DlgObjID& node,
              int32_t contextID, int32_t executionCount) {
    Dlg* tree = dlg.GetObject();
    // A dialog that is not available gives an empty name; the callback still runs.
    const String name = tree ? tree->mName : String();
    // Copies: a callback may register others.
    auto own = table.find(typeCode);
    const String first = own == table.end() ? String() : own->second;
    auto every = table.find(kDlgCallbackEveryNode);
    const String second = (typeCode == kDlgCallbackChoice || typeCode == kDlgCallbackConditionalCase ||
                           every == table.end())
                              ? String()
                              : every->second;
    if (!first.empty()) CallNodeFunction(first, name, node, contextID, executionCount);
    // With functions under codes 5 and 21, a node of type 5 calls its own first and then the
    // general one. Code 21 itself is excluded because its function has just run as the first.
    if (!second.empty() && typeCode != kDlgCallbackEveryNode) CallNodeFunction(second, name, node, contextID, executionCount);
}
} // namespace

void SetDlgNodeBeginCallback(int32_t typeCode, const String& function) {
    BeginTable()[typeCode] = function;
    // Stays raised until ClearDlgScriptCallbacks, even if the name is later replaced by an empty
    // one.
    DlgNodeInstance::sbAnyNodeBeginCallback = true;
}
void SetDlgNodeEndCallback(int32_t typeCode, const String& function) {
    EndTable()[typeCode] = function;
    DlgNodeInstance::sbAnyNodeEndCallback = true;
}

void CallDlgNodeBeginCallbacks(int32_t typeCode, const Handle<Dlg>& dlg, const DlgObjID& node, int32_t contextID,
                               int32_t executionCount) {
    CallFrom(BeginTable(), typeCode, dlg, node, contextID, executionCount);
}

void CallDlgNodeEndCallbacks(int32_t typeCode, const Handle<Dlg>& dlg, const DlgObjID& node, int32_t contextID,
                             int32_t executionCount) {
    CallFrom(EndTable(), typeCode, dlg, node, contextID, executionCount);
}

void ClearDlgScriptCallbacks() {
    BeginTable().clear();
    EndTable().clear();
    // Lowered together with emptying the tables, so flags and tables agree again.
    DlgNodeInstance::sbAnyNodeBeginCallback = false;
    DlgNodeInstance::sbAnyNodeEndCallback = false;
    gDlgChoicesAvailableCallbacks.Clear();
    gDlgChoicesChangedCallbacks.Clear();
    gDlgBeginCallbacks.Clear();
    gDlgEndCallbacks.Clear();
}

// ---- Node instances' callbacks ------------------------------------------------------------------------------------

void DlgNodeInstance::CallRegisteredNodeBeginCallback() {
    DlgNode* node = mpNode.Get();
    // Checked first because CallFrom copies the dialog's name and the execution count must be
    // looked up.
    if (node && HasNodeCallbackFor(BeginTable(), node->GetType()))
        CallDlgNodeBeginCallbacks(node->GetType(), GetDlg(), node->mDlgObjID, miUniqueID,
                                  GetExecutionCount(node->mDlgObjID));
}

void DlgNodeInstance::CallRegisteredNodeEndCallback() {
    DlgNode* node = mpNode.Get();
    if (node && HasNodeCallbackFor(EndTable(), node->GetType()))
        CallDlgNodeEndCallbacks(node->GetType(), GetDlg(), node->mDlgObjID, miUniqueID,
                                GetExecutionCount(node->mDlgObjID));
}

// ---- Post-exit scripts and idle groups ----------------------------------------------------------------------------

void DlgContext::QueuePostExitScriptCall(const String& text) {
    PropertySet* props = GetRuntimeProps();
    // Without runtime properties the text is dropped silently.
    if (!props) return;
    // An existing list is extended in place through the pointer; only the first text of a run has
    // to store a new list.
    if (DCArray<String>* calls = props->GetKeyValuePtr<DCArray<String>>(kPostExitScriptCallsKey, false)) {
        calls->Emplace(text);
        return;
    }
    DCArray<String> calls;
    calls.Emplace(text);
    props->SetKeyValue(kPostExitScriptCallsKey, calls, true);
}

void DlgContext::GetPostExitScriptCalls(DCArray<String>& out) {
    PropertySet* props = FindRuntimeProps();
    const DCArray<String>* calls = props ? props->GetKeyValuePtr<DCArray<String>>(kPostExitScriptCallsKey, false) : nullptr;
    // With nothing queued, out keeps whatever the caller had in it. Otherwise it receives a copy
    // and the stored list stays in place.
    if (!calls) return;
    out = *calls;
}

Symbol DlgContext::GetIdleGroupKey() const {
    // The run's id makes the key its own: run 7 appends "7" to the base text.
    Symbol key("DlgContext");
    key.Concat(std::to_string(miUniqueID).c_str());
    return key;
}
