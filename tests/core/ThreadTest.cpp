/*
 * Drives the threading layer through its public calls, from events, semaphores and critical
 * sections up to job groups and engine threads. The cases share a handshake: one side waits on an
 * event, the other sets it, and results are read only after a join or a wait has ordered the two
 * threads. The thread cases pass a pointer to a local struct through the settings, let the entry
 * function fill it in, and check it together with what the thread object still holds. Heap and
 * cleanup counters are compared with a value taken beforehand, so earlier tests do not disturb
 * them.
 */
#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Semaphore.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"

#include "Host/os/OsThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

TEST(Event, ManualResetStates) {
    Event event(false);
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(event.WaitFor(0));
    // All three polling forms agree on an unset event: a timeout that runs out is reported as
    // false, not as an error.
    EXPECT_FALSE(WaitForHandle(2, &event));
    event.Set();
    EXPECT_TRUE(event.TryWait());
    EXPECT_TRUE(event.TryWait()); // manual reset: a wait does not clear it
    // An infinite wait is possible here only because the event is still set. After the Reset
    // below, the same call would hang the test.
    EXPECT_TRUE(WaitForHandle(Event::kInfinite, &event));
    event.Wait();
    event.Reset();
    EXPECT_FALSE(event.TryWait());

    Event signalled(true);
    EXPECT_TRUE(signalled.WaitFor(0));
    // A null handle answers false, the same result as a timeout, so a caller cannot tell the two
    // apart.
    EXPECT_FALSE(WaitForHandle(0, nullptr));
}

TEST(Event, ClosedEventIsNeverSignalled) {
    Event event(true);
    event.Close();
    EXPECT_TRUE(event.IsClosed());
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(WaitForHandle(Event::kInfinite, &event)); // answers at once
    // Setting a closed event has no effect. Because Wait returns on it all the same, a return from
    // Wait alone does not prove that the event was set.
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
    // Still set after the Wait above, so a default-constructed event is manual reset as well.
    EXPECT_TRUE(reply.TryWait());
}

TEST(Semaphore, ReleaseAndWait) {
    Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());
    // The count is 0 here, so releasing 3 lets exactly three waits through and the fourth fails.
    semaphore.Release(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.TryWait()) << i;
    EXPECT_FALSE(semaphore.TryWait());

    // Past the maximum the release is refused as a whole.
    semaphore.Release(Semaphore::kMaxCount);
    // The release before this one started from 0 and filled the count to the maximum, so even one
    // more would go past it.
    semaphore.Release(1);
    semaphore.Wait();
    EXPECT_TRUE(semaphore.TryWait());

    // The two waits above took the count to two below the maximum, so this release of 2 just fits
    // and is not refused, even if it runs before the waits below.
    std::thread producer([&] { semaphore.Release(2); });
    semaphore.Wait();
    semaphore.Wait();
    producer.join();
}

TEST(Semaphore, NegativeCountOrCloseLeavesNoSemaphore) {
    // A negative start count gives an object that behaves like a closed one: releases are ignored
    // and TryWait answers false.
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
        // The attempt has to come from another thread, since this one owns the section and would
        // simply re-enter it.
        std::thread other([&] { EXPECT_FALSE(section.try_lock()); });
        other.join();
    }
    // Both scopes have ended, so the two nested locks are undone and another thread can take the
    // section. It must also unlock it itself, as ownership belongs to the locking thread.
    std::thread other([&] {
        EXPECT_TRUE(section.try_lock());
        section.unlock();
    });
    other.join();
}

