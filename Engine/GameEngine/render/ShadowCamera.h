#pragma once

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/ShadowRecord.h"

#include <cstdint>

class Camera;
class LightInstance;
class RxRenderStateBlock;

// The light cameras of shadow maps: cascades across the scene camera's view for a directional scene light,
// one fitted camera per caster for the per-object lights, and the projection of a gobo's spot texture.
namespace ShadowCameraConstants {
constexpr int32_t kMapBorder = 1;
constexpr float kCascadeSplitBlend = 0.4f;
constexpr float kCascadeOverlap = 1.005f;
constexpr float kLightDistanceFactor = 0.7f;
// The smallest depth range of a per-object camera when the device cannot sample depth textures.
constexpr float kMinimumDepthRange = 5.0f;
constexpr float kGoboNear = 1.0f;
constexpr float kGoboFar = 300.0f;
constexpr int32_t kMaxCascades = 10;
} // namespace ShadowCameraConstants

// 1024 texels at quality level 0, 512 otherwise.
int32_t ShadowMapSize(int32_t qualityLevel);

// The split and far tables of `count` cascades (1 to 10) between near and far: splits has count + 1
// entries, fars count + 1 (the last two both `far`). Cascade c covers view depths splits[c] to fars[c].
void ComputeCascadeSplits(float nearClip, float farClip, int32_t count, float* splits, float* fars);

// Grows the window by half a texel on each side, then puts both corners on whole multiples of the texel
// size, per axis. An axis of no extent (a flat caster seen edge-on) is left as it is.
void SnapShadowBounds(Vector3& minimum, Vector3& maximum, int32_t texelCount);

// The depth range (positive view depths) of the parts of a box, given by its eight light-view corners in
// bit order (bit 2 max x, bit 1 max y, bit 0 max z), that lie inside the window's x and y. No part inside:
// near = +max float, far = -max float.
void ClipCasterDepthRange(float& nearOut, float& farOut, const Vector3& windowMin, const Vector3& windowMax,
                          const Vector3 corners[8]);

// Points the light camera from `position` along `direction` (a camera without a node).
void LookAlong(Camera& lightCamera, const Vector3& position, const Vector3& direction);

// Fits a cascade's light camera to the scene camera's slice between the two depths, with the casters' union
// box (min, max) for the depth range. False when no part of the box lies in the slice's window.
bool FitCascadeCamera(Camera& sceneCamera, const Vector3& boxCenter, const Vector3& boxMin, const Vector3& boxMax,
                      Camera& lightCamera, int32_t mapSize, const Vector3& lightPosition, const Vector3& lightDirection,
                      float nearDepth, float farDepth);

// Fits a per-object light camera around one caster seen along `direction`.
void FitCasterCamera(const Vector3& center, const Vector3 corners[8], const Vector3& direction, Camera& lightCamera,
                     int32_t mapSize, bool depthTextures);

// The record's shadow matrix (world to map texture space) and light direction from the light camera.
void BuildShadowTextureMatrix(int32_t border, int32_t mapSize, ShadowRecord& record, float shadowBias,
                              Camera& lightCamera, const ShadowBuildOptions& options);

// World to the gobo's projective texture space; the cone angle is the full angle in radians.
Matrix4 BuildGoboTextureMatrix(const Quaternion& rotation, const Vector3& position, float coneAngle);

// The stencil and depth state of every apply draw: only pixels whose stencil bit 7 is set, at or behind the
// drawn geometry.
void SetShadowApplyState(RxRenderStateBlock& block);

// The builders by light type. Each appends its records and jobs to the context and answers how many
// records it made. The context's heap and scene camera must be set.
int32_t BuildCascadedShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                             int32_t cascadeCount, float maxDistance, bool dedicated);
int32_t BuildSceneShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters, bool dedicated);
int32_t BuildObjectDirectionalShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                                      bool dedicated);
int32_t BuildObjectPointShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                                bool dedicated);
int32_t BuildGoboShadow(ShadowContext& context, LightInstance& light);

// The builder of the light's type; lights that are turned off or of a kind without shadows make nothing.
int32_t BuildLightShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters);
