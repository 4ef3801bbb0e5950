// Every seed and every input that once failed, replayed through the entry functions the fuzzers run, so a
// fixed fault stays fixed without a fuzzer. A fault shows as a sanitizer report or a crash.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The test runs in tests/.
const fs::path kFuzzFolder = fs::path("..") / "fuzz";

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CorpusReplay : public ::testing::TestWithParam<const FuzzTarget*> {};

TEST_P(CorpusReplay, SeedsAndRegressionsRunClean) {
    const FuzzTarget& target = *GetParam();
    const std::vector<fs::path> seeds = FilesIn(kFuzzFolder / "corpus" / target.mName);
    EXPECT_FALSE(seeds.empty()) << "every target has seeds in fuzz/corpus/" << target.mName;
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& file : FilesIn(kFuzzFolder / "regressions" / target.mName)) inputs.push_back(file);
    for (const fs::path& file : inputs) {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> bytes = Contents(file);
        EXPECT_EQ(target.mFn(bytes.data(), bytes.size()), 0);
    }
    // Inputs cut short are what hostile files look like most often.
    for (const fs::path& file : seeds) {
        const std::vector<uint8_t> bytes = Contents(file);
        for (size_t cut : {size_t(0), size_t(1), bytes.size() / 2, bytes.size() ? bytes.size() - 1 : 0})
            if (cut < bytes.size()) target.mFn(bytes.data(), cut);
    }
}

std::vector<const FuzzTarget*> AllTargets() {
    std::vector<const FuzzTarget*> targets;
    for (const FuzzTarget* target = kFuzzTargets; target->mName; ++target) targets.push_back(target);
    return targets;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(AllTargets()),
                         [](const ::testing::TestParamInfo<const FuzzTarget*>& info) {
                             return std::string(info.param->mName);
                         });

// Every corpus folder belongs to a target: a folder whose target was renamed would silently stop being run.
TEST(CorpusReplayFolders, EveryFolderHasItsTarget) {
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path root = kFuzzFolder / kind;
        if (!fs::is_directory(root)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
            if (entry.is_directory()) {
                EXPECT_NE(FindFuzzTarget(entry.path().filename().c_str()), nullptr) << entry.path();
            }
        }
    }
}

} // namespace
