/*
 * Pins down how handle, lock and handle base types describe themselves: their names and hashes,
 * flags, members, installed operations, lifetime functions and the answers of those operations.
 * Two small resource types with different extensions let the tests tell what is shared between
 * handle types from what belongs to one. The tests reach the code through descriptions and
 * lifetime tables, with objects passed as untyped pointers, and then judge the outcome by the
 * record a handle ends on and by its reference and lock counts. The fixture creates the table and
 * describes both resource types first, since looking up an extension depends on it.
 */
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/ReferenceCrc.h"
#include "support/HandleTableSupport.h"
#include "support/HandleVisitRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Resource types of these tests, named apart from the engine's own.
struct DescTestScene {
    int32_t mValue = 0;
};
struct DescTestChore {
    int32_t mValue = 0;
};

// Lets GetObject load a scene without stored data: the request is answered with a new default
// object. Requests of another kind are refused, and a failed allocation is reported as a failure,
// not as a load that yields null.
int32_t LoadDescTestScene(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ResourceLoadRequest* request = static_cast<ResourceLoadRequest*>(userData);
    if (request->mKind != ResourceLoadRequest::eLoad) return eMetaOp_Fail;
    request->mpObject = type->New();
    return request->mpObject ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Stand-ins that only lend their spelling to composed names; they are never described.
namespace StandIn {
// The types stay incomplete. That is enough, because composing a name reads their MetaTypeName and
// needs neither their size nor their members.
struct Scene;
struct PropertySet;
struct RxTexture;
struct RuntimeDataDialog;
struct SnapshotSuite;
} // namespace StandIn

} // namespace

// Specialisations must stand in a namespace that encloses the template, so the unnamed namespace
// is closed for them and opened again below. They must also come before the first use of the names
// that they supply.
template <>
struct MetaTypeName<DescTestScene> {
    static constexpr auto kName = MetaName("DescTestScene");
};
template <>
struct MetaTypeSetUp<DescTestScene> {
    static void Describe(MetaTypeBuilder<DescTestScene>& b) {
        // The extension ties text such as "a.dtscene" to this type when a handle parses it.
        b.Extension("dtscene");
        b.Operation(MetaOperation_LoadResource, &LoadDescTestScene);
    }
};
template <>
struct MetaTypeName<DescTestChore> {
    static constexpr auto kName = MetaName("DescTestChore");
};
template <>
struct MetaTypeSetUp<DescTestChore> {
    static void Describe(MetaTypeBuilder<DescTestChore>& b) { b.Extension("dtchore"); }
};

template <>
struct MetaTypeName<StandIn::Scene> {
    static constexpr auto kName = MetaName("Scene");
};
template <>
struct MetaTypeName<StandIn::PropertySet> {
    static constexpr auto kName = MetaName("PropertySet");
};
template <>
struct MetaTypeName<StandIn::RxTexture> {
    static constexpr auto kName = MetaName("RxTexture");
};
template <>
struct MetaTypeName<StandIn::RuntimeDataDialog> {
    static constexpr auto kName = MetaName("PreloadPackage::RuntimeDataDialog");
};
template <>
struct MetaTypeName<StandIn::SnapshotSuite> {
    static constexpr auto kName = MetaName("SoundBusSnapshot::SnapshotSuite");
};

