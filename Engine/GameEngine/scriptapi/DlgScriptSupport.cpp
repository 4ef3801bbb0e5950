/*
 * Translates between script values and dialog-tree objects in both directions. Incoming arguments
 * become a dialog handle, a number or a node or child pointer; outgoing objects become id texts,
 * handle objects or small tables. Nodes and children are tried in that order throughout, so a node
 * wins over a child that answers to the same name or id. The push functions add at most one value
 * to the Lua stack, and those that may push nothing say so by their result, which the caller has
 * to check before using the top.
 */
#include "GameEngine/scriptapi/DlgScriptSupport.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

#include <cstring>

extern "C" {
#include <lua.h>
}

namespace {
constexpr char kIDPrefix[] = "dlg_id: ";
constexpr size_t kIDPrefixLength = sizeof kIDPrefix - 1;
} // namespace

Handle<Dlg> GetDlgArgument(lua_State* L, int index) { return ScriptManager::GetHandleArgument<Dlg>(L, index); }

int32_t ReadDlgIDArgument(lua_State* L, int index) {
    // The type is tested strictly, so the text "12" gives -1 although Lua could convert it.
    if (lua_type(L, index) != LUA_TNUMBER) return -1;
    const lua_Number value = lua_tonumber(L, index);
    // Written as a negated range so that NaN, which fails both comparisons, also gives -1. Both
    // bounds are exclusive: 2147483647.9 passes and truncates to 2147483647, while exactly
    // -2147483648 gives -1.
    if (!(value > -2147483648.0 && value < 2147483648.0)) return -1;
    return int32_t(value);
}

bool ParseDlgObjIDText(const char* text, DlgObjID& id) {
    if (!text || std::strncmp(text, kIDPrefix, kIDPrefixLength) != 0) return false;
    const char* at = text + kIDPrefixLength;
    while (*at == ' ' || *at == '\t') ++at;
    uint64_t value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const uint64_t digit = static_cast<uint64_t>(*at - '0');
        // Past 64 bits the text names no object rather than a wrapped-around one.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    id = DlgObjID(Symbol(value));
    return true;
}

void GetDlgObjectArgument(lua_State* L, int index, const Handle<Dlg>& dlg, DlgNode** node, DlgChild** child) {
    *node = nullptr;
    *child = nullptr;
    Symbol name;
    DlgObjID id = DlgObjID::NoID;
    bool isID = false;
    if (ScriptManager::IsStringArgument(L, index)) {
        const String text = ScriptManager::GetTextArgument(L, index);
        if (text.compare(0, kIDPrefixLength, kIDPrefix) == 0) {
            isID = true;
            // Text with the prefix is never retried as a name, even when its digits are refused.
            if (!ParseDlgObjIDText(text.c_str(), id)) return;
        } else {
            name = Symbol(text);
        }
    } else if (ScriptManager::IsSymbolArgument(L, index)) {
        name = ScriptManager::GetSymbolArgument(L, index);
    }
    Dlg* tree = dlg.GetObject();
    if (!tree) return;
    if (!isID) {
        if (name.IsEmpty()) return;
        if ((*node = tree->FindNodeByName(name))) return;
        if (Ptr<DlgChild> found = tree->FindChildByName(name)) *child = found.Get();
        return;
    }
    if (id == DlgObjID::NoID) return;
    if ((*node = tree->FindNode(id))) return;
    if (Ptr<DlgChild> found = tree->FindChild(id)) *child = found.Get();
}

int PushDlgObjIDString(lua_State* L, const DlgObjID& id) { return ScriptManager::PushDialogId(L, id.mID.GetCRC()); }

int PushHandleToScript(lua_State* L, const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return 0;
    return ScriptManager::PushHandleRecord(L, record);
}

void PushDlgNodeRef(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg) {
    lua_createtable(L, 0, 4);
    for (const char* key : {"Node ID", "NodeID"}) {
        PushDlgObjIDString(L, id);
        lua_setfield(L, -2, key);
    }
    // An empty handle pushes nothing, and lua_setfield would then take the table itself for the
    // value, hence the test.
    if (PushHandleToScript(L, dlg)) lua_setfield(L, -2, "Dlog");
    Dlg* tree = dlg.GetObject();
    // The early returns from here on leave the table on the stack, just without "Type".
    if (!tree) return;
    Symbol kind;
    if (DlgNode* node = tree->FindNode(id)) {
        if (DlgNodeClassInfo* info = node->GetClassInfo()) kind = info->mName;
    } else if (Ptr<DlgChild> child = tree->FindChild(id)) {
        if (DlgChildClassInfo* info = child->GetClassInfo()) kind = info->mName;
    }
    if (kind.IsEmpty()) return;
    ScriptManager::PushSymbol(L, kind);
    lua_setfield(L, -2, "Type");
}

bool PushDlgUserPropValue(lua_State* L, DlgObjectPropsOwner* object, const Symbol& key) {
    if (!object || !object->mDlgObjectProps.HasProps(eDlgPropsUser)) return false;
    PropertySet* props = object->mDlgObjectProps.GetProps(eDlgPropsUser);
    if (!props || !props->ExistKey(key, true)) return false;
    ScriptManager::PushPropertyValue(L, props, key, false);
    return true;
}
