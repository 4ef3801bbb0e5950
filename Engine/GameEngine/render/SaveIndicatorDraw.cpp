/*
 * Puts the save indicator into a frame graph as textured rectangles, in a render pass made for it
 * alone. That pass goes into SaveIndicator::Draw as an untyped pointer and the quad callback casts
 * it back, so anyone calling Draw with this callback installed must hand over a RenderPass.
 */
#include "GameEngine/render/SaveIndicatorDraw.h"

#include "GameEngine/props/SaveIndicator.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/RenderFrameGraph.h"

namespace {
// The indicator's context is the pass it draws into.
void SubmitQuad(void* renderContext, const SaveIndicator::Quad& quad) {
    if (!renderContext || quad.mhTexture.IsEmpty()) return;
    RxTexture* texture = quad.mhTexture.GetObject();
    if (!texture) return;
    const float color[4] = {quad.mColor.r, quad.mColor.g, quad.mColor.b, quad.mColor.a};
    DebugDraw::DrawTexturedRect(*static_cast<RenderPass*>(renderContext), texture, Vector2(quad.mX, quad.mY),
                                Vector2(quad.mWidth, quad.mHeight), quad.mRotation, color);
}
} // namespace

void InstallSaveIndicatorDraw() { SaveIndicator::InstallQuadSink(&SubmitQuad); }

bool AddSaveIndicatorPass(RenderFrameGraph& graph, RenderTargetTable& targets, bool clearFirst) {
    // The initialiser runs on the first call alone, ahead of the visibility test, so the callback
    // is in place before Draw.
    static const bool sInstalled = (InstallSaveIndicatorDraw(), true);
    (void)sInstalled;
    SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator();
    if (!indicator || !indicator->IsVisible()) return false;
    RenderScene* scene = graph.NewScene();
    if (!scene) return false;
    scene->SetName("Save Indicator");
    RenderView* view = graph.AddView(scene, RenderViewDesc());
    if (!view) return false;
    RenderPassDesc desc;
    desc.mbBackBuffer = true;
    desc.mPassIndex = 4;
    desc.mbClearColor = desc.mbClearDepth = desc.mbClearStencil = clearFirst;
    RenderPass* pass = view->AddPass(desc, targets);
    if (!pass) return false;
    indicator->Draw(pass);
    // A quad without a texture leaves the list empty: the pass exists, yet the answer is false.
    return !pass->mDrawList.IsEmpty();
}