namespace {

using SceneHandle = Handle<DescTestScene>;
using SceneLock = HandleLock<DescTestScene>;
using ChoreHandle = Handle<DescTestChore>;
using ChoreLock = HandleLock<DescTestChore>;

using testsupport::ReferenceNameHash;

// The ids in the order they were installed (the list keeps the last installed first).
std::vector<int32_t> InstalledIds(const MetaClassDescription* type) {
    std::vector<int32_t> ids;
    // With 74, 15 and 9 installed in that order the walk reads 9, 15, 74, and the reversal below
    // restores the order of installation.
    for (MetaOperationEntry* e = type->mpFirstOperation.load(); e; e = e->mpNext) ids.push_back(e->mId);
    std::reverse(ids.begin(), ids.end());
    return ids;
}

class HandleDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<DescTestScene>(); // their extensions must be known
        TypeDescriptionOf<DescTestChore>();
    }
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
    }

    // Conversions know a text source by the name hash of its description.
    static MetaClassDescription& StringType() {
        // Just the hash is filled in, as conversions look at nothing else to recognise text. The
        // object is static so that the address given to the tests stays valid.
        static MetaClassDescription description;
        description.mHash = Symbol("String").GetCRC();
        return description;
    }

    // The member entry is null throughout, since the objects here stand alone and are not members
    // of a host object.
    static int32_t Perform(void* object, MetaClassDescription* type, int32_t id, void* userData) {
        return MetaPerformOperation(object, type, nullptr, id, userData);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Names

TEST_F(HandleDescriptionTest, NamesAndHashesAreTheFileFormat) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {MetaDescriptionNameOf<Handle<StandIn::Scene>>(), "Handle<Scene>"},
        {MetaDescriptionNameOf<HandleLock<StandIn::Scene>>(), "HandleLock<Scene>"},
        {MetaDescriptionNameOf<Handle<StandIn::PropertySet>>(), "Handle<PropertySet>"},
        {MetaDescriptionNameOf<HandleLock<StandIn::PropertySet>>(), "HandleLock<PropertySet>"},
        {MetaDescriptionNameOf<Handle<StandIn::RxTexture>>(), "Handle<RxTexture>"},
        {MetaDescriptionNameOf<Handle<StandIn::RuntimeDataDialog>>(), "Handle<PreloadPackage::RuntimeDataDialog>"},
        {MetaDescriptionNameOf<Handle<StandIn::SnapshotSuite>>(), "Handle<SoundBusSnapshot::SnapshotSuite>"},
        {MetaDescriptionNameOf<HandleBase>(), "HandleBase"},
        {TypeDescriptionOf<SceneHandle>()->mTypeName, "Handle<DescTestScene>"},
        {TypeDescriptionOf<SceneLock>()->mTypeName, "HandleLock<DescTestScene>"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, c.expected);
        // The spelling and the hash are checked separately because descriptions are looked up by
        // hash: a handle type whose hash differed could not be found by its name.
        EXPECT_EQ(Symbol(c.name).GetCRC(), ReferenceNameHash(c.expected)) << c.expected;
    }
    EXPECT_EQ(TypeDescriptionOf<SceneHandle>()->mHash, ReferenceNameHash("Handle<DescTestScene>"));
    EXPECT_EQ(TypeDescriptionOf<SceneLock>()->mHash, ReferenceNameHash("HandleLock<DescTestScene>"));
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash("handle<desctestscene>")),
              TypeDescriptionOf<SceneHandle>())
        << "names hash without regard to case";
}

// ---------------------------------------------------------------------------------------------------------
// Shape of the descriptions

TEST_F(HandleDescriptionTest, HandleDescriptions) {
    MetaClassDescription* scene = TypeDescriptionOf<SceneHandle>();
    MetaClassDescription* chore = TypeDescriptionOf<ChoreHandle>();
    // The initialised bit is masked out because it records the state of set-up, not a property of
    // the type. What remains must be exactly these two flags.
    EXPECT_EQ(scene->mFlags.load() & ~MetaFlag_Initialized, MetaFlag_Handle | 0x4u);
    EXPECT_EQ(scene->mSize, sizeof(void*));
    ASSERT_NE(scene->mpFirstMember, nullptr);
    EXPECT_STREQ(scene->mpFirstMember->mName, "Baseclass_HandleBase");
    EXPECT_EQ(scene->mpFirstMember->mFlags & ~MetaFlag_RuntimeAllocated, MetaMemberFlag_BaseClass);
    // Offset 0 means that the address of a handle is also the address of its HandleBase. Code that
    // gets a handle as an untyped pointer can therefore work on the base part without knowing the
    // resource type.
    EXPECT_EQ(scene->mpFirstMember->mOffset, 0);
    EXPECT_EQ(scene->mpFirstMember->mpType, TypeDescriptionOf<HandleBase>());
    EXPECT_EQ(scene->mpFirstMember->mpHost, scene);
    EXPECT_EQ(scene->mpFirstMember->mpNextMember, nullptr);
    EXPECT_EQ(scene->mExtension, nullptr);

    // The vectors are compared element by element, so a change in the order of installation fails
    // as surely as a missing id.
    const std::vector<int32_t> order{74, 15, 9, 6, 13, 24, 48, 10, 54};
    EXPECT_EQ(InstalledIds(scene), order);
    EXPECT_EQ(InstalledIds(chore), order);

    // One lifetime table and one function per shared id for every resource type; 74, 6 and 48 are each
    // type's own.
    EXPECT_EQ(scene->mpLifetime, chore->mpLifetime);
    EXPECT_EQ(scene->mpLifetime->mCastToConcrete, nullptr);
    for (int32_t id : order) {
        const bool own = id == 74 || id == 6 || id == 48;
        // The comparison works both ways. For 15 the two types must give the same function, for 48
        // different ones; a shared function for 48 would build a value for the wrong resource
        // type.
        EXPECT_EQ(scene->GetOperation(id) != chore->GetOperation(id), own) << id;
    }
}

