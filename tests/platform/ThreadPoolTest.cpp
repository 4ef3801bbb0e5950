#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/stream/DataStreamContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pool made for one test and always destroyed, so that no worker outlives it.
struct PoolDeleter {
    void operator()(ThreadPool* pool) const { delete pool; }
};
using PoolHolder = std::unique_ptr<ThreadPool_Default, PoolDeleter>;

PoolHolder MakePool(const char* name, int32_t threads) {
    PoolHolder pool(new ThreadPool_Default(name));
    if (pool) pool->SetThreadCount(threads);
    return pool;
}

// Records the order in which items run.
struct OrderLog {
    std::mutex mLock;
    std::vector<int> mOrder;
    void Add(int value) {
        std::lock_guard<std::mutex> hold(mLock);
        mOrder.push_back(value);
    }
};

struct LoggedItem {
    OrderLog* mpLog;
    int mValue;
    static void Run(void* self) {
        auto* item = static_cast<LoggedItem*>(self);
        item->mpLog->Add(item->mValue);
    }
};

// Holds a worker until the gate opens.
struct GateItem {
    Event mStarted{false};
    Event mGate{false};
    std::atomic<bool> mbFinished{false};
    static void Run(void* self) {
        auto* gate = static_cast<GateItem*>(self);
        gate->mStarted.Set();
        gate->mGate.Wait();
        gate->mbFinished.store(true, std::memory_order_release);
    }
};

struct Counter {
    std::atomic<int32_t> mCount{0};
    static void Run(void* self) { static_cast<Counter*>(self)->mCount.fetch_add(1, std::memory_order_acq_rel); }
};

} // namespace

TEST(ThreadPool, PoolsAreSizedForTheProcessorCount) {
    struct Case {
        uint32_t mProcessors;
        int32_t mCounts[ThreadPool::kPoolCount];
    };
    const Case cases[] = {
        {1, {2, 1, 5, 2}},
        {2, {2, 1, 5, 2}},
        {3, {3, 2, 5, 2}},
    };
    const char* const names[ThreadPool::kPoolCount] = {"CPU", "Load", "IO", "HTTP"};
    const int32_t scratch[ThreadPool::kPoolCount] = {0x63000, 0x20000, 0x4000, 0x4000};
    for (const Case& c : cases) {
        ThreadPool::CreatePools(c.mProcessors);
        for (int32_t i = 0; i < ThreadPool::kPoolCount; ++i) {
            auto* pool = static_cast<ThreadPool_Default*>(ThreadPool::Get(i));
            ASSERT_NE(pool, nullptr);
            EXPECT_EQ(pool->GetName(), names[i]);
            EXPECT_EQ(pool->GetThreadCount(), c.mCounts[i]) << names[i] << " on " << c.mProcessors;
            EXPECT_EQ(pool->GetCreatedThreadCount(), c.mCounts[i]);
            EXPECT_EQ(pool->GetScratchStackSize(), scratch[i]);
            EXPECT_EQ(pool->GetPoolValue(), 1);
        }
        ThreadPool::DestroyPools();
        for (int32_t i = 0; i < ThreadPool::kPoolCount; ++i) EXPECT_EQ(ThreadPool::Get(i), nullptr);
    }
    EXPECT_EQ(ThreadPool::Get(-1), nullptr);
    EXPECT_EQ(ThreadPool::Get(4), nullptr);
}

// Start-up sizes the pools by what the platform object reports; one that reports nothing counts as one
// processor.
TEST(ThreadPool, StartUpSizesThePoolsByThePlatformsProcessorCount) {
    class CountingPlatform final : public OxPlatform {
    public:
        explicit CountingPlatform(uint32_t processors) : mProcessors(processors) { SetInstance(this); }
        ~CountingPlatform() override { SetInstance(nullptr); }
        void GetDeviceInfo(DeviceInfo& info) override {
            if (mProcessors) info.mProcessorCount = mProcessors;
        }
        uint32_t mProcessors;
    };
    ASSERT_EQ(OxPlatform::Get(), nullptr);
    struct Case {
        uint32_t mReported; // 0: the platform leaves the count alone
        int32_t mCpu, mLoad;
    };
    for (const Case& c : {Case{0, 2, 1}, Case{6, 6, 5}}) {
        CountingPlatform platform(c.mReported);
        ThreadPool::CreatePools();
        ASSERT_NE(ThreadPool::Get(ThreadPool::ePool_CPU), nullptr);
        EXPECT_EQ(ThreadPool::Get(ThreadPool::ePool_CPU)->GetThreadCount(), c.mCpu) << c.mReported;
        EXPECT_EQ(ThreadPool::Get(ThreadPool::ePool_Load)->GetThreadCount(), c.mLoad) << c.mReported;
        ThreadPool::DestroyPools();
    }
}

