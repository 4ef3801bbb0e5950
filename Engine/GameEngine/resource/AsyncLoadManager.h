#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <atomic>
#include <cstdint>

class MetaStream;
class PreloadTimer;
class ResourceConcreteLocation;
struct MetaClassDescription;

// One record being loaded in the background. Made by the queue, read by one "Load" worker, finished or
// discarded by the main thread.
//
// Life of an entry (its state word):
//   batched    made by a preload request, not yet queued (PreloadRequestList);
//   pending    on the heap, waiting for a worker;
//   taken      in the completed list: a worker reads it; `mbReady` says when the reading is over;
//   finishing  the main thread runs its second pass and attaches the object (AsyncLoadManager::Update);
//   gone       freed, the record's mpAsyncLoad cleared and the record's reference dropped.
// Shutdown discards entries in any state.
struct AsyncLoadInfo {
    enum State : int32_t { eBatched = 0, ePending = 1, eTaken = 2, eFinishing = 3 };
    // What the worker's reading came to.
    enum Status : int32_t { eStatusFailed = 0, eStatusRead = 1, eStatusPostponed = 3 };

    HandleObjectInfo* mpRecord = nullptr; // holds one reference; the record's mpAsyncLoad points back
    MetaStream* mpStream = nullptr;       // opened by the worker, closed when the entry goes
    float mPriority = 0.0f;               // game time at which the object is needed; smaller is sooner
    void* mpObject = nullptr;             // the object the worker made and read
    Set<AsyncLoadInfo*>* mpWaiters = nullptr; // entries that wait for this one (made on first use)
    std::atomic<int32_t> mWaitingFor{0};      // how many entries this one waits for
    // Written by the worker before it publishes mbReady (release); read by the main thread after it saw
    // mbReady (acquire).
    std::atomic<int32_t> mStatus{eStatusFailed};
    std::atomic<bool> mbReady{false};

    // Under the manager's lock: the state, the list links (completed list or finishing list) and the
    // scratch words of the wait-cycle search.
    int32_t mState = eBatched;
    AsyncLoadInfo* mpPrev = nullptr;
    AsyncLoadInfo* mpNext = nullptr;
    int32_t mScratchCount = 0;
    bool mbScratchMark = false;
    AsyncLoadInfo* mpScratchNext = nullptr;
};

// The caller's batch of preload requests: AsyncLoadManager::Preload fills it, EnqueueBatch queues it,
// WaitForLoads waits for it. Entries still in it when it is destroyed are freed unqueued.
struct PreloadRequestList {
    PreloadRequestList() = default;
    // The batch is measured on the timer; the time base is the timer's time now (0 without a timer).
    PreloadRequestList(const WeakPtr<PreloadTimer>& timer, float timeBase) : mpTimer(timer), mTimeBase(timeBase) {}
    ~PreloadRequestList();
    PreloadRequestList(const PreloadRequestList&) = delete;
    PreloadRequestList& operator=(const PreloadRequestList&) = delete;

    DCArray<AsyncLoadInfo*> mEntries;
    DCArray<HandleBase> mHandles;
    WeakPtr<PreloadTimer> mpTimer;
    float mTimeBase = 0.0f;
};

// What the queue asks of the code around it, installed by the program at start-up. A member left empty
// answers nothing (no scene timer, no sound preloads, no texture mips); the game time, the object cache's
// timer and the reader have defaults (the shell's game time, the cache's own timer, the location and the
// binary meta stream) that an installed member replaces.
struct AsyncLoadServices {
    // The game time in seconds.
    float (*mpGameTime)() = nullptr;
    // The object cache's preload timer, and the bottom scene's (empty when no scene is open).
    WeakPtr<PreloadTimer> (*mpCachePreloadTimer)() = nullptr;
    WeakPtr<PreloadTimer> (*mpBottomScenePreloadTimer)() = nullptr;
    // A timer's time in seconds; 0 for a timer that is gone.
    float (*mpTimerTime)(const WeakPtr<PreloadTimer>& timer) = nullptr;
    // Sound resources preload through the sound system.
    void (*mpQueueSoundDataPreload)(const Symbol& name, ResourceConcreteLocation* location, float delay) = nullptr;
    void (*mpPreloadSoundEvent)(const Symbol& name, float delay) = nullptr;
    // A texture loaded by a preload wait completes its outstanding mip loads.
    void (*mpCompleteTextureMips)(void* texture) = nullptr;
    // Opens the resource of that name in the location as a meta stream for reading; null when the location
    // has no such resource or its bytes do not open as a meta stream. Runs on "Load" workers. Without it the
    // resource is opened in the location (read access) and read as a binary meta stream.
    MetaStream* (*mpOpenStream)(ResourceConcreteLocation* location, const Symbol& name) = nullptr;
    // Gives back a stream made by mpOpenStream (any thread).
    void (*mpCloseStream)(MetaStream* stream) = nullptr;

