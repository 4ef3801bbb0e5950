// The frame build's batch of pool jobs and main-thread callbacks. The stress case is also run under
// ThreadSanitizer (make tsan).

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/FrameJobBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One piece of pool work. It borrows the batch and the counter, so both must outlive it. The
// worker writes mResult without a lock, and other threads may read it only once Finish has waited
// for the job.
struct Job {
    FrameJobBatch* mpBatch = nullptr;
    std::atomic<int32_t>* mpDone = nullptr;
    int32_t mValue = 0;
    int32_t mResult = 0;
};

// End comes last because it lets Finish go on to the callbacks. A result written after it could be
// missed, or land in a Job that is already gone.
void RunJob(void* data) {
    Job& job = *static_cast<Job*>(data);
    job.mResult = job.mValue * 2;
    job.mpDone->fetch_add(1, std::memory_order_relaxed);
    job.mpBatch->GetJobs().End(true);
}

struct CallbackLog {
    std::vector<int32_t> mOrder;
    std::atomic<int32_t>* mpDone = nullptr;
    // Stays at -1 if no callback ran, which a count of 0 would not tell from a callback that ran
    // too early.
    int32_t mDoneWhenFirstRan = -1;
};

} // namespace

TEST(FrameJobBatchTest, CallbacksRunInOrderAfterEveryJob) {
    LinearHeap heap(4096);
    FrameJobBatch batch;
    batch.Init(&heap);
    batch.Begin();
    std::atomic<int32_t> done{0};
    CallbackLog log;
    log.mpDone = &done;
    struct Entry {
        CallbackLog* mpLog;
        int32_t mId;
    };
    Entry first{&log, 1}, second{&log, 2}, late{&log, 3};
    // The callback is a plain function pointer, so its lambda can capture nothing and reaches the
    // batch and the late entry through statics.
    static Entry* spLate = nullptr;
    static FrameJobBatch* spBatch = nullptr;
    spLate = &late;
    spBatch = &batch;
    auto record = [](void* data) {
        Entry& e = *static_cast<Entry*>(data);
        if (e.mpLog->mOrder.empty()) e.mpLog->mDoneWhenFirstRan = e.mpLog->mpDone->load();
        e.mpLog->mOrder.push_back(e.mId);
        // A callback added while they run runs too.
        if (e.mId == 1) spBatch->AddCallback([](void* d) { static_cast<Entry*>(d)->mpLog->mOrder.push_back(3); }, spLate);
    };
    ASSERT_TRUE(batch.AddCallback(record, &first));
    ASSERT_TRUE(batch.AddCallback(record, &second));
    EXPECT_EQ(batch.GetCallbackCount(), 2);

    // A job still running on another thread holds the callbacks back.
    Job job;
    job.mpBatch = &batch;
    job.mpDone = &done;
    // The job is counted before its thread starts. Counted inside the thread, it could be missed
    // by a Finish that found nothing pending.
    batch.GetJobs().Begin();
    std::thread worker([&] {
        // The delay gives Finish time to arrive while the job is still pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RunJob(&job);
    });
    batch.Finish();
    worker.join();
    EXPECT_EQ(log.mDoneWhenFirstRan, 1);
    // Entry 1 adds the late entry when 2 is already queued, so 3 comes last.
    EXPECT_EQ(log.mOrder, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(batch.GetCallbackCount(), 0);

    FrameJobBatch uninitialised;
    EXPECT_FALSE(uninitialised.AddCallback(record, &first));
}

// A thousand jobs on the pool, each with a callback: every callback sees its job's result.
TEST(FrameJobBatchTest, ThousandPoolJobsWithCallbacks) {
    // The pools are shared by the process, so the test destroys them only if it made them.
    const bool ownPools = ThreadPool::Get(ThreadPool::ePool_CPU) == nullptr;
    if (ownPools) ThreadPool::CreatePools(4);
    ThreadPool* pool = ThreadPool::Get(ThreadPool::ePool_CPU);
    ASSERT_NE(pool, nullptr);
    for (int32_t frame = 0; frame < 3; ++frame) {
        LinearHeap heap(64 * 1024);
        FrameJobBatch* batch = heap.New<FrameJobBatch>();
        ASSERT_NE(batch, nullptr);
        batch->Init(&heap);
        batch->Begin();
        constexpr int32_t kJobs = 1000;
        std::atomic<int32_t> done{0};
        std::vector<Job> jobs(kJobs);
        struct Check {
            Job* mpJob;
            std::atomic<int32_t>* mpDone;
            int32_t* mpSeen;
            int32_t* mpWrong;
        };
        std::vector<Check> checks(kJobs);
        int32_t seen = 0, wrong = 0;
        for (int32_t i = 0; i < kJobs; ++i) {
            // The result starts at -1 so that even job 0, whose right answer is 0, shows when it
            // did not run.
            jobs[i] = Job{batch, &done, i, -1};
            batch->GetJobs().Begin();
            ASSERT_TRUE(pool->QueueWorkItem(&RunJob, &jobs[i]));
            checks[i] = Check{&jobs[i], &done, &seen, &wrong};
            ASSERT_TRUE(batch->AddCallback(
                [](void* data) {
                    Check& c = *static_cast<Check*>(data);
                    if (c.mpJob->mResult != c.mpJob->mValue * 2 || c.mpDone->load() != kJobs) ++*c.mpWrong;
                    // The running count doubles as the expected index: callback 7 must find 7 seen
                    // before it.
                    if (c.mpJob->mValue != *c.mpSeen) ++*c.mpWrong;
                    ++*c.mpSeen;
                },
                &checks[i]));
        }
        batch->Finish();
        EXPECT_EQ(seen, kJobs);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(batch->GetJobs().PendingCount(), 0);
        // The batch lives in this heap, so nothing may touch it after the reset.
        heap.Reset();
    }
    if (ownPools) ThreadPool::DestroyPools();
}
