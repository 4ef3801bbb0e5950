/*
 * Runs the network resource store against an HTTPS server inside the test process and checks its
 * uploads, downloads, cached files and completions. A test queues texts or files on the store,
 * sends them, and blocks until the completion functions have written what they were told into the
 * Reports object behind gpReports. Completions may run on a pool worker, so the lists have a mutex
 * and the count that tests wait on is atomic. The fixture brings up folder, server, settings,
 * client and store in that order, since later steps use earlier ones, and takes the process-wide
 * state down again after each test.
 */
#include "GameEngine/online/NetworkStores.h"

#include "../resource/TestFolder.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/BulkResourceService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace resourcemanagertest {

// What the completion functions were told.
struct Reports {
    std::mutex mLock;
    std::vector<std::string> mResources; // "name:index=result"
    std::vector<std::string> mRequests;  // "count|error"
    // Counts finished requests since the test began and is never reset. Tests read mResources as
    // soon as it rises, so they rely on a request's resource completions running before its
    // request completion.
    std::atomic<int> mRequestCount{0};
};
// The completions are plain functions and the tests pass them a null context, so this pointer is
// how they reach the running test's Reports. It is set first in SetUp and cleared last in
// TearDown, because a completion outside that span would dereference null.
Reports* gpReports = nullptr;

// An empty result means success. The second "save" of a request gives "save:1=" when it went well,
// and a refused "prefs" gives "prefs:0=quota exceeded".
void ResourceAnswered(NetworkResourceInfo* resource, const String& result, void*) {
    std::lock_guard<std::mutex> lock(gpReports->mLock);
    gpReports->mResources.push_back(std::string(resource->mName.c_str()) + ":" + std::to_string(resource->mIndex) +
                                    "=" + result.c_str());
}

// Three resources and no error are recorded as "3|". The inner scope ends before the count rises,
// so a waiting thread that sees the new count finds the entry stored and the lock free.
void RequestAnswered(const std::vector<NetworkResourceInfo*>& resources, const String& error, void*) {
    {
        std::lock_guard<std::mutex> lock(gpReports->mLock);
        gpReports->mRequests.push_back(std::to_string(resources.size()) + "|" + error.c_str());
    }
    ++gpReports->mRequestCount;
}

class NetworkResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpReports = &mReports;
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        std::filesystem::create_directories(mFolder.Join("temp"));
        // The store finds its cache folder by this location name. Registering a directory of the
        // test folder under it makes the OUT_ and IN_ files land where TempHas looks.
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        ASSERT_TRUE(mTemp);
        mServer.Start();
        NetworkServiceSettings settings;
        // The address is asked for only after Start, when the server is listening.
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        // The server's certificate comes from the tests' own authority, which the client has to be
        // told to accept before the first request.
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        NetworkResourceManagerStartup();
        mpStore = NetworkResourceManager::Get();
        ASSERT_NE(mpStore, nullptr);
    }
    // GoogleTest calls this even when an ASSERT in SetUp failed, so some parts may never have been
    // started.
    void TearDown() override {
        // The client stops before the store goes, so that no request is left to complete into a
        // store or a Reports object that is gone.
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        NetworkResourceManagerShutdown();
        // The authority file, the settings and the cached headers are process-wide; left as they
        // are, they would leak into the next test.
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        // Gives up the fixture's reference before the locations it belongs to are shut down.
        mTemp = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
        gpReports = nullptr;
    }
    bool TempHas(const char* name) const { return std::filesystem::exists(mFolder.Join("temp") + "/" + name); }
    // The count is the total since the test began, not the number of new requests, so callers pass
    // 1, then 2. A timeout fails the test but returns only from this helper; the caller runs on.
    void WaitForRequests(int count) {
        ASSERT_TRUE(WaitUntil([&] { return mReports.mRequestCount.load() >= count; })) << "no answer came";
    }

    Reports mReports;
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mTemp;
    httpstest::HttpsTestServer mServer;
    // Built on mServer, so it must be declared after it; destruction then runs in the reverse
    // order.
    httpstest::BulkResourceService mService{mServer};
    NetworkResourceManager* mpStore = nullptr;
};

