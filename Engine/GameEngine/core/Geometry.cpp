/*
 * Answers closest-point, area and overlap questions for segments, triangles, planes, spheres and
 * boxes, without keeping any state. Shape tests that take transforms first bring the shapes into
 * one frame: world space for two spheres and for overlapping boxes, the box's own frame when a
 * sphere meets a box. Rotations are undone with the conjugate, which is the inverse only for unit
 * quaternions, so transforms must carry normalized rotations. Degenerate input is mostly settled
 * by the order of the comparisons, so that order matters as much as the arithmetic.
 */
#include "GameEngine/core/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// The far end is taken when the projection reaches it exactly: the rule the segment pair needs.
Vector3 ClosestOnSegmentFarEndInclusive(const Vector3& a, const Vector3& b, const Vector3& p) {
    // The projection stays unscaled until the range is known. The division runs only with 0 < c <
    // uu, so a segment without length never divides by zero; a projection that is not a number
    // falls through to a.
    const Vector3 u = b - a;
    const float c = Dot(p - a, u);
    const float uu = Dot(u, u);
    if (c >= uu) return b;
    if (c > 0.0f) return a + u * (c / uu);
    return a;
}

// Written as a negation so that a parameter that is not a number counts as clamped. Parallel
// segments rely on this to reach the re-projection steps.
bool Clamped(float s) { return !(s > 0.0f && s < 1.0f); }

float Cross2D(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }

Vector3 Place(const Transform& xf, const Vector3& local) { return xf.mRot.Rotate(local) + xf.mTrans; }

// A world point in the frame of a transform.
Vector3 IntoFrame(const Transform& xf, const Vector3& world) { return xf.mRot.Conjugate().Rotate(world - xf.mTrans); }

// Bounds are inclusive, and a box whose low exceeds its high on some axis contains nothing.
bool WithinBox(const Vector3& p, const Vector3& low, const Vector3& high) {
    return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z && p.z <= high.z;
}

} // namespace

Vector3& ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 u = b - a;
    // t is the projection times the squared length, so the ends are tested without dividing. With
    // a = (0,0,0), b = (4,0,0), p = (1,2,0), t is 4 and uu is 16, giving (1,0,0). A zero-length
    // segment passes both range tests with t = 0 and needs the uu check before the division.
    const float t = Dot(p - a, u);
    const float uu = Dot(u, u);
    if (t < 0.0f)
        out = a;
    else if (t > uu)
        out = b;
    else if (uu == 0.0f)
        out = a;
    else
        out = a + u * (t / uu);
    return out;
}

// Solves for the nearest points of the two infinite lines, then corrects whichever parameter left
// its segment. onAB is written even when onCD is null; the return value is simply onCD.
Vector3* ClosestPointsOnSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                                 Vector3& onAB, Vector3* onCD) {
    const Vector3 u = b - a;
    const Vector3 v = d - c;
    const Vector3 w = c - a;
    const Vector3 n = Cross(u, v);
    // Parallel segments make k infinite and s, t not numbers; the clamping rules below handle that.
    const float k = 1.0f / Dot(n, n);

    const float s = Dot(Cross(w, v), n) * k;
    Vector3 x = a;
    if (s >= 1.0f)
        x = b;
    else if (s > 0.0f)
        x = a + u * s;
    const bool sClamped = Clamped(s);

    const float t = Dot(Cross(w, u), n) * k;
    Vector3 y = c;
    if (t >= 1.0f)
        y = d;
    else if (t > 0.0f)
        y = c + v * t;

    // When t was clamped, y is an end of CD, so the best point on AB must be found again for that
    // end. The correction of CD below then uses this updated x, so the two steps cannot swap. For
    // parallel AB (0,0,0)-(2,0,0) and CD (1,1,0)-(3,1,0), y starts at c, x becomes (1,0,0), and CD
    // answers (1,1,0).
    if (Clamped(t)) x = ClosestOnSegmentFarEndInclusive(a, b, y);
    onAB = x;
    if (!onCD) return nullptr;
    *onCD = sClamped ? ClosestOnSegmentFarEndInclusive(c, d, x) : y;
    return onCD;
}

Vector3& ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& dir, const Vector3& p) {
    // dir may have any length, since the step is divided by its squared length: dir (2,0,0) and p
    // (4,3,0) from the origin give t = 8, then 8 / 4 = 2 steps, so (4,0,0).
    const float t = Dot(p - origin, dir);
    // A ray without a direction is its origin.
    out = t <= 0.0f ? origin : origin + dir * (t / Dot(dir, dir));
    return out;
}

