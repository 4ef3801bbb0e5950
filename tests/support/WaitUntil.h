#pragma once

#include <chrono>
#include <thread>

// Waits on work done by other threads with a wall-clock watchdog: a stuck queue fails the test
// instead of hanging it, and a loaded machine only makes the wait longer, never a failure.
template <class Step>
bool WaitUntil(Step step, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!step()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