TEST_F(HandleDescriptionTest, LockAndBaseDescriptions) {
    MetaClassDescription* scene = TypeDescriptionOf<SceneLock>();
    MetaClassDescription* chore = TypeDescriptionOf<ChoreLock>();
    // The lock's description differs from a handle's in three ways tested here: no handle flag, no
    // base class member and a shorter list of operations.
    EXPECT_EQ(scene->mFlags.load() & ~MetaFlag_Initialized, 0x4u) << "not flagged as a handle";
    EXPECT_EQ(scene->mpFirstMember, nullptr);
    const std::vector<int32_t> order{74, 15, 23, 10, 9, 6};
    EXPECT_EQ(InstalledIds(scene), order);
    EXPECT_EQ(scene->mpLifetime, chore->mpLifetime);
    // Locks need a lifetime table of their own because copying and destroying them must also
    // change the lock count.
    EXPECT_NE(scene->mpLifetime, TypeDescriptionOf<SceneHandle>()->mpLifetime);
    for (int32_t id : order) {
        // The split differs from that of handles: 10 belongs to each lock type but is shared
        // between handle types, while 74 is shared here and is each handle type's own.
        const bool own = id == 10 || id == 6;
        EXPECT_EQ(scene->GetOperation(id) != chore->GetOperation(id), own) << id;
    }
    // The shared operations are the handles' own.
    for (int32_t id : {15, 9}) EXPECT_EQ(scene->GetOperation(id), TypeDescriptionOf<SceneHandle>()->GetOperation(id));

    MetaClassDescription* base = TypeDescriptionOf<HandleBase>();
    EXPECT_EQ(base->mpFirstMember, nullptr);
    // These are the ids of a handle type without 48, installed in a different order.
    EXPECT_EQ(InstalledIds(base), (std::vector<int32_t>{74, 6, 15, 13, 24, 9, 10, 54}));
}

// ---------------------------------------------------------------------------------------------------------
// Lifetime

TEST_F(HandleDescriptionTest, HandleLifetimeCountsReferences) {
    const MetaLifetimeTable& life = *TypeDescriptionOf<SceneHandle>()->mpLifetime;
    SceneHandle source("a.dtscene");
    HandleObjectInfo* record = source.GetHandleObjectInfo();
    // The starting point for the counts below: a single handle made from a name leaves its record
    // at 2.
    ASSERT_EQ(record->GetRefCount(), 2);

    void* made = life.mNew();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<HandleBase*>(made)->IsEmpty());
    // mDestroy ends the handle but keeps its memory, so the copy can be constructed in the same
    // place. mDelete later ends that copy and frees the memory as well.
    life.mDestroy(made);
    life.mCopyConstruct(made, &source);
    EXPECT_EQ(static_cast<HandleBase*>(made)->GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetRefCount(), 3);
    // A plain handle refers to the record without locking it, so a copy moves the reference count
    // alone.
    EXPECT_EQ(record->GetLockCount(), 0);
    life.mDelete(made);
    EXPECT_EQ(record->GetRefCount(), 2);

    alignas(SceneHandle) unsigned char place[sizeof(SceneHandle)];
    // The memory is filled with a pattern that is not zero, so that the handle is found empty
    // because mConstruct wrote it and not because the memory happened to be clear.
    std::memset(place, 0xAB, sizeof place);
    life.mConstruct(place);
    EXPECT_TRUE(reinterpret_cast<HandleBase*>(place)->IsEmpty());
    // The handle is ended before another is constructed over it; each construction in this place
    // is matched by one mDestroy, which keeps the counts exact.
    life.mDestroy(place);
    life.mCopyConstruct(place, &source);
    EXPECT_EQ(record->GetRefCount(), 3);
    life.mDestroy(place);
    EXPECT_EQ(record->GetRefCount(), 2);

    // Null addresses are ignored.
    life.mDelete(nullptr);
    life.mConstruct(nullptr);
    life.mDestroy(nullptr);
    life.mCopyConstruct(nullptr, &source);
    EXPECT_EQ(record->GetRefCount(), 2);
}

