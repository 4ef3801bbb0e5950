/*
 * Keeps textures, surfaces and buffers as byte vectors and hands out pointers straight into them.
 * GfxMemoryLevel carries the pixels, the pitch and the lock flag; a texture owns a vector of
 * levels, while a surface points at its own level or at one inside a texture, so a lock taken
 * through either is seen by both. GfxFillLevel and GfxReadLevel work on a level directly and do
 * not look at its lock flag. The mutex covers the texture's table of surfaces, not the pixels or
 * lock flags, so callers keep threads apart on one level.
 */
#include "Host/gfx/GfxMemoryObjects.h"

#include <algorithm>
#include <cstring>

// Replaces the old contents with zeroed pixels and drops any lock, so a pointer from an earlier
// Lock must not be used afterwards.
void GfxMemoryLevel::Allocate(GfxFormat format, uint32_t width, uint32_t height) {
    mFormat = format;
    mWidth = width;
    mHeight = height;
    mPitch = GfxRowPitch(format, width);
    mBytes.assign(size_t(GfxImageBytes(format, width, height)), 0);
    mbLocked = false;
}

// One lock at a time per level, even for rectangles that do not overlap. A refused call leaves
// `locked` untouched.
GfxResult GfxMemoryLevel::Lock(GfxLockedRect& locked, const GfxRect* rect) {
    if (mbLocked) return eGfxResult_InvalidCall;
    const GfxFormatInfo info = GfxGetFormatInfo(mFormat);
    size_t offset = 0;
    if (rect) {
        // A rectangle of whole blocks inside the level.
        if (rect->mLeft < 0 || rect->mTop < 0 || rect->mRight > int32_t(mWidth) || rect->mBottom > int32_t(mHeight) ||
            rect->mLeft >= rect->mRight || rect->mTop >= rect->mBottom || uint32_t(rect->mLeft) % info.mBlockWidth != 0 ||
            uint32_t(rect->mTop) % info.mBlockHeight != 0)
            return eGfxResult_InvalidCall;
        // For a DXT1 level 16 texels wide (pitch 32), a rectangle starting at left 8, top 4 begins
        // at 1 * 32 + 2 * 8 = byte 48. The pitch handed out stays that of the whole level.
        offset = size_t(uint32_t(rect->mTop) / info.mBlockHeight) * mPitch +
                 size_t(uint32_t(rect->mLeft) / info.mBlockWidth) * info.mBlockBytes;
    }
    mbLocked = true;
    // A level without bytes, as with eGfxFormat_NULL, still locks and answers Ok, but with null
    // bits.
    locked.mpBits = mBytes.empty() ? nullptr : mBytes.data() + offset;
    locked.mPitch = mPitch;
    return eGfxResult_Ok;
}

GfxResult GfxMemoryLevel::Unlock() {
    if (!mbLocked) return eGfxResult_InvalidCall;
    mbLocked = false;
    return eGfxResult_Ok;
}

// mpLevel points into this same object, which holds because GfxObject forbids copying.
GfxMemorySurface::GfxMemorySurface(uint32_t id, const GfxSurfaceDesc& desc) : GfxSurface(id), mDesc(desc), mpLevel(&mOwnLevel) {
    mOwnLevel.Allocate(desc.mFormat, desc.mWidth, desc.mHeight);
}

// `level` must lie inside `owner`. Holding the owner keeps it valid, since a texture sizes its
// level vector once, in its constructor.
GfxMemorySurface::GfxMemorySurface(uint32_t id, const GfxSurfaceDesc& desc, std::shared_ptr<GfxTexture> owner,
                                   GfxMemoryLevel* level)
    : GfxSurface(id), mDesc(desc), mpOwner(std::move(owner)), mpLevel(level) {}

GfxResult GfxMemorySurface::Lock(GfxLockedRect& locked, const GfxRect* rect, uint32_t) { return mpLevel->Lock(locked, rect); }

GfxResult GfxMemorySurface::Unlock() { return mpLevel->Unlock(); }

// 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1, so it has 4 levels: the shorter side waits at 1 for the
// longer.
uint32_t GfxMemoryTexture::FullChainLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

