#include "platform/PlatformTestSupport.h"

#include <filesystem>
#include <string>

namespace {

using platformtest::PlatformRoadTest;

// A platform with nothing of its own but a chosen language, counting what the base hands it.
class TestPlatform final : public OxPlatform {
public:
    static TestPlatform* Install(int32_t languageIndex) {
        auto* platform = new TestPlatform();
        platform->mLanguageIndex = languageIndex;
        SetInstance(platform);
        return platform;
    }
    int32_t GetSystemLanguageIndex() override { return mLanguageIndex; }
    bool IsConnectedToInternet() override {
        ++mConnectivityQueries;
        return true;
    }
    void OnPlatformPropertiesLoaded(const Handle<PropertySet>& properties) override {
        ++mPropertiesLoaded;
        mbPropertiesFound = properties.GetObject() != nullptr;
    }

    int32_t mLanguageIndex = 0;
    int mConnectivityQueries = 0;
    int mPropertiesLoaded = 0;
    bool mbPropertiesFound = false;
};

TEST(OxPlatform, PlatformKindsByValueAndName) {
    const char* const names[] = {"None", "All",     "PC",   "Wii",   "Xbox", "PS3",  "Mac",
                                 "iPhone", "Android", "Vita", "Linux", "PS4",  "XBOne"};
    for (int32_t kind = 0; kind < OxPlatform::kPlatformKindCount; ++kind) {
        EXPECT_STREQ(OxPlatform::GetPlatformKindName(kind), names[kind]);
        EXPECT_EQ(OxPlatform::PlatformKindFromName(names[kind]), kind);
    }
    EXPECT_STREQ(OxPlatform::GetPlatformKindName(13), "Unknown");
    EXPECT_STREQ(OxPlatform::GetPlatformKindName(-1), "Unknown");
    EXPECT_EQ(OxPlatform::PlatformKindFromName("pc"), 2) << "names compare without regard to ASCII case";
    EXPECT_EQ(OxPlatform::PlatformKindFromName("xbone"), ePlatform_XBOne);
    EXPECT_EQ(OxPlatform::PlatformKindFromName("Dreamcast"), ePlatform_None);
    EXPECT_EQ(OxPlatform::PlatformKindFromName(""), ePlatform_None);
    EXPECT_EQ(OxPlatform::GetPlatformKind(), ePlatform_PC);
    for (int32_t kind = -1; kind <= 13; ++kind)
        EXPECT_EQ(OxPlatform::IsLegacyConsoleKind(kind), kind == 3 || kind == 4 || kind == 5) << kind;

    EXPECT_STREQ(OxPlatform::GetLanguageName(0), "english");
    EXPECT_STREQ(OxPlatform::GetLanguageName(3), "german");
    EXPECT_STREQ(OxPlatform::GetLanguageName(7), "simple chinese");
    EXPECT_STREQ(OxPlatform::GetLanguageName(9), "portuguese");
    EXPECT_STREQ(OxPlatform::GetLanguageName(10), "english");
    EXPECT_STREQ(OxPlatform::GetLanguageName(-3), "english");
}

TEST_F(PlatformRoadTest, DefaultsOfTheOperationsAndTheSettings) {
    TestPlatform* platform = TestPlatform::Install(5);
    ASSERT_EQ(OxPlatform::Get(), platform);
    EXPECT_EQ(OxPlatform::GetSaveGameFile(), "OHX");
    EXPECT_EQ(OxPlatform::GetSaveGameIcon(), "icon.png");
    EXPECT_EQ(OxPlatform::GetSaveGameSize(), 3145728);
    EXPECT_FALSE(OxPlatform::GetRequireSignIn());
    EXPECT_EQ(OxPlatform::GetSaveGameTitle(), "Oakhollow Games") << "entry 5 is empty: entry 0 answers";
    EXPECT_EQ(OxPlatform::GetSaveGameSubtitle(), "");
    EXPECT_TRUE(OxPlatform::GetResetTexture().IsEmpty());
    EXPECT_EQ(OxPlatform::GetPlatformPropertiesName(), "platform.prop");

    OxPlatform& p = *platform;
    DeviceInfo device;
    p.GetDeviceInfo(device);
    EXPECT_EQ(device.mProcessorCount, 1u) << "the default leaves the record alone";
    EXPECT_TRUE(p.IsUserSpaceAvailable());
    EXPECT_TRUE(p.IsUserSignedIn());
    EXPECT_TRUE(p.VerifyParentalAccess());
    EXPECT_TRUE(p.IsRunningFromPack());
    EXPECT_TRUE(p.HasJoystick());
    EXPECT_FALSE(p.IsDebuggerAttached());
    EXPECT_FALSE(p.IsKeyDown(65));
    EXPECT_FALSE(p.IsSystemPaused());
    EXPECT_FALSE(p.IsAgeRestricted());
    EXPECT_FALSE(p.IsDiscBootGame());
    EXPECT_EQ(p.GetPlatformName(), "PC");
    EXPECT_EQ(p.GetMachineID(), "");
    EXPECT_EQ(p.GetSystemLanguage(), "japanese");
    String text = "kept";
    EXPECT_FALSE(p.GetRegistryValue("S", "V", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(p.SetRegistryValue("S", "V", "x"));
    int32_t stat = 4;
    EXPECT_FALSE(p.GetStatInt("s", &stat));
    EXPECT_EQ(stat, 4);
    EXPECT_FALSE(p.CreateUserLocation(Symbol("<User>/"), "game"));
    EXPECT_FALSE(p.CreateTempLocation(Symbol("<Temp>/"), "game"));
    EXPECT_EQ(p.GetFreeDiskSpace(), 0u);
    EXPECT_EQ(p.GetCloudUser(), nullptr);
}

// The platform is handed counted script references: it gives each back once and calls nothing.
int gReleased = 0;
int gNilPushed = 0;
void CountRelease(ScriptObject*) { ++gReleased; }
void CountNil() { ++gNilPushed; }

TEST_F(PlatformRoadTest, ScriptReferencesAreGivenBackUncalled) {
    TestPlatform* platform = TestPlatform::Install(0);
    OxPlatform::sReleaseScriptObject = &CountRelease;
    OxPlatform::sPushNilResult = &CountNil;
    gReleased = gNilPushed = 0;
    auto* object = reinterpret_cast<ScriptObject*>(&gReleased); // never dereferenced
    EXPECT_TRUE(platform->IsConnectedToInternetAsync(object));
    EXPECT_EQ(platform->mConnectivityQueries, 1);
    EXPECT_EQ(gReleased, 1);
    platform->RequestSignIn(object);
    EXPECT_EQ(gReleased, 2);
    DCArray<String> names;
    platform->GetAchievements(object, &names);
    EXPECT_EQ(gReleased, 3);
    EXPECT_EQ(gNilPushed, 1) << "the scripts get nil";
    platform->IsConnectedToInternetAsync(nullptr);
    EXPECT_EQ(gReleased, 3) << "nothing to give back";
    OxPlatform::sReleaseScriptObject = nullptr;
    OxPlatform::sPushNilResult = nullptr;
}

TEST_F(PlatformRoadTest, PlatformPropertiesFillTheSettings) {
    {
        PropertySet settings;
        settings.SetKeyValue("Save Game Title", "Tale", true);
        settings.SetKeyValue("Save Game Title german", "Sage", true);
        settings.SetKeyValue("Save Game Subtitle french", "Conte", true);
        settings.SetKeyValue("Save Game Description", "A tale", true);
        settings.SetKeyValue("Save Game File", "TALE", true);
        settings.SetKeyValue("Save Game Icon", "tale.png", true);
        settings.SetKeyValue<int32_t>("Save Game Size", 1024, true);
        settings.SetKeyValue<bool>("Require Sign In", true, true);
        // A reset texture of another type leaves the handle empty.
        settings.SetKeyValue("Reset Texture", "reset.d3dtx", true);
        Store("platform.prop", settings);
    }
    MountData();
    TestPlatform* platform = TestPlatform::Install(3);
    platform->LoadPlatformProperties();
    EXPECT_EQ(platform->mPropertiesLoaded, 1);
    EXPECT_TRUE(platform->mbPropertiesFound);

    EXPECT_EQ(OxPlatform::GetSaveGameTitle(), "Sage") << "the key of index 3 is \"Save Game Title german\"";
    EXPECT_EQ(OxPlatform::GetSaveGameSubtitle(), "") << "no German subtitle and no plain one";
    EXPECT_EQ(OxPlatform::GetSaveGameDescription(), "A tale");
    EXPECT_EQ(OxPlatform::GetSaveGameFile(), "TALE");
    EXPECT_EQ(OxPlatform::GetSaveGameIcon(), "tale.png");
    EXPECT_EQ(OxPlatform::GetSaveGameSize(), 1024);
    EXPECT_TRUE(OxPlatform::GetRequireSignIn());
    EXPECT_TRUE(OxPlatform::GetResetTexture().IsEmpty());
    platform->mLanguageIndex = 1;
    EXPECT_EQ(OxPlatform::GetSaveGameSubtitle(), "Conte");
    EXPECT_EQ(OxPlatform::GetSaveGameTitle(), "Tale");

    // Shutdown empties the texts and the prefix; the icon, size and sign-in flag stay for the next run.
    OxPlatform::Shutdown();
    EXPECT_EQ(OxPlatform::Get(), nullptr);
    EXPECT_EQ(OxPlatform::GetSaveGameTitle(), "");
    EXPECT_EQ(OxPlatform::GetSaveGameFile(), "");
    EXPECT_EQ(OxPlatform::GetSaveGameIcon(), "tale.png");
    EXPECT_EQ(OxPlatform::GetSaveGameSize(), 1024);
    EXPECT_TRUE(OxPlatform::GetRequireSignIn());

    // A new instance after a restart, without the file: construction's values and the kept ones.
    std::filesystem::remove(mData.Join("platform.prop"));
    ResourceSystem::Shutdown();
    ASSERT_TRUE(ResourceSystem::Initialize());
    MountData();
    TestPlatform* again = TestPlatform::Install(0);
    again->LoadPlatformProperties();
    EXPECT_EQ(again->mPropertiesLoaded, 1) << "told even when nothing was found";
    EXPECT_FALSE(again->mbPropertiesFound);
    EXPECT_EQ(OxPlatform::GetSaveGameTitle(), "Oakhollow Games");
    EXPECT_EQ(OxPlatform::GetSaveGameFile(), "OHX");
    EXPECT_EQ(OxPlatform::GetSaveGameSize(), 3145728);
    EXPECT_FALSE(OxPlatform::GetRequireSignIn());
    EXPECT_EQ(OxPlatform::GetSaveGameIcon(), "tale.png");
}

} // namespace
