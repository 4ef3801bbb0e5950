// The instances a mesh object builds from its meshes: texture instances shared between meshes and driven by
// their keys, texture overrides, light groups by texture, vertex animation into the deformed buffers, and
// what the object leaves behind when it goes.

#include "SelectableTestSupport.h"

#include "animation/MixerTestSupport.h"
#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/MeshDraw.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectBinaryData.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "GameEngine/render/RxVertexBuffer.h"
#include "GameEngine/render/SharedParameterBlocks.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/render/RxVertexSampleData.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using scenetest::SelectableSceneTest;

namespace {

using Positions = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;
using TextureInstance = RenderObject_Mesh::TextureInstance;

class MeshInstancesTest : public SelectableSceneTest {
protected:
    void SetUp() override {
        SelectableSceneTest::SetUp();
        RegisterMixerOperations();
        RegisterComputedValueOperations();
        PropertySet* module = PropertySet::LoadedSet(MeshModule());
        ASSERT_NE(module, nullptr);
        RenderObject_Mesh::AddModuleDefaults(*module);
    }

    static Handle<PropertySet> MeshModule() { return Handle<PropertySet>(String(RenderObject_Mesh::kModuleFile)); }

    // A loaded mesh whose slot-0 textures are "<name>.d3dtx" with key prefix <name>, one triangle set each.
    static Handle<D3DMesh> MakeMesh(const char* file, const std::vector<const char*>& textures, int32_t animatedVertices = 0,
                                    const std::vector<const char*>& animations = {}) {
        auto* mesh = static_cast<D3DMesh*>(TypeDescriptionOf<D3DMesh>()->New());
        mesh->mName = file;
        for (const char* texture : textures) {
            D3DMesh::Texture entry;
            entry.mName = Handle<RxTexture>(String(texture) + ".d3dtx");
            entry.mNameSymbol = Symbol(texture);
            entry.mBoundingSphere.mRadius = 1.0f;
            mesh->mTextures[0].Push(entry);
            D3DMesh::TriangleSet set;
            set.mTxIndex[0] = mesh->mTextures[0].GetSize() - 1;
            mesh->mTriangleSets.Push(set);
        }
        if (animatedVertices > 0) {
            mesh->mFlags = Flags(mesh->mFlags.Bits() | D3DMesh::eDeformable);
            mesh->mAnimatedVertexCount = animatedVertices;
        }
        for (const char* name : animations) {
            D3DMesh::VertexAnimation animation;
            animation.mName = Symbol(name);
            animation.mNumVertices = animatedVertices;
            mesh->mVertexAnimations.Push(animation);
        }
        mesh->BuildMeshProperties();
        return Handle<D3DMesh>(HandleObjectInfoTable::CreateForObject(mesh, TypeDescriptionOf<D3DMesh>(), true, Symbol(file)));
    }

    // A texture registered under the file name meshes refer to it by.
    RxTexture* MakeTexture(const char* file, uint32_t width = 0, uint32_t height = 0) {
        auto* texture = static_cast<RxTexture*>(TypeDescriptionOf<RxTexture>()->New());
        if (width) texture->mWidth = width;
        if (height) texture->mHeight = height;
        HandleObjectInfoTable::CreateForObject(texture, TypeDescriptionOf<RxTexture>(), true, Symbol(file));
        return texture;
    }

    // An agent inheriting the mesh module whose base mesh and list are set.
    RenderObject_Mesh* Object(const char* name, const Handle<D3DMesh>& base, const std::vector<Handle<D3DMesh>>& list = {}) {
        Scene::AgentInfo* info = mpScene->AddAgentInfo(name, Handle<PropertySet>());
        info->mAgentSceneProps.AddParent(MeshModule(), true, true, false, false);
        info->mAgentSceneProps.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), base, true);
        DCArray<Handle<D3DMesh>> meshes;
        for (const auto& mesh : list) meshes.Push(mesh);
        info->mAgentSceneProps.SetKeyValue<DCArray<Handle<D3DMesh>>>(Symbol("D3D Mesh List"), meshes, true);
        mPending.push_back({mpScene, info});
        if (!mbOpen) {
            Open();
            mbOpen = true;
        } else {
            OpenMore();
        }
        return RenderObject_Mesh::GetAgentMesh(AgentNamed(name));
    }

    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        AgentNamed(agent)->GetAgentProps()->SetKeyValue<T>(Symbol(key), value, true);
        PropertySet::FlushPendingCallbacks();
    }

    static std::vector<std::string> Names(RenderObject_Mesh& object, int32_t slot = 0) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < object.GetTextureInstanceCount(slot); ++i)
            names.push_back(object.GetTextureInstance(slot, i)->textureName.ToNameText());
        return names;
    }

    bool mbOpen = false;
};

TEST_F(MeshInstancesTest, MeshesSharingATextureShareOneInstanceThatTheirKeysDrive) {
    RenderObject_Mesh* object = Object("Hill", MakeMesh("hill.d3dmesh", {"grass", "rock"}),
                                       {MakeMesh("tuft.d3dmesh", {"grass"})});
    ASSERT_NE(object, nullptr);
    object->UpdateInstances();
    EXPECT_EQ(Names(*object), (std::vector<std::string>{"grass.d3dtx", "rock.d3dtx"}));
    EXPECT_EQ(object->GetMeshInstance(0).textureIndexMaps[0], (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(object->GetMeshInstance(1).textureIndexMaps[0], (std::vector<int32_t>{0}));
    TextureInstance* grass = object->FindTextureInstanceByName(Symbol("grass.d3dtx"));
    ASSERT_NE(grass, nullptr);

    struct Case {
        const char* key;
        float value;
        float TextureInstance::*field;
        uint32_t bits;
    } cases[] = {
        {"grass - Alpha", 0.25f, &TextureInstance::alpha, 0x2},
        {"grass - Move U", 0.5f, &TextureInstance::moveU, 0x4},
        {"grass - Alpha Ref", 0.1f, &TextureInstance::alphaRef, 0x12},
        {"grass - Gloss", 3.0f, &TextureInstance::gloss, 0x2},
    };
    for (const Case& c : cases) {
        object->ClearChangeFlags();
        SetKey<float>("Hill", c.key, c.value);
        EXPECT_EQ(grass->*c.field, c.value) << c.key;
        EXPECT_EQ(object->GetChangeFlags(), c.bits) << c.key;
        object->ClearChangeFlags();
        SetKey<float>("Hill", c.key, c.value);
        EXPECT_EQ(object->GetChangeFlags(), 0u) << c.key << ": the same value again changes nothing";
    }
    EXPECT_EQ(object->FindTextureInstanceByName(Symbol("rock.d3dtx"))->alpha, 1.0f);

    // The mesh's visibility key reaches its instance; a texture's "Visible" key hides the texture.
    SetKey<bool>("Hill", "Mesh hill - Visible", false);
    EXPECT_FALSE(object->GetMeshInstance(0).mbVisible);
    EXPECT_TRUE(object->GetMeshInstance(1).mbVisible);
    SetKey<bool>("Hill", "rock - Visible", false);
    EXPECT_TRUE(object->FindTextureInstanceByName(Symbol("rock.d3dtx"))->hidden);
}

TEST_F(MeshInstancesTest, TheSameMeshAgainKeepsItsInstancesAndAnotherRebuildsThem) {
    Handle<D3DMesh> hill = MakeMesh("hill.d3dmesh", {"grass"});
    RenderObject_Mesh* object = Object("Hill", hill);
    TextureInstance* before = object->FindTextureInstanceByName(Symbol("grass.d3dtx"));
    ASSERT_NE(before, nullptr);
    SetKey<Handle<D3DMesh>>("Hill", "D3D Mesh", hill);
    EXPECT_TRUE(object->mbPreparedToDraw);
    EXPECT_TRUE(object->GetMeshInstance(0).built);

    SetKey<Handle<D3DMesh>>("Hill", "D3D Mesh", MakeMesh("rock.d3dmesh", {"rock"}));
    EXPECT_FALSE(object->mbPreparedToDraw);
    EXPECT_FALSE(object->GetMeshInstance(0).built);
    EXPECT_EQ(Names(*object), (std::vector<std::string>{"rock.d3dtx"}));
    EXPECT_TRUE(object->GetMeshInstance(0).built);

    // A mesh that does not load leaves its instance unbuilt and the object without textures.
    SetKey<Handle<D3DMesh>>("Hill", "D3D Mesh", Handle<D3DMesh>());
    EXPECT_EQ(object->GetTextureInstanceCount(0), 0);
    EXPECT_FALSE(object->GetMeshInstance(0).built);
}

TEST_F(MeshInstancesTest, AnEmptyOverrideHidesATextureAndRemovingItShowsTheMeshsOwn) {
    RenderObject_Mesh* object = Object("Hill", MakeMesh("hill.d3dmesh", {"grass", "rock"}));
    TextureInstance* grass = object->FindTextureInstanceByName(Symbol("grass.d3dtx"));
    TextureInstance* rock = object->FindTextureInstanceByName(Symbol("rock.d3dtx"));
    ASSERT_NE(grass, nullptr);
    struct Case {
        const char* what;
        Map<String, String> overrides;
        bool grassHidden;
        bool rockHidden;
    } cases[] = {
        {"grass hidden", {{"grass.d3dtx", ""}}, true, false},
        {"an unknown name changes nothing", {{"moss.d3dtx", ""}}, false, false},
        {"a texture that does not load leaves the current one", {{"rock.d3dtx", "missing.d3dtx"}}, false, false},
        {"removed again", {}, false, false},
    };
    for (const Case& c : cases) {
        SetKey<Map<String, String>>("Hill", "Render Texture Overrides", c.overrides);
        EXPECT_EQ(grass->hidden, c.grassHidden) << c.what;
        EXPECT_EQ(rock->hidden, c.rockHidden) << c.what;
        EXPECT_EQ(grass->currentTexture, grass->meshTexture) << c.what;
        EXPECT_EQ(rock->currentTexture, rock->meshTexture) << c.what;
    }

    // An override set before the instances exist applies once they are built.
    SetKey<Map<String, String>>("Hill", "Render Texture Overrides", Map<String, String>{{"rock.d3dtx", ""}});
    SetKey<Handle<D3DMesh>>("Hill", "D3D Mesh", MakeMesh("cliff.d3dmesh", {"rock"}));
    ASSERT_EQ(object->GetTextureInstanceCount(0), 1);
    EXPECT_TRUE(object->GetTextureInstance(0, 0)->hidden);
}

TEST_F(MeshInstancesTest, TexturesWithoutAGroupTakeTheOneTheLightingMapNamesMost) {
    RenderObject_Mesh* object = Object("Hill", MakeMesh("hill.d3dmesh", {"grass", "rock", "moss", "dirt"}));
    Map<Symbol, Symbol> map;
    map[Symbol("grass.d3dtx")] = Symbol("B");
    map[Symbol("rock.d3dtx")] = Symbol("A");
    map[Symbol("moss.d3dtx")] = Symbol("A");
    SetKey<Map<Symbol, Symbol>>("Hill", "Render Lighting Groups", map);
    object->UpdateInstances();
    // Compared as symbols: another test may have spelled a name first in other case.
    std::vector<Symbol> groups;
    for (int32_t i = 0; i < object->GetTextureInstanceCount(0); ++i)
        groups.push_back(object->GetTextureInstance(0, i)->lightGroupName);
    EXPECT_EQ(groups, (std::vector<Symbol>{Symbol("B"), Symbol("A"), Symbol("A"), Symbol("A")}));
    const auto& instances = object->GetLightGroupInstances();
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[0]->groupName, Symbol("B"));
    EXPECT_EQ(instances[1]->groupName, Symbol("A"));
    std::vector<int32_t> bySet;
    for (const auto& set : object->GetMeshInstance(0).mTriangleSets) bySet.push_back(set->lightGroupIndex);
    EXPECT_EQ(bySet, (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("A"), false)->meshes[LightGroup::eMembershipLit].count(object), 1u);
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("default"), false)->meshes[LightGroup::eMembershipLit].count(object), 0u);
}

TEST_F(MeshInstancesTest, VertexAnimationSharesALoneFullSampleBlockAndNeverWritesPastItsBuffer) {
    RenderObject_Mesh* object = Object("Flag", MakeMesh("flag.d3dmesh", {"cloth"}, 2, {"wave", "ripple"}));
    object->UpdateInstances();
    RenderObject_Mesh::MeshInstance& mesh = object->GetMeshInstance(0);
    ASSERT_EQ(mesh.mVertexAnimationInstances.size(), 2u);

    auto block = [](std::vector<float> xyz) {
        Ptr<RxVertexSampleDataBase> data;
        RxVertexSampleData::Create(data, nullptr);
        data->Resize(int32_t(xyz.size() / 3));
        std::copy(xyz.begin(), xyz.end(), data->GetFloats());
        return data;
    };
    // The buffer holds two vertices; its memory has room for two more, set to 7, which no copy may reach.
    if (mesh.deformedPositions) RxRenderResource::Release(mesh.deformedPositions);
    mesh.deformedPositions = EngineNew<RxVertexBuffer>();
    mesh.deformedPositions->mNumVerts = 2;
    mesh.deformedPositions->mVertSize = 12;
    ASSERT_TRUE(mesh.deformedPositions->AllocateKeptData(4, 12));
    auto written = [&] {
        EXPECT_TRUE(mesh.deformedPositions->Lock(true));
        const float* f = reinterpret_cast<const float*>(mesh.deformedPositions->GetLockedData());
        std::vector<float> out(f, f + 12);
        mesh.deformedPositions->Unlock();
        return out;
    };
    ASSERT_TRUE(mesh.deformedPositions->Lock(false));
    std::fill_n(reinterpret_cast<float*>(mesh.deformedPositions->GetLockedData()), 12, 7.0f);
    mesh.deformedPositions->Unlock();
    struct Animation {
        const char* name;
        float weight;
        std::vector<float> xyz;
    };
    struct Case {
        const char* what;
        std::vector<Animation> animations;
        bool shared;
        std::vector<float> expected;
        bool cut;
    } cases[] = {
        {"one at full weight", {{"wave", 1.0f, {1, 2, 3, 4, 5, 6}}}, true, {1, 2, 3, 4, 5, 6}, false},
        {"two at half weight", {{"wave", 0.5f, {2, 2, 2, 0, 0, 0}}, {"ripple", 0.5f, {0, 0, 4, 2, 2, 2}}}, false, {1, 1, 3, 1, 1, 1}, false},
        {"more samples than vertices", {{"wave", 1.0f, {1, 1, 1, 2, 2, 2, 9, 9, 9, 9, 9, 9}}}, true, {1, 1, 1, 2, 2, 2}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<animtest::FixedValue<Positions>>> values;
        for (const Animation& a : c.animations) {
            controllers.push_back(mixertest::Playing(1, a.weight));
            Positions sample;
            sample.mpData = block(a.xyz);
            values.push_back(std::make_unique<animtest::FixedValue<Positions>>(sample));
            values.back()->mName = Symbol(a.name);
            values.back()->SetValueKind(65);
            EXPECT_TRUE(object->ApplyVertexAnimation(a.weight, values.back().get(), controllers.back().get())) << c.what;
        }
        testing::internal::CaptureStderr();
        object->UpdateVertexAnimation(mesh);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("[Render]") != std::string::npos, c.cut) << c.what << ": " << said;
        EXPECT_TRUE(mesh.positionsAnimated) << c.what;
        EXPECT_FALSE(mesh.normalsAnimated) << c.what;
        EXPECT_EQ(mesh.positionResult.Get() == values[0]->mFixed.mpData.Get(), c.shared) << c.what;
        std::vector<float> expected = c.expected;
        expected.resize(12, 7.0f);
        EXPECT_EQ(written(), expected) << c.what;
        for (const auto& controller : controllers) object->StopAnimations(controller.get());
        object->UpdateVertexAnimation(mesh);
        EXPECT_FALSE(mesh.positionsAnimated) << c.what << ": stopped animations leave nothing to mix";
    }
}

TEST_F(MeshInstancesTest, AnObjectThatGoesLeavesNoCallbackOnItsTextures) {
    RxTexture* texture = MakeTexture("grass.d3dtx");
    RenderObject_Mesh* object = Object("Hill", MakeMesh("hill.d3dmesh", {"grass"}));
    TextureInstance* grass = object->FindTextureInstanceByName(Symbol("grass.d3dtx"));
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->GetTexture(), texture);
    EXPECT_EQ(texture->mDeletedCallbacks.Count(), 1);

    // A rebuild drops the old instances' callbacks; the object's end drops the new ones'.
    SetKey<Handle<D3DMesh>>("Hill", "D3D Mesh", MakeMesh("tuft.d3dmesh", {"grass"}));
    object->UpdateInstances();
    EXPECT_EQ(texture->mDeletedCallbacks.Count(), 0);
    ASSERT_NE(object->FindTextureInstanceByName(Symbol("grass.d3dtx"))->GetTexture(), nullptr);
    EXPECT_EQ(texture->mDeletedCallbacks.Count(), 1);
    Ptr<Agent> agent = AgentNamed("Hill");
    Agent::Destroy(agent);
    EXPECT_EQ(texture->mDeletedCallbacks.Count(), 0);
}

} // namespace