TEST(ThreadPool, WorkersAreEngineThreadsOfThePool) {
    PoolHolder pool(new ThreadPool_Default("CPU"));
    ASSERT_NE(pool, nullptr);
    pool->SetScratchStackSize(0x6000);
    EXPECT_TRUE(pool->SetThreadCount(2));
    pool->SetScratchStackSize(0x8000);
    EXPECT_TRUE(pool->SetThreadCount(3)); // only the third worker gets the new size
    ASSERT_EQ(pool->GetCreatedThreadCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const Thread* thread = pool->GetThread(i);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->Name(), String::Format("ThreadPool_CPU_%d", i));
        EXPECT_EQ(thread->ContextIndex(), ThreadContext::kPoolIndex);
        EXPECT_EQ(thread->WordA(), 2);
        EXPECT_EQ(thread->WordB(), i);
        EXPECT_EQ(thread->StackSize(), ThreadPool_Default::kWorkerStackSize);
    }
    EXPECT_EQ(pool->GetThread(1)->ScratchSize(), 0x6000u);
    EXPECT_EQ(pool->GetThread(2)->ScratchSize(), 0x8000u);

    // On a worker: the pool is known, the context is a pool thread's, the scratch stack is there, and so is
    // the page cache each worker makes for itself when it starts.
    struct Probe {
        ThreadPool* mpSeen = nullptr;
        int32_t mIndex = 0;
        uint32_t mScratchFree = 0;
        bool mbPageCache = false;
        Event mDone{false};
        static void Run(void* self) {
            auto* probe = static_cast<Probe*>(self);
            probe->mpSeen = ThreadPool::CurrentWorkerPool();
            probe->mIndex = ThreadContext::Index();
            probe->mScratchFree = ScratchStack::FreeSize();
            probe->mbPageCache = GetContainerPageCache() != nullptr;
            probe->mDone.Set();
        }
    } probe;
    ASSERT_TRUE(pool->QueueWorkItem(&Probe::Run, &probe));
    probe.mDone.Wait();
    EXPECT_EQ(probe.mpSeen, pool.get());
    EXPECT_EQ(probe.mIndex, ThreadContext::kPoolIndex);
    EXPECT_GT(probe.mScratchFree, 0u);
    EXPECT_TRUE(probe.mbPageCache);
    EXPECT_EQ(ThreadPool::CurrentWorkerPool(), nullptr);
}

TEST(ThreadPool, BatchRunsInOrderBehindQueuedItems) {
    PoolHolder pool = MakePool("Load", 1);
    GateItem gate;
    ASSERT_TRUE(pool->QueueWorkItem(&GateItem::Run, &gate));
    gate.mStarted.Wait();

    OrderLog log;
    LoggedItem x{&log, 'X'}, a{&log, 'A'}, b{&log, 'B'}, c{&log, 'C'};
    ASSERT_TRUE(pool->QueueWorkItem(&LoggedItem::Run, &x));
    WorkItemList batch;
    ASSERT_TRUE(pool->AddToBatch(batch, &LoggedItem::Run, &a));
    ASSERT_TRUE(pool->AddToBatch(batch, &LoggedItem::Run, &b));
    ASSERT_TRUE(pool->AddToBatch(batch, &LoggedItem::Run, &c));
    EXPECT_EQ(batch.mCount, 3);
    EXPECT_EQ(pool->GetQueuedCount(), 1); // a batch is the caller's until queued
    pool->QueueBatch(batch);
    EXPECT_EQ(batch.mCount, 0);
    EXPECT_EQ(batch.mpOldest, nullptr);
    EXPECT_EQ(batch.mpNewest, nullptr);
    EXPECT_EQ(pool->GetQueuedCount(), 4);

    gate.mGate.Set();
    pool.reset(); // drains the queue
    EXPECT_EQ(log.mOrder, (std::vector<int>{'X', 'A', 'B', 'C'}));
}

