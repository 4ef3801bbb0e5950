// Synchronised file systems over a folder of the test's own, fetching from the "syncfs" service of a local HTTPS
// server: refresh, download, switch, verification at start-up and reconciling.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../resource/TestFolder.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/SyncFsService.h"
#include "support/WaitUntil.h"

namespace syncfsfilesystemtest {

using SyncFs::FileSystem;
using SyncFs::Manager;
using SyncFs::Manifest;
using httpstest::Md5Text;
using httpstest::SyncFsService;

// Every test gets its own folder, server and service, so files, publications and fetch counts do
// not carry over between tests. The manager, HTTP client, network settings, resource locations and
// thread pools are reached through statics, so SetUp and TearDown have to build and undo them
// around each test.
class SyncFsFileSystemTest : public ::testing::Test {
protected:
    // The server is started before its address goes into the network settings, and the client is
    // given the server's certificate authority so that its HTTPS answers are accepted. A failed
    // ASSERT here skips the test body, but googletest still runs TearDown.
    void SetUp() override {
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mServer.Start();
        NetworkServiceSettings settings;
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
    }
    // The HTTP client stops before the manager is destroyed, and Http_Curl goes after both. The
    // authority file, preferences and service headers are then put back, because they are
    // process-wide and would otherwise reach the next test.
    void TearDown() override {
        mService.Release();
        HttpClient::Shutdown();
        Manager::Destroy();
        Http_Curl::Destroy();
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
    }
    // Starts the manager over the test's "SyncFs/" folder, as a new run of the program would.
    Manager& Start() {
        // Destroying first makes Get() begin without the earlier run's state, leaving only what is
        // on disk. File systems are therefore looked up again after each Start() rather than kept
        // across it.
        Manager::Destroy();
        // EXPECT is used because googletest's ASSERT macros only compile in functions returning
        // void.
        EXPECT_TRUE(Manager::Get()->InitializeAt(String(Root().c_str())));
        // Starting cancels whatever ran; only a queued request clears the flag, and these tests queue none.
        SyncFs::gCancel.store(0);
        return *Manager::Get();
    }
    // Deletes every file under "SyncFs/", keeping the folders the listed stores stand for.
    void Wipe() {
        // With an error code, a "SyncFs/" folder that does not exist yet gives an empty iteration
        // instead of an exception, so the first case of a table may wipe too.
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Root(), error))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path(), error);
    }
    std::string Root() const { return mFolder.Join("SyncFs/"); }
    // The path is relative to the test folder, as Exists, Write, Files and mFolder.Read expect,
    // since they are given paths inside it: Data("lantern/a.txt") is "SyncFs/Data/lantern/a.txt".
    std::string Data(const std::string& name) const { return "SyncFs/Data/" + name; }
    bool Exists(const std::string& path) const { return std::filesystem::exists(mFolder.Join(path)); }
    // Parent folders are made as needed, so a test can lay out "Meta/", "Data/" and "Temp/" before
    // the manager has ever started.
    void Write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(mFolder.Join(path)).parent_path());
        mFolder.Write(path, bytes);
    }
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list. Subfolders are listed too, and a missing folder gives an empty list just as an empty
    // one does.
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder.Join(folder), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // One job as the manager runs it: the refresh (here on the test's thread), then switch and reconcile.
    struct Outcome {
        // False covers an unchanged manifest as well as a failure, so tests that mean one of the
        // two check the error text, the fetch counts or the files besides.
        bool refreshed = false;
        // True only if the refresh, the switch and the reconcile all returned true. An empty first
        // manifest gives refreshed true and applied false.
        bool applied = false;
    };
    Outcome Sync(FileSystem& fileSystem) {
        Outcome outcome;
        Manifest* manifest = nullptr;
        outcome.refreshed = fileSystem.Refresh(&manifest, String());
        // The order of the && chain matters: the manifest pointer is used only after Refresh
        // succeeded, and Reconcile runs only once Apply has returned true.
        outcome.applied = outcome.refreshed && fileSystem.Apply(manifest) && fileSystem.Reconcile();
        return outcome;
    }
    // The text to store in "Meta/" without any server. Entries are joined by commas, and an empty
    // list gives {"objects":[]}.
    static std::string ManifestText(const std::vector<std::string>& entries) {
        std::string list;
        for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
        return "{\"objects\":[" + list + "]}";
    }

    TestFolder mFolder;
    httpstest::HttpsTestServer mServer;
    // Declared after mServer because it is built on a reference to it. Members are destroyed in
    // reverse order, so the service goes before its server and the folder goes last.
    SyncFsService mService{mServer};
};

