/*
 * Creates, resets and shuts down the graphics device, translates engine formats and vertex types
 * into ones the device supports, binds targets, presents frames and writes a screenshot.
 * Initialize serves both first creation and reset; Reset leads into it after checking the window
 * and the device. A lost device is noticed in Present, which raises the reset request that
 * ResetIfRequested acts on. SetRenderTargets and SetViewport keep static copies of what is bound,
 * and these must be emptied whenever the device's own state changes behind them. Creation, reset
 * and shutdown hold the graphics context through GameThreadContext.
 */
#include "GameEngine/render/RenderDevice.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDisplayServices.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/RenderServices.h"
#include "GameEngine/scene/Camera.h"
#include "Host/gfx/GfxDevice.h"
#include "Host/gfx/GfxPng.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/Window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kChannel = "Render";
constexpr const char* kDisplayChannel = "Display";

// The low half holds the major and minor version, so 0xFFFE0200 is vertex shader 2.0. Versions of
// the same stage compare as plain integers.
constexpr uint32_t kShaderModel2Vertex = 0xFFFE0200u;
constexpr uint32_t kShaderModel2Pixel = 0xFFFF0200u;
constexpr uint32_t kShaderModel3Vertex = 0xFFFE0300u;
constexpr uint32_t kShaderModel3Pixel = 0xFFFF0300u;
// Initialize tries these flags first and falls back to the software set when creation fails or the
// shader versions are below 2.0.
constexpr uint32_t kHardwareCreate = eGfxCreate_HardwareVertexProcessing | eGfxCreate_PureDevice |
                                     eGfxCreate_Multithreaded | eGfxCreate_PreserveFpu; // 0x56
constexpr uint32_t kSoftwareCreate = eGfxCreate_SoftwareVertexProcessing | eGfxCreate_Multithreaded |
                                     eGfxCreate_PreserveFpu; // 0x26

// Owns the graphics object; spGfx is a plain pointer to the same object, so the two are set and
// cleared together.
std::unique_ptr<GfxDevice> gpGfxOwner;
RenderDevice::GfxFactory gFactory;
GfxCaps gCaps;
// Written on the reset path of Initialize, so that Reset can return the device's own result. While
// it is Ok, Reset answers a failed Initialize with the general failure code.
GfxResult gLastResetResult = eGfxResult_Ok;
std::vector<RenderDevice::RenderTargetStackEntry> gTargetStack;
std::vector<std::shared_ptr<GfxSurface>> gDummyTargets;
GfxImage gLastPresented;

// The game thread holds the graphics context while it resets or shuts the device down, and gives it back
// to the thread that draws afterwards; a game thread that draws itself keeps it.
class GameThreadContext {
public:
    GameThreadContext() : mpGfx(RenderDevice::GetGfxDevice()) {
        // mbTaken stays false when this thread already owns the context, so guards nest: Reset
        // takes it, the guard in Initialize finds it owned, and Reset's guard gives it back. With
        // no graphics object yet, nothing is taken.
        if (mpGfx && !mpGfx->IsContextOwner()) {
            mpGfx->AcquireContext();
            mbTaken = true;
        }
    }
    ~GameThreadContext() {
        // A device that shutdown destroyed has no context left to give.
        if (mbTaken && mpGfx == RenderDevice::GetGfxDevice()) mpGfx->ReleaseContext();
    }
    GameThreadContext(const GameThreadContext&) = delete;
    GameThreadContext& operator=(const GameThreadContext&) = delete;

private:
    GfxDevice* mpGfx;
    bool mbTaken = false;
};

int32_t WholePixels(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= float(INT32_MAX) ? INT32_MAX : int32_t(value);
}

// Cuts rather than rounds: 0.5 gives 127, and 1.0 or more gives 255. NaN and negative values give
// 0.
uint8_t Channel(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= 1.0f ? 255 : uint8_t(value * 255.0f);
}

// Alpha goes in the top byte, then red, green and blue: opaque red becomes 0xFFFF0000.
uint32_t PackColor(const Color& color) {
    return uint32_t(Channel(color.a)) << 24 | uint32_t(Channel(color.r)) << 16 | uint32_t(Channel(color.g)) << 8 |
           uint32_t(Channel(color.b));
}

// Direct3D 9 rejects a whole clear that asks for stencil on a surface without it, so callers test
// the format here before they add the stencil flag.
bool HasStencil(GfxFormat format) {
    return format == eGfxFormat_D24S8 || format == eGfxFormat_D24FS8 || format == eGfxFormat_INTZ;
}

// What the resource layer asks of the render layer, answered from the device and the registry.
class DeviceRenderServices final : public RenderServices {
public:
    bool IsDeviceCreated() const override { return RenderDevice::Exists(); }
    uint64_t ResourceBytesInUse() const override { return RenderResourceRegistry::TotalBytes64(); }
    uint64_t ReleaseIdleDynamicDrawData(uint64_t bytes) override { return DynamicDrawPool::ReleaseIdle(bytes); }
    void SubmitIdleFrame() override { RenderFrameManager::SubmitIdleFrame(); }
    void SubmitDeferredDeletesFrame() override { RenderFrameManager::SubmitDeferredDeletesFrame(); }
};

DeviceRenderServices gDeviceRenderServices;

// The owner of the device's preference callbacks, so that they can be removed as one.
struct DevicePreferenceRecord {
    void OnFxAntiAliasing(bool value) { RenderDevice::SetFxAntiAliasing(value); }
    void OnFxAntiAliasingType(int32_t value) { RenderDevice::SetFxAntiAliasingType(value); }
    void OnFxBrushQuality(int32_t value) { RenderDevice::SetFxBrushQuality(value); }
    void OnBackgroundColor(const Color& color) { RenderDisplayServices::Get().OnBackgroundColor(color); }
    void OnTextureQuality(int32_t quality) { RenderDevice::SetTextureQuality(quality); }
    void OnWindowed(bool windowed) { RenderDisplayServices::Get().OnWindowedPreference(windowed); }
    void OnFullscreenSize(const Vector2& size) { RenderDisplayServices::Get().OnFullscreenSizePreference(size); }
};

DevicePreferenceRecord gDevicePreferences;

} // namespace

// ---- The graphics object ----------------------------------------------------------------------------------------

void RenderDevice::SetGfxFactory(GfxFactory factory) { gFactory = std::move(factory); }

// Takes effect when CreateGfx next runs, which is when Initialize finds no graphics object. A
// device already running is left as it is.
void RenderDevice::SetBackend(int32_t backend) {
    const eGfxBackend chosen = eGfxBackend(backend);
    gFactory = [chosen](Window* window, std::string* error) {
        GfxStartSettings settings;
        settings.mpWindow = window;
        return GfxDevice::Create(chosen, settings, error);
    };
}

// Both parts count: a graphics object can be there without a device, for example after
// CreateDevice failed.
bool RenderDevice::Exists() { return spGfx && spGfx->HasDevice(); }

