/*
 * Turns what is known of a mesh, its views and its triangle sets into a list of draw items.
 * CollectMeshViews drops the views that cannot see the object and records depth and variance for
 * the rest. For a triangle set, ResolveTriangleSetDraw settles blending, depth and mask use first,
 * because the render state, the sort class and PlanTriangleSetItems all read its result.
 * PlanTriangleSetItems then emits one item per pass and kind, each with its own state, effect and
 * sort key. MeshMotionBlur carries a hold count from call to call; the other functions work from
 * their arguments.
 */
#include "GameEngine/render/MeshDraw.h"

#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RxEffectTypes.h"

#include <algorithm>
#include <new>
#include <cmath>

// ---- Views -------------------------------------------------------------------------------------------------

namespace {

// Signed distance, positive on the inner side of a frustum plane. It is a true length only for a
// plane with a unit normal, which the radius comparison in IsSphereOutsideFrustum relies on.
float PlaneDistance(const float plane[4], const Vector3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

} // namespace

// The sphere is out as soon as it lies wholly behind one plane. Radius 2 at scale 1.5 gives a
// limit of -3: a centre at -3.5 is out, one at exactly -3 stays. A sphere beyond a frustum corner
// can still pass, which costs a draw but loses nothing visible.
bool IsSphereOutsideFrustum(const FrustumPlanes& planes, const Sphere& sphere, float scale) {
    const float limit = -(sphere.mRadius * scale);
    for (const auto& plane : planes.mPlanes)
        if (PlaneDistance(plane, sphere.mCenter) < limit) return true;
    return false;
}

// The sphere test goes first as the cheaper one; the box then rejects what its looser fit let
// through. Planes, sphere centre and box must share one space, which is why CollectMeshViews
// transforms the planes before the call.
bool IsMeshOutsideFrustum(const FrustumPlanes& planes, const Sphere& sphere, float scale, const BoundingBox& box) {
    if (IsSphereOutsideFrustum(planes, sphere, scale)) return true;
    for (const auto& plane : planes.mPlanes) {
        bool anyInside = false;
        // Each bit of the corner number picks max or min on one axis: corner 5 (binary 101) is max
        // x, min y, max z. The loop stops at the first corner inside this plane.
        for (int32_t corner = 0; corner < 8 && !anyInside; ++corner) {
            const Vector3 p((corner & 1) ? box.mMax.x : box.mMin.x, (corner & 2) ? box.mMax.y : box.mMin.y,
                            (corner & 4) ? box.mMax.z : box.mMin.z);
            anyInside = PlaneDistance(plane, p) > 0.0f;
        }
        // All eight corners are on or behind this one plane, so the box cannot reach the inside.
        // Corners behind different planes prove nothing, hence the separate check per plane.
        if (!anyInside) return true;
    }
    return false;
}

// Takes only the z of the point in view space, with the translation in row 3, and negates it: a
// view-space z of -5 gives depth 5, so depth grows away from a camera that looks down negative z.
float ViewDepthOf(const Matrix4& view, const Vector3& p) {
    return -(view[0][2] * p.x + view[1][2] * p.y + view[2][2] * p.z + view[3][2]);
}

// `records` needs room for `count` entries, since every view may see the object. The kept records
// are packed at the front, and mSource leads from a record back to its view.
void CollectMeshViews(const MeshViewObject& object, const MeshViewSource* views, int32_t count,
                      MeshViewRecord* records, MeshViewSummary& summary) {
    summary = MeshViewSummary();
    for (int32_t v = 0; v < count; ++v) {
        const MeshViewSource& view = views[v];
        const bool culled = object.mbCulling && view.mbCulling;
        // The next record's room; a view that does not see the object leaves it to the next. Its planes are
        // made (and read) only when it culls.
        MeshViewRecord& record = records[summary.mCount];
        bool outside = false;
        if (culled) {
            record.mPlanes = view.mPlanes;
            record.mPlanes.Transform(object.mCullingMatrix);
            outside = IsMeshOutsideFrustum(record.mPlanes, object.mLocalSphere, object.mMaxScale, object.mLocalBox);
        }
        const float depth = ViewDepthOf(view.mViewMatrix, object.mWorldCenter);
        // Done before the outside test takes effect, so a main camera that culls the object can
        // still be the nearest one. On equal depths the earlier view stays.
        if (view.mKind == 0 && depth < summary.mNearestMainDepth) {
            summary.mNearestMainDepth = depth;
            summary.mpNearestMainCamera = view.mpCamera;
        }
        if (outside) continue;
        record.mSource = v;
        record.mbCulled = culled;
        record.mDepth = depth;
        record.mVariance = object.mVariance;
        // Fog is asked for only when depth plus radius reaches the near distance: with near 10 and
        // radius 3, depth 8 gets the variance bit and depth 6 does not.
        if (object.mbFogOn && object.mFogNear <= depth + object.mLocalSphere.mRadius)
            record.mVariance |= eEffectVariance_FOG;
        if (view.mKind != 1) summary.mbAllKind1 = false;
        // Must run before the count goes up, so that it names the record just filled. With several
        // kind 0 views kept, the last one is remembered.
        if (view.mKind == 0) summary.mMainRecord = summary.mCount;
        ++summary.mCount;
    }
}

bool NeedsOwnFogBlock(bool overrideOn, bool fogOn, float fogNear, float fogFar, bool sceneOn, float sceneNear,
                      float sceneFar) {
    // The comparison is exact, and the distances count even when fog is off on both sides. Without
    // the override the result is false whatever the values are.
    return overrideOn && (fogOn != sceneOn || fogNear != sceneNear || fogFar != sceneFar);
}

// Any one of three things makes a cut: another camera than the remembered one, a move longer than
// the threshold, or a turn wider than the threshold. The last two count only when their switches
// are on.
bool MeshMotionBlur::IsCut(const CameraInput& camera) const {
    if (camera.mpCamera != mpCamera) return true;
    if (camera.mbMoveThreshold && (camera.mPosition - camera.mPreviousPosition).Length() > camera.mMoveThreshold)
        return true;
    if (camera.mbRotationThreshold) {
        const float degrees = std::min(std::fabs(camera.mRotationThresholdDegrees), 180.0f);
        // The second factor is 1/180, so a threshold of 90 degrees becomes about 1.5708 radians,
        // the unit acos answers in.
        const float limit = degrees * (3.14159265f * 0.0055555557f);
        const float lengths = camera.mForward.Length() * camera.mPreviousForward.Length();
        // A forward vector of zero length has no direction; skipping it avoids a division by zero,
        // and the turn then counts as no cut.
        if (lengths > 0.0f) {
            // Rounding can push the quotient just past 1, where acos yields NaN and the comparison
            // below would be false; the clamp keeps it in range.
            const float cosine = std::clamp(Dot(camera.mForward, camera.mPreviousForward) / lengths, -1.0f, 1.0f);
            if (std::acos(cosine) > limit) return true;
        }
    }
    return false;
}

// Answers whether this draw writes velocity. Each call that applies uses up one held frame, so it
// must run once per draw. When blur does not apply, the hold count stays as it is; without a
// camera, or with its blur off, the count still runs down.
bool MeshMotionBlur::Decide(bool applies, const CameraInput* camera) {
    if (!applies) return false;
    bool velocity = false;
    if (camera && camera->mbBlurEnabled) {
        // A new cut during a hold starts the full count again.
        if (IsCut(*camera)) mHoldFrames = kHoldFrames;
        else velocity = true;
    }
    // The cut draw counts as the first of the held ones.
    if (mHoldFrames != 0) {
        --mHoldFrames;
        velocity = false;
    }
    return velocity;
}

// ---- Triangle sets ----------------------------------------------------------------------------------------

bool IsAlphaTestedBlendMode(int32_t blend) {
    // Modes listed here get an alpha reference in BuildTriangleSetRenderState, sort class 1 when
    // not blended, and the tested effect types for G-buffer, shadow map and velocity. A mode added
    // here changes all of these together.
    switch (blend) {
    case 2: case 3: case 4: case 10: case 11: case 12: case 13: case 14: return true;
    default: return false;
    }
}

TriangleSetDrawState ResolveTriangleSetDraw(const TriangleSetDrawInputs& in) {
    TriangleSetDrawState s;
    const float a = in.mAlphaMultiply * in.mAlphaStreamValue;
    s.mConstantAlpha = a;
    // Zero counts as translucent and one does not: 0.5 times 0.8 gives 0.4, translucent, while 1
    // times 1 is opaque even with constant alpha switched on.
    s.mbTranslucent = in.mbConstantAlpha && a >= 0.0f && a < 1.0f;
    // At exactly 0 or 1 a 3D-alpha set that writes depth keeps doing so; in between, the choice
    // falls to the flag for forced alpha or the one for alpha sets.
    if (in.mbConstantAlpha && in.mbZ3DAlpha && in.mbZWrite && (a == 0.0f || a == 1.0f))
        s.mbAlphaDepthWrite = true;
    else
        s.mbAlphaDepthWrite = in.mbForceAsAlpha ? in.mbZWrite : in.mbZWriteAlpha;
    const Vector3& c = in.mCombinedScale;
    // An odd number of negative factors turns the triangles' winding round: scale (-1, 1, 1) is
    // mirrored, (-1, -1, 1) is not, given a positive texture scale.
    s.mbMirrored = c.x * c.y * c.z * in.mTextureRenderScale < 0.0f;
    // For mode, reference and glow alike, a negative texture value means the texture sets none,
    // and the fallback beside it is used. Zero is a real value and wins.
    int32_t blend = in.mTextureAlphaMode >= 0 ? in.mTextureAlphaMode : in.mSetAlphaMode;
    s.mAlphaRef = in.mTextureAlphaRef >= 0.0f ? in.mTextureAlphaRef : in.mSortedAlphaRef;
    s.mGlowIntensity = in.mTextureGlow >= 0.0f ? in.mTextureGlow : in.mSetGlow;
    blend = ResolveBlendMode(blend, s.mbTranslucent, false);
    // Decided from the mode as resolved so far, ahead of the opaque-texture step below. Constant
    // alpha makes a set blended even when its alpha is 1.
    s.mbBlended = !((blend == BlendMode::eNormal || blend == BlendMode::eAlphaTest) && !in.mbConstantAlpha &&
                    !in.mbForceAsAlpha);
    // Requires that the blended draw writes no depth itself, because PlanTriangleSetItems answers
    // this flag with a separate depth item.
    s.mb3DAlpha = in.mbZ3DAlpha && !(in.mSetFlags & D3DMesh::TriangleSet::eFlagOverride3DAlpha) && s.mbBlended &&
                  !s.mbAlphaDepthWrite;
    s.mbMaskWrite = in.mMaskWrite != 1;
    s.mbMaskTest = in.mMaskTest != 1;
    s.mbGlow = s.mGlowIntensity > 0.0f || (in.mFeatureMask & eEffectFeature_EMIS);
    // A texture without alpha needs no blending; what was decided for sorting and depth stays.
    const bool opaqueTexture = !in.mbTextureLoaded || in.mTextureFileAlphaMode == 0;
    // From here mBlend may be eNormal while mbBlended is still true, so readers must not derive
    // one from the other. TriangleSetSortClass looks at mbBlended first for this reason.
    if (!s.mbTranslucent && !(in.mSetFlags & D3DMesh::TriangleSet::eFlagVertexAlpha) && opaqueTexture &&
        (blend == 1 || blend == 2 || blend == 3))
        blend = BlendMode::eNormal;
    s.mBlend = blend;
    return s;
}

RxRenderStateBlock BuildTriangleSetRenderState(const TriangleSetDrawInputs& in, const TriangleSetDrawState& s) {
    RxRenderStateBlock state = RxRenderStateBlock::sDefault;
    state.SetField(RxRenderStateBlock::eRSZEnable, in.mbZTest ? 1 : 0);
    // The input counts compare functions from 1 and the state field from 0: 4 becomes 3, and both
    // 0 and 1 become 0.
    state.SetField(RxRenderStateBlock::eRSZFunc, uint32_t(std::max(in.mZFunc - 1, 0)));
    const bool toon = in.mSetFlags & D3DMesh::TriangleSet::eFlagToonRendering;
    // A mirrored set culls the opposite side, otherwise its front faces would vanish. Double-sided
    // sets cull nothing, except toon ones, which keep their culling.
    uint32_t cull = s.mbMirrored ? 2 : 1;
    if ((in.mSetFlags & D3DMesh::TriangleSet::eFlagDoubleSided) && !toon) cull = 0;
    state.SetField(RxRenderStateBlock::eRSCullMode, cull);
    state.SetBlendMode(s.mBlend);
    state.SetField(RxRenderStateBlock::eRSColorWriteMask, s.mBlend == 0 ? 15 : 7);
    // The 0 to 1 reference becomes a byte: 0.5 gives 127.5, rounded to 128. Clamping first keeps
    // values outside the range from spilling out of the byte.
    if (IsAlphaTestedBlendMode(s.mBlend))
        state.SetField(RxRenderStateBlock::eRSAlphaRef,
                       uint32_t(std::lround(std::clamp(s.mAlphaRef, 0.0f, 1.0f) * 255.0f)));
    // Only sets that test the mask without writing it get the stencil test here. It looks at bit
    // 0x40 alone, so the shadow map index kept in the lower bits does not disturb it. Sets that
    // write the mask get their stencil state in PlanTriangleSetItems.
    if (s.mbMaskTest && !s.mbMaskWrite) {
        state.SetField(RxRenderStateBlock::eRSStencilEnable, 1);
        state.SetField(RxRenderStateBlock::eRSStencilFunc, 2);
        state.SetField(RxRenderStateBlock::eRSStencilMask, 0x40);
        state.SetField(RxRenderStateBlock::eRSStencilRef, in.mMaskTest == 2 ? 0x40 : 0);
    } else {
        state.SetField(RxRenderStateBlock::eRSStencilEnable, 0);
        state.SetField(RxRenderStateBlock::eRSStencilFunc, 7);
    }
    return state;
}

// Gives 0 for opaque, 1 for alpha-tested and 2 for blended sets; the class becomes part of the
// sort keys.
uint32_t TriangleSetSortClass(const TriangleSetDrawState& s) {
    if (s.mbBlended) return 2;
    switch (s.mBlend) {
    case 1: case 5: case 6: case 7: case 8: case 9: return 2;
    default: return IsAlphaTestedBlendMode(s.mBlend) ? 1 : 0;
    }
}

// One shade's share of the range plus 1/256: four shades give 0.25390625. Zero or fewer shades
// return early, which also avoids dividing by zero.
float ToonGradientCutoff(int32_t toonShades) {
    if (toonShades <= 0) return 0.0f;
    return 1.0f / float(toonShades) + 0.00390625f;
}

// Some bits depend on bits chosen earlier, so the order matters: BMP must be settled before SSS,
// and both before DBMP.
uint32_t SelectTriangleSetFeatures(const TriangleSetFeatureInputs& in) {
    using TS = D3DMesh::TriangleSet;
    auto has = [&](int32_t slot) { return (in.mSlots >> slot) & 1u; };
    const uint32_t flags = in.mSetFlags;
    uint32_t f = 0;
    if (has(8) || (flags & TS::eFlagToonRendering)) {
        // TENV replaces TOON only when there are no toon shades and the environment flag is set;
        // the two never appear together.
        if (in.mToonShades == 0 && (flags & TS::eFlagToonEnvLighting)) f |= eEffectFeature_TENV;
        else f |= eEffectFeature_TOON;
    }
    if (in.mbBrush) f |= eEffectFeature_BRUSH;
    if (has(11) || in.mSetGlow > 0.0f || in.mTextureGlow > 0.0f) f |= eEffectFeature_GLOW;
    if (in.mUVGenMode == TS::eUVGENPositionCameraSpace) f |= eEffectFeature_SSUV;
    if (has(1)) {
        f |= eEffectFeature_LGT;
        if (has(10)) f |= eEffectFeature_SDW;
    }
    if ((flags & TS::eFlagVertexColor) || in.mbBakedVertexLight) f |= eEffectFeature_VCOL;
    if (in.mbDeformable && in.mbHasPalette) {
        f |= eEffectFeature_SKN;
        if (flags & TS::eFlagSingleMatrixSkinning) f |= eEffectFeature_1SKN;
    }
    const bool reflective = in.mReflectivity > 0.01f;
    if (has(2) && in.mbNormalMaps) {
        f |= eEffectFeature_BMP;
        // Nested on purpose: GLOSS appears only along with BMP, and CUBE only along with GLOSS.
        if ((flags & TS::eFlagSpecularGloss) && reflective) {
            f |= eEffectFeature_GLOSS;
            if (in.mbReflection) f |= eEffectFeature_CUBE;
        }
    }
    if (has(3) && reflective) f |= eEffectFeature_ENV;
    // Slot 1, which brings LGT, rules SSS out, and so does a missing BMP.
    if (in.mSubsurfaceRadius > 0.000001f && (f & eEffectFeature_BMP) && !has(1)) f |= eEffectFeature_SSS;
    if (has(4)) {
        f |= eEffectFeature_DTL;
        // DBMP needs both normal map slots in effect and gives way to SSS.
        if (has(5) && (f & eEffectFeature_BMP) && !(f & eEffectFeature_SSS)) f |= eEffectFeature_DBMP;
        if (flags & TS::eFlagShadowInvertDetailmap) f |= eEffectFeature_TDTL;
        if (flags & TS::eFlagSharpDetailMap) f |= eEffectFeature_SDTL;
    }
    if ((flags & TS::eFlagHasToonOutline) && !(flags & TS::eFlagNewToonOutline)) f |= eEffectFeature_OUT;
    if (reflective && has(6)) f |= eEffectFeature_SCM;
    if (has(11)) f |= eEffectFeature_EMIS;
    if (has(13)) f |= eEffectFeature_AO;
    if (in.mbColorEffects) f |= eEffectFeature_CC;
    return f;
}

// Maps a draw kind to the effect that draws it. eEffectType_None means the set has no effect for
// that kind, as for outlines without an outline flag.
int32_t TriangleSetEffectType(int32_t kind, uint32_t setFlags, int32_t blend, uint32_t features, int32_t quality) {
    using TS = D3DMesh::TriangleSet;
    const bool tested = IsAlphaTestedBlendMode(blend);
    switch (kind) {
    case eMeshDraw_Main: return 0;
    case eMeshDraw_PreZ: return 5;
    case eMeshDraw_GBuffer: return tested ? 12 : 11;
    case eMeshDraw_Outline:
        // With both outline flags set, the new outline wins.
        if (setFlags & TS::eFlagNewToonOutline) return 14;
        return (setFlags & TS::eFlagHasToonOutline) ? 13 : eEffectType_None;
    case eMeshDraw_OutlineGBuffer: return (setFlags & TS::eFlagNewToonOutline) ? 15 : eEffectType_None;
    case eMeshDraw_ShadowMap: return tested ? 10 : 9;
    case eMeshDraw_Glow: return blend == 0 ? 8 : (blend == 3 ? 7 : 6);
    case eMeshDraw_Subsurface: return (features & eEffectFeature_SSS) && quality == 0 ? 27 : eEffectType_None;
    case eMeshDraw_Velocity: return tested ? 17 : 16;
    default: return eEffectType_None;
    }
}

// ---- Items ------------------------------------------------------------------------------------------------

namespace {

// Appends items to the caller's array with placement new and does not check its size.
// PlanTriangleSetItems adds at most eight per call: two among the depth, pre-Z and mask items,
// then main, shadow map, outline, glow, subsurface and velocity.
struct ItemWriter {
    const TriangleSetItemInputs& in;
    MeshEffectLookup lookup;
    void* context;
    MeshDrawItem* out;
    int32_t count = 0;

