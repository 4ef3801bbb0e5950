#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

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
Color GetClearColor();
void SetRenderFeatureFlag(int32_t bit);
bool IsRenderFeatureFlagSet(int32_t bit);
// The debug-drawing colour of a kind (ARGB).
uint32_t DebugColorForKind(int32_t kind);
void RegisterRenderPreferenceCallbacks();
void UnregisterRenderPreferenceCallbacks();
// Callback targets of the render device's preference callbacks.
void SetClearColorFromPreference(const Color& color);
void SetTextureQualityFromPreference(int32_t quality);
// Whether frames are rendered at all; RenderIsRendering also needs no frames left to skip.
void RenderEnable(bool enable);
bool RenderIsRendering();
// The per-frame render gate; true when a frame was rendered or the device was reset.
bool SubmitRenderFrame();
