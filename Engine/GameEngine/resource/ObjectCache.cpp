/*
 * Frees memory by making records of the shared handle table give up their objects, in an order set
 * by preload times, wishes and age. Three kinds of pass do this: small steps over a ranked ring of
 * candidates, reclaims that work through sorted lists toward a byte target, and sweeps of the
 * whole table. A ring or list entry owns a reference until it is dealt with, and the record can
 * leave the table only after that reference is returned. The low-memory check ties them together:
 * it tries the ring first through Purge and turns to ReclaimHeap when that is not enough.
 */
#include "GameEngine/resource/ObjectCache.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/WorkerPool.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/RenderServices.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace {

using Record = HandleObjectInfo;
using Table = HandleObjectInfoTable;

// Types the passes treat apart, known by their names: dialog trees may be queued although their attach
// registered embedded resources; effect binaries are never dropped by a stale pass.
bool IsDlg(const MetaClassDescription* type) {
    // Computed on the first call and kept, so the table visits that ask this for each record
    // compare only two integers.
    static const uint64_t hash = Symbol("Dlg").GetCRC();
    return type && type->mHash == hash;
}
bool IsEffectBinary(const MetaClassDescription* type) {
    static const uint64_t hash = Symbol("RxEffectBinary").GetCRC();
    return type && type->mHash == hash;
}

// Frames since the record's last use; the counters wrap.
int32_t AgeOf(const Record* record, int32_t frame) {
    // The subtraction is done unsigned because signed overflow is undefined. With the counter at 3
    // and a stamp of -2 the age is 5, also across the wrap. A stamp ahead of the frame gives a
    // negative age, which callers must expect.
    return static_cast<int32_t>(static_cast<uint32_t>(frame) - static_cast<uint32_t>(record->GetFrameUsed()));
}

// A count of one is the point at which visits may drop a record from the table. A queue entry or a
// pass's candidate list adds its own reference, so a record held by either fails this test until
// that reference is returned.
bool IsUnreferencedWithoutObject(const Record* record) {
    return !record->GetObject() && record->GetRefCount() == 1;
}

// An entry leaves the queue: the flag first, then the queue's reference, which may be the last.
void LeaveQueue(Record* record) {
    record->ClearFlags(Record::eCacheQueued);
    record->ModifyRefCount(-1);
}

// ---- Ranking ------------------------------------------------------------------------------------------------

struct RankContext {
    // Both clocks are read once and shared by a whole sort. Reading them anew per comparison could
    // rank the same record differently within one sort, which std::sort does not allow.
    int32_t mFrame;
    float mGameTime;

    static RankContext Now() { return {EngineCounters::FrameCounter(), ShellServices::Get().GameTime()}; }
};

// Classes in unload order, then a key that orders within the class (smaller first).
enum RankClass : int32_t { eRankNear = 0, eRankOld = 1, eRankFuture = 2, eRankRecent = 3 };
// The key is a double so that any 32-bit age is held exactly; a float would merge neighbouring
// ages above 2^24. Keys compare only within a class, which lets seconds and frame counts share the
// field.
struct Rank {
    int32_t mClass;
    double mKey;
    bool operator<(const Rank& other) const {
        return mClass != other.mClass ? mClass < other.mClass : mKey < other.mKey;
    }
};

constexpr float kNearSeconds = 4.0f;
constexpr float kFutureSlack = 0.5f;
constexpr uint32_t kOldFrames = 120;

// The first rule that matches decides. With the timer at 10, a preload time of 12 gives near with
// key 2 and one of 7 gives near with key -3, which goes earlier. A preload time of 14 or more is
// not near, so the needed time and then the age decide. A preload time of 0 means none is set.
Rank RankOf(const Record* record, const RankContext& context) {
    if (const PreloadTimer* timer = record->mPreloadTimer.Get(); timer && record->mPreloadTime != 0.0f) {
        const float d = record->mPreloadTime - timer->mTime;
        if (d < kNearSeconds) return {eRankNear, d};
    }
    // Zero means no wish. The key is negated so that the wish furthest away sorts first: needed
    // times 50 and 20 become -50 and -20. A wish no more than half a second ahead no longer
    // protects the record, and its age ranks it.
    if (record->mNeededTime != 0.0f && record->mNeededTime > context.mGameTime + kFutureSlack)
        return {eRankFuture, -static_cast<double>(record->mNeededTime)};
    // Compared unsigned: a stamp from a later frame counts as very old.
    const uint32_t age = static_cast<uint32_t>(AgeOf(record, context.mFrame));
    // An age of 119 is still recent, 120 is old. A stamp one frame ahead turns into 0xFFFFFFFF and
    // so lands at the very end of the old class.
    return {age >= kOldFrames ? eRankOld : eRankRecent, static_cast<double>(age)};
}

