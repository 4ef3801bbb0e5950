/*
 * These tests drive ObjectCache's operations on resource records: making handles, unloading,
 * discarding, deleting, copying and resetting failed loads. The fixture registers two in-memory
 * folders as concrete locations and installs a table of functions through which records reach
 * them. Most tests put a record into the global handle table, run one operation, then check the
 * returned answer, the record's flags, locks and object, and the call counts in gCacheCalls.
 * Locations must be initialised before folders are created, and the fixture is taken down in the
 * opposite direction. Records stay alive through mHandles, so a test about the last reference has
 * to clear it or use handles of its own.
 */
#include "CacheTestSupport.h"

#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <map>

namespace cacheoperationstest {

using Record = HandleObjectInfo;

// A concrete location whose resources are byte strings in memory.
class MemoryLocation final : public ResourceConcreteLocation {
public:
    // The folder text becomes a file-scheme address, and a record is matched to this location by
    // it: "/mem/a/stored.ctr" resolves to the location made with "/mem/a/".
    MemoryLocation(const Symbol& name, const char* folder)
        : ResourceConcreteLocation(name), mAddress(folder, eResourceScheme_File) {}

    bool GetResourceSymbols(ResourceSymbolSet& names, const String&) override {
        for (const auto& entry : mBytes) names.insert(entry.first);
        return true;
    }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mBytes.count(name) != 0; }
    // Zero stands for no access at all, which is the answer for a name without bytes.
    uint32_t GetAccess(const Symbol& name) override {
        return HasResource(name) ? uint32_t(eResourceAccess_ReadWrite) : 0u;
    }
    bool SetAccess(const Symbol&, uint32_t) override { return false; }
    bool MakeWritable(const Symbol& name) override { return HasResource(name); }
    bool ReservedTest(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol& name, ResourceLocationInfo& info) override {
        // The early return also keeps the map unchanged, because operator[] below would insert an
        // empty entry for an unknown name.
        if (!HasResource(name)) return false;
        info.mSize = mBytes[name].size();
        return true;
    }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol& name, uint32_t, int32_t) override {
        // Attempts are counted before the lookup, so a failed open counts too. The tests rely on
        // this to tell "never opened" (0) from "opened and not found" (1).
        ++mOpens;
        const auto found = mBytes.find(name);
        if (found == mBytes.end()) return nullptr;
        // Every open gets a new stream filled from the stored bytes, so a reader works on its own
        // stream and not on the map entry.
        Ptr<DataStream> stream = CreateMemoryStream(name, 0, eMemoryStreamAlloc_EngineHeap);
        DataStreamOp op;
        // The operation structure takes a mutable buffer for both reading and writing; the cast is
        // needed because the map is searched here through a const iterator.
        op.mpBuffer = const_cast<char*>(found->second.data());
        op.mSize = static_cast<uint32_t>(found->second.size());
        // An empty resource skips the write and still yields a valid, empty stream; null is
        // returned for a missing name or a failed write.
        if (op.mSize && !stream->Write(op)) return nullptr;
        return stream;
    }
    bool DeleteResource(const Symbol& name) override { return mBytes.erase(name) != 0; }
    Ptr<DataStream> CreateResource(const String&, uint32_t) override { return nullptr; }

    ResourceAddress mAddress;
    std::map<Symbol, std::string> mBytes;
    int mOpens = 0;
};

// Records reach the registered concrete locations through these.
const HandleLocationServices kLocationServices = {
    [](const Symbol&) -> ResourceConcreteLocation* { return nullptr; },
    [](const ResourceAddress& address) -> ResourceConcreteLocation* {
        // The temporary smart pointer ends with this statement, so the raw pointer handed back
        // carries no reference of its own. Counting is done separately, through the last function
        // of the table.
        return ResourceConcreteLocation::FindByAddress(address).Get();
    },
    [](const ResourceConcreteLocation* location) {
        // GetAddress is not a const method, while this slot passes a const location, hence the
        // cast.
        return const_cast<ResourceConcreteLocation*>(location)->GetAddress();
    },
    [](ResourceConcreteLocation* location, int32_t delta) { location->ModifyRefCount(delta); },
};

