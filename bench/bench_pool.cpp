// Size-class pools against the C allocator: allocate+free pairs of 8 to 512 bytes, on one thread and on two
// threads sharing the pools. The size-class pools serve most calls from a per-thread cache; a record pool
// without one shows what every call costs under the pool's lock.
#include "GameEngine/core/MemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// A spread of object sizes over every class, in the order the loop visits them.
constexpr uint32_t kSizes[] = {8, 24, 12, 40, 64, 20, 48, 128, 32, 80, 160, 16, 256, 44, 512, 100};
constexpr int kSizeCount = sizeof kSizes / sizeof kSizes[0];
constexpr int kBatch = 64;

// The engine always runs several threads, and the C library drops its lock atomics while a process has only
// one: start a thread before anything is measured so that every run pays what it pays in the engine.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

struct SizePools {
    MemoryPool* mPools[kSizeCount];
    SizePools() {
        // Looked up once, as callers do.
        for (int i = 0; i < kSizeCount; ++i) mPools[i] = MemoryPool::FindForSize(kSizes[i]);
    }
};

const SizePools& Pools() {
    static SizePools pools;
    return pools;
}

// One object at a time: allocate, touch, free.
void PoolPairs(benchmark::State& state) {
    const SizePools& pools = Pools();
    int i = 0;
    for (auto _ : state) {
        MemoryPool* pool = pools.mPools[i];
        void* p = pool->Alloc(kSizes[i], nullptr);
        benchmark::DoNotOptimize(p);
        pool->Free(p);
        i = (i + 1) % kSizeCount;
    }
    state.SetItemsProcessed(state.iterations());
}

void MallocPairs(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        void* p = std::malloc(kSizes[i]);
        benchmark::DoNotOptimize(p);
        std::free(p);
        i = (i + 1) % kSizeCount;
    }
    state.SetItemsProcessed(state.iterations());
}

// Several objects live at once: a batch of allocations, then their frees in allocation order.
void PoolBatches(benchmark::State& state) {
    const SizePools& pools = Pools();
    void* held[kBatch];
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k)
            held[k] = pools.mPools[k % kSizeCount]->Alloc(kSizes[k % kSizeCount], nullptr);
        benchmark::DoNotOptimize(held);
        for (int k = 0; k < kBatch; ++k) pools.mPools[k % kSizeCount]->Free(held[k]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void MallocBatches(benchmark::State& state) {
    void* held[kBatch];
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) held[k] = std::malloc(kSizes[k % kSizeCount]);
        benchmark::DoNotOptimize(held);
        for (int k = 0; k < kBatch; ++k) std::free(held[k]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A record pool of the usual kind, without a thread cache: every allocation and free takes the pool's lock.
void LockedPoolPairs(benchmark::State& state) {
    static PersistentMemoryPool pool(TypePoolSettings("PropertySet::KeyInfo", 56));
    for (auto _ : state) {
        void* p = pool.Get().Alloc(56, nullptr);
        benchmark::DoNotOptimize(p);
        pool.Get().Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// What any allocator that takes a lock per call pays: one lock and unlock for the allocation, one for the free.
void LockFloorPairs(benchmark::State& state) {
    static MemoryPoolLock lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
        lock.lock();
        lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(LockFloorPairs)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(LockedPoolPairs)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(PoolPairs)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(MallocPairs)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(PoolBatches)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(MallocBatches)->Threads(1)->Threads(2)->UseRealTime();
