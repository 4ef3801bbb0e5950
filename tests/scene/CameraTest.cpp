/*
 * Exercises the engine's Camera with GoogleTest: its optics, cached matrices and frustum,
 * conversions between world, screen and pixels, box culling, its type description, and its binding
 * to a node, a property set and a scene. Several tests reach the same point by two routes, such as
 * the screen conversion against view times projection, or a conversion and its inverse. Display
 * settings, the camera list and the weak-slot pool are shared across the process, so tests reset
 * them or compare with a value read first. Order inside a test matters, because a camera keeps its
 * matrices until something marks them stale.
 */
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Weak-pointer slots in use: this thread's cached free slots go back to the pool first (cached ones count as used).
uint64_t SlotBytesInUse() {
    MemoryPool::FlushThreadCache();
    return WeakPointerSlot::Pool().BytesUsed();
}

class CameraTest : public ::testing::Test {
protected:
    // Window size, target ratio and ratio lock outlive a single test, so they are cleared on both
    // sides of it. A test that never calls SetWindowResolution therefore runs without a render
    // area and has to pass width and height itself to get real screen positions.
    void SetUp() override { DisplayState::Reset(); }
    void TearDown() override { DisplayState::Reset(); }

    // A camera with the optics a module camera starts with.
    static std::unique_ptr<Camera> MakeCamera(float fov = 60.0f, float nearClip = 0.01f, float farClip = 200.0f) {
        // A fresh Camera holds -1 for its field of view and both clip planes, so the three setters
        // run before the camera is handed out. The degenerate cases further down use the same path
        // to push in zero, negative and NaN optics.
        auto camera = std::make_unique<Camera>();
        camera->SetFieldOfView(fov);
        camera->SetNearClip(nearClip);
        camera->SetFarClip(farClip);
        return camera;
    }

    // Takes the position first but the angles in pitch, yaw, roll order, in radians. The result
    // maps camera space to world space, so its TransformPoint turns a point given relative to the
    // camera into the world point that the conversions expect.
    static Transform Pose(const Vector3& position, float pitch, float yaw, float roll) {
        Quaternion q;
        q.SetEuler(pitch, yaw, roll);
        return Transform(q, position);
    }
};

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// points. A tolerance of 0 demands equal values. The checks are EXPECT, not ASSERT, so one bad
// axis still reports the other two.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A single NaN or infinity in any of the sixteen cells fails the check, which is how a division by
// zero inside a projection would show up.
bool IsFinite(const Matrix4& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(m[i][j])) return false;
    return true;
}

// Row vector (p, 1) times m with the division by w.
Vector3 Project(const Matrix4& m, const Vector3& p) {
    const Vector3 q = m.TransformPoint(p);
    // Points are row vectors, so w comes from the fourth column and the translation sits in row 3.
    // TransformPoint supplies x, y and z, and w has to be worked out here to turn them into
    // normalized device coordinates. For a matrix whose fourth column is (0, 0, 0, 1), w is 1 and
    // the division changes nothing.
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    return q / w;
}

TEST_F(CameraTest, ConstructionStateAndGlobalList) {
    // Counts are compared with this starting value and not with zero, since the list is global and
    // may already hold cameras that other code in the process created.
    const int32_t before = Camera::GetCameraCount();
    {
        Camera a;
        Camera b;
        EXPECT_EQ(Camera::GetCameraCount(), before + 2);
        // A new camera is linked behind the earlier ones, so construction order is list order.
        EXPECT_EQ(LinkedList<Camera>::Next(&a), &b);
        EXPECT_EQ(a.mHFOV, -1.0f);
        EXPECT_EQ(a.mHFOVScale, 1.0f);
        EXPECT_EQ(a.mNearClip, -1.0f);
        EXPECT_EQ(a.mFarClip, -1.0f);
        // All four outputs are floats passed by reference in the order far, near, far ramp, near
        // ramp. The compiler can't catch swapped arguments, so keep the names in step with the
        // calls.
        float farDistance = 0, nearDistance = 0, farRamp = 0, nearRamp = 0;
        a.GetDepthOfField(farDistance, nearDistance, farRamp, nearRamp);
        EXPECT_EQ(farDistance, 4.0f);
        EXPECT_EQ(nearDistance, 2.0f);
        EXPECT_EQ(farRamp, 4.0f);
        EXPECT_EQ(nearRamp, 1.0f);
        EXPECT_TRUE(a.mFXColor.Equals(Color(0, 0, 0, 1)));
        EXPECT_EQ(a.mFXRadialBlurOuterRadius, 1.0f);
        EXPECT_TRUE(a.GetCullObjects());
        EXPECT_FALSE(a.IsExplicitProjection());
        EXPECT_EQ(a.GetAspectRatioSetting(), 0.0f);
        EXPECT_TRUE(a.GetTransform().mRot.Equals(Quaternion()));
    }
    EXPECT_EQ(Camera::GetCameraCount(), before);
}

TEST_F(CameraTest, CopiesJoinTheListAndAreDescribed) {
    const int32_t before = Camera::GetCameraCount();
    auto original = MakeCamera(45.0f, 0.5f, 80.0f);
    original->SetTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    original->SetRadialBlurOuterRadius(0.75f);
    {
        MetaClassDescription* type = TypeDescriptionOf<Camera>();
        ASSERT_NE(type, nullptr);
        // The copy is built in raw heap memory through the type description, as generic engine
        // code would do it, so size and lifetime functions come from the description and not from
        // the compiler's knowledge of Camera. The copy constructor has to link the new object into
        // the camera list itself, which is why the count rises to before + 2.
        void* copy = EngineHeap::Alloc(type->mSize, 16);
        type->mpLifetime->mCopyConstruct(copy, original.get());
        const Camera& c = *static_cast<const Camera*>(copy);
        EXPECT_EQ(Camera::GetCameraCount(), before + 2);
        EXPECT_EQ(c.mHFOV, 45.0f);
        EXPECT_EQ(c.mFXRadialBlurOuterRadius, 0.75f);
        EXPECT_NEAR(c.GetFocalFactor(), original->GetFocalFactor(), 0.0f);
        EXPECT_EQ(c.GetTransform().mTrans.y, 2.0f);
        // Destroying comes before freeing: the destructor takes the copy off the camera list,
        // while Free only returns the bytes. Freed first, the list would keep a link into released
        // memory.
        type->mpLifetime->mDestroy(copy);
        EngineHeap::Free(copy);
    }
    EXPECT_EQ(Camera::GetCameraCount(), before + 1);

    // The described members, in storage order.
    std::vector<std::string> names;
    // Walks the description's linked list in its stored order. The total and the first, twelfth
    // and last names pin that order, so adding, removing or moving a described member means
    // updating these expectations.
    for (MetaMemberEntry* m = TypeDescriptionOf<Camera>()->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mName);
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "mpAgent");
    EXPECT_EQ(names[11], "mFXColor");
    EXPECT_EQ(names.back(), "mFXRadialBlurScale");
}

