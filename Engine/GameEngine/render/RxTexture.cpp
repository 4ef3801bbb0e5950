/*
 * Creates textures on the device, gives the CPU access to their levels, and streams levels in from
 * files, smallest first. Locks go straight to a device surface when the formats agree, and through
 * a staging buffer and the converter otherwise. Reading a file only fills the region table and
 * keeps a sub-stream of the pixel bytes; requests then raise a target number of surfaces, and
 * batches are read, uploaded and chained until the target is met. mNumSurfacesLoaded, mNextRegion
 * and mUploadedBytes advance together through that table, so its order is the loading order. One
 * lock is held at a time, shared between callers and the streaming code. Off the rendering thread,
 * device objects go to deferred release and loads are left as a wish.
 */
#include "GameEngine/render/RxTexture.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxTextureConvert.h"
#include "GameEngine/render/RxVertexSampleData.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStream.h"
#include "Host/gfx/GfxDevice.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

namespace {

// Device objects released off the thread that draws wait in the deferred releases like any resource.
class DeviceObjectHolder final : public RxRenderResource {
public:
    // The holder shares ownership of the objects, so they live until the holder itself is deleted.
    std::shared_ptr<GfxSurface> mpSurface;
    std::shared_ptr<GfxTexture> mpTexture;
};

// The fallback for depth formats missing from the device's own table. The two PCF depth formats
// are not covered and give unknown.
GfxFormat DirectDepthFormat(int32_t format) {
    switch (format) {
    case eSurface_Depth16: return eGfxFormat_D16;
    case eSurface_Depth24: return eGfxFormat_D24X8;
    case eSurface_DepthStencil32: return eGfxFormat_D24S8;
    default: return eGfxFormat_Unknown;
    }
}

// Rounds up to whole bytes. Columns are blocks, not pixels: 4 columns of 64 bits make 32 bytes.
uint32_t RowBytesOf(const RxTextureFormatInfo& info, uint32_t columns) { return (info.mBitsPerBlock * columns + 7) / 8; }

// Partial blocks at the edges count as whole ones: 10 x 6 pixels in 4 x 4 blocks make 3 columns
// and 2 rows.
void BlockGrid(int32_t format, uint32_t width, uint32_t height, uint32_t& columns, uint32_t& rows) {
    const RxTextureFormatInfo info = FormatBlockInfo(format);
    columns = (width + info.mBlockWidth - 1) / info.mBlockWidth;
    rows = (height + info.mBlockHeight - 1) / info.mBlockHeight;
}

// Counts down to 1 x 1 whatever the block size, so 256 x 64 gives 9. That makes it the upper bound
// for a stored level count.
uint32_t FullChainLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

// Surfaces in the default pool can't be locked by the CPU unless they were made dynamic; other
// pools can.
bool Lockable(const GfxSurfaceDesc& desc) { return desc.mPool != eGfxPool_Default || (desc.mUsage & eGfxUsage_Dynamic); }

// Without a running frame manager there is no separate drawing thread, so whichever thread calls
// counts as the one that draws.
bool IsRenderingThread() { return !RenderFrameManager::IsRunning() || RenderFrameManager::IsRenderThread(); }

// Converts between two surfaces' pixels; DXT5A and DXT5 exchange their blocks as they are.
bool ConvertPixels(int32_t toFormat, uint8_t* to, uint32_t toPitch, int32_t fromFormat, const uint8_t* from,
                   uint32_t fromPitch, uint32_t width, uint32_t height) {
    if ((fromFormat == eSurface_DXT5A && toFormat == eSurface_DXT5) ||
        (fromFormat == eSurface_DXT5 && toFormat == eSurface_DXT5A)) {
        // Both formats use 4 x 4 blocks, so the loop goes by block rows, each side with its own
        // pitch because their blocks differ in size. A 10 x 6 image has 2 rows of 3 blocks.
        const uint32_t blocks = (width + 3) / 4;
        for (uint32_t row = 0; row < (height + 3) / 4; ++row) {
            if (toFormat == eSurface_DXT5)
                ExpandAti1ToDxt5(to + size_t(row) * toPitch, from + size_t(row) * fromPitch, blocks);
            else
                PackDxt5ToAti1(to + size_t(row) * toPitch, from + size_t(row) * fromPitch, blocks);
        }
        return true;
    }
    return ConvertSurface(toFormat, to, toPitch, fromFormat, from, fromPitch, width, height);
}

} // namespace

// ---- Formats --------------------------------------------------------------------------------------------------

GfxFormat SurfaceToGfxFormat(int32_t format) {
    switch (format) {
    case eSurface_ARGB8: return eGfxFormat_A8R8G8B8;
    case eSurface_ARGB16: return eGfxFormat_A16B16G16R16;
    case eSurface_RGB565: return eGfxFormat_R5G6B5;
    case eSurface_ARGB1555: return eGfxFormat_A1R5G5B5;
    case eSurface_ARGB4: return eGfxFormat_A4R4G4B4;
    case eSurface_ARGB2101010: return eGfxFormat_A2R10G10B10;
    case eSurface_A8: return eGfxFormat_A8;
    case eSurface_L8: return eGfxFormat_L8;
    case eSurface_AL8: return eGfxFormat_A8L8;
    case eSurface_L16: return eGfxFormat_L16;
    case eSurface_RG16: return eGfxFormat_G16R16;
    case eSurface_R16F: return eGfxFormat_R16F;
    case eSurface_RG16F: return eGfxFormat_G16R16F;
    case eSurface_RGBA16F: return eGfxFormat_A16B16G16R16F;
    case eSurface_R32F: return eGfxFormat_R32F;
    case eSurface_RG32F: return eGfxFormat_G32R32F;
    case eSurface_RGBA32F: return eGfxFormat_A32B32G32R32F;
    // The PCF formats share a device format with the plain depth ones, so GfxToSurfaceFormat gives
    // back eSurface_Depth16 or eSurface_Depth24 for them.
    case eSurface_DepthPCF16: case eSurface_Depth16: return eGfxFormat_D16;
    case eSurface_DepthPCF24: case eSurface_Depth24: return eGfxFormat_D24X8;
    case eSurface_DepthStencil32: return eGfxFormat_D24S8;
    case eSurface_DXT1: return eGfxFormat_DXT1;
    case eSurface_DXT3: return eGfxFormat_DXT3;
    case eSurface_DXT5: return eGfxFormat_DXT5;
    case eSurface_DXT5A: return eGfxFormat_ATI1;
    case eSurface_DXN: return eGfxFormat_ATI2;
    // This number has no name in RxSurfaceFormat. The way back turns the device format into
    // eSurface_ARGB8, not into 128.
    case 128: return eGfxFormat_X8R8G8B8;
    default: return eGfxFormat_Unknown;
    }
}

int32_t GfxToSurfaceFormat(GfxFormat format) {
    switch (format) {
    case eGfxFormat_A8R8G8B8: case eGfxFormat_X8R8G8B8: return eSurface_ARGB8;
    case eGfxFormat_R5G6B5: return eSurface_RGB565;
    case eGfxFormat_A1R5G5B5: return eSurface_ARGB1555;
    case eGfxFormat_A4R4G4B4: return eSurface_ARGB4;
    case eGfxFormat_A8: return eSurface_A8;
    case eGfxFormat_A2R10G10B10: return eSurface_ARGB2101010;
    case eGfxFormat_G16R16: return eSurface_RG16;
    case eGfxFormat_A16B16G16R16: return eSurface_ARGB16;
    case eGfxFormat_L8: return eSurface_L8;
    case eGfxFormat_A8L8: return eSurface_AL8;
    case eGfxFormat_L16: return eSurface_L16;
    case eGfxFormat_D16: return eSurface_Depth16;
    case eGfxFormat_D24X8: return eSurface_Depth24;
    case eGfxFormat_D24S8: return eSurface_DepthStencil32;
    case eGfxFormat_A32B32G32R32F: return eSurface_RGBA32F;
    // Beyond the reverse map of the original table: our staging converts these too.
    case eGfxFormat_R16F: return eSurface_R16F;
    case eGfxFormat_G16R16F: return eSurface_RG16F;
    case eGfxFormat_A16B16G16R16F: return eSurface_RGBA16F;
    case eGfxFormat_R32F: return eSurface_R32F;
    case eGfxFormat_G32R32F: return eSurface_RG32F;
    case eGfxFormat_DXT1: return eSurface_DXT1;
    case eGfxFormat_DXT3: return eSurface_DXT3;
    case eGfxFormat_DXT5: return eSurface_DXT5;
    case eGfxFormat_ATI1: return eSurface_DXT5A;
    case eGfxFormat_ATI2: return eSurface_DXN;
    default: return eSurface_Unknown;
    }
}

uint64_t MipChainBytes(int32_t layout, int32_t format, uint32_t width, uint32_t height, uint32_t levels) {
    const RxTextureFormatInfo info = FormatBlockInfo(format);
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        // Each level is rounded up to whole bytes, from bits per pixel and without padding to
        // blocks, so this is a size for the memory counters and not for an upload buffer. A 4 x 4
        // image of 32 bits with 3 levels gives 64 + 16 + 4 = 84 bytes, and 504 as a cube.
        bytes += (uint64_t(width) * height * info.mBitsPerPixel + 7) / 8;
        // Ends at 1 x 1 even when more levels were asked for.
        if (width == 1 && height == 1) break;
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return layout == eTextureLayout_Cube ? bytes * 6 : bytes;
}

// ---- Device objects -------------------------------------------------------------------------------------------

uint32_t RxTexture_D3D::FirstLoadedMip() const {
    // The result counts within the allocated levels, not the full chain. With 9 allocated and 3
    // loaded it is 6, with none loaded it is 8, the smallest level. For a cube 13 loaded surfaces
    // make 2 complete levels, and the started third one is left out. The two clamps keep the
    // subtraction from wrapping.
    const uint32_t allocated = std::max(mNumMipLevelsAllocated, 1u);
    return std::min(allocated - std::min(allocated, mNumSurfacesLoaded / FaceCount()), allocated - 1);
}

