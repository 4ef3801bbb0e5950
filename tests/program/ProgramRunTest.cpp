// The whole road: the engine program built by this build, run as its own process on the sample game built by
// the project tool.

#include "program/ProcessRun.h"

#include "GameEngine/app/GameEngine.h"
#include "Host/os/OsInstanceLock.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

using programtest::ProcessResult;
using programtest::RunProcess;

namespace {

std::string SampleFolder() {
    char* resolved = ::realpath(SAMPLE_DATA_DIR, nullptr);
    std::string path = resolved ? resolved : SAMPLE_DATA_DIR;
    std::free(resolved);
    return path + "/";
}

// Each run gets a runtime folder of its own, so that no other run of the program (another test, another
// build on this machine) holds its instance lock.
class ProgramRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mFolder.Ok()); }

    ProcessResult Run(const std::vector<std::string>& arguments, const std::string& workingFolder = std::string()) {
        return RunProcess(ENGINE_PROGRAM_PATH, arguments, mFolder.Path(), {{"XDG_RUNTIME_DIR", mFolder.Path()}},
                          workingFolder);
    }

    TestFolder mFolder;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(ProgramRunTest, RunsTheSampleHeadlessAndPrintsTheEngineConsole) {
    const ProcessResult result = Run({"--headless", "--frames", "5", SAMPLE_DATA_DIR});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    const std::string version = GameEngine::GetVersionString().c_str();
    EXPECT_TRUE(Contains(result.mOut, "[GameEngine] Engine " + version + " started (headless); game data in \"" +
                                          SampleFolder() + "\"\n"))
        << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "[GameEngine] Engine shutting down after 5 frames")) << result.mOut;
    EXPECT_EQ(result.mErr, "");
}

TEST_F(ProgramRunTest, TheWorkingFolderIsTheDefaultDataFolderAndRunsAreBounded) {
    const ProcessResult result = Run({}, SAMPLE_DATA_DIR);
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mOut, "game data in \"" + SampleFolder() + "\"")) << result.mOut;
    EXPECT_TRUE(Contains(result.mOut, "shutting down after 60 frames")) << result.mOut;
}

TEST_F(ProgramRunTest, BadOptionsGetAClearErrorAndTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
        bool usage;
    } cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\"", true},
        {{"-x", SAMPLE_DATA_DIR}, "unknown option \"-x\"", true},
        {{"--frames"}, "--frames needs a whole number from 1 to 1000000000", true},
        {{"--frames", "0"}, "not \"0\"", true},
        {{"--frames", "12x"}, "not \"12x\"", true},
        {{"--frames=-3"}, "not \"-3\"", true},
        {{"--frames", "1000000001"}, "not \"1000000001\"", true},
        {{"a", "b"}, "more than one data folder (\"a\", \"b\")", true},
        {{"/no/such/folder"}, "\"/no/such/folder\" is not a folder of game data", false},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.mExitCode, 2) << c.error;
        EXPECT_TRUE(Contains(result.mErr, c.error)) << result.mErr;
        EXPECT_EQ(Contains(result.mErr, "Usage: GameEngineApp"), c.usage) << result.mErr;
        EXPECT_EQ(result.mOut, "") << c.error;
    }
}

TEST_F(ProgramRunTest, HelpPrintsTheUsageAndRunsNothing) {
    const ProcessResult result = Run({"--help", "--bogus"});
    EXPECT_EQ(result.mExitCode, 0);
    EXPECT_EQ(result.mOut.rfind("Usage: GameEngineApp [options] [DATA_FOLDER]", 0), 0u) << result.mOut;
    EXPECT_FALSE(Contains(result.mOut, "[GameEngine]"));
    EXPECT_EQ(result.mErr, "");
}

TEST_F(ProgramRunTest, EngineCommandsFollowTheDoubleDash) {
    const ProcessResult result = Run({"--frames", "3", SAMPLE_DATA_DIR, "--", "LoadScript", "start.lua"});
    EXPECT_EQ(result.mExitCode, 0) << result.mErr;
    EXPECT_TRUE(Contains(result.mErr, "Command Line Error: LoadScript start.lua\n")) << result.mErr;
    // The game window is not shown for a command line: the first frame ends the run.
    EXPECT_TRUE(Contains(result.mOut, "shutting down after 1 frames")) << result.mOut;
}

TEST_F(ProgramRunTest, ASecondInstanceLeavesAtOnceWithoutAWord) {
    // The lock of this process goes where the child looks for it.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", mFolder.Path().c_str(), 1);
    {
        OsInstanceLock running;
        ASSERT_EQ(running.Acquire(std::filesystem::path(ENGINE_PROGRAM_PATH).filename().string()),
                  OsInstanceLock::eAcquired);
        const ProcessResult second = Run({"--frames", "2", SAMPLE_DATA_DIR});
        EXPECT_EQ(second.mExitCode, 0);
        EXPECT_EQ(second.mOut, "");
        EXPECT_EQ(second.mErr, "");
    }
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    const ProcessResult alone = Run({"--frames", "2", SAMPLE_DATA_DIR});
    EXPECT_EQ(alone.mExitCode, 0);
    EXPECT_TRUE(Contains(alone.mOut, "shutting down after 2 frames")) << alone.mOut;
}
