/*
 * Loads resources on worker threads and completes them on the main thread. A request becomes an
 * entry that holds a reference on its record and is found again through the record's mpAsyncLoad.
 * The entry moves from the priority heap to the completed list when a job takes it, and to the
 * finishing list while FinishEntry runs. One job is submitted for each queued entry, but a job
 * takes whatever is on top of the heap, so the two match in number only. mLock guards the heap,
 * lists and waiter sets; reading happens outside it, and mbReady hands the entry back. An entry
 * that queues others while it is read waits for them, and Update and FinishNow break waits that
 * could not end.
 */
#include "GameEngine/resource/AsyncLoadManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/WorkerPool.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "Host/os/OsTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace {

// Sorts behind every finite time. As a new priority it changes nothing on a queued entry, because
// LowerPriorityLocked accepts only smaller values.
constexpr float kNeverNeeded = std::numeric_limits<float>::infinity();

// Only the pointer is kept, so an installed struct must stay alive and unchanged for as long as
// any thread may call Get.
std::atomic<const AsyncLoadServices*> gpServices{nullptr};
const AsyncLoadServices kNoServices;

// The entry this thread is reading, with the stream it reads through: a resource queued while it reads
// waits for it. Saved and restored around a read run inline inside another.
struct ReadingState {
    const AsyncLoadManager* mpManager = nullptr;
    AsyncLoadInfo* mpEntry = nullptr;
    const MetaStream* mpStream = nullptr;
};
// One per thread, because several workers can be reading different entries at the same time.
thread_local ReadingState tReading;

class ReadingScope {
public:
    // If the pool refuses a job while entry A is being read, entry B may be read inside A's read
    // on the same thread. Putting the saved state back afterwards lets resources that A queues
    // later still count as A's.
    ReadingScope(const AsyncLoadManager* manager, AsyncLoadInfo* entry, const MetaStream* stream)
        : mSaved(tReading) {
        tReading = {manager, entry, stream};
    }
    ~ReadingScope() { tReading = mSaved; }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    ReadingState mSaved;
};

// Types are recognised by their name hash, so the test holds before (and without) their descriptions.
bool IsTypeNamed(const MetaClassDescription* type, const char* name) {
    return type && type->mHash == Symbol(name).GetCRC();
}

void LoadThrottle() {
    if (void (*throttle)() = HandleRecordHooks::Get().mpLoadThrottle) throttle();
}

// Entry priorities are absolute times on this clock, so whatever is compared with them has to come
// from here too.
float GameTime() {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    return services.mpGameTime ? services.mpGameTime() : ShellServices::Get().GameTime();
}

// The resource opened for reading in its location, read as a binary meta stream.
MetaStream* OpenResourceStream(ResourceConcreteLocation* location, const Symbol& name) {
    Ptr<DataStream> bytes = location->OpenResource(name, eResourceAccess_Read, 0);
    if (!bytes) return nullptr;
    MetaStream* stream = EngineNew<MetaStream>();
    // A stream that does not open is deleted here, so the caller gets either an open stream or
    // null and has nothing to clean up.
    if (stream && !stream->Open(bytes, eMetaStream_Read, nullptr)) {
        EngineDelete(stream);
        stream = nullptr;
    }
    return stream;
}

MetaStream* OpenStream(ResourceConcreteLocation* location, const Symbol& name) {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    if (services.mpOpenStream) return services.mpOpenStream(location, name);
    return OpenResourceStream(location, name);
}

// A stream from an installed opener belongs to that service and is never deleted here, even when
// no closer is installed. The services are looked up afresh, so they must be the same ones that
// were in place when the stream was opened.
void CloseStream(MetaStream* stream) {
    if (!stream) return;
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    if (services.mpOpenStream) {
        if (services.mpCloseStream) services.mpCloseStream(stream);
        return;
    }
    EngineDelete(stream);
}

void DestroyObject(void* object, MetaClassDescription* type) {
    if (object) MetaPerformOperation(object, type, nullptr, MetaOperation_DeleteUnloadedObject, nullptr);
}

// The waits of FinishNow: a processor pause for the first 1000 rounds, then 10 yields, 10 sleeps of 0 ms,
// then sleeps of 1 ms.
void WaitRound(int32_t round) {
    if (round < 1000)
        __builtin_ia32_pause();
    else if (round < 1010)
        std::this_thread::yield();
    else if (round < 1020)
        OsSleepMs(0);
    else
        OsSleepMs(1);
}

void FinishPendingLoadHook(HandleObjectInfo* record) {
    if (AsyncLoadManager* manager = AsyncLoadManager::Get()) manager->FinishNow(record);
}