    // Null uninstalls. Start-up and shutdown only.
    static void Install(const AsyncLoadServices* services);
    static const AsyncLoadServices& Get();
};

// The background load queue: one pending entry per record, ordered by the game time at which the object
// is needed. Workers of the "Load" pool read entries through their own meta streams; the main thread
// finishes them once per frame (second pass, object attached to the record) in the order workers took
// them, passing over entries that wait for others.
//
// Life of the manager: Create during engine initialisation (installs the record hooks that queue from
// worker threads and finish a pending entry on access), Update every frame, Destroy at shutdown (Shutdown
// discards every entry, waits for the workers' jobs to end, takes the hooks away).
//
// Threads: Enqueue, LoadAsync and QueueFromStream on any thread; everything else on the main thread. The
// lock guards the heap, the completed and finishing lists, every entry's state, links and waiters set, and
// every record's mpAsyncLoad.
//
// Wait cycles: an entry whose reading queued a resource whose reading queued the first (directly or
// through others) never sees its waiting count reach 0. When a pass over the completed list finishes
// nothing, the entries that can never be released are looked for and one entry of their cycle is finished
// without waiting; FinishNow does the same for its record when the record's entry is blocked for good.
class AsyncLoadManager {
public:
    // The description flag of types that preload through their own system.
    static constexpr uint32_t kTypeFlagOwnPreload = 0x2000000;
    static constexpr float kWaitThrottleSeconds = 0.05f;

    // Engine initialisation and shutdown, main thread. Create answers false when out of memory.
    static bool Create();
    static void Destroy();
    static AsyncLoadManager* Get() { return spManager.load(std::memory_order_acquire); }

    // Queues the record (with `waiting` waiting for it when given) or lowers its pending entry's priority.
    // Answers whether the record has a pending entry afterwards.
    bool Enqueue(AsyncLoadInfo* waiting, HandleObjectInfo* record, float priority);
    // Queues for game time + delay, unless the type preloads through its own system.
    bool LoadAsync(HandleObjectInfo* record, float delay);
    // From a reading worker: the entry reading the stream waits for the record. Priority +infinity.
    bool QueueFromStream(MetaStream* stream, HandleObjectInfo* record);

    // Preload requests: fill a list, queue it in one batch, wait for it.
    void Preload(PreloadRequestList& list, const ResourceAddress& address, MetaClassDescription* type, float delay,
                 int32_t batchOffset, bool flag, float keep);
    void EnqueueBatch(PreloadRequestList& list);
    void WaitForLoads(PreloadRequestList& list);

    // The completion step, once per frame (main thread).
    void Update();
    // Finishes the record's pending entry now; returns once the record has none (main thread).
    void FinishNow(HandleObjectInfo* record);
    // Discards every entry and waits for the workers' jobs; the manager takes nothing more.
    void Shutdown();

    // Remembers when and for how long a preload wants the record.
    static void SetPreloadInfo(HandleObjectInfo* record, int32_t batchOffset, float neededTime, float keepUntil,
                               const WeakPtr<PreloadTimer>& timer);

    // The entry of the record, or null; the entry may go as soon as the lock is left, so only the
    // caller's thread's own knowledge makes the answer last (tests, diagnostics).
    bool HasPendingEntry(HandleObjectInfo* record);
    // Priority of the record's entry, +infinity when it has none.
    float GetPendingPriority(HandleObjectInfo* record);
    // Whether the record's entry has been read by a worker.
    bool IsEntryReady(HandleObjectInfo* record);
    // Entries on the heap, in the completed list, being finished.
    int32_t GetHeapCount();
    int32_t GetCompletedCount();
    // Wait cycles broken so far.
    int32_t GetCyclesBroken() const { return mCyclesBroken.load(std::memory_order_relaxed); }