std::shared_ptr<GfxSurface> RxTexture_D3D::GetSurface(uint32_t level, uint32_t face) const {
    if (level >= mNumMipLevels) return nullptr;
    if (level == 0 && mpDeviceSurface) return mpDeviceSurface;
    if (!mpDeviceTexture) return nullptr;
    // While a chain is still growing, the device texture lacks the largest levels, and its level 0
    // is a later level of the full chain. With 9 levels and 6 allocated, levels 0 to 2 have no
    // surface and level 5 is device level 2.
    const uint32_t missing = mNumMipLevels > mNumMipLevelsAllocated ? mNumMipLevels - mNumMipLevelsAllocated : 0;
    if (level < missing) return nullptr;
    return mpDeviceTexture->GetFaceSurface(face, level - missing);
}

// Takes the level counts and the layout from the texture, but leaves size and format to the
// caller. A null texture just drops the old one and leaves the counts as they were.
void RxTexture_D3D::SetDeviceTexture(std::shared_ptr<GfxTexture> texture) {
    mpDeviceTexture = std::move(texture);
    if (mpDeviceTexture) {
        mNumMipLevels = mNumMipLevelsAllocated = mpDeviceTexture->GetLevelCount();
        mTextureLayout = mpDeviceTexture->GetFaceCount() == 6 ? eTextureLayout_Cube : eTextureLayout_2D;
    }
}

void RxTexture_D3D::ReleaseDeviceObjects() {
    if (mpDeviceSurface || mpDeviceTexture) {
        // Frames already handed over may still draw with these objects. They move into a holder
        // with this texture's last-used frame, set before the release, so that the deferred
        // deletion waits for that frame.
        if (!IsRenderingThread()) {
            if (DeviceObjectHolder* holder = EngineNew<DeviceObjectHolder>()) {
                holder->mpSurface = std::move(mpDeviceSurface);
                holder->mpTexture = std::move(mpDeviceTexture);
                holder->SetLastUsedFrame(GetLastUsedFrame());
                RxRenderResource::Release(holder);
            }
        }
        // Does nothing after a move into the holder. It drops the objects on the rendering thread,
        // or when no holder could be made.
        mpDeviceSurface.reset();
        mpDeviceTexture.reset();
    }
    // The byte count falls to zero at once, also when the objects themselves wait in a holder.
    SetSize(0);
}

// This texture's own objects go first, so the other one is left holding none. Sizes and
// descriptions are not exchanged; the caller moves them.
void RxTexture_D3D::SwapDeviceObjects(RxTexture_D3D& other) {
    ReleaseDeviceObjects();
    std::swap(mpDeviceSurface, other.mpDeviceSurface);
    std::swap(mpDeviceTexture, other.mpDeviceTexture);
}

void RxTexture_D3D::WrapSurface(const std::shared_ptr<GfxSurface>& surface) {
    ReleaseDeviceObjects();
    mpDeviceSurface = surface;
    // A null surface leaves the wrapper without device objects and with its old description. With
    // a real one the size stays at the 0 that the release set, so a wrapped surface adds nothing
    // to the memory counters.
    if (!surface) return;
    const GfxSurfaceDesc desc = surface->GetDesc();
    mWidth = desc.mWidth;
    mHeight = desc.mHeight;
    mSurfaceFormat = GfxToSurfaceFormat(desc.mFormat);
    mTextureLayout = eTextureLayout_2D;
    mNumMipLevels = mNumMipLevelsAllocated = mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = 1;
    mAccess = eAccess_WriteOnly;
    mSurfaceGamma = eSurfaceGamma_sRGB;
    mResourceUsage = eResourceUsage_RenderTarget;
}

bool RxTexture_D3D::CreateDeviceTexture(const RxTextureCreateParams& params) {
    GfxDevice* gfx = RenderDevice::GetGfxDevice();
    const GfxFormat depthFormat = DirectDepthFormat(params.mFormat);
    // Scratch memory isn't limited to formats the device can sample, so system textures use the
    // fixed mapping. Other usages take the format the device chose for this one.
    const GfxFormat deviceFormat = params.mUsage == eResourceUsage_System ? SurfaceToGfxFormat(params.mFormat)
                                                                         : RenderDevice::GetDeviceFormat(params.mFormat);
    if (!gfx || (deviceFormat == eGfxFormat_Unknown && depthFormat == eGfxFormat_Unknown)) return false;
    GfxTextureDesc desc;
    switch (params.mUsage) {
    case eResourceUsage_Dynamic:
        desc.mUsage = eGfxUsage_Dynamic;
        desc.mPool = eGfxPool_Default;
        break;
    case eResourceUsage_System: desc.mPool = eGfxPool_Scratch; break;
    case eResourceUsage_RenderTarget:
        // The depth formats are the contiguous numbers 48 to 52, and the range test relies on
        // that.
        desc.mUsage = params.mFormat >= eSurface_DepthPCF16 && params.mFormat <= eSurface_DepthStencil32
                          ? uint32_t(eGfxUsage_DepthStencil)
                          : uint32_t(eGfxUsage_RenderTarget);
        desc.mPool = eGfxPool_Default;
        break;
    // An extended Direct3D 9 device has no managed pool, so static textures go to the default pool
    // there.
    default: desc.mPool = gfx->IsExtended() ? eGfxPool_Default : eGfxPool_Managed; break;
    }
    const RxTextureFormatInfo info = FormatBlockInfo(params.mFormat);
    // The top level must consist of whole blocks: 10 x 6 in 4 x 4 blocks is created as 12 x 8.
    // mWidth and mHeight below keep the size that was asked for.
    const uint32_t width = (uint32_t(params.mWidth) + info.mBlockWidth - 1) / info.mBlockWidth * info.mBlockWidth;
    const uint32_t height = (uint32_t(params.mHeight) + info.mBlockHeight - 1) / info.mBlockHeight * info.mBlockHeight;
    const uint32_t levels = params.mMipCount ? params.mMipCount : 1;
    const GfxFormat made = deviceFormat != eGfxFormat_Unknown ? deviceFormat : depthFormat;
    // Counted in the format really made, which may differ from the one asked for.
    const uint64_t bytes = MipChainBytes(params.mLayout, GfxToSurfaceFormat(made), width, height, levels);
    desc.mKind = params.mLayout == eTextureLayout_Cube ? eGfxTexture_Cube : eGfxTexture_2D;
    desc.mWidth = width;
    desc.mHeight = params.mLayout == eTextureLayout_Cube ? width : height;
    desc.mLevels = levels;
    desc.mFormat = made;
    GfxResult result = eGfxResult_Ok;
    bool ok = true;
    if (deviceFormat != eGfxFormat_Unknown) {
        // Other layouts create no device object and still pass, with their description and byte
        // count recorded.
        if (params.mLayout == eTextureLayout_2D || params.mLayout == eTextureLayout_Cube) {
            mpDeviceTexture = gfx->CreateTexture(desc, &result);
            ok = mpDeviceTexture && result == eGfxResult_Ok;
        }
    } else {
        // A depth format the device's table lacks: a bare depth surface.
        desc.mLevels = 1;
        desc.mUsage = eGfxUsage_DepthStencil;
        desc.mPool = eGfxPool_Default;
        std::shared_ptr<GfxTexture> depth = gfx->CreateTexture(desc, &result);
        mpDeviceSurface = depth && result == eGfxResult_Ok ? depth->GetSurface(0) : nullptr;
        ok = mpDeviceSurface != nullptr;
    }
    // The description members are not written yet at this point. The failed size is added to the
    // shortfall, capped at 32 bits.
    if (!ok) {
        mpDeviceSurface.reset();
        mpDeviceTexture.reset();
        RenderShortfall::AddDevice(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
        return false;
    }
    mTextureLayout = params.mLayout;
    mSurfaceFormat = params.mFormat;
    mResourceUsage = params.mUsage;
    mAccess = params.mAccess;
    mSurfaceGamma = params.mGamma;
    mWidth = params.mWidth;
    mHeight = params.mHeight;
    // The allocated and loaded counts are left to the caller, because a chain can also be filled
    // later.
    mNumMipLevels = levels;
    SetSize(bytes);
    return true;
}

// Makes room for at least the given number of levels, counted from the smallest, by building a
// larger texture and copying the old levels over. Answers true when there is already room, and
// false without a device or when creation fails, in which case the old texture stays in place.
bool RxTexture_D3D::GrowMipChain(uint32_t levels) {
    GfxDevice* gfx = RenderDevice::GetGfxDevice();
    const GfxFormat deviceFormat = RenderDevice::GetDeviceFormat(mSurfaceFormat);
    if (!gfx || deviceFormat == eGfxFormat_Unknown) return false;
    const uint32_t edge = GfxGetFormatInfo(deviceFormat).mbCompressed ? 4 : 1;
    uint32_t width = (mWidth + edge - 1) / edge * edge, height = (mHeight + edge - 1) / edge * edge;
    uint32_t leftOut = 0;
    const uint32_t skip = mNumMipLevels > levels ? mNumMipLevels - levels : 0;
    // Leaves out the large levels not needed yet, but a compressed texture's top level must keep
    // sides divisible by 4. For 256 x 256 compressed with 9 levels and 2 asked for, halving stops
    // at 4 x 4: 6 levels are left out and 3 are allocated.
    while (leftOut < skip) {
        const uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
        if (w % edge || h % edge) break;
        width = w;
        height = h;
        ++leftOut;
    }
    const uint32_t count = mNumMipLevels - leftOut;
    if (mNumMipLevelsAllocated >= count || mNumMipLevelsAllocated == mNumMipLevels) return true;
    const uint64_t bytes = MipChainBytes(mTextureLayout, GfxToSurfaceFormat(deviceFormat), width, height, count);
    if (mTextureLayout != eTextureLayout_2D && mTextureLayout != eTextureLayout_Cube) {
        mNumMipLevelsAllocated = count;
        SetSize(bytes);
        return true;
    }
    const bool cube = mTextureLayout == eTextureLayout_Cube;
    GfxTextureDesc desc;
    desc.mKind = cube ? eGfxTexture_Cube : eGfxTexture_2D;
    desc.mWidth = width;
    desc.mHeight = cube ? width : height;
    desc.mLevels = count;
    desc.mFormat = deviceFormat;
    desc.mPool = gfx->IsExtended() ? eGfxPool_Default : eGfxPool_Managed;
    GfxResult result = eGfxResult_Ok;
    std::shared_ptr<GfxTexture> grown = gfx->CreateTexture(desc, &result);
    if (!grown || result != eGfxResult_Ok) {
        RenderShortfall::AddDevice(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)));
        return false;
    }
    // The loaded levels move over, smallest first, every face of a cube.
    const std::shared_ptr<GfxTexture>& old = mpDeviceTexture;
    for (uint32_t face = 0; old && face < FaceCount(); ++face) {
        for (uint32_t i = 0; i < mNumMipLevelsAllocated && i < count; ++i) {
            GfxLockedRect from;
            // Levels are matched from the small end, since growth adds larger ones in front. From
            // 3 levels to 5, old level 2 becomes 4, 1 becomes 3 and 0 becomes 2.
            const uint32_t oldLevel = mNumMipLevelsAllocated - 1 - i, newLevel = count - 1 - i;
            if (old->LockFace(face, oldLevel, from, nullptr, eGfxLock_ReadOnly) != eGfxResult_Ok) continue;
            grown->WriteFace(face, newLevel, nullptr, from.mpBits, from.mPitch);
            old->UnlockFace(face, oldLevel);
        }
    }
    // `old` refers to this very member, so it must not be read as the old texture after this line.
    mpDeviceTexture = std::move(grown);
    mNumMipLevelsAllocated = count;
    SetSize(bytes);
    return true;
}

