#include "GameEngine/scene/Camera.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundEventName.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979323846f;

LinkedList<Camera>& CameraList() {
    static LinkedList<Camera> list;
    return list;
}

// a / b, or 0 where that is not a finite number (a depth range or extent of no width).
float SafeDivide(float a, float b) {
    const float q = a / b;
    return std::isfinite(q) ? q : 0.0f;
}

// Below 0 (or not a number) becomes 0; at or above the upper bound becomes the bound.
float ClampEffect(float value, float upper) {
    if (!(value >= 0.0f)) value = 0.0f;
    if (value - upper >= 0.0f) value = upper;
    return value;
}

// The row vector (p, 1) times m, divided by w; p itself where w is 0.
Vector3 TransformProjected(const Matrix4& m, const Vector3& p) {
    const Vector3 q = m.TransformPoint(p);
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    if (w == 0.0f || !std::isfinite(w)) return q;
    return q / w;
}

CameraPlane PlaneToWorld(const CameraPlane& local, const Transform& transform) {
    const Vector3 p0 = transform.TransformPoint(local.mNormal * -local.mD);
    CameraPlane world;
    world.mNormal = transform.mRot.Rotate(local.mNormal);
    world.mD = -Dot(world.mNormal, p0);
    return world;
}

// The eight corners of a box after scale, rotation and translation.
void BoxCorners(Vector3 out[8], const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    Matrix4 m;
    m.ComposeScaled(scale, transform.mRot, transform.mTrans);
    for (int i = 0; i < 8; ++i) {
        const Vector3 c((i & 1) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                        (i & 4) ? box.mMax.z : box.mMin.z);
        out[i] = m.TransformPoint(c);
    }
}

// World position to camera-local coordinates.
Vector3 ToLocal(const Transform& transform, const Vector3& world) {
    return transform.mRot.Conjugate().Rotate(world - transform.mTrans);
}

} // namespace

void Camera::AddModuleDefaults(PropertySet& set) {
    auto setFloat = [&set](const char* key, float value) { set.SetKeyValue<float>(Symbol(key), value, true); };
    auto setBool = [&set](const char* key, bool value) { set.SetKeyValue<bool>(Symbol(key), value, true); };
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    setFloat("Field of View", 60.0f);
    setFloat("Field of View Scale", 1.0f);
    setFloat("Aspect Ratio", 0.0f);
    setFloat("Clip Plane - Near", 0.01f);
    setFloat("Clip Plane - Far", 200.0f);
    setBool("Camera Push", false);
    setBool("Cull Objects", true);
    setFloat("Exposure", 0.0f);
    set.SetKeyValue<Set<Symbol>>(Symbol("Exclude Agents"), Set<Symbol>(), true);
    setBool("Depth Of Field Enabled", false);
    setFloat("Depth Of Field - Near", 2.0f);
    setFloat("Depth Of Field - Far", 4.0f);
    setFloat("Depth Of Field Fall Off - Near", 1.0f);
    setFloat("Depth Of Field Fall Off - Far", 4.0f);
    setBool("Exclude from Auto Director", false);
    setBool("FX Color Enabled", false);
    set.SetKeyValue<Color>(Symbol("FX Color Tint"), red, true);
    setFloat("FX Color Opacity", 0.5f);
    setBool("FX Levels Enabled", false);
    setFloat("FX Levels Black Point", 0.0f);
    setFloat("FX Levels White Point", 1.0f);
    setFloat("FX Levels Intensity", 1.0f);
    setBool("FX Radial Blur Enabled", false);
    setFloat("FX Radial Blur Intensity", 1.0f);
    setFloat("FX Radial Blur In Radius", 0.0f);
    setFloat("FX Radial Blur Out Radius", 1.0f);
    set.SetKeyValue<Color>(Symbol("FX Radial Blur Tint"), red, true);
    setFloat("FX Radial Blur Tint Intensity", 0.0f);
    setFloat("FX Radial Blur Scale", 1.0f);
    setBool("FX Motion Blur Enabled", false);
    setFloat("FX Motion Blur Intensity", 1.0f);
    setBool("FX Motion Blur Movement Threshold Enabled", true);
    setFloat("FX Motion Blur Movement Threshold", 8.0f);
    setBool("FX Motion Blur Rotation Threshold Enabled", true);
    setFloat("FX Motion Blur Rotation Threshold", 12.0f);
    setBool("FX Delay Motion Blur", false);
    set.SetKeyValue<String>(Symbol("Audio Listener Override"), String(), true);
    set.SetKeyValue<String>(Symbol("Audio Player Origin Override"), String(), true);
    set.SetKeyValue<SoundEventName<1>>(Symbol("Audio Reverb Event Snapshot Override"), SoundEventName<1>(), true);
}

