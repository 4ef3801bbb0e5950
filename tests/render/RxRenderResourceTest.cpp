// Render resources: their byte accounting by category, the four state lists of the registry, deferred
// deletion by last-used frame, releases from other threads, device-lost and reset notifications, and the
// mip sizes of formats.

#include "render/RenderDeviceTestSupport.h"

#include "GameEngine/core/ThreadContext.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using rendertest::CountingResource;

namespace {

class RenderResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderResourceRegistry::Create();
        // With the frame manager running, a release on this thread is deferred instead of deleting
        // at once. Tests that want immediate deletion switch it off themselves.
        RenderFrameManager::SetRunning(true);
        RenderFrameManager::SetCurrentFrameNumber(5);
    }
    void TearDown() override {
        RenderFrameManager::SetRunning(false);
        RenderFrameManager::SetCurrentFrameNumber(0);
        // The order matters: releases from other threads first have to move to the deferred list,
        // then the largest possible frame number lets everything on that list go, and only then
        // may the registry be destroyed.
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        RenderResourceRegistry::Destroy();
    }
};

// Runs the function on a thread with the render thread's context index.
template <class Fn>
void OnRenderThread(Fn fn) {
    // Release decides by the thread it runs on, so the function needs a real thread with the
    // render index. The context lives on that thread's stack and has to be ended before it goes
    // out of scope.
    std::thread thread([&] {
        ThreadContext context;
        ThreadContext::BeginEngineThread(&context, ThreadContext::kRenderIndex, 0);
        fn();
        ThreadContext::EndEngineThread(&context);
    });
    thread.join();
}

} // namespace

TEST_F(RenderResourceTest, AReleasedResourceLivesUntilTheFrameAfterItsLastUse) {
    // A resource survives a run for its own stamp and dies in a run for any later frame: stamp 10
    // outlasts 10 and goes at 11. The last row would fail if the stamp were cut to 32 bits,
    // because 2^32 would become 0 and the resource would already go at 2^32 - 1.
    struct Case {
        const char* what;
        uint64_t stamp;
        uint64_t survives;
        uint64_t dies;
    } cases[] = {
        {"stamped 10", 10, 10, 11},
        {"never stamped", 0, 0, 1},
        // High word first: a 64-bit frame is not cut to 32 bits.
        {"stamped 2^32", uint64_t(1) << 32, (uint64_t(1) << 32) - 1, (uint64_t(1) << 32) + 1},
    };
    for (const Case& c : cases) {
        std::atomic<int> deletions{0};
        auto* resource = EngineNew<CountingResource>(&deletions);
        resource->SetLastUsedFrame(c.stamp);
        RxRenderResource::Release(resource);
        // The resource may still be read here because Release only moved it to list 2; the memory
        // goes in RunDeferredResourceDeletes.
        EXPECT_EQ(resource->GetStateList(), 2) << c.what;
        EXPECT_EQ(resource->mReleaseRequests, 1) << c.what;
        EXPECT_TRUE(resource->GetFlags() & RxRenderResource::kFlagReleaseRequested) << c.what;
        RunDeferredResourceDeletes(c.survives);
        EXPECT_EQ(deletions.load(), 0) << c.what;
        EXPECT_EQ(RenderResourceRegistry::ListCount(2), 1) << c.what;
        RunDeferredResourceDeletes(c.dies);
        EXPECT_EQ(deletions.load(), 1) << c.what;
        EXPECT_EQ(RenderResourceRegistry::ListCount(2), 0) << c.what;
    }
}

TEST_F(RenderResourceTest, DeferredDeletionKeepsTheOrderOfThoseThatWait) {
    std::atomic<int> deletions{0};
    std::vector<CountingResource*> kept;
    // A run for frame 10 removes 3 and 4 from between the others, so 20, 30 and 40 have to stay in
    // exactly that order.
    for (uint64_t stamp : {20, 3, 30, 4, 40}) {
        auto* resource = EngineNew<CountingResource>(&deletions);
        resource->SetLastUsedFrame(stamp);
        RxRenderResource::Release(resource);
        if (stamp > 10) kept.push_back(resource);
    }
    RunDeferredResourceDeletes(10);
    EXPECT_EQ(deletions.load(), 2);
    RenderResourceRegistry::ResourceList list;
    // Moves the whole of list 2 into a local list. While there, the resources belong to no state
    // list, which is why they report -1.
    RenderResourceRegistry::TakeList(list, 2);
    std::vector<CountingResource*> order;
    for (RxRenderResource* r = list.GetHead(); r; r = RenderResourceRegistry::ResourceList::Next(r))
        order.push_back(static_cast<CountingResource*>(r));
    EXPECT_EQ(order, kept);
    for (CountingResource* r : order) EXPECT_EQ(r->GetStateList(), -1);
    // They have to go back on the registry's list, or the clean-up after the test would not find
    // and delete them.
    RenderResourceRegistry::AppendList(list, 2);
    for (CountingResource* r : kept) EXPECT_EQ(r->GetStateList(), 2);
}

