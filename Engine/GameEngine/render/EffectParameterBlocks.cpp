/*
 * Turns settings structs into flat float blocks at fixed offsets, so the index numbers here and
 * the layouts the effects expect have to change together. The fill functions write into memory the
 * caller supplies, sized by the header's float counts, and can run in any order; apart from the
 * quality level read for shadows, their results depend on their arguments alone. Many settings are
 * stored as reciprocals or scale and offset pairs, with small floors under divisors that may reach
 * zero. The bone packers follow the same pattern with 12 floats per slot.
 */
#include "GameEngine/render/EffectParameterBlocks.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/ToneCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A divisor kept at least 1e-6 from zero, on its own side (zero counts as positive).
float AwayFromZero(float value) {
    if (std::fabs(value) >= 1e-6f) return value;
    return value < 0.0f ? -1e-6f : 1e-6f;
}

void Put4(float* block, int32_t offset, float x, float y, float z, float w) {
    block[offset] = x;
    block[offset + 1] = y;
    block[offset + 2] = z;
    block[offset + 3] = w;
}

void PutColor(float* block, int32_t offset, const Color& c) { Put4(block, offset, c.r, c.g, c.b, c.a); }

// The index order is the contract with mNearCurve and mFarCurve: swapping two entries there would
// still compile but build a different curve.
ToneCurve BuildCurve(const float (&in)[5]) {
    ToneCurveInput input;
    input.mWhitePoint = in[0];
    input.mBlackPoint = in[1];
    input.mPivot = in[2];
    input.mShoulderIntensity = in[3];
    input.mToeIntensity = in[4];
    ToneCurve curve;
    ToneCurve::Build(curve, input);
    return curve;
}

// The shoulder is stored as its difference from the toe, so toe + k * difference gives the toe at
// k = 0 and the shoulder at k = 1. With mNumA 2 in the toe and 5 in the shoulder, the stored
// values are 2 and 3.
void PutCurve(float* block, int32_t toe, int32_t shoulder, int32_t cutoff, const ToneCurve& curve) {
    const ToneCurve::Segment& t = curve.mToe;
    const ToneCurve::Segment& s = curve.mShoulder;
    Put4(block, toe, t.mNumA, t.mNumB, t.mDenA, t.mDenB);
    Put4(block, shoulder, s.mNumA - t.mNumA, s.mNumB - t.mNumB, s.mDenA - t.mDenA, s.mDenB - t.mDenB);
    block[cutoff] = curve.mPivot;
}

} // namespace

void FillSceneBlock(float* block, const SceneShadingSettings& s) {
    PutColor(block, 0, s.mColorPlaneColor);
    PutColor(block, 4, s.mFogColor);
    block[8] = s.mShadowColor.r;
    block[9] = s.mShadowColor.g;
    block[10] = s.mShadowColor.b;
    block[11] = -1.0f;
    block[12] = s.mFogNear;
    // Fog from 10 to 110 gives 0.01 per unit of distance. Equal or reversed distances hit the
    // floor and give a factor of about 1e6, in effect a hard edge.
    block[13] = 1.0f / std::max(s.mFogFar - s.mFogNear, 1e-6f);
    block[14] = s.mbHDR ? 6.0f : 1.0f;
}

void FillShadowBlock(float* block, const ShadowSettings& s) {
    const Matrix4& v = s.mCameraView;
    const Matrix4 m = Matrix4::Multiply(v.Inverse(), s.mLightMatrix);
    for (int32_t row = 0; row < 4; ++row) Put4(block, 8 + 4 * row, m[row][0], m[row][1], m[row][2], m[row][3]);
    const Vector3& d = s.mLightDirection;
    // Rotates the light direction into view space. Row 3 of the view matrix is left out because a
    // direction must not pick up the translation; the result is then negated to point against the
    // light's travel.
    auto column = [&](int32_t c) { return d.x * v[0][c] + d.y * v[1][c] + d.z * v[2][c]; };
    Put4(block, 0, -column(0), -column(1), -column(2), 0.0f);
    const float intensity = GetEffectQualityLevel() == 1 ? s.mLightIntensity * 0.5f : s.mLightIntensity;
    Put4(block, 4, 1.0f / s.mMapEdge, 0.0f, 0.0f, intensity);
    constexpr float kPi = 3.14159265358979f;
    // Four sample offsets, a quarter turn apart with growing radius. Before the division by 1024
    // they come to about (0, 0.375), (-0.75, 0), (0, -1.125) and (1.5, 0).
    for (int32_t k = 0; k < 4; ++k) {
        const float a = float(k) * kPi * 0.5f;
        const float r = 0.375f * float(k + 1);
        block[24 + 2 * k] = -std::sin(a) * r / 1024.0f;
        block[25 + 2 * k] = std::cos(a) * r / 1024.0f;
    }
    std::fill(block + 32, block + 40, 0.0f);
    Put4(block, 40, s.mTextureMatrixRow[0], s.mTextureMatrixRow[1], s.mTextureMatrixRow[2], s.mTextureMatrixRow[3]);
    block[44] = s.mTextureMatrixPair[0];
    block[45] = s.mTextureMatrixPair[1];
    block[46] = s.mMapOffset[0];
    block[47] = s.mMapOffset[1];
    block[48] = s.mMapSize[0];
    block[49] = s.mMapSize[1];
    block[50] = block[51] = 0.0f;
}

