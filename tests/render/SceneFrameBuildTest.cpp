// The frame build of the Rendering step: which views, scene passes and clears each open scene gets, the
// passes repeated for viewports, the camera's motion-blur gate, and the brush outline path.

#include "render/RenderDeviceTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/PostEffects.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> PassNames(const RenderView& view) {
    std::vector<std::string> names;
    for (const RenderPassNode* node = view.mpFirstNode; node; node = node->mpNext)
        if (node->mKind == RenderPassNode::eKind_Pass) names.push_back(static_cast<const RenderPass*>(node)->mpName);
    return names;
}

int32_t Count(const std::vector<std::string>& names, const std::string& name) {
    int32_t n = 0;
    for (const std::string& s : names) n += s == name;
    return n;
}

int32_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int32_t(i);
    return -1;
}

// What the overlay sees of each scene's first view, in the graph's order.
struct FrameShape {
    std::vector<std::vector<std::string>> mPasses;
    std::vector<bool> mFirstClearsColor;
    std::vector<int32_t> mPassCounts;
};

void Capture(void* user, RenderFrameGraph& graph, RenderTargetTable&, bool) {
    FrameShape& shape = *static_cast<FrameShape*>(user);
    for (RenderView* view = graph.GetFirstView(); view; view = view->mpNext) {
        shape.mPasses.push_back(PassNames(*view));
        const RenderPass* first = view->mpFirstNode && view->mpFirstNode->mKind == RenderPassNode::eKind_Pass
                                      ? static_cast<const RenderPass*>(view->mpFirstNode)
                                      : nullptr;
        shape.mFirstClearsColor.push_back(first && first->mDesc.mbClearColor);
        shape.mPassCounts.push_back(view->mNodeCount);
    }
}

class SceneFrameBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderResourceRegistry::Create();
        RenderThreadStart();
        SetRenderMultithreaded(false);
        RenderFeatureTable::Create();
        mQuality = GetEffectQualityLevel();
        for (int32_t i = 0; i < 2; ++i) {
            Scene& scene = mScenes[i];
            scene.mName = i == 0 ? "hill" : "sky";
            scene.mbActive = true;
            ASSERT_NE(scene.PushCameraLayer(scene.mName, 0), nullptr);
            mCameras[i].SetScene(&scene);
            scene.AddCamera(&mCameras[i]);
            scene.mSettings.mbAfterEffectsEnabled = true;
            Scene::PlaceInOpenSceneList(&scene);
        }
        ResetMotionBlurState();
    }
    void TearDown() override {
        for (Scene& scene : mScenes) Scene::RemoveFromOpenSceneList(&scene);
        SetEffectQualityLevel(mQuality);
        RenderFeatureTable::Destroy();
        RenderThreadStop();
        SetRenderMultithreaded(true);
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(~uint64_t(0));
        RenderResourceRegistry::Destroy();
    }

    // Features by bit: supported at both levels, none switched off.
    static void SetFeatures(uint32_t bits) {
        RenderFeatureTable* table = RenderFeatureTable::Get();
        table->mWords[0] = table->mWords[1] = bits;
        table->mWords[2] = 0;
    }

    FrameShape Build() {
        FrameShape shape;
        bool built = false;
        EXPECT_TRUE(RenderAllScenes(&Capture, &shape, &built));
        EXPECT_TRUE(built);
        return shape;
    }

    Scene mScenes[2];
    Camera mCameras[2];
    int32_t mQuality = 0;
};

} // namespace

TEST_F(SceneFrameBuildTest, OnlyTheFirstSceneGetsTheFullPassSet) {
    SetEffectQualityLevel(0);
    SetFeatures(0);
    const FrameShape shape = Build();
    ASSERT_EQ(shape.mPasses.size(), 2u);
    const std::vector<std::string> full = {"Scene \"GBuffer\"", "Scene \"Glow\"", "Scene \"SSS\"",
                                           "Scene \"Main_Shadows\"", "Scene \"Main_PostShadows\""};
    EXPECT_EQ(shape.mPasses[0], full);
    // The second scene draws over the first: two passes, colour kept.
    EXPECT_EQ(shape.mPassCounts[1], 2);
    EXPECT_FALSE(shape.mFirstClearsColor[1]);
}

TEST_F(SceneFrameBuildTest, SimpleScenesClearColourOnlyForTheFirstView) {
    for (Scene& scene : mScenes) scene.mSettings.mbAfterEffectsEnabled = false;
    SetFeatures(0);
    const FrameShape shape = Build();
    ASSERT_EQ(shape.mPasses.size(), 2u);
    EXPECT_TRUE(shape.mFirstClearsColor[0]);
    EXPECT_FALSE(shape.mFirstClearsColor[1]);
    // A scene without a camera gets no view.
    mScenes[0].RemoveCamera(&mCameras[0]);
    const FrameShape without = Build();
    EXPECT_EQ(without.mPasses.size(), 1u);
    EXPECT_TRUE(without.mFirstClearsColor[0]);
}