TEST(ThreadPool, EmptyBatchChangesNothing) {
    PoolHolder pool = MakePool("IO", 1);
    WorkItemList empty;
    pool->QueueBatch(empty);
    EXPECT_EQ(pool->GetQueuedCount(), 0);

    // No stray wake-up was added: a barrier still parks and releases exactly the workers.
    pool->SuspendWorkers();
    Counter counter;
    ASSERT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
    EXPECT_EQ(pool->GetQueuedCount(), 1);
    pool->ResumeWorkers();
    pool.reset();
    EXPECT_EQ(counter.mCount.load(), 1);
}

TEST(ThreadPool, DiscardedBatchGivesItsItemsBack) {
    PoolHolder pool = MakePool("IO", 1);
    Counter counter;
    WorkItemList batch;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool->AddToBatch(batch, &Counter::Run, &counter));
    ThreadPool::DiscardBatch(batch);
    EXPECT_EQ(batch.mCount, 0);
    pool.reset();
    EXPECT_EQ(counter.mCount.load(), 0);
}

TEST(ThreadPool, SuspendWaitsForRunningItemsAndHoldsNewOnes) {
    PoolHolder pool = MakePool("Load", 2);
    GateItem first, second;
    ASSERT_TRUE(pool->QueueWorkItem(&GateItem::Run, &first));
    ASSERT_TRUE(pool->QueueWorkItem(&GateItem::Run, &second));
    first.mStarted.Wait();
    second.mStarted.Wait();
    EXPECT_EQ(pool->GetIdleThreadCount(), 0);

    std::atomic<bool> parked{false};
    Thread::Settings settings;
    settings.mName = "Suspender";
    struct Suspend {
        ThreadPool* mpPool;
        std::atomic<bool>* mpParked;
        static void Run(void* self) {
            auto* s = static_cast<Suspend*>(self);
            s->mpPool->SuspendWorkers();
            s->mpParked->store(true, std::memory_order_release);
        }
    } suspend{pool.get(), &parked};
    settings.mpEntry = &Suspend::Run;
    settings.mpUserData = &suspend;
    Thread* suspender = Thread::Create(settings);
    ASSERT_NE(suspender, nullptr);

    Thread::SleepMs(20);
    EXPECT_FALSE(parked.load(std::memory_order_acquire)); // both workers are still busy
    first.mGate.Set();
    Thread::SleepMs(20);
    EXPECT_FALSE(parked.load(std::memory_order_acquire)); // one is still busy
    second.mGate.Set();
    suspender->Join();
    delete suspender;
    EXPECT_TRUE(parked.load());
    EXPECT_TRUE(first.mbFinished.load());
    EXPECT_TRUE(second.mbFinished.load());
    EXPECT_EQ(pool->GetIdleThreadCount(), 2);

    // Items queued while parked wait for the release.
    Counter counter;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
    Thread::SleepMs(20);
    EXPECT_EQ(counter.mCount.load(), 0);
    EXPECT_EQ(pool->GetQueuedCount(), 10);
    pool->ResumeWorkers();
    pool.reset();
    EXPECT_EQ(counter.mCount.load(), 10);
}

TEST(ThreadPool, LowerThreadCountKeepsEveryWorker) {
    PoolHolder pool = MakePool("CPU", 3);
    EXPECT_TRUE(pool->SetThreadCount(1));
    EXPECT_EQ(pool->GetThreadCount(), 1);
    EXPECT_EQ(pool->GetCreatedThreadCount(), 3);
    EXPECT_EQ(pool->GetIdleThreadCount(), 1);

    // The barrier parks all three workers, not only the target's one.
    pool->SuspendWorkers();
    Counter counter;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
    Thread::SleepMs(20);
    EXPECT_EQ(counter.mCount.load(), 0);
    pool->ResumeWorkers();

    EXPECT_TRUE(pool->SetThreadCount(4));
    EXPECT_EQ(pool->GetCreatedThreadCount(), 4);
    pool.reset();
    EXPECT_EQ(counter.mCount.load(), 6);
}

