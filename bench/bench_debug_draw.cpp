/*
 * Measures debug lines, debug text and text labels as whole frames, each paired with a
 * hand-written loop that emits comparable items. A benchmark first calls InitOnce, which builds
 * the engine state, stub effects, font and line set once per process. Each iteration then hands a
 * callback to Frame, which opens a frame, adds one pass, lets the callback fill it and submits.
 * Both sides of a pair pay for the same frame work, so their difference lies in the callbacks. A
 * callback returns false when it can't get what it needs or the item count is off, and the
 * benchmark then reports an error.
 */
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
#include "GameEngine/scene/Agent.h"
#include "GameEngine/text/DebugText.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"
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
// Debug text likewise: DrawString of 2,000 characters against a plain loop writing the same glyph quads (the
// same glyph look-ups, 16 floats a glyph) into one per-frame buffer drawn by one item. And a frame of 100
// unchanged text labels (no layout, no rebuild) against a plain loop emitting the same 100 items: each label's
// kept quads copied into the frame, one textured item with its matrices, sort key and range.

namespace {

// Filled once by InitOnce and only read afterwards, so both line benchmarks draw the same data.
std::vector<DebugLine> gLines;

// Can be called from every benchmark, in any order or under a filter: the work sits in the
// initializer of a function-local static, so it runs on the first call only.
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
        // Static because RenderDevice::Initialize receives its address; a plain local would be
        // gone once this lambda returns.
        static HeadlessWindow window{Window::Settings()};
        // The factory has to be in place before Initialize for the recording device to be the one
        // used.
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
        // The program blob is a four-byte version followed by source text. The four zero bytes
        // reserve room that the memcpy overwrites, giving 4 + 14 = 18 bytes in all.
        std::string program(4, '\0');
        std::memcpy(program.data(), &kVertexProgramVersion, 4);
        program += "void main() {}";
        pass.mVertexProgram.SetData(int32_t(program.size()), program.data());
        // The same stub pass is pushed into each effect entry made below, so the effects differ in
        // type, features and variance but not in program.
        entry->mPasses.Push(pass);
        binary->AddEntry(entry);
        Handle<RxEffectBinary> handle;
        GetEffectBinaryHandle(handle, eEffectType_SceneSimple, eEffectFeature_VCOL);
        // The hand-made binary becomes the object of the record behind this type and feature pair,
        // which is how the later effect look-ups can find it.
        if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->SetObject(binary);
        // The debug font: printable ASCII with advances of 7 to 12, on one page.
        auto* font = EngineNew<Font>();
        font->mHeight = 16.0f;
        font->mTexturePages.Push(Ptr<RxTexture>(EngineNew<RxTexture>()));
        for (uint32_t c = 0; c < 128; ++c) {
            Font::GlyphInfo glyph;
            // The page is a grid of 16 columns and 8 rows. 'A' is 65, so column 1 and row 4: u
            // runs from 1/16 to 2/16 and v from 4/8 to 5/8. Its width is 6 + 65 % 6 = 11 and its
            // advance 12.
            glyph.mGlyph = {float(c % 16) / 16.0f, float(c % 16 + 1) / 16.0f, float(c / 16) / 8.0f, float(c / 16 + 1) / 8.0f};
            glyph.mWidth = 6.0f + float(c % 6);
            glyph.mHeight = 12.0f;
            glyph.mXAdvance = glyph.mWidth + 1.0f;
            font->mGlyphInfo[c] = glyph;
        }
        // The name must match the one the labels' font handles are built from in Labels().
        HandleObjectInfoTable::CreateForObject(font, TypeDescriptionOf<Font>(), true, Symbol("default.font"));
        const DebugBillboardParams billboard;
        auto* textBinary = EngineNew<RxEffectBinary>(int32_t(eEffectType_SceneSimple_Texture), 0u, 0);
        auto* textEntry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
        textEntry->mVariance = GetBlendModeEffectFeatures(billboard.mBlendMode);
        textEntry->mPasses.Push(pass);
        textBinary->AddEntry(textEntry);
        Handle<RxEffectBinary> textHandle;
        GetEffectBinaryHandle(textHandle, eEffectType_SceneSimple_Texture, 0);
        if (HandleObjectInfo* record = textHandle.GetHandleObjectInfo()) record->SetObject(textBinary);
        // Text objects draw alpha-blended: the textured effect's entry of that variance, and the plain one's.
        const uint32_t alpha = GetBlendModeEffectFeatures(BlendMode::eAlpha);
        // When the billboard's default blend mode already gives this variance, the entry above
        // serves both uses and a second one would be a duplicate.
        if (alpha != textEntry->mVariance) {
            auto* alphaEntry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
            alphaEntry->mVariance = alpha;
            alphaEntry->mPasses.Push(pass);
            textBinary->AddEntry(alphaEntry);
        }
        // Same effect type as the line effect but with no features, so it is a separate binary
        // under its own handle.
        auto* plainBinary = EngineNew<RxEffectBinary>(int32_t(eEffectType_SceneSimple), 0u, 0);
        auto* plainEntry = EngineNew<RxEffectBinaryDataHlsl_D3D>();
        plainEntry->mVariance = alpha;
        plainEntry->mPasses.Push(pass);
        plainBinary->AddEntry(plainEntry);
        Handle<RxEffectBinary> plainHandle;
        GetEffectBinaryHandle(plainHandle, eEffectType_SceneSimple, 0);
        if (HandleObjectInfo* record = plainHandle.GetHandleObjectInfo()) record->SetObject(plainBinary);
        for (int i = 0; i < 10000; ++i) {
            DebugLine& line = gLines.emplace_back();
            line.mStart = Vector3(float(i % 100), 0.0f, float(i / 100));
            line.mEnd = line.mStart + Vector3(0.5f, 1.0f, 0.0f);
        }
        // Looks the line effect up the way the line baseline does, so a broken set-up shows here.
        // The textured effect is not covered; its users check their own results.
        return DebugDraw::GetEffectForDraw(eEffectType_SceneSimple, eEffectFeature_VCOL, variance, BlendMode::eAlpha) != nullptr;
    }();
    if (!sDone) std::abort();
}

