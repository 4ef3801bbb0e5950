// The scene's camera layers and its active camera.
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSoundRoles.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/CameraLayer.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <new>

namespace {

MemoryPool& CameraLayerPool() {
    static PersistentMemoryPool pool(
        MemoryPoolSettings{false, "CameraLayer", static_cast<int32_t>(sizeof(CameraLayer)), 32, 32, -2});
    return pool.Get();
}

Camera* CameraOfAgent(Agent* agent) { return Camera::GetAgentCamera(agent); }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CameraLayer

CameraLayer* CameraLayer::Create(Scene* scene, const String& name, int32_t layerId) {
    void* block = CameraLayerPool().Alloc(sizeof(CameraLayer), "CameraLayer");
    if (!block) return nullptr;
    auto* layer = new (block) CameraLayer();
    layer->mpScene = scene;
    layer->mName = name;
    layer->mLayerId = layerId;
    return layer;
}

void CameraLayer::Destroy(CameraLayer* layer) {
    if (!layer) return;
    layer->~CameraLayer();
    CameraLayerPool().Free(layer);
}

Camera* CameraLayer::GetCamera() {
    while (!mCameras.empty()) {
        if (Camera* camera = mCameras.front().Get()) return camera;
        mCameras.pop_front();
    }
    return nullptr;
}

void CameraLayer::AddCamera(Camera* camera) {
    if (!camera || camera == GetCamera()) return;
    try {
        mCameras.emplace_front(camera);
    } catch (const std::bad_alloc&) {
        return;
    }
    // No weak slot for the camera: it cannot be reached later, so it is not kept.
    if (!mCameras.front().Get()) {
        mCameras.pop_front();
        return;
    }
    if (mpScene) mpScene->OnCameraChanged();
}

void CameraLayer::RemoveCamera(Camera* camera) {
    if (!camera) return;
    for (auto it = mCameras.begin(); it != mCameras.end(); ++it) {
        if (it->Get() != camera) continue;
        mCameras.erase(it);
        if (mpScene && mpScene->mpActiveCamera.Get() == camera) mpScene->OnCameraChanged();
        return;
    }
}

void CameraLayer::SetCamera(Camera* camera) {
    if (mCameras.size() == 1 && camera && mCameras.front().Get() == camera) return;
    mCameras.clear();
    if (camera)
        AddCamera(camera);
    else if (mpScene)
        mpScene->OnCameraChanged();
}

void CameraLayer::SetCameraByAgentName(const String& agentName) {
    if (!mpScene) return;
    Scene::AgentInfo* info = mpScene->FindAgentInfo(Symbol(agentName));
    if (!info) {
        SetCamera(nullptr);
        return;
    }
    Agent* agent = info->mpAgent.Get();
    if (!agent) return;
    SetCamera(CameraOfAgent(agent));
}

// ---------------------------------------------------------------------------------------------------------
// Scene

CameraLayer* Scene::PushCameraLayer(const String& name, int32_t layerId) {
    CameraLayer* layer = CameraLayer::Create(this, name, layerId);
    if (layer) mCameraLayers.PushFront(layer);
    return layer;
}

void Scene::PopCameraLayer(const String& name, int32_t layerId) {
    CameraLayer* layer = mCameraLayers.GetHead();
    while (layer && !(layer->mLayerId == layerId && layer->mName == name))
        layer = LinkedList<CameraLayer>::Next(layer);
    if (!layer) return;
    Camera* active = mpActiveCamera.Get();
    const bool gaveActive = active && layer->GetCamera() == active;
    mCameraLayers.Remove(layer);
    CameraLayer::Destroy(layer);
    if (gaveActive) OnCameraChanged();
    if (RenderSkipCountGet() < 1) RenderSkipCountSet(1);
}

Camera* Scene::GetActiveCamera() {
    if (Camera* camera = mpActiveCamera.Get()) return camera;
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer; layer = LinkedList<CameraLayer>::Next(layer)) {
        if (Camera* camera = layer->GetCamera()) {
            mpActiveCamera = camera;
            return camera;
        }
    }
    return nullptr;
}

void Scene::AddCamera(Camera* camera) {
    if (CameraLayer* bottom = GetBottomCameraLayer()) bottom->AddCamera(camera);
}

void Scene::RemoveCamera(Camera* camera) {
    if (CameraLayer* bottom = GetBottomCameraLayer()) bottom->RemoveCamera(camera);
}

