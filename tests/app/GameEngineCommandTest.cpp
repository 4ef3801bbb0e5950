// The engine commands of the command line, run by the whole engine over a folder of the test's own scripts:
// which command a line runs, with which words, and what the scripts see of it.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngineCommand.h"
#include "GameEngine/app/ProgramEntry.h"
#include "GameEngine/script/ScriptChunkWriter.h"
#include "GameEngine/stream/Blowfish.h"
#include "resource/TestFolder.h"

using enginetest::EngineRunTest;
using enginetest::gBoxes;
using enginetest::gLines;

namespace {

class GameEngineCommandTest : public EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        ASSERT_TRUE(mData.Ok());
        WriteScript("_boot.lua", "Print('boot ran')");
        WriteScript("start.lua", "Print('start ran, loaded: ' .. tostring(loaded))");
        WriteScript("my start.lua", "Print('my start ran')");
        WriteScript("_project.lua", "function LanguageSetDatabase(name) Print('database [' .. name .. ']') end");
        // The script writer needs the default key; the engine sets it again at start-up.
        ReleaseDefaultBlowfish();
    }

    void WriteScript(const std::string& name, const std::string& source) {
        std::vector<uint8_t> chunk;
        String error;
        ASSERT_TRUE(ScriptChunkWriter::Compile(source.data(), source.size(), String("@") + name.c_str(), chunk, error))
            << error.c_str();
        mData.Write(name, std::string(chunk.begin(), chunk.end()));
    }

    int32_t RunWith(const char* line, bool requireStartScript = false) {
        gLines.clear();
        gBoxes.clear();
        EngineHostOptions options;
        options.mDataFolder = mData.Path();
        options.mbHeadless = true;
        options.mFrameLimit = 3;
        options.mbRequireStartScript = requireStartScript;
        GameEngine::SetHostOptions(options);
        return GameEngine::RunLoop(line);
    }

    // The position of the first line holding the text, or -1.
    static int LineOf(const std::string& text) {
        for (size_t i = 0; i < gLines.size(); ++i)
            if (gLines[i].find(text) != std::string::npos) return int(i);
        return -1;
    }

    TestFolder mData;
};

} // namespace

TEST_F(GameEngineCommandTest, EachLineRunsItsCommandWithItsWords) {
    struct Case {
        const char* line;
        const char* printed;     // a line the run must print
        const char* notPrinted;  // one it must not
    } cases[] = {
        {"LoadScript start.lua", "start ran, loaded: false", "boot ran"},
        {"LoadScript \"my start.lua\"", "my start ran", "boot ran"},
        {"LoadScript 'my start.lua'", "my start ran", "boot ran"},
        {"\tRun\r\n", "boot ran", "start ran"},
        {"Run start.lua", "boot ran", "start ran"},
        {"SetLanguageDatabase english", "database [english]", nullptr},
        {"SetLanguageDatabase \"old english\" ignored", "database [old english]", "ignored"},
        // The name reaches the scripts as a value: text that would end the call and add another does nothing.
        {"SetLanguageDatabase x')Print('injected", "database [x')Print('injected]", "-|injected"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunWith(c.line), 0) << c.line;
        EXPECT_TRUE(gBoxes.empty()) << c.line;
        if (c.printed) {
            EXPECT_GE(LineOf(c.printed), 0) << c.line;
        }
        if (c.notPrinted) {
            EXPECT_EQ(LineOf(c.notPrinted), -1) << c.line;
        }
    }
}

TEST_F(GameEngineCommandTest, TheLanguageDatabaseIsSetBeforeTheApplicationRuns) {
    EXPECT_EQ(RunWith("SetLanguageDatabase german"), 0);
    const int database = LineOf("database [german]");
    ASSERT_GE(database, 0);
    EXPECT_LT(LineOf(" started (headless)"), database);
    // The one frame of a run whose command shows no window comes after it.
    EXPECT_LT(database, LineOf("boot ran"));
}

TEST_F(GameEngineCommandTest, ACommandWithoutItsWordFailsAndRunsNothing) {
    for (const char* line : {"LoadScript", "SetLanguageDatabase", "LoadScript \"\""}) {
        EXPECT_EQ(RunWith(line), 1) << line;
        ASSERT_EQ(gBoxes.size(), 1u) << line;
        EXPECT_EQ(gBoxes[0].mTitle, "Command Line Error");
        EXPECT_EQ(gBoxes[0].mText, line);
        EXPECT_EQ(LineOf("start ran"), -1) << line;
        EXPECT_EQ(LineOf("database ["), -1) << line;
    }
}

