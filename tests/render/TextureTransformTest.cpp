// Texture-coordinate transforms from texture-animation values.

#include "GameEngine/render/TextureTransform.h"

#include <gtest/gtest.h>

namespace {

// Compares within 1e-5 rather than exactly, since a 90 degree rotation in floats need not give
// exact zeros.
void ExpectUv(const TextureTransform2D& t, Vector2 in, Vector2 expected) {
    const Vector2 out = t.Apply(in);
    EXPECT_NEAR(out.x, expected.x, 1e-5f) << "u of (" << in.x << ", " << in.y << ")";
    EXPECT_NEAR(out.y, expected.y, 1e-5f) << "v of (" << in.x << ", " << in.y << ")";
}

} // namespace

TEST(TextureTransform, AtRestIsTheIdentity) {
    TextureTransform2D t;
    t.m00 = 5.0f; // made dirty so that the build must write every field
    t.tv = 3.0f;
    BuildTextureTransform(t, TextureTransformValues());
    EXPECT_FLOAT_EQ(t.m00, 1.0f);
    EXPECT_FLOAT_EQ(t.m01, 0.0f);
    EXPECT_FLOAT_EQ(t.m10, 0.0f);
    EXPECT_FLOAT_EQ(t.m11, 1.0f);
    EXPECT_FLOAT_EQ(t.tu, 0.0f);
    EXPECT_FLOAT_EQ(t.tv, 0.0f);
}

TEST(TextureTransform, EachValueAndTheirOrder) {
    struct Case {
        const char* name;
        TextureTransformValues values;
        Vector2 in, expected;
    };
    std::vector<Case> cases;
    // Every case starts from default values, shown above to be neutral, so the result depends only
    // on the fields that edit sets.
    auto add = [&](const char* name, auto edit, Vector2 in, Vector2 expected) {
        TextureTransformValues v;
        edit(v);
        cases.push_back({name, v, in, expected});
    };
    add("move", [](auto& v) { v.move = Vector2(0.25f, -0.5f); }, Vector2(1, 1), Vector2(1.25f, 0.5f));
    add("scale about its origin", [](auto& v) { v.scale = Vector2(2, 3); v.scaleOrigin = Vector2(0.5f, 0.5f); },
        Vector2(1, 0), Vector2(1.5f, -1.0f));
    // Shear moves u by the distance in v from the origin: 0 + 0.5 * (3 - 1) = 1, while v stays 3.
    add("shear about its origin", [](auto& v) { v.shear = Vector2(0.5f, 0); v.shearOrigin = Vector2(0, 1); },
        Vector2(0, 3), Vector2(1.0f, 3.0f));
    // The point lies (0.5, 0) from the origin, a quarter turn makes that (0, 0.5), and adding the
    // origin gives (0.5, 1). Positive angles turn +u towards +v.
    add("rotation by 90 degrees about its origin",
        [](auto& v) { v.rotation = 90.0f; v.rotationOrigin = Vector2(0.5f, 0.5f); }, Vector2(1, 0.5f),
        Vector2(0.5f, 1.0f));
    add("region scale then offset", [](auto& v) { v.regionScale = Vector2(0.5f, 0.25f); v.regionOffset = Vector2(0.5f, 0.75f); },
        Vector2(1, 1), Vector2(1.0f, 1.0f));
    // Moving first gives (0 + 1) * 0.5 = 0.5; with the region first, u would be 1.
    add("move comes before the region", [](auto& v) { v.move = Vector2(1, 0); v.regionScale = Vector2(0.5f, 1); },
        Vector2(0, 0), Vector2(0.5f, 0.0f));
    // Scaling first gives (2, 0), which turns into (0, 2). Rotating first would end at (0, 1),
    // because v has scale 1.
    add("scale comes before rotation", [](auto& v) { v.scale = Vector2(2, 1); v.rotation = 90.0f; }, Vector2(1, 0),
        Vector2(0.0f, 2.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureTransform2D t;
        BuildTextureTransform(t, c.values);
        ExpectUv(t, c.in, c.expected);
    }
}
