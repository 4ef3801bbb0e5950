/*
 * Plays a dialog as a stack of branch runs, moved on by repeated Update calls. BeginRun runs the
 * top branch, which plays an enter item, offers its choices, waits for SelectChoice, and plays an
 * exit item once no choice is left. A branch reports its outcome through mState, mBranchLink and
 * mEndExitTrigger; the dialog's Update reads these right after the branch's own Update and then
 * pushes the linked branch, pops or ends. Scripts and events can delete a run in mid-call, so the
 * code holds copies of alive tokens and tests them before touching members again.
 */
#include "GameEngine/dialog/DialogBranchInstance.h"

#include <algorithm>
#include <string>

#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogItemInstance.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/render/RxTexture.h"

namespace {

bool BehaviorSet(uint32_t flag) { return (DialogManager::mBehaviorFlags & flag) != 0; }

} // namespace

// ---- Branch instances ----------------------------------------------------------------------------------------

DialogBranchInstance::DialogBranchInstance(DialogBranch* branch, const String& name, int32_t dialogInstanceId,
                                           int32_t priority)
    : DialogBaseInstance<DialogBranch>(branch, name, dialogInstanceId, priority) {}

DialogBranchInstance::~DialogBranchInstance() {
    StopBGChore();
    mChoices.Clear();
    delete std::exchange(mpItemInstance, nullptr);
}

// Suspensions are not counted: one Resume undoes any number of Suspend calls. The choices, the
// phase flags and the item instance stay as they are.
void DialogBranchInstance::Suspend() {
    if (mbSuspended) return;
    StopBGChore();
    mbBGChoreStarted = false;
    mbSuspended = true;
}

void DialogBranchInstance::Resume() {
    if (!mbSuspended) return;
    StartBGChore();
    mbSuspended = false;
}

// The probe gets the dialog instance id and priority that StartItem would give, so the test is
// made under the conditions of a real run. Null counts as not visible.
bool DialogBranchInstance::IsItemVisible(DialogItem* item) {
    if (!item) return false;
    DialogItemInstance probe(item, String(), mDialogInstanceID, mPriority + 10);
    return probe.CanExecute();
}

// Ids the resource cannot resolve are skipped. Fallback items are left out because a visible one
// would otherwise defeat the very condition that lets it be used.
bool DialogBranchInstance::AnyPlainVisible(const DArray<int>& list) {
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = mpElement->GetResource() ? mpElement->GetResource()->GetResItem(list[i]) : nullptr;
        if (item && !item->mbFallbackModeOn && IsItemVisible(item)) return true;
    }
    return false;
}

// Conditions 1, 2 and 3 ask whether the enter, main or exit list has no visible plain item left.
// Where PickItem takes a list untested, the question becomes whether that list is empty, since its
// first item would play whatever its tests say. Other values never hold.
bool DialogBranchInstance::IsExhausted(int32_t condition) {
    switch (condition) {
    case 1:
        if (BehaviorSet(DialogManager::eDialogBehavior_BCEnterItem)) return mpElement->mEnterItems.GetSize() == 0;
        return !AnyPlainVisible(mpElement->mEnterItems);
    case 2:
        return !AnyPlainVisible(mpElement->mItems);
    case 3:
        if (sGameName.EqualsNoCase(String(kUntestedExitItemsGame))) return mpElement->mExitItems.GetSize() == 0;
        return !AnyPlainVisible(mpElement->mExitItems);
    default:
        return false;
    }
}

DialogItem* DialogBranchInstance::PickItem(const DArray<int>& list, int32_t defaultCondition, bool untested) {
    DialogResource* resource = mpElement->GetResource();
    if (!resource) return nullptr;
    // Untested lists use the first entry alone: no visibility test, no fallback pass, and null if
    // that id does not resolve.
    if (untested) return list.GetSize() > 0 ? resource->GetResItem(list[0]) : nullptr;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = resource->GetResItem(list[i]);
        if (item && !item->mbFallbackModeOn && IsItemVisible(item)) return item;
    }
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = resource->GetResItem(list[i]);
        if (!item || !item->mbFallbackModeOn || !IsItemVisible(item)) continue;
        // An item's own mFallbackInput wins over the caller's default. For example, an exit
        // fallback with input 2 is taken when no plain main item is visible, while with input 0 it
        // uses the default 3 and looks at the exit list.
        if (IsExhausted(item->mFallbackInput != 0 ? item->mFallbackInput : defaultCondition)) return item;
    }
    return nullptr;
}