bool RxTexture_D3D::LockSurface(RxTextureLock& lock, const RxTextureLockRequest& request) {
    const std::shared_ptr<GfxSurface> surface = GetSurface(uint32_t(request.mMipLevel), uint32_t(request.mFace));
    if (!surface) {
        lock.Clear();
        return false;
    }
    const RxTextureFormatInfo info = FormatBlockInfo(request.mFormat);
    const GfxFormat wanted = SurfaceToGfxFormat(request.mFormat);
    const GfxSurfaceDesc desc = surface->GetDesc();
    const uint32_t columns = (desc.mWidth + info.mBlockWidth - 1) / info.mBlockWidth;
    const uint32_t rows = (desc.mHeight + info.mBlockHeight - 1) / info.mBlockHeight;
    const uint32_t rowBytes = RowBytesOf(info, columns);
    lock.Clear();
    // The direct way needs a lockable surface that stores exactly the requested format. Anything
    // else is staged.
    if (Lockable(desc) && wanted == desc.mFormat && wanted != eGfxFormat_Unknown) {
        GfxLockedRect locked;
        // Write-only: the caller gives the level anew, so what it held need not be kept.
        const uint32_t flags = !request.mbWrite ? uint32_t(eGfxLock_ReadOnly) : request.mbRead ? 0u : uint32_t(eGfxLock_Discard);
        if (surface->Lock(locked, nullptr, flags) != eGfxResult_Ok) return false;
        lock.mpData = static_cast<uint8_t*>(locked.mpBits);
        lock.mPitch = int32_t(locked.mPitch);
        // For these two formats the pitch is worked out from the block columns rather than taken
        // from the device's lock.
        if (desc.mFormat == eGfxFormat_ATI1 || desc.mFormat == eGfxFormat_ATI2) lock.mPitch = int32_t(rowBytes);
    } else {
        // Staged: our converter goes between the requested format and the surface's.
        const uint64_t size = uint64_t(rowBytes) * rows;
        // The allocator takes a 32-bit size, so a larger one is refused before the cast could cut
        // it. The 8 extra bytes are split, 4 before the pixels and 4 after them.
        if (size + 8 > UINT32_MAX) return false;
        uint8_t* staging = static_cast<uint8_t*>(LockedHeap::Alloc(uint32_t(size + 8), 16));
        if (!staging) return false;
        // A write-only caller that leaves texels untouched thus uploads zeros, not leftover
        // memory.
        std::memset(staging, 0, size_t(size + 8));
        lock.mpStaging = staging;
        lock.mpData = staging + 4;
        lock.mPitch = int32_t(rowBytes);
        if (request.mbRead && Lockable(desc)) {
            GfxLockedRect locked;
            if (surface->Lock(locked, nullptr, eGfxLock_ReadOnly) == eGfxResult_Ok) {
                ConvertPixels(request.mFormat, lock.mpData, rowBytes, GfxToSurfaceFormat(desc.mFormat),
                              static_cast<const uint8_t*>(locked.mpBits), locked.mPitch, desc.mWidth, desc.mHeight);
                // A staged lock doesn't keep the device surface locked; the surface is locked
                // again when the changes are written back.
                surface->Unlock();
            }
        }
    }
    // The lock carries level, face, format and mode, which is what UnlockSurface needs to find the
    // surface again and convert back.
    lock.mFormat = request.mFormat;
    lock.mMipLevel = request.mMipLevel;
    lock.mFace = request.mFace;
    lock.mSurfaceCount = 1;
    lock.mBlockColumns = int32_t(columns);
    lock.mBlockRows = int32_t(rows);
    lock.mBitsPerBlock = int32_t(info.mBitsPerBlock);
    lock.mbRead = request.mbRead;
    lock.mbWrite = request.mbWrite;
    return lock.mpData != nullptr;
}

void RxTexture_D3D::UnlockSurface(RxTextureLock& lock) {
    // The surface is looked up anew, so the level counts must not change between lock and unlock,
    // or another surface would be found.
    const std::shared_ptr<GfxSurface> surface = GetSurface(uint32_t(lock.mMipLevel), uint32_t(lock.mFace));
    if (lock.mpStaging) {
        if (lock.mbWrite && surface) {
            const GfxSurfaceDesc desc = surface->GetDesc();
            GfxLockedRect locked;
            if (surface->Lock(locked, nullptr, 0) == eGfxResult_Ok) {
                ConvertPixels(GfxToSurfaceFormat(desc.mFormat), static_cast<uint8_t*>(locked.mpBits), locked.mPitch,
                              lock.mFormat, lock.mpData, uint32_t(lock.mPitch), desc.mWidth, desc.mHeight);
                surface->Unlock();
            }
        }
        // Freed with or without a surface to write to. The pointer stays in the lock, so the
        // caller must clear or discard it.
        LockedHeap::Free(lock.mpStaging);
    } else if (surface) {
        surface->Unlock();
    }
    // Lets the device sample from the largest level that is complete. Extended devices are left
    // out, as their textures aren't in the managed pool, where a level-of-detail limit applies.
    if (lock.mbWrite && mpDeviceTexture) {
        GfxDevice* gfx = RenderDevice::GetGfxDevice();
        if (!gfx || !gfx->IsExtended()) mpDeviceTexture->SetLod(FirstLoadedMip());
    }
}

bool RxTexture_D3D::WriteSurface(uint32_t level, uint32_t face, const uint8_t* data, uint32_t pitch, uint64_t size) {
    const std::shared_ptr<GfxSurface> surface = GetSurface(level, face);
    if (!surface || !data) return false;
    const RxTextureFormatInfo info = FormatBlockInfo(mSurfaceFormat);
    const GfxSurfaceDesc desc = surface->GetDesc();
    const uint32_t columns = (desc.mWidth + info.mBlockWidth - 1) / info.mBlockWidth;
    const uint32_t rows = (desc.mHeight + info.mBlockHeight - 1) / info.mBlockHeight;
    const uint32_t rowBytes = RowBytesOf(info, columns);
    // The caller's rows stay inside its bytes.
    if (info.mBitsPerBlock == 0 || rows == 0 || pitch < rowBytes || uint64_t(pitch) * (rows - 1) + rowBytes > size)
        return false;
    const std::shared_ptr<GfxTexture>& texture = mpDeviceTexture;
    const GfxFormat own = SurfaceToGfxFormat(mSurfaceFormat);
    bool ok = false;
    if (texture && own != eGfxFormat_Unknown && own == desc.mFormat) {
        const uint32_t missing = mNumMipLevels > mNumMipLevelsAllocated ? mNumMipLevels - mNumMipLevelsAllocated : 0;
        // WriteFace counts levels within the device texture, so the missing large ones are
        // subtracted. GetSurface has already refused levels below that, so the result can't go
        // negative.
        ok = texture->WriteFace(face, level - missing, nullptr, data, pitch) == eGfxResult_Ok;
    } else {
        // The device keeps another format: the rows are converted into the level as it locks.
        GfxLockedRect locked;
        if (surface->Lock(locked, nullptr, eGfxLock_Discard) != eGfxResult_Ok) return false;
        ok = locked.mpBits && ConvertPixels(GfxToSurfaceFormat(desc.mFormat), static_cast<uint8_t*>(locked.mpBits),
                                            locked.mPitch, mSurfaceFormat, data, pitch, desc.mWidth, desc.mHeight);
        surface->Unlock();
    }
    if (ok && texture) {
        GfxDevice* gfx = RenderDevice::GetGfxDevice();
        if (!gfx || !gfx->IsExtended()) texture->SetLod(FirstLoadedMip());
    }
    return ok;
}

// ---- The texture ----------------------------------------------------------------------------------------------

RxTexture::RxTexture() { mSamplerState.mData = RxSamplerStateBlock::DefaultWord() ? RxSamplerStateBlock::DefaultWord() : 0x111u; }

RxTexture::~RxTexture() {
    // A texture unloaded straight through its description (not released) may still wait in the frame's queue
    // for its levels: the request goes with it.
    if (ThreadContext::Index() == ThreadContext::kMainIndex) RenderFrameManager::ForgetInCurrentUpdateQueue(this);
    // Cancelling the streaming batch comes first, inside this call, since the batch may still use
    // the region bytes that the next line lets go.
    ReleaseDeviceData();
    DropRegionData();
}

void RxTexture::OnReleaseRequested() {
    // The callbacks are cleared after they ran, so a later ReleaseDeviceData finds none and they
    // aren't called twice.
    mDeletedCallbacks.Call(this, TypeDescriptionOf<RxTexture>());
    mDeletedCallbacks.Clear();
}

RxTexture* RxTexture::CreateSurfaceWrapper(const std::shared_ptr<GfxSurface>& surface) {
    if (!surface) return nullptr;
    RxTexture* texture = EngineNew<RxTexture>();
    if (!texture) return nullptr;
    // The wrapper shares the surface with its owner. The caller gets the new texture and has to
    // release it.
    texture->WrapSurface(surface);
    return texture;
}

