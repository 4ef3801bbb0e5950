// The older dialog elements, each beside a plain baseline in the same run:
// - Streaming 10,000 lines out and back through their descriptions, against writing and reading the same
//   fields with plain meta-stream value calls. Goal: within 3x.
// - CountLangResUses over 20,000 lines, against a plain loop over a vector of their ids doing the same
//   lookup and count. Goal: within 3x.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/lang/LanguageDatabase.h"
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

#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// The streaming run and its plain baseline share this count, so their items per second compare
// directly.
constexpr int kStreamed = 10000;
// This has to stay a multiple of 100: language ids cycle through 1 to 100, so each one turns up
// 20000 / 100 = 200 times, the count that both counting runs check for.
constexpr int kCounted = 20000;

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    // Starting one thread is enough; it is joined at once so that it does not run beside the
    // benchmarks.
    std::thread([] {}).join();
    return true;
}();

LanguageDatabase* gpDatabase = nullptr;

// Each benchmark calls this before it makes anything. The static local runs the body on the first
// call only, so it does not matter which benchmark goes first or which are filtered out.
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
        // The results are dropped here. Asking during start-up keeps whatever a first request
        // costs out of the timed loops.
        TypeDescriptionOf<Rule>();
        TypeDescriptionOf<DialogLine>();
        gpDatabase = EngineNew<LanguageDatabase>();
        // These are the same ids that i % 100 + 1 gives the lines, so each lookup by a line's id
        // has an entry to find.
        for (int32_t id = 1; id <= 100; ++id) gpDatabase->mLanguageResources[id].mId = id;
        // The object is registered under the name that SetCurrent gets next. The two strings have
        // to match for the current database to be this one.
        HandleObjectInfoTable::CreateForObject(gpDatabase, TypeDescriptionOf<LanguageDatabase>(), true,
                                               Symbol("bench.langdb"));
        LanguageDatabase::SetCurrent(String("bench.langdb"));
        return true;
    }();
    (void)started;
}

