/*
 * Drives the event log from recorded frames to stored pages, upload and deletion, using real files
 * in a test folder and an HTTPS test server. The fixture sets up the engine services but leaves
 * the event log itself stopped, so a test can first put files of earlier sessions on disk and then
 * call StartEngineLog. Stopping and starting it again within one test plays the next run of the
 * program. The file budget, the store registry and the upload manager are reached through their
 * global Get functions, and results are checked from the folder's files, the list of pending names
 * and the bodies the server received.
 */
#include "GameEngine/online/EventLogFileBudget.h"
#include "GameEngine/online/EventLogStores.h"

#include "../resource/TestFolder.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/NetworkStores.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "support/BulkResourceService.h"
#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace eventloguploadtest {

// Only the start time matters to these tests; the other answers are empty or do nothing.
class SessionStartServices final : public ProgramServices {
public:
    String GetVersionString() const override { return String(); }
    String GetBuildName() const override { return String(); }
    const char* GetExecutablePath() const override { return ""; }
    String GetDataFolder() const override { return String(); }
    // The start time ends up in the name of the current session, so its files are
    // session_1700000000.estore and session_1700000000_Page<id>.epage. It is fixed so that tests
    // can write these names out, and so that the sessions 1500000000 to 1650000000 count as older.
    // A second start in the same test gets the same session name again.
    int64_t GetStartTime() const override { return 1700000000; }
    void RequestRestart() override {}
    bool IsRestartRequested() const override { return false; }
};

// Read by NetworkCheck at each call, so a test goes offline by changing the flag without
// installing another function. It is global and outlives a test, which is why SetUp puts it back
// to true.
bool gbOnline = true;
bool NetworkCheck() { return gbOnline; }

// "<User>/" and "<Temp>/" on folders of the test, the document store on the HTTPS test server, and the event
// log's services as the engine starts them.
class EventLogUploadTest : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        // The engine gets a pointer to a member of the fixture, so TearDown has to take it out
        // again before the fixture is destroyed.
        ProgramServices::Install(&mServices);
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        std::filesystem::create_directories(mFolder.Join("user"));
        std::filesystem::create_directories(mFolder.Join("temp"));
        // The tests write files straight into these two folders and read them through the
        // locations, so both paths must name the same directories that UserPath and the temporary
        // folder check use.
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Join("user").c_str()), false);
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        ASSERT_TRUE(mUser && mTemp);
        mServer.Start();
        NetworkServiceSettings settings;
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        // The test server's certificate comes from its own authority, which has to be known to the
        // HTTP layer before the first connection; TearDown clears it again.
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        NetworkResourceManagerStartup();
        gbOnline = true;
        EventLogUploadManager::SetNetworkCheck(&NetworkCheck);
        EventLog::CreateRegistry();
    }
    void TearDown() override {
        // Runs for each test, including one that did not start the event log, so the stop steps
        // have to accept that nothing was created. It comes first because the stop still writes
        // the pending file list through the "<User>/" location.
        StopEngineLog();
        EventLog::DestroyRegistry();
        EventLogUploadManager::SetNetworkCheck(nullptr);
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        NetworkResourceManagerShutdown();
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        // The fixture's references go before the locations themselves are shut down.
        mUser = mTemp = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
        ProgramServices::Install(nullptr);
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        testsupport::UninstallMetaCore();
    }
    // The engine's start-up and shutdown steps of the event log.
    void StartEngineLog() {
        // The order matters: the services with the budget and the upload manager first, then the
        // registry, then the session's store, which is entered in that registry. Starting also
        // deletes the files listed by the previous run and makes room for the new session file, so
        // files meant for these steps must be on disk before the call.
        CreateEventLogServices();
        EventLogStoreRegistry::CreateRegistry();
        StartSessionEventLog();
    }
    void StopEngineLog() {
        // The reverse of the start: the stores go while the budget and the upload manager still
        // exist.
        EventLogStoreRegistry::DestroyRegistry();
        DestroyEventLogServices();
    }
    std::string UserPath(const std::string& name) const { return mFolder.Join("user") + "/" + name; }
    bool UserHas(const std::string& name) const { return std::filesystem::exists(UserPath(name)); }
    void MakeSparseFile(const std::string& name, uintmax_t size) const {
        // One byte is written and the file is then stretched to its size, so megabytes of test
        // data cost next to no writing. The content is no valid store; only the name and size
        // count.
        std::ofstream(UserPath(name), std::ios::binary).put('x');
        std::filesystem::resize_file(UserPath(name), size);
        // The file was made behind the resource system's back, so the directory must read its
        // listing again to know of it.
        static_cast<ResourceConcreteLocation_Directory*>(mUser.Get())->GetDirectory()->Refresh();
    }
    // Reads the list from disk and not from the budget, so it also works after StopEngineLog. An
    // absent or unreadable file gives a marker name, so comparing with an empty set also proves
    // that the file exists and can be read.
    std::set<std::string> FileList() {
        std::set<std::string> names;
        Ptr<DataStream> stream = mUser->OpenResource(Symbol(EventLogFileBudget::kFileName), eResourceAccess_Read, 0);
        if (!stream) return {"<absent>"};
        PropertySet* read = PropertySet::ReadFromStream(stream);
        if (read == nullptr) return {"<unreadable>"};
        if (const Set<String>* list = read->GetKeyValuePtr<Set<String>>(Symbol(EventLogFileBudget::kFileListKey), false))
            for (const String& name : *list) names.insert(name.c_str());
        delete read;
        return names;
    }
    // One call makes one frame and so one event ID: five calls on a new storage use up the IDs 1
    // to 5.
    static void Record(const char* key, int64_t value) {
        EventLog::BeginFrame(__FILE__, __LINE__);
        EventLog::AddEventValue64(Symbol(key), value, 10, eEventValue_Add);
        EventLog::EndFrame();
    }
    // A store of an earlier session in "<User>/": `pages` flushed pages of 5 frames and, unless none, 3 frames
    // still in its page in memory.
    void MakeEarlierSession(const char* name, int pages, bool withMemoryPage) {
        // Page files are named after the highest event ID they hold. Two pages of five frames
        // cover the IDs 1 to 5 and 6 to 10, giving _Page5 and _Page10, and the three frames in
        // memory get 11 to 13. The values passed to Record (0 to 4, then 10 to 14) play no part in
        // the names. Tests call this before StartEngineLog, so the current session's store does
        // not exist yet.
        auto storage = std::make_shared<EventStorage>();
        storage->mName = name;
        storage->SetLocation(mUser);
        {
            // The sink lives only in this block, so it is gone before the storage is saved and
            // later frames do not reach this store.
            EventLog_Store sink(storage);
            sink.mFrameFilter.Include(Symbol("Loading"));
            sink.mFrameFilter.Include(Symbol("Saving"));
            for (int p = 0; p < pages; ++p) {
                for (int i = 0; i < 5; ++i) Record("Loading", p * 10 + i);
                storage->FlushPage();
            }
            // Flushed pages hold "Loading" frames only and the page in memory "Saving" frames
            // only, which lets a test tell from an uploaded body whether the page in memory was
            // sent.
            if (withMemoryPage)
                for (int i = 0; i < 3; ++i) Record("Saving", i);
        }
        ASSERT_TRUE(storage->Save());
    }
    // Sorted, so the order in which the server got the documents does not matter. Repeated keys
    // are kept, so a document sent twice would show up.
    std::vector<std::string> PostedKeys() {
        std::vector<std::string> keys;
        for (const std::string& body : mService.Posted())
            for (const std::string& key : httpstest::BulkResourceService::TopLevelKeys(body)) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Waits for answers, not for success: a refused upload ends the wait too. It watches the name
    // "elog_session", so uploads under another name need a wait of their own.
    void WaitForUploads() {
        // The resources leave the store before their completions are told: both are waited for.
        ASSERT_TRUE(WaitUntil([] {
            return !NetworkResourceManager::Get()->HasResource("elog_session", true) &&
                   !EventLogUploadManager::Get()->HasUnansweredUploads();
        })) << "the uploads were not answered";
    }

    SessionStartServices mServices;
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser, mTemp;
    httpstest::HttpsTestServer mServer;
    // Built from mServer, so it has to stay declared after it: members are constructed in the
    // order of their declaration.
    httpstest::BulkResourceService mService{mServer};
};

