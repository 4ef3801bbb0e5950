/*
 * Runs either a dialog or a single solo item out of one dialog resource, and holds the background
 * chores started along the way. RunDialog or RunSoloItem starts it, Update advances it, and Finish
 * tells the listeners when it ends or has nothing to run. The active dialog is remembered by name
 * and looked up again on each request, because scripts may replace its instance. Choice queries go
 * to the active dialog's current branch. Hooks, scripts and callbacks may delete the instance, so
 * Update and Finish hold a copy of a shared alive flag that the destructor lowers.
 */
#include "GameEngine/dialog/DialogInstance.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ActingRuntime.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/scene/Subtitle.h"

namespace {
bool IsDialogItemUnspoken(int32_t id) {
    const DialogInstance* instance = DialogManager::FindDialogInstance(id);
    // An id with no instance behind it counts as not unspoken.
    return instance && !instance->IsItemSpoken();
}
} // namespace

void InstallDialogSubtitleReads() { Subtitle::spIsDialogItemUnspoken = &IsDialogItemUnspoken; }

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, NewChoiceFunction onNewChoice)
    : mhDialogResource(resource), mpNewChoiceCallback(onNewChoice), mpAlive(std::make_shared<bool>(true)) {
    InstallDialogSubtitleReads();
    // Locks the resource's record for this instance's lifetime; the destructor takes the count
    // back.
    if (HandleObjectInfo* record = mhDialogResource.GetHandleObjectInfo()) record->ModifyLockCount(1);
}

// The order matters. The alive flag drops first, so an Update or Finish further up the stack sees
// it on return. Background chores are stopped before mbDestroying is set, because PopBGChore does
// nothing afterwards. Once it is set, dialog and solo instances being deleted can no longer start
// or pop chores.
DialogInstance::~DialogInstance() {
    *mpAlive = false;
    ActingRuntime::StopActingForOwner(mInstanceID);
    StopAllBGChores();
    mbDestroying = true;
    ClearDialogInstances();
    // The member is null before the delete begins, so code reached from the item's destructor does
    // not find it.
    delete std::exchange(mpSoloItemInstance, nullptr);
    mBGChores.clear();
    mActiveDialogName.clear();
    mFinishedCallbacks.Clear();
    if (HandleObjectInfo* record = mhDialogResource.GetHandleObjectInfo()) record->ModifyLockCount(-1);
}

DialogResource* DialogInstance::LoadedResource() const {
    return mhDialogResource.EnsureLoaded() ? mhDialogResource.GetObject() : nullptr;
}

// Refuses while a solo item exists. A resource that does not load or a dialog it lacks ends the
// instance through Finish, so listeners still hear of it.
void DialogInstance::RunDialog(const String& dialogName, const String& startBranchName) {
    if (mpSoloItemInstance) {
        ConsoleMessage(0, kDialogSystemChannel, "Dialog \"%s\" cannot run while a solo item runs", dialogName.c_str());
        return;
    }
    DialogResource* resource = LoadedResource();
    if (!resource) {
        Finish();
        return;
    }
    if (!resource->FindDialog(dialogName)) {
        // Nothing to run: the instance ends at once, as for a resource that does not load.
        ConsoleMessage(0, kDialogSystemChannel, "Error, unable to find dialog \"%s\"", dialogName.c_str());
        Finish();
        return;
    }
    mActiveDialogName = dialogName;
    DialogDialogInstance* dialog = nullptr;
    // An instance already held for the name is used as it is, and startBranchName then has no
    // effect. That is how a branch set beforehand with SetActiveBranch is kept.
    if (const auto found = mDialogInstances.find(dialogName); found != mDialogInstances.end())
        dialog = found->second;
    else
        dialog = CreateDialogInstance(dialogName, startBranchName);
    if (dialog) dialog->BeginRun();
}

DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& dialogName, const String& startBranchName) {
    DialogResource* resource = LoadedResource();
    DialogDialog* dialog = resource ? resource->FindDialog(dialogName) : nullptr;
    if (!dialog) return nullptr;
    auto* instance = new DialogDialogInstance(dialog, String(), mInstanceID, kDialogPriority, startBranchName);
    // An instance under the same name is deleted and its slot reused, so pointers to the old one
    // must not be kept across this call.
    if (const auto found = mDialogInstances.find(dialogName); found != mDialogInstances.end()) {
        delete found->second;
        found->second = instance;
    } else {
        mDialogInstances.emplace(dialogName, instance);
    }
    return instance;
}

void DialogInstance::RunSoloItem(const String& itemName) {
    // Refuses as soon as the map holds an instance, whether or not a dialog is active.
    if (!mDialogInstances.empty()) {
        ConsoleMessage(0, kDialogSystemChannel, "Solo item \"%s\" cannot run beside a dialog", itemName.c_str());
        return;
    }
    DialogResource* resource = LoadedResource();
    DialogItem* item = resource ? resource->FindSoloItem(itemName, false) : nullptr;
    if (item) {
        // A temporary instance tests whether the item may run before the current solo instance is
        // given up. An item that may not run is treated like one that is missing.
        DialogItemInstance probe(item, String(), mInstanceID, kDialogPriority);
        if (!probe.CanExecute()) item = nullptr;
    }
    if (!item) {
        Finish();
        return;
    }
    delete std::exchange(mpSoloItemInstance, nullptr);
    mpSoloItemInstance = new DialogItemInstance(item, String(), mInstanceID, kDialogPriority);
    mpSoloItemInstance->Begin();
}

void DialogInstance::Update() {
    // No tokens to take for a step that does nothing (their counts are atomic, and most of a frame of waiting
    // items).
    if (IsWaitingSoloItem()) return;
    // The copied pointer keeps the flag readable after this instance is gone; the member itself
    // could not be read then.
    const std::shared_ptr<bool> alive = mpAlive;
    if (sOnUpdate) {
        // A copy: the hook may be replaced by what it calls.
        const std::function<void(DialogInstance&)> hook = sOnUpdate;
        hook(*this);
        // The hook may have deleted this instance, and from then on no member may be touched.
        if (!*alive) return;
    }
    if (DialogDialogInstance* active = GetActiveDialogInstance()) {
        active->Update();
        if (!*alive) return;
        // Found again: a script may have cleared or replaced the dialog instances.
        if (GetActiveDialogInstance() == active && active->IsFinished()) {
            // Cleared before Finish, so its callbacks no longer find the finished dialog's
            // instance.
            ClearDialogInstances();
            Finish();
        }
    }
    if (DialogItemInstance* solo = mpSoloItemInstance) {
        const std::shared_ptr<bool> soloAlive = solo->AliveToken();
        solo->Update();
        // Three things can have happened during the item's update: this instance was deleted, the
        // item was deleted, or another item took its place. In each case solo must not be used
        // further.
        if (!*alive || !*soloAlive || solo != mpSoloItemInstance) return;
        String link;
        // GetExit fills a link as well, which is not followed here: a solo item's exit simply ends
        // the instance.
        if (solo->GetExit(link)) {
            mpSoloItemInstance = nullptr;
            delete solo;
            Finish();
        }
    }
}

void DialogInstance::Finish() {
    const std::shared_ptr<bool> alive = mpAlive;
    // Callbacks receive the address of this local copy, which stays valid even if one of them
    // deletes the instance. While they run, mbFinished has not been set yet.
    const int32_t id = mInstanceID;
    mFinishedCallbacks.CallInt32(&id);
    if (!*alive) return;
    mbFinished = true;
    mActiveDialogName.clear();
}

void DialogInstance::ClearDialogInstances() {
    // The map is emptied before the deletes, so a destructor that looks up a dialog finds an empty
    // map, not one that is being walked.
    std::map<String, DialogDialogInstance*> doomed;
    doomed.swap(mDialogInstances);
    for (auto& entry : doomed) delete entry.second;
}

