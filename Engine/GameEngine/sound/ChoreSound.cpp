/*
 * Ties a sound to the chore that plays it. BuildChorePlayRecord fills a play record from the chore
 * resource and the sound's controller. BindChoreSoundRecord later uses the resource pointer left
 * in that record once, clears it, and hangs the curves of the enclosing chores on the record's
 * parameter slots. BindChoreCurves does the climb from controller to parent for one slot, and
 * CurveAnimationOf finds the animation to read at each level.
 */
#include "GameEngine/sound/ChoreSound.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/sound/mainthread/SoundRecord.h"

using SoundSystemInternal::MainThread::SoundParameterSlot;
using SoundSystemInternal::MainThread::SoundRecord;

namespace {

ChoreCurveNames Names(const char* always, const char* language, const char* sfx) {
    return ChoreCurveNames{Symbol(always), Symbol(language), Symbol(sfx)};
}

struct SlotCurveNames {
    ChoreCurveNames mPitch = Names("Chore Pitch", "Chore Language Pitch", "Chore Sfx Pitch");
    ChoreCurveNames mReverb =
        Names("Chore Reverb Wet Level", "Chore Language Reverb Wet Level", "Chore Sfx Reverb Wet Level");
    ChoreCurveNames mLowPass = Names("Chore Low Pass Filter Cutoff Frequency",
                                     "Chore Language Low Pass Filter Cutoff Frequency",
                                     "Chore Sfx Low Pass Filter Cutoff Frequency");
    ChoreCurveNames mHighPass = Names("Chore High Pass Filter Cutoff Frequency",
                                      "Chore Language High Pass Filter Cutoff Frequency",
                                      "Chore Sfx High Pass Filter Cutoff Frequency");
    Symbol mContribution{"contribution"};
};
// Built on the first call and shared afterwards, so these symbols are made only once.
const SlotCurveNames& SlotNames() {
    static const SlotCurveNames names;
    return names;
}

// The control animation of the chore agent that carries a chore's curves, or null.
Animation* CurveAnimationOf(PlaybackController* controller) {
    auto* inst = controller->FindObjData<ChoreInst>(Symbol());
    Chore* chore = inst ? inst->GetChore() : nullptr;
    if (!chore) return nullptr;
    const int32_t flagged = chore->FindFlaggedAgent();
    // A negative index means that no agent is flagged; the resource then stays empty and the
    // answer is null.
    Ptr<ChoreResource> resource = flagged >= 0 ? chore->GetAgent(flagged)->GetAgentResource() : Ptr<ChoreResource>();
    if (resource) return &resource->GetControlAnimation();
    return nullptr;
}

} // namespace

const ChoreCurveNames& ChoreVolumeCurveNames() {
    static const ChoreCurveNames names = Names("Chore Volume", "Chore Language Volume", "Chore Sfx Volume");
    return names;
}

SoundPlayRecord BuildChorePlayRecord(ChoreResource* resource, Agent* owner, PlaybackController* controller,
                                     const HandleBase& sound) {
    SoundPlayRecord play;
    play.mRequest.SetFromHandle(sound);
    // A spoken line's dialog banks are held under its speaker's name.
    play.mpOwner = owner;
    play.mpController = Ptr<PlaybackController>(controller);
    play.mpSecondController = Ptr<PlaybackController>(controller ? controller->GetParent() : nullptr);
    play.mpChoreResource = resource;
    // Without a resource the record keeps no property handle and no windows.
    if (resource) play.mhSoundDataProps = resource->mResourceProperties.GetHandleToSelf();
    if (resource)
        for (int32_t i = 0; i < resource->mBlocks.GetSize(); ++i)
            play.mWindows.push_back(SoundPlayWindow{resource->mBlocks[i].mStartTime, resource->mBlocks[i].mEndTime});
    return play;
}

int32_t BindChoreCurves(SoundRecord& record, const ChoreCurveNames& names, SoundParameterSlot& slot) {
    // For the volume, a language line reads "Chore Volume" and "Chore Language Volume"; any other
    // sound reads "Chore Volume" and "Chore Sfx Volume".
    const Symbol& second = record.mPlay.mbLanguageLine ? names.mLanguage : names.mSfx;
    int32_t levels = 0;
    for (PlaybackController* controller = record.mPlay.mpController.Get();
         controller && levels < kMaxChoreCurveLevels; controller = controller->GetParent()) {
        // Counted before the curves are looked for, so a controller without a chore uses up a
        // level too: a chain of three controllers with one chore among them answers 3.
        ++levels;
        Animation* curves = CurveAnimationOf(controller);
        if (!curves) continue;
        slot.AddModifier(curves->FindAnimatedValue(names.mAlways), controller);
        slot.AddModifier(curves->FindAnimatedValue(second), controller);
    }
    return levels;
}

void BindChoreSoundRecord(SoundRecord& record) {
    ChoreResource* resource = record.mPlay.mpChoreResource;
    // Cleared before the first return, so a second call finds null and cannot add the same
    // modifiers twice.
    record.mPlay.mpChoreResource = nullptr;
    if (!resource) return;
    Animation& control = resource->GetControlAnimation();
    const SlotCurveNames& names = SlotNames();
    record.mpContributionCurve = control.FindAnimatedValue(names.mContribution);
    // The volume is bound for every kind of request; the return below leaves the other slots
    // untouched unless the request is for sound data.
    BindChoreCurves(record, ChoreVolumeCurveNames(), record.GetSlot(SoundRecord::eSlotVolume));
    if (record.mPlay.mRequest.mKind != SoundPlayRequest::eSoundData) return;
    // The sound's own curves drive every slot but the volume, which the chore's curves alone shape.
    for (int32_t slot = SoundRecord::eSlotLangResVolume; slot < SoundRecord::kSlotCount; ++slot)
        record.GetSlot(slot).SetBaseCurve(control.FindAnimatedValue(SoundRecord::SlotName(slot)));
    BindChoreCurves(record, names.mPitch, record.GetSlot(SoundRecord::eSlotPitch));
    BindChoreCurves(record, names.mReverb, record.GetSlot(SoundRecord::eSlotReverbWetLevel));
    BindChoreCurves(record, names.mLowPass, record.GetSlot(SoundRecord::eSlotLowPassCutoff));
    BindChoreCurves(record, names.mHighPass, record.GetSlot(SoundRecord::eSlotHighPassCutoff));
}
