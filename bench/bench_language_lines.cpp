// Line lookups: LanguageDB::FindLanguageRes of the 4,095 consecutive lines of one database among 100 listed
// ones (the database found moves to the front, so the lines of one dialog come from the first), beside a
// std::map<uint32_t, ...> look-up of the same ids in the same run; goal within 2x. LanguageRes::GetText
// choosing among 15 entries, beside a plain loop over (word, text) pairs; goal within 1.5x.
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kDatabases = 100;
constexpr uint32_t kRecords = 4095;
constexpr int kLanguages = 15;

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

struct Fixture {
    std::vector<std::unique_ptr<LanguageDB>> databases;
    std::vector<uint32_t> ids; // the lines of the last listed database
    std::map<uint32_t, LanguageRes> map;
    LanguageRes many;                               // one line with an entry per language
    std::vector<std::pair<uint32_t, String>> pairs; // the same entries as plain pairs
    LocalizeInfo wanted;

    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();

        for (int d = 1; d <= kDatabases; ++d) {
            databases.push_back(std::make_unique<LanguageDB>());
            LanguageDB& db = *databases.back();
            db.miUniqueID = d;
            db.mProjectID = 1;
            for (uint32_t record = 1; record <= kRecords; ++record) {
                const uint32_t id = MakeLanguageResID(1, uint32_t(d), record);
                LanguageRes& line = db.mLanguageResources[id];
                line.mID = id;
                if (d == kDatabases) {
                    ids.push_back(id);
                    map[id] = line;
                }
            }
            db.AddToList();
        }
        for (int language = 1; language <= kLanguages; ++language) {
            LanguageResLocal entry;
            entry.mLocalInfo.SetLanguage(language);
            entry.mText = String::Format("The line in language %d", language);
            many.mLocalData.Push(entry);
            pairs.emplace_back(entry.mLocalInfo.GetWord(), entry.mText);
        }
        // The last language: every entry is looked at, as in the plain loop.
        wanted.SetLanguage(kLanguages);
    }
};

Fixture& GetFixture() {
    static Fixture fixture;
    (void)kMultiThreaded;
    return fixture;
}

void BM_FindLanguageRes(benchmark::State& state) {
    Fixture& f = GetFixture();
    LanguageDB* found = nullptr;
    for (auto _ : state)
        for (uint32_t id : f.ids) benchmark::DoNotOptimize(LanguageDB::FindLanguageRes(id, &found, true));
    state.SetItemsProcessed(state.iterations() * int64_t(f.ids.size()));
}
BENCHMARK(BM_FindLanguageRes);

void BM_MapBaseline(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state)
        for (uint32_t id : f.ids) {
            auto it = f.map.find(id);
            benchmark::DoNotOptimize(it == f.map.end() ? nullptr : &it->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(f.ids.size()));
}
BENCHMARK(BM_MapBaseline);

void BM_GetText(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.many.GetText(f.wanted, false));
}
BENCHMARK(BM_GetText);

void BM_PairLoopBaseline(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) {
        const String* text = nullptr;
        int best = -1;
        for (const auto& [word, candidate] : f.pairs) {
            const int score = (word & 0xFF) == (f.wanted.GetWord() & 0xFF) ? 100 : 0;
            if (!text || score > best) {
                text = &candidate;
                best = score;
            }
        }
        benchmark::DoNotOptimize(String(*text));
    }
}
BENCHMARK(BM_PairLoopBaseline);

} // namespace
