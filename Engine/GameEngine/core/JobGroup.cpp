#include "GameEngine/core/JobGroup.h"

#include "GameEngine/core/ConsoleBase.h"

#include "Host/os/OsTime.h"

#include <mutex>

JobGroup::~JobGroup() {
    Wait();
    mDone.Close();
    LockedHeap::FreeOwned(&mOwned);
}

void JobGroup::Begin() {
    if (mPending.fetch_add(1, std::memory_order_acq_rel) == 0) mDone.Reset();
}

void JobGroup::End(bool success) {
    mEnding.fetch_add(1, std::memory_order_acq_rel);
    if (!success) mFailures.fetch_add(1, std::memory_order_acq_rel);
    if (mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) mDone.Set();
    mEnding.fetch_sub(1, std::memory_order_release); // the last touch of the group
}

void JobGroup::AddFailure() { mFailures.fetch_add(1, std::memory_order_acq_rel); }

bool JobGroup::Wait() {
    mDone.Wait();
    // The event can stay set for a moment after a new job was begun (an End setting it raced the Begin
    // that reset it): keep waiting until the count itself reaches 0.
    if (mPending.load(std::memory_order_acquire) > 0) {
        do {
            if (mDone.TryWait())
                OsSleepMs(0);
            else
                mDone.WaitFor(1);
        } while (mPending.load(std::memory_order_acquire) > 0);
        // Leaves no level or channel behind for the next console line.
        std::lock_guard<std::recursive_mutex> hold(ConsoleBase::Lock());
        if (ConsoleBase* console = ConsoleBase::Instance()) {
            console->mLevel = 0;
            console->mChannel = nullptr;
        }
    }
    // The End that brought the count to 0 may still be inside Set: the caller may destroy the group as soon
    // as this returns, so let it finish.
    while (mEnding.load(std::memory_order_acquire) > 0) OsSleepMs(0);
    return mFailures.load(std::memory_order_acquire) == 0;
}

int32_t JobGroup::Poll() {
    if (!mDone.TryWait()) return 0;
    return mFailures.load(std::memory_order_acquire) == 0 ? 1 : -1;
}
