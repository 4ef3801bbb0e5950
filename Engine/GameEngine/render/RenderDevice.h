#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxRenderResource.h"

// One render-target slot: a target and the index of the surface rendered into.
struct RenderTargetSlot {
    Ptr<RxRenderTarget> mpTarget;
    int32_t mIndex = 0;
};

// The targets a pass renders into: four colour slots and a depth slot, with the size of the largest target.
struct RenderTargetSet {
    static constexpr int32_t kColorSlotCount = 4;

    // The first slot takes the target (or stays empty for null), every other slot is emptied; the size is
    // the target's.
    void Init(RxRenderTarget* first, int32_t index);

    RenderTargetSlot mSlots[kColorSlotCount];
    RenderTargetSlot mDepth;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// The part of the target a pass draws to.
struct Viewport {
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
};

class Window;

// The render device that draws into the game window.
//
// What exists is its display part: creating the device applies the display state of the preferences to
// the game window (windowed or full screen, the size, the place, the window resolution) and a reset applies
// it again; the display modes come from the window's display; a frame is the window cleared to the clear
// colour (nothing is drawn yet). The device objects, features, textures and resources are not built: their
// steps do nothing.
//
// The entries of its render-target stack exist.
//
// Main thread only.
class RenderDevice {
public:
    // One entry of the render-target stack: the targets and the viewport to go back to.
    struct RenderTargetStackEntry {
        RenderTargetStackEntry() { mTargets.Init(nullptr, 0); }

        RenderTargetSet mTargets;
        Viewport mViewport;
    };

    // Whether the program can present frames, with a screen or without: every window can show a cleared
    // frame, and a window without a screen needs none.
    static bool IsAvailable(bool /*headless*/) { return true; }
    // Reads "Window Size", "Fullscreen Size" and "Windowed" from the preferences (when they load; sizes are
    // kept within the displays that exist); in full screen with a size the display has no mode of, takes
    // the closest mode and writes it as "Fullscreen Size" with "Window Size" (800, 450); sets the window
    // resolution; windowed, puts the window back where the preferences say and gives it the windowed size,
    // else switches it to full screen; raises it; clears the reset request; registers the device's
    // preference callbacks once. False without a window. The mode ("[Display] Windowed, 800 x 450") is told
    // on the console at once when the window is shown, else when it is (TellModeOnShow).
    static bool Create(Window* window);
    // The window has just been shown: the mode set up while it was hidden is told now. The first set-up,
    // made before the game's preferences are read, is often replaced before the window shows; telling it
    // would contradict the next line.
    static void TellModeOnShow();
    // When a reset was asked for: the same as Create on the game window's native window. True when a reset
    // was made.
    static bool ResetIfPending();
    static void Destroy();
    // The sizes the game window's display can take in full screen (empty without a window).
    static void GetDisplayModes(DCArray<Vector2>& modes);
    // Back to a window; to full screen at the full-screen size.
    static void ApplyWindowedStyle();
    static void ApplyFullscreenStyle();
    // Shows one frame: the game window cleared to the clear colour.
    static bool PresentFrame();
    // Ignores a viewport equal to the current one.
    static void SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth);
    static void GetViewport(float values[6]);
    static bool Exists() { return spWindow != nullptr; }

    static void InitFeatures() {}
    static void CreateStaticTextures() {}
    static void InitFrameSettings() {}
    static void ReleaseResources() {}
    static void ReleaseDeferredLists() {}
    static void DeleteFeatureTable() {}
    static void DeleteResourceLockTable() {}

private:
    static void RegisterPreferenceCallbacks();

    static void TellMode(bool windowed, int32_t width, int32_t height);

    static inline Window* spWindow = nullptr;
    static inline bool sbCallbacksRegistered = false;
    // The mode set up while the window was hidden, not told yet.
    static inline bool sbModeUntold = false;
    static inline bool sbUntoldWindowed = false;
    static inline int32_t sUntoldWidth = 0;
    static inline int32_t sUntoldHeight = 0;
    static inline float sViewport[6] = {};
};

// The device's own surface type, known to the engine only by name (arrays of its pointers are described).
struct IDirect3DSurface9;

template <>
struct MetaTypeName<IDirect3DSurface9> {
    static constexpr auto kName = MetaName("IDirect3DSurface9");
};
template <>
struct MetaTypeName<RenderDevice::RenderTargetStackEntry> {
    static constexpr auto kName = MetaName("RenderDevice::RenderTargetStackEntry");
};
template <>
struct MetaTypeSetUp<RenderDevice::RenderTargetStackEntry> {
    static void Describe(MetaTypeBuilder<RenderDevice::RenderTargetStackEntry>& b);
};
