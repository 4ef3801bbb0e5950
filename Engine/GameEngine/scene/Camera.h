#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/sound/SoundEventName.h"
#include "GameEngine/sound/SoundReverbDefinition.h"

#include <cstdint>

struct MetaClassDescription;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

// One plane of a view frustum: a point p is inside when Dot(mNormal, p) + mD >= 0.
struct CameraPlane {
    Vector3 mNormal;
    float mD = 0.0f;

    float Distance(const Vector3& p) const { return Dot(mNormal, p) + mD; }
};

// The six world-space planes of a camera's view, in the order near, the two horizontal sides, the two
// vertical sides, far.
struct CameraFrustum {
    enum { eNear = 0, eLeft = 1, eRight = 2, eBottom = 3, eTop = 4, eFar = 5, eCount = 6 };
    CameraPlane mPlanes[eCount];
};

// The viewpoint of a scene, or a renderer's one-frame view.
//
// A camera looks along its local +Z with +Y up; its matrices are right-handed in row-vector convention
// (p' = p M). Screen positions run 0 to 1 across the render area with y downward; since the view mirrors x,
// the camera's local +X lies on the left of the screen. Matrices and planes are rebuilt lazily behind four
// stale flags, so a camera that does not move costs a flag test per query.
//
// Optics out of range are answered with finite results rather than infinities: the vertical angle is kept
// inside (0, pi), an unusable aspect ratio counts as 1, and a depth range of zero width or a render area of
// no size gives the fixed answers documented on each operation.
//
// Every camera stands on one process-wide list (InvalidateAll). Main thread only.
class Camera : public WeakPointerID, public ListNode<Camera> {
public:
    // The smallest vertical angle (radians) a projection is built with; the largest is pi minus it.
    static constexpr float kMinViewAngle = 1e-4f;
    // A world position exactly in the camera's plane is projected with this depth.
    static constexpr float kPlaneDepth = -0.000001f;
    // Field of view units to vertical radians: 3/4 of a degree, so a field of view of 60 is 45 degrees.
    static constexpr float kFieldOfViewToRadians = 0.013089970f;

    Camera();
    ~Camera() override;
    // A copy takes every value and joins the global list on its own.
    Camera(const Camera& other);

    // --- described state ---------------------------------------------------------------------------
    Ptr<Agent> mpAgent;
    float mHFOV = -1.0f;
    float mHFOVScale = 1.0f;
    float mNearClip = -1.0f;
    float mFarClip = -1.0f;
    float mDOFNear = 2.0f;
    float mDOFFar = 4.0f;
    float mDOFNearRamp = 1.0f;
    float mDOFFarRamp = 4.0f;
    bool mbDOFEnabled = false;
    bool mFXColorActive = false;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 1.0f;
    float mFXLevelsIntensity = 1.0f;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    float mFXRadialBlurIntensity = 1.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 1.0f;

    // --- the camera module's properties ---------------------------------------------------------------
    // The camera keys with their defaults, in a fixed order.
    static void AddModuleDefaults(PropertySet& set);
    // The camera's builder of the module-defaults pass: "module_camera.prop" in the location holds at least
    // those keys (values already there are kept).
    static bool CreateModuleProps(ResourceConcreteLocation* location);

    // --- binding --------------------------------------------------------------------------------------------
    // Binds the camera to the node it follows, the property set whose camera keys drive it (one callback
    // per key, owned by the camera, each called once with the key's current value) and the scene it shows.
    // A camera bound again first lets go of its previous set. "Audio Reverb Override" is bound only when
    // the set (with its parents) holds it. The set must outlive the camera or be unbound first.
    void Bind(Node* node, PropertySet* properties, Scene* scene);
    Node* GetNode() const { return mpNode; }
    // The camera module's hook: a camera for the agent, bound to its node, its own property set and its
    // scene, attached to the node under the empty name. Null when it cannot be made or the agent has no
    // node.
    static Camera* AttachToAgent(Agent* agent);
    // The camera attached to the agent's node under the empty name; null when none.
    static Camera* GetAgentCamera(Agent* agent);
    PropertySet* GetBoundProperties() const { return mpProperties; }
    // A camera key changed (the callbacks' entry point); values of another type are ignored.
    void OnKeyChanged(int32_t key, const void* value, MetaClassDescription* type);