// A weak camera reference as a described value: a copy adds a weak reference; the slot goes back to its pool
// once, when the last reference to a camera that is gone lets go.
TEST_F(CameraTest, WeakCameraReferencesAreDescribedValues) {
    MetaClassDescription* type = TypeDescriptionOf<WeakPtr<Camera>>();
    EXPECT_STREQ(type->mTypeName, "WeakPtr<Camera>");
    EXPECT_EQ(type->mSize, sizeof(void*));
    EXPECT_EQ(type->mpFirstMember, nullptr);
    EXPECT_EQ(type->mpFirstOperation.load(), nullptr);
    // A default-made weak reference has no slot, so creating and deleting one leaves nothing to
    // return to the pool.
    auto* made = static_cast<WeakPtr<Camera>*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Slot(), nullptr);
    type->Delete(made);

    auto camera = MakeCamera();
    // Measured once the camera exists but before anything refers to it weakly. The rise in the
    // next reading shows that the slot is taken by the first weak reference and not by
    // constructing the camera.
    const uint64_t before = SlotBytesInUse();
    auto* original = new WeakPtr<Camera>(camera.get());
    const uint64_t withSlot = SlotBytesInUse();
    EXPECT_GT(withSlot, before);
    // Storage for a copy constructed in place. It needs the alignment of the weak pointer, and its
    // contents must be ended with Destroy and not Delete, because the bytes belong to the stack.
    alignas(WeakPtr<Camera>) unsigned char place[sizeof(WeakPtr<Camera>)];
    auto* copy = static_cast<WeakPtr<Camera>*>(type->CopyConstruct(place, original));
    ASSERT_NE(copy, nullptr);
    // Both references must share one slot, since the slot's weak count decides when it can be
    // given back. Two separate slots would each carry a count of 1.
    ASSERT_EQ(copy->Slot(), original->Slot());
    EXPECT_EQ(copy->Slot()->mWeakCount, 2);

    // The camera goes first, leaving two weak references to a dead object. Dropping the copy takes
    // the count from 2 to 1 and the slot stays in use; deleting the original takes it to 0 and the
    // pool returns to its earlier reading.
    camera.reset();
    type->Destroy(copy);
    EXPECT_EQ(SlotBytesInUse(), withSlot) << "one reference still holds the slot";
    delete original;
    EXPECT_EQ(SlotBytesInUse(), before);
}

// Pins how a field of view setting becomes angles. The vertical angle is three quarters of the
// setting, so 60 gives 45 degrees, and the horizontal angle is that angle times the aspect ratio:
// 45 * 1280 / 720 = 80 degrees. The focal length in pixels is half the height over the tangent of
// half the vertical angle: 360 / tan(22.5 degrees) = 869.117.
TEST_F(CameraTest, FieldOfViewSixtyAtSevenTwentyLines) {
    auto camera = MakeCamera();
    float horizontal = 0, vertical = 0;
    SetWindowResolution(1280, 720);
    camera->GetFieldOfViewExtents(horizontal, vertical);
    EXPECT_NEAR(vertical, kPi / 4.0f, 1e-6f);
    EXPECT_NEAR(horizontal, kPi / 4.0f * 1280.0f / 720.0f, 1e-5f);
    EXPECT_NEAR(camera->GetFocalLength(720), 360.0f / std::tan(kPi / 8.0f), 1e-3f);
    EXPECT_NEAR(camera->GetFocalLength(720), 869.117f, 1e-3f);
    // The focal factor uses the full setting and not the three-quarter vertical angle: 1 / (2 *
    // tan(30 degrees)) = 0.8660254. Don't derive one from the other without that ratio.
    EXPECT_NEAR(camera->GetFocalFactor(), 0.8660254f, 1e-6f);

    // The third screen component is the distance along the camera's forward axis, in world units,
    // and not a depth-buffer value. ScreenToWorld relies on getting that same distance back.
    for (float d : {0.5f, 3.0f, 150.0f}) {
        const Vector3 s = camera->WorldToScreen(Vector3(0, 0, d));
        ExpectNear(s, Vector3(0.5f, 0.5f, d), 1e-6f, "straight ahead at " + std::to_string(d));
    }
    // A pixel one focal length off axis is 45 degrees off.
    const Vector3 s = camera->WorldToScreen(Vector3(0, 1, 1));
    // Screen y grows downward, so a point above the axis lies at 360 - 869.117 = -509.117 pixels,
    // about -0.707 of the height. The result is left outside 0 to 1 and not clamped, which keeps
    // off-screen points convertible.
    EXPECT_NEAR(s.y, (360.0f - 869.117f) / 720.0f, 1e-5f);
}