// The recording device steps in when no factory is set or the factory returns null, so spGfx is
// set afterwards in each case and the result is true.
bool RenderDevice::CreateGfx(Window* window) {
    std::string error;
    std::unique_ptr<GfxDevice> gfx = gFactory ? gFactory(window, &error) : nullptr;
    if (!gfx) {
        // No usable graphics: the frames are recorded, not shown.
        if (gFactory) ConsoleMessage(0, kChannel, "No graphics device could be started (%s); frames are recorded", error.c_str());
        gfx = std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), window);
    }
    gpGfxOwner = std::move(gfx);
    spGfx = gpGfxOwner.get();
    ConsoleMessage(0, kChannel, "Render device: %s, %s", GfxDevice::BackendName(spGfx->GetBackend()),
                   spGfx->GetRendererName().c_str());
    return true;
}

// Null, or a window other than the device's, is ignored. sbWindowGone records the loss after
// spWindow is cleared, so Reset can tell a closed window from a device that had none to begin
// with.
void RenderDevice::ForgetWindow(Window* window) {
    if (!window || window != spWindow) return;
    spWindow = nullptr;
    sbWindowGone = true;
    const GameThreadContext context;
    if (spGfx) spGfx->SetWindow(nullptr);
}

bool RenderDevice::IsResetRequested() { return RenderDisplayServices::Get().IsResetRequested(); }

void RenderDevice::SetResetRequested(bool requested) { RenderDisplayServices::Get().SetResetRequested(requested); }

// ---- Creation and reset -----------------------------------------------------------------------------------------

void RenderDevice::ForgetDeviceBoundState() {
    // A Direct3D 9 device cannot be reset while surfaces in its default pool are still referenced.
    // Initialize therefore runs this before ResetDevice, and Shutdown before it releases the
    // device; CommonTail later wraps the new back buffer and depth surface.
    sBound.Init(nullptr, 0);
    for (RenderTargetStackEntry& entry : gTargetStack) entry.mTargets.Init(nullptr, 0);
    gTargetStack.clear();
    spBackBuffer = nullptr;
    spDepthStencil = nullptr;
    ReleaseDummyColorTargets();
    RenderTargetPool::Clear();
}

// Runs once for each device created. It probes formats, sets capability bits from the answers,
// then fills the format table. The order matters: bit 17 builds on bit 16, the depth formats ask
// for bit 0, and bit 5 reads bits 0 and 1. Bits 8, 9 and 10 are added in CommonTail and bit 19 in
// Initialize.
void RenderDevice::ReadCapabilities(const GfxCaps& caps, uint32_t adapterFormat) {
    (void)adapterFormat;
    GfxDevice& gfx = *spGfx;
    auto DepthTexture = [&](GfxFormat format) { return gfx.CheckFormat(eGfxUsage_DepthStencil, eGfxResourceType_Texture, format); };
    auto TargetTexture = [&](GfxFormat format) { return gfx.CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Texture, format); };
    const bool d16 = DepthTexture(eGfxFormat_D16), d24 = DepthTexture(eGfxFormat_D24X8);
    const bool df16 = DepthTexture(eGfxFormat_DF16), df24 = DepthTexture(eGfxFormat_DF24), intz = DepthTexture(eGfxFormat_INTZ);
    DepthTexture(eGfxFormat_RAWZ);
    const bool nullTarget = gfx.CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Surface, eGfxFormat_NULL);
    const bool depthBounds = gfx.CheckFormat(0, eGfxResourceType_Surface, eGfxFormat_NVDB);
    gfx.CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Surface, eGfxFormat_RESZ);
    const bool ati1 = gfx.CheckFormat(0, eGfxResourceType_Texture, eGfxFormat_ATI1);
    const bool ati2 = gfx.CheckFormat(0, eGfxResourceType_Texture, eGfxFormat_ATI2);
    const bool r16f = TargetTexture(eGfxFormat_R16F), rg16f = TargetTexture(eGfxFormat_G16R16F);
    for (GfxFormat format : {eGfxFormat_A16B16G16R16F, eGfxFormat_R32F, eGfxFormat_G32R32F, eGfxFormat_A32B32G32R32F})
        TargetTexture(format);
    // The colour target without storage serves depth-only passes, so it counts (bit 3) only if it
    // pairs with both the 16-bit and the 24-bit depth format.
    const bool nullMatches = gfx.CheckDepthStencilMatch(eGfxFormat_NULL, eGfxFormat_D16) &&
                             gfx.CheckDepthStencilMatch(eGfxFormat_NULL, eGfxFormat_D24X8);

    SetCapability(11);
    SetCapability(7);
    if (caps.mMaxSimultaneousTargets >= 4) SetCapability(16);
    if (HasCapability(16) && caps.mbIndependentTargetBitDepths) SetCapability(17);
    if (depthBounds) SetCapability(4);
    if (d16 && d24) SetCapability(0);
    if (nullTarget && nullMatches) SetCapability(3);
    // Readable depth comes by either of two routes: DF16 and DF24 together, or INTZ alone. DF16
    // without DF24 does not set the bit.
    if ((df16 && df24) || intz) SetCapability(1);
    if (intz) SetCapability(2);

    // A format that is not mapped below stays Unknown, and GetDeviceFormat passes that on. The
    // depth formats rely on this when the device offers none.
    std::fill(std::begin(sSurfaceFormats), std::end(sSurfaceFormats), eGfxFormat_Unknown);
    auto Map = [](RxSurfaceFormat format, GfxFormat device) { sSurfaceFormats[format] = device; };
    Map(eSurface_ARGB8, eGfxFormat_A8R8G8B8);
    Map(eSurface_ARGB16, eGfxFormat_A16B16G16R16);
    Map(eSurface_RGB565, eGfxFormat_R5G6B5);
    Map(eSurface_ARGB1555, eGfxFormat_A1R5G5B5);
    Map(eSurface_ARGB4, eGfxFormat_A4R4G4B4);
    Map(eSurface_ARGB2101010, eGfxFormat_A2R10G10B10);
    Map(eSurface_A8, eGfxFormat_A8);
    Map(eSurface_L8, eGfxFormat_L8);
    Map(eSurface_AL8, eGfxFormat_A8L8);
    Map(eSurface_L16, eGfxFormat_L16);
    Map(eSurface_RG16, eGfxFormat_G16R16);
    // Without half-float targets the full-float format with the same channels is used, at twice
    // the memory per pixel.
    Map(eSurface_R16F, r16f ? eGfxFormat_R16F : eGfxFormat_R32F);
    Map(eSurface_RG16F, rg16f ? eGfxFormat_G16R16F : eGfxFormat_G32R32F);
    Map(eSurface_RGBA16F, eGfxFormat_A16B16G16R16F);
    Map(eSurface_R32F, eGfxFormat_R32F);
    Map(eSurface_RG32F, eGfxFormat_G32R32F);
    Map(eSurface_RGBA32F, eGfxFormat_A32B32G32R32F);
    if (HasCapability(0)) {
        Map(eSurface_DepthPCF16, eGfxFormat_D16);
        Map(eSurface_DepthPCF24, eGfxFormat_D24X8);
    }
    // The DF pair is preferred. With INTZ alone both depth formats share it, so a request for
    // 16-bit depth then takes 32 bits per pixel.
    if (df16 && df24) {
        Map(eSurface_Depth16, eGfxFormat_DF16);
        Map(eSurface_Depth24, eGfxFormat_DF24);
    } else if (intz) {
        Map(eSurface_Depth16, eGfxFormat_INTZ);
        Map(eSurface_Depth24, eGfxFormat_INTZ);
    }
    if (intz) Map(eSurface_DepthStencil32, eGfxFormat_INTZ);
    // Block formats the device cannot sample are held as ARGB8: the texture decodes them on upload.
    auto Texture = [&](GfxFormat format) { return gfx.CheckFormat(0, eGfxResourceType_Texture, format); };
    const bool dxt5 = Texture(eGfxFormat_DXT5);
    Map(eSurface_DXT1, Texture(eGfxFormat_DXT1) ? eGfxFormat_DXT1 : eGfxFormat_A8R8G8B8);
    Map(eSurface_DXT3, Texture(eGfxFormat_DXT3) ? eGfxFormat_DXT3 : eGfxFormat_A8R8G8B8);
    Map(eSurface_DXT5, dxt5 ? eGfxFormat_DXT5 : eGfxFormat_A8R8G8B8);
    // Tries the one-channel block format first, then DXT5, whose alpha half has the same block
    // layout, and last the uncompressed format.
    Map(eSurface_DXT5A, ati1 ? eGfxFormat_ATI1 : dxt5 ? eGfxFormat_DXT5 : eGfxFormat_A8R8G8B8);
    Map(eSurface_DXN, ati2 ? eGfxFormat_ATI2 : eGfxFormat_A8R8G8B8);
    sNullTargetFormat = nullTarget ? eGfxFormat_NULL : eGfxFormat_A8R8G8B8;

    // Shader version 3.0 is the first in which a vertex shader can read textures (bit 12). Bit 13
    // adds that all three formats tried here can be read that way.
    if (caps.mVertexShaderVersion >= kShaderModel3Vertex) {
        SetCapability(12);
        auto VertexTexture = [&](GfxFormat format) {
            return gfx.CheckFormat(eGfxUsage_QueryVertexTexture, eGfxResourceType_Texture, format);
        };
        if (VertexTexture(eGfxFormat_A8R8G8B8) && VertexTexture(eGfxFormat_A16B16G16R16F) &&
            VertexTexture(eGfxFormat_A32B32G32R32F))
            SetCapability(13);
    }
    // Bit 5 needs a depth texture and a pixel shader with gradient instructions, which are
    // optional in version 2 and built in from 3.0.
    if ((HasCapability(0) || HasCapability(1)) && (caps.mbPixelShaderGradients || caps.mPixelShaderVersion >= kShaderModel3Pixel))
        SetCapability(5);
    if (caps.mVertexShaderVersion >= kShaderModel3Vertex && caps.mPixelShaderVersion >= kShaderModel3Pixel &&
        caps.mMaxSimultaneousTargets >= 4)
        SetCapability(6);
}

