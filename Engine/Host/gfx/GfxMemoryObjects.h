#pragma once

#include "Host/gfx/GfxDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Objects that are plain memory: every object of the recording device, and the system and scratch
// objects of the other backends. Locks hand out the bytes themselves; nothing needs a context.

// The pixels of one level, rows of whole blocks.
struct GfxMemoryLevel {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    GfxFormat mFormat = eGfxFormat_Unknown;
    uint32_t mPitch = 0;
    std::vector<uint8_t> mBytes;
    bool mbLocked = false;

    void Allocate(GfxFormat format, uint32_t width, uint32_t height);
    GfxResult Lock(GfxLockedRect& locked, const GfxRect* rect);
    GfxResult Unlock();
};

class GfxMemorySurface final : public GfxSurface {
public:
    // A surface of its own pixels.
    GfxMemorySurface(uint32_t id, const GfxSurfaceDesc& desc);
    // A level of a texture, which it keeps alive.
    GfxMemorySurface(uint32_t id, const GfxSurfaceDesc& desc, std::shared_ptr<GfxTexture> owner, GfxMemoryLevel* level);

    GfxSurfaceDesc GetDesc() const override { return mDesc; }
    GfxResult Lock(GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult Unlock() override;

    GfxMemoryLevel& GetLevel() { return *mpLevel; }
    const GfxTexture* GetOwner() const { return mpOwner.get(); }

private:
    GfxSurfaceDesc mDesc;
    std::shared_ptr<GfxTexture> mpOwner;
    GfxMemoryLevel mOwnLevel;
    GfxMemoryLevel* mpLevel;
};

class GfxMemoryTexture final : public GfxTexture, public std::enable_shared_from_this<GfxMemoryTexture> {
public:
    // nextId hands out the ids of the level surfaces.
    GfxMemoryTexture(uint32_t id, const GfxTextureDesc& desc, std::function<uint32_t()> nextId);

    GfxTextureDesc GetDesc() const override { return mDesc; }
    uint32_t GetLevelCount() const override { return mDesc.mLevels; }
    std::shared_ptr<GfxSurface> GetFaceSurface(uint32_t face, uint32_t level) override;
    GfxResult LockFace(uint32_t face, uint32_t level, GfxLockedRect& locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockFace(uint32_t face, uint32_t level) override;
    uint32_t SetLod(uint32_t lod) override;
    uint32_t GetLod() const override { return mLod; }

    // A level of a face (the only face of a plain texture by default).
    GfxMemoryLevel& GetLevel(uint32_t level, uint32_t face = 0) { return mLevels[size_t(face) * mDesc.mLevels + level]; }

    // Levels of a full chain down to 1 x 1.
    static uint32_t FullChainLevels(uint32_t width, uint32_t height);

private:
    bool HasLevel(uint32_t face, uint32_t level) const { return face < GfxFaceCount(mDesc.mKind) && level < mDesc.mLevels; }

    GfxTextureDesc mDesc;
    // Face by face, each face's levels from the largest.
    std::vector<GfxMemoryLevel> mLevels;
    std::vector<std::weak_ptr<GfxSurface>> mSurfaces;
    std::function<uint32_t()> mNextId;
    std::mutex mSurfaceLock;
    uint32_t mLod = 0;
};

class GfxMemoryBuffer final : public GfxBuffer {
public:
    // `persistent`: the bytes are handed out as persistently mapped storage.
    GfxMemoryBuffer(uint32_t id, const GfxBufferDesc& desc, bool persistent = false);

    GfxBufferDesc GetDesc() const override { return mDesc; }
    GfxResult Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t flags) override;
    GfxResult Unlock() override;
    uint8_t* GetPersistentData() const override { return mbPersistent ? const_cast<uint8_t*>(mBytes.data()) : nullptr; }

    const std::vector<uint8_t>& GetBytes() const { return mBytes; }

private:
    GfxBufferDesc mDesc;
    std::vector<uint8_t> mBytes;
    bool mbLocked = false;
    bool mbPersistent = false;
};

// Fills a rectangle of a level with a clear colour (0xAARRGGBB), a depth and a stencil value, as far as the
// level's format keeps them.
void GfxFillLevel(GfxMemoryLevel& level, const GfxRect& rect, uint32_t flags, uint32_t color, float depth, uint32_t stencil);
// The level's pixels as R, G, B, A bytes (formats of 8-bit channels; others read as black).
bool GfxReadLevel(const GfxMemoryLevel& level, GfxImage& image);
