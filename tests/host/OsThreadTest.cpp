/*
 * Drives real threads through OsThread, OsEvent and OsSemaphore, and checks the clock. Thread
 * cases mostly hand RecordRun a Probe: the new thread leaves its name and a call count there, then
 * sets the event a test may wait on. A created thread stays parked until Release or Join lets it
 * go, so a case can name it, or see that nothing ran, before the procedure starts. The argument is
 * passed as a bare pointer, so what it points to has to last as long as the thread may use it.
 */
#include "Host/os/OsEvent.h"
#include "Host/os/OsSemaphore.h"
#include "Host/os/OsThread.h"
#include "Host/os/OsTime.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Probe {
    OsEvent ran;
    std::atomic<int> calls{0};
    char name[32] = {};
};

// Runs on the new thread. The event is set last, so a test woken by it finds the name and the
// count already written.
void RecordRun(void* argument) {
    Probe* probe = static_cast<Probe*>(argument);
    OsThread::CurrentName(probe->name, sizeof probe->name);
    probe->calls.fetch_add(1);
    probe->ran.Set();
}

} // namespace

TEST(OsThread, WaitsAtItsGateUntilReleased) {
    Probe probe;
    OsThread thread;
    ASSERT_TRUE(thread.Create(&RecordRun, &probe, 8192));
    EXPECT_TRUE(thread.HasThread());
    // Parked: the procedure cannot have run however long we look.
    EXPECT_FALSE(probe.ran.WaitFor(20));
    EXPECT_EQ(probe.calls.load(), 0);
    thread.Release();
    probe.ran.Wait();
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(probe.calls.load(), 1);
    // A successful Join is what empties the object; the end of the procedure alone does not.
    EXPECT_FALSE(thread.HasThread());
    EXPECT_FALSE(thread.Join()); // nothing left to wait for
}

TEST(OsThread, JoinReleasesAParkedThread) {
    Probe probe;
    OsThread thread;
    ASSERT_TRUE(thread.Create(&RecordRun, &probe, 0));
    // Release was never called: Join opens the gate itself, or it would wait forever for a parked
    // thread.
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(probe.calls.load(), 1);
}

// At most 15 bytes are kept. "ThreadPool_CPU_12" has 17, so its last two are cut; in the fourth
// case the two-byte character would fill bytes 15 and 16, so only the 14 before it stay.
TEST(OsThread, NamesAreCutToWhatTheSystemKeeps) {
    struct Case {
        const char* name;
        const char* kept;
    } cases[] = {
        {"RenderThread", "RenderThread"},
        {"ThreadPool_CPU_12", "ThreadPool_CPU_"},
        {"exactly15chars!", "exactly15chars!"},
        // A two-byte character across the 15th byte is dropped whole.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsThread::SystemNameLength(c.name), std::strlen(c.kept)) << c.name;
        Probe probe;
        OsThread thread;
        ASSERT_TRUE(thread.Create(&RecordRun, &probe, 0));
        // Named while still parked, so the name is in place before RecordRun reads it.
        EXPECT_TRUE(thread.SetName(c.name)) << c.name;
        thread.Release();
        ASSERT_TRUE(thread.Join());
        EXPECT_STREQ(probe.name, c.kept);
    }
}

TEST(OsThread, UnnamedThreadKeepsTheCreatorsName) {
    char mine[32];
    OsThread::CurrentName(mine, sizeof mine);
    Probe probe;
    OsThread thread;
    ASSERT_TRUE(thread.Create(&RecordRun, &probe, 0));
    // Null is refused, unlike the empty string above, and the name inherited from the creating
    // thread stays.
    EXPECT_FALSE(thread.SetName(nullptr));
    ASSERT_TRUE(thread.Join());
    EXPECT_STREQ(probe.name, mine);
}

