// A sound's parameter slot with a base curve and two modifiers, against reading the same three curves directly.
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/sound/mainthread/SoundRecord.h"

#include <benchmark/benchmark.h>

using SoundSystemInternal::MainThread::SoundParameterSlot;

namespace {

// Three curves of eight samples and a clock for each, which both benchmarks read at the same times
// so that their results compare.
struct Curves {
    KeyframedValue<float> base, first, second;
    PlaybackController chore, clockA, clockB;

    Curves() {
        // The engine may be started once per process while each benchmark builds its own Curves,
        // so the start sits in a static's initialiser, which later constructors skip.
        static const bool started = [] {
            ThreadContext::InitTable();
            ScratchStack::InitDefault();
            LockedHeap::Create();
            MetaInstallIntrinsicTypes();
            return true;
        }();
        (void)started;
        for (int i = 0; i < 8; ++i) {
            base.AddSample(float(i), 0.5f + 0.1f * float(i), eTangentSmooth);
            first.AddSample(float(i), 1.0f - 0.05f * float(i), eTangentKnot);
            second.AddSample(float(i), 0.9f, eTangentSmooth);
        }
        // The times fall between samples, so a read has to interpolate: base at 2.3 lies between
        // 0.7 (time 2) and 0.8 (time 3).
        chore.mCurrentTime = 2.3f;
        clockA.mCurrentTime = 3.7f;
        clockB.mCurrentTime = 5.1f;
    }
};

float Read(KeyframedValue<float>& curve, PlaybackController& controller) {
    ComputedValue<float> result;
    const float full = 1.0f;
    curve.ComputeValue(&result, &controller, controller.mCurrentTime, &full);
    return result.mValue + result.mAdditiveValue;
}

void BM_SlotEvaluate(benchmark::State& state) {
    Curves c;
    // The slot is given pointers into c. As c is declared first it is destroyed last, and the
    // modifiers are cleared before either goes.
    SoundParameterSlot slot(Symbol("pitch"));
    slot.SetBaseCurve(&c.base);
    slot.AddModifier(&c.first, &c.clockA);
    slot.AddModifier(&c.second, &c.clockB);
    for (auto _ : state) benchmark::DoNotOptimize(slot.Evaluate(&c.chore, 1.0f));
    slot.ClearModifiers();
}
BENCHMARK(BM_SlotEvaluate);

void BM_ThreeCurvesDirect(benchmark::State& state) {
    Curves c;
    for (auto _ : state)
        benchmark::DoNotOptimize(Read(c.base, c.chore) * Read(c.first, c.clockA) * Read(c.second, c.clockB));
}
BENCHMARK(BM_ThreeCurvesDirect);

} // namespace
