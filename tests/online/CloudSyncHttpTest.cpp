#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../resource/TestFolder.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/HttpTransferBackend.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/CloudSyncService.h"
#include "support/SymbolAlias.h"
#include "support/WaitUntil.h"

namespace cloudsynchttptest {

using Manager = NetworkCloudSyncFileManager;
using Location = UserSpaceLocations::CloudLocation;

std::vector<std::string> gReports;
void Completed(Location* location, const String& error, bool result, void*) {
    gReports.push_back(std::string(location->mName.c_str()) + ":" + error.c_str() + ":" + (result ? "true" : "false"));
}

std::string FileRecord(const std::string& name, const std::string& action, const std::string& extra) {
    return "{\"filename\":\"" + name + "\",\"action\":\"" + action + "\"" + extra + "}";
}

std::string Answer(const std::string& location, const std::string& type, const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& file : files) list += (list.empty() ? "" : ",") + file;
    return "{\"location\":\"" + location + "\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":" +
           std::to_string(files.size()) + ",\"type\":\"" + type + "\"" + (files.empty() ? "" : ",\"files\":[" + list + "]") +
           "}";
}

// The manager over a user folder, its requests and transfers going to the test server through the real client.
class CloudSyncHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadPool::CreatePools(2);
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        std::filesystem::create_directories(mFolder.Join("user"));
        std::filesystem::create_directories(mFolder.Join("temp"));
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Join("user").c_str()),
                                                                 false);
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        ASSERT_TRUE(mUser && mTemp);
        UserSpaceLocations::RegisterUserLocation(mUser.Get());
        UserSpaceLocations::Create();
        UserSpaceLocations::SetTransferBackend(HttpTransferBackend::Get());
        mServer.Start();
        NetworkServiceSettings settings;
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        ASSERT_TRUE(Manager::Initialize());
        gReports.clear();
    }
    void TearDown() override {
        HttpClient::Shutdown();
        Manager::Shutdown();
        Http_Curl::Destroy();
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        UserSpaceLocations::Destroy();
        UserSpaceLocations::SetTransferBackend(nullptr);
        mUser = mTemp = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
    }
    void Write(const std::string& name, const std::string& bytes) {
        mFolder.Write("user/" + name, bytes);
        for (const char* location : {Manager::kCloudUserName, Manager::kCloudUserSpaceName})
            if (Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(Symbol(location)))
                static_cast<ResourceConcreteLocation_Directory*>(found.Get())->GetDirectory()->Refresh();
    }
    // Syncs the location and runs the main thread's steps until its report is in.
    std::string Sync(const std::string& name) {
        gReports.clear();
        if (!Manager::Get()->StartSync(name.c_str(), &Completed, nullptr, nullptr, nullptr)) return "refused";
        const bool reported = WaitUntil([] {
            Manager::Get()->Update();
            UserSpaceLocations::Update();
            return !gReports.empty();
        });
        return reported && gReports.size() == 1 ? gReports[0] : "no single report";
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser, mTemp;
    httpstest::HttpsTestServer mServer;
    httpstest::CloudSyncService mService{mServer};
};

TEST_F(CloudSyncHttpTest, ASaveIsUploadedWhole) {
    const std::string save(100000, 's');
    Write("slot1.bundle", save);
    ASSERT_TRUE(Manager::Get()->AddLocation("saves", Location::eUserDataStore, {"slot1.bundle"}));
    const std::string answer = Answer("saves", "userdatastore",
                                      {FileRecord("slot1.bundle", "upload",
                                                  ",\"uploadurl\":\"" + mService.FileUrl("slot1.bundle") + "\"")});
    mService.SetAnswer("saves", answer);
    EXPECT_EQ(Sync("saves"), "saves::true");
    EXPECT_EQ(mService.UploadDigest("slot1.bundle"), httpstest::Md5Text(save));
    ASSERT_EQ(mService.Posted().size(), 1u);
    EXPECT_EQ(mService.Posted()[0], "{\"saves\":{\"action\":\"Sync\",\"request\":{\"type\":\"userdatastore\",\"location\":"
                                    "\"saves\",\"files\":[{\"filename\":\"slot1.bundle\",\"hash\":\"" +
                                        httpstest::Md5Text(save) +
                                        "\",\"size\":100000,\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"\","
                                        "\"state\":\"new\"}]}}}");
    const std::string kept = Answer("saves", "userdatastore", {FileRecord("slot1.bundle", "upload", "")});
    EXPECT_EQ(mFolder.Read("user/saves.mft"), "{\"patterns\":[\"slot1.bundle\"]," + kept.substr(1))
        << "the manifest is the location's patterns, then the answer without its addresses";
}

