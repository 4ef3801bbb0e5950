#include "GameEngine/render/RxTexture.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "Host/gfx/GfxDevice.h"

RxTexture* RxTexture::CreateSurfaceWrapper(const std::shared_ptr<GfxSurface>& surface) {
    if (!surface) return nullptr;
    RxTexture* texture = EngineNew<RxTexture>();
    if (!texture) return nullptr;
    const GfxSurfaceDesc desc = surface->GetDesc();
    texture->mpDeviceSurface = surface;
    texture->mWidth = desc.mWidth;
    texture->mHeight = desc.mHeight;
    texture->mNumMipLevels = 1;
    texture->mAccess = eAccess_WriteOnly;
    return texture;
}

std::shared_ptr<GfxSurface> RxTexture::GetSurface(uint32_t level) const {
    if (mpDeviceTexture) return mpDeviceTexture->GetSurface(level);
    return level == 0 ? mpDeviceSurface : nullptr;
}

void MetaTypeSetUp<RxTexture>::Describe(MetaTypeBuilder<RxTexture>& b) { b.Extension("d3dtx"); }
