// The mesh object's draw on the recording device: `Render` of 1,000 still and 100 moving objects (one textured
// triangle set each) into two views of a depth and a main pass, against a plain loop that fills the same draw
// records (the object's block with its world rows, a light block, the set's material block, the items in each
// view's passes with their groups and index range) for the same objects in the same run (target: within 3x).
// Both sides move the same 100 objects, attach the same views and build a fresh frame each iteration.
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
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    // The lambda runs before main, and the join makes sure the thread is gone by the time anything
    // is measured.
    std::thread([] {}).join();
    return true;
}();

constexpr int kStill = 1000;
constexpr int kMoving = 100;
// Objects 0 to 999 stand still and 1,000 to 1,099 move. Move relies on the moving ones being last.
constexpr int kObjects = kStill + kMoving;
constexpr int kViews = 2;

// A field of posts sharing one mesh: a textured set of 12 triangles over 24 vertices.
struct Field {
    // Brings up the engine's tables without a graphics device, builds the shared mesh by hand and
    // opens a scene of objects that use it. Memory and meta types come first, since New() and the
    // handles depend on them, and the assets are registered before the scene names them.
    Field() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        EngineHeap::Init();
        ResourceAddress::InitializeInternedSet();
        InstallProgramTypeRegistration();
        MetaRegistration::RegisterAllTypes();
        RemoveProgramTypeRegistration();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        RxRenderStateBlock::InitLayout();
        InitEffectParameterTables();
        SetWindowResolution(1280, 720);
        // The sets are registered under the module files' names before LoadModuleSets runs. Only
        // the mesh module's set gets defaults.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            const std::string name = AgentModules::GetModuleFileName(file);
            if (name == RenderObject_Mesh::kModuleFile) RenderObject_Mesh::AddModuleDefaults(*set);
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name.c_str()));
        }
        InstallSceneSubsystems();
        AgentModules::LoadModuleSets();

        // The texture gets no pixels: the draw records point at it, but nothing here samples it.
        auto* texture = static_cast<RxTexture*>(TypeDescriptionOf<RxTexture>()->New());
        HandleObjectInfoTable::CreateForObject(texture, TypeDescriptionOf<RxTexture>(), true, Symbol("bench_bark.d3dtx"));
        auto* mesh = static_cast<D3DMesh*>(TypeDescriptionOf<D3DMesh>()->New());
        mesh->mName = "bench_post.d3dmesh";
        D3DMesh::Texture entry;
        // The handle goes by name, so this string must match the one the texture was registered
        // under above.
        entry.mName = Handle<RxTexture>(String("bench_bark.d3dtx"));
        entry.mNameSymbol = Symbol("bench_bark");
        entry.mBoundingSphere.mRadius = 1.0f;
        mesh->mTextures[0].Push(entry);
        D3DMesh::TriangleSet set;
        // An index into mTextures[0], where the entry pushed above is number 0.
        set.mTxIndex[0] = 0;
        set.mNumPrimitives = 12;
        set.mStartIndex = 0;
        set.mMinVertIndex = 0;
        // The vertex range is inclusive, so 0 to 23 covers the 24 vertices of the position stream.
        set.mMaxVertIndex = 23;
        set.mDiffuseColor = Color(0.8f, 0.7f, 0.6f, 1.0f);
        mesh->mTriangleSets.Push(set);
        auto* positions = EngineNew<RxVertexBuffer>();
        positions->mNumVerts = 24;
        // Three floats of 4 bytes. With 24 vertices the kept data takes 288 bytes, and the size
        // given to AllocateKeptData has to agree with this one.
        positions->mVertSize = 12;
        positions->SetComponent(0, 0, 3, eVTypeFloat);
        positions->AllocateKeptData(24, 12);
        mesh->SetVertexStream(D3DMesh::eStreamPosition, positions);
        // Called once the textures, the triangle set and the vertex stream are in place.
        mesh->BuildMeshProperties();
        HandleObjectInfoTable::CreateForObject(mesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("bench_post.d3dmesh"));

        Handle<PropertySet> module{String(RenderObject_Mesh::kModuleFile)};
        scene.mName = "bench field";
        scene.PushCameraLayer("bench field", 0);
        for (int i = 0; i < kObjects; ++i) {
            Scene::AgentInfo* info = scene.AddAgentInfo(Name(i), Handle<PropertySet>());
            info->mAgentSceneProps.AddParent(module, true, true, false, false);
            info->mAgentSceneProps.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"),
                                                                Handle<D3DMesh>(String("bench_post.d3dmesh")), true);
            info->mAgentSceneProps.SetKeyValue<Vector3>(AgentSceneKeys::StartPosition(),
                                                        Vector3(float(i % 40), 0.0f, float(i / 40)), true);
        }
        scene.Open();
        for (int i = 0; i < kObjects; ++i) {
            Agent* agent = Agent::FindAgent(Symbol(Name(i)));
            agents.push_back(agent);
            RenderObject_Mesh* object = agent ? RenderObject_Mesh::GetAgentMesh(agent) : nullptr;
            if (object) object->SetVisible(true);
            // A missing object is stored as null instead of being left out, so index i means the
            // same object in agents and objects. Ready then reports the gap.
            objects.push_back(object);
        }
    }

    // Must be true before the benchmarks go on, since they use the pointers unchecked. It covers
    // the agents as well: without an agent the object is null too.
    bool Ready() const {
        for (RenderObject_Mesh* object : objects)
            if (!object) return false;
        return true;
    }

    static String Name(int i) { return String(("post " + std::to_string(i)).c_str()); }

    // The moving objects step along x.
    void Move(int frame) {
        // Positions are computed afresh from the frame number, so no error builds up. The offset
        // goes from 0 to 0.99 and starts again each 100 frames: object 1,005 stands at x = 5 and
        // is at 5.25 in frame 25.
        for (int i = kStill; i < kObjects; ++i)
            agents[size_t(i)]->GetNode()->SetLocalPosition(Vector3(float(i % 40) + 0.01f * float(frame % 100), 0.0f,
                                                                   float(i / 40)));
    }

    Scene scene;
    std::vector<Agent*> agents;
    std::vector<RenderObject_Mesh*> objects;
};

