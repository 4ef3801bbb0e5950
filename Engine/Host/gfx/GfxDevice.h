#pragma once

#include "Host/gfx/GfxTypes.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Window;

// The objects a device makes. Each is counted by shared pointers and carries an id unique within its device
// (what the recording device's log names it by). Objects of the system and scratch pools are plain memory
// and may be made, locked and filled on any thread. Other objects may be made, locked, filled and dropped
// on a thread without the context: making and filling take it for the call (GfxContextScope), and what a
// dropped object holds on the device is freed by the next thread that holds the context. Every other device
// call (state, drawing, presenting) belongs to the thread that holds the device's context.
class GfxObject {
public:
    virtual ~GfxObject() = default;
    GfxObject(const GfxObject&) = delete;
    GfxObject& operator=(const GfxObject&) = delete;
    uint32_t GetId() const { return mId; }

protected:
    explicit GfxObject(uint32_t id) : mId(id) {}

private:
    uint32_t mId;
};

// A rectangle of pixels: a level of a texture, a render target, the back buffer or its depth surface.
class GfxSurface : public GfxObject {
public:
    virtual GfxSurfaceDesc GetDesc() const = 0;
    // Maps the pixels (the whole surface, or a rectangle of it) for the caller; a surface stays locked until
    // Unlock. Render targets of the default pool cannot be locked (read them back with GetRenderTargetData).
    virtual GfxResult Lock(GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) = 0;
    virtual GfxResult Unlock() = 0;

protected:
    using GfxObject::GfxObject;
};

class GfxTexture : public GfxObject {
public:
    virtual GfxTextureDesc GetDesc() const = 0;
    virtual uint32_t GetLevelCount() const = 0;
    // 6 for a cube, else 1. The calls without a face work on face 0 (the only face of a plain texture).
    uint32_t GetFaceCount() const { return GfxFaceCount(GetDesc().mKind); }
    // The surface of one level of a face; null past the last level or face.
    std::shared_ptr<GfxSurface> GetSurface(uint32_t level) { return GetFaceSurface(0, level); }
    virtual std::shared_ptr<GfxSurface> GetFaceSurface(uint32_t face, uint32_t level) = 0;
    GfxResult Lock(uint32_t level, GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) {
        return LockFace(0, level, locked, rect, flags);
    }
    virtual GfxResult LockFace(uint32_t face, uint32_t level, GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) = 0;
    GfxResult Unlock(uint32_t level) { return UnlockFace(0, level); }
    virtual GfxResult UnlockFace(uint32_t face, uint32_t level) = 0;
    // The most detailed level drawn from (managed textures); answers the one before.
    virtual uint32_t SetLod(uint32_t lod) = 0;
    virtual uint32_t GetLod() const = 0;
    // Writes the caller's pixels into a level (the whole level, or a rectangle of whole blocks) in one call,
    // without a lock the caller fills: rows of blocks, top first, `pitch` bytes apart. Refused while the level
    // is locked and for a level, face or rectangle outside the texture. By default a lock, a copy and an unlock.
    GfxResult Write(uint32_t level, const GfxRect* rect, const void* data, uint32_t pitch) {
        return WriteFace(0, level, rect, data, pitch);
    }
    virtual GfxResult WriteFace(uint32_t face, uint32_t level, const GfxRect* rect, const void* data, uint32_t pitch);

protected:
    using GfxObject::GfxObject;
};

class GfxBuffer : public GfxObject {
public:
    virtual GfxBufferDesc GetDesc() const = 0;
    // Maps bytes [offset, offset + bytes) (0 bytes: to the end).
    virtual GfxResult Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t flags) = 0;
    virtual GfxResult Unlock() = 0;
    // Writes `bytes` bytes at `offset` in one call, without a lock the caller fills (eGfxLock_Discard: the
    // rest of the buffer need not be kept). By default a lock, a copy and an unlock.
    virtual GfxResult Write(uint32_t offset, uint32_t bytes, const void* data, uint32_t flags);
    // A buffer made with eGfxUsage_Persistent on a device that keeps it mapped: its bytes for the buffer's
    // whole life, which any thread may write (null otherwise). What is written reaches the draws issued after
    // FlushPersistent of its range, which the thread holding the context calls. The caller keeps a range it
    // wrote untouched until the draws that read it are done.
    virtual uint8_t* GetPersistentData() const { return nullptr; }
    virtual GfxResult FlushPersistent(uint32_t offset, uint32_t bytes) {
        return uint64_t(offset) + bytes <= GetDesc().mBytes ? eGfxResult_Ok : eGfxResult_InvalidCall;
    }

