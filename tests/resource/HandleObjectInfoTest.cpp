/*
 * Exercises the records behind resource handles: how they are named, located, loaded, unloaded,
 * saved and dropped from their table. The resource types at the top route their meta operations to
 * functions that count calls in gCalls and treat gStore as the disk, while fake folders and hooks
 * stand in for the location code and the rest of the engine. A typical test fills gStore, gets a
 * record through a handle, drives it, then reads the record's flags together with the counters and
 * the captured console lines. All of this state is global, so the fixture resets it before a test
 * and takes the table down afterwards; the size and name tests need no table and run without the
 * fixture.
 */
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A resource type whose operations read from a store of names and count what they were asked.
struct InfoTestResource {
    int32_t mValue = 0;
};
// Records of this type are never located by name.
struct InfoTestUnlocated {
    int32_t mValue = 0;
};
// Recognised by its name only.
struct LanguageRes {
    int32_t mValue = 0;
};

// Call counts and last arguments of the operations below. The starting values of lastKind and
// lastSaveFlags differ from what the tests expect, so a match proves that the operation ran: a
// save expected to pass flags 0 cannot be confused with the untouched 0xFF.
struct Calls {
    int loads = 0, exists = 0, attaches = 0, detaches = 0, destroys = 0, saves = 0;
    int32_t lastKind = -1;
    ResourceConcreteLocation* lastLocation = nullptr;
    HandleObjectInfo* lastRecord = nullptr;
    uint8_t lastSaveFlags = 0xFF;
};
Calls gCalls;
std::map<uint64_t, int32_t> gStore; // name -> value of the resource

// Serves two kinds of request through one operation. An existence query succeeds even when the
// name is absent, because the answer travels in mbExists; a real load of an absent name returns
// eMetaOp_Fail before any object is made. The two are counted apart so that tests can tell asking
// from reading.
int32_t LoadOp(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ResourceLoadRequest* request = static_cast<ResourceLoadRequest*>(userData);
    gCalls.lastKind = request->mKind;
    gCalls.lastLocation = request->mpLocation.Get();
    auto it = gStore.find(request->mName.GetCRC());
    if (request->mKind == ResourceLoadRequest::eExists) {
        ++gCalls.exists;
        request->mbExists = it != gStore.end();
        return eMetaOp_Succeed;
    }
    ++gCalls.loads;
    if (it == gStore.end()) return eMetaOp_Fail;
    InfoTestResource* object = static_cast<InfoTestResource*>(type->New());
    object->mValue = it->second;
    request->mpObject = object;
    // One byte over 2 KB, so that rounding shows: the record has to report 3 KB, where truncation
    // would give 2.
    request->mBytesRead = 2049;
    return eMetaOp_Succeed;
}
int32_t AttachOp(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ++gCalls.attaches;
    gCalls.lastRecord = static_cast<HandleObjectInfo*>(userData);
    return eMetaOp_Succeed;
}
int32_t DetachOp(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ++gCalls.detaches;
    gCalls.lastRecord = static_cast<HandleObjectInfo*>(userData);
    return eMetaOp_Succeed;
}
// The object came from the type's New, so it goes back through the same type's Delete. The count
// lets tests tell this path from a deletion that goes straight to the type and leaves destroys
// unchanged.
int32_t InfoDestroyOp(void* object, MetaClassDescription* type, MetaMemberEntry*, void*) {
    ++gCalls.destroys;
    type->Delete(object);
    return eMetaOp_Succeed;
}
int32_t SaveOp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ++gCalls.saves;
    ResourceSaveRequest* request = static_cast<ResourceSaveRequest*>(userData);
    gCalls.lastRecord = request->mpRecord;
    gCalls.lastLocation = request->mpLocation.Get();
    gCalls.lastSaveFlags = request->mFlags;
    // Writes into the same map that LoadOp reads, so a saved value is what a later load of that
    // name would return.
    gStore[request->mName.GetCRC()] = static_cast<InfoTestResource*>(object)->mValue;
    return eMetaOp_Succeed;
}

// Takes the builder's base type so that the three test types share one set of operations. LoadOp
// and SaveOp treat the object as an InfoTestResource whatever its type, so a type described here
// needs the same single int32_t layout.
void DescribeResource(MetaDescriptionBuilder& b) {
    b.Operation(MetaOperation_LoadResource, &LoadOp);
    b.Operation(MetaOperation_OnAttachToHandle, &AttachOp);
    b.Operation(MetaOperation_OnDetachFromHandle, &DetachOp);
    b.Operation(MetaOperation_DeleteUnloadedObject, &InfoDestroyOp);
    b.Operation(MetaOperation_SaveResource, &SaveOp);
}

} // namespace

// These specialisations have to stand outside the unnamed namespace, in a scope that encloses the
// primary templates, and ahead of the first use of each type's description in the tests.
template <>
struct MetaTypeName<InfoTestResource> {
    static constexpr auto kName = MetaName("InfoTestResource");
};
template <>
struct MetaTypeSetUp<InfoTestResource> {
    static void Describe(MetaTypeBuilder<InfoTestResource>& b) { DescribeResource(b); }
};
template <>
struct MetaTypeName<InfoTestUnlocated> {
    static constexpr auto kName = MetaName("InfoTestUnlocated");
};
template <>
struct MetaTypeSetUp<InfoTestUnlocated> {
    static void Describe(MetaTypeBuilder<InfoTestUnlocated>& b) {
        // With this flag a record made from "locator:held.itr" gets no location although a fake
        // folder holds the name. The eLocatedByName flag is still set on such a record, as the
        // construction test checks.
        b.AddFlags(HandleObjectInfo::kTypeFlagNotLocatedByName);
        DescribeResource(b);
    }
};
template <>
struct MetaTypeName<LanguageRes> {
    static constexpr auto kName = MetaName("LanguageRes");
};
template <>
struct MetaTypeSetUp<LanguageRes> {
    // No type flag is added here, yet the construction test expects the same missing location as
    // for InfoTestUnlocated. That keeps the recognition by name separate from the recognition by
    // flag.
    static void Describe(MetaTypeBuilder<LanguageRes>& b) { DescribeResource(b); }
};

