/*
 * Exercises the process-wide table of resource records, which hands out reference-counted handles
 * by address, by name or by object. The fixture builds the table and the empty record before each
 * test; at the end it detaches the test-owned objects from the records before it destroys the
 * table. Much of the checking is by counting: the table holds one reference to each record in it
 * and each handle one more, so exact counts show who owns what. Later tests visit the records
 * bucket by bucket, set threads against each other, and check the bucket lock by itself.
 */
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <gtest/gtest.h>

#include "GameEngine/core/ConsoleBase.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// Its description carries CountAttach, so the tests can observe when an object of this type is
// given to a record.
struct TableTestResource {
    int32_t mValue = 0;
};
// A second type without operations of its own, used to ask for a known name under the wrong type.
struct TableTestOther {
    int32_t mValue = 0;
};

// Atomic because the concurrent test attaches objects from several threads. SetUp resets this
// count alone; the two snapshots below hold what the latest attach saw, so they mean something
// only after an attach.
std::atomic<int> gAttaches{0};
std::atomic<uint32_t> gFlagsAtAttach{0};
std::atomic<int32_t> gCountAtAttach{0};
// Runs inside the table's creation calls and gets the record as userData. Copying the flags and
// the reference count at this moment shows the state before the call returns: a record made for
// one handle has 1 reference here and 2 afterwards.
int32_t CountAttach(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ++gAttaches;
    if (const HandleObjectInfo* record = static_cast<const HandleObjectInfo*>(userData)) {
        gFlagsAtAttach = record->GetFlags();
        gCountAtAttach = record->GetRefCount();
    }
    return eMetaOp_Succeed;
}

} // namespace

template <>
struct MetaTypeName<TableTestResource> {
    static constexpr auto kName = MetaName("TableTestResource");
};
template <>
struct MetaTypeSetUp<TableTestResource> {
    static void Describe(MetaTypeBuilder<TableTestResource>& b) {
        b.Operation(MetaOperation_OnAttachToHandle, &CountAttach);
    }
};
template <>
struct MetaTypeName<TableTestOther> {
    static constexpr auto kName = MetaName("TableTestOther");
};
template <>
struct MetaTypeSetUp<TableTestOther> {
    static void Describe(MetaTypeBuilder<TableTestOther>&) {}
};

namespace handletabletest {

// Two folders as the location code would answer them; both hold every name.
struct FakeLocation {
    ResourceAddress mAddress;
};
FakeLocation gFolderA{ResourceAddress("/data/a/")};
FakeLocation gFolderB{ResourceAddress("/data/b/")};

// The pointer is a mere token. The services below turn it back into a FakeLocation before reading
// it, so nothing may use it as a real ResourceConcreteLocation.
ResourceConcreteLocation* AsLocation(FakeLocation* location) {
    return reinterpret_cast<ResourceConcreteLocation *>(location);
}

// In order: the location a bare name resolves to, the location of a folder address, the address of
// a location, and an entry left null. The first answers folder A for each name, which decides the
// by-name look-ups; an unknown folder such as /data/c/ gives null.
const HandleLocationServices kLocationServices = {
    [](const Symbol&) { return AsLocation(&gFolderA); },
    [](const ResourceAddress& address) -> ResourceConcreteLocation* {
        if (address == gFolderA.mAddress) return AsLocation(&gFolderA);
        if (address == gFolderB.mAddress) return AsLocation(&gFolderB);
        return nullptr;
    },
    [](const ResourceConcreteLocation* location) {
        return reinterpret_cast<const FakeLocation*>(location)->mAddress;
    },
    nullptr,
};

// The n-th name ("t0", "t1", ...) whose Symbol falls into the bucket.
String NameInBucket(int32_t bucket, int n) {
    // Candidates are tried in a fixed order, so equal arguments give the same name again. n drops
    // only on a match, as && skips n-- otherwise: with n = 1 the first match leaves n at 0 and the
    // second is returned. The loop has no other exit, so the bucket must be one of 0 to 7.
    for (int i = 0;; ++i) {
        String name = String::Format("t%d", i);
        if (HandleObjectInfoTable::BucketIndex(Symbol(name)) == bucket && n-- == 0) return name;
    }
}

class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        gAttaches = 0;
        EngineCounters::Reset();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // Objects here live on the stack or in the test: the records only forget them.
        HandleObjectInfoTable::VisitAll(
            [](HandleObjectInfo* record, void*) {
                // Has to run while the table still stands: Destroy lets the records go, and a
                // record that unloads deletes its object through the type.
                record->mpObject.store(nullptr);
                return int32_t(HandleObjectInfoTable::eVisitContinue);
            },
            nullptr);
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        // Undoes the installation made by the two-folder test; the other tests of this fixture run
        // without location services.
        HandleLocationServices::Install(nullptr);
    }

    static MetaClassDescription* Type() { return TypeDescriptionOf<TableTestResource>(); }
    // The returned handle may be dropped at once, since the table's own reference keeps such a
    // record.
    static HandleBase Create(const String& name) {
        return HandleObjectInfoTable::FindOrCreate(ResourceAddress(name), Type());
    }
    // A look-up that finds nothing answers a handle on this shared record, so the pointer is not
    // null and has to be compared with it.
    static bool IsEmptyRecord(const HandleBase& handle) {
        return handle.GetHandleObjectInfo() == HandleObjectInfo::EmptyRecord();
    }
};

// ---------------------------------------------------------------------------------------------------------
// Lookups