TEST_F(RenderResourceTest, WhereAReleaseGoesDependsOnTheThreadAndTheFrameManager) {
    std::atomic<int> deletions{0};
    // The render thread deletes at once.
    auto* onRender = EngineNew<CountingResource>(&deletions);
    OnRenderThread([&] { RxRenderResource::Release(onRender); });
    EXPECT_EQ(deletions.load(), 1);

    // Another thread hands it to the game thread, which asks for the release at its next hand-over.
    auto* onWorker = EngineNew<CountingResource>(&deletions);
    onWorker->SetLastUsedFrame(7);
    // A plain thread without an engine context stands for any worker. Joining it first makes the
    // checks below free of races.
    std::thread([&] { RxRenderResource::Release(onWorker); }).join();
    EXPECT_EQ(onWorker->GetStateList(), 3);
    EXPECT_EQ(onWorker->mReleaseRequests, 0) << "nothing is done on the releasing thread";
    // This thread plays the game thread. Only now is the release counted and the resource moved
    // from list 3 to list 2, where its stamp of 7 keeps it until a run for frame 8.
    ProcessOffThreadReleases();
    EXPECT_EQ(onWorker->GetStateList(), 2);
    EXPECT_EQ(onWorker->mReleaseRequests, 1);
    RunDeferredResourceDeletes(8);
    EXPECT_EQ(deletions.load(), 2);

    // Without a frame manager nothing waits.
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(EngineNew<CountingResource>(&deletions));
    EXPECT_EQ(deletions.load(), 3);
    RxRenderResource::Release(nullptr);
}

TEST_F(RenderResourceTest, TheFrameBeingBuiltStampsAResource) {
    RenderFrameManager::SetCurrentFrameNumber(42);
    auto* resource = EngineNew<CountingResource>();
    EXPECT_EQ(resource->MarkUsedThisFrame(), 42u);
    EXPECT_EQ(resource->GetLastUsedFrame(), 42u);
    // The static forms accept null: marking returns frame 0 and setting a frame does nothing, so
    // callers need no check of their own.
    EXPECT_EQ(RxRenderResource::MarkUsedThisFrame(nullptr), 0u);
    RxRenderResource::SetLastUsedFrame(nullptr, 9);
    RenderFrameManager::SetRunning(false);
    EXPECT_EQ(resource->MarkUsedThisFrame(), 0u) << "no frame manager: frame 0";
    RxRenderResource::Release(resource);
}

TEST_F(RenderResourceTest, BytesFollowTheResourceBetweenCategories) {
    const int64_t base10 = RenderResourceRegistry::CategoryBytes(10), base12 = RenderResourceRegistry::CategoryBytes(12);
    const uint64_t total = RenderResourceRegistry::TotalBytes64();
    auto* resource = EngineNew<CountingResource>();
    // The resource has no bytes yet, so this moves nothing; the 1000 bytes set next are charged to
    // category 10 directly.
    resource->SetCategory(10);
    resource->SetSize(1000);
    resource->SetCategory(12);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(10), base10);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(12), base12 + 1000);
    // Moving between categories shifts bytes without creating any, so the total grows by 1000 only
    // once.
    EXPECT_EQ(RenderResourceRegistry::TotalBytes64(), total + 1000);
    resource->SetCategory(12);
    resource->SetCategory(RxRenderResource::kCategoryCount);
    EXPECT_EQ(resource->GetCategory(), 12) << "the same category and one out of range change nothing";
    // The change is signed: 1000 - 400 leaves 600, and the category follows.
    resource->AddSize(-400);
    EXPECT_EQ(resource->GetSize(), 600u);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(12), base12 + 600);
    // Without this the release would only queue the resource, and its 600 bytes would still be
    // counted in the checks below.
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(resource);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(12), base12);
    EXPECT_EQ(RenderResourceRegistry::TotalBytes64(), total);
}

