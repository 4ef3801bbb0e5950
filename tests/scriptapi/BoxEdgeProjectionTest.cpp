// The box edges the screen-distance questions add up: the part of each edge in front of the camera, on the
// screen, with an edge that crosses the near depth cut there.

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scriptapi/AgentScriptSupport.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::ExpectVector;

namespace {

class BoxEdgeProjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayState::Reset();
        SetWindowResolution(1280, 720);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetNearClip(0.01f);
        mCamera.SetFarClip(200.0f);
        // Turned and moved, so the crossing must be taken to the world before it is projected.
        Quaternion turn;
        turn.SetEuler(0.2f, 0.7f, 0.0f);
        mCamera.SetTransform(Transform(turn, Vector3(3, 1, -2)));
    }
    void TearDown() override { DisplayState::Reset(); }

    Vector3 ToWorld(const Vector3& local) const { return mCamera.GetTransform().TransformPoint(local); }

    Camera mCamera;
};

TEST_F(BoxEdgeProjectionTest, OnlyThePartInFrontOfTheCameraIsAdded) {
    // Corners 0 and 1 in front, 2 and 3 behind the near depth, 4 exactly on it.
    Vector3 local[8] = {Vector3(-1, 0, 4), Vector3(1, 0, 4),   Vector3(1, 0, -2), Vector3(-1, 0.5f, -6),
                        Vector3(0, 0, 0.001f), Vector3(0, 1, 2), Vector3(0, 0, 1), Vector3(0, 0, 1)};
    Vector3 screen[8];
    for (int i = 0; i < 8; ++i) screen[i] = mCamera.WorldToScreen(ToWorld(local[i]));
    auto crossing = [&](int front, int back) {
        const float t = (local[front].z - 0.001f) / (local[front].z - local[back].z);
        Vector3 s = mCamera.WorldToScreen(ToWorld(local[front] + (local[back] - local[front]) * t));
        s.z = 0.0f;
        return s;
    };
    struct Case {
        const char* mLabel;
        int32_t mA, mB;
        std::vector<Vector3> mPoints;
    };
    const Case cases[] = {
        {"both in front, a first", 1, 0, {screen[1], screen[0]}},
        {"both behind", 2, 3, {}},
        {"on the near depth counts as behind", 4, 2, {}},
        {"a in front", 1, 2, {screen[1], crossing(1, 2)}},
        {"b in front: its corner still comes first", 3, 0, {screen[0], crossing(0, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        Vector3 sum(0.5f, 0.5f, 0.5f);
        Vector3 points[24];
        int32_t count = 0;
        ProjectBoxEdgeToScreen(sum, local, screen, mCamera, c.mA, c.mB, count, points, 24);
        ASSERT_EQ(count, int32_t(c.mPoints.size()));
        Vector3 expected(0.5f, 0.5f, 0.5f);
        for (int32_t i = 0; i < count; ++i) {
            ExpectVector(points[i], c.mPoints[size_t(i)], 1e-5f);
            expected = expected + c.mPoints[size_t(i)];
        }
        ExpectVector(sum, expected, 1e-4f);
    }
    // The crossing lies on the near depth, straight between the corners.
    const Vector3 cut = crossing(1, 2);
    EXPECT_EQ(cut.z, 0.0f);
    EXPECT_TRUE(std::isfinite(cut.x) && std::isfinite(cut.y));
}

TEST_F(BoxEdgeProjectionTest, AFullListTakesNoMorePointsAndBadCornersAddNothing) {
    Vector3 local[8];
    Vector3 screen[8];
    for (int i = 0; i < 8; ++i) {
        local[i] = Vector3(float(i), 0, 5);
        screen[i] = Vector3(0.1f * float(i), 0.2f, 5);
    }
    Vector3 sum(0, 0, 0);
    Vector3 points[3];
    int32_t count = 2;
    ProjectBoxEdgeToScreen(sum, local, screen, mCamera, 0, 1, count, points, 3);
    EXPECT_EQ(count, 3) << "one place was left";
    ExpectVector(points[2], screen[0]);
    for (int32_t corner : {-1, 8}) {
        ProjectBoxEdgeToScreen(sum, local, screen, mCamera, corner, 1, count, points, 3);
        ProjectBoxEdgeToScreen(sum, local, screen, mCamera, 1, corner, count, points, 3);
    }
    EXPECT_EQ(count, 3);
    ExpectVector(sum, screen[0] + screen[1], 1e-6f);
}

} // namespace
