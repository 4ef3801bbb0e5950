// The credential script functions over a store in a folder of the test's own, uploading to the "auth" service
// of a local HTTPS server.

#include "script/ScriptTestSupport.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkCredentialStore.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/ThreadPool.h"
#include "support/HttpsTestServer.h"
#include "support/WaitUntil.h"

#include <filesystem>
#include <mutex>

namespace {

using scripttest::ScriptTest;

class ScriptCredentialFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ThreadPool::CreatePools(2);
        std::filesystem::create_directories(mFolder.Path() + "user");
        std::filesystem::create_directories(mFolder.Path() + "temp");
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String((mFolder.Path() + "user").c_str()), false);
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String((mFolder.Path() + "temp").c_str()), false);
        ASSERT_TRUE(mUser && mTemp);
        mServer.Server().Post("/1/auth/", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mLock);
                mBodies.push_back(request.body);
            }
            response.set_header("X-OHX-itemKey", "Qz9");
            response.set_content("{\"Qz9token\":{\"account\":\"T0k\"},\"Qz9sample\":{\"rank\":2,\"tier\":\"gold\"},"
                                 "\"Qz9manifest\":{\"doclist\":[{\"key\":\"sample\",\"status\":\"success\"}]}}",
                                 "application/json");
        });
        mServer.Start();
        UseService(mServer.Url(""));
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        NetworkCredentialStore::Initialize();
    }
    void TearDown() override {
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        NetworkCredentialStore::Shutdown();
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        mUser = mTemp = nullptr;
        ThreadPool::DestroyPools();
        ScriptTest::TearDown();
    }
    static void UseService(const std::string& base) {
        NetworkServiceSettings settings;
        settings.mBaseURL = base.c_str();
        NetworkSetServiceSettings(settings);
    }
    void WaitFor(const std::string& expression) {
        ASSERT_TRUE(WaitUntil([&] {
            NetworkCredentialStore::Get()->Update();
            ScriptManager::Update(0.0f);
            return Eval(expression) == "true";
        })) << expression;
    }

    Ptr<ResourceConcreteLocation> mUser, mTemp;
    httpstest::HttpsTestServer mServer;
    std::mutex mLock;
    std::vector<std::string> mBodies;
};

TEST_F(ScriptCredentialFunctionsTest, CredentialsAreListedReadAddedAndCleared) {
    EXPECT_EQ(Eval("#NetworkAPIGetCredentialList()"), "0");
    ASSERT_TRUE(Run("NetworkAPIAddCredential('b', {player = 'warden'})"));
    // A number key is read as text from a copy, so the walk goes on.
    ASSERT_TRUE(Run("NetworkAPIAddCredential('a', {player = 'lamplighter', [7] = 'seven'}, {{k = 'v'}, 5})"));
    EXPECT_EQ(CountLines("ScriptError"), 0);
    EXPECT_EQ(Eval("table.concat(NetworkAPIGetCredentialList(), ',')"), "a,b");
    EXPECT_EQ(Eval("NetworkAPIGetCredential('a').player .. NetworkAPIGetCredential('a')['7']"), "lamplighterseven");
    EXPECT_EQ(Eval("#NetworkAPIGetCredential('a').entitlements .. NetworkAPIGetCredential('a').entitlements[1].k"), "2v");
    EXPECT_EQ(Eval("NetworkAPIGetCredential('b').entitlements"), "nil") << "no records, no field";
    EXPECT_EQ(Eval("NetworkAPIGetCredential('c')"), "nil");
    ASSERT_TRUE(Run("NetworkAPIAddCredential('b', {})"));
    EXPECT_EQ(Eval("NetworkAPIGetCredential('b').player"), "warden") << "empty fields keep the old ones";
    ASSERT_TRUE(Run("NetworkAPIClearCredential('b') NetworkAPIClearCredential('zz')"));
    EXPECT_EQ(Eval("table.concat(NetworkAPIGetCredentialList(), ',')"), "a");
}

TEST_F(ScriptCredentialFunctionsTest, AnUploadStoresTheAnsweredCredentialsAndKeepsTheTokenInMemory) {
    ASSERT_TRUE(Run("answers = {} function OnCredentials(ok, x) answers[#answers + 1] = tostring(ok) .. '|' .. "
                    "tostring(x) end"));
    ASSERT_TRUE(Run("NetworkAPIAddCredential('sample', {player = 'lamplighter'}, nil, true, 'OnCredentials')"));
    WaitFor("#answers == 1");
    EXPECT_EQ(Eval("answers[1]"), "true|0");
    EXPECT_EQ(Eval("NetworkAPIGetCredential('sample').tier .. NetworkAPIGetCredential('sample').rank"), "gold2")
        << "the answer's document replaces the fields";
    Map<String, String> headers;
    NetworkAddServiceHeaders(headers);
    EXPECT_STREQ(headers["X-OHX-token"].c_str(), "T0k");
    {
        std::lock_guard<std::mutex> lock(mLock);
        ASSERT_EQ(mBodies.size(), 1u);
        EXPECT_NE(mBodies[0].find("\"sample\":{\"player\":\"lamplighter\"}"), std::string::npos) << mBodies[0];
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    UseService("https://127.0.0.1:1");
    ASSERT_TRUE(Run("NetworkAPIUploadCredentials('OnCredentials')"));
    WaitFor("#answers == 2");
    EXPECT_EQ(Eval("answers[2]"), "false|FetchString Curl Error Code: 7");
    NetworkClearServiceHeaders();
}

} // namespace
