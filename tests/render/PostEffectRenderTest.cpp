// Post-effect rows added to a frame and drawn on the OpenGL device without a screen: a scene drawn into the
// back-buffer target and copied to the window, and the glow row rendering only the sources its program reads.

#include "meta/MetaStreamTestSupport.h"
#include "render/EffectHandleSupport.h"
#include "render/RenderDeviceTestSupport.h"
#include "resource/TestFolder.h"
#include "support/HandleTableSupport.h"

#include "EffectBuild/EffectBuild.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/render/PostEffects.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/render/ToneCurve.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace metatest;

namespace {

// A full-screen pass that reads the inputs it names and writes a fixed colour.
std::string PostProgram(const std::vector<int>& inputs, const char* color) {
    std::string text = "out vec4 oColor0;\nvoid main() {\n    vec4 color = vec4(" + std::string(color) + ");\n";
    for (int input : inputs)
        text += "    color += 0.0 * texelFetch(sPostInput" + std::to_string(input) + ", ivec2(0, 0), 0);\n";
    return text + "    oColor0 = color;\n}\n";
}

class PostEffectRenderTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        ASSERT_TRUE(Initialize());
        ASSERT_TRUE(mFolder.Ok());
        // The glow row reads the scene and the first glow blur; its preparation and the other blurs write red.
        mFolder.Write("post.vert", "in vec3 aPosition;\nvoid main() { gl_Position = vec4(aPosition.xy, 0.5, 1.0); }\n");
        mFolder.Write("glow.frag", PostProgram({0, 1}, "0.0, 1.0, 0.0, 1.0"));
        mFolder.Write("prepare.frag", PostProgram({0}, "1.0, 0.0, 0.0, 1.0"));
        mFolder.Write("blur.frag", PostProgram({0}, "1.0, 0.0, 0.0, 1.0"));
        // The anti-aliasing blend weights show one texel of each of their lookups.
        mFolder.Write("lookups.frag", "out vec4 oColor0;\nvoid main() {\n"
                                      "    oColor0 = vec4(texelFetch(sSMAAAreaLookup, ivec2(0, 7), 0).r,\n"
                                      "                   texelFetch(sSMAASearchLookup, ivec2(7, 0), 0).r, 0.0, 1.0);\n}\n");
        const char* const kSources[][2] = {
            {"glow.effect.json", R"({"type": "FX_Glow", "passes": [{"vertex": "post.vert", "pixel": "glow.frag"}]})"},
            {"prepare.effect.json", R"({"type": "FX_GlowPrepare", "passes": [{"vertex": "post.vert", "pixel": "prepare.frag"}]})"},
            {"blur.effect.json",
             R"({"type": "FX_GaussianBlur", "passes": [{"vertex": "post.vert", "pixel": "blur.frag"}, {"vertex": "post.vert", "pixel": "blur.frag"}]})"},
            {"lookups.effect.json",
             R"({"type": "FX_SMAA_BlendWeight", "passes": [{"vertex": "post.vert", "pixel": "lookups.frag"}]})"},
        };
        std::vector<EffectBuildFile> files;
        std::vector<std::string> sources;
        for (const auto& source : kSources) {
            mFolder.Write(source[0], source[1]);
            sources.push_back(mFolder.Join(source[0]));
        }
        sources.push_back("../samples/effects/FX_Copy.effect.json");
        sources.push_back("../samples/effects/SceneSimple_Texture.effect.json");
        sources.push_back("../samples/effects/FX_PostColor.effect.json");
        sources.push_back("../samples/effects/FX_CreateBufferRGBM.effect.json");
        sources.push_back("../samples/effects/FX_LinearDownSampleDepth.effect.json");
        sources.push_back("../samples/effects/FX_CompositeQuarter.effect.json");
        sources.push_back("../samples/effects/FX_CreateLinearDepth.effect.json");
        for (const std::string& source : sources) {
            EffectBuildResult result;
            std::string error;
            ASSERT_TRUE(BuildEffect(source, result, error)) << source << ": " << error;
            files.insert(files.end(), result.mFiles.begin(), result.mFiles.end());
        }
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        ASSERT_TRUE(Initialize());
        if (RenderDevice::GetGfxDevice()->GetBackend() != eGfxBackend_OpenGL) GTEST_SKIP() << "no OpenGL without a screen here";
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        BuildPostEffectTable(0);
        ASSERT_TRUE(CreateStaticRenderResources());
        ASSERT_TRUE(rendertest::InstallBuiltEffects(files, mHandles));
        mSavedClear = DisplayState::Get();
    }
    void TearDown() override {
        rendertest::ReleaseEffectHandles(mHandles);
        DestroyStaticRenderResources();
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_Recording);
        EndEffectBuild();
        ShutdownEffects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    // One frame: build adds passes to a view whose targets the post effects share; the picture it leaves.
    // prepare may give the scene parameters its views read.
    GfxImage Frame(const std::function<void(RenderView&, RenderTargetContext&)>& build,
                   const std::function<void(RenderScene&, LinearHeap&)>& prepare = nullptr, Camera* camera = nullptr) {
        LinearHeap heap(0x100000);
        RenderFrameGraph graph(heap, nullptr);
        GfxImage image;
        EXPECT_TRUE(graph.Setup());
        RenderTargetTable* targets = graph.NewTargetTable();
        RenderScene* scene = graph.NewScene();
        if (scene && prepare) prepare(*scene, heap);
        RenderViewDesc viewDesc;
        viewDesc.mpCamera = camera;
        RenderView* view = targets && scene ? graph.AddView(scene, viewDesc) : nullptr;
        EXPECT_NE(view, nullptr);
        if (!view) return image;
        // The fixed targets take the window's size.
        RenderTargetContext state;
        state.SetTargetTable(targets, mDisplay.BackBufferWidth(), mDisplay.BackBufferHeight());
        build(*view, state);
        graph.Finish(targets);
        graph.Execute(1);
        EXPECT_TRUE(RenderDevice::GetGfxDevice()->ReadBackBuffer(image));
        return image;
    }

    static std::vector<std::string> PassNames(const RenderView& view) {
        std::vector<std::string> names;
        for (RenderPassNode* node = view.mpFirstNode; node; node = node->mpNext)
            if (node->mKind == RenderPassNode::eKind_Pass) names.push_back(static_cast<RenderPass*>(node)->mpName);
        return names;
    }

    TestFolder mFolder;
    std::vector<Handle<RxEffectBinary>> mHandles;
    DisplayState mSavedClear;
};