bool Camera::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, AgentModules::GetModuleSetName(AgentModules::eCameraModule), set);
}

Camera::Camera() { CameraList().PushBack(this); }

Camera::Camera(const Camera& other) : Camera() {
    *this = other;
    // The copy stands on no camera layer and shows no scene until it is placed there itself.
    mbPushed = false;
    mbActive = false;
    mpNode = nullptr;
    mRefresh &= ~kOnNode;
    mpProperties = nullptr;
}

Camera::~Camera() {
    Unbind();
    if (mbPushed) {
        mbPushed = false;
        if (Scene* scene = mpScene.Get()) scene->RemoveCamera(this);
    }
    CameraList().Remove(this);
}

Scene* Camera::GetScene() const { return mpScene.Get(); }

void Camera::FollowNode() {
    const Transform& t = mpNode->GetGlobalTransform();
    const Transform& c = mTransform;
    if (t.mRot.x != c.mRot.x || t.mRot.y != c.mRot.y || t.mRot.z != c.mRot.z || t.mRot.w != c.mRot.w ||
        t.mTrans.x != c.mTrans.x || t.mTrans.y != c.mTrans.y || t.mTrans.z != c.mTrans.z)
        SetTransform(t);
}

namespace {

enum CameraKey : int32_t {
    eKeyFieldOfView, eKeyFieldOfViewScale, eKeyAspectRatio, eKeyNearClip, eKeyFarClip, eKeyPush, eKeyCull,
    eKeyExposure, eKeyExcludeAgents, eKeyDOFEnabled, eKeyDOFNear, eKeyDOFFar, eKeyDOFNearRamp, eKeyDOFFarRamp,
    eKeyColorEnabled, eKeyColorTint, eKeyColorOpacity, eKeyLevelsEnabled, eKeyLevelsBlack, eKeyLevelsWhite,
    eKeyLevelsIntensity, eKeyBlurEnabled, eKeyBlurIntensity, eKeyBlurInRadius, eKeyBlurOutRadius, eKeyBlurTint,
    eKeyBlurTintIntensity, eKeyBlurScale, eKeyMotionEnabled, eKeyMotionIntensity, eKeyMotionMoveEnabled,
    eKeyMotionMove, eKeyMotionRotateEnabled, eKeyMotionRotate, eKeyMotionDelay, eKeyAudioListener,
    eKeyAudioOrigin, eKeyReverb, eKeyReverbSnapshot, eKeyCount
};

// In the order the module set lists them.
const char* const kCameraKeyNames[eKeyCount] = {
    "Field of View", "Field of View Scale", "Aspect Ratio", "Clip Plane - Near", "Clip Plane - Far",
    "Camera Push", "Cull Objects", "Exposure", "Exclude Agents", "Depth Of Field Enabled",
    "Depth Of Field - Near", "Depth Of Field - Far", "Depth Of Field Fall Off - Near",
    "Depth Of Field Fall Off - Far", "FX Color Enabled", "FX Color Tint", "FX Color Opacity",
    "FX Levels Enabled", "FX Levels Black Point", "FX Levels White Point", "FX Levels Intensity",
    "FX Radial Blur Enabled", "FX Radial Blur Intensity", "FX Radial Blur In Radius",
    "FX Radial Blur Out Radius", "FX Radial Blur Tint", "FX Radial Blur Tint Intensity", "FX Radial Blur Scale",
    "FX Motion Blur Enabled", "FX Motion Blur Intensity", "FX Motion Blur Movement Threshold Enabled",
    "FX Motion Blur Movement Threshold", "FX Motion Blur Rotation Threshold Enabled",
    "FX Motion Blur Rotation Threshold", "FX Delay Motion Blur", "Audio Listener Override",
    "Audio Player Origin Override", "Audio Reverb Override", "Audio Reverb Event Snapshot Override",
};

const Symbol& CameraKeySymbol(int32_t key) {
    static const std::vector<Symbol> symbols = [] {
        std::vector<Symbol> all;
        for (const char* name : kCameraKeyNames) all.emplace_back(name);
        return all;
    }();
    return symbols[static_cast<size_t>(key)];
}

// One camera key's change callback: tells its camera which key changed.
class CameraKeyHook : public FunctionBase {
public:
    static constexpr const char* kPoolTag = "CameraKeyHook";
    CameraKeyHook(Camera* camera, int32_t key) : mpCamera(camera), mKey(key) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const CameraKeyHook*>(&other);
        return o && o->mpCamera == mpCamera && o->mKey == mKey;
    }
    void* GetTarget() const override { return mpCamera; }
    void Call(void* a, void*, void*, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*) override { Call(a, nullptr); }
    void Call(const void* value, MetaClassDescription* type) override { mpCamera->OnKeyChanged(mKey, value, type); }

private:
    Camera* mpCamera;
    int32_t mKey;
};

