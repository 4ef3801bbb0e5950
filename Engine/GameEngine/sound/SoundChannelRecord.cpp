/*
 * Holds the settings of one sound channel and gathers what changed in a mask of flags. Setters
 * compare the new value with the stored one and raise a flag when they differ, so repeating a
 * value costs no update.
 */
#include "GameEngine/sound/SoundChannelRecord.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace {

constexpr float kEpsilon = 1e-6f;

// Shared by all records. While it is empty, Counter reads the steady clock.
std::function<double()> gCounterClock;

} // namespace

SoundChannelRecord::SoundChannelRecord(int64_t counterNow) : mTimeCounter(counterNow) {}

void SoundChannelRecord::SetCounterClock(std::function<double()> clock) { gCounterClock = std::move(clock); }

int64_t SoundChannelRecord::Counter() {
    // The clock gives seconds and the counter is in nanoseconds: a reading of 0.5 becomes
    // 500000000.
    if (gCounterClock) return int64_t(gCounterClock() * 1e9);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SoundChannelRecord::SetSymbol(Symbol& field, const Symbol& value, uint32_t flag) {
    // The comparison must come before the store, or no change would ever be seen.
    if (field != value) mChangeFlags |= flag;
    field = value;
}

void SoundChannelRecord::Stop() {
    // The request latches: further calls return here and do not raise eStop again.
    if (mbStopRequested) return;
    mbStopRequested = 1;
    mChangeFlags |= eStop;
}

void SoundChannelRecord::SetSurround(float direction, float extent) {
    SetFloat(mSurroundDirection, direction, eSurroundDirection);
    SetFloat(mSurroundExtent, extent, eSurroundExtent);
}

void SoundChannelRecord::SetSurroundPanner(bool value) {
    if (mbSurroundPanner == uint8_t(value)) return;
    mbSurroundPanner = uint8_t(value);
    // The pan, surround and LFE values keep their numbers here, but their flags go up with the
    // panner's so that they are taken again under the new mode.
    mChangeFlags |= eSurroundPanner | ePan | eSurroundDirection | eSurroundExtent | eLfeSend;
}

void SoundChannelRecord::Set3dPosition(const float position[3]) {
    float dx = position[0] - mPosition[0], dy = position[1] - mPosition[1], dz = position[2] - mPosition[2];
    // The squared distance is compared, so the limit is a move of about 0.001 units: 0.01 along
    // one axis gives 1e-4 and raises the flag, 0.0005 gives 2.5e-7 and does not.
    if (dx * dx + dy * dy + dz * dz > kEpsilon) mChangeFlags |= ePosition3d;
    for (int i = 0; i < 3; ++i) mPosition[i] = position[i];
}

// Expects a single flag, not a mask. Flags with no case, such as eStop or ePosition3d, give 0, so
// real indices start at 1.
int32_t SoundChannelRecord::ParameterIndex(uint32_t flag) {
    switch (flag) {
    case eTimePosition: return 1;
    case eVolume: return 2;
    case ePitch: return 3;
    case eResumeThreshold: return 4;
    case ePan: return 5;
    case eSurroundDirection: return 6;
    case eSurroundExtent: return 7;
    case eLfeSend: return 8;
    case eReverbWet: return 9;
    case eMinDistance: return 10;
    case eMaxDistance: return 11;
    case eLowPassCutoff: return 12;
    case eHighPassCutoff: return 13;
    case eSnapshotIntensity: return 14;
    default: return 0;
    }
}
