#pragma once

#include "GameEngine/core/Vector.h"

#include <gtest/gtest.h>

namespace testsupport {

// Each component within the tolerance (exact by default).
inline void ExpectVector(const Vector3& v, const Vector3& expected, float tolerance = 0.0f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

} // namespace testsupport
