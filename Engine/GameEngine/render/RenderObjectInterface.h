#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/scene/Node.h"

#include <cstdint>

class Agent;
class Scene;

// What a scene hands to each of its render objects while a frame is built.
struct RenderSceneContext {
    Matrix4 mView;
    float mFrameTime = 0.0f;
};

// Base of everything a scene draws: meshes, texts, particle buckets, viewports.
//
// Lifecycle: the constructor registers the object with its scene (Scene::AddRenderObject) in one of the
// three zones of the scene's list; while a frame is built the scene calls Render and then clears the
// pending change mask; the destructor unregisters. A scene that goes first leaves its objects unregistered
// (mpScene null), so they never reach back into it.
class RenderObjectInterface : public NodeListener, public ListNode<RenderObjectInterface> {
public:
    // Where an object stands in its scene's list: front objects (newest first), then middle objects, then
    // appended objects (both in registration order).
    enum RegisterMode : int32_t { eRegisterAppend = 0, eRegisterMiddle = 1, eRegisterFront = 2 };
    enum : uint32_t { eRegisteredWithScene = 0x10000 };
    // Pending change bits.
    enum : uint32_t { eChangeNode = 0x1, eChangeCamera = 0x2, eChangeView = 0x8 };

    RenderObjectInterface(Scene* scene, int32_t mode);
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
    ~RenderObjectInterface() override;

    // Draws into the views of the frame being built.
    virtual void Render(RenderSceneContext& context);
    void NodeChanged(Node* node) override;

    void AddChangeFlags(uint32_t flags) { mChangeFlags |= flags; }
    void ClearChangeFlags() { mChangeFlags = 0; }
    uint32_t GetChangeFlags() const { return mChangeFlags; }

    Scene* mpScene = nullptr;
    uint32_t mFlags = 0;
    uint32_t mChangeFlags = 0;
};

// A view into a render texture, carried by an agent; counted by the scene only while its agent is shown.
class RenderObject_Viewport : public RenderObjectInterface, public ListNode<RenderObject_Viewport, 1> {
public:
    RenderObject_Viewport(Scene* scene, Agent* agent);
    ~RenderObject_Viewport() override;

    bool IsAgentHidden() const;

    WeakPtr<Agent> mpAgent;
};

// A mesh a scene draws. The scene keeps the meshes it asked to see in a set for its depth-range query.
class RenderObject_Mesh : public RenderObjectInterface {
public:
    RenderObject_Mesh(Scene* scene, int32_t mode) : RenderObjectInterface(scene, mode) {}
    ~RenderObject_Mesh() override;

    // The bounding sphere in world space.
    Sphere GetWorldBoundingSphere() const { return mWorldBoundingSphere; }

    Sphere mWorldBoundingSphere;
};

// A mesh texture that is drawn into at run time; updated once per rendered frame.
//
// Lifecycle: the constructor registers with the scene (Scene::AddRenderTextureEntry), the scene calls
// Update once per rendered frame, the destructor unregisters.
class RenderTextureEntry : public ListNode<RenderTextureEntry> {
public:
    explicit RenderTextureEntry(Scene* scene);
    RenderTextureEntry(const RenderTextureEntry&) = delete;
    RenderTextureEntry& operator=(const RenderTextureEntry&) = delete;
    virtual ~RenderTextureEntry();

    virtual void Update() {}

    Scene* mpScene = nullptr;
};
