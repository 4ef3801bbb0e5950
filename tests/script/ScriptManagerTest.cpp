// The script manager's state: the environment a new state offers, registration, the pending script, the
// agent set-up callbacks, the preference scripts and restarts.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/script/LuaFunctionRef.h"
#include "GameEngine/script/ScriptRegistration.h"

using scripttest::ScriptTest;

namespace {

// Fixture whose tests drive one process-wide script manager through real Lua states and read the
// results back with Eval, Run and the captured log lines. The L member is a plain pointer to the
// current state, so a test that restarts or shuts down the manager must fetch it again from
// GetState before its next Eval or stack call; the old pointer refers to a closed state.
class ScriptManagerTest : public ScriptTest {};

TEST_F(ScriptManagerTest, NewStateOffersTheEnginesEnvironment) {
    // Each row is a Lua expression and the text Eval must give for it. The select('#', ...) rows
    // count results, so "0" means the call came back and returned nothing, and the last row joins
    // two type names to check two functions at once.
    struct Case {
        const char* mExpression;
        const char* mExpected;
    };
    const Case cases[] = {
        {"#package.searchers", "1"},
        {"string.gfind == string.gmatch", "true"},
        {"math.mod == math.fmod", "true"},
        {"unpack == table.unpack", "true"},
        {"loadstring == load", "true"},
        {"math.log10(100)", "2"},
        {"math.log10(1000)", "3"},
        {"debug.traceback()", ""},
        {"debug.traceback('message', 2)", ""},
        {"select('#', print('anything'))", "0"},
        {"select('#', error('x'))", "0"},
        {"_oxbCollectGlobals", "true"},
        {"type(oxSetErrorOnGlobalCreation)", "function"},
        {"type(oxAgttemptToWriteReadOnlyTable)", "function"},
        {"type(oxDoSystemFile)", "function"},
        {"loaded", "false"},
        {"sceneOpenedFromTool", "false"},
        {"type(dofile) .. type(loadfile)", "functionfunction"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.mExpression), c.mExpected) << c.mExpression;
}

// The engine's error does not raise. With the stock Lua function the chunk would stop at the first
// call and reached would stay false.
TEST_F(ScriptManagerTest, ErrorGoesOnAfterReportingEachTextArgument) {
    mLines.clear();
    ASSERT_TRUE(Run("reached = false; error('first', 7, 'second'); error(); reached = true"));
    EXPECT_TRUE(True("reached"));
    // The number 7 between the two strings gives no line of its own, and neither does the call
    // without arguments.
    EXPECT_EQ(Texts("ScriptError"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ScriptManagerTest, EveryRegisteredFunctionIsInstalledAgainAfterARestart) {
    // Captures by reference, so the second call looks at the state that L names by then, not at
    // the one that was closed.
    auto expectInstalled = [&] {
        for (const ScriptFunctionList* list : EngineScriptFunctionLists())
            for (const ScriptFunctionEntry& entry : list->mEntries) {
                // A list with a table name is looked up as a field, such as table.enginefind; a
                // null table name means the entry is a global.
                const std::string where =
                    list->mTableName ? std::string(list->mTableName) + "." + entry.mName : entry.mName;
                EXPECT_EQ(Eval("type(" + where + ")"), "function") << where;
            }
    };
    expectInstalled();
    // Initialize on a running manager replaces the state, so no Shutdown is needed first.
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    expectInstalled();
}

// Follows the Lua C function convention: the returned 1 tells Lua that the top stack value is the
// single result.
int TestFind(lua_State* L) {
    lua_pushliteral(L, "found");
    return 1;
}

TEST_F(ScriptManagerTest, ListsWithATableNameBecomeFieldsOfThatTable) {
    const ScriptFunctionEntry entries[] = {{"enginefind", &TestFind, "t.", ScriptEmptyAnswer::eNil}};
    ScriptManager::InstallList(L, ScriptFunctionList{"table", entries});
    EXPECT_EQ(Eval("table.enginefind()"), "found");
    // The function must land only in the named table, not among the globals as well.
    EXPECT_EQ(Eval("type(enginefind)"), "nil");
    // A table that does not exist takes nothing and breaks nothing.
    ScriptManager::InstallList(L, ScriptFunctionList{"nosuchtable", entries});
    EXPECT_EQ(Eval("type(nosuchtable)"), "nil");
}

namespace {

// At namespace scope because the hooks are lambdas without captures and can record their steps
// only in something global.
std::vector<std::string> gPendingScriptSteps;

} // namespace

// Before a pending script rebuilds the state the render thread is waited for and the event logs go to their
// upload, once per pending script; a rebuild without one asks for neither.
TEST_F(ScriptManagerTest, APendingScriptWaitsForTheRenderThreadAndHandsOverTheEventLogs) {
    WriteScript("a.lua", "marker = 'a'");
    MountFolder();
    // Static, because the manager is given the address of this table and calls through it later,
    // from Update. The second hook records whether a state is still running, which proves that it
    // comes before the old state is closed.
    static const ScriptManager::PendingScriptHooks hooks = {
        [] { gPendingScriptSteps.push_back("render idle"); },
        [] { gPendingScriptSteps.push_back(ScriptManager::IsRunning() ? "event logs" : "event logs, no state"); },
    };
    gPendingScriptSteps.clear();
    ScriptManager::SetPendingScriptHooks(&hooks);
    // This only queues the script; the rebuild and the run happen in the next Update.
    ScriptManager::SetPendingScript("a.lua", false);
    ScriptManager::Update(0.016f);
    EXPECT_EQ(gPendingScriptSteps, (std::vector<std::string>{"render idle", "event logs"}))
        << "both before the state is rebuilt";
    // The first Update used up the pending script, so this one must not call the hooks. After the
    // Shutdown the following Update does build a state, but with no script pending, so the count
    // stays at 2.
    ScriptManager::Update(0.016f);
    ScriptManager::Shutdown();
    ScriptManager::Update(0.016f);
    EXPECT_EQ(gPendingScriptSteps.size(), 2u);
    // Unhooks the table so that later tests do not add steps to the shared list.
    ScriptManager::SetPendingScriptHooks(nullptr);
    L = ScriptManager::GetState();
}

TEST_F(ScriptManagerTest, PendingScriptRebuildsTheStateAndSetsLoadedOnce) {
    // Copies loaded into seenLoaded while the script runs, so the test sees the value that was in
    // place before the script's first line, not one set afterwards.
    WriteScript("a.lua", "seenLoaded = loaded; marker = 'a'");
    MountFolder();
    ASSERT_TRUE(Run("before = true"));
    ScriptManager::SetPendingScript("a.lua", true);
    ScriptManager::Update(0.016f);
    L = ScriptManager::GetState();
    EXPECT_EQ(Eval("before"), "nil") << "the old state is gone";
    EXPECT_EQ(Eval("seenLoaded"), "true");
    EXPECT_EQ(Eval("marker"), "a");
    // The pending name is consumed by the run, which keeps the next Update from running it again;
    // the last file run is remembered separately.
    EXPECT_EQ(ScriptManager::GetPendingScript(), "");
    EXPECT_EQ(ScriptManager::GetLastFileRun(), "a.lua");

    // A later rebuild without a new pending script clears the flag.
    ScriptManager::Shutdown();
    // With no state left, Update itself creates a new one.
    ScriptManager::Update(0.016f);
    L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(Eval("loaded"), "false");
}

TEST_F(ScriptManagerTest, EachRunOfAFileAddsItsAgentSetUpFunction) {
    WriteScript("agents.lua", "function OnSetupAgent(agent) end");
    WriteScript("plain.lua", "x = 1");
    MountFolder();
    EXPECT_TRUE(ScriptManager::RunFile("agents.lua"));
    // The same file is run twice on purpose: callbacks are not merged by file, so two runs give
    // two entries.
    EXPECT_TRUE(ScriptManager::RunFile("agents.lua"));
    const std::vector<int32_t> callbacks = ScriptManager::GetAgentSetupCallbacks();
    ASSERT_EQ(callbacks.size(), 2u);
    for (int32_t reference : callbacks) {
        // The callbacks are stored as integer references into the Lua registry. Each one is
        // pushed, checked and popped, so the stack stays balanced.
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        EXPECT_TRUE(lua_isfunction(L, -1));
        lua_pop(L, 1);
    }
    EXPECT_EQ(Eval("_oxbCollectGlobals"), "false") << "a run ends the collection of globals";

    // Scripts add more; a restart empties the list.
    ASSERT_TRUE(Run("EngineAddOnAgentSetupCallback(function() end)"));
    // Two from the file runs plus the one added here make 3.
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), 3u);
    ScriptManager::Shutdown();
    EXPECT_TRUE(ScriptManager::GetAgentSetupCallbacks().empty());
    // A second Shutdown with no state must be harmless.
    ScriptManager::Shutdown();
    EXPECT_FALSE(ScriptManager::IsRunning());
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

// The manager asks for its preferences through a plain function without arguments, so the test's
// local set has to be reached through this pointer.
PropertySet* gpPreferences = nullptr;
PropertySet* TestPreferences() { return gpPreferences; }

TEST_F(ScriptManagerTest, PreferenceScriptsRunWhenTheyExistAndAreSkippedOtherwise) {
    // Counts its runs within one state: 1 means it ran once, a double run would give 2, and a new
    // state starts again from nil.
    WriteScript("engine.lua", "engineRan = (engineRan or 0) + 1");
    WriteScript("system.lua", "systemRan = true; collecting = _oxbCollectGlobals");
    MountFolder();
    PropertySet preferences;
    gpPreferences = &preferences;
    ScriptManager::SetPreferencesSource(&TestPreferences);

    preferences.SetKeyValue<String>("Engine Script", "engine.lua", true);
    preferences.SetKeyValue<String>("LUA System File", "system.lua", true);
    // Both flags are set, so both scripts run. The call below with false and true runs only the
    // engine script, which shows that the first flag governs the system file and the second the
    // engine script.
    ScriptManager::Initialize(true, true);
    L = ScriptManager::GetState();
    EXPECT_EQ(Eval("engineRan"), "1");
    EXPECT_EQ(Eval("systemRan"), "true");
    EXPECT_EQ(Eval("collecting"), "true") << "oxDoSystemFile collects the system file's globals";

    ScriptManager::Initialize(false, true);
    L = ScriptManager::GetState();
    EXPECT_EQ(Eval("engineRan"), "1");
    EXPECT_EQ(Eval("systemRan"), "nil");

    // Names that nothing holds are skipped without a word.
    preferences.SetKeyValue<String>("Engine Script", "missing.lua", true);
    preferences.SetKeyValue<String>("LUA System File", "", true);
    mLines.clear();
    ScriptManager::Initialize(true, true);
    L = ScriptManager::GetState();
    EXPECT_EQ(Eval("engineRan"), "nil");
    EXPECT_EQ(CountLines("ScriptError"), 0);
    // The preferences are a local of this test, so the pointer must not outlive them.
    gpPreferences = nullptr;
}

TEST_F(ScriptManagerTest, RestartsLeaveNoScriptObjectsOrReferencesBehind) {
    // The baseline for the leak check; the count after the last Shutdown must come back to this
    // number.
    const int32_t objectsBefore = ScriptManager::CountScriptObjects();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Run("t = {}; for i = 1, 100 do t[i] = {i} end"));
        Ptr<ScriptObject> thread = ScriptManager::RunString("local x = 1");
        EXPECT_TRUE(thread);
        // Drops the test's own hold on the thread's script object before the restart, so that it
        // cannot keep the object alive and spoil the final count.
        thread = nullptr;
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        EXPECT_EQ(Eval("t"), "nil");
    }
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptManager::CountScriptObjects(), objectsBefore);
    EXPECT_EQ(ScriptManager::GetLargeBlockBytes(), 0);
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