bool RxTexture::Create(const RxTextureCreateParams& params) {
    if (params.mWidth == 0 || params.mHeight == 0) return false;
    // A mip count of 0 asks for the full chain of the format, and a larger one than that is cut:
    // 256 x 64 plain has 7, so 3 gives 3 and 20 gives 7.
    uint32_t levels = MipCountForFormat(RxSurfaceFormat(params.mFormat), params.mWidth, params.mHeight);
    if (params.mMipCount > 0) levels = std::min<uint32_t>(levels, params.mMipCount);
    // The old objects go before the new ones are made, so a failed creation leaves the texture
    // without either.
    ReleaseDeviceObjects();
    SetCategory(params.mUsage == eResourceUsage_RenderTarget ? eRenderResource_RenderTarget : eRenderResource_MiscTexture);
    RxTextureCreateParams made = params;
    made.mMipCount = uint16_t(levels);
    if (!CreateDeviceTexture(made)) return false;
    mNumMipLevelsAllocated = levels;
    // Everything counts as loaded from the start, although the contents are still to be written,
    // so streaming sees nothing left to do.
    mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = levels * FaceCount();
    return true;
}

uint8_t* RxTexture::Lock(RxTextureLock& lock, const RxTextureLockRequest& request) {
    // A load that another thread wished for is done first, on the thread that may do it.
    if (IsRenderingThread()) HonourPendingLoad();
    // A reader wants the levels that streaming hasn't brought yet. Off the rendering thread this
    // call just leaves a wish, and the lock goes on with what is there.
    if (request.mbRead && HasStreamData() && DesiredSurfaceCount() != mNumSurfacesLoaded) LoadAllNow();
    // A batch in flight may hold a level locked for its bytes: it lands first.
    if (IsRenderingThread()) WaitStreamRequests();
    // Levels are counted from the small end to see whether they are allocated. With 9 levels and 6
    // allocated, level 2 needs 9 - 2 = 7 and is refused, while level 3 needs 6 and passes.
    if (request.mMipLevel < 0 || request.mFace < 0 || uint32_t(request.mMipLevel) >= mNumMipLevels ||
        mNumMipLevels - uint32_t(request.mMipLevel) > mNumMipLevelsAllocated) {
        lock.Clear();
        return nullptr;
    }
    RxTextureLockRequest asked = request;
    if (asked.mFormat == -1) asked.mFormat = mSurfaceFormat;
    // One flag covers the whole texture, so a second level can't be locked before the first is
    // unlocked, and a surface locked for streaming blocks callers as well.
    if (mbLocked) return nullptr;
    if (!LockSurface(lock, asked)) return nullptr;
    mbLocked = true;
    return lock.mpData;
}

void RxTexture::Unlock(RxTextureLock& lock) {
    // A failed lock has no data: the texture's own lock (a batch's) stays.
    if (!mbLocked || !lock.mpData) return;
    // UnlockSurface reads the lock and frees its staging buffer, so the lock is cleared only
    // afterwards.
    UnlockSurface(lock);
    lock.Clear();
    mbLocked = false;
}

bool RxTexture::WriteLevel(uint32_t level, uint32_t face, const uint8_t* data, uint32_t pitch, uint64_t size) {
    // A batch in flight may hold a level locked for its bytes: it lands first.
    if (IsRenderingThread()) WaitStreamRequests();
    // The same level test as in Lock. It also refuses while any level is locked. The loaded
    // counters are not touched by a write.
    if (mbLocked || level >= mNumMipLevels || face >= FaceCount() || mNumMipLevels - level > mNumMipLevelsAllocated)
        return false;
    return WriteSurface(level, face, data, pitch, size);
}

// The source must be another texture, since Create releases this one's objects before anything is
// read. A source still streaming is loaded by its first read lock.
bool RxTexture::CopyFrom(RxTexture& source, int32_t format, uint32_t mipCount) {
    if (format == -1) format = source.mSurfaceFormat;
    RxTextureCreateParams params;
    params.mLayout = source.mTextureLayout;
    params.mFormat = format;
    params.mGamma = source.mSurfaceGamma;
    params.mUsage = source.mResourceUsage;
    params.mWidth = uint16_t(source.mWidth);
    params.mHeight = uint16_t(source.mHeight);
    // ~0u thus means as many levels as the source has.
    params.mMipCount = uint16_t(std::min(mipCount, source.mNumMipLevels));
    if (!Create(params)) return false;
    // L8 and A8 are both one byte per texel. Reading in the source's own format moves the byte
    // unchanged, where a conversion would treat luminance and alpha as different channels.
    const bool rawBytes = (format == eSurface_L8 && source.mSurfaceFormat == eSurface_A8) ||
                          (format == eSurface_A8 && source.mSurfaceFormat == eSurface_L8);
    bool ok = true;
    for (uint32_t face = 0; face < FaceCount(); ++face)
        for (uint32_t level = 0; level < mNumMipLevels; ++level) {
            RxTextureLockRequest read;
            read.mFormat = rawBytes ? source.mSurfaceFormat : format;
            read.mMipLevel = int32_t(level);
            read.mFace = int32_t(face);
            read.mbRead = true;
            RxTextureLock from, to;
            if (!source.Lock(from, read)) {
                // A level that fails makes the result false, but the others are still copied.
                ok = false;
                continue;
            }
            RxTextureLockRequest write;
            write.mMipLevel = int32_t(level);
            write.mFace = int32_t(face);
            write.mbWrite = true;
            if (Lock(to, write)) {
                const uint32_t rowBytes = (uint32_t(to.mBitsPerBlock) * uint32_t(to.mBlockColumns) + 7) / 8;
                const uint32_t rows = uint32_t(std::min(to.mBlockRows, from.mBlockRows));
                // Each copy takes the smaller of the row and both pitches, so differing row
                // padding can't carry it past either buffer.
                for (uint32_t row = 0; row < rows; ++row)
                    std::memcpy(to.mpData + size_t(row) * to.mPitch, from.mpData + size_t(row) * from.mPitch,
                                std::min<uint32_t>(rowBytes, uint32_t(std::min(from.mPitch, to.mPitch))));
                Unlock(to);
            } else {
                ok = false;
            }
            source.Unlock(from);
        }
    mName = source.mName;
    mType = source.mType;
    mAlphaMode = source.mAlphaMode;
    mColorMode = source.mColorMode;
    mSamplerState = source.mSamplerState;
    return ok;
}

// The new image is built in a temporary and taken over only when every level was copied, so a
// failure leaves this texture's image as it was.
bool RxTexture::ConvertFormat(int32_t format) {
    if (format == mSurfaceFormat) return true;
    RxTexture* temporary = EngineNew<RxTexture>();
    if (!temporary) return false;
    const bool ok = temporary->CopyFrom(*this, format, ~0u);
    if (ok) TakeDeviceData(*temporary);
    EngineDelete(temporary);
    return ok;
}

void RxTexture::TakeDeviceData(RxTexture& other) {
    // Batches in flight may hold a surface locked and refer to the counters, so both textures must
    // be quiet before anything changes hands.
    CancelStreamRequests();
    other.CancelStreamRequests();
    SwapDeviceObjects(other);
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mNumMipLevels = other.mNumMipLevels;
    mResourceUsage = other.mResourceUsage;
    mTextureLayout = other.mTextureLayout;
    mSurfaceFormat = other.mSurfaceFormat;
    mSurfaceGamma = other.mSurfaceGamma;
    mNumMipLevelsAllocated = other.mNumMipLevelsAllocated;
    mNumSurfacesLoaded = other.mNumSurfacesLoaded;
    mNumSurfacesRequested = other.mNumSurfacesRequested;
    mNumSurfacesRequired = other.mNumSurfacesRequired;
    mAlphaMode = other.mAlphaMode;
    mColorMode = other.mColorMode;
    // The size moves with the objects.
    SetSize(other.GetSize());
    // The stored regions describe the replaced image; streaming from them would write old levels
    // into the new one.
    DropRegionData();
    mRegions.clear();
    mUploadedBytes = 0;
    mNextRegion = mRequestedUpTo = 0;
    // Leaves the other texture without size or format, ready to be deleted.
    other.ReleaseDeviceData();
}

void RxTexture::DropRegionData() {
    // The flag is cleared before the pointer, the reverse of ReadRegions, which sets the pointer
    // and then the flag. The region table itself stays.
    mbHasRegionData.store(false, std::memory_order_release);
    mpRegionData = nullptr;
}

void RxTexture::ReleaseDeviceData() {
    if (!IsRenderingThread()) {
        mDeletedCallbacks.Call(this, TypeDescriptionOf<RxTexture>());
        mDeletedCallbacks.Clear();
        // Frames handed to the thread that draws may still request its levels or draw with it.
        if (ThreadContext::Index() == ThreadContext::kMainIndex) RenderThreadWaitIdle();
    }
    // A batch may hold a surface locked, so it has to end before the device objects are let go.
    CancelStreamRequests();
    ReleaseDeviceObjects();
    mAuxiliary.clear();
    mWidth = mHeight = mNumMipLevels = 0;
    mType = 0;
    mSurfaceFormat = eSurface_Unknown;
}

namespace {

uint8_t ColorByte(float c) {
    // Written as a negated test so that NaN gives 0 as well. Other values are truncated: 0.5 gives
    // 127, not 128.
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return uint8_t(int32_t(c * 255.0f));
}

void WriteTexel(uint8_t* p, const Color& c) {
    // Blue comes first in memory, which is ARGB8 on a little-endian machine. Opaque red is written
    // as 0, 0, 255, 255.
    p[0] = ColorByte(c.b);
    p[1] = ColorByte(c.g);
    p[2] = ColorByte(c.r);
    p[3] = ColorByte(c.a);
}

} // namespace

bool RxTexture::CreateSolidColor(const Color& color) {
    RxTextureCreateParams params;
    params.mGamma = eSurfaceGamma_Linear;
    params.mWidth = params.mHeight = params.mMipCount = 1;
    if (!Create(params)) return false;
    RxTextureLock lock;
    RxTextureLockRequest request;
    request.mbWrite = true;
    if (!Lock(lock, request)) return false;
    WriteTexel(lock.mpData, color);
    Unlock(lock);
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    return true;
}