// Called after creation, not after a reset. It ties seven preference keys to the record and then
// runs the callbacks, so settings stored before the device existed are applied. Without a
// preference set nothing is registered.
void RenderDevice::RegisterPreferenceCallbacks() {
    PropertySet* preferences = RenderDisplayServices::Get().GetPreferences();
    if (!preferences) return;
    DevicePreferenceRecord* record = &gDevicePreferences;
    // An earlier registration of the same callbacks goes first.
    preferences->RemoveAllKeyCallbacks(record);
    preferences->AddKeyCallback(Symbol("FX anti-aliasing"), NewMethod(record, &DevicePreferenceRecord::OnFxAntiAliasing));
    preferences->AddKeyCallback(Symbol("FX anti-aliasing Type"), NewMethod(record, &DevicePreferenceRecord::OnFxAntiAliasingType));
    preferences->AddKeyCallback(Symbol("FX Brush Quality"), NewMethod(record, &DevicePreferenceRecord::OnFxBrushQuality));
    preferences->AddKeyCallback(Symbol("Background Color"), NewMethod(record, &DevicePreferenceRecord::OnBackgroundColor));
    preferences->AddKeyCallback(Symbol("Texture Quality"), NewMethod(record, &DevicePreferenceRecord::OnTextureQuality));
    preferences->AddKeyCallback(Symbol("Windowed"), NewMethod(record, &DevicePreferenceRecord::OnWindowed));
    preferences->AddKeyCallback(Symbol("Fullscreen Size"), NewMethod(record, &DevicePreferenceRecord::OnFullscreenSize));
    // The values the preferences hold now take effect at once.
    preferences->CallAllKeyCallbacks(record);
    sbCallbacksRegistered = true;
}

void RenderDevice::TellMode(bool windowed, int32_t width, int32_t height) {
    ConsoleMessage(0, kDisplayChannel, windowed ? "Windowed, %d x %d" : "Full screen, %d x %d", int(width), int(height));
}

// Initialize stores the mode instead of printing it while the window is hidden. This prints the
// stored mode once; later calls do nothing until another is stored.
void RenderDevice::TellModeOnShow() {
    if (!sbModeUntold) return;
    sbModeUntold = false;
    TellMode(sbUntoldWindowed, sUntoldWidth, sUntoldHeight);
}

void RenderDevice::UnregisterPreferenceCallbacks() {
    if (!sbCallbacksRegistered) return;
    if (PropertySet* preferences = RenderDisplayServices::Get().GetPreferences())
        preferences->RemoveAllKeyCallbacks(&gDevicePreferences);
    sbCallbacksRegistered = false;
}

// Runs after creation and after each reset, because a reset puts render and sampler states back to
// their defaults and makes a new back buffer and depth surface. gCaps and the bits from
// ReadCapabilities must be in place first.
void RenderDevice::CommonTail() {
    GfxDevice& gfx = *spGfx;
    gfx.SetRenderState(eGfxRS_Lighting, 0);
    // With the scissor test on, drawing is cut to the rectangle that SetViewport updates together
    // with the viewport.
    gfx.SetRenderState(eGfxRS_ScissorTestEnable, 1);
    spBackBuffer = RxTexture::CreateSurfaceWrapper(gfx.GetRenderTarget(0));
    spDepthStencil = RxTexture::CreateSurfaceWrapper(gfx.GetDepthStencilSurface());
    if (HasCapability(6) && gCaps.mbAnisotropicMinFilter) SetCapability(9);
    if (gCaps.mbMipLinearFilter) SetCapability(8);
    // Anisotropy is capped at 4: a device that offers 16 gets 4, one that offers 2 keeps 2.
    if (HasCapability(9))
        for (uint32_t sampler = 0; sampler < 16; ++sampler)
            gfx.SetSamplerState(sampler, eGfxSS_MaxAnisotropy, std::min(gCaps.mMaxAnisotropy, 4u));
    if (gCaps.mbBorderAddress) SetCapability(10);
    sAddressModes[0] = eGfxAddress_Clamp;
    sAddressModes[1] = eGfxAddress_Wrap;
    sAddressModes[2] = HasCapability(10) ? eGfxAddress_Border : eGfxAddress_Clamp;
    // mDeclTypes holds one bit per vertex declaration type: bit n set means the device can read
    // type n.
    auto Has = [](GfxDeclType type) { return (gCaps.mDeclTypes >> type) & 1u; };
    const bool short2and4 = Has(eGfxDecl_Short2N) && Has(eGfxDecl_Short4N);
    const bool ushort2and4 = Has(eGfxDecl_UShort2N) && Has(eGfxDecl_UShort4N);
    const bool half2and4 = Has(eGfxDecl_Float16x2) && Has(eGfxDecl_Float16x4);
    // The index is the type asked for and the value is the type to use, with 1 as the fallback.
    // Request 3 gives 3 where UByte4N exists, else 5 if both UShort forms do, else 1. The short
    // and half types count only when the two- and four-component forms are both there.
    const int32_t types[12] = {0,
                               1,
                               short2and4 ? 4 : 1,
                               Has(eGfxDecl_UByte4N) ? 3 : (ushort2and4 ? 5 : 1),
                               short2and4 ? 4 : 1,
                               ushort2and4 ? 5 : 1,
                               1,
                               1,
                               Has(eGfxDecl_UByte4) ? 8 : 1,
                               9,
                               1,
                               half2and4 ? 11 : 1};
    std::copy(std::begin(types), std::end(types), std::begin(sVertexTypes));
}