template <class T>
const T* ValueAs(const void* value, MetaClassDescription* type) {
    if (!value || (type && type != TypeDescriptionOf<T>())) return nullptr;
    return static_cast<const T*>(value);
}

} // namespace

Camera* Camera::AttachToAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    auto* camera = static_cast<Camera*>(TypeDescriptionOf<Camera>()->New());
    if (!camera) return nullptr;
    if (!node->AddObjData<Camera>(Symbol(), camera)) {
        TypeDescriptionOf<Camera>()->Delete(camera);
        return nullptr;
    }
    camera->mpAgent = agent;
    camera->Bind(node, agent->GetAgentProps(), agent->GetScene());
    return camera;
}

Camera* Camera::GetAgentCamera(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<Camera>(Symbol()) : nullptr;
}

void Camera::Unbind() {
    if (mpProperties) mpProperties->RemoveAllKeyCallbacks(this);
    mpProperties = nullptr;
    mpNode = nullptr;
    mRefresh &= ~kOnNode;
}

void Camera::Bind(Node* node, PropertySet* properties, Scene* scene) {
    Unbind();
    mpNode = node;
    mpScene = scene;
    mRefresh = kViewStale | kFrustumStale | (node ? kOnNode : 0);
    mbProjectionStale = true;
    if (node) mTransform = node->GetGlobalTransform();
    if (!properties) return;
    mpProperties = properties;
    for (int32_t key = 0; key < eKeyCount; ++key) {
        if (key == eKeyReverb && !properties->ExistKey(CameraKeySymbol(key), true)) continue;
        if (FunctionBase* hook = NewCallbackEntry<CameraKeyHook>(this, key))
            properties->AddKeyCallback(CameraKeySymbol(key), hook);
    }
    properties->CallAllKeyCallbacks(this);
    SetActive(scene, mbActive);
}

