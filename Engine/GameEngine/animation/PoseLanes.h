#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Four-lane float and integer vectors for work on a group of four bones at once: one lane per bone. The
// compiler's vector extensions map them to the machine's 128-bit registers; every operation is lane-wise and
// single precision, so a lane gives the same float as the scalar code would.
namespace PoseLanes {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));

inline F4 Load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
inline U4 LoadWords(const uint8_t* p) {
    U4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline F4 Splat(float f) { return F4{f, f, f, f}; }
// Codes below 2^31 convert exactly.
inline F4 ToFloat(U4 v) { return __builtin_convertvector(__builtin_bit_cast(I4, v), F4); }
// Lane-wise a where the mask is set, else b.
inline F4 Select(I4 mask, F4 a, F4 b) {
    return __builtin_bit_cast(F4, (__builtin_bit_cast(I4, a) & mask) | (__builtin_bit_cast(I4, b) & ~mask));
}
inline F4 Sqrt(F4 v) {
#if defined(__SSE__)
    return __builtin_bit_cast(F4, _mm_sqrt_ps(__builtin_bit_cast(__m128, v)));
#else
    return F4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
#endif
}
// a where a > b, else b (b for a NaN in either): the processor's own maximum answers exactly that, in one
// instruction where the select took four.
inline F4 Max(F4 a, F4 b) {
#if defined(__SSE__)
    return __builtin_bit_cast(F4, _mm_max_ps(__builtin_bit_cast(__m128, a), __builtin_bit_cast(__m128, b)));
#else
    return Select(a > b, a, b);
#endif
}
// a with its sign turned over in the lanes where the mask is set: exactly a × -1 there.
inline F4 NegateWhere(I4 mask, F4 a) {
    return __builtin_bit_cast(F4, __builtin_bit_cast(I4, a) ^ (mask & I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}));
}
inline float Sum(F4 v) { return ((v[0] + v[1]) + v[2]) + v[3]; }

} // namespace PoseLanes
