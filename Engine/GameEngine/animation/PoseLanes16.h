#pragma once

#include "GameEngine/animation/SkeletonPose.h"

#include <cstring>

// Sixteen-lane vectors for work on four groups of four bones at once, where the processor has AVX-512 (callers
// ask before they call). A block of four groups holds its rotations group by group (each an x, y, z and w
// quarter); transposed, a vector holds one field of all sixteen bones, so every lane runs what the four-lane
// code runs on its bone, in the same order, and gives the same float.
#if defined(__x86_64__) || defined(__i386__)
namespace PoseLanes16 {

using F16 = float __attribute__((vector_size(64)));
using I16 = int32_t __attribute__((vector_size(64)));
using U16 = uint32_t __attribute__((vector_size(64)));

struct Quarters {
    F16 m[4];
};

// The 4 x 4 transpose of four vectors' quarters: quarter k of result j is quarter j of input k. It is its own
// inverse.
__attribute__((target("avx512f"))) inline Quarters Transpose(F16 a, F16 b, F16 c, F16 d) {
    const F16 ab01 = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const F16 cd01 = __builtin_shufflevector(c, d, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const F16 ab23 = __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const F16 cd23 = __builtin_shufflevector(c, d, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    return {{__builtin_shufflevector(ab01, cd01, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27),
             __builtin_shufflevector(ab01, cd01, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31),
             __builtin_shufflevector(ab23, cd23, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27),
             __builtin_shufflevector(ab23, cd23, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31)}};
}

// The x, y, z and w fields of four consecutive groups' rotations.
__attribute__((target("avx512f"))) inline Quarters LoadRotations(const SkeletonPoseGroup* groups) {
    F16 r[4];
    for (int q = 0; q < 4; ++q) std::memcpy(&r[q], groups[q].mRotX, sizeof r[q]);
    return Transpose(r[0], r[1], r[2], r[3]);
}
__attribute__((target("avx512f"))) inline void StoreRotations(SkeletonPoseGroup* groups, F16 x, F16 y, F16 z, F16 w) {
    const Quarters r = Transpose(x, y, z, w);
    for (int q = 0; q < 4; ++q) std::memcpy(groups[q].mRotX, &r.m[q], sizeof r.m[q]);
}

} // namespace PoseLanes16
#endif
