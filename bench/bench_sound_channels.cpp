// Audio-thread channels, the sample cache and the filtered loopback mix, each against a plain baseline doing the
// same work without the engine's structures.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/audiothread/SampleDataCache.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "Host/audio/AudioSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using SoundSystemInternal::AudioThread::AudioContext;
using SoundSystemInternal::AudioThread::SampleDataCache;
using SoundSystemInternal::AudioThread::SoundFileName;

namespace {

void InitEngineOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
    });
}

constexpr int kChannels = 128;

// 128 looping low-level channels in state 3 on the scripted mixer; one iteration is one channel update.
void BM_ChannelUpdate128(benchmark::State& state) {
    InitEngineOnce();
    double now = 1.0;
    ScriptedAudioBackend* backend = nullptr;
    SoundStartSettings settings;
    settings.mClock = [&now] { return now; };
    settings.mBackendFactory = [&backend] {
        auto made = std::make_unique<ScriptedAudioBackend>();
        backend = made.get();
        return made;
    };
    SoundMessageQueue notices;
    notices.Build(65536);
    AudioContext context(settings);
    context.mpNotificationQueue = &notices;
    context.CreateAudioSystem();
    for (int i = 0; i < kChannels; ++i) {
        const std::string resource = "sound" + std::to_string(i);
        backend->ScriptOpenState(SoundFileName(Symbol("folder"), Symbol(resource.c_str())), AudioOpenState::eReady);
        SoundPayload::PlaySoundData play;
        play.mRecord.mChannelId = i;
        play.mRecord.mbLooped = 1;
        play.mResource = Symbol(resource.c_str());
        play.mLocation = Symbol("folder");
        context.mFrameHandlers.Dispatch(SoundMessageKinds::Get().PlaySoundData, reinterpret_cast<const uint8_t*>(&play),
                                        sizeof(play));
    }
    context.UpdateChannels();
    for (auto _ : state) {
        now += 0.02;
        context.UpdateChannels();
    }
    state.counters["channels"] = double(context.GetChannelCount());
    context.TearDownAudio();
}
BENCHMARK(BM_ChannelUpdate128);

// The same steps over a plain array: a state switch, a fade walk, a gain and the time position.
void BM_ChannelUpdate128_PlainLoop(benchmark::State& state) {
    struct Plain {
        int32_t mState = 3;
        float mFadeElapsed = 0.0f, mFadeDuration = 1.0f, mFadeTarget = -6.0f;
        float mTime = 0.0f, mGain = 1.0f;
        double mClock = 0.0;
        bool mbLooped = true;
    };
    std::vector<Plain> channels(kChannels);
    double now = 1.0;
    for (auto _ : state) {
        now += 0.02;
        for (Plain& c : channels) {
            switch (c.mState) {
            case 3: {
                const float dt = float(now - c.mClock);
                c.mClock = now;
                if (c.mFadeElapsed < c.mFadeDuration) c.mFadeElapsed = std::min(c.mFadeElapsed + dt, c.mFadeDuration);
                c.mGain = std::pow(10.0f, c.mFadeTarget * (c.mFadeElapsed / c.mFadeDuration) * 0.05f);
                if (!c.mbLooped) c.mTime += dt;
                break;
            }
            default: break;
            }
        }
        benchmark::DoNotOptimize(channels.data());
    }
}
BENCHMARK(BM_ChannelUpdate128_PlainLoop);

constexpr int kEntries = 1000;

// Each iteration of the cache benchmarks below adds a request that none takes away (nothing is due), so an
// update's queue, and with it its work, would grow with the number of iterations the library chose to run. Both
// sides start again from their settled queue of 1000 requests every kRestartEvery iterations, outside the timed
// part: every iteration updates a queue of 1001 to 1000 + kRestartEvery requests however long the benchmark runs.
constexpr int kRestartEvery = 256;

struct CacheFixture {
    double mNow = 0.0;
    ScriptedAudioBackend* mpBackend;
    AudioSystem mAudio;
    std::vector<Symbol> mEntryNames, mLaterNames;
    std::optional<SampleDataCache> mCache;
    static std::unique_ptr<AudioBackend> Make(ScriptedAudioBackend** out) {
        auto backend = std::make_unique<ScriptedAudioBackend>();
        *out = backend.get();
        return backend;
    }
    CacheFixture() : mAudio(Make(&mpBackend)) {
        for (int i = 0; i < kEntries; ++i) {
            mEntryNames.emplace_back(("entry" + std::to_string(i)).c_str());
            mLaterNames.emplace_back(("later" + std::to_string(i)).c_str());
            mpBackend->ScriptOpenState(SoundFileName(Symbol("folder"), mEntryNames.back()), AudioOpenState::eReady);
            mpBackend->ScriptLength(SoundFileName(Symbol("folder"), mEntryNames.back()), 1);
        }
        Restart();
    }
    // A new cache holding every entry, with 1000 requests queued, settled by one update (the opens completed and
    // the queue in order).
    void Restart() {
        mCache.reset(); // its sounds go back to the audio layer first
        mCache.emplace(&mAudio, [this] { return mNow; });
        for (const Symbol& name : mEntryNames)
            mCache->LoadSoundData({name, Symbol("folder"), false}, SampleDataCache::eSampleHeld, false);
        // Over budget with every entry held: each update steps as far as it may and evicts nothing.
        mCache->SetMemoryBudget(0);
        for (int i = 0; i < kEntries; ++i) mCache->QueueSoundDataPreload(mLaterNames[i], Symbol("folder"), 60.0f + float(i));
        mCache->Update();
    }
};

