// The display state: window and render resolution with the aspect-ratio lock, display modes, the windowed
// and full-screen switches with their preferences and device resets, and the per-frame render gate.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/render/RenderPreferences.h"
#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

class DisplayStateTest : public ::testing::Test {
protected:
    // The display state is shared by the whole process, so it is reset on both sides of a test:
    // nothing comes in from earlier tests and nothing is left for later ones.
    void SetUp() override { DisplayState::Reset(); }
    void TearDown() override { DisplayState::Reset(); }
};

// An engine started in this process over a headless window.
class DisplayEngineTest : public enginetest::EngineRunTest {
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
        // The user's preferences of earlier runs in this process name nothing here.
        ForgetDisplayPreferences();
        // Asked for after the preferences are forgotten, so that the window and device are set up
        // from defaults and not from what an earlier test saved.
        DisplayState::Get().mbDeviceResetPending = true;
        RenderDevice::ResetIfRequested();
        Application::PumpMessages();
    }
    void TearDown() override {
        // Before Shutdown, while the engine's preferences can still be reached.
        ForgetDisplayPreferences();
        GameEngine::SetSuspended(false);
        GameEngine::Shutdown();
        EngineRunTest::TearDown();
    }

    void ForgetDisplayPreferences() {
        for (const char* key : {"Windowed", "Window Size", "Fullscreen Size", "Game Window Position", "Background Color"})
            if (Preferences().ExistKey(Symbol(key), false)) Preferences().RemoveKey(Symbol(key));
        // Delivers the callbacks of the removals now, so they do not fire in the middle of a
        // test's own steps.
        PropertySet::FlushPendingCallbacks();
    }

    HeadlessWindow* Window() { return static_cast<HeadlessWindow*>(GameEngine::GetGameWindow()->GetWindow()); }
    // Dereferences the handle's object directly, so it may only be used between Initialize and
    // Shutdown.
    PropertySet& Preferences() { return *GameEngine::GetPreferences()->GetObject(); }
    template <class T>
    T Preference(const char* key) {
        // A missing key is reported by name and a value-initialized T is returned. ASSERT cannot
        // be used here, because it needs a function that returns void.
        T value{};
        EXPECT_TRUE(Preferences().GetKeyValue<T>(Symbol(key), value, PropertySet::eWithParents)) << key;
        return value;
    }
};

} // namespace

TEST_F(DisplayStateTest, TheLockLetterboxesAndPillarboxesTheRenderAreaAroundItsCentre) {
    // With the lock, one side is kept and the other follows from 16:9. For 1920 x 1200 the height
    // becomes 1080 and the 120 lines left over are split into 60 above and 60 below; for 801 x 600
    // the height 450.56 is cut to 450, which leaves an offset of 75. The ratio of 1366 x 768 is
    // 1.7786 against 1.7778, close enough to get no bars. A size of zero gives zeros.
    struct Case {
        int32_t width, height;
        bool lock;
        int32_t renderWidth, renderHeight, offsetX, offsetY;
    } cases[] = {
        {1920, 1080, true, 1920, 1080, 0, 0},
        {1920, 1200, true, 1920, 1080, 0, 60},   // narrower: bars above and below
        {2560, 1080, true, 1920, 1080, 320, 0},  // wider: bars left and right
        {1366, 768, true, 1366, 768, 0, 0},      // within the tolerance
        {1600, 1081, true, 1600, 900, 0, 90},    // half of 181, toward zero
        {1920, 1200, false, 1920, 1200, 0, 0},
        {801, 600, true, 801, 450, 0, 75},
        {0, 0, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each row starts from the reset state, so neither the lock nor the size of the row before
        // it has a part in the result.
        DisplayState::Reset();
        SetAspectRatioLock(c.lock);
        SetWindowResolution(c.width, c.height);
        // -1 is not an expected result in any row, so an output that was not written shows.
        int32_t w = -1, h = -1, x = -1, y = -1;
        WindowResolutionGet(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        RenderResolutionGet(w, h);
        RenderViewportOffsetGet(x, y);
        EXPECT_EQ(w, c.renderWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.renderHeight) << c.width << "x" << c.height;
        EXPECT_EQ(x, c.offsetX) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.offsetY) << c.width << "x" << c.height;
    }
}

TEST_F(DisplayStateTest, TheNormalizedViewportAndTheAspectRatio) {
    SetAspectRatioLock(true);
    SetWindowResolution(1920, 1200);
    float w = 0, h = 0, x = 0, y = 0;
    RenderViewportGetNormalized(w, h, x, y);
    EXPECT_FLOAT_EQ(w, 1.0f);
    // The render area as a share of the window: 1080 of 1200 lines is 0.9, and the 60 lines above
    // it are 0.05.
    EXPECT_FLOAT_EQ(h, 1080.0f * (1.0f / 1200.0f));
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 60.0f * (1.0f / 1200.0f));
    // The ratio is that of the render area, 1.7778, and not that of the window, which is 1.6.
    EXPECT_FLOAT_EQ(RenderAspectRatioGet(), 1920.0f / 1080.0f);
    EXPECT_FLOAT_EQ(ReferenceAspectRatioGet(), 1.7777778f);

    // A window without a size has no viewport and no ratio, rather than an infinite one.
    SetWindowResolution(0, 0);
    RenderViewportGetNormalized(w, h, x, y);
    // The four variables still hold 1, 0.9, 0 and 0.05 from above, so a zero sum shows that they
    // were written. An infinity or a NaN in one of them would also fail the comparison.
    EXPECT_EQ(w + h + x + y, 0.0f);
    EXPECT_EQ(RenderAspectRatioGet(), 0.0f);
}

