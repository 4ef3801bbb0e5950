/*
 * Turns each shadow-casting light into shadow records and jobs for the frame. BuildLightShadows
 * picks a builder by light type: cascades over all casters, one map per caster, or a projected
 * texture without a map. The map builders fit a light camera around what must be drawn, derive the
 * matrix that takes world positions into the map, have CreateShadowMapPass make the view and
 * attach the casters to it. Finished records and jobs are appended to the ShadowContext, whose
 * heap, scene camera, options and grid the builders share. Within a record the order matters: the
 * camera has to be fitted before its matrix is built, and the view must exist before casters are
 * attached.
 */
#include "GameEngine/render/ShadowCamera.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightType.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/ShadowAtlas.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace ShadowCameraConstants;

namespace {

// Normal and high follow the build options through ShadowEffectFor; the projected one is used by
// the gobo record alone.
enum : int32_t {
    eShadowEffectNormal = 51,
    eShadowEffectHigh = 52,
    eShadowEffectProjected = 53,
};

// The twelve triangles of a box whose corners are in bit order.
constexpr int32_t kBoxTriangles[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 2, 4}, {2, 4, 6},
                                          {1, 3, 5}, {3, 5, 7}, {0, 1, 4}, {1, 4, 5}, {2, 3, 6}, {3, 6, 7}};

// A vector shorter than about 1e-10 comes back unchanged instead of being divided by almost zero,
// for example when a caster's centre lies on the point light.
Vector3 SafeNormalizeShadow(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < 1e-20f ? v : v / std::sqrt(lengthSquared);
}

// Without points the bounds stay inverted, minimum above maximum.
void LightSpaceBoundsOf(const Vector3* points, int32_t count, const Matrix4& m, Vector3& minimum, Vector3& maximum) {
    minimum = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    maximum = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 p = m.TransformPoint(points[i]);
        minimum = Min(minimum, p);
        maximum = Max(maximum, p);
    }
}

// Clips a convex polygon by the half-space where side(p) >= 0; answers the new vertex count.
template <class Side>
int32_t ClipPolygonShadow(const Vector3* in, int32_t count, Vector3* out, Side side) {
    // Walks the edges in order: a start point inside is kept, and an edge that changes sides adds
    // its crossing. The input and output arrays must differ, because vertices are still read after
    // others were written. An empty polygon stays empty, and the modulo is then never reached.
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& a = in[i];
        const Vector3& b = in[(i + 1) % count];
        const float da = side(a), db = side(b);
        if (da >= 0.0f) out[made++] = a;
        // The signs differ here, so the divisor can't be zero and the factor lies between 0 and 1:
        // distances 1 and -3 give 1 / 4, a quarter of the way from a to b.
        if ((da >= 0.0f) != (db >= 0.0f)) out[made++] = a + (b - a) * (da / (da - db));
    }
    return made;
}

const char* LightAgentName(const LightInstance& light) {
    const Agent* agent = light.GetAgent();
    return agent ? agent->GetName().c_str() : "";
}

// Shared by the cascades and the per-caster shadows, so one light's maps are all applied with the
// same effect.
int32_t ShadowEffectFor(const ShadowBuildOptions& options) {
    return options.mbHighQualityEffect ? eShadowEffectHigh : eShadowEffectNormal;
}

// The light's receiver grid and a result for it, when the frame has a grid.
ShadowGridResult* NewShadowGridResult(ShadowContext& context, ShadowReceiverGrid* receivers, const Vector3& direction) {
    // Null is a valid outcome: the builders go on and store it in the job and the record, which
    // then simply have no grid result.
    if (!receivers || !context.mpHeap) return nullptr;
    ShadowGridResult* result = context.mpHeap->New<ShadowGridResult>();
    if (result && !result->Init(*receivers, direction)) return nullptr;
    return result;
}

ShadowReceiverGrid* NewLightReceiverGrid(ShadowContext& context, LightInstance& light) {
    if (!context.mpGrid || !context.mpHeap) return nullptr;
    ShadowReceiverGrid* grid = context.mpHeap->New<ShadowReceiverGrid>();
    // The order is fixed: the grid takes its layout from the frame's grid, the receiver source
    // fills it for this light, and FinishCells closes it. Without a source the cells are finished
    // with nothing added.
    if (!grid || !grid->Init(*context.mpGrid)) return nullptr;
    if (context.mpReceiverSource) context.mpReceiverSource(context.mpReceiverUser, *grid, light);
    grid->FinishCells();
    return grid;
}

