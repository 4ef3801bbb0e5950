/*
 * Tests axis-aligned boxes against points, spheres, rays and triangles, and spheres against
 * spheres and cones. The ray and triangle tests share one scheme: Outcode classifies the end
 * points, a bit common to all of them rejects, differing bits select which of kClipPlanes to try,
 * and CrossPlane finds where the line meets each. FaceOfPoint then turns a ray's hit point into a
 * face code. Face codes and outcodes number their sides differently: 4 is the face at max x, but
 * as an outcode it means x below min. The queries expect mMin at or below mMax on each axis.
 */
#include "GameEngine/core/BoundingBox.h"

#include "GameEngine/core/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The clipping planes in the order they are tried: outcode bit, axis, and whether the plane is the max.
struct ClipPlane {
    int bit;
    int axis;
    bool max;
};
// The bits must match those Outcode sets. When a ray meets two planes at the same u, the one
// listed first supplies the point, because IntersectRay replaces its best only by a smaller u.
constexpr ClipPlane kClipPlanes[6] = {{4, 0, false}, {8, 0, true}, {2, 1, false}, {1, 1, true}, {0x10, 2, false}, {0x20, 2, true}};

bool Within(float v, float lo, float hi) { return v >= lo && v <= hi; }

} // namespace

// At most one bit per axis is set, so 0 means inside. In a box from 0 to 1, the point (2, -1, 0.5)
// gives 8 | 2 = 10.
int BoundingBox::Outcode(const Vector3& p) const {
    int code = 0;
    if (p.x < mMin.x)
        code |= 4;
    else if (p.x > mMax.x)
        code |= 8;
    if (p.y < mMin.y)
        code |= 2;
    else if (p.y > mMax.y)
        code |= 1;
    if (p.z < mMin.z)
        code |= 0x10;
    else if (p.z > mMax.z)
        code |= 0x20;
    return code;
}

// A default box is already the point at the origin and would keep it, so a box built from points
// starts with SetFromPoint.
void BoundingBox::Merge(const Vector3& p) {
    if (mMin.x - p.x >= 0.0f) mMin.x = p.x;
    if (mMin.y - p.y >= 0.0f) mMin.y = p.y;
    if (mMin.z - p.z >= 0.0f) mMin.z = p.z;
    if (mMax.x - p.x < 0.0f) mMax.x = p.x;
    if (mMax.y - p.y < 0.0f) mMax.y = p.y;
    if (mMax.z - p.z < 0.0f) mMax.z = p.z;
}

Vector3 BoundingBox::ClampPoint(const Vector3& p) const {
    Vector3 r = p;
    for (int axis = 0; axis < 3; ++axis) {
        float& v = Axis(r, axis);
        if (v < Axis(mMin, axis)) v = Axis(mMin, axis);
        if (v > Axis(mMax, axis)) v = Axis(mMax, axis);
    }
    return r;
}

// Sums the squared distance from the centre to the nearest point of the box; an axis on which the
// centre lies within the bounds adds nothing. A centre 3 beyond in x and 4 beyond in y gives 25,
// so a radius of 5 just touches, which counts as meeting.
bool BoundingBox::IntersectsSphere(const Sphere& s) const {
    float distance = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = Axis(s.mCenter, axis);
        if (c < Axis(mMin, axis)) {
            const float d = c - Axis(mMin, axis);
            distance += d * d;
        } else if (c > Axis(mMax, axis)) {
            const float d = c - Axis(mMax, axis);
            distance += d * d;
        }
    }
    return distance <= s.mRadius * s.mRadius;
}

Sphere BoundingBox::GetBoundingSphere() const {
    Sphere s;
    s.mCenter = (mMin + mMax) * 0.5f;
    // Half the diagonal reaches every corner: sides of 2, 4 and 4 have a diagonal of 6 and give a
    // radius of 3.
    s.mRadius = (mMax - mMin).Length() * 0.5f;
    return s;
}

// The opposite bound stays where it is, so the box grows or shrinks instead of moving.
void BoundingBox::MoveFace(int face, const Vector3& delta) {
    switch (face) {
    case eFaceTop: mMax.y += delta.y; break;
    case eFaceBottom: mMin.y += delta.y; break;
    case eFaceMaxX: mMax.x += delta.x; break;
    case eFaceMinX: mMin.x += delta.x; break;
    case eFaceMaxZ: mMax.z += delta.z; break;
    case eFaceMinZ: mMin.z += delta.z; break;
    default: break;
    }
}

