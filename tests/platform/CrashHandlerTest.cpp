// Crash reports: the build id and comment they carry, the full-dump switch, the housekeeping of old reports,
// and a child process that crashes on purpose and leaves its report.

#include "platform/PlatformTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/platform/CrashHandler.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "Host/crash/CrashSignals.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platformtest::PlatformRoadTest;

// Gives a file a modification time, so that "newest" does not depend on how fast the files were made.
void SetTime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(CrashReports, TheBuildIdIsTheRevisionsFirstFourHexDigits) {
    struct Case {
        const char* revision;
        uint32_t id;
    } cases[] = {
        {"1a2b3c4d5e6f1a2b3c4d5e6f1a2b3c4d5e6f1a2b", 0x1A2B},
        {"ffff0000", 0xFFFF},
        {"00a1", 0x00A1},
        {"12", 0x12},
        {"", 0},
        {"12zz", 0x12},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CrashReports::BuildIdFromRevision(c.revision), c.id) << (c.revision ? c.revision : "null");
    EXPECT_EQ(CrashReports::BuildIdFromRevision("1a2b"), 6699u);
}

TEST(CrashReports, OnlyASwitchStartingWithOneAsksForAFullDump) {
    struct Case {
        const char* value;
        bool full;
    } cases[] = {{"1", true}, {"10", true}, {"1yes", true}, {"0", false}, {"yes", false}, {"", false}, {" 1", false}, {nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(CrashReports::IsFullDumpRequested(c.value), c.full) << (c.value ? c.value : "unset");
}

TEST(CrashReports, TheCommentNamesTheBuildAndItsRevision) {
    const String comment = CrashReports::GetDumpComment();
    EXPECT_EQ(comment, GameEngine::GetBuildName() + " - Autobuild - " + CrashReports::GetSourceRevision());
    const std::string revision = CrashReports::GetSourceRevision();
    EXPECT_FALSE(revision.empty());
    EXPECT_EQ(revision.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << revision;
}

TEST(CrashReports, OnlyTheEnginesOwnReportsAreRecognised) {
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"crash-1700000000-42.txt", true}, {"crash-1-1.txt", true},        {"crash-1700000000.txt", false},
        {"crash--42.txt", false},          {"crash-1-x.txt", false},       {"crash-1-2.dmp", false},
        {"game.dmp", false},               {"Crash-1-2.txt", false},       {"crash-1-2.txt.bak", false},
        {"crash-.txt", false},             {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CrashReports::IsReportName(c.name), c.ours) << c.name;
}

TEST(CrashReports, HousekeepingKeepsTheThreeNewestReportsAndNothingElseIsTouched) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    const time_t now = std::time(nullptr);
    // Five reports made one after another, named so that name order and age order disagree.
    const char* reports[] = {"crash-500-1.txt", "crash-400-2.txt", "crash-300-3.txt", "crash-200-4.txt", "crash-100-5.txt"};
    for (int i = 0; i < 5; ++i) {
        folder.Write(reports[i], "report");
        SetTime(folder.Join(reports[i]), now - 500 + i * 100);
    }
    // Old things that are not reports: a dump of someone else, a folder named like a report, a link.
    folder.Write("old.dmp", "not ours");
    SetTime(folder.Join("old.dmp"), now - 10000);
    folder.MakeFolder("crash-1-1.txt");
    SetTime(folder.Join("crash-1-1.txt"), now - 10000);
    ASSERT_EQ(symlink(folder.Join("old.dmp").c_str(), folder.Join("crash-2-2.txt").c_str()), 0);

    const DCArray<String> removed = CrashReports::RemoveOldReports(String(folder.Path().c_str()));
    ASSERT_EQ(removed.GetSize(), 2);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"crash-1-1.txt", "crash-100-5.txt", "crash-2-2.txt",
                                                         "crash-200-4.txt", "crash-300-3.txt", "old.dmp"}));

    // A folder with three or fewer reports, or none at all, is left as it is.
    EXPECT_EQ(CrashReports::RemoveOldReports(String(folder.Path().c_str())).GetSize(), 0);
    EXPECT_EQ(CrashReports::RemoveOldReports(String(folder.Join("missing/").c_str())).GetSize(), 0);
    EXPECT_EQ(CrashReports::RemoveOldReports(String()).GetSize(), 0);
}

class CrashHandlerTest : public PlatformRoadTest {
protected:
    void SetUp() override {
        PlatformRoadTest::SetUp();
        GameEngine::SetExecutablePath("/opt/games/Tale/tale.bin");
        Platform_PC::Create();
        ASSERT_NE(OxPlatform::Get(), nullptr);
    }
    void TearDown() override {
        GameEngine::SetExecutablePath("");
        ResourceFramer::Destroy();
        PlatformRoadTest::TearDown();
    }

    std::string Crashes() const { return mUser.Home() + "Documents/Oakhollow Games/Tale/Crashes/"; }

    // Runs the engine's crash handler in a child process that then ends by the crash; answers the child's
    // wait status.
    static int CrashChild(void (*crash)()) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(60); // a child that hangs instead of crashing ends all the same
            // What a sanitizer says of the crash is not this test's business.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            if (!CrashHandlerInstall()) _exit(97);
            crash();
            _exit(98);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    std::vector<std::string> Reports() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Crashes()))
            if (CrashReports::IsReportName(entry.path().filename().c_str())) names.push_back(entry.path());
        return names;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Deeper without end, as far as the compiler can tell from here.
