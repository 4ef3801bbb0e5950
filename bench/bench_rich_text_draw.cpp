// Drawing one built page of 10,000 rich-text glyph quads on two glyph pages, with a plate, revealed up to 10,
// 1,000 and 10,000 quads (BM_RichTextPageDraw: no rebuild, one frame each on the recording device), against a
// plain baseline in the same run: the page's vertices copied into one per-frame buffer drawn by one item
// (BM_RichTextPageCopyPlainBaseline). Goal: the three reveals cost the same within 1.2x.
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
#include "GameEngine/text/Font.h"
#include "GameEngine/text/TextGeometry.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// GetPage sets up the engine on a recording device and builds one page of quads, once for the
// whole process. GetWarmPage draws that page for a few frames before anything is timed, and both
// benchmarks start from it. Each timed iteration is one call to Frame, which opens a frame with a
// single pass, lets the caller's function add its items, and then closes and submits it. The
// function's result tells the benchmark whether the drawing really took place.
constexpr int32_t kPageQuads = 10000;

// An effect binary with one trivial pass in the alpha-blended variance, attached to its handle as if loaded.
void Provide(int32_t type, uint32_t features) {
    auto* binary = EngineNew<RxEffectBinary>(type, features, 0);
    auto* entry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
    // The variance must equal the one asked for when drawing; the copy baseline passes the same
    // alpha-blend value to GetEffectForDraw.
    entry->mVariance = GetBlendModeEffectFeatures(BlendMode::eAlpha);
    RxEffectBinaryDataCg::Pass pass;
    // The program data is four bytes of version followed by the source text, 18 bytes in all here.
    // The string starts as four placeholder bytes that the copy overwrites.
    std::string program(4, '\0');
    std::memcpy(program.data(), &kVertexProgramVersion, 4);
    program += "void main() {}";
    pass.mVertexProgram.SetData(int32_t(program.size()), program.data());
    entry->mPasses.Push(pass);
    binary->AddEntry(entry);
    Handle<RxEffectBinary> handle;
    // The handle is looked up by the same type and features that a draw asks for. Without a
    // record, nothing is attached.
    GetEffectBinaryHandle(handle, type, features);
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->SetObject(binary);
}

// The page owns its geometry, while the font is reached through a handle to the object registered
// as "bench.font".
struct Page {
    Handle<Font> font;
    std::unique_ptr<TextGeometry> geometry;
};

