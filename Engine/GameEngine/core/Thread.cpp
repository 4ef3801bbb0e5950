#include "GameEngine/core/Thread.h"

#include "GameEngine/core/Thread_Win.h"

#include "Host/os/OsTime.h"

Thread::Thread(const Settings& settings)
    : mName(settings.mName),
      mpEntry(settings.mpEntry),
      mpUserData(settings.mpUserData),
      mContextIndex(settings.mContextIndex),
      mWordA(settings.mWordA),
      mStackSize(settings.mStackSize),
      mScratchSize(settings.mScratchSize),
      mWordB(settings.mWordB) {}

Thread* Thread::Create(const Settings& settings) { return Thread_Win::Create(settings); }

namespace {
// The object whose entry function runs on this thread; null once that object is gone.
thread_local Thread* tRunningThread = nullptr;
} // namespace

void Thread::Run(void* raw) {
    Thread* thread = static_cast<Thread*>(raw);
    tRunningThread = thread;
    ThreadContext::BeginEngineThread(&thread->mContext, thread->mContextIndex, thread->mScratchSize);
    if (thread->mpEntry) thread->mpEntry(thread->mpUserData);
    if (tRunningThread == thread) ThreadContext::EndEngineThread(&thread->mContext);
    tRunningThread = nullptr;
}

void Thread::EndOwnThreadEarly() {
    if (tRunningThread != this) return;
    ThreadContext::EndEngineThread(&mContext);
    tRunningThread = nullptr;
}

void Thread::SleepMs(uint32_t milliseconds) { OsSleepMs(milliseconds); }

void SleepMilliseconds(uint32_t milliseconds) { OsSleepMs(milliseconds); }
