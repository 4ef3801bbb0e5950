#pragma once

#include "GameEngine/core/String.h"

#include <cmath>
#include <cstdint>

// Two float components, packed. Default (0, 0).
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    Vector2() = default;
    Vector2(float ax, float ay) : x(ax), y(ay) {}
    // The conversion from a float: both components take it.
    static Vector2 FromFloat(float f) { return Vector2(f, f); }

    Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    Vector2 operator*(float f) const { return Vector2(x * f, y * f); }

    // Equal when the squared distance is below 1e-6.
    bool Equals(const Vector2& o) const;
    // "%f,%f"; the parse reads two comma-separated components (see ParseFloatList).
    void FormatText(String& out) const;
    void ParseText(const String& text);
};

// Three float components, packed. Default (0, 0, 0).
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3() = default;
    Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float f) const { return Vector3(x * f, y * f, z * f); }
    Vector3 operator/(float f) const { return Vector3(x / f, y / f, z / f); }
    Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vector3& operator*=(float f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // Divided by the length when the squared length is at least 1e-20; a shorter vector stays as it is.
    Vector3 Normalized() const {
        const float s = LengthSquared();
        return s >= 1e-20f ? *this / std::sqrt(s) : *this;
    }

    // Equal when the squared distance is below 1e-8.
    bool Equals(const Vector3& o) const;
    // "%f,%f,%f"; the parse reads three comma-separated components (see ParseFloatList).
    void FormatText(String& out) const;
    void ParseText(const String& text);

    // Positions quantised inside the box [min, max]. Each component is normalised to (v - min)/(max - min),
    // 0 on an axis where max - min <= 0, scaled and truncated toward zero. Nothing is clamped: a point
    // outside the box spills into the neighbouring fields.
    // 32 bits: x 10 bits (0-9), y 11 bits (10-20), z 11 bits (21-31).
    uint32_t PackInBox32(const Vector3& min, const Vector3& max) const;
    static Vector3 UnpackInBox32(uint32_t code, const Vector3& min, const Vector3& max);
    // 24 bits: one byte each, x lowest.
    uint32_t PackInBox24(const Vector3& min, const Vector3& max) const;
    static Vector3 UnpackInBox24(uint32_t code, const Vector3& min, const Vector3& max);
    // 16 bits: x 5 bits (0-4), y 6 bits (5-10), z 5 bits (11-15).
    uint16_t PackInBox16(const Vector3& min, const Vector3& max) const;
    static Vector3 UnpackInBox16(uint32_t code, const Vector3& min, const Vector3& max);
};

inline Vector3 operator*(float f, const Vector3& v) { return v * f; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vector3 Min(const Vector3& a, const Vector3& b) {
    return Vector3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3 Max(const Vector3& a, const Vector3& b) {
    return Vector3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
