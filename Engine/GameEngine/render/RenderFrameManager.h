#pragma once

#include "GameEngine/core/CriticalSection.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Semaphore.h"

#include <atomic>
#include <cstdint>

class RenderFrameGraph;
class RenderResourceUpdateQueue;
class RxRenderResource;

// A count beside a semaphore: the kernel object is touched only when a thread has to sleep or wake.
class CountedSemaphore {
public:
    explicit CountedSemaphore(int32_t count) : mCount(count) {}
    void Wait();
    void Wait(int32_t n) {
        for (int32_t i = 0; i < n; ++i) Wait();
    }
    bool TryWait();
    void Release(int32_t n);
    int32_t GetCount() const { return mCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mCount;
    Semaphore mSemaphore{0};
};

// One unit of render work, built on the game thread and executed in order by the thread that draws.
struct RenderFrame {
    enum Kind : int32_t { eKind_Draw = 0, eKind_Idle = 1, eKind_DeletesOnly = 2 };
    static constexpr uint32_t kHeapPageSize = 0x80000;

    RenderFrame() = default;
    RenderFrame(const RenderFrame&) = delete;
    RenderFrame& operator=(const RenderFrame&) = delete;

    void Reset(int32_t kind, uint64_t number);
    bool Execute();
    bool ExecuteIdle();

    RenderFrame* mpPrev = nullptr;
    RenderFrame* mpNext = nullptr;
    LinearHeap mHeap{kHeapPageSize};
    RenderResourceUpdateQueue* mpUpdateQueue = nullptr;
    RenderFrameGraph* mpFrameGraph = nullptr;
    uint32_t mHeapShortfall = 0;
    uint32_t mDeviceShortfall = 0;
    int32_t mKind = eKind_Draw;
    int32_t mListIndex = -1;
    std::atomic<int32_t> mSkipCount{0};
    uint64_t mFrameNumber = 0;
    // The engine frame (the frame clock's number) that handed the frame over: the picture it presents is
    // that frame's, whenever the thread that draws gets to it.
    uint32_t mRunFrame = 0;
    bool mbGraphOpen = false;
};

// The render thread and its queue of three frames: the game thread builds one while "RenderThread" executes
// another and a third waits. Frames run strictly in hand-over order; a frame whose updates cannot complete
// goes back, with every frame behind it, to the game thread, which reclaims memory and hands them over again
// ahead of newer frames. With the multithread switch off the game thread executes each frame at submission.
//
// Lifecycle: RenderThreadStart (graphics start-up) creates the manager and the thread; SubmitFrame once per
// rendered frame; RenderThreadStop (shutdown, a graphics restart) submits, waits and deletes both. Without a
// manager every operation returns at once.
//
// Threads: submissions, waits and the frame being built belong to the main thread (the busy count is a plain
// counter); queries may be called anywhere.
class RenderFrameManager {
public:
    enum ListIndex : int32_t { eList_Free = 0, eList_Retry = 1, eList_Queued = 2, eList_Count = 3 };

    struct FrameList {
        int32_t mCount = 0;
        RenderFrame* mpHead = nullptr;
        RenderFrame* mpTail = nullptr;
    };

    RenderFrameManager();
    ~RenderFrameManager();
    RenderFrameManager(const RenderFrameManager&) = delete;
    RenderFrameManager& operator=(const RenderFrameManager&) = delete;

    static RenderFrameManager* Get() { return spManager.load(std::memory_order_acquire); }

    // Steps of the engine's start-up and shutdown order for the frame pool: the frames belong to the manager,
    // made when RenderThreadStart creates it and freed when RenderThreadStop deletes it, so these have nothing
    // left to do.
    static void InitPool() {}
    static void Reset() {}
    static void DeleteResourceList() {}
    static void SubmitFrame();
    static void SubmitIdleFrame();
    static void SubmitDeferredDeletesFrame();
    static void FlushPending();
    static bool BeginFrameGraph();
    static void ClearCurrentFrameFlag();
    static bool IsFrameGraphOpen();