// Fixture for all tests here. It adds the two folders to the base fixture, along with helpers that
// make loaded records and store serialized resources.
class CacheOperationsTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        // The order matters: the location system has to exist before New registers folders in it,
        // and the services have to be installed before a record looks for its location.
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        HandleLocationServices::Install(&kLocationServices);
        mpFolderA = ResourceLogicalLocation::New<MemoryLocation>(Symbol("a"), "/mem/a/");
        mpFolderB = ResourceLogicalLocation::New<MemoryLocation>(Symbol("b"), "/mem/b/");
        // Loaded dates its records 100 frames back, so the counter is first moved well beyond that
        // to keep the subtraction from going below zero.
        AdvanceFrames(1000);
    }
    void TearDown() override {
        // The base fixture goes first, while the services and the locations still exist, so
        // records released there can still reach their location. The services are removed before
        // the locations they look up are shut down.
        CacheTest::TearDown();
        HandleLocationServices::Install(nullptr);
        ResourceLocations::Shutdown();
    }

    // A loaded record of the test type at a textual address.
    Record* Loaded(const char* address, int32_t value = 1) {
        // The object is created through its type description, and the record takes it over:
        // unloading or deleting the record destroys it. Tests that pass a stack object instead
        // must detach it.
        CacheTestResource* object = static_cast<CacheTestResource*>(TypeDescriptionOf<CacheTestResource>()->New());
        object->mValue = value;
        mHandles.push_back(HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(address), object,
                                                                        TypeDescriptionOf<CacheTestResource>()));
        // The raw pointer stays valid because the handle just pushed refers to the record. Tests
        // also use mHandles.back() as the handle of the most recently loaded record, so the order
        // of Loaded calls matters.
        Record* record = mHandles.back().GetHandleObjectInfo();
        record->SetFrameUsed(EngineCounters::FrameCounter() - 100);
        return record;
    }
    static int32_t ValueOf(const Record* record) {
        // The record must hold an object; there is no null check, so tests use this only where one
        // is expected to be attached.
        return static_cast<const CacheTestObject*>(record->GetObject())->mValue;
    }
    // Stores the value in the location as the resource's meta stream.
    static void Store(MemoryLocation* location, const char* name, int32_t value) {
        // The object is written through the same meta operation the engine uses for streaming, so
        // the stored bytes can be read back as a real resource. A failed assertion leaves only
        // this helper, not the calling test; the bytes are then not stored.
        CacheTestResource object;
        object.mValue = value;
        MetaStream stream;
        ASSERT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol(name)), nullptr));
        ASSERT_EQ(MetaPerformOperation(&object, TypeDescriptionOf<CacheTestResource>(), nullptr,
                                       MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed);
        Ptr<DataStream> out;
        stream.CloseToStream(&out);
        ASSERT_TRUE(out);
        // The buffer is sized before the read, since the read fills memory the caller provides.
        // Storing under an existing name replaces the earlier bytes, which the repeated copy test
        // uses to change 42 to 43 and 44.
        std::string bytes(out->GetSize(), '\0');
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        ASSERT_TRUE(out->Read(op));
        location->mBytes[Symbol(name)] = bytes;
    }
    static bool IsEmptyRecord(const HandleBase& handle) {
        // A lookup that finds nothing gives a handle to one shared empty record, so the test
        // compares record pointers instead of checking for null.
        return handle.GetHandleObjectInfo() == HandleObjectInfo::EmptyRecord();
    }

    // Borrowed pointers, set in SetUp; the fixture never deletes the locations itself.
    MemoryLocation* mpFolderA = nullptr;
    MemoryLocation* mpFolderB = nullptr;
};

// ---- Handles from names and objects ------------------------------------------------------------------------

TEST_F(CacheOperationsTest, HandleFromNameTakesTheTypeOfTheExtension) {
    TypeDescriptionOf<CacheTestResource>(); // registered at start-up in the engine
    // The handle starts out with a record, so finding it empty afterwards proves that an unknown
    // extension clears the handle and does not merely leave it alone.
    HandleBase unknown = HandleObjectInfoTable::FindOrCreate(ResourceAddress("x"), nullptr);
    ObjectCache::HandleFromName(unknown, ResourceAddressString("mystery.nosuchext"));
    EXPECT_TRUE(unknown.IsEmpty());

    HandleBase first;
    ObjectCache::HandleFromName(first, ResourceAddressString("thing.ctr"));
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.GetTypeDescription(), TypeDescriptionOf<CacheTestResource>());
    EXPECT_TRUE(ObjectCache::HasObjectInfo(ResourceAddress("thing.ctr")));
    // Asking again must find the record already in the table and not make a second one for the
    // same name.
    HandleBase second;
    ObjectCache::HandleFromName(second, ResourceAddressString("thing.ctr"));
    EXPECT_EQ(second.GetHandleObjectInfo(), first.GetHandleObjectInfo());
}