TEST_F(HandleTableTest, FindOrCreateMakesOneRecordPerAddress) {
    HandleBase first = Create("a.ttr");
    HandleObjectInfo* record = first.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(IsEmptyRecord(first));
    // An exact comparison: without an object the record is marked for loading on demand and has
    // neither eLoaded nor eTransient.
    EXPECT_EQ(record->GetFlags(), uint32_t(HandleObjectInfo::eInTable | HandleObjectInfo::eLoadOnDemand |
                                           HandleObjectInfo::eLocatedByName));
    EXPECT_EQ(record->GetTypeDescription(), Type());
    // One reference is the table's and one is first's.
    EXPECT_EQ(record->GetRefCount(), 2);

    // The handles made inside these checks are temporaries that give their references back, so the
    // count is 2 again before AcquireRecord.
    EXPECT_EQ(Create("a.ttr").GetHandleObjectInfo(), record);
    EXPECT_EQ(HandleObjectInfoTable::FindOrCreate(ResourceAddress("a.ttr"), nullptr).GetHandleObjectInfo(), record)
        << "no type: any record of the name";
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("a.ttr")).GetHandleObjectInfo(), record);
    EXPECT_TRUE(HandleObjectInfoTable::Contains(ResourceAddress("a.ttr")));
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);

    // AcquireRecord returns a bare pointer with a reference that the caller owes back: 2 becomes
    // 3, and ModifyRefCount(-1) settles it.
    HandleObjectInfo* acquired = HandleObjectInfoTable::AcquireRecord(ResourceAddress("a.ttr"), Type());
    EXPECT_EQ(acquired, record);
    EXPECT_EQ(record->GetRefCount(), 3);
    acquired->ModifyRefCount(-1);
}

TEST_F(HandleTableTest, AnotherTypeOfTheSameNameCountsAsAbsent) {
    HandleBase resource = Create("a.ttr");
    // The name is taken by a record of another type, so this call neither returns that record nor
    // adds a second one beside it.
    HandleBase other =
        HandleObjectInfoTable::FindOrCreate(ResourceAddress("a.ttr"), TypeDescriptionOf<TableTestOther>());
    EXPECT_TRUE(IsEmptyRecord(other));
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);
}

TEST_F(HandleTableTest, LookupsOfNothingAnswerTheEmptyRecord) {
    Create("a.ttr");
    // Four ways to miss: no name, a known name under no scheme, an unknown name, and a known name
    // asked for as a cache record although it was made by name.
    const ResourceAddress nothing[] = {ResourceAddress(), ResourceAddress(Symbol("a.ttr"), eResourceScheme_None),
                                       ResourceAddress("missing.ttr"), ResourceAddress("oxcache:a.ttr")};
    for (const ResourceAddress& address : nothing)
        EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::Find(address))) << address.ToString().c_str();
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("missing.ttr")));
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("oxcache:a.ttr")));
    EXPECT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress()));
    EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::FindOrCreate(ResourceAddress(), Type())));
    // Even the empty record comes with a counted reference here, so while the table exists a
    // caller releases the result in the same way whatever it got.
    HandleObjectInfo* empty = HandleObjectInfoTable::AcquireRecord(ResourceAddress(), Type());
    EXPECT_EQ(empty, HandleObjectInfo::EmptyRecord());
    empty->ModifyRefCount(-1);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);
}

TEST_F(HandleTableTest, RecordsOfOneNameInTwoLocationsStayApart) {
    // Must come before the records are made, as the folder part of their addresses is resolved
    // through these services.
    HandleLocationServices::Install(&kLocationServices);
    HandleBase inA = Create("/data/a/z.ttr");
    HandleBase inB = Create("/data/b/z.ttr");
    ASSERT_NE(inA.GetHandleObjectInfo(), inB.GetHandleObjectInfo());
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 2u);
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("/data/a/z.ttr")).GetHandleObjectInfo(),
              inA.GetHandleObjectInfo());
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("/data/b/z.ttr")).GetHandleObjectInfo(),
              inB.GetHandleObjectInfo());
    // By name: the record that the logical locations would pick.
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("z.ttr")).GetHandleObjectInfo(), inA.GetHandleObjectInfo());
    // The name z.ttr is known, but no location answers to /data/c/, and the name alone is not
    // enough for an address with a folder.
    EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::Find(ResourceAddress("/data/c/z.ttr"))));
}

TEST_F(HandleTableTest, CacheAndLocatorAddressesFindTheirOwnRecords) {
    // The order of creation matters. With the cache record first, the by-name request finds it and
    // makes no second record; with the by-name record first, as for m.ttr, the cache request
    // cannot use it and makes its own.
    HandleBase cached = HandleObjectInfoTable::FindOrCreate(ResourceAddress("oxcache:n.ttr"), Type());
    HandleBase located = Create("n.ttr");
    // The oxcache record also counts as located by name and comes first.
    EXPECT_EQ(located.GetHandleObjectInfo(), cached.GetHandleObjectInfo());

    HandleBase byName = Create("m.ttr");
    HandleBase cachedLater = HandleObjectInfoTable::FindOrCreate(ResourceAddress("oxcache:m.ttr"), Type());
    EXPECT_NE(cachedLater.GetHandleObjectInfo(), byName.GetHandleObjectInfo());
    EXPECT_TRUE(cachedLater.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eCacheObject));
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("m.ttr")).GetHandleObjectInfo(),
              byName.GetHandleObjectInfo());
    // n.ttr has one record and m.ttr has two.
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 3u);
}

// ---------------------------------------------------------------------------------------------------------
// Records with objects

