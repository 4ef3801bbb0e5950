#pragma once

// Runs a program of the build as a child process, with its output taken into files, and waits for it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "program/ProgramPaths.h"

extern char** environ;

namespace programtest {

struct ProcessResult {
    int mExitCode = -1; // -1: did not start or did not exit normally
    std::string mOut;
    std::string mErr;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A child started and not yet waited for: its process id and where its output goes.
struct RunningProcess {
    pid_t mPid = -1;
    std::string mOutPath;
    std::string mErrPath;
    std::string Out() const { return ReadFile(mOutPath); }
    std::string Err() const { return ReadFile(mErrPath); }
};

// `outputFolder` keeps the two output files. Variables in `environment` replace or add to the process's own.
// An empty working folder keeps this process's. A pid of -1 when the child could not start.
inline RunningProcess StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& outputFolder,
                                   const std::map<std::string, std::string>& environment = {},
                                   const std::string& workingFolder = std::string()) {
    RunningProcess running;
    running.mOutPath = outputFolder + "child.out";
    running.mErrPath = outputFolder + "child.err";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!environment.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, running.mOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, running.mErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) running.mPid = child;
    return running;
}

// Waits for the child; its exit code, or -1 when it did not exit normally (or could not be waited for).
inline int WaitForExit(RunningProcess& running) {
    if (running.mPid <= 0) return -1;
    int status = 0;
    while (waitpid(running.mPid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    running.mPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& outputFolder,
                                const std::map<std::string, std::string>& environment = {},
                                const std::string& workingFolder = std::string()) {
    ProcessResult result;
    RunningProcess running = StartProcess(program, arguments, outputFolder, environment, workingFolder);
    if (running.mPid <= 0) return result;
    result.mExitCode = WaitForExit(running);
    result.mOut = running.Out();
    result.mErr = running.Err();
    return result;
}

} // namespace programtest
