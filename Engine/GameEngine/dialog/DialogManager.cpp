/*
 * Starts, steps and ends dialog instances, which move through three static stores: one staged
 * foreground start, the map of pending solo items and the running map. StartDialog and
 * ContinueDialog fill the first two, Update steps the running map and deletes what has finished,
 * and PromoteStaged then moves the waiting starts in and sets them going. A version counter tells
 * the walk in Update when the running map has changed under it. A depth counter and a flag put off
 * a request to delete everything until the outermost update has ended.
 */
#include "GameEngine/dialog/DialogManager.h"

#include <climits>
#include <utility>

#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/script/ScriptManager.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr const char* kDialogManagerChannel = "Dialog System";
constexpr const char* kRuntimeStateSetName = "runtime_dialog_logic.prop";

// The wrap is tested before the step, since INT_MAX + 1 would overflow. It lands on 1, not 0,
// because ids of 0 and below stand for no dialog.
int32_t NextCandidate(int32_t id) { return id == INT_MAX ? 1 : id + 1; }

} // namespace

// Takes the first id from mNextId on that the running map does not hold and leaves mNextId one
// past it: with mNextId at 5 and both 5 and 6 running, it returns 7 and leaves 8.
int32_t DialogManager::AllocateId() {
    int32_t candidate = mNextId;
    // mNextId is public and may hold anything. An id of 0 or less would read as no dialog in
    // GetCurrentInstance, so the count starts again at 1.
    if (candidate <= 0) candidate = 1;
    while (mInstances.count(candidate)) candidate = NextCandidate(candidate);
    mNextId = NextCandidate(candidate);
    return candidate;
}

int32_t DialogManager::StartDialogByResourceName(const String& resourceName, const String& name,
                                                 const String& branch) {
    return StartDialog(Handle<DialogResource>(resourceName), name, branch);
}

// Everything that can fail is checked before anything changes: a refused start uses up no id and
// leaves the current dialog and the staged start as they were.
int32_t DialogManager::StartDialog(const Handle<DialogResource>& resource, const String& name,
                                   const String& branch) {
    DialogResource* loaded = resource.EnsureLoaded() ? resource.GetObject() : nullptr;
    if (!loaded) {
        ConsoleMessage(0, kDialogManagerChannel, "The dialog resource for \"%s\" does not load", name.c_str());
        return -1;
    }
    DialogDialog* dialog = loaded->FindDialog(name);
    // The solo item is found whether or not its rule passes, so a rule does not decide here if the
    // item may start.
    DialogItem* item = loaded->FindSoloItem(name, false);
    // The two tests are equal when the name was found twice or not at all. A non-null dialog then
    // tells the two cases apart for the message.
    if ((dialog != nullptr) == (item != nullptr)) {
        ConsoleMessage(0, kDialogManagerChannel, dialog ? "\"%s\" is both a dialog and a solo item of \"%s\""
                                           : "\"%s\" is neither a dialog nor a solo item of \"%s\"",
                       name.c_str(), loaded->mName.c_str());
        return -1;
    }
    const int32_t id = AllocateId();
    auto* instance = new DialogInstance(resource, &DialogManager::OnInstanceNewChoice);
    instance->mInstanceID = id;
    if (dialog) {
        // The old dialog is told to finish, and its entry stays in the running map until an update
        // removes it. Update deletes finished instances before it promotes the new start.
        if (mCurrentId != -1 && FindDialogInstance(mCurrentId)) StopDialog(mCurrentId);
        // There is one staging slot. Of two foreground starts made between updates the later one
        // wins, and the earlier instance is deleted without having begun.
        DiscardStaged();
        mStaged = Staged{id, instance, name, branch, false};
    } else {
        // Solo items wait side by side under their ids and leave the current dialog alone. The
        // branch name plays no part for them.
        mPending[id] = Pending{instance, name};
    }
    return id;
}

// The lookup covers the running map alone: the id of a start that is still staged or pending
// answers false.
bool DialogManager::ContinueDialog(int32_t id, const String& dialogName, const String& branchName) {
    const auto found = mInstances.find(id);
    if (found == mInstances.end()) return false;
    DialogInstance* instance = found->second;
    // Asking the current dialog to enter the dialog it is already in counts as done and stages
    // nothing, so a start staged earlier also stays.
    if (id == mCurrentId) {
        const DialogDialogInstance* active = instance->GetActiveDialogInstance();
        if (active && active->GetElement() && active->GetElement()->mName.EqualsNoCase(dialogName)) {
            ConsoleMessage(0, kDialogManagerChannel, "Dialog %d already runs \"%s\"", id, dialogName.c_str());
            return true;
        }
    }
    DiscardStaged();
    mStaged = Staged{id, instance, dialogName, branchName, true};
    return true;
}

