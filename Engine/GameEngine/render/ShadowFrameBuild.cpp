// The shadow part of the frame build: the records of the main view's shadow lights, their apply passes and,
// once the caster jobs have ended, the apply draws over the covered screen tiles.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/PostEffects.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/render/ShadowApply.h"
#include "GameEngine/render/ShadowAtlas.h"
#include "GameEngine/render/ShadowCamera.h"
#include "GameEngine/render/ShadowCasters.h"
#include "GameEngine/render/ShadowCulling.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/render/ShadowRecord.h"
#include "GameEngine/render/TextureTransform.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>

namespace {

// Ids rather than table slots: GetTargetIndex turns each one into an index of the frame's target
// table, and a negative index means that the frame has no such target.
enum : int32_t {
    eApplyTargetBackBufferHDR = 1,
    eApplyTargetDepthBuffer = 3,
    eApplyTargetGBuffer0 = 4,
    eApplyTargetGBuffer1 = 5,
    eApplyTargetLinearDepth = 7,
    eApplyTargetOcclusion = 9,
};

enum : int32_t {
    eApplyEffectNull = 38,
    eApplyEffectProjected = 53,
    // Sampler parameter types (the binding table's entry + 14).
    eApplySamplerShadowMap = 14 + 10,
    eApplySamplerProjectedMap = 14 + 11,
    eApplySamplerDepthBuffer = 14 + 20,
    eApplySamplerLinearDepth = 14 + 21,
    eApplySamplerGBuffer0 = 14 + 22,
    eApplySamplerGBuffer1 = 14 + 23,
    eApplySamplerRandomLookup = 14 + 30,
};

constexpr int32_t kApplyQuadFormat = 8; // position xyz, texture uv
constexpr int32_t kApplyQuadListIndices = 1;
constexpr uint32_t kApplyTriangleList = 4;
constexpr uint32_t kLightStencilBit = 128;
// Bit 7 marks the pixels that the current light may shadow. The layer data of the lit geometry
// sits in the low six bits (kStencilLayerBits), so a mark can be written and removed without
// touching it.
constexpr int32_t kStencilLayerBits = 63;

bool LayerHoldsLight(const ShadowLayer& layer, LightInstance* light) { return layer.mLights.count(light) != 0; }

// The frame's join passes back the untyped pointer it was given, so mArgument must be a
// ShadowContext and nothing else.
void WaitForShadowJobs(void* context) { static_cast<ShadowContext*>(context)->mJobs.Wait(); }

// Keeps the target alive until the pass has executed.
void HoldPassInput(RenderPass& pass, RenderTargetContext& targets, int32_t id) {
    // The use is counted twice, by id in the context and by index in the table, before the pass
    // takes its hold. A target that this frame lacks has a negative index and is skipped, so
    // callers need not test for it.
    const int32_t index = targets.GetTargetIndex(id);
    RenderTargetTable* table = targets.GetTargetTable();
    if (index < 0 || !table) return;
    targets.AddUse(id);
    table->AddUse(index);
    pass.HoldTarget(index);
}

// Returns null when the pass can give no instance or has no heap for the quad. The caller adds the
// effect's parameters itself.
RenderInst* NewFullScreenDraw(RenderPass& pass, RxEffect* effect, const RxRenderStateBlock& state) {
    RenderInst* inst = pass.AllocRenderInst();
    if (!inst || !pass.mpHeap) return nullptr;
    inst->mpEffect = effect;
    inst->mRenderState = state;
    DebugDraw::DrawFullScreenQuad(*inst, *pass.mpHeap);
    return inst;
}

// The geometry of an apply draw: the covered tiles' quads, or the whole screen.
struct ApplyGeometry {
    // A default object has no quads and is not full screen, which ApplyShadows reads as nothing to
    // draw. The full-screen flag has to be tested first, because mQuads stays 0 in that case too.
    RxVertexArray* mpArray = nullptr;
    int32_t mQuads = 0;
    bool mbFullScreen = false;