bool RxTexture::FillToonGradient(const Color& from, const Color& to, int32_t steps) {
    RxTextureCreateParams params;
    params.mWidth = 64;
    params.mHeight = params.mMipCount = 1;
    if (!Create(params)) return false;
    RxTextureLock lock;
    RxTextureLockRequest request;
    request.mbWrite = true;
    if (!Lock(lock, request)) return false;
    Color step(to.r - from.r, to.g - from.g, to.b - from.b, to.a - from.a);
    // The last step must land on the end colour, so n steps have n - 1 increments. With 4 steps
    // each adds a third of the difference, and texels 48 to 63 get the end colour.
    if (steps > 1) {
        const float scale = 1.0f / float(steps - 1);
        step = Color(step.r * scale, step.g * scale, step.b * scale, step.a * scale);
    }
    // Rounded up, so the last step may be narrower: 3 steps give runs of 22, 22 and 20 texels. One
    // step or fewer makes a single run in the start colour. Beyond 64 steps the run stays 1 texel
    // and the end colour isn't reached; 100 steps stop at 63/99 of the way.
    const int32_t run = steps > 0 ? int32_t(std::ceil(64.0f / float(steps))) : 64;
    Color c = from;
    for (int32_t i = 0; i < 64; ++i) {
        WriteTexel(lock.mpData + i * 4, c);
        if (run > 0 && (i + 1) % run == 0) c = Color(c.r + step.r, c.g + step.g, c.b + step.b, c.a + step.a);
    }
    Unlock(lock);
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    return true;
}

// ---- Files ----------------------------------------------------------------------------------------------------

bool RxTexture::AreRegionsValid(const StreamHeader& header, uint64_t bytesLeft) const {
    // Checks the numbers read from the file against each other before any of them sizes a read or
    // a copy. The header, the texture's members and the region table must have been read by then.
    const RxTextureFormatInfo info = FormatBlockInfo(mSurfaceFormat);
    const uint32_t faces = FaceCount();
    if (header.mRegionCount < 0 || header.mAuxDataCount < 0 || header.mTotalDataSize < 0) return false;
    if (header.mRegionCount == 0) return header.mTotalDataSize == 0;
    if (info.mBitsPerBlock == 0 || mWidth == 0 || mHeight == 0 || mWidth > 16384 || mHeight > 16384) return false;
    if (mTextureLayout != eTextureLayout_2D && mTextureLayout != eTextureLayout_Cube) return false;
    // More levels than halving down to 1 x 1 gives would make the size calculations below
    // meaningless.
    if (mNumMipLevels == 0 || mNumMipLevels > FullChainLevels(mWidth, mHeight)) return false;
    if (uint64_t(header.mRegionCount) > uint64_t(mNumMipLevels) * faces) return false;
    uint64_t total = 0;
    for (const RegionStreamHeader& region : mRegions) {
        if (region.mFaceIndex < 0 || uint32_t(region.mFaceIndex) >= faces) return false;
        // One level per region is required because OnStreamRequestDone counts one loaded surface
        // for each region.
        if (region.mMipIndex < 0 || uint32_t(region.mMipIndex) >= mNumMipLevels || region.mMipCount != 1) return false;
        uint32_t width, height, columns, rows;
        ComputeMipDimensions(mWidth, mHeight, uint32_t(region.mMipIndex), width, height);
        BlockGrid(mSurfaceFormat, width, height, columns, rows);
        if (region.mPitch < 0 || uint32_t(region.mPitch) < RowBytesOf(info, columns)) return false;
        // The stored size must match exactly. A 16 x 16 level in 4 x 4 blocks of 64 bits has 4
        // rows with a pitch of at least 32, so 128 bytes at that pitch.
        if (region.mDataSize < 0 || uint64_t(region.mDataSize) != uint64_t(region.mPitch) * rows) return false;
        total += uint64_t(region.mDataSize);
    }
    // Batches are read one after another from a single sub-stream, so the region sizes must add up
    // to the total, and that many bytes must be there.
    return total == uint64_t(header.mTotalDataSize) && total <= bytesLeft;
}

int32_t RxTexture::StreamRegions(MetaStream& stream) {
    if (stream.mMode == eMetaStream_Write) return WriteRegions(stream) ? eMetaOp_Succeed : 0;
    return ReadRegions(stream) ? eMetaOp_Succeed : 3;
}

bool RxTexture::WriteRegions(MetaStream& stream) {
    const uint32_t faces = FaceCount();
    const uint64_t start = stream.StreamPosition();
    StreamHeader header;
    // Sized in advance for every surface, so that the table takes the same room in both passes of
    // WriteHeaders.
    std::vector<RegionStreamHeader> regions(size_t(mNumMipLevels) * faces);
    auto WriteHeaders = [&] {
        stream.Value32(&header.mRegionCount);
        stream.Value32(&header.mAuxDataCount);
        stream.Value32(&header.mTotalDataSize);
        for (RegionStreamHeader& r : regions) {
            stream.Value32(&r.mFaceIndex);
            stream.Value32(&r.mMipIndex);
            stream.Value32(&r.mMipCount);
            stream.Value32(&r.mDataSize);
            stream.Value32(&r.mPitch);
        }
    };
    // The first pass only reserves the space. Counts and sizes are known once the pixels are out,
    // and the second pass overwrites them in place.
    WriteHeaders();
    // The block is written only when there are records, because the reader enters it only for a
    // count above zero.
    if (!mAuxiliary.empty()) {
        stream.EnterBlock();
        for (AuxiliaryData& record : mAuxiliary) {
            stream.ValueSymbol(&record.mType);
            int32_t size = int32_t(record.mData.size());
            stream.Value32(&size);
            if (size) stream.RawBytes(record.mData.data(), uint32_t(size));
        }
        stream.LeaveBlock();
        header.mAuxDataCount = int32_t(mAuxiliary.size());
    }
    const bool async = stream.EnterAsyncSection();
    const RxTextureFormatInfo info = FormatBlockInfo(mSurfaceFormat);
    std::vector<uint8_t> zeros;
    bool ok = true;
    size_t index = 0;
    // Smallest level first, and all faces of a level together. Streaming consumes the table in
    // this order, so a partly loaded texture has its small levels complete.
    for (uint32_t level = mNumMipLevels; level-- > 0;)
        for (uint32_t face = 0; face < faces; ++face, ++index) {
            RxTextureLockRequest request;
            request.mMipLevel = int32_t(level);
            request.mFace = int32_t(face);
            request.mbRead = true;
            RxTextureLock lock;
            if (!Lock(lock, request)) {
                ok = false;
                continue;
            }
            const uint32_t rowBytes = RowBytesOf(info, uint32_t(lock.mBlockColumns));
            // Rows are padded to a multiple of 4 bytes: 10 become 12. The stored pitch doesn't
            // depend on the one the device gave to the lock.
            const uint32_t pitch = (rowBytes + 3) & ~3u;
            RegionStreamHeader& r = regions[index];
            r = RegionStreamHeader{int32_t(face), int32_t(level), 1, int32_t(pitch * uint32_t(lock.mBlockRows)), int32_t(pitch)};
            ++header.mRegionCount;
            header.mTotalDataSize += r.mDataSize;
            if (uint32_t(lock.mPitch) == pitch || lock.mPitch == 0) {
                ok &= stream.RawBytes(lock.mpData, uint32_t(r.mDataSize));
            } else {
                zeros.assign(pitch - rowBytes, 0);
                for (int32_t row = 0; row < lock.mBlockRows; ++row) {
                    ok &= stream.RawBytes(lock.mpData + size_t(row) * size_t(lock.mPitch), rowBytes);
                    if (!zeros.empty()) ok &= stream.RawBytes(zeros.data(), uint32_t(zeros.size()));
                }
            }
            Unlock(lock);
        }
    if (async) stream.LeaveAsyncSection();
    const uint64_t end = stream.StreamPosition();
    // Goes back to fill in the reserved headers, then returns to the end so that whatever is
    // written next doesn't overwrite the pixels.
    stream.SetStreamPosition(start);
    WriteHeaders();
    stream.SetStreamPosition(end);
    return ok;
}