// Settles the window and sizes, makes the graphics object if there is none, drops device-bound
// state, then resets the existing device or creates one, and finally rebuilds states and binds the
// back buffer. On failure sbReady stays false. A failed reset keeps the device for another try; an
// unreadable display format drops the whole graphics object.
bool RenderDevice::Initialize(Window* window) {
    const GameThreadContext context;
    sbReady = false;
    RenderDisplayServices& display = RenderDisplayServices::Get();
    PropertySet* preferences = display.GetPreferences();
    bool windowed = display.IsWindowed();
    Vector2 windowSize = display.GetWindowSize();
    Vector2 fullscreenSize = display.GetFullscreenSize();
    bool forceSoftware = false;
    if (preferences) {
        Vector2 size;
        // A size found in the preferences wins over the display service's; it goes through a
        // local, so a missing key leaves the earlier size.
        if (preferences->GetKeyValue<Vector2>(Symbol("Window Size"), size, PropertySet::eWithParents)) windowSize = size;
        if (preferences->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), size, PropertySet::eWithParents)) fullscreenSize = size;
        preferences->GetKeyValue<bool>(Symbol("Force software vertex processing"), forceSoftware, PropertySet::eWithParents);
        preferences->GetKeyValue<bool>(Symbol("Windowed"), windowed, PropertySet::eWithParents);
    }
    // A null or unchanged window keeps the current one. A new window clears sbWindowGone, so Reset
    // works again after an earlier window was closed.
    if (window && window != spWindow) {
        spWindow = window;
        sbWindowGone = false;
        if (spGfx) spGfx->SetWindow(window);
    }
    // A windowed size from another desktop is kept within this one's displays.
    {
        int32_t width = WholePixels(windowSize.x), height = WholePixels(windowSize.y);
        display.ClampWindowSize(width, height);
        windowSize = Vector2(float(width), float(height));
    }

    if (!spGfx) {
        // A new graphics object: its capabilities are derived afresh.
        sCapabilities = 0;
        CreateGfx(spWindow);
        // The extended kind manages its own storage; a profiler holding the adapter wants the plain kind.
        if (!spGfx->IsProfilerAttached() && spGfx->UseExtended(true)) SetCapability(19);
    }
    GfxDevice& gfx = *spGfx;

    if (!windowed && !IsDisplayModeSupported(WholePixels(fullscreenSize.x), WholePixels(fullscreenSize.y))) {
        DCArray<Vector2> modes;
        GetDisplayModes(modes);
        // Without a list of modes there is nothing closer to take.
        if (modes.GetSize() > 0) {
            display.ChooseClosestDisplayMode(fullscreenSize.x, fullscreenSize.y);
            if (preferences) {
                // The replaced full-screen size is stored together with a window size of 800 x
                // 450, so the preferences agree with what is used from here on.
                windowSize = Vector2(800.0f, 450.0f);
                preferences->SetKeyValue<Vector2>(Symbol("Window Size"), windowSize, true);
                preferences->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), fullscreenSize, true);
            }
        }
    }
    // Must come before SetFullscreenStyle, which reads the full-screen size back from the display
    // service and so has to find the corrected one.
    display.SetDisplay(windowed, windowSize, fullscreenSize);

    GfxFormat adapterFormat = eGfxFormat_Unknown;
    if (gfx.GetDisplayFormat(adapterFormat) != eGfxResult_Ok) {
        ConsoleMessage(0, kChannel, "The display's format cannot be read");
        gpGfxOwner.reset();
        spGfx = nullptr;
        return false;
    }

    ForgetDeviceBoundState();

    GfxPresentParams params;
    const Vector2 size = windowed ? windowSize : fullscreenSize;
    params.mWidth = uint32_t(WholePixels(size.x));
    params.mHeight = uint32_t(WholePixels(size.y));
    display.SetBackBufferSize(int32_t(params.mWidth), int32_t(params.mHeight));
    // Both 8-bit-per-channel display formats give a back buffer without alpha, since the display
    // does not show it. Another format, such as R5G6B5, is used as it is.
    params.mFormat = adapterFormat == eGfxFormat_A8R8G8B8 || adapterFormat == eGfxFormat_X8R8G8B8 ? eGfxFormat_X8R8G8B8 : adapterFormat;
    params.mbWindowed = windowed;
    params.mbAutoDepthStencil = true;
    params.mDepthStencilFormat = eGfxFormat_D24S8;
    // Full screen waits for the display's refresh; a windowed device does not.
    params.mbWaitForRefresh = !windowed;

    // The order counts here. Queued deletions are submitted, then the registry is told of the loss
    // and the dynamic buffers are released, and only then is the device reset, because resources
    // still held in the default pool make a reset fail. NotifyDeviceReset follows only a reset
    // that worked.
    if (gfx.HasDevice()) {
        SetResetRequested(false);
        RenderFrameManager::SubmitDeferredDeletesFrame();
        RenderResourceRegistry::NotifyDeviceLost();
        DynamicDrawPool::ReleaseAll();
        gLastResetResult = gfx.ResetDevice(params);
        if (gLastResetResult != eGfxResult_Ok) {
            // The device stays unusable and the reset is asked for again; presenting keeps probing it.
            SetResetRequested(true);
            sbPresentable = false;
            ConsoleMessage(0, kChannel, "The device could not be reset (0x%08X); it is tried again", uint32_t(gLastResetResult));
            return false;
        }
        RenderResourceRegistry::NotifyDeviceReset();
        sbPresentable = true;
    } else {
        GfxCaps caps;
        GfxResult result = eGfxResult_NotAvailable;
        bool created = false;
        // A hardware device with shaders below 2.0 is released again at once, because the software
        // attempt that follows calls CreateDevice on the same graphics object.
        if (!forceSoftware) {
            result = gfx.CreateDevice(params, kHardwareCreate);
            if (result == eGfxResult_Ok) {
                gfx.GetDeviceCaps(caps);
                if (caps.mVertexShaderVersion >= kShaderModel2Vertex && caps.mPixelShaderVersion >= kShaderModel2Pixel)
                    created = true;
                else
                    gfx.ReleaseDevice();
            }
        }
        if (!created) {
            result = gfx.CreateDevice(params, kSoftwareCreate);
            if (result == eGfxResult_Ok) {
                gfx.GetAdapterCaps(caps);
                created = caps.mVertexShaderVersion >= kShaderModel2Vertex && caps.mPixelShaderVersion >= kShaderModel2Pixel;
            }
        }
        // A software device whose shaders are too old still exists at this point. It is released
        // so that Exists() answers false after a failure.
        if (!created) {
            if (gfx.HasDevice()) gfx.ReleaseDevice();
            ConsoleMessage(0, nullptr, "Failed to create Direct3D Device: %s\nVertex Shader %X, Pixel Shader %X\n",
                           ErrorText(result), caps.mVertexShaderVersion, caps.mPixelShaderVersion);
            return false;
        }
        // Only a newly created device gets here. A reset keeps the capabilities, format table and
        // callbacks from creation.
        gCaps = caps;
        ReadCapabilities(caps, adapterFormat);
        RegisterPreferenceCallbacks();
        sbPresentable = true;
    }

    CommonTail();

    if (windowed) {
        display.RestoreWindow(int32_t(params.mWidth), int32_t(params.mHeight));
    } else {
        SetFullscreenStyle();
    }
    EvictManagedResources();
    if (spWindow && spWindow->IsVisible()) spWindow->Raise();
    Camera::InvalidateAll();
    if (spWindow && spWindow->IsVisible()) {
        sbModeUntold = false;
        TellMode(windowed, int32_t(params.mWidth), int32_t(params.mHeight));
    } else {
        sbModeUntold = true;
        sbUntoldWindowed = windowed;
        sUntoldWidth = int32_t(params.mWidth);
        sUntoldHeight = int32_t(params.mHeight);
    }

    // After creation or reset the cached viewport and render states no longer describe the device.
    // Left in place, SetViewport would skip a viewport equal to its old copy, and the device would
    // keep its default.
    sViewport = Viewport();
    RxRenderStateBlock::InvalidateCurrent();
    RenderClearParams clear;
    clear.mColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    clear.mDepth = 1.0f;
    clear.mStencil = 0;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    SetBackBufferTarget(clear);
    // Drops a request raised while this function ran, since the device has just been set up from
    // the current settings.
    SetResetRequested(false);
    RenderServices::Install(&gDeviceRenderServices);
    sbReady = true;
    return true;
}

