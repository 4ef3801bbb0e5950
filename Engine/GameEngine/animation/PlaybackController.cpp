#include "GameEngine/animation/PlaybackController.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/script/ScriptServices.h"

PlaybackController::~PlaybackController() {
    if (mFlags & eHasScriptObject) ScriptServices::Get().ObjectDestroyed(this);
}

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
