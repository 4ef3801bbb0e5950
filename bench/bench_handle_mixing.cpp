#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/app/EngineHandleTypes.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/animation/PackedSingleValues.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

// Handle mixing and packed constants, against plain code over the same data in the same run:
//   - AnimationMixer<Handle<Scene>> with 1, 4 and 16 entries in up to four priority groups (no group full,
//     so every entry is evaluated), against a hand-written loop that evaluates the same entries into handle
//     copies and keeps the highest contributing one (the same reference counting);
//   - operation 7 and delete of 10,000 handle mixers, against new/delete of 10,000 objects of that size;
//   - reading 100,000 packed SingleVector3Value words through the value's stream operation, against a loop
//     decoding the same words from the same bytes.
// Counters: operator new calls and engine-heap bytes left over by 1000 untimed mixes (both should be 0).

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
        InstallProgramTypeRegistration();
        RegisterHandleTypes();
        RegisterMixerOperations();
        RegisterHandleMixers();
        RegisterComputedValueOperations();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        return true;
    }();
    (void)started;
}

using SceneHandle = Handle<Scene>;

template <class Fn>
Ptr<DataStream> WriteStream(Fn fn) {
    MetaStream s;
    if (!s.OpenForWrite(ResourceAddress(Symbol("bench.values")), nullptr) || !fn(s)) return nullptr;
    Ptr<DataStream> file;
    s.CloseToStream(&file);
    return file;
}

template <class Fn>
bool ReadStream(const Ptr<DataStream>& file, Fn fn) {
    MetaStream s;
    return file && s.Open(file, eMetaStream_Read, nullptr) && fn(s);
}

// ---- Handle mixing ---------------------------------------------------------------------------------------------

// A mixer of `count` constant handles in up to four priority groups, each played by its own controller,
// and the same entries as plain records in the mixer's order.
struct HandleMixFixture {
    struct Plain {
        int32_t mPriority;
        float mWeight;
        const SingleValue<SceneHandle>* mpValue;
    };

    std::vector<std::unique_ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<SingleValue<SceneHandle>>> mValues;
    AnimationMixerBase* mpMixer = nullptr;
    std::vector<Plain> mPlain;

    explicit HandleMixFixture(int32_t count) {
        StartUp();
        std::mt19937 random{uint32_t(count)};
        std::uniform_real_distribution<float> weight(0.1f, 0.9f);
        mpMixer = NewAnimationMixer(TypeDescriptionOf<SceneHandle>());
        for (int32_t i = 0; i < count; ++i) {
            auto controller = std::make_unique<PlaybackController>();
            controller->SetPriority(100 - i % 4);
            controller->SetContribution(weight(random));
            controller->SetActive(true);
            const std::string name = "scene_" + std::to_string(i) + ".scene";
            auto value = std::make_unique<SingleValue<SceneHandle>>(SceneHandle(name.c_str()));
            mpMixer->AddValue(controller.get(), value.get(), Handle<TransitionMap>(), nullptr, 0);
            mControllers.push_back(std::move(controller));
            mValues.push_back(std::move(value));
        }
        mpMixer->SortValues();
        mpMixer->mActiveValues.ForEach([&](AnimationMixerValueInfo* entry) {
            mPlain.push_back({entry->mpController->mPriority, entry->mpController->mContribution,
                              static_cast<const SingleValue<SceneHandle>*>(entry->mpValue)});
        });
    }
    ~HandleMixFixture() { delete mpMixer; }
};

// The highest priority with a counted entry gives its last entry's handle; the weight is the largest seen.
SceneHandle PlainPick(const std::vector<HandleMixFixture::Plain>& plain, float& weight) {
    SceneHandle best;
    int32_t bestPriority = 0;
    bool found = false;
    weight = 0.0f;
    for (const HandleMixFixture::Plain& p : plain) {
        SceneHandle candidate = p.mpValue->mValue; // the entry's evaluation: one reference
        if (p.mWeight <= 1e-5f) continue;
        weight = std::max(weight, p.mWeight);
        if (!found || p.mPriority == bestPriority) {
            best = candidate;
            bestPriority = p.mPriority;
            found = true;
        }
    }
    return best;
}

