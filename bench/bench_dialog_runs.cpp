// Running older dialogs, each beside a plain baseline in the same run:
// - The dialog manager's update of 100 running instances whose items wait on a timed text, against a plain
//   loop reading the same states (each item's exchange-ended, advance and exit flags, each instance's
//   finished flag). Goal: within 3x, and under 0.1 ms a frame.
// - AdvanceExchange of an item in shuffle mode over 200 exchanges, against a plain shuffle pick over 200
//   marks (the unmarked ones collected, one drawn and marked; a full round clears the marks). Goal: within 5x.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogItemInstance.h"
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
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kInstances = 100;
constexpr int kExchanges = 200;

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
        DialogResource* resource = EngineNew<DialogResource>();
        resource->mName = "runs.dlg";
        HandleObjectInfoTable::CreateForObject(resource, TypeDescriptionOf<DialogResource>(), true,
                                               Symbol("runs.dlg"));
        // A solo item of one exchange without a chore: a timed text shows it, and the item waits for it.
        DialogItem* bark = resource->NewSoloItem();
        bark->mName = "bark";
        bark->mUID = 1;
        bark->AddNewExchange()->mUID = 2;
        DialogItem* shuffled = resource->NewSoloItem();
        shuffled->mName = "shuffled";
        shuffled->mUID = 3;
        shuffled->mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::shuffle_repeat_all;
        for (int i = 0; i < kExchanges; ++i) shuffled->AddNewExchange()->mUID = uint32_t(10 + i);
        return true;
    }();
    (void)started;
}

struct WaitingInstances {
    WaitingInstances() {
        std::vector<int32_t> ids;
        for (int i = 0; i < kInstances; ++i)
            ids.push_back(DialogManager::StartDialog(Handle<DialogResource>("runs.dlg"), "bark", ""));
        DialogManager::Update();
        DialogManager::Update();
        for (int32_t id : ids) {
            DialogInstance* instance = DialogManager::FindDialogInstance(id);
            if (!instance || !instance->GetSoloItemInstance()) std::abort(); // every item must be waiting
            mInstances.push_back(instance);
            mItems.push_back(instance->GetSoloItemInstance());
        }
    }
    ~WaitingInstances() {
        DialogManager::DeleteAllInstances();
        DialogUI::DeleteAllTimedTexts();
    }
    std::vector<DialogInstance*> mInstances;
    std::vector<DialogItemInstance*> mItems;
};

void DialogManagerUpdateWaitingItems(benchmark::State& state) {
    StartUp();
    WaitingInstances waiting;
    for (auto _ : state) DialogManager::Update();
    if (DialogManager::GetInstanceCount() != kInstances) state.SkipWithError("an instance ended");
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void DialogManagerBaselinePlainStates(benchmark::State& state) {
    StartUp();
    WaitingInstances waiting;
    for (auto _ : state) {
        int32_t due = 0;
        for (int i = 0; i < kInstances; ++i) {
            const DialogItemInstance* item = waiting.mItems[i];
            due += item->mbExchangeEnded + item->mbAdvanceRequested + item->mbExited + waiting.mInstances[i]->mbFinished;
        }
        benchmark::DoNotOptimize(due);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void AdvanceExchangeShuffle(benchmark::State& state) {
    StartUp();
    DialogResource* resource = Handle<DialogResource>("runs.dlg").GetObject();
    DialogItemInstance item(resource->FindSoloItem(String("shuffled"), false), String(), -1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(item.AdvanceExchange());
    state.SetItemsProcessed(state.iterations());
}

void AdvanceExchangeBaselinePlainShuffle(benchmark::State& state) {
    StartUp();
    std::vector<uint8_t> marks(kExchanges, 0);
    Random random(12345, 0, 0, 0);
    int32_t current = 0;
    for (auto _ : state) {
        int32_t candidates[kExchanges];
        int32_t count = 0;
        for (int32_t i = 0; i < kExchanges; ++i)
            if (!marks[i]) candidates[count++] = i;
        if (count == 0) {
            std::fill(marks.begin(), marks.end(), 0);
            for (int32_t i = 0; i < kExchanges; ++i)
                if (i != current) candidates[count++] = i;
        }
        current = candidates[random.Next() % uint32_t(count)];
        marks[current] = 1;
        benchmark::DoNotOptimize(current);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(DialogManagerUpdateWaitingItems);
BENCHMARK(DialogManagerBaselinePlainStates);
BENCHMARK(AdvanceExchangeShuffle);
BENCHMARK(AdvanceExchangeBaselinePlainShuffle);

} // namespace
