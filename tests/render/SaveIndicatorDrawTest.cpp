// The save indicator as the scene renderer draws it: one screen-space textured quad of its frame texture in
// a back-buffer pass of its own, while a save runs (and for the minimum time after), on the recording device.

#include "meta/MetaStreamTestSupport.h"
#include "render/EffectHandleSupport.h"
#include "render/RenderDeviceTestSupport.h"
#include "support/HandleTableSupport.h"

#include "EffectBuild/EffectBuild.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/props/SaveIndicator.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/SaveIndicatorDraw.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace metatest;

namespace {

// Game time a thirtieth of a second a frame, whatever the machine's speed.
class IndicatorClock final : public NullShellServices {
public:
    uint64_t Ticks() const override { return mTicks; }
    uint64_t TicksPerSecond() const override { return 1000000; }
    void Advance(double seconds) { mTicks += uint64_t(seconds * 1e6 + 0.5); }
    uint64_t mTicks = 7000000;
};

class SaveIndicatorDrawTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        EffectBuildResult built;
        std::string error;
        ASSERT_TRUE(BuildEffect("../samples/effects/SceneSimple_Texture.effect.json", built, error)) << error;
        ASSERT_TRUE(Initialize());
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        ASSERT_TRUE(CreateStaticRenderResources());
        ASSERT_TRUE(rendertest::InstallBuiltEffects(built.mFiles, mEffects));
        mSavedDisplay = DisplayState::Get();
        // A render area twice as wide as high: the screen is 0.5 of its width high.
        DisplayState::Get().mRenderWidth = 400;
        DisplayState::Get().mRenderHeight = 200;
        ShellServices::Install(&mClock);
        // A frame texture twice as wide as high, kept in memory under its name.
        mpFrame = EngineNew<RxTexture>();
        RxTextureCreateParams params;
        params.mWidth = 64;
        params.mHeight = 32;
        params.mMipCount = 1;
        ASSERT_TRUE(mpFrame->Create(params));
        HandleObjectInfoTable::CreateForObject(mpFrame, TypeDescriptionOf<RxTexture>(), true, Symbol("saving.d3dtx"));
        SaveLoadManager::Create();
    }
    void TearDown() override {
        SaveLoadManager::Destroy();
        if (mpFrame) {
            HandleBase handle = HandleObjectInfoTable::FindByObject(mpFrame);
            if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) {
                record->SetNonPurgable(false);
                record->mpObject.store(nullptr);
            }
            RxRenderResource::Release(mpFrame);
        }
        ShellServices::Install(nullptr);
        DisplayState::Get() = mSavedDisplay;
        rendertest::ReleaseEffectHandles(mEffects);
        DynamicDrawPool::ReleaseAll();
        DestroyStaticRenderResources();
        RenderDevice::Shutdown();
        EndEffectBuild();
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    static SaveIndicator& Indicator() { return *SaveLoadManager::GetSaveIndicator(); }
    uint64_t FrameTextureId() const { return mpFrame->GetDeviceTexture() ? mpFrame->GetDeviceTexture()->GetId() : 0; }

    IndicatorClock mClock;
    DisplayState mSavedDisplay;
    RxTexture* mpFrame = nullptr;
    std::vector<Handle<RxEffectBinary>> mEffects;
};

// The corners of the unit quad as the item's world matrix places them (x across, y down, in screen widths).
struct PlacedQuad {
    float left, top, right, bottom;
};
PlacedQuad Placed(const float* object) {
    // Three rows of four: x = row0 . (u, v, 0, 1), y = row1 . (u, v, 0, 1).
    auto at = [&](float u, float v, int row) { return object[row * 4] * u + object[row * 4 + 1] * v + object[row * 4 + 3]; };
    return {at(0, 0, 0), at(0, 0, 1), at(1, 1, 0), at(1, 1, 1)};
}

} // namespace

