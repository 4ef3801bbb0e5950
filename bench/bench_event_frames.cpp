#include "GameEngine/online/EventLog.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// A frame of five values opened and closed through the event log, against appending the same five records to
// a vector of the thread's own (the floor), on 1 and 8 threads in the same run:
//   - BM_EventFrame_Bookkeeping: values of severity 0 only, so the frame is dropped without the registry lock;
//   - BM_EventFrame_Delivered: one value of severity 10, so the frame is numbered and handed to a sink that
//     does nothing (the registry lock is taken once per frame);
//   - BM_ThreadVector: five key/value records appended to a thread-local vector, cleared each 1024 frames as
//     the arena is reset.

namespace {

class NullSink final : public EventLog {
public:
    int32_t OnFrame(const EventLoggerEvent&) override { return 1; }
};

const Symbol kKeys[5] = {"Frame", "Agent", "Resource", "Http Method", "Http Elapsed Time"};

struct Registry {
    Registry() {
        EventLog::CreateRegistry();
        mpSink = new NullSink();
    }
    ~Registry() {
        delete mpSink;
        EventLog::DestroyRegistry();
    }
    NullSink* mpSink;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

void Frame(int severity, int64_t i) {
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(kKeys[0], i, 0, eEventValue_Set);
    EventLog::AddEventValue(kKeys[1], kKeys[1], 0, eEventValue_Add);
    EventLog::AddEventValue(kKeys[2], kKeys[2], 0, eEventValue_Add);
    EventLog::AddEventValue64(kKeys[3], 1, 0, eEventValue_Accumulate);
    EventLog::AddEventNumberValue(kKeys[4], 0.25, severity, eEventValue_Accumulate);
    EventLog::EndFrame();
}

void BM_EventFrame_Bookkeeping(benchmark::State& state) {
    TheRegistry();
    int64_t i = 0;
    for (auto _ : state) Frame(0, ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventFrame_Bookkeeping)->Threads(1)->Threads(8)->UseRealTime();

void BM_EventFrame_Delivered(benchmark::State& state) {
    TheRegistry();
    int64_t i = 0;
    for (auto _ : state) Frame(10, ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventFrame_Delivered)->Threads(1)->Threads(8)->UseRealTime();

struct Record {
    uint64_t mKey;
    int64_t mValue;
    int8_t mSeverity;
};

void BM_ThreadVector(benchmark::State& state) {
    thread_local std::vector<Record> records;
    int64_t i = 0;
    for (auto _ : state) {
        ++i;
        for (int k = 0; k < 5; ++k) records.push_back({kKeys[k].GetCRC(), i, 0});
        if ((i & 1023) == 0) records.clear();
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadVector)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
