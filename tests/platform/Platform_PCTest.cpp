#include "platform/PlatformTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "Host/os/OsProcess.h"
#include "Host/os/OsSystemInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using platformtest::PlatformRoadTest;

class Platform_PCTest : public PlatformRoadTest {
protected:
    void SetUp() override {
        PlatformRoadTest::SetUp();
        GameEngine::SetExecutablePath("/opt/games/Tale/tale.bin");
        Platform_PC::Create();
        mpPlatform = static_cast<Platform_PC*>(OxPlatform::Get());
        ASSERT_NE(mpPlatform, nullptr);
    }
    void TearDown() override {
        GameEngine::SetExecutablePath("");
        GameEngine::SetHostOptions(EngineHostOptions());
        Platform_PC::sIsVirtualKeyDown = nullptr;
        ResourceFramer::Destroy();
        Platform_PC::SetConnectivityHost(Platform_PC::kFallbackHostName);
        PlatformRoadTest::TearDown();
    }

    std::string Documents() const { return mUser.Home() + "Documents/"; }

    Platform_PC* mpPlatform = nullptr;
};

TEST_F(Platform_PCTest, SettingsLiveInTheConfigFolderPerSection) {
    Platform_PC& p = *mpPlatform;
    EXPECT_EQ(p.GetSettingsStore().Folder(), mUser.Config() + "Oakhollow Games/");
    String value = "unchanged";
    EXPECT_FALSE(p.GetRegistryValue("Launcher", "login", value)) << "a missing section";
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(p.GetUserID(), "");

    EXPECT_TRUE(p.SetRegistryValue("Launcher", "login", "player-9"));
    EXPECT_TRUE(p.SetRegistryValueInt("tale.bin", "Volume", -42));
    EXPECT_TRUE(p.GetRegistryValue("tale.bin", "volume", value));
    EXPECT_EQ(value, "-42");
    EXPECT_EQ(p.GetUserID(), "player-9");
    EXPECT_TRUE(mUser.Folder().Has("home/.config/Oakhollow Games/Launcher.cfg"));
    EXPECT_TRUE(mUser.Folder().Has("home/.config/Oakhollow Games/tale%2Ebin.cfg"));

    EXPECT_FALSE(p.SetRegistryValue("Launcher", "login", String(256, 'x'))) << "longer than a setting may be";
    EXPECT_TRUE(Logged("not written"));
    EXPECT_TRUE(p.GetRegistryValue("Launcher", "login", value));
    EXPECT_EQ(value, "player-9") << "a refused write changes nothing";
    EXPECT_FALSE(p.SetRegistryValue("../../outside", "x", "y") && mUser.Folder().Has("outside.cfg"));
    EXPECT_FALSE(mUser.Folder().Has("home/outside.cfg"));
}

TEST_F(Platform_PCTest, UserFolderIsNamedAfterTheProgramsFolder) {
    struct Case {
        const char* mExecutable;
        const char* mCustomName; // "SaveGameFolderName" of the program's section, null for none
        const char* mProfile;
        const char* mFolder;     // below Documents/Oakhollow Games/
    };
    const Case cases[] = {
        {"/opt/games/Tale/tale.bin", nullptr, "sample", "Tale/"},
        {"C:\\Games\\Tale\\game.exe", nullptr, "sample", "Tale/"},
        {"/opt/games/Tale/tale.bin", "Custom", "sample", "Custom/"},
        {"/opt/games/Tale/tale.bin", "../escape", "sample", "Tale/"},
        {"/opt/games/Tale/tale.bin", "a/b", "sample", "Tale/"},
        {"tale.bin", nullptr, "sample", "sample/"},
        {"", nullptr, "sample", "sample/"},
        {"", nullptr, "..", ""},
    };
    for (const Case& c : cases) {
        GameEngine::SetExecutablePath(c.mExecutable);
        const String section = Platform_PC::GetProgramFileName();
        if (c.mCustomName) {
            ASSERT_TRUE(mpPlatform->SetRegistryValue(section, "SaveGameFolderName", c.mCustomName));
        }
        const String folder = mpPlatform->GetUserFolder(c.mProfile);
        EXPECT_EQ(std::string(folder.c_str()), Documents() + "Oakhollow Games/" + c.mFolder) << c.mExecutable << " " << c.mProfile;
        if (c.mCustomName)
            std::filesystem::remove(mUser.Config() + "Oakhollow Games/" +
                                                   OsSettingsStore::SectionFileName(std::string(section.c_str())));
    }
    EXPECT_TRUE(Logged("is not a folder name"));
    EXPECT_TRUE(std::filesystem::is_directory(Documents() + "Oakhollow Games"));
    EXPECT_FALSE(std::filesystem::exists(Documents() + "Oakhollow Games/Tale")) << "made by the location only";

    // The documents folder of user-dirs.dirs.
    mUser.Folder().Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    GameEngine::SetExecutablePath("/opt/games/Tale/tale.bin");
    EXPECT_EQ(std::string(mpPlatform->GetUserFolder("x").c_str()), mUser.Home() + "Dokumente/Oakhollow Games/Tale/");
}

