// Script functions over a whole dialog tree: its aliased lines, the agents that speak in it and the preloading of
// what it needs from one of its objects on.

#include "GameEngine/core/Console.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lua.h>
}

namespace LuaDlgResourceDetail {

// A dialog argument: a name with or without its ".dlog", a Symbol or a handle object.
Handle<Dlg> DlgArgument(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        String name = ScriptManager::GetTextArgument(L, index);
        if (!name.empty() && name.find('.') == String::npos) name += ".dlog";
        return Handle<Dlg>(name);
    }
    return ScriptManager::GetHandleArgument<Dlg>(L, index);
}

// "dlg_id: <decimal>" names an object by its id (a number past 64 bits names nothing); any other text, and a
// number, is a name: a node of that name first, else a child of it.
DlgObjID DlgObjectArgument(Dlg& dlg, lua_State* L, int index, bool* isNode) {
    *isNode = false;
    const String text = lua_isstring(L, index) ? ScriptManager::GetTextArgument(L, index) : String();
    static constexpr const char kIDPrefix[] = "dlg_id: ";
    if (text.compare(0, sizeof(kIDPrefix) - 1, kIDPrefix) == 0) {
        const char* digits = text.c_str() + sizeof(kIDPrefix) - 1;
        if (*digits < '0' || *digits > '9') return DlgObjID::NoID;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(digits, &end, 10);
        if (errno == ERANGE || *end != '\0') return DlgObjID::NoID;
        const DlgObjID id{Symbol(static_cast<uint64_t>(value))};
        *isNode = dlg.FindNode(id) != nullptr;
        return *isNode || dlg.FindChild(id) ? id : DlgObjID::NoID;
    }
    if (DlgNode* node = dlg.FindNodeByName(Symbol(text))) {
        *isNode = true;
        return node->mDlgObjID;
    }
    if (Ptr<DlgChild> child = dlg.FindChildByName(Symbol(text))) return child->mDlgObjID;
    return DlgObjID::NoID;
}

// DlgFindAliases(dialog): one console message per aliased line of the dialog's database, in id order.
int DlgFindAliases(lua_State* L) {
    Handle<Dlg> handle = DlgArgument(L, 1);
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
    Handle<Dlg> handle = DlgArgument(L, 1);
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
    Handle<Dlg> handle = DlgArgument(L, 1);
    const float time = static_cast<float>(lua_tonumberx(L, 3, nullptr));
    Dlg* dlg = handle.GetObject();
    bool isNode = false;
    const DlgObjID node = dlg ? DlgObjectArgument(*dlg, L, 2, &isNode) : DlgObjID::NoID;
    lua_settop(L, 0);
    if (!dlg || !isNode) return 0;
    if (PreloadPackage::RuntimeDataDialog* preload = dlg->mhPreloadData.GetObject())
        preload->PreloadFrom(node, time, window, batch - 1, wait, sceneTimer);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"DlgFindAliases", &DlgFindAliases, "h", ScriptEmptyAnswer::eNothing},
    {"DlgGetActorAgentNames", &DlgGetActorAgentNames, "h|b", ScriptEmptyAnswer::eNothing},
    {"DlgPreload", &DlgPreload, "h.n|nibb", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaDlgResourceDetail

const ScriptFunctionList gDlgResourceScriptFunctions{nullptr, LuaDlgResourceDetail::kEntries};
