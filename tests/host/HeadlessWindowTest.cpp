/*
 * Drives a window that has no screen behind it and checks the behaviour callers may rely on, then
 * checks how a backend is chosen from the environment. Most tests follow one path: a call or
 * PushEvent queues an event, PollEvent delivers it, and only then do the window's answers about
 * size, activation, keys and pointer change. For that reason the tests empty the queue before
 * reading such state. Several end by destroying the window and checking that later calls are
 * refused or have no effect. The last test covers the choice between the headless and SDL
 * backends, which depends on two environment variables and a flag.
 */
#include "Host/window/HeadlessWindow.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Polls until the queue reports nothing more. Polling also applies each event to the window, so
// callers use this for its effect on the window even when they drop the returned list. One full
// call is what the frame count test treats as a pass.
std::vector<WindowEvent> Drain(Window& window) {
    std::vector<WindowEvent> events;
    WindowEvent event;
    while (window.PollEvent(event)) events.push_back(event);
    return events;
}

// Sets only the kind and the key; the other fields keep the defaults of WindowEvent.
WindowEvent Key(WindowEvent::eKind kind, int32_t key) {
    WindowEvent event;
    event.mKind = kind;
    event.mKey = key;
    return event;
}

} // namespace

TEST(HeadlessWindow, TheFactoryMakesAHiddenWindowThatShowingActivates) {
    ASSERT_TRUE(Window::IsBackendAvailable(Window::eBackend_Headless));
    Window::Settings settings;
    settings.mTitle = "Sample";
    settings.mWidth = 640;
    settings.mHeight = 360;
    std::unique_ptr<Window> window = Window::Create(Window::eBackend_Headless, settings);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->Exists());
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(window->IsActive());
    EXPECT_EQ(window->GetTitle(), "Sample");
    int32_t width = 0, height = 0;
    window->GetClientSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);

    window->Show();
    EXPECT_TRUE(window->IsVisible());
    // Showing makes the window visible at once, but activation travels as an event, so IsActive is
    // checked only after this drain. The exact count of one also catches a stray size or duplicate
    // activation event.
    const std::vector<WindowEvent> events = Drain(*window);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mKind, WindowEvent::eActivate);
    EXPECT_TRUE(events[0].mbActive);
    EXPECT_EQ(events[0].mpWindow, window.get());
    EXPECT_TRUE(window->IsActive());

    // Unlike activation, losing it through Hide needs no delivery: nothing is polled between this
    // call and the two checks.
    window->Hide();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(window->IsActive());
}

TEST(HeadlessWindow, EventsArriveInOrderAndActivationAndSizeChangeTheWindowWhenDelivered) {
    HeadlessWindow window{Window::Settings{}};
    window.Show();
    // Delivers the activation queued by Show, so the window starts out active and the queue holds
    // just the four events pushed below.
    Drain(window);

    WindowEvent deactivate;
    deactivate.mKind = WindowEvent::eActivate;
    deactivate.mbActive = false;
    WindowEvent size;
    size.mKind = WindowEvent::eSize;
    size.mWidth = 1280;
    size.mHeight = 720;
    // The two key events bracket the state changes, so a queue that reordered events by kind would
    // fail the polls below.
    ASSERT_TRUE(window.PushEvent(Key(WindowEvent::eKeyDown, 65)));
    ASSERT_TRUE(window.PushEvent(deactivate));
    ASSERT_TRUE(window.PushEvent(size));
    ASSERT_TRUE(window.PushEvent(Key(WindowEvent::eKeyUp, 65)));

    // Queued, not yet delivered: the window still answers as before.
    EXPECT_TRUE(window.IsActive());

    // Events are polled one at a time instead of drained, so each state can be checked right after
    // the event that changes it, before the next one is delivered.
    WindowEvent event;
    ASSERT_TRUE(window.PollEvent(event));
    EXPECT_EQ(event.mKind, WindowEvent::eKeyDown);
    ASSERT_TRUE(window.PollEvent(event));
    EXPECT_EQ(event.mKind, WindowEvent::eActivate);
    EXPECT_FALSE(window.IsActive());
    ASSERT_TRUE(window.PollEvent(event));
    EXPECT_EQ(event.mKind, WindowEvent::eSize);
    int32_t width = 0, height = 0;
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    ASSERT_TRUE(window.PollEvent(event));
    EXPECT_EQ(event.mKind, WindowEvent::eKeyUp);
    EXPECT_EQ(event.mKey, 65);
    EXPECT_FALSE(window.PollEvent(event));
}

