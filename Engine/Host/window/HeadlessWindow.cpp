/*
 * Keeps a window's state in plain members and tells changes through one event queue. Show, Hide,
 * Raise and SetClientSize push events; PollEvent takes them off in order, applies their effect to
 * the members and hands them on. Apart from Destroy, activity changes only on delivery, so a
 * window just shown is not active until its event has been polled. After Destroy the queue is
 * empty and pushes are refused.
 */
#include "Host/window/HeadlessWindow.h"

#include "Host/window/WindowDisplayModes.h"

#include <algorithm>

// A default position becomes 0 and a size below 1 becomes 1, so the client area starts with at
// least one pixel.
HeadlessWindow::HeadlessWindow(const Settings& settings)
    : mTitle(settings.mTitle), mX(settings.mX == kPositionDefault ? 0 : settings.mX),
      mY(settings.mY == kPositionDefault ? 0 : settings.mY), mWidth(settings.mWidth > 0 ? settings.mWidth : 1),
      mHeight(settings.mHeight > 0 ? settings.mHeight : 1),
      mModes{{1920, 1080}, {1280, 720}, {1024, 768}, {800, 600}}, mDisplays{{0, 0, 1920, 1080}} {
    CloseAfterFrames(settings.mCloseAfterFrames);
}

void HeadlessWindow::Show() {
    if (!mbExists || mbVisible) return;
    mbVisible = true;
    WindowEvent event;
    event.mKind = WindowEvent::eActivate;
    event.mbActive = true;
    PushEvent(event);
}

void HeadlessWindow::Hide() {
    if (!mbExists || !mbVisible) return;
    mbVisible = false;
    // IsActive already answers false through mbVisible; the event tells the program, and polling
    // it clears mbActive.
    if (mbActive) {
        WindowEvent event;
        event.mKind = WindowEvent::eActivate;
        event.mbActive = false;
        PushEvent(event);
    }
}

void HeadlessWindow::Destroy() {
    mbExists = false;
    mbVisible = false;
    mbActive = false;
    mbCaptured = false;
    mClip.reset();
    mQueue.clear();
}

void HeadlessWindow::Raise() {
    // mbActive turns true only when the activation is polled, so two calls before that queue two
    // events.
    if (!mbExists || !mbVisible || mbActive) return;
    WindowEvent event;
    event.mKind = WindowEvent::eActivate;
    event.mbActive = true;
    PushEvent(event);
}

void HeadlessWindow::GetClientSize(int32_t& width, int32_t& height) const {
    width = mWidth;
    height = mHeight;
}

bool HeadlessWindow::SetClientSize(int32_t width, int32_t height) {
    if (!mbExists || width <= 0 || height <= 0) return false;
    // GetClientSize answers the new size at once, before the event has been polled.
    mWidth = width;
    mHeight = height;
    WindowEvent event;
    event.mKind = WindowEvent::eSize;
    event.mWidth = width;
    event.mHeight = height;
    PushEvent(event);
    return true;
}

WindowRect HeadlessWindow::GetWindowRect() const { return {mX, mY, mX + mWidth, mY + mHeight}; }

bool HeadlessWindow::SetPosition(int32_t x, int32_t y) {
    if (!mbExists) return false;
    mX = x;
    mY = y;
    return true;
}

bool HeadlessWindow::SetFullscreen(bool fullscreen, int32_t width, int32_t height) {
    if (!mbExists) return false;
    if (!fullscreen) {
        mbFullscreen = false;
        return true;
    }
    const WindowDisplayMode mode = NearestDisplayMode(mModes, width, height);
    mbFullscreen = true;
    if (!mDisplays.empty()) {
        mX = mDisplays.front().mLeft;
        mY = mDisplays.front().mTop;
    }
    // A mode of the present size queues no size event: a 1280 x 720 window going to a 1280 x 720
    // mode only changes its place.
    if (mode.mWidth > 0 && mode.mHeight > 0 && (mode.mWidth != mWidth || mode.mHeight != mHeight))
        SetClientSize(mode.mWidth, mode.mHeight);
    return true;
}

bool HeadlessWindow::GetCursorPosition(int32_t& x, int32_t& y) const {
    if (!mbExists || !mbCursorKnown) return false;
    x = mCursorX;
    y = mCursorY;
    return true;
}

void HeadlessWindow::SetCursorPosition(int32_t x, int32_t y) {
    if (!mbExists) return;
    if (mClip) {
        // The right and bottom edges lie outside the clip: one from 0 to 100 lets x reach 99. The
        // inner max keeps the upper bound from falling below the lower one on an empty rectangle,
        // which std::clamp does not allow.
        x = std::clamp(x, mClip->mLeft, std::max(mClip->mLeft, mClip->mRight - 1));
        y = std::clamp(y, mClip->mTop, std::max(mClip->mTop, mClip->mBottom - 1));
    }
    mCursorX = x;
    mCursorY = y;
    mbCursorKnown = true;
}

void HeadlessWindow::ClipCursor(const WindowRect* rect) {
    // The stored cursor does not move now; the clip acts from the next SetCursorPosition on.
    if (rect && mbExists)
        mClip = *rect;
    else
        mClip.reset();
}

void HeadlessWindow::PresentClear(float red, float green, float blue) {
    if (!mbExists) return;
    mClear[0].store(red, std::memory_order_relaxed);
    mClear[1].store(green, std::memory_order_relaxed);
    mClear[2].store(blue, std::memory_order_relaxed);
    CountPresent();
}

void HeadlessWindow::GetLastClearColor(float& red, float& green, float& blue) const {
    red = mClear[0].load(std::memory_order_relaxed);
    green = mClear[1].load(std::memory_order_relaxed);
    blue = mClear[2].load(std::memory_order_relaxed);
}

bool HeadlessWindow::PollEvent(WindowEvent& event) {
    if (!mQueue.empty()) {
        event = mQueue.front();
        mQueue.pop_front();
        switch (event.mKind) {
        case WindowEvent::eActivate:
            mbActive = event.mbActive;
            break;
        case WindowEvent::eSize:
            // A size event without an area is still delivered but leaves the size alone.
            if (event.mWidth > 0 && event.mHeight > 0) {
                mWidth = event.mWidth;
                mHeight = event.mHeight;
            }
            break;
        case WindowEvent::eMouseMove:
        case WindowEvent::eMouseButtonDown:
        case WindowEvent::eMouseButtonUp:
        case WindowEvent::eMouseDoubleClick:
        case WindowEvent::eMouseWheel:
            mCursorX = event.mX;
            mCursorY = event.mY;
            mbCursorKnown = true;
            break;
        default:
            break;
        }
        NoteDelivered(event);
        return true;
    }
    if (!mbExists) return false;
    ++mFrames;
    // The close request bypasses the queue and is made once per CloseAfterFrames call. With 10
    // frames counted, CloseAfterFrames(3) sets mCloseAt to 13, and the third empty pass answers
    // eClose.
    if (mCloseAt != 0 && mFrames >= mCloseAt && !mbCloseSent) {
        mbCloseSent = true;
        event = WindowEvent{};
        event.mKind = WindowEvent::eClose;
        event.mpWindow = this;
        return true;
    }
    return false;
}

bool HeadlessWindow::PushEvent(const WindowEvent& event) {
    if (!mbExists) return false;
    mQueue.push_back(event);
    // The queued copy names this window, whatever the caller left in mpWindow.
    mQueue.back().mpWindow = this;
    return true;
}

void HeadlessWindow::CloseAfterFrames(uint32_t frames) {
    mCloseAt = frames == 0 ? 0 : mFrames + frames;
    mbCloseSent = false;
}
