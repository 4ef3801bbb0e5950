// The casters and receivers of a shadow light among a scene's mesh objects, and the shadow records the main
// view of such a scene gets.

#include "SelectableTestSupport.h"

#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/render/ShadowCasters.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/render/ShadowRecord.h"

#include <gtest/gtest.h>

using scenetest::SelectableSceneTest;

namespace {

// Tests queue agents with Add, and OpenHill then calls Open; Mesh and SetKey look agents up by
// name, so they are used only after that. The pieces a test needs beyond the scene, such as a heap
// or a thread pool, it makes itself.
class ShadowCastersTest : public SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        // Add makes each agent's properties a child of one of these module sets, so both get their
        // defaults before an agent is queued.
        LightInstance::AddModuleDefaults(*PropertySet::LoadedSet(Module(LightInstance::kModuleFile)));
        RenderObject_Mesh::AddModuleDefaults(*PropertySet::LoadedSet(Module(RenderObject_Mesh::kModuleFile)));
        // The scratch stack outlasts a single test: it is made only when there is none, and the
        // mark lets TearDown give back what this test took from it.
        if (!ScratchStack::HasStack()) ScratchStack::InitDefault();
        mMark = ScratchStack::Mark();
    }
    void TearDown() override {
        ScratchStack::Rewind(mMark);
        SelectableSceneTest::TearDown();
    }
    static Handle<PropertySet> Module(const char* file) { return Handle<PropertySet>(String(file)); }
    // An ASSERT in a helper returns from the helper alone, so after a failed one the agent is not
    // queued but the calling test goes on.
    void Add(const char* name, const char* module, const Vector3& at) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        ASSERT_NE(info, nullptr);
        info->mAgentSceneProps.AddParent(Module(module), true, true, false, false);
        info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), at, true);
        mPending.push_back({mpScene, info});
    }
    // The value goes into the live agent's own properties, and the flush delivers the change
    // callbacks at once, so that the next line of a test already sees their effect. The agent has
    // to be in the open scene.
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        AgentNamed(agent)->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }
    static RenderObject_Mesh* Mesh(const char* name) { return RenderObject_Mesh::GetAgentMesh(AgentNamed(name)); }

    // A moon, a hill that receives, a post and a fence that cast, a rock that casts but is hidden.
    LightInstance* OpenHill() {
        Add("Moon", LightInstance::kModuleFile, Vector3(0, 50, 0));
        Add("Hill", RenderObject_Mesh::kModuleFile, Vector3(0, -2, 20));
        Add("Post", RenderObject_Mesh::kModuleFile, Vector3(1, 0, 15));
        Add("Rock", RenderObject_Mesh::kModuleFile, Vector3(3, 0, 12));
        Add("Fence", RenderObject_Mesh::kModuleFile, Vector3(-4, 0, 18));
        Open();
        SetKey<LightType>("Moon", "Light Type", LightType(LightType::eDirectionalSceneShadows));
        for (const char* caster : {"Post", "Rock", "Fence"}) SetKey<bool>(caster, "Cast Shadow", true);
        SetKey<bool>("Rock", "Runtime: Visible", false);
        // Light selection comes last, once the moon has its shadow type and the meshes have their
        // keys. It is a separate step: tests that later move a mesh to another light group call
        // SelectLights again, while those that switch casting or receiving do not.
        for (const char* mesh : {"Hill", "Post", "Rock", "Fence"}) Mesh(mesh)->SelectLights();
        return LightInstance::GetAgentLight(AgentNamed("Moon"));
    }

    uint32_t mMark = 0;
};

} // namespace

