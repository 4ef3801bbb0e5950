// The older dialog resource's file, each beside a plain baseline in the same run:
// - Loading a "dlg" of 10,000 elements (2,000 solo items, each with one exchange of three lines), against
//   reading the same element records through the meta stream in a plain loop. Goal: within 1.5x.
// - The load's purge of 5,000 orphan lines, against 500. Goal: at most 12x the time (no quadratic walk).
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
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
#include <vector>

namespace {

constexpr int kSoloItems = 2000;
constexpr int kLinesPerExchange = 3;
// The 2 stands for an item and its one exchange, so 2000 * (2 + 3) = 10000 elements, the number
// both load runs report per iteration.
constexpr int kElements = kSoloItems * (2 + kLinesPerExchange);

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
        TypeDescriptionOf<DialogResource>();
        return true;
    }();
    (void)started;
}

// One item UID is set per item, from 1 to 2000. The exchange and its lines are made through their
// parents, so each line is named by an exchange and is no orphan when the file is loaded.
void BuildSoloItems(DialogResource& resource) {
    for (int i = 0; i < kSoloItems; ++i) {
        DialogItem* item = nullptr;
        // CreateItem does two jobs: its return value goes into the solo list, and the pointer
        // gives access to the new item for the steps below.
        resource.mSoloItems.Push(resource.CreateItem(&item));
        item->mUID = uint32_t(i + 1);
        DialogExchange* exchange = item->AddNewExchange();
        // The lines of an exchange get language ids 1, 2 and 3. LoadRecordsPlain looks for the 3
        // on the last record it reads.
        for (int l = 0; l < kLinesPerExchange; ++l) exchange->AddNewLine()->mLangResProxy.mLangID = l + 1;
    }
}

// Both benchmarks that load a whole resource get their file here, through the same description
// that they read it with.
Ptr<DataStream> Written(DialogResource& resource) {
    MetaStream out;
    out.OpenForWrite(ResourceAddress(Symbol("bench.dlg")), nullptr);
    MetaPerformOperation(&resource, TypeDescriptionOf<DialogResource>(), nullptr, MetaOperation_StreamMembers, &out);
    Ptr<DataStream> file;
    out.CloseToStream(&file);
    return file;
}

void LoadResource(benchmark::State& state) {
    StartUp();
    DialogResource source;
    BuildSoloItems(source);
    // The file is written once, before the timing starts; each iteration opens it with a new
    // MetaStream.
    const Ptr<DataStream> file = Written(source);
    for (auto _ : state) {
        DialogResource read;
        MetaStream in;
        in.Open(file, eMetaStream_Read, nullptr);
        // The line count is 2000 * 3 = 6000. As loading purges orphans, it also shows that lines
        // named by an exchange were kept.
        if (MetaPerformOperation(&read, TypeDescriptionOf<DialogResource>(), nullptr, MetaOperation_StreamMembers,
                                 &in) != eMetaOp_Succeed ||
            int(read.mResLines.size()) != kSoloItems * kLinesPerExchange)
            state.SkipWithError("the resource did not read back");
        // Taking the elements down is not part of a load. Clearing while the clock is stopped
        // leaves the destructor, which runs after timing resumes, an emptied resource.
        state.PauseTiming();
        read.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The same element records, each read into a fresh element of its class in a plain loop.
template <class T>
void ReadRecords(MetaStream& stream, int count, std::vector<T*>& into) {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    for (int i = 0; i < count; ++i) {
        // The caller owns these elements and must delete them. They are appended, so the caller
        // also has to empty the vector between rounds.
        T* element = new T();
        MetaPerformOperation(element, type, nullptr, MetaOperation_StreamMembers, &stream);
        into.push_back(element);
    }
}

template <class T>
void WriteRecords(MetaStream& stream, const DialogResource::Table<T>& table) {
    // Only the elements are written, without their ids or a count, in the table's own order. The
    // reader must therefore know how many to expect, and its check on the last line depends on
    // that order.
    for (const auto& [id, element] : table)
        MetaPerformOperation(element.Get(), TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream);
}

void LoadRecordsPlain(benchmark::State& state) {
    StartUp();
    DialogResource source;
    BuildSoloItems(source);
    MetaStream out;
    out.OpenForWrite(ResourceAddress(Symbol("bench.records")), nullptr);
    // Items, exchanges and lines must be written in the order in which the loop below reads them,
    // since each ReadRecords call takes the next records to be of its own class.
    WriteRecords(out, source.mResItems);
    WriteRecords(out, source.mResExchanges);
    WriteRecords(out, source.mResLines);
    Ptr<DataStream> file;
    out.CloseToStream(&file);
    // These live outside the loop because clear() keeps a vector's capacity, so later iterations
    // need not grow them again.
    std::vector<DialogItem*> items;
    std::vector<DialogExchange*> exchanges;
    std::vector<DialogLine*> lines;
    for (auto _ : state) {
        MetaStream in;
        in.Open(file, eMetaStream_Read, nullptr);
        ReadRecords(in, kSoloItems, items);
        // The item count serves for exchanges too, as each item has exactly one.
        ReadRecords(in, kSoloItems, exchanges);
        ReadRecords(in, kSoloItems * kLinesPerExchange, lines);
        if (lines.back()->mLangResProxy.mLangID != kLinesPerExchange) state.SkipWithError("wrong records");
        state.PauseTiming();
        // Deleting is kept off the clock, as Clear is in LoadResource. The vectors are emptied
        // afterwards, or the next iteration would delete the same pointers again.
        for (DialogItem* item : items) delete item;
        for (DialogExchange* exchange : exchanges) delete exchange;
        for (DialogLine* line : lines) delete line;
        items.clear();
        exchanges.clear();
        lines.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// A file whose lines no exchange names: the load's purge removes each of them.
void LoadWithOrphanLines(benchmark::State& state) {
    StartUp();
    const int orphans = int(state.range(0));
    DialogResource source;
    // The line is made directly in the resource and no exchange is given it, which is what makes
    // it an orphan.
    for (int i = 0; i < orphans; ++i) source.CreateLine();
    const Ptr<DataStream> file = Written(source);
    for (auto _ : state) {
        DialogResource read;
        MetaStream in;
        in.Open(file, eMetaStream_Read, nullptr);
        MetaPerformOperation(&read, TypeDescriptionOf<DialogResource>(), nullptr, MetaOperation_StreamMembers, &in);
        // An empty table means that the purge ran within the timed load and removed the lines.
        if (!read.mResLines.empty()) state.SkipWithError("orphans stayed");
    }
    state.SetItemsProcessed(state.iterations() * orphans);
}

} // namespace

BENCHMARK(LoadResource)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRecordsPlain)->Unit(benchmark::kMillisecond);
// The second argument has ten times the lines of the first. A linear purge takes about 10 times as
// long, while a quadratic one would head for 100 times, far beyond the goal of 12.
BENCHMARK(LoadWithOrphanLines)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
