/*
 * Exercises the per-thread contexts and the scratch stacks and stored values that depend on them.
 * The main thread gets its context from the table, an engine thread brings its own object to
 * BeginEngineThread, and a foreign thread takes a slot from a fixed table through Ensure. Scratch
 * memory works only while a context is attached; without one, allocations return null and
 * TempBuffer turns to the heap. The fixture marks the main thread's stack before each test, then
 * rewinds it and checks that no slot is still held. Heap byte counts taken before and after show
 * whether blocks went back.
 */
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/core/ThreadContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Atomic because cleanups run on many threads at once in the slot test. The count only grows, so
// tests compare it with a value read beforehand.
std::atomic<int> gCleanedCount{0};
std::atomic<void*> gLastCleaned{nullptr};
void CountCleanup(void* value) {
    gLastCleaned = value;
    ++gCleanedCount;
}
// One value has a cleanup and the other has none, which lets the tests tell apart what happens to
// each when cleanups run.
ThreadLocalValue gCountedValue(&CountCleanup);
ThreadLocalValue gPlainValue;

// Runs fn on a new thread and waits for it.
template <class Fn>
void OnThread(Fn fn) {
    std::thread t(fn);
    // Because of the join, callbacks can capture the caller's locals by reference, and whatever
    // the thread does as it exits is finished before the caller looks at slots or heap use.
    t.join();
}

// Takes every free slot, counts them and gives them back.
int FreeSlots() {
    // All slots are held until the table is empty. Releasing each one at once would let Acquire
    // hand out the same slot again, and the loop would not end. The number is exact only while no
    // other thread takes or returns slots.
    std::vector<ThreadContext*> taken;
    while (ThreadContext* c = ThreadContext::Acquire()) taken.push_back(c);
    for (ThreadContext* c : taken) ThreadContext::Release(c);
    return static_cast<int>(taken.size());
}

class ThreadContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table comes before the stack because a stack needs a context to belong to.
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        mMark = ScratchStack::Mark();
    }
    void TearDown() override {
        // Undoes whatever the test left on the main thread's stack: a rest still taken is given
        // back, then the position returns to the mark.
        ScratchStack::ReleaseRest();
        ScratchStack::Rewind(mMark);
        // Every test is thereby also a leak check: one slot not returned makes this count too
        // small.
        EXPECT_EQ(FreeSlots(), ThreadContext::kSlotCount);
    }
    // Position of the main thread's stack before the test. A test that replaces the block has to
    // take a new mark, as the shutdown test does.
    uint32_t mMark = 0;
};

TEST_F(ThreadContextTest, IndexByKindOfThread) {
    EXPECT_EQ(ThreadContext::Index(), ThreadContext::kMainIndex);
    EXPECT_EQ(ThreadContext::Current(), ThreadContext::Main());
    EXPECT_TRUE(IsMainThread());

    // A plain thread starts with no context at all. It still has a nonzero thread ID, which
    // therefore does not depend on the context.
    OnThread([] {
        EXPECT_EQ(ThreadContext::Index(), ThreadContext::kNoContext);
        EXPECT_EQ(ThreadContext::Current(), nullptr);
        EXPECT_FALSE(IsMainThread());
        EXPECT_NE(ThreadContext::CurrentThreadId(), 0u);
    });

    struct Kind { int32_t index; uint32_t scratch; } kinds[] = {{ThreadContext::kRenderIndex, 0x20000},
                                                                {ThreadContext::kPoolIndex, 8192}};
    for (const Kind& kind : kinds) {
        OnThread([kind] {
            // Read before the context gets its stack, so the comparison at the end covers the
            // whole scratch block.
            const int64_t heapBefore = EngineHeap::BytesInUse();
            ThreadContext context;
            ThreadContext::BeginEngineThread(&context, kind.index, kind.scratch);
            EXPECT_EQ(ThreadContext::Index(), kind.index);
            // The current context is the caller's own object, not a slot of the table, so the
            // object has to live as long as it is attached.
            EXPECT_EQ(ThreadContext::Current(), &context);
            EXPECT_EQ(ScratchStack::FreeSize(), kind.scratch);
            EXPECT_FALSE(IsMainThread());
            ThreadContext::EndEngineThread(&context);
            EXPECT_EQ(ThreadContext::Index(), ThreadContext::kNoContext);
            EXPECT_FALSE(ScratchStack::HasStack());
            EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore); // the block went back
        });
    }
}

