// The shader functions on a signpost agent whose mesh has two textures: the lighting group of every texture,
// texture motion that signals only a change, and toon outline colours that a saved table restores.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxTexture.h"

#include <string>

using scripttest::AgentSceneScriptTest;

namespace {

// Calls the shader script functions on one agent and reads the results straight from its mesh, its
// mesh object and its runtime properties. The fixture registers two textures and a mesh under
// resource names, hangs the mesh on the agent through its property set and opens a scene, so that
// scripts can find everything by name. Calls in a test build on each other: tables of cases run in
// order, and a row may rely on the value left by the one before it.
const Symbol kLightingGroups("Render Lighting Groups");

// Textures and mesh are plain members that the handle table only points at, so their records must
// be emptied before the fixture goes away. Triangle set 0 uses wood.d3dtx and set 1 uses
// flame.d3dtx; the tests count on that order.
class LuaShaderTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        RxSamplerStateBlock::InitLayout();
        for (int i = 0; i < 2; ++i) {
            // The record gives the member texture a name, which is how a script's 'flame.d3dtx'
            // and the mesh's handle reach the same object.
            mTextureRecords[i] = HandleObjectInfoTable::CreateForObject(&mTextures[i], TypeDescriptionOf<RxTexture>(),
                                                                        true, Symbol(kTextureNames[i]));
            D3DMesh::Texture entry;
            entry.mName = Handle<RxTexture>(mTextureRecords[i]);
            mMesh.mTextures[eTextureSlot_Diffuse].Push(entry);
            D3DMesh::TriangleSet set;
            // Each triangle set picks its diffuse texture by index into the list pushed just
            // above, so both lists must grow together.
            set.mTxIndex[eTextureSlot_Diffuse] = i;
            mMesh.mTriangleSets.Push(set);
        }
        mMeshRecord = HandleObjectInfoTable::CreateForObject(&mMesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("post.d3dmesh"));
        mModule = ClassSet(RenderObject_Mesh::kModuleFile);
        // The module's defaults are filled in before the agent's set takes it as a parent, so the
        // agent inherits them when the scene opens.
        RenderObject_Mesh::AddModuleDefaults(*mModule.GetObject());
        PropertySet* post = ClassSet("agent_post.prop").GetObject();
        post->AddParent(mModule, true, true, false, false);
        post->SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(mMeshRecord), true);
        Scene* hill = MakeScene("hill.scene");
        AddRecord(hill, "post", "agent_post.prop");
        hill->Open();
        mpObject = RenderObject_Mesh::GetAgentMesh(Find("post"));
        // Opening the scene may already have given the agent its mesh object; one is made by hand
        // only if it did not. Tests check the pointer first, as it can still be null.
        if (!mpObject) mpObject = RenderObject_Mesh::CreateMeshModule(Find("post"), mModule);
    }
    void TearDown() override {
        // The base teardown runs first, while the mesh and textures that its scene objects use are
        // still registered.
        AgentSceneScriptTest::TearDown();
        for (HandleBase* handle : {&mMeshRecord, &mTextureRecords[0], &mTextureRecords[1]}) {
            // The objects are members of the fixture, so the table must drop its pointers to them
            // before the handles are released.
            if (HandleObjectInfo* record = handle->GetHandleObjectInfo()) record->mpObject.store(nullptr);
            *handle = HandleBase();
        }
        // These entries hold handles to the texture records as well, so they are released here and
        // not left to the mesh's destructor.
        mMesh.mTextures[eTextureSlot_Diffuse].Clear();
    }

    static constexpr const char* kTextureNames[2] = {"wood.d3dtx", "flame.d3dtx"};
    RxTexture mTextures[2];
    HandleBase mTextureRecords[2];
    D3DMesh mMesh;
    HandleBase mMeshRecord;
    Handle<PropertySet> mModule;
    RenderObject_Mesh* mpObject = nullptr;
};