// The indicator's pass holds one item: its frame texture, in the corner's rectangle laid out from the
// texture's proportions and the render aspect, in the indicator's colour; with the indicator hidden the
// scene renderer adds no pass at all.
TEST_F(SaveIndicatorDrawTest, ThePassHoldsTheFramesTextureInTheCornersRectangle) {
    ASSERT_TRUE(Indicator().SetupSpinner("saving.d3dtx", 1));
    ASSERT_TRUE(Indicator().SetDisplay(SaveIndicator::eBottomRight, 0.1f, 1.5f, 10.0f));
    ASSERT_TRUE(Indicator().SetColors(Color(1.0f, 0.5f, 0.25f, 1.0f), 0, Color(0.0f, 0.0f, 0.0f, 0.0f)));

    LinearHeap heap(0x80000);
    RenderFrameGraph graph(heap, nullptr);
    ASSERT_TRUE(graph.Setup());
    RenderTargetTable* targets = graph.NewTargetTable();
    ASSERT_NE(targets, nullptr);
    EXPECT_FALSE(AddSaveIndicatorPass(graph, *targets, false)) << "hidden: nothing to draw";
    EXPECT_EQ(graph.GetSceneCount(), 0) << "and no pass for it";

    Indicator().BeginSave();
    ASSERT_TRUE(Indicator().IsVisible());
    ASSERT_TRUE(AddSaveIndicatorPass(graph, *targets, false));
    ASSERT_EQ(graph.GetSceneCount(), 1);
    EXPECT_STREQ(graph.GetFirstScene()->mpName, "Save Indicator");
    RenderView* view = graph.GetFirstView();
    ASSERT_NE(view, nullptr);
    RenderPass* pass = view->GetPass(4);
    ASSERT_NE(pass, nullptr);
    EXPECT_TRUE(pass->mDesc.mbBackBuffer);
    EXPECT_FALSE(pass->mDesc.mbClearColor) << "drawn over the frame";
    ASSERT_EQ(pass->mDrawList.GetCount(), 1);
    const RenderInst* inst = pass->mDrawList.GetHead();
    const RxEffectParameterGroup* group = inst->mParameters.Find(eEffectParameter_FirstTexture);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetTexture(eEffectParameter_FirstTexture), static_cast<RxRenderResource*>(mpFrame));
    const auto* object = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferObject));
    ASSERT_NE(object, nullptr);
    // Width 0.1, height 0.05 (the texture's proportions), margin 0.05, bottom right of a screen 0.5 high.
    const PlacedQuad quad = Placed(object);
    EXPECT_NEAR(quad.left, 0.85f, 1e-5f);
    EXPECT_NEAR(quad.right, 0.95f, 1e-5f);
    EXPECT_NEAR(quad.top, 0.4f, 1e-5f);
    EXPECT_NEAR(quad.bottom, 0.45f, 1e-5f);
    const auto* simple = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferSimple));
    ASSERT_NE(simple, nullptr);
    EXPECT_FLOAT_EQ(simple[3], 1.0f) << "opaque";
    EXPECT_GT(simple[0], simple[1]) << "the indicator's orange, not white";
    EXPECT_GT(simple[1], simple[2]);
    graph.Finish(targets);
    graph.Execute(1);
    DynamicDrawPool::EndFrame();
    Indicator().EndSave();
}

// Through the frame the scene renderer builds each frame: the indicator's texture is bound and drawn in the
// frames of a save and for the minimum time after it, never before and never once that time has passed.
TEST_F(SaveIndicatorDrawTest, TheSceneFrameDrawsTheIndicatorWhileSavingAndNotOtherwise) {
    ASSERT_TRUE(Indicator().SetupSpinner("saving.d3dtx", 8));
    ASSERT_TRUE(Indicator().SetDisplay(SaveIndicator::eTopRight, 0.05f, 0.5f, 10.0f));
    RenderThreadStart();
    SetRenderMultithreaded(false);
    enum Step { eNothing, eBegin, eEnd };
    const struct {
        const char* what;
        Step step;
        double secondsBefore;
        bool drawn;
    } kFrames[] = {
        {"set up, no save", eNothing, 0.0, false},
        {"the save began", eBegin, 1.0 / 30.0, true},
        {"still saving", eNothing, 1.0 / 30.0, true},
        {"the save ended, within the minimum time", eEnd, 1.0 / 30.0, true},
        {"the minimum time has passed", eNothing, 0.5, false},
        {"still hidden", eNothing, 1.0 / 30.0, false},
    };
    const uint64_t textureId = FrameTextureId();
    ASSERT_NE(textureId, 0u);
    for (const auto& frame : kFrames) {
        SCOPED_TRACE(frame.what);
        mClock.Advance(frame.secondsBefore);
        if (frame.step == eBegin) Indicator().BeginSave();
        if (frame.step == eEnd) Indicator().EndSave();
        Gfx().ClearCalls();
        bool built = false;
        RenderAllScenes(nullptr, nullptr, &built);
        ASSERT_TRUE(built);
        size_t bound = 0;
        for (const GfxCall& call : Gfx().FindCalls("SetTexture"))
            if (call.Arg(1) == textureId) ++bound;
        EXPECT_EQ(bound > 0, frame.drawn);
        EXPECT_EQ(Gfx().CountCalls("DrawPrimitive") + Gfx().CountCalls("DrawIndexedPrimitive") > 0, frame.drawn)
            << "no scene is open: the indicator is the frame's only draw";
    }
    RenderThreadStop();
    SetRenderMultithreaded(true);
    ProcessOffThreadReleases();
    RunDeferredResourceDeletes(~uint64_t(0));
}