    // Values only stored for the renderer and the sound system.
    bool mbMotionBlurEnabled = false;
    float mMotionBlurIntensity = 1.0f;
    bool mbMotionBlurMovementThresholdEnabled = true;
    float mMotionBlurMovementThreshold = 8.0f;
    bool mbMotionBlurRotationThresholdEnabled = true;
    float mMotionBlurRotationThreshold = 12.0f;
    bool mbMotionBlurDelay = false;
    Set<Symbol> mExcludedAgents;
    Ptr<Agent> mpAudioListener;
    Ptr<Agent> mpAudioPlayerOrigin;
    Handle<SoundReverbDefinition> mhReverbOverride;
    SoundEventName<1> mReverbSnapshotOverride;

    // --- the scene ---------------------------------------------------------------------------------------
    // The scene the camera shows; a camera outlives nothing by holding it.
    Scene* GetScene() const;
    void SetScene(Scene* scene);
    // Puts the camera on its scene's bottom camera layer, or takes it off ("Camera Push"); a repeat of the
    // current state does nothing.
    void SetPushed(bool pushed);
    bool IsPushed() const { return mbPushed; }
    // Told by the scene when the camera becomes, or stops being, the one it renders through; a camera that
    // becomes active hands its colour override to the scene first.
    void SetActive(Scene* scene, bool active);
    bool IsActive() const { return mbActive; }

    // --- the global list -------------------------------------------------------------------------------
    static int32_t GetCameraCount();
    static Camera* GetFirstCamera();
    // Marks the projection and frustum of every camera stale (the render area changed size).
    static void InvalidateAll();

    // --- optics ------------------------------------------------------------------------------------------
    // Each change makes the projection and the frustum stale; field of view and scale refresh the focal
    // factor.
    void SetFieldOfView(float fov);
    // The scripts' form: the same, except that the current value changes nothing.
    void SetHFOV(float fov);
    void SetFieldOfViewScale(float scale);
    void SetNearClip(float nearClip);
    void SetFarClip(float farClip);
    void SetAspectRatioSetting(float aspect);
    float GetAspectRatioSetting() const { return mAspectRatio; }
    // 1 / (2 tan(fov * scale * pi/360)); 0 when that is not a finite number.
    float GetFocalFactor() const { return mFocalFactor; }
    // The stored aspect ratio, or the render area's when it is <= 0; 1 when neither is positive.
    float GetAspectRatio() const;
    // Vertical angle fov * scale * pi/240, kept inside [kMinViewAngle, pi - kMinViewAngle]; horizontal is
    // the vertical times the aspect ratio. Both radians.
    float GetVerticalViewAngle() const;
    void GetFieldOfViewExtents(float& horizontal, float& vertical) const;

    // --- post-effect values --------------------------------------------------------------------------
    // Each clamps into [0, 1]; the in radius is kept only below the out radius and the out radius only
    // above the in radius, so the pair never crosses.
    void SetRadialBlurInnerRadius(float radius);
    void SetRadialBlurOuterRadius(float radius);
    // Clamped into [0, 2].
    void SetRadialBlurIntensity(float intensity);
    void SetRadialBlurTintIntensity(float intensity);
    // Negative values become 0.
    void SetRadialBlurScale(float scale);
    // far, near, far ramp, near ramp.
    void GetDepthOfField(float& farDistance, float& nearDistance, float& farRamp, float& nearRamp) const;
    bool GetCullObjects() const { return mbCullObjects; }
    void SetCullObjects(bool cull) { mbCullObjects = cull; }
    float mExposure = 0.0f;

