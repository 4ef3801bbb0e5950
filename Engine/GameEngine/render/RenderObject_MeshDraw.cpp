// The mesh object's draw: which attached views see it, and the items each visible triangle set puts into
// their passes. The rules themselves live in MeshDraw; this file gathers the object's values for them and
// turns their answers into the frame's draw items.

#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>

namespace {

// The change bits a triangle set has applied once it has been drawn in some view.
constexpr uint32_t kSetHandledBits =
    eMeshChange_Material | eMeshChange_Textures | eMeshChange_RenderState | eMeshChange_Effects;

void PlanesOf(Camera& camera, FrustumPlanes& out) {
    const CameraFrustum& frustum = camera.GetFrustum();
    for (int32_t i = 0; i < CameraFrustum::eCount; ++i) {
        const CameraPlane& plane = frustum.mPlanes[i];
        out.mPlanes[i][0] = plane.mNormal.x;
        out.mPlanes[i][1] = plane.mNormal.y;
        out.mPlanes[i][2] = plane.mNormal.z;
        out.mPlanes[i][3] = plane.mD;
    }
}

} // namespace

void RenderObject_Mesh::Render(RenderSceneContext&) {
    if (!mbDraw || !(mRenderCategory & eCategoryVisible)) return;
    const int32_t viewCount = GetAttachedViewCount();
    if (viewCount == 0) return;
    UpdateInstances();
    if (!mBaseMeshInstance.mhD3DMesh.GetObject() && mMeshInstanceList.empty()) return;

    // The frame heap of the views holds this draw's view tables; they go with the frame.
    LinearHeap* heap = nullptr;
    ForEachView([&](RenderView* view) {
        if (!heap) heap = view->mpHeap;
    });
    if (!heap) return;
    auto* views = heap->NewArray<RenderView*>(viewCount);
    auto* sources = heap->NewArray<MeshViewSource>(viewCount);
    auto* records = heap->NewArray<MeshViewRecord>(viewCount);
    if (!views || !sources || !records) return;

    Transform world;
    if (Agent* agent = mpAgent.Get()) world = agent->GetWorldTransform();
    MeshViewObject object;
    object.mbCulling = mbCulling;
    object.mLocalSphere = localBoundingSphere;
    object.mMaxScale = maxScale;
    object.mLocalBox = localBoundingBox;
    object.mCullingMatrix.ComposeScaled(combinedScale, world.mRot, world.mTrans);
    object.mWorldCenter = world.TransformPoint(Vector3(localBoundingSphere.mCenter.x * combinedScale.x, localBoundingSphere.mCenter.y * combinedScale.y,
                                                        localBoundingSphere.mCenter.z * combinedScale.z));

    int32_t index = 0;
    ForEachView([&](RenderView* view) {
        views[index] = view;
        MeshViewSource& source = sources[index];
        source = MeshViewSource();
        source.mKind = view->mDesc.mViewKind;
        if (Camera* camera = view->mDesc.mpCamera) {
            source.mpCamera = camera;
            PlanesOf(*camera, source.mPlanes);
            source.mViewMatrix = camera->GetViewMatrix();
            source.mbCulling = view->mDesc.mbCulling;
        } else {
            source.mbCulling = false;
        }
        ++index;
    });
    MeshViewSummary summary;
    CollectMeshViews(object, sources, viewCount, records, summary);
    if (summary.mCount == 0) return;
    // Records name their view directly from here on.
    for (int32_t r = 0; r < summary.mCount; ++r) views[r] = views[records[r].mSource];

    const uint32_t pending = GetChangeFlags();
    MeshDrawContext context;
    for (int32_t i = 0; i < GetMeshInstanceCount(); ++i) {
        MeshInstance& instance = GetMeshInstance(i);
        for (TriangleSetInstance& set : instance.mTriangleSets) set.changeFlags |= pending;
        DrawMeshInstance(instance, context, records, views, summary.mCount);
    }
    ClearChangeFlags();
}