// Each call adds a lock, but only the first one attaches the object: two calls give a lock count
// of 2 and one attach.
TEST_F(CacheOperationsTest, HandleFromSymbolMakesOnePinnedRecordAndLocksItPerCall) {
    CacheTestResource object;
    // The name contains quotes, a colon and spaces. It is used whole as a name in the cache
    // scheme, as the Contains check below shows.
    const Symbol name("\"42:mData\" Embedded Resource");
    HandleBase first;
    HandleBase second;
    ObjectCache::HandleFromSymbol(first, name, &object, TypeDescriptionOf<CacheTestResource>());
    ObjectCache::HandleFromSymbol(second, name, &object, TypeDescriptionOf<CacheTestResource>());

    Record* record = first.GetHandleObjectInfo();
    ASSERT_EQ(second.GetHandleObjectInfo(), record);
    EXPECT_TRUE(record->HasFlags(Record::eCacheObject | Record::eLoaded | Record::eNonPurgable));
    EXPECT_EQ(record->GetObject(), &object);
    EXPECT_EQ(record->GetLockCount(), 2);
    EXPECT_EQ(gCacheCalls.attaches, 1) << "attached once";
    EXPECT_TRUE(HandleObjectInfoTable::Contains(ResourceAddress(name, eResourceScheme_OxCache)));

    // Detaching gives back one lock, so the count goes from 2 to 1, and it lifts the pin even
    // though a lock remains. The record returns to the unloaded state and may be loaded on demand
    // again.
    ObjectCache::DetachSymbolObject(name);
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_FALSE(record->HasFlags(Record::eNonPurgable));
    EXPECT_FALSE(record->HasFlags(Record::eLoaded));
    EXPECT_TRUE(record->HasFlags(Record::eLoadOnDemand | Record::eUnloaded));
    EXPECT_EQ(gCacheCalls.detaches, 1);
    EXPECT_EQ(gCacheCalls.destroys, 0) << "the object belongs to its owner";
}

TEST_F(CacheOperationsTest, HandleFromSymbolOnALoadedRecordOnlyPinsAndLocksIt) {
    // The record already holds an object with value 5. The call must keep that object and add only
    // the pin and one lock; attaching the other one would replace data that existing handles use.
    Record* loaded = Loaded("oxcache:shared.ctr", 5);
    CacheTestResource other;
    HandleBase handle;
    ObjectCache::HandleFromSymbol(handle, Symbol("shared.ctr"), &other, TypeDescriptionOf<CacheTestResource>());
    EXPECT_EQ(handle.GetHandleObjectInfo(), loaded);
    EXPECT_EQ(ValueOf(loaded), 5) << "the given object is not attached";
    EXPECT_TRUE(loaded->HasFlags(Record::eNonPurgable));
    EXPECT_EQ(loaded->GetLockCount(), 1);
}

TEST_F(CacheOperationsTest, HandleFromSymbolTakesOverAnUnloadedRecordOfTheName) {
    // This record is made from a bare name without a scheme, yet the call below must arrive at the
    // same record, so handles taken by name earlier see the attached object.
    HandleBase byName = HandleObjectInfoTable::FindOrCreate(ResourceAddress("unloaded.ctr"),
                                                            TypeDescriptionOf<CacheTestResource>());
    CacheTestResource object;
    HandleBase handle;
    ObjectCache::HandleFromSymbol(handle, Symbol("unloaded.ctr"), &object, TypeDescriptionOf<CacheTestResource>());
    Record* record = handle.GetHandleObjectInfo();
    EXPECT_EQ(record, byName.GetHandleObjectInfo());
    EXPECT_EQ(record->GetObject(), &object);
    EXPECT_TRUE(record->HasFlags(Record::eCacheObject | Record::eLoaded | Record::eNonPurgable));
    EXPECT_FALSE(record->HasFlags(Record::eLoadOnDemand));
    // The object lives on the stack while the record outlives it through byName. Detaching first
    // keeps the record from pointing to a dead object.
    ObjectCache::DetachRecordObject(record);
    EXPECT_EQ(record->GetObject(), nullptr);
}