    // --- transform -----------------------------------------------------------------------------------
    // The camera's world transform. Setting it marks the view and the frustum stale, as a move of the
    // node it follows does.
    // A camera bound to a node follows that node's world transform.
    const Transform& GetTransform() const { return mpNode ? mpNode->GetGlobalTransform() : mTransform; }
    void SetTransform(const Transform& transform);
    const Transform& GetPreviousTransform() const { return mPreviousTransform; }
    // Once per rendered frame, for motion blur.
    void StorePreviousTransform() { mPreviousTransform = mTransform; }
    // Points +Z along target - position with pitch and yaw and no roll; a target on the position keeps
    // the rotation.
    void SetPositionAndTarget(const Vector3& position, const Vector3& target);

    // --- matrices and frustum ------------------------------------------------------------------------
    // A camera that did not move answers its cached matrix and planes after one flag test.
    // One byte tested, one branch not taken for a still camera on no node: a second test (of the node
    // pointer) became a second branch, and three branches a call halved the rate.
    const Matrix4& GetViewMatrix() {
        if (mRefresh & (kViewStale | kOnNode)) [[unlikely]]
            RefreshViewMatrix();
        return mViewMatrix;
    }
    void GetPreviousViewMatrix(Matrix4& out) const;
    const Matrix4& GetProjectionMatrix();
    // The projection for a depth range; near equal to far means the camera's own planes. A range of zero
    // width leaves the depth rows 0 instead of dividing by zero. Clears no stale flag.
    void BuildProjection(Matrix4& out, float nearClip, float farClip) const;
    // The projected depth of a point d in front of the camera; 0 where the projection divides by zero.
    float GetDepthForDistance(float distance);
    const CameraFrustum& GetFrustum() {
        if (mRefresh & (kFrustumStale | kOnNode)) [[unlikely]]
            RefreshFrustum();
        return mFrustum;
    }
    // The view-space corners of the view volume between two depths (equal depths: the camera's own),
    // near four then far four, each (-x, -y), (-x, y), (x, y), (x, -y).
    void GetFrustumCornersView(Vector3 out[8], float nearClip, float farClip) const;
    void GetFrustumCornersWorld(Vector3 out[8], float nearClip, float farClip);
    // False only when all eight corners of the box (scaled, rotated, translated) lie outside one plane;
    // always true while cull objects is off.
    bool IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    // True only when every corner is inside all six planes.
    bool IsBoxInside(const BoundingBox& box, const Transform& transform, const Vector3& scale);

    // Renderer views: an orthographic projection of these extents (bottom is the fourth argument).
    void SetExplicitProjection(float left, float right, float top, float bottom, float nearClip, float farClip);
    bool IsExplicitProjection() const { return mbExplicitProjection; }
    // A finished projection with identity view; nothing is rebuilt afterwards until the camera changes.
    void SetRawProjection(const Matrix4& projection);

    // --- screen conversions --------------------------------------------------------------------------
    // Over a render area of width x height pixels; pixels are square, so the aspect ratio setting plays
    // no part. The forms without a size use the current render resolution.
    //
    // (x, y) 0..1 across the area, y downward, z the depth in front of the camera. A point exactly in the
    // camera's plane uses depth kPlaneDepth; an area of no size answers (0.5, 0.5, depth).
    Vector3 WorldToScreen(const Vector3& world, int32_t width, int32_t height) const;
    Vector3 WorldToScreen(const Vector3& world) const;
    // The inverse at a depth; an area of no size answers the point straight ahead at that depth.
    Vector3 ScreenToWorld(float x, float y, float depth, int32_t width, int32_t height) const;
    Vector3 ScreenToWorld(float x, float y, float depth) const;
    // From render pixels; (0, 0, 1) for an area of no size.
    Vector3 PixelToWorld(float px, float py, float depth, int32_t width, int32_t height) const;
    // The unit world direction through a render pixel (clamped into the area); (0, 0, 1) for an area of
    // no size.
    Vector3 PixelToWorldDirection(float px, float py, int32_t width, int32_t height) const;
    Vector3 PixelToWorldDirection(float px, float py) const;
    // The same from a window pixel: the letterbox or pillarbox offset of the render area is removed first.
    Vector3 WindowPixelToWorldDirection(float x, float y) const;
    // World size of a pixel-scale unit at a position's depth.
    float GetWorldScaleAt(const Vector3& world) const;
    // The focal length in render pixels, (height / 2) / tan(v / 2).
    float GetFocalLength(int32_t height) const;

private:
    // Copies every value; the bases keep this camera's own list links and weak-pointer slot.
    Camera& operator=(const Camera&) = default;