void Camera::OnKeyChanged(int32_t key, const void* value, MetaClassDescription* type) {
    if (key == eKeyExcludeAgents) {
        if (const auto* v = ValueAs<Set<Symbol>>(value, type)) mExcludedAgents = *v;
        return;
    }
    if (key == eKeyColorTint || key == eKeyBlurTint) {
        const Color* v = ValueAs<Color>(value, type);
        if (!v) return;
        if (key == eKeyBlurTint) {
            mFXRadialBlurTint = *v;
        } else if (!mFXColor.Equals(*v)) {
            mFXColor = *v;
            if (Scene* scene = ActiveScene()) scene->SetFXColorOverrideTint(mFXColor);
        }
        return;
    }
    if (key == eKeyAudioListener || key == eKeyAudioOrigin) {
        const String* v = ValueAs<String>(value, type);
        if (!v) return;
        Scene* scene = mpScene.Get();
        Scene::AgentInfo* info = scene && !v->empty() ? scene->FindAgentInfo(Symbol(*v)) : nullptr;
        (key == eKeyAudioListener ? mpAudioListener : mpAudioPlayerOrigin) = info ? info->mpAgent : Ptr<Agent>();
        return;
    }
    if (key == eKeyReverb) {
        if (const auto* v = ValueAs<Handle<SoundReverbDefinition>>(value, type)) mhReverbOverride = *v;
        return;
    }
    if (key == eKeyReverbSnapshot) {
        if (const auto* v = ValueAs<SoundEventName<1>>(value, type)) mReverbSnapshotOverride = *v;
        return;
    }
    if (key == eKeyPush || key == eKeyCull || key == eKeyDOFEnabled || key == eKeyColorEnabled ||
        key == eKeyLevelsEnabled || key == eKeyBlurEnabled || key == eKeyMotionEnabled ||
        key == eKeyMotionMoveEnabled || key == eKeyMotionRotateEnabled || key == eKeyMotionDelay) {
        const bool* v = ValueAs<bool>(value, type);
        if (!v) return;
        switch (key) {
        case eKeyPush: SetPushed(*v); break;
        case eKeyCull: mbCullObjects = *v; break;
        case eKeyDOFEnabled: mbDOFEnabled = *v; break;
        case eKeyColorEnabled:
            if (*v != mFXColorActive) {
                mFXColorActive = *v;
                if (Scene* scene = ActiveScene()) scene->SetFXColorOverride(mFXColorActive);
            }
            break;
        case eKeyLevelsEnabled: mFXLevelsActive = *v; break;
        case eKeyBlurEnabled: mFXRadialBlurActive = *v; break;
        case eKeyMotionEnabled: mbMotionBlurEnabled = *v; break;
        case eKeyMotionMoveEnabled: mbMotionBlurMovementThresholdEnabled = *v; break;
        case eKeyMotionRotateEnabled: mbMotionBlurRotationThresholdEnabled = *v; break;
        default: mbMotionBlurDelay = *v; break;
        }
        return;
    }
    const float* f = ValueAs<float>(value, type);
    if (!f) return;
    const float v = *f;
    switch (key) {
    case eKeyFieldOfView: if (v != mHFOV) SetFieldOfView(v); break;
    case eKeyFieldOfViewScale: if (v != mHFOVScale) SetFieldOfViewScale(v); break;
    case eKeyAspectRatio: if (v != mAspectRatio) SetAspectRatioSetting(v); break;
    case eKeyNearClip: if (v != mNearClip) SetNearClip(v); break;
    case eKeyFarClip: if (v != mFarClip) SetFarClip(v); break;
    case eKeyExposure: mExposure = v; break;
    case eKeyDOFNear: mDOFNear = v; break;
    case eKeyDOFFar: mDOFFar = v; break;
    case eKeyDOFNearRamp: mDOFNearRamp = v; break;
    case eKeyDOFFarRamp: mDOFFarRamp = v; break;
    case eKeyColorOpacity:
        if (v != mFXColorOpacity) {
            mFXColorOpacity = v;
            if (Scene* scene = ActiveScene()) scene->SetFXColorOverrideOpacity(mFXColorOpacity);
        }
        break;
    case eKeyLevelsBlack: mFXLevelsBlack = v; break;
    case eKeyLevelsWhite: mFXLevelsWhite = v; break;
    case eKeyLevelsIntensity: mFXLevelsIntensity = v; break;
    case eKeyBlurIntensity: SetRadialBlurIntensity(v); break;
    case eKeyBlurInRadius: SetRadialBlurInnerRadius(v); break;
    case eKeyBlurOutRadius: SetRadialBlurOuterRadius(v); break;
    case eKeyBlurTintIntensity: SetRadialBlurTintIntensity(v); break;
    case eKeyBlurScale: SetRadialBlurScale(v); break;
    case eKeyMotionIntensity: mMotionBlurIntensity = v; break;
    case eKeyMotionMove: mMotionBlurMovementThreshold = v; break;
    case eKeyMotionRotate: mMotionBlurRotationThreshold = v; break;
    default: break;
    }
}

void Camera::SetScene(Scene* scene) { mpScene = scene; }

// The scene whose colour override follows this camera's keys: only while the camera is the active one.
Scene* Camera::ActiveScene() const { return mbActive ? mpScene.Get() : nullptr; }

void Camera::SetPushed(bool pushed) {
    if (pushed == mbPushed) return;
    mbPushed = pushed;
    Scene* scene = mpScene.Get();
    if (!scene) return;
    if (pushed)
        scene->AddCamera(this);
    else
        scene->RemoveCamera(this);
}

void Camera::SetActive(Scene* scene, bool active) {
    if (active && scene) {
        scene->SetFXColorOverride(mFXColorActive);
        scene->SetFXColorOverrideOpacity(mFXColorOpacity);
        scene->SetFXColorOverrideTint(mFXColor);
    }
    mbActive = active;
}

