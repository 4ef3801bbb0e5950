#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testsupport {

// Switches the process to a locale that writes a decimal comma, generating one when the system has none
// installed; answers false when neither works.
inline bool SwitchToCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("engine-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

// Back to the "C" locale, removing a locale that SwitchToCommaLocale generated.
inline void RestoreCLocale() {
    std::setlocale(LC_ALL, "C");
    if (const char* path = std::getenv("LOCPATH")) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        unsetenv("LOCPATH");
    }
}

} // namespace testsupport
