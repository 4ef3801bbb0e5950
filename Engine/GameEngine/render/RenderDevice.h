#pragma once

#include <cstdint>

#include "GameEngine/core/Ptr.h"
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
// Not built yet: no device can be made. A run without a screen needs none (nothing is drawn), so only such
// runs are possible; Create fails, and the steps that would set up or release device state do nothing. The
// entries of its render-target stack exist.
class RenderDevice {
public:
    // One entry of the render-target stack: the targets and the viewport to go back to.
    struct RenderTargetStackEntry {
        RenderTargetStackEntry() { mTargets.Init(nullptr, 0); }

        RenderTargetSet mTargets;
        Viewport mViewport;
    };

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