TEST_F(NetworkResourceManagerTest, UploadsAreKeyedByNameAndIndexAndGoOnceAnswered) {
    EXPECT_FALSE(mpStore->UploadPending(&RequestAnswered, nullptr)) << "nothing pending";
    // With true the text waits in the store for UploadPending; with false it is sent at once, as
    // at the end of this test.
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":1}", "save", true, &ResourceAnswered, nullptr));
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":2}", "save", true, &ResourceAnswered, nullptr));
    ASSERT_TRUE(mpStore->UploadText("{\"v\":3}", "prefs", true, &ResourceAnswered, nullptr));
    EXPECT_TRUE(TempHas("OUT_save"));
    // The second argument picks the direction: true looks among uploads, false among downloads.
    ASSERT_EQ(mpStore->FindResources("save", true).size(), 2u);
    // Fails one item only. The request as a whole still succeeds, which is why the request report
    // below is "3|" with no error while prefs carries its own message.
    mService.SetStatus("prefs", "quota exceeded");
    ASSERT_TRUE(mpStore->UploadPending(&RequestAnswered, nullptr));
    EXPECT_FALSE(mpStore->UploadPending(&RequestAnswered, nullptr)) << "all are in flight";
    WaitForRequests(1);
    ASSERT_EQ(mService.Posted().size(), 1u);
    // Two texts share the name save, so their keys get an index, save:0 and save:1; prefs is alone
    // and keeps its plain name.
    std::vector<std::string> keys = httpstest::BulkResourceService::TopLevelKeys(mService.Posted()[0]);
    // The test does not depend on the order of keys or answers, so both lists are sorted before
    // they are compared.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"prefs", "save:0", "save:1"}));
    std::sort(mReports.mResources.begin(), mReports.mResources.end());
    EXPECT_EQ(mReports.mResources, (std::vector<std::string>{"prefs:0=quota exceeded", "save:0=", "save:1="}));
    EXPECT_EQ(mReports.mRequests, (std::vector<std::string>{"3|"}));
    EXPECT_FALSE(mpStore->HasResource("save", true)) << "answered resources go";
    EXPECT_FALSE(mpStore->HasResource("prefs", true)) << "failed ones too";
    EXPECT_FALSE(TempHas("OUT_save"));
    EXPECT_FALSE(TempHas("OUT_prefs"));

    // One resource of a name goes under its plain name, at once.
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":3}", "save", false, &ResourceAnswered, nullptr));
    // UploadText takes no request completion, so there is no request count to wait for. The fourth
    // resource answer, after the three above, marks the end.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mReports.mLock);
        return mReports.mResources.size() == 4;
    }));
    EXPECT_EQ(httpstest::BulkResourceService::TopLevelKeys(mService.Posted().at(1)), std::vector<std::string>{"save"});
}

