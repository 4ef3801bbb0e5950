// The object cache's per-frame work (the low-memory check, then the unload-queue step) over a table of 100k
// loaded records: with every record old and no memory pressure (the queue stays full: 32 entries trimmed,
// 32 records looked at and two partial sorts a frame), with every record in use (the fill looks at 32
// records and queues none), and under memory pressure (8 unloads a frame; the unloaded objects are attached
// again outside the timed part).
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/RenderServices.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct BenchCacheResource {
    int32_t mValue = 0;
};

std::vector<HandleObjectInfo*> gDetached;

int32_t DetachOp(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    gDetached.push_back(static_cast<HandleObjectInfo*>(userData));
    return eMetaOp_Succeed;
}
// Objects belong to the benchmark: dropping one destroys nothing.
int32_t DestroyOp(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

template <>
struct MetaTypeName<BenchCacheResource> {
    static constexpr auto kName = MetaName("BenchCacheResource");
};
template <>
struct MetaTypeSetUp<BenchCacheResource> {
    static void Describe(MetaTypeBuilder<BenchCacheResource>& b) {
        b.Operation(MetaOperation_OnDetachFromHandle, &DetachOp);
        b.Operation(MetaOperation_DeleteUnloadedObject, &DestroyOp);
    }
};

namespace {

const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

// Render memory that leaves a chosen share of the budget available.
class BenchRenderServices final : public RenderServices {
public:
    bool IsDeviceCreated() const override { return false; }
    uint64_t ResourceBytesInUse() const override { return mBytes; }
    uint64_t ReleaseIdleDynamicDrawData(uint64_t) override { return 0; }
    void SubmitIdleFrame() override {}
    void SubmitDeferredDeletesFrame() override {}
    uint64_t mBytes = 0;
};

constexpr int kRecords = 100000;

struct Setup {
    BenchCacheResource mObject;
    BenchRenderServices mRender;
    ObjectCache* mpCache = nullptr;
    std::vector<HandleObjectInfo*> mRecords;

    Setup() {
        ThreadContext::InitTable();
        HandleObjectInfoTable::Create();
        RenderServices::Install(&mRender);
        mpCache = new ObjectCache();
        EngineCounters::AdvanceFrameCounter(1000);
        for (int i = 0; i < kRecords; ++i) {
            HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(
                ResourceAddress(Symbol(("bench/cached" + std::to_string(i) + ".res").c_str()),
                                eResourceScheme_OxCache),
                &mObject, TypeDescriptionOf<BenchCacheResource>());
            HandleObjectInfo* record = handle.GetHandleObjectInfo();
            record->SetSizeKB(64 * 1024);
            mRecords.push_back(record);
        }
    }

    void Stamp(int32_t age) {
        for (HandleObjectInfo* record : mRecords) record->SetFrameUsed(EngineCounters::FrameCounter() - age);
    }
    void SetAvailableShare(double share) {
        const uint64_t budget = ObjectCache::Budget();
        const int64_t heap = EngineHeap::BytesInUse();
        const uint64_t rest = static_cast<uint64_t>(static_cast<double>(budget) * (1.0 - share));
        mRender.mBytes = rest > uint64_t(heap) ? rest - uint64_t(heap) : 0;
    }
    void Frame() {
        mpCache->EndFrame();
        mpCache->Update();
    }
};

Setup& Bench() {
    static Setup setup;
    return setup;
}

void CacheFrameAllOld(benchmark::State& state) {
    Setup& bench = Bench();
    bench.Stamp(100);
    bench.SetAvailableShare(0.5);
    for (int i = 0; i < 64; ++i) bench.Frame(); // the queue fills up
    for (auto _ : state) bench.Frame();
    state.counters["queued"] = bench.mpCache->GetUnloadQueue().mCount;
}
BENCHMARK(CacheFrameAllOld);

void CacheFrameAllInUse(benchmark::State& state) {
    Setup& bench = Bench();
    bench.mpCache->DrainUnloadQueue(bench.mpCache->GetUnloadQueue());
    bench.Stamp(0);
    bench.SetAvailableShare(0.5);
    for (auto _ : state) bench.Frame();
}
BENCHMARK(CacheFrameAllInUse);

void CacheFrameUnderPressure(benchmark::State& state) {
    Setup& bench = Bench();
    bench.Stamp(100);
    bench.SetAvailableShare(0.15); // tight for the queue, above the low-memory line
    int64_t unloads = 0;
    for (auto _ : state) {
        EngineCounters::AdvanceFrameCounter(1);
        bench.Frame();
        state.PauseTiming();
        unloads += static_cast<int64_t>(gDetached.size());
        for (HandleObjectInfo* record : gDetached) {
            record->SetObject(&bench.mObject);
            record->SetFrameUsed(EngineCounters::FrameCounter() - 100);
        }
        gDetached.clear();
        state.ResumeTiming();
    }
    state.counters["unloads/frame"] = benchmark::Counter(static_cast<double>(unloads) / state.iterations());
}
BENCHMARK(CacheFrameUnderPressure);

} // namespace