// Sorts `count` queue positions first, first + stride, ... among themselves.
void SortQueuePositions(ObjectCache::UnloadQueue& queue, uint32_t first, uint32_t stride, uint32_t count,
                        const RankContext& context) {
    // Ranks are worked out once per entry before sorting, and then only the pointers are written
    // back. The same records stay in the queue, so neither references nor flags change here.
    struct Entry {
        Rank mRank;
        Record* mpRecord;
    };
    // Enough for a full lane, since 1024 positions at stride 16 are 64 entries, and for the
    // sliding window, which is also 64 wide.
    constexpr uint32_t kMaxEntries = 64;
    Entry entries[kMaxEntries];
    count = std::min(count, kMaxEntries);
    for (uint32_t i = 0; i < count; ++i) {
        Record* record = queue.At(first + i * stride);
        entries[i] = {RankOf(record, context), record};
    }
    std::sort(entries, entries + count, [](const Entry& a, const Entry& b) { return a.mRank < b.mRank; });
    for (uint32_t i = 0; i < count; ++i) queue.At(first + i * stride) = entries[i].mpRecord;
}

// ---- Fill -----------------------------------------------------------------------------------------------

struct FillContext {
    ObjectCache::UnloadQueue* mpQueue;
    int32_t mFrame;
    int32_t mGeneration;
};

// Reads the record without changing it. The generation and the frame come from the context, so one
// fill judges all the records it sees by the same moment.
bool IsQueueCandidate(const Record* record, const FillContext& context) {
    const uint32_t flags = record->GetFlags();
    // Keeps a record from being queued twice; a second entry would take a second reference while
    // there is only one flag to clear.
    if (flags & Record::eCacheQueued) return false;
    if ((flags & Record::eHasEmbedded) && !context.mpQueue->mbAdmitEmbedded &&
        !IsDlg(record->GetTypeDescription()))
        return false;
    if (flags & ObjectCache::kKeepMask) return false;
    if (record->GetLockCount() > 0 || !record->GetObject()) return false;
    if (record->GetGenerationUsed() == context.mGeneration) return false;
    // The bound is strict: an age of 30 is refused, 31 is accepted. The comparison is signed, so a
    // stamp ahead of the frame is refused here although RankOf would call it very old.
    return AgeOf(record, context.mFrame) > ObjectCache::kRecentFrames;
}

// Table visitor of the fill. It appends accepted records at the tail without ranking them; the
// sort steps move them forward later. The reference and flag set here are the pair that LeaveQueue
// undoes.
int32_t QueueCandidate(Record* record, void* userData) {
    FillContext& context = *static_cast<FillContext*>(userData);
    ObjectCache::UnloadQueue& queue = *context.mpQueue;
    int32_t answer = Table::eVisitContinue;
    if (IsQueueCandidate(record, context)) {
        record->ModifyRefCount(+1);
        record->AddFlags(Record::eCacheQueued);
        queue.mRing[queue.mTail] = record;
        queue.mTail = (queue.mTail + 1) % ObjectCache::kQueueCapacity;
        ++queue.mCount;
    } else if (!record->HasAnyFlag(Record::eNonPurgable | Record::eLoaded) && IsUnreferencedWithoutObject(record)) {
        // Only records without an object are forgotten here: dropping one that still holds a stale object
        // would leak the object.
        answer = Table::eVisitRemove;
    }
    // The budget counts records looked at, not records queued, so a fill costs the same when
    // nothing qualifies. A removal decided above must survive the stop, hence the combined answer.
    if (--queue.mVisitBudget <= 0 || queue.mCount >= ObjectCache::kQueueCapacity)
        answer = answer == Table::eVisitRemove ? Table::eVisitRemoveAndStop : Table::eVisitStop;
    return answer;
}

// ---- Whole-table passes -------------------------------------------------------------------------------------

int32_t RemoveUnreferencedEmpty(Record* record, void* userData) {
    // The counter is optional: UnloadAll passes one to report the removals, ReclaimHeap passes
    // null.
    if (!IsUnreferencedWithoutObject(record)) return Table::eVisitContinue;
    if (userData) ++*static_cast<uint32_t*>(userData);
    return Table::eVisitRemove;
}

// A null filter accepts everything, and when both are set a record must match both. The address is
// borrowed from the caller and must outlive the pass.
struct UnusedPass {
    MetaClassDescription* mpType = nullptr;
    const ResourceAddress* mpLocationAddress = nullptr;
    int32_t mGeneration = 0;
    uint32_t mUnloaded = 0;
};

bool PassFilterAccepts(const UnusedPass& pass, Record* record) {
    if (pass.mpType && record->GetTypeDescription() != pass.mpType) return false;
    return !pass.mpLocationAddress || record->GetLocationAddress() == *pass.mpLocationAddress;
}