TEST_F(ScriptManagerTest, InternedKeysAndMetatablesAreHeldByTheState) {
    for (int32_t key = 0; key < ScriptManager::eKey_Count; ++key) {
        ScriptManager::PushInternedKey(L, ScriptManager::InternedKey(key));
        EXPECT_STREQ(lua_tostring(L, -1), ScriptManager::InternedKeyText(ScriptManager::InternedKey(key)));
        lua_pop(L, 1);
    }
    for (int32_t which = 0; which < ScriptManager::eMeta_Count; ++which) {
        const char* name = ScriptManager::MetatableName(ScriptManager::Metatable(which));
        ScriptManager::PushMetatable(L, ScriptManager::Metatable(which));
        ASSERT_TRUE(lua_istable(L, -1)) << name;
        luaL_getmetatable(L, name);
        // Both tables are on the stack here, and a raw comparison tests that they are the same
        // table without calling any metamethod. An unregistered name would push nil and fail the
        // check, and two values would still have to be popped.
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << name << " is registered under its name";
        lua_pop(L, 2);
    }
}

TEST_F(ScriptManagerTest, FunctionReferencesReuseFreedSlotsAndSurviveTheirCopies) {
    // Slots outlive a single state, so they are reset first; the exact numbers expected below
    // depend on starting at 1.
    LuaFunctionRef::ResetAll();
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    ASSERT_TRUE(Run("function f() return 'f' end"));
    lua_getglobal(L, "f");
    LuaFunctionRef first = LuaFunctionRef::SetFromStack(L, -1);
    // The same function set again takes a new slot instead of sharing the first one.
    LuaFunctionRef second = LuaFunctionRef::SetFromStack(L, -1);
    LuaFunctionRef third = LuaFunctionRef::SetFromStack(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(first.Slot(), 1);
    EXPECT_EQ(second.Slot(), 2);
    EXPECT_EQ(third.Slot(), 3);
    // Frees slots 2 and 1 while third keeps 3. The next three settings then take 1, 2 and, as 3 is
    // still in use, 4.
    second.Clear();
    first.Clear();
    // The comma expression pushes the function's name and then yields -1 as its index.
    // FromArgument accepts a name here and looks up the global function.
    LuaFunctionRef a = LuaFunctionRef::FromArgument(L, (lua_pushliteral(L, "f"), -1));
    lua_settop(L, 0);
    // A copy shares slot 1 and adds to its count instead of taking a slot, so c still gets 2.
    LuaFunctionRef b = a;
    LuaFunctionRef c = LuaFunctionRef::SetFromStack(L, (lua_getglobal(L, "f"), -1));
    lua_settop(L, 0);
    LuaFunctionRef d = LuaFunctionRef::SetFromStack(L, (lua_getglobal(L, "f"), -1));
    lua_settop(L, 0);
    EXPECT_EQ(a.Slot(), 1);
    EXPECT_EQ(c.Slot(), 2);
    EXPECT_EQ(d.Slot(), 4);

    a.Clear();
    b.Push(L);
    EXPECT_TRUE(lua_isfunction(L, -1)) << "the copy keeps the function";
    lua_pop(L, 1);
    // The number is saved before Clear, because b no longer refers to the slot afterwards.
    const int32_t slot = b.Slot();
    b.Clear();
    EXPECT_EQ(LuaFunctionRef::SlotCount(slot), 0);
    LuaFunctionRef probe;
    EXPECT_TRUE(probe.IsNil(L));
    // The stack is empty at this point, so the name sits at index 1, where FromArgument looks
    // below. It names a global holding 5, which is not a function, so the reference stays unset.
    lua_pushliteral(L, "notAFunction");
    ASSERT_TRUE(Run("notAFunction = 5"));
    EXPECT_FALSE(LuaFunctionRef::FromArgument(L, 1).IsSet());
    lua_settop(L, 0);
}

} // namespace

