#pragma once

#include "Host/gfx/GfxDevice.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What a format can be made as, for the recording device's format table.
enum GfxFormatSupport : uint32_t {
    eGfxSupport_Texture = 0x1,
    eGfxSupport_RenderTargetTexture = 0x2,
    eGfxSupport_DepthTexture = 0x4,
    eGfxSupport_RenderTargetSurface = 0x8,
    eGfxSupport_PlainSurface = 0x10,
    eGfxSupport_VertexTexture = 0x20,
    eGfxSupport_DepthSurface = 0x40,
};

// The adapter a recording device pretends to be.
struct GfxRecordingConfig {
    GfxCaps mAdapterCaps;
    GfxCaps mDeviceCaps;
    // Format → GfxFormatSupport bits; a format not listed is not supported.
    std::map<GfxFormat, uint32_t> mFormats;
    // Whether the "NULL" colour format may be bound together with D16 and D24X8 depth.
    bool mbNullMatchesDepth = true;
    bool mbExtendedAvailable = false;
    bool mbProfilerAttached = false;
    // Whether buffers asked for with eGfxUsage_Persistent stay mapped (as on the OpenGL backend).
    bool mbPersistentBuffers = true;
    GfxFormat mDisplayFormat = eGfxFormat_X8R8G8B8;

    // Shader model 3, eight targets, anisotropy, border addressing; the formats of the OpenGL backend:
    // plain, float and block-compressed textures, D16, D24X8 and "INTZ" depth textures, "NULL" targets, no
    // "DF16", "DF24", "RAWZ", "RESZ" or "NVDB".
    GfxRecordingConfig();
    // Every capability and every format.
    static GfxRecordingConfig Everything();
    // A device of shader model 2 without any of the extras.
    static GfxRecordingConfig Minimal();
};

// Faults the recording device acts out when their call comes.
struct GfxRecordingFaults {
    // The n-th CreateDevice call fails with the result (1-based; 0: none).
    uint32_t mFailCreateAt = 0;
    GfxResult mCreateFailure = eGfxResult_NotAvailable;
    // Every CreateDevice fails.
    bool mbFailEveryCreate = false;
    // The next n ResetDevice calls fail (the device stays lost).
    uint32_t mFailResets = 0;
    // The n-th Present loses the device (1-based; 0: never).
    uint32_t mLoseAtPresent = 0;
    // After a loss, TestCooperativeLevel answers DeviceLost this many times, then DeviceNotReset.
    uint32_t mLostProbes = 0;
    // GetDisplayFormat fails.
    bool mbFailDisplayFormat = false;
    // The next n creations of device objects (textures, targets, buffers of the default and managed pools)
    // fail with out-of-video-memory.
    uint32_t mFailAllocations = 0;
};

// One call as the recording device saw it: its name, its arguments as numbers (objects by id, floats by
// their bits) and, for markers and program text, a text.
struct GfxCall {
    const char* mName = "";
    std::vector<uint64_t> mArgs;
    std::string mText;

    uint64_t Arg(size_t index) const { return index < mArgs.size() ? mArgs[index] : ~0ull; }
};

// The recording device: every call is kept in a log with its arguments; textures, surfaces and buffers are
// held in memory, so locks and read-backs work; clears fill the bound surfaces (colour, depth and stencil as
// their formats keep them); nothing is rasterised. Its capabilities and format table are configurable, and
// it acts out scripted faults (creation failure at call n, reset failures, loss at present n, failed
// allocations).
//
// Presenting with a window tells the window the frame's colour (the back buffer's centre), so a window
// without a screen counts the frames shown.
class GfxRecordingDevice final : public GfxDevice {
public:
    explicit GfxRecordingDevice(GfxRecordingConfig config = GfxRecordingConfig(), Window* window = nullptr);
    ~GfxRecordingDevice() override;

    eGfxBackend GetBackend() const override { return eGfxBackend_Recording; }
    std::string GetRendererName() const override { return "recording"; }

    bool IsExtendedAvailable() const override { return mConfig.mbExtendedAvailable; }
    bool IsProfilerAttached() const override { return mConfig.mbProfilerAttached; }
    bool UseExtended(bool extended) override;
    bool IsExtended() const override { return mbExtended; }
    GfxResult GetAdapterCaps(GfxCaps& caps) const override;
    GfxResult GetDisplayFormat(GfxFormat& format) const override;
    bool CheckFormat(uint32_t usage, GfxResourceType type, GfxFormat format) const override;
    bool CheckDepthStencilMatch(GfxFormat target, GfxFormat depth) const override;

