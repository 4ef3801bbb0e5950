// The shadows of a frame on the recording device: records of the main view's lights, their map views and
// apply passes, and the apply draws over the covered tiles once the caster jobs have ended.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/ShadowApply.h"
#include "GameEngine/render/ShadowCamera.h"
#include "GameEngine/render/ShadowCulling.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/render/ShadowRecord.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "render/ShadowTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Field = RxRenderStateBlock::Field;

struct Draw {
    uint64_t mKey = 0;
    RxRenderStateBlock mState;
    int32_t mPrimitives = 0;
    const RenderInst* mpInst = nullptr;
};

std::vector<Draw> DrawsOf(const RenderPass& pass) {
    std::vector<Draw> out;
    for (const RenderInst* inst = pass.mDrawList.GetHead(); inst; inst = inst->mpNext)
        out.push_back(
            Draw{inst->mSortKey, inst->mRenderState, inst->mpRanges ? inst->mpRanges->mPrimitiveCount : 0, inst});
    // The list keeps the newest first; the test reads them in the order made.
    return std::vector<Draw>(out.rbegin(), out.rend());
}

std::vector<std::string> NodeNames(const RenderView& view) {
    std::vector<std::string> out;
    for (const RenderPassNode* node = view.mpFirstNode; node; node = node->mpNext)
        out.push_back(node->mKind == RenderPassNode::eKind_Pass
                          ? std::string(static_cast<const RenderPass*>(node)->mpName)
                          : "view " + std::string(static_cast<const RenderSubViewNode*>(node)->mpView->mpName));
    return out;
}

// A scene camera at the origin looking along +z (near 1, far 100) over ground receivers, one frame being
// built, and a directional scene light of three cascades in the scene's only shadow layer.
class ShadowFrameBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderResourceRegistry::Create();
        RenderThreadStart();
        SetRenderMultithreaded(false);
        RenderFeatureTable::Create();
        RxRenderStateBlock::InitLayout();
        InitEffectParameterTables();
        if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
        mScene.mName = "hill";
        ASSERT_NE(mScene.PushCameraLayer(mScene.mName, 0), nullptr);
        mCamera.SetScene(&mScene);
        mScene.AddCamera(&mCamera);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetAspectRatioSetting(16.0f / 9.0f);
        mpLight = std::make_unique<LightInstance>(&mScene);
        mpLight->mLightType.mLightType = LightType::eDirectionalSceneShadows;
        mpLight->shadowCascades = 3;
        mpLight->shadowMaxDistance = 100.0f;
        mpLight->shadowBias = 0.2f;
        mpLight->cachedWorldTransform.mRot.SetFromDirection(Vector3(0.3f, -1.0f, 0.2f).Normalized());
        mScene.mShadowLayers.emplace_back();
        mScene.mShadowLayers.back().mLights.insert(mpLight.get());

        ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
        mpGraph = RenderFrameManager::CurrentSceneList();
        LinearHeap& heap = mpGraph->GetHeap();
        mpTargets = heap.New<RenderTargetContext>();
        mpTable = mpGraph->NewTargetTable();
        mpContext = heap.New<ShadowContext>();
        mpBatch = heap.New<FrameJobBatch>();
        ASSERT_TRUE(mpTargets && mpTable && mpContext && mpBatch);
        mpTargets->Init(&heap);
        mpTargets->SetTargetTable(mpTable, 1280, 720);
        mpBatch->Init(&heap);
        mpBatch->Begin();
        mpRenderScene = mpGraph->AddScene(&mScene, true);
        RenderViewDesc desc;
        desc.mpCamera = &mCamera;
        mpView = mpGraph->AddView(mpRenderScene, desc);
        ASSERT_NE(mpView, nullptr);
        mpView->SetName("Main");
    }
    void TearDown() override {
        if (mpBatch) mpBatch->Finish();
        if (mpGraph) mpGraph->Finish(mpTable, mpTargets);
        RenderFrameManager::ClearCurrentFrameFlag();
        RenderFrameManager::SubmitFrame();
        mpLight.reset();
        RenderFeatureTable::Destroy();
        RenderThreadStop();
        SetRenderMultithreaded(true);
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(~uint64_t(0));
        RenderResourceRegistry::Destroy();
    }

    static void AddGround(void*, ShadowReceiverGrid& grid, LightInstance&) {
        for (float x = -40.0f; x <= 40.0f; x += 2.0f)
            for (float z = 3.0f; z <= 95.0f; z += 2.0f) grid.AddReceiver(Sphere{Vector3(x, -2.0f, z), 1.5f});
    }
    static void NoReceivers(void*, ShadowReceiverGrid&, LightInstance&) {}

    // The records of the light over casters spread through all three cascades.
    int32_t BuildRecords(bool depthBounds, bool receivers = true, int32_t casterCount = 11) {
        LinearHeap& heap = mpGraph->GetHeap();
        ShadowContext& c = *mpContext;
        c.mpHeap = &heap;
        c.mpCamera = &mCamera;
        c.mpRenderScene = mpRenderScene;
        c.mpTargets = mpTargets;
        c.mOptions.mQualityLevel = 0;
        c.mOptions.mbDepthBounds = depthBounds;
        c.mpReceiverSource = receivers ? &AddGround : &NoReceivers;
        c.mpGrid = heap.New<ShadowGridContext>();
        c.mpGrid->Init(&heap, 20, 10, mCamera);
        for (int32_t i = 0; i < casterCount; ++i) {
            const float x = float(i % 8) * 4.0f - 14.0f, z = 8.0f + float(i % 11) * 7.5f;
            mCasters.push_back(shadowtest::BoxCaster(Vector3(x, -2.0f, z), Vector3(x + 1.0f, 2.0f, z + 1.0f)));
        }
        const int32_t made = BuildLightShadows(c, *mpLight, ShadowCasterList{mCasters.data(), int32_t(mCasters.size())});
        if (made > 0) c.mpView = mpView;
        return made;
    }

    std::vector<ShadowRecord*> Records() const {
        std::vector<ShadowRecord*> out;
        for (ShadowRecord* r = mpContext->mpFirstRecord; r; r = r->mpNext) out.push_back(r);
        return out;
    }

    Scene mScene;
    Camera mCamera;
    std::unique_ptr<LightInstance> mpLight;
    std::vector<ShadowCaster> mCasters;
    RenderFrameGraph* mpGraph = nullptr;
    RenderScene* mpRenderScene = nullptr;
    RenderView* mpView = nullptr;
    RenderTargetContext* mpTargets = nullptr;
    RenderTargetTable* mpTable = nullptr;
    ShadowContext* mpContext = nullptr;
    FrameJobBatch* mpBatch = nullptr;
};

} // namespace