TEST_F(RenderResourceTest, TheTotalIsCountedIn64BitsAndShownSaturatedAt32) {
    const uint64_t total = RenderResourceRegistry::TotalBytes64();
    auto* big = EngineNew<CountingResource>();
    // 5 GiB is more than 32 bits can hold. Cut off it would read as 1 GiB, so the 32-bit total has
    // to stop at its maximum instead.
    big->SetSize(uint64_t(5) << 30);
    EXPECT_EQ(RenderResourceRegistry::TotalBytes64(), total + (uint64_t(5) << 30));
    EXPECT_EQ(RenderResourceRegistry::TotalBytes(), 0xFFFFFFFFu) << "saturated, not wrapped";
    big->SetSize(16);
    EXPECT_EQ(RenderResourceRegistry::TotalBytes64(), total + 16);
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(big);
    RenderResourceRegistry::Destroy();
    EXPECT_EQ(RenderResourceRegistry::TotalBytes(), 0u) << "no registry";
    // Put back because the clean-up after each test works on a registry.
    RenderResourceRegistry::Create();
}

TEST_F(RenderResourceTest, AResourceMadeDuringDeviceLossWaitsInList1AndIsToldNothing) {
    CountingResource* made = nullptr;
    auto* live = EngineNew<CountingResource>();
    // Makes this resource create another one inside its own loss handler and store the pointer in
    // made, so the live list grows while it is being walked.
    live->mpMakeOnLoss = &made;
    RenderResourceRegistry::NotifyDeviceLost();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(live->mLost, 1);
    EXPECT_EQ(made->mLost, 0) << "made during the walk, it is not walked";
    EXPECT_EQ(live->mMadeInList, 1) << "list 1 during the walk";
    EXPECT_EQ(made->GetStateList(), 0) << "list 0 after it";
    EXPECT_EQ(RenderResourceRegistry::ListCount(1), 0);
    RenderResourceRegistry::NotifyDeviceReset();
    EXPECT_EQ(live->mReset, 1);
    // By now the new resource has joined list 0, so the reset reaches it although the loss did
    // not.
    EXPECT_EQ(made->mReset, 1);

    // Released resources get neither notification.
    auto* released = EngineNew<CountingResource>();
    // Frame 99 is far ahead of the current frame 5. The resource stays on list 2 during both
    // notifications and is deleted when the test is cleaned up.
    released->SetLastUsedFrame(99);
    RxRenderResource::Release(released);
    RenderResourceRegistry::NotifyDeviceLost();
    RenderResourceRegistry::NotifyDeviceReset();
    EXPECT_EQ(released->mLost + released->mReset, 0);
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(made);
    RxRenderResource::Release(live);
}

// A notification may release any resource of the live list while it is walked: the next one (deleted at once
// without a frame manager, moved to the deferred list with one), or itself, as an effect binary reloading
// during a device loss does. The walk goes on with the resources still live, each told once.
TEST_F(RenderResourceTest, ANotificationMayReleaseTheResourcesTheWalkHasNotReached) {
    const struct Case {
        const char* what;
        bool frameManager, reset;
        int released; // of the four resources, the one the first releases
    } cases[] = {
        {"loss, the next, deleted at once", false, false, 1}, {"loss, the next, deferred", true, false, 1},
        {"reset, the next, deleted at once", false, true, 1}, {"reset, the next, deferred", true, true, 1},
        {"loss, itself, deleted at once", false, false, 0},   {"reset, the last, deferred", true, true, 3},
    };
    for (const Case& c : cases) {
        // Selects what the release inside the handler does: move the resource to list 2 when
        // running, or delete it on the spot when not.
        RenderFrameManager::SetRunning(c.frameManager);
        std::atomic<int> deletions{0};
        CountingResource* resources[4];
        for (CountingResource*& resource : resources) resource = EngineNew<CountingResource>(&deletions);
        // Resource 0 does the releasing from its own handler, so the walk loses either the entry
        // it stands on or one still ahead.
        resources[0]->mpReleaseOnNotify = resources[c.released];
        if (c.reset) RenderResourceRegistry::NotifyDeviceReset();
        else RenderResourceRegistry::NotifyDeviceLost();
        EXPECT_EQ(deletions.load(), c.frameManager ? 0 : 1) << c.what;
        for (int i = 0; i < 4; ++i) {
            // This one has already been deleted, so its pointer must not be read.
            if (i == c.released && !c.frameManager) continue;
            const int told = c.reset ? resources[i]->mReset : resources[i]->mLost;
            // A resource released before the walk gets to it is not told. In the last row 0, 1 and
            // 2 are told once and 3 is not. Resource 0 is exempt because it releases from within
            // the call that tells it.
            EXPECT_EQ(told, i == c.released && i != 0 ? 0 : 1) << c.what << ": resource " << i;
            EXPECT_EQ(resources[i]->GetStateList(), i == c.released ? 2 : 0) << c.what << ": resource " << i;
        }
        EXPECT_EQ(RenderResourceRegistry::ListCount(0), 3) << c.what;
        RenderFrameManager::SetRunning(false);
        // Deletes the one resource that may still wait on list 2. With the frame manager now off,
        // the other three go directly below, which makes four deletions in each case.
        RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        for (int i = 0; i < 4; ++i)
            if (i != c.released) RxRenderResource::Release(resources[i]);
        EXPECT_EQ(deletions.load(), 4) << c.what;
    }
}

