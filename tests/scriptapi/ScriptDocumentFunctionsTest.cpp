// The network document script functions against the "bulkresource" service of a local HTTPS server.

#include "script/ScriptTestSupport.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/NetworkStores.h"
#include "GameEngine/platform/ThreadPool.h"
#include "support/BulkResourceService.h"
#include "support/WaitUntil.h"

#include <filesystem>
#include <fstream>

namespace {

using scripttest::ScriptTest;

// Runs the script calls over real HTTPS to a server inside the test process, while the document
// manager keeps its files under the test's own folder. Download starts a transfer and lets frames
// pass until the callback has answered. The tests then compare three views of the result: what
// scripts get back, which files lie under temp, and what the service received.
class ScriptDocumentFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ThreadPool::CreatePools(2);
        std::filesystem::create_directories(mFolder.Path() + "temp");
        std::filesystem::create_directories(mFolder.Path() + "saves");
        // The location must stand under the name the document set looks for before the manager
        // starts. The member holds it until the manager has been shut down.
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String((mFolder.Path() + "temp").c_str()), false);
        ASSERT_TRUE(mTemp);
        mServer.Start();
        UseService(mServer.Url(""));
        // The test server's certificate comes from its own authority, so a client that verifies
        // certificates would refuse the connection without this file.
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        NetworkResourceManagerStartup();
    }
    void TearDown() override {
        // Teardown goes against the start order: the client stops first, while curl and the pools
        // still exist, and the pools go last.
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        NetworkResourceManagerShutdown();
        // These settings are not members of the fixture, so they would outlast it and reach the
        // next test if they were not reset here.
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        mTemp = nullptr;
        ThreadPool::DestroyPools();
        ScriptTest::TearDown();
    }
    // Only the base address is set, and the other settings keep their defaults. A test may call
    // this again later to send further requests elsewhere.
    static void UseService(const std::string& base) {
        NetworkServiceSettings settings;
        settings.mBaseURL = base.c_str();
        NetworkSetServiceSettings(settings);
    }
    // Lets frames pass until the expression is true.
    void WaitFor(const std::string& expression) {
        // Each pass runs one frame of zero length, so that callbacks and sleeping script threads
        // can go on, and then compares the expression's text with "true". A failed assertion here
        // returns from this helper but not from the test that called it.
        ASSERT_TRUE(WaitUntil([&] {
            ScriptManager::Update(0.0f);
            return Eval(expression) == "true";
        })) << expression;
    }
    void Download(const std::string& arguments) {
        // The list is made anew for each download, so an answer to an earlier one is not counted.
        // The callback joins its two values into one text, and a missing error reads as "nil":
        // success is "true|nil".
        ASSERT_TRUE(Run("answers = {} function OnDocuments(ok, err) answers[#answers + 1] = tostring(ok) .. "
                        "'|' .. tostring(err) end"));
        ASSERT_TRUE(Run(("DownloadDocumentsFromServer(" + arguments + ")").c_str()));
        // The arguments must name 'OnDocuments' as the callback, or the list stays empty and the
        // wait fails.
        WaitFor("#answers == 1");
    }
    // Looks at the disk and not at the manager. Downloaded documents lie there as IN_ plus the
    // name, objects waiting for upload as OUT_ plus the name.
    bool TempHas(const std::string& name) const { return std::filesystem::exists(mFolder.Path() + "temp/" + name); }

    Ptr<ResourceConcreteLocation> mTemp;
    httpstest::HttpsTestServer mServer;
    // Built from mServer, so it must be declared after it. Both exist before SetUp starts the
    // server.
    httpstest::BulkResourceService mService{mServer};
};

