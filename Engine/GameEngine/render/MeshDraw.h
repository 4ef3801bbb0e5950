#pragma once

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/NumericRoutines.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/TextureTransform.h"

#include <cstdint>

class LinearHeap;
class RxEffect;
class RxEffectParameterGroup;
class SkeletonInstance;

// The decisions of a mesh draw that do not need the device: which views see an object, how each triangle
// set blends, culls, tests depth and stencil, which effect features it asks for, and which items it puts
// into which pass of a view with which key. The mesh object gathers its values into the inputs below; the
// functions answer plain values, so that each rule can be checked on its own.

// The nine effects of a triangle set, by what they draw.
enum MeshDrawKind : int32_t {
    eMeshDraw_Main = 0,
    eMeshDraw_PreZ = 1,
    eMeshDraw_GBuffer = 2,
    eMeshDraw_Outline = 3,
    eMeshDraw_OutlineGBuffer = 4,
    eMeshDraw_ShadowMap = 5,
    eMeshDraw_Glow = 6,
    eMeshDraw_Subsurface = 7,
    eMeshDraw_Velocity = 8,
    eMeshDraw_KindCount = 9,
};

// Pass indices of a view's pass table.
enum MeshDrawPass : int32_t {
    eMeshPass_Depth = 0,
    eMeshPass_Mask = 1,
    eMeshPass_Subsurface = 2,
    eMeshPass_MainShadowed = 3,
    eMeshPass_Main = 4,
    eMeshPass_Glow = 6,
    eMeshPass_Velocity = 7,
    eMeshPass_ShadowMap = 8,
};

// Change bits of a mesh object's pending mask and its triangle sets.
enum : uint32_t {
    eMeshChange_Transform = 0x1,
    eMeshChange_Material = 0x2,
    eMeshChange_Textures = 0x4,
    eMeshChange_Lights = 0x8,
    eMeshChange_RenderState = 0x10,
    eMeshChange_Effects = 0x20,
    eMeshChange_LightGroups = 0x40,
    eMeshChange_LightProbe = 0x80,
};

// ---- Views -------------------------------------------------------------------------------------------------

// Outside when the sphere (radius times scale) lies wholly behind one plane, or else when no corner of the
// box is in front of some plane. Planes are in the object's space.
bool IsMeshOutsideFrustum(const FrustumPlanes& planes, const Sphere& sphere, float scale, const BoundingBox& box);
// The sphere rule alone (triangle sets).
bool IsSphereOutsideFrustum(const FrustumPlanes& planes, const Sphere& sphere, float scale);
// Distance in front of a camera of a world point, from the camera's view matrix.
float ViewDepthOf(const Matrix4& view, const Vector3& point);

// What the object brings to the visit of its attached views.
struct MeshViewObject {
    bool mbCulling = true;
    Sphere mLocalSphere;
    float mMaxScale = 1.0f;
    BoundingBox mLocalBox;
    Matrix4 mCullingMatrix; // object to world
    Vector3 mWorldCenter;
    uint32_t mVariance = 0; // view-independent bits
    bool mbFogOn = false;
    float mFogNear = 0.0f;
};

// One attached view as the visit sees it: planes in world space.
struct MeshViewSource {
    const void* mpCamera = nullptr;
    FrustumPlanes mPlanes;
    Matrix4 mViewMatrix;
    int32_t mKind = 0; // 0 main
    bool mbCulling = true;
};

// A view that sees the object.
struct MeshViewRecord {
    int32_t mSource = 0; // index into the visited views
    FrustumPlanes mPlanes; // in object space; made only when culled
    float mDepth = 0.0f;
    uint32_t mVariance = 0;
    bool mbCulled = false;
};

struct MeshViewSummary {
    int32_t mCount = 0;
    // The main view nearest the object's centre, also when it does not see the object: texture detail.
    const void* mpNearestMainCamera = nullptr;
    float mNearestMainDepth = 3.4028235e38f;
    bool mbAllKind1 = true;
    int32_t mMainRecord = -1;
};

// Visits the views in order; records (room for count) get the views that see the object.
void CollectMeshViews(const MeshViewObject& object, const MeshViewSource* views, int32_t count,
                      MeshViewRecord* records, MeshViewSummary& summary);
// The object's own fog block: only when its override differs from the scene in switch or distances.
bool NeedsOwnFogBlock(bool overrideOn, bool fogOn, float fogNear, float fogFar, bool sceneOn, float sceneNear,
                      float sceneFar);

// The motion-blur decision of one draw; lives in the object between draws.
struct MeshMotionBlur {
    static constexpr int32_t kHoldFrames = 40;

    // What the main view's camera reports this draw.
    struct CameraInput {
        const void* mpCamera = nullptr;
        bool mbBlurEnabled = false;
        bool mbMoveThreshold = false;
        float mMoveThreshold = 0.0f;
        Vector3 mPosition, mPreviousPosition;
        bool mbRotationThreshold = false;
        float mRotationThresholdDegrees = 0.0f;
        Vector3 mForward = Vector3(0.0f, 0.0f, 1.0f), mPreviousForward = Vector3(0.0f, 0.0f, 1.0f);
    };