TEST(OsThread, StackHasAFloor) {
    const size_t floor = OsThread::StackSizeFor(0);
    EXPECT_GE(floor, size_t(PTHREAD_STACK_MIN));
    EXPECT_GE(floor, size_t(64) << 10);
#if defined(ENGINE_UNDER_SANITIZER)
    EXPECT_GE(floor, size_t(1) << 20);
#endif
    // A request below the floor is raised to it, so 8192 and 0 give the same size.
    EXPECT_EQ(OsThread::StackSizeFor(8192), floor);
    // One byte over 8 MB is no multiple of 4096, so this size has to be rounded up, to 8392704 at
    // least.
    const size_t big = (size_t(8) << 20) + 1;
    EXPECT_GE(OsThread::StackSizeFor(big), big);
    EXPECT_EQ(OsThread::StackSizeFor(big) % 4096, 0u);

    // A thread asked for the engine's 8 KB default can still use far more than 8 KB of stack.
    struct Deep {
        static void Run(void* argument) {
            // Volatile keeps the compiler from dropping the writes; a step of 512 touches every
            // page of the 48 KB.
            volatile char frame[48 << 10];
            for (size_t i = 0; i < sizeof frame; i += 512) frame[i] = char(i);
            *static_cast<int*>(argument) = frame[1024];
        }
    };
    int result = -1;
    OsThread thread;
    ASSERT_TRUE(thread.Create(&Deep::Run, &result, 8192));
    ASSERT_TRUE(thread.Join());
    // frame[1024] holds char(1024), and 1024 is 4 times 256, so 0 comes back. The initial -1 would
    // remain if Run had stored nothing.
    EXPECT_EQ(result, 0);
}

TEST(OsThread, CreationFailureLeavesNoThread) {
    Probe probe;
    OsThread thread;
    EXPECT_FALSE(thread.Create(&RecordRun, &probe, SIZE_MAX / 2));
    EXPECT_FALSE(thread.HasThread());
    EXPECT_FALSE(thread.Create(nullptr, &probe, 0));
    EXPECT_FALSE(thread.SetName("x"));
    EXPECT_FALSE(thread.Join());
    // The object is still usable.
    ASSERT_TRUE(thread.Create(&RecordRun, &probe, 0));
    EXPECT_FALSE(thread.Create(&RecordRun, &probe, 0)); // one thread per object
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST(OsThread, JoinFromTheThreadItselfIsRefused) {
    struct Self {
        OsThread thread;
        OsEvent checked;
        std::atomic<int> joined{-1};
        static void Run(void* argument) {
            Self* self = static_cast<Self*>(argument);
            // 0 means the thread knew itself and its own Join was refused, 1 that either failed,
            // and -1 that Run never got here.
            self->joined = self->thread.IsCurrent() && !self->thread.Join() ? 0 : 1;
            self->checked.Set();
        }
    } self;
    ASSERT_TRUE(self.thread.Create(&Self::Run, &self, 0));
    EXPECT_FALSE(self.thread.IsCurrent());
    self.thread.Release();
    self.checked.Wait(); // the object is not to be used from two threads at once
    EXPECT_TRUE(self.thread.Join());
    EXPECT_EQ(self.joined.load(), 0);
}

TEST(OsThread, DroppedWithoutJoinRunsOnDetached) {
    Probe probe;
    {
        OsThread thread;
        ASSERT_TRUE(thread.Create(&RecordRun, &probe, 0));
        thread.Release();
    }
    // With the object gone there is nothing to join, so the event is the only sign that the
    // procedure ran.
    probe.ran.Wait();
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST(OsThread, DroppedWhileParkedNeverRunsItsProcedure) {
    // Static: the detached thread may look at it after this test has returned.
    static Probe probe;
    {
        OsThread thread;
        ASSERT_TRUE(thread.Create(&RecordRun, &probe, 0));
    }
    EXPECT_FALSE(probe.ran.WaitFor(20));
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST(OsEvent, ManualResetReleasesEveryWaiter) {
    OsEvent event;
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(5));

    std::atomic<int> through{0};
    struct Waiter {
        OsEvent* event;
        std::atomic<int>* through;
        static void Run(void* argument) {
            Waiter* w = static_cast<Waiter*>(argument);
            w->event->Wait();
            w->through->fetch_add(1);
        }
    } waiter{&event, &through};
    // Waiters may reach Wait before or after Set. Both get through, because the event stays set;
    // if Set let only one pass, the joins below would hang.
    std::vector<OsThread> threads(4);
    for (OsThread& t : threads) {
        ASSERT_TRUE(t.Create(&Waiter::Run, &waiter, 0));
        t.Release();
    }
    event.Set();
    for (OsThread& t : threads) EXPECT_TRUE(t.Join());
    EXPECT_EQ(through.load(), 4);
    // Still set after releasing them all, until reset.
    EXPECT_TRUE(event.TryWait());
    EXPECT_TRUE(event.WaitFor(kOsWaitForever));
    event.Reset();
    EXPECT_FALSE(event.TryWait());
    EXPECT_TRUE(OsEvent(true).TryWait());
}

TEST(OsSemaphore, CountsUnitsUpToTheMaximum) {
    OsSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.WaitFor(5));

    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-3));
    EXPECT_TRUE(semaphore.Release(3));
    EXPECT_EQ(semaphore.Count(), 3);
    // The count is 3, and 3 + kMaxCount - 2 is one above the maximum. The next accepted release
    // adds one unit less and lands exactly on it.
    EXPECT_FALSE(semaphore.Release(OsSemaphore::kMaxCount - 2)); // would pass the maximum: nothing added
    EXPECT_EQ(semaphore.Count(), 3);
    EXPECT_TRUE(semaphore.Release(OsSemaphore::kMaxCount - 3));
    EXPECT_EQ(semaphore.Count(), OsSemaphore::kMaxCount);
    EXPECT_FALSE(semaphore.Release(1));
    // A negative starting count is taken as 0.
    EXPECT_EQ(OsSemaphore(-5).Count(), 0);
}

