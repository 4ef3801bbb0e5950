// Operations for a walk-box editor: selection, picking with a ray, welding, splitting, moving and snapping
// vertices, removing triangles. Operations that change which vertices the triangles use rebuild the
// derived data, so the neighbour links never name triangles or vertices that moved.

#include "GameEngine/core/Geometry.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// Compared with LengthSquared, so vertices weld when they are less than 1e-6 apart.
constexpr float kWeldDistance = 1e-12f; // squared
// Compared with plain lengths, unlike the weld distance.
constexpr float kSnapDistance = 0.05f;
constexpr float kPickNear = 0.5f;
constexpr float kPickTriStart = 10000000.0f;
// PickVert also demands a distance below kPickNear, so this value matters only as what the
// caller's distance holds after a miss.
constexpr float kPickVertStart = 111111112.0f;
constexpr float kCentroidScale = 0.33333334f;

} // namespace

// The clearing comes before the range check, so SelectVert(-1, true) deselects every vertex and
// answers -1. The upper bound is the caller's to keep.
int WalkBoxes::SelectVert(int vert, bool clearFirst) {
    if (clearFirst)
        for (Vert& v : mVerts) v.mFlags.Clear(eWalkVertSelected);
    if (vert < 0) return -1;
    mVerts[vert].mFlags.Set(eWalkVertSelected);
    return vert;
}

void WalkBoxes::SelectTri(int tri, bool clearFirst) {
    if (clearFirst)
        for (Tri& t : mTris) t.mFlags.Clear(eWalkTriSelected);
    mTris[tri].mFlags.Set(eWalkTriSelected);
    const int buddy = mTris[tri].mQuadBuddy;
    // A triangle without a partner holds -1 here and ends with only itself marked. The upper bound
    // keeps a partner index past the end of the array from being followed.
    if (buddy < 0 || buddy >= mTris.GetSize()) return;
    mTris[buddy].mFlags.Set(eWalkTriSelected);
    for (int corner : mTris[buddy].mVerts) mVerts[corner].mFlags.Set(eWalkVertSelected);
}

void WalkBoxes::SelectTrisOfSelectedVerts() {
    for (int i = 0; i < mTris.GetSize(); ++i) {
        bool all = true;
        for (int corner : mTris[i].mVerts) all = all && mVerts[corner].mFlags.Test(eWalkVertSelected);
        // Passing false lets the selection grow from one triangle to the next; clearing here would
        // wipe what earlier rounds had marked.
        if (all) SelectTri(i, false);
    }
}

// Scans all triangles, since vertices keep no list of their users. The set holds a triangle once
// even if two of its corners name the vertex.
Set<int> WalkBoxes::GetTrisUsingVert(int vert) const {
    Set<int> result;
    for (int i = 0; i < mTris.GetSize(); ++i)
        for (int corner : mTris[i].mVerts)
            if (corner == vert) result.insert(i);
    return result;
}

Set<int> WalkBoxes::GetSelectedTris() const {
    Set<int> result;
    for (int i = 0; i < mTris.GetSize(); ++i)
        if (mTris[i].mFlags.Test(eWalkTriSelected)) result.insert(i);
    return result;
}

Set<int> WalkBoxes::GetSelectedVerts() const {
    Set<int> result;
    for (int i = 0; i < mVerts.GetSize(); ++i)
        if (mVerts[i].mFlags.Test(eWalkVertSelected)) result.insert(i);
    return result;
}

// Goes by the triangles' selection flags, not the vertices', so the result can differ from
// GetSelectedVerts. A corner shared by selected neighbours appears once.
Set<int> WalkBoxes::GetSelectedTriVerts() const {
    Set<int> result;
    for (const Tri& tri : mTris)
        if (tri.mFlags.Test(eWalkTriSelected))
            for (int corner : tri.mVerts) result.insert(corner);
    return result;
}

