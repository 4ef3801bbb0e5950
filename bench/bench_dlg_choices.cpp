// Offering and checking dialog choices, each beside a plain baseline in the same run:
// - a Choices node offering 8 choices whose chains hold 20 nodes (two dry runs each), against a plain walk of
//   the same chains testing the same criteria. Goal: within 20x, and under 1 ms an offer.
// - UpdateChoices with 8 offered input choices, none signalled, against 8 plain std::map look-ups of the
//   signals. Goal: within 3x.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgChoices.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kChoices = 8;
constexpr int kChainNodes = 20;

// This is the shared fixture: it starts the engine and builds one dialog whose Choices node has
// eight choices, each linked to its own chain of 20 nodes. The engine runs use the node and the
// handle, while the plain walk uses mpDlg and the two criteria.
struct Offer {
    // Contexts are given a pointer to this set, so it has to outlive them; O() never deletes the
    // fixture.
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    DlgNodeChoices* mpAsk = nullptr;
    DlgNodeCriteria mReach;
    DlgNodeCriteria mDisplay;

    Offer() {
        // The engine set-up must come before the first EngineNew below, and it must run only once,
        // which the static in O() ensures.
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
            HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true, Symbol("choices.dlog")));
        // This pointer is reused for each node made. A node lives on after the pointer moves to
        // the next one because AddNode has given it to the dialog, which is also why the raw mpAsk
        // and previous stay usable.
        Ptr<DlgNode> made;
        DlgNodeChoices::GetFactory()->Create(made);
        made->mDlgObjID = DlgObjID(Symbol("ask"));
        mpAsk = static_cast<DlgNodeChoices*>(made.Get());
        mpDlg->AddNode(mpAsk);
        // Each chain: Text nodes, which the offer's dry runs pass, and an action at its end.
        for (int c = 0; c < kChoices; ++c) {
            auto* choice = EngineNew<DlgChoice>();
            choice->mDlgObjID = DlgObjID(Symbol(("choice " + std::to_string(c)).c_str()));
            // Each choice depends on an input, and no benchmark here signals one, so UpdateChoices
            // finds nothing chosen.
            choice->AddCondition(EngineNew<DlgConditionInput>());
            DlgNode* previous = nullptr;
            for (int n = 0; n < kChainNodes; ++n) {
                // With 20 nodes, n = 0 to 18 make Text nodes and n = 19 makes the Marker that ends
                // the chain.
                if (n + 1 < kChainNodes)
                    DlgNodeText::GetFactory()->Create(made);
                else
                    DlgNodeMarker::GetFactory()->Create(made);
                // The id holds both the chain and the place in it, as in "node 3/19", because the
                // nodes of the eight chains share one dialog and are looked up by id.
                made->mDlgObjID = DlgObjID(Symbol(("node " + std::to_string(c) + "/" + std::to_string(n)).c_str()));
                // Nodes are linked by id and not by pointer. The first node of a chain goes into
                // the choice's link, each later one into the mNext of the node before it.
                if (previous)
                    previous->mNext.mDlgObjID = made->mDlgObjID;
                else
                    choice->mLink.mDlgObjID = made->mDlgObjID;
                previous = made.Get();
                mpDlg->AddNode(made.Get());
            }
            mpAsk->mChoices.AddChild(choice);
        }
        // The reach criteria fail a node by default and flag the action class, so the plain walk
        // has to pass the Text nodes before it can stop at the end of the chain.
        mReach.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
        mReach.mClassFlags = Flags(eDlgNodeClassAction);
        mDisplay.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
        mDisplay.AddClass(DlgNodeJump::kClassID);
    }
};

// The first caller pays for building the fixture, but does so before its timed loop starts.
Offer& O() {
    static Offer* offer = new Offer();
    return *offer;
}

void BM_DlgOfferEightChoices(benchmark::State& state) {
    Offer& o = O();
    Ptr<DlgContext> run = new DlgContext(o.mDlg, eDlgContextRun, nullptr, &o.mState);
    for (auto _ : state) {
        Ptr<DlgNodeInstance> ask = CreateDlgNodeInstance(o.mpAsk, run, o.mDlg);
        benchmark::DoNotOptimize(ask->Update());
        // The choices just offered are taken out of the run again, so that the next iteration
        // makes a full offer and does not add to an earlier one.
        DlgNodeInstanceChoices::RemoveAllChoices(*run);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DlgOfferEightChoices);

void BM_PlainWalkOfTheChoiceChains(benchmark::State& state) {
    Offer& o = O();
    for (auto _ : state) {
        for (int c = 0; c < kChoices; ++c) {
            const DlgObjID first = o.mpAsk->GetChoiceAt(c)->mLink.mDlgObjID;
            // One walk per criteria stands for the two dry runs of each choice. A walk stops at
            // the first node that passes or when FindNode returns null, so an iteration visits at
            // most 8 * 2 * 20 = 320 nodes.
            for (const DlgNodeCriteria* criteria : {&o.mReach, &o.mDisplay})
                for (DlgNode* node = o.mpDlg->FindNode(first); node; node = o.mpDlg->FindNode(node->mNext.mDlgObjID))
                    if (criteria->Test(node)) break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWalkOfTheChoiceChains);

void BM_DlgUpdateChoicesNoneSignalled(benchmark::State& state) {
    Offer& o = O();
    DlgManager* manager = DlgManager::Instance();
    const int32_t id =
        manager->RunDlg(new DlgContext(o.mDlg, eDlgContextRun, nullptr, &o.mState), o.mpAsk->mDlgObjID, false);
    Ptr<DlgInstance> run = manager->FindInstance(id);
    // The running dialog instance itself serves as the context, so the choices are offered in the
    // run that UpdateChoices checks.
    Ptr<DlgNodeInstance> ask = CreateDlgNodeInstance(o.mpAsk, Ptr<DlgContext>(run.Get()), o.mDlg);
    // The offer is made once, ahead of the loop, so that only the checking is timed.
    ask->Update();
    for (auto _ : state) DlgNodeInstanceChoices::UpdateChoices(*run);
    DlgChoiceArray offered;
    // The counter reports how many choices are still on offer after the loop; with none signalled,
    // 8 is expected.
    DlgNodeInstanceChoices::GetActiveChoices(*run, offered);
    state.counters["offered"] = double(offered.GetSize());
    // The references held here are let go before the manager stops its dialogs, so that they do
    // not keep the run or its choices alive beyond that.
    offered.Clear();
    ask = nullptr;
    run = nullptr;
    manager->StopAllDlgs();
}
BENCHMARK(BM_DlgUpdateChoicesNoneSignalled);

void BM_PlainSignalLookUps(benchmark::State& state) {
    std::map<int, bool> signals;
    // The map holds the keys 0 to 63, so the look-ups of 40 to 47 each find an entry, and its
    // value is false.
    for (int i = 0; i < 64; ++i) signals[i] = false;
    for (auto _ : state)
        for (int c = 0; c < kChoices; ++c) {
            auto at = signals.find(40 + c);
            benchmark::DoNotOptimize(at != signals.end() && at->second);
        }
}
BENCHMARK(BM_PlainSignalLookUps);

} // namespace
