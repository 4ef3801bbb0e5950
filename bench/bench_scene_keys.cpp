// A scene setting changed through its scene agent's property set (the store, the queued notification and
// the flush that runs the scene's key hook), beside the same value stored into a plain member followed by
// one call of a function; and the cost per agent of making agents with their four property sets and their
// modules (a scene of 1000 agent records opened and closed).
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kAgents = 1000;

struct Fixture {
    Fixture() {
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
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true,
                                                   Symbol(AgentModules::GetModuleFileName(file)));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();
    }

    static Handle<PropertySet> Module(const char* file) { return Handle<PropertySet>(String(file)); }
};

Fixture& TheFixture() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

// The scene of the key benchmarks: one scene agent whose set inherits the scene module.
struct SceneWithAgent {
    SceneWithAgent() {
        TheFixture();
        scene = std::make_unique<Scene>();
        scene->mName = "bench";
        Scene::AgentInfo* info = scene->AddAgentInfo("bench", Handle<PropertySet>());
        info->mAgentSceneProps.AddParent(Fixture::Module("module_scene.prop"), true, true, false, false);
        scene->Open();
        agent = Agent::FindAgent(Symbol("bench"));
    }
    ~SceneWithAgent() { scene->Close(); }

    std::unique_ptr<Scene> scene;
    Agent* agent = nullptr;
};

void BM_SceneKeyThroughAgentProperties(benchmark::State& state) {
    SceneWithAgent world;
    PropertySet* props = world.agent->GetAgentProps();
    const Symbol key("Fog Near Plane");
    float value = 0.0f;
    for (auto _ : state) {
        value += 1.0f;
        props->SetKeyValue<float>(key, value, true);
        PropertySet::FlushPendingCallbacks();
    }
    if (world.scene->mSettings.mFogNearPlane != value) state.SkipWithError("the hook did not reach the scene");
}
BENCHMARK(BM_SceneKeyThroughAgentProperties);

// The floor: a member store and one call that the compiler cannot see through.
__attribute__((noinline)) void Touch(SceneSettings& settings) { benchmark::DoNotOptimize(&settings); }

void BM_SceneKeyPlainStoreAndCall(benchmark::State& state) {
    SceneWithAgent world;
    SceneSettings& settings = world.scene->mSettings;
    float value = 0.0f;
    for (auto _ : state) {
        value += 1.0f;
        settings.mFogNearPlane = value;
        Touch(settings);
    }
}
BENCHMARK(BM_SceneKeyPlainStoreAndCall);

// A scene of 1000 records, each inheriting a class that inherits three module sets, opened (every agent
// made with its four sets, set up and given its modules) and closed again; reported per agent.
void BM_CreateAgentsWithSetsAndModules(benchmark::State& state) {
    TheFixture();
    static PropertySet* agentClass = [] {
        auto* set = new PropertySet();
        HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol("bench_class.prop"));
        set->AddParent(Fixture::Module("module_camera.prop"), true, true, false, false);
        set->AddParent(Fixture::Module("module_walk_animator.prop"), true, true, false, false);
        set->AddParent(Fixture::Module("module_sound_listener_interface.prop"), true, true, false, false);
        return set;
    }();
    Scene scene;
    scene.mName = "crowd";
    const Handle<PropertySet> classHandle(String("bench_class.prop"));
    for (int i = 0; i < kAgents; ++i) {
        Scene::AgentInfo* info = scene.AddAgentInfo(String(("walker " + std::to_string(i)).c_str()), Handle<PropertySet>());
        info->mAgentSceneProps.AddParent(classHandle, true, true, false, false);
    }
    for (auto _ : state) {
        scene.Open();
        state.PauseTiming();
        scene.Close();
        state.ResumeTiming();
    }
    (void)agentClass;
    state.SetItemsProcessed(state.iterations() * kAgents);
    state.counters["per_agent"] =
        benchmark::Counter(double(state.iterations()) * kAgents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateAgentsWithSetsAndModules)->Unit(benchmark::kMillisecond);

} // namespace
