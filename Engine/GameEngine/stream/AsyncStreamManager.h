#pragma once

#include <atomic>
#include <cstdint>

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/HandleTable.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Semaphore.h"
#include "GameEngine/stream/DataStream.h"

class Thread;
struct AsyncStreamResult;

// Result codes of asynchronous stream requests.
enum AsyncStreamResultCode : int32_t {
    eAsyncStream_Success = 2,
    eAsyncStream_Failure = -1,
    eAsyncStream_Cancelled = -2,
};

// A transfer as the caller describes it; copied whole by the manager.
struct AsyncStreamRequestInfo {
    int32_t mReserved = -1;
    Ptr<DataStream> mpStream; // read or written; the destination of a copy
    Ptr<DataStream> mpSource; // the source of a copy
    int32_t mPriorityClass = 0; // higher classes first
    float mPriority = 0.0f;     // seconds until wanted; the manager keeps it as a deadline in game time
    uint64_t mOffset = 0;       // in mpStream (for a copy: where writing starts)
    uint32_t mSize = 0;         // 0: the whole stream (for a copy, the source)
    void* mpBuffer = nullptr;   // where a read puts its bytes; null: the manager allocates one
    uint32_t mBufferSize = 0;   // size of an allocated buffer; 0: mSize
    int32_t mCompletionMode = 0;  // 0: through a completion queue; 1: the callback runs on the worker
    int32_t mCompletionQueue = 0; // 0: the main thread's, 1: the render thread's
    void (*mpCallback)(AsyncStreamResult* result) = nullptr;
    void* mpUserData = nullptr;
};

// What a callback receives. mInfo holds its own stream references; an allocated buffer lives as long as the
// request, so until the callback returns.
struct AsyncStreamResult {
    AsyncStreamRequestInfo mInfo;
    int32_t mResult = eAsyncStream_Failure;
    uint32_t mTransferred = 0;
};

class AsyncStreamManager;

// One submitted transfer, addressed by its handle in the manager's table.
class AsyncStreamRequest final : public HandleTableBase::ObjectBase {
public:
    DATASTREAM_POOLED_CLASS(AsyncStreamRequest)

    enum Kind : int32_t { eRead = 0, eWrite = 1, eCopy = 2 };
    enum State : int32_t { eQueued = 0, eRunning = 1 }; // then the result code

    ~AsyncStreamRequest() override { LockedHeap::FreeOwned(&mOwned); }

    AsyncStreamRequest* mpPrev = nullptr;
    AsyncStreamRequest* mpNext = nullptr;
    AsyncStreamManager* mpManager = nullptr;
    uint32_t mHandle = 0;
    int32_t mKind = eRead;
    AsyncStreamRequestInfo mInfo; // mPriority holds the deadline
    int32_t mWorker = 0;
    LockedHeap::OwnerList mOwned; // the buffer the manager allocated
    Event mFinished{false};       // set once the request will not run any more
    Event mDelivered{false};      // set once its callback has returned, or once none will run
    std::atomic<int32_t> mState{eQueued};
    uint32_t mTransferred = 0;
    bool mbInWorkerQueue = false;     // under the worker's lock
    bool mbInCompletionQueue = false; // under the completion queue's lock
};

// Reads from and copies between streams on background threads: eight workers, one per device class, each
// with its own priority queue and thread ("AsyncStreamManager%d"). A request's callback runs on the worker
// (mode 1) or later on the thread that owns its completion queue, which calls Update regularly.
//
// A handle is the caller's until WaitForRequest or CancelRequest gives it back; a request of completion
// mode 0 that Update delivers gives its handle back too, and one of any other mode gives it back itself
// when it finishes. Stale handles make every operation do nothing.
class AsyncStreamManager {
public:
    static constexpr int32_t kWorkerCount = 8;
    static constexpr int32_t kQueueCount = 2;
    static constexpr int32_t kMaxRequests = 2048;
    static constexpr uint32_t kWorkerStackSize = 0xC000;
    static constexpr uint32_t kWorkerScratchSize = 8192;

    using GameTimeFunction = float (*)();
    using KeepAliveFunction = void (*)();

    // Engine start-up and shutdown. Destroy joins the workers; requests still pending are dropped without
    // their callbacks.
    static bool Create();
    static void Destroy();