// The scene colour targets of level 0: the HDR one the scene draws into, and the one that holds the colour
// packed with its multiplier in alpha.
constexpr int32_t kSceneColorHDR = 1;
constexpr int32_t kSceneColorRGBM = 2;
// The depth buffer and the linear depth made from it.
constexpr int32_t kSceneDepth = 3;
constexpr int32_t kLinearDepth = 7;

// Draws grey levels side by side (equal widths) into the HDR scene colour and packs it as the full path
// does (FX_CreateBufferRGBM).
void DrawPackedScene(RenderView& view, RenderTargetContext& state, const std::vector<float>& levels) {
    RenderPassDesc desc;
    desc.mPassIndex = 4;
    desc.mTargets.Init(state.GetTargetIndex(kSceneColorHDR), 0);
    desc.mbClearColor = desc.mbClearDepth = desc.mbClearStencil = true;
    RenderPass* pass = view.AddPass(desc, *state.GetTargetTable());
    ASSERT_NE(pass, nullptr);
    const float width = 1.0f / float(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        const float color[4] = {levels[i], levels[i], levels[i], 1.0f};
        ASSERT_NE(DebugDraw::DrawTexturedRect(*pass, GetStaticWhiteTexture(), Vector2(width * float(i), 0.0f),
                                              Vector2(width, 2.0f), 0.0f, color),
                  nullptr);
    }
    state.MarkReady(kSceneColorHDR);
    ASSERT_TRUE(RenderPostEffect(view, state, 21, PostEffectParams()));
    EXPECT_TRUE(state.IsReady(kSceneColorRGBM));
}

// What a level reads back as once packed into eight bits a channel: the multiplier rounded up to its step,
// the colour rounded to its own.
float PackedLevel(float level) {
    const float multiplier = std::ceil(level / 6.0f * 255.0f) / 255.0f;
    return std::round(level / (multiplier * 6.0f) * 255.0f) / 255.0f * multiplier * 6.0f;
}

