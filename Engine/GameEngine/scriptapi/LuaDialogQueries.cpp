// Script functions that read and edit a loaded older dialog resource without running it: names, texts,
// solo items' data, exchanges' lines and chores, background chores, and the report of missing chores.

#include "GameEngine/chore/Chore.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogItemInstance.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/LuaDialogSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <string>

namespace LuaDialogQueriesDetail {

using namespace LuaDialogSupport;

// Pushes nil on top of whatever is on the stack and does not clear it. That is enough because Lua
// takes results from the top, so returning 1 yields just this nil.
int Nil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// Pushes the texts as an array keyed from 1.
int PushTexts(lua_State* L, const DCArray<String>& texts) {
    // The table is sized in advance and is pushed even for an empty list, so scripts get an empty
    // table and not nil.
    lua_createtable(L, texts.GetSize(), 0);
    for (int32_t i = 0; i < texts.GetSize(); ++i) {
        ScriptManager::PushText(L, texts[i]);
        // lua_rawseti pops the text, which leaves the table on top again for the next round.
        // Element 0 lands at key 1.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// The solo item of the name; with availableOnly, only one that a fresh run of it could execute now (its
// visibility lives in the run-time state, which the element's own rule test does not read).
DialogItem* FindSoloItem(const DialogResource& resource, const String& name, bool availableOnly) {
    // With availableOnly, an item has to pass two tests: the resource's own search, then the probe
    // below. Without it, the search result is returned as found.
    DialogItem* item = resource.FindSoloItem(name, availableOnly);
    if (!item || !availableOnly) return item;
    // The probe is a local that ends with this function; callers receive the item, never the
    // instance.
    DialogItemInstance probe(item, String(), -1, DialogInstance::kDialogPriority);
    return probe.CanExecute() ? item : nullptr;
}

// DialogExists(resource, name[, available only])
int DialogExists(lua_State* L) {
    // The handle lives in the calling function and is filled by reference, so it stays in scope
    // for as long as the raw resource pointer is used. The other functions here follow the same
    // pattern, and the pointer must not be kept beyond it.
    Handle<DialogResource> handle;
    const DialogResource* resource = LoadedResource(L, 1, handle);
    const String name = ScriptManager::GetTextArgument(L, 2);
    const bool availableOnly = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    // The availability condition applies to solo items only: a dialog of that name answers true
    // whatever the third argument says. A resource that is not loaded answers false.
    lua_pushboolean(L, resource && (resource->FindDialog(name) || FindSoloItem(*resource, name, availableOnly)));
    return 1;
}

// DialogGetAllNames(resource[, kind]): "interactive" dialogs, "solo" items, "text" texts, or all of them.
int DialogGetAllNames(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogResource* resource = LoadedResource(L, 1, handle);
    // The kind is read only when exactly two arguments are passed; an empty kind selects all three
    // groups.
    const String kind = lua_gettop(L) == 2 ? ScriptManager::GetTextArgument(L, 2) : String();
    lua_settop(L, 0);
    // Nil means the resource did not load. A kind that matches none of the three words gives an
    // empty table instead.
    if (!resource) return Nil(L);
    DCArray<String> names;
    const bool all = kind.empty();
    // The groups are appended in a fixed order: dialogs, solo items, texts. Case does not matter,
    // so "SOLO" works as well. Null entries are skipped without leaving holes, and equal names are
    // not merged.
    if (all || kind.EqualsNoCase(String("interactive")))
        for (int32_t i = 0; i < resource->mDialogs.GetSize(); ++i)
            if (const DialogDialog* dialog = resource->GetDialog(i)) names.Push(dialog->mName);
    if (all || kind.EqualsNoCase(String("solo")))
        for (int32_t i = 0; i < resource->mSoloItems.GetSize(); ++i)
            if (const DialogItem* item = resource->GetSoloItem(i)) names.Push(item->mName);
    if (all || kind.EqualsNoCase(String("text")))
        for (int32_t i = 0; i < resource->mTexts.GetSize(); ++i)
            if (const DialogText* text = resource->GetText(i)) names.Push(text->mName);
    return PushTexts(L, names);
}

// DialogGetText(resource, name): the text element's current text without director's comments.
int DialogGetText(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogResource* resource = LoadedResource(L, 1, handle);
    const String name = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    DialogText* text = resource ? resource->FindText(name) : nullptr;
    // A missing resource or text answers an empty string, which a script cannot tell from an
    // element whose text is empty.
    ScriptManager::PushText(L, text ? WithoutComments(text->mLangResProxy.GetText(true)) : String());
    return 1;
}

// Shared front half of the solo item functions: reads resource and name, empties the stack, then
// searches. The returned item belongs to the resource, so the caller supplies the handle and keeps
// it in scope while using the item.
DialogItem* SoloItemArgument(lua_State* L, bool availableOnly, Handle<DialogResource>& handle) {
    const DialogResource* resource = LoadedResource(L, 1, handle);
    const String name = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    return resource ? FindSoloItem(*resource, name, availableOnly) : nullptr;
}

int DialogGetSoloItemUserdata(lua_State* L) {
    Handle<DialogResource> handle;
    // Passes true, so an item that exists but could not execute now answers nil. The exchange
    // count and the notes pass false and find the item regardless.
    const DialogItem* item = SoloItemArgument(L, true, handle);
    if (!item) return Nil(L);
    ScriptManager::PushValue(L, &item->mUserData, TypeDescriptionOf<Symbol>());
    return 1;
}

int DialogGetSoloItemNumExchanges(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogItem* item = SoloItemArgument(L, false, handle);
    if (!item) return Nil(L);
    // Counts the stored list without resolving its entries, whereas DialogGetSoloItemNotes skips
    // an exchange that resolves to null.
    lua_pushinteger(L, item->mExchanges.GetSize());
    return 1;
}

// DialogGetSoloItemNotes(resource, name): {category, text} for every entry of every note of the item's
// exchanges, in exchange order and note id order; nothing at all for a missing item.
int DialogGetSoloItemNotes(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogItem* item = SoloItemArgument(L, false, handle);
    // Returns no value at all for a missing item, while an item without notes gives an empty
    // table.
    if (!item) return 0;
    lua_newtable(L);
    // One counter runs across all exchanges and notes, so the result has no gaps: two exchanges
    // with 2 and 1 entries fill keys 1, 2 and 3.
    int index = 0;
    for (int32_t k = 0; k < item->GetNumExchanges(); ++k) {
        const DialogExchange* exchange = item->GetExchange(k);
        if (!exchange) continue;
        // The set is created anew for each exchange, since ids are looked up in that exchange's
        // own notes.
        Set<int> ids;
        exchange->mNotes.GetNoteIDs(ids, true);
        for (const int id : ids) {
            const Note* note = exchange->mNotes.FindEntry(id);
            if (!note) continue;
            for (int32_t e = 0; e < note->mEntries.GetSize(); ++e) {
                const Note::Entry* entry = note->mEntries[e].Get();
                if (!entry) continue;
                // Each lua_setfield pops its text and leaves the entry table on top; the
                // lua_rawseti at the end pops that table into the outer one. The stack is
                // therefore level again after every entry.
                lua_createtable(L, 0, 2);
                ScriptManager::PushText(L, entry->mCategory);
                lua_setfield(L, -2, "category");
                ScriptManager::PushText(L, entry->mText);
                lua_setfield(L, -2, "text");
                lua_rawseti(L, -2, ++index);
            }
        }
    }
    return 1;
}

// The element of the id in the tables' order (dialogs, branches, items, exchanges, lines, texts), when it
// is an exchange.
DialogExchange* ExchangeArgument(lua_State* L, Handle<DialogResource>& handle) {
    const DialogResource* resource = LoadedResource(L, 1, handle);
    // The type test is strict: a numeric string such as "5" is not converted but treated as id 0.
    const bool number = lua_type(L, 2) == LUA_TNUMBER;
    const lua_Number value = number ? lua_tonumber(L, 2) : 0;
    lua_settop(L, 0);
    // Converting a double that does not fit int32_t is undefined in C++, so the range is checked
    // first. The bounds are open because the cast drops the fraction: 2147483647.9 still becomes
    // 2147483647. Writing the test as a negated conjunction also rejects NaN, for which both
    // comparisons are false.
    if (!resource || !(value > -2147483649.0 && value < 2147483648.0)) return nullptr;
    const int32_t id = int32_t(value);
    // An id found in an earlier table names that element and not an exchange, so the answer is
    // null. Lines and texts come after exchanges in the order and need no test.
    if (resource->GetResDialog(id) || resource->GetResBranch(id) || resource->GetResItem(id)) return nullptr;
    return resource->GetResExchange(id);
}

int DialogExchangeGetNumLines(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogExchange* exchange = ExchangeArgument(L, handle);
    // Nil stands for no such exchange, which keeps it apart from an exchange with 0 lines.
    if (!exchange) return Nil(L);
    lua_pushinteger(L, exchange->GetNumLines());
    return 1;
}

int DialogExchangeGetChore(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogExchange* exchange = ExchangeArgument(L, handle);
    // The order matters: the chore is loaded before its handle is pushed, and a push that reports
    // 0 values turns into nil, so the script receives exactly one result either way.
    if (!exchange || !exchange->mhChore.EnsureLoaded() || !PushHandleToScript(L, exchange->mhChore)) return Nil(L);
    return 1;
}

// DialogSetDialogBackgroundChore(resource, dialog, chore)
int DialogSetDialogBackgroundChore(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogResource* resource = LoadedResource(L, 1, handle);
    const String name = ScriptManager::GetTextArgument(L, 2);
    const Handle<Chore> chore = ScriptManager::GetHandleArgument<Chore>(L, 3);
    lua_settop(L, 0);
    DialogDialog* dialog = resource ? resource->FindDialog(name) : nullptr;
    // A chore that does not load leaves the previous background chore in place. The write goes to
    // the loaded dialog object itself, and nothing here saves it.
    if (dialog && chore.EnsureLoaded()) dialog->mhBackgroundChore = chore;
    return 0;
}

// DialogSetBranchBackgroundChore(resource, dialog, branch, chore)
int DialogSetBranchBackgroundChore(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogResource* resource = LoadedResource(L, 1, handle);
    const String dialogName = ScriptManager::GetTextArgument(L, 2);
    const String branchName = ScriptManager::GetTextArgument(L, 3);
    const Handle<Chore> chore = ScriptManager::GetHandleArgument<Chore>(L, 4);
    lua_settop(L, 0);
    const DialogDialog* dialog = resource ? resource->FindDialog(dialogName) : nullptr;
    // The branch is searched inside the named dialog only, so branches of the same name in other
    // dialogs are untouched.
    DialogBranch* branch = dialog ? dialog->FindBranch(branchName) : nullptr;
    if (branch && chore.EnsureLoaded()) branch->mhBackgroundChore = chore;
    return 0;
}

// One line per exchange of the item whose chore does not load (loading the ones that can).
void ReportItem(const DialogItem& item, const String& prefix, DCArray<String>& lines) {
    for (int32_t k = 0; k < item.GetNumExchanges(); ++k) {
        const DialogExchange* exchange = item.GetExchange(k);
        // An exchange that resolves to null falls through and is reported too, just like one whose
        // chore fails to load.
        if (exchange && exchange->mhChore.EnsureLoaded()) continue;
        String line = prefix;
        line += item.mName;
        line += "\t EXCHANGE NUMBER: ";
        // The number is the position in the item counted from 1, not a count of reports: if only
        // the first and third chores are missing, the lines say 1 and 3.
        line += std::to_string(k + 1).c_str();
        lines.Push(line);
    }
}

// DialogGetMissingChores(resource): the branches' items (enter, main, exit) of every dialog, then the solo
// items; nothing at all when the resource does not load.
int DialogGetMissingChores(lua_State* L) {
    Handle<DialogResource> handle;
    const DialogResource* resource = LoadedResource(L, 1, handle);
    lua_settop(L, 0);
    if (!resource) return 0;
    const String file = String("FILE: ") + resource->mName;
    DCArray<String> lines;
    // Pointers to members let one loop handle the three item lists of a branch. The order of the
    // rows is the order in the report.
    const struct {
        DArray<int> DialogBranch::*mList;
        const char* mLabel;
    } lists[] = {{&DialogBranch::mEnterItems, "\t ENTER ITEM: "},
                 {&DialogBranch::mItems, "\t ITEM: "},
                 {&DialogBranch::mExitItems, "\t EXIT ITEM: "}};
    for (int32_t d = 0; d < resource->mDialogs.GetSize(); ++d) {
        const DialogDialog* dialog = resource->GetDialog(d);
        if (!dialog) continue;
        for (int32_t b = 0; b < dialog->GetNumBranches(); ++b) {
            DialogBranch* branch = dialog->GetBranch(b);
            if (!branch) continue;
            for (const auto& list : lists) {
                // ReportItem adds the item name and number to this prefix, giving tab-separated
                // lines such as "FILE: f", "DIALOG: d", "BRANCH: b", "ITEM: i", "EXCHANGE NUMBER:
                // 2". An item listed in several places is reported once for each.
                const String prefix = file + "\t DIALOG: " + dialog->mName + "\t BRANCH: " + branch->mName + list.mLabel;
                const DArray<int>& ids = branch->*list.mList;
                // The lists hold ids, which are resolved through the resource; an id without an
                // item is passed over and gets no line.
                for (int32_t i = 0; i < ids.GetSize(); ++i)
                    if (const DialogItem* item = resource->GetResItem(ids[i])) ReportItem(*item, prefix, lines);
            }
        }
    }
    for (int32_t s = 0; s < resource->mSoloItems.GetSize(); ++s)
        if (const DialogItem* item = resource->GetSoloItem(s)) ReportItem(*item, file + "\t SOLO ITEM: ", lines);
    // When nothing is missing the script gets an empty table, which differs from the absent result
    // for a resource that did not load.
    return PushTexts(L, lines);
}

// The last column repeats what each function answers when its resource or element is missing, so
// keep it in step with the bodies. DialogExists tests its optional third argument by Lua truth, so
// a 0 there also asks for available items only.
const ScriptFunctionEntry kEntries[] = {
    {"DialogExists", &DialogExists, "hs|.", ScriptEmptyAnswer::eFalse},
    {"DialogGetAllNames", &DialogGetAllNames, "h|s", ScriptEmptyAnswer::eNil},
    {"DialogGetText", &DialogGetText, "hs", ScriptEmptyAnswer::eEmptyText},
    {"DialogGetSoloItemUserdata", &DialogGetSoloItemUserdata, "hs", ScriptEmptyAnswer::eNil},
    {"DialogGetSoloItemNumExchanges", &DialogGetSoloItemNumExchanges, "hs", ScriptEmptyAnswer::eNil},
    {"DialogGetSoloItemNotes", &DialogGetSoloItemNotes, "hs", ScriptEmptyAnswer::eNothing},
    {"DialogExchangeGetNumLines", &DialogExchangeGetNumLines, "hn", ScriptEmptyAnswer::eNil},
    {"DialogExchangeGetChore", &DialogExchangeGetChore, "hn", ScriptEmptyAnswer::eNil},
    {"DialogSetDialogBackgroundChore", &DialogSetDialogBackgroundChore, "hsh", ScriptEmptyAnswer::eNothing},
    {"DialogSetBranchBackgroundChore", &DialogSetBranchBackgroundChore, "hssh", ScriptEmptyAnswer::eNothing},
    {"DialogGetMissingChores", &DialogGetMissingChores, "h", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaDialogQueriesDetail

// Makes the table reachable from outside the namespace; a new query needs a row in kEntries to be
// part of it.
const ScriptFunctionList gDialogQueryScriptFunctions{nullptr, LuaDialogQueriesDetail::kEntries};
