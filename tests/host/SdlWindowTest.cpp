// The real window backend on a private X server: what the desktop tells becomes the window's events (keys
// as virtual keys with their flags, the pointer, double clicks, the wheel, size, activation, the end of a
// resize), and the window does what it is asked (size, place, full screen, display modes, presenting).

#include "Host/gfx/GfxOpenGLDevice.h"
#include "Host/window/SdlKeys.h"
#include "Host/window/SdlWindow.h"
#include "support/ScopedEnvironment.h"
#include "support/XvfbDisplay.h"

#include <SDL2/SDL_keycode.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The desktop bus library, which SDL loads to talk to the desktop, keeps allocations of a connection it
// could not make once SDL unloads it, and Mesa's drivers keep what they made for the process's life; the
// leak checker is told (the sanitizer runtime's own hook).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n";
}

namespace {

using Events = std::vector<WindowEvent>;

// Takes events until one matches (or the time is up); answers everything taken. The default time is only a
// watchdog: an expected event ends the wait as soon as it comes, however slow a loaded machine makes the
// desktop.
Events TakeUntil(Window& window, const std::function<bool(const WindowEvent&)>& match, int timeoutMs = 60000) {
    Events events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        WindowEvent event;
        bool found = false;
        while (window.PollEvent(event)) {
            events.push_back(event);
            if (match(event)) found = true;
        }
        if (found) return events;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return events;
}

bool Has(const Events& events, WindowEvent::eKind kind) {
    for (const WindowEvent& event : events)
        if (event.mKind == kind) return true;
    return false;
}

// The button and key events only, as "kind:key-or-button" texts.
std::vector<std::string> InputOf(const Events& events) {
    std::vector<std::string> texts;
    for (const WindowEvent& event : events) {
        switch (event.mKind) {
        case WindowEvent::eKeyDown: texts.push_back("down:" + std::to_string(event.mKey) + (event.mbSystemKey ? "s" : "")); break;
        case WindowEvent::eKeyUp: texts.push_back("up:" + std::to_string(event.mKey) + (event.mbSystemKey ? "s" : "")); break;
        case WindowEvent::eMouseButtonDown: texts.push_back("press:" + std::to_string(event.mButton)); break;
        case WindowEvent::eMouseButtonUp: texts.push_back("release:" + std::to_string(event.mButton)); break;
        case WindowEvent::eMouseDoubleClick: texts.push_back("double:" + std::to_string(event.mButton)); break;
        case WindowEvent::eMouseWheel: texts.push_back("wheel:" + std::to_string(event.mWheel)); break;
        default: break;
        }
    }
    return texts;
}

// One X server for the whole suite: SDL keeps its connection to the display it started on.
class SdlWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { spDisplay = new testsupport::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete spDisplay;
        spDisplay = nullptr;
    }

    void SetUp() override {
        if (!mDisplay.Ok()) GTEST_SKIP() << "no X server for the real window: " << mDisplay.Reason();
        mEnvironment.Set("DISPLAY", mDisplay.Name());
        mEnvironment.Clear("WAYLAND_DISPLAY");
        Window::Settings settings;
        settings.mTitle = "Sdl Window Test";
        settings.mX = 30;
        settings.mY = 40;
        settings.mWidth = 400;
        settings.mHeight = 300;
        std::string error;
        std::unique_ptr<Window> window = Window::Create(Window::eBackend_Sdl, settings, &error);
        ASSERT_TRUE(window) << error;
        mpWindow = std::move(window);
        mpWindow->Show();
        mId = mDisplay.FindWindow("Sdl Window Test");
        ASSERT_FALSE(mId.empty());
        ASSERT_EQ(mDisplay.Xdotool({"windowfocus", "--sync", mId}), 0);
        TakeUntil(*mpWindow, [](const WindowEvent& e) { return e.mKind == WindowEvent::eActivate && e.mbActive; });
        ASSERT_TRUE(mpWindow->IsActive());
    }
    void TearDown() override { mpWindow.reset(); }

    static inline testsupport::XvfbDisplay* spDisplay = nullptr;
    const testsupport::XvfbDisplay& mDisplay = *spDisplay;
    testsupport::ScopedEnvironment mEnvironment;
    std::unique_ptr<Window> mpWindow;
    std::string mId;
};

} // namespace