GfxResult RenderDevice::ResetIfRequested() {
    if (!IsResetRequested()) return eGfxResult_Ok;
    return Reset();
}

// Waits for the render thread first, as it may still be drawing with the context this function
// takes. NotAvailable means the window is gone. That case and a device not yet ready clear the
// request; a failed device reset leaves it raised, so the reset is tried again.
GfxResult RenderDevice::Reset() {
    RenderThreadWaitIdle();
    const GameThreadContext context;
    RenderDisplayServices& display = RenderDisplayServices::Get();
    Window* window = display.GetGameWindow();
    // The window the device presents to is gone (the user closed it): nothing to reset for.
    if (!window && (sbWindowGone || (spWindow && !spWindow->Exists()))) {
        SetResetRequested(false);
        return eGfxResult_NotAvailable;
    }
    if (spGfx && spGfx->HasDevice()) {
        // DeviceNotReset means the device was lost and can now be reset. With another failure a
        // reset could not work yet, so the request is dropped; after a lost present, Present goes
        // on testing and raises it again.
        const GfxResult level = spGfx->TestCooperativeLevel();
        if (level != eGfxResult_Ok && level != eGfxResult_DeviceNotReset) {
            SetResetRequested(false);
            return level;
        }
    }
    if (!Initialize(window)) return gLastResetResult != eGfxResult_Ok ? gLastResetResult : eGfxResult_Fail;
    SetResetRequested(false);
    return eGfxResult_Ok;
}

void RenderDevice::AcquireContext() {
    if (spGfx) spGfx->AcquireContext();
}

void RenderDevice::ReleaseContext() {
    if (spGfx) spGfx->ReleaseContext();
}

bool RenderDevice::HoldsContext() { return spGfx && spGfx->IsContextOwner(); }

// A DeviceLost result stops further presents. Calls after that only test the device, until it
// reports DeviceNotReset; then the reset request is raised and presenting is allowed again.
// runFrame serves the screenshot, which compares it with the frame asked for.
void RenderDevice::Present(uint32_t runFrame) {
    if (!spGfx || !spGfx->HasDevice()) return;
    if (sbPresentable) {
        const GfxResult result = spGfx->Present();
        if (result == eGfxResult_DeviceLost) {
            sbPresentable = false;
        } else if (result == eGfxResult_Ok) {
            ++sPresents;
            if (!sScreenshotPath.empty() && !sbScreenshotWritten) {
                // A frame may present more than one picture (a card shown while it loads): the frame's picture
                // is its last, so the one held is written once a later frame presents.
                if (sScreenshotFrame != 0 && sbPictureHeld && runFrame > sScreenshotFrame) {
                    WriteHeldScreenshot();
                } else if (sScreenshotFrame == 0 || runFrame == sScreenshotFrame) {
                    // With frame 0 each present replaces the held picture, so the last one of the
                    // run remains. With frame 120 the pictures of frame 120 are held, and the
                    // first present of a later frame writes the file.
                    spGfx->ReadBackBuffer(gLastPresented);
                    sbPictureHeld = true;
                    sHeldFrame = runFrame;
                }
            }
        }
    }
    if (!sbPresentable && spGfx->TestCooperativeLevel() == eGfxResult_DeviceNotReset) {
        SetResetRequested(true);
        sbPresentable = true;
    }
}

// Lets go of textures, targets and buffers while the device still exists, then releases the
// device, and only then destroys the graphics object. The fields reset at the end let Initialize
// start afresh in the same process.
bool RenderDevice::Shutdown() {
    const GameThreadContext context;
    sbModeUntold = false;
    RenderDisplayServices::Get().ReleaseCursorTextures();
    ForgetDeviceBoundState();
    DynamicDrawPool::ReleaseAll();
    DestroyStaticRenderResources();
    if (spGfx) {
        if (spGfx->HasDevice()) {
            spGfx->EvictManagedResources();
            spGfx->ReleaseDevice();
        }
    }
    UnregisterPreferenceCallbacks();
    RenderServices::Install(nullptr);
    gpGfxOwner.reset();
    spGfx = nullptr;
    spWindow = nullptr;
    sbWindowGone = false;
    sbReady = false;
    sbPresentable = true;
    // A device made again (an engine restarted in the same process) derives its bits afresh.
    sCapabilities = 0;
    sPresents = 0;
    sViewport = Viewport();
    sbBackBufferBound = sbInScene = false;
    std::fill(std::begin(sSamplerWords), std::end(sSamplerWords), 0u);
    gLastPresented = GfxImage();
    sScreenshotPath.clear();
    sScreenshotFrame = 0;
    sbScreenshotWritten = false;
    sbScreenshotFailed = false;
    sbPictureHeld = false;
    sHeldFrame = 0;
    return true;
}