TEST(JobGroup, CountsAndResults) {
    // Poll has three answers: 1 when nothing is pending and nothing failed, 0 while jobs are
    // pending, and -1 when all have ended with at least one failure. A group without jobs counts
    // as finished.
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
    // A failure can be recorded without a job. Nothing is pending then, so Wait returns at once,
    // with false.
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
        // Begin runs on the waiting thread. If the worker called it, Poll or Wait could see a
        // count of 0 and report the group as finished before any job had been counted.
        group.Begin(); // before the job is handed over
        workers.emplace_back([&group, &go, i] {
            go.Wait();
            // Only job 2 reports failure, which gives the failure count of 1 below.
            group.End(i != 2);
        });
    }
    // Certain to be 0, because the workers are held at the event and none can have ended its job.
    EXPECT_EQ(group.Poll(), 0);
    go.Set();
    EXPECT_FALSE(group.Wait());
    EXPECT_EQ(group.PendingCount(), 0);
    EXPECT_EQ(group.FailureCount(), 1);
    for (std::thread& t : workers) t.join();
}

TEST(JobGroup, FreesTheBlocksOfItsJobsWithIt) {
    ASSERT_TRUE(LockedHeap::Create());
    // Taken before the group exists, so the comparison at the end covers whatever the group and
    // its jobs took.
    const uint64_t before = LockedHeap::RegionBytesUsed();
    {
        JobGroup group;
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) {
            group.Begin();
            workers.emplace_back([&group, i] {
                // The sizes are 1000, 1100, 1200 and 1300 bytes, so filling 1000 stays inside each
                // block. The block is tied to the group's owner, and the worker does not free it.
                void* buffer = LockedHeap::AllocOwned(group.Owner(), 1000 + 100 * i, 16);
                if (buffer) std::memset(buffer, i, 1000);
                group.End(buffer != nullptr);
            });
        }
        EXPECT_TRUE(group.Wait());
        for (std::thread& t : workers) t.join();
        // One block per job. The count is read after the joins, when no worker can still be adding
        // to it.
        EXPECT_EQ(group.Owner()->mCount, 4);
        EXPECT_GT(LockedHeap::RegionBytesUsed(), before);
    }
    // Leaving the scope destroyed the group, and that gave all four blocks back.
    EXPECT_EQ(LockedHeap::RegionBytesUsed(), before);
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
                    // False only for the first job of worker 0, so exactly one of the 32 jobs in a
                    // round fails.
                    g->End(!(t == 0 && j == 0));
                    ended.fetch_add(1);
                }
            });
        }
        // Joined before Wait: the workers begin their own jobs, so the count may touch 0 while
        // more are still to come, and an earlier Wait could answer too soon.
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
            // The raw pointer is copied on this thread. Capturing the unique_ptr by reference
            // would let a worker read it while reset below changes it.
            workers.emplace_back([g = group.get()] { g->End(true); });
        }
        EXPECT_TRUE(group->Wait());
        group.reset();
        for (std::thread& t : workers) t.join();
    }
}

