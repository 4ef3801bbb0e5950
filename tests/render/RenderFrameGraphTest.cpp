// Frame graphs: which passes run, when targets are bound, retired and released, view parameters, the
// render objects' attached views and the render textures' per-frame views.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/scene/Scene.h"
#include "render/FrameGraphTestSupport.h"
#include "support/HandleTableSupport.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Ptr<RxTexture> GraphTestTexture(int32_t width, int32_t height, int32_t) {
    Ptr<RxTexture> texture(EngineNew<RxTexture>());
    if (texture) {
        texture->mWidth = uint32_t(width);
        texture->mHeight = uint32_t(height);
        texture->mNumMipLevels = 1;
    }
    return texture;
}

// Gives each test a fresh graph with one target table and one scene, with no views yet. Tests add
// views and passes through the helpers, whose items write their names into mLog, so the order of
// drawing can be compared as a list of strings.
class FrameGraphTest : public ::testing::Test {
protected:
    // The parameter tables and the texture source are in place before the graph is set up and the
    // target table is made. The assertions are fatal, and googletest skips the test body after a
    // fatal failure in SetUp, so tests may use mpTargets and mpScene without checking them.
    void SetUp() override {
        InitEffectParameterTables();
        RenderTargetTable::SetTextureSource(&GraphTestTexture);
        ASSERT_TRUE(mGraph.Setup());
        mpTargets = mGraph.NewTargetTable();
        ASSERT_NE(mpTargets, nullptr);
        mpScene = mGraph.NewScene();
        ASSERT_NE(mpScene, nullptr);
    }
    void TearDown() override {
        // The texture source is set on the class and not on one table, so it would stay installed
        // for later tests if it were not taken out here.
        RenderTargetTable::SetTextureSource(nullptr);
        mHeap.Reset();
    }

    // Registers in whatever table mpTargets points to at the time of the call. A test that puts a
    // new table there must do so before it asks for its targets, because an index belongs to the
    // table that gave it.
    int32_t Target(int32_t width = 64, int32_t height = 32) {
        const int32_t index = mpTargets->Register("T", eRenderTargetUsage_RGBA8, width, height, Color(0, 0, 0, 0));
        mpTargets->FinishRegistration(index);
        return index;
    }
    // The description carries no camera, so the view supplies its own. The view is added to
    // mpScene and stays there, which means that a test calling this in a loop piles up views in
    // the same scene.
    RenderView* View(bool enabled = true) {
        RenderViewDesc desc;
        desc.mbEnabled = enabled;
        return mGraph.AddView(mpScene, desc);
    }
    // A colour index of -1 stands for a pass without a colour target, which suits tests that look
    // at order or masks and not at textures.
    static RenderPassDesc Pass(int32_t index, int32_t colour = -1) {
        RenderPassDesc desc;
        desc.mPassIndex = index;
        desc.mTargets.Init(colour, 0);
        return desc;
    }
    // An item in the pass that logs its name when drawn.
    void Draws(RenderPass* pass, const std::string& name) {
        // A fatal assertion in a helper leaves the helper and not the calling test. A null pass
        // therefore marks the test as failed, and the test then goes on without the item.
        ASSERT_NE(pass, nullptr);
        RenderInst* inst = pass->AllocRenderInst();
        ASSERT_NE(inst, nullptr);
        // The name is captured by value because the callback runs later, while the view executes,
        // when the caller's string may be gone.
        inst->mpEffect = mHeap.New<rendertest::CallbackEffect>([this, name] { mLog.push_back(name); });
    }
    // Finish has to come before Execute, as it closes the building of the frame against the target
    // table. Tests that need to look at the table afterwards, or that pass a target context to
    // Finish, make the two calls themselves.
    bool Execute() {
        mGraph.Finish(mpTargets);
        return mGraph.Execute(7);
    }

    // Must stay declared before mGraph. Members are built in order of declaration and destroyed in
    // reverse, and the graph takes a reference to this heap in its initializer.
    LinearHeap mHeap{0x80000};
    RenderFrameGraph mGraph{mHeap, nullptr};
    RenderTargetTable* mpTargets = nullptr;
    RenderScene* mpScene = nullptr;
    std::vector<std::string> mLog;
};

TEST_F(FrameGraphTest, NoViewsDrawNothing) {
    // SetUp has already made a scene, so this is a frame with a scene but no view in it. False
    // reports that nothing was executed.
    EXPECT_FALSE(Execute());
    EXPECT_EQ(mGraph.GetCounters().mBinds, 0);
    EXPECT_EQ(mGraph.GetCounters().mViewports, 0);
}

TEST_F(FrameGraphTest, PassesRunByTheirMasks) {
    // Bit n of a mask stands for pass index n. With an all-mask of 0b110 and only pass 1 drawing,
    // bit 2 is missing and pass 5 is skipped, while an any-mask of 0b110 is met by bit 1 alone. An
    // any-mask of 0b1100 asks for pass 2 or 3 and fails. Two zero masks put no condition on the
    // pass.
    const struct {
        uint32_t all, any;
        bool passOneDraws;
        bool runs;
    } cases[] = {
        {0, 0, false, true},           {1u << 1, 0, false, false},        {1u << 1, 0, true, true},
        {0b110, 0, true, false},       {0, 0b110, true, true},            {0, 0b1100, true, false},
        {1u << 2, 1u << 1, true, true}, // the all-mask fails, the any-mask still lets it run
    };
    for (const auto& c : cases) {
        mLog.clear();
        RenderView* view = View();
        ASSERT_NE(view, nullptr);
        // Pass 1 is added in every case and merely left empty when it should not draw. This shows
        // that the masks ask whether a pass drew something, not whether it exists.
        RenderPass* one = view->AddPass(Pass(1), *mpTargets);
        if (c.passOneDraws) Draws(one, "one");
        RenderPassDesc desc = Pass(5);
        desc.mRequiredAllMask = c.all;
        desc.mRequiredAnyMask = c.any;
        Draws(view->AddPass(desc, *mpTargets), "five");
        // The view is executed directly because the views of earlier cases are still in the scene,
        // and running the whole graph would draw them again into the log.
        view->Execute(*mHeap.New<RenderExecutionState>(), mpTargets, 0, nullptr);
        // Pass 5 is added last, so if it ran, its name is the last entry, whether or not pass 1
        // logged before it.
        const bool ran = !mLog.empty() && mLog.back() == "five";
        EXPECT_EQ(ran, c.runs) << c.all << " " << c.any << " " << c.passOneDraws;
    }
}

