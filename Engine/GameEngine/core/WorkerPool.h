#pragma once

#include <cstdint>

// One queued call: a function and its user data, linked into a pool's queue or a caller's batch.
// Items come from the engine's memory pool of their size.
struct WorkItem {
    WorkItem* mpOlder;
    WorkItem* mpNewer;
    void (*mpCallback)(void* userData);
    void* mpUserData;
};

// A caller's batch, filled by WorkerPool::AddToBatch without any lock and handed over whole by
// WorkerPool::QueueBatch.
struct WorkItemList {
    int32_t mCount = 0;
    WorkItem* mpOldest = nullptr;
    WorkItem* mpNewest = nullptr;
};

// Background work on four fixed pools of worker threads, each with a first-in, first-out queue:
// 0 "CPU" (container pages, particle and render batches), 1 "Load" (event logs; parked by the object cache
// while it reclaims memory), 2 "IO" (file work, threaded sleep handlers), 3 "HTTP" (web requests).
// A pool never reports that an item has run: completion is the caller's business (counters, events, job
// groups).
// Core owns the interface and the table of pools, so that every group may queue work; platform makes the
// pools (ThreadPool::CreatePools) and enters them here. A pool not made is null, and its callers do the work
// themselves.
class WorkerPool {
public:
    using WorkFunction = void (*)(void* userData);

    enum PoolIndex : int32_t { ePool_CPU = 0, ePool_Load = 1, ePool_IO = 2, ePool_HTTP = 3 };
    static constexpr int32_t kPoolCount = 4;

    virtual ~WorkerPool() = default;

    // The target thread count minus the workers running an item now.
    virtual int32_t GetIdleThreadCount() = 0;
    // A spare setting (1 after construction) that nothing reads.
    virtual int32_t GetPoolValue() = 0;
    virtual int32_t GetThreadCount() = 0;
    virtual bool SetPoolValue(int32_t value) = 0;
    // Raises the target and makes workers up to it; a lower target keeps every thread made. False when
    // a worker could not be made.
    virtual bool SetThreadCount(int32_t count) = 0;
    // For threads made afterwards.
    virtual void SetScratchStackSize(int32_t bytes) = 0;
    // Appends an item to the caller's batch (no lock, nobody woken). False when no item can be had.
    virtual bool AddToBatch(WorkItemList& list, WorkFunction callback, void* userData) = 0;
    // False when no item can be had: the work was not queued and the caller must do it another way.
    virtual bool QueueWorkItem(WorkFunction callback, void* userData) = 0;
    // Moves the whole batch behind what is queued, in its order, under one lock; the list ends empty.
    virtual void QueueBatch(WorkItemList& list) = 0;
    // Parks every worker between items and returns once all are parked. Not from a worker of this pool.
    virtual void SuspendWorkers() = 0;
    virtual void ResumeWorkers() = 0;

    // Null for an index outside 0 to 3 or a pool not made.
    static WorkerPool* Get(int32_t index);
    // The pool whose worker runs the calling thread; null on any other thread.
    static WorkerPool* CurrentWorkerPool();

protected:
    // The pool maker enters and removes its pools; each worker names its pool when it starts.
    static void SetPool(int32_t index, WorkerPool* pool);
    static void SetCurrentWorkerPool(WorkerPool* pool);
};
