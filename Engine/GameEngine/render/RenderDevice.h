#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxTexture.h"
#include "Host/gfx/GfxTypes.h"

class GfxDevice;
class GfxSurface;
class Window;

// One colour slot of a render-target set: a texture and the mip level rendered into.
struct RenderTargetSlot {
    Ptr<RxTexture> mpTexture;
    int32_t mMipLevel = 0;
};

// What is bound on the device: four colour slots, a depth texture, and the largest width and height among
// the bound targets.
struct RenderTargetSet {
    static constexpr int32_t kColorSlotCount = 4;

    // Empties the set; with a texture, slot 0 takes it at that level and the size becomes the level's.
    void Init(RxTexture* texture, int32_t mipLevel);
    // Sets a slot; a texture widens the largest size by its level's size.
    void SetTarget(RxTexture* texture, int32_t slot, int32_t mipLevel);
    void SetDepth(RxTexture* texture);

    RenderTargetSlot mSlots[kColorSlotCount];
    Ptr<RxTexture> mpDepth;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// The part of the targets a pass draws to: the default is all zero with maximum depth 1.
struct Viewport {
    void Set(int32_t width, int32_t height, int32_t x, int32_t y, float minZ, float maxZ) {
        mWidth = width;
        mHeight = height;
        mX = x;
        mY = y;
        mMinZ = minZ;
        mMaxZ = maxZ;
    }
    bool operator==(const Viewport&) const = default;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
};

// What a clear asks for.
struct RenderClearParams {
    Color mColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    float mDepth = 1.0f;
    uint32_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

// The engine's one graphics device and everything global that belongs to it: the graphics object (made
// through the host's graphics layer), the capability bits and format tables derived from it, the wrappers
// of the back buffer and its depth surface, the rules of a lost device, and the device state of drawing
// (bound targets, the target stack, pooled dummy targets, viewport, clears, scenes, draws).
//
// Lifecycle: Initialize at graphics start-up (the caller shows a fatal error when it answers false); a
// second Initialize resets; ResetIfRequested on the game thread once per rendered frame; Present at the end
// of each drawn frame; Shutdown at the full engine teardown.
//
// Threads: Initialize, ResetIfRequested, Reset and Shutdown run on the game thread with the render thread
// idle; Present and the drawing state run on the thread that draws (the game thread until the render
// thread exists).
class RenderDevice {
public:
    struct RenderPrefs;

    // One entry of the render-target stack: the targets and the viewport to go back to.
    struct RenderTargetStackEntry {
        RenderTargetStackEntry() { mTargets.Init(nullptr, 0); }

        RenderTargetSet mTargets;
        Viewport mViewport;
    };

    // Makes the graphics object the device runs on (the backend), for the window it presents to. Null with
    // the reason in error when it cannot.
    using GfxFactory = std::function<std::unique_ptr<GfxDevice>(Window* window, std::string* error)>;

    // How the graphics object is made: the backend the program chose. Without a factory the recording
    // backend is used.
    static void SetGfxFactory(GfxFactory factory);
    // The backend the program asked for; an OpenGL device that cannot start falls back to recording with a
    // console line on "Render".
    static void SetBackend(int32_t backend);