TEST_F(SceneFrameBuildTest, QualityOneWithGlowDrawsGlowAfterTheMainPasses) {
    SetEffectQualityLevel(1);
    SetFeatures(1u << 4);
    const FrameShape shape = Build();
    const std::vector<std::string>& names = shape.mPasses[0];
    for (const char* absent : {"Scene \"GBuffer\"", "Scene \"SSS\"", "Scene \"Velocity\""})
        EXPECT_EQ(IndexOf(names, absent), -1) << absent;
    ASSERT_GE(IndexOf(names, "Scene \"Glow\""), 0);
    EXPECT_GT(IndexOf(names, "Scene \"Glow\""), IndexOf(names, "Scene \"Main_PostShadows\""));
}

TEST_F(SceneFrameBuildTest, ViewportWithoutItsCameraAgentGivesNoView) {
    SetEffectQualityLevel(0);
    SetFeatures(0);
    RenderObject_Viewport viewport(&mScenes[0], nullptr);
    viewport.SetCameraName(Symbol("Nobody"));
    const FrameShape shape = Build();
    ASSERT_EQ(shape.mPasses.size(), 2u);
    EXPECT_EQ(Count(shape.mPasses[0], "Scene \"Main_Shadows\""), 1);
    EXPECT_EQ(viewport.GetCachedCamera(), nullptr);
}

TEST_F(SceneFrameBuildTest, EveryScenePassRunsOncePerViewInTheMainSequence) {
    SetEffectQualityLevel(0);
    LinearHeap heap(256 * 1024);
    RenderFrameGraph graph(heap, nullptr);
    ASSERT_TRUE(graph.Setup());
    RenderScene* scene = graph.AddScene(&mScenes[0], true);
    RenderTargetTable* table = graph.NewTargetTable();
    RenderTargetContext targets;
    targets.Init(&heap);
    targets.SetTargetTable(table, 320, 200);
    RenderViewDesc desc;
    desc.mpCamera = &mCameras[0];
    RenderView* views[3] = {graph.AddView(scene, desc), scene->AddView(desc), scene->AddView(desc)};
    const SceneViewArray array{views, 3};
    AddGBufferPass(array, targets, false, true);
    AddMainPostShadowsPass(array, targets, false);
    const std::vector<std::string> names = PassNames(*views[0]);
    const std::vector<std::string> expected = {
        "Scene \"GBuffer\"",          "Scene Clear \"GBuffer\"",    "Scene \"GBuffer\"",
        "Scene Clear \"GBuffer\"",    "Scene \"GBuffer\"",          "Scene \"Main_PostShadows\"",
        "Scene \"Main_PostShadows\"", "Scene \"Main_PostShadows\"",
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(PassNames(*views[1]).size(), 0u) << "the viewports' passes run in the main view";
    // A viewport's clears take its targets' own clear values, as the first view's pass does: a black clear
    // showed in place of the sky once the main view drew shadow receivers.
    int32_t clears = 0;
    for (const RenderPassNode* node = views[0]->mpFirstNode; node; node = node->mpNext) {
        if (node->mKind != RenderPassNode::eKind_Pass) continue;
        const RenderPass& pass = *static_cast<const RenderPass*>(node);
        if (std::string(pass.mpName).rfind("Scene Clear", 0) != 0) continue;
        ++clears;
        EXPECT_TRUE(pass.mDesc.mbClearColor);
        EXPECT_FALSE(pass.mDesc.mbUseClearValues);
    }
    EXPECT_EQ(clears, 2);
    // Yet each view's objects draw into the passes made for that view, with its own camera and viewport.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int32_t list : {0, 4}) {
            const RenderPass* pass = views[i]->GetPass(list);
            ASSERT_NE(pass, nullptr);
            EXPECT_EQ(pass->mpView, views[i]);
            EXPECT_STREQ(pass->mpName, list == 0 ? "Scene \"GBuffer\"" : "Scene \"Main_PostShadows\"");
            EXPECT_TRUE((views[i]->mPassMask >> uint32_t(list)) & 1u);
        }
    }
    // Three views: GBuffer0 and the depth are used by three scene passes and two clears each.
    EXPECT_EQ(targets.GetUseCount(4), 5);
    EXPECT_EQ(targets.GetUseCount(1), 3);
    EXPECT_TRUE(targets.IsNeeded(3));
    EXPECT_FALSE(targets.IsNeeded(7));
    table->ReleaseAll();
}

