// Script functions that read a dialog tree without running it: walking its chains and children, where a jump
// leads, the heads of its folders' chains, and the data of one node or child (its user properties, lines,
// speakers, jump behaviour, output index and whether it is visible now).

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgContext.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaDlgQueriesDetail {

// The dialog at 1 and the node or child at 2, read in that order; the stack is left as it was.
struct DlgObjectArguments {
    Handle<Dlg> mHandle;
    Dlg* mpDlg = nullptr;
    DlgNode* mpNode = nullptr;
    DlgChild* mpChild = nullptr;

    DlgObjectPropsOwner* GetObject() const {
        if (mpNode) return mpNode;
        return mpChild;
    }
};

DlgObjectArguments ReadDlgObject(lua_State* L) {
    DlgObjectArguments args;
    args.mHandle = GetDlgArgument(L, 1);
    GetDlgObjectArgument(L, 2, args.mHandle, &args.mpNode, &args.mpChild);
    args.mpDlg = args.mHandle.GetObject();
    return args;
}

int PushRefOrNil(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg) {
    if (id == DlgObjID::NoID) {
        lua_pushnil(L);
        return 1;
    }
    PushDlgNodeRef(L, id, dlg);
    return 1;
}

// The node that owns a child: the one its parent link names, else the one whose child sets hold it.
DlgNode* FindOwnerNode(const Dlg& dlg, const DlgChild& child) {
    if (DlgNode* node = dlg.FindNode(child.mParent.mDlgObjID)) return node;
    return dlg.FindNode(dlg.GetOwnerNodeID(child.mDlgObjID));
}

// Whether the child's visibility conditions hold now, in a run made for the question alone.
bool IsChildVisible(const Handle<Dlg>& dlg, DlgChild& child, DlgNode* owner) {
    Ptr<DlgContext> run = new DlgContext(dlg, eDlgContextRun);
    Ptr<DlgChildInstance> instance = child.CreateInstance(run, Handle<Dlg>(), owner);
    return instance && instance->IsVisible(&child, run);
}

// ---- Navigation -------------------------------------------------------------------------------------------

// DlgFindNode(dialog, object): the object's own reference.
int DlgFindNode(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    DlgObjID id = DlgObjID::NoID;
    if (args.mpNode) id = args.mpNode->mDlgObjID;
    else if (args.mpChild) id = args.mpChild->mDlgObjID;
    return PushRefOrNil(L, id, args.mHandle);
}

// DlgNodeGetNextNode(dialog, object): the next node of a node's chain, or the first node of a child's.
int DlgNodeGetNextNode(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    DlgObjID next = DlgObjID::NoID;
    if (args.mpNode) next = args.mpNode->mNext.mDlgObjID;
    else if (args.mpChild) next = args.mpChild->mLink.mDlgObjID;
    if (!args.mpDlg || !args.mpDlg->FindNode(next)) next = DlgObjID::NoID;
    return PushRefOrNil(L, next, args.mHandle);
}

// DlgNodeGetPrevNode(dialog, node): the node before, or the child heading the chain of its first node.
int DlgNodeGetPrevNode(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    DlgObjID prev = args.mpNode ? args.mpNode->mPrev.mDlgObjID : DlgObjID::NoID;
    if (prev != DlgObjID::NoID && !args.mpDlg->FindNode(prev) && !args.mpDlg->FindChild(prev)) prev = DlgObjID::NoID;
    return PushRefOrNil(L, prev, args.mHandle);
}

// DlgNodeGetParentNode(dialog, child): the node that owns the child.
int DlgNodeGetParentNode(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    DlgNode* owner = args.mpChild ? FindOwnerNode(*args.mpDlg, *args.mpChild) : nullptr;
    return PushRefOrNil(L, owner ? owner->mDlgObjID : DlgObjID::NoID, args.mHandle);
}

// DlgNodeGetChildNodes(dialog, node [, visibleOnly]): the children of every child set, the sets in key order;
// the pre- and post-choice children under "PreChoice" and "PostChoice", the rest numbered without gaps.
int DlgNodeGetChildNodes(lua_State* L) {
    const bool visibleOnly = lua_gettop(L) == 3 && lua_toboolean(L, 3);
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    DlgNode* node = args.mpNode;
    if (!args.mpDlg || !node || node->mDlgObjID == DlgObjID::NoID) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    int32_t numbered = 0;
    bool any = false;
    for (const auto& [key, set] : node->mChildSetsByName) {
        if (!set) continue;
        const bool pre = dynamic_cast<DlgChildSetChoicesChildPre*>(set.Get()) != nullptr;
        const bool post = dynamic_cast<DlgChildSetChoicesChildPost*>(set.Get()) != nullptr;
        for (int32_t i = 0; i < set->GetNumChildren(); ++i) {
            Ptr<DlgChild> child = set->GetChild(i);
            if (!child) continue;
            if (visibleOnly && !IsChildVisible(args.mHandle, *child, node)) continue;
            PushDlgNodeRef(L, child->mDlgObjID, args.mHandle);
            if (pre) lua_setfield(L, -2, "PreChoice");
            else if (post) lua_setfield(L, -2, "PostChoice");
            else lua_rawseti(L, -2, ++numbered);
            any = true;
        }
    }
    if (!any) {
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return 1;
}

// DlgNodeGetJumpTarget(dialog, node): where a Jump node leads, with the dialog that holds it.
int DlgNodeGetJumpTarget(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    auto* jump = dynamic_cast<DlgNodeJump*>(args.mpNode);
    // A named target dialog that does not load holds no target (the node's own dialog stands in only for an
    // empty handle).
    if (!args.mpDlg || !jump ||
        (jump->mJumpTargetClass == DlgNodeJump::eToName && jump->mhJumpToDlg.GetHandleObjectInfo() &&
         !jump->mhJumpToDlg.EnsureLoaded())) {
        lua_pushnil(L);
        return 1;
    }
    Handle<Dlg> target;
    const DlgObjID id = jump->ResolveTarget(args.mHandle, &target);
    return PushRefOrNil(L, id, target);
}

// DlgGetChainHeadNodes(dialog [, folder]): the id texts of the first nodes of the folders' chains; the "cut"
// folder holds chains out of use and is never listed. Nothing at all for a dialog that does not load.
int DlgGetChainHeadNodes(lua_State* L) {
    const String filter = lua_gettop(L) > 1 ? ScriptManager::GetTextArgument(L, 2) : String();
    Handle<Dlg> handle = GetDlgArgument(L, 1);
    lua_settop(L, 0);
    Dlg* dlg = handle.GetObject();
    if (!dlg) return 0;
    static const Symbol kCut("cut");
    const Symbol wanted = filter.empty() ? Symbol() : Symbol(filter);
    lua_newtable(L);
    int32_t k = 0;
    for (const Ptr<DlgFolder>& folder : dlg->mFolders) {
        if (!folder || folder->mName == kCut) continue;
        if (!filter.empty() && folder->mName != wanted) continue;
        for (int32_t i = 0; i < folder->GetNumChildren(); ++i) {
            Ptr<DlgChild> head = folder->GetChild(i);
            if (!head || head->mLink.mDlgObjID == DlgObjID::NoID) continue;
            PushDlgObjIDString(L, head->mLink.mDlgObjID);
            lua_rawseti(L, -2, ++k);
        }
    }
    return 1;
}

// ---- Node data ----------------------------------------------------------------------------------------------

// DlgGetNodeName(dialog, node): nodes keep no readable names, whatever is named.
int DlgGetNodeName(lua_State* L) {
    (void)ReadDlgObject(L);
    lua_settop(L, 0);
    lua_pushstring(L, "?anonymous?");
    return 1;
}

// DlgIsObjVisible(dialog, object): the object's visibility conditions, now, in a run of its own.
int DlgIsObjVisible(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    bool visible = false;
    if (args.mpNode) {
        Ptr<DlgContext> run = new DlgContext(args.mHandle, eDlgContextRun);
        Ptr<DlgNodeInstance> instance = CreateDlgNodeInstance(args.mpNode, run, Handle<Dlg>());
        visible = instance && instance->IsVisible(args.mpNode, run);
    } else if (args.mpChild) {
        if (DlgNode* owner = args.mpDlg->FindNode(args.mpDlg->GetOwnerNodeID(args.mpChild->mDlgObjID)))
            visible = IsChildVisible(args.mHandle, *args.mpChild, owner);
    }
    lua_pushboolean(L, visible);
    return 1;
}

// DlgGetObjUserPropsValue(dialog, object, key): the key's value, parents searched; nil without it.
int DlgGetObjUserPropsValue(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 3);
    lua_settop(L, 0);
    if (key.IsEmpty() || !PushDlgUserPropValue(L, args.GetObject(), key)) lua_pushnil(L);
    return 1;
}

// DlgUserPropIsLocal(dialog, object, key): whether the object's own user set holds the key.
int DlgUserPropIsLocal(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    const Symbol key = ScriptManager::GetSymbolArgument(L, 3);
    lua_settop(L, 0);
    bool local = false;
    DlgObjectPropsOwner* object = args.GetObject();
    if (!key.IsEmpty() && object)
        if (PropertySet* props = object->mDlgObjectProps.GetProps(eDlgPropsUser)) local = props->ExistKey(key, false);
    lua_pushboolean(L, local);
    return 1;
}

// DlgGetTextNodeText(dialog, node): a Text node's line in the current language.
int DlgGetTextNodeText(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    const auto* text = dynamic_cast<DlgNodeText*>(args.mpNode);
    const String line = text ? text->mLangResProxy.GetText() : String();
    lua_pushlstring(L, line.c_str(), line.size());
    return 1;
}

// DlgExchangeGetChore(dialog, node): the name of an exchange's chore when it loads.
int DlgExchangeGetChore(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(args.mpNode);
    if (!exchange || !exchange->mhChore.EnsureLoaded()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, exchange->mhChore.GetObjectName().ToNameText());
    return 1;
}

// Line flags the line tables test.
constexpr uint32_t kLineVoiced = 8;
constexpr uint32_t kLineSilent = 16;

enum class LineValue { eText, eID, eSpeaker };

// The value of each voiced line of an exchange in entry order (silent ones only when asked); nil when none.
int PushLineTable(lua_State* L, LineValue value, bool readsSilentOption) {
    const bool includeSilent = readsSilentOption && lua_toboolean(L, 3);
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(args.mpNode);
    if (!exchange || !exchange->mpLines) {
        lua_pushnil(L);
        return 1;
    }
    DCArray<int> ids;
    exchange->GetEntriesOfType(DlgNodeExchangeEntry::eLine, ids);
    lua_newtable(L);
    int32_t k = 0;
    for (int id : ids) {
        const DlgLine* line = exchange->mpLines->FindLine(id);
        if (!line) continue;
        const uint32_t flags = line->mLangResProxy.GetFlags();
        if (!(flags & kLineVoiced)) continue;
        if ((flags & kLineSilent) && !includeSilent) continue;
        switch (value) {
        case LineValue::eText: ScriptManager::PushText(L, line->mLangResProxy.GetText()); break;
        case LineValue::eID: lua_pushstring(L, std::to_string(line->mLangResProxy.mID).c_str()); break;
        case LineValue::eSpeaker: ScriptManager::PushText(L, line->mLangResProxy.GetPrefix()); break;
        }
        lua_rawseti(L, -2, ++k);
    }
    if (k == 0) {
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return 1;
}

int DlgGetExchangeNodeText(lua_State* L) { return PushLineTable(L, LineValue::eText, true); }
int DlgGetExchangeNodeTextIDs(lua_State* L) { return PushLineTable(L, LineValue::eID, true); }
int DlgGetExchangeNodeSpeakers(lua_State* L) { return PushLineTable(L, LineValue::eSpeaker, false); }

// DlgGetExchangeNodeSpeakerNames(dialog, node): every line's speaker once, sorted; no flag is tested.
int DlgGetExchangeNodeSpeakerNames(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    Set<String> speakers;
    DlgNode* node = args.mpNode;
    if (args.mpDlg && node && node->mDlgObjID != DlgObjID::NoID && node->GetType() == DlgNodeExchange::kClassID) {
        auto* exchange = static_cast<DlgNodeExchange*>(node);
        DCArray<int> ids;
        exchange->GetEntriesOfType(DlgNodeExchangeEntry::eLine, ids);
        for (int id : ids)
            if (const DlgLine* line = exchange->mpLines ? exchange->mpLines->FindLine(id) : nullptr)
                speakers.insert(line->mLangResProxy.GetPrefix());
    }
    lua_createtable(L, static_cast<int>(speakers.size()), 0);
    int32_t k = 0;
    for (const String& speaker : speakers) {
        ScriptManager::PushText(L, speaker);
        lua_rawseti(L, -2, ++k);
    }
    return 1;
}

// DlgGetJumpBehavior(dialog, node): "Jump", "JumpAndReturn" or "Return"; nil for anything else.
int DlgGetJumpBehavior(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    const auto* jump = args.mpDlg ? dynamic_cast<DlgNodeJump*>(args.mpNode) : nullptr;
    const char* name = nullptr;
    if (jump) {
        switch (jump->mJumpBehavior) {
        case DlgNodeJump::eJumpAndExecute: name = "Jump"; break;
        case DlgNodeJump::eJumpExecuteAndReturn: name = "JumpAndReturn"; break;
        case DlgNodeJump::eReturn: name = "Return"; break;
        default: break;
        }
    }
    if (name) lua_pushstring(L, name);
    else lua_pushnil(L);
    return 1;
}

// DlgStartGetOutputIndex(dialog, node): a Start node's output index (10000 when unset); -1 for anything else.
int DlgStartGetOutputIndex(lua_State* L) {
    DlgObjectArguments args = ReadDlgObject(L);
    lua_settop(L, 0);
    auto* start = args.mpDlg ? dynamic_cast<DlgNodeStart*>(args.mpNode) : nullptr;
    lua_pushinteger(L, start ? start->GetOutputIndex() : -1);
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"DlgFindNode", &DlgFindNode, "h.", ScriptEmptyAnswer::eNil},
    {"DlgNodeGetNextNode", &DlgNodeGetNextNode, "h.", ScriptEmptyAnswer::eNil},
    {"DlgNodeGetPrevNode", &DlgNodeGetPrevNode, "h.", ScriptEmptyAnswer::eNil},
    {"DlgNodeGetParentNode", &DlgNodeGetParentNode, "h.", ScriptEmptyAnswer::eNil},
    {"DlgNodeGetChildNodes", &DlgNodeGetChildNodes, "h.|b", ScriptEmptyAnswer::eNil},
    {"DlgNodeGetJumpTarget", &DlgNodeGetJumpTarget, "h.", ScriptEmptyAnswer::eNil},
    {"DlgGetChainHeadNodes", &DlgGetChainHeadNodes, "h|s", ScriptEmptyAnswer::eNothing},
    {"DlgGetNodeName", &DlgGetNodeName, "h.", ScriptEmptyAnswer::eDefaultResult},
    {"DlgIsObjVisible", &DlgIsObjVisible, "h.", ScriptEmptyAnswer::eFalse},
    {"DlgGetObjUserPropsValue", &DlgGetObjUserPropsValue, "h.y", ScriptEmptyAnswer::eNil},
    {"DlgUserPropIsLocal", &DlgUserPropIsLocal, "h.y", ScriptEmptyAnswer::eFalse},
    {"DlgGetTextNodeText", &DlgGetTextNodeText, "h.", ScriptEmptyAnswer::eEmptyText},
    {"DlgExchangeGetChore", &DlgExchangeGetChore, "h.", ScriptEmptyAnswer::eNil},
    {"DlgGetExchangeNodeText", &DlgGetExchangeNodeText, "h.|b", ScriptEmptyAnswer::eNil},
    {"DlgGetExchangeNodeTextIDs", &DlgGetExchangeNodeTextIDs, "h.|b", ScriptEmptyAnswer::eNil},
    {"DlgGetExchangeNodeSpeakers", &DlgGetExchangeNodeSpeakers, "h.", ScriptEmptyAnswer::eNil},
    {"DlgGetExchangeNodeSpeakerNames", &DlgGetExchangeNodeSpeakerNames, "h.", ScriptEmptyAnswer::eDefaultResult},
    {"DlgGetJumpBehavior", &DlgGetJumpBehavior, "h.", ScriptEmptyAnswer::eNil},
    {"DlgStartGetOutputIndex", &DlgStartGetOutputIndex, "h.", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace LuaDlgQueriesDetail

const ScriptFunctionList gDlgQueryScriptFunctions{nullptr, LuaDlgQueriesDetail::kEntries};
