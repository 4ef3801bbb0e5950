/*
 * Runs stream reads, writes and copies on worker threads and reports the results through
 * callbacks. Submit turns a description into a request, picks a worker by device class and queues
 * it by priority. The worker executes it, and Complete either finishes it at once or puts it in a
 * completion queue for Update. WaitForRequest and CancelRequest may take a request out first;
 * whoever does so delivers it and releases its handle. A worker's lock guards its queue and its
 * requests' descriptions, a completion queue's lock guards that list, and a request is in at most
 * one list because both use the same links.
 */
#include "GameEngine/stream/AsyncStreamManager.h"

#include <algorithm>
#include <optional>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/stream/DataStreamContainer.h"

#include "Host/os/OsTime.h"

namespace {

AsyncStreamManager* gpManager = nullptr;
std::atomic<AsyncStreamManager::GameTimeFunction> gGameTime{nullptr};
std::atomic<AsyncStreamManager::KeepAliveFunction> gKeepAlive{nullptr};
std::atomic<uint64_t> gClockStartNs{0};

// Upper bound on how long the main thread sleeps before the keep-alive function gets a turn.
constexpr uint32_t kWaitSliceMs = 1000;

// The requests whose callbacks this thread is running, innermost first. A wait for one of them from inside
// its callback must not wait for the delivery: that delivery is further up the same stack.
struct Delivery {
    const AsyncStreamRequest* mpRequest;
    const Delivery* mpOuter;
};
// Head of this thread's chain. The entries live on the stack of Deliver, so each must be taken off
// before that call returns.
thread_local const Delivery* tpDelivering = nullptr;

bool DeliveringHere(const AsyncStreamRequest* request) {
    for (const Delivery* delivery = tpDelivering; delivery; delivery = delivery->mpOuter)
        if (delivery->mpRequest == request) return true;
    return false;
}

// The main thread waits in slices and keeps the render layer alive between them; other threads just wait.
void WaitOnRequestEvent(Event& event) {
    if (!IsMainThread()) {
        event.Wait();
        return;
    }
    // A signal ends the wait at once, not at the end of a slice. Without a keep-alive function the
    // loop just goes on waiting.
    while (!event.WaitFor(kWaitSliceMs))
        if (AsyncStreamManager::KeepAliveFunction keepAlive = gKeepAlive.load(std::memory_order_acquire)) keepAlive();
}

} // namespace

AsyncStreamManager* GetAsyncStreamManager() { return gpManager; }

// ---------------------------------------------------------------------------------------------------------
// Life of the manager

bool AsyncStreamManager::Create() {
    if (gpManager) return true;
    void* block = EngineHeap::Alloc(sizeof(AsyncStreamManager), alignof(AsyncStreamManager));
    if (!block) {
        ConsoleMessage(3, "AsyncStreamManager", "AsyncStreamManager: no memory for the manager");
        return false;
    }
    // Built with placement new in engine heap memory, which is why Destroy calls the destructor
    // itself and frees the block separately.
    gpManager = new (block) AsyncStreamManager();
    return true;
}

void AsyncStreamManager::Destroy() {
    AsyncStreamManager* manager = gpManager;
    if (!manager) return;
    manager->~AsyncStreamManager();
    EngineHeap::Free(manager);
    gpManager = nullptr;
}

AsyncStreamManager::AsyncStreamManager() {
    gClockStartNs.store(OsMonotonicNs(), std::memory_order_relaxed);
    // No thread starts here; Submit creates a worker's thread when a request arrives and there is
    // none.
    for (int32_t i = 0; i < kWorkerCount; ++i) {
        mWorkers[i].mpManager = this;
        mWorkers[i].mIndex = i;
        mWorkers[i].mbPageCache = i < 4; // workers of wrapping streams decode container pages
    }
}