TEST_F(EventLogUploadTest, OverTheQuotaTheOldestSessionFilesGoButNeverTheCurrentOnes) {
    // Earlier sessions (sparse files) and a page of the current one already on disk: 11.5 MB.
    MakeSparseFile("session_1500000000.estore", 1u << 20);
    // The oldest session owns 4 MiB in two files. Without them about 7.5 MiB of session files
    // remain, which leaves room for the new store, so the next older session is spared.
    MakeSparseFile("session_1500000000_Page10.epage", 3u << 20);
    MakeSparseFile("session_1600000000.estore", 4u << 20);
    MakeSparseFile("session_1650000000.estore", 2u << 20);
    MakeSparseFile("session_1700000000_Page3.epage", 1500u << 10);
    // Larger than any of the session files, so it would upset the totals if it were counted.
    MakeSparseFile("notes.estore", 8u << 20);
    StartEngineLog();
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    ASSERT_NE(budget, nullptr);
    ASSERT_TRUE(budget->IsEnabled());
    EXPECT_TRUE(UserHas("elfdl.prop"));
    EXPECT_EQ(FileList(), std::set<std::string>{});
    EXPECT_FALSE(UserHas("session_1500000000.estore")) << "the oldest goes first";
    EXPECT_FALSE(UserHas("session_1500000000_Page10.epage"));
    EXPECT_TRUE(UserHas("session_1600000000.estore")) << "only until the new file fits";
    EXPECT_TRUE(UserHas("session_1650000000.estore"));
    EXPECT_TRUE(UserHas("session_1700000000_Page3.epage")) << "the current session's files stay";
    EXPECT_TRUE(UserHas("session_1700000000.estore"));
    EXPECT_TRUE(UserHas("notes.estore")) << "only the budget's base names are counted";
    EXPECT_LE(budget->GetTotal(), EventLogFileBudget::kSessionQuota);

    // With nothing older left, a file that cannot fit is refused and the current files stay.
    EXPECT_FALSE(budget->MakeRoom("session_1700000000_Page9.epage", EventLogFileBudget::kSessionQuota));
    EXPECT_TRUE(UserHas("session_1700000000.estore"));
    EXPECT_TRUE(UserHas("session_1700000000_Page3.epage"));
    EXPECT_FALSE(UserHas("session_1600000000.estore"));
    EXPECT_FALSE(UserHas("session_1650000000.estore"));
}

// A file that fits the quota exactly is taken as it is; one byte more makes room first.
TEST_F(EventLogUploadTest, AFileFillingTheQuotaExactlyFitsWithoutDeletingAnything) {
    MakeSparseFile("session_1500000000.estore", 1u << 20);
    StartEngineLog();
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    ASSERT_NE(budget, nullptr);
    ASSERT_TRUE(budget->IsEnabled());
    ASSERT_TRUE(UserHas("session_1500000000.estore"));
    // Measured after the start, because the new session's own file already counts in the total.
    const int32_t room = EventLogFileBudget::kSessionQuota - budget->GetTotal();
    // The exact fit must be a real request, not one for zero bytes.
    ASSERT_GT(room, 0);
    EXPECT_TRUE(budget->MakeRoom("session_1700000000_Page9.epage", room));
    EXPECT_TRUE(UserHas("session_1500000000.estore")) << "nothing goes for a file that fits";
    EXPECT_TRUE(budget->MakeRoom("session_1700000000_Page9.epage", room + 1));
    EXPECT_FALSE(UserHas("session_1500000000.estore")) << "one byte more needs the oldest file's room";
    // Deleting the oldest file lowered the total, so the free space is measured again. Only the
    // current session's files are left now, and one byte too many can no longer be won by
    // deleting.
    const int32_t left = EventLogFileBudget::kSessionQuota - budget->GetTotal();
    EXPECT_TRUE(budget->MakeRoom("session_1700000000_Page9.epage", left));
    EXPECT_FALSE(budget->MakeRoom("session_1700000000_Page9.epage", left + 1)) << "nothing older is left to go";
}

