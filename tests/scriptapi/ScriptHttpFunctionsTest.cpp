// Web requests as scripts make them: waits on a script thread and callbacks, against a local HTTPS server.

#include "script/ScriptTestSupport.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/platform/ThreadPool.h"
#include "support/HttpsTestServer.h"
#include "support/WaitUntil.h"

#include <atomic>

namespace {

using scripttest::ScriptTest;

// The three globals link the tests with handlers on the server's threads, hence the atomics. A
// stalled handler raises gStalled and stays until gReleaseStall is set; gRequestsSeen runs on
// through the whole suite.
std::atomic<bool> gReleaseStall{false};
std::atomic<bool> gStalled{false};
std::atomic<int> gRequestsSeen{0};

// Shares one HTTPS server among the tests of the suite, while the client, curl and the thread
// pools are made anew for each. Requests run on script threads or with callbacks, and both need
// ScriptManager::Update to deliver their results, so the tests pass frames while they wait.
class ScriptHttpFunctionsTest : public ScriptTest {
protected:
    static void SetUpTestSuite() {
        spServer = new httpstest::HttpsTestServer();
        httplib::SSLServer& server = spServer->Server();
        // Answers method, body, X-Test and Content-Type joined by colons, so one text shows what
        // arrived. A header that was not sent leaves its place empty, as in
        // "POST:b::application/json".
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + ":" + request.body + ":" + request.get_header_value("X-Test") +
                                     ":" + request.get_header_value("Content-Type"),
                                 "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Get("/json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("x", "text/plain");
        });
        // Holds the answer back until a test or the fixture releases it. The flag is lowered
        // before the answer is sent, so gStalled is true just while the handler is waiting.
        server.Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            gStalled.store(true);
            WaitUntil([] { return gReleaseStall.load(); });
            gStalled.store(false);
            response.set_content("late", "text/plain");
        });
        server.set_logger([](const httplib::Request&, const httplib::Response&) { ++gRequestsSeen; });
        spServer->Start();
    }
    static void TearDownTestSuite() {
        delete spServer;
        spServer = nullptr;
    }

    void SetUp() override {
        ScriptTest::SetUp();
        // A handler may still be held from the test before. It is released and seen to leave
        // before the gate closes again; closing it first would leave the handler stuck.
        gReleaseStall.store(true);
        ASSERT_TRUE(WaitUntil([] { return !gStalled.load(); }));
        gReleaseStall.store(false);
        ThreadPool::CreatePools(2);
        HttpClient::Start();
        Http_Curl::Create();
        Http_Curl::SetCertificateAuthorityFile(spServer->Certificates().AuthorityFile().c_str());
        // Scripts build their addresses from this global, as the server's address is known only at
        // run time.
        lua_pushstring(L, spServer->Url("").c_str());
        lua_setglobal(L, "base");
    }
    void TearDown() override {
        // Lets a handler that is still waiting go on, so it does not hold up the server after the
        // test.
        gReleaseStall.store(true);
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        Http_Curl::SetCertificateAuthorityFile(String());
        ThreadPool::DestroyPools();
        ScriptTest::TearDown();
    }

    // Runs the statement on a script thread and lets frames pass until the thread has set "done".
    void RunOnThread(const std::string& statement) {
        // Cleared first, or the mark of an earlier statement would end the wait at once.
        ASSERT_TRUE(Run("done = nil"));
        ASSERT_TRUE(ScriptManager::RunString(("r1, r2, r3 = " + statement + "; done = true").c_str()));
        ASSERT_TRUE(WaitUntil([this] {
            ScriptManager::Update(0.0f);
            return Eval("done") == "true";
        })) << statement;
    }
    std::string Results() { return Eval("tostring(r1) .. '|' .. tostring(r2) .. '|' .. tostring(r3)"); }

    static httpstest::HttpsTestServer* spServer;
};

httpstest::HttpsTestServer* ScriptHttpFunctionsTest::spServer = nullptr;

TEST_F(ScriptHttpFunctionsTest, AWaitWakesWithTheBodyOrTheStatusAndError) {
    // Success gives the body and two nils; failure gives nil, a status and an error text. The
    // status is -1 when no HTTP answer came: curl's 28 is a timeout, and its 1 is a protocol it
    // may not use, here plain http. Header entries with a number as key are skipped, and a
    // Content-Type in the table replaces the default application/json.
    const std::pair<const char*, const char*> cases[] = {
        {"HttpGetAndWait(base .. '/json')", "{}|nil|nil"},
        {"HttpGetAndWait(base .. '/missing')", "nil|404|Http Status: 404; x"},
        {"HttpGetAndWait(base .. '/stall', 1)", "nil|-1|FetchString Curl Error Code: 28"},
        {"HttpGetAndWait('http://127.0.0.1:1/')", "nil|-1|FetchString Curl Error Code: 1"},
        {"HttpPostAndWait(base .. '/echo', 'b', 30, {['X-Test'] = 't', [5] = 'five'})",
         "POST:b:t:application/json|nil|nil"},
        {"HttpPostAndWait(base .. '/echo', 'b', 30, {['X-Test'] = 't', ['Content-Type'] = 'text/plain'})",
         "POST:b:t:text/plain|nil|nil"},
        // The signed forms read no header table.
        {"HttpSignedPostAndWait(base .. '/echo', 'b', 30, {['X-Test'] = 't'})", "POST:b::application/json|nil|nil"},
        {"HttpSignedGetAndWait(base .. '/echo', 30, {['X-Test'] = 't'})", "GET:::application/json|nil|nil"},
    };
    for (const auto& [statement, results] : cases) {
        mLines.clear();
        RunOnThread(statement);
        EXPECT_EQ(Results(), results) << statement;
        EXPECT_EQ(CountLines("ScriptError"), 0) << statement;
    }
}

