// The render thread and its frame queue: frame numbers, nesting, idle frames, retries of frames whose updates
// fell short, waits for idle, and the switch between threaded and in-place execution.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxRenderResource.h"
#include "render/FrameGraphTestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gReclaims{0};
void CountReclaim(uint64_t, uint64_t) { gReclaims.fetch_add(1); }

// Fails its first runs, reporting a shortfall each time.
class FailingCommand : public RenderResourceCommand {
public:
    explicit FailingCommand(int32_t failures) : mFailures(failures) {}
    bool Execute(uint32_t, RxRenderResource*) override {
        if (mFailures.load() > 0) {
            mFailures.fetch_sub(1);
            RenderShortfall::AddHeap(1024);
            return false;
        }
        return true;
    }
    std::atomic<int32_t> mFailures;
};

class FrameManagerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        RenderResourceRegistry::Create();
        RenderFrameManager::SetReclaimFunction(&CountReclaim);
        RenderThreadStart();
        SetRenderMultithreaded(GetParam());
        mBase = RenderFrameManager::CurrentFrameNumber();
    }
    void TearDown() override {
        RenderThreadStop();
        SetRenderMultithreaded(true);
        RenderFrameManager::SetReclaimFunction(nullptr);
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(std::numeric_limits<uint64_t>::max());
        RenderResourceRegistry::Destroy();
    }
    // Opens the graph of the frame being built and adds a step that records the frame's mark.
    void Mark(int32_t mark) {
        ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
        ASSERT_TRUE(rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [this, mark] {
            std::lock_guard<std::mutex> lock(mMutex);
            mOrder.push_back(mark);
        }));
    }
    std::vector<int32_t> Order() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOrder;
    }
    // Hands retried frames back until every frame ran.
    bool Drain(size_t expected) {
        return WaitUntil([&] {
            RenderFrameManager::FlushPending();
            RenderThreadWaitIdle();
            return Order().size() >= expected;
        });
    }

    uint64_t mBase = 0;
    std::mutex mMutex;
    std::vector<int32_t> mOrder;
};

TEST(FrameManagerAbsent, EverythingReturnsAtOnce) {
    ASSERT_EQ(RenderFrameManager::Get(), nullptr);
    RenderFrameManager::SubmitFrame();
    RenderFrameManager::SubmitIdleFrame();
    RenderFrameManager::FlushPending();
    RenderThreadWaitIdle();
    EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), 0u);
    EXPECT_FALSE(RenderFrameManager::BeginFrameGraph());
    EXPECT_EQ(RenderFrameManager::CurrentUpdateQueue(), nullptr);
    EXPECT_FALSE(RenderFrameManager::IsMultithreaded());
}

TEST_P(FrameManagerTest, FramesAreNumberedAndRunInSubmissionOrder) {
    EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), mBase);
    for (int32_t k = 0; k < 7; ++k) {
        Mark(k);
        RenderFrameManager::SubmitFrame();
        EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), mBase + uint64_t(k) + 1);
    }
    RenderThreadWaitIdle();
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_P(FrameManagerTest, NestedGraphsStackUpToThreeFrames) {
    const uint64_t number = RenderFrameManager::CurrentFrameNumber();
    const struct {
        bool opened;
        int32_t top;
    } kOpens[] = {{true, 0}, {true, 1}, {true, 2}, {false, 2}};
    for (const auto& open : kOpens) {
        EXPECT_EQ(RenderFrameManager::BeginFrameGraph(), open.opened);
        EXPECT_EQ(RenderFrameManager::Get()->GetStackTop(), open.top);
        EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), number) << "nested frames share the number";
    }
    if (!GetParam()) return; // In place, a nested frame stays at the top.
    RenderFrameManager::SubmitFrame();
    RenderFrameManager::SubmitFrame();
    EXPECT_EQ(RenderFrameManager::Get()->GetStackTop(), 0);
    RenderFrameManager::SubmitFrame();
    EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), number + 1);
}