TEST_F(ThreadContextTest, ThirtyThirdForeignThreadGetsNoContext) {
    const int64_t heapBefore = EngineHeap::BytesInUse();
    const int cleanedBefore = gCleanedCount;
    // One thread more than there are slots, so exactly one has to go without.
    constexpr int kThreads = ThreadContext::kSlotCount + 1;
    // Keeps every thread alive until all have asked for a slot. Without it an early thread could
    // end and return its slot, and the extra thread would get that one.
    std::latch allTaken(kThreads);
    std::atomic<int> withContext{0}, without{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // The first call returns true even on the thread that gets nothing, so the result does
            // not tell whether a context was obtained. Only Current tells that.
            EXPECT_TRUE(ThreadContext::Ensure());
            if (ThreadContext::Current()) {
                ++withContext;
                // A second call on a thread that already has a context returns false and changes
                // nothing that matters to the caller.
                EXPECT_FALSE(ThreadContext::Ensure());
                // The index names the kind of thread and not the slot: all foreign threads see 0,
                // although each holds a slot of its own.
                EXPECT_EQ(ThreadContext::Index(), 0);
                ScratchStack::Init(4096); // given back with the slot
                EXPECT_NE(ScratchStack::Alloc(100, 8), nullptr);
                gCountedValue.Set(&withContext);
            } else {
                ++without;
                // Without a context these three calls have no effect and must not crash. The
                // checks below show that no block, no count and no value was kept.
                ScratchStack::Init(4096);
                ScratchStack::AddCounterA(5);
                gPlainValue.Set(&without);
                EXPECT_EQ(ThreadContext::Index(), ThreadContext::kNoContext);
                EXPECT_EQ(ScratchStack::Alloc(1, 1), nullptr);
                EXPECT_EQ(ScratchStack::Mark(), 0u);
                EXPECT_EQ(ScratchStack::FreeSize(), 0u);
                EXPECT_FALSE(ScratchStack::HasStack());
                EXPECT_EQ(ScratchStack::Top(), nullptr);
                EXPECT_EQ(ScratchStack::TakeRest(), nullptr);
                EXPECT_FALSE(ScratchStack::IsRestTaken());
                EXPECT_EQ(ScratchStack::TakeCounterA(), 0u);
                EXPECT_EQ(gPlainValue.Get(), nullptr);
                TempBuffer buffer(64, 4); // still served, by the heap
                EXPECT_TRUE(buffer.FromHeap());
            }
            // Both branches have to get here. A thread that left early would keep all the others
            // waiting for ever.
            allTaken.arrive_and_wait();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(withContext, ThreadContext::kSlotCount);
    EXPECT_EQ(without, 1);
    // Every slot came back when its thread ended, with its cleanups run and its scratch block freed.
    EXPECT_EQ(gCleanedCount - cleanedBefore, ThreadContext::kSlotCount);
    EXPECT_EQ(FreeSlots(), ThreadContext::kSlotCount);
    EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore);
}