    void SetWindow(Window* window) override { mpWindow = window; }
    GfxResult CreateDevice(const GfxPresentParams& params, uint32_t createFlags) override;
    GfxResult ResetDevice(const GfxPresentParams& params) override;
    GfxResult Present() override;
    GfxResult TestCooperativeLevel() override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return mbHasDevice; }
    GfxResult GetDeviceCaps(GfxCaps& caps) const override;
    void EvictManagedResources() override;
    const GfxPresentParams& GetPresentParams() const override { return mParams; }

    std::shared_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult* result) override;
    std::shared_ptr<GfxSurface> CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, GfxResult* result) override;
    std::shared_ptr<GfxBuffer> CreateBuffer(const GfxBufferDesc& desc, GfxResult* result) override;
    std::shared_ptr<GfxShader> CreateShader(GfxShaderKind kind, const std::string& text, std::string* error) override;
    std::shared_ptr<GfxVertexLayout> CreateVertexLayout(const std::vector<GfxVertexElement>& elements) override;
    GfxResult UpdateTexture(GfxTexture* source, GfxTexture* destination) override;
    GfxResult GetRenderTargetData(GfxSurface* target, GfxSurface* destination) override;

    void SetRenderState(uint32_t state, uint32_t value) override;
    uint32_t GetRenderState(uint32_t state) const override;
    void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    void SetTexture(uint32_t sampler, GfxTexture* texture) override;
    GfxResult SetRenderTarget(uint32_t index, const std::shared_ptr<GfxSurface>& surface) override;
    std::shared_ptr<GfxSurface> GetRenderTarget(uint32_t index) const override;
    void SetDepthStencilSurface(const std::shared_ptr<GfxSurface>& surface) override;
    std::shared_ptr<GfxSurface> GetDepthStencilSurface() const override;
    std::shared_ptr<GfxSurface> GetBackBuffer() const override { return mpBackBuffer; }
    void SetViewport(const GfxViewport& viewport) override;
    void SetScissorRect(const GfxRect& rect) override;
    void SetStreamSource(uint32_t stream, GfxBuffer* buffer, uint32_t offset, uint32_t stride) override;
    void SetStreamFrequency(uint32_t stream, uint32_t frequency) override;
    void SetIndices(GfxBuffer* buffer) override;
    void SetVertexLayout(GfxVertexLayout* layout) override;
    void SetShader(GfxShaderKind kind, GfxShader* shader) override;
    void SetShaderConstants(GfxShaderKind kind, uint32_t start, const float* values, uint32_t count) override;

    void Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult DrawPrimitive(uint32_t primitive, uint32_t startVertex, uint32_t primitiveCount) override;
    GfxResult DrawIndexedPrimitive(uint32_t primitive, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                   uint32_t startIndex, uint32_t primitiveCount) override;
    void BeginEvent(uint32_t color, const char* name) override;
    void EndEvent() override;

    bool ReadBackBuffer(GfxImage& image) override;

    // ---- For tests --------------------------------------------------------------------------------------------
    GfxRecordingConfig& Config() { return mConfig; }
    GfxRecordingFaults& Faults() { return mFaults; }
    std::vector<GfxCall> GetCalls() const;
    // Calls of that name; all calls for null.
    size_t CountCalls(const char* name = nullptr) const;
    std::vector<GfxCall> FindCalls(const char* name) const;
    void ClearCalls();
    bool IsLost() const { return mbLost; }
    uint32_t GetPresentCount() const { return mPresents; }
    uint32_t GetSamplerState(uint32_t sampler, uint32_t state) const;
    const GfxViewport& GetViewport() const { return mViewport; }
    const GfxRect& GetScissorRect() const { return mScissor; }
    const float* GetShaderConstants(GfxShaderKind kind) const { return mConstants[kind].data(); }

private:
    void Log(const char* name, std::initializer_list<uint64_t> args, std::string text = std::string());
    uint32_t NextId() { return mNextId.fetch_add(1, std::memory_order_relaxed); }
    bool FailAllocation(GfxResult* result);
    void MakeBackBuffer();

    GfxRecordingConfig mConfig;
    GfxRecordingFaults mFaults;
    Window* mpWindow;
    mutable std::mutex mLogLock;
    std::vector<GfxCall> mCalls;
    std::atomic<uint32_t> mNextId{1};

    bool mbExtended = false;
    bool mbHasDevice = false;
    bool mbLost = false;
    bool mbInScene = false;
    uint32_t mCreateCalls = 0;
    uint32_t mPresents = 0;
    uint32_t mLostProbesLeft = 0;
    GfxPresentParams mParams;
    std::shared_ptr<GfxSurface> mpBackBuffer;
    std::shared_ptr<GfxSurface> mpAutoDepth;
    std::shared_ptr<GfxSurface> mTargets[4];
    std::shared_ptr<GfxSurface> mpDepth;
    GfxViewport mViewport;
    GfxRect mScissor;
    uint32_t mRenderStates[kGfxRenderStateCount] = {};
    uint32_t mSamplerStates[kGfxSamplerCount][kGfxSamplerStateCount] = {};
    std::vector<float> mConstants[2];
};