TEST_F(ShadowCastersTest, CastersAreTheVisibleShadowCastingMeshesOfTheLightInSceneOrder) {
    LightInstance* moon = OpenHill();
    ASSERT_NE(moon, nullptr);
    ShadowCasterList list;
    ASSERT_TRUE(CollectShadowCasters(*mpScene, *moon, list));
    // Two of the four meshes remain: the hill was never told to cast, and the rock casts but is
    // hidden.
    ASSERT_EQ(list.mCount, 2);
    std::vector<RenderObjectInterface*> order;
    // The expected order is read from the scene's own list and not from the order of the Add
    // calls, so the test holds however the scene links its objects.
    for (RenderObjectInterface* o = mpScene->mRenderObjects.GetHead(); o; o = LinkedList<RenderObjectInterface>::Next(o))
        if (o == Mesh("Post") || o == Mesh("Fence")) order.push_back(o);
    EXPECT_EQ(list.mpCasters[0].mpObject, order[0]);
    EXPECT_EQ(list.mpCasters[1].mpObject, order[1]);
    // A box of no size stands at its agent; the list ends with an empty entry.
    const Vector3 post = list.mpCasters[0].mpObject == Mesh("Post") ? list.mpCasters[0].mCenter : list.mpCasters[1].mCenter;
    EXPECT_TRUE(post.Equals(Vector3(1, 0, 15)));
    // Index 2 is one past the count, so the array has room for mCount + 1 entries and a walk may
    // stop at the null object.
    EXPECT_EQ(list.mpCasters[2].mpObject, nullptr);

    // A mesh whose shadow group does not hold the light casts none of its shadow.
    SetKey<Symbol>("Post", "Render Shadow Cast Group", Symbol("Elsewhere"));
    Mesh("Post")->SelectLights();
    // The same list is filled again. The count must be replaced and not added to: the fence alone
    // gives 1, where adding would give 3.
    ASSERT_TRUE(CollectShadowCasters(*mpScene, *moon, list));
    EXPECT_EQ(list.mCount, 1);
}

TEST_F(ShadowCastersTest, ALightWhoseCastersDoNotFitTheScratchStackIsSkipped) {
    LightInstance* moon = OpenHill();
    ASSERT_NE(moon, nullptr);
    // With the rest of the scratch stack taken, there is no room for the caster array. The failed
    // call has to leave a zero count and a null array, so that nobody walks a half-filled list.
    ScratchStack::TakeRest();
    ShadowCasterList list;
    EXPECT_FALSE(CollectShadowCasters(*mpScene, *moon, list));
    ScratchStack::ReleaseRest();
    EXPECT_EQ(list.mCount, 0);
    EXPECT_EQ(list.mpCasters, nullptr);
}

TEST_F(ShadowCastersTest, ReceiversEnterTheirSpheresIntoTheGrid) {
    LightInstance* moon = OpenHill();
    ASSERT_NE(moon, nullptr);
    LinearHeap heap(64 * 1024);
    ShadowGridContext grid;
    grid.mpHeap = &heap;
    // 20 columns by 10 rows make the 200 cells that the loops below go through.
    grid.mColumns = 20;
    grid.mRows = 10;
    grid.mNear = 1.0f;
    grid.mFar = 100.0f;
    grid.mTanHalfFov = 0.5f;
    grid.mAspect = 2.0f;
    // Meshes without mesh resources have no bounds of their own: give them spheres where they stand.
    const struct {
        const char* name;
        Vector3 at;
    } spheres[] = {{"Hill", Vector3(0, -2, 20)}, {"Post", Vector3(1, 0, 15)}, {"Rock", Vector3(3, 0, 12)},
                   {"Fence", Vector3(-4, 0, 18)}};
    for (const auto& sphere : spheres) Mesh(sphere.name)->mWorldBoundingSphere = Sphere{sphere.at, 0.5f};
    ShadowReceiverGrid receivers;
    ASSERT_TRUE(receivers.Init(grid));
    SpreadShadowReceivers(mpScene, receivers, *moon);
    receivers.FinishCells();
    int32_t marked = 0;
    for (int32_t i = 0; i < 200; ++i)
        if (receivers.mpCells[i].mMaxDepth >= 0.0f) ++marked;
    // Every mesh receives by default except the hidden rock (12): the hill at depth 20, post 15, fence 18.
    EXPECT_GT(marked, 0);
    // The start value lies beyond the far distance of 100, so the first marked cell replaces it.
    // The post's sphere has radius 0.5 at depth 15, which gives 14.5; had the hidden rock entered,
    // the result would be 12 - 0.5 = 11.5.
    float nearest = 1000.0f;
    for (int32_t i = 0; i < 200; ++i)
        if (receivers.mpCells[i].mMaxDepth >= 0.0f) nearest = std::min(nearest, receivers.mpCells[i].mMinDepth);
    EXPECT_NEAR(nearest, 14.5f, 1e-4f);
    SetKey<bool>("Post", "Receive Shadows", false);
    // A new grid is needed because the first still holds the post's depths. Without the post the
    // nearest sphere is the fence's, which starts at 18 - 0.5 = 17.5, past the 15.5 where the
    // post's sphere ended.
    ShadowReceiverGrid again;
    ASSERT_TRUE(again.Init(grid));
    SpreadShadowReceivers(mpScene, again, *moon);
    nearest = 1000.0f;
    for (int32_t i = 0; i < 200; ++i)
        if (again.mpCells[i].mMaxDepth >= 0.0f) nearest = std::min(nearest, again.mpCells[i].mMinDepth);
    EXPECT_GT(nearest, 15.5f);
    heap.Reset();
}

