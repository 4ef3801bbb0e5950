#pragma once

#include "GameEngine/core/Vector.h"

#include <atomic>
#include <cstdint>

// A flag one thread raises and another reads (the render thread asks for a reset that the main thread
// makes), copied with the rest of the state when it is put back to its start.
class SharedFlag {
public:
    SharedFlag(bool value = false) : mValue(value) {}
    SharedFlag(const SharedFlag& other) : mValue(bool(other)) {}
    SharedFlag& operator=(const SharedFlag& other) { return *this = bool(other); }
    SharedFlag& operator=(bool value) {
        mValue.store(value, std::memory_order_release);
        return *this;
    }
    operator bool() const { return mValue.load(std::memory_order_acquire); }

private:
    std::atomic<bool> mValue;
};

// The display state that the game window, the render device and the cameras share: windowed or full
// screen, the windowed and full-screen sizes (the preferences "Window Size", "Fullscreen Size" and
// "Windowed"), the window resolution (the back buffer) and the render resolution (the area drawn into),
// the aspect-ratio lock that letterboxes or pillarboxes the render area, the request for a device reset,
// the render preferences, and the per-frame render gate.
//
// The program's display code (app/DisplayResolution.h) changes it: every change of the windowed state, a
// size, the target ratio or the lock only asks for a device reset; the next SubmitRenderFrame resets the
// device, which reads the preferences and calls SetWindowResolution. The groups below the program read the
// render area through the getters here.
//
// Main thread only, but for the reset request.
struct DisplayState {
    static constexpr float kReferenceAspectRatio = 1.7777778f;
    // A ratio this close to the target keeps the whole window.
    static constexpr float kAspectTolerance = 0.01f;

    bool mbWindowed = false;
    Vector2 mWindowedSize{800.0f, 450.0f};
    Vector2 mFullscreenSize{1024.0f, 768.0f};
    int32_t mWindowWidth = 0;
    int32_t mWindowHeight = 0;
    int32_t mRenderWidth = 0;
    int32_t mRenderHeight = 0;
    float mTargetAspectRatio = kReferenceAspectRatio;
    bool mbAspectRatioLock = false;
    // Raised by the render thread too, when a lost device can be reset.
    SharedFlag mbDeviceResetPending = false;
    bool mbRenderingEnabled = true;
    int32_t mRenderReentry = 0;
    float mClearColor[3] = {0.0f, 0.0f, 0.0f};
    int32_t mTextureQuality = 0;
    uint32_t mRenderFeatureFlags = 0;
    // The render preferences: whether registered, then the five flags they keep.
    bool mbRenderPreferencesRegistered = false;
    bool mbLegacyLightLimits = true;
    bool mbExtendedSpecular = false;
    bool mbForceLoadFullTextures = false;
    bool mbEnableBrushOutline = false;
    bool mbGammaCorrect = false;
    // Frames rendered (or reset) by SubmitRenderFrame.
    uint32_t mRenderedFrames = 0;

    static DisplayState& Get();
    // Puts every value back to its start (engine shutdown, tests).
    static void Reset();
};

void WindowResolutionGet(int32_t& width, int32_t& height);
void RenderResolutionGet(int32_t& width, int32_t& height);
// The render area's top-left corner in the window: half of each difference, rounded toward zero.
void RenderViewportOffsetGet(int32_t& x, int32_t& y);
// Render width and height and the offset, each over the window's size; all 0 while the window has no size.
void RenderViewportGetNormalized(float& width, float& height, float& x, float& y);
// Render width over height; 0 while the render area has no height.
float RenderAspectRatioGet();
float ReferenceAspectRatioGet();

// The frames still shown idle instead of rendered (after a camera change, a load or a resume); the per-frame
// render gate counts it down.
int32_t RenderSkipCountGet();
void RenderSkipCountSet(int32_t count);