void RenderDevice::EvictManagedResources() {
    // Also a script's request, on the game thread.
    const GameThreadContext context;
    if (spGfx && spGfx->HasDevice()) spGfx->EvictManagedResources();
}

// Gives each size once, in the window's order, so modes that share a size become one entry. Sizes
// less than 0.001 pixel apart count as equal (1e-6 is the square of that). Without a live window
// the list is empty, and no mode counts as supported.
void RenderDevice::GetDisplayModes(DCArray<Vector2>& modes) {
    modes.Clear();
    Window* window = RenderDisplayServices::Get().GetGameWindow();
    if (!window) window = spWindow;
    if (!window || !window->Exists()) return;
    for (const WindowDisplayMode& mode : window->GetDisplayModes()) {
        const Vector2 size(float(mode.mWidth), float(mode.mHeight));
        const bool seen = std::any_of(modes.begin(), modes.end(), [&](const Vector2& other) {
            const float dx = other.x - size.x, dy = other.y - size.y;
            return dx * dx + dy * dy < 1e-6f;
        });
        if (!seen) modes.Push(size);
    }
}

bool RenderDevice::IsDisplayModeSupported(int32_t width, int32_t height) {
    DCArray<Vector2> modes;
    GetDisplayModes(modes);
    return std::any_of(modes.begin(), modes.end(),
                       [&](const Vector2& mode) { return int32_t(mode.x) == width && int32_t(mode.y) == height; });
}

// Extended Direct3D 9 devices have no managed pool, so their buffers go to the default pool.
// Elsewhere the runtime keeps a system copy that survives a reset.
GfxPool RenderDevice::StaticBufferPool() { return HasCapability(19) ? eGfxPool_Default : eGfxPool_Managed; }

void RenderDevice::SetWindowedStyle() {
    if (spWindow && spWindow->Exists()) spWindow->SetFullscreen(false, 0, 0);
}

void RenderDevice::SetFullscreenStyle() {
    if (!spWindow || !spWindow->Exists()) return;
    const Vector2 size = RenderDisplayServices::Get().GetFullscreenSize();
    spWindow->SetFullscreen(true, WholePixels(size.x), WholePixels(size.y));
}

// True means the failed call is worth repeating, which holds just for the two memory errors, after
// memory was reclaimed. sizeHint is the number of bytes wanted; a negative hint counts as 0.
bool RenderDevice::HandleError(GfxResult result, int32_t sizeHint) {
    if (result == eGfxResult_Ok) return false;
    ConsoleMessage(0, kChannel, "D3D reported error (0x%08X) \"%s\", sizeHint is %d, attempting to process...\n",
                   uint32_t(result), ErrorText(result), sizeHint);
    if (result == eGfxResult_OutOfMemory || result == eGfxResult_OutOfVideoMemory) {
        ReclaimMemory(uint64_t(std::max(sizeHint, 0)));
        ConsoleMessage(0, kChannel, "  D3D error was processed, attempting to retry failed operation...\n");
        return true;
    }
    ConsoleMessage(0, kChannel, "  D3D error was NOT handled!\n");
    return false;
}

// The call may run twice, so it must be written to be repeatable after a failure.
GfxResult RenderDevice::CallWithRetry(int32_t sizeHint, const std::function<GfxResult()>& call) {
    const GfxResult result = call();
    // One retry after memory was reclaimed: a device that keeps refusing is not asked forever.
    if (result != eGfxResult_Ok && HandleError(result, sizeHint)) return call();
    return result;
}

// Asks the object cache for twice the amount wanted: a hint of 1048576 bytes asks for 2097152.
void RenderDevice::ReclaimMemory(uint64_t bytes) {
    // One budget serves main and video memory here.
    if (ObjectCache::Get()) ObjectCache::ReclaimHeap(bytes * 2, true);
}

const char* RenderDevice::ErrorText(GfxResult) { return "Unknown Error"; }

void RenderDevice::BeginPerfEvent(uint32_t color, const char* name) {
    if (spGfx && spGfx->HasDevice()) spGfx->BeginEvent(color, name ? name : "");
}

void RenderDevice::EndPerfEvent() {
    if (spGfx && spGfx->HasDevice()) spGfx->EndEvent();
}

GfxFormat RenderDevice::GetDeviceFormat(int32_t surfaceFormat) {
    return surfaceFormat >= 0 && surfaceFormat < kSurfaceFormatTableSize ? sSurfaceFormats[surfaceFormat] : eGfxFormat_Unknown;
}

uint32_t RenderDevice::GetAddressMode(int32_t mode) { return mode >= 0 && mode < 3 ? sAddressModes[mode] : eGfxAddress_Clamp; }

// A request outside 0 to 11 gives 1, the same fallback that CommonTail puts in the table.
int32_t RenderDevice::GetVertexType(int32_t requested) { return requested >= 0 && requested < 12 ? sVertexTypes[requested] : 1; }

// The early return matters because the preference callback also runs at registration: an unchanged
// value then unloads nothing.
void RenderDevice::SetTextureQuality(int32_t quality) {
    if (quality == sTextureQuality) return;
    sTextureQuality = quality;
    // Textures not in use reload at the new quality.
    if (ObjectCache::Get()) ObjectCache::UnloadUnused(TypeDescriptionOf<RxTexture>());
}

// ---- Device state -----------------------------------------------------------------------------------------------

