// The scene's render registries and its shadow layers: members of Scene that render defines and only render
// (and the groups above it) calls; they are render's use of scene. What scene's own code needs of this state
// (the release when a scene is dropped, the light groups at open and close) goes through the slots scene
// owns, SceneRenderHooks, which render fills when it first makes render state for a scene
// (InstallSceneRenderHooks).
#include "GameEngine/scene/Scene.h"

#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderSceneHooks.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/SceneRenderHooks.h"

#include <algorithm>
#include <new>

namespace {

void ReleaseRegistries(Scene& scene) { scene.ReleaseRenderRegistries(); }
void EnsureDefaultLightGroup(Scene& scene) { scene.GetLightGroup(Symbol("default"), true); }
void DeleteLightGroups(Scene& scene) { scene.DeleteAllLightGroups(); }

const SceneRenderHooks kHooks{&ReleaseRegistries, &EnsureDefaultLightGroup, &DeleteLightGroups};

} // namespace

void InstallSceneRenderHooks() {
    if (SceneRenderHooks::Get() != &kHooks) SceneRenderHooks::Install(&kHooks);
}

void Scene::AddRenderObject(RenderObjectInterface* object, int32_t mode) {
    if (!object) return;
    InstallSceneRenderHooks();
    mbRenderListsChanged = true;
    if (mode == RenderObjectInterface::eRegisterFront) {
        mRenderObjects.PushFront(object);
    } else if (mode == RenderObjectInterface::eRegisterAppend) {
        mRenderObjects.PushBack(object);
        if (!mpFirstAppendedRenderObject) mpFirstAppendedRenderObject = object;
    } else {
        mRenderObjects.InsertBefore(object, mpFirstAppendedRenderObject);
    }
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) {
    if (!object) return;
    if (object == mpFirstAppendedRenderObject)
        mpFirstAppendedRenderObject = LinkedList<RenderObjectInterface>::Next(object);
    mRenderObjects.Remove(object);
}

void Scene::AddLightInstance(LightInstance* light) {
    if (!light) return;
    InstallSceneRenderHooks();
    mbRenderListsChanged = true;
    mLightInstances.PushBack(light);
}

void Scene::RemoveLightInstance(LightInstance* light) {
    if (!light) return;
    mbRenderListsChanged = true;
    mLightInstances.Remove(light);
    // A group that is gone (the scene's close deletes them before its agents) has nothing to forget.
    for (const Symbol& name : light->mGroups)
        if (LightGroup* group = GetLightGroup(name, false)) group->RemoveLight(light);
    for (ShadowLayer& layer : mShadowLayers) LightSetRemove(layer.mLights, light);
}

LightGroup* Scene::GetLightGroup(const Symbol& name, bool create) {
    for (LightGroup* group = mLightGroups.GetHead(); group; group = LinkedList<LightGroup>::Next(group))
        if (group->name == name) return group;
    return create ? CreateLightGroup(name) : nullptr;
}

LightGroup* Scene::CreateLightGroup(const Symbol& name) {
    InstallSceneRenderHooks();
    LightGroup* group = LightGroup::Create(this, name);
    if (group) mLightGroups.PushBack(group);
    return group;
}

void Scene::DeleteAllLightGroups() {
    while (LightGroup* group = mLightGroups.PopFront()) LightGroup::Destroy(group);
    mbRenderListsChanged = true;
}

void Scene::AddViewport(RenderObject_Viewport* viewport) {
    InstallSceneRenderHooks();
    if (viewport) mViewports.PushBack(viewport);
}

void Scene::RemoveViewport(RenderObject_Viewport* viewport) {
    if (viewport) mViewports.Remove(viewport);
}

void Scene::AddRenderTexture(RenderTexture* entry) {
    InstallSceneRenderHooks();
    if (entry) mRenderTextures.PushBack(entry);
}

void Scene::RemoveRenderTexture(RenderTexture* entry) {
    if (entry) mRenderTextures.Remove(entry);
}

