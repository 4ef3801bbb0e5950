/*
 * Runs the credential store over a folder of the test's own, with a platform of fixed answers and,
 * for the last fixture, a local HTTPS server, and checks what reaches the file, the memory and the
 * upload body. Launcher values go into the platform's map before LoadCredentials takes them in.
 * Restart replaces the store by another over the same file, so what is read after it comes from
 * disk, while a read without it shows the live store. Upload answers are collected by RecordUpload
 * in a global list, and the tests call Update to let them through.
 */
#include "GameEngine/online/NetworkCredentialStore.h"

#include "../resource/TestFolder.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/HttpsTestServer.h"
#include "Host/os/OsFile.h"
#include "support/MetaRegistration.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace credentialstoretest {

// A machine with fixed answers and the launcher's settings section.
class LauncherPlatform final : public OxPlatform {
public:
    // The fixture keeps this pointer to change mLauncher between loads and does not delete it;
    // TearDown ends the instance with OxPlatform::Shutdown.
    static LauncherPlatform* Install() {
        auto* platform = new LauncherPlatform();
        SetInstance(platform);
        return platform;
    }
    // An absent name gives false and leaves text as it was, while an entry set to "" is found and
    // gives true with an empty text. Tests use both forms of an unset value.
    bool GetRegistryValue(const String& section, const String& name, String& text) override {
        if (section != "Launcher") return false;
        auto it = mLauncher.find(name.c_str());
        if (it == mLauncher.end()) return false;
        text = it->second.c_str();
        return true;
    }
    String GetUserID() override { return "lamplighter"; }
    String GetMachineID() override { return "m-1"; }
    String GetApplicationVersion() override { return "1.0"; }
    // The inner quotes make the upload body escape something: this value has to come out with a
    // backslash before each of them. The other answers here appear word for word in the same
    // expected body, so a change to one needs a change there.
    String GetCPUString() override { return "cpu \"x\""; }
    String GetGPUString() override { return "gpu"; }
    String GetOSString() override { return "os"; }
    String GetRegion() override { return "eu"; }
    String GetSystemLanguage() override { return "english"; }
    void GetDeviceInfo(DeviceInfo& info) override {
        info.mDeviceType = "PC";
        info.mDeviceModel = "model";
        info.mDeviceName = "host";
    }

    // Looked up at each call, so a test may fill or clear it while the store exists, as long as
    // that happens before LoadCredentials.
    std::map<std::string, std::string> mLauncher;
};

// A text that will not turn up by chance, so a plain search through the folder's files shows
// whether the launcher password was copied.
constexpr const char* kMarker = "m4rk3r-pw-7Q";

// Builds up the meta core, the handle tables, the locations, the platform and then the store;
// TearDown takes them down in the opposite order. A fatal failure in SetUp skips the test body,
// but googletest still runs TearDown.
class NetworkCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::InstallMetaCore();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        std::filesystem::create_directories(mFolder.Join("user"));
        std::filesystem::create_directories(mFolder.Join("temp"));
        // Both locations are registered before the store is initialized. "<User>/" leads to the
        // folder in which FilePath expects oxcd.prop.
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Join("user").c_str()), false);
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        ASSERT_TRUE(mUser && mTemp);
        mpPlatform = LauncherPlatform::Install();
        NetworkCredentialStore::Initialize();
        mpStore = NetworkCredentialStore::Get();
    }
    void TearDown() override {
        NetworkCredentialStore::Shutdown();
        OxPlatform::Shutdown();
        // The fixture gives up its own references before the locations are shut down.
        mUser = mTemp = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        testsupport::UninstallMetaCore();
    }
    // Put together from the folder and not asked of the store, so a test can remove, damage or
    // stat the file behind the store's back.
    std::string FilePath() const { return mFolder.Join("user") + "/oxcd.prop"; }
    // A fresh store over the same file, as the next run reads it.
    void Restart() {
        // mpStore must be fetched again, as the old pointer belonged to the store just shut down.
        // LoadCredentials is not called here, so launcher values play no part in what is read
        // next.
        NetworkCredentialStore::Shutdown();
        NetworkCredentialStore::Initialize();
        mpStore = NetworkCredentialStore::Get();
    }
    // Copies the answer into a standard map, which compares in key order and prints on failure. An
    // empty error means the credential was found. Without an error pointer a missing credential
    // looks like one with no data, and the records are dropped in either case.
    std::map<std::string, std::string> Data(const char* name, std::string* error = nullptr) {
        Map<String, String> data;
        CredentialRecords records;
        const String result = mpStore->GetCredential(name, data, records);
        if (error != nullptr) *error = result.c_str();
        std::map<std::string, std::string> out;
        for (const auto& [key, value] : data) out[key.c_str()] = value.c_str();
        return out;
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser, mTemp;
    LauncherPlatform* mpPlatform = nullptr;
    NetworkCredentialStore* mpStore = nullptr;
};