namespace handleobjectinfotest {

// Concrete locations as the location code would answer them: each holds a set of names.
struct FakeLocation {
    ResourceAddress mAddress;
    std::vector<uint64_t> mNames;
    // Running balance of the reference changes made through the services table. It has to be back
    // at zero once the records are gone, which TearDown checks.
    int32_t mRefs = 0;
    bool Holds(const Symbol& name) const {
        for (uint64_t n : mNames)
            if (n == name.GetCRC()) return true;
        return false;
    }
};
// Searched front to back, so the order decides which folder wins a name held by several. SetUp
// puts mFolderA first, which makes a lookup of "both.itr" by name answer mFolderA and not
// mFolderB.
std::vector<FakeLocation*> gLocations;

// The result is an opaque token: it does not point at a real ResourceConcreteLocation and must not
// be read as one. Work on it goes through kLocationServices, whose functions cast it back with
// AsFake.
ResourceConcreteLocation* AsLocation(FakeLocation* location) {
    return reinterpret_cast<ResourceConcreteLocation *>(location);
}
FakeLocation* AsFake(const ResourceConcreteLocation* location) {
    return reinterpret_cast<FakeLocation*>(const_cast<ResourceConcreteLocation*>(location));
}

// The initialisers are positional, so their order must follow the struct: find by name, find by
// address, address of a location, change of its reference count, text of a name. Both lookups
// answer null when no folder matches.
const HandleLocationServices kLocationServices = {
    [](const Symbol& name) -> ResourceConcreteLocation* {
        for (FakeLocation* location : gLocations)
            if (location->Holds(name)) return AsLocation(location);
        return nullptr;
    },
    [](const ResourceAddress& address) -> ResourceConcreteLocation* {
        for (FakeLocation* location : gLocations)
            if (location->mAddress == address) return AsLocation(location);
        return nullptr;
    },
    [](const ResourceConcreteLocation* location) { return AsFake(location)->mAddress; },
    [](ResourceConcreteLocation* location, int32_t delta) { AsFake(location)->mRefs += delta; },
    // The texts of the names the tests use, for the names a location holds.
    [](ResourceConcreteLocation* location, const Symbol& name) -> String {
        // A name is turned back into text by trying each known text and comparing symbols. A name
        // missing from this list, or not held by this folder, gives an empty string, so a new test
        // that needs the text from a location has to add its name here.
        for (const char* text : {"held.itr", "both.itr", "other.itr", "missing.itr"})
            if (Symbol(text) == name && AsFake(location)->Holds(name)) return text;
        return String();
    },
};

// Counts of the hook calls, plus the knobs for the preferences path: the record that counts as the
// preferences and the answer its save gives. preferencesRecord starts null, so an ordinary record
// is saved through its type until a test names it here.
struct HookCalls {
    int pressure = 0, throttle = 0, finished = 0, queued = 0, preferences = 0;
    HandleObjectInfo* preferencesRecord = nullptr;
    bool preferencesAnswer = true;
};
HookCalls gHooks;

// The first hook adds 1 for an extra size of zero and 1000 for any other, so one expected count
// checks both the number of calls and the argument. The queue hook only counts and loads nothing,
// which leaves a queued record unloaded for the test to see.
const HandleRecordHooks kHooks = {
    [](uint32_t extra) { gHooks.pressure += extra == 0 ? 1 : 1000; },
    [] { ++gHooks.throttle; },
    [](HandleObjectInfo* record) {
        ++gHooks.finished;
        // The finishing hook has to clear the pending entry itself; the asynchronous load test
        // reads the pointer afterwards and expects null.
        record->mpAsyncLoad = nullptr;
    },
    [](MetaStream*, HandleObjectInfo*) { ++gHooks.queued; },
    [](const HandleObjectInfo* record) { return record == gHooks.preferencesRecord; },
    [] {
        ++gHooks.preferences;
        return gHooks.preferencesAnswer;
    },
};

// A copy of the parts of a console line that the tests compare. A line without a channel is stored
// with "-", so a missing channel can be compared like any other text.
struct ConsoleLine {
    std::string text;
    std::string channel;
    int32_t level;
};

// Gives each test a fresh table, empty record, pair of folders, hooks and console. Locals of a
// test body, handles included, are destroyed before TearDown runs, so their references are already
// returned when the table is taken down.
class HandleObjectInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are global, and tests compare absolute values such as frame 5 or generation
        // 1, so they must start from zero each time.
        EngineCounters::Reset();
        gCalls = Calls();
        gHooks = HookCalls();
        gStore.clear();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        // The addresses of fixture members go into a global list, which is why TearDown empties it
        // before the fixture dies. Their order is the search order for names.
        gLocations = {&mFolderA, &mFolderB};
        HandleLocationServices::Install(&kLocationServices);
        HandleRecordHooks::Install(&kHooks);
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &HandleObjectInfoTest::OnLine));
        ConsoleBase::SetInstance(&mConsole);
    }
    void TearDown() override {
        // The table goes first, while the location services are still installed: the fake
        // reference counts change only through those services, and the checks below need the
        // records to have given their locations back.
        testsupport::DeleteObjectsAndDestroyHandleTable();
        HandleLocationServices::Install(nullptr);
        HandleRecordHooks::Install(nullptr);
        // mConsole belongs to the fixture, so the global pointer must be dropped before the
        // fixture is destroyed.
        ConsoleBase::SetInstance(nullptr);
        EXPECT_EQ(mFolderA.mRefs, 0) << "a record kept its location";
        EXPECT_EQ(mFolderB.mRefs, 0) << "a record kept its location";
        gLocations.clear();
    }

    void OnLine(const ConsoleLineBuffer::Line& line) {
        mLines.push_back({line.Text(), line.mChannel ? line.mChannel : "-", line.mLevel});
    }

    // A record of the table under a locator address, with the test type.
    static Handle<InfoTestResource> Named(const char* name) { return Handle<InfoTestResource>(name); }
    // Reads the record's pointer as it is, without starting a load. Handle::GetObject differs: it
    // loads an object that is waiting to be loaded, which would disturb the counts.
    static InfoTestResource* ObjectOf(HandleObjectInfo* record) {
        return static_cast<InfoTestResource*>(record->GetObject());
    }

    // "held.itr" is in the first folder alone and "both.itr" in both; the other names used by the
    // tests are in neither. Holding a name does not put it in gStore, so a located resource can
    // still fail to load.
    FakeLocation mFolderA{ResourceAddress("/data/a/"), {Symbol("held.itr").GetCRC(), Symbol("both.itr").GetCRC()}};
    FakeLocation mFolderB{ResourceAddress("/data/b/"), {Symbol("both.itr").GetCRC()}};
    ConsoleBase mConsole;
    std::vector<ConsoleLine> mLines;
};

