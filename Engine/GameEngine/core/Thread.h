#pragma once

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/ThreadContext.h"

#include <cstdint>

// An engine thread. Every thread that runs engine code for long (render, pool workers, stream managers,
// audio) is made here, so that each carries its own ThreadContext with a scratch stack.
//
// Lifecycle: Create makes the thread parked, names it and lets it run; on the new thread the procedure
// installs the embedded context, runs the start step (context index, scratch stack), the entry function,
// then the end step (context cleanups, scratch stack freed). Join waits for the end. The owner deletes the
// object (`delete`, which gives it back to the engine heap); deleting it first waits for a thread that
// still runs, since that thread lives on the object's context.
class Thread {
public:
    using EntryFunction = void (*)(void* userData);

    struct Settings {
        String mName;                  // empty: the thread is not named
        EntryFunction mpEntry = nullptr;
        void* mpUserData = nullptr;
        int32_t mContextIndex = ThreadContext::kPoolIndex; // 1 for "RenderThread", -1 for pool threads
        int32_t mWordA = 0;            // kept with the thread for its creator; the thread ignores it
        uint32_t mStackSize = 8192;    // raised by the host to what its threads need
        uint32_t mScratchSize = ScratchStack::kThreadDefaultSize;
        int32_t mWordB = -1;           // kept with the thread for its creator; the thread ignores it
    };

    // The platform's thread, started; null when it cannot be made.
    static Thread* Create(const Settings& settings);
    // Sleeps the calling thread; 0 gives up the rest of its time slice.
    static void SleepMs(uint32_t milliseconds);

    virtual ~Thread() = default;
    // Waits until the thread has ended.
    virtual void Join() = 0;

    static void operator delete(void* block) { EngineHeap::Free(block); }

    const String& Name() const { return mName; }
    ThreadContext& Context() { return mContext; }
    int32_t ContextIndex() const { return mContextIndex; }
    int32_t WordA() const { return mWordA; }
    uint32_t StackSize() const { return mStackSize; }
    uint32_t ScratchSize() const { return mScratchSize; }
    int32_t WordB() const { return mWordB; }

protected:
    explicit Thread(const Settings& settings);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The procedure the new thread runs.
    static void Run(void* thread);
    // Called when the object is destroyed on its own thread (its entry function deleted it): the thread's
    // engine state, which lives in the object, ends now, and Run does not touch the object again.
    void EndOwnThreadEarly();

    ThreadContext mContext;
    String mName;
    EntryFunction mpEntry;
    void* mpUserData;
    int32_t mContextIndex;
    int32_t mWordA;
    uint32_t mStackSize;
    uint32_t mScratchSize;
    int32_t mWordB;
};

// The sleep of spin loops (1 ms after 1000 failed tries); 0 yields.
void SleepMilliseconds(uint32_t milliseconds);