TEST(HeadlessWindow, AsksToBeClosedOnceOnThePassThatCompletesTheFrameCount) {
    for (uint32_t frames : {1u, 2u, 5u}) {
        Window::Settings settings;
        settings.mCloseAfterFrames = frames;
        HeadlessWindow window(settings);
        std::vector<uint32_t> closedOnPass;
        // Runs three passes beyond the frame count so that a repeated request would be seen. With
        // 2 frames the passes are 1 to 5, and closedOnPass must end up as just {2}.
        for (uint32_t pass = 1; pass <= frames + 3; ++pass) {
            // Queued input does not count as a frame: only a pass that empties the queue does.
            window.PushEvent(Key(WindowEvent::eKeyDown, 32));
            for (const WindowEvent& event : Drain(window))
                if (event.mKind == WindowEvent::eClose) closedOnPass.push_back(pass);
        }
        // An assertion rather than an expectation, because the next line reads element 0 and would
        // be out of range on an empty list.
        ASSERT_EQ(closedOnPass.size(), 1u) << frames;
        EXPECT_EQ(closedOnPass[0], frames);
        EXPECT_TRUE(window.Exists()) << "asking to close closes nothing";
    }
}

TEST(HeadlessWindow, ADestroyedWindowHasNoQueueAndNeverBlocksAWait) {
    Window::Settings settings;
    // With a count of 1, the first poll that finds the queue empty would ask to close. This gives
    // the poll after Destroy something it must hold back.
    settings.mCloseAfterFrames = 1;
    HeadlessWindow window(settings);
    window.Show();
    window.PushEvent(Key(WindowEvent::eKeyDown, 13));
    // Activation and a key are already queued here, so neither wait has to block for input; the
    // counter shows that both calls were made.
    window.WaitEvent();
    window.WaitEvent();
    EXPECT_EQ(window.GetWaitCount(), 2u);

    window.Destroy();
    EXPECT_FALSE(window.Exists());
    EXPECT_FALSE(window.IsVisible());
    EXPECT_FALSE(window.IsActive());
    EXPECT_EQ(window.GetQueuedCount(), 0u);
    EXPECT_FALSE(window.PushEvent(Key(WindowEvent::eKeyDown, 13)));
    EXPECT_FALSE(window.SetClientSize(100, 100));
    WindowEvent event;
    EXPECT_FALSE(window.PollEvent(event)) << "not even the close request of its frame count";
    window.Show();
    EXPECT_FALSE(window.IsVisible());
}

TEST(HeadlessWindow, SizesThatAreNotPositiveAreRefused) {
    HeadlessWindow window{Window::Settings{}};
    // Only the first element names its type; the braced pairs after it convert to the type deduced
    // from that one. Zero is refused as well as negative, in either dimension.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}}) EXPECT_FALSE(window.SetClientSize(w, h)) << w << "x" << h;
    EXPECT_TRUE(window.SetClientSize(320, 200));
    int32_t width = 0, height = 0;
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
}

