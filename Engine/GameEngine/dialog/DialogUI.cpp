/*
 * Keeps the one object that owns the timed texts on screen and the script callbacks for dialog
 * events. The object is made on the first Get(), and the static methods reach its state through
 * that call. Texts enter through AddTimedText, may be finished early per dialog instance, and are
 * deleted by Update once they report being done. Script functions are held as references that must
 * be given back, which the release hook does for the whole object. The free functions at the end
 * bind and call script functions and write the choice module's default properties.
 */
#include "GameEngine/dialog/DialogUI.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/TimedText.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/text/Font.h"

namespace {

uint32_t gTimedTextFlags = 0;

} // namespace

DialogUI& DialogUI::Get() {
    if (!spInstance) Create();
    return *spInstance;
}

void DialogUI::Create() {
    if (!spInstance) spInstance = new DialogUI();
}

void DialogUI::Destroy() {
    // Still published while its destructor runs: the timed texts it deletes may ask for it.
    delete spInstance;
    // Cleared only after the delete: DeleteAllTimedTexts goes through Get(), which would build a
    // second object and empty that one's list if the pointer were already null.
    spInstance = nullptr;
}

DialogUI::~DialogUI() {
    DeleteAllTimedTexts();
    if (mDlgTestFunction) ScriptManager::ReleaseReference(mDlgTestFunction);
}

void DialogUI::SetLuaCallback(Callbacks& list, const String& functionName) {
    ScriptManager::AddReleaseHook(&DialogUI::ReleaseScriptCallbacks);
    // Emptying first makes this a replacement: the list ends up with this one function.
    list.Clear();
    list.AddLuaFunction(functionName);
}

void DialogUI::SetDlgTestFunction(const String& name) {
    ScriptManager::AddReleaseHook(&DialogUI::ReleaseScriptCallbacks);
    DialogUI& ui = Get();
    // The old reference goes back before the slot is overwritten, or nothing could release it
    // later. Zero stands for no function.
    if (ui.mDlgTestFunction) ScriptManager::ReleaseReference(ui.mDlgTestFunction);
    ui.mDlgTestFunction = ScriptManager::FindGlobalFunction(name);
}

bool DialogUI::CallDlgTestFunction(const String& first, const String& second) {
    const int32_t reference = Get().mDlgTestFunction;
    if (!reference) return false;
    ScriptManager::CallReference(reference, first, second);
    return true;
}

void DialogUI::ReleaseScriptCallbacks() {
    // Tests the pointer instead of calling Get(), so a release does not create the object just to
    // empty it.
    if (!spInstance) return;
    DialogUI& ui = *spInstance;
    ForgetDlgTestFunction();
    for (Callbacks* list : {&ui.mNewChoiceCallbacks, &ui.mDlgBeginCallbacks, &ui.mDlgEndCallbacks,
                            &ui.mBranchBeginCallbacks, &ui.mBranchEndCallbacks, &ui.mItemBeginCallbacks,
                            &ui.mItemEndCallbacks, &ui.mExchangeBeginCallbacks, &ui.mExchangeEndCallbacks})
        list->Clear();
}

// The array owns the new text and the caller only borrows it. Null means the array could not take
// it, and the text is already deleted.
TimedText* DialogUI::AddTimedText(int32_t instanceId, DialogExchange* exchange) {
    DialogUI& ui = Get();
    DCArray<TimedText*>& texts = ui.mTimedTexts;
    auto* text = new TimedText(instanceId, exchange);
    if (!texts.Push(text)) {
        delete text;
        return nullptr;
    }
    return text;
}

TimedText* DialogUI::FindTimedText(int32_t instanceId) {
    for (TimedText* text : Get().mTimedTexts)
        if (text->GetDialogInstanceId() == instanceId) return text;
    return nullptr;
}

// Compares addresses without touching the text, so a pointer whose text may be gone can be asked
// about.
bool DialogUI::HoldsTimedText(const TimedText* text) {
    for (const TimedText* held : Get().mTimedTexts)
        if (held == text) return true;
    return false;
}

