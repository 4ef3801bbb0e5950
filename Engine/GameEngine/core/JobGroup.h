#pragma once

#include "GameEngine/core/Event.h"

#include <atomic>
#include <cstdint>

// Counts a batch of outstanding asynchronous jobs. The event is set while no job is pending.
// Begin comes before the job is handed to another thread; End exactly once per Begin, from any thread.
class JobGroup {
public:
    JobGroup() = default;
    // Waits for the pending jobs, closes the event.
    ~JobGroup();
    JobGroup(const JobGroup&) = delete;
    JobGroup& operator=(const JobGroup&) = delete;

    void Begin();
    void End(bool success);
    void AddFailure();
    // Waits until no job is pending; true when no job of the group has failed.
    bool Wait();
    // 0 while jobs are pending, then 1 when none failed and -1 when one did.
    int32_t Poll();

    int32_t PendingCount() const { return mPending.load(std::memory_order_acquire); }
    int32_t FailureCount() const { return mFailures.load(std::memory_order_acquire); }

private:
    Event mDone{true};
    std::atomic<int32_t> mPending{0};
    std::atomic<int32_t> mFailures{0};
    std::atomic<int32_t> mEnding{0}; // End calls still running
};