    void RefreshFocalFactor();
    void BuildFrustum();
    void RebuildViewMatrix();
    // Takes the node's world transform when it moved.
    void FollowNode();
    void Unbind();
    void RebuildFrustum();
    // The slow roads of the accessors: follow the node, then rebuild what is stale.
    void RefreshViewMatrix();
    void RefreshFrustum();
    // tan(v / 2) of the vertical angle, kept for the field of view and scale it was computed for: the
    // screen conversions run per point and the members are open to the type description.
    float HalfViewTangent() const;
    static void BuildView(Matrix4& out, const Transform& transform);
    Scene* ActiveScene() const;

    WeakPtr<Scene> mpScene;
    // The node the camera hangs on, as its attachment: it outlives the camera. Not listened to: the camera
    // compares on use, so it never has to leave a node that is being taken down around it.
    Node* mpNode = nullptr;
    PropertySet* mpProperties = nullptr;
    bool mbPushed = false;
    bool mbActive = false;
    bool mbCullObjects = true;
    CameraFrustum mFrustum;
    Transform mTransform;
    Transform mPreviousTransform;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    // What the accessors must look at before answering: a stale view or frustum, or a node to follow
    // (set exactly while mpNode is).
    enum RefreshBits : uint8_t { kViewStale = 1, kFrustumStale = 2, kOnNode = 4 };
    uint8_t mRefresh = kViewStale | kFrustumStale;
    bool mbProjectionStale = true;
    float mAspectRatio = 0.0f;
    float mFocalFactor = 0.0f;
    bool mbExplicitProjection = false;
    float mExplicitLeft = 0.0f;
    float mExplicitRight = 1.0f;
    float mExplicitBottom = 0.0f;
    float mExplicitTop = 1.0f;
    float mExplicitNear = 0.0f;
    float mExplicitFar = 1.0f;
    mutable float mTangentFieldOfView = 0.0f;
    mutable float mTangentScale = 0.0f;
    mutable float mHalfViewTangent = -1.0f; // negative: not computed yet
};

// Described as "Camera": the agent pointer and the optics and post-effect values, in storage order.
template <>
struct MetaTypeName<Camera> {
    static constexpr auto kName = MetaName("Camera");
};
template <>
struct MetaTypeSetUp<Camera> {
    static void Describe(MetaTypeBuilder<Camera>& b);
};
// A weak reference to a camera, held as a described value: one slot pointer, no members, no operations.
template <>
struct MetaTypeName<WeakPtr<Camera>> {
    static constexpr auto kName = MetaName("WeakPtr<Camera>");
};
template <>
struct MetaTypeSetUp<WeakPtr<Camera>> {
    // Described by name, size and lifetime only: no members are streamed.
    static void Describe(MetaTypeBuilder<WeakPtr<Camera>>&) {}
};

// Render-area pixels of a normalised position, each axis clamped into [0, 1].
Vector2 NormalizedToRenderPixels(const Vector2& n);
// Window pixels to render-area pixels.
Vector2 WindowToRenderPixels(const Vector2& p);
