#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST(Event, ManualResetStates) {
    Event event(false);
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(event.WaitFor(0));
    EXPECT_FALSE(WaitForHandle(2, &event));
    event.Set();
    EXPECT_TRUE(event.TryWait());
    EXPECT_TRUE(event.TryWait()); // manual reset: a wait does not clear it
    EXPECT_TRUE(WaitForHandle(Event::kInfinite, &event));
    event.Wait();
    event.Reset();
    EXPECT_FALSE(event.TryWait());

    Event signalled(true);
    EXPECT_TRUE(signalled.WaitFor(0));
    EXPECT_FALSE(WaitForHandle(0, nullptr));
}

TEST(Event, ClosedEventIsNeverSignalled) {
    Event event(true);
    event.Close();
    EXPECT_TRUE(event.IsClosed());
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(WaitForHandle(Event::kInfinite, &event)); // answers at once
    event.Set();
    EXPECT_FALSE(event.TryWait());
    event.Wait(); // does not block
}

TEST(Event, SetWakesAWaiterOnAnotherThread) {
    Event request, reply;
    std::thread other([&] {
        request.Wait();
        reply.Set();
    });
    request.Set();
    reply.Wait();
    other.join();
    EXPECT_TRUE(reply.TryWait());
}

TEST(Semaphore, ReleaseAndWait) {
    Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());
    semaphore.Release(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.TryWait()) << i;
    EXPECT_FALSE(semaphore.TryWait());

    // Past the maximum the release is refused as a whole.
    semaphore.Release(Semaphore::kMaxCount);
    semaphore.Release(1);
    semaphore.Wait();
    EXPECT_TRUE(semaphore.TryWait());

    std::thread producer([&] { semaphore.Release(2); });
    semaphore.Wait();
    semaphore.Wait();
    producer.join();
}

TEST(Semaphore, NegativeCountOrCloseLeavesNoSemaphore) {
    Semaphore bad(-1);
    EXPECT_TRUE(bad.IsClosed());
    bad.Release(1);
    EXPECT_FALSE(bad.TryWait());
    bad.Wait(); // does not block

    Semaphore closed(4);
    closed.Close();
    EXPECT_FALSE(closed.TryWait());
}

TEST(ScopedCriticalSection, LocksForTheScopeAndReenters) {
    CriticalSection section;
    {
        ScopedCriticalSection outer(section);
        ScopedCriticalSection inner(section); // critical sections re-enter
        std::thread other([&] { EXPECT_FALSE(section.try_lock()); });
        other.join();
    }
    std::thread other([&] {
        EXPECT_TRUE(section.try_lock());
        section.unlock();
    });
    other.join();
}

TEST(JobGroup, CountsAndResults) {
    JobGroup empty;
    EXPECT_TRUE(empty.Wait());
    EXPECT_EQ(empty.Poll(), 1);

    JobGroup failed;
    failed.Begin();
    EXPECT_EQ(failed.Poll(), 0);
    failed.End(false);
    EXPECT_FALSE(failed.Wait());
    EXPECT_EQ(failed.Poll(), -1);
    // A failure is never forgotten.
    failed.Begin();
    failed.End(true);
    EXPECT_FALSE(failed.Wait());

    JobGroup two;
    two.Begin();
    two.Begin();
    two.End(true);
    EXPECT_EQ(two.Poll(), 0); // one job still pending: the event stays reset
    EXPECT_EQ(two.PendingCount(), 1);
    two.End(true);
    EXPECT_EQ(two.Poll(), 1);
    EXPECT_TRUE(two.Wait());

    JobGroup marked;
    marked.AddFailure();
    EXPECT_EQ(marked.Poll(), -1);
    EXPECT_FALSE(marked.Wait());
    EXPECT_EQ(marked.FailureCount(), 1);
}

TEST(JobGroup, WaitsForJobsEndedOnOtherThreads) {
    JobGroup group;
    Event go;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        group.Begin(); // before the job is handed over
        workers.emplace_back([&group, &go, i] {
            go.Wait();
            group.End(i != 2);
        });
    }
    EXPECT_EQ(group.Poll(), 0);
    go.Set();
    EXPECT_FALSE(group.Wait());
    EXPECT_EQ(group.PendingCount(), 0);
    EXPECT_EQ(group.FailureCount(), 1);
    for (std::thread& t : workers) t.join();
}

// Jobs begun and ended on many threads while the count keeps crossing 0, and groups destroyed the moment
// their last job ends.
TEST(JobGroup, StressBeginEndAcrossThreads) {
    constexpr int kThreads = 4, kRounds = 300, kJobsPerRound = 8;
    for (int round = 0; round < kRounds; ++round) {
        auto group = std::make_unique<JobGroup>();
        std::atomic<int> ended{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&group, &ended, t] {
                JobGroup* g = group.get();
                for (int j = 0; j < kJobsPerRound; ++j) {
                    // Each worker begins a job and hands it to itself; others may end theirs meanwhile.
                    g->Begin();
                    std::this_thread::yield();
                    g->End(!(t == 0 && j == 0));
                    ended.fetch_add(1);
                }
            });
        }
        for (std::thread& t : workers) t.join();
        ASSERT_EQ(ended.load(), kThreads * kJobsPerRound);
        EXPECT_FALSE(group->Wait());
        EXPECT_EQ(group->FailureCount(), 1);
    }

    // The waiter destroys the group as soon as Wait answers, while the last End may still be finishing.
    for (int round = 0; round < kRounds; ++round) {
        auto group = std::make_unique<JobGroup>();
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            group->Begin();
            workers.emplace_back([g = group.get()] { g->End(true); });
        }
        EXPECT_TRUE(group->Wait());
        group.reset();
        for (std::thread& t : workers) t.join();
    }
}
