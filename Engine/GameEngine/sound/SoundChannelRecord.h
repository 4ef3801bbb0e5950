#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>
#include <functional>

// The main thread's record of one channel: sent whole with a play message, then changed through setters that
// raise a change flag only when the value really changes. Once a frame the flags pick the small messages that
// carry the changes, and are cleared.
struct SoundChannelRecord {
    // Change flags.
    enum : uint32_t {
        eStop = 2,
        eTimePosition = 4,
        eVolume = 8,
        ePitch = 16,
        ePosition3d = 32,
        ePan = 64,
        eReverbWet = 128,
        eMinDistance = 256,
        eMaxDistance = 512,
        eBus = 0x400,
        ePaused = 0x800,
        eLooped = 0x1000,
        eLowPassEnabled = 0x2000,
        eHighPassEnabled = 0x4000,
        eLowPassCutoff = 0x8000,
        eHighPassCutoff = 0x10000,
        eSurroundPanner = 0x20000,
        eSurroundDirection = 0x40000,
        eSurroundExtent = 0x80000,
        eLfeSend = 0x100000,
        eSnapshot = 0x200000,
        eSnapshotIntensity = 0x400000,
        eResumeThreshold = 0x800000,
    };

    // counterNow: the performance counter at creation, in ticks of 1 ns.
    explicit SoundChannelRecord(int64_t counterNow = Counter());
    static int64_t Counter();
    // The clock Counter reads, in seconds; null: the monotonic clock. Set only while no audio thread runs.
    static void SetCounterClock(std::function<double()> clock);

    int32_t mChannelId = -1;
    uint32_t mChangeFlags = 0;
    int64_t mTimeCounter = 0;
    float mRequestedTime = 0.0f;
    float mEstimatedTime = 0.0f;
    float mVolume = 1.0f;
    float mPitch = 1.0f;
    float mResumeThreshold = 0.5f;
    uint8_t mbStopRequested = 0;
    uint8_t mbPaused = 0;
    uint8_t mbLooped = 0;
    uint8_t mbReportPlayed = 0;
    uint8_t mb3d = 0;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    Symbol mBus;
    Symbol mSnapshot;
    uint8_t mbSurroundPanner = 0;
    uint8_t mbLowPass = 0;
    uint8_t mbHighPass = 0;
    float mSnapshotIntensity = 0.0f;
    float mPan = 0.0f;
    float mSurroundDirection = 0.0f;
    float mSurroundExtent = 0.0f;
    float mLfeSend = 0.0f;
    float mReverbWet = 1.0f;
    float mMinDistance = -1.0f; // -1: not set
    float mMaxDistance = -1.0f;
    float mLowPassCutoff = -1.0f;
    float mHighPassCutoff = -1.0f;

    void Stop();
    void SetVolume(float value) { SetFloat(mVolume, value, eVolume); }
    void SetPitch(float value) { SetFloat(mPitch, value, ePitch); }
    void SetPan(float value) { SetFloat(mPan, value, ePan); }
    void SetReverbWet(float value) { SetFloat(mReverbWet, value, eReverbWet); }
    void SetMinDistance(float value) { SetFloat(mMinDistance, value, eMinDistance); }
    void SetMaxDistance(float value) { SetFloat(mMaxDistance, value, eMaxDistance); }
    void SetLowPassCutoff(float value) { SetFloat(mLowPassCutoff, value, eLowPassCutoff); }
    void SetHighPassCutoff(float value) { SetFloat(mHighPassCutoff, value, eHighPassCutoff); }
    void SetLfeSend(float value) { SetFloat(mLfeSend, value, eLfeSend); }
    void SetSnapshotIntensity(float value) { SetFloat(mSnapshotIntensity, value, eSnapshotIntensity); }
    void SetSurround(float direction, float extent);
    // Only rises: a value below the stored one is ignored.
    void SetResumeThreshold(float value) {
        if (value >= mResumeThreshold) SetFloat(mResumeThreshold, value, eResumeThreshold);
    }
    void SetPaused(bool value) { SetByte(mbPaused, value, ePaused); }
    void SetLooped(bool value) { SetByte(mbLooped, value, eLooped); }
    void SetLowPassEnabled(bool value) { SetByte(mbLowPass, value, eLowPassEnabled); }
    void SetHighPassEnabled(bool value) { SetByte(mbHighPass, value, eHighPassEnabled); }
    // The panner's settings follow its switch: pan, direction, extent and LFE are sent again with it.
    void SetSurroundPanner(bool value);
    void SetBus(const Symbol& bus) { SetSymbol(mBus, bus, eBus); }
    void SetSnapshot(const Symbol& snapshot) { SetSymbol(mSnapshot, snapshot, eSnapshot); }
    void Set3dPosition(const float position[3]);
    // Moves the requested time position, or only the estimate when the move is within the resume threshold.
    void SetTimePosition(float seconds, bool force, int64_t counterNow = Counter()) {
        if (seconds < 0.0f) return;
        mEstimatedTime += float(double(counterNow - mTimeCounter) * 1e-9);
        const float fromEstimate = seconds - mEstimatedTime;
        if (force || fromEstimate >= mResumeThreshold || -fromEstimate >= mResumeThreshold) {
            const float fromRequested = seconds - mRequestedTime;
            if (fromRequested > 1e-6f || fromRequested < -1e-6f) {
                mRequestedTime = seconds;
                mChangeFlags |= eTimePosition;
            }
            mEstimatedTime = seconds;
        } else {
            mRequestedTime = seconds;
        }
        mTimeCounter = counterNow;
    }

    // The counter before which SetTimePosition(seconds, false) only moves the estimate on: until then the
    // estimate stays within the resume threshold of seconds. Reckoned a little early rather than late.
    int64_t QuietUntil(float seconds) const {
        const double margin = double(mResumeThreshold) - (double(mEstimatedTime) - double(seconds));
        if (!(margin > 0.0) || double(seconds) - double(mEstimatedTime) >= double(mResumeThreshold))
            return mTimeCounter;
        return mTimeCounter + int64_t((margin < 1e6 ? margin : 1e6) * 0.9999e9);
    }

    // The ChangeChannelParameter index a flag is sent as; 0 for flags sent otherwise.
    static int32_t ParameterIndex(uint32_t flag);

private:
    // Inline: the frame's pass calls these for every channel, and almost always nothing changes.
    // A change within 1e-6 is not one: the record keeps what the audio thread was last told.
    void SetFloat(float& field, float value, uint32_t flag) {
        const float difference = field - value;
        if (!(difference > 1e-6f || difference < -1e-6f)) return;
        mChangeFlags |= flag;
        field = value;
    }
    void SetByte(uint8_t& field, bool value, uint32_t flag) {
        if (field != uint8_t(value)) mChangeFlags |= flag;
        field = uint8_t(value);
    }
    void SetSymbol(Symbol& field, const Symbol& value, uint32_t flag);
};