volatile int gDepthLimit = 1 << 30;
int Recurse(int depth) {
    volatile char block[4096];
    block[0] = char(depth);
    if (depth >= gDepthLimit) return block[0];
    return Recurse(depth + 1) + block[0];
}

// Under ThreadSanitizer a child whose stack is used up writes no report: the sanitizer's own handling of the
// signal comes first and needs stack too.
#if defined(__SANITIZE_THREAD__)
#define CRASH_TEST_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CRASH_TEST_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifdef CRASH_TEST_UNDER_THREAD_SANITIZER
constexpr bool kOverflowReports = false;
#else
constexpr bool kOverflowReports = true;
#endif

TEST_F(CrashHandlerTest, ACrashingChildLeavesItsReportInTheCrashFolder) {
    struct Case {
        const char* what;
        void (*crash)();
        const char* signal;
        bool usesUpTheStack;
    } cases[] = {
        {"a segmentation fault", [] { raise(SIGSEGV); }, "signal: SIGSEGV (11)", false},
        {"an abort", [] { std::abort(); }, "signal: SIGABRT (6)", false},
        {"a floating point exception", [] { raise(SIGFPE); }, "signal: SIGFPE (8)", false},
        // The handler runs on its own stack: a stack that is used up still reports.
        {"a stack overflow", [] { (void)Recurse(0); }, "signal: SIGSEGV (11)", true},
    };
    const std::string comment = CrashReports::GetDumpComment().c_str();
    char buildId[32];
    std::snprintf(buildId, sizeof buildId, "build id: 0x%X\n", CrashReports::BuildIdFromRevision(CrashReports::GetSourceRevision()));
    for (const Case& c : cases) {
        if (c.usesUpTheStack && !kOverflowReports) continue;
        std::filesystem::remove_all(Crashes());
        const int status = CrashChild(c.crash);
        // The child ends by its signal, or by what a sanitizer does with it; never by finishing normally.
        EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) >= 97)) << c.what << " " << status;
        const std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u) << c.what;
        const std::string report = ReadFile(reports[0]);
        EXPECT_EQ(report.rfind(std::string(c.signal) + "\n", 0), 0u) << c.what << ":\n" << report;
        EXPECT_NE(report.find(buildId), std::string::npos) << report;
        EXPECT_NE(report.find("comment: " + comment + "\n"), std::string::npos) << report;
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos) << report;
        EXPECT_GT(report.size(), report.find("backtrace:\n") + 11) << "an empty backtrace";
    }
}

TEST_F(CrashHandlerTest, StartUpClearsOldReportsBeforeTheNextCrash) {
    ASSERT_TRUE(std::filesystem::create_directories(Crashes()));
    const time_t now = std::time(nullptr);
    for (int i = 0; i < 5; ++i) {
        const std::string name = Crashes() + "crash-" + std::to_string(100 + i) + "-1.txt";
        { std::ofstream(name) << "old"; }
        SetTime(name, now - 1000 + i);
    }
    CrashChild([] { raise(SIGSEGV); });
    // Start-up kept the three newest old reports; the crash added its own.
    std::vector<std::string> names;
    for (const std::string& path : Reports()) names.push_back(std::filesystem::path(path).filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "crash-102-1.txt");
    EXPECT_EQ(names[1], "crash-103-1.txt");
    EXPECT_EQ(names[2], "crash-104-1.txt");
}

TEST(CrashHandlerLayer, AFolderThatCannotBeMadeLeavesTheProgramWithoutCrashReports) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    folder.Write("file", "x");
    OsCrashSettings settings;
    settings.mFolder = folder.Join("file/below");
    EXPECT_FALSE(OsInstallCrashHandler(settings));
    settings.mFolder.clear();
    EXPECT_FALSE(OsInstallCrashHandler(settings));
}

TEST(CrashHandlerLayer, AFullDumpAsksForCoreFilesAndANormalOneForNone) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
    struct Case {
        bool full;
        rlim_t expected;
    } cases[] = {{true, before.rlim_max}, {false, 0}, {true, before.rlim_max}};
    for (const Case& c : cases) {
        OsCrashSettings settings;
        settings.mFolder = folder.Path();
        settings.mFilePrefix = CrashReports::kFilePrefix;
        settings.mFileSuffix = CrashReports::kFileSuffix;
        settings.mbFullDump = c.full;
        ASSERT_TRUE(OsInstallCrashHandler(settings));
        rlimit now{};
        ASSERT_EQ(getrlimit(RLIMIT_CORE, &now), 0);
        EXPECT_EQ(now.rlim_cur, c.expected) << c.full;
        EXPECT_EQ(now.rlim_max, before.rlim_max) << "the hard limit is the system's";
    }
    setrlimit(RLIMIT_CORE, &before);
    // The report of this process would go into the folder, named as the housekeeping knows it.
    const std::string report = OsCrashReportPath();
    EXPECT_EQ(report.rfind(folder.Path(), 0), 0u) << report;
    EXPECT_TRUE(CrashReports::IsReportName(report.substr(folder.Path().size()).c_str())) << report;
}

} // namespace
