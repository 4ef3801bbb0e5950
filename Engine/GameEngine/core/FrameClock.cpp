#include "GameEngine/core/FrameClock.h"

#include "Host/os/OsTime.h"

#include <algorithm>
#include <cmath>

uint32_t FrameClock::HostMilliseconds() { return static_cast<uint32_t>(OsMonotonicMs()); }

FrameClock& FrameClock::Get() {
    static FrameClock sClock;
    return sClock;
}

void FrameClock::Stamp() { mLastFrameStampMs = mSource(); }

void FrameClock::UpdateFrameTime(bool isSystemPaused) {
    // Wraps instead of overflowing after 2^31 frames.
    mFrameNumber = static_cast<int32_t>(static_cast<uint32_t>(mFrameNumber) + 1u);
    const uint32_t now = mSource();
    // Unsigned: a counter that wrapped since the last reading still gives the time between them.
    mRealFrameTime = static_cast<float>(static_cast<uint32_t>(now - mLastFrameStampMs)) * 0.001f;
    mLastFrameStampMs = now;

    mFrameTime = mRealFrameTime > kStallSeconds ? 0.0f : std::min(mRealFrameTime, kMaxFrameSeconds);
    // A run that must not depend on the machine's speed (headless runs, tests) steps by a fixed time.
    if (mFixedStep > 0.0f) mFrameTime = mFixedStep;
    mSteppedTime.store(mSteppedTime.load(std::memory_order_relaxed) + mFrameTime, std::memory_order_relaxed);
    mFrameTime *= mTimeScale;
    if (isSystemPaused) mFrameTime = 0.0f;
    if (!(mFrameTime > 0.0f)) return;

    if (mbResetFrameHistory) {
        std::fill(std::begin(mFrameTimeHistory), std::end(mFrameTimeHistory), 0.0f);
        mbResetFrameHistory = false;
    } else {
        // The frame number is positive here, and so is the index.
        mFrameTimeHistory[static_cast<uint32_t>(mFrameNumber) % kHistorySize] = mFrameTime;
        float sum = 0.0f;
        int32_t count = 0;
        for (float entry : mFrameTimeHistory) {
            if (entry > 0.0f) {
                sum += entry;
                ++count;
            }
        }
        if (count > 0) mAverageFrameTime = sum / static_cast<float>(count);
    }
    mGameTime.store(mGameTime.load(std::memory_order_relaxed) + mFrameTime, std::memory_order_relaxed);
}

void FrameClock::SetTimeScale(float scale) {
    mTimeScale = std::isnan(scale) ? 0.0f : std::clamp(scale, 0.0f, kMaxTimeScale);
    mbResetFrameHistory = true;
}

void FrameClock::EndFrameCounters() {
    mLowMemoryWarningRing[static_cast<uint32_t>(mFrameNumber) % kLowMemoryRingSize] = mLowMemoryWarnings;
    uint32_t total = 0;
    for (uint32_t count : mLowMemoryWarningRing) total += count;
    mLowMemoryWarningTotal = total;
    mLowMemoryWarnings = 0;
}

bool FrameClock::SetFixedStep(float seconds) {
    if (seconds == 0.0f) {
        mFixedStep = 0.0f;
        return true;
    }
    if (!(seconds > 0.0f && seconds <= 1.0f)) return false;
    mFixedStep = seconds;
    return true;
}
