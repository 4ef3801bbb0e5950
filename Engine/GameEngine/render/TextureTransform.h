#pragma once

#include "GameEngine/core/Vector.h"

// The texture-animation values of a mesh texture or a light's spot texture.
struct TextureTransformValues {
    Vector2 move;
    Vector2 scale{1.0f, 1.0f};
    Vector2 scaleOrigin;
    Vector2 shear;
    Vector2 shearOrigin;
    float rotation = 0.0f; // degrees
    Vector2 rotationOrigin;
    Vector2 regionOffset;
    Vector2 regionScale{1.0f, 1.0f};
};

// A texture-coordinate transform: (u, v) maps to (u m00 + v m10 + tu, u m01 + v m11 + tv).
struct TextureTransform2D {
    float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
    float tu = 0.0f, tv = 0.0f;

    Vector2 Apply(const Vector2& uv) const { return Vector2(uv.x * m00 + uv.y * m10 + tu, uv.x * m01 + uv.y * m11 + tv); }
};

// Scale about its origin, shear, rotation about its origin, move, then the region's scale and offset.
void BuildTextureTransform(TextureTransform2D& result, const TextureTransformValues& values);
