// The render-control script functions on a headless engine: the render gate they steer, the sizes, ratio
// and quality levels they store, the features they switch and the display modes they list.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/script/ScriptManager.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <string>

namespace {

// Drives the render settings through Lua chunks and compares the engine state with what the
// scripts answer. The tests change shared state such as preferences, gamma and the refresh hook,
// so whatever they alter has to be put back.
class RenderControlScriptTest : public enginetest::EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        EngineHostOptions options;
        options.mbHeadless = true;
        GameEngine::SetHostOptions(options);
        ASSERT_TRUE(GameEngine::Initialize(nullptr));
        ASSERT_TRUE(Application::Initialize());
        GameEngine::GetGameWindow()->Show(1);
        Application::PumpMessages();
        // Requests a device reset and performs it here, so the tests begin with the first reset
        // behind them and can watch the pending flag for new requests.
        DisplayState::Get().mbDeviceResetPending = true;
        RenderDevice::ResetIfRequested();
        Application::PumpMessages();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        sRefreshes = 0;
        // The hook is a plain function pointer, so the lambda replacing it cannot capture
        // anything, and the counter it raises has to be static. The earlier hook is kept for
        // TearDown, and the counter is zeroed for each test.
        mpPreviousRefresh = RenderPrefs::spRefreshScenes;
        RenderPrefs::spRefreshScenes = [](uint32_t) { ++sRefreshes; };
    }
    void TearDown() override {
        RenderPrefs::spRefreshScenes = mpPreviousRefresh;
        // A test that stops early may leave rendering disabled, so it is enabled here in any case.
        // The stored sizes are removed and the pending property callbacks flushed while the engine
        // is still up, since the preferences are reached through it.
        RenderEnable(true);
        for (const char* key : {"Window Size", "Fullscreen Size"})
            if (Preferences().ExistKey(Symbol(key), false)) Preferences().RemoveKey(Symbol(key));
        PropertySet::FlushPendingCallbacks();
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

    // Runs the chunk; its first result as text ("nil" without one).
    std::string Run(const std::string& chunk) {
        // Both the failing and the normal path return the stack to this height, so chunks can be
        // run one after another without leaving values behind.
        const int top = lua_gettop(L);
        // A chunk that does not compile is never called, and in both failures the message is on
        // top of the stack. Asking for exactly one result makes Lua supply nil when the chunk
        // returns nothing.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << chunk << ": " << lua_tostring(L, -1);
            lua_settop(L, top);
            return "error";
        }
        // luaL_tolstring pushes the converted text as a further stack value, so it must be copied
        // into a std::string before lua_settop drops it.
        const char* text = luaL_tolstring(L, -1, nullptr);
        std::string result = text ? text : "";
        lua_settop(L, top);
        return result;
    }

    HeadlessWindow* Window() { return static_cast<HeadlessWindow*>(GameEngine::GetGameWindow()->GetWindow()); }
    PropertySet& Preferences() { return *GameEngine::GetPreferences()->GetObject(); }

    static inline int sRefreshes = 0;
    void (*mpPreviousRefresh)(uint32_t) = nullptr;
    lua_State* L = nullptr;
};

} // namespace

