/*
 * Exercises saving, loading, copying and deleting resource bundles through the engine's handles,
 * locations and streams, with a one-integer resource as payload. Most tests write a two-entry
 * bundle into a test folder, mount that folder as a location and load the bundle through a handle.
 * Results are checked on the live object and often also on a second bundle parsed straight from
 * the file, which shows what was really stored. The fixture starts the resource system before a
 * test and shuts it down after; tests that need background work create the stream manager first
 * and destroy it last. File-level globals steer the code under test: a switch that makes writes
 * fail, the source of kept entries and a map of stored type layouts.
 */
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/TestFolder.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A small resource kept in bundles.
struct BundledTestRes {
    int32_t mValue = 0;
};

namespace {
// While true, writing a BundledTestRes fails but reading still works, so a test can load a bundle
// first and then break its save. SetUp clears it, so a test that stops halfway can't spoil the
// next one.
bool gFailBundledWrites = false;

// Takes userData as the MetaStream in use and looks at its mode only when the switch is on. In
// every other case the default member streaming does the work, so stored bytes are those of an
// ordinary type.
int32_t StreamBundledTestRes(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    if (gFailBundledWrites && static_cast<MetaStream*>(userData)->mMode == eMetaStream_Write) return eMetaOp_Fail;
    return MetaDefaultStreamMembers(object, type, member, userData);
}
} // namespace

template <>
struct MetaTypeName<BundledTestRes> {
    static constexpr auto kName = MetaName("BundledTestRes");
};
template <>
struct MetaTypeSetUp<BundledTestRes> {
    static void Describe(MetaTypeBuilder<BundledTestRes>& b) {
        b.Extension("btres");
        b.Member("mValue", &BundledTestRes::mValue);
        // Routes member streaming of this type through the function above, which is how the
        // failure switch reaches a bundle's save.
        b.Operation(MetaOperation_StreamMembers, &StreamBundledTestRes);
    }
};

namespace bundlerecordtest {

using testsupport::Bytes;
using testsupport::MemoryStreamOf;
using testsupport::ReadAll;

MetaClassDescription* ResType() { return TypeDescriptionOf<BundledTestRes>(); }

// Serializes a temporary object into a memory stream. The address is the same whatever name the
// caller later gives the entry, and equal values must give equal bytes, because later tests
// compare stored entries with a fresh StoredRes of the same value.
Ptr<DataStream> StoredRes(int32_t value) {
    BundledTestRes res;
    res.mValue = value;
    return SerializeResourceToMemory(&res, ResType(), ResourceAddress(Symbol("stored.btres")), false);
}

// Gets the object through the handle and gives -1 when there is none. No test stores -1, so a
// resource that failed to load can't pass for a value. The cast is unchecked: the handle must
// refer to a BundledTestRes.
int32_t ValueIn(const HandleBase& handle) {
    auto* res = static_cast<BundledTestRes*>(handle.GetObject());
    return res ? res->mValue : -1;
}

// Not owned. It points at a bundle local to a test body, and KeptSource hands it to the bundle
// code through the callback set with SetKeptSource.
ResourceBundle* gKeptSource = nullptr;
ResourceBundle* KeptSource() { return gKeptSource; }

// A new fixture object is made for each test, so the folder object and mpUser start fresh. The
// folder is a member and therefore still exists while TearDown shuts the resource system down.
class BundleRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.Ok());
        gFailBundledWrites = false;
        gKeptSource = nullptr;
        ASSERT_TRUE(ResourceSystem::Initialize());
        // The returned descriptions are dropped; the calls are there so that both types are
        // described before a test body uses them.
        ResType();
        TypeDescriptionOf<ResourceBundle>();
    }
    // The user folder below the root; its files are read now.
    void MountUser() {
        const Ptr<ResourceConcreteLocation> user =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(user);
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<User>/"), 10, user.Get()));
        mpUser = user.Get();
    }
    void TearDown() override {
        // The callback goes first, since the bundle it returns was a local of the test body and
        // has already been destroyed when TearDown runs.
        ResourceBundle::SetKeptSource(nullptr);
        ResourceSystem::Shutdown();
        // Read after the shutdown, so a background job still counted by then fails the very test
        // that started it.
        EXPECT_EQ(ResourceBundle::JobsInFlight(), 0);
    }

    // "game1.bundle" in the user folder: two resources, one with a name longer than a short name holds.
    void WriteGameBundle() {
        // This bundle ends with the function, so tests see its data only by loading the file. An
        // ASSERT that fails in here leaves just this helper; the calling test goes on and stops at
        // its own null check.
        ResourceBundle bundle;
        ASSERT_TRUE(bundle.AddResource("a.btres", StoredRes(11), ResType()));
        ASSERT_TRUE(bundle.AddResource("a_rather_long_name.btres", StoredRes(22), ResType()));
        ASSERT_TRUE(bundle.Save(String(mFolder.Join("game1.bundle").c_str())));
        // Mounting comes last so that the file already exists when the location reads its folder.
        MountUser();
    }

    // The bundle as it is stored on disk now.
    std::unique_ptr<ResourceBundle> OnDisk(const char* name = "game1.bundle") {
        auto bundle = std::make_unique<ResourceBundle>();
        // Opened by path, past the resource system, so the result reflects the file and not the
        // object that a handle holds in memory.
        const Ptr<DataStream> file = DataStreamFile_Win::Open(String(mFolder.Join(name).c_str()),
                                                              DataStreamFile_Win::eAccess_Read,
                                                              DataStreamFile_Win::eOpenExisting);
        // A file that can't be opened and one that doesn't parse both give null, so callers check
        // the result before using it.
        if (!file || !bundle->Read(file)) return nullptr;
        return bundle;
    }

    TestFolder mFolder;
    ResourceConcreteLocation* mpUser = nullptr;
};

