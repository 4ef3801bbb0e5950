#include "Host/os/OsInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::string OsInstanceLock::PathFor(const std::string& name) {
    if (name.empty()) return std::string();
    std::string safe;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        safe += plain ? c : '_';
    }
    // Never a hidden or relative name.
    if (safe[0] == '.') safe[0] = '_';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + safe + ".lock";
    // The shared temporary folder holds every user's files: the user id keeps them apart.
    return "/tmp/" + safe + "-" + std::to_string(static_cast<unsigned long>(geteuid())) + ".lock";
}

OsInstanceLock::eResult OsInstanceLock::Acquire(const std::string& name) {
    Release();
    const std::string path = PathFor(name);
    if (path.empty()) return eUnavailable;
    // No symbolic links, and only a file of this user's: a file someone else made cannot keep us out.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return eUnavailable;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        ::close(descriptor);
        return eUnavailable;
    }
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? eHeldElsewhere : eUnavailable;
    }
    mDescriptor = descriptor;
    return eAcquired;
}

void OsInstanceLock::Release() {
    if (mDescriptor < 0) return;
    // Closing the last descriptor of the open file gives the lock back; the file stays for the next run.
    ::close(mDescriptor);
    mDescriptor = -1;
}