// ---------------------------------------------------------------------------------------------------------

TEST(HandleObjectInfoSize, KilobytesRoundUpAndSaturate) {
    // Sizes round up to whole KB and stop at 65535. 65534 * 1024 is 67106816, so one byte more
    // reaches 65535, and larger sizes stay there. The last case also catches rounding done by
    // adding 1023 in 32 bits: 0xFFFFFFFF would wrap to 1022 and come out as 0 KB.
    struct Case {
        uint32_t bytes, kb;
    } cases[] = {{0, 0},         {1, 1},         {1023, 1},         {1024, 1},          {1025, 2},
                 {2048, 2},      {67105792, 65533}, {67106816, 65534}, {67106817, 65535}, {0xFFFFFFFF, 65535}};
    for (const Case& c : cases) EXPECT_EQ(HandleObjectInfo::SizeKBFor(c.bytes), c.kb) << c.bytes;
}

TEST(HandleObjectInfoName, GeneratedNamePrintsEveryByteOfTheAddress) {
    // The hash is the one member set, since the name is made from the object's address and the
    // type's hash. On a little-endian machine 0x12345678 is stored as 78 56 34 12 and four zero
    // bytes, which gives "7856341200000000"; a null type prints sixteen zeros.
    MetaClassDescription type;
    type.mHash = 1;
    const void* object = reinterpret_cast<const void*>(uintptr_t(0x12345678));
    EXPECT_EQ(HandleObjectInfo::MakeGeneratedNameText(object, &type), "res7856341200000000.0100000000000000");
    EXPECT_EQ(HandleObjectInfo::MakeGeneratedName(object, &type), Symbol("res7856341200000000.0100000000000000"));
    // Objects 4 GB apart no longer share a name.
    const void* far = reinterpret_cast<const void*>(uintptr_t(0x112345678));
    // The two addresses differ only in their fifth byte, which prints as 00 for the first and 01
    // for the second. A name built from the lower 32 bits alone would make them equal.
    EXPECT_NE(HandleObjectInfo::MakeGeneratedName(object, &type), HandleObjectInfo::MakeGeneratedName(far, &type));
    EXPECT_EQ(HandleObjectInfo::MakeGeneratedNameText(object, nullptr), "res7856341200000000.0000000000000000");
}

// The name's value is worked out without its text, with shares that a thread keeps between calls: in any
// order of addresses and types (upper halves changing, coming back, lower halves alone) it is the value of
// the text.
TEST(HandleObjectInfoName, GeneratedNameIsTheValueOfItsTextInAnyOrder) {
    MetaClassDescription first;
    first.mHash = 0x0123456789ABCDEFull;
    MetaClassDescription second;
    second.mHash = 0xFEDCBA9876543210ull;
    // The order of the cases matters, because a kept share can only be stale after an earlier
    // call. The second case changes the lower half alone, the third changes the upper half and the
    // fourth returns to the first address. Later ones change the type, use lower halves of all
    // zeros and all ones, pass a null type, and end on the first address with the other type.
    struct Case {
        uint64_t address;
        const MetaClassDescription* type;
    } cases[] = {{0x00007F12345678F0ull, &first},  {0x00007F12345679A0ull, &first},  {0x0000561234567800ull, &first},
                 {0x00007F12345678F0ull, &first},  {0x00007F13345678F0ull, &second}, {0x00007F1300000000ull, &second},
                 {0x00007F13FFFFFFFFull, nullptr}, {0xFFFFFFFF00000001ull, &first},  {0x0000000000000010ull, &first},
                 {0x00007F12345678F0ull, &second}};
    for (const Case& c : cases) {
        const void* object = reinterpret_cast<const void*>(uintptr_t(c.address));
        EXPECT_EQ(HandleObjectInfo::MakeGeneratedName(object, c.type),
                  Symbol(HandleObjectInfo::MakeGeneratedNameText(object, c.type)))
            << std::hex << c.address;
    }
}

// Made without the heap, the name still keeps its text for messages, every byte in memory order.
TEST(HandleObjectInfoName, GeneratedNameKeepsItsTextForMessages) {
    MetaClassDescription type;
    type.mHash = 0x0102030405060708ull;
    const void* object = reinterpret_cast<const void*>(uintptr_t(0xfedcba9876543210ull));
    const Symbol name = HandleObjectInfo::MakeGeneratedName(object, &type);
    ASSERT_NE(name.FindName(), nullptr);
    // The CRC ignores case, so comparing the text itself is what holds the digits to lower case.
    // Byte order shows here too: an address ending in 3210 prints 10 first and 32 second.
    EXPECT_STREQ(name.FindName(), "res1032547698badcfe.0807060504030201");
    EXPECT_EQ(HandleObjectInfo::MakeGeneratedNameText(object, &type), "res1032547698badcfe.0807060504030201");
    EXPECT_EQ(name.GetCRC(), CRC64StringNoCase(0, "res1032547698badcfe.0807060504030201"));
}