// Called again after each finished item and when a linked branch returns, so it must be
// repeatable: the flags keep one-time steps from recurring, while the choices are rebuilt from the
// current visibility.
void DialogBranchInstance::Run() {
    const std::shared_ptr<bool> alive = mpAlive;
    mState = eRunning;
    StartBGChore();
    DialogResource* resource = mpElement->GetResource();
    // Once per instance, and before any visibility test or script can see old item state. Linking
    // to a branch creates a new instance and so resets again; coming back from a link reuses the
    // waiting instance and does not.
    if (!mbItemsReset) {
        mbItemsReset = true;
        for (const DArray<int>* list : {&mpElement->mItems, &mpElement->mEnterItems, &mpElement->mExitItems})
            for (int32_t i = 0; resource && i < list->GetSize(); ++i)
                if (DialogItem* item = resource->GetResItem((*list)[i]); item && item->mbResetCurExchangeOnBranchReEntry)
                    ResetItem(item);
    }
    // The flag is set before the event and the script, so a Run reached from either does not enter
    // the branch twice.
    if (!mbEntered) {
        mbEntered = true;
        DialogUI::FireBranchBegin(mDialogInstanceID);
        if (!*alive || !RunScript(mpElement->mEnterScript)) return;
    }
    DialogItem* enter =
        PickItem(mpElement->mEnterItems, 1, BehaviorSet(DialogManager::eDialogBehavior_BCEnterItem));
    // At most one enter item plays per instance: Update sets mbEnterPhaseDone when it ends, and
    // the Run that follows goes on to the choices.
    if (!mbEnterPhaseDone && enter) {
        mRunningList = eEnterList;
        StartItem(enter);
        return;
    }
    mbEnterPhaseDone = true;
    mChoices.Clear();
    for (int32_t i = 0; resource && i < mpElement->mItems.GetSize(); ++i) {
        DialogItem* item = resource->GetResItem(mpElement->mItems[i]);
        if (item && !item->mbFallbackModeOn && IsItemVisible(item)) mChoices.Push(item);
    }
    // Fallback choices are considered only when no plain one is visible. Unlike PickItem, this
    // offers all that qualify, not just the first.
    if (mChoices.IsEmpty()) {
        for (int32_t i = 0; resource && i < mpElement->mItems.GetSize(); ++i) {
            DialogItem* item = resource->GetResItem(mpElement->mItems[i]);
            if (item && item->mbFallbackModeOn && IsItemVisible(item) &&
                IsExhausted(item->mFallbackInput != 0 ? item->mFallbackInput : 2))
                mChoices.Push(item);
        }
    }
    // Returns with no item running and mState still eRunning; Update then idles until SelectChoice
    // starts an item or a jump is set.
    if (!mChoices.IsEmpty()) {
        if (DialogInstance* owner = GetOwner()) owner->NotifyNewChoices();
        return;
    }
    ExitPhase();
}

// Usually passes twice: the first call starts the exit item, and Update calls again when that item
// has ended. With no exit item to play, one call goes straight to the script and the end.
void DialogBranchInstance::ExitPhase() {
    const std::shared_ptr<bool> alive = mpAlive;
    DialogItem* exit = PickItem(mpElement->mExitItems, 3, sGameName.EqualsNoCase(String(kUntestedExitItemsGame)));
    if (!mbExitPhaseDone && exit) {
        mRunningList = eExitList;
        StartItem(exit);
        return;
    }
    if (!mbExitScriptRun) {
        mbExitScriptRun = true;
        if (!RunScript(mpElement->mExitScript)) return;
    }
    DialogUI::FireBranchEnd(mDialogInstanceID);
    if (!*alive) return;
    StopBGChore();
    // Published only at the very end, so the dialog does not act on the trigger while the exit
    // item or exit script still has to run.
    mEndExitTrigger = mExitTrigger;
    mState = eEnded;
}