protected:
    using GfxObject::GfxObject;
};

class GfxShader : public GfxObject {
public:
    virtual GfxShaderKind GetKind() const = 0;

protected:
    using GfxObject::GfxObject;
};

class GfxVertexLayout : public GfxObject {
public:
    virtual const std::vector<GfxVertexElement>& GetElements() const = 0;

protected:
    using GfxObject::GfxObject;
};

// The backends.
enum eGfxBackend : int32_t {
    eGfxBackend_Recording = 0, // every call logged, surfaces in memory, nothing rasterised
    eGfxBackend_OpenGL = 1,    // OpenGL 3.3 core: in the game window, or without a screen through EGL
};

// How a backend is started: the window it presents to (null, or a window without a screen: OpenGL starts
// without a display, through EGL on Mesa's software rasteriser).
struct GfxStartSettings {
    Window* mpWindow = nullptr;
};

// The one graphics device of the program, shaped by what the render code asks of it:
//
//   - the adapter, before a device exists: capabilities, display format, format checks, whether the
//     extended kind of device is offered (it manages its own storage: no managed pool; presenting and
//     buffers go the extended way) and whether a profiler holds the adapter;
//   - the device: created with a back buffer (its own framebuffer, with an automatic depth surface), reset
//     with new parameters, presented, probed after a loss, released;
//   - objects: textures, surfaces and render targets, buffers in the managed, default and system pools,
//     shaders from our program text, vertex layouts;
//   - state: render and sampler states, textures, streams and their frequencies, indices, shaders and their
//     constants, four colour targets and depth, viewport, scissor; clears, scenes, draws, debug markers.
//
// The context: the device's calls belong to one thread at a time. AcquireContext takes the device for the
// calling thread (waiting while another holds it); ReleaseContext gives it up. The thread that creates the
// backend holds it first. Debug builds check the owner on each call.
class GfxDevice {
public:
    virtual ~GfxDevice() = default;
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // The one place a backend is started. Null, with the reason in error, when it cannot start.
    static std::unique_ptr<GfxDevice> Create(eGfxBackend backend, const GfxStartSettings& settings, std::string* error);
    static const char* BackendName(eGfxBackend backend);

    virtual eGfxBackend GetBackend() const = 0;
    // What draws: the driver's renderer text, or "recording".
    virtual std::string GetRendererName() const = 0;

    // ---- The context ------------------------------------------------------------------------------------------
    void AcquireContext();
    void ReleaseContext();
    bool IsContextOwner() const { return mOwner.load(std::memory_order_acquire) == std::this_thread::get_id(); }
    // A thread that held a context ends: what the window layer kept for it goes.
    static void ThreadEnds();

    // ---- The adapter ------------------------------------------------------------------------------------------
    virtual bool IsExtendedAvailable() const = 0;
    virtual bool IsProfilerAttached() const = 0;
    // Asks for the extended kind (before CreateDevice); false when it is not offered.
    virtual bool UseExtended(bool extended) = 0;
    virtual bool IsExtended() const = 0;
    virtual GfxResult GetAdapterCaps(GfxCaps& caps) const = 0;
    virtual GfxResult GetDisplayFormat(GfxFormat& format) const = 0;
    // Whether the format can be made as that resource type with that usage (0: a plain texture or surface).
    virtual bool CheckFormat(uint32_t usage, GfxResourceType type, GfxFormat format) const = 0;
    virtual bool CheckDepthStencilMatch(GfxFormat target, GfxFormat depth) const = 0;

    // ---- The device -------------------------------------------------------------------------------------------
    // The window presented to from now on (the game window made again); null: none.
    virtual void SetWindow(Window* window) = 0;
    virtual GfxResult CreateDevice(const GfxPresentParams& params, uint32_t createFlags) = 0;
    // Every object of the default pool must be gone first.
    virtual GfxResult ResetDevice(const GfxPresentParams& params) = 0;
    // Shows the back buffer; DeviceLost when the device was lost (nothing is shown until a reset).
    virtual GfxResult Present() = 0;
    // Ok, DeviceLost while lost, DeviceNotReset when a reset would succeed.
    virtual GfxResult TestCooperativeLevel() = 0;
    virtual void ReleaseDevice() = 0;
    virtual bool HasDevice() const = 0;
    virtual GfxResult GetDeviceCaps(GfxCaps& caps) const = 0;
    virtual void EvictManagedResources() = 0;
    virtual const GfxPresentParams& GetPresentParams() const = 0;

