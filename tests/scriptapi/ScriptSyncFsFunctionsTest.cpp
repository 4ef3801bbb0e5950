// The SyncFs script functions over a manager in a folder of the test's own, fetching from the "syncfs" service of a
// local HTTPS server: requests run newest first, report once, cancel, measure and erase.
#include "script/ScriptTestSupport.h"

#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/platform/ThreadPool.h"
#include "support/SyncFsService.h"
#include "support/WaitUntil.h"

#include <filesystem>

namespace {

using scripttest::ScriptTest;
using httpstest::SyncFsService;

// Drives the SyncFs script functions from end to end: a script call queues a request, the manager
// downloads from the local server, and the result reaches a Lua callback that appends it to the
// global answers or steps table. Results arrive only as frames are run, so tests wait by stepping
// the manager and scripts until a condition on those tables holds. Downloaded files are checked
// under SyncFs/Data and manifests under SyncFs/Meta. The services are global, so SetUp configures
// them before starting the client and TearDown takes them down in a fixed order.
class ScriptSyncFsFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ThreadPool::CreatePools(2);
        // The server starts first because its address and certificate authority feed the settings
        // below, and those are in place before the client can send anything.
        mServer.Start();
        NetworkServiceSettings settings;
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        ASSERT_TRUE(SyncFs::Manager::Get()->InitializeAt(String((mFolder.Path() + "SyncFs/").c_str())));
        // Callbacks are passed to the SyncFs functions by name, so they have to be Lua globals.
        // Done records "ok|why", so "false|" means false with no reason given, while DoneA and
        // DoneB tag their entry to show which request finished. The literals join into one chunk,
        // which is why each ends with a space.
        ASSERT_TRUE(Run("answers = {} "
                        "function Done(ok, why) answers[#answers + 1] = tostring(ok) .. '|' .. why end "
                        "function DoneA(ok, why) answers[#answers + 1] = 'a:' .. tostring(ok) end "
                        "function DoneB(ok, why) answers[#answers + 1] = 'b:' .. tostring(ok) end "
                        "steps = {} function Step(f, done, total) steps[#steps + 1] = {f, done, total} end"));
    }
    void TearDown() override {
        // Held replies are let go first, so a test that stopped early does not leave a transfer
        // waiting while the client shuts down. The thread pools go only after the client and
        // manager that may still have work on them.
        mService.Release();
        HttpClient::Shutdown();
        SyncFs::Manager::Destroy();
        Http_Curl::Destroy();
        // This is a static setting that would outlast the fixture, pointing at the certificate of
        // a server that is gone.
        Http_Curl::SetCertificateAuthorityFile(String());
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
        ThreadPool::DestroyPools();
        ScriptTest::TearDown();
    }
    // Runs the frame steps (the manager's, then the scripts') until the expression holds.
    void WaitFor(const std::string& expression) {
        // The expression has to yield a Lua boolean, since only the text "true" ends the wait. A
        // timeout is a fatal failure but returns only from this helper, not from the calling test.
        ASSERT_TRUE(WaitUntil([&] {
            SyncFs::Manager::Get()->Update();
            ScriptManager::Update(0.0f);
            return Eval(expression) == "true";
        })) << expression;
    }
    // Asks the file system itself, so the answer does not depend on what an engine directory
    // object has listed.
    bool Exists(const std::string& path) const { return std::filesystem::exists(mFolder.Path() + "SyncFs/" + path); }

    // Declared before mService, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    httpstest::HttpsTestServer mServer;
    SyncFsService mService{mServer};
};