void QueueFromStreamHook(MetaStream* stream, HandleObjectInfo* record) {
    if (AsyncLoadManager* manager = AsyncLoadManager::Get()) manager->QueueFromStream(stream, record);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Services

void AsyncLoadServices::Install(const AsyncLoadServices* services) {
    // The release store pairs with the acquire load in Get: a thread that sees the pointer also
    // sees the fields filled in before Install.
    gpServices.store(services, std::memory_order_release);
}

const AsyncLoadServices& AsyncLoadServices::Get() {
    const AsyncLoadServices* services = gpServices.load(std::memory_order_acquire);
    return services ? *services : kNoServices;
}

// ---------------------------------------------------------------------------------------------------------
// Preload request lists

PreloadRequestList::~PreloadRequestList() {
    // Entries still here were never handed to EnqueueBatch, which empties the list. No record
    // points at them through mpAsyncLoad, so they can go without mLock; only the reference
    // NewEntry took has to be given back.
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        AsyncLoadInfo* entry = mEntries[i];
        if (entry->mpRecord) entry->mpRecord->ModifyRefCount(-1);
        EngineDelete(entry);
    }
    mEntries.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// Creation and destruction

bool AsyncLoadManager::Create() {
    if (Get()) return true;
    AsyncLoadManager* manager = new AsyncLoadManager();
    if (!manager) return false;
    // The hooks of whoever installed before stay; ours are added on top.
    manager->mpPreviousHooks = &HandleRecordHooks::Get();
    // The whole table is copied first, so the hooks not replaced below go on reaching the
    // functions installed earlier.
    manager->mHooks = *manager->mpPreviousHooks;
    manager->mHooks.mpFinishPendingLoad = &FinishPendingLoadHook;
    manager->mHooks.mpQueueFromStream = &QueueFromStreamHook;
    // The manager is published before its hooks are installed, so a hook called at once already
    // finds it through Get.
    spManager.store(manager, std::memory_order_release);
    HandleRecordHooks::Install(&manager->mHooks);
    return true;
}

// The pointer is taken away first, so hooks that run from here on find no manager and do nothing.
// Shutdown must come before the delete because queued jobs carry a raw pointer to the manager.
void AsyncLoadManager::Destroy() {
    AsyncLoadManager* manager = spManager.exchange(nullptr, std::memory_order_acq_rel);
    if (!manager) return;
    manager->Shutdown();
    // Hooks installed on top of ours keep copies of our functions, which answer nothing now.
    if (&HandleRecordHooks::Get() == &manager->mHooks) HandleRecordHooks::Install(manager->mpPreviousHooks);
    delete manager;
}

AsyncLoadManager::~AsyncLoadManager() { EngineHeap::Free(mpHeap); }

// ---------------------------------------------------------------------------------------------------------
// Entries

bool AsyncLoadManager::MayQueue(HandleObjectInfo* record) {
    // A record whose load failed is refused, so a failure is not tried again through this path. A
    // postponed load sets none of these flags and may be queued again.
    if (!record || record == HandleObjectInfo::EmptyRecord() || !record->GetTypeDescription()) return false;
    return !record->HasAnyFlag(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoadFailed |
                               HandleObjectInfo::eCacheObject);
}

// The new entry is known only to the caller until it is on the heap and in mpAsyncLoad. Its
// reference keeps the record alive until ReleaseEntryRecord. A NaN priority becomes infinity,
// since NaN compares false with everything and would upset the heap order.
AsyncLoadInfo* AsyncLoadManager::NewEntry(HandleObjectInfo* record, float priority) {
    AsyncLoadInfo* entry = EngineNew<AsyncLoadInfo>();
    if (!entry) return nullptr;
    entry->mpRecord = record;
    entry->mPriority = std::isnan(priority) ? kNeverNeeded : priority;
    record->ModifyRefCount(+1);
    return entry;
}

// The last step of an entry's life. The callers in this file do it after leaving mLock, so
// whatever the loss of a last reference sets off does not run under the lock. The record is read
// out first because the entry is gone by then.
void AsyncLoadManager::ReleaseEntryRecord(AsyncLoadInfo* entry) {
    HandleObjectInfo* record = entry->mpRecord;
    EngineDelete(entry);
    if (record) record->ModifyRefCount(-1);
}

// Detaches the entry but does not delete it: waiter set, stream and the record's pointer go here,
// memory and record reference in ReleaseEntryRecord. The caller holds mLock, has taken the entry
// off its heap or list, and has dealt with mpObject, which is not touched here.
void AsyncLoadManager::FreeEntryLocked(AsyncLoadInfo* entry) {
    // An entry that goes while others still count it among their waiters must leave their sets, or their
    // completion would count down freed memory.
    if (entry->mWaitingFor.load(std::memory_order_acquire) > 0) {
        auto forget = [entry](AsyncLoadInfo* other) {
            if (other != entry && other->mpWaiters) other->mpWaiters->erase(entry);
        };
        for (int32_t i = 0; i < mHeapCount; ++i) forget(mpHeap[i]);
        for (AsyncLoadInfo* other = mpCompletedHead; other; other = other->mpNext) forget(other);
        for (AsyncLoadInfo* other = mpFinishingHead; other; other = other->mpNext) forget(other);
    }
    EngineDelete(entry->mpWaiters);
    entry->mpWaiters = nullptr;
    CloseStream(entry->mpStream);
    entry->mpStream = nullptr;
    if (entry->mpRecord && entry->mpRecord->mpAsyncLoad == entry) entry->mpRecord->mpAsyncLoad = nullptr;
}

// Lets the waiters go before the set is deleted. The pointers in the set are still valid, because
// an entry that leaves earlier with waits open erases itself from the sets it is in.
void AsyncLoadManager::RetireEntryLocked(AsyncLoadInfo* entry) {
    if (entry->mpWaiters) {
        for (AsyncLoadInfo* waiter : *entry->mpWaiters) waiter->mWaitingFor.fetch_sub(1, std::memory_order_acq_rel);
        entry->mpWaiters->clear();
    }
    FreeEntryLocked(entry);
}

// Records that `waiting` cannot be finished before `entry`. The set sits on the entry waited for
// and the count on the one that waits; the two must change together, under mLock.
bool AsyncLoadManager::AddWaiterLocked(AsyncLoadInfo* entry, AsyncLoadInfo* waiting) {
    // Waiting for oneself would never end.
    if (entry == waiting) return true;
    if (!entry->mpWaiters) {
        entry->mpWaiters = EngineNew<Set<AsyncLoadInfo*>>();
        if (!entry->mpWaiters) return false;
    }
    try {
        // Only a new member raises the count, because RetireEntryLocked subtracts one per member.
        // If A queues B twice while it is read, B's set holds A once and A's count is 1, which B's
        // end brings back to 0.
        if (entry->mpWaiters->insert(waiting).second) waiting->mWaitingFor.fetch_add(1, std::memory_order_acq_rel);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The heap: a binary min-heap on priority. Equal priorities are served in heap order.

bool AsyncLoadManager::HeapPush(AsyncLoadInfo* entry) {
    if (mHeapCount == mHeapCapacity) {
        const int32_t capacity = mHeapCapacity ? mHeapCapacity * 2 : 64;
        // The allocator takes a 32-bit size. With 8-byte pointers a capacity of 2^28 still fits,
        // while 2^29 needs 2^32 bytes and is refused. On any refusal the old heap is intact and
        // the entry still belongs to the caller.
        if (capacity <= mHeapCapacity || uint64_t(capacity) * sizeof(AsyncLoadInfo*) > UINT32_MAX) return false;
        auto** heap = static_cast<AsyncLoadInfo**>(
            EngineHeap::Alloc(static_cast<uint32_t>(capacity * sizeof(AsyncLoadInfo*)), alignof(AsyncLoadInfo*)));
        if (!heap) return false;
        if (mHeapCount) std::memcpy(heap, mpHeap, mHeapCount * sizeof(AsyncLoadInfo*));
        EngineHeap::Free(mpHeap);
        mpHeap = heap;
        mHeapCapacity = capacity;
    }
    entry->mState = AsyncLoadInfo::ePending;
    mpHeap[mHeapCount] = entry;
    HeapSiftUp(mHeapCount++);
    return true;
}

// Moves an entry up while its parent has a larger priority. Pushing 2 onto [1, 4, 3, 9] places it
// at index 4; its parent (4-1)/2 = 1 holds 4, so they swap; the parent at 0 holds 1, so it stops
// at [1, 2, 3, 9, 4].
void AsyncLoadManager::HeapSiftUp(int32_t index) {
    while (index > 0) {
        const int32_t parent = (index - 1) / 2;
        if (!(mpHeap[parent]->mPriority > mpHeap[index]->mPriority)) break;
        std::swap(mpHeap[parent], mpHeap[index]);
        index = parent;
    }
}

void AsyncLoadManager::HeapSiftDown(int32_t index) {
    for (;;) {
        const int32_t left = 2 * index + 1;
        if (left >= mHeapCount) break;
        int32_t child = left;
        // The smaller child has to be the one that rises, or it would end up below a larger
        // sibling.
        if (left + 1 < mHeapCount && mpHeap[left + 1]->mPriority < mpHeap[left]->mPriority) child = left + 1;
        if (!(mpHeap[index]->mPriority > mpHeap[child]->mPriority)) break;
        std::swap(mpHeap[index], mpHeap[child]);
        index = child;
    }
}

AsyncLoadInfo* AsyncLoadManager::HeapPop() {
    if (mHeapCount == 0) return nullptr;
    AsyncLoadInfo* top = mpHeap[0];
    HeapRemoveAt(0);
    return top;
}

// The last entry fills the hole and may be too large or too small for that place, so both
// directions are tried; at most one of them moves it. Removing the last slot itself needs no
// sifting, as when the only entry is popped.
void AsyncLoadManager::HeapRemoveAt(int32_t index) {
    mpHeap[index] = mpHeap[--mHeapCount];
    if (index < mHeapCount) {
        HeapSiftDown(index);
        HeapSiftUp(index);
    }
}

int32_t AsyncLoadManager::HeapFind(const AsyncLoadInfo* entry) const {
    for (int32_t i = 0; i < mHeapCount; ++i)
        if (mpHeap[i] == entry) return i;
    return -1;
}

// Smaller means sooner, and requests only ever bring an entry forward: one needed at 12 moves to 8
// when asked, and a later request for 20 leaves it at 8. Moving up is therefore the only repair
// the heap needs.
void AsyncLoadManager::LowerPriorityLocked(AsyncLoadInfo* entry, float priority) {
    if (!(priority < entry->mPriority)) return;
    entry->mPriority = priority;
    // A taken entry is off the heap: only its stored priority changes.
    if (entry->mState != AsyncLoadInfo::ePending) return;
    const int32_t index = HeapFind(entry);
    if (index >= 0) HeapSiftUp(index);
}

// ---------------------------------------------------------------------------------------------------------
// Lists

void AsyncLoadManager::ListAppend(AsyncLoadInfo*& head, AsyncLoadInfo*& tail, AsyncLoadInfo* entry) {
    // The entry must be on no other list, since the completed and finishing lists, and the dropped
    // chain in EnqueueBatch, share these links.
    entry->mpNext = nullptr;
    entry->mpPrev = tail;
    if (tail)
        tail->mpNext = entry;
    else
        head = entry;
    tail = entry;
}

// Head and tail must be those of the list the entry is in now; nothing here checks it.
void AsyncLoadManager::ListRemove(AsyncLoadInfo*& head, AsyncLoadInfo*& tail, AsyncLoadInfo* entry) {
    if (entry->mpPrev)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        head = entry->mpNext;
    if (entry->mpNext)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        tail = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Queuing

bool AsyncLoadManager::Enqueue(AsyncLoadInfo* waiting, HandleObjectInfo* record, float priority) {
    if (!MayQueue(record)) return false;
    if (std::isnan(priority)) priority = kNeverNeeded;
    AsyncLoadInfo* refused = nullptr;
    bool added = false;
    {
        ScopedCriticalSection lock(mLock);
        // Nothing joins the heap once this flag is set, so Shutdown has to empty it only once.
        if (mbShuttingDown) return false;
        // A record has at most one entry. A second request brings the existing one forward and,
        // given a waiting entry, adds it to the waiters; it also answers true.
        auto* entry = static_cast<AsyncLoadInfo*>(record->mpAsyncLoad.load());
        if (!entry) {
            entry = NewEntry(record, priority);
            if (!entry) return false;
            if (!HeapPush(entry)) {
                refused = entry;
            } else {
                record->mpAsyncLoad = entry;
                added = true;
            }
        } else {
            LowerPriorityLocked(entry, priority);
        }
        // The waiting entry is still being read by this thread, so it is not ready and cannot be
        // finished before this wait is counted.
        if (!refused && waiting) AddWaiterLocked(entry, waiting);
    }
    if (refused) {
        ReleaseEntryRecord(refused);
        return false;
    }
    // Outside the lock, because a job the pool refuses is run right here, with the whole read of
    // an entry in it.
    if (added) SubmitJob();
    return true;
}

// The delay is turned into an absolute time: 2 at game time 100 gives priority 102. Types with
// their own preloading are refused.
bool AsyncLoadManager::LoadAsync(HandleObjectInfo* record, float delay) {
    MetaClassDescription* type = record ? record->GetTypeDescription() : nullptr;
    if (!type || type->HasFlags(kTypeFlagOwnPreload)) return false;
    return Enqueue(nullptr, record, GameTime() + delay);
}

// Only the very stream this thread is reading for this manager creates a wait; a resource met in
// another stream is queued with nobody waiting for it. It goes to the back of the heap until a
// request with a real time brings it forward.
bool AsyncLoadManager::QueueFromStream(MetaStream* stream, HandleObjectInfo* record) {
    AsyncLoadInfo* waiting = nullptr;
    if (stream && tReading.mpManager == this && tReading.mpStream == stream) waiting = tReading.mpEntry;
    return Enqueue(waiting, record, kNeverNeeded);
}

void AsyncLoadManager::SubmitJob() {
    // Counted before the job is queued: a worker could run it and count down before QueueWorkItem
    // returns, and Shutdown would then see too low a number.
    mOutstandingJobs.fetch_add(1, std::memory_order_acq_rel);
    WorkerPool* pool = WorkerPool::Get(WorkerPool::ePool_Load);
    if (pool && pool->QueueWorkItem(&WorkerJob, this)) return;
    // The pool took nothing: the entry is read here rather than left on the heap for ever.
    WorkerJob(this);
}

void AsyncLoadManager::WorkerJob(void* manager) {
    auto* self = static_cast<AsyncLoadManager*>(manager);
    self->RunJob();
    // The last touch of the manager: Shutdown waits for the count to reach 0 before it frees anything.
    self->mOutstandingJobs.fetch_sub(1, std::memory_order_acq_rel);
}

void AsyncLoadManager::RunJob() {
    AsyncLoadInfo* entry;
    bool discard;
    {
        ScopedCriticalSection lock(mLock);
        // The top entry is taken now, not when the job was queued, so an urgent request that came
        // later is read first. An empty heap is normal once Shutdown has dropped the entries.
        entry = HeapPop();
        if (!entry) return;
        discard = mbShuttingDown;
        if (discard) {
            FreeEntryLocked(entry);
        } else {
            entry->mState = AsyncLoadInfo::eTaken;
            // The entry joins the completed list before it is read, so the list is in the order of
            // taking and mCompletedCount includes entries still being read. mbReady tells the two
            // apart.
            ListAppend(mpCompletedHead, mpCompletedTail, entry);
            ++mCompletedCount;
        }
    }
    if (discard)
        ReleaseEntryRecord(entry);
    else
        ReadEntry(entry);
}

// Runs without mLock: until mbReady is set, the stream, object and status are written by this
// thread alone. A missing location or stream leaves the status at failed.
void AsyncLoadManager::ReadEntry(AsyncLoadInfo* entry) {
    HandleObjectInfo* record = entry->mpRecord;
    int32_t status = AsyncLoadInfo::eStatusFailed;
    void* object = nullptr;
    ConcreteLocationRef location = record->GetLocation();
    if (location) {
        if (MetaStream* stream = OpenStream(location.Get(), record->GetObjectName())) {
            // The stream stays open with the entry, because FinishEntry passes it to the finish
            // operation; FreeEntryLocked closes it.
            entry->mpStream = stream;
            MetaClassDescription* type = record->GetTypeDescription();
            object = type->New();
            if (!object) {
                // Postponed rather than failed: FinishEntry then leaves eLoadFailed off and the
                // record can be queued again.
                status = AsyncLoadInfo::eStatusPostponed;
            } else {
                ReadingScope reading(this, entry, stream);
                const int32_t result =
                    MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, stream);
                status = result == 3   ? AsyncLoadInfo::eStatusPostponed
                         : result == 1 ? AsyncLoadInfo::eStatusRead
                                       : AsyncLoadInfo::eStatusFailed;
            }
        }
    }
    location.Clear();
    entry->mpObject = object;
    // Relaxed is enough, as the release store below publishes status, object and stream together.
    // Readers must see mbReady with an acquire load first, and this thread must not touch the
    // entry after that store, since it may already be freed.
    entry->mStatus.store(status, std::memory_order_relaxed);
    // From here on the main thread owns the entry.
    entry->mbReady.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------------------
// Preloading

void AsyncLoadManager::SetPreloadInfo(HandleObjectInfo* record, int32_t batchOffset, float neededTime,
                                      float keepUntil, const WeakPtr<PreloadTimer>& timer) {
    // The batch only rises and the needed time only falls, with 0 meaning none set. Times of 12,
    // 15 and 9 in turn leave 12, 12 and then 9. The keep time and timer simply follow the latest
    // request.
    record->mPreloadBatch = std::max(record->mPreloadBatch, EngineCounters::PreloadBatch() + batchOffset);
    if (neededTime != 0.0f && !(record->mNeededTime != 0.0f && record->mNeededTime < neededTime))
        record->mNeededTime = neededTime;
    record->mPreloadTime = keepUntil;
    record->mPreloadTimer = timer;
}

void AsyncLoadManager::Preload(PreloadRequestList& list, const ResourceAddress& address, MetaClassDescription* type,
                               float delay, int32_t batchOffset, bool flag, float keep) {
    // Types that preload themselves get no entry. Two of them are passed to the installed
    // services, unless `flag` is set; the rest are ignored.
    if (!type || type->HasFlags(kTypeFlagOwnPreload)) {
        if (!type || flag) return;
        const AsyncLoadServices& services = AsyncLoadServices::Get();
        if (IsTypeNamed(type, "SoundData")) {
            const ResourceAddress* locationAddress = address.GetLocationAddress();
            ResourceConcreteLocation* location =
                locationAddress ? HandleLocationServices::FindByAddress(*locationAddress) : nullptr;
            if (location && services.mpQueueSoundDataPreload)
                services.mpQueueSoundDataPreload(address.GetName(), location, delay);
        } else if (IsTypeNamed(type, "SoundEventData")) {
            if (services.mpPreloadSoundEvent) services.mpPreloadSoundEvent(address.GetName(), delay);
        }
        return;
    }

    HandleBase handle = HandleObjectInfoTable::FindOrCreate(address, type);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return;
    // A keep of -1 is stored as 0. Other values count from the list's time base, unlike the delay,
    // which counts from the game time now: base 100 and keep 5 give 105.
    const float keepUntil = keep == -1.0f ? 0.0f : list.mTimeBase + keep;
    const float needed = GameTime() + delay;
    if (MayQueue(record)) {
        // The entry is only collected here. A resource named twice gets two entries, and
        // EnqueueBatch drops the second once the first is in mpAsyncLoad.
        AsyncLoadInfo* entry = NewEntry(record, needed);
        if (!entry) return;
        if (!list.mEntries.Push(entry)) {
            ReleaseEntryRecord(entry);
            return;
        }
        SetPreloadInfo(record, batchOffset, needed, keepUntil, list.mpTimer);
        // Without the handle WaitForLoads only misses this record; the entry is queued all the same.
        list.mHandles.Push(handle);
    } else if (record->IsLoaded()) {
        // A resource already in memory needs no entry, but its use and preload times are renewed.
        // A record that is neither queueable nor loaded, such as a failed one, is left alone.
        record->SetFrameUsed(EngineCounters::FrameCounter());
        SetPreloadInfo(record, batchOffset, needed, keepUntil, list.mpTimer);
    }
}

// Hands the collected entries to the heap under a single lock. Entries whose record already has
// one, that arrive during shutdown or that the heap refuses are set aside and released after the
// lock.
void AsyncLoadManager::EnqueueBatch(PreloadRequestList& list) {
    AsyncLoadInfo* dropped = nullptr; // chained through mpNext: entries that were not queued
    int32_t jobs = 0;
    {
        ScopedCriticalSection lock(mLock);
        for (int32_t i = 0; i < list.mEntries.GetSize(); ++i) {
            AsyncLoadInfo* entry = list.mEntries[i];
            HandleObjectInfo* record = entry->mpRecord;
            auto* existing = static_cast<AsyncLoadInfo*>(record->mpAsyncLoad.load());
            // The entry already queued takes over the earlier of the two times, so dropping the
            // new one loses no urgency.
            if (existing) LowerPriorityLocked(existing, entry->mPriority);
            if (existing || mbShuttingDown || !HeapPush(entry)) {
                entry->mpNext = dropped;
                dropped = entry;
                continue;
            }
            record->mpAsyncLoad = entry;
            ++jobs;
        }
    }
    // The entries now belong to the heap or the dropped chain; left in the list they would be
    // released again by its destructor.
    list.mEntries.Clear();

    if (jobs > 0) {
        // All jobs are counted before the first can run, as in SubmitJob. Jobs the batch does not
        // take are run on this thread, but only after the batch is queued, so the workers are not
        // kept waiting.
        mOutstandingJobs.fetch_add(jobs, std::memory_order_acq_rel);
        WorkerPool* pool = WorkerPool::Get(WorkerPool::ePool_Load);
        WorkItemList batch;
        int32_t here = 0;
        for (int32_t i = 0; i < jobs; ++i)
            if (!pool || !pool->AddToBatch(batch, &WorkerJob, this)) ++here;
        if (pool) pool->QueueBatch(batch);
        for (int32_t i = 0; i < here; ++i) WorkerJob(this);
    }
    while (dropped) {
        AsyncLoadInfo* next = dropped->mpNext;
        ReleaseEntryRecord(dropped);
        dropped = next;
    }
}

// Finishes, one after another, the records that Preload collected. Afterwards a record may still
// be without an object if its load failed or was postponed, hence the IsLoaded test. Off the main
// thread FinishNow returns at once and nothing is waited for.
void AsyncLoadManager::WaitForLoads(PreloadRequestList& list) {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    uint64_t last = OsMonotonicNs();
    for (int32_t i = 0; i < list.mHandles.GetSize(); ++i) {
        HandleObjectInfo* record = list.mHandles[i].GetHandleObjectInfo();
        if (!record) continue;
        FinishNow(record);
        if (IsTypeNamed(record->GetTypeDescription(), "RxTexture") && record->IsLoaded() &&
            services.mpCompleteTextureMips)
            services.mpCompleteTextureMips(record->GetObject());
        // Records with nothing pending pass through FinishNow without a throttle call, so time is
        // added up across records and the throttle runs once more than kWaitThrottleSeconds has
        // gone by.
        const uint64_t now = OsMonotonicNs();
        if (double(now - last) * 1e-9 > kWaitThrottleSeconds) {
            LoadThrottle();
            last = now;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Completion

void AsyncLoadManager::Update() {
    // Counts entries sent to the back since the last one was finished. With A waiting for B and
    // both ready in [A, B], A is passed over, B is finished and lets A go, the count returns to 0,
    // and A is finished next.
    int32_t passedOver = 0;
    for (;;) {
        AsyncLoadInfo* entry = nullptr;
        {
            ScopedCriticalSection lock(mLock);
            AsyncLoadInfo* front = mpCompletedHead;
            // The first entry still being read ends the update, even when ready ones stand behind
            // it.
            if (!front || !front->mbReady.load(std::memory_order_acquire)) break;
            if (front->mWaitingFor.load(std::memory_order_acquire) > 0) {
                if (passedOver < mCompletedCount) {
                    // To the back of the list; the entries behind it get their turn.
                    ListRemove(mpCompletedHead, mpCompletedTail, front);
                    ListAppend(mpCompletedHead, mpCompletedTail, front);
                    ++passedOver;
                    continue;
                }
                // A whole pass finished nothing: wait for the workers, unless entries wait for each
                // other, which no worker will ever end.
                entry = FindBlockedCycleEntry();
                if (!entry) break;
                mCyclesBroken.fetch_add(1, std::memory_order_relaxed);
            } else {
                entry = front;
            }
            ListRemove(mpCompletedHead, mpCompletedTail, entry);
            --mCompletedCount;
            entry->mState = AsyncLoadInfo::eFinishing;
            // The move happens under the same lock, so FreeEntryLocked and MarkEntriesThatEnd can
            // still find the entry while it is being finished.
            ListAppend(mpFinishingHead, mpFinishingTail, entry);
        }
        passedOver = 0;
        // Called without the lock. Finishing can come back here through FinishNow and change the
        // lists, so each round starts from the head again.
        FinishEntry(entry);
    }
}

// Turns what the worker read into the record's object, or discards it, then retires the entry. The
// entry must already be on the finishing list, and its mbReady must have been seen set.
void AsyncLoadManager::FinishEntry(AsyncLoadInfo* entry) {
    HandleObjectInfo* record = entry->mpRecord;
    MetaClassDescription* type = record->GetTypeDescription();
    int32_t status = entry->mStatus.load(std::memory_order_relaxed);
    // The entry gives up the object here, so from now on each branch below has to place or destroy
    // it.
    void* object = std::exchange(entry->mpObject, nullptr);

    if (record->HasAnyFlag(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoading)) {
        // Loaded (or being loaded) on the main thread meanwhile: what the worker read is not wanted.
        ConsoleMessage(0, nullptr, "Dropped what was read of %s in the background: it was loaded meanwhile",
                       record->GetNameForMessage().c_str());
        DestroyObject(object, type);
    } else {
        if (status == AsyncLoadInfo::eStatusRead) {
            // The flag stays set while the finish operation runs; success and failure below both
            // clear it.
            record->AddFlags(HandleObjectInfo::eLoading);
            if (MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, entry->mpStream) ==
                eMetaOp_Succeed) {
                record->ReplaceObject(object, 0);
                // A record that took another object meanwhile keeps it.
                if (record->GetObject() != object) DestroyObject(object, type);
                object = nullptr;
                record->ClearFlags(HandleObjectInfo::eLoading);
                // Marks success, so that neither the postponed nor the failed branch below runs.
                status = -1;
            } else {
                status = AsyncLoadInfo::eStatusFailed;
            }
        }
        if (status == AsyncLoadInfo::eStatusPostponed) {
            ConsoleMessage(0, nullptr, "Postponed the background load of %s", record->GetNameForMessage().c_str());
            DestroyObject(object, type);
            // Called after the unfinished object is destroyed. The record gets no failure flag, so
            // a later request can try again.
            if (void (*pressure)(uint32_t) = HandleRecordHooks::Get().mpCheckMemoryPressure) pressure(0);
            record->ClearFlags(HandleObjectInfo::eLoading);
        } else if (status != -1) {
            ConsoleMessage(0, nullptr, "Could not load %s in the background", record->GetNameForMessage().c_str());
            DestroyObject(object, type);
            record->AddFlags(HandleObjectInfo::eLoadFailed);
            record->ClearFlags(HandleObjectInfo::eLoading);
        }
    }

    LoadThrottle();

    {
        ScopedCriticalSection lock(mLock);
        ListRemove(mpFinishingHead, mpFinishingTail, entry);
        // Waiters are let go only after the record's object and flags are settled, and whatever
        // the outcome: a failed dependency does not hold them back.
        RetireEntryLocked(entry);
    }
    ReleaseEntryRecord(entry);
}

// Marks the entries whose waits will end, working outwards from those that end by themselves. If A
// waits for B and B for C, which waits for nothing, C is marked, then B and A as their counts
// reach 0. If A and B wait for each other, neither count gets there and both stay unmarked. The
// caller holds mLock, and the scratch fields are good only until the next call.
void AsyncLoadManager::MarkEntriesThatEnd(bool finishingBlocks) {
    // Entries that end by themselves: those on the heap (a worker takes them), those being read, those that
    // wait for nothing, and those being finished (unless they are finished further up this very thread).
    // An entry that waits ends once every entry it waits for has ended.
    AsyncLoadInfo* work = nullptr;
    auto start = [&work](AsyncLoadInfo* entry, bool ends) {
        entry->mScratchCount = entry->mWaitingFor.load(std::memory_order_acquire);
        entry->mbScratchMark = ends;
        if (ends) {
            entry->mpScratchNext = work;
            work = entry;
        }
    };
    for (int32_t i = 0; i < mHeapCount; ++i) start(mpHeap[i], true);
    for (AsyncLoadInfo* entry = mpCompletedHead; entry; entry = entry->mpNext)
        start(entry, !entry->mbReady.load(std::memory_order_acquire) ||
                         entry->mWaitingFor.load(std::memory_order_acquire) == 0);
    for (AsyncLoadInfo* entry = mpFinishingHead; entry; entry = entry->mpNext) start(entry, !finishingBlocks);

    while (work) {
        AsyncLoadInfo* entry = work;
        work = entry->mpScratchNext;
        if (!entry->mpWaiters) continue;
        for (AsyncLoadInfo* waiter : *entry->mpWaiters) {
            // An entry marked already is skipped, so each one enters the work chain at most once.
            if (waiter->mbScratchMark || --waiter->mScratchCount > 0) continue;
            waiter->mbScratchMark = true;
            waiter->mpScratchNext = work;
            work = waiter;
        }
    }
}

// Finds an entry to finish without what it waits for. Say A waits for B, B for C and C for B:
// starting at A the walk goes A, B, C and meets B again, so B is returned. A is only held up by
// the circle, and finishing it early would not open it.
AsyncLoadInfo* AsyncLoadManager::FindBlockedCycleEntry() {
    MarkEntriesThatEnd(false);
    AsyncLoadInfo* current = nullptr;
    for (AsyncLoadInfo* entry = mpCompletedHead; entry; entry = entry->mpNext) {
        if (!entry->mbScratchMark && !current) current = entry;
        entry->mScratchCount = 0; // from here on: visited
    }
    // Every blocked entry waits for at least one other blocked entry, all of them ready in the completed
    // list: following those waits from one of them must come back to an entry already met, which lies on
    // a cycle.
    while (current) {
        current->mScratchCount = 1;
        AsyncLoadInfo* next = nullptr;
        for (AsyncLoadInfo* other = mpCompletedHead; other && !next; other = other->mpNext)
            if (!other->mbScratchMark && other->mpWaiters && other->mpWaiters->count(current)) next = other;
        if (!next || next->mScratchCount) return next ? next : current;
        current = next;
    }
    return nullptr;
}

// Blocks until the record has no entry left. It can also return with the load unfinished: off the
// main thread, or when the entry is being finished further up this thread, where waiting would
// never end.
void AsyncLoadManager::FinishNow(HandleObjectInfo* record) {
    if (!record || !IsMainThread()) return;
    {
        ScopedCriticalSection lock(mLock);
        auto* entry = static_cast<AsyncLoadInfo*>(record->mpAsyncLoad.load());
        if (!entry || entry->mState == AsyncLoadInfo::eFinishing) return;
        // Priority 0 comes before any later game time, so a worker takes the entry ahead of them.
        LowerPriorityLocked(entry, 0.0f);
    }
    Update();
    for (int32_t round = 0;; ++round) {
        AsyncLoadInfo* blocked = nullptr;
        {
            ScopedCriticalSection lock(mLock);
            auto* entry = static_cast<AsyncLoadInfo*>(record->mpAsyncLoad.load());
            // Gone, or finished by a caller further up this thread, which comes back to it after we return.
            if (!entry || entry->mState == AsyncLoadInfo::eFinishing) return;
            if (entry->mState == AsyncLoadInfo::eTaken && entry->mbReady.load(std::memory_order_acquire) &&
                entry->mWaitingFor.load(std::memory_order_acquire) > 0) {
                // Entries on the finishing list count as blocked here, since they cannot end
                // before this call returns. If finishing A asks for B while B waits for A, B stays
                // unmarked and is finished now, without A.
                MarkEntriesThatEnd(true);
                if (!entry->mbScratchMark) {
                    blocked = entry;
                    ListRemove(mpCompletedHead, mpCompletedTail, entry);
                    --mCompletedCount;
                    entry->mState = AsyncLoadInfo::eFinishing;
                    ListAppend(mpFinishingHead, mpFinishingTail, entry);
                    mCyclesBroken.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        if (blocked) {
            // It waits for entries that can only end after it: finish it without them.
            FinishEntry(blocked);
            return;
        }
        LoadThrottle();
        WaitRound(round);
        // Finishes whatever is ready, not just this record, because entries ahead of it or needed
        // by it have to end first.
        Update();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Shutdown

AsyncLoadInfo* AsyncLoadManager::DropCompletedLocked() {
    // Null means either that the list is empty or that its first entry is still being read;
    // Shutdown tells the two apart by the job count. Waits are ignored, as nothing will be
    // finished any more.
    AsyncLoadInfo* entry = mpCompletedHead;
    if (!entry || !entry->mbReady.load(std::memory_order_acquire)) return nullptr;
    ListRemove(mpCompletedHead, mpCompletedTail, entry);
    --mCompletedCount;
    DestroyObject(std::exchange(entry->mpObject, nullptr), entry->mpRecord->GetTypeDescription());
    FreeEntryLocked(entry);
    return entry;
}

void AsyncLoadManager::Shutdown() {
    {
        ScopedCriticalSection lock(mLock);
        // From here Enqueue and EnqueueBatch add nothing, and a job that still pops an entry
        // discards it unread.
        mbShuttingDown = true;
    }
    // Entries no worker has taken are dropped here; the jobs queued for them find the heap empty.
    for (;;) {
        AsyncLoadInfo* entry;
        {
            ScopedCriticalSection lock(mLock);
            entry = HeapPop();
            if (!entry) break;
            FreeEntryLocked(entry);
        }
        ReleaseEntryRecord(entry);
    }
    // Entries being read are dropped once read; no job may outlive the manager.
    bool jobsEnded = false;
    for (;;) {
        AsyncLoadInfo* entry;
        {
            ScopedCriticalSection lock(mLock);
            entry = DropCompletedLocked();
        }
        if (entry) {
            ReleaseEntryRecord(entry);
            continue;
        }
        if (jobsEnded) break;
        // After the count is seen at 0 the loop goes round once more. The last job may have made
        // its entry ready just after DropCompletedLocked found it unread and then counted down;
        // leaving at once would strand that entry.
        jobsEnded = mOutstandingJobs.load(std::memory_order_acquire) == 0;
        if (!jobsEnded) OsSleepMs(1);
    }
    EngineHeap::Free(mpHeap);
    // Cleared so that the destructor does not free the same block again.
    mpHeap = nullptr;
    mHeapCapacity = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Queries

bool AsyncLoadManager::HasPendingEntry(HandleObjectInfo* record) {
    // The lock matters even for a simple look: without it the entry could be finished and deleted
    // between reading the pointer and using it.
    ScopedCriticalSection lock(mLock);
    return record && record->mpAsyncLoad.load();
}

// Infinity has two meanings here: the record has no entry, or its entry was queued without a time.
float AsyncLoadManager::GetPendingPriority(HandleObjectInfo* record) {
    ScopedCriticalSection lock(mLock);
    auto* entry = record ? static_cast<AsyncLoadInfo*>(record->mpAsyncLoad.load()) : nullptr;
    return entry ? entry->mPriority : kNeverNeeded;
}

// Ready means only that the read is over; the entry may still wait for others. It answers false
// once the entry is being finished.
bool AsyncLoadManager::IsEntryReady(HandleObjectInfo* record) {
    ScopedCriticalSection lock(mLock);
    auto* entry = record ? static_cast<AsyncLoadInfo*>(record->mpAsyncLoad.load()) : nullptr;
    return entry && entry->mState == AsyncLoadInfo::eTaken && entry->mbReady.load(std::memory_order_acquire);
}

int32_t AsyncLoadManager::GetHeapCount() {
    ScopedCriticalSection lock(mLock);
    return mHeapCount;
}

// Includes entries still being read, but not those being finished.
int32_t AsyncLoadManager::GetCompletedCount() {
    ScopedCriticalSection lock(mLock);
    return mCompletedCount;
}