TEST_F(FrameGraphTest, TheLaterPassOfAnIndexIsTheTablesAndBothRunInOrder) {
    RenderView* view = View();
    RenderPass* first = view->AddPass(Pass(3), *mpTargets);
    RenderPass* second = view->AddPass(Pass(3), *mpTargets);
    Draws(first, "first");
    Draws(second, "second");
    // The lookup by index finds the pass added last, while the view still keeps both for
    // execution. Code that fetches a pass by index after a second one was added therefore adds its
    // items to the second.
    EXPECT_EQ(view->GetPass(3), second);
    EXPECT_EQ(view->mPassMask, 1u << 3);
    // No pass with index 9 was added, so there is nothing to allocate from and the result is null.
    // Callers have to check for that.
    EXPECT_EQ(view->AllocRenderInst(9), nullptr);
    Execute();
    EXPECT_EQ(mLog, (std::vector<std::string>{"first", "second"}));
}

TEST_F(FrameGraphTest, AViewWithoutCameraSeesClipSpace) {
    RenderView* view = View();
    Camera* camera = view->mDesc.mpCamera;
    // The description left the camera unset, yet the finished view has one. Code working on a view
    // can rely on a camera being there.
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->mNearClip, 0.0f);
    EXPECT_EQ(camera->mFarClip, 1.0f);
    // Its view and projection are both identities, so what it draws is placed in clip space.
    const Matrix4 identity;
    const Matrix4 viewMatrix = camera->GetViewMatrix();
    const Matrix4 projection = camera->GetProjectionMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(viewMatrix[i][j], identity[i][j]) << i << ", " << j;
            EXPECT_EQ(projection[i][j], identity[i][j]) << i << ", " << j;
        }
}

TEST_F(FrameGraphTest, ADisabledViewDrawsNothingAndReleasesItsTargets) {
    const int32_t colour = Target();
    RenderView* view = View(false);
    RenderPass* pass = view->AddPass(Pass(3, colour), *mpTargets);
    Draws(pass, "drawn");
    // The hold counts as a use of the target, checked as one on the next line. Were it not given
    // back when the view is skipped, the count would never reach zero and the texture would stay
    // taken.
    pass->HoldTarget(colour);
    EXPECT_EQ(mpTargets->GetEntry(colour)->mUseCount, 1);
    mGraph.Finish(mpTargets);
    // The state is the test's own, so its counters start at zero and cover this one view.
    RenderExecutionState state;
    view->Execute(state, mpTargets, 0, nullptr);
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(state.mCounters.mBinds, 0);
    EXPECT_EQ(mpTargets->GetEntry(colour)->mUseCount, 0);
}

TEST_F(FrameGraphTest, IdenticalTargetsRebindNothingAndSwapPassesRetire) {
    // Two passes draw to the same target. Without a swap the second finds its target already
    // bound, giving one bind and no retirement. With a swap the current texture is retired first
    // and a new one has to be bound, giving two binds and one retirement.
    const struct {
        bool swap;
        int32_t binds;
        int32_t retires;
    } cases[] = {{false, 1, 0}, {true, 2, 1}};
    for (const auto& c : cases) {
        // A new table for each case keeps the retire counts and textures of the case before out of
        // the expectations.
        mpTargets = mGraph.NewTargetTable();
        const int32_t colour = Target();
        RenderView* view = View();
        RenderPass* first = view->AddPass(Pass(0, colour), *mpTargets);
        RenderPassDesc desc = Pass(1, colour);
        desc.mbSwap = c.swap;
        RenderPass* second = view->AddPass(desc, *mpTargets);
        Draws(first, "first");
        Draws(second, "second");
        RenderExecutionState state;
        // Executed by itself, so that the table keeps its textures for the look afterwards.
        mGraph.Finish(mpTargets);
        RxTexture* drawnFirst = nullptr;
        // Replaces the logging effect that Draws gave the first item. The texture has to be read
        // while the pass draws, since after a swap the entry no longer names it as its current
        // one.
        first->mDrawList.GetHead()->mpEffect = mHeap.New<rendertest::CallbackEffect>(
            [&] { drawnFirst = mpTargets->GetEntry(colour)->mpTexture.Get(); });
        view->Execute(state, mpTargets, 0, nullptr);
        EXPECT_EQ(state.mCounters.mBinds, c.binds) << c.swap;
        // The viewport is set once for each pass even when the bind is skipped, so this count is
        // the same in both cases.
        EXPECT_EQ(state.mCounters.mViewports, 2) << c.swap;
        RenderTargetTable::Entry* entry = mpTargets->GetEntry(colour);
        EXPECT_EQ(entry->mRetireCount, c.retires) << c.swap;
        if (c.swap) {
            // What the first pass drew stays readable as the previous texture.
            ASSERT_NE(drawnFirst, nullptr);
            EXPECT_EQ(entry->mpPrevious.Get(), drawnFirst);
        }
        EXPECT_EQ(entry->mUseCount, 0);
    }
}

