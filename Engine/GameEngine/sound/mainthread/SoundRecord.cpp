/*
 * Holds what one playing sound is and evaluates its parameters from animation curves. A slot
 * starts from its base curve or a given start value and multiplies in its modifiers, each read at
 * its own controller's time through EvaluateSoundCurve. SoundPlayRequest sorts a resource handle
 * into a kind of request, and ReleaseControllers drops the slots' curves and controllers when the
 * sound is let go.
 */
#include "GameEngine/sound/mainthread/SoundRecord.h"

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/props/PropertySet.h"

bool SoundPlayRequest::operator==(const SoundPlayRequest& other) const {
    if (mKind != other.mKind) return false;
    // Events are named by GUID; two handles to one event's data are still one event.
    if (mKind == eEventName) return mEventName.mEventGuid == other.mEventName.mEventGuid;
    return mhResource == other.mhResource;
}

void SoundPlayRequest::SetFromHandle(const HandleBase& handle) {
    MetaClassDescription* type = handle.GetTypeDescription();
    // Starts from nothing, so an unknown or missing type cannot leave the former kind behind; the
    // handle is then cleared as well.
    mKind = eNothing;
    if (type) {
        if (type == TypeDescriptionOf<SoundData>()) mKind = eSoundData;
        else if (type == TypeDescriptionOf<SoundEventData>()) mKind = eSoundEventData;
        else if (type == TypeDescriptionOf<SoundEventSnapshotData>()) mKind = eSnapshotData;
        else if (type == TypeDescriptionOf<SoundAmbience::AmbienceDefinition>()) mKind = eAmbience;
    }
    if (mKind == eNothing) mhResource.Clear();
    else mhResource = handle;
}

namespace SoundSystemInternal::MainThread {

float EvaluateSoundCurve(AnimationValueInterfaceBase* curve, PlaybackController* controller, float time) {
    ComputedValue<float> result;
    // The curve is asked at full contribution, and the contribution it reports is not used: a
    // value of 0.8 with an additive part of 0.1 gives 0.9. The curve must not be null.
    const float full = 1.0f;
    curve->ComputeValue(&result, controller, time, &full);
    return result.mValue + result.mAdditiveValue;
}

// ---- SoundParameterSlot -------------------------------------------------------------------------------------

void SoundParameterSlot::AddModifier(AnimationValueInterfaceBase* curve, PlaybackController* controller) {
    if (!curve || !controller) return;
    mModifiers.push_back(SoundParameterModifier{curve, Ptr<PlaybackController>(controller)});
}

void SoundParameterSlot::ClearModifiers() {
    for (SoundParameterModifier& modifier : mModifiers) modifier.mpController = nullptr;
    mModifiers.clear();
    mpBaseCurve = nullptr;
}

float SoundParameterSlot::EvaluateCurves(PlaybackController* secondController, float start) const {
    float x = start;
    // The base curve replaces the start value and is not multiplied by it. With a start of 1, a
    // base of 0.5 and modifiers of 0.8 and 0.5, the result is 0.2.
    if (secondController && mpBaseCurve && !mpBaseCurve->IsEmpty())
        x = EvaluateSoundCurve(mpBaseCurve, secondController, secondController->GetCurrentTime());
    for (const SoundParameterModifier& modifier : mModifiers) {
        if (!modifier.mpCurve) continue;
        PlaybackController* controller = modifier.mpController.Get();
        x *= EvaluateSoundCurve(modifier.mpCurve, controller, controller ? controller->GetCurrentTime() : 0.0f);
    }
    return x;
}

// ---- SoundRecord --------------------------------------------------------------------------------------------

const Symbol& SoundRecord::SlotName(int32_t index) {
    // Must keep the order of SlotIndex, since a value of that enum picks the name. The index is
    // not checked.
    static const Symbol kNames[kSlotCount] = {
        Symbol("volume"),           Symbol("LangRes Volume"),         Symbol("pan"),
        Symbol("Surround Direction"), Symbol("Surround Extent"),      Symbol("LFE Send"),
        Symbol("pitch"),            Symbol("Reverb Wet Level"),       Symbol("Low Pass Filter Cutoff"),
        Symbol("High Pass Filter Cutoff"),
    };
    return kNames[index];
}

SoundRecord::SoundRecord() {
    // Writes mSlots directly, because GetSlot would mark the slots as in use.
    for (int32_t i = 0; i < kSlotCount; ++i) mSlots[i] = SoundParameterSlot(SlotName(i));
}

SoundRecord::~SoundRecord() {
    ReleaseControllers();
    // Dropped separately, as ReleaseControllers does not touch it.
    mpExtraController = nullptr;
}

void SoundRecord::ReleaseControllers() {
    mPlay.mpController = nullptr;
    mPlay.mpSecondController = nullptr;
    // The fixed slots stay and answer their start value from now on, while the event parameter
    // slots are removed.
    for (SoundParameterSlot& slot : mSlots) slot.ClearModifiers();
    for (SoundParameterSlot& slot : mEventParameterSlots) slot.ClearModifiers();
    mEventParameterSlots.clear();
}


void SoundRecord::ApplyStreamFlag() {
    if (!mPlay.mRequest.IsLoadedSoundData()) return;
    auto* settings = static_cast<PropertySet*>(mPlay.mhSoundDataProps.GetObjectIfPresent());
    if (!settings) return;
    static const Symbol kPlayAsStream("Sound Data: Play as Stream");
    bool stream = false;
    if (!settings->GetKeyValue(kPlayAsStream, stream, PropertySet::eWithParents) || !stream) return;
    // The flag is only ever set here: a setting of false has returned above and leaves the data as
    // it was.
    if (auto* data = static_cast<SoundData*>(mPlay.mRequest.mhResource.GetObject())) data->SetStream(true);
}

} // namespace SoundSystemInternal::MainThread