    // Whether a frame manager exists (tests may stand in for one with SetRunning).
    static bool IsRunning() { return Get() != nullptr || sbRunning.load(std::memory_order_acquire); }
    static bool IsMultithreaded() { return Get() != nullptr && sbMultithreaded.load(std::memory_order_acquire); }
    static bool IsRenderThread();
    // The number of the frame being built; 0 while no frame manager exists.
    static uint64_t CurrentFrameNumber();
    static RenderResourceUpdateQueue* CurrentUpdateQueue();
    static RenderFrameGraph* CurrentSceneList();
    static LinearHeap* CurrentHeap();
    static void SetRunning(bool running) { sbRunning.store(running, std::memory_order_release); }
    static void SetCurrentFrameNumber(uint64_t frame) { sFrameNumber.store(frame, std::memory_order_release); }

    // A dying resource leaves the updates of the executing and queued frames (thread that draws); a released
    // one leaves the update queue of the frame being built (game thread).
    static void RemovePendingResource(RxRenderResource* resource);
    static void ForgetInCurrentUpdateQueue(RxRenderResource* resource);

    // Memory reclaiming for frames whose updates fell short: (main bytes, video bytes). Tests count calls.
    using ReclaimFunction = void (*)(uint64_t mainBytes, uint64_t videoBytes);
    static void SetReclaimFunction(ReclaimFunction function) { spReclaim = function; }

    // Inspection.
    int32_t GetBusyCount() const { return mBusyCount; }
    int32_t GetInFlightCount() const { return mInFlight.load(std::memory_order_acquire); }
    int32_t GetStackTop() const { return mStackTop; }
    RenderFrame* GetBuildingFrame() const { return mpStack[mStackTop]; }
    int32_t GetListCount(int32_t list);
    uint64_t GetExecutedFrames() const { return mExecutedFrames.load(std::memory_order_acquire); }
    uint64_t GetRetriedFrames() const { return mRetriedFrames.load(std::memory_order_acquire); }

private:
    friend void RenderThreadStart();
    friend void RenderThreadStop();
    friend void RenderThreadWaitIdle();
    friend void SetRenderMultithreaded(bool value);
    static void RenderThreadProc(void* manager);

    void Submit();
    void SubmitIdle();
    void SubmitDeletesOnly();
    void Flush();
    bool OpenGraph();
    void WaitIdle();

    RenderFrame* AcquireFrame(bool noWait);
    void ReclaimMemoryFor(const FrameList& chain);
    int32_t TakeRetryFrames(FrameList& chain);
    void QueueFrames(FrameList& chain);
    void PushBack(int32_t list, RenderFrame* frame);
    RenderFrame* PopFront(int32_t list);
    static void ChainAppend(FrameList& chain, RenderFrame* frame);
    void RunLoop();

    RenderFrame mFrames[3];
    RenderFrame* mpStack[3] = {};
    int32_t mStackTop = 0;
    std::atomic<RenderFrame*> mpExecuting{nullptr};
    FrameList mLists[eList_Count];
    CriticalSection mLocks[eList_Count];
    uint64_t mNextFrameNumber = 0;
    CountedSemaphore mQueuedFrames{0};
    CountedSemaphore mFreeFrames{2};
    std::atomic<int32_t> mInFlight{0};
    int32_t mBusyCount = 0;
    std::atomic<bool> mbRunningThread{true};
    std::atomic<uint64_t> mExecutedFrames{0};
    std::atomic<uint64_t> mRetriedFrames{0};
    class Thread* mpThread = nullptr;

    static inline std::atomic<RenderFrameManager*> spManager{nullptr};
    static inline std::atomic<bool> sbMultithreaded{true};
    static inline std::atomic<bool> sbRunning{false};
    static inline std::atomic<uint64_t> sFrameNumber{0};
    static inline ReclaimFunction spReclaim = nullptr;
};

// Creates the manager and starts "RenderThread" (1 MB stack); nothing when the manager exists.
void RenderThreadStart();
// Submits the current frame, waits for idle, stops the thread and deletes the manager.
void RenderThreadStop();
// Main thread: blocks until the thread that draws holds no frame. Returns at once on that thread; elsewhere,
// with a nested frame open or inside a submission, it asserts and returns.
void RenderThreadWaitIdle();
// Submits the current frame and waits for idle before switching; the current value does nothing.
void SetRenderMultithreaded(bool value);
