// The render list's draw of 1,000 items of one effect whose object constants change from item to item, on the
// OpenGL device without a screen, against a plain loop of the same constant uploads and indexed draws on the
// same context in the same run. Each side ends with a finish, so both count the work the driver really does.

#include "support/MetaRegistration.h"

#include "EffectBuild/EffectBuild.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fills the grid exactly: 40 columns by 25 rows.
constexpr int kItems = 1000;
// What one item's draw uploads: the object block's rows for the vertex stage and the colour for the pixel stage.
constexpr int kVertexRows = 8;
// A row is four floats, so one item uploads 32 floats for the vertex stage and 8 for the pixel
// stage, 160 bytes in all.
constexpr int kPixelRows = 2;


// Finds the effect source whatever directory the benchmark is started from: first relative to this
// source file, then relative to the working directory. If __FILE__ has no slash, npos + 1 wraps to
// 0 and the folder is empty. When nothing opens, the bare name is returned and it is left to the
// build to report the failure.
std::string EffectSource(const char* name) {
    const std::string here = __FILE__;
    const std::string folder = here.substr(0, here.find_last_of('/') + 1);
    for (const std::string& base : {folder + "../samples/effects/", std::string("samples/effects/"),
                                    std::string("../samples/effects/"), std::string("../../samples/effects/")}) {
        const std::string path = base + name;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return name;
}

// Loads an effect from bytes in memory by writing them into a memory stream and reading that back
// through a MetaStream. The finishing operation runs only if the members were read, and any
// failing step gives false.
bool ReadBinary(const std::vector<char>& bytes, RxEffectBinary* binary) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("bench.rxfxb"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    MetaStream stream;
    if (!memory || !memory->Write(op) || !stream.Open(memory, eMetaStream_Read, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<RxEffectBinary>();
    return MetaPerformOperation(binary, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed &&
           MetaPerformOperation(binary, type, nullptr, MetaOperation_StreamFinish, &stream) == eMetaOp_Succeed;
}

// Sets up the engine, builds the effect under a recording device, then restarts the render device
// on OpenGL. The outcome is kept: after one failure every later call returns false without trying
// again, and both benchmarks skip.
bool InitOnce() {
    static bool sDone = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        testsupport::InstallMetaCore();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        InitEffectManager();
        // Static because the device is started with its address and outlives this lambda. It is
        // constructed before the exit handler below is registered, so it is destroyed after that
        // handler has shut the device down.
        static HeadlessWindow window{Window::Settings()};
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        if (!RenderDevice::Initialize(&window)) return false;
        // Built before the OpenGL device starts: the tool's checking device takes the thread's context.
        EffectBuildResult result;
        std::string error;
        if (!BuildEffect(EffectSource("SceneSimple_Texture.effect.json"), result, error)) {
            std::fprintf(stderr, "effect build: %s\n", error.c_str());
            return false;
        }
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        // A device that starts on another backend counts as a failure too, since the benchmarks
        // call OpenGL directly and need its context.
        if (!RenderDevice::Initialize(&window) || RenderDevice::GetGfxDevice()->GetBackend() != eGfxBackend_OpenGL) {
            std::fprintf(stderr, "no OpenGL without a screen here\n");
            return false;
        }
        // The device goes while its context is still there, before the process's own teardown.
        std::atexit([] {
            // The static resources were made on the device, so they go first.
            DestroyStaticRenderResources();
            RenderDevice::Shutdown();
        });
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        if (!CreateStaticRenderResources()) return false;
        for (const EffectBuildFile& file : result.mFiles) {
            auto* binary = static_cast<RxEffectBinary*>(TypeDescriptionOf<RxEffectBinary>()->New());
            if (!ReadBinary(file.mBytes, binary)) return false;
            // Keeps the binaries of technique 0 and releases the others at once.
            if (binary->mEffectTechnique != 0) {
                RxRenderResource::Release(binary);
                continue;
            }
            // Kept to the end of the process: nothing may release them once the context has gone.
            static auto* sHandles = new std::vector<Handle<RxEffectBinary>>();
            // This reference holds only for the current pass, as a later emplace_back may move the
            // vector's elements.
            Handle<RxEffectBinary>& handle = sHandles->emplace_back();
            ResolveEffectBinaryHandle(handle, RxEffectType(binary->mEffectType), binary->mEffectFeatures, 0);
            // An empty handle has no record to take the binary, so this is checked before
            // SetObject.
            if (handle.IsEmpty()) return false;
            handle.GetHandleObjectInfo()->SetObject(binary);
        }
        return true;
    }();
    return sDone;
}

void BM_RenderListDrawChangingObjectConstants(benchmark::State& state) {
    if (!InitOnce()) {
        state.SkipWithError("the OpenGL device or the effect could not be made");
        return;
    }
    LinearHeap heap(0x100000);
    RenderFrameGraph graph(heap, nullptr);
    if (!graph.Setup()) {
        state.SkipWithError("no frame graph");
        return;
    }
    RenderTargetTable* targets = graph.NewTargetTable();
    RenderScene* scene = graph.NewScene();
    // A null table, scene or view carries through to a null pass, so the single check below covers
    // all of them.
    RenderView* view = targets && scene ? graph.AddView(scene, RenderViewDesc()) : nullptr;
    RenderPassDesc desc;
    desc.mPassIndex = 4;
    desc.mbBackBuffer = true;
    RenderPass* pass = view ? view->AddPass(desc, *targets) : nullptr;
    if (!pass) {
        state.SkipWithError("no pass");
        return;
    }
    // Small rectangles in a grid, each with its own place and colour: every item its own object constants.
    RxEffect* effect = nullptr;
    // Item 45 lands in column 5, row 1, at (0.125, 0.04), with colour (3/7, 1/11, 6/13). The plain
    // version works out the same places and colours.
    for (int i = 0; i < kItems; ++i) {
        const float color[4] = {float(i % 7) / 7.0f, float(i % 11) / 11.0f, float(i % 13) / 13.0f, 1.0f};
        RenderInst* inst = DebugDraw::DrawTexturedRect(*pass, GetStaticWhiteTexture(),
                                                       Vector2(float(i % 40) / 40.0f, float(i / 40) / 25.0f),
                                                       Vector2(0.02f, 0.03f), 0.0f, color);
        // One effect for all items is what makes the comparison fair; a second one would add
        // program changes that the plain loop does not have. The first item sets the effect and
        // each later one must match it.
        if (!inst || (effect && inst->mpEffect != effect) || !inst->mpEffect) {
            state.SkipWithError("an item was not made with the one effect");
            return;
        }
        effect = inst->mpEffect;
    }
    graph.Finish(targets);
    // The first frame binds the back buffer and makes the program; the loop draws the sorted list again.
    graph.Execute(1);
    // The rate below counts kItems per iteration, so a shorter or longer list would falsify it.
    if (pass->mDrawList.GetCount() != kItems) {
        state.SkipWithError("the list does not hold every item");
        return;
    }
    // Made once and reused by every iteration, with the frame number that Execute was given.
    RenderExecutionState execution;
    execution.mFrameNumber = 1;
    execution.mpTargets = targets;
    for (auto _ : state) {
        pass->mDrawList.Draw(heap, execution);
        glFinish();
    }
    // kIsRate divides the total by the elapsed time, giving items per second, in the same form as
    // the plain version.
    state.counters["items"] = benchmark::Counter(double(kItems) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderListDrawChangingObjectConstants)->Unit(benchmark::kMicrosecond);

// Compile errors are not reported here: a program with a shader that failed to compile does not
// link, and the caller reads the link status. The null length means that the text ends at its zero
// byte.
GLuint Compile(GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

void BM_PlainUniformAndDrawLoopBaseline(benchmark::State& state) {
    if (!InitOnce()) {
        state.SkipWithError("the OpenGL device could not be made");
        return;
    }
    // Rows 0 to 2 each give one coordinate as a dot product. The row 7 term adds nothing to the
    // position but refers to the last of the eight uploaded rows: OpenGL may end a uniform array
    // at its highest used element and ignore values sent past it. Row 1 does the same job in the
    // pixel shader.
    const char* vertex = "#version 330 core\n"
                         "uniform vec4 uVertexConstants[256];\n"
                         "in vec3 aPosition;\n"
                         "void main() {\n"
                         "    vec4 p = vec4(aPosition, 1.0);\n"
                         "    gl_Position = vec4(dot(uVertexConstants[0], p), dot(uVertexConstants[1], p),\n"
                         "                       dot(uVertexConstants[2], p), 1.0) + uVertexConstants[7] * 0.0;\n"
                         "}\n";
    const char* pixel = "#version 330 core\n"
                        "uniform vec4 uPixelConstants[224];\n"
                        "out vec4 oColor0;\n"
                        "void main() { oColor0 = uPixelConstants[0] + uPixelConstants[1] * 0.0; }\n";
    // Read before this function binds anything. A failed link returns before the program or the
    // vertex array is bound, so that path has nothing to restore.
    GLint previousProgram = 0, previousArray = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, pixel);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // An attribute location takes effect only at the next link, so this has to come before
    // glLinkProgram. The 0 matches the attribute enabled below.
    glBindAttribLocation(program, 0, "aPosition");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("the baseline program did not link");
        return;
    }
    const GLint vertexLocation = glGetUniformLocation(program, "uVertexConstants");
    const GLint pixelLocation = glGetUniformLocation(program, "uPixelConstants");
    // A unit square at z = 0, drawn as two triangles that share the diagonal from corner 0 to
    // corner 2. The item's rows scale and move it.
    const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GLuint array = 0, buffers[2] = {};
    glGenVertexArrays(1, &array);
    // Bound before the buffers because the vertex array records the index buffer binding and the
    // attribute layout. The loop can then draw without binding anything again.
    glBindVertexArray(array);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Twelve bytes is three floats, tightly packed. The null pointer is an offset of 0 into the
    // bound vertex buffer.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The same places and colours as the engine's items.
    std::vector<float> vertexRows(size_t(kItems) * kVertexRows * 4, 0.0f);
    std::vector<float> pixelRows(size_t(kItems) * kPixelRows * 4, 0.0f);
    for (int i = 0; i < kItems; ++i) {
        float* v = &vertexRows[size_t(i) * kVertexRows * 4];
        // Screen fractions become clip coordinates, which span 2, so the 0.02 by 0.03 size doubles
        // to 0.04 by 0.06. Item 45 starts at x = 5/20 - 1 = -0.75, the same as 2 * 0.125 - 1, and
        // at y = 1 - 1/12.5 = 0.92, as y runs upwards here.
        v[0] = 0.04f, v[3] = float(i % 40) / 20.0f - 1.0f;
        v[5] = 0.06f, v[7] = 1.0f - float(i / 40) / 12.5f;
        v[10] = 1.0f;
        float* p = &pixelRows[size_t(i) * kPixelRows * 4];
        p[0] = float(i % 7) / 7.0f, p[1] = float(i % 11) / 11.0f, p[2] = float(i % 13) / 13.0f, p[3] = 1.0f;
    }
    // Set once outside the loop, so that an iteration is only uploads, draws and the finish.
    glUseProgram(program);
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i) {
            // The location is that of the array's first element, and the count fills the rows that
            // follow it. Item i starts i * 32 floats into the vertex data and i * 8 into the pixel
            // data.
            glUniform4fv(vertexLocation, kVertexRows, &vertexRows[size_t(i) * kVertexRows * 4]);
            glUniform4fv(pixelLocation, kPixelRows, &pixelRows[size_t(i) * kPixelRows * 4]);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.counters["items"] = benchmark::Counter(double(kItems) * double(state.iterations()), benchmark::Counter::kIsRate);
    // The device keeps its own idea of what is bound: leave it as it was.
    glUseProgram(GLuint(previousProgram));
    // Restored before the deletes: deleting a vertex array while it is bound would set the binding
    // back to 0, and a program still in use is only marked for deletion.
    glBindVertexArray(GLuint(previousArray));
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &array);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainUniformAndDrawLoopBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
