// The dialog node kinds, each beside a plain baseline in the same run:
// - DlgNodeCriteria::Test over 10,000 nodes of mixed kinds, against a plain loop over (class id, flags) arrays
//   with a std::unordered_set<int> and a mask. Goal: within 2x.
// - Reading 10,000 Exchange nodes with three entries and a three-line collection each, against reading the
//   same values from the same bytes with plain meta-stream calls. Goal: within 3x.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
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
#include <unordered_set>
#include <vector>

namespace {

constexpr int kNodes = 10000;

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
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
        TypeDescriptionOf<DlgNodeExchange>();
        // MixedNodes takes its factories from the class registry, so this has to run before that
        // fixture is made.
        RegisterDlgClasses();
        return true;
    }();
    (void)started;
}

// ---- Criteria -----------------------------------------------------------------------------------------------

struct MixedNodes {
    // The three arrays run in parallel: the same index gives a node, its class id and its flags.
    // The engine side goes through the nodes, the baseline through the two plain arrays.
    std::vector<DlgNode*> mNodes;
    std::vector<int32_t> mIDs;
    std::vector<uint32_t> mFlags;
    MixedNodes() {
        // Must not be zero, as it is the divisor below; the classes have to be registered by now.
        const int32_t kinds = DlgNodeClassInfo::msClasses.GetSize();
        for (int i = 0; i < kNodes; ++i) {
            Ptr<DlgNode> node;
            // Steps through the classes by 7, so the kinds are mixed and don't come in runs. With
            // ten classes the order is 0, 7, 4, 1, 8 and so on; they are all reached unless their
            // number is a multiple of 7.
            DlgNodeClassInfo::msClasses[(i * 7) % kinds]->mpFactory->Create(node);
            mNodes.push_back(node.Get());
            mIDs.push_back(node->GetType());
            mFlags.push_back(node->GetClassFlags().Bits());
        }
    }
};

MixedNodes& Mixed() {
    StartUp();
    static MixedNodes* nodes = new MixedNodes();
    return *nodes;
}

// Choices, Exchange and Text nodes, or any node with bit 0x10.
DlgNodeCriteria MakeCriteria() {
    DlgNodeCriteria criteria;
    // PlainCriteria repeats these ids and the mask. A change here has to be made there too, or the
    // two would do different work.
    for (int32_t id : {1, 4, 12}) criteria.AddClass(id);
    criteria.mClassFlags = Flags(0x10);
    return criteria;
}

