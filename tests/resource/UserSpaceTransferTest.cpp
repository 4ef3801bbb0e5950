/*
 * Drives the user-space transfer queue against a scripted backend and a temporary folder mounted
 * as "<User>/". A test queues entries with QueueTransfer, RunAll steps Update until the queue is
 * idle, and the Completed callback records each outcome in gResults, while the backend records the
 * calls that reached it. The other tests check the helpers around the queue: hashing a file,
 * refreshing an entry from the file on disk, and choosing the directory used as user space. The
 * fixture needs the thread pools and the location tree before a backend is set.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "TestFolder.h"
#include "support/StreamBytes.h"

namespace {

using Entry = UserSpaceLocations::CloudFileInfo;
using Owner = UserSpaceLocations::CloudLocation;

// Downloads write the scripted bytes into the space under the target name; uploads only record the call.
class ScriptedBackend final : public UserSpaceLocations::TransferBackend {
public:
    // The payload of the next download, set by the test, and the calls in the order they reached
    // the backend, as "up name" or "down name".
    std::string mBytes;
    std::vector<std::string> mCalls;

    bool Upload(ResourceConcreteLocation*, const String& fileName, const String&, uint64_t,
                UserSpaceLocations::ProgressWrapperFn, void*, String& reply) override {
        mCalls.push_back("up " + std::string(fileName.c_str()));
        reply = "ok";
        return true;
    }
    bool Download(const String&, ResourceConcreteLocation* space, const String& target, uint64_t,
                  UserSpaceLocations::ProgressWrapperFn progress, void* context, String&) override {
        mCalls.push_back("down " + std::string(target.c_str()));
        progress(mBytes.size(), mBytes.size(), context);
        Ptr<DataStream> out = ResourceConcreteLocation::OpenResourceStream(space, target, eResourceAccess_ReadWrite);
        if (!out) return false;
        // An empty payload still opens the target for writing but puts no bytes into it.
        if (!mBytes.empty()) {
            DataStreamOp op;
            op.mpBuffer = mBytes.data();
            op.mSize = uint32_t(mBytes.size());
            if (!out->Write(op)) return false;
        }
        return true;
    }
};

// Global because the completion callback is a plain function and the tests pass a null context. An
// entry with no error text is recorded with a bare colon, such as "first:".
std::vector<std::string> gResults;
void Completed(Entry* entry, const String& result, void*) {
    gResults.push_back(std::string(entry->mFileName.c_str()) + ":" + result.c_str());
}

class UserSpaceTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mUser);
        UserSpaceLocations::RegisterUserLocation(mUser.Get());
        UserSpaceLocations::SetTransferBackend(&mBackend);
        gResults.clear();
    }
    // The order matters: transfers are shut down while the backend is still set, and the backend
    // is taken away before the fixture that contains it is destroyed. The location reference goes
    // before the location tree, and the thread pools go last.
    void TearDown() override {
        UserSpaceLocations::RegisterUserLocation(nullptr);
        UserSpaceLocations::ShutdownTransfers();
        UserSpaceLocations::SetTransferBackend(nullptr);
        mUser = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
    }
    // Steps frames until the queue is served.
    static void RunAll() {
        // The queue has to be idle both before and after one more Update. A single idle reading
        // would end the wait too early if that further Update started another transfer.
        const bool done = WaitUntil([] {
            UserSpaceLocations::Update();
            if (UserSpaceLocations::IsBusy()) return false;
            UserSpaceLocations::Update();
            return !UserSpaceLocations::IsBusy();
        });
        if (!done) FAIL() << "the transfers never finished";
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser;
    ScriptedBackend mBackend;

    // Files written behind the store's back.
    void WriteFile(const char* name, const std::string& bytes) {
        mFolder.Write(name, bytes);
        // The file was written straight to disk, so the directory has to read its listing again
        // before the location is asked for the file.
        static_cast<ResourceConcreteLocation_Directory*>(mUser.Get())->GetDirectory()->Refresh();
    }
};

TEST_F(UserSpaceTransferTest, HashIsTheLowerCaseMd5) {
    // Large enough to be read in several pieces, with a short last one.
    std::string large(2621443, '\0');
    // The cast keeps bits 24 to 31 of the product, so the bytes vary along the file and a piece
    // that is skipped or read in the wrong order changes the digest.
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 2654435761u >> 24);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(large.data(), large.size(), digest, &length, EVP_md5(), nullptr);
    std::string largeHash;
    // Each digest byte gives two digits, high half first: 0x9a becomes "9a".
    for (unsigned int i = 0; i < length; ++i) largeHash += std::string{"0123456789abcdef"[digest[i] >> 4], "0123456789abcdef"[digest[i] & 15]};
    WriteFile("abc.txt", "abc");
    WriteFile("empty.txt", "");
    WriteFile("large.bin", large);
    const struct {
        const char* file;
        std::string hash;
    } cases[] = {{"abc.txt", "900150983cd24fb0d6963f7d28e17f72"},
                 {"empty.txt", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"large.bin", largeHash},
                 {"missing.txt", ""}};
    for (const auto& c : cases) {
        Entry entry;
        entry.mFileName = c.file;
        EXPECT_EQ(std::string(UserSpaceLocations::HashResource(&entry, mUser.Get()).c_str()), c.hash) << c.file;
    }
}

TEST_F(UserSpaceTransferTest, RefreshFollowsTheFile) {
    Entry entry;
    entry.mFileName = "save1.bundle";
    WriteFile("save1.bundle", "one");
    UserSpaceLocations::RefreshEntry(&entry, mUser.Get(), false);
    EXPECT_EQ(entry.mState, Entry::eNew);
    EXPECT_EQ(entry.mSize, 3u);
    // Nothing was written since the last refresh, so the hash matches the stored one and the state
    // moves from new to unchanged.
    UserSpaceLocations::RefreshEntry(&entry, mUser.Get(), false);
    EXPECT_EQ(entry.mState, Entry::eUnchanged);
    WriteFile("save1.bundle", "two!");
    UserSpaceLocations::RefreshEntry(&entry, mUser.Get(), false);
    EXPECT_EQ(entry.mState, Entry::eChanged);
    const String last = entry.mHash;
    // The made-up time 7 shows that the size-only refresh writes the field, as it ends at 0. A
    // full refresh of this untouched file would have reported eUnchanged, so the state staying at
    // eChanged shows that the hash comparison was left out.
    entry.mFileTime = 7;
    UserSpaceLocations::RefreshEntry(&entry, mUser.Get(), true);
    EXPECT_EQ(entry.mState, Entry::eChanged) << "size only";
    EXPECT_EQ(entry.mHash, last);
    EXPECT_EQ(entry.mFileTime, 0);
    std::filesystem::remove(mFolder.Join("save1.bundle"));
    static_cast<ResourceConcreteLocation_Directory*>(mUser.Get())->GetDirectory()->Refresh();
    UserSpaceLocations::RefreshEntry(&entry, mUser.Get(), false);
    EXPECT_EQ(entry.mState, Entry::eDeleted);
    // On deletion the last known hash moves to the previous-hash field and the current one is
    // emptied, so the entry still tells which content was lost.
    EXPECT_EQ(entry.mPrevHash, last);
    EXPECT_TRUE(entry.mHash.empty());
}

TEST_F(UserSpaceTransferTest, DownloadsAreCheckedBeforeTheyReplaceAUserFile) {
    const String abc = "900150983cd24fb0d6963f7d28e17f72";
    // Each row pairs the bytes the backend delivers with the digest and size the server announced.
    // "abd" has the announced 3 bytes and can fail on its digest alone, while the size row has the
    // right digest but announces 4 bytes. The empty file is refused even though its digest and
    // size agree.
    const struct {
        const char* what;
        std::string bytes;
        const char* serverHash;
        uint64_t serverSize;
        const char* result;
    } cases[] = {
        {"matching", "abc", "900150983cd24fb0d6963f7d28e17f72", 3, ""},
        {"matching, digest in capitals", "abc", "900150983CD24FB0D6963F7D28E17F72", 3, ""},
        {"empty file", "", "d41d8cd98f00b204e9800998ecf8427e", 0, "FileMissing"},
        {"size mismatch", "abc", "900150983cd24fb0d6963f7d28e17f72", 4, "ParseError"},
        {"digest mismatch", "abd", "900150983cd24fb0d6963f7d28e17f72", 3, "ParseError"},
        {"name with a folder", "abc", "../../900150983cd24fb0d6963f7d28e", 3, "ParseError"},
        {"not a digest", "abc", "not-a-digest", 3, "ParseError"},
    };
    for (const auto& c : cases) {
        // A file left by the previous row would otherwise pass as this row's download. On the
        // first row there is nothing to remove, and remove just returns false.
        std::filesystem::remove(mFolder.Join("prefs.prop"));
        mBackend.mBytes = c.bytes;
        Entry entry;
        entry.mFileName = "prefs.prop";
        entry.mAction = Entry::eDownload;
        entry.mServerHash = c.serverHash;
        entry.mServerSize = c.serverSize;
        Owner owner;
        gResults.clear();
        UserSpaceLocations::QueueTransfer(&entry, &owner, Symbol("<User>/"), &Completed, nullptr, nullptr);
        RunAll();
        ASSERT_EQ(gResults.size(), 1u) << c.what;
        EXPECT_EQ(gResults[0], std::string("prefs.prop:") + c.result) << c.what;
        const bool ok = std::string(c.result).empty();
        EXPECT_EQ(mFolder.Has("prefs.prop"), ok) << c.what;
        if (ok) {
            EXPECT_EQ(mFolder.Read("prefs.prop"), "abc");
            EXPECT_FALSE(mFolder.Has(c.serverHash)) << "the downloaded file moved to its name";
            // The entry ends with the lower-case digest even in the row where the server sent
            // capitals.
            EXPECT_EQ(entry.mHash, abc);
        }
    }
}

TEST_F(UserSpaceTransferTest, TransfersRunLastInFirstOut) {
    // The queue is given the addresses of these locals, so RunAll has to finish before they leave
    // scope.
    Entry first, second, third;
    first.mFileName = "first";
    second.mFileName = "second";
    third.mFileName = "third";
    for (Entry* e : {&first, &second, &third}) e->mAction = Entry::eUpload;
    Owner owner, cancelled;
    cancelled.mbCancelled = true;
    UserSpaceLocations::QueueTransfer(&first, &owner, Symbol("<User>/"), &Completed, nullptr, nullptr);
    UserSpaceLocations::QueueTransfer(&second, &owner, Symbol("<User>/"), &Completed, nullptr, nullptr);
    UserSpaceLocations::QueueTransfer(&third, &cancelled, Symbol("<User>/"), &Completed, nullptr, nullptr);
    // No Update ran between the three calls, so all three requests wait when the queue is first
    // served. The third is taken first and, its owner being cancelled, completes without a backend
    // call; then come second and first.
    RunAll();
    EXPECT_EQ(mBackend.mCalls, (std::vector<std::string>{"up second", "up first"}));
    EXPECT_EQ(gResults, (std::vector<std::string>{"third:", "second:", "first:"}))
        << "a cancelled request completes at once, with the empty result text";
}

TEST_F(UserSpaceTransferTest, UserSpacePrefersTheCloudSpace) {
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), mUser);
    TestFolder cloud;
    Ptr<ResourceConcreteLocation> space =
        ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<CloudUserSpace>/"), String(cloud.Path().c_str()), false);
    UserSpaceLocations::ChooseUserSpace();
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), space);
    // Called here rather than left to TearDown, which runs after the cloud folder and the local
    // reference to its location are already gone.
    UserSpaceLocations::ShutdownTransfers();
}

} // namespace