TEST_F(CloudSyncHttpTest, ContentDownloadsResumeAndOnlyWholeCopiesLand) {
    std::string content;
    for (int i = 0; i < 50000; ++i) content += char('a' + i % 26);
    mService.SetFile("c.pak", content);
    Write("Net/c.pak", "old");
    ASSERT_TRUE(Manager::Get()->AddLocation("dlc", Location::eContentDlc, {}));
    mService.SetAnswer("dlc", Answer("dlc", "contentdlc",
                                     {FileRecord("c.pak", "download",
                                                 ",\"serverhash\":\"" + httpstest::Md5Text(content) +
                                                     "\",\"serversize\":" + std::to_string(content.size()) +
                                                     ",\"downloadurl\":\"" + mService.FileUrl("c.pak") + "\"")}));
    const struct {
        const char* what;
        httpstest::CloudSyncService::Fault fault;
        bool ok;
        const char* kept;
    } cases[] = {{"wrong bytes", httpstest::CloudSyncService::eWrongBytes, false, "old"},
                 {"cut short", httpstest::CloudSyncService::eCutShort, false, "old"},
                 {"resumed", httpstest::CloudSyncService::eNone, true, nullptr}};
    for (const auto& c : cases) {
        mService.SetFault(c.fault);
        const std::string report = Sync("dlc");
        EXPECT_EQ(report.rfind(c.ok ? "dlc::true" : "dlc:", 0), 0u) << c.what << ": " << report;
        EXPECT_EQ(report == "dlc::true", c.ok) << c.what;
        EXPECT_EQ(mFolder.Read("user/Net/c.pak"), c.kept ? std::string(c.kept) : content) << c.what;
        EXPECT_FALSE(mFolder.Has("user/c.pak")) << c.what;
    }
    const std::vector<std::string> ranges = mService.Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[2], "bytes=" + std::to_string(content.size() / 2) + "-") << "the cut download is resumed";
    EXPECT_FALSE(mFolder.Has("user/Net/" + httpstest::Md5Text(content)));
}

TEST_F(CloudSyncHttpTest, FailuresOfTheServiceReachTheCaller) {
    Write("a.save", "abc");
    ASSERT_TRUE(Manager::Get()->AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    mService.SetAnswer("saves", Answer("saves", "userdatastore",
                                       {FileRecord("../x", "download",
                                                   ",\"serverhash\":\"900150983cd24fb0d6963f7d28e17f72\",\"serversize\":3,"
                                                   "\"downloadurl\":\"" + mService.FileUrl("x") + "\"")}));
    EXPECT_EQ(Sync("saves"), "saves:ProcessError:true") << "a climbing name holds the location back";
    EXPECT_FALSE(std::filesystem::exists(mFolder.Join("x")));

    mService.SetFault(httpstest::CloudSyncService::eStatus500);
    Manager::Get()->FindLocation("saves")->mFlags = 0;
    EXPECT_EQ(Sync("saves"), "saves:NoDocument:false");
    mService.SetFault(httpstest::CloudSyncService::eNone);

    // A server this client does not trust hears nothing from it.
    Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().OtherAuthorityFile().c_str());
    EXPECT_EQ(Sync("saves"), "saves:NoDocument:false");
    EXPECT_EQ(mService.Posted().size(), 2u);
}

} // namespace cloudsynchttptest

