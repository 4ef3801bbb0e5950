#pragma once

#include "Host/os/OsEvent.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A counting semaphore: waiting takes one unit, releasing adds units, up to kMaxCount.
class OsSemaphore {
public:
    static constexpr int32_t kMaxCount = 0x7FFFFFFF;

    // An initial count outside 0..kMaxCount is taken as 0.
    explicit OsSemaphore(int32_t initialCount = 0);
    OsSemaphore(const OsSemaphore&) = delete;
    OsSemaphore& operator=(const OsSemaphore&) = delete;

    // Adds count units. False, changing nothing, when count is not positive or the total would pass
    // kMaxCount.
    bool Release(int32_t count = 1);
    void Wait();
    // True when a unit was taken within the time (kOsWaitForever: no limit).
    bool WaitFor(uint32_t milliseconds);
    // True when a unit was taken at once.
    bool TryWait();
    int32_t Count();

private:
    std::mutex mLock;
    std::condition_variable mReleased;
    int32_t mCount;
};
