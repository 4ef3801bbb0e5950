/*
 * Drives an asynchronous stream manager through its public calls and checks which worker runs a
 * request, in what order, on which thread the callback comes and what is left alive. The fixture
 * creates the manager for a test and destroys it afterwards, with the game clock pinned so that
 * deadlines are exact numbers. Requests carry a recorder as user data, and static callbacks write
 * what they saw into it. Tests that need a filled queue first hold the worker inside a gated read,
 * then submit and open the gate. With completion mode 1 the worker delivers a finished request;
 * with mode 0 it stays until an Update, a wait or a cancel takes it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "resource/ProbeStream.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes depend on index and seed alone, so a shorter pattern equals the start of a longer one
// and a read at an offset can be checked. i * 7 by itself repeats after 256 bytes; i >> 11 adds
// one per 2048, so byte 0 is 0 while byte 2048 is 1 (14336 wraps to 0, plus 1) and data from the
// wrong 2 KB section shows.
Bytes Pattern(size_t size, uint8_t seed = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 11));
    return bytes;
}

// Starts from a stream of size 0 and lets the write grow it. Callers often pass a temporary that
// dies with their statement, so this relies on Write having taken the bytes by the time it
// returns.
Ptr<DataStream> MemoryWith(const Bytes& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("async"), 0, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    // The same operation struct serves reads and writes, so its buffer pointer is not const; the
    // cast is needed although a write takes bytes from the buffer.
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

// Reads on the calling thread, past the manager, so call it once the requests on the stream have
// finished. The result takes its length from the stream, so a transfer that left the wrong size
// fails the comparison too.
Bytes Contents(const Ptr<DataStream>& stream) {
    Bytes bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    stream->Read(op);
    return bytes;
}

// What a callback saw.
struct Outcome {
    // Tests poll this to see a delivery and compare it with 1 to catch a second one.
    std::atomic<int32_t> mCalls{0};
    std::atomic<int32_t> mResult{0};
    std::atomic<uint32_t> mTransferred{0};
    std::thread::id mThread;
    Bytes mBytes;
    // Runs on whichever thread delivers the request and notes that thread. Several requests may
    // share one Outcome only while their callbacks cannot overlap, because mThread and mBytes are
    // plain fields.
    static void Callback(AsyncStreamResult* result) {
        auto* outcome = static_cast<Outcome*>(result->mInfo.mpUserData);
        outcome->mResult = result->mResult;
        outcome->mTransferred = result->mTransferred;
        outcome->mThread = std::this_thread::get_id();
        // Failed and cancelled requests leave mBytes as it was. The length copied is what was
        // transferred, not the size of the buffer.
        if (result->mInfo.mpBuffer && result->mResult == eAsyncStream_Success)
            outcome->mBytes.assign(static_cast<uint8_t*>(result->mInfo.mpBuffer),
                                   static_cast<uint8_t*>(result->mInfo.mpBuffer) + result->mTransferred);
        // Must stay the last step: the increment releases the writes above, so a thread that reads
        // a nonzero count may read mThread and mBytes without a lock.
        outcome->mCalls.fetch_add(1, std::memory_order_acq_rel);
    }
};

// The order in which requests ran, by tag.
struct OrderLog {
    // Guards the order while callbacks run. Tests read mOrder without it once RequestsAlive has
    // reached 0 and no callback is left to write.
    std::mutex mLock;
    std::vector<int> mOrder;
    // Passed by address as user data, so a tag has to stay where it is until its callback has run.
    struct Tag {
        OrderLog* mpLog;
        int mValue;
    };
    static void Callback(AsyncStreamResult* result) {
        auto* tag = static_cast<Tag*>(result->mInfo.mpUserData);
        std::lock_guard<std::mutex> hold(tag->mpLog->mLock);
        tag->mpLog->mOrder.push_back(tag->mValue);
    }
};

// With the clock standing at 100, a deadline is 100 plus the submitted delay: 2 gives 102 and -5
// gives 95. Equal delays give equal deadlines however far apart the submissions are.
float FixedGameTime() { return 100.0f; }

class AsyncStreamManagerTest : public ::testing::Test {
protected:
    // The clock is set before the manager exists, so no request can be stamped with another time.
    // If an ASSERT fails here, gtest skips the test body.
    void SetUp() override {
        AsyncStreamManager::SetGameTimeSource(&FixedGameTime);
        ASSERT_TRUE(AsyncStreamManager::Create());
        mpManager = GetAsyncStreamManager();
        ASSERT_NE(mpManager, nullptr);
    }
    // The manager goes first, so the clock is not swapped while workers may still run. One test
    // has already called Destroy itself, so this second call has to cope with there being no
    // manager.
    void TearDown() override {
        AsyncStreamManager::Destroy();
        AsyncStreamManager::SetGameTimeSource(nullptr);
    }

    // Fields left alone keep their defaults: without mpBuffer the manager provides the buffer, and
    // without mSize a read covers the whole stream. The returned struct holds a counted reference
    // to the stream for as long as it lives.
    AsyncStreamRequestInfo ReadInfo(const Ptr<DataStream>& stream, Outcome* outcome, int32_t mode = 0) {
        AsyncStreamRequestInfo info;
        info.mpStream = stream;
        info.mCompletionMode = mode;
        info.mpCallback = &Outcome::Callback;
        info.mpUserData = outcome;
        return info;
    }

    // Occupies the worker of a stream with a read held at its gate; answers the blocker's handle.
    uint32_t Block(const Ptr<DataStream>& gated, Outcome* outcome) {
        // The stream must come from ProbeStream::Make. On return the worker sits inside the read,
        // so further requests for the same worker stay queued until the test calls OpenGate.
        ProbeStream& probe = ProbeStream::Of(gated);
        probe.CloseGate();
        // Cleared before the submission: an entry still signalled from an earlier read would let
        // the Wait below return before this read has reached the gate.
        probe.mEntered.Reset();
        // Mode 1 lets the blocker complete on its worker, with no Update or wait from the test.
        AsyncStreamRequestInfo info = ReadInfo(gated, outcome, 1);
        // One byte at offset 0, which tests later find as the first entry of ReadOffsets.
        info.mSize = 1;
        const uint32_t handle = mpManager->ReadAsync(info);
        probe.mEntered.Wait();
        return handle;
    }

    AsyncStreamManager* mpManager = nullptr;
};

} // namespace

TEST_F(AsyncStreamManagerTest, WorkerFollowsTheDeviceClass) {
    struct Case {
        int32_t mClass, mInner, mWorker;
    };
    const Case cases[] = {
        {eDataStreamDevice_Wrapper, eDataStreamDevice_File, 0},
        {eDataStreamDevice_Wrapper, eDataStreamDevice_Memory, 3},
        {eDataStreamDevice_File, eDataStreamDevice_Unknown, 4},
        {eDataStreamDevice_Memory, eDataStreamDevice_Unknown, 7},
        {eDataStreamDevice_Unknown, eDataStreamDevice_Unknown, 3},
        {eDataStreamDevice_Wrapper, eDataStreamDevice_Unknown, 7}, // out of the table: the last worker
        {9, eDataStreamDevice_Unknown, 7},
    };
    // The choice depends on the stream's info alone, so no stream or request is needed here. For a
    // wrapper the inner class matters: over a file it gives worker 0, over memory worker 3.
    for (const Case& c : cases) {
        DataStreamInfo info;
        info.mDeviceClass = c.mClass;
        info.mInnerDeviceClass = c.mInner;
        EXPECT_EQ(AsyncStreamManager::WorkerIndexFor(info), c.mWorker) << c.mClass << "/" << c.mInner;
    }

    // A container-like stream over a file is served by worker 0, a plain file by worker 4.
    Outcome wrapped, plain;
    // Both probes wrap this same memory stream and differ in the classes they report, so the
    // worker follows the reported info and not where the bytes really are.
    const Ptr<DataStream> data = MemoryWith(Pattern(64));
    mpManager->WaitForRequest(mpManager->ReadAsync(
        ReadInfo(ProbeStream::Make(data, eDataStreamDevice_Wrapper, eDataStreamDevice_File), &wrapped)));
    mpManager->WaitForRequest(mpManager->ReadAsync(ReadInfo(ProbeStream::Make(data, eDataStreamDevice_File), &plain)));
    EXPECT_TRUE(mpManager->WorkerHasThread(0));
    EXPECT_TRUE(mpManager->WorkerHasThread(4));
    // No request in this test maps to worker 7, so it must have no thread: creating the manager
    // does not start them all.
    EXPECT_FALSE(mpManager->WorkerHasThread(7));
    EXPECT_EQ(wrapped.mResult.load(), eAsyncStream_Success);
    EXPECT_EQ(plain.mResult.load(), eAsyncStream_Success);
}

TEST_F(AsyncStreamManagerTest, WholeStreamReadIntoAnAllocatedBufferDeliveredToTheWaiter) {
    const Bytes data = Pattern(100000);
    const Ptr<DataStream> stream = MemoryWith(data);
    Outcome outcome;
    const uint32_t handle = mpManager->ReadAsync(ReadInfo(stream, &outcome));
    ASSERT_NE(handle, 0u);
    AsyncStreamRequestInfo info;
    // The read may be over before this line, so a false answer is accepted and the size is checked
    // only when the info is still there.
    if (mpManager->GetRequestInfo(info, handle)) {
        EXPECT_EQ(info.mSize, data.size()); // sized at submission
    }
    mpManager->WaitForRequest(handle);
    EXPECT_EQ(outcome.mCalls.load(), 1);
    EXPECT_EQ(outcome.mResult.load(), eAsyncStream_Success);
    EXPECT_EQ(outcome.mTransferred.load(), data.size());
    // A mode 0 completion is taken by the wait itself, so the callback runs inside WaitForRequest
    // on this thread.
    EXPECT_EQ(outcome.mThread, std::this_thread::get_id());
    EXPECT_EQ(outcome.mBytes, data);

    // The handle went back with the wait: every operation on it does nothing now.
    EXPECT_FALSE(mpManager->GetRequestInfo(info, handle));
    mpManager->WaitForRequest(handle);
    mpManager->CancelRequest(handle);
    mpManager->Reprioritize(handle, 3, 0.0f);
    // Had the wait left the completion in the queue as well, this Update would deliver it again
    // and mCalls would be 2.
    mpManager->Update(0);
    EXPECT_EQ(outcome.mCalls.load(), 1);
    EXPECT_EQ(mpManager->RequestsAlive(), 0);
}

// The deadlines come out as A 102, B and D 101, C 105, E 100. Class counts first, so C leads with
// the latest deadline and E comes last with the earliest. Within class 0, 101 goes before 102, and
// D goes before B as the newer of two equals.
TEST_F(AsyncStreamManagerTest, QueueOrderIsClassThenDeadlineNewestFirst) {
    const Ptr<DataStream> gated = ProbeStream::Make(MemoryWith(Pattern(16)), eDataStreamDevice_Memory);
    Outcome blocker;
    // The requests below use the same gated stream and so the same held worker. None can start
    // before the gate opens, which leaves the order to the queue and not to submission timing.
    Block(gated, &blocker);

    OrderLog log;
    struct Submit {
        int mTag;
        int32_t mClass;
        float mDelay;
    };
    // Class 0 deadlines 2.0 and 1.0: 1.0 first; a later class 1 request before both; equal deadlines
    // newest first; a lower class after everything.
    const Submit submits[] = {{'A', 0, 2.0f}, {'B', 0, 1.0f}, {'C', 1, 5.0f}, {'D', 0, 1.0f}, {'E', -1, 0.0f}};
    std::vector<OrderLog::Tag> tags;
    // mpUserData points into this vector, so it must not reallocate: without the reserve, a later
    // push_back could leave queued requests with dangling tags.
    tags.reserve(std::size(submits));
    for (const Submit& s : submits) {
        tags.push_back({&log, s.mTag});
        AsyncStreamRequestInfo info;
        info.mpStream = gated;
        info.mSize = 1;
        info.mPriorityClass = s.mClass;
        info.mPriority = s.mDelay;
        // In mode 1 the one worker calls back as it finishes each request, so the log shows the
        // order of execution.
        info.mCompletionMode = 1;
        info.mpCallback = &OrderLog::Callback;
        info.mpUserData = &tags.back();
        ASSERT_NE(mpManager->ReadAsync(info), 0u);
    }
    ProbeStream::Of(gated).OpenGate();
    while (mpManager->RequestsAlive() != 0) Thread::SleepMs(1);
    EXPECT_EQ(log.mOrder, (std::vector<int>{'C', 'D', 'B', 'A', 'E'}));
}

// Delays 0, 1 and 2 give deadlines 100, 101 and 102, which would run as 1, 2, 3. Moving the third
// to 100 - 5 = 95 puts it first, and asking for 150 on the first is ignored, so the result is 3,
// 1, 2.
TEST_F(AsyncStreamManagerTest, ReprioritizeMovesAQueuedRequest) {
    const Ptr<DataStream> gated = ProbeStream::Make(MemoryWith(Pattern(16)), eDataStreamDevice_Memory);
    Outcome blocker;
    Block(gated, &blocker);

    OrderLog log;
    OrderLog::Tag tags[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    uint32_t handles[3];
    for (int i = 0; i < 3; ++i) {
        AsyncStreamRequestInfo info;
        info.mpStream = gated;
        info.mSize = 1;
        info.mPriority = float(i);
        // Mode 0 completions queue up in the order the single worker finishes them, so callbacks
        // made by Update still show the order of execution.
        info.mCompletionMode = 0;
        info.mpCallback = &OrderLog::Callback;
        info.mpUserData = &tags[i];
        handles[i] = mpManager->ReadAsync(info);
    }
    mpManager->Reprioritize(handles[2], 0, -5.0f); // earlier deadline: to the front of its class
    AsyncStreamRequestInfo info;
    // GetRequestInfo reports mPriority as the absolute deadline, not as the delay that was passed
    // in.
    ASSERT_TRUE(mpManager->GetRequestInfo(info, handles[2]));
    EXPECT_FLOAT_EQ(info.mPriority, 95.0f);
    mpManager->Reprioritize(handles[0], 0, 50.0f); // a later deadline of the same class changes nothing
    ASSERT_TRUE(mpManager->GetRequestInfo(info, handles[0]));
    EXPECT_FLOAT_EQ(info.mPriority, 100.0f);

    ProbeStream::Of(gated).OpenGate();
    while (mpManager->RequestsAlive() != 0) { // a wait would raise the request it waits for
        mpManager->Update(0);
        Thread::SleepMs(1);
    }
    EXPECT_EQ(log.mOrder, (std::vector<int>{3, 1, 2}));
}

TEST_F(AsyncStreamManagerTest, WaitRaisesTheRequestAndDeliversOnTheWaitingThread) {
    const Ptr<DataStream> gated = ProbeStream::Make(MemoryWith(Pattern(16)), eDataStreamDevice_Memory);
    Outcome blocker;
    Block(gated, &blocker);

    Outcome early, late;
    AsyncStreamRequestInfo first = ReadInfo(gated, &early);
    first.mSize = 1;
    // Higher classes normally run first, so this request would be read before the second one if
    // the wait changed nothing.
    first.mPriorityClass = 5;
    AsyncStreamRequestInfo second = ReadInfo(gated, &late);
    second.mSize = 2;
    // Offset 7 marks this read in ReadOffsets; the other two start at 0.
    second.mOffset = 7;
    const uint32_t firstHandle = mpManager->ReadAsync(first);
    const uint32_t secondHandle = mpManager->ReadAsync(second);

    // The wait needs a thread of its own because it blocks until delivery, while the gate is
    // opened from the test thread. mThread is written there and read after Join, which orders the
    // two.
    struct Waiter {
        AsyncStreamManager* mpManager;
        uint32_t mHandle;
        std::thread::id mThread;
        static void Run(void* self) {
            auto* waiter = static_cast<Waiter*>(self);
            waiter->mThread = std::this_thread::get_id();
            waiter->mpManager->WaitForRequest(waiter->mHandle);
        }
    } waiter{mpManager, secondHandle, {}};
    Thread::Settings settings;
    settings.mName = "Waiter";
    settings.mpEntry = &Waiter::Run;
    settings.mpUserData = &waiter;
    Thread* thread = Thread::Create(settings);
    ASSERT_NE(thread, nullptr);

    // The raised request carries class 1 and deadline -1.
    AsyncStreamRequestInfo info;
    while (mpManager->GetRequestInfo(info, secondHandle) && info.mPriorityClass != 1) Thread::SleepMs(1);
    // The gate is still closed, so the request cannot run before the raise has been seen, and info
    // holds the values of the last poll that succeeded.
    EXPECT_FLOAT_EQ(info.mPriority, -1.0f);
    ProbeStream::Of(gated).OpenGate();
    thread->Join();
    // Create hands the Thread object to the caller. It is joined before the delete because its
    // entry function uses waiter, which lives on this stack.
    delete thread;

    EXPECT_EQ(late.mCalls.load(), 1);
    EXPECT_EQ(late.mThread, waiter.mThread);
    // Pattern(16) holds 49 at index 7 and 56 at index 8, the two bytes the raised read must bring.
    const Bytes data = Pattern(16);
    EXPECT_EQ(late.mBytes, Bytes(data.begin() + 7, data.begin() + 9));
    mpManager->WaitForRequest(firstHandle);
    // Expected are the blocker's 0, the raised read's 7, then the class 5 read's 0. Class 5
    // outranks class 1 in the normal queue order, so a wait has to do more than change the class
    // of its request.
    const std::vector<uint64_t> offsets = ProbeStream::Of(gated).ReadOffsets();
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(offsets[1], 7u); // ahead of the class-5 request
    mpManager->Update(0);
    EXPECT_EQ(late.mCalls.load(), 1);
    EXPECT_EQ(early.mCalls.load(), 1);
}

TEST_F(AsyncStreamManagerTest, CancelledQueuedRequestNeverTouchesItsStream) {
    const Ptr<DataStream> gated = ProbeStream::Make(MemoryWith(Pattern(16)), eDataStreamDevice_Memory);
    Outcome blocker;
    Block(gated, &blocker);

    // The worker is still held while the counts below are checked, so in both modes the callback
    // has to come from inside CancelRequest.
    for (int32_t mode : {0, 1}) {
        // This recorder dies at the end of the pass; a callback arriving after CancelRequest
        // returned would write into a dead object.
        Outcome cancelled;
        AsyncStreamRequestInfo info = ReadInfo(gated, &cancelled, mode);
        // If the request ran after all, a 9 would appear among the read offsets at the end.
        info.mOffset = 9;
        const uint32_t handle = mpManager->ReadAsync(info);
        mpManager->CancelRequest(handle);
        EXPECT_EQ(cancelled.mCalls.load(), 1) << mode;
        EXPECT_EQ(cancelled.mResult.load(), eAsyncStream_Cancelled) << mode;
        AsyncStreamRequestInfo after;
        EXPECT_FALSE(mpManager->GetRequestInfo(after, handle));
    }
    ProbeStream::Of(gated).OpenGate();
    while (mpManager->RequestsAlive() != 0) Thread::SleepMs(1);
    EXPECT_EQ(ProbeStream::Of(gated).ReadOffsets(), std::vector<uint64_t>{0}); // only the blocker read
}

TEST_F(AsyncStreamManagerTest, CancelWaitsForARunningRequest) {
    const Ptr<DataStream> gated = ProbeStream::Make(MemoryWith(Pattern(16)), eDataStreamDevice_Memory);
    ProbeStream& probe = ProbeStream::Of(gated);
    probe.CloseGate();
    Outcome running;
    AsyncStreamRequestInfo info = ReadInfo(gated, &running);
    info.mSize = 4;
    const uint32_t handle = mpManager->ReadAsync(info);
    // Makes sure that the cancel meets a read in progress and not one still queued.
    probe.mEntered.Wait();

    // CancelRequest blocks this thread until the read leaves the gate, so another thread has to
    // open it. The delay gives the cancel time to begin first.
    std::thread opener([&] {
        Thread::SleepMs(10);
        probe.OpenGate();
    });
    mpManager->CancelRequest(handle);
    opener.join();
    EXPECT_EQ(running.mCalls.load(), 1);
    EXPECT_EQ(running.mResult.load(), eAsyncStream_Cancelled);
    EXPECT_EQ(running.mTransferred.load(), 4u); // the bytes moved before the cancel are told
    mpManager->Update(0);
    EXPECT_EQ(running.mCalls.load(), 1);
}

TEST_F(AsyncStreamManagerTest, UpdateDeliversItsOwnQueueAndIgnoresNestedCalls) {
    const Ptr<DataStream> stream = MemoryWith(Pattern(32));
    struct Nested {
        AsyncStreamManager* mpManager;
        std::atomic<int32_t> mCalls{0};
        // Counts the callbacks in progress. If the inner Update delivered another request, that
        // callback would find 1 here and set mbOverlap.
        std::atomic<int32_t> mInside{0};
        std::atomic<bool> mbOverlap{false};
        static void Callback(AsyncStreamResult* result) {
            auto* nested = static_cast<Nested*>(result->mInfo.mpUserData);
            if (nested->mInside.fetch_add(1) != 0) nested->mbOverlap = true;
            nested->mpManager->Update(0); // must not deliver the next one in here
            nested->mCalls.fetch_add(1);
            nested->mInside.fetch_sub(1);
        }
    } nested{mpManager};
    Outcome render;

    for (int i = 0; i < 3; ++i) {
        AsyncStreamRequestInfo info;
        info.mpStream = stream;
        info.mpCallback = &Nested::Callback;
        info.mpUserData = &nested;
        ASSERT_NE(mpManager->ReadAsync(info), 0u);
    }
    AsyncStreamRequestInfo renderInfo = ReadInfo(stream, &render);
    // Update(0) must leave this completion alone however often it runs, so render still has no
    // calls once the three nested ones have arrived.
    renderInfo.mCompletionQueue = 1;
    ASSERT_NE(mpManager->ReadAsync(renderInfo), 0u);

    // One Update delivers what has finished so far, so it is repeated until all three have come
    // through.
    while (nested.mCalls.load() < 3) {
        mpManager->Update(0);
        Thread::SleepMs(1);
    }
    EXPECT_FALSE(nested.mbOverlap.load());
    EXPECT_EQ(render.mCalls.load(), 0); // queue 1 is the render thread's
    while (render.mCalls.load() == 0) {
        mpManager->Update(1);
        Thread::SleepMs(1);
    }
    EXPECT_EQ(mpManager->RequestsAlive(), 0);
}

TEST_F(AsyncStreamManagerTest, CopyAndWriteTransferBetweenStreams) {
    const Bytes data = Pattern(70000, 3);
    const Ptr<DataStream> source = MemoryWith(data);
    const Ptr<DataStream> dest = MemoryWith(Bytes(10, 0xAB));

    Outcome copied;
    AsyncStreamRequestInfo copy;
    // For a copy, mpStream is the destination and mOffset a position in it; with no size given,
    // the whole source is copied. Writing at 10, the end of dest, grows it to 70010 bytes.
    copy.mpStream = dest;
    copy.mpSource = source;
    copy.mOffset = 10;
    copy.mpCallback = &Outcome::Callback;
    copy.mpUserData = &copied;
    mpManager->WaitForRequest(mpManager->CopyAsync(copy));
    EXPECT_EQ(copied.mResult.load(), eAsyncStream_Success);
    EXPECT_EQ(copied.mTransferred.load(), data.size());
    // (Built by resize and copy: g++ 12 at -O2 misreads an insert at the end as an overrun.)
    Bytes expected(10 + data.size(), 0xAB);
    std::copy(data.begin(), data.end(), expected.begin() + 10);
    EXPECT_EQ(Contents(dest), expected);

    // The write takes its bytes straight from this buffer, so patch has to live until the wait has
    // returned.
    Bytes patch = Pattern(100, 9);
    Outcome wrote;
    AsyncStreamRequestInfo write = ReadInfo(dest, &wrote);
    write.mpBuffer = patch.data();
    write.mSize = static_cast<uint32_t>(patch.size());
    // Bytes 5 to 104 are replaced: the last five 0xAB and the first 95 copied ones. The length
    // stays 70010.
    write.mOffset = 5;
    mpManager->WaitForRequest(mpManager->WriteAsync(write));
    EXPECT_EQ(wrote.mResult.load(), eAsyncStream_Success);
    EXPECT_EQ(wrote.mTransferred.load(), 100u);
    std::copy(patch.begin(), patch.end(), expected.begin() + 5);
    EXPECT_EQ(Contents(dest), expected);
}

TEST_F(AsyncStreamManagerTest, BadRequestsAreRefusedOrFailCleanly) {
    const Ptr<DataStream> stream = MemoryWith(Pattern(64));
    AsyncStreamRequestInfo none;
    // Handle 0 means refused at submission: the request takes no place in the table, as the count
    // of 0 below shows.
    EXPECT_EQ(mpManager->ReadAsync(none), 0u);
    EXPECT_EQ(mpManager->WriteAsync(none), 0u);
    AsyncStreamRequestInfo noSource;
    noSource.mpStream = stream;
    EXPECT_EQ(mpManager->CopyAsync(noSource), 0u);
    EXPECT_EQ(mpManager->RequestsAlive(), 0);

    // Unlike the calls above, these requests are accepted with a handle, and the failure arrives
    // through the callback.
    struct Case {
        const char* mWhat;
        int32_t mKind; // 0 read, 1 write
        uint32_t mSize;
        uint32_t mBufferSize;
        bool mbFailStream;
    };
    const Case cases[] = {
        {"buffer smaller than the read", 0, 64, 16, false},
        {"write without its bytes", 1, 8, 0, false},
        {"stream read fails", 0, 8, 0, true},
    };
    for (const Case& c : cases) {
        const Ptr<DataStream> probe = ProbeStream::Make(stream, eDataStreamDevice_Memory);
        // The 8 bytes asked for lie inside the failing range, so here the failure comes from the
        // stream itself.
        if (c.mbFailStream) ProbeStream::Of(probe).FailReadsIn(0, 64);
        Outcome outcome;
        AsyncStreamRequestInfo info = ReadInfo(probe, &outcome);
        info.mSize = c.mSize;
        info.mBufferSize = c.mBufferSize;
        const uint32_t handle = c.mKind == 0 ? mpManager->ReadAsync(info) : mpManager->WriteAsync(info);
        ASSERT_NE(handle, 0u) << c.mWhat;
        // The Outcome ends with this pass, so the callback must have run before the loop body is
        // left.
        while (outcome.mCalls.load() == 0) {
            mpManager->Update(0);
            Thread::SleepMs(1);
        }
        EXPECT_EQ(outcome.mResult.load(), eAsyncStream_Failure) << c.mWhat;
        // The read count tells the failures apart: a short or missing buffer is found before the
        // stream is called and gives 0, while a failing stream has been called once.
        EXPECT_EQ(ProbeStream::Of(probe).mReads.load(), c.mbFailStream ? 1 : 0) << c.mWhat;
        EXPECT_EQ(ProbeStream::Of(probe).mWrites.load(), 0) << c.mWhat;
    }
    EXPECT_EQ(mpManager->RequestsAlive(), 0);
}

// A read that needs a buffer from the locked heap and cannot have one fails with -1 before its stream is
// touched, whichever way its completion is delivered, and leaves nothing alive behind.
TEST_F(AsyncStreamManagerTest, ReadFailsCleanlyWhenTheLockedHeapHasNoBuffer) {
    struct Case {
        const char* mWhat;
        uint32_t mBufferSize; // 0: the read's size
        bool mbHeapGone;
        int32_t mMode;
    };
    const Case cases[] = {
        {"buffer larger than the heap can serve", 0xFFFFFFF0u, false, 0},
        {"buffer larger than the heap can serve, delivered on the worker", 0xFFFFFFF0u, false, 1},
        {"no locked heap", 0, true, 0},
        {"no locked heap, delivered on the worker", 0, true, 1},
    };
    const Ptr<DataStream> data = MemoryWith(Pattern(64));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const Ptr<DataStream> probe = ProbeStream::Make(data, eDataStreamDevice_Memory);
        // The heap goes before the submission and comes back after the request has ended, so no
        // allocation can succeed in between.
        if (c.mbHeapGone) LockedHeap::Destroy();
        Outcome outcome;
        AsyncStreamRequestInfo info = ReadInfo(probe, &outcome, c.mMode);
        info.mSize = 32;
        info.mBufferSize = c.mBufferSize;
        const uint32_t handle = mpManager->ReadAsync(info);
        // Drops the reference held by info, so that a count of 1 at the end proves the request has
        // released its own.
        info.mpStream = nullptr;
        ASSERT_NE(handle, 0u);
        // A mode 0 completion has to be taken by this thread, while in mode 1 the worker calls
        // back by itself and polling is enough. The alive count is polled afterwards because
        // mCalls rises inside the callback, before the request is retired.
        if (c.mMode == 0) {
            mpManager->WaitForRequest(handle);
        } else {
            while (outcome.mCalls.load() == 0) Thread::SleepMs(1);
        }
        while (mpManager->RequestsAlive() != 0) Thread::SleepMs(1);
        if (c.mbHeapGone) {
            ASSERT_TRUE(LockedHeap::Create());
        }

        EXPECT_EQ(outcome.mCalls.load(), 1);
        EXPECT_EQ(outcome.mResult.load(), eAsyncStream_Failure);
        EXPECT_EQ(outcome.mTransferred.load(), 0u);
        EXPECT_EQ(ProbeStream::Of(probe).mReads.load(), 0);
        EXPECT_EQ(probe->GetRefCount(), 1); // the request let go of the stream
    }

    // With the heap back the same read succeeds.
    Outcome outcome;
    AsyncStreamRequestInfo info = ReadInfo(data, &outcome);
    info.mSize = 32;
    mpManager->WaitForRequest(mpManager->ReadAsync(info));
    EXPECT_EQ(outcome.mResult.load(), eAsyncStream_Success);
    EXPECT_EQ(outcome.mBytes, Pattern(32));
}

TEST_F(AsyncStreamManagerTest, TableHoldsAtMost2048Requests) {
    const Ptr<DataStream> gated = ProbeStream::Make(MemoryWith(Pattern(16)), eDataStreamDevice_Memory);
    Outcome blocker;
    Block(gated, &blocker);
    std::vector<uint32_t> handles;
    Outcome outcome;
    // Starts at 1 because the blocker already holds a place. The held worker cannot finish any of
    // these, so kMaxRequests - 1 more fill the table and the next submission gets 0.
    for (int32_t i = 1; i < AsyncStreamManager::kMaxRequests; ++i) {
        AsyncStreamRequestInfo info = ReadInfo(gated, &outcome);
        info.mSize = 1;
        const uint32_t handle = mpManager->ReadAsync(info);
        ASSERT_NE(handle, 0u) << i;
        handles.push_back(handle);
    }
    AsyncStreamRequestInfo refused = ReadInfo(gated, &outcome);
    EXPECT_EQ(mpManager->ReadAsync(refused), 0u);
    ProbeStream::Of(gated).OpenGate();
    // Each wait delivers its mode 0 request on this thread, one after another, which is why a
    // single Outcome can serve them all.
    for (uint32_t handle : handles) mpManager->WaitForRequest(handle);
    // Counts neither the blocker, which has its own Outcome, nor the refused request, which must
    // not call back.
    EXPECT_EQ(outcome.mCalls.load(), AsyncStreamManager::kMaxRequests - 1);
    while (mpManager->RequestsAlive() != 0) Thread::SleepMs(1);
}

TEST_F(AsyncStreamManagerTest, DestroyDropsWhatNeverRanAndReleasesTheStreams) {
    const Ptr<DataStream> data = MemoryWith(Pattern(16));
    const Ptr<DataStream> gated = ProbeStream::Make(data, eDataStreamDevice_Memory);
    Outcome blocker, queued;
    Block(gated, &blocker);
    for (int i = 0; i < 5; ++i) {
        AsyncStreamRequestInfo info = ReadInfo(gated, &queued);
        info.mSize = 1;
        ASSERT_NE(mpManager->ReadAsync(info), 0u);
    }
    // The test holds one reference and the local info structs are gone, so whatever exceeds 1
    // belongs to requests in the manager.
    EXPECT_GT(gated->GetRefCount(), 1);
    // Destroy is called while the worker is still held in a read and keeps this thread busy, so
    // the gate is opened from another one.
    std::thread opener([&] {
        Thread::SleepMs(10);
        ProbeStream::Of(gated).OpenGate();
    });
    // mpManager dangles from here on; the rest of the test and TearDown go through static calls.
    AsyncStreamManager::Destroy();
    opener.join();
    EXPECT_EQ(GetAsyncStreamManager(), nullptr);
    EXPECT_EQ(gated->GetRefCount(), 1); // only this test's reference is left
    EXPECT_EQ(queued.mCalls.load(), 0); // completion mode 0 and never updated
}

// Submitters on several threads, completions of both modes, waits and cancels mixed, while the main thread
// delivers the completion queue: a request reaches its callback exactly once, whoever takes it.
TEST_F(AsyncStreamManagerTest, StressFromSeveralThreads) {
    constexpr int kPerThread = 1500;
    const Bytes data = Pattern(4096, 5);
    const Ptr<DataStream> streams[2] = {MemoryWith(data), ProbeStream::Make(MemoryWith(data), eDataStreamDevice_File)};
    struct Shared {
        AsyncStreamManager* mpManager;
        const Ptr<DataStream>* mpStreams;
        const Bytes* mpData;
        std::atomic<int32_t> mDelivered{0};
        std::atomic<int32_t> mWrong{0};
        // Has to equal the number of submitter threads, since the main loop stops pumping when it
        // reaches 0.
        std::atomic<int32_t> mRunning{3};
        static void Callback(AsyncStreamResult* result) {
            auto* shared = static_cast<Shared*>(result->mInfo.mpUserData);
            // A cancel may come before or after the read, so both outcomes are accepted, and any
            // other result counts as wrong. A success must carry all its bytes, compared with the
            // pattern at the request's own offset.
            if (result->mResult == eAsyncStream_Success) {
                const uint8_t* bytes = static_cast<const uint8_t*>(result->mInfo.mpBuffer);
                if (result->mTransferred != result->mInfo.mSize ||
                    std::memcmp(bytes, shared->mpData->data() + result->mInfo.mOffset, result->mTransferred) != 0)
                    shared->mWrong.fetch_add(1);
            } else if (result->mResult != eAsyncStream_Cancelled) {
                shared->mWrong.fetch_add(1);
            }
            shared->mDelivered.fetch_add(1);
        }
        static void Submitter(void* self) {
            auto* shared = static_cast<Shared*>(self);
            // The index mixes the cases: i = 1 reads at 17 from the probe in mode 0 and is
            // cancelled, i = 2 reads at 34 from the memory stream and is waited for, i = 3 runs in
            // mode 1 and is left to its worker.
            for (int i = 0; i < kPerThread; ++i) {
                AsyncStreamRequestInfo info;
                info.mpStream = shared->mpStreams[i % 2];
                // Offsets stay below 4000, so a 64-byte read ends at index 4062 at the latest,
                // inside the 4096 bytes.
                info.mOffset = uint64_t(i * 17) % 4000;
                info.mSize = 64;
                info.mPriority = float(i % 5);
                info.mCompletionMode = i % 3 == 0 ? 1 : 0;
                info.mpCallback = &Shared::Callback;
                info.mpUserData = shared;
                const uint32_t handle = shared->mpManager->ReadAsync(info);
                if (info.mCompletionMode == 0) {
                    if (i % 4 == 1)
                        shared->mpManager->CancelRequest(handle);
                    else
                        shared->mpManager->WaitForRequest(handle);
                }
            }
            shared->mRunning.fetch_sub(1);
        }
    } shared{mpManager, streams, &data};

    Thread* threads[3];
    for (int i = 0; i < 3; ++i) {
        Thread::Settings settings;
        settings.mName = String::Format("Submitter%d", i);
        settings.mpEntry = &Shared::Submitter;
        settings.mpUserData = &shared;
        threads[i] = Thread::Create(settings);
        ASSERT_NE(threads[i], nullptr);
    }
    while (shared.mRunning.load() > 0) mpManager->Update(0);
    for (Thread* thread : threads) {
        thread->Join();
        delete thread;
    }
    // By now the mode 0 requests have been waited for or cancelled. What may remain are mode 1
    // reads, and shared must outlive their callbacks.
    while (mpManager->RequestsAlive() != 0) {
        mpManager->Update(0);
        Thread::SleepMs(1);
    }
    // 4500 in all: a lost request lowers the count and a double delivery raises it, while
    // cancelled ones count like the rest.
    EXPECT_EQ(shared.mDelivered.load(), 3 * kPerThread);
    EXPECT_EQ(shared.mWrong.load(), 0);
}

// A waiter on another thread frees what its callback uses as soon as the wait (or the cancel) returns, while
// the main thread's Update is delivering the same requests: the callback has always returned by then.
TEST_F(AsyncStreamManagerTest, WaitAndCancelReturnOnlyAfterTheCallbackHasReturned) {
    constexpr int kRounds = 3000;
    constexpr int kWaiters = 2;
    const Ptr<DataStream> stream = MemoryWith(Pattern(64, 9));
    // Freed by the waiter; the callback lingers between its first and last write so that an early return
    // shows (and the address checker sees the late write).
    struct Context {
        std::atomic<int32_t> mCalls{0};
        std::atomic<bool> mReturned{false};
        static void Callback(AsyncStreamResult* result) {
            auto* context = static_cast<Context*>(result->mInfo.mpUserData);
            context->mCalls.fetch_add(1, std::memory_order_acq_rel);
            // Gives the other threads many chances to run while the callback is half done.
            for (int i = 0; i < 50; ++i) std::this_thread::yield();
            context->mReturned.store(true, std::memory_order_release);
        }
    };
    std::atomic<int32_t> early{0};
    std::atomic<int32_t> undelivered{0};
    std::atomic<int32_t> running{kWaiters};
    auto waiter = [&](int index) {
        for (int round = 0; round < kRounds; ++round) {
            auto* context = new Context;
            AsyncStreamRequestInfo info;
            info.mpStream = stream;
            info.mSize = 8;
            info.mpCallback = &Context::Callback;
            info.mpUserData = context;
            const uint32_t handle = mpManager->ReadAsync(info);
            // Waiter 0 cancels in rounds 3, 7, 11 and waiter 1 in rounds 2, 6, 10, so a cancel on
            // one thread can meet a wait on the other.
            if ((round + index) % 4 == 3)
                mpManager->CancelRequest(handle);
            else
                mpManager->WaitForRequest(handle);
            // Whether waited for or cancelled, the request must have called back exactly once by
            // the time the call returns.
            if (context->mCalls.load(std::memory_order_acquire) != 1) undelivered.fetch_add(1);
            if (!context->mReturned.load(std::memory_order_acquire)) early.fetch_add(1);
            delete context;
        }
        running.fetch_sub(1, std::memory_order_acq_rel);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) threads.emplace_back(waiter, i);
    while (running.load(std::memory_order_acquire) > 0) mpManager->Update(0);
    for (std::thread& thread : threads) thread.join();
    mpManager->Update(0);
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(undelivered.load(), 0);
    EXPECT_EQ(mpManager->RequestsAlive(), 0);
}

// A callback that waits for (or cancels) its own request, as an owner destroyed by its own callback does:
// the delivery it waits for is the one running it, so the call returns at once.
TEST_F(AsyncStreamManagerTest, ARequestWaitedForInsideItsOwnCallbackDoesNotWaitForItself) {
    const Ptr<DataStream> stream = MemoryWith(Pattern(16));
    struct Own {
        AsyncStreamManager* mpManager;
        uint32_t mHandle = 0;
        bool mbCancel = false;
        std::atomic<int32_t> mCalls{0};
        static void Callback(AsyncStreamResult* result) {
            auto* own = static_cast<Own*>(result->mInfo.mpUserData);
            if (own->mbCancel)
                own->mpManager->CancelRequest(own->mHandle);
            else
                own->mpManager->WaitForRequest(own->mHandle);
            // Counted after the wait or cancel above, so a count of 1 proves that the call came
            // back.
            own->mCalls.fetch_add(1, std::memory_order_acq_rel);
        }
    };
    for (bool cancel : {false, true}) {
        Own own{mpManager};
        own.mbCancel = cancel;
        AsyncStreamRequestInfo info;
        info.mpStream = stream;
        info.mSize = 4;
        info.mpCallback = &Own::Callback;
        info.mpUserData = &own;
        // The handle is stored before the deliverer starts. In mode 0 the callback needs that
        // thread's Update, so it cannot find mHandle still 0.
        own.mHandle = mpManager->ReadAsync(info);
        ASSERT_NE(own.mHandle, 0u);
        // Delivered by a thread of its own, so that a wait for itself fails the watchdog instead of hanging.
        std::atomic<bool> stop{false};
        std::thread deliverer([&] {
            while (!stop.load(std::memory_order_acquire) && own.mCalls.load(std::memory_order_acquire) == 0)
                mpManager->Update(0);
        });
        const bool delivered = WaitUntil([&] { return own.mCalls.load(std::memory_order_acquire) == 1; });
        EXPECT_TRUE(delivered) << (cancel ? "cancel" : "wait");
        stop.store(true, std::memory_order_release);
        if (!delivered) {
            deliverer.detach();
            return;
        }
        deliverer.join();
        EXPECT_TRUE(WaitUntil([&] { return mpManager->RequestsAlive() == 0; })) << (cancel ? "cancel" : "wait");
    }
}