TEST_F(ShadowFrameBuildTest, ThreeCascadesWithoutDepthBoundsMarkOnceThenApplyFarthestFirstClearingTheStencil) {
    ASSERT_EQ(BuildRecords(false), 3);
    SetUpShadowApplyPasses(*mpView, *mpTargets, *mpContext, true);
    SubmitShadowJobs(*mpContext, nullptr);
    ApplyShadows(*mpContext, *mpTargets, true);

    // The occlusion clear, then each cascade's map view before its apply pass.
    const std::vector<std::string> nodes = NodeNames(*mpView);
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(nodes[0], "Clear occlusion");
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[size_t(1 + 2 * i)], "view ShadowMap ");
        EXPECT_EQ(nodes[size_t(2 + 2 * i)].rfind("Apply Shadow ", 0), 0u);
    }
    // The pooled occlusion target is cleared even when shadows are drawn into it.
    EXPECT_TRUE(mpContext->mpOcclusionClearPass->mDesc.mbEnabled);
    EXPECT_TRUE(mpContext->mpOcclusionClearPass->mDesc.mbClearColor);

    const std::vector<ShadowRecord*> records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const ShadowRecord& record = *records[c];
        ASSERT_NE(record.mpApplyPass, nullptr);
        EXPECT_TRUE(record.mpShadowMapView->mDesc.mbEnabled);
        const std::vector<Draw> draws = DrawsOf(*record.mpApplyPass);
        // Records run from the farthest cascade: only the first pass carries the light's marking.
        const size_t marks = c == 0 ? 1 : 0;
        const size_t clears = c < 2 ? 1 : 0;
        ASSERT_EQ(draws.size(), marks + 1 + clears);
        if (marks) {
            const RxRenderStateBlock& m = draws[0].mState;
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSColorWriteMask), 0u);
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSStencilFunc), 5u);
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSStencilMask), 1u);
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSStencilRef), 128u);
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSStencilWriteMask), 128u);
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSStencilPass), 2u);
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSStencilFail), 1u);
            // A cascaded light marks only nearer than its shadow distance.
            EXPECT_EQ(m.GetField(RxRenderStateBlock::eRSZFunc), 6u);
        }
        const Draw& apply = draws[marks];
        EXPECT_EQ(apply.mKey, 1u);
        // The screen inputs are named by their fixed ids (found in the frame's table when the draw executes),
        // the map, a dynamic target, by its entry of the table.
        ParameterChain chain = apply.mpInst->mParameters;
        bool tableIndex = true;
        const RxEffectParameterGroup* screen = chain.Find(14 + 21);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetTarget(14 + 21, &tableIndex), 7);
        EXPECT_FALSE(tableIndex);
        const RxEffectParameterGroup* map = chain.Find(14 + 10);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetTarget(14 + 10, &tableIndex), mpTargets->GetTargetIndex(record.mMapTarget.mId));
        EXPECT_TRUE(tableIndex);
        // Two triangles per covered tile of the cascade's range, and only those.
        const int32_t covered = record.mpGridResult->CountCoveredTiles(record.mNear, record.mFar);
        EXPECT_GT(covered, 0);
        EXPECT_LT(covered, 200);
        EXPECT_EQ(apply.mPrimitives, 2 * covered);
        // Four corners a tile, all of them in the draw's vertex range.
        EXPECT_EQ(int32_t(apply.mpInst->mMinIndex), 0);
        EXPECT_EQ(int32_t(apply.mpInst->mMaxIndex), 4 * covered - 1);
        // Only the reduced path marks its first drawn pass.
        EXPECT_FALSE(record.mpApplyPass->mDesc.mbReserved);
        EXPECT_EQ(apply.mState.GetField(RxRenderStateBlock::eRSStencilFunc), 5u);
        EXPECT_EQ(apply.mState.GetField(RxRenderStateBlock::eRSStencilMask), 128u);
        if (clears) {
            const Draw& clear = draws[marks + 1];
            EXPECT_EQ(clear.mKey, 2u);
            EXPECT_EQ(clear.mState.GetField(RxRenderStateBlock::eRSColorWriteMask), 0u);
            EXPECT_EQ(clear.mState.GetField(RxRenderStateBlock::eRSStencilWriteMask), 128u);
            EXPECT_EQ(clear.mState.GetField(RxRenderStateBlock::eRSStencilPass), 1u);
            EXPECT_EQ(clear.mPrimitives, apply.mPrimitives);
        }
        // The deferred passes draw into the occlusion target over the scene's depth.
        EXPECT_EQ(record.mpApplyPass->mDesc.mTargets.mColor[0][0], mpTargets->GetTargetIndex(9));
        EXPECT_EQ(record.mpApplyPass->mDesc.mTargets.mDepth, mpTargets->GetTargetIndex(3));
    }
}

