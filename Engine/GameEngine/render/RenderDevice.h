#pragma once

class Window;

// The render device that draws into the game window.
//
// Not built yet: no device can be made. A run without a screen needs none (nothing is drawn), so only such
// runs are possible; Create fails, and the steps that would set up or release device state do nothing.
class RenderDevice {
public:
    // Whether the program can draw: with no device, only runs without a screen.
    static bool IsAvailable(bool headless) { return headless; }
    // False: no device was made.
    static bool Create(Window*) { return false; }
    static void Destroy() {}
    static void InitFeatures() {}
    static void CreateStaticTextures() {}
    static void InitFrameSettings() {}
    static void ReleaseResources() {}
    static void ReleaseDeferredLists() {}
    static void DeleteFeatureTable() {}
    static void DeleteResourceLockTable() {}
};