TEST_F(ScriptHttpFunctionsTest, UnsafeOrImpossibleRequestsAnswerNilAndSendNothing) {
    // The counter covers the suite, so the test compares it with this starting value and not with
    // zero.
    const int seenBefore = gRequestsSeen.load();
    // A line break in a header's value or name, or a missing address, stops the request before it
    // is sent. Three nils set this apart from a failed transfer, whose status would be -1.
    const char* statements[] = {
        "HttpGetAndWait(base .. '/echo', 30, {['X-Test'] = 'a\\r\\nX-Injected: 1'})",
        "HttpPostAndWait(base .. '/echo', 'b', 30, {['X-Te\\nst'] = 'a'})",
        "HttpGetAndWait()",
    };
    for (const char* statement : statements) {
        mLines.clear();
        RunOnThread(statement);
        EXPECT_EQ(Results(), "nil|nil|nil") << statement;
        EXPECT_EQ(CountLines("ScriptError"), 1) << statement;
    }
    // A wait needs a script thread to sleep.
    mLines.clear();
    // Eval does not run on a script thread, so the call cannot sleep and answers nil with an
    // error.
    EXPECT_EQ(Eval("HttpGetAndWait(base .. '/json')"), "nil");
    EXPECT_EQ(CountLines("ScriptError"), 1);
    EXPECT_EQ(gRequestsSeen.load(), seenBefore);
    // Joining would raise an error if either function gave nil, so both must return a text, and an
    // empty one.
    EXPECT_EQ(Eval("HttpGetLastError() .. GetOakhollowApplicationID()"), "");
}

TEST_F(ScriptHttpFunctionsTest, AsynchronousRequestsCallBackOnTheMainThread) {
    ASSERT_TRUE(Run("answers = {} function OnAnswer(body) answers[#answers + 1] = body end"));
    ASSERT_TRUE(Run("HttpGetAsync(base .. '/json', 'OnAnswer')"));
    // The callback arrives during a frame, so the list grows only while Update is being called.
    ASSERT_TRUE(WaitUntil([this] {
        ScriptManager::Update(0.0f);
        return Eval("#answers") == "1";
    }));
    ASSERT_TRUE(Run("HttpPostAsync(base .. '/missing', 'OnAnswer', 30, 'b')"));
    ASSERT_TRUE(Run("HttpSignedPostAsync(base .. '/echo', 'OnAnswer', 30, 'b')"));
    ASSERT_TRUE(WaitUntil([this] {
        ScriptManager::Update(0.0f);
        return Eval("#answers") == "3";
    }));
    EXPECT_EQ(Eval("answers[1]"), "{}");
    // A failure answers the empty text; the order of the last two is the pool's.
    EXPECT_EQ(Eval("(answers[2] == '' or answers[3] == '') and (answers[2] .. answers[3])"),
              "POST:b::application/json");
}

// A shutdown does not wait for a stalled server: the waiting thread wakes with the aborted transfer.
TEST_F(ScriptHttpFunctionsTest, ShutdownEndsAStalledWait) {
    ASSERT_TRUE(Run("done = nil"));
    ASSERT_TRUE(ScriptManager::RunString("r1, r2, r3 = HttpGetAndWait(base .. '/stall', 0); done = true"));
    // Makes sure the request has reached the handler, so that the shutdown meets a transfer in
    // progress and not one about to start.
    ASSERT_TRUE(WaitUntil([] { return gStalled.load(); }));
    // TearDown calls Shutdown again after this test, so a second call must do no harm.
    HttpClient::Shutdown();
    // The gate is still closed, so a handler that is still waiting proves that Shutdown returned
    // without the server's answer.
    EXPECT_TRUE(gStalled.load()) << "the shutdown waited for the server's answer";
    ASSERT_TRUE(WaitUntil([this] {
        ScriptManager::Update(0.0f);
        return Eval("done") == "true";
    }));
    // 42 is curl's code for a transfer ended by a callback, unlike the 28 of a request that ran
    // out of time.
    EXPECT_EQ(Results(), "nil|-1|FetchString Curl Error Code: 42");
}

} // namespace