std::array<double, 3> RegionMean(const GfxImage& image, double x0, double y0, double x1, double y1) {
    std::array<double, 3> sum{};
    int count = 0;
    for (uint32_t y = uint32_t(y0 * image.mHeight); y < uint32_t(y1 * image.mHeight); ++y)
        for (uint32_t x = uint32_t(x0 * image.mWidth); x < uint32_t(x1 * image.mWidth); ++x, ++count)
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += image.Pixel(x, y)[c];
    for (double& value : sum) value /= std::max(count, 1);
    return sum;
}

} // namespace

TEST_F(PostEffectRenderTest, ASceneDrawnIntoTheBackBufferTargetIsCopiedToTheWindow) {
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    const GfxImage image = Frame([&](RenderView& view, RenderTargetContext& state) {
        // The scene's own pass: blue everywhere, a yellow rectangle near the top right.
        RenderPassDesc desc;
        desc.mPassIndex = 4;
        desc.mTargets.Init(state.GetTargetIndex(eRenderTargetID_BackBuffer), 0);
        desc.mbClearColor = desc.mbClearDepth = desc.mbClearStencil = true;
        RenderPass* pass = view.AddPass(desc, *state.GetTargetTable());
        ASSERT_NE(pass, nullptr);
        RenderInst* background = DebugDraw::DrawFullscreenTexture(*pass, GetStaticWhiteTexture(), blue, false, false);
        RenderInst* rect = DebugDraw::DrawTexturedRect(*pass, GetStaticWhiteTexture(), Vector2(0.6f, 0.05f),
                                                       Vector2(0.3f, 0.1f), 0.0f, yellow);
        ASSERT_TRUE(background && rect);
        // The rectangle goes over the background.
        background->mSortKey = 1;
        rect->mSortKey = 2;
        state.MarkReady(eRenderTargetID_BackBuffer);
        // Anti-aliasing off: the copy row.
        PostEffectParams params;
        params.mbFinal = true;
        ASSERT_TRUE(RenderPostEffect(view, state, 19, params));
        EXPECT_EQ(PassNames(view).back(), "Post Effect \"FX_Copy\", pass 0");
        EXPECT_EQ(state.GetPassInputCount(eRenderTargetID_BackBuffer), 1);
        for (int32_t target = 0; target < RenderTargetContext::kTargetCount; ++target)
            EXPECT_EQ(state.IsReady(target), target == eRenderTargetID_BackBuffer) << "the final pass marks nothing";
    });
    ASSERT_GT(image.mWidth, 0u);
    const struct {
        const char* what;
        double x0, y0, x1, y1;
        std::array<double, 3> color;
    } cases[] = {
        {"inside the rectangle", 0.62, 0.06, 0.88, 0.14, {255, 255, 0}},
        {"left of the rectangle", 0.3, 0.06, 0.55, 0.14, {0, 0, 255}},
        {"the lower half", 0.0, 0.5, 1.0, 1.0, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        const std::array<double, 3> mean = RegionMean(image, c.x0, c.y0, c.x1, c.y1);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], c.color[k], 4.0) << c.what << " channel " << k;
    }
}

TEST_F(PostEffectRenderTest, GlowRendersOnlyTheSourcesItsProgramReads) {
    const GfxImage image = Frame([&](RenderView& view, RenderTargetContext& state) {
        ASSERT_TRUE(RenderGlowPostEffect(view, state));
        // Glow reads the scene (persistent, never rendered) and the first blur, made by the preparation row;
        // the other three blurs are neither rendered nor bound.
        EXPECT_EQ(PassNames(view), (std::vector<std::string>{"Post Effect \"FX_GlowPrepare\", pass 0",
                                                              "Post Effect \"FX_Glow\", pass 0"}));
        EXPECT_TRUE(state.IsReady(20));
        for (int32_t target : {21, 22, 23}) {
            EXPECT_FALSE(state.IsReady(target)) << target;
            EXPECT_EQ(state.GetPassInputCount(target), 0) << target;
        }
        EXPECT_TRUE(state.IsReady(2)) << "the glow writes the scene colour target S (2 at level 0)";
        EXPECT_EQ(state.GetPassInputCount(20), 1);
        EXPECT_EQ(state.GetPassInputCount(2), 2) << "the preparation and the glow read S";
        // With its source ready the second glow adds its own pass alone.
        ASSERT_TRUE(RenderGlowPostEffect(view, state));
        EXPECT_EQ(PassNames(view).size(), 3u);
        // The blur row has two passes: the second reads what the first wrote.
        ASSERT_TRUE(RenderPostEffect(view, state, 4, PostEffectParams()));
        const std::vector<std::string> names = PassNames(view);
        ASSERT_EQ(names.size(), 5u);
        EXPECT_EQ(names[3], "Post Effect \"FX_GaussianBlur\", pass 0");
        EXPECT_EQ(names[4], "Post Effect \"FX_GaussianBlur\", pass 1");
        EXPECT_EQ(state.GetPassInputCount(21), 1) << "pass 1 reads the blur's output";
        // Rows without a binary add nothing.
        EXPECT_FALSE(RenderPostEffect(view, state, 13, PostEffectParams()));
        EXPECT_FALSE(RenderPostEffect(view, state, -1, PostEffectParams()));
        EXPECT_EQ(PassNames(view).size(), 5u);
    });
    EXPECT_GT(image.mWidth, 0u);
}