namespace {

TEST_F(MeshInstancesTest, TextureAnimationBlendsTheMovesAndShowsOrHidesByHalfWeight) {
    RenderObject_Mesh* object = Object("Hill", MakeMesh("hill.d3dmesh", {"grass"}));
    TextureInstance* grass = object->FindTextureInstanceByName(Symbol("grass.d3dtx"));
    ASSERT_NE(grass, nullptr);
    grass->moveU = 1.0f;
    struct Case {
        const char* what;
        int32_t kind;
        float weight;
        float move;     // the value played by a float kind
        bool visible;   // the value played by the visibility kind
        float expectedMoveU;
        bool expectedHidden;
    } cases[] = {
        {"move U at full weight", 17, 1.0f, 3.0f, true, 3.0f, false},
        {"move U at half weight moves half way", 17, 0.5f, 5.0f, true, 4.0f, false},
        {"hidden below half weight stays shown", 23, 0.4f, 0.0f, false, 4.0f, false},
        {"hidden at half weight hides", 23, 0.5f, 0.0f, false, 4.0f, true},
    };
    for (const Case& c : cases) {
        auto controller = mixertest::Playing(1, c.weight);
        std::unique_ptr<AnimationValueInterfaceBase> value;
        if (c.kind == 23)
            value = std::make_unique<animtest::FixedValue<bool>>(c.visible);
        else
            value = std::make_unique<animtest::FixedValue<float>>(c.move);
        value->mName = Symbol("grass.d3dtx");
        value->SetValueKind(c.kind);
        ASSERT_TRUE(object->ApplyTextureAnimation(c.weight, value.get(), controller.get())) << c.what;
        object->ClearChangeFlags();
        object->EvaluateTextureAnimation();
        EXPECT_FLOAT_EQ(grass->moveU, c.expectedMoveU) << c.what;
        EXPECT_EQ(grass->hidden, c.expectedHidden) << c.what;
        if (c.kind != 23) {
            EXPECT_EQ(object->GetChangeFlags(), 0x4u) << c.what;
        }
        object->StopAnimations(controller.get());
    }

    // A value of another kind, or for a texture the object lacks, is not taken.
    animtest::FixedValue<float> stray(1.0f);
    auto controller = mixertest::Playing(1, 1.0f);
    stray.mName = Symbol("grass.d3dtx");
    stray.SetValueKind(40);
    EXPECT_FALSE(object->ApplyTextureAnimation(1.0f, &stray, controller.get()));
    stray.mName = Symbol("moss.d3dtx");
    stray.SetValueKind(17);
    EXPECT_FALSE(object->ApplyTextureAnimation(1.0f, &stray, controller.get()));
}

} // namespace

namespace {

TEST_F(MeshInstancesTest, TheAnimationManagerCarriesTextureValuesToTheAgentsMesh) {
    RenderObject_Mesh* object = Object("Hill", MakeMesh("hill.d3dmesh", {"grass"}));
    TextureInstance* grass = object->FindTextureInstanceByName(Symbol("grass.d3dtx"));
    ASSERT_NE(grass, nullptr);
    Animation animation;
    animation.mLength = 2.0f;
    auto* value = new animtest::FixedValue<float>(0.75f);
    value->mName = Symbol("grass.d3dtx");
    value->SetValueKind(18);
    ASSERT_TRUE(animation.AddValue(value));

    Agent* agent = AgentNamed("Hill");
    AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true);
    ASSERT_NE(manager, nullptr);
    manager->mpAgent = agent;
    Ptr<PlaybackController> controller(new PlaybackController);
    controller->SetLength(animation.mLength);
    manager->ApplyAnimation(controller, &animation, AnimationManager::eRouteAll);
    controller->Play();
    PlaybackController::UpdateAll(0.0f, 0.0f);
    AnimationManager::UpdateAll(AnimationManager::eRouteMesh);
    EXPECT_FLOAT_EQ(grass->moveV, 0.75f);

    // A stopped controller's values leave the texture's mixers; the value stays where it was.
    controller->Stop();
    PlaybackController::UpdateAll(0.0f, 0.0f);
    grass->moveV = 0.25f;
    AnimationManager::UpdateAll(AnimationManager::eRouteMesh);
    EXPECT_FLOAT_EQ(grass->moveV, 0.25f);
    Scene::RemoveAllScenes();
    PlaybackController::KillAll();
}

TEST_F(MeshInstancesTest, TheObjectsValuesDecideHowATriangleSetDraws) {
    RxRenderStateBlock::InitLayout();
    RenderObject_Mesh* object = Object("Post", MakeMesh("post.d3dmesh", {"wood"}));
    ASSERT_NE(object, nullptr);
    object->UpdateInstances();
    TextureInstance* wood = object->FindTextureInstanceByName(Symbol("wood.d3dtx"));
    ASSERT_NE(wood, nullptr);
    struct Case {
        const char* name;
        void (*change)(RenderObject_Mesh&, TextureInstance&);
        uint32_t cull;
        bool translucent;
    };
    const Case cases[] = {
        {"plain", [](RenderObject_Mesh&, TextureInstance&) {}, 1, false},
        {"texture render scale mirrors", [](RenderObject_Mesh&, TextureInstance& t) { t.renderScale = Vector3(1, -1, 1); }, 2, false},
        {"object and texture mirror back",
         [](RenderObject_Mesh& o, TextureInstance&) { o.combinedScale = Vector3(-1, 1, 1); }, 1, false},
        {"constant alpha", [](RenderObject_Mesh& o, TextureInstance&) { o.SetConstantAlpha(0.5f); }, 1, true},
    };
    for (const Case& c : cases) {
        c.change(*object, *wood);
        TriangleSetDrawInputs in;
        ASSERT_TRUE(object->GetTriangleSetDrawInputs(object->GetMeshInstance(0), 0, in)) << c.name;
        const TriangleSetDrawState state = ResolveTriangleSetDraw(in);
        EXPECT_EQ(BuildTriangleSetRenderState(in, state).GetField(RxRenderStateBlock::eRSCullMode), c.cull) << c.name;
        EXPECT_EQ(state.mbTranslucent, c.translucent) << c.name;
    }
    TriangleSetDrawInputs in;
    EXPECT_FALSE(object->GetTriangleSetDrawInputs(object->GetMeshInstance(0), 1, in));
}

// One frame with one view holding the given passes; the view does not cull.
struct MeshFrame {
    explicit MeshFrame(std::initializer_list<int32_t> passes, Camera* camera = nullptr) {
        InitEffectParameterTables();
        EXPECT_TRUE(graph.Setup());
        targets = graph.NewTargetTable();
        RenderViewDesc desc;
        desc.mbCulling = false;
        desc.mpCamera = camera;
        view = graph.AddView(graph.NewScene(), desc);
        for (int32_t index : passes) {
            RenderPassDesc desc;
            desc.mPassIndex = index;
            desc.mTargets.Init(-1, 0);
            EXPECT_NE(view->AddPass(desc, *targets), nullptr);
        }
    }
    std::vector<RenderInst*> Items(int32_t pass) const {
        std::vector<RenderInst*> items;
        if (RenderPass* p = view->GetPass(pass))
            for (RenderInst* inst = p->mDrawList.GetHead(); inst; inst = inst->mpNext) items.push_back(inst);
        return items;
    }
    int32_t ItemCount() const {
        int32_t count = 0;
        for (int32_t pass = 0; pass < RenderPass::kPassTableSize; ++pass) count += int32_t(Items(pass).size());
        return count;
    }

    LinearHeap heap{0x80000};
    RenderFrameGraph graph{heap, nullptr};
    RenderTargetTable* targets = nullptr;
    RenderView* view = nullptr;
};

// Collects the console's lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() : mpPrevious(ConsoleBase::Instance()) {
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ConsoleCapture::OnLine));
        ConsoleBase::SetInstance(&mConsole);
    }
    ~ConsoleCapture() { ConsoleBase::SetInstance(mpPrevious); }
    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.push_back(line.Text()); }
    int32_t Count(const std::string& part) const {
        return int32_t(std::count_if(mLines.begin(), mLines.end(),
                                     [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

private:
    ConsoleBase* mpPrevious;
    ConsoleBase mConsole;
    std::vector<std::string> mLines;
};

uint32_t Field(const RenderInst* inst, int32_t field) { return inst->mRenderState.GetField(field); }

TEST_F(MeshInstancesTest, EachDrawableTriangleSetBecomesItemsInTheViewsPasses) {
    using RS = RxRenderStateBlock;
    RS::InitLayout();
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood", "glass", "broken"});
    mesh.GetObject()->mTriangleSets[2].mbDrawable = false; // its indices did not fit at load
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->FindTextureInstanceByName(Symbol("glass.d3dtx"))->alphaMode = 1;
    object->SetVisible(true);
    MeshFrame frame({eMeshPass_Depth, eMeshPass_Main});
    ASSERT_TRUE(object->AttachView(frame.view));
    RenderSceneContext context;
    object->Render(context);

    // The opaque set lays depth first; its main item then only tests for equal depth. The translucent set
    // draws once, in the main pass, without writing depth. The set that does not fit draws nothing.
    const std::vector<RenderInst*> depth = frame.Items(eMeshPass_Depth);
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_EQ(Field(depth[0], RS::eRSZWriteEnable), 1u);
    std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
    ASSERT_EQ(main.size(), 2u);
    std::sort(main.begin(), main.end(), [](RenderInst* a, RenderInst* b) {
        return Field(a, RS::eRSZFunc) < Field(b, RS::eRSZFunc);
    });
    EXPECT_EQ(Field(main[0], RS::eRSZFunc), 2u) << "opaque: equal";
    EXPECT_EQ(Field(main[0], RS::eRSZWriteEnable), 0u);
    EXPECT_EQ(Field(main[1], RS::eRSZFunc), 3u) << "translucent: less or equal";
    EXPECT_EQ(Field(main[1], RS::eRSZWriteEnable), 0u);
    EXPECT_EQ(object->GetChangeFlags(), 0u);
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);
    ASSERT_EQ(instance.mTriangleSets.size(), 3u);
    EXPECT_EQ(instance.mTriangleSets[0]->changeFlags & 0x36u, 0u) << "drawn: its blocks, state and effects applied";
    EXPECT_EQ(instance.mTriangleSets[2]->changeFlags, 0xFFu) << "never drawn: everything still pending";
}

TEST_F(MeshInstancesTest, AnObjectNoViewSeesDrawsNothingAndKeepsItsChanges) {
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood"});
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    struct Case {
        const char* name;
        bool attach;
        bool draw;
        bool visible;
    };
    const Case cases[] = {
        {"no view attached", false, true, true},
        {"draw switched off", true, false, true},
        {"hidden", true, true, false},
    };
    for (const Case& c : cases) {
        MeshFrame frame({eMeshPass_Depth, eMeshPass_Main});
        object->ClearViews();
        if (c.attach) {
            ASSERT_TRUE(object->AttachView(frame.view));
        }
        object->mbDraw = c.draw;
        object->SetVisible(c.visible);
        RenderSceneContext context;
        object->Render(context);
        EXPECT_EQ(frame.ItemCount(), 0) << c.name;
        EXPECT_EQ(object->GetChangeFlags(), 0xFFu) << c.name;
        object->ClearViews();
    }
}

// Preparing the vertex-animation buffers before a draw marks the effects changed, animated or not: a set may
// now draw from its animated buffers or from its rest pose again.
TEST_F(MeshInstancesTest, PreparingVertexAnimationBuffersMarksTheEffectsChanged) {
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood"});
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->ClearChangeFlags();
    object->PrepareVertexAnimationBuffers();
    EXPECT_EQ(object->GetChangeFlags(), uint32_t(eMeshChange_Effects));
}

TEST_F(MeshInstancesTest, ASetNamingAMissingLocalTransformPaletteIsSkippedAndToldOnce) {
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood", "bent"});
    mesh.GetObject()->mTriangleSets[1].mLocalTransformPaletteIndex = 3;
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    ConsoleCapture console;
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        MeshFrame frame({eMeshPass_Main});
        ASSERT_TRUE(object->AttachView(frame.view));
        RenderSceneContext context;
        object->Render(context);
        EXPECT_EQ(frame.Items(eMeshPass_Main).size(), 1u) << "frame " << frameIndex;
        object->ClearViews();
    }
    EXPECT_EQ(console.Count("local-transform palette 3"), 1);
}

TEST_F(MeshInstancesTest, APoseWithoutRoomSkipsTheSkinnedSetsAndDrawsTheRest) {
    Handle<D3DMesh> mesh = MakeMesh("body.d3dmesh", {"skin", "cloth"}, 4);
    mesh.GetObject()->mTriangleSets[0].mBonePaletteIndex = 0;
    RenderObject_Mesh* object = Object("Body", mesh);
    ASSERT_NE(object, nullptr);
    object->UpdateInstances();
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);
    ASSERT_TRUE(instance.mbDeformable);
    const struct {
        bool ready;
        int32_t items;
    } cases[] = {{true, 2}, {false, 1}};
    for (const auto& c : cases) {
        MeshFrame frame({eMeshPass_Main});
        MeshViewRecord record;
        record.mDepth = 5.0f;
        MeshDrawContext draw;
        draw.mbPoseReady = c.ready;
        RenderView* views[] = {frame.view};
        EXPECT_EQ(object->DrawMeshInstance(instance, draw, &record, views, 1), c.items) << c.ready;
        EXPECT_EQ(int32_t(frame.Items(eMeshPass_Main).size()), c.items) << c.ready;
    }
}

} // namespace

namespace {

// A position stream of `count` vertices and a triangle list over them on the first set.
void GiveGeometry(D3DMesh& mesh, int32_t count, int32_t triangles) {
    auto* positions = EngineNew<RxVertexBuffer>();
    positions->mNumVerts = count;
    positions->mVertSize = 12;
    positions->SetComponent(0, 0, 3, eVTypeFloat);
    ASSERT_TRUE(positions->AllocateKeptData(count, 12));
    mesh.SetVertexStream(D3DMesh::eStreamPosition, positions);
    mesh.mTriangleSets[0].mNumPrimitives = triangles;
    mesh.mTriangleSets[0].mStartIndex = 3;
    mesh.mTriangleSets[0].mMaxVertIndex = count - 1;
}

TEST_F(MeshInstancesTest, ItemsCarryTheObjectsBlocksItsTextureAndItsVertexArray) {
    RxTexture* texture = MakeTexture("bark.d3dtx");
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"bark"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    mesh.GetObject()->mTriangleSets[0].mDiffuseColor = Color(0.5f, 1.0f, 1.0f, 1.0f);
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    AgentNamed("Post")->GetNode()->SetLocalPosition(Vector3(2.0f, 0.0f, -3.0f));
    object->mDiffuseColor = Color(1.0f, 0.5f, 1.0f, 1.0f);
    MeshFrame frame({eMeshPass_Main});
    ASSERT_TRUE(object->AttachView(frame.view));
    RenderSceneContext context;
    object->Render(context);

    const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
    ASSERT_EQ(main.size(), 1u);
    const RenderInst* item = main[0];
    ASSERT_NE(item->mpVertexArray, nullptr);
    EXPECT_EQ(item->mpVertexArray, object->GetMeshInstance(0).vertexArrays[RenderObject_Mesh::MeshInstance::eVertexArray_Main]);
    EXPECT_EQ(item->mpVertexArray->GetVertexBuffer(0), mesh.GetObject()->GetVertexStream(D3DMesh::eStreamPosition));
    ASSERT_NE(item->mpRanges, nullptr);
    EXPECT_EQ(item->mpRanges->mPrimitiveType, 4u);
    EXPECT_EQ(item->mpRanges->mStart, 3u);
    EXPECT_EQ(item->mpRanges->mPrimitiveCount, 2u);
    EXPECT_EQ(item->mMaxIndex, 5u);

    // The object's world rows carry the agent's place; the material the product of the two diffuse colours.
    RxEffectParameterGroup* objectGroup = item->mParameters.Find(eEffectParameter_BufferObject);
    ASSERT_NE(objectGroup, nullptr);
    const float* rows = static_cast<const float*>(objectGroup->FindDirect(eEffectParameter_BufferObject));
    const RxEffectParameterField* world = ParameterTypes::FindField("sWorldMatrix");
    ASSERT_TRUE(rows && world);
    EXPECT_FLOAT_EQ(rows[world->offset + 3], 2.0f);
    EXPECT_FLOAT_EQ(rows[world->offset + 11], -3.0f);
    RxEffectParameterGroup* material = item->mParameters.Find(eEffectParameter_BufferMaterial);
    ASSERT_NE(material, nullptr);
    const float* block = static_cast<const float*>(material->FindDirect(eEffectParameter_BufferMaterial));
    const RxEffectParameterField* diffuse = ParameterTypes::FindField("sMaterialDiffuseColor");
    EXPECT_FLOAT_EQ(block[diffuse->offset + 0], 0.5f);
    EXPECT_FLOAT_EQ(block[diffuse->offset + 1], 0.5f);
    EXPECT_FLOAT_EQ(block[diffuse->offset + 2], 1.0f);
    const int32_t sampler = TextureSlotToSamplerParameter(eTextureSlot_Diffuse);
    RxEffectParameterGroup* textures = item->mParameters.Find(sampler);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetTexture(sampler), texture);
    EXPECT_NE(item->mParameters.Find(eEffectParameter_BufferLights), nullptr) << "the light group's block";

