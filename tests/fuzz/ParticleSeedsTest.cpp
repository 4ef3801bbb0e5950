// The particle and sprite targets' seeds, as the resource writers write them, read back and used, and the
// targets read them and cut or flipped versions of them without harm.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(ParticleSeeds, TheSeedsAreCommittedAndTheirMutantsReadCleanly) {
    FuzzStartEngine();
    // Both targets share one entry signature, so a row pairs a corpus folder's name with its seeds
    // and function, and one loop puts both through the same checks.
    struct Target {
        const char* name;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
        int (*fn)(const uint8_t*, size_t);
    };
    const Target targets[] = {{"particle", FuzzParticlePropertySeeds(), &FuzzParticleProperties},
                              {"sprite", FuzzParticleSpriteSeeds(), &FuzzParticleSprite}};
    for (const Target& target : targets) {
        ASSERT_EQ(target.seeds.size(), 2u) << target.name;
        for (const auto& [name, bytes] : target.seeds) {
            SCOPED_TRACE(std::string(target.name) + "/" + name);
            ASSERT_FALSE(bytes.empty());
            const std::filesystem::path file = std::filesystem::path("..") / "fuzz" / "corpus" / target.name / name;
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(committed, bytes) << "fuzz/corpus/" << target.name << " is written by make fuzz-corpus";
            // Only the intact seed has to return 0. The results of the cut and flipped inputs
            // below are dropped, since there it is enough that the call returns.
            EXPECT_EQ(target.fn(bytes.data(), bytes.size()), 0);
            for (size_t cut = 0; cut < bytes.size(); cut += 3) target.fn(bytes.data(), cut);
            std::vector<uint8_t> flipped = bytes;
            for (size_t at = 0; at < flipped.size(); ++at) {
                // XOR with the same value twice gives the byte back (0x00 becomes 0xA5, then 0x00
                // again), so each call sees exactly one damaged byte and no fresh copy is needed
                // per position.
                flipped[at] ^= 0xA5;
                target.fn(flipped.data(), flipped.size());
                flipped[at] ^= 0xA5;
            }
        }
    }
}

} // namespace