TEST_F(SyncFsFileSystemTest, AFirstSyncFetchesEachDigestOnceAndSwitchesTheFolder) {
    // Two entries share one content and so one digest, which tells counting by digest from
    // counting by name.
    const std::string a(3000, 'a'), shared = "the same bytes under two names";
    mService.Publish("lantern", {mService.Entry("a.txt", a), mService.Entry("first.txt", shared),
                                 mService.Entry("second.txt", shared)});
    Manager& manager = Start();
    FileSystem* fileSystem = manager.GetFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    // Asking for a file system creates it, but with no manifest switched to it stays inactive.
    EXPECT_FALSE(fileSystem->IsActive());

    const Outcome outcome = Sync(*fileSystem);
    EXPECT_TRUE(outcome.refreshed) << fileSystem->LastError().c_str();
    EXPECT_TRUE(outcome.applied);
    EXPECT_TRUE(fileSystem->IsActive());
    EXPECT_EQ(mService.Fetches(shared), 1) << "one download per digest";
    EXPECT_EQ(mFolder.Read(Data("lantern/a.txt")), a);
    EXPECT_EQ(mFolder.Read(Data("lantern/first.txt")), shared);
    EXPECT_EQ(mFolder.Read(Data("lantern/second.txt")), shared);
    EXPECT_TRUE(Files("SyncFs/Temp").empty());
    // The pending "lantern.updated.json" must be gone after the switch; only the manifest in force
    // stays.
    EXPECT_EQ(Files("SyncFs/Meta"), std::vector<std::string>{"lantern.json"});
    // The size counts names, not digests: 3000 for a.txt and the 30 shared bytes twice, 3060 in
    // all, although only 3030 were downloaded.
    EXPECT_EQ(fileSystem->GetSize(), a.size() + 2 * shared.size());
    EXPECT_FALSE(manager.GetEntityTag("lantern").empty());

    // The next request names the tag; the unchanged manifest answers 304, which switches nothing.
    EXPECT_FALSE(Sync(*fileSystem).refreshed);
    // The service records one condition for each manifest request, so index 1 belongs to the
    // second sync.
    ASSERT_EQ(mService.Conditions().size(), 2u);
    // The manager keeps the tag without the quotes that the request header puts around it.
    EXPECT_EQ(mService.Conditions()[1], "\"" + std::string(manager.GetEntityTag("lantern").c_str()) + "\"");
    EXPECT_TRUE(fileSystem->IsActive());

    // Without the tag the whole manifest comes, is found unchanged, and its pending copy goes.
    manager.SetEntityTag("lantern", String());
    EXPECT_FALSE(Sync(*fileSystem).refreshed);
    EXPECT_FALSE(Exists("SyncFs/Meta/lantern.updated.json"));
    EXPECT_FALSE(fileSystem->GetPending().mbValid);
    // Still one fetch after three syncs: an unchanged manifest does not bring its files down
    // again, with or without the tag.
    EXPECT_EQ(mService.Fetches(a), 1);

    // A new run finds the folder as its manifest describes it.
    FileSystem* again = Start().GetFileSystem("lantern");
    ASSERT_NE(again, nullptr);
    // No sync ran in this second run, so the active state and the size below can only come from
    // "Meta/" and the files on disk.
    EXPECT_TRUE(again->IsActive());
    EXPECT_EQ(again->GetSize(), a.size() + 2 * shared.size());
}

