#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/ThreadContext.h"

#include <benchmark/benchmark.h>

#include <vector>

// The per-frame pass over 10,000 playing, looping controllers, half of them in a running linear fade that
// never completes (it is restarted each time it nears its end), against a plain loop that advances and
// wraps as many float clocks and steps half as many weights.

namespace {

constexpr int kControllers = 10000;
constexpr float kStep = 1.0f / 30.0f;

void PlaybackUpdateAll(benchmark::State& state) {
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    std::vector<Ptr<PlaybackController>> held;
    held.reserve(kControllers);
    for (int i = 0; i < kControllers; ++i) {
        Ptr<PlaybackController> c(new PlaybackController);
        c->SetLength(2.0f + float(i % 7));
        c->mFlags |= PlaybackController::eFlagLooping;
        c->Play();
        held.push_back(c);
    }
    PlaybackController::UpdateAll(kStep, kStep);
    for (auto _ : state) {
        for (int i = 0; i < kControllers; i += 2) {
            PlaybackController* c = held[i].Get();
            if (!(c->mFlags & PlaybackController::eFlagFading)) c->FadeTo(1000.0f, 0.0f, 1.0f, false, 0);
        }
        PlaybackController::UpdateAll(kStep, kStep);
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
    held.clear();
    PlaybackController::UpdateAllNoTime();
}

void PlainClocks(benchmark::State& state) {
    struct Clock {
        float mTime = 0.0f, mLength = 0.0f, mWeight = 0.0f;
        int32_t mLoops = 0;
    };
    std::vector<Clock> clocks(kControllers);
    for (int i = 0; i < kControllers; ++i) clocks[i].mLength = 2.0f + float(i % 7);
    for (auto _ : state) {
        for (int i = 0; i < kControllers; ++i) {
            Clock& c = clocks[i];
            c.mTime += kStep;
            if (c.mTime > c.mLength) {
                c.mTime -= c.mLength;
                ++c.mLoops;
            }
            if (!(i & 1)) {
                c.mWeight += kStep / 1000.0f;
                if (c.mWeight > 1.0f) c.mWeight = 0.0f;
            }
        }
        benchmark::DoNotOptimize(clocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}

} // namespace

BENCHMARK(PlaybackUpdateAll);
BENCHMARK(PlainClocks);