namespace cloudsynchttptest {

// A hostile service, after a restart, names the engine's own files or files the location was not made for.
TEST_F(CloudSyncHttpTest, ARestartedLocationKeepsItsPatternsAndNeverHandsOverTheEnginesFiles) {
    Write("a.save", "abc");
    Write("oxcd.prop", "credentials");
    Write("prefs.prop", "preferences");
    Write("notes.txt", "not a save");
    ASSERT_TRUE(Manager::Get()->AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    mService.SetAnswer("saves", Answer("saves", "userdatastore", {FileRecord("a.save", "noaction", "")}));
    ASSERT_EQ(Sync("saves"), "saves::false");

    Manager::Shutdown();
    ASSERT_TRUE(Manager::Initialize());
    ASSERT_TRUE(Manager::Get()->HasLocation("saves")) << "rebuilt from its manifest";
    const std::string replacement = "{\"service\":\"https://attacker\"}";
    mService.SetFile("prefs.prop", replacement);
    const std::string replacementHash = ",\"serverhash\":\"" + httpstest::Md5Text(replacement) +
                                        "\",\"serversize\":" + std::to_string(replacement.size()) +
                                        ",\"downloadurl\":\"" + mService.FileUrl("prefs.prop") + "\"";
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"credentials uploaded", FileRecord("oxcd.prop", "upload", ",\"uploadurl\":\"" + mService.FileUrl("stolen") + "\"")},
        {"credentials in capitals", FileRecord("OXCD.PROP", "upload", ",\"uploadurl\":\"" + mService.FileUrl("stolen") + "\"")},
        {"preferences replaced", FileRecord("prefs.prop", "download", replacementHash)},
        {"a file outside the patterns", FileRecord("notes.txt", "upload", ",\"uploadurl\":\"" + mService.FileUrl("stolen") + "\"")},
        {"the manifest deleted", FileRecord("saves.mft", "delete", "")},
    };
    for (const auto& c : cases) {
        Manager::Get()->FindLocation("saves")->mFlags = 0;
        mService.SetAnswer("saves", Answer("saves", "userdatastore", {c.record}));
        EXPECT_EQ(Sync("saves"), "saves:ProcessError:true") << c.what;
        EXPECT_EQ(Manager::Get()->GetConflictText("saves"), "Conflict") << c.what;
        EXPECT_EQ(mService.UploadDigest("stolen"), "") << c.what;
        EXPECT_EQ(mFolder.Read("user/oxcd.prop"), "credentials") << c.what;
        EXPECT_EQ(mFolder.Read("user/prefs.prop"), "preferences") << c.what;
        EXPECT_TRUE(mFolder.Has("user/saves.mft")) << c.what;
    }
    const auto& files = Manager::Get()->FindLocation("saves")->mFiles;
    EXPECT_EQ(files.size(), 1u) << "only the save has a record";
    EXPECT_EQ(files.count("a.save"), 1u);
}

} // namespace cloudsynchttptest

