#pragma once

#include "Host/gfx/GfxDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GLTexture;
class GLSurface;
class GLBuffer;
class GfxMemoryBuffer;
class GLShader;
class GLLayout;
struct GLShared;

// OpenGL 3.3 core through libepoxy, started in one of two ways: in a real window made for OpenGL (presenting
// swaps it), or without a screen through EGL's surfaceless platform (Mesa's software rasteriser on a
// machine without a GPU). A window that cannot show OpenGL (one without a screen) is told the colour at the
// centre of each frame presented.
//
// Conventions: the device renders into framebuffers of its own with the classic screen rules: rows from the
// top (the program epilogue of effect programs flips y and maps depth to 0..1), clockwise front faces;
// presenting flips once into the window. Formats: A8R8G8B8 as BGRA, L8, A8, A8L8 and L16 through swizzles,
// DXT1-5 as S3TC, ATI1/2 as RGTC, D16, D24X8 (compared: hardware shadow tests), D24S8 and "INTZ" as depth
// textures, "NULL" as a colour target without storage. Objects of the system and scratch pools are plain
// memory, so loader threads never need the context.
//
// Program text is GLSL 3.30. Vertex inputs are bound by name (aPosition, aBlendWeight, aBlendIndices,
// aNormal, aColor0, aColor1, aTangent, aBinormal, aTexCoord0..7 at locations 0..15), fragment outputs
// oColor0..3 to targets 0..3; constants reach the arrays uVertexConstants and uPixelConstants (256 and 224
// registers at most; a program declares only as many as it reads);
// samplers uSampler0..15 read units 0..15, uVertexSampler0..3 units 16..19.
class GfxOpenGLDevice final : public GfxDevice {
public:
    static std::unique_ptr<GfxDevice> Create(const GfxStartSettings& settings, std::string* error);
    ~GfxOpenGLDevice() override;

    eGfxBackend GetBackend() const override { return eGfxBackend_OpenGL; }
    std::string GetRendererName() const override { return mRenderer; }

    bool IsExtendedAvailable() const override { return false; }
    bool IsProfilerAttached() const override { return false; }
    bool UseExtended(bool extended) override { return !extended; }
    bool IsExtended() const override { return false; }
    GfxResult GetAdapterCaps(GfxCaps& caps) const override;
    GfxResult GetDisplayFormat(GfxFormat& format) const override;
    bool CheckFormat(uint32_t usage, GfxResourceType type, GfxFormat format) const override;
    bool CheckDepthStencilMatch(GfxFormat target, GfxFormat depth) const override;

    void SetWindow(Window* window) override;
    GfxResult CreateDevice(const GfxPresentParams& params, uint32_t createFlags) override;
    GfxResult ResetDevice(const GfxPresentParams& params) override;
    GfxResult Present() override;
    GfxResult TestCooperativeLevel() override { return mbHasDevice ? eGfxResult_Ok : eGfxResult_InvalidCall; }
    void ReleaseDevice() override;
    bool HasDevice() const override { return mbHasDevice; }
    GfxResult GetDeviceCaps(GfxCaps& caps) const override;
    // The driver keeps the storage of managed objects itself: there is nothing of ours to evict.
    void EvictManagedResources() override {}
    const GfxPresentParams& GetPresentParams() const override { return mParams; }

    std::shared_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult* result) override;
    std::shared_ptr<GfxSurface> CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, GfxResult* result) override;
    std::shared_ptr<GfxBuffer> CreateBuffer(const GfxBufferDesc& desc, GfxResult* result) override;
    std::shared_ptr<GfxShader> CreateShader(GfxShaderKind kind, const std::string& text, std::string* error) override;
    std::shared_ptr<GfxVertexLayout> CreateVertexLayout(const std::vector<GfxVertexElement>& elements) override;
    GfxResult UpdateTexture(GfxTexture* source, GfxTexture* destination) override;
    GfxResult GetRenderTargetData(GfxSurface* target, GfxSurface* destination) override;

    void SetRenderState(uint32_t state, uint32_t value) override;
    uint32_t GetRenderState(uint32_t state) const override { return state < kGfxRenderStateCount ? mStates[state] : 0; }
    void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    void SetTexture(uint32_t sampler, GfxTexture* texture) override;
    GfxResult SetRenderTarget(uint32_t index, const std::shared_ptr<GfxSurface>& surface) override;
    std::shared_ptr<GfxSurface> GetRenderTarget(uint32_t index) const override;
    void SetDepthStencilSurface(const std::shared_ptr<GfxSurface>& surface) override;
    std::shared_ptr<GfxSurface> GetDepthStencilSurface() const override { return mpDepth; }
    std::shared_ptr<GfxSurface> GetBackBuffer() const override;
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

    // Names of objects dropped by threads without the context, waiting for the next thread that holds it.
    size_t GetRetiredCount() const;

protected:
    void BindContext(bool bind) override;

