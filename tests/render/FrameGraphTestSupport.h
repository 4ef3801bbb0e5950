#pragma once

// A draw that runs a function where the frame executes: one view of one scene with one pass holding a single
// item whose effect calls it.

#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"

#include <functional>
#include <utility>

namespace rendertest {

class CallbackEffect final : public RxEffect {
public:
    explicit CallbackEffect(std::function<void()> call) : mCall(std::move(call)) {}
    void Draw(const RenderInst&, RenderExecutionState&) override { mCall(); }

private:
    std::function<void()> mCall;
};

// Adds the draw to a graph; false when the heap is full.
inline bool AddCallbackDraw(RenderFrameGraph& graph, std::function<void()> call) {
    RenderScene* scene = graph.NewScene();
    RenderTargetTable* targets = graph.NewTargetTable();
    if (!scene || !targets) return false;
    RenderView* view = graph.AddView(scene, RenderViewDesc());
    if (!view) return false;
    RenderPassDesc desc;
    desc.mPassIndex = 0;
    RenderPass* pass = view->AddPass(desc, *targets);
    RenderInst* inst = pass ? pass->AllocRenderInst() : nullptr;
    if (!inst) return false;
    inst->mpEffect = graph.GetHeap().New<CallbackEffect>(std::move(call));
    graph.Finish(targets);
    return inst->mpEffect != nullptr;
}

} // namespace rendertest
