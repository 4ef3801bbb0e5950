#pragma once

#include <cstdint>

// What the code below the program asks of the application shell: the timer, the frame timing, the rendering
// step's idle-frame count, the platform's loading pump and whether a command line runs. The shell installs
// its implementation at start-up; without it the headless one answers: the host's monotonic clock, no frame
// time, time scale 1, a plain idle-frame count, no pump and no command line.
//
// Main thread only.
class ShellServices {
public:
    virtual ~ShellServices() = default;

    // The performance counter and its frequency.
    virtual uint64_t Ticks() const = 0;
    virtual uint64_t TicksPerSecond() const = 0;

    // The frame's delta time and the game time, in seconds; the global time scale (1 unless a script set
    // it); the shell's count of paced frames.
    virtual float FrameDeltaTime() const = 0;
    virtual float GameTime() const = 0;
    virtual float TimeScale() const = 0;
    virtual int32_t FrameCount() const = 0;

    // While positive (and rendering is enabled) the rendering step submits idle frames instead of rendering.
    virtual int32_t IdleFrameCount() const = 0;
    virtual void SetIdleFrameCount(int32_t count) = 0;

    // The platform's keep-alive hook for long loads.
    virtual void LoadingPump() = 0;

    // Whether the program runs a command line instead of the game (some console messages are then left out).
    virtual bool HasCommandLine() const { return false; }

    // Seconds from one tick value to a later one; a counter that went back counts as a long time.
    double SecondsBetween(uint64_t from, uint64_t to) const;

    // The installed implementation, or the headless one.
    static ShellServices& Get();
    // Null puts the headless one back. Start-up and shutdown only.
    static void Install(ShellServices* services);
};

// The headless shell: the monotonic clock, no frames and no loading screen to pump.
class NullShellServices : public ShellServices {
public:
    uint64_t Ticks() const override;
    uint64_t TicksPerSecond() const override { return 1000000000; }
    float FrameDeltaTime() const override { return 0.0f; }
    float GameTime() const override { return 0.0f; }
    float TimeScale() const override { return 1.0f; }
    int32_t FrameCount() const override { return 0; }
    int32_t IdleFrameCount() const override { return mIdleFrameCount; }
    void SetIdleFrameCount(int32_t count) override { mIdleFrameCount = count; }
    void LoadingPump() override {}

private:
    int32_t mIdleFrameCount = 0;
};
