#pragma once

// The OpenGL backend's objects and its format table (one file per concept: formats and objects here, the
// device and its state in GfxOpenGLDevice.cpp).

#include "Host/gfx/GfxOpenGLDevice.h"

#include <epoxy/gl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// How a device format is kept in OpenGL.
struct GLFormat {
    GLenum mInternal = 0;
    GLenum mFormat = 0;
    GLenum mType = 0;
    bool mbCompressed = false;
    bool mbDepth = false;
    bool mbStencil = false;
    // Hardware shadow comparison when sampled.
    bool mbCompare = false;
    // Channels as read by programs (GL_RED ... GL_ONE).
    GLint mSwizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool mbSwizzle = false;
    bool mbKnown = false;
};
GLFormat GLFormatOf(GfxFormat format);

// What a device's objects share with it: whether its context still lives (objects that outlive the device
// free nothing), the ids, and the names of objects dropped by threads without the context, which the next
// thread holding it deletes.
struct GLShared {
    enum Kind : uint32_t { eTexture, eRenderbuffer, eBuffer, eShader, eKindCount };

    std::atomic<bool> mbAlive{true};
    std::atomic<uint32_t> mNextId{1};
    // Buffers of immutable storage, which may stay mapped (GL_ARB_buffer_storage).
    bool mbBufferStorage = false;
    // The device whose context objects take for uploads; null once it is gone (under mLock).
    GfxDevice* mpDevice = nullptr;
    std::mutex mLock;
    std::vector<GLuint> mRetired[eKindCount];

    uint32_t NextId() { return mNextId.fetch_add(1, std::memory_order_relaxed); }
    // A dropped object's name: deleted now on the thread holding the context, else listed.
    void Retire(Kind kind, GLuint name);
    // The thread holding the context deletes what was listed.
    void DeleteRetired();
    size_t GetRetiredCount();
    // The device for a scope of context (GfxContextScope); null once it is gone.
    GfxDevice* Device();
};

class GLTexture final : public GfxTexture, public std::enable_shared_from_this<GLTexture> {
public:
    GLTexture(std::shared_ptr<GLShared> shared, uint32_t id, const GfxTextureDesc& desc);
    ~GLTexture() override;
    bool IsValid() const { return mName != 0; }

    GfxTextureDesc GetDesc() const override { return mDesc; }
    uint32_t GetLevelCount() const override { return mDesc.mLevels; }
    std::shared_ptr<GfxSurface> GetFaceSurface(uint32_t face, uint32_t level) override;
    GfxResult LockFace(uint32_t face, uint32_t level, GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockFace(uint32_t face, uint32_t level) override;
    uint32_t SetLod(uint32_t lod) override;
    uint32_t GetLod() const override { return mLod; }
    // Straight to the driver from the caller's bytes; a managed level's copy in memory, when it has one, takes
    // them too.
    GfxResult WriteFace(uint32_t face, uint32_t level, const GfxRect* rect, const void* data, uint32_t pitch) override;

    GLuint GetName() const { return mName; }
    // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP: what the texture is bound as.
    GLenum GetTarget() const { return mTarget; }
    // What a face's levels are written and attached as (a cube's faces: +X, -X, +Y, -Y, +Z, -Z).
    GLenum FaceTarget(uint32_t face) const { return mTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : mTarget; }
    void LevelSize(uint32_t level, uint32_t& width, uint32_t& height) const;
    // Replaces a level's pixels (rows of whole blocks, top first).
    void Upload(uint32_t face, uint32_t level, const void* pixels);

private:
    // Leaves new bytes as they come, so that a lock that discards pays for no zeroing it would overwrite.
    template <class T>
    struct DefaultInitAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = DefaultInitAllocator<U>;
        };
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    struct Level {
        std::vector<uint8_t, DefaultInitAllocator<uint8_t>> mShadow;
        bool mbLocked = false;
        bool mbReadOnly = false;
        // Written without a copy in memory: a lock without one reads the level back from the driver.
        bool mbWritten = false;
    };

    bool HasLevel(uint32_t face, uint32_t level) const { return face < GfxFaceCount(mDesc.mKind) && level < mDesc.mLevels; }
    Level& LevelOf(uint32_t face, uint32_t level) { return mLevels[size_t(face) * mDesc.mLevels + level]; }