    // A turn of the forward direction by more than the threshold is a cut, like a jump or another camera.
    bool IsCut(const CameraInput& camera) const;
    // Velocity items this draw? applies = a main view with the velocity pass and blur enabled on the object.
    bool Decide(bool applies, const CameraInput* camera);
    // The end of a draw: the main view's camera (null without one) is the one the next draw compares with.
    void EndDraw(const void* mainCamera) {
        if (mainCamera) mpCamera = mainCamera;
    }

    const void* mpCamera = nullptr;
    int32_t mHoldFrames = 0;
};

// ---- Triangle sets ----------------------------------------------------------------------------------------

// What decides how a triangle set blends and writes depth: the set, its slot-0 texture instance and the
// object.
struct TriangleSetDrawInputs {
    uint32_t mSetFlags = 0;
    int32_t mSetAlphaMode = 0;
    float mSetGlow = 0.0f;
    // The texture instance's overrides; negative when unset.
    int32_t mTextureAlphaMode = -1;
    float mTextureAlphaRef = -1.0f;
    float mTextureGlow = -1.0f;
    float mTextureRenderScale = 1.0f;
    // The slot-0 texture itself: its alpha mode, when it is loaded.
    bool mbTextureLoaded = false;
    int32_t mTextureFileAlphaMode = 0;
    // The object.
    float mAlphaMultiply = 1.0f;
    float mAlphaStreamValue = 1.0f;
    bool mbConstantAlpha = false;
    bool mbForceAsAlpha = false;
    bool mbZ3DAlpha = false;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZTest = true;
    int32_t mZFunc = 4;
    Vector3 mCombinedScale = Vector3(1.0f, 1.0f, 1.0f);
    float mSortedAlphaRef = 0.5f;
    int32_t mMaskWrite = 1;
    int32_t mMaskTest = 1;
    uint32_t mFeatureMask = 0;
};

struct TriangleSetDrawState {
    int32_t mBlend = 0;
    // Decided before an opaque texture lowers the blend to Normal, and kept then.
    bool mbBlended = false;
    bool mb3DAlpha = false;
    bool mbAlphaDepthWrite = false;
    bool mbTranslucent = false;
    bool mbMirrored = false;
    bool mbMaskWrite = false;
    bool mbMaskTest = false;
    bool mbGlow = false;
    float mConstantAlpha = 1.0f;
    float mAlphaRef = 0.5f;
    float mGlowIntensity = 0.0f;
};

TriangleSetDrawState ResolveTriangleSetDraw(const TriangleSetDrawInputs& in);
bool IsAlphaTestedBlendMode(int32_t blend);
// The packed state every item of the set starts from.
RxRenderStateBlock BuildTriangleSetRenderState(const TriangleSetDrawInputs& in, const TriangleSetDrawState& state);
// 0 opaque, 1 alpha tested, 2 blended.
uint32_t TriangleSetSortClass(const TriangleSetDrawState& state);
// The gradient cutoff of a toon set without its own gradient: one step of toonShades, nudged; no steps
// gives 0 (the division would be infinite).
float ToonGradientCutoff(int32_t toonShades);

// What the effect features of a triangle set depend on; slots are bits (1 << slot) of mSlots.
struct TriangleSetFeatureInputs {
    uint32_t mSetFlags = 0;
    uint32_t mSlots = 0;
    int32_t mToonShades = 0;
    float mSetGlow = 0.0f;
    float mTextureGlow = -1.0f;
    int32_t mUVGenMode = 0;
    float mReflectivity = 0.0f;
    float mSubsurfaceRadius = 0.0f;
    bool mbBrush = false;
    bool mbBakedVertexLight = false; // the object bakes and the mesh instance has the buffer
    bool mbDeformable = false;
    bool mbHasPalette = false; // bone or local-transform palette
    bool mbNormalMaps = false; // render feature "normalmap"
    bool mbReflection = false; // object and scene reflection both on
    bool mbColorEffects = false; // object and scene colour effects both on
};
uint32_t SelectTriangleSetFeatures(const TriangleSetFeatureInputs& in);
// The effect type of a draw kind; eEffectType_None for none.
int32_t TriangleSetEffectType(int32_t kind, uint32_t setFlags, int32_t blend, uint32_t features, int32_t quality);

// One item a triangle set puts into one view.
struct MeshDrawItem {
    int32_t mPass = 0;
    int32_t mKind = 0;
    uint32_t mVariance = 0;
    uint64_t mKey = 0;
    RxEffect* mpEffect = nullptr;
    RxRenderStateBlock mState;
};

// The view as the items see it.
struct MeshDrawView {
    uint32_t mPassMask = 0;
    bool mbMain = false;
    float mDepth = 0.0f;
    uint32_t mVariance = 0;
};