// Each scene pass draws its list with the device state of that list: the G-buffer's 0, every other scene
// pass's 1; the clears before a viewport's passes draw no list.
TEST_F(SceneFrameBuildTest, EachScenePassDrawsItsListWithItsDeviceState) {
    SetEffectQualityLevel(0);
    LinearHeap heap(256 * 1024);
    RenderFrameGraph graph(heap, nullptr);
    ASSERT_TRUE(graph.Setup());
    RenderScene* scene = graph.AddScene(&mScenes[0], true);
    RenderTargetTable* table = graph.NewTargetTable();
    RenderTargetContext targets;
    targets.Init(&heap);
    targets.SetTargetTable(table, 320, 200);
    RenderViewDesc desc;
    desc.mpCamera = &mCameras[0];
    RenderView* views[2] = {graph.AddView(scene, desc), scene->AddView(desc)};
    const SceneViewArray array{views, 2};
    const struct {
        const char* name;
        std::function<RenderPass*()> add;
        int32_t list;
        int32_t deviceState;
    } kPasses[] = {
        {"GBuffer", [&] { return AddGBufferPass(array, targets, true, false); }, 0, 0},
        {"Glow", [&] { return AddGlowPass(array, targets, false); }, 6, 1},
        {"Velocity", [&] { return AddVelocityPass(array, targets); }, 7, 1},
        {"SSS", [&] { return AddSSSPass(array, targets); }, 2, 1},
        {"Main_Shadows", [&] { return AddMainShadowsPass(array, targets, true, true); }, 3, 1},
        {"Main_PostShadows", [&] { return AddMainPostShadowsPass(array, targets, true); }, 4, 1},
        {"Glow", [&] { return AddGlowPass(array, targets, true); }, 6, 1},
        {"Downsampled", [&] { return AddDownsampledPass(array, targets); }, 5, 1},
    };
    for (const auto& p : kPasses) {
        SCOPED_TRACE(p.name);
        RenderPass* last = p.add();
        ASSERT_NE(last, nullptr);
        for (RenderView* view : views) {
            const RenderPass* pass = view->GetPass(p.list);
            ASSERT_NE(pass, nullptr);
            EXPECT_STREQ(pass->mpName, (std::string("Scene \"") + p.name + "\"").c_str());
            EXPECT_EQ(pass->mDesc.mPassIndex, p.list);
            EXPECT_EQ(pass->mDesc.mDeviceState, p.deviceState);
        }
        EXPECT_EQ(last, views[1]->GetPass(p.list));
    }
    int32_t clears = 0;
    for (const RenderPassNode* node = views[0]->mpFirstNode; node; node = node->mpNext) {
        if (node->mKind != RenderPassNode::eKind_Pass) continue;
        const RenderPass& pass = *static_cast<const RenderPass*>(node);
        if (std::string(pass.mpName).rfind("Scene Clear", 0) != 0) continue;
        ++clears;
        EXPECT_EQ(pass.mDesc.mPassIndex, 9) << pass.mpName;
        EXPECT_EQ(pass.mDesc.mDeviceState, -1) << pass.mpName;
    }
    EXPECT_EQ(clears, 6) << "every pass that clears: all but the first glow and the post-shadows pass";
    table->ReleaseAll();
}

TEST_F(SceneFrameBuildTest, MotionBlurWaitsForASettledUndelayedCamera) {
    mScenes[0].mbHidden = false;
    Camera& camera = mCameras[0];
    camera.mbMotionBlurEnabled = true;
    camera.mbMotionBlurMovementThresholdEnabled = false;
    camera.mbMotionBlurRotationThresholdEnabled = true;
    EXPECT_FALSE(IsCameraMotionBlurActive(1.0f / 30.0f)) << "a camera new this frame";
    EXPECT_TRUE(IsCameraMotionBlurActive(1.0f / 30.0f));
    // A paused game's zero step does not divide by zero.
    EXPECT_TRUE(IsCameraMotionBlurActive(0.0f));
    camera.mbMotionBlurDelay = true;
    EXPECT_FALSE(IsCameraMotionBlurActive(1.0f / 30.0f));
    EXPECT_FALSE(camera.mbMotionBlurDelay);
    EXPECT_TRUE(IsCameraMotionBlurActive(1.0f / 30.0f));
    // Another camera: the first frame with it never blurs.
    Camera other;
    other.SetScene(&mScenes[0]);
    other.mbMotionBlurEnabled = true;
    mScenes[0].AddCamera(&other);
    EXPECT_FALSE(IsCameraMotionBlurActive(1.0f / 30.0f));
    EXPECT_TRUE(IsCameraMotionBlurActive(1.0f / 30.0f));
    mScenes[0].RemoveCamera(&other);
}

