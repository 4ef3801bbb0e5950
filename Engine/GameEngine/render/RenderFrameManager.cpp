/*
 * Hands frames built on the game thread to the thread that draws and takes them back for reuse.
 * Three frames circulate: a submission links the building frame into the queued list, the render
 * loop executes it and returns it to the free list, and a frame whose updates fail goes to the
 * retry list with everything queued behind it. Two counted semaphores follow the lists:
 * mQueuedFrames counts queued frames, mFreeFrames counts free and retry frames together. Frames
 * are linked before their credits are posted. Where both locks are held, the retry lock is taken
 * before the queued one.
 */
#include "GameEngine/render/RenderFrameManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "Host/gfx/GfxDevice.h"

#include <algorithm>

namespace {

constexpr const char* kFrameChannel = "Render";
// A GL driver needs far more than the 32 KB the thread was once given.
constexpr uint32_t kRenderThreadStackSize = 0x100000;
constexpr uint32_t kRenderThreadScratchSize = 0x20000;
constexpr uint64_t kReclaimMinimum = 0x2000000;

Thread* gpRenderThread = nullptr;

// While frames run on "RenderThread" the game thread keeps no hold on the graphics context: the device's own
// calls take it for their length, and a frame waiting for it would otherwise wait for ever.
void GiveUpContextOnGameThread() {
    if (RenderDevice::HoldsContext()) RenderDevice::ReleaseContext();
}

} // namespace

// ---- Counted semaphore ------------------------------------------------------------------------------------------

void CountedSemaphore::Wait() {
    // The count may fall below zero, and its size is then the number of threads asleep or about to
    // sleep. With no credit a waiter takes it from 0 to -1 and sleeps. A post that arrives before
    // the sleep is kept by the kernel semaphore.
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) - 1 < 0) mSemaphore.Wait();
}

