#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>

// The keys under which a mesh render object reads its agent's properties, in the order they are made.
namespace MeshPropertyKeys {

constexpr int32_t kCount = 66;

// The keys by name, in table order.
enum Key : int32_t {
    eD3DMesh,
    eD3DMeshList,
    eCameraFacing,
    eCameraFacingType,
    eRenderGlobalScale,
    eRenderAxisScale,
    eRenderLayer,
    eRenderDepthTest,
    eRenderDepthWrite,
    eRenderDepthWriteAlpha,
    eRender3DAlpha,
    eRenderVertexShader,
    eRenderTextureOverrides,
    eRenderLightMapOverrides,
    eRenderLightingGroups,
    eRenderShadowCastGroup,
    eRenderShadowReceiveGroup,
    eRenderConstantAlpha,
    eRenderConstantAlphaMultiply,
    eRenderColorWrite,
    eRenderForceAsAlpha,
    eRenderDepthTestFunction,
    eRenderShareSkeletonWithAgent,
    eRenderCull,
    eCastShadow,
    eHighQualityShadow,
    eReceiveShadows,
    eReceiveShadowsDecal,
    eReceiveShadowsDoublesided,
    eReceiveShadowIntensity,
    eFogOverrideSettings,
    eFogMeshEnabled,
    eFogMeshColor,
    eFogMeshNearPlane,
    eFogMeshFarPlane,
    eRenderSortedAlphaRef,
    eRenderFXColorEnabled,
    eMotionBlurEnabled,
    eRenderEmissionColor,
    eRenderColorCorrection,
    eRenderAmbientOcclusion,
    eRenderAmbientOcclusionFalloff,
    eRenderAmbientOcclusionLightmap,
    eRenderDiffuseColor,
    eRenderSpecularColor,
    eRenderSpecularIntensity,
    eRenderOutlineModifySize,
    eRenderOutlineMinSize,
    eRenderOutlineMaxSize,
    eRenderStatic,
    eRenderMaskTest,
    eRenderMaskWrite,
    eRenderDisableLightBake,
    eRenderBrushScale,
    eRenderBrushNearDetailBias,
    eRenderBrushFarDetailBias,
    eRenderBrushScaleByVertex,
    eRenderBrushForceEnable,
    eRenderRimBumpScale,
    eRenderLightEnvReflectionEnable,
    eRenderLightEnvEnable,
    eRenderLightEnvNode,
    eRenderAutoFocusEnable,
    eRenderLightEnvIntensity,
    eRenderLightEnvReflectionIntensity,
    eMovieCaptureOptions,
};
static_assert(eMovieCaptureOptions + 1 == kCount);

// The key names in order.
extern const char* const kNames[kCount];

// The key at `index` (0 to kCount - 1); the empty symbol for any other index.
const Symbol& Get(int32_t index);

// The name given to a mesh entry that has none: " (empty)".
const Symbol& EmptyName();

} // namespace MeshPropertyKeys
