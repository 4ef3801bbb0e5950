// The procedural target's seeds, as the engine's writer writes them, match the committed corpus, and the
// target reads them and cut or flipped versions of them without harm.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(ProceduralSeeds, TheSeedsAreCommittedAndTheirMutantsAreHandledCleanly) {
    FuzzStartEngine();
    const auto seeds = FuzzProceduralSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_GT(bytes.size(), 1u);
        const std::filesystem::path file = std::filesystem::path("..") / "fuzz" / "corpus" / "procedural" / name;
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes) << "fuzz/corpus/procedural is written by make fuzz-corpus";
        EXPECT_EQ(FuzzProcedural(bytes.data(), bytes.size()), 0);
        for (size_t cut = 0; cut < bytes.size(); ++cut) FuzzProcedural(bytes.data(), cut);
        std::vector<uint8_t> flipped = bytes;
        for (size_t at = 1; at < flipped.size(); ++at) {
            flipped[at] ^= 0xA5;
            FuzzProcedural(flipped.data(), flipped.size());
            flipped[at] ^= 0xA5;
        }
        // The same bytes read as each of the other types.
        for (uint8_t kind = 0; kind < 3; ++kind) {
            flipped[0] = kind;
            FuzzProcedural(flipped.data(), flipped.size());
        }
    }
}

} // namespace