TEST_F(ThreadContextTest, AcquireAndRelease) {
    // Acquire reserves a slot without attaching it to the calling thread, which remains on the
    // main context.
    ThreadContext* slot = ThreadContext::Acquire();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->mIndex, 0);
    EXPECT_EQ(FreeSlots(), ThreadContext::kSlotCount - 1);

    // Nothing that is not a slot in use is released.
    ThreadContext local;
    ThreadContext::Release(&local);
    ThreadContext::Release(ThreadContext::Main());
    ThreadContext::Release(nullptr);
    EXPECT_EQ(FreeSlots(), ThreadContext::kSlotCount - 1);
    EXPECT_EQ(ThreadContext::Current(), ThreadContext::Main());

    // The value is put into the slot directly because Set works on the calling thread's context,
    // and that is not this slot.
    slot->mValues[gCountedValue.Index()] = &local;
    const int cleanedBefore = gCleanedCount;
    ThreadContext::Release(slot);
    EXPECT_EQ(gCleanedCount - cleanedBefore, 1);
    // The cleanup receives the stored pointer itself. It runs during Release, on the thread that
    // releases the slot.
    EXPECT_EQ(gLastCleaned, &local);
    ThreadContext::Release(slot); // twice: ignored
    EXPECT_EQ(FreeSlots(), ThreadContext::kSlotCount);

    ThreadContext* again = ThreadContext::Acquire();
    ASSERT_NE(again, nullptr);
    // A slot handed out again must show nothing of an earlier holder, or a new thread would read
    // pointers that were already cleaned up.
    for (void* v : again->mValues) ASSERT_EQ(v, nullptr);
    ThreadContext::Release(again);
}

TEST_F(ThreadContextTest, ReleasingOwnSlotDetachesTheThread) {
    OnThread([] {
        ASSERT_TRUE(ThreadContext::Ensure());
        ThreadContext* own = ThreadContext::Current();
        ASSERT_NE(own, nullptr);
        // Releasing the slot also clears the thread's own link to it. Otherwise the thread would
        // go on using a slot that another thread may take next.
        ThreadContext::Release(own);
        EXPECT_EQ(ThreadContext::Current(), nullptr);
        EXPECT_TRUE(ThreadContext::Ensure()); // and can take one again
        EXPECT_NE(ThreadContext::Current(), nullptr);
    });
}

TEST_F(ThreadContextTest, ValuesAndCleanups) {
    EXPECT_NE(gCountedValue.Index(), gPlainValue.Index());
    int a = 0, b = 0;
    gCountedValue.Set(&a);
    gPlainValue.Set(&b);
    EXPECT_EQ(gCountedValue.Get(), &a);
    OnThread([] { EXPECT_EQ(gCountedValue.Get(), nullptr); }); // per thread

    const int cleanedBefore = gCleanedCount;
    // Cleanups can be run without giving up the context. The counted value is passed to its
    // function and then set to null, so a second run would not clean it twice.
    ThreadContext::RunCleanups(ThreadContext::Current());
    EXPECT_EQ(gCleanedCount - cleanedBefore, 1);
    EXPECT_EQ(gLastCleaned, &a);
    EXPECT_EQ(gCountedValue.Get(), nullptr);
    EXPECT_EQ(gPlainValue.Get(), &b); // no cleanup: kept
    // The plain value points to a local of this test and has no cleanup to clear it, so it is
    // reset by hand before the local goes out of scope.
    gPlainValue.Set(nullptr);
    ThreadContext::RunCleanups(nullptr);

    // Bad indices are ignored.
    ThreadContext::RegisterCleanup(-1, &CountCleanup);
    ThreadContext::RegisterCleanup(ThreadContext::kValueCount, &CountCleanup);
}