TEST_F(EventLogUploadTest, TheFileListIsWrittenThirtySecondsAfterItsLastWriteAndAtShutdown) {
    StartEngineLog();
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    ASSERT_NE(budget, nullptr);
    // An update with nothing pending must not count as a write. If it did, the update at the same
    // time below would fall within the thirty seconds and write nothing.
    budget->UpdateAt(1e9);
    EXPECT_EQ(FileList(), std::set<std::string>{}) << "nothing pending, nothing written";
    budget->AddPending("session_1600000000_Page5.epage");
    // Called every frame: a check against the previous call would never let the list be written.
    const double start = 1e9;
    budget->UpdateAt(start);
    EXPECT_EQ(FileList(), std::set<std::string>{"session_1600000000_Page5.epage"}) << "long after the last write";
    budget->AddPending("session_1600000000_Page9.epage");
    // Stays -1 if the list is not written within 40 seconds, so the loop ends and the check below
    // fails with a clear value.
    int writtenAt = -1;
    for (int second = 1; second <= 40 && writtenAt < 0; ++second) {
        budget->UpdateAt(start + second);
        if (FileList().size() == 2) writtenAt = second;
    }
    EXPECT_EQ(writtenAt, 30);
    budget->AddPending("session_1600000000.estore");
    // The last write was at start + 30, so the new name has to wait, and it is still pending when
    // the log is stopped.
    budget->UpdateAt(start + 31);
    EXPECT_EQ(FileList().count("session_1600000000.estore"), 0u) << "one second after a write";
    StopEngineLog();
    EXPECT_EQ(FileList(), (std::set<std::string>{"session_1600000000.estore", "session_1600000000_Page5.epage",
                                                 "session_1600000000_Page9.epage"}))
        << "shutdown writes what is pending";

    // The next start deletes the listed files and empties the list.
    MakeSparseFile("session_1600000000.estore", 10);
    MakeSparseFile("session_1600000000_Page5.epage", 10);
    // Belongs to the same session as the listed files, which shows that deletion goes by the exact
    // name and not by session.
    MakeSparseFile("session_1600000000_Page12.epage", 10);
    StartEngineLog();
    EXPECT_FALSE(UserHas("session_1600000000.estore"));
    EXPECT_FALSE(UserHas("session_1600000000_Page5.epage"));
    EXPECT_TRUE(UserHas("session_1600000000_Page12.epage")) << "not listed";
    EXPECT_EQ(FileList(), std::set<std::string>{});
}

