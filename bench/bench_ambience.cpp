// An ambience's update: one ambience channel of 16 layers on a headless event-mode context, stepped a sixtieth of
// a second at a time (each layer's timer run down and, when it runs out, the play chance rolled and the next
// time, level and fade drawn; a layer that plays starts or re-levels its child event channel), beside a plain
// loop of the same 16 timers and draws. Layers roll about every half second. Reported per update.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/AmbienceChannel.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "SoundBankBuild/SoundBankBuild.h"
#include "resource/TestFolder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using SoundSystemInternal::AudioThread::AmbienceChannel;
using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::GuidKey;

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kLayers = 16;
constexpr float kStep = 1.0f / 60.0f;
constexpr int64_t kUpdatesPerReap = 600;
constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;

SoundAmbience::EventContext Layer(int i) {
    SoundAmbience::EventContext context;
    context.mEventname = SoundEventName<0>(GuidKey(SoundBankGuidFromPath(i % 2 ? "event:/Birds" : "event:/Wind")));
    context.mPlayChance = 25.0f + float(i % 4) * 25.0f;
    context.mSilentTimeRange = {0.3f, 0.7f};
    context.mPlayTimeRange = {0.3f, 0.7f};
    context.mVolumeRangedB = {-6.0f, 0.0f};
    context.mVolumeFadeTimeRange = {0.1f, 0.5f};
    return context;
}

// A headless event-mode context over a master bank of two events, and an ambience of 16 layers on it.
struct Ambience {
    Ambience() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        ResourceSystem::Initialize();
        SoundStartSettings settings;
        settings.mbHeadless = true;
        settings.mClock = [] { return 1.0; };
        context = std::make_unique<AudioContext>(settings);
        notices.Build(1 << 20);
        context->mpNotificationQueue = &notices;
        AudioBankData bank;
        std::string error;
        if (!BuildSoundBankFromText(R"({"buses": [{"path": "bus:/"}],
                "events": [{"path": "event:/Wind", "oneShot": false, "parameters": [{"name": "Gust", "min": 0, "max": 1}]},
                           {"path": "event:/Birds", "oneShot": false}]})",
                                    ".", bank, error))
            return;
        Write("Master Bank.bank", bank.Write());
        if (!BuildSoundBankFromText("{}", ".", bank, error)) return;
        Write("Master Bank.strings.bank", bank.Write());
        location = ResourceConcreteLocation_Directory::FindOrCreate(locationName, String(folder.Path().c_str()), false);
        if (!context->LoadMasterBanks(locationName, locationName) || !context->CreateAudioSystem()) return;
        SoundAmbience::AmbienceDefinition definition;
        for (int i = 0; i < kLayers; ++i) definition.mEvents.Push(Layer(i));
        SoundPayload::PlayAmbience play;
        play.mChannelId = 7;
        play.mpDefinition = SoundSystemInternal::MainThread::Context::CopyAmbience(definition);
        Ptr<Channel> channel = context->CreateAmbienceChannel(play);
        if (!channel) return;
        context->RegisterChannel(channel, channel->GetInternalId(), play.mChannelId);
        context->UpdateChannels(); // starts it
        ambience = static_cast<AmbienceChannel*>(channel.Get());
        if (ambience->GetEntries().size() != size_t(kLayers)) ambience = nullptr;
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder.Join(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TestFolder folder;
    Symbol locationName{"<AmbienceBench>/"};
    Ptr<ResourceConcreteLocation> location;
    SoundMessageQueue notices;
    std::unique_ptr<AudioContext> context;
    Ptr<AmbienceChannel> ambience;
};

Ambience& TheAmbience() {
    static Ambience* ambience = new Ambience();
    return *ambience;
}

void BM_AmbienceUpdate16Layers(benchmark::State& state) {
    Ambience& bench = TheAmbience();
    if (!bench.ambience) {
        state.SkipWithError("the ambience did not start");
        return;
    }
    int64_t updates = 0;
    for (auto _ : state) {
        bench.ambience->Update(kStep);
        // The audio thread ticks its channels every frame and drops the children that have finished; left in the
        // table, the stopped ones would pile up and every roll would pay for a table that grows without end.
        if (++updates % kUpdatesPerReap == 0) {
            state.PauseTiming();
            bench.context->RunFrameWork();
            state.ResumeTiming();
        }
    }
    state.counters["channels"] = double(bench.context->GetChannelCount());
    int children = 0;
    for (const AmbienceChannel::Entry& entry : bench.ambience->GetEntries()) children += entry.mChildId >= 0;
    state.counters["playing_layers"] = children;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AmbienceUpdate16Layers);

// The floor: the same 16 timers run down, and on running out the same draws from the same generator (the
// chance, then the level, the fade or the silence, the wind's "Gust" when it plays, and the next time).
void BM_PlainTimersAndDraws16(benchmark::State& state) {
    struct Timer {
        SoundAmbience::EventContext mContext;
        float mTimer = 0.0f;
        float mLevel = 0.0f;
        float mFade = 0.0f;
        float mGust = 0.0f;
        bool mPlaying = false;
        bool mbWind = false;
    };
    std::vector<Timer> timers(kLayers);
    for (int i = 0; i < kLayers; ++i) {
        timers[size_t(i)].mContext = Layer(i);
        timers[size_t(i)].mbWind = i % 2 == 0;
    }
    const TRange<float> gust{0.0f, 1.0f};
    Random random;
    const auto draw = [&random](const TRange<float>& range) {
        return range.min + float(random.Next()) * kTwoToMinus32 * (range.max - range.min);
    };
    for (auto _ : state) {
        for (Timer& timer : timers) {
            timer.mTimer -= kStep;
            if (timer.mTimer > 0.0f) continue;
            const float chance = float(random.Next()) * kTwoToMinus32 * 100.0f;
            if (!(timer.mContext.mPlayChance >= chance)) {
                timer.mPlaying = false;
                timer.mTimer = draw(timer.mContext.mSilentTimeRange);
                continue;
            }
            timer.mLevel = draw(timer.mContext.mVolumeRangedB);
            if (timer.mPlaying) timer.mFade = draw(timer.mContext.mVolumeFadeTimeRange);
            timer.mPlaying = true;
            if (timer.mbWind) timer.mGust = draw(gust);
            timer.mTimer = draw(timer.mContext.mPlayTimeRange);
        }
        benchmark::DoNotOptimize(timers.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTimersAndDraws16);

} // namespace