namespace {

TEST_F(ScriptManagerTest, ResourceCodeReachesTheScriptsWhileAStateExists) {
    ScriptServices& services = ScriptServices::Get();
    EXPECT_TRUE(services.ExecuteString("fromResources = true"));
    EXPECT_TRUE(True("fromResources"));
    services.SetKeepYieldedThreads(false);
    EXPECT_FALSE(ScriptManager::GetCallsAsThreads());
    // Puts the setting back for the tests that follow.
    services.SetKeepYieldedThreads(true);

    // A record whose object goes: its script object stands for nothing any more, but lives on.
    int record = 0;
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(&record, TypeDescriptionOf<int32_t>());
    // The record is a plain int; the cast merely supplies its address, which is what the script
    // object was found by.
    services.DetachScriptObject(reinterpret_cast<HandleObjectInfo*>(&record));
    EXPECT_EQ(proxy->GetObject(), nullptr);
    EXPECT_FALSE(ScriptObject::FindForObject(&record));
    // Taken before the last Ptr goes, as the object could not be reached afterwards. Letting go of
    // that Ptr does not destroy the object, so the test deletes it itself.
    ScriptObject* raw = proxy.Get();
    proxy = nullptr;
    delete raw;

    ScriptManager::Shutdown();
    EXPECT_FALSE(ScriptServices::Get().ExecuteString("x = 1")) << "without a state nothing runs";
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

// A platform with none of the services of its own.
class BarePlatform final : public OxPlatform {};

// The platform gives back the counted script references it is handed, and its empty answers reach the
// scripts as nil, through the state; without a state nothing is pushed.
TEST_F(ScriptManagerTest, ThePlatformGivesBackScriptReferencesAndAnswersNilOnTheState) {
    BarePlatform platform;
    int record = 0;
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(&record, TypeDescriptionOf<int32_t>());
    ASSERT_TRUE(proxy);
    const int32_t held = proxy->GetRefCount();
    // Adds the two references that the two platform calls will give back, one each. With a held
    // count of 1 the numbers go 1, 3, 2 after the sign-in, and 1 again after the achievements.
    ScriptObject::ModifyRefCount(proxy.Get(), 2);
    platform.RequestSignIn(proxy.Get());
    EXPECT_EQ(proxy->GetRefCount(), held + 1);
    // Recorded after the sign-in, so the check below measures only what GetAchievements pushes:
    // exactly one nil.
    const int top = lua_gettop(L);
    DCArray<String> names;
    platform.GetAchievements(proxy.Get(), &names);
    EXPECT_EQ(proxy->GetRefCount(), held);
    ASSERT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);
    proxy = nullptr;

    ScriptManager::Shutdown();
    // Shutdown must take back both function pointers, since they act on a state that no longer
    // exists.
    EXPECT_EQ(OxPlatform::sReleaseScriptObject, nullptr);
    EXPECT_EQ(OxPlatform::sPushNilResult, nullptr);
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

} // namespace

namespace {

TEST_F(ScriptManagerTest, AgentSetUpCallbacksTakeFunctionsAndNamesOfFunctions) {
    ASSERT_TRUE(Run("function setUp() end; notAFunction = 1"));
    struct Case {
        const char* mArgument;
        size_t mCallbacks;
        int mErrors;
    };
    // The callback counts run on from row to row, while the errors are counted per row because the
    // log is cleared each time. The function and its name are both accepted, giving 1 and then 2
    // with no merging of duplicates; each refused argument leaves 2 and reports one error.
    const Case cases[] = {
        {"setUp", 1, 0}, {"'setUp'", 2, 0}, {"'notAFunction'", 2, 1}, {"'missing'", 2, 1}, {"{}", 2, 1}, {"", 2, 1},
    };
    for (const Case& c : cases) {
        mLines.clear();
        // Run must succeed for the refused arguments too: a bad argument is reported but does not
        // stop the calling script.
        ASSERT_TRUE(Run((std::string("EngineAddOnAgentSetupCallback(") + c.mArgument + ")").c_str()));
        EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), c.mCallbacks) << c.mArgument;
        EXPECT_EQ(CountLines("ScriptError"), c.mErrors) << c.mArgument;
    }
}

} // namespace
