/*
 * Runs a cloud sync manager end to end in a temporary folder, with both network sides replaced: a
 * sender function records outgoing requests, and a backend plays the file transfers from a
 * scripted string. A typical test starts a sync, queues an answer, pumps the transfers and
 * compares the completion reports, the backend's calls and the files on disk. The callbacks are
 * plain functions, so what they record goes into globals that the fixture empties around each
 * test. The manager and its locations are process-wide, which makes the order of set-up and
 * tear-down matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"
#include "../resource/TestFolder.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/ResourceDirectory_CloudSync.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace cloudsyncmanagertest {

using Manager = NetworkCloudSyncFileManager;
using Entry = UserSpaceLocations::CloudFileInfo;
using Location = UserSpaceLocations::CloudLocation;

// MD5 of the three bytes "abc", the content most tests write or serve, so a digest the manager
// computes over a file can be compared with a literal.
const char* const kAbcDigest = "900150983cd24fb0d6963f7d28e17f72";

// Records what the manager sends; the test answers in its place.
std::vector<std::string> gSent;
// Owns a heap String for each request not yet answered. Whoever takes an entry out must delete it:
// AnswerWith does so for the request it answers, TearDown for those left over.
std::vector<String*> gContexts;
// Returning true leaves the request in flight until the test queues an answer, which is what lets
// a test probe the manager in between. The cast back is valid only as long as the manager passes a
// String as the context.
bool Send(const String& body, void* context) {
    gSent.push_back(body.c_str());
    gContexts.push_back(static_cast<String*>(context));
    return true;
}

// One "location:error:result" text for each completed sync. An empty error leaves two colons side
// by side, as in "saves::true".
std::vector<std::string> gReports;
// Appends without a lock, so it relies on being called from the thread that runs Update or
// Shutdown and not from one that merely queues an answer.
void Completed(Location* location, const String& error, bool result, void*) {
    gReports.push_back(std::string(location->mName.c_str()) + ":" + error.c_str() + ":" + (result ? "true" : "false"));
}

// Serves every download with the scripted bytes and records every call.
class ScriptedBackend final : public UserSpaceLocations::TransferBackend {
public:
    // Served for whatever address is asked for. When it is empty, a download reports success
    // without writing a byte.
    std::string mBytes;
    // Entries read "up file address" or "down address", in the order the manager made the calls.
    std::vector<std::string> mCalls;
    // Doesn't touch the file, so a test of an upload proves only which name and address were
    // handed over.
    bool Upload(ResourceConcreteLocation*, const String& fileName, const String& url, uint64_t,
                UserSpaceLocations::ProgressWrapperFn, void*, String&) override {
        mCalls.push_back("up " + std::string(fileName.c_str()) + " " + url.c_str());
        return true;
    }
    // Writes into the space and target name the manager chose, and compares neither length nor
    // digest. A test can therefore serve wrong bytes and watch how the manager judges them.
    bool Download(const String& url, ResourceConcreteLocation* space, const String& target, uint64_t,
                  UserSpaceLocations::ProgressWrapperFn, void*, String&) override {
        mCalls.push_back("down " + std::string(url.c_str()));
        Ptr<DataStream> out = ResourceConcreteLocation::OpenResourceStream(space, target, eResourceAccess_ReadWrite);
        if (!out) return false;
        DataStreamOp op;
        op.mpBuffer = mBytes.data();
        op.mSize = uint32_t(mBytes.size());
        return mBytes.empty() || out->Write(op);
    }
};

// Takes the count apart from the list so that a test can make the two disagree. The files are
// comma-joined objects without brackets, and an empty text leaves out the "files" member
// altogether instead of giving an empty array. The fixed 3 for errors lets a test see whether that
// field was applied before a later part of the answer failed.
std::string Answer(const std::string& location, const std::string& files, int numFiles,
                   const std::string& status = "success", const std::string& type = "userdatastore") {
    return "{\"location\":\"" + location + "\",\"status\":\"" + status + "\",\"errors\":3,\"conflicts\":4," +
           "\"numfiles\":" + std::to_string(numFiles) + ",\"type\":\"" + type + "\"" +
           (files.empty() ? "" : ",\"files\":[" + files + "]") + "}";
}

class CloudSyncManagerTest : public ::testing::Test {
protected:
    // The backend and the sender are in place before the manager starts, and the records are
    // cleared last, so nothing from start-up counts in a test. A failed ASSERT here skips the test
    // body, but GoogleTest still runs TearDown.
    void SetUp() override {
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(Manager::kCloudUserName),
                                                                 String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mUser);
        // The save folder is also the user space here, as on a machine without a cloud content folder.
        mUserSpace = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Path().c_str()),
                                                                      false);
        ASSERT_TRUE(mUserSpace);
        UserSpaceLocations::RegisterUserLocation(mUserSpace.Get());
        UserSpaceLocations::Create();
        UserSpaceLocations::SetTransferBackend(&mBackend);
        Manager::SetSender(&Send);
        ASSERT_TRUE(Manager::Initialize());
        gSent.clear();
        gReports.clear();
    }
    // The manager goes first, because its shutdown reports unfinished syncs through the callbacks
    // and may still have transfers with the backend. The location pointers are let go before the
    // resource system closes. Some tests have already shut the manager down, so a second Shutdown
    // must do no harm.
    void TearDown() override {
        Manager::Shutdown();
        // Requests that a test left unanswered still have their contexts here.
        for (String* context : gContexts) delete context;
        gContexts.clear();
        Manager::SetSender(nullptr);
        UserSpaceLocations::Destroy();
        UserSpaceLocations::SetTransferBackend(nullptr);
        mUser = nullptr;
        mUserSpace = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
    }
    // A file put in place behind the folder's back, as another program would.
    void Write(const std::string& name, const std::string& bytes) {
        mFolder.Write(name, bytes);
        // The directory object keeps its own listing, so a file written straight to disk has to be
        // picked up by a refresh before the manager is asked about it.
        static_cast<ResourceConcreteLocation_Directory*>(mUser.Get())->GetDirectory()->Refresh();
        // Content has a second directory object over "Net/", with a listing of its own. It is
        // looked up each time because it goes away when the manager shuts down.
        if (Ptr<ResourceConcreteLocation> space = ResourceConcreteLocation::FindByName(Symbol(Manager::kCloudUserSpaceName)))
            static_cast<ResourceConcreteLocation_Directory*>(space.Get())->GetDirectory()->Refresh();
    }
    // One idle reading is not taken as the end: another Update runs and must leave the transfers
    // idle too, so work that begins when a batch finishes is waited for as well. FAIL returns from
    // this function only, and the calling test carries on to its own checks.
    static void RunTransfers() {
        const bool done = WaitUntil([] {
            UserSpaceLocations::Update();
            if (UserSpaceLocations::IsBusy()) return false;
            UserSpaceLocations::Update();
            return !UserSpaceLocations::IsBusy();
        });
        if (!done) FAIL() << "the transfers never finished";
    }
    // Answers the request in flight as the service would and lets the main thread apply it.
    static void AnswerWith(const std::string& name, const std::string& text, bool hasDocument = true) {
        // Needs a request that was really sent. If there is none, the function returns with
        // nothing queued, and the caller's later checks fail too.
        ASSERT_FALSE(gContexts.empty());
        // The newest context belongs to the request being answered, since the tests keep no more
        // than one in flight at a time.
        String* context = gContexts.back();
        gContexts.pop_back();
        delete context;
        // Queuing only stores the answer; the Update that follows applies it on this thread. When
        // this function returns, the sync has either made its report or set its transfers running.
        Manager::QueueAnswer(String(name.c_str()), hasDocument, String(), String(text.c_str()));
        Manager::Get()->Update();
    }

    // Declared first and so destroyed last, after the pointers to the locations that lie in it.
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser;
    Ptr<ResourceConcreteLocation> mUserSpace;
    // The transfer code holds a plain pointer to this member, which TearDown takes back before the
    // fixture dies.
    ScriptedBackend mBackend;
};

// Covers the request's exact text, the refusals that must send nothing, and the escaping of
// awkward names. "notes.txt" doesn't match the pattern, so the request lists one file of three
// bytes.
TEST_F(CloudSyncManagerTest, TheRequestReportsEveryKeptFileInNameOrder) {
    Write("a.save", "abc");
    Write("notes.txt", "not a save");
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    // The name alone decides: the call fails although its patterns differ from the first one's.
    EXPECT_FALSE(manager.AddLocation("saves", Location::eUserDataStore, {})) << "a second location of the name";
    ASSERT_TRUE(manager.StartSync("saves", &Completed, nullptr, nullptr, nullptr));
    ASSERT_EQ(gSent.size(), 1u);
    // No earlier sync is recorded for the file, so its previous time and digest are zero and
    // empty, and its state is "new".
    EXPECT_EQ(gSent[0], std::string("{\"saves\":{\"action\":\"Sync\",\"request\":{\"type\":\"userdatastore\","
                                    "\"location\":\"saves\",\"files\":[{\"filename\":\"a.save\",\"hash\":\"") +
                            kAbcDigest + "\",\"size\":3,\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"\","
                                         "\"state\":\"new\"}]}}}");
    // No answer has been queued, so the first request still holds the location. The refusal comes
    // before the sender is reached, and the count of sent requests stays at one.
    EXPECT_FALSE(manager.StartSync("saves", &Completed, nullptr, nullptr, nullptr))
        << "a second sync while the first request is in flight";
    EXPECT_EQ(gSent.size(), 1u);
    EXPECT_FALSE(manager.StartSync("nowhere", &Completed, nullptr, nullptr, nullptr));

    // Names the service may not know how to read still travel intact.
    Location odd;
    odd.mName = "q\"\\";
    odd.mKind = Location::eContentDlc;
    // Indexing makes a default record, which is why size and times come out as 0 and the state as
    // "new". The names go in as tab, newline, control byte and must come out sorted by byte value:
    // 0x01, then "n", then "t".
    odd.mFiles["tab\there"].mFileName = "tab\there";
    odd.mFiles["nl\nx"].mFileName = "nl\nx";
    odd.mFiles["\x01\xc3\xa9"].mFileName = "\x01\xc3\xa9";
    odd.mFiles["\x01\xc3\xa9"].mState = Entry::eUnchanged;
    String text;
    Manager::BuildSyncRequest(odd, text);
    EXPECT_EQ(std::string(text.c_str()),
              "{\"action\":\"Sync\",\"request\":{\"type\":\"contentdlc\",\"location\":\"q\\\"\\\\\",\"files\":["
              "{\"filename\":\"\\u0001\xc3\xa9\",\"hash\":\"\",\"size\":0,\"filetime\":0,\"prevfiletime\":0,"
              "\"prevhash\":\"\",\"state\":\"unchanged\"},"
              "{\"filename\":\"nl\\nx\",\"hash\":\"\",\"size\":0,\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"\","
              "\"state\":\"new\"},"
              "{\"filename\":\"tab\\there\",\"hash\":\"\",\"size\":0,\"filetime\":0,\"prevfiletime\":0,"
              "\"prevhash\":\"\",\"state\":\"new\"}]}}");
}

// Calls the parser directly, so no transfer starts. The errors column shows how far an answer got:
// -1 means it was turned down over its syntax, status or location name before anything was
// applied, while 3 together with a rejection means a later test failed, such as the kind, the file
// count or a field of the wrong type.
TEST_F(CloudSyncManagerTest, AnswersAreCheckedInOrderAndUnsafeFilesAreRefused) {
    const std::string abc = kAbcDigest;
    // A download that lacks only its address; the rows add one, so the address is all that
    // separates a good download from a bad one.
    const std::string download = "\"action\":\"download\",\"serverhash\":\"" + abc + "\",\"serversize\":3";
    // A bad action, address or digest keeps the answer and marks the file's record as an error,
    // while a bad name keeps the answer but makes no record. The depth rows count the outer
    // object, the list and the file object as three levels: 61 more arrays reach 64 and pass,
    // while 64 more reach 67 and fail. The over-long name has 252 + 5 = 257 characters.
    const struct {
        const char* what;
        std::string text;
        bool accepted;
        int32_t errors;  // -1: untouched
        // A count that doesn't match leaves no record at all, even for entries that were fine by
        // themselves.
        int32_t action;  // of "a.save"; -1: no record
        bool refused;    // the location waits as in a conflict
    } cases[] = {
        {"no files", Answer("saves", "", 0), true, 3, -1, false},
        {"one download", Answer("saves", "{\"filename\":\"a.save\"," + download + ",\"downloadurl\":\"https://h/a\"}", 1),
         true, 3, Entry::eDownload, false},
        {"one more than counted", Answer("saves", "{\"filename\":\"a.save\"},{\"filename\":\"b.save\"}", 1), false, 3, -1, false},
        {"one less than counted", Answer("saves", "{\"filename\":\"a.save\",\"action\":\"upload\"}", 2), false, 3, -1, false},
        {"status in other case", Answer("saves", "", 0, "Success"), false, -1, -1, false},
        {"status with a space", Answer("saves", "", 0, "success "), false, -1, -1, false},
        {"location in other case", Answer("Saves", "", 0), false, -1, -1, false},
        {"unknown kind", Answer("saves", "", 0, "success", "savesync"), false, 3, -1, false},
        {"unknown action", Answer("saves", "{\"filename\":\"a.save\",\"action\":\"shred\"}", 1), true, 3, Entry::eError, false},
        {"no action", Answer("saves", "{\"filename\":\"a.save\"}", 1), true, 3, Entry::eError, false},
        {"plain address", Answer("saves", "{\"filename\":\"a.save\"," + download + ",\"downloadurl\":\"http://h/a\"}", 1),
         true, 3, Entry::eError, false},
        {"short server digest", Answer("saves", "{\"filename\":\"a.save\",\"action\":\"download\",\"serverhash\":\"9001\"}", 1),
         true, 3, Entry::eError, false},
        {"download without digest", Answer("saves", "{\"filename\":\"a.save\",\"action\":\"download\"}", 1), true, 3,
         Entry::eError, false},
        {"climbing name", Answer("saves", "{\"filename\":\"../a.save\",\"action\":\"delete\"}", 1), true, 3, -1, true},
        {"folder in the name", Answer("saves", "{\"filename\":\"x/a.save\",\"action\":\"delete\"}", 1), true, 3, -1, true},
        {"name the location does not keep", Answer("saves", "{\"filename\":\"prefs.prop\",\"action\":\"delete\"}", 1),
         true, 3, -1, true},
        {"over-long name", Answer("saves", "{\"filename\":\"" + std::string(252, 'a') + ".save\",\"action\":\"delete\"}", 1),
         true, 3, -1, true},
        {"escaped NUL in the name", Answer("saves", "{\"filename\":\"a.save\\u0000.x\",\"action\":\"delete\"}", 1), false,
         -1, -1, false},
        {"name as a number", Answer("saves", "{\"filename\":7}", 1), false, 3, -1, false},
        {"not JSON", "{\"location\":", false, -1, -1, false},
        {"nested past 64", Answer("saves", "{\"filename\":\"a.save\",\"x\":" + std::string(64, '[') + std::string(64, ']') + "}", 1),
         false, -1, -1, false},
        {"nested to 64", Answer("saves", "{\"filename\":\"a.save\",\"action\":\"noaction\",\"x\":" + std::string(61, '[') +
                                             std::string(61, ']') + "}", 1),
         true, 3, Entry::eNoAction, false},
    };
    Manager& manager = *Manager::Get();
    for (const auto& c : cases) {
        // Makes the location for the first row. For later rows the name is taken, the call returns
        // false, and the same location is used again after the resets below.
        manager.AddLocation("saves", Location::eUserDataSync, {"*.save"});
        Location& location = *manager.FindLocation("saves");
        // A value no row's answer carries, so an untouched field can be told from one set to 3.
        location.mErrors = -1;
        // A conflict raised by the row before would otherwise still show in this row's conflict
        // text.
        location.mFlags = 0;
        location.mFiles.clear();
        EXPECT_EQ(Manager::ParseSyncAnswer(location, c.text.data(), c.text.size()), c.accepted) << c.what;
        EXPECT_EQ(location.mErrors, c.errors) << c.what << ": applied before the failing test";
        // The location starts as eUserDataSync and the answers say "userdatastore", so this proves
        // that an accepted answer changes the kind.
        if (c.accepted) { EXPECT_EQ(location.mKind, Location::eUserDataStore) << c.what; }
        const auto file = location.mFiles.find("a.save");
        EXPECT_EQ(file == location.mFiles.end() ? -1 : file->second.mAction, c.action) << c.what;
        if (c.action == -1 && c.accepted) { EXPECT_TRUE(location.mFiles.empty()) << c.what << ": no record is made"; }
        // Both outcomes put the location in conflict: a refused name, which leaves no record, and
        // a record that ended as eError. An answer that is rejected as a whole causes none.
        EXPECT_EQ(manager.GetConflictText("saves") == "Conflict", c.refused || c.action == Entry::eError) << c.what;
        // Undoes the change of kind, so the next row has to make it again.
        location.mKind = Location::eUserDataSync;
        location.mFiles.clear();
    }
}

// Runs five answers in turn through one location and its folder. The one that moves files comes
// last, because it deletes "old.save" and adds "b.save".
TEST_F(CloudSyncManagerTest, ASyncEndsWithTheRightReportAndManifest) {
    Write("a.save", "abc");
    Write("old.save", "gone soon");
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    const std::string noAction = "{\"filename\":\"a.save\",\"action\":\"noaction\"}";
    const std::string conflict = "{\"filename\":\"a.save\",\"action\":\"conflict\"}";
    // Asks for one upload, one download and one deletion, so a single sync covers each kind of
    // change.
    const std::string moves = "{\"filename\":\"a.save\",\"action\":\"upload\",\"uploadurl\":\"https://h/up\"},"
                              "{\"filename\":\"b.save\",\"action\":\"download\",\"serverhash\":\"" +
                              std::string(kAbcDigest) + "\",\"serversize\":3,\"downloadurl\":\"https://h/b\"},"
                              "{\"filename\":\"old.save\",\"action\":\"delete\"}";
    // The flag that ends a report is not a mark of success: a sync with nothing to do ends with no
    // error and false, while a conflict ends with ProcessError and true. A manifest is expected
    // only where the error is empty.
    const struct {
        const char* what;
        std::string answer;
        bool hasDocument;
        const char* report;
        const char* manifest;  // the file written, or empty for none
    } cases[] = {
        {"no document", "", false, "saves:NoDocument:false", ""},
        {"unparsable", "{", true, "saves:ParseError:false", ""},
        {"only noaction", Answer("saves", noAction, 1), true, "saves::false", "saves.mft"},
        {"a conflict", Answer("saves", conflict, 1), true, "saves:ProcessError:true", ""},
        {"moves", Answer("saves", moves, 3), true, "saves::true", "saves.mft"},
    };
    for (const auto& c : cases) {
        // Clears both manifest files, so one found after the sync was written by this case.
        std::filesystem::remove(mFolder.Join("saves.mft"));
        std::filesystem::remove(mFolder.Join("saves.mft.updated"));
        Location& location = *manager.FindLocation("saves");
        location.mFlags = 0;
        gReports.clear();
        mBackend.mBytes = "abc";
        // Cleared for each case, so the check after the loop sees the last case's calls alone.
        mBackend.mCalls.clear();
        ASSERT_TRUE(manager.StartSync("saves", &Completed, nullptr, nullptr, nullptr)) << c.what;
        AnswerWith("saves", c.answer, c.hasDocument);
        // Only the answer with moves gets here; the others have made their report by the time
        // AnswerWith returns.
        if (location.mFlags & Location::eTransfersRunning) {
            EXPECT_FALSE(manager.StartSync("saves", &Completed, nullptr, nullptr, nullptr))
                << c.what << ": no sync while transfers run";
            EXPECT_TRUE(gReports.empty()) << c.what << ": the report waits for the transfers";
            RunTransfers();
        }
        // Comparing the whole list also catches a sync that reports twice.
        EXPECT_EQ(gReports, std::vector<std::string>{c.report}) << c.what;
        EXPECT_EQ(mFolder.Has("saves.mft"), std::string(c.manifest) == "saves.mft") << c.what;
        if (mFolder.Has("saves.mft")) {
            const std::string kept = std::regex_replace(c.answer, std::regex(",\"(upload|download)url\":\"[^\"]*\""), "");
            EXPECT_EQ(mFolder.Read("saves.mft"), "{\"patterns\":[\"*.save\"]," + kept.substr(1))
                << c.what << ": the answer without its addresses, after the location's patterns";
        }
        // The ".updated" file must not outlast a sync, whether it ended well or badly.
        EXPECT_FALSE(mFolder.Has("saves.mft.updated")) << c.what;
        location.mFiles.erase("b.save");
    }
    // The download comes first although the answer lists the upload before it. The deletion needs
    // no call to the backend.
    EXPECT_EQ(mBackend.mCalls, (std::vector<std::string>{"down https://h/b", "up a.save https://h/up"}));
    EXPECT_EQ(mFolder.Read("b.save"), "abc");
    EXPECT_FALSE(mFolder.Has("old.save"));
}

TEST_F(CloudSyncManagerTest, AnEmptyManifestIsDeletedWhenRead) {
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    // A file of zero length gives no text, so the read returns false. It also removes the file,
    // which would otherwise be met again at the next start.
    Write("saves.mft", "");
    String text;
    EXPECT_FALSE(manager.ReadManifest(*manager.FindLocation("saves"), text));
    EXPECT_FALSE(mFolder.Has("saves.mft"));
}

} // namespace cloudsyncmanagertest

namespace cloudsyncmanagertest {

// Content is downloaded under its digest's name inside "Net/" and takes the place of the old file
// only after it has been checked. A failed download must leave the old copy readable and no partly
// checked file behind.
TEST_F(CloudSyncManagerTest, AContentDownloadReplacesTheOldCopyOnlyWhenWhole) {
    Write("Net/c.pak", "old");
    Manager& manager = *Manager::Get();
    // A content location takes any name without patterns, whereas a user data location with an
    // empty list would hold no file.
    ASSERT_TRUE(manager.AddLocation("dlc", Location::eContentDlc, {}));
    const std::string answer = Answer("dlc",
                                      "{\"filename\":\"c.pak\",\"action\":\"download\",\"serverhash\":\"" +
                                          std::string(kAbcDigest) + "\",\"serversize\":3,\"downloadurl\":\"https://h/c\"}",
                                      1, "success", "contentdlc");
    // "abd" has the right length but the wrong digest, "ab" is one byte short, and the empty text
    // writes nothing although the backend reports success. The good bytes come last because each
    // earlier row expects "old" to be still in place.
    const struct {
        const char* served;
        const char* report;
        const char* kept;
    } cases[] = {{"abd", "dlc:ParseError:false", "old"}, {"ab", "dlc:ParseError:false", "old"},
                 {"", "dlc:FileMissing:false", "old"}, {"abc", "dlc::true", "abc"}};
    for (const auto& c : cases) {
        gReports.clear();
        mBackend.mBytes = c.served;
        // Wipes the state that the failed sync before it left on the location.
        manager.FindLocation("dlc")->mFlags = 0;
        ASSERT_TRUE(manager.StartSync("dlc", &Completed, nullptr, nullptr, nullptr)) << c.served;
        AnswerWith("dlc", answer);
        RunTransfers();
        EXPECT_EQ(gReports, std::vector<std::string>{c.report}) << c.served;
        EXPECT_EQ(mFolder.Read("Net/c.pak"), c.kept) << c.served;
        EXPECT_FALSE(mFolder.Has(std::string("Net/") + kAbcDigest)) << c.served << ": no unchecked file is left";
        EXPECT_FALSE(mFolder.Has("c.pak")) << c.served << ": content stays out of the save folder";
    }
}

} // namespace cloudsyncmanagertest

namespace cloudsyncmanagertest {

// Counts how a sync ended for its progress share.
struct ProgressShare {
    int mFinished = 0;
    int mSteps = 0;
};
// Each call adds to exactly one of the two counters, so a sync that announces its end twice shows
// up as 2 in mFinished.
bool CountProgress(Location*, bool finished, int64_t, int64_t, void* userData) {
    auto* share = static_cast<ProgressShare*>(userData);
    ++(finished ? share->mFinished : share->mSteps);
    return false;
}

// A requester waits for one final progress call and one completion, and shutdown must deliver
// both, whether the sync is still waiting for its answer or already moving files.
TEST_F(CloudSyncManagerTest, ASyncCutShortByShutdownStillEndsOnceForItsRequester) {
    const std::string answer = Answer("dlc",
                                      "{\"filename\":\"c.pak\",\"action\":\"download\",\"serverhash\":\"" +
                                          std::string(kAbcDigest) + "\",\"serversize\":3,\"downloadurl\":\"https://h/c\"}",
                                      1, "success", "contentdlc");
    const struct {
        const char* when;
        bool answered;
    } cases[] = {{"while the request is in flight", false}, {"while the transfers run", true}};
    for (const auto& c : cases) {
        gReports.clear();
        mBackend.mBytes = "abc";
        Manager& manager = *Manager::Get();
        ASSERT_TRUE(manager.AddLocation("dlc", Location::eContentDlc, {})) << c.when;
        // Lives through the Shutdown below, which is where the last progress call arrives.
        ProgressShare share;
        ASSERT_TRUE(manager.StartSync("dlc", &Completed, nullptr, &CountProgress, &share)) << c.when;
        if (c.answered) {
            AnswerWith("dlc", answer);
            // Nothing pumps the transfers after the answer, so the download is still open here.
            // Without this check the second case could pass without having interrupted anything.
            ASSERT_TRUE(manager.FindLocation("dlc")->mFlags & Location::eTransfersRunning) << c.when;
        }
        Manager::Shutdown();
        EXPECT_EQ(share.mFinished, 1) << c.when;
        EXPECT_EQ(gReports, std::vector<std::string>{"dlc:Cancelled:false"}) << c.when;
        // Starts everything again for the next case and for TearDown. The sender and the backend
        // stay as SetUp gave them, and the location is gone, so adding "dlc" succeeds a second
        // time.
        UserSpaceLocations::Create();
        ASSERT_TRUE(Manager::Initialize()) << c.when;
    }
}

// Erasing forgets the location and its manifests for each kind, but the files themselves go only
// with eContentDlc, since the others may be a player's saves or an installed patch.
TEST_F(CloudSyncManagerTest, EraseDeletesFilesOnlyForDownloadableContent) {
    const struct {
        int32_t kind;
        bool filesKept;
    } cases[] = {{Location::eUserDataSync, true}, {Location::eUserDataStore, true},
                 {Location::eContentPatch, true}, {Location::eContentDlc, false}};
    Manager& manager = *Manager::Get();
    for (const auto& c : cases) {
        // Saves live in the save folder, content in its "Net/" folder.
        const std::string folder = c.kind >= Location::eContentPatch ? "Net/" : "";
        Write(folder + "x.save", "abc");
        Write(folder + "y.save", "de");
        Write("loc.mft", "{}");
        Write("loc.mft.updated", "{}");
        ASSERT_TRUE(manager.AddLocation("loc", c.kind, {"*.save"})) << c.kind;
        Location& location = *manager.FindLocation("loc");
        // The records are made by hand, so both files count whether or not AddLocation found them.
        location.mFiles["x.save"].mFileName = "x.save";
        location.mFiles["y.save"].mFileName = "y.save";
        // 3 bytes of "abc" plus 2 bytes of "de".
        EXPECT_EQ(manager.GetLocalSize("loc"), 5) << c.kind;
        // Set by hand to look like a sync in progress. Erase has to refuse, and clearing the flags
        // is enough to let it through.
        location.mFlags |= Location::eTransfersRunning;
        EXPECT_FALSE(manager.Erase("loc")) << c.kind << ": transfers point into its records";
        location.mFlags = 0;
        // The reference taken above must not be used after this call, since the location is no
        // longer held by the manager.
        EXPECT_TRUE(manager.Erase("loc")) << c.kind;
        EXPECT_FALSE(manager.HasLocation("loc")) << c.kind;
        EXPECT_EQ(mFolder.Has(folder + "x.save") && mFolder.Has(folder + "y.save"), c.filesKept) << c.kind;
        // Both manifest files go for each kind, otherwise the next start could bring the erased
        // location back.
        EXPECT_FALSE(mFolder.Has("loc.mft") || mFolder.Has("loc.mft.updated")) << c.kind;
    }
    // An unknown name counts as erased, so a caller needn't ask first whether the location exists.
    EXPECT_TRUE(manager.Erase("nowhere"));
    EXPECT_EQ(manager.GetLocalSize("nowhere"), 0);
}

} // namespace cloudsyncmanagertest

namespace cloudsyncmanagertest {

// Answers arrive on worker threads while the main thread applies them and, last, shuts the manager down.
TEST_F(CloudSyncManagerTest, AnswersFromManyThreadsAreAppliedOnceEachOnTheMainThread) {
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    // No request is sent in this test, so the callback that StartSync would have stored is set by
    // hand. Each queued answer, having no document, then ends in one report.
    manager.FindLocation("saves")->mCompletionFn = &Completed;
    // 4 threads with 200 answers each make 800 reports.
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) Manager::QueueAnswer("saves", false, String(), String());
        });
    // Applies answers while the workers are still adding more, so the queue is filled and drained
    // at the same time. It gives up after a while, and the result is checked only once the threads
    // are joined.
    const bool all = WaitUntil([&] {
        manager.Update();
        return gReports.size() >= size_t(kThreads * kEach);
    });
    // Joined before the checks, because destroying a std::thread that is still joinable ends the
    // program. The extra Update then applies whatever is left, so a doubled answer would push the
    // count above 800.
    for (std::thread& thread : threads) thread.join();
    manager.Update();
    EXPECT_TRUE(all);
    EXPECT_EQ(gReports.size(), size_t(kThreads * kEach));

    // Late answers after shutdown are dropped.
    std::thread late([] {
        // QueueAnswer is static and the thread keeps no pointer to the manager, so the calls stay
        // valid while Shutdown runs and after it. How many answers arrive before it differs from
        // run to run, so their reports aren't counted.
        for (int i = 0; i < kEach; ++i) Manager::QueueAnswer("saves", false, String(), String());
    });
    Manager::Shutdown();
    // Ends the thread before TearDown starts to take down what it might still use.
    late.join();
    EXPECT_EQ(Manager::Get(), nullptr);
}

} // namespace cloudsyncmanagertest

namespace cloudsyncmanagertest {

// Starting the manager makes "Net/" the user space, and shutting it down puts the user's own
// folder back. The second half removes the content space to reach the state where no patch path
// exists.
TEST_F(CloudSyncManagerTest, ContentLivesInTheNetFolderWhichIsThePatchPath) {
    Ptr<ResourceConcreteLocation> space = ResourceConcreteLocation::FindByName(Symbol(Manager::kCloudUserSpaceName));
    ASSERT_TRUE(space);
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), space);
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.Join("Net")));
    auto* folder = static_cast<ResourceConcreteLocation_Directory*>(space.Get())->GetDirectory();
    EXPECT_EQ(Manager::Get()->GetPatchPath(), folder->GetPath());
    // While content lives in the user's own folder there is no patch folder.
    space = nullptr;
    Manager::Shutdown();
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol(Manager::kCloudUserSpaceName)));
    EXPECT_EQ(UserSpaceLocations::GetUserDirectory(), mUserSpace);
    ASSERT_TRUE(Manager::Initialize());
    // Kept as a plain pointer, so that this test holds no reference when the location is deleted.
    ResourceConcreteLocation* made = ResourceConcreteLocation::FindByName(Symbol(Manager::kCloudUserSpaceName)).Get();
    UserSpaceLocations::ShutdownTransfers(); // lets go of the user space
    ResourceLogicalLocation::Delete(made);
    // With the content space deleted, the choice falls back to the user's folder, and the patch
    // path becomes empty.
    UserSpaceLocations::ChooseUserSpace();
    EXPECT_EQ(Manager::Get()->GetPatchPath(), String());
}

// The view shows what the location knows and was not told to delete, and never writes.
TEST_F(CloudSyncManagerTest, AViewShowsTheLocationsFilesReadOnly) {
    Write("a.save", "abc");
    Write("b.save", "gone soon");
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    Location& location = *manager.FindLocation("saves");
    ResourceDirectory_CloudSync* view = Manager::ViewOf(location);
    ASSERT_NE(view, nullptr);
    // The view's path is the save folder with the manifest's name added as if it were a folder.
    // Normalizing the expected text gives both sides the same form.
    EXPECT_EQ(view->GetPath(), ResourceDirectory::NormalizeFolderPath(String((mFolder.Path() + "saves.mft/").c_str())));
    // The file is still on disk, but a pending delete is enough to hide it.
    location.mFiles["b.save"].mAction = Entry::eDelete;
    // A record without a file behind it: the view lists the name, yet opening it gives nothing.
    location.mFiles["missing.save"].mFileName = "missing.save";

    ResourceNameSet names;
    ASSERT_TRUE(view->GetNames(names));
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()), (std::vector<String>{"a.save", "missing.save"}));
    // Being shown depends on the location's records, and opening also needs the file itself.
    // "A.SAVE" finds the record of "a.save", so names are matched without regard to case.
    const struct {
        const char* name;
        bool shown;
        bool opens;
    } cases[] = {{"a.save", true, true}, {"A.SAVE", true, true}, {"b.save", false, false},
                 {"missing.save", true, false}, {"other.save", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(view->Exists(Symbol(c.name)), c.shown) << c.name;
        EXPECT_EQ(view->Open(Symbol(c.name), eResourceAccess_Read, 0) != nullptr, c.opens) << c.name;
    }
    // The same name opened for reading with 0 above, so the access mode here and the nonzero last
    // argument on the next line are what cause the refusals.
    EXPECT_EQ(view->Open(Symbol("a.save"), eResourceAccess_ReadWrite, 0), nullptr);
    EXPECT_EQ(view->Open(Symbol("a.save"), eResourceAccess_Read, 1), nullptr);
    EXPECT_EQ(view->Create("c.save", eResourceAccess_Write), nullptr);
    EXPECT_FALSE(view->Delete(Symbol("a.save")));
    EXPECT_FALSE(view->CopyResource(Symbol("a.save"), "d.save", true));
    // Looks at the disk itself, so a call that reported failure but still changed something would
    // be caught.
    EXPECT_EQ(mFolder.Read("a.save"), "abc");
    EXPECT_FALSE(mFolder.Has("c.save") || mFolder.Has("d.save"));

    // Erasing detaches the view; a location of the same name takes it up again.
    ASSERT_TRUE(manager.Erase("saves"));
    // The view outlives its location, so pointers to it stay usable; while detached it answers
    // that it has nothing.
    EXPECT_TRUE(view->IsDetached());
    names.clear();
    EXPECT_FALSE(view->GetNames(names));
    EXPECT_FALSE(view->Exists(Symbol("a.save")));
    // Taken while the view is detached. An equal count after the location is added again shows
    // that the old view was reused and no second one was made.
    const uint32_t folders = ResourceDirectory::GetCount();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    EXPECT_EQ(Manager::ViewOf(*manager.FindLocation("saves")), view);
    EXPECT_EQ(ResourceDirectory::GetCount(), folders);
    EXPECT_TRUE(view->Exists(Symbol("a.save")));
    Manager::Shutdown();
    EXPECT_TRUE(view->IsDetached());
}

// Start-up rebuilds each location from its manifest and hands its view to the resource framer.
TEST_F(CloudSyncManagerTest, ManifestsRebuildTheirLocationsAtStartUp) {
    Write("a.save", "abc");
    // Puts the patterns in front of the answer, the same form a finished sync leaves on disk.
    Write("saves.mft", "{\"patterns\":[\"*.save\"]," +
                           Answer("saves", "{\"filename\":\"a.save\",\"action\":\"noaction\"}", 1).substr(1));
    Write("dlc.mft", Answer("dlc", "{\"filename\":\"c.pak\",\"action\":\"noaction\"}", 1, "success", "contentdlc"));
    // The closing brace is left out, so this is not valid JSON. The next one is valid but names a
    // location other than its file, so neither of the two names may appear.
    Write("broken.mft", "{\"location\":\"broken\"");
    Write("other.mft", Answer("elsewhere", "", 0));
    Write("empty.mft", "");
    // Only the ".updated" file exists for this name, and that alone must not bring a location
    // back.
    Write("pending.mft.updated", Answer("pending", "", 0));
    Manager::Shutdown();
    // Created before the manager starts, so there is a framer to receive the views during
    // start-up.
    ResourceFramer::Create();
    ASSERT_TRUE(Manager::Initialize());
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.HasLocation("saves"));
    ASSERT_TRUE(manager.HasLocation("dlc"));
    EXPECT_FALSE(manager.HasLocation("broken") || manager.HasLocation("other") || manager.HasLocation("empty") ||
                 manager.HasLocation("elsewhere") || manager.HasLocation("pending"));
    EXPECT_FALSE(mFolder.Has("empty.mft")) << "an empty manifest is deleted when read";
    Location& saves = *manager.FindLocation("saves");
    Location& dlc = *manager.FindLocation("dlc");
    EXPECT_EQ(saves.mKind, Location::eUserDataStore);
    // The kind read from the manifest decides where the files lie: user data in the save folder,
    // downloadable content in "Net/".
    EXPECT_EQ(saves.mLocationName, Symbol(Manager::kCloudUserName));
    EXPECT_EQ(dlc.mKind, Location::eContentDlc);
    EXPECT_EQ(dlc.mLocationName, Symbol(Manager::kCloudUserSpaceName));
    EXPECT_TRUE(saves.mbMounted && dlc.mbMounted);
    const std::vector<ResourceDirectory*> pending = ResourceFramer::GetPendingDirectories();
    EXPECT_NE(std::find(pending.begin(), pending.end(), saves.mpDirectory), pending.end());
    EXPECT_NE(std::find(pending.begin(), pending.end(), dlc.mpDirectory), pending.end());
    EXPECT_EQ(Manager::ViewOf(dlc)->GetPath(),
              ResourceDirectory::NormalizeFolderPath(String((mFolder.Path() + "Net/dlc.mft/").c_str())));
    EXPECT_TRUE(Manager::ViewOf(saves)->Exists(Symbol("a.save")));
    // Mounting twice hands nothing in again.
    const size_t before = ResourceFramer::GetPendingDirectories().size();
    manager.MountAllLocations();
    EXPECT_EQ(ResourceFramer::GetPendingDirectories().size(), before);
    // The manager goes before the framer that was given its views; TearDown's own Shutdown then
    // finds nothing left to do.
    Manager::Shutdown();
    ResourceFramer::Destroy();
}

} // namespace cloudsyncmanagertest

namespace cloudsyncmanagertest {

// Whatever the patterns and the answers say, a location never holds the engine's own files, and an empty list
// of patterns holds nothing.
TEST_F(CloudSyncManagerTest, LocationsHoldOnlyTheirPatternsFilesAndNeverTheEnginesOwn) {
    for (const char* name : {"a.save", "b.txt", "oxcd.prop", "prefs.prop", "elfdl.prop", "old.mft", "log.estore",
                             "log_Page1.epage"})
        Write(name, "abc");
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("all", Location::eUserDataStore, {"*"}));
    ASSERT_TRUE(manager.AddLocation("none", Location::eUserDataStore, {}));
    std::vector<std::string> all;
    // Reads the records before the loop below clears them. The map is sorted by name, so the order
    // of the expected list is fixed.
    for (const auto& [name, file] : manager.FindLocation("all")->mFiles) all.push_back(name.c_str());
    EXPECT_EQ(all, (std::vector<std::string>{"a.save", "b.txt"}));
    EXPECT_TRUE(manager.FindLocation("none")->mFiles.empty());

    // "OXCD.prop" differs from the file on disk only in case and is refused as well. "a.save" is
    // kept by "all" but refused by "none", so there the patterns alone make the difference.
    const struct {
        const char* location;
        const char* file;
        bool kept;
    } cases[] = {{"all", "a.save", true},      {"all", "OXCD.prop", false},     {"all", "prefs.prop", false},
                 {"all", "elfdl.prop", false}, {"all", "all.mft", false},       {"all", "all.mft.updated", false},
                 {"all", "x.estore", false},   {"all", "x_Page2.epage", false}, {"none", "a.save", false}};
    for (const auto& c : cases) {
        Location& location = *manager.FindLocation(c.location);
        location.mFlags = 0;
        location.mFiles.clear();
        const std::string text = Answer(c.location, "{\"filename\":\"" + std::string(c.file) + "\",\"action\":\"delete\"}", 1);
        // A name that is refused doesn't fail the whole answer; it shows up as a conflict on the
        // location.
        EXPECT_TRUE(Manager::ParseSyncAnswer(location, text.data(), text.size())) << c.file;
        // Each row ends in one of two ways: the file has a record and there is no conflict text,
        // or it has no record and there is one.
        EXPECT_EQ(location.mFiles.count(c.file), c.kept ? 1u : 0u) << c.location << " " << c.file;
        EXPECT_EQ(manager.GetConflictText(c.location).empty(), c.kept) << c.location << " " << c.file;
    }

    // An answer may not turn the user's folder into a content location, which would take any name.
    Location& location = *manager.FindLocation("all");
    // Changing between the two user data kinds is allowed, as the answer table further up shows,
    // but a step from user data to content rejects the answer and leaves the kind as it was.
    const std::string content = Answer("all", "{\"filename\":\"x.pak\",\"action\":\"delete\"}", 1, "success", "contentdlc");
    EXPECT_FALSE(Manager::ParseSyncAnswer(location, content.data(), content.size()));
    EXPECT_EQ(location.mKind, Location::eUserDataStore);
}

// A manifest rebuilds its location with the patterns it kept; one without (or with a second list slipped in by
// the service) rebuilds a location that holds no file.
TEST_F(CloudSyncManagerTest, ARebuiltLocationTakesOnlyThePatternsItsManifestKept) {
    Write("a.save", "abc");
    Write("oxcd.prop", "secret");
    const std::string files = "{\"filename\":\"a.save\",\"action\":\"noaction\"},{\"filename\":\"oxcd.prop\",\"action\":\"noaction\"}";
    // Loses its opening brace so that each row can put its own patterns first.
    const std::string answer = Answer("x", files, 2).substr(1);
    // Both files are in the answer, but "oxcd.prop" belongs to the engine, so "everything" still
    // ends with 1. A second list of patterns cancels the first instead of replacing it, and a list
    // with a number in it counts as no list; both leave 0 files.
    const struct {
        const char* name;
        std::string prefix;
        size_t files;
    } cases[] = {{"kept", "\"patterns\":[\"*.save\"],", 1},
                 {"everything", "\"patterns\":[\"*\"],", 1},
                 {"none", "", 0},
                 {"twice", "\"patterns\":[\"*.save\"],\"patterns\":[\"*\"],", 0},
                 {"not texts", "\"patterns\":[7],", 0}};
    for (const auto& c : cases) {
        std::string text = "{" + c.prefix + answer;
        // Swaps the three characters "x", quotes included, for the row's name. A manifest is
        // accepted only if its location matches its file name, so without this no row would bring
        // back a location.
        text.replace(text.find("\"x\""), 3, "\"" + std::string(c.name) + "\"");
        Write(std::string(c.name) + ".mft", text);
    }
    Manager::Shutdown();
    ASSERT_TRUE(Manager::Initialize());
    for (const auto& c : cases) {
        Location* location = Manager::Get()->FindLocation(c.name);
        // Bad patterns cost a location its files but not its existence.
        ASSERT_NE(location, nullptr) << c.name;
        EXPECT_EQ(location->mFiles.size(), c.files) << c.name;
        EXPECT_EQ(location->mFiles.count("oxcd.prop"), 0u) << c.name;
    }
    // The game's patterns, given again, are taken only by a location that kept none.
    Manager& manager = *Manager::Get();
    // The manifest gave this location "*.save", and a wider list from the game must not replace
    // it.
    EXPECT_FALSE(manager.AdoptPatterns("kept", {"*"}));
    EXPECT_EQ(manager.FindLocation("kept")->mPatterns, std::vector<String>{"*.save"});
    EXPECT_TRUE(manager.AdoptPatterns("none", {"*.save"}));
    // Adopting patterns scans the folder at once: "a.save" gets its record without a sync or a
    // restart.
    EXPECT_EQ(manager.FindLocation("none")->mFiles.count("a.save"), 1u);
    EXPECT_FALSE(manager.AdoptPatterns("none", {"*"})) << "once only";
    EXPECT_FALSE(manager.AdoptPatterns("unknown", {"*.save"}));
}

// A save replaced by a link since the answer came would hand over, or overwrite, a file outside the folder.
TEST_F(CloudSyncManagerTest, ALinkInTheFolderIsNeverMoved) {
    Write("outside.txt", "private");
    // Throws where the platform won't create links, which fails the test. The Write that follows
    // refreshes the listing, so the manager meets the link under a name its pattern accepts.
    std::filesystem::create_symlink(mFolder.Join("outside.txt"), mFolder.Join("a.save"));
    Write("b.save", "abc");
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    ASSERT_TRUE(manager.StartSync("saves", &Completed, nullptr, nullptr, nullptr));
    AnswerWith("saves", Answer("saves", "{\"filename\":\"a.save\",\"action\":\"upload\",\"uploadurl\":\"https://h/up\"}", 1));
    // The upload is refused while the answer is applied, so the report is there before any
    // transfer is pumped.
    EXPECT_EQ(gReports, std::vector<std::string>{"saves:ProcessError:true"});
    EXPECT_EQ(manager.GetConflictText("saves"), "Conflict");
    RunTransfers();
    // The backend was not called, so the content behind the link was not handed over under the
    // name "a.save".
    EXPECT_TRUE(mBackend.mCalls.empty());
}

} // namespace cloudsyncmanagertest

namespace cloudsyncmanagertest {

// A download lands under its digest's name first: only a real MD5 digest (hexadecimal, either case) is taken.
TEST_F(CloudSyncManagerTest, OnlyRealDigestsNameADownload) {
    // The bad digests differ from a good one by a single trait where possible: a last character of
    // "g" or "-", or 31 characters instead of 32. A string of 32 letters "z" shows that length
    // alone is not enough.
    const struct {
        std::string hash;
        int32_t action;
    } cases[] = {{kAbcDigest, Entry::eDownload},
                 {"900150983CD24FB0D6963F7D28E17F72", Entry::eDownload},
                 {"900150983cd24fb0d6963f7d28e17f7g", Entry::eError},
                 {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", Entry::eError},
                 {"900150983cd24fb0d6963f7d28e17f7", Entry::eError},
                 {"900150983cd24fb0d6963f7d28e17f7-", Entry::eError},
                 {"", Entry::eError}};
    Manager& manager = *Manager::Get();
    ASSERT_TRUE(manager.AddLocation("dlc", Location::eContentDlc, {}));
    Location& location = *manager.FindLocation("dlc");
    for (const auto& c : cases) {
        location.mFiles.clear();
        const std::string text = Answer("dlc", "{\"filename\":\"c.pak\",\"action\":\"download\",\"serverhash\":\"" + c.hash +
                                                   "\",\"serversize\":3,\"downloadurl\":\"https://h/c\"}",
                                        1, "success", "contentdlc");
        // A bad digest leaves the answer accepted and marks just that file as an error.
        ASSERT_TRUE(Manager::ParseSyncAnswer(location, text.data(), text.size())) << c.hash;
        EXPECT_EQ(location.mFiles.at("c.pak").mAction, c.action) << c.hash;
    }
    // The check on digests gives the same verdict when called directly. Here the bad character
    // comes first, whereas the table above has it last.
    EXPECT_TRUE(UserSpaceLocations::IsDigestText(kAbcDigest));
    EXPECT_FALSE(UserSpaceLocations::IsDigestText("g00150983cd24fb0d6963f7d28e17f72"));
}

} // namespace cloudsyncmanagertest