TEST_F(RenderControlScriptTest, TheDelayOnlyGrowsAndDisabledRenderingSubmitsNothing) {
    // Starting from zero makes the later value come from the script alone: the first call raises
    // it to 3 and the second, with 1.9, leaves it there.
    GameEngine::SetRenderSkipCount(0);
    Run("RenderDelay(3) RenderDelay(1.9)");
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 3) << "a smaller delay never lowers it";
    EXPECT_EQ(Run("return RenderIsRendering()"), "false");
    // Each refused frame uses up one step of the delay, 3 to 2 to 1 to 0, after which rendering is
    // allowed again.
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(SubmitRenderFrame()) << "idle frame " << frame;
    EXPECT_EQ(Run("return RenderIsRendering()"), "true") << "three frames later";

    const uint64_t frames = RenderFrameManager::CurrentFrameNumber();
    const uint32_t rendered = DisplayState::Get().mRenderedFrames;
    // The disabled state takes precedence over the delay: two refused frames leave the count at 2
    // and the frame number as it was, whereas the idle frames above did count the delay down.
    Run("RenderEnable(false) RenderDelay(2)");
    EXPECT_EQ(Run("return RenderIsRendering()"), "false");
    EXPECT_FALSE(SubmitRenderFrame());
    EXPECT_FALSE(SubmitRenderFrame());
    EXPECT_EQ(RenderFrameManager::CurrentFrameNumber(), frames) << "not even an idle frame while disabled";
    EXPECT_EQ(DisplayState::Get().mRenderedFrames, rendered);
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 2) << "the delay waits for rendering to come back";
    Run("RenderEnable(true)");
    // Enabling alone would not be enough, because the delay of 2 is still waiting to be used up.
    GameEngine::SetRenderSkipCount(0);
    EXPECT_EQ(Run("return RenderIsRendering()"), "true");
}

TEST_F(RenderControlScriptTest, QualityLevelsFollowTheDeviceAndARepeatChangesNothing) {
    // The device capability decides the length of the list, so the expected text is either
    // "9:123456789" or "6:123456".
    const int levels = RenderDevice::HasCapability(6) ? 9 : 6;
    EXPECT_EQ(Run("local t = RenderGetQualityLevels() local s = '' for i, v in ipairs(t) do s = s .. v end "
                  "return #t .. ':' .. s"),
              std::to_string(levels) + ":" + std::string("123456789").substr(0, levels));
    EXPECT_EQ(Run("return RenderGetCurQualityLevel()"), "9");
    // The fraction is cut off and not rounded, so 3.7 selects level 3.
    EXPECT_EQ(Run("return RenderSetCurQualityLevel(3.7)"), "true");
    EXPECT_EQ(Run("return RenderGetCurQualityLevel()"), "3");
    EXPECT_EQ(GetEffectQualityLevel(), 1) << "levels below 7 take the lower effects";
    // The effect level is moved by hand to 0, a value that level 3 would not produce. If the
    // repeated call applied the level again, it would return to 1.
    SetEffectQualityLevel(0);
    EXPECT_EQ(Run("return RenderSetCurQualityLevel(3)"), "true") << "the current level still answers true";
    EXPECT_EQ(GetEffectQualityLevel(), 0) << "a repeat rebuilds nothing";
    EXPECT_EQ(Run("return RenderGetQualityLevel()"), "0");
    Run("RenderSetCurQualityLevel(9)");
}

// The steps build on one another: the refresh count is a running total, while script errors are
// counted per step. A repeated value and an unknown name both leave the total at 1, and only
// switching glow back on raises it to 2.
TEST_F(RenderControlScriptTest, FeaturesSwitchByNameInAnyCaseAndOnlyOnAChange) {
    ASSERT_NE(RenderFeatureTable::Get(), nullptr);
    struct Step {
        const char* call;
        bool glowOn;
        int refreshes;
        bool error;
    } steps[] = {
        {"RenderSetFeatureEnabled('GLOW', false)", false, 1, false},
        {"RenderSetFeatureEnabled('glow', false)", false, 1, false},
        {"RenderSetFeatureEnabled('sparkles', false)", false, 1, true},
        {"RenderSetFeatureEnabled('Glow', true)", true, 2, false},
    };
    for (const Step& step : steps) {
        const int errors = CountLines("ScriptError|");
        Run(step.call);
        // The tested bit is set while glow is off, hence the negation.
        EXPECT_EQ(!((RenderFeatureTable::Get()->mWords[2] >> 4) & 1u), step.glowOn) << step.call;
        EXPECT_EQ(sRefreshes, step.refreshes) << step.call;
        EXPECT_EQ(CountLines("ScriptError|") - errors, step.error ? 1 : 0) << step.call;
    }
}