TEST_F(SyncFsFileSystemTest, ALocalFileUnderAnotherNameIsRenamedNotFetched) {
    const std::string kept = "kept bytes", gone = "nobody lists these";
    // Neither file is covered by a manifest in "Meta/", so the content can only be matched to the
    // new entry by its digest, not by a record of an earlier sync.
    Write(Data("lantern/old-name.txt"), kept);
    Write(Data("lantern/stale.txt"), gone);
    mService.Publish("lantern", {mService.Entry("new-name.txt", kept)});
    FileSystem* fileSystem = Start().GetFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    const Outcome outcome = Sync(*fileSystem);
    EXPECT_TRUE(outcome.applied);
    // Zero fetches show that the bytes came from old-name.txt. The listing below shows that they
    // were moved rather than copied, and that the file nobody lists was removed.
    EXPECT_EQ(mService.Fetches(kept), 0);
    EXPECT_EQ(Files(Data("lantern")), std::vector<std::string>{"new-name.txt"});
    EXPECT_EQ(mFolder.Read(Data("lantern/new-name.txt")), kept);
    EXPECT_TRUE(Files("SyncFs/Temp").empty());
}

TEST_F(SyncFsFileSystemTest, AnEmptyFirstManifestSwitchesButDoesNotCountAsApplied) {
    mService.PublishText("lantern", "{\"objects\":[]}");
    FileSystem* fileSystem = Start().GetFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    Manifest* manifest = nullptr;
    // The steps are called one by one because Sync() folds them into one flag, and here the result
    // of Apply alone is of interest.
    ASSERT_TRUE(fileSystem->Refresh(&manifest, String()));
    // False does not mean that nothing happened: the checks below find the file system active, its
    // manifest valid and the file in "Meta/" written. Callers must not read this result as a
    // failed switch.
    EXPECT_FALSE(fileSystem->Apply(manifest));
    EXPECT_TRUE(fileSystem->IsActive());
    EXPECT_TRUE(fileSystem->GetCurrent().mbValid);
    EXPECT_TRUE(Exists("SyncFs/Meta/lantern.json"));
}

