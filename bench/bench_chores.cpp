// Chores at play: the frame pass over 100 chores of 4 agents × 5 resources with three control curves each,
// against evaluating the same curves into plain floats; and starting a chore of 4 agents × 10 tracks,
// against making the same controllers and adding the same values to mixers by hand.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/app/AnimatedValueRegistration.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every benchmark calls this first, so any of them can run alone or in any order; the static makes
// the registration happen once.
void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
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

// Two keys, at 0 and 2 seconds, the second matching the length MakeChore sets. The caller takes
// the new curve and hands it to an Animation.
KeyframedValue<float>* Curve(const char* name, float from, float to, int kind = 0) {
    auto* curve = new KeyframedValue<float>();
    curve->mName = Symbol(name);
    curve->SetValueKind(kind);
    curve->AddSample(0.0f, from, 0);
    curve->AddSample(2.0f, to, 0);
    return curve;
}

// Agents that play without a scene, each with `resources` agent resources; `curves` adds the three control
// curves to each, `tracks` one property track named per resource.
std::unique_ptr<Chore> MakeChore(int agents, int resources, bool curves, bool tracks) {
    auto chore = std::make_unique<Chore>();
    chore->mName = "bench.chore";
    chore->mLength = 2.0f;
    for (int a = 0; a < agents; ++a) {
        const std::string agentName = "agent" + std::to_string(a);
        const int32_t agent = chore->AddAgent(agentName.c_str());
        chore->GetAgent(agent)->SetFlag4(true);
        for (int r = 0; r < resources; ++r) {
            const std::string name = agentName + " track" + std::to_string(r);
            // The chore holds the resource and returns its index; the agent is then given that
            // index, not the resource itself. The agent's name is part of the resource's, as in
            // "agent2 track3", so names do not repeat within a chore.
            const int32_t index = chore->AddResource(Symbol(name), nullptr, Chore::eAgentResource);
            Animation& control = chore->GetResource(index)->mControlAnimation;
            if (curves) {
                control.AddValue(Curve("time", 0.0f, 1.0f));
                control.AddValue(Curve("contribution", 1.0f, 0.5f));
                control.AddValue(Curve("additive", 0.0f, 0.25f));
            }
            // The name depends on r alone, so "value3" occurs once under every agent.
            if (tracks) control.AddValue(Curve(("value" + std::to_string(r)).c_str(), 0.0f, 1.0f, 5));
            chore->GetAgent(agent)->AddResource(index);
        }
    }
    return chore;
}

// 100 chores × 20 resources × 3 curves make 6,000 curves a pass. All the instances are created
// before the loop, which times the update alone.
void BM_ChoreUpdateAll(benchmark::State& state) {
    StartUp();
    std::vector<std::unique_ptr<Chore>> chores;
    std::vector<Ptr<PlaybackController>> controllers;
    for (int i = 0; i < 100; ++i) {
        chores.push_back(MakeChore(4, 5, true, false));
        Ptr<PlaybackController> controller(new PlaybackController());
        chores.back()->CreateInstance(100, nullptr, controller.Get(), true);
        controller->Play();
        controller->SetTime(0.7f);
        controllers.push_back(controller);
    }
    // A static call with no chore passed in, so instances left alive by another benchmark could
    // add to this time. That is why each benchmark that creates some ends them.
    for (auto _ : state) ChoreInst::UpdateAll();
    // The order is to kill the controllers, drop the references and then run one update without
    // time. The start benchmarks below clean up in the same order.
    for (Ptr<PlaybackController>& controller : controllers) controller->Kill();
    controllers.clear();
    PlaybackController::UpdateAllNoTime();
}
BENCHMARK(BM_ChoreUpdateAll);

// Collects the same 6,000 curves and evaluates them at the same 0.7 seconds, without instances or
// controllers. The pointers are borrowed from the chores, which must live until the loop ends.
void BM_ChoreCurvesBaseline(benchmark::State& state) {
    StartUp();
    std::vector<std::unique_ptr<Chore>> chores;
    std::vector<AnimationValueInterfaceBase*> curves;
    for (int i = 0; i < 100; ++i) {
        chores.push_back(MakeChore(4, 5, true, false));
        for (int32_t r = 0; r < chores.back()->GetNumResources(); ++r) {
            Animation& control = chores.back()->GetResource(r)->mControlAnimation;
            for (int32_t v = 0; v < control.mValues.GetSize(); ++v) curves.push_back(control.mValues[v].Get());
        }
    }
    std::vector<float> out(curves.size());
    const float unit = 1.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < curves.size(); ++i) {
            ComputedValue<float> result;
            curves[i]->ComputeValue(&result, nullptr, 0.7f, &unit);
            // Adds both parts of the result, so neither can be dropped as unused, whichever one a
            // curve writes to.
            out[i] = result.mValue + result.mAdditiveValue;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ChoreCurvesBaseline);

// The chore, with its 40 resources, is built once outside the timing. An iteration times a new
// controller and one instance; ending them is paused out, so instances do not pile up.
void BM_ChoreStart(benchmark::State& state) {
    StartUp();
    std::unique_ptr<Chore> chore = MakeChore(4, 10, false, true);
    for (auto _ : state) {
        Ptr<PlaybackController> controller(new PlaybackController());
        chore->CreateInstance(100, nullptr, controller.Get(), true);
        state.PauseTiming();
        controller->Kill();
        controller = nullptr;
        PlaybackController::UpdateAllNoTime();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChoreStart);

// Does by hand, for the same 40 values, what the comparison needs: a child controller tied to a
// parent, a mixer of the value's type, and the value added to it.
void BM_ChoreStartBaseline(benchmark::State& state) {
    StartUp();
    std::unique_ptr<Chore> chore = MakeChore(4, 10, false, true);
    std::vector<AnimationValueInterfaceBase*> values;
    // Index 0 is enough, because MakeChore without curves puts exactly one value on each resource.
    for (int32_t r = 0; r < chore->GetNumResources(); ++r)
        values.push_back(chore->GetResource(r)->mControlAnimation.mValues[0].Get());
    for (auto _ : state) {
        Ptr<PlaybackController> parent(new PlaybackController());
        std::vector<Ptr<PlaybackController>> controllers;
        Animation combined;
        for (AnimationValueInterfaceBase* value : values) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->SetParent(parent.Get());
            controller->SyncToParentTime();
            // The mixer type follows the value's type at run time. The new mixer is given the
            // value's name and handed to the combined animation.
            AnimationMixerBase* mixer = NewAnimationMixer(value->GetValueType());
            mixer->mName = value->mName;
            combined.AddValue(mixer);
            mixer->AddValue(controller.Get(), value, Handle<TransitionMap>(), nullptr, 1);
            controllers.push_back(controller);
        }
        state.PauseTiming();
        // Undone from the inside out: the mixers that were given the controllers go first, then
        // the child controllers, then their parent.
        combined.ClearValues();
        controllers.clear();
        parent->Kill();
        parent = nullptr;
        PlaybackController::UpdateAllNoTime();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChoreStartBaseline);

} // namespace
