/*
 * Checks resource locations that serve files out of an archive. Archives are built in memory,
 * wrapped in a stream and passed to Create, which registers a location under a name; the tests
 * then question it directly or through the location tree. Further tests swap the archive behind a
 * live location, keep its data in memory, and query it from several threads at once. The registry
 * of locations is shared state: it is set up before each test and must be empty again after
 * teardown, so a test's own references have to end with its body.
 */
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <string>
#include <vector>

#include "GameEngine/core/Thread.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLocation_OxArchive.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "ProbeStream.h"
#include "TestFolder.h"
#include "resource/TestArchiveWriter.h"
#include "support/StreamBytes.h"
#include "support/ArchiveServices.h"

namespace {

using testsupport::Bytes;
using testsupport::ReadAll;

// Archive streams built here carry this one address, and the location derives its own from it by
// putting "oxarch:" in front. The static keeps the returned reference valid between calls.
const ResourceAddress& ArchiveFile() {
    static const ResourceAddress sAddress("/g/project.ttarch");
    return sAddress;
}

// The order of the files matters, since a later check picks Scene.scene as Files()[1]. The names
// mix upper and lower case to test lookups, the 12 comes back as the preload size of Boot.lua, and
// empty.prop covers a file of zero bytes.
TestArchiveWriter SampleArchive() {
    TestArchiveWriter writer(TestArchiveLayout::OxA2);
    writer.Add("Boot.lua", TestFileBytes(500, 1), 12).Add("Scene.scene", TestFileBytes(90000, 2)).Add("empty.prop", {});
    return writer;
}

// The cast is unchecked, so the reader must have been opened on a container stream. The result is
// borrowed from that stream and must not be used after the reader is gone.
DataStreamContainerImpl& ImplOf(OxArchive2& reader) {
    return *static_cast<DataStream_Container*>(reader.GetDataStream().Get())->GetImpl();
}

// Archive services run once for the whole suite, while the location tree is rebuilt for each test,
// so names registered by one test are free again in the next.
class ArchiveLocationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::StartArchiveServices();
    }
    static void TearDownTestSuite() {
        testsupport::StopArchiveServices();
    }
    void SetUp() override { ASSERT_NE(ResourceLocations::Initialize(), nullptr); }
    // Runs after the test body has returned, when its local Ptr references are already released.
    // The count is taken last, so a location that outlives both shutdowns fails the test that left
    // it behind.
    void TearDown() override {
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 0u);
    }

    // Builds a fresh stream on each call, so two locations made from the same writer share no
    // stream. Raw leaves out the container and serves as a failing input.
    static Ptr<DataStream> ArchiveStream(const TestArchiveWriter& writer,
                                         TestArchiveContainer kind = TestArchiveContainer::Compressed) {
        return MakeArchiveFileStream(writer.Build().mBytes, kind, ArchiveFile());
    }
};

} // namespace