// The sample's colour pass with FILM maps the scene colour through the tone curve that the post block carries
// (toe below the pivot, shoulder above it), as the processor evaluates the curve. The scene colour at level 0
// is packed: colour x alpha x 6.
TEST_F(PostEffectRenderTest, TheSampleColourPassDrawsTheFilmicToneCurve) {
    PostSettings post;
    const float curve[5] = {1.2f, 0.05f, 0.4f, 0.6f, 0.3f};
    std::copy(std::begin(curve), std::end(curve), post.mNearCurve);
    std::copy(std::begin(curve), std::end(curve), post.mFarCurve);
    post.mTargetWidth = int32_t(mDisplay.BackBufferWidth());
    post.mTargetHeight = int32_t(mDisplay.BackBufferHeight());
    // Left half below the pivot, right half above it.
    const float levels[2] = {0.2f, 0.8f};
    const GfxImage image = Frame(
        [&](RenderView& view, RenderTargetContext& state) {
            DrawPackedScene(view, state, {levels[0], levels[1]});
            PostEffectParams params;
            params.mFeatures = eEffectFeature_TONE | eEffectFeature_FILM;
            params.mbFinal = true;
            ASSERT_TRUE(RenderPostEffect(view, state, 0, params));
            EXPECT_EQ(PassNames(view).back(), "Post Effect \"FX_PostColor\", pass 0");
        },
        [&](RenderScene& scene, LinearHeap& heap) {
            RxEffectParameterTypeSet set;
            set.Set(eEffectParameter_BufferPost);
            RxEffectParameterGroup* group = RxEffectParameterGroup::Create(scene.mParameters, heap, set);
            ASSERT_NE(group, nullptr);
            auto* block = static_cast<float*>(group->FindDirect(eEffectParameter_BufferPost));
            ASSERT_NE(block, nullptr);
            FillPostBlock(block, post);
        });
    ASSERT_GT(image.mWidth, 0u);
    ToneCurveInput input;
    input.mWhitePoint = curve[0];
    input.mBlackPoint = curve[1];
    input.mPivot = curve[2];
    input.mShoulderIntensity = curve[3];
    input.mToeIntensity = curve[4];
    ToneCurve tone;
    ToneCurve::Build(tone, input);
    for (int32_t half = 0; half < 2; ++half) {
        const double expected = 255.0 * std::clamp(ToneCurve::Evaluate(PackedLevel(levels[half]), tone), 0.0f, 1.0f);
        const double x0 = half == 0 ? 0.1 : 0.6;
        const std::array<double, 3> mean = RegionMean(image, x0, 0.2, x0 + 0.3, 0.8);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], expected, 3.0) << "half " << half << " channel " << k;
    }
    // Toe and shoulder differ here: a curve drawn with one piece alone would miss one half.
    EXPECT_GT(std::fabs(ToneCurve::Evaluate(0.8f, tone) - (tone.mToe.mNumA * 0.8f + tone.mToe.mNumB) /
                                                           (tone.mToe.mDenA * 0.8f + tone.mToe.mDenB)),
              0.02f);
}