TEST_F(DisplayStateTest, TheClosestDisplayModeLetsTheWidthDecideFirstAndTheLaterEqualWin) {
    // For 1000 x 700 both modes of width 1024 are 24 away, so the height decides: 768 is 68 off
    // and 600 is 100 off. For 720 x 100 the width 700 beats 640 although its height is 800 off.
    // With no modes at all the request itself comes back, cut to whole numbers.
    struct Case {
        std::vector<Vector2> modes;
        float width, height;
        float expectedWidth, expectedHeight;
    } cases[] = {
        {{{1024, 768}, {800, 600}, {1024, 600}}, 1000, 700, 1024, 768},
        {{{1024, 768}, {800, 600}, {1024, 600}}, 1024, 600, 1024, 600},
        {{{1280, 720}, {1280, 720}, {1920, 1080}}, 1280, 720, 1280, 720},
        {{{800, 600}, {800, 480}}, 2000, 500, 800, 480},
        // A later mode of a nearer width starts the height's comparison afresh.
        {{{640, 100}, {700, 900}}, 720, 100, 700, 900},
        {{}, 1234.9f, 567.2f, 1234, 567},
    };
    for (const Case& c : cases) {
        DCArray<Vector2> modes;
        for (const Vector2& mode : c.modes) modes.Push(mode);
        // The function takes the request and returns its answer through the same two variables, so
        // it works on copies and the case keeps the request for the failure messages.
        float width = c.width, height = c.height;
        FindClosestDisplayMode(modes, width, height);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST_F(DisplayStateTest, DebugColoursByKind) {
    // Several kinds share a colour, such as 1 with 6. Numbers like -1 are answered as well, with
    // opaque black, and the alpha byte is 0xFF throughout.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFFF00FF}, {6, 0xFFFF00FF}, {2, 0xFF00FF00},
                                                  {5, 0xFF0000FF}, {3, 0xFF000000}, {4, 0xFF000000}, {7, 0xFF000000},
                                                  {-1, 0xFF000000}};
    for (const auto& [kind, colour] : cases) EXPECT_EQ(DebugColorForKind(kind), colour) << kind;
}

TEST_F(DisplayStateTest, ChangesOnlyAskForAResetWhenTheyChangeSomething) {
    DisplayState& state = DisplayState::Get();
    // The steps build on one another and must stay in this order. "lock on again" asks for nothing
    // only because the step before turned the lock on, and the first size and mode steps count on
    // the values Reset leaves: 800 x 450, 1024 x 768 and full screen.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool resets;
    } steps[] = {
        {"same target", [] { SetTargetAspectRatio(1.7777778f); }, false},
        {"new target", [] { SetTargetAspectRatio(1.6f); }, true},
        {"lock on", [] { SetAspectRatioLock(true); }, true},
        {"lock on again", [] { SetAspectRatioLock(true); }, false},
        {"windowed size within 0.001", [] { SetWindowedSize(Vector2(800.0005f, 450.0f)); }, false},
        {"new windowed size", [] { SetWindowedSize(Vector2(640.0f, 360.0f)); }, true},
        {"same full-screen size", [] { SetFullscreenSize(Vector2(1024.0f, 768.0f)); }, false},
        {"new full-screen size", [] { SetFullscreenSize(Vector2(1280.0f, 720.0f)); }, true},
        {"windowed while full screen", [] { SetWindowed(false); }, false},
        {"to a window", [] { SetWindowed(true); }, true},
        {"toggle", [] { ToggleWindowed(false); }, true},
    };
    for (const Step& step : steps) {
        // Cleared before each step, since a request left over from the step before would count as
        // this one's.
        state.mbDeviceResetPending = false;
        step.change();
        EXPECT_EQ(state.mbDeviceResetPending, step.resets) << step.what;
    }
    // SetWindowed(true) went to a window and the toggle went back, so the sequence ends in full
    // screen.
    EXPECT_FALSE(IsWindowed());
    EXPECT_EQ(state.mWindowedSize.x, 640.0f);
    EXPECT_EQ(state.mFullscreenSize.y, 720.0f);
}

