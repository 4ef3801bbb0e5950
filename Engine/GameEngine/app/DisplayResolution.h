#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

class GameWindow;
class RxTexture;
template <class T>
class Handle;

void SetWindowResolution(int32_t width, int32_t height);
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
// The "Rendering" step's frame: per visible open scene its render textures, one main view with the scene's
// camera and back-buffer passes (the first scene clears, later ones clear depth), then the window's overlay;
// submitted to the frame manager. False without a frame manager (nothing was built).
bool RenderAllScenes(GameWindow* window);
bool SubmitRenderFrame();
// Why the last SubmitRenderFrame drew no frame, in words; null when it drew one.
const char* LastRenderFrameSkipReason();
// Draws the texture over the whole window as a frame of its own (one scene, view and back-buffer pass),
// submitted at once. False off the main thread, inside another such draw, without a frame to begin, or
// when the texture does not load (an idle frame keeps the render thread's timing then).
bool DrawTextureFullscreen(const Handle<RxTexture>& texture);
