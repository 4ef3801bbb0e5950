// Applying packed render-state blocks. An unchanged block against a plain three-word compare (it should cost
// about the compare and reach the device not at all), and 1,000 blocks that each differ from the one
// before in 1-4 fields, applied on the OpenGL device without a screen, against a plain loop of the same
// OpenGL state calls.
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "Host/gfx/GfxDevice.h"
#include "Host/gfx/GfxRecordingDevice.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Blocks() draws one fixed sequence of blocks, and both OpenGL benchmarks run that same sequence.
// BM_ApplyBlocksOnOpenGL applies the blocks through the render device. BM_PlainGLStateCalls first
// applies them on a recording device, keeps the state calls that came out, and replays those
// through PlainCall. Both count a block as one item, so their rates compare directly. RenderDevice
// is shared static state, so one Device must be gone before the next is made.
constexpr int kBlockCount = 1000;

using RS = RxRenderStateBlock;

// The static initialiser runs the lambda once, on the first call, so every user of blocks can call
// this without keeping track of who came first.
void InitLayouts() {
    static const bool done = [] {
        RS::InitLayout();
        RxSamplerStateBlock::InitLayout();
        return true;
    }();
    (void)done;
}

// The widths of the fields, to draw values that fit; depth bounds stays 0 (no such test on OpenGL).
uint32_t RandomValue(std::mt19937& rng, int32_t field) {
    // Indexed by field, each entry is an exclusive limit: 8 allows 0 to 7, and 1 allows only 0.
    // The order must follow the field enum.
    static const uint32_t kLimits[RS::eRSFieldCount] = {2, 2, 2, 8, 3, 2, 2, 8, 256, 2, 5, 11, 11, 16, 2,
                                                       5, 11, 11, 2, 8, 8, 8, 8, 256, 256, 256, 3, 1, 2};
    return std::uniform_int_distribution<uint32_t>(0, kLimits[field] - 1)(rng);
}

// Blocks that each differ from the one before in 1 to 4 fields.
std::vector<RS> Blocks() {
    InitLayouts();
    // The fixed seed makes every call return the same sequence, which the comparison between the
    // two OpenGL benchmarks rests on.
    std::mt19937 rng(48);
    std::vector<RS> blocks;
    // This block is carried through the whole loop, so changes pile up and each stored copy builds
    // on the one before.
    RS block = RS::sDefault;
    for (int i = 0; i < kBlockCount; ++i) {
        const int changes = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int c = 0; c < changes; ++c) {
            // Starting from the excluded field makes the loop draw at least once. A field with a
            // single allowed value must stay out, because the search below for a different value
            // would never end.
            int32_t field = RS::eRSDepthBounds;
            while (field == RS::eRSDepthBounds) field = std::uniform_int_distribution<int32_t>(0, RS::eRSFieldCount - 1)(rng);
            uint32_t value = RandomValue(rng, field);
            while (value == block.GetField(field)) value = RandomValue(rng, field);
            block.SetField(field, value);
        }
        blocks.push_back(block);
    }
    return blocks;
}

// The render device over a backend, made once per benchmark and shut down after it.
struct Device {
    explicit Device(eGfxBackend backend) {
        InitLayouts();
        RenderDevice::SetBackend(backend);
        // The short circuit keeps GetGfxDevice from being used after a failed Initialize.
        // Comparing the backend makes a device that came up on another one count as a failure.
        mbOk = RenderDevice::Initialize(nullptr) && RenderDevice::GetGfxDevice()->GetBackend() == backend;
    }
    ~Device() { RenderDevice::Shutdown(); }
    bool mbOk = false;
};

