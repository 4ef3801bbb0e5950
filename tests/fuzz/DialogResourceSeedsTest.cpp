// The older dialog resource target's seeds, as the engine writes them, and the target reading them and cut
// or flipped versions of them without harm.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(DialogResourceSeeds, TheSeedsAndTheirMutantsReadOrAreRefusedCleanly) {
    FuzzStartEngine();
    const auto seeds = FuzzDialogResourceSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        std::ifstream in(std::filesystem::path("..") / "fuzz" / "corpus" / "dlg" / name, std::ios::binary);
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes) << "fuzz/corpus/dlg is written by make fuzz-corpus";
        for (size_t cut = 0; cut < bytes.size(); cut += 5) FuzzDialogResource(bytes.data(), cut);
        std::vector<uint8_t> flipped = bytes;
        for (size_t at = 0; at < flipped.size(); ++at) {
            flipped[at] ^= 0xA5;
            FuzzDialogResource(flipped.data(), flipped.size());
            flipped[at] ^= 0xA5;
        }
    }
}

} // namespace
