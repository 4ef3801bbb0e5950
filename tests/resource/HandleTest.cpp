/*
 * Exercises reference-counted handles and lock handles to resource records kept in one shared
 * table: counting, loading on demand, comparison, type operations, and use from several threads.
 * The two resource types here register load operations with the meta system, and those operations
 * take their values from an in-memory map, so a test decides what exists by filling that map.
 * Handles that name the same address share a record, which is why most checks read the counts on
 * the record and not on the handle. The fixture sets up the table, the empty record and the global
 * counters before a test body runs, and tears the table down afterwards.
 */
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "support/SelfAssign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

struct HandleTestResource {
    int32_t mValue = 0;
};
// A second resource type, without an operation 13 of its own.
struct HandleTestOther {
    int32_t mValue = 0;
};

// Keyed by the CRC of the resource name. A name that is not in the map makes the load fail.
std::map<uint64_t, int32_t> gHandleStore;
int gLoads = 0;
// Answer that LoadReferenced gives back. A test changes it to see whether the handle's operation
// passes a failure on to its caller.
int32_t gReferencedAnswer = eMetaOp_Succeed;
int gReferencedCalls = 0;

// Looks up the requested name and hands a new object back through the request. The cast from
// type->New() holds because each resource type registers the instantiation made for itself. On
// failure the request's object pointer is left as it came in.
template <class T>
int32_t LoadFromStore(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ResourceLoadRequest* request = static_cast<ResourceLoadRequest*>(userData);
    if (request->mKind != ResourceLoadRequest::eLoad) return eMetaOp_Fail;
    // Counted before the lookup, so an attempt to load a missing name raises the counter too.
    ++gLoads;
    auto it = gHandleStore.find(request->mName.GetCRC());
    if (it == gHandleStore.end()) return eMetaOp_Fail;
    T* object = static_cast<T*>(type->New());
    object->mValue = it->second;
    request->mpObject = object;
    return eMetaOp_Succeed;
}

int32_t LoadReferenced(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    ++gReferencedCalls;
    return gReferencedAnswer;
}

} // namespace

// An explicit specialization must be declared before anything instantiates the primary template,
// so the names and set-ups of both types stand above the first use of their descriptions.
template <>
struct MetaTypeName<HandleTestResource> {
    static constexpr auto kName = MetaName("HandleTestResource");
};
template <>
struct MetaTypeSetUp<HandleTestResource> {
    static void Describe(MetaTypeBuilder<HandleTestResource>& b) {
        b.Extension("htr");
        b.Operation(MetaOperation_LoadResource, &LoadFromStore<HandleTestResource>);
        b.Operation(MetaOperation_LoadReferencedResources, &LoadReferenced);
    }
};
template <>
struct MetaTypeName<HandleTestOther> {
    static constexpr auto kName = MetaName("HandleTestOther");
};
template <>
struct MetaTypeSetUp<HandleTestOther> {
    static void Describe(MetaTypeBuilder<HandleTestOther>& b) {
        b.Extension("hto");
        b.Operation(MetaOperation_LoadResource, &LoadFromStore<HandleTestOther>);
    }
};