TEST_F(ShadowFrameBuildTest, WithDepthBoundsEachCascadeKeepsItsRangeOnItsApplyPassAndNoStencilIsCleared) {
    ASSERT_EQ(BuildRecords(true), 3);
    SetUpShadowApplyPasses(*mpView, *mpTargets, *mpContext, true);
    SubmitShadowJobs(*mpContext, nullptr);
    ApplyShadows(*mpContext, *mpTargets, true);
    const std::vector<ShadowRecord*> records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const RenderPass& pass = *records[c]->mpApplyPass;
        EXPECT_EQ(DrawsOf(pass).size(), c == 0 ? 2u : 1u);
        EXPECT_FLOAT_EQ(pass.mDesc.mDepthBounds[0], records[c]->mBoundsStart);
        EXPECT_FLOAT_EQ(pass.mDesc.mDepthBounds[1], records[c]->mBoundsEnd);
        // The map itself is rendered over the whole depth range.
        const RenderPass* map = static_cast<const RenderPass*>(records[c]->mpShadowMapView->mpFirstNode);
        EXPECT_FLOAT_EQ(map->mDesc.mDepthBounds[0], 0.0f);
        EXPECT_FLOAT_EQ(map->mDesc.mDepthBounds[1], 1.0f);
    }
    EXPECT_FLOAT_EQ(records[0]->mBoundsEnd, 1.0f);
    EXPECT_LT(records[1]->mBoundsEnd, 1.0f);
}

