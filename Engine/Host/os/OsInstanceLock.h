#pragma once

#include <string>

// One process at a time per name: an advisory lock (flock) on a file named after it in the user's runtime
// folder ($XDG_RUNTIME_DIR; else the system's temporary folder, with the user id in the file name). The
// lock goes with the object or, whatever ends it, with the process.
class OsInstanceLock {
public:
    enum eResult {
        eAcquired,      // this process holds the lock
        eHeldElsewhere, // another process holds it
        eUnavailable,   // no lock could be taken (no usable folder, a file that is not ours, no name)
    };

    OsInstanceLock() = default;
    ~OsInstanceLock() { Release(); }
    OsInstanceLock(const OsInstanceLock&) = delete;
    OsInstanceLock& operator=(const OsInstanceLock&) = delete;

    eResult Acquire(const std::string& name);
    void Release();
    bool IsHeld() const { return mDescriptor >= 0; }

    // The lock file's path for the name (characters other than letters, digits, '.', '_' and '-' become
    // '_'); empty when the name is empty.
    static std::string PathFor(const std::string& name);

private:
    int mDescriptor = -1;
};