    static void* operator new(size_t size) noexcept { return EngineOperatorNew(size); }
    static void operator delete(void* block) noexcept { EngineOperatorDelete(block); }

private:
    AsyncLoadManager() = default;
    ~AsyncLoadManager();
    AsyncLoadManager(const AsyncLoadManager&) = delete;
    AsyncLoadManager& operator=(const AsyncLoadManager&) = delete;

    static bool MayQueue(HandleObjectInfo* record);
    static AsyncLoadInfo* NewEntry(HandleObjectInfo* record, float priority);
    // Frees an entry no list holds any more: closes the stream, deletes the waiters set, clears the
    // record's mpAsyncLoad (under the lock), then drops the record reference (outside it).
    void FreeEntryLocked(AsyncLoadInfo* entry);
    static void ReleaseEntryRecord(AsyncLoadInfo* entry);

    // The heap (lock held).
    bool HeapPush(AsyncLoadInfo* entry);
    AsyncLoadInfo* HeapPop();
    void HeapSiftUp(int32_t index);
    void HeapSiftDown(int32_t index);
    int32_t HeapFind(const AsyncLoadInfo* entry) const;
    void HeapRemoveAt(int32_t index);
    void LowerPriorityLocked(AsyncLoadInfo* entry, float priority);
    // Adds `waiting` to the entry's waiters; false when out of memory (the wait is not recorded then).
    bool AddWaiterLocked(AsyncLoadInfo* entry, AsyncLoadInfo* waiting);

    // The lists (lock held).
    static void ListAppend(AsyncLoadInfo*& head, AsyncLoadInfo*& tail, AsyncLoadInfo* entry);
    static void ListRemove(AsyncLoadInfo*& head, AsyncLoadInfo*& tail, AsyncLoadInfo* entry);

    // One work item per queued entry: on the "Load" pool, or read here when the pool takes nothing.
    void SubmitJob();
    static void WorkerJob(void* manager);
    void RunJob();
    void ReadEntry(AsyncLoadInfo* entry);

    // Steps 2 to 4 of the completion of an entry taken off the completed list.
    void FinishEntry(AsyncLoadInfo* entry);
    // Counts down the waiters and frees the entry (lock held).
    void RetireEntryLocked(AsyncLoadInfo* entry);
    // Takes every entry that no longer waits for anything that can end, without regard to where it is
    // (lock held): with `finishingBlocks`, entries being finished by callers further up this thread count
    // as never ending. Marks the entries that will end (mbScratchMark).
    void MarkEntriesThatEnd(bool finishingBlocks);
    // An entry of a cycle among the ready entries that can never end, or null (lock held).
    AsyncLoadInfo* FindBlockedCycleEntry();
    // Takes the first completed entry off when it is ready and frees all but its memory and its record
    // reference (Shutdown); null when there is none to drop.
    AsyncLoadInfo* DropCompletedLocked();

    CriticalSection mLock;
    bool mbShuttingDown = false;
    AsyncLoadInfo** mpHeap = nullptr;
    int32_t mHeapCount = 0;
    int32_t mHeapCapacity = 0;
    AsyncLoadInfo* mpCompletedHead = nullptr; // "current"
    AsyncLoadInfo* mpCompletedTail = nullptr;
    int32_t mCompletedCount = 0;
    AsyncLoadInfo* mpFinishingHead = nullptr;
    AsyncLoadInfo* mpFinishingTail = nullptr;
    // Jobs queued and not yet ended; Shutdown waits for 0.
    std::atomic<int32_t> mOutstandingJobs{0};
    std::atomic<int32_t> mCyclesBroken{0};
    HandleRecordHooks mHooks;
    const HandleRecordHooks* mpPreviousHooks = nullptr;

    static constinit inline std::atomic<AsyncLoadManager*> spManager{nullptr};
};