// Loading the bundle gives it a concrete location, and its entries resolve through that location
// with their own handles, types and objects.
TEST_F(BundleRecordTest, ALoadedBundleBecomesALocationThatServesItsEntries) {
    WriteGameBundle();
    Handle<ResourceBundle> handle("game1.bundle");
    ResourceBundle* bundle = handle.GetObject();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->mName, String("game1.bundle"));
    EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eHasEmbedded));
    // The name is built from the parent location, the bundle's name and a slash: "<User>/" plus
    // "game1.bundle" plus "/".
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol("<User>/game1.bundle/"));
    ASSERT_TRUE(location);
    EXPECT_EQ(bundle->GetLocation(), location);
    EXPECT_EQ(location->GetAddress().GetKind(), int32_t(eResourceScheme_Bundle));
    for (const ResourceBundle::ResourceInfo& entry : bundle->Entries())
        EXPECT_EQ(entry.mState, ResourceBundle::eEntry_Stored);

    // The second name has 24 characters and its short form keeps the first 15, "a_rather_long_n".
    // The full name still has to find the entry, so lookup can't depend on the short form.
    const struct {
        const char* name;
        int32_t value;
        const char* shortName;
    } cases[] = {{"a.btres", 11, "a.btres"}, {"a_rather_long_name.btres", 22, "a_rather_long_n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandleBase entry = bundle->GetResourceHandle(Symbol(c.name));
        EXPECT_EQ(entry.GetLocation().Get(), location.Get());
        EXPECT_EQ(entry.GetTypeDescription(), ResType());
        EXPECT_EQ(ValueIn(entry), c.value);
        EXPECT_EQ(location->GetResourceName(Symbol(c.name)), String(c.shortName));
        // Asking twice must give the same object info; otherwise a change made through one handle
        // would be missed by another, or by the save.
        EXPECT_EQ(bundle->GetResourceHandle(Symbol(c.name)).GetHandleObjectInfo(), entry.GetHandleObjectInfo());
    }
    // A name that isn't in the table gives an empty handle.
    EXPECT_TRUE(bundle->GetResourceHandle(Symbol("absent.btres")).IsEmpty());

    ResourceSymbolSet names;
    EXPECT_TRUE(location->GetResourceSymbols(names, "*.btres"));
    EXPECT_EQ(names.size(), 2u);
    // Asking for write access gives null. The tests change an entry through its object and then
    // save the bundle.
    EXPECT_EQ(location->OpenResource(Symbol("a.btres"), eResourceAccess_ReadWrite, 0), nullptr);

    // The same bundle loaded again finds its location by name.
    handle.GetHandleObjectInfo()->LoadNow();
    // The object is fetched from the handle again, because the pointer taken before the reload may
    // no longer be the loaded one.
    EXPECT_EQ(handle.GetObject()->GetLocation(), location);
}