    // Hiding the texture hides its set.
    object->ClearViews();
    object->FindTextureInstanceByName(Symbol("bark.d3dtx"))->hidden = true;
    MeshFrame hidden({eMeshPass_Main});
    ASSERT_TRUE(object->AttachView(hidden.view));
    object->Render(context);
    EXPECT_EQ(hidden.ItemCount(), 0);
    object->ClearViews();
}

// The depth and main items of a set draw the same ranges with the object's same blocks, each on top of its own
// pass's groups: a pass whose groups differ keeps them for its items alone.
TEST_F(MeshInstancesTest, ASetsItemsInEachPassShareItsBlocksAndRangesOverTheirPassesGroups) {
    MakeTexture("bark.d3dtx");
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"bark"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    RenderSceneContext context;
    for (const bool ownDepthGroup : {false, true}) {
        SCOPED_TRACE(ownDepthGroup ? "the depth pass has a group of its own" : "both passes share the view's groups");
        MeshFrame frame({eMeshPass_Depth, eMeshPass_Main});
        RenderPass* depthPass = frame.view->GetPass(eMeshPass_Depth);
        ASSERT_NE(depthPass, nullptr);
        RxEffectParameterGroup* shadow = nullptr;
        if (ownDepthGroup) {
            RxEffectParameterTypeSet types;
            types.Set(eEffectParameter_BufferShadow);
            shadow = depthPass->mParameters.PushNew(frame.heap, types);
            ASSERT_NE(shadow, nullptr);
        }
        ASSERT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        object->ClearViews();

        const std::vector<RenderInst*> depth = frame.Items(eMeshPass_Depth), main = frame.Items(eMeshPass_Main);
        ASSERT_EQ(depth.size(), 1u);
        ASSERT_EQ(main.size(), 1u);
        for (const RenderInst* item : {depth[0], main[0]}) {
            ASSERT_NE(item->mpRanges, nullptr);
            EXPECT_EQ(item->mpRanges->mpNext, nullptr);
            EXPECT_EQ(item->mpRanges->mStart, 3u);
            EXPECT_EQ(item->mpRanges->mPrimitiveCount, 2u);
            EXPECT_EQ(item->mMaxIndex, 5u);
        }
        for (int32_t type : {int32_t(eEffectParameter_BufferObject), int32_t(eEffectParameter_BufferMaterial),
                             int32_t(eEffectParameter_BufferLights), TextureSlotToSamplerParameter(eTextureSlot_Diffuse)}) {
            EXPECT_NE(main[0]->mParameters.Find(type), nullptr) << type;
            EXPECT_EQ(depth[0]->mParameters.Find(type), main[0]->mParameters.Find(type)) << type;
        }
        EXPECT_EQ(depth[0]->mParameters.Find(eEffectParameter_BufferShadow), shadow);
        EXPECT_EQ(main[0]->mParameters.Find(eEffectParameter_BufferShadow), nullptr);
        RenderPass* mainPass = frame.view->GetPass(eMeshPass_Main);
        EXPECT_EQ(main[0]->mParameters.Find(eEffectParameter_BufferCamera),
                  mainPass->mParameters.Find(eEffectParameter_BufferCamera));
    }
}

// Objects that bind nothing over their mesh's streams draw the mesh's own arrays, and without lights of their
// own one light block of the frame: the device binds each once. A change of the mesh's buffers lets the
// shared arrays go from every object at once, and the next draw makes them again over the new buffers.
TEST_F(MeshInstancesTest, ObjectsOfOneMeshShareItsArraysAndTheFramesLightlessBlock) {
    Handle<D3DMesh> mesh = MakeMesh("crate.d3dmesh", {"wood"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    RenderObject_Mesh* first = Object("Crate A", mesh);
    RenderObject_Mesh* second = Object("Crate B", mesh);
    ASSERT_TRUE(first && second);
    first->SetVisible(true);
    second->SetVisible(true);
    AgentNamed("Crate B")->GetNode()->SetLocalPosition(Vector3(4.0f, 0.0f, 0.0f));
    RenderSceneContext context;
    auto draw = [&](MeshFrame& frame) {
        for (RenderObject_Mesh* object : {first, second}) {
            object->ClearViews();
            EXPECT_TRUE(object->AttachView(frame.view));
            object->Render(context);
            object->ClearViews();
        }
        return frame.Items(eMeshPass_Main);
    };
    using MI = RenderObject_Mesh::MeshInstance;
    {
        MeshFrame frame({eMeshPass_Main});
        const std::vector<RenderInst*> items = draw(frame);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0]->mpVertexArray, items[1]->mpVertexArray);
        EXPECT_EQ(items[0]->mpVertexArray, mesh.GetObject()->sharedArrays[0]);
        EXPECT_EQ(first->GetMeshInstance(0).vertexArrayIds[MI::eVertexArray_Main],
                  second->GetMeshInstance(0).vertexArrayIds[MI::eVertexArray_Main]);
        RxEffectParameterGroup* lights[2] = {items[0]->mParameters.Find(eEffectParameter_BufferLights),
                                             items[1]->mParameters.Find(eEffectParameter_BufferLights)};
        ASSERT_TRUE(lights[0] && lights[1]);
        EXPECT_EQ(lights[0], lights[1]);
        // Their own object blocks stay their own.
        EXPECT_NE(items[0]->mParameters.Find(eEffectParameter_BufferObject),
                  items[1]->mParameters.Find(eEffectParameter_BufferObject));
    }
    // New positions: both objects let the old arrays go; the next draw binds the new buffer.
    auto* positions = EngineNew<RxVertexBuffer>();
    positions->mNumVerts = 6;
    positions->mVertSize = 12;
    positions->SetComponent(0, 0, 3, eVTypeFloat);
    ASSERT_TRUE(positions->AllocateKeptData(6, 12));
    mesh.GetObject()->SetVertexStream(D3DMesh::eStreamPosition, positions);
    EXPECT_EQ(mesh.GetObject()->sharedArrays[0], nullptr);
    for (RenderObject_Mesh* object : {first, second}) {
        EXPECT_EQ(object->GetMeshInstance(0).vertexArrays[MI::eVertexArray_Main], nullptr);
        EXPECT_TRUE(object->GetMeshInstance(0).vertexArraysDirty);
    }
    MeshFrame frame({eMeshPass_Main});
    const std::vector<RenderInst*> items = draw(frame);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_NE(items[0]->mpVertexArray, nullptr);
    EXPECT_EQ(items[0]->mpVertexArray, items[1]->mpVertexArray);
    EXPECT_EQ(items[0]->mpVertexArray->GetVertexBuffer(0), positions);
}

// Meshes join the back of their scene's render objects; a mesh whose agent has a skeleton when it is bound
// goes ahead of the ordinary ones.
TEST_F(MeshInstancesTest, SkinnedMeshesGoAheadOfTheOrdinaryRenderObjects) {
    RenderObject_Mesh* first = Object("Post", MakeMesh("post.d3dmesh", {"wood"}));
    RenderObject_Mesh* second = Object("Sign", MakeMesh("sign.d3dmesh", {"wood"}));
    RenderObject_Mesh* body = Object("Body", MakeMesh("body.d3dmesh", {"skin"}));
    ASSERT_TRUE(first && second && body);
    auto order = [&] {
        std::vector<RenderObjectInterface*> out;
        for (RenderObjectInterface* o = mpScene->mRenderObjects.GetHead(); o; o = LinkedList<RenderObjectInterface>::Next(o))
            if (o == first || o == second || o == body) out.push_back(o);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<RenderObjectInterface*>{first, second, body}));
    Agent* agent = AgentNamed("Body");
    Skeleton skeleton = SkeletonOfNames({Symbol("root")}, {-1});
    skeleton.ComputeBindData();
    ASSERT_NE(skeleton.CreateInstance(agent, agent->GetNode(), nullptr), nullptr);
    body->SetAgent(agent);
    EXPECT_EQ(order(), (std::vector<RenderObjectInterface*>{body, first, second}));
}

// The mesh handle and the slot shorthands answer the base mesh and the diffuse and light-map instances; a
// mirrored axis scales by its size: the largest absolute component.
TEST_F(MeshInstancesTest, TheShorthandsAnswerTheirSlotsAndAMirroredAxisScalesByItsSize) {
    MakeTexture("wood.d3dtx");
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood"});
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetMeshHandle().GetHandleObjectInfo(), mesh.GetHandleObjectInfo());
    ASSERT_EQ(object->GetTextureInstanceCount(eTextureSlot_Diffuse), 1);
    EXPECT_EQ(object->GetTexture(0), object->GetTextureInstance(eTextureSlot_Diffuse, 0));
    EXPECT_EQ(object->GetLightmapCount(), object->GetTextureInstanceCount(eTextureSlot_LightMap));
    const struct {
        Vector3 axes;
        float maxScale;
        bool scaledUp;
    } kScales[] = {{Vector3(-3.0f, 1.0f, 0.5f), 3.0f, true}, {Vector3(0.5f, -0.25f, 0.5f), 0.5f, false}};
    for (const auto& c : kScales) {
        object->SetAxisScale(c.axes);
        EXPECT_FLOAT_EQ(object->maxScale, c.maxScale);
        EXPECT_EQ(object->scaledUp, c.scaledUp);
    }
}

