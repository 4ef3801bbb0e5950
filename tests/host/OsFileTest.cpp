/*
 * Checks the host layer's file, replacement and directory wrappers against real files in a
 * TestFolder made for each test. Content is written and read through OsFile, and often read back
 * by path through the folder helper, so the two views must agree. The replacement tests follow one
 * path: Begin hands back an open file and its temporary path, the caller writes, and Commit moves
 * the file over the target or Discard drops it. RemoveStale covers temporary files that reached
 * neither end. The directory tests gather callback results in a Listing and sort them before
 * comparing.
 */
#include "Host/os/OsDirectory.h"
#include "Host/os/OsFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "resource/TestFolder.h"

namespace {

// Sizes the string from GetSize and then trims it to the count ReadAt reports, so a short read
// shows up as a shorter string in the caller's comparison. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::string ReadAll(const OsFile& file) {
    uint64_t size = 0;
    EXPECT_TRUE(file.GetSize(size));
    std::string bytes(size, '\0');
    uint64_t got = 0;
    EXPECT_TRUE(file.ReadAt(bytes.data(), size, 0, got));
    bytes.resize(got);
    return bytes;
}

// A successful call that stored fewer bytes than asked counts as failure here. The offset is
// absolute, so the default of 0 overwrites from the start of the file and does not append.
bool WriteAll(const OsFile& file, const std::string& bytes, uint64_t offset = 0) {
    uint64_t put = 0;
    return file.WriteAt(bytes.data(), bytes.size(), offset, put) && put == bytes.size();
}

} // namespace