TEST_F(ArchiveLocationTest, AnArchiveJoinsTheTreeReadOnly) {
    const TestArchiveWriter writer = SampleArchive();
    const Symbol name("project.ttarch");
    Ptr<ResourceConcreteLocation> location = ResourceLocation_OxArchive::Create(name, ArchiveStream(writer), false);
    ASSERT_TRUE(location);
    EXPECT_EQ(ResourceConcreteLocation::FindByName(name), location);
    ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("Project"), 10, location.Get()));

    const ResourceAddress archiveAddress("oxarch:/g/project.ttarch");
    EXPECT_EQ(location->GetAddress(), archiveAddress);
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(archiveAddress), location);
    // The file was added as "Boot.lua"; symbols ignore case, so the lower-case name finds it.
    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("boot.lua")), location);
    EXPECT_EQ(ResourceLocations::AddressOf(Symbol("boot.lua")), ResourceAddress("oxarch:/g/project.ttarch!boot.lua"));
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("missing.lua")));

    // Listing gives the names as they were written into the archive, capitals included, although
    // lookups ignore case.
    ResourceNameSet names;
    EXPECT_TRUE(ResourceLocations::GetNames(names));
    EXPECT_EQ(names, (ResourceNameSet{String("Boot.lua"), String("Scene.scene"), String("empty.prop")}));
    ResourceSymbolSet symbols;
    EXPECT_TRUE(location->GetResourceSymbols(symbols, String("*.scene")));
    EXPECT_EQ(symbols, ResourceSymbolSet{Symbol("scene.scene")});
    EXPECT_EQ(location->GetResourceName(Symbol("SCENE.SCENE")), String("Scene.scene"));

    ResourceLocationInfo info;
    // An archive location supplies sizes but leaves the creation time alone. The marker 1234 must
    // therefore survive the call, and callers have to initialise the field themselves.
    info.mCreated = 1234;
    ASSERT_TRUE(location->GetResourceInfo(Symbol("boot.lua"), info));
    EXPECT_EQ(info.mSize, 500u);
    EXPECT_EQ(info.mPreloadSize, 12u);
    EXPECT_EQ(info.mCreated, 1234);
    EXPECT_FALSE(location->GetResourceInfo(Symbol("missing.lua"), info));

    struct Access {
        const char* mName;
        uint32_t mAccess;
        // An empty file opens as a stream, whereas a missing one gives null, so null does not
        // stand for "no bytes". Any access that includes writing is refused even though the file
        // exists.
        bool mbOpens;
    } opens[] = {
        {"scene.scene", eResourceAccess_Read, true},
        {"scene.scene", eResourceAccess_Write, false},
        {"scene.scene", eResourceAccess_ReadWrite, false},
        {"empty.prop", eResourceAccess_Read, true},
        {"missing.lua", eResourceAccess_Read, false},
    };
    for (const Access& a : opens) {
        SCOPED_TRACE(testing::Message() << a.mName << " access " << a.mAccess);
        // The create argument must make no difference: with 1, missing.lua still yields null
        // instead of a new file.
        for (int32_t create : {0, 1}) {
            const Ptr<DataStream> stream = location->OpenResource(Symbol(a.mName), a.mAccess, create);
            EXPECT_EQ(stream != nullptr, a.mbOpens);
        }
    }
    EXPECT_EQ(ReadAll(location->OpenResource(Symbol("scene.scene"), eResourceAccess_Read, 0)), writer.Files()[1].mData);

    EXPECT_EQ(location->GetAccess(Symbol("boot.lua")), 1u);
    EXPECT_EQ(location->GetAccess(Symbol("missing.lua")), 0u);
    EXPECT_TRUE(location->HasResource(Symbol("boot.lua")));
    // Calls that would change the archive report refusal through false or null. The HasResource
    // check at the end confirms that the refused delete left the file in place.
    EXPECT_FALSE(location->SetAccess(Symbol("boot.lua"), eResourceAccess_ReadWrite));
    EXPECT_FALSE(location->MakeWritable(Symbol("boot.lua")));
    EXPECT_FALSE(location->ReservedTest(Symbol("boot.lua")));
    EXPECT_FALSE(location->DeleteResource(Symbol("boot.lua")));
    EXPECT_FALSE(location->ReservedPairTest(Symbol("boot.lua"), Symbol("scene.scene")));
    EXPECT_FALSE(location->CreateResource(String("new.lua"), eResourceAccess_ReadWrite));
    EXPECT_FALSE(ResourceConcreteLocation::OpenResourceStream(location.Get(), String("new.lua"), 2));
    EXPECT_TRUE(location->HasResource(Symbol("boot.lua")));

    // Deleting the location deletes its reader (the leak checker watches).
    ResourceConcreteLocation* raw = location.Get();
    // The test gives up its own reference before the delete, so no Ptr is left pointing at a
    // deleted location. The raw pointer is saved first because Delete still needs it.
    location = nullptr;
    ResourceLogicalLocation::Delete(raw);
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("boot.lua")));
}