TEST_F(NetworkCredentialStoreTest, TheLauncherAccountIsTakenOnlyWhenBothValuesAreSet) {
    const struct {
        const char* login;
        const char* pwd;
        bool account;
    } cases[] = {{"u", "p", true}, {"u", nullptr, false}, {nullptr, "p", false}, {"", "p", false}, {"u", "", false}};
    // The file is removed before the store is made anew. Otherwise the account stored by the first
    // case would still be there for the four cases that expect none.
    for (const auto& c : cases) {
        std::filesystem::remove(FilePath());
        Restart();
        mpPlatform->mLauncher.clear();
        if (c.login) mpPlatform->mLauncher["login"] = c.login;
        if (c.pwd) mpPlatform->mLauncher["pwd"] = c.pwd;
        mpStore->LoadCredentials();
        ASSERT_TRUE(std::filesystem::exists(FilePath())) << "the first load makes the file";
        struct stat status {};
        ASSERT_EQ(::stat(FilePath().c_str(), &status), 0);
        // The mask cuts off the file type bits that st_mode also carries, leaving the permissions.
        // The check runs for each case, so a file without an account is private too.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // The account must now come back from the file, not from the store that took it from the
        // launcher.
        Restart();
        std::string error;
        const auto data = Data("ohxaccount", &error);
        EXPECT_EQ(error.empty(), c.account) << (c.login ? c.login : "-") << "/" << (c.pwd ? c.pwd : "-");
        if (c.account) {
            EXPECT_EQ(data, (std::map<std::string, std::string>{{"encrypted", "true"}, {"password", "p"}, {"username", "u"}}));
        }
    }
}

// The body is compared as one string, so the order of members counts: inside each object the names
// are sorted, from age_restricted to system_type. Flags are written as the texts "true" and
// "false", and notification_id is present although its text is empty.
TEST_F(NetworkCredentialStoreTest, TheUploadBodyListsTheMachineThenEachCredentialEscaped) {
    mpPlatform->mLauncher = {{"login", "u"}, {"pwd", "p"}};
    mpStore->LoadCredentials();
    EXPECT_EQ(std::string(mpStore->BuildUploadBody().c_str()),
              "{\"machineidentifiers\":{\"age_restricted\":\"false\",\"app_version\":\"1.0\",\"cpu_info\":\"cpu "
              "\\\"x\\\"\",\"gpu_info\":\"gpu\",\"machine_id\":\"m-1\",\"machine_user\":\"lamplighter\","
              "\"non_shipping\":\"false\",\"notification_id\":\"\",\"os_info\":\"os\",\"platform\":\"PC\","
              "\"region\":\"eu\",\"system_language\":\"english\",\"system_model\":\"model\",\"system_name\":\"host\","
              "\"system_type\":\"PC\"},\"ohxaccount\":{\"encrypted\":\"true\",\"password\":\"p\",\"username\":\"u\"}}");
}

// Without an "HTTP" pool the request is refused; the caller still hears of it once, as a failure.
std::vector<std::string> gUploadStatuses;
// An empty status stands for success, other text for the failure. The list is shared by the tests
// of the process, so each test clears it before its upload.
void RecordUpload(const Set<String>&, const String& status, void*) { gUploadStatuses.push_back(status.c_str()); }

TEST_F(NetworkCredentialStoreTest, ARefusedUploadStillAnswersItsCallerOnceWithAFailure) {
    mpPlatform->mLauncher = {{"login", "u"}, {"pwd", "p"}};
    mpStore->LoadCredentials();
    gUploadStatuses.clear();
    // The condition the test rests on: the base fixture creates no pools, unlike
    // CredentialUploadTest.
    ASSERT_EQ(ThreadPool::Get(3), nullptr);
    // The call itself reports true even though the request is refused; the failure arrives through
    // the callback.
    ASSERT_TRUE(mpStore->UploadCredentials(&RecordUpload, nullptr));
    mpStore->Update();
    // The second call would bring out a repeated answer, which the size check below would count as
    // 2.
    mpStore->Update();
    ASSERT_EQ(gUploadStatuses.size(), 1u);
    EXPECT_FALSE(gUploadStatuses[0].empty());
}