// Every failure leaves the folder on its earlier manifest; a file cut short resumes at the next refresh.
TEST_F(SyncFsFileSystemTest, AFailedRefreshSwitchesNothing) {
    const std::string old = "version one", fresh(20000, 'n');
    const struct {
        const char* what;
        SyncFsService::Fault fault;
        // Fetches of the new content during the one failing refresh. Wrong bytes are asked for a
        // second time at once, while a server error or a cut connection ends the refresh after a
        // single fetch.
        int fetches;
        // An empty string is a real expectation, namely that the error text is empty; nullptr
        // skips the check.
        const char* error;
        bool nextSucceeds;
    } cases[] = {
        {"server error", SyncFsService::eStatus500, 1, "Http Status: 500", false},
        {"wrong bytes twice", SyncFsService::eWrongBytes, 2, "", false},
        {"cut short", SyncFsService::eCutShort, 1, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears data, manifests and partial downloads of the case before, so that each case
        // begins like a first run.
        Wipe();
        mService.Publish("lantern", {mService.Entry("file.txt", old)});
        FileSystem* fileSystem = Start().GetFileSystem("lantern");
        ASSERT_TRUE(Sync(*fileSystem).applied);

        // The count keeps growing over the cases, which publish the same content, so only the
        // difference belongs to this one.
        const int before = mService.Fetches(fresh);
        // Faults are tied to a content, not to a name: both versions are called file.txt, and the
        // old one was still served properly above.
        mService.SetFault(fresh, c.fault);
        mService.Publish("lantern", {mService.Entry("file.txt", fresh)});
        EXPECT_FALSE(Sync(*fileSystem).refreshed);
        EXPECT_EQ(mService.Fetches(fresh) - before, c.fetches);
        if (c.error) {
            EXPECT_EQ(std::string(fileSystem->LastError().c_str()), c.error);
        }
        // The old bytes are still in place because a refresh downloads apart from the data folder
        // and files move only at the switch, which a failed refresh never reaches.
        EXPECT_EQ(mFolder.Read(Data("lantern/file.txt")), old);
        EXPECT_TRUE(fileSystem->IsActive());
        EXPECT_TRUE(Exists("SyncFs/Meta/lantern.json"));

        if (c.nextSucceeds) {
            // The partial file is named by the digest of the whole content, so the next refresh
            // can find it. Half of 20000 bytes is 10000.
            EXPECT_EQ(std::filesystem::file_size(mFolder.Join("SyncFs/Temp/" + Md5Text(fresh))), fresh.size() / 2)
                << "the partial file waits in Temp/";
            // The fault has not been lifted at this point, and the refresh still ends with the
            // whole file in place.
            EXPECT_TRUE(Sync(*fileSystem).refreshed);
            EXPECT_EQ(mFolder.Read(Data("lantern/file.txt")), fresh);
        }
        mService.SetFault(fresh, SyncFsService::eNone);
    }
}

TEST_F(SyncFsFileSystemTest, AManifestNamingUnsafeFilesIsRefused) {
    // The last literal holds two backslashes, which JSON text reads as one, so a single separator
    // of that kind is enough for a refusal.
    for (const std::string name : {"../x", "sub/x", "..", "a\\\\b"}) {
        SCOPED_TRACE(name);
        mService.Publish("lantern", {mService.Entry(name, "escaping bytes")});
        FileSystem* fileSystem = Start().GetFileSystem("lantern");
        EXPECT_FALSE(Sync(*fileSystem).refreshed);
        EXPECT_FALSE(fileSystem->IsActive());
        // The refusal comes before any download: the names are judged with the manifest, not when
        // the files are placed.
        EXPECT_EQ(mService.Fetches("escaping bytes"), 0);
        // Seen from "Data/lantern/", the name "../x" would land in "Data/x"; the next line checks
        // one level further up.
        EXPECT_FALSE(Exists("SyncFs/Data/x"));
        EXPECT_FALSE(Exists("SyncFs/x"));
    }
    EXPECT_EQ(Start().GetFileSystem("../x"), nullptr) << "file-system names are plain names too";
}

// At start-up the folder is checked against the manifest in "Meta/" by names and lengths alone.
TEST_F(SyncFsFileSystemTest, StartUpVerifiesTheFolderAgainstItsManifest) {
    const std::string bytes = "twelve bytes";
    const std::string manifest = ManifestText({mService.Entry("f.txt", bytes)});
    // The cases are chosen so that no single measure is enough. The extra file is empty, which
    // leaves the total at 12 bytes, and "another name" has the right count and length but not the
    // right name.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool active;
    } cases[] = {
        {"as listed", {{"f.txt", bytes}}, true},
        {"wrong length", {{"f.txt", bytes + "!"}}, false},
        {"missing", {}, false},
        {"one more", {{"f.txt", bytes}, {"g.txt", ""}}, false},
        {"another name", {{"g.txt", bytes}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wipe();
        Write("SyncFs/Meta/lantern.json", manifest);
        // Makes the folder even when the case has no files, so that "missing" means an empty
        // folder rather than an absent one.
        std::filesystem::create_directories(mFolder.Join(Data("lantern")));
        for (const auto& [name, content] : c.files) Write(Data("lantern/" + name), content);
        // FindFileSystem rather than GetFileSystem, because the latter would create the entry
        // itself and hide whether start-up had done so.
        FileSystem* fileSystem = Start().FindFileSystem("lantern");
        ASSERT_NE(fileSystem, nullptr) << "a manifest in Meta/ makes its file system at start-up";
        EXPECT_EQ(fileSystem->IsActive(), c.active);
    }
}

// A file 4 GB longer than its entry has the same low 32 bits of length: only the whole size tells them apart.
TEST_F(SyncFsFileSystemTest, StartUpComparesWholeSizes) {
    const std::string bytes = "twelve bytes";
    // The entry's length is 12. The file below grows to 4294967308 bytes, which cut to 32 bits is
    // 12 again.
    Write("SyncFs/Meta/lantern.json", ManifestText({mService.Entry("f.txt", bytes)}));
    Write(Data("lantern/f.txt"), bytes);
    std::error_code error;
    // Sparse: nothing but the length is stored.
    std::filesystem::resize_file(mFolder.Join(Data("lantern/f.txt")), (uint64_t(1) << 32) + bytes.size(), error);
    // If the resize failed, the file would keep its 12 bytes and rightly count as matching, so the
    // test stops here with the system's reason.
    ASSERT_FALSE(error) << error.message();
    FileSystem* fileSystem = Start().FindFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_FALSE(fileSystem->IsActive());
}

TEST_F(SyncFsFileSystemTest, ReconcileDeletesWhatTheManifestDoesNotList) {
    const std::string bytes = "listed";
    Write("SyncFs/Meta/lantern.json", ManifestText({mService.Entry("f.txt", bytes)}));
    Write(Data("lantern/f.txt"), bytes);
    Write(Data("lantern/extra.txt"), "unlisted");
    FileSystem* fileSystem = Start().FindFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    // The extra file alone makes the folder fail the start-up check, although the listed file is
    // there and has the right length.
    EXPECT_FALSE(fileSystem->IsActive());
    // Reconciling works from the manifest loaded at start-up and does not need the file system to
    // be active. No server takes part: nothing was published.
    EXPECT_TRUE(fileSystem->Reconcile());
    EXPECT_EQ(Files(Data("lantern")), std::vector<std::string>{"f.txt"});
}

TEST_F(SyncFsFileSystemTest, ASwitchWithoutItsFilesFails) {
    // This second file system only supplies a parsed manifest whose file is neither in "Data/" nor
    // in "Temp/".
    Write("SyncFs/Meta/other.json", ManifestText({mService.Entry("f.txt", "never downloaded")}));
    Manager& manager = Start();
    FileSystem* source = manager.FindFileSystem("other");
    FileSystem* fileSystem = manager.GetFileSystem("lantern");
    ASSERT_TRUE(source && fileSystem);
    // SwitchTo is called without a refresh before it, so nothing has downloaded the file that the
    // manifest asks for.
    EXPECT_FALSE(fileSystem->SwitchTo(source->GetCurrent()));
    EXPECT_EQ(std::string(fileSystem->LastError().c_str()), "SyncFS: SwitchTo");
    EXPECT_FALSE(fileSystem->IsActive());
}

// A manifest's file served wrong, then without end: the second fetch is bounded by the file's length too.
TEST_F(SyncFsFileSystemTest, ADownloadFetchedAgainIsBoundedByItsLength) {
    const std::string a(3000, 'a');
    mService.Publish("lantern", {mService.Entry("a.txt", a)});
    mService.SetFault(a, SyncFsService::eWrongThenEndless);
    FileSystem* fileSystem = Start().GetFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_FALSE(Sync(*fileSystem).refreshed);
    EXPECT_EQ(std::string(fileSystem->LastError().c_str()), "Http File Too Large");
    // The first answer had the wrong bytes and the second did not end, so both fetches were used
    // up.
    EXPECT_EQ(mService.Fetches(a), 2);
    // Had the server stopped of its own accord at the cap, the count would have reached it;
    // staying below shows that the client broke off the transfer.
    EXPECT_LT(mService.Streamed(), SyncFsService::kEndlessCap) << "the client let go";
    // Unlike a download cut short, an oversized one leaves nothing to resume.
    EXPECT_TRUE(Files("SyncFs/Temp").empty());
    EXPECT_FALSE(fileSystem->IsActive());
}

// An empty file is made, never fetched: nothing would bound an answer of no length.
TEST_F(SyncFsFileSystemTest, AnEmptyFileIsMadeNotFetched) {
    mService.Publish("lantern", {mService.Entry("empty.txt", ""), mService.Entry("a.txt", "abc")});
    // Any fetch of the empty content would get an endless answer, so a client that asked for it
    // could not finish this sync normally.
    mService.SetFault("", SyncFsService::eEndless);
    FileSystem* fileSystem = Start().GetFileSystem("lantern");
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_TRUE(Sync(*fileSystem).applied) << fileSystem->LastError().c_str();
    EXPECT_EQ(mService.Fetches(""), 0);
    EXPECT_TRUE(Exists(Data("lantern/empty.txt")));
    EXPECT_EQ(mFolder.Read(Data("lantern/empty.txt")), "");
    EXPECT_EQ(mFolder.Read(Data("lantern/a.txt")), "abc");
}

// What no job runs: a refresh on the caller's thread, the state set by hand, and the reconcile of every active
// file system, which finds one whose file went behind its back.
TEST_F(SyncFsFileSystemTest, RefreshNowSetActiveAndRefreshAll) {
    mService.Publish("lantern", {mService.Entry("a.txt", "abc")});
    mService.Publish("candle", {mService.Entry("c.txt", "wax")});
    Manager& manager = Start();
    FileSystem* lantern = manager.GetFileSystem("lantern");
    FileSystem* candle = manager.GetFileSystem("candle");
    ASSERT_TRUE(lantern && candle);
    // RefreshNow also switches: the file is in place and the system active below without a
    // separate Apply.
    ASSERT_TRUE(lantern->RefreshNow()) << lantern->LastError().c_str();
    ASSERT_TRUE(candle->RefreshNow()) << candle->LastError().c_str();
    EXPECT_EQ(mFolder.Read(Data("lantern/a.txt")), "abc");
    EXPECT_TRUE(lantern->IsActive());
    EXPECT_FALSE(lantern->RefreshNow()) << "nothing new to switch to";

    std::filesystem::remove(mFolder.Join(Data("lantern/a.txt")));
    // The file was removed through std::filesystem, so the directory object behind the location is
    // refreshed before the manager relies on it.
    static_cast<ResourceConcreteLocation_Directory*>(lantern->GetLocation().Get())->GetDirectory()->Refresh();
    EXPECT_TRUE(manager.RefreshAll(true)) << "without reconciling, the state stands";
    // Lantern's file is still missing here; the true result below comes only from lantern being
    // left out.
    lantern->SetActive(false);
    EXPECT_TRUE(manager.RefreshAll(false)) << "an inactive file system is passed over";
    EXPECT_TRUE(candle->IsActive());
    // SetActive sets the state without looking at the folder, so the missing file comes to light
    // only in the reconcile that follows.
    lantern->SetActive(true);
    // One failing file system makes the whole result false, but only that one is deactivated:
    // candle keeps its state.
    EXPECT_FALSE(manager.RefreshAll(false));
    EXPECT_FALSE(lantern->IsActive());
    EXPECT_TRUE(candle->IsActive());
}

TEST_F(SyncFsFileSystemTest, StartUpCleansOnlyUnclaimedDigestFilesFromTemp) {
    const std::string claimed = "claimed by a manifest", unclaimed = "nobody's";
    Write("SyncFs/Meta/lantern.json", ManifestText({mService.Entry("f.txt", claimed)}));
    // Only the first four bytes, as an interrupted download would leave them. The claim rests on
    // the digest in the file's name, since these bytes do not have that digest.
    Write("SyncFs/Temp/" + Md5Text(claimed), claimed.substr(0, 4));
    Write("SyncFs/Temp/" + Md5Text(unclaimed), unclaimed);
    Write("SyncFs/Temp/notes.txt", "not ours to delete");
    // Starting alone does the cleaning; no refresh follows.
    Start();
    // Written in sorted order to match Files(): a digest begins with a digit or a letter up to f,
    // which comes before the n of notes.txt.
    const std::vector<std::string> expected = {Md5Text(claimed), "notes.txt"};
    EXPECT_EQ(Files("SyncFs/Temp"), expected);
}

TEST_F(SyncFsFileSystemTest, AManifestThatDoesNotParseIsDeletedAtStartUp) {
    Write("SyncFs/Meta/lantern.json", "{\"objects\":[");
    // The pending manifest is damaged as well, so both kinds of file in "Meta/" are covered.
    Write("SyncFs/Meta/lantern.updated.json", "not json");
    FileSystem* fileSystem = Start().FindFileSystem("lantern");
    // The file system exists even though its manifest could not be read, so its name must come
    // from the file in "Meta/" and not from the content.
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_FALSE(fileSystem->IsActive());
    EXPECT_TRUE(Files("SyncFs/Meta").empty());
}

// Requests, cancels, erases and sizes from the main thread while the worker downloads; afterwards every system
// still syncs whole.
TEST_F(SyncFsFileSystemTest, QueueingCancellingAndErasingWhileTheWorkerDownloadsStaysSound) {
    std::vector<std::string> contents;
    for (int i = 0; i < 3; ++i) {
        // Different lengths and letters, 60000 times 'p' up to 60002 times 'r', give each system
        // its own digest, so a mix-up between them would show in the final comparison.
        contents.push_back(std::string(60000 + i, char('p' + i)));
        mService.Publish("s" + std::to_string(i), {mService.Entry("file.bin", contents.back())});
    }
    Manager& manager = Start();
    // The divisors 3, 4 and 5 make the calls meet in changing combinations. Round 17, for example,
    // requests s2, cancels, and then erases s0. Nothing is checked inside the loop, because what
    // has finished by then depends on timing.
    for (int round = 0; round < 60; ++round) {
        const String name(("s" + std::to_string(round % 3)).c_str());
        manager.QueueRequest(name, String(), String());
        manager.Update();
        if (round % 4 == 1) manager.Cancel();
        if (round % 5 == 2) manager.Erase(String(("s" + std::to_string((round + 1) % 3)).c_str()));
        manager.GetSize(name);
        manager.Update();
    }
    const auto idle = [&] {
        // The wait has to call Update() itself, since nothing else on this thread does so in the
        // meantime.
        manager.Update();
        return !manager.IsBusy() && manager.CountPending() == 0;
    };
    ASSERT_TRUE(WaitUntil(idle));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "s" + std::to_string(i);
        // A round above may have stored a tag. Without one the server sends the whole manifest
        // instead of a 304.
        manager.SetEntityTag(name.c_str(), String());
        manager.QueueRequest(name.c_str(), String(), String());
        ASSERT_TRUE(WaitUntil(idle));
        // Looked up after the request, as the rounds above may have erased an earlier object of
        // this name.
        FileSystem* fileSystem = manager.FindFileSystem(name.c_str());
        ASSERT_NE(fileSystem, nullptr);
        EXPECT_TRUE(fileSystem->IsActive()) << name;
        EXPECT_EQ(mFolder.Read(Data(name + "/file.bin")), contents[i]);
    }
}

} // namespace syncfsfilesystemtest

