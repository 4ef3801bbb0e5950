/*
 * Drives a FrameClock from a millisecond counter that the tests move by hand, so frame lengths are
 * exact and nothing waits for real time. The counter is shared by the whole file, so a test sets
 * it before it stamps its clock. After that a frame means advancing the counter, calling
 * UpdateFrameTime and comparing the measured, clamped, scaled and averaged times. Frame lengths
 * are given in milliseconds, while the clock reports seconds.
 */
#include "GameEngine/core/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The test's millisecond counter: each frame is stepped by hand.
uint32_t gNowMs = 0;
uint32_t TestMilliseconds() { return gNowMs; }

// A clock stamped at `start` whose first frame (which only clears the history) has run.
struct SteppedClock {
    // The counter is set before Stamp, so the first frame measures 16 ms and not the distance from
    // whatever an earlier test left behind.
    explicit SteppedClock(uint32_t start = 1000) {
        gNowMs = start;
        clock.Stamp();
        Frame(16);
    }
    void Frame(uint32_t milliseconds, bool paused = false) {
        gNowMs += milliseconds;
        clock.UpdateFrameTime(paused);
    }
    FrameClock clock{&TestMilliseconds};
};

} // namespace

// The cap of 0.1 s and the stall limit are separate rules: 150 ms and 5000 ms both give 0.1, but
// 5001 ms gives 0. The real frame time stays unclamped throughout.
TEST(FrameClock, FrameTimesAreClampedAndStallsAdvanceNothing) {
    struct Case {
        uint32_t milliseconds;
        float realTime;
        float frameTime;
    } cases[] = {
        {16, 0.016f, 0.016f},
        {100, 0.1f, 0.1f},
        {150, 0.15f, 0.1f},
        {5000, 5.0f, 0.1f}, // a stall is longer than 5 s
        {5001, 5.001f, 0.0f},
        {6000, 6.0f, 0.0f},
        {0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SteppedClock stepped;
        // The constructor's frame has already added 0.016 s, so the game time is compared as a
        // difference.
        const float gameTime = stepped.clock.GetGameTime();
        const int32_t frame = stepped.clock.GetFrameNumber();
        stepped.Frame(c.milliseconds);
        EXPECT_EQ(stepped.clock.GetFrameNumber(), frame + 1);
        EXPECT_FLOAT_EQ(stepped.clock.GetRealFrameTime(), c.realTime) << c.milliseconds;
        EXPECT_FLOAT_EQ(stepped.clock.GetFrameTime(), c.frameTime) << c.milliseconds;
        EXPECT_FLOAT_EQ(stepped.clock.GetGameTime(), gameTime + c.frameTime) << c.milliseconds;
    }
}

TEST(FrameClock, AFixedStepReplacesTheMeasuredTimeButIsStillScaledAndPaused) {
    SteppedClock stepped;
    // NaN compares false with everything, so a range check that merely rejects values below or
    // above a limit would let it through.
    for (float refused : {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(stepped.clock.SetFixedStep(refused)) << refused;
    EXPECT_EQ(stepped.clock.GetFixedStep(), 0.0f);
    ASSERT_TRUE(stepped.clock.SetFixedStep(1.0f / 30.0f));
    struct Case {
        uint32_t milliseconds;
        float scale;
        bool paused;
        float frameTime;
    } cases[] = {
        {1, 1.0f, false, 1.0f / 30.0f},
        {6000, 1.0f, false, 1.0f / 30.0f}, // however long the frame took
        {16, 0.5f, false, 0.5f / 30.0f},
        {16, 1.0f, true, 0.0f},
    };
    // The rows share one clock, so each sets its scale again. At scale 0.5 the step of 1/30
    // becomes 1/60.
    for (const Case& c : cases) {
        stepped.clock.SetTimeScale(c.scale);
        stepped.Frame(c.milliseconds, c.paused);
        EXPECT_FLOAT_EQ(stepped.clock.GetFrameTime(), c.frameTime) << c.milliseconds;
    }
    // A step of 0 is accepted and means that time is measured: 20 ms gives 0.02 again.
    ASSERT_TRUE(stepped.clock.SetFixedStep(0.0f));
    stepped.clock.SetTimeScale(1.0f);
    stepped.Frame(20);
    EXPECT_FLOAT_EQ(stepped.clock.GetFrameTime(), 0.02f) << "measured again";
}

TEST(FrameClock, TheMillisecondCounterMayWrapBetweenFrames) {
    SteppedClock stepped(0xFFFFFFF0u);
    stepped.Frame(32);
    EXPECT_LT(gNowMs, 0x100u);
    EXPECT_FLOAT_EQ(stepped.clock.GetRealFrameTime(), 0.032f);
    EXPECT_FLOAT_EQ(stepped.clock.GetFrameTime(), 0.032f);
}

// The scale is held within 0 to 10, and NaN becomes 0. The cap on the frame time comes before the
// scale: 16 ms at scale 10 gives 0.16, beyond the cap of 0.1.
TEST(FrameClock, TheTimeScaleIsClampedAndScalesEveryFrame) {
    struct Case {
        float scale;
        float stored;
        float frameTimeOf16ms;
    } cases[] = {
        {1.0f, 1.0f, 0.016f},
        {0.5f, 0.5f, 0.008f},
        {20.0f, 10.0f, 0.16f},
        {-1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 10.0f, 0.16f},
    };
    for (const Case& c : cases) {
        SteppedClock stepped;
        stepped.clock.SetTimeScale(c.scale);
        EXPECT_EQ(stepped.clock.GetTimeScale(), c.stored) << c.scale;
        const float gameTime = stepped.clock.GetGameTime();
        stepped.Frame(16);
        EXPECT_FLOAT_EQ(stepped.clock.GetFrameTime(), c.frameTimeOf16ms) << c.scale;
        EXPECT_FLOAT_EQ(stepped.clock.GetGameTime(), gameTime + c.frameTimeOf16ms) << c.scale;
    }
}

TEST(FrameClock, APausedSystemGivesFramesOfTimeZero) {
    SteppedClock stepped;
    const float gameTime = stepped.clock.GetGameTime();
    stepped.Frame(16, true);
    EXPECT_FLOAT_EQ(stepped.clock.GetRealFrameTime(), 0.016f);
    EXPECT_EQ(stepped.clock.GetFrameTime(), 0.0f);
    EXPECT_EQ(stepped.clock.GetGameTime(), gameTime);
}

TEST(FrameClock, TheAverageSkipsUnrecordedFramesAndAScaleChangeStartsItAgain) {
    // SteppedClock would hide the clearing frame, which is itself checked here.
    gNowMs = 0;
    FrameClock clock(&TestMilliseconds);
    clock.Stamp();
    // The first positive frame only clears the history.
    gNowMs += 20;
    clock.UpdateFrameTime(false);
    EXPECT_EQ(clock.GetAverageFrameTime(), 0.0f);
    EXPECT_FLOAT_EQ(clock.GetGameTime(), 0.02f) << "it still advances the game";

    gNowMs += 10;
    clock.UpdateFrameTime(false);
    EXPECT_FLOAT_EQ(clock.GetAverageFrameTime(), 0.01f) << "the 63 empty entries do not count";
    gNowMs += 30;
    clock.UpdateFrameTime(false);
    // Two recorded frames, 10 and 30 ms, average (10 + 30) / 2 = 20 ms.
    EXPECT_FLOAT_EQ(clock.GetAverageFrameTime(), 0.02f);
    // A stalled frame records nothing.
    gNowMs += 7000;
    clock.UpdateFrameTime(false);
    EXPECT_FLOAT_EQ(clock.GetAverageFrameTime(), 0.02f);

    // Setting the scale it already has still restarts the history. The 50 ms frame is used up by
    // the clearing, so the 40 ms frame stands alone; with the old entries kept, the average would
    // be (10 + 30 + 40) / 3, about 27 ms.
    clock.SetTimeScale(1.0f);
    gNowMs += 50;
    clock.UpdateFrameTime(false);
    EXPECT_FLOAT_EQ(clock.GetAverageFrameTime(), 0.02f) << "the clearing frame keeps the old average";
    gNowMs += 40;
    clock.UpdateFrameTime(false);
    EXPECT_FLOAT_EQ(clock.GetAverageFrameTime(), 0.04f);
}

TEST(FrameClock, TheHistoryKeepsTheLast64Frames) {
    SteppedClock stepped;
    for (int i = 0; i < 64; ++i) stepped.Frame(10);
    EXPECT_NEAR(stepped.clock.GetAverageFrameTime(), 0.01f, 1e-6f);
    // Half of the ring is overwritten: (32 * 10 + 32 * 30) / 64 = 20 ms. Another 32 frames push
    // out the last 10 ms entries.
    for (int i = 0; i < 32; ++i) stepped.Frame(30);
    EXPECT_NEAR(stepped.clock.GetAverageFrameTime(), 0.02f, 1e-6f);
    for (int i = 0; i < 32; ++i) stepped.Frame(30);
    EXPECT_NEAR(stepped.clock.GetAverageFrameTime(), 0.03f, 1e-6f);
}

TEST(FrameClock, LowMemoryWarningsAreTotalledOverTheLastEightFrames) {
    SteppedClock stepped;
    FrameClock& clock = stepped.clock;
    // Closes the constructor's frame, so that frame 1 of the loop starts with its own count.
    clock.EndFrameCounters();
    for (int frame = 1; frame <= 10; ++frame) {
        stepped.Frame(16);
        // Frame n counts n warnings, so the total tells which frames are still held.
        for (int i = 0; i < frame; ++i) clock.CountLowMemoryWarning();
        EXPECT_EQ(clock.GetLowMemoryWarningCount(), uint32_t(frame));
        clock.EndFrameCounters();
        EXPECT_EQ(clock.GetLowMemoryWarningCount(), 0u);
    }
    // Frames 3 to 10 are in the ring.
    EXPECT_EQ(clock.GetLowMemoryWarningTotal(), uint32_t(3 + 4 + 5 + 6 + 7 + 8 + 9 + 10));
    // The unfinished frame is added to the eight finished ones without pushing out the oldest: 52
    // becomes 53.
    clock.CountLowMemoryWarning();
    EXPECT_EQ(clock.GetLowMemoryWarningTotal(), uint32_t(3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 1));
}
