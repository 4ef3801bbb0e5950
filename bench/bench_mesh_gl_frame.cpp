// A frame of 1,000 mesh objects on the OpenGL device without a screen: the game thread's build (each object's
// Render into one view of a depth and a main pass) and the render thread's execution (the sorted lists drawn on
// the device), against a plain loop of the same GL work on the same context in the same run: per object a depth
// draw and a lit, textured draw of the same cube at the same place, uploading as many constants as the
// engine's blocks hold (target: within 2x). Both sides run on the benchmark's thread, clear the frame the same
// way and end with a finish, so both count the work the driver really does.
//
// The engine side also counts the allocations of the C++ heap per frame after its warm-up frames (goal: none).

#include "EffectBuild/EffectBuild.h"
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/app/SceneSubsystems.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/D3DMeshBuilder.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/gfx/GfxDevice.h"
#include "Host/gfx/GfxRecordingDevice.h"
#include "Host/window/HeadlessWindow.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Every allocation of the C++ heap in this program, counted: the engine's frame should make none once warm.
// (g++ cannot see that the replaced new and delete below pair malloc with free.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// The initial value is a constant, so the counter is ready before any dynamic initialiser can call
// new. Both replaced forms of new add to it. BM_MeshFrame1000ObjectsOpenGL uses only the
// difference between two readings, so what start-up allocates does not matter.
std::atomic<uint64_t> gHeapAllocations{0};
}
void* operator new(std::size_t size) {
    // Relaxed order is enough: threads may allocate at the same time, but only the total is read
    // and no other data is published through it.
    gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    // A size of 0 becomes 1 because malloc(0) may return null, which would be taken for running
    // out of memory here, while new must return a usable pointer.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    // Same rule as the single-object form: a null from malloc becomes bad_alloc, as callers of the
    // throwing new expect.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// All four forms of delete end in free, the counterpart of the malloc above. free accepts null,
// and the sized forms can ignore the size because malloc keeps its own record.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    // This runs during static initialisation, so the thread has come and gone before a benchmark
    // starts. The join is required: destroying a std::thread that is still joinable ends the
    // process.
    std::thread([] {}).join();
    return true;
}();

// 1,000 objects in rows of 40 make 25 rows, which is what PlaceOf's row spacing has to fit on the
// screen.
constexpr int kObjects = 1000;
constexpr int kColumns = 40;
// A cube is 0.03 wide, less than the 0.05 between columns and the 1/13 (about 0.077) between rows
// in PlaceOf, so neighbours do not cover each other. Raise this or the number of columns only with
// that in mind.
constexpr float kHalfSize = 0.015f;
// The window's background colour, which a pass onto the back buffer clears to.
const uint32_t kClearColor = 0xFF000000u;

