#include "Host/os/OsEvent.h"

#include <chrono>

void OsEvent::Set() {
    std::lock_guard<std::mutex> hold(mLock);
    mbSignalled = true;
    // Notified under the lock: a waiter may destroy the event as soon as it sees it set.
    mChanged.notify_all();
}

void OsEvent::Reset() {
    std::lock_guard<std::mutex> hold(mLock);
    mbSignalled = false;
}

void OsEvent::Wait() {
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return mbSignalled; });
}

bool OsEvent::WaitFor(uint32_t milliseconds) {
    if (milliseconds == kOsWaitForever) {
        Wait();
        return true;
    }
    std::unique_lock<std::mutex> hold(mLock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return mChanged.wait_until(hold, deadline, [this] { return mbSignalled; });
}

bool OsEvent::TryWait() {
    std::lock_guard<std::mutex> hold(mLock);
    return mbSignalled;
}
