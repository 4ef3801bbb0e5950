// Script functions of dialog choices and look-ahead: registering the runtime's callbacks, reading and selecting
// the choices a running dialog offers, evaluating a tree from a node without playing it, and the display
// properties of a Choices node's choices.

#include "GameEngine/core/Console.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/dlg/runtime/DlgChoices.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgScriptCallbacks.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaDlgChoicesDetail {

// Each text serves twice: as the property key looked up in a choice's display properties and as
// the field name in the Lua tables. Changing one changes what scripts read as well.
const char kDisplayTextKey[] = "Choice Display Text";
const char kIconKey[] = "Choice Icon";

// The choices the running dialog offers; empty when it does not run (or the system is off).
DlgChoiceArray OfferedChoices(int32_t id) {
    DlgChoiceArray out;
    DlgManager* manager = DlgManager::Instance();
    // The Ptr holds the instance while its choices are gathered. A missing manager and an unknown
    // id both leave the array empty, so callers need no separate test for either.
    if (Ptr<DlgInstance> instance = manager ? manager->FindInstance(id) : nullptr)
        DlgNodeInstanceChoices::GetActiveChoices(*instance, out);
    return out;
}

// The offered choice whose input condition has the id; only input ids select.
Ptr<DlgChoiceInstance> FindInputChoice(int32_t run, int32_t choiceID) {
    // The loop keeps the returned array alive until it ends, and the match is returned as a Ptr of
    // its own, so it outlives the array. If two choices had the same input id, the first would be
    // taken.
    for (const Ptr<DlgChoiceInstance>& choice : OfferedChoices(run)) {
        int32_t input = -1;
        if (choice && choice->GetInputChoiceID(input) && input == choiceID) return choice;
    }
    return nullptr;
}

DlgNodeCriteria CriteriaOfClasses(std::initializer_list<int32_t> classes) {
    DlgNodeCriteria criteria;
    // Classes not listed are refused by default, so a criteria built from an empty list matches
    // nothing until AddClass is called on it. DlgEvaluateToNodeMultiType starts from that state.
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
    for (int32_t each : classes) criteria.AddClass(each);
    return criteria;
}

// ---- Callbacks ----------------------------------------------------------------------------------------------------

int AddCallback(lua_State* L, Callbacks& list) {
    // The name is copied into a String before the stack is cleared. Nothing here replaces an
    // earlier function; the name is added to the list.
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    list.AddLuaFunction(name);
    return 0;
}

// The script table needs functions that take only the Lua state, so each of these four wrappers
// binds AddCallback to one list.
int DlgAddCallbackChoicesAvailable(lua_State* L) { return AddCallback(L, gDlgChoicesAvailableCallbacks); }
int DlgAddCallbackChoicesChanged(lua_State* L) { return AddCallback(L, gDlgChoicesChangedCallbacks); }
int DlgAddCallbackDialogBegin(lua_State* L) { return AddCallback(L, gDlgBeginCallbacks); }
int DlgAddCallbackDialogEnd(lua_State* L) { return AddCallback(L, gDlgEndCallbacks); }

// The type name's code ("all" is 21); unknown types register nothing.
int SetNodeCallback(lua_State* L, void (*set)(int32_t, const String&)) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    // The function name is argument 1 and the node type argument 2; both must be read before the
    // stack is cleared.
    const int32_t code = DlgNodeTypeFromName(ScriptManager::GetTextArgument(L, 2));
    lua_settop(L, 0);
    if (code != kDlgNodeTypeNone) set(code, name);
    return 0;
}

int DlgSetCallbackNodeBegin(lua_State* L) { return SetNodeCallback(L, &SetDlgNodeBeginCallback); }
int DlgSetCallbackNodeEnd(lua_State* L) { return SetNodeCallback(L, &SetDlgNodeEndCallback); }

// ---- Offered choices ----------------------------------------------------------------------------------------------

