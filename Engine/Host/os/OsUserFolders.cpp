/*
 * Finds the user's home, config and documents folders and creates folder paths. Each lookup tries
 * the environment or a settings file first and falls back to a path built on the home folder. An
 * empty string stands for "unknown" all the way through, so each step tests for it before
 * appending a name.
 */
#include "Host/os/OsUserFolders.h"

#include "Host/os/OsFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// "user-dirs.dirs" is a few lines long; anything larger is not one.
constexpr uint64_t kMaxUserDirsSize = 64 * 1024;

// Empty stays empty, so an unknown folder does not turn into the root "/".
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// An unset, empty or relative value counts as missing; "/home/ann" comes back as "/home/ann/".
std::string AbsoluteEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::string();
    return WithSlash(value);
}

bool ReadSmallFile(const std::string& path, std::string& text) {
    OsFile file = OsFile::Open(path.c_str(), eOsFileAccess_Read, eOsFile_OpenExisting);
    uint64_t size = 0;
    // The size is checked before the text is allocated, so an oversized file costs no memory.
    if (!file.IsOpen() || !file.GetSize(size) || size > kMaxUserDirsSize) return false;
    text.assign(size, '\0');
    uint64_t read = 0;
    if (!file.ReadAt(text.data(), size, 0, read)) return false;
    text.resize(read);
    return true;
}

} // namespace

// The value of XDG_DOCUMENTS_DIR: a double-quoted text starting with "$HOME/" or '/', with '\' escaping
// the next character. Empty when the line is missing or has another form.
std::string OsDocumentsFromUserDirs(const std::string& text, const std::string& home) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    size_t start = 0;
    std::string found;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, key.size(), key) != 0) continue;
        size_t at = first + key.size();
        // The quote must follow the '=' directly; otherwise the line is skipped and an earlier
        // match stays.
        if (at >= line.size() || line[at] != '"') continue;
        std::string value;
        bool closed = false;
        for (++at; at < line.size(); ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) {
                value += line[++at];
            } else if (line[at] == '"') {
                closed = true;
                break;
            } else {
                value += line[at];
            }
        }
        if (!closed) continue;
        // Only a whole "$HOME" counts: "$HOMEWORK/x" fails here and is then dropped for not
        // starting with '/'.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            // Relies on home ending with '/': "/home/ann/" and "$HOME/Papers" give
            // "/home/ann/Papers", the text's own slash being skipped. A bare "$HOME" gives home
            // itself.
            value = home + value.substr(value.size() > 5 ? 6 : 5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        found = WithSlash(value); // the last valid line wins, as for the shell that reads the file
    }
    return found;
}

std::string OsHomeFolder() {
    std::string home = AbsoluteEnvironment("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no size to suggest, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    // A user without an entry gives 0 with a null result, so both are tested. pw_dir points into
    // buffer and has to be copied before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return WithSlash(result->pw_dir);
    return std::string();
}

std::string OsConfigFolder() {
    std::string config = AbsoluteEnvironment("XDG_CONFIG_HOME");
    if (!config.empty()) return config;
    const std::string home = OsHomeFolder();
    return home.empty() ? std::string() : home + ".config/";
}

std::string OsDocumentsFolder() {
    const std::string home = OsHomeFolder();
    const std::string config = OsConfigFolder();
    std::string text;
    if (!config.empty() && ReadSmallFile(config + "user-dirs.dirs", text)) {
        std::string documents = OsDocumentsFromUserDirs(text, home);
        if (!documents.empty()) return documents;
    }
    return home.empty() ? std::string() : home + "Documents/";
}

bool OsMakeFolders(const std::string& path) {
    if (path.empty()) return false;
    // Starts at 1 so that the leading '/' is not taken for an empty part: "/a/b" makes "/a", then
    // "/a/b". Folders made before a failure stay.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir answers for a plain file, so the end result is checked to be a
    // folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
