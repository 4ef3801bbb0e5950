#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testsupport {

// Switches the process to a locale that writes a decimal comma, generating one when the system has none
// installed; answers false when neither works. A generated locale is kept for the next test process of this
// user (generating one costs more than the tests that read it), and made under a name of its own, then
// renamed into place, so that processes side by side never read one half written.
inline bool SwitchToCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    const std::filesystem::path kept = temporary / ("engine-test-locale-" + std::to_string(getuid()));
    std::error_code error;
    if (!std::filesystem::exists(kept / "de_DE.UTF-8" / "LC_NUMERIC", error)) {
        const std::filesystem::path made = temporary / ("engine-test-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(made, error);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (made / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        const bool generated = std::system(command.c_str()) == 0;
        // Another process may have put its locale in place meanwhile: then this one goes.
        if (!generated || (std::filesystem::rename(made, kept, error), error)) std::filesystem::remove_all(made, error);
        if (!generated) return false;
    }
    setenv("LOCPATH", kept.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

// Back to the "C" locale.
inline void RestoreCLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

} // namespace testsupport
