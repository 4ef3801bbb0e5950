#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Debug lines against a plain baseline in the same run: 10,000 lines through DrawLines, and the same vertices
// written into one per-frame buffer drawn by one item, each in a frame of its own on the recording device.

namespace {

std::vector<DebugLine> gLines;

void InitOnce() {
    static bool sDone = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        RenderDevice::Initialize(&window);
        InitEffectManager();
        SetEffectQualityLevel(0);
        CreateStaticRenderResources();
        RenderThreadStart();
        SetRenderMultithreaded(false);
        // The simple effect with vertex colours, in the alpha-blended variance the lines ask for.
        const uint32_t variance = GetBlendModeEffectFeatures(BlendMode::eAlpha);
        auto* binary = EngineNew<RxEffectBinary>(int32_t(eEffectType_SceneSimple), uint32_t(eEffectFeature_VCOL), 0);
        auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
        entry->mVariance = variance;
        RxEffectBinaryDataCg::Pass pass;
        std::string program(4, '\0');
        std::memcpy(program.data(), &kVertexProgramVersion, 4);
        program += "void main() {}";
        pass.mVertexProgram.SetData(int32_t(program.size()), program.data());
        entry->mPasses.Push(pass);
        binary->AddEntry(entry);
        Handle<RxEffectBinary> handle;
        GetEffectBinaryHandle(handle, eEffectType_SceneSimple, eEffectFeature_VCOL);
        if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->SetObject(binary);
        for (int i = 0; i < 10000; ++i) {
            DebugLine& line = gLines.emplace_back();
            line.mStart = Vector3(float(i % 100), 0.0f, float(i / 100));
            line.mEnd = line.mStart + Vector3(0.5f, 1.0f, 0.0f);
        }
        return DebugDraw::GetEffectForDraw(eEffectType_SceneSimple, eEffectFeature_VCOL, variance, BlendMode::eAlpha) != nullptr;
    }();
    if (!sDone) std::abort();
}

// One frame with a back-buffer pass whose items draw adds.
bool Frame(const std::function<bool(RenderView&)>& draw) {
    if (!RenderFrameManager::BeginFrameGraph()) return false;
    RenderFrameGraph* graph = RenderFrameManager::CurrentSceneList();
    RenderTargetTable* targets = graph->NewTargetTable();
    RenderScene* scene = targets ? graph->NewScene() : nullptr;
    RenderView* view = scene ? graph->AddView(scene, RenderViewDesc()) : nullptr;
    bool drawn = false;
    if (view) {
        RenderPassDesc desc;
        desc.mPassIndex = 4;
        desc.mbBackBuffer = true;
        if (view->AddPass(desc, *targets)) drawn = draw(*view);
    }
    if (targets) graph->Finish(targets);
    DynamicDrawPool::EndFrame();
    RenderFrameManager::ClearCurrentFrameFlag();
    RenderFrameManager::SubmitFrame();
    return drawn;
}

void BM_DrawLines10000(benchmark::State& state) {
    InitOnce();
    const DebugDrawParams params;
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            return DebugDraw::DrawLines(view, params, gLines.data(), int32_t(gLines.size())) != nullptr;
        });
        if (!drawn) state.SkipWithError("the lines were not drawn");
    }
}
BENCHMARK(BM_DrawLines10000);

// The baseline: the same 20,000 coloured vertices written into one per-frame buffer, one item, one range.
void BM_OneLineBufferBaseline(benchmark::State& state) {
    InitOnce();
    const uint32_t variance = GetBlendModeEffectFeatures(BlendMode::eAlpha);
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple, eEffectFeature_VCOL, variance,
                                                           BlendMode::eAlpha);
            RenderInst* inst = view.AllocRenderInst(4);
            if (!effect || !inst) return false;
            inst->mpEffect = effect;
            DynamicDrawResult result;
            auto* vertices = static_cast<uint8_t*>(DynamicDrawPool::AcquireVertices(
                result, RenderFrameManager::CurrentUpdateQueue(), 6, int32_t(2 * gLines.size()), 0));
            if (!vertices) return false;
            inst->mpVertexArray = result.TakeVertexArray();
            const uint32_t white = 0xFFFFFFFFu;
            for (size_t i = 0; i < gLines.size(); ++i) {
                std::memcpy(vertices + 32 * i, &gLines[i].mStart, 12);
                std::memcpy(vertices + 32 * i + 12, &white, 4);
                std::memcpy(vertices + 32 * i + 16, &gLines[i].mEnd, 12);
                std::memcpy(vertices + 32 * i + 28, &white, 4);
            }
            return inst->AddBinding(*view.mpHeap, 2, 0, uint32_t(gLines.size()), 1);
        });
        if (!drawn) state.SkipWithError("the buffer was not drawn");
    }
}
BENCHMARK(BM_OneLineBufferBaseline);

} // namespace