// Guards the handedness of the conversions. Looking along local +z with +y up, local +x falls on
// the left half of the screen, so a sign flipped in one conversion would mirror the picture while
// a round trip could still succeed.
TEST_F(CameraTest, ScreenDirectionsFollowTheCameraAxes) {
    auto camera = MakeCamera();
    SetWindowResolution(1280, 720);
    struct Case {
        const char* name;
        Vector3 local;
        bool left, above;
    } cases[] = {
        {"local +x is screen left", Vector3(1, 0, 5), true, false},
        {"local -x is screen right", Vector3(-1, 0, 5), false, false},
        {"local +y is screen top", Vector3(0, 1, 5), false, true},
        {"local -y is screen bottom", Vector3(0, -1, 5), false, false},
    };
    for (const Case& c : cases) {
        const Vector3 s = camera->WorldToScreen(c.local);
        // A case with no offset on an axis sits exactly at 0.5 there, where a left or right, above
        // or below answer means nothing, so that axis is skipped.
        if (c.local.x != 0) { EXPECT_EQ(s.x < 0.5f, c.left) << c.name; }
        if (c.local.y != 0) { EXPECT_EQ(s.y < 0.5f, c.above) << c.name; }
    }
}

TEST_F(CameraTest, WorldScreenWorldRoundTrips) {
    struct Case {
        const char* name;
        Transform pose;
        float fov;
        int32_t width, height;
    } cases[] = {
        {"origin, wide", Transform(), 60.0f, 1280, 720},
        {"moved and turned", Pose(Vector3(3, -2, 7), 0.3f, 1.2f, 0.0f), 60.0f, 1280, 720},
        {"rolled, narrow", Pose(Vector3(-10, 4, 1), -0.5f, 2.5f, 0.7f), 25.0f, 640, 480},
        {"tall area", Pose(Vector3(0, 1, 0), 0.1f, -0.8f, 0.0f), 90.0f, 480, 900},
        {"wide field", Pose(Vector3(100, 0, -50), 1.0f, 3.0f, -0.2f), 150.0f, 1920, 1080},
    };
    // Includes points off screen, one very close at depth 0.05, and one behind the camera at depth
    // -3. The round trip has to hold for them too, so neither conversion may reject or clamp such
    // input.
    const Vector3 locals[] = {Vector3(0, 0, 1), Vector3(0.3f, -0.2f, 2), Vector3(-4, 3, 40), Vector3(1, 1, 0.05f),
                              Vector3(2, -1, -3)};
    for (const Case& c : cases) {
        auto camera = MakeCamera(c.fov);
        camera->SetTransform(c.pose);
        for (const Vector3& local : locals) {
            const Vector3 world = c.pose.TransformPoint(local);
            const Vector3 s = camera->WorldToScreen(world, c.width, c.height);
            EXPECT_NEAR(s.z, local.z, 1e-3f) << c.name;
            const Vector3 back = camera->ScreenToWorld(s.x, s.y, s.z, c.width, c.height);
            // The allowed error grows with distance, because float rounding in the pose and the
            // division scales with the size of the coordinates. A point about 40 units away gets
            // roughly forty times the slack of one at the origin.
            ExpectNear(back, world, 2e-3f * (1.0f + local.Length()), c.name);
        }
    }
}

TEST_F(CameraTest, RandomCamerasRoundTripAndMatchTheProjection) {
    // The fixed seed makes a failure repeatable with the same library and compiler. The sequence
    // isn't portable: the standard leaves the distribution's algorithm open, and several draws
    // share one argument list, whose evaluation order is unspecified.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> fovs(20.0f, 120.0f);
    const int32_t sizes[][2] = {{1280, 720}, {800, 600}, {600, 1000}};
    for (int i = 0; i < 200; ++i) {
        const int32_t* size = sizes[i % 3];
        SetWindowResolution(size[0], size[1]);
        // A new camera on each pass builds its matrices from the resolution set just above. A
        // camera kept across passes would go on using its cached projection until InvalidateAll.
        auto camera = MakeCamera(fovs(rng), 0.1f, 500.0f);
        const Transform pose = Pose(Vector3(unit(rng) * 50, unit(rng) * 50, unit(rng) * 50), unit(rng) * 1.5f,
                                    unit(rng) * 3.1f, unit(rng) * 0.5f);
        camera->SetTransform(pose);
        // Depth runs from 0.5 to 200.5, always between the clip planes at 0.1 and 500, so only the
        // side planes can put a point outside. With offsets up to 20 on both axes, near points
        // often fall outside and far ones inside.
        const Vector3 local(unit(rng) * 20, unit(rng) * 20, 0.5f + (unit(rng) + 1.0f) * 100.0f);
        const Vector3 world = pose.TransformPoint(local);

        const Vector3 s = camera->WorldToScreen(world);
        ExpectNear(camera->ScreenToWorld(s.x, s.y, s.z), world, 1e-3f * (1.0f + local.Length()), "round trip");

        // The matrices put the point where the screen conversion does.
        const Matrix4 viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
        // Device coordinates run from -1 to 1 with y up, while screen coordinates run from 0 to 1
        // with y down. Hence (x + 1) / 2 for one axis but (1 - y) / 2 for the other; the device
        // point (1, 1) is the screen point (1, 0).
        const Vector3 ndc = Project(viewProjection, world);
        EXPECT_NEAR((ndc.x + 1.0f) * 0.5f, s.x, 1e-3f);
        EXPECT_NEAR((1.0f - ndc.y) * 0.5f, s.y, 1e-3f);

        // Inside the frustum exactly when inside the clip volume, away from its borders.
        const bool inClip = std::fabs(ndc.x) < 0.99f && std::fabs(ndc.y) < 0.99f && ndc.z > 0.0f && ndc.z < 1.0f;
        // Points between 0.99 and 1.01 count as neither inside nor outside, because rounding in
        // the matrices and in the planes may settle such a border point differently.
        const bool outClip = std::fabs(ndc.x) > 1.01f || std::fabs(ndc.y) > 1.01f;
        bool inFrustum = true;
        for (const CameraPlane& plane : camera->GetFrustum().mPlanes)
            if (plane.Distance(world) < 0.0f) inFrustum = false;
        if (inClip) { EXPECT_TRUE(inFrustum) << "ndc " << ndc.x << ", " << ndc.y; }
        if (outClip) { EXPECT_FALSE(inFrustum) << "ndc " << ndc.x << ", " << ndc.y; }
    }
}