namespace handletest {

using ResourceHandle = Handle<HandleTestResource>;
using ResourceLock = HandleLock<HandleTestResource>;

class HandleTest : public ::testing::Test {
protected:
    // The globals outlive a single test, so leftovers of the previous one are cleared here. If
    // either ASSERT fails, googletest skips the test body but still runs TearDown.
    void SetUp() override {
        EngineCounters::Reset();
        gHandleStore.clear();
        gLoads = 0;
        gReferencedAnswer = eMetaOp_Succeed;
        gReferencedCalls = 0;
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // Also runs after the test that has already destroyed the table itself, so the helper has to
    // cope with there being none.
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // Uses the same key as LoadFromStore, the CRC of the name as a Symbol. Storing a name twice
    // replaces its value.
    static void Store(const char* name, int32_t value) { gHandleStore[Symbol(name).GetCRC()] = value; }
};

// ---------------------------------------------------------------------------------------------------------
// Counting

TEST_F(HandleTest, CopiesAndReleasesCountReferences) {
    // Nothing is stored under this name. A record exists and can be counted without its object
    // ever being loaded.
    ResourceHandle a("a.htr");
    HandleObjectInfo* record = a.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetRefCount(), 2); // the table's and the handle's
    {
        ResourceHandle b(a);
        ResourceHandle c;
        c = b;
        // The table, a, b and c hold one reference each.
        EXPECT_EQ(record->GetRefCount(), 4);
        AssignToItself(c);
        EXPECT_EQ(record->GetRefCount(), 4) << "self-assignment keeps the reference";
        // A move hands over the reference without changing the count: the table, a, b and now d
        // make 4, and c is left empty.
        ResourceHandle d(std::move(c));
        EXPECT_TRUE(c.IsEmpty());
        EXPECT_EQ(record->GetRefCount(), 4);
        d.Clear();
        EXPECT_EQ(record->GetRefCount(), 3);
    }
    EXPECT_EQ(record->GetRefCount(), 2);

    // Moving onto a handle releases only what that handle held.
    ResourceHandle other("other.htr");
    HandleObjectInfo* otherRecord = other.GetHandleObjectInfo();
    ResourceHandle moved(a);
    moved = std::move(other);
    // Before the move this record had 3 references: the table, a and moved. The move gives up only
    // the last one, and the other record ends with the table and moved.
    EXPECT_EQ(record->GetRefCount(), 2);
    EXPECT_EQ(otherRecord->GetRefCount(), 2);
}

TEST_F(HandleTest, HandlesWithoutATableAreEmpty) {
    // Undoes what SetUp did, in reverse order, to reach the state before any table exists.
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
    ResourceHandle handle("a.htr");
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_TRUE(HandleObjectInfoTable::Find(ResourceAddress("a.htr")).IsEmpty());
    // The handle's address serves only as some non-null object pointer. Without a table no record
    // is made for it, so the count below stays 0.
    EXPECT_TRUE(HandleObjectInfoTable::CreateForObject(&handle, nullptr, false).IsEmpty());
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 0u);
}

TEST_F(HandleTest, HandleIsOnePointer) {
    // Checked at compile time. A lock handle has no room for a field beside the record pointer, so
    // the lock count has to live in the record.
    static_assert(sizeof(HandleBase) == sizeof(void*));
    static_assert(sizeof(ResourceHandle) == sizeof(void*));
    static_assert(sizeof(ResourceLock) == sizeof(void*));
}

// ---------------------------------------------------------------------------------------------------------
// Access

TEST_F(HandleTest, GetObjectLoadsOnDemandAndStampsTheFrame) {
    Store("a.htr", 11);
    // Moves off the starting frame, so that the stamp of 3 checked below must come from the access
    // and cannot be an initial value.
    EngineCounters::AdvanceFrameCounter(3);
    ResourceHandle handle("a.htr");
    EXPECT_FALSE(handle.IsLoaded());
    HandleTestResource* object = handle.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mValue, 11);
    EXPECT_TRUE(handle.IsLoaded());
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetFrameUsed(), 3);

    // One frame later the same object comes back without a second load, and only the stamp moves,
    // from 3 to 4.
    EngineCounters::AdvanceFrameCounter();
    EXPECT_EQ(handle.GetObject(), object);
    EXPECT_EQ(gLoads, 1);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetFrameUsed(), 4);
    EXPECT_TRUE(handle.EnsureLoaded());

    // A handle without a record must answer each query with a neutral value and must not try to
    // load.
    ResourceHandle empty;
    EXPECT_EQ(empty.GetObject(), nullptr);
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_FALSE(empty.EnsureLoaded());
    EXPECT_EQ(empty.GetObjectName(), Symbol());
    EXPECT_EQ(empty.GetTypeDescription(), nullptr);
    EXPECT_EQ(empty.GetResourceAddress(), ResourceAddress());
    EXPECT_FALSE(empty.GetLocation());
    EXPECT_FALSE(empty.HasGeneratedName());
    EXPECT_FALSE(empty.Revert());
    // There is no result to check. The call just has to return although there is no record to
    // stamp.
    empty.Touch();
}

TEST_F(HandleTest, TouchAndEvictability) {
    Store("a.htr", 1);
    ResourceHandle handle("a.htr");
    EXPECT_FALSE(handle.IsEvictable()) << "nothing loaded";
    ASSERT_NE(handle.GetObject(), nullptr);
    // Access through GetObject does not hold the object in the cache; of the two, only Touch below
    // does that for the current generation.
    EXPECT_TRUE(handle.IsEvictable());

    // Stores the current cache generation in the record. The object stays unevictable while both
    // numbers match, so advancing the generation by one is enough to release it.
    handle.Touch();
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetGenerationUsed(), EngineCounters::CacheGeneration());
    EXPECT_FALSE(handle.IsEvictable()) << "drawn by the frame being rendered";
    EngineCounters::AdvanceCacheGeneration();
    EXPECT_TRUE(handle.IsEvictable());

    {
        // The inner scope ends the lock before the next check, so the non-purgable flag is then
        // the only thing that prevents eviction.
        ResourceLock lock(handle);
        EXPECT_FALSE(handle.IsEvictable());
    }
    handle.GetHandleObjectInfo()->SetNonPurgable(true);
    EXPECT_FALSE(handle.IsEvictable());
    handle.GetHandleObjectInfo()->SetNonPurgable(false);
    EXPECT_FALSE(ResourceHandle().IsEvictable());
}

// ---------------------------------------------------------------------------------------------------------
// Comparison

TEST_F(HandleTest, EqualityByObjectThenByRecord) {
    MetaClassDescription* type = TypeDescriptionOf<HandleTestResource>();
    // Lives on the stack, while the records made below only point at it. They must let go of it
    // before the test ends.
    HandleTestResource shared;
    HandleBase a = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:one"), &shared, type);
    HandleBase b = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:two"), &shared, type);
    ASSERT_NE(a.GetHandleObjectInfo(), b.GetHandleObjectInfo());
    EXPECT_TRUE(a == b) << "different records holding the same object";

    ResourceHandle unloaded("x.htr");
    ResourceHandle sameRecord(unloaded);
    EXPECT_TRUE(unloaded == sameRecord) << "the same record without an object";
    EXPECT_FALSE(unloaded == ResourceHandle("y.htr"));
    EXPECT_TRUE(HandleBase() == HandleBase());
    // Neither side has an object here. Two missing objects do not count as the same object, so the
    // comparison falls through to the records, which differ.
    EXPECT_FALSE(HandleBase() == unloaded);
    EXPECT_FALSE(unloaded == HandleBase());

    // Two unloaded records of one name in different locations: records, not names, decide.
    HandleBase first = HandleObjectInfoTable::FindOrCreate(ResourceAddress("/data/a/z.htr"), type);
    HandleBase second = HandleObjectInfoTable::FindOrCreate(ResourceAddress("/data/b/z.htr"), type);
    EXPECT_EQ(first.GetObjectName(), second.GetObjectName());
    ASSERT_NE(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    EXPECT_FALSE(first == second);

    // Takes the stack object out of both records, so that the tear-down, which deletes the objects
    // still held, does not try to delete it.
    a.GetHandleObjectInfo()->mpObject.store(nullptr);
    b.GetHandleObjectInfo()->mpObject.store(nullptr);
}

TEST_F(HandleTest, OrderingIsByTheUnsignedNameValue) {
    MetaClassDescription* type = TypeDescriptionOf<HandleTestResource>();
    // The values are picked to expose a wrong comparison. By low words alone, high (0) would sort
    // before low (0xFFFFFFFF), and as signed numbers top would be negative and sort first.
    HandleBase high = HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(0x0000000100000000ull)), type);
    HandleBase low = HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(0x00000000FFFFFFFFull)), type);
    HandleBase top = HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(0x8000000000000000ull)), type);
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(high > low);
    EXPECT_TRUE(high < top) << "compared unsigned";
    EXPECT_TRUE(HandleBase() < low) << "an empty handle orders as the empty Symbol";
    EXPECT_TRUE(low <= low);
    EXPECT_TRUE(high >= Symbol(0x0000000100000000ull));
    EXPECT_TRUE(low < Symbol(0x0000000100000000ull));

    // Inserted in descending order, so the ascending result shows that the set sorted them through
    // the handles' own operator<.
    std::set<HandleBase, std::less<>> ordered{top, high, low};
    std::vector<uint64_t> names;
    for (const HandleBase& h : ordered) names.push_back(h.GetObjectName().GetCRC());
    EXPECT_EQ(names, (std::vector<uint64_t>{0x00000000FFFFFFFFull, 0x0000000100000000ull, 0x8000000000000000ull}));
}

