// The event-log script functions: events recorded by scripts, named logs, the session log, queries and trims.

#include "script/ScriptTestSupport.h"

#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogStores.h"

#include <filesystem>

namespace {

using scripttest::ScriptTest;

// Brings up the event-log registry, its services and the store registry over a user folder of the
// test's own, and takes them down in reverse. Scripts create logs and record events; the tests
// read them back through script queries, the C++ registries and the files in that folder.
class ScriptEventLogFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        std::filesystem::create_directories(mFolder.Path() + "/user");
        // The session log is written as a file into this location, so it must be in place before a
        // script creates one.
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"),
                                                                 String((mFolder.Path() + "/user").c_str()), false);
        ASSERT_TRUE(mUser);
        EventLog::CreateRegistry();
        CreateEventLogServices();
        EventLogStoreRegistry::CreateRegistry();
    }
    void TearDown() override {
        EventLogStoreRegistry::DestroyRegistry();
        DestroyEventLogServices();
        // One test installs its own check function. It is put back to null so that later tests do
        // not inherit it.
        EventLogUploadManager::SetNetworkCheck(nullptr);
        EventLog::DestroyRegistry();
        mUser = nullptr;
        ScriptTest::TearDown();
    }
    Ptr<ResourceConcreteLocation> mUser;
};

