#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Keyframe tracks of floats, against plain code over the same keys in the same run:
//   - evaluation of a 64- and a 10,000-key track of knots at 1e6 random times (ComputeValue: binary search
//     and the span's interpolation) against std::upper_bound over a plain array of times and a lerp;
//   - reading a 100,000-key track from a binary stream (its operation 74: the field-by-field reader for the
//     running layout) against a loop that reads the same fields from the same bytes into a plain array.
// Counters: operator new calls and engine-heap bytes left over per evaluation run (both should be 0), and the
// key capacity after a read (equal to the key count: one reservation).

std::atomic<int64_t> gOperatorNewCalls{0};


namespace {

constexpr int kTimes = 1000000;
constexpr int32_t kReadKeys = 100000;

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

struct EvalFixture {
    KeyframedValue<float> mTrack;
    std::vector<float> mKeyTimes;
    std::vector<float> mKeyValues;
    std::vector<float> mQueries;

    explicit EvalFixture(int32_t keys) {
        std::mt19937 random(keys);
        std::uniform_real_distribution<float> gap(0.01f, 0.2f);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        mTrack.mSamples.Reserve(keys);
        float time = 0.0f;
        for (int32_t i = 0; i < keys; ++i) {
            KeyframedSample<float>* key = mTrack.mSamples.AddElement();
            key->mTime = time;
            key->mValue = value(random);
            key->mTangentMode = eTangentKnot;
            mKeyTimes.push_back(time);
            mKeyValues.push_back(key->mValue);
            time += gap(random);
        }
        mTrack.RecomputeSamples();
        std::uniform_real_distribution<float> query(-1.0f, time + 1.0f);
        for (int i = 0; i < kTimes; ++i) mQueries.push_back(query(random));
    }
};

EvalFixture& Fixture(int32_t keys) {
    static EvalFixture* small = nullptr;
    static EvalFixture* large = nullptr;
    EvalFixture*& slot = keys <= 64 ? small : large;
    if (!slot) slot = new EvalFixture(keys);
    return *slot;
}

void TrackEvaluate(benchmark::State& state) {
    StartUp();
    EvalFixture& f = Fixture(int32_t(state.range(0)));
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
    StartUp();
    EvalFixture& f = Fixture(int32_t(state.range(0)));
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

const Ptr<DataStream>& StoredTrack() {
    static Ptr<DataStream> file = [] {
        StartUp();
        KeyframedValue<float> track;
        track.mSamples.Reserve(kReadKeys);
        for (int32_t i = 0; i < kReadKeys; ++i) {
            KeyframedSample<float>* key = track.mSamples.AddElement();
            key->mTime = float(i) * 0.033f;
            key->mValue = float(i % 97);
            key->mTangentMode = eTangentKnot;
        }
        MetaStream stream;
        stream.OpenForWrite(ResourceAddress(Symbol("bench.track")), nullptr);
        MetaClassDescription* type = TypeDescriptionOf<KeyframedValue<float>>();
        MetaPerformOperation(&track, type, nullptr, MetaOperation_StreamMembers, &stream);
        Ptr<DataStream> out;
        stream.CloseToStream(&out);
        return out;
    }();
    return file;
}

void TrackRead(benchmark::State& state) {
    const Ptr<DataStream>& file = StoredTrack();
    MetaClassDescription* type = TypeDescriptionOf<KeyframedValue<float>>();
    int32_t capacity = 0;
    for (auto _ : state) {
        MetaStream stream;
        stream.Open(file, eMetaStream_Read, nullptr);
        KeyframedValue<float> track;
        if (MetaPerformOperation(&track, type, nullptr, MetaOperation_StreamMembers, &stream) != eMetaOp_Succeed)
            state.SkipWithError("the track did not read");
        capacity = track.mSamples.mCapacity;
        benchmark::DoNotOptimize(track.mSamples.mpStorage);
    }
    state.SetItemsProcessed(state.iterations() * kReadKeys);
    state.counters["key_capacity"] = double(capacity);
}

// The same stream calls over the same bytes, into a plain array that is allocated once per read.
void PlainRead(benchmark::State& state) {
    const Ptr<DataStream>& file = StoredTrack();
    struct Key {
        float mTime;
        bool mbInterpolate;
        int32_t mMode;
        float mValue;
    };
    for (auto _ : state) {
        MetaStream stream;
        stream.Open(file, eMetaStream_Read, nullptr);
        uint32_t word = 0;
        uint64_t name = 0;
        int32_t flags = 0, count = 0;
        float bound = 0.0f;
        stream.ValueU32(&word);
        stream.ValueU32(&word);
        stream.ValueU64(&name);
        stream.Value32(&flags);
        stream.ValueFloat(&bound);
        stream.ValueFloat(&bound);
        stream.ValueU32(&word);
        stream.Value32(&count);
        std::vector<Key> keys(size_t(std::max(count, 0)));
        for (Key& key : keys) {
            stream.ValueFloat(&key.mTime);
            stream.ValueBool(&key.mbInterpolate);
            stream.Value32(&key.mMode);
            stream.ValueFloat(&key.mValue);
        }
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kReadKeys);
}

} // namespace

BENCHMARK(TrackEvaluate)->Arg(64)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainEvaluate)->Arg(64)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TrackRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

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
