// Script functions that follow a running older dialog: what runs, what the current item and exchange do at
// their end, the controllers of what plays, the choices offered and the dialog UI's Lua callbacks.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dialog/TimedText.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/LuaDialogSupport.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

namespace LuaDialogStateDetail {

using namespace LuaDialogSupport;

// The stack slot is read here, so callers must come here before lua_settop(L, 0) clears it. A
// missing or non-number argument becomes id 0, which finds nothing, and 2.9 becomes 2.
DialogInstance* InstanceAt(lua_State* L, int index) {
    return DialogManager::FindDialogInstance(ReadInstanceId(L, index));
}

// The returned 1 is the number of results Lua takes from the top of the stack, so callers can
// return this call directly. The same holds for Nil and Controller.
int Boolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

int Nil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// A null controller turns into nil, so callers may pass whatever their lookup gave without testing
// it first.
int Controller(lua_State* L, PlaybackController* controller) {
    if (!controller) return Nil(L);
    ScriptManager::PushValue(L, controller, TypeDescriptionOf<PlaybackController>());
    return 1;
}

// DialogIsRunning([id]): without an id, whether anything runs or waits to start.
int DialogIsRunning(lua_State* L) {
    // The argument count has to be taken before the stack is cleared. With no argument the id
    // below reads as 0, but it is not used then. An explicit nil counts as an argument, so it asks
    // for id 0 and not for any dialog.
    const bool any = lua_gettop(L) == 0;
    const int32_t id = ReadInstanceId(L, 1);
    lua_settop(L, 0);
    return Boolean(L, any ? DialogManager::IsAnyDialogActive() : DialogManager::FindDialogInstance(id) != nullptr);
}

int DialogGetCurrentID(lua_State* L) {
    lua_settop(L, 0);
    // -1 marks that there is no current dialog; scripts see nil instead of that number.
    if (DialogManager::mCurrentId == -1) return Nil(L);
    lua_pushinteger(L, DialogManager::mCurrentId);
    return 1;
}

int DialogLineIsRunning(lua_State* L) {
    lua_settop(L, 0);
    // With a current dialog, a line runs when it has a current item or when any solo item instance
    // exists, whichever dialog that belongs to. Without one the answer widens to whether any
    // dialog is active at all.
    if (DialogInstance* current = DialogManager::GetCurrentInstance())
        return Boolean(L, current->GetCurrentItemInstance() || DialogManager::CountSoloItemInstances() > 0);
    return Boolean(L, DialogManager::IsAnyDialogActive());
}

int DialogIsSoloItemRunning(lua_State* L) {
    const int32_t id = ReadInstanceId(L, 1);
    lua_settop(L, 0);
    const DialogInstance* instance = DialogManager::FindDialogInstance(id);
    // A solo item still waiting to start counts as running, but only while the id also finds an
    // instance.
    return Boolean(L, instance && (instance->GetSoloItemInstance() || DialogManager::IsPendingSoloItem(id)));
}

int DialogIsSoloItemCutscene(lua_State* L) {
    const int32_t id = ReadInstanceId(L, 1);
    lua_settop(L, 0);
    const DialogItem* item = nullptr;
    // The pending item is asked for first and needs no instance, so a solo item that has not
    // started yet already answers from its own data. Only otherwise is the instance's running solo
    // item used.
    if (DialogManager::IsPendingSoloItem(id))
        item = DialogManager::GetPendingSoloItem(id);
    else if (const DialogInstance* instance = DialogManager::FindDialogInstance(id))
        item = instance->GetSoloItemInstance() ? instance->GetSoloItemInstance()->GetElement() : nullptr;
    // With no solo item, pending or running, the answer is false and not nil.
    return Boolean(L, item && item->mbCutscene);
}

// The item instance's item and its current exchange; null where they are missing.
DialogItem* CurrentItem(lua_State* L, DialogItemInstance** itemInstance = nullptr) {
    const DialogInstance* instance = InstanceAt(L, 1);
    lua_settop(L, 0);
    DialogItemInstance* running = instance ? instance->GetCurrentItemInstance() : nullptr;
    // Written even when nothing runs, so the caller's pointer never keeps an older value.
    if (itemInstance) *itemInstance = running;
    return running ? running->GetElement() : nullptr;
}

int DialogItemExitsDialog(lua_State* L) {
    const DialogItem* item = CurrentItem(L);
    // Nil means there is no current item; false means there is one and its exit trigger is
    // something else. Scripts that only test for truth see both alike.
    return item ? Boolean(L, item->mExitTrigger == 2) : Nil(L);
}

// The current exchange's own exit trigger: an exchange that ends the dialog says so itself.
int DialogExchangeExitsDialog(lua_State* L) {
    DialogItemInstance* running = nullptr;
    const DialogItem* item = CurrentItem(L, &running);
    // Testing item is enough to use running: CurrentItem gets the item from the running instance,
    // so a non-null item implies a non-null instance.
    const DialogExchange* exchange = item ? item->GetExchange(running->GetCurrentExchangeIndex()) : nullptr;
    return exchange ? Boolean(L, exchange->mExitTrigger == 2) : Nil(L);
}

int DialogGetInstanceActiveDlgName(lua_State* L) {
    const DialogInstance* instance = InstanceAt(L, 1);
    lua_settop(L, 0);
    // An unknown id gives empty text, not nil, so a script can use the result as a string without
    // a test.
    ScriptManager::PushText(L, instance ? instance->mActiveDialogName : String());
    return 1;
}

// DialogGetCurPlaybackController([id]): the current item's controller, else the timed text's of the dialog.
int DialogGetCurPlaybackController(lua_State* L) {
    // Only a call with exactly one argument names a dialog; any other count means the current one,
    // as does an explicit -1. A value that is not a number reads as 0, so it does not select the
    // current dialog.
    int32_t id = lua_gettop(L) == 1 ? ReadInstanceId(L, 1) : -1;
    lua_settop(L, 0);
    if (id == -1) id = DialogManager::mCurrentId;
    const DialogInstance* instance = DialogManager::FindDialogInstance(id);
    if (!instance) return Nil(L);
    const DialogItemInstance* running = instance->GetCurrentItemInstance();
    // The exchange's controller wins. A running item without one does not end the search but falls
    // through to the timed text, which is looked up under the id already resolved above, so -1
    // never reaches that lookup in place of the current dialog's id.
    if (running && running->mpExchangePBC) return Controller(L, running->mpExchangePBC.Get());
    const TimedText* text = DialogUI::FindTimedText(id);
    return Controller(L, text ? text->GetController().Get() : nullptr);
}

// DialogGetPlaybackController(id): falls back to the current dialog when the id names nothing.
int DialogGetPlaybackController(lua_State* L) {
    const DialogInstance* instance = InstanceAt(L, 1);
    lua_settop(L, 0);
    // The fallback applies after a failed lookup, so a stale id also answers for the current
    // dialog. DialogGetCurPlaybackController differs: there a stale id gives nil, and timed text
    // is considered too.
    if (!instance) instance = DialogManager::FindDialogInstance(DialogManager::mCurrentId);
    const DialogItemInstance* running = instance ? instance->GetCurrentItemInstance() : nullptr;
    return Controller(L, running ? running->mpExchangePBC.Get() : nullptr);
}

int DialogGetSoloItemChore(lua_State* L) {
    const DialogInstance* instance = InstanceAt(L, 1);
    lua_settop(L, 0);
    DialogItemInstance* solo = instance ? instance->GetSoloItemInstance() : nullptr;
    const DialogItem* item = solo ? solo->GetElement() : nullptr;
    // The exchange index comes from the solo instance, the exchange itself from its item; a
    // missing instance, item or exchange passes down as null to the single test below.
    const DialogExchange* exchange = item ? item->GetExchange(solo->GetCurrentExchangeIndex()) : nullptr;
    // The order matters: the chore is loaded before its handle is pushed, and a failure at any of
    // the three steps answers nil.
    if (!exchange || !exchange->mhChore.EnsureLoaded() || !PushHandleToScript(L, exchange->mhChore)) return Nil(L);
    return 1;
}

int DialogGetNumChoices(lua_State* L) {
    const DialogInstance* instance = InstanceAt(L, 1);
    lua_settop(L, 0);
    // -1 tells an unknown instance apart from a running one that offers 0 choices.
    lua_pushinteger(L, instance ? instance->GetNumChoices() : -1);
    return 1;
}

// The instance at 1 and the 0-based index of the 1-based choice at 2; null when either is not valid.
DialogInstance* ChoiceArguments(lua_State* L, int32_t& index) {
    DialogInstance* instance = InstanceAt(L, 1);
    const int32_t choice = ReadInstanceId(L, 2);
    lua_settop(L, 0);
    // With 3 choices, 1 to 3 pass and become 0 to 2, while 0 and 4 are refused. Text in place of
    // the number reads as 0 and is refused too. On refusal index stays untouched, so callers must
    // look at the pointer before using it.
    if (!instance || choice < 1 || choice > instance->GetNumChoices()) return nullptr;
    index = choice - 1;
    return instance;
}

int DialogSelectChoice(lua_State* L) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArguments(L, index);
    if (instance) instance->SelectChoice(index);
    // True says that the instance and the choice number were valid; SelectChoice itself reports
    // nothing here.
    return Boolean(L, instance != nullptr);
}