void RenderDevice::SetRenderTargets(const RenderTargetSet& set, const RenderClearParams& params, bool bindColor,
                                    bool bindDepth, bool clear) {
    // A set without a size is ignored, so an emptied set leaves the current targets bound.
    // bindColor and bindDepth choose which half changes, and clear flags are gathered only for a
    // half that is bound here.
    if (set.mWidth == 0 || set.mHeight == 0 || !spGfx) return;
    GfxDevice& gfx = *spGfx;
    uint32_t flags = 0;
    if (bindDepth) {
        // A set without depth binds null, which takes the depth surface off. No depth or stencil
        // flag is added then, as there would be nothing to clear.
        std::shared_ptr<GfxSurface> surface = set.mpDepth ? set.mpDepth->GetSurface(0) : nullptr;
        if (surface) {
            const GfxFormat format = surface->GetDesc().mFormat;
            if (params.mbClearStencil && HasStencil(format)) flags |= eGfxClear_Stencil;
            if (params.mbClearDepth) flags |= eGfxClear_Depth;
        }
        gfx.SetDepthStencilSurface(surface);
        sBound.mpDepth = set.mpDepth;
    }
    if (bindColor) {
        bool anyColor = false;
        for (int32_t i = 0; i < RenderTargetSet::kColorSlotCount; ++i) {
            const RenderTargetSlot& slot = set.mSlots[i];
            std::shared_ptr<GfxSurface> surface = slot.mpTexture ? slot.mpTexture->GetSurface(uint32_t(slot.mMipLevel)) : nullptr;
            // Direct3D 9 needs a target in slot 0, so a depth-only pass gets a dummy of the set's
            // size. The other slots may be null, which unbinds them.
            if (i == 0 && !surface) surface = GetDummyColorTarget(set.mWidth, set.mHeight);
            if (surface) anyColor = true;
            if (i == 0 && !surface) continue;
            gfx.SetRenderTarget(uint32_t(i), surface);
        }
        if (params.mbClearColor && anyColor) flags |= eGfxClear_Target;
        // Records the slots as asked for, without the dummy. When PopRenderTargets binds such a
        // set again, the empty slot 0 leads back to the dummy of the same size.
        for (int32_t i = 0; i < RenderTargetSet::kColorSlotCount; ++i) sBound.mSlots[i] = set.mSlots[i];
    }
    // Binding slot 0 makes Direct3D 9 set its own viewport to the whole surface. Emptying the
    // cached copy makes the SetViewport call below reach the device even when the values equal the
    // earlier ones.
    sViewport = Viewport();
    Viewport whole;
    whole.Set(int32_t(set.mWidth), int32_t(set.mHeight), 0, 0, 0.0f, 1.0f);
    SetViewport(whole);
    sBound.mWidth = set.mWidth;
    sBound.mHeight = set.mHeight;
    // The number of gamma targets is the state's value: none gives 0 and turns the conversion off,
    // one or more turns it on for the device as a whole.
    uint32_t srgbTargets = 0;
    if (RenderDevice::RenderPrefs::Get().mbGammaCorrect)
        for (const RenderTargetSlot& slot : sBound.mSlots)
            if (slot.mpTexture && slot.mpTexture->mSurfaceGamma == 1) ++srgbTargets;
    gfx.SetRenderState(eGfxRS_SrgbWriteEnable, srgbTargets);
    // The clear comes last because the device clears only within the viewport and scissor
    // rectangle, which now cover the whole target.
    if (clear && flags != 0) gfx.Clear(flags, PackColor(params.mColor), params.mDepth, params.mStencil);
}

void RenderDevice::SetRenderTargetsAndClear(const RenderTargetSet& set, const RenderClearParams& params) {
    SetRenderTargets(set, params, true, true, true);
    sbBackBufferBound = false;
}

// The depth surface stays bound and untouched: a depth or stencil clear in params has no effect
// here, since depth is not being bound.
void RenderDevice::SetColorTargetsAndClear(const RenderTargetSet& set, const RenderClearParams& params) {
    SetRenderTargets(set, params, true, false, true);
    sbBackBufferBound = false;
}

// The bound set and viewport must be saved before SetRenderTargets overwrites both. Each push
// needs a matching PopRenderTargets.
void RenderDevice::PushRenderTargets(const RenderTargetSet& set, const RenderClearParams& params) {
    RenderTargetStackEntry& entry = gTargetStack.emplace_back();
    entry.mTargets = sBound;
    entry.mViewport = sViewport;
    SetRenderTargets(set, params, true, true, true);
    sbBackBufferBound = false;
}

// Binds the saved set without clearing, so what was drawn before the push stays. The viewport is
// restored afterwards, because SetRenderTargets has just set it to the whole target. An empty
// stack is ignored.
void RenderDevice::PopRenderTargets() {
    if (gTargetStack.empty()) return;
    const RenderTargetStackEntry entry = gTargetStack.back();
    gTargetStack.pop_back();
    SetRenderTargets(entry.mTargets, RenderClearParams(), true, true, false);
    SetViewport(entry.mViewport);
    sbBackBufferBound = false;
}

// A set bit in the mask keeps its slot: mask 1 keeps slot 0 and unbinds the others. Slot 0 is
// replaced by the dummy target, since the device cannot go without one.
void RenderDevice::UnbindRenderTargets(uint32_t mask) {
    if (!spGfx) return;
    for (uint32_t i = 0; i < uint32_t(RenderTargetSet::kColorSlotCount); ++i) {
        RenderTargetSlot& slot = sBound.mSlots[i];
        if ((mask >> i) & 1u || !slot.mpTexture) continue;
        spGfx->SetRenderTarget(i, i == 0 ? GetDummyColorTarget(sBound.mWidth, sBound.mHeight) : nullptr);
        slot = RenderTargetSlot();
    }
}

// The whole back buffer is cleared first and the viewport narrowed to the render area afterwards,
// so borders around the picture are cleared too. False until CommonTail has wrapped the back
// buffer.
bool RenderDevice::SetBackBufferTarget(const RenderClearParams& params) {
    if (!spGfx || !spBackBuffer) return false;
    RenderTargetSet set;
    set.Init(spBackBuffer.Get(), 0);
    set.SetDepth(spDepthStencil.Get());
    SetRenderTargets(set, params, true, true, true);
    int32_t x = 0, y = 0, width = 0, height = 0;
    RenderDisplayServices::Get().GetRenderArea(x, y, width, height);
    Viewport area;
    area.Set(width, height, x, y, 0.0f, 1.0f);
    SetViewport(area);
    sbBackBufferBound = true;
    return true;
}

// Reuses a dummy of exactly this size or makes one. They are kept until ForgetDeviceBoundState
// lets them go before a reset. A failed creation returns null and is not stored, so the next call
// tries again.
std::shared_ptr<GfxSurface> RenderDevice::GetDummyColorTarget(uint32_t width, uint32_t height) {
    for (const std::shared_ptr<GfxSurface>& surface : gDummyTargets) {
        const GfxSurfaceDesc desc = surface->GetDesc();
        if (desc.mWidth == width && desc.mHeight == height) return surface;
    }
    if (!spGfx) return nullptr;
    std::shared_ptr<GfxSurface> surface = spGfx->CreateRenderTarget(width, height, sNullTargetFormat, nullptr);
    if (surface) gDummyTargets.push_back(surface);
    return surface;
}

void RenderDevice::ReleaseDummyColorTargets() { gDummyTargets.clear(); }

int32_t RenderDevice::GetRenderTargetStackSize() { return int32_t(gTargetStack.size()); }

int32_t RenderDevice::GetDummyColorTargetCount() { return int32_t(gDummyTargets.size()); }

// A viewport equal to the cached one sends nothing. The device viewport cannot be negative, so it
// is clamped, while the scissor rectangle keeps the true edges: x -10 with width 100 gives a
// viewport from 0 to 100 and a scissor from -10 to 90, so drawing ends at 90.
void RenderDevice::SetViewport(const Viewport& viewport) {
    if (viewport == sViewport || !spGfx) return;
    GfxViewport device;
    device.mX = uint32_t(std::max(viewport.mX, 0));
    device.mY = uint32_t(std::max(viewport.mY, 0));
    device.mWidth = uint32_t(std::max(viewport.mWidth, 0));
    device.mHeight = uint32_t(std::max(viewport.mHeight, 0));
    device.mMinZ = viewport.mMinZ;
    device.mMaxZ = viewport.mMaxZ;
    spGfx->SetViewport(device);
    spGfx->SetScissorRect(GfxRect{viewport.mX, viewport.mY, viewport.mX + viewport.mWidth, viewport.mY + viewport.mHeight});
    sViewport = viewport;
}