// Under the bucket lock only a reference is taken: unloading runs the objects' destructors, which release
// records of other buckets, and holding one bucket while locking another would order the locks both ways.
int32_t CollectUnusedRecord(Record* record, void* userData) {
    auto& pass = *static_cast<std::pair<UnusedPass*, std::vector<Record*>*>*>(userData);
    if (!PassFilterAccepts(*pass.first, record) || !record->GetObject()) return Table::eVisitContinue;
    // A locked record is still taken: unloading an earlier candidate may release the lock (a set's parents).
    if (record->HasAnyFlag(ObjectCache::kKeepMask | Record::eTransient) ||
        record->GetGenerationUsed() == pass.first->mGeneration)
        return Table::eVisitContinue;
    // Keeps the record alive between this visit and the unload loop, where an earlier candidate's
    // unload may release the other references to it.
    record->ModifyRefCount(+1);
    pass.second->push_back(record);
    return Table::eVisitContinue;
}

int32_t RemoveUnusedEmptyRecord(Record* record, void* userData) {
    const UnusedPass& pass = *static_cast<const UnusedPass*>(userData);
    if (!PassFilterAccepts(pass, record)) return Table::eVisitContinue;
    return IsUnreferencedWithoutObject(record) ? Table::eVisitRemove : Table::eVisitContinue;
}

// Works in three stages: collect under the bucket locks, unload with no bucket held, then visit
// again to drop the emptied records. The generation is read once, so collecting and unloading
// apply the same in-use test.
uint32_t RunUnusedPass(UnusedPass& pass) {
    pass.mGeneration = EngineCounters::CacheGeneration();
    pass.mUnloaded = 0;
    std::vector<Record*> candidates;
    std::pair<UnusedPass*, std::vector<Record*>*> collector{&pass, &candidates};
    Table::VisitAll(&CollectUnusedRecord, &collector);
    for (Record* record : candidates) {
        // Checked again now: an earlier unload may have released or taken this one's lock.
        if (record->GetObject() && !record->HasAnyFlag(ObjectCache::kKeepMask) && record->GetLockCount() == 0 &&
            record->GetGenerationUsed() != pass.mGeneration && record->Unload())
            ++pass.mUnloaded;
        // Returned for skipped candidates too. It has to happen before the second visit, because a
        // record still listed has a count above one and would stay in the table.
        record->ModifyRefCount(-1);
    }
    Table::VisitAll(&RemoveUnusedEmptyRecord, &pass);
    return pass.mUnloaded;
}

// ---- Reclaim ------------------------------------------------------------------------------------------------

struct ReclaimCandidate {
    // Frame and sizes are copied when the candidate is collected, so the sort compares fixed
    // values and does not query the objects again.
    Record* mpRecord;
    int32_t mFrameUsed;
    uint64_t mBytes;
    uint64_t mVideoBytes;
};

// Two arrays of candidates with room for every record of the table; each candidate holds a reference on its
// record until the pass ends, so that nothing the unloads release can destroy a record still listed.
class ReclaimCandidates {
public:
    // An empty table, or a byte size beyond the 32 bits the allocator takes, leaves both arrays
    // null. IsValid then answers false and the reclaim passes skip their candidates.
    explicit ReclaimCandidates(uint32_t capacity) : mCapacity(capacity) {
        if (capacity == 0) return;
        const uint64_t bytes = uint64_t(capacity) * sizeof(ReclaimCandidate);
        if (bytes > UINT32_MAX) return;
        mpOld = static_cast<ReclaimCandidate*>(EngineHeap::Alloc(static_cast<uint32_t>(bytes), 8));
        mpRecent = static_cast<ReclaimCandidate*>(EngineHeap::Alloc(static_cast<uint32_t>(bytes), 8));
    }
    // Gives back the references, so callers that want emptied records removed from the table must
    // let this object go out of scope first.
    ~ReclaimCandidates() {
        for (uint32_t i = 0; i < mOldCount; ++i) mpOld[i].mpRecord->ModifyRefCount(-1);
        for (uint32_t i = 0; i < mRecentCount; ++i) mpRecent[i].mpRecord->ModifyRefCount(-1);
        EngineHeap::Free(mpOld);
        EngineHeap::Free(mpRecent);
    }
    ReclaimCandidates(const ReclaimCandidates&) = delete;
    ReclaimCandidates& operator=(const ReclaimCandidates&) = delete;

    bool IsValid() const { return mpOld && mpRecent; }

