// The host's small text files: settings sections, "user-dirs.dirs" and the system files the platform reads.

#include "fuzz/FuzzTargets.h"

#include "Host/os/OsSettingsStore.h"
#include "Host/os/OsSystemInfo.h"
#include "Host/os/OsUserFolders.h"

#include <cstdlib>
#include <string>

int FuzzSettingsText(const uint8_t* data, size_t size) {
    // The first line is the name asked for, the rest the section file.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string name = newline == std::string::npos ? input : input.substr(0, newline);
    std::string text = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    std::string value;
    OsSettingsStore::FindValue(text, name, value);
    if (name.empty()) return 0;
    // A value written is found again as written, whatever else the file held.
    OsSettingsStore::ReplaceValue(text, name, "written\n=value");
    if (!OsSettingsStore::FindValue(text, name, value) || value != "written\n=value") std::abort();
    return 0;
}

int FuzzSystemText(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    OsSystemText::ProcessorName(text);
    OsSystemText::OsReleaseName(text);
    OsSystemText::TracerPid(text);
    OsSystemText::LocaleLanguage(text);
    OsSystemText::LocaleTerritory(text);
    const std::string documents = OsDocumentsFromUserDirs(text, "/home/player/");
    if (!documents.empty() && (documents.front() != '/' || documents.back() != '/')) std::abort();
    return 0;
}
