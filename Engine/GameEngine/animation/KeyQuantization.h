#pragma once

#include "GameEngine/core/Vector.h"

#include <array>
#include <cstdint>

// The dequantisation rules of the bit-packed key formats. A code q of n bits has m = 2^n − 1; arithmetic
// is single precision in the order written, so that the engine decodes stored keys to the same floats
// every time.

// The largest code of a field of n bits (n up to 32).
inline uint32_t MaxCode(uint32_t bits) { return bits >= 32 ? UINT32_MAX : (uint32_t(1) << bits) - 1; }

namespace KeyQuantizationDetail {

// q/m for every code of the widths up to 10, computed once by the same single-precision division: a lookup
// gives bit for bit what dividing gives, without the division on the path of every decoded component.
inline constexpr uint32_t kTableBits = 10;
consteval std::array<float, (2u << kTableBits) - 2> UnitFractions() {
    std::array<float, (2u << kTableBits) - 2> table{};
    uint32_t at = 0;
    for (uint32_t bits = 1; bits <= kTableBits; ++bits) {
        const uint32_t m = (uint32_t(1) << bits) - 1;
        for (uint32_t q = 0; q <= m; ++q) table[at++] = float(q) / float(m);
    }
    return table;
}
inline constexpr std::array<float, (2u << kTableBits) - 2> kUnitFractions = UnitFractions();

} // namespace KeyQuantizationDetail

// q/m in single precision.
inline float UnitFraction(uint32_t q, uint32_t bits) {
    const uint32_t m = MaxCode(bits);
    // The codes of width w start at 2^w − 2 in the table.
    if (bits >= 1 && bits <= KeyQuantizationDetail::kTableBits && q <= m)
        return KeyQuantizationDetail::kUnitFractions[m - 1 + q];
    return float(q) / float(m);
}

// R when q = m (so exactly R for a 0-bit field); 0 when q = 0; otherwise q·R/m clamped to [0, R].
inline float DequantizeUnsigned(uint32_t q, uint32_t bits, float range) {
    const uint32_t m = MaxCode(bits);
    if (q == m) return range;
    if (q == 0) return 0.0f;
    const float v = float(q) * range / float(m);
    if (v < 0.0f) return 0.0f;
    return v > range ? range : v;
}
// hi when q = m (so exactly hi for a 0-bit field); lo when q = 0; otherwise lo + q·(hi − lo)/m, raised to
// lo when below it and lowered to hi when not below it.
float DequantizeRange(uint32_t q, uint32_t bits, float lo, float hi);
// The code that DequantizeRange maps back to the value, or the first code above it.
uint32_t QuantizeRange(float value, uint32_t bits, float lo, float hi);
// 0 for a 0-bit field; otherwise (q/m)·2S − S, in [−S, S].
inline float DequantizeSymmetric(uint32_t q, uint32_t bits, float scale) {
    if (bits == 0) return 0.0f;
    return UnitFraction(q, bits) * 2.0f * scale - scale;
}
// A key-time step: 0 for a 0-bit field; with q taken modulo 2^w, (q/m)·2S − S when relative (a correction
// of the previous step), (q/m)·S when not.
inline float DequantizeTimeDelta(uint32_t q, uint32_t bits, float scale, bool relative) {
    if (bits == 0) return 0.0f;
    const float f = UnitFraction(q & MaxCode(bits), bits);
    return relative ? f * 2.0f * scale - scale : f * scale;
}

// DequantizeSymmetric per component, each with its own width.
inline Vector3& DequantizeSymmetric3(Vector3& out, const uint32_t* codes, const uint8_t* widths, float scale) {
    out.x = DequantizeSymmetric(codes[0], widths[0], scale);
    out.y = DequantizeSymmetric(codes[1], widths[1], scale);
    out.z = DequantizeSymmetric(codes[2], widths[2], scale);
    return out;
}
inline float* DequantizeSymmetric2(float* out, const uint32_t* codes, const uint8_t* widths, float scale) {
    out[0] = DequantizeSymmetric(codes[0], widths[0], scale);
    out[1] = DequantizeSymmetric(codes[1], widths[1], scale);
    return out;
}

// The range tables of the bit-packed tracks: a block's range is DequantizeUnsigned of its fraction field
// with the table entry; the last index (15, or 7 for times) announces a raw float instead.
namespace KeyRangeTables {
inline constexpr uint32_t kRawFloatIndex = 15;
inline constexpr uint32_t kTimeRawFloatIndex = 7;
extern const float kVector3[15];
extern const float kQuaternion[15];
extern const float kTransform[15];
extern const float kTime[7];
} // namespace KeyRangeTables
