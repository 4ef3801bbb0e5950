#pragma once

#include <cstdint>

class ThreadContext;

// A per-thread bump allocator over one engine-heap block, for temporary arrays and formatted text.
// Every static operation works on the calling thread's stack; a thread without a context (or without a
// block) gets null or 0 and nothing changes. Users bracket temporary work with Mark and Rewind.
//
// The stack belongs to the thread while it has a context: it starts empty when a context is installed
// (engine thread begin, Ensure, InitTable), and its block is freed when the thread gives its context up
// (engine thread end, Release of its own slot, ShutdownTable on it) or, at the latest, when the thread
// ends.
class ScratchStack {
public:
    static constexpr uint32_t kDefaultSize = 0x400000;   // the main thread's
    static constexpr uint32_t kThreadDefaultSize = 8192; // engine threads without their own setting
    static constexpr uint32_t kBlockAlignment = 32;

    // Takes a block of the given size when the thread has none; an existing block is kept.
    static void Init(uint32_t size);
    static void InitDefault() { Init(kDefaultSize); }
    static void Free();

    // Null when the rest is taken, the alignment is not a power of two or the request does not fit.
    // The address is aligned, not just the offset. A failed allocation changes nothing.
    static inline void* Alloc(uint32_t size, uint32_t alignment);
    static inline uint32_t Mark();
    // Gives back everything taken after the mark; a mark beyond the block is ignored.
    static inline void Rewind(uint32_t mark);
    static uint32_t FreeSize();
    static bool HasStack();
    static void* Top();

    // Lends the whole free space: the caller may write up to FreeSize bytes at the answer until
    // ReleaseRest; meanwhile Alloc refuses.
    static void* TakeRest();
    static bool IsRestTaken();
    static void ReleaseRest();

    // Per-thread tallies (the render device adds to B and reads both once per frame).
    static void AddCounterA(uint32_t amount);
    static void AddCounterB(uint32_t amount);
    static uint32_t TakeCounterA();
    static uint32_t TakeCounterB();

    // The calling thread's stack; empty (no block) on a thread without a context.
    static inline ScratchStack& Own();

    unsigned char* mpBase = nullptr; // engine heap, category 1, alignment 32
    uint32_t mCapacity = 0;
    uint32_t mUsed = 0;
    // The end AllocHere may fill up to: the capacity, or -1 while the rest is lent out, so that one bounds
    // test refuses then too (a separate test of the flag kept each allocation waiting on the previous
    // one's store of mUsed). Kept by the operations that set the block and the flag.
    int64_t mLimit = 0;
    bool mbRestTaken = false;
    uint32_t mCounterA = 0;
    uint32_t mCounterB = 0;

    // Works on this stack (the static operations pick the calling thread's).
    inline void* AllocHere(uint32_t size, uint32_t alignment);
    // Frees the block and clears the state, counters included.
    void FreeHere();
};

// What each thread that runs engine code carries: its context index and 512 value words owned by
// ThreadLocalValue objects. Its scratch stack is the thread's own (see ScratchStack).
//
// Three sources: the main thread's context is static and installed by InitTable (the thread that
// initialises the table is the main thread); engine threads embed their own and install it with
// BeginEngineThread; threads the engine did not create take one of 32 table slots with Ensure, which is
// given back by Release or, at the latest, when that thread ends.
class ThreadContext {
public:
    static constexpr int kValueCount = 512;
    static constexpr int kSlotCount = 32;
    static constexpr int32_t kNoContext = -2;
    static constexpr int32_t kMainIndex = 0;
    static constexpr int32_t kRenderIndex = 1;
    static constexpr int32_t kPoolIndex = -1;
    using CleanupFn = void (*)(void* value);

    // Runs once until ShutdownTable; every accessor calls it first.
    static void InitTable();
    // At engine shutdown, when no other engine thread runs any more.
    static void ShutdownTable();

    static inline ThreadContext* Current();
    // The calling thread's context index, or kNoContext.
    static int32_t Index();
    static ThreadContext* Main();
    static uint32_t CurrentThreadId();

    // True when it had to give the calling thread a context: takes a table slot (null when all 32 are
    // taken, so a later call tries again). False when the thread already had a context.
    static bool Ensure();
    static ThreadContext* Acquire();
    // Gives a slot back and runs its cleanups; a thread giving back its own slot also loses its scratch
    // block. Anything that is not a slot in use is ignored.
    static void Release(ThreadContext* context);

    static void RegisterCleanup(int index, CleanupFn cleanup);
    static void RunCleanups(ThreadContext* context);

    // Engine threads: install the embedded context with its index and a fresh scratch block at the
    // start of the thread procedure, and give them up at its end.
    static void BeginEngineThread(ThreadContext* context, int32_t index, uint32_t scratchSize);
    static void EndEngineThread(ThreadContext* context);

    int32_t mIndex = 0;
    void* mValues[kValueCount] = {};

private:
    static ThreadContext* CurrentSlow();
};

bool IsMainThread();

// One per-thread value word. Static objects: each takes the next free index and registers its cleanup,
// which runs on a thread's non-null value when that thread's context is cleaned up.
class ThreadLocalValue {
public:
    explicit ThreadLocalValue(ThreadContext::CleanupFn cleanup = nullptr);
    ThreadLocalValue(const ThreadLocalValue&) = delete;
    ThreadLocalValue& operator=(const ThreadLocalValue&) = delete;

    // Null on a thread without a context.
    void* Get() const;
    // Nothing without a context.
    void Set(void* value) const;
    // -1 once all 512 indices are taken; such a value stays null.
    int Index() const { return mIndex; }

private:
    int mIndex;
};

namespace ThreadContextDetail {
inline thread_local constinit ThreadContext* tpCurrent = nullptr;
// The stack sits at a fixed thread-local address rather than behind the context pointer: reached
// through a freshly loaded pointer, each allocation's read of mUsed waited on the previous one's store.
inline thread_local constinit ScratchStack tScratch;
}

inline ThreadContext* ThreadContext::Current() {
    ThreadContext* context = ThreadContextDetail::tpCurrent;
    return context ? context : CurrentSlow();
}

inline ScratchStack& ScratchStack::Own() { return ThreadContextDetail::tScratch; }

// No context test: a thread without one has an empty stack, which answers 0 and null the same way.
inline uint32_t ScratchStack::Mark() { return Own().mUsed; }

inline void ScratchStack::Rewind(uint32_t mark) {
    ScratchStack& stack = Own();
    if (mark <= stack.mCapacity) stack.mUsed = mark;
}

inline void* ScratchStack::Alloc(uint32_t size, uint32_t alignment) { return Own().AllocHere(size, alignment); }

inline void* ScratchStack::AllocHere(uint32_t size, uint32_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(mpBase);
    // Below 2^33 (mUsed and alignment are 32-bit), so the sum cannot wrap.
    const int64_t aligned = int64_t(((base + mUsed + alignment - 1) & ~uintptr_t(alignment - 1)) - base);
    if (aligned + int64_t(size) > mLimit) return nullptr;
    mUsed = static_cast<uint32_t>(aligned + size);
    return mpBase + aligned;
}