// A continuation's instance stays: it is also in the running map.
void DialogManager::DiscardStaged() {
    if (mStaged.mId == -1) return;
    if (!mStaged.mbIsContinuation) delete mStaged.mpInstance;
    // The reset puts mId back to -1, so a second call returns at once and cannot delete the
    // instance twice.
    mStaged = {};
}

bool DialogManager::StopDialog(int32_t id) {
    if (const auto found = mInstances.find(id); found != mInstances.end()) {
        found->second->Finish();
        return true;
    }
    // An empty slot has mId -1 too. Without the first test, StopDialog(-1) would match it and
    // report success.
    if (id != -1 && id == mStaged.mId) {
        DiscardStaged();
        return true;
    }
    if (const auto found = mPending.find(id); found != mPending.end()) {
        DialogInstance* instance = found->second.mpInstance;
        // The entry goes before the instance, so a lookup made while the instance is being
        // destroyed no longer finds it.
        mPending.erase(found);
        delete instance;
        return true;
    }
    return false;
}

void DialogManager::StopAll() {
    // Running instances are asked to finish and keep their entries, so a walk in progress in
    // Update is not disturbed.
    for (auto& [id, instance] : mInstances) instance->Finish();
    DiscardStaged();
    while (!mPending.empty()) {
        DialogInstance* instance = mPending.begin()->second.mpInstance;
        mPending.erase(mPending.begin());
        delete instance;
    }
}