TEST_F(ShadowFrameBuildTest, WithoutCoveredTilesNothingIsAppliedTheMapsAreOffAndTheOcclusionIsCleared) {
    ASSERT_EQ(BuildRecords(false, false), 3);
    SetUpShadowApplyPasses(*mpView, *mpTargets, *mpContext, true);
    SubmitShadowJobs(*mpContext, nullptr);
    ApplyShadows(*mpContext, *mpTargets, true);
    for (ShadowRecord* record : Records()) {
        EXPECT_TRUE(record->mpApplyPass->mDrawList.IsEmpty());
        EXPECT_FALSE(record->mpShadowMapView->mDesc.mbEnabled);
    }
    EXPECT_TRUE(mpContext->mpOcclusionClearPass->mDesc.mbEnabled);
}

TEST_F(ShadowFrameBuildTest, TheReducedPathRendersTheMapsFirstAndDrawsIntoTheLitScene) {
    ASSERT_EQ(BuildRecords(false), 3);
    SetUpShadowApplyPasses(*mpView, *mpTargets, *mpContext, false);
    SubmitShadowJobs(*mpContext, nullptr);
    ApplyShadows(*mpContext, *mpTargets, false);
    EXPECT_EQ(mpContext->mpOcclusionClearPass, nullptr);
    // The maps run as views of their own ahead of the main view; no sub-view in the main view.
    std::vector<RenderView*> views;
    for (RenderView* v = mpGraph->GetFirstView(); v; v = v->mpNext) views.push_back(v);
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views.back(), mpView);
    for (const std::string& name : NodeNames(*mpView)) EXPECT_EQ(name.rfind("Apply Shadow ", 0), 0u) << name;
    const std::vector<ShadowRecord*> records = Records();
    EXPECT_EQ(records[0]->mpApplyPass->mDesc.mTargets.mColor[0][0], mpTargets->GetTargetIndex(1));
    // Only the first drawn pass keeps its first flag on the reduced path.
    EXPECT_TRUE(records[0]->mpApplyPass->mDesc.mbReserved);
    for (size_t i = 1; i < records.size(); ++i) EXPECT_FALSE(records[i]->mpApplyPass->mDesc.mbReserved) << i;
    EXPECT_FALSE(records[0]->mpApplyPass->mDesc.mbClearOnChange);
}

// Every apply draw of the frame blends with the given operation, factors and colour mask, and keeps the
// stencil test of the light's pixels.
void ExpectApplyBlending(const std::vector<ShadowRecord*>& records, uint32_t op, uint32_t src, uint32_t dest,
                         uint32_t colorMask) {
    int32_t applies = 0;
    for (ShadowRecord* record : records)
        for (const Draw& draw : DrawsOf(*record->mpApplyPass)) {
            if (draw.mKey != 1) continue;
            ++applies;
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSBlendEnable), 1u);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSSeparateAlphaBlend), 0u);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSBlendOp), op);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSSrcBlend), src);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSDestBlend), dest);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSColorWriteMask), colorMask);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSStencilFunc), 5u);
            EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSStencilMask), 128u);
        }
    // Records whose tiles stay uncovered draw nothing.
    EXPECT_GT(applies, 1);
    EXPECT_LE(applies, int32_t(records.size()));
}

TEST_F(ShadowFrameBuildTest, TheReducedPathMultipliesTheLightFactorIntoTheLitScenesColour) {
    ASSERT_EQ(BuildRecords(false), 3);
    SetUpShadowApplyPasses(*mpView, *mpTargets, *mpContext, false);
    SubmitShadowJobs(*mpContext, nullptr);
    ApplyShadows(*mpContext, *mpTargets, false);
    // Source times the target's colour (factors destination colour and zero), the target's alpha kept.
    ExpectApplyBlending(Records(), 0, 8, 0, 7);
}

