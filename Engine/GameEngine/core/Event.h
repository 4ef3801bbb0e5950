#pragma once

#include "Host/os/OsEvent.h"

#include <atomic>
#include <cstdint>

// A manual-reset event. After Close every wait answers at once, not signalled, and Set and Reset do
// nothing, as with a closed system handle.
class Event {
public:
    static constexpr uint32_t kInfinite = kOsWaitForever;

    explicit Event(bool signalled = false) : mEvent(signalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    void Wait();
    // True when the event was set within the time (kInfinite: no limit).
    bool WaitFor(uint32_t milliseconds);
    // True when the event is set now.
    bool TryWait();
    void Close();
    bool IsClosed() const { return mbClosed.load(std::memory_order_acquire); }

private:
    OsEvent mEvent;
    std::atomic<bool> mbClosed{false};
};

// True when the event was set within the time (Event::kInfinite: no limit); a null or closed event is
// never signalled.
bool WaitForHandle(uint32_t milliseconds, Event* event);