AsyncStreamManager::~AsyncStreamManager() {
    // Cleared before the wakes, so that a woken worker sees it and leaves its loop. A request
    // already running is completed before its thread can be joined.
    mbRunning.store(false, std::memory_order_release);
    for (Worker& worker : mWorkers) {
        Thread* thread;
        {
            ScopedCriticalSection hold(worker.mLock);
            // Taken under the lock but joined outside it, since the worker needs this lock to
            // finish its request.
            thread = worker.mpThread;
            worker.mpThread = nullptr;
        }
        if (!thread) continue;
        Wake(worker);
        thread->Join();
        delete thread;
    }

    // What never ran or was never delivered is dropped: its stream references and buffers go with it.
    for (Worker& worker : mWorkers) {
        // The worker threads are gone, so the lists are emptied without locks. The events are set
        // so that a thread waiting on such a request is not left asleep. No callback runs for
        // these requests.
        while (AsyncStreamRequest* request = worker.mpHead) {
            Unlink(worker, request);
            request->mFinished.Set();
            request->mDelivered.Set();
            mRequests.Release(request->mHandle);
        }
    }
    for (CompletionQueue& queue : mQueues) {
        while (AsyncStreamRequest* request = queue.mpHead) {
            Unlink(queue, request);
            request->mDelivered.Set();
            mRequests.Release(request->mHandle);
        }
    }
    for (Worker& worker : mWorkers) worker.mSemaphore.Close();
}

