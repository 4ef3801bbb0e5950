// The seeds of the bit-packed key targets load: a seed that stopped loading would leave its fuzzer exploring
// nothing but the error paths. Damaged forms of the seeds are refused or play safely.

#include "fuzz/FuzzAnimationKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct KeyTarget {
    const char* mName;
    bool (*mLoad)(const uint8_t*, size_t);
};

const KeyTarget kTargets[] = {
    {"keytimes", &FuzzLoadKeyTimes},
    {"vector3keys", &FuzzLoadVector3Keys},
    {"quaternionkeys", &FuzzLoadQuaternionKeys},
    {"transformkeys", &FuzzLoadTransformKeys},
    {"skeletonposekeys", &FuzzLoadSkeletonPoseKeys},
    {"phonemekeys", &FuzzLoadPhonemeKeys},
    {"vertexpositionkeys", &FuzzLoadVertexPositionKeys},
    {"vertexnormalkeys", &FuzzLoadVertexNormalKeys},
    {"compressedkeys", &FuzzLoadCompressedKeys},
};

std::vector<std::vector<uint8_t>> Seeds(const char* target) {
    std::vector<fs::path> files;
    const fs::path folder = fs::path("..") / "fuzz" / "corpus" / target;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> seeds;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

} // namespace

TEST(AnimationKeySeedsTest, EverySeedLoads) {
    for (const KeyTarget& target : kTargets) {
        SCOPED_TRACE(target.mName);
        const std::vector<std::vector<uint8_t>> seeds = Seeds(target.mName);
        EXPECT_FALSE(seeds.empty());
        for (size_t i = 0; i < seeds.size(); ++i) EXPECT_TRUE(target.mLoad(seeds[i].data(), seeds[i].size())) << i;
    }
}

TEST(AnimationKeySeedsTest, DamagedSeedsAreRefusedOrPlaySafely) {
    // Every byte of the smallest seed set to 0x00, to 0xFF and flipped, and every prefix of it: under the
    // sanitizers no input may read outside its blocks, and some damage must be noticed.
    for (const KeyTarget& target : kTargets) {
        SCOPED_TRACE(target.mName);
        std::vector<std::vector<uint8_t>> seeds = Seeds(target.mName);
        ASSERT_FALSE(seeds.empty());
        const std::vector<uint8_t> seed =
            *std::min_element(seeds.begin(), seeds.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        size_t refused = 0;
        for (size_t i = 0; i < seed.size(); ++i)
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(~seed[i])}) {
                std::vector<uint8_t> input = seed;
                input[i] = value;
                refused += !target.mLoad(input.data(), input.size());
            }
        for (size_t cut = 0; cut < seed.size(); ++cut) refused += !target.mLoad(seed.data(), cut);
        EXPECT_GT(refused, 0u);
    }
}