void AttachCaster(RenderView* view, const ShadowCaster& caster) {
    // The view is null when CreateShadowMapPass failed; the record then stays without attached
    // casters.
    if (view && caster.mpObject) caster.mpObject->AttachView(view);
}

} // namespace

// Level 0 gets the large maps, and BuildLightShadows gives those a target each. The 512 maps of
// the other levels share atlas pages, four to a 1024 page.
int32_t ShadowMapSize(int32_t qualityLevel) { return qualityLevel != 0 ? 512 : 1024; }

// Mixes evenly spaced splits with logarithmic ones. For near 1, far 100 and two cascades, t is
// 0.5: the uniform split is 50.5, the logarithmic one 10, and kCascadeSplitBlend sets the weight
// of the second. Both arrays need room for count + 1 entries after the clamp.
void ComputeCascadeSplits(float nearClip, float farClip, int32_t count, float* splits, float* fars) {
    count = std::clamp(count, 1, kMaxCascades);
    splits[0] = nearClip;
    for (int32_t i = 1; i < count; ++i) {
        const float t = float(i) / float(count);
        const float uniform = nearClip + (farClip - nearClip) * t;
        // The logarithmic split has no meaning from a near plane at the eye.
        const float logarithmic = nearClip > 0.0f ? nearClip * std::pow(farClip / nearClip, t) : 0.0f;
        splits[i] = (1.0f - kCascadeSplitBlend) * uniform + kCascadeSplitBlend * logarithmic;
        // A cascade's far end is the next cascade's start times kCascadeOverlap, so the two values
        // are set together.
        fars[i - 1] = splits[i] * kCascadeOverlap;
    }
    // The last cascade ends exactly at the far clip, without the overlap factor.
    fars[count - 1] = farClip;
    splits[count] = farClip;
    fars[count] = farClip;
}

// Moves the window onto a grid of its own texel size, so that a window of the same size sliding by
// a fraction of a texel doesn't make the shadow edges crawl. With 4 texels, 1 to 5 grows to 0.5 to
// 5.5, the texel becomes 1.25, and the result is 0 to 5.
void SnapShadowBounds(Vector3& minimum, Vector3& maximum, int32_t texelCount) {
    if (texelCount <= 0) return;
    const float n = float(texelCount);
    float* lows[3] = {&minimum.x, &minimum.y, &minimum.z};
    float* highs[3] = {&maximum.x, &maximum.y, &maximum.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        float& lo = *lows[axis];
        float& hi = *highs[axis];
        // A flat window has no texel size to snap to.
        if (!(hi - lo > 0.0f)) continue;
        // Growing by half a texel at each end happens before the texel size is taken, so that size
        // belongs to the grown window and its span is texelCount texels.
        const float half = (hi - lo) * 0.5f / n;
        const float grownLo = lo - half;
        const float grownHi = hi + half;
        const float texel = (grownHi - grownLo) / n;
        // Written as a negated comparison so that NaN is caught too. An axis that can't be snapped
        // keeps its old limits, and the others are still handled.
        if (!(texel > 0.0f) || !std::isfinite(texel)) continue;
        const float snappedLo = std::floor(grownLo / texel) * texel;
        const float snappedHi = std::floor(grownHi / texel) * texel;
        if (!std::isfinite(snappedLo) || !std::isfinite(snappedHi)) continue;
        lo = snappedLo;
        hi = snappedHi;
    }
}