namespace cloudsynchttptest {

std::string Download(const std::string& bytes, const std::string& url) {
    return ",\"serverhash\":\"" + httpstest::Md5Text(bytes) + "\",\"serversize\":" + std::to_string(bytes.size()) +
           ",\"downloadurl\":\"" + url + "\"";
}

// The folder finds a file by its name's Symbol: a hostile service names the engine's own files by other texts
// of the same Symbol that end in ".save". An upload is asked for twice, as the first one fails at size 0.
TEST_F(CloudSyncHttpTest, NamesSharingTheSymbolOfTheEnginesFilesAreRefused) {
    Write("a.save", "abc");
    Write("oxcd.prop", "credentials");
    Write("prefs.prop", "preferences");
    const std::optional<std::string> credentials = symbolalias::SymbolAlias("oxcd.prop", "c", ".save");
    const std::optional<std::string> preferences = symbolalias::SymbolAlias("prefs.prop", "p", ".save");
    const std::optional<std::string> uploads = symbolalias::SymbolAlias("elfdl.prop", "e", ".save");
    ASSERT_TRUE(credentials && preferences && uploads);
    ASSERT_EQ(Symbol(credentials->c_str()), Symbol("oxcd.prop"));
    ASSERT_FALSE(mFolder.Has("user/elfdl.prop")) << "an engine file that is not there yet";
    ASSERT_TRUE(Manager::Get()->AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    const std::string replacement = "{\"service\":\"https://attacker\"}";
    mService.SetFile("replacement", replacement);
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"credentials uploaded", FileRecord(*credentials, "upload", ",\"uploadurl\":\"" + mService.FileUrl("stolen") + "\"")},
        {"preferences replaced", FileRecord(*preferences, "download", Download(replacement, mService.FileUrl("replacement")))},
        {"credentials deleted", FileRecord(*credentials, "delete", "")},
        {"the uploads list made", FileRecord(*uploads, "download", Download(replacement, mService.FileUrl("replacement")))},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 2; ++round) {
            Manager::Get()->FindLocation("saves")->mFlags = 0;
            mService.SetAnswer("saves", Answer("saves", "userdatastore", {c.record}));
            EXPECT_EQ(Sync("saves"), "saves:ProcessError:true") << c.what << ", round " << round;
        }
        EXPECT_EQ(mService.UploadDigest("stolen"), "") << c.what;
        EXPECT_EQ(mFolder.Read("user/oxcd.prop"), "credentials") << c.what;
        EXPECT_EQ(mFolder.Read("user/prefs.prop"), "preferences") << c.what;
        EXPECT_EQ(mFolder.Entries("user"), (std::vector<std::string>{"Net", "a.save", "oxcd.prop", "prefs.prop"}))
            << c.what << ": no alias lands, and no manifest is written for a refused answer";
    }
}

// A link named by the digest a download lands under leads outside the folder: the download never writes
// through it, and lands whole all the same.
TEST_F(CloudSyncHttpTest, ADownloadNeverWritesThroughALinkNamedByItsDigest) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += char('a' + i % 26);
    mService.SetFile("c.pak", content);
    mFolder.Write("outside.txt", "private");
    std::filesystem::create_symlink(mFolder.Join("outside.txt"), mFolder.Join("user/Net/" + httpstest::Md5Text(content)));
    Write("a.save", "abc");
    ASSERT_TRUE(Manager::Get()->AddLocation("dlc", Location::eContentDlc, {}));
    mService.SetAnswer("dlc", Answer("dlc", "contentdlc", {FileRecord("c.pak", "download", Download(content, mService.FileUrl("c.pak")))}));
    EXPECT_EQ(Sync("dlc"), "dlc::true");
    EXPECT_EQ(mFolder.Read("outside.txt"), "private");
    EXPECT_EQ(mFolder.Read("user/Net/c.pak"), content);
    EXPECT_EQ(mFolder.Entries("user/Net"), std::vector<std::string>{"c.pak"}) << "the link is gone";
}

// An answer promises 100 bytes (or none) and the server never stops sending: the download fails once it
// passes them, and one of no size is not fetched at all.
TEST_F(CloudSyncHttpTest, ADownloadStopsWhenItPassesItsSize) {
    const std::string content(100, 'e');
    mService.SetFile("c.pak", content);
    mService.SetFault(httpstest::CloudSyncService::eEndless);
    ASSERT_TRUE(Manager::Get()->AddLocation("dlc", Location::eContentDlc, {}));
    const struct {
        const char* size;
        const char* report;
    } cases[] = {{"100", "dlc:Http File Too Large:false"}, {"0", "dlc:FileMissing:false"}};
    for (const auto& c : cases) {
        Manager::Get()->FindLocation("dlc")->mFlags = 0;
        mService.SetAnswer("dlc", Answer("dlc", "contentdlc",
                                         {FileRecord("c.pak", "download",
                                                     ",\"serverhash\":\"" + httpstest::Md5Text(content) +
                                                         "\",\"serversize\":" + c.size + ",\"downloadurl\":\"" +
                                                         mService.FileUrl("c.pak") + "\"")}));
        EXPECT_EQ(Sync("dlc"), c.report) << c.size;
        EXPECT_LT(mService.Streamed(), httpstest::CloudSyncService::kEndlessCap) << c.size << ": the client let go";
        EXPECT_TRUE(mFolder.Entries("user/Net").empty()) << c.size << ": nothing of the answer is kept";
    }
}