    struct Collector {
        ReclaimCandidates* mpCandidates;
        int32_t mFrame;
        int32_t mGeneration;
        bool mbVideoOnly;
    };
    // Table visitor that sorts unloadable records into the two arrays. In video-only mode it skips
    // types without the video flag and keeps the video size apart, as that is what ReclaimVram
    // orders by.
    static int32_t Collect(Record* record, void* userData) {
        Collector& c = *static_cast<Collector*>(userData);
        ReclaimCandidates& self = *c.mpCandidates;
        if (!ObjectCache::IsUnloadable(record) || record->GetGenerationUsed() == c.mGeneration)
            return Table::eVisitContinue;
        MetaClassDescription* type = record->GetTypeDescription();
        if (c.mbVideoOnly && !(type && type->HasFlags(MetaFlag_VideoMemory))) return Table::eVisitContinue;
        ReclaimCandidate candidate{record, record->GetFrameUsed(), 0, 0};
        if (c.mbVideoOnly) {
            candidate.mBytes = uint64_t(record->GetSizeKB()) * 1024;
            candidate.mVideoBytes = ObjectCache::VideoBytes(record);
        } else {
            candidate.mBytes = ObjectCache::RecordBytes(record);
        }
        // At frame 100, stamps of 99 and 100 are recent and 98 is old. Records with embedded
        // resources go with the recent ones whatever their age, so they are touched only when the
        // caller asks for recent records.
        const bool recent = AgeOf(record, c.mFrame) <= 1 || record->HasAnyFlag(Record::eHasEmbedded);
        ReclaimCandidate* array = recent ? self.mpRecent : self.mpOld;
        uint32_t& count = recent ? self.mRecentCount : self.mOldCount;
        record->ModifyRefCount(+1);
        array[count++] = candidate;
        // The arrays were sized from the table's count before the visit. Stopping as soon as one
        // is full keeps the next write inside it should the visit meet more records than that.
        return self.mOldCount >= self.mCapacity || self.mRecentCount >= self.mCapacity ? Table::eVisitStop
                                                                                         : Table::eVisitContinue;
    }

    // The more recently used first; equal stamps by the given size, smaller first.
    template <class SizeOf>
    static void Sort(ReclaimCandidate* array, uint32_t count, SizeOf sizeOf) {
        // Stamps 50, 80 and 80 with sizes 1, 3 and 2 MB come out as 80 with 2 MB, 80 with 3 MB,
        // then 50.
        std::sort(array, array + count, [&](const ReclaimCandidate& a, const ReclaimCandidate& b) {
            return a.mFrameUsed != b.mFrameUsed ? a.mFrameUsed > b.mFrameUsed : sizeOf(a) < sizeOf(b);
        });
    }

    ReclaimCandidate* mpOld = nullptr;
    ReclaimCandidate* mpRecent = nullptr;
    uint32_t mOldCount = 0;
    uint32_t mRecentCount = 0;
    uint32_t mCapacity = 0;
};

// Keeps the "Load" pool's workers parked for a scope, so that no background load attaches or releases
// memory while candidates are collected and unloaded.
class LoadPoolSuspension {
public:
    // A null pool pointer stands for nothing suspended, and the destructor then resumes nothing.
    // This covers both a missing pool and a call from one of the pool's own workers.
    LoadPoolSuspension() : mpPool(WorkerPool::Get(WorkerPool::ePool_Load)) {
        // A worker of the pool would wait for itself.
        if (mpPool && WorkerPool::CurrentWorkerPool() == mpPool) mpPool = nullptr;
        if (mpPool) mpPool->SuspendWorkers();
    }
    ~LoadPoolSuspension() {
        if (mpPool) mpPool->ResumeWorkers();
    }
    LoadPoolSuspension(const LoadPoolSuspension&) = delete;
    LoadPoolSuspension& operator=(const LoadPoolSuspension&) = delete;

private:
    WorkerPool* mpPool;
};

// ---- Low-memory check state -----------------------------------------------------------------------------------

int32_t gPressureCheckDepth = 0;
// Lets the first check act regardless of the tick value; the stored ticks mean something only once
// this is true.
bool gbForcedReclaimSeen = false;
uint64_t gLastForcedReclaim = 0;

constexpr double kForcedReclaimInterval = 5.0;
// Upper bound on the reclaim loop of one check; the loop normally ends earlier, on success or when
// a round frees nothing.
constexpr int32_t kMaxReclaimRounds = 30;
constexpr double kPurgeSeconds = 0.05;

// The record hooks with the cache's two, installed while the cache lives.
HandleRecordHooks gHooksWithCache;
// Both hook sets have static storage because the installed set is referred to by address, as the
// comparison in the destructor shows. A set inside the cache object would dangle after shutdown.
HandleRecordHooks gHooksWithoutCache;
void CheckMemoryPressureHook(uint32_t extra) { ObjectCache::CheckMemoryPressure(extra); }
void LoadThrottleHook() { ObjectCache::LoadThrottle(false); }

// The fraction may exceed 1 when the caller passes a large pressure; the result is then simply
// larger than the budget. Fractions of a byte are cut off.
uint64_t FractionOf(uint64_t budget, double fraction) {
    return static_cast<uint64_t>(static_cast<double>(budget) * fraction);
}

} // namespace

// ---- Lifecycle --------------------------------------------------------------------------------------------------

ObjectCache::ObjectCache() {
    assert(!spCache && "one object cache at a time");
    spCache = this;
    gbForcedReclaimSeen = false;
    ResetLoadThrottle();
    HandleObjectInfo::CreateEmptyRecord();
    // Starts from the installed set, so the other hooks keep working and only the two cache
    // entries change.
    gHooksWithCache = HandleRecordHooks::Get();
    gHooksWithCache.mpCheckMemoryPressure = &CheckMemoryPressureHook;
    gHooksWithCache.mpLoadThrottle = &LoadThrottleHook;
    HandleRecordHooks::Install(&gHooksWithCache);
}