TEST_F(CameraTest, AspectRatioAndLetterbox) {
    struct Case {
        const char* name;
        bool lock;
        float target;
        int32_t windowWidth, windowHeight;
        float setting;
        float expectedAspect;
    } cases[] = {
        {"whole window", false, 16.0f / 9.0f, 1280, 720, 0.0f, 1280.0f / 720.0f},
        {"letterboxed", true, 16.0f / 9.0f, 1280, 1024, 0.0f, 16.0f / 9.0f},
        {"pillarboxed", true, 4.0f / 3.0f, 1600, 900, 0.0f, 4.0f / 3.0f},
        {"own ratio wins", false, 16.0f / 9.0f, 1280, 720, 2.0f, 2.0f},
        {"no window counts as square", false, 16.0f / 9.0f, 0, 0, 0.0f, 1.0f},
        {"negative setting uses the render area", false, 16.0f / 9.0f, 800, 600, -3.0f, 800.0f / 600.0f},
    };
    for (const Case& c : cases) {
        DisplayState::Reset();
        SetTargetAspectRatio(c.target);
        SetAspectRatioLock(c.lock);
        SetWindowResolution(c.windowWidth, c.windowHeight);
        // Built only after the display settings are in place, so the first projection already sees
        // them. A positive setting on the camera overrides the display ratio; zero or below falls
        // back to the render area.
        auto camera = MakeCamera();
        camera->SetAspectRatioSetting(c.setting);
        EXPECT_NEAR(camera->GetAspectRatio(), c.expectedAspect, 1e-3f) << c.name;
        const Matrix4& projection = camera->GetProjectionMatrix();
        // The vertical scale divided by the horizontal scale gives the aspect ratio back, so the
        // projection must agree with GetAspectRatio instead of reading the display by a route of
        // its own.
        EXPECT_NEAR(projection[1][1] / projection[0][0], c.expectedAspect, 1e-3f) << c.name;
        // Without a window there are no pixels or bars to check, only the fallback ratio of 1.
        if (c.windowWidth == 0) continue;

        // The window pixel at the render area's corner is the render pixel (0, 0), and the window centre is
        // straight ahead whatever the bars.
        int32_t ox = 0, oy = 0;
        // The offset is the bar size at the left and top. A 16:9 area in a 1280 by 1024 window is
        // 720 lines high, which leaves 152 above and below; a 4:3 area in 1600 by 900 is 1200
        // wide, with 200 on each side. Window pixels have to lose this offset before they can
        // serve as render pixels.
        RenderViewportOffsetGet(ox, oy);
        ExpectNear(camera->WindowPixelToWorldDirection(float(ox), float(oy)), camera->PixelToWorldDirection(0, 0),
                   1e-6f, c.name);
        ExpectNear(camera->WindowPixelToWorldDirection(c.windowWidth * 0.5f, c.windowHeight * 0.5f),
                   Vector3(0, 0, 1), 2e-3f, c.name);
        int32_t rw = 0, rh = 0;
        RenderResolutionGet(rw, rh);
        // Out-of-range input is clamped per axis: 1.5 ends at the full width and -0.5 at 0.
        const Vector2 pixels = NormalizedToRenderPixels(Vector2(1.5f, -0.5f));
        EXPECT_EQ(pixels.x, float(rw)) << c.name;
        EXPECT_EQ(pixels.y, 0.0f) << c.name;
    }
}

// Optics come from data, so bad values must still give usable numbers. The setting of 240 is the
// edge case of the three-quarter rule: it would give a vertical angle of 180 degrees, where the
// tangent of the half angle has no finite value. The vertical angle has to stay strictly between 0
// and pi, and equal, zero or unset clip planes must not reach a division as zero.
TEST_F(CameraTest, DegenerateOpticsGiveFiniteAnswers) {
    struct Case {
        const char* name;
        float fov, nearClip, farClip;
    } cases[] = {
        {"zero field of view", 0.0f, 0.01f, 200.0f},
        {"negative field of view", -60.0f, 0.01f, 200.0f},
        {"half-turn field of view", 240.0f, 0.01f, 200.0f},
        {"not a number field of view", std::nanf(""), 0.01f, 200.0f},
        {"zero near plane", 60.0f, 0.0f, 200.0f},
        {"near equal to far", 60.0f, 5.0f, 5.0f},
        {"unset planes", 60.0f, -1.0f, -1.0f},
    };
    SetWindowResolution(1280, 720);
    for (const Case& c : cases) {
        auto camera = MakeCamera(c.fov, c.nearClip, c.farClip);
        float horizontal = 0, vertical = 0;
        camera->GetFieldOfViewExtents(horizontal, vertical);
        EXPECT_GT(vertical, 0.0f) << c.name;
        EXPECT_LT(vertical, kPi) << c.name;
        EXPECT_TRUE(IsFinite(camera->GetProjectionMatrix())) << c.name;
        EXPECT_TRUE(std::isfinite(camera->GetDepthForDistance(0.0f))) << c.name;
        EXPECT_TRUE(std::isfinite(camera->GetDepthForDistance(10.0f))) << c.name;
        EXPECT_TRUE(std::isfinite(camera->GetFocalFactor())) << c.name;
        const Vector3 s = camera->WorldToScreen(Vector3(1, 2, 3));
        EXPECT_TRUE(IsFinite(s)) << c.name;
        EXPECT_TRUE(IsFinite(camera->ScreenToWorld(s.x, s.y, s.z))) << c.name;
        EXPECT_TRUE(IsFinite(camera->PixelToWorldDirection(10, 10))) << c.name;
        for (const CameraPlane& plane : camera->GetFrustum().mPlanes)
            EXPECT_TRUE(IsFinite(plane.mNormal) && std::isfinite(plane.mD)) << c.name;
    }
}