TEST_F(HandleTableTest, MadeAndFoundRecordsCarryTheirFlagsAndTheTablesReferenceBeforeTheAttach) {
    using R = HandleObjectInfo;
    TableTestResource object;
    // The flags that both records of this test have in common; an object adds eLoaded, the lack of
    // one eLoadOnDemand.
    const uint32_t cached = R::eLocatedByName | R::eCacheObject | R::eInTable;
    // A record made for an object: complete when its object is attached, the table's reference taken.
    HandleBase made = HandleObjectInfoTable::CreateForObject(&object, Type(), false);
    EXPECT_EQ(gAttaches, 1);
    // No name was given and the third argument is false, hence eGeneratedName and eTransient.
    EXPECT_EQ(gFlagsAtAttach, cached | R::eTransient | R::eGeneratedName | R::eLoaded);
    // The attach saw the table's reference alone; the returned handle adds the second one after
    // it.
    EXPECT_EQ(gCountAtAttach, 1);
    EXPECT_EQ(made.GetHandleObjectInfo()->GetFlags(), gFlagsAtAttach.load());
    EXPECT_EQ(made.GetHandleObjectInfo()->GetRefCount(), 2);

    // Made without an object it waits for a load; found and given one it is attached then.
    HandleBase empty = HandleObjectInfoTable::FindOrCreate(ResourceAddress("oxcache:later"), Type());
    EXPECT_EQ(empty.GetHandleObjectInfo()->GetFlags(), cached | R::eLoadOnDemand);
    EXPECT_EQ(empty.GetHandleObjectInfo()->GetRefCount(), 2);
    EXPECT_EQ(gAttaches, 1);
    HandleBase given =
        HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:later"), &object, Type());
    ASSERT_EQ(given.GetHandleObjectInfo(), empty.GetHandleObjectInfo());
    // A lower bound, since a found record is attached more than once on this path;
    // GivingAnObjectToAnExistingRecord pins the exact number.
    EXPECT_GE(gAttaches, 2);
    EXPECT_TRUE(given.GetHandleObjectInfo()->HasFlags(cached | R::eLoaded));
    EXPECT_EQ(given.GetHandleObjectInfo()->GetRefCount(), 3);
    // Takes the count of this record from 2 to 1, the table's alone, which ends a transient
    // record. The record of oxcache:later stays.
    made.Clear();
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u) << "the transient record left with its last handle";
}

// References taken for the caller: on a record just made the attach still sees the table's alone; on one found
// again they are added after its attach, to those held. The last of them takes a transient record out.
TEST_F(HandleTableTest, CountedRecordsCarryTheCallersReferencesAfterTheAttach) {
    using R = HandleObjectInfo;
    TableTestResource object;
    // Returns a bare pointer with the two references asked for: 1 of the table + 2 = 3. No handle
    // gives them back, so the loop further down does it by hand.
    HandleObjectInfo* record = HandleObjectInfoTable::CreateCountedForObject(&object, Type(), false, 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(gAttaches, 1);
    EXPECT_EQ(gCountAtAttach, 1);
    EXPECT_EQ(record->GetRefCount(), 3);
    EXPECT_EQ(record->GetObjectName(), HandleObjectInfo::MakeGeneratedName(&object, Type()));
    EXPECT_TRUE(record->HasFlags(R::eTransient | R::eGeneratedName | R::eLoaded | R::eInTable | R::eCacheObject));
    EXPECT_EQ(record->GetObject(), &object);

    // The name is generated from the same object and type, so it leads to the same record. The
    // attach sees the 3 references already there, then two are added: 3 + 2 = 5.
    HandleObjectInfo* again = HandleObjectInfoTable::CreateCountedForObject(&object, Type(), false, 2);
    EXPECT_EQ(again, record);
    EXPECT_EQ(gAttaches, 2);
    EXPECT_EQ(gCountAtAttach, 3);
    EXPECT_EQ(record->GetRefCount(), 5);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);

    // 5 - 3 = 2 leaves the table's reference and one of the caller's.
    for (int i = 0; i < 3; ++i) record->ModifyRefCount(-1);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u) << "a reference of the caller's is still held";
    // The count reaches 1, the table's own, and the transient record leaves the table. The pointer
    // must not be used after this line.
    record->ModifyRefCount(-1);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u) << "the caller's last reference takes it out of the table";
}

TEST_F(HandleTableTest, InMemoryObjectsGetTransientOrKeptRecords) {
    TableTestResource object;
    HandleBase transient = HandleObjectInfoTable::CreateForObject(&object, Type(), false);
    HandleObjectInfo* record = transient.GetHandleObjectInfo();
    EXPECT_EQ(transient.GetObjectName(), HandleObjectInfo::MakeGeneratedName(&object, Type()));
    EXPECT_TRUE(transient.HasGeneratedName());
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eTransient | HandleObjectInfo::eCacheObject |
                                 HandleObjectInfo::eLoaded | HandleObjectInfo::eInTable));
    EXPECT_EQ(transient.GetObject(), &object);
    EXPECT_EQ(gAttaches, 1);
    EXPECT_EQ(HandleObjectInfoTable::FindByObject(&object).GetHandleObjectInfo(), record);

    // The table and two handles make 3 references. Clearing one handle leaves 2 and changes
    // nothing; clearing the other leaves the table's alone and takes the transient record out.
    HandleBase copy = transient;
    transient.Clear();
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u) << "another handle still refers to it";
    copy.Clear();
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u) << "the last handle takes it out of the table";
    EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::FindByObject(&object)));

    // With true as third argument the record is not transient, so the table keeps it when its last
    // handle goes. The given name replaces the generated one and is found under the oxcache
    // scheme.
    HandleBase kept = HandleObjectInfoTable::CreateForObject(&object, Type(), true, Symbol("kept"));
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept"));
    EXPECT_FALSE(kept.HasGeneratedName());
    EXPECT_FALSE(kept.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eTransient));
    kept.Clear();
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);
    EXPECT_TRUE(HandleObjectInfoTable::Contains(ResourceAddress("oxcache:kept")));
    EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::FindByObject(nullptr)));
}