TEST(ThreadPool, BarrierOnAPoolWithoutWorkersReturns) {
    PoolHolder pool(new ThreadPool_Default("HTTP"));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetCreatedThreadCount(), 0);
    pool->SuspendWorkers();
    pool->ResumeWorkers();
}

TEST(ThreadPool, DestroyRunsEveryQueuedItem) {
    Counter counter;
    {
        GateItem gate; // outlives the pool: its worker may still be inside the gate's events
        PoolHolder pool = MakePool("IO", 2);
        ASSERT_TRUE(pool->QueueWorkItem(&GateItem::Run, &gate));
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
        gate.mGate.Set();
    }
    EXPECT_EQ(counter.mCount.load(), 100);
}

TEST(ThreadPool, ADrainLimitDropsWhatIsStillQueuedWhenItRunsOut) {
    // The message is the sign that the pool gave up waiting; the worker is still held by the gate then.
    struct Watcher {
        Event mDropped{false};
        std::string mText;
        void OnLine(const ConsoleLineBuffer::Line& line) {
            if (std::string(line.Text()).find("dropped") == std::string::npos) return;
            mText = line.Text();
            mDropped.Set();
        }
    } watcher;
    ConsoleBase console;
    console.mbEchoToStderr = false;
    console.mListeners.Add(NewMethod(&watcher, &Watcher::OnLine));
    ConsoleBase* previous = ConsoleBase::Instance();
    ConsoleBase::SetInstance(&console);

    Counter counter;
    GateItem gate;
    PoolHolder pool = MakePool("IO", 1);
    ASSERT_TRUE(pool->QueueWorkItem(&GateItem::Run, &gate));
    gate.mStarted.Wait();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
    pool->SetShutdownDrainLimit(20);
    std::thread destroyer([&] { pool.reset(); });
    watcher.mDropped.Wait();
    gate.mGate.Set();
    destroyer.join();

    EXPECT_TRUE(gate.mbFinished.load()) << "the running item was waited for";
    EXPECT_EQ(counter.mCount.load(), 0) << "the queued ones were dropped unrun";
    EXPECT_NE(watcher.mText.find("\"IO\": 10 queued items dropped"), std::string::npos) << watcher.mText;
    ConsoleBase::SetInstance(previous);
}

TEST(ThreadPool, DestroyingAParkedPoolReleasesAndDrainsIt) {
    Counter counter;
    {
        PoolHolder pool = MakePool("Load", 2);
        pool->SuspendWorkers();
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
    }
    EXPECT_EQ(counter.mCount.load(), 5);
}

TEST(ThreadPool, WorkerCannotParkItsOwnPool) {
    PoolHolder pool = MakePool("CPU", 1);
    struct SelfPark {
        ThreadPool* mpPool;
        Event mDone{false};
        static void Run(void* self) {
            auto* s = static_cast<SelfPark*>(self);
            s->mpPool->SuspendWorkers(); // refused, not a deadlock
            s->mpPool->ResumeWorkers();
            s->mDone.Set();
        }
    } selfPark{pool.get()};
    ASSERT_TRUE(pool->QueueWorkItem(&SelfPark::Run, &selfPark));
    selfPark.mDone.Wait();
}

