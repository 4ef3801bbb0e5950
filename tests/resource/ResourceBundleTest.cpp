/*
 * Tests a bundle that packs named resources into one stream: writing, reading back, keeping
 * entries from another bundle, removal, failed sources, damaged files, and serving entries through
 * a resource location. Most tests start from the bytes of ThreeResourceFile, read them into a
 * fresh ResourceBundle, change the bundle or the bytes, and compare what OpenResource then
 * delivers. Contents come from SeededBytes, so the same size and seed give the expected bytes
 * again without storing them. The fixture starts and stops the location registry around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "ProbeStream.h"
#include "TestFolder.h"
#include "support/StreamBytes.h"

namespace resourcebundletest {

using testsupport::Bytes;
using testsupport::MemoryStreamOf;
using testsupport::ReadAll;
using testsupport::SeededBytes;

class ResourceBundleTest : public ::testing::Test {
protected:
    // Locations must exist before a test creates a bundle or directory location. A fatal failure
    // here makes gtest skip the test body.
    void SetUp() override { ASSERT_NE(ResourceLocations::Initialize(), nullptr); }
    void TearDown() override {
        // The test's own Ptrs are gone by now, as gtest runs TearDown after the body has returned.
        // After both shutdowns the registry must be empty, so a location that something still
        // holds shows up in the count.
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        EXPECT_EQ(ResourceConcreteLocation::GetRegisteredCount(), 0u);
    }

    // A bundle of three resources, the middle one with a name longer than a short name holds.
    static Bytes ThreeResourceFile() {
        // EXPECT and not ASSERT is used in this helper because gtest's ASSERT macros return
        // without a value and so cannot stand in a function that returns Bytes. The payloads add
        // up to 100 + 70000 + 3 = 70103 bytes, and the middle size does not fit in 16 bits.
        ResourceBundle bundle;
        EXPECT_TRUE(bundle.AddResource("a.prop", MemoryStreamOf(SeededBytes(100, 1), "a"), nullptr));
        EXPECT_TRUE(bundle.AddResource("a_rather_long_resource_name.scene",
                                       MemoryStreamOf(SeededBytes(70000, 2), "b"), nullptr));
        EXPECT_TRUE(bundle.AddResource("c.lua", MemoryStreamOf(SeededBytes(3, 3), "c"), nullptr));
        return ReadAll(bundle.Write());
    }
};

TEST_F(ResourceBundleTest, WrittenBundleReadsBackEveryEntry) {
    const Bytes file = ThreeResourceFile();
    ResourceBundle bundle;
    ASSERT_TRUE(bundle.Read(MemoryStreamOf(file, "three.bundle")));
    EXPECT_EQ(bundle.mVersion, 1);
    // A short name keeps at most 15 characters: the long name is cut after "a_rather_long_r",
    // while the two others fit whole. Lookups still go by the full name, through its Symbol.
    const struct {
        const char* name;
        const char* shortName;
        Bytes bytes;
    } cases[] = {
        {"a.prop", "a.prop", SeededBytes(100, 1)},
        {"a_rather_long_resource_name.scene", "a_rather_long_r", SeededBytes(70000, 2)},
        {"c.lua", "c.lua", SeededBytes(3, 3)},
    };
    ASSERT_EQ(bundle.Entries().size(), 3u);
    for (const auto& c : cases) {
        EXPECT_EQ(bundle.GetShortName(Symbol(c.name)), String(c.shortName)) << c.name;
        EXPECT_EQ(bundle.GetStoredSize(Symbol(c.name)), c.bytes.size()) << c.name;
        EXPECT_EQ(ReadAll(bundle.OpenResource(Symbol(c.name))), c.bytes) << c.name;
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(bundle.FindResourceInfo(Symbol(c.name)), nullptr);
        EXPECT_EQ(bundle.FindResourceInfo(Symbol(c.name))->mState, ResourceBundle::eEntry_Stored);
    }
    EXPECT_EQ(bundle.OpenResource(Symbol("absent")), nullptr);

    // Written again unchanged, the stored entries give the same bytes.
    EXPECT_EQ(ReadAll(bundle.Write()), file);
}

TEST_F(ResourceBundleTest, KeptEntriesCarryTheOtherBundlesBytes) {
    ResourceBundle current;
    ASSERT_TRUE(current.Read(MemoryStreamOf(ThreeResourceFile(), "save.bundle")));
    ResourceBundle next;
    ASSERT_TRUE(next.AddResource("new.prop", MemoryStreamOf(SeededBytes(10, 9), "n"), nullptr));
    // KeepResource only notes the name; the bytes arrive when Write is given the bundle to take
    // them from. Until then this entry has no source of its own.
    ASSERT_TRUE(next.KeepResource("c.lua", nullptr));
    // Keeping a name that the other bundle lacks is no error, neither here nor in Write. It ends
    // as an entry of size 0 that opens as null.
    ASSERT_TRUE(next.KeepResource("not_in_current.lua", nullptr));
    ASSERT_TRUE(next.Write(&current));
    EXPECT_EQ(ReadAll(next.OpenResource(Symbol("c.lua"))), SeededBytes(3, 3));
    EXPECT_EQ(ReadAll(next.OpenResource(Symbol("new.prop"))), SeededBytes(10, 9));
    EXPECT_EQ(next.GetStoredSize(Symbol("not_in_current.lua")), 0u) << "nothing to carry: an empty entry";
    EXPECT_EQ(next.OpenResource(Symbol("not_in_current.lua")), nullptr);
    // After the write no entry is left pending, whether its bytes were added, carried over or
    // missing.
    for (const auto& entry : next.Entries()) EXPECT_EQ(entry.mState, ResourceBundle::eEntry_Stored);
}

// The bundle that wrote the bytes describes them as a fresh read of them does: every entry, its place,
// short name, type and bytes, also after entries of an earlier read were kept, replaced and added.
TEST_F(ResourceBundleTest, AfterAWriteTheBundleDescribesItsBytesAsAReadOfThemWould) {
    ResourceBundle current;
    ASSERT_TRUE(current.Read(MemoryStreamOf(ThreeResourceFile(), "save.bundle")));
    ResourceBundle bundle;
    // This bundle passes through all the ways an entry can get its bytes in one write: a.prop is
    // replaced and shrinks from 100 to 40 bytes, the long .scene entry stays as it was read, c.lua
    // is taken from `current`, and a fourth entry is new. The changed sizes mean that offsets from
    // the first read cannot simply be reused.
    ASSERT_TRUE(bundle.Read(MemoryStreamOf(ThreeResourceFile(), "mine.bundle")));
    MetaClassDescription* type = TypeDescriptionOf<ResourceBundle>();
    ASSERT_TRUE(bundle.AddResource("a.prop", MemoryStreamOf(SeededBytes(40, 7), "a2"), type));
    ASSERT_TRUE(bundle.KeepResource("c.lua", nullptr));
    ASSERT_TRUE(bundle.AddResource("a_name_of_more_than_fifteen.bundle", MemoryStreamOf(SeededBytes(9, 8), "d"), type));
    const Bytes written = ReadAll(bundle.Write(&current));
    ASSERT_FALSE(written.empty());

    ResourceBundle read;
    ASSERT_TRUE(read.Read(MemoryStreamOf(written, "read.bundle")));
    EXPECT_EQ(bundle.mVersion, read.mVersion);
    ASSERT_EQ(bundle.Entries().size(), read.Entries().size());
    // Entries are compared by position, so their order in the written bundle has to match the
    // order in the file too, not just the set of names.
    for (size_t i = 0; i < read.Entries().size(); ++i) {
        const ResourceBundle::ResourceInfo& mine = bundle.Entries()[i];
        const ResourceBundle::ResourceInfo& theirs = read.Entries()[i];
        const char* name = theirs.mResNameSymbol.ToNameText();
        EXPECT_EQ(mine.mResNameSymbol, theirs.mResNameSymbol) << name;
        EXPECT_EQ(mine.mState, theirs.mState) << name;
        EXPECT_EQ(mine.mStreamOffset, theirs.mStreamOffset) << name;
        EXPECT_EQ(mine.mStreamSize, theirs.mStreamSize) << name;
        EXPECT_EQ(String(mine.mShortName), String(theirs.mShortName)) << name;
        EXPECT_EQ(mine.mTypeSymbol, theirs.mTypeSymbol) << name;
        EXPECT_EQ(mine.mpType, theirs.mpType) << name;
        // Once written, an entry is served from the bundle's own bytes, so the stream it was added
        // from must have been let go.
        EXPECT_EQ(mine.mpSource, nullptr) << name;
        // Comparing addresses shows that the lookup finds this very entry and not a stale or
        // second one of the same name.
        EXPECT_EQ(bundle.FindResourceInfo(theirs.mResNameSymbol), &mine) << name;
        EXPECT_EQ(ReadAll(bundle.OpenResource(theirs.mResNameSymbol)), ReadAll(read.OpenResource(theirs.mResNameSymbol)))
            << name;
    }
    EXPECT_EQ(ReadAll(bundle.OpenResource(Symbol("a.prop"))), SeededBytes(40, 7));
    EXPECT_EQ(ReadAll(bundle.OpenResource(Symbol("c.lua"))), SeededBytes(3, 3));
    EXPECT_EQ(bundle.GetResourceType(Symbol("a_name_of_more_than_fifteen.bundle")), type);
    // Written again, it gives the same bytes.
    EXPECT_EQ(ReadAll(bundle.Write()), written);
}

TEST_F(ResourceBundleTest, RemoveTakesEveryEntryOfTheName) {
    ResourceBundle bundle;
    ASSERT_TRUE(bundle.Read(MemoryStreamOf(ThreeResourceFile(), "b.bundle")));
    EXPECT_TRUE(bundle.RemoveResource(Symbol("a.prop")));
    // The second removal finds nothing, which shows that the first left no entry of that name
    // behind.
    EXPECT_FALSE(bundle.RemoveResource(Symbol("a.prop")));
    EXPECT_FALSE(bundle.RemoveResource(Symbol("never")));
    ResourceSymbolSet names;
    bundle.GetResourceSymbols(names);
    EXPECT_EQ(names, (ResourceSymbolSet{Symbol("a_rather_long_resource_name.scene"), Symbol("c.lua")}));
    EXPECT_EQ(ReadAll(bundle.OpenResource(Symbol("c.lua"))), SeededBytes(3, 3)) << "the moved entry keeps its bytes";
    // The result counts the entries removed, not the names asked for: two names are given and only
    // one is present.
    EXPECT_EQ(bundle.RemoveResources({Symbol("c.lua"), Symbol("never")}), 1u);
}

TEST_F(ResourceBundleTest, EntryWhoseBytesCannotBeReadFailsTheWrite) {
    Ptr<DataStream> source = ProbeStream::Make(MemoryStreamOf(SeededBytes(5000, 4), "broken"), eDataStreamDevice_Unknown);
    // Only byte 4000 is bad, so a read of the source fails if it touches that byte, however much
    // of the rest would be readable.
    ProbeStream::Of(source).FailReadsIn(4000, 4001);
    ResourceBundle bundle;
    // A good entry beside the broken one shows that a single unreadable source fails the whole
    // write instead of being left out.
    ASSERT_TRUE(bundle.AddResource("ok.lua", MemoryStreamOf(SeededBytes(20, 5), "ok"), nullptr));
    ASSERT_TRUE(bundle.AddResource("broken.lua", source, nullptr));
    EXPECT_EQ(bundle.Write(), nullptr);

    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    folder.Write("game1.bundle", "old bytes");
    EXPECT_FALSE(bundle.Save(String(folder.Join("game1.bundle").c_str())));
    EXPECT_EQ(folder.Read("game1.bundle"), "old bytes") << "a failed save leaves the old bundle whole";
    // Save must not return with work still running, on the failing path either.
    EXPECT_EQ(ResourceBundle::JobsInFlight(), 0);

    // The failed Write and Save did not spoil the bundle: with the broken entry gone, the same
    // object saves over the old file.
    ASSERT_TRUE(bundle.RemoveResource(Symbol("broken.lua")));
    EXPECT_TRUE(bundle.Save(String(folder.Join("game1.bundle").c_str())));
    ResourceBundle reread;
    ASSERT_TRUE(reread.Read(DataStreamFile_Win::Open(String(folder.Join("game1.bundle").c_str()),
                                                     DataStreamFile_Win::eAccess_Read,
                                                     DataStreamFile_Win::eOpenExisting)));
    EXPECT_EQ(ReadAll(reread.OpenResource(Symbol("ok.lua"))), SeededBytes(20, 5));
}

TEST_F(ResourceBundleTest, CutOrFlippedFilesFailCleanly) {
    const Bytes file = ThreeResourceFile();
    // The first 400 cuts go byte by byte, and the rest step by 997 through the large payload,
    // which keeps the number of reads to about 470. The loop stops short of the full size, so each
    // file tried has lost at least one byte.
    for (size_t length = 0; length < file.size(); length += (length < 400 ? 1 : 997)) {
        ResourceBundle bundle;
        EXPECT_FALSE(bundle.Read(MemoryStreamOf(Bytes(file.begin(), file.begin() + long(length)), "cut")))
            << "cut at " << length;
        // A refused read leaves no entries behind, so a caller cannot pick up a half-read table.
        EXPECT_TRUE(bundle.Entries().empty());
    }
    for (size_t at = 0; at < std::min<size_t>(file.size(), 400); ++at) {
        Bytes flipped = file;
        // Turns over all eight bits of one byte, so the byte always changes.
        flipped[at] ^= 0xFF;
        ResourceBundle bundle;
        // A flip may be harmless to the structure, for example inside a name, so acceptance is
        // allowed. What an accepted file may not do is describe bytes it does not have.
        if (!bundle.Read(MemoryStreamOf(flipped, "flipped"))) continue;
        // Whatever is accepted lies inside the payload.
        for (const auto& entry : bundle.Entries()) {
            const Ptr<DataStream> bytes = bundle.OpenResource(entry.mResNameSymbol);
            EXPECT_EQ(ReadAll(bytes).size(), entry.mStreamSize) << "flipped at " << at;
        }
    }
}

TEST_F(ResourceBundleTest, ACountLargerThanTheTableIsRefused) {
    Bytes file = ThreeResourceFile();
    // Default section: mVersion then the count, right after the 20-byte header of an uncompressed file
    // with no version table entries.
    ResourceBundle probe;
    // The untouched file has to be readable, otherwise the refusals below would say nothing about
    // the count.
    ASSERT_TRUE(probe.Read(MemoryStreamOf(file, "ok")));
    // Looks for the little-endian words 1 and 3, the version and the number of entries, as the
    // eight bytes 01 00 00 00 03 00 00 00. The bound keeps at + 7 inside the file.
    for (size_t at = 0; at + 8 <= file.size(); ++at) {
        if (file[at] == 1 && file[at + 1] == 0 && file[at + 2] == 0 && file[at + 3] == 0 && file[at + 4] == 3 &&
            file[at + 5] == 0 && file[at + 6] == 0 && file[at + 7] == 0) {
            // 4 is one more than the table holds, 0x7FFFFFFF is the largest signed 32-bit value,
            // and 0x80000000 turns negative when taken as signed.
            for (uint32_t count : {4u, 0x7FFFFFFFu, 0x80000000u}) {
                Bytes changed = file;
                changed[at + 4] = uint8_t(count);
                changed[at + 5] = uint8_t(count >> 8);
                changed[at + 6] = uint8_t(count >> 16);
                changed[at + 7] = uint8_t(count >> 24);
                ResourceBundle bundle;
                EXPECT_FALSE(bundle.Read(MemoryStreamOf(changed, "count"))) << count;
            }
            // Only the first match is changed. Ending here also keeps the FAIL below for a file in
            // which the words were not found, so the test cannot pass without having tried a
            // count.
            return;
        }
    }
    FAIL() << "no version and count words in the file";
}

// A stored short name fills all 16 bytes with no zero byte: the name read is its first 15 characters.
TEST_F(ResourceBundleTest, AStoredShortNameWithoutItsZeroByteAnswers15Characters) {
    Bytes file = ThreeResourceFile();
    const char stored[] = "a_rather_long_r"; // 15 characters and the zero byte, as written
    // sizeof includes the zero byte, so the search matches all 16 bytes of the short name. A full
    // name could not match, since it goes on with 'e' where the zero byte stands.
    const auto at = std::search(file.begin(), file.end(), stored, stored + sizeof(stored));
    ASSERT_NE(at, file.end());
    *(at + 15) = 'X';
    ResourceBundle bundle;
    // A missing zero byte does not get the file refused; the name is bounded by its length
    // instead.
    ASSERT_TRUE(bundle.Read(MemoryStreamOf(file, "unterminated")));
    EXPECT_EQ(bundle.GetShortName(Symbol("a_rather_long_resource_name.scene")), String("a_rather_long_r"));
}

TEST_F(ResourceBundleTest, BundleLocationServesItsEntries) {
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Bundle::Create(nullptr, "game1.bundle", MemoryStreamOf(ThreeResourceFile(), "g"));
    ASSERT_TRUE(location);
    EXPECT_TRUE(location->HasResource(Symbol("c.lua")));
    // Access is reported as read-write for an entry that exists, although OpenResource below
    // serves it only for reading. Callers cannot take this answer as leave to open for writing.
    EXPECT_EQ(location->GetAccess(Symbol("c.lua")), uint32_t(eResourceAccess_ReadWrite));
    EXPECT_EQ(location->GetAccess(Symbol("x.lua")), uint32_t(eResourceAccess_None));
    EXPECT_EQ(location->GetResourceName(Symbol("a_rather_long_resource_name.scene")), String("a_rather_long_r"));
    EXPECT_EQ(ReadAll(location->OpenResource(Symbol("c.lua"), eResourceAccess_Read, 0)), SeededBytes(3, 3));
    EXPECT_EQ(location->OpenResource(Symbol("c.lua"), eResourceAccess_ReadWrite, 0), nullptr) << "read only";
    EXPECT_EQ(location->CreateResource("new.lua", eResourceAccess_ReadWrite), nullptr);
    EXPECT_EQ(location->GetAddress().GetKind(), int32_t(eResourceScheme_Bundle));

    ResourceLocationInfo info;
    EXPECT_TRUE(location->GetResourceInfo(Symbol("c.lua"), info));
    EXPECT_EQ(info.mSize, 3u);
    EXPECT_FALSE(location->GetResourceInfo(Symbol("x.lua"), info));

    // Only the empty pattern lists the entries. Anything else is answered with false and adds no
    // names, even "*" or the exact name of an entry.
    const struct {
        const char* pattern;
        bool answer;
        size_t names;
    } patterns[] = {{"", true, 3}, {"*.nosuchextension", false, 0}, {"c.lua", false, 0}, {"*", false, 0}};
    for (const auto& p : patterns) {
        ResourceSymbolSet names;
        EXPECT_EQ(location->GetResourceSymbols(names, p.pattern), p.answer) << p.pattern;
        EXPECT_EQ(names.size(), p.names) << p.pattern;
    }
    // Deleting works on the bundle the location holds, even though creating and opening for
    // writing are refused.
    EXPECT_TRUE(location->DeleteResource(Symbol("c.lua")));
    EXPECT_FALSE(location->HasResource(Symbol("c.lua")));
}

TEST_F(ResourceBundleTest, BundleLocationIsNamedAfterItsHolder) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(folder.Path().c_str()), false);
    ASSERT_TRUE(user);
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Bundle::Create(user.Get(), "game1.bundle", MemoryStreamOf(ThreeResourceFile(), "g"));
    ASSERT_TRUE(location);
    // The name is the holder's name, then the bundle's name, then a slash: "<User>/" +
    // "game1.bundle" + "/".
    EXPECT_EQ(location->GetName(), Symbol("<User>/game1.bundle/"));
    // No stream is passed this time. The location is found by its name, so none is needed, and no
    // second location is made over the same bundle.
    EXPECT_EQ(ResourceConcreteLocation_Bundle::Create(user.Get(), "game1.bundle", nullptr), location)
        << "the same name finds the same location";
    // Seven bytes are no bundle, so Create gives null rather than an empty location.
    EXPECT_EQ(ResourceConcreteLocation_Bundle::Create(user.Get(), "other.bundle", MemoryStreamOf(Bytes(7, 1), "x")),
              nullptr);
}

} // namespace resourcebundletest
