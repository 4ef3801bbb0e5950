#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>

class PlaybackController;
class PropertySet;

namespace SoundSystemInternal::MainThread {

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

} // namespace SoundSystemInternal::MainThread
