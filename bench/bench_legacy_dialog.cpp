// The older dialog runtime's per-frame steps, each beside a plain baseline in the same run:
// - Updating 500 live subtitles (the frame's subtitle pass), against a plain loop over their controllers'
//   contributions. Goal: within 2x.
// - The dialog manager's update with 200 running instances that do nothing, against a plain loop calling the
//   same instance updates. Goal: within 1.5x, and no heap allocation in a frame without changes
//   ("allocs/frame").
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

std::atomic<int64_t> gAllocations{0};

constexpr int kSubtitles = 500;
constexpr int kInstances = 200;

const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<DialogResource>();
        TypeDescriptionOf<LanguageResource>();
        return true;
    }();
    (void)started;
}

struct LiveSubtitles {
    LiveSubtitles() {
        for (int i = 0; i < kSubtitles; ++i) {
            Ptr<PlaybackController> controller(new PlaybackController);
            controller->SetLength(3.0f);
            controller->SetActiveContribution(i % 3 ? 1.0f : 0.0f);
            mControllers.push_back(controller);
            mSubtitles.push_back(std::make_unique<Subtitle>());
            mSubtitles.back()->DisplayLegacyLine(controller.Get(), Handle<LanguageResource>());
        }
    }
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

void SubtitlesUpdate(benchmark::State& state) {
    StartUp();
    LiveSubtitles live;
    for (auto _ : state) Subtitle::UpdateAll();
    state.SetItemsProcessed(state.iterations() * kSubtitles);
}

void SubtitlesBaselineContributions(benchmark::State& state) {
    StartUp();
    LiveSubtitles live;
    std::vector<float> last(kSubtitles, 0.0f);
    int32_t rises = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSubtitles; ++i) {
            const float now = live.mControllers[i]->GetActiveContribution();
            if (last[i] <= 0.0f && now > 0.0f) ++rises;
            last[i] = now;
        }
        benchmark::DoNotOptimize(rises);
    }
    state.SetItemsProcessed(state.iterations() * kSubtitles);
}

struct RunningInstances {
    RunningInstances() {
        // Made once: the runs share the resource.
        static const bool made = [] {
            DialogResource* resource = EngineNew<DialogResource>();
            resource->mName = "bench.dlg";
            HandleObjectInfoTable::CreateForObject(resource, TypeDescriptionOf<DialogResource>(), true,
                                                   Symbol("bench.dlg"));
            // One exchange without a chore: a timed text shows it and the item waits for it, so every
            // instance keeps running. An item without exchanges ends in its first update, and the manager's
            // update then had no instance left to step.
            DialogItem* bark = resource->NewSoloItem();
            bark->mName = "bark";
            bark->mUID = 1;
            bark->AddNewExchange()->mUID = 2;
            return true;
        }();
        (void)made;
        std::vector<int32_t> ids;
        for (int i = 0; i < kInstances; ++i)
            ids.push_back(DialogManager::StartDialog(Handle<DialogResource>("bench.dlg"), "bark", ""));
        DialogManager::Update();
        DialogManager::Update();
        for (int32_t id : ids) {
            DialogInstance* instance = DialogManager::FindDialogInstance(id);
            if (!instance || instance->IsFinished()) std::abort(); // every instance must still run
            mInstances.push_back(instance);
        }
    }
    ~RunningInstances() {
        DialogManager::DeleteAllInstances();
        DialogUI::DeleteAllTimedTexts();
    }
    std::vector<DialogInstance*> mInstances;
};

void DialogManagerUpdate(benchmark::State& state) {
    StartUp();
    RunningInstances running;
    DialogManager::Update();
    const int64_t before = gAllocations.load();
    const int64_t heapBefore = EngineHeap::BytesInUse();
    for (auto _ : state) DialogManager::Update();
    if (DialogManager::GetInstanceCount() != kInstances) state.SkipWithError("an instance ended");
    state.counters["allocs/frame"] = double(gAllocations.load() - before) / double(state.iterations());
    state.counters["engine_heap_bytes"] = double(EngineHeap::BytesInUse() - heapBefore);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void DialogManagerBaselinePlainUpdates(benchmark::State& state) {
    StartUp();
    RunningInstances running;
    for (auto _ : state) {
        for (DialogInstance* instance : running.mInstances) {
            instance->Update();
            benchmark::DoNotOptimize(instance->mbFinished);
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

BENCHMARK(SubtitlesUpdate);
BENCHMARK(SubtitlesBaselineContributions);
BENCHMARK(DialogManagerUpdate);
BENCHMARK(DialogManagerBaselinePlainUpdates);

} // namespace

// Counting replacements of the global allocation functions, defined after every use in this file, so a
// frame can show that it made no allocation.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// g++ pairs these frees with the operator new calls it inlines them into, and takes them for mismatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop
