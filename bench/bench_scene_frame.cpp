#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/SceneFrameBuild.h"
#include "GameEngine/render/SharedParameterBlocks.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The frame's render step for one open scene with after effects (the full pass set at quality 0), 1,000
// render objects and two viewports, on the recording device, against a plain loop attaching the same objects
// to three views. Every allocation through new while the frames are timed is counted: the frame build keeps
// to its frame heap.

namespace {

std::atomic<int64_t> gNews{0};

}  // namespace

void* operator new(std::size_t size) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// g++ pairs these frees with the operator new calls it inlines them into, and takes them for mismatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

constexpr int kObjects = 1000;

GfxRecordingDevice* gpGfx = nullptr;

void InitOnce() {
    static bool sDone = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        InitEffectParameterTables();
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            auto device = std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target);
            gpGfx = device.get();
            return std::unique_ptr<GfxDevice>(std::move(device));
        });
        if (!RenderDevice::Initialize(&window) || !gpGfx) return false;
        RenderThreadStart();
        SetRenderMultithreaded(false);
        RenderFeatureTable::Create();
        SetEffectQualityLevel(0);
        return true;
    }();
    if (!sDone) std::abort();
}

// One open scene with its camera, the objects and two viewports seeing through cameras of their own.
struct BenchScene {
    BenchScene() {
        scene.mName = "hill";
        scene.mbActive = true;
        scene.mSettings.mbAfterEffectsEnabled = true;
        scene.PushCameraLayer(scene.mName, 0);
        for (Camera& camera : cameras) camera.SetScene(&scene);
        scene.AddCamera(&cameras[0]);
        Scene::PlaceInOpenSceneList(&scene);
        objects.reserve(kObjects);
        for (int i = 0; i < kObjects; ++i) objects.push_back(std::make_unique<RenderObjectInterface>(&scene, 0u, 0));
        for (int i = 0; i < 2; ++i) {
            viewports[i] = std::make_unique<RenderObject_Viewport>(&scene, nullptr);
            viewports[i]->SetViewportOrigin(Vector2(0.7f, 0.05f + 0.3f * float(i)));
            viewports[i]->SetViewportSize(Vector2(0.25f, 0.25f));
            viewports[i]->SetCachedCamera(&cameras[i + 1]);
        }
    }
    ~BenchScene() {
        for (auto& viewport : viewports) viewport.reset();
        objects.clear();
        Scene::RemoveFromOpenSceneList(&scene);
    }

    Scene scene;
    Camera cameras[3];
    std::vector<std::unique_ptr<RenderObjectInterface>> objects;
    std::unique_ptr<RenderObject_Viewport> viewports[2];
};

// The views the scene draws through: the viewports' views run their passes in the main view's sequence, so
// they are counted by the main colour pass each one repeats.
void CountViews(void* user, RenderFrameGraph& graph, RenderTargetTable&, bool) {
    int32_t& views = *static_cast<int32_t*>(user);
    views = 0;
    for (RenderView* view = graph.GetFirstView(); view; view = view->mpNext)
        for (const RenderPassNode* node = view->mpFirstNode; node; node = node->mpNext)
            if (node->mKind == RenderPassNode::eKind_Pass &&
                std::strcmp(static_cast<const RenderPass*>(node)->mpName, "Scene \"Main_PostShadows\"") == 0)
                ++views;
}

void BM_RenderAllScenes1000ObjectsTwoViewports(benchmark::State& state) {
    InitOnce();
    BenchScene bench;
    int32_t views = 0;
    // Warm-up frames fill the target pool and the device's records.
    for (int i = 0; i < 4; ++i) RenderAllScenes(&CountViews, &views);
    gpGfx->ClearCalls();
    const int64_t before = gNews.load();
    int64_t frames = 0;
    for (auto _ : state) {
        RenderAllScenes(&CountViews, &views);
        if (++frames % 64 == 0) {
            state.PauseTiming();
            gpGfx->ClearCalls();
            state.ResumeTiming();
        }
    }
    const int64_t news = gNews.load() - before;
    gpGfx->ClearCalls();
    if (views < 3) state.SkipWithError("the viewports gave no views");
    state.counters["views"] = double(views);
    state.counters["news_per_frame"] = frames ? double(news) / double(frames) : 0.0;
}
BENCHMARK(BM_RenderAllScenes1000ObjectsTwoViewports)->Unit(benchmark::kMicrosecond);

void BM_AttachToThreeViewsBaseline(benchmark::State& state) {
    InitOnce();
    BenchScene bench;
    LinearHeap heap(1 << 20);
    RenderView views[3];
    for (RenderView& view : views) view.mpHeap = &heap;
    for (auto _ : state) {
        heap.Reset();
        for (auto& object : bench.objects) {
            object->ClearViews();
            for (RenderView& view : views) object->AttachView(&view);
        }
        benchmark::DoNotOptimize(bench.objects.back()->GetAttachedViewCount());
    }
    for (auto& object : bench.objects) object->ClearViews();
}
BENCHMARK(BM_AttachToThreeViewsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