// A target an outside owner registered stays out of the pool when its frame ends: the owner receives the texture
// the frame drew into it, and a target no pass drew still settles the owner's count.
TEST_F(FrameGraphTest, OutsideOwnersReceiveWhatTheirTargetHeldWhenTheFrameEnds) {
    RenderTargetContext context;
    context.Init(&mHeap);
    context.SetTargetTable(mpTargets, 64, 32);
    RenderTargetOwner owner;
    const int32_t drawnId = context.RegisterExternal(&owner, 64, 32, eRenderTargetUsage_RGBA8, {});
    const int32_t idleId = context.RegisterExternal(&owner, 16, 16, eRenderTargetUsage_RGBA8, {});
    // The owner counts one pending hand-over for each registration, and the count falls when the
    // frame settles the target, drawn or not.
    EXPECT_EQ(owner.GetPendingCount(), 2);
    const int32_t drawn = context.GetTargetIndex(drawnId);
    ASSERT_GE(drawn, 0);
    ASSERT_GE(context.GetTargetIndex(idleId), 0);
    RenderPass* pass = View()->AddPass(Pass(3, drawn), *mpTargets);
    Draws(pass, "picture");
    RxTexture* drawnInto = nullptr;
    // Remembers which texture the pass really drew into, to be compared with the one the owner
    // receives.
    pass->mDrawList.GetHead()->mpEffect =
        mHeap.New<rendertest::CallbackEffect>([&] { drawnInto = mpTargets->GetEntry(drawn)->mpTexture.Get(); });
    mGraph.Finish(mpTargets, &context);
    EXPECT_EQ(mpTargets->GetEntry(drawn)->mUseCount, 2) << "the pass and the owner";
    EXPECT_EQ(owner.Take(), nullptr) << "nothing before the frame has run";
    // Calls the graph directly because Finish has already been given the context. The fixture's
    // Execute would finish the graph a second time, without it.
    mGraph.Execute(7);
    ASSERT_NE(drawnInto, nullptr);
    EXPECT_EQ(owner.GetPendingCount(), 0);
    PooledRenderTarget* received = owner.Take();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->mpTexture.Get(), drawnInto);
    EXPECT_EQ(owner.Take(), nullptr) << "the target nobody drew hands over nothing";
    // The texture has moved to the owner, so the entry must not keep a reference through which it
    // could reach the pool as well.
    EXPECT_EQ(mpTargets->GetEntry(drawn)->mpTexture.Get(), nullptr);
    EXPECT_EQ(mpTargets->GetEntry(drawn)->mUseCount, 0);
    // What Take returns belongs to the caller and is no longer in the pool, so the test has to
    // delete it.
    RenderTargetPool::DeleteDetached(received);
}

TEST_F(FrameGraphTest, PassViewportsComeFromTheRelativeViewportAndBorder) {
    const int32_t colour = Target(200, 100);
    RenderViewDesc desc;
    // The first two values are the origin and the last two the size, as fractions of the target.
    // On 200 by 100 they give origin 100, 50 and size 50 by 25. With the border of 2 the expected
    // viewport starts 4 earlier on both axes and is 2 larger both ways: 96, 46, 52 by 27.
    desc.mRelativeViewport[0] = desc.mRelativeViewport[1] = 0.5f;
    desc.mRelativeViewport[2] = desc.mRelativeViewport[3] = 0.25f;
    desc.mBorder = 2;
    RenderView* view = mGraph.AddView(mpScene, desc);
    RenderPass* pass = view->AddPass(Pass(0, colour), *mpTargets);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->mViewport, (Viewport{96, 46, 52, 27, 0.0f, 1.0f}));
    EXPECT_EQ(pass->mWidth, 200);
    EXPECT_EQ(pass->mHeight, 100);
}

TEST_F(FrameGraphTest, PassesOfOneCameraSizeAndViewportShareTheirParameters) {
    const int32_t small = Target(64, 32), large = Target(128, 64);
    RenderView* view = View();
    RenderPass* a = view->AddPass(Pass(0, small), *mpTargets);
    RenderPass* b = view->AddPass(Pass(1, small), *mpTargets);
    RenderPass* c = view->AddPass(Pass(2, large), *mpTargets);
    // Passes a and b agree in camera, target size and viewport, so they point to the very same
    // group. Pass c differs in size alone and gets its own, which makes two groups for three
    // passes.
    EXPECT_EQ(a->mParameters.mpGroup, b->mParameters.mpGroup);
    EXPECT_NE(a->mParameters.mpGroup, c->mParameters.mpGroup);
    EXPECT_EQ(mpScene->mViewParameterCount, 2);
    // Each pass finds the camera block before the frame's groups.
    EXPECT_NE(a->mParameters.Find(eEffectParameter_BufferCamera), nullptr);
    // The occlusion map belongs to the frame's own group and not to the view's, so finding it
    // shows that a pass looks through both.
    EXPECT_NE(a->mParameters.Find(eEffectParameter_SamplerOcclusionMap), nullptr);
}

