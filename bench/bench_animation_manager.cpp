// Playback of free-standing animations on 200 agents, each beside a plain baseline in the same run. Every agent
// plays one looping animation of two keyframed tracks: a property ("Bench Glow", kind 5) and the node's
// transform ("absoluteNode", kind 4, taken by the agent's mover).
// - AnimationManager::UpdateAll with the frame's routes: each agent's property mixed, compared and written
//   through its key setter, against evaluating the same track at the same times and writing the changed
//   floats into a plain array. Goal: within 3x.
// - Mover::UpdateAll: each agent's node transform mixed and set, against evaluating the transform track at the
//   same times and writing plain transforms. Goal: within 2x.
// The controllers' clocks advance outside the timed work.
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Mover.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kAgents = 200;
constexpr float kFrame = 1.0f / 30.0f;
constexpr uint32_t kFrameRoutes = 0xFFFFFFFE;
const Symbol kGlow("Bench Glow");

// The two tracks: 61 keys over 2 s, so every frame gives every agent a new value.
struct Tracks {
    KeyframedValue<float>* mpGlow = nullptr;
    KeyframedValue<Transform>* mpNode = nullptr;
};

struct Stage {
    Stage() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        RemoveProgramTypeRegistration();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();

        animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        animation->mLength = 2.0f;
        tracks.mpGlow = new KeyframedValue<float>();
        tracks.mpGlow->mName = kGlow;
        tracks.mpGlow->SetValueKind(AnimationManager::kValueKindProperty);
        tracks.mpNode = new KeyframedValue<Transform>();
        tracks.mpNode->mName = Symbol("absoluteNode");
        tracks.mpNode->SetValueKind(AnimationManager::kValueKindMover);
        for (int i = 0; i <= 60; ++i) {
            const float t = float(i) / 30.0f;
            tracks.mpGlow->AddSample(t, 0.5f + 0.25f * float(i % 4), eTangentSmooth);
            KeyframedSample<Transform>* key = tracks.mpNode->mSamples.AddElement();
            key->mTime = t;
            key->mValue = Transform(Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.1f * t),
                                    Vector3(t, 0.0f, 0.5f * t));
            key->mTangentMode = eTangentSmooth;
        }
        tracks.mpNode->ComputeReciprocalGaps();
        animation->AddValue(tracks.mpGlow);
        animation->AddValue(tracks.mpNode);

        scene.mName = "bench stage";
        for (int i = 0; i < kAgents; ++i) {
            Scene::AgentInfo* info = scene.AddAgentInfo(Name(i), Handle<PropertySet>());
            info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(),
                                                        Vector3(float(i % 20), 0.0f, float(i / 20)), true);
            info->mAgentSceneProps.SetKeyValue<float>(kGlow, 0.0f, true);
        }
        scene.Open();
        for (int i = 0; i < kAgents; ++i) {
            Agent* agent = Agent::FindAgent(Symbol(Name(i)));
            agents.push_back(agent);
            AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true);
            manager->mpAgent = agent;
            Ptr<PlaybackController> controller(new PlaybackController);
            controller->SetLength(animation->mLength);
            controller->mFlags |= PlaybackController::eFlagLooping;
            manager->ApplyAnimation(controller, animation, AnimationManager::eRouteAll);
            controller->Play();
            // Each agent a little further along its loop.
            controller->SetTime(0.01f * float(i));
            controllers.push_back(controller);
        }
        Frame();
    }

    static String Name(int i) { return String(("player " + std::to_string(i)).c_str()); }

    // The next frame's clocks, outside the timed work.
    static void Advance() { PlaybackController::UpdateAll(kFrame, kFrame); }
    static void Frame() {
        Advance();
        AnimationManager::UpdateAll(kFrameRoutes);
        Mover::UpdateAll(kFrame);
        PropertySet::FlushPendingCallbacks();
    }

    Scene scene;
    Animation* animation = nullptr;
    Tracks tracks;
    std::vector<Agent*> agents;
    std::vector<Ptr<PlaybackController>> controllers;
};

Stage& TheStage() {
    static Stage* stage = new Stage();
    return *stage;
}

// ---------------------------------------------------------------------------------------------------------
// Animation manager

void BM_AnimationManagerUpdateAll(benchmark::State& state) {
    TheStage();
    for (auto _ : state) {
        state.PauseTiming();
        Stage::Advance();
        state.ResumeTiming();
        AnimationManager::UpdateAll(kFrameRoutes);
    }
    PropertySet::FlushPendingCallbacks();
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_AnimationManagerUpdateAll);

void BM_AnimatedPropertiesPlain(benchmark::State& state) {
    Stage& stage = TheStage();
    std::vector<float> values(kAgents, 0.0f);
    for (auto _ : state) {
        state.PauseTiming();
        Stage::Advance();
        state.ResumeTiming();
        for (int i = 0; i < kAgents; ++i) {
            PlaybackController* controller = stage.controllers[i].Get();
            ComputedValue<float> record;
            const float full = 1.0f;
            stage.tracks.mpGlow->ComputeValue(&record, controller, controller->mCurrentTime, &full);
            if (record.mValue != values[i]) values[i] = record.mValue;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_AnimatedPropertiesPlain);

// ---------------------------------------------------------------------------------------------------------
// Movers

void BM_MoverUpdateAll(benchmark::State& state) {
    TheStage();
    for (auto _ : state) {
        state.PauseTiming();
        Stage::Advance();
        state.ResumeTiming();
        Mover::UpdateAll(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_MoverUpdateAll);

void BM_NodeTransformsPlain(benchmark::State& state) {
    Stage& stage = TheStage();
    std::vector<Transform> transforms(kAgents);
    for (auto _ : state) {
        state.PauseTiming();
        Stage::Advance();
        state.ResumeTiming();
        for (int i = 0; i < kAgents; ++i) {
            PlaybackController* controller = stage.controllers[i].Get();
            ComputedValue<Transform> record;
            const float full = 1.0f;
            stage.tracks.mpNode->ComputeValue(&record, controller, controller->mCurrentTime, &full);
            transforms[i] = record.mValue;
        }
        benchmark::DoNotOptimize(transforms.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_NodeTransformsPlain);

} // namespace
