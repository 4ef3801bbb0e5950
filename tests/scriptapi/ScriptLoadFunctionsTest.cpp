// Loading and running scripts and Lua texts from scripts, starting programs, and the current script name.

#include "script/ScriptTestSupport.h"

#include "Host/os/OsProcess.h"

#include <unistd.h>

using scripttest::ScriptTest;

namespace {

using ScriptLoadFunctionsTest = ScriptTest;

TEST_F(ScriptLoadFunctionsTest, DoStringAnswersTheTextsOfItsResults) {
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"table.concat({DoString('return 1, 2.5')}, '|')", "1|2.5"},
        {"table.concat({DoString('return \"a\", true, nil')}, '|')", "a|true|nil"},
        {"select('#', DoString('local x = 1'))", "0"},
        {"DoString('this is not Lua')", "FAILED"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    EXPECT_TRUE(Logged("ScriptOutput", "does not compile"));
}

TEST_F(ScriptLoadFunctionsTest, LoadScriptWaitsForTheNextUpdateAndDoLoadRunsAtOnce) {
    WriteScript("next.lua", "nextRan = true");
    WriteScript("now.lua", "nowRan = (nowRan or 0) + 1");
    MountFolder();
    ASSERT_TRUE(Run("LoadScript('next.lua') afterLoad = true"));
    EXPECT_TRUE(True("afterLoad")) << "the calling script goes on";
    EXPECT_EQ(ScriptManager::GetPendingScript(), "next.lua");
    EXPECT_EQ(Eval("nextRan"), "nil");

    ASSERT_TRUE(Run("DoLoad('now.lua') DoLoad('now.lua') DoLoad('missing.lua')"));
    EXPECT_EQ(Eval("nowRan"), "2");
}

TEST_F(ScriptLoadFunctionsTest, TheCurrentScriptNameIsKeptAndArgumentsComeBackFirst) {
    EXPECT_EQ(Eval("ScriptManagerGetCurrentScriptName()"), "");
    ASSERT_TRUE(Run("ScriptManagerSetCurrentScriptName('intro.lua')"));
    EXPECT_EQ(Eval("ScriptManagerGetCurrentScriptName()"), "intro.lua");
    EXPECT_EQ(Eval("table.concat({ScriptManagerGetCurrentScriptName('a', 'b')}, '|')"), "a|b|intro.lua");
    EXPECT_EQ(Eval("table.concat({AuxFunc2(1, 2)}, '|')"), "1|2");
    ASSERT_TRUE(Run("ScriptManagerSetCurrentScriptName('')"));
}

TEST_F(ScriptLoadFunctionsTest, ExecuteStartsAProgramWithItsWordsAndNoShell) {
    const std::string marker = mFolder.Join("made by execute");
    const std::string second = mFolder.Join(";second");
    // The parameters reach the program as words: the quoted one stays whole, and the ';' starts no command.
    const std::string line =
        "return Execute('touch', \"'" + marker + "' " + second + "\", 'open', '', 'SW_BOGUS')";
    ASSERT_TRUE(Run(line.c_str(), 1)) << mLastError;
    const int answer = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    ASSERT_GT(answer, 32);
    int exitCode = -1;
    ASSERT_TRUE(OsWaitForChild(answer, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(mFolder.Has("made by execute"));
    EXPECT_TRUE(mFolder.Has(";second"));

    EXPECT_EQ(Eval("Execute('/no/such/program')"), "-1");
    EXPECT_EQ(Eval("Execute()"), "-1");
}

} // namespace