bool IsPointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    // The normal comes from the triangle's own winding, so either winding works. Each test asks
    // whether p is on the inner side of an edge, with the edge itself counted as inside. Height
    // above the plane has no effect, so callers that need p in the plane must project it first.
    const Vector3 n = Cross(b - a, c - b).Normalized();
    if (Dot(n, Cross(b - a, p - a)) < 0.0f) return false;
    if (Dot(n, Cross(c - b, p - b)) < 0.0f) return false;
    if (Dot(n, Cross(a - c, p - c)) < 0.0f) return false;
    return true;
}

Vector3& ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b,
                                const Vector3& c) {
    const Vector3 n = Cross(b - a, c - a).Normalized();
    // Drops p onto the triangle's plane. The offset is perpendicular to the plane, so the edge
    // point nearest to q is also the one nearest to p.
    const Vector3 q = p - n * (Dot(n, p) - Dot(n, a));
    if (IsPointInTriangle(q, a, b, c)) {
        out = q;
        return out;
    }
    const Vector3* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    float best = 0.0f;
    // The first edge is taken unconditionally so that out gets a value; later edges must be
    // strictly nearer, so ties keep the earlier edge. out is written while the corners and p are
    // still being read, so it must not refer to any of them.
    for (int i = 0; i < 3; ++i) {
        Vector3 e;
        ClosestPointOnSegment(e, *ends[i][0], *ends[i][1], q);
        const float distance = (e - p).Length();
        if (i == 0 || distance < best) {
            best = distance;
            out = e;
        }
    }
    return out;
}

// Cross product length over direction length, in doubles to limit cancellation for points far from
// the origin. The line is infinite: a = (0,0,0), b = (2,0,0), p = (5,3,0) gives 6 / 2 = 3 although
// p lies past b. a and b must differ.
float DistanceToLine(const Vector3& a, const Vector3& b, const Vector3& p) {
    const double ax = a.x, ay = a.y, az = a.z;
    const double px = ax - p.x, py = ay - p.y, pz = az - p.z;
    const double ux = b.x - ax, uy = b.y - ay, uz = b.z - az;
    const double cx = py * uz - pz * uy, cy = pz * ux - px * uz, cz = px * uy - py * ux;
    return static_cast<float>(std::sqrt(cx * cx + cy * cy + cz * cz) / std::sqrt(ux * ux + uy * uy + uz * uz));
}

bool IntersectRayPlane(const Vector3& a, const Vector3& b, const Plane& plane, Vector3& out) {
    const Vector3 dir = (b - a).Normalized();
    const Vector3& n = plane.mNormal;
    const float along = Dot(n, dir);
    if (along == 0.0f) return false;
    // The plane passes through -mDistance * n, hence the factor Dot(n, n), which is 1 for a unit
    // normal. With n = (0,1,0), distance -2 and a ray from (0,5,0) downwards, t = (2 - 5) / -1 = 3
    // and the hit is (0,2,0). The ray runs on past b; a parallel ray misses even inside the plane,
    // and a miss leaves out untouched.
    const float t = (-plane.mDistance * Dot(n, n) - Dot(n, a)) / along;
    if (t < 0.0f) return false;
    out = a + dir * t;
    return true;
}

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return static_cast<float>(std::sqrt(cx * cx + cy * cy + cz * cz) / 2.0);
}

float SignedTriangleArea2D(const Vector2& a, const Vector2& b, const Vector2& c) {
    // Positive when a, b, c turn from the x axis towards the y axis: (0,0), (1,0), (0,1) gives
    // 0.5.
    return Cross2D(b - a, c - a) / 2.0f;
}

float HalfCross2D(const Vector2& a, const Vector2& b) { return Cross2D(a, b) / 2.0f; }

Vector2& MulSymmetric2x2(Vector2& out, const Vector2& v, const Vector3& m) {
    // m packs the matrix with rows (x, y) and (y, z). The result is built before the assignment,
    // so out may be v itself.
    out = Vector2(v.x * m.x + v.y * m.y, v.x * m.y + v.y * m.z);
    return out;
}

float SignedTriangleAreaMetric2D(const Vector2& a, const Vector2& b, const Vector2& c, const Vector3& m) {
    Vector2 mb;
    Vector2 mc;
    // Mapping both edges scales the signed area by the matrix determinant, m.x * m.z - m.y * m.y.
    // For m = (2,0,3) an area of 0.5 becomes 3.
    MulSymmetric2x2(mb, b - a, m);
    MulSymmetric2x2(mc, c - a, m);
    return Cross2D(mb, mc) / 2.0f;
}

