#include "Host/window/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<WindowEvent> Drain(Window& window) {
    std::vector<WindowEvent> events;
    WindowEvent event;
    while (window.PollEvent(event)) events.push_back(event);
    return events;
}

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
    const std::vector<WindowEvent> events = Drain(*window);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mKind, WindowEvent::eActivate);
    EXPECT_TRUE(events[0].mbActive);
    EXPECT_EQ(events[0].mpWindow, window.get());
    EXPECT_TRUE(window->IsActive());

    window->Hide();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(window->IsActive());
}

TEST(HeadlessWindow, EventsArriveInOrderAndActivationAndSizeChangeTheWindowWhenDelivered) {
    HeadlessWindow window{Window::Settings{}};
    window.Show();
    Drain(window);

    WindowEvent deactivate;
    deactivate.mKind = WindowEvent::eActivate;
    deactivate.mbActive = false;
    WindowEvent size;
    size.mKind = WindowEvent::eSize;
    size.mWidth = 1280;
    size.mHeight = 720;
    ASSERT_TRUE(window.PushEvent(Key(WindowEvent::eKeyDown, 65)));
    ASSERT_TRUE(window.PushEvent(deactivate));
    ASSERT_TRUE(window.PushEvent(size));
    ASSERT_TRUE(window.PushEvent(Key(WindowEvent::eKeyUp, 65)));

    // Queued, not yet delivered: the window still answers as before.
    EXPECT_TRUE(window.IsActive());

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
        for (uint32_t pass = 1; pass <= frames + 3; ++pass) {
            // Queued input does not count as a frame: only a pass that empties the queue does.
            window.PushEvent(Key(WindowEvent::eKeyDown, 32));
            for (const WindowEvent& event : Drain(window))
                if (event.mKind == WindowEvent::eClose) closedOnPass.push_back(pass);
        }
        ASSERT_EQ(closedOnPass.size(), 1u) << frames;
        EXPECT_EQ(closedOnPass[0], frames);
        EXPECT_TRUE(window.Exists()) << "asking to close closes nothing";
    }
}

TEST(HeadlessWindow, ADestroyedWindowHasNoQueueAndNeverBlocksAWait) {
    Window::Settings settings;
    settings.mCloseAfterFrames = 1;
    HeadlessWindow window(settings);
    window.Show();
    window.PushEvent(Key(WindowEvent::eKeyDown, 13));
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
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}}) EXPECT_FALSE(window.SetClientSize(w, h)) << w << "x" << h;
    EXPECT_TRUE(window.SetClientSize(320, 200));
    int32_t width = 0, height = 0;
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
}