// A texture the game draws into has no levels to stream: the detail request leaves it out, and the end of a
// draw stamps it only when asked to include render-to-texture instances.
TEST_F(MeshInstancesTest, RenderToTextureInstancesAreLeftOutOfTheTextureRequests) {
    MakeTexture("screen.d3dtx");
    MakeTexture("wood.d3dtx");
    Handle<D3DMesh> mesh = MakeMesh("monitor.d3dmesh", {"screen", "wood"});
    RenderObject_Mesh* object = Object("Monitor", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    object->UpdateInstances();
    SetKey<Symbol>("Monitor", "screen - Render Camera", Symbol("cam_security"));
    TextureInstance* screen = object->FindTextureInstanceByName(Symbol("screen.d3dtx"));
    TextureInstance* wood = object->FindTextureInstanceByName(Symbol("wood.d3dtx"));
    ASSERT_TRUE(screen && wood && screen->renderToTexture && !wood->renderToTexture);
    HandleObjectInfo* screenRecord = screen->currentTexture.GetHandleObjectInfo();
    HandleObjectInfo* woodRecord = wood->currentTexture.GetHandleObjectInfo();
    ASSERT_TRUE(screenRecord && woodRecord);
    Camera camera;
    const struct {
        const char* what;
        std::function<void()> call;
        bool screenStamped;
    } kCases[] = {
        {"detail request", [&] { object->RequestTextureDetail(true, camera); }, false},
        {"touch without render-to-texture", [&] { object->TouchTextures(false, false); }, false},
        {"touch with render-to-texture", [&] { object->TouchTextures(false, true); }, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EngineCounters::AdvanceFrameCounter(3);
        object->AddChangeFlags(eMeshChange_Textures);
        c.call();
        EXPECT_EQ(woodRecord->GetFrameUsed(), EngineCounters::FrameCounter());
        EXPECT_EQ(screenRecord->GetFrameUsed() == EngineCounters::FrameCounter(), c.screenStamped);
    }
}

// A texture's four render-to-texture keys make its record on the first value other than their defaults (in the
// object's scene); from then on the main view's items read the record's colour target, which the view holds,
// in place of the texture, once the record's view was asked for this frame.
TEST_F(MeshInstancesTest, RenderToTextureKeysMakeTheRecordAndMainViewsReadItsPicture) {
    RxTexture* texture = MakeTexture("screen.d3dtx");
    Handle<D3DMesh> mesh = MakeMesh("monitor.d3dmesh", {"screen"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    RenderObject_Mesh* object = Object("Monitor", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    object->UpdateInstances();
    TextureInstance* screen = object->FindTextureInstanceByName(Symbol("screen.d3dtx"));
    ASSERT_NE(screen, nullptr);

    object->ClearChangeFlags();
    SetKey<int32_t>("Monitor", "screen - Render Size", 512);
    SetKey<Symbol>("Monitor", "screen - Render Scene", Symbol());
    SetKey<Color>("Monitor", "screen - Render Clear Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(screen->renderToTexture, nullptr) << "default values make no record";
    EXPECT_EQ(object->GetChangeFlags(), 0u);
    SetKey<Symbol>("Monitor", "screen - Render Camera", Symbol("cam_security"));
    ASSERT_NE(screen->renderToTexture, nullptr);
    RenderTexture& record = *screen->renderToTexture;
    EXPECT_EQ(object->GetChangeFlags() & 0x4u, 0x4u);
    EXPECT_EQ(record.mCameraName, Symbol("cam_security"));
    EXPECT_EQ(record.mpScene, mpScene);
    SetKey<int32_t>("Monitor", "screen - Render Size", 256);
    SetKey<Symbol>("Monitor", "screen - Render Scene", Symbol("vault"));
    SetKey<Color>("Monitor", "screen - Render Clear Color", Color(0.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(record.mSize, 256);
    EXPECT_EQ(record.mSceneName, Symbol("vault"));
    EXPECT_EQ(record.mClearColor.g, 0.5f);

    MeshFrame frame({eMeshPass_Main});
    RenderTargetContext targets;
    targets.Init(&frame.heap);
    targets.SetTargetTable(frame.targets, 64, 64);
    RenderSceneContext context;
    context.mpTargets = &targets;
    const int32_t sampler = TextureSlotToSamplerParameter(eTextureSlot_Diffuse);
    // No view of the record this frame: the texture itself is read.
    ASSERT_TRUE(object->AttachView(frame.view));
    object->Render(context);
    std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
    ASSERT_EQ(main.size(), 1u);
    ASSERT_NE(main[0]->mParameters.Find(sampler), nullptr);
    EXPECT_EQ(main[0]->mParameters.Find(sampler)->GetTexture(sampler), texture);
    object->ClearViews();

    // The record's view of this frame (as the frame build adds it): asked for, and its target read and held.
    RenderViewDesc desc;
    desc.mbEnabled = false;
    desc.mViewKind = 2;
    record.mpView = frame.graph.AddView(frame.graph.NewScene(), desc);
    ASSERT_NE(record.mpView, nullptr);
    record.mColorTarget = frame.targets->Register("RenderTexture", eRenderTargetUsage_RGB565, 256, 256, Color());
    ASSERT_GE(record.mColorTarget, 0);
    MeshFrame second({eMeshPass_Main});
    ASSERT_TRUE(object->AttachView(second.view));
    object->Render(context);
    main = second.Items(eMeshPass_Main);
    ASSERT_EQ(main.size(), 1u);
    RxEffectParameterGroup* group = main[0]->mParameters.Find(sampler);
    ASSERT_NE(group, nullptr);
    bool tableIndex = false;
    EXPECT_EQ(group->GetTarget(sampler, &tableIndex), record.mColorTarget);
    EXPECT_TRUE(tableIndex);
    EXPECT_TRUE(record.mpView->mDesc.mbEnabled) << "the record's view draws this frame";
    EXPECT_EQ(frame.targets->GetEntry(record.mColorTarget)->mUseCount, 1) << "held by the view that reads it";
    object->ClearViews();
    record.Reset();
}

// A triangle set whose material has no texture draws with its material colour: its items are made like any
// other set's, the material block carries the set's colour and the diffuse sampler reads white.
TEST_F(MeshInstancesTest, ASetWhoseMaterialHasNoTextureDrawsWithItsColour) {
    Handle<D3DMesh> mesh = MakeMesh("crate.d3dmesh", {"label"});
    D3DMesh& data = *mesh.GetObject();
    D3DMesh::TriangleSet plain;
    plain.mTxIndex[0] = -1;
    plain.mDiffuseColor = Color(0.25f, 0.5f, 1.0f, 1.0f);
    data.mTriangleSets.Push(plain);
    GiveGeometry(data, 6, 2);
    RenderObject_Mesh* object = Object("Crate", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    MeshFrame frame({eMeshPass_Main});
    ASSERT_TRUE(object->AttachView(frame.view));
    RenderSceneContext context;
    object->Render(context);
    const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
    ASSERT_EQ(main.size(), 2u) << "the textured set and the plain one";
    const RxEffectParameterField* diffuse = ParameterTypes::FindField("sMaterialDiffuseColor");
    const int32_t sampler = TextureSlotToSamplerParameter(eTextureSlot_Diffuse);
    int32_t plainItems = 0;
    for (const RenderInst* item : main) {
        RxEffectParameterGroup* material = item->mParameters.Find(eEffectParameter_BufferMaterial);
        ASSERT_NE(material, nullptr);
        const float* block = static_cast<const float*>(material->FindDirect(eEffectParameter_BufferMaterial));
        ASSERT_NE(block, nullptr);
        if (block[diffuse->offset + 0] != 0.25f) continue;
        ++plainItems;
        EXPECT_FLOAT_EQ(block[diffuse->offset + 1], 0.5f);
        EXPECT_FLOAT_EQ(block[diffuse->offset + 2], 1.0f);
    }
    EXPECT_EQ(plainItems, 1);
    // Its diffuse slot is used, with the built-in white texture (which exists once a device made it).
    RenderObject_Mesh::SetTextures gathered;
    object->GatherSetTextures(object->GetMeshInstance(0), data.mTriangleSets[1], gathered);
    EXPECT_TRUE(gathered.used[eTextureSlot_Diffuse]);
    EXPECT_EQ(gathered.samplers[eTextureSlot_Diffuse], sampler);
    EXPECT_EQ(gathered.textures[eTextureSlot_Diffuse], GetStaticWhiteTexture());
    object->ClearViews();
}

// Without a pool of shared blocks a set keeps its blocks' values between draws: each frame's items carry a
// copy of them of their own, and a change of the material (the object's emission) makes them again.
TEST_F(MeshInstancesTest, WithoutSharedBlocksTheSetKeepsItsValuesAndMakesThemAgainOnAChange) {
    ASSERT_EQ(SharedParameterBlocks::Get(), nullptr);
    Handle<D3DMesh> mesh = MakeMesh("crate.d3dmesh", {"label"});
    D3DMesh& data = *mesh.GetObject();
    data.mTriangleSets[0].mDiffuseColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
    GiveGeometry(data, 6, 2);
    RenderObject_Mesh* object = Object("Crate", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    const RxEffectParameterField* diffuse = ParameterTypes::FindField("sMaterialDiffuseColor");
    ASSERT_NE(diffuse, nullptr);
    std::vector<float> firstBlock;
    for (int32_t draw = 0; draw < 3; ++draw) {
        if (draw == 2) object->SetEmissionColor(Color(0.25f, 0.0f, 0.0f, 1.0f));
        MeshFrame frame({eMeshPass_Main});
        ASSERT_TRUE(object->AttachView(frame.view));
        RenderSceneContext context;
        object->Render(context);
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        ASSERT_EQ(main.size(), 1u);
        RxEffectParameterGroup* group = main[0]->mParameters.Find(eEffectParameter_BufferMaterial);
        ASSERT_NE(group, nullptr);
        const auto* block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferMaterial));
        ASSERT_NE(block, nullptr);
        // The last frame's heap is gone, and this one may lie where it was: the copy is told by its heap.
        EXPECT_GE(frame.heap.PageIdOf(block), 0) << "each frame has its own copy, in its own heap";
        const int32_t floats = ParameterTypes::Get(eEffectParameter_BufferMaterial).floatCount;
        if (draw == 0) {
            firstBlock.assign(block, block + floats);
            EXPECT_FLOAT_EQ(block[diffuse->offset], 0.5f);
        } else if (draw == 1) {
            EXPECT_EQ(std::vector<float>(block, block + floats), firstBlock) << "the kept values";
        } else {
            EXPECT_NE(std::vector<float>(block, block + floats), firstBlock) << "the object's emission made the material again";
            EXPECT_FLOAT_EQ(block[diffuse->offset], 0.5f);
        }
        object->ClearViews();
    }
}

// Objects whose sets keep equal values share one frame copy of them (the render thread binds it once for
// all); an object whose values differ has its own, and every frame's copies lie in that frame's heap.
// Draws the objects one after the other into the frame's main pass: the material block of each one's item
// (the one the list did not hold before), null (and a failure) where it made none; callers assert each block.
template <size_t N>
std::vector<const float*> MaterialBlocksOf(MeshFrame& frame, RenderObject_Mesh* const (&objects)[N]) {
    RenderSceneContext context;
    std::vector<const float*> blocks;
    std::vector<RenderInst*> seen;
    for (RenderObject_Mesh* object : objects) {
        object->ClearViews();
        const float* block = nullptr;
        const bool attached = object->AttachView(frame.view);
        EXPECT_TRUE(attached);
        if (attached) {
            object->Render(context);
            object->ClearViews();
            RenderInst* made = nullptr;
            for (RenderInst* item : frame.Items(eMeshPass_Main))
                if (std::find(seen.begin(), seen.end(), item) == seen.end()) made = item;
            EXPECT_NE(made, nullptr);
            if (made) {
                seen.push_back(made);
                RxEffectParameterGroup* group = made->mParameters.Find(eEffectParameter_BufferMaterial);
                EXPECT_NE(group, nullptr);
                if (group) block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferMaterial));
            }
        }
        blocks.push_back(block);
    }
    return blocks;
}

TEST_F(MeshInstancesTest, WithoutSharedBlocksSetsWithEqualValuesShareTheFramesCopy) {
    ASSERT_EQ(SharedParameterBlocks::Get(), nullptr);
    Handle<D3DMesh> mesh = MakeMesh("crate.d3dmesh", {"label"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    RenderObject_Mesh* objects[3] = {Object("Crate A", mesh), Object("Crate B", mesh), Object("Crate C", mesh)};
    for (RenderObject_Mesh* object : objects) {
        ASSERT_NE(object, nullptr);
        object->SetVisible(true);
    }
    objects[2]->SetEmissionColor(Color(0.25f, 0.0f, 0.0f, 1.0f));
    const int32_t floats = ParameterTypes::Get(eEffectParameter_BufferMaterial).floatCount;
    // The first draw makes the values each set keeps.
    {
        MeshFrame first({eMeshPass_Main});
        RenderSceneContext context;
        for (RenderObject_Mesh* object : objects) {
            ASSERT_TRUE(object->AttachView(first.view));
            object->Render(context);
            object->ClearViews();
        }
        ASSERT_EQ(first.Items(eMeshPass_Main).size(), 3u);
    }
    // Two frames alive together: the second's copies must not be the first's.
    MeshFrame frames[2] = {MeshFrame({eMeshPass_Main}), MeshFrame({eMeshPass_Main})};
    for (MeshFrame& frame : frames) {
        SCOPED_TRACE(&frame == &frames[0] ? "second frame" : "third frame");
        const std::vector<const float*> blocks = MaterialBlocksOf(frame, objects);
        for (const float* block : blocks) {
            ASSERT_NE(block, nullptr);
            EXPECT_GE(frame.heap.PageIdOf(block), 0) << "the copy lies in this frame's heap";
        }
        EXPECT_EQ(blocks[0], blocks[1]) << "equal values: one copy";
        EXPECT_NE(blocks[2], blocks[0]) << "other values: a copy of their own";
        EXPECT_NE(std::vector<float>(blocks[2], blocks[2] + floats), std::vector<float>(blocks[0], blocks[0] + floats))
            << "the own copy holds the object's emission";
    }
}

// Equal values found once are not compared again, but values made again (on either side) are: a set whose
// values went away from the others' has its own copy in every later frame, and shares again once they match.
TEST_F(MeshInstancesTest, WithoutSharedBlocksASetMadeAgainIsComparedAgainBeforeItSharesTheCopy) {
    ASSERT_EQ(SharedParameterBlocks::Get(), nullptr);
    Handle<D3DMesh> mesh = MakeMesh("crate.d3dmesh", {"label"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    RenderObject_Mesh* objects[2] = {Object("Crate A", mesh), Object("Crate B", mesh)};
    for (RenderObject_Mesh* object : objects) {
        ASSERT_NE(object, nullptr);
        object->SetVisible(true);
    }
    const Color plain(0.0f, 0.0f, 0.0f, 1.0f), red(0.25f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 0.25f, 1.0f);
    const int32_t floats = ParameterTypes::Get(eEffectParameter_BufferMaterial).floatCount;
    // Per frame: the emission each object is given before it (none: kept), and whether the two share a copy.
    struct Step {
        const Color* a;
        const Color* b;
        bool shared;
    };
    const Step steps[] = {
        {&plain, &plain, false}, // the first draw makes the values each set keeps
        {nullptr, nullptr, true},
        {nullptr, &red, false},  // made again: a copy of its own
        {nullptr, nullptr, false}, // kept, and still not the others'
        {nullptr, &plain, false},
        {nullptr, nullptr, true}, // equal again
        {&blue, nullptr, false},  // the other side made again
        {nullptr, nullptr, false},
        {nullptr, &blue, false},
        {nullptr, nullptr, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        if (steps[i].a) objects[0]->SetEmissionColor(*steps[i].a);
        if (steps[i].b) objects[1]->SetEmissionColor(*steps[i].b);
        MeshFrame frame({eMeshPass_Main});
        const std::vector<const float*> blocks = MaterialBlocksOf(frame, objects);
        for (const float* block : blocks) ASSERT_NE(block, nullptr);
        const bool sameValues = std::equal(blocks[0], blocks[0] + floats, blocks[1]);
        EXPECT_EQ(blocks[0] == blocks[1], steps[i].shared);
        // A kept set shares exactly when its values are the others'.
        if (!steps[i].a && !steps[i].b) { EXPECT_EQ(sameValues, steps[i].shared); }
    }
}

// Views that show a set alike are planned once, and a set's ranges are made once for all its items; a view
// that differs (other passes) has its own items. Every view has the items it would have alone, each set
// its own ranges.
TEST_F(MeshInstancesTest, EachViewHasTheItemsItWouldHaveAloneWhateverTheViewBeforeIt) {
    using RS = RxRenderStateBlock;
    RS::InitLayout();
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood", "bark"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    D3DMesh::TriangleSet& second = mesh.GetObject()->mTriangleSets[1];
    second.mNumPrimitives = 1;
    second.mStartIndex = 9;
    second.mMaxVertIndex = 5;
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    struct Item {
        int32_t pass;
        uint64_t key;
        const RxEffect* effect;
        std::vector<uint32_t> fields;
        std::vector<uint32_t> ranges;
        bool operator==(const Item&) const = default;
    };
    const auto itemsOf = [](RenderView* view) {
        std::vector<Item> items;
        for (int32_t pass = 0; pass < RenderPass::kPassTableSize; ++pass)
            if (RenderPass* p = view->GetPass(pass))
                for (RenderInst* inst = p->mDrawList.GetHead(); inst; inst = inst->mpNext) {
                    Item item{pass, inst->mSortKey, inst->mpEffect, {}, {}};
                    for (int32_t field : {RS::eRSZWriteEnable, RS::eRSZFunc, RS::eRSStencilEnable, RS::eRSAlphaTestEnable})
                        item.fields.push_back(Field(inst, field));
                    for (const RenderDrawRange* range = inst->mpRanges; range; range = range->mpNext)
                        item.ranges.insert(item.ranges.end(), {range->mPrimitiveType, range->mStart, range->mPrimitiveCount});
                    items.push_back(item);
                }
        return items;
    };
    const auto addView = [](MeshFrame& frame, const std::vector<int32_t>& passes) {
        RenderViewDesc desc;
        desc.mbCulling = false;
        RenderView* view = frame.graph.AddView(frame.graph.NewScene(), desc);
        for (int32_t index : passes) {
            RenderPassDesc pass;
            pass.mPassIndex = index;
            pass.mTargets.Init(-1, 0);
            EXPECT_NE(view->AddPass(pass, *frame.targets), nullptr);
        }
        return view;
    };
    const std::vector<std::vector<int32_t>> seconds = {
        {eMeshPass_Depth, eMeshPass_Main}, // alike: the first view's plan
        {eMeshPass_Main},                  // no depth pass: the main item writes depth itself
        {eMeshPass_Depth},
    };
    RenderSceneContext context;
    for (const std::vector<int32_t>& passes : seconds) {
        SCOPED_TRACE(passes.size() == 2 ? "alike" : passes[0] == eMeshPass_Main ? "main only" : "depth only");
        std::vector<Item> alone;
        {
            MeshFrame frame({});
            RenderView* view = addView(frame, passes);
            ASSERT_TRUE(object->AttachView(view));
            object->Render(context);
            object->ClearViews();
            alone = itemsOf(view);
        }
        ASSERT_FALSE(alone.empty());
        // The two sets draw their own ranges.
        std::set<std::vector<uint32_t>> ranges;
        for (const Item& item : alone) ranges.insert(item.ranges);
        EXPECT_EQ(ranges, (std::set<std::vector<uint32_t>>{{4u, 3u, 2u}, {4u, 9u, 1u}}));
        MeshFrame frame({eMeshPass_Depth, eMeshPass_Main});
        RenderView* second = addView(frame, passes);
        ASSERT_TRUE(object->AttachView(frame.view));
        ASSERT_TRUE(object->AttachView(second));
        object->Render(context);
        object->ClearViews();
        EXPECT_EQ(itemsOf(frame.view).size(), 4u);
        EXPECT_TRUE(itemsOf(second) == alone);
    }
}

// The diffuse texture's animation values reach the draw as the six floats of its transform in the set's
// texture block: the 2x2 part in sTextureMatrix0, the move in the first half of sTextureMatrix1.
TEST_F(MeshInstancesTest, TextureAnimationValuesBecomeTheSetsTextureTransform) {
    RxTexture* texture = MakeTexture("bark.d3dtx", 64, 32);
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"bark"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    const RxEffectParameterField* matrix0 = ParameterTypes::FindField("sTextureMatrix0");
    const RxEffectParameterField* matrix1 = ParameterTypes::FindField("sTextureMatrix1");
    const RxEffectParameterField* matrix2 = ParameterTypes::FindField("sTextureMatrix2");
    const RxEffectParameterField* lightmap = ParameterTypes::FindField("sLightmapMatrix");
    const RxEffectParameterField* size = ParameterTypes::FindField("sTextureSize0");
    ASSERT_TRUE(matrix0 && matrix1 && matrix2 && lightmap && size);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> keys;
        Vector2 meshScale, uvOffset, uvScale;
        float expected[6]; // m00, m01, m10, m11, tu, tv
    };
    const Vector2 one(1.0f, 1.0f), zero(0.0f, 0.0f);
    const Case cases[] = {
        {"at rest: the identity", {}, one, zero, one, {1, 0, 0, 1, 0, 0}},
        {"move", {{"Move U", 0.25f}, {"Move V", -0.5f}}, one, zero, one, {1, 0, 0, 1, 0.25f, -0.5f}},
        {"scale about its origin",
         {{"Scale U", 2.0f}, {"Scale V", 3.0f}, {"Scale Origin U", 0.5f}, {"Scale Origin V", 0.5f}},
         one, zero, one, {2, 0, 0, 3, -0.5f, -1.0f}},
        {"rotation by 90 degrees about its origin",
         {{"Rotate", 90.0f}, {"Rotate Origin U", 0.5f}, {"Rotate Origin V", 0.5f}}, one, zero, one,
         {0, 1, -1, 0, 1.0f, 0.0f}},
        {"shear about its origin", {{"Shear U", 0.5f}, {"Shear Origin V", 1.0f}}, one, zero, one,
         {1, 0, 0.5f, 1, -0.5f, 0.0f}},
        {"the mesh's scale, then the texture's region", {}, Vector2(2.0f, 2.0f), Vector2(0.5f, 0.0f),
         Vector2(0.5f, 0.5f), {1, 0, 0, 1, 0.5f, 0.0f}},
    };
    static constexpr const char* kKeys[] = {"Move U", "Move V", "Scale U", "Scale V", "Scale Origin U",
                                            "Scale Origin V", "Shear U", "Shear V", "Shear Origin U",
                                            "Shear Origin V", "Rotate", "Rotate Origin U", "Rotate Origin V"};
    RenderSceneContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* key : kKeys) {
            float value = std::string(key).rfind("Scale", 0) == 0 && std::string(key).find("Origin") == std::string::npos ? 1.0f : 0.0f;
            for (const auto& [name, set] : c.keys)
                if (std::string(name) == key) value = set;
            SetKey<float>("Post", (std::string("bark - ") + key).c_str(), value);
        }
        mesh.GetObject()->mDiffuseScale = c.meshScale;
        texture->mUVOffset = c.uvOffset;
        texture->mUVScale = c.uvScale;
        MeshFrame frame({eMeshPass_Main});
        ASSERT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        ASSERT_EQ(main.size(), 1u);
        RxEffectParameterGroup* group = main[0]->mParameters.Find(eEffectParameter_BufferTexture);
        ASSERT_NE(group, nullptr);
        const float* block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferTexture));
        ASSERT_NE(block, nullptr);
        const float got[6] = {block[matrix0->offset], block[matrix0->offset + 1], block[matrix0->offset + 2],
                              block[matrix0->offset + 3], block[matrix1->offset], block[matrix1->offset + 1]};
        for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << "float " << i;
        // No detail texture: its transform is built from nothing. No light map: the whole region.
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(block[matrix2->offset + i], 0.0f);
        EXPECT_EQ(block[lightmap->offset + 2], 1.0f);
        EXPECT_EQ(block[lightmap->offset + 3], 1.0f);
        EXPECT_EQ(block[size->offset], 64.0f);
        EXPECT_EQ(block[size->offset + 1], 32.0f);
        object->ClearViews();
    }
}

// A light group instance's state is made anew from its textures when their grouping changes: an alpha
// mode that asks for sorting sets its flag, and the mode taken back clears it again. Sets with a light map
// draw with the group's light-mapped block, which leaves the scene's ambient to the map.
TEST_F(MeshInstancesTest, LightGroupStateFollowsItsTexturesAndLightMappedSetsTakeTheirOwnBlock) {
    Handle<D3DMesh> handle = MakeMesh("wall.d3dmesh", {"stone", "plaster"});
    D3DMesh& mesh = *handle.GetObject();
    GiveGeometry(mesh, 6, 2);
    D3DMesh::Texture lightmap;
    lightmap.mName = Handle<RxTexture>(String("wall_lm.d3dtx"));
    lightmap.mNameSymbol = Symbol("wall_lm");
    mesh.mTextures[eTextureSlot_LightMap].Push(lightmap);
    mesh.mTriangleSets[1].mTxIndex[eTextureSlot_LightMap] = 0;
    mesh.mTextures[0][0].mFlags = Flags(D3DMesh::Texture::eFlagHasNonLightmap);
    mesh.mTextures[0][1].mFlags = Flags(D3DMesh::Texture::eFlagHasLightmap);
    RenderObject_Mesh* object = Object("Wall", handle);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    mpScene->mAmbientColor = Color(0.5f, 0.25f, 0.0f, 1.0f);
    object->UpdateInstances();
    ASSERT_EQ(object->GetLightGroupInstances().size(), 1u);
    LightGroupInstance& group = *object->GetLightGroupInstances()[0];
    const RxEffectParameterField* sh0 = ParameterTypes::FindField("sSHParam0");
    ASSERT_NE(sh0, nullptr);

    RenderSceneContext context;
    auto draw = [&](std::vector<float>* ambientBySet) {
        MeshFrame frame({eMeshPass_Main});
        ASSERT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        if (ambientBySet) {
            ambientBySet->assign(2, -1.0f);
            for (RenderInst* item : frame.Items(eMeshPass_Main)) {
                RxEffectParameterGroup* lights = item->mParameters.Find(eEffectParameter_BufferLights);
                ASSERT_NE(lights, nullptr);
                const float* block = static_cast<const float*>(lights->FindDirect(eEffectParameter_BufferLights));
                // Only the first set was given triangles to draw.
                (*ambientBySet)[item->mpRanges ? 0 : 1] = block[sh0->offset];
            }
        }
        object->ClearViews();
    };
    std::vector<float> ambient;
    draw(&ambient);
    EXPECT_FLOAT_EQ(ambient[0], 0.5f) << "the plain set has the scene's ambient";
    EXPECT_FLOAT_EQ(ambient[1], 0.0f) << "the light-mapped set leaves it to its map";
    EXPECT_TRUE(group.hasLightmap);
    EXPECT_TRUE(group.hasNonLightmap);
    EXPECT_FALSE(group.textureFlag5);

    SetKey<BlendMode>("Wall", "stone - Alpha Mode", BlendMode(1));
    EXPECT_TRUE(object->GetChangeFlags() & eMeshChange_LightGroups);
    draw(nullptr);
    EXPECT_TRUE(group.textureFlag5) << "an alpha-blended texture";
    EXPECT_FALSE(group.needsSelection) << "the reset group selected again in the draw";
    SetKey<BlendMode>("Wall", "stone - Alpha Mode", BlendMode(-1));
    draw(nullptr);
    EXPECT_FALSE(group.textureFlag5) << "the flag goes with the mode";
    EXPECT_TRUE(group.hasLightmap && group.hasNonLightmap);
    EXPECT_FLOAT_EQ(group.boundingSphere.mRadius, 1.0f);
    mpScene->mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
}

// The probe light is sampled at the centre of the object's bounds (here its node's place), again only when
// it moved noticeably or the probes must be resampled.
TEST_F(MeshInstancesTest, TheProbeLightIsSampledAgainOnlyWhenTheNodeMovesOrItIsAskedFor) {
    auto* probes = static_cast<LightProbeData*>(TypeDescriptionOf<LightProbeData>()->New());
    // One cell whose probes' first red coefficient is their x: a sample reads the x of where it was taken.
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0), Vector3(0, 0, 4)}) {
        probes->mVertices.Push(p);
        probes->mHullRays.Push(Vector3(0, 0, 0));
        LightProbeData::ProbeSH sh;
        for (int32_t k = 0; k < 9; ++k) sh.mRed[k] = sh.mGreen[k] = sh.mBlue[k] = 0.0f;
        sh.mRed[0] = p.x;
        probes->mProbeSH.Push(sh);
    }
    std::string error;
    ASSERT_TRUE(probes->SetInnerCells({{0, 1, 2, 3}}, &error)) << error;
    mpScene->mSettings.mhLightEnvProbeData = Handle<LightProbeData>(
        HandleObjectInfoTable::CreateForObject(probes, TypeDescriptionOf<LightProbeData>(), true, Symbol("wall.probe")));
    mpScene->mSettings.mbLightEnvEnabled = true;
    RenderObject_Mesh* object = Object("Wall", MakeMesh("wall.d3dmesh", {"stone"}));
    ASSERT_NE(object, nullptr);
    Node* node = AgentNamed("Wall")->GetNode();

    struct Step {
        const char* what;
        float x;
        bool resample; // ask for it with the node's name
        float expected;
    } steps[] = {
        {"the first sample", 1.0f, false, 1.0f},
        {"a move of 0.01 keeps it", 1.01f, false, 1.0f},
        {"a move of 1 samples again", 2.0f, false, 2.0f},
        {"a small move with the node renamed samples again", 2.01f, true, 2.01f},
    };
    object->ClearChangeFlags();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        node->SetLocalPosition(Vector3(step.x, 0.5f, 0.5f));
        if (step.resample) SetKey<Symbol>("Wall", "Render LightEnv Node", Symbol("Lantern"));
        const float before = object->lightProbeSample.mCoefficients[0][0];
        object->UpdateLightProbeSample(*mpScene);
        EXPECT_NEAR(object->lightProbeSample.mCoefficients[0][0], step.expected, 1e-4f);
        const bool sampled = object->lightProbeSample.mCoefficients[0][0] != before;
        EXPECT_EQ((object->GetChangeFlags() & eMeshChange_Lights) != 0, sampled) << "a new sample asks for the lights";
        object->ClearChangeFlags();
    }
    mpScene->mSettings.mbLightEnvEnabled = false;
    mpScene->mSettings.mhLightEnvProbeData = Handle<LightProbeData>();
}

// A set's material combines the set's, its textures' and the object's values; colours that cannot light
// leave the variance bits of that light out. The draw's item carries the block.
TEST_F(MeshInstancesTest, TheMaterialCombinesTheSetItsTexturesAndTheObject) {
    Handle<D3DMesh> handle = MakeMesh("post.d3dmesh", {"bark"});
    D3DMesh& mesh = *handle.GetObject();
    GiveGeometry(mesh, 6, 2);
    D3DMesh::TriangleSet& set = mesh.mTriangleSets[0];
    set.mDiffuseColor = Color(0.5f, 1.0f, 1.0f, 1.0f);
    set.mSpecularColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
    set.mfReflectivity = 0.5f;
    set.mfBumpHeight = 3.0f;
    set.mReceiveShadowIntensity = -1.0f;
    set.mFlags = Flags(set.mFlags.Bits() | D3DMesh::TriangleSet::eFlagVertexColorSubtract);
    RenderObject_Mesh* object = Object("Post", handle);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    object->UpdateInstances(); // the build calls the key callbacks: the values below come after it
    object->specularIntensity = 2.0f;
    object->mRecShadowsIntensity = 0.75f;
    SetKey<float>("Post", "bark - Light Intensity", 0.5f);
    SetKey<float>("Post", "bark - Alpha", 0.8f);
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);
    TriangleSetDrawState state;
    state.mAlphaRef = 0.25f;
    state.mGlowIntensity = 0.125f;

    RxMaterialDesc material;
    uint32_t allowed = 0;
    object->BuildTriangleSetMaterial(instance, 0, state, material, allowed);
    EXPECT_FLOAT_EQ(material.mDiffuseColor[0], 0.25f) << "light intensity x the set's diffuse";
    EXPECT_FLOAT_EQ(material.mDiffuseColor[1], 0.5f);
    EXPECT_FLOAT_EQ(material.mSpecularColor[0], 0.5f);
    EXPECT_FLOAT_EQ(material.mSpecularIntensity, 0.5f) << "2 x 1 x 0.5 x 0.5";
    EXPECT_FLOAT_EQ(material.mBumpDepth, 3.0f) << "no normal map: the set's own height";
    EXPECT_FLOAT_EQ(material.mShadowIntensity, 0.75f) << "the set has none: the object's";
    EXPECT_FLOAT_EQ(material.mVertexColorScale, -1.0f);
    EXPECT_FLOAT_EQ(material.mVertexAlpha, 0.8f);
    EXPECT_FLOAT_EQ(material.mAlphaRef, 0.25f);
    EXPECT_FLOAT_EQ(material.mGlowIntensity, 0.125f);
    EXPECT_EQ(allowed, 0xFFFFFFFFu);

    struct Case {
        const char* what;
        std::function<void()> change, undo;
        uint32_t removed;
    } cases[] = {
        {"a black diffuse colour", [&] { object->mDiffuseColor = Color(0, 0, 0, 1); },
         [&] { object->mDiffuseColor = Color(1, 1, 1, 1); }, eEffectVariance_DIFF | eEffectVariance_SH},
        {"no specular intensity", [&] { object->specularIntensity = 0.0f; }, [&] { object->specularIntensity = 2.0f; },
         eEffectVariance_SPEC | eEffectVariance_RIM | eEffectVariance_LMSPEC},
        {"rim light off on the texture", [&] { SetKey<bool>("Post", "bark - Light Enable Rim", false); },
         [&] { SetKey<bool>("Post", "bark - Light Enable Rim", true); }, eEffectVariance_RIM},
    };
    for (const Case& c : cases) {
        c.change();
        object->BuildTriangleSetMaterial(instance, 0, state, material, allowed);
        EXPECT_EQ(allowed, ~c.removed) << c.what;
        c.undo();
    }

    MeshFrame frame({eMeshPass_Main});
    ASSERT_TRUE(object->AttachView(frame.view));
    RenderSceneContext context;
    object->Render(context);
    const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
    ASSERT_EQ(main.size(), 1u);
    RxEffectParameterGroup* group = main[0]->mParameters.Find(eEffectParameter_BufferMaterial);
    ASSERT_NE(group, nullptr);
    const float* block = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferMaterial));
    EXPECT_FLOAT_EQ(block[ParameterTypes::FindField("sMaterialSpecularIntensity")->offset], 0.5f);
    EXPECT_FLOAT_EQ(block[ParameterTypes::FindField("sVertexAlpha")->offset], 0.8f);
    EXPECT_FLOAT_EQ(block[ParameterTypes::FindField("sVertexColorScale")->offset], -1.0f);
    object->ClearViews();
}