Vector2& GroundPoint(Vector2& out, const Vector3& v) {
    out = Vector2(v.x, v.z);
    return out;
}

Vector2& Perpendicular2D(Vector2& out, const Vector2& v) {
    out = Vector2(-v.y, v.x);
    return out;
}

float GroundSlope(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float h = std::sqrt(dx * dx + dz * dz);
    // Too short a horizontal run gives the fixed vertical value instead of a huge quotient, also
    // for coinciding points and for drops. Otherwise the slope is signed: a rise of 2 over a run
    // of (3, 4) is 2 / 5 = 0.4.
    if (h >= -1e-6f && h <= 1e-6f) return kVerticalGroundSlope;
    return (b.y - a.y) / h;
}

bool ClassifySegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, int32_t& index,
                      int32_t& kind) {
    const Vector3 dir = (b - a).Normalized();
    for (const Vector3* p : {&c, &d}) {
        const Vector3 offset = *p - a;
        // Both ends of CD must lie on the line through a and b, in either direction. An end very
        // close to a is accepted without the angle test, because its direction would be
        // unreliable.
        if (offset.LengthSquared() > 0.001f && std::fabs(Dot(offset.Normalized(), dir)) < 0.99999f) return false;
    }
    const Vector3 cd = d - c;
    const Vector3 ab = b - a;
    const float cdLength2 = cd.LengthSquared();
    const float abLength2 = ab.LengthSquared();
    const float sA = Dot(a - c, cd) / cdLength2;
    const float sB = Dot(b - c, cd) / cdLength2;
    const float tC = Dot(c - a, ab) / abLength2;
    const float tD = Dot(d - a, ab) / abLength2;
    // AB lies wholly beyond one end of CD, or touches it only at the tip, so nothing is shared.
    if ((sA >= 0.99999f && sB >= 0.99999f) || (sA <= 1e-5f && sB <= 1e-5f)) return false;

    auto within = [](float s) { return s >= 0.0f && s <= 1.0f; };
    struct Row {
        bool match;
        int32_t index;
        int32_t kind;
    };
    // index and kind name the two ends of the shared stretch, counting a, b, c, d as 0 to 3.
    // Containment rows come first because the first match wins. On a line with a = 0, b = 4, c =
    // 2, d = 6, tC and sB are both 0.5, so the answer is 2 and 1: the stretch from c to b.
    const Row rows[] = {
        {within(sA) && within(sB), 0, 1}, {within(tC) && within(tD), 2, 3}, {within(sA) && within(tD), 0, 3},
        {within(tC) && within(sB), 2, 1}, {within(sB) && within(tD), 1, 3}, {within(sA) && within(tC), 0, 2},
    };
    for (const Row& row : rows) {
        if (!row.match) continue;
        index = row.index;
        kind = row.kind;
        return true;
    }
    return false;
}

bool SpheresOverlap(const Sphere& s1, const Transform& t1, const Sphere& s2, const Transform& t2) {
    const float distance = (Place(t1, s1.mCenter) - Place(t2, s2.mCenter)).Length();
    // Strict, so spheres that just touch do not overlap.
    return s1.mRadius + s2.mRadius > distance;
}

bool SphereContainsSphere(const Sphere& outer, const Transform& outerXf, const Sphere& inner,
                          const Transform& innerXf) {
    const float distance = (Place(outerXf, outer.mCenter) - Place(innerXf, inner.mCenter)).Length();
    // Strict as well; an inner sphere larger than the outer makes the left side negative and fails
    // at any distance.
    return outer.mRadius - inner.mRadius > distance;
}