void DialogBranchInstance::Update() {
    const std::shared_ptr<bool> alive = mpAlive;
    // No item is running, so the branch is waiting for a choice. A requested jump turns into a
    // link here, and the name is cleared so it is followed once.
    if (!mpItemInstance) {
        if (!mJumpToBranch.empty()) {
            mBranchLink = mJumpToBranch;
            mState = eLink;
            mChoices.Clear();
            mJumpToBranch.clear();
        }
        return;
    }
    DialogItemInstance* item = mpItemInstance;
    const std::shared_ptr<bool> itemAlive = item->AliveToken();
    item->Update();
    // A script replaced or deleted the item (or this branch): the next update goes on from there.
    if (!*alive || !*itemAlive || item != mpItemInstance) return;
    String link;
    if (!item->GetExit(link)) return;
    // A jump requested while the item ran replaces the item's own link.
    if (!mJumpToBranch.empty()) {
        link = mJumpToBranch;
        mJumpToBranch.clear();
    }
    // The stronger of the two triggers counts: an item with 1 and an exchange with 2 give 2, which
    // ends the whole dialog instead of just this branch.
    mExitTrigger = std::max(item->mpElement ? item->mpElement->mExitTrigger : 0, item->mExchangeExitTrigger);
    mBranchLink = link;
    mState = eRunning;
    // Detached before deletion, so nothing that runs during the destructor can reach the dying
    // item through this member.
    mpItemInstance = nullptr;
    delete item;
    mChoices.Clear();
    if (mRunningList == eEnterList) mbEnterPhaseDone = true;
    if (mRunningList == eExitList) mbExitPhaseDone = true;
    // A trigger outranks a link: the exit phase starts and mState does not become eLink, even if
    // the item named a branch.
    if (mExitTrigger != 0) {
        ExitPhase();
    } else if (!link.empty()) {
        mState = eLink;
    } else if (mbExitPhaseDone && mState != eEnded) {
        ExitPhase();
    }
    if (!*alive) return;
    // Nothing was started, linked or ended, so the branch continues with fresh choices, or leaves
    // with trigger 2 if the owner has finished meanwhile.
    if (mState == eRunning && !mpItemInstance) {
        DialogInstance* owner = GetOwner();
        if (owner && owner->IsFinished()) {
            mExitTrigger = 2;
            ExitPhase();
        } else {
            Run();
        }
    }
}

// Called when a link is followed and this instance stays on the stack below the new one. A
// background chore that should not persist stops here; the Run on return calls StartBGChore again.
void DialogBranchInstance::Leave() {
    if (!mpElement || mpElement->mPersistBGChore || !mbPushedBGChore) return;
    StopBGChore();
    mbBGChoreStarted = false;
}

// Gives null for an index out of range, which the choice getters turn into an empty result and
// SelectChoice ignores.
DialogItem* DialogBranchInstance::ChoiceAt(int32_t index) const {
    return index >= 0 && index < mChoices.GetSize() ? mChoices[index] : nullptr;
}

String DialogBranchInstance::GetChoiceDispText(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return String();
    DialogItemInstance probe(item, String(), mDialogInstanceID, mPriority + 10);
    return probe.GetDispText();
}

String DialogBranchInstance::GetChoiceFirstLine(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return String();
    DialogItemInstance probe(item, String(), mDialogInstanceID, mPriority + 10);
    return probe.GetFirstLine();
}

String DialogBranchInstance::GetChoiceName(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    return item ? item->mName : String();
}

Handle<RxTexture> DialogBranchInstance::GetChoiceTexture(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return Handle<RxTexture>();
    DialogItemInstance probe(item, String(), mDialogInstanceID, mPriority + 10);
    return probe.GetTexture();
}