GfxMemoryTexture::GfxMemoryTexture(uint32_t id, const GfxTextureDesc& desc, std::function<uint32_t()> nextId)
    : GfxTexture(id), mDesc(desc), mNextId(std::move(nextId)) {
    if (mDesc.mKind == eGfxTexture_Cube) mDesc.mHeight = mDesc.mWidth;
    const uint32_t full = FullChainLevels(mDesc.mWidth, mDesc.mHeight);
    // 0 asks for the full chain and a larger request is cut to it: an 8 x 8 texture asked for 10
    // levels gets 4. The count is at least 1, which SetLod relies on.
    const uint32_t count = desc.mLevels == 0 ? full : std::min(desc.mLevels, full);
    // Must be stored before the loop below, as GetLevel uses it as the stride between faces.
    mDesc.mLevels = count;
    const uint32_t faces = GfxFaceCount(mDesc.mKind);
    mLevels.resize(size_t(count) * faces);
    mSurfaces.resize(mLevels.size());
    for (uint32_t face = 0; face < faces; ++face) {
        uint32_t width = mDesc.mWidth, height = mDesc.mHeight;
        for (uint32_t level = 0; level < count; ++level) {
            GetLevel(level, face).Allocate(mDesc.mFormat, width, height);
            width = std::max(width / 2, 1u);
            height = std::max(height / 2, 1u);
        }
    }
}

// Answers the same surface for a level as long as somebody holds it, and a new one with a new id
// after that. The table keeps weak pointers because each surface holds the texture; strong ones
// would form a cycle that never frees.
std::shared_ptr<GfxSurface> GfxMemoryTexture::GetFaceSurface(uint32_t face, uint32_t level) {
    if (!HasLevel(face, level)) return nullptr;
    const size_t index = size_t(face) * mDesc.mLevels + level;
    std::lock_guard<std::mutex> lock(mSurfaceLock);
    if (std::shared_ptr<GfxSurface> surface = mSurfaces[index].lock()) return surface;
    GfxSurfaceDesc desc;
    desc.mFormat = mDesc.mFormat;
    desc.mPool = mDesc.mPool;
    desc.mUsage = mDesc.mUsage;
    desc.mWidth = mLevels[index].mWidth;
    desc.mHeight = mLevels[index].mHeight;
    // shared_from_this needs the texture itself to be owned by a shared pointer. mNextId runs
    // under mSurfaceLock, so it must not ask this texture for a surface.
    auto surface = std::make_shared<GfxMemorySurface>(mNextId(), desc, shared_from_this(), &mLevels[index]);
    mSurfaces[index] = surface;
    return surface;
}

GfxResult GfxMemoryTexture::LockFace(uint32_t face, uint32_t level, GfxLockedRect& locked, const GfxRect* rect, uint32_t) {
    if (!HasLevel(face, level)) return eGfxResult_InvalidCall;
    return GetLevel(level, face).Lock(locked, rect);
}

GfxResult GfxMemoryTexture::UnlockFace(uint32_t face, uint32_t level) {
    if (!HasLevel(face, level)) return eGfxResult_InvalidCall;
    return GetLevel(level, face).Unlock();
}

uint32_t GfxMemoryTexture::SetLod(uint32_t lod) {
    const uint32_t before = mLod;
    // With 4 levels, a request for 9 is stored as 3.
    mLod = std::min<uint32_t>(lod, mDesc.mLevels - 1);
    return before;
}

// The bytes are sized here and not resized later, so the pointer from GetPersistentData stays good
// for the buffer's life.
GfxMemoryBuffer::GfxMemoryBuffer(uint32_t id, const GfxBufferDesc& desc, bool persistent)
    : GfxBuffer(id), mDesc(desc), mBytes(desc.mBytes, 0), mbPersistent(persistent) {}

GfxResult GfxMemoryBuffer::Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t) {
    if (!data || mbLocked || offset > mBytes.size()) return eGfxResult_InvalidCall;
    // 0 means the rest: offset 40 of a 100-byte buffer maps 60 bytes. An offset equal to the size
    // passes and maps an empty range.
    if (bytes == 0) bytes = uint32_t(mBytes.size()) - offset;
    // Summed in 64 bits: in 32 bits, offset 16 with 0xFFFFFFF8 bytes would wrap to 8 and pass.
    if (uint64_t(offset) + bytes > mBytes.size()) return eGfxResult_InvalidCall;
    mbLocked = true;
    *data = mBytes.data() + offset;
    return eGfxResult_Ok;
}

GfxResult GfxMemoryBuffer::Unlock() {
    if (!mbLocked) return eGfxResult_InvalidCall;
    mbLocked = false;
    return eGfxResult_Ok;
}

namespace {

// Fills `count` texels of `bytes` bytes from the first one, already written, each copy doubling the run: a
// clear costs a handful of copies per row rather than one per texel.
void RepeatFirstTexel(uint8_t* first, size_t bytes, size_t count) {
    // For 7 texels the copies take 1, 2 and then 3. `take` never exceeds `done`, so source and
    // destination do not overlap, as memcpy requires.
    for (size_t done = 1; done < count;) {
        const size_t take = std::min(done, count - done);
        std::memcpy(first + done * bytes, first, take * bytes);
        done += take;
    }
}

} // namespace