// Looks for the effect source beside this source file first, then relative to the working
// directory, and takes the first path that opens. If none does, the bare name goes back to
// StartDevice, which hands it to BuildEffect.
std::string EffectSource(const char* name) {
    const std::string here = __FILE__;
    // With no slash in the path, find_last_of gives npos, npos + 1 wraps to 0 and the folder is
    // empty, so the first candidate becomes relative to the working directory.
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

// Turns the bytes of a built effect file into a binary object: they are written to a memory
// stream, which is then opened for reading and run through the type's meta operations. Returns
// false as soon as a step fails, and the object may then be partly filled.
bool ReadBinary(const std::vector<char>& bytes, RxEffectBinary* binary) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("bench.rxfxb"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    // The operation's buffer pointer is not const because the same structure is used for transfers
    // both ways, hence the cast; here it is the source of a write.
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    MetaStream stream;
    if (!memory || !memory->Write(op) || !stream.Open(memory, eMetaStream_Read, nullptr)) return false;
    MetaClassDescription* type = TypeDescriptionOf<RxEffectBinary>();
    // The order matters: the finish step runs on the same stream after the members and is not
    // tried when they failed.
    return MetaPerformOperation(binary, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed &&
           MetaPerformOperation(binary, type, nullptr, MetaOperation_StreamFinish, &stream) == eMetaOp_Succeed;
}

// A cube of 24 vertices and 12 triangles around the origin.
void CubeOf(float half, std::vector<MeshSourceVertex>& vertices, MeshSourceMaterial& material) {
    static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int32_t face = 0; face < 6; ++face) {
        const Vector3 n(kNormals[face][0], kNormals[face][1], kNormals[face][2]);
        // Two directions across the face.
        const Vector3 u = face < 2 ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
        // The cross product n x u. u must not be parallel to n or v would be zero, so the two x
        // faces take y as u and the others take x. For n = (1,0,0) and u = (0,1,0), v is (0,0,1).
        const Vector3 v(n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x);
        // Indices count from the face's first vertex, so the second face, starting at 4, gets 4,
        // 5, 6 and 4, 6, 7.
        const uint32_t first = uint32_t(vertices.size());
        for (int32_t corner = 0; corner < 4; ++corner) {
            // Corners 0 to 3 are (a, b) = (-1,-1), (1,-1), (1,1), (-1,1), a walk around the face.
            // On the first face corner 0 lies at (half, -half, -half) with texture coordinate (0,
            // 0), and corner 2 at (half, half, half) with (1, 1).
            const float a = corner == 1 || corner == 2 ? 1.0f : -1.0f, b = corner >= 2 ? 1.0f : -1.0f;
            MeshSourceVertex vertex;
            vertex.mPosition = Vector3((n.x + a * u.x + b * v.x) * half, (n.y + a * u.y + b * v.y) * half,
                                       (n.z + a * u.z + b * v.z) * half);
            vertex.mNormal = n;
            vertex.mUV = Vector2(a * 0.5f + 0.5f, b * 0.5f + 0.5f);
            vertex.mColor = Color(0.9f, 0.8f, 0.7f, 1.0f);
            vertices.push_back(vertex);
        }
        // Both triangles share the diagonal from corner 0 to corner 2. As u x v = n, they run
        // counterclockwise seen from outside; changing the corner order or u would turn the
        // winding.
        material.mIndices.insert(material.mIndices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
}

// Where object i stands: a grid across the screen (the views have no camera, so world space is clip space).
Vector3 PlaceOf(int i) {
    // Columns run from -0.975 to 0.975 in steps of 0.05, rows from -0.95 to about 0.896. Object 41
    // is in column 1 of row 1, so it stands at about (-0.925, -0.873, 0.5). i / kColumns must stay
    // an integer division, or the rows would slant.
    return Vector3(float(i % kColumns) / (kColumns / 2) - 0.975f, float(i / kColumns) / 13.0f - 0.95f, 0.5f);
}

// The engine state both benchmarks share: start-up, the OpenGL device, the effects, one cube mesh
// and a scene of objects that use it. The constructor returns early when a step fails and sets
// ready only at its end, so a benchmark must check ready before it touches anything else.
struct Field {
    // The order is a chain of dependencies: memory and interned addresses come first, then the
    // meta types that New() and the handles rely on, then the handle table, the render layouts,
    // the device, the effects, the assets and last the scene that names those assets.
    Field() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        EngineHeap::Init();
        ResourceAddress::InitializeInternedSet();
        // The program's hook is installed just around RegisterAllTypes and taken out again right
        // after it.
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        RemoveProgramTypeRegistration();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        RxRenderStateBlock::InitLayout();
        RxSamplerStateBlock::InitLayout();
        RenderResourceRegistry::Create();
        InitEffectManager();
        SetWindowResolution(1280, 720);
        if (!StartDevice()) return;
        // The features the device supports, as graphics start-up makes them: the depth pre-pass among them.
        RenderFeatureTable::Create();
        InitEffectParameterTables();
        SetEffectQualityLevel(0);
        if (!CreateStaticRenderResources() || !LoadEffects()) return;

        auto* texture = static_cast<RxTexture*>(TypeDescriptionOf<RxTexture>()->New());
        if (!texture->CreateSolidColor(Color(0.6f, 0.5f, 0.3f, 1.0f))) {
            std::fprintf(stderr, "no texture\n");
            return;
        }
        // The material below names this texture by the same string, and the objects name the mesh
        // the same way further down, so a name changed here has to change there too.
        HandleObjectInfoTable::CreateForObject(texture, TypeDescriptionOf<RxTexture>(), true, Symbol("bench_crate.d3dtx"));
        auto* mesh = static_cast<D3DMesh*>(TypeDescriptionOf<D3DMesh>()->New());
        std::vector<MeshSourceVertex> vertices;
        MeshSourceMaterial material;
        material.mDiffuseTexture = "bench_crate.d3dtx";
        CubeOf(kHalfSize, vertices, material);
        String error;
        // One material is passed, and BM_MeshFrame1000ObjectsOpenGL relies on the mesh giving one
        // main-pass item per object. A second material would break that check.
        if (!BuildStaticMesh(*mesh, "bench_crate.d3dmesh", vertices, std::span(&material, 1), error)) {
            std::fprintf(stderr, "mesh: %s\n", error.c_str());
            return;
        }
        // What the frame's update queue does for a mesh read from a file: device buffers from the kept data.
        for (int32_t stream = 0; stream < D3DMesh::kVertexStreamCount; ++stream)
            if (RxVertexBuffer* buffer = mesh->GetVertexStream(stream); buffer && !buffer->UploadKeptData()) return;
        // The index buffer is required, while a vertex stream the mesh does not have is simply
        // passed over in the loop above.
        if (!mesh->GetIndexBuffer() || !mesh->GetIndexBuffer()->UploadKeptData()) return;
        HandleObjectInfoTable::CreateForObject(mesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("bench_crate.d3dmesh"));
        // Kept for the baseline, which builds its own buffers from them and so draws the same
        // geometry.
        cubeVertices = vertices;
        cubeIndices = material.mIndices;

        // A property set is registered under the name of each module file, so the names exist
        // before LoadModuleSets runs. Only the mesh module's set gets defaults; the others stay
        // empty.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == RenderObject_Mesh::kModuleFile) RenderObject_Mesh::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();
        Handle<PropertySet> module{String(RenderObject_Mesh::kModuleFile)};
        scene.mName = "bench crates";
        scene.PushCameraLayer("bench crates", 0);
        // Agents are described before scene.Open() and looked up by the same names after it. Each
        // takes the mesh module as a parent and sets just its mesh and start position itself.
        for (int i = 0; i < kObjects; ++i) {
            Scene::AgentInfo* info = scene.AddAgentInfo(Name(i), Handle<PropertySet>());
            info->mAgentSceneProps.AddParent(module, true, true, false, false);
            info->mAgentSceneProps.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"),
                                                                Handle<D3DMesh>(String("bench_crate.d3dmesh")), true);
            info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(), PlaceOf(i), true);
        }
        scene.Open();
        for (int i = 0; i < kObjects; ++i) {
            Agent* agent = Agent::FindAgent(Symbol(Name(i)));
            RenderObject_Mesh* object = agent ? RenderObject_Mesh::GetAgentMesh(agent) : nullptr;
            // One missing agent or mesh object gives up the whole field: ready stays false and
            // both benchmarks skip, rather than time fewer objects than they report.
            if (!object) return;
            object->SetVisible(true);
            objects.push_back(object);
        }
        ready = true;
    }

    // Starts two devices in turn on one window: a recording device under which the effects are
    // built, then the OpenGL device that draws. The built files wait in effectFiles for
    // LoadEffects, which the constructor calls once the static resources exist.
    bool StartDevice() {
        // Static, because the device started on it is used long after this function returns. Both
        // starts use the same window.
        static HeadlessWindow window{Window::Settings()};
        // The effect tool's checking device takes the thread's context: effects are built before GL starts.
        RenderDevice::SetGfxFactory([](Window* target, std::string*) {
            return std::unique_ptr<GfxDevice>(std::make_unique<GfxRecordingDevice>(GfxRecordingConfig(), target));
        });
        if (!RenderDevice::Initialize(&window)) return false;
        for (const char* name : {"Mesh.effect.json", "ScenePreZ.effect.json"}) {
            EffectBuildResult result;
            std::string error;
            if (!BuildEffect(EffectSource(name), result, error)) {
                std::fprintf(stderr, "effect build: %s\n", error.c_str());
                return false;
            }
            // The bytes are moved out, since the result goes away at the end of this turn of the
            // loop.
            for (EffectBuildFile& file : result.mFiles) effectFiles.push_back(std::move(file.mBytes));
        }
        // The recording device has to be gone before the backend is chosen and the second start
        // made.
        RenderDevice::Shutdown();
        RenderDevice::SetBackend(eGfxBackend_OpenGL);
        // The backend is asked for after the start as well, so a device of another kind counts as
        // a failure instead of being timed as OpenGL.
        if (!RenderDevice::Initialize(&window) || RenderDevice::GetGfxDevice()->GetBackend() != eGfxBackend_OpenGL) {
            std::fprintf(stderr, "no OpenGL without a screen here\n");
            return false;
        }
        // The device goes while its context is still there, before the process's own teardown.
        std::atexit([] {
            // Resources go before the device that made them. The window was constructed before
            // this handler was registered, so at exit the handler runs first and the window is
            // destroyed afterwards.
            DestroyStaticRenderResources();
            RenderDevice::Shutdown();
        });
        return true;
    }

    // Reads each built file into a new binary and places it behind an effect handle, so that the
    // draw can find it. Must run after StartDevice, which fills effectFiles.
    bool LoadEffects() {
        // Kept to the end of the process: nothing may release them once the context has gone.
        static auto* sHandles = new std::vector<Handle<RxEffectBinary>>();
        for (const std::vector<char>& bytes : effectFiles) {
            auto* binary = static_cast<RxEffectBinary*>(TypeDescriptionOf<RxEffectBinary>()->New());
            if (!ReadBinary(bytes, binary)) return false;
            // Only binaries with technique 0 are kept. The rest are released at once, as no handle
            // has taken them.
            if (binary->mEffectTechnique != 0) {
                RxRenderResource::Release(binary);
                continue;
            }
            // This reference holds only until the next emplace_back, which may move the vector's
            // elements, so it is not used past this turn of the loop.
            Handle<RxEffectBinary>& handle = sHandles->emplace_back();
            // The handle is resolved from the type and features stored in the binary itself, and
            // only then given the object. An empty handle would leave nowhere to put it, so that
            // is a failure.
            ResolveEffectBinaryHandle(handle, RxEffectType(binary->mEffectType), binary->mEffectFeatures, 0);
            if (handle.IsEmpty()) return false;
            handle.GetHandleObjectInfo()->SetObject(binary);
        }
        return true;
    }

    // Used both when the agents are added and when they are looked up; the two must agree.
    static String Name(int i) { return String(("crate " + std::to_string(i)).c_str()); }

    bool ready = false;
    std::vector<std::vector<char>> effectFiles;
    std::vector<MeshSourceVertex> cubeVertices;
    std::vector<uint32_t> cubeIndices;
    Scene scene;
    // Borrowed pointers in the order of i. They stay usable because the field, and the scene in
    // it, are never destroyed.
    std::vector<RenderObject_Mesh*> objects;
};

