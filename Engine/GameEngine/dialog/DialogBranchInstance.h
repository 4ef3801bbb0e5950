#pragma once

#include <cstdint>

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/dialog/DialogBaseInstance.h"
#include "GameEngine/resource/Handle.h"

class DialogBranch;
class DialogDialog;
class DialogItem;
class DialogItemInstance;
class RxTexture;

// One run of a branch: its enter item, then its choices (again after each chosen item, until none is
// left), then its exit item; it ends, or leaves through a branch link.
class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    enum State : int32_t { eRunning = 0, eEnded = 1, eLink = 2 };
    enum RunningList : int32_t { eEnterList = 0, eChoiceList = 1, eExitList = 2 };

    DialogBranchInstance(DialogBranch* branch, const String& name, int32_t dialogInstanceId, int32_t priority);
    ~DialogBranchInstance() override;
    void Suspend() override;
    void Resume() override;

    void Run();
    void Update();
    void Leave();
    void ExitPhase();

    int32_t GetNumChoices() const { return mChoices.GetSize(); }
    String GetChoiceDispText(int32_t index);
    String GetChoiceFirstLine(int32_t index);
    String GetChoiceName(int32_t index);
    Handle<RxTexture> GetChoiceTexture(int32_t index);
    Symbol GetChoiceUserData(int32_t index);
    void SelectChoice(int32_t index);
    void StartItem(DialogItem* item);
    void ResetItem(DialogItem* item);
    // An item counts as visible when a fresh instance of it could execute now.
    bool IsItemVisible(DialogItem* item);

    // The running game's name, for the one game whose exit items are taken without tests.
    static inline String sGameName;
    static constexpr const char* kUntestedExitItemsGame = "Thistle1";

    bool mbItemsReset = false;
    bool mbEntered = false;
    bool mbExitScriptRun = false;
    bool mbEnterPhaseDone = false;
    bool mbExitPhaseDone = false;
    int32_t mState = eRunning;
    int32_t mExitTrigger = 0;
    int32_t mEndExitTrigger = 0;
    String mBranchLink;
    int32_t mRunningList = eEnterList;
    DialogItemInstance* mpItemInstance = nullptr;
    DCArray<DialogItem*> mChoices;
    String mJumpToBranch;

private:
    // The first visible non-fallback item of the list, else a visible fallback item whose condition holds.
    DialogItem* PickItem(const DArray<int>& list, int32_t defaultCondition, bool untested);
    bool IsExhausted(int32_t condition);
    bool AnyPlainVisible(const DArray<int>& list);
    DialogItem* ChoiceAt(int32_t index) const;
};

// One run of a dialog: a stack of branch instances, links calling branches like subroutines.
class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
    // Links nest like calls; two branches linking to each other would grow the stack for ever.
    static constexpr int32_t kMaxBranchDepth = 64;

    DialogDialogInstance(DialogDialog* dialog, const String& name, int32_t dialogInstanceId, int32_t priority,
                         const String& startBranch);
    ~DialogDialogInstance() override;
    void Suspend() override;
    void Resume() override;

    void BeginRun();
    void Update();
    void SetBranch(const String& branchName);
    void PopBranch();
    DialogBranchInstance* TopBranchInstance() const;
    int32_t GetBranchPriority() const { return mBranchInstances.GetSize() * 20 + mPriority; }
    void StopCurrentExchange();
    bool IsFinished() const { return mbFinished; }

    DCArray<DialogBranchInstance*> mBranchInstances;
    bool mbFinished = false;

private:
    // False when the stack is full (reported; the dialog ends).
    bool PushBranch(DialogBranch* branch);
    // The console line of a link refused at the depth cap: the looping branches when the link closes a loop.
    void ReportBranchDepth(const DialogBranch* branch) const;
    void DeleteBranches();
    void EndDialog();
};
