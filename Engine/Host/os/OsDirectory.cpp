/*
 * Lists, makes and tests host folders through POSIX calls and keeps no state between them; List
 * hands entries to a callback one at a time.
 */
#include "Host/os/OsDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

bool OsDirectory::List(const char* path, Visitor visitor, void* userData) {
    if (!path || !*path || !visitor) return false;
    DIR* dir = ::opendir(path);
    if (!dir) return false;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        OsDirectoryEntry item;
        // Points into the directory stream's own entry, so a visitor that wants the name after it
        // returns must copy it.
        item.mName = name;
        item.mbHidden = name[0] == '.';
        if (entry->d_type == DT_DIR)
            item.mbDirectory = true;
        else if (entry->d_type == DT_REG)
            item.mbDirectory = false;
        else {
            // Links and file systems that do not say: ask for what the name leads to.
            struct stat st;
            // Flags of 0 follow a link, and the name is resolved against the open folder, so no
            // full path has to be built.
            if (::fstatat(dirFd, name, &st, 0) != 0) continue;
            item.mbDirectory = S_ISDIR(st.st_mode);
        }
        visitor(item, userData);
    }
    ::closedir(dir);
    return true;
}

bool OsDirectory::Create(const char* path) { return path && *path && ::mkdir(path, 0777) == 0; }

bool OsDirectory::Exists(const char* path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string OsDirectory::TemporaryFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env && Exists(env) ? std::string(env) : std::string("/tmp");
    // The string is not empty on either branch, so back() is valid; "/var/tmp" becomes
    // "/var/tmp/".
    if (folder.back() != '/') folder += '/';
    return folder;
}