Vector3 BoundingBox::GetFaceCenter(int face) const {
    Vector3 c = (mMin + mMax) * 0.5f;
    switch (face) {
    case eFaceTop: c.y = mMax.y; break;
    case eFaceBottom: c.y = mMin.y; break;
    case eFaceMaxX: c.x = mMax.x; break;
    case eFaceMinX: c.x = mMin.x; break;
    case eFaceMinZ: c.z = mMin.z; break;
    default: c.z = mMax.z; break;
    }
    return c;
}

// The backward answers are the exact inverse of the forward ones, so a change to one column needs
// the matching change in the other.
int BoundingBox::NextFace(int face, bool forward) {
    switch (face) {
    case eFaceTop: return forward ? eFaceMaxZ : eFaceBottom;
    case eFaceMaxZ: return forward ? eFaceMinX : eFaceTop;
    case eFaceMinX: return forward ? eFaceMinZ : eFaceMaxZ;
    case eFaceMinZ: return forward ? eFaceMaxX : eFaceMinX;
    case eFaceMaxX: return forward ? eFaceBottom : eFaceMinZ;
    case eFaceBottom: return forward ? eFaceTop : eFaceMaxX;
    default: return 0;
    }
}

// The order decides for edges and corners: a point on both max z and max x answers eFaceMaxZ. The
// tolerance is absolute, and near 100 neighbouring floats are already further apart than 1e-6, so
// a computed point is recognised reliably only if its coordinate was set to the bound itself.
int BoundingBox::FaceOfPoint(const Vector3& p) const {
    if (std::fabs(p.z - mMax.z) <= 1e-6f) return eFaceMaxZ;
    if (std::fabs(p.z - mMin.z) <= 1e-6f) return eFaceMinZ;
    if (std::fabs(p.x - mMax.x) <= 1e-6f) return eFaceMaxX;
    if (std::fabs(p.x - mMin.x) <= 1e-6f) return eFaceMinX;
    if (std::fabs(p.y - mMax.y) <= 1e-6f) return eFaceTop;
    return eFaceBottom;
}

namespace {

// Where the line from p to q crosses a clipping plane, and whether that point lies on the box's face.
// The crossing takes the plane's own coordinate exactly, so that the face it lies on is found without
// depending on rounding.
bool CrossPlane(const BoundingBox& box, const ClipPlane& plane, const Vector3& p, const Vector3& q, float& u,
                Vector3& point) {
    const float value = Axis(plane.max ? box.mMax : box.mMin, plane.axis);
    const Vector3 d = q - p;
    // Callers come here only when the outcodes of p and q differ in this plane's bit. The two then
    // lie on different sides, the divisor is not zero, and u falls between 0 and 1.
    u = (value - Axis(p, plane.axis)) / Axis(d, plane.axis);
    point = p + d * u;
    Axis(point, plane.axis) = value;
    for (int axis = 0; axis < 3; ++axis)
        if (axis != plane.axis && !Within(Axis(point, axis), Axis(box.mMin, axis), Axis(box.mMax, axis))) return false;
    return true;
}

} // namespace

int BoundingBox::IntersectRay(const Vector3& origin, const Vector3& dir, Vector3* hit) const {
    const int originCode = Outcode(origin);
    Vector3 point = origin;
    if (originCode != 0) {
        const Vector3 end = origin + dir * 1000.0f;
        const int endCode = Outcode(end);
        // Both ends lie beyond the same plane, so the segment cannot reach the box. A zero dir
        // ends here too, since both codes are then equal.
        if (originCode & endCode) return 0;
        // An end inside the box does not make the origin the hit point: the entry is still searched.
        const int crossed = originCode ^ endCode;
        // Larger than any u a crossing can have, so it still stands after the loop only if no
        // plane was met within its face.
        float best = 2.0f;
        for (const ClipPlane& plane : kClipPlanes) {
            if (!(crossed & plane.bit)) continue;
            float u;
            Vector3 crossing;
            if (CrossPlane(*this, plane, origin, end, u, crossing) && u < best) {
                best = u;
                point = crossing;
            }
        }
        if (best == 2.0f) return 0;
    }
    if (hit) *hit = point;
    // An origin well inside the box is near no face and answers eFaceBottom, so a nonzero result
    // means a hit but not necessarily a crossing of that face.
    return FaceOfPoint(point);
}