TEST_F(ScriptSyncFsFunctionsTest, TheNewestRequestRunsFirstAndAnUnchangedManifestReportsFalse) {
    mService.Publish("a", {mService.Entry("a.txt", "first system")});
    mService.Publish("b", {mService.Entry("b.txt", "second system!")});
    // Both requests are queued in one chunk before any manager update, so they wait together and
    // the later one, b, is taken first.
    ASSERT_TRUE(Run("SyncFsAsync('a', 'DoneA') SyncFsRefreshAsync('b', 'DoneB')"));
    WaitFor("#answers == 2");
    EXPECT_EQ(Eval("answers[1] .. ' ' .. answers[2]"), "b:true a:true");
    EXPECT_EQ(mFolder.Read("SyncFs/Data/a/a.txt"), "first system");
    // The sizes are the lengths of the published texts, 12 and 14 characters.
    EXPECT_EQ(Eval("SyncFsSize('a')"), "12");
    EXPECT_EQ(Eval("SyncFsSize('b')"), "14");

    ASSERT_TRUE(Run("SyncFsAsync('a', 'Done')"));
    WaitFor("#answers == 3");
    // An unchanged manifest gives false without a reason, and the next check makes sure that it is
    // not logged as a script error either.
    EXPECT_EQ(Eval("answers[3]"), "false|");
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

TEST_F(ScriptSyncFsFunctionsTest, ProgressCountsTheWholeManifest) {
    // The two files add up to 201000 bytes. The first request puts the 1000-byte one on disk,
    // leaving only the 200000-byte one to fetch in the second.
    const std::string skipped(1000, 's'), fetched(200000, 'f');
    mService.Publish("p", {mService.Entry("s.bin", skipped)});
    ASSERT_TRUE(Run("SyncFsAsync('p', 'Done')"));
    WaitFor("#answers == 1");
    mService.Publish("p", {mService.Entry("s.bin", skipped), mService.Entry("f.bin", fetched)});
    ASSERT_TRUE(Run("steps = {} SyncFsAsync('p', 'Done', 'Step')"));
    WaitFor("#answers == 2");
    EXPECT_EQ(Eval("answers[2]"), "true|");
    // With no reports the loop below would have nothing to reject and would pass.
    ASSERT_EQ(Eval("#steps > 0"), "true");
    // The file already here counts as done from the first report on; the total is the manifest's.
    EXPECT_EQ(Eval("(function() for _, s in ipairs(steps) do if s[3] ~= 201000 or s[2] < 1000 or s[2] > 201000 "
                   "or math.abs(s[1] - s[2] / s[3]) > 1e-6 then return false end end return true end)()"),
              "true")
        << Eval("(function() local t = {} for _, s in ipairs(steps) do t[#t + 1] = s[1] .. ':' .. s[2] .. '/' .. s[3] end "
                "return table.concat(t, ' ') end)()");
}

// Counts past 2^31 reach scripts whole; the answer to the transfer is the cancel flag.
TEST_F(ScriptSyncFsFunctionsTest, ProgressPastTwoGigabytesStaysExact) {
    // The callback is called directly, so no large transfer is needed. The first report is
    // 3000000000 + 250000000 = 3250000000 of 5000000000, or 0.65; the second is 4000000000, or
    // 0.80. Both counts are beyond what a signed 32-bit integer holds.
    SyncFs::ProgressContext context{"Step", 3000000000ull, 1000000000ull, 5000000000ull};
    SyncFs::gCancel.store(0);
    EXPECT_FALSE(SyncFs::FileSystem::OnProgress(&context, 250000000, 1000000000));
    SyncFs::gCancel.store(1);
    EXPECT_TRUE(SyncFs::FileSystem::OnProgress(&context, 1000000000, 1000000000));
    // After this update both reports have reached Step, including the one whose transfer was told
    // to stop.
    ScriptManager::Update(0.0f);
    ASSERT_EQ(Eval("#steps"), "2");
    EXPECT_EQ(Eval("string.format('%.2f %.0f %.0f', steps[1][1], steps[1][2], steps[1][3])"), "0.65 3250000000 5000000000");
    EXPECT_EQ(Eval("string.format('%.2f %.0f', steps[2][1], steps[2][2])"), "0.80 4000000000");
}

TEST_F(ScriptSyncFsFunctionsTest, ACancelledDownloadReportsFalseAndTheNextRequestRunsAgain) {
    const std::string slow(100000, 'w');
    mService.Publish("c", {mService.Entry("slow.bin", slow)});
    // Holding the reply to this content keeps the download open, so the cancel is sure to arrive
    // in the middle of it.
    mService.SetFault(slow, SyncFsService::eHeld);
    ASSERT_TRUE(Run("SyncFsAsync('c', 'Done', 'Step')"));
    ASSERT_TRUE(WaitUntil([&] {
        SyncFs::Manager::Get()->Update();
        return mService.HeldReached();
    }));
    ASSERT_TRUE(Run("SyncFsCancel()"));
    WaitFor("#answers == 1");
    // Only the flag and separator are compared, which leaves the wording of the reason free to
    // change.
    EXPECT_EQ(Eval("string.sub(answers[1], 1, 6)"), "false|");
    EXPECT_FALSE(Exists("Data/c/slow.bin"));

    // The same content is now served normally, so success also shows that the earlier cancel does
    // not carry over to a new request.
    mService.SetFault(slow, SyncFsService::eNone);
    ASSERT_TRUE(Run("SyncFsAsync('c', 'Done')"));
    WaitFor("#answers == 2");
    // Success leaves the last error as it was.
    EXPECT_EQ(Eval("string.sub(answers[2], 1, 5)"), "true|");
    EXPECT_EQ(mFolder.Read("SyncFs/Data/c/slow.bin"), slow);
}

TEST_F(ScriptSyncFsFunctionsTest, EraseDeletesFilesAndManifestsButKeepsTheTag) {
    mFolder.Write("SyncFs/Meta/ghost.json", "{}");
    mFolder.Write("SyncFs/Meta/ghost.updated.json", "{}");
    // The two files were written behind the engine's back, so the directory has to be read again
    // before the manager can find them. The cast relies on the meta location being a directory
    // location.
    static_cast<ResourceConcreteLocation_Directory*>(SyncFs::Manager::Get()->MetaLocation().Get())->GetDirectory()->Refresh();
    ASSERT_TRUE(Run("SyncFsErase('ghost')"));
    EXPECT_FALSE(Exists("Meta/ghost.json"));
    EXPECT_FALSE(Exists("Meta/ghost.updated.json"));

    mService.Publish("e", {mService.Entry("e.txt", "erase me")});
    ASSERT_TRUE(Run("SyncFsAsync('e', 'Done')"));
    WaitFor("#answers == 1");
    ASSERT_TRUE(Exists("Data/e/e.txt"));
    ASSERT_TRUE(Run("SyncFsErase('e')"));
    EXPECT_FALSE(Exists("Data/e/e.txt"));
    EXPECT_FALSE(Exists("Meta/e.json"));
    EXPECT_EQ(Eval("SyncFsSize('e')"), "0");

    // The tag outlives the erase: the service answers 304 and nothing comes back this run.
    ASSERT_TRUE(Run("SyncFsAsync('e', 'Done')"));
    WaitFor("#answers == 2");
    EXPECT_EQ(Eval("answers[2]"), "false|");
    // The second manifest request carries the tag the manager still holds after the erase, inside
    // the double quotes HTTP puts around an entity tag.
    const std::vector<std::string> conditions = mService.Conditions();
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0], "");
    EXPECT_EQ(conditions[1], "\"" + std::string(SyncFs::Manager::Get()->GetEntityTag("e").c_str()) + "\"");
    EXPECT_FALSE(Exists("Data/e/e.txt"));
}