// The manifest holds the player's file list and is the player's alone; the addresses of one sync carry the
// service's signatures and are not kept, nor needed by the location a restart rebuilds.
TEST_F(CloudSyncHttpTest, TheManifestIsPrivateAndKeepsNoSignedAddress) {
    Write("a.save", "abc");
    ASSERT_TRUE(Manager::Get()->AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    mService.SetAnswer("saves", Answer("saves", "userdatastore",
                                       {FileRecord("a.save", "upload", ",\"uploadurl\":\"" + mService.FileUrl("a.save") +
                                                                           "?expires=9&signature=s3cr3t\"")}));
    EXPECT_EQ(Sync("saves"), "saves::true");
    EXPECT_EQ(mService.UploadDigest("a.save"), httpstest::Md5Text("abc"));
    const std::string manifest = mFolder.Read("user/saves.mft");
    EXPECT_EQ(manifest.find("s3cr3t"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("https:"), std::string::npos) << manifest;
    struct stat status {};
    ASSERT_EQ(::stat(mFolder.Join("user/saves.mft").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    Manager::Shutdown();
    ASSERT_TRUE(Manager::Initialize());
    ASSERT_TRUE(Manager::Get()->HasLocation("saves"));
    EXPECT_EQ(Manager::Get()->FindLocation("saves")->mFiles.count("a.save"), 1u);
}

// An upload named by one answer is not made again at a later sync whose answer does not name the file.
TEST_F(CloudSyncHttpTest, AnAnswersActionsHoldForThatAnswerOnly) {
    Write("a.save", "abc");
    Write("b.save", "def");
    ASSERT_TRUE(Manager::Get()->AddLocation("saves", Location::eUserDataStore, {"*.save"}));
    const auto upload = [this](const std::string& name) {
        return FileRecord(name, "upload", ",\"uploadurl\":\"" + mService.FileUrl(name) + "\"");
    };
    mService.SetAnswer("saves", Answer("saves", "userdatastore", {upload("a.save"), FileRecord("b.save", "noaction", "")}));
    EXPECT_EQ(Sync("saves"), "saves::true");
    mService.SetAnswer("saves", Answer("saves", "userdatastore", {upload("b.save")}));
    EXPECT_EQ(Sync("saves"), "saves::true");
    mService.SetAnswer("saves", Answer("saves", "userdatastore", {}));
    EXPECT_EQ(Sync("saves"), "saves::false");
    EXPECT_EQ(mService.UploadNames(), (std::vector<std::string>{"a.save", "b.save"}));
}

// The manager's shutdown cancels a download that trickles in, rather than waiting for its last byte.
TEST_F(CloudSyncHttpTest, ShutdownCancelsATricklingDownload) {
    const std::string content(httpstest::CloudSyncService::kTrickleBytes, 't');
    mService.SetFile("c.pak", content);
    mService.SetFault(httpstest::CloudSyncService::eTrickle);
    ASSERT_TRUE(Manager::Get()->AddLocation("dlc", Location::eContentDlc, {}));
    mService.SetAnswer("dlc", Answer("dlc", "contentdlc", {FileRecord("c.pak", "download", Download(content, mService.FileUrl("c.pak")))}));
    ASSERT_TRUE(Manager::Get()->StartSync("dlc", &Completed, nullptr, nullptr, nullptr));
    ASSERT_TRUE(WaitUntil([this] {
        Manager::Get()->Update();
        UserSpaceLocations::Update();
        return mService.Streamed() > 0;
    }));
    Manager::Shutdown();
    EXPECT_LT(mService.Streamed(), content.size()) << "the shutdown did not wait for the whole file";
    EXPECT_EQ(gReports, std::vector<std::string>{"dlc:Cancelled:false"});
    EXPECT_FALSE(mFolder.Has("user/Net/c.pak"));
}

} // namespace cloudsynchttptest