// One frame with a back-buffer pass whose items draw adds.
bool Frame(const std::function<bool(RenderView&)>& draw) {
    if (!RenderFrameManager::BeginFrameGraph()) return false;
    RenderFrameGraph* graph = RenderFrameManager::CurrentSceneList();
    // Each step needs the one before it. A null anywhere leaves view null and drawn false, and the
    // closing calls below still run for the frame that was begun.
    RenderTargetTable* targets = graph->NewTargetTable();
    RenderScene* scene = targets ? graph->NewScene() : nullptr;
    RenderView* view = scene ? graph->AddView(scene, RenderViewDesc()) : nullptr;
    bool drawn = false;
    if (view) {
        RenderPassDesc desc;
        // The callbacks use the same index in AllocRenderInst(4) and GetPass(4), so it has to
        // change in all of these places together.
        desc.mPassIndex = 4;
        desc.mbBackBuffer = true;
        if (view->AddPass(desc, *targets)) drawn = draw(*view);
    }
    if (targets) graph->Finish(targets);
    // Comes after the callback, which acquires its vertices from this pool, and before the frame
    // is submitted.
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
            // The effect and the item are tested together before either is used, so a failed
            // look-up ends the callback without writing any vertices.
            if (!effect || !inst) return false;
            inst->mpEffect = effect;
            DynamicDrawResult result;
            auto* vertices = static_cast<uint8_t*>(DynamicDrawPool::AcquireVertices(
                result, RenderFrameManager::CurrentUpdateQueue(), 6, int32_t(2 * gLines.size()), 0));
            if (!vertices) return false;
            // The item takes over the vertex array from result, which is a local and ends with the
            // callback.
            inst->mpVertexArray = result.TakeVertexArray();
            const uint32_t white = 0xFFFFFFFFu;
            for (size_t i = 0; i < gLines.size(); ++i) {
                std::memcpy(vertices + 32 * i, &gLines[i].mStart, 12);
                std::memcpy(vertices + 32 * i + 12, &white, 4);
                std::memcpy(vertices + 32 * i + 16, &gLines[i].mEnd, 12);
                std::memcpy(vertices + 32 * i + 28, &white, 4);
            }
            // The count is in lines, not vertices: 10,000 here for the 20,000 vertices written.
            return inst->AddBinding(*view.mpHeap, 2, 0, uint32_t(gLines.size()), 1);
        });
        if (!drawn) state.SkipWithError("the buffer was not drawn");
    }
}
BENCHMARK(BM_OneLineBufferBaseline);