void GfxFillLevel(GfxMemoryLevel& level, const GfxRect& rect, uint32_t flags, uint32_t color, float depth, uint32_t stencil) {
    const int32_t left = std::max(rect.mLeft, 0), top = std::max(rect.mTop, 0);
    const int32_t right = std::min(rect.mRight, int32_t(level.mWidth)), bottom = std::min(rect.mBottom, int32_t(level.mHeight));
    if (left >= right || top >= bottom) return;
    const GfxFormatInfo info = GfxGetFormatInfo(level.mFormat);
    // Texels cannot be written one by one into compressed blocks, and a format without bytes has
    // nothing to fill.
    if (info.mbCompressed || info.mBlockBytes == 0) return;
    // The texel the clear writes, or for depth-stencil formats cleared in part, the bits it keeps of each.
    uint8_t texel[4] = {};
    uint32_t keep = 0;
    switch (level.mFormat) {
    case eGfxFormat_A8R8G8B8:
    case eGfxFormat_X8R8G8B8:
        if (!(flags & eGfxClear_Target)) return;
        std::memcpy(texel, &color, 4);
        break;
    case eGfxFormat_D16: {
        if (!(flags & eGfxClear_Depth)) return;
        const uint16_t value = uint16_t(std::clamp(depth, 0.0f, 1.0f) * 65535.0f + 0.5f);
        std::memcpy(texel, &value, 2);
        break;
    }
    case eGfxFormat_D24X8:
    case eGfxFormat_D24S8:
    case eGfxFormat_D24FS8:
    case eGfxFormat_INTZ: {
        uint32_t value = 0;
        if (flags & eGfxClear_Depth) value |= uint32_t(std::clamp(depth, 0.0f, 1.0f) * 16777215.0f + 0.5f) << 8;
        else keep |= 0xFFFFFF00u;
        if ((flags & eGfxClear_Stencil) && info.mbStencil) value |= stencil & 0xFFu;
        else keep |= 0xFFu;
        // Both parts are kept, so nothing would change; a stencil-only clear of a format without
        // stencil ends here.
        if (keep == 0xFFFFFFFFu) return;
        std::memcpy(texel, &value, 4);
        break;
    }
    default: return;
    }
    const size_t bytes = info.mBlockBytes;
    const size_t width = size_t(right - left);
    // Whole rows that follow each other are one run.
    const bool oneRun = width * bytes == level.mPitch;
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* first = level.mBytes.data() + size_t(y) * level.mPitch + size_t(left) * bytes;
        if (keep != 0) {
            uint32_t value = 0;
            std::memcpy(&value, texel, 4);
            for (size_t x = 0; x < width; ++x) {
                uint32_t old = 0;
                std::memcpy(&old, first + x * 4, 4);
                // The kept bits are 0 in `value`, so the OR cannot disturb them: a stencil clear
                // to 5 turns 0x12345601 into 0x12345605.
                old = (old & keep) | value;
                std::memcpy(first + x * 4, &old, 4);
            }
            continue;
        }
        std::memcpy(first, texel, bytes);
        // The run covers full rows without gaps, so the first texel is doubled through all of them
        // and the row loop ends.
        if (oneRun) {
            RepeatFirstTexel(first, bytes, width * size_t(bottom - top));
            break;
        }
        RepeatFirstTexel(first, bytes, width);
    }
}

bool GfxReadLevel(const GfxMemoryLevel& level, GfxImage& image) {
    image.mWidth = level.mWidth;
    image.mHeight = level.mHeight;
    // Sized and zeroed before the format check, so a false return still leaves an image of the
    // level's dimensions.
    image.mPixels.assign(size_t(level.mWidth) * level.mHeight * 4, 0);
    const bool argb = level.mFormat == eGfxFormat_A8R8G8B8 || level.mFormat == eGfxFormat_X8R8G8B8;
    if (!argb) return false;
    for (uint32_t y = 0; y < level.mHeight; ++y) {
        const uint8_t* row = level.mBytes.data() + size_t(y) * level.mPitch;
        for (uint32_t x = 0; x < level.mWidth; ++x) {
            uint8_t* out = image.mPixels.data() + (size_t(y) * level.mWidth + x) * 4;
            // Stored B, G, R, A.
            out[0] = row[x * 4 + 2];
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4 + 0];
            // The fourth byte of X8R8G8B8 is not alpha, so it is ignored and the pixel reads as
            // opaque.
            out[3] = level.mFormat == eGfxFormat_X8R8G8B8 ? 255 : row[x * 4 + 3];
        }
    }
    return true;
}
