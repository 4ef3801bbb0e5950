#pragma once

#include "GameEngine/core/JobGroup.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/FrameJobBatch.h"
#include "GameEngine/render/RxRenderStateBlock.h"

#include <cstdint>

class Camera;
class LightInstance;
class LinearHeap;
class RenderObjectInterface;
class RenderPass;
class RenderScene;
class RenderTargetContext;
class RenderView;
class RxTexture;
class Scene;
class ShadowAtlas;
class ShadowGridContext;
class ShadowGridResult;
class ShadowReceiverGrid;

// Where a shadow map lies: a render target and the map's rectangle in it as fractions of 1024 texels
// (0, 0, 1, 1 for a target of its own). Id -1 when the map has no place.
struct ShadowMapTarget {
    int32_t mId = -1;
    float mUOffset = 0.0f;
    float mVOffset = 0.0f;
    float mUScale = 0.0f;
    float mVScale = 0.0f;
};

// One shadow map (a cascade of a directional light or the map of one caster) or one gobo projection of a
// frame, in the frame heap. The apply effect is kept as its effect type; the apply resolves the binary.
struct ShadowRecord {
    ShadowRecord* mpPrev = nullptr;
    ShadowRecord* mpNext = nullptr;
    int32_t mEffectType = -1;
    RenderView* mpShadowMapView = nullptr;
    RenderPass* mpApplyPass = nullptr;
    ShadowMapTarget mMapTarget;
    RxRenderStateBlock mApplyState = RxRenderStateBlock::sDefault;
    RxTexture* mpGoboTexture = nullptr;
    Matrix4 mShadowMatrix;
    Vector3 mLightDirection;
    int32_t mMapSize = 0;
    float mShadowDistance = -1.0f;
    LightInstance* mpLight = nullptr;
    ShadowGridResult* mpGridResult = nullptr;
    float mNear = 0.0f;
    float mFar = 0.0f;
    bool mbClearCascadeStencil = false;
    // The depth range the apply draw is limited to (a cascade's range when the device tests depth bounds);
    // the shadow-map pass itself always keeps 0 to 1.
    float mBoundsStart = 0.0f;
    float mBoundsEnd = 1.0f;
};

// The work of one caster of a shadow-map light: its world box and the result its tiles go into.
struct ShadowCasterJob {
    Vector3 mCenter;
    Vector3 mCorners[8];
    ShadowGridResult* mpGridResult = nullptr;
    JobGroup* mpJobs = nullptr;
    ShadowCasterJob* mpNext = nullptr;
};

// The work of one gobo light: the light's world frame and full cone angle (radians).
struct GoboJob {
    Quaternion mRotation;
    Vector3 mPosition;
    float mConeAngle = 0.0f;
    ShadowGridResult* mpGridResult = nullptr;
    JobGroup* mpJobs = nullptr;
    GoboJob* mpNext = nullptr;
};

// A caster as the builders use it: the object the shadow-map views draw, and its world box (centre and the
// eight corners in mesh order: min x first, then max x; each half (min y, min z), (min y, max z),
// (max y, max z), (max y, min z)).
struct ShadowCaster {
    RenderObjectInterface* mpObject = nullptr;
    Vector3 mCenter;
    Vector3 mCorners[8];
};

struct ShadowCasterList {
    ShadowCaster* mpCasters = nullptr;
    int32_t mCount = 0;
};

// What the device and the settings decide for the shadow build; read once per frame.
struct ShadowBuildOptions {
    // 0 high (dedicated map targets, 1024 texels), 1 low (atlas pages, 512 texels).
    int32_t mQualityLevel = 0;
    bool mbDepthTextures = true;
    bool mbDepthBounds = false;
    bool mbReversedDepth = false;
    // The "shadowshq" feature: the high-quality apply effect.
    bool mbHighQualityEffect = false;
    float mMinimumBias = 0.0f;

    static ShadowBuildOptions FromDevice();
};

// The shadow state of one frame build. The frame build zero-fills it; the shadow build fills the building
// fields and appends records and jobs; the apply consumes the records after waiting for the jobs.
struct ShadowContext {
    RenderView* mpView = nullptr;
    RenderPass* mpOcclusionClearPass = nullptr;
    ShadowGridContext* mpGrid = nullptr;
    ShadowAtlas* mpAtlas = nullptr;
    int32_t mRecordCount = 0;
    ShadowRecord* mpFirstRecord = nullptr;
    ShadowRecord* mpLastRecord = nullptr;
    JobGroup mJobs;

    // Set before the builders run.
    LinearHeap* mpHeap = nullptr;
    Camera* mpCamera = nullptr;
    RenderScene* mpRenderScene = nullptr;
    RenderTargetContext* mpTargets = nullptr;
    ShadowBuildOptions mOptions;
    // Enters a light's receivers into its grid (the frame build walks the scene's meshes); without one the
    // grids stay empty.
    void (*mpReceiverSource)(void* user, ShadowReceiverGrid& grid, LightInstance& light) = nullptr;
    void* mpReceiverUser = nullptr;

    // Jobs made by the builders, in the order made; counted on mJobs only when they are handed to a pool.
    int32_t mCasterJobCount = 0;
    ShadowCasterJob* mpFirstCasterJob = nullptr;
    ShadowCasterJob* mpLastCasterJob = nullptr;
    int32_t mGoboJobCount = 0;
    GoboJob* mpFirstGoboJob = nullptr;
    GoboJob* mpLastGoboJob = nullptr;
    // Linked into the frame's job batch once jobs were handed out: its join waits for them.
    FrameJobCallback mWaitCallback;

    void AppendRecord(ShadowRecord* record);
    void AppendJob(ShadowCasterJob* job);
    void AppendJob(GoboJob* job);
};
