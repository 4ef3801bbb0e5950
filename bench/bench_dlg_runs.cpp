// Running dialog trees, each beside a plain baseline in the same run:
// - DlgManager::Update with runs parked at Wait nodes whose rule does not hold (1, 10 and 50 runs), against a
//   plain loop testing the same rules. Goal: within 3x, and under 0.1 ms a frame.
// - 1,000 Text nodes run in one update, against a plain loop allocating one instance-sized record and reading
//   one property key per node. Goal: within 5x.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceKinds.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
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

constexpr int kTextNodes = 1000;

// Shared by all the benchmarks below. Each DlgContext gets the address of mState, so that set must
// outlive every run. mpWait and the entries of mTexts are plain pointers that hold no reference,
// so they stay good only while the dialog keeps its nodes.
struct Dialogs {
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    DlgNodeWait* mpWait = nullptr;
    std::vector<DlgNode*> mTexts;

    Dialogs() {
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
        TypeDescriptionOf<PropertySet>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpDlg = EngineNew<Dlg>();
        mDlg = Handle<Dlg>(
            HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true, Symbol("bench.dlog")));
        Ptr<DlgNode> made;
        DlgNodeWait::GetFactory()->Create(made);
        made->mDlgObjID = DlgObjID(Symbol("wait"));
        mpWait = static_cast<DlgNodeWait*>(made.Get());
        // BM_PlainRuleTests fetches this condition back as number 0, so it must stay the first one
        // added.
        mpWait->AddCondition(EngineNew<DlgConditionRule>());
        mpDlg->AddNode(mpWait);
        DlgNode* previous = nullptr;
        for (int i = 0; i < kTextNodes; ++i) {
            DlgNodeText::GetFactory()->Create(made);
            made->mDlgObjID = DlgObjID(Symbol(("text " + std::to_string(i)).c_str()));
            // Nodes are linked by ID, not by pointer: "text 0" names "text 1", and so on up to
            // "text 999", whose mNext keeps its initial value and ends the chain. The IDs must
            // therefore be unique. The Wait node stays outside the chain.
            if (previous) previous->mNext.mDlgObjID = made->mDlgObjID;
            previous = made.Get();
            mpDlg->AddNode(made.Get());
            mTexts.push_back(made.Get());
        }
    }
};

// Built on the first call and never deleted, so no teardown runs at exit.
Dialogs& D() {
    static Dialogs* dialogs = new Dialogs();
    return *dialogs;
}

void BM_DlgManagerUpdateParkedRuns(benchmark::State& state) {
    Dialogs& d = D();
    DlgManager* manager = DlgManager::Instance();
    // The runs start before timing begins, so the loop measures Update alone.
    for (int i = 0; i < state.range(0); ++i)
        manager->RunDlg(new DlgContext(d.mDlg, eDlgContextRun, nullptr, &d.mState), d.mpWait->mDlgObjID, false);
    for (auto _ : state) manager->Update();
    // The manager is shared and the runs are still parked here. Left in place, the run of Arg(1)
    // would add to those of Arg(10), and 11 rules would be tested instead of 10.
    manager->StopAllDlgs();
}
BENCHMARK(BM_DlgManagerUpdateParkedRuns)->Arg(1)->Arg(10)->Arg(50);

void BM_PlainRuleTests(benchmark::State& state) {
    Dialogs& d = D();
    auto* condition = static_cast<DlgConditionRule*>(d.mpWait->GetCondition(0));
    // One copy of the Wait node's rule per parked run, so both sides test the same number of
    // rules.
    std::vector<Rule> rules(size_t(state.range(0)), condition->mRule);
    for (auto _ : state)
        for (Rule& rule : rules) benchmark::DoNotOptimize(rule.TestConditions());
}
BENCHMARK(BM_PlainRuleTests)->Arg(1)->Arg(10)->Arg(50);

void BM_DlgThousandTextNodesInOneUpdate(benchmark::State& state) {
    Dialogs& d = D();
    DlgManager* manager = DlgManager::Instance();
    for (auto _ : state) {
        // A run is used up by the Update that follows, so each iteration needs a new one, and the
        // cost of making its context is part of the result.
        manager->RunDlg(new DlgContext(d.mDlg, eDlgContextRun, nullptr, &d.mState), d.mTexts[0]->mDlgObjID, false);
        manager->Update();
    }
    state.SetItemsProcessed(state.iterations() * kTextNodes);
}
BENCHMARK(BM_DlgThousandTextNodesInOneUpdate);

void BM_PlainRecordAndKeyPerNode(benchmark::State& state) {
    // Called for its side effect: the first call sets up the engine before props and key are made,
    // even when a filter selects this benchmark alone.
    Dialogs& d = D();
    PropertySet props;
    const Symbol key("id_execution_count_map");
    props.SetKeyValue(key, int32_t(1), true);
    for (auto _ : state) {
        for (int i = 0; i < kTextNodes; ++i) {
            // make_unique zeroes the array, and the record is freed at the end of each pass, so
            // allocating, clearing and freeing are all counted. DoNotOptimize keeps the compiler
            // from dropping the unused allocation.
            auto record = std::make_unique<char[]>(sizeof(DlgNodeInstancePassing));
            benchmark::DoNotOptimize(record.get());
            benchmark::DoNotOptimize(props.GetKeyValuePtr<int32_t>(key, true));
        }
    }
    (void)d;
    state.SetItemsProcessed(state.iterations() * kTextNodes);
}
BENCHMARK(BM_PlainRecordAndKeyPerNode);

} // namespace