TEST_F(CameraTest, ConversionsWithoutARenderAreaOrDepth) {
    auto camera = MakeCamera();
    camera->SetTransform(Pose(Vector3(1, 2, 3), 0.2f, 0.4f, 0.0f));
    // No window: the render area has no size.
    const Vector3 s = camera->WorldToScreen(Vector3(5, 5, 5));
    EXPECT_EQ(s.x, 0.5f);
    EXPECT_EQ(s.y, 0.5f);
    // The pixel conversions return the fixed vector (0, 0, 1) here, not turned by the camera's
    // pose, and the tolerance of 0 holds them to it. ScreenToWorld differs: it ignores the 0.2 and
    // 0.7 and gives the point 4 units ahead of the posed camera.
    ExpectNear(camera->PixelToWorld(3, 4, 2, 0, 0), Vector3(0, 0, 1), 0.0f, "pixel to world");
    ExpectNear(camera->PixelToWorldDirection(3, 4), Vector3(0, 0, 1), 0.0f, "pixel direction");
    ExpectNear(camera->ScreenToWorld(0.2f, 0.7f, 4.0f), camera->GetTransform().TransformPoint(Vector3(0, 0, 4)),
               1e-5f, "screen to world");

    // A point in the camera's own plane is projected just behind it instead of dividing by zero.
    camera->SetTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    const Vector3 inPlane(1.5f, 2.0f, 3.0f);
    SetWindowResolution(1280, 720);
    const Vector3 p = camera->WorldToScreen(inPlane);
    EXPECT_TRUE(IsFinite(p));
    // The point is at local (0.5, 0, 0), so its depth of 0 is replaced by kPlaneDepth. That depth
    // is negative, and dividing by it flips the side: local +x would be screen left in front of
    // the camera but comes out right of centre here.
    EXPECT_NEAR(p.z, Camera::kPlaneDepth, 1e-6f);
    EXPECT_GT(p.x, 0.5f);
}

TEST_F(CameraTest, PixelDirectionsClampToTheRenderArea) {
    auto camera = MakeCamera();
    struct Case {
        float px, py, clampedX, clampedY;
    } cases[] = {{-100, 50, 0, 50}, {2000, 50, 1280, 50}, {640, -5, 640, 0}, {640, 900, 640, 720}, {10, 20, 10, 20}};
    // Each axis is clamped by itself, and the far limit is the full width or height, not the last
    // pixel: 2000 becomes 1280, not 1279. The row already inside the area checks that ordinary
    // pixels pass unchanged.
    for (const Case& c : cases) {
        const Vector3 d = camera->PixelToWorldDirection(c.px, c.py, 1280, 720);
        EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
        ExpectNear(d, camera->PixelToWorldDirection(c.clampedX, c.clampedY, 1280, 720), 1e-6f, "clamped");
        // The direction passes through the point the same pixel gives at depth 1.
        const Vector3 p = camera->PixelToWorld(c.clampedX, c.clampedY, 1.0f, 1280, 720);
        ExpectNear(d, p.Normalized(), 1e-5f, "through the pixel");
    }
}

TEST_F(CameraTest, StaleFlagsRebuildOnlyWhatChanged) {
    SetWindowResolution(1280, 720);
    auto camera = MakeCamera();
    // Both matrices are kept by value. They are the old state that later rebuilds are compared
    // with, so a reference into the camera's cache wouldn't do.
    const Matrix4 projection = camera->GetProjectionMatrix();
    const Matrix4 view = camera->GetViewMatrix();

    // A new render area is seen only after InvalidateAll.
    SetWindowResolution(800, 800);
    EXPECT_EQ(camera->GetProjectionMatrix()[0][0], projection[0][0]);
    Camera::InvalidateAll();
    // A square 800 by 800 area has an aspect ratio of 1, so the horizontal and vertical scales
    // become equal.
    EXPECT_NEAR(camera->GetProjectionMatrix()[0][0], camera->GetProjectionMatrix()[1][1], 1e-6f);

    // Moving makes the view and frustum stale; the old transform stays for the previous view.
    camera->StorePreviousTransform();
    camera->SetTransform(Transform(Quaternion(), Vector3(0, 0, 10)));
    EXPECT_NE(camera->GetViewMatrix()[3][2], view[3][2]);
    Matrix4 previous;
    camera->GetPreviousViewMatrix(previous);
    EXPECT_EQ(previous[3][2], view[3][2]);
    // The camera now stands at z = 10 looking along +z, so z = 5 is behind the near plane. This
    // fails if the move rebuilds the view but leaves the frustum at the origin.
    EXPECT_LT(camera->GetFrustum().mPlanes[CameraFrustum::eNear].Distance(Vector3(0, 0, 5)), 0.0f);

    // Optics changes rebuild the projection and the frustum.
    camera->SetFarClip(50.0f);
    // With the camera at z = 10 the new far plane is at 60, so 61 is one unit past it. The old far
    // distance of 200 would have put the plane at 210 and the point inside.
    EXPECT_LT(camera->GetFrustum().mPlanes[CameraFrustum::eFar].Distance(Vector3(0, 0, 61)), 0.0f);
    EXPECT_NE(camera->GetProjectionMatrix()[2][2], projection[2][2]);
}