void FillPostBlock(float* block, const PostSettings& s) {
    const float w = float(s.mTargetWidth);
    const float h = float(s.mTargetHeight);
    const float f = 1.0f / std::max(s.mCameraFarClip, 1e-6f);
    // These are multiples of one pixel's share of the target, so half a pixel on a 1000-wide
    // target is 0.0005. Width and height divide directly and must not be zero.
    Put4(block, 0, -0.5f / w, -0.5f / h, 0.5f / w, 0.5f / h);
    Put4(block, 4, -2.0f / w, -2.0f / h, 2.0f / w, 2.0f / h);
    Put4(block, 8, 8.0f / w, 8.0f / h, -4.0f / w, -4.0f / h);
    Put4(block, 12, 1.0f, -1.0f, 0.25f, -0.25f);

    // A white point equal to the black point would divide by zero.
    const float t1 = s.mNearCurve[0];
    const float t2 = s.mNearCurve[1];
    const float span = AwayFromZero(t1 - t2);
    if (s.mTonemapPivot > 0.01f) {
        const float k = 1.0f / std::max(s.mTonemapPivot, 0.01f);
        const float scale = (k + t1) / span;
        // As scale * x + offset, the first two floats send t2 to 0 and t1 to k + t1. With t1 = 1,
        // t2 = 0 and a pivot of 0.5, k is 2, the scale 3 and the offset 0.
        Put4(block, 16, scale, k + t1 - scale * t1, 0.0f, k);
    } else {
        const float m = 1.0f / span;
        // Here the scale sits in the last float and the offset fills the first three, sending t2
        // to 0 and t1 to 1. With t1 = 1 and t2 = 0.2 that is 1.25 and -0.25.
        Put4(block, 16, -m * t2, -m * t2, -m * t2, m);
    }
    PutCurve(block, 20, 24, 36, BuildCurve(s.mNearCurve));
    PutCurve(block, 28, 32, 37, BuildCurve(s.mFarCurve));

    block[38] = s.mBloomThreshold;
    block[39] = s.mBloomIntensity;
    // The scale and offset pair maps the black point to 0 and the white point to 1: for 0.1 and
    // 0.9 it holds 1.25 and -0.125.
    const float levelScalar = 1.0f / AwayFromZero(s.mLevelsWhitePoint - s.mLevelsBlackPoint);
    block[40] = levelScalar;
    block[41] = -s.mLevelsBlackPoint * levelScalar;
    block[42] = 1.0f / std::max(s.mLevelsIntensity, 0.01f);
    block[43] = s.mScreenSpaceDepthOffset;

    // The ramps carry the far clip because the depth limits below are fractions of it. With a far
    // clip of 1000 and a falloff of 50 the ramp is 20, so a depth difference of 0.05 gives 1.
    float nearRamp = s.mCameraFarClip / std::max(s.mDofNearFalloff, 1e-6f);
    float farRamp = s.mCameraFarClip / std::max(s.mDofFarFalloff, 1e-6f);
    if (s.mbScaleByFocus) {
        const float focus = std::max(s.mFocusDistance, 0.001f);
        nearRamp /= focus;
        farRamp /= focus;
    }
    block[44] = (s.mDofNear + s.mDofNearOffset) * f;
    block[45] = (s.mDofFar + s.mDofFarOffset) * f;
    block[46] = nearRamp;
    block[47] = farRamp;
    block[48] = s.mDofNearMax;
    block[49] = s.mDofFarMax;
    block[50] = s.mDofVignetteMax;
    block[51] = 0.0f;

    PutColor(block, 52, s.mVignetteTint);
    block[56] = s.mVignetteStart;
    // Stored as a width, not a reciprocal like the radial blur range below; an end before the
    // start becomes 0.
    block[57] = std::max(s.mVignetteEnd - s.mVignetteStart, 0.0f);
    block[58] = s.mVignetteFalloff;
    block[59] = 0.0f;

    PutColor(block, 60, s.mRadialBlurTint);
    block[64] = s.mRadialBlurInner;
    block[65] = 1.0f / std::max(s.mRadialBlurOuter - s.mRadialBlurInner, 1e-6f);
    block[66] = s.mRadialBlurIntensity;
    block[67] = s.mRadialBlurScale;
    // Gives 1 for a frame of 1/60 second and 0.5 for 1/30; the floor covers a zero time step.
    block[68] = 1.0f / std::max(s.mFrameTime * 60.0f, 1e-6f);
    block[69] = s.mMotionBlurIntensity;
    block[70] = s.mScreenSpaceDepthScale;
    block[71] = 0.0f;
}