TEST_F(RenderControlScriptTest, SizesAreTruncatedModesListedOnceAndTheRatioForced) {
    DisplayState& state = DisplayState::Get();
    // One call fills both the windowed and the fullscreen size, each cut to whole numbers, and
    // asks for a device reset. The fullscreen size is also written to the preferences, which is
    // why TearDown removes the key.
    Run("RenderSetScreenSize(1280.9, 720.2)");
    EXPECT_EQ(state.mWindowedSize.x, 1280.0f);
    EXPECT_EQ(state.mWindowedSize.y, 720.0f);
    EXPECT_EQ(state.mFullscreenSize.x, 1280.0f);
    EXPECT_EQ(state.mFullscreenSize.y, 720.0f);
    EXPECT_TRUE(state.mbDeviceResetPending);
    Vector2 stored;
    EXPECT_TRUE(Preferences().GetKeyValue<Vector2>(Symbol("Fullscreen Size"), stored, PropertySet::eWithParents));
    EXPECT_EQ(stored.x, 1280.0f);
    EXPECT_EQ(stored.y, 720.0f);
    SubmitRenderFrame();

    // The same size at two refresh rates comes twice from the adapter.
    Window()->SetDisplayModes({{1024, 768}, {1920, 1080}, {1024, 768}, {800, 600}});
    // The repeated 1024x768 is left out and the rest keep the order in which the adapter gave
    // them.
    EXPECT_EQ(Run("local s = '' for i, m in ipairs(RenderGetDisplayResolutions()) do s = s .. m.x .. 'x' .. m.y .. ' ' end "
                  "return s"),
              "1024x768 1920x1080 800x600 ");
    // The arguments are cut to 1920x1080 before the lookup, so this matches a listed mode, while
    // 1920x1200 matches none.
    EXPECT_EQ(Run("return TestResolution(1920.6, 1080.1)"), "true");
    EXPECT_EQ(Run("return TestResolution(1920, 1200)"), "false");
    Window()->SetDisplayModes({});
    // Without modes the script gets nil and not an empty table, so a caller has to test for it
    // before iterating.
    EXPECT_EQ(Run("return RenderGetDisplayResolutions()"), "nil");

    // All three fields start at values the call must change, so the checks below cannot pass on
    // leftovers from the screen size change.
    state.mbAspectRatioLock = false;
    state.mTargetAspectRatio = 2.0f;
    state.mbDeviceResetPending = false;
    Run("RenderForce_16_by_9_AspectRatio(false)");
    EXPECT_TRUE(state.mbAspectRatioLock) << "the argument is not used";
    EXPECT_FLOAT_EQ(state.mTargetAspectRatio, 16.0f / 9.0f);
    EXPECT_TRUE(state.mbDeviceResetPending);
    SubmitRenderFrame();

    int32_t width = 0, height = 0;
    RenderResolutionGet(width, height);
    EXPECT_EQ(Run("local r = RenderGetScreenResolution() return r.x .. 'x' .. r.y"),
              std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(Run("return RenderGetGamma()"), "0.5");
    Run("RenderSetGamma(0.75)");
    EXPECT_EQ(Run("return RenderGetGamma()"), "0.75");
    // Puts the gamma back to the 0.5 that was read before the change.
    RenderDevice::SetGamma(0.5f);
}

TEST_F(RenderControlScriptTest, AFullscreenTextureThatDoesNotLoadIsNotDrawn) {
    // Run reports a raised Lua error as a test failure, so "false" also shows that a missing
    // texture and a number in place of a name are answered quietly.
    EXPECT_EQ(Run("return RenderFullscreenTexture('missing_title.d3dtx')"), "false");
    EXPECT_EQ(Run("return RenderFullscreenTexture(12)"), "false");
    EXPECT_EQ(Run("ScreenShot('shot.png') RenderSetRebootTexture() return RenderLightmaps(true)"), "nil");
}
