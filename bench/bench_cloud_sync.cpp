#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"

#include <benchmark/benchmark.h>
#include <yajl/yajl_tree.h>

#include <cstdio>
#include <string>

// A Sync answer of 10,000 files (about 2 MB) in the same run through:
//   - BM_YajlTree: yajl's tree parser alone, building and freeing the tree (the baseline);
//   - BM_ParseSyncAnswer: the manager applying it to a location (parse, checks, records).
// Goal: within 2x of the baseline.

namespace {

std::string Answer() {
    std::string files;
    char record[384];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(record, sizeof(record),
                      "%s{\"filename\":\"slot%05d.save\",\"action\":\"download\",\"serverhash\":"
                      "\"900150983cd24fb0d6963f7d28e17f72\",\"serversize\":%d,\"serverfiletime\":%d,"
                      "\"downloadurl\":\"https://cloud.invalid/files/slot%05d.save\",\"handlerid\":\"h%d\"}",
                      i ? "," : "", i, 1000 + i, 1700000000 + i, i, i % 7);
        files += record;
    }
    return "{\"location\":\"saves\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":10000,"
           "\"type\":\"userdatastore\",\"files\":[" + files + "]}";
}

struct Engine {
    Engine() {
        ThreadContext::InitTable();
        LockedHeap::Create();
    }
};

const std::string& TheAnswer() {
    static const std::string answer = Answer();
    return answer;
}

void BM_YajlTree(benchmark::State& state) {
    const std::string& answer = TheAnswer();
    for (auto _ : state) {
        char error[128];
        yajl_val root = yajl_tree_parse(answer.c_str(), error, sizeof(error));
        benchmark::DoNotOptimize(root);
        yajl_tree_free(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
BENCHMARK(BM_YajlTree)->Unit(benchmark::kMillisecond);

void BM_ParseSyncAnswer(benchmark::State& state) {
    static Engine engine;
    const std::string& answer = TheAnswer();
    for (auto _ : state) {
        UserSpaceLocations::CloudLocation location;
        location.mName = "saves";
        location.mKind = UserSpaceLocations::CloudLocation::eUserDataStore;
        const bool ok = NetworkCloudSyncFileManager::ParseSyncAnswer(location, answer.data(), answer.size());
        if (!ok || location.mFiles.size() != 10000) state.SkipWithError("the answer was refused");
        benchmark::DoNotOptimize(location.mFiles);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheAnswer().size()));
}
BENCHMARK(BM_ParseSyncAnswer)->Unit(benchmark::kMillisecond);

} // namespace