bool RxTexture::ReadRegions(MetaStream& stream) {
    StreamHeader header;
    auto Fail = [&](const char* why) {
        stream.AddError(0, String::Format("Texture \"%s\": %s", mName.c_str(), why));
        mRegions.clear();
        DropRegionData();
        return false;
    };
    if (!stream.Value32(&header.mRegionCount) || !stream.Value32(&header.mAuxDataCount) ||
        !stream.Value32(&header.mTotalDataSize))
        return Fail("the region header is cut short");
    // Sorted by the texture type, which was read with the members before. This happens before any
    // level is created, so their bytes are counted in the right category.
    switch (mType) {
    case 1: case 9: case 10: case 17: SetCategory(eRenderResource_LightmapTexture); break;
    case 2: case 3: case 20: case 22: SetCategory(eRenderResource_NormalmapTexture); break;
    case 8: case 11: SetCategory(eRenderResource_DetailTexture); break;
    case 15: SetCategory(eRenderResource_DiffuseTexture); break;
    case 19: SetCategory(eRenderResource_ParticleTexture); break;
    case 24: SetCategory(eRenderResource_AOTexture); break;
    default: SetCategory(eRenderResource_MiscTexture); break;
    }
    // Every region header takes 20 bytes: a count beyond the bytes there is refused before sizing.
    if (header.mRegionCount < 0 || uint64_t(header.mRegionCount) * 20 > RxStreamBytesAvailable(stream) ||
        uint64_t(header.mRegionCount) > uint64_t(std::max(mNumMipLevels, 1u)) * FaceCount())
        return Fail("the region count does not fit its levels");
    mRegions.assign(size_t(header.mRegionCount), RegionStreamHeader());
    for (RegionStreamHeader& r : mRegions) {
        if (!stream.Value32(&r.mFaceIndex) || !stream.Value32(&r.mMipIndex) || !stream.Value32(&r.mMipCount) ||
            !stream.Value32(&r.mDataSize) || !stream.Value32(&r.mPitch))
            return Fail("a region header is cut short");
        // A stored 0 means one level.
        if (r.mMipCount == 0) r.mMipCount = 1;
    }
    mAuxiliary.clear();
    if (header.mAuxDataCount > 0) {
        stream.EnterBlock();
        for (int32_t i = 0; i < header.mAuxDataCount; ++i) {
            AuxiliaryData record;
            int32_t size = 0;
            // The size is compared with the bytes left before it is used to allocate, so a wrong
            // count can't ask for a huge buffer.
            if (!stream.ValueSymbol(&record.mType) || !stream.Value32(&size) || size < 0 ||
                uint64_t(size) > RxStreamBytesAvailable(stream)) {
                // The block is left before failing, so that the stream's nesting stays balanced
                // for the code that goes on.
                stream.LeaveBlock();
                return Fail("an auxiliary record does not fit its block");
            }
            record.mData.resize(size_t(size));
            if (size && !stream.RawBytes(record.mData.data(), uint32_t(size))) {
                stream.LeaveBlock();
                return Fail("an auxiliary record is cut short");
            }
            mAuxiliary.push_back(std::move(record));
        }
        stream.LeaveBlock();
    }
    const bool async = stream.EnterAsyncSection();
    // Ends any batch of the previous image before the counters it works with are reset.
    CancelStreamRequests();
    mUploadedBytes = 0;
    mNextRegion = mRequestedUpTo = 0;
    ReleaseDeviceObjects();
    mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = mNumMipLevelsAllocated = 0;
    DropRegionData();
    // Runs inside the async section, where the pixel bytes are, so that the available count refers
    // to them.
    const bool valid = AreRegionsValid(header, RxStreamBytesAvailable(stream));
    // Keeps a sub-stream of the pixel bytes. No level is created or read here; that waits for a
    // streaming request.
    if (valid && header.mTotalDataSize > 0) stream.ReadSubStream(&mpRegionData, uint64_t(header.mTotalDataSize));
    // Stored after the pointer, with release order, so a thread that sees the flag also sees the
    // stream.
    mbHasRegionData.store(mpRegionData != nullptr, std::memory_order_release);
    if (async) stream.LeaveAsyncSection();
    if (!valid) return Fail("the region table does not match the image or the bytes there");
    if (header.mTotalDataSize > 0 && !mpRegionData) return Fail("the region bytes cannot be had");
    return true;
}

// ---- Streaming ------------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kStreamBatchBytes = 0x10000;

// Negative requests count as 0. A bias of 0.5 rounds to the nearest number, and a bias of 1 gives
// the next one up, also for whole numbers: 3.0 becomes 4.
uint32_t RoundLevels(float value, float bias) { return uint32_t(std::floor(std::max(value, 0.0f) + bias)); }

} // namespace

uint32_t RxTexture::DesiredSurfaceCount() const {
    uint32_t levels = mNumMipLevels;
    const bool keepsAll = mType == 11 || mType == 12 || mType == 14 || mType == 25;
    // The quality setting gives up that many of the largest levels but leaves at least one. With 9
    // levels and a setting of 2, a 2D texture wants 7 surfaces and a cube 42. The types listed
    // above keep their full chain.
    if (!keepsAll && levels > 1)
        levels -= std::min<uint32_t>(uint32_t(std::max(RenderDevice::GetTextureQuality(), 0)), levels - 1);
    return levels * FaceCount();
}

// Holds back optional levels until StreamFrame() moves on; required levels are not affected.
void RxTexture::StampStreamFrame() { mStreamStamp = StreamFrame(); }

bool RxTexture::WantsMore() const {
    // Required levels go on regardless. Merely requested ones pause while the stamp equals the
    // current stream frame.
    return mNumSurfacesLoaded < mNumSurfacesRequired ||
           (mNumSurfacesLoaded < mNumSurfacesRequested && mStreamStamp != StreamFrame());
}

bool RxTexture::SetStreamTarget(uint32_t required, uint32_t requested) {
    const uint32_t desired = DesiredSurfaceCount();
    if (mNumSurfacesLoaded >= required && mNumSurfacesLoaded >= requested) return true;
    // Targets only rise here, and they stop at what the quality setting allows: asking for 9
    // surfaces when 7 are desired sets 7.
    mNumSurfacesRequired = std::min(std::max(required, mNumSurfacesRequired), desired);
    mNumSurfacesRequested = std::min(std::max(requested, mNumSurfacesRequested), desired);
    if (const uint32_t pending = GetPendingStreamRequest()) {
        // The batch already in flight was perhaps issued as optional. It is raised to the urgent
        // class when required levels are now missing, and its completion goes on towards the new
        // targets.
        if (mNumSurfacesLoaded < mNumSurfacesRequired)
            if (AsyncStreamManager* manager = GetAsyncStreamManager()) manager->Reprioritize(pending, 1, 0.0f);
        return true;
    }
    ContinueStreaming();
    return true;
}

bool RxTexture::RequestMipsOptional(float levels) {
    HonourPendingLoad();
    return SetStreamTarget(0, RoundLevels(levels, 0.5f) * FaceCount());
}

bool RxTexture::RequestMips(float levels) {
    HonourPendingLoad();
    // Required is rounded to the nearest level and requested to the next one up. For 2.3 a 2D
    // texture requires 2 surfaces and requests 3, a cube 12 and 18.
    return SetStreamTarget(RoundLevels(levels, 0.5f) * FaceCount(), RoundLevels(levels, 1.0f) * FaceCount());
}

bool RxTexture::RequestAllMips() {
    HonourPendingLoad();
    const uint32_t all = mNumMipLevels * FaceCount();
    if (all == mNumSurfacesLoaded) return true;
    return SetStreamTarget(all, all);
}

void RxTexture::HonourPendingLoad() {
    // The exchange lets one caller take the wish. If that caller isn't on the rendering thread,
    // LoadAllNow sets it again, so it isn't lost.
    if (mbLoadAllWanted.exchange(false, std::memory_order_acq_rel)) LoadAllNow();
}

void RxTexture::ContinueStreaming() {
    // Loops for batches that are read at once. Without progress it stops, since otherwise a batch
    // that brings nothing would repeat forever.
    while (!GetPendingStreamRequest() && HasStreamData() && WantsMore()) {
        const uint32_t loaded = mNumSurfacesLoaded;
        if (!IssueStreamRequest()) return;
        // A batch in flight goes on from its completion; one read at once goes on here while it brings levels.
        if (GetPendingStreamRequest() || loaded == mNumSurfacesLoaded) return;
    }
}

// Callers check WantsMore first: with the targets already met no region would be picked, and the
// region bytes would be dropped as used up. False means that the device texture couldn't grow.
bool RxTexture::IssueStreamRequest() {
    if (!HasStreamData() || GetPendingStreamRequest()) return true;
    const uint32_t faces = FaceCount();
    // Makes room for one surface beyond the request, within the desired count. A cube with 12
    // requested has a target of 13, which rounds up to 3 levels.
    const uint32_t target = std::min(DesiredSurfaceCount(), mNumSurfacesRequested + 1);
    if (target > mNumMipLevelsAllocated * faces && !GrowMipChain((target + faces - 1) / faces)) return false;
    // A batch that starts below the required count stops there, so the optional levels go into
    // later, less urgent batches.
    const uint32_t limit = mNumSurfacesLoaded >= mNumSurfacesRequired ? mNumSurfacesRequested : mNumSurfacesRequired;
    uint32_t n = mNumSurfacesLoaded;
    uint64_t bytes = 0;
    mRequestedUpTo = mNextRegion;
    // The size is tested before a region is added, so a batch may pass the limit by its last
    // region, and a region larger than the limit still gets a batch of its own.
    while (n < limit && bytes < kStreamBatchBytes && mRequestedUpTo < mRegions.size()) {
        n += uint32_t(mRegions[mRequestedUpTo].mMipCount);
        bytes += uint64_t(mRegions[mRequestedUpTo].mDataSize);
        ++mRequestedUpTo;
    }
    if (mRequestedUpTo == mNextRegion) {
        DropRegionData(); // the table holds no more: nothing is left to stream
        return true;
    }
    ++mStreamBatches;
    AsyncStreamManager* manager = GetAsyncStreamManager();
    if (!manager || bytes > UINT32_MAX) {
        ReadBatchNow(bytes);
        return true;
    }
    AsyncStreamRequestInfo info;
    info.mpStream = mpRegionData;
    // Regions lie back to back in table order, so the bytes already counted as uploaded are also
    // the offset of the next batch.
    info.mOffset = mUploadedBytes;
    info.mSize = uint32_t(bytes);
    info.mCompletionQueue = ThreadContext::Index() == ThreadContext::kRenderIndex ? 1 : 0;
    info.mpCallback = &RxTexture::StreamRequestDone;
    info.mpUserData = this;
    // Required levels are urgent; each wanted level beyond them waits a second more.
    const float base = std::max(0.0f, mLoadTime - AsyncStreamManager::GameTime());
    if (mNumSurfacesLoaded < mNumSurfacesRequired) {
        info.mPriorityClass = 1;
        info.mPriority = base;
    } else {
        info.mPriorityClass = 0;
        info.mPriority = base + float(mNumSurfacesLoaded - mNumSurfacesRequired + 1);
    }
    if (mRequestedUpTo == mNextRegion + 1 && !mbLocked) {
        // One region: its surface stays locked until the bytes are there, and a matching pitch takes them
        // straight from the read.
        const RegionStreamHeader& region = mRegions[mNextRegion];
        const RxTextureLockRequest request{mSurfaceFormat, region.mMipIndex, region.mFaceIndex, false, true};
        if (LockSurface(mStreamLock, request)) {
            // mbStreamLocked marks the lock as the batch's own, so the completion knows that it
            // has to undo it.
            mbLocked = mbStreamLocked = true;
            // The bytes can land in place only when the rows are equally far apart and the lock is
            // large enough. Otherwise the read uses another buffer and the completion copies row
            // by row.
            if (mStreamLock.mPitch == region.mPitch &&
                uint64_t(mStreamLock.mPitch) * uint64_t(mStreamLock.mBlockRows) >= uint64_t(region.mDataSize)) {
                info.mpBuffer = mStreamLock.mpData;
                info.mBufferSize = uint32_t(region.mDataSize);
            }
        }
    }
    // The handle is stored before any completion can run: completions of this thread's queue run only in
    // its own completion step.
    const uint32_t handle = manager->ReadAsync(info);
    // A refused request is handled like a failed batch: the surface is unlocked and streaming ends
    // with the levels already there.
    if (!handle) {
        OnStreamRequestDone(false, nullptr);
        return true;
    }
    mPendingRequest.store(handle, std::memory_order_release);
    return true;
}

