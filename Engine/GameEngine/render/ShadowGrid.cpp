/*
 * Splits the camera's view into a grid of screen tiles and finds the tiles that a light's shadows
 * can reach. A context holds the world-to-grid transform and the tile sizes at each depth.
 * Receiver spheres widen the depth range of the cells they touch, and finishing the cells turns
 * those ranges into corner points, so all receivers must be added first. A result then gathers,
 * per tile, the part and depth range that shadow boxes cover, and its covered tiles become screen
 * quads. Receiver grids and results keep pointers to the context, which must outlive them.
 */
#include "GameEngine/render/ShadowGrid.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// A tile index from a float, kept within [-1, limit + 1] before the conversion so that a far-off or
// unusable value cannot overflow; NaN counts as the far end given.
int32_t GridIndexFloor(float index, int32_t limit, int32_t ifNaN) {
    // NaN has to be caught first, since std::clamp would hand it on and converting it to an
    // integer is undefined. With a limit of 16, an index of 1e12 becomes 17, still recognisable as
    // outside.
    if (std::isnan(index)) return ifNaN;
    return int32_t(std::trunc(std::clamp(index, -1.0f, float(limit) + 1.0f)));
}

int32_t GridIndexCeil(float index, int32_t limit, int32_t ifNaN) {
    if (std::isnan(index)) return ifNaN;
    return int32_t(std::ceil(std::clamp(index, -1.0f, float(limit) + 1.0f)));
}

} // namespace

bool ShadowGridContext::Init(LinearHeap* heap, int32_t columns, int32_t rows, Camera& camera) {
    // Tile sizes come from dividing by these counts, so an empty grid is refused before any field
    // is changed.
    if (columns <= 0 || rows <= 0) return false;
    mpHeap = heap;
    mpCamera = &camera;
    mColumns = columns;
    mRows = rows;
    mNear = camera.mNearClip;
    mFar = camera.mFarClip;
    Matrix4 flip;
    // View space looks along negative z. The mirror makes depth grow away from the eye, so grid z
    // can be compared directly with the near and far distances.
    flip.SetScale(1.0f, 1.0f, -1.0f);
    mWorldToGrid = camera.GetViewMatrix() * flip;
    const CameraFrustum& frustum = camera.GetFrustum();
    for (int32_t i = 0; i < 6; ++i) {
        const CameraPlane& plane = frustum.mPlanes[i];
        const Vector3 normal = mWorldToGrid.TransformDirection(plane.mNormal);
        const float lengthSquared = plane.mNormal.LengthSquared();
        // A plane is moved by its normal and one point on it, from which the new distance follows.
        // For normal (0, 0, 2) and distance -6 the point is (0, 0, 2) * 6 / 4 = (0, 0, 3), and 2 *
        // 3 - 6 is 0. A zero normal uses the origin, which avoids a division by zero.
        const Vector3 onPlane = lengthSquared > 0.0f ? plane.mNormal * (-plane.mD / lengthSquared) : Vector3();
        mPlanes[i].mNormal = normal;
        mPlanes[i].mD = -Dot(normal, mWorldToGrid.TransformPoint(onPlane));
    }
    float horizontal = 0.0f, vertical = 0.0f;
    camera.GetFieldOfViewExtents(horizontal, vertical);
    mTanHalfFov = std::tan(vertical * 0.5f);
    mAspect = camera.GetAspectRatio();
    return true;
}

bool ShadowReceiverGrid::Init(ShadowGridContext& context) {
    mpContext = &context;
    mpHeap = context.mpHeap;
    mColumns = context.mColumns;
    mRows = context.mRows;
    mpCells = mpHeap ? mpHeap->NewArray<ShadowTileCell>(mColumns * mRows) : nullptr;
    return mpCells != nullptr;
}

// Finds the tiles a grid-space box may touch, and returns false when it lies wholly before the
// near or behind the far plane. The box is measured at both ends of its clamped depth range,
// because tiles widen with distance and its sides fall in different columns at each end.
bool ShadowReceiverGrid::TileRange(ShadowTileRange& out, const Vector3& boxMin, const Vector3& boxMax) const {
    const ShadowGridContext& grid = *mpContext;
    if (grid.mNear > boxMax.z || boxMin.z > grid.mFar) return false;
    out.mZNear = std::max(boxMin.z, grid.mNear);
    out.mZFar = std::min(boxMax.z, grid.mFar);
    int32_t firstColumn = mColumns, firstRow = mRows, lastColumn = -1, lastRow = -1;
    for (const float z : {out.mZNear, out.mZFar}) {
        const float width = grid.TileWidthAt(z), height = grid.TileHeightAt(z);
        const float left = -grid.HalfWidthAt(z), bottom = -grid.HalfHeightAt(z);
        // A slice of no size (a depth at the eye) cannot place the box: it may touch every tile.
        const bool usable = width > 0.0f && height > 0.0f;
        firstColumn = std::min(firstColumn, usable ? GridIndexFloor((boxMin.x - left) / width, mColumns, 0) : 0);
        firstRow = std::min(firstRow, usable ? GridIndexFloor((boxMin.y - bottom) / height, mRows, 0) : 0);
        // Rounding up can take in one tile too many but never one too few. With tiles 2 wide
        // starting at -16, a box from 3 to 5 has indices 9.5 and 10.5 and gives columns 9 to 11.
        lastColumn = std::max(lastColumn, usable ? GridIndexCeil((boxMax.x - left) / width, mColumns, mColumns) : mColumns);
        lastRow = std::max(lastRow, usable ? GridIndexCeil((boxMax.y - bottom) / height, mRows, mRows) : mRows);
    }
    // A box beside the grid still returns true, but with an empty range: to the left first is 0
    // and last is -1, so the caller's loops do not run.
    out.mFirstColumn = std::max(firstColumn, 0);
    out.mFirstRow = std::max(firstRow, 0);
    out.mLastColumn = std::min(lastColumn, mColumns - 1);
    out.mLastRow = std::min(lastRow, mRows - 1);
    return true;
}

