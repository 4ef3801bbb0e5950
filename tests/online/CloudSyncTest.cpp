/*
 * Drives cloud file sync from manifest text to files on disk, with a scripted backend doing the
 * transfers. A test makes the user folder, creates the cloud locations, reads a manifest into one
 * of them, queues its transfers and pumps updates until nothing is busy. The backend notes its
 * calls and the completion callback notes results in a global list; the test compares both with
 * what the folder then holds. The fixture brings up thread pools and resource locations first and
 * takes them down last, so the sync code has them for its whole life.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"
#include "../resource/TestFolder.h"
#include "GameEngine/online/CloudSync.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace {

using Entry = UserSpaceLocations::CloudFileInfo;
using Location = UserSpaceLocations::CloudLocation;

// The digest that downloaded bytes "abc" have to match; the download test also sees it used as the
// name the unchecked file is written under.
const char* const kAbcDigest = "900150983cd24fb0d6963f7d28e17f72";

// Serves every download with the same scripted bytes, written where the transfer queue asks.
class ScriptedBackend final : public UserSpaceLocations::TransferBackend {
public:
    // What the next download delivers. Empty means a download that reports success without writing
    // a byte.
    std::string mBytes;
    // One line per call, "up name" or "down url target", so a single comparison checks number,
    // order and arguments.
    std::vector<std::string> mCalls;

    bool Upload(ResourceConcreteLocation*, const String& fileName, const String&, uint64_t,
                UserSpaceLocations::ProgressWrapperFn, void*, String&) override {
        mCalls.push_back("up " + std::string(fileName.c_str()));
        return true;
    }
    bool Download(const String& url, ResourceConcreteLocation* space, const String& target, uint64_t,
                  UserSpaceLocations::ProgressWrapperFn, void*, String&) override {
        mCalls.push_back("down " + std::string(url.c_str()) + " " + target.c_str());
        // Opening the target in the space handed in lets a test see on disk which folder and file
        // name the queue chose.
        Ptr<DataStream> out = ResourceConcreteLocation::OpenResourceStream(space, target, eResourceAccess_ReadWrite);
        if (!out) return false;
        DataStreamOp op;
        op.mpBuffer = mBytes.data();
        op.mSize = uint32_t(mBytes.size());
        // With nothing to write the call still succeeds, so it is left to the caller to notice
        // that no usable file arrived.
        return mBytes.empty() || out->Write(op);
    }
};

// Finished transfers as "file:result:location". Success has an empty result, so an intact file
// gives "prefs.prop::userdatasync".
std::vector<std::string> gResults;
void Completed(Entry* entry, const String& result, void* userData) {
    // The user data is read as the Location the transfer belongs to and is dereferenced unchecked,
    // so a null here would crash.
    gResults.push_back(std::string(entry->mFileName.c_str()) + ":" + result.c_str() + ":" +
                       static_cast<Location*>(userData)->mName.c_str());
}

class CloudSyncTest : public ::testing::Test {
protected:
    // A failed assertion in here skips the test body, but TearDown still runs and has to cope with
    // a half-made set-up.
    void SetUp() override {
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        UserSpaceLocations::SetTransferBackend(&mBackend);
        gResults.clear();
    }
    void TearDown() override {
        CloudSync::DestroyLocations();
        UserSpaceLocations::Destroy();
        // The queue was given the address of a fixture member, so it has to let go of it before
        // the fixture is destroyed.
        UserSpaceLocations::SetTransferBackend(nullptr);
        // The fixture's reference to the user folder is dropped before the resource locations shut
        // down, so it does not outlive them.
        mUser = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
    }
    // Kept out of SetUp because one test needs the state without a user folder. The folder is
    // registered before Create, and a failed assertion leaves only this helper, not the calling
    // test.
    void MakeUserFolder() {
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mUser);
        UserSpaceLocations::RegisterUserLocation(mUser.Get());
        UserSpaceLocations::Create();
    }
    // Pumps updates on the calling thread until the queue is idle. On a timeout the failure is
    // recorded, but the calling test goes on to its own checks.
    static void RunAll() {
        const bool done = WaitUntil([] {
            UserSpaceLocations::Update();
            if (UserSpaceLocations::IsBusy()) return false;
            // Being idle once is not enough: this further update may start follow-up work, and
            // then the wait goes on.
            UserSpaceLocations::Update();
            return !UserSpaceLocations::IsBusy();
        });
        if (!done) FAIL() << "the transfers never finished";
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser;
    ScriptedBackend mBackend;
};

// A refused manifest must leave the entries of the previous one in place, which is why the table
// loop starts each location with an entry named "kept".
TEST_F(CloudSyncTest, ManifestsAreTakenWholeOrNotAtAll) {
    // The first record fills the known fields and can be downloaded. The second has just an upload
    // address and an unknown field "extra", which must be skipped rather than refused.
    const std::string good = std::string(R"([{"filename":"prefs.prop","hash":"","prevhash":"","serverhash":")") +
                              kAbcDigest + R"(","serversize":3,"state":1,"filetime":5,"downloadurl":"https://x/p"},)" +
                              R"({"filename":"save1.bundle","uploadurl":"https://x/s","extra":[1,2]}])";
    const struct {
        const char* what;
        std::string text;
        const char* error; // empty: accepted
    } cases[] = {
        {"good", good, ""},
        {"empty list", "[]", ""},
        {"folder in the name", R"([{"filename":"../prefs.prop"}])", "plain file name"},
        {"back-slash in the name", R"([{"filename":"a\\b"}])", "plain file name"},
        {"dot-dot as the name", R"([{"filename":".."}])", "plain file name"},
        {"no name", R"([{"hash":""}])", "plain file name"},
        {"over-long name", "[{\"filename\":\"" + std::string(300, 'a') + "\"}]", "plain file name"},
        {"server digest too short", R"([{"filename":"a","serverhash":"900150983cd24fb0"}])", "32 hexadecimal"},
        {"digest not hexadecimal", R"([{"filename":"a","hash":"zz0150983cd24fb0d6963f7d28e17f72"}])", "32 hexadecimal"},
        {"name as a number", R"([{"filename":7}])", "text field"},
        {"negative size", R"([{"filename":"a","serversize":-1}])", "number field"},
        {"state out of range", R"([{"filename":"a","state":9}])", "\"state\""},
        {"listed twice", R"([{"filename":"a"},{"filename":"a"}])", "twice"},
        {"record not an object", R"([{"filename":"a"},"b"])", "entry 1: not an object"},
        {"not an array", R"({"filename":"a"})", "not an array"},
        {"truncated", good.substr(0, good.size() / 2), "not JSON"},
        {"empty text", "", "not JSON"},
    };
    for (const auto& c : cases) {
        Location location;
        Entry kept;
        kept.mFileName = "kept";
        location.mManifest.push_back(kept);
        String error;
        const bool ok = CloudSync::ReadManifest(location, c.text.data(), c.text.size(), error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.what;
        if (!ok) {
            // Matching a fragment ties the refusal to its cause, so a case that fails for some
            // other reason is noticed.
            EXPECT_NE(std::string(error.c_str()).find(c.error), std::string::npos) << c.what << ": " << error.c_str();
            ASSERT_EQ(location.mManifest.size(), 1u) << c.what;
            EXPECT_EQ(location.mManifest[0].mFileName, String("kept")) << c.what;
        }
    }

    Location location;
    String error;
    ASSERT_TRUE(CloudSync::ReadManifest(location, good.data(), good.size(), error));
    ASSERT_EQ(location.mManifest.size(), 2u);
    const Entry& prefs = location.mManifest[0];
    EXPECT_EQ(prefs.mServerHash, String(kAbcDigest));
    EXPECT_EQ(prefs.mServerSize, 3u);
    EXPECT_EQ(prefs.mState, Entry::eChanged);
    EXPECT_EQ(prefs.mFileTime, 5);
    // The action follows from the address given: a downloadurl makes a download, an uploadurl an
    // upload.
    EXPECT_EQ(prefs.mAction, Entry::eDownload);
    EXPECT_EQ(location.mManifest[1].mAction, Entry::eUpload);
}

TEST_F(CloudSyncTest, NoLocationsWithoutAUserFolder) {
    EXPECT_FALSE(CloudSync::CreateLocations());
    EXPECT_FALSE(CloudSync::Exists());
    EXPECT_EQ(CloudSync::GetLocation(Location::eUserDataSync), nullptr);
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol(CloudSync::kUserSpaceName)));
    // Destroying what was never created must do no harm; TearDown then does it a second time.
    CloudSync::DestroyLocations();
}

TEST_F(CloudSyncTest, DownloadLandsInTheCloudSpaceOnlyWhenItsDigestMatches) {
    MakeUserFolder();
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), mUser);
    ASSERT_TRUE(CloudSync::CreateLocations());
    Ptr<ResourceConcreteLocation> space = ResourceConcreteLocation::FindByName(Symbol(CloudSync::kUserSpaceName));
    ASSERT_TRUE(space);
    // While the cloud locations exist the cloud space stands in as the user directory; destroying
    // them gives the plain folder back, as the end of this test checks.
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), space);
    for (int32_t kind = 0; kind < 4; ++kind) {
        ASSERT_NE(CloudSync::GetLocation(kind), nullptr);
        EXPECT_EQ(CloudSync::GetLocation(kind)->mKind, kind);
    }
    EXPECT_EQ(CloudSync::GetLocation(Location::eContentDlc)->mName, String("contentdlc"));
    Location& sync = *CloudSync::GetLocation(Location::eUserDataSync);
    // The record for idle.prop has no address, so it queues nothing and QueueTransfers answers 1
    // for two records.
    const std::string manifest = std::string(R"([{"filename":"prefs.prop","serverhash":")") + kAbcDigest +
                                 R"(","serversize":3,"downloadurl":"https://x/prefs"},{"filename":"idle.prop"}])";

    // The intact case has to stay last: the failing cases expect no cloud/prefs.prop, and the
    // checks after the loop need the file it leaves. "abd" has the right size of 3, so its digest
    // alone gives it away.
    const struct {
        const char* what;
        std::string bytes;
        const char* result;
    } cases[] = {{"corrupted", "abd", "ParseError"}, {"empty", "", "FileMissing"}, {"intact", "abc", ""}};
    for (const auto& c : cases) {
        String error;
        // Reading the manifest afresh clears what the previous case changed in the entries.
        ASSERT_TRUE(CloudSync::ReadManifest(sync, manifest.data(), manifest.size(), error)) << error.c_str();
        mBackend.mBytes = c.bytes;
        mBackend.mCalls.clear();
        gResults.clear();
        EXPECT_EQ(CloudSync::QueueTransfers(sync, &Completed, nullptr), 1u) << c.what;
        RunAll();
        // The download goes to a file named after the digest and takes its real name after the
        // check, so a bad one never appears as prefs.prop.
        EXPECT_EQ(mBackend.mCalls, (std::vector<std::string>{std::string("down https://x/prefs ") + kAbcDigest})) << c.what;
        EXPECT_EQ(gResults, (std::vector<std::string>{std::string("prefs.prop:") + c.result + ":userdatasync"})) << c.what;
        const bool ok = std::string(c.result).empty();
        EXPECT_EQ(mFolder.Has("cloud/prefs.prop"), ok) << c.what;
        EXPECT_FALSE(mFolder.Has(std::string("cloud/") + kAbcDigest)) << c.what << ": no unchecked file is left";
        EXPECT_FALSE(mFolder.Has("prefs.prop")) << c.what << ": the user's own folder is not written";
        if (ok) {
            EXPECT_EQ(mFolder.Read("cloud/prefs.prop"), "abc");
            EXPECT_EQ(sync.mManifest[0].mHash, String(kAbcDigest));
        }
    }
    // The refresh compares entries with the disk: prefs.prop keeps the hash of its file, while
    // idle.prop was never fetched and turns to deleted.
    CloudSync::RefreshManifest(sync);
    EXPECT_EQ(sync.mManifest[0].mHash, String(kAbcDigest));
    EXPECT_EQ(sync.mManifest[1].mState, Entry::eDeleted) << "listed but absent";

    // The local reference goes first, because the location must no longer be found by name after
    // DestroyLocations.
    space = nullptr;
    CloudSync::DestroyLocations();
    EXPECT_FALSE(CloudSync::Exists());
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol(CloudSync::kUserSpaceName)));
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), mUser);
    EXPECT_EQ(mFolder.Read("cloud/prefs.prop"), "abc") << "the files stay for the next run";
}

} // namespace