TEST_F(CacheOperationsTest, DetachingAnUnknownNameChangesNothing) {
    // The empty record is shared, so a stray unlock or flag change on it would show up in every
    // handle that refers to it. Its flags and locks are therefore compared before and after.
    Record* empty = HandleObjectInfo::EmptyRecord();
    const uint32_t flags = empty->GetFlags();
    const int32_t locks = empty->GetLockCount();
    ObjectCache::DetachSymbolObject(Symbol("never-bound"));
    ObjectCache::DetachRecordObject(nullptr);
    ObjectCache::DetachRecordObject(empty);
    EXPECT_EQ(empty->GetFlags(), flags);
    EXPECT_EQ(empty->GetLockCount(), locks);
}

TEST_F(CacheOperationsTest, FindRecordByObjectAndRename) {
    Record* record = Loaded("oxcache:before.ctr");
    HandleBase found;
    ObjectCache::FindRecordByObject(found, record->GetObject());
    EXPECT_EQ(found.GetHandleObjectInfo(), record);
    int unrelated = 0;
    // The handle still refers to the record found above; a search for an unknown object must
    // overwrite it with the empty record and not leave the old result.
    ObjectCache::FindRecordByObject(found, &unrelated);
    EXPECT_TRUE(IsEmptyRecord(found));

    // Only the name is given, and the scheme is kept: the record moves from oxcache:before.ctr to
    // oxcache:after.ctr and is no longer found under the old address.
    ObjectCache::RenameResource(ResourceAddress("oxcache:before.ctr"), Symbol("after.ctr"));
    EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("oxcache:before.ctr")));
    EXPECT_TRUE(ObjectCache::HasObjectInfo(ResourceAddress("oxcache:after.ctr")));
}

// ---- Unloading and forgetting ------------------------------------------------------------------------------

TEST_F(CacheOperationsTest, UnloadObjectAnswersWhatTheRecordDid) {
    EXPECT_FALSE(ObjectCache::UnloadObject(HandleBase()));
    EXPECT_FALSE(ObjectCache::UnloadRecord(nullptr));
    // The record itself survives the unload because mHandles refers to it, so the second call can
    // ask the same record again and get false.
    Record* record = Loaded("oxcache:unload.ctr");
    EXPECT_TRUE(ObjectCache::UnloadObject(mHandles.back()));
    EXPECT_FALSE(ObjectCache::UnloadRecord(record)) << "nothing left to unload";
}

TEST_F(CacheOperationsTest, DiscardRemovesOnlyRecordsNothingElseRefersTo) {
    HandleBase empty;
    EXPECT_FALSE(ObjectCache::DiscardHandle(empty));
    EXPECT_FALSE(ObjectCache::DiscardRecord(nullptr));

    HandleBase only = HandleObjectInfoTable::FindOrCreate(ResourceAddress("only.ctr"),
                                                          TypeDescriptionOf<CacheTestResource>());
    // A record with no object still does not count as unreferenced while a handle refers to it.
    // DiscardHandle has to release its own handle before the record can qualify.
    EXPECT_TRUE(ObjectCache::IsUnreferencedEmpty(only.GetHandleObjectInfo()) == false) << "the handle refers";
    EXPECT_TRUE(ObjectCache::DiscardHandle(only));
    EXPECT_TRUE(only.IsEmpty());
    EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("only.ctr")));

    HandleBase shared = HandleObjectInfoTable::FindOrCreate(ResourceAddress("shared.ctr"),
                                                            TypeDescriptionOf<CacheTestResource>());
    // With a second handle the first discard leaves one reference, so the record stays in the
    // table. The discarded handle is emptied all the same; false only says that no record was
    // removed.
    HandleBase other = shared;
    EXPECT_FALSE(ObjectCache::DiscardHandle(shared));
    EXPECT_TRUE(shared.IsEmpty());
    EXPECT_TRUE(ObjectCache::HasObjectInfo(ResourceAddress("shared.ctr")));
    EXPECT_TRUE(ObjectCache::IsUnreferencedEmpty(other.GetHandleObjectInfo()) == false);

    // The last handle to a record outside the table: it goes with the handle, nothing to remove.
    Ptr<HandleObjectInfo> loose = NewHandleObjectInfo(ResourceAddress("loose.ctr"),
                                                      TypeDescriptionOf<CacheTestResource>());
    // The handle takes its own reference before the smart pointer lets go; in the opposite order
    // the record would have no owner in between.
    HandleBase looseHandle(loose.Get());
    loose = nullptr;
    EXPECT_FALSE(ObjectCache::DiscardHandle(looseHandle));
}

