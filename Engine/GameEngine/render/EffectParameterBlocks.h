#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/RxEffectParameters.h"

#include <cstdint>

class LinearHeap;

// The constant blocks the scene renderer computes on the main thread: "BufferScene", "BufferShadow",
// "BufferPost", "BufferBrush" and the bone palettes. Each writes the float layout the effects read.
constexpr int32_t kSceneBlockFloats = 16;
constexpr int32_t kShadowBlockFloats = 52;
constexpr int32_t kPostBlockFloats = 72;
constexpr int32_t kBrushBlockFloats = 20;
constexpr int32_t kBonePaletteSize = 64;
constexpr int32_t kBonePaletteSizeLow = 28;

struct SceneShadingSettings {
    Color mFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    Color mColorPlaneColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    Color mShadowColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mFogNear = 0.0f;
    float mFogFar = 0.0f;
    bool mbHDR = false;
};

struct ShadowSettings {
    // The view matrix of the camera the shadow is applied for.
    Matrix4 mCameraView;
    Matrix4 mLightMatrix;
    float mTextureMatrixRow[4] = {};
    float mTextureMatrixPair[2] = {};
    Vector3 mLightDirection;
    float mMapOffset[2] = {};
    float mMapSize[2] = {};
    float mLightIntensity = 1.0f;
    float mMapEdge = 1.0f;
};

struct PostSettings {
    float mScreenSpaceDepthScale = 1.0f;
    float mScreenSpaceDepthOffset = 0.0f;
    float mLevelsWhitePoint = 1.0f;
    float mLevelsBlackPoint = 0.0f;
    float mLevelsIntensity = 1.0f;
    float mTonemapPivot = 0.0f;
    // White point, black point, pivot, shoulder and toe intensity; the first two are t1 and t2.
    float mNearCurve[5] = {1.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    float mFarCurve[5] = {1.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    float mBloomThreshold = 0.0f;
    float mBloomIntensity = 0.0f;
    float mDofNear = 0.0f;
    float mDofFar = 0.0f;
    float mDofNearOffset = 0.0f;
    float mDofFarOffset = 0.0f;
    float mDofNearFalloff = 0.0f;
    float mDofFarFalloff = 0.0f;
    float mDofNearMax = 0.0f;
    float mDofFarMax = 0.0f;
    float mDofVignetteMax = 0.0f;
    Color mVignetteTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mVignetteFalloff = 0.0f;
    float mVignetteStart = 0.0f;
    float mVignetteEnd = 0.0f;
    Color mRadialBlurTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mRadialBlurInner = 0.0f;
    float mRadialBlurOuter = 0.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurScale = 0.0f;
    float mCameraFarClip = 1.0f;
    float mFocusDistance = 0.0f;
    int32_t mTargetWidth = 1;
    int32_t mTargetHeight = 1;
    bool mbScaleByFocus = false;
    float mMotionBlurIntensity = 0.0f;
    // The engine's time step of the frame.
    float mFrameTime = 0.0f;
};

struct BrushSettings {
    float mOutlineSize = 0.0f;
    float mOutlineThreshold = 0.0f;
    float mOutlineColorThreshold = 0.0f;
    float mOutlineFalloff = 0.0f;
    float mNearOutlineScale = 0.0f;
    float mFarPlane = 0.0f;
    float mFarPlaneFalloff = 0.0f;
    float mNearScale = 0.0f;
    float mNearDetail = 0.0f;
    float mFarScale = 0.0f;
    float mFarDetail = 0.0f;
    float mFarPlaneMaxScale = 0.0f;
    float mFarScaleBoost = 0.0f;
    float mCameraFarClip = 1.0f;
    float mFocusDistance = 0.0f;
    float mFovX = 1.0f;
    float mFovY = 1.0f;
    int32_t mTargetWidth = 1;
    int32_t mTargetHeight = 1;
    bool mbScaleByFocus = false;
};

void FillSceneBlock(float* block, const SceneShadingSettings& settings);
// The light's intensity is halved at quality level 1.
void FillShadowBlock(float* block, const ShadowSettings& settings);
void FillPostBlock(float* block, const PostSettings& settings);
void FillBrushBlock(float* block, const BrushSettings& settings);

// Bone palettes: each matrix as three float4 rows holding its first three columns.
constexpr int32_t BonePaletteFloats(int32_t count) { return 12 * count; }
void PackBoneMatrix(float* palette, int32_t slot, const Matrix4& m);
// The matrices named by the index list, in list order.
void PackBoneMatrices(float* palette, const Matrix4* matrices, const int32_t* indices, int32_t count);
void PackBoneMatricesInOrder(float* palette, const Matrix4* matrices, int32_t count);
// All 64 slots the identity.
void FillIdentityBones(float* palette);
// count floats from the frame heap, or null.
float* AllocFrameFloats(LinearHeap& heap, int32_t count);

// The textures of one draw: 9 rows of 5 samplers (parameter types 14..58).
struct SamplerBinding {
    const void* mpTexture = nullptr;
    uint32_t mWord = 0;
};
using SamplerBindingTable = SamplerBinding[9][5];
// Sets the parameter type of every sampler that holds a texture.
void MarkSamplerParameters(const SamplerBindingTable& table, RxEffectParameterTypeSet& set);
