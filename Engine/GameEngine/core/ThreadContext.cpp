#include "GameEngine/core/ThreadContext.h"

#include "GameEngine/core/EngineHeap.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// The table. The lists are changed only under gTableLock; a slot that is in neither list belongs to the
// thread that is acquiring or releasing it.
std::atomic<bool> gTableInitialised{false};
std::atomic<uint32_t> gMainThreadId{0};
std::mutex gInitLock;
std::mutex gTableLock;
constinit ThreadContext gMain;
constinit ThreadContext gSlots[ThreadContext::kSlotCount];
int32_t gNext[ThreadContext::kSlotCount];
int32_t gFreeHead = -1;
int32_t gUsedHead = -1;
uint32_t gSlotOwner[ThreadContext::kSlotCount]; // thread that took the slot through Ensure, or 0

// Registered by static objects before other threads exist, read by every thread that cleans up.
std::atomic<ThreadContext::CleanupFn> gCleanups[ThreadContext::kValueCount];
std::atomic<int> gNextValueIndex{0};

int SlotIndexOf(const ThreadContext* context) {
    for (int i = 0; i < ThreadContext::kSlotCount; ++i)
        if (&gSlots[i] == context) return i;
    return -1;
}

// Gives the slot back, but only when it is still the one the given thread took.
void ReleaseOwned(ThreadContext* context, uint32_t owner);

// A slot taken by Ensure goes back when its thread ends, if nothing gave it back before.
struct SlotReturn {
    ThreadContext* mpSlot = nullptr;
    ~SlotReturn() {
        if (mpSlot) ReleaseOwned(mpSlot, ThreadContext::CurrentThreadId());
    }
};
thread_local SlotReturn tSlotReturn;

// The calling thread gives its context up (or takes another): its stack goes with it, tallies included.
void DropOwnScratch() {
    ScratchStack::Own().FreeHere();
    ScratchStack::Own() = ScratchStack{};
}

// A thread that took a scratch block and ends without giving its context up still frees the block.
// Touched when a block is taken, which registers the step for that thread.
struct ScratchReturn {
    void Arm() {}
    ~ScratchReturn() { DropOwnScratch(); }
};
thread_local ScratchReturn tScratchReturn;

// Takes the slot out of the in-use list; -1 when it is not there (or owned by another thread when an
// owner is given).
int UnlinkInUse(const ThreadContext* context, uint32_t owner) {
    const int slot = SlotIndexOf(context);
    if (slot < 0) return -1;
    std::lock_guard<std::mutex> guard(gTableLock);
    if (owner != 0 && gSlotOwner[slot] != owner) return -1;
    for (int32_t* link = &gUsedHead; *link >= 0; link = &gNext[*link]) {
        if (*link == slot) {
            *link = gNext[slot];
            gSlotOwner[slot] = 0;
            return slot;
        }
    }
    return -1;
}

void CleanSlot(int slot) {
    ThreadContext* context = &gSlots[slot];
    ThreadContext::RunCleanups(context);
    *context = ThreadContext{};
    if (ThreadContextDetail::tpCurrent == context) {
        DropOwnScratch(); // a thread that made itself a scratch block does not leak it
        ThreadContextDetail::tpCurrent = nullptr;
    }
}

void PushFree(int slot) {
    std::lock_guard<std::mutex> guard(gTableLock);
    gNext[slot] = gFreeHead;
    gFreeHead = slot;
}

void ReleaseOwned(ThreadContext* context, uint32_t owner) {
    if (!gTableInitialised.load(std::memory_order_acquire)) return;
    const int slot = UnlinkInUse(context, owner);
    if (slot < 0) return;
    CleanSlot(slot);
    PushFree(slot);
}

} // namespace

