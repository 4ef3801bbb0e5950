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
