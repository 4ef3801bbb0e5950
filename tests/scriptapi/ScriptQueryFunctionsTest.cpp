// The engine and system questions scripts ask: fixed answers of the platform and build, and reads of the
// engine's state.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/platform/Platform_PC.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScreenSpaces.h"
#include "support/ScopedEnvironment.h"

#include <cmath>

using scripttest::ScriptTest;

namespace {

using ScriptQueryFunctionsTest = ScriptTest;

TEST_F(ScriptQueryFunctionsTest, PlatformAndBuildQuestionsHaveFixedAnswers) {
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"IsEnginePC()", "true"},          {"IsEngineWii()", "false"},       {"IsEngineXbox360()", "false"},
        {"IsEngineXBOne()", "false"},      {"IsEnginePS3()", "false"},       {"IsEngineMac()", "false"},
        {"IsEngineIPhone()", "false"},     {"IsEngineAndroid()", "false"},   {"IsEngineVita()", "false"},
        {"IsEnginePS4()", "false"},        {"IsShipping()", "true"},         {"IsToolBuild()", "false"},
        {"IsToolBuildRaw()", "false"},     {"IsEditorMode()", "false"},      {"IsRunningFromMaya()", "false"},
        {"GetNeedResetEngine()", "false"}, {"RegistryKeyExists('Software')", "false"},
        {"GetDateTimeWii()", ""},
        {"(function() local v = GetDevicePhysicalSize() return v.x + v.y + v.z end)()", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
}

TEST_F(ScriptQueryFunctionsTest, EngineStateIsReadAsItIs) {
    GameEngine::SetExecutablePath("/opt/games/Tale/tale.bin");
    GameEngine::SetGameName("Lantern Hill");
    EXPECT_EQ(Eval("GetExecutable()"), "/opt/games/Tale/tale.bin");
    EXPECT_EQ(Eval("GameGetName()"), "Lantern Hill");
    EXPECT_EQ(Eval("IsRunningFromCommandLine()"), GameEngine::HasCommandLine() ? "true" : "false");
    EXPECT_EQ(Eval("IsSafeMode()"), GameEngine::IsSafeMode() ? "true" : "false");
    EXPECT_EQ(Eval("IsRunningSteam()"), "false");
    for (const bool windowed : {true, false}) {
        SetWindowed(windowed);
        EXPECT_EQ(True("IsFullScreen()"), !windowed);
    }
    DisplayState::Reset();
    EXPECT_EQ(Eval("GetFrameNumber()"), std::to_string(GameEngine::GetFrameClock().GetFrameNumber()));
    // The heap's budget in MiB, fractions kept.
    lua_settop(L, 0);
    ASSERT_TRUE(Run("return GetHeapSizeMB()", 1));
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), double(EngineHeap::Budget()) / 1048576.0);
    lua_settop(L, 0);
    EXPECT_EQ(Eval("type(GetFrameTime()) .. type(GetAverageFrameTime()) .. type(GetTotalTime())"), "numbernumbernumber");
    // Without a platform there is no user folder and no language.
    EXPECT_EQ(Eval("GetSynchFSLocation()"), "");
    EXPECT_EQ(Eval("GetUserSystemLanguage()"), "nil");
    EXPECT_EQ(Eval("DeveloperKeyPressed()"), "false");
    GameEngine::SetExecutablePath("");
    GameEngine::SetGameName("");
}

TEST_F(ScriptQueryFunctionsTest, ThePlatformAnswersForTheUsersFoldersKeysAndLanguage) {
    testsupport::ScopedUserFolders user;
    ASSERT_TRUE(user.Ok());
    GameEngine::SetExecutablePath("/opt/games/Tale/tale.bin");
    Platform_PC::Create();
    EXPECT_EQ(Eval("GetSynchFSLocation()"), user.Home() + "Documents/Oakhollow Games/Tale/SyncFs/");
    EXPECT_EQ(Eval("type(GetUserSystemLanguage())"), "string");

    static bool down[256];
    Platform_PC::sIsVirtualKeyDown = [](int32_t key) { return key >= 0 && key < 256 && down[key]; };
    struct Case {
        std::vector<int> keys;
        bool pressed;
    } cases[] = {{{16, 17, 'D'}, true}, {{16, 17}, false}, {{17, 'D'}, false}, {{16, 'D'}, false}, {{}, false}};
    for (const Case& c : cases) {
        std::fill(std::begin(down), std::end(down), false);
        for (int key : c.keys) down[key] = true;
        EXPECT_EQ(True("DeveloperKeyPressed()"), c.pressed) << c.keys.size();
    }
    Platform_PC::sIsVirtualKeyDown = nullptr;
    ResourceFramer::Destroy();
    OxPlatform::Shutdown();
    GameEngine::SetExecutablePath("");
}