void CriteriaTest(benchmark::State& state) {
    MixedNodes& mixed = Mixed();
    const DlgNodeCriteria criteria = MakeCriteria();
    int passing = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter shows the result of one pass over the nodes and not
        // a sum over the iterations. PlainCriteria reports the same figure, which lets the two be
        // compared in the output.
        passing = 0;
        for (const DlgNode* node : mixed.mNodes) passing += criteria.Test(node) ? 1 : 0;
        benchmark::DoNotOptimize(passing);
    }
    state.counters["passing"] = passing;
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void PlainCriteria(benchmark::State& state) {
    MixedNodes& mixed = Mixed();
    const std::unordered_set<int> ids{1, 4, 12};
    const uint32_t mask = 0x10;
    int passing = 0;
    for (auto _ : state) {
        passing = 0;
        // An id found in the set settles it; the mask is looked at just for the others. A node
        // that meets both conditions still counts once.
        for (size_t i = 0; i < mixed.mIDs.size(); ++i)
            passing += (ids.count(mixed.mIDs[i]) || (mixed.mFlags[i] & mask)) ? 1 : 0;
        benchmark::DoNotOptimize(passing);
    }
    state.counters["passing"] = passing;
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// ---- Reading exchanges --------------------------------------------------------------------------------------

Ptr<DataStream> StoredExchanges() {
    static const Ptr<DataStream> stored = [] {
        MetaStream stream;
        // The exchanges are written one after another into a single stream with no count in front,
        // so both readers have to rely on kNodes.
        stream.OpenForWrite(ResourceAddress(Symbol("bench.exchanges")), nullptr);
        MetaClassDescription* type = TypeDescriptionOf<DlgNodeExchange>();
        for (int i = 0; i < kNodes; ++i) {
            DlgNodeExchange exchange;
            exchange.mDlgObjID = DlgObjID(Symbol(uint64_t(i) * 0x9E3779B97F4A7C15ull));
            exchange.mPriority = float(i);
            for (int l = 0; l < 3; ++l) {
                DlgLine* line = exchange.GetLines()->AddLine();
                // Text ids run on across the nodes: node i holds 3i to 3i + 2, so the last line of
                // node 9999 has 29999. Both readers look for that value at the end.
                line->mLangResProxy.mID = uint32_t(i * 3 + l);
                line->mDlgObjID = DlgObjID(Symbol(uint64_t(i * 3 + l) + 1));
                DlgNodeExchange::Entry entry;
                // The entry refers to its line by the line's unique id, so the line has to be
                // added first.
                entry.mID = line->miUniqueID;
                entry.mType = DlgNodeExchange::Entry::eLine;
                exchange.mEntries.Push(entry);
            }
            // The same operation writes here and reads in ReadExchanges; how the stream was opened
            // sets the direction.
            MetaPerformOperation(&exchange, type, nullptr, MetaOperation_StreamMembers, &stream);
        }
        Ptr<DataStream> file;
        stream.CloseToStream(&file);
        return file;
    }();
    return stored;
}

void ReadExchanges(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> stored = StoredExchanges();
    MetaClassDescription* type = TypeDescriptionOf<DlgNodeExchange>();
    // Made before the loop and reused, so the timed part covers the nodes but not this array.
    std::vector<DlgNodeExchange*> nodes(kNodes, nullptr);
    for (auto _ : state) {
        MetaStream stream;
        stream.Open(stored, eMetaStream_Read, nullptr);
        uint32_t last = 0;
        for (DlgNodeExchange*& node : nodes) {
            node = EngineNew<DlgNodeExchange>();
            // SkipWithError doesn't leave the loop body: the rest of this pass still runs, and the
            // benchmark ends at the next check of its state.
            if (MetaPerformOperation(node, type, nullptr, MetaOperation_StreamMembers, &stream) != eMetaOp_Succeed)
                state.SkipWithError("an exchange did not read");
        }
        if (DlgLine* line = nodes.back()->GetLine(3)) last = line->mLangResProxy.mID;
        if (last != uint32_t(kNodes * 3 - 1)) state.SkipWithError("the exchanges read astray");
        state.PauseTiming();
        // The slot is set to null before its node is deleted, so no stale pointer is left for the
        // next pass. The cost of freeing is not timed.
        for (DlgNodeExchange*& node : nodes) EngineDelete(std::exchange(node, nullptr));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// The values of one stored exchange, as the plain baseline reads them.
struct PlainLine {
    int32_t mKey, mUniqueID;
    uint64_t mId;
    uint32_t mText;
};

struct PlainExchange {
    float mPriority;
    uint64_t mChore, mId, mPrevId, mNextId, mName;
    int32_t mVisFlags, mNodeTypeFlags, mMaxEvals, mPropsFlags, mTaskID, mPrevType, mNextType, mFlags, mCCType;
    bool mbDiesOff;
    String mScript;
    // Fixed arrays of three match what StoredExchanges writes; another number of lines there would
    // need a change here and in the loops that fill them.
    int32_t mEntryIDs[3], mEntryTypes[3];
    int32_t mNextLineID;
    PlainLine mLines[3];
};

template <class Fn>
void Block(MetaStream& stream, Fn body) {
    stream.EnterBlock();
    body();
    stream.LeaveBlock();
}

void PlainId(MetaStream& stream, uint64_t& id) {
    Block(stream, [&] { Block(stream, [&] { stream.ValueU64(&id); }); });
}

void PlainLink(MetaStream& stream, uint64_t& id, int32_t& type) {
    Block(stream, [&] {
        PlainId(stream, id);
        stream.Value32(&type);
    });
}

void PlainReadExchanges(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> stored = StoredExchanges();
    for (auto _ : state) {
        // Allocated within the timed loop, as the engine side also allocates its nodes there.
        std::vector<PlainExchange> exchanges(kNodes);
        MetaStream stream;
        stream.Open(stored, eMetaStream_Read, nullptr);
        for (PlainExchange& e : exchanges) {
            // Priority and chore come ahead of the node part, so the values can't be read in the
            // order of inheritance, base first.
            stream.ValueFloat(&e.mPriority);
            Block(stream, [&] { stream.ValueU64(&e.mChore); });
            Block(stream, [&] { // the node part
                PlainId(stream, e.mId);
                Block(stream, [&] {
                    Block(stream, [&] {
                        stream.ValueBool(&e.mbDiesOff);
                        stream.Value32(&e.mVisFlags);
                        Block(stream, [&] {
                            stream.Value32(&e.mNodeTypeFlags);
                            stream.Value32(&e.mMaxEvals);
                        });
                        Block(stream, [&] { stream.ValueString(&e.mScript); });
                    });
                });
                Block(stream, [&] { Block(stream, [&] { stream.Value32(&e.mPropsFlags); }); });
                Block(stream, [&] { stream.Value32(&e.mTaskID); });
                PlainLink(stream, e.mPrevId, e.mPrevType);
                PlainLink(stream, e.mNextId, e.mNextType);
                stream.ValueU64(&e.mName);
                // Read but not tested: StoredExchanges gives each exchange its lines, so the
                // collection further down is read without asking the flags.
                stream.Value32(&e.mFlags);
                stream.Value32(&e.mCCType);
            });
            Block(stream, [&] { // the entries
                int32_t count = 0;
                stream.Value32(&count);
                // The limit of 3 keeps a larger stored count from running past the arrays. Entries
                // have no block of their own, so id and type follow directly.
                for (int32_t i = 0; i < count && i < 3; ++i) {
                    stream.Value32(&e.mEntryIDs[i]);
                    stream.Value32(&e.mEntryTypes[i]);
                }
            });
            // The line collection, which mFlags announces.
            Block(stream, [&] { stream.Value32(&e.mNextLineID); });
            Block(stream, [&] {
                int32_t count = 0;
                stream.Value32(&count);
                for (int32_t i = 0; i < count && i < 3; ++i) {
                    PlainLine& line = e.mLines[i];
                    // The key stands bare, while the unique id that follows has a block of its
                    // own.
                    stream.Value32(&line.mKey);
                    Block(stream, [&] { stream.Value32(&line.mUniqueID); });
                    PlainId(stream, line.mId);
                    Block(stream, [&] { stream.ValueU32(&line.mText); });
                }
            });
        }
        // The last text id is also the last value read, so finding 9999 * 3 + 2 = 29999 shows that
        // the reader stayed in step to the end.
        if (exchanges.back().mLines[2].mText != uint32_t(kNodes * 3 - 1) || stream.ReadFailed())
            state.SkipWithError("the plain read went astray");
        benchmark::DoNotOptimize(exchanges.data());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

} // namespace

BENCHMARK(CriteriaTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainCriteria)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadExchanges)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadExchanges)->Unit(benchmark::kMillisecond);
