// Property-set key get and set on a set of 1000 keys at the bottom of a parent chain four sets deep, beside
// std::map<uint64_t,int> look-ups and stores over the same 1000 keys in the same run. Goal: a hit in the set
// itself within 2x of the map.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kKeyCount = 1000;
// Counts the links, not the sets: four links join five sets, hence the array of kChainDepth + 1.
constexpr int kChainDepth = 4;

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    // Runs while the namespace's constants are initialised, before main starts a benchmark. The
    // thread has already ended by then; having started one is enough.
    std::thread([] {}).join();
    return true;
}();

// One instance serves every benchmark here. The store benchmarks change values but add no keys, so
// the set and the map keep their 1000 keys whichever benchmark runs first.
struct Fixture {
    std::vector<Symbol> keys;        // in the bottom set
    std::vector<Symbol> inheritedKeys; // only in the top set of the chain
    std::vector<Symbol> missingKeys;
    std::vector<uint32_t> order;      // a random visiting order of the key indices
    PropertySet* chain[kChainDepth + 1] = {}; // [0] the bottom set, [kChainDepth] the top
    std::map<uint64_t, int> map;

    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();

        // The fixed seed repeats the same visiting order from run to run, and both containers are
        // walked in that one order. Shuffling stops the walk from following the order of
        // insertion.
        std::mt19937 random(2024);
        for (int i = 0; i < kKeyCount; ++i) {
            keys.push_back(Symbol(String::Format("key %d", i)));
            inheritedKeys.push_back(Symbol(String::Format("inherited %d", i)));
            missingKeys.push_back(Symbol(String::Format("missing %d", i)));
            order.push_back(uint32_t(i));
        }
        std::shuffle(order.begin(), order.end(), random);

        for (PropertySet*& set : chain) set = new PropertySet();
        // Links 0 to 1, 1 to 2, 2 to 3 and 3 to 4, so the top set is reached from the bottom only
        // through the three between.
        for (int level = 0; level < kChainDepth; ++level)
            chain[level]->AddParent(chain[level + 1]->GetHandleToSelf(), false, true, false, false);
        for (int i = 0; i < kKeyCount; ++i) {
            chain[0]->SetKeyValue<int>(keys[i], i, true);
            chain[kChainDepth]->SetKeyValue<int>(inheritedKeys[i], i, true);
            // Keyed by the same number the look-ups pass to find, so both containers hold key i
            // with value i.
            map[keys[i].GetCRC()] = i;
        }
        // Deals with callbacks left by the set-up before any timing begins.
        PropertySet::FlushPendingCallbacks();
    }
};

// Built on the first call, which each benchmark makes before its loop, so the set-up is not timed.
// It is never deleted, so no destructor runs at exit.
Fixture& F() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

void PropertySetGetOwn(benchmark::State& state) {
    Fixture& f = F();
    PropertySet& set = *f.chain[0];
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        int value = 0;
        set.GetKeyValue<int>(f.keys[f.order[i]], value, PropertySet::eWithParents);
        sum += value;
        // Wrapping by comparison keeps a division out of the timed loop; the other loops do the
        // same.
        if (++i == f.order.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
}

void StdMapGet(benchmark::State& state) {
    Fixture& f = F();
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        auto it = f.map.find(f.keys[f.order[i]].GetCRC());
        if (it != f.map.end()) sum += it->second;
        if (++i == f.order.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
}

// These keys exist only in chain[4], so a hit has to get past the bottom set and the three
// between.
void PropertySetGetFromTopOfChain(benchmark::State& state) {
    Fixture& f = F();
    PropertySet& set = *f.chain[0];
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        int value = 0;
        set.GetKeyValue<int>(f.inheritedKeys[f.order[i]], value, PropertySet::eWithParents);
        sum += value;
        if (++i == f.order.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
}

void PropertySetGetMiss(benchmark::State& state) {
    Fixture& f = F();
    PropertySet& set = *f.chain[0];
    size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        int value = 0;
        // Adds the returned result as a number; with keys that are in none of the sets the total
        // stays 0.
        found += set.GetKeyValue<int>(f.missingKeys[f.order[i]], value, PropertySet::eWithParents);
        if (++i == f.order.size()) i = 0;
    }
    benchmark::DoNotOptimize(found);
}

void PropertySetSetOwn(benchmark::State& state) {
    Fixture& f = F();
    PropertySet& set = *f.chain[0];
    size_t i = 0;
    int next = 0;
    for (auto _ : state) {
        // The counter gives each store a new number: within a run, a key's value rises by 1000
        // from one round to the next.
        set.SetKeyValue<int>(f.keys[f.order[i]], ++next, true);
        if (++i == f.order.size()) i = 0;
    }
}

void StdMapSet(benchmark::State& state) {
    Fixture& f = F();
    size_t i = 0;
    int next = 0;
    for (auto _ : state) {
        // The key is already in the map, so operator[] finds and overwrites and never inserts a
        // node.
        f.map[f.keys[f.order[i]].GetCRC()] = ++next;
        if (++i == f.order.size()) i = 0;
    }
    benchmark::DoNotOptimize(f.map);
}

} // namespace

BENCHMARK(PropertySetGetOwn);
BENCHMARK(StdMapGet);
BENCHMARK(PropertySetGetFromTopOfChain);
BENCHMARK(PropertySetGetMiss);
BENCHMARK(PropertySetSetOwn);
BENCHMARK(StdMapSet);
