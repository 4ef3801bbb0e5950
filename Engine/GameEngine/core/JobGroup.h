#pragma once

#include "GameEngine/core/Event.h"
#include "GameEngine/core/LockedHeap.h"

#include <atomic>
#include <cstdint>

// Counts a batch of outstanding asynchronous jobs. The event is set while no job is pending.
// Begin comes before the job is handed to another thread; End exactly once per Begin, from any thread.
// Buffers of the jobs may be taken from the locked heap on the group's owner list: they go with the group.
class JobGroup {
public:
    JobGroup() = default;
    // Waits for the pending jobs, closes the event and frees the blocks of the owner list.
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

    // For LockedHeap::AllocOwned: blocks that live until the group is destroyed.
    LockedHeap::OwnerList* Owner() { return &mOwned; }

    int32_t PendingCount() const { return mPending.load(std::memory_order_acquire); }
    int32_t FailureCount() const { return mFailures.load(std::memory_order_acquire); }

private:
    LockedHeap::OwnerList mOwned;
    Event mDone{true};
    std::atomic<int32_t> mPending{0};
    std::atomic<int32_t> mFailures{0};
    std::atomic<int32_t> mEnding{0}; // End calls still running
};