ObjectCache::~ObjectCache() {
    // Nothing counts as in use by the frame being rendered any more.
    EngineCounters::AdvanceCacheGeneration();
    // The generation moves on again after this release, so a stamp taken during it does not hold a
    // record back in UnloadAll.
    HandleObjectInfo::ReleaseEmptyRecord();
    EngineCounters::AdvanceCacheGeneration();
    Table::VisitAll(
        [](Record* record, void*) {
            record->ClearFlags(Record::eNonPurgable);
            return int32_t(Table::eVisitContinue);
        },
        nullptr);
    // Must follow the clearing of the pins, since pinned records are passed over. Transient and
    // loading records still are.
    UnloadAll();
    // If another set has been installed since, it is left alone. Otherwise a copy without the two
    // cache entries takes over, so that later loads do not call into a cache that is gone.
    if (&HandleRecordHooks::Get() == &gHooksWithCache) {
        gHooksWithoutCache = gHooksWithCache;
        gHooksWithoutCache.mpCheckMemoryPressure = nullptr;
        gHooksWithoutCache.mpLoadThrottle = nullptr;
        HandleRecordHooks::Install(&gHooksWithoutCache);
    }
    spCache = nullptr;
}

// ---- Measures ---------------------------------------------------------------------------------------------------

uint64_t ObjectCache::Budget() { return EngineHeap::Budget(); }

uint64_t ObjectCache::BytesInUse() {
    // The heap's figure is signed. A negative value counts as zero; cast directly it would become
    // a huge unsigned number and look like exhausted memory.
    const int64_t heap = EngineHeap::BytesInUse();
    return (heap > 0 ? static_cast<uint64_t>(heap) : 0) + RenderServices::Get().ResourceBytesInUse();
}

uint64_t ObjectCache::BytesAvailable() {
    const uint64_t budget = Budget();
    const uint64_t inUse = BytesInUse();
    // Being over budget answers 0 instead of wrapping to a huge amount of free memory.
    return inUse >= budget ? 0 : budget - inUse;
}

uint64_t ObjectCache::VideoBytes(const HandleObjectInfo* record) {
    MetaClassDescription* type = record->GetTypeDescription();
    void* object = record->GetObject();
    if (!type || !object || !type->HasFlags(MetaFlag_VideoMemory)) return 0;
    // Writers may fill 32 or 64 bits of the first word; it starts at zero either way.
    uint64_t bytes = 0;
    // The object reports its own video memory through this operation, so the cost and the answer
    // depend on its type.
    MetaPerformOperation(object, type, nullptr, MetaOperation_QueryVideoMemory, &bytes);
    return bytes;
}

uint64_t ObjectCache::RecordBytes(const HandleObjectInfo* record) {
    // Widened before the multiplication, so sizes of 4 GB and more do not overflow 32 bits.
    return uint64_t(record->GetSizeKB()) * 1024 + VideoBytes(record);
}

bool ObjectCache::IsUnloadable(const HandleObjectInfo* record) {
    return record->GetObject() && record->GetLockCount() <= 0 &&
           record->GetGenerationUsed() != EngineCounters::CacheGeneration() && !record->HasAnyFlag(kKeepMask);
}

bool ObjectCache::CompareUnloadCandidates(const HandleObjectInfo* a, const HandleObjectInfo* b) {
    const RankContext context = RankContext::Now();
    return RankOf(a, context) < RankOf(b, context);
}

// ---- Per-frame step -------------------------------------------------------------------------------------------

void ObjectCache::Update() {
    const ShellServices& shell = ShellServices::Get();
    // Runs on scaled time: at scale 0 preload times stop coming nearer, at scale 2 they arrive
    // twice as fast.
    mPreloadTimer.mTime += shell.FrameDeltaTime() * shell.TimeScale();
    mUnloadQueue.mPressureFraction = kFramePressureFraction;
    StepUnloadQueue(mUnloadQueue);
}

void ObjectCache::EndFrame() { CheckMemoryPressure(0); }