// An agent's mesh counts as alpha blended when its object is forced to draw as alpha or a triangle set of
// its mesh blends by alpha; other blend modes, and agents without a mesh object, do not.
TEST_F(LuaShaderTest, AnAgentHasAnAlphaBlendedTextureWhenItsMeshBlendsByAlpha) {
    ASSERT_NE(mpObject, nullptr);
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture('post')"), "false");
    // Only the second triangle set changes, here and below: one blending set is enough for the
    // whole agent to count.
    mMesh.mTriangleSets[1].mAlphaMode = BlendMode::eAlphaTest;
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture('post')"), "false");
    mMesh.mTriangleSets[1].mAlphaMode = BlendMode::eAlpha;
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture('post')"), "true");
    // Blending is taken back first, so that the forced flag alone must give the next true.
    mMesh.mTriangleSets[1].mAlphaMode = BlendMode::eNormal;
    mpObject->mbForceAsAlpha = true;
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture('post')"), "true");
    mpObject->mbForceAsAlpha = false;
    EXPECT_EQ(Eval("AgentHasAlphaBlendedTexture('hill')"), "false") << "the scene agent has no mesh object";
}

// Resetting the agent's skeleton data also makes its mesh object build its mesh instance again, on the same
// mesh; a skeleton that does not load changes nothing.
TEST_F(LuaShaderTest, ResettingTheSkeletonDataRebuildsTheMeshInstance) {
    ASSERT_NE(mpObject, nullptr);
    Skeleton skeleton;
    skeleton.mEntries.AddElement()->mJointName = Symbol("hips");
    HandleBase record = HandleObjectInfoTable::CreateForObject(&skeleton, TypeDescriptionOf<Skeleton>(), true,
                                                               Symbol("post.skl"));
    const Handle<D3DMesh> mesh = mpObject->GetMeshHandle();
    ASSERT_FALSE(mesh.IsEmpty());
    // Set by hand as a marker: a rebuild clears it, so whether it survives a call tells if the
    // instance was built again.
    mpObject->mbPreparedToDraw = true;
    ASSERT_TRUE(Run("AgentResetSkeletonHomogenousInfo('post', 'missing.skl')"));
    EXPECT_TRUE(mpObject->mbPreparedToDraw) << "no skeleton: nothing happens";
    ASSERT_TRUE(Run("AgentResetSkeletonHomogenousInfo('post', 'post.skl')"));
    EXPECT_FALSE(mpObject->mbPreparedToDraw) << "the mesh instance is built again";
    EXPECT_EQ(mpObject->GetMeshHandle(), mesh);
    // The skeleton is a local of this test, so its record is emptied before it goes out of scope.
    if (HandleObjectInfo* info = record.GetHandleObjectInfo()) info->mpObject.store(nullptr);
}

TEST_F(LuaShaderTest, EveryTextureTakesTheLightingGroupInEachArgumentForm) {
    ASSERT_NE(mpObject, nullptr);
    Agent* post = Find("post");
    // The third argument may be absent, false or true, and a fourth is accepted. The last row
    // names no agent, so both textures must keep 'Attic' from the row before.
    const struct Case {
        const char* script;
        const char* group; // of both textures after the call
    } cases[] = {
        {"ShaderSetLightGroup('post', 'Lantern')", "Lantern"},
        {"ShaderSetLightGroup('post', 'Moon', false)", "Moon"},
        {"ShaderSetLightGroup('post', 'Porch', false, 1)", "Porch"},
        {"ShaderSetLightGroup('post', 'Attic', true)", "Attic"},
        {"ShaderSetLightGroup('nobody', 'Cellar', false)", "Attic"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.script)) << c.script;
        // The agent's own set keeps its writes in the runtime set, so both forms are read there.
        const auto* groups = post->GetRuntimeProps()->GetKeyValuePtr<Map<Symbol, Symbol>>(kLightingGroups, false);
        ASSERT_NE(groups, nullptr) << c.script;
        // Still two after every row: the map is keyed by texture name, so a later call replaces
        // the groups and does not add entries.
        EXPECT_EQ(groups->size(), 2u) << c.script;
        for (const char* name : kTextureNames) {
            auto found = groups->find(Symbol(name));
            ASSERT_NE(found, groups->end()) << c.script;
            EXPECT_EQ(found->second, Symbol(c.group)) << c.script << " " << name;
        }
    }
}