// Merges each close pair into the lower index. A removal shifts the later indices, so the search
// starts over after each weld; it ends because every restart has one vertex fewer.
void WalkBoxes::WeldVerts() {
    bool welded = false;
    for (bool restart = true; restart;) {
        restart = false;
        for (int i = 0; i < mVerts.GetSize() && !restart; ++i)
            for (int j = i + 1; j < mVerts.GetSize(); ++j) {
                if ((mVerts[i].mPos - mVerts[j].mPos).LengthSquared() >= kWeldDistance) continue;
                // With i = 2 and j = 5, a corner naming 5 becomes 2, 7 becomes 6 and 4 stays. As i
                // is below j, the kept vertex never shifts itself.
                auto remap = [&](int& v) {
                    if (v == j)
                        v = i;
                    else if (v > j)
                        --v;
                };
                for (Tri& tri : mTris)
                    for (int& corner : tri.mVerts) remap(corner);
                for (Quad& quad : mQuads)
                    for (int& corner : quad.mVerts) remap(corner);
                mVerts.RemoveElement(j);
                welded = true;
                restart = true;
                break;
            }
    }
    // One rebuild after the last weld is enough, because the search reads only vertex positions
    // and no derived data.
    if (welded) UpdateDerivedData();
}

// The index table is allocated before anything is touched, so running out of memory leaves the
// walk boxes as they were. Vertices named only by quads count as used.
void WalkBoxes::RemoveOrphanVerts() {
    std::vector<int> newIndex;
    try {
        newIndex.assign(size_t(mVerts.GetSize()), -1);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const Tri& tri : mTris)
        for (int corner : tri.mVerts) newIndex[size_t(corner)] = 0;
    for (const Quad& quad : mQuads)
        for (int corner : quad.mVerts) newIndex[size_t(corner)] = 0;
    int kept = 0;
    // Turns the marks into new indices. For five vertices with 1 and 3 unused, 0, -1, 0, -1, 0
    // becomes 0, -1, 1, -1, 2.
    for (int& index : newIndex) index = index == 0 ? kept++ : -1;
    if (kept == mVerts.GetSize()) return;
    // Runs from the back so that a removal moves only vertices already dealt with, and newIndex
    // still matches the ones to come.
    for (int v = mVerts.GetSize() - 1; v >= 0; --v)
        if (newIndex[size_t(v)] < 0) mVerts.RemoveElement(v);
    for (Tri& tri : mTris)
        for (int& corner : tri.mVerts) corner = newIndex[size_t(corner)];
    for (Quad& quad : mQuads)
        for (int& corner : quad.mVerts) corner = newIndex[size_t(corner)];
    UpdateDerivedData();
}

void WalkBoxes::RemoveTri(int tri) {
    mTris.RemoveElement(tri);
    // The partners of later triangles move down with them.
    for (Tri& t : mTris) {
        // After removing triangle 4, a partner index of 4 becomes -1, 6 becomes 5 and 3 stays.
        if (t.mQuadBuddy == tri)
            t.mQuadBuddy = -1;
        else if (t.mQuadBuddy > tri)
            --t.mQuadBuddy;
    }
    const int vertsBefore = mVerts.GetSize();
    RemoveOrphanVerts();
    // RemoveOrphanVerts rebuilds only when it drops a vertex. If the count is unchanged the
    // rebuild must happen here, since the neighbour links still use the old triangle numbers.
    if (mVerts.GetSize() == vertsBefore) UpdateDerivedData();
}

// Gives each triangle at a selected vertex a vertex of its own: the first user keeps the original
// and the others get copies, so three users lead to two copies.
void WalkBoxes::SplitSelectedVerts() {
    bool split = false;
    // Taken before any copy is appended, so the loop doesn't visit the copies.
    const int vertCount = mVerts.GetSize();
    for (int v = 0; v < vertCount; ++v) {
        if (!mVerts[v].mFlags.Test(eWalkVertSelected)) continue;
        int users = 0;
        for (const Tri& tri : mTris)
            for (int corner : tri.mVerts)
                if (corner == v) {
                    ++users;
                    break;
                }
        if (users < 2) continue;
        bool first = true;
        for (Tri& tri : mTris) {
            bool uses = false;
            for (int corner : tri.mVerts) uses = uses || corner == v;
            if (!uses) continue;
            if (first) {
                first = false;
                for (int corner : tri.mVerts)
                    if (mVerts[corner].mFlags.Test(eWalkVertSelected)) mVerts[corner].mFlags.Set(eWalkVertSplit);
                continue;
            }
            const Vector3 pos = mVerts[v].mPos;
            // The copy must be forced: matching by position would find a vertex already there and
            // the triangles would stay joined.
            const int copy = AddVert(pos.x, pos.y, pos.z, true);
            if (copy < 0) continue; // out of memory: this triangle keeps the shared vertex
            mVerts[copy].mFlags.Set(eWalkVertSplit);
            for (int& corner : tri.mVerts)
                if (corner == v) corner = copy;
            split = true;
        }
    }
    if (split) UpdateDerivedData();
}