void MetaTypeSetUp<Camera>::Describe(MetaTypeBuilder<Camera>& b) {
    b.Member("mpAgent", MetaFieldOffset(&Camera::mpAgent), MetaCountedPtrDescription());
    b.Member("mHFOV", &Camera::mHFOV);
    b.Member("mHFOVScale", &Camera::mHFOVScale);
    b.Member("mNearClip", &Camera::mNearClip);
    b.Member("mFarClip", &Camera::mFarClip);
    b.Member("mDOFNear", &Camera::mDOFNear);
    b.Member("mDOFFar", &Camera::mDOFFar);
    b.Member("mDOFNearRamp", &Camera::mDOFNearRamp);
    b.Member("mDOFFarRamp", &Camera::mDOFFarRamp);
    b.Member("mbDOFEnabled", &Camera::mbDOFEnabled);
    b.Member("mFXColorActive", &Camera::mFXColorActive);
    b.Member("mFXColor", &Camera::mFXColor);
    b.Member("mFXColorOpacity", &Camera::mFXColorOpacity);
    b.Member("mFXLevelsActive", &Camera::mFXLevelsActive);
    b.Member("mFXLevelsBlack", &Camera::mFXLevelsBlack);
    b.Member("mFXLevelsWhite", &Camera::mFXLevelsWhite);
    b.Member("mFXLevelsIntensity", &Camera::mFXLevelsIntensity);
    b.Member("mFXRadialBlurActive", &Camera::mFXRadialBlurActive);
    b.Member("mFXRadialBlurInnerRadius", &Camera::mFXRadialBlurInnerRadius);
    b.Member("mFXRadialBlurOuterRadius", &Camera::mFXRadialBlurOuterRadius);
    b.Member("mFXRadialBlurIntensity", &Camera::mFXRadialBlurIntensity);
    b.Member("mFXRadialBlurTint", &Camera::mFXRadialBlurTint);
    b.Member("mFXRadialBlurTintIntensity", &Camera::mFXRadialBlurTintIntensity);
    b.Member("mFXRadialBlurScale", &Camera::mFXRadialBlurScale);
}

int32_t Camera::GetCameraCount() { return CameraList().GetCount(); }

Camera* Camera::GetFirstCamera() { return CameraList().GetHead(); }

void Camera::InvalidateAll() {
    CameraList().ForEach([](Camera* camera) {
        camera->mRefresh |= kFrustumStale;
        camera->mbProjectionStale = true;
    });
}

void Camera::RefreshFocalFactor() {
    const float t = std::tan(mHFOV * mHFOVScale * (kPi / 360.0f));
    mFocalFactor = SafeDivide(1.0f, 2.0f * t);
}

void Camera::SetHFOV(float fov) {
    if (fov != mHFOV) SetFieldOfView(fov);
}

void Camera::SetFieldOfView(float fov) {
    mHFOV = fov;
    RefreshFocalFactor();
    mbProjectionStale = true;
    mRefresh |= kFrustumStale;
}

void Camera::SetFieldOfViewScale(float scale) {
    mHFOVScale = scale;
    RefreshFocalFactor();
    mbProjectionStale = true;
    mRefresh |= kFrustumStale;
}

void Camera::SetNearClip(float nearClip) {
    mNearClip = nearClip;
    mbProjectionStale = true;
    mRefresh |= kFrustumStale;
}

void Camera::SetFarClip(float farClip) {
    mFarClip = farClip;
    mbProjectionStale = true;
    mRefresh |= kFrustumStale;
}

void Camera::SetAspectRatioSetting(float aspect) {
    mAspectRatio = aspect;
    mbProjectionStale = true;
    mRefresh |= kFrustumStale;
}

float Camera::GetAspectRatio() const {
    if (mAspectRatio > 0.0f && std::isfinite(mAspectRatio)) return mAspectRatio;
    const float render = RenderAspectRatioGet();
    return render > 0.0f && std::isfinite(render) ? render : 1.0f;
}

float Camera::GetVerticalViewAngle() const {
    const float v = mHFOV * mHFOVScale * kFieldOfViewToRadians;
    // A zero, negative or half-turn angle would give an infinite or mirrored projection.
    if (!(v >= kMinViewAngle)) return kMinViewAngle;
    return std::min(v, kPi - kMinViewAngle);
}

void Camera::GetFieldOfViewExtents(float& horizontal, float& vertical) const {
    vertical = GetVerticalViewAngle();
    horizontal = vertical * GetAspectRatio();
}