Field& TheField() {
    // Built on the first call and shared from then on. It is allocated and never deleted, so no
    // destructor of the scene or its objects runs at exit after the device has gone.
    static Field* field = new Field();
    return *field;
}

// Counts of what one engine frame put into its passes, for the baseline to draw as many.
struct FrameCounts {
    int32_t depth = 0, main = 0, withEffect = 0;
};

// One frame: a view of the depth and the main pass onto the back buffer, every object drawn into it, the
// graph executed. The heap is reset by the caller.
FrameCounts DrawEngineFrame(Field& field, LinearHeap& heap, uint64_t frameNumber) {
    FrameCounts counts;
    RenderFrameGraph graph(heap, nullptr);
    if (!graph.Setup()) return counts;
    RenderTargetTable* targets = graph.NewTargetTable();
    RenderViewDesc viewDesc;
    // Without a camera there is nothing sensible to cull against, and each object has to reach the
    // lists for the counts to hold.
    viewDesc.mbCulling = false;
    RenderView* view = graph.AddView(graph.NewScene(), viewDesc);
    if (!targets || !view) return counts;
    for (int32_t index : {int32_t(eMeshPass_Depth), int32_t(eMeshPass_Main)}) {
        RenderPassDesc pass;
        pass.mPassIndex = index;
        pass.mbBackBuffer = true;
        // Only the depth pass clears. The main pass comes second onto the same back buffer and
        // needs the depth just laid, so a clear there would undo the first pass.
        if (index == eMeshPass_Depth) pass.mbClearColor = pass.mbClearDepth = true;
        if (!view->AddPass(pass, *targets)) return counts;
    }
    RenderSceneContext context;
    for (RenderObject_Mesh* object : field.objects) {
        // The view lives in this frame's heap, so an object must drop what it held before and be
        // attached anew in each frame.
        object->ClearViews();
        object->AttachView(view);
        object->Render(context);
    }
    // Counted before the graph is executed, by walking both passes' lists. The walk is part of the
    // timed frame too.
    for (int32_t index : {int32_t(eMeshPass_Depth), int32_t(eMeshPass_Main)})
        for (RenderInst* inst = view->GetPass(index)->mDrawList.GetHead(); inst; inst = inst->mpNext) {
            (index == eMeshPass_Depth ? counts.depth : counts.main) += 1;
            if (inst->mpEffect) ++counts.withEffect;
        }
    graph.Finish(targets);
    graph.Execute(frameNumber);
    // Waits until the driver has finished, so the time covers the drawing and not just the queuing
    // of commands. The baseline ends its frame the same way.
    glFinish();
    // The caller resets the heap next, which would leave the objects pointing at a view that no
    // longer exists.
    for (RenderObject_Mesh* object : field.objects) object->ClearViews();
    return counts;
}