// One step trims, fills, sorts and drains, in that order. Draining comes last so that it works on
// the freshest ranking; the sort is partial, so the front is a good candidate but not necessarily
// the best one.
void ObjectCache::StepUnloadQueue(UnloadQueue& queue) {
    // Trim: the most recently queued leave first.
    if (queue.mCount >= kQueueTrimAt) {
        // Trimmed records keep their objects and may be queued again by a later fill. A queue of
        // 900 entries drops to 868, which also lets the fill below run in the same step.
        for (uint32_t i = 0; i < kQueueTrimCount && queue.mCount > 0; ++i) {
            // Adding the capacity first steps back without going below zero: a tail of 0 becomes
            // 1023.
            queue.mTail = (queue.mTail + kQueueCapacity - 1) % kQueueCapacity;
            Record* record = std::exchange(queue.mRing[queue.mTail], nullptr);
            --queue.mCount;
            LeaveQueue(record);
        }
    }

    // Fill, a slice of the table per step.
    if (queue.mCount < kQueueTrimAt) {
        queue.mVisitBudget = kFillVisitBudget;
        FillContext context{&queue, EngineCounters::FrameCounter(), EngineCounters::CacheGeneration()};
        // The cursor carries the position from step to step. When the visit answers true it is
        // cleared, and the next fill begins a new round of the table.
        if (Table::ResumableVisit(queue.mCursor, &QueueCandidate, &context)) queue.mCursor = {};
    }

    // Sort a little: one stride-16 lane and one 64-entry window that slides 32 positions per step.
    const RankContext rank = RankContext::Now();
    const int32_t n = static_cast<int32_t>(queue.mCount);
    // The remainder keeps the sign in C++, so the second addition brings negative values into 0 to
    // 15 as well. The lane sort lets an entry travel far through the queue in one step, while the
    // window below orders neighbours.
    queue.mLane = ((queue.mLane % 16) + 16) % 16;
    const int32_t last = n - (n - queue.mLane) % 16;
    if (queue.mLane < last && last < n)
        SortQueuePositions(queue, queue.mLane, 16, (last - queue.mLane) / 16, rank);
    queue.mLane = (queue.mLane + 1) % 16;
    // With 100 entries the window starts at 0, 32, 64 and 96 on successive steps, then finds
    // nothing and returns to 0. Overlapping by half lets an entry move on from one window into the
    // next.
    const int32_t s = std::min(queue.mWindow, n);
    const int32_t e = std::min(queue.mWindow + 64, n);
    if (s < e) {
        SortQueuePositions(queue, s, 1, e - s, rank);
        queue.mWindow += 32;
    } else {
        queue.mWindow = 0;
    }

    // Measured once for the whole drain. With a budget of 1000 MB and a fraction of 0.18, memory
    // is tight below 180 MB available, and unloads in this step do not change the answer.
    const bool tight = BytesAvailable() < FractionOf(Budget(), queue.mPressureFraction);

    // Drain from the front. Without pressure only records whose preload time has passed on a live timer
    // leave, and the first that does not qualify ends the drain.
    int32_t unloaded = 0;
    int32_t left = 0;
    while (unloaded < kUnloadLimit && queue.mCount > 0) {
        Record* record = queue.Front();
        // Under pressure an old enough record leaves at once; a recent one still needs its preload
        // time to have passed. With a preload time of 12, a timer at 12.0 ends the drain and one
        // at 12.1 lets the record go. A dead timer counts as no preload time.
        if (!tight || AgeOf(record, rank.mFrame) <= kRecentFrames) {
            const PreloadTimer* timer = record->mPreloadTimer.Get();
            const float until = timer ? record->mPreloadTime : 0.0f;
            if (until == 0.0f || timer->mTime <= until) break;
        }
        // The entry is out of the ring before Unload runs foreign destructors, so the queue is
        // consistent whatever they do. The queue's reference is kept until LeaveQueue, so the
        // record outlives its own unload.
        queue.mRing[queue.mHead] = nullptr;
        queue.mHead = (queue.mHead + 1) % kQueueCapacity;
        --queue.mCount;
        if (record->Unload()) ++unloaded;
        LeaveQueue(record);
        // The sort positions follow the head.
        queue.mLane = (queue.mLane + 15) % 16;
        // Every remaining entry moved one position toward the front, so a window due at 32 now
        // starts at 31. Zero stays zero, as nothing lies before it.
        if (queue.mWindow != 0) --queue.mWindow;
        // Counts departures whether or not the unload succeeded, which bounds the step when many
        // records refuse to unload.
        if (++left == kDrainLimit) break;
    }
}

void ObjectCache::DrainUnloadQueue(UnloadQueue& queue) {
    while (queue.mCount > 0) {
        Record* record = std::exchange(queue.mRing[queue.mHead], nullptr);
        queue.mHead = (queue.mHead + 1) % kQueueCapacity;
        --queue.mCount;
        LeaveQueue(record);
    }
    // An empty ring works from any position as long as head and tail agree; both go back to the
    // start.
    queue.mHead = queue.mTail = 0;
}

// ---- Low memory -------------------------------------------------------------------------------------------------