TEST_F(HandleTableTest, GivingAnObjectToAnExistingRecord) {
    TableTestResource first, second;
    // The name is unknown, so a record is made with first as its object, which gives one attach.
    HandleBase handle = HandleObjectInfoTable::FindOrCreateIfAbsent(ResourceAddress("oxcache:o"), &first, Type());
    EXPECT_EQ(handle.GetObject(), &first);
    EXPECT_TRUE(handle.IsLoaded());
    EXPECT_EQ(gAttaches, 1);

    HandleBase again = HandleObjectInfoTable::FindOrCreateIfAbsent(ResourceAddress("oxcache:o"), &second, Type());
    EXPECT_EQ(again.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    EXPECT_EQ(handle.GetObject(), &first) << "a found record is answered as it is";
    EXPECT_EQ(gAttaches, 1);

    // Unlike FindOrCreateIfAbsent, this call replaces the object of a record it finds: one attach
    // before, two more here.
    HandleBase given = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:o"), &second, Type());
    EXPECT_EQ(given.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    EXPECT_EQ(handle.GetObject(), &second);
    EXPECT_EQ(gAttaches, 3) << "attached by SetObject and again by the creation";

    HandleBase made = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:p"), &first, Type());
    EXPECT_EQ(made.GetObject(), &first);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 2u);
}

// ---------------------------------------------------------------------------------------------------------
// Renaming

TEST_F(HandleTableTest, RenameMovesARecordBetweenBuckets) {
    // Two different names of bucket 1 and one of bucket 6, so both renames below cross buckets:
    // from 1 to 6, then from 6 back to 1.
    const String oldName = NameInBucket(1, 0);
    const String sameBucket = NameInBucket(1, 1);
    const String otherBucket = NameInBucket(6, 0);
    TableTestResource object;
    HandleBase handle = HandleObjectInfoTable::CreateForObject(&object, Type(), true, Symbol(oldName));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Noted before the first rename, because a move between buckets may neither lose the table's
    // reference nor take a second one.
    const int32_t refs = record->GetRefCount();

    HandleObjectInfoTable::RenameRecord(record, Symbol(otherBucket));
    EXPECT_EQ(handle.GetObjectName(), Symbol(otherBucket));
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("oxcache:" + otherBucket)).GetHandleObjectInfo(), record);
    EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::Find(ResourceAddress("oxcache:" + oldName))));
    EXPECT_EQ(record->GetRefCount(), refs) << "the table keeps its reference";

    // The address has to carry the record's current name, the one set by the rename before.
    HandleObjectInfoTable::RenameAddress(ResourceAddress("oxcache:" + otherBucket), Symbol(sameBucket));
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("oxcache:" + sameBucket)).GetHandleObjectInfo(), record);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);

    // A generated name is a name no longer once renamed.
    HandleBase generated = HandleObjectInfoTable::CreateForObject(&object, Type(), true);
    ASSERT_TRUE(generated.HasGeneratedName());
    HandleObjectInfoTable::RenameRecord(generated.GetHandleObjectInfo(), Symbol("named"));
    EXPECT_FALSE(generated.HasGeneratedName());

    // The empty record, and addresses of nothing, are left alone.
    HandleObjectInfoTable::RenameAddress(ResourceAddress("oxcache:nothing"), Symbol("x"));
    HandleObjectInfoTable::RenameRecord(HandleObjectInfo::EmptyRecord(), Symbol("x"));
    EXPECT_TRUE(HandleObjectInfo::EmptyRecord()->GetObjectName().IsEmpty());
    // These are the records of handle and generated; renaming an address without a record made no
    // new one.
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 2u);
}

// ---------------------------------------------------------------------------------------------------------
// Removal

TEST_F(HandleTableTest, RemoveIfUnreferenced) {
    TableTestResource object;
    HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:r"), &object, Type());
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // The handle makes the count 2, so the call refuses. It has to do so before unloading, or the
    // object would be gone while the record stays in use.
    EXPECT_FALSE(HandleObjectInfoTable::RemoveIfUnreferenced(record));
    EXPECT_EQ(record->GetObject(), &object) << "a referenced record keeps its object";
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);

    // Only the table's reference, and a caller that keeps the record alive by holding its bucket.
    handle.Clear();
    record->mpObject.store(nullptr); // the object is on the stack: nothing for Unload to destroy
    // RemoveIfUnreferenced takes the same bucket lock itself, which works because its holder may
    // take it again. The bucket follows from the name alone, so "r" without a scheme is enough.
    HandleObjectInfoTable::BucketLockGuard lock = HandleObjectInfoTable::LockBucket(Symbol("r"));
    EXPECT_TRUE(HandleObjectInfoTable::RemoveIfUnreferenced(record));
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u);
    lock.unlock();
    EXPECT_FALSE(HandleObjectInfoTable::RemoveIfUnreferenced(nullptr));
}

TEST_F(HandleTableTest, RemovalUnloadsAnUnreferencedObject) {
    MetaClassDescription* type = Type();
    // New() puts the object on the heap and the record takes it over. Unlike the stack objects of
    // other tests it stays in the record, for the removal to delete.
    HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:u"), type->New(), type);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    handle.Clear();
    HandleObjectInfoTable::BucketLockGuard lock = HandleObjectInfoTable::LockBucket(Symbol("u"));
    // Unload deletes the object through its type; ASan reports it otherwise.
    EXPECT_TRUE(HandleObjectInfoTable::RemoveIfUnreferenced(record));
}

// Of a release that leaves only the table's reference and a removal by another thread, exactly one takes the
// record out; neither touches it afterwards. A transient record leaves with its last handle; a kept one is
// left for the remover.
TEST_F(HandleTableTest, ReleaseAndRemovalRaceRemovesOnce) {
    constexpr int kRounds = 2000;
    // One object and one name per round, so a round cannot meet the record of an earlier one.
    std::vector<TableTestResource> objects(kRounds);
    int removedByRemover = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool keep = round % 2 == 1;
        HandleBase handle = HandleObjectInfoTable::CreateForObject(&objects[round], Type(), keep,
                                                                   Symbol(String::Format("race%d", round)));
        const ResourceAddress address(handle.GetObjectName(), eResourceScheme_OxCache);
        handle.GetHandleObjectInfo()->mpObject.store(nullptr); // nothing for Unload to destroy
        // Both threads spin on go so that they start close together, which makes it likelier that
        // release and removal overlap.
        std::atomic<bool> go{false}, released{false};
        std::thread releaser([&] {
            while (!go.load()) {
            }
            handle.Clear();
            released = true;
        });
        bool removed = false;
        std::thread remover([&] {
            while (!go.load()) {
            }
            for (;;) {
                // Read before the look-up on purpose. If it is already true, the release was
                // complete before this pass, so a pass that removes nothing is final. Read
                // afterwards, it could turn true between the failed removal and the test, and a
                // kept record would stay behind.
                const bool after = released.load();
                HandleObjectInfoTable::BucketLockGuard lock = HandleObjectInfoTable::LockBucket(address.GetName());
                // Gives a bare pointer and no reference to release, so the bucket lock has to be
                // held from here to the end of the removal.
                HandleObjectInfo* record = HandleObjectInfoTable::FindInBucket(address);
                // The record has already left: its last handle took it out.
                if (record == HandleObjectInfo::EmptyRecord()) break;
                if (HandleObjectInfoTable::RemoveIfUnreferenced(record)) {
                    removed = true;
                    break;
                }
                if (after) break;
            }
        });
        go = true;
        releaser.join();
        remover.join();
        removedByRemover += removed;
        // A kept record does not leave with its handle, so the remover must get it; a transient
        // one leaves with the release, so the remover must not.
        EXPECT_EQ(removed, keep) << round;
        ASSERT_EQ(HandleObjectInfoTable::GetCount(), 0u) << round;
    }
    // Half of the 2000 rounds are odd, so the remover succeeds 1000 times.
    EXPECT_EQ(removedByRemover, kRounds / 2);
}