// Finds how deep the caster box reaches inside the window, by cutting the box's surface with the
// window's four sides. The window's own z is ignored, so casters between the light and the visible
// slice stay in the range. The corners must be in light space and in the bit order of
// kBoxTriangles.
void ClipCasterDepthRange(float& nearOut, float& farOut, const Vector3& windowMin, const Vector3& windowMax,
                          const Vector3 corners[8]) {
    float zMin = FLT_MAX, zMax = -FLT_MAX;
    // A triangle clipped by four half-planes keeps at most seven vertices.
    Vector3 a[16], b[16];
    for (const auto& triangle : kBoxTriangles) {
        int32_t count = 3;
        for (int32_t i = 0; i < 3; ++i) a[i] = corners[triangle[i]];
        // Each cut reads one buffer and writes the other; after four cuts the result is back in a,
        // which the loop below reads.
        count = ClipPolygonShadow(a, count, b, [&](const Vector3& p) { return p.x - windowMin.x; });
        count = ClipPolygonShadow(b, count, a, [&](const Vector3& p) { return windowMax.x - p.x; });
        count = ClipPolygonShadow(a, count, b, [&](const Vector3& p) { return p.y - windowMin.y; });
        count = ClipPolygonShadow(b, count, a, [&](const Vector3& p) { return windowMax.y - p.y; });
        for (int32_t i = 0; i < count; ++i) {
            zMin = std::min(zMin, a[i].z);
            zMax = std::max(zMax, a[i].z);
        }
    }
    // No vertex survived, so the box misses the window. The inverted range is how FitCascadeCamera
    // recognises this.
    if (zMin > zMax) {
        nearOut = FLT_MAX;
        farOut = -FLT_MAX;
        return;
    }
    // The camera looks down -z, so the largest z is the nearest: z from -30 to -10 gives near 10
    // and far 30.
    nearOut = -zMax;
    farOut = -zMin;
}

// Sets only where the camera stands and looks. The fitting functions need that view matrix to
// measure the window before they can set a projection.
void LookAlong(Camera& lightCamera, const Vector3& position, const Vector3& direction) {
    lightCamera.SetPositionAndTarget(position, position + SafeNormalizeShadow(direction));
}

// Fits the window to the visible slice of the scene camera in x and y, but takes the depth range
// from the casters. False means no caster lies within the window; the light camera then has no
// fitted projection and must not be used.
bool FitCascadeCamera(Camera& sceneCamera, const Vector3& boxCenter, const Vector3& boxMin, const Vector3& boxMax,
                      Camera& lightCamera, int32_t mapSize, const Vector3& lightPosition, const Vector3& lightDirection,
                      float nearDepth, float farDepth) {
    (void)boxCenter; // the camera looks along the light, which passes through the centre
    Vector3 slice[8];
    sceneCamera.GetFrustumCornersView(slice, nearDepth, farDepth);
    LookAlong(lightCamera, lightPosition, lightDirection);
    // Vectors multiply from the left, so the product reads in order: scene view space to world,
    // then world to the light's view. The light camera must already be turned, which LookAlong did
    // above.
    const Matrix4 viewToLight = sceneCamera.GetViewMatrix().Inverse() * lightCamera.GetViewMatrix();
    Vector3 windowMin, windowMax;
    LightSpaceBoundsOf(slice, 8, viewToLight, windowMin, windowMax);
    const Matrix4& lightView = lightCamera.GetViewMatrix();
    Vector3 box[8];
    for (int32_t k = 0; k < 8; ++k) {
        // Bit 2 of the index picks x, bit 1 y and bit 0 z, so corners 0 and 7 are opposite.
        // kBoxTriangles relies on this numbering: corners 0 to 3 form the face at the smallest x.
        const Vector3 corner((k & 4) ? boxMax.x : boxMin.x, (k & 2) ? boxMax.y : boxMin.y, (k & 1) ? boxMax.z : boxMin.z);
        box[k] = lightView.TransformPoint(corner);
    }
    // Snapping comes before the depth clip, because the clip must see the window the map will
    // really use. The border texels are left out of the count, as in the scale of
    // BuildShadowTextureMatrix.
    SnapShadowBounds(windowMin, windowMax, mapSize - 2 * kMapBorder);
    float nearClip = 0.0f, farClip = 0.0f;
    ClipCasterDepthRange(nearClip, farClip, windowMin, windowMax, box);
    if (nearClip > farClip) return false;
    lightCamera.SetExplicitProjection(windowMin.x, windowMax.x, windowMax.y, windowMin.y, nearClip, farClip);
    lightCamera.SetNearClip(nearClip);
    lightCamera.SetFarClip(farClip);
    return true;
}

// Frames a single caster by the light-space bounds of its eight corners. Corners 0 and 7 must be
// opposite, since their distance sets how far back the camera stands; a larger caster therefore
// moves it further away.
void FitCasterCamera(const Vector3& center, const Vector3 corners[8], const Vector3& direction, Camera& lightCamera,
                     int32_t mapSize, bool depthTextures) {
    const float back = (corners[0] - corners[7]).Length() * kLightDistanceFactor;
    LookAlong(lightCamera, center - direction * back, direction);
    Vector3 minimum, maximum;
    LightSpaceBoundsOf(corners, 8, lightCamera.GetViewMatrix(), minimum, maximum);
    SnapShadowBounds(minimum, maximum, mapSize - 2 * kMapBorder);
    const float nearClip = -maximum.z;
    float farClip = -minimum.z;
    // Without depth textures a thin caster gets at least kMinimumDepthRange. The near plane stays
    // and only the far plane moves out.
    if (!depthTextures) farClip = nearClip + std::max(kMinimumDepthRange, farClip - nearClip);
    lightCamera.SetExplicitProjection(minimum.x, maximum.x, maximum.y, minimum.y, nearClip, farClip);
    lightCamera.SetNearClip(nearClip);
    lightCamera.SetFarClip(farClip);
}