    void Give(RenderInst& inst, LinearHeap& heap) const {
        if (mbFullScreen) {
            DebugDraw::DrawFullScreenQuad(inst, heap);
            return;
        }
        inst.mpVertexArray = mpArray;
        // Each quad has four vertices and two triangles: 10 quads use vertices 0 to 39 and 20
        // triangles. The clamp keeps the last vertex within 16 bits; without it 16385 quads would
        // give 65539, which the cast would wrap to 3.
        inst.SetDrawRange(0, uint16_t(std::min(4 * mQuads - 1, 0xFFFF)));
        inst.AddBinding(heap, kApplyTriangleList, 0, uint32_t(2 * mQuads), 1);
    }
};

// Picks what an apply draw covers. A record without a grid result has nothing to narrow it and
// takes the whole screen. With one, only the tiles covered between mNear and mFar get quads. The
// caster jobs must have ended before this is called, since it reads the entries they fill.
ApplyGeometry CoveredTileGeometry(const ShadowRecord& record, Camera& camera) {
    ApplyGeometry geometry;
    if (!record.mpGridResult) {
        geometry.mbFullScreen = true;
        return geometry;
    }
    // A first walk over the grid sizes the vertex buffer and the second, in BuildCoveredTileQuads,
    // fills it. Both need the same depth range, or the buffer would not match the quads.
    const int32_t count = record.mpGridResult->CountCoveredTiles(record.mNear, record.mFar);
    if (count <= 0) return geometry;
    DynamicDrawResult result;
    auto* vertices = static_cast<float*>(DynamicDrawPool::AcquireVertices(
        result, RenderFrameManager::CurrentUpdateQueue(), kApplyQuadFormat, 4 * count, kApplyQuadListIndices));
    if (!vertices) return geometry;
    geometry.mQuads = BuildCoveredTileQuads(count, vertices, *record.mpGridResult, camera, record.mNear, record.mFar);
    geometry.mpArray = result.TakeVertexArray();
    // Quads without an array, or an array without quads, count as no geometry, so the record is
    // skipped instead of drawn with a null vertex array.
    if (geometry.mQuads <= 0 || !geometry.mpArray) geometry.mQuads = 0;
    return geometry;
}

// Gathers what FillShadowBlock writes for one record. The offset and scale place the record's map
// within its target, as several maps can lie in one texture. Settings that depend on the light
// keep their defaults when the record has none.
ShadowSettings ApplySettings(const ShadowRecord& record, Camera& camera) {
    ShadowSettings settings;
    settings.mCameraView = camera.GetViewMatrix();
    settings.mLightMatrix = record.mShadowMatrix;
    settings.mLightDirection = record.mLightDirection;
    settings.mMapOffset[0] = record.mMapTarget.mUOffset;
    settings.mMapOffset[1] = record.mMapTarget.mVOffset;
    settings.mMapSize[0] = record.mMapTarget.mUScale;
    settings.mMapSize[1] = record.mMapTarget.mVScale;
    // The edge is kept at 1 or more, so a record whose map size is zero or negative never passes
    // on an edge of 0.
    settings.mMapEdge = float(std::max(record.mMapSize, 1));
    LightInstance* light = record.mpLight;
    if (light) settings.mLightIntensity = light->mIntensity;
    // The texture transform is needed by gobo lights alone. Its 2x2 part goes out as four values
    // and its translation as a separate pair, in the order m00, m01, m10, m11 and then tu, tv.
    if (light && light->mLightType.mLightType == LightType::eGoboShadows) {
        TextureTransformValues values;
        values.move = light->spotTextureTranslate;
        values.scale = light->spotTextureScale;
        values.shear = light->spotTextureShear;
        values.shearOrigin = light->spotTextureShearOrigin;
        values.rotation = light->spotTextureRotate;
        values.rotationOrigin = light->spotTextureRotateOrigin;
        values.regionOffset = Vector2(0.5f, 0.5f);
        values.regionScale = Vector2(0.5f, 0.5f);
        TextureTransform2D transform;
        BuildTextureTransform(transform, values);
        settings.mTextureMatrixRow[0] = transform.m00;
        settings.mTextureMatrixRow[1] = transform.m01;
        settings.mTextureMatrixRow[2] = transform.m10;
        settings.mTextureMatrixRow[3] = transform.m11;
        settings.mTextureMatrixPair[0] = transform.tu;
        settings.mTextureMatrixPair[1] = transform.tv;
    }
    return settings;
}

// How an apply draw meets what its target holds. The reduced path's light factor darkens the lit scene: it is
// multiplied into the colour, and the target's alpha is kept. The deferred path's occlusion keeps the most light
// that any record says a pixel misses, so records that overlap on screen (the casters of a per-object light, or
// two lights) never undo each other's shadow.
RxRenderStateBlock ApplyDrawState(const RxRenderStateBlock& state, bool deferred) {
    // With the add op the result is source * destination + destination * 0: a light factor of 0.25
    // over a colour of 0.8 leaves 0.2. With max, missed light of 0.3 and then 0.7 leaves 0.7 in
    // either order. The colour mask of 7 covers red, green and blue, which is what spares alpha.
    enum : uint32_t { eBlendAdd = 0, eBlendMax = 4, eFactorZero = 0, eFactorOne = 1, eFactorDestColor = 8 };
    RxRenderStateBlock block = state;
    block.SetField(RxRenderStateBlock::eRSBlendEnable, 1);
    block.SetField(RxRenderStateBlock::eRSSeparateAlphaBlend, 0);
    if (deferred) {
        block.SetField(RxRenderStateBlock::eRSBlendOp, eBlendMax);
        block.SetField(RxRenderStateBlock::eRSSrcBlend, eFactorOne);
        block.SetField(RxRenderStateBlock::eRSDestBlend, eFactorOne);
    } else {
        block.SetField(RxRenderStateBlock::eRSBlendOp, eBlendAdd);
        block.SetField(RxRenderStateBlock::eRSSrcBlend, eFactorDestColor);
        block.SetField(RxRenderStateBlock::eRSDestBlend, eFactorZero);
        block.SetField(RxRenderStateBlock::eRSColorWriteMask, 7);
    }
    return block;
}

// The variance bits choose the variant of the apply effect. They depend on the device and the
// scene settings and not on the record, so ApplyShadows works them out once for all draws.
uint32_t ApplyVariance(const Scene* scene) {
    uint32_t variance = 0;
    if (RenderDevice::HasCapability(0)) variance |= kShadowVarianceDepthTextures;
    if (scene && scene->mSettings.mbFXSharpShadowsEnabled) variance |= kShadowVarianceSharp;
    return variance;
}

} // namespace

