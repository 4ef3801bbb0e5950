#pragma once

// A private X server for the tests of the real window: Xvfb on a display number it picks itself (so that
// tests running side by side never meet), started by the test and ended with it, and xdotool to act as
// the user on it. When Xvfb is not installed or does not come up, Ok() is false and Reason() says why: the
// test then skips with that message.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class XvfbDisplay {
public:
    static constexpr int kStartSeconds = 10;

    XvfbDisplay() { Start(); }
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return mPid > 0 && !mName.empty(); }
    const std::string& Reason() const { return mReason; }
    // ":N"
    const std::string& Name() const { return mName; }

    // Runs xdotool on the display; its exit code (-1 when it could not run) and, when asked, its output.
    int Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) const {
        std::vector<std::string> args{"xdotool"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return Run(args, output);
    }

    // The id of the first window with that exact title, waiting for it to appear; empty when none does. The
    // default time is a watchdog for a window that never shows, generous for a loaded machine.
    std::string FindWindow(const std::string& title, int timeoutMs = 60000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            std::string output;
            if (Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &output) == 0) {
                const size_t end = output.find('\n');
                const std::string id = output.substr(0, end);
                if (!id.empty()) return id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::string();
    }

private:
    // The environment of a child on this display.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
            env.push_back(entry);
        }
        env.push_back("DISPLAY=" + mName);
        return env;
    }

    int Run(std::vector<std::string> args, std::string* output) const {
        int pipeFds[2] = {-1, -1};
        if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        std::vector<std::string> env = Environment();
        std::vector<char*> argv, envp;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (output) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (output) close(pipeFds[1]);
        if (spawned != 0) {
            if (output) close(pipeFds[0]);
            return -1;
        }
        if (output) {
            output->clear();
            char buffer[256];
            for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
                if (n < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                output->append(buffer, size_t(n));
            }
            close(pipeFds[0]);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Start() {
        int pipeFds[2] = {-1, -1};
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            mReason = "no pipe for Xvfb";
            return;
        }
        // Xvfb writes the display number it took to descriptor 3 once it accepts connections.
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (spawned != 0) {
            close(pipeFds[0]);
            mReason = "Xvfb is not installed (tools/install-deps.sh installs it)";
            return;
        }
        mPid = pid;
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd poller{pipeFds[0], POLLIN, 0};
            const int ready = poll(&poller, 1, int(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[32];
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, size_t(n));
        }
        close(pipeFds[0]);
        const size_t end = number.find('\n');
        if (end == std::string::npos || end == 0) {
            mReason = "Xvfb did not start";
            Stop();
            return;
        }
        mName = ":" + number.substr(0, end);
    }

    void Stop() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(mPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mPid = -1;
        mName.clear();
    }

    pid_t mPid = -1;
    std::string mName;
    std::string mReason;
};

} // namespace testsupport
