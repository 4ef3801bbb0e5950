// Start-up type registration: twenty engine restarts in one run (every description freed and registered
// again), where the last restart must cost what the first did (counter last_over_first, goal at most 1.1);
// and the getter of a built description on eight threads beside an acquire load of an atomic flag per call,
// the least a getter can do (goal: within 2x of it).
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

struct Fixture {
    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
    }
};

Fixture& TheFixture() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

constexpr int kRestarts = 20;

// One iteration is twenty restarts; the counters give the first and the last restart's time and their ratio.
void BM_TwentyRestarts(benchmark::State& state) {
    TheFixture();
    double first = 0.0;
    double last = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kRestarts; ++i) {
            const auto start = std::chrono::steady_clock::now();
            MetaRegistration::FreeAllTypes();
            MetaRegistration::RegisterAllTypes();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (i == 0) first += ms;
            if (i == kRestarts - 1) last += ms;
        }
    }
    const double iterations = double(state.iterations());
    state.counters["first_ms"] = first / iterations;
    state.counters["last_ms"] = last / iterations;
    state.counters["last_over_first"] = first > 0.0 ? last / first : 0.0;
}
BENCHMARK(BM_TwentyRestarts)->Unit(benchmark::kMillisecond)->Iterations(3);

std::atomic<bool> gBuilt{true};

// The yardstick: one acquire load of a flag per call.
void BM_AcquireLoadBaseline(benchmark::State& state) {
    for (auto _ : state) {
        bool built = gBuilt.load(std::memory_order_acquire);
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_AcquireLoadBaseline)->Threads(8)->UseRealTime();

void BM_GetterOfABuiltType(benchmark::State& state) {
    if (state.thread_index() == 0) TheFixture();
    for (auto _ : state) {
        MetaClassDescription* type = TypeDescriptionOf<MovieCaptureInfo>();
        benchmark::DoNotOptimize(type);
    }
}
BENCHMARK(BM_GetterOfABuiltType)->Threads(8)->UseRealTime();

} // namespace
