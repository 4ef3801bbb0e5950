#pragma once

// One run of the program whose console several cases read. The cases of one test run (ctest starts each
// in a process of its own, side by side) ask for it by its arguments: the first to ask runs the program
// while the others wait on a lock, and its result is kept in the build folder for the rest of that test
// run. A later test run, or a rebuilt program or sample, runs it again; a run that failed is not kept, so
// each case that asks for it then runs it itself and reports its own failure.

#include "program/ProcessRun.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

namespace programtest {

// What makes a kept run stale: the test run (the parent process and when it started), the program and
// the sample data.
inline std::string SharedRunStamp() {
    std::ostringstream stamp;
    const pid_t parent = getppid();
    std::string parentStat = ReadFile("/proc/" + std::to_string(parent) + "/stat");
    // Field 22, the start time, follows the command name's closing parenthesis.
    const size_t close = parentStat.rfind(')');
    std::istringstream fields(close == std::string::npos ? std::string() : parentStat.substr(close + 1));
    std::string field, startTime;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) startTime = field;
    stamp << parent << ' ' << startTime;
    for (const std::string& path :
         {std::string(ENGINE_PROGRAM_PATH), std::string(SAMPLE_DATA_DIR) + "/.built",
          std::string(SAMPLE_DATA_DIR) + "/.modules"}) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) stamp << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
    }
    return stamp.str();
}

inline std::string SharedRunJoined(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) joined += argument + '\n';
    return joined;
}

// Where the run of these arguments is kept (".run") and locked (".lock").
inline std::string SharedRunPath(const std::vector<std::string>& arguments) {
    char key[17];
    std::snprintf(key, sizeof(key), "%016zx", std::hash<std::string>{}(SharedRunJoined(arguments)));
    return std::string(SAMPLE_DATA_DIR) + "/../program_test_runs/" + key;
}

// `run` starts the program with the arguments in a folder of its own and answers its result; it is called
// only when no kept result of this test run exists.
inline ProcessResult SharedRun(const std::vector<std::string>& arguments,
                               const std::function<ProcessResult()>& run) {
    const std::string joined = SharedRunJoined(arguments);
    const std::string path = SharedRunPath(arguments);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const std::string kept = path + ".run";

    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return run();
    }
    // Kept as: stamp, arguments, exit code and the two outputs' sizes on lines of their own, then the outputs.
    const std::string stamp = SharedRunStamp();
    ProcessResult result;
    {
        std::istringstream in(ReadFile(kept));
        std::string keptStamp, keptArguments, line;
        size_t outSize = 0, errSize = 0;
        std::getline(in, keptStamp);
        for (size_t i = 0; i < arguments.size() && std::getline(in, line); ++i) keptArguments += line + '\n';
        if (keptStamp == stamp && keptArguments == joined && in >> result.mExitCode >> outSize >> errSize &&
            in.get() == '\n') {
            result.mOut.resize(outSize);
            result.mErr.resize(errSize);
            if (in.read(result.mOut.data(), std::streamsize(outSize)) &&
                in.read(result.mErr.data(), std::streamsize(errSize))) {
                ::close(lock);
                return result;
            }
        }
    }
    result = run();
    if (result.mExitCode == 0) {
        const std::string temporary = kept + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << stamp << '\n' << joined << result.mExitCode << ' ' << result.mOut.size() << ' '
                << result.mErr.size() << '\n'
                << result.mOut << result.mErr;
        }
        std::filesystem::rename(temporary, kept, error);
    } else {
        std::filesystem::remove(kept, error);
    }
    ::close(lock);
    return result;
}

} // namespace programtest
