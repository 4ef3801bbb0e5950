#pragma once

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

// Stateless numeric and geometric helpers shared by the renderer, animation, chores and cameras. All of them
// work in single precision unless they say otherwise, keep no state and may run on any thread.

// The lower bound first, then the upper: hi wins when lo > hi, and a value that is not a number gives lo.
float ClampFloat(float x, float lo, float hi);

// Roots of a·x² + b·x + c. True, with both roots written (unsorted), when the discriminant is positive;
// false, outputs untouched, otherwise (a double root included).
bool SolveQuadratic(float a, float b, float c, float& r0, float& r1);

// Real roots of a3·x³ + a2·x² + a1·x + a0 (a3 not 0). Answers the count (1 to 3); three roots come in
// descending order, two as the single root then the double one; outputs beyond the count are 0.
int32_t SolveCubic(float a0, float a1, float a2, float a3, float& r0, float& r1, float& r2);

// The n-bit code v (bits above n ignored) spread over [lo, hi] (swapped when lo > hi): 0 gives lo, the
// largest code hi.
float DequantizeFloat(uint32_t v, uint32_t n, float lo, float hi);

// The unit vector of an azimuth (around z from +x towards +y) and a polar angle (from +z).
Vector3 SphericalToVector(float azimuth, float polar);
Vector3& SphericalToVector(Vector3& out, float azimuth, float polar);

// The six planes of a view volume (a, b, c, d; inside when a·x + b·y + c·z + d ≥ 0), not normalised.
struct FrustumPlanes {
    float mPlanes[6][4] = {};

    // Each plane's component i becomes row i of m dotted with the old plane: world-space planes taken
    // through an object-to-world matrix come out in object space.
    void Transform(const Matrix4& m);
};
