// The read operations on walk boxes and the switching of triangles on and off. Every query is a linear
// scan over the triangles as they are.

#include "GameEngine/core/Geometry.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <cfloat>
#include <cmath>

namespace {

// How far outside an edge a point may lie and still count as inside.
constexpr float kEdgeTolerance = -1e-5f;
// A candidate this close to its line point ends a search at once.
constexpr float kOnTriangle = 1e-5f;
constexpr float kNoHeightWindow = -1.0f;

float GroundDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace

// The point is projected onto the triangle's plane. When an output is given and project-only is off, it
// receives the projection moved into the triangle shrunk by the radius (the nearest point of an inset edge
// the projection lies outside of), and the answer is true; otherwise the answer says whether the
// projection lay inside, and project-only writes the projection itself.
bool WalkBoxes::ClampToTriangle(int tri, const Vector3& point, float radius, Vector3* out, bool projectOnly) const {
    const Tri& t = mTris[tri];
    if (t.mFlags.Test(eWalkTriDegenerate)) return false;
    const Vector3& n = mNormals[t.mNormal];
    const Vector3 q = point - n * (Dot(n, point) - Dot(n, CornerPos(tri, 0)));
    const Vector3 corners[3] = {InsetCorner(t, 0, radius), InsetCorner(t, 1, radius), InsetCorner(t, 2, radius)};
    Vector3 candidates[3];
    int count = 0;
    for (int e = 0; e < 3; ++e) {
        const Vector3& from = corners[e];
        const Vector3& to = corners[(e + 1) % 3];
        if (Dot(n, Cross(to - from, q - from)) < kEdgeTolerance) ClosestPointOnSegment(candidates[count++], from, to, q);
    }
    if (!out) return count == 0;
    if (projectOnly) {
        *out = q;
        return count == 0;
    }
    if (count == 0) {
        *out = q;
        return true;
    }
    int best = 0;
    for (int i = 1; i < count; ++i)
        if ((candidates[i] - q).Length() < (candidates[best] - q).Length()) best = i;
    *out = candidates[best];
    return true;
}

bool WalkBoxes::MayClampClosely(int tri, const Vector3& point, float radius) const {
    const Tri& t = mTris[tri];
    const Vector3& n = mNormals[t.mNormal];
    const Vector3 q = point - n * (Dot(n, point) - Dot(n, CornerPos(tri, 0)));
    const Vector3 corners[3] = {InsetCorner(t, 0, radius), InsetCorner(t, 1, radius), InsetCorner(t, 2, radius)};
    // A point outside an edge's line by more than twice the tolerance is farther than that from every
    // point of the inset triangle, which lies on the inner side of each of its edges.
    constexpr float kFar = 2e-5f;
    for (int e = 0; e < 3; ++e) {
        const Vector3 edge = corners[(e + 1) % 3] - corners[e];
        const float side = Dot(n, Cross(edge, q - corners[e]));
        if (side < 0.0f && side * side > kFar * kFar * edge.LengthSquared()) return false;
    }
    return true;
}

// Among the triangles the point lies over (radius 0), the one whose plane is nearest; the lower index on
// a tie. Disabled triangles are found too: callers that care test the flag.
int WalkBoxes::FindTriangle(const Vector3& point) const {
    int best = -1;
    float bestDistance = 0.0f;
    const int count = mTris.GetSize();
    const Tri* tris = mTris.GetData();
    const Vert* verts = mVerts.GetData();
    const Vector3* normals = mNormals.GetData();
    for (int i = 0; i < count; ++i) {
        const Tri& t = tris[i];
        if (t.mFlags.Test(eWalkTriDegenerate)) continue;
        const Vector3& n = normals[t.mNormal];
        const Vector3& c0 = verts[t.mVerts[0]].mPos;
        const Vector3& c1 = verts[t.mVerts[1]].mPos;
        const Vector3& c2 = verts[t.mVerts[2]].mPos;
        const Vector3 q = point - n * (Dot(n, point) - Dot(n, c0));
        if (Dot(n, Cross(c1 - c0, q - c0)) < kEdgeTolerance) continue;
        if (Dot(n, Cross(c2 - c1, q - c1)) < kEdgeTolerance) continue;
        if (Dot(n, Cross(c0 - c2, q - c2)) < kEdgeTolerance) continue;
        const float distance = (point - q).Length();
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Each triangle's plane is met straight below (or above) the point and that point is clamped into the
// triangle shrunk by the radius; a clamp that moves it less than 1e-5 answers at once (true), otherwise
// the clamped point nearest its plane point is written and the answer is false. A vertical triangle has no
// point straight below and is skipped.
bool WalkBoxes::ClosestPoint(const Vector3& point, float radius, Vector3* out, bool includeUnusable,
                             float heightWindow) const {
    if (mTris.IsEmpty()) return false;
    if (heightWindow != kNoHeightWindow)
        return CastLine(point + Vector3(0.0f, heightWindow, 0.0f), Vector3(0.0f, -1.0f, 0.0f), 0.0f, out, false,
                        heightWindow);
    auto onPlane = [&](int i, Vector3& q) {
        const Tri& t = mTris[i];
        if (!includeUnusable && !t.IsUsable()) return false;
        const Vector3& n = mNormals[t.mNormal];
        if (n.y == 0.0f) return false;
        q = point;
        q.y = point.y - (Dot(n, point) - Dot(n, CornerPos(i, 0))) / n.y;
        return true;
    };
    // A point on the floor: the first triangle whose clamp hardly moves it answers, whatever came before
    // it, so the triangles that cannot are passed over with a cheap test first.
    for (int i = 0; i < mTris.GetSize(); ++i) {
        Vector3 q;
        if (!onPlane(i, q) || mTris[i].mFlags.Test(eWalkTriDegenerate) || !MayClampClosely(i, q, radius)) continue;
        Vector3 c;
        if (ClampToTriangle(i, q, radius, &c, false) && (c - q).Length() < kOnTriangle) {
            if (out) *out = c;
            return true;
        }
    }
    bool found = false;
    Vector3 best;
    // Off the floor: the clamped point nearest its plane point.
    for (int i = 0; i < mTris.GetSize(); ++i) {
        Vector3 q;
        if (!onPlane(i, q)) continue;
        Vector3 c;
        if (!ClampToTriangle(i, q, radius, &c, false)) continue;
        const float distance = (c - q).Length();
        if (distance < kOnTriangle) {
            if (out) *out = c;
            return true;
        }
        if (!found || distance < (q - best).Length()) {
            best = c;
            found = true;
        }
    }
    if (out) *out = found ? best : point;
    return false;
}

// The line through the point along the direction (both ways) meets each triangle's plane; that point is
// clamped into the triangle shrunk by the radius. Triangle 0 is always tried and seeds the result; from
// triangle 1 on, a clamp that moves less than 1e-5 answers at once (true). Otherwise the candidate that
// moved least is written and the answer is false. With a height window, only plane points within the
// window of the point lowered by the window count, measured on the ground.
bool WalkBoxes::CastLine(const Vector3& point, const Vector3& direction, float radius, Vector3* out,
                         bool includeUnusable, float heightWindow) const {
    if (mTris.IsEmpty()) return false;
    enum Outcome { eNone, eCandidate, eOutsideWindow };
    auto candidate = [&](int i, Vector3& c, float& distance) {
        const Tri& t = mTris[i];
        const Vector3& n = mNormals[t.mNormal];
        const float along = Dot(n, direction);
        if (along == 0.0f) return eNone;
        const float s = (Dot(n, point) - Dot(n, CornerPos(i, 0))) / along;
        const Vector3 q = point - direction * s;
        if (!ClampToTriangle(i, q, radius, &c, false)) return eNone;
        if (heightWindow == kNoHeightWindow) {
            distance = (c - q).Length();
            return eCandidate;
        }
        if (std::fabs(point.y - heightWindow - q.y) <= heightWindow) {
            distance = GroundDistance(c, q);
            return eCandidate;
        }
        return eOutsideWindow;
    };

    Vector3 result;
    float bestDistance = FLT_MAX;
    {
        Vector3 c;
        float distance = FLT_MAX;
        const Outcome first = candidate(0, c, distance);
        if (first != eNone) {
            result = c;
            bestDistance = first == eCandidate ? distance : FLT_MAX;
        }
    }
    for (int i = 1; i < mTris.GetSize(); ++i) {
        if (!includeUnusable && !mTris[i].IsUsable()) continue;
        Vector3 c;
        float distance = FLT_MAX;
        if (candidate(i, c, distance) != eCandidate) continue;
        if (distance < kOnTriangle) {
            if (out) *out = c;
            return true;
        }
        if (distance < bestDistance) {
            result = c;
            bestDistance = distance;
        }
    }
    if (out) *out = result;
    return false;
}

void WalkBoxes::GetInsetEdge(int tri, int edge, float distance, Vector3& a, Vector3& b) const {
    const Vector3& from = CornerPos(tri, edge);
    const Vector3& to = CornerPos(tri, (edge + 1) % 3);
    const Vector3 u = to - from;
    const float lengthSquared = u.LengthSquared();
    const float length = lengthSquared - 1e-20f < 0.0f ? 1.0f : std::sqrt(lengthSquared);
    a = from + u * distance / length;
    b = to - u * distance / length;
}

bool WalkBoxes::SetTriDisabled(int tri, bool disabled) {
    if (tri < 0 || tri >= mTris.GetSize()) return false;
    mTris[tri].mFlags.Assign(eWalkTriDisabled, disabled);
    return true;
}

bool WalkBoxes::SetVertPos(int vert, const Vector3& pos) {
    if (vert < 0 || vert >= mVerts.GetSize()) return false;
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return false;
    mVerts[vert].mPos = pos;
    return true;
}

bool WalkBoxes::IsValidPosition(const Vector3& point) const {
    const int tri = FindTriangle(point);
    return tri >= 0 && !mTris[tri].mFlags.Test(eWalkTriDisabled);
}

void WalkBoxes::EnableAll() {
    for (Tri& tri : mTris) tri.mFlags.Clear(eWalkTriDisabled);
}

void WalkBoxes::SetAreaEnabled(const BoundingBox& box, const Transform& transform, bool enable) {
    const Quaternion toBox = transform.mRot.Conjugate();
    for (int i = 0; i < mTris.GetSize(); ++i) {
        Vector3 corners[3];
        for (int c = 0; c < 3; ++c) corners[c] = toBox.Rotate(CornerPos(i, c) - transform.mTrans);
        if (!box.IntersectsTriangle(corners[0], corners[1], corners[2])) continue;
        mTris[i].mFlags.Assign(eWalkTriDisabled, !enable);
    }
}