TEST_F(ThreadContextTest, ScratchAllocationBounds) {
    const uint32_t free = ScratchStack::FreeSize();
    ASSERT_GT(free, 0u);
    void* top = ScratchStack::Top();
    // One byte too many is the tightest failing case. The largest 32-bit size probes the
    // arithmetic: with one byte in use, position plus size would wrap round to 0 and look as if it
    // fitted.
    EXPECT_EQ(ScratchStack::Alloc(free + 1, 1), nullptr);
    EXPECT_EQ(ScratchStack::Alloc(UINT32_MAX, 1), nullptr);
    EXPECT_EQ(ScratchStack::Mark(), mMark); // a failed allocation changes nothing
    // With alignment 1 there is no padding, so a request for all free bytes starts exactly at the
    // top and uses up the block.
    EXPECT_EQ(ScratchStack::Alloc(free, 1), top);
    EXPECT_EQ(ScratchStack::FreeSize(), 0u);
    EXPECT_EQ(ScratchStack::Alloc(1, 1), nullptr);
    ScratchStack::Rewind(mMark);
    EXPECT_EQ(ScratchStack::FreeSize(), free);

    // Addresses are aligned even past the block's own alignment; bad alignments are refused.
    struct Case { uint32_t size, alignment; bool ok; } cases[] = {
        {1, 1, true}, {8, 16, true}, {3, 2, true}, {16, 64, true}, {1, 4096, true}, {0, 8, true},
        {8, 0, false}, {8, 3, false}, {8, 48, false},
    };
    // An alignment has to be a power of two: 48 is refused although it is a multiple of 16, and so
    // are 0 and 3. A size of 0 is valid and still returns a pointer.
    for (const Case& c : cases) {
        const uint32_t before = ScratchStack::Mark();
        void* p = ScratchStack::Alloc(c.size, c.alignment);
        EXPECT_EQ(p != nullptr, c.ok) << c.size << " / " << c.alignment;
        if (p) {
            // The check is on the address and not on the offset in the block, so for 4096 the
            // padding has to be worked out from where the block really lies.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.alignment;
            std::memset(p, 0xCD, c.size);
        } else {
            // A refused request must not move the position, not even by the padding.
            EXPECT_EQ(ScratchStack::Mark(), before);
        }
    }
    // A mark beyond the block is ignored.
    const uint32_t mark = ScratchStack::Mark();
    ScratchStack::Rewind(UINT32_MAX);
    EXPECT_EQ(ScratchStack::Mark(), mark);
}

TEST_F(ThreadContextTest, TakenRestBlocksAllocation) {
    void* top = ScratchStack::Top();
    const uint32_t free = ScratchStack::FreeSize();
    // Taking the rest returns the current top and hands all remaining space to the caller. Until
    // ReleaseRest the stack reports no free bytes, so other code on the thread cannot allocate
    // into that space.
    EXPECT_EQ(ScratchStack::TakeRest(), top);
    EXPECT_TRUE(ScratchStack::IsRestTaken());
    EXPECT_EQ(ScratchStack::FreeSize(), 0u);
    EXPECT_EQ(ScratchStack::Alloc(16, 4), nullptr);
    TempBuffer buffer(16, 4);
    EXPECT_TRUE(buffer.FromHeap());
    buffer.Release();
    ScratchStack::ReleaseRest();
    EXPECT_FALSE(ScratchStack::IsRestTaken());
    // The same amount is free as before, so taking and releasing the rest leaves the position
    // where it was.
    EXPECT_EQ(ScratchStack::FreeSize(), free);
    EXPECT_NE(ScratchStack::Alloc(16, 4), nullptr);
}

TEST_F(ThreadContextTest, InitKeepsAnExistingBlock) {
    OnThread([] {
        ThreadContext context;
        ThreadContext::BeginEngineThread(&context, 3, 1000);
        void* top = ScratchStack::Top();
        // A second Init is ignored, even with a larger size. Replacing the block would leave
        // pointers already handed out, such as top, without their memory.
        ScratchStack::Init(5000);
        EXPECT_EQ(ScratchStack::FreeSize(), 1000u);
        EXPECT_EQ(ScratchStack::Top(), top);
        // Only after Free can Init choose another size. An Init with 0 in between creates no block
        // and does not stand in the way of the next one.
        ScratchStack::Free();
        EXPECT_FALSE(ScratchStack::HasStack());
        EXPECT_EQ(ScratchStack::FreeSize(), 0u);
        ScratchStack::Init(0);
        EXPECT_FALSE(ScratchStack::HasStack());
        ScratchStack::Init(5000);
        EXPECT_EQ(ScratchStack::FreeSize(), 5000u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ScratchStack::Top()) % ScratchStack::kBlockAlignment, 0u);
        ThreadContext::EndEngineThread(&context);
    });
}