TEST_F(EventLogUploadTest, StoresUploadTheirPagesOnceAndTheUploadedFilesGoAtTheNextStart) {
    MakeEarlierSession("session_1600000000.estore", 2, true);
    StartEngineLog();
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    ASSERT_NE(registry, nullptr);
    std::shared_ptr<EventStorage> current = registry->Find("session_1700000000")->GetStorage();
    for (int i = 0; i < 4; ++i) Record("Loading", 100 + i);
    current->FlushPage();
    // Leaves a frame in the current session's page in memory, so there is something that the
    // upload must pass over.
    Record("Saving", 7);
    ASSERT_NE(current->CurrentPage(), nullptr);
    // The name is built from the page's highest event ID, which is known only once the page has
    // been flushed.
    const std::string currentPage = current->PageFileName(current->mPages[0].mMaxEventID).c_str();

    gbOnline = false;
    // Refused calls must not mark any file as sent; the call that succeeds below still has to find
    // all four pages.
    EXPECT_FALSE(ProcessEventLogsForUpload(false)) << "offline: nothing is queued";
    gbOnline = true;
    EventLogUploadManager::Get()->SetEnabled(false);
    EXPECT_FALSE(ProcessEventLogsForUpload(false)) << "disabled";
    EventLogUploadManager::Get()->SetEnabled(true);
    EXPECT_TRUE(ProcessEventLogsForUpload(false));
    WaitForUploads();
    // Two pages and the page in memory of the earlier session, the flushed page of the current one; never the
    // current page in memory.
    EXPECT_EQ(PostedKeys(), (std::vector<std::string>{"elog_session:0", "elog_session:1", "elog_session:2",
                                                      "elog_session:3"}));
    ASSERT_EQ(mService.Posted().size(), 1u) << "one request";
    // JSON documents whose keys are the CRCs of the names: the earlier session's page in memory is there.
    const std::string saving = "\"" + std::to_string(Symbol("Saving").GetCRC()) + "\":";
    EXPECT_NE(mService.Posted()[0].find(saving), std::string::npos);
    EXPECT_NE(mService.Posted()[0].find("\"session_1600000000_Page10.epage\""), std::string::npos);
    EXPECT_FALSE(ProcessEventLogsForUpload(false)) << "each file goes once";
    EXPECT_EQ(mService.Posted().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.Join("temp"))) << "temporary files go with their answer";
    const Set<String> pending = EventLogFileBudget::Get()->PendingNames();
    std::set<std::string> pendingNames;
    for (const String& name : pending) pendingNames.insert(name.c_str());
    // The current session's page is listed because it was sent, but its store file is not, since
    // the session is still writing to it.
    EXPECT_EQ(pendingNames, (std::set<std::string>{"session_1600000000.estore", "session_1600000000_Page5.epage",
                                                   "session_1600000000_Page10.epage", currentPage}));

    StopEngineLog();
    EXPECT_EQ(FileList(), pendingNames);
    StartEngineLog();
    // The page of session 1700000000 goes as well, although the restarted log uses that session
    // name again: a listed name is deleted whatever its session.
    for (const std::string& name : pendingNames) EXPECT_FALSE(UserHas(name)) << name;
    EXPECT_EQ(FileList(), std::set<std::string>{});
    EXPECT_TRUE(UserHas("session_1700000000.estore"));
}

// A copy through the resource system brings the store's page files under its own name, as a session of its
// own; a copy whose pages cannot be read leaves nothing behind.
TEST_F(EventLogUploadTest, ACopiedStoreBringsItsPagesAndIsASessionOfItsOwn) {
    MakeEarlierSession("session_1600000000.estore", 2, true);
    MetaClassDescription* type = TypeDescriptionOf<EventStorage>();
    // Asks for the copy the way the resource system does, through the type's meta operation and
    // without an object. If the operation hands back a loaded object, the caller owns it and
    // deletes it through its type description.
    auto copyTo = [&](const char* name) {
        ResourceCopyRequest request;
        request.mSourceName = Symbol("session_1600000000.estore");
        request.mDestinationName = name;
        request.mpSourceLocation = ConcreteLocationRef(mUser.Get());
        request.mpDestinationLocation = ConcreteLocationRef(mTemp.Get());
        const int32_t answer =
            MetaPerformOperation(nullptr, type, nullptr, MetaOpId::MetaOperation_LoadFromLocation, &request);
        if (request.mpObject) type->Delete(request.mpObject);
        return answer;
    };
    ASSERT_EQ(copyTo("copy.estore"), eMetaOp_Succeed);

    std::unique_ptr<EventStorage> source = EventStorage::Load(mUser, "session_1600000000.estore");
    std::unique_ptr<EventStorage> copy = EventStorage::Load(mTemp, "copy.estore");
    ASSERT_TRUE(source && copy);
    EXPECT_EQ(copy->mName, "copy.estore");
    EXPECT_EQ(copy->mLastEventID, source->mLastEventID);
    // Two flushed pages; the three frames in memory travel inside the store file and are covered
    // by the loop over the event IDs.
    ASSERT_EQ(copy->mPages.GetSize(), 2);
    for (int32_t i = 0; i < copy->mPages.GetSize(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy->mPages[i].mMaxEventID, source->mPages[i].mMaxEventID);
        // The copy must refer to page files under its own name, such as copy_Page5.epage, or it
        // would go on depending on the source's files.
        EXPECT_EQ(copy->mPages[i].mhPage.GetObjectName(),
                  Symbol(copy->PageFileName(copy->mPages[i].mMaxEventID)));
        std::unique_ptr<EventStoragePage> page = copy->LoadFlushedPage(i);
        ASSERT_NE(page, nullptr) << "the page file was copied";
        EXPECT_EQ(page->mSessionID, copy->mSessionID);
    }
    // Event IDs start at 1. With two pages of five frames and three in memory this runs to 13,
    // across both page files and the page in memory.
    for (uint32_t id = 1; id <= source->mLastEventID; ++id) {
        SCOPED_TRACE(id);
        const EventLoggerEvent* original = source->FindEvent(id);
        ASSERT_NE(original, nullptr);
        const EventLoggerEvent* copied = copy->FindEvent(id);
        ASSERT_NE(copied, nullptr) << "every frame of the source, flushed or in memory, is in the copy";
        EXPECT_EQ(copied->mEventID, id);
    }

    // Without one of its pages the source cannot be copied whole: nothing of the copy stays.
    std::filesystem::remove(UserPath("session_1600000000_Page10.epage"));
    static_cast<ResourceConcreteLocation_Directory*>(mUser.Get())->GetDirectory()->Refresh();
    EXPECT_EQ(copyTo("broken.estore"), eMetaOp_Fail);
    EXPECT_FALSE(mTemp->HasResource(Symbol("broken.estore")));
    EXPECT_FALSE(mTemp->HasResource(Symbol("broken_Page5.epage")));
}