TEST_F(Platform_PCTest, UserAndTempLocationsAreMadeWithTheirFolders) {
    // Asked for the temporary location first, the platform makes the user location under its own name.
    const Ptr<ResourceConcreteLocation> temp = mpPlatform->CreateTempLocation(Symbol("<Temp>/"), "sample");
    ASSERT_TRUE(temp);
    const std::string user = Documents() + "Oakhollow Games/Tale/";
    EXPECT_TRUE(std::filesystem::is_directory(user));
    EXPECT_TRUE(std::filesystem::is_directory(user + "Temp"));
    EXPECT_EQ(temp->GetName(), Symbol("<Temp>/"));
    ASSERT_TRUE(mpPlatform->GetUserLocation());
    EXPECT_EQ(mpPlatform->GetUserLocation()->GetName(), Symbol("<User>/"));
    EXPECT_NE(mpPlatform->GetUserLocation().Get(), temp.Get());
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<User>/")).Get(), mpPlatform->GetUserLocation().Get());
}

TEST_F(Platform_PCTest, LanguageAndRegionFollowTheMessageLocale) {
    struct Case {
        const char* mAll;
        const char* mMessages;
        const char* mLang;
        int32_t mIndex;
        const char* mLanguage;
        const char* mRegion;
    };
    const Case cases[] = {
        {"", "", "de_DE.UTF-8", 3, "german", "DE"},  {"", "", "fr_FR", 1, "french", "FR"},
        {"", "", "it_IT", 2, "italian", "IT"},       {"", "", "es_MX", 4, "spanish", "MX"},
        {"", "", "ja_JP.UTF-8", 0, "english", "JP"}, {"", "", "C", 0, "english", ""},
        {"", "it_IT", "de_DE", 2, "italian", "IT"},  {"es_ES", "it_IT", "de_DE", 4, "spanish", "ES"},
        {"", "", "", 0, "english", ""},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnvironment environment;
        environment.Set("LC_ALL", c.mAll);
        environment.Set("LC_MESSAGES", c.mMessages);
        environment.Set("LANG", c.mLang);
        EXPECT_EQ(mpPlatform->GetSystemLanguageIndex(), c.mIndex) << c.mLang;
        EXPECT_EQ(mpPlatform->GetSystemLanguage(), c.mLanguage) << c.mLang;
        EXPECT_EQ(mpPlatform->GetRegion(), c.mRegion) << c.mLang;
    }
    // The program's "Language" setting wins over the system's language.
    testsupport::ScopedEnvironment environment;
    environment.Set("LANG", "de_DE.UTF-8");
    ASSERT_TRUE(mpPlatform->SetRegistryValue("tale.bin", "Language", "french"));
    EXPECT_EQ(mpPlatform->GetSystemLanguage(), "french");
    EXPECT_EQ(mpPlatform->GetSystemLanguageIndex(), 3);
}

TEST_F(Platform_PCTest, MachineIdIsTheCrcOfTheSerialNumbers) {
    TestFolder root;
    root.MakeFolder("sys/class/dmi/id");
    OsSetSystemFileRoot(root.Path());
    EXPECT_EQ(mpPlatform->GetMachineID(), "0") << "no serial numbers to read";

    root.Write("sys/class/dmi/id/board_serial", "BRD-42\n");
    root.Write("sys/class/dmi/id/product_serial", "SYS 7\n");
    // The serials as UTF-16 text, one after the other.
    std::string wide;
    for (char c : std::string("BRD-42SYS 7")) wide += std::string{c, '\0'};
    const uint32_t expected = CRC32(0, wide.data(), wide.size());
    EXPECT_EQ(mpPlatform->GetMachineID(), String(static_cast<unsigned>(expected)));
    OsSetSystemFileRoot("");
}