// Whether the frame on the back buffer shows the cubes: enough pixels differ from the clear colour.
int32_t CountDrawnPixels() {
    GfxImage image;
    if (!RenderDevice::GetGfxDevice()->ReadBackBuffer(image)) return 0;
    int32_t drawn = 0;
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The top
    // byte is left out, so alpha does not count as a difference.
    const uint8_t clear[3] = {uint8_t(kClearColor >> 16), uint8_t(kClearColor >> 8), uint8_t(kClearColor)};
    // Steps over 4 bytes a pixel, and p + 3 keeps a cut-off last pixel from being read. A pixel
    // counts when one channel is more than 8 steps off: with black as the clear colour, a value of
    // 8 is still background and 9 is drawn.
    for (size_t p = 0; p + 3 < image.mPixels.size(); p += 4)
        if (std::abs(int(image.mPixels[p]) - clear[0]) > 8 || std::abs(int(image.mPixels[p + 1]) - clear[1]) > 8 ||
            std::abs(int(image.mPixels[p + 2]) - clear[2]) > 8)
            ++drawn;
    return drawn;
}

// Written by the warm-up only; the timed loop drops the counts it gets. The baseline takes its
// number of draws from here, so both sides draw equally often.
FrameCounts gEngineCounts;

// Three engine frames: device buffers, programs, vertex inputs and the blocks' first uploads made, and the frame's
// draw counts in gEngineCounts, which the baseline draws as many of, whichever of the two runs first.
void WarmUpEngineFrames(Field& field, LinearHeap& heap, uint64_t& frameNumber) {
    for (int i = 0; i < 3; ++i) {
        // Each turn overwrites the counts, so those of the third frame remain.
        gEngineCounts = DrawEngineFrame(field, heap, frameNumber++);
        heap.Reset();
    }
}