TEST_F(EventLogUploadTest, AFailedUploadIsNeitherListedNorSentAgainInTheProcess) {
    MakeEarlierSession("session_1600000000.estore", 1, false);
    StartEngineLog();
    // The server answers this document with an error status, so the request itself gets through
    // and only the upload is refused.
    mService.SetStatus("elog_session", "quota exceeded");
    EXPECT_TRUE(ProcessEventLogsForUpload(false));
    WaitForUploads();
    // A single document carries the plain name; the ":0", ":1" endings appear when several go
    // together.
    EXPECT_EQ(PostedKeys(), std::vector<std::string>{"elog_session"});
    // The page keeps its queued state after the failure, and that is what holds it back from the
    // second call below.
    EXPECT_EQ(EventLogUploadManager::Get()->UploadState("session_1600000000_Page5.epage"), EventLogUploadManager::eQueued);
    const Set<String> pending = EventLogFileBudget::Get()->PendingNames();
    EXPECT_EQ(pending.count("session_1600000000_Page5.epage"), 0u);
    EXPECT_EQ(pending.count("session_1600000000.estore"), 1u) << "a store without a page in memory is done";
    EXPECT_FALSE(ProcessEventLogsForUpload(false));
}

TEST_F(EventLogUploadTest, ANamedLogUploadsUnderItsOwnNameAndAnUnknownOneIsRefused) {
    StartEngineLog();
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    auto storage = std::make_shared<EventStorage>();
    storage->mName = "lantern.estore";
    // The storage has no location and nothing is flushed, so its two frames exist only in the page
    // in memory.
    ASSERT_TRUE(registry->Create("Lantern", storage, {Symbol("Lantern Lit")}, {Symbol("Lantern Lit")}));
    Record("Lantern Lit", 1);
    Record("Lantern Lit", 2);
    EXPECT_FALSE(registry->Upload("missing", false, false));
    // Has to come before the upload that succeeds: the page is still in memory afterwards and can
    // be sent by the next call.
    EXPECT_FALSE(registry->Upload("Lantern", true, true)) << "only the page in memory, and it is kept";
    EXPECT_TRUE(registry->Upload("Lantern", false, false));
    // The document name is the log's name in lower case after "elog_", so WaitForUploads, which
    // watches "elog_session", would not wait for it.
    ASSERT_TRUE(WaitUntil([] { return !NetworkResourceManager::Get()->HasResource("elog_lantern", true); }));
    EXPECT_EQ(PostedKeys(), std::vector<std::string>{"elog_lantern"});
}

} // namespace eventloguploadtest
