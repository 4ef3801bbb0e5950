// Map<Symbol,int> against std::map<uint64_t,int> with the C++ heap: inserting and finding 100k keys, and how
// many heap calls the inserts cost. Walking a Set through ContainerInterface at several sizes (linear).
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Symbol.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace {

std::atomic<int64_t> gOperatorNewCalls{0};

// The C library drops its lock atomics while a process has only one thread; the engine always runs
// several, so start one before anything is measured.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kKeyCount = 100000;

const std::vector<uint64_t>& Keys() {
    static const std::vector<uint64_t> keys = [] {
        std::mt19937_64 random(12345);
        std::vector<uint64_t> v(kKeyCount);
        for (uint64_t& k : v) k = random();
        return v;
    }();
    return keys;
}

using SymbolMap = Map<Symbol, int>;
using SymbolNode = std::_Rb_tree_node<std::pair<const Symbol, int>>;

void MapSymbolInsert(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    for (auto _ : state) {
        auto* map = new SymbolMap();
        for (int i = 0; i < kKeyCount; ++i) map->emplace(Symbol(keys[i]), i);
        benchmark::DoNotOptimize(map);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdMapInsert(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    for (auto _ : state) {
        auto* map = new std::map<uint64_t, int>();
        for (int i = 0; i < kKeyCount; ++i) map->emplace(keys[i], i);
        benchmark::DoNotOptimize(map);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void MapSymbolFind(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    SymbolMap map;
    for (int i = 0; i < kKeyCount; ++i) map.emplace(Symbol(keys[i]), i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t k : keys) sum += map.find(Symbol(k))->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void StdMapFind(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    std::map<uint64_t, int> map;
    for (int i = 0; i < kKeyCount; ++i) map.emplace(keys[i], i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t k : keys) sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

// Heap calls of 100k inserts: operator new calls, and the engine-heap blocks that the node pool added
// (one per chunk of nodes). Measured once on a pool whose spare chunks were given back first.
template <class M, class Make>
void CountHeapCalls(benchmark::State& state, Make make, MemoryPool* pool) {
    const std::vector<uint64_t>& keys = Keys();
    for (auto _ : state) {
        if (pool) pool->ReleaseEmptyChunks();
        const int64_t chunksBefore = pool ? pool->ChunkCount() : 0;
        const int64_t newBefore = gOperatorNewCalls.load();
        M map;
        for (int i = 0; i < kKeyCount; ++i) map.emplace(make(keys[i]), i);
        state.counters["operator_new_calls"] = double(gOperatorNewCalls.load() - newBefore);
        state.counters["pool_chunks_added"] = double(pool ? pool->ChunkCount() - chunksBefore : 0);
    }
}

void MapSymbolHeapCalls(benchmark::State& state) {
    CountHeapCalls<SymbolMap>(state, [](uint64_t k) { return Symbol(k); }, StdAllocator<SymbolNode>::Pool());
}

void StdMapHeapCalls(benchmark::State& state) {
    CountHeapCalls<std::map<uint64_t, int>>(state, [](uint64_t k) { return k; }, nullptr);
}

// A full walk through the generic interface: one iterator, one step per element.
void SetInterfaceWalk(benchmark::State& state) {
    const int64_t count = state.range(0);
    Set<Symbol> set;
    for (int64_t i = 0; i < count; ++i) set.insert(Symbol(Keys()[size_t(i)]));
    ContainerInterface& container = set;
    for (auto _ : state) {
        uint64_t sum = 0;
        ForEachContainerElement(container, [&sum](void* e) { sum += static_cast<Symbol*>(e)->GetCRC(); });
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

// Counts the C++ heap calls; the memory itself comes from the C library as usual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gOperatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

BENCHMARK(MapSymbolInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(MapSymbolFind)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(MapSymbolHeapCalls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMapHeapCalls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SetInterfaceWalk)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