// ---------------------------------------------------------------------------------------------------------
// Lock handles

TEST_F(HandleTest, LockHandlesCountLocksBesideReferences) {
    ResourceHandle handle("a.htr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    {
        ResourceLock lock(handle);
        EXPECT_EQ(record->GetLockCount(), 1);
        // A lock handle also holds an ordinary reference: the table, handle and lock make 3.
        EXPECT_EQ(record->GetRefCount(), 3);
        ResourceLock copy(lock);
        EXPECT_EQ(record->GetLockCount(), 2);
        AssignToItself(copy);
        EXPECT_EQ(record->GetLockCount(), 2) << "self-assignment keeps one lock";
        EXPECT_EQ(record->GetRefCount(), 4);
        // Both the lock and the reference move along, so neither count changes until moved is
        // cleared.
        ResourceLock moved(std::move(copy));
        EXPECT_EQ(record->GetLockCount(), 2);
        moved.Clear();
        EXPECT_EQ(record->GetLockCount(), 1);
        EXPECT_EQ(record->GetRefCount(), 3);

        ResourceHandle other("b.htr");
        // Assigning a plain handle to a lock handle drops the lock on the old record and takes one
        // on the new record.
        lock = other;
        EXPECT_EQ(record->GetLockCount(), 0);
        EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 1);
        // Self-assignment through Assign. The table, other and lock still make 3 references, with
        // one lock.
        lock.Assign(lock);
        EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 1);
        EXPECT_EQ(other.GetHandleObjectInfo()->GetRefCount(), 3);

        // The name leads to the existing record of a.htr, whose lock count goes from 0 back to 1.
        ResourceLock byName("a.htr");
        EXPECT_EQ(byName.GetHandleObjectInfo(), record);
        EXPECT_EQ(record->GetLockCount(), 1);
        // Pointing a lock handle at another address moves its lock. b.htr is now locked by both
        // lock and byName.
        byName.SetObjectInfoFromAddress(ResourceAddress("b.htr"), TypeDescriptionOf<HandleTestResource>());
        EXPECT_EQ(record->GetLockCount(), 0);
        EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 2);
    }
    // The inner handles are gone, which leaves the references of the table and handle.
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_EQ(record->GetRefCount(), 2);
}

TEST_F(HandleTest, LockedObjectIsNotUnloaded) {
    Store("a.htr", 1);
    ResourceLock lock("a.htr");
    ASSERT_NE(lock.GetObject(), nullptr);
    EXPECT_FALSE(lock.GetHandleObjectInfo()->Unload());
    // The raw pointer stays valid after Clear because the table keeps a reference of its own to
    // the record.
    HandleObjectInfo* record = lock.GetHandleObjectInfo();
    lock.Clear();
    EXPECT_TRUE(record->Unload());
}

// ---------------------------------------------------------------------------------------------------------
// Type descriptions

TEST_F(HandleTest, DescriptionsAreNamedByTheirResourceType) {
    MetaClassDescription* handle = TypeDescriptionOf<ResourceHandle>();
    MetaClassDescription* lock = TypeDescriptionOf<ResourceLock>();
    MetaClassDescription* base = TypeDescriptionOf<HandleBase>();
    EXPECT_STREQ(handle->mTypeName, "Handle<HandleTestResource>");
    EXPECT_EQ(handle->mHash, Symbol("Handle<HandleTestResource>").GetCRC());
    EXPECT_STREQ(lock->mTypeName, "HandleLock<HandleTestResource>");
    EXPECT_STREQ(base->mTypeName, "HandleBase");
    EXPECT_TRUE(handle->HasFlags(MetaFlag_Handle | 0x4));
    EXPECT_TRUE(lock->HasFlags(0x4));
    EXPECT_FALSE(lock->HasFlags(MetaFlag_Handle));
    // The base class is described as the first and only member of the handle. HandleBase and the
    // lock handle describe no members at all.
    ASSERT_NE(handle->mpFirstMember, nullptr);
    EXPECT_STREQ(handle->mpFirstMember->mName, "Baseclass_HandleBase");
    EXPECT_EQ(handle->mpFirstMember->mpType, base);
    EXPECT_EQ(handle->mpFirstMember->mpNextMember, nullptr);
    EXPECT_EQ(base->mpFirstMember, nullptr);
    EXPECT_EQ(lock->mpFirstMember, nullptr);

    struct Expected {
        MetaClassDescription* type;
        std::vector<int32_t> ids;
    } expected[] = {
        {base, {74, 6, 15, 13, 24, 9, 10, 54}},
        {handle, {74, 15, 9, 6, 13, 24, 10, 54}},
        {lock, {74, 15, 23, 10, 9, 6}},
    };
    // Only checks that the listed operations are present. An additional one would go unnoticed, so
    // an operation that must be absent needs a check of its own, like the one below.
    for (const Expected& e : expected)
        for (int32_t id : e.ids) EXPECT_NE(e.type->GetOperation(id), nullptr) << e.type->mTypeName << " " << id;
    EXPECT_EQ(lock->GetOperation(MetaOperation_QueryName), nullptr);
}

TEST_F(HandleTest, LifetimeFunctionsKeepCounts) {
    ResourceLock source("a.htr");
    HandleObjectInfo* record = source.GetHandleObjectInfo();
    MetaClassDescription* lockType = TypeDescriptionOf<ResourceLock>();
    void* made = lockType->New();
    ASSERT_NE(made, nullptr);
    // Ends the lifetime of the handle but keeps its storage, which CopyConstruct then fills again.
    // Constructing over a live handle would skip its destructor and lose whatever it held.
    lockType->Destroy(made);
    lockType->CopyConstruct(made, &source);
    EXPECT_EQ(record->GetLockCount(), 2);
    EXPECT_EQ(record->GetRefCount(), 3);
    // Destroys the copy and frees the storage, so the copy's lock and reference are both given
    // back.
    lockType->Delete(made);
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_EQ(record->GetRefCount(), 2);
}