uint32_t ObjectCache::CheckMemoryPressure(uint32_t extra) {
    // The cache's passes belong to the main thread; a loader thread reaching here leaves it to the frame.
    if (gPressureCheckDepth != 0 || !IsMainThread()) return 0;
    // Anything the passes run that ends up here again returns at the test above. The guard lowers
    // the count on every way out.
    ++gPressureCheckDepth;
    struct DepthGuard {
        ~DepthGuard() { --gPressureCheckDepth; }
    } guard;

    ShellServices& shell = ShellServices::Get();
    const double pressure = static_cast<double>(extra);
    const uint64_t budget = Budget();
    // Extra pressure raises both marks: 0 gives 10 and 20 percent of the budget, 1 gives 20 and
    // 40. Acting below the lower mark but freeing up to the higher one avoids a new reclaim right
    // after this one.
    const uint64_t low = FractionOf(budget, (pressure + 1.0) * 0.1);
    const uint64_t want = FractionOf(budget, (pressure + 1.0) * 0.2);
    const bool allowed = !gbForcedReclaimSeen || extra > 0 ||
                         shell.SecondsBetween(gLastForcedReclaim, shell.Ticks()) > kForcedReclaimInterval;

    uint64_t available = BytesAvailable();
    if (available >= low) return 0;
    if (allowed && spCache) {
        spCache->Purge(kPurgePressureFraction, want);
        available = BytesAvailable();
    }
    // When the purge was enough, this returns without recording a forced reclaim, so the waiting
    // interval does not begin.
    if (available >= low || !allowed) return 0;

    ScriptServices::Get().CollectGarbage(1);
    ConsoleMessage(0, nullptr, "Received %d low memory warnings this frame, current memory pressure is %d\n", 0,
                   static_cast<int>(extra));
    for (int32_t round = 0; round < kMaxReclaimRounds && available < want; ++round) {
        const uint64_t before = BytesInUse();
        // With a budget of 1000 MB, 950 in use and 200 wanted, the target is 750 and the round
        // asks for 200. Each round measures again, as other code may have taken or returned
        // memory.
        const uint64_t target = want > before ? 0 : before - want;
        if (before <= target) break;
        if (ReclaimHeap(before - target, false)) break;
        // No change in use means another round would find the same situation, so the loop gives
        // up.
        if (BytesInUse() == before) break;
        available = BytesAvailable();
    }
    gbForcedReclaimSeen = true;
    gLastForcedReclaim = shell.Ticks();
    return 0;
}

bool ObjectCache::Purge(float fraction, uint64_t want) {
    if (!IsMainThread()) return false;
    ShellServices& shell = ShellServices::Get();
    ScriptServices::Get().CollectGarbage(1);
    if (BytesAvailable() < want) {
        // Limited to this block: the loader threads run again before the queue steps begin.
        LoadPoolSuspension suspension;
        MemoryPool::ReleaseAllEmptyChunks();
        MemoryStreamPagePool::Release(want);
    }

    uint64_t available = BytesAvailable();
    const float savedFraction = mUnloadQueue.mPressureFraction;
    // Admits records with embedded resources for the duration of the purge. Those queued but not
    // drained stay queued afterwards and are drained by the normal frame steps.
    mUnloadQueue.mbAdmitEmbedded = true;
    mUnloadQueue.mPressureFraction = fraction;
    const uint64_t start = shell.Ticks();
    for (uint32_t step = 1; shell.SecondsBetween(start, shell.Ticks()) < kPurgeSeconds && available < want; ++step) {
        StepUnloadQueue(mUnloadQueue);
        // Memory is measured only on each tenth step, so the loop may run up to nine steps beyond
        // the point where enough is free.
        if (step % 10 == 0) available = BytesAvailable();
    }
    mUnloadQueue.mPressureFraction = savedFraction;
    mUnloadQueue.mbAdmitEmbedded = false;
    return BytesAvailable() > want;
}

bool ObjectCache::ReclaimHeap(uint64_t bytes, bool includeRecent) {
    if (!IsMainThread()) return false;
    LoadPoolSuspension suspension;
    // Taken before the pools are emptied, so what they give back counts toward the request.
    // Starting at 800 MB with 200 asked, pools returning 50 leave 150 for the records to free.
    const uint64_t start = BytesInUse();
    MemoryPool::ReleaseAllEmptyChunks();
    MemoryStreamPagePool::Release(bytes);
    RenderServices::Get().ReleaseIdleDynamicDrawData(bytes);

    const uint64_t toFree = std::min(BytesInUse(), bytes);
    const uint64_t target = start > toFree ? start - toFree : 0;
    {
        // Lives in its own block so that its references are returned before the last visit;
        // otherwise the emptied records would still count above one and remain in the table.
        ReclaimCandidates candidates(Table::GetCount());
        if (candidates.IsValid()) {
            ReclaimCandidates::Collector collector{&candidates, EngineCounters::FrameCounter(),
                                                   EngineCounters::CacheGeneration(), false};
            Table::VisitAll(&ReclaimCandidates::Collect, &collector);
            auto bytesOf = [](const ReclaimCandidate& c) { return c.mBytes; };
            auto unloadInOrder = [&](ReclaimCandidate* array, uint32_t count) {
                ReclaimCandidates::Sort(array, count, bytesOf);
                for (uint32_t i = 0; i < count; ++i) {
                    array[i].mpRecord->Unload();
                    // Tested after each unload, so a list with entries gives up at least one
                    // record before the target is looked at.
                    if (BytesInUse() <= target) return;
                }
            };
            unloadInOrder(candidates.mpOld, candidates.mOldCount);
            if (BytesInUse() > target && includeRecent) unloadInOrder(candidates.mpRecent, candidates.mRecentCount);
        }
    }
    Table::VisitAll(&RemoveUnreferencedEmpty, nullptr);
    // The comparison is strict: landing exactly on the target answers false, even though the
    // unloading above stops there.
    return BytesInUse() < target;
}