void Camera::SetRadialBlurInnerRadius(float radius) {
    radius = ClampEffect(radius, 1.0f);
    if (radius < mFXRadialBlurOuterRadius) mFXRadialBlurInnerRadius = radius;
}

void Camera::SetRadialBlurOuterRadius(float radius) {
    radius = ClampEffect(radius, 1.0f);
    if (radius > mFXRadialBlurInnerRadius) mFXRadialBlurOuterRadius = radius;
}

void Camera::SetRadialBlurIntensity(float intensity) { mFXRadialBlurIntensity = ClampEffect(intensity, 2.0f); }

void Camera::SetRadialBlurTintIntensity(float intensity) {
    mFXRadialBlurTintIntensity = ClampEffect(intensity, 2.0f);
}

void Camera::SetRadialBlurScale(float scale) { mFXRadialBlurScale = scale < 0.0f ? 0.0f : scale; }

void Camera::GetDepthOfField(float& farDistance, float& nearDistance, float& farRamp, float& nearRamp) const {
    farDistance = mDOFFar;
    nearDistance = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
}

void Camera::SetTransform(const Transform& transform) {
    mTransform = transform;
    mRefresh |= kViewStale | kFrustumStale;
}

void Camera::SetPositionAndTarget(const Vector3& position, const Vector3& target) {
    mTransform.mTrans = position;
    const Vector3 d = target - position;
    if (d.LengthSquared() >= 1e-20f) mTransform.mRot.SetFromDirection(d.Normalized());
    mRefresh |= kViewStale | kFrustumStale;
}

void Camera::BuildView(Matrix4& out, const Transform& transform) {
    const Vector3 eye = transform.mTrans;
    const Vector3 forward = transform.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 up = transform.mRot.Rotate(Vector3(0.0f, 1.0f, 0.0f));
    out.SetLookAtRH(eye, eye + forward, up);
}

void Camera::RefreshViewMatrix() {
    if (mpNode) FollowNode();
    if (mRefresh & kViewStale) RebuildViewMatrix();
}

void Camera::RefreshFrustum() {
    if (mpNode) FollowNode();
    if (mRefresh & kFrustumStale) RebuildFrustum();
}

void Camera::RebuildViewMatrix() {
    BuildView(mViewMatrix, mTransform);
    mRefresh &= ~kViewStale;
}

void Camera::GetPreviousViewMatrix(Matrix4& out) const { BuildView(out, mPreviousTransform); }

void Camera::BuildProjection(Matrix4& out, float nearClip, float farClip) const {
    if (nearClip == farClip) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    out.SetZero();
    if (mbExplicitProjection) {
        const float l = mExplicitLeft, r = mExplicitRight, b = mExplicitBottom, t = mExplicitTop;
        out[0][0] = SafeDivide(2.0f, r - l);
        out[1][1] = SafeDivide(2.0f, t - b);
        out[2][2] = SafeDivide(1.0f, nearClip - farClip);
        out[3][0] = SafeDivide(-(l + r), r - l);
        out[3][1] = SafeDivide(-(b + t), t - b);
        out[3][2] = SafeDivide(nearClip, nearClip - farClip);
        out[3][3] = 1.0f;
        return;
    }
    const float v = GetVerticalViewAngle();
    out[1][1] = 1.0f / std::tan(v * 0.5f);
    out[0][0] = out[1][1] / GetAspectRatio();
    out[2][2] = SafeDivide(farClip, nearClip - farClip);
    out[2][3] = -1.0f;
    out[3][2] = SafeDivide(nearClip * farClip, nearClip - farClip);
}

const Matrix4& Camera::GetProjectionMatrix() {
    if (mbProjectionStale) {
        if (mbExplicitProjection)
            BuildProjection(mProjectionMatrix, mExplicitNear, mExplicitFar);
        else
            BuildProjection(mProjectionMatrix, mNearClip, mFarClip);
        mbProjectionStale = false;
    }
    return mProjectionMatrix;
}

float Camera::GetDepthForDistance(float distance) {
    const Matrix4& p = GetProjectionMatrix();
    return SafeDivide(-distance * p[2][2] + p[3][2], -distance * p[2][3] + p[3][3]);
}

