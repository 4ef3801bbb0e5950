/*
 * Converts between floats and n-bit codes over a range, and holds the range tables of the packed
 * tracks. QuantizeRange tests its codes with the formula DequantizeRange uses, so rounding agrees
 * in both directions.
 */
#include "GameEngine/animation/KeyQuantization.h"

float DequantizeRange(uint32_t q, uint32_t bits, float lo, float hi) {
    const uint32_t m = MaxCode(bits);
    if (q == m) return hi;
    if (q == 0) return lo;
    const float v = lo + float(q) * (hi - lo) / float(m);
    if (v < lo) return lo;
    return v >= hi ? hi : v;
}

uint32_t QuantizeRange(float value, uint32_t bits, float lo, float hi) {
    const uint32_t m = MaxCode(bits);
    const float d = hi - lo;
    uint32_t i = 0;
    if (d != 0.0f) {
        const float f = float(m) * ((value - lo) / d);
        // Truncation toward zero, kept inside the codes (a value below lo, or NaN, gives 0).
        i = f > 0.0f ? (f >= float(m) ? m : uint32_t(f)) : 0;
    }
    while (i < m && lo + (d * float(i)) / float(m) < value) ++i;
    return i;
}

namespace KeyRangeTables {
const float kVector3[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
const float kQuaternion[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                               2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
const float kTransform[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                              2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
const float kTime[7] = {0.1f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 2.0f};
} // namespace KeyRangeTables