TEST_F(Platform_PCTest, DeviceIdentityAndEngineLinks) {
    Platform_PC& p = *mpPlatform;
    DeviceInfo device;
    p.GetDeviceInfo(device);
    EXPECT_EQ(device.mProcessorCount, OsProcessorCount());
    EXPECT_EQ(device.mDeviceType, "PC");
    EXPECT_EQ(device.mDeviceModel, "PC");
    EXPECT_EQ(device.mDeviceName, String(OsHostName()));
    EXPECT_EQ(p.GetPlatformName(), "PC");
    EXPECT_FALSE(p.GetCPUString().empty());
    EXPECT_FALSE(p.GetOSString().empty());
    EXPECT_TRUE(p.VerifyParentalAccess());
    EXPECT_FALSE(p.IsRunningFromPack());
    EXPECT_FALSE(p.IsDebuggerAttached());
    EXPECT_FALSE(p.HasJoystick());
    EXPECT_EQ(p.GetApplicationVersion(), GameEngine::GetVersionString());
    int32_t stat = 3;
    EXPECT_FALSE(p.GetStatInt("kills", &stat)) << "no store client on this host";
    EXPECT_EQ(stat, 3);

    static std::vector<int32_t> asked;
    Platform_PC::sIsVirtualKeyDown = [](int32_t key) {
        asked.push_back(key);
        return key == 1;
    };
    EXPECT_FALSE(GameEngine::IsRestartRequested());
    p.RequestRestart();
    EXPECT_TRUE(GameEngine::IsRestartRequested()) << "the engine starts over after the frame";
    GameEngine::CancelRestart();
    EXPECT_TRUE(p.IsKeyDown(768)) << "the left button is asked as its virtual key";
    EXPECT_FALSE(p.IsKeyDown(65));
    EXPECT_FALSE(p.IsKeyDown(91)) << "no virtual key: nothing is asked";
    EXPECT_FALSE(p.IsKeyDown(771));
    EXPECT_EQ(asked, (std::vector<int32_t>{1, 65}));

    Platform_PC::SetConnectivityHost("localhost");
    EXPECT_TRUE(p.IsConnectedToInternet());
    Platform_PC::SetConnectivityHost("");
    EXPECT_FALSE(p.IsConnectedToInternet());
}

TEST_F(Platform_PCTest, TheConfiguredServicesHostDecidesTheConnection) {
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://api.example.com/v1", "api.example.com"},
        {"http://127.0.0.1:8080/api", "127.0.0.1"},
        {"https://user:secret@host.test?x=1", "host.test"},
        {"http://[::1]:9/", "::1"},
        {"api.example.com", ""},
        {"https://", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_PC::HostOfURL(c.url), c.host) << c.url;
    const Case recorded[] = {
        {"https://user:secret@host.test/page?token=1#top", "https://host.test/page"},
        {"https://host.test/a@b?x", "https://host.test/a@b"},
        {"mailto:ada@example.com?subject=hi", "mailto:"},
        {"https://example.com/", "https://example.com/"},
    };
    for (const Case& c : recorded) EXPECT_EQ(Platform_PC::RecordableURL(c.url), c.host) << c.url;

    // A service on this machine counts, whatever the fallback host would answer.
    Platform_PC p;
    PropertySet* preferences = new PropertySet();
    HandleObjectInfoTable::CreateForObject(preferences, TypeDescriptionOf<PropertySet>(), true,
                                           Symbol("connectivity_prefs.prop"));
    Handle<PropertySet> previous = EnginePreferences();
    EnginePreferences() = Handle<PropertySet>(Symbol("connectivity_prefs.prop"));
    Platform_PC::SetConnectivityHost("");
    EXPECT_FALSE(p.IsConnectedToInternet());
    preferences->SetKeyValue<String>(Symbol("Oakhollow API URL"), String("http://127.0.0.1:9/api"), true);
    EXPECT_TRUE(p.IsConnectedToInternet());
    EnginePreferences() = previous;
    Platform_PC::SetConnectivityHost(Platform_PC::kFallbackHostName);
    HandleObjectInfo* record = preferences->GetHandleObjectInfo();
    if (record && record->GetObject() == preferences) record->mpObject.store(nullptr);
    delete preferences;
}

