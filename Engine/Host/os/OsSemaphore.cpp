#include "Host/os/OsSemaphore.h"

#include <chrono>

OsSemaphore::OsSemaphore(int32_t initialCount)
    : mCount(initialCount < 0 ? 0 : initialCount) {}

bool OsSemaphore::Release(int32_t count) {
    std::lock_guard<std::mutex> hold(mLock);
    if (count <= 0 || count > kMaxCount - mCount) return false;
    mCount += count;
    // Under the lock, like OsEvent::Set: the last waiter may destroy the semaphore at once.
    if (count == 1)
        mReleased.notify_one();
    else
        mReleased.notify_all();
    return true;
}

void OsSemaphore::Wait() {
    std::unique_lock<std::mutex> hold(mLock);
    mReleased.wait(hold, [this] { return mCount > 0; });
    --mCount;
}

bool OsSemaphore::WaitFor(uint32_t milliseconds) {
    if (milliseconds == kOsWaitForever) {
        Wait();
        return true;
    }
    std::unique_lock<std::mutex> hold(mLock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!mReleased.wait_until(hold, deadline, [this] { return mCount > 0; })) return false;
    --mCount;
    return true;
}

bool OsSemaphore::TryWait() {
    std::lock_guard<std::mutex> hold(mLock);
    if (mCount == 0) return false;
    --mCount;
    return true;
}

int32_t OsSemaphore::Count() {
    std::lock_guard<std::mutex> hold(mLock);
    return mCount;
}