TEST_F(HandleDescriptionTest, LockLifetimeCountsLocks) {
    const MetaLifetimeTable& life = *TypeDescriptionOf<SceneLock>()->mpLifetime;
    SceneLock source("a.dtscene");
    HandleObjectInfo* record = source.GetHandleObjectInfo();
    // A lock holds a reference and a lock together, so the record starts at 1 lock and 2
    // references. A copy takes it to 2 and 3, and ending the copy brings it back to 1 and 2.
    ASSERT_EQ(record->GetLockCount(), 1);

    void* made = life.mNew();
    ASSERT_NE(made, nullptr);
    life.mDestroy(made); // empty: no lock to give back
    EXPECT_EQ(record->GetLockCount(), 1);
    life.mCopyConstruct(made, &source);
    EXPECT_EQ(record->GetLockCount(), 2) << "a copy adds one lock";
    EXPECT_EQ(record->GetRefCount(), 3);
    life.mDestroy(made);
    EXPECT_EQ(record->GetLockCount(), 1) << "destroying removes it";
    EXPECT_EQ(record->GetRefCount(), 2);
    // The second round ends through mDelete, which must release the same two counts as mDestroy
    // before it frees the memory.
    life.mCopyConstruct(made, &source);
    life.mDelete(made);
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_EQ(record->GetRefCount(), 2);

    SceneLock empty;
    alignas(SceneLock) unsigned char place[sizeof(SceneLock)];
    // Copying an empty lock has no record to count on. The target must still be written as empty,
    // because its memory is uninitialised.
    life.mCopyConstruct(place, &empty);
    EXPECT_TRUE(reinterpret_cast<HandleBase*>(place)->IsEmpty());
    life.mDestroy(place);
    life.mDelete(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Operations

TEST_F(HandleDescriptionTest, ConversionIntoAHandle) {
    MetaClassDescription* sceneType = TypeDescriptionOf<SceneHandle>();
    MetaClassDescription* stringType = &StringType();
    String text("shared.name");
    int32_t number = 7;
    // A blank description has neither the hash of String nor the mark of a handle type, so the
    // conversion treats its source as unknown.
    MetaClassDescription intDescription;
    MetaClassDescription* intType = &intDescription;

    // From text: the record of the name, made with the Scene description.
    SceneHandle fromText;
    MetaConvertData data{&text, stringType};
    EXPECT_EQ(Perform(&fromText, sceneType, MetaOperation_Convert, &data), eMetaOp_Succeed);
    EXPECT_EQ(fromText.GetObjectName(), Symbol("shared.name"));
    EXPECT_EQ(fromText.GetTypeDescription(), TypeDescriptionOf<DescTestScene>());

    // From a handle of another resource type with that name: the same record.
    ChoreHandle sameName(static_cast<const HandleBase&>(fromText));
    SceneHandle fromHandle;
    data = {&sameName, TypeDescriptionOf<ChoreHandle>()};
    EXPECT_EQ(Perform(&fromHandle, sceneType, MetaOperation_Convert, &data), eMetaOp_Succeed);
    EXPECT_EQ(fromHandle.GetHandleObjectInfo(), fromText.GetHandleObjectInfo());

    // A name the table does not know yet: its record is made with the target's description.
    Ptr<HandleObjectInfo> outside =
        NewHandleObjectInfo(ResourceAddress("unknown.name"), TypeDescriptionOf<DescTestChore>());
    ASSERT_TRUE(outside);
    // The record was made directly and not through the table, which the assertion below confirms.
    // The conversion therefore can't find the name and has to make a record.
    ChoreHandle unknown(outside.Get());
    ASSERT_FALSE(HandleObjectInfoTable::Contains(ResourceAddress("unknown.name")));
    SceneHandle fromChore;
    data = {&unknown, TypeDescriptionOf<ChoreHandle>()};
    EXPECT_EQ(Perform(&fromChore, sceneType, MetaOperation_Convert, &data), eMetaOp_Succeed);
    EXPECT_EQ(fromChore.GetObjectName(), Symbol("unknown.name"));
    // The source record was described as a chore. Getting the scene type here proves that the name
    // was carried over and not the source's record.
    EXPECT_EQ(fromChore.GetTypeDescription(), TypeDescriptionOf<DescTestScene>());

    // Anything else: what the generic conversion answers, leaving the handle alone.
    data = {&number, intType};
    // The default operation is called directly to learn its answer, so the test doesn't depend on
    // what that answer is, just on the handle type passing it on.
    const int32_t generic = MetaGetDefaultOperation(MetaOperation_Convert)(&fromChore, sceneType, nullptr, &data);
    EXPECT_EQ(Perform(&fromChore, sceneType, MetaOperation_Convert, &data), generic);
    EXPECT_EQ(fromChore.GetObjectName(), Symbol("unknown.name"));

    // A missing source is refused.
    data = {nullptr, stringType};
    // Two forms of missing input are tried: conversion data without a source address, and no
    // conversion data at all.
    EXPECT_EQ(Perform(&fromChore, sceneType, MetaOperation_Convert, &data), eMetaOp_Fail);
    EXPECT_EQ(Perform(&fromChore, sceneType, MetaOperation_Convert, nullptr), eMetaOp_Fail);
}

TEST_F(HandleDescriptionTest, ConversionIntoALockMovesTheLock) {
    MetaClassDescription* lockType = TypeDescriptionOf<SceneLock>();
    MetaClassDescription* stringType = &StringType();

    SceneLock lock("first.dtscene");
    HandleObjectInfo* first = lock.GetHandleObjectInfo();
    String text("second.dtscene");
    MetaConvertData data{&text, stringType};
    EXPECT_EQ(Perform(&lock, lockType, MetaOperation_Convert, &data), eMetaOp_Succeed);
    HandleObjectInfo* second = lock.GetHandleObjectInfo();
    EXPECT_EQ(lock.GetObjectName(), Symbol("second.dtscene"));
    // The lock moves as a whole: the record left behind drops from 1 to 0 and the new one rises
    // from 0 to 1.
    EXPECT_EQ(first->GetLockCount(), 0);
    EXPECT_EQ(second->GetLockCount(), 1);

    SceneHandle source("first.dtscene");
    data = {&source, TypeDescriptionOf<SceneHandle>()};
    EXPECT_EQ(Perform(&lock, lockType, MetaOperation_Convert, &data), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetHandleObjectInfo(), first);
    EXPECT_EQ(first->GetLockCount(), 1);
    EXPECT_EQ(second->GetLockCount(), 0);
    // Onto the record it holds already: still one lock.
    EXPECT_EQ(Perform(&lock, lockType, MetaOperation_Convert, &data), eMetaOp_Succeed);
    // Converting onto the same record must come out even. A lock added without the old one being
    // removed would show as 2 here.
    EXPECT_EQ(first->GetLockCount(), 1);
    // The lock alone would make 2 references, and the handle used as the source adds the third.
    EXPECT_EQ(first->GetRefCount(), 3);

    // Only a handle of exactly its own type; other handles go to the generic conversion.
    ChoreHandle chore("first.dtscene");
    data = {&chore, TypeDescriptionOf<ChoreHandle>()};
    EXPECT_EQ(Perform(&lock, lockType, MetaOperation_Convert, &data),
              MetaGetDefaultOperation(MetaOperation_Convert)(&lock, lockType, nullptr, &data));
    EXPECT_EQ(lock.GetHandleObjectInfo(), first);
    EXPECT_EQ(first->GetLockCount(), 1);
}

TEST_F(HandleDescriptionTest, ParsingText) {
    MetaClassDescription* type = TypeDescriptionOf<SceneHandle>();
    // The marker for an empty handle is the exact text with its leading space; "empty" and
    // "(empty)" are ordinary names. A name without a known extension still gets a record, with no
    // resource type.
    struct Case {
        const char* text;
        bool empty;
        MetaClassDescription* resourceType;
    } cases[] = {
        {" (empty)", true, nullptr},
        {"empty", false, nullptr},
        {"(empty)", false, nullptr},
        {"a.dtscene", false, TypeDescriptionOf<DescTestScene>()},
        {"a.dtchore", false, TypeDescriptionOf<DescTestChore>()},
        {"a.unknownext", false, nullptr},
    };
    for (const Case& c : cases) {
        // The handle starts with another name, so a parse that did nothing can't pass for one that
        // emptied or renamed it.
        SceneHandle handle("before.dtscene");
        String text(c.text);
        EXPECT_EQ(Perform(&handle, type, MetaOperation_ParseText, &text), eMetaOp_Succeed) << c.text;
        EXPECT_EQ(handle.IsEmpty(), c.empty) << c.text;
        if (c.empty) continue;
        EXPECT_EQ(handle.GetObjectName(), Symbol(c.text)) << c.text;
        EXPECT_EQ(handle.GetTypeDescription(), c.resourceType) << c.text;
    }

    // A lock takes its own type whatever the extension, and holds one lock on the record it ends on.
    MetaClassDescription* lockType = TypeDescriptionOf<SceneLock>();
    SceneLock lock("before.dtscene");
    HandleObjectInfo* before = lock.GetHandleObjectInfo();
    // The extension belongs to the chore type on purpose. A handle would take that type from the
    // text, as the table above shows, but the lock keeps its own.
    String text("after.dtchore");
    EXPECT_EQ(Perform(&lock, lockType, MetaOperation_ParseText, &text), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetTypeDescription(), TypeDescriptionOf<DescTestScene>());
    EXPECT_EQ(lock.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_EQ(before->GetLockCount(), 0);
    EXPECT_EQ(Perform(&lock, lockType, MetaOperation_ParseText, nullptr), eMetaOp_Fail);
}

TEST_F(HandleDescriptionTest, TextsOfNames) {
    SceneHandle handle("named.dtscene");
    SceneHandle empty;
    const String decimal = Symbol("named.dtscene").AsString();
    struct Case {
        MetaClassDescription* type;
        int32_t id;
        // The rows for the lock type also pass a plain handle: producing text reads the name and
        // leaves lock counts alone.
        SceneHandle* handle;
        const char* expected; // null: the name's decimal text
    } cases[] = {
        {TypeDescriptionOf<SceneHandle>(), MetaOperation_QueryName, &handle, nullptr},
        {TypeDescriptionOf<SceneHandle>(), MetaOperation_QueryName, &empty, "unchanged"},
        {TypeDescriptionOf<SceneLock>(), MetaOperation_FormatText, &handle, nullptr},
        {TypeDescriptionOf<SceneLock>(), MetaOperation_FormatText, &empty, "0"},
    };
    for (const Case& c : cases) {
        // The text is filled beforehand to show which operation writes for an empty handle: the
        // name query succeeds and leaves it untouched, while formatting replaces it with "0".
        String text("unchanged");
        EXPECT_EQ(Perform(c.handle, c.type, c.id, &text), eMetaOp_Succeed);
        EXPECT_EQ(text, c.expected ? String(c.expected) : decimal) << c.id;
    }
}

TEST_F(HandleDescriptionTest, ChecksumAndEqualityDoNotDependOnLoading) {
    MetaClassDescription* type = TypeDescriptionOf<SceneHandle>();
    SceneHandle a("same.dtscene");
    SceneHandle b(Symbol("same.dtscene"));
    // The operation receives this struct as an untyped pointer, so the order and types of its
    // members must match what the operation reads and writes.
    struct {
        uint32_t mCrc;
        bool mbVerbose;
    } unloaded{0, false}, loaded{0, false};
    EXPECT_EQ(Perform(&a, type, MetaOperation_StateChecksum, &unloaded), eMetaOp_Succeed);
    // Asking for the object loads it. Both handles have the same name and so share one record,
    // which means that the checksum taken through b sees the loaded state.
    ASSERT_NE(a.GetObject(), nullptr);
    EXPECT_EQ(Perform(&b, type, MetaOperation_StateChecksum, &loaded), eMetaOp_Succeed);
    EXPECT_EQ(unloaded.mCrc, loaded.mCrc);
    // Both sums start at 0, so the equality above would also hold if nothing had been written.
    // This check rules that out.
    EXPECT_NE(loaded.mCrc, 0u);

    // The result starts as false, so finding it true proves that the operation wrote it.
    MetaEqualsData equals{false, &b};
    EXPECT_EQ(Perform(&a, type, MetaOperation_Equals, &equals), eMetaOp_Succeed);
    EXPECT_TRUE(equals.mbResult);
}

TEST_F(HandleDescriptionTest, VisitingTellsSetHandlesFromEmptyOnes) {
    MetaClassDescription* type = TypeDescriptionOf<SceneHandle>();
    SceneHandle set("a.dtscene");
    SceneHandle empty;
    // The hint passed along has no say in the answer: at 0, at 1 and with no hint, a set handle
    // succeeds. An empty one fails at both values.
    for (float hint : {0.0f, 1.0f}) {
        EXPECT_EQ(Perform(&set, type, MetaOperation_VisitHandles, &hint), eMetaOp_Succeed);
        EXPECT_EQ(Perform(&empty, type, MetaOperation_VisitHandles, &hint), eMetaOp_Fail);
    }
    EXPECT_EQ(Perform(&set, type, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(Perform(&set, TypeDescriptionOf<SceneLock>(), MetaOperation_VisitHandles, nullptr),
              eMetaOp_NotApplicable)
        << "locks leave visits to the default";
}

// A listener hears the records that visits reach on its thread, with their hints (0 without one); nested
// listeners take the visits while they live and give the place back; without one a visit tells nobody.
TEST_F(HandleDescriptionTest, AVisitListenerHearsTheRecordsVisitsReach) {
    MetaClassDescription* type = TypeDescriptionOf<SceneHandle>();
    SceneHandle first("a.dtscene");
    SceneHandle second("b.dtscene");
    SceneHandle empty;
    float hint = 1.5f;
    // This visit comes before the first recorder exists. It must succeed all the same, and it must
    // be missing from the list that outer is checked against at the end.
    EXPECT_EQ(Perform(&first, type, MetaOperation_VisitHandles, &hint), eMetaOp_Succeed) << "nobody listening";
    HandleVisitRecorder outer;
    EXPECT_EQ(Perform(&first, type, MetaOperation_VisitHandles, &hint), eMetaOp_Succeed);
    // An empty handle has no record to report, so this visit leaves no entry either.
    Perform(&empty, type, MetaOperation_VisitHandles, &hint);
    {
        // While it lives, inner takes the visits in place of outer. The visit to b.dtscene passes
        // no hint and is recorded with 0.
        HandleVisitRecorder inner;
        Perform(&second, type, MetaOperation_VisitHandles, nullptr);
        EXPECT_EQ(inner.mVisits, (std::vector<HandleVisitRecorder::Visit>{{"b.dtscene", 0.0f}}));
    }
    hint = 2.0f;
    Perform(&second, type, MetaOperation_VisitHandles, &hint);
    // The b.dtscene entry carries the hint 2, so it comes from the visit after inner was gone. The
    // visit that inner heard, with hint 0, is absent, which shows that nested listeners don't both
    // record.
    EXPECT_EQ(outer.mVisits, (std::vector<HandleVisitRecorder::Visit>{{"a.dtscene", 1.5f}, {"b.dtscene", 2.0f}}));
}

} // namespace
