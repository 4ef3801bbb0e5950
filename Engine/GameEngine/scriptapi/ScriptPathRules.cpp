/*
 * Decides whether a path given by a script may be used, first by its text and then by where the
 * file system leads. The text checks refuse parent steps and compare absolute paths with a list of
 * folders, gathered anew on each call from the directory locations and the platform's user folder.
 * The resolved check follows links in both the path and the folders before the same prefix
 * comparison. Paths are compared as texts ending in a slash, so WithSlash has to shape both sides.
 */
#include "GameEngine/scriptapi/ScriptPathRules.h"

#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <string>
#include <vector>

namespace ScriptPathRules {

namespace {

bool HasParentStep(const String& path) {
    size_t start = 0;
    while (start <= path.size()) {
        // Only a whole step counts: "a/../b" is caught at the middle step and "a/.." at the last,
        // while "a..b" passes.
        size_t end = path.find_first_of("\\/", start);
        if (end == String::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool IsAbsolute(const String& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

std::string WithSlash(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    // The closing slash keeps the prefix test on folder borders: "/data/" does not match
    // "/database/". An empty folder stays empty and does not become the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The folders of every folder location, and the user's folder.
std::vector<std::string> AllowedFolders() {
    std::vector<std::string> folders;
    ResourceSymbolSet names;
    ResourceConcreteLocation::GetAllNames(names);
    for (const Symbol& name : names) {
        const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(name);
        auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(location.Get());
        if (directory && directory->GetDirectory()) folders.push_back(WithSlash(directory->GetDirectory()->GetPath().c_str()));
    }
    if (OxPlatform* platform = OxPlatform::Get()) {
        const String user = platform->GetUserFolder(String());
        if (!user.empty()) folders.push_back(WithSlash(user.c_str()));
    }
    return folders;
}

bool InsideFolders(const std::string& absolute, const std::vector<std::string>& folders) {
    // A folder of one character, such as "/", is skipped below, as it would let every absolute
    // path through.
    const std::string path = WithSlash(absolute);
    for (const std::string& folder : folders)
        if (folder.size() > 1 && path.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

bool InsideAllowedFolder(const std::string& absolute) { return InsideFolders(absolute, AllowedFolders()); }

// The file system's path of an existing entry: links followed, "." and ".." steps gone. Empty when absent.
std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace

bool IsAllowedName(const String& path) {
    if (HasParentStep(path)) return false;
    return !IsAbsolute(path) || InsideAllowedFolder(path.c_str());
}

bool IsAllowedResolvedPath(const String& hostPath) {
    const std::string resolved = Resolved(hostPath.c_str());
    if (resolved.empty()) return false;
    std::vector<std::string> folders;
    // The folders are resolved too, since a link inside a folder's own path would make its text
    // differ from the resolved path.
    for (const std::string& folder : AllowedFolders()) {
        const std::string real = Resolved(folder);
        if (!real.empty()) folders.push_back(WithSlash(real));
    }
    return InsideFolders(resolved, folders);
}

bool IsAllowedResource(ResourceConcreteLocation* location, const Symbol& name) {
    auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    ResourceDirectory* store = directory ? directory->GetDirectory() : nullptr;
    if (!store) return true;
    const String fileName = store->GetName(name);
    if (fileName.empty()) return true;
    return IsAllowedResolvedPath(String(WithSlash(store->GetPath().c_str()).c_str()) + fileName);
}

bool IsAllowedHostPath(const String& path) {
    if (path.empty() || HasParentStep(path)) return false;
    // Drive-letter and leading-backslash forms count as absolute but are refused here.
    if (IsAbsolute(path)) return path[0] == '/' && InsideAllowedFolder(path.c_str());
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    return InsideAllowedFolder(WithSlash(cwd) + path.c_str());
}

} // namespace ScriptPathRules
