#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxHlslEffect.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

// Binding the textures of 1,000 draws that reuse them (four samplers, a new set every 250 draws) through the
// effect's sampler caches, against a plain loop comparing the same (texture, state word) pairs. The
// recording device logs every call, so the counter shows that repeats reach the device not at all.

namespace {

constexpr int kDraws = 1000;
constexpr int kSamplers = 4;
constexpr int kSets = 4;
constexpr int kDiffuseType = 14;

GfxRecordingDevice* gpGfx = nullptr;
RxTexture* gTextures[kSets][kSamplers] = {};

void InitOnce() {
    static bool sDone = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            auto device = std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target);
            gpGfx = device.get();
            return std::unique_ptr<GfxDevice>(std::move(device));
        });
        if (!RenderDevice::Initialize(&window) || !gpGfx) return false;
        for (int set = 0; set < kSets; ++set)
            for (int s = 0; s < kSamplers; ++s) {
                auto* texture = EngineNew<RxTexture>();
                GfxTextureDesc desc;
                desc.mWidth = desc.mHeight = 4;
                texture->SetDeviceTexture(gpGfx->CreateTexture(desc, nullptr));
                texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerAddressU, uint32_t(s % 2));
                gTextures[set][s] = texture;
            }
        return true;
    }();
    if (!sDone) std::abort();
}

void BM_BindSamplersOf1000Draws(benchmark::State& state) {
    InitOnce();
    RxHlslEffect_D3D effect(3, 0u, 0u, RxEffectParameterTypeSet());
    gpGfx->ClearCalls();
    size_t calls = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        for (int draw = 0; draw < kDraws; ++draw)
            for (int s = 0; s < kSamplers; ++s)
                effect.BindTextureSampler(s, gTextures[draw * kSets / kDraws][s], kDiffuseType);
        // The log is read and emptied now and then, outside the timing; the caches carry over, as between
        // frames of one set.
        if (++rounds % 64 == 0) {
            state.PauseTiming();
            calls += gpGfx->CountCalls("SetTexture");
            gpGfx->ClearCalls();
            state.ResumeTiming();
        }
    }
    calls += gpGfx->CountCalls("SetTexture");
    gpGfx->ClearCalls();
    effect.UnbindAll();
    // One texture call per change of texture per round: kSets per sampler (the last set gives way to the first).
    if (calls != size_t(rounds) * size_t(kSets * kSamplers)) state.SkipWithError("a repeated binding reached the device");
    state.counters["texture_calls"] = rounds ? double(calls) / double(rounds) : 0.0;
}
BENCHMARK(BM_BindSamplersOf1000Draws);

void BM_PlainPairCompareBaseline(benchmark::State& state) {
    InitOnce();
    struct Pair {
        const RxTexture* mpTexture;
        uint32_t mWord;
    };
    size_t changes = 0;
    for (auto _ : state) {
        Pair cache[kSamplers] = {};
        changes = 0;
        for (int draw = 0; draw < kDraws; ++draw)
            for (int s = 0; s < kSamplers; ++s) {
                const RxTexture* texture = gTextures[draw * kSets / kDraws][s];
                const Pair pair{texture, texture->mSamplerState.mData};
                if (cache[s].mpTexture != pair.mpTexture || cache[s].mWord != pair.mWord) {
                    cache[s] = pair;
                    ++changes;
                }
            }
        benchmark::DoNotOptimize(cache);
    }
    state.counters["texture_calls"] = double(changes);
}
BENCHMARK(BM_PlainPairCompareBaseline);

} // namespace
