/*
 * Registers drawable objects with their scene and gives them the views to draw into; two kinds of
 * object also bring a view of their own, an agent's viewport and a texture that a scene is drawn
 * into. Attached views go into a chain of four-entry blocks taken from each view's heap. Viewport
 * and texture find their camera through an agent's name, hold it weakly and look it up again once
 * it is gone or the name has changed. A render texture expects AddToFrame, then MarkWanted, then
 * Reset within a frame.
 */
#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>

// The visible bit is added to whatever the caller passes, so an object begins visible and SetFlag
// can take that away later. AddRenderObject runs while just the base part exists, so virtual calls
// made from it cannot reach a derived class.
RenderObjectInterface::RenderObjectInterface(Scene* scene, uint32_t flags, int32_t mode)
    : mpScene(scene), mRenderCategory(flags | eCategoryVisible) {
    if (mpScene) mpScene->AddRenderObject(this, mode);
}

RenderObjectInterface::~RenderObjectInterface() {
    if (mpScene) mpScene->RemoveRenderObject(this);
}

// Objects without geometry of their own draw nothing.
void RenderObjectInterface::Render(RenderSceneContext&) {}

bool RenderObjectInterface::AttachView(RenderView* view) {
    if (!view || !view->mpHeap) return false;
    // A fresh block is needed when there is none or the newest holds four. After five views the
    // chain is a block with one entry in front of a full one, and mViewsInNewest is 1.
    if (!mpViewBlocks || mViewsInNewest == 4) {
        ViewBlock* block = view->mpHeap->New<ViewBlock>();
        if (!block) return false;
        block->mpOlder = mpViewBlocks;
        mpViewBlocks = block;
        mViewsInNewest = 0;
    }
    mpViewBlocks->mpViews[mViewsInNewest++] = view;
    return true;
}

int32_t RenderObjectInterface::AttachViews(RenderView* const* views, int32_t count) {
    // The newest block is kept in locals while the views go in, and stored once.
    ViewBlock* newest = mpViewBlocks;
    int32_t used = mViewsInNewest;
    int32_t attached = 0;
    for (int32_t i = 0; i < count; ++i) {
        RenderView* view = views[i];
        if (!view || !view->mpHeap) continue;
        if (!newest || used == 4) {
            ViewBlock* block = view->mpHeap->New<ViewBlock>();
            // A view without a block is left out and not counted, and the loop goes on, because
            // the next view allocates from its own heap and may still succeed.
            if (!block) continue;
            block->mpOlder = newest;
            newest = block;
            used = 0;
        }
        newest->mpViews[used++] = view;
        ++attached;
    }
    mpViewBlocks = newest;
    mViewsInNewest = used;
    return attached;
}

int32_t RenderObjectInterface::GetAttachedViewCount() const {
    int32_t count = 0;
    ForEachView([&](RenderView*) { ++count; });
    return count;
}

RenderObject_Mesh* RenderObjectInterface::AsMesh() {
    return IsMesh() ? static_cast<RenderObject_Mesh*>(this) : nullptr;
}

void RenderObjectBase_PerView::Render(RenderSceneContext&) {
    ForEachView([&](RenderView* view) { RenderIntoView(view); });
    // The pending bits go after the last view, so that a change reaches each attached view and not
    // just the first one drawn.
    ClearChangeFlags();
}

void RenderObjectInterface::NodeChanged(Node*) { AddChangeFlags(eChangeNode); }

RenderObject_Viewport::RenderObject_Viewport(Scene* scene, Agent* agent)
    : RenderObjectInterface(scene, eRegisterMiddle), mpAgent(agent) {
    if (mpScene) mpScene->AddViewport(this);
}

RenderObject_Viewport::~RenderObject_Viewport() {
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    // A scene that went first has already let go of its viewports.
    if (mpScene) mpScene->RemoveViewport(this);
}

void RenderObject_Viewport::SetCameraName(const Symbol& value) {
    // The same name again changes nothing, which also keeps a camera handed in through
    // SetCachedCamera.
    if (value == mCameraName) return;
    mCameraName = value;
    mpCachedCamera = nullptr;
}