private:
    struct Platform;
    // A source's kind is found when it is set, not at each draw: its buffer object's name, or the memory
    // buffer that each draw copies into the scratch buffer.
    struct Stream {
        GfxBuffer* mpBuffer = nullptr;
        uint32_t mBufferId = 0;
        GLBuffer* mpGL = nullptr;
        GfxMemoryBuffer* mpMemory = nullptr;
        uint32_t mOffset = 0;
        uint32_t mStride = 0;
        uint32_t mFrequency = 1;
    };

    GfxOpenGLDevice();
    bool Start(const GfxStartSettings& settings, std::string* error);
    void ReadCaps();
    bool MakeBackBuffer(std::string* error);
    void ResetStates();
    void FlushTargets();
    void ApplyBlend();
    void ApplyStencil();
    void ApplyDepthBias();
    struct ProgramEntry;
    ProgramEntry* ProgramFor();
    // Links the two shaders with the engine's attribute, output and sampler places; 0 when they do not link.
    uint32_t LinkProgram(uint32_t vertexName, uint32_t pixelName);
    bool PrepareDraw(uint32_t& instances);
    // Gives the vertex array the attributes of the layout and streams set; only what differs is told the driver.
    void BindAttributes();
    void ReadSurface(GLSurface* surface, uint32_t glFormat, uint32_t glType, void* pixels, uint32_t width, uint32_t height);

    std::unique_ptr<Platform> mpPlatform;
    Window* mpWindow = nullptr;
    std::string mRenderer;
    GfxCaps mCaps;
    bool mbAnisotropy = false;
    bool mbDebugGroups = false;
    bool mbHasDevice = false;
    bool mbInScene = false;
    GfxPresentParams mParams;
    std::shared_ptr<GLShared> mpShared;

    uint32_t mFramebuffer = 0;
    uint32_t mReadFramebuffer = 0;
    uint32_t mVertexArray = 0;
    static constexpr uint32_t kStreamCount = 16;
    // A buffer per stream slot that system memory is copied into for each draw: two such streams of one draw
    // each need their own.
    uint32_t mScratchBuffers[kStreamCount] = {};
    uint32_t mSamplers[kGfxSamplerCount] = {};
    std::shared_ptr<GLSurface> mpBackBuffer;
    std::shared_ptr<GLSurface> mpAutoDepth;
    std::shared_ptr<GfxSurface> mTargets[4];
    std::shared_ptr<GfxSurface> mpDepth;
    bool mbTargetsDirty = true;
    // The surfaces attached to the framebuffer (ids, 0 for none; colours then depth), while known.
    uint32_t mAttachedIds[5] = {};
    bool mbAttachedKnown = false;

    uint32_t mStates[kGfxRenderStateCount] = {};
    uint32_t mSamplerStates[kGfxSamplerCount][kGfxSamplerStateCount] = {};
    GfxViewport mViewport;
    GfxRect mScissor;

    Stream mStreams[kStreamCount];
    GfxBuffer* mpIndices = nullptr;
    uint32_t mIndicesId = 0;
    GLBuffer* mpGLIndices = nullptr;
    // The id of the index buffer the vertex array holds (0: none known).
    uint32_t mBoundIndicesId = 0;
    GfxVertexLayout* mpLayout = nullptr;
    uint32_t mLayoutId = 0;
    // The layout or a stream changed since the attributes were last bound.
    bool mbInputsChanged = true;
    // Streams of system buffers among those bound: their bytes go up for every draw.
    uint32_t mMemoryStreams = 0;
    GfxShader* mpShaders[2] = {};
    std::vector<float> mConstants[2];
    // The registers written since the program last took them: [first, end).
    uint32_t mConstantsDirty[2] = {};
    uint32_t mConstantsDirtyFirst[2] = {};
    // A linked program and the locations of its constant registers, each asked of the driver once (-2: not
    // yet; -1: a register the program does not use).
    struct ProgramEntry {
        uint32_t mProgram = 0;
        std::vector<int32_t> mLocations[2];
    };
    std::map<std::pair<uint32_t, uint32_t>, ProgramEntry> mPrograms;
    uint32_t mProgram = 0;
    ProgramEntry* mpProgramEntry = nullptr;
    uint32_t mProgramShaderIds[2] = {};
    // What the vertex array holds at each attribute location, as this device last specified it (kept while the
    // location is disabled, as the array keeps it). The buffer is named by its id as well as its name: a deleted
    // buffer's name comes back for another, which the array does not refer to. A default entry matches nothing.
    struct AttributeBinding {
        uint32_t mBufferId = 0, mName = 0, mSize = 0, mType = 0, mNormalized = 0, mStride = 0;
        uint32_t mDivisor = ~0u;
        uintptr_t mOffset = 0;
        bool SamePointer(const AttributeBinding& other) const {
            return mBufferId == other.mBufferId && mName == other.mName && mSize == other.mSize &&
                   mType == other.mType && mNormalized == other.mNormalized && mStride == other.mStride &&
                   mOffset == other.mOffset;
        }
    };
    AttributeBinding mAttributes[16];
    // The locations enabled, by bit.
    uint32_t mEnabledAttributes = 0;
    // Whether mAttributes and mEnabledAttributes are what the vertex array holds.
    bool mbAttributesKnown = false;
};