void BM_PlainThreeWordCompare(benchmark::State& state) {
    InitLayouts();
    RS current = RS::sDefault;
    RS block = RS::sDefault;
    for (auto _ : state) {
        // Both blocks are read from memory each time, as Apply reads them.
        benchmark::DoNotOptimize(&current);
        benchmark::DoNotOptimize(&block);
        // The blocks are equal, so no comparison cuts the chain short and all three words are
        // compared on every pass.
        const bool same = block.mData[0] == current.mData[0] && block.mData[1] == current.mData[1] &&
                          block.mData[2] == current.mData[2];
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_PlainThreeWordCompare);

void BM_ApplyUnchangedBlock(benchmark::State& state) {
    Device device(eGfxBackend_Recording);
    auto* gfx = static_cast<GfxRecordingDevice*>(RenderDevice::GetGfxDevice());
    RS block = RS::sDefault;
    block.SetField(RS::eRSZEnable, 1);
    // The first Apply brings the device in line with the block. Its calls are then cleared, so the
    // counter holds only what the timed loop sent, summed over all iterations.
    block.Apply();
    gfx->ClearCalls();
    for (auto _ : state) {
        benchmark::DoNotOptimize(&block);
        block.Apply();
    }
    state.counters["device calls"] = double(gfx->CountCalls());
}
BENCHMARK(BM_ApplyUnchangedBlock);

void BM_ApplyBlocksOnOpenGL(benchmark::State& state) {
    Device device(eGfxBackend_OpenGL);
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL without a screen here");
        return;
    }
    const std::vector<RS> blocks = Blocks();
    // Starting from the last block gives the first pass the same starting state as every later
    // one, which follows directly on block 999.
    blocks.back().Apply();
    for (auto _ : state) {
        for (const RS& block : blocks) block.Apply();
        // Hands the queued commands to the driver once per pass, without waiting for them to
        // finish.
        glFlush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlockCount);
}
BENCHMARK(BM_ApplyBlocksOnOpenGL);

// ---- The baseline: the same OpenGL calls, made directly ------------------------------------------------------