// The name's CRC is taken without its text: it must be the CRC of the text, for every digit value at every
// digit of the address and of the type hash, and the text is kept whether the name is new or known.
TEST(HandleObjectInfoName, GeneratedNameIsTheSymbolOfItsText) {
    std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {0, 0}, {~0ull, ~0ull}, {0x0123456789abcdefull, 0xfedcba9876543210ull}, {1ull << 63, 1}};
    // Sets one hex digit at a time, first in the address and then in the hash: digit 3 with n = 10
    // gives 0xA000. Zero is left out because the untouched digits already cover it. 16 digits of
    // 15 values in two places add 480 cases to the four above.
    for (int digit = 0; digit < 16; ++digit)
        for (uint64_t n = 1; n < 16; ++n) {
            cases.push_back({n << (4 * digit), 0x5a5a5a5a5a5a5a5aull});
            cases.push_back({0x00007f0012345678ull, n << (4 * digit)});
        }
    for (const auto& [address, hash] : cases) {
        MetaClassDescription type;
        type.mHash = hash;
        const void* object = reinterpret_cast<const void*>(uintptr_t(address));
        const String text = HandleObjectInfo::MakeGeneratedNameText(object, &type);
        // Made twice on purpose: the second call meets a name that is already known, and it too
        // has to give the same value and still find its text.
        const Symbol first = HandleObjectInfo::MakeGeneratedName(object, &type);
        const Symbol again = HandleObjectInfo::MakeGeneratedName(object, &type);
        EXPECT_EQ(first.GetCRC(), CRC64StringNoCase(0, text.c_str())) << text.c_str();
        EXPECT_EQ(again, first) << text.c_str();
        ASSERT_NE(again.FindName(), nullptr) << text.c_str();
        EXPECT_STREQ(again.FindName(), text.c_str());
    }
    // The loop always passes a type, so the null type is checked on its own.
    const void* object = reinterpret_cast<const void*>(uintptr_t(0x1234));
    EXPECT_EQ(HandleObjectInfo::MakeGeneratedName(object, nullptr),
              Symbol(HandleObjectInfo::MakeGeneratedNameText(object, nullptr)));
}

TEST_F(HandleObjectInfoTest, ConstructionFlagsAndLocationFollowTheScheme) {
    MetaClassDescription* type = TypeDescriptionOf<InfoTestResource>();
    // For a file address the folder is compared with the one the name lookup picks.
    // "/data/a/held.itr" agrees with it, since the name is found in mFolderA, and so gets
    // eLocatedByName. "/data/b/both.itr" does not: mFolderA comes first in the search, so the
    // record keeps mFolderB and no flag. A located-by-name record may still have a null location
    // when no folder holds the name.
    struct Case {
        const char* address;
        MetaClassDescription* type;
        uint32_t flags;
        FakeLocation* location;
    } cases[] = {
        {"oxcache:held.itr", type, HandleObjectInfo::eLocatedByName | HandleObjectInfo::eCacheObject, nullptr},
        {"locator:held.itr", type, HandleObjectInfo::eLocatedByName, &mFolderA},
        {"locator:nowhere.itr", type, HandleObjectInfo::eLocatedByName, nullptr},
        {"locator:held.itr", TypeDescriptionOf<InfoTestUnlocated>(), HandleObjectInfo::eLocatedByName, nullptr},
        {"locator:held.itr", TypeDescriptionOf<LanguageRes>(), HandleObjectInfo::eLocatedByName, nullptr},
        // A file in a known folder that the logical locations would pick as well behaves as a by-name one.
        {"/data/a/held.itr", type, HandleObjectInfo::eLocatedByName, &mFolderA},
        // The logical locations pick another folder for this name.
        {"/data/b/held.itr", type, 0, &mFolderB},
        {"/data/b/both.itr", type, 0, &mFolderB},
        {"/data/unknown/held.itr", type, 0, nullptr},
    };
    for (const Case& c : cases) {
        Ptr<HandleObjectInfo> record = NewHandleObjectInfo(ResourceAddress(c.address), c.type);
        ASSERT_TRUE(record) << c.address;
        EXPECT_EQ(record->GetFlags(), c.flags) << c.address;
        EXPECT_EQ(record->GetLocation().Get(), c.location ? AsLocation(c.location) : nullptr) << c.address;
        // No frame has used the record yet; -1 cannot be mistaken for frame 0, where the counter
        // starts.
        EXPECT_EQ(record->GetFrameUsed(), -1);
        EXPECT_EQ(record->GetRefCount(), 1); // the Ptr's
        // A new record must not carry the current generation, or it would count as drawn in this
        // generation and Unload would refuse it.
        EXPECT_NE(record->GetGenerationUsed(), EngineCounters::CacheGeneration());
    }
}

TEST_F(HandleObjectInfoTest, FileRecordNotLocatedByNameWhenAnOxcacheRecordHoldsTheName) {
    // The handle has to stay alive and its record in the table while the second record is made.
    // Without the cached record the same file address would get eLocatedByName, as the
    // construction test shows.
    HandleBase cached = HandleObjectInfoTable::FindOrCreate(ResourceAddress("oxcache:held.itr"), nullptr);
    ASSERT_TRUE(cached.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eCacheObject));
    Ptr<HandleObjectInfo> record =
        NewHandleObjectInfo(ResourceAddress("/data/a/held.itr"), TypeDescriptionOf<InfoTestResource>());
    EXPECT_EQ(record->GetFlags(), 0u);
    EXPECT_EQ(record->GetLocation().Get(), AsLocation(&mFolderA));
}

TEST_F(HandleObjectInfoTest, LoadAttachesTheObjectOnce) {
    gStore[Symbol("held.itr").GetCRC()] = 7;
    EngineCounters::AdvanceFrameCounter(5);
    // Both counters start at zero, so this leaves the batch at 3 and the frame at 5. The load
    // stamps the record with the current frame, 5, but with the batch before the current one, 2.
    EngineCounters::AdvancePreloadBatch(3);
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // A record reached through a named handle waits to be loaded on demand. The records that
    // NewHandleObjectInfo gives in the construction test do not have this flag.
    ASSERT_TRUE(record->HasFlags(HandleObjectInfo::eLoadOnDemand));

    EXPECT_TRUE(record->Load());
    ASSERT_NE(ObjectOf(record), nullptr);
    EXPECT_EQ(ObjectOf(record)->mValue, 7);
    // The two flags that tell where the record came from are masked out. Comparing the rest for
    // equality also proves that eLoadOnDemand, eLoading and eLoadFailed are clear after a good
    // load.
    EXPECT_EQ(record->GetFlags() & ~uint32_t(HandleObjectInfo::eInTable | HandleObjectInfo::eLocatedByName),
              uint32_t(HandleObjectInfo::eLoaded));
    EXPECT_EQ(record->GetSizeKB(), 3u);
    EXPECT_EQ(record->GetFrameUsed(), 5);
    EXPECT_EQ(record->mPreloadBatch, 2);
    EXPECT_EQ(gCalls.loads, 1);
    EXPECT_EQ(gCalls.lastKind, ResourceLoadRequest::eLoad);
    EXPECT_EQ(gCalls.lastLocation, AsLocation(&mFolderA));
    EXPECT_EQ(gCalls.attaches, 1);
    EXPECT_EQ(gCalls.lastRecord, record);
    // Exactly 1 means one call with an extra size of zero, since any other size would have added
    // 1000.
    EXPECT_EQ(gHooks.pressure, 1);
    EXPECT_EQ(gHooks.throttle, 1);
    ASSERT_FALSE(mLines.empty());
    EXPECT_EQ(mLines.back().channel, "Cache");
    EXPECT_EQ(mLines.back().level, 2);
    EXPECT_EQ(mLines.back().text, "Loaded held.itr");

    // Loaded: answered at once, no second read.
    EXPECT_TRUE(record->Load());
    EXPECT_EQ(handle.GetObject(), ObjectOf(record));
    EXPECT_EQ(gCalls.loads, 1);
    EXPECT_EQ(gHooks.pressure, 1);
}

