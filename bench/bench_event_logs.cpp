#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogStores.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "resource/TestFolder.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Event logs on their way to disk and to the service, each beside a plain baseline in the same run:
//   - BM_EventStore_Filtered: 100,000 frames of five keys stored through an EventLog_Store whose filters keep
//     every key (its page trimmed as the engine trims a store without a file), against
//     BM_EventStore_PlainVector: the same frames copied by a sink into a plain vector, reserved up front (grown
//     from empty, the vector's multi-megabyte reallocations cost more than the store). Goal: within 4x.
//   - BM_EventStore_FindEvent/n: a look-up in a store of n events whose pages are files: the same cost for
//     1,000 and 100,000 events.
//   - BM_Documents_ParseAnswer: a 16 MB bulk answer of 200 parts split and written to "<Temp>/", against
//     BM_Documents_MemmemSplit: the parts found with memmem and written with plain file writes. Goal: 1.5x.
//     BM_Documents_MemmemSplitDurable writes them as the engine writes files (synced, renamed, folder synced).

namespace {

constexpr int kFrames = 100000;
const Symbol kKeys[5] = {"Lantern Lit", "Scene Open", "Loading", "Http Method", "Http Elapsed Time"};

struct Fixture {
    Fixture() {
        testsupport::InstallMetaCore();
        ResourceLocations::Initialize();
        EventLog::CreateRegistry();
        std::filesystem::create_directories(mFolder.Join("temp"));
        std::filesystem::create_directories(mFolder.Join("user"));
        std::filesystem::create_directories(mFolder.Join("plain"));
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Join("user").c_str()),
                                                                 false);
    }
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mTemp, mUser;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void Frame(int64_t i) {
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(kKeys[0], i, 10, eEventValue_Add);
    EventLog::AddEventValue(kKeys[1], kKeys[1], 10, eEventValue_Add);
    EventLog::AddEventValue(kKeys[2], kKeys[2], 10, eEventValue_Add);
    EventLog::AddEventValue64(kKeys[3], 2, 10, eEventValue_Accumulate);
    EventLog::AddEventNumberValue(kKeys[4], 0.25, 10, eEventValue_Accumulate);
    EventLog::EndFrame();
}

void BM_EventStore_Filtered(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) {
        auto storage = std::make_shared<EventStorage>();
        storage->mName = "bench.estore";
        EventLog_Store store(storage);
        for (const Symbol& key : kKeys) {
            store.mFrameFilter.Include(key);
            store.mKeyFilter.Include(key);
        }
        for (int64_t i = 0; i < kFrames; ++i) {
            Frame(i);
            if ((i & 255) == 0) storage->FlushPage();
        }
        if (storage->mLastEventID != uint32_t(kFrames)) state.SkipWithError("frames were not stored");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EventStore_Filtered)->Unit(benchmark::kMillisecond);

struct Record {
    uint64_t mKey;
    uint64_t mValue;
    uint8_t mKind;
    int8_t mSeverity;
};

class VectorSink final : public EventLog {
public:
    int32_t OnFrame(const EventLoggerEvent& frame) override {
        for (const EventEntry* entry = frame.FirstEntry(); entry != nullptr; entry = entry->mpNext)
            for (const EventEntryValue* v = entry->mpFirstValue; v != nullptr; v = v->mpNext)
                mRecords.push_back({entry->mKey.GetCRC(), uint64_t(v->mValue.mInt64), uint8_t(v->mValue.mKind),
                                    v->mValue.mSeverity});
        return 1;
    }
    std::vector<Record> mRecords;
};

void BM_EventStore_PlainVector(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) {
        VectorSink sink;
        sink.mRecords.reserve(size_t(kFrames) * 6);
        for (int64_t i = 0; i < kFrames; ++i) Frame(i);
        if (sink.mRecords.size() < size_t(kFrames) * 5) state.SkipWithError("frames were not copied");
        state.counters["records per frame"] = double(sink.mRecords.size()) / kFrames;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EventStore_PlainVector)->Unit(benchmark::kMillisecond);

// Stores of n events with their pages in files, made once per size.
EventStorage& StoreOf(int64_t events) {
    static std::map<int64_t, std::shared_ptr<EventStorage>> stores;
    std::shared_ptr<EventStorage>& storage = stores[events];
    if (!storage) {
        storage = std::make_shared<EventStorage>();
        storage->mName = "find" + String(std::to_string(events)) + ".estore";
        storage->SetLocation(TheFixture().mUser);
        EventLog_Store store(storage);
        for (int64_t i = 0; i < events; ++i) {
            Frame(i);
            if (i % 500 == 499) storage->FlushPage();
        }
    }
    return *storage;
}