// Null with no active name and also when the name's instance has been cleared, so callers must
// test the result each time.
DialogDialogInstance* DialogInstance::GetActiveDialogInstance() const {
    if (mActiveDialogName.empty()) return nullptr;
    const auto found = mDialogInstances.find(mActiveDialogName);
    return found == mDialogInstances.end() ? nullptr : found->second;
}

DialogBranchInstance* DialogInstance::GetCurrentBranchInstance() const {
    DialogDialogInstance* active = GetActiveDialogInstance();
    return active ? active->TopBranchInstance() : nullptr;
}

DialogItemInstance* DialogInstance::GetCurrentItemInstance() const {
    // A solo item takes precedence over the active dialog's item.
    if (mpSoloItemInstance) return mpSoloItemInstance;
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    return branch ? branch->mpItemInstance : nullptr;
}

void DialogInstance::EndCurrentExchange() {
    // The count goes up even when no item is there to be told.
    ++mEndedExchanges;
    if (DialogItemInstance* item = GetCurrentItemInstance()) item->OnExchangeEnded(true);
}

DialogDialogInstance* DialogInstance::FindDialogInstanceNoCase(const String& dialogName) const {
    // Compares the name of the dialog element, not the map key, because the caller's spelling may
    // differ in case from the one it was stored under.
    for (const auto& [key, instance] : mDialogInstances)
        if (instance->GetElement() && instance->GetElement()->mName.EqualsNoCase(dialogName)) return instance;
    return nullptr;
}

// Readies a dialog at a branch without running it: neither the active name is set nor BeginRun
// called, so a later RunDialog with the same name picks this instance up.
bool DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName) {
    DialogResource* resource = LoadedResource();
    DialogDialog* dialog = resource ? resource->FindDialog(dialogName) : nullptr;
    if (!dialog) {
        ConsoleMessage(0, kDialogSystemChannel, "SetActiveBranch could not find dialog \"%s\"", dialogName.c_str());
        return false;
    }
    DialogDialogInstance* instance = FindDialogInstanceNoCase(dialogName);
    if (!instance) instance = CreateDialogInstance(dialogName, String());
    if (!instance) return false;
    instance->SetBranch(branchName);
    // Success is judged by the result: no branch on top after SetBranch means the name was not
    // found. An instance created above stays in the map even then.
    if (!instance->TopBranchInstance()) {
        ConsoleMessage(0, kDialogSystemChannel, "SetActiveBranch could not find branch \"%s\" in dialog \"%s\"",
                       branchName.c_str(), dialogName.c_str());
        return false;
    }
    return true;
}

