/*
 * Converts points between device, screen and viewport fractions by way of whole pixels. Read has
 * to fill the sizes first, from the installed source or else the game window. Conversions to the
 * viewport subtract the render area's offset, and the one to the screen adds it.
 */
#include "GameEngine/scriptapi/ScreenSpaces.h"

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"

namespace {

bool ReadGameWindow(ScreenSpaces& spaces) {
    GameWindow* window = GameWindow::Get();
    if (!window) return false;
    window->GetClientSize(spaces.mClientWidth, spaces.mClientHeight);
    WindowResolutionGet(spaces.mWindowWidth, spaces.mWindowHeight);
    RenderResolutionGet(spaces.mRenderWidth, spaces.mRenderHeight);
    return true;
}

// A size of zero gives 0 rather than a division by zero.
float Ratio(int32_t value, int32_t size) { return size != 0 ? float(value) / float(size) : 0.0f; }

} // namespace

bool ScreenSpaces::Read(ScreenSpaces& spaces) { return spSource ? spSource(spaces) : ReadGameWindow(spaces); }

Vector3 ScreenSpaces::DeviceToViewport(float x, float y) const {
    const int32_t px = int32_t(float(mClientWidth) * x), py = int32_t(float(mClientHeight) * y);
    return Vector3(Ratio(px - OffsetX(), mRenderWidth), Ratio(py - OffsetY(), mRenderHeight), 0.0f);
}

Vector3 ScreenSpaces::ScreenToViewport(float x, float y) const {
    // With a window 1000 wide and a render area 800 wide, x = 0 gives (0 - 100) / 800 = -0.125:
    // points outside the render area are not clamped.
    const int32_t px = int32_t(float(mWindowWidth) * x), py = int32_t(float(mWindowHeight) * y);
    return Vector3(Ratio(px - OffsetX(), mRenderWidth), Ratio(py - OffsetY(), mRenderHeight), 0.0f);
}

Vector3 ScreenSpaces::ViewportToScreen(float x, float y) const {
    const int32_t px = int32_t(float(mRenderWidth) * x) + OffsetX(), py = int32_t(float(mRenderHeight) * y) + OffsetY();
    return Vector3(Ratio(px, mWindowWidth), Ratio(py, mWindowHeight), 0.0f);
}