// Builds the records of every lit shadow light and starts their caster jobs. True means that there
// are records to apply, and SetUpShadowApplyPasses and then ApplyShadows follow. On false no job
// has been submitted and no callback added.
bool BuildViewShadows(RenderView& view, RenderTargetContext& targets, ShadowContext& context, FrameJobBatch& jobs) {
    RenderScene* renderScene = view.mpScene;
    Scene* scene = renderScene ? renderScene->mpEngineScene : nullptr;
    Camera* camera = scene ? scene->GetActiveCamera() : nullptr;
    LinearHeap* heap = view.mpHeap;
    // The camera is null whenever the scene is, so this test also covers the uses of scene below.
    if (!camera || !heap) return false;

    context.mpHeap = heap;
    context.mpCamera = camera;
    context.mpRenderScene = renderScene;
    context.mpTargets = &targets;
    context.mOptions = ShadowBuildOptions::FromDevice();
    context.mpReceiverSource = &SpreadShadowReceivers;
    context.mpReceiverUser = scene;
    // The atlas and the grid live on the frame heap, like the records that refer to them. The grid
    // is published only once its Init has succeeded, so mpGrid never points to a half-built one.
    if (ShadowAtlas* atlas = heap->New<ShadowAtlas>()) {
        atlas->Init(heap);
        context.mpAtlas = atlas;
    }
    if (ShadowGridContext* grid = heap->New<ShadowGridContext>())
        if (grid->Init(heap, ShadowGridContext::kColumns, ShadowGridContext::kRows, *camera)) context.mpGrid = grid;

    for (LightInstance* light = scene->mLightInstances.GetHead(); light; light = LinkedList<LightInstance>::Next(light)) {
        if (!light->turnedOn || !LightType::IsShadowKind(light->mLightType.mLightType)) continue;
        // Whatever collecting and building take from the scratch stack is given back before the
        // next light, so a scene with many lights needs no more scratch than its most demanding
        // one.
        const uint32_t mark = ScratchStack::Mark();
        // A gobo light skips the collector through the short-circuit below and is built with this
        // list empty, since it projects a texture and needs no casters.
        ShadowCasterList casters;
        // A caster list that does not fit skips the light (the collector says so on the console).
        if (light->mLightType.mLightType == LightType::eGoboShadows || CollectShadowCasters(*scene, *light, casters))
            BuildLightShadows(context, *light, casters);
        ScratchStack::Rewind(mark);
    }
    // Leaving here keeps mpView unset by this call, and the join gets no callback, as there are no
    // jobs to wait for.
    if (context.mRecordCount <= 0) return false;
    SubmitShadowJobs(context, ThreadPool::Get(ThreadPool::ePool_CPU));
    // The frame's join waits for the caster jobs too, so no path resets the frame heap under one.
    context.mWaitCallback.mpFunction = &WaitForShadowJobs;
    // The callback and its argument both lie in the context, so the context must stay at the same
    // address until the frame's join has run.
    context.mWaitCallback.mpArgument = &context;
    jobs.AddCallback(context.mWaitCallback);
    context.mpView = &view;
    return true;
}

