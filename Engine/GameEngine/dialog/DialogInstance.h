#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DialogBranchInstance.h"
#include "GameEngine/dialog/DialogItemInstance.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class PlaybackController;
class RxTexture;

// Lets subtitles of older lines ask whether the dialog playing them plays a spoken item: start-up (the dialog
// types' registration) and every new instance install it.
void InstallDialogSubtitleReads();

// One run of an older dialog resource, made, stepped and deleted by the dialog manager: one dialog
// instance per dialog run or prepared in this run (the active one stepped), or one solo item. It plays the
// background chores its elements ask for, stacked by priority, and answers the choice queries.
//
// Element scripts and UI callbacks run Lua inside Update; the manager deletes instances only after its
// pass, and the steps below find their dialog instance again after anything that runs Lua.
//
// Main thread only.
class DialogInstance {
public:
    // Tells a line's controller which instance it plays for (its "dialog_instance" attachment).
    struct InstanceID {
        int32_t mID = -1;
    };
    // One background chore: a priority per outstanding request (the last in force) and its controller. Like the
    // two maps below that hold the instance's dialogs and chores (standard maps), it is not reflected: an
    // instance is never saved or streamed, and no script walks these.
    struct BGChoreState {
        DArray<int> mPriorityStack;
        Ptr<PlaybackController> mChorePBC;
    };
    using NewChoiceFunction = void (*)(int32_t id);

    static constexpr int32_t kDialogPriority = -998;

    DialogInstance(const Handle<DialogResource>& resource, NewChoiceFunction onNewChoice);
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;
    ~DialogInstance();

    void RunDialog(const String& dialogName, const String& startBranchName);
    void RunSoloItem(const String& itemName);
    void Update();
    // A solo item waiting on its exchange: its step would do nothing and run no Lua.
    bool IsWaitingSoloItem() const { return !sOnUpdate && IsQuietSoloItem(); }
    // The same but for the update hook, which a walk of many instances asks once. The item's three flags are
    // read together: one test, not one each.
    bool IsQuietSoloItem() const {
        const DialogItemInstance* solo = mpSoloItemInstance;
        return solo && mDialogInstances.empty() &&
               (int(solo->mbAdvanceRequested) | int(solo->mbExchangeEnded) | int(solo->mbExited)) == 0;
    }
    static bool HasUpdateHook() { return bool(sOnUpdate); }
    // Tells the finished callbacks; the manager deletes the instance after its next pass.
    void Finish();
    bool IsFinished() const { return mbFinished; }
    bool IsItemSpoken() const { return mbItemSpoken; }
    void SetItemSpoken(bool spoken) { mbItemSpoken = spoken; }

    DialogItemInstance* GetSoloItemInstance() const { return mpSoloItemInstance; }
    DialogDialogInstance* GetActiveDialogInstance() const;
    // The solo item's, else the running item of the active dialog's current branch, else null.
    DialogItemInstance* GetCurrentItemInstance() const;
    DialogBranchInstance* GetCurrentBranchInstance() const;
    // The exchange a timed text showed is over.
    void EndCurrentExchange();
    // False (reported) when the dialog or its branch is missing.
    bool SetActiveBranch(const String& dialogName, const String& branchName);
    DialogDialogInstance* FindDialogInstanceNoCase(const String& dialogName) const;

    int32_t GetNumChoices() const;
    String GetChoiceDispText(int32_t index) const;
    String GetChoiceFirstLine(int32_t index) const;
    String GetChoiceName(int32_t index) const;
    Handle<RxTexture> GetChoiceTexture(int32_t index) const;
    Symbol GetChoiceUserData(int32_t index) const;
    void SelectChoice(int32_t index);
    void NotifyNewChoices();

    bool HasBGChore(const Symbol& chore) const { return mBGChores.count(chore) != 0; }
    const BGChoreState* FindBGChore(const Symbol& chore) const;
    void PushBGChore(const Symbol& chore, int32_t priority);
    void PopBGChore(const Symbol& chore);
    void StopAllBGChores();

    bool mbItemSpoken = true;
    bool mbFinished = false;
    Handle<DialogResource> mhDialogResource;
    NewChoiceFunction mpNewChoiceCallback = nullptr;
    Callbacks mFinishedCallbacks;
    std::map<String, DialogDialogInstance*> mDialogInstances;
    String mActiveDialogName;
    DialogItemInstance* mpSoloItemInstance = nullptr;
    int32_t mInstanceID = -1;
    std::map<Symbol, BGChoreState> mBGChores;
    // How many exchange ends the timed texts told.
    int32_t mEndedExchanges = 0;

    // Test hook: called at the start of every Update with the instance, as an element script would run;
    // it may stop, start or delete anything through the manager.
    static inline std::function<void(DialogInstance&)> sOnUpdate;

private:
    DialogDialogInstance* CreateDialogInstance(const String& dialogName, const String& startBranchName);
    void ClearDialogInstances();
    DialogResource* LoadedResource() const;

    std::shared_ptr<bool> mpAlive;
    bool mbDestroying = false;
};

template <>
struct MetaTypeName<DialogInstance::InstanceID> {
    static constexpr auto kName = MetaName("DialogInstance::InstanceID");
};
template <>
struct MetaTypeSetUp<DialogInstance::InstanceID> {
    static void Describe(MetaTypeBuilder<DialogInstance::InstanceID>& b);
};
