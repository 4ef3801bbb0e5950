#include "Host/os/OsProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

std::mutex& ChildLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Only our own children are ever waited for: other code of the process (test runners) has children too.
std::vector<int>& Children() {
    static std::vector<int>* children = new std::vector<int>;
    return *children;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::string OsExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // A path that filled the buffer may have been cut: try again with more room.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), size_t(length));
        if (buffer.size() >= 65536) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

int OsSpawn(const char* const* argv) {
    if (!argv || !argv[0] || !argv[0][0]) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int result =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return -1;
    std::lock_guard<std::mutex> guard(ChildLock());
    try {
        Children().push_back(pid);
    } catch (...) {
        // Unlisted, it is never reaped; better than failing a start that happened.
    }
    return pid;
}

bool OsWaitForChild(int pid, int& exitCode) {
    {
        std::lock_guard<std::mutex> guard(ChildLock());
        std::vector<int>& children = Children();
        auto at = std::find(children.begin(), children.end(), pid);
        if (at == children.end()) return false;
        children.erase(at);
    }
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid) return false;
    exitCode = ExitCodeOf(status);
    return true;
}

void OsReapChildren() {
    std::lock_guard<std::mutex> guard(ChildLock());
    std::vector<int>& children = Children();
    for (size_t i = 0; i < children.size();) {
        int status = 0;
        const pid_t done = ::waitpid(children[i], &status, WNOHANG);
        if (done == children[i] || (done < 0 && errno == ECHILD))
            children.erase(children.begin() + long(i));
        else
            ++i;
    }
}
