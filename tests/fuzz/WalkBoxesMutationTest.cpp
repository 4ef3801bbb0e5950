// Floors and walk paths written by the engine's writer, changed at random in a repeatable way and read
// through the fuzz targets' entry functions: each read either fails cleanly or gives data whose queries and
// path searches stay inside their arrays (the entry functions abort otherwise).

#include "fuzz/FuzzTargets.h"
#include "scene/WalkBoxesTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/scene/PathSegment.h"
#include "GameEngine/scene/WalkPath.h"

#include <gtest/gtest.h>

namespace {

using namespace scenetest;

// Gives a copy of the bytes with one to four changes. The seed comes by reference and moves on
// with each draw, so every round gets other damage while a whole run repeats exactly.
Bytes Changed(const Bytes& original, uint32_t& seed) {
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps (the lowest just
        // alternates), so they are shifted out before the small remainders are taken.
        return seed >> 8;
    };
    Bytes bytes = original;
    const int changes = 1 + int(next() % 4);
    // The empty check guards the remainder below. A cut cannot empty the bytes itself, as it keeps
    // at + 1 of them: at = 0 leaves one byte.
    for (int c = 0; c < changes && !bytes.empty(); ++c) {
        const size_t at = next() % bytes.size();
        switch (next() % 3) {
        case 0: bytes[at] ^= uint8_t(1u << (next() % 8)); break;
        case 1: bytes[at] = uint8_t(next()); break;
        default: bytes.resize(at + 1); break;
        }
    }
    return bytes;
}

TEST(WalkBoxesMutation, ChangedFloorsReadCleanlyOrStayInBounds) {
    FuzzStartEngine();
    std::vector<Bytes> floors;
    WalkBoxes quad;
    Grid(quad, 1, 1);
    floors.push_back(ReadAll(Store(quad)));
    WalkBoxes grid;
    Grid(grid, 4, 3, {5, 6}, 0.1f);
    floors.push_back(ReadAll(Store(grid)));
    // The third floor is the stored grid loaded back, with one triangle disabled and stored again,
    // so flagged triangles are covered too.
    std::unique_ptr<WalkBoxes> loaded = Load<WalkBoxes>(floors.back());
    ASSERT_TRUE(loaded);
    loaded->mTris[3].mFlags.Set(WalkBoxes::eWalkTriDisabled);
    floors.push_back(ReadAll(Store(*loaded)));

    uint32_t seed = 35;
    for (const Bytes& floor : floors) {
        ASSERT_FALSE(floor.empty());
        // The undamaged floor has to pass first; otherwise a failure in the rounds would say
        // nothing about the changes.
        EXPECT_EQ(FuzzWalkBoxes(floor.data(), floor.size()), 0);
        for (int round = 0; round < 300; ++round) {
            const Bytes bytes = Changed(floor, seed);
            EXPECT_EQ(FuzzWalkBoxes(bytes.data(), bytes.size()), 0);
        }
    }
}

TEST(WalkBoxesMutation, ChangedWalkPathsReadCleanly) {
    FuzzStartEngine();
    WalkPath path;
    PathSegment* straight = EngineNew<PathSegment>();
    straight->SetStart(Vector3(0, 0, 0));
    straight->SetEnd(Vector3(2, 0, 1));
    path.AddSegmentAtBack(straight);
    HermiteCurvePathSegment* curve = EngineNew<HermiteCurvePathSegment>();
    // The curve starts where the straight segment ends and leaves in its direction, (2, 0, 1), so
    // the seed is a path without a gap or corner there.
    curve->SetStart(Vector3(2, 0, 1));
    curve->SetEnd(Vector3(4, 0, 0));
    curve->SetStartDirection(Vector3(2, 0, 1));
    curve->SetEndDirection(Vector3(0, 0, -3));
    path.AddSegmentAtBack(curve);
    const Bytes stored = ReadAll(Store(path, "seed.path"));
    ASSERT_FALSE(stored.empty());
    uint32_t seed = 53;
    for (int round = 0; round < 400; ++round) {
        const Bytes bytes = Changed(stored, seed);
        EXPECT_EQ(FuzzWalkPath(bytes.data(), bytes.size()), 0);
    }
}

} // namespace
