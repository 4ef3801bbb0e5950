// Shadow-map targets: atlas pages at the low quality level, targets of their own at the high one, and the
// depth-only view that renders a map.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/ShadowAtlas.h"
#include "GameEngine/scene/Camera.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks where shadow maps are placed, either several to a shared atlas page or each in a target
// of its own, and the views that render them. The fixture holds one frame's state, in which the
// graph, the target context and the atlas all work from a single linear heap; the context can take
// its target table only after the graph has been set up and has made one. Three tests call the
// atlas directly and read back target ids, UV rectangles and page counts. The other two go through
// CreateShadowMapPass and inspect the record and the view it fills in.
class ShadowAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitEffectParameterTables();
        ASSERT_TRUE(mGraph.Setup());
        mpTable = mGraph.NewTargetTable();
        ASSERT_NE(mpTable, nullptr);
        mTargets.Init(&mHeap);
        mTargets.SetTargetTable(mpTable, 1280, 720);
        mAtlas.Init(&mHeap);
    }
    void TearDown() override { mHeap.Reset(); }

    // Flattens the page's free list into two pairs per rectangle, the position and then the size.
    // The list order is kept, so a comparison checks the order of the rectangles as well as their
    // sizes.
    std::vector<std::pair<int32_t, int32_t>> FreeRects(const ShadowAtlasPage& page) const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const ShadowAtlasRect* r = page.mpFirstFree; r; r = r->mpNext) {
            out.emplace_back(r->mX, r->mY);
            out.emplace_back(r->mWidth, r->mHeight);
        }
        return out;
    }

    // Has to stay ahead of mGraph, which is constructed from it: members are built in declaration
    // order.
    LinearHeap mHeap{256 * 1024};
    RenderFrameGraph mGraph{mHeap, nullptr};
    RenderTargetTable* mpTable = nullptr;
    RenderTargetContext mTargets;
    ShadowAtlas mAtlas;
};

} // namespace

TEST_F(ShadowAtlasTest, FourHalfMapsShareAPageAndAFifthOpensAnother) {
    // Expected UV corner of each map in the order of allocation. A map takes 512 of 1024 texels,
    // so the second starts at u = 0.5 beside the first and the third at v = 0.5 below it.
    const float offsets[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}};
    int32_t pageTarget = -1;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ShadowMapTarget t = mAtlas.Allocate(mTargets, 512, 512, eRenderTargetUsage_ShadowMap24);
        ASSERT_GE(t.mId, 0);
        if (i == 0) {
            pageTarget = t.mId;
            // The strip right of the first map keeps the full height; below it only the map's width.
            using P = std::pair<int32_t, int32_t>;
            // Two rectangles are left, the taller one first: 512 x 1024 at (512, 0) and 512 x 512
            // at (0, 512).
            EXPECT_EQ(FreeRects(*mAtlas.GetFirstPage()),
                      (std::vector<P>{P(512, 0), P(512, 1024), P(0, 512), P(512, 512)}));
        }
        EXPECT_EQ(t.mId, pageTarget);
        EXPECT_FLOAT_EQ(t.mUOffset, offsets[i][0]);
        EXPECT_FLOAT_EQ(t.mVOffset, offsets[i][1]);
        EXPECT_FLOAT_EQ(t.mUScale, 0.5f);
        EXPECT_FLOAT_EQ(t.mVScale, 0.5f);
    }
    EXPECT_EQ(mAtlas.GetPageCount(), 1);
    // Four maps of 512 x 512 use up all the texels of a 1024 x 1024 page, so this one has to start
    // at the origin of a new page.
    const ShadowMapTarget fifth = mAtlas.Allocate(mTargets, 512, 512, eRenderTargetUsage_ShadowMap24);
    EXPECT_EQ(mAtlas.GetPageCount(), 2);
    EXPECT_NE(fifth.mId, pageTarget);
    EXPECT_EQ(fifth.mUOffset, 0.0f);
    EXPECT_EQ(fifth.mVOffset, 0.0f);
    // The pages are 1024 x 1024 depth targets of the frame.
    const DynamicRenderTarget* page = mTargets.FindDynamic(fifth.mId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mWidth, 1024);
    EXPECT_EQ(page->mHeight, 1024);
    EXPECT_EQ(page->mFormat, eRenderTargetUsage_ShadowMap24);
}

TEST_F(ShadowAtlasTest, AFullPageMapLeavesNoFreeRectangle) {
    const ShadowMapTarget whole = mAtlas.Allocate(mTargets, 1024, 1024, eRenderTargetUsage_ShadowMap24);
    ASSERT_GE(whole.mId, 0);
    EXPECT_FLOAT_EQ(whole.mUScale, 1.0f);
    EXPECT_EQ(mAtlas.GetFirstPage()->mFreeCount, 0);
    // Both zero-sided remainders and the spent rectangle went back to the pool for reuse.
    EXPECT_EQ(mAtlas.GetFreeNodeCount(), 3);
    const ShadowMapTarget next = mAtlas.Allocate(mTargets, 512, 512, eRenderTargetUsage_ShadowMap24);
    EXPECT_EQ(mAtlas.GetPageCount(), 2);
    EXPECT_NE(next.mId, whole.mId);
    // A map larger than a page gets a page of its own size.
    const ShadowMapTarget large = mAtlas.Allocate(mTargets, 2048, 2048, eRenderTargetUsage_ShadowMap24);
    ASSERT_GE(large.mId, 0);
    EXPECT_EQ(mTargets.FindDynamic(large.mId)->mWidth, 2048);
}

