#pragma once

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>
#include <mutex>

class Camera;
class LinearHeap;

// The screen shadow grid. The scene camera's view is cut into columns x rows screen tiles, each extended in
// depth into a slice of the view frustum. Grid space is the camera's view space with z negated, so depth
// grows along +z. Row 0 is the bottom of the screen, column 0 the left.
//
// Lifecycle: everything lives in the frame heap. The context is made once per frame; each shadowing light
// fills its own receiver grid on the main thread (AddReceiver, then FinishCells) before any job starts; jobs
// write a result's entries under its lock; the apply reads them after the jobs have been waited for.

struct ShadowGridPlane {
    Vector3 mNormal;
    float mD = 0.0f;
    // Inside when >= 0.
    float Distance(const Vector3& p) const { return Dot(mNormal, p) + mD; }
};

class ShadowGridContext {
public:
    static constexpr int32_t kColumns = 20;
    static constexpr int32_t kRows = 10;

    // False for a grid of no tiles.
    bool Init(LinearHeap* heap, int32_t columns, int32_t rows, Camera& camera);

    // The slice of the view at depth z (grid space): half extents, and one tile's size.
    float HalfHeightAt(float z) const { return mTanHalfFov * z; }
    float HalfWidthAt(float z) const { return mAspect * mTanHalfFov * z; }
    float TileWidthAt(float z) const { return 2.0f * HalfWidthAt(z) / float(mColumns); }
    float TileHeightAt(float z) const { return 2.0f * HalfHeightAt(z) / float(mRows); }

    LinearHeap* mpHeap = nullptr;
    Camera* mpCamera = nullptr;
    ShadowGridPlane mPlanes[6];
    Matrix4 mWorldToGrid;
    float mNear = 0.0f;
    float mFar = 0.0f;
    float mTanHalfFov = 0.0f;
    float mAspect = 1.0f;
    int32_t mColumns = 0;
    int32_t mRows = 0;
};

// The receivers of one tile: their depth range (max < 0: none) and the eight grid-space corners of the tile's
// slice between those depths: near quad (left, bottom), (right, bottom), (right, top), (left, top), then the
// far quad in the same order.
struct ShadowTileCell {
    float mMinDepth = 3.402823466e+38f;
    float mMaxDepth = -3.402823466e+38f;
    Vector3 mCorners[8];
};

// The tiles a grid-space box may touch, with its depth range clamped to the camera's.
struct ShadowTileRange {
    int32_t mFirstColumn = 0;
    int32_t mFirstRow = 0;
    int32_t mLastColumn = -1;
    int32_t mLastRow = -1;
    float mZNear = 0.0f;
    float mZFar = 0.0f;
};

class ShadowReceiverGrid {
public:
    // False when the frame heap cannot hold the cells.
    bool Init(ShadowGridContext& context);
    // A receiver's world bounding sphere.
    void AddReceiver(const Sphere& sphere);
    // Answers the rows processed.
    int32_t FinishCells();
    // False when the box lies wholly before the near clip or behind the far clip.
    bool TileRange(ShadowTileRange& out, const Vector3& boxMin, const Vector3& boxMax) const;

    ShadowTileCell& Cell(int32_t column, int32_t row) { return mpCells[row * mColumns + column]; }
    const ShadowTileCell& Cell(int32_t column, int32_t row) const { return mpCells[row * mColumns + column]; }

    LinearHeap* mpHeap = nullptr;
    ShadowGridContext* mpContext = nullptr;
    ShadowTileCell* mpCells = nullptr;
    int32_t mColumns = 0;
    int32_t mRows = 0;
};

// What a light's shadow reaches in one tile: a sub-rectangle (fractions of the tile from its left and bottom)
// and a depth range. A fresh entry is empty.
struct ShadowTileEntry {
    float mUMin = 1.0f;
    float mVMin = 1.0f;
    float mUMax = -1.0f;
    float mVMax = -1.0f;
    float mZMin = 3.402823466e+38f;
    float mZMax = -1.0f;
};

// The tiles of one light (or one caster of a per-object light). Made in the frame heap inside a wrapper, so
// the lock goes with the heap's reset.
class ShadowGridResult {
public:
    // False when the frame heap cannot hold the entries.
    bool Init(ShadowReceiverGrid& receivers, const Vector3& worldLightDirection);
    // Tiles reached at depths overlapping [near, far].
    int32_t CountCoveredTiles(float nearDepth, float farDepth) const;
    // Merges a clipped grid-space box into a tile's entry; the caller holds mLock.
    void UpdateTile(const Vector3& boxMin, const Vector3& boxMax, int32_t column, int32_t row) {
        UpdateTileIn(mpEntries, boxMin, boxMax, column, row);
    }
    // The same into `entries`, laid out as this result's: a job's own copy, merged later with MergeEntry.
    void UpdateTileIn(ShadowTileEntry* entries, const Vector3& boxMin, const Vector3& boxMax, int32_t column,
                      int32_t row) const;
    // Widens `into` by `from`; the caller holds mLock when `into` is one of this result's entries.
    static void MergeEntry(ShadowTileEntry& into, const ShadowTileEntry& from);

    static bool IsCovered(const ShadowTileEntry& entry, float nearDepth, float farDepth) {
        return entry.mZMin <= farDepth && entry.mZMax >= nearDepth;
    }
    ShadowTileEntry& Entry(int32_t column, int32_t row) { return mpEntries[row * mColumns + column]; }
    const ShadowTileEntry& Entry(int32_t column, int32_t row) const { return mpEntries[row * mColumns + column]; }

    ShadowReceiverGrid* mpReceivers = nullptr;
    ShadowGridContext* mpContext = nullptr;
    std::mutex mLock;
    ShadowTileEntry* mpEntries = nullptr;
    Vector3 mLightDirection;
    int32_t mColumns = 0;
    int32_t mRows = 0;
};

// Floats per vertex of a tile quad: clip-space x, y, z and screen texture u, v.
constexpr int32_t kShadowQuadVertexFloats = 5;

// Writes one quad (bottom left, top left, top right, bottom right) per covered tile, rows bottom first,
// into `vertices`, which holds `count` quads (CountCoveredTiles of the same range). Answers the quads written;
// 0 for a count of 0.
int32_t BuildCoveredTileQuads(int32_t count, float* vertices, const ShadowGridResult& result, Camera& camera,
                              float nearDepth, float farDepth);
