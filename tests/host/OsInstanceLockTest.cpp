/*
 * Checks how a lock file's path is derived from the program name and XDG_RUNTIME_DIR, and that one
 * holder at a time gets the lock. RuntimeDir changes the variable for the whole process, so it
 * must be in place before PathFor or Acquire is called and must outlive those calls. The locking
 * tests point it at a TestFolder, which keeps their lock files away from real ones.
 */
#include "Host/os/OsInstanceLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "resource/TestFolder.h"

namespace {

// Sets XDG_RUNTIME_DIR for the test and puts the old value back.
class RuntimeDir {
public:
    explicit RuntimeDir(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) mOld = old;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDir() {
        if (mOld)
            ::setenv("XDG_RUNTIME_DIR", mOld->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    // Empty when the variable was not set at all. The destructor then unsets it, which is not the
    // same as setting it to an empty text.
    std::optional<std::string> mOld;
};

} // namespace

TEST(OsInstanceLock, TheLockFileIsNamedAfterTheProgramInTheRuntimeFolder) {
    // The fallback folder /tmp is shared by all users, so the user id in the name keeps their
    // locks apart.
    const std::string uid = std::to_string(static_cast<unsigned long>(geteuid()));
    // Unsuitable characters become underscores, as does a leading dot: "../etc/passwd" turns into
    // "_._etc_passwd", which cannot leave the folder. An empty name gives an empty path.
    struct Case {
        const char* runtime;
        const char* name;
        std::string path;
    } cases[] = {
        {"/run/user/7", "GameEngineApp", "/run/user/7/GameEngineApp.lock"},
        {"/run/user/7", "Game App!", "/run/user/7/Game_App_.lock"},
        {"/run/user/7", "../etc/passwd", "/run/user/7/_._etc_passwd.lock"},
        {"/run/user/7", ".hidden", "/run/user/7/_hidden.lock"},
        {nullptr, "GameEngineApp", "/tmp/GameEngineApp-" + uid + ".lock"},
        // A relative runtime folder is not one.
        {"relative/dir", "GameEngineApp", "/tmp/GameEngineApp-" + uid + ".lock"},
        {"/run/user/7", "", ""},
    };
    for (const Case& c : cases) {
        RuntimeDir runtime(c.runtime);
        EXPECT_EQ(OsInstanceLock::PathFor(c.name), c.path) << c.name;
    }
}

TEST(OsInstanceLock, OneHolderAtATimeAndTheLockComesBackWhenReleased) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    RuntimeDir runtime(folder.Path().c_str());

    OsInstanceLock first;
    ASSERT_EQ(first.Acquire("Sample"), OsInstanceLock::eAcquired);
    EXPECT_TRUE(first.IsHeld());
    {
        // Another open of the file conflicts just as another process's would.
        OsInstanceLock second;
        EXPECT_EQ(second.Acquire("Sample"), OsInstanceLock::eHeldElsewhere);
        EXPECT_FALSE(second.IsHeld());
        // A refused Acquire leaves the object usable for another name.
        EXPECT_EQ(second.Acquire("Other"), OsInstanceLock::eAcquired) << "names lock apart";
    }
    first.Release();
    OsInstanceLock third;
    EXPECT_EQ(third.Acquire("Sample"), OsInstanceLock::eAcquired);
}

TEST(OsInstanceLock, ALinkOrAFolderInPlaceOfTheFileIsNotFollowed) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    RuntimeDir runtime(folder.Path().c_str());
    folder.Write("target", "keep");
    std::filesystem::create_symlink(folder.Join("target"), folder.Join("Linked.lock"));
    std::filesystem::create_directory(folder.Join("Folder.lock"));

    OsInstanceLock lock;
    EXPECT_EQ(lock.Acquire("Linked"), OsInstanceLock::eUnavailable);
    EXPECT_EQ(lock.Acquire("Folder"), OsInstanceLock::eUnavailable);
    // An empty name has no lock path, so there is nothing to acquire.
    EXPECT_EQ(lock.Acquire(""), OsInstanceLock::eUnavailable);
    EXPECT_EQ(folder.Read("target"), "keep");
}