void BM_SampleCacheUpdate1000(benchmark::State& state) {
    InitEngineOnce();
    CacheFixture fixture;
    int updates = 0, evictions = 0;
    for (auto _ : state) {
        if (updates % kRestartEvery == 0 && updates > 0) {
            state.PauseTiming();
            evictions += fixture.mCache->GetEvictionCount();
            fixture.Restart();
            state.ResumeTiming();
        }
        fixture.mCache->QueueSoundDataPreload(Symbol("again"), Symbol("folder"), 100.0f); // the queue is resorted
        fixture.mCache->Update();
        ++updates;
    }
    evictions += fixture.mCache->GetEvictionCount();
    state.counters["evictions_per_update"] = double(evictions) / std::max(updates, 1);
}
BENCHMARK(BM_SampleCacheUpdate1000);

void BM_SampleCacheUpdate1000_PlainSortAndScan(benchmark::State& state) {
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    std::vector<double> due;
    for (int i = 0; i < kEntries; ++i) {
        keys.emplace_back(Symbol(("entry" + std::to_string(i)).c_str()).GetCRC(), Symbol("folder").GetCRC());
        due.push_back(60.0 + i);
    }
    const auto later = [](double a, double b) { return a > b; };
    std::stable_sort(due.begin(), due.end(), later);
    const std::vector<double> settled = due;
    int updates = 0;
    for (auto _ : state) {
        if (updates % kRestartEvery == 0 && updates > 0) {
            state.PauseTiming();
            due = settled;
            state.ResumeTiming();
        }
        ++updates;
        due.push_back(100.0);
        std::stable_sort(due.begin(), due.end(), later);
        int held = 0;
        for (const auto& key : keys) held += key.first != 0;
        benchmark::DoNotOptimize(held);
        benchmark::DoNotOptimize(due.data());
    }
}
BENCHMARK(BM_SampleCacheUpdate1000_PlainSortAndScan);

// 64 voices of a looping tone on the loopback device, mixed 1024 frames at a time, with or without a low-
// and a high-pass filter each.
void RenderVoices(benchmark::State& state, bool filtered) {
    std::string note;
    auto backend = AudioSystem::ChooseBackend(true, &note);
    if (!backend) {
        state.SkipWithError("no loopback device");
        return;
    }
    AudioSystem audio(std::move(backend));
    const std::string path = "/tmp/bench-sound-tone-" + std::to_string(::getpid()) + ".wav";
    {
        // A second of a 440 Hz tone, written through the layer's own decoder's library.
        FILE* file = std::fopen(path.c_str(), "wb");
        const int rate = 48000, frames = rate;
        const uint32_t dataBytes = uint32_t(frames) * 2;
        auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
        auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
        std::fwrite("RIFF", 1, 4, file);
        put32(36 + dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, file);
        put32(16);
        put16(1);
        put16(1);
        put32(rate);
        put32(rate * 2);
        put16(2);
        put16(16);
        std::fwrite("data", 1, 4, file);
        put32(dataBytes);
        for (int i = 0; i < frames; ++i) put16(uint16_t(int16_t(8000.0 * std::sin(2.0 * 3.14159265 * 440.0 * i / rate))));
        std::fclose(file);
    }
    AudioSound* sound = nullptr;
    audio.OpenSound(path.c_str(), AudioSystem::kOpenBlocking, &sound);
    std::remove(path.c_str());
    for (int i = 0; i < 64; ++i) {
        AudioVoice voice;
        if (audio.PlaySound(sound, nullptr, false, &voice) != eAudioOk) break;
        voice.SetLooped(true);
        if (filtered) {
            AudioFilter* low = nullptr;
            AudioFilter* high = nullptr;
            audio.CreateFilter(AudioFilterType::eLowPass, &low);
            audio.CreateFilter(AudioFilterType::eHighPass, &high);
            low->SetCutoff(3000.0f + float(i));
            high->SetCutoff(100.0f + float(i));
            voice.AddFilter(low);
            voice.AddFilter(high);
        }
    }
    std::vector<float> mix(1024 * 2);
    for (auto _ : state) {
        audio.Render(mix.data(), 1024);
        benchmark::DoNotOptimize(mix.data());
    }
    state.counters["voices"] = audio.GetPlayingVoiceCount();
}

void BM_LoopbackRender64_Filtered(benchmark::State& state) { RenderVoices(state, true); }
void BM_LoopbackRender64_Plain(benchmark::State& state) { RenderVoices(state, false); }
BENCHMARK(BM_LoopbackRender64_Filtered);
BENCHMARK(BM_LoopbackRender64_Plain);

} // namespace
