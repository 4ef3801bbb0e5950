/*
 * Times one frame step of lip sync with a fixed number of phonemes active, and sets it beside a
 * bare loop over the same curve parameters. The engine side needs its global services first, then
 * a table of named animations, then one key per phoneme, and the timed loop starts only once the
 * active count is checked. Start-up and table sit in statics because the benchmark library may
 * call a benchmark function several times while it looks for an iteration count.
 */
#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <benchmark/benchmark.h>

#include <string>

// One frame of phoneme lip sync with 20 phonemes playing, against the same bells over a plain array:
//   - BM_LipSyncUpdate: LipSync::Update moving 20 active phonemes of one table along their bells (each sets its
//     controller's contribution);
//   - BM_PlainBells: the same cubic for 20 records in an array, each written to a float (the floor; goal: the
//     module within 2x of it).
// The phonemes' fades are long, so none retires while the benchmark runs.

namespace {

constexpr int kPhonemes = 20;
constexpr float kFrame = 1.0f / 60.0f;
// Used for fade in, hold and fade out alike, so a bell lasts 3e7, or 1.8 billion steps of kFrame.
constexpr float kFade = 1.0e7f;

// Must run before MakeTable, which allocates with EngineNew and registers objects in the handle
// table created here.
void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        RegisterAnimatedValueTypes();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        return true;
    }();
    (void)started;
}

std::string PhonemeName(int i) {
    std::string name = "P";
    name += std::to_string(i);
    return name;
}

Handle<PhonemeTable> MakeTable() {
    // Built on the first call only; a second build would register the same resource names again.
    static Handle<PhonemeTable> table = [] {
        auto* made = EngineNew<PhonemeTable>();
        for (int i = 0; i < kPhonemes; ++i) {
            auto* shape = EngineNew<Animation>();
            shape->mLength = 1.0f;
            const std::string name = PhonemeName(i) + ".anm";
            // Phoneme i gets its own name and animation: 3 gives phoneme "P3" and resource
            // "P3.anm".
            made->SetPhonemeAnimation(Symbol(PhonemeName(i).c_str()),
                                      Handle<Animation>(HandleObjectInfoTable::CreateForObject(
                                          shape, TypeDescriptionOf<Animation>(), true, Symbol(name.c_str()))));
        }
        return Handle<PhonemeTable>(HandleObjectInfoTable::CreateForObject(made, TypeDescriptionOf<PhonemeTable>(),
                                                                           true, Symbol("bench.ptable")));
    }();
    return table;
}

void BM_LipSyncUpdate(benchmark::State& state) {
    StartUp();
    LipSync lipSync;
    lipSync.SetTable(MakeTable());
    for (int i = 0; i < kPhonemes; ++i)
        lipSync.OnPhonemeKey(PhonemeKey(Symbol(PhonemeName(i).c_str()), kFade, kFade, kFade, 0.5f + 0.01f * float(i)));
    // With fewer phonemes active the loop would time less work than the plain one, so the run is
    // given up instead of reporting a flattering figure.
    if (!lipSync.GetCurrentEntry() || lipSync.GetCurrentEntry()->CountActive() != kPhonemes) {
        state.SkipWithError("the phonemes did not start");
        return;
    }
    for (auto _ : state) lipSync.Update(kFrame);
    // Read after the loop, so a phoneme that retired during the timing shows as a count below 20.
    state.counters["active"] = float(lipSync.GetCurrentEntry()->CountActive());
}

void BM_PlainBells(benchmark::State& state) {
    struct Bell {
        float mTime, mFadeIn, mHold, mFadeOut, mTarget;
    };
    Bell bells[kPhonemes];
    float contributions[kPhonemes] = {};
    for (int i = 0; i < kPhonemes; ++i) bells[i] = {0.0f, kFade, kFade, kFade, 0.5f + 0.01f * float(i)};
    for (auto _ : state) {
        for (Bell& bell : bells) {
            const float total = bell.mFadeIn + bell.mHold + bell.mFadeOut;
            if (bell.mTime >= total) continue;
            // Calls the module's own curve function, not a copy of it, so a change to the curve
            // reaches this baseline too.
            contributions[&bell - bells] =
                LipSync::PhonemeContribution(bell.mTime, bell.mFadeIn, bell.mHold, bell.mFadeOut, bell.mTarget);
            // A float time stops growing at 524288, where neighbouring values are 0.0625 apart and
            // adding 1/60 rounds back, so the total is never reached.
            bell.mTime += kFrame;
        }
        benchmark::DoNotOptimize(contributions);
    }
}

} // namespace

BENCHMARK(BM_LipSyncUpdate);
BENCHMARK(BM_PlainBells);