TEST_F(LuaShaderTest, TextureMotionSignalsOnlyAChange) {
    ASSERT_NE(mpObject, nullptr);
    RenderObject_Mesh::TextureInstance* flame = mpObject->FindTextureInstanceByName(Symbol("flame.d3dtx"));
    ASSERT_NE(flame, nullptr);
    // The second row repeats the first, so 0.25 meets 0.25 and no bit may be set. The last row
    // names a texture that the mesh lacks, which signals nothing either.
    const struct Case {
        const char* script;
        uint32_t bits;
    } cases[] = {
        {"ShaderSetMoveU('post', 'flame.d3dtx', 0.25)", 0x4},
        {"ShaderSetMoveU('post', 'flame.d3dtx', 0.25)", 0},
        {"ShaderSetRotate('post', 'flame.d3dtx', 1.5)", 0x4},
        {"ShaderSetRenderScale('post', 'flame.d3dtx', Vector(-1, 1, 1))", 0x10},
        {"ShaderSetMoveU('post', 'missing.d3dtx', 0.5)", 0},
    };
    for (const Case& c : cases) {
        // Flags add up over calls, so they are cleared to let each row show only its own.
        mpObject->ClearChangeFlags();
        ASSERT_TRUE(Run(c.script)) << c.script;
        EXPECT_EQ(mpObject->GetChangeFlags(), c.bits) << c.script;
    }
    // The values outlive the cleared flags, and 0.25, 1.5 and -1 are exact as floats, so plain
    // equality holds.
    EXPECT_EQ(flame->moveU, 0.25f);
    EXPECT_EQ(flame->rotate, 1.5f);
    EXPECT_EQ(flame->renderScale.x, -1.0f);
    // The sibling texture stays at zero, so the moves reached only the texture that was named.
    EXPECT_EQ(mpObject->FindTextureInstanceByName(Symbol("wood.d3dtx"))->moveU, 0.0f);
}

TEST_F(LuaShaderTest, OutlineColoursRoundTripThroughTheReturnedTable) {
    ASSERT_NE(mpObject, nullptr);
    // The two sets start with different colours, so a restore that mixed them up would show.
    mMesh.mTriangleSets[0].mToonOutlineColor = Color(0.1f, 0.2f, 0.3f, 1.0f);
    mMesh.mTriangleSets[1].mToonOutlineColor = Color(0.4f, 0.5f, 0.6f, 0.5f);
    // The call paints every set with the given colour and returns the old ones, one entry per
    // triangle set.
    ASSERT_TRUE(Run("saved = ShaderOverrideAllToonOutlineColors('post', {r = 1, g = 0, b = 0, a = 1})"));
    EXPECT_EQ(Eval("#saved"), "2");
    for (const D3DMesh::TriangleSet& set : mMesh.mTriangleSets) EXPECT_EQ(set.mToonOutlineColor.r, 1.0f);
    ASSERT_TRUE(Run("ShaderSetToonOutlineColor('post', 'flame.d3dtx', {r = 0, g = 1, b = 0, a = 1})"));
    EXPECT_EQ(mMesh.mTriangleSets[1].mToonOutlineColor.g, 1.0f);
    // The single-texture call must leave the wood set at the override's green of 0.
    EXPECT_EQ(mMesh.mTriangleSets[0].mToonOutlineColor.g, 0.0f);
    ASSERT_TRUE(Run("ShaderRestoreAllToonOutlineColorsFromTable('post', saved)"));
    EXPECT_FLOAT_EQ(mMesh.mTriangleSets[0].mToonOutlineColor.b, 0.3f);
    // Green went from 0.5 to 0 by the override and to 1 by the single call; the table brings back
    // 0.5, undoing both.
    EXPECT_FLOAT_EQ(mMesh.mTriangleSets[1].mToonOutlineColor.g, 0.5f);
    EXPECT_FLOAT_EQ(mMesh.mTriangleSets[1].mToonOutlineColor.a, 0.5f);
    // Without a mesh object the table comes back empty.
    EXPECT_EQ(Eval("#ShaderOverrideAllToonOutlineColors('nobody', {r = 1, g = 1, b = 1, a = 1})"), "0");
}

} // namespace