TEST_P(FrameManagerTest, AFailedFlushIsRetriedBeforeNewerFramesInOrder) {
    gReclaims = 0;
    auto* command = EngineNew<FailingCommand>(2);
    RxRenderResource* target = EngineNew<RxRenderResource>();
    Mark(0);
    RenderFrameManager::CurrentUpdateQueue()->AddCommand(target, command, 0, true);
    RenderFrameManager::SubmitFrame();
    Mark(1);
    RenderFrameManager::SubmitFrame();
    Mark(2);
    RenderFrameManager::SubmitFrame();
    if (GetParam()) {
        ASSERT_TRUE(Drain(3));
        EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_GT(gReclaims.load(), 0);
        EXPECT_GE(RenderFrameManager::Get()->GetRetriedFrames(), 2u);
    } else {
        // In place, the frame that fell short is dropped with its updates.
        EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2}));
    }
    RxRenderResource::Release(target);
}

TEST_P(FrameManagerTest, AnIdleFrameIsDroppedWhileBothOtherFramesAreQueued) {
    if (!GetParam()) GTEST_SKIP() << "nothing is queued in place";
    std::atomic<bool> gate{false}, started{false};
    ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
    ASSERT_TRUE(rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [&] {
        started = true;
        while (!gate.load()) std::this_thread::yield();
    }));
    RenderFrameManager::SubmitFrame();
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    RenderFrameManager::SubmitFrame();
    // One frame executes (held at the gate), one is queued, the third is being built.
    RenderFrameManager* manager = RenderFrameManager::Get();
    EXPECT_EQ(manager->GetListCount(RenderFrameManager::eList_Free), 0);
    RenderFrameManager::SubmitIdleFrame();
    EXPECT_EQ(manager->GetListCount(RenderFrameManager::eList_Queued), 1) << "the idle frame was not queued";
    gate = true;
    RenderThreadWaitIdle();
    EXPECT_EQ(manager->GetInFlightCount(), 0);
}

// A resource the game thread lets go of while frames that draw with it are still queued (or being built) is
// deleted only after they ran, in place or threaded, from the game thread or a loader thread.
TEST_P(FrameManagerTest, AReleasedResourceOutlivesTheFramesThatDrawWithIt) {
    struct Watched : RxRenderResource {
        explicit Watched(std::atomic<int>& deletions) : mDeletions(deletions) {}
        ~Watched() override { mDeletions.fetch_add(1); }
        std::atomic<int>& mDeletions;
    };
    for (const bool fromLoader : {false, true}) {
        std::atomic<int> deletions{0};
        // In place the gate is open: the frame runs where it is submitted.
        std::atomic<bool> gate{!GetParam()}, started{false};
        std::atomic<int> seenDeleted{-1};
        auto* resource = EngineNew<Watched>(deletions);
        // The frame before holds the thread that draws at a gate, so the next waits in the queue.
        ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
        ASSERT_TRUE(rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(), [&] {
            started = true;
            while (!gate.load()) std::this_thread::yield();
        }));
        RenderFrameManager::SubmitFrame();
        if (GetParam()) {
            ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        }
        ASSERT_TRUE(RenderFrameManager::BeginFrameGraph());
        ASSERT_TRUE(rendertest::AddCallbackDraw(*RenderFrameManager::CurrentSceneList(),
                                                [&] { seenDeleted = deletions.load(); }));
        if (fromLoader) {
            std::thread loader([resource] {
                ThreadContext context;
                ThreadContext::BeginEngineThread(&context, ThreadContext::kPoolIndex, 0);
                RxRenderResource::Release(resource);
                ThreadContext::EndEngineThread(&context);
            });
            loader.join();
        } else {
            RxRenderResource::Release(resource);
        }
        RenderFrameManager::SubmitFrame();
        gate = true;
        RenderThreadWaitIdle();
        EXPECT_EQ(seenDeleted.load(), 0) << "the frame drew with a deleted resource" << (fromLoader ? " (loader)" : "");
        // Frames built after the release let it go.
        for (int i = 0; i < 3 && deletions.load() == 0; ++i) {
            RenderFrameManager::SubmitFrame();
            RenderThreadWaitIdle();
        }
        EXPECT_EQ(deletions.load(), 1);
    }
}