// The sphere is treated as a box around its centre, which may reach tiles that the sphere itself
// misses. That only makes the receiver range wider.
void ShadowReceiverGrid::AddReceiver(const Sphere& sphere) {
    if (!mpCells) return;
    const Vector3 center = mpContext->mWorldToGrid.TransformPoint(sphere.mCenter);
    const Vector3 extent(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    ShadowTileRange range;
    if (!TileRange(range, center - extent, center + extent)) return;
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            ShadowTileCell& cell = Cell(column, row);
            cell.mMinDepth = std::min(cell.mMinDepth, range.mZNear);
            cell.mMaxDepth = std::max(cell.mMaxDepth, range.mZFar);
        }
}

int32_t ShadowReceiverGrid::FinishCells() {
    if (!mpCells) return 0;
    const ShadowGridContext& grid = *mpContext;
    for (int32_t row = 0; row < mRows; ++row)
        for (int32_t column = 0; column < mColumns; ++column) {
            ShadowTileCell& cell = Cell(column, row);
            // A negative maximum marks a cell that no receiver has touched; its corners stay as
            // they are.
            if (cell.mMaxDepth < 0.0f) continue;
            const float depths[2] = {cell.mMinDepth, cell.mMaxDepth};
            for (int32_t k = 0; k < 2; ++k) {
                const float z = depths[k];
                const float x0 = -grid.HalfWidthAt(z) + float(column) * grid.TileWidthAt(z);
                const float y0 = -grid.HalfHeightAt(z) + float(row) * grid.TileHeightAt(z);
                const float x1 = x0 + grid.TileWidthAt(z), y1 = y0 + grid.TileHeightAt(z);
                // Corners 0 to 3 lie at the nearest receiver depth and 4 to 7 at the farthest,
                // each set running from lower left by way of lower right and upper right to upper
                // left.
                cell.mCorners[4 * k + 0] = Vector3(x0, y0, z);
                cell.mCorners[4 * k + 1] = Vector3(x1, y0, z);
                cell.mCorners[4 * k + 2] = Vector3(x1, y1, z);
                cell.mCorners[4 * k + 3] = Vector3(x0, y1, z);
            }
        }
    return mRows;
}

bool ShadowGridResult::Init(ShadowReceiverGrid& receivers, const Vector3& worldLightDirection) {
    mpReceivers = &receivers;
    mpContext = receivers.mpContext;
    mColumns = receivers.mColumns;
    mRows = receivers.mRows;
    mpEntries = receivers.mpHeap ? receivers.mpHeap->NewArray<ShadowTileEntry>(mColumns * mRows) : nullptr;
    const Vector3 direction = mpContext->mWorldToGrid.TransformDirection(worldLightDirection);
    const float lengthSquared = direction.LengthSquared();
    // A direction too short to normalise, with a length under 1e-10, is kept as it is instead of
    // being divided by nearly zero.
    mLightDirection = lengthSquared < 1e-20f ? direction : direction / std::sqrt(lengthSquared);
    return mpEntries != nullptr;
}

int32_t ShadowGridResult::CountCoveredTiles(float nearDepth, float farDepth) const {
    int32_t count = 0;
    for (int32_t i = 0; i < mColumns * mRows; ++i)
        if (IsCovered(mpEntries[i], nearDepth, farDepth)) ++count;
    return count;
}