// Warms up, checks that the frame is complete and visible, and only then times it. The library may
// call this function several times while it settles on a number of iterations, and each call goes
// through the warm-up and checks again.
void BM_MeshFrame1000ObjectsOpenGL(benchmark::State& state) {
    Field& field = TheField();
    if (!field.ready) {
        state.SkipWithError("the OpenGL device, the effects or the mesh objects could not be made");
        return;
    }
    LinearHeap heap(0x800000);
    uint64_t frameNumber = 1;
    WarmUpEngineFrames(field, heap, frameNumber);
    // Each object must give one main item, and no item may lack an effect. With 1,000 depth and
    // 1,000 main items, withEffect has to be 2,000; fewer would mean the engine is timed for draws
    // it never makes.
    if (gEngineCounts.main != kObjects || gEngineCounts.withEffect != gEngineCounts.main + gEngineCounts.depth) {
        const std::string why = "not every item has an effect: depth " + std::to_string(gEngineCounts.depth) +
                                ", main " + std::to_string(gEngineCounts.main) + ", with an effect " +
                                std::to_string(gEngineCounts.withEffect);
        state.SkipWithError(why.c_str());
        return;
    }
    // Read before timing starts, so the copy back from the device is in neither the time nor the
    // allocation count.
    const int32_t drawn = CountDrawnPixels();
    // Four pixels per object, 4,000 in all, is a low bar: in a 1280 by 720 picture a cube covers
    // about 19 by 10 pixels. It catches an empty or nearly empty frame, not a slightly wrong one.
    if (drawn < kObjects * 4) {
        state.SkipWithError("the cubes did not reach the back buffer");
        return;
    }
    // Taken after the warm-up and the read-back, whose allocations would otherwise be charged to
    // the frames.
    const uint64_t allocationsBefore = gHeapAllocations.load();
    for (auto _ : state) {
        DrawEngineFrame(field, heap, frameNumber++);
        heap.Reset();
    }
    // The right side is evaluated before the left, so an allocation made by adding the counter's
    // name is not included. 2,500 allocations over 1,000 iterations show as 2.5, and the max
    // guards against dividing by zero.
    state.counters["heap_allocs_per_frame"] =
        double(gHeapAllocations.load() - allocationsBefore) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["depth_items"] = double(gEngineCounts.depth);
    state.counters["main_items"] = double(gEngineCounts.main);
    state.counters["pixels"] = double(drawn);
}
BENCHMARK(BM_MeshFrame1000ObjectsOpenGL)->Unit(benchmark::kMicrosecond);