TEST_F(NetworkCredentialStoreTest, AnAccountTheServiceMarkedNewOrFailedIsDropped) {
    const struct {
        const char* key;
        const char* value;
        bool kept;
    } cases[] = {{"type", "New", false}, {"status", "ERROR", false}, {"type", "old", true}, {"status", "ok", true}};
    for (const auto& c : cases) {
        std::filesystem::remove(FilePath());
        Restart();
        // With no launcher values left, the load has no account to put in the place of a dropped
        // one, so a drop shows as an error from Data.
        mpPlatform->mLauncher.clear();
        Map<String, String> data;
        data["username"] = "u";
        data[c.key] = c.value;
        // The account is in the store before LoadCredentials runs, which is where it is judged:
        // type "New" or status "ERROR" removes it, while "old" and "ok" leave it.
        mpStore->AddCredential("ohxaccount", data, CredentialRecords(), false, nullptr, nullptr);
        mpStore->LoadCredentials();
        std::string error;
        Data("ohxaccount", &error);
        EXPECT_EQ(error.empty(), c.kept) << c.key << "=" << c.value;
    }
}

TEST_F(NetworkCredentialStoreTest, AddingKeepsWhatEmptyPartsDoNotReplace) {
    Map<String, String> first, empty, second;
    first["player"] = "lamplighter";
    first["level"] = "3";
    second["player"] = "warden";
    CredentialRecords records;
    Map<String, String> record;
    record["k"] = "v";
    records.Push(record);
    mpStore->AddCredential("sample", first, records, false, nullptr, nullptr);
    // Both parts are empty, so neither replaces anything: level and player are still in the file
    // after the restart.
    mpStore->AddCredential("sample", empty, CredentialRecords(), false, nullptr, nullptr);
    Restart();
    EXPECT_EQ(Data("sample"), (std::map<std::string, std::string>{{"level", "3"}, {"player", "lamplighter"}}));
    // Data that is not empty replaces the old map as a whole and is not merged into it: level is
    // gone afterwards. The empty records again leave the stored one alone.
    mpStore->AddCredential("sample", second, CredentialRecords(), false, nullptr, nullptr);
    EXPECT_EQ(Data("sample"), (std::map<std::string, std::string>{{"player", "warden"}}));
    Map<String, String> data;
    CredentialRecords kept;
    // Asked of the store directly, because Data throws the records away.
    EXPECT_STREQ(mpStore->GetCredential("sample", data, kept).c_str(), "");
    EXPECT_EQ(kept.GetSize(), 1) << "the records stay";
    std::string error;
    EXPECT_TRUE(Data("absent", &error).empty());
    EXPECT_EQ(error, "Missing");
    Set<String> names;
    mpStore->GetCredentialList(names);
    // Three additions under one name make one entry.
    EXPECT_EQ(names.size(), 1u);
    mpStore->ClearCredential("sample");
    // The removal has to have reached the file, or the new store would list the name again.
    Restart();
    names.clear();
    mpStore->GetCredentialList(names);
    EXPECT_TRUE(names.empty());
}