    // ---- Creation, reset and presentation ---------------------------------------------------------------------
    // Creates the device, or resets it when one exists. A window of 0 keeps the current one.
    static bool Initialize(Window* window);
    // Game thread: when a reset was asked for, resets. Answers the device's cooperative level when it is
    // still lost, else the result of the reset (Ok when nothing was asked).
    static GfxResult ResetIfRequested();
    static GfxResult Reset();
    // runFrame: the engine frame whose picture this is (the frame clock's number when it was handed over; 0
    // for none).
    static void Present(uint32_t runFrame = 0);
    static bool Shutdown();
    // The graphics context belongs to the thread that draws. The render thread takes it before it executes a
    // frame and gives it back when it goes idle; the game thread takes it for a reset or the shutdown (after
    // RenderThreadWaitIdle) and gives it back at their end, unless it held it before (rendering on the game
    // thread). Taking waits while another thread holds it.
    static void AcquireContext();
    static void ReleaseContext();
    static bool HoldsContext();
    // The window has just been shown: the mode set up while it was hidden is told now. The first set-up, made
    // before the game's preferences are read, is often replaced before the window shows; telling it would
    // contradict the next line.
    static void TellModeOnShow();
    static void EvictManagedResources();
    static bool IsDisplayModeSupported(int32_t width, int32_t height);
    static void GetDisplayModes(DCArray<Vector2>& modes);
    // Where static buffers live: the managed pool, or the default pool on an extended device (bit 19).
    static GfxPool StaticBufferPool();
    static void SetWindowedStyle();
    static void SetFullscreenStyle();
    static void SetGamma(float gamma) { sGamma = gamma; }
    static float GetGamma() { return sGamma; }
    // A failed device call: true when the caller should retry (memory was reclaimed).
    static bool HandleError(GfxResult result, int32_t sizeHint);
    // Makes a device call; a failure that HandleError takes on is retried once, never more.
    static GfxResult CallWithRetry(int32_t sizeHint, const std::function<GfxResult()>& call);
    static void ReclaimMemory(uint64_t bytes);
    static const char* ErrorText(GfxResult result);
    static void BeginPerfEvent(uint32_t color, const char* name);
    static void EndPerfEvent();

    // The capability bits; set, never cleared while the device lives.
    static void SetCapability(int32_t bit) { sCapabilities |= 1u << (uint32_t(bit) % 32u); }
    static bool HasCapability(int32_t bit) { return (sCapabilities >> (uint32_t(bit) % 32u)) & 1u; }
    static uint32_t GetCapabilities() { return sCapabilities; }

    // The window is about to be destroyed: the device presents to none until Initialize names another.
    static void ForgetWindow(Window* window);

    static bool IsReady() { return sbReady; }
    static bool Exists();
    static GfxDevice* GetGfxDevice() { return spGfx; }
    static Window* GetWindow() { return spWindow; }
    static bool IsPresentable() { return sbPresentable; }
    static bool IsResetRequested();
    static void SetResetRequested(bool requested);

    // The device format of an engine surface format (eGfxFormat_Unknown where the device has none).
    static GfxFormat GetDeviceFormat(int32_t surfaceFormat);
    static GfxFormat GetNullTargetFormat() { return sNullTargetFormat; }
    // Engine address mode 0 clamp, 1 wrap, 2 border (clamp without border addressing).
    static uint32_t GetAddressMode(int32_t mode);
    // The vertex component type stored on this device for a requested one.
    static int32_t GetVertexType(int32_t requested);
    static RxTexture* GetBackBufferTexture() { return spBackBuffer.Get(); }
    static RxTexture* GetDepthStencilTexture() { return spDepthStencil.Get(); }
    // The last sampler word bound on each of the 20 samplers.
    static uint32_t* SamplerWords() { return sSamplerWords; }

    // The preferences the device keeps: FX anti-aliasing and its type, FX brush quality, texture quality.
    static bool GetFxAntiAliasing() { return sbFxAntiAliasing; }
    static int32_t GetFxAntiAliasingType() { return sFxAntiAliasingType; }
    static int32_t GetFxBrushQuality() { return sFxBrushQuality; }
    static int32_t GetTextureQuality() { return sTextureQuality; }
    static void SetFxAntiAliasing(bool value) { sbFxAntiAliasing = value; }
    static void SetFxAntiAliasingType(int32_t value) { sFxAntiAliasingType = value; }
    static void SetFxBrushQuality(int32_t value) { sFxBrushQuality = value; }
    // Stores the value; textures not in use reload at the new quality.
    static void SetTextureQuality(int32_t quality);

