/*
 * Keeps handle records in buckets chosen by name, each bucket under its own lock, and finds,
 * makes, renames, removes and visits them. Lookups by address that return a handle lock the name's
 * bucket, work through FindRecord or CreateCountedEntry, and build the handle before the lock
 * goes. A linked record carries one reference for the table, so a count of 1 means that nobody
 * else holds it; removal is decided under the same bucket lock. Create has to run first: without a
 * table these lookups answer an empty handle, while a search that finds nothing answers the shared
 * empty record.
 */
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cassert>
#include <iterator>
#include <new>

namespace {

HandleObjectInfo* EmptyRecord() { return HandleObjectInfo::EmptyRecord(); }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Creation

bool HandleObjectInfoTable::Create() {
    if (Get()) return true;
    void* block = EngineHeap::Alloc(sizeof(HandleObjectInfoTable), alignof(HandleObjectInfoTable));
    if (!block) return false;
    HandleObjectInfoTable* table = new (block) HandleObjectInfoTable();
    HandleObjectInfoTable* expected = nullptr;
    // Two threads may both get here. The exchange lets one table in; the other thread destroys and
    // frees its own and still answers true, since a table now exists.
    if (!spTable.compare_exchange_strong(expected, table, std::memory_order_acq_rel)) {
        table->~HandleObjectInfoTable();
        EngineHeap::Free(block);
    }
    return true;
}

void HandleObjectInfoTable::Destroy() {
    // The pointer is taken out before the destructor runs, so of two callers only one gets the
    // table to free, and the releases in the destructor already run with no table installed.
    HandleObjectInfoTable* table = spTable.exchange(nullptr, std::memory_order_acq_rel);
    if (!table) return;
    table->~HandleObjectInfoTable();
    EngineHeap::Free(table);
}

HandleObjectInfoTable::~HandleObjectInfoTable() {
    // Records still held elsewhere live on outside the table.
    for (Bucket& bucket : mBuckets) {
        std::lock_guard<HandleBucketMutex> lock(bucket.mLock);
        while (!bucket.mRecords.empty()) {
            HandleObjectInfo& record = *bucket.mRecords.begin();
            // Unlinked before the release, because the release may destroy the record, and a
            // safe-link hook must not be destroyed while it is still in a tree.
            bucket.mRecords.erase(bucket.mRecords.begin());
            record.ModifyRefCount(-1);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Bucket work

HandleObjectInfoTable::BucketLockGuard HandleObjectInfoTable::LockBucket(const Symbol& name) {
    // Without a table the guard owns no mutex, so callers test owns_lock before they touch a
    // bucket.
    HandleObjectInfoTable* table = Get();
    return table ? BucketLockGuard(table->BucketOf(name).mLock) : BucketLockGuard();
}

HandleObjectInfoTable::BucketLockGuard HandleObjectInfoTable::LockRecordBucket(const HandleObjectInfo* record) {
    // The name changes only while the record is unlinked under its old bucket's lock: once the lock of the
    // name's bucket is held and the name still falls into it, a linked record is in that bucket.
    for (;;) {
        Bucket& bucket = BucketOf(record->mObjectName);
        BucketLockGuard lock(bucket.mLock);
        // If a rename moved the record while this thread waited, the guard lets the old bucket go
        // at the end of the turn and the loop tries the bucket of the new name.
        if (&BucketOf(record->mObjectName) == &bucket) return lock;
    }
}

// The caller holds the bucket lock. The count must still be 0, because the store below sets it to
// 1, the table's own reference, and would wipe out any reference taken earlier.
void HandleObjectInfoTable::Link(HandleObjectInfo* record) {
    assert(record->GetRefCount() == 0);
    BucketOf(record->mObjectName).mRecords.insert(*record);
    record->mRefCount.store(1, std::memory_order_relaxed);
}

// Finds the bucket through the record's present name, so it has to run before the name changes.
// The table's reference is left to the caller: Rename keeps it, RemoveIfUnreferenced and
// ReleaseTransient drop it.
void HandleObjectInfoTable::Unlink(HandleObjectInfo* record) {
    BucketOf(record->mObjectName).mRecords.erase(*record);
}

// The caller holds the bucket lock. Several records may share one name, for instance in different
// locations, so the address's scheme decides which of them matches. The answer is not counted and
// is null when none fits.
HandleObjectInfo* HandleObjectInfoTable::FindRecord(const ResourceAddress& address) {
    const Symbol name = address.GetName();
    const uint64_t key = name.GetCRC();
    RecordSet::Tree& records = BucketOf(name).mRecords.TreeFor(key);
    // The records of the name, in order: from the first one on while the name holds.
    RecordSet::Tree::iterator it = records.lower_bound(key);
    auto ofName = [&] { return it != records.end() && it->mObjectName.GetCRC() == key; };
    switch (address.GetKind()) {
    case eResourceScheme_OxCache:
        for (; ofName(); ++it)
            if (it->HasAnyFlag(HandleObjectInfo::eCacheObject)) return &*it;
        return nullptr;
    case eResourceScheme_Locator:
        // An "oxcache" record of the name carries eLocatedByName too and is found when it comes first.
        for (; ofName(); ++it)
            if (it->HasAnyFlag(HandleObjectInfo::eLocatedByName)) return &*it;
        return nullptr;
    default: {
        // With no record of that name there is nothing to compare, so the location address is not
        // built.
        if (!ofName()) return nullptr;
        const ResourceAddress* locationAddress = address.GetLocationAddress();
        const ResourceAddress wanted = locationAddress ? *locationAddress : ResourceAddress();
        for (; ofName(); ++it) {
            // A record located by name may have no location at the moment; it is looked up first
            // so that the comparison sees the real one.
            it->EnsureLocation();
            if (it->GetLocationAddress() == wanted) return &*it;
        }
        return nullptr;
    }
    }
}

// Needs the bucket lock of the address's name. A miss becomes the empty record, so the answer is
// null only while that record does not exist.
HandleObjectInfo* HandleObjectInfoTable::FindInBucket(const ResourceAddress& address) {
    HandleObjectInfoTable* table = Get();
    HandleObjectInfo* record = table ? table->FindRecord(address) : nullptr;
    return record ? record : EmptyRecord();
}

// Needs the bucket lock, and the answer is not counted. A null type accepts a record of whatever
// type; a type that differs gives the empty record, and no second record is made beside the first.
HandleObjectInfo* HandleObjectInfoTable::FindOrCreateLocked(const ResourceAddress& address,
                                                            MetaClassDescription* type) {
    HandleObjectInfoTable* table = Get();
    if (!table) return EmptyRecord();
    HandleObjectInfo* record = table->FindRecord(address);
    if (!record) return CreateEntry(address, nullptr, type, 0);
    // A record of another type counts as absent.
    if (type && record->GetTypeDescription() != type) return EmptyRecord();
    return record;
}

// Counts nothing for the caller: a record just made holds only the table's reference, so the
// caller must take its own before it lets the bucket lock go.
HandleObjectInfo* HandleObjectInfoTable::CreateEntry(const ResourceAddress& address, void* object,
                                                     MetaClassDescription* type, uint32_t extraFlags) {
    return CreateCountedEntry(address, object, type, extraFlags, 0);
}

// Needs the bucket lock of the address's name. Finds or makes the record, gives it the object, and
// adds the caller's references in the same step. With references = 1 a new record ends at 2, one
// for the table and one for the caller. When no record can be made, the references go to the empty
// record, so the caller releases the answer in the same way in both cases.
HandleObjectInfo* HandleObjectInfoTable::CreateCountedEntry(const ResourceAddress& address, void* object,
                                                            MetaClassDescription* type, uint32_t extraFlags,
                                                            int32_t references) {
    const auto counted = [references](HandleObjectInfo* record) {
        if (record && references) record->ModifyRefCount(references);
        return record;
    };
    HandleObjectInfoTable* table = Get();
    if (!table || address.GetName().IsEmpty()) return counted(EmptyRecord());

    HandleObjectInfo* record = table->FindRecord(address);
    const bool made = !record;
    if (made) {
        record = HandleObjectInfo::Create(address, type, object);
        if (!record) return counted(EmptyRecord());
        // A record without a name cannot be filed. Its count is still 0 and it is not linked, so
        // it is destroyed directly and not through a release.
        if (record->GetObjectName().IsEmpty()) {
            HandleObjectInfo::Destroy(record);
            return counted(EmptyRecord());
        }
        // Until this bucket's lock is let go no other thread can reach a record just made: its flags and the
        // table's reference are plain stores, not the four locked operations of adding them one by one.
        const uint32_t state = object ? HandleObjectInfo::eLoaded : HandleObjectInfo::eLoadOnDemand;
        record->mFlags.store(record->GetFlags() | HandleObjectInfo::eInTable | extraFlags | state,
                             std::memory_order_relaxed);
        table->Link(record);
    } else {
        // The object passed in is set on a found record too. Callers that must leave an existing
        // object alone look first, as FindOrCreateIfAbsent and FindOrCreateLocked do.
        record->SetObject(object);
        record->AddFlags(extraFlags);
        record->AddFlags(record->GetObject() ? HandleObjectInfo::eLoaded : HandleObjectInfo::eLoadOnDemand);
    }
    // A found record that was given a new object is attached a second time here.
    if (void* attached = record->GetObject())
        MetaPerformOperation(attached, record->GetTypeDescription(), nullptr, MetaOperation_OnAttachToHandle, record);
    if (!made) return counted(record);
    // The caller's references on a record just made are a plain store too: besides this bucket, whose lock is
    // still held, only the object the caller is making reaches it. A locked operation here would wait for
    // every store that built the record, in memory the cache had let go.
    if (references)
        record->mRefCount.store(record->mRefCount.load(std::memory_order_relaxed) + references,
                                std::memory_order_relaxed);
    return record;
}

// ---------------------------------------------------------------------------------------------------------
// Lookups

HandleBase HandleObjectInfoTable::Find(const ResourceAddress& address) {
    if (address.GetName().IsEmpty() || address.GetKind() == eResourceScheme_None)
        return HandleBase::EmptyRecordHandle();
    BucketLockGuard lock = LockBucket(address.GetName());
    if (!lock.owns_lock()) return HandleBase();
    // The handle is built before the guard is destroyed, so the record cannot be taken out of the
    // table between the lookup and the new reference.
    return HandleBase(FindInBucket(address));
}

// Asks FindRecord directly and not FindInBucket, whose empty record would make a miss look like a
// hit.
bool HandleObjectInfoTable::Contains(const ResourceAddress& address) {
    HandleObjectInfoTable* table = Get();
    if (!table) return false;
    BucketLockGuard lock(table->BucketOf(address.GetName()).mLock);
    return table->FindRecord(address) != nullptr;
}

HandleBase HandleObjectInfoTable::FindOrCreate(const ResourceAddress& address, MetaClassDescription* type) {
    if (address.GetName().IsEmpty()) return HandleBase::EmptyRecordHandle();
    BucketLockGuard lock = LockBucket(address.GetName());
    if (!lock.owns_lock()) return HandleBase();
    return HandleBase(FindOrCreateLocked(address, type));
}

// For callers that keep a bare pointer: the answer, the empty record included, carries one
// reference which the caller must release. It is null when there is no table, even for an empty
// name.
HandleObjectInfo* HandleObjectInfoTable::AcquireRecord(const ResourceAddress& address, MetaClassDescription* type) {
    if (!Get()) return nullptr;
    HandleObjectInfo* record = nullptr;
    if (address.GetName().IsEmpty()) {
        record = EmptyRecord();
        if (record) record->ModifyRefCount(+1);
        return record;
    }
    BucketLockGuard lock = LockBucket(address.GetName());
    if (!lock.owns_lock()) return nullptr;
    record = FindOrCreateLocked(address, type);
    // Counted while the lock is held; after it, the last handle of an eTransient record could
    // remove the record first.
    if (record) record->ModifyRefCount(+1);
    return record;
}

// A record already there is given this object, unlike in FindOrCreateIfAbsent.
HandleBase HandleObjectInfoTable::FindOrCreateWithObject(const ResourceAddress& address, void* object,
                                                         MetaClassDescription* type) {
    if (address.GetName().IsEmpty()) return HandleBase::EmptyRecordHandle();
    BucketLockGuard lock = LockBucket(address.GetName());
    if (!lock.owns_lock()) return HandleBase();
    return HandleBase(CreateEntry(address, object, type, 0));
}

HandleBase HandleObjectInfoTable::FindOrCreateIfAbsent(const ResourceAddress& address, void* object,
                                                       MetaClassDescription* type) {
    if (address.GetName().IsEmpty() || address.GetKind() == eResourceScheme_None)
        return HandleBase::EmptyRecordHandle();
    HandleObjectInfoTable* table = Get();
    if (!table) return HandleBase();
    BucketLockGuard lock(table->BucketOf(address.GetName()).mLock);
    // An existing record is answered as it is and the object passed in is not attached, so it
    // stays the caller's concern. Search and creation share one lock, so two threads cannot both
    // make the record.
    if (HandleObjectInfo* found = table->FindRecord(address)) return HandleBase(found);
    return HandleBase(CreateEntry(address, object, type, 0));
}

namespace {

HandleObjectInfo* CreateNamedForObject(void* object, MetaClassDescription* type, bool keep, const Symbol& name,
                                       int32_t references) {
    // Without keep the record lasts as long as its handles. Made with references = 1 its count is
    // 2; releasing that handle leaves 1, and ReleaseTransient then takes it out of the table.
    uint32_t extraFlags = keep ? 0u : uint32_t(HandleObjectInfo::eTransient);
    Symbol recordName = name;
    if (recordName.IsEmpty()) {
        // The name comes from the object's address and type, so a second call for the same object
        // and type arrives at the same name.
        recordName = HandleObjectInfo::MakeGeneratedName(object, type);
        extraFlags |= HandleObjectInfo::eGeneratedName;
    }
    const ResourceAddress address(recordName, eResourceScheme_OxCache);
    HandleObjectInfoTable::BucketLockGuard lock = HandleObjectInfoTable::LockBucket(recordName);
    if (!lock.owns_lock()) return nullptr;
    return HandleObjectInfoTable::CreateCountedEntry(address, object, type, extraFlags, references);
}

} // namespace

HandleBase HandleObjectInfoTable::CreateForObject(void* object, MetaClassDescription* type, bool keep,
                                                  const Symbol& name) {
    HandleBase handle;
    // The creation has already counted one reference under the bucket lock, and the handle takes
    // that one over.
    handle.Adopt(CreateNamedForObject(object, type, keep, name, 1));
    return handle;
}

// The empty Symbol asks for a generated name. The caller owns the given number of references and
// must release them; null means that there was no table.
HandleObjectInfo* HandleObjectInfoTable::CreateCountedForObject(void* object, MetaClassDescription* type, bool keep,
                                                                int32_t references) {
    return CreateNamedForObject(object, type, keep, Symbol(), references);
}

HandleBase HandleObjectInfoTable::FindByObject(const void* object) {
    HandleObjectInfoTable* table = Get();
    if (!table) return HandleBase();
    // Records without an object would all match a null one.
    if (!object) return HandleBase::EmptyRecordHandle();
    // Records are filed by name, so a search by object walks every bucket until it hits. Only one
    // bucket is locked at a time: a record renamed into a bucket already passed is missed.
    for (Bucket& bucket : table->mBuckets) {
        BucketLockGuard lock(bucket.mLock);
        for (HandleObjectInfo& record : bucket.mRecords)
            if (record.GetObject() == object) return HandleBase(&record);
    }
    return HandleBase::EmptyRecordHandle();
}

// Adds up the buckets one after another, so while other threads add or remove records the sum need
// not match the table at one single moment.
uint32_t HandleObjectInfoTable::GetCount() {
    HandleObjectInfoTable* table = Get();
    if (!table) return 0;
    uint32_t count = 0;
    for (Bucket& bucket : table->mBuckets) {
        BucketLockGuard lock(bucket.mLock);
        count += static_cast<uint32_t>(bucket.mRecords.size());
    }
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// Renaming

void HandleObjectInfoTable::RenameRecord(HandleObjectInfo* record, const Symbol& newName) {
    HandleObjectInfoTable* table = Get();
    if (!table || !record) return;
    // Rename takes this lock over and lets it go on each of its paths.
    BucketLockGuard lock = table->LockRecordBucket(record);
    Rename(lock, record, newName);
}

void HandleObjectInfoTable::RenameAddress(const ResourceAddress& address, const Symbol& newName) {
    BucketLockGuard lock = LockBucket(address.GetName());
    if (!lock.owns_lock()) return;
    // An address that is not found yields the empty record, which Rename leaves unchanged.
    Rename(lock, FindInBucket(address), newName);
}

void HandleObjectInfoTable::Rename(BucketLockGuard& lock, HandleObjectInfo* record, const Symbol& newName) {
    HandleObjectInfoTable* table = Get();
    // The empty record is shared by all failed lookups, so it must not take a name.
    if (!table || !record || record == EmptyRecord()) {
        if (lock.owns_lock()) lock.unlock();
        return;
    }
    assert(lock.owns_lock() && lock.mutex() == &table->BucketOf(record->mObjectName).mLock);

    // A record outside the table only changes its name.
    const bool linked = record->is_linked();
    // The trees are ordered by name, so the record has to be out of its tree before the name
    // changes; otherwise the order breaks and later searches go astray.
    if (linked) table->Unlink(record);
    record->mObjectName = newName;
    record->ClearFlags(HandleObjectInfo::eGeneratedName);
    if (!linked) {
        lock.unlock();
        return;
    }

    // The table's reference stays with the record throughout.
    Bucket& target = table->BucketOf(newName);
    if (lock.mutex() != &target.mLock) {
        // The old lock goes before the new one is taken. Two renames in opposite directions thus
        // never wait for each other, but in between the record is in no bucket and lookups do not
        // find it.
        lock.unlock();
        BucketLockGuard targetLock(target.mLock);
        target.mRecords.insert(*record);
    } else {
        target.mRecords.insert(*record);
        lock.unlock();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Removal

bool HandleObjectInfoTable::RemoveIfUnreferenced(HandleObjectInfo* record) {
    // A count of 1 is the table's own reference. This first test is made without the lock and only
    // spares the work; the test that decides comes after the unload.
    if (!record || record->GetRefCount() != 1) return false;
    record->Unload();

    HandleObjectInfoTable* table = Get();
    if (!table) return false;
    {
        BucketLockGuard lock = table->LockRecordBucket(record);
        // A handle may have been taken since the first test, or another thread may have removed it.
        if (!record->is_linked() || record->GetRefCount() != 1) return false;
        table->Unlink(record);
    }
    // The table's reference is dropped after the lock has been let go. With 1 - 1 = 0 the record
    // is destroyed here.
    record->ModifyRefCount(-1);
    return true;
}

// Releases a reference on an eTransient record and answers the new count, or 0 when the record was
// destroyed. From 3 to 2 a plain exchange is enough; from 2 to 1 the bucket lock is taken, the
// record unlinked and the table's reference dropped as well.
int32_t HandleObjectInfoTable::ReleaseTransient(HandleObjectInfo* record, int32_t delta) {
    std::atomic<int32_t>& refCount = record->mRefCount;
    int32_t old = refCount.load(std::memory_order_relaxed);
    for (;;) {
        const int32_t count = old + delta;
        HandleObjectInfoTable* table = Get();
        if (count != 1 || !table) {
            // A failed exchange puts the present count into old, and the choice between the two
            // paths is made again from it.
            if (!refCount.compare_exchange_weak(old, count, std::memory_order_acq_rel, std::memory_order_relaxed))
                continue;
            if (count == 0) HandleObjectInfo::Destroy(record);
            return count;
        }

        // This release may leave only the table's reference: decide under the bucket lock, which every lookup
        // that could hand out a new reference holds.
        bool removed = false;
        int32_t now;
        {
            BucketLockGuard lock = table->LockRecordBucket(record);
            // The caller's reference stays counted until the lock is held, which keeps the record
            // alive while its bucket is looked up.
            now = refCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
            // The count is judged afresh. If a lookup took a reference in the meantime, now is 2
            // and the record stays; a record that is not linked has no table reference to drop.
            if (now == 1 && record->is_linked()) {
                table->Unlink(record);
                refCount.fetch_sub(1, std::memory_order_acq_rel);
                removed = true;
            }
        }
        // Destroyed after the inner block, when the bucket lock is free again.
        if (removed || now == 0) {
            HandleObjectInfo::Destroy(record);
            return 0;
        }
        return now;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Visits

bool HandleObjectInfoTable::VisitBucket(Bucket& bucket, RecordSet::iterator it, VisitFn callback, void* context,
                                        VisitCursor* cursor) {
    while (it != bucket.mRecords.end()) {
        HandleObjectInfo* record = &*it;
        // Noted before the callback, so a visit that stops here leaves the name of the last record
        // visited in the cursor.
        if (cursor) cursor->mName = record->mObjectName.GetCRC();
        const int32_t result = callback(record, context);
        // The callback may have released other records of this bucket; the visited one is still linked,
        // so its successor is found afresh.
        assert(record->is_linked() && "a visited record left the table other than through its answer");
        // The successor is taken before the erase, since a record that has left the tree no longer
        // leads to the next one.
        RecordSet::iterator next = std::next(bucket.mRecords.iterator_to(*record));
        if (result == eVisitRemove || result == eVisitRemoveAndStop) {
            bucket.mRecords.erase(bucket.mRecords.iterator_to(*record));
            // Drops the table's reference only; the record lives on while others hold it.
            record->ModifyRefCount(-1);
        }
        if (result == eVisitStop || result == eVisitRemoveAndStop) return true;
        it = next;
    }
    return false;
}

// Locks one bucket at a time, and a stop in one bucket ends the whole visit.
void HandleObjectInfoTable::VisitAll(VisitFn callback, void* context) {
    HandleObjectInfoTable* table = Get();
    if (!table || !callback) return;
    for (Bucket& bucket : table->mBuckets) {
        BucketLockGuard lock(bucket.mLock);
        if (table->VisitBucket(bucket, bucket.mRecords.begin(), callback, context, nullptr)) return;
    }
}

// Answers false when the callback stopped the visit, with the cursor still on that bucket, and
// true once the buckets are done. A cursor that has reached the end answers true at once; a
// negative bucket starts at the first.
bool HandleObjectInfoTable::ResumableVisit(VisitCursor& cursor, VisitFn callback, void* context) {
    HandleObjectInfoTable* table = Get();
    if (cursor.mBucket < 0) cursor.mBucket = 0;
    if (!table || !callback) {
        // The cursor is moved to the end, so a caller that repeats until true finishes.
        cursor.mBucket = kBucketCount;
        cursor.mName = 0;
        return true;
    }
    while (cursor.mBucket < kBucketCount) {
        Bucket& bucket = table->mBuckets[cursor.mBucket];
        BucketLockGuard lock(bucket.mLock);
        RecordSet::iterator first = bucket.mRecords.upper_bound(cursor.mName);
        if (first == bucket.mRecords.end()) first = bucket.mRecords.begin();
        if (table->VisitBucket(bucket, first, callback, context, &cursor)) return false;
        // The name belongs to the bucket just finished and must not carry over into the next one.
        cursor.mName = 0;
        ++cursor.mBucket;
    }
    return true;
}
