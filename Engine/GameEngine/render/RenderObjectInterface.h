#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Node.h"

#include <cstdint>

class Agent;
class Camera;
struct MetaClassDescription;
class FrameJobBatch;
class RenderFrameGraph;
class RenderScene;
class RenderTargetContext;
class RenderTargetTable;
class RenderView;
class Scene;

// The record of the frame being built, handed to each render object of a scene: the frame graph, the batch
// that counts the frame's pool jobs, the render-target count, the frame number and the frame's time step.
struct RenderSceneContext {
    Matrix4 mView;
    float mFrameTime = 0.0f;
    RenderFrameGraph* mpGraph = nullptr;
    FrameJobBatch* mpJobs = nullptr;
    RenderTargetContext* mpTargets = nullptr;
    uint64_t mFrameNumber = 0;
};

// Base of everything a scene draws: meshes, texts, particle buckets, viewports.
//
// Lifecycle: the constructor registers the object with its scene (Scene::AddRenderObject) in one of the
// three zones of the scene's list; while a frame is built the scene renderer attaches the views that see it,
// the scene calls Render and then forgets the views; the destructor unregisters. A scene that goes first
// leaves its objects unregistered (mpScene null), so they never reach back into it.
class RenderObjectInterface : public NodeListener, public ListNode<RenderObjectInterface> {
public:
    // Where an object stands in its scene's list: front objects (newest first), then middle objects, then
    // appended objects (both in registration order).
    enum RegisterMode : int32_t { eRegisterAppend = 0, eRegisterMiddle = 1, eRegisterFront = 2 };
    // Category bits: a mesh, visible (what scene views and render textures collect), static.
    enum : uint32_t { eCategoryMesh = 0x1, eCategoryVisible = 0x10000, eCategoryStatic = 0x20000 };
    enum : uint32_t { eRegisteredWithScene = eCategoryVisible };
    // Pending change bits; a new object has all eight pending, so its first draw applies everything.
    enum : uint32_t { eChangeNode = 0x1, eChangeCamera = 0x2, eChangeView = 0x8, eChangeAll = 0xFF };

    // The views attached in one frame, four to a block in the frame heap, newest block first.
    struct ViewBlock {
        RenderView* mpViews[4] = {};
        ViewBlock* mpOlder = nullptr;
    };

    RenderObjectInterface(Scene* scene, uint32_t flags, int32_t mode);
    RenderObjectInterface(Scene* scene, int32_t mode) : RenderObjectInterface(scene, 0u, mode) {}
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
    ~RenderObjectInterface() override;

    // Before the frame's views are attached; an object with nothing to prepare keeps this default.
    virtual void PrepareToDraw(void*) {}
    // Draws into every attached view; the base draws nothing (an object without geometry of its own).
    virtual void Render(RenderSceneContext& context);
    // The object that contains the interface, and the description of its concrete class (the base answers
    // its own).
    virtual void* GetObject() { return this; }
    virtual MetaClassDescription* GetTypeDescription();
    void NodeChanged(Node* node) override;

    // False when the view's frame heap is full.
    bool AttachView(RenderView* view);
    // The views in their order, as AttachView one after another would attach them; how many went in.
    int32_t AttachViews(RenderView* const* views, int32_t count);
    void ClearViews() {
        mpViewBlocks = nullptr;
        mViewsInNewest = 0;
    }
    int32_t GetAttachedViewCount() const;
    // Newest block first: its filled entries, then every older block's four.
    template <class F>
    void ForEachView(F&& visit) const {
        int32_t count = mViewsInNewest;
        for (const ViewBlock* block = mpViewBlocks; block; block = block->mpOlder, count = 4)
            for (int32_t i = 0; i < count; ++i) visit(block->mpViews[i]);
    }

    uint32_t AddChangeFlags(uint32_t flags) {
        mRenderDirty |= flags;
        return flags;
    }
    void ClearChangeBits(uint32_t bits) { mRenderDirty &= ~bits; }
    void ClearChangeFlags() { mRenderDirty = 0; }
    uint32_t GetChangeFlags() const { return mRenderDirty; }
    void SetFlag(uint32_t bits, bool on) { mRenderCategory = on ? (mRenderCategory | bits) : (mRenderCategory & ~bits); }
    void SetRenderLayer(int32_t layer) { mRenderLayer = layer; }
    class RenderObject_Mesh* AsMesh();
    bool IsMesh() const { return (mRenderCategory & eCategoryMesh) != 0; }

    Scene* mpScene = nullptr;
    // The owning agent's name: cameras exclude objects by it.
    Symbol mName;
    int32_t mRenderLayer = 0;
    uint32_t mRenderDirty = eChangeAll;
    uint32_t mRenderCategory = eCategoryVisible;

private:
    ViewBlock* mpViewBlocks = nullptr;
    int32_t mViewsInNewest = 0;
};