    // Starts each item from a copy of the set's render state, so changes made through the returned
    // reference stay with that item. The key is 0 until the caller fills it in, since some keys
    // need the effect's id, known only after the lookup.
    MeshDrawItem& Add(int32_t pass, int32_t kind, uint32_t variance) {
        MeshDrawItem& item = *new (&out[count++]) MeshDrawItem();
        item.mPass = pass;
        item.mKind = kind;
        item.mVariance = variance;
        item.mState = in.mRenderState;
        item.mpEffect = lookup ? lookup(context, kind, variance) : nullptr;
        item.mKey = 0;
        return item;
    }
    uint32_t EffectId(const MeshDrawItem& item) const { return item.mpEffect ? item.mpEffect->GetId() : 0; }
};

} // namespace

// mpState must point to the set's resolved state, as it is read unchecked. Returns the number of
// items written to `out`, which may be 0.
int32_t PlanTriangleSetItems(const TriangleSetItemInputs& in, const MeshDrawView& view, MeshEffectLookup lookup,
                             void* context, MeshDrawItem* out) {
    using TS = D3DMesh::TriangleSet;
    using RS = RxRenderStateBlock;
    const TriangleSetDrawState& s = *in.mpState;
    auto hasPass = [&](int32_t pass) { return (view.mPassMask >> pass) & 1u; };
    const uint32_t sortClass = TriangleSetSortClass(s);
    const int32_t layer = in.mRenderLayer;

    // Sets that write depth and do not blend lay it down ahead of the main draw. Blended sets and
    // shadow-receiving decals stay out.
    const bool depthPass = hasPass(eMeshPass_Depth) && in.mbZWrite && !s.mbBlended && !in.mbReceiveShadowsDecal;
    // Once the depth pass has written depth, the main draw must not write it again; a blended set
    // follows its own alpha rule instead.
    const bool mainDepthWrite = depthPass ? false : (s.mbBlended ? s.mbAlphaDepthWrite : in.mbZWrite);
    // The allowed mask filters only the set's blend and light bits. The view's bits pass
    // untouched, and SHDW is added afterwards, outside the filter.
    uint32_t variance = view.mVariance | ((in.mBlendVariance | in.mLightVariance) & in.mAllowedVariance);
    // Index 0 means no shadow map. Shadowed sets move to a pass of their own, so the opaque draws
    // below depend on that pass's bit in the view's mask and not on the plain main one.
    const bool shadowed = in.mShadowMapIndex > 0 && view.mbMain &&
                          (depthPass || mainDepthWrite || in.mbReceiveShadowsDecal);
    if (shadowed) variance |= eEffectVariance_SHDW;
    const int32_t opaquePass = shadowed ? eMeshPass_MainShadowed : eMeshPass_Main;
    const bool hasOpaque = hasPass(opaquePass);
    const uint64_t backToFront = RenderInst::KeyBackToFront(sortClass, layer, in.mDrawOrder, view.mDepth);
    const uint64_t depthPart = RenderInst::DepthKeyPart(view.mDepth);
    const bool skinned = in.mFeatureMask & eEffectFeature_SKN;

    ItemWriter w{in, lookup, context, out};
    if (depthPass) {
        const int32_t kind = (!shadowed && !in.mbBrush && in.mbPreDepth) ? eMeshDraw_PreZ : eMeshDraw_GBuffer;
        const bool maskWrite = s.mbMaskWrite;
        auto depthItem = [&](int32_t itemKind) {
            MeshDrawItem& item = w.Add(eMeshPass_Depth, itemKind, variance);
            item.mState.SetField(RS::eRSStencilEnable, 1);
            item.mState.SetField(RS::eRSStencilPass, 2);
            const int32_t maskValue = maskWrite ? in.mMaskWriteValue : in.mMaskTestValue;
            // The stencil byte carries two things: the shadow map index in the low six bits and
            // the mask in bit 0x40. Index 3 with mask value 2 gives 0x43. An index above 63 would
            // run into the mask bit.
            item.mState.SetField(RS::eRSStencilRef, uint32_t(in.mShadowMapIndex | (maskValue == 2 ? 0x40 : 0)));
            // 0x7F writes index and mask together; 0x3F writes the index and leaves a mask bit
            // laid by another set alone.
            item.mState.SetField(RS::eRSStencilWriteMask, maskWrite ? 0x7F : 0x3F);
            item.mState.SetField(RS::eRSZWriteEnable, 1);
            item.mKey = RenderInst::KeyByDepth(false, layer, maskWrite, view.mDepth, w.EffectId(item));
        };
        depthItem(kind);
        const uint32_t outlines = TS::eFlagNewToonOutline | TS::eFlagHasToonOutline;
        if ((in.mSetFlags & outlines) == outlines && shadowed && (in.mSetFlags & TS::eFlagShadowInvertDetailmap))
            depthItem(eMeshDraw_OutlineGBuffer);
    }
    // Lays depth in the same pass as the blended draw, which writes none of its own for a 3D-alpha
    // set.
    if (hasOpaque && s.mbBlended && s.mb3DAlpha) {
        MeshDrawItem& item = w.Add(opaquePass, eMeshDraw_PreZ, variance);
        item.mState.SetField(RS::eRSZWriteEnable, 1);
        item.mKey = RenderInst::KeyBackToFront(sortClass, layer, 0, view.mDepth);
    }
    // A set outside the depth pass still has to mark its mask, so this item writes bit 0x40 alone,
    // with depth writing off. It goes with the depth pass when the view has one, else with the
    // mask pass.
    if (!depthPass && s.mbMaskWrite && (hasPass(eMeshPass_Depth) || hasPass(eMeshPass_Mask))) {
        MeshDrawItem& item = w.Add(hasPass(eMeshPass_Depth) ? eMeshPass_Depth : eMeshPass_Mask, eMeshDraw_PreZ, variance);
        item.mState.SetField(RS::eRSZWriteEnable, 0);
        item.mState.SetField(RS::eRSStencilEnable, 1);
        item.mState.SetField(RS::eRSStencilFunc, 7);
        item.mState.SetField(RS::eRSStencilPass, 2);
        item.mState.SetField(RS::eRSStencilRef, in.mMaskWriteValue == 2 ? 0x40 : 0);
        item.mState.SetField(RS::eRSStencilWriteMask, 0x40);
        item.mKey = depthPart;
    }
    // A set that writes depth but no colour is still drawn, with its colour mask cleared further
    // down.
    if (hasOpaque && (mainDepthWrite || in.mbColorWrite)) {
        // With the depth laid already the main draw only tests equality, without alpha test; skinned sets
        // may not land on the same depth and take the nudge instead.
        uint32_t mainVariance = variance;
        if (depthPass && !skinned) mainVariance &= ~uint32_t(eEffectVariance_ATST);
        MeshDrawItem& item = w.Add(opaquePass, eMeshDraw_Main, mainVariance);
        if (!s.mbBlended) {
            item.mKey = RenderInst::KeyByIds(sortClass, layer, w.EffectId(item), in.mVertexArrayId);
            // No depth item has stored the shadow map index in this case, so the main draw stores
            // it, leaving the mask bit alone.
            if (mainDepthWrite && in.mQualityLevel != 0) {
                item.mState.SetField(RS::eRSStencilEnable, 1);
                item.mState.SetField(RS::eRSStencilPass, 2);
                item.mState.SetField(RS::eRSStencilRef, uint32_t(in.mShadowMapIndex) & 0xFF);
                item.mState.SetField(RS::eRSStencilWriteMask, 0x3F);
            }
        } else {
            item.mKey = backToFront;
        }
        item.mState.SetField(RS::eRSZWriteEnable, mainDepthWrite ? 1 : 0);
        if (depthPass) {
            if (!skinned) {
                item.mState.SetField(RS::eRSZFunc, 2);
                item.mState.SetField(RS::eRSAlphaTestEnable, 0);
            } else {
                item.mState.SetField(RS::eRSDepthBiasNudge, 1);
            }
        }
        if (!in.mbColorWrite) item.mState.SetField(RS::eRSColorWriteMask, 0);
    }
    // Both the caller's switch and the set's own flag must allow the shadow.
    if (hasPass(eMeshPass_ShadowMap) && in.mbCastShadows && (in.mSetFlags & TS::eFlagCastShadows)) {
        MeshDrawItem& item = w.Add(eMeshPass_ShadowMap, eMeshDraw_ShadowMap, variance);
        item.mKey = depthPart;
    }
    // Sets without colour writing get no outline, glow, subsurface or velocity item.
    if (in.mbColorWrite) {
        if (hasOpaque && (in.mSetFlags & TS::eFlagHasToonOutline)) {
            MeshDrawItem& item = w.Add(opaquePass, eMeshDraw_Outline, variance);
            if (!s.mbBlended) {
                item.mState.SetField(RS::eRSZWriteEnable, in.mbZWrite ? 1 : 0);
                // Outlines of every object go ahead of everything else in their pass.
                item.mKey = RenderInst::KeyByIds(0, -32768, w.EffectId(item), in.mVertexArrayId);
            } else {
                item.mState.SetField(RS::eRSZWriteEnable, 0);
                item.mKey = RenderInst::KeyBackToFront(sortClass, layer, 1, view.mDepth);
            }
        }
        if (s.mbGlow && hasPass(eMeshPass_Glow)) w.Add(eMeshPass_Glow, eMeshDraw_Glow, variance).mKey = depthPart;
        if ((in.mFeatureMask & eEffectFeature_SSS) && hasPass(eMeshPass_Subsurface)) {
            MeshDrawItem& item = w.Add(eMeshPass_Subsurface, eMeshDraw_Subsurface, variance);
            item.mKey = RenderInst::KeyByIds(sortClass, layer, w.EffectId(item), in.mVertexArrayId);
        }
        if (view.mbMain && in.mbVelocity && hasPass(eMeshPass_Velocity))
            w.Add(eMeshPass_Velocity, eMeshDraw_Velocity, variance).mKey = depthPart;
    }
    return w.count;
}

// Fills kFloatCount floats at `out`. The order of the list is the layout: the diffuse matrix, both
// offsets, then the detail matrix, so entries must not be regrouped without changing whatever
// reads the block.
void WriteTriangleSetTextureBlock(float* out, const TriangleSetTextureBlock& b) {
    const float values[TriangleSetTextureBlock::kFloatCount] = {
        b.mDiffuse.m00,      b.mDiffuse.m01,      b.mDiffuse.m10,       b.mDiffuse.m11,
        b.mDiffuse.tu,       b.mDiffuse.tv,       b.mDetail.tu,         b.mDetail.tv,
        b.mDetail.m00,       b.mDetail.m01,       b.mDetail.m10,        b.mDetail.m11,
        b.mLightMapOffset.x, b.mLightMapOffset.y, b.mLightMapScale.x,   b.mLightMapScale.y,
        b.mShadowMapOffset.x, b.mShadowMapOffset.y, b.mShadowMapScale.x, b.mShadowMapScale.y,
        b.mScaledUVScale.x,  b.mScaledUVScale.y,  b.mDiffuseSize.x,     b.mDiffuseSize.y,
    };
    std::copy(std::begin(values), std::end(values), out);
}

// The object's own rotation matters only for type 2; the other types turn by the camera alone.
Matrix4 CameraFacingWorldMatrix(int32_t type, const Quaternion& camera, const Quaternion& object, const Vector3& scale,
                                const Vector3& position) {
    Matrix4 turn;
    if (type == 1)
        turn.SetFacingUpright(camera);
    else if (type == 2)
        turn.SetFacing(camera, object);
    else
        turn.SetRotationTurned(camera);
    // Scale stands left of the turn, so it acts along the mesh's own axes. The position is written
    // in afterwards and is neither scaled nor turned.
    Matrix4 world = Matrix4().SetScale(scale.x, scale.y, scale.z) * turn;
    world[3][0] = position.x;
    world[3][1] = position.y;
    world[3][2] = position.z;
    return world;
}

// Row block b takes the pose of bone bones[b], so the output follows the set's palette and not the
// skeleton: with bones {7, 2}, block 0 holds pose 7. `rows` needs room for `count` packed
// matrices.
void WriteSkinningRows(const Matrix4* pose, int32_t poseCount, const uint16_t* bones, int32_t count, float* rows) {
    static const Matrix4 kIdentity;
    for (int32_t b = 0; b < count; ++b) {
        // A missing pose or an index past its end gives the identity, so the block is filled
        // either way and no read leaves the pose array.
        PackBoneMatrix(rows, b, (pose && bones[b] < poseCount) ? pose[bones[b]] : kIdentity);
    }
}