TEST(NetworkCredentialJson, DocumentsKeepTextsAndSmallIntegersAndStringRecords) {
    // Texts and integers become texts, while 1.5, true and 4294967296, which is 2 to the 32nd, are
    // left out. The entitlements name matches in either letter case. Of its list {"k":"v","z":2}
    // makes one record, and 7 and {} make none; a text under that name is plain data. An object
    // around 63 arrays, 64 levels in all, still parses.
    const struct {
        std::string json;
        bool object;
        std::map<std::string, std::string> data;
        size_t records;
    } cases[] = {
        {R"({"a":"x","n":5,"f":1.5,"b":true,"entitlements":[{"k":"v","z":2},7,{}]})", true, {{"a", "x"}, {"n", "5"}}, 1},
        {R"({"big":4294967296,"neg":-7,"ENTITLEMENTS":[{"q":"r"}]})", true, {{"neg", "-7"}}, 1},
        {R"({"entitlements":"none"})", true, {{"entitlements", "none"}}, 0},
        {"[1,2]", false, {}, 0},
        {"not json", false, {}, 0},
        {std::string(65, '[') + std::string(65, ']'), false, {}, 0},
        {"{\"deep\":" + std::string(63, '[') + std::string(63, ']') + "}", true, {}, 0},
    };
    for (const auto& c : cases) {
        Map<String, String> data;
        CredentialRecords records;
        EXPECT_EQ(NetworkCredentialStore::ParseCredentialJson(String(c.json), data, records), c.object) << c.json;
        std::map<std::string, std::string> got;
        for (const auto& [key, value] : data) got[key.c_str()] = value.c_str();
        EXPECT_EQ(got, c.data) << c.json;
        EXPECT_EQ(size_t(records.GetSize()), c.records) << c.json;
    }
    // The account member is the token only if it is a text. Otherwise the whole document is
    // returned, so {"account":5} comes back unchanged.
    const std::pair<const char*, const char*> tokens[] = {
        {R"({"account":"T"})", "T"}, {"plain text", "plain text"}, {R"({"account":5})", R"({"account":5})"}};
    for (const auto& [text, token] : tokens)
        EXPECT_STREQ(NetworkCredentialStore::TokenOfDocument(text).c_str(), token) << text;
}

