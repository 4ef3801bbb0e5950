#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

// The display state that the game window, the render device and the cameras share: windowed or full
// screen, the windowed and full-screen sizes (the preferences "Window Size", "Fullscreen Size" and
// "Windowed"), the window resolution (the back buffer) and the render resolution (the area drawn into),
// the aspect-ratio lock that letterboxes or pillarboxes the render area, the request for a device reset,
// the window's background colour, and the per-frame render gate. The render device reaches it through the
// display services the shell installs (InstallRenderDisplayServices).
//
// Every change of the windowed state, a size, the target ratio or the lock only asks for a device reset;
// the next SubmitRenderFrame resets the device, which reads the preferences and sets the back-buffer size
// (SetWindowResolution).
//
// Main thread only.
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
    bool mbDeviceResetPending = false;
    bool mbRenderingEnabled = true;
    int32_t mRenderReentry = 0;
    float mClearColor[3] = {0.0f, 0.0f, 0.0f};
    // Frames rendered (or reset) by SubmitRenderFrame.
    uint32_t mRenderedFrames = 0;

    static DisplayState& Get();
    // Puts every value back to its start (engine shutdown, tests).
    static void Reset();
};

void SetWindowResolution(int32_t width, int32_t height);
void WindowResolutionGet(int32_t& width, int32_t& height);
void RenderResolutionGet(int32_t& width, int32_t& height);
// The render area's top-left corner in the window: half of each difference, rounded toward zero.
void RenderViewportOffsetGet(int32_t& x, int32_t& y);
// Render width and height and the offset, each over the window's size; all 0 while the window has no size.
void RenderViewportGetNormalized(float& width, float& height, float& x, float& y);
// Render width over height; 0 while the render area has no height.
float RenderAspectRatioGet();
float ReferenceAspectRatioGet();
void SetTargetAspectRatio(float ratio);
void SetAspectRatioLock(bool lock);
void SetWindowedSize(const Vector2& size);
void SetFullscreenSize(const Vector2& size);
// Flips between windowed and full screen; save writes "Windowed".
void ToggleWindowed(bool save);
void SetWindowed(bool windowed);
bool IsWindowed();
// Replaces the size by the closest of the render device's display modes: the width's difference decides
// first, then the height's; among equals the later mode wins. Without modes the size stays.
void FindClosestDisplayMode(float& width, float& height);
// The same over a given list (what the device's list is read into).
void FindClosestDisplayMode(const DCArray<Vector2>& modes, float& width, float& height);
void SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth);
// The window's background colour: the last "Background Color" (black before one), through the gamma curve
// when the render preference "Gamma Correct" is on.
Color GetClearColor();
// The render device's capability bits (bit mod 32).
void SetRenderFeatureFlag(int32_t bit);
bool IsRenderFeatureFlagSet(int32_t bit);
// The debug-drawing colour of a kind (ARGB).
uint32_t DebugColorForKind(int32_t kind);
// The render device's way to the display state, the game window and the preferences: installed at graphics
// start-up, removed at shutdown.
void InstallRenderDisplayServices();
void RemoveRenderDisplayServices();
// Callback target of the render device's "Background Color".
void SetClearColorFromPreference(const Color& color);
// Whether frames are rendered at all; RenderIsRendering also needs no frames left to skip.
void RenderEnable(bool enable);
bool RenderIsRendering();
// The per-frame render gate; true when a frame was rendered or the device was reset (or tried to be). Until
// the render thread exists a frame is drawn here: the back buffer cleared to the background colour, the
// modes' overlay, then presented.
bool SubmitRenderFrame();
