#pragma once

#include "GameEngine/core/Vector.h"

// A bounding sphere. Default all 0. A radius of 0 counts as no sphere when merging.
struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    // Grows this sphere to enclose other (a sphere within 0.01% of enclosing the other counts as enclosing).
    void Merge(const Sphere& other);
    bool Contains(const Sphere& other) const;
    // Whether the sphere meets the cone from apex along the unit axis, `length` long, with the cosine of
    // its half angle.
    bool IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const;
};

// An axis-aligned box between mMin and mMax. Default all 0.
//
// Faces are named by one bit each: 1 y = max.y, 2 y = min.y, 4 x = max.x, 8 x = min.x, 16 z = max.z,
// 32 z = min.z.
struct BoundingBox {
    enum Face : int {
        eFaceTop = 1,
        eFaceBottom = 2,
        eFaceMaxX = 4,
        eFaceMinX = 8,
        eFaceMaxZ = 16,
        eFaceMinZ = 32,
    };

    Vector3 mMin;
    Vector3 mMax;

    BoundingBox() = default;
    BoundingBox(const Vector3& min, const Vector3& max) : mMin(min), mMax(max) {}

    void SetFromPoint(const Vector3& p) { mMin = mMax = p; }
    // Grows the box to hold p.
    void Merge(const Vector3& p);
    // Grows the box to hold b.
    void Merge(const BoundingBox& b) {
        mMin = Min(b.mMin, mMin);
        mMax = Max(b.mMax, mMax);
    }
    // p moved into the box.
    Vector3 ClampPoint(const Vector3& p) const;
    bool IntersectsSphere(const Sphere& s) const;
    Sphere GetBoundingSphere() const;

    // Moves the bound of one face by the matching component of delta; other codes do nothing.
    void MoveFace(int face, const Vector3& delta);
    // The centre of one face; an unknown code gives the face z = max.z.
    Vector3 GetFaceCenter(int face) const;
    // The next face of the cycle 1, 16, 8, 32, 4, 2 (forward) or 1, 2, 4, 32, 8, 16 (backward); 0 for a
    // code that is not a face.
    static int NextFace(int face, bool forward);
    // The face p lies on (within 1e-6), tested z max, z min, x max, x min, y max; 2 when none.
    int FaceOfPoint(const Vector3& p) const;

    // Where the ray from origin along 1000 * dir first meets the box: the face met, or 0 for a miss. An
    // origin inside the box is its own hit point. The hit point is written to hit when given.
    int IntersectRay(const Vector3& origin, const Vector3& dir, Vector3* hit) const;
    // Whether the triangle a, b, c overlaps the box.
    bool IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const;

    // The side bits of p outside the box: 4 x < min, 8 x > max, 2 y < min, 1 y > max, 16 z < min,
    // 32 z > max. A point on a face is inside.
    int Outcode(const Vector3& p) const;
};