TEST_F(FrameGraphTest, ASubViewPushesItsTargetsAndPopsThem) {
    const int32_t outer = Target(), inner = Target(16, 16);
    RenderView* main = View();
    RenderView* sub = mpScene->AddView(RenderViewDesc());
    Draws(main->AddPass(Pass(0, outer), *mpTargets), "outer");
    Draws(sub->AddPass(Pass(0, inner), *mpTargets), "inner");
    // The sub view has no separate Execute call here: it runs as part of the main view. With false
    // as the first argument its passes come after the main view's own, as the log shows.
    ASSERT_TRUE(main->AddSubView(false, sub));
    RenderExecutionState state;
    mGraph.Finish(mpTargets);
    main->Execute(state, mpTargets, 0, nullptr);
    EXPECT_EQ(mLog, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(state.mCounters.mPushes, 1);
    // The level is back at zero, so the one push was matched by a pop and later passes of the
    // outer view would find their targets bound again.
    EXPECT_EQ(state.mLevel, 0);
    // Leaving the sub view retires the target it drew to, once, just as a swap does.
    EXPECT_EQ(mpTargets->GetEntry(inner)->mRetireCount, 1);
}

// ---- Render objects -------------------------------------------------------------------------------------------

TEST_F(FrameGraphTest, NewRenderObjectsHaveEverythingPendingAndAreVisible) {
    RenderObjectInterface plain(nullptr, 0u, RenderObjectInterface::eRegisterAppend);
    RenderObjectInterface still(nullptr, RenderObjectInterface::eCategoryStatic, RenderObjectInterface::eRegisterAppend);
    RenderObject_Mesh mesh(nullptr, RenderObjectInterface::eRegisterAppend);
    const struct {
        RenderObjectInterface* object;
        uint32_t category;
        // The constructor adds bit 0x10000 to the category it is given: 0 becomes 0x10000 and the
        // static category becomes 0x30000. A mesh also carries bit 1, hence 0x10001.
        bool mesh;
    } cases[] = {{&plain, 0x10000u, false}, {&still, 0x30000u, false}, {&mesh, 0x10001u, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.object->mRenderDirty, 255u);
        EXPECT_EQ(c.object->mRenderCategory, c.category);
        EXPECT_EQ(c.object->AsMesh() != nullptr, c.mesh);
        EXPECT_EQ(c.object->mRenderLayer, 0);
    }
}

TEST_F(FrameGraphTest, AFifthViewStartsABlockAndViewsAreVisitedNewestBlockFirst) {
    struct PerView : RenderObjectBase_PerView {
        PerView() : RenderObjectBase_PerView(nullptr, 0) {}
        // Called once for each attached view, so the list records both the views and the order of
        // the visit.
        void RenderIntoView(RenderView* view) override { mSeen.push_back(view); }
        std::vector<RenderView*> mSeen;
    } object;
    std::vector<RenderView*> views;
    for (int32_t i = 0; i < 5; ++i) {
        views.push_back(View());
        ASSERT_TRUE(object.AttachView(views.back()));
    }
    EXPECT_EQ(object.GetAttachedViewCount(), 5);
    RenderSceneContext context;
    object.Render(context);
    // A block holds four views. Views 0 to 3 fill the first, and view 4 opens a second that goes
    // in front of it. The visit starts with the newest block and runs forward inside each, which
    // puts view 4 first.
    EXPECT_EQ(object.mSeen, (std::vector<RenderView*>{views[4], views[0], views[1], views[2], views[3]}));
    EXPECT_EQ(object.GetChangeFlags(), 0u);
    object.ClearViews();
    EXPECT_EQ(object.GetAttachedViewCount(), 0);
}

TEST_F(FrameGraphTest, ViewsAttachedTogetherStandAsAttachedOneAfterAnother) {
    RenderView* made[6];
    for (RenderView*& view : made) view = View();
    // Made outside a graph, so it has no heap to take a block from, and attaching it must fail
    // without disturbing the others.
    RenderView heapless;
    // Views already attached, then a batch (a null and a view without a heap among them are skipped).
    const struct {
        int32_t before;
        // The cases place the batch at different points of a block of four: an empty object, a
        // half-filled block, a full one, and one just begun. In the last case five views stand
        // before and four are added, three of them for the second time. Repeats are not filtered
        // out, so nine are attached and a third block is needed.
        std::vector<RenderView*> batch;
    } cases[] = {
        {0, {}},
        {0, {made[0], made[1], made[2]}},
        {2, {made[2], made[3]}},
        {3, {made[3], made[4], made[5]}},
        {4, {made[4]}},
        {1, {made[1], nullptr, &heapless, made[2], made[3], made[4], made[5]}},
        {5, {made[5], made[0], made[1], made[2]}},
    };
    auto seen = [](const RenderObjectInterface& object) {
        std::vector<RenderView*> list;
        object.ForEachView([&](RenderView* view) { list.push_back(view); });
        return list;
    };
    for (const auto& c : cases) {
        RenderObjectInterface one(nullptr, 0), together(nullptr, 0);
        for (int32_t i = 0; i < c.before; ++i) {
            ASSERT_TRUE(one.AttachView(made[i]));
            ASSERT_TRUE(together.AttachView(made[i]));
        }
        // Attaching one by one sets the expected result. In the batch with the null and the
        // heapless view, five of seven succeed, and the batch call has to report the same five.
        int32_t attached = 0;
        for (RenderView* view : c.batch) attached += one.AttachView(view) ? 1 : 0;
        EXPECT_EQ(together.AttachViews(c.batch.data(), int32_t(c.batch.size())), attached) << c.before;
        EXPECT_EQ(seen(together), seen(one)) << c.before << " before, " << c.batch.size() << " in the batch";
        EXPECT_EQ(together.GetAttachedViewCount(), c.before + attached);
        // Later single attaches continue the same blocks.
        ASSERT_TRUE(one.AttachView(made[0]));
        ASSERT_TRUE(together.AttachView(made[0]));
        EXPECT_EQ(seen(together), seen(one));
    }
}

TEST_F(FrameGraphTest, ViewsCollectVisibleObjectsTheirCameraDoesNotExclude) {
    Scene scene;
    RenderObjectInterface a(&scene, 0), b(&scene, 0), hidden(&scene, 0);
    a.mName = Symbol("A");
    b.mName = Symbol("B");
    hidden.SetFlag(RenderObjectInterface::eCategoryVisible, false);
    Camera camera;
    // The exclusion is by name: it holds the agent's Symbol and is compared with the object's
    // mName. Object b is visible and still left out.
    camera.mExcludedAgents.insert(Symbol("B"));
    RenderViewDesc desc;
    desc.mpCamera = &camera;
    RenderView* view = mGraph.AddView(mpScene, desc);
    EXPECT_EQ(view->CollectObjects(&scene, RenderObjectInterface::eCategoryVisible), 1);
    EXPECT_EQ(a.GetAttachedViewCount(), 1);
    EXPECT_EQ(b.GetAttachedViewCount(), 0);
    EXPECT_EQ(hidden.GetAttachedViewCount(), 0);
    RenderSceneContext context;
    // Collected views last for one frame. The scene drops them after drawing, because the views
    // live in the frame's heap and the objects live longer than that.
    scene.BeginFrameRender(context);
    EXPECT_EQ(a.GetAttachedViewCount(), 0) << "the scene forgets the views after drawing";
}

TEST_F(FrameGraphTest, ViewsCollectedInOneWalkAttachAsEachViewAlone) {
    Scene scene;
    RenderObjectInterface a(&scene, 0), b(&scene, 0), c(&scene, 0), hidden(&scene, 0);
    a.mName = Symbol("A");
    b.mName = Symbol("B");
    c.mName = Symbol("C");
    hidden.SetFlag(RenderObjectInterface::eCategoryVisible, false);
    Camera excludesB, excludesNone, excludesC;
    excludesB.mExcludedAgents.insert(Symbol("B"));
    excludesC.mExcludedAgents.insert(Symbol("C"));
    // Views whose cameras leave objects out, and views whose cameras leave no one out, with the sizes of
    // the view lists of A, B and C.
    const struct {
        Camera* cameras[5];
        // In the first row views 0 and 4 leave out B and view 3 leaves out C, so of five views A
        // gets 5, B gets 3 and C gets 4. The null camera and the camera with an empty list leave
        // out no one, so the second row has five throughout.
        size_t sizes[3];
    } cases[] = {
        {{&excludesB, nullptr, &excludesNone, &excludesC, &excludesB}, {5, 3, 4}},
        {{nullptr, &excludesNone, nullptr, &excludesNone, nullptr}, {5, 5, 5}},
    };
    auto seen = [](const RenderObjectInterface& object) {
        std::vector<RenderView*> list;
        object.ForEachView([&](RenderView* view) { list.push_back(view); });
        return list;
    };
    for (const auto& k : cases) {
        RenderView* views[5];
        for (int32_t i = 0; i < 5; ++i) {
            RenderViewDesc desc;
            desc.mpCamera = k.cameras[i];
            views[i] = mGraph.AddView(mpScene, desc);
        }
        // One view at a time, then all of them in one walk: the same views, in the same order, for every
        // object.
        std::vector<std::vector<RenderView*>> alone;
        for (RenderView* view : views) view->CollectObjects(&scene, RenderObjectInterface::eCategoryVisible);
        for (const RenderObjectInterface* object : {&a, &b, &c, &hidden}) alone.push_back(seen(*object));
        // The objects have to be emptied between the two ways of collecting, or the second would
        // add to the lists of the first.
        for (RenderObjectInterface* object : {&a, &b, &c, &hidden}) object->ClearViews();
        RenderView::CollectObjects(views, 5, &scene, RenderObjectInterface::eCategoryVisible);
        std::vector<std::vector<RenderView*>> together;
        for (const RenderObjectInterface* object : {&a, &b, &c, &hidden}) together.push_back(seen(*object));
        for (RenderObjectInterface* object : {&a, &b, &c, &hidden}) object->ClearViews();
        // Compares whole lists, so the order has to match as well as the views. A's five views
        // reach into a second block, which a walk attaching them in another order would show.
        EXPECT_EQ(together, alone);
        EXPECT_EQ(together[0].size(), k.sizes[0]);
        EXPECT_EQ(together[1].size(), k.sizes[1]) << "B is left out by each view that excludes it";
        EXPECT_EQ(together[2].size(), k.sizes[2]) << "C is left out by each view that excludes it";
        EXPECT_TRUE(together[3].empty());
    }
}

TEST_F(FrameGraphTest, NamesAreFormattedAsTheCLibraryWouldFormatThem) {
    // Longer than a name can be. Names are cut at 1024 characters, counted over the finished text:
    // in the bracketed case the opening bracket takes one, 1023 letters follow, and the closing
    // bracket is lost.
    const std::string longText(1500, 'x');
    struct Case {
        const char* format;
        // May be null where the format has no directive. The argument is still passed, and as in
        // the C library a surplus argument is ignored.
        const char* argument;
        std::string expected;
    } cases[] = {
        {"Brush Outline", nullptr, "Brush Outline"},
        {"%s", "hill", "hill"},
        {"Scene \"%s\"", "Main", "Scene \"Main\""},
        {"100%% of %s", "it", "100% of it"},
        {"%s", "", ""},
        {"%s", longText.c_str(), longText.substr(0, 1024)},
        {"<%s>", longText.c_str(), "<" + longText.substr(0, 1023)},
    };
    RenderView* view = View();
    for (const Case& c : cases) {
        view->SetName(c.format, c.argument);
        EXPECT_EQ(std::string(view->mpName), c.expected) << c.format;
    }
    view->SetName("%d views at %.1f", 3, 0.5);
    EXPECT_EQ(std::string(view->mpName), "3 views at 0.5") << "other directives still format";
}

// ---- Render textures ------------------------------------------------------------------------------------------

TEST_F(FrameGraphTest, RenderTexturesClampTheirSizeAndDrawOnlyWhenWanted) {
    Scene scene;
    mpScene->mpEngineScene = &scene;
    Camera camera;
    camera.SetAspectRatioSetting(2.0f);
    const struct {
        int32_t size;
        // The size is the width, and the height is the width over the camera's aspect of 2, both
        // kept within limits. Size 8 is raised to 16, and its height of 8 is raised to 16 too.
        // Size 4096 is cut to 2048 and gives a height of 1024, so the height follows the width
        // after clamping.
        int32_t width, height;
        bool wanted;
    } cases[] = {{8, 16, 16, false}, {4096, 2048, 1024, true}, {512, 512, 256, true}};
    for (const auto& c : cases) {
        mLog.clear();
        mpTargets = mGraph.NewTargetTable();
        RenderTexture texture(&scene);
        texture.mpResolvedCamera = &camera;
        texture.SetSize(c.size);
        EXPECT_EQ(texture.MarkWanted(), -1) << "no view yet";
        ASSERT_TRUE(texture.AddToFrame(*mpScene, *mpTargets));
        EXPECT_FALSE(texture.AddToFrame(*mpScene, *mpTargets)) << "one view per frame";
        RenderTargetTable::Entry* entry = mpTargets->GetEntry(texture.mColorTarget);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mWidth, c.width) << c.size;
        EXPECT_EQ(entry->mHeight, c.height) << c.size;
        EXPECT_EQ(entry->mUsage, eRenderTargetUsage_RGB565);
        EXPECT_EQ(std::string(entry->mpName), "RenderTexture");
        Draws(texture.mpView->GetPass(4), "texture");
        if (c.wanted) {
            // Marking the texture as wanted is what lets its view draw this frame, and the
            // returned index is the target a user of the texture can read. In the unwanted case
            // the call is left out, and the view must then stay silent.
            EXPECT_EQ(texture.MarkWanted(), texture.mColorTarget);
        }
        RenderExecutionState state;
        texture.mpView->Execute(state, mpTargets, 0, nullptr);
        EXPECT_EQ(!mLog.empty(), c.wanted) << c.size;
        EXPECT_EQ(entry->mUseCount, 0) << "its targets are given back either way";
        // Ends the texture's part in the frame: the view pointer is cleared, so a later MarkWanted
        // cannot touch a view whose frame is over.
        scene.EndRenderFrame();
        EXPECT_EQ(texture.mpView, nullptr);
        EXPECT_EQ(texture.MarkWanted(), -1);
    }
}

