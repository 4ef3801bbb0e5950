#include "GameEngine/core/Geometry.h"

bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 n = Cross(b - a, c - b);
    const float s = n.LengthSquared();
    if (s >= 1e-20f) n = n / std::sqrt(s);
    const Vector3* corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const Vector3& v = *corners[i];
        const Vector3 edge = *corners[(i + 1) % 3] - v;
        if (Dot(Cross(edge, p - v), n) < 0.0f) return false;
    }
    return true;
}