int DialogGetChoiceName(lua_State* L) {
    int32_t index = 0;
    const DialogInstance* instance = ChoiceArguments(L, index);
    // Empty text stands both for an invalid choice and for a choice whose name is empty.
    ScriptManager::PushText(L, instance ? instance->GetChoiceName(index) : String());
    return 1;
}

int DialogGetChoiceUserdata(lua_State* L) {
    int32_t index = 0;
    const DialogInstance* instance = ChoiceArguments(L, index);
    const Symbol data = instance ? instance->GetChoiceUserData(index) : Symbol();
    // An invalid choice and a choice without user data both end up as the empty symbol, and so as
    // nil.
    if (data.IsEmpty()) return Nil(L);
    ScriptManager::PushValue(L, &data, TypeDescriptionOf<Symbol>());
    return 1;
}

int DialogGetChoiceDispText(lua_State* L) {
    int32_t index = 0;
    const DialogInstance* instance = ChoiceArguments(L, index);
    // Bracketed passages are removed from a copy of the text, and only if the preferences do not
    // turn that off.
    ScriptManager::PushText(L, instance ? WithoutComments(instance->GetChoiceDispText(index)) : String());
    return 1;
}

int DialogGetChoiceFirstLine(lua_State* L) {
    int32_t index = 0;
    const DialogInstance* instance = ChoiceArguments(L, index);
    ScriptManager::PushText(L, instance ? WithoutComments(instance->GetChoiceFirstLine(index)) : String());
    return 1;
}