TEST_F(NetworkCredentialStoreTest, TheFileIsPrivateAndTheLauncherPasswordGoesNowhereElse) {
    mpPlatform->mLauncher = {{"login", "u"}, {"pwd", kMarker}};
    mpStore->LoadCredentials();
    // Readable by the group, or by others only: either is narrowed when read.
    for (const mode_t looser : {mode_t(0644), mode_t(0604)}) {
        ::chmod(FilePath().c_str(), looser);
        // The mode is loosened before the new store exists, so that store meets the file as it
        // would after an outside change.
        Restart();
        EXPECT_EQ(Data("ohxaccount").at("password"), kMarker) << "stored as the launcher keeps it";
        struct stat status {};
        ASSERT_EQ(::stat(FilePath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "a file of mode " << std::oct << looser << " is narrowed when read";
    }
    // No other file of the folders holds the marker (no temporary copy is left).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path())) {
        // The credential file holds the marker by design, as checked above, so it is passed over.
        // The walk covers both the user and the temporary folder.
        if (!entry.is_regular_file() || entry.path() == FilePath()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find(kMarker), std::string::npos) << entry.path();
    }

    // A damaged file is replaced by an empty one.
    std::ofstream(FilePath(), std::ios::trunc) << "not a property set";
    // The launcher values are still set, but without LoadCredentials they add nothing, so an empty
    // list shows what was made of the damaged file.
    Restart();
    Set<String> names;
    mpStore->GetCredentialList(names);
    EXPECT_TRUE(names.empty());
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(NetworkCredentialStoreTest, AWriterKilledWhileWritingLeavesAWholeFile) {
    Map<String, String> data;
    data["round"] = "0";
    mpStore->AddCredential("sample", data, CredentialRecords(), false, nullptr, nullptr);
    // Carries one byte from the child once its third write is done, so the kill cannot come before
    // there is something new to find.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child works on its own copy of the store but on the same file. Its loop has no end, so
    // it never returns into googletest or runs TearDown; SIGKILL ends it.
    if (child == 0) {
        close(ready[0]);
        for (int round = 1;; ++round) {
            Map<String, String> next;
            next["round"] = String(std::to_string(round));
            // The length changes from round to round, 2100 bytes in round 1, 2600 in round 6 and
            // 2000 in round 7, so a file mixed from two rounds would not go unnoticed easily.
            next["filler"] = String(std::string(size_t(2000 + round % 7 * 100), 'f'));
            mpStore->AddCredential("sample", next, CredentialRecords(), false, nullptr, nullptr);
            if (round == 3) {
                const char go = 1;
                (void)!write(ready[1], &go, 1);
            }
        }
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 and the
    // test fail, where it would otherwise block for good.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so the child gets no chance to tidy up, and it falls at an
    // arbitrary point of a later round. The waitpid after it makes sure that nothing is writing
    // any more when the file is read.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The parent's store still holds round 0 from before the fork, so it has to read the file
    // again.
    Restart();
    const auto stored = Data("sample");
    ASSERT_EQ(stored.count("round"), 1u) << "the file did not read back";
    // The byte was sent after round 3 was stored, so an older round would mean a finished write
    // was lost.
    EXPECT_GE(std::stoi(stored.at("round")), 3);
    struct stat fileStatus {};
    ASSERT_EQ(::stat(FilePath().c_str(), &fileStatus), 0);
    EXPECT_EQ(fileStatus.st_mode & 0777, 0600u);
    // What the killed writer left is private too, and named so that the next start's clean removes it.
    for (const auto& entry : std::filesystem::directory_iterator(mFolder.Join("user"))) {
        const std::string name = entry.path().filename().string();
        if (name == "oxcd.prop") continue;
        EXPECT_TRUE(OsReplacementFile::IsTemporaryName(name.c_str())) << name;
        ASSERT_EQ(::stat(entry.path().c_str(), &fileStatus), 0);
        EXPECT_EQ(fileStatus.st_mode & 0777, 0600u) << name;
    }
}

} // namespace credentialstoretest

namespace credentialstoretest {

// The "auth" service on the test server answers a login token, an account and a machine description.
class CredentialUploadTest : public NetworkCredentialStoreTest {
protected:
    // The route is set before the server starts, and the address is asked for after it. The
    // certificate authority file is given before the client starts, so that requests can verify
    // the test server.
    void SetUp() override {
        NetworkCredentialStoreTest::SetUp();
        ThreadPool::CreatePools(2);
        mServer.Server().Post("/1/auth/", [](const httplib::Request&, httplib::Response& response) {
            // The item key begins each member name in the body: with Au7, the member Au7token is
            // the part named token.
            response.set_header("X-OHX-itemKey", "Au7");
            response.set_content("{\"Au7token\":{\"account\":\"t0k-s3cret\"},"
                                 "\"Au7ohxaccount\":{\"session\":\"s3ss10n\",\"status\":\"ok\"},"
                                 "\"Au7machineidentifiers\":{\"machine_id\":\"forged\"},"
                                 "\"Au7manifest\":{\"doclist\":[{\"key\":\"ohxaccount\",\"status\":\"success\"}]}}",
                                 "application/json");
        });
        mServer.Start();
        NetworkServiceSettings settings;
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
    }
    // The client stops first, then the certificate file and the service headers are reset. Those
    // are not part of the fixture, so a token left in them would reach the next test. The base
    // fixture goes last.
    void TearDown() override {
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        ThreadPool::DestroyPools();
        NetworkCredentialStoreTest::TearDown();
    }

    // Destroyed with the fixture after TearDown, so the client is shut down before its server
    // goes.
    httpstest::HttpsTestServer mServer;
};

// The token lives in memory only and the account answer is never written out; the machine description the
// service sends back is not a credential.
TEST_F(CredentialUploadTest, AnswersStayInMemoryAndTheMachineDescriptionIsNoCredential) {
    mpPlatform->mLauncher = {{"login", "u"}, {"pwd", "p"}};
    mpStore->LoadCredentials();
    gUploadStatuses.clear();
    ASSERT_TRUE(mpStore->UploadCredentials(&RecordUpload, nullptr));
    // Update is called inside the condition, so the answer can come through while the test waits.
    ASSERT_TRUE(WaitUntil([this] {
        mpStore->Update();
        return !gUploadStatuses.empty();
    }));
    // Exactly one answer, and its empty text means success.
    EXPECT_EQ(gUploadStatuses, std::vector<std::string>{""});
    Map<String, String> headers;
    NetworkAddServiceHeaders(headers);
    // The account text of the token part becomes a header for service requests.
    EXPECT_STREQ(headers["X-OHX-token"].c_str(), "t0k-s3cret");
    EXPECT_EQ(Data("ohxaccount").at("session"), "s3ss10n");
    std::string error;
    Data("machineidentifiers", &error);
    EXPECT_EQ(error, "Missing") << "the machine description is not stored as a credential";

    // Only the credential file holds the session, and nothing on disk holds the token.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("t0k-s3cret"), std::string::npos) << entry.path();
        if (entry.path() != FilePath()) { EXPECT_EQ(text.str().find("s3ss10n"), std::string::npos) << entry.path(); }
    }
    // An ordinary document set writes answer parts here as "IN_" files; this upload must leave
    // none.
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.Join("temp")));
}

} // namespace credentialstoretest