void ThreadContext::InitTable() {
    if (gTableInitialised.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> init(gInitLock);
    if (gTableInitialised.load(std::memory_order_relaxed)) return;

    DropOwnScratch();
    gMain = ThreadContext{};
    gMain.mIndex = kMainIndex;
    ThreadContextDetail::tpCurrent = &gMain;
    {
        std::lock_guard<std::mutex> guard(gTableLock);
        for (int i = 0; i < kSlotCount; ++i) {
            gNext[i] = i + 1 < kSlotCount ? i + 1 : -1;
            gSlotOwner[i] = 0;
        }
        gFreeHead = 0;
        gUsedHead = -1;
    }
    gMainThreadId.store(CurrentThreadId(), std::memory_order_release);
    gTableInitialised.store(true, std::memory_order_release);
}

void ThreadContext::ShutdownTable() {
    DropOwnScratch();
    std::lock_guard<std::mutex> init(gInitLock);
    if (!gTableInitialised.load(std::memory_order_relaxed)) return;

    RunCleanups(&gMain);
    int32_t inUse;
    {
        std::lock_guard<std::mutex> guard(gTableLock);
        inUse = gUsedHead;
        gUsedHead = -1;
        gFreeHead = -1;
        for (uint32_t& owner : gSlotOwner) owner = 0;
    }
    // Threads that still held slots are gone by now: their cleanups run here.
    while (inUse >= 0) {
        const int32_t next = gNext[inUse];
        CleanSlot(inUse);
        inUse = next;
    }
    ThreadContextDetail::tpCurrent = nullptr;
    gMainThreadId.store(0, std::memory_order_release);
    gTableInitialised.store(false, std::memory_order_release);
}

ThreadContext* ThreadContext::CurrentSlow() {
    InitTable();
    return ThreadContextDetail::tpCurrent;
}

int32_t ThreadContext::Index() {
    ThreadContext* context = Current();
    return context ? context->mIndex : kNoContext;
}

ThreadContext* ThreadContext::Main() {
    InitTable();
    return &gMain;
}

uint32_t ThreadContext::CurrentThreadId() {
    static thread_local uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

bool IsMainThread() {
    ThreadContext::InitTable();
    return ThreadContext::CurrentThreadId() == gMainThreadId.load(std::memory_order_acquire);
}

bool ThreadContext::Ensure() {
    InitTable();
    if (ThreadContextDetail::tpCurrent) return false;
    ThreadContext* context = Acquire();
    ThreadContextDetail::tpCurrent = context;
    if (context) {
        {
            std::lock_guard<std::mutex> guard(gTableLock);
            gSlotOwner[SlotIndexOf(context)] = CurrentThreadId();
        }
        tSlotReturn.mpSlot = context;
    }
    return true;
}

ThreadContext* ThreadContext::Acquire() {
    InitTable();
    std::lock_guard<std::mutex> guard(gTableLock);
    const int32_t slot = gFreeHead;
    if (slot < 0) return nullptr;
    gFreeHead = gNext[slot];
    ThreadContext* context = &gSlots[slot];
    for (void*& value : context->mValues) value = nullptr;
    gNext[slot] = gUsedHead;
    gUsedHead = slot;
    return context;
}

void ThreadContext::Release(ThreadContext* context) {
    if (!context) return;
    ReleaseOwned(context, 0);
    if (tSlotReturn.mpSlot == context) tSlotReturn.mpSlot = nullptr;
}

void ThreadContext::RegisterCleanup(int index, CleanupFn cleanup) {
    if (index < 0 || index >= kValueCount) return;
    gCleanups[index].store(cleanup, std::memory_order_release);
}

void ThreadContext::RunCleanups(ThreadContext* context) {
    if (!context) return;
    for (int i = 0; i < kValueCount; ++i) {
        void* value = context->mValues[i];
        if (!value) continue;
        CleanupFn cleanup = gCleanups[i].load(std::memory_order_acquire);
        if (!cleanup) continue;
        context->mValues[i] = nullptr;
        cleanup(value);
    }
}

void ThreadContext::BeginEngineThread(ThreadContext* context, int32_t index, uint32_t scratchSize) {
    InitTable();
    if (!context) return;
    context->mIndex = index;
    DropOwnScratch(); // the new context starts with a fresh stack of its own size
    ThreadContextDetail::tpCurrent = context;
    ScratchStack::Init(scratchSize);
}

void ThreadContext::EndEngineThread(ThreadContext* context) {
    if (!context) return;
    RunCleanups(context);
    if (ThreadContextDetail::tpCurrent == context) {
        DropOwnScratch();
        ThreadContextDetail::tpCurrent = nullptr;
    }
}

ThreadLocalValue::ThreadLocalValue(ThreadContext::CleanupFn cleanup) {
    const int index = gNextValueIndex.fetch_add(1, std::memory_order_relaxed);
    mIndex = index < ThreadContext::kValueCount ? index : -1;
    ThreadContext::RegisterCleanup(mIndex, cleanup);
}

void* ThreadLocalValue::Get() const {
    ThreadContext* context = ThreadContext::Current();
    return context && mIndex >= 0 ? context->mValues[mIndex] : nullptr;
}

void ThreadLocalValue::Set(void* value) const {
    ThreadContext* context = ThreadContext::Current();
    if (context && mIndex >= 0) context->mValues[mIndex] = value;
}

// Scratch stack.

void ScratchStack::FreeHere() {
    if (mpBase) EngineHeap::Free(mpBase);
    mpBase = nullptr;
    mCapacity = 0;
    mUsed = 0;
    mLimit = 0;
    mbRestTaken = false;
}

// The operations below look for a context first, as every accessor does (the look-up initialises the
// table); a thread without one has an empty stack and changes nothing.

void ScratchStack::Init(uint32_t size) {
    ScratchStack& stack = Own();
    if (!ThreadContext::Current() || stack.mpBase || size == 0) return;
    stack.mpBase = static_cast<unsigned char*>(EngineHeap::AllocCategory(eGraphicsAlloc, size, kBlockAlignment));
    stack.mCapacity = stack.mpBase ? size : 0;
    stack.mUsed = 0;
    stack.mLimit = stack.mCapacity;
    stack.mbRestTaken = false;
    if (stack.mpBase) tScratchReturn.Arm();
}

void ScratchStack::Free() {
    if (ThreadContext::Current()) Own().FreeHere();
}

uint32_t ScratchStack::FreeSize() {
    const ScratchStack& stack = Own();
    return !ThreadContext::Current() || stack.mbRestTaken ? 0 : stack.mCapacity - stack.mUsed;
}

bool ScratchStack::HasStack() { return ThreadContext::Current() && Own().mpBase; }

void* ScratchStack::Top() {
    const ScratchStack& stack = Own();
    return ThreadContext::Current() && stack.mpBase ? stack.mpBase + stack.mUsed : nullptr;
}

void* ScratchStack::TakeRest() {
    if (!ThreadContext::Current()) return nullptr;
    ScratchStack& stack = Own();
    stack.mbRestTaken = true;
    stack.mLimit = -1;
    return stack.mpBase ? stack.mpBase + stack.mUsed : nullptr;
}

bool ScratchStack::IsRestTaken() { return ThreadContext::Current() && Own().mbRestTaken; }

void ScratchStack::ReleaseRest() {
    if (!ThreadContext::Current()) return;
    ScratchStack& stack = Own();
    stack.mbRestTaken = false;
    stack.mLimit = stack.mCapacity;
}

void ScratchStack::AddCounterA(uint32_t amount) {
    if (ThreadContext::Current()) Own().mCounterA += amount;
}

void ScratchStack::AddCounterB(uint32_t amount) {
    if (ThreadContext::Current()) Own().mCounterB += amount;
}

uint32_t ScratchStack::TakeCounterA() {
    if (!ThreadContext::Current()) return 0;
    const uint32_t value = Own().mCounterA;
    Own().mCounterA = 0;
    return value;
}

uint32_t ScratchStack::TakeCounterB() {
    if (!ThreadContext::Current()) return 0;
    const uint32_t value = Own().mCounterB;
    Own().mCounterB = 0;
    return value;
}
