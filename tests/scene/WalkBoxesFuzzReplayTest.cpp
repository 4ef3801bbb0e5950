// Replays the seed corpora of the walk-box and walk-path fuzz targets, every input that once failed them,
// and deterministic mutations of floors written by the engine's writer. The seeds are written by the
// engine's own writer: run this program with ENGINE_WRITE_FUZZ_SEEDS=1 to write them again.

#include "WalkBoxesTestSupport.h"

#include "fuzz/WalkBoxesFuzz.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace scenetest;

// Relative paths, resolved against the working directory of the test program.
const char* const kWalkBoxesCorpus = "../fuzz/corpus/wbox";
const char* const kWalkPathCorpus = "../fuzz/corpus/walkpath";

class WalkBoxesFuzzReplayTest : public MetaTest {
protected:
    // Reads the regular files directly inside the folder, without descending, in no particular
    // order. A missing folder makes directory_iterator throw, which fails the calling test.
    static std::vector<std::pair<std::string, Bytes>> Corpus(const char* folder) {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            // Binary mode keeps the bytes as stored; text mode would translate line ends on some
            // platforms.
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(entry.path().filename().string(),
                               Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        return files;
    }

    // The floors the seeds are made of.
    static std::vector<std::pair<std::string, Bytes>> Seeds() {
        std::vector<std::pair<std::string, Bytes>> seeds;
        {
            WalkBoxes quad;
            Grid(quad, 1, 1);
            seeds.emplace_back("one-quad.wbox", ReadAll(Store(quad)));
        }
        {
            WalkBoxes floor;
            // Cells count along x first, so 5 and 6 are the middle two of the second row. Ten
            // cells remain, giving 20 triangles.
            Grid(floor, 4, 3, {5, 6}, 0.1f);
            std::unique_ptr<WalkBoxes> loaded = Reloaded(floor);
            // Set on the loaded floor and then stored again, so this seed also carries a flag and
            // a material chosen by hand.
            loaded->mTris[3].mFlags.Set(WalkBoxes::eWalkTriDisabled);
            loaded->mTris[7].mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eWood;
            seeds.emplace_back("grid-with-holes.wbox", ReadAll(Store(*loaded)));
        }
        {
            WalkBoxes triangles;
            // A strip rather than a grid: each later triangle shares an edge with the one before,
            // and the strip climbs from y = 0 to y = 1.
            triangles.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 2), Vector3(2, 0, 0), false);
            triangles.AddTri(Vector3(2, 0, 0), Vector3(0, 0, 2), Vector3(2, 1, 2), false);
            triangles.AddTri(Vector3(2, 1, 2), Vector3(0, 0, 2), Vector3(1, 1, 4), false);
            seeds.emplace_back("triangles.wbox", ReadAll(Store(triangles)));
        }
        return seeds;
    }

    static std::vector<std::pair<std::string, Bytes>> PathSeeds() {
        WalkPath path;
        path.mName = "seed";
        PathSegment* straight = EngineNew<PathSegment>();
        straight->SetStart(Vector3(0, 0, 0));
        straight->SetEnd(Vector3(2, 0, 1));
        path.AddSegmentAtBack(straight);
        HermiteCurvePathSegment* curve = EngineNew<HermiteCurvePathSegment>();
        // The curve begins where the straight segment ends and starts in its direction, (2, 0, 1),
        // so the path has no gap or kink there.
        curve->SetStart(Vector3(2, 0, 1));
        curve->SetEnd(Vector3(4, 0, 0));
        curve->SetStartDirection(Vector3(2, 0, 1));
        curve->SetEndDirection(Vector3(0, 0, -3));
        path.AddSegmentAtBack(curve);
        return {{"two-segments.path", ReadAll(Store(path, "seed.path"))}};
    }
};

TEST_F(WalkBoxesFuzzReplayTest, WriteSeeds) {
    // Any value of the variable turns writing on, since only its presence is tested. In the
    // default order this runs before the tests that read the corpora, so they see the new files.
    if (!std::getenv("ENGINE_WRITE_FUZZ_SEEDS")) GTEST_SKIP() << "set ENGINE_WRITE_FUZZ_SEEDS to write the seeds";
    auto write = [](const char* folder, const std::vector<std::pair<std::string, Bytes>>& files) {
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : files) {
            // Opening truncates a file of the same name; other inputs in the folder are left
            // alone.
            std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    };
    write(kWalkBoxesCorpus, Seeds());
    write(kWalkPathCorpus, PathSeeds());
}

TEST_F(WalkBoxesFuzzReplayTest, CorporaReplayClean) {
    ConsoleRecorder quiet("WalkBoxes");
    const auto boxes = Corpus(kWalkBoxesCorpus);
    // Without this check an empty folder would pass, as the loop would have nothing to run.
    EXPECT_FALSE(boxes.empty());
    for (const auto& [name, bytes] : boxes) EXPECT_TRUE(fuzzwalkboxes::FuzzWalkBoxesInput(bytes.data(), bytes.size())) << name;
    const auto paths = Corpus(kWalkPathCorpus);
    EXPECT_FALSE(paths.empty());
    for (const auto& [name, bytes] : paths) EXPECT_TRUE(fuzzwalkboxes::FuzzWalkPathInput(bytes.data(), bytes.size())) << name;
}

// The committed seeds still load: a change of the stored layout shows here first.
TEST_F(WalkBoxesFuzzReplayTest, CommittedSeedsStillLoad) {
    for (const auto& [name, bytes] : Corpus(kWalkBoxesCorpus)) {
        // Inputs under other names are replayed above but need not load.
        if (name.ends_with(".wbox")) {
            EXPECT_TRUE(Load<WalkBoxes>(bytes)) << name;
        }
    }
}

TEST_F(WalkBoxesFuzzReplayTest, MutatedFloorsAndPathsStayInBounds) {
    ConsoleRecorder quiet("WalkBoxes");
    // A fixed start makes each run produce the same mutations. The state carries on from seed to
    // seed, so a failing round is reproduced by running from the beginning.
    uint32_t seed = 35;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, the lowest one simply alternating, so
        // eight are dropped. The first draw is 4188135, and 4188135 % 4 = 3 gives the first round
        // four changes.
        return seed >> 8;
    };
    auto mutate = [&](const Bytes& original, bool (*body)(const uint8_t*, size_t)) {
        for (int round = 0; round < 300; ++round) {
            Bytes bytes = original;
            const int changes = 1 + int(next() % 4);
            for (int c = 0; c < changes; ++c) {
                // The size must not be zero here. Cutting keeps at least one byte, since at = 0
                // resizes to 1, so later changes in the round still have a byte to hit.
                const size_t at = next() % bytes.size();
                switch (next() % 3) {
                case 0: bytes[at] ^= uint8_t(1u << (next() % 8)); break;
                case 1: bytes[at] = uint8_t(next()); break;
                default: bytes.resize(at + 1); break;
                }
            }
            // A failure returns from the lambda only: the remaining rounds of this seed are
            // dropped and the next seed still runs.
            ASSERT_TRUE(body(bytes.data(), bytes.size())) << round;
        }
    };
    // Built afresh rather than read from the corpus, so this test does not depend on the files on
    // disk.
    for (const auto& [name, bytes] : Seeds()) {
        SCOPED_TRACE(name);
        mutate(bytes, &fuzzwalkboxes::FuzzWalkBoxesInput);
    }
    for (const auto& [name, bytes] : PathSeeds()) {
        SCOPED_TRACE(name);
        mutate(bytes, &fuzzwalkboxes::FuzzWalkPathInput);
    }
}

} // namespace
