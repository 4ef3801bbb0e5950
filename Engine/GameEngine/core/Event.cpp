/*
 * Forwards each call to the OS event only while the closed flag is down. Close does not signal, so
 * waiters must be released by Set first.
 */
#include "GameEngine/core/Event.h"

void Event::Set() {
    if (!IsClosed()) mEvent.Set();
}

void Event::Reset() {
    if (!IsClosed()) mEvent.Reset();
}

void Event::Wait() {
    if (!IsClosed()) mEvent.Wait();
}

bool Event::WaitFor(uint32_t milliseconds) { return !IsClosed() && mEvent.WaitFor(milliseconds); }

bool Event::TryWait() { return !IsClosed() && mEvent.TryWait(); }

void Event::Close() { mbClosed.store(true, std::memory_order_release); }

bool WaitForHandle(uint32_t milliseconds, Event* event) { return event && event->WaitFor(milliseconds); }
