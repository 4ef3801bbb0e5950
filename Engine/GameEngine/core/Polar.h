#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"

// Polar coordinates: radius, angle about the vertical axis (radians, 0 along +z, positive toward +x) and
// elevation (radians, positive toward +y). Default (1, 0, 0).
struct Polar {
    float mR = 1.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    Polar() = default;
    Polar(float r, float theta, float phi) : mR(r), mTheta(theta), mPhi(phi) {}

    // The zero vector gives radius 1 and both angles 0.
    void SetFromVector(const Vector3& v);
    // (mR cos mPhi sin mTheta, mR sin mPhi, mR cos mPhi cos mTheta), by two rotations of (0, 0, mR).
    Vector3 ToVector() const;

    // Equal when each field lies within 1e-6 of the other's (bounds included).
    bool Equals(const Polar& o) const;
    // "%f,%f,%f" of mR, mTheta, mPhi; the parse reads three comma-separated components.
    void FormatText(String& out) const;
    void ParseText(const String& text);
};
