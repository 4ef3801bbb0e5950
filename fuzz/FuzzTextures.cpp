// Target of the texture reader (".d3dtx": textures, and the pages of fonts): the members, the region table
// and the region bytes, streamed into a texture of the recording device, then every level read back.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <memory>

bool FuzzStartRenderDevice() {
    static const bool started = [] {
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        return RenderDevice::Initialize(&window);
    }();
    return started;
}

int FuzzTexture(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    FuzzStartRenderDevice();
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.d3dtx"), eMetaStream_Read, nullptr)) {
        Ptr<RxTexture> texture(EngineNew<RxTexture>());
        MetaClassDescription* type = TypeDescriptionOf<RxTexture>();
        if (texture &&
            MetaPerformOperation(texture.Get(), type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed) {
            MetaPerformOperation(texture.Get(), type, nullptr, MetaOperation_StreamFinish, &stream);
            // What drawing asks of it: every level, in its own format and as ARGB8.
            texture->RequestAllMips();
            for (uint32_t face = 0; face < texture->FaceCount(); ++face)
                for (uint32_t level = 0; level < texture->mNumMipLevels && level < 16; ++level)
                    for (int32_t format : {-1, int32_t(eSurface_ARGB8)}) {
                        RxTextureLock lock;
                        if (texture->Lock(lock, RxTextureLockRequest{format, int32_t(level), int32_t(face), true, false})) {
                            volatile uint8_t first = lock.mpData[0];
                            (void)first;
                            texture->Unlock(lock);
                        }
                    }
        }
    }
    stream.Close();
    return 0;
}
