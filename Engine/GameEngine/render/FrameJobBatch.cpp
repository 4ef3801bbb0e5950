/*
 * Finishes a batch of jobs, then runs the queued callbacks in the order they were added, on the
 * thread that calls Finish.
 */
#include "GameEngine/render/FrameJobBatch.h"

#include "GameEngine/core/LinearHeap.h"

void FrameJobBatch::Init(LinearHeap* heap) {
    mpHeap = heap;
    mCallbackCount = 0;
    mpFirst = mpLast = nullptr;
}

void FrameJobBatch::Begin() { mJobs.Begin(); }

bool FrameJobBatch::AddCallback(void (*function)(void*), void* argument) {
    if (!mpHeap || !function) return false;
    FrameJobCallback* callback = mpHeap->New<FrameJobCallback>();
    if (!callback) return false;
    callback->mpFunction = function;
    callback->mpArgument = argument;
    AddCallback(*callback);
    return true;
}

// Links the caller's record itself, so it must stay alive until its callback runs and must not be
// queued twice.
void FrameJobBatch::AddCallback(FrameJobCallback& record) {
    record.mpNext = nullptr;
    record.mpPrev = mpLast;
    if (mpLast)
        mpLast->mpNext = &record;
    else
        mpFirst = &record;
    mpLast = &record;
    ++mCallbackCount;
}

void FrameJobBatch::Finish() {
    mJobs.End(true);
    mJobs.Wait();
    // Each record is unlinked before its call, so a callback may queue another, which this same
    // loop then runs.
    while (FrameJobCallback* callback = mpFirst) {
        mpFirst = callback->mpNext;
        if (mpFirst)
            mpFirst->mpPrev = nullptr;
        else
            mpLast = nullptr;
        --mCallbackCount;
        callback->mpFunction(callback->mpArgument);
    }
}
