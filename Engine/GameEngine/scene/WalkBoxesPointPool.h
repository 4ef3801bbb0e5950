#pragma once

#include "GameEngine/core/Vector.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Answers "the first entry within a distance of this point" over a growing array of points without
// scanning the array: a hash grid whose cells are four times the distance, so the neighbourhood of a
// point spans at most two cells per axis. Entries are added in index order, and the answer is the lowest
// index among the entries that pass the same squared-distance test a plain scan would make, so the grid
// gives exactly the plain scan's answer.
//
// Beyond a million units a float's step is far larger than any distance asked for, so such a coordinate
// can only match itself: it is keyed by its exact bits instead of a grid cell. A point that is not finite
// never passes the distance test and is not kept.
class WalkBoxes::PointPool {
public:
    // radius: the distance bound (sqrt of the squared bound); squaredBound: the test, `< squaredBound`.
    PointPool(float radius, float squaredBound);

    // The lowest index i < count with (points[i] - p).LengthSquared() < squaredBound; -1 when none.
    int FindFirst(const Vector3& p, const Vector3* points, int count) const;
    // Records points[index] == p; indices arrive in increasing order. Throws std::bad_alloc.
    void Add(int index, const Vector3& p);
    void Reserve(size_t count);
    // From now on every query scans the points and nothing is recorded: for when the index cannot grow.
    void UsePlainScan() {
        mbPlainScan = true;
        mCells.clear();
    }
    bool UsesPlainScan() const { return mbPlainScan; }

private:
    struct Cell {
        int64_t x, y, z;
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        size_t operator()(const Cell& c) const noexcept {
            uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    // The one or two keys of one coordinate's neighbourhood; answers how many.
    int KeysNear(float c, int64_t keys[2]) const;
    int64_t KeyOf(float c) const;

    float mCell;
    float mReach;
    float mSquaredBound;
    // Each cell's newest entry; entries of one cell chain to older ones through mNext.
    std::unordered_map<Cell, int, CellHash> mCells;
    std::vector<int> mNext;
    bool mbPlainScan = false;
};