// An object that draws each attached view by itself.
class RenderObjectBase_PerView : public RenderObjectInterface {
public:
    using RenderObjectInterface::RenderObjectInterface;

    void Render(RenderSceneContext& context) override;
    virtual void RenderIntoView(RenderView* view) = 0;
};

// A view into a render texture, carried by an agent; counted by the scene only while its agent is shown.
class RenderObject_Viewport : public RenderObjectInterface, public ListNode<RenderObject_Viewport, 1> {
public:
    static constexpr const char* kModuleFile = "module_viewport.prop";

    RenderObject_Viewport(Scene* scene, Agent* agent);
    ~RenderObject_Viewport() override;

    bool IsAgentHidden() const;

    // The viewport module: its keys with their defaults, and its attach step (one viewport per agent, for an
    // agent whose own set inherits the module set; null otherwise or when the agent has one already).
    static void AddModuleDefaults(PropertySet& set);
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    static RenderObject_Viewport* SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // Binds the four keys on the agent's set and applies them.
    void SetAgent(Agent* agent);
    void SetViewportOrigin(const Vector2& value) { mViewportOrigin = value; }
    void SetViewportSize(const Vector2& value) { mViewportSize = value; }
    // A new name forgets the camera found for the old one.
    void SetCameraName(const Symbol& value);
    void SetViewportRelative(bool value) { mbViewportRelative = value; }
    // The view of the viewport's camera over its rectangle in this frame, or null when the camera agent
    // (or its camera) does not exist.
    RenderView* CreateView(RenderScene& renderScene, RenderTargetContext& targets);
    Camera* GetCachedCamera() const;
    // Draws through this camera until the camera name changes, without looking for its agent (a viewport set
    // up by code rather than by an agent's keys).
    void SetCachedCamera(Camera* camera);

    WeakPtr<Agent> mpAgent;
    // Reflected members (described in this order).
    Vector2 mViewportOrigin = Vector2(0.0f, 0.0f);
    Vector2 mViewportSize = Vector2(0.2f, 0.2f);
    bool mbViewportRelative = true;
    Symbol mCameraName;

private:
    PropertySet* mpBoundProps = nullptr;
    WeakPtr<Camera> mpCachedCamera;
};

template <>
struct MetaTypeName<RenderObject_Viewport> {
    static constexpr auto kName = MetaName("RenderObject_Viewport");
};
template <>
struct MetaTypeSetUp<RenderObject_Viewport> {
    static void Describe(MetaTypeBuilder<RenderObject_Viewport>& b) {
        b.Member("mViewportOrigin", &RenderObject_Viewport::mViewportOrigin);
        b.Member("mViewportSize", &RenderObject_Viewport::mViewportSize);
        b.Member("mbViewportRelative", &RenderObject_Viewport::mbViewportRelative);
        b.Member("mCameraName", &RenderObject_Viewport::mCameraName);
    }
};

// A texture a mesh draws a scene into, through a camera of that scene. Each frame it adds a view that
// draws only when some user of the texture asks for it (MarkWanted) in that frame.
//
// Lifecycle: made and owned by a mesh texture instance; the constructor joins the owner scene's list of
// render textures, which resets each of them after the frame is submitted; the destructor leaves it.
class RenderTexture : public ListNode<RenderTexture> {
public:
    static constexpr int32_t kMinSize = 16;
    static constexpr int32_t kMaxSize = 2048;
    static constexpr int32_t kDefaultSize = 512;
    static Color DefaultClearColor() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }

    explicit RenderTexture(Scene* scene);
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;
    virtual ~RenderTexture();

    // The scene's camera-driven step, once per rendered frame; a plain record has none.
    virtual void Update() {}

    void SetSize(int32_t size) { mSize = size; }
    void SetClearColor(const Color& color) { mClearColor = color; }
    // A new name forgets what was found for the old one.
    void SetSceneName(const Symbol& name);
    void SetCameraName(const Symbol& name);
    // Lets this frame's view draw; answers the colour target index (-1 without a view this frame).
    int32_t MarkWanted();
    void Reset();
    // Adds this frame's view and its two passes to the render scene; false when it adds nothing.
    bool AddToFrame(RenderScene& scene, RenderTargetTable& targets);

    RenderView* mpView = nullptr;
    int32_t mColorTarget = -1;
    Scene* mpScene = nullptr;
    Scene* mpResolvedScene = nullptr;
    WeakPtr<Camera> mpResolvedCamera;
    Symbol mSceneName;
    Symbol mCameraName;
    Color mClearColor = DefaultClearColor();
    int32_t mSize = kDefaultSize;
};

#include "GameEngine/render/RenderObject_Mesh.h"
