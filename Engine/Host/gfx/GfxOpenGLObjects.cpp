/*
 * Backs the Gfx textures, surfaces, buffers and shaders with OpenGL objects and moves pixels and
 * bytes between memory and those objects. A texture takes its GL layout from the format table
 * once, at construction, and a surface made from a texture forwards its locks there. Locks hand
 * out memory that reaches GL at the matching unlock, except where a buffer is mapped directly,
 * while the write methods upload at once. The objects share one GLShared, whose alive flag is
 * tested before GL work on existing objects and whose device supplies the context scope.
 * Destructors pass their names to it, so an object may die on a thread that does not own the
 * context.
 */
#include "Host/gfx/GfxOpenGLObjects.h"

#include <algorithm>
#include <cstring>

// Maps a format to what glTexImage2D and the sampler state need. Compressed formats fill in just
// the internal format and the flag, since their uploads take no layout or type.
GLFormat GLFormatOf(GfxFormat format) {
    GLFormat f;
    f.mbKnown = true;
    auto Plain = [&](GLenum internal, GLenum layout, GLenum type) {
        f.mInternal = internal;
        f.mFormat = layout;
        f.mType = type;
    };
    auto Swizzle = [&](GLint r, GLint g, GLint b, GLint a) {
        f.mSwizzle[0] = r;
        f.mSwizzle[1] = g;
        f.mSwizzle[2] = b;
        f.mSwizzle[3] = a;
        f.mbSwizzle = true;
    };
    switch (format) {
    // Bytes B, G, R, A in memory.
    case eGfxFormat_A8R8G8B8: Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); break;
    // The fourth byte holds no alpha, so sampling is made to return one whatever was uploaded
    // there.
    case eGfxFormat_X8R8G8B8:
        Plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        Swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case eGfxFormat_R5G6B5: Plain(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); break;
    // The _REV types put the first component in the lowest bits, so with GL_BGRA blue is lowest
    // and alpha highest. For example 0x7C00 has bits 10 to 14 set and reads as full red with alpha
    // 0.
    case eGfxFormat_A1R5G5B5: Plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); break;
    case eGfxFormat_A4R4G4B4: Plain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); break;
    case eGfxFormat_A2R10G10B10: Plain(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    case eGfxFormat_A16B16G16R16: Plain(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); break;
    case eGfxFormat_G16R16: Plain(GL_RG16, GL_RG, GL_UNSIGNED_SHORT); break;
    // GL core has no alpha or luminance formats, so these cases store one or two channels and
    // rebuild the expected result by swizzle.
    case eGfxFormat_A8:
        Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        Swizzle(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        break;
    case eGfxFormat_L8:
        Plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        Swizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    // Luminance is the first byte and alpha the second: bytes 0x40, 0xFF sample as (0x40, 0x40,
    // 0x40, 0xFF).
    case eGfxFormat_A8L8:
        Plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        Swizzle(GL_RED, GL_RED, GL_RED, GL_GREEN);
        break;
    case eGfxFormat_L16:
        Plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
        Swizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    case eGfxFormat_R16F: Plain(GL_R16F, GL_RED, GL_HALF_FLOAT); break;
    case eGfxFormat_G16R16F: Plain(GL_RG16F, GL_RG, GL_HALF_FLOAT); break;
    case eGfxFormat_A16B16G16R16F: Plain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); break;
    case eGfxFormat_R32F: Plain(GL_R32F, GL_RED, GL_FLOAT); break;
    case eGfxFormat_G32R32F: Plain(GL_RG32F, GL_RG, GL_FLOAT); break;
    case eGfxFormat_A32B32G32R32F: Plain(GL_RGBA32F, GL_RGBA, GL_FLOAT); break;
    case eGfxFormat_DXT1:
        f.mInternal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        f.mbCompressed = true;
        break;
    case eGfxFormat_DXT3:
        f.mInternal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        f.mbCompressed = true;
        break;
    case eGfxFormat_DXT5:
        f.mInternal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        f.mbCompressed = true;
        break;
    case eGfxFormat_ATI1:
        f.mInternal = GL_COMPRESSED_RED_RGTC1;
        f.mbCompressed = true;
        break;
    case eGfxFormat_ATI2:
        f.mInternal = GL_COMPRESSED_RG_RGTC2;
        f.mbCompressed = true;
        break;
    // mbCompare makes the texture constructor turn on depth comparison, so a shader reads the
    // result of a test and not the depth itself.
    case eGfxFormat_D16:
        Plain(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
        f.mbDepth = f.mbCompare = true;
        break;
    case eGfxFormat_D24X8:
        Plain(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
        f.mbDepth = f.mbCompare = true;
        break;
    // Without mbCompare, sampling these returns the stored depth value.
    case eGfxFormat_D24S8:
    case eGfxFormat_INTZ:
        Plain(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        f.mbDepth = f.mbStencil = true;
        break;
    // Starting over from a default GLFormat also undoes the mbKnown set at the top; the texture
    // constructor relies on that flag to decide whether to create a GL name.
    default: f = GLFormat(); break;
    }
    return f;
}

// ---- Textures -----------------------------------------------------------------------------------------------

// ---- Names dropped without the context -----------------------------------------------------------------------------

namespace {

// Calls GL directly, so the context must be current on the calling thread. Shaders go one by one
// because GL has no batch call for them.
void DeleteNames(GLShared::Kind kind, GLsizei count, const GLuint* names) {
    switch (kind) {
    case GLShared::eTexture: glDeleteTextures(count, names); break;
    case GLShared::eRenderbuffer: glDeleteRenderbuffers(count, names); break;
    case GLShared::eBuffer: glDeleteBuffers(count, names); break;
    case GLShared::eShader:
        for (GLsizei i = 0; i < count; ++i) glDeleteShader(names[i]);
        break;
    case GLShared::eKindCount: break;
    }
}

// Binds a texture on unit 0 for a scope and puts back what the device had bound there for drawing: objects
// are made and filled between the draws of the thread that draws.
class UnitZeroBinding {
public:
    // The query and the bind act on the active texture unit, which is not selected here, so unit 0
    // must already be active. Declare it after any GfxContextScope: destructors run in reverse
    // order, and the old binding has to be put back while the context is still held.
    UnitZeroBinding(GLenum target, GLuint name) : mTarget(target) {
        glGetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &mPrevious);
        glBindTexture(target, name);
    }
    ~UnitZeroBinding() { glBindTexture(mTarget, GLuint(mPrevious)); }
    UnitZeroBinding(const UnitZeroBinding&) = delete;
    UnitZeroBinding& operator=(const UnitZeroBinding&) = delete;

private:
    GLenum mTarget;
    GLint mPrevious = 0;
};

} // namespace

// Deletes the name at once when the device reports that it owns the context, and otherwise queues
// it for DeleteRetired. Zero is ignored, so destructors can call this for objects that never got a
// GL name.
void GLShared::Retire(Kind kind, GLuint name) {
    if (name == 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    // Checked under the lock. Once the context is no longer alive its names are neither deleted
    // nor queued.
    if (!mbAlive.load(std::memory_order_acquire)) return;
    if (mpDevice && mpDevice->IsContextOwner())
        DeleteNames(kind, 1, &name);
    else
        mRetired[kind].push_back(name);
}

// Call this with the context current, since it issues the queued deletes in one batch per kind.
// The lists are emptied even when the context is no longer alive, and then without GL calls.
void GLShared::DeleteRetired() {
    std::lock_guard<std::mutex> lock(mLock);
    for (uint32_t kind = 0; kind < eKindCount; ++kind) {
        std::vector<GLuint>& names = mRetired[kind];
        if (names.empty()) continue;
        if (mbAlive.load(std::memory_order_acquire)) DeleteNames(Kind(kind), GLsizei(names.size()), names.data());
        names.clear();
    }
}

size_t GLShared::GetRetiredCount() {
    std::lock_guard<std::mutex> lock(mLock);
    size_t count = 0;
    for (const std::vector<GLuint>& names : mRetired) count += names.size();
    return count;
}

// Returns null once the shared state is no longer alive, which is why callers test mbAlive before
// they open a context scope on the result.
GfxDevice* GLShared::Device() {
    std::lock_guard<std::mutex> lock(mLock);
    return mbAlive.load(std::memory_order_acquire) ? mpDevice : nullptr;
}

// ---- Textures ---------------------------------------------------------------------------------------------------

GLTexture::GLTexture(std::shared_ptr<GLShared> shared, uint32_t id, const GfxTextureDesc& desc)
    : GfxTexture(id), mpShared(std::move(shared)), mDesc(desc), mFormat(GLFormatOf(desc.mFormat)) {
    // GL requires square cube faces, so the height given in the description is replaced by the
    // width.
    if (mDesc.mKind == eGfxTexture_Cube) {
        mDesc.mHeight = mDesc.mWidth;
        mTarget = GL_TEXTURE_CUBE_MAP;
    }
    // Counts the levels of a full chain by halving both sides, with a floor of 1, until both are
    // 1. For 256x64 the sizes run 256x64, 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, so full
    // is 9.
    uint32_t full = 1;
    for (uint32_t w = mDesc.mWidth, h = mDesc.mHeight; w > 1 || h > 1; ++full) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    // Zero asks for the full chain and larger requests are cut to it. The result is at least 1, so
    // the mLevels - 1 used below and in SetLod cannot wrap.
    mDesc.mLevels = desc.mLevels == 0 ? full : std::min(desc.mLevels, full);
    const uint32_t faces = GfxFaceCount(mDesc.mKind);
    mLevels.resize(size_t(mDesc.mLevels) * faces);
    mSurfaces.resize(mLevels.size());
    // The level array is already sized here, so a texture without a GL name can still be locked
    // and written in memory. mName stays zero, and later methods test it before touching GL.
    if (!mFormat.mbKnown || mDesc.mKind > eGfxTexture_Cube) return;
    glGenTextures(1, &mName);
    const UnitZeroBinding binding(mTarget, mName);
    glTexParameteri(mTarget, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000, and a chain that stops early would then count as
    // incomplete. A 256x64 texture made with 3 levels sets 2 here.
    glTexParameteri(mTarget, GL_TEXTURE_MAX_LEVEL, GLint(mDesc.mLevels - 1));
    if (mFormat.mbSwizzle) glTexParameteriv(mTarget, GL_TEXTURE_SWIZZLE_RGBA, mFormat.mSwizzle);
    if (mFormat.mbCompare) {
        // Sampling now compares the shader's reference with the stored depth and passes when the
        // reference is less than or equal to it.
        glTexParameteri(mTarget, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(mTarget, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < mDesc.mLevels; ++level) {
            uint32_t width = 0, height = 0;
            LevelSize(level, width, height);
            if (mFormat.mbCompressed) {
                // Storage only, as for plain formats: the first lock's upload fills it.
                glCompressedTexImage2D(FaceTarget(face), GLint(level), mFormat.mInternal, GLsizei(width), GLsizei(height), 0,
                                       GLsizei(GfxImageBytes(desc.mFormat, width, height)), nullptr);
            } else {
                glTexImage2D(FaceTarget(face), GLint(level), GLint(mFormat.mInternal), GLsizei(width), GLsizei(height), 0,
                             mFormat.mFormat, mFormat.mType, nullptr);
            }
        }
    }
}

// The last reference can be dropped on a thread without the context; Retire chooses between
// deleting and queueing.
GLTexture::~GLTexture() { mpShared->Retire(GLShared::eTexture, mName); }

// Halves step by step with a floor of 1, as the constructor's level count does: level 7 of 256x64
// is 2x1. The level is not range checked here, so callers test HasLevel first.
void GLTexture::LevelSize(uint32_t level, uint32_t& width, uint32_t& height) const {
    width = mDesc.mWidth;
    height = mDesc.mHeight;
    for (uint32_t i = 0; i < level; ++i) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
}

// Returns the same surface object for a level as long as someone holds it, and makes a new one
// after that. The texture itself must be owned by a shared_ptr, because shared_from_this is
// called.
std::shared_ptr<GfxSurface> GLTexture::GetFaceSurface(uint32_t face, uint32_t level) {
    if (!HasLevel(face, level)) return nullptr;
    // Levels of one face lie together: with 9 levels, face 2 level 3 is entry 2 * 9 + 3 = 21.
    const size_t index = size_t(face) * mDesc.mLevels + level;
    if (std::shared_ptr<GfxSurface> surface = mSurfaces[index].lock()) return surface;
    auto surface = std::make_shared<GLSurface>(mpShared, mpShared->NextId(), shared_from_this(), face, level);
    // The cache entry is weak because the surface holds a strong reference to its texture; a
    // strong one here would form a cycle and neither would be freed.
    mSurfaces[index] = surface;
    return surface;
}

// Sends one whole level from tightly packed memory. The context must be current and mName must be
// nonzero; UnlockFace arranges both.
void GLTexture::Upload(uint32_t face, uint32_t level, const void* pixels) {
    uint32_t width = 0, height = 0;
    LevelSize(level, width, height);
    const UnitZeroBinding binding(mTarget, mName);
    // GL assumes rows padded to 4 bytes by default. A row of three 2-byte texels is 6 bytes, and
    // GL would otherwise step 8 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (mFormat.mbCompressed)
        glCompressedTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(width), GLsizei(height), mFormat.mInternal,
                                  GLsizei(GfxImageBytes(mDesc.mFormat, width, height)), pixels);
    else
        glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(width), GLsizei(height), mFormat.mFormat, mFormat.mType,
                        pixels);
}

// Hands out a pointer into the level's copy in memory and leaves GL unchanged until UnlockFace. A
// level can have one lock at a time; a second one is refused until the first is released.
GfxResult GLTexture::LockFace(uint32_t face, uint32_t level, GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) {
    // HasLevel comes first so that LevelOf is not reached with a face or level outside the array.
    if (!HasLevel(face, level) || LevelOf(face, level).mbLocked || !mpShared->mbAlive.load(std::memory_order_acquire))
        return eGfxResult_InvalidCall;
    // Render and depth targets are read back with GetRenderTargetData.
    if (mDesc.mUsage & (eGfxUsage_RenderTarget | eGfxUsage_DepthStencil)) return eGfxResult_InvalidCall;
    uint32_t width = 0, height = 0;
    LevelSize(level, width, height);
    const GfxFormatInfo info = GfxGetFormatInfo(mDesc.mFormat);
    const uint32_t pitch = GfxRowPitch(mDesc.mFormat, width);
    Level& state = LevelOf(face, level);
    // Managed textures keep their pixels in memory, so a lock starts from what was written before. A new copy
    // starts as zeros, unless the lock discards what the level held.
    if (state.mShadow.empty()) {
        state.mShadow.resize(size_t(GfxImageBytes(mDesc.mFormat, width, height)));
        if (flags & eGfxLock_Discard) {
            // A discarding lock gives up what WriteFace had sent to GL, so the record that there
            // is something to read back is cleared too.
            state.mbWritten = false;
        } else if (state.mbWritten && mName) {
            // mbWritten means WriteFace sent pixels to GL while no copy in memory existed, so they
            // must be fetched or this lock would lose them.
            const GfxContextScope context(mpShared->Device());
            const UnitZeroBinding binding(mTarget, mName);
            // The copy has no padding between rows, so the default pack alignment of 4 could write
            // past its end.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            if (mFormat.mbCompressed)
                glGetCompressedTexImage(FaceTarget(face), GLint(level), state.mShadow.data());
            else
                glGetTexImage(FaceTarget(face), GLint(level), mFormat.mFormat, mFormat.mType, state.mShadow.data());
        } else {
            std::memset(state.mShadow.data(), 0, state.mShadow.size());
        }
    }
    size_t offset = 0;
    if (rect) {
        // The rectangle must be non-empty, lie inside the level and start on a block boundary. The
        // signs are tested first, so the casts to unsigned below see no negative values.
        if (rect->mLeft < 0 || rect->mTop < 0 || rect->mRight > int32_t(width) || rect->mBottom > int32_t(height) ||
            rect->mLeft >= rect->mRight || rect->mTop >= rect->mBottom || uint32_t(rect->mLeft) % info.mBlockWidth != 0 ||
            uint32_t(rect->mTop) % info.mBlockHeight != 0)
            return eGfxResult_InvalidCall;
        // Converts texels to whole blocks before scaling to bytes. With 4x4 blocks of 8 bytes and
        // a pitch of 128, left 8 and top 4 give 1 * 128 + 2 * 8 = 144.
        offset = size_t(uint32_t(rect->mTop) / info.mBlockHeight) * pitch + size_t(uint32_t(rect->mLeft) / info.mBlockWidth) * info.mBlockBytes;
    }
    state.mbLocked = true;
    // Remembered so that UnlockFace can skip the upload.
    state.mbReadOnly = (flags & eGfxLock_ReadOnly) != 0;
    locked.mpBits = state.mShadow.data() + offset;
    locked.mPitch = pitch;
    return eGfxResult_Ok;
}

// Ends the lock and, unless it was read-only, uploads the whole level, not just the locked
// rectangle, because the copy spans the level. If the context is gone the lock still ends with
// success.
GfxResult GLTexture::UnlockFace(uint32_t face, uint32_t level) {
    if (!HasLevel(face, level) || !LevelOf(face, level).mbLocked) return eGfxResult_InvalidCall;
    Level& state = LevelOf(face, level);
    state.mbLocked = false;
    if (!state.mbReadOnly && mName && mpShared->mbAlive.load(std::memory_order_acquire)) {
        const GfxContextScope context(mpShared->Device());
        Upload(face, level, state.mShadow.data());
    }
    // Only the managed pool keeps its copy.
    if (mDesc.mPool != eGfxPool_Managed) decltype(state.mShadow)().swap(state.mShadow);
    return eGfxResult_Ok;
}

// Uploads caller memory directly, without a lock. It also updates the copy in memory if there is
// one, so that a later lock or upload from it does not bring back old pixels.
GfxResult GLTexture::WriteFace(uint32_t face, uint32_t level, const GfxRect* rect, const void* data, uint32_t pitch) {
    if (!data || !HasLevel(face, level) || LevelOf(face, level).mbLocked || !mpShared->mbAlive.load(std::memory_order_acquire))
        return eGfxResult_InvalidCall;
    // A format the driver does not keep lives in the level's copy alone.
    if (!mName) return GfxTexture::WriteFace(face, level, rect, data, pitch);
    uint32_t width = 0, height = 0;
    LevelSize(level, width, height);
    // Holds the area in block units, which is why the positions below are multiplied by the block
    // size again to get texels.
    GfxRect blocks;
    if (!GfxBlockRect(mDesc.mFormat, width, height, rect, blocks)) return eGfxResult_InvalidCall;
    const GfxFormatInfo info = GfxGetFormatInfo(mDesc.mFormat);
    const uint32_t columns = uint32_t(blocks.mRight - blocks.mLeft), rows = uint32_t(blocks.mBottom - blocks.mTop);
    const uint32_t rowBytes = columns * info.mBlockBytes;
    // A smaller pitch would make source rows overlap. Sixteen blocks of 8 bytes need at least 128.
    if (pitch < rowBytes) return eGfxResult_InvalidCall;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Level& state = LevelOf(face, level);
    if (!state.mShadow.empty()) {
        const uint32_t levelPitch = GfxRowPitch(mDesc.mFormat, width);
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(state.mShadow.data() + size_t(uint32_t(blocks.mTop) + row) * levelPitch + size_t(blocks.mLeft) * info.mBlockBytes,
                        bytes + size_t(row) * pitch, rowBytes);
    } else {
        // With no copy in memory, GL now has the sole record of these pixels; the flag makes the
        // next LockFace read them back.
        state.mbWritten = true;
    }
    const GLint x = blocks.mLeft * GLint(info.mBlockWidth), y = blocks.mTop * GLint(info.mBlockHeight);
    // Sizes stay in texels and are not rounded up to blocks, since GL accepts a partial block
    // where it ends at the edge of the level.
    const GLsizei w = GLsizei(rect ? uint32_t(rect->mRight - rect->mLeft) : width);
    const GLsizei h = GLsizei(rect ? uint32_t(rect->mBottom - rect->mTop) : height);
    const GfxContextScope context(mpShared->Device());
    const UnitZeroBinding binding(mTarget, mName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (mFormat.mbCompressed) {
        if (pitch == rowBytes) {
            glCompressedTexSubImage2D(FaceTarget(face), GLint(level), x, y, w, h, mFormat.mInternal, GLsizei(rowBytes * rows), bytes);
        } else {
            // Compressed rows cannot be strided: one row of blocks at a time.
            for (uint32_t row = 0; row < rows; ++row) {
                const GLint top = y + GLint(row * info.mBlockHeight);
                // The last row of blocks may be cut by the level's edge: with 4-high blocks and a
                // height of 10 from y 0, the rows are 4, 4 and 2 texels high.
                const GLsizei rowHeight = std::min<GLsizei>(GLsizei(info.mBlockHeight), y + h - top);
                glCompressedTexSubImage2D(FaceTarget(face), GLint(level), x, top, w, rowHeight, mFormat.mInternal,
                                          GLsizei(rowBytes), bytes + size_t(row) * pitch);
            }
        }
    } else if (pitch % info.mBlockBytes == 0) {
        // GL takes the row length in texels, so the pitch must divide evenly: 1024 bytes at 4
        // bytes per texel is 256. Other pitches go row by row in the branch below.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / info.mBlockBytes));
        glTexSubImage2D(FaceTarget(face), GLint(level), x, y, w, h, mFormat.mFormat, mFormat.mType, bytes);
        // Pixel store state outlasts this call, and Upload expects tightly packed rows, so the row
        // length goes back to zero.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (uint32_t row = 0; row < rows; ++row)
            glTexSubImage2D(FaceTarget(face), GLint(level), x, y + GLint(row), w, 1, mFormat.mFormat, mFormat.mType,
                            bytes + size_t(row) * pitch);
    }
    return eGfxResult_Ok;
}

// Limits sampling to the given level and smaller ones by raising the base level, and returns the
// previous value. Requests past the end are clamped: 12 with 9 levels becomes 8. The value is kept
// even when there is no GL texture to apply it to.
uint32_t GLTexture::SetLod(uint32_t lod) {
    const uint32_t before = mLod;
    mLod = std::min(lod, mDesc.mLevels - 1);
    if (mName && mpShared->mbAlive.load(std::memory_order_acquire)) {
        const GfxContextScope context(mpShared->Device());
        const UnitZeroBinding binding(mTarget, mName);
        glTexParameteri(mTarget, GL_TEXTURE_BASE_LEVEL, GLint(mLod));
    }
    return before;
}

// ---- Surfaces -----------------------------------------------------------------------------------------------

GLSurface::GLSurface(std::shared_ptr<GLShared> shared, uint32_t id, std::shared_ptr<GLTexture> texture, uint32_t face,
                     uint32_t level)
    : GfxSurface(id), mpShared(std::move(shared)), mpTexture(std::move(texture)), mFace(face), mLevel(level) {
    // The size comes from the level, not the texture, so a surface of level 1 of 256x64 describes
    // itself as 128x32.
    const GfxTextureDesc desc = mpTexture->GetDesc();
    mDesc.mFormat = desc.mFormat;
    mDesc.mPool = desc.mPool;
    mDesc.mUsage = desc.mUsage;
    mpTexture->LevelSize(level, mDesc.mWidth, mDesc.mHeight);
}

// Takes over the renderbuffer, which the destructor retires. mpTexture stays empty, and that is
// what makes Lock and Unlock refuse such a surface.
GLSurface::GLSurface(std::shared_ptr<GLShared> shared, uint32_t id, const GfxSurfaceDesc& desc, GLuint renderbuffer)
    : GfxSurface(id), mpShared(std::move(shared)), mDesc(desc), mRenderbuffer(renderbuffer) {}

GLSurface::~GLSurface() { mpShared->Retire(GLShared::eRenderbuffer, mRenderbuffer); }

GfxResult GLSurface::Lock(GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) {
    if (!mpTexture) return eGfxResult_InvalidCall;
    return mpTexture->LockFace(mFace, mLevel, locked, rect, flags);
}

GfxResult GLSurface::Unlock() {
    if (!mpTexture) return eGfxResult_InvalidCall;
    return mpTexture->UnlockFace(mFace, mLevel);
}

// Acts on whatever framebuffer is bound for drawing, so the caller binds it first and has the
// context current.
void GLSurface::Attach(GLenum attachment) const {
    if (mpTexture)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, mpTexture->FaceTarget(mFace), mpTexture->GetName(), GLint(mLevel));
    else
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, mRenderbuffer);
}

// ---- Buffers ------------------------------------------------------------------------------------------------

GLBuffer::GLBuffer(std::shared_ptr<GLShared> shared, uint32_t id, const GfxBufferDesc& desc)
    : GfxBuffer(id), mpShared(std::move(shared)), mDesc(desc) {
    mTarget = desc.mKind == eGfxBuffer_Vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    glGenBuffers(1, &mName);
    // Uploads go through the array binding, which no vertex array keeps.
    glBindBuffer(GL_ARRAY_BUFFER, mName);
    if ((desc.mUsage & eGfxUsage_Persistent) && desc.mPool == eGfxPool_Default && mpShared->mbBufferStorage) {
        // Written by the game thread while frames before draw from other ranges: no wait for the driver and no
        // copy; each range is flushed before the draws that read it. Readable too, for locks that read back.
        const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT;
        glBufferStorage(GL_ARRAY_BUFFER, GLsizeiptr(desc.mBytes), nullptr, access);
        mpPersistent = static_cast<uint8_t*>(
            glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(desc.mBytes), access | GL_MAP_FLUSH_EXPLICIT_BIT));
        if (!mpPersistent) {
            // Storage made immutable cannot be made anew: a fresh name with ordinary storage.
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            // mName is replaced here, so nothing may have stored the earlier name by this point.
            glDeleteBuffers(1, &mName);
            glGenBuffers(1, &mName);
            glBindBuffer(GL_ARRAY_BUFFER, mName);
            // The description then reports the storage the buffer really has.
            mDesc.mUsage &= ~uint32_t(eGfxUsage_Persistent);
        }
    }
    if (!mpPersistent)
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(desc.mBytes), nullptr,
                     (desc.mUsage & eGfxUsage_Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Lock, Unlock and Write recognise a managed buffer by this copy being non-empty.
    if (desc.mPool == eGfxPool_Managed) mShadow.assign(desc.mBytes, 0);
}

// Makes bytes written through the persistent mapping visible to GL, which explicit flushing
// requires. The sum is taken in 64 bits because offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in
// 32 bits and pass the test.
GfxResult GLBuffer::FlushPersistent(uint32_t offset, uint32_t bytes) {
    if (!mpPersistent || uint64_t(offset) + bytes > mDesc.mBytes || !mpShared->mbAlive.load(std::memory_order_acquire))
        return eGfxResult_InvalidCall;
    if (bytes == 0) return eGfxResult_Ok;
    const GfxContextScope context(mpShared->Device());
    glBindBuffer(GL_ARRAY_BUFFER, mName);
    glFlushMappedBufferRange(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return eGfxResult_Ok;
}

GLBuffer::~GLBuffer() { mpShared->Retire(GLShared::eBuffer, mName); }

// Picks where the caller's pointer leads: the persistent mapping, the managed copy, a temporary
// block when this thread lacks the context, or a fresh GL mapping. Unlock uses the state saved
// here to undo the same choice.
GfxResult GLBuffer::Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t flags) {
    if (!data || mbLocked || offset > mDesc.mBytes || !mpShared->mbAlive.load(std::memory_order_acquire))
        return eGfxResult_InvalidCall;
    // Zero means the rest of the buffer: offset 256 of 1024 bytes locks 768. The offset was
    // checked above, so the subtraction cannot wrap.
    if (bytes == 0) bytes = mDesc.mBytes - offset;
    if (uint64_t(offset) + bytes > mDesc.mBytes) return eGfxResult_InvalidCall;
    mLockOffset = offset;
    mLockBytes = bytes;
    mbReadOnly = (flags & eGfxLock_ReadOnly) != 0;
    GfxDevice* device = mpShared->Device();
    if (mpPersistent) {
        *data = mpPersistent + offset;
        mbMapped = false;
    } else if (!mShadow.empty()) {
        *data = mShadow.data() + offset;
        mbMapped = false;
    } else if (device && !device->IsContextOwner()) {
        // The range is read under the context for the call and written back at Unlock: a mapping would stay
        // open while the thread that draws uses the buffer.
        mTransient.resize(bytes);
        // A discarding lock skips the read, so the caller must fill the whole range: Unlock writes
        // all of it back.
        if (!(flags & eGfxLock_Discard)) {
            const GfxContextScope context(device);
            glBindBuffer(GL_ARRAY_BUFFER, mName);
            glGetBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), mTransient.data());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        *data = mTransient.data();
        mbMapped = false;
    } else {
        GLbitfield access = GL_MAP_WRITE_BIT;
        if (flags & eGfxLock_ReadOnly) access = GL_MAP_READ_BIT;
        if (flags & eGfxLock_Discard) access |= GL_MAP_INVALIDATE_BUFFER_BIT;
        // GL will not wait for earlier draws here, so the caller must keep away from ranges they
        // still read.
        if (flags & eGfxLock_NoOverwrite) access |= GL_MAP_UNSYNCHRONIZED_BIT;
        glBindBuffer(GL_ARRAY_BUFFER, mName);
        *data = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), access);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Leaves before mbLocked is set, so a failed mapping leaves the buffer unlocked and no
        // Unlock is due.
        if (!*data) return eGfxResult_InvalidCall;
        mbMapped = true;
    }
    mbLocked = true;
    return eGfxResult_Ok;
}