// The low-resolution pass comes between the half-size depth it tests against and the composite that lays it
// over the scene, both carrying its pass word; with nothing drawn at low resolution the composite leaves the
// packed scene colour as it was (the half-size target starts with nothing drawn and all of the scene showing).
TEST_F(PostEffectRenderTest, TheDownsampledPassIsFramedByItsDepthCopyAndComposite) {
    const float level = 0.6f;
    const GfxImage image = Frame([&](RenderView& view, RenderTargetContext& state) {
        DrawPackedScene(view, state, {level});
        RenderView* views[1] = {&view};
        ASSERT_NE(AddDownsampledPass(SceneViewArray{views, 1}, state), nullptr);
        std::vector<std::string> names = PassNames(view);
        ASSERT_GE(names.size(), 2u);
        names.erase(names.begin(), names.begin() + 2);
        EXPECT_EQ(names, (std::vector<std::string>{"Post Effect \"FX_LinearDownSampleDepth\", pass 0",
                                                   "Scene \"Downsampled\"", "Post Effect \"FX_CompositeQuarter\", pass 0"}));
        for (RenderPassNode* node = view.mpFirstNode; node; node = node->mpNext) {
            if (node->mKind != RenderPassNode::eKind_Pass) continue;
            const RenderPass& made = *static_cast<RenderPass*>(node);
            const std::string name = made.mpName;
            if (name == names[0] || name == names[2]) {
                EXPECT_EQ(made.mDesc.mRequiredAllMask, 32u) << name;
            }
        }
        PostEffectParams params;
        params.mbFinal = true;
        ASSERT_TRUE(RenderPostEffect(view, state, 0, params));
    });
    ASSERT_GT(image.mWidth, 0u);
    const double expected = 255.0 * PackedLevel(level);
    const std::array<double, 3> mean = RegionMean(image, 0.1, 0.1, 0.9, 0.9);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], expected, 3.0) << "channel " << k;
}

namespace {

// A lookup texture of `width` x `height` ARGB8 texels, black but for one texel whose red is given.
Ptr<RxTexture> LookupWithTexel(uint16_t width, uint16_t height, int x, int y, uint8_t red) {
    Ptr<RxTexture> texture(EngineNew<RxTexture>());
    RxTextureCreateParams params;
    params.mWidth = width;
    params.mHeight = height;
    params.mMipCount = 1;
    EXPECT_TRUE(texture->Create(params));
    RxTextureLock lock;
    if (!texture->Lock(lock, RxTextureLockRequest{-1, 0, 0, false, true})) return texture;
    for (int32_t row = 0; row < lock.mBlockRows; ++row) std::fill_n(lock.mpData + row * lock.mPitch, width * 4, uint8_t(0));
    lock.mpData[y * lock.mPitch + x * 4 + 2] = red;
    texture->Unlock(lock);
    return texture;
}

} // namespace

TEST_F(PostEffectRenderTest, TheAntiAliasingLookupTexturesAreBoundToTheDrawThatReadsThem) {
    int32_t type = -1;
    for (int32_t i = 0; i < eEffectType_Count && type < 0; ++i)
        if (const RxEffectTypeInfo* info = GetEffectTypeInfo(i))
            if (info->mName && std::string(info->mName) == "FX_SMAA_BlendWeight") type = i;
    ASSERT_GE(type, 0);

    // Made while this thread holds the device's context, before a frame runs; found by their file names as
    // the game data's would be.
    Ptr<RxTexture> area = LookupWithTexel(16, 16, 0, 7, 200), search = LookupWithTexel(16, 1, 7, 0, 100);
    HandleBase records[] = {
        HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("smaa_area_lookup.d3dtx"), area.Get(),
                                                      TypeDescriptionOf<RxTexture>()),
        HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("smaa_search_lookup.d3dtx"), search.Get(),
                                                      TypeDescriptionOf<RxTexture>()),
    };
    ASSERT_EQ(GetSmaaAreaLookupTexture(), area.Get());
    ASSERT_EQ(GetSmaaSearchLookupTexture(), search.Get());
    const GfxImage image = Frame([&](RenderView& view, RenderTargetContext& state) {
        RenderPassDesc desc;
        desc.mPassIndex = 4;
        desc.mTargets.Init(state.GetTargetIndex(eRenderTargetID_BackBuffer), 0);
        desc.mbClearColor = true;
        RenderPass* pass = view.AddPass(desc, *state.GetTargetTable());
        ASSERT_NE(pass, nullptr);
        RxRenderStateBlock noDepth = RxRenderStateBlock::sDefault;
        noDepth.SetField(RxRenderStateBlock::eRSZEnable, 0);
        EXPECT_TRUE(DrawSmaaLookupPass(*pass, type, ParameterChain(), noDepth, 0));
        // The copy row shows the target in the window.
        state.MarkReady(eRenderTargetID_BackBuffer);
        PostEffectParams params;
        params.mbFinal = true;
        ASSERT_TRUE(RenderPostEffect(view, state, 19, params));
    });
    ASSERT_GT(image.mWidth, 0u);
    const uint8_t* pixel = image.Pixel(image.mWidth / 2, image.mHeight / 2);
    EXPECT_NEAR(pixel[0], 200, 1) << "the area lookup";
    EXPECT_NEAR(pixel[1], 100, 1) << "the search lookup";
    // The records give the textures back: they are the test's.
    DestroyStaticRenderResources();
    for (HandleBase& record : records) {
        ASSERT_TRUE(record.GetHandleObjectInfo());
        record.GetHandleObjectInfo()->SetObject(nullptr);
    }
}