Camera* RenderObject_Viewport::GetCachedCamera() const { return mpCachedCamera.Get(); }

void RenderObject_Viewport::SetCachedCamera(Camera* camera) { mpCachedCamera = camera; }

RenderView* RenderObject_Viewport::CreateView(RenderScene& renderScene, RenderTargetContext&) {
    Scene* scene = mpScene;
    if (!mpCachedCamera.Get() && scene)
        if (Scene::AgentInfo* info = scene->FindAgentInfo(mCameraName))
            if (Agent* agent = info->mpAgent.Get()) mpCachedCamera = Camera::GetAgentCamera(agent);
    Camera* camera = mpCachedCamera.Get();
    if (!scene || !camera) return nullptr;
    RenderViewDesc desc;
    desc.mpCamera = camera;
    // The rectangle is passed size first, then origin: the default members give 0.2, 0.2, 0, 0.
    desc.mRelativeViewport[0] = mViewportSize.x;
    desc.mRelativeViewport[1] = mViewportSize.y;
    desc.mRelativeViewport[2] = mViewportOrigin.x;
    desc.mRelativeViewport[3] = mViewportOrigin.y;
    desc.mViewKind = 3;
    return renderScene.AddView(desc);
}

bool RenderObject_Viewport::IsAgentHidden() const {
    const Agent* agent = mpAgent.Get();
    return agent && agent->IsHidden();
}

namespace {

const Symbol kViewportOriginKey("Viewport Origin");
const Symbol kViewportSizeKey("Viewport Size");
const Symbol kViewportCameraKey("Viewport Camera");
const Symbol kViewportRelativeKey("Viewport Relative");

} // namespace

void RenderObject_Viewport::AddModuleDefaults(PropertySet& set) {
    set.SetKeyValue<Vector2>(kViewportOriginKey, Vector2(0.0f, 0.0f), true);
    set.SetKeyValue<Vector2>(kViewportSizeKey, Vector2(0.2f, 0.2f), true);
    set.SetKeyValue<Symbol>(kViewportCameraKey, Symbol("cam_default"), true);
    set.SetKeyValue<bool>(kViewportRelativeKey, true, true);
}

bool RenderObject_Viewport::CreateModuleProps(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    AddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String(kModuleFile), set);
}

RenderObject_Viewport* RenderObject_Viewport::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    if (node->FindObjData<RenderObject_Viewport>(Symbol())) return nullptr;
    // Made here, not through its description (which makes none): the node deletes it through the description.
    auto* viewport = EngineNew<RenderObject_Viewport>(agent->GetScene(), agent);
    if (!viewport) return nullptr;
    viewport->SetAgent(agent);
    // Until the node accepts the viewport it belongs to this method, so a refusal deletes it here;
    // its destructor then takes the callbacks off the property set and leaves the scene.
    if (!node->AddObjData(viewport, TypeDescriptionOf<RenderObject_Viewport>(), Symbol())) {
        EngineDelete(viewport);
        return nullptr;
    }
    return viewport;
}

void RenderObject_Viewport::SetAgent(Agent* agent) {
    // mpBoundProps is the one record of where the callbacks were added. They must come off before
    // it is overwritten, or the former agent's set would go on calling this viewport.
    if (mpBoundProps) mpBoundProps->RemoveAllKeyCallbacks(this);
    mpBoundProps = nullptr;
    mpAgent = agent;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return;
    mpBoundProps = props;
    props->AddKeyCallback(kViewportOriginKey, NewMethod(this, &RenderObject_Viewport::SetViewportOrigin));
    props->AddKeyCallback(kViewportSizeKey, NewMethod(this, &RenderObject_Viewport::SetViewportSize));
    props->AddKeyCallback(kViewportCameraKey, NewMethod(this, &RenderObject_Viewport::SetCameraName));
    props->AddKeyCallback(kViewportRelativeKey, NewMethod(this, &RenderObject_Viewport::SetViewportRelative));
    props->CallAllKeyCallbacks(static_cast<const void*>(this));
}

