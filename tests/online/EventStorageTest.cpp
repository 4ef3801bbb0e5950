/*
 * Checks how an event store, its pages and its page entries are described to the meta system,
 * streamed, renamed and attached to handles. The expected layouts are built bottom-up as constants
 * that point at one another, and the description test compares the live descriptions with them.
 * The other tests go through the same type descriptions to create, stream or operate on objects,
 * so a wrong registration shows up in behaviour as well as in the table. Handles need the global
 * handle table, which the fixture creates for each test.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/online/OnlineContainers.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace eventstoragetest {

// The base class registers the meta types first, then the handle table and its empty record are
// made. Teardown runs the other way round: objects held by the table are typed, so the table goes
// while the type descriptions are still registered.
class EventStorageTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
};

// These constants refer to one another by address, so each is defined ahead of the one that uses
// it: handle, then entry, then array, then store.
const RefLayout kPageHandle = RefHandle("Handle<EventStoragePage>");
const RefLayout kEntry{"EventStorage::PageEntry", false, {{"mhPage", &kPageHandle}, {"mMaxEventID", &kRefUInt32}}};
const RefLayout kEntries = RefArray("DCArray<EventStorage::PageEntry>");
const RefLayout kStorage{"EventStorage",
                         false,
                         {{"mVersion", &kRefInt32},
                          {"mSessionID", &kRefUInt64},
                          {"mPages", &kEntries},
                          {"mName", &kRefString},
                          {"mLastEventID", &kRefUInt32},
                          {"mEventStoragePageSize", &kRefInt32}}};
const RefLayout kPage{"EventStoragePage",
                      false,
                      {{"mVersion", &kRefInt32}, {"mSessionID", &kRefUInt64}, {"mFlushedNameOnDisk", &kRefString}}};

TEST_F(EventStorageTest, DescriptionsMatchTheirStoredForm) {
    // The estore and epage rows carry a file extension. The entry, the array and the handle pass
    // nullptr there, as they are stored inside another object. The array's member list shows its
    // in-memory fields, size and capacity, whereas its stored layout is kEntries.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<EventStorage>(), &kStorage, "estore", 0,
         {{"mVersion", "int32"},
          {"mSessionID", "uint64"},
          {"mPages", "DCArray<EventStorage::PageEntry>"},
          {"mName", "String"},
          {"mLastEventID", "uint32"},
          {"mEventStoragePageSize", "int32"}},
         {68, 70, 71, 74, 22, 72, 54}},
        {TypeDescriptionOf<EventStoragePage>(), &kPage, "epage", 0,
         {{"mVersion", "int32"}, {"mSessionID", "uint64"}, {"mFlushedNameOnDisk", "String"}},
         {68, 70, 71, 74}},
        {TypeDescriptionOf<EventStorage::PageEntry>(), &kEntry, nullptr, 0,
         {{"mhPage", "Handle<EventStoragePage>"}, {"mMaxEventID", "uint32"}}, {}},
        {TypeDescriptionOf<DCArray<EventStorage::PageEntry>>(), &kEntries, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass},
          {"mSize", "int32"},
          {"mCapacity", "int32"}},
         {74, 75, 15, 9, 10, 23, 54}},
        {TypeDescriptionOf<Handle<EventStoragePage>>(), &kPageHandle, nullptr, MetaFlag_Handle | 0x4,
         {{"Baseclass_HandleBase", "HandleBase", MetaMemberFlag_BaseClass}},
         {74, 15, 9, 6, 13, 24, 48, 10, 54}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

TEST_F(EventStorageTest, PagesMadeThroughTheDescriptionHaveTheDefaultSize) {
    MetaClassDescription* type = TypeDescriptionOf<EventStoragePage>();
    auto* page = static_cast<EventStoragePage*>(type->New());
    ASSERT_NE(page, nullptr);
    // New has to run the real constructor. Memory that was merely allocated or zeroed would not
    // give 8192 here.
    EXPECT_EQ(page->mPageSize, 8192);
    type->Delete(page);
    // Construct builds in memory the caller supplies, so the buffer needs the page's own size and
    // alignment. It is paired with Destroy, which must end the object without freeing it, since
    // the buffer is on the stack; Delete belongs with New above.
    alignas(EventStoragePage) unsigned char place[sizeof(EventStoragePage)];
    auto* built = static_cast<EventStoragePage*>(type->Construct(place));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->mPageSize, 8192);
    type->Destroy(built);
}

TEST_F(EventStorageTest, AssigningANameReplacesTheStoresName) {
    EventStorage storage;
    storage.mName = "old.estore";
    String name("session-12.estore");
    // The new name travels as the operation's user data, a pointer to a String. With nullptr in
    // its place the operation reports failure and must leave the name from the first call
    // untouched, which the last check confirms.
    EXPECT_EQ(MetaPerformOperation(&storage, TypeDescriptionOf<EventStorage>(), nullptr, MetaOperation_AssignName,
                                   &name),
              eMetaOp_Succeed);
    EXPECT_EQ(storage.mName, "session-12.estore");
    EXPECT_EQ(MetaPerformOperation(&storage, TypeDescriptionOf<EventStorage>(), nullptr, MetaOperation_AssignName,
                                   nullptr),
              eMetaOp_Fail);
    EXPECT_EQ(storage.mName, "session-12.estore");
}

TEST_F(EventStorageTest, AStoreStreamsItsPagesAsNamesThenEventIds) {
    EventStorage storage;
    storage.mVersion = 3;
    storage.mSessionID = 0x1122334455667788ull;
    storage.mName = "s.estore";
    storage.mLastEventID = 41;
    EventStorage::PageEntry entry;
    entry.mhPage.SetName(ResourceAddress(Symbol("page0.epage")));
    entry.mMaxEventID = 40;
    storage.mPages.Push(entry);
    // Fixes the starting point: Push copied the entry, so the local one and the one in the array
    // each count a reference on the same record.
    ASSERT_EQ(storage.mPages[0].mhPage.GetHandleObjectInfo()->GetRefCount(), 3) << "table, entry, stored copy";

    MetaClassDescription* type = TypeDescriptionOf<EventStorage>();
    const Bytes file = WriteObject(&storage, type);
    // The array's count, then the entry: the page handle in its block (the name's Symbol), then the id.
    const Bytes entryBytes = LE32(1) + LE32(12) + LE64(Symbol("page0.epage").GetCRC()) + LE32(40);
    // The bytes are searched for instead of being compared at a fixed offset, so the fields stored
    // ahead of the array do not matter. The sequence is 4 + 4 + 8 + 4 = 20 bytes long and has to
    // appear unbroken, which pins the order of handle and id.
    const Bytes section = DefaultSectionOf(file);
    EXPECT_NE(std::search(section.begin(), section.end(), entryBytes.begin(), entryBytes.end()), section.end());

    EventStorage read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mVersion, 3);
    EXPECT_EQ(read.mSessionID, 0x1122334455667788ull);
    EXPECT_EQ(read.mName, "s.estore");
    EXPECT_EQ(read.mLastEventID, 41u);
    // Never set above, so this is the constructor's default after a trip through the file.
    EXPECT_EQ(read.mEventStoragePageSize, 8192);
    ASSERT_EQ(read.mPages.GetSize(), 1);
    EXPECT_EQ(read.mPages[0].mhPage.GetObjectName(), Symbol("page0.epage"));
    // The file holds just the page's name. Reading it back must find the record already in the
    // table under that name, not make a second one, so both stores end up sharing one record.
    EXPECT_EQ(read.mPages[0].mhPage.GetHandleObjectInfo(), storage.mPages[0].mhPage.GetHandleObjectInfo());
    EXPECT_EQ(read.mPages[0].mMaxEventID, 40u);
}

} // namespace eventstoragetest

namespace eventstoragetest {

// A store attached to a handle holds frames that are on disk only as of its last save: its record is marked as
// one holding embedded resources, which the object cache leaves loaded in passing. A page has no such frames.
TEST_F(EventStorageTest, AStoreAttachedToAHandleMarksItsRecordAsHoldingEmbeddedResources) {
    struct Case {
        const char* mName;
        MetaClassDescription* mpType;
        bool mbMarked;
    } cases[] = {
        {"session_1.estore", TypeDescriptionOf<EventStorage>(), true},
        {"session_1_Page5.epage", TypeDescriptionOf<EventStoragePage>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        void* object = c.mpType->New();
        ASSERT_NE(object, nullptr);
        // The loop does not delete the object itself: the record now points at it, and the
        // fixture's teardown clears the table. The flag is read with no save or load in between,
        // so attaching alone must have set it.
        const HandleBase handle = HandleObjectInfoTable::CreateForObject(object, c.mpType, true, Symbol(c.mName));
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetObject(), object);
        EXPECT_EQ(record->HasFlags(HandleObjectInfo::eHasEmbedded), c.mbMarked);
    }
}

} // namespace eventstoragetest
