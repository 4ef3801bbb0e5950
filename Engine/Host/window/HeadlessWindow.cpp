#include "Host/window/HeadlessWindow.h"

HeadlessWindow::HeadlessWindow(const Settings& settings)
    : mTitle(settings.mTitle), mWidth(settings.mWidth > 0 ? settings.mWidth : 1),
      mHeight(settings.mHeight > 0 ? settings.mHeight : 1) {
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
    mQueue.clear();
}

void HeadlessWindow::GetClientSize(int32_t& width, int32_t& height) const {
    width = mWidth;
    height = mHeight;
}

bool HeadlessWindow::SetClientSize(int32_t width, int32_t height) {
    if (!mbExists || width <= 0 || height <= 0) return false;
    mWidth = width;
    mHeight = height;
    WindowEvent event;
    event.mKind = WindowEvent::eSize;
    event.mWidth = width;
    event.mHeight = height;
    PushEvent(event);
    return true;
}

bool HeadlessWindow::PollEvent(WindowEvent& event) {
    if (!mQueue.empty()) {
        event = mQueue.front();
        mQueue.pop_front();
        if (event.mKind == WindowEvent::eActivate) mbActive = event.mbActive;
        if (event.mKind == WindowEvent::eSize && event.mWidth > 0 && event.mHeight > 0) {
            mWidth = event.mWidth;
            mHeight = event.mHeight;
        }
        return true;
    }
    if (!mbExists) return false;
    ++mFrames;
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
    mQueue.back().mpWindow = this;
    return true;
}

void HeadlessWindow::CloseAfterFrames(uint32_t frames) {
    mCloseAt = frames == 0 ? 0 : mFrames + frames;
    mbCloseSent = false;
}