// DlgGetChoices(id[, timed]): the offered choices with input conditions (or timers, when timed), numbered from 1.
int DlgGetChoices(lua_State* L) {
    const int32_t id = ReadDlgIDArgument(L, 1);
    // Timers are reported only with exactly two arguments and a true second one; DlgGetChoices(id)
    // lists the input choices. By Lua's rule the number 0 counts as true here.
    const bool timed = lua_gettop(L) == 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    lua_newtable(L);
    const Symbol displayText(kDisplayTextKey);
    const Symbol icon(kIconKey);
    // Counts only the choices taken, so the result has no holes: if the second of three offered
    // choices has no input condition, the first and third land at 1 and 2. The position is
    // therefore not what DlgSelectChoice expects; scripts must pass the "Choice ID" field.
    int32_t k = 0;
    for (const Ptr<DlgChoiceInstance>& choice : OfferedChoices(id)) {
        int32_t choiceID = -1;
        float remaining = 0.0f;
        float total = 0.0f;
        const bool taken = timed ? choice->GetTimedChoiceID(choiceID, remaining, total) : choice->GetInputChoiceID(choiceID);
        if (!taken) continue;
        // Room for eight fields, the most an entry can get: a timed choice with its dialog handle
        // and both display properties.
        lua_createtable(L, 0, 8);
        lua_pushinteger(L, choiceID);
        lua_setfield(L, -2, "Choice ID");
        PushDlgObjIDString(L, choice->mChoiceID);
        lua_setfield(L, -2, "Choice Object ID");
        String first = choice->GetDisplayText();
        // Bracketed passages always go here, without asking the preferences as the older dialogs'
        // WithoutComments does. The stripping works on the local copy.
        ScriptManager::PushText(L, first.StripBracketed());
        lua_setfield(L, -2, "First Line");
        // lua_setfield pops the value on top, so it may run only when a handle was really pushed;
        // otherwise it would take the entry table itself off the stack. Without a handle the entry
        // has no "Dlog" field.
        if (PushHandleToScript(L, choice->GetDlg())) lua_setfield(L, -2, "Dlog");
        if (timed) {
            lua_pushnumber(L, total);
            lua_setfield(L, -2, "Total");
            lua_pushnumber(L, remaining);
            lua_setfield(L, -2, "Remaining");
        }
        // A property the choice does not have leaves its field out, so scripts read nil for it.
        for (const auto& [key, text] : {std::pair{displayText, kDisplayTextKey}, std::pair{icon, kIconKey}})
            if (choice->mDisplayProps.ExistKey(key, true)) {
                ScriptManager::PushPropertyValue(L, &choice->mDisplayProps, key, false);
                lua_setfield(L, -2, text);
            }
        // Stores the finished entry in the result table and pops it, which leaves the result on
        // top again for the next round and for the return.
        lua_rawseti(L, -2, ++k);
    }
    return 1;
}

// DlgSelectChoice(id, choice id): signals the offered choice's input condition; other ids change nothing.
int DlgSelectChoice(lua_State* L) {
    const int32_t run = ReadDlgIDArgument(L, 1);
    const int32_t choiceID = ReadDlgIDArgument(L, 2);
    lua_settop(L, 0);
    // The signal below takes only the choice id and not the dialog, so this test is what ties the
    // selection to the given run. Without it, a choice the dialog does not offer could be
    // signalled.
    if (FindInputChoice(run, choiceID))
        SetDlgInputConditionSignal(choiceID, true);
    else
        ConsoleMessage(0, nullptr, "DlgSelectChoice: dialog %d offers no choice %d", run, choiceID);
    return 0;
}

// ---- Evaluation ---------------------------------------------------------------------------------------------------

// The start of an evaluation: the node, or the child's owning node entered through the child.
struct EvaluationStart {
    Handle<Dlg> mhDlg;
    // NoID in mNode means that no start was found. NoID in mChild means the flow starts at the
    // node itself and not through one of its children.
    DlgObjID mNode = DlgObjID::NoID;
    DlgObjID mChild = DlgObjID::NoID;
};

// Fills start from two stack slots and tells whether it names a node, so it must run before the
// caller clears the stack. Only ids and the handle are kept, no pointers into the tree.
bool ReadStart(lua_State* L, int dlgIndex, int objectIndex, EvaluationStart& start) {
    start.mhDlg = GetDlgArgument(L, dlgIndex);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    GetDlgObjectArgument(L, objectIndex, start.mhDlg, &node, &child);
    Dlg* dlg = start.mhDlg.GetObject();
    if (!dlg) return false;
    if (node) {
        start.mNode = node->mDlgObjID;
    } else if (child) {
        // A child cannot be a start on its own: for child C of node N the evaluation starts at N
        // and enters through C.
        start.mNode = dlg->GetOwnerNodeID(child->mDlgObjID);
        start.mChild = child->mDlgObjID;
    }
    return start.mNode != DlgObjID::NoID;
}

// Callers make a new context for each evaluation. The count flag picks its kind and is also handed
// to the manager, and the two must agree.
Ptr<DlgContext> EvaluationContext(const Handle<Dlg>& dlg, bool count) {
    return new DlgContext(dlg, count ? eDlgContextEvaluateCountVisits : eDlgContextEvaluate);
}

