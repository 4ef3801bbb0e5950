#pragma once

#include "Host/os/OsSemaphore.h"

#include <atomic>
#include <cstdint>

// A counting semaphore with at most kMaxCount units. A negative initial count makes no
// semaphore (as the system refuses one): it behaves as closed. After Close waits answer at once without a
// unit and Release does nothing.
class Semaphore {
public:
    static constexpr int32_t kMaxCount = OsSemaphore::kMaxCount;

    explicit Semaphore(int32_t initialCount = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds count units; refused (nothing changes) when count is not positive or the total would pass
    // kMaxCount.
    void Release(int32_t count = 1);
    void Wait();
    // True when a unit was taken at once.
    bool TryWait();
    void Close();
    bool IsClosed() const { return mbClosed.load(std::memory_order_acquire); }

private:
    OsSemaphore mSemaphore;
    std::atomic<bool> mbClosed{false};
};
