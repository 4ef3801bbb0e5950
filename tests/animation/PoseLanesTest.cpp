#include "GameEngine/animation/PoseLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace poselanestest {

using namespace PoseLanes;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Max answers a where a > b and b otherwise, lane by lane and to the bit: b when either is NaN, and b of two
// zeros of either sign. NegateWhere is a × -1 in the masked lanes, the others untouched.
TEST(PoseLanes, MaxAndNegateWhereMatchTheScalarRulesToTheBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Pair {
        float a, b;
    };
    const Pair pairs[] = {
        {1.0f, 2.0f}, {2.0f, 1.0f},   {-3.0f, -3.5f}, {0.0f, -0.0f}, {-0.0f, 0.0f},  {nan, 1.0f},
        {1.0f, nan},  {nan, -nan},    {inf, 1e-6f},   {-inf, 0.0f},  {1e-6f, 1e-6f}, {-1e-38f, 1e-45f},
    };
    constexpr size_t kPairs = sizeof pairs / sizeof pairs[0];
    static_assert(kPairs % 4 == 0);
    for (size_t i = 0; i < kPairs; i += 4) {
        F4 a, b;
        for (int l = 0; l < 4; ++l) a[l] = pairs[i + size_t(l)].a, b[l] = pairs[i + size_t(l)].b;
        const F4 largest = Max(a, b);
        const F4 negated = NegateWhere(a < b, a);
        for (int l = 0; l < 4; ++l) {
            const Pair& p = pairs[i + size_t(l)];
            EXPECT_EQ(Bits(largest[l]), Bits(p.a > p.b ? p.a : p.b)) << "pair " << i + size_t(l);
            EXPECT_EQ(Bits(negated[l]), Bits(p.a < p.b ? p.a * -1.0f : p.a)) << "pair " << i + size_t(l);
        }
    }
}

} // namespace poselanestest