int PushFirstMatch(lua_State* L, const EvaluationStart& start, const DlgNodeCriteria& criteria, bool count) {
    DlgManager* manager = DlgManager::Instance();
    DlgNodeRef found;
    if (manager)
        manager->EvaluateToNode(found, EvaluationContext(start.mhDlg, count), Handle<Dlg>(), criteria, start.mNode,
                                start.mChild, count);
    // A missing manager leaves found empty, just as a flow without a match does, so both answer
    // nil.
    if (found.mpNode)
        PushDlgNodeRef(L, found.mpNode->mDlgObjID, found.mhDlg);
    else
        lua_pushnil(L);
    return 1;
}

// DlgEvaluateToNode(dialog, object, type, count): the first node of the type the flow reaches, or nil.
int DlgEvaluateToNode(lua_State* L) {
    EvaluationStart start;
    const bool named = ReadStart(L, 1, 2, start);
    const int32_t type = DlgNodeTypeFromName(ScriptManager::GetTextArgument(L, 3));
    // All four arguments are read before the stack is cleared, even if the start turned out
    // invalid. A missing count reads as false.
    const bool count = lua_toboolean(L, 4);
    lua_settop(L, 0);
    // The comma pushes nil and then yields 1, the number of results.
    if (!named) return lua_pushnil(L), 1;
    return PushFirstMatch(L, start, CriteriaOfClasses({type}), count);
}

// DlgEvaluateToNodeMultiType(dialog, object, type...): the first node of any of the types, or nil.
int DlgEvaluateToNodeMultiType(lua_State* L) {
    EvaluationStart start;
    const bool named = ReadStart(L, 1, 2, start);
    DlgNodeCriteria criteria = CriteriaOfClasses({});
    // Type names run from slot 3 to the top of the stack, so the loop has to finish before
    // lua_settop. With no names given, the criteria refuses every node and the answer is nil.
    for (int i = 3; i <= lua_gettop(L); ++i) criteria.AddClass(DlgNodeTypeFromName(ScriptManager::GetTextArgument(L, i)));
    lua_settop(L, 0);
    if (!named) return lua_pushnil(L), 1;
    return PushFirstMatch(L, start, criteria, false);
}