bool ObjectCache::ReclaimVram(uint64_t bytes, bool /*includeRecent*/) {
    if (!IsMainThread()) return false;
    RenderServices::Get().ReleaseIdleDynamicDrawData(bytes);
    ReclaimCandidates candidates(Table::GetCount());
    if (!candidates.IsValid()) return false;
    ReclaimCandidates::Collector collector{&candidates, EngineCounters::FrameCounter(),
                                           EngineCounters::CacheGeneration(), true};
    Table::VisitAll(&ReclaimCandidates::Collect, &collector);
    ReclaimCandidates::Sort(candidates.mpOld, candidates.mOldCount,
                            [](const ReclaimCandidate& c) { return c.mVideoBytes; });
    // The arrays hold the references until return, and recent candidates are collected but left
    // alone. An empty old list unloads nothing.
    if (candidates.mOldCount > 0) candidates.mpOld[0].mpRecord->Unload();
    return false;
}

// ---- Whole-table passes -------------------------------------------------------------------------------------------

uint32_t ObjectCache::UnloadUnused(MetaClassDescription* type) {
    UnusedPass pass;
    pass.mpType = type;
    return RunUnusedPass(pass);
}

uint32_t ObjectCache::UnloadFromLocation(const ResourceAddress& locationAddress) {
    UnusedPass pass;
    pass.mpLocationAddress = &locationAddress;
    return RunUnusedPass(pass);
}

uint32_t ObjectCache::UnloadAll() {
    // Done first because the queue's references would keep emptied records from being removed at
    // the end.
    DrainUnloadQueue(mUnloadQueue);
    // Repeats because unloading one object can release the locks of others, as with a set and its
    // parents. A pass that unloads nothing ends the loop.
    while (UnloadUnused(nullptr) != 0) {
    }
    uint32_t removed = 0;
    Table::VisitAll(&RemoveUnreferencedEmpty, &removed);
    RenderServices::Get().SubmitDeferredDeletesFrame();
    return removed;
}

void ObjectCache::UnloadStale(int32_t minimumAge, bool batchTest) {
    // Measured before the script collection and the pool release, so the logged figure includes
    // what those freed.
    const uint64_t before = BytesInUse();
    ScriptServices::Get().CollectGarbage(1);
    {
        LoadPoolSuspension suspension;
        MemoryPool::ReleaseAllEmptyChunks();
    }
    struct StalePass {
        int32_t mMinimumAge;
        bool mbBatchTest;
        int32_t mFrame;
        int32_t mBatch;
    } pass{minimumAge, batchTest, EngineCounters::FrameCounter(), EngineCounters::PreloadBatch()};
    Table::VisitAll(
        [](Record* record, void* userData) {
            const StalePass& p = *static_cast<StalePass*>(userData);
            MetaClassDescription* type = record->GetTypeDescription();
            // Age and batch must both agree when the batch test is on. The batch comparison is
            // strict: in batch 5, a record stamped 4 may go and one stamped 5 stays.
            if (!IsEffectBinary(type) && (!record->HasAnyFlag(Record::eHasEmbedded) || IsDlg(type)) &&
                IsUnloadable(record) && AgeOf(record, p.mFrame) >= p.mMinimumAge &&
                (!p.mbBatchTest || record->mPreloadBatch < p.mBatch))
                record->Unload();
            // Looked at right after the unload, so a record emptied in this visit can leave the
            // table in the same visit if its flags allow it.
            if (!record->HasAnyFlag(Record::eNonPurgable | Record::eLoaded) && IsUnreferencedWithoutObject(record))
                return int32_t(Table::eVisitRemove);
            return int32_t(Table::eVisitContinue);
        },
        &pass);
    // The difference is logged signed, since memory in use can also have grown meanwhile.
    const uint64_t after = BytesInUse();
    ConsoleMessage(2, nullptr, "Unloaded stale resources: %lld bytes freed\n",
                   static_cast<long long>(before) - static_cast<long long>(after));
}

void ObjectCache::ClearNonPurgableFlags() {
    EngineCounters::AdvanceCacheGeneration();
    Table::VisitAll(
        [](Record* record, void*) {
            // Only the pin is lifted. Transient and loading records remain protected by the rest
            // of the keep mask.
            record->ClearFlags(Record::eNonPurgable);
            return int32_t(Table::eVisitContinue);
        },
        nullptr);
}