    // ---- Objects ----------------------------------------------------------------------------------------------
    virtual std::shared_ptr<GfxTexture> CreateTexture(const GfxTextureDesc& desc, GfxResult* result) = 0;
    virtual std::shared_ptr<GfxSurface> CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                                           GfxResult* result) = 0;
    virtual std::shared_ptr<GfxBuffer> CreateBuffer(const GfxBufferDesc& desc, GfxResult* result) = 0;
    // Program text of our own (GLSL for OpenGL). Null with the compiler's words in error when it is refused.
    virtual std::shared_ptr<GfxShader> CreateShader(GfxShaderKind kind, const std::string& text, std::string* error) = 0;
    virtual std::shared_ptr<GfxVertexLayout> CreateVertexLayout(const std::vector<GfxVertexElement>& elements) = 0;
    // Copies every level of a system texture into a texture of the device (same size, format and levels).
    virtual GfxResult UpdateTexture(GfxTexture* source, GfxTexture* destination) = 0;
    // Copies a render target's pixels into a system surface of the same size and format.
    virtual GfxResult GetRenderTargetData(GfxSurface* target, GfxSurface* destination) = 0;

    // ---- State ------------------------------------------------------------------------------------------------
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual uint32_t GetRenderState(uint32_t state) const = 0;
    virtual void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual void SetTexture(uint32_t sampler, GfxTexture* texture) = 0;
    // Colour targets 0..3; target 0 cannot be null.
    virtual GfxResult SetRenderTarget(uint32_t index, const std::shared_ptr<GfxSurface>& surface) = 0;
    virtual std::shared_ptr<GfxSurface> GetRenderTarget(uint32_t index) const = 0;
    virtual void SetDepthStencilSurface(const std::shared_ptr<GfxSurface>& surface) = 0;
    virtual std::shared_ptr<GfxSurface> GetDepthStencilSurface() const = 0;
    // The back buffer and the automatic depth surface of the device.
    virtual std::shared_ptr<GfxSurface> GetBackBuffer() const = 0;
    virtual void SetViewport(const GfxViewport& viewport) = 0;
    virtual void SetScissorRect(const GfxRect& rect) = 0;
    virtual void SetStreamSource(uint32_t stream, GfxBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual void SetStreamFrequency(uint32_t stream, uint32_t frequency) = 0;
    virtual void SetIndices(GfxBuffer* buffer) = 0;
    virtual void SetVertexLayout(GfxVertexLayout* layout) = 0;
    virtual void SetShader(GfxShaderKind kind, GfxShader* shader) = 0;
    // count four-float registers from start.
    virtual void SetShaderConstants(GfxShaderKind kind, uint32_t start, const float* values, uint32_t count) = 0;

    // ---- Work -------------------------------------------------------------------------------------------------
    // Clears the viewport (within the scissor rectangle when scissor testing is on) of the bound targets.
    virtual void Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) = 0;
    virtual GfxResult BeginScene() = 0;
    virtual GfxResult EndScene() = 0;
    virtual GfxResult DrawPrimitive(uint32_t primitive, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual GfxResult DrawIndexedPrimitive(uint32_t primitive, int32_t baseVertex, uint32_t minIndex,
                                           uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual void BeginEvent(uint32_t color, const char* name) = 0;
    virtual void EndEvent() = 0;

    // ---- Pictures ---------------------------------------------------------------------------------------------
    // The pixels of the back buffer as they are now, top row first.
    virtual bool ReadBackBuffer(GfxImage& image) = 0;

protected:
    GfxDevice();
    // Debug builds: the calling thread must hold the context.
    void CheckOwner() const;
    // The backend makes its context current on the calling thread, or lets it go.
    virtual void BindContext(bool bind) { (void)bind; }

private:
    std::mutex mContextLock;
    std::condition_variable mContextFree;
    std::atomic<std::thread::id> mOwner;
};

// Holds a device's context on the calling thread for a scope: taken (waiting while another thread holds it)
// unless the thread holds it already, and given back at the end. Device calls that a thread without the
// context may make (objects made, filled and dropped on the game thread while another thread draws) take one.
class GfxContextScope {
public:
    explicit GfxContextScope(GfxDevice* device) {
        if (device && !device->IsContextOwner()) {
            device->AcquireContext();
            mpDevice = device;
        }
    }
    ~GfxContextScope() {
        if (mpDevice) mpDevice->ReleaseContext();
    }
    GfxContextScope(const GfxContextScope&) = delete;
    GfxContextScope& operator=(const GfxContextScope&) = delete;

private:
    GfxDevice* mpDevice = nullptr;
};
