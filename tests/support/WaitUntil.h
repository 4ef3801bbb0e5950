#pragma once

#include <chrono>
#include <thread>

// Waits on work done by other threads with a wall-clock watchdog: a stuck queue fails the test
// instead of hanging it, and a loaded machine only makes the wait longer, never a failure.
// The limit is no speed goal: what a test waits for here takes milliseconds, so 60 s stands only for "never"
// (a hang) and is not part of what the assertion proves; the test's meaning is that the work completes, and
// the result it checks afterwards is the same however long the wait took. Waits that a test measures belong
// in bench/.
template <class Step>
bool WaitUntil(Step step, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!step()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
