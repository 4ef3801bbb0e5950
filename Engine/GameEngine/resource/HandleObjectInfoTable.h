#pragma once

#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleRecordIndex.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// A table bucket's lock: re-entrant for the thread that holds it. The uncontended lock and its release are
// one atomic operation each, inline: an opening scene takes several bucket locks per agent, and a pthread
// recursive mutex costs two calls and some seventy instructions around the same two atomic operations. A
// waiter sleeps on the lock word rather than spinning.
class HandleBucketMutex {
public:
    HandleBucketMutex() = default;
    HandleBucketMutex(const HandleBucketMutex&) = delete;
    HandleBucketMutex& operator=(const HandleBucketMutex&) = delete;

    void lock() {
        const uintptr_t self = ThreadTag();
        // Only this thread writes its own tag, and it clears it before it lets go.
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        uint32_t expected = eFree;
        if (!mState.compare_exchange_strong(expected, eHeld, std::memory_order_acquire, std::memory_order_relaxed))
            LockContended();
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
    }
    void unlock() {
        if (--mDepth != 0) return;
        mOwner.store(0, std::memory_order_relaxed);
        if (mState.exchange(eFree, std::memory_order_release) == eHeldWithWaiters) mState.notify_one();
    }

private:
    enum : uint32_t { eFree = 0, eHeld = 1, eHeldWithWaiters = 2 };

    // Any address of the calling thread's own: no two live threads share it.
    static uintptr_t ThreadTag() {
        static thread_local char tTag;
        return reinterpret_cast<uintptr_t>(&tTag);
    }
    void LockContended() {
        // A thread that takes the lock from here marks it as waited for: it cannot tell whether others
        // still sleep, so its release wakes one to look.
        while (mState.exchange(eHeldWithWaiters, std::memory_order_acquire) != eFree)
            mState.wait(eHeldWithWaiters, std::memory_order_relaxed);
    }

    std::atomic<uint32_t> mState{eFree};
    int32_t mDepth = 0; // the holder's only
    std::atomic<uintptr_t> mOwner{0};
};

// The one index of all handle records: for a resource address, the record that stands for it, made on
// first use, so that every handle to a resource shares one record. Eight buckets by the low three bits of
// the name; each ordered by the name's 64-bit value (equal names allowed, a new record goes after those
// already there; HandleRecordIndex) with its own lock. The table holds one reference on every record
// it links.
//
// Every operation locks one bucket at a time; Rename hands over from the old bucket's lock to the new one's
// without holding both. Locks are re-entrant: visit callbacks, attach operations and Unload run under a
// bucket lock and may release references that reach the same bucket. Callbacks must not wait for other
// threads that use the table.
//
// The operations are static and work on the global table: while it does not exist, lookups answer empty
// handles (and null records) and creations make nothing. Lookups that find nothing answer the shared empty
// record.
class HandleObjectInfoTable {
public:
    static constexpr int32_t kBucketCount = 8;

    // What a visit callback answers.
    enum VisitResult : int32_t {
        eVisitContinue = 0,
        eVisitStop = 1,
        eVisitRemove = 2,        // unlink the record (the table drops its reference) and go on
        eVisitRemoveAndStop = 3, // unlink the record and stop
    };
    // Runs with the record's bucket locked. It may release references, but the visited record leaves the
    // table only through the answer.
    using VisitFn = int32_t (*)(HandleObjectInfo* record, void* context);
    // Where a resumable visit goes on: the bucket, and the name after which it resumes.
    struct VisitCursor {
        int32_t mBucket = 0;
        uint64_t mName = 0;
    };

    // Engine start-up and shutdown. Destroy unlinks every record and drops the table's references.
    static bool Create();
    static void Destroy();
    static bool Exists() { return spTable.load(std::memory_order_acquire) != nullptr; }

    static HandleBase Find(const ResourceAddress& address);
    static bool Contains(const ResourceAddress& address);
    // A type mismatch with an existing record of the name answers the shared empty record.
    static HandleBase FindOrCreate(const ResourceAddress& address, MetaClassDescription* type);
    // As FindOrCreate, but answers the bare record with one reference for the caller (also the shared
    // empty record); null when the table or the empty record does not exist.
    static HandleObjectInfo* AcquireRecord(const ResourceAddress& address, MetaClassDescription* type);
    // An existing record takes the object.
    static HandleBase FindOrCreateWithObject(const ResourceAddress& address, void* object, MetaClassDescription* type);
    // An existing record is answered as it is.
    static HandleBase FindOrCreateIfAbsent(const ResourceAddress& address, void* object, MetaClassDescription* type);
    // The "oxcache" record of an in-memory object, under the name or, when it is empty, under a name made
    // from the object's address and type. Without keep the record is eTransient: it leaves the table with
    // its last handle.
    static HandleBase CreateForObject(void* object, MetaClassDescription* type, bool keep,
                                      const Symbol& name = Symbol());
    // CreateForObject under a made name, answering the record with the given number of references taken for
    // the caller (null when the table does not exist). On a record just made they are counted with the
    // table's own as one plain store before the bucket is let go: a set's handle to itself takes two.
    static HandleObjectInfo* CreateCountedForObject(void* object, MetaClassDescription* type, bool keep,
                                                    int32_t references);