// The rotation gate scales a turn to a thirtieth of a second and never blurs a turn past a right angle, however
// wide the threshold: 120 degrees in one frame against 180 gives no blur.
TEST_F(SceneFrameBuildTest, TheRotationGateRefusesATurnPastARightAngle) {
    Ptr<Node> node;
    ASSERT_TRUE(Node::Create(node));
    Camera camera;
    camera.Bind(node.Get(), nullptr, &mScenes[0]);
    camera.mbMotionBlurEnabled = true;
    camera.mbMotionBlurMovementThresholdEnabled = false;
    camera.mbMotionBlurRotationThresholdEnabled = true;
    mScenes[0].AddCamera(&camera);
    const struct {
        float threshold;
        float degrees; // turned in one frame of a thirtieth of a second
        float frameTime;
        bool blurs;
    } kTurns[] = {
        {180.0f, 0.0f, 1.0f / 30.0f, true},
        {180.0f, 60.0f, 1.0f / 30.0f, true},
        {180.0f, 89.0f, 1.0f / 30.0f, true},
        {180.0f, 120.0f, 1.0f / 30.0f, false},
        {180.0f, 120.0f, 1.0f, false},
        {-180.0f, 120.0f, 1.0f / 30.0f, false},
        {720.0f, 120.0f, 1.0f / 30.0f, false},
        {720.0f, 60.0f, 1.0f / 30.0f, true},
        {30.0f, 60.0f, 1.0f / 30.0f, false},
        {30.0f, 20.0f, 1.0f / 30.0f, true},
        // A slower frame turns the same angle more slowly.
        {30.0f, 60.0f, 1.0f, true},
    };
    for (const auto& turn : kTurns) {
        SCOPED_TRACE(testing::Message() << turn.degrees << " against " << turn.threshold);
        camera.mMotionBlurRotationThreshold = turn.threshold;
        node->SetLocalRotation(Quaternion());
        ResetMotionBlurState();
        EXPECT_FALSE(IsCameraMotionBlurActive(turn.frameTime)) << "the camera's first frame";
        EXPECT_TRUE(IsCameraMotionBlurActive(turn.frameTime)) << "unturned";
        node->SetLocalRotation(Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), turn.degrees * 3.14159265f / 180.0f));
        EXPECT_EQ(IsCameraMotionBlurActive(turn.frameTime), turn.blurs);
    }
    mScenes[0].RemoveCamera(&camera);
    camera.Bind(nullptr, nullptr, nullptr);
}

// The velocity pass follows the motion-blur gate of the frame: none in the first frame of a camera, one once
// it has settled, none again in the frame the scene switches to another camera.
TEST_F(SceneFrameBuildTest, AVelocityPassOnlyFollowsASettledCamera) {
    SetEffectQualityLevel(0);
    SetFeatures(1u << 5);
    mCameras[0].mbMotionBlurEnabled = true;
    Camera other;
    other.SetScene(&mScenes[0]);
    other.mbMotionBlurEnabled = true;
    const struct {
        const char* what;
        bool switchCamera;
        bool velocity;
    } kFrames[] = {
        {"the camera's first frame", false, false},
        {"a settled camera", false, true},
        {"still settled", false, true},
        {"switched this frame", true, false},
        {"the new camera settled", false, true},
    };
    for (const auto& frame : kFrames) {
        SCOPED_TRACE(frame.what);
        if (frame.switchCamera) mScenes[0].AddCamera(&other);
        const FrameShape shape = Build();
        ASSERT_FALSE(shape.mPasses.empty());
        const std::vector<std::string>& names = shape.mPasses[0];
        EXPECT_EQ(Count(names, "Scene \"Velocity\""), frame.velocity ? 1 : 0);
        if (frame.velocity) {
            // Between the glow and the subsurface passes.
            EXPECT_GT(IndexOf(names, "Scene \"Velocity\""), IndexOf(names, "Scene \"Glow\""));
            EXPECT_LT(IndexOf(names, "Scene \"Velocity\""), IndexOf(names, "Scene \"SSS\""));
        }
    }
    mScenes[0].RemoveCamera(&other);
}

// The camera agent's "FX Delay Motion Blur" holds the blur back for one frame and reads false afterwards, so
// that the next frame blurs again.
TEST_F(SceneFrameBuildTest, TheDelayKeyHoldsTheBlurBackOnceAndReadsFalseAfterwards) {
    PropertySet props;
    Camera::AddModuleDefaults(props);
    props.SetKeyValue<bool>(Symbol("FX Motion Blur Enabled"), true, true);
    Camera camera;
    camera.Bind(nullptr, &props, &mScenes[0]);
    PropertySet::FlushPendingCallbacks();
    mScenes[0].AddCamera(&camera);
    EXPECT_FALSE(IsCameraMotionBlurActive(1.0f / 30.0f)) << "a camera new this frame";
    EXPECT_TRUE(IsCameraMotionBlurActive(1.0f / 30.0f));
    props.SetKeyValue<bool>(Symbol("FX Delay Motion Blur"), true, true);
    PropertySet::FlushPendingCallbacks();
    ASSERT_TRUE(camera.mbMotionBlurDelay);
    EXPECT_FALSE(IsCameraMotionBlurActive(1.0f / 30.0f));
    PropertySet::FlushPendingCallbacks();
    bool delay = true;
    EXPECT_TRUE(props.GetKeyValue<bool>(Symbol("FX Delay Motion Blur"), delay, PropertySet::eOwnKeysOnly));
    EXPECT_FALSE(delay);
    EXPECT_TRUE(IsCameraMotionBlurActive(1.0f / 30.0f));
    mScenes[0].RemoveCamera(&camera);
}

