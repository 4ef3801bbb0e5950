// The platform service, console-era, install, engine switch and mail script functions: what each reads of
// its arguments, what it asks the platform, and the fixed answers scripts rely on.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/Joystick.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dlg/NoteCategory.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/platform/Steam.h"
#include "Host/store/StoreClient.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/script/LuaFunctionRef.h"
#include "support/ScopedEnvironment.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using scripttest::ScriptTest;

// A resource the reclaim test loads into the cache.
struct ReclaimTestObject {
    int32_t mValue = 0;
};
template <>
struct MetaTypeName<ReclaimTestObject> {
    static constexpr auto kName = MetaName("ReclaimTestObject");
};
template <>
struct MetaTypeSetUp<ReclaimTestObject> {
    static void Describe(MetaTypeBuilder<ReclaimTestObject>&) {}
};

namespace {

// A platform that writes down the statistics it is given and answers the ones it holds.
struct RecordingPlatform : OxPlatform {
    std::map<std::string, float> mFloats;
    std::map<std::string, int32_t> mInts;
    std::vector<std::string> mCalls;

    static RecordingPlatform* Install() {
        auto* platform = new RecordingPlatform();
        SetInstance(platform);
        return platform;
    }
    void SetStatInt(const String& name, int32_t value) override {
        mCalls.push_back("int " + std::string(name.c_str()) + "=" + std::to_string(value));
    }
    void SetStatFloat(const String& name, float value) override {
        mCalls.push_back("float " + std::string(name.c_str()) + "=" + std::to_string(value));
    }
    bool GetStatInt(const String& name, int32_t* value) override {
        auto found = mInts.find(name.c_str());
        if (found == mInts.end()) return false;
        *value = found->second;
        return true;
    }
    bool GetStatFloat(const String& name, float* value) override {
        auto found = mFloats.find(name.c_str());
        if (found == mFloats.end()) return false;
        *value = found->second;
        return true;
    }
};

class ScriptPlatformFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(mUser.Ok());
    }
    void TearDown() override {
        ResourceFramer::Destroy();
        OxPlatform::Shutdown();
        ScriptTest::TearDown();
    }
    void UseDesktopPlatform() {
        Platform_PC::Create();
        ASSERT_NE(OxPlatform::Get(), nullptr);
    }

    testsupport::ScopedUserFolders mUser;
};

TEST_F(ScriptPlatformFunctionsTest, StatisticTypesAndValuesAreReadAsScriptsWriteThem) {
    RecordingPlatform* platform = RecordingPlatform::Install();
    platform->mFloats["distance"] = 2.5f;
    platform->mInts["steps"] = 7;
    EXPECT_EQ(Eval("PlatformGetStat('distance')"), "2.5");
    EXPECT_EQ(Eval("PlatformGetStat('steps', 'int')"), "7");
    EXPECT_EQ(Eval("PlatformGetStat('missing')"), "nil");
    // "Int" is no type: a script error, and the float statistic is read.
    mLines.clear();
    EXPECT_EQ(Eval("PlatformGetStat('distance', 'Int')"), "2.5");
    EXPECT_GE(CountLines("ScriptError"), 1);

    struct Case {
        const char* call;
        const char* recorded;
    } cases[] = {
        {"PlatformSetStat('s', '12.7', 'int')", "int s=12"},
        {"PlatformSetStat('s', 12.7, 'int')", "int s=12"},
        {"PlatformSetStat('s', -3.9, 'int')", "int s=-3"},
        {"PlatformSetStat('s', '0x10', 'int')", "int s=16"},
        {"PlatformSetStat('s', 'lamp', 'int')", "int s=0"},
        {"PlatformSetStat('s', '1.25')", "float s=1.250000"},
        {"PlatformSetStat('s', 1e300, 'int')", "int s=2147483647"},
        {"PlatformSetStat('s', 0/0, 'int')", "int s=0"},
    };
    for (const Case& c : cases) {
        platform->mCalls.clear();
        ASSERT_TRUE(Run(c.call)) << mLastError;
        ASSERT_EQ(platform->mCalls.size(), 1u) << c.call;
        EXPECT_EQ(platform->mCalls[0], c.recorded) << c.call;
    }
    // A value that is neither a number nor a text sets nothing.
    platform->mCalls.clear();
    ASSERT_TRUE(Run("PlatformSetStat('s', true, 'int')"));
    EXPECT_TRUE(platform->mCalls.empty());
}

