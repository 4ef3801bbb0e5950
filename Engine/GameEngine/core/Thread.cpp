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

void Thread::Run(void* raw) {
    Thread* thread = static_cast<Thread*>(raw);
    ThreadContext::BeginEngineThread(&thread->mContext, thread->mContextIndex, thread->mScratchSize);
    if (thread->mpEntry) thread->mpEntry(thread->mpUserData);
    ThreadContext::EndEngineThread(&thread->mContext);
}

void Thread::SleepMs(uint32_t milliseconds) { OsSleepMs(milliseconds); }

void SleepMilliseconds(uint32_t milliseconds) { OsSleepMs(milliseconds); }
