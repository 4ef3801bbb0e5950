// Resource handles against std::shared_ptr: copy + release, and the object accessor, in the same run; the
// handle table's find-or-create against one std::mutex-guarded std::unordered_map, from 1, 2 and 4 threads.
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Holds a single int, so the accessor benchmarks read one field through the pointer and add little
// work beyond the accessor itself.
struct BenchResource {
    int32_t mValue = 0;
};

} // namespace

template <>
struct MetaTypeName<BenchResource> {
    static constexpr auto kName = MetaName("BenchResource");
};
template <>
struct MetaTypeSetUp<BenchResource> {
    static void Describe(MetaTypeBuilder<BenchResource>&) {}
};

namespace {

// The engine always runs several threads; atomics cost what they cost there.
const bool kMultiThreaded = [] {
    // Some standard libraries count shared_ptr references without atomics until the process starts
    // its first thread. Starting and joining one during static initialisation takes that shortcut
    // away before a benchmark runs.
    std::thread([] {}).join();
    return true;
}();

constexpr int kNames = 1024;

// The table with kNames records, one holding an object; made once for the whole run.
struct Setup {
    // Filled once by the constructor and only read afterwards, so the benchmark threads index it
    // without a lock.
    std::vector<Symbol> names;
    BenchResource object;
    HandleBase loaded;

    // The table and its empty record are made before the first lookup. Members are destroyed in
    // reverse order, so the handle goes before the object whose address it was given.
    Setup() {
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        for (int i = 0; i < kNames; ++i) {
            names.push_back(Symbol(String::Format("bench/resource%04d.res", i)));
            HandleObjectInfoTable::FindOrCreate(ResourceAddress(names.back()), TypeDescriptionOf<BenchResource>());
        }
        loaded = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress("oxcache:loaded"), &object,
                                                               TypeDescriptionOf<BenchResource>());
    }
};

Setup& Bench() {
    // The first caller builds the setup while other threads wait, as C++ guarantees for function
    // statics. Benchmarks call this before their timed loop, so the cost of building is not
    // measured.
    static Setup setup;
    return setup;
}

void HandleCopyRelease(benchmark::State& state) {
    const HandleBase& source = Bench().loaded;
    for (auto _ : state) {
        // Each pass raises the count and, at the closing brace, drops it again. All threads copy
        // the same source, so with 2 or 4 threads they compete for one record.
        HandleBase copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(HandleCopyRelease)->ThreadRange(1, 4)->UseRealTime();

void SharedPtrCopyRelease(benchmark::State& state) {
    // Static, so the threads share one control block, as the handle benchmark's threads share one
    // record.
    static const std::shared_ptr<BenchResource> source = std::make_shared<BenchResource>();
    for (auto _ : state) {
        std::shared_ptr<BenchResource> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(SharedPtrCopyRelease)->ThreadRange(1, 4)->UseRealTime();

void HandleGetObject(benchmark::State& state) {
    Handle<BenchResource> handle(Bench().loaded);
    int64_t sum = 0;
    for (auto _ : state) {
        // Makes the compiler assume the handle may have changed, so the load inside GetObject
        // cannot be moved out of the loop.
        benchmark::DoNotOptimize(handle);
        sum += handle.GetObject()->mValue;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(HandleGetObject);

void SharedPtrGet(benchmark::State& state) {
    std::shared_ptr<BenchResource> pointer = std::make_shared<BenchResource>();
    int64_t sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pointer);
        sum += pointer.get()->mValue;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(SharedPtrGet);

// Find-or-create of names that mostly exist, answering a counted result, as the engine looks resources up.
void TableFindOrCreate(benchmark::State& state) {
    const Setup& setup = Bench();
    MetaClassDescription* type = TypeDescriptionOf<BenchResource>();
    // Spreads the threads over the names: thread 0 starts at 0, thread 1 at 97, thread 3 at 291.
    // Since 1024 divides 2^32, the walk stays in step even when the counter wraps.
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        HandleBase handle = HandleObjectInfoTable::FindOrCreate(ResourceAddress(setup.names[i++ % kNames]), type);
        benchmark::DoNotOptimize(handle);
    }
}
BENCHMARK(TableFindOrCreate)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

struct MapRecord {
    Symbol mName;
};

struct GuardedMap {
    std::mutex mLock;
    // Keyed by the name's CRC alone: two names with equal CRCs would share one record.
    std::unordered_map<uint64_t, std::shared_ptr<MapRecord>> mRecords;

    GuardedMap() {
        for (const Symbol& name : Bench().names)
            mRecords.emplace(name.GetCRC(), std::make_shared<MapRecord>(MapRecord{name}));
    }
    std::shared_ptr<MapRecord> FindOrCreate(const Symbol& name) {
        std::lock_guard<std::mutex> lock(mLock);
        // An absent key gets a null pointer inserted here, which the next line fills. The returned
        // copy is made before the lock is released, so the reference into the map is never used
        // without it.
        std::shared_ptr<MapRecord>& record = mRecords[name.GetCRC()];
        if (!record) record = std::make_shared<MapRecord>(MapRecord{name});
        return record;
    }
};

void MutexMapFindOrCreate(benchmark::State& state) {
    // One map for all threads, so they contend for its single mutex.
    static GuardedMap map;
    const Setup& setup = Bench();
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        std::shared_ptr<MapRecord> record = map.FindOrCreate(setup.names[i++ % kNames]);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(MutexMapFindOrCreate)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace
