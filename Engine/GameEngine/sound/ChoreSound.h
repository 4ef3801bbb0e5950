#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/sound/SoundPlay.h"

#include <cstdint>

class Agent;
class ChoreResource;
class PlaybackController;

namespace SoundSystemInternal::MainThread {
class SoundParameterSlot;
class SoundRecord;
} // namespace SoundSystemInternal::MainThread

// The play record of a sound a chore resource carries: one window per block of the resource, in block order,
// timed by the chore's clock (the controller's parent).
SoundPlayRecord BuildChorePlayRecord(ChoreResource* resource, Agent* owner, PlaybackController* controller,
                                     const HandleBase& sound);

// The three curve names of a slot a chore shapes: always, for a language line, for any other sound.
struct ChoreCurveNames {
    Symbol mAlways;
    Symbol mLanguage;
    Symbol mSfx;
};

// Walks from the sound's controller up its parents; each one that carries a chore whose curve-holding agent has
// curves of the first name, and of the language (or sfx) name, adds them to the slot, read at that
// controller's time. The walk ends after kMaxChoreCurveLevels controllers: a parent chain read from data may
// loop. Answers the number of controllers looked at.
inline constexpr int32_t kMaxChoreCurveLevels = 64;
int32_t BindChoreCurves(SoundSystemInternal::MainThread::SoundRecord& record, const ChoreCurveNames& names,
                        SoundSystemInternal::MainThread::SoundParameterSlot& slot);

// The scheduler of a chore's sound is made: the record takes its resource's "contribution" curve and the
// enclosing chores' curves for its volume, pitch, reverb and filters; the resource pointer is let go.
void BindChoreSoundRecord(SoundSystemInternal::MainThread::SoundRecord& record);

// The names of the chore curves of each slot.
const ChoreCurveNames& ChoreVolumeCurveNames();
