#pragma once

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/Semaphore.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WorkerPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class Thread;

// The engine's worker pools (WorkerPool, in core, is their interface): made at start-up, entered into core's
// table of pools, drained and joined at shutdown.
class ThreadPool : public WorkerPool {
public:
    // Engine start-up: makes the four pools sized for the machine's processors.
    static void CreatePools();
    static void CreatePools(uint32_t processorCount);
    // Engine shutdown: each pool drains its queue and joins its workers. With a drain limit, work still
    // queued after that many milliseconds is dropped unrun (with a console message), so that shutdown never
    // waits on a queue that does not empty; the item a worker is running is still waited for.
    static void DestroyPools(uint32_t drainLimitMs = 0);
    // Null for an index outside 0 to 3 or a pool not made.
    static ThreadPool* Get(int32_t index) { return static_cast<ThreadPool*>(WorkerPool::Get(index)); }
    // The pool whose worker runs the calling thread; null on any other thread.
    static ThreadPool* CurrentWorkerPool() { return static_cast<ThreadPool*>(WorkerPool::CurrentWorkerPool()); }

    // Gives back the items of a batch that will not be queued; the list ends empty.
    static void DiscardBatch(WorkItemList& list);

    // Asked before every WorkItem is taken: false stands for a memory pool with nothing left, so that tests
    // can prove what callers do when queueing fails. Null (the default) asks nothing.
    using WorkItemAllocGate = bool (*)();
    static void SetWorkItemAllocGate(WorkItemAllocGate gate);

    static void* operator new(size_t size) noexcept { return EngineOperatorNew(size); }
    static void operator delete(void* block) noexcept { EngineOperatorDelete(block); }
};

// The pool implementation.
//
// Wake-ups: every queued item, every barrier place and every shutdown place adds one to the wake-up count;
// a worker takes one before it looks for work, sleeping on the semaphore only when the count went negative.
// So a worker that is woken always finds what it was woken for.
class ThreadPool_Default final : public ThreadPool {
public:
    static constexpr uint32_t kWorkerStackSize = 0x20000;

    // No thread is made until SetThreadCount.
    explicit ThreadPool_Default(const char* name);
    // Runs every queued item, then ends and joins the workers.
    ~ThreadPool_Default() override;

    int32_t GetIdleThreadCount() override;
    int32_t GetPoolValue() override;
    int32_t GetThreadCount() override;
    bool SetPoolValue(int32_t value) override;
    bool SetThreadCount(int32_t count) override;
    void SetScratchStackSize(int32_t bytes) override;
    bool AddToBatch(WorkItemList& list, WorkFunction callback, void* userData) override;
    bool QueueWorkItem(WorkFunction callback, void* userData) override;
    void QueueBatch(WorkItemList& list) override;
    void SuspendWorkers() override;
    void ResumeWorkers() override;

    const String& GetName() const { return mName; }
    // Workers made so far.
    int32_t GetCreatedThreadCount();
    int32_t GetScratchStackSize() const { return mScratchStackSize.load(std::memory_order_relaxed); }
    int32_t GetQueuedCount();
    const Thread* GetThread(int32_t index);
    // How long the destructor lets the workers drain the queue (0: until it is empty).
    void SetShutdownDrainLimit(uint32_t milliseconds) { mDrainLimitMs = milliseconds; }

private:
    static void WorkerMain(void* pool);
    void RunWorker();
    void AddWakeUps(int32_t count);
    void TakeWakeUp();
    // True when the calling worker took a barrier place (and has been through the barrier).
    bool PassBarrier();
    // Takes every queued item off the queue and gives it back unrun; answers how many.
    int32_t DropQueued();

    String mName;
    std::atomic<int32_t> mPoolValue{1};
    std::atomic<int32_t> mTargetCount{1};
    std::atomic<int32_t> mScratchStackSize{0};
    std::atomic<bool> mbShuttingDown{false};
    uint32_t mDrainLimitMs = 0;

    std::atomic<int32_t> mBarrierPending{0};
    std::atomic<int32_t> mBarrierPassed{0};
    std::atomic<int32_t> mBarrierTarget{0};
    std::atomic<int32_t> mBusyCount{0};

    // The workers; grown and read under mThreadLock.
    std::mutex mThreadLock;
    Thread** mpThreads = nullptr;
    int32_t mThreadCount = 0;
    int32_t mThreadCapacity = 0;

    // The queue, under mQueueLock.
    int32_t mItemCount = 0;
    WorkItem* mpOldest = nullptr;
    WorkItem* mpNewest = nullptr;

    Semaphore mWakeSemaphore{0};
    std::atomic<int32_t> mWakeCount{0}; // negative: that many workers sleep on the semaphore
    Event mParked{false};
    Event mRelease{false};
    CriticalSection mQueueLock;

    // Serialises SuspendWorkers and ResumeWorkers callers.
    std::mutex mBarrierControl;
    bool mbSuspended = false;
};
