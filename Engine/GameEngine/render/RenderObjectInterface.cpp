#include "GameEngine/render/RenderObjectInterface.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

RenderObjectInterface::RenderObjectInterface(Scene* scene, int32_t mode) : mpScene(scene) {
    mFlags |= eRegisteredWithScene;
    if (mpScene) mpScene->AddRenderObject(this, mode);
}

RenderObjectInterface::~RenderObjectInterface() {
    if (mpScene) mpScene->RemoveRenderObject(this);
}

void RenderObjectInterface::Render(RenderSceneContext&) {}

void RenderObjectInterface::NodeChanged(Node*) { AddChangeFlags(eChangeNode); }

RenderObject_Viewport::RenderObject_Viewport(Scene* scene, Agent* agent)
    : RenderObjectInterface(scene, eRegisterMiddle), mpAgent(agent) {
    if (mpScene) mpScene->AddViewport(this);
}

RenderObject_Viewport::~RenderObject_Viewport() {
    // A scene that went first has already let go of its viewports.
    if (mpScene) mpScene->RemoveViewport(this);
}

bool RenderObject_Viewport::IsAgentHidden() const {
    const Agent* agent = mpAgent.Get();
    return agent && agent->IsHidden();
}

RenderObject_Mesh::~RenderObject_Mesh() {
    if (mpScene) mpScene->SetMeshRenderObjectRegistered(this, false);
}

RenderTextureEntry::RenderTextureEntry(Scene* scene) : mpScene(scene) {
    if (mpScene) mpScene->AddRenderTextureEntry(this);
}

RenderTextureEntry::~RenderTextureEntry() {
    if (mpScene) mpScene->RemoveRenderTextureEntry(this);
}
