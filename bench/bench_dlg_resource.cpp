// The dialog-tree resource, each beside a plain baseline in the same run:
// - Dlg::FindNode over a 10,000-node tree, against std::unordered_map<uint64_t, void*>. Goal: within 1.5x.
// - Dlg::WalkDownstream over a 100,000-node chain, against an iterative walk of a vector graph. Goal: within 3x.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <unordered_map>
#include <vector>

namespace {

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
        RegisterDlgModelTypes();
        RegisterDlgClasses();
        return true;
    }();
    (void)started;
}

DlgObjID IdOf(int i) { return DlgObjID(Symbol(uint64_t(i + 1) * 0x9E3779B97F4A7C15ull)); }

// One chain of Text nodes linked by mNext.
Dlg* ChainOf(int count) {
    StartUp();
    Dlg* dlg = new Dlg();
    for (int i = 0; i < count; ++i) {
        Ptr<DlgNode> node;
        DlgNodeText::GetFactory()->Create(node);
        node->mDlgObjID = IdOf(i);
        if (i + 1 < count) node->mNext.mDlgObjID = IdOf(i + 1);
        dlg->AddNode(node.Get());
    }
    return dlg;
}

void DlgFindNode(benchmark::State& state) {
    static Dlg* dlg = ChainOf(10000);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < 10000; ++i) found += dlg->FindNode(IdOf((i * 7919) % 10000)) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void PlainFindNode(benchmark::State& state) {
    static std::unordered_map<uint64_t, void*>* map = [] {
        auto* m = new std::unordered_map<uint64_t, void*>();
        for (int i = 0; i < 10000; ++i) (*m)[IdOf(i).mID.GetCRC()] = m;
        return m;
    }();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < 10000; ++i) {
            auto it = map->find(IdOf((i * 7919) % 10000).mID.GetCRC());
            found += it != map->end() && it->second ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void DlgWalkDownstream(benchmark::State& state) {
    static Dlg* dlg = ChainOf(100000);
    int visited = 0;
    for (auto _ : state) {
        visited = 0;
        dlg->WalkDownstream(IdOf(0), [&](DlgNode*) { ++visited; });
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// The same graph as vectors: each node's successors by index.
void PlainWalk(benchmark::State& state) {
    static std::vector<std::vector<int>>* graph = [] {
        auto* g = new std::vector<std::vector<int>>(100000);
        for (int i = 0; i + 1 < 100000; ++i) (*g)[i].push_back(i + 1);
        return g;
    }();
    int visited = 0;
    std::vector<int> stack;
    for (auto _ : state) {
        visited = 0;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const int node = stack.back();
            stack.pop_back();
            ++visited;
            const std::vector<int>& next = (*graph)[node];
            for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
        }
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

} // namespace

BENCHMARK(DlgFindNode);
BENCHMARK(PlainFindNode);
BENCHMARK(DlgWalkDownstream);
BENCHMARK(PlainWalk);