void Scene::EndRenderFrame() {
    // The next frame's motion is measured from where the camera stood in this one.
    if (Camera* camera = mpActiveCamera.Get()) camera->StorePreviousTransform();
    for (RenderTexture* texture = mRenderTextures.GetHead(); texture; texture = LinkedList<RenderTexture>::Next(texture))
        texture->Reset();
}

void Scene::SetMeshRenderObjectRegistered(RenderObject_Mesh* mesh, bool registered) {
    if (!mesh) return;
    InstallSceneRenderHooks();
    if (!registered) {
        mMeshRenderObjects.erase(mesh);
        return;
    }
    try {
        mMeshRenderObjects.insert(mesh);
    } catch (const std::bad_alloc&) {
        // The mesh is then only missing from the depth range; nothing else reads the set.
    }
}

ParticleManager* Scene::GetParticleManager() {
    InstallSceneRenderHooks();
    if (!mpParticleManager) mpParticleManager = new (std::nothrow) ParticleManager(this);
    return mpParticleManager;
}

void Scene::UpdateVisibleSkeletons() {
    if (mbHidden) return;
    // Every visible skeleton is posed here, once a frame, before the meshes that skin from it draw.
    for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info)) {
        Agent* agent = info->mpAgent.Get();
        if (!agent || agent->IsHidden()) continue;
        if (SkeletonInstance* skeleton = FindSkeletonInstance(agent)) skeleton->Update(false, false);
    }
}

void Scene::BeginFrameRender(RenderSceneContext& context) {
    UpdateVisibleSkeletons();
    if (!mbHidden && mpParticleManager) mpParticleManager->BeginFrame(context.mFrameTime);
    for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object)) {
        object->Render(context);
        object->ClearViews();
        // A mesh keeps the changes of a frame in which it drew nothing until a draw applies them.
        if (!object->IsMesh()) object->ClearChangeFlags();
    }
    // The buckets' jobs run on while the frame is built; the batch ends them before the frame is handed on.
    if (mpParticleManager) mpParticleManager->EndFrame(context.mpJobs);
    mRenderChangeFlags = 0;
}

int32_t Scene::CountVisibleViewports() const {
    int32_t count = 0;
    for (RenderObject_Viewport* viewport = mViewports.GetHead(); viewport;
         viewport = LinkedList<RenderObject_Viewport, 1>::Next(viewport))
        if (!viewport->IsAgentHidden()) ++count;
    return count;
}

void Scene::UpdateCameraDrivenObjects() {
    if (Camera* camera = mpActiveCamera.Get()) camera->StorePreviousTransform();
    for (RenderTexture* entry = mRenderTextures.GetHead(); entry;
         entry = LinkedList<RenderTexture>::Next(entry))
        entry->Update();
}

namespace {

// Widens [near, far] by the part in front of the camera that a mesh inside its frustum takes up.
void AddDepthRange(Camera& camera, RenderObject_Mesh& mesh, float& nearDepth, float& farDepth) {
    const Sphere sphere = mesh.GetWorldBoundingSphere();
    for (const CameraPlane& plane : camera.GetFrustum().mPlanes)
        if (plane.Distance(sphere.mCenter) < -sphere.mRadius) return;
    // The view matrix mirrors the camera's forward axis into -z.
    const Matrix4& view = camera.GetViewMatrix();
    const Vector3& c = sphere.mCenter;
    const float z = -(c.x * view[0][2] + c.y * view[1][2] + c.z * view[2][2] + view[3][2]);
    nearDepth = std::min(nearDepth, z - sphere.mRadius);
    farDepth = std::max(farDepth, z + sphere.mRadius);
}

} // namespace

void Scene::ComputeDepthRange(Camera& camera, float* nearOut, float* farOut) {
    float nearDepth = camera.mFarClip;
    float farDepth = -1.0f;
    for (RenderObject_Mesh* mesh : mMeshRenderObjects) AddDepthRange(camera, *mesh, nearDepth, farDepth);
    if (nearOut) *nearOut = nearDepth;
    if (farOut) *farOut = farDepth;
}