TEST(SdlKeys, SdlKeyCodesBecomeTheVirtualKeysOfTheOneTable) {
    struct Case {
        int32_t sdl;
        int32_t virtualKey;
    } cases[] = {
        {SDLK_a, 65},           {SDLK_z, 90},        {SDLK_0, 48},          {SDLK_9, 57},
        {SDLK_RETURN, 13},      {SDLK_ESCAPE, 27},   {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},
        {SDLK_SPACE, 32},       {SDLK_DELETE, 46},   {SDLK_F1, 112},        {SDLK_F12, 123},
        {SDLK_F13, 124},        {SDLK_KP_0, 96},     {SDLK_KP_7, 103},      {SDLK_KP_MULTIPLY, 106},
        {SDLK_KP_ENTER, 13},    {SDLK_LEFT, 37},     {SDLK_UP, 38},         {SDLK_RIGHT, 39},
        {SDLK_DOWN, 40},        {SDLK_PAGEUP, 33},   {SDLK_HOME, 36},       {SDLK_INSERT, 45},
        {SDLK_LSHIFT, 16},      {SDLK_RSHIFT, 16},   {SDLK_LCTRL, 17},      {SDLK_RALT, 18},
        {SDLK_LGUI, 91},        {SDLK_SEMICOLON, 186}, {SDLK_MINUS, 189},   {SDLK_BACKQUOTE, 192},
        {SDLK_CAPSLOCK, 20},    {SDLK_NUMLOCKCLEAR, 144}, {SDLK_PAUSE, 19}, {SDLK_APPLICATION, 93},
        {SDLK_MODE, 0},         {SDLK_AUDIONEXT, 0}, {0, 0},                {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SdlKeycodeToVirtualKey(c.sdl), c.virtualKey) << c.sdl;
}

TEST_F(SdlWindowTest, KeysArriveAsVirtualKeysAndAltCombinationsAsTheDesktopsOwn) {
    ASSERT_EQ(mDisplay.Xdotool({"key", "--delay", "20", "q", "Return", "F5", "alt+Return"}), 0);
    const Events events = TakeUntil(*mpWindow, [](const WindowEvent& e) {
        return e.mKind == WindowEvent::eKeyUp && e.mKey == 18;
    });
    std::vector<std::string> input = InputOf(events);
    ASSERT_GE(input.size(), 8u);
    // How the two releases of Alt+Return interleave is the sender's business; whatever goes up while Alt
    // is held is the desktop's, like the two presses.
    const std::vector<std::string> expected = {"down:81", "up:81",  "down:13",  "up:13",
                                               "down:116", "up:116", "down:18s", "down:13s"};
    EXPECT_EQ(std::vector<std::string>(input.begin(), input.begin() + 8), expected);
    EXPECT_TRUE(input.back() == "up:18s" || input.back() == "up:13") << input.back();
    EXPECT_FALSE(mpWindow->IsVirtualKeyDown(81));
    EXPECT_FALSE(mpWindow->IsVirtualKeyDown(18));

    ASSERT_EQ(mDisplay.Xdotool({"keydown", "shift"}), 0);
    TakeUntil(*mpWindow, [](const WindowEvent& e) { return e.mKind == WindowEvent::eKeyDown && e.mKey == 16; });
    EXPECT_TRUE(mpWindow->IsVirtualKeyDown(16));
    ASSERT_EQ(mDisplay.Xdotool({"keyup", "shift"}), 0);
    TakeUntil(*mpWindow, [](const WindowEvent& e) { return e.mKind == WindowEvent::eKeyUp && e.mKey == 16; });
    EXPECT_FALSE(mpWindow->IsVirtualKeyDown(16));
}

TEST_F(SdlWindowTest, ThePointerItsButtonsDoubleClicksAndTheWheel) {
    ASSERT_EQ(mDisplay.Xdotool({"mousemove", "--window", mId, "120", "80"}), 0);
    Events events = TakeUntil(*mpWindow, [](const WindowEvent& e) {
        return e.mKind == WindowEvent::eMouseMove && e.mX == 120 && e.mY == 80;
    });
    ASSERT_TRUE(Has(events, WindowEvent::eMouseMove));
    int32_t x = 0, y = 0;
    ASSERT_TRUE(mpWindow->GetCursorPosition(x, y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);

    ASSERT_EQ(mDisplay.Xdotool({"click", "--repeat", "2", "--delay", "60", "1"}), 0);
    ASSERT_EQ(mDisplay.Xdotool({"click", "3"}), 0);
    ASSERT_EQ(mDisplay.Xdotool({"click", "4"}), 0);
    ASSERT_EQ(mDisplay.Xdotool({"click", "5"}), 0);
    events = TakeUntil(*mpWindow, [](const WindowEvent& e) { return e.mKind == WindowEvent::eMouseWheel && e.mWheel < 0; });
    const std::vector<std::string> expected = {"press:0",   "release:0", "double:0", "release:0",
                                               "press:1",   "release:1", "wheel:1",  "wheel:-1"};
    EXPECT_EQ(InputOf(events), expected);
    for (const WindowEvent& event : events)
        if (event.mKind == WindowEvent::eMouseButtonDown) {
            EXPECT_EQ(event.mX, 120);
            EXPECT_EQ(event.mY, 80);
        }
}

TEST_F(SdlWindowTest, AResizeIsToldAndItsEndFollowsOnceTheWindowIsStill) {
    ASSERT_EQ(mDisplay.Xdotool({"windowsize", mId, "500", "260"}), 0);
    const auto start = std::chrono::steady_clock::now();
    const Events events = TakeUntil(*mpWindow, [](const WindowEvent& e) { return e.mKind == WindowEvent::eMoveSizeEnd; });
    const auto waited = std::chrono::steady_clock::now() - start;
    bool sized = false;
    for (const WindowEvent& event : events)
        if (event.mKind == WindowEvent::eSize && event.mWidth == 500 && event.mHeight == 260) sized = true;
    EXPECT_TRUE(sized);
    ASSERT_TRUE(Has(events, WindowEvent::eMoveSizeEnd));
    EXPECT_GE(waited, std::chrono::milliseconds(SdlWindow::kMoveSizeSettleMs / 2));
    int32_t width = 0, height = 0;
    mpWindow->GetClientSize(width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 260);
}

TEST_F(SdlWindowTest, DisplaysModesPlacesFullScreenAndFrames) {
    const std::vector<WindowRect> displays = mpWindow->GetDisplayBounds();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0], (WindowRect{0, 0, 1280, 1024}));
    const std::vector<WindowDisplayMode> modes = mpWindow->GetDisplayModes();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), (WindowDisplayMode{1280, 1024}));

    // A place the program gives is no move of the user's: nothing is told, the window is simply there.
    ASSERT_TRUE(mpWindow->SetPosition(200, 150));
    TakeUntil(*mpWindow, [](const WindowEvent&) { return false; }, 200);
    const WindowRect rect = mpWindow->GetWindowRect();
    EXPECT_EQ(rect.mLeft, 200);
    EXPECT_EQ(rect.mTop, 150);

    ASSERT_TRUE(mpWindow->SetFullscreen(true, 1280, 1024));
    EXPECT_TRUE(mpWindow->IsFullscreen());
    ASSERT_TRUE(mpWindow->SetFullscreen(false, 0, 0));
    EXPECT_FALSE(mpWindow->IsFullscreen());

    const uint32_t before = mpWindow->GetPresentCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) mpWindow->PresentClear(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(mpWindow->GetPresentCount(), before + 4);
    // Frames are paced by the display's refresh (Xvfb reports none: 60 a second).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST_F(SdlWindowTest, ADestroyedWindowAnswersAsNone) {
    mpWindow->Destroy();
    EXPECT_FALSE(mpWindow->Exists());
    EXPECT_FALSE(mpWindow->IsVisible());
    EXPECT_FALSE(mpWindow->IsActive());
    WindowEvent event;
    EXPECT_FALSE(mpWindow->PollEvent(event));
    EXPECT_FALSE(mpWindow->SetClientSize(100, 100));
    EXPECT_FALSE(mpWindow->SetFullscreen(true, 640, 480));
    int32_t x = 0, y = 0;
    EXPECT_FALSE(mpWindow->GetCursorPosition(x, y));
    mpWindow->WaitEvent();
}

