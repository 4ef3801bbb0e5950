// The cloud script functions over a manager in a folder of the test's own, syncing with the "cloudsync"
// service of a local HTTPS server.
#include "script/ScriptTestSupport.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/HttpTransferBackend.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/ThreadPool.h"
#include "support/CloudSyncService.h"
#include "support/WaitUntil.h"

#include <filesystem>

namespace {

using scripttest::ScriptTest;
using Manager = NetworkCloudSyncFileManager;

class ScriptCloudFunctionsTest : public ScriptTest {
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
        ASSERT_TRUE(Run("answers = {} function Done(ok, why) answers[#answers + 1] = tostring(ok) .. '|' .. why end "
                        "steps = {} function Step(f, done, total) steps[#steps + 1] = f .. ':' .. done .. '/' .. total end"));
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
        ThreadPool::DestroyPools();
        ScriptTest::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) {
        mFolder.Write("user/" + name, bytes);
        for (const char* location : {Manager::kCloudUserName, Manager::kCloudUserSpaceName})
            if (Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(Symbol(location)))
                static_cast<ResourceConcreteLocation_Directory*>(found.Get())->GetDirectory()->Refresh();
    }
    void WaitFor(const std::string& expression) {
        ASSERT_TRUE(WaitUntil([&] {
            if (Manager* manager = Manager::Get()) manager->Update();
            UserSpaceLocations::Update();
            ScriptManager::Update(0.0f);
            return Eval(expression) == "true";
        })) << expression;
    }
    static std::string Answer(const std::string& location, const std::string& type, const std::string& file) {
        return "{\"location\":\"" + location + "\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":1,"
               "\"type\":\"" + type + "\",\"files\":[" + file + "]}";
    }

    Ptr<ResourceConcreteLocation> mUser, mTemp;
    httpstest::HttpsTestServer mServer;
    httpstest::CloudSyncService mService{mServer};
};

TEST_F(ScriptCloudFunctionsTest, WithoutAManagerNothingStarts) {
    EXPECT_EQ(Eval("NetworkAPICloudSyncUserData('saves', {'a.save'}, 'Done')"), "false");
    EXPECT_EQ(Eval("NetworkAPICloudSyncContent('dlc', false, 'Done', 'Step')"), "false");
    EXPECT_EQ(Eval("NetworkAPICloudCheckLocalSize('saves')"), "0");
    EXPECT_EQ(Eval("NetworkAPICloudGetPatchPath()"), "nil");
    ASSERT_TRUE(Run("NetworkCloudErase('saves') NetworkAPICloudMountContent('dlc') NetworkAPICloudMountAllContent() "
                    "NetworkAPICloudCancelAll()"));
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

TEST_F(ScriptCloudFunctionsTest, ASaveSlotIsSynchronisedAndMeasured) {
    ASSERT_TRUE(Manager::Initialize());
    Write("slot1.bundle", "lantern");
    Write("other.bundle", "not listed");
    mService.SetAnswer("saves", Answer("saves", "userdatastore",
                                       "{\"filename\":\"slot1.bundle\",\"action\":\"upload\",\"uploadurl\":\"" +
                                           mService.FileUrl("slot1.bundle") + "\"}"));
    // A number key of the file table is read from a copy, so the walk goes on past it.
    EXPECT_EQ(Eval("NetworkAPICloudSyncUserData('saves', {'slot1.bundle', [5] = 'x.bundle'}, 'Done')"), "true");
    EXPECT_EQ(Eval("NetworkAPICloudSyncUserData('saves', {'other.bundle'}, 'Done')"), "false")
        << "the location's request is in flight";
    WaitFor("#answers == 1");
    EXPECT_EQ(Eval("answers[1]"), "true|");
    EXPECT_EQ(mService.UploadDigest("slot1.bundle"), httpstest::Md5Text("lantern"));
    EXPECT_EQ(Eval("NetworkAPICloudCheckLocalSize('saves')"), "7") << "the earlier file list stays";
    EXPECT_EQ(Eval("NetworkAPICloudCheckLocalSize('elsewhere')"), "0");
    EXPECT_NE(Eval("NetworkAPICloudGetPatchPath()"), "nil");
    ASSERT_TRUE(Run("NetworkCloudErase('saves')"));
    EXPECT_EQ(Eval("NetworkAPICloudCheckLocalSize('saves')"), "0");
    EXPECT_TRUE(mFolder.Has("user/slot1.bundle")) << "erasing saves keeps the files";
    EXPECT_FALSE(mFolder.Has("user/saves.mft"));
}

TEST_F(ScriptCloudFunctionsTest, ContentReportsItsProgressAndCanBeCancelled) {
    ASSERT_TRUE(Manager::Initialize());
    const std::string content(300000, 'c');
    mService.SetFile("c.pak", content);
    mService.SetAnswer("dlc", Answer("dlc", "contentdlc",
                                     "{\"filename\":\"c.pak\",\"action\":\"download\",\"serverhash\":\"" +
                                         httpstest::Md5Text(content) + "\",\"serversize\":300000,\"downloadurl\":\"" +
                                         mService.FileUrl("c.pak") + "\"}"));
    // Cancelled before the transfer begins: the transfer hears it at its first report and stops.
    ASSERT_TRUE(Run("started = NetworkAPICloudSyncContent('dlc', false, 'Done', 'Step') NetworkAPICloudCancelAll()"));
    EXPECT_TRUE(True("started"));
    WaitFor("#answers == 1");
    EXPECT_EQ(Eval("string.sub(answers[1], 1, 6)"), "false|");
    EXPECT_FALSE(mFolder.Has("user/Net/c.pak"));

    ASSERT_TRUE(Run("steps = {} NetworkAPICloudSyncContent('dlc', false, 'Done', 'Step')"));
    WaitFor("#answers == 2");
    EXPECT_EQ(Eval("answers[2]"), "true|");
    EXPECT_EQ(mFolder.Read("user/Net/c.pak"), content);
    // The progress thread reports once more after the end, then ends.
    for (int frame = 0; frame < 3; ++frame) ScriptManager::Update(0.0f);
    EXPECT_EQ(Eval("steps[#steps]"), "1:300000/300000") << Eval("table.concat(steps, ' ')");
    const std::string count = Eval("#steps");
    for (int frame = 0; frame < 3; ++frame) ScriptManager::Update(0.0f);
    EXPECT_EQ(Eval("#steps"), count) << "the progress thread has ended";
    ASSERT_TRUE(Run("NetworkAPICloudMountAllContent()"));
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

} // namespace
