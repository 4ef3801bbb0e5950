#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

// Mixing, against plain code over the same values in the same run:
//   - AnimationMixer<float> with 4, 16 and 100 entries in one and in four priority groups, and
//     AnimationMixer<Transform> with 16, against hand-written normalised weighted sums per group layered by
//     lerp (slerp-free blends for rotations); no group is full, so every entry is evaluated;
//   - SortValues of 64 entries after every priority changed, against std::stable_sort of 64 (priority,
//     index) pairs refilled with the same new priorities;
//   - operation 48 in a 1024-byte buffer, and from the pool, then filling, BlendInto and ending, against
//     new/delete of an object of the same size that does the same.
// Counters: operator new calls, engine-heap bytes and scratch bytes left over by 1000 untimed mixes (all
// should be 0), and operator new calls of the sorts.

std::atomic<int64_t> gOperatorNewCalls{0};

namespace {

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
        return true;
    }();
    (void)started;
}

// ---- Mixing --------------------------------------------------------------------------------------------------

// One contribution: its group (0 highest), weight and value.
template <class T>
struct Contribution {
    int32_t mGroup;
    float mWeight;
    T mValue;
};

template <class T>
T RandomValue(std::mt19937& random);
template <>
float RandomValue<float>(std::mt19937& random) {
    return std::uniform_real_distribution<float>(-100.0f, 100.0f)(random);
}
template <>
Transform RandomValue<Transform>(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Quaternion rotation(unit(random), unit(random), unit(random), unit(random));
    rotation.Normalize();
    return Transform(rotation, Vector3(unit(random), unit(random), unit(random)) * 10.0f);
}

// A mixer of `count` constant values in `groups` priority groups, each played by its own controller, and
// the same contributions as plain records in list order.
template <class T>
struct MixFixture {
    std::vector<std::unique_ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<SingleValue<T>>> mValues;
    AnimationMixerBase* mpMixer = nullptr;
    std::vector<Contribution<T>> mPlain;
    int32_t mGroups;

    MixFixture(int32_t count, int32_t groups) : mGroups(groups) {
        StartUp();
        std::mt19937 random(uint32_t(count * 31 + groups));
        std::uniform_real_distribution<float> weight(0.1f, 0.9f);
        mpMixer = NewAnimationMixer(TypeDescriptionOf<T>());
        for (int32_t i = 0; i < count; ++i) {
            const int32_t group = i % groups;
            auto controller = std::make_unique<PlaybackController>();
            controller->SetPriority(100 - group);
            controller->SetContribution(weight(random));
            controller->SetActive(true);
            auto value = std::make_unique<SingleValue<T>>(RandomValue<T>(random));
            mpMixer->AddValue(controller.get(), value.get(), Handle<TransitionMap>(), nullptr, 0);
            mControllers.push_back(std::move(controller));
            mValues.push_back(std::move(value));
        }
        mpMixer->SortValues();
        // The plain records in the mixer's order.
        mpMixer->mActiveValues.ForEach([&](AnimationMixerValueInfo* entry) {
            const auto* value = static_cast<SingleValue<T>*>(entry->mpValue);
            mPlain.push_back({100 - entry->mpController->mPriority, entry->mpController->mContribution, value->mValue});
        });
    }
    ~MixFixture() { delete mpMixer; }
};

// Normalised weighted sums per group, layered from the lowest group up by weight over the largest.
float PlainMix(const std::vector<Contribution<float>>& plain, int32_t groups) {
    float groupValue[8] = {};
    float groupWeight[8] = {};
    float sum[8] = {};
    for (const Contribution<float>& c : plain) {
        groupValue[c.mGroup] += c.mValue * c.mWeight;
        sum[c.mGroup] += c.mWeight;
        groupWeight[c.mGroup] = std::max(groupWeight[c.mGroup], c.mWeight);
    }
    float largest = 0.0f;
    for (int32_t g = 0; g < groups; ++g) {
        groupValue[g] /= sum[g];
        largest = std::max(largest, groupWeight[g]);
    }
    float value = groupValue[groups - 1];
    for (int32_t g = groups - 2; g >= 0; --g) value += (groupValue[g] - value) * (groupWeight[g] / largest);
    return value;
}