void RxTexture::ReadBatchNow(uint64_t bytes) {
    std::vector<uint8_t> batch;
    bool ok = bytes <= UINT32_MAX;
    if (ok) {
        // A batch that can't get its memory counts as a failed read rather than letting the
        // exception out.
        try {
            batch.resize(size_t(bytes));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok && bytes) {
        DataStreamOp op;
        op.mpBuffer = batch.data();
        op.mSize = uint32_t(bytes);
        op.mOffset = mUploadedBytes;
        // A short read is a failure too, since the missing bytes would show up as wrong texels.
        ok = mpRegionData->Read(op) && op.mTransferred == uint32_t(bytes);
    }
    OnStreamRequestDone(ok, batch.data());
}

void RxTexture::StreamRequestDone(AsyncStreamResult* result) {
    auto* texture = static_cast<RxTexture*>(result->mInfo.mpUserData);
    if (!texture) return;
    const bool ok = result->mResult == eAsyncStream_Success && result->mTransferred == result->mInfo.mSize;
    // Failures and short reads are reported. Other outcomes, such as a cancelled request, end
    // quietly.
    if (result->mResult == eAsyncStream_Failure || (result->mResult == eAsyncStream_Success && !ok))
        ConsoleMessage(0, "Render", "Texture \"%s\": levels could not be read; it keeps %u of %u surfaces",
                       texture->mName.c_str(), texture->mNumSurfacesLoaded, texture->mNumMipLevels * texture->FaceCount());
    // True means that more is wanted and no batch is under way, so the next one is issued from
    // here.
    if (texture->OnStreamRequestDone(ok, static_cast<const uint8_t*>(result->mInfo.mpBuffer)))
        texture->IssueStreamRequest();
}

bool RxTexture::OnStreamRequestDone(bool ok, const uint8_t* bytes) {
    const bool lockedOnEntry = mbStreamLocked;
    // Cleared at the start, because IssueStreamRequest does nothing while a request is recorded,
    // and the next one may be issued further down.
    mPendingRequest.store(0, std::memory_order_release);
    mbStreamLocked = false;
    if (!ok) {
        // Streaming of this texture ends with what it has. A cancelled batch off the thread that draws leaves
        // the surface to the release of the device objects that follows.
        if (lockedOnEntry) {
            if (IsRenderingThread())
                UnlockSurface(mStreamLock);
            else if (mStreamLock.mpStaging)
                LockedHeap::Free(mStreamLock.mpStaging);
            mStreamLock.Clear();
            mbLocked = false;
        }
        // Takes back the regions the failed batch had picked; the loaded count was not yet raised
        // for them.
        mRequestedUpTo = mNextRegion;
        DropRegionData();
        return false;
    }
    // The surface a single region was read into belongs to this batch now: the next batch may lock its own.
    RxTextureLock entryLock;
    if (lockedOnEntry) {
        entryLock = mStreamLock;
        mStreamLock.Clear();
        mbLocked = false;
    }
    // The counters move on before the bytes land (a region whose surface cannot be had drops its bytes, and
    // the counters advance all the same), so that the next batch is read while this one uploads. A device
    // texture that must grow first waits until this batch is in it.
    const uint32_t first = mNextRegion, last = mRequestedUpTo;
    for (uint32_t i = first; i < last; ++i) {
        // One surface per region. A batch of two regions after 3 loaded surfaces brings the count
        // to 5.
        ++mNumSurfacesLoaded;
        mUploadedBytes += uint64_t(mRegions[i].mDataSize);
    }
    mNextRegion = last;
    const uint32_t faces = FaceCount();
    // The same target as in IssueStreamRequest. Growing replaces the device texture, so a surface
    // still locked for this batch would belong to the old one.
    const bool grows = std::min(DesiredSurfaceCount(), mNumSurfacesRequested + 1) > mNumMipLevelsAllocated * faces;
    // Without a manager a batch is read at once and would come back in here before this one is
    // uploaded. In that case ContinueStreaming does the looping.
    if (GetAsyncStreamManager() && !grows && WantsMore()) IssueStreamRequest();
    for (uint32_t i = first; i < last; ++i) {
        const RegionStreamHeader& region = mRegions[i];
        // A batch that locked its surface in advance has exactly one region, so the lock belongs
        // to this turn of the loop.
        if (lockedOnEntry) {
            if (bytes != entryLock.mpData) {
                // Every copy stays inside the lock and the region.
                const uint32_t rowBytes = std::min<uint32_t>(uint32_t(region.mPitch), uint32_t(entryLock.mPitch));
                const uint32_t rows = std::min<uint32_t>(uint32_t(entryLock.mBlockRows),
                                                         region.mPitch ? uint32_t(region.mDataSize / region.mPitch) : 0u);
                for (uint32_t row = 0; row < rows; ++row)
                    std::memcpy(entryLock.mpData + size_t(row) * size_t(entryLock.mPitch),
                                bytes + size_t(row) * size_t(region.mPitch), rowBytes);
            }
            UnlockSurface(entryLock);
        } else {
            WriteSurface(uint32_t(region.mMipIndex), uint32_t(region.mFaceIndex), bytes, uint32_t(region.mPitch),
                         uint64_t(region.mDataSize));
        }
        bytes += region.mDataSize;
    }
    // The batch issued above carries on from its own completion, so the caller must not issue
    // another.
    if (GetPendingStreamRequest()) return false;
    if (WantsMore()) return true;
    // The file bytes are let go when the desired count is reached or the table is used up. If only
    // the current target is met, they stay for a later request.
    if (mNumSurfacesLoaded >= DesiredSurfaceCount() || mNextRegion >= mRegions.size()) DropRegionData();
    return false;
}

void RxTexture::WaitStreamRequests() {
    // A loop, because the completion of one batch may already have issued the next.
    while (const uint32_t handle = GetPendingStreamRequest()) {
        AsyncStreamManager* manager = GetAsyncStreamManager();
        if (manager) manager->WaitForRequest(handle);
        // A handle the manager no longer knows (it was destroyed with the batch in it) ends streaming.
        if (GetPendingStreamRequest() == handle) OnStreamRequestDone(false, nullptr);
    }
}

// The batch ends as a failed one, which drops the region bytes, so the texture keeps the levels it
// has until ReadRegions supplies new data.
void RxTexture::CancelStreamRequests() {
    while (const uint32_t handle = GetPendingStreamRequest()) {
        AsyncStreamManager* manager = GetAsyncStreamManager();
        if (manager) manager->CancelRequest(handle);
        if (GetPendingStreamRequest() == handle) OnStreamRequestDone(false, nullptr);
    }
}

bool RxTexture::LoadAllNow() {
    if (!HasStreamData() || DesiredSurfaceCount() == mNumSurfacesLoaded) return true;
    if (!IsRenderingThread()) {
        // Device work belongs to the rendering thread, so the wish is left for HonourPendingLoad,
        // and false tells the caller that the levels aren't there yet.
        mbLoadAllWanted.store(true, std::memory_order_release);
        return false;
    }
    // The levels are fetched right now, so requests for this texture still waiting in the frame's
    // queue would be pointless.
    if (ThreadContext::Index() == ThreadContext::kMainIndex)
        if (RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue()) queue->RemoveTextureRequests(this);
    const uint32_t all = mNumMipLevels * FaceCount();
    if (all != mNumSurfacesLoaded) SetStreamTarget(all, all);
    WaitStreamRequests();
    // Measured against the desired count, not the full chain: levels given up by the quality
    // setting don't make this fail.
    return DesiredSurfaceCount() <= mNumSurfacesLoaded;
}

// ---- Description ----------------------------------------------------------------------------------------------

namespace {

int32_t TextureStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return 0;
    RxTexture& texture = *static_cast<RxTexture*>(object);
    if (stream->mMode == eMetaStream_Write) {
        // A file stores the full chain, so the missing levels are brought in first. If some are
        // still not allocated, for example because the quality setting leaves them out, writing
        // stops before any member goes out.
        texture.LoadAllNow();
        texture.mVersion = 5;
        if (texture.mNumMipLevelsAllocated < texture.mNumMipLevels) return 2;
    }
    // Members come first, because the region table is checked against the width, height, format
    // and level count they bring.
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    return texture.StreamRegions(*stream);
}

int32_t TextureStreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    MetaDefaultStreamFinish(object, type, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    RxTexture* texture = static_cast<RxTexture*>(object);
    // There is nothing to start after a write, for version 0 or for a texture without region
    // bytes.
    if (!texture || !stream || stream->mMode == eMetaStream_Write || texture->mVersion == 0 || !texture->HasStreamData())
        return eMetaOp_Succeed;
    if (texture->DesiredSurfaceCount() == texture->mNumSurfacesLoaded) return eMetaOp_Succeed;
    // The frame's queue is the game thread's: a loader thread leaves the start to the next request.
    RenderResourceUpdateQueue* queue =
        ThreadContext::Index() == ThreadContext::kMainIndex ? RenderFrameManager::CurrentUpdateQueue() : nullptr;
    // On the game thread the levels are asked for through the frame's queue, which keeps the load
    // from blocking here.
    if (queue)
        queue->AddTextureRequest(texture, 1, float(texture->mNumMipLevels));
    else
        texture->LoadAllNow();
    return eMetaOp_Succeed;
}

int32_t TextureAssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return 0;
    static_cast<RxTexture*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// The object cache unloads a texture: frames already handed to the thread that draws may still request its
// levels or draw with it, so it goes as a render resource, deleted once a frame built after now has run.
int32_t TextureDeleteUnloaded(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    RxRenderResource::Release(static_cast<RxTexture*>(object));
    return eMetaOp_Succeed;
}

// The handle record counts the object itself; its texels are counted as device memory (id 77).
int32_t TextureAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    // Only the size of the object is reported here, so that the texels aren't counted in both
    // places.
    if (result == eMetaOp_Succeed && object && userData)
        static_cast<HandleObjectInfo*>(userData)->SetSizeKB(uint32_t(sizeof(RxTexture)));
    return result;
}

