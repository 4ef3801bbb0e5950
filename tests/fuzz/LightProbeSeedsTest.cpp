// The light-probe target's seeds, as the probe writer writes them, read back whole, and the target reads them
// and cut or flipped versions of them without harm, keeping what it read into when a read fails.

#include "fuzz/FuzzTargets.h"

#include "GameEngine/render/LightProbeData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(LightProbeSeeds, TheSeedsReadBackAndTheirMutantsAreRefusedCleanly) {
    FuzzStartEngine();
    const auto seeds = FuzzLightProbeSeeds();
    ASSERT_EQ(seeds.size(), 2u);
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const std::filesystem::path file = std::filesystem::path("..") / "fuzz" / "corpus" / "probe" / name;
        LightProbeData probes;
        ASSERT_TRUE(probes.ReadBytes(bytes.data(), bytes.size(), "seed.probe"));
        EXPECT_EQ(probes.WriteBytes(), bytes);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes) << "fuzz/corpus/probe is written by make fuzz-corpus";
        for (size_t cut = 0; cut < bytes.size(); ++cut) FuzzLightProbes(bytes.data(), cut);
        std::vector<uint8_t> flipped = bytes;
        for (size_t at = 0; at < flipped.size(); ++at) {
            flipped[at] ^= 0xA5;
            FuzzLightProbes(flipped.data(), flipped.size());
            flipped[at] ^= 0xA5;
        }
    }
}

} // namespace
