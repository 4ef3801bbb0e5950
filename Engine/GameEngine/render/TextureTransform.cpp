/*
 * Folds the animation values into one 2D affine transform by multiplying 4 x 4 matrices.
 * Coordinates are row vectors, so each Multiply appends a step that acts after the earlier ones,
 * and translation sits in row 3; swapping two steps changes the result.
 */
#include "GameEngine/render/TextureTransform.h"

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"

#include <cmath>

namespace {

// The texture plane's moves and scales leave the third axis alone.
Matrix4 Translation(float u, float v) { return Matrix4().SetTranslation(Vector3(u, v, 0.0f)); }
Matrix4 Scaling(float u, float v) { return Matrix4().SetScale(u, v, 1.0f); }

} // namespace

void BuildTextureTransform(TextureTransform2D& result, const TextureTransformValues& values) {
    // Moving the origin to zero and back keeps it fixed: with scale 2 about 0.5, u = 0.5 stays and
    // u = 1 becomes 1.5.
    Matrix4 m = Translation(-values.scaleOrigin.x, -values.scaleOrigin.y);
    m.Multiply(Scaling(values.scale.x, values.scale.y));
    m.Multiply(Translation(values.scaleOrigin.x, values.scaleOrigin.y));

    // u' = u + shear u (v - origin v), v' = v + shear v (u - origin u)
    Matrix4 shear;
    shear.SetIdentity();
    shear[0][1] = values.shear.y;
    shear[1][0] = values.shear.x;
    shear[3][0] = -values.shear.x * values.shearOrigin.y;
    shear[3][1] = -values.shear.y * values.shearOrigin.x;
    m.Multiply(shear);

    m.Multiply(Translation(-values.rotationOrigin.x, -values.rotationOrigin.y));
    // A quaternion takes half the angle: 90 degrees gives z and w of about 0.707.
    const float half = values.rotation * (3.14159265358979f / 180.0f) * 0.5f;
    Quaternion q(0.0f, 0.0f, std::sin(half), std::cos(half));
    if (q.LengthSquared() < 1e-20f) q = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    Matrix4 rotation;
    rotation.SetRotation(q.Normalize());
    m.Multiply(rotation);
    m.Multiply(Translation(values.rotationOrigin.x, values.rotationOrigin.y));
    m.Multiply(Translation(values.move.x, values.move.y));
    m.Multiply(Scaling(values.regionScale.x, values.regionScale.y));
    m.Multiply(Translation(values.regionOffset.x, values.regionOffset.y));

    result.m00 = m[0][0];
    result.m01 = m[0][1];
    result.m10 = m[1][0];
    result.m11 = m[1][1];
    result.tu = m[3][0];
    result.tv = m[3][1];
}
