/*
 * Times four paths over one set of 1000 property sets: saving to a bundle, loading it back, and
 * writing and reading the same sets through the meta stream in memory. The benchmarks share a
 * single fixture, built on first use, which sets up the engine core, mounts a temporary folder as
 * the user location and fills the sets. Each benchmark fetches it before its timing loop, so setup
 * is not measured. A failed step aborts the process, so no times are reported for work that did
 * not succeed.
 */
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "Host/os/OsDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A game of 1000 agents, each with a runtime set of eight keys: saving it into a bundle file in the user's
// folder and loading it back through the manager's frame step, against writing and reading the same 1000
// property sets through the meta stream alone (into and out of memory). Every set counts as changed, so each
// save writes every set anew.

namespace {

constexpr int32_t kAgents = 1000;

struct Fixture {
    std::string mFolder;
    std::vector<Handle<PropertySet>> mSets;
    // Holds no reference of its own: the Ptr it is taken from ends with the constructor, so the
    // location must stay mounted under the root for as long as this is used.
    ResourceConcreteLocation* mpUser = nullptr;

    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        if (!ResourceSystem::Initialize()) std::abort();
        TypeDescriptionOf<ResourceBundle>();
        TypeDescriptionOf<SaveGame>();
        // mkdtemp writes the unique name over the six X's in place and needs them at the very end,
        // so the closing slash is added only afterwards.
        std::string pattern = OsDirectory::TemporaryFolder() + "bench-savegame-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        mFolder = pattern + "/";
        const Ptr<ResourceConcreteLocation> user =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.c_str()), false);
        if (!user || !ResourceLocations::GetRoot()->AddChild(Symbol("<User>/"), 10, user.Get())) std::abort();
        mpUser = user.Get();
        SaveLoadManager::Create();
        for (int32_t i = 0; i < kAgents; ++i) {
            const std::string name = "agent" + std::to_string(i) + "_runtime.prop";
            Handle<PropertySet> handle = GetOrCreateCachePropertySet(Symbol(name.c_str()));
            PropertySet* set = handle.GetObject();
            if (!set) std::abort();
            set->SetKeyValue<bool>(Symbol("Runtime: Visible"), i % 2 == 0, true);
            set->SetKeyValue<int32_t>(Symbol("Mood"), i, true);
            set->SetKeyValue<int32_t>(Symbol("Times Talked To"), i * 3, true);
            set->SetKeyValue<float>(Symbol("Walk Speed"), 1.5f + float(i) * 0.01f, true);
            set->SetKeyValue<float>(Symbol("Trust"), 0.25f, true);
            set->SetKeyValue<String>(Symbol("Last Line"), String(("line " + std::to_string(i)).c_str()), true);
            set->SetKeyValue<Symbol>(Symbol("Idle Style"), Symbol("idle_stand"), true);
            set->SetKeyValue<bool>(Symbol("Met Player"), true, true);
            mSets.push_back(handle);
        }
    }
    // Runs at normal process exit, since the fixture is a static local; std::abort skips it and
    // leaves the folder on disk.
    ~Fixture() { std::filesystem::remove_all(mFolder); }

    // Sets the flag directly with OR, so the values and the other notify bits stay as they were.
    void MarkAllChanged() {
        for (const Handle<PropertySet>& handle : mSets) handle.GetObject()->mNotifyState |= PropertySet::eNotifyModified;
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_SaveGameToBundleFile(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        // Repeated inside the timed loop, so the cost of marking 1000 sets is part of the result.
        f.MarkAllChanged();
        if (!SaveLoadManager::SaveGameToFile(SaveLoadManager::FileAddress(*f.mpUser, "bench.bundle"))) std::abort();
    }
    // Makes the reported rate one of agents, not saves: 5 iterations count as 5000 items.
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_SaveGameToBundleFile)->Unit(benchmark::kMillisecond);

void BM_LoadGameFromBundleFile(benchmark::State& state) {
    Fixture& f = Get();
    f.MarkAllChanged();
    if (!SaveLoadManager::SaveGameToFile(SaveLoadManager::FileAddress(*f.mpUser, "load.bundle"))) std::abort();
    // The folder was still empty when its location was made, so the directory is refreshed after
    // the save and before the handle names the new file.
    ResourceDirectory::FindOrCreate(String(f.mFolder.c_str()), false)->Refresh();
    const Handle<ResourceBundle> bundle(f.mpUser->GetAddress().Assign(Symbol("load.bundle")));
    for (auto _ : state) {
        // The request and the step that serves it are timed as a pair.
        SaveLoadManager::RequestLoad(bundle);
        if (!SaveLoadManager::Update()) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_LoadGameFromBundleFile)->Unit(benchmark::kMillisecond);

void BM_WriteSetsThroughMetaStream(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        for (const Handle<PropertySet>& handle : f.mSets) {
            // The stream is let go at the end of each pass, so that release is timed too.
            Ptr<DataStream> bytes = SerializeResourceToMemory(handle.GetObject(), TypeDescriptionOf<PropertySet>(),
                                                              ResourceAddress(handle.GetObjectName()), false);
            benchmark::DoNotOptimize(bytes.Get());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_WriteSetsThroughMetaStream)->Unit(benchmark::kMillisecond);

void BM_ReadSetsThroughMetaStream(benchmark::State& state) {
    Fixture& f = Get();
    // Filled before the timed loop, so only reading is measured.
    std::vector<Ptr<DataStream>> stored;
    for (const Handle<PropertySet>& handle : f.mSets)
        stored.push_back(SerializeResourceToMemory(handle.GetObject(), TypeDescriptionOf<PropertySet>(),
                                                   ResourceAddress(handle.GetObjectName()), false));
    for (auto _ : state) {
        // Both vectors share one order, so each set is read over itself from its own bytes;
        // reordering one alone would put values into the wrong agents.
        for (size_t i = 0; i < stored.size(); ++i)
            if (!ReadStoredPropertySet(stored[i], *f.mSets[i].GetObject())) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_ReadSetsThroughMetaStream)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
