// Target of the effect binary reader (".rxfxb"): the header, the entries by their type names, their passes
// and sampler states, then the effects the binary makes for a few variance keys on the recording device.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectPreloadManager.h"

int FuzzEffectBinary(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    FuzzStartRenderDevice();
    static const bool effects = InitEffectManager();
    (void)effects;
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.rxfxb"), eMetaStream_Read, nullptr)) {
        MetaClassDescription* type = TypeDescriptionOf<RxEffectBinary>();
        auto* binary = static_cast<RxEffectBinary*>(type->New());
        if (binary) {
            if (MetaPerformOperation(binary, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed &&
                MetaPerformOperation(binary, type, nullptr, MetaOperation_StreamFinish, &stream) == eMetaOp_Succeed) {
                for (uint32_t key : {0x0u, 0x80u, 0x1080u, 0xFFFFFFFFu}) binary->GetEffect(key);
                binary->OnDeviceLost();
            }
            RxRenderResource::Release(binary);
        }
    }
    stream.Close();
    return 0;
}

// Effect preload packages (".rxfxbpreloadpack"): the two arrays of entries read through their descriptions, then
// the binary names of their effects formed.
int FuzzEffectPreloadPackage(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaStream stream;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.rxfxbpreloadpack"), eMetaStream_Read, nullptr)) {
        RxEffectPreloadPackage package;
        MetaClassDescription* type = TypeDescriptionOf<RxEffectPreloadPackage>();
        if (MetaPerformOperation(&package, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed)
            for (const RxEffectPreloadPackage::EffectEntry& entry : package.mEffectEntries)
                RxEffectPreloadManager::GetEffectBinaryName(entry.mEffectType, entry.mFeatures, 0);
    }
    stream.Close();
    return 0;
}