TEST_F(HandleObjectInfoTest, FailedLoadIsStickyUntilMarkedForLoad) {
    Handle<InfoTestResource> handle = Named("held.itr"); // in a location, but the store lacks it
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    EXPECT_FALSE(record->Load());
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadFailed));
    // The loading mark has to be cleared on the failing path as well, not only after success.
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eLoading));
    ASSERT_FALSE(mLines.empty());
    EXPECT_EQ(mLines.back().channel, "Cache");
    EXPECT_EQ(mLines.back().level, 1);
    EXPECT_EQ(mLines.back().text, "Could not load held.itr");

    EXPECT_FALSE(record->Load());
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_EQ(gCalls.loads, 1) << "a failed record must not be read again";

    gStore[Symbol("held.itr").GetCRC()] = 3;
    // Putting the resource in the store is not enough, because the failure is remembered in the
    // record. Marking it for load is what permits another read.
    record->MarkForLoad();
    // This access loads at once because the record has no older object to answer with; a marked
    // record that still holds one answers that instead.
    EXPECT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(gCalls.loads, 2);
}

// An optional resource the game lacks is asked for without a failure: no line above the routine level, no
// read; the record then counts as failed like any failed load. One that is there loads as usual.
TEST_F(HandleObjectInfoTest, AnOptionalResourceThatIsNotThereIsNoFailure) {
    Handle<InfoTestResource> absent = Named("held.itr"); // in a location, but the store lacks it
    // Drops whatever was logged while the handle was made, so the level check below sees the lines
    // of the query alone.
    mLines.clear();
    EXPECT_EQ(absent.GetObjectIfPresent(), nullptr);
    EXPECT_EQ(gCalls.loads, 0) << "nothing is read";
    EXPECT_EQ(gCalls.exists, 1);
    EXPECT_TRUE(absent.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
    // A larger level is more routine: a failed load is reported at 1, while the ordinary "Loaded"
    // line has level 2.
    for (const auto& line : mLines) EXPECT_GT(line.level, 1) << line.text;
    ASSERT_FALSE(mLines.empty());
    EXPECT_EQ(mLines.back().text, "No held.itr (the game need not have it)");
    // Asked again, or through GetObject, it is not looked for again.
    EXPECT_EQ(absent.GetObjectIfPresent(), nullptr);
    EXPECT_EQ(absent.GetObject(), nullptr);
    EXPECT_EQ(gCalls.exists, 1);
    EXPECT_EQ(gCalls.loads, 0);

    gStore[Symbol("held.itr").GetCRC()] = 5;
    absent.GetHandleObjectInfo()->MarkForLoad();
    // After the mark the query runs once more and finds the name, and then the load follows. The
    // second call on the next line finds a loaded object, so the totals stop at one load and two
    // existence checks.
    ASSERT_NE(absent.GetObjectIfPresent(), nullptr);
    EXPECT_EQ(absent.GetObjectIfPresent()->mValue, 5);
    EXPECT_EQ(gCalls.loads, 1);
    EXPECT_EQ(gCalls.exists, 2) << "a loaded object is answered without asking again";
}

TEST_F(HandleObjectInfoTest, RecordWithoutLocationOrNameLookupFailsWithoutReading) {
    Ptr<HandleObjectInfo> record = NewHandleObjectInfo(ResourceAddress("/data/unknown/x.itr"),
                                                       TypeDescriptionOf<InfoTestResource>());
    // The folder is unknown and the record is not located by name, so there is nowhere to read
    // from and the load operation is not called at all.
    EXPECT_FALSE(record->Load());
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(gCalls.loads, 0);
    // No location knows the name's text, but the address was made from it: the message names it.
    ASSERT_FALSE(mLines.empty());
    EXPECT_EQ(mLines.back().text, "Could not load x.itr");

    // A name only ever seen as its number (read from a file) shows its number, marked as such.
    const Symbol unseen(CRC64StringNoCase(0, "HandleObjectInfoTest/never made from text.itr"));
    // The address is made from a bare CRC, so no text was registered for this name. The check
    // holds only while nothing in the test program makes a Symbol from that text.
    Ptr<HandleObjectInfo> numbered = NewHandleObjectInfo(ResourceAddress(unseen), TypeDescriptionOf<InfoTestResource>());
    EXPECT_FALSE(numbered->Load());
    ASSERT_FALSE(mLines.empty());
    EXPECT_EQ(mLines.back().text, std::string("Could not load #") + unseen.ToDecimalText());
}

TEST_F(HandleObjectInfoTest, EmptyNamesAndTheEmptyRecordNeverLoad) {
    HandleObjectInfo* empty = HandleObjectInfo::EmptyRecord();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->HasFlags(HandleObjectInfo::eNonPurgable | HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(empty->GetObjectPointer(), nullptr);
    EXPECT_FALSE(empty->Load());

    // An empty name answers null even when marked for loading.
    Ptr<HandleObjectInfo> unnamed = NewHandleObjectInfo(ResourceAddress(), TypeDescriptionOf<InfoTestResource>());
    // The mark alone would make an access try to load; the empty name has to stop it first, which
    // the two zero counts below confirm.
    unnamed->MarkForLoad();
    EXPECT_EQ(unnamed->GetObjectPointer(), nullptr);
    EXPECT_EQ(gCalls.loads + gCalls.exists, 0);
}

TEST_F(HandleObjectInfoTest, MarkForLoadKeepsTheStaleObjectUntilTheNextLoad) {
    gStore[Symbol("held.itr").GetCRC()] = 1;
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    InfoTestResource* first = handle.GetObject();
    ASSERT_NE(first, nullptr);

    gStore[Symbol("held.itr").GetCRC()] = 2;
    // The mark clears the loaded state but leaves the object attached, so users of the handle are
    // not left with null in the meantime. Only the explicit Load further down swaps the object.
    record->MarkForLoad();
    EXPECT_FALSE(record->IsLoaded());
    EXPECT_EQ(handle.GetObject(), first) << "accesses answer the stale object";
    EXPECT_EQ(gCalls.loads, 1);

    EXPECT_TRUE(record->Load());
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mValue, 2);
    // One detach and one destroy belong to the stale object, and the second attach to its
    // replacement. Here the stale object goes through the destroy operation, unlike in
    // ReplaceObject.
    EXPECT_EQ(gCalls.detaches, 1);
    EXPECT_EQ(gCalls.destroys, 1);
    EXPECT_EQ(gCalls.attaches, 2);

    // Revert reloads whatever the load does.
    gStore.clear();
    // A true result does not mean that the resource was loaded. The store is empty, so the reload
    // fails, and the old object is gone as well: the record ends up failed and the handle answers
    // null.
    EXPECT_TRUE(handle.Revert());
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(handle.GetObject(), nullptr);
}

TEST_F(HandleObjectInfoTest, UnloadRefusesWhatIsKeptAndUnloadsTheRest) {
    gStore[Symbol("held.itr").GetCRC()] = 1;
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(handle.GetObject(), nullptr);

    // Each entry adds one reason to keep the object and then takes it away again, so that the next
    // reason is tested alone. A touch cannot be taken back, so its undo moves the generation on,
    // after which the record no longer counts as drawn in the current one.
    struct Refusal {
        const char* why;
        void (*apply)(HandleObjectInfo*);
        void (*undo)(HandleObjectInfo*);
    } refusals[] = {
        {"locked", [](HandleObjectInfo* r) { r->ModifyLockCount(1); },
         [](HandleObjectInfo* r) { r->ModifyLockCount(-1); }},
        {"drawn this generation", [](HandleObjectInfo* r) { r->Touch(); },
         [](HandleObjectInfo *) { EngineCounters::AdvanceCacheGeneration(); }},
        {"non-purgeable", [](HandleObjectInfo* r) { r->SetNonPurgable(true); },
         [](HandleObjectInfo* r) { r->SetNonPurgable(false); }},
        {"transient", [](HandleObjectInfo* r) { r->AddFlags(HandleObjectInfo::eTransient); },
         [](HandleObjectInfo* r) { r->ClearFlags(HandleObjectInfo::eTransient); }},
        {"failed", [](HandleObjectInfo* r) { r->AddFlags(HandleObjectInfo::eLoadFailed); },
         [](HandleObjectInfo* r) { r->ClearFlags(HandleObjectInfo::eLoadFailed); }},
        {"waiting", [](HandleObjectInfo* r) { r->AddFlags(HandleObjectInfo::eLoadOnDemand); },
         [](HandleObjectInfo* r) { r->ClearFlags(HandleObjectInfo::eLoadOnDemand); }},
    };
    for (const Refusal& r : refusals) {
        r.apply(record);
        const uint32_t flags = record->GetFlags();
        EXPECT_FALSE(record->Unload()) << r.why;
        // A refused unload must leave no trace: the flags are the same as before the call and the
        // object is still there.
        EXPECT_EQ(record->GetFlags(), flags) << r.why;
        EXPECT_NE(record->GetObject(), nullptr) << r.why;
        r.undo(record);
    }
    EXPECT_EQ(gCalls.destroys, 0);

    // Set to something other than zero so that the reset by Unload can be seen. The frame is moved
    // on for the same reason: the record has to show frame 9, the frame in which it was unloaded.
    record->mNeededTime = 4.0f;
    record->mPreloadTime = 5.0f;
    EngineCounters::AdvanceFrameCounter(9);
    // The earlier load has already called this hook, so the check compares against the count at
    // this point instead of a fixed number.
    const int throttle = gHooks.throttle;
    mLines.clear();
    EXPECT_TRUE(record->Unload());
    ASSERT_EQ(mLines.size(), 1u);
    EXPECT_EQ(mLines[0].text, "Unloaded held.itr");
    EXPECT_EQ(mLines[0].channel, "-");
    EXPECT_EQ(mLines[0].level, 2);
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadOnDemand | HandleObjectInfo::eUnloaded));
    EXPECT_FALSE(record->IsLoaded());
    EXPECT_EQ(record->GetFrameUsed(), 9);
    EXPECT_EQ(record->mNeededTime, 0.0f);
    EXPECT_EQ(record->mPreloadTime, 0.0f);
    EXPECT_EQ(gCalls.detaches, 1);
    EXPECT_EQ(gCalls.destroys, 1);
    EXPECT_EQ(gHooks.throttle, throttle + 1);
    EXPECT_FALSE(record->Unload()) << "nothing left to drop";

    // The next access reloads.
    EXPECT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(gCalls.loads, 2);
}

