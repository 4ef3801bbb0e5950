// One engine frame (the whole frame step) on a running headless engine with nothing open, and with 1000
// property sets whose key changes wait for the frame to deliver them; beside a loop that calls as many empty
// functions as the frame step makes calls, in the same run.
#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The calls of one frame step with time: the event log, clock and counters, every subsystem step, the six
// callback deliveries, the rendering step and the end-of-frame steps.
constexpr int kFrameStepCalls = 41;

// Every frame sees 16 ms of time, so that every step of the frame runs.
uint32_t gNowMs = 0;
uint32_t SteppedMilliseconds() { return gNowMs += 16; }

bool gStarted = false;

void StartEngineOnce() {
    if (gStarted) return;
    EngineHostOptions options;
    options.mbHeadless = true;
    GameEngine::SetHostOptions(options);
    GameEngine::GetFrameClock().SetTimeSource(&SteppedMilliseconds);
    GameEngine::Initialize(nullptr);
    Application::Initialize();
    GameEngine::GetGameWindow()->Show(1);
    Application::PumpMessages();
    gStarted = true;
}

struct Listener {
    int mCalls = 0;
    void OnChange(int32_t) { ++mCalls; }
};

void BM_EngineFrameNothingOpen(benchmark::State& state) {
    StartEngineOnce();
    for (auto _ : state) benchmark::DoNotOptimize(GameEngine::Loop());
}
BENCHMARK(BM_EngineFrameNothingOpen);

void BM_EngineFramePendingCallbacks(benchmark::State& state) {
    StartEngineOnce();
    const int count = int(state.range(0));
    const Symbol key("Lamp Level");
    Listener listener;
    std::vector<std::unique_ptr<PropertySet>> sets;
    for (int i = 0; i < count; ++i) {
        sets.emplace_back(new PropertySet());
        sets.back()->SetKeyValue<int32_t>(key, 0, true);
        sets.back()->AddKeyCallback(key, NewMethod(&listener, &Listener::OnChange));
    }
    int32_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++value;
        for (auto& set : sets) set->SetKeyValue<int32_t>(key, value, true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(GameEngine::Loop());
    }
    if (listener.mCalls != int(state.iterations()) * count) state.SkipWithError("a callback was not delivered");
    state.counters["callbacks"] = benchmark::Counter(double(listener.mCalls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineFramePendingCallbacks)->Arg(1000);

__attribute__((noinline)) void EmptyStep() { benchmark::ClobberMemory(); }

void BM_EmptyFunctionCalls(benchmark::State& state) {
    void (*volatile step)() = &EmptyStep;
    for (auto _ : state)
        for (int i = 0; i < kFrameStepCalls; ++i) step();
}
BENCHMARK(BM_EmptyFunctionCalls);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksThen(argc, argv, [] {
        if (gStarted) GameEngine::Shutdown();
    });
}
