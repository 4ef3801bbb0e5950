#pragma once

#include <cstdint>
#include <functional>

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class DialogDialog;
class DialogItem;

// The running item of a dialog or a solo item.
class DialogItemInstance {
public:
    void RequestAdvance() { mbAdvanceRequested = true; }

    DialogItem* mpItem = nullptr;
    bool mbAdvanceRequested = false;
};

// The dialog a running instance is in.
class DialogDialogInstance {
public:
    DialogDialog* mpDialog = nullptr;
    String mBranchName;
    DialogItemInstance mCurrentItem;
};

// One run of an older dialog resource, made and deleted by the dialog manager: a foreground dialog entered
// at a branch, or a solo item beside it.
//
// This is the least that the manager, the dialog UI and the timed texts need: it enters the dialog or item
// it is told to, finishes when stopped, and leaves the stepping of branches, items and exchanges to the
// dialog runtime that takes its place. Until then a per-frame hook stands in for that stepping.
//
// Main thread only.
class DialogInstance {
public:
    // Tells a line's controller which instance it plays for (its "dialog_instance" attachment).
    struct InstanceID {
        int32_t mID = -1;
    };
    using NewChoiceFunction = void (*)(int32_t id);

    DialogInstance(const Handle<DialogResource>& resource, NewChoiceFunction onNewChoice);
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;
    virtual ~DialogInstance();

    void Update();
    // Finishes the instance; the manager deletes it at its next update.
    void Stop();
    void StartDialog(const String& dialogName, const String& branchName);
    void StartSoloItem(const String& itemName);
    // The exchange a timed text showed is over.
    void EndCurrentExchange();

    DialogItemInstance* GetSoloItemInstance() { return mbSoloItem ? &mSoloItem : nullptr; }
    DialogDialogInstance* GetActiveDialogInstance() { return mActiveDialogName.empty() ? nullptr : &mActive; }
    // The solo item's, else the active dialog's current item, else null.
    DialogItemInstance* GetCurrentItemInstance();
    // Offers new choices: the callback the manager gave at construction, with the id.
    void OfferNewChoices();

    int32_t mID = -1;
    bool mbFinished = false;
    // Dialog-end is told for this instance when it goes; items copy their "spoken" flag here.
    bool mbNotifyEnd = true;
    Handle<DialogResource> mhResource;
    String mActiveDialogName;
    int32_t mUpdates = 0;
    int32_t mEndedExchanges = 0;

    // Called by every Update with the instance (what the stepping would do); may stop, start or delete
    // anything through the manager.
    static inline std::function<void(DialogInstance&)> sOnUpdate;

private:
    NewChoiceFunction mpOnNewChoice = nullptr;
    DialogDialogInstance mActive;
    DialogItemInstance mSoloItem;
    bool mbSoloItem = false;
};

template <>
struct MetaTypeName<DialogInstance::InstanceID> {
    static constexpr auto kName = MetaName("DialogInstance::InstanceID");
};
template <>
struct MetaTypeSetUp<DialogInstance::InstanceID> {
    static void Describe(MetaTypeBuilder<DialogInstance::InstanceID>& b);
};
