#include "GameEngine/render/RxEffectManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceAddress.h"

namespace {

RxEffectManagerImpl* gpEffectManager = nullptr;

} // namespace

void RxEffectManagerFXBImpl::GetEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features,
                                                   int32_t quality) {
    const Symbol name = EffectBinaryFileSymbol(type, features, quality);
    // Draw code asks again and again with the same handle: a handle already on the record of that name
    // keeps it, without a look-up in the handle table.
    if (!out.IsEmpty() && out.GetObjectName() == name) return;
    out.SetObjectInfoFromAddress(ResourceAddress(name), TypeDescriptionOf<RxEffectBinary>());
}

RxEffectManagerImpl* GetEffectManager() { return gpEffectManager; }

bool InitEffectManager() {
    if (gpEffectManager) return true;
    InitEffectTypeTable();
    InitEffectParameterTables();
    CreateEffectPreloadManager();
    ComputeEffectTableStamp();
    ResetCurQualityLevel();
    gpEffectManager = new RxEffectManagerFXBImpl();
    if (!gpEffectManager->Initialize()) {
        ConsoleMessage(0, "Render", "The effect manager did not start");
        delete gpEffectManager;
        gpEffectManager = nullptr;
        return false;
    }
    SetEffectQualityLevel(ChooseEffectQualityLevel());
    BuildPostEffectTable(GetEffectQualityLevel());
    return true;
}

void ShutdownEffects() {
    DestroyEffectPreloadManager();
    if (!gpEffectManager) return;
    ObjectCache::UnloadUnused(TypeDescriptionOf<RxEffectBinary>());
    delete gpEffectManager;
    gpEffectManager = nullptr;
}
