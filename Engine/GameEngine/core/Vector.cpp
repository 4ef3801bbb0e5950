#include "GameEngine/core/Vector.h"

#include "GameEngine/core/MathUtil.h"
#include "GameEngine/core/NumberText.h"

using EngineMath::TruncToInt32;

bool Vector2::Equals(const Vector2& o) const {
    const float dx = x - o.x;
    const float dy = y - o.y;
    return dx * dx + dy * dy < 1e-6f;
}

void Vector2::FormatText(String& out) const {
    const float v[2] = {x, y};
    out = FormatFloatList(v, 2);
}

void Vector2::ParseText(const String& text) {
    float v[2];
    ParseFloatList(text, v, 2);
    x = v[0];
    y = v[1];
}

bool Vector3::Equals(const Vector3& o) const {
    const float dx = x - o.x;
    const float dy = y - o.y;
    const float dz = z - o.z;
    return dx * dx + dy * dy + dz * dz < 1e-8f;
}

void Vector3::FormatText(String& out) const {
    const float v[3] = {x, y, z};
    out = FormatFloatList(v, 3);
}

void Vector3::ParseText(const String& text) {
    float v[3];
    ParseFloatList(text, v, 3);
    *this = Vector3(v[0], v[1], v[2]);
}

namespace {

// The position as fractions of the box, 0 on a flat or inverted axis.
Vector3 BoxFraction(const Vector3& v, const Vector3& min, const Vector3& max) {
    const Vector3 size = max - min;
    return Vector3(size.x > 0.0f ? (v.x - min.x) / size.x : 0.0f, size.y > 0.0f ? (v.y - min.y) / size.y : 0.0f,
                   size.z > 0.0f ? (v.z - min.z) / size.z : 0.0f);
}

// A truncated field, shifted into place; out-of-range values keep their two's complement bits.
uint32_t Field(float f, int shift) { return static_cast<uint32_t>(TruncToInt32(f)) << shift; }

float Unpack(uint32_t field, float reciprocal, float min, float max) {
    return min + static_cast<float>(field) * reciprocal * (max - min);
}

constexpr float k1Over1023 = 1.0f / 1023.0f;
constexpr float k1Over2047 = 1.0f / 2047.0f;
constexpr float k1Over255 = 1.0f / 255.0f;
constexpr float k1Over63 = 1.0f / 63.0f;
constexpr float k1Over31 = 1.0f / 31.0f;

} // namespace

uint32_t Vector3::PackInBox32(const Vector3& min, const Vector3& max) const {
    const Vector3 f = BoxFraction(*this, min, max);
    return Field(f.x * 1023.0f, 0) | Field(f.y * 2047.0f, 10) | Field(f.z * 2047.0f, 21);
}

Vector3 Vector3::UnpackInBox32(uint32_t code, const Vector3& min, const Vector3& max) {
    return Vector3(Unpack(code & 0x3FF, k1Over1023, min.x, max.x), Unpack((code >> 10) & 0x7FF, k1Over2047, min.y, max.y),
                   Unpack(code >> 21, k1Over2047, min.z, max.z));
}

uint32_t Vector3::PackInBox24(const Vector3& min, const Vector3& max) const {
    const Vector3 f = BoxFraction(*this, min, max);
    return Field(f.x * 255.0f, 0) | Field(f.y * 255.0f, 8) | Field(f.z * 255.0f, 16);
}

Vector3 Vector3::UnpackInBox24(uint32_t code, const Vector3& min, const Vector3& max) {
    return Vector3(Unpack(code & 0xFF, k1Over255, min.x, max.x), Unpack((code >> 8) & 0xFF, k1Over255, min.y, max.y),
                   Unpack((code >> 16) & 0xFF, k1Over255, min.z, max.z));
}

uint16_t Vector3::PackInBox16(const Vector3& min, const Vector3& max) const {
    const Vector3 f = BoxFraction(*this, min, max);
    return static_cast<uint16_t>(Field(f.x * 31.0f, 0) | Field(f.y * 63.0f, 5) | Field(f.z * 31.0f, 11));
}

Vector3 Vector3::UnpackInBox16(uint32_t code, const Vector3& min, const Vector3& max) {
    return Vector3(Unpack(code & 0x1F, k1Over31, min.x, max.x), Unpack((code >> 5) & 0x3F, k1Over63, min.y, max.y),
                   Unpack((code >> 11) & 0x1F, k1Over31, min.z, max.z));
}
