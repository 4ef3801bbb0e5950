// The vertex-sample arithmetic over 50,000 vertices (AddScaled, Lerp, Normalize) against memcpy of the same
// bytes: the blends of a morphing mesh should cost about what moving its samples costs.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RxVertexSampleData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kVertices = 50000;

void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        return true;
    }();
    (void)started;
}

// Returns null when the block cannot be created or resized. Resizing comes before GetFloats
// because the loop writes three floats for each vertex.
Ptr<RxVertexSampleDataBase> Samples(float phase) {
    Ptr<RxVertexSampleDataBase> block(RxVertexSampleDataBase::Create(&RxHeapAllocator::sInstance));
    if (!block || !block->Resize(kVertices)) return nullptr;
    float* f = block->GetFloats();
    for (int32_t i = 0; i < kVertices * 3; ++i) f[i] = std::sin(phase + 0.001f * float(i));
    return block;
}

struct Blocks {
    // The comma operator runs StartUp before the first block is allocated. This relies on mTarget
    // being declared ahead of mSource, because members are initialised in declaration order.
    Blocks() : mTarget((StartUp(), Samples(0.0f))), mSource(Samples(1.0f)) {}
    Ptr<RxVertexSampleDataBase> mTarget;
    Ptr<RxVertexSampleDataBase> mSource;
};

// One pair of blocks serves all the benchmarks here, so what one leaves in mTarget is the input of
// the next.
Blocks& Shared() {
    static Blocks blocks;
    return blocks;
}

void SetBytes(benchmark::State& state) {
    // Twelve bytes are three floats, so an iteration counts as 50,000 * 12 = 600,000 bytes, the
    // size of one block.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVertices) * 12);
}

void BM_VertexAddScaled(benchmark::State& state) {
    Blocks& b = Shared();
    for (auto _ : state) {
        b.mTarget->AddScaled(*b.mSource, 1e-3f, 0);
        // Makes the compiler treat the written samples as observed, so the work is not dropped.
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_VertexLerp(benchmark::State& state) {
    Blocks& b = Shared();
    for (auto _ : state) {
        b.mTarget->Lerp(*b.mSource, 0.25f, 0);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_VertexNormalize(benchmark::State& state) {
    Blocks& b = Shared();
    for (auto _ : state) {
        b.mTarget->Normalize();
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// Baseline: the same bytes copied.
void BM_VertexMemcpyBaseline(benchmark::State& state) {
    Blocks& b = Shared();
    for (auto _ : state) {
        std::memcpy(b.mTarget->mpSamples, b.mSource->mpSamples, size_t(kVertices) * 12u);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

} // namespace

// Registered first, so in the default order the copy leaves mTarget equal to mSource before the
// arithmetic starts.
BENCHMARK(BM_VertexMemcpyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexAddScaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexLerp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexNormalize)->Unit(benchmark::kMicrosecond);