TEST_F(ScriptPlatformFunctionsTest, SettingsAndInstallRecordsGoThroughTheSettingsStore) {
    UseDesktopPlatform();
    struct Case {
        const char* value;
        const char* stored;
        const char* read;
    } cases[] = {
        {"7", "true", "7"},
        {"3.5", "true", "3.5"},
        {"'lamp'", "true", "lamp"},
        {"true", "false", ""},
        {"{}", "false", ""},
        {"string.rep('x', 260)", "false", ""},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("v") + std::to_string(&c - cases);
        EXPECT_EQ(Eval("PlatformGlobalData_Set('Game', '" + name + "', " + c.value + ")"), c.stored) << c.value;
        EXPECT_EQ(Eval("pgdg('Game', '" + name + "')"), c.read) << c.value;
        EXPECT_EQ(Eval("type(pgdg('Game', '" + name + "'))"), "string") << c.value;
    }
    EXPECT_EQ(Eval("pgds('Game', 'long', string.rep('x', 250))"), "true");
    EXPECT_EQ(Eval("#pgdg('Game', 'long')"), "250");
    // An unset install record is nil, not the empty text; a set one is its text.
    EXPECT_EQ(Eval("InstallGetPath('Game')"), "nil");
    ASSERT_TRUE(Run("pgds('Game', 'Install Location', '/opt/game')"));
    EXPECT_EQ(Eval("InstallGetPath('Game')"), "/opt/game");
    EXPECT_EQ(Eval("InstallGetReadme('Game')"), "nil");
    // Without a store client and without a stored login there is no user id.
    EXPECT_EQ(Eval("PlatformGetUserID()"), "");
    EXPECT_EQ(Eval("#PlatformGetAchievements({'Lit the lamp'})"), "0");
    EXPECT_EQ(Eval("type(GetAchievements())"), "table");
}

TEST_F(ScriptPlatformFunctionsTest, ExternalUserSpaceTakesOnePlainFolderName) {
    UseDesktopPlatform();
    ASSERT_TRUE(Run("calls = 0; function Mounted(ok) calls = calls + 1 end"));
    const char* refused[] = {"'../up'", "'a/b'", "'a\\\\b'", "'..'", "''", "'a\\0b'", "nil", "5"};
    for (const char* name : refused) {
        EXPECT_EQ(Eval(std::string("PlatformMountExternalUserSpace('extra', {directory_name = ") + name +
                       "}, Mounted)"),
                  "false")
            << name;
    }
    EXPECT_EQ(Eval("calls"), "0");
    EXPECT_EQ(Eval("PlatformMountExternalUserSpace('extra', {directory_name = 'Extras'}, Mounted)"), "true");
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_TRUE(mUser.Folder().Has("home/Documents/Oakhollow Games/Extras"));
}

TEST_F(ScriptPlatformFunctionsTest, FixedAnswersOfConsoleAndMailNames) {
    UseDesktopPlatform();
    struct Case {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"GetConnectionStatus()", "Connected"},
        {"IsUserOnline()", "true"},
        {"SQLConnect('db', 'user')", "false"},
        {"MailCreateEmail('CoNsOlE_aPp')", "0"},
        {"MailCreateEmail('public_email')", "0"},
        {"MailCreateEmail('fax')", "nil"},
        {"MailCreateEmail()", "nil"},
        {"#MailGetMailboxEmailIDs('INBOX')", "0"},
        {"type(MailGetMailboxEmailIDs('INBOX'))", "table"},
        {"MailGetMailboxEmailIDs('trash')", "nil"},
        {"MailGetNumMailboxEmails('inbox', 'console_app', true)", "0"},
        {"MailGetMailboxEmailSubject('trash', 1)", ""},
        {"select('#', MailInit())", "0"},
        {"select(2, MailInit(1, 2))", "2"},
        {"MailInit(1, 2)", "1"},
        {"IOSGetCountryCode()", "US"},
        {"PlatformGetDeviceType()", "PC"},
        {"PlatformIsAgeRestricted()", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.answer) << c.expression;
}