TEST(HeadlessWindow, FullScreenTakesTheDisplaysNearestModeAndWindowedKeepsThePlace) {
    HeadlessWindow window{Window::Settings{}};
    window.SetDisplayModes({{1024, 768}, {800, 600}, {1024, 600}});
    window.SetDisplayBounds({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
    ASSERT_TRUE(window.SetPosition(1100, 50));
    // Right and bottom are position plus size: 1100 + 800 and 50 + 450, which makes the default
    // window size 800 by 450.
    EXPECT_EQ(window.GetWindowRect(), (WindowRect{1100, 50, 1900, 500}));
    EXPECT_EQ(window.GetDisplayBounds().size(), 2u);

    struct Case {
        int32_t width, height;
        int32_t expectedWidth, expectedHeight;
    } cases[] = {{1024, 600, 1024, 600}, {1000, 700, 1024, 768}, {640, 480, 800, 600}, {4000, 3000, 1024, 768}};
    // The requests need not match a mode. For 1000x700, the mode 1024x768 is off by 24 and 68
    // while 1024x600 is off by 24 and 100, so the former is expected. A request larger than every
    // mode, 4000x3000, gets the largest. From the second case on, the window is already full
    // screen when the call is made.
    for (const Case& c : cases) {
        ASSERT_TRUE(window.SetFullscreen(true, c.width, c.height));
        EXPECT_TRUE(window.IsFullscreen());
        // Size events take effect on delivery, so the queue is emptied before the client size is
        // read.
        Drain(window);
        int32_t width = 0, height = 0;
        window.GetClientSize(width, height);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(window.GetWindowRect().mLeft, 0) << "full screen is at the display's corner";
    }
    ASSERT_TRUE(window.SetFullscreen(false, 0, 0));
    EXPECT_FALSE(window.IsFullscreen());
    window.Destroy();
    EXPECT_FALSE(window.SetFullscreen(true, 1024, 768));
    EXPECT_FALSE(window.SetPosition(0, 0));
}

TEST(HeadlessWindow, KeysAndButtonsAreDownAsTheDeliveredEventsSayUntilActivationIsLost) {
    HeadlessWindow window{Window::Settings{}};
    window.Show();
    Drain(window);
    auto button = [](WindowEvent::eKind kind, int32_t which) {
        WindowEvent event;
        event.mKind = kind;
        event.mButton = which;
        return event;
    };
    // Steps build on each other: each list is the whole set held down so far, not just the change.
    // A mouse button shares the numbering of virtual keys, and a double click counts as a press.
    struct Step {
        WindowEvent event;
        std::vector<int32_t> down; // virtual keys down after it is delivered
    } steps[] = {
        {Key(WindowEvent::eKeyDown, 65), {65}},
        {Key(WindowEvent::eKeyDown, 16), {16, 65}},
        {button(WindowEvent::eMouseButtonDown, WindowEvent::eButtonRight), {2, 16, 65}},
        {Key(WindowEvent::eKeyUp, 65), {2, 16}},
        {button(WindowEvent::eMouseDoubleClick, WindowEvent::eButtonLeft), {1, 2, 16}},
        {button(WindowEvent::eMouseButtonUp, WindowEvent::eButtonLeft), {2, 16}},
        {[] {
             // Losing activation must release 2 and 16 together, although no release event arrives
             // for either.
             WindowEvent e;
             e.mKind = WindowEvent::eActivate;
             e.mbActive = false;
             return e;
         }(),
         {}},
    };
    // Besides the keys used in the steps, this holds 4, which is never pressed, and 0, -3 and 300,
    // which must read as up instead of failing.
    const int32_t probes[] = {1, 2, 4, 16, 65, 0, -3, 300};
    for (const Step& step : steps) {
        window.PushEvent(step.event);
        WindowEvent event;
        // A single poll is enough: the queue was drained after Show, so it holds only the event
        // pushed for this step.
        ASSERT_TRUE(window.PollEvent(event));
        for (int32_t probe : probes) {
            const bool expected = std::find(step.down.begin(), step.down.end(), probe) != step.down.end();
            EXPECT_EQ(window.IsVirtualKeyDown(probe), expected) << "key " << probe << " after event " << step.event.mKind;
        }
    }
}

TEST(HeadlessWindow, PointerEventsPlaceThePointerAndAClipKeepsItInside) {
    HeadlessWindow window{Window::Settings{}};
    int32_t x = -1, y = -1;
    EXPECT_FALSE(window.GetCursorPosition(x, y)) << "unknown before any pointer event";
    WindowEvent move;
    move.mKind = WindowEvent::eMouseMove;
    move.mX = 120;
    move.mY = 45;
    window.PushEvent(move);
    Drain(window);
    ASSERT_TRUE(window.GetCursorPosition(x, y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 45);

    // Left and top belong to the clip, right and bottom do not. Moving to (500, -5) therefore
    // gives x = 110 - 1 = 109 and y = 20.
    const WindowRect clip{10, 20, 110, 70};
    window.ClipCursor(&clip);
    ASSERT_TRUE(window.GetCursorClip().has_value());
    window.SetCursorPosition(500, -5);
    ASSERT_TRUE(window.GetCursorPosition(x, y));
    EXPECT_EQ(x, 109);
    EXPECT_EQ(y, 20);
    // A null rectangle lifts the clip. The same move then keeps its coordinates unchanged, even
    // the negative one.
    window.ClipCursor(nullptr);
    window.SetCursorPosition(500, -5);
    window.GetCursorPosition(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, -5);

    window.SetCapture(true);
    EXPECT_TRUE(window.IsCaptured());
    window.Destroy();
    EXPECT_FALSE(window.IsCaptured());
    EXPECT_FALSE(window.GetCursorPosition(x, y));
}

TEST(HeadlessWindow, PresentingCountsFramesOfTheirColourWhileTheWindowExists) {
    HeadlessWindow window{Window::Settings{}};
    window.PresentClear(0.25f, 0.5f, 1.0f);
    window.PresentClear(0.0f, 0.0f, 0.0f);
    window.PresentClear(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(window.GetPresentCount(), 3u);
    float r = 0, g = 0, b = 0;
    window.GetLastClearColor(r, g, b);
    EXPECT_FLOAT_EQ(r, 0.1f);
    EXPECT_FLOAT_EQ(g, 0.2f);
    EXPECT_FLOAT_EQ(b, 0.3f);
    window.Destroy();
    // Presenting to a destroyed window must leave the count at 3.
    window.PresentClear(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(window.GetPresentCount(), 3u);
}

TEST(Window, TheBackendIsTheRealOneOnlyWhenADisplayIsNamedAndNoScreenWasNotAskedFor) {
    struct Case {
        const char* display;
        const char* wayland;
        bool headless;
        Window::eBackend expected;
    } cases[] = {
        {nullptr, nullptr, false, Window::eBackend_Headless}, {"", "", false, Window::eBackend_Headless},
        {":5", nullptr, false, Window::eBackend_Sdl},         {nullptr, "wayland-0", false, Window::eBackend_Sdl},
        {":5", "wayland-0", true, Window::eBackend_Headless},
    };
    for (const Case& c : cases) {
        // Each row sets or clears both variables, so the display of the machine running the tests
        // cannot decide the outcome. A null in the table means unset, which must give the same
        // result as an empty string.
        testsupport::ScopedEnvironment environment;
        if (c.display) environment.Set("DISPLAY", c.display); else environment.Clear("DISPLAY");
        if (c.wayland) environment.Set("WAYLAND_DISPLAY", c.wayland); else environment.Clear("WAYLAND_DISPLAY");
        EXPECT_EQ(Window::ChooseBackend(c.headless), c.expected) << (c.display ? c.display : "-") << " " << c.headless;
        // Available and chosen differ: with the flag set, headless is chosen although SDL could
        // run. The last operand relies on the only row with that flag also naming a display; a row
        // with the flag and no display would need another expectation.
        EXPECT_EQ(Window::IsBackendAvailable(Window::eBackend_Sdl), c.expected == Window::eBackend_Sdl || c.headless);
    }
    testsupport::ScopedEnvironment none;
    none.Clear("DISPLAY");
    none.Clear("WAYLAND_DISPLAY");
    // Without a display, creation reports failure by a null result and puts the reason in this
    // string.
    std::string error;
    EXPECT_EQ(Window::Create(Window::eBackend_Sdl, Window::Settings{}, &error), nullptr);
    EXPECT_NE(error.find("no display"), std::string::npos) << error;
}