// Frames that fall short while newer ones are being submitted: however the two threads interleave, every
// frame runs once and in submission order.
TEST_P(FrameManagerTest, RetriedFramesNeverFallBehindNewerOnes) {
    if (!GetParam()) GTEST_SKIP() << "frames that fall short in place are dropped";
    RxRenderResource* target = EngineNew<RxRenderResource>();
    constexpr int32_t kFrames = 600;
    for (int32_t mark = 0; mark < kFrames; ++mark) {
        Mark(mark);
        if (mark % 3 == 0)
            RenderFrameManager::CurrentUpdateQueue()->AddCommand(target, EngineNew<FailingCommand>(1), 0, true);
        RenderFrameManager::SubmitFrame();
    }
    ASSERT_TRUE(Drain(kFrames));
    const std::vector<int32_t> order = Order();
    ASSERT_EQ(order.size(), size_t(kFrames));
    for (int32_t mark = 0; mark < kFrames; ++mark) ASSERT_EQ(order[size_t(mark)], mark);
    RxRenderResource::Release(target);
}

TEST_P(FrameManagerTest, WaitingOffTheMainThreadReturns) {
    std::thread other([] {
        ThreadContext context;
        ThreadContext::BeginEngineThread(&context, ThreadContext::kPoolIndex, 0);
        RenderThreadWaitIdle();
        ThreadContext::EndEngineThread(&context);
    });
    other.join();
    EXPECT_EQ(RenderFrameManager::Get()->GetBusyCount(), 0);
}

// Submits, nests, retries, releases resources from other threads and switches modes many times.
TEST_P(FrameManagerTest, StressSubmitsRetriesReleasesAndSwitches) {
    std::atomic<bool> stop{false};
    std::atomic<int> released{0};
    std::vector<std::thread> workers;
    for (int32_t w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            // Pool threads: their releases wait for the game thread.
            ThreadContext context;
            ThreadContext::BeginEngineThread(&context, ThreadContext::kPoolIndex, 0);
            // A bounded share each: the frames free what is released, and a slow machine must not drown them.
            for (int32_t made = 0; made < 2000 && !stop.load(); ++made) {
                RxRenderResource::Release(EngineNew<RxRenderResource>());
                released.fetch_add(1);
                std::this_thread::yield();
            }
            ThreadContext::EndEngineThread(&context);
        });
    RxRenderResource* target = EngineNew<RxRenderResource>();
    int32_t marks = 0;
    for (int32_t i = 0; i < 300; ++i) {
        Mark(marks++);
        if (i % 7 == 0)
            RenderFrameManager::CurrentUpdateQueue()->AddCommand(target, EngineNew<FailingCommand>(1), 0, true);
        if (i % 11 == 0 && RenderFrameManager::IsMultithreaded()) {
            Mark(marks++); // nested
            RenderFrameManager::SubmitFrame();
        }
        if (i % 5 == 0) RenderFrameManager::SubmitIdleFrame();
        if (i % 13 == 0) RenderFrameManager::SubmitDeferredDeletesFrame();
        RenderFrameManager::SubmitFrame();
        if (i % 50 == 49) SetRenderMultithreaded(!RenderFrameManager::IsMultithreaded());
    }
    stop = true;
    for (std::thread& worker : workers) worker.join();
    SetRenderMultithreaded(GetParam());
    WaitUntil([&] {
        RenderFrameManager::FlushPending();
        RenderThreadWaitIdle();
        return RenderFrameManager::Get()->GetListCount(RenderFrameManager::eList_Retry) == 0 &&
               RenderFrameManager::Get()->GetInFlightCount() == 0;
    });
    EXPECT_EQ(RenderFrameManager::Get()->GetInFlightCount(), 0);
    EXPECT_GT(released.load(), 0);
    EXPECT_GE(Order().size(), 250u);
    RxRenderResource::Release(target);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameManagerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "InPlace"; });

} // namespace