namespace {

// The main view of each scene as the overlay sees it: its description and, of the first scene, its passes and
// the index of each fixed target in the frame's table.
struct FrameDetail {
    std::vector<RenderViewDesc> mDescs;
    std::vector<const RenderPass*> mPasses;
    int32_t mTargetIndex[13] = {};
};

void CaptureDetail(void* user, RenderFrameGraph& graph, RenderTargetTable& table, bool) {
    FrameDetail& detail = *static_cast<FrameDetail*>(user);
    for (int32_t id = 0; id < 13; ++id) detail.mTargetIndex[id] = table.FindFixed(id);
    for (RenderView* view = graph.GetFirstView(); view; view = view->mpNext) {
        if (view->mDesc.mViewKind != 0) continue;
        if (detail.mDescs.empty())
            for (const RenderPassNode* node = view->mpFirstNode; node; node = node->mpNext)
                if (node->mKind == RenderPassNode::eKind_Pass) detail.mPasses.push_back(static_cast<const RenderPass*>(node));
        detail.mDescs.push_back(view->mDesc);
    }
}

// The colour targets of a pass, as fixed ids.
std::vector<int32_t> ColourIds(const RenderPass& pass, const FrameDetail& detail) {
    std::vector<int32_t> ids;
    for (int32_t slot = 0; slot < 4; ++slot) {
        const int32_t index = pass.mDesc.mTargets.mColor[slot][0];
        if (index < 0) continue;
        int32_t id = -1;
        for (int32_t k = 0; k < 13; ++k)
            if (detail.mTargetIndex[k] == index) id = k;
        ids.push_back(id);
    }
    return ids;
}

} // namespace

// Letterboxed, a view takes the render area in the middle of the window; the full pass set keeps the whole
// target.
TEST_F(SceneFrameBuildTest, SimpleViewsAreLetterboxedIntoTheRenderArea) {
    DisplayState& display = DisplayState::Get();
    const DisplayState saved = display;
    display.mWindowWidth = 1280;
    display.mWindowHeight = 1024;
    display.mRenderWidth = 1280;
    display.mRenderHeight = 720;
    SetFeatures(0);
    const float letterboxed[4] = {1.0f, 720.0f / 1024.0f, 0.0f, 152.0f / 1024.0f};
    const float full[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const struct {
        bool afterEffects;
        const float* first;
    } kCases[] = {{false, letterboxed}, {true, full}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.afterEffects);
        for (Scene& scene : mScenes) scene.mSettings.mbAfterEffectsEnabled = c.afterEffects;
        FrameDetail detail;
        ASSERT_TRUE(RenderAllScenes(&CaptureDetail, &detail, nullptr));
        ASSERT_EQ(detail.mDescs.size(), 2u);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(detail.mDescs[0].mRelativeViewport[k], c.first[k]) << k;
            EXPECT_FLOAT_EQ(detail.mDescs[1].mRelativeViewport[k], letterboxed[k]) << "the second scene, " << k;
        }
    }
    EXPECT_NEAR(letterboxed[1], 0.703f, 1e-3f);
    EXPECT_NEAR(letterboxed[3], 0.1484f, 1e-4f);
    display = saved;
}

// The movement gate measures how far the camera moved, not the square of it: a move of 1.5 against a
// threshold of 2 keeps the blur (its square would not), one of 0.6 against 0.5 stops it (its square would not).
TEST_F(SceneFrameBuildTest, TheMovementGateComparesTheDistanceMovedWithItsThreshold) {
    Ptr<Node> node;
    ASSERT_TRUE(Node::Create(node));
    Camera camera;
    camera.Bind(node.Get(), nullptr, &mScenes[0]);
    camera.mbMotionBlurEnabled = true;
    camera.mbMotionBlurMovementThresholdEnabled = true;
    camera.mbMotionBlurRotationThresholdEnabled = false;
    mScenes[0].AddCamera(&camera);
    const struct {
        float threshold;
        float moved;
        bool blurs;
    } kMoves[] = {{1.0f, 1.5f, false}, {1.0f, 0.9f, true}, {2.0f, 1.5f, true}, {2.0f, 2.5f, false},
                  {0.5f, 0.6f, false}, {0.5f, 0.0f, true}};
    for (const auto& move : kMoves) {
        SCOPED_TRACE(testing::Message() << move.moved << " against " << move.threshold);
        camera.mMotionBlurMovementThreshold = move.threshold;
        node->SetLocalPosition(Vector3(0.0f, 0.0f, 0.0f));
        ResetMotionBlurState();
        EXPECT_FALSE(IsCameraMotionBlurActive(1.0f / 30.0f)) << "the camera's first frame";
        node->SetLocalPosition(Vector3(move.moved * 0.6f, 0.0f, move.moved * 0.8f));
        EXPECT_EQ(IsCameraMotionBlurActive(1.0f / 30.0f), move.blurs);
    }
    mScenes[0].RemoveCamera(&camera);
    camera.Bind(nullptr, nullptr, nullptr);
}