// The camera stands at z = -10, so the far plane is at world z = 90 and a box at the origin covers
// depths 9 to 11. Half the view's width is about 0.736 times the depth. The box at x = 9 starts at
// x = 8, just inside the 8.1 available at depth 11, so it is visible but not inside. Scaled by 20,
// the box at x = 25 reaches in to x = 5.
TEST_F(CameraTest, BoxVisibility) {
    SetWindowResolution(1280, 720);
    auto camera = MakeCamera(60.0f, 0.1f, 100.0f);
    camera->SetTransform(Pose(Vector3(0, 0, -10), 0.0f, 0.0f, 0.0f));
    const BoundingBox unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    struct Case {
        const char* name;
        Vector3 at;
        Vector3 scale;
        bool visible, inside;
    } cases[] = {
        {"ahead", Vector3(0, 0, 0), Vector3(1, 1, 1), true, true},
        {"behind", Vector3(0, 0, -20), Vector3(1, 1, 1), false, false},
        {"beyond far", Vector3(0, 0, 95), Vector3(1, 1, 1), false, false},
        {"across far", Vector3(0, 0, 90), Vector3(1, 1, 1), true, false},
        {"far left", Vector3(50, 0, 0), Vector3(1, 1, 1), false, false},
        {"straddling the side", Vector3(9, 0, 0), Vector3(1, 1, 1), true, false},
        {"scaled into view", Vector3(25, 0, 0), Vector3(20, 1, 1), true, false},
        {"above", Vector3(0, 40, 0), Vector3(1, 1, 1), false, false},
    };
    for (const Case& c : cases) {
        const Transform t(Quaternion(), c.at);
        EXPECT_EQ(camera->IsBoxVisible(unit, t, c.scale), c.visible) << c.name;
        EXPECT_EQ(camera->IsBoxInside(unit, t, c.scale), c.inside) << c.name;
    }
    // Turning culling off makes each box count as visible but doesn't touch the inside test, so a
    // box behind the camera is then visible and still not inside.
    camera->SetCullObjects(false);
    EXPECT_TRUE(camera->IsBoxVisible(unit, Transform(Quaternion(), Vector3(0, 0, -20)), Vector3(1, 1, 1)));
    EXPECT_FALSE(camera->IsBoxInside(unit, Transform(Quaternion(), Vector3(0, 0, -20)), Vector3(1, 1, 1)));
}

// Corners 0 to 3 lie on the near plane and 4 to 7 on the far plane. View space looks down -z, so
// planes at 1 and 50 give z = -1 and -50, while the camera's own transform looks along +z. With
// zeros for the last two arguments, the corners land on the camera's own clip planes.
TEST_F(CameraTest, FrustumCornersAgreeInViewAndWorld) {
    SetWindowResolution(1280, 720);
    auto camera = MakeCamera(60.0f, 1.0f, 50.0f);
    const Transform pose = Pose(Vector3(2, 3, 4), 0.3f, 0.9f, 0.1f);
    camera->SetTransform(pose);
    Vector3 view[8], world[8];
    camera->GetFrustumCornersView(view, 0.0f, 0.0f);
    camera->GetFrustumCornersWorld(world, 0.0f, 0.0f);
    Matrix4 inverseView = camera->GetViewMatrix().Inverse();
    for (int i = 0; i < 8; ++i) {
        ExpectNear(world[i], inverseView.TransformPoint(view[i]), 1e-2f * (1.0f + view[i].Length()),
                   "corner " + std::to_string(i));
        // Every corner lies on the border of the view: its screen position is 0 or 1 on each axis.
        const Vector3 s = camera->WorldToScreen(world[i]);
        EXPECT_NEAR(std::fabs(s.x - 0.5f), 0.5f, 1e-3f);
        EXPECT_NEAR(std::fabs(s.y - 0.5f), 0.5f, 1e-3f);
    }
    EXPECT_NEAR(view[0].z, -1.0f, 1e-6f);
    EXPECT_NEAR(view[4].z, -50.0f, 1e-6f);
}

TEST_F(CameraTest, ExplicitAndRawProjections) {
    Camera camera;
    // The arguments are left, right, top, bottom, near and far. The same extents of 4 and 3 reach
    // the clip borders at both depth 0.5 and depth 20, so the projection is parallel and things
    // don't shrink with distance. Depth maps to 0 at the near plane and 1 at the far plane.
    camera.SetExplicitProjection(-4.0f, 4.0f, 3.0f, -3.0f, 0.5f, 20.0f);
    EXPECT_TRUE(camera.IsExplicitProjection());
    const Matrix4& p = camera.GetProjectionMatrix();
    ExpectNear(Project(p, Vector3(4, 3, -0.5f)), Vector3(1, 1, 0), 1e-6f, "near top right");
    ExpectNear(Project(p, Vector3(-4, -3, -20)), Vector3(-1, -1, 1), 1e-6f, "far bottom left");

    // Extents of no width divide by nothing.
    camera.SetExplicitProjection(2.0f, 2.0f, 1.0f, 1.0f, 3.0f, 3.0f);
    EXPECT_TRUE(IsFinite(camera.GetProjectionMatrix()));

    Matrix4 raw;
    raw.SetPerspectiveFovRH(1.0f, 1.5f, 0.1f, 10.0f);
    camera.SetTransform(Transform(Quaternion(), Vector3(5, 5, 5)));
    // A raw projection takes over the whole mapping, so the transform set just before is
    // discarded: view and transform both go back to identity. A caller that wants a pose as well
    // has to fold it into the matrix.
    camera.SetRawProjection(raw);
    EXPECT_TRUE(camera.GetViewMatrix().IsIdentity(1e-6f));
    EXPECT_EQ(camera.GetProjectionMatrix()[0][0], raw[0][0]);
    EXPECT_EQ(camera.GetTransform().mTrans.x, 0.0f);
}

TEST_F(CameraTest, PositionAndTargetPointTheCamera) {
    SetWindowResolution(1280, 720);
    auto camera = MakeCamera();
    struct Case {
        Vector3 position, target;
    } cases[] = {{Vector3(0, 0, 0), Vector3(0, 0, 10)},
                 {Vector3(1, 2, 3), Vector3(-5, 2, 3)},
                 {Vector3(0, 5, 0), Vector3(3, 0, 4)}};
    for (const Case& c : cases) {
        // The same camera is aimed again for each case, so a result may not depend on the rotation
        // left by the previous one. A target that is aimed at correctly lands in the screen centre
        // at a depth equal to its distance, about 7.07 for the last pair.
        camera->SetPositionAndTarget(c.position, c.target);
        const Vector3 s = camera->WorldToScreen(c.target);
        EXPECT_NEAR(s.x, 0.5f, 1e-4f);
        EXPECT_NEAR(s.y, 0.5f, 1e-4f);
        EXPECT_NEAR(s.z, (c.target - c.position).Length(), 1e-3f);
    }
    // A target on the position keeps the rotation.
    const Quaternion before = camera->GetTransform().mRot;
    // With position and target equal there is no direction to look along. The rotation left by the
    // last case isn't the default one, so this tells keeping the rotation from resetting it.
    camera->SetPositionAndTarget(Vector3(7, 7, 7), Vector3(7, 7, 7));
    EXPECT_TRUE(camera->GetTransform().mRot.Equals(before));
}