// One frame in a fixed order: empty state keys go, running instances are stepped, finished ones
// are deleted and reported, waiting starts are promoted, and last comes a delete of everything if
// one was asked for meanwhile.
void DialogManager::Update() {
    // With the other system enabled nothing is stepped or promoted, so starts already staged keep
    // waiting.
    if (IsDlg20SystemEnabled()) return;

    if (!mStateKeysToPrune.IsEmpty()) {
        Handle<PropertySet> state = GetRuntimeStateSet();
        if (PropertySet* set = state.GetObject()) {
            for (const String& name : mStateKeysToPrune) {
                const Symbol key(name);
                PropertySet* value = set->GetEmbeddedPropertySet(key, false);
                // A key goes only if its embedded set holds no keys. One that has been filled
                // since it was queued stays, and it leaves the queue either way.
                if (value && value->GetNumKeys(false) == 0) set->RemoveKey(key);
            }
        }
        mStateKeysToPrune.Clear();
    }

    // Above 0 this makes DeleteAllInstances wait. It passes 1 when something run by a step or a
    // callback calls Update again.
    ++sUpdateDepth;
    // The walk steps a copy of the running map and finds each instance again once the map has changed: a
    // step may stop or start dialogs (which only mark or stage), and a script it runs may ask for every
    // instance to go (which waits for the walk). The outer walk keeps its copy between frames, so a frame
    // without changes neither allocates nor searches.
    std::vector<std::pair<int32_t, DialogInstance*>>& finished = sFinished;
    // Nested updates share this list. Each works on the entries from its own base on and cuts the
    // list back at the end: with two entries noted outside, a nested update starts at index 2 and
    // leaves two behind.
    const size_t finishedBase = finished.size();
    const bool outer = sUpdateDepth == 1;
    std::vector<std::pair<int32_t, DialogInstance*>>& walk = outer ? sSnapshot : sNestedWalk;
    const size_t walkBase = outer ? 0 : walk.size();
    // The outer copy is rebuilt only when the map has changed since it was taken. The stored
    // version starts at the largest value, so the first frame builds it. A nested update appends
    // its own copy behind those of the updates around it.
    if (!outer || sSnapshotVersion != sInstancesVersion) {
        walk.resize(walkBase);
        for (const auto& entry : mInstances) walk.emplace_back(entry.first, entry.second);
        if (outer) sSnapshotVersion = sInstancesVersion;
    }
    const uint64_t version = sInstancesVersion;
    // The end is fixed before the first step, because a deeper update may append to the nested
    // list while this walk is under way.
    const size_t walkEnd = walk.size();
    for (size_t i = walkBase; i < walkEnd && !sbDeleteAllAsked; ++i) {
        // Runs of waiting solo items: nothing to step, nothing that can change the map, the hook or the flags
        // read, so they are passed in one tight loop with those read once.
        // The walk's entries are taken in a register: the list of finished ones, which the loop may grow, is
        // another vector, but the compiler would load the walk's place again for every instance.
        if (version == sInstancesVersion && !DialogInstance::HasUpdateHook()) {
            const std::pair<int32_t, DialogInstance*>* const entries = walk.data();
            const std::pair<int32_t, DialogInstance*>* entry = entries + i;
            for (const auto* const last = entries + walkEnd; entry != last; ++entry) {
                DialogInstance* instance = entry->second;
                if (!instance->IsQuietSoloItem()) break;
                if (instance->mbFinished) [[unlikely]]
                    finished.emplace_back(entry->first, instance);
            }
            // The pointer is turned back into an index. If it stopped three entries on, i grows by
            // three and that entry is handled below. At the end of the walk there is no entry left
            // to read.
            i = size_t(entry - entries);
            if (i == walkEnd) break;
        }
        // Both values are copied out by index, since a nested update during the step may grow the
        // list and move its storage.
        const int32_t id = walk[i].first;
        DialogInstance* instance = walk[i].second;
        // After a change the copied pointer may belong to a deleted instance, so the id is looked
        // up again and the map's pointer is used.
        if (version != sInstancesVersion) {
            const auto found = mInstances.find(id);
            if (found == mInstances.end()) continue;
            instance = found->second;
        }
        // Most frames of a waiting solo item: nothing to step, nothing that can change the map.
        if (instance->IsWaitingSoloItem()) {
            if (instance->mbFinished) finished.emplace_back(id, instance);
            continue;
        }
        instance->Update();
        if (sbDeleteAllAsked) break;
        // The step itself may have run an update that deleted this instance, so mbFinished may not
        // be read before the id is found again.
        if (version != sInstancesVersion) {
            const auto again = mInstances.find(id);
            if (again == mInstances.end()) continue;
            instance = again->second;
        }
        if (instance->mbFinished) finished.emplace_back(id, instance);
    }
    if (!outer) walk.resize(walkBase);

    if (!sbDeleteAllAsked) {
        // One step of the version is enough for the whole batch, as versions are compared only for
        // being equal.
        if (finished.size() > finishedBase) ++sInstancesVersion;
        // All finished ids leave the map before the first delete, so the callbacks below find none
        // of them running.
        for (size_t i = finishedBase; i < finished.size(); ++i) mInstances.erase(finished[i].first);
        for (size_t i = finishedBase; i < finished.size(); ++i) {
            // The pair is copied, since a callback may run a nested update that grows this list
            // and moves it.
            const auto [id, instance] = finished[i];
            // Read now, because the instance is gone by the time the callback is due.
            const bool notify = instance->mbItemSpoken;
            delete instance;
            // Cleared ahead of the end callback, so a callback that asks for the current dialog
            // does not get the one that just ended.
            if (id == mCurrentId) mCurrentId = -1;
            if (notify) DialogUI::FireDlgEnd(id);
            DialogUI::EndTimedTexts(id);
        }
    }
    // Asked for every instance to go: they all do below, the finished ones with them.
    finished.resize(finishedBase);

    // Promotion follows the walk and the deletions, so a new instance is started in this frame and
    // first stepped in a later walk.
    if (!sbDeleteAllAsked) PromoteStaged();
    --sUpdateDepth;
    // A nested update leaves the flag set: the walks around it see it and stop, and the outermost
    // one does the deleting once no instance is being stepped.
    if (sUpdateDepth == 0 && sbDeleteAllAsked) {
        sbDeleteAllAsked = false;
        DeleteAllNow();
    }
}