// With a viewport, each scene pass that clears is preceded by a "Scene Clear" pass for the viewport that
// draws only for the pass's own list. "Main_Shadows" clears colour alone where the G-buffer pass cleared the
// depth before it (quality 0), colour, depth and stencil where there is none (quality 1). With brush effects
// the lit passes write GBuffer1 beside the HDR colour only at quality 1; at quality 0 the G-buffer pass does.
TEST_F(SceneFrameBuildTest, ScenePassClearsAndTargetsFollowTheQualityLevel) {
    mScenes[1].mbHidden = true;
    RenderObject_Viewport viewport(&mScenes[0], nullptr);
    viewport.SetCachedCamera(&mCameras[1]);
    mScenes[0].mSettings.mbFXBrushOutlineEnable = true;
    const struct {
        int32_t quality;
        bool clearsDepth;
        std::vector<int32_t> litTargets;
        std::vector<const char*> clearing;
    } kCases[] = {
        {0, false, {1}, {"GBuffer", "SSS", "Main_Shadows"}},
        {1, true, {1, 5}, {"Main_Shadows"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.quality);
        SetEffectQualityLevel(c.quality);
        SetFeatures(1u << 6);
        FrameDetail detail;
        ASSERT_TRUE(RenderAllScenes(&CaptureDetail, &detail, nullptr));
        std::vector<std::string> clears;
        for (size_t i = 0; i < detail.mPasses.size(); ++i) {
            const RenderPass& pass = *detail.mPasses[i];
            const std::string name = pass.mpName;
            if (name.rfind("Scene \"Main_", 0) == 0) {
                EXPECT_EQ(ColourIds(pass, detail), c.litTargets) << name;
            }
            if (name.rfind("Scene Clear \"", 0) != 0) continue;
            clears.push_back(name.substr(13, name.size() - 14));
            ASSERT_LT(i + 1, detail.mPasses.size());
            const RenderPass& next = *detail.mPasses[i + 1];
            EXPECT_EQ(pass.mDesc.mRequiredAnyMask, 1u << uint32_t(next.mDesc.mPassIndex)) << name;
            if (name == "Scene Clear \"Main_Shadows\"") {
                EXPECT_TRUE(pass.mDesc.mbClearColor);
                EXPECT_EQ(pass.mDesc.mbClearDepth, c.clearsDepth);
                EXPECT_EQ(pass.mDesc.mbClearStencil, c.clearsDepth);
            }
        }
        EXPECT_EQ(clears, std::vector<std::string>(c.clearing.begin(), c.clearing.end()));
        if (c.quality == 0) {
            for (const RenderPass* pass : detail.mPasses)
                if (std::string(pass->mpName) == "Scene \"GBuffer\"") {
                    const std::vector<int32_t> ids = ColourIds(*pass, detail);
                    EXPECT_NE(std::find(ids.begin(), ids.end(), 5), ids.end()) << "the G-buffer pass writes GBuffer1";
                }
        }
    }
}

// ---- The brush outline path, with effect binaries attached to their handles as if loaded ----------------------

namespace sceneframebrushtest {

void SetProgram(BinaryBuffer& buffer, uint32_t token, const char* text) {
    testsupport::Bytes bytes = testsupport::LE32(token);
    bytes.insert(bytes.end(), text, text + std::strlen(text));
    ASSERT_TRUE(buffer.SetData(int32_t(bytes.size()), bytes.data()));
}

// One full-screen pass; reading its first post input makes the row render that input's source first.
RxEffectBinaryDataHlsl_D3D* MakePostEntry(int32_t firstInput) {
    auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
    entry->mVariance = 0;
    RxEffectBinaryDataCg::Pass pass;
    SetProgram(pass.mVertexProgram, kVertexProgramVersion, "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n");
    SetProgram(pass.mFragmentProgram, kPixelProgramVersion,
               "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(1.0); }\n");
    pass.mVertexDecl.mStreamFlags = 0x1;
    if (firstInput >= 0) pass.mNeededParameters.Set(RxEffectParameterType(firstInput));
    entry->mPasses.Push(pass);
    entry->mNeededParameters = pass.mNeededParameters;
    return entry;
}

// What the brush path adds: the labelled post-effect passes of the main view with "[name]" where a sub-view
// runs, and the passes of the "Brush Outline" view. A label is the effect type and the features of the binary
// the pass draws with.
struct BrushFrame {
    std::vector<std::string> mMain;
    std::vector<std::string> mOutline;
    int32_t mOutlineViews = 0;
};

struct ProvidedBinary {
    int32_t mType;
    uint32_t mFeatures;
    RxEffectBinary* mpBinary;
};

class SceneFrameBrushTest : public rendertest::RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_TRUE(InitEffectManager());
        ASSERT_TRUE(Initialize());
        SetRenderMultithreaded(false);
        RenderThreadStart();
        InitEffectParameterTables();
        ASSERT_TRUE(CreateStaticRenderResources());
        if (!RenderFeatureTable::Get()) RenderFeatureTable::Create();
        mQuality = GetEffectQualityLevel();
        mBrushQuality = RenderDevice::GetFxBrushQuality();
        const int32_t input0 = ParameterTypes::FindByName("Sampler_sPostInput0");
        ASSERT_GE(input0, 0);
        // The outline source reads its input, so at quality 0 (row 24) its own source, "FX_CreateOutlineSrc",
        // renders first; row 25 of quality 1 reads the scene colour, which has no source.
        Provide(42, 0);
        Provide(54, 0, input0);
        Provide(43, 0);
        Provide(24, 0);
        for (uint32_t features = 0; features <= 0x700000u; features += 0x100000u) {
            Provide(44, features);
            Provide(45, features);
        }
        for (uint32_t features : {0x0u, 0x100000u, 0x200000u, 0x300000u}) Provide(46, features);
        mScene.mName = "brush";
        mScene.mbActive = true;
        ASSERT_NE(mScene.PushCameraLayer(mScene.mName, 0), nullptr);
        mCamera.SetScene(&mScene);
        mScene.AddCamera(&mCamera);
        mScene.mSettings.mbAfterEffectsEnabled = true;
        Scene::PlaceInOpenSceneList(&mScene);
        ResetMotionBlurState();
    }
    void TearDown() override {
        Scene::RemoveFromOpenSceneList(&mScene);
        mScene.RemoveCamera(&mCamera);
        RenderDevice::SetFxBrushQuality(mBrushQuality);
        SetEffectQualityLevel(mQuality);
        BuildPostEffectTable(mQuality);
        RenderThreadStop();
        SetRenderMultithreaded(true);
        for (Handle<RxEffectBinary>& handle : mHandles)
            if (auto* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
                handle.GetHandleObjectInfo()->SetObject(nullptr);
                RxRenderResource::Release(binary);
            }
        mHandles.clear();
        mBinaries.clear();
        DestroyStaticRenderResources();
        ShutdownEffects();
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(~uint64_t(0));
        testsupport::DeleteObjectsAndDestroyHandleTable();
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
        RenderDeviceTest::TearDown();
    }

    // The binary of (type, features) at each quality level the type has.
    void Provide(int32_t type, uint32_t features, int32_t firstInput = -1) {
        for (int32_t quality = 0; quality < 2; ++quality) {
            Handle<RxEffectBinary> handle;
            ResolveEffectBinaryHandle(handle, RxEffectType(type), features, quality);
            if (handle.IsEmpty() || handle.GetHandleObjectInfo()->GetObject()) continue;
            auto* binary = EngineNew<RxEffectBinary>(type, features, 0);
            binary->AddEntry(MakePostEntry(firstInput));
            handle.GetHandleObjectInfo()->SetObject(binary);
            mHandles.push_back(handle);
            mBinaries.push_back({type, features, binary});
        }
    }

    std::string Label(const RenderPass& pass) const {
        const RenderInst* inst = pass.mDrawList.GetHead();
        if (!inst || !inst->mpEffect) return std::string();
        for (const ProvidedBinary& provided : mBinaries)
            if (provided.mpBinary->GetEffect(0) == inst->mpEffect) {
                char label[96];
                std::snprintf(label, sizeof label, "%s 0x%x", GetEffectTypeInfo(provided.mType)->mName, provided.mFeatures);
                return label;
            }
        return std::string();
    }

    static void Capture(void* user, RenderFrameGraph& graph, RenderTargetTable&, bool) {
        auto* self = static_cast<SceneFrameBrushTest*>(user);
        BrushFrame& frame = self->mFrame;
        RenderView* main = graph.GetFirstView();
        if (!main) return;
        for (const RenderPassNode* node = main->mpFirstNode; node; node = node->mpNext) {
            if (node->mKind == RenderPassNode::eKind_SubView) {
                const RenderView* sub = static_cast<const RenderSubViewNode*>(node)->mpView;
                frame.mMain.push_back(std::string("[") + sub->mpName + "]");
                if (std::string(sub->mpName) != "Brush Outline") continue;
                ++frame.mOutlineViews;
                for (const RenderPassNode* n = sub->mpFirstNode; n; n = n->mpNext)
                    if (n->mKind == RenderPassNode::eKind_Pass) {
                        const std::string label = self->Label(*static_cast<const RenderPass*>(n));
                        frame.mOutline.push_back(label.empty() ? static_cast<const RenderPass*>(n)->mpName : label);
                    }
                continue;
            }
            const std::string label = self->Label(*static_cast<const RenderPass*>(node));
            if (!label.empty()) frame.mMain.push_back(label);
        }
    }

    BrushFrame Build() {
        mFrame = BrushFrame();
        bool built = false;
        EXPECT_TRUE(RenderAllScenes(&Capture, this, &built));
        EXPECT_TRUE(built);
        return mFrame;
    }

    Scene mScene;
    Camera mCamera;
    int32_t mQuality = 0;
    int32_t mBrushQuality = 0;
    std::vector<Handle<RxEffectBinary>> mHandles;
    std::vector<ProvidedBinary> mBinaries;
    BrushFrame mFrame;
};

} // namespace sceneframebrushtest