int32_t TextureQueryVideoMemory(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return 0;
    *static_cast<uint32_t*>(userData) = uint32_t(std::min<uint64_t>(static_cast<RxTexture*>(object)->GetSize(), UINT32_MAX));
    return eMetaOp_Succeed;
}

int32_t TextureLoadReferenced(void* object, MetaClassDescription*, MetaMemberEntry*, void*) {
    // Off the rendering thread this leaves a wish, so the levels need not be there when it
    // returns.
    if (object) static_cast<RxTexture*>(object)->LoadAllNow();
    return eMetaOp_Succeed;
}

int32_t Succeed(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

int32_t NoDuration(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // A texture has no length in time, and -1 says so to a caller that provides a float.
    if (userData) *static_cast<float*>(userData) = -1.0f;
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<RxTexture>::Describe(MetaTypeBuilder<RxTexture>& b) {
    b.Extension("d3dtx");
    b.AddFlags(0x200000);
    b.Member("mVersion", &RxTexture::mVersion);
    b.Member("mSamplerState", &RxTexture::mSamplerState);
    b.Member("mPlatform", &RxTexture::mPlatform);
    b.Member("mName", &RxTexture::mName);
    b.Member("mImportName", &RxTexture::mImportName);
    b.Member("mImportScale", &RxTexture::mImportScale);
    b.Member("mImportSpecularPower", &RxTexture::mImportSpecularPower);
    b.Member("mToolProps", &RxTexture::mToolProps);
    b.Member("mNumMipLevels", &RxTexture::mNumMipLevels);
    b.Member("mWidth", &RxTexture::mWidth);
    b.Member("mHeight", &RxTexture::mHeight);
    // The numbers are what files hold, and they must agree with RxSurfaceFormat. The device
    // decides separately which of these formats it can use.
    b.Member("mSurfaceFormat", &RxTexture::mSurfaceFormat, MetaMemberFlag_EnumValue)
        .EnumValue("eSurface_Unknown", -1).EnumValue("eSurface_ARGB8", 0).EnumValue("eSurface_ARGB16", 1)
        .EnumValue("eSurface_RGB565", 2).EnumValue("eSurface_ARGB1555", 3).EnumValue("eSurface_ARGB4", 4)
        .EnumValue("eSurface_ARGB2101010", 5).EnumValue("eSurface_A8", 16).EnumValue("eSurface_L8", 17)
        .EnumValue("eSurface_AL8", 18).EnumValue("eSurface_L16", 19).EnumValue("eSurface_RG16", 20)
        .EnumValue("eSurface_R16F", 32).EnumValue("eSurface_RG16F", 33).EnumValue("eSurface_RGBA16F", 34)
        .EnumValue("eSurface_R32F", 35).EnumValue("eSurface_RG32F", 36).EnumValue("eSurface_RGBA32F", 37)
        .EnumValue("eSurface_DepthPCF16", 48).EnumValue("eSurface_DepthPCF24", 49).EnumValue("eSurface_Depth16", 50)
        .EnumValue("eSurface_Depth24", 51).EnumValue("eSurface_DepthStencil32", 52).EnumValue("eSurface_DXT1", 64)
        .EnumValue("eSurface_DXT3", 65).EnumValue("eSurface_DXT5", 66).EnumValue("eSurface_DXT5A", 67)
        .EnumValue("eSurface_DXN", 68).EnumValue("eSurface_CTX1", 69).EnumValue("eSurface_BC6", 70)
        .EnumValue("eSurface_BC7", 71).EnumValue("eSurface_PVRTC2", 80).EnumValue("eSurface_PVRTC4", 81)
        .EnumValue("eSurface_PVRTC2a", 82).EnumValue("eSurface_PVRTC4a", 83);
    b.Member("mTextureLayout", &RxTexture::mTextureLayout, MetaMemberFlag_EnumValue)
        .EnumValue("eTextureLayout_Unknown", -1).EnumValue("eTextureLayout_2D", 0).EnumValue("eTextureLayout_Cube", 1);
    b.Member("mSurfaceGamma", &RxTexture::mSurfaceGamma, MetaMemberFlag_EnumValue)
        .EnumValue("eSurfaceGamma_Unknown", -1).EnumValue("eSurfaceGamma_Linear", 0).EnumValue("eSurfaceGamma_sRGB", 1);
    b.Member("mResourceUsage", &RxTexture::mResourceUsage, MetaMemberFlag_EnumValue)
        .EnumValue("eResourceUsage_Static", 0).EnumValue("eResourceUsage_Dynamic", 1).EnumValue("eResourceUsage_System", 2);
    // ReadRegions picks the memory category from these numbers and DesiredSurfaceCount exempts
    // some of them from the quality setting, so a changed value has to be followed there.
    b.Member("mType", &RxTexture::mType, MetaMemberFlag_EnumValue)
        .EnumValue("eTxUnknown", 0).EnumValue("eTxLightmap_V0", 1).EnumValue("eTxBumpmap", 2)
        .EnumValue("eTxNormalMap", 3).EnumValue("eTxSubsurfaceScatteringMap_V0", 6)
        .EnumValue("eTxSubsurfaceScatteringMap", 7).EnumValue("eTxDetailMap", 8).EnumValue("eTxStaticShadowMap", 9)
        .EnumValue("eTxLightmapHDR", 10).EnumValue("eTxSDFDetailMap", 11).EnumValue("eTxEnvMap", 12)
        .EnumValue("eTxSpecularColor", 13).EnumValue("eTxToonLookup", 14).EnumValue("eTxStandard", 15)
        .EnumValue("eTxOutlineDiscontinuity", 16).EnumValue("eTxLightmapHDRScaled", 17).EnumValue("eTxEmissiveMap", 18)
        .EnumValue("eTxParticleProperties", 19).EnumValue("eTxNormalGlossMap", 22).EnumValue("eTxLookup", 23)
        .EnumValue("eTxAmbientOcclusion", 24).EnumValue("eTxPrefilteredEnvCubeMap", 25)
        .EnumValue("eTxBrushLookupMap", 26);
    b.Member("mNormalMapFormat", &RxTexture::mNormalMapFormat);
    b.Member("mSpecularGlossExponent", &RxTexture::mSpecularGlossExponent);
    b.Member("mHDRLightmapScale", &RxTexture::mHDRLightmapScale);
    b.Member("mToonGradientCutoff", &RxTexture::mToonGradientCutoff);
    b.Member("mAlphaMode", &RxTexture::mAlphaMode, MetaMemberFlag_EnumValue)
        .EnumValue("eTxAlphaUnkown", -1).EnumValue("eTxNoAlpha", 0).EnumValue("eTxAlphaTest", 1).EnumValue("eTxAlphaBlend", 2);
    b.Member("mColorMode", &RxTexture::mColorMode, MetaMemberFlag_EnumValue)
        .EnumValue("eTxColorUnknown", -1).EnumValue("eTxColorFull", 0).EnumValue("eTxColorBlack", 1)
        .EnumValue("eTxColorGrayscale", 2).EnumValue("eTxColorGrayscaleAlpha", 3);
    b.Member("mUVOffset", &RxTexture::mUVOffset);
    b.Member("mUVScale", &RxTexture::mUVScale);
    // The four counters describe what the device holds at run time. They are left out of files,
    // and ReadRegions sets them to 0 before streaming begins.
    b.Member("mNumMipLevelsAllocated", &RxTexture::mNumMipLevelsAllocated, MetaFlag_NotSerialized);
    b.Member("mNumSurfacesRequested", &RxTexture::mNumSurfacesRequested, MetaFlag_NotSerialized);
    b.Member("mNumSurfacesRequired", &RxTexture::mNumSurfacesRequired, MetaFlag_NotSerialized);
    b.Member("mNumSurfacesLoaded", &RxTexture::mNumSurfacesLoaded, MetaFlag_NotSerialized);
    b.Member("mToonRegions", &RxTexture::mToonRegions);
    b.Operation(MetaOperation_AssignName, &TextureAssignName);
    b.Operation(MetaOperation_QueryDuration, &NoDuration);
    b.Operation(MetaOperation_CollectChoreResources, &Succeed);
    b.Operation(MetaOperation_OnAttachToHandle, &TextureAttachToHandle);
    b.Operation(MetaOperation_LoadReferencedResources, &TextureLoadReferenced);
    // These two replace the default streaming steps: the first adds the region table after the
    // members, the second starts loading the levels once the object has been read.
    b.Operation(MetaOperation_StreamMembers, &TextureStreamMembers);
    b.Operation(MetaOperation_StreamFinish, &TextureStreamFinish);
    // Replaces a plain delete by a release, so that the deletion can wait for frames still in use.
    b.Operation(MetaOperation_DeleteUnloadedObject, &TextureDeleteUnloaded);
    b.Operation(MetaOperation_QueryVideoMemory, &TextureQueryVideoMemory);
}

void MetaTypeSetUp<EnumPlatformType>::Describe(MetaTypeBuilder<EnumPlatformType>& b) {
    DescribeEnum(b, {{"ePlatform_None", 0}, {"ePlatform_All", 1}, {"ePlatform_PC", 2}, {"ePlatform_Wii", 3},
                     {"ePlatform_Xbox", 4}, {"ePlatform_PS3", 5}, {"ePlatform_Mac", 6}, {"ePlatform_iPhone", 7},
                     {"ePlatform_Android", 8}, {"ePlatform_Vita", 9}, {"ePlatform_Linux", 10}, {"ePlatform_PS4", 11},
                     {"ePlatform_XBOne", 12}, {"ePlatform_Count", 13}});
}

void MetaTypeSetUp<RxToonGradientRegion>::Describe(MetaTypeBuilder<RxToonGradientRegion>& b) {
    b.Member("mColor", &RxToonGradientRegion::mColor);
    b.Member("mSize", &RxToonGradientRegion::mSize);
    b.Member("mGradientSize", &RxToonGradientRegion::mGradientSize);
}
// Emits the array type's description code in this translation unit.
template struct MetaTypeSetUp<DCArray<RxToonGradientRegion>>;