// Applies an offset, for instance one adjusted by SnapSelectionOffset, and rebuilds because
// normals and edge directions follow the positions. Clearing the split mark lets the vertex snap
// onto other vertices again.
void WalkBoxes::MoveSelectedVerts(const Vector3& offset) {
    for (Vert& v : mVerts) {
        if (!v.mFlags.Test(eWalkVertSelected)) continue;
        v.mPos += offset;
        v.mFlags.Clear(eWalkVertSplit);
    }
    UpdateDerivedData();
}

// Adjusts the offset without moving anything. Triangles are handled in index order and each starts
// from the offset the previous ones left, so an earlier snap or refusal carries over to the later
// ones.
void WalkBoxes::SnapSelectionOffset(Vector3& offset, bool snap) const {
    for (int t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        bool anySelected = false;
        for (int corner : tri.mVerts) anySelected = anySelected || mVerts[corner].mFlags.Test(eWalkVertSelected);
        if (!anySelected) continue;

        if (snap) {
            bool snapped = false;
            // A corner onto another vertex.
            for (int c = 0; c < 3 && !snapped; ++c) {
                const int v = tri.mVerts[c];
                const Vert& vert = mVerts[v];
                // A fresh copy lies exactly on its original, so a move shorter than 0.05 would
                // snap it straight back and the two could not be pulled apart in small steps.
                if (!vert.mFlags.Test(eWalkVertSelected) || vert.mFlags.Test(eWalkVertSplit)) continue;
                const Vector3 moved = vert.mPos + offset;
                for (int other = 0; other < mVerts.GetSize(); ++other) {
                    if (other == v || (mVerts[other].mPos - moved).Length() >= kSnapDistance) continue;
                    // The offset is replaced so that the corner lands exactly on the target. With
                    // a corner at x = 1, a target at x = 2 and an offset of 0.97, the gap is 0.03
                    // and the offset becomes 1.
                    offset = mVerts[other].mPos - vert.mPos;
                    snapped = true;
                    break;
                }
            }
            // Otherwise a corner onto an edge of a triangle that does not use it.
            for (int c = 0; c < 3 && !snapped; ++c) {
                const int v = tri.mVerts[c];
                const Vert& vert = mVerts[v];
                if (!vert.mFlags.Test(eWalkVertSelected)) continue;
                const Vector3 moved = vert.mPos + offset;
                for (int o = 0; o < mTris.GetSize() && !snapped; ++o) {
                    const Tri& other = mTris[o];
                    // An edge that ends in the corner itself would lie within reach of any small
                    // move and hold the corner back.
                    if (other.mVerts[0] == v || other.mVerts[1] == v || other.mVerts[2] == v) continue;
                    for (int e = 0; e < 3; ++e) {
                        Vector3 closest;
                        ClosestPointOnSegment(closest, CornerPos(o, e), CornerPos(o, (e + 1) % 3), moved);
                        if ((closest - moved).Length() >= kSnapDistance) continue;
                        offset = closest - vert.mPos;
                        snapped = true;
                        break;
                    }
                }
            }
        }

        // A move that would turn the triangle over is refused.
        Vector3 moved[3];
        for (int c = 0; c < 3; ++c) {
            const Vert& vert = mVerts[tri.mVerts[c]];
            moved[c] = vert.mFlags.Test(eWalkVertSelected) ? vert.mPos + offset : vert.mPos;
        }
        // Only the sign matters, so the cross product is not normalised. The check runs with
        // snapping off too, and the stored normal is the one from before the move; a triangle
        // flattened to zero area passes.
        const Vector3 facing = Cross(moved[1] - moved[0], moved[2] - moved[0]);
        if (tri.mNormal >= 0 && tri.mNormal < mNormals.GetSize() && Dot(facing, mNormals[tri.mNormal]) < 0.0f)
            offset = Vector3();
    }
}