// What a thread without a context sees of the scratch stack.
void ExpectNoStack(const char* when) {
    EXPECT_FALSE(ScratchStack::HasStack()) << when;
    EXPECT_EQ(ScratchStack::Mark(), 0u) << when;
    EXPECT_EQ(ScratchStack::FreeSize(), 0u) << when;
    EXPECT_EQ(ScratchStack::Top(), nullptr) << when;
    EXPECT_EQ(ScratchStack::Alloc(16, 16), nullptr) << when;
    // A size of 0 succeeds on a thread that has a stack, so null here comes from the missing stack
    // and not from the size.
    EXPECT_EQ(ScratchStack::Alloc(0, 1), nullptr) << when;
    EXPECT_FALSE(ScratchStack::IsRestTaken()) << when;
    EXPECT_EQ(ScratchStack::TakeCounterA(), 0u) << when;
    EXPECT_EQ(ScratchStack::TakeCounterB(), 0u) << when;
}

// Leaves the calling thread's stack used, with its rest taken and its tallies counted.
void Dirty() {
    // The order matters: once the rest is taken an allocation would fail, so TakeRest comes last.
    // The stack needs at least 100 free bytes plus padding.
    ASSERT_NE(ScratchStack::Alloc(100, 8), nullptr);
    ScratchStack::AddCounterA(3);
    ScratchStack::AddCounterB(4);
    ASSERT_NE(ScratchStack::TakeRest(), nullptr);
}

// A stack does not outlive the context it came with: whichever way the thread gives the context up,
// it is left with no stack, and the next context on the same thread starts from a clean one.
TEST_F(ThreadContextTest, NextContextOnAThreadStartsWithAFreshStack) {
    // The two ways a running thread gives up its context: ending an engine thread's own object, or
    // releasing the table slot it holds.
    enum Way { eEngineThreadEnds, eOwnSlotReleased };
    struct Case { const char* name; Way way; uint32_t size; } cases[] = {
        {"engine thread end", eEngineThreadEnds, 1000},
        {"own slot released", eOwnSlotReleased, 4096},
    };
    for (const Case& c : cases) {
        OnThread([&c] {
            const int64_t heapBefore = EngineHeap::BytesInUse();
            ThreadContext engine;
            if (c.way == eEngineThreadEnds) {
                ThreadContext::BeginEngineThread(&engine, ThreadContext::kPoolIndex, c.size);
            } else {
                // A slot brings no block with it, so the stack has to be set up separately.
                // BeginEngineThread takes the size and does both in one call.
                ASSERT_TRUE(ThreadContext::Ensure());
                ScratchStack::Init(c.size);
            }
            // An assertion in here leaves only the thread's function and not the whole test.
            ASSERT_EQ(ScratchStack::FreeSize(), c.size) << c.name;
            Dirty();
            if (c.way == eEngineThreadEnds)
                ThreadContext::EndEngineThread(&engine);
            else
                ThreadContext::Release(ThreadContext::Current());
            ASSERT_EQ(ThreadContext::Current(), nullptr) << c.name;
            ExpectNoStack(c.name);
            ScratchStack::Init(c.size); // refused without a context
            ExpectNoStack(c.name);
            EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore) << c.name;

            // The next context, of another size; the same again after a foreign slot.
            for (int round = 0; round < 2; ++round) {
                // Used in the first round only, where it is the engine thread's context. The
                // second round takes a slot from the table instead.
                ThreadContext next;
                if (round == 0) {
                    // Twice the earlier size, 2000 instead of 1000 for example, so a block left
                    // over from the previous context would show up in the free size.
                    ThreadContext::BeginEngineThread(&next, ThreadContext::kRenderIndex, 2 * c.size);
                } else {
                    ASSERT_TRUE(ThreadContext::Ensure());
                    EXPECT_FALSE(ScratchStack::HasStack()) << c.name; // a slot comes without a block
                    ScratchStack::Init(2 * c.size);
                }
                // Dirty left a used position, a taken rest and both tallies behind, and each of
                // them would show here if it were carried over.
                EXPECT_EQ(ScratchStack::Mark(), 0u) << c.name;
                EXPECT_EQ(ScratchStack::FreeSize(), 2 * c.size) << c.name;
                EXPECT_FALSE(ScratchStack::IsRestTaken()) << c.name;
                EXPECT_EQ(ScratchStack::TakeCounterA(), 0u) << c.name;
                EXPECT_EQ(ScratchStack::TakeCounterB(), 0u) << c.name;
                // Asking for the full size with alignment 1 returns the start of the block, so the
                // same pointer also shows how the block itself is aligned.
                void* p = ScratchStack::Alloc(2 * c.size, 1);
                EXPECT_NE(p, nullptr) << c.name;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ScratchStack::kBlockAlignment, 0u) << c.name;
                EXPECT_EQ(ScratchStack::Alloc(1, 1), nullptr) << c.name; // full
                // The block is full at this point, and Dirty needs room for its 100 bytes.
                ScratchStack::Rewind(0);
                Dirty();
                if (round == 0)
                    ThreadContext::EndEngineThread(&next);
                else
                    ThreadContext::Release(ThreadContext::Current());
                ExpectNoStack(c.name);
            }
            EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore) << c.name;
        });
    }
    EXPECT_EQ(ScratchStack::Mark(), mMark); // the main thread's stack was not touched
}

