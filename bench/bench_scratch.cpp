// Scratch stack allocation (mark, alloc, rewind on the calling thread's stack) against the same bump
// over a plain arena that needs no thread lookup.
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/core/ThreadContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The baseline: one block, an offset, the same alignment and bounds tests.
struct RawArena {
    unsigned char* mpBase;
    uint32_t mCapacity;
    uint32_t mUsed;
};
alignas(32) unsigned char gBlock[ScratchStack::kDefaultSize];
RawArena gArena{gBlock, sizeof gBlock, 0}; // global, so that every step goes through memory like the stack's

inline void* RawAlloc(RawArena& a, uint32_t size, uint32_t alignment) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(a.mpBase);
    const uint64_t aligned = ((base + a.mUsed + alignment - 1) & ~uintptr_t(alignment - 1)) - base;
    if (aligned > a.mCapacity || a.mCapacity - aligned < size) return nullptr;
    a.mUsed = static_cast<uint32_t>(aligned + size);
    return a.mpBase + aligned;
}

void SetUpMainStack() {
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
}

void BM_Scratch(benchmark::State& state) {
    SetUpMainStack();
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const uint32_t mark = ScratchStack::Mark();
        for (int i = 0; i < count; ++i) {
            void* p = ScratchStack::Alloc(size, 16);
            benchmark::DoNotOptimize(p);
        }
        ScratchStack::Rewind(mark);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RawBump(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const uint32_t mark = gArena.mUsed;
        for (int i = 0; i < count; ++i) {
            void* p = RawAlloc(gArena, size, 16);
            benchmark::DoNotOptimize(p);
        }
        gArena.mUsed = mark;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The usual way engine code borrows scratch memory.
void BM_TempBuffer(benchmark::State& state) {
    SetUpMainStack();
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        TempBuffer buffer(size, 16);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(state.iterations());
}

// {allocation size, allocations between mark and rewind}
#define SCRATCH_ARGS ->Args({16, 1})->Args({256, 1})->Args({64, 8})
BENCHMARK(BM_Scratch) SCRATCH_ARGS;
BENCHMARK(BM_RawBump) SCRATCH_ARGS;
BENCHMARK(BM_TempBuffer)->Arg(16)->Arg(256);

} // namespace
