#pragma once

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/SoundPlay.h"
#include "GameEngine/sound/mainthread/SoundDataChannel.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class AnimationValueInterfaceBase;

namespace SoundSystemInternal::MainThread {

// A factor of a parameter: a curve read at its own controller's time. The curve belongs to an animation
// elsewhere; the controller is held so that it outlives the modifier reading it.
struct SoundParameterModifier {
    AnimationValueInterfaceBase* mpCurve = nullptr; // null: factor 1
    Ptr<PlaybackController> mpController;
};

// One named parameter of a playing sound: an optional curve of its own times the product of its modifiers.
class SoundParameterSlot {
public:
    SoundParameterSlot() = default;
    explicit SoundParameterSlot(const Symbol& name) : mName(name) {}

    void SetBaseCurve(AnimationValueInterfaceBase* curve) { mpBaseCurve = curve; }
    AnimationValueInterfaceBase* GetBaseCurve() const { return mpBaseCurve; }
    // Kept only when both are given; the modifier holds the controller.
    void AddModifier(AnimationValueInterfaceBase* curve, PlaybackController* controller);
    // Drops the modifiers and their controllers, and the base curve.
    void ClearModifiers();
    // The base curve at the second controller's time (the start value without either), times every modifier.
    float Evaluate(PlaybackController* secondController, float start) const {
        // Most slots hold nothing: answered without a call.
        if (!mpBaseCurve && mModifiers.empty()) return start;
        return EvaluateCurves(secondController, start);
    }

    const Symbol& GetName() const { return mName; }
    const std::vector<SoundParameterModifier>& GetModifiers() const { return mModifiers; }

private:
    float EvaluateCurves(PlaybackController* secondController, float start) const;

    Symbol mName;
    AnimationValueInterfaceBase* mpBaseCurve = nullptr;
    std::vector<SoundParameterModifier> mModifiers;
};

// A curve's value at a time: the value plus its additive part.
float EvaluateSoundCurve(AnimationValueInterfaceBase* curve, PlaybackController* controller, float time);

// What one playing sound is, shared by whatever plays it (its scheduler) and each of its channels; the last
// reference destroys it.
class SoundRecord {
public:
    enum SlotIndex : int32_t {
        eSlotVolume, eSlotLangResVolume, eSlotPan, eSlotSurroundDirection, eSlotSurroundExtent, eSlotLfeSend,
        eSlotPitch, eSlotReverbWetLevel, eSlotLowPassCutoff, eSlotHighPassCutoff, kSlotCount
    };

    SoundRecord();
    ~SoundRecord();
    SoundRecord(const SoundRecord&) = delete;
    SoundRecord& operator=(const SoundRecord&) = delete;

    static void RefCountHook(SoundRecord* record, int delta) {
        // Only a release can free it (saying so also keeps the compiler from seeing a use after free).
        if (record->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0 && delta < 0) delete record;
    }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // The names of the slots, in slot order.
    static const Symbol& SlotName(int32_t index);
    // Handing a slot out for changes marks the slots as in use; until then every slot answers its start value
    // without its memory being read.
    SoundParameterSlot& GetSlot(int32_t index) {
        if (!mbSlotsInUse) NoteChange();
        mbSlotsInUse = true;
        return mSlots[index];
    }
    const SoundParameterSlot& GetSlot(int32_t index) const { return mSlots[index]; }
    // A slot's value at the record's second controller.
    float EvaluateSlot(int32_t index, float start) const {
        if (!mbSlotsInUse) return start;
        return mSlots[index].Evaluate(mPlay.mpSecondController.Get(), start);
    }

    // The sound is let go: no controller stays held, no curve is read any more.
    void ReleaseControllers();
    // A sound-data sound whose settings say "Sound Data: Play as Stream" plays as a stream: its SoundData is
    // marked so (a sound marked already stays marked).
    void ApplyStreamFlag();

    // What the game sets on a playing sound. Every change moves the shared change count, so that a frame's pass
    // over unchanged channels need not read each channel's sound.
    float GetPitch() const { return mPitch; }
    float GetMinDistance() const { return mMinDistance; }
    float GetMaxDistance() const { return mMaxDistance; }
    // Negative: none asked for.
    float GetRequestedTime() const { return mRequestedTime; }
    bool AreSlotsInUse() const { return mbSlotsInUse; }
    void SetPitch(float pitch) {
        mPitch = pitch;
        NoteChange();
    }
    void SetDistances(float minimum, float maximum) {
        mMinDistance = minimum;
        mMaxDistance = maximum;
        NoteChange();
    }
    void RequestTime(float seconds) {
        mRequestedTime = seconds;
        NoteChange();
    }
    // The requested time, applied once: it is cleared as it is taken.
    float TakeRequestedTime() {
        const float seconds = mRequestedTime;
        mRequestedTime = -1.0f;
        return seconds;
    }
    // Moves with every change above of any sound record (main thread only).
    static uint32_t GetChangeCount() { return sChangeCount; }

    // The sound data's own settings, read when the first channel is made.
    SoundDataSettings mSoundData;
    bool mbSoundDataRead = false;
    // What plays, fixed once its scheduler has made the record (only the controllers are let go at the end).
    SoundPlayRecord mPlay;
    AnimationValueInterfaceBase* mpContributionCurve = nullptr;
    Ptr<PlaybackController> mpExtraController;
    std::vector<SoundParameterSlot> mEventParameterSlots;
    std::map<Symbol, float> mEventParameterValues;

private:
    static void NoteChange() { ++sChangeCount; }

    static inline uint32_t sChangeCount = 0;
    float mPitch = 1.0f;
    float mMinDistance = -1.0f;
    float mMaxDistance = -1.0f;
    float mRequestedTime = -1.0f;
    bool mbSlotsInUse = false;
    std::atomic<int32_t> mRefCount{0};
    SoundParameterSlot mSlots[kSlotCount];
};

} // namespace SoundSystemInternal::MainThread