bool AsyncStreamManager::WorkerHasThread(int32_t worker) {
    if (worker < 0 || worker >= kWorkerCount) return false;
    ScopedCriticalSection hold(mWorkers[worker].mLock);
    return mWorkers[worker].mpThread != nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Clocks

void AsyncStreamManager::SetGameTimeSource(GameTimeFunction function) {
    gGameTime.store(function, std::memory_order_release);
}

AsyncStreamManager::GameTimeFunction AsyncStreamManager::GetGameTimeSource() {
    return gGameTime.load(std::memory_order_acquire);
}

float AsyncStreamManager::GameTime() {
    if (GameTimeFunction function = gGameTime.load(std::memory_order_acquire)) return function();
    // Without an installed source the time is seconds since the manager was constructed:
    // 2500000000 ns give 2.5.
    const uint64_t start = gClockStartNs.load(std::memory_order_relaxed);
    return static_cast<float>(double(OsMonotonicNs() - start) * 1e-9);
}

void AsyncStreamManager::SetWaitKeepAlive(KeepAliveFunction function) {
    gKeepAlive.store(function, std::memory_order_release);
}

AsyncStreamManager::KeepAliveFunction AsyncStreamManager::GetWaitKeepAlive() {
    return gKeepAlive.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------------------
// Queues

void AsyncStreamManager::InsertByPriority(Worker& worker, AsyncStreamRequest* request) {
    // The caller holds worker.mLock. Higher classes come first, and within a class the earlier
    // deadline. In a queue of class 1 at 5.0, class 0 at 3.0 and class 0 at 8.0, a class 0 request
    // at 6.0 goes before the one at 8.0. With an equal class and deadline, the new request goes
    // ahead of the one already there.
    const int32_t priorityClass = request->mInfo.mPriorityClass;
    const float deadline = request->mInfo.mPriority;
    AsyncStreamRequest* before = worker.mpHead;
    while (before) {
        const int32_t otherClass = before->mInfo.mPriorityClass;
        if (otherClass < priorityClass || (otherClass == priorityClass && before->mInfo.mPriority >= deadline)) break;
        before = before->mpNext;
    }
    request->mpNext = before;
    request->mpPrev = before ? before->mpPrev : worker.mpTail;
    if (request->mpPrev)
        request->mpPrev->mpNext = request;
    else
        worker.mpHead = request;
    if (before)
        before->mpPrev = request;
    else
        worker.mpTail = request;
    ++worker.mCount;
    request->mbInWorkerQueue = true;
}

void AsyncStreamManager::PushFront(Worker& worker, AsyncStreamRequest* request) {
    request->mpPrev = nullptr;
    request->mpNext = worker.mpHead;
    if (worker.mpHead)
        worker.mpHead->mpPrev = request;
    else
        worker.mpTail = request;
    worker.mpHead = request;
    ++worker.mCount;
    request->mbInWorkerQueue = true;
}

void AsyncStreamManager::Unlink(Worker& worker, AsyncStreamRequest* request) {
    if (request->mpPrev)
        request->mpPrev->mpNext = request->mpNext;
    else
        worker.mpHead = request->mpNext;
    if (request->mpNext)
        request->mpNext->mpPrev = request->mpPrev;
    else
        worker.mpTail = request->mpPrev;
    request->mpPrev = request->mpNext = nullptr;
    --worker.mCount;
    // WaitForRequest, CancelRequest and Reprioritize test this flag under the worker's lock to
    // learn whether the request is still pending.
    request->mbInWorkerQueue = false;
}

void AsyncStreamManager::Append(CompletionQueue& queue, AsyncStreamRequest* request) {
    request->mpNext = nullptr;
    request->mpPrev = queue.mpTail;
    if (queue.mpTail)
        queue.mpTail->mpNext = request;
    else
        queue.mpHead = request;
    queue.mpTail = request;
    ++queue.mCount;
    request->mbInCompletionQueue = true;
}

void AsyncStreamManager::Unlink(CompletionQueue& queue, AsyncStreamRequest* request) {
    if (request->mpPrev)
        request->mpPrev->mpNext = request->mpNext;
    else
        queue.mpHead = request->mpNext;
    if (request->mpNext)
        request->mpNext->mpPrev = request->mpPrev;
    else
        queue.mpTail = request->mpPrev;
    request->mpPrev = request->mpNext = nullptr;
    --queue.mCount;
    request->mbInCompletionQueue = false;
}

AsyncStreamManager::CompletionQueue& AsyncStreamManager::QueueOf(const AsyncStreamRequest* request) {
    // Callers pass their context index: anything but the render thread's completes on the main thread.
    return mQueues[request->mInfo.mCompletionQueue == 1 ? 1 : 0];
}

bool AsyncStreamManager::TakeCompleted(AsyncStreamRequest* request) {
    CompletionQueue& queue = QueueOf(request);
    ScopedCriticalSection hold(queue.mLock);
    // Several threads may try to take the same request. The flag is tested and cleared under one
    // lock, so just one of them gets true, and with it the duty to deliver the request and release
    // its handle.
    if (!request->mbInCompletionQueue) return false;
    Unlink(queue, request);
    return true;
}

int32_t AsyncStreamManager::WorkerIndexFor(const DataStreamInfo& info) {
    // A wrapper uses the class of the stream inside it; other streams are moved up by 4. A wrapper
    // over class 2 goes to worker 2, and a plain stream of class 2 to worker 6 if kWorkerCount
    // reaches that far.
    const int32_t index =
        info.mDeviceClass == eDataStreamDevice_Wrapper ? info.mInnerDeviceClass : info.mDeviceClass + 4;
    // A class outside the table (a wrapper over an unknown device) goes with the memory-like streams.
    return index >= 0 && index < kWorkerCount ? index : kWorkerCount - 1;
}

// ---------------------------------------------------------------------------------------------------------
// Submission

uint32_t AsyncStreamManager::ReadAsync(const AsyncStreamRequestInfo& info) {
    // Without a stream nothing is queued and the result is 0, the value Submit also returns when
    // it refuses a request.
    return info.mpStream ? Submit(AsyncStreamRequest::eRead, info) : 0;
}

uint32_t AsyncStreamManager::WriteAsync(const AsyncStreamRequestInfo& info) {
    return info.mpStream ? Submit(AsyncStreamRequest::eWrite, info) : 0;
}

uint32_t AsyncStreamManager::CopyAsync(const AsyncStreamRequestInfo& info) {
    return info.mpStream && info.mpSource ? Submit(AsyncStreamRequest::eCopy, info) : 0;
}

uint32_t AsyncStreamManager::Submit(int32_t kind, const AsyncStreamRequestInfo& info) {
    AsyncStreamRequest* request = new AsyncStreamRequest;
    if (!request) {
        ConsoleMessage(3, "AsyncStreamManager", "AsyncStreamManager: no memory for a request");
        return 0;
    }
    request->mpManager = this;
    request->mKind = kind;
    request->mInfo = info;
    // The caller gives a delay in seconds, but the queue sorts by absolute time: a delay of 0.5 at
    // game time 12.0 becomes the deadline 12.5.
    request->mInfo.mPriority = info.mPriority + GameTime();

    const uint32_t handle = mRequests.Add(request);
    if (handle == HandleTableBase::kNullHandle) {
        ConsoleMessage(3, "AsyncStreamManager", "AsyncStreamManager: %d requests are alive; request refused",
                       mRequests.Capacity());
        delete request;
        return 0;
    }
    // Stored before the request is queued, because the worker releases the request through it.
    request->mHandle = handle;

    DataStreamInfo streamInfo;
    request->mInfo.mpStream->GetInfo(streamInfo);
    request->mWorker = WorkerIndexFor(streamInfo);
    // A size of 0 means the whole stream. A copy is left at 0 here and gets the size of its source
    // in Execute.
    if (kind != AsyncStreamRequest::eCopy && request->mInfo.mSize == 0)
        request->mInfo.mSize = static_cast<uint32_t>(streamInfo.mSize);

    Worker& worker = mWorkers[request->mWorker];
    bool noThread = false;
    {
        ScopedCriticalSection hold(worker.mLock);
        request->mState.store(AsyncStreamRequest::eQueued, std::memory_order_release);
        InsertByPriority(worker, request);
        // Checked and created under the lock, so two threads submitting to the same worker cannot
        // both start one.
        if (!worker.mpThread) {
            Thread::Settings settings;
            settings.mName = String::Format("AsyncStreamManager%d", worker.mIndex);
            settings.mpEntry = &AsyncStreamManager::WorkerMain;
            settings.mpUserData = &worker;
            settings.mContextIndex = ThreadContext::kPoolIndex;
            settings.mStackSize = kWorkerStackSize;
            settings.mScratchSize = kWorkerScratchSize;
            worker.mpThread = Thread::Create(settings);
            if (!worker.mpThread) {
                // Nobody would ever serve the queue: the request fails now instead of waiting forever.
                noThread = true;
                Unlink(worker, request);
                request->mState.store(AsyncStreamRequest::eRunning, std::memory_order_release);
            }
        }
    }
    if (noThread) {
        ConsoleMessage(3, "AsyncStreamManager", "AsyncStreamManager: cannot create worker %d", worker.mIndex);
        // Called after the lock is released, since Deliver takes the same lock and runs the
        // caller's callback. The handle is still returned, and the failure is reported in the same
        // way as that of a transfer.
        Complete(request, false, 0);
        return handle;
    }
    Wake(worker);
    return handle;
}

void AsyncStreamManager::Wake(Worker& worker) {
    // A negative mWork means that the worker sleeps or is about to. From -1 the semaphore is
    // released. From 0 the count becomes 1, and the worker's next subtraction brings it back to 0
    // without sleeping, so a wake sent while it is busy is not lost.
    if (worker.mWork.fetch_add(1, std::memory_order_acq_rel) < 0) worker.mSemaphore.Release(1);
}

// ---------------------------------------------------------------------------------------------------------
// Workers

void AsyncStreamManager::WorkerMain(void* raw) {
    Worker& worker = *static_cast<Worker*>(raw);
    worker.mpManager->RunWorker(worker);
}

void AsyncStreamManager::RunWorker(Worker& worker) {
    if (worker.mbPageCache) CreateContainerPageCache();
    for (;;) {
        if (worker.mWork.fetch_sub(1, std::memory_order_acq_rel) - 1 < 0) worker.mSemaphore.Wait();
        if (!mbRunning.load(std::memory_order_acquire)) break;
        AsyncStreamRequest* request = nullptr;
        {
            ScopedCriticalSection hold(worker.mLock);
            if ((request = worker.mpHead)) {
                Unlink(worker, request);
                request->mState.store(AsyncStreamRequest::eRunning, std::memory_order_release);
            }
        }
        // A cancelled request leaves its wake behind, so a wake can find the queue empty; the loop
        // then just goes on.
        if (request) Execute(request);
    }
    if (worker.mbPageCache) DestroyContainerPageCache();
}

void AsyncStreamManager::Execute(AsyncStreamRequest* request) {
    Worker& worker = mWorkers[request->mWorker];
    AsyncStreamRequestInfo& info = request->mInfo;
    bool ready = true;
    {
        // GetRequestInfo reads the description under this lock.
        ScopedCriticalSection hold(worker.mLock);
        if (request->mKind == AsyncStreamRequest::eCopy) {
            if (info.mSize == 0) info.mSize = static_cast<uint32_t>(info.mpSource->GetSize());
        } else if (request->mKind == AsyncStreamRequest::eRead || request->mKind == AsyncStreamRequest::eWrite) {
            if (info.mSize == 0) info.mSize = static_cast<uint32_t>(info.mpStream->GetSize());
            // A write without its bytes would store whatever an allocated buffer held.
            if (request->mKind == AsyncStreamRequest::eWrite && !info.mpBuffer && info.mSize != 0)
                ready = false;
            else if (!info.mpBuffer) {
                // Without a caller's buffer one is allocated. A size of 4096 with a buffer size of
                // 0 gets 4096 bytes; with a buffer size of 1024 the request fails. A transfer of 0
                // bytes with no buffer size needs no memory and stays ready.
                if (info.mBufferSize == 0) info.mBufferSize = info.mSize;
                // A buffer smaller than the transfer would be overrun: such a request fails untouched.
                if (info.mBufferSize < info.mSize)
                    ready = false;
                else if (info.mBufferSize != 0)
                    info.mpBuffer = LockedHeap::Alloc(&request->mOwned, info.mBufferSize, 4);
                if (ready && info.mBufferSize != 0 && !info.mpBuffer) ready = false;
            }
        }
    }
    if (!ready) {
        ConsoleMessage(3, "AsyncStreamManager", "AsyncStreamManager: no usable buffer for a transfer of %u bytes",
                       info.mSize);
        Complete(request, false, 0);
        return;
    }

    bool success = false;
    uint32_t transferred = 0;
    // The worker's lock is not held during the transfer, so other requests can be queued,
    // cancelled or moved on this worker meanwhile.
    switch (request->mKind) {
    case AsyncStreamRequest::eRead:
    case AsyncStreamRequest::eWrite: {
        DataStreamOp op;
        op.mpBuffer = info.mpBuffer;
        op.mSize = info.mSize;
        op.mOffset = info.mOffset;
        op.mbFinal = request->mKind == AsyncStreamRequest::eWrite;
        op.mPriorityClass = info.mPriorityClass;
        op.mPriority = info.mPriority;
        success = request->mKind == AsyncStreamRequest::eRead ? info.mpStream->Read(op) : info.mpStream->Write(op);
        // Capped, so that a stream reporting more than was asked for cannot pass on a count beyond
        // the request's size.
        transferred = std::min(op.mTransferred, op.mSize);
        break;
    }
    case AsyncStreamRequest::eCopy: {
        DataStreamCopyRequest copy;
        copy.mpDest = info.mpStream;
        copy.mDestOffset = info.mOffset;
        copy.mSrcOffset = 0;
        copy.mSize = info.mSize;
        copy.mbFinal = true;
        copy.mPriorityClass = info.mPriorityClass;
        copy.mPriority = info.mPriority;
        success = info.mpSource->Copy(copy);
        transferred = static_cast<uint32_t>(std::min<uint64_t>(copy.mCopied, info.mSize));
        break;
    }
    default:
        break;
    }
    Complete(request, success, transferred);
}

void AsyncStreamManager::Complete(AsyncStreamRequest* request, bool success, uint32_t transferred) {
    request->mTransferred = transferred;
    const int32_t result = success ? eAsyncStream_Success : eAsyncStream_Failure;
    // A request whose mode is not 0 ends here: mode 1 runs the callback on the current thread, the
    // other modes run none. The handle is released last, since the request may be gone after that.
    if (request->mInfo.mCompletionMode != 0) {
        request->mState.store(result, std::memory_order_release);
        if (request->mInfo.mCompletionMode == 1) Deliver(request);
        request->mFinished.Set();
        mRequests.Release(request->mHandle);
        return;
    }
    CompletionQueue& queue = QueueOf(request);
    // Held until mFinished is set. As soon as this lock is free, Update may deliver the request
    // and release it, and setting the event after that could touch freed memory.
    ScopedCriticalSection hold(queue.mLock);
    request->mState.store(result, std::memory_order_release);
    Append(queue, request);
    request->mFinished.Set();
}

void AsyncStreamManager::Deliver(AsyncStreamRequest* request) {
    if (request->mInfo.mpCallback) {
        AsyncStreamResult result;
        {
            // Held for the copy and the reset, as GetRequestInfo reads the same fields, but not
            // for the callback, which may call back into the manager.
            ScopedCriticalSection hold(request->mpManager->mWorkers[request->mWorker].mLock);
            result.mInfo = request->mInfo;
            // The request gives up its stream here; the result keeps it for the callback.
            request->mInfo.mpStream = nullptr;
        }
        result.mResult = request->mState.load(std::memory_order_acquire);
        result.mTransferred = request->mTransferred;
        const Delivery delivery{request, tpDelivering};
        tpDelivering = &delivery;
        result.mInfo.mpCallback(&result);
        tpDelivering = delivery.mpOuter;
    }
    // Set without a callback too, so that a thread in AwaitDelivery can go on.
    request->mDelivered.Set();
}

void AsyncStreamManager::AwaitDelivery(AsyncStreamRequest* request) {
    if (!DeliveringHere(request)) WaitOnRequestEvent(request->mDelivered);
}

// ---------------------------------------------------------------------------------------------------------
// Caller operations

void AsyncStreamManager::Update(int32_t queueIndex) {
    if (queueIndex < 0 || queueIndex >= kQueueCount) return;
    CompletionQueue& queue = mQueues[queueIndex];
    // A callback that calls Update again finds the pass already running.
    if (queue.mDepth.fetch_add(1, std::memory_order_acq_rel) != 0) {
        queue.mDepth.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    for (;;) {
        AsyncStreamRequest* request;
        // A waiter or a canceller on another thread may drop its own reference at any moment: the request
        // is held by a reference of this pass from before it leaves the queue until it is delivered.
        std::optional<HandleTableBase::Lock> keep;
        {
            // Taken anew for each request and free during the callback, so workers can append
            // meanwhile. The pass also delivers what arrives while it runs.
            ScopedCriticalSection hold(queue.mLock);
            request = queue.mpHead;
            if (!request) break;
            keep.emplace(mRequests, request->mHandle);
            if (keep->Object() != request) break; // no reference to be had now: the next pass delivers it
            Unlink(queue, request);
        }
        Deliver(request);
        // Whoever takes a request out of the completion queue gives its handle back.
        mRequests.Release(request->mHandle);
    }
    queue.mDepth.fetch_sub(1, std::memory_order_acq_rel);
}

void AsyncStreamManager::WaitForRequest(uint32_t handle) {
    HandleTableBase::Lock lock(mRequests, handle);
    auto* request = static_cast<AsyncStreamRequest*>(lock.Object());
    if (!request) return;

    Worker& worker = mWorkers[request->mWorker];
    {
        ScopedCriticalSection hold(worker.mLock);
        if (request->mbInWorkerQueue) {
            Unlink(worker, request);
            request->mInfo.mPriorityClass = 1;
            // Class 1 with -1 keeps the request ahead of class 1 requests with ordinary deadlines:
            // one submitted later at 5.0 sorts behind it. A request that is already running is
            // left as it is.
            request->mInfo.mPriority = -1.0f;
            PushFront(worker, request);
        }
    }
    // Other modes give their handle back themselves: the caller is not blocked.
    if (request->mInfo.mCompletionMode != 0) return;

    WaitOnRequestEvent(request->mFinished);
    if (TakeCompleted(request)) {
        Deliver(request);
        mRequests.Release(handle);
        return;
    }
    // Update, a canceller or another waiter took it meanwhile: it delivers it and gives the handle back. The
    // wait ends once that callback has returned; the lock keeps the request alive until then.
    AwaitDelivery(request);
}

void AsyncStreamManager::CancelRequest(uint32_t handle) {
    HandleTableBase::Lock lock(mRequests, handle);
    auto* request = static_cast<AsyncStreamRequest*>(lock.Object());
    if (!request) return;

    Worker& worker = mWorkers[request->mWorker];
    bool removed = false;
    {
        ScopedCriticalSection hold(worker.mLock);
        if (request->mbInWorkerQueue) {
            Unlink(worker, request);
            // Taken out before a worker got to it: the transfer does not start, and this call has
            // to finish the request in the worker's place.
            removed = true;
        }
    }

    const int32_t mode = request->mInfo.mCompletionMode;
    if (mode != 0) {
        // A running request of these modes delivers and gives its handle back itself.
        if (!removed) return;
        request->mState.store(eAsyncStream_Cancelled, std::memory_order_release);
        request->mFinished.Set();
        if (mode == 1) Deliver(request);
        mRequests.Release(handle);
        return;
    }

    bool deliver = removed;
    if (!removed) {
        request->mFinished.Wait(); // a running request is finished first
        // The transfer has already ended here. If the request is still in the completion queue,
        // this call takes it, and the callback is told Cancelled whatever the transfer's own
        // result was.
        deliver = TakeCompleted(request);
    }
    if (deliver) {
        request->mState.store(eAsyncStream_Cancelled, std::memory_order_release);
        // Wakes threads in WaitForRequest. They do not find the request in the completion queue
        // and go on to AwaitDelivery, which ends after the callback below.
        request->mFinished.Set();
        Deliver(request);
    }
    // A request that Update took out of the completion queue is delivered and given back there.
    if (removed || deliver)
        mRequests.Release(handle);
    else
        AwaitDelivery(request);
}

void AsyncStreamManager::Reprioritize(uint32_t handle, int32_t priorityClass, float delay) {
    const float deadline = GameTime() + delay;
    HandleTableBase::Lock lock(mRequests, handle);
    auto* request = static_cast<AsyncStreamRequest*>(lock.Object());
    if (!request) return;
    Worker& worker = mWorkers[request->mWorker];
    ScopedCriticalSection hold(worker.mLock);
    // Within the same class a request can only move forward: with a deadline of 12.5, a new one of
    // 13.0 changes nothing, while 12.2 moves it. A different class replaces both values, even with
    // a later deadline.
    if (!(request->mInfo.mPriority > deadline || request->mInfo.mPriorityClass != priorityClass)) return;
    if (!request->mbInWorkerQueue) return;
    // Removed first: the list is ordered at insertion, so changing the values in place could break
    // its order.
    Unlink(worker, request);
    request->mInfo.mPriorityClass = priorityClass;
    request->mInfo.mPriority = deadline;
    InsertByPriority(worker, request);
}

bool AsyncStreamManager::GetRequestInfo(AsyncStreamRequestInfo& out, uint32_t handle) {
    HandleTableBase::Lock lock(mRequests, handle);
    auto* request = static_cast<AsyncStreamRequest*>(lock.Object());
    if (!request) return false;
    ScopedCriticalSection hold(mWorkers[request->mWorker].mLock);
    // Copied under the lock because Execute and Deliver change these fields. mPriority is the
    // absolute deadline and not the delay that was submitted, and the stream is null once Deliver
    // has handed it to a callback.
    out = request->mInfo;
    return true;
}
