// The mesh and texture functions on a mesh and a texture that scripts reach by name, and on names that load
// nothing; the photo and particle emitter functions that answer their fixed values.

#include "script/ScriptTestSupport.h"

#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace {

using scripttest::ScriptTest;

// Calls the mesh and texture functions from Lua on objects the fixture owns and registers by name,
// then checks the returned values or the changed C++ objects. One mesh has two triangle sets and a
// diffuse texture, the other is empty, so the same call can be tried with and without something to
// find. TearDown detaches the records from these objects before the script state goes.
class LuaMeshTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        RxSamplerStateBlock::InitLayout(); // graphics start-up's
        // Two sets with different alpha modes, so that reading by index and writing to all sets
        // can be told apart.
        for (int32_t mode : {1, 4}) {
            D3DMesh::TriangleSet set;
            set.mAlphaMode = mode;
            mMesh.mTriangleSets.Push(set);
        }
        // Set 0 points at entry 0 of the diffuse list, which is filled a few lines below.
        mMesh.mTriangleSets[0].mTxIndex[eTextureSlot_Diffuse] = 0;
        // More than one level, for the mip mapping query that expects true.
        mTexture.mNumMipLevels = 3;
        mTextureRecord = HandleObjectInfoTable::CreateForObject(&mTexture, TypeDescriptionOf<RxTexture>(), true,
                                                                Symbol("grass.d3dtx"));
        D3DMesh::Texture diffuse;
        diffuse.mName = Handle<RxTexture>(mTextureRecord);
        mMesh.mTextures[eTextureSlot_Diffuse].Push(diffuse);
        mMeshRecord = HandleObjectInfoTable::CreateForObject(&mMesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("hill.d3dmesh"));
        mBareRecord = HandleObjectInfoTable::CreateForObject(&mBare, TypeDescriptionOf<D3DMesh>(), true, Symbol("bare.d3dmesh"));
    }
    void TearDown() override {
        for (HandleBase* handle : {&mMeshRecord, &mBareRecord, &mTextureRecord}) {
            // The objects are members of the fixture, so a record must not keep a pointer to them
            // once the test is over.
            if (HandleObjectInfo* record = handle->GetHandleObjectInfo()) record->mpObject.store(nullptr);
            *handle = HandleBase();
        }
        // The mesh's list entry holds one more handle to the texture.
        mMesh.mTextures[eTextureSlot_Diffuse].Clear();
        ScriptTest::TearDown();
    }

    D3DMesh mMesh, mBare;
    RxTexture mTexture;
    HandleBase mMeshRecord, mBareRecord, mTextureRecord;
};

TEST_F(LuaMeshTest, MeshFunctionsReadAndChangeTheTriangleSets) {
    // Eval shows the first result. MeshGetVertCount returns its arguments with the count behind
    // them: one argument gives two results, the name and then 0, and an extra 7 makes it three. A
    // triangle set index is cut to a whole number, so 0.9 reads set 0; 2 and -1 lie outside the
    // two sets and give nil.
    const struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"select('#', MeshGetVertCount('hill.d3dmesh'))", "2"},
        {"select(2, MeshGetVertCount('hill.d3dmesh'))", "0"},
        {"MeshGetVertCount('hill.d3dmesh')", "hill.d3dmesh"},
        {"select('#', MeshGetVertCount('hill.d3dmesh', 7))", "3"},
        {"MeshGetAlphaMode('hill.d3dmesh', 1)", "4"},
        {"MeshGetAlphaMode('hill.d3dmesh', 0.9)", "1"},
        {"MeshGetAlphaMode('hill.d3dmesh', 2)", "nil"},
        {"MeshGetAlphaMode('hill.d3dmesh', -1)", "nil"},
        {"MeshGetAlphaMode('missing.d3dmesh', 0)", "nil"},
        {"MeshGetDiffuseTexture('bare.d3dmesh')", "nil"},
        {"MeshGetDiffuseTexture('missing.d3dmesh')", "nil"},
        {"TextureGetMipMapping('grass.d3dtx')", "true"},
        {"TextureGetMipMapping('missing.d3dtx')", "nil"},
        {"TextureTestCollision('grass.d3dtx', Vector(0, 0), Vector(1, 1), 'grass.d3dtx', Vector(0, 0), Vector(1, 1))", "0"},
        {"Photo_IsSlotUsed(1)", "false"},
        {"Photo_GetPhotoTexture(1)", "nil"},
        {"ParticleEmitterGetCount('nobody')", "0"},
        {"ParticleEmitterGetAndResetSpawnCounter('nobody')", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

    ASSERT_TRUE(Run("return MeshGetDiffuseTexture('hill.d3dmesh')", 1));
    // Run leaves the one result on the Lua stack. It is read as a handle before the stack is
    // cleared, and must lead to the very record registered in SetUp.
    HandleBase texture = ScriptManager::GetHandleArgument(L, -1, TypeDescriptionOf<RxTexture>());
    lua_settop(L, 0);
    EXPECT_EQ(texture.GetHandleObjectInfo(), mTextureRecord.GetHandleObjectInfo());

    // The sets start at 1 and 4 and both must end at 6, so the call is not limited to the first
    // set.
    ASSERT_TRUE(Run("MeshSetAlphaMode('hill.d3dmesh', 6)"));
    EXPECT_EQ(mMesh.mTriangleSets[0].mAlphaMode, 6);
    EXPECT_EQ(mMesh.mTriangleSets[1].mAlphaMode, 6);
    ASSERT_TRUE(Run("MeshSetAlphaMode('hill.d3dmesh', 6, 'extra')"));
    EXPECT_EQ(mMesh.mTriangleSets[0].mAlphaMode, 0) << "three arguments set 0";
    EXPECT_EQ(mMesh.mTriangleSets[1].mAlphaMode, 0);
}

TEST_F(LuaMeshTest, TexturePixelsAreOpaqueBlackAndFilteringIsStored) {
    for (const char* call : {"TextureGetPixel('grass.d3dtx', 3, 4)", "TextureGetPixel('missing.d3dtx', 0, 0)"}) {
        ASSERT_TRUE(Run((std::string("local c = ") + call + " return c.r, c.g, c.b, c.a").c_str(), 4)) << call;
        // Red, green and blue are 0 and the fourth value, alpha, is 1, also for a texture that
        // does not exist.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(lua_tonumber(L, i + 1), i == 3 ? 1.0 : 0.0) << call;
        // The results are read from stack positions 1 to 4, so the stack must be empty before the
        // next call.
        lua_settop(L, 0);
    }
    // Switched off and then on, so at least one of the two calls has to change the stored field.
    ASSERT_TRUE(Run("TextureSetFiltering('grass.d3dtx', false)"));
    EXPECT_EQ(mTexture.mSamplerState.GetField(RxSamplerStateBlock::eSamplerFiltered), 0u);
    ASSERT_TRUE(Run("TextureSetFiltering('grass.d3dtx', true)"));
    EXPECT_EQ(mTexture.mSamplerState.GetField(RxSamplerStateBlock::eSamplerFiltered), 1u);
}

} // namespace