// Builds the matrix from world space to the map's own texture space, with the depth bias folded
// in. It reads the camera's clip distances, rotation and projection, so the camera must be fully
// fitted. The place of the map inside an atlas page isn't part of it: the builders call this
// before the map is allocated, and mMapTarget carries that place.
void BuildShadowTextureMatrix(int32_t border, int32_t mapSize, ShadowRecord& record, float shadowBias,
                              Camera& lightCamera, const ShadowBuildOptions& options) {
    // The share of the map left inside its border: with a border of 1, a 512 map gives 510 / 512,
    // about 0.996.
    const float s = mapSize > 0 ? float(mapSize - 2 * border) / float(mapSize) : 1.0f;
    // A flat caster has no depth range to divide the bias by.
    const float range = std::max(lightCamera.mFarClip - lightCamera.mNearClip, 1e-6f);
    // The bias is a length along the light, while the map stores depth as a fraction of the range:
    // 0.1 over a range of 20 becomes 0.005. The minimum then applies to the fraction, not to the
    // length.
    float bias = shadowBias / range;
    if (bias < options.mMinimumBias) bias = options.mMinimumBias;
    // Normal depth becomes z - bias. Reversed depth becomes 1 + bias - z, so the bias has to
    // change sign along with z.
    const float zs = options.mbReversedDepth ? -1.0f : 1.0f;
    const float zt = options.mbReversedDepth ? 1.0f + bias : -bias;
    // Clip x from -1 to 1 becomes 0 to 1, and y is flipped because texture rows run downwards: y 1
    // becomes 0. The offsets sit in the last row, to suit vectors multiplied from the left.
    const Matrix4 toTexture(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, zs, 0.0f, 0.5f, 0.5f, zt, 1.0f);
    Matrix4 inset;
    inset.SetScale(s, s, 1.0f);
    record.mLightDirection = lightCamera.GetTransform().mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    // The inset comes last and scales from the texture's origin, so it has to act on coordinates
    // that already run from 0 to 1.
    record.mShadowMatrix = lightCamera.GetViewMatrix() * lightCamera.GetProjectionMatrix() * toTexture * inset;
}

Matrix4 BuildGoboTextureMatrix(const Quaternion& rotation, const Vector3& position, float coneAngle) {
    // A cone of no angle or of a half turn would give an infinite projection.
    const float angle = std::clamp(std::isfinite(coneAngle) ? coneAngle : 0.0f, Camera::kMinViewAngle,
                                   3.14159265f - Camera::kMinViewAngle);
    // The light shines along its local +z; the right-handed projection looks down -z, so the light's view
    // turns the way a camera's does (a plain inverse rotation would project the texture behind the light).
    Matrix4 worldToLight;
    worldToLight.SetLookAtRH(position, position + rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f)),
                             rotation.Rotate(Vector3(0.0f, 1.0f, 0.0f)));
    Matrix4 projection;
    // A square projection, since the aspect is 1. The result stays in clip space: unlike the
    // shadow-map matrix, no step to 0 to 1 texture coordinates is multiplied in.
    projection.SetPerspectiveFovRH(angle, 1.0f, kGoboNear, kGoboFar);
    return worldToLight * projection;
}

// Shared by all records, so map shadows and projected textures obey the same stencil mark. Mask
// 128 is bit 7, the bit MarkLightStencil sets for the light's layers, and write mask 0 leaves that
// mark intact for the light's other apply draws.
void SetShadowApplyState(RxRenderStateBlock& block) {
    block.SetField(RxRenderStateBlock::eRSStencilEnable, 1);
    block.SetField(RxRenderStateBlock::eRSStencilFunc, 5);
    block.SetField(RxRenderStateBlock::eRSStencilMask, 128);
    block.SetField(RxRenderStateBlock::eRSStencilRef, 0);
    block.SetField(RxRenderStateBlock::eRSStencilWriteMask, 0);
    block.SetField(RxRenderStateBlock::eRSCullMode, 0);
    block.SetField(RxRenderStateBlock::eRSZEnable, 1);
    block.SetField(RxRenderStateBlock::eRSZFunc, 3);
}