TEST_F(HandleObjectInfoTest, ReplaceObjectKeepsALoadedObjectAndDeletesAStaleOneDirectly) {
    MetaClassDescription* type = TypeDescriptionOf<InfoTestResource>();
    gStore[Symbol("held.itr").GetCRC()] = 1;
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    InfoTestResource* loaded = handle.GetObject();

    // ReplaceObject returns true even when it keeps the old object, so the result does not tell
    // who owns the new one. After the first call fresh is still the test's, and can be offered
    // again once the record is marked for load; after the second the record holds it.
    InfoTestResource* fresh = static_cast<InfoTestResource*>(type->New());
    EXPECT_TRUE(record->ReplaceObject(fresh, 4096));
    EXPECT_EQ(record->GetObject(), loaded) << "a loaded record keeps its object";

    record->MarkForLoad();
    EXPECT_TRUE(record->ReplaceObject(fresh, 4096));
    EXPECT_EQ(record->GetObject(), fresh);
    EXPECT_TRUE(record->IsLoaded());
    EXPECT_EQ(record->GetSizeKB(), 4u);
    EXPECT_EQ(gCalls.detaches, 1);
    EXPECT_EQ(gCalls.destroys, 0) << "the stale object is deleted through its type, not operation 76";
}

TEST_F(HandleObjectInfoTest, SetObjectAttachesDetachesAndReplaces) {
    MetaClassDescription* type = TypeDescriptionOf<InfoTestResource>();
    Ptr<HandleObjectInfo> record = NewHandleObjectInfo(ResourceAddress("oxcache:made"), type);
    // SetObject attaches and detaches but does not delete, so both objects stay the test's to free
    // at the end.
    InfoTestResource* a = static_cast<InfoTestResource*>(type->New());
    InfoTestResource* b = static_cast<InfoTestResource*>(type->New());

    EXPECT_EQ(record->SetObject(a), eMetaOp_Succeed);
    EXPECT_TRUE(record->IsLoaded());
    EXPECT_EQ(gCalls.attaches, 1);
    EXPECT_EQ(record->SetObject(a), eMetaOp_Succeed);
    EXPECT_EQ(gCalls.attaches, 1) << "the same object is not attached again";

    EXPECT_EQ(record->SetObject(b), eMetaOp_Succeed);
    EXPECT_EQ(gCalls.detaches, 1) << "a replaced object is detached";
    EXPECT_EQ(gCalls.attaches, 2);

    // Clears the pointer before the objects are deleted, so the record is not left pointing at
    // freed memory. Detaching b brings the count to two, after a was detached by the replacement.
    EXPECT_EQ(record->SetObject(nullptr), eMetaOp_Succeed);
    EXPECT_EQ(gCalls.detaches, 2);
    EXPECT_TRUE(record->IsLoaded()) << "clearing leaves eLoaded to the caller";
    type->Delete(a);
    type->Delete(b);
}