TEST_F(ScriptDocumentFunctionsTest, DownloadedDocumentsAreAskedForByNameAndTakenOnce) {
    mService.SetDocument("notice", "{\"notice\":\"the gate opens at dusk\"}");
    mService.SetDocument("a", "[1]");
    mService.SetDocument("b", "[2]");
    Download("'OnDocuments', {'b', 'a', 'notice'}");
    EXPECT_EQ(Eval("answers[1]"), "true|nil");
    // The script named them as b, a, notice, yet the header lists them sorted.
    EXPECT_EQ(mService.IncludeOnly().back(), "a,b,notice");
    EXPECT_EQ(Eval("DownloadDocumentRetrieve('notice')"), "{\"notice\":\"the gate opens at dusk\"}");
    EXPECT_EQ(CountLines("ScriptError"), 0);
    // The first call handed the text over and dropped the document, so the same name now answers
    // nil and logs one error.
    EXPECT_EQ(Eval("DownloadDocumentRetrieve('notice')"), "nil") << "taken once";
    EXPECT_EQ(CountLines("ScriptError"), 1);

    // An empty document answers nil and stays.
    std::ofstream(mFolder.Path() + "temp/IN_a", std::ios::trunc);
    EXPECT_EQ(Eval("DownloadDocumentRetrieve('a')"), "nil");
    EXPECT_TRUE(NetworkResourceManager::Get()->HasResource("a", false));

    // A failed download tells the callback why.
    mService.SetFault(httpstest::BulkResourceService::eStatus500);
    Download("'OnDocuments'");
    // The first 23 characters are "false|" (6) and "Http Status: 500;" (17). What follows the
    // semicolon is left out of the comparison.
    EXPECT_EQ(Eval("answers[1]:sub(1, 23)"), "false|Http Status: 500;");
    EXPECT_EQ(mService.IncludeOnly().back(), "") << "no names, no include header";
}

TEST_F(ScriptDocumentFunctionsTest, ADocumentBecomesAPropertySetOnlyWhenItReads) {
    mService.SetDocument("notice", "{\"Notice\":\"the gate opens at dusk\",\"Lamps\":3}");
    mService.SetDocument("broken", "[\"not\", \"an object\"]");
    Download("'OnDocuments'");
    // The rows share one download and run in order. 'notice' must survive the refused target name
    // 'locator:notice.prop', because the last row still needs it; that row succeeds and removes
    // it. A success in an earlier row would make the last one fail.
    const struct {
        const char* call;
        const char* result;
        int scriptErrors;
        bool documentKept;
        const char* document;
    } cases[] = {
        {"SaveDownloadedDocumentAsPropertySet('broken', 'broken.prop')", "false", 1, true, "broken"},
        {"SaveDownloadedDocumentAsPropertySet('missing', 'missing.prop')", "false", 1, false, "missing"},
        {"SaveDownloadedDocumentAsPropertySet('notice', 'locator:notice.prop')", "false", 1, true, "notice"},
        {"SaveDownloadedDocumentAsPropertySet('notice', 'notice.prop')", "true", 0, false, "notice"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so the error count belongs to that row's call alone.
        mLines.clear();
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
        EXPECT_EQ(CountLines("ScriptError"), c.scriptErrors) << c.call;
        // The false asks about downloaded documents; the upload test passes true to ask about
        // objects waiting to be sent.
        EXPECT_EQ(NetworkResourceManager::Get()->HasResource(c.document, false), c.documentKept) << c.call;
    }
    EXPECT_EQ(Eval("PropertyGet('notice.prop', 'Notice')"), "the gate opens at dusk");
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "notice.prop")) << "kept in memory only";
    EXPECT_FALSE(TempHas("IN_notice"));
    EXPECT_TRUE(TempHas("IN_broken")) << "a document that does not read is kept";
}

