#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

// Compressed float tracks, against plain code over the same keys in the same run:
//   - evaluation of a 64- and a 65,535-key track of knots at 1e6 random times (ComputeValue: bisection, the
//     tangent codes and the lerp) against std::upper_bound over plain arrays and a lerp;
//   - ReadKeys of a 65,535-key track from a binary stream into a load arena against a memcpy of the same bytes.
// Counters: operator new calls and engine-heap bytes left over per run (both should be 0).

std::atomic<int64_t> gOperatorNewCalls{0};

namespace {

constexpr int kTimes = 1000000;
constexpr uint32_t kMaxKeys = 65535;

void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        RegisterAnimatedValueTypes();
        return true;
    }();
    (void)started;
}

// The stored form of a track: key count, per key value and time, all knots.
Ptr<DataStream> StoredTrack(const std::vector<float>& times, const std::vector<float>& values) {
    MetaStream stream;
    stream.OpenForWrite(ResourceAddress(Symbol("bench.keys")), nullptr);
    uint16_t n = uint16_t(times.size());
    stream.ValueU16(&n);
    for (size_t i = 0; i < times.size(); ++i) {
        float v = values[i], t = times[i];
        stream.ValueFloat(&v);
        stream.ValueFloat(&t);
    }
    std::vector<uint8_t> codes((times.size() + 3) / 4, 0x55);
    stream.RawBytes(codes.data(), uint32_t(codes.size()));
    Ptr<DataStream> out;
    stream.CloseToStream(&out);
    return out;
}

// A track read once from its stored form, the arena it lives in, and the plain arrays of its keys.
struct Fixture {
    std::vector<float> mKeyTimes;
    std::vector<float> mKeyValues;
    std::vector<float> mQueries;
    Ptr<DataStream> mFile;
    uint32_t mArenaSize = 0;
    uint8_t* mpArena = nullptr;
    CompressedKeys<float> mTrack;

    explicit Fixture(uint32_t keys) {
        StartUp();
        std::mt19937 random(keys);
        std::uniform_real_distribution<float> gap(0.01f, 0.2f);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        float time = 0.0f;
        for (uint32_t i = 0; i < keys; ++i) {
            mKeyTimes.push_back(time);
            mKeyValues.push_back(value(random));
            time += gap(random);
        }
        std::uniform_real_distribution<float> query(-1.0f, time + 1.0f);
        for (int i = 0; i < kTimes; ++i) mQueries.push_back(query(random));
        mFile = StoredTrack(mKeyTimes, mKeyValues);
        mArenaSize = keys * 8 + keys / 4 + 64;
        mpArena = AnimationLoadContext::AllocateArena(mArenaSize);
        MetaStream stream;
        stream.Open(mFile, eMetaStream_Read, nullptr);
        AnimationLoadContext context;
        context.mpStream = &stream;
        context.mpArena = mpArena;
        context.mArenaSize = mArenaSize;
        mTrack.ReadKeys(context, 0);
    }
};

Fixture& FixtureOf(uint32_t keys) {
    static Fixture* small = nullptr;
    static Fixture* large = nullptr;
    Fixture*& slot = keys <= 64 ? small : large;
    if (!slot) slot = new Fixture(keys);
    return *slot;
}

void CompressedEvaluate(benchmark::State& state) {
    Fixture& f = FixtureOf(uint32_t(state.range(0)));
    if (f.mTrack.GetNumKeys() != int32_t(state.range(0))) state.SkipWithError("the track did not read");
    const float full = 1.0f;
    int64_t newCalls = 0;
    int64_t heapBytes = 0;
    for (auto _ : state) {
        const int64_t newBefore = gOperatorNewCalls.load();
        const int64_t heapBefore = EngineHeap::BytesInUse();
        float sum = 0.0f;
        ComputedValue<float> result;
        for (float t : f.mQueries) {
            f.mTrack.ComputeValue(&result, nullptr, t, &full);
            sum += result.mValue;
        }
        benchmark::DoNotOptimize(sum);
        newCalls += gOperatorNewCalls.load() - newBefore;
        heapBytes += EngineHeap::BytesInUse() - heapBefore;
    }
    state.SetItemsProcessed(state.iterations() * kTimes);
    state.counters["operator_new_calls"] = double(newCalls);
    state.counters["engine_heap_bytes"] = double(heapBytes);
}

// The same keys as two plain arrays: the first time above t, then a lerp with a division per query.
void PlainEvaluate(benchmark::State& state) {
    Fixture& f = FixtureOf(uint32_t(state.range(0)));
    const std::vector<float>& times = f.mKeyTimes;
    const std::vector<float>& values = f.mKeyValues;
    for (auto _ : state) {
        float sum = 0.0f;
        for (float t : f.mQueries) {
            const auto it = std::upper_bound(times.begin(), times.end(), t);
            float v;
            if (it == times.begin()) {
                v = values.front();
            } else if (it == times.end()) {
                v = values.back();
            } else {
                const size_t hi = size_t(it - times.begin());
                const float u = (t - times[hi - 1]) / (times[hi] - times[hi - 1]);
                v = values[hi - 1] + u * (values[hi] - values[hi - 1]);
            }
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTimes);
}

// ---- Reading ------------------------------------------------------------------------------------------------

void CompressedRead(benchmark::State& state) {
    Fixture& f = FixtureOf(kMaxKeys);
    int64_t newCalls = 0;
    int64_t heapBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MetaStream stream;
        stream.Open(f.mFile, eMetaStream_Read, nullptr);
        AnimationLoadContext context;
        context.mpStream = &stream;
        context.mpArena = f.mpArena;
        context.mArenaSize = f.mArenaSize;
        CompressedKeys<float> track;
        const int64_t newBefore = gOperatorNewCalls.load();
        const int64_t heapBefore = EngineHeap::BytesInUse();
        state.ResumeTiming();
        if (track.ReadKeys(context, 0) != eMetaOp_Succeed) state.SkipWithError("the track did not read");
        benchmark::DoNotOptimize(track.mpTimes);
        newCalls += gOperatorNewCalls.load() - newBefore;
        heapBytes += EngineHeap::BytesInUse() - heapBefore;
    }
    state.SetItemsProcessed(state.iterations() * kMaxKeys);
    state.SetBytesProcessed(state.iterations() * int64_t(f.mFile->GetSize()));
    state.counters["operator_new_calls"] = double(newCalls);
    state.counters["engine_heap_bytes"] = double(heapBytes);
}

// The track's bytes copied once into the arena.
void PlainCopy(benchmark::State& state) {
    Fixture& f = FixtureOf(kMaxKeys);
    MetaStream stream;
    stream.Open(f.mFile, eMetaStream_Read, nullptr);
    std::vector<uint8_t> bytes(size_t(stream.StreamSize()));
    stream.RawBytes(bytes.data(), uint32_t(bytes.size()));
    for (auto _ : state) {
        std::memcpy(f.mpArena, bytes.data(), std::min<size_t>(bytes.size(), f.mArenaSize));
        benchmark::DoNotOptimize(f.mpArena);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMaxKeys);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(CompressedEvaluate)->Arg(64)->Arg(kMaxKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainEvaluate)->Arg(64)->Arg(kMaxKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressedRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

// Counting replacements of the global allocation functions, defined after every use in this file.
void* operator new(std::size_t size) {
    gOperatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// g++ pairs these frees with the operator new calls it inlines them into, and takes them for mismatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