// The compile status is not asked for here. A shader that did not compile makes the program fail
// to link, and Link reports that.
GLuint Compile(GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// Returns 0 when the program does not link, so callers have one value to test.
GLuint Link(const char* vertex, const char* pixel) {
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, pixel);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations take effect at the next link, so they must be bound before it. Fixing them lets
    // one vertex array serve both programs; the depth program reads only aPosition, and binding
    // names it lacks is allowed.
    glBindAttribLocation(program, 0, "aPosition");
    glBindAttribLocation(program, 1, "aNormal");
    glBindAttribLocation(program, 2, "aTexCoord0");
    glBindAttribLocation(program, 3, "aColor0");
    glLinkProgram(program);
    // The shaders are still attached, so this only marks them: they go when the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Rounds a block's floats up to whole vec4 rows: 16 floats make 4 rows, 17 make 5.
int32_t RowsOf(int32_t type) { return (ParameterTypes::Get(type).floatCount + 3) / 4; }

// The same work without the engine: per object its world rows, lights and material uploaded as whole blocks,
// a depth draw and then a lit, textured draw of the cube, into the back buffer cleared the same way.
void BM_PlainGLMeshFrameBaseline(benchmark::State& state) {
    Field& field = TheField();
    if (!field.ready) {
        state.SkipWithError("the OpenGL device could not be made");
        return;
    }
    // True when this benchmark runs without the engine's before it, for example when a filter
    // picks it alone. The warm-up then supplies the draw counts.
    if (gEngineCounts.main == 0) {
        LinearHeap heap(0x800000);
        uint64_t frameNumber = 1;
        WarmUpEngineFrames(field, heap, frameNumber);
    }
    if (gEngineCounts.main == 0) {
        state.SkipWithError("the engine's frame drew nothing: it says how many draws a frame has");
        return;
    }
    // The row counts size both the uniform arrays in the shaders and the uploads below, so the two
    // agree. The shaders index object rows up to 2, camera rows up to 3, light rows up to 6 and
    // material rows up to 1; a smaller block would keep them from compiling.
    const int32_t objectRows = RowsOf(eEffectParameter_BufferObject);
    const int32_t lightRows = RowsOf(eEffectParameter_BufferLights);
    const int32_t materialRows = RowsOf(eEffectParameter_BufferMaterial);
    const int32_t cameraRows = RowsOf(eEffectParameter_BufferCamera);
    const std::string constants = "uniform vec4 uObject[" + std::to_string(objectRows) + "];\n" +
                                  "uniform vec4 uCamera[" + std::to_string(cameraRows) + "];\n";
    // Vector times matrix takes the dot product with each column, and the camera rows are passed
    // as columns, so each output component is a row's dot product. The main pass tests for equal
    // depth, so this position and the one in mainVertex must come out identical: change both
    // together.
    const std::string depthVertex = "#version 330 core\n" + constants +
                                    "in vec3 aPosition;\n"
                                    "void main() {\n"
                                    "    vec4 p = vec4(aPosition, 1.0);\n"
                                    "    vec4 w = vec4(dot(uObject[0], p), dot(uObject[1], p), dot(uObject[2], p), 1.0);\n"
                                    "    gl_Position = w * mat4(uCamera[0], uCamera[1], uCamera[2], uCamera[3]);\n"
                                    "}\n";
    // The colour written here never arrives, since the depth pass runs with the colour mask off.
    const std::string depthPixel = "#version 330 core\nout vec4 oColor0;\nvoid main() { oColor0 = vec4(0.0); }\n";
    const std::string mainVertex = "#version 330 core\n" + constants +
                                   "in vec3 aPosition;\nin vec3 aNormal;\nin vec2 aTexCoord0;\nin vec4 aColor0;\n"
                                   "out vec2 vTexCoord;\nout vec3 vWorld;\nout vec3 vNormal;\nout vec4 vColor;\n"
                                   "void main() {\n"
                                   "    vec4 p = vec4(aPosition, 1.0), n = vec4(aNormal, 0.0);\n"
                                   "    vWorld = vec3(dot(uObject[0], p), dot(uObject[1], p), dot(uObject[2], p));\n"
                                   "    vNormal = vec3(dot(uObject[0], n), dot(uObject[1], n), dot(uObject[2], n));\n"
                                   "    vTexCoord = aTexCoord0;\n"
                                   "    vColor = aColor0;\n"
                                   "    gl_Position = vec4(vWorld, 1.0) * mat4(uCamera[0], uCamera[1], uCamera[2], uCamera[3]);\n"
                                   "}\n";
    // Rows 0 to 2 hold the x, y and z of four lights, one light per component, rows 3, 4 and 6
    // their red, green and blue, and row 5 a constant light. The small offset keeps normalize away
    // from a zero vector when a light sits exactly on the point.
    const std::string mainPixel = "#version 330 core\n"
                                  "uniform vec4 uLights[" + std::to_string(lightRows) + "];\n" +
                                  "uniform vec4 uMaterial[" + std::to_string(materialRows) + "];\n" +
                                  "uniform sampler2D sDiffuseMap;\n"
                                  "in vec2 vTexCoord;\nin vec3 vWorld;\nin vec3 vNormal;\nin vec4 vColor;\n"
                                  "out vec4 oColor0;\n"
                                  "void main() {\n"
                                  "    vec3 n = normalize(vNormal);\n"
                                  "    vec3 light = uLights[5].rgb;\n"
                                  "    for (int i = 0; i < 4; ++i) {\n"
                                  "        vec3 d = vec3(uLights[0][i], uLights[1][i], uLights[2][i]) - vWorld;\n"
                                  "        light += vec3(uLights[3][i], uLights[4][i], uLights[6][i]) *\n"
                                  "                 max(dot(n, normalize(d + vec3(1e-4))), 0.0);\n"
                                  "    }\n"
                                  "    vec4 t = texture(sDiffuseMap, vTexCoord) * vColor * uMaterial[0];\n"
                                  "    oColor0 = vec4(t.rgb * light + uMaterial[1].rgb * 0.1, t.a);\n"
                                  "}\n";
    // The engine's device shares this context, so its bindings are noted here and put back at the
    // end. The active unit is read before it is changed, and the texture binding after, because it
    // belongs to unit 0.
    GLint previousProgram = 0, previousArray = 0, previousTexture = 0, previousActive = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousActive);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    const GLuint depthProgram = Link(depthVertex.c_str(), depthPixel.c_str());
    const GLuint mainProgram = Link(mainVertex.c_str(), mainPixel.c_str());
    if (!depthProgram || !mainProgram) {
        state.SkipWithError("the baseline programs did not link");
        return;
    }
    const GLint depthObject = glGetUniformLocation(depthProgram, "uObject");
    const GLint depthCamera = glGetUniformLocation(depthProgram, "uCamera");
    const GLint mainObject = glGetUniformLocation(mainProgram, "uObject");
    const GLint mainCamera = glGetUniformLocation(mainProgram, "uCamera");
    const GLint mainLights = glGetUniformLocation(mainProgram, "uLights");
    const GLint mainMaterial = glGetUniformLocation(mainProgram, "uMaterial");
    // glUniform1i sets a value of the current program, so the program has to be in use first. The
    // 0 is texture unit 0, made active above.
    glUseProgram(mainProgram);
    glUniform1i(glGetUniformLocation(mainProgram, "sDiffuseMap"), 0);

    // The cube's interleaved vertices and its indices, as the engine's mesh has them.
    std::vector<float> interleaved;
    for (const MeshSourceVertex& v : field.cubeVertices)
        interleaved.insert(interleaved.end(), {v.mPosition.x, v.mPosition.y, v.mPosition.z, v.mNormal.x, v.mNormal.y,
                                               v.mNormal.z, v.mUV.x, v.mUV.y, v.mColor.r, v.mColor.g, v.mColor.b,
                                               v.mColor.a});
    // Narrowed to 16 bits to match GL_UNSIGNED_SHORT in the draws. The highest index is 23, so
    // nothing is lost.
    std::vector<uint16_t> indices(field.cubeIndices.begin(), field.cubeIndices.end());
    GLuint array = 0, buffers[2] = {}, texture = 0;
    glGenVertexArrays(1, &array);
    // Bound before the buffers, because the vertex array records the attribute pointers and the
    // index buffer binding. The draws then need no buffer calls of their own.
    glBindVertexArray(array);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    // 12 floats make 48 bytes a vertex: position, normal, texture coordinate and colour start at
    // bytes 0, 12, 24 and 32, which the loop below adds up from sizes.
    const GLsizei stride = 12 * sizeof(float);
    const GLint sizes[4] = {3, 3, 2, 4};
    size_t offset = 0;
    for (GLuint a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
        offset += size_t(sizes[a]) * sizeof(float);
    }
    // The engine texture's colour in bytes: 0.6, 0.5 and 0.3 times 255, rounded, are 153, 128 and
    // 77.
    const uint8_t texel[4] = {153, 128, 77, 255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // Each object's blocks, whole, as the engine uploads them: world rows at the start of the object block.
    std::vector<float> objectBlocks(size_t(kObjects) * size_t(objectRows) * 4, 0.0f);
    std::vector<float> lightBlocks(size_t(kObjects) * size_t(lightRows) * 4, 0.0f);
    std::vector<float> materialBlocks(size_t(kObjects) * size_t(materialRows) * 4, 0.0f);
    for (int i = 0; i < kObjects; ++i) {
        float* o = &objectBlocks[size_t(i) * size_t(objectRows) * 4];
        const Vector3 place = PlaceOf(i);
        // Three rows of four floats: the identity with the translation in the last column, at
        // indices 3, 7 and 11. The rest of the block stays zero but is uploaded all the same.
        o[0] = 1.0f, o[3] = place.x, o[5] = 1.0f, o[7] = place.y, o[10] = 1.0f, o[11] = place.z;
        float* m = &materialBlocks[size_t(i) * size_t(materialRows) * 4];
        m[0] = m[1] = m[2] = m[3] = 1.0f;
        float* l = &lightBlocks[size_t(i) * size_t(lightRows) * 4];
        // Floats 20 to 22 are row 5, the constant light in mainPixel. The four lights stay black,
        // yet the shader still goes through its loop for them.
        l[20] = l[21] = l[22] = 1.0f;
    }
    std::vector<float> camera(size_t(cameraRows) * 4, 0.0f);
    // An identity camera, so a world position is already the clip position, as in the engine's
    // view.
    camera[0] = camera[5] = camera[10] = camera[15] = 1.0f;

    const float clear[4] = {float(kClearColor >> 16 & 0xFF) / 255.0f, float(kClearColor >> 8 & 0xFF) / 255.0f,
                            float(kClearColor & 0xFF) / 255.0f, 1.0f};
    const GLsizei indexCount = GLsizei(indices.size());
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        // glClear obeys the write masks, and the main pass of the previous iteration may have left
        // depth writes off. Without this line the old depth would survive the clear.
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The depth pass.
        glUseProgram(depthProgram);
        // Only depth is wanted from this pass.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        glUniform4fv(depthCamera, cameraRows, camera.data());
        for (int i = 0; i < gEngineCounts.depth; ++i) {
            // A whole object block is uploaded for each draw. The modulo starts again at the first
            // object should there be more draws than objects.
            glUniform4fv(depthObject, objectRows, &objectBlocks[size_t(i % kObjects) * size_t(objectRows) * 4]);
            glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        // The main pass tests equal against the laid depth.
        glUseProgram(mainProgram);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // With a depth pass, the nearest depth is already stored, so writes go off and only equal
        // depths pass. Without one the buffer holds just the clear value, which an equal test
        // would reject, so the pass tests and writes depth itself.
        glDepthMask(gEngineCounts.depth > 0 ? GL_FALSE : GL_TRUE);
        glDepthFunc(gEngineCounts.depth > 0 ? GL_EQUAL : GL_LEQUAL);
        glUniform4fv(mainCamera, cameraRows, camera.data());
        for (int i = 0; i < gEngineCounts.main; ++i) {
            const size_t k = size_t(i % kObjects);
            glUniform4fv(mainObject, objectRows, &objectBlocks[k * size_t(objectRows) * 4]);
            glUniform4fv(mainLights, lightRows, &lightBlocks[k * size_t(lightRows) * 4]);
            glUniform4fv(mainMaterial, materialRows, &materialBlocks[k * size_t(materialRows) * 4]);
            // The texture is the same each time, but it is bound again so that the loop carries
            // one bind per draw.
            glBindTexture(GL_TEXTURE_2D, texture);
            glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.counters["depth_items"] = double(gEngineCounts.depth);
    state.counters["main_items"] = double(gEngineCounts.main);
    // Read before the state is put back. It can be held against the engine's counter of the same
    // name to see that both pictures cover about the same area.
    state.counters["pixels"] = double(CountDrawnPixels());
    // The device keeps its own idea of what is bound: leave it as it was.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glUseProgram(GLuint(previousProgram));
    glBindVertexArray(GLuint(previousArray));
    // Unit 0 is still active here, and that is where the old texture was bound, so this must come
    // before the active unit is restored.
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glActiveTexture(GLenum(previousActive));
    // Deleted once the old objects are bound again, so none of these is still current.
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &array);
    glDeleteTextures(1, &texture);
    glDeleteProgram(depthProgram);
    glDeleteProgram(mainProgram);
}
BENCHMARK(BM_PlainGLMeshFrameBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
