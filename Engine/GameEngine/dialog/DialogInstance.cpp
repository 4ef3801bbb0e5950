#include "GameEngine/dialog/DialogInstance.h"

#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, NewChoiceFunction onNewChoice)
    : mhResource(resource), mpOnNewChoice(onNewChoice) {}

DialogInstance::~DialogInstance() = default;

void DialogInstance::Update() {
    ++mUpdates;
    if (sOnUpdate) {
        // A copy: the hook may be replaced by what it calls.
        const std::function<void(DialogInstance&)> hook = sOnUpdate;
        hook(*this);
    }
}

void DialogInstance::Stop() {
    mbFinished = true;
    mActiveDialogName.clear();
}

void DialogInstance::StartDialog(const String& dialogName, const String& branchName) {
    DialogResource* resource = mhResource.GetObject();
    mActive = DialogDialogInstance();
    mActive.mpDialog = resource ? resource->FindDialog(dialogName) : nullptr;
    mActive.mBranchName = branchName;
    mActiveDialogName = dialogName;
    mbSoloItem = false;
}

void DialogInstance::StartSoloItem(const String& itemName) {
    DialogResource* resource = mhResource.GetObject();
    mSoloItem = DialogItemInstance();
    mSoloItem.mpItem = resource ? resource->FindSoloItem(itemName, false) : nullptr;
    mbSoloItem = true;
    if (mSoloItem.mpItem) mbNotifyEnd = mSoloItem.mpItem->mbSpoken;
}

void DialogInstance::EndCurrentExchange() { ++mEndedExchanges; }

DialogItemInstance* DialogInstance::GetCurrentItemInstance() {
    if (mbSoloItem) return &mSoloItem;
    return mActiveDialogName.empty() ? nullptr : &mActive.mCurrentItem;
}

void DialogInstance::OfferNewChoices() {
    if (mpOnNewChoice) mpOnNewChoice(mID);
}

void MetaTypeSetUp<DialogInstance::InstanceID>::Describe(MetaTypeBuilder<DialogInstance::InstanceID>& b) {
    b.Lifetime(&MetaLifetime<DialogInstance::InstanceID>::kTable);
    b.Member("mID", &DialogInstance::InstanceID::mID);
}