    // ---- Device state: targets, viewport, clears, draws --------------------------------------------------------
    static void SetRenderTargets(const RenderTargetSet& set, const RenderClearParams& params, bool bindColor,
                                 bool bindDepth, bool clear);
    static void SetRenderTargetsAndClear(const RenderTargetSet& set, const RenderClearParams& params);
    static void SetColorTargetsAndClear(const RenderTargetSet& set, const RenderClearParams& params);
    static void PushRenderTargets(const RenderTargetSet& set, const RenderClearParams& params);
    static void PopRenderTargets();
    // Unbinds colour slots 0..3 whose bit is clear (slot 0 gets a dummy target of the bound size).
    static void UnbindRenderTargets(uint32_t mask);
    static bool SetBackBufferTarget(const RenderClearParams& params);
    static std::shared_ptr<GfxSurface> GetDummyColorTarget(uint32_t width, uint32_t height);
    static void ReleaseDummyColorTargets();
    static void SetViewport(const Viewport& viewport);
    static const Viewport& GetViewport() { return sViewport; }
    static void Clear(const RenderClearParams& params);
    static void SetDepthBounds(uint32_t minimum, uint32_t maximum);
    static bool BeginScene();
    static void EndScene();
    static void DrawIndexed(uint32_t primitive, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                            uint32_t primitiveCount);
    static void Draw(uint32_t primitive, uint32_t startVertex, uint32_t primitiveCount);
    static const RenderTargetSet& GetBoundTargets() { return sBound; }
    static bool IsBackBufferBound() { return sbBackBufferBound; }
    static bool IsInScene() { return sbInScene; }
    static int32_t GetRenderTargetStackSize();
    static int32_t GetDummyColorTargetCount();

    // ---- Pictures of presented frames --------------------------------------------------------------------------
    // Writes the picture of the engine's frame of that number to a PNG file, once: the last picture that frame
    // presented, taken when a later frame presents or at the end of the run. 0: the last picture presented.
    static void SetScreenshot(const std::string& path, uint32_t frame);
    // The end of the run, with the thread that draws idle: writes the picture still held. False, with the
    // reason on the console, when a picture was asked for and is not written; `runFrames` is how many frames
    // the run had and `whyNotDrawn` why the frame asked for drew nothing (null when it is not known).
    static bool FinishScreenshot(uint32_t runFrames, const char* whyNotDrawn);
    static uint32_t GetPresentCount() { return sPresents; }

private:
    static bool CreateGfx(Window* window);
    static void ForgetDeviceBoundState();
    static void ReadCapabilities(const GfxCaps& caps, uint32_t adapterFormat);
    static void RegisterPreferenceCallbacks();
    static void UnregisterPreferenceCallbacks();
    static void CommonTail();
    static bool WriteHeldScreenshot();
    static void TellMode(bool windowed, int32_t width, int32_t height);

    static inline GfxDevice* spGfx = nullptr;
    static inline Window* spWindow = nullptr;
    static inline bool sbWindowGone = false;
    static inline bool sbReady = false;
    static inline bool sbPresentable = true;
    static inline bool sbCallbacksRegistered = false;
    // The mode set up while the window was hidden, not told yet.
    static inline bool sbModeUntold = false;
    static inline bool sbUntoldWindowed = false;
    static inline int32_t sUntoldWidth = 0;
    static inline int32_t sUntoldHeight = 0;
    static inline uint32_t sCapabilities = 0;
    static inline float sGamma = 0.5f;
    static inline GfxFormat sNullTargetFormat = eGfxFormat_A8R8G8B8;
    static inline GfxFormat sSurfaceFormats[129] = {};
    static inline uint32_t sAddressModes[3] = {eGfxAddress_Clamp, eGfxAddress_Wrap, eGfxAddress_Clamp};
    static inline int32_t sVertexTypes[12] = {};
    static inline uint32_t sSamplerWords[20] = {};
    static inline bool sbFxAntiAliasing = false;
    static inline int32_t sFxAntiAliasingType = 0;
    static inline int32_t sFxBrushQuality = 0;
    static inline int32_t sTextureQuality = 0;
    static inline Ptr<RxTexture> spBackBuffer;
    static inline Ptr<RxTexture> spDepthStencil;
    static inline RenderTargetSet sBound;
    static inline Viewport sViewport;
    static inline bool sbBackBufferBound = false;
    static inline bool sbInScene = false;
    static inline uint32_t sPresents = 0;
    static inline std::string sScreenshotPath;
    static inline uint32_t sScreenshotFrame = 0;
    static inline bool sbScreenshotWritten = false;
    static inline bool sbScreenshotFailed = false;
    // A picture held for the screenshot, and the engine frame it is of.
    static inline bool sbPictureHeld = false;
    static inline uint32_t sHeldFrame = 0;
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