int32_t DialogInstance::GetNumChoices() const {
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    // With no active dialog or no branch on top there are no choices; the queries below likewise
    // answer with empty values.
    return branch ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDispText(int32_t index) const {
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    return branch ? branch->GetChoiceDispText(index) : String();
}

String DialogInstance::GetChoiceFirstLine(int32_t index) const {
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    return branch ? branch->GetChoiceFirstLine(index) : String();
}

String DialogInstance::GetChoiceName(int32_t index) const {
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    return branch ? branch->GetChoiceName(index) : String();
}

Handle<RxTexture> DialogInstance::GetChoiceTexture(int32_t index) const {
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    return branch ? branch->GetChoiceTexture(index) : Handle<RxTexture>();
}

Symbol DialogInstance::GetChoiceUserData(int32_t index) const {
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    return branch ? branch->GetChoiceUserData(index) : Symbol();
}

void DialogInstance::SelectChoice(int32_t index) {
    if (DialogBranchInstance* branch = GetCurrentBranchInstance()) branch->SelectChoice(index);
}

void DialogInstance::NotifyNewChoices() {
    if (mpNewChoiceCallback) mpNewChoiceCallback(mInstanceID);
}

const DialogInstance::BGChoreState* DialogInstance::FindBGChore(const Symbol& chore) const {
    const auto found = mBGChores.find(chore);
    // Points into the map and is valid until PopBGChore erases the entry.
    return found == mBGChores.end() ? nullptr : &found->second;
}

// Pushes of the same chore share one controller and stack their priorities. Pushed at 100 and then
// 300 it plays once at 300; one pop brings it back to 100, and the second ends it. The latest push
// decides, not the highest.
void DialogInstance::PushBGChore(const Symbol& chore, int32_t priority) {
    if (mbDestroying) return;
    auto found = mBGChores.find(chore);
    if (found == mBGChores.end()) {
        found = mBGChores.emplace(chore, BGChoreState()).first;
        Handle<Chore> handle(chore);
        Chore* loaded = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
        const bool fades = loaded && loaded->mFlags.Test(Chore::eBackgroundFade);
        // Set just around CreateInstance, so code running inside it can tell which dialog instance
        // starts the chore; reset to -1 right after.
        gCurrentDialogInstanceID = mInstanceID;
        Ptr<PlaybackController> controller(new PlaybackController());
        found->second.mChorePBC = controller;
        if (controller && loaded) {
            loaded->CreateInstance(priority, nullptr, controller.Get(), false);
            if (loaded->mFlags.Test(Chore::eBackgroundLoop))
                controller->mFlags |= PlaybackController::eFlagLooping;
            else
                controller->mFlags &= ~PlaybackController::eFlagLooping;
        }
        gCurrentDialogInstanceID = -1;
        if (controller) {
            controller->SetPriority(priority);
            if (fades)
                controller->FadeIn(Chore::GetBackgroundFadeTime(), 0);
            else
                controller->Play();
        }
    } else if (found->second.mChorePBC) {
        found->second.mChorePBC->SetPriority(priority);
    }
    // Recorded even when the chore did not load, so that each push has its matching pop.
    found->second.mPriorityStack.Push(priority);
}

void DialogInstance::PopBGChore(const Symbol& chore) {
    if (mbDestroying) return;
    const auto found = mBGChores.find(chore);
    if (found == mBGChores.end()) return;
    BGChoreState& state = found->second;
    if (state.mPriorityStack.GetSize() > 0) state.mPriorityStack.Pop();
    if (state.mPriorityStack.GetSize() > 0) {
        // The priority below the popped one takes over again.
        if (state.mChorePBC) state.mChorePBC->SetPriority(state.mPriorityStack[state.mPriorityStack.GetSize() - 1]);
        return;
    }
    // Moved out first because the erase destroys the entry that state refers to. Fading or killing
    // then happens with the chore already out of the map.
    Ptr<PlaybackController> controller = std::move(state.mChorePBC);
    mBGChores.erase(found);
    if (!controller) return;
    Handle<Chore> handle(chore);
    Chore* loaded = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    if (loaded && loaded->mFlags.Test(Chore::eBackgroundFade))
        controller->FadeOut(Chore::GetBackgroundFadeTime(), 0);
    else
        controller->Kill();
}

void DialogInstance::StopAllBGChores() {
    DCArray<Symbol> keys;
    // The keys are copied because PopBGChore may erase the entry the loop would be standing on.
    for (const auto& entry : mBGChores) keys.Push(entry.first);
    for (const Symbol& key : keys) {
        ConsoleMessage(2, nullptr, "Dialog %d stops background chore %s", mInstanceID, key.AsString().c_str());
        PopBGChore(key);
    }
}

void MetaTypeSetUp<DialogInstance::InstanceID>::Describe(MetaTypeBuilder<DialogInstance::InstanceID>& b) {
    b.Lifetime(&MetaLifetime<DialogInstance::InstanceID>::kTable);
    b.Member("mID", &DialogInstance::InstanceID::mID);
}
