/*
 * Turns four control values and a parameter into a point on a spline span, for scalars, vectors,
 * rotations and whole transforms. Scalars are weighted and summed in one call, while a vector
 * segment stores its polynomial in Set and can then be evaluated repeatedly. A transform pairs the
 * vector polynomial with the rotation blend, and its one-call form builds the segment anew each
 * time.
 */
#include "GameEngine/animation/CatmullRom.h"

namespace {

// Both tests are false for a NaN, which comes back unchanged.
float ClampParameter(float u) {
    if (-u >= 0.0f) u = 0.0f;
    if (1.0f - u < 0.0f) u = 1.0f;
    return u;
}

// The rows of the basis, applied to one component of the four control values.
float Cubic(float a, float b, float c, float d) { return -0.5f * a + 1.5f * b - 1.5f * c + 0.5f * d; }
float Quadratic(float a, float b, float c, float d) { return a - 2.5f * b + 2.0f * c - 0.5f * d; }
float Linear(float a, float c) { return -0.5f * a + 0.5f * c; }

} // namespace

float CatmullRomEval(const float& p0, float, const float& p1, float, const float& p2, float, const float& p3, float,
                     float u, const void*) {
    const double a = p0, b = p1, c = p2, d = p3;
    // For control values 0, 0, 1, 1 the coefficients are -1, 1.5 and 0.5, so u = 0.5 gives 0.5.
    const double cubic = -0.5 * a + 1.5 * b - 1.5 * c + 0.5 * d;
    const double quadratic = a - 2.5 * b + 2.0 * c - 0.5 * d;
    const double linear = -0.5 * a + 0.5 * c;
    const double t = ClampParameter(u);
    return static_cast<float>(((cubic * t + quadratic) * t + linear) * t + b);
}

float CubicEval(const float* coefficients, float u) {
    const double t = ClampParameter(u);
    return static_cast<float>(double(coefficients[3]) +
                              t * (double(coefficients[2]) + t * (double(coefficients[1]) + double(coefficients[0]) * t)));
}

void Vector3CatmullRom::Set(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
    mCubic = Vector3(Cubic(p0.x, p1.x, p2.x, p3.x), Cubic(p0.y, p1.y, p2.y, p3.y), Cubic(p0.z, p1.z, p2.z, p3.z));
    mQuadratic = Vector3(Quadratic(p0.x, p1.x, p2.x, p3.x), Quadratic(p0.y, p1.y, p2.y, p3.y),
                         Quadratic(p0.z, p1.z, p2.z, p3.z));
    mLinear = Vector3(Linear(p0.x, p2.x), Linear(p0.y, p2.y), Linear(p0.z, p2.z));
    // The curve starts at P1, and at u = 1 the four coefficients add up to P2.
    mConstant = p1;
}

Vector3 Vector3CatmullRom::Evaluate(float u) const {
    const float t = ClampParameter(u);
    return Vector3(((mCubic.x * t + mQuadratic.x) * t + mLinear.x) * t + mConstant.x,
                   ((mCubic.y * t + mQuadratic.y) * t + mLinear.y) * t + mConstant.y,
                   ((mCubic.z * t + mQuadratic.z) * t + mLinear.z) * t + mConstant.z);
}

Quaternion QuaternionCatmullRom::Evaluate(float u) const {
    // Written so that a NaN fails the first test and becomes 0, which ClampParameter would let
    // through.
    const float t = u >= 0.0f ? (u >= 1.0f ? 1.0f : u) : 0.0f;
    return Quaternion::CatmullRom(mKeys, t);
}

void TransformCatmullRomEval(Transform& result, const Transform& p0, float, const Transform& p1, float,
                             const Transform& p2, float, const Transform& p3, float, float u, const void*) {
    TransformCatmullRom segment;
    segment.Set(p0, p1, p2, p3);
    result = segment.Evaluate(u);
}