struct TriangleSetItemInputs {
    const TriangleSetDrawState* mpState = nullptr;
    RxRenderStateBlock mRenderState;
    uint32_t mSetFlags = 0;
    uint32_t mFeatureMask = 0;
    uint32_t mBlendVariance = 0;
    uint32_t mLightVariance = 0;
    uint32_t mAllowedVariance = 0xFFFFFFFFu;
    int32_t mShadowMapIndex = 0;
    int32_t mRenderLayer = 0;
    int32_t mDrawOrder = 0;
    int32_t mMaskWriteValue = 1;
    int32_t mMaskTestValue = 1;
    int32_t mQualityLevel = 0;
    uint32_t mVertexArrayId = 0;
    bool mbZWrite = true;
    bool mbColorWrite = true;
    bool mbCastShadows = false;
    bool mbReceiveShadowsDecal = false;
    bool mbBrush = false;
    bool mbPreDepth = false;
    bool mbVelocity = false;
};

// The effect of a kind for a variance; null leaves the item for the render list to skip.
using MeshEffectLookup = RxEffect* (*)(void* context, int32_t kind, uint32_t variance);

// Fills out (room for kMaxItems) in the order the items go in; answers the count.
constexpr int32_t kMeshMaxItemsPerView = 10;
int32_t PlanTriangleSetItems(const TriangleSetItemInputs& in, const MeshDrawView& view, MeshEffectLookup lookup,
                             void* context, MeshDrawItem* out);

// ---- Texture block ----------------------------------------------------------------------------------------

// What a triangle set's "BufferTexture" block holds: the diffuse and detail transforms, the light map's and
// static shadow map's offset and scale, the mesh's scaled-UV scale and the diffuse texture's size in texels.
struct TriangleSetTextureBlock {
    static constexpr int32_t kFloatCount = 24;

    TextureTransform2D mDiffuse;
    TextureTransform2D mDetail;
    Vector2 mLightMapOffset = Vector2(0.0f, 0.0f);
    Vector2 mLightMapScale = Vector2(1.0f, 1.0f);
    Vector2 mShadowMapOffset = Vector2(0.0f, 0.0f);
    Vector2 mShadowMapScale = Vector2(1.0f, 1.0f);
    Vector2 mScaledUVScale = Vector2(1.0f, 1.0f);
    Vector2 mDiffuseSize = Vector2(0.0f, 0.0f);
};
// The block's 24 floats. The two transforms share the middle register for their moves, so that a block of
// defaults reads as two identities: sTextureMatrix0 = diffuse (m00, m01, m10, m11), sTextureMatrix1 = (diffuse
// tu, tv, detail tu, tv), sTextureMatrix2 = detail (m00, m01, m10, m11).
void WriteTriangleSetTextureBlock(float* out, const TriangleSetTextureBlock& block);

// ---- Camera facing ----------------------------------------------------------------------------------------

// The world matrix of a camera-facing object for a camera turned by `camera`: the object's scale along its
// own axes, then the turn its facing type asks for (0: fully toward the camera; 1: about the world's up axis
// only; 2: about the up axis of the object's own turn `object`; any other type as 0), then its position.
Matrix4 CameraFacingWorldMatrix(int32_t type, const Quaternion& camera, const Quaternion& object, const Vector3& scale,
                                const Vector3& position);

// ---- Skinning ---------------------------------------------------------------------------------------------

// One bone's rows: the first three columns of its pose matrix as three rows of four floats.
constexpr int32_t kSkinningFloatsPerBone = 12;
// Writes count bones' rows (bones index the pose). A bone index the pose does not have gets identity rows,
// so a mesh made for a larger skeleton draws unbent there instead of reading past the pose.
void WriteSkinningRows(const Matrix4* pose, int32_t poseCount, const uint16_t* bones, int32_t count, float* rows);

// What the whole object hands to the draw of each of its mesh instances.
class RenderTargetTable;

struct MeshDrawContext {
    int32_t mShadowMapIndex = -1;
    bool mbVelocity = false;
    bool mbBrush = false;
    bool mbPreDepth = false;
    // False when the skeleton's pose found no room this frame: skinned sets are skipped, the rest drawn.
    bool mbPoseReady = true;
    // The skeleton the skinned sets bend with; null draws them without bone blocks.
    SkeletonInstance* mpSkeleton = nullptr;
    // The frame's heap and the object's blocks of this draw (two light blocks per light group instance: for
    // the sets with a light map, then for the others); without a heap the items carry only the pass's
    // parameters.
    LinearHeap* mpHeap = nullptr;
    // The serial of the view whose heap mpHeap is: groups made for it may be shared by the draws of that frame.
    uint64_t mHeapView = 0;
    RxEffectParameterGroup* mpObjectGroup = nullptr;
    RxEffectParameterGroup* const* mpLightGroups = nullptr;
    int32_t mLightGroupCount = 0;
    // By view record: the object's own block of that view (its own fog), pushed last; null entries for none.
    RxEffectParameterGroup* const* mpViewGroups = nullptr;
    // The frame's target table: a draw that reads a render texture's target holds a use of it.
    RenderTargetTable* mpTargetTable = nullptr;
};