namespace {

// The main view of the open scene in a frame heap of its own.
struct ShadowViewFrame {
    // The heap comes first among the members because mGraph is constructed with a reference to it,
    // and members are destroyed in reverse order, so the heap also outlives the graph.
    LinearHeap mHeap{1024 * 1024};
    RenderFrameGraph mGraph{mHeap, nullptr};
    RenderTargetContext* mpTargets = nullptr;
    RenderView* mpView = nullptr;
    ShadowContext* mpContext = nullptr;
    FrameJobBatch* mpBatch = nullptr;

    bool Make(Scene& scene) {
        // The scene is stored before anything can fail, so the destructor clears the objects'
        // views even after a Make that returned false.
        mpScene = &scene;
        if (!mGraph.Setup()) return false;
        RenderTargetTable* table = mGraph.NewTargetTable();
        mpTargets = mHeap.New<RenderTargetContext>();
        mpContext = mHeap.New<ShadowContext>();
        mpBatch = mHeap.New<FrameJobBatch>();
        RenderScene* renderScene = mGraph.AddScene(&scene, true);
        if (!table || !mpTargets || !mpContext || !mpBatch || !renderScene) return false;
        mpTargets->Init(&mHeap);
        mpTargets->SetTargetTable(table, 1280, 720);
        mpBatch->Init(&mHeap);
        // The batch is begun here, before BuildViewShadows is handed it. Its counterpart is
        // Finish, called by the test or by the destructor.
        mpBatch->Begin();
        RenderViewDesc desc;
        // The view is made from the scene's active camera, so a test that changes the clip
        // distances does so before calling Make.
        desc.mpCamera = scene.GetActiveCamera();
        mpView = mGraph.AddView(renderScene, desc);
        return mpView != nullptr;
    }
    std::vector<ShadowRecord*> Records() const {
        std::vector<ShadowRecord*> out;
        for (ShadowRecord* r = mpContext->mpFirstRecord; r; r = r->mpNext) out.push_back(r);
        return out;
    }
    // The frame's join, then the heap's reset (which destroys the results' locks); the objects forget the
    // frame's views as the frame's render step has them do.
    ~ShadowViewFrame() {
        // The join comes first because caster jobs may still be using memory of this heap. The
        // pointer is null if Make stopped early, or if the test has joined the batch itself and
        // cleared it.
        if (mpBatch) mpBatch->Finish();
        if (mpScene)
            for (RenderObjectInterface* o = mpScene->mRenderObjects.GetHead(); o; o = LinkedList<RenderObjectInterface>::Next(o))
                o->ClearViews();
        // The reset is last, since the targets, the context and the batch all live in this heap.
        mHeap.Reset();
    }
    Scene* mpScene = nullptr;
};

} // namespace

TEST_F(ShadowCastersTest, ACascadedMoonGivesTheMainViewItsMapsAndTheFrameJoinWaitsForTheCasterJobs) {
    LightInstance* moon = OpenHill();
    ASSERT_NE(moon, nullptr);
    moon->shadowCascades = 3;
    moon->shadowMaxDistance = 100.0f;
    // The vector's length is the square root of 1.13, about 1.063, hence the normalizing before it
    // becomes a rotation.
    moon->cachedWorldTransform.mRot.SetFromDirection(Vector3(0.2f, -1.0f, 0.3f).Normalized());
    Camera* camera = mpScene->GetActiveCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetNearClip(1.0f);
    camera->SetFarClip(100.0f);
    // A radius of 30 around depth 20 spans depths from -10 to 50, so each mesh covers a large part
    // of the range from 1 to 100 that is shadowed.
    for (const char* mesh : {"Hill", "Post", "Rock", "Fence"}) Mesh(mesh)->mWorldBoundingSphere = Sphere{Vector3(0, -2, 20), 30.0f};

    // The pool spans all twenty runs and is destroyed only after the last frame has been joined.
    ThreadPool::CreatePools(4);
    for (int32_t run = 0; run < 20; ++run) {
        ShadowViewFrame frame;
        ASSERT_TRUE(frame.Make(*mpScene));
        ASSERT_TRUE(BuildViewShadows(*frame.mpView, *frame.mpTargets, *frame.mpContext, *frame.mpBatch));
        EXPECT_EQ(frame.mpContext->mpView, frame.mpView);
        const std::vector<ShadowRecord*> records = frame.Records();
        // With no records the loop below would check nothing and still pass.
        ASSERT_FALSE(records.empty());
        for (const ShadowRecord* record : records) {
            EXPECT_EQ(record->mpLight, moon);
            ASSERT_NE(record->mpShadowMapView, nullptr);
            EXPECT_STREQ(record->mpShadowMapView->mpName, "ShadowMap Moon");
            EXPECT_GE(record->mMapTarget.mId, 0);
        }
        // One job per caster (the post and the fence), counted until the frame's join.
        EXPECT_EQ(frame.mpContext->mCasterJobCount, 2);
        // The pending count is read only after the join, because until then workers may still be
        // counting it down.
        frame.mpBatch->Finish();
        EXPECT_EQ(frame.mpContext->mJobs.PendingCount(), 0);
        // Clearing the pointer keeps the destructor from finishing the same batch a second time.
        frame.mpBatch = nullptr;
    }
    ThreadPool::DestroyPools();
}

