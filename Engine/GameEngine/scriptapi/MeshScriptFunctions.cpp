/*
 * Lets scripts read and change meshes and textures, and gives fixed answers for pixel reads,
 * collision tests and photos. The functions take their arguments from the Lua stack by position
 * and resolve handles to object pointers, which may be null. Arguments have to be read before an
 * answer helper runs, because those helpers empty the stack. The table at the end ties the Lua
 * names to the functions, and the list below it hands that table to the registration code.
 */
#include "GameEngine/scriptapi/MeshScriptFunctions.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"

namespace meshscriptfunctions {

using namespace scriptanswer;

// Null is an expected result here: callers that use the mesh test the pointer first.
D3DMesh* MeshArgument(lua_State* L, int index) { return ScriptManager::GetHandleArgument<D3DMesh>(L, index).GetObject(); }

RxTexture* TextureArgument(lua_State* L, int index) {
    return ScriptManager::GetHandleArgument<RxTexture>(L, index).GetObject();
}

// Takes the value as a plain integer because the stack, arguments included, is cleared before the
// push.
int Integer(lua_State* L, int32_t value) {
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// MeshGetVertCount(mesh): the count goes on top of the arguments, which stay.
int MeshGetVertCount(lua_State* L) {
    const D3DMesh* mesh = MeshArgument(L, 1);
    lua_pushinteger(L, mesh ? mesh->GetVertexCount() : 0);
    // Lua takes this many values from the top as results, so a call with one argument returns two:
    // the mesh, then the count.
    return lua_gettop(L);
}

// MeshGetAlphaMode(mesh, set): nil without the mesh or for a set it does not have.
int MeshGetAlphaMode(lua_State* L) {
    const D3DMesh* mesh = MeshArgument(L, 1);
    const int32_t set = ScriptManager::GetIntegerArgument(L, 2);
    // Set indices start at zero: with three sets, 0 to 2 are answered, while -1 and 3 give nil.
    if (!mesh || set < 0 || set >= mesh->mTriangleSets.GetSize()) return Nil(L);
    return Integer(L, mesh->mTriangleSets[set].mAlphaMode);
}

// MeshSetAlphaMode(mesh, mode): every set takes the mode; a call with other than two arguments sets 0.
int MeshSetAlphaMode(lua_State* L) {
    const int32_t mode = lua_gettop(L) == 2 ? ScriptManager::GetIntegerArgument(L, 2) : 0;
    if (D3DMesh* mesh = MeshArgument(L, 1))
        for (D3DMesh::TriangleSet& set : mesh->mTriangleSets) set.mAlphaMode = mode;
    return Nothing(L);
}

// MeshGetDiffuseTexture(mesh): the diffuse texture of the first triangle set; nil when there is none.
int MeshGetDiffuseTexture(lua_State* L) {
    const D3DMesh* mesh = MeshArgument(L, 1);
    if (!mesh || mesh->mTriangleSets.GetSize() == 0) return Nil(L);
    // A set stores an index for each texture slot, which selects from the mesh's own texture array
    // for that same slot.
    const int32_t index = mesh->mTriangleSets[0].mTxIndex[eTextureSlot_Diffuse];
    const DCArray<D3DMesh::Texture>& diffuse = mesh->mTextures[eTextureSlot_Diffuse];
    if (index < 0 || index >= diffuse.GetSize()) return Nil(L);
    const Handle<RxTexture>& texture = diffuse[index].mName;
    if (!texture.GetObject()) return Nil(L);
    // PushHandleRecord supplies the result count, so the stack is emptied here rather than by an
    // answer helper.
    lua_settop(L, 0);
    return ScriptManager::PushHandleRecord(L, texture.GetHandleObjectInfo());
}

int MeshSetDiffuseTexture(lua_State* L) {
    MeshArgument(L, 1);
    TextureArgument(L, 2);
    return Nothing(L);
}

// TextureGetMipMapping(texture): whether it has more than one level; nil without the texture.
int TextureGetMipMapping(lua_State* L) {
    const RxTexture* texture = TextureArgument(L, 1);
    if (!texture) return Nil(L);
    // A texture with one level answers false, one with two answers true.
    return Boolean(L, texture->mNumMipLevels > 1);
}

int TextureSetFiltering(lua_State* L) {
    RxTexture* texture = TextureArgument(L, 1);
    const bool filtered = ScriptManager::GetBoolArgument(L, 2);
    if (texture) texture->mSamplerState.SetField(RxSamplerStateBlock::eSamplerFiltered, filtered ? 1u : 0u);
    return Nothing(L);
}

// TextureGetPixel(texture, x, y): texels are not read back from the device here.
int TextureGetPixel(lua_State* L) {
    lua_settop(L, 0);
    // Opaque black whatever the texture and position; the arguments are dropped unread.
    return ScriptManager::PushColor(L, Color(0.0f, 0.0f, 0.0f, 1.0f));
}

// TextureTestCollision(a, positionA, sizeA, b, positionB, sizeB): no texel tests here.
int TextureTestCollision(lua_State* L) {
    // Scratch space for the vector reader; the values are not used afterwards.
    Vector2 v(0.0f, 0.0f);
    TextureArgument(L, 1);
    // The first vector that cannot be read ends the call, leaving later arguments unread; the
    // answer is 0 either way.
    for (int index : {2, 3})
        if (!ScriptManager::GetVector2Argument(L, index, v)) return Integer(L, 0);
    TextureArgument(L, 4);
    for (int index : {5, 6})
        if (!ScriptManager::GetVector2Argument(L, index, v)) return Integer(L, 0);
    return Integer(L, 0);
}

int TextureTestCollision2(lua_State* L) {
    Vector2 v(0.0f, 0.0f);
    TextureArgument(L, 1);
    TextureArgument(L, 2);
    ScriptManager::GetVector2Argument(L, 3, v);
    return Integer(L, 0);
}

// Shared by the photo queries with a yes-or-no answer, whatever arguments they get.
int PhotoFalse(lua_State* L) { return Boolean(L, false); }
int PhotoNothing(lua_State* L) { return Nothing(L); }
int PhotoNil(lua_State* L) { return Nil(L); }

// The pattern letters follow the argument order and a bar precedes optional arguments: "h|i" is a
// handle, then an integer that may be left out, matching the argument count test in
// MeshSetAlphaMode.
const ScriptFunctionEntry kEntries[] = {
    {"MeshGetVertCount", &MeshGetVertCount, "h", ScriptEmptyAnswer::eDefaultResult},
    {"MeshGetAlphaMode", &MeshGetAlphaMode, "hi", ScriptEmptyAnswer::eNil},
    {"MeshSetAlphaMode", &MeshSetAlphaMode, "h|i", ScriptEmptyAnswer::eNothing},
    {"MeshGetDiffuseTexture", &MeshGetDiffuseTexture, "h", ScriptEmptyAnswer::eNil},
    {"MeshSetDiffuseTexture", &MeshSetDiffuseTexture, "hh", ScriptEmptyAnswer::eNothing},
    {"TextureGetMipMapping", &TextureGetMipMapping, "h", ScriptEmptyAnswer::eNil},
    {"TextureSetFiltering", &TextureSetFiltering, "hb", ScriptEmptyAnswer::eNothing},
    {"TextureGetPixel", &TextureGetPixel, "hnn", ScriptEmptyAnswer::eDefaultResult},
    {"TextureTestCollision", &TextureTestCollision, "h22h22", ScriptEmptyAnswer::eZero},
    {"TextureTestCollision2", &TextureTestCollision2, "hh2n", ScriptEmptyAnswer::eZero},
    {"Photo_IsSlotUsed", &PhotoFalse, "", ScriptEmptyAnswer::eFalse},
    {"Photo_CapturePhoto", &PhotoNothing, "", ScriptEmptyAnswer::eNothing},
    {"Photo_IsPhotoReady", &PhotoFalse, "", ScriptEmptyAnswer::eFalse},
    {"Photo_SavePhotos", &PhotoNothing, "", ScriptEmptyAnswer::eNothing},
    {"Photo_LoadPhotos", &PhotoNothing, "", ScriptEmptyAnswer::eNothing},
    {"Photo_GetPhotoTexture", &PhotoNil, "", ScriptEmptyAnswer::eNil},
};

} // namespace meshscriptfunctions

// A const object at namespace scope is local to its source file by default; the extern declaration
// in the included header gives this one external linkage.
const ScriptFunctionList gMeshScriptFunctions{nullptr, meshscriptfunctions::kEntries};