int DialogGetChoiceTexture(lua_State* L) {
    int32_t index = 0;
    const DialogInstance* instance = ChoiceArguments(L, index);
    // An invalid choice leaves an empty handle, which then goes through the same load and push
    // test as a real texture.
    const Handle<RxTexture> texture = instance ? instance->GetChoiceTexture(index) : Handle<RxTexture>();
    if (!texture.EnsureLoaded() || !PushHandleToScript(L, texture)) return Nil(L);
    return 1;
}

// The new-choice and dialog begin and end lists hold the one function named last; the others add up.
template <Callbacks& (*kList)(), bool kReplaces>
int SetCallback(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // The flag is fixed per table entry. After calls with A and then B, a replacing list holds
    // only B, while an adding list holds both and calls for both.
    if (kReplaces) {
        DialogUI::SetLuaCallback(kList(), name);
    } else {
        // Adding goes straight to the list, so the hook that releases the script callbacks is
        // registered here, before the function goes in.
        ScriptManager::AddReleaseHook(&DialogUI::ReleaseScriptCallbacks);
        kList().AddLuaFunction(name);
    }
    return 0;
}

int DialogUISetDlgTestCallback(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // This callback is a single function kept through its own setter, not one of the lists
    // SetCallback works on.
    DialogUI::SetDlgTestFunction(name);
    return 0;
}