// Adds the passes while the frame is laid out; the draws come later from ApplyShadows, when the
// covered tiles are known. Passes follow the order of the record list, with the occlusion clear
// ahead of them in the deferred path.
void SetUpShadowApplyPasses(RenderView& view, RenderTargetContext& targets, ShadowContext& context, bool deferred) {
    RenderTargetTable* table = targets.GetTargetTable();
    if (!table) return;
    RenderScene* renderScene = view.mpScene;
    Scene* scene = renderScene ? renderScene->mpEngineScene : nullptr;
    const bool brushActive = scene && IsRenderFeatureEnabled(6) &&
                             (scene->mSettings.mbFXBrushDOFEnable || scene->mSettings.mbFXBrushOutlineEnable);

    // The same targets are described twice: ids holds target ids, for counting uses, and desc
    // holds the table indices that the pass binds. The loop below converts one into the other and
    // leaves out slots whose id is negative.
    RenderTargetPairs ids;
    ids.SetPair(deferred ? eApplyTargetOcclusion : eApplyTargetBackBufferHDR, 0, 0);
    // The second colour target is bound in the reduced path only, and only while a brush effect is
    // on.
    if (!deferred && brushActive) ids.SetPair(eApplyTargetGBuffer1, 1, 0);
    ids.SetFifthId(eApplyTargetDepthBuffer);
    RenderPassDesc desc;
    desc.mPassIndex = 9;
    desc.mDeviceState = 2;
    for (int32_t slot = 0; slot < 2; ++slot)
        if (ids.mColor[slot][0] >= 0) desc.mTargets.SetPair(targets.GetTargetIndex(ids.mColor[slot][0]), slot, 0);
    desc.mTargets.SetFifthId(targets.GetTargetIndex(eApplyTargetDepthBuffer));
    desc.mbReserved = true;
    desc.mbClearOnChange = deferred;

    if (deferred) {
        // The clear is a copy taken before any depth bounds are set, so it is not limited to the
        // depth range of a record. ApplyShadows switches the pass on at its end.
        RenderPassDesc clear = desc;
        clear.mbClearColor = true;
        clear.mbUseClearValues = true;
        if (RenderPass* pass = view.AddPass(clear, *table)) {
            pass->SetName("Clear occlusion");
            // Uses are added only for a pass that was really made, which keeps the count equal to
            // the number of passes that touch the targets.
            targets.AddPassUses(ids);
            context.mpOcclusionClearPass = pass;
        }
    }
    RenderFrameGraph* graph = renderScene ? renderScene->mpGraph : nullptr;
    for (ShadowRecord* record = context.mpFirstRecord; record; record = record->mpNext) {
        // The map has to be rendered before the pass that samples it. The deferred path hangs it
        // under this view, while the reduced path puts it at the front of the frame graph.
        if (RenderView* map = record->mpShadowMapView) {
            if (deferred)
                view.AddSubView(false, map);
            else if (graph)
                graph->AddViewFirst(map);
        }
        // Each record starts from a fresh copy, so its depth bounds do not carry over to the next.
        // The bounds limit the pass to the depth range in which the record's shadow can fall.
        RenderPassDesc applyDesc = desc;
        applyDesc.mDepthBounds[0] = record->mBoundsStart;
        applyDesc.mDepthBounds[1] = record->mBoundsEnd;
        RenderPass* pass = view.AddPass(applyDesc, *table);
        // Without a pass mpApplyPass is not set, and ApplyShadows treats a record with a null pass
        // as one that has nothing to draw.
        if (!pass) continue;
        const LightInstance* light = record->mpLight;
        pass->SetName("Apply Shadow %s", light ? light->GetAgentNameSymbol().ToDecimalText() : "");
        targets.AddPassUses(ids);
        record->mpApplyPass = pass;
    }
    if (deferred) targets.MarkNeeded(ids);
}