TEST_F(FrameGraphTest, RenderTextureNamesDropOnlyWhatTheyResolve) {
    Scene scene, other;
    Camera camera;
    const struct {
        bool sceneName;
        const char* name;
        // A new camera name drops just the resolved camera. A new scene name drops the scene and
        // the camera with it, as the camera was resolved for that scene. An empty name on a fresh
        // texture drops neither.
        bool keepsScene, keepsCamera;
    } cases[] = {{false, "cam", true, false}, {true, "other", false, false}, {true, "", true, true}, {false, "", true, true}};
    for (const auto& c : cases) {
        RenderTexture texture(&scene);
        texture.mpResolvedScene = &other;
        texture.mpResolvedCamera = &camera;
        if (c.sceneName)
            texture.SetSceneName(Symbol(c.name));
        else
            texture.SetCameraName(Symbol(c.name));
        EXPECT_EQ(texture.mpResolvedScene == &other, c.keepsScene) << c.name;
        EXPECT_EQ(texture.mpResolvedCamera.Get() == &camera, c.keepsCamera) << c.name;
    }
}

// Reads a block by field name, with the field's offset counted in floats. An unknown name gives a
// value none of the tests expects, so a misspelt or removed field fails the comparison. The
// component is not checked against the field's length.
float BlockField(const float* block, const char* name, int32_t component = 0) {
    const RxEffectParameterField* field = ParameterTypes::FindField(name);
    return field ? block[field->offset + component] : -12345.0f;
}

