#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A time-out of this many milliseconds waits without limit.
constexpr uint32_t kOsWaitForever = 0xFFFFFFFFu;

// A manual-reset event: once set it stays set, releasing every waiter, until it is reset.
class OsEvent {
public:
    explicit OsEvent(bool signalled = false) : mbSignalled(signalled) {}
    OsEvent(const OsEvent&) = delete;
    OsEvent& operator=(const OsEvent&) = delete;

    void Set();
    void Reset();
    void Wait();
    // True when the event was set within the time (kOsWaitForever: no limit).
    bool WaitFor(uint32_t milliseconds);
    // True when the event is set now; never blocks on the event.
    bool TryWait();

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mbSignalled;
};