// Command words are case-sensitive; a word that names no command is an error line naming the commands, and
// the refused line ends the run with a failure.
TEST_F(GameEngineCommandTest, AWordThatNamesNoCommandIsAnErrorAndRunsNothing) {
    for (const char* line : {"loadscript start.lua", "Bogus words"}) {
        EXPECT_EQ(RunWith(line), 1) << line;
        ASSERT_EQ(gBoxes.size(), 1u) << line;
        EXPECT_EQ(gBoxes[0].mTitle, "Command Line Error");
        const std::string word = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_GE(LineOf("GameEngine|Unknown engine command \"" + word +
                         "\" (the commands are Run, LoadScript, SetLanguageDatabase)"), 0) << line;
        EXPECT_EQ(LineOf("start ran"), -1) << line;
    }
}

// The program asks for a start script: one that is missing or does not load ends the run at the frame that
// would have run it, with a failure and a line that says what is missing. Without the ask, the engine goes on
// without it.
TEST_F(GameEngineCommandTest, AStartScriptThatIsMissingOrDoesNotLoadEndsTheRunWhenTheHostAsksForOne) {
    mData.Write("broken.lua", "Print('source, not a chunk')");
    struct Case {
        const char* line;
        const char* told;
    } cases[] = {
        {"LoadScript nosuch.lua", "GameEngine|Nothing to run: \"nosuch.lua\" is not in the game's data"},
        {"LoadScript broken.lua", "GameEngine|Nothing to run: \"broken.lua\" does not load"},
    };
    for (const Case& c : cases) {
        int32_t before = GameEngine::GetFrameClock().GetFrameNumber();
        EXPECT_EQ(RunWith(c.line, true), 1) << c.line;
        EXPECT_GE(LineOf(c.told), 0) << c.line;
        const int32_t ended = GameEngine::GetFrameClock().GetFrameNumber() - before;
        before = GameEngine::GetFrameClock().GetFrameNumber();
        EXPECT_EQ(RunWith(c.line, false), 0) << c.line;
        EXPECT_EQ(LineOf("Nothing to run"), -1) << c.line;
        // Without the ask the command's run lasts its 3 frames, and one more frame follows the command; with
        // it, the frame that ran the script was the command's last.
        EXPECT_EQ(GameEngine::GetFrameClock().GetFrameNumber() - before, 4) << "the run goes on without it";
        EXPECT_LT(ended, 4) << c.line;
    }
    EXPECT_EQ(RunWith("LoadScript start.lua", true), 0);
    EXPECT_GE(LineOf("start ran"), 0);
    EXPECT_EQ(LineOf("Nothing to run"), -1);
}

// A game whose scripts drop the function: the command still succeeds and says what is missing.
TEST_F(GameEngineCommandTest, WithoutTheScriptFunctionTheDatabaseCommandStillSucceeds) {
    WriteScript("_project.lua", "LanguageSetDatabase = nil Print('no database function')");
    ReleaseDefaultBlowfish();
    EXPECT_EQ(RunWith("SetLanguageDatabase english"), 0);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_GE(LineOf("no function LanguageSetDatabase"), 0);
}