// The post block's depth of field is the camera's own when it has it on, else the scene's when the scene has
// it on, else zero; with auto focus the in-focus range is the scene's focus range, from 0 to the far plane
// when nothing is focused on. The block keeps the distances over the far plane.
TEST_F(FrameGraphTest, ThePostBlockTakesTheCamerasDepthOfFieldOverTheScenesAndTheFocusRange) {
    Scene scene;
    scene.mSettings.mbAfterEffectsEnabled = true;
    scene.mSettings.mFXDOFNear = 10.0f;
    scene.mSettings.mFXDOFFar = 30.0f;
    scene.mSettings.mFXDOFNearFalloff = 5.0f;
    scene.mSettings.mFXDOFFarFalloff = 20.0f;
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    camera.mDOFNear = 2.0f;
    camera.mDOFFar = 4.0f;
    camera.mDOFNearRamp = 1.0f;
    camera.mDOFFarRamp = 50.0f;
    const struct {
        const char* what;
        bool cameraDof, sceneDof, autoFocus;
        // The distances are divided by the far plane of 100 when compared, while the ramps are
        // listed as the block holds them: far plane over ramp length. The camera's ramps of 1 and
        // 50 give 100 and 2, the scene's 5 and 20 give 20 and 5. With no depth of field the length
        // is zero and is held at 1e-6, which avoids a division by zero.
        float nearDistance, farDistance, nearRamp, farRamp;
    } cases[] = {
        {"the camera's", true, true, false, 2.0f, 4.0f, 100.0f, 2.0f},
        {"the scene's", false, true, false, 10.0f, 30.0f, 20.0f, 5.0f},
        {"neither", false, false, false, 0.0f, 0.0f, 100.0f / 1e-6f, 100.0f / 1e-6f},
        {"auto focus on nothing", true, false, true, 0.0f, 100.0f, 100.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera.mbDOFEnabled = c.cameraDof;
        scene.mSettings.mbFXDOFEnabled = c.sceneDof;
        scene.mSettings.mbFXDOFAutoFocusEnabled = c.autoFocus;
        // Each case builds a graph of its own from the settings just changed, with a heap that
        // outlives it. The target is registered by hand below because the fixture's helper would
        // put it in the fixture's table.
        LinearHeap heap(0x80000);
        RenderFrameGraph graph(heap, nullptr);
        ASSERT_TRUE(graph.Setup());
        RenderTargetTable* targets = graph.NewTargetTable();
        ASSERT_NE(targets, nullptr);
        const int32_t target = targets->Register("T", eRenderTargetUsage_RGBA8, 200, 100, Color(0, 0, 0, 0));
        targets->FinishRegistration(target);
        RenderScene* renderScene = graph.AddScene(&scene, false);
        ASSERT_NE(renderScene, nullptr);
        RenderViewDesc desc;
        desc.mpCamera = &camera;
        RenderView* view = graph.AddView(renderScene, desc);
        RenderPass* pass = view->AddPass(Pass(0, target), *targets);
        ASSERT_NE(pass, nullptr);
        graph.Finish(targets);
        const RxEffectParameterGroup* group = pass->mParameters.Find(eEffectParameter_BufferPost);
        ASSERT_NE(group, nullptr);
        // Points straight into the group's data in the case's heap, so it must not be used after
        // the case ends.
        const float* block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferPost));
        ASSERT_NE(block, nullptr);
        EXPECT_FLOAT_EQ(BlockField(block, "sDepthOfFieldNear"), c.nearDistance / 100.0f);
        EXPECT_FLOAT_EQ(BlockField(block, "sDepthOfFieldFar"), c.farDistance / 100.0f);
        EXPECT_FLOAT_EQ(BlockField(block, "sDepthOfFieldNearRamp"), c.nearRamp);
        EXPECT_FLOAT_EQ(BlockField(block, "sDepthOfFieldFarRamp"), c.farRamp);
    }
}