void FillBrushBlock(float* block, const BrushSettings& s) {
    const float tanH = 2.0f * std::tan(s.mFovX * 0.5f);
    const float tanV = 2.0f * std::tan(s.mFovY * 0.5f);
    const float far = s.mCameraFarClip;
    block[0] = s.mNearDetail * 10.0f;
    block[1] = s.mFarDetail * 10.0f;
    block[2] = s.mFarPlane / std::max(far, 1e-6f);
    // Reads back the float written just before, so these two lines must keep their order.
    block[3] = 1.0f / std::max(block[2], 1e-6f);
    block[4] = s.mOutlineThreshold * 0.1f;
    block[5] = s.mOutlineColorThreshold;
    block[6] = s.mOutlineFalloff;
    block[7] = s.mNearOutlineScale;
    block[8] = s.mNearScale;
    block[9] = s.mFarScale;
    float ramp = far / std::max(s.mFarPlaneFalloff, 1e-6f);
    if (s.mbScaleByFocus) ramp /= std::max(s.mFocusDistance, 0.001f);
    block[10] = ramp;
    block[11] = s.mFarPlaneMaxScale;
    // 320 x 0.00125; a camera without depth or field of view would divide by zero here.
    constexpr float kFilter = 0.4f;
    // With the fields of view in radians, tanH * far is the full width of the view at the far clip
    // distance, and tanV * far its height.
    block[12] = kFilter / AwayFromZero(tanH * far);
    block[13] = kFilter / AwayFromZero(tanV * far);
    block[14] = 320.0f / float(s.mTargetWidth);
    block[15] = 320.0f / float(s.mTargetHeight);
    block[16] = s.mOutlineSize * 2.0f;
    block[17] = s.mFarScaleBoost * 5.0f;
    block[18] = block[19] = 0.0f;
}

// Stores the matrix transposed and drops its fourth column, which loses nothing as long as that
// column is 0, 0, 0, 1. Row 3 lands in the last float of each group, so m[3][0] goes to out[3].
// Slot 2 starts at float 24.
void PackBoneMatrix(float* palette, int32_t slot, const Matrix4& m) {
    float* out = palette + 12 * slot;
    for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 4; ++row) out[4 * column + row] = m[row][column];
}

// The palette needs 12 * count floats and the listed indices must be valid for the matrix array. A
// repeated index simply copies its matrix again.
void PackBoneMatrices(float* palette, const Matrix4* matrices, const int32_t* indices, int32_t count) {
    for (int32_t i = 0; i < count; ++i) PackBoneMatrix(palette, i, matrices[indices[i]]);
}

void PackBoneMatricesInOrder(float* palette, const Matrix4* matrices, int32_t count) {
    for (int32_t i = 0; i < count; ++i) PackBoneMatrix(palette, i, matrices[i]);
}

// Writes 768 floats whatever palette is in use, so a buffer sized for kBonePaletteSizeLow is too
// small.
void FillIdentityBones(float* palette) {
    static const Matrix4 kIdentity;
    for (int32_t slot = 0; slot < kBonePaletteSize; ++slot) PackBoneMatrix(palette, slot, kIdentity);
}

float* AllocFrameFloats(LinearHeap& heap, int32_t count) {
    // Tested before the cast, which would turn -1 into a request for billions of floats.
    if (count < 0) return nullptr;
    return static_cast<float*>(heap.Alloc(uint32_t(count) * sizeof(float), 4));
}

// Row and entry flatten to 5 * row + entry, so row 2, entry 3 is 13 past the first texture type.
// Bits are added and none cleared, so marks already in the set remain.
void MarkSamplerParameters(const SamplerBindingTable& table, RxEffectParameterTypeSet& set) {
    for (int32_t row = 0; row < 9; ++row)
        for (int32_t entry = 0; entry < 5; ++entry)
            if (table[row][entry].mpTexture)
                set.Set(RxEffectParameterType(eEffectParameter_FirstTexture + 5 * row + entry));
}
