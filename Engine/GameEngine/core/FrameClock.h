#pragma once

#include <atomic>
#include <cstdint>

// Turns wall-clock time into the engine's frame time. Once per engine frame UpdateFrameTime measures the
// time since the previous frame, clamps it (a stall over 5 s gives a frame of time 0, no frame advances
// the game by more than 0.1 s), applies the time scale, adds positive frame times to the game time and keeps
// the last 64 frame times for the average. It also keeps the per-frame low-memory-warning counts.
//
// The time source is a millisecond counter that may wrap (the unsigned difference bridges it); the
// engine's is the host's monotonic clock, and tests install their own to step time.
//
// Main thread only, except the game time, which other threads may read (stream and load deadlines).
class FrameClock {
public:
    static constexpr int32_t kHistorySize = 64;
    static constexpr int32_t kLowMemoryRingSize = 8;
    static constexpr float kStallSeconds = 5.0f;
    static constexpr float kMaxFrameSeconds = 0.1f;
    static constexpr float kMaxTimeScale = 10.0f;

    using MillisecondSource = uint32_t (*)();

    // The host's monotonic clock in milliseconds, cut to 32 bits.
    static uint32_t HostMilliseconds();

    FrameClock() = default;
    explicit FrameClock(MillisecondSource source) : mSource(source ? source : &HostMilliseconds) {}
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // The engine's clock: the program steps it once per frame, and every group reads the frame's time from it.
    static FrameClock& Get();

    // Null puts the host's clock back.
    void SetTimeSource(MillisecondSource source) { mSource = source ? source : &HostMilliseconds; }

    // Takes the reading that the first frame is measured from.
    void Stamp();
    // The per-frame measurement. isSystemPaused forces the frame time to 0 (the platform paused the game).
    void UpdateFrameTime(bool isSystemPaused);

    // Clamped into 0..10; a value that is not a number gives 0. The next positive frame clears the history.
    void SetTimeScale(float scale);
    // A fixed step in seconds replaces the measured frame duration (still scaled and still 0 while the
    // platform is paused); 0 measures again. Steps that are not in (0, 1] are refused.
    bool SetFixedStep(float seconds);
    float GetFixedStep() const { return mFixedStep; }

    // The end of every frame: the frame's low-memory-warning count goes into the ring.
    void EndFrameCounters();
    void CountLowMemoryWarning() { ++mLowMemoryWarnings; }
    uint32_t GetLowMemoryWarningCount() const { return mLowMemoryWarnings; }
    uint32_t GetLowMemoryWarningTotal() const { return mLowMemoryWarnings + mLowMemoryWarningTotal; }

    int32_t GetFrameNumber() const { return mFrameNumber; }
    float GetFrameTime() const { return mFrameTime; }
    float GetRealFrameTime() const { return mRealFrameTime; }
    float GetGameTime() const { return mGameTime.load(std::memory_order_relaxed); }
    // The time the frames have stepped through, before the time scale and the platform's pause: the fixed
    // steps of a stepped run. Other threads may read it (the sound of a stepped run keeps its pace).
    double GetSteppedTime() const { return mSteppedTime.load(std::memory_order_relaxed); }
    float GetAverageFrameTime() const { return mAverageFrameTime; }
    float GetTimeScale() const { return mTimeScale; }

private:
    MillisecondSource mSource = &HostMilliseconds;
    int32_t mFrameNumber = 0;
    uint32_t mLastFrameStampMs = 0;
    float mRealFrameTime = 0.0f;
    float mFrameTime = 0.0f;
    std::atomic<float> mGameTime{0.0f};
    std::atomic<double> mSteppedTime{0.0};
    float mFrameTimeHistory[kHistorySize] = {};
    bool mbResetFrameHistory = true;
    float mAverageFrameTime = 0.0f;
    float mTimeScale = 1.0f;
    float mFixedStep = 0.0f;
    uint32_t mLowMemoryWarnings = 0;
    uint32_t mLowMemoryWarningRing[kLowMemoryRingSize] = {};
    uint32_t mLowMemoryWarningTotal = 0;
};
