#pragma once

#include <string>

// One entry of a folder listing.
struct OsDirectoryEntry {
    const char* mName = nullptr; // the name as the file system gives it (UTF-8)
    bool mbDirectory = false;    // a folder, or a link to one
    bool mbHidden = false;       // the name begins with '.'
};

// Folders of the host system. Paths are UTF-8 host paths ('/' separators).
class OsDirectory {
public:
    using Visitor = void (*)(const OsDirectoryEntry& entry, void* userData);

    // Calls the visitor for every entry of the folder other than "." and ".."; entries whose kind cannot be
    // read (a link to nothing) are skipped. False when the folder cannot be listed.
    static bool List(const char* path, Visitor visitor, void* userData);
    // Makes one folder; false when it cannot be made, an existing folder included.
    static bool Create(const char* path);
    static bool Exists(const char* path);
    // $TMPDIR when it names a folder, else "/tmp"; ends with '/'.
    static std::string TemporaryFolder();
};
