// TLSF region against the C allocator on the same mixed traffic, and the linear heap against a bare
// pointer bump.
#include "GameEngine/core/LinearHeap.h"
#include "Host/tlsf/TlsfRegion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr size_t kSlots = 1024;
// 65,536 steps, after which the benchmarks wrap round to the first.
constexpr size_t kOps = 1 << 16;

// One replacement step: free the block in a slot, allocate a new one of the given size there.
struct Traffic {
    // Parallel arrays: step i replaces the block in slot[i] with one of size[i] bytes.
    std::vector<uint32_t> slot, size;
    Traffic() {
        // The fixed seed gives the same steps on every run, and both allocators replay the one
        // shared sequence.
        std::mt19937 rng(7);
        for (size_t i = 0; i < kOps; ++i) {
            slot.push_back(rng() % kSlots);
            // Mostly string-sized blocks, some medium, a few large.
            const unsigned kind = rng() % 100;
            // The kinds 0 to 74 give 8 to 127 bytes, 75 to 96 give 128 to 2047, and 97 to 99 give
            // 2048 to 16383. For example, kind 80 with a draw of 5000 gives 128 + 5000 % 1920 =
            // 1288.
            size.push_back(kind < 75 ? 8 + rng() % 120 : kind < 97 ? 128 + rng() % 1920 : 2048 + rng() % 14336);
        }
    }
};
const Traffic& TheTraffic() {
    static Traffic traffic;
    return traffic;
}

void BM_TlsfMixed(benchmark::State& state) {
    const Traffic& t = TheTraffic();
    constexpr size_t kRegion = 16 << 20;
    // An array of uint64_t gives the region 8-byte alignment, and new without parentheses leaves
    // it uninitialised. It must outlive every use of the allocator placed inside it.
    std::unique_ptr<uint64_t[]> memory(new uint64_t[kRegion / 8]);
    TlsfRegion* tlsf = TlsfRegion::Create(memory.get(), kRegion);
    // Every slot starts null, so the first step on a slot frees a null pointer. Blocks stay live
    // when the step index wraps, so later passes run on an already fragmented region.
    std::vector<void*> live(kSlots, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        void*& p = live[t.slot[i]];
        tlsf->Free(p);
        p = tlsf->Alloc(t.size[i]);
        benchmark::DoNotOptimize(p);
        i = (i + 1) % kOps;
    }
    for (void* p : live) tlsf->Free(p);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TlsfMixed);

void BM_MallocMixed(benchmark::State& state) {
    const Traffic& t = TheTraffic();
    std::vector<void*> live(kSlots, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        void*& p = live[t.slot[i]];
        // The standard defines free of null as doing nothing, which covers slots not yet used.
        std::free(p);
        p = std::malloc(t.size[i]);
        benchmark::DoNotOptimize(p);
        i = (i + 1) % kOps;
    }
    for (void* p : live) std::free(p);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocMixed);

constexpr int kBatch = 1000;

struct Record {
    float a, b, c;
    int d;
};

void BM_RawBump(benchmark::State& state) {
    // 64,064 bytes, while the batch needs about 16,000 with 16-byte records, so the end check
    // below is paid for but never stops the loop.
    std::vector<unsigned char> buffer(kBatch * 64 + 64);
    for (auto _ : state) {
        uintptr_t cursor = reinterpret_cast<uintptr_t>(buffer.data());
        const uintptr_t end = cursor + buffer.size();
        for (int k = 0; k < kBatch; ++k) {
            // Rounds up to a multiple of 8: an address ending in 1 moves to 8, one ending in 8
            // stays.
            const uintptr_t p = (cursor + 7) & ~uintptr_t(7);
            if (p + sizeof(Record) > end) break;
            cursor = p + sizeof(Record);
            benchmark::DoNotOptimize(reinterpret_cast<void*>(p));
        }
        benchmark::ClobberMemory();
    }
    // Counts single allocations, not batches, so the rates of the four bump benchmarks compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawBump);

// The same bump with each record value-initialised, as LinearHeap::New does.
void BM_RawBumpNew(benchmark::State& state) {
    std::vector<unsigned char> buffer(kBatch * 64 + 64);
    for (auto _ : state) {
        uintptr_t cursor = reinterpret_cast<uintptr_t>(buffer.data());
        const uintptr_t end = cursor + buffer.size();
        for (int k = 0; k < kBatch; ++k) {
            const uintptr_t p = (cursor + alignof(Record) - 1) & ~uintptr_t(alignof(Record) - 1);
            if (p + sizeof(Record) > end) break;
            cursor = p + sizeof(Record);
            // The parentheses value-initialise the record, so its four fields are zeroed, which
            // the bare bump above does not pay for.
            benchmark::DoNotOptimize(new (reinterpret_cast<void*>(p)) Record());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawBumpNew);

void BM_LinearHeapAlloc(benchmark::State& state) {
    LinearHeap heap(0x80000);
    for (auto _ : state) {
        // Same size and 8-byte alignment as BM_RawBump, so the difference is the heap's own work.
        // Reset is inside the timed loop, once per 1000 allocations.
        for (int k = 0; k < kBatch; ++k) benchmark::DoNotOptimize(heap.Alloc(sizeof(Record), 8));
        benchmark::ClobberMemory();
        heap.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LinearHeapAlloc);

void BM_LinearHeapNew(benchmark::State& state) {
    LinearHeap heap(0x80000);
    for (auto _ : state) {
        // The counterpart of BM_RawBumpNew, with the record type choosing size and alignment.
        for (int k = 0; k < kBatch; ++k) benchmark::DoNotOptimize(heap.New<Record>());
        benchmark::ClobberMemory();
        heap.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LinearHeapNew);

} // namespace
