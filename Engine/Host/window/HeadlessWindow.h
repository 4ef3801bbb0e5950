#pragma once

#include "Host/window/Window.h"

#include <deque>

// A window without a screen, for tests and runs without a display. Once shown it is visible and active;
// its events are the ones the program queues (PushEvent), delivered in order. It can be told to ask to be
// closed after a number of frames: every pass that finds the queue empty counts as one frame, and the
// pass that completes the count delivers a close request instead.
//
// Delivering an activation or size event also changes what the window answers, as a desktop would have
// changed it before telling.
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

    void GetClientSize(int32_t& width, int32_t& height) const override;
    bool SetClientSize(int32_t width, int32_t height) override;
    void SetTitle(const std::string& title) override { mTitle = title; }
    std::string GetTitle() const override { return mTitle; }
    void SetSystemCursorVisible(bool visible) override { mbSystemCursorVisible = visible; }
    bool IsSystemCursorVisible() const override { return mbSystemCursorVisible; }

    bool PollEvent(WindowEvent& event) override;
    // Nothing outside the program can queue an event, so waiting would never end: it answers at once.
    void WaitEvent() override { ++mWaitCount; }

    // Queues an event as the window system would (refused once the window is destroyed).
    bool PushEvent(const WindowEvent& event);
    // 0: never. The count starts again from the passes made so far.
    void CloseAfterFrames(uint32_t frames);

    uint32_t GetFrameCount() const { return mFrames; }
    uint32_t GetWaitCount() const { return mWaitCount; }
    size_t GetQueuedCount() const { return mQueue.size(); }

private:
    std::deque<WindowEvent> mQueue;
    std::string mTitle;
    int32_t mWidth;
    int32_t mHeight;
    uint32_t mCloseAt = 0; // frame count at which the close request is made; 0: never
    uint32_t mFrames = 0;
    uint32_t mWaitCount = 0;
    bool mbExists = true;
    bool mbVisible = false;
    bool mbActive = false;
    bool mbCloseSent = false;
    bool mbSystemCursorVisible = true;
};