// Covers the ways an entry can get its bytes from an object: created in the bundle, added through
// a handle from elsewhere, or loaded from the bundle and edited.
TEST_F(BundleRecordTest, CreatedAndAddedResourcesAreWrittenFromTheirObjects) {
    const Bytes loosBytes = ReadAll(StoredRes(5));
    // Written before WriteGameBundle mounts the folder, so that the bare name "loose.btres" can be
    // found below.
    mFolder.Write("loose.btres", std::string(loosBytes.begin(), loosBytes.end()));
    WriteGameBundle();
    Handle<ResourceBundle> handle("game1.bundle");
    ResourceBundle* bundle = handle.GetObject();
    ASSERT_NE(bundle, nullptr);

    HandleBase created = bundle->CreateResource("new.btres", ResType());
    ASSERT_NE(created.GetObject(), nullptr);
    // Until the first save the new resource exists only in memory, so it must not be purged. The
    // flag is expected to be gone once the save has stored its bytes.
    EXPECT_TRUE(created.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(bundle->CreateResource("new.btres", ResType()).GetHandleObjectInfo(), created.GetHandleObjectInfo());
    EXPECT_EQ(bundle->Entries().size(), 3u) << "a name created twice is one entry";
    static_cast<BundledTestRes*>(created.GetObject())->mValue = 33;

    Handle<BundledTestRes> loose("loose.btres");
    ASSERT_EQ(ValueIn(loose), 5);
    loose.GetObject()->mValue = 6; // changed in memory: the bundle takes the object, not the file
    ASSERT_TRUE(bundle->AddResource(loose));
    // This entry already has stored bytes holding 11. The save has to notice the loaded object and
    // write 12 instead of copying the old bytes.
    static_cast<BundledTestRes*>(bundle->GetResourceHandle(Symbol("a.btres")).GetObject())->mValue = 12;

    ASSERT_TRUE(handle.Save());
    EXPECT_FALSE(created.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    for (const ResourceBundle::ResourceInfo& entry : bundle->Entries())
        EXPECT_EQ(entry.mState, ResourceBundle::eEntry_Stored);
    // The added handle now names the copy in the bundle.
    EXPECT_EQ(bundle->GetResourceHandle(Symbol("loose.btres")).GetLocation().Get(), bundle->GetLocation().Get());

    const std::unique_ptr<ResourceBundle> stored = OnDisk();
    ASSERT_NE(stored, nullptr);
    // Each value follows its own path: 12 is the edited object replacing the stored 11, 22 is an
    // entry the test never touched, 33 is the created object, and 6 is the value in memory, not
    // the 5 in the loose file.
    const struct {
        const char* name;
        int32_t value;
    } cases[] = {{"a.btres", 12}, {"a_rather_long_name.btres", 22}, {"new.btres", 33}, {"loose.btres", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is streamed by hand into a local object, so no cached resource can supply the
        // value.
        BundledTestRes read;
        const Ptr<DataStream> bytes = stored->OpenResource(Symbol(c.name));
        ASSERT_TRUE(bytes);
        MetaStream stream;
        ASSERT_TRUE(stream.Open(bytes, eMetaStream_Read, nullptr));
        ASSERT_EQ(MetaPerformOperation(&read, ResType(), nullptr, MetaOperation_StreamMembers, &stream),
                  eMetaOp_Succeed);
        EXPECT_EQ(read.mValue, c.value);
        EXPECT_EQ(stored->GetResourceType(Symbol(c.name)), ResType());
    }
}

// KeepResource enters a name without giving its content. The save then takes the bytes from the
// bundle that the kept-source callback returns, here one that never goes to disk.
TEST_F(BundleRecordTest, KeptEntriesCarryTheCurrentSavesBytes) {
    ResourceBundle current;
    ASSERT_TRUE(current.AddResource("kept.btres", StoredRes(44), ResType()));
    ASSERT_TRUE(current.Write());
    const Bytes keptBytes = ReadAll(current.OpenResource(Symbol("kept.btres")));
    gKeptSource = &current;
    ResourceBundle::SetKeptSource(&KeptSource);

    WriteGameBundle();
    Handle<ResourceBundle> handle("game1.bundle");
    ResourceBundle* bundle = handle.GetObject();
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(bundle->KeepResource(Handle<BundledTestRes>("kept.btres")));
    // This name is in neither the folder nor the source bundle. Keeping it still succeeds, the
    // save still succeeds, and its stored size is then 0.
    ASSERT_TRUE(bundle->KeepResource(Handle<BundledTestRes>("nowhere.btres")));
    ASSERT_TRUE(handle.Save());
    const std::unique_ptr<ResourceBundle> stored = OnDisk();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(ReadAll(stored->OpenResource(Symbol("kept.btres"))), keptBytes);
    EXPECT_EQ(stored->GetStoredSize(Symbol("nowhere.btres")), 0u);
    // After the save the kept entry also loads from the live bundle, without the bundle being
    // opened again.
    EXPECT_EQ(ValueIn(bundle->GetResourceHandle(Symbol("kept.btres"))), 44);
}

TEST_F(BundleRecordTest, AFailedSaveKeepsTheOldFileAndTheBundle) {
    WriteGameBundle();
    const std::string before = mFolder.Read("game1.bundle");
    Handle<ResourceBundle> handle("game1.bundle");
    ResourceBundle* bundle = handle.GetObject();
    ASSERT_NE(bundle, nullptr);
    // A created entry has no stored bytes to fall back on, so the save must stream its object and
    // meets the failing write.
    HandleBase created = bundle->CreateResource("new.btres", ResType());
    ASSERT_FALSE(created.IsEmpty());
    gFailBundledWrites = true;
    EXPECT_FALSE(handle.Save());
    EXPECT_EQ(mFolder.Read("game1.bundle"), before);
    // The entry has to stay marked as created, and its object protected from purging, or the retry
    // below would have nothing to write.
    EXPECT_EQ(bundle->FindResourceInfo(Symbol("new.btres"))->mState, ResourceBundle::eEntry_Created);
    EXPECT_TRUE(created.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    gFailBundledWrites = false;
    EXPECT_TRUE(handle.Save());
    EXPECT_NE(mFolder.Read("game1.bundle"), before);
}

TEST_F(BundleRecordTest, DeletingTheBundleRemovesItsFile) {
    WriteGameBundle();
    Handle<ResourceBundle> handle("game1.bundle");
    ASSERT_NE(handle.GetObject(), nullptr);
    // The delete operation learns what to remove from the request, by name and location. The
    // second request below has neither and must be reported as a failure.
    ResourceSaveRequest request;
    request.mName = Symbol("game1.bundle");
    request.mpLocation.Assign(mpUser);
    EXPECT_EQ(MetaPerformOperation(handle.GetObject(), TypeDescriptionOf<ResourceBundle>(), nullptr,
                                   MetaOperation_DeleteResource, &request),
              eMetaOp_Succeed);
    EXPECT_FALSE(mFolder.Has("game1.bundle"));
    ResourceSaveRequest nowhere;
    EXPECT_EQ(MetaPerformOperation(handle.GetObject(), TypeDescriptionOf<ResourceBundle>(), nullptr,
                                   MetaOperation_DeleteResource, &nowhere),
              eMetaOp_Fail);
}

// A saving process killed at any moment leaves the old bundle or the new one, never a mix or a stub.
TEST_F(BundleRecordTest, KilledSaverLeavesTheOldOrTheNewBundle) {
    // The bundles differ widely in size: the second carries an extra 300000-byte entry, which
    // lengthens its write and gives the kill more chance to land inside one.
    ResourceBundle first, second;
    ASSERT_TRUE(first.AddResource("a.btres", StoredRes(1), ResType()));
    ASSERT_TRUE(second.AddResource("a.btres", StoredRes(2), ResType()));
    ASSERT_TRUE(second.AddResource("big.btres", MemoryStreamOf(Bytes(300000, 7), "big"), nullptr));
    // The complete expected files, made once in the parent. The check after each kill compares
    // whole contents, so a truncated or mixed file matches neither.
    const Bytes firstBytes = ReadAll(first.Write());
    const Bytes secondBytes = ReadAll(second.Write());
    MountUser();
    const String path(mFolder.Join("crash.bundle").c_str());
    // A finished file must exist before the first round, because a child may be killed before its
    // first save completes.
    ASSERT_TRUE(first.Save(path));
    // The fixed seed repeats the same series of delays, up to 20000 microseconds each; where a
    // kill lands in the save still depends on scheduling.
    std::mt19937 random(4321);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves second when i is even and first when it is odd, so the file keeps changing.
            // The loop has no exit: the child must never get back into the test framework, and
            // only the parent's SIGKILL ends it.
            for (int i = 0;; ++i) (i % 2 ? first : second).Save(path);
        }
        ::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it is gone before the file is read, and leaves no
        // zombie behind. The file isn't reset between rounds, so each child starts from what the
        // last one left.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string text = mFolder.Read("crash.bundle");
        const Bytes bytes(text.begin(), text.end());
        EXPECT_TRUE(bytes == firstBytes || bytes == secondBytes) << "round " << round << ": " << bytes.size();
    }
}


// With the stream manager running, the file is written in the background; the bundle reads its new bytes at
// once, a second save replaces a copy still queued, and the count of jobs in flight comes back.
TEST_F(BundleRecordTest, SavingThroughTheStreamManagerCopiesInTheBackground) {
    ASSERT_TRUE(AsyncStreamManager::Create());
    AsyncStreamManager* manager = GetAsyncStreamManager();
    ASSERT_NE(manager, nullptr);
    WriteGameBundle();
    {
        // The inner scope releases the handle before the file is checked and before the resource
        // system and the manager are torn down.
        Handle<ResourceBundle> handle("game1.bundle");
        ResourceBundle* bundle = handle.GetObject();
        ASSERT_NE(bundle, nullptr);
        const int32_t jobsBefore = ResourceBundle::JobsInFlight();
        // Nothing waits or updates between the two passes, so the save of 41 may arrive while the
        // copy holding 40 is still pending. Only 41 may be in the file at the end.
        for (int32_t value : {40, 41}) {
            HandleBase entry = bundle->GetResourceHandle(Symbol("a.btres"));
            ASSERT_NE(entry.GetObject(), nullptr);
            static_cast<BundledTestRes*>(entry.GetObject())->mValue = value;
            ASSERT_TRUE(handle.Save());
            EXPECT_NE(bundle->GetPendingRequest(), 0u);
            EXPECT_GE(ResourceBundle::JobsInFlight(), jobsBefore + 1);
        }
        // Waiting settles the bundle's pending request, which then reads 0. The count of jobs is
        // compared only after the manager's Update has run.
        manager->WaitForRequest(bundle->GetPendingRequest());
        EXPECT_EQ(bundle->GetPendingRequest(), 0u);
        manager->Update(0);
        EXPECT_EQ(ResourceBundle::JobsInFlight(), jobsBefore);
    }
    const std::unique_ptr<ResourceBundle> stored = OnDisk();
    ASSERT_NE(stored, nullptr);
    MetaStream stream;
    ASSERT_TRUE(stream.Open(stored->OpenResource(Symbol("a.btres")), eMetaStream_Read, nullptr));
    BundledTestRes read;
    ASSERT_EQ(MetaPerformOperation(&read, ResType(), nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
    EXPECT_EQ(read.mValue, 41);
    // The resource system goes down while the manager still exists. TearDown calls Shutdown again
    // afterwards, so a second call has to be harmless.
    ResourceSystem::Shutdown();
    AsyncStreamManager::Destroy();
}

// A copy of a bundle is a bundle of its own, with every entry's bytes, in a location of its own.
TEST_F(BundleRecordTest, ACopiedBundleHoldsEveryEntry) {
    WriteGameBundle();
    Handle<ResourceBundle> source("game1.bundle");
    ASSERT_NE(source.GetObject(), nullptr);
    // No separator is added between folder and file name, so this relies on Path() ending in one;
    // OnDisk looks for the same file through Join.
    const String copyAddress = String("file:") + String(mFolder.Path().c_str()) + "game2.bundle";
    ASSERT_TRUE(ObjectCache::CopyResource(source, ResourceAddressString(copyAddress)));
    const std::unique_ptr<ResourceBundle> stored = OnDisk("game2.bundle");
    ASSERT_NE(stored, nullptr);
    const std::unique_ptr<ResourceBundle> original = OnDisk("game1.bundle");
    ASSERT_NE(original, nullptr);
    // Equal counts together with matching bytes for each original entry rule out both missing and
    // additional entries in the copy.
    ASSERT_EQ(stored->Entries().size(), original->Entries().size());
    for (const ResourceBundle::ResourceInfo& entry : original->Entries())
        EXPECT_EQ(ReadAll(stored->OpenResource(entry.mResNameSymbol)), ReadAll(original->OpenResource(entry.mResNameSymbol)));

    Handle<ResourceBundle> copy{ResourceAddress(copyAddress)};
    ASSERT_NE(copy.GetObject(), nullptr);
    EXPECT_NE(copy.GetObject()->GetLocation(), source.GetObject()->GetLocation());
    EXPECT_EQ(ValueIn(copy.GetObject()->GetResourceHandle(Symbol("a_rather_long_name.btres"))), 22);
}

// With the stream manager running, the copy takes the source's table at once and reads its payload in the
// background; when that read completes the copy saves itself and loads its save metadata, and the count of
// jobs in flight comes back.
TEST_F(BundleRecordTest, ACopyReadsItsPayloadInTheBackgroundThenSavesItselfAndLoadsItsMetadata) {
    ASSERT_TRUE(AsyncStreamManager::Create());
    AsyncStreamManager* manager = GetAsyncStreamManager();
    ASSERT_NE(manager, nullptr);
    {
        ResourceBundle bundle;
        ASSERT_TRUE(bundle.AddResource("a.btres", StoredRes(11), ResType()));
        // The copy is expected to load the entry of this name by itself. Its content is just
        // another test resource, as the type is passed explicitly.
        ASSERT_TRUE(bundle.AddResource("metadata_save.prop", StoredRes(33), ResType()));
        ASSERT_TRUE(bundle.Save(String(mFolder.Join("game1.bundle").c_str())));
        MountUser();
    }
    {
        Handle<ResourceBundle> source("game1.bundle");
        ASSERT_NE(source.GetObject(), nullptr);
        const int32_t jobsBefore = ResourceBundle::JobsInFlight();
        const String copyAddress = String("file:") + String(mFolder.Path().c_str()) + "game2.bundle";
        ASSERT_TRUE(ObjectCache::CopyResource(source, ResourceAddressString(copyAddress)));
        Handle<ResourceBundle> copy{ResourceAddress(copyAddress)};
        ResourceBundle* bundle = copy.GetObject();
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(bundle->Entries().size(), 2u) << "the table is there at once";
        // The request number is kept so that the payload read can be told apart from the save that
        // follows it.
        const uint32_t read = bundle->GetPendingRequest();
        EXPECT_NE(read, 0u) << "the payload is read in the background";
        EXPECT_GE(ResourceBundle::JobsInFlight(), jobsBefore + 1);
        manager->WaitForRequest(read);
        // Once the read is complete, the bundle must have moved on from that request, which is why
        // WaitForSave is called next rather than waiting on the same number again.
        EXPECT_NE(bundle->GetPendingRequest(), read);
        EXPECT_TRUE(bundle->WaitForSave()) << "the copy saved itself";
        manager->Update(0);
        EXPECT_EQ(ResourceBundle::JobsInFlight(), jobsBefore);
        HandleObjectInfo* metadata = bundle->GetResourceHandle(Symbol("metadata_save.prop")).GetHandleObjectInfo();
        ASSERT_NE(metadata, nullptr);
        EXPECT_TRUE(metadata->IsLoaded()) << "the save metadata was loaded";
        // The other entry stays unloaded, which shows that the copy loads its metadata alone and
        // that asking for a handle doesn't load the object.
        EXPECT_FALSE(bundle->GetResourceHandle(Symbol("a.btres")).GetHandleObjectInfo()->IsLoaded());
    }
    const std::unique_ptr<ResourceBundle> stored = OnDisk("game2.bundle");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(ReadAll(stored->OpenResource(Symbol("a.btres"))), ReadAll(StoredRes(11)));
    ResourceSystem::Shutdown();
    AsyncStreamManager::Destroy();
}

// ---- Bundles written by older builds ---------------------------------------------------------------------

// The layouts an older build stored, served as its ".vers" files were.
std::map<std::string, Bytes> gStoredLayouts;

// Looks a layout up by its file name, the same key StoreLayout builds from type hash and version.
// A name that isn't in the map gives null.
Ptr<DataStream> OpenStoredLayout(const String& name) {
    const auto found = gStoredLayouts.find(name.c_str());
    return found == gStoredLayouts.end() ? nullptr : MemoryStreamOf(found->second, "layout.vers");
}
// Only the opening function is supplied; the other three slots are null, as the tests fill the map
// directly.
const SerializedVersionInfoStore kLayoutStore = {&OpenStoredLayout, nullptr, nullptr, nullptr};

// Goes into each stored layout, its file name and, through the layout, the stream's version table.
// These must agree for the reader to find the layout; the type hash keeps the two types' layouts
// apart.
constexpr uint32_t kOlderVersion = 0x0BADC0DE;

// Describes a member by its current type's name, hash and size. The blocked flag must match how
// the value is written: "mResourceInfo" is marked blocked and stands between EnterBlock and
// LeaveBlock, while the others are written bare.
SerializedVersionInfo::MemberDesc Member(const char* name, MetaClassDescription* type, bool blocked) {
    SerializedVersionInfo::MemberDesc m;
    m.mName = name;
    m.mTypeName = type->mTypeName;
    m.mTypeSymbolCrc = type->mHash;
    m.mbBlocked = blocked;
    m.mSize = type->mSize;
    return m;
}

// Keeps the layout for the reader and enters it in the stream's version table.
void StoreLayout(MetaStream& stream, MetaClassDescription* type, std::vector<SerializedVersionInfo::MemberDesc> members) {
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = type->mHash;
    layout.mVersionCrc = kOlderVersion;
    layout.mSize = type->mSize;
    layout.mMembers = std::move(members);
    MetaStream file;
    const bool compress = false;
    // The layout is serialized to a memory stream of its own; the stream passed in only receives
    // the version entry at the end.
    ASSERT_TRUE(file.OpenForWrite(ResourceAddress(Symbol("layout.vers")), &compress));
    ASSERT_TRUE(layout.WriteBody(file));
    Ptr<DataStream> bytes;
    file.CloseToStream(&bytes);
    gStoredLayouts[SerializedVersionInfo::FileName(type->mHash, kOlderVersion, false).c_str()] = ReadAll(bytes);
    ASSERT_NE(stream.AddVersionEntry(&layout), nullptr);
}

// A null type is allowed and is written as an empty symbol. The stream must not be null, since
// both its content and its size are used.
struct OlderEntry {
    const char* name;
    MetaClassDescription* type;
    Ptr<DataStream> bytes;
};

// A bundle of version 0: the table is the object's member "mResourceInfo", each entry naming itself and its
// type through the members "mResName" and "mDescSymbol".
Bytes OlderBundleFile(const std::vector<OlderEntry>& entries, MetaClassDescription* symbolType) {
    MetaStream stream;
    const bool compress = false;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("older.bundle")), &compress));
    MetaClassDescription* uint32Type = TypeDescriptionOf<uint32_t>();
    // The order of the members listed here is the order in which the values are written below:
    // version, then table, and within an entry name, type, offset and size. Changing one side
    // alone would make the reader misread the rest.
    StoreLayout(stream, TypeDescriptionOf<ResourceBundle>(),
                {Member("mVersion", TypeDescriptionOf<int32_t>(), false),
                 Member("mResourceInfo", TypeDescriptionOf<DCArray<ResourceBundle::ResourceInfo>>(), true)});
    StoreLayout(stream, TypeDescriptionOf<ResourceBundle::ResourceInfo>(),
                {Member("mResName", symbolType, false), Member("mDescSymbol", symbolType, false),
                 Member("mStreamOffset", uint32Type, false), Member("mStreamSize", uint32Type, false)});
    // Filled while the payloads are written, since the table that needs the offsets comes
    // afterwards. If the first payload starts at p and has n bytes, the second entry's offset is p
    // + n.
    std::vector<uint32_t> offsets;
    EXPECT_TRUE(stream.EnterAsyncSection());
    for (const OlderEntry& e : entries) {
        offsets.push_back(uint32_t(stream.StreamPosition()));
        const Bytes bytes = ReadAll(e.bytes);
        stream.WriteBytes(bytes.data(), uint32_t(bytes.size()));
    }
    stream.LeaveAsyncSection();
    int32_t version = 0;
    int32_t count = int32_t(entries.size());
    stream.Value32(&version);
    stream.EnterBlock();
    stream.Value32(&count);
    for (size_t i = 0; i < entries.size(); ++i) {
        Symbol name(entries[i].name);
        Symbol typeName = entries[i].type ? entries[i].type->GetTypeSymbol() : Symbol();
        uint32_t offset = offsets[i];
        uint32_t size = uint32_t(entries[i].bytes->GetSize());
        stream.ValueSymbol(&name);
        stream.ValueSymbol(&typeName);
        stream.ValueU32(&offset);
        stream.ValueU32(&size);
    }
    stream.LeaveBlock();
    Ptr<DataStream> file;
    stream.CloseToStream(&file);
    return ReadAll(file);
}

TEST_F(BundleRecordTest, AnOlderBundleReadsItsTableFromItsStoredMembers) {
    // The registry and the store are shared by the whole process, so layouts known from earlier
    // are dropped before this test supplies its own.
    SerializedVersionInfo::ClearRegistry();
    SerializedVersionInfo::SetStore(&kLayoutStore);
    const Bytes file = OlderBundleFile({{"a.btres", ResType(), StoredRes(7)},
                                        {"untyped.dat", nullptr, MemoryStreamOf({1, 2, 3}, "raw")}},
                                       TypeDescriptionOf<Symbol>());
    ResourceBundle bundle;
    const bool read = bundle.Read(MemoryStreamOf(file, "older.bundle"));
    // Cut short anywhere, it is refused whole.
    for (size_t length = 0; length < file.size(); length += 5) {
        ResourceBundle cut;
        EXPECT_FALSE(cut.Read(MemoryStreamOf(Bytes(file.begin(), file.begin() + long(length)), "cut"))) << length;
        EXPECT_TRUE(cut.Entries().empty());
    }
    // The store and registry are reset before the first ASSERT, which could leave the test early.
    // That is why the result of the read was put aside in a variable.
    SerializedVersionInfo::SetStore(nullptr);
    SerializedVersionInfo::ClearRegistry();
    ASSERT_TRUE(read);
    EXPECT_EQ(bundle.mVersion, 0);
    ASSERT_EQ(bundle.Entries().size(), 2u);
    EXPECT_EQ(bundle.Entries()[0].mResNameSymbol, Symbol("a.btres"));
    EXPECT_EQ(bundle.Entries()[0].mpType, ResType());
    EXPECT_EQ(bundle.Entries()[1].mResNameSymbol, Symbol("untyped.dat"));
    // The empty type symbol comes back as a null type, and the entry's raw bytes can still be
    // read.
    EXPECT_EQ(bundle.Entries()[1].mpType, nullptr);
    EXPECT_EQ(ReadAll(bundle.OpenResource(Symbol("untyped.dat"))), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadAll(bundle.OpenResource(Symbol("a.btres"))), ReadAll(StoredRes(7)));
    // Written again, it is a bundle of today's layout with the same entries.
    ResourceBundle again;
    // The layout store is gone by now, so the rewritten bundle has to be readable without it. The
    // version goes from 0 to 1 while the payload stays the same.
    ASSERT_TRUE(again.Read(bundle.Write()));
    EXPECT_EQ(again.mVersion, 1);
    EXPECT_EQ(ReadAll(again.OpenResource(Symbol("a.btres"))), ReadAll(StoredRes(7)));
}

} // namespace bundlerecordtest
