// The main thread's channel pass: 512 one-shot sounds whose controllers change nothing, computed and checked for
// changes each frame, against a plain loop comparing 512 records with their last sent copy.
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

namespace {

// Measures the cost of a frame in which no sound has changed. The engine side creates one
// scheduler per controller, sends the initial plays outside the timing, then repeats the update
// and send steps with a callback that only counts messages. The plain side walks two equal arrays
// of the same length. Both report a posted counter, which shows whether any change was sent while
// the clock ran.
constexpr int kSounds = 512;

void StartUp() {
    // The static initialiser runs once even though the library may call a benchmark function
    // several times while it settles the iteration count.
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        TypeDescriptionOf<SoundData>();
        return true;
    }();
    (void)started;
}

void BM_ContextUpdate512Unchanged(benchmark::State& state) {
    StartUp();
    auto* sound = static_cast<SoundData*>(TypeDescriptionOf<SoundData>()->New());
    sound->mLength = 2.0f;
    HandleBase bell = HandleObjectInfoTable::CreateForObject(sound, TypeDescriptionOf<SoundData>(), true,
                                                             Symbol("bench_bell.ogg"));
    // A deque keeps its elements in place as it grows at the end; the schedulers are given
    // pointers to these controllers, which a growing vector would leave dangling. It is declared
    // before the context so that it is destroyed after it.
    std::deque<PlaybackController> controllers;
    SoundSystemInternal::MainThread::Context context;
    for (int i = 0; i < kSounds; ++i) {
        PlaybackController& controller = controllers.emplace_back();
        controller.Play();
        SoundPlayRecord play;
        play.mRequest.mhResource = bell;
        play.mRequest.mKind = SoundPlayRequest::eSoundData;
        play.mpController = Ptr<PlaybackController>(&controller);
        context.CreateOneShotScheduler(play);
    }
    long posted = 0;
    const auto post = [&posted](const Symbol&, const void*, uint32_t) { ++posted; };
    // Flushes the messages for the new sounds so that the loop starts from a settled state; the
    // counter is then reset to leave them out.
    context.SendChannelChanges(post); // the plays
    posted = 0;
    for (auto _ : state) {
        context.UpdateSchedulers();
        context.SendChannelChanges(post);
    }
    state.counters["posted"] = double(posted);
    context.Clear();
}
BENCHMARK(BM_ContextUpdate512Unchanged);

// The plain baseline: each of 512 records compared field by field with its last sent copy.
struct PlainRecord {
    float mVolume, mPitch, mTime, mThreshold;
    uint8_t mbPaused, mbLooped;
};

void BM_ContextUpdate512_PlainLoop(benchmark::State& state) {
    std::vector<PlainRecord> records(kSounds, PlainRecord{1.0f, 1.0f, 0.0f, 0.5f, 0, 0});
    std::vector<PlainRecord> sent = records;
    long posted = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSounds; ++i) {
            PlainRecord& r = records[i];
            // Makes the compiler treat the record as possibly changed, so it cannot drop the
            // comparison between two arrays it knows to be equal.
            benchmark::DoNotOptimize(r);
            PlainRecord& s = sent[i];
            // Equal records are the longest path: no test short-circuits, so all six fields are
            // compared.
            if (r.mVolume != s.mVolume || r.mPitch != s.mPitch || r.mTime != s.mTime || r.mThreshold != s.mThreshold ||
                r.mbPaused != s.mbPaused || r.mbLooped != s.mbLooped) {
                s = r;
                ++posted;
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["posted"] = double(posted);
}
BENCHMARK(BM_ContextUpdate512_PlainLoop);

} // namespace
