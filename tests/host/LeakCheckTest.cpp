// The leak check at a program's exit, with threads that a library loaded at run time leaves running, each
// holding a dynamic TLS block of that library: the check runs to its end and finds nothing, whatever
// addresses the blocks got (tools/SanitizerDefaults/SanitizerDefaults.cpp says what crashed it).

#include "program/ProcessRun.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAK_CHECK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LEAK_CHECK_TEST_ASAN 1
#endif

namespace {

constexpr const char* kChildVariable = "ENGINE_LEAK_CHECK_CHILD";
constexpr int kThreads = 64;

// Never destroyed: the threads still wait on it while the program ends.
struct Threads {
    std::mutex mMutex;
    std::condition_variable mStarted;
    int mStartedCount = 0;
    int mPastAPage = 0;
};
Threads* const gpThreads = new Threads;

} // namespace

// The child's part: the library's threads touch their blocks and are left waiting when the program ends.
TEST(LeakCheckTest, ChildLeavesTheLibrarysThreadsRunning) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by LeakCheckTest.TheExitCheckSurvivesALibrarysThreads";
    const std::string path = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/libengine_tls_probe.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Touch = char* (*)();
    const Touch touch = reinterpret_cast<Touch>(dlsym(handle, "TlsProbeTouch"));
    ASSERT_NE(touch, nullptr);
    for (int i = 0; i < kThreads; ++i) {
        std::thread([touch] {
            const char* block = touch();
            Threads& threads = *gpThreads;
            std::unique_lock<std::mutex> lock(threads.mMutex);
            if ((reinterpret_cast<uintptr_t>(block) & 0xFFF) == 16) ++threads.mPastAPage;
            ++threads.mStartedCount;
            threads.mStarted.notify_all();
            // Left running at the exit, as a driver's worker is.
            threads.mStarted.wait(lock, [] { return false; });
        }).detach();
    }
    Threads& threads = *gpThreads;
    std::unique_lock<std::mutex> lock(threads.mMutex);
    threads.mStarted.wait(lock, [&] { return threads.mStartedCount == kThreads; });
    std::printf("blocks 16 bytes past a page: %d\n", threads.mPastAPage);
}

TEST(LeakCheckTest, TheExitCheckSurvivesALibrarysThreads) {
#if !defined(LEAK_CHECK_TEST_ASAN)
    GTEST_SKIP() << "no leak check in this build";
#else
    if (std::getenv(kChildVariable)) GTEST_SKIP();
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* options = std::getenv("ASAN_OPTIONS");
    const programtest::ProcessResult child = programtest::RunProcess(
        self, {"--gtest_filter=LeakCheckTest.ChildLeavesTheLibrarysThreadsRunning"}, folder.Path(),
        {{kChildVariable, "1"}, {"ASAN_OPTIONS", std::string(options ? options : "") + ":detect_leaks=1"}});
    EXPECT_EQ(child.mExitCode, 0) << child.mOut << child.mErr;
    EXPECT_EQ(child.mErr.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << child.mErr;
    EXPECT_NE(child.mOut.find("[  PASSED  ] 1 test"), std::string::npos) << child.mOut;
    // The case is only made when some block lies where the older layout is assumed.
    const std::string told = "blocks 16 bytes past a page: ";
    const size_t at = child.mOut.find(told);
    ASSERT_NE(at, std::string::npos) << child.mOut;
    const int pastAPage = std::atoi(child.mOut.c_str() + at + told.size());
    if (pastAPage == 0) GTEST_SKIP() << "the allocator placed no block 16 bytes past a page";
#endif
}