GLenum Compare(uint32_t value) {
    // Values count from 1, so 4 reads index 3 and gives GL_LEQUAL. Zero and anything above 8 give
    // GL_ALWAYS.
    static const GLenum kFunctions[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return value >= 1 && value <= 8 ? kFunctions[value - 1] : GL_ALWAYS;
}

GLenum Factor(uint32_t value) {
    // Indexed by the value itself, unlike Compare: 5 gives GL_SRC_ALPHA and 6
    // GL_ONE_MINUS_SRC_ALPHA. Slots 0, 12 and 13 hold GL_ONE, the same answer as for values out of
    // range.
    static const GLenum kFactors[16] = {GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                        GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                        GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_ONE, GL_ONE, GL_CONSTANT_COLOR,
                                        GL_ONE_MINUS_CONSTANT_COLOR};
    return value < 16 ? kFactors[value] : GL_ONE;
}

GLenum Equation(uint32_t value) {
    static const GLenum kEquations[6] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return value < 6 ? kEquations[value] : GL_FUNC_ADD;
}

GLenum StencilOp(uint32_t value) {
    static const GLenum kOps[8] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return value >= 1 && value <= 8 ? kOps[value - 1] : GL_KEEP;
}

float AsFloat(uint32_t bits) {
    float value = 0.0f;
    // Copying the bytes reinterprets the bits without breaking aliasing rules: 0x3F800000 becomes
    // 1.0.
    std::memcpy(&value, &bits, 4);
    return value;
}

void PlainCall(uint32_t* s, uint32_t state, uint32_t value) {
    // Stored before the switch because several OpenGL calls take a whole group of states, and a
    // change to one resends the group with the latest values of the others. The state must be
    // below the length of s, as nothing checks it here.
    s[state] = value;
    switch (state) {
    case eGfxRS_ZEnable: value ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST); break;
    case eGfxRS_ZWriteEnable: glDepthMask(GLboolean(value != 0)); break;
    case eGfxRS_ZFunc: glDepthFunc(Compare(value)); break;
    case eGfxRS_CullMode:
        if (value == eGfxCull_None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(value == eGfxCull_Clockwise ? GL_FRONT : GL_BACK);
        }
        break;
    case eGfxRS_FillMode: glPolygonMode(GL_FRONT_AND_BACK, value == 1 ? GL_POINT : value == 2 ? GL_LINE : GL_FILL); break;
    case eGfxRS_AlphaBlendEnable: value ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
    case eGfxRS_SrcBlend:
    case eGfxRS_DestBlend:
    case eGfxRS_SrcBlendAlpha:
    case eGfxRS_DestBlendAlpha:
    case eGfxRS_BlendOp:
    case eGfxRS_BlendOpAlpha:
    case eGfxRS_SeparateAlphaBlendEnable: {
        // With the separate flag off, alpha follows colour: source 5 and destination 6 give
        // GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA for both. The flag belongs to this group because
        // switching it changes the alpha half.
        const bool separate = s[eGfxRS_SeparateAlphaBlendEnable] != 0;
        glBlendFuncSeparate(Factor(s[eGfxRS_SrcBlend]), Factor(s[eGfxRS_DestBlend]),
                            Factor(separate ? s[eGfxRS_SrcBlendAlpha] : s[eGfxRS_SrcBlend]),
                            Factor(separate ? s[eGfxRS_DestBlendAlpha] : s[eGfxRS_DestBlend]));
        glBlendEquationSeparate(Equation(s[eGfxRS_BlendOp]), Equation(separate ? s[eGfxRS_BlendOpAlpha] : s[eGfxRS_BlendOp]));
        break;
    }
    // Bits 0 to 3 are red, green, blue and alpha, so 7 writes colour and leaves alpha alone.
    case eGfxRS_ColorWriteEnable: glColorMask(value & 1, (value >> 1) & 1, (value >> 2) & 1, (value >> 3) & 1); break;
    case eGfxRS_StencilEnable: value ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST); break;
    case eGfxRS_StencilFunc:
    case eGfxRS_StencilRef:
    case eGfxRS_StencilMask: glStencilFunc(Compare(s[eGfxRS_StencilFunc]), GLint(s[eGfxRS_StencilRef] & 0xFF), s[eGfxRS_StencilMask]); break;
    case eGfxRS_StencilFail:
    case eGfxRS_StencilZFail:
    case eGfxRS_StencilPass: glStencilOp(StencilOp(s[eGfxRS_StencilFail]), StencilOp(s[eGfxRS_StencilZFail]), StencilOp(s[eGfxRS_StencilPass])); break;
    case eGfxRS_StencilWriteMask: glStencilMask(value); break;
    case eGfxRS_SlopeScaleDepthBias:
    case eGfxRS_DepthBias: {
        const float bias = AsFloat(s[eGfxRS_DepthBias]), slope = AsFloat(s[eGfxRS_SlopeScaleDepthBias]);
        const bool on = bias != 0.0f || slope != 0.0f;
        // OpenGL enables polygon offset separately for filled, line and point polygons, so all
        // three are switched and the bias holds whatever the fill mode is.
        for (GLenum mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) on ? glEnable(mode) : glDisable(mode);
        if (on) glPolygonOffset(slope, bias * 16777216.0f);
        break;
    }
    default: break;
    }
}

void BM_PlainGLStateCalls(benchmark::State& state) {
    // The calls the blocks make, taken from a recording device, then made directly on OpenGL.
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    {
        Device recording(eGfxBackend_Recording);
        const std::vector<RS> blocks = Blocks();
        // As in BM_ApplyBlocksOnOpenGL, the recording starts from the last block, so the list
        // includes the step from the last block back to the first and can be replayed in a loop.
        blocks.back().Apply();
        auto* gfx = static_cast<GfxRecordingDevice*>(RenderDevice::GetGfxDevice());
        gfx->ClearCalls();
        for (const RS& block : blocks) block.Apply();
        // The calls are copied out because the recording device is shut down at the end of this
        // scope, before the OpenGL one starts.
        for (const GfxCall& call : gfx->FindCalls("SetRenderState")) calls.emplace_back(uint32_t(call.Arg(0)), uint32_t(call.Arg(1)));
    }
    Device device(eGfxBackend_OpenGL);
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL without a screen here");
        return;
    }
    // Lives outside the timed loop, so grouped states carry over from one pass to the next.
    uint32_t states[kGfxRenderStateCount] = {};
    for (auto _ : state) {
        for (const auto& [renderState, value] : calls) PlainCall(states, renderState, value);
        glFlush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlockCount);
    state.counters["calls per pass"] = double(calls.size());
}
BENCHMARK(BM_PlainGLStateCalls);

} // namespace