// A skinned set without bone rows binds its local-transform palette: a plain entry keeps its own transform,
// a camera-facing entry turns toward the view's camera at its place (an object at rest: the facing matrix
// moved to the entry).
TEST_F(MeshInstancesTest, LocalTransformPalettesBindTheirEntriesPerView) {
    Handle<D3DMesh> handle = MakeMesh("sign.d3dmesh", {"board"}, 4);
    D3DMesh& mesh = *handle.GetObject();
    mesh.mFlags = Flags(mesh.mFlags.Bits() | 0x10000000u); // facing kind 0 in use
    mesh.mTriangleSets[0].mLocalTransformPaletteIndex = 0;
    DCArray<D3DMesh::LocalTransformEntry> palette;
    D3DMesh::LocalTransformEntry plain;
    plain.mTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    palette.Push(plain);
    D3DMesh::LocalTransformEntry facing;
    facing.mTransform.mTrans = Vector3(0.0f, 4.0f, 0.0f);
    facing.mCameraFacingType = 0;
    palette.Push(facing);
    mesh.mLocalTransformPalettes.Push(palette);
    RenderObject_Mesh* object = Object("Sign", handle);
    ASSERT_NE(object, nullptr);
    object->UpdateInstances();
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);

    Camera camera;
    camera.SetTransform(Transform(Quaternion(0.0f, 0.7071068f, 0.0f, 0.7071068f), Vector3(0.0f, 0.0f, -10.0f)));
    MeshFrame frame({eMeshPass_Main}, &camera);
    MeshViewRecord record;
    record.mDepth = 5.0f;
    MeshDrawContext draw;
    draw.mpHeap = &frame.heap;
    RenderView* views[] = {frame.view};
    ASSERT_EQ(object->DrawMeshInstance(instance, draw, &record, views, 1), 1);
    const std::vector<RenderInst*> items = frame.Items(eMeshPass_Main);
    ASSERT_EQ(items.size(), 1u);
    RxEffectParameterGroup* group = items[0]->mParameters.Find(eEffectParameter_BufferSkinning);
    ASSERT_NE(group, nullptr) << "the set's local-transform palette";
    const auto* rows = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferSkinning));
    ASSERT_NE(rows, nullptr);
    float expected[2][kSkinningFloatsPerBone];
    Matrix4 own;
    own.ComposeScaled(Vector3(1.0f, 1.0f, 1.0f), Quaternion(), plain.mTransform.mTrans);
    PackBoneMatrix(expected[0], 0, own);
    const Matrix4 turned = CameraFacingWorldMatrix(0, camera.GetTransform().mRot, Quaternion(), Vector3(1.0f, 1.0f, 1.0f),
                                                   facing.mTransform.mTrans);
    PackBoneMatrix(expected[1], 0, turned);
    for (int32_t e = 0; e < 2; ++e)
        for (int32_t i = 0; i < kSkinningFloatsPerBone; ++i)
            EXPECT_NEAR(rows[e * kSkinningFloatsPerBone + i], expected[e][i], 1e-5f) << "entry " << e << " float " << i;
}

TEST_F(MeshInstancesTest, ACameraCutSilencesVelocityForFortyDrawsAndTheFortyFirstHasIt) {
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood"});
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    Camera camera;
    camera.mbMotionBlurEnabled = true;
    RenderSceneContext context;
    std::vector<int32_t> velocity;
    for (int32_t draw = 0; draw < 42; ++draw) {
        MeshFrame frame({eMeshPass_Main, eMeshPass_Velocity}, &camera);
        ASSERT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        velocity.push_back(int32_t(frame.Items(eMeshPass_Velocity).size()));
        object->ClearViews();
    }
    // The first draw meets a camera it has not seen: a cut.
    for (int32_t draw = 0; draw < 40; ++draw) EXPECT_EQ(velocity[size_t(draw)], 0) << draw;
    EXPECT_EQ(velocity[40], 1);
    EXPECT_EQ(velocity[41], 1);
    EXPECT_EQ(object->GetMotionBlurCamera(), &camera);
}

struct SkeletonInstanceDeleter {
    void operator()(SkeletonInstance* instance) const { EngineDelete(instance); }
};