TEST_F(CameraTest, ConversionsFollowFieldOfViewWrittenAnyWay) {
    // The type description and copies write the optics directly, past the setters.
    auto camera = MakeCamera(60.0f);
    const Vector3 point(1.0f, 0.5f, 10.0f);
    const Vector3 before = camera->WorldToScreen(point, 1280, 720);
    struct Case {
        const char* name;
        float fov, scale;
    } cases[] = {{"field of view", 90.0f, 1.0f}, {"scale", 90.0f, 0.5f}, {"back", 60.0f, 1.0f}};
    for (const Case& c : cases) {
        // These plain writes mark nothing stale, so the conversions have to take the field of view
        // from the members at the time of the call. A second camera set up through the setters
        // serves as the reference, and the last case returns to 60 to expose any value held over
        // from 90.
        camera->mHFOV = c.fov;
        camera->mHFOVScale = c.scale;
        auto fresh = MakeCamera(c.fov);
        fresh->SetFieldOfViewScale(c.scale);
        const Vector3 s = camera->WorldToScreen(point, 1280, 720);
        ExpectNear(s, fresh->WorldToScreen(point, 1280, 720), 1e-6f, c.name);
        ExpectNear(camera->ScreenToWorld(s.x, s.y, s.z, 1280, 720), point, 1e-4f, c.name);
    }
    ExpectNear(camera->WorldToScreen(point, 1280, 720), before, 1e-6f, "back");

    // The scripts' setter ignores the value already there, so nothing goes stale.
    camera->GetProjectionMatrix();
    camera->SetHFOV(60.0f);
    const Matrix4 unchanged = camera->GetProjectionMatrix();
    camera->SetHFOV(30.0f);
    EXPECT_NE(camera->GetProjectionMatrix()[1][1], unchanged[1][1]);
    // The focal factor follows the setter too: 1 / (2 * tan(15 degrees)) is about 1.866.
    EXPECT_NEAR(camera->GetFocalFactor(), 1.0f / (2.0f * std::tan(30.0f * kPi / 360.0f)), 1e-6f);
}

TEST_F(CameraTest, RadialBlurValuesAreClamped) {
    Camera camera;
    struct Case {
        const char* name;
        float inner, outer;
        float expectedInner, expectedOuter;
    } cases[] = {
        {"in 1.5 clamps to 1 and is not stored", 1.5f, -2.0f, 0.0f, 1.0f},
        {"ordinary pair", 0.25f, 0.75f, 0.25f, 0.75f},
        {"out below in is ignored", 0.5f, 0.2f, 0.5f, 1.0f},
        {"not a number becomes 0", std::nanf(""), 0.6f, 0.0f, 0.6f},
    };
    for (const Case& c : cases) {
        // Both radii restart at 0 and 1 by direct writes, because each setter checks its value
        // against the other stored radius. In the first case 1.5 becomes 1, which isn't below the
        // outer 1, so the inner radius stays 0; then -2 becomes 0, which isn't above the inner 0,
        // so the outer radius stays 1. Calling the setters in the other order can give other
        // results.
        camera.mFXRadialBlurInnerRadius = 0.0f;
        camera.mFXRadialBlurOuterRadius = 1.0f;
        camera.SetRadialBlurInnerRadius(c.inner);
        camera.SetRadialBlurOuterRadius(c.outer);
        EXPECT_EQ(camera.mFXRadialBlurInnerRadius, c.expectedInner) << c.name;
        EXPECT_EQ(camera.mFXRadialBlurOuterRadius, c.expectedOuter) << c.name;
    }
    // Both intensities are held to the range 0 to 2, whereas the scale below has a floor of 0 and
    // keeps a value of 3.
    const float intensities[][2] = {{-1.0f, 0.0f}, {0.5f, 0.5f}, {2.0f, 2.0f}, {7.0f, 2.0f}};
    for (const auto& v : intensities) {
        camera.SetRadialBlurIntensity(v[0]);
        camera.SetRadialBlurTintIntensity(v[0]);
        EXPECT_EQ(camera.mFXRadialBlurIntensity, v[1]);
        EXPECT_EQ(camera.mFXRadialBlurTintIntensity, v[1]);
    }
    camera.SetRadialBlurScale(-3.0f);
    EXPECT_EQ(camera.mFXRadialBlurScale, 0.0f);
    camera.SetRadialBlurScale(3.0f);
    EXPECT_EQ(camera.mFXRadialBlurScale, 3.0f);
}