TEST_F(DisplayStateTest, FeatureBitsWrapAndTheClearColourFollowsGammaCorrection) {
    SetRenderFeatureFlag(3);
    // Only the low five bits of the number count: 35 lands on bit 3, which is already set, and -1
    // lands on bit 31.
    SetRenderFeatureFlag(35);
    SetRenderFeatureFlag(-1);
    EXPECT_TRUE(IsRenderFeatureFlagSet(3));
    EXPECT_TRUE(IsRenderFeatureFlagSet(31));
    EXPECT_FALSE(IsRenderFeatureFlagSet(4));
    // The mask limits the comparison to three bits, because the device may have others set. Bit 4
    // is included to show that it stays clear.
    EXPECT_EQ(RenderDevice::GetCapabilities() & ((1u << 3) | (1u << 31) | (1u << 4)), (1u << 3) | (1u << 31))
        << "the render device's capability bits";

    SetClearColorFromPreference(Color(0.5f, 0.25f, 1.0f, 0.3f));
    Color color = GetClearColor();
    EXPECT_FLOAT_EQ(color.r, 0.5f);
    // The alpha of 0.3 is not taken over; the clear colour is opaque.
    EXPECT_FLOAT_EQ(color.a, 1.0f);
    // The flag is shared by the process, so it is on for this one read only and put back before
    // the checks. The colour is converted when it is read, not when it is set: 0.5 becomes about
    // 0.218, while 1 stays 1.
    RenderPrefs::Get().mbGammaCorrect = true;
    color = GetClearColor();
    RenderPrefs::Get().mbGammaCorrect = false;
    EXPECT_NEAR(color.r, std::pow(0.5f, 2.2f), 1e-6);
    EXPECT_NEAR(color.g, std::pow(0.25f, 2.2f), 1e-6);
    EXPECT_FLOAT_EQ(color.b, 1.0f);
}