void DialogManager::PromoteStaged() {
    if (mStaged.mId != -1) {
        // The staged start is taken off first: a dialog-begin callback that starts another foreground
        // dialog stages that one for the next update, and this instance still runs its own dialog.
        const Staged staged = std::exchange(mStaged, {});
        const int32_t id = staged.mId;
        if (!staged.mbIsContinuation) {
            mInstances[id] = staged.mpInstance;
            // A continuation adds no entry, so it leaves the version, and with it the outer copy
            // of the map, as it is.
            ++sInstancesVersion;
        }
        // Set before the begin callback, so a script called from there already finds this dialog
        // as the current one.
        mCurrentId = id;
        DialogUI::FireDlgBegin(id);
        // Even when the callback stopped it: it runs its dialog until the next update removes it.
        if (!sbDeleteAllAsked && mInstances.count(id))
            staged.mpInstance->RunDialog(staged.mDialogName, staged.mBranchName);
    }

    // Solo items started by the callbacks below wait for the next update.
    std::vector<int32_t>& ids = sPendingIds;
    // The ids are gathered first because the callbacks may add to or take from mPending. The base
    // keeps a nested promotion's ids apart from the ones of this call.
    const size_t base = ids.size();
    for (const auto& entry : mPending) ids.push_back(entry.first);
    for (size_t i = base; i < ids.size() && !sbDeleteAllAsked; ++i) {
        const auto found = mPending.find(ids[i]);
        // A callback for an earlier item may have stopped this one while it was waiting.
        if (found == mPending.end()) continue;
        const int32_t id = found->first;
        DialogInstance* instance = found->second.mpInstance;
        // The name is copied before the erase, which destroys the entry holding it.
        const String itemName = found->second.mItemName;
        mPending.erase(found);
        // The item joins the running map before its begin callback. A StopDialog from there then
        // marks it finished and does not delete the instance this loop still holds.
        mInstances[id] = instance;
        ++sInstancesVersion;
        DialogResource* resource = instance->mhDialogResource.GetObject();
        const DialogItem* item = resource ? resource->FindSoloItem(itemName, false) : nullptr;
        // A solo item that is not spoken begins without a callback. An item that cannot be found
        // is announced all the same.
        if (!item || item->mbSpoken) DialogUI::FireDlgBegin(id);
        if (!sbDeleteAllAsked && mInstances.count(id)) instance->RunSoloItem(itemName);
    }
    ids.resize(base);
}

void DialogManager::DeleteAllInstances() {
    if (sUpdateDepth > 0) {
        // During an update the instance being stepped may be on the call stack, so deleting it
        // here would pull it away from under its own code.
        sbDeleteAllAsked = true;
        return;
    }
    DeleteAllNow();
}

// The running map is emptied first. A staged continuation points at an instance deleted there, and
// DiscardStaged knows not to delete it again. mNextId is not reset, so numbering goes on from
// where it was.
void DialogManager::DeleteAllNow() {
    ++sInstancesVersion;
    while (!mInstances.empty()) {
        DialogInstance* instance = mInstances.begin()->second;
        mInstances.erase(mInstances.begin());
        delete instance;
    }
    DiscardStaged();
    while (!mPending.empty()) {
        DialogInstance* instance = mPending.begin()->second.mpInstance;
        mPending.erase(mPending.begin());
        delete instance;
    }
    mChoreAgentRemap.clear();
    mCurrentId = -1;
}

void DialogManager::Shutdown() {
    MarkRuntimeStateSet();
    DeleteAllInstances();
    ClearRuntimeState();
}

DialogInstance* DialogManager::FindDialogInstance(int32_t id) {
    if (const auto found = mInstances.find(id); found != mInstances.end()) return found->second;
    if (id != -1 && id == mStaged.mId) return mStaged.mpInstance;
    if (const auto found = mPending.find(id); found != mPending.end()) return found->second.mpInstance;
    return nullptr;
}

int32_t DialogManager::FindInstanceId(const DialogInstance* instance) {
    if (!instance) return -1;
    for (const auto& [id, running] : mInstances)
        if (running == instance) return id;
    if (mStaged.mId != -1 && mStaged.mpInstance == instance) return mStaged.mId;
    for (const auto& [id, pending] : mPending)
        if (pending.mpInstance == instance) return id;
    return -1;
}

bool DialogManager::IsAnyDialogActive() { return !mInstances.empty() || mStaged.mId != -1 || !mPending.empty(); }

DialogInstance* DialogManager::GetCurrentInstance() {
    if (mCurrentId <= 0) return nullptr;
    const auto found = mInstances.find(mCurrentId);
    return found == mInstances.end() ? nullptr : found->second;
}

int32_t DialogManager::CountSoloItemInstances() {
    int32_t count = 0;
    for (const auto& entry : mInstances)
        if (entry.second->GetSoloItemInstance()) ++count;
    return count;
}

// Replaces the list with the running solo items in ascending id order. Pending ones are left out.
void DialogManager::CollectSoloItemIds(DCArray<int32_t>& ids) {
    ids.Clear();
    for (const auto& [id, instance] : mInstances) {
        if (!instance->GetSoloItemInstance()) continue;
        ids.Push(id);
    }
}

// With no current dialog and solo items 4 and 7 both running, the count is 2 and the answer is -1,
// since neither can be preferred. Pending items do not count.
int32_t DialogManager::GetAddressedDialogId() {
    if (mCurrentId > 0) return mCurrentId;
    int32_t only = -1, count = 0;
    for (const auto& [id, instance] : mInstances) {
        if (!instance->GetSoloItemInstance()) continue;
        only = id;
        ++count;
    }
    return count == 1 ? only : -1;
}