// The OpenGL device in a real window: it draws into its own framebuffer with rows from the top and flips
// once into the window when presenting.
TEST_F(SdlWindowTest, TheOpenGLDeviceDrawsInAWindowMadeForItAndFlipsOnceWhenPresenting) {
    Window::Settings settings;
    settings.mTitle = "Sdl OpenGL Test";
    settings.mWidth = 64;
    settings.mHeight = 32;
    settings.mbOpenGL = true;
    std::string error;
    std::unique_ptr<Window> window = Window::Create(Window::eBackend_Sdl, settings, &error);
    ASSERT_TRUE(window) << error;
    window->Show();
    GfxStartSettings start;
    start.mpWindow = window.get();
    std::unique_ptr<GfxDevice> device = GfxDevice::Create(eGfxBackend_OpenGL, start, &error);
    ASSERT_TRUE(device) << error;
    EXPECT_FALSE(device->GetRendererName().empty());
    GfxPresentParams params;
    params.mWidth = 64;
    params.mHeight = 32;
    ASSERT_EQ(device->CreateDevice(params, 0x56), eGfxResult_Ok);
    // Red on the top rows, blue below.
    device->SetViewport(GfxViewport{0, 0, 64, 16, 0.0f, 1.0f});
    device->Clear(eGfxClear_Target, 0xFFFF0000u, 1.0f, 0);
    device->SetViewport(GfxViewport{0, 16, 64, 16, 0.0f, 1.0f});
    device->Clear(eGfxClear_Target, 0xFF0000FFu, 1.0f, 0);
    GfxImage image;
    ASSERT_TRUE(device->ReadBackBuffer(image));
    EXPECT_EQ(image.Pixel(32, 2)[0], 255) << "the back buffer keeps rows from the top";
    ASSERT_EQ(device->Present(), eGfxResult_Ok);
    // What went to the window: OpenGL's rows count from the bottom, so the top is its last row. (The software
    // rasteriser keeps the window's drawing buffer as it was swapped; the X server's copy is not readable
    // before the window is mapped.)
    uint8_t top[4] = {}, bottom[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(32, 29, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
    glReadPixels(32, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    EXPECT_NEAR(top[0], 255, 8);
    EXPECT_NEAR(top[2], 0, 8);
    EXPECT_NEAR(bottom[0], 0, 8);
    EXPECT_NEAR(bottom[2], 255, 8);
    device->ReleaseDevice();
    device.reset();
    window->Destroy();
}
