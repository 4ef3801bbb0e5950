/*
 * Puts a closed flag in front of the system semaphore; Release and both waits read it first and
 * pass through only while it is unset.
 */
#include "GameEngine/core/Semaphore.h"

#include "GameEngine/core/Console.h"

Semaphore::Semaphore(int32_t initialCount) : mSemaphore(initialCount) {
    if (initialCount < 0) {
        ConsoleMessage(3, "Thread", "Semaphore: initial count %d is negative; the semaphore is closed",
                       initialCount);
        mbClosed.store(true, std::memory_order_release);
    }
}

void Semaphore::Release(int32_t count) {
    if (!IsClosed()) mSemaphore.Release(count);
}

void Semaphore::Wait() {
    if (!IsClosed()) mSemaphore.Wait();
}

bool Semaphore::TryWait() { return !IsClosed() && mSemaphore.TryWait(); }

// Nothing clears the flag again, so closing is final.
void Semaphore::Close() { mbClosed.store(true, std::memory_order_release); }
