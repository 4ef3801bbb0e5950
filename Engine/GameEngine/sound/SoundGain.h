#pragma once

#include <cmath>

namespace SoundSystemInternal {

// 10^(dB / 20): the gain a level in decibels stands for; 0 dB leaves a signal as it is.
inline float DbToGain(float db) { return std::pow(10.0f, db * 0.05f); }

} // namespace SoundSystemInternal
