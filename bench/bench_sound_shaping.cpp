// Shaping sounds: the listener's repositioning of 256 channels through ToListenerSpace against the same vector
// maths over a plain array, and a reverb blend with its conversion against the same formulas on plain floats.
#include "GameEngine/sound/SoundAudioThread.h"
#include "GameEngine/sound/SoundReverbDefinition.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Times two pieces of sound arithmetic, each beside a hand-written copy of its formulas. The
// repositioning pair works on the same generated positions with the same listener and player
// origin, and the reverb pair blends the same two presets over the same sweep of t. The copies
// hold their own constants and formulas, so a change on the engine side must be repeated here or
// the two sides no longer do equal work.
constexpr int kChannels = 256;

// Spreads x over -8 to 8 and z over -6 to 6; i = 20 gives (-5, 1, 1). The pair repeats after 17 *
// 13 = 221 channels. With y fixed at 1 and the listener at height 0, no channel sits on the
// listener.
std::vector<AudioVector> Positions() {
    std::vector<AudioVector> positions(kChannels);
    for (int i = 0; i < kChannels; ++i) positions[size_t(i)] = {float(i % 17) - 8.0f, 1.0f, float(i % 13) - 6.0f};
    return positions;
}

void BM_ListenerReposition256(benchmark::State& state) {
    SoundSystemInternal::AudioThread::AudioContext context{SoundStartSettings()};
    SoundPayload::UpdateListener listener;
    listener.mListenerPosition[0] = 1.0f;
    listener.mbUsePlayerOrigin = 1;
    listener.mPlayerOrigin[2] = 10.0f;
    context.UpdateListener(listener);
    const std::vector<AudioVector> positions = Positions();
    std::vector<AudioVector> placed(kChannels);
    for (auto _ : state) {
        for (int i = 0; i < kChannels; ++i) placed[size_t(i)] = context.ToListenerSpace(positions[size_t(i)], false);
        benchmark::DoNotOptimize(placed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ListenerReposition256);

void BM_ListenerReposition256_PlainArray(benchmark::State& state) {
    const std::vector<AudioVector> positions = Positions();
    std::vector<AudioVector> placed(kChannels);
    // The same listener position and player origin as set through UpdateListener above; keep them
    // equal.
    const float lx = 1.0f, ly = 0.0f, lz = 0.0f, ox = 0.0f, oy = 0.0f, oz = 10.0f;
    for (auto _ : state) {
        for (int i = 0; i < kChannels; ++i) {
            const AudioVector& p = positions[size_t(i)];
            const float dx = p.x - ox, dy = p.y - oy, dz = p.z - oz;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float vx = p.x - lx, vy = p.y - ly, vz = p.z - lz;
            const float n = vx * vx + vy * vy + vz * vz;
            // Keeps the direction from the listener but takes the distance from the player origin.
            // Position (1, 1, 0) is 1 from the listener and about 10.05 from the origin, so it
            // lands at (1, 10.05, 0). The threshold avoids dividing by zero when a sound is at the
            // listener.
            const float s = (n >= 1e-20f ? 1.0f / std::sqrt(n) : 1.0f) * d;
            placed[size_t(i)] = {lx + vx * s, ly + vy * s, lz + vz * s};
        }
        benchmark::DoNotOptimize(placed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ListenerReposition256_PlainArray);

void BM_ReverbBlendAndConvert(benchmark::State& state) {
    const SoundReverbDefinition off = SoundReverbDefinition::FromPreset(0);
    const SoundReverbDefinition cave = SoundReverbDefinition::FromPreset(9);
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        const SoundReverbProperties p = SoundReverbDefinition::Blend(off, cave, t).ToFmodReverbProperties();
        benchmark::DoNotOptimize(p);
        t = t >= 1.0f ? 0.0f : t + 0.01f;
    }
}
BENCHMARK(BM_ReverbBlendAndConvert);

void BM_ReverbBlendAndConvert_PlainFloats(benchmark::State& state) {
    float a[13], b[13];
    const SoundReverbDefinition off = SoundReverbDefinition::FromPreset(0);
    const SoundReverbDefinition cave = SoundReverbDefinition::FromPreset(9);
    // Relies on thirteen floats lying in a row from mfRoomEffectLevel, in the order listed below;
    // reordering those fields would shift each index used here.
    std::copy(&off.mfRoomEffectLevel, &off.mfRoomEffectLevel + 13, a);
    std::copy(&cave.mfRoomEffectLevel, &cave.mfRoomEffectLevel + 13, b);
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        const float u = std::clamp(t, 0.0f, 1.0f);
        float m[13];
        for (int i = 0; i < 13; ++i) m[i] = a[i] + (b[i] - a[i]) * u;
        // room, room HF, room LF, decay, HF ratio, reflections, reflections delay, reverb, reverb delay,
        // HF reference, LF reference, diffusion, density
        float out[12];
        out[0] = m[3] * 1000.0f;
        out[1] = m[6] * 1000.0f;
        out[2] = m[8] * 1000.0f;
        out[3] = m[9];
        out[4] = std::clamp(m[4] * 100.0f, 0.0f, 100.0f);
        out[5] = m[11];
        out[6] = m[12];
        out[7] = m[10];
        out[8] = std::clamp(m[2], -36.0f, 12.0f);
        float cut = 20000.0f;
        // At 0 dB the gain is 1 and the division below would be by zero, so the cutoff stays at
        // 20000. At -6 dB the gain is about 0.501, and a 5000 Hz reference gives about 5012 Hz.
        if (m[1] < 0.0f) {
            const float g = std::pow(10.0f, m[1] * 0.05f);
            cut = m[9] / std::sqrt((1.0f - g) / g);
        }
        out[9] = std::clamp(cut, 20.0f, 20000.0f);
        out[10] = 100.0f;
        // The share of late reverb in percent: equal levels give 50, and reverb 6 dB above the
        // reflections gives about 67. Reflections at -100 dB or lower leave it at 100.
        if (m[5] > -100.0f) {
            const float r = std::pow(10.0f, (m[7] - m[5]) * 0.05f);
            out[10] = r / (r + 1.0f) * 100.0f;
        }
        // Adds the two levels as powers, hence 0.1 and not the 0.05 used for amplitudes. Two
        // levels of -10 dB sum to about -7 dB before the room level is added.
        out[11] = std::clamp(10.0f * std::log10(std::pow(10.0f, m[5] * 0.1f) + std::pow(10.0f, m[7] * 0.1f)) + m[0],
                             -80.0f, 20.0f);
        benchmark::DoNotOptimize(out);
        t = t >= 1.0f ? 0.0f : t + 0.01f;
    }
}
BENCHMARK(BM_ReverbBlendAndConvert_PlainFloats);

} // namespace