// DlgCollectNodesOfType(dialog, object, type, count): every node of the type reached, in order, or nil.
int DlgCollectNodesOfType(lua_State* L) {
    EvaluationStart start;
    const bool named = ReadStart(L, 1, 2, start);
    const int32_t type = DlgNodeTypeFromName(ScriptManager::GetTextArgument(L, 3));
    const bool count = lua_toboolean(L, 4);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Instance();
    DCArray<DlgStructs::DlgObjIDAndDlg> found;
    // An unknown type name, a bad start or a missing manager skips the search, and the empty array
    // then gives nil.
    if (named && manager && type != kDlgNodeTypeNone)
        manager->EvaluateCollectNodes(found, EvaluationContext(start.mhDlg, count), Handle<Dlg>(),
                                      CriteriaOfClasses({type}), start.mNode, start.mChild, count);
    // Nothing found is nil and not an empty table, so scripts must test the result before they
    // walk it.
    if (found.GetSize() == 0) return lua_pushnil(L), 1;
    lua_createtable(L, found.GetSize(), 0);
    for (int32_t i = 0; i < found.GetSize(); ++i) {
        PushDlgNodeRef(L, found[i].mID, found[i].mhDlg);
        // The array counts from 0 and Lua from 1: found[0] is stored at key 1.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// DlgObjectLeadsToUnplayedNode(type, dialog, object[, depth]): whether the flow reaches a never-run node of the
// type, following choices depth levels down.
int DlgObjectLeadsToUnplayedNode(lua_State* L) {
    const int32_t type = DlgNodeTypeFromName(ScriptManager::GetTextArgument(L, 1));
    EvaluationStart start;
    const bool named = ReadStart(L, 2, 3, start);
    // A missing depth, or one that is not a number, means 0 and the search still runs.
    // DlgChoiceLeadsToUnplayedNode treats the same case as -1 and does not search.
    const int32_t depth = lua_type(L, 4) == LUA_TNUMBER ? ReadDlgIDArgument(L, 4) : 0;
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Instance();
    // The tests come first so that the manager is used only when it exists and the start is valid;
    // a negative depth or an unknown type answers false.
    const bool leads = named && manager && type != kDlgNodeTypeNone && depth >= 0 &&
                       manager->LeadsToUnplayedNode(EvaluationContext(start.mhDlg, false), start.mhDlg,
                                                    CriteriaOfClasses({type}), start.mNode, start.mChild, depth, false);
    lua_pushboolean(L, leads);
    return 1;
}

// DlgChoiceLeadsToUnplayedNode(type, run id, choice id, depth): the same through an offered choice, each Choices
// node examined once.
int DlgChoiceLeadsToUnplayedNode(lua_State* L) {
    const int32_t type = DlgNodeTypeFromName(ScriptManager::GetTextArgument(L, 1));
    const int32_t run = ReadDlgIDArgument(L, 2);
    const int32_t choiceID = ReadDlgIDArgument(L, 3);
    // A depth that is not a number reads as negative: nothing is searched.
    const int32_t depth = lua_type(L, 4) == LUA_TNUMBER ? ReadDlgIDArgument(L, 4) : -1;
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Instance();
    // The Ptr keeps the offered choice alive while the search below uses its dialog and ids.
    const Ptr<DlgChoiceInstance> choice = FindInputChoice(run, choiceID);
    bool leads = false;
    // Both ids are needed, because the flow starts at the choice's node and enters through the
    // choice itself. If either is missing, the answer stays false.
    if (manager && choice && type != kDlgNodeTypeNone && depth >= 0 && choice->mNodeID != DlgObjID::NoID &&
        choice->mChoiceID != DlgObjID::NoID) {
        const Handle<Dlg> dlg = choice->GetDlg();
        leads = manager->LeadsToUnplayedNode(EvaluationContext(dlg, false), dlg, CriteriaOfClasses({type}),
                                             choice->mNodeID, choice->mChoiceID, depth, true);
    }
    lua_pushboolean(L, leads);
    return 1;
}

// ---- Display properties -------------------------------------------------------------------------------------------

// DlgChoicesGetDisplayProps(dialog, node): {["dlg_id: N"] = {display keys}} for each child that is visible and
// leads to something that acts; nil when none does.
int DlgChoicesGetDisplayProps(lua_State* L) {
    const Handle<Dlg> handle = GetDlgArgument(L, 1);
    DlgNode* node = nullptr;
    DlgChild* named = nullptr;
    GetDlgObjectArgument(L, 2, handle, &node, &named);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Instance();
    // The object must name a node. If it names a child, only named is filled and the answer is
    // nil.
    if (!node || !manager || !handle.GetObject()) return lua_pushnil(L), 1;
    const Symbol displayText(kDisplayTextKey);
    const Symbol icon(kIconKey);
    const Handle<PropertySet> presentation = GetDlgChoicePresentationProps();
    // From here on the node is reached through its id, as the pointer may not survive the
    // evaluations below.
    const DlgObjID nodeID = node->mDlgObjID;
    // Ids first: the dry runs below may reload the tree under the node.
    std::vector<DlgObjID> children;
    Set<Ptr<DlgChildSet>> sets;
    node->CollectChildSets(sets);
    for (const Ptr<DlgChildSet>& set : sets) {
        // Null sets and sets of these two kinds are left out, so their children never get an entry
        // in the result.
        if (!set || dynamic_cast<DlgChildSetChoicesChildPre*>(set.Get()) ||
            dynamic_cast<DlgChildSetChoicesChildPost*>(set.Get()))
            continue;
        for (int32_t i = 0; i < set->GetNumChildren(); ++i)
            if (Ptr<DlgChild> child = set->GetChild(i)) children.push_back(child->mDlgObjID);
    }
    lua_newtable(L);
    int32_t qualifying = 0;
    for (const DlgObjID& childID : children) {
        Dlg* dlg = handle.GetObject();
        // Looked up anew for each child, since the evaluation for the previous one may have
        // replaced the tree. A node or child that is gone by now is skipped.
        DlgNode* owner = dlg ? dlg->FindNode(nodeID) : nullptr;
        Ptr<DlgChild> child = owner ? owner->FindChildAndSet(childID, nullptr, nullptr) : Ptr<DlgChild>();
        // Without a link there is no node to evaluate from, so the child cannot qualify.
        if (!child || child->mLink.mDlgObjID == DlgObjID::NoID) continue;
        const DlgObjID first = child->mLink.mDlgObjID;
        {
            // Visibility is asked of an instance made in a run context, unlike the evaluations
            // below. The block releases the instance and its context before those begin.
            Ptr<DlgContext> run = new DlgContext(handle, eDlgContextRun);
            Ptr<DlgChildInstance> instance = child->CreateInstance(run, Handle<Dlg>(), owner);
            if (!instance || !instance->IsVisible(child.Get(), Ptr<DlgContext>(instance.Get()))) continue;
        }
        DlgNodeRef reached;
        // First evaluation: it starts at the node the child links to and only finds out whether
        // anything there meets the criteria. If nothing does, the child gets no entry, whatever
        // display properties it has.
        manager->EvaluateToNode(reached, EvaluationContext(handle, false), Handle<Dlg>(), ReachabilityCriteria(), first,
                                DlgObjID::NoID, false);
        if (!reached.mpNode) continue;
        Ptr<DlgContext> collecting = EvaluationContext(handle, false);
        // The collector must be attached before the second evaluation, because it gathers the
        // properties while that runs.
        const Ptr<DlgVisitorPropCollector> collector = AddChoiceDisplayCollector(*collecting, presentation);
        if (!collector) continue;
        DlgNodeRef unused;
        // Second evaluation: it starts at the owning node and enters through the child, so the
        // child's own part of the path is covered too. The node it finds does not matter, only
        // what the collector picked up.
        manager->EvaluateToNode(unused, collecting, Handle<Dlg>(), DisplayCriteria(), nodeID, childID, false);
        // Counted before any key is looked at: a child that qualifies without display text or icon
        // still gets an entry, with an empty table.
        ++qualifying;
        PushDlgObjIDString(L, childID);
        lua_newtable(L);
        Set<Symbol> keys;
        collector->mCollectedProps.GetKeys(keys, false);
        for (const Symbol& key : keys) {
            // Only the two known keys are passed on; other collected properties are dropped.
            const char* text = key == displayText ? kDisplayTextKey : key == icon ? kIconKey : nullptr;
            if (!text) continue;
            ScriptManager::PushPropertyValue(L, &collector->mCollectedProps, key, false);
            lua_setfield(L, -2, text);
        }
        // The stack holds the result, the id string and the entry table. This call stores the
        // entry under the string and pops both, so each child must leave exactly those two behind.
        lua_settable(L, -3);
    }
    if (qualifying == 0) {
        // Drops the empty result table, so that nil is the only value left to return.
        lua_settop(L, 0);
        lua_pushnil(L);
    }
    return 1;
}

// The signatures follow the order in which the functions read their slots: "sh.|n" has the type
// first, then dialog and object, then an optional depth, while "snnn" makes the depth of
// DlgChoiceLeadsToUnplayedNode required. A change to a function's arguments has to be made here
// too.
const ScriptFunctionEntry kEntries[] = {
    {"DlgAddCallbackChoicesAvailable", &DlgAddCallbackChoicesAvailable, "s", ScriptEmptyAnswer::eNothing},
    {"DlgAddCallbackChoicesChanged", &DlgAddCallbackChoicesChanged, "s", ScriptEmptyAnswer::eNothing},
    {"DlgAddCallbackDialogBegin", &DlgAddCallbackDialogBegin, "s", ScriptEmptyAnswer::eNothing},
    {"DlgAddCallbackDialogEnd", &DlgAddCallbackDialogEnd, "s", ScriptEmptyAnswer::eNothing},
    {"DlgSetCallbackNodeBegin", &DlgSetCallbackNodeBegin, "ss", ScriptEmptyAnswer::eNothing},
    {"DlgSetCallbackNodeEnd", &DlgSetCallbackNodeEnd, "ss", ScriptEmptyAnswer::eNothing},
    {"DlgGetChoices", &DlgGetChoices, "n|b", ScriptEmptyAnswer::eDefaultResult},
    {"DlgSelectChoice", &DlgSelectChoice, "nn", ScriptEmptyAnswer::eNothing},
    {"DlgEvaluateToNode", &DlgEvaluateToNode, "h.sb", ScriptEmptyAnswer::eNil},
    {"DlgEvaluateToNodeMultiType", &DlgEvaluateToNodeMultiType, "h.*", ScriptEmptyAnswer::eNil},
    {"DlgCollectNodesOfType", &DlgCollectNodesOfType, "h.sb", ScriptEmptyAnswer::eNil},
    {"DlgObjectLeadsToUnplayedNode", &DlgObjectLeadsToUnplayedNode, "sh.|n", ScriptEmptyAnswer::eFalse},
    {"DlgChoiceLeadsToUnplayedNode", &DlgChoiceLeadsToUnplayedNode, "snnn", ScriptEmptyAnswer::eFalse},
    {"DlgChoicesGetDisplayProps", &DlgChoicesGetDisplayProps, "h.", ScriptEmptyAnswer::eNil},
};

} // namespace LuaDlgChoicesDetail

// Objects in one file are initialised from top to bottom, so the table has to stay above the list
// that is built from it.
const ScriptFunctionList gDlgChoiceScriptFunctions{nullptr, LuaDlgChoicesDetail::kEntries};
