#pragma once

#include "Host/window/Window.h"

#include <deque>
#include <optional>

// A window without a screen, for tests and runs without a display. Once shown it is visible and active;
// its events are the ones the program queues (PushEvent), delivered in order. It can be told to ask to be
// closed after a number of frames: every pass that finds the queue empty counts as one frame, and the
// pass that completes the count delivers a close request instead.
//
// Delivering an activation, size or pointer event also changes what the window answers, as a desktop
// would have changed it before telling. Its desktop is one display of 1920 x 1080 with a few modes; tests
// may give it others.
class HeadlessWindow final : public Window {
public:
    explicit HeadlessWindow(const Settings& settings);

    eBackend GetBackend() const override { return eBackend_Headless; }

    // Showing a hidden window activates it (an activation event is queued, as a desktop sends one).
    void Show() override;
    void Hide() override;
    void Destroy() override;
    bool Exists() const override { return mbExists; }
    bool IsVisible() const override { return mbExists && mbVisible; }
    bool IsActive() const override { return mbExists && mbVisible && mbActive; }
    // Queues an activation when the window is shown and not active.
    void Raise() override;

    void GetClientSize(int32_t& width, int32_t& height) const override;
    bool SetClientSize(int32_t width, int32_t height) override;
    // The client area at the window's place, with no frame around it.
    WindowRect GetWindowRect() const override;
    bool SetPosition(int32_t x, int32_t y) override;
    void SetTitle(const std::string& title) override { mTitle = title; }
    std::string GetTitle() const override { return mTitle; }

    // Full screen takes the display's mode of the size, else its nearest; the client area becomes that
    // size at the display's corner (a size event is queued). Back to a window, the client area keeps the
    // mode's size until the program sets another.
    bool SetFullscreen(bool fullscreen, int32_t width, int32_t height) override;
    bool IsFullscreen() const override { return mbFullscreen; }
    std::vector<WindowDisplayMode> GetDisplayModes() const override { return mModes; }
    std::vector<WindowRect> GetDisplayBounds() const override { return mDisplays; }

    void SetSystemCursorVisible(bool visible) override { mbSystemCursorVisible = visible; }
    bool IsSystemCursorVisible() const override { return mbSystemCursorVisible; }
    bool GetCursorPosition(int32_t& x, int32_t& y) const override;
    void SetCursorPosition(int32_t x, int32_t y) override;
    void ClipCursor(const WindowRect* rect) override;
    void SetCapture(bool capture) override { mbCaptured = capture && mbExists; }

    void PresentClear(float red, float green, float blue) override;

    bool PollEvent(WindowEvent& event) override;
    // Nothing outside the program can queue an event, so waiting would never end: it answers at once.
    void WaitEvent() override { ++mWaitCount; }

    // Queues an event as the window system would (refused once the window is destroyed).
    bool PushEvent(const WindowEvent& event);
    // 0: never. The count starts again from the passes made so far.
    void CloseAfterFrames(uint32_t frames);

    // The desktop the window lives on, for tests: the modes its display offers and the displays' areas.
    void SetDisplayModes(std::vector<WindowDisplayMode> modes) { mModes = std::move(modes); }
    void SetDisplayBounds(std::vector<WindowRect> displays) { mDisplays = std::move(displays); }

    uint32_t GetFrameCount() const { return mFrames; }
    uint32_t GetWaitCount() const { return mWaitCount; }
    size_t GetQueuedCount() const { return mQueue.size(); }
    bool IsCaptured() const { return mbCaptured; }
    const std::optional<WindowRect>& GetCursorClip() const { return mClip; }
    // The colour of the last frame presented.
    void GetLastClearColor(float& red, float& green, float& blue) const;

private:
    std::deque<WindowEvent> mQueue;
    std::string mTitle;
    int32_t mX;
    int32_t mY;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mCursorX = 0;
    int32_t mCursorY = 0;
    bool mbCursorKnown = false;
    std::optional<WindowRect> mClip;
    std::vector<WindowDisplayMode> mModes;
    std::vector<WindowRect> mDisplays;
    // Written by the thread that presents, read by the game thread.
    std::atomic<float> mClear[3] = {0.0f, 0.0f, 0.0f};
    uint32_t mCloseAt = 0; // frame count at which the close request is made; 0: never
    uint32_t mFrames = 0;
    uint32_t mWaitCount = 0;
    bool mbExists = true;
    bool mbVisible = false;
    bool mbActive = false;
    bool mbCloseSent = false;
    bool mbSystemCursorVisible = true;
    bool mbFullscreen = false;
    bool mbCaptured = false;
};