bool SphereTouchesBox(const BoundingBox& box, const Transform& boxXf, const Sphere& sphere,
                      const Transform& sphereXf) {
    const Vector3 c = IntoFrame(boxXf, Place(sphereXf, sphere.mCenter));
    const Vector3 r(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    // Growing the box by the radius reduces the test to a point in a box, decided axis by axis
    // with contact included.
    return WithinBox(c, box.mMin - r, box.mMax + r);
}

bool SphereInsideBox(const BoundingBox& box, const Transform& boxXf, const Sphere& sphere,
                     const Transform& sphereXf) {
    const Vector3 c = IntoFrame(boxXf, Place(sphereXf, sphere.mCenter));
    const Vector3 r(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    // The centre must keep one radius from each face. A sphere wider than the box makes low exceed
    // high on that axis and fails.
    return WithinBox(c, box.mMin + r, box.mMax - r);
}

bool SphereContainsBox(const Sphere& sphere, const Transform& sphereXf, const BoundingBox& box,
                       const Transform& boxXf) {
    const Vector3 c = IntoFrame(boxXf, Place(sphereXf, sphere.mCenter));
    // A sphere is convex, so holding the eight corners means holding the whole box. A corner
    // exactly on the surface fails.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p((corner & 1) ? box.mMin.x : box.mMax.x, (corner & 2) ? box.mMin.y : box.mMax.y,
                        (corner & 4) ? box.mMin.z : box.mMax.z);
        if (!((p - c).Length() < sphere.mRadius)) return false;
    }
    return true;
}

bool BoxInsideBox(const BoundingBox& outer, const Transform& outerXf, const BoundingBox& inner,
                  const Transform& innerXf) {
    const Quaternion toOuter = outerXf.mRot.Conjugate();
    // Chains inner frame to world to outer frame in one transform, so the bounds of outer can be
    // compared directly.
    const Transform carry(toOuter * innerXf.mRot, toOuter.Rotate(innerXf.mTrans - outerXf.mTrans));
    const Vector3 low = carry.TransformPoint(inner.mMin);
    const Vector3 high = carry.TransformPoint(inner.mMax);
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
        if (!WithinBox(p, outer.mMin, outer.mMax)) return false;
    }
    return true;
}

float BoxReach(const BoundingBox& box) {
    return std::sqrt(std::max(box.mMax.LengthSquared(), box.mMin.LengthSquared()));
}

bool BoxesOverlap(const BoundingBox& a, const Transform& aXf, const BoundingBox& b, const Transform& bXf) {
    return BoxesOverlap(a, aXf, BoxReach(a), b, bXf, BoxReach(b));
}

bool BoxesOverlap(const BoundingBox& a, const Transform& aXf, float aReach, const BoundingBox& b,
                  const Transform& bXf, float bReach) {
    // Reaches are measured from each frame's origin, which is why translations are compared here
    // and not box centres.
    if (ReachesApart(aXf.mTrans, aReach, bXf.mTrans, bReach)) return false;

    const Vector3 centreA = Place(aXf, (a.mMin + a.mMax) * 0.5f);
    const Vector3 centreB = Place(bXf, (b.mMin + b.mMax) * 0.5f);
    const Vector3 halfA = (a.mMax - a.mMin) * 0.5f;
    const Vector3 halfB = (b.mMax - b.mMin) * 0.5f;
    const Vector3 units[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    Vector3 axesA[3];
    Vector3 axesB[3];
    for (int i = 0; i < 3; ++i) {
        axesA[i] = aXf.mRot.Rotate(units[i]);
        axesB[i] = bXf.mRot.Rotate(units[i]);
    }
    const Vector3 between = centreB - centreA;
    // A zero axis (parallel edges) projects everything to 0 and never separates.
    auto separates = [&](const Vector3& axis) {
        // Projects the half sizes onto the axis. Axes need no unit length, since both sides of the
        // comparison scale alike. Two boxes of half size 1 with centres 3 apart along x separate
        // there, as 3 > 1 + 1; at exactly 2 they count as overlapping.
        const float extentA = halfA.x * std::fabs(Dot(axesA[0], axis)) + halfA.y * std::fabs(Dot(axesA[1], axis)) +
                              halfA.z * std::fabs(Dot(axesA[2], axis));
        const float extentB = halfB.x * std::fabs(Dot(axesB[0], axis)) + halfB.y * std::fabs(Dot(axesB[1], axis)) +
                              halfB.z * std::fabs(Dot(axesB[2], axis));
        return std::fabs(Dot(between, axis)) > extentA + extentB;
    };
    // Two convex boxes are apart only if a face normal of either, or a cross product of one edge
    // from each, separates them. The six face normals go first as the cheaper tests; the nine
    // cross products catch boxes that pass edge to edge.
    for (const Vector3& axis : axesA)
        if (separates(axis)) return false;
    for (const Vector3& axis : axesB)
        if (separates(axis)) return false;
    for (const Vector3& axisA : axesA)
        for (const Vector3& axisB : axesB)
            if (separates(Cross(axisA, axisB))) return false;
    return true;
}