TEST(OsSemaphore, EveryReleasedUnitIsTakenOnce) {
    constexpr int kConsumers = 4, kUnits = 2000;
    struct Shared {
        OsSemaphore units;
        std::atomic<int> taken{0};
        static void Run(void* argument) {
            Shared* s = static_cast<Shared*>(argument);
            for (;;) {
                s->units.Wait();
                // fetch_add returns the value before the addition: 0 to 1999 are work units, and
                // 2000 to 2003 each end one consumer, which makes 2004 taken in all.
                if (s->taken.fetch_add(1) >= kUnits) return; // one stop unit per consumer
            }
        }
    } shared;
    std::vector<OsThread> threads(kConsumers);
    for (OsThread& t : threads) {
        ASSERT_TRUE(t.Create(&Shared::Run, &shared, 0));
        t.Release();
    }
    // Work units in batches of 1 and 3, then one stop unit per consumer.
    int released = 0;
    while (released < kUnits) {
        // The total runs 0, 1, 4, 5, 8 and so on: 1 from an even total, 3 from an odd one. The
        // outer min keeps the last batch from passing kUnits.
        const int n = std::min(released % 2 ? 3 : 1, kUnits - released);
        ASSERT_TRUE(shared.units.Release(n));
        released += n;
    }
    ASSERT_TRUE(shared.units.Release(kConsumers));
    for (OsThread& t : threads) EXPECT_TRUE(t.Join());
    EXPECT_EQ(shared.taken.load(), kUnits + kConsumers);
    EXPECT_EQ(shared.units.Count(), 0);
}

TEST(OsTime, SleepAndMonotonicClock) {
    const uint64_t start = OsMonotonicNs();
    OsSleepMs(0); // a yield
    OsSleepMs(3);
    const uint64_t end = OsMonotonicNs();
    // 3 ms is 3000000 ns. There is no upper bound, since a busy machine may wake the sleeper late.
    EXPECT_GE(end - start, 3000000u);
    EXPECT_LE(OsMonotonicMs(), OsMonotonicNs() / 1000000u);
}