// The static initialiser does all the set-up on the first call, and later calls return the same
// page. The order inside matters: tables, layouts and the device come before the effects, font and
// geometry that use them.
Page& GetPage() {
    static Page page = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        // Static because the render device is given its address and is still in use after this
        // lambda returns.
        static HeadlessWindow window{Window::Settings()};
        // Set before Initialize, so that the device it makes is a recording one and no graphics
        // hardware is needed.
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        RenderDevice::Initialize(&window);
        InitEffectManager();
        SetEffectQualityLevel(0);
        CreateStaticRenderResources();
        RenderThreadStart();
        SetRenderMultithreaded(false);
        // The plate's effect, and the glyph quads' with vertex colours: textured, "SceneText" and the shadow's.
        Provide(eEffectType_SceneSimple, 0);
        // The copy baseline asks for this same pair of type and features.
        Provide(eEffectType_SceneSimple_Texture, eEffectFeature_VCOL);
        Provide(49, eEffectFeature_VCOL);
        Provide(50, eEffectFeature_VCOL);

        // Lower-case letters on the first page, upper-case on the second.
        auto* font = EngineNew<Font>();
        font->mHeight = 24.0f;
        for (int p = 0; p < 2; ++p) {
            auto* texture = EngineNew<RxTexture>();
            texture->mWidth = texture->mHeight = 256;
            font->mTexturePages.Push(Ptr<RxTexture>(texture));
        }
        // The range also takes in the six characters between 'Z' and 'a'. They land on the second
        // page, and the text below never uses them.
        for (uint32_t c = 'A'; c <= 'z'; ++c) {
            Font::GlyphInfo glyph;
            glyph.mTexturePage = c >= 'a' ? 0 : 1;
            // Sixteen columns across the texture: 'a' is 97, so column 1, running from 0.0625 to
            // 0.125. Its width below is 6 + 97 % 7 = 12 and its advance 14.
            glyph.mGlyph = {float(c % 16) / 16.0f, float(c % 16 + 1) / 16.0f, 0.0f, 0.125f};
            glyph.mWidth = 6.0f + float(c % 7);
            glyph.mHeight = 18.0f;
            glyph.mXAdvance = glyph.mWidth + 2.0f;
            font->mGlyphInfo[c] = glyph;
        }
        // Registers the font under the name by which the handle below finds it.
        HandleObjectInfoTable::CreateForObject(font, TypeDescriptionOf<Font>(), true, Symbol("bench.font"));

        Page made;
        made.font = Handle<Font>(String("bench.font"));
        made.geometry = std::make_unique<TextGeometry>(kPageQuads, 0.0f, 0.0f, 4.0f, 4.0f,
                                                       TextGeometry::ePlate | TextGeometry::eLeft, nullptr);
        QuadBatchPair* batches = made.geometry->BeginQuads(kPageQuads);
        // Lines of 100 quads; every seventh letter upper-case, so both pages' ranges interleave.
        for (int32_t i = 0; i < kPageQuads; ++i) {
            // Quad 0 is 'A', quad 1 'b' and quad 7 'H'. Even the first ten quads therefore use
            // both glyph pages, which the item count checked in BM_RichTextPageDraw relies on.
            const uint32_t code = i % 7 == 0 ? 'A' + uint32_t(i % 26) : 'a' + uint32_t(i % 26);
            const Font::GlyphInfo* glyph = font->FindGlyph(code);
            // Quad 250 sits at x = 500, y = -48: column 50 of the third line, with lines running
            // downwards.
            batches->AddGlyphQuad(i, font->mTexturePages[glyph->mTexturePage].Get(), glyph, made.font,
                                  10.0f * float(i % 100), -24.0f * float(i / 100), 0.0f, Color(1.0f, 1.0f, 1.0f, 1.0f),
                                  0.0f, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        }
        made.geometry->Build(0.0f, 1000.0f, -2400.0f, 24.0f);
        // Four vertices for each quad, 40,000 in all. A page that came out short would make every
        // timing below meaningless, so the run stops here.
        if (made.geometry->GetUsedVertices() != 4 * kPageQuads) std::abort();
        return made;
    }();
    return page;
}

// Declared ahead because GetWarmPage draws its warm-up frames through it.
bool Frame(const std::function<bool(RenderView&)>& draw);

// A few whole frames first, so that no case pays for the frame pools' first growth.
Page& GetWarmPage() {
    // The lambda names its return type so that it hands back a reference; a Page cannot be copied,
    // as it holds a unique_ptr.
    static Page& page = [] () -> Page& {
        Page& made = GetPage();
        TextGeometryDrawParams params;
        // Warming up with the full page means the smaller reveals need no more than has already
        // been drawn.
        params.mEndQuad = kPageQuads;
        for (int i = 0; i < 8; ++i) Frame([&](RenderView& view) { return made.geometry->Draw(view, params) > 0; });
        return made;
    }();
    return page;
}

// One frame with a back-buffer pass whose items draw adds.
bool Frame(const std::function<bool(RenderView&)>& draw) {
    if (!RenderFrameManager::BeginFrameGraph()) return false;
    RenderFrameGraph* graph = RenderFrameManager::CurrentSceneList();
    RenderTargetTable* targets = graph->NewTargetTable();
    // Each step gives null if the one before it failed, so draw runs only when the target table,
    // scene, view and pass all exist.
    RenderScene* scene = targets ? graph->NewScene() : nullptr;
    RenderView* view = scene ? graph->AddView(scene, RenderViewDesc()) : nullptr;
    bool drawn = false;
    if (view) {
        RenderPassDesc desc;
        // The copy baseline fetches its pass by this index, so the two must change together.
        desc.mPassIndex = 4;
        desc.mbBackBuffer = true;
        if (view->AddPass(desc, *targets)) drawn = draw(*view);
    }
    if (targets) graph->Finish(targets);
    // These closing steps run even when nothing was drawn, so that a frame once begun is also
    // ended before the next call begins another.
    DynamicDrawPool::EndFrame();
    RenderFrameManager::ClearCurrentFrameFlag();
    RenderFrameManager::SubmitFrame();
    return drawn;
}