    std::shared_ptr<GLShared> mpShared;
    GfxTextureDesc mDesc;
    GLFormat mFormat;
    GLuint mName = 0;
    GLenum mTarget = GL_TEXTURE_2D;
    // Face by face, each face's levels from the largest.
    std::vector<Level> mLevels;
    std::vector<std::weak_ptr<GfxSurface>> mSurfaces;
    uint32_t mLod = 0;
};

// A surface of the OpenGL backend: a texture level, a renderbuffer (render targets, the back buffer, the
// automatic depth surface) or a colour target without storage ("NULL").
class GLSurface final : public GfxSurface {
public:
    GLSurface(std::shared_ptr<GLShared> shared, uint32_t id, std::shared_ptr<GLTexture> texture, uint32_t face, uint32_t level);
    GLSurface(std::shared_ptr<GLShared> shared, uint32_t id, const GfxSurfaceDesc& desc, GLuint renderbuffer);
    ~GLSurface() override;

    GfxSurfaceDesc GetDesc() const override { return mDesc; }
    GfxResult Lock(GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult Unlock() override;

    // Attaches the surface to the bound draw framebuffer at the attachment point.
    void Attach(GLenum attachment) const;
    bool HasStorage() const { return mpTexture || mRenderbuffer != 0; }

    GLTexture* GetTexture() const { return mpTexture.get(); }
    uint32_t GetLevel() const { return mLevel; }
    uint32_t GetFace() const { return mFace; }

private:
    std::shared_ptr<GLShared> mpShared;
    GfxSurfaceDesc mDesc;
    std::shared_ptr<GLTexture> mpTexture;
    uint32_t mFace = 0;
    uint32_t mLevel = 0;
    GLuint mRenderbuffer = 0;
};

class GLBuffer final : public GfxBuffer {
public:
    GLBuffer(std::shared_ptr<GLShared> shared, uint32_t id, const GfxBufferDesc& desc);
    ~GLBuffer() override;
    bool IsValid() const { return mName != 0; }

    GfxBufferDesc GetDesc() const override { return mDesc; }
    GfxResult Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t flags) override;
    GfxResult Unlock() override;
    GfxResult Write(uint32_t offset, uint32_t bytes, const void* data, uint32_t flags) override;
    uint8_t* GetPersistentData() const override { return mpPersistent; }
    GfxResult FlushPersistent(uint32_t offset, uint32_t bytes) override;

    GLuint GetName() const { return mName; }

private:
    std::shared_ptr<GLShared> mpShared;
    GfxBufferDesc mDesc;
    // Mapped for the buffer's life (eGfxUsage_Persistent): locks and writes go straight to these bytes.
    uint8_t* mpPersistent = nullptr;
    GLuint mName = 0;
    GLenum mTarget = GL_ARRAY_BUFFER;
    std::vector<uint8_t> mShadow;
    // A lock by a thread without the context: the bytes are copied out and back, never mapped.
    std::vector<uint8_t> mTransient;
    bool mbLocked = false;
    bool mbMapped = false;
    bool mbReadOnly = false;
    uint32_t mLockOffset = 0;
    uint32_t mLockBytes = 0;
};

class GLShader final : public GfxShader {
public:
    GLShader(std::shared_ptr<GLShared> shared, uint32_t id, GfxShaderKind kind, GLuint name)
        : GfxShader(id), mpShared(std::move(shared)), mKind(kind), mName(name) {}
    ~GLShader() override;
    GfxShaderKind GetKind() const override { return mKind; }
    GLuint GetName() const { return mName; }

private:
    std::shared_ptr<GLShared> mpShared;
    GfxShaderKind mKind;
    GLuint mName;
};

// An element as the vertex array takes it: its place, components, type and offset in its stream.
struct GLAttribute {
    uint32_t mStream = 0;
    uint32_t mLocation = 0;
    uint32_t mOffset = 0;
    GLint mSize = 0;
    GLenum mType = 0;
    GLboolean mNormalized = GL_FALSE;
};

class GLLayout final : public GfxVertexLayout {
public:
    GLLayout(uint32_t id, std::vector<GfxVertexElement> elements, std::vector<GLAttribute> attributes)
        : GfxVertexLayout(id), mElements(std::move(elements)), mAttributes(std::move(attributes)) {}
    const std::vector<GfxVertexElement>& GetElements() const override { return mElements; }
    // The elements the device can bind, worked out once when the layout is made.
    const std::vector<GLAttribute>& GetAttributes() const { return mAttributes; }

private:
    std::vector<GfxVertexElement> mElements;
    std::vector<GLAttribute> mAttributes;
};
