/*
 * Converts between a vector and a radius with two angles, and passes the three fields through the
 * shared float-list routines for text.
 */
#include "GameEngine/core/Polar.h"

#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/Quaternion.h"

#include <cmath>

void Polar::SetFromVector(const Vector3& v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // A squared length under 1e-20 divides by 1 instead, which avoids a division by zero. For (3,
    // 0, 4) r is 5 and mTheta is atan2(0.6, 0.8), about 0.64.
    const float r = s >= 1e-20f ? std::sqrt(s) : 1.0f;
    mR = r;
    mTheta = static_cast<float>(std::atan2(static_cast<double>(v.x / r), static_cast<double>(v.z / r)));
    mPhi = -static_cast<float>(std::asin(static_cast<double>(v.y / r)));
}

Vector3 Polar::ToVector() const {
    const Quaternion elevation = Quaternion::FromAxisAngle(Vector3(-1.0f, 0.0f, 0.0f), mPhi);
    const Quaternion heading = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), mTheta);
    return heading.Rotate(elevation.Rotate(Vector3(0.0f, 0.0f, mR)));
}

bool Polar::Equals(const Polar& o) const {
    // Angles compare as plain numbers, so headings a full turn apart differ.
    auto near = [](float a, float b) { return a >= b - 1e-6f && a <= b + 1e-6f; };
    return near(mR, o.mR) && near(mTheta, o.mTheta) && near(mPhi, o.mPhi);
}

void Polar::FormatText(String& out) const {
    const float v[3] = {mR, mTheta, mPhi};
    out = FormatFloatList(v, 3);
}

void Polar::ParseText(const String& text) {
    float v[3];
    ParseFloatList(text, v, 3);
    *this = Polar(v[0], v[1], v[2]);
}
