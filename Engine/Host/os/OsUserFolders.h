#pragma once

#include <string>

// The user's folders, after the XDG conventions. Every folder answered ends with '/'; an empty answer
// means the folder cannot be told (no home folder).

// $HOME when it is an absolute path, else the home folder of the password database.
std::string OsHomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else the home folder's ".config/".
std::string OsConfigFolder();
// XDG_DOCUMENTS_DIR of "user-dirs.dirs" in the config folder ("$HOME/..." or an absolute path), else the
// home folder's "Documents/".
std::string OsDocumentsFolder();
// The documents folder a "user-dirs.dirs" text names (its last valid XDG_DOCUMENTS_DIR line), with "$HOME"
// taken as home; empty when it names none.
std::string OsDocumentsFromUserDirs(const std::string& text, const std::string& home);
// Makes every missing folder of the path; true when the whole path is a folder afterwards.
bool OsMakeFolders(const std::string& path);