bool DialogManager::IsPendingSoloItem(int32_t id) { return mPending.count(id) != 0; }

// Unlike StartDialog, this asks for an item whose rule passes, so a waiting item that is hidden at
// the moment gives null.
DialogItem* DialogManager::GetPendingSoloItem(int32_t id) {
    const auto found = mPending.find(id);
    if (found == mPending.end()) return nullptr;
    DialogResource* resource = found->second.mpInstance->mhDialogResource.GetObject();
    return resource ? resource->FindSoloItem(found->second.mItemName, true) : nullptr;
}

void DialogManager::AdvanceCurrentLine(int32_t id) {
    const auto found = mInstances.find(id);
    if (found == mInstances.end()) return;
    if (DialogItemInstance* item = found->second->GetCurrentItemInstance()) item->RequestAdvance();
}

void DialogManager::AdvanceAllCurrentLines() {
    for (const auto& entry : mInstances)
        if (DialogItemInstance* item = entry.second->GetCurrentItemInstance()) item->RequestAdvance();
}

void DialogManager::SetExchangeRepeatedFunction(const String& name) { mExchangeRepeatedFunction = name; }

// The name is looked up as a global, never run as source text.
void DialogManager::CallExchangeRepeated(uint32_t exchangeId) {
    if (mExchangeRepeatedFunction.empty()) return;
    lua_State* L = ScriptManager::GetState();
    if (!L || !lua_checkstack(L, 3)) return;
    // The height is noted so that both ways out below bring the stack back to it, whatever the
    // lookup or the call left there.
    const int top = lua_gettop(L);
    lua_getglobal(L, mExchangeRepeatedFunction.c_str());
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        ConsoleMessage(0, kDialogManagerChannel, "The exchange-repeated function \"%s\" is no global Lua function",
                       mExchangeRepeatedFunction.c_str());
        return;
    }
    lua_pushnumber(L, lua_Number(exchangeId));
    ScriptManager::ProtectedCall(L, 1, 0);
    lua_settop(L, top);
}

void DialogManager::SetChoreAgentRemap(const Map<String, String>& remap) {
    // The map is public, so a caller may hand it in as the argument. The clear below would then
    // empty the source before it is copied.
    if (&remap == &mChoreAgentRemap) return;
    mChoreAgentRemap.clear();
    for (const auto& entry : remap) mChoreAgentRemap.emplace(entry.first, entry.second);
}

void DialogManager::AddStateKeyToPrune(const String& name) {
    mStateKeysToPrune.Push(name);
}

Handle<PropertySet> DialogManager::GetRuntimeStateSet() {
    // Every running item finds its state through here, several times a step.
    static const Symbol name(kRuntimeStateSetName);
    return GetOrCreateCachePropertySet(name);
}

// Key by key: a clear of the whole set frees the embedded sets but leaves their handle records behind. The
// parents go too: nothing they held is state of this run.
void DialogManager::ClearRuntimeState() {
    Handle<PropertySet> state = GetRuntimeStateSet();
    PropertySet* set = state.GetObject();
    if (!set) return;
    // The keys are copied out first, because RemoveKey changes the set they come from.
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    for (const Symbol& key : keys) set->RemoveKey(key);
    set->ClearParents();
}

void DialogManager::MarkRuntimeStateSet() {
    Handle<PropertySet> state = GetRuntimeStateSet();
    if (HandleObjectInfo* record = state.GetHandleObjectInfo()) record->SetNonPurgable(true);
}

void DialogManager::OnInstanceNewChoice(int32_t id) { DialogUI::FireNewChoice(id); }

Handle<PropertySet> DialogManager::GetTransientPropertySet() {
    // Made when first asked for and owned through the raw pointer until
    // DestroyTransientPropertySet. A request after that makes a new, empty set.
    if (!spTransientSet) spTransientSet = new PropertySet();
    return spTransientSet ? spTransientSet->GetHandleToSelf() : Handle<PropertySet>();
}

void DialogManager::DestroyTransientPropertySet() {
    delete spTransientSet;
    spTransientSet = nullptr;
}

void MetaTypeSetUp<DialogManager::Pending>::Describe(MetaTypeBuilder<DialogManager::Pending>& b) {
    b.Lifetime(&MetaLifetime<DialogManager::Pending>::kTable);
}