TEST_F(ShadowAtlasTest, OtherUsagesNeverShareAPageWithShadowMaps) {
    const ShadowMapTarget shadow = mAtlas.Allocate(mTargets, 512, 512, eRenderTargetUsage_ShadowMap24);
    // Same size as the first map, with room for it left on the first page, so only the usage can
    // keep the two apart.
    const ShadowMapTarget other = mAtlas.Allocate(mTargets, 512, 512, eRenderTargetUsage_RGBA8);
    // Has to find its way back to the first page although a page of another usage was opened in
    // between; the count stays at two.
    const ShadowMapTarget shadowAgain = mAtlas.Allocate(mTargets, 512, 512, eRenderTargetUsage_ShadowMap24);
    EXPECT_NE(other.mId, shadow.mId);
    EXPECT_EQ(shadowAgain.mId, shadow.mId);
    EXPECT_EQ(mAtlas.GetPageCount(), 2);
}

TEST_F(ShadowAtlasTest, DedicatedMapsHaveTheWholeTargetAndTheLightsName) {
    ShadowContext context;
    context.mpHeap = &mHeap;
    context.mpRenderScene = mGraph.NewScene();
    context.mpTargets = &mTargets;
    context.mpAtlas = &mAtlas;
    ASSERT_NE(context.mpRenderScene, nullptr);
    // The view keeps this very pointer, as the check of mpCamera below shows, so the camera has to
    // live as long as the view is used.
    Camera* light = mHeap.New<Camera>();
    ASSERT_NE(light, nullptr);

    // Both runs pass true as the last argument, which gives the map its own target. Of the values
    // checked here, the cascade flag changes only the view's culling.
    for (const bool cascade : {true, false}) {
        SCOPED_TRACE(cascade);
        ShadowRecord record;
        ASSERT_TRUE(CreateShadowMapPass(context, *light, record, 1024, "Moon", cascade, true));
        EXPECT_GE(record.mMapTarget.mId, RenderTargetContext::kFirstDynamicId);
        EXPECT_EQ(record.mMapTarget.mUOffset, 0.0f);
        EXPECT_EQ(record.mMapTarget.mVOffset, 0.0f);
        EXPECT_EQ(record.mMapTarget.mUScale, 1.0f);
        EXPECT_EQ(record.mMapTarget.mVScale, 1.0f);
        EXPECT_STREQ(mTargets.FindDynamic(record.mMapTarget.mId)->mpName, "ShadowMap Moon");
        RenderView* view = record.mpShadowMapView;
        ASSERT_NE(view, nullptr);
        EXPECT_STREQ(view->mpName, "ShadowMap Moon");
        EXPECT_EQ(view->mDesc.mpCamera, light);
        EXPECT_EQ(view->mDesc.mViewKind, 1);
        EXPECT_EQ(view->mDesc.mBorder, 1);
        EXPECT_EQ(view->mDesc.mbCulling, cascade);
        // One depth-only pass into the map, over the whole depth range.
        RenderPass* pass = view->GetPass(8);
        ASSERT_NE(pass, nullptr);
        // The record stores a target id but the pass stores a table index, so the id has to be
        // converted before the two can be compared.
        EXPECT_EQ(pass->mDesc.mTargets.mDepth, mTargets.GetTargetIndex(record.mMapTarget.mId));
        EXPECT_EQ(pass->mDesc.mTargets.mColor[0][0], -1);
        EXPECT_EQ(pass->mDesc.mDepthBounds[0], 0.0f);
        EXPECT_EQ(pass->mDesc.mDepthBounds[1], 1.0f);
    }
    // The atlas was not asked.
    EXPECT_EQ(mAtlas.GetPageCount(), 0);
}

TEST_F(ShadowAtlasTest, AtlasMapsViewTheirRectangle) {
    ShadowContext context;
    context.mpHeap = &mHeap;
    context.mpRenderScene = mGraph.NewScene();
    context.mpTargets = &mTargets;
    context.mpAtlas = &mAtlas;
    Camera* light = mHeap.New<Camera>();
    ASSERT_NE(light, nullptr);
    ShadowRecord first, second;
    ASSERT_TRUE(CreateShadowMapPass(context, *light, first, 512, "Lamp", false, false));
    ASSERT_TRUE(CreateShadowMapPass(context, *light, second, 512, "Lamp", false, false));
    EXPECT_EQ(first.mMapTarget.mId, second.mMapTarget.mId);
    // The second map is the upper right quarter of the page, at offset (0.5, 0) and 0.5 in size
    // both ways, so the one zero is its vertical offset.
    const float* viewport = second.mpShadowMapView->mDesc.mRelativeViewport;
    EXPECT_FLOAT_EQ(viewport[0], 0.5f);
    EXPECT_FLOAT_EQ(viewport[1], 0.5f);
    EXPECT_FLOAT_EQ(viewport[2], 0.5f);
    EXPECT_FLOAT_EQ(viewport[3], 0.0f);

    // Without a render scene no view is made.
    ShadowContext bare;
    ShadowRecord none;
    EXPECT_FALSE(CreateShadowMapPass(bare, *light, none, 512, "Lamp", false, false));
    EXPECT_EQ(none.mpShadowMapView, nullptr);
}