// A skinned set binds its palette's bone rows from the pose (a bone the skeleton lacks: identity rows); the
// plain set beside it gets none; the posed entry spheres make the object's box.
TEST_F(MeshInstancesTest, SkinnedSetsCarryTheirPalettesBoneRowsFromThePose) {
    Handle<D3DMesh> mesh = MakeMesh("body.d3dmesh", {"skin", "cloth"}, 4);
    D3DMesh& body = *mesh.GetObject();
    body.mTriangleSets[0].mBonePaletteIndex = 0;
    DCArray<D3DMesh::PaletteEntry> palette;
    for (const char* name : {"hand", "ghost", "arm"}) {
        D3DMesh::PaletteEntry entry;
        entry.mBoneName = Symbol(name);
        entry.mNumVerts = 2;
        entry.mBoundingSphere.mCenter = Vector3(0.0f, 1.0f, 0.0f);
        entry.mBoundingSphere.mRadius = 0.5f;
        palette.Push(entry);
    }
    body.mBonePalettes.Push(palette);
    RenderObject_Mesh* object = Object("Body", mesh);
    ASSERT_NE(object, nullptr);
    object->UpdateInstances();
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);

    Skeleton skeleton = SkeletonOfNames({Symbol("root"), Symbol("arm"), Symbol("hand")}, {-1, 0, 1});
    skeleton.ComputeBindData();
    std::unique_ptr<SkeletonInstance, SkeletonInstanceDeleter> bones(skeleton.CreateInstance(nullptr, nullptr, nullptr));
    ASSERT_NE(bones, nullptr);
    bones->mMatrices.assign(3, Matrix4());
    bones->mMatrices[1].SetTranslation(Vector3(5.0f, 0.0f, 0.0f));
    bones->mMatrices[2].SetTranslation(Vector3(0.0f, 7.0f, 0.0f));

    MeshFrame frame({eMeshPass_Main});
    MeshViewRecord record;
    record.mDepth = 5.0f;
    MeshDrawContext draw;
    draw.mpHeap = &frame.heap;
    draw.mpSkeleton = bones.get();
    RenderView* views[] = {frame.view};
    ASSERT_EQ(object->DrawMeshInstance(instance, draw, &record, views, 1), 2);
    ASSERT_EQ(instance.bonePalettes.size(), 1u);
    const DCArray<int32_t>& boundBones = instance.bonePalettes[0].boneIndices;
    EXPECT_EQ(std::vector<int32_t>(boundBones.begin(), boundBones.end()), (std::vector<int32_t>{2, -1, 1}));

    const std::vector<RenderInst*> items = frame.Items(eMeshPass_Main);
    ASSERT_EQ(items.size(), 2u);
    int32_t skinned = 0;
    for (const RenderInst* item : items) {
        RxEffectParameterGroup* group = item->mParameters.Find(eEffectParameter_BufferSkinning);
        if (!group) continue;
        ++skinned;
        const auto* rows = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferSkinning));
        ASSERT_NE(rows, nullptr);
        // Three rows a bone, each a column of the pose: the translation is the fourth float of each row.
        const float expected[3][3] = {{0.0f, 7.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}};
        for (int32_t b = 0; b < 3; ++b)
            for (int32_t r = 0; r < 3; ++r) {
                EXPECT_FLOAT_EQ(rows[b * kSkinningFloatsPerBone + r * 4 + 3], expected[b][r]) << "bone " << b << " row " << r;
                EXPECT_FLOAT_EQ(rows[b * kSkinningFloatsPerBone + r * 4 + r], 1.0f) << "bone " << b << " row " << r;
            }
    }
    EXPECT_EQ(skinned, 1) << "only the skinned set binds bone rows";

    // The posed spheres: the hand's lifted by 7, the arm's moved by 5; the ghost's entry is not bound.
    BoundingBox box(Vector3(1e30f, 1e30f, 1e30f), Vector3(-1e30f, -1e30f, -1e30f));
    EXPECT_EQ(object->GetBoneBounds(instance, *bones, box), 2);
    EXPECT_FLOAT_EQ(box.mMin.x, -0.5f);
    EXPECT_FLOAT_EQ(box.mMax.x, 5.5f);
    EXPECT_FLOAT_EQ(box.mMin.y, 0.5f);
    EXPECT_FLOAT_EQ(box.mMax.y, 8.5f);
}

// The resource collection refreshes the instances and adds each mesh and shown texture once, however many
// instances share it; the handle visit walks them; an object without meshes collects nothing.
TEST_F(MeshInstancesTest, TheResourceCollectionAddsEachMeshAndTextureInUseOnce) {
    Handle<D3DMesh> post = MakeMesh("post.d3dmesh", {"wood"});
    Handle<D3DMesh> sign = MakeMesh("sign.d3dmesh", {"wood", "paint"});
    RenderObject_Mesh* object = Object("Signpost", post, {post, sign});
    RenderObject_Mesh* bare = Object("Bare", Handle<D3DMesh>());
    ASSERT_NE(object, nullptr);
    ASSERT_NE(bare, nullptr);
    MetaClassDescription* type = TypeDescriptionOf<RenderObject_Mesh>();
    const MetaOperationFn collect = type->GetOperation(kMetaOperation_CollectUsedResources);
    const MetaOperationFn visit = type->GetOperation(MetaOperation_VisitHandles);
    ASSERT_NE(collect, nullptr);
    ASSERT_NE(visit, nullptr);

    UsedResourceCollector used;
    EXPECT_EQ(collect(object, type, nullptr, &used), 1);
    std::vector<std::string> names;
    for (HandleObjectInfo* record : used.mResources) names.push_back(record->GetObjectName().ToNameText());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"paint.d3dtx", "post.d3dmesh", "sign.d3dmesh", "wood.d3dtx"}));
    EXPECT_EQ(object->GetMeshInstanceCount(), 3) << "the collection built the instances first";

    UsedResourceCollector none;
    EXPECT_EQ(collect(bare, type, nullptr, &none), 1);
    EXPECT_TRUE(none.mResources.empty());
    EXPECT_EQ(collect(object, type, nullptr, nullptr), 0) << "no collector: a failure, not a crash";

    float hint = 0.5f;
    EXPECT_EQ(visit(object, type, nullptr, &hint), 1);
    EXPECT_EQ(visit(bare, type, nullptr, &hint), 1);
    EXPECT_EQ(visit(nullptr, type, nullptr, &hint), 0);
}

// An object whose fog override differs from the scene's fog draws with its own scene block in each view: its
// fog distances, and its colour only while its fog is on. The same values as the scene's make no block.
TEST_F(MeshInstancesTest, AFogOverrideThatDiffersFromTheScenesGivesTheItemsTheirOwnFogBlock) {
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"wood"});
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    mpScene->mSettings.mbFogEnabled = true;
    mpScene->mSettings.mFogNearPlane = 5.0f;
    mpScene->mSettings.mFogFarPlane = 50.0f;
    const RxEffectParameterField* params = ParameterTypes::FindField("sFogParams");
    const RxEffectParameterField* colour = ParameterTypes::FindField("sFogColor");
    ASSERT_TRUE(params && colour);
    struct Case {
        const char* name;
        bool override, enabled;
        float nearPlane, farPlane;
        bool own;
        float red;
    };
    const Case cases[] = {
        {"no override", false, true, 2.0f, 30.0f, false, 0.0f},
        {"override equal to the scene", true, true, 5.0f, 50.0f, false, 0.0f},
        {"override with other distances", true, true, 2.0f, 30.0f, true, 0.75f},
        {"override switching fog off", true, false, 2.0f, 30.0f, true, 0.0f},
    };
    RenderSceneContext context;
    for (const Case& c : cases) {
        object->fogOverride = c.override;
        object->fogEnabled = c.enabled;
        object->fogNear = c.nearPlane;
        object->fogFar = c.farPlane;
        object->fogColor = Color(0.75f, 0.5f, 0.25f, 1.0f);
        MeshFrame frame({eMeshPass_Main});
        ASSERT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        ASSERT_EQ(main.size(), 1u) << c.name;
        RxEffectParameterGroup* sceneGroup = frame.view->mpScene->mParameters.Find(eEffectParameter_BufferScene);
        RxEffectParameterGroup* found = main[0]->mParameters.Find(eEffectParameter_BufferScene);
        EXPECT_EQ(found != nullptr && found != sceneGroup, c.own) << c.name;
        if (c.own && found) {
            const auto* block = static_cast<const float*>(found->FindDirect(eEffectParameter_BufferScene));
            ASSERT_NE(block, nullptr);
            EXPECT_FLOAT_EQ(block[params->offset], c.nearPlane) << c.name;
            EXPECT_FLOAT_EQ(block[params->offset + 1], 1.0f / (c.farPlane - c.nearPlane)) << c.name;
            EXPECT_FLOAT_EQ(block[colour->offset], c.red) << c.name;
        }
        // The object's other blocks stay the ones it draws with in every case.
        EXPECT_NE(main[0]->mParameters.Find(eEffectParameter_BufferObject), nullptr) << c.name;
        object->ClearViews();
    }
}

// A camera-facing object draws each view with its world turned toward that view's camera, at its own place:
// fully (its +z along the view, its up the camera's), about the world's up axis, or about its own up axis.
TEST_F(MeshInstancesTest, ACameraFacingObjectTurnsItsWorldTowardEachViewsCamera) {
    Handle<D3DMesh> mesh = MakeMesh("card.d3dmesh", {"leaf"});
    RenderObject_Mesh* object = Object("Card", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    object->mbCameraFacing = true;
    const RxEffectParameterField* worldField = ParameterTypes::FindField("sWorldMatrix");
    ASSERT_NE(worldField, nullptr);
    const Vector3 kUp(0.0f, 1.0f, 0.0f);
    const Quaternion turned = Quaternion::FromAxisAngle(kUp, 1.2f) * Quaternion::FromAxisAngle(Vector3(1, 0, 0), -0.5f);
    const Quaternion leaning = Quaternion::FromAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 0.6f);
    struct Case {
        const char* name;
        int32_t type;
        Quaternion camera, object;
    };
    const Case cases[] = {
        {"fully", 0, turned, Quaternion()},
        {"about the world's up axis", 1, turned, Quaternion()},
        {"about its own up axis", 2, turned, leaning},
    };
    auto near = [](const Vector3& a, const Vector3& b) { return (a - b).Length() < 1.0e-4f; };
    auto unit = [](const Vector3& v) { return v * (1.0f / v.Length()); };
    RenderSceneContext context;
    for (const Case& c : cases) {
        object->mCamFacingType.mCameraFacingType = c.type;
        Node* node = AgentNamed("Card")->GetNode();
        node->SetLocalPosition(Vector3(4.0f, 1.0f, -2.0f));
        node->SetLocalRotation(c.object);
        Camera camera;
        camera.SetTransform(Transform(c.camera, Vector3(0.0f, 2.0f, 10.0f)));
        MeshFrame frame({eMeshPass_Main}, &camera);
        ASSERT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        ASSERT_EQ(main.size(), 1u) << c.name;
        RxEffectParameterGroup* group = main[0]->mParameters.Find(eEffectParameter_BufferObject);
        ASSERT_NE(group, nullptr) << c.name;
        const float* rows = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferObject)) + worldField->offset;
        // Columns of the world rows: where the object's axes and origin go.
        const Vector3 front(rows[2], rows[6], rows[10]), up(rows[1], rows[5], rows[9]), place(rows[3], rows[7], rows[11]);
        EXPECT_TRUE(near(place, Vector3(4.0f, 1.0f, -2.0f))) << c.name;
        const Vector3 view = c.camera.Rotate(Vector3(0.0f, 0.0f, -1.0f));
        if (c.type == 0) {
            EXPECT_TRUE(near(front, view)) << c.name;
            EXPECT_TRUE(near(up, c.camera.Rotate(kUp))) << c.name;
        } else {
            const Vector3 axis = c.type == 1 ? kUp : c.object.Rotate(kUp);
            EXPECT_TRUE(near(up, axis)) << c.name << ": the axis stays";
            EXPECT_TRUE(near(front, unit(view - axis * Dot(view, axis)))) << c.name << ": +z follows the view";
        }
        object->ClearViews();
    }
}