TEST_F(ScriptDocumentFunctionsTest, ObjectsAreUploadedAtOnceOrWhenThePendingOnesGo) {
    mService.SetDocument("notice", "{\"Lamps\":3}");
    Download("'OnDocuments'");
    ASSERT_EQ(Eval("SaveDownloadedDocumentAsPropertySet('notice', 'notice.prop')"), "true");
    // With true as the third argument the object is written to the temp folder as OUT_lamps and
    // not posted yet. The JSON upload without a third argument is held back in the same way.
    ASSERT_TRUE(Run("UploadCachedObjectToServer('notice.prop', 'lamps', true)"));
    ASSERT_TRUE(Run("NetworkResourceUploadJSON('count', '{\"n\":1}')"));
    EXPECT_TRUE(TempHas("OUT_lamps"));
    EXPECT_TRUE(mService.Posted().empty()) << "both are kept pending";
    ASSERT_TRUE(Run("UploadPendingObjectsToServer()"));
    // The pending copy disappears once the upload is through, so this wait is the sign that the
    // post has been recorded. It runs no script frames.
    ASSERT_TRUE(WaitUntil([] { return !NetworkResourceManager::Get()->HasResource("lamps", true); }));
    // Both objects travel in one post, as two top-level keys of the same body.
    ASSERT_EQ(mService.Posted().size(), 1u);
    std::vector<std::string> keys = httpstest::BulkResourceService::TopLevelKeys(mService.Posted()[0]);
    // The test does not depend on the order of the keys in the body.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"count", "lamps"}));

    // An empty handle reads nothing and keeps the document.
    mService.SetDocument("state", "{}");
    Download("'OnDocuments'");
    mLines.clear();
    ASSERT_TRUE(Run("SerializeDownloadedObject(nil, 'state')"));
    EXPECT_GE(CountLines("ScriptError"), 1);
    EXPECT_TRUE(NetworkResourceManager::Get()->HasResource("state", false));
}

TEST_F(ScriptDocumentFunctionsTest, AWaitedUploadWakesItsThreadWithTheAnswer) {
    // RunString starts the statement on a script thread, which may sleep inside the call. "done"
    // is set after the call returns, so it stays nil for as long as the thread waits, and WaitFor
    // supplies the frames that let it wake.
    const auto runOnThread = [&](const std::string& statement) {
        ASSERT_TRUE(Run("done = nil"));
        ASSERT_TRUE(ScriptManager::RunString(("r1, r2 = " + statement + "; done = true").c_str()));
        WaitFor("done");
    };
    runOnThread("NetworkResourceUploadJSON('score', '{\"s\":5}', true)");
    EXPECT_EQ(Eval("tostring(r1) .. '|' .. tostring(r2)"), "true|nil");
    ASSERT_EQ(mService.Posted().size(), 1u);
    // The value is sent wrapped in an object under its resource name.
    EXPECT_EQ(mService.Posted()[0], "{\"score\":{\"s\":5}}");

    // A refusal for one resource reaches the script as the service's own text, without the "Http
    // Status" lead that a failed request gets.
    mService.SetStatus("score", "quota exceeded");
    runOnThread("NetworkResourceUploadJSON('score', '{\"s\":6}', true)");
    EXPECT_EQ(Eval("tostring(r1) .. '|' .. tostring(r2)"), "false|quota exceeded");

    // Nothing is expected to listen on port 1, so curl reports 7, its code for a failed
    // connection.
    UseService("https://127.0.0.1:1");
    runOnThread("NetworkResourceUploadJSON('score', '{\"s\":7}', true)");
    EXPECT_EQ(Eval("tostring(r1) .. '|' .. tostring(r2)"), "false|FetchString Curl Error Code: 7");

    // Nothing to send: no wait and no results.
    ASSERT_TRUE(Run("done = nil"));
    // There is no WaitFor here: had the call put the thread to sleep, "done" would still be nil at
    // the next check. The 1 fills r1, so r2 shows what the call itself returned.
    ASSERT_TRUE(ScriptManager::RunString("r1, r2 = 1, NetworkResourceUploadJSON('score', '', true); done = true"));
    EXPECT_EQ(Eval("tostring(done) .. '|' .. tostring(r2)"), "true|nil");
    // The two posts are those with 5 and 6. The one with 7 went to the dead address, and the empty
    // one was not sent.
    EXPECT_EQ(mService.Posted().size(), 2u);
}

} // namespace