TEST_F(NetworkResourceManagerTest, AFailedUploadTellsEachResourceWhy) {
    // The cut-short case leaves the wording of the reason open: only the success line "save:0=" is
    // ruled out. The other rows name the exact reason.
    const struct {
        httpstest::BulkResourceService::Fault fault;
        const char* resourceResult;
        const char* requestError; // the beginning of it
    } cases[] = {
        {httpstest::BulkResourceService::eStatus500, "Missing Body", "Http Status: 500"},
        {httpstest::BulkResourceService::eCutShort, "save:0=", ""},
        {httpstest::BulkResourceService::eNoManifest, "Missing Manifest", ""},
        {httpstest::BulkResourceService::eNoItemKey, "Parse Error", ""},
    };
    // A running total, because clearing the lists does not reset mRequestCount.
    int requests = 0;
    for (const auto& c : cases) {
        mService.SetFault(c.fault);
        // Clearing without the lock works here because the previous round's request has already
        // been answered and nothing else is in flight.
        mReports.mResources.clear();
        mReports.mRequests.clear();
        ASSERT_TRUE(mpStore->UploadText("{\"slot\":1}", "save", true, &ResourceAnswered, nullptr));
        ASSERT_TRUE(mpStore->UploadPending(&RequestAnswered, nullptr));
        WaitForRequests(++requests);
        ASSERT_EQ(mReports.mResources.size(), 1u) << c.resourceResult;
        if (c.fault != httpstest::BulkResourceService::eCutShort)
            EXPECT_EQ(mReports.mResources[0], std::string("save:0=") + c.resourceResult);
        else
            EXPECT_NE(mReports.mResources[0], "save:0=") << "a cut answer is no success";
        // rfind from position 0 tests for a prefix. "1|Http Status: 500" must start the first
        // row's report; rows with an empty requestError check only that one resource was reported.
        EXPECT_EQ(mReports.mRequests[0].rfind(std::string("1|") + c.requestError, 0), 0u) << mReports.mRequests[0];
        EXPECT_FALSE(mpStore->HasResource("save", true)) << "uploads are not retried";
    }
}

TEST_F(NetworkResourceManagerTest, DownloadsAskForTheirNamesAndAreReadOnce) {
    mService.SetDocument("notice", "{\"notice\":\"the gate opens at dusk\"}");
    mService.SetDocument("a", "[1]");
    mService.SetDocument("b", "[2]");
    Set<String> names;
    names.insert("b");
    names.insert("a");
    ASSERT_TRUE(mpStore->DownloadDocuments(&names, &RequestAnswered, nullptr));
    WaitForRequests(1);
    ASSERT_TRUE(mpStore->DownloadDocuments(nullptr, &RequestAnswered, nullptr));
    WaitForRequests(2);
    // The filter lists the names sorted and joined by commas, though b was inserted first. A null
    // set sends an empty filter and gets the three documents, hence "2|" and then "3|".
    EXPECT_EQ(mService.IncludeOnly(), (std::vector<std::string>{"a,b", ""}));
    EXPECT_EQ(mReports.mRequests, (std::vector<std::string>{"2|", "3|"}));
    EXPECT_EQ(mpStore->FindResources("a", false).size(), 1u) << "a second download replaces the first";

    // The marker text shows that a failed read leaves the caller's string as it was.
    String text = "untouched";
    // True as the last argument drops the resource and deletes its IN_ file once the text has been
    // read.
    EXPECT_TRUE(mpStore->RetrieveText(text, "notice", true));
    EXPECT_STREQ(text.c_str(), "{\"notice\":\"the gate opens at dusk\"}");
    text = "untouched";
    EXPECT_FALSE(mpStore->RetrieveText(text, "notice", true)) << "read once";
    EXPECT_STREQ(text.c_str(), "untouched");
    EXPECT_FALSE(TempHas("IN_notice"));
    EXPECT_TRUE(mpStore->RetrieveText(text, "a", false));
    EXPECT_TRUE(TempHas("IN_a")) << "kept without removeAfter";
}

TEST_F(NetworkResourceManagerTest, HostileDownloadsAddNothingOutsideTheTemporaryFolder) {
    mService.SetDocument("notice", "{}");
    mService.SetFault(httpstest::BulkResourceService::eClimbingPart);
    ASSERT_TRUE(mpStore->DownloadDocuments(nullptr, &RequestAnswered, nullptr));
    WaitForRequests(1);
    // The request ends without an error but reports no resource, not even the notice set above.
    EXPECT_EQ(mReports.mRequests, (std::vector<std::string>{"0|"}));
    // Seen from the temp folder, "../x" names x in mFolder, so a file that climbed out would show
    // up here.
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("x")));
    EXPECT_FALSE(mpStore->HasResource("../x", false));
}

