// The flow and chore-playing dialog nodes, each beside a plain baseline in the same run:
// - A Sequence of three elements visited 10,000 times (its instance made, its progress loaded from the run's
//   dialog state, the next element chosen and used, the progress saved), against the same choice logic on a
//   plain struct loaded from and saved to a plain store. Goal: within 10x.
// - A Chore node from its start to done on a test chore (no agents, ended by one controller update), against
//   making, playing and ending the same controller directly. Goal: within 2x.
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceChore.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceFlow.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr int kVisits = 10000;

struct Dialogs {
    PropertySet mState;
    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    DlgNodeSequence* mpSequence = nullptr;
    DlgNodeChore* mpChoreNode = nullptr;
    Chore* mpChore = nullptr;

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
        TypeDescriptionOf<Chore>();
        TypeDescriptionOf<ChoreInst>();
        RegisterDlgModelTypes();
        InitDlgSystem();
        mpDlg = EngineNew<Dlg>();
        mDlg = Handle<Dlg>(
            HandleObjectInfoTable::CreateForObject(mpDlg, TypeDescriptionOf<Dlg>(), true, Symbol("bench.dlog")));

        Ptr<DlgNode> made;
        DlgNodeSequence::GetFactory()->Create(made);
        made->mDlgObjID = DlgObjID(Symbol("rounds"));
        mpSequence = static_cast<DlgNodeSequence*>(made.Get());
        mpSequence->mLifetimeMode = DlgNodeSequence::eLooping;
        mpDlg->AddNode(mpSequence);
        for (const char* name : {"one", "two", "three"}) {
            auto* element = EngineNew<DlgNodeSequence::Element>();
            element->mDlgObjID = DlgObjID(Symbol(name));
            mpSequence->mElements.AddChild(element);
        }

        mpChore = EngineNew<Chore>();
        mpChore->mName = "raise.chore";
        mpChore->mLength = 1.0f;
        Handle<Chore> chore(
            HandleObjectInfoTable::CreateForObject(mpChore, TypeDescriptionOf<Chore>(), true, Symbol("raise.chore")));
        DlgNodeChore::GetFactory()->Create(made);
        made->mDlgObjID = DlgObjID(Symbol("raise"));
        mpChoreNode = static_cast<DlgNodeChore*>(made.Get());
        mpChoreNode->mChore = chore;
        mpDlg->AddNode(mpChoreNode);
    }
};

Dialogs& D() {
    static Dialogs* dialogs = new Dialogs();
    return *dialogs;
}

// ---- Sequence -----------------------------------------------------------------------------------------------

void BM_DlgSequenceVisits(benchmark::State& state) {
    Dialogs& d = D();
    d.mState.Clear();
    Ptr<DlgContext> run(new DlgContext(d.mDlg, eDlgContextRun, nullptr, &d.mState));
    for (auto _ : state) {
        for (int i = 0; i < kVisits; ++i) {
            Ptr<DlgNodeInstance> visit = CreateDlgNodeInstance(d.mpSequence, run, d.mDlg);
            auto* sequence = static_cast<DlgNodeInstanceSequence*>(visit.Get());
            DlgObjID target, child;
            sequence->ChooseTarget(target, eDlgContextRun, child, false, true, nullptr);
            benchmark::DoNotOptimize(target);
        }
    }
    state.SetItemsProcessed(state.iterations() * kVisits);
}
BENCHMARK(BM_DlgSequenceVisits)->Unit(benchmark::kMillisecond);

// The same progress and choice on a plain struct: loaded, the next playable element chosen and used, the
// cycle rebuilt when it runs out, saved.
struct PlainSequence {
    struct Elem {
        DlgObjID mID;
        int32_t mUses = 0;
    };
    int32_t mCurElemIndex = 0;
    int32_t mCompleteCycles = 0;
    int32_t mUsesInCycle = 0;
    bool mbFinished = false;
    std::vector<Elem> mElems;
};

void BuildPlainCycle(PlainSequence& s, const DlgNodeSequence& node) {
    s.mElems.clear();
    for (int32_t i = 0; i < node.mElements.GetNumChildren(); ++i)
        s.mElems.push_back({node.mElements.GetChild(i)->mDlgObjID, 1});
    s.mCurElemIndex = 0;
    s.mUsesInCycle = 0;
}

void BM_PlainSequenceVisits(benchmark::State& state) {
    Dialogs& d = D();
    PlainSequence store;
    BuildPlainCycle(store, *d.mpSequence);
    for (auto _ : state) {
        for (int i = 0; i < kVisits; ++i) {
            PlainSequence s = store;
            if (s.mCurElemIndex >= int32_t(s.mElems.size()) || s.mElems[size_t(s.mCurElemIndex)].mUses < 1) {
                ++s.mCurElemIndex;
                if (s.mCurElemIndex >= int32_t(s.mElems.size())) {
                    if (s.mUsesInCycle > 0) ++s.mCompleteCycles;
                    BuildPlainCycle(s, *d.mpSequence);
                }
            }
            PlainSequence::Elem& chosen = s.mElems[size_t(s.mCurElemIndex)];
            benchmark::DoNotOptimize(chosen.mID);
            --chosen.mUses;
            ++s.mUsesInCycle;
            store = s;
        }
    }
    state.SetItemsProcessed(state.iterations() * kVisits);
}
BENCHMARK(BM_PlainSequenceVisits)->Unit(benchmark::kMillisecond);

// ---- Chore node ---------------------------------------------------------------------------------------------

void BM_DlgChoreNodeStartToDone(benchmark::State& state) {
    Dialogs& d = D();
    d.mState.Clear();
    Ptr<DlgContext> run(new DlgContext(d.mDlg, eDlgContextRun, nullptr, &d.mState));
    for (auto _ : state) {
        Ptr<DlgNodeInstance> node = CreateDlgNodeInstance(d.mpChoreNode, run, d.mDlg);
        node->Update();
        PlaybackController::UpdateAll(2.0f, 2.0f);
        benchmark::DoNotOptimize(node->Update());
        node = nullptr;
        PlaybackController::UpdateAllNoTime();
    }
}
BENCHMARK(BM_DlgChoreNodeStartToDone);

void BM_PlainControllerStartToDone(benchmark::State& state) {
    Dialogs& d = D();
    for (auto _ : state) {
        Ptr<PlaybackController> controller(new PlaybackController());
        d.mpChore->CreateInstance(100, nullptr, controller.Get(), false);
        controller->Play();
        PlaybackController::UpdateAll(2.0f, 2.0f);
        benchmark::DoNotOptimize(controller->IsDone());
        controller = nullptr;
        PlaybackController::UpdateAllNoTime();
    }
}
BENCHMARK(BM_PlainControllerStartToDone);

} // namespace