bool CountedSemaphore::TryWait() {
    int32_t count = mCount.load(std::memory_order_acquire);
    // Never takes the count below zero, so a refusal leaves no debt for a later Release to answer
    // with a wake-up. A failed exchange reloads count before the next test.
    while (count > 0)
        if (mCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return true;
    return false;
}

void CountedSemaphore::Release(int32_t n) {
    if (n <= 0) return;
    const int32_t old = mCount.fetch_add(n, std::memory_order_acq_rel);
    // Wakes only as many threads as were waiting. With a count of -2, Release(3) posts the kernel
    // semaphore twice and leaves 1, a credit that a later Wait takes without sleeping.
    if (old < 0) mSemaphore.Release(std::min(n, -old));
}

// ---- Frames -----------------------------------------------------------------------------------------------------

void RenderFrame::Reset(int32_t kind, uint64_t number) {
    // Destroys the old queue (freeing what its unrun records own) and the graph's cameras.
    mHeap.Reset();
    mFrameNumber = number;
    mKind = kind;
    mHeapShortfall = mDeviceShortfall = 0;
    mpFrameGraph = nullptr;
    mbGraphOpen = false;
    // The queue lives in the heap, so the heap has to be reset first, and pointers taken from it
    // earlier are dead by now.
    mpUpdateQueue = mHeap.New<RenderResourceUpdateQueue>(mHeap);
    mSkipCount.store(0, std::memory_order_relaxed);
    mRunFrame = 0;
}

bool RenderFrame::Execute() {
    // A frame that comes back from the retry list passes here again, so the steps before the flush
    // run once per attempt.
    RunDeferredResourceDeletes(mFrameNumber);
    // Texture levels whose bytes arrived go into their surfaces before the frame draws.
    if (ThreadContext::Index() == ThreadContext::kRenderIndex)
        if (AsyncStreamManager* streams = GetAsyncStreamManager()) streams->Update(1);
    // Nothing has been drawn at this point and the frame is not reset, so its queue and graph are
    // kept for the next attempt. ReclaimMemoryFor sums the two shortfall fields.
    if (mpUpdateQueue && !mpUpdateQueue->Flush(mHeapShortfall, mDeviceShortfall)) {
        mSkipCount.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    const bool drawn = mpFrameGraph && mpFrameGraph->Execute(mFrameNumber);
    if (mpUpdateQueue) mpUpdateQueue->End();
    // A frame without a graph, or whose graph did not draw, presents nothing but still counts as
    // executed: only the flush can send it to a retry.
    if (drawn) RenderDevice::Present(mRunFrame);
    return true;
}

bool RenderFrame::ExecuteIdle() {
    RunDeferredResourceDeletes(mFrameNumber);
    return true;
}

// ---- Manager ----------------------------------------------------------------------------------------------------

RenderFrameManager::RenderFrameManager() {
    mpStack[0] = &mFrames[0];
    // Frame 0 starts as the one being built and the other two are free, which matches the two
    // credits mFreeFrames starts with. That count and the two acquisitions in WaitIdle depend on
    // there being three frames.
    for (int32_t i = 1; i < 3; ++i) PushBack(eList_Free, &mFrames[i]);
}

RenderFrameManager::~RenderFrameManager() {
    for (FrameList& list : mLists) list = FrameList();
}

// Takes no lock and leaves mListIndex alone: the chain is either local to the caller or a list
// whose lock PushBack holds.
void RenderFrameManager::ChainAppend(FrameList& chain, RenderFrame* frame) {
    frame->mpNext = nullptr;
    frame->mpPrev = chain.mpTail;
    if (chain.mpTail)
        chain.mpTail->mpNext = frame;
    else
        chain.mpHead = frame;
    chain.mpTail = frame;
    ++chain.mCount;
}

void RenderFrameManager::PushBack(int32_t list, RenderFrame* frame) {
    ScopedCriticalSection lock(mLocks[list]);
    frame->mListIndex = list;
    ChainAppend(mLists[list], frame);
}

// Answers null for an empty list. A caller holding an mFreeFrames credit can meet this, because
// that credit may stand for a retry frame.
RenderFrame* RenderFrameManager::PopFront(int32_t list) {
    ScopedCriticalSection lock(mLocks[list]);
    FrameList& l = mLists[list];
    RenderFrame* frame = l.mpHead;
    if (!frame) return nullptr;
    l.mpHead = frame->mpNext;
    if (l.mpHead)
        l.mpHead->mpPrev = nullptr;
    else
        l.mpTail = nullptr;
    --l.mCount;
    frame->mpPrev = frame->mpNext = nullptr;
    frame->mListIndex = -1;
    return frame;
}

int32_t RenderFrameManager::GetListCount(int32_t list) {
    ScopedCriticalSection lock(mLocks[list]);
    return mLists[list].mCount;
}

// Asks for twice the chain's shortfall, but at least 32 MB. With 20 MB missing in main memory and
// none in video, the hook is asked for 40 MB and 32 MB; without a hook both are added and the
// device is asked for 40 MB. The 64-bit sums cannot overflow from 32-bit shortfalls.
void RenderFrameManager::ReclaimMemoryFor(const FrameList& chain) {
    uint64_t main = 0, video = 0;
    for (RenderFrame* frame = chain.mpHead; frame; frame = frame->mpNext) {
        main += frame->mHeapShortfall;
        video += frame->mDeviceShortfall;
    }
    if (spReclaim) spReclaim(std::max(2 * main, kReclaimMinimum), std::max(2 * video, kReclaimMinimum));
    else
        RenderDevice::ReclaimMemory(std::max(2 * (main + video), kReclaimMinimum));
}

void RenderFrameManager::QueueFrames(FrameList& chain) {
    const int32_t n = chain.mCount;
    if (n <= 0) return;
    {
        // Frames that fell short after the retry list was last taken are older than these: these wait behind
        // them, holding their credits as those do, so that none runs before them.
        ScopedCriticalSection retryLock(mLocks[eList_Retry]);
        FrameList& retry = mLists[eList_Retry];
        if (retry.mCount > 0) {
            for (RenderFrame* frame = chain.mpHead; frame; frame = frame->mpNext) frame->mListIndex = eList_Retry;
            chain.mpHead->mpPrev = retry.mpTail;
            retry.mpTail->mpNext = chain.mpHead;
            retry.mpTail = chain.mpTail;
            retry.mCount += n;
            chain = FrameList();
            // A frame in the retry list is backed by an mFreeFrames credit. Without this release
            // TakeRetryFrames would wait for credits that nobody posts.
            mFreeFrames.Release(n);
            return;
        }
        // Raised before the frames show in the queued list, because the render thread subtracts
        // them once it is done with them. The retry lock is still held, so no failing frame can
        // enter the retry list between the test above and the append below.
        mInFlight.fetch_add(n, std::memory_order_acq_rel);
        ScopedCriticalSection lock(mLocks[eList_Queued]);
        FrameList& queued = mLists[eList_Queued];
        for (RenderFrame* frame = chain.mpHead; frame; frame = frame->mpNext) frame->mListIndex = eList_Queued;
        chain.mpHead->mpPrev = queued.mpTail;
        if (queued.mpTail)
            queued.mpTail->mpNext = chain.mpHead;
        else
            queued.mpHead = chain.mpHead;
        queued.mpTail = chain.mpTail;
        queued.mCount += n;
    }
    chain = FrameList();
    mQueuedFrames.Release(n);
}

int32_t RenderFrameManager::TakeRetryFrames(FrameList& chain) {
    {
        ScopedCriticalSection lock(mLocks[eList_Retry]);
        // The chain has to arrive empty, since the swap leaves its old content in the retry list.
        std::swap(chain, mLists[eList_Retry]);
        for (RenderFrame* frame = chain.mpHead; frame; frame = frame->mpNext) frame->mListIndex = -1;
    }
    const int32_t n = chain.mCount;
    if (n > 0) {
        // These frames leave the lists that mFreeFrames counts, so one credit is taken back for
        // each. The render thread posts them after it has unlocked the list, so this may wait a
        // moment. Memory is reclaimed before the caller queues the frames again.
        mFreeFrames.Wait(n);
        ReclaimMemoryFor(chain);
        mRetriedFrames.fetch_add(uint64_t(n), std::memory_order_relaxed);
    }
    return n;
}

// The frame returned is in no list and belongs to the caller until it is queued or pushed back.
// Null comes only with noWait, when there is no credit at once; noWait covers that first credit
// alone.
RenderFrame* RenderFrameManager::AcquireFrame(bool noWait) {
    if (noWait) {
        if (!mFreeFrames.TryWait()) return nullptr;
    } else {
        mFreeFrames.Wait();
    }
    if (RenderFrame* frame = PopFront(eList_Free)) return frame;
    // The credit belongs to a frame in the retry list: hand those over again first.
    for (;;) {
        FrameList chain;
        {
            ScopedCriticalSection lock(mLocks[eList_Retry]);
            std::swap(chain, mLists[eList_Retry]);
            for (RenderFrame* frame = chain.mpHead; frame; frame = frame->mpNext) frame->mListIndex = -1;
        }
        // One credit is already held, so a chain of two needs one more. With all of them taken the
        // frames go back to the render thread, and the next wait ends when credits are posted for
        // a frame that ran or failed again.
        if (chain.mCount > 1) mFreeFrames.Wait(chain.mCount - 1);
        if (chain.mCount > 0) {
            ReclaimMemoryFor(chain);
            mRetriedFrames.fetch_add(uint64_t(chain.mCount), std::memory_order_relaxed);
            ProcessOffThreadReleases();
            QueueFrames(chain);
        }
        mFreeFrames.Wait();
        if (RenderFrame* frame = PopFront(eList_Free)) return frame;
    }
}

void RenderFrameManager::Submit() {
    RenderFrame* frame = mpStack[mStackTop];
    frame->mRunFrame = uint32_t(FrameClock::Get().GetFrameNumber());
    if (!sbMultithreaded.load(std::memory_order_acquire)) {
        ProcessOffThreadReleases();
        // Frames are drawn here: this thread keeps the context.
        RenderDevice::AcquireContext();
        frame->Execute();
        mExecutedFrames.fetch_add(1, std::memory_order_relaxed);
        // A nested frame is executed and reset in place; the stack stays.
        frame->Reset(RenderFrame::eKind_Draw, mStackTop > 0 ? frame->mFrameNumber : mNextFrameNumber++);
        return;
    }
    GiveUpContextOnGameThread();
    // Stays raised through the hand-over: a call to Flush, SubmitIdle or WaitIdle made while
    // memory is being reclaimed then returns instead of taking frames in the middle of this one.
    ++mBusyCount;
    FrameList chain;
    TakeRetryFrames(chain);
    ChainAppend(chain, frame);
    ProcessOffThreadReleases();
    QueueFrames(chain);
    // A nested frame is only popped. The enclosing frame becomes the building one again, so no
    // replacement is needed, and the nested work is queued ahead of the enclosing frame's.
    if (mStackTop > 0) {
        mpStack[mStackTop--] = nullptr;
        --mBusyCount;
        return;
    }
    // Holds the game thread back when neither of the other frames is free.
    RenderFrame* next = AcquireFrame(false);
    next->Reset(RenderFrame::eKind_Draw, mNextFrameNumber++);
    mpStack[mStackTop] = next;
    --mBusyCount;
}

void RenderFrameManager::SubmitIdle() {
    if (mBusyCount > 0) return;
    Flush();
    if (!sbMultithreaded.load(std::memory_order_acquire)) return;
    ++mBusyCount;
    if (RenderFrame* frame = AcquireFrame(true)) {
        // The counter is one past the newest top-level frame. After start-up the building frame
        // has number 0 and the counter is 1, so this frame carries 0.
        frame->Reset(RenderFrame::eKind_Idle, mNextFrameNumber - 1);
        FrameList chain;
        ChainAppend(chain, frame);
        QueueFrames(chain);
    }
    --mBusyCount;
}

// Unlike SubmitIdle, which does without when no credit is free, this waits for a frame, so that
// the deletes are queued.
void RenderFrameManager::SubmitDeletesOnly() {
    if (mBusyCount > 0) return;
    Flush();
    if (!sbMultithreaded.load(std::memory_order_acquire)) {
        ProcessOffThreadReleases();
        RunDeferredResourceDeletes(mNextFrameNumber - 1);
        return;
    }
    ++mBusyCount;
    RenderFrame* frame = AcquireFrame(false);
    frame->Reset(RenderFrame::eKind_DeletesOnly, mNextFrameNumber - 1);
    ProcessOffThreadReleases();
    FrameList chain;
    ChainAppend(chain, frame);
    QueueFrames(chain);
    --mBusyCount;
}

void RenderFrameManager::Flush() {
    if (!sbMultithreaded.load(std::memory_order_acquire) || mBusyCount != 0) return;
    ++mBusyCount;
    FrameList chain;
    if (TakeRetryFrames(chain) > 0) {
        ProcessOffThreadReleases();
        QueueFrames(chain);
    }
    --mBusyCount;
}

bool RenderFrameManager::OpenGraph() {
    if (mBusyCount != 0) return false;
    RenderFrame* frame = mpStack[mStackTop];
    // A frame holds one graph, so opening a second one stacks a nested frame. Two can be stacked
    // on the first, which uses all three; with a graph already open at mStackTop 2 the test below
    // refuses.
    if (frame->mpFrameGraph && mStackTop < 2) {
        Flush();
        ++mBusyCount;
        RenderFrame* nested = AcquireFrame(false);
        --mBusyCount;
        // The nested frame carries the enclosing frame's number; the counter does not advance.
        nested->Reset(RenderFrame::eKind_Draw, mNextFrameNumber - 1);
        mpStack[++mStackTop] = nested;
        frame = nested;
    }
    if (frame->mpFrameGraph) return false;
    RenderFrameGraph* graph = frame->mHeap.New<RenderFrameGraph>(frame->mHeap, frame->mpUpdateQueue);
    // The graph is recorded only after Setup succeeds. Until then the frame counts as having none,
    // and the next call tries again in the same frame.
    if (!graph || !graph->Setup()) return false;
    frame->mpFrameGraph = graph;
    frame->mbGraphOpen = true;
    return true;
}

void RenderFrameManager::WaitIdle() {
    if (mStackTop > 0) {
        // With a nested frame open only one other frame exists: the wait would never end.
        ConsoleMessage(0, kFrameChannel, "Waiting for the render thread with a nested frame open is refused");
        return;
    }
    if (mBusyCount > 0) {
        // Inside a submission or another wait (memory reclaiming that unloads): the frames that call holds
        // would never come back.
        ConsoleMessage(0, kFrameChannel, "Waiting for the render thread inside a submission is refused");
        return;
    }
    ++mBusyCount;
    // Frames in the retry list are not in flight, so with only those left the call returns without
    // running them.
    if (mInFlight.load(std::memory_order_acquire) > 0) {
        // The frames in flight need the context to finish.
        if (sbMultithreaded.load(std::memory_order_acquire)) GiveUpContextOnGameThread();
        // One frame is being built, so holding the other two proves that the render thread has
        // none. Both must be held at once: returning the first before taking the second could
        // yield the same frame twice.
        RenderFrame* a = AcquireFrame(false);
        RenderFrame* b = AcquireFrame(false);
        PushBack(eList_Free, a);
        PushBack(eList_Free, b);
        mFreeFrames.Release(2);
    }
    --mBusyCount;
}

void RenderFrameManager::RunLoop() {
    for (;;) {
        mQueuedFrames.Wait();
        // RenderThreadStop clears the flag and then posts one credit with no frame behind it, so
        // the flag is read after each wake-up and before the list.
        if (!mbRunningThread.load(std::memory_order_acquire)) break;
        RenderFrame* frame = PopFront(eList_Queued);
        if (!frame) continue;
        // The context is held from the first frame of a run of queued frames to the last.
        RenderDevice::AcquireContext();
        // The frame is in no list while it runs; this pointer lets RemovePendingResource reach its
        // update queue.
        mpExecuting.store(frame, std::memory_order_release);
        bool ok = false;
        switch (frame->mKind) {
        case RenderFrame::eKind_Draw: ok = frame->Execute(); break;
        case RenderFrame::eKind_Idle: ok = frame->ExecuteIdle(); break;
        case RenderFrame::eKind_DeletesOnly:
            RunDeferredResourceDeletes(frame->mFrameNumber);
            ok = true;
            break;
        default: break;
        }
        mpExecuting.store(nullptr, std::memory_order_release);
        int32_t credits = 1;
        if (ok) {
            mExecutedFrames.fetch_add(1, std::memory_order_relaxed);
            PushBack(eList_Free, frame);
        } else {
            // The frame and everything queued behind it go back, in order. The retry list stays locked from
            // taking the queued frames to adding them, so that frames queued meanwhile follow them there.
            ScopedCriticalSection retryLock(mLocks[eList_Retry]);
            FrameList chain;
            {
                ScopedCriticalSection lock(mLocks[eList_Queued]);
                std::swap(chain, mLists[eList_Queued]);
                for (RenderFrame* f = chain.mpHead; f; f = f->mpNext) f->mListIndex = -1;
            }
            // These frames will not be popped here, so their credits are taken out again.
            // QueueFrames posts after it has dropped its locks, so the credits may still be on
            // their way, and the wait ends although the retry lock is held.
            mQueuedFrames.Wait(chain.mCount);
            // If A fails with B queued, the chain becomes A, B: both go to the retry list, the
            // in-flight count drops by 2 and two credits are posted.
            frame->mpNext = chain.mpHead;
            frame->mpPrev = nullptr;
            if (chain.mpHead) chain.mpHead->mpPrev = frame;
            else
                chain.mpTail = frame;
            chain.mpHead = frame;
            ++chain.mCount;
            credits = chain.mCount;
            FrameList& retry = mLists[eList_Retry];
            for (RenderFrame* f = chain.mpHead; f; f = f->mpNext) f->mListIndex = eList_Retry;
            chain.mpHead->mpPrev = retry.mpTail;
            if (retry.mpTail)
                retry.mpTail->mpNext = chain.mpHead;
            else
                retry.mpHead = chain.mpHead;
            retry.mpTail = chain.mpTail;
            retry.mCount += chain.mCount;
        }
        // Idle: the context goes back before the credits do, so that a game thread woken by them finds it free.
        if (mQueuedFrames.GetCount() <= 0) RenderDevice::ReleaseContext();
        // Out of flight before the credits wake a waiter: one woken by them must find the count already down.
        mInFlight.fetch_sub(credits, std::memory_order_acq_rel);
        mFreeFrames.Release(credits);
    }
    RenderDevice::ReleaseContext();
    GfxDevice::ThreadEnds();
}

void RenderFrameManager::RenderThreadProc(void* manager) { static_cast<RenderFrameManager*>(manager)->RunLoop(); }

// ---- Static entry points ------------------------------------------------------------------------------------------

void RenderFrameManager::SubmitFrame() {
    if (RenderFrameManager* manager = Get()) manager->Submit();
}

void RenderFrameManager::SubmitIdleFrame() {
    if (RenderFrameManager* manager = Get()) manager->SubmitIdle();
}

void RenderFrameManager::SubmitDeferredDeletesFrame() {
    if (RenderFrameManager* manager = Get()) {
        manager->SubmitDeletesOnly();
        return;
    }
    ProcessOffThreadReleases();
    // No frame manager: every frame before the one being built has been drawn (0 - 1 wraps to the largest
    // frame number, so everything released goes).
    RunDeferredResourceDeletes(CurrentFrameNumber() - 1);
}

void RenderFrameManager::FlushPending() {
    if (RenderFrameManager* manager = Get()) manager->Flush();
}

bool RenderFrameManager::BeginFrameGraph() {
    RenderFrameManager* manager = Get();
    return manager && manager->OpenGraph();
}

void RenderFrameManager::ClearCurrentFrameFlag() {
    // Only the flag is cleared. The graph stays with the frame for execution, so a later OpenGraph
    // nests instead of using this frame again.
    if (RenderFrameManager* manager = Get()) manager->mpStack[manager->mStackTop]->mbGraphOpen = false;
}

bool RenderFrameManager::IsFrameGraphOpen() {
    RenderFrameManager* manager = Get();
    return manager && manager->mpStack[manager->mStackTop]->mbGraphOpen;
}

// Tells whether the caller is on the thread that draws, which is the main thread without a manager
// or with the switch off.
bool RenderFrameManager::IsRenderThread() {
    const int32_t index = ThreadContext::Index();
    if (IsMultithreaded()) return index == ThreadContext::kRenderIndex;
    return index == ThreadContext::kMainIndex;
}

uint64_t RenderFrameManager::CurrentFrameNumber() {
    if (RenderFrameManager* manager = Get()) return manager->mpStack[manager->mStackTop]->mFrameNumber;
    return sbRunning.load(std::memory_order_acquire) ? sFrameNumber.load(std::memory_order_acquire) : 0;
}

RenderResourceUpdateQueue* RenderFrameManager::CurrentUpdateQueue() {
    RenderFrameManager* manager = Get();
    return manager ? manager->mpStack[manager->mStackTop]->mpUpdateQueue : nullptr;
}

RenderFrameGraph* RenderFrameManager::CurrentSceneList() {
    RenderFrameManager* manager = Get();
    return manager ? manager->mpStack[manager->mStackTop]->mpFrameGraph : nullptr;
}

LinearHeap* RenderFrameManager::CurrentHeap() {
    RenderFrameManager* manager = Get();
    return manager ? &manager->mpStack[manager->mStackTop]->mHeap : nullptr;
}

// With the render thread in use only that thread may edit these queues, as it may be working
// through one; calls from other threads return without effect.
void RenderFrameManager::RemovePendingResource(RxRenderResource* resource) {
    RenderFrameManager* manager = Get();
    if (!manager || (IsMultithreaded() && !IsRenderThread())) return;
    if (RenderFrame* executing = manager->mpExecuting.load(std::memory_order_acquire))
        if (executing->mpUpdateQueue) executing->mpUpdateQueue->RemoveResource(resource);
    ScopedCriticalSection lock(manager->mLocks[eList_Queued]);
    for (RenderFrame* frame = manager->mLists[eList_Queued].mpHead; frame; frame = frame->mpNext)
        if (frame->mpUpdateQueue) frame->mpUpdateQueue->RemoveResource(resource);
}

void RenderFrameManager::ForgetInCurrentUpdateQueue(RxRenderResource* resource) {
    if (RenderResourceUpdateQueue* queue = CurrentUpdateQueue()) queue->RemoveResource(resource);
}

void RenderThreadStart() {
    if (RenderFrameManager::Get()) return;
    RenderFrameManager* manager = EngineNew<RenderFrameManager>();
    if (!manager) {
        ConsoleMessage(0, kFrameChannel, "The render frames cannot be made: out of memory");
        return;
    }
    manager->mbRunningThread.store(true, std::memory_order_release);
    Thread::Settings settings;
    settings.mName = "RenderThread";
    settings.mpEntry = &RenderFrameManager::RenderThreadProc;
    settings.mpUserData = manager;
    settings.mContextIndex = ThreadContext::kRenderIndex;
    settings.mStackSize = kRenderThreadStackSize;
    settings.mScratchSize = kRenderThreadScratchSize;
    gpRenderThread = Thread::Create(settings);
    if (!gpRenderThread) {
        // Without the thread frames are executed where they are submitted.
        ConsoleMessage(0, kFrameChannel, "\"RenderThread\" cannot be started: frames are drawn on the main thread");
        RenderFrameManager::sbMultithreaded.store(false, std::memory_order_release);
    }
    // The new thread may be running already, but it sleeps on an empty queue, so the first frame
    // can still be prepared. The manager is published last, when that frame has its number and
    // update queue.
    manager->mpStack[0]->Reset(RenderFrame::eKind_Draw, manager->mNextFrameNumber++);
    RenderFrameManager::spManager.store(manager, std::memory_order_release);
    if (RenderFrameManager::IsMultithreaded()) GiveUpContextOnGameThread();
}

void RenderThreadStop() {
    RenderFrameManager* manager = RenderFrameManager::Get();
    if (!manager) return;
    // The last frame is submitted and waited for while the thread still runs. The flag falls
    // before the credit is posted, or the woken thread could read it as true and sleep again. The
    // join ends the thread's use of the manager before it is deleted.
    RenderFrameManager::SubmitFrame();
    RenderThreadWaitIdle();
    manager->mbRunningThread.store(false, std::memory_order_release);
    manager->mQueuedFrames.Release(1);
    if (gpRenderThread) {
        gpRenderThread->Join();
        delete gpRenderThread;
        gpRenderThread = nullptr;
    }
    RenderFrameManager::spManager.store(nullptr, std::memory_order_release);
    EngineDelete(manager);
    // Without the render thread the game thread draws again.
    RenderDevice::AcquireContext();
}

void RenderThreadWaitIdle() {
    RenderFrameManager* manager = RenderFrameManager::Get();
    if (!manager || RenderFrameManager::IsRenderThread()) return;
    if (ThreadContext::Index() != ThreadContext::kMainIndex) {
        // The busy count is a plain counter of the main thread.
        ConsoleMessage(0, kFrameChannel, "Waiting for the render thread is refused off the main thread");
        return;
    }
    manager->WaitIdle();
}

void SetRenderMultithreaded(bool value) {
    if (value == RenderFrameManager::sbMultithreaded.load(std::memory_order_acquire)) return;
    RenderFrameManager* manager = RenderFrameManager::Get();
    // Without the thread there is nothing to switch to.
    if (value && manager && !gpRenderThread) return;
    // The current frame goes out under the old setting and is waited for before the switch turns.
    // Switching off needs no acquisition of the context here, since Submit takes it before
    // executing a frame itself.
    RenderFrameManager::SubmitFrame();
    RenderThreadWaitIdle();
    RenderFrameManager::sbMultithreaded.store(value, std::memory_order_release);
    if (value && manager) GiveUpContextOnGameThread();
}
