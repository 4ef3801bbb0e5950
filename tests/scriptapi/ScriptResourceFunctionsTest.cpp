// The resource loading and query script functions over a real folder location.

#include "script/ScriptTestSupport.h"

#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/Handle.h"

using scripttest::ScriptTest;

namespace {

// Runs short script expressions against a mounted folder and compares both the answers and the
// engine state behind them. SetUp writes two property sets and a text file before it mounts the
// folder, so the location can list all three when a test begins. Within a test the steps build on
// each other: what one line loads, pins, creates or deletes decides what the later lines see, so
// reordering them changes the expected results. Record goes past the script layer to the handle
// table, which lets a test check flags directly.
class ScriptResourceFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        for (const char* name : {"lamp.prop", "wick.prop"}) {
            PropertySet set;
            set.SetKeyValue(Symbol("Name"), name, true);
            ASSERT_TRUE(set.SaveToFile(String(mFolder.Join(name).c_str())));
        }
        mFolder.Write("notes.txt", "plain");
        MountFolder();
    }
    // May return null for a name without a record, so callers assert on the result before they
    // read its flags.
    HandleObjectInfo* Record(const char* name) {
        return HandleObjectInfoTable::Find(ResourceAddress(Symbol(name))).GetHandleObjectInfo();
    }
};