TEST_F(NetworkResourceManagerTest, RefusedNamesAndEmptyTextsAreNotCached) {
    // A name becomes part of a file name and of an upload key. Separators and ".." would change
    // the path, and "save:1" would clash with the key of a second save.
    for (const char* name : {"", "a/b", "..", "save:1", "a\\b"})
        EXPECT_FALSE(mpStore->UploadText("{}", name, true, nullptr, nullptr)) << name;
    EXPECT_FALSE(mpStore->UploadText("", "empty", true, nullptr, nullptr));
    // Returning false proves that none of the six refused texts was left waiting.
    EXPECT_FALSE(mpStore->UploadPending(nullptr, nullptr));
}

TEST_F(NetworkResourceManagerTest, ShutdownDeletesEveryCachedFile) {
    ASSERT_TRUE(mpStore->UploadText("{}", "pending", true, nullptr, nullptr));
    EXPECT_TRUE(TempHas("OUT_pending"));
    // Same order as in TearDown, which repeats both calls afterwards, so shutting down twice has
    // to work. mpStore must not be used past this point.
    HttpClient::Shutdown();
    NetworkResourceManagerShutdown();
    EXPECT_FALSE(TempHas("OUT_pending"));
    EXPECT_EQ(NetworkResourceManager::Get(), nullptr);
}

} // namespace resourcemanagertest

namespace resourcemanagertest {

// Every upload of a name keeps its own text, whether both wait or one is in flight when the other comes.
TEST_F(NetworkResourceManagerTest, UploadsOfOneNameKeepTheirOwnTextsAndAreAllAnswered) {
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":1}", "save", true, &ResourceAnswered, nullptr));
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":2}", "save", true, &ResourceAnswered, nullptr));
    ASSERT_TRUE(mpStore->UploadPending(&RequestAnswered, nullptr));
    WaitForRequests(1);
    ASSERT_EQ(mService.Posted().size(), 1u);
    const std::string both = mService.Posted()[0];
    // Checks the texts and not just the keys: if both uploads shared one cache file, the two parts
    // would carry the same slot.
    EXPECT_NE(both.find("{\"slot\":1}"), std::string::npos) << both;
    EXPECT_NE(both.find("{\"slot\":2}"), std::string::npos) << both;

    // The first goes at once and is held in flight while a second of the name waits.
    mService.Hold(true);
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":3}", "save", false, &ResourceAnswered, nullptr));
    // Once the service has the second post, slot 3 is certainly in flight. As its answer is held
    // back, slot 4 is queued before that answer can arrive.
    ASSERT_TRUE(WaitUntil([&] { return mService.Posted().size() == 2; }));
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":4}", "save", true, &ResourceAnswered, nullptr));
    mService.Hold(false);
    // Two answers from the first request and one for slot 3 make three; slot 4 has not been sent
    // yet.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mReports.mLock);
        return mReports.mResources.size() == 3;
    }));
    EXPECT_TRUE(mpStore->HasResource("save", true)) << "the waiting one is not answered by the other's answer";
    ASSERT_TRUE(mpStore->UploadPending(&RequestAnswered, nullptr)) << "its text is still there";
    // The count is 2 although the service has three posts, because the upload sent at once has no
    // request completion.
    WaitForRequests(2);
    ASSERT_EQ(mService.Posted().size(), 3u);
    EXPECT_NE(mService.Posted()[2].find("{\"slot\":4}"), std::string::npos) << mService.Posted()[2];
    std::lock_guard<std::mutex> lock(mReports.mLock);
    EXPECT_EQ(mReports.mResources.size(), 4u);
    EXPECT_FALSE(mpStore->HasResource("save", true));
}

