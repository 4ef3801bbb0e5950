#pragma once

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"

// The uniform Catmull-Rom segment (tension 0.5) that every spline span of the animated values uses: four
// control values P0..P3, the curve running from P1 at u = 0 to P2 at u = 1. Which control values a span
// takes is the caller's choice. Everything here lives on the caller's stack and allocates nothing.
//
// Every evaluation first clamps its parameter: u <= 0 (also -0) gives 0, then u > 1 gives 1.

// The segment through four scalars at u. The key times that follow each control value, and the span's
// first key, are carried for the callers' sake and not read: the spline is uniform in u whatever the
// spacing of the keys. Computed in double, rounded to float once.
float CatmullRomEval(const float& p0, float time0, const float& p1, float time1, const float& p2, float time2,
                     const float& p3, float time3, float u, const void* span = nullptr);

// c[0]·u³ + c[1]·u² + c[2]·u + c[3] of a cubic given highest power first; rounded to float once.
float CubicEval(const float* coefficients, float u);

// The polynomial of a vector segment: per component the cubic, quadratic, linear and constant coefficient.
struct Vector3CatmullRom {
    Vector3 mCubic{0.0f, 0.0f, 0.0f};
    Vector3 mQuadratic{0.0f, 0.0f, 0.0f};
    Vector3 mLinear{0.0f, 0.0f, 0.0f};
    Vector3 mConstant{0.0f, 0.0f, 0.0f};

    Vector3CatmullRom() = default;
    Vector3CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
        Set(p0, p1, p2, p3);
    }
    void Set(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);
    // Horner form per component, in single precision.
    Vector3 Evaluate(float u) const;
};

// A rotation segment keeps its four control rotations; a new one holds four identities.
struct QuaternionCatmullRom {
    Quaternion mKeys[4];

    void Set(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3) {
        mKeys[0] = p0;
        mKeys[1] = p1;
        mKeys[2] = p2;
        mKeys[3] = p3;
    }
    // The pyramid of normalised blends between the keys; a parameter that is not a number counts as 0.
    Quaternion Evaluate(float u) const;
};

// Rotations by the rotation spline, translations by the vector spline.
struct TransformCatmullRom {
    QuaternionCatmullRom mRotation;
    Vector3CatmullRom mTranslation;

    void Set(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3) {
        mRotation.Set(p0.mRot, p1.mRot, p2.mRot, p3.mRot);
        mTranslation.Set(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans);
    }
    // The rotation as the rotation spline gives it (callers normalise it once more).
    Transform Evaluate(float u) const { return Transform(mRotation.Evaluate(u), mTranslation.Evaluate(u)); }
};

// The transform segment at u into result; times and span as for CatmullRomEval.
void TransformCatmullRomEval(Transform& result, const Transform& p0, float time0, const Transform& p1, float time1,
                             const Transform& p2, float time2, const Transform& p3, float time3, float u,
                             const void* span = nullptr);
