#pragma once

#include <cmath>
#include <cstdint>

// Constants and conversions shared by the math value types. Engine results are single precision, so the
// constants are the float values the engine has always used.
namespace EngineMath {

inline constexpr float kPi = 3.14159265f;
inline constexpr float kHalfPi = 1.5707964f;
// 180/pi as a float, the factor of every radians-to-degrees conversion.
inline constexpr float kDegreesPerRadian = 57.2957763671875f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

// Truncation toward zero, as a float-to-int cast does, but defined for every input: values beyond the
// int32 range saturate and NaN gives 0. Packed codes built from points outside their box stay defined.
inline int32_t TruncToInt32(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

inline int64_t TruncToInt64(float f) {
    if (!(f == f)) return 0;
    if (f >= 9223372036854775808.0f) return INT64_MAX;
    if (f <= -9223372036854775808.0f) return INT64_MIN;
    return static_cast<int64_t>(f);
}

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace EngineMath