// Engine threads running at once each have a stack of their own; the main thread's stays as it was.
TEST_F(ThreadContextTest, EngineThreadsHaveStacksOfTheirOwn) {
    const uint32_t mainMark = ScratchStack::Mark();
    void* mainTop = ScratchStack::Top();
    constexpr int kThreads = 3;
    // The first latch makes sure all blocks exist and are filled before any thread checks its own.
    // The second keeps every block alive until all checks are done, so no thread frees memory
    // while another is still comparing.
    std::latch allocated(kThreads), checked(kThreads);
    std::atomic<void*> tops[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // The sizes are 1024, 2048 and 3072 bytes with steps of 64, 128 and 192, so each
            // thread fills its block in exactly 16 steps.
            const uint32_t size = 1024u * uint32_t(i + 1);
            ThreadContext context;
            ThreadContext::BeginEngineThread(&context, ThreadContext::kPoolIndex, size);
            tops[i] = ScratchStack::Top();
            // Fill the stack in steps, then one step too many.
            const uint32_t step = 64u * uint32_t(i + 1);
            unsigned char* previous = nullptr;
            for (uint32_t used = 0; used < size; used += step) {
                unsigned char* p = static_cast<unsigned char*>(ScratchStack::Alloc(step, 16));
                EXPECT_NE(p, nullptr) << i << " at " << used;
                if (!p) break;
                // The steps are multiples of 16 and need no padding, so each piece has to begin
                // right where the one before ended.
                if (previous) { EXPECT_EQ(p, previous + step) << i; }
                // Each thread writes its own byte value, 0x10, 0x11 or 0x12, so a write into
                // another thread's block can be recognised.
                std::memset(p, 0x10 + i, step);
                previous = p;
            }
            EXPECT_EQ(ScratchStack::Mark(), size) << i;
            EXPECT_EQ(ScratchStack::Alloc(1, 1), nullptr) << i;
            {
                // With the stack full the buffer comes from the heap, and the mark stays at the
                // full size both while it lives and after it is destroyed.
                TempBuffer spill(step, 16);
                EXPECT_TRUE(spill.FromHeap()) << i;
            }
            EXPECT_EQ(ScratchStack::Mark(), size) << i;
            allocated.arrive_and_wait();
            // Every other thread filled its own block, not this one.
            const unsigned char* block = static_cast<const unsigned char*>(tops[i].load());
            uint32_t changed = 0;
            // Adds 1 for every byte that no longer has this thread's value. The null test keeps
            // the loop from reading when no block was recorded.
            for (uint32_t b = 0; block && b < size; ++b) changed += block[b] != 0x10 + i;
            EXPECT_EQ(changed, 0u) << i;
            ScratchStack::Rewind(0);
            EXPECT_EQ(ScratchStack::FreeSize(), size) << i;
            checked.arrive_and_wait();
            ThreadContext::EndEngineThread(&context);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_NE(tops[i].load(), nullptr);
        EXPECT_NE(tops[i].load(), mainTop);
        // The addresses can be compared after the threads have ended because all blocks existed at
        // the same time, so none could reuse the address of another.
        for (int j = 0; j < i; ++j) EXPECT_NE(tops[i].load(), tops[j].load());
    }
    EXPECT_EQ(ScratchStack::Mark(), mainMark);
    EXPECT_EQ(ScratchStack::Top(), mainTop);
}