TEST_F(ShadowCastersTest, LightsWithoutShadowWorkOrTurnedOffMakeNoShadowRecords) {
    LightInstance* moon = OpenHill();
    ASSERT_NE(moon, nullptr);
    for (int32_t type : {0, 1, 2, 7, 8, 10}) {
        SCOPED_TRACE(type);
        moon->mLightType.mLightType = type;
        ShadowViewFrame frame;
        ASSERT_TRUE(frame.Make(*mpScene));
        EXPECT_FALSE(BuildViewShadows(*frame.mpView, *frame.mpTargets, *frame.mpContext, *frame.mpBatch));
        EXPECT_EQ(frame.mpContext->mRecordCount, 0);
        EXPECT_EQ(frame.mpContext->mpView, nullptr);
        // The batch was begun by Make, yet a build that returns false must leave no callback in it
        // for the join to run.
        EXPECT_EQ(frame.mpBatch->GetCallbackCount(), 0);
    }
    // The shadow type is put back so that the switched-off light is the only reason left for the
    // build to return false.
    moon->mLightType.mLightType = LightType::eDirectionalSceneShadows;
    moon->turnedOn = false;
    ShadowViewFrame frame;
    ASSERT_TRUE(frame.Make(*mpScene));
    EXPECT_FALSE(BuildViewShadows(*frame.mpView, *frame.mpTargets, *frame.mpContext, *frame.mpBatch));
    EXPECT_EQ(frame.mpContext->mRecordCount, 0);
}

// The channel is a bit mask: layer 0 reads as 1 << 0 = 1, and 0 means that the mesh receives no
// shadow layer.
TEST_F(ShadowCastersTest, AReceiverDrawsTheStencilBitsOfItsGroupsShadowLayer) {
    LightInstance* moon = OpenHill();
    ASSERT_NE(moon, nullptr);
    ASSERT_TRUE(mpScene->HasShadowLayers());
    ASSERT_EQ(mpScene->GetShadowLayerCount(), 1);
    // Every mesh is lit by the default group, which holds the moon: layer 0, bit 0.
    EXPECT_EQ(Mesh("Hill")->GetShadowReceiveChannel(), 1);
    SetKey<bool>("Hill", "Receive Shadows", false);
    EXPECT_EQ(Mesh("Hill")->GetShadowReceiveChannel(), 0);
    SetKey<bool>("Hill", "Receive Shadows", true);
    // A receive group without shadow lights has no layer: nothing to receive.
    SetKey<Symbol>("Post", "Render Shadow Receive Group", Symbol("Elsewhere"));
    Mesh("Post")->SelectLights();
    EXPECT_EQ(Mesh("Post")->GetShadowReceiveChannel(), 0);
    EXPECT_EQ(Mesh("Hill")->GetShadowReceiveChannel(), 1);
    // With the moon off no group needs shadows.
    SetKey<bool>("Moon", "Light Turned On", false);
    // The moon was switched off through its key alone, so the scene is told that its render lists
    // changed before the hill's channel is asked for again.
    mpScene->MarkRenderListsChanged();
    EXPECT_EQ(Mesh("Hill")->GetShadowReceiveChannel(), 0);
}
