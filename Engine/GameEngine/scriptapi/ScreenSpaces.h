#pragma once

#include "GameEngine/core/Vector.h"

#include <cstdint>

// The coordinate spaces of the game window that scripts convert between: the render area (the back buffer,
// centred in the window), the window, viewport coordinates (fractions of the render area) and device and
// screen coordinates (fractions of the window's client area and of the window).
struct ScreenSpaces {
    int32_t mWindowWidth = 0, mWindowHeight = 0;
    int32_t mClientWidth = 0, mClientHeight = 0;
    int32_t mRenderWidth = 0, mRenderHeight = 0;

    // Where the sizes come from; false while there is no game window. The default reads the game window's
    // client size and the display's window and render resolutions; tests install their own.
    using Source = bool (*)(ScreenSpaces& spaces);
    static inline Source spSource = nullptr;
    static bool Read(ScreenSpaces& spaces);

    // The render area's offset in the window: the halves of the differences, truncated toward zero.
    int32_t OffsetX() const { return (mWindowWidth - mRenderWidth) / 2; }
    int32_t OffsetY() const { return (mWindowHeight - mRenderHeight) / 2; }

    Vector3 DeviceToViewport(float x, float y) const;
    Vector3 ScreenToViewport(float x, float y) const;
    Vector3 ViewportToScreen(float x, float y) const;
};