TEST_F(HandleObjectInfoTest, LoadFinishesAPendingAsynchronousEntryFirst) {
    gStore[Symbol("held.itr").GetCRC()] = 1;
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    int entry = 0;
    // Any non-null pointer marks an entry as pending, so the address of a local is enough; the
    // hook clears it without looking at what it points to.
    record->mpAsyncLoad = &entry;
    EXPECT_TRUE(record->Load());
    EXPECT_EQ(gHooks.finished, 1);
    EXPECT_EQ(record->mpAsyncLoad.load(), nullptr);
}

TEST_F(HandleObjectInfoTest, LoadOrQueueLoadsOnTheMainThreadAndQueuesElsewhere) {
    gStore[Symbol("held.itr").GetCRC()] = 1;
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Joining at once makes the check of the counters free of races. The queue hook does no
    // loading, so the record is still unloaded when the test's own thread, the main one, asks
    // again and loads it directly.
    std::thread([record] { record->LoadOrQueue(nullptr); }).join();
    EXPECT_EQ(gHooks.queued, 1);
    EXPECT_EQ(gCalls.loads, 0);
    record->LoadOrQueue(nullptr);
    EXPECT_TRUE(record->IsLoaded());
    EXPECT_EQ(gHooks.queued, 1);
}

TEST_F(HandleObjectInfoTest, SaveWritesThroughTheTypeOrThePreferences) {
    gStore[Symbol("held.itr").GetCRC()] = 5;
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    EXPECT_TRUE(handle.Save()) << "saving loads on demand";
    EXPECT_EQ(gCalls.saves, 1);
    EXPECT_EQ(gCalls.lastRecord, record);
    EXPECT_EQ(gCalls.lastLocation, AsLocation(&mFolderA));
    EXPECT_EQ(gCalls.lastSaveFlags, 0);

    // From here the record counts as the preferences, so saving goes to the hook and its answer is
    // returned as it is. SaveOp must not run as well, hence the save count stays at 1.
    gHooks.preferencesRecord = record;
    gHooks.preferencesAnswer = false;
    EXPECT_FALSE(handle.Save());
    EXPECT_EQ(gHooks.preferences, 1);
    EXPECT_EQ(gCalls.saves, 1);

    // Saving needs an object, and this name is neither in a folder nor in the store, so the load
    // on demand fails and the save with it. A handle without a resource also answers false.
    Handle<InfoTestResource> missing = Named("missing.itr");
    EXPECT_FALSE(missing.Save());
    EXPECT_FALSE(HandleBase().Save());
}

TEST_F(HandleObjectInfoTest, ResourceExistsAsksTheLoadOperation) {
    gStore[Symbol("held.itr").GetCRC()] = 5;
    EXPECT_TRUE(Named("held.itr").GetHandleObjectInfo()->ResourceExists());
    EXPECT_EQ(gCalls.lastKind, ResourceLoadRequest::eExists);
    EXPECT_FALSE(Named("other.itr").GetHandleObjectInfo()->ResourceExists());
    // Two queries mean that "other.itr" reached the operation too, although no fake folder holds
    // it.
    EXPECT_EQ(gCalls.exists, 2);
    EXPECT_EQ(gCalls.loads, 0);
}

TEST_F(HandleObjectInfoTest, LocationsAreEnsuredForgottenAndAddressed) {
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    EXPECT_EQ(record->GetLocationAddress(), ResourceAddress("/data/a/"));
    // The full address is the folder's address with the name's text added, so it depends on having
    // a location: after ForgetLocation the same call gives an empty address.
    EXPECT_EQ(record->GetResourceAddress(), ResourceAddress("/data/a/held.itr"));
    record->ForgetLocation();
    EXPECT_FALSE(record->GetLocation());
    EXPECT_EQ(record->GetResourceAddress(), ResourceAddress());
    record->EnsureLocation();
    EXPECT_EQ(record->GetLocation().Get(), AsLocation(&mFolderA));

    // A cache record belongs to no folder, so EnsureLocation finds nothing for it even though
    // mFolderA holds the name. Its address comes from the scheme and the name instead.
    Ptr<HandleObjectInfo> cached = NewHandleObjectInfo(ResourceAddress("oxcache:held.itr"), nullptr);
    cached->EnsureLocation();
    EXPECT_FALSE(cached->GetLocation());
    EXPECT_EQ(cached->GetResourceAddress(), ResourceAddress("oxcache:held.itr"));

    // A record located by its file address keeps it.
    Ptr<HandleObjectInfo> file =
        NewHandleObjectInfo(ResourceAddress("/data/b/both.itr"), TypeDescriptionOf<InfoTestResource>());
    // Looking this name up again would find mFolderA first, so forgetting the location would
    // silently move the record to another folder.
    file->ForgetLocation();
    EXPECT_EQ(file->GetLocation().Get(), AsLocation(&mFolderB));
}