// With no WorkItem to be had, queueing answers false and leaves everything as it was: nothing is queued,
// nobody is woken, a batch keeps what it held. The caller still holds the work and can do it another way.
TEST(ThreadPool, QueueingReportsFailureWhenNoItemCanBeHad) {
    static std::atomic<int32_t> sAllowed{0};
    struct GateOff {
        ~GateOff() { ThreadPool::SetWorkItemAllocGate(nullptr); }
    } gateOff;
    ThreadPool::SetWorkItemAllocGate([] { return sAllowed.fetch_sub(1, std::memory_order_acq_rel) > 0; });

    PoolHolder pool = MakePool("CPU", 1);
    Counter counter;
    sAllowed = 0;
    EXPECT_FALSE(pool->QueueWorkItem(&Counter::Run, &counter));
    EXPECT_EQ(pool->GetQueuedCount(), 0);

    // Two items fit, the third does not; the batch keeps its two, in order.
    OrderLog log;
    LoggedItem a{&log, 'A'}, b{&log, 'B'}, c{&log, 'C'};
    WorkItemList batch;
    sAllowed = 2;
    EXPECT_TRUE(pool->AddToBatch(batch, &LoggedItem::Run, &a));
    EXPECT_TRUE(pool->AddToBatch(batch, &LoggedItem::Run, &b));
    EXPECT_FALSE(pool->AddToBatch(batch, &LoggedItem::Run, &c));
    EXPECT_EQ(batch.mCount, 2);
    ASSERT_NE(batch.mpNewest, nullptr);
    EXPECT_EQ(batch.mpNewest->mpUserData, &b);
    EXPECT_EQ(batch.mpNewest->mpNewer, nullptr);

    // No stray wake-up was added by the refusals: the barrier parks and releases exactly the workers.
    pool->SuspendWorkers();
    pool->QueueBatch(batch);
    EXPECT_EQ(pool->GetQueuedCount(), 2);
    pool->ResumeWorkers();

    ThreadPool::SetWorkItemAllocGate(nullptr);
    EXPECT_TRUE(pool->QueueWorkItem(&Counter::Run, &counter));
    pool.reset();
    EXPECT_EQ(counter.mCount.load(), 1);
    EXPECT_EQ(log.mOrder, (std::vector<int>{'A', 'B'}));
}

// Items that queue more items, on their own pool and on another, while producers on several threads queue
// and a controller parks and releases the pool. Every item runs exactly once.
TEST(ThreadPool, StressQueueingFromManyThreads) {
    PoolHolder pool = MakePool("CPU", 3);
    PoolHolder other = MakePool("IO", 2);

    struct Chain {
        ThreadPool* mpPool;
        ThreadPool* mpOther;
        std::atomic<int32_t> mRuns{0};
        static void Leaf(void* self) { static_cast<Chain*>(self)->mRuns.fetch_add(1, std::memory_order_acq_rel); }
        static void Root(void* self) {
            auto* chain = static_cast<Chain*>(self);
            chain->mRuns.fetch_add(1, std::memory_order_acq_rel);
            chain->mpPool->QueueWorkItem(&Chain::Leaf, chain);
            chain->mpOther->QueueWorkItem(&Chain::Leaf, chain);
        }
    } chain{pool.get(), other.get()};

    constexpr int kProducers = 3;
    constexpr int kRootsEach = 400;
    struct Producer {
        ThreadPool* mpPool;
        Chain* mpChain;
        static void Run(void* self) {
            auto* producer = static_cast<Producer*>(self);
            for (int i = 0; i < kRootsEach; ++i) {
                if (i % 8 == 0) {
                    WorkItemList batch;
                    for (int j = 0; j < 4; ++j) producer->mpPool->AddToBatch(batch, &Chain::Root, producer->mpChain);
                    producer->mpPool->QueueBatch(batch);
                    i += 3;
                } else {
                    producer->mpPool->QueueWorkItem(&Chain::Root, producer->mpChain);
                }
            }
        }
    } producer{pool.get(), &chain};

    Thread* threads[kProducers] = {};
    for (int i = 0; i < kProducers; ++i) {
        Thread::Settings settings;
        settings.mName = String::Format("Producer%d", i);
        settings.mpEntry = &Producer::Run;
        settings.mpUserData = &producer;
        threads[i] = Thread::Create(settings);
        ASSERT_NE(threads[i], nullptr);
    }
    for (int i = 0; i < 5; ++i) {
        pool->SuspendWorkers();
        pool->ResumeWorkers();
    }
    for (Thread* thread : threads) {
        thread->Join();
        delete thread;
    }
    pool.reset();  // drains the roots, whose leaves go to both pools
    other.reset();
    EXPECT_EQ(chain.mRuns.load(), kProducers * kRootsEach * 3);
}
