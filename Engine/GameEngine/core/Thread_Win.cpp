#include "GameEngine/core/Thread_Win.h"

#include "GameEngine/core/Console.h"

#include <new>

Thread_Win* Thread_Win::Create(const Settings& settings) {
    // The thread that sets the context table up counts as the main thread: make sure it is the creator,
    // not the new thread.
    ThreadContext::InitTable();
    void* block = EngineHeap::Alloc(sizeof(Thread_Win), alignof(Thread_Win));
    if (!block) return nullptr;
    Thread_Win* thread;
    try {
        thread = new (block) Thread_Win(settings); // copies the name
    } catch (const std::bad_alloc&) {
        EngineHeap::Free(block);
        return nullptr;
    }
    if (!thread->mThread.Create(&Thread::Run, thread, settings.mStackSize)) {
        ConsoleMessage(1, "Thread", "Thread_Win::Create: the system made no thread \"%s\"",
                       thread->mName.c_str());
        delete thread;
        return nullptr;
    }
    // The host keeps a shortened name; the object keeps the whole one.
    if (!thread->mName.empty()) thread->mThread.SetName(thread->mName.c_str());
    thread->mThread.Release();
    return thread;
}

Thread_Win::~Thread_Win() {
    if (!mThread.HasThread()) return;
    if (mThread.IsCurrent()) {
        // Nothing to wait for from here. The context lives in this object: it ends now, and the rest of the
        // entry function runs without one.
        ConsoleMessage(1, "Thread", "Thread \"%s\" destroyed its own object; its engine state ends here",
                       mName.c_str());
        EndOwnThreadEarly();
        return;
    }
    mThread.Join();
}

void Thread_Win::Join() { mThread.Join(); }
