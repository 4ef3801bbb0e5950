// Opening a scene of 1000 agents from its stored bytes (read, then every agent created with its four
// property sets, its node and start transform, and set up), against reading the same bytes through the
// meta stream alone. The difference is what agents cost on top of parsing. Closing is not timed.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kAgents = 1000;

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

struct Fixture {
    Ptr<DataStream> stored;
    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        testsupport::InstallMetaCore();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        // A scene as a tool writes it: a record per agent with its start keys and a key of its own.
        Scene authored;
        authored.mName = "bench";
        for (int i = 0; i < kAgents; ++i) {
            const std::string name = "agent_" + std::to_string(i);
            Scene::AgentInfo* info = authored.AddAgentInfo(String(name.c_str()), Handle<PropertySet>());
            info->mAgentSceneProps.SetKeyValue(AgentSceneKeys::StartPosition(), Vector3(float(i), 0.0f, 1.0f), true);
            info->mAgentSceneProps.SetKeyValue(Symbol("Weight"), float(i) * 0.5f, true);
        }
        stored = SerializeResourceToMemory(&authored, TypeDescriptionOf<Scene>(),
                                           ResourceAddress(Symbol("bench.scene"), eResourceScheme_Memory), false);
    }
};

Fixture& Scenes() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

bool ReadScene(const Ptr<DataStream>& data, Scene& scene) {
    MetaStream stream;
    if (!stream.Open(data, eMetaStream_Read, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<Scene>();
    int32_t result = MetaPerformOperation(&scene, type, nullptr, MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(&scene, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    return result == eMetaOp_Succeed;
}

void SceneOpen1000Agents(benchmark::State& state) {
    Fixture& f = Scenes();
    int agents = 0;
    for (auto _ : state) {
        auto scene = std::make_unique<Scene>();
        if (!ReadScene(f.stored, *scene)) state.SkipWithError("the scene did not read");
        scene->Open();
        agents = Agent::AgentList().GetCount();
        state.PauseTiming();
        scene->Close();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["agents"] = agents;
}

void MetaStreamOf1000AgentScene(benchmark::State& state) {
    Fixture& f = Scenes();
    int records = 0;
    for (auto _ : state) {
        auto scene = std::make_unique<Scene>();
        if (!ReadScene(f.stored, *scene)) state.SkipWithError("the scene did not read");
        records = scene->mAgentList.GetCount();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = records;
}

} // namespace

BENCHMARK(SceneOpen1000Agents)->Unit(benchmark::kMillisecond);
BENCHMARK(MetaStreamOf1000AgentScene)->Unit(benchmark::kMillisecond);