// ---- Deleting -----------------------------------------------------------------------------------------------

TEST_F(CacheOperationsTest, DeleteWithoutLocationUnloadsAndForgetsTheRecord) {
    Record* record = Loaded("oxcache:gone.ctr");
    HandleBase handle = mHandles.back();
    // With the fixture's handle gone, the local handle is the only one left, so the delete can
    // remove the record from the table.
    mHandles.clear();

    EXPECT_TRUE(ObjectCache::DeleteResource(handle));
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(gCacheCalls.deletes, 0) << "no location was asked";
    EXPECT_EQ(gCacheCalls.destroys, 1);
    // The record has been removed by now; only its old address is compared, and it must not be
    // dereferenced.
    EXPECT_EQ(mScripts.mDetached, std::vector<HandleObjectInfo*>{record});
    EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("oxcache:gone.ctr")));
}

TEST_F(CacheOperationsTest, DeleteAsksTheLocationAndKeepsEverythingWhenItFails) {
    mpFolderA->mBytes[Symbol("stored.ctr")] = "bytes";
    Record* record = Loaded("/mem/a/stored.ctr");
    // The record is pinned to show that a refused delete leaves the pin in place along with the
    // object and the script attachments.
    record->SetNonPurgable(true);
    ASSERT_EQ(record->GetLocation().Get(), mpFolderA);

    gCacheCalls.deleteAnswer = eMetaOp_Fail;
    HandleBase handle = mHandles.back();
    EXPECT_FALSE(ObjectCache::DeleteResource(handle));
    EXPECT_EQ(gCacheCalls.deletes, 1);
    EXPECT_TRUE(record->GetObject());
    EXPECT_TRUE(record->HasFlags(Record::eNonPurgable));
    EXPECT_TRUE(mScripts.mDetached.empty());

    gCacheCalls.deleteAnswer = eMetaOp_Succeed;
    // The same delete, started from the record instead of a handle. The object goes, but mHandles
    // still refers to the record, so its entry stays in the table without an object.
    EXPECT_TRUE(ObjectCache::DeleteResourceOfRecord(record));
    ASSERT_NE(gCacheCalls.lastDelete, nullptr);
    EXPECT_FALSE(record->GetObject());
    EXPECT_TRUE(ObjectCache::HasObjectInfo(ResourceAddress("/mem/a/stored.ctr"))) << "the fixture still refers";
}

TEST_F(CacheOperationsTest, DeleteOfTheEmptyHandleOrTheEmptyRecordFails) {
    HandleBase empty;
    EXPECT_FALSE(ObjectCache::DeleteResource(empty));
    // This handle refers to the shared empty record, which must keep its pin: a delete that lifted
    // it before refusing would change state common to all such handles.
    HandleBase emptyRecord = HandleBase::EmptyRecordHandle();
    EXPECT_FALSE(ObjectCache::DeleteResource(emptyRecord));
    EXPECT_TRUE(HandleObjectInfo::EmptyRecord()->HasFlags(Record::eNonPurgable));
}

// ---- Copying -------------------------------------------------------------------------------------------------

TEST_F(CacheOperationsTest, CopyOntoItselfAnswersTrueWithoutTouchingAnything) {
    Record* record = Loaded("/mem/a/self.ctr");
    // The zero counts below show that equal addresses are settled before the copy operation is
    // called or the source is opened.
    EXPECT_TRUE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("/mem/a/self.ctr")));
    EXPECT_TRUE(record->GetObject());
    EXPECT_EQ(gCacheCalls.copies, 0);
    EXPECT_EQ(mpFolderA->mOpens, 0);
}

TEST_F(CacheOperationsTest, CopyRefusesWhatHasNoSourceOrDestination) {
    // Three refusals follow: no source record, a source without a location, and a destination
    // folder that no location is registered for. None of them may reach the copy operation.
    EXPECT_FALSE(ObjectCache::CopyResource(HandleBase(), ResourceAddressString("/mem/b/x.ctr")));
    Loaded("oxcache:nowhere.ctr");
    EXPECT_FALSE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("/mem/b/x.ctr")))
        << "the source has no location";
    Loaded("/mem/a/here.ctr");
    EXPECT_FALSE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("/mem/unknown/x.ctr")))
        << "no such destination location";
    EXPECT_EQ(gCacheCalls.copies, 0);
}

