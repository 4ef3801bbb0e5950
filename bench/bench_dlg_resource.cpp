// The dialog-tree resource, each beside a plain baseline in the same run:
// - Dlg::FindNode over a 10,000-node tree, against std::unordered_map<uint64_t, void*>. Goal: within 1.5x.
// - Dlg::WalkDownstream over a 100,000-node chain, against an iterative walk of a vector graph. Goal: within 3x.
// - Loading 1,000, 10,000 and 100,000-node trees from their stored form, against reading the same bytes with
//   plain meta-stream calls (one 32-bit value at a time). Goal: within 2x, linear in the node count.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgClassRegistry.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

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

// Adding 1 keeps index 0 from giving a zero id, and the odd multiplier keeps the ids distinct
// modulo 2^64. A negative index works too: -2 becomes the 64-bit form of -1 and gives an id
// outside the chain's, which StoredChain uses for its folder. Index -1 would give zero.
DlgObjID IdOf(int i) { return DlgObjID(Symbol(uint64_t(i + 1) * 0x9E3779B97F4A7C15ull)); }

// One chain of Text nodes linked by mNext.
Dlg* ChainOf(int count) {
    StartUp();
    Dlg* dlg = new Dlg();
    for (int i = 0; i < count; ++i) {
        Ptr<DlgNode> node;
        DlgNodeText::GetFactory()->Create(node);
        node->mDlgObjID = IdOf(i);
        // The link can name a node that isn't made yet, as its id follows from the index. The last
        // node keeps its default mNext, which ends the chain.
        if (i + 1 < count) node->mNext.mDlgObjID = IdOf(i + 1);
        dlg->AddNode(node.Get());
    }
    return dlg;
}

void DlgFindNode(benchmark::State& state) {
    // The library may call a benchmark function several times to find the iteration count; a
    // static tree is built just once.
    static Dlg* dlg = ChainOf(10000);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        // 7919 shares no factor with 10000, so the loop asks for each id once but out of insertion
        // order: 0, 7919, 5838, 3757. Computing the id is timed on both sides.
        for (int i = 0; i < 10000; ++i) found += dlg->FindNode(IdOf((i * 7919) % 10000)) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void PlainFindNode(benchmark::State& state) {
    static std::unordered_map<uint64_t, void*>* map = [] {
        auto* m = new std::unordered_map<uint64_t, void*>();
        // The map's own address serves as the value: the lookup just needs something not null to
        // test.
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
        // The tree's links are ids, where the vector graph of the baseline holds direct indices.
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
    // Kept outside the loop so later passes reuse its storage.
    std::vector<int> stack;
    for (auto _ : state) {
        visited = 0;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const int node = stack.back();
            stack.pop_back();
            ++visited;
            const std::vector<int>& next = (*graph)[node];
            // Pushed in reverse so the first successor is popped first. Nodes are not marked as
            // visited, so the walk ends just because the graph has no cycle.
            for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
        }
        benchmark::DoNotOptimize(visited);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// ---- Loading ---------------------------------------------------------------------------------------------------

// A stored tree of one folder whose chain holds `count` Text nodes.
Ptr<DataStream> StoredChain(int count) {
    Dlg* dlg = ChainOf(count);
    dlg->mName = "bench.dlog";
    Ptr<DlgFolder> folder = dlg->AddFolder(Symbol("Folder"), IdOf(-2), false);
    auto* head = EngineNew<DlgFolderChild>();
    head->mDlgObjID = DlgObjID(Symbol(uint64_t(7)));
    // The folder's child links down to the first node, and that node's mPrev links back up to the
    // child. Both directions are set by hand, since ChainOf sets mNext alone.
    head->mLink.mDlgObjID = IdOf(0);
    folder->AddChild(head);
    // Needs a chain of at least one node.
    dlg->mNodes[0]->mPrev.mDlgObjID = head->mDlgObjID;
    dlg->mNodes[0]->mFlags.Set(eDlgNodeChainFirst);
    MetaStream stream;
    stream.OpenForWrite(ResourceAddress(Symbol("bench.dlog")), nullptr);
    MetaPerformOperation(dlg, TypeDescriptionOf<Dlg>(), nullptr, MetaOperation_StreamMembers, &stream);
    Ptr<DataStream> file;
    stream.CloseToStream(&file);
    delete dlg;
    return file;
}

const Ptr<DataStream>& StoredChainOf(int count) {
    static std::unordered_map<int, Ptr<DataStream>> stored;
    // Indexing adds an empty entry for a new count, which the next line fills. References into an
    // unordered_map stay valid when it grows, so the one returned holds while other counts are
    // added.
    Ptr<DataStream>& file = stored[count];
    if (!file) file = StoredChain(count);
    return file;
}

void DlgLoad(benchmark::State& state) {
    StartUp();
    const int count = int(state.range(0));
    const Ptr<DataStream>& stored = StoredChainOf(count);
    MetaClassDescription* type = TypeDescriptionOf<Dlg>();
    for (auto _ : state) {
        Dlg* dlg = new Dlg();
        MetaStream stream;
        stream.Open(stored, eMetaStream_Read, nullptr);
        // Order matters: StreamFinish runs after StreamMembers and is skipped if that failed, and
        // the node count is looked at when both have succeeded.
        if (MetaPerformOperation(dlg, type, nullptr, MetaOperation_StreamMembers, &stream) != eMetaOp_Succeed ||
            MetaPerformOperation(dlg, type, nullptr, MetaOperation_StreamFinish, &stream) != eMetaOp_Succeed ||
            dlg->GetNumNodes() != count)
            state.SkipWithError("the tree did not read");
        stream.Close();
        state.PauseTiming();
        // Freeing the tree isn't timed; building it is.
        delete dlg;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * int64_t(stored->GetSize()));
}

void PlainLoad(benchmark::State& state) {
    StartUp();
    const int count = int(state.range(0));
    const Ptr<DataStream>& stored = StoredChainOf(count);
    for (auto _ : state) {
        MetaStream stream;
        stream.Open(stored, eMetaStream_Read, nullptr);
        // Whole words: up to three bytes at the end are left unread.
        const uint64_t words = stream.StreamSize() / 4;
        uint32_t sum = 0;
        for (uint64_t i = 0; i < words; ++i) {
            uint32_t value = 0;
            stream.ValueU32(&value);
            // The sum may wrap; it exists to give the reads a result that is used.
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
        stream.Close();
    }
    // Counts nodes, not words, so the rate lines up with the one from DlgLoad.
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * int64_t(stored->GetSize()));
}

} // namespace

// Both loads take the same three counts and so share the cached streams. The counts go up by a
// factor of ten, so linear loading shows as about ten times the time.
BENCHMARK(DlgLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DlgFindNode);
BENCHMARK(PlainFindNode);
BENCHMARK(DlgWalkDownstream);
BENCHMARK(PlainWalk);
