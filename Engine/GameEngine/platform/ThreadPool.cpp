/*
 * Runs callbacks on named groups of worker threads, fed from a locked, doubly linked queue in each
 * group. Queueing links an item in first and then adds a wake-up. A worker takes one wake-up,
 * checks whether it has to park at the barrier, and only then unlinks the oldest item, runs it and
 * frees it. Suspending hands out one barrier place per created worker and waits until they are all
 * taken; resuming opens the barrier and waits until all have left it. Destruction releases a
 * parked pool, lets the queue drain, gives each worker one more wake-up to end on, and joins them.
 */
#include "GameEngine/platform/ThreadPool.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/resource/DataStreamContainer.h"

#include "Host/os/OsSystemInfo.h"
#include "Host/os/OsTime.h"

#include <algorithm>

namespace {

ThreadPool* gpPools[ThreadPool::kPoolCount] = {};

// Set by RunWorker for the life of its thread. SuspendWorkers and ResumeWorkers compare it with
// their own pool to recognise a call from one of that pool's workers.
thread_local ThreadPool* tpWorkerPool = nullptr;

struct PoolSetup {
    const char* mName;
    int32_t mScratchSize;
};

// Indexed like gpPools and like the counts array in CreatePools, so the three must keep the same
// order.
constexpr PoolSetup kPoolSetups[ThreadPool::kPoolCount] = {
    {"CPU", 0x63000},  // room for the page compressor's working memory
    {"Load", 0x20000},
    {"IO", 0x4000},
    {"HTTP", 0x4000},
};

// The lookup happens once, on first use, and its answer is kept. NewWorkItem and FreeWorkItem
// therefore always agree on whether items come from a memory pool or from the engine heap, which
// matters because a block must go back to where it came from.
MemoryPool* WorkItemPool() {
    static MemoryPool* const spPool = MemoryPool::FindForSize(sizeof(WorkItem), alignof(WorkItem));
    return spPool;
}

std::atomic<ThreadPool::WorkItemAllocGate> gWorkItemGate{nullptr};

WorkItem* NewWorkItem(ThreadPool::WorkFunction callback, void* userData) {
    if (ThreadPool::WorkItemAllocGate gate = gWorkItemGate.load(std::memory_order_acquire); gate && !gate())
        return nullptr;
    MemoryPool* pool = WorkItemPool();
    void* block = pool ? pool->Alloc(sizeof(WorkItem), "WorkItem") : EngineHeap::Alloc(sizeof(WorkItem), 8);
    if (!block) return nullptr;
    // Both links start out null. AddToBatch and QueueWorkItem rely on that: they set only mpOlder,
    // and the null mpNewer marks the end of the list.
    return new (block) WorkItem{nullptr, nullptr, callback, userData};
}

// Gives back the memory without running a destructor here, so a WorkItem must not come to own
// anything. The user data stays the business of whoever queued it.
void FreeWorkItem(WorkItem* item) {
    if (!item) return;
    if (MemoryPool* pool = WorkItemPool())
        pool->Free(item);
    else
        EngineHeap::Free(item);
}

// The processor count the platform object reports (1 unless it fills it in); without a platform object (tools,
// tests) the host's answer.
uint32_t PlatformProcessorCount() {
    OxPlatform* platform = OxPlatform::Get();
    if (!platform) return OsProcessorCount();
    DeviceInfo info;
    platform->GetDeviceInfo(info);
    return info.mProcessorCount;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The four pools

void ThreadPool::CreatePools() { CreatePools(PlatformProcessorCount()); }

// Can be called again: existing pools are kept and only grow, since SetThreadCount ends no worker.
void ThreadPool::CreatePools(uint32_t processorCount) {
    for (int32_t i = 0; i < kPoolCount; ++i)
        if (!gpPools[i]) gpPools[i] = new ThreadPool_Default(kPoolSetups[i].mName);

    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(std::max<uint32_t>(processorCount, 1), 0x10000));
    // With 8 processors the counts are 8, 7, 5 and 2; with 1 processor they are 2, 1, 5 and 2. The
    // clamp above turns a reported 0 into 1 and keeps the cast to a signed number positive.
    const int32_t counts[kPoolCount] = {std::max(2, n), std::max(1, n - 1), 5, 2};
    for (int32_t i = 0; i < kPoolCount; ++i) {
        ThreadPool* pool = gpPools[i];
        // The class's operator new is noexcept, so a failed allocation gives null here instead of
        // throwing. The other pools are still set up.
        if (!pool) {
            ConsoleMessage(3, "ThreadPool", "ThreadPool: no memory for the \"%s\" pool", kPoolSetups[i].mName);
            continue;
        }
        // Must come before SetThreadCount, which copies the size into the settings of each worker
        // it makes. Workers that already exist keep the size they were made with.
        pool->SetScratchStackSize(kPoolSetups[i].mScratchSize);
        pool->SetThreadCount(counts[i]);
    }
}

void ThreadPool::DestroyPools(uint32_t drainLimitMs) {
    for (int32_t i = 0; i < kPoolCount; ++i) {
        // The limit has to be set before the delete, because the destructor is what reads it. The
        // cast holds because CreatePools puts nothing but ThreadPool_Default objects in the table.
        if (auto* pool = static_cast<ThreadPool_Default*>(gpPools[i])) pool->SetShutdownDrainLimit(drainLimitMs);
        delete gpPools[i];
        gpPools[i] = nullptr;
    }
}

ThreadPool* ThreadPool::Get(int32_t index) { return index >= 0 && index < kPoolCount ? gpPools[index] : nullptr; }

ThreadPool* ThreadPool::CurrentWorkerPool() { return tpWorkerPool; }

void ThreadPool::SetWorkItemAllocGate(WorkItemAllocGate gate) { gWorkItemGate.store(gate, std::memory_order_release); }

void ThreadPool::DiscardBatch(WorkItemList& list) {
    WorkItem* item = list.mpOldest;
    while (item) {
        // Read the link before the item is freed; afterwards its memory may no longer be touched.
        // The other loops that free a list do the same.
        WorkItem* next = item->mpNewer;
        FreeWorkItem(item);
        item = next;
    }
    list = WorkItemList{};
}

// ---------------------------------------------------------------------------------------------------------
// ThreadPool_Default

ThreadPool_Default::ThreadPool_Default(const char* name) : mName(name ? name : "") {}

ThreadPool_Default::~ThreadPool_Default() {
    {
        // A parked pool could never drain its queue.
        std::lock_guard<std::mutex> control(mBarrierControl);
        if (mbSuspended) {
            mRelease.Set();
            mParked.Wait();
            mParked.Reset();
            mbSuspended = false;
        }
    }

    mbShuttingDown.store(true, std::memory_order_release);
    int32_t created;
    {
        // The growth loop in SetThreadCount tests the shutdown flag under this same lock. Once the
        // lock is held here with the flag already set, the count is final.
        std::lock_guard<std::mutex> hold(mThreadLock);
        created = mThreadCount;
    }
    // The workers drain the queue; without workers nothing would, and the items are only given back.
    const uint64_t drainStart = OsMonotonicMs();
    while (created > 0 && GetQueuedCount() > 0) {
        // The limit is tested once per nap, so the wait can overrun it by about one nap: with a
        // limit of 120 ms, the tests near 0, 50 and 100 ms pass and the one near 150 ms drops the
        // queue.
        if (mDrainLimitMs != 0 && OsMonotonicMs() - drainStart >= mDrainLimitMs) {
            const int32_t dropped = DropQueued();
            ConsoleMessage(2, "ThreadPool", "ThreadPool \"%s\": %d queued items dropped after waiting %u ms at shutdown",
                           mName.c_str(), dropped, mDrainLimitMs);
            break;
        }
        Thread::SleepMs(mDrainLimitMs != 0 ? std::min<uint32_t>(50, mDrainLimitMs) : 50);
    }
    // One wake-up ends one worker, as a worker leaves its loop after the first one that finds the
    // queue empty. An empty queue does not mean idle workers: callbacks may still be running, and
    // Join waits for them.
    AddWakeUps(created);

    for (int32_t i = 0; i < created; ++i) {
        Thread* thread;
        {
            // The lock covers only the slot, not the Join. A callback that is still running may
            // ask for the thread count, which takes this lock, and would otherwise deadlock with
            // the join.
            std::lock_guard<std::mutex> hold(mThreadLock);
            thread = mpThreads[i];
            mpThreads[i] = nullptr;
        }
        if (!thread) continue;
        thread->Join();
        delete thread;
    }

    // Without workers the drain loop above is skipped, so queued items are still here and are
    // freed without being run.
    WorkItem* item;
    {
        ScopedCriticalSection hold(mQueueLock);
        item = mpOldest;
        mpOldest = mpNewest = nullptr;
        mItemCount = 0;
    }
    while (item) {
        WorkItem* next = item->mpNewer;
        FreeWorkItem(item);
        item = next;
    }
    mWakeSemaphore.Close();
    mRelease.Close();
    mParked.Close();
    EngineHeap::Free(mpThreads);
    mpThreads = nullptr;
}

// Detaches the whole list under the lock and frees it outside, so workers are not held up. The
// wake-ups of the dropped items stay in the count; as the shutdown flag is already set, a worker
// that takes one finds an empty queue and ends.
int32_t ThreadPool_Default::DropQueued() {
    WorkItem* item;
    {
        ScopedCriticalSection hold(mQueueLock);
        item = mpOldest;
        mpOldest = mpNewest = nullptr;
        mItemCount = 0;
    }
    int32_t dropped = 0;
    while (item) {
        WorkItem* next = item->mpNewer;
        FreeWorkItem(item);
        item = next;
        ++dropped;
    }
    return dropped;
}

int32_t ThreadPool_Default::GetIdleThreadCount() {
    // Based on the target, not on the workers created. If the target is lowered to 2 while 5
    // callbacks run, the answer is -3.
    return mTargetCount.load(std::memory_order_acquire) - mBusyCount.load(std::memory_order_acquire);
}

int32_t ThreadPool_Default::GetPoolValue() { return mPoolValue.load(std::memory_order_acquire); }

int32_t ThreadPool_Default::GetThreadCount() { return mTargetCount.load(std::memory_order_acquire); }

bool ThreadPool_Default::SetPoolValue(int32_t value) {
    mPoolValue.store(value, std::memory_order_release);
    return true;
}

void ThreadPool_Default::SetScratchStackSize(int32_t bytes) {
    mScratchStackSize.store(bytes, std::memory_order_relaxed);
}

int32_t ThreadPool_Default::GetCreatedThreadCount() {
    std::lock_guard<std::mutex> hold(mThreadLock);
    return mThreadCount;
}

int32_t ThreadPool_Default::GetQueuedCount() {
    ScopedCriticalSection hold(mQueueLock);
    return mItemCount;
}

const Thread* ThreadPool_Default::GetThread(int32_t index) {
    std::lock_guard<std::mutex> hold(mThreadLock);
    return index >= 0 && index < mThreadCount ? mpThreads[index] : nullptr;
}

bool ThreadPool_Default::SetThreadCount(int32_t count) {
    // The target is stored even if creating workers fails later. Lowering it ends no thread; it
    // only changes what the count getters report.
    mTargetCount.store(count, std::memory_order_release);
    std::lock_guard<std::mutex> hold(mThreadLock);
    while (mThreadCount < count && !mbShuttingDown.load(std::memory_order_acquire)) {
        if (mThreadCount == mThreadCapacity) {
            // Grows by at least 10 and otherwise doubles: 0, 10, 20, 40. The sum is done in 64
            // bits so that it cannot overflow before the size check.
            const int64_t capacity = int64_t(mThreadCapacity) + std::max(10, mThreadCapacity);
            if (capacity * int64_t(sizeof(Thread*)) > int64_t(UINT32_MAX)) return false;
            auto* threads = static_cast<Thread**>(
                EngineHeap::Alloc(static_cast<uint32_t>(capacity * sizeof(Thread*)), alignof(Thread*)));
            if (!threads) {
                ConsoleMessage(3, "ThreadPool", "ThreadPool \"%s\": no memory for the thread list", mName.c_str());
                return false;
            }
            std::copy(mpThreads, mpThreads + mThreadCount, threads);
            EngineHeap::Free(mpThreads);
            mpThreads = threads;
            mThreadCapacity = static_cast<int32_t>(capacity);
        }

        Thread::Settings settings;
        settings.mName = String::Format("ThreadPool_%s_%d", mName.c_str(), mThreadCount);
        settings.mpEntry = &ThreadPool_Default::WorkerMain;
        settings.mpUserData = this;
        settings.mContextIndex = ThreadContext::kPoolIndex;
        settings.mWordA = 2;
        settings.mStackSize = kWorkerStackSize;
        settings.mScratchSize = static_cast<uint32_t>(std::max(0, mScratchStackSize.load(std::memory_order_relaxed)));
        settings.mWordB = mThreadCount;
        Thread* thread = Thread::Create(settings);
        if (!thread) {
            // The pool runs on with the workers it has; the barrier counts only those.
            ConsoleMessage(3, "ThreadPool", "ThreadPool \"%s\": cannot create worker %d", mName.c_str(), mThreadCount);
            return false;
        }
        mpThreads[mThreadCount++] = thread;
    }
    return true;
}

// Takes no lock, because the list belongs to the caller until QueueBatch. On false the list is
// unchanged and the callback will not run.
bool ThreadPool_Default::AddToBatch(WorkItemList& list, WorkFunction callback, void* userData) {
    WorkItem* item = NewWorkItem(callback, userData);
    if (!item) return false;
    item->mpOlder = list.mpNewest;
    if (list.mpNewest)
        list.mpNewest->mpNewer = item;
    else
        list.mpOldest = item;
    list.mpNewest = item;
    ++list.mCount;
    return true;
}

bool ThreadPool_Default::QueueWorkItem(WorkFunction callback, void* userData) {
    WorkItem* item = NewWorkItem(callback, userData);
    if (!item) return false;
    {
        ScopedCriticalSection hold(mQueueLock);
        item->mpOlder = mpNewest;
        if (mpNewest)
            mpNewest->mpNewer = item;
        else
            mpOldest = item;
        mpNewest = item;
        ++mItemCount;
    }
    // Comes after the item is linked. The other way round, a worker could use up the wake-up on an
    // empty queue and go back to sleep, leaving the item with nobody to run it.
    AddWakeUps(1);
    return true;
}

void ThreadPool_Default::QueueBatch(WorkItemList& list) {
    if (list.mCount <= 0 || !list.mpOldest) return;
    int32_t moved = 0;
    {
        // One lock for the whole batch keeps its items next to each other and in order in the
        // queue.
        ScopedCriticalSection hold(mQueueLock);
        WorkItem* item = list.mpOldest;
        while (item) {
            WorkItem* next = item->mpNewer;
            item->mpOlder = mpNewest;
            item->mpNewer = nullptr;
            if (mpNewest)
                mpNewest->mpNewer = item;
            else
                mpOldest = item;
            mpNewest = item;
            ++mItemCount;
            ++moved;
            item = next;
        }
    }
    list = WorkItemList{};
    AddWakeUps(moved);
}

void ThreadPool_Default::AddWakeUps(int32_t count) {
    if (count <= 0) return;
    const int32_t old = mWakeCount.fetch_add(count, std::memory_order_acq_rel);
    // Only sleepers need the semaphore. With 3 asleep the count is -3; adding 5 releases 3 and
    // leaves 2, which the next two calls of TakeWakeUp use without sleeping.
    if (old < 0) mWakeSemaphore.Release(std::min(count, -old));
}

void ThreadPool_Default::TakeWakeUp() {
    if (mWakeCount.fetch_sub(1, std::memory_order_acq_rel) - 1 < 0) mWakeSemaphore.Wait();
}

void ThreadPool_Default::SuspendWorkers() {
    if (tpWorkerPool == this) {
        ConsoleMessage(3, "ThreadPool", "ThreadPool \"%s\": a worker cannot park its own pool", mName.c_str());
        return;
    }
    std::lock_guard<std::mutex> control(mBarrierControl);
    if (mbSuspended) return;
    // Every worker made is parked, whatever the target: a pool whose target was lowered still runs them all,
    // and a worker that could not be made must not be waited for.
    const int32_t workers = GetCreatedThreadCount();
    // A flag, not a counter: after two suspends, a single resume lets the workers go.
    mbSuspended = true;
    if (workers == 0) return;
    mBarrierTarget.store(workers, std::memory_order_relaxed);
    mBarrierPassed.store(0, std::memory_order_relaxed);
    // Stored last, because it opens the barrier: a worker awake for an ordinary item may enter at
    // once and needs the target and the passed count in place.
    mBarrierPending.store(workers, std::memory_order_release);
    AddWakeUps(workers);
    mParked.Wait();
    mParked.Reset();
}

void ThreadPool_Default::ResumeWorkers() {
    if (tpWorkerPool == this) return;
    std::lock_guard<std::mutex> control(mBarrierControl);
    if (!mbSuspended) return;
    mbSuspended = false;
    if (mBarrierTarget.load(std::memory_order_relaxed) == 0) return;
    mRelease.Set();
    // Waits until the last worker has left. Otherwise a new suspend could reset the counts while
    // workers of the previous round were still on their way out.
    mParked.Wait();
    mParked.Reset();
    mBarrierTarget.store(0, std::memory_order_relaxed);
}

bool ThreadPool_Default::PassBarrier() {
    int32_t pending = mBarrierPending.load(std::memory_order_acquire);
    do {
        // A failed exchange reloads pending, so this test is repeated and no more places are taken
        // than were given out.
        if (pending <= 0) return false;
    } while (!mBarrierPending.compare_exchange_weak(pending, pending - 1, std::memory_order_acq_rel));

    // With 3 workers pending goes 3, 2, 1, 0; the one that saw 1 took the last place and reports
    // that all are parked.
    if (pending == 1) mParked.Set();
    mRelease.Wait();
    if (mBarrierPassed.fetch_add(1, std::memory_order_acq_rel) + 1 == mBarrierTarget.load(std::memory_order_acquire)) {
        // The gate is closed before the resumer is told; the reverse order could let the next
        // suspend find it still open.
        mRelease.Reset();
        mParked.Set();
    }
    return true;
}

void ThreadPool_Default::WorkerMain(void* pool) { static_cast<ThreadPool_Default*>(pool)->RunWorker(); }

void ThreadPool_Default::RunWorker() {
    tpWorkerPool = this;
    // Items may read paged containers; the cache goes when the thread ends.
    CreateContainerPageCache();
    for (;;) {
        TakeWakeUp();
        // Wake-ups are not tied to a purpose. A worker woken for an item may take a barrier place
        // instead, and the barrier's own wake-up later serves that item. With 5 items and 2
        // workers, 7 wake-ups cover both.
        if (PassBarrier()) continue;

        WorkItem* item = nullptr;
        {
            ScopedCriticalSection hold(mQueueLock);
            if (mpOldest) {
                item = mpOldest;
                mpOldest = item->mpNewer;
                if (mpOldest)
                    mpOldest->mpOlder = nullptr;
                else
                    mpNewest = nullptr;
                --mItemCount;
            } else if (mbShuttingDown.load(std::memory_order_acquire)) {
                break;
            }
        }
        if (!item) continue;
        // An item without a callback is allowed and is just freed. The busy count covers only the
        // callback itself, so parked workers count as idle.
        if (item->mpCallback) {
            mBusyCount.fetch_add(1, std::memory_order_acq_rel);
            item->mpCallback(item->mpUserData);
            mBusyCount.fetch_sub(1, std::memory_order_acq_rel);
        }
        FreeWorkItem(item);
    }
    tpWorkerPool = nullptr;
}