TEST_F(CameraTest, ModuleDefaults) {
    PropertySet set;
    Camera::AddModuleDefaults(set);
    // Pins the total number of default keys, so adding or removing one in AddModuleDefaults means
    // changing this number as well.
    EXPECT_EQ(set.GetNumKeys(false), 39);
    struct FloatCase {
        const char* key;
        float value;
    } floats[] = {{"Field of View", 60.0f},         {"Clip Plane - Near", 0.01f},
                  {"Clip Plane - Far", 200.0f},     {"FX Color Opacity", 0.5f},
                  {"Depth Of Field - Far", 4.0f},   {"FX Motion Blur Rotation Threshold", 12.0f},
                  {"FX Radial Blur Scale", 1.0f},   {"Aspect Ratio", 0.0f}};
    for (const FloatCase& c : floats) {
        // Starts from a value that isn't among the expected ones, so a lookup that reports success
        // without writing its output is still caught.
        float value = -99.0f;
        EXPECT_TRUE(set.GetKeyValue<float>(Symbol(c.key), value, 0)) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    const char* trueKeys[] = {"Cull Objects", "FX Motion Blur Movement Threshold Enabled",
                              "FX Motion Blur Rotation Threshold Enabled"};
    for (const char* key : trueKeys) {
        bool value = false;
        EXPECT_TRUE(set.GetKeyValue<bool>(Symbol(key), value, 0)) << key;
        EXPECT_TRUE(value) << key;
    }
    for (const char* key : {"FX Color Tint", "FX Radial Blur Tint"}) {
        Color tint;
        EXPECT_TRUE(set.GetKeyValue<Color>(Symbol(key), tint, 0)) << key;
        EXPECT_TRUE(tint.Equals(Color(1, 0, 0, 1))) << key;
    }
    Set<Symbol> excluded;
    EXPECT_TRUE(set.GetKeyValue<Set<Symbol>>(Symbol("Exclude Agents"), excluded, 0));
    SoundEventName<1> snapshot;
    EXPECT_TRUE(set.GetKeyValue<SoundEventName<1>>(Symbol("Audio Reverb Event Snapshot Override"), snapshot, 0));
    float notFloat = 0.0f;
    EXPECT_FALSE(set.GetKeyValue<float>(Symbol("Audio Reverb Override"), notFloat, 0));
}

TEST_F(CameraTest, BoundCameraTakesItsKeys) {
    // Scene, property set and node are declared outside the inner block so that they outlive the
    // camera. Its destructor has to leave the scene's layer and remove its property callbacks, and
    // the checks after the block look for exactly that.
    Scene scene;
    scene.PushCameraLayer("room", 0);
    PropertySet props;
    Camera::AddModuleDefaults(props);
    Ptr<Node> node;
    ASSERT_TRUE(Node::Create(node));
    node->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, -5)));
    {
        Camera camera;
        // Binding copies the current key values into the camera at once, without a flush. Only
        // later changes to the keys go through callbacks.
        camera.Bind(node.Get(), &props, &scene);
        EXPECT_EQ(camera.mHFOV, 60.0f);
        EXPECT_EQ(camera.mNearClip, 0.01f);
        EXPECT_EQ(camera.mFarClip, 200.0f);
        EXPECT_TRUE(camera.mFXColor.Equals(Color(1, 0, 0, 1)));
        EXPECT_TRUE(camera.mFXRadialBlurTint.Equals(Color(1, 0, 0, 1)));
        EXPECT_EQ(camera.mFXColorOpacity, 0.5f);
        EXPECT_EQ(camera.mFXLevelsWhite, 1.0f);
        EXPECT_EQ(camera.mMotionBlurRotationThreshold, 12.0f);
        EXPECT_NEAR(camera.GetFocalFactor(), 0.8660254f, 1e-6f);
        EXPECT_FALSE(camera.IsPushed());

        struct Case {
            const char* key;
            float value;
            float Camera::*member;
            float expected;
        } cases[] = {
            {"FX Radial Blur In Radius", 1.5f, &Camera::mFXRadialBlurInnerRadius, 0.0f}, // 1, not below out 1
            {"FX Radial Blur In Radius", 0.25f, &Camera::mFXRadialBlurInnerRadius, 0.25f},
            {"FX Radial Blur Intensity", 3.0f, &Camera::mFXRadialBlurIntensity, 2.0f},
            {"Field of View", 90.0f, &Camera::mHFOV, 90.0f},
            {"Depth Of Field - Far", 9.0f, &Camera::mDOFFar, 9.0f},
            {"FX Motion Blur Intensity", 0.25f, &Camera::mMotionBlurIntensity, 0.25f},
        };
        for (const Case& c : cases) {
            // Setting a key only queues the callback, so the member changes at the flush. Values
            // pass through the same limits as the setters: an intensity of 3 arrives as 2. The
            // cases build on one another, since they share one camera and one property set.
            props.SetKeyValue<float>(Symbol(c.key), c.value, true);
            PropertySet::FlushPendingCallbacks();
            EXPECT_EQ(camera.*c.member, c.expected) << c.key;
        }
        // A key of another type reaches no value.
        props.SetKeyValue<int32_t>(Symbol("Clip Plane - Far"), 5, true);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(camera.mFarClip, 200.0f);

        // "Camera Push" puts the camera on the scene's bottom layer once.
        props.SetKeyValue<bool>(Symbol("Camera Push"), true, true);
        PropertySet::FlushPendingCallbacks();
        props.SetKeyValue<bool>(Symbol("Camera Push"), true, true);
        PropertySet::FlushPendingCallbacks();
        EXPECT_TRUE(camera.IsPushed());
        EXPECT_EQ(scene.GetBottomCameraLayer()->mCameras.size(), 1u);
        EXPECT_EQ(scene.GetActiveCamera(), &camera);
        EXPECT_TRUE(camera.IsActive());

        // The camera follows its node.
        const Vector3 ahead(0, 0, 5);
        // The node stands at z = -5, so the point at z = 5 is 10 ahead. Once the node moves to z =
        // 1 the distance is 4, with no call on the camera in between.
        EXPECT_NEAR(camera.WorldToScreen(ahead, 1280, 720).z, 10.0f, 1e-4f);
        node->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 1)));
        EXPECT_NEAR(camera.WorldToScreen(ahead, 1280, 720).z, 4.0f, 1e-4f);
        EXPECT_NEAR(camera.GetViewMatrix()[3][2], 1.0f, 1e-5f);
        // The near plane moves along as well: camera at 1 plus a near distance of 0.01 puts it at
        // z = 1.01, where the distance is 0.
        EXPECT_NEAR(camera.GetFrustum().mPlanes[CameraFrustum::eNear].Distance(Vector3(0, 0, 1.01f)), 0.0f, 1e-4f);
    }
    // The destroyed camera left the layer and its callbacks.
    EXPECT_TRUE(scene.GetBottomCameraLayer()->mCameras.empty());
    EXPECT_EQ(scene.GetActiveCamera(), nullptr);
    EXPECT_EQ(props.GetNumKeyCallbackEntries(), 0);
}

} // namespace