// Asks the device, not sBound, which depth surface is bound, and leaves out depth and stencil
// flags it could not honour. The clear stays within the current viewport and scissor.
void RenderDevice::Clear(const RenderClearParams& params) {
    if (!spGfx) return;
    uint32_t flags = params.mbClearColor ? uint32_t(eGfxClear_Target) : 0u;
    if (const std::shared_ptr<GfxSurface> depth = spGfx->GetDepthStencilSurface()) {
        if (params.mbClearDepth) flags |= eGfxClear_Depth;
        if (params.mbClearStencil && HasStencil(depth->GetDesc().mFormat)) flags |= eGfxClear_Stencil;
    }
    if (flags != 0) spGfx->Clear(flags, PackColor(params.mColor), params.mDepth, params.mStencil);
}

// Direct3D 9 has no state for depth bounds, so drivers that support them take the range through
// these two tessellation states. The 32-bit values are passed on unchanged.
void RenderDevice::SetDepthBounds(uint32_t minimum, uint32_t maximum) {
    if (!spGfx || !HasCapability(4)) return;
    spGfx->SetRenderState(eGfxRS_AdaptiveTessZ, minimum);
    spGfx->SetRenderState(eGfxRS_AdaptiveTessW, maximum);
}

// False when a scene is already open, which tells a nested caller that EndScene is not its to
// call.
bool RenderDevice::BeginScene() {
    if (sbInScene || !spGfx) return false;
    spGfx->BeginScene();
    sbInScene = true;
    return true;
}

// Empties only the record; the device is not told to unbind. A push made before the next binding
// saves an empty set, and its pop then leaves the targets alone.
void RenderDevice::EndScene() {
    if (!sbInScene || !spGfx) return;
    spGfx->EndScene();
    sBound.Init(nullptr, 0);
    sbBackBufferBound = false;
    sbInScene = false;
}

// The base vertex is fixed at 0, so indices count from the start of the bound vertex buffer.
// minIndex and vertexCount give the range of vertices the indices use.
void RenderDevice::DrawIndexed(uint32_t primitive, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                               uint32_t primitiveCount) {
    if (spGfx) spGfx->DrawIndexedPrimitive(primitive, 0, minIndex, vertexCount, startIndex, primitiveCount);
}

void RenderDevice::Draw(uint32_t primitive, uint32_t startVertex, uint32_t primitiveCount) {
    if (spGfx) spGfx->DrawPrimitive(primitive, startVertex, primitiveCount);
}

// ---- Pictures ---------------------------------------------------------------------------------------------------

void RenderDevice::SetScreenshot(const std::string& path, uint32_t frame) {
    // Starts a new request and drops a picture held for an earlier one. Frame 0 asks for the last
    // picture of the run, and an empty path turns the screenshot off.
    sScreenshotPath = path;
    sScreenshotFrame = frame;
    sbScreenshotWritten = false;
    sbScreenshotFailed = false;
    sbPictureHeld = false;
    sHeldFrame = 0;
    gLastPresented = GfxImage();
}

// Marked as written before the attempt, so a file that fails is not tried again at each present;
// sbScreenshotFailed carries the failure to FinishScreenshot.
bool RenderDevice::WriteHeldScreenshot() {
    sbScreenshotWritten = true;
    std::string error;
    if (GfxWritePng(sScreenshotPath, gLastPresented, &error)) {
        ConsoleMessage(0, kChannel, "Frame %u written to \"%s\"", sHeldFrame, sScreenshotPath.c_str());
        return true;
    }
    ConsoleMessage(0, kChannel, "Frame %u is not written to \"%s\": %s", sHeldFrame, sScreenshotPath.c_str(),
                   error.c_str());
    sbScreenshotFailed = true;
    return false;
}

// For the end of the run: true when no screenshot was asked for or its file was written. A picture
// still held is written here, as happens for frame 0 or when no later frame was presented.
bool RenderDevice::FinishScreenshot(uint32_t runFrames, const char* whyNotDrawn) {
    if (sScreenshotPath.empty()) return true;
    if (sbScreenshotWritten) return !sbScreenshotFailed;
    if (sbPictureHeld) return WriteHeldScreenshot();
    const char* path = sScreenshotPath.c_str();
    // The message names the first cause that fits: nothing presented, a run that was too short
    // (frame 50 wanted, 30 run), the reason passed in, or a frame without a picture.
    if (sScreenshotFrame == 0)
        ConsoleMessage(0, kChannel, "The run presented no frame; \"%s\" is not written", path);
    else if (runFrames < sScreenshotFrame)
        ConsoleMessage(0, kChannel, "The run ended after %u frames, before frame %u; \"%s\" is not written",
                       runFrames, sScreenshotFrame, path);
    else if (whyNotDrawn)
        ConsoleMessage(0, kChannel, "Frame %u drew nothing (%s); \"%s\" is not written", sScreenshotFrame,
                       whyNotDrawn, path);
    else
        ConsoleMessage(0, kChannel, "Frame %u presented no picture; \"%s\" is not written", sScreenshotFrame, path);
    sbScreenshotWritten = true;
    sbScreenshotFailed = true;
    return false;
}

// ---- Records ----------------------------------------------------------------------------------------------------

void RenderTargetSet::Init(RxTexture* texture, int32_t mipLevel) {
    // Empties the slots and depth first, so a reused set keeps nothing. A null texture leaves the
    // size at 0, which SetRenderTargets takes as nothing to bind. The size is that of the mip
    // level: 1024 x 512 at level 2 gives 256 x 128.
    for (RenderTargetSlot& slot : mSlots) slot = RenderTargetSlot();
    mpDepth = nullptr;
    mWidth = mHeight = 0;
    if (!texture) return;
    mSlots[0].mpTexture = texture;
    mSlots[0].mMipLevel = mipLevel;
    ComputeMipDimensions(texture->mWidth, texture->mHeight, uint32_t(std::max(mipLevel, 0)), mWidth, mHeight);
}

void RenderTargetSet::SetTarget(RxTexture* texture, int32_t slot, int32_t mipLevel) {
    // The size grows to cover each target: 512 x 512 added to a set of 1024 x 256 gives 1024 x
    // 512. Taking a texture out with null does not shrink it.
    if (slot < 0 || slot >= kColorSlotCount) return;
    mSlots[slot].mpTexture = texture;
    mSlots[slot].mMipLevel = mipLevel;
    if (!texture) return;
    uint32_t width = 0, height = 0;
    ComputeMipDimensions(texture->mWidth, texture->mHeight, uint32_t(std::max(mipLevel, 0)), width, height);
    mWidth = std::max(mWidth, width);
    mHeight = std::max(mHeight, height);
}

void RenderTargetSet::SetDepth(RxTexture* texture) {
    // After Init with a null texture, this is what gives a depth-only set its size, without which
    // SetRenderTargets would ignore it.
    mpDepth = texture;
    if (!texture) return;
    mWidth = std::max(mWidth, texture->mWidth);
    mHeight = std::max(mHeight, texture->mHeight);
}

// Described for the array of stack entries: a name, a size and the lifetime functions, no members.
void MetaTypeSetUp<RenderDevice::RenderTargetStackEntry>::Describe(
    MetaTypeBuilder<RenderDevice::RenderTargetStackEntry>&) {}