    // The request handle; 0 when the streams the kind needs are missing or 2048 requests are alive.
    uint32_t ReadAsync(const AsyncStreamRequestInfo& info);
    uint32_t WriteAsync(const AsyncStreamRequestInfo& info);
    uint32_t CopyAsync(const AsyncStreamRequestInfo& info);

    // Raises the request to the front of its worker; for completion mode 0 also blocks until it is done and
    // delivers its result on the calling thread. When another thread took the result first (Update, a
    // canceller, another waiter), the wait lasts until that thread's callback has returned, so that the
    // caller may free what the callback uses; a wait from inside the request's own callback returns at once.
    void WaitForRequest(uint32_t handle);
    // A request that has not run is dropped and its callback gets eAsyncStream_Cancelled; one of mode 0 that
    // is running is waited for first, and one delivered meanwhile by another thread until its callback has
    // returned. A running request of another mode finishes as it would have.
    void CancelRequest(uint32_t handle);
    void Reprioritize(uint32_t handle, int32_t priorityClass, float delay);
    // The request's description, with the deadline in place of the delay; false for a stale handle.
    bool GetRequestInfo(AsyncStreamRequestInfo& out, uint32_t handle);
    // Delivers the finished requests of completion queue 0 (main thread) or 1 (render thread).
    void Update(int32_t queue);

    // The worker a stream's requests go to, from its device classes.
    static int32_t WorkerIndexFor(const DataStreamInfo& info);

    // The clock that turns delays into deadlines (seconds of game time). Until the frame clock supplies
    // one, the seconds since the manager was made.
    static void SetGameTimeSource(GameTimeFunction function);
    static GameTimeFunction GetGameTimeSource();
    static float GameTime();
    // Called between the one-second slices in which the main thread waits for a request.
    static void SetWaitKeepAlive(KeepAliveFunction function);
    static KeepAliveFunction GetWaitKeepAlive();

    int32_t RequestsAlive() { return mRequests.InUse(); }
    bool WorkerHasThread(int32_t worker);

private:
    struct Worker {
        AsyncStreamManager* mpManager = nullptr;
        int32_t mIndex = 0;
        Thread* mpThread = nullptr; // made on first use, under mLock
        bool mbPageCache = false;
        CriticalSection mLock;
        int32_t mCount = 0;
        AsyncStreamRequest* mpHead = nullptr;
        AsyncStreamRequest* mpTail = nullptr;
        Semaphore mSemaphore{0};
        std::atomic<int32_t> mWork{0};
    };
    struct CompletionQueue {
        CriticalSection mLock;
        int32_t mCount = 0;
        AsyncStreamRequest* mpHead = nullptr;
        AsyncStreamRequest* mpTail = nullptr;
        std::atomic<int32_t> mDepth{0};
    };

    AsyncStreamManager();
    ~AsyncStreamManager();

    uint32_t Submit(int32_t kind, const AsyncStreamRequestInfo& info);
    static void WorkerMain(void* worker);
    void RunWorker(Worker& worker);
    void Execute(AsyncStreamRequest* request);
    void Complete(AsyncStreamRequest* request, bool success, uint32_t transferred);
    // Runs the callback (if any) on this thread, then sets mDelivered.
    static void Deliver(AsyncStreamRequest* request);
    // After another thread took the finished request: returns once its delivery is over.
    static void AwaitDelivery(AsyncStreamRequest* request);
    void Wake(Worker& worker);

    // Worker queues, under the worker's lock.
    static void InsertByPriority(Worker& worker, AsyncStreamRequest* request);
    static void PushFront(Worker& worker, AsyncStreamRequest* request);
    static void Unlink(Worker& worker, AsyncStreamRequest* request);
    // Completion queues, under the queue's lock.
    static void Append(CompletionQueue& queue, AsyncStreamRequest* request);
    static void Unlink(CompletionQueue& queue, AsyncStreamRequest* request);
    CompletionQueue& QueueOf(const AsyncStreamRequest* request);
    // Takes a finished request out of its completion queue; false when another thread already did.
    bool TakeCompleted(AsyncStreamRequest* request);

    HandleTableBase mRequests{kMaxRequests};
    Worker mWorkers[kWorkerCount];
    CompletionQueue mQueues[kQueueCount];
    std::atomic<bool> mbRunning{true};
};

// The one manager; null before Create and after Destroy.
AsyncStreamManager* GetAsyncStreamManager();