// Finishes what Lock began: flushes, unmaps or copies back the saved range.
GfxResult GLBuffer::Unlock() {
    if (!mbLocked) return eGfxResult_InvalidCall;
    mbLocked = false;
    std::vector<uint8_t> transient;
    // Moving the block into a local frees it on whichever path returns, and leaves mTransient
    // empty for the next lock.
    transient.swap(mTransient);
    if (!mpShared->mbAlive.load(std::memory_order_acquire)) return eGfxResult_Ok;
    // A read-only lock has nothing to send back, but a real mapping must still be unmapped, so
    // that case goes on.
    if (!mbMapped && mbReadOnly) return eGfxResult_Ok;
    if (mpPersistent) return FlushPersistent(mLockOffset, mLockBytes);
    const GfxContextScope context(mpShared->Device());
    glBindBuffer(GL_ARRAY_BUFFER, mName);
    if (mbMapped)
        glUnmapBuffer(GL_ARRAY_BUFFER);
    else if (!transient.empty())
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(mLockOffset), GLsizeiptr(mLockBytes), transient.data());
    else
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(mLockOffset), GLsizeiptr(mLockBytes), mShadow.data() + mLockOffset);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return eGfxResult_Ok;
}

// Copies caller data in without a lock. Unlike in Lock, a size of zero means nothing to do, not
// the rest of the buffer.
GfxResult GLBuffer::Write(uint32_t offset, uint32_t bytes, const void* data, uint32_t flags) {
    if (!data || mbLocked || offset > mDesc.mBytes || uint64_t(offset) + bytes > mDesc.mBytes ||
        !mpShared->mbAlive.load(std::memory_order_acquire))
        return eGfxResult_InvalidCall;
    if (bytes == 0) return eGfxResult_Ok;
    if (mpPersistent) {
        // Immutable storage is never renewed: the caller keeps ranges still drawn from apart.
        std::memcpy(mpPersistent + offset, data, bytes);
        return FlushPersistent(offset, bytes);
    }
    // Keeps the managed copy in step, because later locks hand it out and their unlocks upload
    // from it.
    if (!mShadow.empty()) std::memcpy(mShadow.data() + offset, data, bytes);
    const GfxContextScope context(mpShared->Device());
    glBindBuffer(GL_ARRAY_BUFFER, mName);
    // Fresh storage, so that a draw still reading the old contents does not hold the write up. A buffer with
    // a shadow keeps its whole contents.
    if ((flags & eGfxLock_Discard) && mShadow.empty())
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mDesc.mBytes), nullptr,
                     (mDesc.mUsage & eGfxUsage_Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // After a discard the storage is new, so bytes outside this range are undefined until written.
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return eGfxResult_Ok;
}

GLShader::~GLShader() { mpShared->Retire(GLShared::eShader, mName); }