Transform PlainMix(const std::vector<Contribution<Transform>>& plain, int32_t groups) {
    Transform groupValue[8];
    float groupWeight[8] = {};
    float sum[8] = {};
    for (int32_t g = 0; g < groups; ++g) groupValue[g] = Transform(Quaternion(0, 0, 0, 0), Vector3(0, 0, 0));
    for (const Contribution<Transform>& c : plain) {
        Transform& t = groupValue[c.mGroup];
        t.mTrans += c.mValue.mTrans * c.mWeight;
        Quaternion q = c.mValue.mRot * c.mWeight;
        if (t.mRot.Dot(q) < 0.0f) q = -q;
        t.mRot = t.mRot + q;
        sum[c.mGroup] += c.mWeight;
        groupWeight[c.mGroup] = std::max(groupWeight[c.mGroup], c.mWeight);
    }
    float largest = 0.0f;
    for (int32_t g = 0; g < groups; ++g) {
        groupValue[g].mTrans = groupValue[g].mTrans / sum[g];
        groupValue[g].mRot = groupValue[g].mRot * (1.0f / sum[g]);
        largest = std::max(largest, groupWeight[g]);
    }
    Transform value = groupValue[groups - 1];
    for (int32_t g = groups - 2; g >= 0; --g) {
        const float t = groupWeight[g] / largest;
        value.mTrans += (groupValue[g].mTrans - value.mTrans) * t;
        const Quaternion current = value.mRot.Dot(groupValue[g].mRot) >= 0.0f ? value.mRot : -value.mRot;
        value.mRot = (current + (groupValue[g].mRot - current) * t).Normalize();
    }
    value.mRot.Normalize();
    return value;
}