TEST_F(ScriptPlatformFunctionsTest, CursorLimitsScaleTheFullScreenSize) {
    PropertySet* preferences = NewNamedSet("platformtest_prefs.prop");
    preferences->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1920.0f, 1080.0f), true);
    Handle<PropertySet> previous = EnginePreferences();
    EnginePreferences() = Handle<PropertySet>(Symbol("platformtest_prefs.prop"));
    struct Case {
        const char* args;
        float left, top, right, bottom;
    } cases[] = {
        {"0, 0, 1, 1", 0, 0, 1920, 1080},
        {"-1, 0.5, 2, 1", 0, 540, 1920, 1080},
        {"0/0, 0.25, 0.5, 'x'", 0, 270, 960, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run((std::string("InputSetCursorLimits(") + c.args + ")").c_str())) << mLastError;
        float l, t, r, b;
        JoystickGetCursorLimits(l, t, r, b);
        EXPECT_EQ(l, c.left) << c.args;
        EXPECT_EQ(t, c.top) << c.args;
        EXPECT_EQ(r, c.right) << c.args;
        EXPECT_EQ(b, c.bottom) << c.args;
    }
    EnginePreferences() = previous;
    JoystickSetCursorLimits(0, 0, 1280, 960);
}

TEST_F(ScriptPlatformFunctionsTest, TheTextBoxAnswersNothingInTheFrameItIsAskedFor) {
    ASSERT_TRUE(Run("ShowGenericTextBox('Ada', 'Your name?')"));
    EXPECT_EQ(Eval("GetGenericTextBoxResults()"), "nil");
    EXPECT_EQ(Eval("IsGenericTextBoxFinished()"), "false");
}

TEST_F(ScriptPlatformFunctionsTest, EngineQueriesAndSetupCallbacks) {
    EXPECT_EQ(Eval("EngineGetFrameNumber() == EngineGetFrameNumber()"), "true");
    EXPECT_EQ(Eval("EngineGetFrameNumber()"), std::to_string(FrameClock::Get().GetFrameNumber()));
    const size_t before = ScriptManager::GetAgentSetupCallbacks().size();
    ASSERT_TRUE(Run("function OnAgent() end; EngineAddOnAgentSetupCallback(OnAgent); EngineAddOnAgentSetupCallback(OnAgent)"));
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), before + 2);
    ASSERT_TRUE(Run("EngineAddOnAgentSetupCallback(nil)"));
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), before + 2);
}

TEST_F(ScriptPlatformFunctionsTest, RandomNumbersDrawFromTheirRangesAndSeedsStayApart) {
    for (int i = 0; i < 200; ++i) {
        const int a = std::stoi(Eval("RandomInt(5, 1)"));
        EXPECT_TRUE(a >= 1 && a <= 5) << a;
        const int b = std::stoi(Eval("RandomInt(1.9, 2.9)"));
        EXPECT_TRUE(b >= 1 && b <= 2) << b;
        EXPECT_EQ(Eval("RandomInt(3, 3)"), "3");
        const float f = std::stof(Eval("RandomFloat(2, 1)"));
        EXPECT_TRUE(f > 1.0f && f <= 2.0f) << f;
    }
    EXPECT_EQ(Eval("type(RandomInt(-2147483648, 2147483647))"), "number");
    // Seeding the runtime's generator changes math.random only.
    const Random before = Random::Shared();
    ASSERT_TRUE(Run("RandomSeed(42); first = {math.random(1000), math.random(1000), math.random(1000)}"));
    ASSERT_TRUE(Run("RandomSeed(42); again = {math.random(1000), math.random(1000), math.random(1000)}"));
    EXPECT_EQ(Eval("first[1] == again[1] and first[2] == again[2] and first[3] == again[3]"), "true");
    EXPECT_EQ(Random::Shared().w, before.w);
    EXPECT_EQ(Random::Shared().x, before.x);
}