// Makes up to cascadeCount records for one light, each with its own map over all the casters, and
// one job per caster shared by the cascades. Answers the number of records. Nothing reaches the
// context unless at least one record was made.
int32_t BuildCascadedShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                             int32_t cascadeCount, float maxDistance, bool dedicated) {
    Camera* sceneCamera = context.mpCamera;
    LinearHeap* heap = context.mpHeap;
    if (!sceneCamera || !heap || casters.mCount <= 0) return 0;
    const ShadowBuildOptions& options = context.mOptions;
    const int32_t count = std::clamp(cascadeCount, 1, kMaxCascades);
    const bool depthBounds = options.mbDepthBounds;
    const float shadowDistance = sceneCamera->GetDepthForDistance(maxDistance);
    const int32_t mapSize = ShadowMapSize(options.mQualityLevel);
    const Vector3 direction = light.GetDirection();
    ShadowReceiverGrid* receivers = NewLightReceiverGrid(context, light);
    // One result serves all cascades and jobs of the light, because they share one direction.
    ShadowGridResult* result = NewShadowGridResult(context, receivers, direction);

    // The jobs join the context only together with the light's records.
    ShadowCasterJob* firstJob = nullptr;
    ShadowCasterJob* lastJob = nullptr;
    Vector3 boxMin(FLT_MAX, FLT_MAX, FLT_MAX), boxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int32_t i = 0; i < casters.mCount; ++i) {
        const ShadowCaster& caster = casters.mpCasters[i];
        ShadowCasterJob* job = heap->New<ShadowCasterJob>();
        // Giving up here leaves the context untouched, since neither jobs nor records have been
        // appended yet.
        if (!job) return 0;
        job->mCenter = caster.mCenter;
        std::copy(caster.mCorners, caster.mCorners + 8, job->mCorners);
        job->mpGridResult = result;
        job->mpJobs = &context.mJobs;
        (lastJob ? lastJob->mpNext : firstJob) = job;
        lastJob = job;
        // The common box of all casters gives the light camera its distance and each cascade its
        // depth range.
        for (const Vector3& corner : caster.mCorners) {
            boxMin = Min(boxMin, corner);
            boxMax = Max(boxMax, corner);
        }
    }
    const Vector3 center = (boxMin + boxMax) * 0.5f;
    const float diagonal = (boxMax - boxMin).Length();
    // Stepping back against the light in proportion to the box's diagonal lets the distance grow
    // with the scene.
    const Vector3 lightPosition = center - direction * (diagonal * kLightDistanceFactor);

    const float nearClip = sceneCamera->mNearClip;
    // The splits cover only the shadowed part of the view: with a far clip of 1000 and a shadow
    // distance of 50 they end at 50.
    const float farClip = std::min(sceneCamera->mFarClip, maxDistance);
    // Nothing lies between the near clip and a shadow distance in front of it.
    if (!(farClip > nearClip)) return 0;
    float splits[kMaxCascades + 1], fars[kMaxCascades + 1];
    ComputeCascadeSplits(nearClip, farClip, count, splits, fars);

    const char* name = LightAgentName(light);
    int32_t made = 0;
    // Cascades are made from the farthest to the nearest, and the records keep that order. The
    // stencil flag set below depends on it, with cascade 0 appended last.
    for (int32_t c = count - 1; c >= 0; --c) {
        const float projectedNear = sceneCamera->GetDepthForDistance(splits[c]);
        const float projectedFar = sceneCamera->GetDepthForDistance(fars[c]);
        Camera* lightCamera = heap->New<Camera>();
        // Running out of heap keeps the cascades already appended; the jobs are still handed over
        // for them after the loop.
        if (!lightCamera) break;
        // A cascade whose window holds no part of the casters makes nothing.
        if (!FitCascadeCamera(*sceneCamera, center, boxMin, boxMax, *lightCamera, mapSize, lightPosition, direction,
                              splits[c], fars[c]))
            continue;
        ShadowRecord* record = heap->New<ShadowRecord>();
        if (!record) break;
        record->mpLight = &light;
        record->mEffectType = ShadowEffectFor(options);
        record->mShadowDistance = shadowDistance;
        record->mMapSize = mapSize;
        BuildShadowTextureMatrix(kMapBorder, mapSize, *record, light.shadowBias, *lightCamera, options);
        SetShadowApplyState(record->mApplyState);
        // With depth bounds, each apply draw is limited to its cascade's projected depths. The
        // last cascade is left open to 1 instead of ending at its own far depth.
        if (depthBounds) {
            record->mApplyState.SetField(RxRenderStateBlock::eRSDepthBounds, 1);
            record->mBoundsStart = projectedNear;
            record->mBoundsEnd = c == count - 1 ? 1.0f : projectedFar;
        } else {
            record->mBoundsStart = 0.0f;
            record->mBoundsEnd = 1.0f;
        }
        // A failure isn't fatal: the record is still appended and counted, but has no map view, so
        // AttachCaster skips its casters.
        CreateShadowMapPass(context, *lightCamera, *record, mapSize, name, true, dedicated);
        for (int32_t i = 0; i < casters.mCount; ++i) AttachCaster(record->mpShadowMapView, casters.mpCasters[i]);
        record->mNear = splits[c];
        record->mFar = fars[c];
        record->mpGridResult = result;
        // Without depth bounds the stencil has to keep the cascades apart, so all but the nearest
        // ask for the clear: of three cascades, 2 and 1 do and 0 doesn't.
        record->mbClearCascadeStencil = c != 0 && !depthBounds;
        context.AppendRecord(record);
        ++made;
    }
    if (made > 0)
        for (ShadowCasterJob* job = firstJob; job;) {
            // The link is read before AppendJob receives the job, so the walk doesn't depend on
            // what the context does with mpNext.
            ShadowCasterJob* next = job->mpNext;
            context.AppendJob(job);
            job = next;
        }
    return made;
}

