// A frame of trigger tests: 50 triggers and 1,000 selectable agents in one scene, none entering or leaving
// (the usual frame), against BoxesOverlap over plain arrays of the same boxes and world transforms. The
// difference is what the walk of the selectable list, the scene and visibility checks, the inside lists and
// the node transforms cost.
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTriggers = 50;
constexpr int kSelectables = 1000;

const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

// Agents scattered over a 60 x 60 yard at random turns; each gets a box, the triggers a trigger too.
struct Yard {
    std::unique_ptr<Scene> scene;
    std::vector<Ptr<Agent>> agents; // the triggers first
    Yard() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        testsupport::InstallMetaCore();
        scene = std::make_unique<Scene>();
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> place(-30.0f, 30.0f);
        std::uniform_real_distribution<float> turn(-3.14159f, 3.14159f);
        for (int i = 0; i < kTriggers + kSelectables; ++i) {
            Ptr<Agent> agent;
            Agent::Create(agent, String(("agent_" + std::to_string(i)).c_str()), scene.get());
            Transform local;
            local.mTrans = Vector3(place(rng), 0.0f, place(rng));
            const float half = turn(rng) * 0.5f;
            local.mRot = Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
            agent->GetNode()->SetLocalTransform(local);
            auto* box = static_cast<Selectable*>(TypeDescriptionOf<Selectable>()->New());
            box->SetAgent(agent.Get());
            const bool trigger = i < kTriggers;
            box->mBoundingBox.mMin = trigger ? Vector3(-2.0f, 0.0f, -2.0f) : Vector3(-0.5f, 0.0f, -0.5f);
            box->mBoundingBox.mMax = trigger ? Vector3(2.0f, 1.0f, 2.0f) : Vector3(0.5f, 1.8f, 0.5f);
            if (trigger) box->SetGameSelectable(false);
            agent->GetNode()->AddObjData(box, TypeDescriptionOf<Selectable>(), Symbol());
            if (trigger) {
                auto* t = static_cast<Trigger*>(TypeDescriptionOf<Trigger>()->New());
                t->SetAgent(agent.Get());
                agent->GetNode()->AddObjData(t, TypeDescriptionOf<Trigger>(), Symbol());
            }
            agents.push_back(agent);
        }
        // The first update finds who stands inside; later ones see no change.
        Trigger::UpdateAll();
    }
};

Yard& TheYard() {
    static Yard* yard = new Yard();
    return *yard;
}

void BM_TriggerUpdateAll(benchmark::State& st) {
    Yard& yard = TheYard();
    size_t inside = 0;
    for (Trigger* t = Trigger::GetHead(); t; t = t->GetNext()) inside += t->GetInside().size();
    for (auto _ : st) Trigger::UpdateAll();
    st.counters["inside"] = double(inside);
    st.SetItemsProcessed(st.iterations() * kTriggers * (kTriggers + kSelectables - 1));
    benchmark::DoNotOptimize(yard.agents.size());
}
BENCHMARK(BM_TriggerUpdateAll)->Unit(benchmark::kMicrosecond);

// The plain baseline: the same boxes and world transforms in arrays, each trigger against every other box.
void BM_PlainBoxesOverlap(benchmark::State& st) {
    Yard& yard = TheYard();
    std::vector<BoundingBox> boxes;
    std::vector<Transform> transforms;
    for (const Ptr<Agent>& agent : yard.agents) {
        boxes.push_back(Selectable::GetAgentSelectable(agent.Get())->GetBoundingBox());
        transforms.push_back(agent->GetNode()->GetGlobalTransform());
    }
    const size_t count = boxes.size();
    for (auto _ : st) {
        int overlaps = 0;
        for (size_t t = 0; t < size_t(kTriggers); ++t)
            for (size_t s = 0; s < count; ++s)
                if (s != t && BoxesOverlap(boxes[t], transforms[t], boxes[s], transforms[s])) ++overlaps;
        benchmark::DoNotOptimize(overlaps);
    }
    st.SetItemsProcessed(st.iterations() * kTriggers * (kTriggers + kSelectables - 1));
}
BENCHMARK(BM_PlainBoxesOverlap)->Unit(benchmark::kMicrosecond);

} // namespace