TEST_F(ScriptPlatformFunctionsTest, SwitchesTimeScaleAndResetBits) {
    const uint32_t flags = gWalkAnimatorPriorityFlags;
    const int32_t forward = gWalkForwardPriority;
    const int32_t eye = gWalkEyePriority;
    gWalkAnimatorPriorityFlags = 0;
    ASSERT_TRUE(Run("WalkAnimatorUsePrioritiesVer2()"));
    EXPECT_EQ(gWalkAnimatorPriorityFlags, 3u);
    EXPECT_EQ(gWalkForwardPriority, -549);
    EXPECT_EQ(gWalkEyePriority, -548);
    gWalkAnimatorPriorityFlags = flags;
    gWalkForwardPriority = forward;
    gWalkEyePriority = eye;

    // PrintVerbose prints as Print does, at the routine level the program shows only with --verbose.
    mLines.clear();
    ASSERT_TRUE(Run("Print('said', 1); PrintVerbose('checked', 2, true)"));
    ASSERT_EQ(mLines.size(), 2u);
    EXPECT_EQ(mLines[0].mText, "said\t1");
    EXPECT_EQ(mLines[0].mLevel, 0);
    EXPECT_EQ(mLines[1].mText, "checked\t2\ttrue");
    EXPECT_EQ(mLines[1].mChannel, "-");
    EXPECT_EQ(mLines[1].mLevel, 2);

    // The verbosity is the scripts' thread's own: its routine lines go, its plain ones stay; without a number
    // it stays as it was.
    struct Verbosity {
        const char* call;
        int32_t verbosity;
    };
    for (const Verbosity& v : {Verbosity{"ConsoleSetVerbosity(1.9)", 1}, Verbosity{"ConsoleSetVerbosity('x')", 1},
                               Verbosity{"ConsoleSetVerbosity()", 1}, Verbosity{"ConsoleSetVerbosity(-2.5)", -2}}) {
        ASSERT_TRUE(Run(v.call));
        EXPECT_EQ(ConsoleBase::ThreadVerbosity(), v.verbosity) << v.call;
    }
    ASSERT_TRUE(Run("ConsoleSetVerbosity(1)"));
    mLines.clear();
    ASSERT_TRUE(Run("Print('said'); PrintVerbose('checked')"));
    ASSERT_EQ(mLines.size(), 1u);
    EXPECT_EQ(mLines[0].mText, "said");
    ConsoleBase::SetThreadVerbosity(ConsoleBase::kAllLevels);

    const float scale = FrameClock::Get().GetTimeScale();
    ASSERT_TRUE(Run("SetTimeScale(20)"));
    EXPECT_EQ(FrameClock::Get().GetTimeScale(), 10.0f);
    ASSERT_TRUE(Run("SetTimeScale(-1)"));
    EXPECT_EQ(FrameClock::Get().GetTimeScale(), 0.0f);
    FrameClock::Get().SetTimeScale(scale);

    GameEngine::SetResetBits(GameEngine::kInitialResetCode, true);
    EXPECT_EQ(Eval("GetResetCode()"), "1");
    ASSERT_TRUE(Run("SetResetUserBit(3, true); SetResetUserBit(8, true); SetResetUserBit(-1, true)"));
    const uint32_t bits = GameEngine::GetResetBits();
    EXPECT_EQ(bits & 0xFF00u, 1u << 11);
    ASSERT_TRUE(Run("ResetEngine()"));
    EXPECT_TRUE(GameEngine::IsRestartRequested());
    GameEngine::CancelRestart();
    EXPECT_EQ(Eval("GetResetCode()"), "2");
    EXPECT_EQ(Eval("GetResetUserBit(3)"), "true");
    EXPECT_EQ(Eval("GetResetUserBit(8)"), "false");
    GameEngine::SetResetUserBit(3, false);
    GameEngine::SetResetBits(GameEngine::kInitialResetCode, true);
    EXPECT_EQ(Eval("GetResetCode()"), "1");

    // The tracking call loads nothing and raises nothing.
    EXPECT_TRUE(Run("RptSendTracking('Started', '', true)"));
    EXPECT_EQ(Eval("select('#', PerfElapsed())"), "1");
    EXPECT_EQ(Eval("PerfElapsed() >= 0"), "true");
}

TEST_F(ScriptPlatformFunctionsTest, MemoryReclaimHeapAlsoUnloadsWhatTheLastFramesUsed) {
    std::unique_ptr<ObjectCache> cache;
    if (!ObjectCache::Get()) cache = std::make_unique<ObjectCache>();
    EngineCounters::AdvanceFrameCounter(200);
    auto load = [](const char* name, int32_t age) {
        HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(
            ResourceAddress(Symbol(name), eResourceScheme_OxCache), TypeDescriptionOf<ReclaimTestObject>()->New(),
            TypeDescriptionOf<ReclaimTestObject>());
        handle.GetHandleObjectInfo()->SetFrameUsed(EngineCounters::FrameCounter() - age);
        return handle;
    };
    struct Case {
        const char* name;
        int32_t age;
    };
    const Case cases[] = {{"reclaim-old", 100}, {"reclaim-last-frame", 1}, {"reclaim-this-frame", 0}};
    std::vector<HandleBase> handles;
    for (const Case& c : cases) handles.push_back(load(c.name, c.age));
    EngineCounters::AdvanceCacheGeneration();

    // More than the engine holds: every unused record goes, the recent ones after the old.
    ASSERT_TRUE(Run("MemoryReclaimHeap(1000000)"));
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(handles[i].GetHandleObjectInfo()->GetObject(), nullptr) << cases[i].name;
    }
    handles.clear();
    cache.reset();
}