TEST_F(RenderResourceTest, ResourcesOutlivingTheRegistryStandOnNoList) {
    auto* resource = EngineNew<CountingResource>();
    EXPECT_EQ(resource->GetStateList(), 0);
    // Destroying the registry does not delete the resources on its lists. It only takes them off,
    // and the owner can still release them afterwards.
    RenderResourceRegistry::Destroy();
    EXPECT_EQ(resource->GetStateList(), -1);
    RenderFrameManager::SetRunning(false);
    RxRenderResource::Release(resource);
    RenderResourceRegistry::Create();
    // Creating it a second time is allowed and must leave a registry standing.
    RenderResourceRegistry::Create();
    EXPECT_TRUE(RenderResourceRegistry::Exists());
}

TEST_F(RenderResourceTest, CategoryNames) {
    // 15 is the last category with a name. 16 and -1 lie outside and share the name of category 0.
    const std::pair<int32_t, const char*> cases[] = {{0, "Unknown"},       {1, "Render Target"}, {7, "Font Texture"},
                                                     {10, "Static Mesh"},  {15, "Effect Parameter"}, {16, "Unknown"},
                                                     {-1, "Unknown"}};
    for (const auto& [category, name] : cases) EXPECT_STREQ(RenderResourceCategoryName(category), name) << category;
}

TEST_F(RenderResourceTest, MipCountsStopAtTheFormatsBlockSize) {
    // The side that reaches its limit first ends the chain. ARGB8 at 256x64 counts 64, 32, 16, 8,
    // 4, 2, 1 for the height, so 7 levels. DXT5 stops at its block of 4 and gets 5, and PVRTC2 at
    // 64x64 stops at 8 and gets 4.
    struct Case {
        RxSurfaceFormat format;
        uint32_t width, height, levels;
    } cases[] = {
        {eSurface_DXT1, 4, 4, 1},    {eSurface_ARGB8, 256, 64, 7}, {eSurface_DXT5, 256, 64, 5}, {eSurface_DXT1, 8, 8, 2},
        {eSurface_ARGB8, 1, 1, 1},   {eSurface_PVRTC2, 64, 64, 4}, {eSurface_L8, 3, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MipCountForFormat(c.format, c.width, c.height), c.levels) << c.format << " " << c.width << "x" << c.height;
    uint32_t w = 0, h = 0;
    // Each level halves both sides, but no side falls below 1: 256 >> 7 is 2, while 64 >> 7 would
    // be 0.
    ComputeMipDimensions(256, 64, 7, w, h);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    ComputeMipDimensions(256, 64, 2, w, h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 16u);
}

// Loader threads make, size and release resources while the game thread hands releases on and the render
// thread deletes: every resource is deleted once and the counters come back.
TEST_F(RenderResourceTest, ThreadsMakingSizingAndReleasingResourcesLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::atomic<int> deletions{0};
    std::atomic<int> done{0};
    const int64_t base = RenderResourceRegistry::CategoryBytes(9);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                auto* resource = EngineNew<CountingResource>(&deletions);
                resource->SetCategory(9);
                resource->SetSize(64);
                // SetSize and AddSize together charge 128 bytes per resource, so an update lost
                // between threads would leave category 9 off its base.
                resource->AddSize(64);
                RxRenderResource::Release(resource);
            }
            done.fetch_add(1);
        });
    }
    std::atomic<bool> stop{false};
    // With the largest frame number no stamp can hold a resource back, so this thread deletes
    // whatever the hand-over has put on list 2.
    std::thread render([&] {
        ThreadContext context;
        ThreadContext::BeginEngineThread(&context, ThreadContext::kRenderIndex, 0);
        while (!stop.load()) RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        ThreadContext::EndEngineThread(&context);
    });
    // The game thread keeps handing releases over until every worker has finished.
    EXPECT_TRUE(WaitUntil([&] {
        ProcessOffThreadReleases();
        return done.load() == kThreads;
    }));
    for (std::thread& worker : workers) worker.join();
    // A worker may release its last resource after the hand-over in the wait above and before its
    // counter is read. One more hand-over after the join catches those.
    ProcessOffThreadReleases();
    // The render thread has to keep running until all 1200 resources are gone; stopping it earlier
    // could leave some on list 2.
    EXPECT_TRUE(WaitUntil([&] { return deletions.load() == kThreads * kPerThread; }));
    stop = true;
    render.join();
    EXPECT_EQ(deletions.load(), kThreads * kPerThread);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(9), base);
    for (int i = 0; i < RenderResourceRegistry::kListCount; ++i) EXPECT_EQ(RenderResourceRegistry::ListCount(i), 0) << i;
}