namespace syncfsfilesystemtest {

// A cancelled refresh ends while its manifest still trickles in, and reports a failure.
TEST_F(SyncFsFileSystemTest, ACancelStopsAManifestThatTrickles) {
    mService.Publish("slow", {});
    mService.SetManifestFault("slow", SyncFsService::eTrickle);
    Manager& manager = Start();
    // Queued for the worker: a refresh on this thread would block in the transfer and leave nobody
    // to cancel it.
    manager.QueueRequest("slow", String(), String());
    manager.Update();
    // Waiting for the first bytes makes sure that the cancel meets a running transfer and not a
    // request still in the queue.
    ASSERT_TRUE(WaitUntil([&] { return mService.Trickled() > 0; })) << "the manifest never started";
    manager.Cancel();
    // The bound only keeps a broken build from hanging; the trickle itself would last for days.
    EXPECT_TRUE(WaitUntil([&] {
        manager.Update();
        return !manager.IsBusy();
    })) << "the refresh went on after the cancel";
    FileSystem* fileSystem = manager.FindFileSystem("slow");
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_FALSE(fileSystem->IsActive());
}

// A manifest larger than the cap is refused, whether its size is announced or not.
TEST_F(SyncFsFileSystemTest, AManifestPastTheCapIsRefused) {
    mService.Publish("big", {});
    // One byte past the limit. Further down, a text of exactly kMaxBytes is accepted, so the limit
    // itself is still allowed.
    mService.SetManifestFault("big", size_t(Manifest::kMaxBytes) + 1);
    Manager& manager = Start();
    FileSystem* fileSystem = manager.GetFileSystem("big");
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_FALSE(Sync(*fileSystem).refreshed);
    EXPECT_FALSE(fileSystem->IsActive());

    // The same text within the cap is taken.
    mService.SetManifestFault("big", size_t(Manifest::kMaxBytes));
    EXPECT_TRUE(Sync(*fileSystem).refreshed);

    // The padding is white space, which JSON permits there, so size is the only ground for
    // refusing this file. The spaces alone fill the cap, and the text around them goes past it.
    Write("SyncFs/Meta/big.updated.json", "{\"fsk\":\"big\",\"objects\":[]" + std::string(size_t(Manifest::kMaxBytes), ' ') + "}");
    Manifest read;
    Ptr<ResourceConcreteLocation> meta = manager.MetaLocation();
    // The file was written behind the directory object, which has to look again before ParseFile
    // can find it.
    static_cast<ResourceConcreteLocation_Directory*>(meta.Get())->GetDirectory()->Refresh();
    EXPECT_FALSE(read.ParseFile(meta.Get(), Symbol("big.updated.json"))) << "a file past the cap is not read";
}

} // namespace syncfsfilesystemtest