// The removal tests the count, unloads, and only then takes the bucket lock: a lookup may hand out a
// reference in between. Unloading writes a console line, and a listener takes a handle right there: the
// count tested again under the lock keeps the record in the table.
struct WindowTaker {
    ResourceAddress mAddress;
    HandleBase mHeld;
    void OnLine(const ConsoleLineBuffer::Line&) {
        // Takes a handle at the first line written and keeps it through later lines. A default
        // HandleBase has no record pointer at all, which tells it apart from a handle on the empty
        // record.
        if (!mHeld.GetHandleObjectInfo()) mHeld = HandleObjectInfoTable::Find(mAddress);
    }
};

TEST_F(HandleTableTest, RemovalTestsTheCountAgainUnderTheBucketLock) {
    MetaClassDescription* type = Type();
    const ResourceAddress address("oxcache:window");
    HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(address, type->New(), type);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // The table's reference is now the last one, so the count test at the start of the removal
    // passes.
    handle.Clear();

    WindowTaker taker{address, HandleBase()};
    ConsoleBase console;
    console.mbEchoToStderr = false;
    console.mListeners.Add(NewMethod(&taker, &WindowTaker::OnLine));
    ConsoleBase* previous = ConsoleBase::Instance();
    // The console must be the current one while the record unloads, since its listener is what
    // takes the handle. The previous one is put back before console goes out of scope.
    ConsoleBase::SetInstance(&console);
    // A count of 1 passes the first test, the unload writes a line, OnLine raises the count to 2,
    // and the test under the bucket lock sees 2 and gives the removal up.
    const bool removed = HandleObjectInfoTable::RemoveIfUnreferenced(record);
    ConsoleBase::SetInstance(previous);

    ASSERT_EQ(taker.mHeld.GetHandleObjectInfo(), record) << "a handle was taken while the record unloaded";
    EXPECT_FALSE(removed) << "the handle taken meanwhile keeps the record";
    EXPECT_EQ(HandleObjectInfoTable::Find(address).GetHandleObjectInfo(), record) << "still in the table";
    taker.mHeld.Clear();
    // The previous console is current again, so the taker takes no new handle, and with the count
    // back at 1 the removal goes through.
    EXPECT_TRUE(HandleObjectInfoTable::RemoveIfUnreferenced(record));
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Visits

struct VisitLog {
    std::vector<uint64_t> names;
    std::map<uint64_t, int32_t> answers; // name -> answer (default 0)
};

// Notes each visit by name and answers with the code set for that name. A name without an entry
// gets 0, which lets the visit go on.
int32_t LogVisit(HandleObjectInfo* record, void* context) {
    VisitLog* log = static_cast<VisitLog*>(context);
    const uint64_t name = record->GetObjectName().GetCRC();
    log->names.push_back(name);
    auto it = log->answers.find(name);
    return it == log->answers.end() ? 0 : it->second;
}

// A visit took a transient record out of the table while two handles held it: the release of one leaves
// the record to the other, and the last one ends it.
TEST_F(HandleTableTest, ATransientRecordAVisitRemovedLivesOnWhileAHandleHoldsIt) {
    TableTestResource object;
    HandleBase first = HandleObjectInfoTable::CreateForObject(&object, Type(), false);
    HandleBase second = first;
    HandleObjectInfo* record = first.GetHandleObjectInfo();
    ASSERT_TRUE(record->HasFlags(HandleObjectInfo::eTransient));
    // Three references: the table's, first's and second's.
    const int32_t held = record->GetRefCount();
    HandleObjectInfoTable::VisitAll(
        [](HandleObjectInfo* visited, void* target) {
            // The context is the record itself, so just this one is taken out and the others would
            // stay.
            return int32_t(visited == target ? HandleObjectInfoTable::eVisitRemove : HandleObjectInfoTable::eVisitContinue);
        },
        record);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u);
    EXPECT_EQ(record->GetRefCount(), held - 1) << "the table let its reference go";
    // Brings the count to 1, but this last reference is second's and not the table's. A release
    // that took 1 to mean that the table alone is left would end the record while second still
    // uses it.
    first.Clear();
    ASSERT_EQ(second.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetRefCount(), 1);
    EXPECT_EQ(second.GetObject(), &object);
    // The object lives on the stack: the record only forgets it.
    record->mpObject.store(nullptr);
    second.Clear();
}