void Scene::SetAutoFocusObject(RenderObjectInterface* object, bool focus) {
    if (!object) return;
    InstallSceneRenderHooks();
    if (!focus) {
        mAutoFocusObjects.erase(object);
        return;
    }
    try {
        mAutoFocusObjects.insert(object);
    } catch (const std::bad_alloc&) {
        // The object is then left out of the focus range alone.
    }
}

void Scene::ComputeAutoFocusRange(Camera& camera, float* nearOut, float* farOut) {
    float nearDepth = camera.mFarClip;
    float farDepth = -1.0f;
    // Only meshes have a bounding sphere to focus on.
    for (RenderObjectInterface* object : mAutoFocusObjects)
        if (object->IsMesh()) AddDepthRange(camera, *static_cast<RenderObject_Mesh*>(object), nearDepth, farDepth);
    if (nearOut) *nearOut = nearDepth;
    if (farOut) *farOut = farDepth;
}

void Scene::ReleaseRenderRegistries() {
    // Modules may outlive the scene by a moment at shutdown; they must not reach back into it.
    while (RenderObjectInterface* object = mRenderObjects.PopFront()) object->mpScene = nullptr;
    mpFirstAppendedRenderObject = nullptr;
    while (LightInstance* light = mLightInstances.PopFront()) light->mpScene = nullptr;
    while (RenderObject_Viewport* viewport = mViewports.PopFront()) (void)viewport;
    while (RenderTexture* entry = mRenderTextures.PopFront()) entry->mpScene = nullptr;
    mMeshRenderObjects.clear();
    mAutoFocusObjects.clear();
    while (LightGroup* group = mLightGroups.PopFront()) LightGroup::Destroy(group);
    mShadowLayers.clear();
    delete mpParticleManager;
    mpParticleManager = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Shadow layers

int32_t Scene::ShadowChannelCountFor(int32_t layerCount) {
    if (layerCount >= 63) return 0;
    int32_t k = 6;
    int32_t c = 1;
    while (c + k - 1 < layerCount) {
        --k;
        c *= 2;
    }
    return k;
}

uint32_t Scene::ShadowChannelBitsFor(int32_t layerIndex, int32_t channelCount) {
    if (layerIndex < 0) return 0;
    if (layerIndex < channelCount) return 1u << layerIndex;
    return static_cast<uint32_t>(layerIndex - channelCount + 1) << channelCount;
}

bool Scene::HasShadowLayers() {
    if (mbRenderListsChanged) RebuildShadowLayers();
    return !mShadowLayers.empty();
}

void Scene::RebuildShadowLayers() {
    mShadowLayers.clear();
    for (LightGroup* group = mLightGroups.GetHead(); group; group = LinkedList<LightGroup>::Next(group)) {
        if (!group->NeedsShadows()) {
            group->mShadowLayerIndex = -1;
            continue;
        }
        size_t index = 0;
        while (index < mShadowLayers.size() && !LightSetMatchesGroup(mShadowLayers[index].mLights, *group)) ++index;
        const bool appended = index == mShadowLayers.size();
        try {
            if (appended) mShadowLayers.emplace_back();
            LightSetAddGroup(mShadowLayers[index].mLights, *group);
        } catch (const std::bad_alloc&) {
            // Without room for another layer the group draws no shadows this time; the next change of the
            // render lists tries again.
            if (appended && mShadowLayers.size() > index) mShadowLayers.pop_back();
            group->mShadowLayerIndex = -1;
            continue;
        }
        group->mShadowLayerIndex = static_cast<int32_t>(index);
    }
    const int32_t channelCount = ShadowChannelCountFor(static_cast<int32_t>(mShadowLayers.size()));
    for (LightGroup* group = mLightGroups.GetHead(); group; group = LinkedList<LightGroup>::Next(group))
        group->mShadowChannelBits = ShadowChannelBitsFor(group->mShadowLayerIndex, channelCount);
    mbRenderListsChanged = false;
    mShadowChannelCount = channelCount;
}
