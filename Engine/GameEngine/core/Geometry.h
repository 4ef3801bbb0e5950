#pragma once

#include "GameEngine/core/Vector.h"

// Whether p, taken to lie in the plane of the triangle a, b, c, is inside it or on an edge. The distance
// of p from the plane is not tested. A triangle with no area answers true for every point.
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