TEST_F(HandleTableTest, VisitAllGoesBucketByBucketInNameOrderAndActsOnAnswers) {
    std::vector<HandleBase> handles;
    std::vector<uint64_t> expected;
    // Made in the order 5, 0, 3, so a visit that merely followed the order of creation would fail.
    for (int bucket : {5, 0, 3}) {
        for (int n = 0; n < 3; ++n) {
            handles.push_back(Create(NameInBucket(bucket, n)));
            expected.push_back(handles.back().GetObjectName().GetCRC());
        }
    }
    std::sort(expected.begin(), expected.end(), [](uint64_t a, uint64_t b) {
        // The low three bits of a name are its bucket. The sorted list therefore has bucket 0 at
        // indexes 0 to 2, bucket 3 at 3 to 5 and bucket 5 at 6 to 8.
        return (a & 7) != (b & 7) ? (a & 7) < (b & 7) : a < b;
    });

    VisitLog all;
    HandleObjectInfoTable::VisitAll(&LogVisit, &all);
    EXPECT_EQ(all.names, expected);

    VisitLog codes;
    // The visit goes on past the first removal and ends with the second, at index 4: 5 names are
    // logged and 9 - 2 = 7 records remain.
    codes.answers[expected[1]] = HandleObjectInfoTable::eVisitRemove;
    codes.answers[expected[4]] = HandleObjectInfoTable::eVisitRemoveAndStop;
    HandleObjectInfoTable::VisitAll(&LogVisit, &codes);
    EXPECT_EQ(codes.names, std::vector<uint64_t>(expected.begin(), expected.begin() + 5));
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 7u);
    // The vector handles still refers to the removed record, yet the table no longer finds it.
    EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::Find(ResourceAddress(Symbol(expected[1])))));

    VisitLog stop;
    // A stop without removal: one record is visited and the count stays at 7.
    stop.answers[expected[0]] = HandleObjectInfoTable::eVisitStop;
    HandleObjectInfoTable::VisitAll(&LogVisit, &stop);
    EXPECT_EQ(stop.names, std::vector<uint64_t>{expected[0]});
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 7u);
}

TEST_F(HandleTableTest, ManyRecordsKeepTheNameOrderAndAreFoundAfterRemovals) {
    // Enough names that the records of a bucket spread over its whole range of names, with neighbours in
    // order far apart and close together.
    std::vector<HandleBase> handles;
    std::vector<uint64_t> expected;
    for (int i = 0; i < 3000; ++i) {
        handles.push_back(Create(String::Format("many%d", i)));
        expected.push_back(handles.back().GetObjectName().GetCRC());
    }
    // The extremes of a bucket's range: the smallest and largest names of bucket 0.
    for (uint64_t name : {uint64_t(8), ~uint64_t(7), uint64_t(1) << 56, (uint64_t(1) << 56) - 8}) {
        // The four names have their low three bits clear, hence bucket 0. 8 is the smallest such
        // name after zero and ~7 the largest; (1 << 56) - 8 and 1 << 56 are neighbours in the
        // bucket whose top bytes are 0 and 1.
        handles.push_back(HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(name)), Type()));
        expected.push_back(name);
    }
    auto bucketOrder = [](uint64_t a, uint64_t b) { return (a & 7) != (b & 7) ? (a & 7) < (b & 7) : a < b; };
    std::sort(expected.begin(), expected.end(), bucketOrder);

    VisitLog all;
    HandleObjectInfoTable::VisitAll(&LogVisit, &all);
    EXPECT_EQ(all.names, expected);

    // Every third record leaves through the visit's answer; the others are still found and still in order.
    VisitLog removing;
    std::vector<uint64_t> kept;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Of the 3000 + 4 names the indexes 0, 3, ... 3003 go: 1002 are removed and 2002 kept.
        if (i % 3 == 0)
            removing.answers[expected[i]] = HandleObjectInfoTable::eVisitRemove;
        else
            kept.push_back(expected[i]);
    }
    HandleObjectInfoTable::VisitAll(&LogVisit, &removing);
    // Taking out the current record must not make the visit skip the one after it.
    EXPECT_EQ(removing.names, expected);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), uint32_t(kept.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool found = !IsEmptyRecord(HandleObjectInfoTable::Find(ResourceAddress(Symbol(expected[i]))));
        EXPECT_EQ(found, i % 3 != 0) << i;
    }
    VisitLog rest;
    HandleObjectInfoTable::VisitAll(&LogVisit, &rest);
    EXPECT_EQ(rest.names, kept);

    // A resumed visit goes on right after the name it stopped on, also where the next name of the bucket
    // lies in another part of its range.
    size_t stopAt = kept.size() / 2;
    // Looks for two kept neighbours of one bucket whose top bytes differ. They must share the
    // bucket, because a stop on a bucket's last record makes the next call begin that bucket
    // again.
    while (stopAt + 2 < kept.size() &&
           ((kept[stopAt] & 7) != (kept[stopAt + 1] & 7) || (kept[stopAt] >> 56) == (kept[stopAt + 1] >> 56)))
        ++stopAt;
    // Fails when the search ran to the end without such a pair, as the checks below would then
    // prove nothing.
    ASSERT_LT(stopAt + 2, kept.size());
    HandleObjectInfoTable::VisitCursor cursor;
    VisitLog first;
    first.answers[kept[stopAt]] = HandleObjectInfoTable::eVisitStop;
    EXPECT_FALSE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &first));
    VisitLog second;
    // Stopping on the very next name keeps the second call to one visit, provided it resumes at
    // the right place.
    second.answers[kept[stopAt + 1]] = HandleObjectInfoTable::eVisitStop;
    EXPECT_FALSE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &second));
    EXPECT_EQ(second.names, std::vector<uint64_t>{kept[stopAt + 1]});
}

// A callback whose work releases the last handle of the next record in its bucket.
struct ReleasingVisit {
    // The record whose visit clears held; it is not the record that held refers to.
    HandleObjectInfo* trigger;
    // Must be the last handle on its record, otherwise clearing it takes nothing out of the table.
    HandleBase held;
    int visited = 0;
};