TEST_F(ScriptEventLogFunctionsTest, ScriptEventsAreStoredAndQueried) {
    ASSERT_TRUE(Run("EventLogCreate('probe', {})"));
    ASSERT_EQ(Eval("EventLogActive('probe')"), "true");
    // Numbers are stored cut toward zero. The helper applies math.floor, which would turn -2.9
    // into -3, so the expected -2 shows that the fraction was gone before the query. Text data
    // comes back as userdata, so those rows show the type name and rely on the query's data to
    // tell 'abc' from 'abd'. In the 'Lit' row the third argument adds a 'Time' item.
    const struct {
        const char* record;
        const char* query;
        const char* expected;
    } cases[] = {
        {"CreateEventLogEvent('Score', 2.9)", "{{tag = 'Score'}}", "2"},
        {"CreateEventLogEvent('Score', -2.9)", "{{tag = 'Score', data = -2}}", "-2"},
        {"CreateEventLogEvent('Mood', 'abc')", "{{tag = 'Mood', data = 'abc'}}", "userdata"},
        {"CreateEventLogEvent('Mood', 'abc')", "{{tag = 'Mood', data = 'abd'}}", ""},
        {"CreateEventLogEvent('Lit', 1, true)", "{{tag = 'Time'}}", "0"},
        // Two equal items match twice.
        {"CreateEventLogEvent('Crow', 7)", "{{tag = 'Crow'}, {tag = 'Crow'}}", "7 7"},
        {"CreateEventLogEvent('Crow', 8)", "{{tag = 'Crow', data = 99}}", ""},
    };
    for (const auto& c : cases) {
        // The log is made anew for each row. Otherwise the 'abc' event of one 'Mood' row would
        // still be there for the next, and 'Crow' 7 for the row that records 8.
        ASSERT_TRUE(Run(("EventLogRemove('probe'); EventLogCreate('probe', {}); " + std::string(c.record)).c_str()));
        // The query is wrapped in a Lua function called on the spot, because Eval takes a single
        // expression. An empty result gives the empty text.
        const std::string found =
            Eval(std::string("(function() local r = QueryEventLog('probe', ") + c.query +
                 ") local out = {} for _, x in ipairs(r) do out[#out + 1] = type(x.data) == 'number' and "
                 "tostring(math.floor(x.data)) or type(x.data) end return table.concat(out, ' ') end)()");
        EXPECT_EQ(found, c.expected) << c.record;
    }
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

TEST_F(ScriptEventLogFunctionsTest, DeletingAfterAnEventNoEventHoldsDeletesNothing) {
    ASSERT_TRUE(Run("EventLogCreate('probe', {'Step'}) for i = 1, 5 do CreateEventLogEvent('Step', i) end"));
    const std::string count = "#QueryEventLog('probe', {{tag = 'Step'}})";
    ASSERT_EQ(Eval(count), "5");
    // With events 1 to 5, the anchor 99 matches none and all five stay. Anchor 3 then removes 4
    // and 5 and leaves three. Anchor 2 with true removes the anchor as well, so 2 and 3 go and one
    // event is left.
    ASSERT_TRUE(Run("DeleteAllEventsAfterEvent('probe', 'Step', 99)"));
    EXPECT_EQ(Eval(count), "5") << "without an anchor nothing goes";
    ASSERT_TRUE(Run("DeleteAllEventsAfterEvent('probe', 'Step', 3)"));
    EXPECT_EQ(Eval(count), "3");
    ASSERT_TRUE(Run("DeleteAllEventsAfterEvent('probe', 'Step', 2, true)"));
    EXPECT_EQ(Eval(count), "1");
}

TEST_F(ScriptEventLogFunctionsTest, TheSessionLogIsMadeOnceAndNamedBySession) {
    EXPECT_EQ(Eval("EventLogGetActiveSessionLogName()"), "nil");
    EXPECT_EQ(Eval("CreateSessionEventLog('session', {'Lantern Lit'}, {'Lantern Lit'})"), "true");
    // Repeating the call succeeds without making a second store, which the count of names
    // confirms.
    EXPECT_EQ(Eval("CreateSessionEventLog('session', {'Lantern Lit'}, {'Lantern Lit'})"), "true");
    EXPECT_EQ(EventLogStoreRegistry::Get()->Names().size(), 1u);
    EXPECT_EQ(Eval("GetSessionEventLogName('session') == EventLogGetActiveSessionLogName()"), "true");
    // The log lives under the name derived for the session, so the plain name finds nothing.
    EXPECT_EQ(Eval("EventLogActive('session')"), "false");
    EXPECT_EQ(Eval("EventLogActive(GetSessionEventLogName('session'))"), "true");
    EXPECT_TRUE(std::filesystem::exists(mFolder.Path() + "/user/" + Eval("GetSessionEventLogName('session')") + ".estore"));
}

// Reports the network as present, so that an upload refused in the test below is refused for
// another reason.
bool Online() { return true; }

TEST_F(ScriptEventLogFunctionsTest, UploadsAreRegisteredOnceAndProcessedOnlyWhenEnabled) {
    EventLogUploadManager::SetNetworkCheck(&Online);
    EXPECT_EQ(Eval("RegisterEventLogForUpload('lantern')"), "true");
    EXPECT_EQ(Eval("RegisterEventLogForUpload('lantern')"), "true");
    EXPECT_EQ(EventLogUploadManager::Get()->RegisteredNames().size(), 1u);
    EXPECT_EQ(Eval("SessionLogProcess(false)"), "false") << "disabled";
    // Two script functions move the same switch: this one turns it on, and
    // SessionLogUploadSetEnabled turns it off again.
    ASSERT_TRUE(Run("SetEventLogUploadEnable(true)"));
    EXPECT_TRUE(EventLogUploadManager::Get()->IsEnabled());
    ASSERT_TRUE(Run("SessionLogUploadSetEnabled(false)"));
    EXPECT_FALSE(EventLogUploadManager::Get()->IsEnabled());
    EXPECT_EQ(Eval("ProcessLogsForUpload(false)"), "false");

    // Cleared so that the single line counted next comes from UploadEventLog alone.
    mLines.clear();
    ASSERT_TRUE(Run("UploadEventLog('nowhere')"));
    EXPECT_EQ(mLines.size(), 1u) << "a console line names the missing log";
    EXPECT_EQ(Eval("UploadEventLogResource('nowhere', 'missing.estore')"), "false");
    // A missing log is reported without a ScriptError line, by both upload calls.
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

} // namespace