Symbol DialogBranchInstance::GetChoiceUserData(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    return item ? item->mUserData : Symbol();
}

void DialogBranchInstance::SelectChoice(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (!item) return;
    // Tells Update which phase the item belongs to; a choice completes neither the enter nor the
    // exit phase.
    mRunningList = eChoiceList;
    StartItem(item);
}

// Replaces any item still running. The new instance is stored before Begin, so code reached from
// Begin already finds it as the current one.
void DialogBranchInstance::StartItem(DialogItem* item) {
    delete std::exchange(mpItemInstance, nullptr);
    mpItemInstance = new DialogItemInstance(item, String(), mDialogInstanceID, mPriority + 10);
    mpItemInstance->Begin();
}

void DialogBranchInstance::ResetItem(DialogItem* item) {
    DialogItemInstance probe(item, String(), mDialogInstanceID, mPriority + 10);
    probe.Reset();
}

// ---- Dialog instances ----------------------------------------------------------------------------------------

DialogDialogInstance::DialogDialogInstance(DialogDialog* dialog, const String& name, int32_t dialogInstanceId,
                                           int32_t priority, const String& startBranch)
    : DialogBaseInstance<DialogDialog>(dialog, name, dialogInstanceId, priority) {
    // A null dialog or a start branch that is not found leaves the stack empty, and BeginRun then
    // ends the dialog. Nothing plays during construction.
    DialogBranch* branch = nullptr;
    if (!dialog) return;
    if (!startBranch.empty()) {
        branch = dialog->FindBranch(startBranch);
        if (!branch)
            ConsoleMessage(0, kDialogSystemChannel, "Error in DialogDialogInstance, unable to locate start branch %s",
                           startBranch.c_str());
    } else {
        branch = dialog->GetStartBranch();
    }
    if (branch) PushBranch(branch);
}

DialogDialogInstance::~DialogDialogInstance() {
    StopBGChore();
    DeleteBranches();
}

void DialogDialogInstance::DeleteBranches() {
    // Each goes off the stack before its destructor runs.
    while (!mBranchInstances.IsEmpty()) {
        DialogBranchInstance* top = mBranchInstances[mBranchInstances.GetSize() - 1];
        mBranchInstances.Pop();
        delete top;
    }
}

void DialogDialogInstance::Suspend() {
    if (mbSuspended) return;
    StopBGChore();
    mbBGChoreStarted = false;
    for (DialogBranchInstance* branch : mBranchInstances) branch->Suspend();
    mbSuspended = true;
}

void DialogDialogInstance::Resume() {
    if (!mbSuspended) return;
    StartBGChore();
    for (DialogBranchInstance* branch : mBranchInstances) branch->Resume();
    mbSuspended = false;
}

bool DialogDialogInstance::PushBranch(DialogBranch* branch) {
    if (mBranchInstances.GetSize() >= kMaxBranchDepth) {
        ReportBranchDepth(branch);
        return false;
    }
    // Each level takes 20, and items sit 10 above their branch. With a dialog priority of 100, the
    // first branch gets 120 and its items 130, the second 140 and 150, so deeper levels rank
    // higher.
    const int32_t priority = (mBranchInstances.GetSize() + 1) * 20 + mPriority;
    mBranchInstances.Push(new DialogBranchInstance(branch, String(), mDialogInstanceID, priority));
    return true;
}