TEST_F(HandleTableTest, RecordsOfOneNameKeepTheOrderTheyWereMadeIn) {
    // Names at the top of a tree's range: one with a record of the next tree right after it, one after
    // which the bucket ends. A look-up of either ends on its tree's end.
    const uint64_t nextTreeFirst = uint64_t(1) << 56;
    // Comes directly after nextTreeFirst - 8 in bucket 0, so a look-up that ran past the records
    // of that name would land on it.
    HandleBase neighbour = HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(nextTreeFirst)), Type());
    for (const uint64_t name : {nextTreeFirst - 8, ~uint64_t(7)}) {
        SCOPED_TRACE(name);
        const ResourceAddress byName(Symbol(name), eResourceScheme_Locator);
        const ResourceAddress cached(Symbol(name), eResourceScheme_OxCache);
        // No record of this name exists yet: the look-up must miss and not answer whatever comes
        // next in the bucket.
        EXPECT_TRUE(IsEmptyRecord(HandleObjectInfoTable::Find(cached)));
        HandleBase first = HandleObjectInfoTable::FindOrCreate(byName, Type());
        // first is no cache record, so the cache address does not match it and a second record of
        // the same name is made.
        HandleBase second = HandleObjectInfoTable::FindOrCreate(cached, Type());
        // Made from an unrelated name and renamed: it joins the name's records after the others.
        HandleBase third = HandleObjectInfoTable::FindOrCreate(ResourceAddress("oxcache:renamed.ttr"), Type());
        // From here on second and third share both name and scheme, and the order in which they
        // joined decides: look-ups of cached answer second. The name renamed.ttr is free again for
        // the next round.
        HandleObjectInfoTable::RenameRecord(third.GetHandleObjectInfo(), Symbol(name));
        ASSERT_NE(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());

        struct Collect {
            uint64_t name;
            std::vector<HandleObjectInfo*> records;
        } collect{name, {}};
        HandleObjectInfoTable::VisitAll(
            [](HandleObjectInfo* record, void* context) {
                Collect* c = static_cast<Collect*>(context);
                if (record->GetObjectName().GetCRC() == c->name) c->records.push_back(record);
                return int32_t(HandleObjectInfoTable::eVisitContinue);
            },
            &collect);
        EXPECT_EQ(collect.records, (std::vector<HandleObjectInfo*>{first.GetHandleObjectInfo(),
                                                                   second.GetHandleObjectInfo(),
                                                                   third.GetHandleObjectInfo()}));
        // The "oxcache" records are located by name too: the by-name look-up answers the first record.
        EXPECT_EQ(HandleObjectInfoTable::Find(byName).GetHandleObjectInfo(), first.GetHandleObjectInfo());
        EXPECT_EQ(HandleObjectInfoTable::Find(cached).GetHandleObjectInfo(), second.GetHandleObjectInfo());
        EXPECT_EQ(HandleObjectInfoTable::FindOrCreate(cached, Type()).GetHandleObjectInfo(),
                  second.GetHandleObjectInfo());
    }
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress(Symbol(nextTreeFirst))).GetHandleObjectInfo(),
              neighbour.GetHandleObjectInfo());
    // neighbour and three records for each of the two names: 1 + 2 * 3 = 7.
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 7u);
}

TEST_F(HandleTableTest, VisitSurvivesCallbacksThatRemoveOtherRecordsOfTheBucket) {
    TableTestResource objects[2];
    // Three records of one bucket, in name order; the middle one transient.
    std::vector<String> names = {NameInBucket(2, 0), NameInBucket(2, 1), NameInBucket(2, 2)};
    // NameInBucket returns names in the order it tries them, not in the order of their hashes, so
    // they are sorted to fix which record is visited first.
    std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return Symbol(a) < Symbol(b); });
    HandleBase first = HandleObjectInfoTable::CreateForObject(&objects[0], Type(), true, Symbol(names[0]));
    HandleBase middle = HandleObjectInfoTable::CreateForObject(&objects[1], Type(), false, Symbol(names[1]));
    HandleBase last = HandleObjectInfoTable::CreateForObject(&objects[0], Type(), true, Symbol(names[2]));

    // visit.held is a copy of middle. Once middle is cleared on the next line, it is the last
    // handle on the transient record.
    ReleasingVisit visit{first.GetHandleObjectInfo(), middle};
    middle.Clear();
    HandleObjectInfoTable::VisitAll(
        [](HandleObjectInfo* record, void* context) {
            ReleasingVisit* v = static_cast<ReleasingVisit*>(context);
            ++v->visited;
            // A visit that had settled on the next record before this callback would now step onto
            // one that is gone.
            if (record == v->trigger) v->held.Clear(); // the transient record leaves the table now
            return int32_t(HandleObjectInfoTable::eVisitContinue);
        },
        &visit);
    EXPECT_EQ(visit.visited, 2) << "the removed record is skipped, the last one still visited";
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 2u);
}

TEST_F(HandleTableTest, ResumableVisitContinuesAfterTheLastVisitedRecord) {
    std::vector<HandleBase> handles;
    std::vector<uint64_t> bucket4;
    for (int n = 0; n < 3; ++n) {
        handles.push_back(Create(NameInBucket(4, n)));
        bucket4.push_back(handles.back().GetObjectName().GetCRC());
    }
    handles.push_back(Create(NameInBucket(6, 0)));
    const uint64_t bucket6 = handles.back().GetObjectName().GetCRC();
    std::sort(bucket4.begin(), bucket4.end());

    HandleObjectInfoTable::VisitCursor cursor;
    VisitLog log;
    log.answers[bucket4[0]] = HandleObjectInfoTable::eVisitStop;
    // false means that a callback stopped the visit, and the cursor then holds the place to go on
    // from; true means that the last bucket was passed.
    EXPECT_FALSE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &log));
    EXPECT_EQ(cursor.mBucket, 4);
    EXPECT_EQ(cursor.mName, bucket4[0]);

    // Resumes after it; stopping on the bucket's last record makes the next call begin that bucket again.
    log.answers.clear();
    log.answers[bucket4[2]] = HandleObjectInfoTable::eVisitStop;
    EXPECT_FALSE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &log));
    EXPECT_EQ(cursor.mName, bucket4[2]);
    log.answers.clear();
    EXPECT_TRUE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &log));
    // The calls log one, two and four names. The third begins bucket 4 again before it reaches
    // bucket 6: 1 + 2 + 4 = 7.
    EXPECT_EQ(log.names, (std::vector<uint64_t>{bucket4[0], bucket4[1], bucket4[2], bucket4[0], bucket4[1],
                                                bucket4[2], bucket6}));
    // Buckets run from 0 to 7, so 8 means past the end.
    EXPECT_EQ(cursor.mBucket, 8);
    EXPECT_EQ(cursor.mName, 0u);

    // Passed the last bucket: nothing more until the caller resets the cursor.
    log.names.clear();
    EXPECT_TRUE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &log));
    EXPECT_TRUE(log.names.empty());

    // A stop that removes leaves the cursor on the removed record's name.
    cursor = {};
    log.answers[bucket4[1]] = HandleObjectInfoTable::eVisitRemoveAndStop;
    EXPECT_FALSE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &log));
    log.names.clear();
    log.answers.clear();
    // The cursor holds a bucket and a name, not a record, so the visit can go on to bucket4[2]
    // although the record it stopped on has left the table.
    EXPECT_TRUE(HandleObjectInfoTable::ResumableVisit(cursor, &LogVisit, &log));
    EXPECT_EQ(log.names, (std::vector<uint64_t>{bucket4[2], bucket6}));
}