bool BoundingBox::IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const {
    const Vector3* corners[3] = {&a, &b, &c};
    int codes[3];
    for (int i = 0; i < 3; ++i) codes[i] = Outcode(*corners[i]);
    // All three corners lie beyond one common plane, so the whole triangle does.
    if (codes[0] & codes[1] & codes[2]) return false;
    if (codes[0] == 0 || codes[1] == 0 || codes[2] == 0) return true;

    // An edge that passes through a face.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int crossed = codes[i] ^ codes[j];
        for (const ClipPlane& plane : kClipPlanes) {
            if (!(crossed & plane.bit)) continue;
            float u;
            Vector3 crossing;
            if (CrossPlane(*this, plane, *corners[i], *corners[j], u, crossing)) return true;
        }
    }

    // The triangle's inside cuts a diagonal of the box.
    Vector3 n = Cross(b - a, c - a);
    // A triangle without area has a normal of about zero; it is left undivided to avoid dividing
    // by zero. Its edges were already tested above.
    const float s = n.LengthSquared();
    if (s >= 1e-20f) n = n / std::sqrt(s);
    const float d = -Dot(n, a);
    const Vector3 diagonals[4][2] = {
        {Vector3(mMin.x, mMin.y, mMin.z), Vector3(mMax.x, mMax.y, mMax.z)},
        {Vector3(mMin.x, mMin.y, mMax.z), Vector3(mMax.x, mMax.y, mMin.z)},
        {Vector3(mMin.x, mMax.y, mMin.z), Vector3(mMax.x, mMin.y, mMax.z)},
        {Vector3(mMin.x, mMax.y, mMax.z), Vector3(mMax.x, mMin.y, mMin.z)},
    };
    // With no corner inside and no edge through a face, the triangle can only overlap by slicing
    // right across the box, and a plane that does so separates the ends of at least one diagonal.
    for (const auto& diagonal : diagonals) {
        const float f0 = Dot(n, diagonal[0]) + d;
        const float f1 = Dot(n, diagonal[1]) + d;
        if ((f0 >= 0.0f) == (f1 >= 0.0f)) continue;
        // The signs differ here, so f0 - f1 is not zero. With f0 = 3 and f1 = -1 the crossing lies
        // 3/4 of the way along.
        const Vector3 p = diagonal[0] + (diagonal[1] - diagonal[0]) * (f0 / (f0 - f1));
        if (IsPointInTriangle(p, a, b, c)) return true;
    }
    return false;
}

void Sphere::Merge(const Sphere& other) {
    const float dist = (other.mCenter - mCenter).Length();
    const float r1 = mRadius, r2 = other.mRadius;
    if (r1 == 0.0f || r2 * 1.0001f >= dist + r1) {
        *this = other;
        return;
    }
    if (r2 == 0.0f || r1 * 1.0001f >= dist + r2) return;
    // Neither encloses the other, so the centres are apart (dist > 0).
    const Vector3 c1 = mCenter;
    // The new sphere spans the far sides of both. Radii 1 and 2 with centres 4 apart give a radius
    // of 3.5 and move the centre 2.5 towards the other, covering -1 to 6 on the line through the
    // centres.
    mRadius = (dist + r1 + r2) * 0.5f;
    mCenter = c1 + (other.mCenter - c1) * (((r2 + dist - r1) * 0.5f) / dist);
}

// A sphere of radius 0 counts as none and is contained wherever it lies. The factor lets a sphere
// contain itself, or one just merged into it, despite rounding.
bool Sphere::Contains(const Sphere& other) const {
    if (other.mRadius == 0.0f) return true;
    return mRadius * 1.0001f >= (other.mCenter - mCenter).Length() + other.mRadius;
}

bool Sphere::IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const {
    const Vector3 diff = mCenter - apex;
    const float c = mRadius;
    const float d2 = diff.LengthSquared();
    if (d2 > (c + length) * (c + length)) return false;
    // The apex itself is inside the sphere.
    if (d2 < c * c) return true;
    const float h = Dot(axis, diff);
    if (h < -c) return false;
    const Vector3 perp = diff - axis * h;
    const float p2 = perp.LengthSquared();
    const float t = p2 < 1e-20f ? 1.0f : std::sqrt(p2);
    // Rounding can leave the cosine slightly above 1; the max keeps the root's argument from going
    // negative.
    const float s = std::sqrt(std::max(1.0f - cosHalfAngle * cosHalfAngle, 0.0f));
    if (t <= s / cosHalfAngle * h) return true;
    // The nearest edge line of the cone in the plane of the axis and the centre.
    const Vector3 edge = axis * cosHalfAngle + perp / t * s;
    // Clamping keeps the nearest point between the apex and the end of the edge, so the last test
    // measures against a segment, not an endless line.
    const float v = std::clamp(Dot(edge, diff), 0.0f, length);
    return (diff - edge * v).LengthSquared() < c * c;
}