// Words of printable letters between spaces, 2,000 characters.
const std::string& Text2000() {
    static const std::string text = [] {
        std::string t;
        // Six letters, then a space. Letters step by 5 through the alphabet, so the text begins
        // "afkpuz j". Of the 2,000 characters 285 are spaces, and all of them lie within the 128
        // codes the font defines.
        for (int i = 0; int32_t(t.size()) < 2000; ++i) t.push_back(i % 7 == 6 ? ' ' : char('a' + (i * 5) % 26));
        return t;
    }();
    return text;
}

void BM_DrawString2000(benchmark::State& state) {
    InitOnce();
    DebugBillboardParams params;
    params.mWidth = 1280;
    params.mHeight = 720;
    const std::string& text = Text2000();
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            return DebugText::DrawString(view, params, Vector2(0.0f, 0.0f), text.data(), int32_t(text.size())) != nullptr;
        });
        if (!drawn) state.SkipWithError("the string was not drawn");
    }
    // Items are characters, spaces included, and the baseline counts them the same way, so the two
    // rates compare directly.
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_DrawString2000);

// The baseline: the same glyphs looked up and their quads (x, y, u, v at four corners) written by a plain loop
// into one per-frame buffer with the shared quad indices, one item, one range.
void BM_GlyphQuadsPlainBaseline(benchmark::State& state) {
    InitOnce();
    const DebugBillboardParams params;
    const uint32_t variance = GetBlendModeEffectFeatures(params.mBlendMode);
    const std::string& text = Text2000();
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple_Texture, 0, variance, params.mBlendMode);
            const Font* font = DebugText::GetDebugFont();
            RenderInst* inst = view.AllocRenderInst(4);
            if (!effect || !font || !inst) return false;
            inst->mpEffect = effect;
            DynamicDrawResult result;
            // Sized for a quad per character, 8,000 vertices. Spaces write none, so the loop fills
            // only part of it and can't run past the end.
            auto* out = static_cast<float*>(DynamicDrawPool::AcquireVertices(
                result, RenderFrameManager::CurrentUpdateQueue(), 7, int32_t(4 * text.size()), 1));
            if (!out) return false;
            inst->mpVertexArray = result.TakeVertexArray();
            float x = 0.0f;
            uint32_t quads = 0;
            for (char c : text) {
                // The cast keeps a char above 127 from sign-extending into a huge code where char
                // is signed.
                const Font::GlyphInfo* g = font->FindGlyph(static_cast<unsigned char>(c));
                if (!g) continue;
                // A space writes no quad but still moves x on below; a character without a glyph
                // does neither.
                if (c != ' ') {
                    const float x0 = x + g->mXOffset, y0 = g->mYOffset, x1 = x0 + g->mWidth, y1 = y0 + g->mHeight;
                    const float quad[16] = {x0, y0, g->mGlyph.left,  g->mGlyph.top,    x1, y0, g->mGlyph.right, g->mGlyph.top,
                                            x1, y1, g->mGlyph.right, g->mGlyph.bottom, x0, y1, g->mGlyph.left,  g->mGlyph.bottom};
                    // quads is both the write position, in steps of 16 floats, and the count the
                    // draw uses.
                    std::memcpy(out + 16 * quads++, quad, sizeof quad);
                }
                x += g->mXAdvance;
            }
            // Two triangles per quad, counting only quads written: 1,715 letters give 3,430.
            return inst->AddBinding(*view.mpHeap, 4, 0, 2 * quads, 1);
        });
        if (!drawn) state.SkipWithError("the quads were not drawn");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_GlyphQuadsPlainBaseline);

// 100 labels of 24 characters, no shadow and no plate: one glyph item each, laid out once before the frames.
std::vector<RenderObject_Text*>& Labels() {
    static std::vector<RenderObject_Text*> labels = [] {
        std::vector<RenderObject_Text*> made;
        for (int i = 0; i < 100; ++i) {
            // The labels are never deleted and serve both label benchmarks. InitOnce has to run
            // before the first call, since it sets up the engine and registers the font.
            auto* label = EngineNew<RenderObject_Text>(nullptr);
            label->SetFont(Handle<Font>(String("default.font")));
            // With a shadow a label could add more than its one glyph item, and the item count
            // checked after drawing would no longer match.
            label->SetShadowHeight(0.0f);
            label->SetTextValue(String(("label " + std::to_string(i) + " of the hundred ab").c_str()));
            made.push_back(label);
        }
        return made;
    }();
    return labels;
}