Field& TheField() {
    // Created on first use and never deleted, so both benchmarks work on the same scene and
    // nothing of it is torn down at exit.
    static Field* field = new Field();
    return *field;
}

// A frame of two views, each with the depth and the main pass, in a heap reset for each iteration.
struct Frame {
    explicit Frame(LinearHeap& heap) : graph(heap, nullptr) {
        graph.Setup();
        RenderTargetTable* targets = graph.NewTargetTable();
        for (RenderView*& view : views) {
            RenderViewDesc desc;
            desc.mbCulling = false;
            view = graph.AddView(graph.NewScene(), desc);
            for (int32_t index : {int32_t(eMeshPass_Depth), int32_t(eMeshPass_Main)}) {
                RenderPassDesc pass;
                pass.mPassIndex = index;
                pass.mTargets.Init(-1, 0);
                view->AddPass(pass, *targets);
            }
        }
    }
    // Walks the lists of both passes in both views. One item per object in each gives 1,100 x 2 x
    // 2 = 4,400.
    int32_t Items() const {
        int32_t count = 0;
        for (RenderView* view : views)
            for (int32_t index : {int32_t(eMeshPass_Depth), int32_t(eMeshPass_Main)})
                for (RenderInst* inst = view->GetPass(index)->mDrawList.GetHead(); inst; inst = inst->mpNext) ++count;
        return count;
    }
    RenderFrameGraph graph;
    RenderView* views[kViews] = {};
};