// The returned vector owns the lines. Language ids wrap after a hundred lines: i = 0 gives 1, i =
// 99 gives 100 and i = 100 gives 1 again.
std::vector<std::unique_ptr<DialogLine>> MakeLines(int count) {
    std::vector<std::unique_ptr<DialogLine>> lines;
    for (int i = 0; i < count; ++i) {
        auto line = std::make_unique<DialogLine>(nullptr);
        line->mUID = uint32_t(i + 1);
        line->mDescriptiveName = "a line";
        line->mTaskID = uint32_t(i);
        line->mLangResProxy.mLangID = i % 100 + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

void StreamLinesThroughDescriptions(benchmark::State& state) {
    StartUp();
    auto lines = MakeLines(kStreamed);
    MetaClassDescription* type = TypeDescriptionOf<DialogLine>();
    // The target lines are made once and read over in each iteration, so building them is not
    // timed.
    std::vector<DialogLine> read(kStreamed);
    for (auto _ : state) {
        MetaStream out;
        out.OpenForWrite(ResourceAddress(Symbol("bench.lines")), nullptr);
        for (auto& line : lines) MetaPerformOperation(line.get(), type, nullptr, MetaOperation_StreamMembers, &out);
        Ptr<DataStream> file;
        // Closing the writer yields the stream that the reader opens, so nothing can be read back
        // before this step.
        out.CloseToStream(&file);
        // The plain run reports the same counter, which shows whether both wrote the same amount.
        state.counters["bytes"] = double(file->GetSize());
        MetaStream in;
        in.Open(file, eMetaStream_Read, nullptr);
        for (DialogLine& line : read)
            if (MetaPerformOperation(&line, type, nullptr, MetaOperation_StreamMembers, &in) != eMetaOp_Succeed)
                state.SkipWithError("a line did not read");
        // The last line, i = 9999, was made with 9999 % 100 + 1 = 100. Records are read one after
        // another, so a record read at the wrong length would shift those after it, up to this
        // one.
        if (read.back().mLangResProxy.mLangID != lines.back()->mLangResProxy.mLangID)
            state.SkipWithError("the lines came back wrong");
    }
    state.SetItemsProcessed(state.iterations() * kStreamed);
}

// A block: its size word, then what it holds.
template <class Fn>
void Block(MetaStream& stream, Fn body) {
    // The pair brackets the body in both directions, so the body must make the same value calls in
    // the same order for reading as for writing.
    stream.EnterBlock();
    body();
    stream.LeaveBlock();
}

// The same fields in the same blocks, each with its own value call.
void PlainFields(MetaStream& stream, DialogLine& line) {
    // The handle is streamed as the CRC of its object's name. ValueU64 needs an address, so a
    // local holds it; on reading, the file's value lands in this local and the line's handle stays
    // as it was.
    uint64_t chore = line.mhBackgroundChore.GetObjectName().GetCRC();
    Block(stream, [&] { // the base
        stream.Value32(&line.mDialogElemType);
        stream.ValueU32(&line.mUID);
        Block(stream, [&] { stream.ValueU64(&chore); });
        stream.ValueBool(&line.mbHasStyleGuides);
        Block(stream, [&] { stream.ValueString(&line.mDependentVisBranch); });
        Block(stream, [&] { stream.ValueString(&line.mDescriptiveName); });
        Block(stream, [&] { stream.Value32(&line.mFlags.mFlags); });
        stream.ValueU32(&line.mTaskID);
    });
    // The language id is the line's own field, so its block follows the base's block and is not
    // nested in it.
    Block(stream, [&] { stream.Value32(&line.mLangResProxy.mLangID); });
}

// This follows StreamLinesThroughDescriptions step by step with only the per-line call swapped, so
// the gap between the two is the cost of going through descriptions.
void StreamLinesPlain(benchmark::State& state) {
    StartUp();
    auto lines = MakeLines(kStreamed);
    std::vector<DialogLine> read(kStreamed);
    for (auto _ : state) {
        MetaStream out;
        out.OpenForWrite(ResourceAddress(Symbol("bench.plain")), nullptr);
        for (auto& line : lines) PlainFields(out, *line);
        Ptr<DataStream> file;
        out.CloseToStream(&file);
        state.counters["bytes"] = double(file->GetSize());
        MetaStream in;
        in.Open(file, eMetaStream_Read, nullptr);
        for (DialogLine& line : read) PlainFields(in, line);
        if (read.back().mLangResProxy.mLangID != lines.back()->mLangResProxy.mLangID)
            state.SkipWithError("the lines came back wrong");
    }
    state.SetItemsProcessed(state.iterations() * kStreamed);
}

// The resource is built on the first call, ahead of the timed loop, and is kept for the life of
// the process.
DialogResource& CountedResource() {
    static DialogResource* resource = [] {
        auto* made = new DialogResource();
        for (int i = 0; i < kCounted; ++i) {
            DialogLine* line = nullptr;
            made->CreateLine(&line);
            line->mLangResProxy.mLangID = i % 100 + 1;
        }
        return made;
    }();
    return *resource;
}

void CountLangResUsesOverLines(benchmark::State& state) {
    StartUp();
    DialogResource& resource = CountedResource();
    for (auto _ : state) {
        // Id 42 belongs to the lines i = 41, 141, 241 and so on up to 19941, which makes 200.
        const int32_t uses = DialogResource::CountLangResUses(resource.mResLines, 42);
        if (uses != kCounted / 100) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(uses);
    }
    state.SetItemsProcessed(state.iterations() * kCounted);
}

void CountIdsPlain(benchmark::State& state) {
    StartUp();
    std::vector<int32_t> ids;
    for (int i = 0; i < kCounted; ++i) ids.push_back(i % 100 + 1);
    for (auto _ : state) {
        // A new map in each iteration starts the counts at zero and makes the map's growth part of
        // the measured cost.
        std::unordered_map<int32_t, int32_t> counts;
        LanguageDatabase* database = LanguageDatabase::GetGameLangDBObject();
        for (int32_t id : ids)
            if (database->FindResource(id)) ++counts[id];
        // If 42 had not been counted, the subscript would insert a zero and the check below would
        // report it.
        const int32_t uses = counts[42];
        if (uses != kCounted / 100) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(uses);
    }
    state.SetItemsProcessed(state.iterations() * kCounted);
}

} // namespace

BENCHMARK(StreamLinesThroughDescriptions)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamLinesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(CountLangResUsesOverLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(CountIdsPlain)->Unit(benchmark::kMicrosecond);
