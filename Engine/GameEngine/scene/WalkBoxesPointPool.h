#pragma once

#include "GameEngine/core/Vector.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cstdint>
#include <vector>

// Answers "the first entry within a distance of this point" over a growing array of points without
// scanning the array: a hash grid whose cells are four times the distance, so the neighbourhood of a point
// spans at most two cells per axis. An entry is listed in every cell its neighbourhood touches, so a query
// reads the one cell its point lies in: look-ups far outnumber entries (a rebuild asks for seven vectors a
// triangle and finds most of them). Entries are added in index order, and the answer is the lowest index
// among the entries that pass the same squared-distance test a plain scan would make, so the grid gives
// exactly the plain scan's answer. Cells are found by a 64-bit hash of their coordinates; two cells that
// share a hash only share a list, whose entries the distance test still sorts out.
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
    // Records points[index] == p; indices arrive in increasing order. Throws std::bad_alloc (the entry may
    // then be listed in some of its cells only: the caller gives the pool up).
    void Add(int index, const Vector3& p);
    // Room for about this many entries before the first growth. Throws std::bad_alloc.
    void Reserve(size_t count);
    // From now on every query scans the points and nothing is recorded: for when the index cannot grow.
    void UsePlainScan() {
        mbPlainScan = true;
        mSlots.clear();
        mSlots.shrink_to_fit();
        mNodes.clear();
        mNodes.shrink_to_fit();
    }
    bool UsesPlainScan() const { return mbPlainScan; }

private:
    // One cell of the grid (open addressing): the hash of its coordinates and its list of entries, oldest
    // first, as nodes chained in mNodes. An empty slot has mHead -1.
    struct Slot {
        uint64_t mKey = 0;
        int32_t mHead = -1;
        int32_t mTail = -1;
    };
    struct Node {
        int32_t mEntry;
        int32_t mNext; // -1 at the end of the cell's list
    };

    static uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
        uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29)) + static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (h >> 31)) + static_cast<uint64_t>(z) * 0x165667B19E3779F9ull;
        return h ^ (h >> 32);
    }
    // The slot of a cell key, or the empty slot where it would go.
    size_t SlotOf(uint64_t key) const {
        const size_t mask = mSlots.size() - 1;
        for (size_t i = static_cast<size_t>(key) & mask;; i = (i + 1) & mask)
            if (mSlots[i].mHead < 0 || mSlots[i].mKey == key) return i;
    }
    void Grow();

    // The one or two keys of one coordinate's neighbourhood; answers how many.
    int KeysNear(float c, int64_t keys[2]) const;
    int64_t KeyOf(float c) const;

    double mInverseCell;
    double mReach;
    // Half a cell: the cell borders fall halfway between the round values (0, 1, a whole unit) that
    // floors and their directions are full of, so such a point's neighbourhood stays in one cell.
    double mShift;
    float mSquaredBound;
    std::vector<Slot> mSlots; // a power of two in size, at most half full
    size_t mUsedSlots = 0;
    std::vector<Node> mNodes;
    bool mbPlainScan = false;
};