TEST_F(ArchiveLocationTest, ATakenNameAnswersTheLocationThatHasItWithoutReadingTheStream) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    const Symbol name("<Data>/");
    // The name is taken by a directory, not an archive. Create returns whatever holds the name, so
    // a caller can cast the result to ResourceLocation_OxArchive only if it knows the name was
    // free.
    const Ptr<ResourceConcreteLocation> existing =
        ResourceConcreteLocation_Directory::FindOrCreate(name, String(folder.Path()), false);
    ASSERT_TRUE(existing);
    // The probe wraps a valid archive, so Create would have succeeded in reading it; the zero read
    // count shows that the name is looked up before the stream is touched.
    const Ptr<DataStream> probe = ProbeStream::Make(ArchiveStream(SampleArchive()), eDataStreamDevice_Memory);
    EXPECT_EQ(ResourceLocation_OxArchive::Create(name, probe, false), existing);
    EXPECT_EQ(ProbeStream::Of(probe).mReads.load(), 0);
    EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 1u);
}

// All cases use the same name. A registration left over from one would be handed back to the next,
// which is why the registry is checked after each failure.
TEST_F(ArchiveLocationTest, AStreamWithoutAnArchiveRegistersNothing) {
    struct Case {
        const char* mWhat;
        Ptr<DataStream> mpStream;
    } cases[] = {
        {"no stream", nullptr},
        {"archive bytes outside a container", ArchiveStream(SampleArchive(), TestArchiveContainer::Raw)},
        {"a container of other bytes", MakeArchiveFileStream(TestFileBytes(5000, 9), TestArchiveContainer::Compressed,
                                                             ArchiveFile())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_FALSE(ResourceLocation_OxArchive::Create(Symbol("bad.ttarch"), c.mpStream, true));
        EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 0u);
        EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("bad.ttarch")));
    }
}

TEST_F(ArchiveLocationTest, KeepingInMemoryFollowsTheFlagAndReachesArchivesThroughTheTree) {
    // The last argument marks the location for keeping in memory. It copies nothing yet: the
    // reader is still the source until CacheInMemory is called.
    const Ptr<ResourceConcreteLocation> kept =
        ResourceLocation_OxArchive::Create(Symbol("kept.ttarch"), ArchiveStream(SampleArchive()), true);
    const Ptr<ResourceConcreteLocation> streamed =
        ResourceLocation_OxArchive::Create(Symbol("streamed.ttarch"), ArchiveStream(SampleArchive()), false);
    ASSERT_TRUE(kept && streamed);
    // The archives sit one level below a group, so a call on the root reaches them only if it
    // passes down through nested locations.
    ResourceLogicalLocation* group = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol("<Group>"));
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("Group"), 0, group));
    ASSERT_TRUE(group->AddChild(Symbol("Kept"), 1, kept.Get()));
    ASSERT_TRUE(group->AddChild(Symbol("Streamed"), 0, streamed.Get()));

    DataStreamContainerImpl& keptImpl = ImplOf(*static_cast<ResourceLocation_OxArchive*>(kept.Get())->GetArchive());
    DataStreamContainerImpl& streamedImpl =
        ImplOf(*static_cast<ResourceLocation_OxArchive*>(streamed.Get())->GetArchive());
    EXPECT_EQ(keptImpl.mpReader, keptImpl.mpSource);

    ResourceLocations::GetRoot()->CacheInMemory();
    // Holding a reference keeps the copy alive, so its address cannot be reused. The later
    // equality therefore proves that the second CacheInMemory made no new copy.
    const Ptr<DataStream> copy = keptImpl.mpReader;
    EXPECT_NE(copy, keptImpl.mpSource);
    // Created with false, this location ignores the call and goes on reading from its source.
    EXPECT_EQ(streamedImpl.mpReader, streamedImpl.mpSource);
    ResourceLocations::GetRoot()->CacheInMemory(); // one copy is kept
    EXPECT_EQ(keptImpl.mpReader, copy);
    EXPECT_EQ(ReadAll(kept->OpenResource(Symbol("boot.lua"), eResourceAccess_Read, 0)), TestFileBytes(500, 1));

    // Dropping the cache puts the source back as reader, and files must still open and read the
    // same afterwards.
    ResourceLocations::GetRoot()->DropMemoryCache();
    EXPECT_EQ(keptImpl.mpReader, keptImpl.mpSource);
    EXPECT_EQ(ReadAll(kept->OpenResource(Symbol("boot.lua"), eResourceAccess_Read, 0)), TestFileBytes(500, 1));
}