// A mesh with a vertex animation draws its own buffers until the animation plays. While it plays the items
// draw animated buffers as long as the mesh's positions: the mixed samples over the animated vertices, the
// mesh's own positions after them, and normals beside them. Once it stops, one more draw puts the rest pose
// back, and the draws after that leave the buffers alone.
TEST_F(MeshInstancesTest, VertexAnimationDrawsItsOwnBuffersOnlyWhilePlayingAndLeavesTheRestPoseAfter) {
    Handle<D3DMesh> handle = MakeMesh("flag.d3dmesh", {"cloth"}, 2, {"wave"});
    D3DMesh& mesh = *handle.GetObject();
    GiveGeometry(mesh, 4, 1);
    using Set = D3DMesh::TriangleSet;
    Set& set = mesh.mTriangleSets[0];
    set.mFlags = Flags(set.mFlags.Bits() | Set::eFlagVertexAnimation);
    RxVertexBuffer* positions = mesh.GetVertexStream(D3DMesh::eStreamPosition);
    ASSERT_TRUE(positions->Lock(false));
    for (int32_t i = 0; i < 12; ++i) reinterpret_cast<float*>(positions->GetLockedData())[i] = float(i + 1);
    positions->Unlock();
    auto* normals = EngineNew<RxVertexBuffer>();
    normals->mNumVerts = 4;
    normals->mVertSize = 12;
    normals->SetComponent(2, 0, 3, eVTypeFloat);
    ASSERT_TRUE(normals->AllocateKeptData(4, 12));
    ASSERT_TRUE(normals->Lock(false));
    for (int32_t f = 0; f < 12; ++f) reinterpret_cast<float*>(normals->GetLockedData())[f] = f % 3 == 2 ? 1.0f : 0.0f;
    normals->Unlock();
    mesh.SetVertexStream(D3DMesh::eStreamNormal, normals);

    RenderObject_Mesh* object = Object("Flag", handle);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);
    RenderSceneContext context;
    auto draw = [&]() -> RxVertexArray* {
        MeshFrame frame({eMeshPass_Main});
        EXPECT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        const std::vector<RenderInst*> items = frame.Items(eMeshPass_Main);
        object->ClearViews();
        return items.empty() ? nullptr : items[0]->mpVertexArray;
    };
    auto floats = [](RxVertexBuffer* buffer) {
        std::vector<float> out;
        if (!buffer || !buffer->Lock(true)) return out;
        const float* f = reinterpret_cast<const float*>(buffer->GetLockedData());
        out.assign(f, f + size_t(buffer->mNumVerts) * 3);
        buffer->Unlock();
        return out;
    };

    RxVertexArray* still = draw();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetVertexBuffer(0), positions) << "nothing plays: the mesh's own positions";
    EXPECT_EQ(instance.deformedPositions, nullptr);
    EXPECT_FALSE(object->HasVertexAnimationChanged());
    // The array is replaced (and released) when the animated buffers come: only its indices are kept.
    RxIndexBuffer* const indices = still->GetIndexBuffer();

    std::unique_ptr<PlaybackController> controller = mixertest::Playing(1, 1.0f);
    Positions sample;
    RxVertexSampleData::Create(sample.mpData, nullptr);
    ASSERT_TRUE(sample.mpData->Resize(2));
    std::fill_n(sample.mpData->GetFloats(), 6, 9.0f);
    animtest::FixedValue<Positions> wave(sample);
    wave.mName = Symbol("wave");
    wave.SetValueKind(65);
    ASSERT_TRUE(object->ApplyVertexAnimation(1.0f, &wave, controller.get()));
    RxVertexArray* playing = draw();
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(instance.deformedPositions, nullptr);
    EXPECT_TRUE(object->HasVertexAnimationChanged());
    EXPECT_EQ(playing->GetVertexBuffer(0), instance.deformedPositions);
    EXPECT_EQ(playing->GetVertexBuffer(2), instance.deformedNormals);
    EXPECT_EQ(playing->GetIndexBuffer(), indices);
    EXPECT_EQ(floats(instance.deformedPositions), (std::vector<float>{9, 9, 9, 9, 9, 9, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(floats(instance.deformedNormals), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(draw(), playing) << "the arrays are made once, not per draw";
    set.mFlags = Flags(set.mFlags.Bits() & ~uint32_t(Set::eFlagVertexAnimation));
    RxVertexArray* unmarked = draw();
    ASSERT_NE(unmarked, nullptr);
    EXPECT_EQ(unmarked->GetVertexBuffer(0), positions) << "a set not marked for vertex animation draws the mesh's own";
    set.mFlags = Flags(set.mFlags.Bits() | Set::eFlagVertexAnimation);

    object->StopAnimations(controller.get());
    draw();
    EXPECT_TRUE(object->HasVertexAnimationChanged()) << "the stop puts the rest pose back";
    EXPECT_EQ(floats(instance.deformedPositions), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    draw();
    EXPECT_FALSE(object->HasVertexAnimationChanged());
}

// A triangle set's items draw from one of the instance's six arrays: the deformed ones while its vertex
// animation plays, else the baked-light one, else the main one; the position-only forms for a mesh with zero
// vertex alpha drawn with a constant alpha; the main array where the chosen one was never made.
TEST_F(MeshInstancesTest, TriangleSetsDrawFromTheArrayTheirStateChooses) {
    using Instance = RenderObject_Mesh::MeshInstance;
    using Set = D3DMesh::TriangleSet;
    Handle<D3DMesh> handle = MakeMesh("six.d3dmesh", {"cloth"}, 2, {"wave"});
    D3DMesh& mesh = *handle.GetObject();
    GiveGeometry(mesh, 4, 1);
    RenderObject_Mesh* object = Object("Six", handle);
    ASSERT_NE(object, nullptr);
    Instance& instance = object->GetMeshInstance(0);
    instance.ReleaseVertexArrays();
    for (RxVertexArray*& array : instance.vertexArrays) array = EngineNew<RxVertexArray>();
    instance.vertexArraysDirty = false;
    ASSERT_EQ(instance.bakedLightBuffer, nullptr);
    instance.bakedLightBuffer = EngineNew<RxVertexBuffer>();
    const Set& set = mesh.mTriangleSets[0];
    const uint32_t meshFlags = mesh.mFlags.Bits();

    const struct Case {
        const char* what;
        bool marked, playing, baked, zeroAlpha, constantAlpha;
        int32_t kind;
    } kCases[] = {
        {"plain", false, false, false, false, false, Instance::eVertexArray_Main},
        {"playing, set not marked", false, true, false, false, false, Instance::eVertexArray_Main},
        {"marked, nothing plays", true, false, false, false, false, Instance::eVertexArray_Main},
        {"marked and playing", true, true, false, false, false, Instance::eVertexArray_Deformed},
        {"playing beats baked light", true, true, true, false, false, Instance::eVertexArray_Deformed},
        {"baked light", false, false, true, false, false, Instance::eVertexArray_BakedLight},
        {"zero alpha without constant alpha", false, false, false, true, false, Instance::eVertexArray_Main},
        {"zero alpha, constant alpha", false, false, false, true, true, Instance::eVertexArray_PositionOnly},
        {"zero alpha, constant alpha, playing", true, true, false, true, true, Instance::eVertexArray_DeformedPositionOnly},
        {"constant alpha alone", false, false, false, false, true, Instance::eVertexArray_Main},
    };
    for (const Case& c : kCases) {
        Set& s = mesh.mTriangleSets[0];
        s.mFlags = Flags(c.marked ? s.mFlags.Bits() | Set::eFlagVertexAnimation : s.mFlags.Bits() & ~uint32_t(Set::eFlagVertexAnimation));
        instance.positionsAnimated = c.playing;
        object->bakedVertexLighting = c.baked;
        mesh.mFlags = Flags(c.zeroAlpha ? meshFlags | D3DMesh::eHasZeroVertexAlpha : meshFlags);
        object->mbConstantAlpha = c.constantAlpha;
        EXPECT_EQ(object->ChooseVertexArray(mesh, instance, set), c.kind) << c.what;
    }
    // A chosen array that was never made (no deformed buffers yet): the main one.
    RxRenderResource::Release(instance.vertexArrays[Instance::eVertexArray_Deformed]);
    instance.vertexArrays[Instance::eVertexArray_Deformed] = nullptr;
    mesh.mFlags = Flags(meshFlags);
    object->mbConstantAlpha = false;
    object->bakedVertexLighting = false;
    mesh.mTriangleSets[0].mFlags = Flags(set.mFlags.Bits() | Set::eFlagVertexAnimation);
    instance.positionsAnimated = true;
    EXPECT_EQ(object->ChooseVertexArray(mesh, instance, set), Instance::eVertexArray_Main);
    instance.positionsAnimated = false;
}

} // namespace

namespace {

// Positions and normals in main memory, one triangle over the first three vertices.
void GiveLitGeometry(D3DMesh& mesh, const std::vector<Vector3>& positions, const std::vector<Vector3>& normals) {
    const int32_t count = int32_t(positions.size());
    for (auto [stream, slot, values] : {std::tuple{D3DMesh::eStreamPosition, 0, &positions},
                                        std::tuple{D3DMesh::eStreamNormal, 2, &normals}}) {
        auto* buffer = EngineNew<RxVertexBuffer>();
        buffer->mNumVerts = count;
        buffer->mVertSize = 12;
        buffer->SetComponent(slot, 0, 3, eVTypeFloat);
        ASSERT_TRUE(buffer->AllocateKeptData(count, 12));
        ASSERT_TRUE(buffer->SetData(values->data()));
        mesh.SetVertexStream(stream, buffer);
    }
    mesh.mTriangleSets[0].mNumPrimitives = 1;
    mesh.mTriangleSets[0].mMaxVertIndex = count - 1;
}

// The light a baked stream gives each vertex: its second colour's red byte (blue comes first).
std::vector<int> BakedRed(const RxVertexBuffer& stream) {
    std::vector<int> reds;
    auto& buffer = const_cast<RxVertexBuffer&>(stream);
    if (!buffer.Lock(true)) return reds;
    const RxVertexComponent& color = buffer.mVertexComponents[6];
    for (int32_t v = 0; v < buffer.mNumVerts; ++v)
        reds.push_back(buffer.GetLockedData()[size_t(v) * size_t(buffer.mVertSize) + color.mOffset + 2]);
    buffer.Unlock();
    return reds;
}

} // namespace

// A static wall lit by a static lamp 2 units in front of it: the lamp's light goes into the wall's vertices
// (full at the near distance, nothing past the far one or behind), the lighting block leaves the lamp out, the
// items draw from the baked stream with vertex colours, and a moved lamp bakes again. Objects and lights that
// do not ask for it keep the lamp in the block.
TEST_F(MeshInstancesTest, StaticLightsOfAStaticObjectAreBakedIntoItsVertices) {
    Handle<D3DMesh> mesh = MakeMesh("wall.d3dmesh", {"stone"});
    const Vector3 front(0.0f, 0.0f, 1.0f), back(0.0f, 0.0f, -1.0f);
    GiveLitGeometry(*mesh.GetObject(), {{0, 0, 0}, {0, 0, -4}, {0, 0, -20}, {1, 0, 0}}, {front, front, front, back});
    auto lamp = std::make_unique<LightInstance>(mpScene);
    lamp->mLightType.mLightType = LightType::ePoint;
    lamp->mColor = Color(1, 1, 1, 1);
    lamp->mDimmer = 1.0f;
    lamp->minDistance = 0.01f;
    lamp->mMaxDistance = 10.0f;
    lamp->isStatic = true;
    lamp->cachedWorldTransform.mTrans = Vector3(0.0f, 0.0f, 2.0f);
    lamp->transformStale = false;
    lamp->UpdateEffectiveColor();
    LightGroup* group = mpScene->GetLightGroup(Symbol("default"), true);
    group->AddLight(lamp.get());
    RenderObject_Mesh* object = Object("Wall", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    const RxEffectParameterField* slotColor = ParameterTypes::FindField("sLightColorR");
    ASSERT_NE(slotColor, nullptr);

    // Draws once; answers the red of the lamp's slot in the item's lighting block (-1 without an item).
    RenderSceneContext context;
    auto draw = [&]() -> float {
        MeshFrame frame({eMeshPass_Main});
        EXPECT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        object->ClearViews();
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        if (main.size() != 1) return -1.0f;
        RxEffectParameterGroup* lights = main[0]->mParameters.Find(eEffectParameter_BufferLights);
        const auto* block = lights ? static_cast<const float*>(lights->FindDirect(eEffectParameter_BufferLights)) : nullptr;
        return block ? block[slotColor->offset + 3] : -1.0f;
    };
    // The lamp's slot in the object's one selection.
    auto lampBaked = [&]() {
        const auto& selections = object->GetLightGroupInstances();
        return selections.size() == 1 && selections[0]->slots[0].light == lamp.get() && selections[0]->slots[0].baked;
    };
    RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstance(0);

    struct Case {
        const char* what;
        bool objectStatic, lampStatic, disabled;
    };
    const Case keepers[] = {
        {"a moving object", false, true, false},
        {"a moving lamp", true, false, false},
        {"baking switched off", true, true, true},
    };
    for (const Case& c : keepers) {
        object->SetStatic(c.objectStatic);
        lamp->isStatic = c.lampStatic;
        object->SetLightBakeDisabled(c.disabled);
        EXPECT_GT(draw(), 0.0f) << c.what << ": the lamp lights through the block";
        EXPECT_FALSE(object->bakedVertexLighting) << c.what;
        EXPECT_EQ(instance.bakedLightBuffer, nullptr) << c.what;
        EXPECT_FALSE(lampBaked()) << c.what;
    }

    object->SetStatic(true);
    lamp->isStatic = true;
    object->SetLightBakeDisabled(false);
    EXPECT_EQ(draw(), 0.0f) << "the baked lamp is left out of the block";
    ASSERT_TRUE(object->bakedVertexLighting);
    ASSERT_NE(instance.bakedLightBuffer, nullptr);
    EXPECT_TRUE(lampBaked());
    // 2 units: 1 - 1.99 / 9.99 of the light, stored as a half; 6 units: 1 - 5.99 / 9.99; past the far
    // distance and facing away: nothing.
    EXPECT_EQ(BakedRed(*instance.bakedLightBuffer), (std::vector<int>{102, 51, 0, 0}));
    EXPECT_EQ(instance.bakedLightBuffer->mVertexComponents[5].mType, eVTypeU8N) << "white first colours";
    RxVertexArray* const bakedArray = instance.vertexArrays[RenderObject_Mesh::MeshInstance::eVertexArray_BakedLight];
    ASSERT_NE(bakedArray, nullptr);
    EXPECT_EQ(bakedArray->GetVertexBuffer(6), instance.bakedLightBuffer);
    ASSERT_NE(instance.vertexArrays[RenderObject_Mesh::MeshInstance::eVertexArray_Main], nullptr);
    EXPECT_NE(instance.vertexArrays[RenderObject_Mesh::MeshInstance::eVertexArray_Main]->GetVertexBuffer(6),
              instance.bakedLightBuffer)
        << "the main array keeps the mesh's own streams";
    EXPECT_NE(instance.mTriangleSets[0]->featureMask & eEffectFeature_VCOL, 0u);

    // Nothing changed: the stream stays. The lamp moves to 4 units: baked again.
    const RxVertexBuffer* first = instance.bakedLightBuffer;
    draw();
    EXPECT_EQ(instance.bakedLightBuffer, first);
    lamp->cachedWorldTransform.mTrans = Vector3(0.0f, 0.0f, 4.0f);
    group->OnLightChanged(2, lamp.get());
    EXPECT_EQ(draw(), 0.0f);
    ASSERT_NE(instance.bakedLightBuffer, nullptr);
    EXPECT_EQ(BakedRed(*instance.bakedLightBuffer), (std::vector<int>{77, 26, 0, 0}));

    // No longer static: the stream goes and the lamp is lit through the block again.
    object->SetStatic(false);
    EXPECT_GT(draw(), 0.0f);
    EXPECT_EQ(instance.bakedLightBuffer, nullptr);
    EXPECT_FALSE(object->bakedVertexLighting);
    EXPECT_FALSE(lampBaked());
    group->RemoveLight(lamp.get());
}

// The object block follows every move of the node, the draw after a move carries the move in its last-frame
// rows, and a still object's block (copied from its last draw) is the one a fresh object would make.
TEST_F(MeshInstancesTest, TheObjectBlockFollowsMovesAndAStillObjectKeepsIt) {
    Handle<D3DMesh> post = MakeMesh("post.d3dmesh", {"bark"});
    GiveGeometry(*post.GetObject(), 6, 2);
    RenderObject_Mesh* object = Object("Post", post);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    Node* node = AgentNamed("Post")->GetNode();
    ASSERT_NE(node, nullptr);
    InitEffectParameterTables();
    const int32_t floats = ParameterTypes::Get(eEffectParameter_BufferObject).floatCount;
    ASSERT_GT(floats, 15);
    auto draw = [&]() {
        MeshFrame frame({eMeshPass_Main});
        EXPECT_TRUE(object->AttachView(frame.view));
        RenderSceneContext context;
        object->Render(context);
        std::vector<float> block;
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        if (!main.empty())
            if (RxEffectParameterGroup* group = main[0]->mParameters.Find(eEffectParameter_BufferObject))
                if (const auto* data = static_cast<const float*>(group->FindDirect(eEffectParameter_BufferObject)))
                    block.assign(data, data + floats);
        object->ClearViews();
        return block;
    };
    node->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f));
    draw();
    const std::vector<float> still = draw();
    ASSERT_EQ(still.size(), size_t(floats));
    EXPECT_FLOAT_EQ(still[3], 1.0f);
    EXPECT_FLOAT_EQ(still[7], 2.0f);
    EXPECT_FLOAT_EQ(still[11], 3.0f);
    EXPECT_EQ(draw(), still) << "still: the same block";
    node->SetWorldPosition(Vector3(5.0f, 2.0f, 3.0f));
    const std::vector<float> moved = draw();
    ASSERT_EQ(moved.size(), size_t(floats));
    EXPECT_FLOAT_EQ(moved[3], 5.0f);
    // The rows from this frame's place to last frame's move the object back by four along x.
    EXPECT_FLOAT_EQ(moved[15], -4.0f);
    const std::vector<float> settled = draw();
    ASSERT_EQ(settled.size(), size_t(floats));
    EXPECT_FLOAT_EQ(settled[3], 5.0f);
    EXPECT_FLOAT_EQ(settled[15], 0.0f) << "still again: last frame's place is this frame's";
    EXPECT_EQ(draw(), settled);
    // A fresh object standing there makes the same block as the kept one.
    Handle<D3DMesh> twinMesh = MakeMesh("twin.d3dmesh", {"bark"});
    GiveGeometry(*twinMesh.GetObject(), 6, 2);
    RenderObject_Mesh* twin = Object("Twin", twinMesh);
    ASSERT_NE(twin, nullptr);
    twin->SetVisible(true);
    AgentNamed("Twin")->GetNode()->SetWorldPosition(Vector3(5.0f, 2.0f, 3.0f));
    std::swap(object, twin);
    draw();
    EXPECT_EQ(draw(), settled);
}

TEST_F(MeshInstancesTest, TheWorldBoundingSphereFollowsTheAgentsNodeAfterTheMeshesWereBuilt) {
    Handle<D3DMesh> post = MakeMesh("post.d3dmesh", {"bark"});
    post.GetObject()->mBoundingSphere = Sphere{Vector3(0.0f, 1.0f, 0.0f), 2.0f};
    RenderObject_Mesh* object = Object("Post", post);
    ASSERT_NE(object, nullptr);
    object->UpdateInstances();
    Node* node = AgentNamed("Post")->GetNode();
    ASSERT_NE(node, nullptr);
    const Vector3 start = object->GetWorldBoundingSphere().mCenter;
    node->SetWorldPosition(Vector3(4.0f, 0.0f, 9.0f));
    // Moved without a rebuild of the meshes: the receivers and the depth range read the new place.
    const Sphere moved = object->GetWorldBoundingSphere();
    EXPECT_TRUE(moved.mCenter.Equals(Vector3(4.0f, 1.0f, 9.0f))) << moved.mCenter.x << " " << moved.mCenter.z;
    EXPECT_FLOAT_EQ(moved.mRadius, 2.0f);
    EXPECT_FALSE(start.Equals(moved.mCenter));
    Quaternion turn;
    turn.SetFromDirection(Vector3(0.0f, 0.0f, -1.0f));
    node->SetLocalRotation(turn);
    node->SetWorldPosition(Vector3(4.0f, 0.0f, 9.0f));
    const Vector3 turned = object->GetWorldBoundingSphere().mCenter;
    const Vector3 expected = turn.Rotate(Vector3(0.0f, 1.0f, 0.0f)) + Vector3(4.0f, 0.0f, 9.0f);
    EXPECT_TRUE(turned.Equals(expected));
}
namespace {

// The pools of the shared blocks while a test lives (the program makes them at graphics start-up).
class SharedBlocksScope {
public:
    SharedBlocksScope() : mbMine(!SharedParameterBlocks::Get()) { SharedParameterBlocks::Create(); }
    ~SharedBlocksScope() {
        if (mbMine) SharedParameterBlocks::Destroy();
    }
    static uint32_t Uploads(int32_t pool) { return SharedParameterBlocks::Get()->GetPool(pool).mUploads; }

private:
    bool mbMine;
};

// The set's blocks are shared blocks the set keeps: a frame that changes nothing makes none, and each change
// bit makes again only the block it names. An object no view sees keeps its changes through the scene's frame
// until it is drawn.
TEST_F(MeshInstancesTest, TheSetsSharedBlocksAreMadeAgainOnlyOnTheirChangeBits) {
    using Pools = SharedParameterBlocks;
    SharedBlocksScope scope;
    Handle<D3DMesh> mesh = MakeMesh("post.d3dmesh", {"bark"});
    D3DMesh::TriangleSet& set = mesh.GetObject()->mTriangleSets[0];
    set.mFlags = Flags(set.mFlags.Bits() | D3DMesh::TriangleSet::eFlagNewToonOutline |
                       D3DMesh::TriangleSet::eFlagHasToonOutline);
    RenderObject_Mesh* object = Object("Post", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    RenderSceneContext context;
    // Draws once; answers the material block of the items (null without items).
    auto draw = [&](bool attach = true) -> std::pair<RxEffectParameterBuffer*, uint32_t> {
        MeshFrame frame({eMeshPass_Main});
        if (attach) {
            EXPECT_TRUE(object->AttachView(frame.view));
        }
        object->Render(context);
        object->ClearViews();
        // The main item and the outline's share the set's group.
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        if (main.empty()) return {nullptr, 0};
        RxEffectParameterGroup* group = main[0]->mParameters.Find(eEffectParameter_BufferMaterial);
        uint32_t offset = 0;
        RxEffectParameterBuffer* buffer = group ? group->GetBuffer(eEffectParameter_BufferMaterial, &offset) : nullptr;
        return {buffer, offset};
    };
    const auto first = draw();
    ASSERT_NE(first.first, nullptr) << "the material is a shared block, not the frame's";
    EXPECT_EQ(first.first, Pools::Get()->GetPool(Pools::ePool_Material).mpHead->mpBuffer);
    const RenderObject_Mesh::TriangleSetInstance& instance = *object->GetMeshInstance(0).mTriangleSets[0];
    EXPECT_FALSE(instance.materialBlock.IsNone());
    EXPECT_FALSE(instance.textureBlock.IsNone());
    EXPECT_FALSE(instance.outlineBlock.IsNone());

    struct Case {
        const char* what;
        std::function<void()> change;
        uint32_t material, texture;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0, 0},
        {"the object's diffuse colour", [] { SetKey<Color>("Post", "Render Diffuse Color", Color(1, 0, 0, 1)); }, 1, 0},
        {"the texture's move", [] { SetKey<float>("Post", "bark - Move U", 0.25f); }, 0, 1},
        {"the texture's alpha reference", [] { SetKey<float>("Post", "bark - Alpha Ref", 0.75f); }, 1, 0},
        {"both bits, same values", [&] { object->AddChangeFlags(eMeshChange_Material | eMeshChange_Textures); }, 0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t material = SharedBlocksScope::Uploads(Pools::ePool_Material);
        const uint32_t texture = SharedBlocksScope::Uploads(Pools::ePool_Texture);
        const uint32_t outline = SharedBlocksScope::Uploads(Pools::ePool_Outline);
        c.change();
        const auto drawn = draw();
        EXPECT_NE(drawn.first, nullptr) << c.what;
        EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Material) - material, c.material) << c.what;
        EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Texture) - texture, c.texture) << c.what;
        EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Outline), outline) << c.what << ": the outline did not change";
        EXPECT_EQ(instance.changeFlags & (eMeshChange_Material | eMeshChange_Textures), 0u) << c.what;
    }

    // Changed while no view sees it: the scene's frame keeps the change, and the next draw applies it.
    const uint32_t material = SharedBlocksScope::Uploads(Pools::ePool_Material);
    SetKey<Color>("Post", "Render Diffuse Color", Color(0, 1, 0, 1));
    mpScene->BeginFrameRender(context);
    EXPECT_NE(object->GetChangeFlags() & eMeshChange_Material, 0u);
    EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Material), material);
    draw();
    EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Material), material + 1);

    // Two objects with the same material share its block.
    RenderObject_Mesh* twin = Object("Twin", mesh);
    ASSERT_NE(twin, nullptr);
    twin->SetVisible(true);
    SetKey<Color>("Twin", "Render Diffuse Color", Color(0, 1, 0, 1));
    SetKey<float>("Twin", "bark - Move U", 0.25f);
    SetKey<float>("Twin", "bark - Alpha Ref", 0.75f);
    MeshFrame frame({eMeshPass_Main});
    ASSERT_TRUE(twin->AttachView(frame.view));
    twin->Render(context);
    twin->ClearViews();
    const RenderObject_Mesh::TriangleSetInstance& other = *twin->GetMeshInstance(0).mTriangleSets[0];
    EXPECT_EQ(other.materialBlock.mPageId, instance.materialBlock.mPageId);
    EXPECT_EQ(other.materialBlock.mSlot, instance.materialBlock.mSlot);
    EXPECT_EQ(other.textureBlock.mSlot, instance.textureBlock.mSlot);
    EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Material), material + 1);
}