using sceneframebrushtest::BrushFrame;
using sceneframebrushtest::SceneFrameBrushTest;

// The brush outline view renders its outline source (24 at quality 0, which draws the outline source first;
// 25 at quality 1), the outline (26) and, with brush depth of field, the blur (29); the main view then applies
// it: the simple outline (32) at brush quality 0 and at quality 1, else the full outline (31) and the offset
// (33), with the brush feature bits of the scene.
TEST_F(SceneFrameBrushTest, TheBrushOutlinePathFollowsQualityBrushQualityAndTheSceneFeatures) {
    using V = std::vector<std::string>;
    const V kQuality0Outline = {"FX_CreateOutlineSrc 0x0", "FX_CreateOutlineSrcQuarter 0x0", "FX_CreateOutline 0x0"};
    const V kQuality0OutlineDof = {"FX_CreateOutlineSrc 0x0", "FX_CreateOutlineSrcQuarter 0x0", "FX_CreateOutline 0x0",
                                   "FX_BlurUp 0x0"};
    const struct {
        const char* what;
        int32_t quality;
        bool brush;
        int32_t brushQuality;
        bool dof, outline, vignette;
        V outlineView;
        V main;
    } kCases[] = {
        {"outline, quality 0, brush quality 0", 0, true, 0, false, true, false, kQuality0Outline,
         {"[Brush Outline]", "FX_BrushOutline_Simple 0x200000"}},
        {"depth of field, quality 0, brush quality 0", 0, true, 0, true, false, false, kQuality0OutlineDof,
         {"[Brush Outline]", "FX_BrushOutline_Simple 0x400000"}},
        {"both and vignette, brush quality 1", 0, true, 1, true, true, true, kQuality0OutlineDof,
         {"[Brush Outline]", "FX_BrushOutline 0x700000", "FX_BrushOffsetApply 0x100000"}},
        {"outline, brush quality 2", 0, true, 2, false, true, false, kQuality0Outline,
         {"[Brush Outline]", "FX_BrushOutline 0x200000", "FX_BrushOffsetApply 0x300000"}},
        {"quality 1 ignores the brush quality", 1, true, 2, true, true, false,
         {"FX_CreateOutlineSrcQuarter 0x0", "FX_CreateOutline 0x0", "FX_BlurUp 0x0"},
         {"[Brush Outline]", "FX_BrushOutline_Simple 0x600000"}},
        {"quality 1, outline", 1, true, 0, false, true, true,
         {"FX_CreateOutlineSrcQuarter 0x0", "FX_CreateOutline 0x0"},
         {"[Brush Outline]", "FX_BrushOutline_Simple 0x300000"}},
        {"brush feature off", 0, false, 0, true, true, true, {}, {}},
        {"neither brush setting", 0, true, 1, false, false, true, {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SetEffectQualityLevel(c.quality);
        BuildPostEffectTable(c.quality);
        RenderFeatureTable* table = RenderFeatureTable::Get();
        table->mWords[0] = table->mWords[1] = c.brush ? 1u << 6 : 0u;
        table->mWords[2] = 0;
        RenderDevice::SetFxBrushQuality(c.brushQuality);
        mScene.mSettings.mbFXBrushDOFEnable = c.dof;
        mScene.mSettings.mbFXBrushOutlineEnable = c.outline;
        mScene.mSettings.mbFXVignetteDOFEnabled = c.vignette;
        const BrushFrame frame = Build();
        EXPECT_EQ(frame.mOutlineViews, c.outlineView.empty() ? 0 : 1);
        EXPECT_EQ(frame.mOutline, c.outlineView);
        EXPECT_EQ(frame.mMain, c.main);
    }
}

// The camera's own "FX Radial Blur Enabled" and "Depth Of Field Enabled" reach the colour pass: radial blur
// renders the blur the pass reads and draws the pass with "_RAD"; depth of field renders the blur chain first
// and draws the pass with "_DOF1".
TEST_F(SceneFrameBrushTest, ACameraWithRadialBlurOrDepthOfFieldDrawsThem) {
    const int32_t input0 = ParameterTypes::FindByName("Sampler_sPostInput0");
    ASSERT_GE(input0, 0);
    // The colour pass with radial blur reads the blurred scene (its second input).
    for (uint32_t features : {0x0u, 0x8000000u}) Provide(26, features);
    for (uint32_t features : {0x200000u, 0x8200000u}) Provide(26, features, input0 + 1);
    Provide(28, 0);
    Provide(20, 0);
    Provide(21, 0, input0);
    SetEffectQualityLevel(0);
    BuildPostEffectTable(0);
    RenderFeatureTable* table = RenderFeatureTable::Get();
    table->mWords[0] = table->mWords[1] = 1u << 3;
    table->mWords[2] = 0;
    PropertySet props;
    Camera::AddModuleDefaults(props);
    Camera camera;
    camera.Bind(nullptr, &props, &mScene);
    mScene.AddCamera(&camera);
    using V = std::vector<std::string>;
    const struct {
        const char* what;
        bool radialBlur, dof;
        V main;
    } kCases[] = {
        {"neither", false, false, {"FX_PostColor 0x0"}},
        {"radial blur", true, false, {"FX_RadialBlur 0x0", "FX_PostColor 0x200000"}},
        {"depth of field", false, true, {"FX_DepthOfFieldPrepare 0x0", "FX_GaussianBlur 0x0", "FX_PostColor 0x8000000"}},
        {"both", true, true,
         {"FX_DepthOfFieldPrepare 0x0", "FX_GaussianBlur 0x0", "FX_RadialBlur 0x0", "FX_PostColor 0x8200000"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        props.SetKeyValue<bool>(Symbol("FX Radial Blur Enabled"), c.radialBlur, true);
        props.SetKeyValue<bool>(Symbol("Depth Of Field Enabled"), c.dof, true);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Build().mMain, c.main);
    }
    mScene.RemoveCamera(&camera);
    camera.Bind(nullptr, nullptr, nullptr);
}