TEST_F(ArchiveLocationTest, ReplacingTheArchiveKeepsTheOldOneOnFailure) {
    const Ptr<ResourceConcreteLocation> location =
        ResourceLocation_OxArchive::Create(Symbol("patch.ttarch"), ArchiveStream(SampleArchive()), false);
    ASSERT_TRUE(location);
    auto* archive = static_cast<ResourceLocation_OxArchive*>(location.Get());
    // Borrowed from the location and only compared here; a successful replacement makes it stale.
    OxArchive2* before = archive->GetArchive();

    // A null stream makes the replacement fail before anything changes: the result is null and the
    // old reader stays in use.
    EXPECT_EQ(ResourceLocation_OxArchive::ReplaceArchive(location.Get(), nullptr), nullptr);
    EXPECT_EQ(archive->GetArchive(), before);

    // The new archive uses another layout than the old one, so a replacement is not tied to the
    // layout the location began with.
    TestArchiveWriter next(TestArchiveLayout::OxA3);
    next.Add("new.lua", {7, 7, 7});
    OxArchive2* after = ResourceLocation_OxArchive::ReplaceArchive(location.Get(), ArchiveStream(next));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(archive->GetArchive(), after);
    // The new index replaces the old one instead of being merged with it, so boot.lua is gone.
    EXPECT_TRUE(location->HasResource(Symbol("new.lua")));
    EXPECT_FALSE(location->HasResource(Symbol("boot.lua")));
    EXPECT_EQ(location->GetResourceName(Symbol("new.lua")), String("new.lua"));

    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    const Ptr<ResourceConcreteLocation> directory =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Folder>/"), String(folder.Path()), false);
    // A location that is not an archive is turned down with null, even when the stream itself is
    // good.
    EXPECT_EQ(ResourceLocation_OxArchive::ReplaceArchive(directory.Get(), ArchiveStream(next)), nullptr);
}

// Loader threads keep asking the location while the main thread replaces its archive: each question is
// answered by the old archive or the new one, never by a freed one.
TEST_F(ArchiveLocationTest, ReplacingTheArchiveWhileLoadersAskIt) {
    // shared.lua is identical in both archives, so its answers must not depend on which one is
    // current. The loaders ask for nothing else, since old.lua and new.lua come and go with the
    // swaps.
    TestArchiveWriter first(TestArchiveLayout::OxA2);
    first.Add("shared.lua", TestFileBytes(300, 1)).Add("old.lua", {1, 2, 3});
    TestArchiveWriter second(TestArchiveLayout::OxA3);
    second.Add("shared.lua", TestFileBytes(300, 1)).Add("new.lua", {7, 7, 7});
    const Ptr<ResourceConcreteLocation> location =
        ResourceLocation_OxArchive::Create(Symbol("live.ttarch"), ArchiveStream(first), false);
    ASSERT_TRUE(location);

    // Engine threads, as the loaders are: container pages are read through each thread's own page cache.
    struct Loader {
        ResourceConcreteLocation* mpLocation;
        std::atomic<bool> mStop{false};
        std::atomic<int> mWrong{0};
        static void Run(void* self) {
            auto* loader = static_cast<Loader*>(self);
            ResourceConcreteLocation* location = loader->mpLocation;
            while (!loader->mStop.load()) {
                if (!location->HasResource(Symbol("shared.lua"))) loader->mWrong.fetch_add(1);
                ResourceLocationInfo info;
                if (!location->GetResourceInfo(Symbol("shared.lua"), info) || info.mSize != 300)
                    loader->mWrong.fetch_add(1);
                // Opening and reading are separate steps, so a swap can fall between them. The
                // open stream must still deliver the old bytes.
                if (ReadAll(location->OpenResource(Symbol("shared.lua"), eResourceAccess_Read, 0)) !=
                    TestFileBytes(300, 1))
                    loader->mWrong.fetch_add(1);
                if (location->GetResourceName(Symbol("shared.lua")) != String("shared.lua")) loader->mWrong.fetch_add(1);
                // The result is not compared; the call is there to run alongside the swaps.
                location->GetAddress();
            }
        }
    } loader{location.Get()};
    std::vector<Thread*> loaders;
    for (int t = 0; t < 3; ++t) {
        Thread::Settings settings;
        settings.mName = String::Format("Loader%d", t);
        settings.mpEntry = &Loader::Run;
        settings.mpUserData = &loader;
        settings.mScratchSize = 0x10000;
        loaders.push_back(Thread::Create(settings));
        ASSERT_NE(loaders.back(), nullptr);
    }
    // i = 0 installs second over first, i = 1 puts first back, and so on, so each of the 200 swaps
    // changes the layout.
    for (int i = 0; i < 200; ++i)
        EXPECT_NE(ResourceLocation_OxArchive::ReplaceArchive(location.Get(), ArchiveStream(i % 2 ? first : second)),
                  nullptr);
    // Must come before the joins, as the loaders run until they see this flag and Join would
    // otherwise wait for ever.
    loader.mStop = true;
    for (Thread* thread : loaders) {
        thread->Join();
        delete thread;
    }
    EXPECT_EQ(loader.mWrong.load(), 0);
}