RenderTexture::RenderTexture(Scene* scene) : mpScene(scene) {
    if (mpScene) mpScene->AddRenderTexture(this);
}

RenderTexture::~RenderTexture() {
    if (mpScene) mpScene->RemoveRenderTexture(this);
}

void RenderTexture::SetSceneName(const Symbol& name) {
    if (name == mSceneName) return;
    mpResolvedScene = nullptr;
    // The camera was looked up in the old scene, so it is forgotten together with that scene.
    mpResolvedCamera = nullptr;
    mSceneName = name;
}

void RenderTexture::SetCameraName(const Symbol& name) {
    if (name == mCameraName) return;
    mpResolvedCamera = nullptr;
    mCameraName = name;
}

int32_t RenderTexture::MarkWanted() {
    if (!mpView) return -1;
    mpView->mDesc.mbEnabled = true;
    return mColorTarget;
}

void RenderTexture::Reset() {
    // A camera that is no scene's active one still keeps its view of this frame as the previous one.
    if (Camera* camera = mpResolvedCamera.Get()) camera->StorePreviousTransform();
    mpView = nullptr;
    // An index of -1 is also what allows AddToFrame to add a view again in the next frame.
    mColorTarget = -1;
}

bool RenderTexture::AddToFrame(RenderScene& renderScene, RenderTargetTable& targets) {
    if (mColorTarget != -1 || !renderScene.mpGraph) return false;
    if (!mpResolvedScene) mpResolvedScene = Scene::FindScene(mSceneName);
    // A scene name that finds nothing falls back to the scene being rendered, and that answer is
    // kept until SetSceneName brings another name.
    if (!mpResolvedScene) mpResolvedScene = renderScene.mpEngineScene;
    Scene* scene = mpResolvedScene;
    if (scene && !mpResolvedCamera.Get())
        if (Scene::AgentInfo* info = scene->FindAgentInfo(mCameraName))
            if (Agent* agent = info->mpAgent.Get()) mpResolvedCamera = agent->GetCamera();
    Camera* camera = mpResolvedCamera.Get();
    if (!scene || !camera) return false;

    // The width is the size held between 16 and 2048, and the height follows from the camera's
    // aspect ratio: size 512 with aspect 2 gives 512 by 256. Size 20 with aspect 2 would give a
    // height of 10, which is raised to 16. An aspect that is not positive counts as 1.
    const int32_t width = std::clamp(mSize, kMinSize, kMaxSize);
    const float aspect = camera->GetAspectRatio();
    const int32_t height = int32_t(std::max(float(width) / (aspect > 0.0f ? aspect : 1.0f), float(kMinSize)));

    RenderViewDesc desc;
    desc.mpCamera = camera;
    desc.mViewKind = 2;
    desc.mbCulling = true;
    // Nobody has asked for the texture yet: without a MarkWanted the view only gives back its targets.
    desc.mbEnabled = false;
    RenderView* view = renderScene.mpGraph->AddView(&renderScene, desc);
    if (!view) return false;
    view->CollectObjects(scene, RenderObjectInterface::eCategoryVisible);

    const int32_t depth = targets.Register("RenderTexture", eRenderTargetUsage_WriteOnlyDepthStencil, width, height,
                                          mClearColor);
    const int32_t colour = targets.Register("RenderTexture", eRenderTargetUsage_RGB565, width, height, mClearColor);
    if (depth < 0 || colour < 0) return false;
    targets.FinishRegistration(colour);
    RenderPassDesc pass;
    pass.mTargets.Init(colour, 0);
    pass.mTargets.SetFifthId(depth);
    for (int32_t index : {3, 4}) {
        pass.mPassIndex = index;
        if (!view->AddPass(pass, targets)) return false;
    }
    targets.FinishRegistration(depth);
    // Both fields are stored only after both passes went in. A failure further up leaves the index
    // at -1, and the view it already added stays disabled.
    mpView = view;
    mColorTarget = colour;
    return true;
}
