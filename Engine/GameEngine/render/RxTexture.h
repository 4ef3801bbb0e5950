#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxSurfaceFormat.h"

#include <cstdint>
#include <memory>

class GfxSurface;
class GfxTexture;

// The texture resource (the pages of fonts, the images of materials, render targets, and the wrappers of
// the device's back buffer and depth surface). Its loading comes with the texture layer; what exists is the
// record the device layer binds: its size, levels, format and gamma, and the device object behind it (a
// texture, or one surface for the wrappers). The type is named and described, so that handles to it can
// be held, stored and read, and its memory is counted.
class RxTexture : public RxRenderResource {
public:
    // Access values: ordinary textures, textures of the render-target pool, write-only targets.
    enum : int32_t { eAccess_Normal = 0, eAccess_Pooled = 1, eAccess_WriteOnly = 2 };

    RxTexture() = default;

    // A write-only wrapper of a device surface (the back buffer, the automatic depth surface); null without
    // a surface or memory.
    static RxTexture* CreateSurfaceWrapper(const std::shared_ptr<GfxSurface>& surface);

    // The device surface of a level: the texture's, or the wrapped one at level 0; null otherwise.
    std::shared_ptr<GfxSurface> GetSurface(uint32_t level) const;
    void SetDeviceTexture(std::shared_ptr<GfxTexture> texture) { mpDeviceTexture = std::move(texture); }
    const std::shared_ptr<GfxTexture>& GetDeviceTexture() const { return mpDeviceTexture; }

    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mNumMipLevels = 0;
    int32_t mSurfaceFormat = eSurface_Unknown;
    // 1 for sRGB content.
    int32_t mSurfaceGamma = -1;
    int32_t mAccess = eAccess_Normal;
    RxSamplerStateBlock mSamplerState;

private:
    std::shared_ptr<GfxTexture> mpDeviceTexture;
    std::shared_ptr<GfxSurface> mpDeviceSurface;
};

template <>
struct MetaTypeName<RxTexture> {
    static constexpr auto kName = MetaName("RxTexture");
};
template <>
struct MetaTypeSetUp<RxTexture> {
    static void Describe(MetaTypeBuilder<RxTexture>& b);
};