TEST_F(CacheOperationsTest, CopyIntoALocationAttachesTheResultToTheDestinationRecord) {
    Loaded("/mem/a/source.ctr");
    EXPECT_TRUE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("/mem/b/copy.ctr")));
    EXPECT_EQ(gCacheCalls.copies, 1);
    HandleBase copy = HandleObjectInfoTable::Find(ResourceAddress("/mem/b/copy.ctr"));
    ASSERT_FALSE(IsEmptyRecord(copy));
    // The source holds Loaded's default value of 1, so 77 shows that the attached object was made
    // by the copy operation. Unlike a copy into the cache, this record is not pinned.
    EXPECT_EQ(ValueOf(copy.GetHandleObjectInfo()), 77);
    EXPECT_FALSE(copy.GetHandleObjectInfo()->HasFlags(Record::eNonPurgable));
}

TEST_F(CacheOperationsTest, FailedCopyDeletesWhatTheOperationMade) {
    Loaded("/mem/a/source.ctr");
    gCacheCalls.copyAnswer = eMetaOp_Fail;
    // Counted after the source is loaded, so an equal count afterwards means that an object made
    // by the failing operation was deleted again.
    const int32_t live = CacheTestObject::sLiveCount;
    EXPECT_FALSE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("/mem/b/copy.ctr")));
    EXPECT_EQ(CacheTestObject::sLiveCount, live);
    EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("/mem/b/copy.ctr")));

    gCacheCalls.copyAnswer = eMetaOp_Succeed;
    // Success without an object is still a success, but there is nothing to attach, so no
    // destination record may remain in the table.
    gCacheCalls.copyMakesObject = false;
    EXPECT_TRUE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("/mem/b/copy.ctr")));
    EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("/mem/b/copy.ctr")));
}

TEST_F(CacheOperationsTest, CopyOntoALockedRecordLeavesItsObject) {
    Loaded("/mem/a/source.ctr");
    HandleBase source = mHandles.back();
    Record* destination = Loaded("/mem/b/busy.ctr", 3);
    // The lock stands for a user of the destination's object. The copy operation still succeeds
    // and the call answers true, but the new object is deleted and the record keeps value 3.
    destination->ModifyLockCount(+1);
    const int32_t live = CacheTestObject::sLiveCount;

    EXPECT_TRUE(ObjectCache::CopyResource(source, ResourceAddressString("/mem/b/busy.ctr")));
    EXPECT_EQ(ValueOf(destination), 3) << "a locked object is not replaced under its holder";
    EXPECT_TRUE(destination->IsLoaded());
    EXPECT_EQ(CacheTestObject::sLiveCount, live) << "the copy was not leaked";
    destination->ModifyLockCount(-1);
}

TEST_F(CacheOperationsTest, CopyIntoTheCacheGivesAPinnedFreshCopy) {
    Store(mpFolderA, "stored.ctr", 42);
    // Memory holds 1 while the folder holds 42, so the value of the copy tells which of the two it
    // was made from.
    Record* source = Loaded("/mem/a/stored.ctr", 1);
    EXPECT_TRUE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("oxcache:copy.ctr")));
    HandleBase copy = HandleObjectInfoTable::Find(ResourceAddress("oxcache:copy.ctr"));
    ASSERT_FALSE(IsEmptyRecord(copy));
    Record* record = copy.GetHandleObjectInfo();
    EXPECT_EQ(ValueOf(record), 42) << "read from the source location, not the object in memory";
    EXPECT_EQ(ValueOf(source), 1);
    EXPECT_TRUE(record->HasFlags(Record::eNonPurgable | Record::eCacheObject | Record::eLoaded));
    // The new object is told its name without the scheme: copy.ctr, not oxcache:copy.ctr.
    EXPECT_EQ(gCacheCalls.assignedNames, std::vector<std::string>{"copy.ctr"});

    // A second copy replaces the first one: the old object is dropped, the record pinned again.
    Store(mpFolderA, "stored.ctr", 43);
    // The pin from the first copy must not block its own replacement. The one destroy counted
    // below is the object with value 42; the record is reused, so the pointer taken earlier
    // remains valid.
    EXPECT_TRUE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("oxcache:copy.ctr")));
    EXPECT_EQ(ValueOf(record), 43);
    EXPECT_TRUE(record->HasFlags(Record::eNonPurgable));
    EXPECT_EQ(gCacheCalls.destroys, 1);

    // A locked copy stays as it is.
    record->ModifyLockCount(+1);
    Store(mpFolderA, "stored.ctr", 44);
    const int32_t live = CacheTestObject::sLiveCount;
    // A locked destination makes a copy into the cache fail, whereas a copy into a folder answers
    // true in the same situation. The value stays 43 and the object read for 44 may not leak.
    EXPECT_FALSE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("oxcache:copy.ctr")));
    EXPECT_EQ(ValueOf(record), 43);
    EXPECT_TRUE(record->HasFlags(Record::eNonPurgable));
    EXPECT_EQ(CacheTestObject::sLiveCount, live);
    record->ModifyLockCount(-1);
}