TEST_F(ShadowFrameBuildTest, TheDeferredPathKeepsTheMostOcclusionWhereRecordsOverlap) {
    // A per-object light: one record per caster, each drawn over its caster's tiles, which may be another's too.
    mpLight->mLightType.mLightType = LightType::eDirectionalShadows;
    ASSERT_EQ(BuildRecords(false, true, 4), 4);
    SetUpShadowApplyPasses(*mpView, *mpTargets, *mpContext, true);
    SubmitShadowJobs(*mpContext, nullptr);
    ApplyShadows(*mpContext, *mpTargets, true);
    // The larger of what the occlusion holds and what the record says.
    ExpectApplyBlending(Records(), 4, 1, 1, 15);
}

TEST(ShadowStencilMarking, LayersWithBitsOfTheirOwnAndNumberedLayers) {
    RxRenderStateBlock::InitLayout();
    LinearHeap heap(64 * 1024);
    RenderPass pass;
    pass.mpHeap = &heap;
    Camera camera;
    camera.SetFarClip(100.0f);
    Scene scene;
    LightInstance light(static_cast<Scene*>(nullptr)), other(static_cast<Scene*>(nullptr));
    // Seven layers: 4 own a bit each (0-3), layers 4 to 6 are the numbers 1 to 3 in bits 4 and 5.
    ASSERT_EQ(Scene::ShadowChannelCountFor(7), 4);
    scene.mShadowLayers.resize(7);
    for (int32_t i : {1, 3, 6}) scene.mShadowLayers[size_t(i)].mLights.insert(&light);
    scene.mShadowLayers[0].mLights.insert(&other);
    ASSERT_EQ(MarkLightStencil(camera, pass, scene, light, 0.0f), 2);
    const std::vector<Draw> draws = DrawsOf(pass);
    ASSERT_EQ(draws.size(), 2u);
    // The screen quads must not be culled by the default block's culling.
    for (const Draw& draw : draws) EXPECT_EQ(draw.mState.GetField(RxRenderStateBlock::eRSCullMode), 0u);
    EXPECT_EQ(draws[0].mState.GetField(RxRenderStateBlock::eRSStencilMask), 0x0Au);
    EXPECT_EQ(draws[0].mState.GetField(RxRenderStateBlock::eRSStencilFunc), 5u);
    // Without a shadow distance no depth test limits the marking.
    EXPECT_EQ(draws[0].mState.GetField(RxRenderStateBlock::eRSZEnable), 0u);
    EXPECT_EQ(draws[1].mState.GetField(RxRenderStateBlock::eRSStencilFunc), 2u);
    EXPECT_EQ(draws[1].mState.GetField(RxRenderStateBlock::eRSStencilMask), 0x30u);
    EXPECT_EQ(draws[1].mState.GetField(RxRenderStateBlock::eRSStencilRef), (3u << 4) | 128u);
    // Only the first draw of the light clears bit 7 where it fails.
    EXPECT_EQ(draws[1].mState.GetField(RxRenderStateBlock::eRSStencilFail), 0u);

    // Only a numbered layer: its draw is the first and clears.
    RenderPass second;
    second.mpHeap = &heap;
    Scene numbered;
    numbered.mShadowLayers.resize(7);
    numbered.mShadowLayers[5].mLights.insert(&light);
    ASSERT_EQ(MarkLightStencil(camera, second, numbered, light, 10.0f), 1);
    const std::vector<Draw> only = DrawsOf(second);
    EXPECT_EQ(only[0].mState.GetField(RxRenderStateBlock::eRSStencilRef), (2u << 4) | 128u);
    EXPECT_EQ(only[0].mState.GetField(RxRenderStateBlock::eRSStencilFail), 1u);
    EXPECT_EQ(only[0].mState.GetField(RxRenderStateBlock::eRSZFunc), 6u);

    // A light in no layer is not marked.
    RenderPass third;
    third.mpHeap = &heap;
    EXPECT_EQ(MarkLightStencil(camera, third, numbered, other, 0.0f), 0);
    EXPECT_TRUE(third.mDrawList.IsEmpty());
    heap.Reset();
}
