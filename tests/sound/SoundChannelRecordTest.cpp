/*
 * Checks the record that collects a channel's wanted state together with a mask of what has
 * changed. Setters compare the new value with the stored one and raise a flag when the difference
 * counts, and a consumer is expected to clear the mask after reading it, which the tests imitate
 * by setting mChangeFlags to 0. The resume threshold, the stop request and the time position
 * follow rules of their own, since they depend on what was set before or on elapsed time.
 */
#include "GameEngine/sound/SoundChannelRecord.h"

#include <gtest/gtest.h>

#include <functional>

TEST(SoundChannelRecord, StartsWithNoChannelAndUnsetDistances) {
    SoundChannelRecord record(1234);
    EXPECT_EQ(record.mChannelId, -1);
    EXPECT_EQ(record.mChangeFlags, 0u);
    EXPECT_EQ(record.mTimeCounter, 1234);
    EXPECT_EQ(record.mVolume, 1.0f);
    EXPECT_EQ(record.mPitch, 1.0f);
    EXPECT_EQ(record.mResumeThreshold, 0.5f);
    EXPECT_EQ(record.mReverbWet, 1.0f);
    // A negative value marks a distance or cutoff as not set, so that 0 stays usable as a real
    // value.
    for (float unset : {record.mMinDistance, record.mMaxDistance, record.mLowPassCutoff, record.mHighPassCutoff})
        EXPECT_EQ(unset, -1.0f);
    EXPECT_TRUE(record.mBus.IsEmpty());
}

TEST(SoundChannelRecord, SettersRaiseTheirFlagOnlyForARealChange) {
    struct Case {
        const char* what;
        std::function<void(SoundChannelRecord&)> set;
        uint32_t flags;
    };
    const float near[3] = {0.0005f, 0.0f, 0.0f}; // squared distance 2.5e-7
    // The squared distance is 4e-6, enough to count as a move, whereas the point above is treated
    // as unchanged.
    const float far[3] = {0.002f, 0.0f, 0.0f};
    std::vector<Case> cases = {
        {"volume within 1e-6", [](auto& r) { r.SetVolume(1.0f + 5e-7f); }, 0},
        {"volume", [](auto& r) { r.SetVolume(0.5f); }, SoundChannelRecord::eVolume},
        {"pitch", [](auto& r) { r.SetPitch(1.01f); }, SoundChannelRecord::ePitch},
        {"same pause", [](auto& r) { r.SetPaused(false); }, 0},
        {"pause", [](auto& r) { r.SetPaused(true); }, SoundChannelRecord::ePaused},
        {"same bus", [](auto& r) { r.SetBus(Symbol()); }, 0},
        {"bus", [](auto& r) { r.SetBus(Symbol("music")); }, SoundChannelRecord::eBus},
        {"near point", [&](auto& r) { r.Set3dPosition(near); }, 0},
        {"far point", [&](auto& r) { r.Set3dPosition(far); }, SoundChannelRecord::ePosition3d},
        {"lower threshold", [](auto& r) { r.SetResumeThreshold(0.25f); }, 0},
        {"higher threshold", [](auto& r) { r.SetResumeThreshold(0.75f); }, SoundChannelRecord::eResumeThreshold},
        {"panner switch", [](auto& r) { r.SetSurroundPanner(true); }, 0x1E0040u | SoundChannelRecord::eSurroundPanner},
        {"surround", [](auto& r) { r.SetSurround(0.0f, 2.0f); }, SoundChannelRecord::eSurroundExtent},
    };
    for (const Case& c : cases) {
        // A new record for every case keeps flags from piling up. The whole mask is compared, so a
        // setter that raises an extra flag fails as well.
        SoundChannelRecord record(0);
        c.set(record);
        EXPECT_EQ(record.mChangeFlags, c.flags) << c.what;
    }
}

TEST(SoundChannelRecord, TheThresholdOnlyRisesAndStopIsRequestedOnce) {
    SoundChannelRecord record(0);
    record.SetResumeThreshold(2.0f);
    // A lower threshold is ignored: after 2.0 the request for 1.0 changes nothing.
    record.SetResumeThreshold(1.0f);
    EXPECT_EQ(record.mResumeThreshold, 2.0f);
    record.mChangeFlags = 0;
    record.Stop();
    EXPECT_EQ(record.mChangeFlags, uint32_t(SoundChannelRecord::eStop));
    // Clearing the mask plays the part of a send. The second Stop then shows that the record
    // itself remembers the request, since the flag would otherwise come back.
    record.mChangeFlags = 0;
    record.Stop();
    EXPECT_EQ(record.mChangeFlags, 0u);
}

TEST(SoundChannelRecord, TimePositionsWithinTheThresholdOnlyMoveTheRequest) {
    struct Case {
        float seconds;
        bool force;
        int64_t elapsedNs;
        bool flagged;
        float estimate;
    };
    // Start: estimate 0, requested 0, threshold 0.5.
    for (Case c : {Case{-1.0f, true, 0, false, 0.0f}, Case{0.3f, false, 0, false, 0.0f}, Case{0.3f, true, 0, true, 0.3f},
                   Case{2.0f, false, 0, true, 2.0f}, Case{1.2f, false, 1000000000, false, 1.0f}}) {
        SoundChannelRecord record(0);
        // The estimate first advances by the elapsed time, then the request is compared with it.
        // In the last case one second has passed, so the estimate is 1.0, and 1.2 is only 0.2
        // away, within the threshold of 0.5. The request for 2.0 at no elapsed time is too far off
        // and is flagged, and force flags even 0.3.
        record.SetTimePosition(c.seconds, c.force, c.elapsedNs);
        EXPECT_EQ((record.mChangeFlags & SoundChannelRecord::eTimePosition) != 0, c.flagged) << c.seconds;
        EXPECT_FLOAT_EQ(record.mEstimatedTime, c.estimate) << c.seconds;
        // A negative time is ignored even when forced, so the request and the counter are checked
        // for the other cases alone.
        if (c.seconds >= 0.0f) {
            EXPECT_EQ(record.mRequestedTime, c.seconds);
            EXPECT_EQ(record.mTimeCounter, c.elapsedNs);
        }
    }
}

TEST(SoundChannelRecord, FlagsMapToTheirParameterIndices) {
    EXPECT_EQ(SoundChannelRecord::ParameterIndex(SoundChannelRecord::eTimePosition), 1);
    EXPECT_EQ(SoundChannelRecord::ParameterIndex(SoundChannelRecord::eResumeThreshold), 4);
    EXPECT_EQ(SoundChannelRecord::ParameterIndex(SoundChannelRecord::eSnapshotIntensity), 14);
    EXPECT_EQ(SoundChannelRecord::ParameterIndex(SoundChannelRecord::eBus), 0);
}