// Ranks candidates by how close the ray passes to their centroid, not by depth along the ray: a
// centroid 0.2 away beats one 0.5 away. Answers -1, with distance at its start value, when none
// qualifies.
int WalkBoxes::PickTri(const Vector3& origin, const Vector3& direction, float& distance) const {
    int best = -1;
    distance = kPickTriStart;
    for (int i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if (tri.mFlags.Test(eWalkTriDisabled | eWalkTriDegenerate | eWalkTriNoPick)) continue;
        const Vector3& n = mNormals[tri.mNormal];
        const float along = Dot(n, direction);
        // A line parallel to the plane has no single crossing point, and the division below would
        // be by zero.
        if (along == 0.0f) continue;
        // Where the line crosses the plane. With n = (0, 1, 0), the origin at height 5, the corner
        // at height 1 and direction (0, -1, 0), the quotient is -4 and q lies at height 1.
        const Vector3 q = origin - direction * ((Dot(n, origin) - Dot(n, CornerPos(i, 0))) / along);
        if (!ClampToTriangle(i, q, 0.0f, nullptr, false)) continue;
        const Vector3 centroid = (CornerPos(i, 0) + CornerPos(i, 1) + CornerPos(i, 2)) * kCentroidScale;
        Vector3 onRay;
        ClosestPointOnRay(onRay, origin, direction, centroid);
        const float d = (onRay - centroid).Length();
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

// The nearest vertex less than 0.5 from the ray; on a tie the lower index stays.
int WalkBoxes::PickVert(const Vector3& origin, const Vector3& direction, float& distance) const {
    int best = -1;
    distance = kPickVertStart;
    for (int i = 0; i < mVerts.GetSize(); ++i) {
        Vector3 onRay;
        ClosestPointOnRay(onRay, origin, direction, mVerts[i].mPos);
        const float d = (onRay - mVerts[i].mPos).Length();
        if (d < kPickNear && d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

int WalkBoxes::PickEdge(const Vector3& origin, const Vector3& direction, float& distance) const {
    int best = -1;
    distance = kPickNear;
    // The ray is treated as a segment, so its reach is 1000 times the length of direction.
    const Vector3 far = origin + direction * 1000.0f;
    for (int i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        for (int e = 0; e < 3; ++e) {
            // The diagonal between a quad's two triangles is no edge of the floor. A triangle without a
            // partner has none, also where an edge has no neighbour (-1 both).
            if (tri.mQuadBuddy >= 0 && tri.mEdgeInfo[e].mEdgeDest == tri.mQuadBuddy) continue;
            Vector3 onEdge;
            Vector3 onRay;
            ClosestPointsOnSegments(CornerPos(i, e), CornerPos(i, (e + 1) % 3), origin, far, onEdge, &onRay);
            const float d = (onEdge - onRay).Length();
            if (d < distance) {
                distance = d;
                best = i * 256 + e;
            }
        }
    }
    return best;
}

Set<int> WalkBoxes::PickEdgeVerts(const Vector3& origin, const Vector3& direction, float& distance) const {
    Set<int> result;
    const int picked = PickEdge(origin, direction, distance);
    if (picked < 0) return result;
    // Undoes PickEdge's packing: 770 gives triangle 3 and edge 2, whose ends are corners 2 and 0.
    const int tri = picked / 256;
    const int edge = picked % 256;
    result.insert(mTris[tri].mVerts[edge]);
    result.insert(mTris[tri].mVerts[(edge + 1) % 3]);
    return result;
}

// Over is meant along the triangle's normal, not straight down. The triangle's flags are not
// looked at, and the derived data must be current, as the normal and edge directions come from the
// pool.
bool WalkBoxes::IsOverTriangle(int tri, const Vector3& point) const {
    const Tri& t = mTris[tri];
    const Vector3& n = mNormals[t.mNormal];
    // Drops the point onto the plane: with an upward normal, a point at height 3 and a corner at
    // height 1, it moves down by 2.
    const Vector3 q = point - n * (Dot(n, point) - Dot(n, CornerPos(tri, 0)));
    // For each edge, the cross product points along the normal when q is on the inner side. Only a
    // negative result rejects, so points on the border count as over.
    for (int e = 0; e < 3; ++e)
        if (Dot(n, Cross(mNormals[t.mEdgeInfo[e].mEdgeDir], q - CornerPos(tri, e))) < 0.0f) return false;
    return true;
}

// The answer lies on the shortened triangle edge, not on the segment from a to b; the matching
// point on that segment is not asked for.
Vector3 WalkBoxes::ClosestPointOnInsetEdge(int tri, int edge, float distance, const Vector3& a,
                                           const Vector3& b) const {
    Vector3 from;
    Vector3 to;
    GetInsetEdge(tri, edge, distance, from, to);
    Vector3 closest;
    ClosestPointsOnSegments(from, to, a, b, closest, nullptr);
    return closest;
}