TEST_F(GameEngineCommandTest, ARestartRunsTheCommandLineAgain) {
    // One restart, asked for once the first run's scripts have run.
    struct RestartOnce : IdleHandler {
        RestartOnce() { Application::AddIdleHandler(this); }
        ~RestartOnce() override { Application::RemoveIdleHandler(this); }
        void OnIdle() override {
            if (++mPasses == 2) GameEngine::ResetEngine();
        }
        int mPasses = 0;
    } restart;
    EXPECT_EQ(RunWith("LoadScript start.lua"), 0);
    int runs = 0;
    for (const std::string& line : gLines) runs += line.find("start ran") != std::string::npos;
    EXPECT_EQ(CountLines("Engine restarting"), 1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(LineOf("boot ran"), -1);
}

TEST(GameEngineCommandRegistry, BuildersAreRegisteredOnceInTheirOrderAndDeletedWhole) {
    GameEngineCommand::DeleteBuilders();
    EXPECT_EQ(GameEngineCommand::GetBuilderNames().GetSize(), 0);
    GameEngineCommand::RegisterBuilders();
    GameEngineCommand::RegisterBuilders();
    const DCArray<String> names = GameEngineCommand::GetBuilderNames();
    ASSERT_EQ(names.GetSize(), 3);
    EXPECT_EQ(names[0], "Run");
    EXPECT_EQ(names[1], "LoadScript");
    EXPECT_EQ(names[2], "SetLanguageDatabase");

    DCArray<String> results;
    results.Push(String("stale"));
    EXPECT_FALSE(GameEngineCommand::ParseCommandLine("", results));
    EXPECT_EQ(results.GetSize(), 0);
    results.Push(String("stale"));
    EXPECT_FALSE(GameEngineCommand::ParseCommandLine("NoSuchCommand a b", results)) << "no command of that name";
    EXPECT_EQ(results.GetSize(), 0);
    EXPECT_TRUE(GameEngineCommand::ParseCommandLine("  \t ", results)) << "no words: nothing asked for";

    GameEngineCommand::DeleteBuilders();
    EXPECT_EQ(GameEngineCommand::GetBuilderNames().GetSize(), 0);
    // Without builders no word names a command.
    EXPECT_FALSE(GameEngineCommand::ParseCommandLine("LoadScript", results));
}

TEST(SplitWords, QuotedWordsKeepTheirBlanksAndEmptyWordsAreDropped) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"a \"b c\" 'd'", {"a", "b c", "d"}},
        {"\"\" '' x", {"x"}},
        {"  \t\r\nRun\r\n", {"Run"}},
        {"x \"yz", {"x", "\"yz"}},
        {"it's fine", {"it's", "fine"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        DCArray<String> words;
        ASSERT_TRUE(String::SplitWords(c.text, words)) << c.text;
        std::vector<std::string> got;
        for (int32_t i = 0; i < words.GetSize(); ++i) got.emplace_back(words[i].c_str());
        EXPECT_EQ(got, c.words) << c.text;
    }
}

TEST(ProgramOptions, WordsAfterTheDoubleDashReachTheEngineAsTheSameWords) {
    struct Case {
        std::vector<const char*> argv;
        std::vector<std::string> words;
    } cases[] = {
        {{"prog", "--", "LoadScript", "start.lua"}, {"LoadScript", "start.lua"}},
        {{"prog", "--", "LoadScript", "my start.lua"}, {"LoadScript", "my start.lua"}},
        {{"prog", "--", "SetLanguageDatabase", "say \"hi\" now"}, {"SetLanguageDatabase", "say \"hi\" now"}},
        {{"prog", "--", "SetLanguageDatabase", "'quoted'"}, {"SetLanguageDatabase", "'quoted'"}},
        {{"prog", "data", "--"}, {}},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string error;
        ASSERT_EQ(ParseProgramOptions(int(c.argv.size()), c.argv.data(), options, error), eProgramParse_Run) << error;
        DCArray<String> words;
        ASSERT_TRUE(String::SplitWords(String(options.mCommandLine), words));
        std::vector<std::string> got;
        for (int32_t i = 0; i < words.GetSize(); ++i) got.emplace_back(words[i].c_str());
        EXPECT_EQ(got, c.words) << options.mCommandLine;
    }

    const char* const both[] = {"prog", "--", "LoadScript", "a \"b' c"};
    ProgramOptions options;
    std::string error;
    EXPECT_EQ(ParseProgramOptions(4, both, options, error), eProgramParse_Error);
    EXPECT_NE(error.find("cannot be passed as one word"), std::string::npos) << error;
}

// Frames go to the render thread unless told otherwise, except on a single processor; the option wins.
TEST(ProgramOptions, FramesAreDrawnOnTheRenderThreadByDefaultWhereThereIsMoreThanOneProcessor) {
    const struct Case {
        std::vector<const char*> argv;
        uint32_t processors;
        bool threaded;
    } cases[] = {
        {{"prog"}, 8, true},
        {{"prog"}, 2, true},
        {{"prog"}, 1, false},
        {{"prog", "--render-thread", "on"}, 1, true},
        {{"prog", "--render-thread", "off"}, 8, false},
        {{"prog", "--render-thread", "off"}, 1, false},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string error;
        ASSERT_EQ(ParseProgramOptions(int(c.argv.size()), c.argv.data(), options, error), eProgramParse_Run) << error;
        EXPECT_EQ(ProgramDrawsOnRenderThread(options, c.processors), c.threaded)
            << c.argv.size() << " words, " << c.processors << " processors";
    }
}
