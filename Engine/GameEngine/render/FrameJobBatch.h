#pragma once

#include "GameEngine/core/JobGroup.h"

#include <cstdint>

class LinearHeap;

// A main-thread step that runs once the frame's jobs have ended.
struct FrameJobCallback {
    FrameJobCallback* mpPrev = nullptr;
    FrameJobCallback* mpNext = nullptr;
    void (*mpFunction)(void*) = nullptr;
    void* mpArgument = nullptr;
};

// The asynchronous jobs of one frame build and the main-thread callbacks that follow them. Code that hands
// a job to a worker counts it on GetJobs() (Begin before queueing, End from the job); a callback it needs
// after the job is added here on the main thread.
//
// Lifecycle: made in the frame heap by the frame build; Init, Begin (the build itself counts as one job);
// jobs and callbacks are added while render objects draw; Finish waits for every job, then runs the
// callbacks in the order added; destroyed when the frame build ends.
class FrameJobBatch {
public:
    FrameJobBatch() = default;
    FrameJobBatch(const FrameJobBatch&) = delete;
    FrameJobBatch& operator=(const FrameJobBatch&) = delete;

    void Init(LinearHeap* heap);
    void Begin();
    // Main thread only. False when the frame heap cannot hold the record (the callback does not run).
    bool AddCallback(void (*function)(void*), void* argument);
    // Links a record the caller keeps alive until Finish (cannot fail): for a step that must not be lost.
    void AddCallback(FrameJobCallback& record);
    // A callback added while the callbacks run is run too.
    void Finish();

    JobGroup& GetJobs() { return mJobs; }
    int32_t GetCallbackCount() const { return mCallbackCount; }

private:
    LinearHeap* mpHeap = nullptr;
    int32_t mCallbackCount = 0;
    FrameJobCallback* mpFirst = nullptr;
    FrameJobCallback* mpLast = nullptr;
    JobGroup mJobs;
};