void BM_RichTextPageDraw(benchmark::State& state) {
    Page& page = GetWarmPage();
    TextGeometryDrawParams params;
    // The lower edge at -2400 takes in all 100 lines of 24 units, so the full reveal is not cut
    // off by the projection.
    params.mProjection.SetOrthographic(0.0f, 1280.0f, -2400.0f, 720.0f, 0.0f, 100.0f);
    params.mEndQuad = int32_t(state.range(0));
    for (auto _ : state) {
        // The plate and the two pages' items.
        const bool drawn = Frame([&](RenderView& view) { return page.geometry->Draw(view, params) == 3; });
        if (!drawn) state.SkipWithError("the page was not drawn");
    }
}
BENCHMARK(BM_RichTextPageDraw)->Arg(10)->Arg(1000)->Arg(kPageQuads)->ArgName("revealed")->Unit(benchmark::kMicrosecond);

// The baseline: the page's vertices copied into one per-frame buffer drawn by one textured item, one range.
void BM_RichTextPageCopyPlainBaseline(benchmark::State& state) {
    Page& page = GetWarmPage();
    const std::vector<TextVertex>& quads = page.geometry->GetVertices();
    const uint32_t variance = GetBlendModeEffectFeatures(BlendMode::eAlpha);
    RxRenderStateBlock renderState = RxRenderStateBlock::sDefault;
    renderState.SetBlendMode(BlendMode::eAlpha);
    const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Matrix4 projection;
    projection.SetOrthographic(0.0f, 1280.0f, -2400.0f, 720.0f, 0.0f, 100.0f);
    // Every quad is drawn with the first page's texture, which keeps the baseline to one item
    // although the page uses two.
    RxTexture* texture = page.font.GetObject()->mTexturePages[0].Get();
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            // The pass that Frame has just added, under the same index.
            RenderPass* pass = view.GetPass(4);
            RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple_Texture, eEffectFeature_VCOL,
                                                           variance, BlendMode::eAlpha);
            if (!pass || !effect) return false;
            DynamicDrawResult result;
            void* vertices = DynamicDrawPool::AcquireVertices(result, RenderFrameManager::CurrentUpdateQueue(), 10,
                                                              int32_t(quads.size()), 1);
            if (!vertices) return false;
            // Copying all 40,000 vertices each frame is the work the built page avoids. The buffer
            // is requested by vertex count, so its stride must match TextVertex.
            std::memcpy(vertices, quads.data(), quads.size() * sizeof(TextVertex));
            RenderInst* inst = DebugDraw::AddTexturedItem(*pass, *view.mpHeap, effect, texture, color, projection,
                                                          Matrix4(), renderState, 0);
            if (!inst) return false;
            inst->SetSortKey(2, 0, 0);
            inst->mpVertexArray = result.TakeVertexArray();
            // The last vertex index is 39,999 and has to fit in 16 bits. That holds up to 16,384
            // quads, whose last index is 65,535; a larger kPageQuads would wrap.
            inst->SetDrawRange(0, uint16_t(quads.size() - 1));
            // Two triangles for every four vertices, so half the vertex count: 20,000.
            return inst->AddBinding(*view.mpHeap, 4, 0, uint32_t(quads.size() / 2), 1);
        });
        if (!drawn) state.SkipWithError("the buffer was not drawn");
    }
}
BENCHMARK(BM_RichTextPageCopyPlainBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