TEST_F(HandleTest, EqualityChecksumNameAndVisitOperations) {
    MetaClassDescription* type = TypeDescriptionOf<ResourceHandle>();
    ResourceHandle a("a.htr");
    ResourceHandle same(a);
    ResourceHandle other("b.htr");
    ResourceHandle empty;

    // The result starts as the opposite of the expected answer, here and in the second comparison,
    // so an operation that never writes it fails the test.
    MetaEqualsData equals{false, &same};
    EXPECT_EQ(MetaPerformOperation(&a, type, nullptr, MetaOperation_Equals, &equals), eMetaOp_Succeed);
    EXPECT_TRUE(equals.mbResult);
    equals = {true, &other};
    MetaPerformOperation(&a, type, nullptr, MetaOperation_Equals, &equals);
    EXPECT_FALSE(equals.mbResult);

    // Passed to the operation as an untyped pointer, so its fields must match, in order and type,
    // what the checksum operation reads.
    struct {
        uint32_t mCrc;
        bool mbVerbose;
    } checksum{0x1234, false};
    EXPECT_EQ(MetaPerformOperation(&a, type, nullptr, MetaOperation_StateChecksum, &checksum), eMetaOp_Succeed);
    const uint64_t name = Symbol("a.htr").GetCRC();
    // The checksum continues from the value passed in and does not start afresh. Reading the
    // name's bytes in memory order gives the low word first on a little-endian machine.
    EXPECT_EQ(checksum.mCrc, CRC32(0x1234, &name, 8)) << "the 8 bytes of the name, low word first";
    checksum.mCrc = 0x1234;
    MetaPerformOperation(&empty, type, nullptr, MetaOperation_StateChecksum, &checksum);
    EXPECT_EQ(checksum.mCrc, 0x1234u);

    // A marker text: an empty handle must leave the output alone, while a named one replaces it.
    String text("unchanged");
    MetaPerformOperation(&empty, type, nullptr, MetaOperation_QueryName, &text);
    EXPECT_EQ(text, "unchanged");
    MetaPerformOperation(&a, type, nullptr, MetaOperation_QueryName, &text);
    EXPECT_EQ(text, Symbol("a.htr").AsString());

    EXPECT_EQ(MetaPerformOperation(&a, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(MetaPerformOperation(&empty, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Fail);

    MetaClassDescription* lockType = TypeDescriptionOf<ResourceLock>();
    ResourceLock emptyLock;
    MetaPerformOperation(&emptyLock, lockType, nullptr, MetaOperation_FormatText, &text);
    // Unlike the name query on an empty handle, which writes nothing, formatting an empty lock
    // handle overwrites the text.
    EXPECT_EQ(text, "0");
    ResourceLock lock(a);
    MetaPerformOperation(&lock, lockType, nullptr, MetaOperation_FormatText, &text);
    EXPECT_EQ(text, Symbol("a.htr").AsString());
}

TEST_F(HandleTest, ParsingText) {
    MetaClassDescription* type = TypeDescriptionOf<ResourceHandle>();
    TypeDescriptionOf<HandleTestOther>(); // its extension must be known

    // Starts with a record, so that becoming empty is a visible effect of the parse.
    ResourceHandle handle("a.htr");
    String text(" (empty)");
    EXPECT_EQ(MetaPerformOperation(&handle, type, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed);
    EXPECT_TRUE(handle.IsEmpty());

    text = "(empty)";
    MetaPerformOperation(&handle, type, nullptr, MetaOperation_ParseText, &text);
    EXPECT_EQ(handle.GetObjectName(), Symbol("(empty)")) << "without the blank it is a resource name";

    // The type comes from the extension, not from the handle.
    text = "thing.hto";
    MetaPerformOperation(&handle, type, nullptr, MetaOperation_ParseText, &text);
    EXPECT_EQ(handle.GetObjectName(), Symbol("thing.hto"));
    // After parsing, a Handle<HandleTestResource> can hold a record of another resource type. Code
    // that reads the object through such a handle cannot rely on the template argument alone.
    EXPECT_EQ(handle.GetTypeDescription(), TypeDescriptionOf<HandleTestOther>());

    // A lock handle parses " (empty)" as a name, takes its own type and moves its lock.
    MetaClassDescription* lockType = TypeDescriptionOf<ResourceLock>();
    ResourceLock lock("a.htr");
    HandleObjectInfo* old = lock.GetHandleObjectInfo();
    text = " (empty)";
    EXPECT_EQ(MetaPerformOperation(&lock, lockType, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed);
    ASSERT_FALSE(lock.IsEmpty());
    EXPECT_EQ(lock.GetObjectName(), Symbol(" (empty)"));
    EXPECT_EQ(lock.GetTypeDescription(), TypeDescriptionOf<HandleTestResource>());
    EXPECT_EQ(lock.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_EQ(old->GetLockCount(), 0);
}

TEST_F(HandleTest, ConversionTakesTheRecordOfTheTargetType) {
    MetaClassDescription* resourceType = TypeDescriptionOf<HandleTestResource>();
    MetaClassDescription* otherType = TypeDescriptionOf<HandleTestOther>();
    // Made first, so the table's record for this name has the type HandleTestOther before the
    // conversion asks for it.
    Handle<HandleTestOther> source(ResourceAddress("shared.name"));
    ResourceHandle target;

    MetaConvertData data{&source, TypeDescriptionOf<Handle<HandleTestOther>>()};
    EXPECT_EQ(MetaPerformOperation(&target, TypeDescriptionOf<ResourceHandle>(), nullptr, MetaOperation_Convert, &data),
              eMetaOp_Succeed);
    // The table's record of the name is of the other type: the target keeps the name with a record of its own
    // type, and the other type's record is left as it was.
    EXPECT_NE(target.GetHandleObjectInfo(), HandleObjectInfo::EmptyRecord());
    EXPECT_NE(target.GetHandleObjectInfo(), source.GetHandleObjectInfo());
    EXPECT_EQ(target.GetObjectName(), Symbol("shared.name"));
    EXPECT_EQ(target.GetTypeDescription(), resourceType);
    EXPECT_EQ(source.GetTypeDescription(), otherType);
    // Two records now carry one name, and a lookup by address still finds the source's, not the
    // one made for the target.
    EXPECT_EQ(HandleObjectInfoTable::Find(ResourceAddress("shared.name")).GetHandleObjectInfo(),
              source.GetHandleObjectInfo());

    // Of the same type: the record of the name.
    ResourceHandle sameType("same.name");
    ResourceHandle converted;
    data = {&sameType, TypeDescriptionOf<ResourceHandle>()};
    MetaPerformOperation(&converted, TypeDescriptionOf<ResourceHandle>(), nullptr, MetaOperation_Convert, &data);
    EXPECT_EQ(converted.GetHandleObjectInfo(), sameType.GetHandleObjectInfo());

    // From text, as a typed handle.
    MetaClassDescription stringType;
    // Only the hash is filled in, so the conversion has to recognise text by the type's hash.
    stringType.mHash = Symbol("String").GetCRC();
    String text("from.text");
    data = {&text, &stringType};
    MetaPerformOperation(&target, TypeDescriptionOf<ResourceHandle>(), nullptr, MetaOperation_Convert, &data);
    EXPECT_EQ(target.GetObjectName(), Symbol("from.text"));
    EXPECT_EQ(target.GetTypeDescription(), resourceType);

    // The untyped conversion takes the source's record as it is.
    HandleBase untyped;
    data = {&source, TypeDescriptionOf<Handle<HandleTestOther>>()};
    MetaPerformOperation(&untyped, TypeDescriptionOf<HandleBase>(), nullptr, MetaOperation_Convert, &data);
    EXPECT_EQ(untyped.GetHandleObjectInfo(), source.GetHandleObjectInfo());

    // A value of a type that is no handle goes to the generic conversion, which knows nothing of handles.
    int32_t number = 3;
    MetaClassDescription numberType;
    data = {&number, &numberType};
    EXPECT_EQ(MetaPerformOperation(&untyped, TypeDescriptionOf<HandleBase>(), nullptr, MetaOperation_Convert, &data),
              eMetaOp_Fail);
    // A conversion that fails leaves the target with the record it had.
    EXPECT_EQ(untyped.GetHandleObjectInfo(), source.GetHandleObjectInfo());

    // Lock handles: from a handle of their own resource type only.
    ResourceLock lock;
    ResourceHandle lockSource("locked.htr");
    data = {&lockSource, TypeDescriptionOf<ResourceHandle>()};
    EXPECT_EQ(MetaPerformOperation(&lock, TypeDescriptionOf<ResourceLock>(), nullptr, MetaOperation_Convert, &data),
              eMetaOp_Succeed);
    EXPECT_EQ(lock.GetHandleObjectInfo(), lockSource.GetHandleObjectInfo());
    EXPECT_EQ(lockSource.GetHandleObjectInfo()->GetLockCount(), 1);
    data = {&source, TypeDescriptionOf<Handle<HandleTestOther>>()};
    EXPECT_EQ(MetaPerformOperation(&lock, TypeDescriptionOf<ResourceLock>(), nullptr, MetaOperation_Convert, &data),
              eMetaOp_Fail);
    // The refused conversion neither released the lock that was held nor added another.
    EXPECT_EQ(lockSource.GetHandleObjectInfo()->GetLockCount(), 1);
}

TEST_F(HandleTest, LoadingReferencedResources) {
    MetaClassDescription* type = TypeDescriptionOf<ResourceHandle>();
    ResourceHandle empty;
    EXPECT_EQ(MetaPerformOperation(&empty, type, nullptr, MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Fail);

    // Has a record but nothing in the store, so the load itself fails and LoadReferenced is not
    // reached. That is why the call counter below reads 1 after the successful case.
    ResourceHandle missing("missing.htr");
    EXPECT_EQ(MetaPerformOperation(&missing, type, nullptr, MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Fail);

    Store("a.htr", 1);
    ResourceHandle handle("a.htr");
    EXPECT_EQ(MetaPerformOperation(&handle, type, nullptr, MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Succeed);
    EXPECT_TRUE(handle.IsLoaded());
    EXPECT_EQ(gReferencedCalls, 1);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0) << "the lock is only held during the call";

    // The object is loaded by now, so this failure can only come from the resource type's own
    // operation.
    gReferencedAnswer = eMetaOp_Fail;
    EXPECT_EQ(MetaPerformOperation(&handle, type, nullptr, MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Fail);

    // A resource type without an operation of its own answers 2, which does not count as loaded.
    Store("b.hto", 2);
    Handle<HandleTestOther> plain(ResourceAddress("b.hto"));
    EXPECT_EQ(MetaPerformOperation(&plain, TypeDescriptionOf<Handle<HandleTestOther>>(), nullptr,
                                   MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Fail);
    // The object is loaded although the operation reported failure, so that answer must not be
    // read as "not loaded". The temporary lock is released on this path too.
    EXPECT_TRUE(plain.IsLoaded());
    EXPECT_EQ(plain.GetHandleObjectInfo()->GetLockCount(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Threads

TEST_F(HandleTest, CountsStayExactUnderConcurrentCopiesLocksAndAccess) {
    constexpr int kRecords = 16;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<ResourceHandle> handles;
    // Loads every object before a thread starts. The store and gLoads are not synchronised, so the
    // threads may only take the path of an object that is already loaded.
    for (int i = 0; i < kRecords; ++i) {
        String name = String::Format("r%d.htr", i);
        Store(name.c_str(), i);
        handles.emplace_back(name);
        ASSERT_NE(handles.back().GetObject(), nullptr);
    }

    // Shared by all threads, hence atomic. Mismatches are summed here and checked once after the
    // join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop counter t is captured by value, since it changes while the threads start. The
        // rest is shared by reference, which is valid because the threads are joined before the
        // test returns.
        threads.emplace_back([&, t] {
            std::vector<ResourceHandle> mine;
            for (int round = 0; round < kRounds; ++round) {
                // With t = 3 and round = 5 the index is (35 + 3) % 16 = 6, so the object must hold
                // the value 6. As 7 and 16 share no factor, each thread visits all 16 records in
                // any 16 consecutive rounds.
                const ResourceHandle& source = handles[(round * 7 + t) % kRecords];
                ResourceHandle copy(source);
                mine.push_back(copy);
                // On reaching 33 handles the oldest 16 go, leaving 17. This mixes bulk releases
                // and moves within the vector into the copying.
                if (mine.size() > 32) mine.erase(mine.begin(), mine.begin() + 16);
                if (round % 3 == 0) {
                    ResourceLock lock(copy);
                    if (lock.GetObject()->mValue != (round * 7 + t) % kRecords) ++wrong;
                }
                if (copy.GetObject()->mValue != (round * 7 + t) % kRecords) ++wrong;
                // Usually assigns a different record: with t = 3 and round = 5, number 8 over
                // number 6. When round is a multiple of 8 both indices agree, and the copy is
                // assigned the record it already holds.
                copy = handles[(round + t) % kRecords];
            }
        });
    }
    // Each thread's own handles are destroyed before its function ends, so after the join only the
    // table and the vector still hold references.
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrong.load(), 0);
    for (const ResourceHandle& handle : handles) {
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 2);
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0);
    }
    // One load for each record from the set-up loop. A higher number would mean that some access
    // loaded an object again.
    EXPECT_EQ(gLoads, kRecords);
}

} // namespace handletest