TEST_F(ScriptResourceFunctionsTest, LoadingAndReleasing) {
    EXPECT_EQ(Eval("tostring(ResourceIsLoaded('lamp.prop'))"), "false");
    EXPECT_TRUE(True("Load('lamp.prop') == Load('lamp.prop')")) << "one script object per record";
    EXPECT_TRUE(True("ResourceIsLoaded('lamp.prop')"));
    // A missing file and an unknown extension both come back as nil, so a script can test the
    // result of Load directly.
    EXPECT_EQ(Eval("tostring(Load('missing.prop'))"), "nil");
    EXPECT_EQ(Eval("tostring(Load('lamp.nosuchtype'))"), "nil");

    // Preloading asks only whether there is a record: a text with a known extension makes one.
    EXPECT_FALSE(True("PreLoad(Symbol('wick.prop'))"));
    // A true answer does not mean the resource is in memory: the next check still finds it not
    // loaded.
    EXPECT_TRUE(True("PreLoad('wick.prop', 3)"));
    EXPECT_FALSE(True("ResourceIsLoaded('wick.prop')"));

    // Pinning also brings the resource in: it was not loaded just before, and it is loaded
    // afterwards with no Load call between.
    ASSERT_TRUE(Run("ResourceSetNonPurgable('wick.prop', true)"));
    ASSERT_NE(Record("wick.prop"), nullptr);
    EXPECT_TRUE(Record("wick.prop")->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_TRUE(True("ResourceIsLoaded('wick.prop')"));
    ASSERT_TRUE(Run("Unload('wick.prop') UnloadAll()"));
    EXPECT_TRUE(True("ResourceIsLoaded('wick.prop')")) << "a pinned resource stays";
    // The same Unload that had no effect above works once the flag is cleared, which shows that
    // the flag alone was holding the resource.
    ASSERT_TRUE(Run("ResourceSetNonPurgable('wick.prop', false) Unload('wick.prop')"));
    EXPECT_FALSE(Record("wick.prop")->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_FALSE(True("ResourceIsLoaded('wick.prop')"));

    EXPECT_TRUE(True("Revert('lamp.prop')"));
    EXPECT_FALSE(True("Revert('lamp.prop', 'lamp.prop')")) << "a locator address names no location";
    EXPECT_FALSE(True("Revert(Symbol('never.prop'))"));

    // The counter is shared engine state, so the test compares against its starting value. The
    // three calls add 1 (no argument), 0 and -3, a net of -2: a batch of 5 would end at 3.
    const int32_t batch = EngineCounters::PreloadBatch();
    ASSERT_TRUE(Run("ResourceAdvancePreloadBatch() ResourceAdvancePreloadBatch(0) ResourceAdvancePreloadBatch(-3)"));
    EXPECT_EQ(EngineCounters::PreloadBatch(), batch - 2);

    ASSERT_TRUE(Run("ResourceSetLoadingCall('opening the hill')"));
    EXPECT_EQ(Eval("ResourceGetLoadingCall()"), "opening the hill");
}

TEST_F(ScriptResourceFunctionsTest, QueriesAndListings) {
    EXPECT_TRUE(True("ResourceExists('lamp.prop')"));
    EXPECT_FALSE(True("ResourceIsLoaded('lamp.prop')")) << "asking loads nothing";
    // Results are compared as text, hence the tostring around booleans and nil. The listings
    // follow from SetUp: '*.prop' matches two files, the whole location holds three, and 'w*'
    // leaves only wick.prop. The select('#', ...) rows count returned values, two for two
    // arguments.
    struct Case {
        std::string expression;
        std::string result;
    } cases[] = {
        {"tostring(ResourceExists('lamp.prop'))", "true"},
        {"tostring(ResourceExists('notes.txt'))", "true"},
        {"tostring(ResourceExists('missing.prop'))", "false"},
        {"tostring(ResourceExists('oxcache:lamp.prop'))", "false"},
        {"tostring(ResourceExists(12))", "false"},
        {"tostring(ResourceExists(true))", "false"},
        {"tostring(ResourceGetURLAsLocal('lamp.prop'))", "nil"},
        {"ResourceGetName('LAMP.PROP')", "lamp.prop"},
        {"#ResourceGetNames('*.prop')", "2"},
        {"table.concat(ResourceGetNames('*.prop'), ',')", "lamp.prop,wick.prop"},
        {"#ResourceGetSymbols('*.txt')", "1"},
        {"#ResourceLocationGetNames('ScriptFiles')", "3"},
        {"#ResourceLocationGetSymbols('ScriptFiles', 'w*')", "1"},
        {"tostring(ResourceLocationGetNames('Nowhere'))", "nil"},
        {"tostring(ResourceResolveURLToConcrete('missing.prop'))", "nil"},
        {"tostring(ResourceAddressGetResourceName('lamp.prop'))", "lamp.prop"},
        {"select('#', ResourceOpenUser(1, 'x'))", "2"},
        {"select('#', ResourceInitializeSubprojects(7, 'y'))", "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    // Asking for the location 'Nowhere' has to leave a line in the log as well as answer nil.
    EXPECT_TRUE(Logged("ScriptError", "No resource location"));
    // Without this check the comparison below would also pass if both calls returned empty text.
    EXPECT_NE(Eval("ResourceGetURL('lamp.prop')"), "");
    EXPECT_EQ(Eval("ResourceResolveURLToConcrete('lamp.prop')"), Eval("ResourceGetURL('lamp.prop')"));
    EXPECT_EQ(Eval("tostring(ResourceResolveAddressToConcreteLocationID('lamp.prop'))"),
              "symbol: \"" + std::string(Symbol("ScriptFiles").AsString().c_str()) + "\"");
}

TEST_F(ScriptResourceFunctionsTest, CopyingDeletingSavingAndCreating) {
    // File names are appended directly, so the path has to end with a separator.
    const std::string folder = mFolder.Path();
    EXPECT_TRUE(True("ResourceCopy('notes.txt', 'notes.txt')")) << "onto itself: nothing to do";
    EXPECT_FALSE(True("ResourceCopy('notes.txt', 'oxcache:notes.txt')")) << "no type for an in-memory copy";
    EXPECT_FALSE(True("ResourceCopy('missing.txt', '" + folder + "copy.txt')"));
    EXPECT_TRUE(True("ResourceCopy('notes.txt', '" + folder + "copy.txt')"));
    EXPECT_EQ(mFolder.Read("copy.txt"), "plain");

    EXPECT_TRUE(True("Create('fresh.prop')"));
    ASSERT_NE(Record("fresh.prop"), nullptr);
    EXPECT_TRUE(Record("fresh.prop")->HasFlags(HandleObjectInfo::eNonPurgable)) << "kept in memory";
    // Drops earlier log lines, so the message found below can only come from the second Create.
    mLines.clear();
    EXPECT_FALSE(True("Create('fresh.prop')"));
    EXPECT_TRUE(Logged("ScriptError", "exists already"));
    EXPECT_FALSE(True("Create('thing.nosuchtype')"));
    EXPECT_FALSE(True("Create('')"));
    // Given a full path, Create also puts a file on disk, whereas the bare name above was checked
    // through its record in memory.
    EXPECT_TRUE(True("Create('" + folder + "made.prop')"));
    EXPECT_TRUE(mFolder.Has("made.prop"));

    // Lua's "and" runs Save only if Load returned an object, so a true result needs both to
    // succeed.
    EXPECT_TRUE(True("Load('lamp.prop') ~= nil and Save('lamp.prop')"));
    EXPECT_FALSE(True("Save(Symbol('never.prop'))"));
    RefreshFolder();
    EXPECT_TRUE(True("ResourceDelete('wick.prop')"));
    EXPECT_FALSE(mFolder.Has("wick.prop"));
    EXPECT_FALSE(True("ResourceDelete('missing.prop')"));
    EXPECT_EQ(Eval("select('#', SavePrefs(1, 2))"), "3") << "its arguments come back ahead of the answer";
}

} // namespace