TEST_F(FrameGraphTest, SceneAndCameraBlocksAreFilledFromTheirSources) {
    // Gamma correction would change the colours on their way into the block, and the test compares
    // them with the values it set. The preference is global, so it is remembered here and put back
    // after the scene part.
    const bool gamma = RenderPrefs::Get().mbGammaCorrect;
    RenderPrefs::Get().mbGammaCorrect = false;
    Scene scene;
    scene.mSettings.mbFogEnabled = true;
    scene.mSettings.mFogColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    scene.mSettings.mFogNearPlane = 10.0f;
    scene.mSettings.mFogFarPlane = 30.0f;
    scene.mShadowColor = Color(0.1f, 0.2f, 0.3f, 1.0f);
    const struct {
        bool hdr;
        float range;
    } cases[] = {{false, 1.0f}, {true, 6.0f}};
    for (const auto& c : cases) {
        RenderScene* renderScene = mGraph.AddScene(&scene, c.hdr);
        ASSERT_NE(renderScene, nullptr);
        RxEffectParameterGroup* group = renderScene->mParameters.Find(eEffectParameter_BufferScene);
        ASSERT_NE(group, nullptr);
        const float* block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferScene));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(BlockField(block, "sHDRRange"), c.range);
        EXPECT_EQ(BlockField(block, "sBrushMipBias"), -1.0f);
        EXPECT_EQ(BlockField(block, "sFogParams", 0), 10.0f);
        // The second fog value is one over the length of the fog range: 1 / (30 - 10) = 0.05. A
        // shader can then multiply instead of dividing.
        EXPECT_FLOAT_EQ(BlockField(block, "sFogParams", 1), 0.05f);
        EXPECT_EQ(BlockField(block, "sFogColor", 2), 0.75f);
        EXPECT_EQ(BlockField(block, "sShadowColor", 1), 0.2f);
        // The colour effect is off: its colour is all zero.
        EXPECT_EQ(BlockField(block, "sColorPlaneColor", 3), 0.0f);
    }
    RenderPrefs::Get().mbGammaCorrect = gamma;

    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(101.0f);
    camera.mExposure = 1.0f;
    RenderViewDesc desc;
    desc.mpCamera = &camera;
    desc.mRelativeViewport[0] = 0.5f;
    desc.mRelativeViewport[2] = 0.25f;
    RenderView* view = mGraph.AddView(mpScene, desc);
    RenderPass* pass = view->AddPass(Pass(0, Target(200, 100)), *mpTargets);
    ASSERT_NE(pass, nullptr);
    mGraph.Finish(mpTargets);
    const float* block = static_cast<const float*>(
        pass->mParameters.Find(eEffectParameter_BufferCamera)->FindDirect(eEffectParameter_BufferCamera));
    ASSERT_NE(block, nullptr);
    // For the 200 by 100 target the back buffer values are 1/200 = 0.005 and -1/100 = -0.01. With
    // near 1 and far 101 the depth values are 101/100 = 1.01 and -1/100 = -0.01. An exposure of 1
    // gives the factor 2 and its inverse 0.5.
    const struct {
        const char* name;
        int32_t component;
        float value;
    } fields[] = {
        {"sViewport", 0, 0.5f},           {"sViewport", 1, 1.0f},           {"sViewport", 2, 0.25f},
        {"sViewport", 3, 0.0f},           {"sBackbufferParams", 0, 0.005f}, {"sBackbufferParams", 3, -0.01f},
        {"sUnprojectDepthParam", 0, 1.01f}, {"sUnprojectDepthParam", 1, -0.01f}, {"sExposure", 0, 2.0f},
        {"sInvExposure", 0, 0.5f},        {"sCameraParams", 3, 101.0f},
    };
    for (const auto& f : fields) EXPECT_FLOAT_EQ(BlockField(block, f.name, f.component), f.value) << f.name;
}

// ---- The Rendering step's frame ------------------------------------------------------------------------------

TEST(RenderAllScenes, VisibleScenesGetAViewTheirObjectsSeeAndTheirTexturesEndTheFrame) {
    RenderResourceRegistry::Create();
    RenderThreadStart();
    // The expectations are read straight after RenderAllScenes returns, with no wait, so the frame
    // must not still be drawing on another thread.
    SetRenderMultithreaded(false);
    struct Counting : RenderObjectInterface {
        using RenderObjectInterface::RenderObjectInterface;
        // Notes how many views are attached at the moment of drawing. They are gone once the frame
        // is over, so the count cannot be taken afterwards.
        void Render(RenderSceneContext&) override { mViews.push_back(GetAttachedViewCount()); }
        std::vector<int32_t> mViews;
    };
    Scene shown, hidden;
    Camera camera;
    // The scene is still active and in the open list, so being hidden is the one thing that keeps
    // it from getting a main view.
    hidden.mbHidden = true;
    for (Scene* scene : {&shown, &hidden}) {
        scene->mbActive = true;
        Scene::PlaceInOpenSceneList(scene);
    }
    // A scene renders through its active camera.
    ASSERT_NE(shown.PushCameraLayer("shown", 0), nullptr);
    Camera active;
    active.SetScene(&shown);
    shown.AddCamera(&active);
    Counting seen(&shown, 0), unseen(&hidden, 0);
    RenderTexture texture(&shown), intoHidden(&shown);
    texture.mpResolvedCamera = &camera;
    // The texture belongs to the shown scene but pictures the hidden one. Its view is therefore
    // counted by the hidden scene's object and not by the shown scene's.
    intoHidden.mpResolvedScene = &hidden;
    intoHidden.mpResolvedCamera = &camera;

    EXPECT_TRUE(RenderAllScenes(nullptr));
    EXPECT_EQ(seen.mViews, std::vector<int32_t>{2}) << "the render texture's view and the main view";
    EXPECT_EQ(unseen.mViews, std::vector<int32_t>{1}) << "a hidden scene draws only into the render texture";
    EXPECT_EQ(unseen.GetAttachedViewCount(), 0) << "no view of a spent frame is kept";
    EXPECT_EQ(seen.GetAttachedViewCount(), 0);
    EXPECT_EQ(texture.mpView, nullptr) << "the scene ended its frame";
    EXPECT_EQ(texture.mColorTarget, -1);
    EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), 2u);

    // The scenes are locals, so they have to leave the global list before they are destroyed. The
    // render thread is stopped next, then pending releases are collected and the deferred deletes
    // run with the highest frame number, so that none is held back as too recent. The registry
    // goes last, after the resources it lists.
    for (Scene* scene : {&shown, &hidden}) Scene::RemoveFromOpenSceneList(scene);
    RenderThreadStop();
    SetRenderMultithreaded(true);
    ProcessOffThreadReleases();
    RunDeferredResourceDeletes(~uint64_t(0));
    RenderResourceRegistry::Destroy();
}

} // namespace