void BM_MeshRender1000StillAnd100Moving(benchmark::State& state) {
    Field& field = TheField();
    if (!field.Ready()) {
        state.SkipWithError("the field's mesh objects were not made");
        return;
    }
    LinearHeap heap(0x400000);
    RenderSceneContext context;
    int frameIndex = 0;
    int32_t items = 0;
    for (auto _ : state) {
        // The first frame has number 1, so the moving objects leave their start positions at once.
        // The baseline moves them inside its timed loop as well.
        field.Move(++frameIndex);
        {
            Frame frame(heap);
            for (RenderObject_Mesh* object : field.objects) {
                // What an object holds from the last frame points into a heap that has since been
                // reset, so it is dropped before this frame's views are attached.
                object->ClearViews();
                for (RenderView* view : frame.views) object->AttachView(view);
                object->Render(context);
            }
            items = frame.Items();
        }
        heap.Reset();
    }
    // After the loop the objects still hold views of the last frame, whose memory is no longer
    // theirs to use.
    for (RenderObject_Mesh* object : field.objects) object->ClearViews();
    state.counters["items"] = double(items);
}
BENCHMARK(BM_MeshRender1000StillAnd100Moving)->Unit(benchmark::kMicrosecond);

// Makes a parameter group of a single type and fills its block with the type's defaults, or with
// zeros when it has none. Returns null when the group cannot be made; a type without a direct
// block comes back unfilled.
RxEffectParameterGroup* NewGroup(LinearHeap& heap, int32_t type) {
    RxEffectParameterTypeSet types;
    types.Set(RxEffectParameterType(type));
    ParameterChain unused;
    RxEffectParameterGroup* group = RxEffectParameterGroup::Create(unused, heap, types);
    if (!group) return nullptr;
    if (auto* block = static_cast<float*>(group->FindDirect(type))) {
        const RxEffectParameterDesc& desc = ParameterTypes::Get(type);
        if (desc.defaultValue)
            std::memcpy(block, desc.defaultValue, size_t(desc.floatCount) * sizeof(float));
        else
            std::memset(block, 0, size_t(desc.floatCount) * sizeof(float));
    }
    return group;
}