TEST_F(Platform_PCTest, WebAddressesGoToTheOpenerAsOneArgument) {
    TestFolder bin;
    const std::string record = bin.Join("opened.txt");
    bin.Write("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + record + "'\n");
    ASSERT_EQ(::chmod(bin.Join("xdg-open").c_str(), 0755), 0);
    testsupport::ScopedEnvironment environment;
    environment.Set("PATH", bin.Path() + ":/usr/bin:/bin");

    struct Case {
        const char* mUrl;
        bool mOpened;
    };
    const Case cases[] = {
        {"https://example.com/a b?x=1;touch pwned", true},
        {"HTTP://example.com/$(touch pwned)", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"http://example.com/\ntouch pwned", false},
        {"https://", false},
        {"", false},
        {"-x http://example.com", false},
    };
    std::string expected;
    for (const Case& c : cases) {
        const int before = mpPlatform->GetLastOpenerProcess();
        mpPlatform->OpenURL(c.mUrl);
        const int pid = mpPlatform->GetLastOpenerProcess();
        EXPECT_EQ(pid != before, c.mOpened) << c.mUrl;
        if (!c.mOpened) continue;
        int code = -1;
        ASSERT_TRUE(OsWaitForChild(pid, code));
        EXPECT_EQ(code, 0);
        expected += std::string("1|") + c.mUrl + "|";
    }
    EXPECT_EQ(bin.Read("opened.txt"), expected);
    EXPECT_FALSE(bin.Has("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_TRUE(Logged("is not a web or mail address"));
}

TEST_F(Platform_PCTest, StartupRegistersTheDataFolderTree) {
    mData.MakeFolder("Scripts/Boot");
    mData.MakeFolder("Props");
    mData.MakeFolder(".cache");
    ResourceFramer::Create();
    EngineHostOptions options;
    options.mDataFolder = String(mData.Path().c_str());
    GameEngine::SetHostOptions(options);
    mpPlatform->OnEngineStartup();
    std::vector<std::string> registered;
    for (ResourceDirectory* directory : ResourceFramer::GetPendingDirectories()) registered.emplace_back(directory->GetPath().c_str());
    std::vector<std::string> tails;
    for (const std::string& path : registered) tails.push_back(path.substr(std::min(path.size(), mData.Path().size())));
    std::sort(tails.begin(), tails.end());
    EXPECT_EQ(tails, (std::vector<std::string>{"", "Props\\", "Scripts\\", "Scripts\\Boot\\"}))
        << "the data folder and every folder below it, hidden ones left out";

    // Folders without location configuration scripts are not mounted.
    ResourceFramer::InjectLocation();
    EXPECT_TRUE(ResourceFramer::GetPendingDirectories().empty());
    EXPECT_EQ(ResourceFramer::GetMountCounter(), 0);
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<GameDataMountPoint0>/")));
    // Start-up then mounts them as the project's folders.
    EXPECT_TRUE(ResourceFramer::MountUndescribedFolders());
    EXPECT_TRUE(ResourceLogicalLocation::Find(Symbol("<Project>")));
    EXPECT_FALSE(ResourceFramer::MountUndescribedFolders()) << "once";

    // Not the working folder: a data folder that does not exist registers nothing.
    ResourceFramer::Destroy();
    ResourceFramer::Create();
    options.mDataFolder = String(mData.Join("missing/").c_str());
    GameEngine::SetHostOptions(options);
    mpPlatform->OnEngineStartup();
    EXPECT_TRUE(ResourceFramer::GetPendingDirectories().empty());
    EXPECT_TRUE(Logged("cannot be read"));
}

using Platform_PCDeathTest = Platform_PCTest;

TEST_F(Platform_PCDeathTest, FatalErrorsTellTheUserAndEndWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mpPlatform->ShowFatalError(7), ::testing::ExitedWithCode(1),
                "Error: Unknown error has occured: 7\nError: Unfortunately, this error cannot be recovered.");
    EXPECT_EXIT(mpPlatform->ShowFatalError(1), ::testing::ExitedWithCode(1),
                "Error: Could not initialize Direct3D.\nMake sure you have current video drivers");
    EXPECT_EXIT(mpPlatform->ShowFatalError(3), ::testing::ExitedWithCode(1), "Could not load game data!");
}

} // namespace
