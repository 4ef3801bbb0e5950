// Light selection: 1,000 objects each choosing from a group of 64 point lights, against a plain loop that
// computes the same scores into an array and keeps the best four with a partial sort; and one light of that
// group moving, against a plain loop setting one flag per object (in one packed array, and in 1,000 objects that
// live apart as the selections do). The first move marks the 1,000 selections; the moves after it, with no
// selection made in between, find them marked and walk none, so this measures a light told again. The
// selection counts the heap allocations it makes once warm ("allocs" per iteration: the goal is 0).
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/scene/Scene.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

std::atomic<int64_t> gAllocations{0};

} // namespace

// Every allocation of the program is counted; the pairs below stay on malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kLights = 64;
constexpr int kObjects = 1000;

struct Yard {
    std::unique_ptr<Scene> scene;
    LightGroup* group = nullptr;
    std::vector<std::unique_ptr<LightInstance>> lights;
    std::vector<std::unique_ptr<LightGroupInstance>> objects;
    std::vector<Transform> places;

    Yard() {
        ScratchStack::InitDefault();
        LockedHeap::Create();
        testsupport::InstallMetaCore();
        scene = std::make_unique<Scene>();
        group = scene->GetLightGroup(Symbol("yard"), true);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> place(-30.0f, 30.0f);
        std::uniform_real_distribution<float> unit(0.2f, 1.0f);
        for (int i = 0; i < kLights; ++i) {
            auto light = std::make_unique<LightInstance>(scene.get());
            light->mLightType.mLightType = LightType::ePoint;
            light->mColor = Color(unit(rng), unit(rng), unit(rng), 1.0f);
            light->mDimmer = 1.0f;
            light->mIntensity = unit(rng) * 2.0f;
            light->minDistance = 1.0f;
            light->mMaxDistance = 25.0f;
            light->cachedWorldTransform.mTrans = Vector3(place(rng), 2.0f, place(rng));
            light->transformStale = false;
            light->mGroups.insert(Symbol("yard"));
            light->UpdateEffectiveColor();
            group->AddLight(light.get());
            lights.push_back(std::move(light));
        }
        for (int i = 0; i < kObjects; ++i) {
            auto object = std::make_unique<LightGroupInstance>();
            object->boundingSphere.mRadius = 1.0f;
            object->SetGroup(group);
            objects.push_back(std::move(object));
            Transform at;
            at.mTrans = Vector3(place(rng), 0.0f, place(rng));
            places.push_back(at);
        }
    }
};

Yard& TheYard() {
    static Yard* yard = new Yard();
    return *yard;
}

void BM_SelectLights(benchmark::State& st) {
    Yard& yard = TheYard();
    for (int i = 0; i < kObjects; ++i) yard.objects[i]->SelectLights(yard.group, yard.places[i], 1.0f);
    int64_t allocations = 0;
    for (auto _ : st) {
        const int64_t before = gAllocations.load(std::memory_order_relaxed);
        for (int i = 0; i < kObjects; ++i) yard.objects[i]->SelectLights(yard.group, yard.places[i], 1.0f);
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(yard.objects[0]->slots[0].light);
    }
    st.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SelectLights)->Unit(benchmark::kMicrosecond);

// The same scores in a plain array and the best four by a partial sort.
void BM_SelectLightsPlainBaseline(benchmark::State& st) {
    Yard& yard = TheYard();
    struct Scored {
        LightInstance* light;
        float score;
    };
    std::vector<Scored> scored;
    scored.reserve(kLights);
    for (auto _ : st) {
        for (int i = 0; i < kObjects; ++i) {
            scored.clear();
            const Vector3 centre = yard.places[i].mTrans;
            for (const auto& light : yard.lights) {
                const float d = (light->cachedWorldTransform.mTrans - centre).Length();
                if (d - 1.0f > light->mMaxDistance) continue;
                const Color& c = light->mColor;
                const float brightness = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light->mIntensity * light->mDimmer;
                scored.push_back({light.get(), LightGroup::PointScore(*light, d, 1.0f, brightness)});
            }
            const size_t keep = std::min<size_t>(4, scored.size());
            std::partial_sort(scored.begin(), scored.begin() + keep, scored.end(),
                              [](const Scored& a, const Scored& b) { return a.score > b.score; });
            benchmark::DoNotOptimize(scored.data());
        }
    }
}
BENCHMARK(BM_SelectLightsPlainBaseline)->Unit(benchmark::kMicrosecond);

void BM_MoveOneLightOfAGroup(benchmark::State& st) {
    Yard& yard = TheYard();
    LightInstance* light = yard.lights[0].get();
    for (auto _ : st) {
        light->NodeChanged(nullptr);
        benchmark::DoNotOptimize(yard.objects[0]->needsSelection);
    }
}
BENCHMARK(BM_MoveOneLightOfAGroup)->Unit(benchmark::kMicrosecond);

void BM_MoveOneLightPlainBaseline(benchmark::State& st) {
    std::vector<uint8_t> flags(kObjects, 0);
    for (auto _ : st) {
        for (uint8_t& flag : flags) flag = 1;
        benchmark::DoNotOptimize(flags.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MoveOneLightPlainBaseline)->Unit(benchmark::kMicrosecond);

// One flag in each of 1,000 objects that live apart, as the selections do (each its own allocation of the same
// size, reached through a list): the walk a change cannot avoid, since every object must select again.
void BM_MoveOneLightObjectsBaseline(benchmark::State& st) {
    struct Record {
        Record* next = nullptr;
        uint8_t body[sizeof(LightGroupInstance) - sizeof(Record*) - 1];
        bool flag = false;
    };
    std::vector<std::unique_ptr<Record>> records;
    Record* head = nullptr;
    for (int i = 0; i < kObjects; ++i) {
        records.push_back(std::make_unique<Record>());
        records.back()->next = head;
        head = records.back().get();
    }
    for (auto _ : st) {
        for (Record* r = head; r; r = r->next) r->flag = true;
        benchmark::DoNotOptimize(head);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MoveOneLightObjectsBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