TEST_F(ScriptQueryFunctionsTest, PointsConvertBetweenTheWindowAndItsCentredRenderArea) {
    // No game window: conversions answer nil, dimensions zero.
    EXPECT_EQ(Eval("ViewportToScreen({x = 0, y = 0})"), "nil");
    EXPECT_EQ(Eval("(function() local v = GetViewportDimensions() return v.x + v.y end)()"), "0");

    // A 1280 x 720 render area in a 1920 x 1080 window: offset (320, 180).
    ScreenSpaces::spSource = [](ScreenSpaces& spaces) {
        spaces.mWindowWidth = spaces.mClientWidth = 1920;
        spaces.mWindowHeight = spaces.mClientHeight = 1080;
        spaces.mRenderWidth = 1280;
        spaces.mRenderHeight = 720;
        return true;
    };
    struct Case {
        const char* call;
        float x, y;
    } cases[] = {
        {"ViewportToScreen({x = 0, y = 0})", 320.0f / 1920.0f, 180.0f / 1080.0f},
        {"ViewportToDevice({x = 1, y = 1})", 1600.0f / 1920.0f, 900.0f / 1080.0f},
        {"DeviceToViewport({x = 0.5, y = 0.5})", 0.5f, 0.5f},
        {"ScreenToViewport({x = 0, y = 0})", -0.25f, -0.25f},
        // A bad argument converts the origin.
        {"ScreenToViewport('not a vector')", -0.25f, -0.25f},
        {"GetViewportDimensions()", 1280.0f, 720.0f},
        {"GetDeviceDimensions()", 1280.0f, 720.0f},
    };
    for (const Case& c : cases) {
        lua_settop(L, 0);
        ASSERT_TRUE(Run((std::string("local v = ") + c.call + " return v.x, v.y, v.z").c_str(), 3)) << c.call << mLastError;
        EXPECT_FLOAT_EQ(float(lua_tonumber(L, 1)), c.x) << c.call;
        EXPECT_FLOAT_EQ(float(lua_tonumber(L, 2)), c.y) << c.call;
        EXPECT_EQ(lua_tonumber(L, 3), 0.0) << c.call;
    }
    lua_settop(L, 0);
    // A window with no size yet divides by nothing.
    ScreenSpaces::spSource = [](ScreenSpaces&) { return true; };
    EXPECT_EQ(Eval("(function() local v = ViewportToScreen({x = 0.5, y = 0.5}) return v.x + v.y end)()"), "0");
    ScreenSpaces::spSource = nullptr;
}

TEST_F(ScriptQueryFunctionsTest, ASubProjectIsNamedByThePathsLastFolder) {
    const auto installed = gpResourceSetExists;
    gpResourceSetExists = [](const Symbol& name) { return name == Symbol("Sub"); };
    struct Case {
        const char* path;
        bool exists;
    } cases[] = {
        {"Projects/Sub/", true}, {"Projects/Sub/file.txt", true}, {"Sub", true}, {"C:\\\\Projects\\\\Sub\\\\x", true},
        {"Projects/Other/", false}, {"Sub/", true}, {"Other/Sub", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(True(std::string("GetSubProjectExists('") + c.path + "')"), c.exists) << c.path;
    gpResourceSetExists = nullptr;
    EXPECT_FALSE(True("GetSubProjectExists('Projects/Sub/')")) << "no resource sets: none exists";
    gpResourceSetExists = installed;
    EXPECT_EQ(Eval("RegionGetGeo()"), "-1");
    EXPECT_EQ(Eval("RegionGetLocale()"), "-1");
}

} // namespace