TEST_F(DisplayEngineTest, TheWindowStartsInThePreferencesModeAndSwitchesWriteThem) {
    DisplayState& state = DisplayState::Get();
    // Past the frame that applies "Windowed" again.
    for (int i = 0; i < 3; ++i) GameEngine::Loop();
    // Nothing names a mode: a window of the windowed size.
    EXPECT_TRUE(IsWindowed());
    int32_t width = 0, height = 0;
    WindowResolutionGet(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 450);
    EXPECT_FALSE(Window()->IsFullscreen());

    // Alt+Enter's switch, saved: full screen at the next frame.
    ToggleWindowed(true);
    // The preference changes at once, but the window itself only switches when the next Loop
    // carries out the pending reset.
    EXPECT_FALSE(Preference<bool>("Windowed"));
    EXPECT_TRUE(state.mbDeviceResetPending);
    GameEngine::Loop();
    EXPECT_FALSE(state.mbDeviceResetPending);
    EXPECT_TRUE(Window()->IsFullscreen());
    WindowResolutionGet(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // The game window's client rectangle is checked after a pump, which lets the window's size
    // messages through; the window resolution above was already right without one.
    Application::PumpMessages();
    EXPECT_EQ(GameEngine::GetGameWindow()->GetClientRect(), (WindowRect{0, 0, 1024, 768}));

    // Unsaved, the preference stays, and the reset that follows reads the mode from it again.
    ToggleWindowed(false);
    // The state says windowed until the reset. The reset then reads the saved false, so the
    // unsaved switch lasts only up to the next frame.
    EXPECT_TRUE(IsWindowed());
    EXPECT_FALSE(Preference<bool>("Windowed"));
    GameEngine::Loop();
    EXPECT_FALSE(IsWindowed());
    EXPECT_TRUE(Window()->IsFullscreen());

    // Unlike the unsaved toggle, this writes the preference, so the reset finds true and the
    // window stays windowed.
    SetWindowed(true);
    EXPECT_TRUE(Preference<bool>("Windowed"));
    GameEngine::Loop();
    EXPECT_FALSE(Window()->IsFullscreen());

    SetWindowedSize(Vector2(640.0f, 400.0f));
    // The size is saved at once as well; the client area follows after a Loop and a pump.
    EXPECT_EQ(Preference<Vector2>("Window Size").x, 640.0f);
    GameEngine::Loop();
    Application::PumpMessages();
    int32_t clientWidth = 0, clientHeight = 0;
    GameEngine::GetGameWindow()->GetClientSize(clientWidth, clientHeight);
    EXPECT_EQ(clientWidth, 640);
    EXPECT_EQ(clientHeight, 400);
    EXPECT_GE(CountLines("Display|Windowed, 640 x 400"), 1);
}

TEST_F(DisplayEngineTest, AFullScreenSizeWithoutAModeTakesTheClosestAndResetsTheWindowedSize) {
    Window()->SetDisplayModes({{1024, 768}, {800, 600}, {1024, 600}});
    // 1000 x 700 is not among the modes. The nearest is 1024 x 768: the width is 24 off for both
    // 1024 modes, and 768 is nearer to 700 than 600 is.
    Preferences().SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1000.0f, 700.0f), true);
    Preferences().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(640.0f, 360.0f), true);
    PropertySet::FlushPendingCallbacks();
    // Full screen is requested here, but the size is matched against the modes during the Loop
    // that follows.
    SetWindowed(false);
    GameEngine::Loop();
    // The chosen mode is written back, so the preference names a size the display has.
    const Vector2 fullscreen = Preference<Vector2>("Fullscreen Size");
    EXPECT_EQ(fullscreen.x, 1024.0f);
    EXPECT_EQ(fullscreen.y, 768.0f);
    const Vector2 windowed = Preference<Vector2>("Window Size");
    // The windowed size falls back to 800 x 450 in the same step, although the 640 x 360 given
    // above had nothing to do with the missing mode.
    EXPECT_EQ(windowed.x, 800.0f);
    EXPECT_EQ(windowed.y, 450.0f);
    int32_t width = 0, height = 0;
    WindowResolutionGet(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST_F(DisplayEngineTest, SizesAndPlacesFromThePreferencesStayOnTheDisplaysThatExist) {
    // Only left and top are filled in, since the position is all that is taken from this
    // preference; the size comes from "Window Size".
    auto Place = [](int32_t left, int32_t top) {
        Rect rect;
        rect.left = left;
        rect.top = top;
        return rect;
    };
    // Given as left, top, right and bottom, so the second display is 1280 wide and 1440 high and
    // stands to the right of the first. The largest width and height are therefore 1280 and 1440.
    // A 640 x 360 window asked for at (2500, 1400) is moved to (1920, 1080), where its far corner
    // meets (2560, 1440).
    Window()->SetDisplayBounds({{0, 0, 1280, 720}, {1280, 0, 2560, 1440}});
    struct Case {
        Vector2 size;
        Rect place;
        int32_t width, height, x, y;
    } cases[] = {
        {{800, 450}, Place(100, 100), 800, 450, 100, 100},
        {{5000, 5000}, Place(0, 0), 1280, 1440, 0, 0},       // kept to the largest display's size
        {{640, 360}, Place(-3000, 200), 640, 360, 0, 200},   // left of every display
        {{640, 360}, Place(2500, 1400), 640, 360, 1920, 1080},
        {{-5, 0}, Place(10, 10), 1, 1, 10, 10},
    };
    for (const Case& c : cases) {
        // Every case writes both preferences, so nothing from the case before it is left when the
        // reset reads them.
        Preferences().SetKeyValue<Vector2>(Symbol("Window Size"), c.size, true);
        Preferences().SetKeyValue<Rect>(Symbol("Game Window Position"), c.place, true);
        // Set directly so that a reset happens in each case, whether or not the new values would
        // ask for one.
        DisplayState::Get().mbDeviceResetPending = true;
        GameEngine::Loop();
        Application::PumpMessages();
        int32_t width = 0, height = 0;
        Window()->GetClientSize(width, height);
        EXPECT_EQ(width, c.width) << c.size.x;
        EXPECT_EQ(height, c.height) << c.size.y;
        const WindowRect rect = Window()->GetWindowRect();
        EXPECT_EQ(rect.mLeft, c.x) << c.place.left;
        EXPECT_EQ(rect.mTop, c.y) << c.place.top;
    }
}

TEST_F(DisplayEngineTest, TheRenderGateResetsSkipsAndPresentsFrames) {
    DisplayState& state = DisplayState::Get();
    HeadlessWindow* window = Window();
    Preferences().SetKeyValue<Color>(Symbol("Background Color"), Color(0.25f, 0.5f, 0.75f, 1.0f), true);
    PropertySet::FlushPendingCallbacks();
    // A call that finds a pending reset spends itself on it: it answers true but presents nothing.
    // A disabled or skipped frame answers false, and only the last step presents.
    struct Step {
        const char* what;
        bool resetPending;
        bool enabled;
        int32_t skip;
        bool answer;
        bool presents;
    } steps[] = {
        {"a reset", true, true, 0, true, false},
        {"disabled", false, false, 0, false, false},
        {"an idle frame", false, true, 2, false, false},
        {"a frame", false, true, 0, true, true},
    };
    for (const Step& step : steps) {
        state.mbDeviceResetPending = step.resetPending;
        RenderEnable(step.enabled);
        GameEngine::SetRenderSkipCount(step.skip);
        // The count goes on from earlier frames, so only the difference across the one call is
        // checked.
        const uint32_t presents = window->GetPresentCount();
        EXPECT_EQ(SubmitRenderFrame(), step.answer) << step.what;
        EXPECT_EQ(window->GetPresentCount() - presents, step.presents ? 1u : 0u) << step.what;
        EXPECT_FALSE(state.mbDeviceResetPending) << step.what;
        if (step.skip > 0) {
            // An idle call uses up one skip, here from 2 to 1. The next step sets the count itself
            // and does not rely on what remains.
            EXPECT_EQ(GameEngine::GetRenderSkipCount(), step.skip - 1) << step.what;
        }
    }
    RenderEnable(true);
    EXPECT_TRUE(RenderIsRendering());
    // Rendering is still enabled at this point, so the skip count alone makes the answer false.
    GameEngine::SetRenderSkipCount(1);
    EXPECT_FALSE(RenderIsRendering()) << "while frames are skipped";
    GameEngine::SetRenderSkipCount(0);
    // The frame went through the device's back buffer: eight bits a channel.
    float r = 0, g = 0, b = 0;
    window->GetLastClearColor(r, g, b);
    // One step of an 8-bit channel is allowed: 0.25 is 63.75 of 255, which has no exact value, and
    // 64 would come back as about 0.251.
    EXPECT_NEAR(r, 0.25f, 1.0f / 255.0f);
    EXPECT_NEAR(g, 0.5f, 1.0f / 255.0f);
    EXPECT_NEAR(b, 0.75f, 1.0f / 255.0f);

    // A frame rendered from inside a frame render renders nothing.
    state.mRenderReentry = 1;
    const uint32_t presents = window->GetPresentCount();
    EXPECT_FALSE(SubmitRenderFrame());
    EXPECT_EQ(window->GetPresentCount(), presents);
    // The refused call leaves the counter at 1, so it does not undo the mark of the outer frame it
    // was called from.
    EXPECT_EQ(state.mRenderReentry, 1);
    // Put back by hand, because no outer frame is running here and later frames would be refused.
    state.mRenderReentry = 0;
}

TEST_F(DisplayEngineTest, AClearedLoadingCallStopsAtTheNextDrawnFrameNotAtAnIdleOne) {
    RenderEnable(true);
    ObjectCache::SetLoadingCall("ShowSpinner()");
    ObjectCache::SetLoadingCall("");
    // One skip makes the first submit below idle and the second one drawn, with no other change
    // between them.
    GameEngine::SetRenderSkipCount(1);
    EXPECT_FALSE(SubmitRenderFrame());
    // Clearing does not take effect at once: the call is still there after the idle frame and goes
    // only with the drawn one.
    EXPECT_TRUE(ObjectCache::HasLoadingCall()) << "an idle frame draws nothing";
    EXPECT_TRUE(SubmitRenderFrame());
    EXPECT_FALSE(ObjectCache::HasLoadingCall());
    ObjectCache::SetLoadingCall("Next()");
    EXPECT_EQ(ObjectCache::GetLoadingCall(), "Next()") << "a text set after the clear is the current one at once";
    // Takes effect without waiting for a frame, so no loading call is left over for the next test.
    ObjectCache::ClearLoadingCall();
}

TEST_F(DisplayEngineTest, RenderPreferencesKeepTheirFlagsAndGoAtShutdown) {
    RenderPrefs& prefs = RenderPrefs::Get();
    EXPECT_TRUE(prefs.mbRegistered) << "registered by graphics start-up";
    // The pointer to member ties a preference key to the flag it controls, so one loop can check
    // and later restore them.
    struct Case {
        const char* key;
        bool RenderPrefs::*flag;
    } cases[] = {{"Legacy Light Limits", &RenderPrefs::mbLegacyLightLimits},
                 {"Extended Specular", &RenderPrefs::mbExtendedSpecular},
                 {"Force Load Full Textures", &RenderPrefs::mbForceLoadFullTextures},
                 {"Enable Brush Outline", &RenderPrefs::mbEnableBrushOutline},
                 {"Gamma Correct", &RenderPrefs::mbGammaCorrect}};
    for (const Case& c : cases) {
        // The opposite of the current value is written, so the flag has to change whatever it
        // started as.
        const bool before = prefs.*c.flag;
        Preferences().SetKeyValue<bool>(Symbol(c.key), !before, true);
        // The flag is changed by a callback, which runs at this flush and not at the write.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(prefs.*c.flag, !before) << c.key;
    }
    RenderPrefs::Unregister();
    EXPECT_FALSE(prefs.mbRegistered);
    Preferences().SetKeyValue<bool>(Symbol("Extended Specular"), false, true);
    PropertySet::FlushPendingCallbacks();
    // The loop switched this flag from false to true. The preference now says false, so the flag
    // staying true shows that the callback was removed.
    EXPECT_TRUE(prefs.mbExtendedSpecular) << "no callback is left";
    // Put back for the engines of the next tests.
    for (const Case& c : cases) {
        // Removing the keys no longer reaches the flags once the callbacks are gone, so the flags
        // are cleared by hand as well.
        Preferences().RemoveKey(Symbol(c.key));
        prefs.*c.flag = false;
    }
}