namespace threadtest {

// These count over the whole program run, so a test compares against the value it read before
// starting its thread.
std::atomic<int> gCleanups{0};
std::atomic<intptr_t> gCleanedValue{0};
void CountCleanup(void* value) {
    gCleanups.fetch_add(1);
    gCleanedValue.store(reinterpret_cast<intptr_t>(value));
}
// The cleanup function receives the value a thread had stored here when that thread ends.
ThreadLocalValue gTestValue(&CountCleanup);

struct Observed {
    char osName[32] = {};
    // The starting values differ from what the test expects, so a field the entry function did not
    // fill in shows up as a failure.
    int32_t index = 99;
    bool hasStack = false;
    uint32_t freeSize = 0;
    bool scratchServed = false;
    bool sameContext = false;
    Thread** self = nullptr;
};

// Runs on the new thread and only records; the creator does the checking after Join.
void Observe(void* argument) {
    Observed* seen = static_cast<Observed*>(argument);
    OsThread::CurrentName(seen->osName, sizeof seen->osName);
    seen->index = ThreadContext::Index();
    seen->hasStack = ScratchStack::HasStack();
    // Read before the first allocation, so it must equal the whole scratch size asked for.
    seen->freeSize = ScratchStack::FreeSize();
    const uint32_t mark = ScratchStack::Mark();
    void* block = ScratchStack::Alloc(256, 16);
    if (block) std::memset(block, 0x5A, 256);
    // At least 256, not exactly, because aligning the block to 16 may use up a few more bytes.
    seen->scratchServed = block != nullptr && ScratchStack::Mark() >= mark + 256;
    ScratchStack::Rewind(mark);
    // A non-null value gives the cleanup something to work on; the test later looks for 0x1234.
    gTestValue.Set(reinterpret_cast<void*>(intptr_t(0x1234)));
}


TEST(Thread, RunsWithItsNameContextAndScratchStack) {
    char creatorName[32];
    OsThread::CurrentName(creatorName, sizeof creatorName);
    // The system name is cut to 15 characters, the Linux limit of 16 bytes less the terminator:
    // "ThreadPool_CPU_0" has 16 and loses its last digit.
    struct Case {
        const char* name;
        int32_t index;
        uint32_t stack, scratch;
        const char* osName; // null: the creator's, the thread is not named
    } cases[] = {
        {"RenderThread", ThreadContext::kRenderIndex, 0x8000, 0x20000, "RenderThread"},
        {"ThreadPool_CPU_0", ThreadContext::kPoolIndex, 0x20000, 0x10000, "ThreadPool_CPU_"},
        {"AsyncStreamManager1", ThreadContext::kPoolIndex, 0xC000, 8192, "AsyncStreamMana"},
        {"", 5, 8192, 8192, nullptr},
    };
    for (const Case& c : cases) {
        const int cleanupsBefore = gCleanups.load();
        const int64_t heapBefore = EngineHeap::BytesInUse();
        Observed seen;
        Thread::Settings settings;
        settings.mName = c.name;
        settings.mpEntry = &Observe;
        // The thread writes into this local, so it must stay alive until Join has returned.
        settings.mpUserData = &seen;
        settings.mContextIndex = c.index;
        settings.mWordA = 2;
        settings.mStackSize = c.stack;
        settings.mScratchSize = c.scratch;
        settings.mWordB = 7;
        Thread* thread = Thread::Create(settings);
        ASSERT_NE(thread, nullptr) << c.name;
        thread->Join();

        EXPECT_STREQ(seen.osName, c.osName ? c.osName : creatorName) << c.name;
        EXPECT_EQ(thread->Name(), c.name); // the object keeps the whole name
        EXPECT_EQ(seen.index, c.index) << c.name;
        EXPECT_TRUE(seen.hasStack) << c.name;
        EXPECT_EQ(seen.freeSize, c.scratch) << c.name;
        EXPECT_TRUE(seen.scratchServed) << c.name;
        EXPECT_EQ(thread->ContextIndex(), c.index);
        EXPECT_EQ(thread->WordA(), 2);
        EXPECT_EQ(thread->WordB(), 7);
        EXPECT_EQ(thread->StackSize(), c.stack);
        EXPECT_EQ(thread->ScratchSize(), c.scratch);
        // The end step ran the value cleanups and gave the scratch block back.
        EXPECT_EQ(gCleanups.load(), cleanupsBefore + 1) << c.name;
        EXPECT_EQ(gCleanedValue.load(), 0x1234);
        // The context lives in the thread object and can still be read after the thread has ended;
        // the cleanup also emptied the slot.
        EXPECT_EQ(thread->Context().mValues[gTestValue.Index()], nullptr);
        delete thread;
        EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore) << c.name;
    }
    // The creator's own context is not touched by its threads.
    EXPECT_EQ(ThreadContext::Index(), ThreadContext::kMainIndex);
}

TEST(Thread, DeletingWithoutJoinWaitsForTheThread) {
    struct Slow {
        Event go;
        std::atomic<bool> done{false};
        static void Run(void* argument) {
            Slow* slow = static_cast<Slow*>(argument);
            slow->go.Wait();
            // The pause makes done lag behind the delete, so a delete that did not wait would find
            // it still false.
            Thread::SleepMs(2);
            slow->done = true;
        }
    } slow;
    Thread::Settings settings;
    settings.mName = "Slow";
    settings.mpEntry = &Slow::Run;
    settings.mpUserData = &slow;
    Thread* thread = Thread::Create(settings);
    ASSERT_NE(thread, nullptr);
    // Must come before the delete, which waits for the thread; an unset event would block both for
    // good.
    slow.go.Set();
    delete thread; // its context lives in the object: the thread must have ended first
    EXPECT_TRUE(slow.done.load());
}