    // The caller holds a reference on the record while it is renamed.
    static void RenameRecord(HandleObjectInfo* record, const Symbol& newName);
    static void RenameAddress(const ResourceAddress& address, const Symbol& newName);

    static HandleBase FindByObject(const void* object);
    static uint32_t GetCount();

    // Removes a record that only the table refers to; answers whether it did. Unload runs first (its answer
    // does not matter); the count is tested again under the bucket lock, so a handle taken meanwhile keeps
    // the record, and of two removers only one unlinks it. The caller makes sure the record outlives the
    // call: it holds its bucket lock (in a visit) or knows that nothing else removes it.
    static bool RemoveIfUnreferenced(HandleObjectInfo* record);

    static void VisitAll(VisitFn callback, void* context);
    // Visits from the cursor on; a stop leaves the cursor on the record just visited. Answers true when all
    // buckets are done (cursor bucket 8); the caller then resets the cursor for a new pass.
    static bool ResumableVisit(VisitCursor& cursor, VisitFn callback, void* context);

    // The operations below run with the name's bucket locked by the caller.
    using BucketLockGuard = std::unique_lock<HandleBucketMutex>;
    // Not owning a lock when the table does not exist.
    static BucketLockGuard LockBucket(const Symbol& name);
    static int32_t BucketIndex(const Symbol& name) { return static_cast<int32_t>(name.GetCRC() & 7); }

    static HandleObjectInfo* FindInBucket(const ResourceAddress& address);
    static HandleObjectInfo* FindOrCreateLocked(const ResourceAddress& address, MetaClassDescription* type);
    static HandleObjectInfo* CreateEntry(const ResourceAddress& address, void* object, MetaClassDescription* type,
                                         uint32_t extraFlags);
    // CreateEntry answering the record with the given number of references taken for the caller.
    static HandleObjectInfo* CreateCountedEntry(const ResourceAddress& address, void* object,
                                                MetaClassDescription* type, uint32_t extraFlags, int32_t references);
    // Takes the lock of the record's bucket from the caller and gives it back released.
    static void Rename(BucketLockGuard& lock, HandleObjectInfo* record, const Symbol& newName);

private:
    friend class HandleObjectInfo;

    using RecordSet = HandleRecordIndex;
    // A cache line of its own each: threads working in different buckets do not share lines.
    struct alignas(64) Bucket {
        HandleBucketMutex mLock;
        RecordSet mRecords;
    };

    HandleObjectInfoTable() = default;
    ~HandleObjectInfoTable();

    static HandleObjectInfoTable* Get() { return spTable.load(std::memory_order_acquire); }
    Bucket& BucketOf(const Symbol& name) { return mBuckets[BucketIndex(name)]; }
    // Locks the bucket the record's name falls into, checking again after the lock is held.
    BucketLockGuard LockRecordBucket(const HandleObjectInfo* record);
    // The record of the address in its (locked) bucket, or null.
    HandleObjectInfo* FindRecord(const ResourceAddress& address);
    // Links a record just made (count 0, reached by no other thread while the bucket is locked) into the
    // bucket of its name and gives it the table's reference.
    void Link(HandleObjectInfo* record);
    // Unlinks a record from the bucket of its name; the caller then drops the table's reference.
    void Unlink(HandleObjectInfo* record);
    // The release of an eTransient record's reference that may leave only the table's (HandleObjectInfo::
    // ModifyRefCount): the decrement runs under the bucket lock, so no lookup revives the record between the
    // test and the unlink.
    static int32_t ReleaseTransient(HandleObjectInfo* record, int32_t delta);
    // Runs the callback over one locked bucket from `first`; answers true when the visit is to stop.
    bool VisitBucket(Bucket& bucket, RecordSet::iterator first, VisitFn callback, void* context,
                     VisitCursor* cursor);

    Bucket mBuckets[kBucketCount];

    static constinit inline std::atomic<HandleObjectInfoTable*> spTable{nullptr};
};
