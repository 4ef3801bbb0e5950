// Effect binaries cut short at every length and damaged at every byte read cleanly or refuse: no crash, no
// sanitizer report, whatever the entries' counts, sizes and indices say.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The test runs in tests/.
TEST(EffectBinaryMutation, CutAndDamagedBinariesReadCleanly) {
    std::ifstream in(std::filesystem::path("..") / "fuzz" / "corpus" / "rxfxb" / "two-entries", std::ios::binary);
    const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(seed.size(), 100u);
    for (size_t length = 0; length < seed.size(); ++length) FuzzEffectBinary(seed.data(), length);
    for (size_t at = 0; at < seed.size(); ++at)
        for (uint8_t value : {uint8_t(0xFF), uint8_t(0x80)}) {
            std::vector<uint8_t> damaged = seed;
            damaged[at] = value;
            FuzzEffectBinary(damaged.data(), damaged.size());
        }
}