// Scripts may measure or erase the system a worker is downloading: the size is the one the job began with, and
// the erase waits for the job's end.
TEST_F(ScriptSyncFsFunctionsTest, SizeAndEraseOfTheRunningJobWaitForIt) {
    const std::string first = "one", slow(100000, 'x');
    mService.Publish("r", {mService.Entry("one.txt", first)});
    ASSERT_TRUE(Run("SyncFsAsync('r', 'Done')"));
    WaitFor("#answers == 1");
    mService.Publish("r", {mService.Entry("one.txt", first), mService.Entry("slow.bin", slow)});
    mService.SetFault(slow, SyncFsService::eHeld);
    ASSERT_TRUE(Run("SyncFsAsync('r', 'Done')"));
    ASSERT_TRUE(WaitUntil([&] {
        SyncFs::Manager::Get()->Update();
        return mService.HeldReached();
    }));
    // Three bytes is the length of "one", the only file of the manifest in force when this job
    // began; slow.bin is not counted yet.
    EXPECT_EQ(Eval("SyncFsSize('r')"), "3");
    ASSERT_TRUE(Run("SyncFsErase('r')"));
    EXPECT_TRUE(Exists("Data/r/one.txt")) << "nothing is erased under the worker";
    mService.Release();
    WaitFor("#answers == 2");
    EXPECT_EQ(Eval("answers[2]"), "true|");
    // The job itself succeeds, and the waiting erase then removes both the older file and the one
    // just downloaded. No frame is run after the answer is seen, so the erase has to be complete
    // by then.
    EXPECT_FALSE(Exists("Data/r/one.txt"));
    EXPECT_FALSE(Exists("Data/r/slow.bin"));
    EXPECT_FALSE(Exists("Meta/r.json"));
    EXPECT_EQ(Eval("SyncFsSize('r')"), "0");
}

TEST_F(ScriptSyncFsFunctionsTest, NamesThatAreNotPlainAreRefused) {
    for (const char* call : {"SyncFsAsync('../x', 'Done')", "SyncFsErase('a/b')", "SyncFsSize('..')"}) {
        SCOPED_TRACE(call);
        // Earlier calls in the loop leave their lines in the log, so each one is measured against
        // the count before it. The script keeps running after a refusal, which is why Run still
        // succeeds.
        const int before = CountLines("ScriptError");
        ASSERT_TRUE(Run(call));
        EXPECT_EQ(CountLines("ScriptError"), before + 1);
    }
    EXPECT_EQ(SyncFs::Manager::Get()->CountPending(), 0);
    // Joined to a folder such as SyncFs/Data, '../x' would lead to SyncFs/x.
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "SyncFs/x"));
}

} // namespace