template <class T>
void MixerCompute(benchmark::State& state) {
    MixFixture<T> f(int32_t(state.range(0)), int32_t(state.range(1)));
    const float full = 1.0f;
    if (!ScratchStack::HasStack()) state.SkipWithError("no scratch stack");
    // Allocation is checked over untimed runs: the heap's tally takes a lock.
    const int64_t newBefore = gOperatorNewCalls.load();
    const int64_t heapBefore = EngineHeap::BytesInUse();
    const uint32_t scratchBefore = ScratchStack::Mark();
    for (int i = 0; i < 1000; ++i) {
        ComputedValue<T> result;
        f.mpMixer->ComputeValue(&result, nullptr, 0.0f, &full);
        benchmark::DoNotOptimize(result);
    }
    state.counters["operator_new_calls"] = double(gOperatorNewCalls.load() - newBefore);
    state.counters["engine_heap_bytes"] = double(EngineHeap::BytesInUse() - heapBefore);
    state.counters["scratch_left"] = double(ScratchStack::Mark() - scratchBefore);
    for (auto _ : state) {
        ComputedValue<T> result;
        f.mpMixer->ComputeValue(&result, nullptr, 0.0f, &full);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class T>
void PlainCompute(benchmark::State& state) {
    MixFixture<T> f(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        T value = PlainMix(f.mPlain, f.mGroups);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MixerFloat(benchmark::State& state) { MixerCompute<float>(state); }
void PlainFloat(benchmark::State& state) { PlainCompute<float>(state); }
void MixerTransform(benchmark::State& state) { MixerCompute<Transform>(state); }
void PlainTransform(benchmark::State& state) { PlainCompute<Transform>(state); }

// ---- Sorting ---------------------------------------------------------------------------------------------------

constexpr int32_t kSortEntries = 64;

// Two tables of new priorities, used in turn so that every priority changes each round.
std::vector<int32_t> PriorityTable(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int32_t> table;
    for (int32_t i = 0; i < kSortEntries; ++i) table.push_back(int32_t(random() % 16) * 2 + int32_t(seed & 1));
    return table;
}

void MixerSort(benchmark::State& state) {
    MixFixture<float> f(kSortEntries, 1);
    const std::vector<int32_t> tables[2] = {PriorityTable(2), PriorityTable(3)};
    int32_t round = 0;
    int64_t newCalls = 0;
    for (auto _ : state) {
        const int64_t newBefore = gOperatorNewCalls.load();
        const std::vector<int32_t>& table = tables[round++ & 1];
        for (int32_t i = 0; i < kSortEntries; ++i) f.mControllers[size_t(i)]->SetPriority(table[size_t(i)]);
        f.mpMixer->SortValues();
        benchmark::DoNotOptimize(f.mpMixer->mActiveValues.mpHead);
        newCalls += gOperatorNewCalls.load() - newBefore;
    }
    state.SetItemsProcessed(state.iterations() * kSortEntries);
    state.counters["operator_new_calls"] = double(newCalls);
}

void PlainSort(benchmark::State& state) {
    const std::vector<int32_t> tables[2] = {PriorityTable(2), PriorityTable(3)};
    std::vector<std::pair<int32_t, int32_t>> pairs(kSortEntries);
    int32_t round = 0;
    for (auto _ : state) {
        const std::vector<int32_t>& table = tables[round++ & 1];
        for (int32_t i = 0; i < kSortEntries; ++i) pairs[size_t(i)] = {table[size_t(i)], i};
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * kSortEntries);
}

// ---- Computed values --------------------------------------------------------------------------------------------

// The same work on an object of the same size made with new and ended with delete.
struct PlainComputed {
    virtual ~PlainComputed() = default;
    virtual void BlendInto(void* output, float factor) {
        float& out = *static_cast<float*>(output);
        out += (mValue - out) * (mContribution * factor);
    }
    float mValue = 0.0f;
    float mAdditiveValue = 0.0f;
    float mContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};
static_assert(sizeof(PlainComputed) == sizeof(ComputedValueDerived<float>));

void ComputedValueCycle(benchmark::State& state) {
    StartUp();
    const bool buffered = state.range(0) != 0;
    MetaClassDescription* type = TypeDescriptionOf<float>();
    const MetaOperationFn create = type->GetOperation(MetaOperation_NewComputedValue);
    alignas(16) unsigned char buffer[1024];
    float target = 0.0f;
    for (auto _ : state) {
        NewComputedValueParams params;
        if (buffered) {
            params.mpBuffer = buffer;
            params.mBufferSize = sizeof buffer;
        }
        create(nullptr, type, nullptr, &params);
        ComputedValueBase* value = params.mpResult;
        ComputedValue<float>& record = *static_cast<ComputedValue<float>*>(value->GetComputedValue());
        record.mValue = 1.0f;
        record.mContribution = 0.5f;
        value->BlendInto(&target, 1.0f);
        EndComputedValue(value, params.mpBuffer);
        benchmark::DoNotOptimize(target);
    }
}

void PlainComputedCycle(benchmark::State& state) {
    float target = 0.0f;
    for (auto _ : state) {
        PlainComputed* value = new PlainComputed();
        benchmark::DoNotOptimize(value);
        value->mValue = 1.0f;
        value->mContribution = 0.5f;
        value->BlendInto(&target, 1.0f);
        delete value;
        benchmark::DoNotOptimize(target);
    }
}

} // namespace

BENCHMARK(MixerFloat)->ArgsProduct({{4, 16, 100}, {1, 4}});
BENCHMARK(PlainFloat)->ArgsProduct({{4, 16, 100}, {1, 4}});
BENCHMARK(MixerTransform)->ArgsProduct({{16}, {1, 4}});
BENCHMARK(PlainTransform)->ArgsProduct({{16}, {1, 4}});
BENCHMARK(MixerSort);
BENCHMARK(PlainSort);
BENCHMARK(ComputedValueCycle)->Arg(1)->Arg(0);
BENCHMARK(PlainComputedCycle);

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
