// Giving agents their path settings: the PathTo module attached to 1000 agents whose sets inherit the path
// module's set (the parent test, the module made and hung on the node, five keys bound and their values
// taken), beside five plain reads of the same keys from the same property sets. Reported per agent.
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
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kAgents = 1000;

// A scene of 1000 agents inheriting the path module's set through a class, opened once.
struct Crowd {
    Crowd() {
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
        moduleSet = Handle<PropertySet>(String("module_path_to.prop"));
        PathTo::AddModuleDefaults(*PropertySet::LoadedSet(moduleSet));
        auto* walkerClass = new PropertySet();
        HandleObjectInfoTable::CreateForObject(walkerClass, TypeDescriptionOf<PropertySet>(), true,
                                               Symbol("bench_walker.prop"));
        walkerClass->AddParent(moduleSet, true, true, false, false);

        scene.mName = "crowd";
        const Handle<PropertySet> classHandle(String("bench_walker.prop"));
        for (int i = 0; i < kAgents; ++i) {
            Scene::AgentInfo* info =
                scene.AddAgentInfo(String(("walker " + std::to_string(i)).c_str()), Handle<PropertySet>());
            info->mAgentSceneProps.AddParent(classHandle, true, true, false, false);
        }
        scene.Open();
        for (int i = 0; i < kAgents; ++i) agents.push_back(Agent::FindAgent(Symbol(("walker " + std::to_string(i)).c_str())));
        Detach();
    }
    void Detach() {
        for (Agent* agent : agents)
            if (PathTo* path = PathTo::Find(agent)) agent->GetNode()->RemoveObjData(path);
    }

    Scene scene;
    Handle<PropertySet> moduleSet;
    std::vector<Agent*> agents;
};

Crowd& TheCrowd() {
    static Crowd* crowd = new Crowd();
    return *crowd;
}

void PerAgent(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kAgents);
    state.counters["per_agent"] =
        benchmark::Counter(double(state.iterations()) * kAgents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AttachPathToModules(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    for (auto _ : state) {
        for (Agent* agent : crowd.agents) PathTo::SetupAgent(agent, crowd.moduleSet);
        state.PauseTiming();
        crowd.Detach();
        state.ResumeTiming();
    }
    PerAgent(state);
}
BENCHMARK(BM_AttachPathToModules)->Unit(benchmark::kMicrosecond);

// The floor: the five values read from each agent's set, parents searched, into a plain record.
struct PlainSettings {
    bool mEnablePathing = false;
    float mDistanceTraveled = 0.0f, mMaxPathLength = 0.0f, mRadius = 0.0f;
    Vector3 mUseDir;
};

void BM_ReadFivePathKeys(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    PlainSettings settings;
    for (auto _ : state) {
        for (Agent* agent : crowd.agents) {
            PropertySet* props = agent->GetAgentProps();
            props->GetKeyValue(PathTo::EnablePathingKey(), settings.mEnablePathing, PropertySet::eWithParents);
            props->GetKeyValue(PathTo::DistanceTraveledKey(), settings.mDistanceTraveled, PropertySet::eWithParents);
            props->GetKeyValue(PathTo::MaxPathLengthKey(), settings.mMaxPathLength, PropertySet::eWithParents);
            props->GetKeyValue(PathTo::WalkRadiusKey(), settings.mRadius, PropertySet::eWithParents);
            props->GetKeyValue(PathTo::UseDirectionKey(), settings.mUseDir, PropertySet::eWithParents);
            benchmark::DoNotOptimize(&settings);
        }
    }
    if (settings.mMaxPathLength != 1000.0f) state.SkipWithError("the keys were not read");
    PerAgent(state);
}
BENCHMARK(BM_ReadFivePathKeys)->Unit(benchmark::kMicrosecond);

} // namespace