void BM_EventStore_FindEvent(benchmark::State& state) {
    TheFixture();
    EventStorage& storage = StoreOf(state.range(0));
    // Numbers of the last page file: it stays read, so the look-up itself is measured.
    const uint32_t last = storage.mPages[storage.mPages.GetSize() - 1].mMaxEventID;
    uint32_t id = last;
    for (auto _ : state) {
        benchmark::DoNotOptimize(storage.FindEvent(id));
        id = id == last ? last - 100 : id + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventStore_FindEvent)->Arg(1000)->Arg(100000);

// A bulk answer of 200 parts of about 80 KB each, and its manifest.
constexpr const char* kItemKey = "Qz9";
const std::string& Answer() {
    static const std::string answer = [] {
        std::string body = "{";
        const std::string filler(16 * 1024 * 1024 / 200 - 16, 'x');
        std::string manifest;
        for (int i = 0; i < 200; ++i) {
            const std::string name = "part" + std::to_string(i);
            body += std::string(i ? "," : "") + "\"" + kItemKey + name + "\":{\"d\":\"" + filler + "\"}";
            manifest += std::string(i ? "," : "") + "{\"key\":\"" + name + "\",\"status\":\"success\"}";
        }
        body += std::string(",\"") + kItemKey + "manifest\":{\"doclist\":[" + manifest + "]}}";
        return body;
    }();
    return answer;
}

void BM_Documents_ParseAnswer(benchmark::State& state) {
    TheFixture();
    HttpResponse response;
    response.mBody = String(Answer());
    response.mResponseCode = 200;
    for (auto _ : state) {
        NetworkDocumentSet documents;
        const String result = documents.ParseAnswer(kItemKey, response);
        if (!result.empty() || documents.mDocuments.size() != 200) state.SkipWithError("the answer did not parse");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Answer().size()));
}
BENCHMARK(BM_Documents_ParseAnswer)->Unit(benchmark::kMillisecond);

// Splits the answer with memmem and writes each part with stdio; durable, each part goes to a temporary name
// that is synced and renamed, and the folder synced, as the engine's file writes do.
void MemmemSplit(benchmark::State& state, bool durable) {
    const std::string folder = TheFixture().mFolder.Join("plain") + "/";
    const std::string& body = Answer();
    const size_t keyLength = std::strlen(kItemKey);
    const char* const bodyEnd = body.data() + body.size();
    for (auto _ : state) {
        int parts = 0;
        const char* at = static_cast<const char*>(memmem(body.data(), body.size(), kItemKey, keyLength));
        while (at != nullptr) {
            const char* nameStart = at + keyLength;
            const char* quote = static_cast<const char*>(std::memchr(nameStart, '"', size_t(bodyEnd - nameStart)));
            const char* start = quote + 2;
            const char* next = static_cast<const char*>(memmem(start, size_t(bodyEnd - start), kItemKey, keyLength));
            const char* end = next != nullptr ? next - 2 : bodyEnd - 1;
            const std::string path = folder + "IN_" + std::string(nameStart, size_t(quote - nameStart));
            const std::string written = durable ? path + ".part" : path;
            if (FILE* file = std::fopen(written.c_str(), "wb")) {
                std::fwrite(start, 1, size_t(end - start), file);
                if (durable) {
                    std::fflush(file);
                    ::fsync(fileno(file));
                }
                std::fclose(file);
                if (durable) {
                    std::rename(written.c_str(), path.c_str());
                    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
                    ::fsync(directory);
                    ::close(directory);
                }
            }
            ++parts;
            at = next;
        }
        benchmark::DoNotOptimize(parts);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()));
}

void BM_Documents_MemmemSplit(benchmark::State& state) { MemmemSplit(state, false); }
BENCHMARK(BM_Documents_MemmemSplit)->Unit(benchmark::kMillisecond);
void BM_Documents_MemmemSplitDurable(benchmark::State& state) { MemmemSplit(state, true); }
BENCHMARK(BM_Documents_MemmemSplitDurable)->Unit(benchmark::kMillisecond);

} // namespace