TEST_F(HandleObjectInfoTest, TransientRecordLeavesTheTableWithItsNextToLastReference) {
    MetaClassDescription* type = TypeDescriptionOf<InfoTestResource>();
    InfoTestResource object;
    // The third argument decides whether the record is kept: false makes it transient, true leaves
    // it in the table when its users are gone.
    HandleBase transient = HandleObjectInfoTable::CreateForObject(&object, type, false);
    HandleBase kept = HandleObjectInfoTable::CreateForObject(&object, type, true, Symbol("kept"));
    HandleObjectInfo* transientRecord = transient.GetHandleObjectInfo();
    HandleObjectInfo* keptRecord = kept.GetHandleObjectInfo();
    ASSERT_EQ(HandleObjectInfoTable::GetCount(), 2u);

    // Table, handle and this extra reference make three. Clearing the handle leaves two, and the
    // next release would leave just the table's; for a transient record that means removal, so the
    // call answers 0 and transientRecord must not be used afterwards.
    transientRecord->ModifyRefCount(+1);
    transient.Clear();
    EXPECT_EQ(transientRecord->GetRefCount(), 2);
    EXPECT_EQ(transientRecord->ModifyRefCount(-1), 0) << "removed from the table and destroyed";
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);

    keptRecord->ModifyRefCount(+1);
    kept.Clear();
    // The same steps on a kept record go from three to two to one, and the pointer stays valid
    // because the table still holds a reference.
    EXPECT_EQ(keptRecord->ModifyRefCount(-1), 1) << "a kept record stays with the table's reference";
    EXPECT_EQ(HandleObjectInfoTable::GetCount(), 1u);
    // TearDown deletes the objects of the records left in the table, so the pointer has to be
    // taken out first.
    keptRecord->mpObject.store(nullptr); // the object is on the stack
}

TEST_F(HandleObjectInfoTest, DescriptionOperationsCountScriptReferencesAndNameTheRecord) {
    MetaClassDescription* description = TypeDescriptionOf<HandleObjectInfo>();
    EXPECT_STREQ(description->mTypeName, "HandleObjectInfo");
    Handle<InfoTestResource> handle = Named("held.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Taken as a base because the table and the handle already hold references. A script reference
    // counts twice, once in its own counter and once in the ordinary one, so it keeps the record
    // alive; releasing it must undo both.
    const int32_t refs = record->GetRefCount();

    EXPECT_EQ(MetaPerformOperation(record, description, nullptr, MetaOperation_ScriptRefAdd, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(record->GetScriptRefCount(), 1);
    EXPECT_EQ(record->GetRefCount(), refs + 1);
    EXPECT_EQ(MetaPerformOperation(record, description, nullptr, MetaOperation_ScriptRefRelease, nullptr),
              eMetaOp_Succeed);
    EXPECT_EQ(record->GetScriptRefCount(), 0);
    EXPECT_EQ(record->GetRefCount(), refs);

    String text;
    EXPECT_EQ(MetaPerformOperation(record, description, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, Symbol("held.itr").AsString());
    EXPECT_EQ(MetaPerformOperation(record, description, nullptr, MetaOperation_QueryName, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Cached Object: " + Symbol("held.itr").AsString());
}

// Scripts read a record's name and flag word as members; a record is never made through its description.
TEST_F(HandleObjectInfoTest, DescriptionHoldsTheNameAndFlagsAndMakesNoRecord) {
    using namespace testsupport;
    const RefLayout flags{"Flags", true, {{"mFlags", &kRefInt32}}};
    const RefLayout layout{"HandleObjectInfo", false, {{"mObjectName", &kRefSymbol}, {"mFlags", &flags}}};
    MetaClassDescription* description = TypeDescriptionOf<HandleObjectInfo>();
    ExpectDescription({description,
                       &layout,
                       nullptr,
                       0,
                       {{"mObjectName", "Symbol"}, {"mFlags", "Flags"}},
                       {MetaOperation_ScriptRefAdd, MetaOperation_ScriptRefRelease, MetaOperation_FormatText,
                        MetaOperation_QueryName}});
    // The description serves for reading members and running operations, so asking it for a new
    // record has to give null.
    EXPECT_EQ(description->New(), nullptr);

    HandleObjectInfo* empty = HandleObjectInfo::EmptyRecord();
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->GetObjectName(), Symbol());
    // Starts with other text to show that the operation replaces the string and does not append to
    // it. The empty name prints as "0".
    String text("old");
    EXPECT_EQ(MetaPerformOperation(empty, description, nullptr, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "0");
    EXPECT_EQ(MetaPerformOperation(empty, description, nullptr, MetaOperation_QueryName, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Cached Object: 0");

    // The flag member reads the record's own word.
    Handle<InfoTestResource> handle = Named("flagged.itr");
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    const MetaMemberEntry* member = description->FindMember("mFlags");
    ASSERT_NE(member, nullptr);
    // Reaches the member through its described offset, as a script would, so a wrong offset is
    // caught. A named handle's record already has flags set, so the comparison is not between two
    // zeros.
    const Flags* word = reinterpret_cast<const Flags*>(reinterpret_cast<const char*>(record) + member->mOffset);
    EXPECT_EQ(static_cast<uint32_t>(word->mFlags), record->mFlags.load());
}

TEST_F(HandleObjectInfoTest, CountersAdvanceTogetherAtASceneOpen) {
    EngineCounters::AdvanceForSceneOpen();
    // Opening a scene moves all three counters from 0 to 1. The batch then goes on by 4 to reach
    // 5, while the frame and the generation stay at 1.
    EngineCounters::AdvancePreloadBatch(4);
    EXPECT_EQ(EngineCounters::FrameCounter(), 1);
    EXPECT_EQ(EngineCounters::CacheGeneration(), 1);
    EXPECT_EQ(EngineCounters::PreloadBatch(), 5);
}

} // namespace handleobjectinfotest