TEST(OsFile, DispositionsDecideWhatHappensToMissingAndExistingFiles) {
    // The rows with 3 and -1 are refused dispositions, and a refusal must have no side effect: the
    // existing file keeps "old" and the missing one is not created.
    struct Case {
        int32_t disposition;
        bool exists;
        bool opens;
        const char* contentAfter; // null: no file
    } cases[] = {
        {eOsFile_OpenExisting, false, false, nullptr},
        {eOsFile_OpenExisting, true, true, "old"},
        {eOsFile_OpenAlways, false, true, ""},
        {eOsFile_OpenAlways, true, true, "old"},
        {eOsFile_CreateAlways, false, true, ""},
        {eOsFile_CreateAlways, true, true, ""},
        {3, true, false, "old"},
        {-1, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps a file made by one disposition from counting as an
        // existing file for the next.
        TestFolder folder;
        ASSERT_TRUE(folder.Ok());
        if (c.exists) folder.Write("f", "old");
        OsFile file = OsFile::Open(folder.Join("f").c_str(), eOsFileAccess_Read | eOsFileAccess_Write, c.disposition);
        EXPECT_EQ(file.IsOpen(), c.opens) << c.disposition << " " << c.exists;
        // Runs for the rows that failed to open as well, so closing a file that is not open has to
        // be harmless.
        file.Close();
        // An empty string expects a file of zero length, which differs from null. The branch also
        // keeps a null pointer out of the string comparison.
        if (c.contentAfter)
            EXPECT_EQ(folder.Read("f"), c.contentAfter) << c.disposition;
        else
            EXPECT_FALSE(folder.Has("f")) << c.disposition;
    }
}

TEST(OsFile, RefusesUnknownAccessEmptyPathsAndFolders) {
    TestFolder folder;
    folder.Write("f", "x");
    folder.MakeFolder("sub");
    // Access 0 asks for neither reading nor writing, and 4 lies outside the read and write flags.
    // Both are refused although the file exists.
    EXPECT_FALSE(OsFile::Open(folder.Join("f").c_str(), 0, eOsFile_OpenExisting).IsOpen());
    EXPECT_FALSE(OsFile::Open(folder.Join("f").c_str(), 4, eOsFile_OpenExisting).IsOpen());
    EXPECT_FALSE(OsFile::Open("", eOsFileAccess_Read, eOsFile_OpenExisting).IsOpen());
    EXPECT_FALSE(OsFile::Open(nullptr, eOsFileAccess_Read, eOsFile_OpenExisting).IsOpen());
    EXPECT_FALSE(OsFile::Open(folder.Join("sub").c_str(), eOsFileAccess_Read, eOsFile_OpenExisting).IsOpen());
    // The same file opens with valid arguments, which shows that the refusals above came from the
    // access value and not from the file.
    EXPECT_TRUE(OsFile::Open(folder.Join("f").c_str(), eOsFileAccess_Read, eOsFile_OpenExisting).IsOpen());
}

TEST(OsFile, TransfersAtOffsetsWithoutASharedPosition) {
    TestFolder folder;
    OsFile file = OsFile::Open(folder.Join("f").c_str(), 3, eOsFile_CreateAlways);
    ASSERT_TRUE(file.IsOpen());
    // The later part is written first: "world" takes bytes 6 to 10, then "hello" takes 0 to 4.
    // Byte 5 is never written, and the file ends up 11 bytes long.
    ASSERT_TRUE(WriteAll(file, "world", 6));
    ASSERT_TRUE(WriteAll(file, "hello", 0));
    EXPECT_EQ(ReadAll(file), std::string("hello\0world", 11)); // the gap reads as zeros

    // Reads at or past the end succeed with a count of 0. A read of 100 bytes at offset 6 gives
    // the 5 that remain. In the last row offset plus size wraps round to 3, so an end computed
    // without an overflow check would seem to lie inside the file.
    struct Case {
        uint64_t offset;
        uint64_t size;
        const char* expect;
    } reads[] = {
        {0, 5, "hello"}, {6, 100, "world"}, {10, 5, "d"}, {11, 5, ""}, {1000, 5, ""}, {UINT64_MAX - 1, 5, ""},
    };
    for (const Case& c : reads) {
        char buffer[128] = {};
        // Starts at a wrong count, so that a call which succeeds without setting it fails the
        // comparison below.
        uint64_t got = 99;
        EXPECT_TRUE(file.ReadAt(buffer, c.size, c.offset, got)) << c.offset;
        EXPECT_EQ(std::string(buffer, got), c.expect) << c.offset;
    }
    uint64_t put = 0;
    // The offset is beyond what a signed 64-bit file offset can hold, so the write must fail and
    // not wrap to some other place.
    EXPECT_FALSE(file.WriteAt("x", 1, UINT64_MAX - 1, put));
    EXPECT_EQ(put, 0u);
}

TEST(OsFile, ReadOnlyFilesRefuseWrites) {
    TestFolder folder;
    folder.Write("f", "abc");
    OsFile file = OsFile::Open(folder.Join("f").c_str(), eOsFileAccess_Read, eOsFile_OpenExisting);
    // Starts non-zero to prove that a refused write resets the count. A caller that looks at the
    // count alone then sees nothing written.
    uint64_t put = 7;
    EXPECT_FALSE(file.WriteAt("x", 1, 0, put));
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(folder.Read("f"), "abc");
}

TEST(OsFile, SizesAre64Bit) {
    TestFolder folder;
    OsFile file = OsFile::Open(folder.Join("big").c_str(), 3, eOsFile_CreateAlways);
    ASSERT_TRUE(file.IsOpen());
    // Cut to 32 bits this would be 1 GiB + 3, so the comparison with GetSize catches a narrowing
    // at any step.
    const uint64_t big = (5ull << 30) + 3; // past both 2 and 4 GiB; the file stays sparse
    ASSERT_TRUE(file.SetSize(big));
    uint64_t size = 0;
    ASSERT_TRUE(file.GetSize(size));
    EXPECT_EQ(size, big);
    // Fills exactly the last three bytes and does not grow the file. The read below asks for 4
    // bytes from the same place and must stop at 3.
    ASSERT_TRUE(WriteAll(file, "end", big - 3));
    char buffer[4] = {};
    uint64_t got = 0;
    ASSERT_TRUE(file.ReadAt(buffer, 4, big - 3, got));
    EXPECT_EQ(std::string(buffer, got), "end");
    // SetSize shrinks as well as grows. The size variable still holds the large value, so the
    // check depends on a fresh GetSize.
    ASSERT_TRUE(file.SetSize(2));
    ASSERT_TRUE(file.GetSize(size));
    EXPECT_EQ(size, 2u);
}

TEST(OsFile, DuplicatesShareTheFileAndOutliveTheOriginal) {
    TestFolder folder;
    OsFile file = OsFile::Open(folder.Join("f").c_str(), 3, eOsFile_CreateAlways);
    OsFile copy = file.Duplicate();
    ASSERT_TRUE(copy.IsOpen());
    // Separate descriptors are what let one object close without closing the other. The write
    // through the copy is then read through the original, because both name the same open file.
    EXPECT_NE(copy.Descriptor(), file.Descriptor());
    ASSERT_TRUE(WriteAll(copy, "shared"));
    EXPECT_EQ(ReadAll(file), "shared");
    file.Close();
    // Duplicating a closed file gives another closed file, while the copy taken earlier keeps
    // working.
    EXPECT_FALSE(file.Duplicate().IsOpen());
    EXPECT_EQ(ReadAll(copy), "shared");
}

TEST(OsFile, TemporaryFilesLeaveNothingBehind) {
    TestFolder folder;
    {
        // Lives in an inner scope so that its destructor has run before the folder is looked at a
        // second time.
        OsFile file = OsFile::CreateTemporary(folder.Path().c_str());
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(WriteAll(file, "scratch"));
        EXPECT_EQ(ReadAll(file), "scratch");
        EXPECT_TRUE(folder.Entries().empty()); // no name in the folder, even while open
    }
    EXPECT_TRUE(folder.Entries().empty());
    // Without a folder argument the call picks a place itself, so the test can check just that the
    // file opens.
    OsFile system = OsFile::CreateTemporary();
    EXPECT_TRUE(system.IsOpen());
}

TEST(OsFile, StatusAndReadOnlyFlag) {
    TestFolder folder;
    folder.Write("f", "12345");
    OsFileStatus status;
    ASSERT_TRUE(OsFile::GetStatus(folder.Join("f").c_str(), status));
    EXPECT_EQ(status.mSize, 5u);
    EXPECT_FALSE(status.mbDirectory);
    EXPECT_FALSE(status.mbReadOnly);
    EXPECT_GT(status.mModified, 0);
    EXPECT_GT(status.mCreated, 0);

    ASSERT_TRUE(OsFile::SetReadOnly(folder.Join("f").c_str(), true));
    ASSERT_TRUE(OsFile::GetStatus(folder.Join("f").c_str(), status));
    EXPECT_TRUE(status.mbReadOnly);
    struct stat st;
    // Reads the mode from the system directly, so the flag is not merely checked against the
    // wrapper's own report.
    ASSERT_EQ(::stat(folder.Join("f").c_str(), &st), 0);
    // Read-only means that the write bits of owner, group and others are all cleared, not just the
    // owner's.
    EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    ASSERT_TRUE(OsFile::SetReadOnly(folder.Join("f").c_str(), false));
    ASSERT_TRUE(OsFile::GetStatus(folder.Join("f").c_str(), status));
    EXPECT_FALSE(status.mbReadOnly);

    // Folders can be queried too. The same status object is reused, so mbDirectory has to be set
    // afresh by each successful call.
    ASSERT_TRUE(OsFile::GetStatus(folder.Path().c_str(), status));
    EXPECT_TRUE(status.mbDirectory);
    EXPECT_FALSE(OsFile::GetStatus(folder.Join("missing").c_str(), status));
    EXPECT_FALSE(OsFile::SetReadOnly(folder.Join("missing").c_str(), true));
}

TEST(OsFile, RemoveAndReplace) {
    TestFolder folder;
    folder.Write("a", "new");
    folder.Write("b", "old");
    // The target already exists and is overwritten: the source name disappears and the target name
    // then gives the source's bytes.
    EXPECT_TRUE(OsFile::Replace(folder.Join("a").c_str(), folder.Join("b").c_str()));
    EXPECT_FALSE(folder.Has("a"));
    EXPECT_EQ(folder.Read("b"), "new");
    EXPECT_TRUE(OsFile::Remove(folder.Join("b").c_str()));
    // The first call took the name away, so removing it again reports failure and does not pass as
    // already done.
    EXPECT_FALSE(OsFile::Remove(folder.Join("b").c_str()));
    EXPECT_FALSE(folder.Has("b"));
}

// Starting the write-back early changes nothing a reader sees; a closed file has nothing to start.
TEST(OsFile, WriteBackStartsWithoutChangingTheFile) {
    TestFolder folder;
    OsFile file = OsFile::Open(folder.Join("big").c_str(), eOsFileAccess_Read | eOsFileAccess_Write, eOsFile_CreateAlways);
    ASSERT_TRUE(file.IsOpen());
    // One MiB gives the system real unwritten data to start on, unlike a file of a few bytes.
    const std::string content(1 << 20, 'w');
    ASSERT_TRUE(WriteAll(file, content));
    EXPECT_TRUE(file.StartWriteBack());
    EXPECT_TRUE(file.StartWriteBack()) << "again, with nothing new";
    EXPECT_EQ(folder.Read("big"), content);
    file.Close();
    EXPECT_FALSE(file.StartWriteBack());
    EXPECT_FALSE(OsFile().StartWriteBack());
}

TEST(OsReplacementFile, OldFileStaysWholeUntilCommit) {
    TestFolder folder;
    folder.Write("save", "old contents");
    // Mode 0640 differs from the common creation modes 0644 and 0600, so finding it after the
    // commit points to the old file as its source.
    ASSERT_EQ(::chmod(folder.Join("save").c_str(), 0640), 0);
    OsFile file;
    std::string temporary;
    ASSERT_TRUE(OsReplacementFile::Begin(folder.Join("save").c_str(), eOsFileAccess_Write, file, temporary));
    ASSERT_TRUE(WriteAll(file, "new"));
    // Beside the final name, named so that listings can skip it.
    EXPECT_EQ(temporary.substr(0, folder.Path().size()), folder.Path());
    // Cutting the path at the folder's length leaves the bare name, which is the form
    // IsTemporaryName takes.
    const std::string name = temporary.substr(folder.Path().size());
    EXPECT_TRUE(OsReplacementFile::IsTemporaryName(name.c_str())) << name;
    EXPECT_EQ(folder.Read("save"), "old contents");

    // The bytes are synced before the move, and the folder after it, so that the new name survives too.
    const uint64_t fileSyncs = OsFile::FileSyncCount();
    // The counts belong to the class and not to one file, so earlier syncs may be in them. The
    // test compares with readings taken just before Commit and expects exactly one more of each.
    const uint64_t folderSyncs = OsFile::FolderSyncCount();
    ASSERT_TRUE(OsReplacementFile::Commit(file, temporary.c_str(), folder.Join("save").c_str()));
    EXPECT_EQ(OsFile::FileSyncCount(), fileSyncs + 1);
    EXPECT_EQ(OsFile::FolderSyncCount(), folderSyncs + 1);
    EXPECT_EQ(folder.Read("save"), "new");
    // A single entry shows that the temporary name was moved and not copied.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"save"});
    struct stat st;
    ASSERT_EQ(::stat(folder.Join("save").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the old file's permissions carry over
}

TEST(OsReplacementFile, DiscardLeavesTheOldFileAndNoLitter) {
    TestFolder folder;
    folder.Write("save", "old");
    OsFile file;
    std::string temporary;
    ASSERT_TRUE(OsReplacementFile::Begin(folder.Join("save").c_str(), 3, file, temporary));
    ASSERT_TRUE(WriteAll(file, "half"));
    // Discard is given just the path, so closing the open file remains the caller's job.
    file.Close();
    OsReplacementFile::Discard(temporary.c_str());
    EXPECT_EQ(folder.Read("save"), "old");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"save"});
}

TEST(OsReplacementFile, RefusesReadOnlyTargetsAndFolders) {
    TestFolder folder;
    folder.Write("locked", "keep");
    ASSERT_TRUE(OsFile::SetReadOnly(folder.Join("locked").c_str(), true));
    folder.MakeFolder("dir");
    OsFile file;
    std::string temporary;
    // A rename needs write permission on the folder and not on the file it replaces. Begin
    // therefore has to check the target itself, or a read-only file would be replaced without
    // complaint.
    EXPECT_FALSE(OsReplacementFile::Begin(folder.Join("locked").c_str(), 2, file, temporary));
    EXPECT_FALSE(OsReplacementFile::Begin(folder.Join("dir").c_str(), 2, file, temporary));
    EXPECT_FALSE(OsReplacementFile::Begin(folder.Join("dir/").c_str(), 2, file, temporary));
    // The temporary file goes beside its target, so a missing parent folder makes Begin fail. It
    // does not create the parent.
    EXPECT_FALSE(OsReplacementFile::Begin(folder.Join("nowhere/x").c_str(), 2, file, temporary));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(folder.Read("locked"), "keep");
}

namespace {

// Sets a file's change time that many seconds from now (negative: in the past), without following a link.
void SetModifiedIn(const std::string& path, int64_t seconds) {
    // The first entry is the access time and the second the modification time; utimensat takes
    // both, and here they get the same value.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// What a killed writer leaves goes at the next start; what a live writer has open stays, and so does every
// other file, and whatever a link points at.
TEST(OsReplacementFile, StaleTemporaryFilesAreRemovedAndTheOnesBeingWrittenStay) {
    TestFolder folder;
    TestFolder outside;
    ASSERT_TRUE(folder.Ok() && outside.Ok());
    // These names fit the temporary pattern of sixteen lower-case hex digits, but no writer holds
    // the files open.
    const char* stale = ".~00000000000000a1.tmp";
    const char* young = ".~00000000000000a2.tmp";
    folder.Write(stale, "half a save");
    folder.Write(young, "just made");
    folder.Write("save", "whole");
    folder.Write("notes.tmp", "not ours");
    folder.MakeFolder("Temp/deeper");
    folder.Write(std::string("Temp/") + stale, "half");
    folder.Write(std::string("Temp/deeper/") + stale, "half");
    outside.Write(stale, "behind a link");
    // Two kinds of link are tried: one to a folder with a stale file inside, and one that itself
    // has a temporary file's name. Neither may lead to a removal.
    ASSERT_EQ(::symlink(outside.Path().c_str(), folder.Join("linked").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Join(stale).c_str(), folder.Join(".~00000000000000a3.tmp").c_str()), 0);

    // A writer of this process holds its file open (another process's is held the same way).
    OsFile writing;
    std::string writingPath;
    // The open file object marks this temporary file as in use, and it stays open through the
    // first RemoveStale call.
    ASSERT_TRUE(OsReplacementFile::Begin(folder.Join("slot1").c_str(), eOsFileAccess_Write, writing, writingPath));
    ASSERT_TRUE(WriteAll(writing, "being written"));
    const std::string writingName = writingPath.substr(folder.Path().size());

    // An hour of age rules out youth as the reason for keeping a file. Of these, "save" and
    // "notes.tmp" must survive by their names, and the writer's file by being open.
    for (const std::string& name : {std::string(stale), std::string("save"), std::string("notes.tmp"), writingName,
                                    std::string("Temp/") + stale, std::string("Temp/deeper/") + stale})
        SetModifiedIn(folder.Join(name), -3600);
    SetModifiedIn(outside.Join(stale), -3600);
    // A file made a moment ago may be one its writer has not locked yet.
    SetModifiedIn(folder.Join(young), 3600);

    // Depth 1 covers the folder itself and its direct subfolders. The two removed are the stale
    // file at the top and the one in Temp; the one in Temp/deeper is a level too far down.
    EXPECT_EQ(OsReplacementFile::RemoveStale(folder.Path().c_str(), 1), 2u);
    std::vector<std::string> kept{young, ".~00000000000000a3.tmp", writingName, "Temp", "linked", "notes.tmp", "save"};
    // Entries() is compared element by element, so the expected names have to be in sorted order
    // too.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Entries(), kept);
    EXPECT_EQ(folder.Entries("Temp"), std::vector<std::string>{"deeper"});
    EXPECT_EQ(folder.Entries("Temp/deeper"), std::vector<std::string>{stale}) << "below the depth asked for";
    EXPECT_TRUE(outside.Has(stale));

    // Once its writer is done with it, the abandoned file is stale too.
    writing.Close();
    // Depth 2 reaches Temp/deeper. The two removed this time are the stale file there and the
    // writer's file, which is closed by now and was already old enough.
    EXPECT_EQ(OsReplacementFile::RemoveStale(folder.Path().c_str(), 2), 2u);
    EXPECT_FALSE(folder.Has(writingName));
    EXPECT_FALSE(folder.Has(std::string("Temp/deeper/") + stale));
    EXPECT_TRUE(folder.Has(young));
    // A missing folder and a null path both count as nothing removed.
    EXPECT_EQ(OsReplacementFile::RemoveStale(folder.Join("missing").c_str(), 2), 0u);
    EXPECT_EQ(OsReplacementFile::RemoveStale(nullptr), 0u);
}

TEST(OsReplacementFile, RecognisesOnlyItsOwnNames) {
    // RemoveStale deletes files, so the pattern must be strict. Upper-case digits, fifteen digits
    // instead of sixteen, a missing leading dot and a shortened suffix all fail to match.
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {".~0123456789abcdef.tmp", true}, {".~0123456789ABCDEF.tmp", false}, {".~0123456789abcde.tmp", false},
        {"~0123456789abcdef.tmp", false}, {".~0123456789abcdef.tm", false},  {"save.tmp", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(OsReplacementFile::IsTemporaryName(c.name), c.temporary) << c.name;
    EXPECT_FALSE(OsReplacementFile::IsTemporaryName(nullptr));
}

namespace {

// An entry goes into either files or folders, and a hidden one is added to hidden as well, so the
// lists overlap.
struct Listing {
    std::vector<std::string> files, folders, hidden;
};

// The userData pointer has to be the Listing passed to OsDirectory::List. Names are stored as
// strings of their own, so they stay usable after the callback returns.
void Collect(const OsDirectoryEntry& entry, void* userData) {
    Listing& listing = *static_cast<Listing*>(userData);
    (entry.mbDirectory ? listing.folders : listing.files).push_back(entry.mName);
    if (entry.mbHidden) listing.hidden.push_back(entry.mName);
}

} // namespace

TEST(OsDirectory, ListsFilesAndFoldersWithoutDotEntries) {
    TestFolder folder;
    folder.Write("a.txt", "");
    folder.Write(".hidden", "");
    folder.MakeFolder("Sub");
    folder.MakeFolder(".git");
    // A link to a folder is listed as a folder under the link's own name, while the dangling link
    // made next is left out of all three lists.
    ASSERT_EQ(::symlink(folder.Join("Sub").c_str(), folder.Join("link").c_str()), 0);
    ASSERT_EQ(::symlink(folder.Join("missing").c_str(), folder.Join("dangling").c_str()), 0);
    Listing listing;
    ASSERT_TRUE(OsDirectory::List(folder.Path().c_str(), &Collect, &listing));
    // Directory order is not defined by the system, so the lists are sorted before they are
    // compared.
    for (auto* list : {&listing.files, &listing.folders, &listing.hidden}) std::sort(list->begin(), list->end());
    EXPECT_EQ(listing.files, (std::vector<std::string>{".hidden", "a.txt"}));
    EXPECT_EQ(listing.folders, (std::vector<std::string>{".git", "Sub", "link"}));
    EXPECT_EQ(listing.hidden, (std::vector<std::string>{".git", ".hidden"}));
    EXPECT_FALSE(OsDirectory::List(folder.Join("missing").c_str(), &Collect, &listing));
}

TEST(OsDirectory, CreatesFoldersOneLevelAtATime) {
    TestFolder folder;
    EXPECT_TRUE(OsDirectory::Create(folder.Join("a").c_str()));
    EXPECT_FALSE(OsDirectory::Create(folder.Join("a").c_str())); // already there
    // The parent "x" does not exist, so the call fails. The Exists check on "x" below shows that
    // it was not created on the way.
    EXPECT_FALSE(OsDirectory::Create(folder.Join("x/y").c_str()));
    EXPECT_TRUE(OsDirectory::Exists(folder.Join("a").c_str()));
    EXPECT_FALSE(OsDirectory::Exists(folder.Join("x").c_str()));
    const std::string temp = OsDirectory::TemporaryFolder();
    ASSERT_FALSE(temp.empty());
    // The trailing slash lets a caller append a file name directly.
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(OsDirectory::Exists(temp.c_str()));
}