int32_t RenderObject_Mesh::DrawMeshInstance(MeshInstance& instance, const MeshDrawContext& context,
                                            const MeshViewRecord* records, RenderView* const* views, int32_t count) {
    if (!instance.mbVisible) return 0;
    D3DMesh* mesh = instance.mhD3DMesh.GetObject();
    if (!mesh) return 0;
    mesh->SetLastUsedFrame(uint64_t(FrameClock::Get().GetFrameNumber()));
    const bool deformable = mesh->mFlags.Test(D3DMesh::eDeformable);
    int32_t made = 0;
    for (int32_t s = 0; s < mesh->mTriangleSets.GetSize(); ++s) {
        const D3DMesh::TriangleSet& set = mesh->mTriangleSets[s];
        // Indices that did not fit the mesh at load: the set is kept for its material, never drawn.
        if (!set.mbDrawable) continue;
        if (set.mLocalTransformPaletteIndex >= mesh->mLocalTransformPalettes.GetSize()) {
            if (!mbToldBadLocalTransform) {
                ConsoleMessage(1, "Render", "%s: triangle set %d names local-transform palette %d of %d",
                               mName.ToNameText(), s, set.mLocalTransformPaletteIndex,
                               mesh->mLocalTransformPalettes.GetSize());
                mbToldBadLocalTransform = true;
            }
            continue;
        }
        const bool skinned = deformable && (set.mBonePaletteIndex >= 0 || set.mLocalTransformPaletteIndex >= 0);
        if (skinned && !context.mbPoseReady) continue;
        TriangleSetDrawInputs in;
        if (!GetTriangleSetDrawInputs(instance, s, in)) continue;
        TriangleSetInstance* setInstance =
            size_t(s) < instance.mTriangleSets.size() ? &instance.mTriangleSets[size_t(s)] : nullptr;

        TriangleSetFeatureInputs features;
        features.mSetFlags = in.mSetFlags;
        for (int32_t slot = 0; slot < kTextureSlots; ++slot)
            if (set.mTxIndex[slot] >= 0) features.mSlots |= 1u << slot;
        features.mToonShades = set.mToonShades;
        features.mSetGlow = set.mGlowIntensity;
        features.mTextureGlow = in.mTextureGlow;
        features.mUVGenMode = set.mUVGenMode;
        features.mReflectivity = set.mfReflectivity;
        features.mSubsurfaceRadius = set.mSubsurfaceScateringRadius;
        features.mbBrush = context.mbBrush;
        features.mbDeformable = instance.mbDeformable;
        features.mbHasPalette = set.mBonePaletteIndex >= 0 || set.mLocalTransformPaletteIndex >= 0;
        in.mFeatureMask = SelectTriangleSetFeatures(features);

        const TriangleSetDrawState state = ResolveTriangleSetDraw(in);
        TriangleSetItemInputs items;
        items.mpState = &state;
        items.mRenderState = BuildTriangleSetRenderState(in, state);
        items.mSetFlags = in.mSetFlags;
        items.mFeatureMask = in.mFeatureMask;
        items.mBlendVariance = GetBlendModeEffectFeatures(state.mBlend);
        items.mShadowMapIndex = context.mShadowMapIndex;
        items.mRenderLayer = mRenderLayer;
        items.mDrawOrder = s + 2;
        items.mMaskWriteValue = maskWrite.mVal;
        items.mMaskTestValue = maskTest.mVal;
        items.mbZWrite = mbZWrite;
        items.mbColorWrite = mbColorWrite;
        items.mbCastShadows = mbCastShadows;
        items.mbReceiveShadowsDecal = mbRecieveShadowsDecal;
        items.mbBrush = context.mbBrush;
        items.mbPreDepth = context.mbPreDepth;
        items.mbVelocity = context.mbVelocity;

        bool drawn = false;
        for (int32_t r = 0; r < count; ++r) {
            const MeshViewRecord& record = records[r];
            if (record.mbCulled && IsSphereOutsideFrustum(record.mPlanes, set.mBoundingSphere, maxScale)) continue;
            RenderView* view = views[r];
            MeshDrawView drawView;
            drawView.mPassMask = view->mPassMask;
            drawView.mbMain = view->mDesc.mViewKind == 0;
            drawView.mDepth = record.mDepth;
            drawView.mVariance = record.mVariance;
            MeshDrawItem planned[kMeshMaxItemsPerView];
            const int32_t n = PlanTriangleSetItems(items, drawView, nullptr, nullptr, planned);
            for (int32_t k = 0; k < n; ++k) {
                RenderInst* inst = view->AllocRenderInst(planned[k].mPass);
                if (!inst) continue;
                inst->mSortKey = planned[k].mKey;
                inst->mpEffect = planned[k].mpEffect;
                inst->mRenderState = planned[k].mState;
                inst->SetDrawRange(uint16_t(std::clamp(set.mMinVertIndex, 0, 0xFFFF)),
                                   uint16_t(std::clamp(set.mMaxVertIndex, 0, 0xFFFF)));
                ++made;
            }
            drawn = true;
        }
        // A set seen nowhere keeps its bits until it is drawn.
        if (drawn && setInstance) setInstance->changeFlags &= ~kSetHandledBits;
    }
    return made;
}
