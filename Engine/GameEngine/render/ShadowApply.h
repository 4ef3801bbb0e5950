#pragma once

#include <cstdint>

class Camera;
class LightInstance;
class RenderPass;
class Scene;

// The stencil marking of one light before its apply draws: bit 7 is set on pixels of the light's shadow
// layers (and, for a shadow distance > 0, only nearer than it) and cleared everywhere else. Answers the draws
// made; a light in no shadow layer gets none.
int32_t MarkLightStencil(Camera& camera, RenderPass& pass, Scene& scene, LightInstance& light, float shadowDistance);

// The builds of the apply effects (their variance bits): filtered taps of depth-texture maps, and sharp
// shadows.
constexpr uint32_t kShadowVarianceDepthTextures = 0x200;
constexpr uint32_t kShadowVarianceSharp = 0x800;