// The cascade count and the distance come from the light itself; the count is clamped further
// down, so a light set to 0 cascades still gets one.
int32_t BuildSceneShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters, bool dedicated) {
    if (casters.mCount <= 0) return 0;
    return BuildCascadedShadows(context, light, casters, light.shadowCascades, light.shadowMaxDistance, dedicated);
}

namespace {

// Gives each caster its own camera, map, record and job, unlike the cascades, where all casters
// share each map. The receiver grid is still built once per light. Answers the number of records;
// a caster that finds no heap room ends the loop, and the earlier ones remain.
int32_t BuildPerCasterShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                              bool dedicated, bool fromPoint) {
    Camera* sceneCamera = context.mpCamera;
    LinearHeap* heap = context.mpHeap;
    if (!sceneCamera || !heap || casters.mCount <= 0) return 0;
    const ShadowBuildOptions& options = context.mOptions;
    const int32_t mapSize = ShadowMapSize(options.mQualityLevel);
    const Vector3 lightDirection = light.GetDirection();
    const Vector3 lightPosition = fromPoint ? light.GetPosition() : Vector3();
    ShadowReceiverGrid* receivers = NewLightReceiverGrid(context, light);
    const char* name = LightAgentName(light);
    int32_t made = 0;
    for (int32_t i = 0; i < casters.mCount; ++i) {
        const ShadowCaster& caster = casters.mpCasters[i];
        ShadowCasterJob* job = heap->New<ShadowCasterJob>();
        // Each allocation is tried only if the one before it succeeded, so the single test of the
        // camera covers all three.
        ShadowRecord* record = job ? heap->New<ShadowRecord>() : nullptr;
        Camera* lightCamera = record ? heap->New<Camera>() : nullptr;
        if (!lightCamera) break;
        job->mCenter = caster.mCenter;
        std::copy(caster.mCorners, caster.mCorners + 8, job->mCorners);
        job->mpJobs = &context.mJobs;
        // A point light shines on each caster from its own side: from (0, 4, 0) to a centre at (3,
        // 0, 0) the direction is (0.6, -0.8, 0). Only the direction is used; FitCasterCamera
        // chooses the camera's distance itself.
        const Vector3 direction = fromPoint ? SafeNormalizeShadow(caster.mCenter - lightPosition) : lightDirection;
        // The direction can differ per caster, so each job gets its own result on the shared
        // receiver grid.
        job->mpGridResult = NewShadowGridResult(context, receivers, direction);

        record->mpLight = &light;
        record->mEffectType = ShadowEffectFor(options);
        record->mMapSize = mapSize;
        FitCasterCamera(caster.mCenter, caster.mCorners, direction, *lightCamera, mapSize, options.mbDepthTextures);
        BuildShadowTextureMatrix(kMapBorder, mapSize, *record, light.shadowBias, *lightCamera, options);
        CreateShadowMapPass(context, *lightCamera, *record, mapSize, name, false, dedicated);
        AttachCaster(record->mpShadowMapView, caster);
        SetShadowApplyState(record->mApplyState);
        // One caster's shadow isn't tied to a slice of the view, so the record spans the camera's
        // whole clip range.
        record->mNear = sceneCamera->mNearClip;
        record->mFar = sceneCamera->mFarClip;
        record->mpGridResult = job->mpGridResult;
        // Record and job are appended as a pair and share one grid result, so neither reaches the
        // context without the other.
        context.AppendRecord(record);
        context.AppendJob(job);
        ++made;
    }
    return made;
}

} // namespace

