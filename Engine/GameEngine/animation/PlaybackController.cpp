#include "GameEngine/animation/PlaybackController.h"

#include "GameEngine/animation/AnimationMixerValueInfo.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/meta/MetaRegistration.h"

PlaybackController::~PlaybackController() {
    if (mFlags & eHasScriptObject) ScriptServices::Get().ObjectDestroyed(this);
    Detach();
    while (PlaybackController* child = mpFirstChild.Get()) child->Detach();
}

namespace {
uint32_t gNoTimeUpdates = 0;
} // namespace

void PlaybackController::UpdateAllNoTime() { ++gNoTimeUpdates; }
uint32_t PlaybackController::CountNoTimeUpdates() { return gNoTimeUpdates; }

void PlaybackController::CallEndCallbacks() {
    PlaybackController* self = this;
    mEndCallbacks.Call(&self, nullptr);
}

namespace {

int32_t ControllerScriptRefAdd(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    static_cast<PlaybackController*>(object)->mFlags |= PlaybackController::eHasScriptObject;
    return eMetaOp_Succeed;
}

int32_t ControllerScriptRefRelease(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    static_cast<PlaybackController*>(object)->mFlags &= ~uint32_t(PlaybackController::eHasScriptObject);
    return eMetaOp_Succeed;
}

int32_t ControllerQueryName(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = "Controller";
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<PlaybackController>::Describe(MetaTypeBuilder<PlaybackController>& b) {
    b.Member("mName", &PlaybackController::mName);
    b.Member("mLength", &PlaybackController::mLength);
    b.Member("mTime", &PlaybackController::mTime);
    b.Member("mTimeScale", &PlaybackController::mTimeScale);
    b.Member("mContribution", &PlaybackController::mContribution);
    b.Member("mSoundVolume", &PlaybackController::mSoundVolume);
    b.Member("mAdditiveMix", &PlaybackController::mAdditiveMix);
    b.Member("mFlags", &PlaybackController::mFlags);
    b.Member("mLoops", &PlaybackController::mLoops);
    b.Member("mPriority", &PlaybackController::mPriority);
    b.Operation(MetaOperation_ScriptRefAdd, &ControllerScriptRefAdd)
        .Operation(MetaOperation_ScriptRefRelease, &ControllerScriptRefRelease)
        .Operation(MetaOperation_QueryName, &ControllerQueryName);
}

PlaybackController* PlaybackController::GetRoot() {
    PlaybackController* root = this;
    while (PlaybackController* parent = root->mpParent.Get()) root = parent;
    return root;
}

bool PlaybackController::IsPausedInTree() { return (GetRoot()->mFlags & eFlagPaused) != 0; }

void PlaybackController::SetParent(PlaybackController* parent) {
    Detach();
    if (!parent) return;
    mpParent = parent;
    mpNextSibling = parent->mpFirstChild;
    parent->mpFirstChild = this;
    if (!(mFlags & eFlagContributionHeld)) SetEffectiveContribution(mContribution * parent->mEffectiveContribution, false);
    SetActiveInTree(parent->IsActiveInTree(), true);
}

void PlaybackController::Detach() {
    PlaybackController* parent = mpParent.Get();
    if (!parent) return;
    // Unlink from the parent's children: from its first child, or from the sibling before this one.
    if (parent->mpFirstChild.Get() == this) {
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* child = parent->mpFirstChild.Get(); child; child = child->mpNextSibling.Get()) {
            if (child->mpNextSibling.Get() == this) {
                child->mpNextSibling = mpNextSibling;
                break;
            }
        }
    }
    mpNextSibling = nullptr;
    mpParent = nullptr;
    if (!(mFlags & eFlagContributionHeld)) SetEffectiveContribution(mContribution, false);
    SetActiveInTree((mFlags & eFlagActive) != 0, true);
}

void PlaybackController::SetPriority(int32_t priority) {
    if (priority == mPriority) return;
    const int32_t old = mPriority;
    mPriority = priority;
    mListeners.ForEach([&](AnimationMixerValueInfo* entry) { entry->OnPriorityChanged(old, priority); });
}

void PlaybackController::SetAdditiveMix(float mix) {
    if (mix == mAdditiveMix) return;
    const float old = mAdditiveMix;
    mAdditiveMix = mix;
    mListeners.ForEach([&](AnimationMixerValueInfo* entry) { entry->OnAdditiveMixChanged(old, mix); });
}

void PlaybackController::SetContribution(float contribution) {
    mContribution = contribution;
    if (mFlags & eFlagContributionHeld) return;
    const float effective = contribution * ParentEffectiveContribution();
    if (effective == mEffectiveContribution) return;
    mEffectiveContribution = effective;
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        if (!(child->mFlags & eFlagContributionHeld))
            child->SetEffectiveContribution(child->mContribution * effective, true);
    if (IsActiveInTree()) SetActiveContribution(effective);
}

void PlaybackController::SetEffectiveContribution(float contribution, bool notify) {
    if (contribution == mEffectiveContribution) return;
    mEffectiveContribution = contribution;
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        if (!(child->mFlags & eFlagContributionHeld))
            child->SetEffectiveContribution(child->mContribution * contribution, notify);
    if (notify && IsActiveInTree()) SetActiveContribution(contribution);
}

void PlaybackController::SetActiveContribution(float contribution) {
    if (contribution == mActiveContribution) return;
    const float old = mActiveContribution;
    mActiveContribution = contribution;
    mListeners.ForEach([&](AnimationMixerValueInfo* entry) { entry->OnContributionChanged(old, contribution); });
}

void PlaybackController::SetContributionHeld(bool hold) {
    if (((mFlags & eFlagContributionHeld) != 0) == hold) return;
    if (hold) {
        mFlags |= eFlagContributionHeld;
        SetEffectiveContribution(0.0f, true);
    } else {
        mFlags &= ~eFlagContributionHeld;
        SetEffectiveContribution(mContribution * ParentEffectiveContribution(), true);
    }
}

void PlaybackController::SetActive(bool active) {
    if (active)
        mFlags |= eFlagActive;
    else
        mFlags &= ~eFlagActive;
    if (!mpParent) SetActiveInTree(active, false);
}

void PlaybackController::SetActiveInTree(bool active, bool force) {
    if (!force && IsActiveInTree() == active) return;
    if (active)
        mFlags |= eFlagActiveInTree;
    else
        mFlags &= ~eFlagActiveInTree;
    for (PlaybackController* child = mpFirstChild.Get(); child; child = child->mpNextSibling.Get())
        child->SetActiveInTree(active, force);
    SetActiveContribution(active ? mEffectiveContribution : 0.0f);
}

void PlaybackController::AddListener(AnimationMixerValueInfo* entry) {
    if (entry) mListeners.PushBack(entry);
}

void PlaybackController::RemoveListener(AnimationMixerValueInfo* entry) {
    if (entry) mListeners.Remove(entry);
}