void Camera::BuildFrustum() {
    CameraPlane local[CameraFrustum::eCount];
    local[CameraFrustum::eNear] = {Vector3(0.0f, 0.0f, 1.0f), -mNearClip};
    local[CameraFrustum::eFar] = {Vector3(0.0f, 0.0f, -1.0f), mFarClip};
    if (mbExplicitProjection) {
        local[CameraFrustum::eLeft] = {Vector3(-1.0f, 0.0f, 0.0f), std::fabs(mExplicitLeft)};
        local[CameraFrustum::eRight] = {Vector3(1.0f, 0.0f, 0.0f), std::fabs(mExplicitRight)};
        local[CameraFrustum::eBottom] = {Vector3(0.0f, -1.0f, 0.0f), std::fabs(mExplicitTop)};
        local[CameraFrustum::eTop] = {Vector3(0.0f, 1.0f, 0.0f), std::fabs(mExplicitBottom)};
    } else {
        const float v = GetVerticalViewAngle();
        // The exact horizontal half angle of the projection, so the side planes cull nothing it shows
        // (the vertical angle times the aspect ratio is too narrow for tall render areas).
        const float h = 2.0f * std::atan(GetAspectRatio() * std::tan(v * 0.5f));
        const Vector3 yAxis(0.0f, 1.0f, 0.0f), xAxis(-1.0f, 0.0f, 0.0f);
        local[CameraFrustum::eLeft] = {Quaternion::FromAxisAngle(yAxis, h * 0.5f).Rotate(Vector3(-1, 0, 0)), 0.0f};
        local[CameraFrustum::eRight] = {Quaternion::FromAxisAngle(yAxis, -h * 0.5f).Rotate(Vector3(1, 0, 0)), 0.0f};
        local[CameraFrustum::eBottom] = {Quaternion::FromAxisAngle(xAxis, v * 0.5f).Rotate(Vector3(0, -1, 0)), 0.0f};
        local[CameraFrustum::eTop] = {Quaternion::FromAxisAngle(xAxis, -v * 0.5f).Rotate(Vector3(0, 1, 0)), 0.0f};
    }
    for (int i = 0; i < CameraFrustum::eCount; ++i) mFrustum.mPlanes[i] = PlaneToWorld(local[i], mTransform);
}

void Camera::RebuildFrustum() {
    BuildFrustum();
    mRefresh &= ~kFrustumStale;
}

void Camera::GetFrustumCornersView(Vector3 out[8], float nearClip, float farClip) const {
    if (nearClip == farClip) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    const float t = std::tan(GetVerticalViewAngle() * 0.5f);
    const float a = GetAspectRatio();
    const float depths[2] = {nearClip, farClip};
    for (int k = 0; k < 2; ++k) {
        const float g = t * depths[k];
        const float h = g * a;
        const float z = -depths[k];
        out[4 * k + 0] = Vector3(-h, -g, z);
        out[4 * k + 1] = Vector3(-h, g, z);
        out[4 * k + 2] = Vector3(h, g, z);
        out[4 * k + 3] = Vector3(h, -g, z);
    }
}

void Camera::GetFrustumCornersWorld(Vector3 out[8], float nearClip, float farClip) {
    Matrix4 projection;
    BuildProjection(projection, nearClip, farClip);
    const Matrix4 inverse = (GetViewMatrix() * projection).Inverse();
    static const Vector3 kDeviceCorners[8] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0},
                                              {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    for (int i = 0; i < 8; ++i) out[i] = TransformProjected(inverse, kDeviceCorners[i]);
}

bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    if (!mbCullObjects) return true;
    Vector3 corners[8];
    BoxCorners(corners, box, transform, scale);
    const CameraFrustum& frustum = GetFrustum();
    for (const CameraPlane& plane : frustum.mPlanes) {
        bool allOutside = true;
        for (const Vector3& c : corners) {
            if (plane.Distance(c) > 0.0f) {
                allOutside = false;
                break;
            }
        }
        if (allOutside) return false;
    }
    return true;
}

bool Camera::IsBoxInside(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    Vector3 corners[8];
    BoxCorners(corners, box, transform, scale);
    const CameraFrustum& frustum = GetFrustum();
    for (const CameraPlane& plane : frustum.mPlanes)
        for (const Vector3& c : corners)
            if (!(plane.Distance(c) >= 0.0f)) return false;
    return true;
}

void Camera::SetExplicitProjection(float left, float right, float top, float bottom, float nearClip,
                                   float farClip) {
    mExplicitLeft = left;
    mExplicitRight = right;
    mExplicitTop = top;
    mExplicitBottom = bottom;
    mExplicitNear = nearClip;
    mExplicitFar = farClip;
    mbExplicitProjection = true;
    mbProjectionStale = true;
    mRefresh |= kFrustumStale;
}