TEST_F(ScriptPlatformFunctionsTest, TheSuspendCallbackReleasesTheOneItReplaces) {
    ASSERT_TRUE(Run("function A() end; function B() end; RegisterSuspendCallback(A)"));
    const int32_t first = GameEngine::GetSuspendCallback().Slot();
    ASSERT_NE(first, 0);
    EXPECT_EQ(LuaFunctionRef::SlotCount(first), 1);
    ASSERT_TRUE(Run("RegisterSuspendCallback('B')"));
    const int32_t second = GameEngine::GetSuspendCallback().Slot();
    EXPECT_NE(second, 0);
    EXPECT_EQ(LuaFunctionRef::SlotCount(first), second == first ? 1 : 0);
    ASSERT_TRUE(Run("RegisterSuspendCallback(42)"));
    EXPECT_TRUE(GameEngine::GetSuspendCallback().IsEmpty());
    EXPECT_EQ(LuaFunctionRef::SlotCount(second), 0);
}

TEST_F(ScriptPlatformFunctionsTest, NoteCategoriesIgnoreCaseAndStopAtFifty) {
    NoteCategory::ClearRegistry();
    ASSERT_TRUE(Run("NoteAddCategory('Bugs', {r = 1, g = 0, b = 0, a = 1})"));
    ASSERT_TRUE(Run("NoteAddCategory('BUGS', {r = 0, g = 1, b = 0, a = 1})"));
    EXPECT_EQ(NoteCategory::GetCount(), 1);
    ASSERT_TRUE(Run("for i = 1, 60 do NoteAddCategory('c' .. i, {r = 0, g = 0, b = 1, a = 1}) end"));
    EXPECT_EQ(NoteCategory::GetCount(), NoteCategory::kMaxCategories);
    NoteCategory::ClearRegistry();
}

} // namespace

namespace {

// A running store that holds one achievement, already unlocked.
struct OneAchievementStore : StoreClient {
    bool Load() override { return true; }
    bool Initialize() override { return true; }
    uint32_t GetAppId() override { return 5; }
    bool IsLoggedOn() override { return true; }
    bool RequestCurrentStats() override {
        QueueCallback(StoreUserStatsReceived{5, 1});
        return true;
    }
    bool GetAchievement(const std::string& name, bool& achieved) override {
        achieved = name == "Lit the Lamp";
        return true;
    }
};

} // namespace

TEST_F(ScriptPlatformFunctionsTest, TheSamplesPlatformScriptCountsTheStoresAchievement) {
    OneAchievementStore store;
    StoreClient::Install(&store);
    SteamForgetLoadAttempt();
    UseDesktopPlatform();
    OxPlatform::Get()->StartExternalPlatforms();
    SteamUpdate();
    ASSERT_TRUE(SteamIsInitialized());

    // The boot script's console functions come first, as in the sample.
    std::stringstream text;
    for (const char* script : {"../samples/console.lua", "../samples/platform.lua"}) {
        std::ifstream file(script);
        ASSERT_TRUE(file) << script;
        text << file.rdbuf() << '\n';
    }
    mLines.clear();
    ASSERT_TRUE(Run(text.str().c_str())) << mLastError;
    std::string printed;
    for (const scripttest::ConsoleLine& line : mLines) printed += line.mText + "\n";
    EXPECT_NE(printed.find("Platform: the lamp count kept as 7\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Platform: 1 achievements from the store\n"), std::string::npos) << printed;
    EXPECT_EQ(Eval("PlatformGetAchievements()['Lit the Lamp'].achieved"), "true");

    SteamShutdown();
    StoreClient::Install(nullptr);
    SteamForgetLoadAttempt();
}