// A completion that takes a lock of its own, which another thread holds while it calls the store, deadlocks if
// the store is still locked while the completion runs. These ask the store from another thread and wait for it:
// the same wait, with no timing in it.
bool StoreHasFromAnotherThread(const String& name) {
    bool has = true;
    std::thread asker([&] { has = NetworkResourceManager::Get()->HasResource(name, true); });
    asker.join();
    return has;
}

void ResourceAnsweredAskingTheStore(NetworkResourceInfo* resource, const String& result, void*) {
    // Asked before gpReports is locked. The expected texts lack "(still stored)", so a resource
    // must have left the store before its completion runs, while its object can still be read.
    const bool stored = StoreHasFromAnotherThread(resource->mName);
    std::lock_guard<std::mutex> lock(gpReports->mLock);
    gpReports->mResources.push_back(std::string(resource->mName.c_str()) + "=" + result.c_str() +
                                    (stored ? " (still stored)" : ""));
}

void RequestAnsweredAskingTheStore(const std::vector<NetworkResourceInfo*>& resources, const String& error, void*) {
    // A request may report no resources, so the list is tested before its first entry is used.
    const bool stored = !resources.empty() && StoreHasFromAnotherThread(resources[0]->mName);
    {
        std::lock_guard<std::mutex> lock(gpReports->mLock);
        gpReports->mRequests.push_back(std::to_string(resources.size()) + "|" + error.c_str() +
                                       (stored ? " (still stored)" : ""));
    }
    ++gpReports->mRequestCount;
}

TEST_F(NetworkResourceManagerTest, CompletionsRunWithoutTheStoresLock) {
    // Answered by the service, on a pool worker.
    ASSERT_TRUE(mpStore->UploadText("{\"slot\":1}", "save", true, &ResourceAnsweredAskingTheStore, nullptr));
    ASSERT_TRUE(mpStore->UploadPending(&RequestAnsweredAskingTheStore, nullptr));
    WaitForRequests(1);
    // A file that cannot be read, answered on the caller's thread; a waiting upload of it too.
    ASSERT_TRUE(mpStore->UploadExistingFile(mTemp, "absent.json", "lost", false, &ResourceAnsweredAskingTheStore,
                                            nullptr));
    // Queuing succeeds although the file is absent; the failure reaches the caller through the
    // completion with "Missing".
    ASSERT_TRUE(mpStore->UploadExistingFile(mTemp, "absent.json", "gone", true, &ResourceAnsweredAskingTheStore,
                                            nullptr));
    // Both "Missing" answers must have been given when this returns, since the lists are read next
    // without a wait.
    EXPECT_FALSE(mpStore->UploadPending(&RequestAnsweredAskingTheStore, nullptr)) << "nothing could be sent";
    std::lock_guard<std::mutex> lock(mReports.mLock);
    EXPECT_EQ(mReports.mResources, (std::vector<std::string>{"save=", "lost=Missing", "gone=Missing"}));
    // Only the first request is listed: an UploadPending that returns false does not call its
    // request completion.
    EXPECT_EQ(mReports.mRequests, (std::vector<std::string>{"1|"}));
    EXPECT_FALSE(TempHas("OUT_save"));
}

// A name is held from the moment it is handed out: two uploads of one name made before either is added
// still get files of their own.
TEST_F(NetworkResourceManagerTest, CacheNamesFreedBeforeTheirUploadsAreAddedAreTwoNames) {
    NetworkResourceInfo* first = mpStore->CreateResource("save", true, &ResourceAnswered, nullptr);
    NetworkResourceInfo* second = mpStore->CreateResource("save", true, &ResourceAnswered, nullptr);
    ASSERT_TRUE(first && second);
    // The first resource takes the plain file name. What the second one is called is left open, as
    // long as it differs.
    EXPECT_EQ(first->mFileName, "OUT_save");
    EXPECT_NE(first->mFileName, second->mFileName);
    mpStore->RemoveResource(first, false);
    mpStore->RemoveResource(second, false);
}

} // namespace resourcemanagertest
