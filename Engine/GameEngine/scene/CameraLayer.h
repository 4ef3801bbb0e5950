#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"

#include <cstdint>
#include <list>

class Camera;
class Scene;

// One party's choice of camera for a scene: the scene's own bottom layer (id 0, named after the scene)
// or a layer pushed by a running chore. The scene's layers form a stack whose head is the top; the
// scene's active camera is the first live camera of the topmost layer that has one.
//
// Layers come from the "CameraLayer" pool through Scene::PushCameraLayer and go back to it when popped
// or when the scene closes.
class CameraLayer : public ListNode<CameraLayer> {
public:
    // The first camera of the list that is still alive; entries of dead cameras met on the way are
    // dropped. Null for an empty list.
    Camera* GetCamera();
    // Puts the camera first; a null camera, or the camera that is already current, changes nothing.
    void AddCamera(Camera* camera);
    // Removes the first entry of the camera; the scene re-evaluates when that was its active camera.
    void RemoveCamera(Camera* camera);
    // Makes the camera the layer's only one (null empties the layer).
    void SetCamera(Camera* camera);
    // The camera of the scene's agent of that name; see Scene::OnActiveCameraKey.
    void SetCameraByAgentName(const String& agentName);

    Scene* mpScene = nullptr;
    String mName;
    int32_t mLayerId = 0;
    std::list<WeakPtr<Camera>> mCameras;

private:
    friend class Scene;
    static CameraLayer* Create(Scene* scene, const String& name, int32_t layerId);
    static void Destroy(CameraLayer* layer);
    CameraLayer() = default;
    ~CameraLayer() = default;
};
