/*
 * Runs the shared part of a live dialog element: it pushes and pops the element's background chore
 * on the owning dialog instance, keeps the element's state as an embedded set in the manager's
 * runtime state, and runs its scripts. State is keyed by instance name, so it can outlast the
 * instance. The owner is looked up by id at each use and may be gone.
 */
#include "GameEngine/dialog/DialogBaseInstance.h"

#include "GameEngine/dialog/DialogBase.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

DialogElementInstance::DialogElementInstance(DialogBase* element, const String& name, int32_t dialogInstanceId,
                                             int32_t priority)
    : mpBaseElement(element), mInstanceName(name), mDialogInstanceID(dialogInstanceId), mPriority(priority),
      mpAlive(std::make_shared<bool>(true)) {
    // An element with UID 1042 and no given name keeps its state under "1042".
    if (mInstanceName.empty() && element) mInstanceName = String(std::to_string(element->mUID).c_str());
}

DialogElementInstance::~DialogElementInstance() {
    *mpAlive = false;
    // Deleted mid-run (a script jumped or stopped): the push is still popped once.
    StopBGChore();
    PropertySet* state = DialogManager::GetRuntimeStateSet().GetObject();
    if (!state) return;
    const Symbol key(mInstanceName);
    PropertySet* own = state->GetEmbeddedPropertySet(key, false);
    if (!own) return;
    // State with keys of its own stays and its name is noted for later pruning; an empty set is
    // removed at once.
    if (own->GetNumKeys(false) > 0)
        DialogManager::AddStateKeyToPrune(mInstanceName);
    else
        state->RemoveKey(key);
}

bool DialogElementInstance::StartBGChore() {
    if (mbBGChoreStarted || !mpBaseElement) return mbBGChoreStarted;
    Handle<Chore> chore = mpBaseElement->GetBackgroundChore(false);
    if (!chore.EnsureLoaded() || !chore.GetObject()) return false;
    DialogInstance* owner = GetOwner();
    if (!owner) return false;
    const Symbol name = chore.GetObjectName();
    // Without the version 2 behaviour, a chore the owner already has is not pushed again. The
    // element then counts as started but not as pusher, so StopBGChore will not pop a chore that
    // another element pushed.
    if ((DialogManager::mBehaviorFlags & DialogManager::eDialogBehavior_BGChoreVersion2) ||
        !owner->HasBGChore(name)) {
        owner->PushBGChore(name, mPriority);
        mbPushedBGChore = true;
    }
    mbBGChoreStarted = true;
    return true;
}

void DialogElementInstance::StopBGChore() {
    if (!mbPushedBGChore || !mpBaseElement) return;
    // Cleared before the pop, so a second call, such as the destructor's, does nothing.
    // mbBGChoreStarted stays set, and a later StartBGChore does not push again.
    mbPushedBGChore = false;
    if (DialogInstance* owner = GetOwner())
        owner->PopBGChore(mpBaseElement->GetBackgroundChore(false).GetObjectName());
}

PropertySet* DialogElementInstance::GetRuntimeProps(bool create) {
    PropertySet* state = DialogManager::GetRuntimeStateSet().GetObject();
    if (!state) return nullptr;
    const Symbol key(mInstanceName);
    PropertySet* own = state->GetEmbeddedPropertySet(key, false);
    if (own || !create) return own;
    state->SetKeyValue(key, PropertySet(), true);
    // Looked up again so that the caller gets the set held by the state, not the temporary passed
    // in.
    return state->GetEmbeddedPropertySet(key, false);
}

PropertySet* DialogElementInstance::GetDefaults() const {
    return mpBaseElement ? mpBaseElement->GetDefaultPropertySet().GetObjectIfPresent() : nullptr;
}

bool DialogElementInstance::HasRuntimeProps() const {
    PropertySet* state = DialogManager::GetRuntimeStateSet().GetObject();
    return state && state->GetEmbeddedPropertySet(Symbol(mInstanceName), false) != nullptr;
}

DialogInstance* DialogElementInstance::GetOwner() const {
    return DialogManager::FindDialogInstance(mDialogInstanceID);
}

bool DialogElementInstance::RunScript(const String& text) {
    if (text.empty()) return *mpAlive;
    // The script may delete this instance, so the token is held in a local: reading mpAlive
    // afterwards would touch freed memory.
    const std::shared_ptr<bool> alive = mpAlive;
    ScriptManager::ExecuteString(text);
    return *alive;
}
