// Footstep detection: the Footsteps2 module of 100 walking agents, two feet each, updated a frame at a time (each
// foot's world transform brought up to date, taken into its agent's frame and tested against the step heights),
// beside the same transforms and height tests over plain arrays. The feet rise and fall over a cycle of eight
// frames, so every foot lands once a cycle; no sound system runs, so a landing costs only its detection and the
// bank look-up. Reported per frame of all 100 agents.
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kAgents = 100;
constexpr int kCycle = 8;
// A foot's height at each frame of the cycle: above the max height at the middle, on the floor at the end.
constexpr std::array<float, kCycle> kHeights = {0.0f, 0.04f, 0.09f, 0.15f, 0.12f, 0.06f, 0.02f, 0.0f};

// A scene of walkers inheriting the Footsteps2 module's set, each with a left and a right foot node.
struct Walkers {
    Walkers() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        RemoveProgramTypeRegistration();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == Footsteps2::kModuleFile) Footsteps2::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();
        FrameClock::Get().SetFixedStep(1.0f / 30.0f);
        FrameClock::Get().UpdateFrameTime(false);

        scene.mName = "road";
        const Handle<PropertySet> moduleSet{String(Footsteps2::kModuleFile)};
        for (int i = 0; i < kAgents; ++i) {
            Scene::AgentInfo* info =
                scene.AddAgentInfo(String(("walker " + std::to_string(i)).c_str()), Handle<PropertySet>());
            info->mAgentSceneProps.AddParent(moduleSet, true, true, false, false);
        }
        scene.Open();
        DCArray<Symbol> footNames;
        footNames.Push(Symbol("foot_l"));
        footNames.Push(Symbol("foot_r"));
        for (int i = 0; i < kAgents; ++i) {
            Agent* agent = Agent::FindAgent(Symbol(("walker " + std::to_string(i)).c_str()));
            Node* body = agent->GetNode();
            // Spread out and turned, so the way into the agent's frame is a real rotation.
            body->mLocalXform.mTrans = Vector3(float(i % 10) * 2.0f, 0.0f, float(i / 10) * 2.0f);
            body->mLocalXform.mRot = Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f);
            body->Invalidate();
            for (const char* name : {"foot_l", "foot_r"}) {
                Ptr<Node> foot;
                Node::Create(foot);
                foot->mName = Symbol(name);
                foot->mpAgent = body->mpAgent;
                foot->AttachTo(body);
                feet.push_back(foot);
            }
            agent->GetAgentProps()->SetKeyValue<DCArray<Symbol>>(Symbol("Footsteps2 - Foot Nodes"), footNames, true);
            modules.push_back(body->FindObjData<Footsteps2>(Symbol()));
        }
        PropertySet::FlushPendingCallbacks();
    }

    Scene scene;
    std::vector<Ptr<Node>> feet;
    std::vector<Footsteps2*> modules;
};

Walkers& TheWalkers() {
    static Walkers* walkers = new Walkers();
    return *walkers;
}

void PerFrame(benchmark::State& state, int64_t landings) {
    state.SetItemsProcessed(state.iterations() * kAgents * 2);
    state.counters["landings"] = double(landings);
}

void BM_Footsteps2Update(benchmark::State& state) {
    Walkers& walkers = TheWalkers();
    for (Footsteps2* module : walkers.modules)
        if (!module || module->mFootMonitors.size() != 2) {
            state.SkipWithError("the feet were not found");
            return;
        }
    int frame = 0;
    int64_t landings = 0;
    for (auto _ : state) {
        // The left foot half a cycle after the right one.
        for (size_t f = 0; f < walkers.feet.size(); ++f) {
            Node* foot = walkers.feet[f].Get();
            foot->mLocalXform.mTrans =
                Vector3(f % 2 ? -0.1f : 0.1f, kHeights[size_t(frame + int(f % 2) * kCycle / 2) % kCycle], 0.0f);
            foot->Invalidate();
        }
        for (Footsteps2* module : walkers.modules) module->Update();
        frame = (frame + 1) % kCycle;
        if (frame == 0) landings += int64_t(walkers.feet.size());
    }
    PerFrame(state, landings);
}
BENCHMARK(BM_Footsteps2Update)->Unit(benchmark::kMicrosecond);

// The floor: the same feet over plain arrays, each foot's world position made from its agent's transform, taken
// back into the agent's frame and tested against the same heights with the same state.
void BM_PlainFootHeightTests(benchmark::State& state) {
    struct Body {
        Vector3 mTrans;
        Quaternion mRot;
    };
    std::vector<Body> bodies(kAgents);
    for (int i = 0; i < kAgents; ++i)
        bodies[size_t(i)] = {Vector3(float(i % 10) * 2.0f, 0.0f, float(i / 10) * 2.0f),
                             Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f)};
    std::vector<Vector3> local(kAgents * 2);
    std::vector<uint8_t> down(kAgents * 2, 1);
    int frame = 0;
    int64_t landings = 0;
    int64_t counted = 0;
    for (auto _ : state) {
        for (size_t f = 0; f < local.size(); ++f)
            local[f] = Vector3(f % 2 ? -0.1f : 0.1f, kHeights[size_t(frame + int(f % 2) * kCycle / 2) % kCycle], 0.0f);
        for (size_t f = 0; f < local.size(); ++f) {
            const Body& body = bodies[f / 2];
            Vector3 offset;
            Quaternion::RotateVector(offset, local[f], body.mRot);
            const Vector3 world = body.mTrans + offset;
            Vector3 back;
            Quaternion::RotateVector(back, world - body.mTrans, body.mRot.Conjugate());
            if (down[f]) {
                if (back.y > 0.075f) down[f] = 0;
            } else if (back.y < 0.05f) {
                down[f] = 1;
                ++counted;
            }
        }
        benchmark::DoNotOptimize(down.data());
        frame = (frame + 1) % kCycle;
        if (frame == 0) landings += int64_t(local.size());
    }
    if (counted + int64_t(local.size()) < landings) state.SkipWithError("the landings were not seen");
    PerFrame(state, counted);
}
BENCHMARK(BM_PlainFootHeightTests)->Unit(benchmark::kMicrosecond);

} // namespace