// The linear depth is made from the depth buffer while that buffer is not attached, and reads back as
// pixels: each depth the buffer holds becomes its distance along the view (near 0.1, far 1: the distance
// is the fraction of the far plane), shown through a draw that samples the linear-depth target.
TEST_F(PostEffectRenderTest, TheLinearDepthCopyReadsAsTheDistanceOfEachDepth) {
    Camera camera;
    camera.SetNearClip(0.1f);
    camera.SetFarClip(1.0f);
    // w / far = (near / (far - near)) / (far / (far - near) - depth) for a depth buffer value.
    auto distance = [](double depth) { return (0.1 / 0.9) / (1.0 / 0.9 - depth); };
    for (const float depth : {1.0f, 0.9f, 0.5f}) {
        SCOPED_TRACE(depth);
        const GfxImage image = Frame(
            [&](RenderView& view, RenderTargetContext& state) {
                // The scene's depth: the whole buffer cleared to the depth.
                RenderPassDesc scene;
                scene.mPassIndex = 4;
                scene.mTargets.Init(state.GetTargetIndex(kSceneColorHDR), 0);
                scene.mTargets.SetFifthId(state.GetTargetIndex(kSceneDepth));
                scene.mbClearColor = scene.mbClearDepth = scene.mbClearStencil = true;
                scene.mbUseClearValues = true;
                scene.mClearDepth = depth;
                RenderPass* pass = view.AddPass(scene, *state.GetTargetTable());
                ASSERT_NE(pass, nullptr);
                const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                ASSERT_NE(DebugDraw::DrawTexturedRect(*pass, GetStaticWhiteTexture(), Vector2(0.0f, 0.0f),
                                                      Vector2(0.01f, 0.01f), 0.0f, clear),
                          nullptr);
                state.MarkReady(kSceneColorHDR);
                state.MarkReady(kSceneDepth);
                ASSERT_TRUE(RenderPostEffect(view, state, 20, PostEffectParams()));
                ASSERT_TRUE(state.IsReady(kLinearDepth));
                // The linear depth over the window, through a texture draw that samples it.
                RenderPassDesc shown;
                shown.mPassIndex = 4;
                shown.mbBackBuffer = true;
                shown.mbClearColor = shown.mbClearDepth = shown.mbClearStencil = true;
                RenderPass* readout = view.AddPass(shown, *state.GetTargetTable());
                ASSERT_NE(readout, nullptr);
                const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                RenderInst* inst = DebugDraw::DrawFullscreenTexture(*readout, GetStaticWhiteTexture(), white, false, false);
                ASSERT_NE(inst, nullptr);
                RxEffectParameterGroup* group = inst->mParameters.Find(eEffectParameter_FirstTexture);
                ASSERT_NE(group, nullptr);
                ASSERT_TRUE(group->SetTarget(eEffectParameter_FirstTexture, kLinearDepth));
                const int32_t index = state.GetTargetIndex(kLinearDepth);
                ASSERT_GE(index, 0);
                state.AddUse(kLinearDepth);
                state.GetTargetTable()->AddUse(index);
                readout->HoldTarget(index);
            },
            nullptr, &camera);
        ASSERT_GT(image.mWidth, 0u);
        const std::array<double, 3> mean = RegionMean(image, 0.1, 0.1, 0.9, 0.9);
        EXPECT_NEAR(mean[0], 255.0 * distance(depth), 3.0);
    }
}