// A thread that ends without giving its context up does not keep its block.
TEST_F(ThreadContextTest, EndingThreadFreesItsBlock) {
    const int64_t heapBefore = EngineHeap::BytesInUse();
    ThreadContext context; // outlives the thread, as an engine thread object's does
    OnThread([&context] {
        // EndEngineThread is left out on purpose: the block has to be freed by the thread's exit,
        // which is complete when OnThread returns.
        ThreadContext::BeginEngineThread(&context, ThreadContext::kPoolIndex, 8192);
        EXPECT_NE(ScratchStack::Alloc(100, 4), nullptr);
    });
    EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore);
}

TEST_F(ThreadContextTest, Counters) {
    ScratchStack::AddCounterA(3);
    ScratchStack::AddCounterA(4);
    ScratchStack::AddCounterB(9);
    // Additions sum up, 3 + 4 = 7, and taking a counter also sets it back to 0. The two counters
    // do not affect each other.
    EXPECT_EQ(ScratchStack::TakeCounterA(), 7u);
    EXPECT_EQ(ScratchStack::TakeCounterA(), 0u);
    EXPECT_EQ(ScratchStack::TakeCounterB(), 9u);
    EXPECT_EQ(ScratchStack::TakeCounterB(), 0u);
}

TEST_F(ThreadContextTest, TempBufferFromScratchOrHeap) {
    const int64_t heapBefore = EngineHeap::BytesInUse();
    {
        TempBuffer fits(256, 16);
        ASSERT_NE(fits.Data(), nullptr);
        EXPECT_FALSE(fits.FromHeap());
        EXPECT_EQ(fits.Size(), 256u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fits.Data()) % 16, 0u);
        // A buffer holds one piece at a time. A second request returns null, not the pointer it
        // already has, and the first piece stays valid.
        EXPECT_EQ(fits.Allocate(8, 4), nullptr); // already holds data
        {
            // The fall-back to the heap sets the console to level 3 with no channel, and writes no text.
            ConsoleBase console;
            console.mbEchoToStderr = false;
            // Level and channel start with values that differ from the expected ones, so the
            // checks below can see that the fall-back changed them.
            console.mLevel = 0;
            console.mChannel = "before";
            ConsoleBase* previous = ConsoleBase::Instance();
            ConsoleBase::SetInstance(&console);
            // One byte more than the stack has free, which is the smallest request that must go to
            // the heap.
            TempBuffer tooLarge(ScratchStack::FreeSize() + 1, 4);
            // The previous console is put back at once because the local one is destroyed at the
            // end of this block.
            ConsoleBase::SetInstance(previous);
            EXPECT_EQ(console.mLevel, 3);
            EXPECT_EQ(console.mChannel, nullptr);
            ASSERT_NE(tooLarge.Data(), nullptr);
            EXPECT_TRUE(tooLarge.FromHeap());
            EXPECT_GT(EngineHeap::BytesInUse(), heapBefore);
            // The buffer that went to the heap used no stack space, so a small request afterwards
            // still fits there.
            TempBuffer inner(32, 4);
            EXPECT_FALSE(inner.FromHeap());
        } // inner, then tooLarge (freed to the heap)
        // Only the heap part has been returned so far. The outer buffer still holds its stack
        // space, which is why the mark has not yet gone back.
        EXPECT_EQ(EngineHeap::BytesInUse(), heapBefore);
        EXPECT_NE(ScratchStack::Mark(), mMark);
    }
    EXPECT_EQ(ScratchStack::Mark(), mMark); // exactly where it was

    TempBuffer empty(0, 4);
    EXPECT_EQ(empty.Data(), nullptr);
    // A size of 0 gives no memory from either source, and releasing such an empty buffer does
    // nothing.
    EXPECT_EQ(empty.Allocate(0, 4), nullptr);
    empty.Release();
    EXPECT_EQ(empty.Size(), 0u);

    OnThread([] { // no context at all: the heap serves
        TempBuffer buffer(100, 8);
        EXPECT_TRUE(buffer.FromHeap());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 8, 0u);
    });
}