// Widens one tile's entry by the part of a grid-space box that falls in it. It writes to the array
// it is given and not to mpEntries, so separate callers can fill arrays of their own and join them
// with MergeEntry.
void ShadowGridResult::UpdateTileIn(ShadowTileEntry* entries, const Vector3& boxMin, const Vector3& boxMax,
                                    int32_t column, int32_t row) const {
    const ShadowGridContext& grid = *mpContext;
    float uMin = FLT_MAX, vMin = FLT_MAX, uMax = -FLT_MAX, vMax = -FLT_MAX;
    for (const float z : {boxMin.z, boxMax.z}) {
        const float width = grid.TileWidthAt(z), height = grid.TileHeightAt(z);
        if (!(width > 0.0f && height > 0.0f)) {
            // No slice to measure against at the eye: the whole tile.
            uMin = vMin = 0.0f;
            uMax = vMax = 1.0f;
            continue;
        }
        const float left = -grid.HalfWidthAt(z) + float(column) * width;
        const float bottom = -grid.HalfHeightAt(z) + float(row) * height;
        uMin = std::min(uMin, (boxMin.x - left) / width);
        uMax = std::max(uMax, (boxMax.x - left) / width);
        vMin = std::min(vMin, (boxMin.y - bottom) / height);
        vMax = std::max(vMax, (boxMax.y - bottom) / height);
    }
    ShadowTileEntry& entry = entries[row * mColumns + column];
    // Fractions are clamped to the tile before they widen it. For a tile starting at 4 and 2 wide,
    // a box from 5 to 9 gives 0.5 to 2.5, stored as 0.5 to 1. Depth is not clamped.
    entry.mUMin = std::min(entry.mUMin, std::clamp(uMin, 0.0f, 1.0f));
    entry.mVMin = std::min(entry.mVMin, std::clamp(vMin, 0.0f, 1.0f));
    entry.mUMax = std::max(entry.mUMax, std::clamp(uMax, 0.0f, 1.0f));
    entry.mVMax = std::max(entry.mVMax, std::clamp(vMax, 0.0f, 1.0f));
    entry.mZMin = std::min(entry.mZMin, boxMin.z);
    entry.mZMax = std::max(entry.mZMax, boxMax.z);
}

// Only minima and maxima are taken, so entries can be merged in any order, and merging one twice
// changes nothing.
void ShadowGridResult::MergeEntry(ShadowTileEntry& into, const ShadowTileEntry& from) {
    into.mUMin = std::min(into.mUMin, from.mUMin);
    into.mVMin = std::min(into.mVMin, from.mVMin);
    into.mUMax = std::max(into.mUMax, from.mUMax);
    into.mVMax = std::max(into.mVMax, from.mVMax);
    into.mZMin = std::min(into.mZMin, from.mZMin);
    into.mZMax = std::max(into.mZMax, from.mZMax);
}

// Writes four vertices of position and texture coordinate per covered tile and returns the number
// of quads. The caller must provide room for count quads, taken from CountCoveredTiles with the
// same depth range.
int32_t BuildCoveredTileQuads(int32_t count, float* vertices, const ShadowGridResult& result, Camera& camera,
                              float nearDepth, float farDepth) {
    if (count <= 0 || !vertices) return 0;
    const float columns = float(result.mColumns), rows = float(result.mRows);
    int32_t written = 0;
    for (int32_t row = 0; row < result.mRows; ++row)
        for (int32_t column = 0; column < result.mColumns; ++column) {
            const ShadowTileEntry& entry = result.Entry(column, row);
            if (!ShadowGridResult::IsCovered(entry, nearDepth, farDepth)) continue;
            // The count comes from the same test; never write past what the caller sized.
            if (written == count) return written;
            const float c = float(column), r = float(row);
            // Only the covered part of the tile is drawn. With 16 columns, column 4 and mUMin 0.5,
            // x0 is -1 + 0.5 + 0.0625 = -0.4375 and s0 is 4.5 / 16 = 0.28125, the same point on
            // the screen.
            const float x0 = -1.0f + c * 2.0f / columns + entry.mUMin * 2.0f / columns;
            const float x1 = -1.0f + c * 2.0f / columns + entry.mUMax * 2.0f / columns;
            const float y0 = -1.0f + r * 2.0f / rows + entry.mVMin * 2.0f / rows;
            const float y1 = -1.0f + r * 2.0f / rows + entry.mVMax * 2.0f / rows;
            const float s0 = (c + entry.mUMin) / columns, s1 = (c + entry.mUMax) / columns;
            // Row 0 is at the bottom of the screen while t runs downwards, hence the subtraction
            // from 1.
            const float t0 = 1.0f - (r + entry.mVMin) / rows, t1 = 1.0f - (r + entry.mVMax) / rows;
            // The quad lies at the nearest depth the shadow covers in this tile, but never before
            // the record's own near depth.
            const float z = camera.GetDepthForDistance(std::max(entry.mZMin, nearDepth));
            const float quad[4][kShadowQuadVertexFloats] = {
                {x0, y0, z, s0, t0}, {x0, y1, z, s0, t1}, {x1, y1, z, s1, t1}, {x1, y0, z, s1, t0}};
            std::copy(&quad[0][0], &quad[0][0] + 4 * kShadowQuadVertexFloats,
                      vertices + size_t(written) * 4 * kShadowQuadVertexFloats);
            ++written;
        }
    return written;
}