namespace {

// A resource whose own part takes a while to build and is torn down first: it counts every notification
// that reaches it while that part is not there.
class SlowResource : public RxRenderResource {
public:
    explicit SlowResource(std::atomic<int>* halfBuilt) : mpHalfBuilt(halfBuilt) {
        // The loop only takes time. It widens the gap between the end of the base constructor and
        // the moment this part is ready, so that a notification arriving too early is likely to
        // hit it.
        for (int i = 0; i < 2000; ++i) mSpin.fetch_add(1, std::memory_order_relaxed);
        mbBuilt.store(true, std::memory_order_release);
    }
    ~SlowResource() override {
        // Cleared before anything else, so a notification that arrives during the teardown is
        // counted as well.
        mbBuilt.store(false, std::memory_order_release);
        for (int i = 0; i < 2000; ++i) mSpin.fetch_add(1, std::memory_order_relaxed);
    }
    void OnDeviceLost() override { Check(); }
    void OnDeviceReset() override { Check(); }

private:
    void Check() {
        // The acquire pairs with the release store of the constructor: whoever sees true also sees
        // the finished object.
        if (!mbBuilt.load(std::memory_order_acquire)) mpHalfBuilt->fetch_add(1);
    }
    std::atomic<int>* mpHalfBuilt;
    std::atomic<bool> mbBuilt{false};
    std::atomic<int> mSpin{0};
};

} // namespace

// Loader threads build and delete resources while the game thread resets the device again and again: no
// notification reaches a resource whose own part is not built yet or already gone.
TEST_F(RenderResourceTest, ADeviceResetNeverReachesAHalfBuiltResource) {
    // With the frame manager off, Release deletes on the loader thread itself, so destructors run
    // at the same time as the notification walks, not just constructors.
    RenderFrameManager::SetRunning(false);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    std::atomic<int> halfBuilt{0};
    std::atomic<int> done{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t) {
        loaders.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) RxRenderResource::Release(EngineNew<SlowResource>(&halfBuilt));
            done.fetch_add(1);
        });
    }
    int resets = 0;
    while (done.load() < kThreads) {
        RenderResourceRegistry::NotifyDeviceLost();
        RenderResourceRegistry::NotifyDeviceReset();
        ++resets;
    }
    for (std::thread& loader : loaders) loader.join();
    // Without at least one reset during the loading, a count of 0 would prove nothing.
    EXPECT_GT(resets, 0);
    EXPECT_EQ(halfBuilt.load(), 0);
    for (int i = 0; i < RenderResourceRegistry::kListCount; ++i) EXPECT_EQ(RenderResourceRegistry::ListCount(i), 0) << i;

    // A resource built in place stands on no list until its creation step.
    SlowResource inPlace(&halfBuilt);
    EXPECT_EQ(inPlace.GetStateList(), -1);
    inPlace.PublishAfterConstruction();
    // Publishing again must change nothing; a second entry would make the count of list 0 come out
    // as 2.
    inPlace.PublishAfterConstruction();
    EXPECT_EQ(inPlace.GetStateList(), 0);
    EXPECT_EQ(RenderResourceRegistry::ListCount(0), 1);
}