TEST_F(ThreadContextTest, ZeroFilledTempBuffers) {
    // Dirty the scratch space the buffers will get.
    std::memset(ScratchStack::Top(), 0xAB, 4096);
    {
        // The second argument is a count of elements: 100 words of four bytes make 400 bytes.
        // Together with the 33 bytes below, this stays well inside the 4096 bytes filled above, so
        // zeros can come only from the buffer's own clearing.
        TempBuffer words(TempBuffer::kZeroedWords, 100);
        ASSERT_NE(words.Data(), nullptr);
        EXPECT_EQ(words.Size(), 400u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(words.Data()) % 4, 0u);
        TempBuffer bytes(TempBuffer::kZeroedBytes, 33);
        ASSERT_NE(bytes.Data(), nullptr);
        EXPECT_EQ(bytes.Size(), 33u);
        const unsigned char* w = static_cast<const unsigned char*>(words.Data());
        const unsigned char* b = static_cast<const unsigned char*>(bytes.Data());
        for (uint32_t i = 0; i < words.Size(); ++i) ASSERT_EQ(w[i], 0) << i;
        for (uint32_t i = 0; i < bytes.Size(); ++i) ASSERT_EQ(b[i], 0) << i;
    }
    // The byte count is 0x40000000 * 4 = 2^32, which wraps to 0 in 32 bits. The request has to
    // fail without memory, and Data has to be tested before use.
    TempBuffer tooMany(TempBuffer::kZeroedWords, 0x40000000); // 4 GB does not fit a 32-bit size
    EXPECT_EQ(tooMany.Data(), nullptr);
    TempBuffer none(TempBuffer::kZeroedBytes, 0);
    EXPECT_EQ(none.Data(), nullptr);
}

TEST_F(ThreadContextTest, ShutdownRunsCleanupsAndInitStartsAgain) {
    int value = 0;
    gCountedValue.Set(&value);
    const int cleanedBefore = gCleanedCount;
    // Shutdown runs the main thread's cleanups as well, which no slot release would do, so the
    // value set above is counted once.
    ThreadContext::ShutdownTable();
    EXPECT_EQ(gCleanedCount - cleanedBefore, 1);
    // Read directly because an accessor such as Current would set the table up again and hide that
    // the link was cleared.
    EXPECT_EQ(ThreadContextDetail::tpCurrent, nullptr);
    ThreadContext::ShutdownTable(); // twice: nothing more

    // The next accessor initialises the table again, on this thread.
    EXPECT_EQ(ThreadContext::Index(), ThreadContext::kMainIndex);
    EXPECT_TRUE(IsMainThread());
    EXPECT_FALSE(ScratchStack::HasStack()); // the block went with the shutdown
    EXPECT_EQ(gCountedValue.Get(), nullptr);
    // The old block is gone, so the fixture's mark no longer fits it. A new stack and a new mark
    // give TearDown a valid position to rewind to, and give later tests a working main thread.
    ScratchStack::InitDefault();
    mMark = ScratchStack::Mark();
}

} // namespace