// The scene's brush and environment textures reach its parameter group, stamped with the frame being built;
// a texture the scene lacks declares nothing.
TEST_F(FrameGraphTest, TheScenesOwnTexturesReachItsParameterGroup) {
    // Handles made from names need the meta core, the handle table and its empty record, so these
    // come first and are taken down last.
    testsupport::InstallMetaCore();
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    RenderFrameManager::SetRunning(true);
    RenderFrameManager::SetCurrentFrameNumber(17);
    RxTexture* nearTexture = EngineNew<RxTexture>();
    RxTexture* environment = EngineNew<RxTexture>();
    {
        // The inner scope destroys the scene, and with it the handles in its settings, before the
        // handle table is destroyed below.
        Scene scene;
        scene.mSettings.mhFXBrushNearTexture = Handle<RxTexture>(Symbol("brush_near.d3dtx"));
        scene.mSettings.mhLightEnvReflectionTexture = Handle<RxTexture>(Symbol("reflection.d3dtx"));
        // Puts the texture into the handle's record by hand, so that the name resolves without a
        // file being loaded. The record does not become the owner: the test releases the texture
        // itself.
        scene.mSettings.mhFXBrushNearTexture.GetHandleObjectInfo()->SetObject(nearTexture);
        scene.mSettings.mhLightEnvReflectionTexture.GetHandleObjectInfo()->SetObject(environment);
        RenderScene* renderScene = mGraph.AddScene(&scene, false);
        ASSERT_NE(renderScene, nullptr);
        const struct {
            int32_t type;
            RxTexture* texture;
        } cases[] = {{eEffectParameter_SamplerBrushNearMap, nearTexture},
                     {eEffectParameter_SamplerBrushFarMap, nullptr},
                     {eEffectParameter_SamplerEnvironmentMap, environment}};
        for (const auto& c : cases) {
            RxEffectParameterGroup* group = renderScene->mParameters.Find(c.type);
            if (!c.texture) {
                EXPECT_EQ(group, nullptr) << c.type;
                continue;
            }
            ASSERT_NE(group, nullptr) << c.type;
            EXPECT_EQ(group->GetTexture(c.type), c.texture) << c.type;
            EXPECT_NE(group->FindDirect(eEffectParameter_BufferScene), nullptr) << "one group with the scene block";
            EXPECT_EQ(c.texture->GetLastUsedFrame(), 17u) << c.type;
        }
        // The records have to be emptied before the table's cleanup, which deletes the objects
        // still in them. The textures would otherwise be deleted there and released here as well.
        scene.mSettings.mhFXBrushNearTexture.GetHandleObjectInfo()->SetObject(nullptr);
        scene.mSettings.mhLightEnvReflectionTexture.GetHandleObjectInfo()->SetObject(nullptr);
    }
    RenderFrameManager::SetRunning(false);
    RenderFrameManager::SetCurrentFrameNumber(0);
    RxRenderResource::Release(nearTexture);
    RxRenderResource::Release(environment);
    testsupport::DeleteObjectsAndDestroyHandleTable();
    testsupport::UninstallMetaCore();
}

// The frame's own group binds the bump-lightmap lookup when the game has one, and declares nothing when it
// has none (its programs then read the default).
TEST_F(FrameGraphTest, TheFrameGroupBindsTheBumpLightmapLookupWhenTheGameHasIt) {
    testsupport::InstallMetaCore();
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    RenderFrameManager::SetRunning(true);
    RenderFrameManager::SetCurrentFrameNumber(23);
    RxTexture* lookup = EngineNew<RxTexture>();
    // Refers to the lookup by name. The graph's setup reaches the same record through that name,
    // so setting the object here decides what the graph finds.
    Handle<RxTexture> handle(Symbol("bumplightmap_lookup.d3dtx"));
    for (const bool present : {false, true}) {
        // The absent case runs first, so the second pass also shows that a lookup once found
        // missing is picked up by the next graph when it is there.
        handle.GetHandleObjectInfo()->SetObject(present ? lookup : nullptr);
        LinearHeap heap(0x10000);
        RenderFrameGraph graph(heap, nullptr);
        ASSERT_TRUE(graph.Setup());
        ASSERT_NE(graph.mpFrameGroup, nullptr);
        // Checked in both cases: the occlusion map is bound as a target id in the frame's group,
        // whether or not the game has the lookup texture.
        EXPECT_EQ(graph.mpFrameGroup->GetTarget(eEffectParameter_SamplerOcclusionMap), eRenderTargetID_Occlusion);
        RxEffectParameterGroup* group = graph.mParameters.Find(eEffectParameter_SamplerBumpLightmapLookup);
        if (!present) {
            EXPECT_EQ(group, nullptr);
            continue;
        }
        ASSERT_EQ(group, graph.mpFrameGroup);
        EXPECT_EQ(group->GetTexture(eEffectParameter_SamplerBumpLightmapLookup), lookup);
        EXPECT_EQ(lookup->GetLastUsedFrame(), 23u);
    }
    handle.GetHandleObjectInfo()->SetObject(nullptr);
    handle.Clear();
    // Static resources outlive the graphs of the loop, so they are torn down explicitly, while the
    // handle table and the meta core still exist.
    DestroyStaticRenderResources();
    RenderFrameManager::SetRunning(false);
    RenderFrameManager::SetCurrentFrameNumber(0);
    RxRenderResource::Release(lookup);
    testsupport::DeleteObjectsAndDestroyHandleTable();
    testsupport::UninstallMetaCore();
}
