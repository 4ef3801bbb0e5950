#pragma once

#include "resource/TestFolder.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Sets or clears environment variables for the life of the object and puts the old values back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value) {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Clear(const std::string& name) {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        mSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

// A home folder of the test's own: HOME and the XDG folders point below a fresh temporary folder, so that
// nothing reads or writes the real user's folders; the locale variables are cleared.
class ScopedUserFolders {
public:
    ScopedUserFolders() {
        mEnvironment.Set("HOME", mFolder.Join("home"));
        mEnvironment.Set("XDG_CONFIG_HOME", mFolder.Join("home/.config"));
        mEnvironment.Set("XDG_DATA_HOME", mFolder.Join("home/.local/share"));
        mEnvironment.Set("XDG_CACHE_HOME", mFolder.Join("home/.cache"));
        mEnvironment.Set("XDG_STATE_HOME", mFolder.Join("home/.local/state"));
        mEnvironment.Set("XDG_RUNTIME_DIR", mFolder.Join("runtime"));
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) mEnvironment.Clear(name);
        mFolder.MakeFolder("home/.config");
        mFolder.MakeFolder("runtime");
    }

    bool Ok() const { return mFolder.Ok(); }
    const TestFolder& Folder() const { return mFolder; }
    std::string Home() const { return mFolder.Join("home/"); }
    std::string Config() const { return mFolder.Join("home/.config/"); }
    ScopedEnvironment& Environment() { return mEnvironment; }

private:
    TestFolder mFolder;
    ScopedEnvironment mEnvironment;
};

} // namespace testsupport