void DialogDialogInstance::ReportBranchDepth(const DialogBranch* branch) const {
    // Names the branches of the loop, from the one linked to again, so an author can find the link to cut.
    std::string loop;
    // Searches from the top for the nearest earlier run of the branch. With B and C on top of the
    // stack and C linking to B, the text reads "B" -> "C" -> "B". If the branch is not on the
    // stack, loop stays empty and the other message is used.
    for (int32_t i = mBranchInstances.GetSize() - 1; i >= 0; --i) {
        if (mBranchInstances[i]->GetElement() != branch) continue;
        for (int32_t j = i; j < mBranchInstances.GetSize(); ++j)
            loop += std::string("\"") + mBranchInstances[j]->GetElement()->mName.c_str() + "\" -> ";
        loop += std::string("\"") + branch->mName.c_str() + "\"";
        break;
    }
    const DialogBranchInstance* top = TopBranchInstance();
    const char* from = top && top->GetElement() ? top->GetElement()->mName.c_str() : "";
    if (!loop.empty())
        ConsoleMessage(0, kDialogSystemChannel,
                       "Dialog \"%s\": its branches link in a loop (%s); links nest at most %d deep, so it ends",
                       mpElement->mName.c_str(), loop.c_str(), kMaxBranchDepth);
    else
        ConsoleMessage(0, kDialogSystemChannel,
                       "Dialog \"%s\": branch \"%s\" links to \"%s\" deeper than %d branches; it ends",
                       mpElement->mName.c_str(), from, branch->mName.c_str(), kMaxBranchDepth);
}

DialogBranchInstance* DialogDialogInstance::TopBranchInstance() const {
    return mBranchInstances.IsEmpty() ? nullptr : mBranchInstances[mBranchInstances.GetSize() - 1];
}

// Deletes every branch instance, so callers must not use a branch pointer they fetched before.
void DialogDialogInstance::EndDialog() {
    StopBGChore();
    DeleteBranches();
    mbFinished = true;
}

void DialogDialogInstance::BeginRun() {
    DialogBranchInstance* top = TopBranchInstance();
    if (!top) {
        EndDialog();
        return;
    }
    StartBGChore();
    top->Run();
}

// Drops the whole stack, not just the top, and does not start the new branch; that takes a
// BeginRun. After an unknown name the stack is empty and Update does nothing.
void DialogDialogInstance::SetBranch(const String& branchName) {
    DeleteBranches();
    if (DialogBranch* branch = mpElement ? mpElement->FindBranch(branchName) : nullptr) PushBranch(branch);
}

void DialogDialogInstance::PopBranch() {
    if (mBranchInstances.IsEmpty()) {
        EndDialog();
        return;
    }
    DialogBranchInstance* top = TopBranchInstance();
    mBranchInstances.Pop();
    delete top;
    // The branch below resumes through Run, which sets its mState back to eRunning; otherwise its
    // old eLink would be followed again. If none is left, BeginRun ends the dialog.
    BeginRun();
}

void DialogDialogInstance::StopCurrentExchange() {
    DialogBranchInstance* top = TopBranchInstance();
    if (top && top->mpItemInstance) top->mpItemInstance->OnExchangeEnded(true);
}

void DialogDialogInstance::Update() {
    const std::shared_ptr<bool> alive = mpAlive;
    DialogBranchInstance* top = TopBranchInstance();
    if (!top) return;
    const std::shared_ptr<bool> topAlive = top->AliveToken();
    top->Update();
    // A script set another branch or deleted this run: the next update starts from what is there now.
    if (!*alive || !*topAlive || top != TopBranchInstance()) return;
    // Trigger 1 pops this branch and 2 ends the dialog. A branch that ended with trigger 0 falls
    // through to the eEnded test and is popped too.
    if (top->mEndExitTrigger == 1) {
        PopBranch();
        return;
    }
    if (top->mEndExitTrigger == 2) {
        EndDialog();
        return;
    }
    if (top->mState == DialogBranchInstance::eEnded) {
        PopBranch();
    } else if (top->mState == DialogBranchInstance::eLink) {
        DialogBranch* linked = mpElement->FindBranch(top->mBranchLink);
        if (!linked) {
            ConsoleMessage(0, kDialogSystemChannel, "Dialog \"%s\" links to a missing branch \"%s\"",
                           mpElement->mName.c_str(), top->mBranchLink.c_str());
            // A missing target ends the linking branch as well, and play goes on in the one below
            // it.
            PopBranch();
            return;
        }
        top->Leave();
        if (!PushBranch(linked)) {
            EndDialog();
            return;
        }
        BeginRun();
    }
}