// Each signature must match the stack slots its function reads: "nn" goes with ChoiceArguments,
// which reads 1 and 2, and whatever follows "|" is optional, as the id of DialogIsRunning is.
// SetCallback takes the list accessors as template arguments, so a list is fetched when the script
// calls, not when this table is built.
const ScriptFunctionEntry kEntries[] = {
    {"DialogIsRunning", &DialogIsRunning, "|n", ScriptEmptyAnswer::eFalse},
    {"DialogGetCurrentID", &DialogGetCurrentID, "", ScriptEmptyAnswer::eNil},
    {"DialogLineIsRunning", &DialogLineIsRunning, "", ScriptEmptyAnswer::eFalse},
    {"DialogIsSoloItemRunning", &DialogIsSoloItemRunning, "n", ScriptEmptyAnswer::eFalse},
    {"DialogIsSoloItemCutscene", &DialogIsSoloItemCutscene, "n", ScriptEmptyAnswer::eFalse},
    {"DialogItemExitsDialog", &DialogItemExitsDialog, "n", ScriptEmptyAnswer::eNil},
    {"DialogExchangeExitsDialog", &DialogExchangeExitsDialog, "n", ScriptEmptyAnswer::eNil},
    {"DialogGetInstanceActiveDlgName", &DialogGetInstanceActiveDlgName, "n", ScriptEmptyAnswer::eEmptyText},
    {"DialogGetCurPlaybackController", &DialogGetCurPlaybackController, "|n", ScriptEmptyAnswer::eNil},
    {"DialogGetPlaybackController", &DialogGetPlaybackController, "n", ScriptEmptyAnswer::eNil},
    {"DialogGetSoloItemChore", &DialogGetSoloItemChore, "n", ScriptEmptyAnswer::eNil},
    {"DialogGetNumChoices", &DialogGetNumChoices, "n", ScriptEmptyAnswer::eDefaultResult},
    {"DialogSelectChoice", &DialogSelectChoice, "nn", ScriptEmptyAnswer::eFalse},
    {"DialogGetChoiceName", &DialogGetChoiceName, "nn", ScriptEmptyAnswer::eEmptyText},
    {"DialogGetChoiceUserdata", &DialogGetChoiceUserdata, "nn", ScriptEmptyAnswer::eNil},
    {"DialogGetChoiceDispText", &DialogGetChoiceDispText, "nn", ScriptEmptyAnswer::eEmptyText},
    {"DialogGetChoiceFirstLine", &DialogGetChoiceFirstLine, "nn", ScriptEmptyAnswer::eEmptyText},
    {"DialogGetChoiceTexture", &DialogGetChoiceTexture, "nn", ScriptEmptyAnswer::eNil},
    {"DialogUISetNewChoiceCallback", &SetCallback<&DialogUI::NewChoiceCallbacks, true>, "s", ScriptEmptyAnswer::eNothing},
    {"DialogUISetDlgBeginCallback", &SetCallback<&DialogUI::DlgBeginCallbacks, true>, "s", ScriptEmptyAnswer::eNothing},
    {"DialogUISetDlgEndCallback", &SetCallback<&DialogUI::DlgEndCallbacks, true>, "s", ScriptEmptyAnswer::eNothing},
    {"DialogUISetBranchBeginCallback", &SetCallback<&DialogUI::BranchBeginCallbacks, false>, "s",
     ScriptEmptyAnswer::eNothing},
    {"DialogUISetBranchEndCallback", &SetCallback<&DialogUI::BranchEndCallbacks, false>, "s",
     ScriptEmptyAnswer::eNothing},
    {"DialogUISetItemBeginCallback", &SetCallback<&DialogUI::ItemBeginCallbacks, false>, "s",
     ScriptEmptyAnswer::eNothing},
    {"DialogUISetItemEndCallback", &SetCallback<&DialogUI::ItemEndCallbacks, false>, "s", ScriptEmptyAnswer::eNothing},
    {"DialogUISetExchangeBeginCallback", &SetCallback<&DialogUI::ExchangeBeginCallbacks, false>, "s",
     ScriptEmptyAnswer::eNothing},
    {"DialogUISetExchangeEndCallback", &SetCallback<&DialogUI::ExchangeEndCallbacks, false>, "s",
     ScriptEmptyAnswer::eNothing},
    {"DialogUISetDlgTestCallback", &DialogUISetDlgTestCallback, "s", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaDialogStateDetail

// In C++ a namespace-scope const is private to its file unless an extern declaration comes first,
// so the header that declares this list must stay included for other files to link to it.
const ScriptFunctionList gDialogStateScriptFunctions{nullptr, LuaDialogStateDetail::kEntries};