// The same records without the draw's decisions: the blocks and the four items of each object.
void BM_PlainDrawRecordFillingBaseline(benchmark::State& state) {
    Field& field = TheField();
    if (!field.Ready()) {
        state.SkipWithError("the field's mesh objects were not made");
        return;
    }
    // The records need only the set's ranges and colour, which are read once here, outside the
    // timed loop.
    const D3DMesh* mesh = Handle<D3DMesh>(String("bench_post.d3dmesh")).GetObject();
    const D3DMesh::TriangleSet& set = mesh->mTriangleSets[0];
    RxTexture* texture = Handle<RxTexture>(String("bench_bark.d3dtx")).GetObject();
    const int32_t sampler = TextureSlotToSamplerParameter(eTextureSlot_Diffuse);
    // Looked up by name once, before timing. The offsets are used as counts of floats, since they
    // are added to float pointers; a field that is not found falls back to offset 0.
    const RxEffectParameterField* world = ParameterTypes::FindField("sWorldMatrix");
    const RxEffectParameterField* diffuse = ParameterTypes::FindField("sMaterialDiffuseColor");
    // The vertex arrays the engine's objects made, so both sides point at the same ones.
    std::vector<RxVertexArray*> arrays;
    for (RenderObject_Mesh* object : field.objects) arrays.push_back(object->GetMeshInstance(0).vertexArrays[RenderObject_Mesh::MeshInstance::eVertexArray_Main]);
    LinearHeap heap(0x400000);
    // The two passes differ in their render state. Both states are prepared once and copied into
    // each item.
    RxRenderStateBlock depthState, mainState;
    depthState.SetField(RxRenderStateBlock::eRSZWriteEnable, 1);
    mainState.SetField(RxRenderStateBlock::eRSZFunc, 2);
    int frameIndex = 0;
    int32_t items = 0;
    for (auto _ : state) {
        field.Move(++frameIndex);
        {
            Frame frame(heap);
            for (int i = 0; i < kObjects; ++i) {
                RenderObject_Mesh* object = field.objects[size_t(i)];
                object->ClearViews();
                for (RenderView* view : frame.views) object->AttachView(view);
                const Transform place = field.agents[size_t(i)]->GetWorldTransform();
                Matrix4 rows;
                // The scale is one, so the rows carry only the agent's rotation and position.
                rows.ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), place.mRot, place.mTrans);
                RxEffectParameterGroup* objectGroup = NewGroup(heap, eEffectParameter_BufferObject);
                auto* block = static_cast<float*>(objectGroup->FindDirect(eEffectParameter_BufferObject));
                // Copies 12 of the matrix's 16 floats, the first three rows of four, over the
                // defaults that NewGroup put there.
                std::memcpy(block + (world ? world->offset : 0), &rows, sizeof(float) * 12);
                RxEffectParameterGroup* lightGroup = NewGroup(heap, eEffectParameter_BufferLights);
                // This group holds two things, the material block and the diffuse texture, so it
                // is created from a set of two types instead of through NewGroup.
                RxEffectParameterTypeSet setTypes;
                setTypes.Set(eEffectParameter_BufferMaterial);
                setTypes.Set(RxEffectParameterType(sampler));
                ParameterChain unused;
                RxEffectParameterGroup* setGroup = RxEffectParameterGroup::Create(unused, heap, setTypes);
                auto* material = static_cast<float*>(setGroup->FindDirect(eEffectParameter_BufferMaterial));
                std::memcpy(material, ParameterTypes::Get(eEffectParameter_BufferMaterial).defaultValue,
                            size_t(ParameterTypes::Get(eEffectParameter_BufferMaterial).floatCount) * sizeof(float));
                // Reads r, g, b and a as four floats in a row, which relies on Color keeping them
                // next to each other in that order.
                for (int32_t c = 0; c < 4; ++c) material[(diffuse ? diffuse->offset : 0) + c] = (&set.mDiffuseColor.r)[c];
                setGroup->SetTexture(sampler, texture);
                for (RenderView* view : frame.views)
                    for (int32_t pass : {int32_t(eMeshPass_Depth), int32_t(eMeshPass_Main)}) {
                        RenderInst* inst = view->AllocRenderInst(pass);
                        // The object's number sits above bit 20 and the pass below it, so items
                        // order by object first. Object 3 gives 3 x 1,048,576 = 3,145,728 plus the
                        // pass; a pass index must stay under 2 to the power of 20.
                        inst->mSortKey = uint64_t(i) << 20 | uint64_t(pass);
                        inst->mpEffect = nullptr;
                        inst->mRenderState = pass == eMeshPass_Depth ? depthState : mainState;
                        inst->mpVertexArray = arrays[size_t(i)];
                        inst->SetDrawRange(uint16_t(set.mMinVertIndex), uint16_t(set.mMaxVertIndex));
                        // The same three groups go into all four items of an object, so its blocks
                        // are filled once and not once per draw.
                        for (RxEffectParameterGroup* group : {objectGroup, lightGroup, setGroup})
                            inst->mParameters.PushGroup(heap, group);
                        inst->AddBinding(heap, 4, uint32_t(set.mStartIndex), uint32_t(set.mNumPrimitives), 1);
                    }
            }
            // Always 4,400 here, one item per object, view and pass. The engine's counter of the
            // same name should be compared with it before the times are.
            items = frame.Items();
        }
        // Runs after the inner scope has closed, so the frame built in this heap is already
        // destroyed.
        heap.Reset();
    }
    // Detaches the objects from the last frame's views, so that whichever benchmark runs next
    // starts without them.
    for (RenderObject_Mesh* object : field.objects) object->ClearViews();
    state.counters["items"] = double(items);
}
BENCHMARK(BM_PlainDrawRecordFillingBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