void HandleMixer(benchmark::State& state) {
    HandleMixFixture f(int32_t(state.range(0)));
    const float full = 1.0f;
    if (!ScratchStack::HasStack()) state.SkipWithError("no scratch stack");
    const int64_t newBefore = gOperatorNewCalls.load();
    const int64_t heapBefore = EngineHeap::BytesInUse();
    for (int i = 0; i < 1000; ++i) {
        ComputedValue<SceneHandle> result;
        f.mpMixer->ComputeValue(&result, nullptr, 0.0f, &full);
        benchmark::DoNotOptimize(result);
    }
    state.counters["operator_new_calls"] = double(gOperatorNewCalls.load() - newBefore);
    state.counters["engine_heap_bytes"] = double(EngineHeap::BytesInUse() - heapBefore);
    for (auto _ : state) {
        ComputedValue<SceneHandle> result;
        f.mpMixer->ComputeValue(&result, nullptr, 0.0f, &full);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PlainHandlePick(benchmark::State& state) {
    HandleMixFixture f(int32_t(state.range(0)));
    for (auto _ : state) {
        float weight = 0.0f;
        SceneHandle result = PlainPick(f.mPlain, weight);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(weight);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Creating and deleting mixers -------------------------------------------------------------------------------

constexpr int32_t kMixers = 10000;

void HandleMixerCreateDelete(benchmark::State& state) {
    StartUp();
    MetaClassDescription* type = TypeDescriptionOf<SceneHandle>();
    const MetaOperationFn create = type->GetOperation(MetaOperation_NewAnimationMixer);
    std::vector<AnimationMixerBase*> mixers(kMixers);
    for (auto _ : state) {
        for (AnimationMixerBase*& mixer : mixers) {
            NewAnimationMixerParams params;
            create(nullptr, type, nullptr, &params);
            mixer = params.mpMixer;
        }
        benchmark::DoNotOptimize(mixers.data());
        for (AnimationMixerBase* mixer : mixers) delete mixer;
    }
    state.SetItemsProcessed(state.iterations() * kMixers);
}

// An object of a mixer's size with a virtual destructor, made with new.
struct PlainMixerSized {
    virtual ~PlainMixerSized() = default;
    unsigned char mBytes[sizeof(AnimationMixerBase) - sizeof(void*)] = {};
};
static_assert(sizeof(PlainMixerSized) == sizeof(AnimationMixerBase));

void PlainNewDelete(benchmark::State& state) {
    std::vector<PlainMixerSized*> objects(kMixers);
    for (auto _ : state) {
        for (PlainMixerSized*& object : objects) object = new PlainMixerSized();
        benchmark::DoNotOptimize(objects.data());
        for (PlainMixerSized* object : objects) delete object;
    }
    state.SetItemsProcessed(state.iterations() * kMixers);
}

// ---- Packed constants --------------------------------------------------------------------------------------------

constexpr int32_t kWords = 100000;

std::vector<uint32_t> PackedWords() {
    std::mt19937 random{7u};
    std::vector<uint32_t> words;
    for (int32_t i = 0; i < kWords; ++i) {
        uint32_t word = uint32_t(random());
        if (word == 0xFFFFFFFFu) word = 0;
        words.push_back(word);
    }
    return words;
}

void PackedVectorRead(benchmark::State& state) {
    StartUp();
    std::vector<uint32_t> words = PackedWords();
    const Ptr<DataStream> file = WriteStream([&](MetaStream& s) {
        for (uint32_t& word : words)
            if (!s.ValueU32(&word)) return false;
        return true;
    });
    MetaClassDescription* type = TypeDescriptionOf<SingleVector3Value>();
    const MetaOperationFn read = type->GetOperation(MetaOperation_StreamMembers);
    SingleVector3Value value;
    for (auto _ : state) {
        const bool ok = ReadStream(file, [&](MetaStream& s) {
            for (int32_t i = 0; i < kWords; ++i) {
                if (read(&value, type, nullptr, &s) != eMetaOp_Succeed) return false;
                benchmark::DoNotOptimize(value.mValue);
            }
            return true;
        });
        if (!ok) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}

void PlainPackedDecode(benchmark::State& state) {
    std::vector<uint8_t> words(size_t(kWords) * 4);
    const std::vector<uint32_t> values = PackedWords();
    std::memcpy(words.data(), values.data(), words.size());
    static constexpr float kScales[4] = {1.0f, 1.5f, 2.0f, 0.0f};
    Vector3 value;
    for (auto _ : state) {
        for (int32_t i = 0; i < kWords; ++i) {
            uint32_t word;
            std::memcpy(&word, words.data() + size_t(i) * 4, 4);
            const float s = kScales[word >> 30];
            const float step = 2.0f * s / 1023.0f;
            value.x = std::clamp(-s + float(word & 0x3FF) * step, -s, s);
            value.y = std::clamp(-s + float((word >> 10) & 0x3FF) * step, -s, s);
            value.z = std::clamp(-s + float((word >> 20) & 0x3FF) * step, -s, s);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}

} // namespace

BENCHMARK(HandleMixer)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(PlainHandlePick)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(HandleMixerCreateDelete);
BENCHMARK(PlainNewDelete);
BENCHMARK(PackedVectorRead);
BENCHMARK(PlainPackedDecode);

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