void BM_TextLabels100Unchanged(benchmark::State& state) {
    InitOnce();
    std::vector<RenderObject_Text*>& labels = Labels();
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            for (RenderObject_Text* label : labels) label->DrawIntoView(&view);
            // Equal counts show that the labels added one item each on average; a label that draws
            // nothing makes the frame fail instead of looking fast.
            return view.GetPass(4)->mDrawList.GetCount() == int32_t(labels.size());
        });
        if (!drawn) state.SkipWithError("the labels were not drawn");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(labels.size()));
}
BENCHMARK(BM_TextLabels100Unchanged);

void BM_LabelItemsPlainBaseline(benchmark::State& state) {
    InitOnce();
    std::vector<RenderObject_Text*>& labels = Labels();
    // Laid out as the labels' first frame lays them out.
    Frame([&](RenderView& view) {
        // Fills mGlyphVertices before timing starts. Without it, running this benchmark alone
        // would find the vectors empty, and the last index computed below, 0 / 5 - 1, would wrap
        // to 65535.
        for (RenderObject_Text* label : labels) label->DrawIntoView(&view);
        return true;
    });
    const uint32_t variance = GetBlendModeEffectFeatures(BlendMode::eAlpha);
    // A copy, so setting the blend mode leaves the shared default as it was.
    RxRenderStateBlock renderState = RxRenderStateBlock::sDefault;
    renderState.SetBlendMode(BlendMode::eAlpha);
    const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Matrix4 projection;
    projection.SetOrthographic(0.0f, 800.0f, 0.0f, 450.0f, 0.0f, 100.0f);
    for (auto _ : state) {
        const bool drawn = Frame([&](RenderView& view) {
            RenderPass* pass = view.GetPass(4);
            RxEffect* effect = DebugDraw::GetEffectForDraw(eEffectType_SceneSimple_Texture, 0, variance, BlendMode::eAlpha);
            const Font* font = DebugText::GetDebugFont();
            if (!pass || !effect || !font) return false;
            int32_t sequence = 0;
            for (RenderObject_Text* label : labels) {
                const std::vector<float>& quads = label->mGlyphVertices;
                DynamicDrawResult result;
                // A kept vertex is 5 floats, so a quad is 20. The vertices are acquired before the
                // item is added, so a failure here leaves no item without vertices in the pass.
                void* vertices = DynamicDrawPool::AcquireVertices(result, RenderFrameManager::CurrentUpdateQueue(), 8,
                                                                  int32_t(quads.size() / 5), 1);
                if (!vertices) return false;
                std::memcpy(vertices, quads.data(), quads.size() * sizeof(float));
                Matrix4 world;
                // Puts each label at the centre of the 800 by 450 projection. The matrix is the
                // same each time but is composed per label, so the loop pays for one per item.
                world.ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), Quaternion(), Vector3(400.0f, 225.0f, 0.0f));
                RenderInst* inst = DebugDraw::AddTexturedItem(*pass, *view.mpHeap, effect, font->mTexturePages[0].Get(),
                                                              color, projection, world, renderState, 0);
                if (!inst) return false;
                // The rising sequence gives the items distinct keys, 0 to 99, in label order.
                inst->SetSortKey(2, 0, sequence++);
                inst->mpVertexArray = result.TakeVertexArray();
                // The range ends at the last vertex index, inclusive. For 20 quads, 400 floats
                // make 80 vertices, so the range is 0 to 79 and the binding below gets 400 / 10 =
                // 40 triangles.
                inst->SetDrawRange(0, uint16_t(quads.size() / 5 - 1));
                inst->AddBinding(*view.mpHeap, 4, 0, uint32_t(quads.size() / 10), 1);
            }
            return pass->mDrawList.GetCount() == int32_t(labels.size());
        });
        if (!drawn) state.SkipWithError("the items were not drawn");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(labels.size()));
}
BENCHMARK(BM_LabelItemsPlainBaseline);

} // namespace
