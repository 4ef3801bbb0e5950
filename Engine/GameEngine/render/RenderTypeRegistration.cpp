/*
 * Makes the render types known to the meta system through two separate calls, one for types
 * registered by name and one for types that handles refer to. The named types go partly to the
 * master table and partly to the list that NamedTypes returns. LightProbeData takes part in both
 * calls.
 */
#include "GameEngine/render/RenderTypeRegistration.h"

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/EnumTonemapType.h"
#include "GameEngine/render/LightGroupInstance.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/LightType.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderAnimatedValueTypes.h"
#include "GameEngine/render/RenderObjectDescription.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectPreloadPackage.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexSampleData.h"

void RegisterRenderNamedTypes() {
    // Its rows of the master table.
    MetaRegistration::SupplyMasterType<CameraFacingTypes>();
    MetaRegistration::SupplyMasterType<EnumPlatformType>();
    MetaRegistration::SupplyMasterType<EnumTonemapType>();
    // The allocator is part of the C++ type: the same keyframed samples with another allocator
    // would be a different type, which this row does not cover.
    MetaRegistration::SupplyMasterType<KeyframedValue<RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>>>();
    MetaRegistration::SupplyMasterType<LightType>();
    MetaRegistration::SupplyMasterType<RxRenderStateBlock>();
    MetaRegistration::SupplyMasterType<RxSamplerStateBlock>();
    MetaRegistration::SupplyMasterType<RxToonGradientRegion>();
    MetaRegistration::SupplyMasterType<ZTestFunction>();
    MetaRegistration::SupplyMasterType<RxEffectBinaryDataHlsl_D3D>();
    // Its types registered beyond the master table, in the order the program gives.
    TypeRegistrationList& named = MetaRegistration::NamedTypes();
    // The list is held by reference, so each type lands in the shared list itself; a copy would
    // lose them when the function returns.
    named.SupplyType<LightInstance>();
    named.SupplyType<LightProbeData>();
    named.SupplyType<LightGroupInstance>();
    named.SupplyType<RenderObject_Mesh>();
    named.SupplyType<RenderObject_Viewport>();
    named.SupplyType<MoviePlayer>();
    named.SupplyType<EnumMeshDebugRenderType>();
    named.SupplyType<RenderObjectInterface>();
}

// These six types are the ones RegisterRenderHandleTypes supplies below. Keep the two lists in
// step when a handle type is added or removed.
ENGINE_INSTANTIATE_HANDLE_MIXER(BlendMode)
ENGINE_INSTANTIATE_HANDLE_MIXER(D3DMesh)
ENGINE_INSTANTIATE_HANDLE_MIXER(LightProbeData)
ENGINE_INSTANTIATE_HANDLE_MIXER(RxEffectBinary)
ENGINE_INSTANTIATE_HANDLE_MIXER(RxEffectPreloadPackage)
ENGINE_INSTANTIATE_HANDLE_MIXER(RxTexture)

void RegisterRenderHandleTypes() {
    SupplyMixedHandleType<BlendMode>();
    SupplyMixedHandleType<D3DMesh>();
    SupplyMixedHandleType<LightProbeData>();
    SupplyMixedHandleType<RxEffectBinary>();
    SupplyMixedHandleType<RxEffectPreloadPackage>();
    SupplyMixedHandleType<RxTexture>();
}
