#include "GameEngine/meta/Meta.h"

#include "GameEngine/core/Crc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

// Lookups of type descriptions by name hash with 1000 descriptions published, as a stream's version
// table does when it is read: warm (the same type again), cold (every type in turn, so each lookup is
// for the type looked up longest ago), random order, and a miss. The standard hash map is the yardstick.

namespace {

constexpr int kTypes = 1000;

struct Registry {
    std::vector<uint64_t> hashes;
    std::vector<uint64_t> shuffled;
    std::unordered_map<uint64_t, MetaClassDescription*> map;

    Registry() {
        for (int i = 0; i < kTypes; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "BenchType<Element%d>", i);
            MetaClassDescription* d = MetaClassDescription::NewRuntime(name, 4);
            d->Publish();
            hashes.push_back(d->mHash);
            map.emplace(d->mHash, d);
        }
        shuffled = hashes;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(42));
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

void BM_FindByHash_Warm(benchmark::State& state) {
    const uint64_t hash = TheRegistry().hashes[kTypes / 2];
    for (auto _ : state) benchmark::DoNotOptimize(MetaClassDescription::FindByHash(hash));
}
BENCHMARK(BM_FindByHash_Warm);

void BM_FindByHash_Cold(benchmark::State& state) {
    const std::vector<uint64_t>& hashes = TheRegistry().hashes;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MetaClassDescription::FindByHash(hashes[i]));
        if (++i == hashes.size()) i = 0;
    }
}
BENCHMARK(BM_FindByHash_Cold);

void BM_FindByHash_Random(benchmark::State& state) {
    const std::vector<uint64_t>& hashes = TheRegistry().shuffled;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MetaClassDescription::FindByHash(hashes[i]));
        if (++i == hashes.size()) i = 0;
    }
}
BENCHMARK(BM_FindByHash_Random);

void BM_FindByHash_Miss(benchmark::State& state) {
    TheRegistry();
    const uint64_t missing = CRC64StringNoCase(0, "BenchType<Missing>");
    for (auto _ : state) benchmark::DoNotOptimize(MetaClassDescription::FindByHash(missing));
}
BENCHMARK(BM_FindByHash_Miss);

void BM_UnorderedMap_Warm(benchmark::State& state) {
    const auto& map = TheRegistry().map;
    const uint64_t hash = TheRegistry().hashes[kTypes / 2];
    for (auto _ : state) benchmark::DoNotOptimize(map.find(hash)->second);
}
BENCHMARK(BM_UnorderedMap_Warm);

void BM_UnorderedMap_Cold(benchmark::State& state) {
    const auto& map = TheRegistry().map;
    const std::vector<uint64_t>& hashes = TheRegistry().hashes;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(hashes[i])->second);
        if (++i == hashes.size()) i = 0;
    }
}
BENCHMARK(BM_UnorderedMap_Cold);

} // namespace