TEST_F(CacheOperationsTest, CopyIntoTheCacheFailsWhenTheSourceDoesNotOpen) {
    // A record can be loaded in memory without any bytes in its folder. The copy tries to open the
    // source once, fails, and must leave neither an object nor a destination record behind.
    Loaded("/mem/a/missing.ctr");
    const int32_t live = CacheTestObject::sLiveCount;
    EXPECT_FALSE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("oxcache:copy.ctr")));
    EXPECT_EQ(mpFolderA->mOpens, 1);
    EXPECT_EQ(CacheTestObject::sLiveCount, live);
    EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("oxcache:copy.ctr")));
}

TEST_F(CacheOperationsTest, CopyIntoTheCacheFailsWhenTheSourceDoesNotRead) {
    Store(mpFolderA, "short.ctr", 7);
    // The reference stays valid when garbage.ctr is added below, since inserting into a std::map
    // does not move existing entries.
    std::string& shortBytes = mpFolderA->mBytes[Symbol("short.ctr")];
    shortBytes.resize(shortBytes.size() - 2); // the value is cut
    mpFolderA->mBytes[Symbol("garbage.ctr")] = "not a meta stream at all";
    // The two sources fail differently: one is no meta stream at all, the other is a proper one
    // that ends too early. A partly read object must be deleted in either case.
    for (const char* source : {"/mem/a/garbage.ctr", "/mem/a/short.ctr"}) {
        Loaded(source);
        // Taken inside the loop after Loaded, because each round adds a source object that stays
        // alive in mHandles.
        const int32_t live = CacheTestObject::sLiveCount;
        EXPECT_FALSE(ObjectCache::CopyResource(mHandles.back(), ResourceAddressString("oxcache:copy.ctr")))
            << source;
        EXPECT_EQ(CacheTestObject::sLiveCount, live) << source;
        EXPECT_FALSE(ObjectCache::HasObjectInfo(ResourceAddress("oxcache:copy.ctr"))) << source;
    }
}

// ---- Whole table -----------------------------------------------------------------------------------------------

TEST_F(CacheOperationsTest, ResetFailedLoadsMarksFailedRecordsForLoading) {
    HandleBase failed = HandleObjectInfoTable::FindOrCreate(ResourceAddress("failed.ctr"),
                                                            TypeDescriptionOf<CacheTestResource>());
    failed.GetHandleObjectInfo()->AddFlags(Record::eLoadFailed);
    // A record without a type keeps its failed mark, while the typed one is set to load on demand.
    // The pair shows that the reset goes through the table and picks records by type.
    HandleBase untyped = HandleObjectInfoTable::FindOrCreate(ResourceAddress("untyped"), nullptr);
    untyped.GetHandleObjectInfo()->AddFlags(Record::eLoadFailed);

    ObjectCache::ResetFailedLoads();
    EXPECT_FALSE(failed.GetHandleObjectInfo()->HasFlags(Record::eLoadFailed));
    EXPECT_TRUE(failed.GetHandleObjectInfo()->HasFlags(Record::eLoadOnDemand));
    EXPECT_TRUE(untyped.GetHandleObjectInfo()->HasFlags(Record::eLoadFailed));
    // No result is checked here; the call only has to get through a table that holds both a typed
    // and an untyped record.
    ObjectCache::LocateAll();
}

} // namespace cacheoperationstest