TEST_F(ArchiveLocationTest, NameLookupsFromSeveralThreadsGetTheirOwnNames) {
    TestArchiveWriter writer(TestArchiveLayout::OxA3);
    std::vector<std::string> names;
    // Long names in large number make the name table spread over several pages. The one-byte
    // contents wrap at 256, which is harmless because only names are compared.
    for (int i = 0; i < 4000; ++i) {
        names.push_back("characters/actor_" + std::to_string(i) + "_with_a_longer_name.chore");
        writer.Add(names.back(), {uint8_t(i)});
    }
    const Ptr<ResourceConcreteLocation> location =
        ResourceLocation_OxArchive::Create(Symbol("names.ttarch"), ArchiveStream(writer), false);
    ASSERT_TRUE(location);
    // Guards the premise of the test: with too few name pages, the threads would hardly ever force
    // each other's page out.
    ASSERT_GT(static_cast<ResourceLocation_OxArchive*>(location.Get())->GetArchive()->GetNamePageCount(), 2u);

    // Engine threads: container reads need the reading thread's page cache.
    struct Shared {
        ResourceConcreteLocation* mpLocation;
        const std::vector<std::string>* mpNames;
        std::atomic<int> mNext{0};
        std::atomic<int> mWrong{0};
        static void Run(void* data) {
            Shared& s = *static_cast<Shared*>(data);
            // Each thread walks the names in its own stride, so the cached page keeps changing under the others.
            const int t = s.mNext.fetch_add(1);
            const std::vector<std::string>& names = *s.mpNames;
            for (int i = 0; i < 1000; ++i) {
                // With 4000 names, t = 1 steps by 3 * 997 = 2991 and visits 1, 2992, 1983 and so
                // on. Each jump lands far from the last name, and the remainder keeps the index in
                // range.
                const std::string& name = names[(size_t(i) * (t * 2 + 1) * 997 + t) % names.size()];
                // Compares the full text, so a name taken from a page that another thread has just
                // loaded counts as wrong.
                if (s.mpLocation->GetResourceName(Symbol(name.c_str())) != String(name)) s.mWrong.fetch_add(1);
            }
        }
    } shared{location.Get(), &names};
    std::vector<Thread*> threads;
    for (int t = 0; t < 3; ++t) {
        Thread::Settings settings;
        settings.mName = String::Format("NameReader%d", t);
        settings.mpEntry = &Shared::Run;
        settings.mpUserData = &shared;
        settings.mStackSize = 0x40000;
        threads.push_back(Thread::Create(settings));
        ASSERT_NE(threads.back(), nullptr);
    }
    // The main thread joins in as a fourth reader, so lookups overlap even more.
    Shared::Run(&shared);
    // Joining first makes the count final and ends all use of shared before it goes out of scope.
    for (Thread* thread : threads) {
        thread->Join();
        delete thread;
    }
    const std::atomic<int>& wrong = shared.mWrong;
    EXPECT_EQ(wrong.load(), 0);
}