// An entry function may delete its own thread object: the thread's engine state ends with the object, and
// the end step that follows the entry function does not touch it again.
TEST(Thread, AnEntryFunctionMayDeleteItsOwnThreadObject) {
    struct Self {
        Thread* mpThread = nullptr;
        Event ready;
        Event done;
        std::atomic<bool> hadContext{false};
        std::atomic<bool> contextAfter{true};
        static void Run(void* argument) {
            Self* self = static_cast<Self*>(argument);
            // The thread may start before Create has returned, so it waits until the creator has
            // stored the pointer it is going to delete.
            self->ready.Wait();
            self->hadContext = ThreadContext::Current() != nullptr;
            // Keeps whatever the delete writes to stderr out of the test's output.
            testing::internal::CaptureStderr();
            delete self->mpThread;
            testing::internal::GetCapturedStderr();
            self->contextAfter = ThreadContext::Current() != nullptr;
            self->done.Set();
        }
    } self;
    Thread::Settings settings;
    settings.mName = "SelfDeleting";
    settings.mpEntry = &Self::Run;
    settings.mpUserData = &self;
    self.mpThread = Thread::Create(settings);
    ASSERT_NE(self.mpThread, nullptr);
    self.ready.Set();
    // Join is not possible here, as the object is already gone, so an event reports that the entry
    // function is through.
    self.done.Wait();
    Thread::SleepMs(20); // the thread's end step runs after the entry function
    EXPECT_TRUE(self.hadContext.load());
    EXPECT_FALSE(self.contextAfter.load()) << "the context went with the object";
}

TEST(Thread, ManyThreadsWithTheirOwnScratchStacks) {
    constexpr int kThreads = 8;
    struct Work {
        std::atomic<int> ok{0};
        static void Run(void* argument) {
            Work* work = static_cast<Work*>(argument);
            bool good = ScratchStack::HasStack() && ThreadContext::Index() == ThreadContext::kPoolIndex;
            for (int round = 0; round < 200 && good; ++round) {
                const uint32_t mark = ScratchStack::Mark();
                // Each round takes 4096 bytes of a 65536 byte stack, room for 16 blocks, so 200
                // rounds only work because each one rewinds to its mark.
                auto* words = static_cast<uint32_t*>(ScratchStack::Alloc(1024 * sizeof(uint32_t), 4));
                good = words != nullptr;
                // Testing good first keeps a null block from being written. The factor changes
                // with the round, so words left by another round do not match.
                for (uint32_t i = 0; good && i < 1024; ++i) words[i] = i * uint32_t(round);
                for (uint32_t i = 0; good && i < 1024; ++i) good = words[i] == i * uint32_t(round);
                ScratchStack::Rewind(mark);
            }
            if (good) work->ok.fetch_add(1);
            SleepMilliseconds(0);
        }
    } work;
    std::vector<Thread*> threads;
    for (int i = 0; i < kThreads; ++i) {
        Thread::Settings settings;
        settings.mName = String::Format("ThreadPool_Test_%d", i);
        settings.mpEntry = &Work::Run;
        settings.mpUserData = &work;
        settings.mScratchSize = 0x10000;
        settings.mWordB = i;
        threads.push_back(Thread::Create(settings));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (Thread* t : threads) {
        t->Join();
        delete t;
    }
    EXPECT_EQ(work.ok.load(), kThreads);
}

TEST(Thread, WithoutEntryFunctionItOnlyRunsItsSteps) {
    Thread::Settings settings;
    // The default settings have no entry function, and the thread still has to start, end and be
    // joinable.
    Thread* thread = Thread::Create(settings);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    thread->Join(); // a second join has nothing to wait for
    delete thread;
}

} // namespace threadtest
