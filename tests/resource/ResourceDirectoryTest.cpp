/*
 * Exercises folder-backed resource stores, and the locations built on top of them, against real
 * files in a test folder. A test usually places files through mFolder, acts through a store or
 * location, then looks at the disk through mFolder again, so the store's answers are checked
 * against something independent of it. Two rules shape the order of steps. A store answers from
 * what it remembers of its folder, so files are placed before the store is made unless staleness
 * is the point. A stream that creates a file publishes it on release, so tests null the pointer
 * before reading the result back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "Host/os/OsFile.h"
#include "resource/TestFolder.h"

namespace resourcedirectorytest {

// Sizes the buffer from the stream, then trims it to the count really transferred, so a short read
// gives a shorter string rather than trailing zero bytes. A failed read returns a marker text,
// which makes the caller's comparison fail visibly. The stream must not be null.
std::string ReadAll(const Ptr<DataStream>& stream) {
    std::string bytes(stream->GetSize(), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!stream->Read(op)) return "<read failed>";
    bytes.resize(op.mTransferred);
    return bytes;
}

// A write that succeeds but transfers fewer bytes than asked counts as failure.
bool WriteAll(const Ptr<DataStream>& stream, const std::string& bytes) {
    DataStreamOp op;
    // The operation has one non-const buffer pointer for reading and writing alike, hence the
    // cast.
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    return stream->Write(op) && op.mTransferred == bytes.size();
}

// Stores report their own path with backslashes while addresses and mFolder use forward slashes;
// this turns the second form into the first for comparison. The parameter is taken by value, so
// the caller's string is untouched.
String Backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return String(path);
}

class ResourceDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(mFolder.Ok());
        ResourceLocations::Initialize();
    }
    void TearDown() override {
        // The hook is global to the class and would otherwise still be set when the next test
        // runs.
        ResourceConcreteLocation::SetResourceCreatedHook(nullptr);
        // Locations go before the stores, because a folder location hands out a pointer to its
        // store and must not be left holding a dead one.
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
    }

    // With no argument this is the store of the test folder itself. The false means a missing
    // folder is not made on disk, yet a store is still returned for it. The store stays in the
    // shared list until ShutdownAll, so callers must not delete it.
    ResourceDirectory* Store(const std::string& below = std::string()) {
        return ResourceDirectory::FindOrCreate(String(mFolder.Join(below)), false);
    }

    // As a member it is destroyed after TearDown, so it is still there while locations and stores
    // shut down.
    TestFolder mFolder;
};


TEST_F(ResourceDirectoryTest, OneFolderOneStoreWhateverTheSeparators) {
    mFolder.MakeFolder("Game/Pack");
    ResourceDirectory* slashed = ResourceDirectory::FindOrCreate(String(mFolder.Join("Game/Pack")), false);
    ASSERT_NE(slashed, nullptr);
    // Differs from the first call in both the kind of separator and the trailing one; neither may
    // lead to a second store, which the count of 1 confirms.
    ResourceDirectory* backslashed = ResourceDirectory::FindOrCreate(Backslashed(mFolder.Join("Game/Pack/")), false);
    EXPECT_EQ(slashed, backslashed);
    EXPECT_EQ(ResourceDirectory::GetCount(), 1u);
    EXPECT_EQ(slashed->GetPath(), Backslashed(mFolder.Join("Game/Pack/")));
    EXPECT_EQ(slashed->GetAddress(), ResourceAddress(String(mFolder.Join("Game/Pack/")), eResourceScheme_File));
    EXPECT_TRUE(slashed->GetAddress().IsLocationAddress());
    EXPECT_EQ(ResourceDirectory::FindByAddress(slashed->GetAddress()), slashed);
    // Looking up an address that has no store gives null and does not make one.
    EXPECT_EQ(ResourceDirectory::FindByAddress(ResourceAddress("file:///nowhere/")), nullptr);
}

TEST_F(ResourceDirectoryTest, FolderPathsMustFitAndMayBeMade) {
    const std::string base = mFolder.Join("");
    // The lengths below are unsigned subtractions that would wrap round for a long base. With a
    // base of 40 characters, 257 - 40 - 1 adds 216 letters: 256 in all, and 257 once the separator
    // is appended.
    ASSERT_LT(base.size(), 200u);
    // With the trailing separator: 257 characters make a store, 258 do not.
    const std::string fits = base + std::string(257 - base.size() - 1, 'f');
    const std::string tooLong = base + std::string(258 - base.size() - 1, 'g');
    // Create, unlike FindOrCreate, leaves the store out of the shared list, so ShutdownAll would
    // not free it and the test has to.
    ResourceDirectory_Win* made = ResourceDirectory_Win::Create(String(fits), false);
    EXPECT_NE(made, nullptr);
    EngineDelete(made); // never listed
    EXPECT_EQ(ResourceDirectory_Win::Create(String(tooLong), false), nullptr);
    // Even with leave to make the folder, the length is refused first and nothing appears on disk.
    EXPECT_EQ(ResourceDirectory::FindOrCreate(String(tooLong), true), nullptr);
    EXPECT_FALSE(std::filesystem::exists(tooLong));

    EXPECT_NE(Store("a/b/c"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("a")));
    EXPECT_NE(ResourceDirectory::FindOrCreate(String(mFolder.Join("x/y/z")), true), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.Join("x/y/z")));
}

// A full path has room for 259 characters: a longer name is refused, never cut to the name of the file that
// its first characters would make.
TEST_F(ResourceDirectoryTest, ANameThatDoesNotFitIsRefusedNotCut) {
    // Counts what is left after the folder's own path: with a prefix of 40 characters the name
    // gets 219, filling all 259.
    const size_t room = 259 - mFolder.Join("").size();
    const std::string fits(room, 'n');
    mFolder.Write(fits, "kept");
    ResourceDirectory* store = Store();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Exists(Symbol(fits.c_str())));
    // One name is a single character too long, the other far too long. Both start with the name of
    // the existing file, so cutting either to size would hit that file.
    for (const std::string& longer : {fits + "x", fits + std::string(300, 'y')}) {
        EXPECT_EQ(store->Create(String(longer.c_str()), eResourceAccess_ReadWrite), nullptr) << longer.size();
        EXPECT_FALSE(store->Exists(Symbol(longer.c_str())));
    }
    // The refused creations must not have emptied or replaced the file whose name is their prefix.
    EXPECT_EQ(mFolder.Read(fits), "kept");
    const Ptr<DataStream> same = store->Create(String(fits.c_str()), eResourceAccess_ReadWrite);
    EXPECT_NE(same, nullptr) << "the name that fits is still usable";
}

TEST_F(ResourceDirectoryTest, NamesMatchWithoutLetterCaseAndOpenUnderTheirRealName) {
    mFolder.Write("Readme.TXT", "hello");
    mFolder.MakeFolder("notafile");
    ResourceDirectory* store = Store();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->Exists(Symbol("readme.txt")));
    // Subfolders are not resources, even though they are entries of the folder.
    EXPECT_FALSE(store->Exists(Symbol("notafile")));
    EXPECT_EQ(store->GetName(Symbol("README.txt")), String("Readme.TXT"));
    // An unknown name gives an empty string, so callers can tell it from a real one.
    EXPECT_EQ(store->GetName(Symbol("missing")), String());

    ResourceNameSet names;
    EXPECT_TRUE(store->GetNames(names));
    EXPECT_EQ(names, ResourceNameSet{String("Readme.TXT")});
    // Emptied first so that anything in the set afterwards must come from the pattern query.
    names.clear();
    store->GetNames(names, String("*.bin"));
    EXPECT_TRUE(names.empty());

    Ptr<DataStream> stream = store->Open(Symbol("readme.txt"), eResourceAccess_Read, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(stream), "hello");
    // An access of 0 asks for neither reading nor writing, and is refused even though the file
    // exists.
    EXPECT_FALSE(store->Open(Symbol("readme.txt"), 0, 0));
    EXPECT_FALSE(store->Open(Symbol("missing"), eResourceAccess_Read, 0));

    ResourceLocationInfo info;
    // A recognisable value, set to prove that GetInfo leaves this field alone instead of zeroing
    // it.
    info.mOffset = 77;
    ASSERT_TRUE(store->GetInfo(Symbol("readme.txt"), info));
    EXPECT_EQ(info.mSize, 5u);
    EXPECT_EQ(info.mOffset, 77u); // not a folder's field
    EXPECT_GT(info.mModified, 0);
    EXPECT_FALSE(store->GetInfo(Symbol("missing"), info));
}

TEST_F(ResourceDirectoryTest, TheLastQueryIsRememberedUntilTheNameIsDeleted) {
    mFolder.Write("a.prop", "a");
    ResourceDirectory* store = Store();
    EXPECT_TRUE(store->Exists(Symbol("a.prop")));
    // The store answers from what it knows: removing the file behind its back changes no answer.
    std::filesystem::remove(mFolder.Join("a.prop"));
    EXPECT_TRUE(store->Exists(Symbol("a.prop")));
    // Put back so that Delete has a real file to remove; otherwise its absence afterwards would
    // prove nothing.
    mFolder.Write("a.prop", "a");
    EXPECT_TRUE(store->Delete(Symbol("a.prop")));
    EXPECT_FALSE(store->Exists(Symbol("a.prop")));
    EXPECT_FALSE(mFolder.Has("a.prop"));
    // The first deletion also dropped the name from the store's memory, so a second one finds
    // nothing and reports false.
    EXPECT_FALSE(store->Delete(Symbol("a.prop")));
}

TEST_F(ResourceDirectoryTest, FilesAddedByOthersAreUnknownUntilRefresh) {
    // Made while the folder is still empty, so its remembered listing contains neither of the
    // files written next.
    ResourceDirectory* store = Store();
    mFolder.Write("late.prop", "x");
    mFolder.Write(".~0123456789abcdef.tmp", "an unfinished write");
    EXPECT_FALSE(store->Exists(Symbol("late.prop")));
    store->Refresh();
    EXPECT_TRUE(store->Exists(Symbol("late.prop")));
    ResourceNameSet names;
    store->GetNames(names);
    // Refresh picks up the late file but leaves out the one named like an unfinished write, so
    // callers never see such leftovers as resources.
    EXPECT_EQ(names, ResourceNameSet{String("late.prop")});
}

TEST_F(ResourceDirectoryTest, CreateWritesAWholeFileWhenTheStreamIsDone) {
    ResourceDirectory* store = Store();
    Ptr<DataStream> stream = store->Create(String("new.prop"), eResourceAccess_Write);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(store->Exists(Symbol("new.prop"))); // known at once, without reading the folder again
    ASSERT_TRUE(WriteAll(stream, "contents"));
    // The written bytes are not yet under the final name, so somebody reading the folder cannot
    // meet half a file.
    EXPECT_FALSE(mFolder.Has("new.prop"));
    // Releasing the last pointer completes the file. The exact entry list below also shows that no
    // working file is left beside it.
    stream = nullptr;
    EXPECT_EQ(mFolder.Read("new.prop"), "contents");
    EXPECT_EQ(mFolder.Entries(), std::vector<std::string>{"new.prop"});
    EXPECT_FALSE(store->Create(String("other.prop"), eResourceAccess_Read)); // creating needs writing
}

TEST_F(ResourceDirectoryTest, CreatingAKnownNameInAnotherCaseReplacesThatFile) {
    mFolder.Write("Save.DAT", "old");
    ResourceDirectory* store = Store();
    // The name is matched to the known "Save.DAT" without letter case, and the file keeps that
    // spelling. Using the caller's spelling could leave two files differing in case alone.
    Ptr<DataStream> stream = store->Create(String("save.dat"), eResourceAccess_ReadWrite);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(WriteAll(stream, "new"));
    stream = nullptr;
    EXPECT_EQ(mFolder.Entries(), std::vector<std::string>{"Save.DAT"});
    EXPECT_EQ(mFolder.Read("Save.DAT"), "new");
    EXPECT_EQ(store->GetName(Symbol("SAVE.dat")), String("Save.DAT"));
}

TEST_F(ResourceDirectoryTest, NamesThatLeaveTheFolderOrDoNotFitAreRefused) {
    mFolder.MakeFolder("sub");
    ResourceDirectory* store = Store("sub");
    const String folderPath = Backslashed(mFolder.Join("sub/"));
    // The longest name that fits: the folder path and the name together stay one character below
    // kMaxFullPath. The table tries this name and one a single character longer.
    const std::string longest(ResourceDirectory_Win::kMaxFullPath - 1 - folderPath.size(), 'n');
    // The name with a zero byte is built with an explicit length of 8; without it the string would
    // end at "a", an acceptable name. "..hidden.prop" is accepted because two leading dots alone
    // do not lead to the parent folder.
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"../escape.prop", false},
        {"..\\escape.prop", false},
        {"a/b.prop", false},
        {"/etc/passwd", false},
        {"\\abs.prop", false},
        {std::string("a\0b.prop", 8), false},
        {".~0123456789abcdef.tmp", false},
        {longest + "x", false},
        {longest, true},
        {"..hidden.prop", true},
        {"with space.prop", true},
    };
    // Each stream is released at the end of its turn, so accepted names are on disk as empty files
    // before the entry lists are compared. A refused name must not become known to the store
    // either.
    for (const Case& c : cases) {
        Ptr<DataStream> stream = store->Create(String(c.name), eResourceAccess_Write);
        EXPECT_EQ(bool(stream), c.accepted) << c.name;
        EXPECT_EQ(store->Exists(Symbol(String(c.name))), c.accepted) << c.name;
    }
    EXPECT_EQ(mFolder.Entries(), std::vector<std::string>{"sub"}); // nothing escaped
    EXPECT_EQ(mFolder.Entries("sub"), (std::vector<std::string>{"..hidden.prop", longest, "with space.prop"}));
}

TEST_F(ResourceDirectoryTest, SubfoldersAreListedWithTheirCaseAndWithoutHiddenOnes) {
    mFolder.MakeFolder("Data/Inner");
    mFolder.MakeFolder("Music");
    mFolder.MakeFolder(".cache");
    mFolder.Write("file.bin", "");
    ResourceDirectory* store = Store();
    ResourceNameSet paths;
    EXPECT_TRUE(store->GetSubdirectoryPaths(paths));
    // Direct children alone, with forward slashes: "Data/Inner" is left out for its depth,
    // ".cache" for its leading dot and "file.bin" for not being a folder.
    EXPECT_EQ(paths, (ResourceNameSet{String(mFolder.Join("Data/")), String(mFolder.Join("Music/"))}));
    paths.clear();
    EXPECT_TRUE(store->GetSubdirectoryPaths(paths, String("d*")));
    EXPECT_EQ(paths, ResourceNameSet{String(mFolder.Join("Data/"))});

    paths.clear();
    // Goes down the whole tree and gives store paths, hence the backslashes. It also makes a store
    // for each folder found: this one, Data, Data/Inner and Music add up to the count of 4.
    EXPECT_TRUE(store->CollectSubdirectories(paths));
    EXPECT_EQ(paths, (ResourceNameSet{Backslashed(mFolder.Join("Data/")), Backslashed(mFolder.Join("Data/Inner/")),
                                      Backslashed(mFolder.Join("Music/"))}));
    EXPECT_EQ(ResourceDirectory::GetCount(), 4u);

    // A store for a missing folder exists as an object, but listing its subfolders reports
    // failure.
    ResourceDirectory* missing = Store("gone");
    EXPECT_FALSE(missing->GetSubdirectoryPaths(paths));
}

TEST_F(ResourceDirectoryTest, AccessFollowsTheReadOnlyFlag) {
    mFolder.Write("a.prop", "a");
    ResourceDirectory* store = Store();
    // Access is a set of bits: 3 is read and write together, 1 is read alone, and 0 is the answer
    // for an unknown name.
    EXPECT_EQ(store->GetAccess(Symbol("a.prop")), 3u);
    EXPECT_TRUE(store->SetAccess(Symbol("a.prop"), eResourceAccess_Read));
    EXPECT_EQ(store->GetAccess(Symbol("a.prop")), 1u);
    EXPECT_TRUE(store->SetAccess(Symbol("a.prop"), eResourceAccess_Read)); // already so
    EXPECT_FALSE(store->Create(String("a.prop"), eResourceAccess_Write));  // a read-only file stays
    EXPECT_TRUE(store->Exists(Symbol("a.prop")));
    // Asking for write alone restores 3, since a writable file remains readable.
    EXPECT_TRUE(store->SetAccess(Symbol("a.prop"), eResourceAccess_Write));
    EXPECT_EQ(store->GetAccess(Symbol("a.prop")), 3u);
    EXPECT_EQ(store->GetAccess(Symbol("missing")), 0u);
    EXPECT_FALSE(store->SetAccess(Symbol("missing"), eResourceAccess_Write));
}

TEST_F(ResourceDirectoryTest, DeleteClearsReadOnlyFilesAndForgetsVanishedOnes) {
    mFolder.Write("locked.prop", "x");
    mFolder.Write("vanished.prop", "x");
    mFolder.Write("other.prop", "x");
    ResourceDirectory* store = Store();
    // Made read-only first, so the deletion has to clear the flag by itself to succeed.
    ASSERT_TRUE(store->SetAccess(Symbol("locked.prop"), eResourceAccess_Read));
    EXPECT_TRUE(store->Delete(Symbol("locked.prop")));
    std::filesystem::remove(mFolder.Join("vanished.prop"));
    // The store still knows the name though the file is gone. Deletion counts as done, because the
    // wanted result already holds, and the name is forgotten.
    EXPECT_TRUE(store->Delete(Symbol("vanished.prop")));
    EXPECT_FALSE(store->Exists(Symbol("vanished.prop")));
    EXPECT_EQ(mFolder.Entries(), std::vector<std::string>{"other.prop"});
    EXPECT_TRUE(store->DeleteAll());
    EXPECT_TRUE(mFolder.Entries().empty());
}

TEST_F(ResourceDirectoryTest, CopyResourceNeverOverwritesWithoutLeave) {
    mFolder.Write("src.prop", "source");
    mFolder.Write("dst.prop", "destination");
    mFolder.Write("empty.prop", "");
    ResourceDirectory* store = Store();
    // The names differ in letter case alone, so source and destination are one file. This succeeds
    // without leave to overwrite, as there is nothing to replace.
    EXPECT_TRUE(store->CopyResource(Symbol("src.prop"), String("SRC.prop"), false)); // onto itself
    EXPECT_FALSE(store->CopyResource(Symbol("src.prop"), String("dst.prop"), false));
    EXPECT_EQ(mFolder.Read("dst.prop"), "destination");
    EXPECT_TRUE(store->CopyResource(Symbol("src.prop"), String("dst.prop"), true));
    EXPECT_EQ(mFolder.Read("dst.prop"), "source");
    EXPECT_TRUE(store->CopyResource(Symbol("src.prop"), String("new.prop"), false));
    EXPECT_EQ(mFolder.Read("new.prop"), "source");
    EXPECT_FALSE(store->CopyResource(Symbol("missing"), String("x.prop"), true));
    // Nothing to copy is no copy, and the destination is left as it was.
    EXPECT_FALSE(store->CopyResource(Symbol("empty.prop"), String("dst.prop"), true));
    EXPECT_EQ(mFolder.Read("dst.prop"), "source");
}

TEST_F(ResourceDirectoryTest, OpeningWithCreateReplacesTheFileWhole) {
    mFolder.Write("a.prop", "old contents");
    ResourceDirectory* store = Store();
    // The last argument asks for creation: the stream starts at size 0 rather than with the old
    // bytes, and the old file stays readable until release.
    Ptr<DataStream> stream = store->Open(Symbol("a.prop"), eResourceAccess_Write, 1);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 0u);
    ASSERT_TRUE(WriteAll(stream, "new"));
    EXPECT_EQ(mFolder.Read("a.prop"), "old contents");
    stream = nullptr;
    EXPECT_EQ(mFolder.Read("a.prop"), "new");

    // Without create the file is written in place.
    stream = store->Open(Symbol("a.prop"), eResourceAccess_ReadWrite, 0);
    // One byte over the start of "new" gives "New": the rest is kept, and the change is visible
    // while the stream is still open.
    ASSERT_TRUE(WriteAll(stream, "N"));
    EXPECT_EQ(mFolder.Read("a.prop"), "New");
}

// Folder locations in the location tree.

TEST_F(ResourceDirectoryTest, AFolderLocationAnswersForItsFiles) {
    mFolder.Write("Prefs.prop", "prefs");
    const Symbol name("<Test>/");
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::FindOrCreate(name, String(mFolder.Path()), false);
    ASSERT_TRUE(location);
    // The name decides: an existing location is returned and the different path is ignored.
    // CreateOrFind behaves alike with a null second argument, but has nothing to return for an
    // unknown name.
    EXPECT_EQ(ResourceConcreteLocation_Directory::FindOrCreate(name, String("/elsewhere/"), false), location);
    EXPECT_EQ(ResourceConcreteLocation_Directory::CreateOrFind(name, nullptr), location);
    EXPECT_FALSE(ResourceConcreteLocation_Directory::CreateOrFind(Symbol("<None>/"), nullptr));
    // Lookups through the tree start at the root, so the location must be attached before
    // LocateConcrete or a "locator:" address can reach its files.
    ResourceLocations::GetRoot()->AddChild(Symbol("User"), 0, location.Get());

    EXPECT_EQ(ResourceLogicalLocation::LocateConcrete(Symbol("prefs.prop")), location);
    const ResourceAddress resolved = ResourceAddress("locator:prefs.prop").Resolve();
    EXPECT_EQ(resolved, ResourceAddress(String(mFolder.Join("prefs.prop")), eResourceScheme_File));
    EXPECT_EQ(ResourceAddress("logical:<Test>/").Resolve(), location->GetAddress());
    // Letter case in the requested name makes no difference to the resolved address.
    EXPECT_EQ(ResourceAddress("logical:<Test>/PREFS.prop").Resolve(), resolved);

    ResourceNameSet names;
    ResourceLocations::GetNames(names);
    EXPECT_EQ(names, ResourceNameSet{String("Prefs.prop")});
    EXPECT_EQ(location->GetResourceName(Symbol("prefs.prop")), String("Prefs.prop"));
    EXPECT_EQ(ReadAll(location->OpenResource(Symbol("prefs.prop"), eResourceAccess_Read, 0)), "prefs");
    EXPECT_FALSE(location->MakeWritable(Symbol("missing")));
    EXPECT_TRUE(location->MakeWritable(Symbol("prefs.prop")));

    // Static because the hook's lambda captures nothing, and cleared because its contents would
    // survive into a repeated run in the same process.
    static std::vector<ResourceAddress> sCreated;
    sCreated.clear();
    ResourceConcreteLocation::SetResourceCreatedHook([](const ResourceAddress& a) { sCreated.push_back(a); });
    Ptr<DataStream> out = ResourceConcreteLocation::OpenResourceStream(location.Get(), String("Save1.save"), 2);
    ASSERT_TRUE(out);
    ASSERT_TRUE(WriteAll(out, "saved"));
    out = nullptr;
    ASSERT_EQ(sCreated.size(), 1u);
    EXPECT_EQ(sCreated[0], ResourceAddress(String(mFolder.Join("Save1.save")), eResourceScheme_File));
    EXPECT_TRUE(ResourceLocations::Contains(Symbol("save1.save")));
    EXPECT_TRUE(location->DeleteResource(Symbol("save1.save")));
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("save1.save")));

    // The store outlives its location.
    ResourceConcreteLocation* raw = location.Get();
    ResourceDirectory* store = static_cast<ResourceConcreteLocation_Directory*>(raw)->GetDirectory();
    location = nullptr; // counted pointers do not keep a location alive: let go first
    ResourceLogicalLocation::Delete(raw);
    EXPECT_TRUE(store->Exists(Symbol("prefs.prop")));
    // The store still knows the file, but with the location gone no path through the tree leads to
    // it.
    EXPECT_FALSE(ResourceLocations::Contains(Symbol("prefs.prop")));
}

TEST_F(ResourceDirectoryTest, CopyResourcesReplacesAndPrunesTheDestination) {
    mFolder.MakeFolder("src");
    mFolder.MakeFolder("dst");
    mFolder.Write("src/a.prop", "new a");
    mFolder.Write("src/b.prop", "new b");
    mFolder.Write("src/empty.prop", "");
    mFolder.Write("dst/A.PROP", "old a");
    mFolder.Write("dst/stale.prop", "stale");
    mFolder.Write("dst/empty.prop", "old empty");
    Ptr<ResourceConcreteLocation> source =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("src"), String(mFolder.Join("src")), false);
    Ptr<ResourceConcreteLocation> destination =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("dst"), String(mFolder.Join("dst")), false);

    // The 2 counts a.prop and b.prop. The empty source is not copied, and with pruning on, its old
    // namesake in the destination is removed along with stale.prop. "A.PROP" receives the new
    // bytes under its existing spelling.
    EXPECT_EQ(ResourceConcreteLocation::CopyResources(destination.Get(), source.Get(), true), 2u);
    EXPECT_EQ(mFolder.Entries("dst"), (std::vector<std::string>{"A.PROP", "b.prop"}));
    EXPECT_EQ(mFolder.Read("dst/A.PROP"), "new a");
    EXPECT_EQ(mFolder.Read("dst/b.prop"), "new b");
}

// Loader threads read through the location tree while the main thread writes and deletes other files.
TEST_F(ResourceDirectoryTest, ReadersAndWritersShareAFolderLocation) {
    mFolder.Write("fixed.prop", "fixed contents");
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Shared>/"), String(mFolder.Path()), false);
    ResourceLocations::GetRoot()->AddChild(Symbol("Set"), 0, location.Get());

    std::atomic<bool> stop{false};
    // Threads count their failures here, and the main thread checks the total once after joining.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire)) {
                const Ptr<ResourceConcreteLocation> found =
                    ResourceLogicalLocation::LocateConcrete(Symbol("FIXED.prop"));
                if (found != location) {
                    wrong.fetch_add(1);
                    // A wrong result may be null, so the rest of this round must not use it.
                    continue;
                }
                const Ptr<DataStream> stream = found->OpenResource(Symbol("fixed.prop"), eResourceAccess_Read, 0);
                if (!stream || ReadAll(stream) != "fixed contents") wrong.fetch_add(1);
                if (found->GetResourceName(Symbol("fixed.prop")) != String("fixed.prop")) wrong.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Five names are shared by 200 rounds, and odd rounds delete. Since 5 is odd, each name
        // alternates: temp0 is made and kept at 0, replaced and deleted at 5, then made afresh at
        // 10. Both creation and replacement thus run against the readers.
        const String name = String("temp") + String(i % 5) + ".prop";
        Ptr<DataStream> out = ResourceConcreteLocation::OpenResourceStream(location.Get(), name, 2);
        if (!out || !WriteAll(out, "x")) wrong.fetch_add(1);
        // Released before the deletion so that the file is complete by then.
        out = nullptr;
        if ((i & 1) && !location->DeleteResource(Symbol(name))) wrong.fetch_add(1);
    }
    stop.store(true, std::memory_order_release);
    // The readers hold references to local variables, so they must end before this function
    // returns.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace resourcedirectorytest