// Marks bit 7 where the pixel's stencil names a layer that holds this light, and returns the
// number of draws made. The first ownBits layers have a bit each, so a pixel can be in several.
// Further layers share the bits above as one number. With ownBits at 4, layer 2 is bit value 4 and
// layer 5 is number 2, stored as 2 << 4 = 32.
int32_t MarkLightStencil(Camera& camera, RenderPass& pass, Scene& scene, LightInstance& light, float shadowDistance) {
    RxRenderStateBlock marking = RxRenderStateBlock::sDefault;
    // The screen quad's winding is no front or back of anything: a culling default would drop the marking.
    marking.SetField(RxRenderStateBlock::eRSCullMode, 0);
    // Colour and depth writes are off and the stencil write mask is bit 7 alone, so the draw
    // changes nothing but the mark. The layer bits must survive, because the next light is tested
    // against them too.
    marking.SetField(RxRenderStateBlock::eRSColorWriteMask, 0);
    marking.SetField(RxRenderStateBlock::eRSZWriteEnable, 0);
    marking.SetField(RxRenderStateBlock::eRSStencilEnable, 1);
    marking.SetField(RxRenderStateBlock::eRSStencilPass, 2);
    marking.SetField(RxRenderStateBlock::eRSStencilWriteMask, kLightStencilBit);
    // A shadow distance adds a depth test to the marking, so that pixels are told apart by
    // distance as well as by layer. Zero or less means no limit, and the depth test is off.
    if (shadowDistance > 0.0f) {
        marking.SetField(RxRenderStateBlock::eRSZEnable, 1);
        marking.SetField(RxRenderStateBlock::eRSZFunc, 6);
    } else {
        marking.SetField(RxRenderStateBlock::eRSZEnable, 0);
    }

    const int32_t layerCount = scene.GetShadowLayerCount();
    const int32_t ownBits = std::min(Scene::ShadowChannelCountFor(layerCount), layerCount);
    // One bit for each own-bit layer that holds the light: a light in layers 0 and 2 gives a mask
    // of 1 + 4 = 5.
    uint32_t mask = 0;
    for (int32_t i = 0; i < ownBits; ++i)
        if (LayerHoldsLight(scene.mShadowLayers[size_t(i)], &light)) mask |= 1u << uint32_t(i);

    LinearHeap* heap = pass.mpHeap;
    RxEffect* effect = DebugDraw::GetEffectForDraw(eApplyEffectNull, 0, 0, 0);
    PostSettings post;
    post.mCameraFarClip = camera.mFarClip;
    // A size of at least 1 keeps the parameter block free of a zero width or height.
    post.mTargetWidth = std::max(pass.mWidth, 1);
    post.mTargetHeight = std::max(pass.mHeight, 1);
    if (shadowDistance > 0.0f) {
        // The scale of 0 goes with the offset, so shadowDistance is the only depth the screen quad
        // is given.
        post.mScreenSpaceDepthScale = 0.0f;
        post.mScreenSpaceDepthOffset = shadowDistance;
    }
    // Yields true when an instance was made, which the callers add to made as 1. The state is
    // copied into the instance, so the caller may reuse or drop its own.
    auto draw = [&](const RxRenderStateBlock& state) {
        RenderInst* inst = NewFullScreenDraw(pass, effect, state);
        if (!inst || !heap) return inst != nullptr;
        RxEffectParameterTypeSet set;
        set.Set(eEffectParameter_BufferPost);
        if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, *heap, set))
            if (auto* block = static_cast<float*>(group->FindDirect(eEffectParameter_BufferPost))) FillPostBlock(block, post);
        return true;
    };

    int32_t made = 0;
    // One draw serves all own-bit layers, since a single masked test can look at all their bits.
    // The reference value's bit 7 lies outside the mask: it takes no part in the test and is there
    // only to be written.
    if (mask != 0) {
        RxRenderStateBlock state = marking;
        state.SetField(RxRenderStateBlock::eRSStencilFunc, 5);
        state.SetField(RxRenderStateBlock::eRSStencilMask, mask);
        state.SetField(RxRenderStateBlock::eRSStencilRef, kLightStencilBit);
        state.SetField(RxRenderStateBlock::eRSStencilFail, 1);
        state.SetField(RxRenderStateBlock::eRSStencilZFail, 1);
        made += draw(state);
    }
    // The bits between the own bits and bit 6. With ownBits at 4 this is -16 & 63 = 48, and with 6
    // it is 0, which leaves no room for numbered layers.
    const uint32_t numberBits = uint32_t(-(1 << ownBits)) & uint32_t(kStencilLayerBits);
    // A pixel holds one layer number at a time, so each numbered layer needs a draw with its own
    // reference value. For layer 5 with ownBits at 4 that is 32 | 128 = 160, of which the mask of
    // 48 compares 32.
    for (int32_t i = ownBits; i < layerCount; ++i) {
        if (!LayerHoldsLight(scene.mShadowLayers[size_t(i)], &light)) continue;
        RxRenderStateBlock state = marking;
        state.SetField(RxRenderStateBlock::eRSStencilFunc, 2);
        state.SetField(RxRenderStateBlock::eRSStencilMask, numberBits);
        state.SetField(RxRenderStateBlock::eRSStencilRef, (uint32_t(i - ownBits + 1) << uint32_t(ownBits)) | kLightStencilBit);
        // The first draw of the light also clears bit 7 where the light has no say.
        if (made == 0) {
            // Later draws of the same light keep the default fail operations. If they cleared as
            // well, each would wipe the marks that the previous layers had just set.
            state.SetField(RxRenderStateBlock::eRSStencilFail, 1);
            state.SetField(RxRenderStateBlock::eRSStencilZFail, 1);
        }
        made += draw(state);
    }
    return made;
}