// ---------------------------------------------------------------------------------------------------------
// Life of the table

TEST_F(HandleTableTest, RecordsOutliveTheTable) {
    HandleBase handle = Create("a.ttr");
    // TearDown calls VisitAll and Destroy once more after this, so both have to cope with a table
    // that is already gone.
    HandleObjectInfoTable::Destroy();
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 1);
    EXPECT_EQ(handle.GetObjectName(), Symbol("a.ttr"));
    EXPECT_TRUE(HandleObjectInfoTable::FindOrCreate(ResourceAddress("b.ttr"), Type()).IsEmpty());
    // Without a table the answer is null and not the empty record, so there is no reference to
    // give back.
    EXPECT_EQ(HandleObjectInfoTable::AcquireRecord(ResourceAddress("b.ttr"), Type()), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Threads

TEST_F(HandleTableTest, ConcurrentLookupsCreationsAndTransientRecords) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    constexpr int kNames = 64;
    std::vector<String> names;
    for (int i = 0; i < kNames; ++i) names.push_back(String::Format("shared%d.ttr", i));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The transient records point to these objects on the thread's stack. The handles on
            // them end with each round, so no such record outlives the array.
            TableTestResource own[4];
            std::vector<HandleBase> held;
            for (int round = 0; round < kRounds; ++round) {
                // 13 and 64 have no common factor, so each thread runs through the 64 names in 64
                // rounds, and t * 7 shifts the threads apart: thread 1 takes name 7 in round 0 and
                // name 20 in round 1.
                const String& name = names[(round * 13 + t * 7) % kNames];
                HandleBase handle = HandleObjectInfoTable::FindOrCreate(ResourceAddress(name), Type());
                if (handle.GetObjectName() != Symbol(name)) ++wrong;
                held.push_back(handle);
                // Keeps the latest 8 handles, so references are dropped while other threads ask
                // for the same names.
                if (held.size() > 8) held.erase(held.begin());

                // Transient records of this thread's objects, looked up by the other threads too.
                TableTestResource* object = &own[round % 4];
                HandleBase transient = HandleObjectInfoTable::CreateForObject(object, Type(), false);
                const ResourceAddress address(transient.GetObjectName(), eResourceScheme_OxCache);
                HandleBase found = HandleObjectInfoTable::Find(address);
                // transient is still held here, so its record must be found, with the same object
                // in it.
                if (found.GetObject() != object) ++wrong;
                HandleBase other = HandleObjectInfoTable::FindByObject(&own[(round + 1) % 4]);
                (void)other;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), uint32_t(kNames)) << "every transient record left the table";
    for (const String& name : names) {
        HandleBase handle = HandleObjectInfoTable::Find(ResourceAddress(name));
        // The table's reference and this handle's. More would mean that a thread failed to give
        // one back, fewer that one was given back twice.
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 2) << name.c_str();
    }
}

// ---------------------------------------------------------------------------------------------------------
// The bucket lock

TEST(HandleBucketMutexTest, ReentrantForItsHolderAndExclusiveAcrossThreads) {
    HandleBucketMutex mutex;
    // Taken again by its holder, it stays held until the outermost release.
    int32_t inside = 0;     // threads between the outer lock and its release, as each sees it
    int64_t total = 0;      // a plain read-modify-write, exact only under mutual exclusion
    // Atomic, unlike inside and total, because it has to count correctly even if the mutex fails.
    std::atomic<int32_t> violations{0};
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::unique_lock<HandleBucketMutex> outer(mutex);
                // Under mutual exclusion inside is 0 at this point; another value means that a
                // second thread is between its lock and its release.
                if (inside++ != 0) ++violations;
                {
                    // The same thread takes the same mutex again; a lock that did not know its
                    // holder would block here on itself.
                    std::lock_guard<HandleBucketMutex> again(mutex);
                    const int64_t seen = total;
                    // Yielding between the read and the write gives the other threads an opening.
                    // If one got in, its addition would be overwritten and total would come out
                    // too low.
                    if (i % 64 == 0) std::this_thread::yield();
                    total = seen + 1;
                }
                // Still held after the inner release.
                const int64_t seen = total;
                // Tries the stretch after the inner release in the same way, in rounds 32, 96 and
                // so on, while the inner yield falls on 0, 64 and so on. If the inner release had
                // freed the mutex, additions would be lost here.
                if (i % 64 == 32) std::this_thread::yield();
                total = seen + 1;
                if (--inside != 0) ++violations;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(violations.load(), 0);
    // Two additions in each round: 2 * 4 * 20000 = 160000.
    EXPECT_EQ(total, int64_t(2) * kThreads * kRounds);
    // Free again: this thread takes it at once, twice.
    std::lock_guard<HandleBucketMutex> a(mutex);
    std::lock_guard<HandleBucketMutex> b(mutex);
}

} // namespace handletabletest
