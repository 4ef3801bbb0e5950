#pragma once

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

// Free functions over the math value types: closest points on segments, rays and triangles, the
// point-in-triangle test, ray-plane crossing, areas, 2D helpers on the ground plane (x, z), and overlap
// and containment tests of spheres and oriented boxes. Inputs are never changed; results go to an output
// argument or the return value. Arithmetic is single precision unless a function says otherwise, since
// walk boxes and paths depend on the exact float results.
//
// A placed sphere or box is the shape in its own frame plus the Transform that puts that frame in the
// world: a local point p lands at mRot(p) + mTrans.

// A plane: the points X with Dot(mNormal, X) + mDistance == 0; mNormal is a unit vector.
struct Plane {
    Vector3 mNormal;
    float mDistance = 0.0f;
};

// The point of segment a-b closest to p. A zero-length segment answers a.
Vector3& ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p);

// The closest points of segments a-b and c-d: the one on a-b into onAB and, when onCD is given, the one
// on c-d into it (answered; null otherwise). Parallel segments answer the point of a-b closest to c and
// the point of c-d closest to that.
Vector3* ClosestPointsOnSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                                 Vector3& onAB, Vector3* onCD);

// The point of the ray from origin along dir (any length) closest to p.
Vector3& ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& dir, const Vector3& p);

// The point of triangle a, b, c closest to p: p's projection onto the plane when it falls inside,
// otherwise the nearest of the three edge points (edges a-b, b-c, c-a; the earlier wins a tie).
Vector3& ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b,
                                const Vector3& c);

// Whether p lies inside triangle a, b, c or on its border, looking along the triangle's normal: the
// distance of p from the plane is not tested. A triangle with no area answers true for every point.
bool IsPointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

// The distance of p from the infinite line through a and b, computed in double precision.
float DistanceToLine(const Vector3& a, const Vector3& b, const Vector3& p);

// Where the ray from a through b meets the plane, in front of a only; false when it runs parallel to the
// plane or meets it behind a.
bool IntersectRayPlane(const Vector3& a, const Vector3& b, const Plane& plane, Vector3& out);

// Areas. TriangleArea is computed in double precision. The 2D forms are positive for counter-clockwise
// corners.
float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);
float SignedTriangleArea2D(const Vector2& a, const Vector2& b, const Vector2& c);
float HalfCross2D(const Vector2& a, const Vector2& b);
// The signed area after the corners' offsets from a are mapped by the symmetric matrix (m.x m.y; m.y m.z).
float SignedTriangleAreaMetric2D(const Vector2& a, const Vector2& b, const Vector2& c, const Vector3& m);
Vector2& MulSymmetric2x2(Vector2& out, const Vector2& v, const Vector3& m);

// (v.x, v.z): a point of the ground plane.
Vector2& GroundPoint(Vector2& out, const Vector3& v);
// v turned a quarter to the left: (-v.y, v.x).
Vector2& Perpendicular2D(Vector2& out, const Vector2& v);

// The slope that the ground search uses for points a and b that are this close in x and z.
inline constexpr float kVerticalGroundSlope = 999999.875f;
// Rise over run from a to b; kVerticalGroundSlope when they are within 1e-6 in x and z.
float GroundSlope(const Vector3& a, const Vector3& b);

// How two collinear segments a-b and c-d overlap. False for segments that are not collinear, that only
// touch at an end or that do not meet. Otherwise index and kind name the overlap:
//   a and b within c-d (0, 1); c and d within a-b (2, 3); a within c-d and d within a-b (0, 3);
//   c within a-b and b within c-d (2, 1); b within c-d and d within a-b (1, 3);
//   a within c-d and c within a-b (0, 2).
bool ClassifySegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, int32_t& index,
                      int32_t& kind);

// Spheres and boxes, each placed by its transform. Touching counts for the box tests; the sphere
// comparisons are strict.
bool SpheresOverlap(const Sphere& s1, const Transform& t1, const Sphere& s2, const Transform& t2);
bool SphereContainsSphere(const Sphere& outer, const Transform& outerXf, const Sphere& inner,
                          const Transform& innerXf);
bool SphereTouchesBox(const BoundingBox& box, const Transform& boxXf, const Sphere& sphere,
                      const Transform& sphereXf);
bool SphereInsideBox(const BoundingBox& box, const Transform& boxXf, const Sphere& sphere,
                     const Transform& sphereXf);
bool SphereContainsBox(const Sphere& sphere, const Transform& sphereXf, const BoundingBox& box,
                       const Transform& boxXf);
// The eight points made from the inner box's minimum and maximum carried into the outer box's frame all
// lie in the outer box (bounds included).
bool BoxInsideBox(const BoundingBox& outer, const Transform& outerXf, const BoundingBox& inner,
                  const Transform& innerXf);
// Separating-axis test of two oriented boxes after a quick bounding-sphere rejection.
bool BoxesOverlap(const BoundingBox& a, const Transform& aXf, const BoundingBox& b, const Transform& bXf);
// The radius about a box's origin that holds the whole box: the sphere of that rejection.
float BoxReach(const BoundingBox& box);
// The quick rejection alone: boxes whose reaches about these origins do not meet cannot overlap. Compared
// squared, without a root; a float's square is exact in a double, so only spheres really apart are rejected.
inline bool ReachesApart(const Vector3& aOrigin, float aReach, const Vector3& bOrigin, float bReach) {
    const double reach = aReach + bReach;
    return double((aOrigin - bOrigin).LengthSquared()) >= reach * reach;
}
// The same test with both reaches known: one box tested against many finds each box's reach once.
bool BoxesOverlap(const BoundingBox& a, const Transform& aXf, float aReach, const BoundingBox& b,
                  const Transform& bXf, float bReach);