void DialogUI::EndTimedTexts(int32_t instanceId) {
    // Finishing may run callbacks that delete timed texts: the walk goes by index over what is left.
    DCArray<TimedText*>& texts = Get().mTimedTexts;
    for (int32_t i = 0; i < texts.GetSize(); ++i) {
        TimedText* text = texts[i];
        if (text->GetDialogInstanceId() != instanceId) continue;
        text->Finish();
        // If Finish removed this text, its slot holds the next one and must be visited again. With
        // A, B, C and A gone at index 0, B now sits there: i drops to -1 and the loop brings it
        // back to 0. The old pointer is only compared here, not followed.
        if (i < texts.GetSize() && texts[i] != text) --i;
    }
}

void DialogUI::DeleteAllTimedTexts() {
    DCArray<TimedText*>& texts = Get().mTimedTexts;
    // Size and first element are read afresh each round, because a destructor may change the
    // array.
    while (!texts.IsEmpty()) {
        TimedText* text = texts[0];
        texts.RemoveElement(0);
        delete text;
    }
}

void DialogUI::Update() {
    // A deleted text may run callbacks that delete others: each is taken off the array before it goes.
    for (int32_t i = 0; i < mTimedTexts.GetSize();) {
        TimedText* text = mTimedTexts[i];
        if (!text->IsDone()) {
            ++i;
            continue;
        }
        // The index stays put, since another text now fills this place.
        mTimedTexts.RemoveElement(i);
        delete text;
    }
}

uint32_t* GetTimedTextFlags() { return &gTimedTextFlags; }

// The slot must come in as zero or as a reference this call may release. An unknown name leaves it
// at zero, with a console message.
void BindLuaFunctionByName(const String& name, int32_t& slot, const char* caller) {
    if (slot) ScriptManager::ReleaseReference(slot);
    slot = ScriptManager::FindGlobalFunction(name);
    if (!slot) ConsoleMessage(0, nullptr, "non-existant lua function passed to %s", caller ? caller : "");
}

bool CallLuaFunctionWithInt(int32_t reference, int32_t value) {
    if (!reference) return false;
    // The number travels as decimal text, so 7 arrives as "7". True means only that there was a
    // function to call.
    ScriptManager::CallReference(reference, String::Format("%d", value));
    return true;
}

bool CreateDialogChoiceModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    const char* const parents[] = {"module_selectable.prop", "module_text.prop"};
    const String fileName("module_dialog_choice.prop");
    PropertySet defaults;
    for (const char* parent : parents) defaults.mParentList.push_back(Handle<PropertySet>(parent));
    defaults.SetKeyValue(Symbol("Game Selectable"), true, true);
    defaults.SetKeyValue(Symbol("Text Font"), Handle<Font>("Comic Sans MS_12.font"), true);
    defaults.SetKeyValue(Symbol("Text String"), String("Dialog Choice"), true);
    if (!LoadPropertySetFromLocation(location, fileName, defaults)) return false;

    // A file that was there already gained only the keys: the parents it lacks go at the back of its list.
    Handle<PropertySet> stored(location->GetAddress().Assign(Symbol(fileName)));
    PropertySet* set = stored.GetObject();
    // The file step has succeeded by now, so a set that cannot be fetched still counts as success.
    if (!set) return true;
    bool changed = false;
    for (const char* parent : parents) {
        bool present = false;
        // Parents are matched by name, so one already listed is not added twice.
        for (const Handle<PropertySet>& held : set->GetParentList()) present = present || held.GetObjectName() == Symbol(parent);
        if (present) continue;
        set->mParentList.push_back(Handle<PropertySet>(parent));
        changed = true;
    }
    // Saves only when a parent was added. If the file listed just module_text.prop,
    // module_selectable.prop goes behind it and the save's result is the answer.
    return !changed || stored.Save();
}
