#pragma once

#include "GameEngine/animation/PoseLanes.h"
#include "GameEngine/animation/SkeletonPose.h"

// Eight-lane vectors for work on two groups of four bones at once, where the processor has AVX2 (callers ask
// before they call). A vector holds one field of both groups, so every lane runs what the four-lane code runs
// on its bone, in the same order, and gives the same float.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace PoseLanes8 {

using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));
using GroupField = float (SkeletonPoseGroup::*)[4];

inline bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

__attribute__((target("avx2"))) inline F8 LoadPair(const SkeletonPoseGroup* groups, GroupField field) {
    return __builtin_shufflevector(PoseLanes::Load(groups[0].*field), PoseLanes::Load(groups[1].*field), 0, 1, 2, 3, 4,
                                   5, 6, 7);
}
__attribute__((target("avx2"))) inline void StorePair(SkeletonPoseGroup* groups, GroupField field, F8 v) {
    PoseLanes::Store(groups[0].*field, __builtin_shufflevector(v, v, 0, 1, 2, 3));
    PoseLanes::Store(groups[1].*field, __builtin_shufflevector(v, v, 4, 5, 6, 7));
}
// The four words at each of two addresses.
__attribute__((target("avx2"))) inline U8 LoadWordPair(const uint8_t* first, const uint8_t* second) {
    return __builtin_shufflevector(PoseLanes::LoadWords(first), PoseLanes::LoadWords(second), 0, 1, 2, 3, 4, 5, 6, 7);
}
// Codes below 2^31 convert exactly.
__attribute__((target("avx2"))) inline F8 ToFloat(U8 v) { return __builtin_convertvector(__builtin_bit_cast(I8, v), F8); }
__attribute__((target("avx2"))) inline F8 Sqrt(F8 v) {
    return __builtin_bit_cast(F8, _mm256_sqrt_ps(__builtin_bit_cast(__m256, v)));
}
// a where a > b, else b, as PoseLanes::Max.
__attribute__((target("avx2"))) inline F8 Max(F8 a, F8 b) {
    return __builtin_bit_cast(F8, _mm256_max_ps(__builtin_bit_cast(__m256, a), __builtin_bit_cast(__m256, b)));
}

} // namespace PoseLanes8
#endif