void Scene::SetCamera(Camera* camera) {
    if (CameraLayer* bottom = GetBottomCameraLayer()) bottom->SetCamera(camera);
}

void Scene::OnCameraChanged() {
    if (Camera* previous = mpActiveCamera.Get()) previous->SetActive(this, false);

    // The render objects' camera and view bits.
    constexpr uint32_t kCameraBits = 0x02 | 0x08;
    MarkRenderChanged(kCameraBits);

    mpActiveCamera = nullptr;
    Camera* camera = GetActiveCamera();
    if (!camera) return;
    camera->SetActive(this, true);

    lua_State* L = ScriptManager::GetState();
    Agent* agent = camera->mpAgent.Get();
    if (!L || mCameraChangeCallbacks.empty() || !agent) return;
    // The callbacks may change the list or the camera; each call works from what it was given.
    const std::vector<String> names = mCameraChangeCallbacks;
    const String agentName = agent->GetName();
    for (const String& name : names) {
        if (name.empty() || !lua_checkstack(L, 2)) continue;
        const int top = lua_gettop(L);
        lua_getglobal(L, name.c_str());
        if (lua_isfunction(L, -1)) {
            lua_pushlstring(L, agentName.data(), agentName.size());
            ScriptManager::ProtectedCall(L, 1, 0);
        }
        lua_settop(L, top);
    }
}

void Scene::OnActiveCameraKey(const String& value) {
    const size_t colon = value.find(':');
    const String layerName = colon == String::npos ? value : value.substr(0, colon);
    const String agentName = colon == String::npos ? value : value.substr(colon + 1);
    if (layerName.empty()) return;
    CameraLayer* bottom = GetBottomCameraLayer();
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer;) {
        CameraLayer* next = LinkedList<CameraLayer>::Next(layer);
        if (layer->mName == layerName && !(layer == bottom && agentName.empty()))
            layer->SetCameraByAgentName(agentName);
        layer = next;
    }
}

void Scene::DeleteAllCameraLayers() {
    while (CameraLayer* layer = mCameraLayers.PopFront()) CameraLayer::Destroy(layer);
    mpActiveCamera = nullptr;
}

namespace {

SceneSoundRoles::ListenerReader gListenerReader = nullptr;

Agent* RoleListenerAgent(Scene& scene, bool playerOrigin) {
    const Symbol& role = scene.mSoundAgentNames[Scene::eSoundAgentListener];
    if (role.IsEmpty() || !gListenerReader) return nullptr;
    Scene::AgentInfo* info = scene.FindAgentInfo(role);
    Agent* roleAgent = info ? info->mpAgent.Get() : nullptr;
    return roleAgent ? gListenerReader(scene, *roleAgent, playerOrigin) : nullptr;
}

} // namespace

void SceneSoundRoles::SetListenerReader(ListenerReader reader) { gListenerReader = reader; }

SceneSoundRoles::ListenerReader SceneSoundRoles::GetListenerReader() { return gListenerReader; }

Agent* Scene::GetListenerAgent() {
    Camera* camera = GetActiveCamera();
    if (camera && camera->mpAudioListener) return camera->mpAudioListener.Get();
    if (mpAudioListener) return mpAudioListener.Get();
    if (Agent* agent = RoleListenerAgent(*this, false)) return agent;
    // Without any of those the camera hears from where it stands.
    return camera ? camera->mpAgent.Get() : nullptr;
}

void Scene::GetReverbEventName(SoundEventName<1>& name) {
    Camera* camera = GetActiveCamera();
    if (camera && (!camera->mReverbSnapshotOverride.mEventGuid.IsEmpty() ||
                   !camera->mReverbSnapshotOverride.mCompanionName.IsEmpty())) {
        name = camera->mReverbSnapshotOverride;
        return;
    }
    name = SoundEventName<1>();
    if (SceneSubsystemHandlers::spReverbModuleEventName) SceneSubsystemHandlers::spReverbModuleEventName(*this, name);
}

Agent* Scene::GetListenerPlayerOriginAgent() {
    Camera* camera = GetActiveCamera();
    if (camera && camera->mpAudioPlayerOrigin) return camera->mpAudioPlayerOrigin.Get();
    if (mpAudioPlayerOrigin) return mpAudioPlayerOrigin.Get();
    return RoleListenerAgent(*this, true);
}