// Fills the passes made by SetUpShadowApplyPasses: it marks the light's pixels, draws the shadow
// over the covered tiles and switches off the maps that turn out to be unneeded. It must run after
// setup and before the frame is rendered.
void ApplyShadows(ShadowContext& context, RenderTargetContext& targets, bool deferred) {
    // The grid results are complete only once every caster job has ended.
    context.mJobs.Wait();
    // The view is null when BuildViewShadows made no records, and the function then ends at the
    // test below.
    RenderView* view = context.mpView;
    RenderScene* renderScene = view ? view->mpScene : nullptr;
    Scene* scene = renderScene ? renderScene->mpEngineScene : nullptr;
    Camera* camera = scene ? scene->GetActiveCamera() : nullptr;
    LinearHeap* heap = view ? view->mpHeap : nullptr;
    if (!camera || !heap) return;

    RxEffect* nullEffect = DebugDraw::GetEffectForDraw(eApplyEffectNull, 0, 0, 0);
    const uint32_t variance = ApplyVariance(scene);

    // The screen inputs every apply draw shares.
    RxEffectParameterTypeSet shared;
    // These parameters are the same for every record, so they are built once and the chain is
    // appended to each draw. The types set here must match the ones filled in below, which is why
    // both loops make the same index test.
    const struct {
        int32_t mType;
        int32_t mTarget;
    } kScreenInputs[] = {{eApplySamplerDepthBuffer, eApplyTargetDepthBuffer},
                         {eApplySamplerLinearDepth, eApplyTargetLinearDepth},
                         {eApplySamplerGBuffer0, eApplyTargetGBuffer0},
                         {eApplySamplerGBuffer1, eApplyTargetGBuffer1}};
    for (const auto& input : kScreenInputs)
        if (targets.GetTargetIndex(input.mTarget) >= 0) shared.Set(RxEffectParameterType(input.mType));
    RxTexture* random = GetRandomLookupTexture();
    if (random) shared.Set(RxEffectParameterType(eApplySamplerRandomLookup));
    ParameterChain sharedChain;
    if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(sharedChain, *heap, shared)) {
        for (const auto& input : kScreenInputs)
            if (targets.GetTargetIndex(input.mTarget) >= 0) group->SetTarget(input.mType, input.mTarget);
        if (random) group->SetTexture(eApplySamplerRandomLookup, static_cast<RxRenderResource*>(random));
    }

    int32_t drawn = 0;
    // Bit 7 can stand for one light at a time, so a light is marked when the list reaches its
    // first drawn record and the mark serves the records after it. The records of a light
    // therefore need to be neighbours in the list.
    const LightInstance* lastLight = nullptr;
    for (ShadowRecord* record = context.mpFirstRecord; record; record = record->mpNext) {
        RenderPass* pass = record->mpApplyPass;
        // A record without a pass gets the empty geometry and takes the same way out as one
        // without covered tiles.
        const ApplyGeometry geometry = pass ? CoveredTileGeometry(*record, *camera) : ApplyGeometry();
        if (!geometry.mbFullScreen && geometry.mQuads <= 0) {
            // Nothing of this record reaches a receiver: its map is not rendered either.
            if (record->mpShadowMapView) record->mpShadowMapView->mDesc.mbEnabled = false;
            continue;
        }
        LightInstance* light = record->mpLight;
        if (light && light != lastLight) {
            // The marking goes into the pass of the first record that is drawn, not the first in
            // the list, so a skipped record cannot take the light's mark with it.
            MarkLightStencil(*camera, *pass, *scene, *light, record->mShadowDistance);
            lastLight = light;
        }

        RxEffectParameterTypeSet own;
        own.Set(eEffectParameter_BufferShadow);
        // The map's id can be set while the frame's table has no target for it. Both are needed,
        // or the draw would name a sampler without a texture.
        const bool hasMap = record->mMapTarget.mId >= 0 && targets.GetTargetIndex(record->mMapTarget.mId) >= 0;
        if (hasMap) own.Set(RxEffectParameterType(eApplySamplerShadowMap));
        if (record->mpGoboTexture) own.Set(RxEffectParameterType(eApplySamplerProjectedMap));

        // Setup gave every apply pass the flag. Here only the first drawn pass of the reduced path
        // keeps it.
        pass->mDesc.mbReserved = drawn == 0 && !deferred;
        HoldPassInput(*pass, targets, eApplyTargetLinearDepth);
        HoldPassInput(*pass, targets, eApplyTargetGBuffer0);
        if (hasMap) HoldPassInput(*pass, targets, record->mMapTarget.mId);

        RxEffect* effect = DebugDraw::GetEffectForDraw(record->mEffectType, 0, variance, 0);
        RenderInst* inst = pass->AllocRenderInst();
        if (!inst) continue;
        // The stencil reset further down uses key 2, which keeps it behind this draw: it removes
        // the mark from the pixels the shadow is drawn on.
        inst->mSortKey = 1;
        inst->mpEffect = effect;
        inst->mRenderState = ApplyDrawState(record->mApplyState, deferred);
        geometry.Give(*inst, *heap);
        inst->mParameters.Append(*heap, sharedChain);
        if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, *heap, own)) {
            if (auto* block = static_cast<float*>(group->FindDirect(eEffectParameter_BufferShadow)))
                FillShadowBlock(block, ApplySettings(*record, *camera));
            // A map's target is dynamic: the draw names its entry of the frame's table.
            if (hasMap) group->SetTableTarget(eApplySamplerShadowMap, targets.GetTargetIndex(record->mMapTarget.mId));
            if (record->mpGoboTexture)
                group->SetTexture(eApplySamplerProjectedMap, static_cast<RxRenderResource*>(record->mpGoboTexture));
        }
        ++drawn;

        // Pixels that this cascade has covered lose the light's mark. A later record of the same
        // light whose state tests bit 7 then leaves them alone, and as lastLight still matches,
        // the mark is not set again.
        if (record->mbClearCascadeStencil) {
            RxRenderStateBlock clear = record->mApplyState;
            clear.SetField(RxRenderStateBlock::eRSColorWriteMask, 0);
            clear.SetField(RxRenderStateBlock::eRSStencilWriteMask, kLightStencilBit);
            clear.SetField(RxRenderStateBlock::eRSStencilPass, 1);
            clear.SetField(RxRenderStateBlock::eRSZEnable, 1);
            clear.SetField(RxRenderStateBlock::eRSZFunc, 3);
            if (RenderInst* second = pass->AllocRenderInst()) {
                second->mSortKey = 2;
                second->mpEffect = nullEffect;
                second->mRenderState = clear;
                // The same tiles as the shadow draw, sharing its vertex array, so the reset
                // reaches no pixel outside them.
                geometry.Give(*second, *heap);
            }
        }
    }
    // The occlusion target comes from a pool: it is cleared every frame, drawn or not, so that no older
    // frame's shadows show outside the covered tiles.
    if (deferred && context.mpOcclusionClearPass) context.mpOcclusionClearPass->mDesc.mbEnabled = true;
}
