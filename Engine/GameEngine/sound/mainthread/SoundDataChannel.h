#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/sound/SoundBusSnapshot.h"

#include <cstdint>
#include <functional>

class PlaybackController;
class PropertySet;
class Scene;

namespace SoundSystemInternal::AudioThread {
struct BusSnapshotBlock;
}

namespace SoundSystemInternal::MainThread {

struct Channel;
class SoundRecord;

// A sound-data resource's own settings, read once when its first channel is made: its property set does not
// change while it plays, and the frame's pass reads no property.
struct SoundDataSettings {
    float mVolumeFactor = 1.0f;
    float mPitchFactor = 1.0f;
    float mMinDistance = -1.0f; // below 0: not given
    float mMaxDistance = -1.0f;
    float mLowPassCutoff = 22000.0f;
    float mHighPassCutoff = 0.0f;
    float mReverbWetFactor = 1.0f; // "Sound Data: Reverb Wet Mix dB" as a factor
    Symbol mBusOverride;
    Symbol mSnapshotOverride; // the snapshot resource's name
    bool mb3d = false;
    bool mbLowPass = false;
    bool mbHighPass = false;

    // The defaults without properties.
    static SoundDataSettings Read(PropertySet* soundProperties);
};

// What the main-thread sound system tells the channels about its mode. Main thread only; installed by the sound
// system when the audio thread reports its start, and back to the defaults at shutdown.
struct SoundDataRules {
    bool mbMasterBanksLoaded = false;
    bool mbBusesFromHolderFile = false;
    // Whether the main thread has a bus of that name; none known without it.
    std::function<bool(const Symbol& bus)> mHasBus;

    static SoundDataRules& Get();
};

// The values a sound-data sound's channel takes from its sound's properties, its controller and its scene.

// 10^(dB / 20) of "Sound Data: Volume dB"; 1 without properties.
float SoundDataVolumeFactor(PropertySet* soundProperties);
// 2^(cents / 1200): 1200 cents is an octave up.
float SoundDataPitchFactor(int32_t cents);
// "Sound Data: Pitch Cents" of the properties as a factor; 1 without properties.
float SoundDataPitchFactor(PropertySet* soundProperties);
// The bus a low-level sound plays on by its controller's flags: "voice", "music", "ambient", else "sfx".
const Symbol& DefaultBus(uint32_t controllerFlags);
// The reverb send the scene gives a sound: none for music and ambience; outside a scene full for a voice and
// none for the rest; in a scene its agent's "Scene Audio Reverb Scale", or none when its "Scene Audio Reverb"
// is -1.
float SceneReverbScale(PlaybackController* controller);
// The low-pass cutoff for the key's cutoff and the slot's amount: the amount 1 gives the key's cutoff, 0 opens the
// filter to 22000 Hz.
float LowPassCutoff(float keyCutoff, float amount);
// The record's own bus when the main thread knows it, else the sound's "Sound Data: Bus Override" when known,
// else none.
Symbol OverrideBus(const Symbol& recordBus, const SoundDataSettings& settings, const SoundDataRules& rules);
// The sound's "Sound Data: Snapshot Override", else the snapshot the scene's agent names under the bus's name
// (a snapshot handle, or a String naming one), else none.
Symbol OverrideSnapshot(const SoundDataSettings& settings, Scene* scene, const Symbol& bus);
// The bus volumes and fade time of the snapshot resource of that name, as the audio thread takes them; null when
// the name is empty or does not load.
Ptr<AudioThread::BusSnapshotBlock> MakeBusSnapshotBlock(const Symbol& snapshot);
Ptr<AudioThread::BusSnapshotBlock> MakeBusSnapshotBlock(const SoundBusSnapshot::Snapshot& snapshot);
// The rest of a sound-data channel's frame once its volume is known: pitch, panning, reverb send, filters, bus,
// snapshot, looping and 3D, each through the channel record's setters.
void UpdateSoundDataChannel(Channel& channel, SoundRecord& sound, PlaybackController& controller,
                            const SoundDataRules& rules);

} // namespace SoundSystemInternal::MainThread
