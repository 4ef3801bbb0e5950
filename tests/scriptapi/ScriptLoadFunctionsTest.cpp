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

#include "GameEngine/animation/ScriptEnum.h"
#include "GameEngine/meta/Meta.h"

namespace {

std::vector<std::string> EnumValueNames(const MetaClassDescription* type) {
    std::vector<std::string> names;
    const MetaMemberEntry* member = type ? type->FindMember("mCurValue") : nullptr;
    for (const MetaEnumValueEntry* value = member ? member->FirstEnumValue() : nullptr; value; value = value->mpNext)
        names.emplace_back(value->mName);
    return names;
}

TEST_F(ScriptLoadFunctionsTest, ScriptEnumerationsAreDeclaredOnce) {
    ASSERT_TRUE(Run("ScriptEnumSetValues('Mood', 'happy', 'sad', 'wary')"));
    const MetaClassDescription* mood = MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Mood"));
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(mood->mSize, sizeof(ScriptEnum));
    EXPECT_TRUE(mood->HasFlags(0x860c | MetaFlag_RuntimeAllocated));
    EXPECT_EQ(EnumValueNames(mood), (std::vector<std::string>{"happy", "sad", "wary"}));
    const MetaMemberEntry* member = mood->FindMember("mCurValue");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->mpType, TypeDescriptionOf<String>());
    // It compares and prints as every script enum does.
    EXPECT_EQ(mood->GetOperation(MetaOperation_Equals), TypeDescriptionOf<ScriptEnum>()->GetOperation(MetaOperation_Equals));

    // Declared again, the first values stay.
    ASSERT_TRUE(Run("ScriptEnumSetValues('Mood', 'angry')"));
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Mood")), mood);
    EXPECT_EQ(EnumValueNames(mood), (std::vector<std::string>{"happy", "sad", "wary"}));

    ASSERT_TRUE(Run("ScriptEnumSetValues('Empty')"));
    const MetaClassDescription* empty = MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(EnumValueNames(empty).empty());
}

} // namespace