int32_t BuildObjectDirectionalShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                                      bool dedicated) {
    return BuildPerCasterShadows(context, light, casters, dedicated, false);
}

// The light's position replaces its direction, so casters on opposite sides of the light get
// opposite shadow directions.
int32_t BuildObjectPointShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters,
                                bool dedicated) {
    return BuildPerCasterShadows(context, light, casters, dedicated, true);
}

// Projects the light's texture instead of drawing a map: no casters are needed and no view or pass
// is made. A light without a loaded texture gives no record.
int32_t BuildGoboShadow(ShadowContext& context, LightInstance& light) {
    Camera* sceneCamera = context.mpCamera;
    LinearHeap* heap = context.mpHeap;
    if (!sceneCamera || !heap) return 0;
    RxTexture* texture = light.spotTexture.GetObject();
    if (!texture) return 0;
    const Vector3 direction = light.GetDirection();
    // Degrees to radians; the value serves as the full opening angle of the projection, so 60
    // becomes about 1.047.
    const float coneAngle = light.spotOuterRadius * 0.017453292f;
    ShadowReceiverGrid* receivers = NewLightReceiverGrid(context, light);
    // The light's world frame, refreshed from its node when stale.
    const Vector3 position = light.GetPosition();
    // Has to follow GetPosition, since the cached transform is read directly here and would not
    // refresh itself.
    const Quaternion rotation = light.cachedWorldTransform.mRot;

    GoboJob* job = heap->New<GoboJob>();
    ShadowRecord* record = job ? heap->New<ShadowRecord>() : nullptr;
    if (!record) return 0;
    job->mRotation = rotation;
    job->mPosition = position;
    job->mConeAngle = coneAngle;
    job->mpGridResult = NewShadowGridResult(context, receivers, direction);
    job->mpJobs = &context.mJobs;

    record->mpLight = &light;
    record->mEffectType = eShadowEffectProjected;
    record->mpGoboTexture = texture;
    // The size is that of the projected texture, by its width alone, as there is no shadow map to
    // measure.
    record->mMapSize = int32_t(texture->mWidth);
    record->mLightDirection = direction;
    record->mShadowMatrix = BuildGoboTextureMatrix(rotation, position, coneAngle);
    SetShadowApplyState(record->mApplyState);
    record->mNear = sceneCamera->mNearClip;
    record->mFar = sceneCamera->mFarClip;
    record->mpGridResult = job->mpGridResult;
    context.AppendRecord(record);
    context.AppendJob(job);
    return 1;
}

// Answers how many records the light added; one that is off or of an unlisted type adds none. At
// quality level 0 each map has its own target, while at the other levels the context needs an
// atlas, or its records end up without a map view. The gobo case ignores the casters.
int32_t BuildLightShadows(ShadowContext& context, LightInstance& light, const ShadowCasterList& casters) {
    if (!light.turnedOn) return 0;
    const bool dedicated = context.mOptions.mQualityLevel == 0;
    switch (light.mLightType.mLightType) {
    case LightType::eDirectionalShadows:
        return BuildObjectDirectionalShadows(context, light, casters, dedicated);
    case LightType::ePointShadows:
        return BuildObjectPointShadows(context, light, casters, dedicated);
    case LightType::eGoboShadows:
        return BuildGoboShadow(context, light);
    case LightType::eDirectionalSceneShadows:
        return BuildSceneShadows(context, light, casters, dedicated);
    default:
        return 0;
    }
}