// An effect entry for every variance of the mesh effect, whose effect's id is its variance: an item's effect
// tells the variance it was asked for.
class VarianceEntry : public RxEffectBinaryData {
public:
    explicit VarianceEntry(uint32_t variance) {
        mPlatform = ePlatform_PC;
        mVariance = variance;
    }
    RxEffect* CreateEffect(RxEffectBinary*) override { return EngineNew<RxEffect>(mVariance); }
    bool InitializeEffect(RxEffect*, RxEffectBinary*) override { return true; }
};

// The items' variance carries what the light block of their set holds: a lamp that lights the object adds
// diffuse light, a lamp that went out takes it away, and a black material never asks for it.
TEST_F(MeshInstancesTest, TheItemsVarianceFollowsTheLightsOfTheirBlock) {
    Handle<D3DMesh> mesh = MakeMesh("wall.d3dmesh", {"stone"});
    GiveLitGeometry(*mesh.GetObject(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh.GetObject()->mTriangleSets[0].mDiffuseColor = Color(1, 1, 1, 1);
    InitEffectTypeTable();
    auto* binary = EngineNew<RxEffectBinary>(int32_t(eEffectType_Mesh), 0u, 0);
    for (uint32_t variance = 0; variance < 0x200; ++variance) binary->AddEntry(EngineNew<VarianceEntry>(variance));
    Handle<RxEffectBinary> effect(
        HandleObjectInfoTable::CreateForObject(binary, TypeDescriptionOf<RxEffectBinary>(), true, Symbol("wall_mesh.t3fxb")));
    auto lamp = std::make_unique<LightInstance>(mpScene);
    lamp->mLightType.mLightType = LightType::ePoint;
    lamp->mColor = Color(1, 1, 1, 1);
    lamp->mDimmer = 1.0f;
    lamp->minDistance = 0.01f;
    lamp->mMaxDistance = 10.0f;
    lamp->cachedWorldTransform.mTrans = Vector3(0.0f, 0.0f, 2.0f);
    lamp->transformStale = false;
    lamp->UpdateEffectiveColor();
    LightGroup* group = mpScene->GetLightGroup(Symbol("default"), true);
    group->AddLight(lamp.get());
    RenderObject_Mesh* object = Object("Wall", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    object->UpdateInstances();
    object->GetMeshInstance(0).mTriangleSets[0]->effectHandles[eMeshDraw_Main] = effect;
    RenderSceneContext context;
    // Draws once; answers the variance the main item's effect was made for (~0 without one).
    auto variance = [&]() -> uint32_t {
        MeshFrame frame({eMeshPass_Main});
        EXPECT_TRUE(object->AttachView(frame.view));
        object->Render(context);
        object->ClearViews();
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        return main.size() == 1 && main[0]->mpEffect ? main[0]->mpEffect->GetId() : ~0u;
    };
    struct Case {
        const char* what;
        bool lampOn;
        Color diffuse;
        bool lit;
    };
    const Case cases[] = {
        {"the lamp lights it", true, Color(1, 1, 1, 1), true},
        {"the lamp went out", false, Color(1, 1, 1, 1), false},
        {"lit again", true, Color(1, 1, 1, 1), true},
        {"a black material", true, Color(0, 0, 0, 1), false},
    };
    for (const Case& c : cases) {
        if (lamp->turnedOn != c.lampOn) {
            lamp->SetTurnedOn(c.lampOn);
            group->OnLightChanged(3, lamp.get()); // the lamp joined the group by hand, not by its key
        }
        SetKey<Color>("Wall", "Render Diffuse Color", c.diffuse);
        const uint32_t asked = variance();
        ASSERT_NE(asked, ~0u) << c.what;
        EXPECT_EQ((asked & eEffectVariance_DIFF) != 0, c.lit) << c.what;
    }
    group->RemoveLight(lamp.get());
}

} // namespace

namespace {

// The one main item of a draw of the object into a frame with a main pass; null without one.
struct MainItemDraw {
    explicit MainItemDraw(RenderObject_Mesh& object) : frame({eMeshPass_Main}) {
        EXPECT_TRUE(object.AttachView(frame.view));
        RenderSceneContext context;
        object.Render(context);
        object.ClearViews();
        const std::vector<RenderInst*> main = frame.Items(eMeshPass_Main);
        EXPECT_EQ(main.size(), 1u);
        item = main.empty() ? nullptr : main[0];
    }
    MeshFrame frame;
    RenderInst* item = nullptr;
};

} // namespace

// The packed state of a set's items is made at its first draw and kept: an unchanged object, or one whose
// material or texture transform changed, draws with the kept block; the render-state bit makes that block
// anew and no other; a key that changes the state says so with the bit. A diffuse texture that loads after
// the first draw with alpha of its own (no bit says so) makes the set blend.
TEST_F(MeshInstancesTest, TheRenderStateIsMadeOnceAndAgainOnlyOnItsBit) {
    using Pools = SharedParameterBlocks;
    using RS = RxRenderStateBlock;
    RS::InitLayout();
    SharedBlocksScope scope;
    Handle<D3DMesh> mesh = MakeMesh("gate.d3dmesh", {"iron"});
    GiveGeometry(*mesh.GetObject(), 6, 2);
    mesh.GetObject()->mTriangleSets[0].mAlphaMode = 1; // Alpha: drawn Normal while its texture has no alpha
    RenderObject_Mesh* object = Object("Gate", mesh);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    {
        MainItemDraw first(*object);
        ASSERT_NE(first.item, nullptr);
        EXPECT_EQ(first.item->mRenderState.GetField(RS::eRSColorWriteMask), 15u) << "no texture yet: Normal";
        EXPECT_EQ(first.item->mRenderState.GetField(RS::eRSZFunc), 3u);
    }
    RenderObject_Mesh::TriangleSetInstance& set = *object->GetMeshInstance(0).mTriangleSets[0];
    // A value no draw writes there: an item that carries it was drawn from the kept block.
    constexpr uint32_t kMark = 77;
    struct Case {
        const char* what;
        std::function<void()> change;
        bool madeAnew;
        uint32_t zFunc, material, texture;
    };
    const Case cases[] = {
        {"nothing", [] {}, false, 3, 0, 0},
        {"the diffuse colour", [] { SetKey<Color>("Gate", "Render Diffuse Color", Color(1, 0, 0, 1)); }, false, 3, 1, 0},
        {"the texture's move", [] { SetKey<float>("Gate", "iron - Move U", 0.5f); }, false, 3, 0, 1},
        {"the render-state bit alone", [&] { object->AddChangeFlags(eMeshChange_RenderState); }, true, 3, 0, 0},
        {"the depth function", [] { SetKey<ZTestFunction>("Gate", "Render Depth Test Function", ZTestFunction{2}); },
         true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        set.renderState.SetField(RS::eRSAlphaRef, kMark);
        const uint32_t material = SharedBlocksScope::Uploads(Pools::ePool_Material);
        const uint32_t texture = SharedBlocksScope::Uploads(Pools::ePool_Texture);
        c.change();
        MainItemDraw drawn(*object);
        ASSERT_NE(drawn.item, nullptr) << c.what;
        EXPECT_EQ(drawn.item->mRenderState.GetField(RS::eRSAlphaRef) != kMark, c.madeAnew) << c.what;
        EXPECT_EQ(drawn.item->mRenderState.GetField(RS::eRSZFunc), c.zFunc) << c.what;
        EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Material) - material, c.material) << c.what;
        EXPECT_EQ(SharedBlocksScope::Uploads(Pools::ePool_Texture) - texture, c.texture) << c.what;
        EXPECT_EQ(set.changeFlags & eMeshChange_RenderState, 0u) << c.what;
    }

    auto* loaded = static_cast<RxTexture*>(TypeDescriptionOf<RxTexture>()->New());
    loaded->mAlphaMode = eTxAlphaBlend;
    HandleObjectInfo* record = Handle<RxTexture>(String("iron.d3dtx")).GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    record->SetObject(loaded);
    set.renderState.SetField(RS::eRSAlphaRef, kMark);
    MainItemDraw blended(*object);
    ASSERT_NE(blended.item, nullptr);
    EXPECT_EQ(blended.item->mRenderState.GetField(RS::eRSColorWriteMask), 7u) << "the texture's alpha blends";
    EXPECT_NE(blended.item->mRenderState.GetField(RS::eRSAlphaRef), kMark);
    set.renderState.SetField(RS::eRSAlphaRef, kMark);
    MainItemDraw again(*object);
    ASSERT_NE(again.item, nullptr);
    EXPECT_EQ(again.item->mRenderState.GetField(RS::eRSAlphaRef), kMark) << "and is kept from then on";
}

// A mesh instance's arrays bind its mesh's buffers. When the mesh changes a buffer or lets them all go, the
// instance's callback on the mesh lets the arrays go, and the next draw makes them anew over the new buffers
// (with one callback however often they are made); an instance that turns to another mesh leaves none behind.
TEST_F(MeshInstancesTest, AMeshThatChangesItsBuffersHasTheArraysMadeAnew) {
    using Instance = RenderObject_Mesh::MeshInstance;
    Handle<D3DMesh> handle = MakeMesh("door.d3dmesh", {"oak"});
    D3DMesh& mesh = *handle.GetObject();
    GiveGeometry(mesh, 6, 2);
    RenderObject_Mesh* object = Object("Door", handle);
    ASSERT_NE(object, nullptr);
    object->SetVisible(true);
    Instance& instance = object->GetMeshInstance(0);
    auto arraysGone = [&] {
        return instance.vertexArraysDirty &&
               std::all_of(std::begin(instance.vertexArrays), std::end(instance.vertexArrays),
                           [](const RxVertexArray* array) { return array == nullptr; });
    };
    {
        MainItemDraw first(*object);
        ASSERT_NE(first.item, nullptr);
        ASSERT_NE(first.item->mpVertexArray, nullptr);
        EXPECT_EQ(first.item->mpVertexArray->GetVertexBuffer(0), mesh.GetVertexStream(D3DMesh::eStreamPosition));
    }
    EXPECT_FALSE(instance.vertexArraysDirty);
    EXPECT_EQ(mesh.destroyCallbacks.Count(), 1);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a new position buffer",
         [&] {
             auto* positions = EngineNew<RxVertexBuffer>();
             positions->mNumVerts = 6;
             positions->mVertSize = 12;
             positions->SetComponent(0, 0, 3, eVTypeFloat);
             ASSERT_TRUE(positions->AllocateKeptData(6, 12));
             mesh.SetVertexStream(D3DMesh::eStreamPosition, positions);
         }},
        {"the buffers let go, then given again",
         [&] {
             mesh.ReleaseBuffers();
             EXPECT_TRUE(arraysGone()) << "before the mesh has buffers again";
             GiveGeometry(mesh, 6, 2);
         }},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(arraysGone()) << c.what;
        EXPECT_EQ(mesh.destroyCallbacks.Count(), 0) << c.what << ": the callback goes with the arrays";
        for (int32_t draw = 0; draw < 2; ++draw) {
            MainItemDraw drawn(*object);
            ASSERT_NE(drawn.item, nullptr) << c.what;
            ASSERT_NE(drawn.item->mpVertexArray, nullptr) << c.what;
            EXPECT_EQ(drawn.item->mpVertexArray->GetVertexBuffer(0), mesh.GetVertexStream(D3DMesh::eStreamPosition))
                << c.what;
            EXPECT_EQ(mesh.destroyCallbacks.Count(), 1) << c.what;
        }
    }

    // Another mesh: the old one keeps no callback of the instance.
    Handle<D3DMesh> other = MakeMesh("hatch.d3dmesh", {"oak"});
    GiveGeometry(*other.GetObject(), 6, 2);
    SetKey<Handle<D3DMesh>>("Door", "D3D Mesh", other);
    EXPECT_EQ(mesh.destroyCallbacks.Count(), 0);
    {
        MainItemDraw drawn(*object);
        ASSERT_NE(drawn.item, nullptr);
    }
    EXPECT_EQ(other.GetObject()->destroyCallbacks.Count(), 1);
    mesh.ReleaseBuffers(); // nothing of the instance is called
    EXPECT_FALSE(object->GetMeshInstance(0).vertexArraysDirty);
}