void Camera::SetRawProjection(const Matrix4& projection) {
    mTransform = Transform();
    mViewMatrix.SetIdentity();
    mProjectionMatrix = projection;
    mbProjectionStale = false;
    mRefresh &= ~(kViewStale | kFrustumStale);
}

float Camera::HalfViewTangent() const {
    if (!(mHalfViewTangent >= 0.0f && mTangentFieldOfView == mHFOV && mTangentScale == mHFOVScale)) {
        mHalfViewTangent = std::tan(GetVerticalViewAngle() * 0.5f);
        mTangentFieldOfView = mHFOV;
        mTangentScale = mHFOVScale;
    }
    return mHalfViewTangent;
}

float Camera::GetFocalLength(int32_t height) const {
    return (static_cast<float>(height) * 0.5f) / HalfViewTangent();
}

Vector3 Camera::WorldToScreen(const Vector3& world, int32_t width, int32_t height) const {
    Vector3 local = ToLocal(GetTransform(), world);
    if (local.z == 0.0f) local.z = kPlaneDepth;
    if (width <= 0 || height <= 0) return Vector3(0.5f, 0.5f, local.z);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float f = GetFocalLength(height);
    return Vector3((w * 0.5f - local.x * f / local.z) / w, (h * 0.5f - local.y * f / local.z) / h, local.z);
}

Vector3 Camera::WorldToScreen(const Vector3& world) const {
    int32_t w = 0, h = 0;
    RenderResolutionGet(w, h);
    return WorldToScreen(world, w, h);
}

Vector3 Camera::ScreenToWorld(float x, float y, float depth, int32_t width, int32_t height) const {
    if (width <= 0 || height <= 0) return GetTransform().TransformPoint(Vector3(0.0f, 0.0f, depth));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    return PixelToWorld(w * x, h * y, depth, width, height);
}

Vector3 Camera::ScreenToWorld(float x, float y, float depth) const {
    int32_t w = 0, h = 0;
    RenderResolutionGet(w, h);
    return ScreenToWorld(x, y, depth, w, h);
}

Vector3 Camera::PixelToWorld(float px, float py, float depth, int32_t width, int32_t height) const {
    if (width <= 0 || height <= 0) return Vector3(0.0f, 0.0f, 1.0f);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float f = GetFocalLength(height);
    const Vector3 local((w * 0.5f - px) * depth / f, (h * 0.5f - py) * depth / f, depth);
    return GetTransform().TransformPoint(local);
}

Vector3 Camera::PixelToWorldDirection(float px, float py, int32_t width, int32_t height) const {
    if (width <= 0 || height <= 0) return Vector3(0.0f, 0.0f, 1.0f);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    px = std::clamp(px, 0.0f, w);
    py = std::clamp(py, 0.0f, h);
    const Vector3 local(w * 0.5f - px, h * 0.5f - py, GetFocalLength(height));
    return GetTransform().mRot.Rotate(local).Normalized();
}

Vector3 Camera::PixelToWorldDirection(float px, float py) const {
    int32_t w = 0, h = 0;
    RenderResolutionGet(w, h);
    return PixelToWorldDirection(px, py, w, h);
}

Vector3 Camera::WindowPixelToWorldDirection(float x, float y) const {
    const Vector2 p = WindowToRenderPixels(Vector2(x, y));
    return PixelToWorldDirection(p.x, p.y);
}

float Camera::GetWorldScaleAt(const Vector3& world) const {
    const Vector3 local = ToLocal(GetTransform(), world);
    return std::tan(GetAspectRatio() * GetVerticalViewAngle() * 0.5f) * local.z * 0.2f;
}

Vector2 NormalizedToRenderPixels(const Vector2& n) {
    int32_t w = 0, h = 0;
    RenderResolutionGet(w, h);
    return Vector2(static_cast<float>(w) * std::clamp(n.x, 0.0f, 1.0f),
                   static_cast<float>(h) * std::clamp(n.y, 0.0f, 1.0f));
}

Vector2 WindowToRenderPixels(const Vector2& p) {
    int32_t x = 0, y = 0;
    RenderViewportOffsetGet(x, y);
    return Vector2(p.x - static_cast<float>(x), p.y - static_cast<float>(y));
}
