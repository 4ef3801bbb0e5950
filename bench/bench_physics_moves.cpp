// A frame of 1000 agents in bouncing physics moves that write their nodes, against the same motion formula
// (position from start, velocity and acceleration, with the bounce) over a plain array of the same states.
// The difference is what the periodic walk, the node writes and their invalidation cost.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMove.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kAgents = 1000;
constexpr float kFrame = 1.0f / 60.0f;

const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

float gNow = 0.0f;
float BenchNow() { return gNow; }

struct Engine {
    std::vector<Ptr<Agent>> agents;
    Engine() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        testsupport::InstallMetaCore();
        Physics::SetTimeSource(&BenchNow);
        for (int i = 0; i < kAgents; ++i) {
            Ptr<Agent> agent;
            Agent::Create(agent, String(("agent_" + std::to_string(i)).c_str()), nullptr);
            agent->GetNode()->mLocalXform.mTrans = Vector3(float(i), 1.0f + float(i % 7), 0.0f);
            agents.push_back(agent);
        }
    }
    // Every agent thrown sideways with gravity, bouncing, for longer than the run.
    void Throw() {
        for (int i = 0; i < kAgents; ++i) {
            Agent* agent = agents[size_t(i)].Get();
            agent->GetNode()->mLocalXform.mTrans = Vector3(float(i), 1.0f + float(i % 7), 0.0f);
            Physics::MoveAgent(agent, Vector3(0.5f, 2.0f, 0.0f), Vector3(0.0f, -Physics::kGravity, 0.0f), true,
                               Physics::eStopAtTime, 1e6f, true, 0.5f);
        }
    }
};

Engine& TheEngine() {
    static Engine* engine = new Engine();
    return *engine;
}

void BM_PhysicsMovesOnNodes(benchmark::State& st) {
    Engine& engine = TheEngine();
    engine.Throw();
    for (auto _ : st) {
        gNow += kFrame;
        Periodic::UpdateAll();
    }
    benchmark::DoNotOptimize(engine.agents[0]->GetNode()->mLocalXform.mTrans);
    Physics::StopAllMovingAgents(false);
    st.SetItemsProcessed(st.iterations() * kAgents);
}
BENCHMARK(BM_PhysicsMovesOnNodes);

// The plain baseline: the same per-agent state in an array, advanced with the same formula and bounce.
struct Plain {
    Vector3 p0, position, v, a;
    float t = 0.0f, toGround = -1.0f, factor = 0.5f;
};

void BM_PlainMotionFormula(benchmark::State& st) {
    std::vector<Plain> moves(kAgents);
    std::vector<Vector3> out(kAgents);
    for (int i = 0; i < kAgents; ++i) {
        Plain& m = moves[size_t(i)];
        m.p0 = Vector3(float(i), 1.0f + float(i % 7), 0.0f);
        m.v = Vector3(0.5f, 2.0f, 0.0f);
        m.a = Vector3(0.0f, -Physics::kGravity, 0.0f);
        const float h = 0.5f * m.a.y;
        m.toGround = (-m.v.y - std::sqrt(m.v.y * m.v.y - 4.0f * h * m.p0.y)) / (2.0f * h);
    }
    for (auto _ : st) {
        for (size_t i = 0; i < moves.size(); ++i) {
            Plain& m = moves[i];
            m.t += kFrame;
            m.toGround -= kFrame;
            if (m.toGround <= 0.0f) {
                const float s = m.t + m.toGround;
                m.p0 = m.p0 + m.v * s + m.a * (0.5f * s * s);
                m.p0.y = 0.0f;
                m.v.x += m.a.x * s;
                m.v.y = -m.factor * (m.v.y + m.a.y * s);
                m.t = -m.toGround;
                const float h = 0.5f * m.a.y;
                const float r = std::sqrt(m.v.y * m.v.y);
                const float tau = (-m.v.y - r) / (2.0f * h);
                m.toGround = tau > 1e-6f ? tau - m.t : 1e6f;
                if (tau < 0.1f) m.factor = 1.0f;
            }
            m.position = m.p0 + m.v * m.t + m.a * (0.5f * m.t * m.t);
            out[i] = m.position;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kAgents);
}
BENCHMARK(BM_PlainMotionFormula);

} // namespace
