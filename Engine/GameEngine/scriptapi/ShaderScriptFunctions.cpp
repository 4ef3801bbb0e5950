/*
 * Lets scripts change how an agent's mesh looks, at three levels. Light groups and constant alpha
 * are written to the agent's property sets, texture changes to the texture instances of its render
 * object, and outline colours to the mesh resource itself. Most functions turn the first argument
 * into a mesh object, find the instance or resource to change, and do nothing when a step yields
 * null. Texture replacement and restoring share one override helper, in which an empty texture
 * means a return to the mesh's own.
 */
#include "GameEngine/scriptapi/ShaderScriptFunctions.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MeshPropertyKeys.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"

namespace shaderscriptfunctions {

using namespace scriptanswer;
using TextureInstance = RenderObject_Mesh::TextureInstance;

const Symbol& kLightingGroupsKey = MeshPropertyKeys::Get(MeshPropertyKeys::eRenderLightingGroups);
const Symbol& kConstantAlphaKey = MeshPropertyKeys::Get(MeshPropertyKeys::eRenderConstantAlpha);
const Color kDefaultOutline(0.0f, 0.0f, 0.0f, 1.0f);

// The agent is the first argument throughout. A null from the reader stays null through the cast.
Agent* AgentArgument(lua_State* L) { return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1)); }
RenderObject_Mesh* MeshObjectArgument(lua_State* L) { return RenderObject_Mesh::GetAgentMesh(AgentArgument(L)); }

// A texture argument that can be had: present or loading on demand; empty otherwise.
Handle<RxTexture> TextureArgument(lua_State* L, int index) {
    Handle<RxTexture> texture = ScriptManager::GetHandleArgument<RxTexture>(L, index);
    // Both failures give the same empty handle, so callers need only test GetHandleObjectInfo.
    if (!texture.GetHandleObjectInfo() || !texture.EnsureLoaded()) return Handle<RxTexture>();
    return texture;
}

// The mesh resource of the object's base mesh; null when it does not load.
D3DMesh* MeshResource(RenderObject_Mesh* object) {
    if (!object) return nullptr;
    // The instances are brought up to date before instance 0 is read.
    object->UpdateInstances();
    return object->GetMeshInstance(0).mhD3DMesh.GetObject();
}

Color ColorArgument(lua_State* L, int index) {
    Color color = kDefaultOutline;
    // The default is set again on failure, so the result does not depend on what a failed read
    // left in the colour.
    if (!ScriptManager::GetColorArgument(L, index, color)) color = kDefaultOutline;
    return color;
}

// ShaderSetLightGroup(agent, group [, ownSet]): every diffuse texture of the mesh lit by the group. Only a
// call of exactly three arguments picks the set; false writes the runtime set.
int ShaderSetLightGroup(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArgument(L);
    const Symbol group = ScriptManager::GetSymbolArgument(L, 2);
    // Two arguments write the agent's own set. With three, the third decides. With four, the own
    // set is used again even if the third is false.
    const bool own = count != 3 || ScriptManager::GetBoolArgument(L, 3);
    RenderObject_Mesh* object = RenderObject_Mesh::GetAgentMesh(agent);
    PropertySet* props = agent ? (own ? agent->GetAgentProps() : agent->GetRuntimeProps()) : nullptr;
    if (!object || !props) return Nothing(L);
    Map<Symbol, Symbol> groups;
    // The whole map is written back below, so it starts from the current one, parents included;
    // starting empty would drop the groups of textures this mesh does not show.
    props->GetKeyValue<Map<Symbol, Symbol>>(kLightingGroupsKey, groups, PropertySet::eWithParents);
    const int32_t instances = object->GetTextureInstanceCount(eTextureSlot_Diffuse);
    for (int32_t i = 0; i < instances; ++i)
        groups[object->GetTextureInstance(eTextureSlot_Diffuse, i)->textureName] = group;
    props->SetKeyValue<Map<Symbol, Symbol>>(kLightingGroupsKey, groups, true);
    return Nothing(L);
}

// The instance now showing the texture argument; null when either is missing.
TextureInstance* InstanceShowing(lua_State* L, RenderObject_Mesh*& object) {
    object = MeshObjectArgument(L);
    if (!object) return nullptr;
    const Handle<RxTexture> texture = TextureArgument(L, 2);
    return texture.GetHandleObjectInfo() ? object->FindTextureInstanceByTexture(texture) : nullptr;
}

// Motion values change the texture block only when they change.
template <float TextureInstance::*Field>
int SetMotion(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceShowing(L, object);
    const float value = ScriptManager::GetNumberArgument(L, 3);
    // Setting moveU to 0.5 when it is already 0.5 raises no change flag, so scripts may repeat a
    // value every frame cheaply.
    if (instance && instance->*Field != value) {
        instance->*Field = value;
        object->AddChangeFlags(0x4);
    }
    return Nothing(L);
}

int ShaderSetRenderScale(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceShowing(L, object);
    Vector3 scale(0.0f, 0.0f, 0.0f);
    // A scale that cannot be read counts as zero on all axes and is applied like any other.
    if (!ScriptManager::GetVector3Argument(L, 3, scale)) scale = Vector3(0.0f, 0.0f, 0.0f);
    // The limit is on the squared distance, so changes shorter than 0.0001 are dropped: moving x
    // from 1 to 1.00005 is ignored, while 1.001 is stored.
    if (instance && (scale - instance->renderScale).LengthSquared() >= 0.00000001f) {
        instance->renderScale = scale;
        object->AddChangeFlags(0x10); // mirroring decides the culling
    }
    return Nothing(L);
}

int ShaderHideTexture(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceShowing(L, object);
    const bool hidden = ScriptManager::GetBoolArgument(L, 3);
    if (instance) {
        instance->SetHidden(hidden);
        // Set when showing as well as when hiding. A later Override with an empty texture clears
        // this mark but makes no SetHidden call itself.
        instance->textureOverridden = true;
        object->AddChangeFlags(0x4);
    }
    return Nothing(L);
}

// An override with a texture that can be had shows it; an empty one returns the instance to its own.
void Override(TextureInstance& instance, const Handle<RxTexture>& texture) {
    // The emptiness test comes first, so EnsureLoaded is not asked of the empty handle that a
    // restore passes in.
    const bool loadable = texture.GetHandleObjectInfo() && texture.EnsureLoaded();
    instance.textureOverridden = loadable;
    instance.SetTexture(loadable ? texture : instance.meshTexture);
}

int ShaderSwapTexture(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceShowing(L, object);
    const Handle<RxTexture> replacement = TextureArgument(L, 3);
    // The replacement is tested here because Override takes an empty one as a restore: without the
    // test, a texture that fails to load would undo an earlier override instead of changing
    // nothing.
    if (instance && replacement.GetHandleObjectInfo()) Override(*instance, replacement);
    return Nothing(L);
}

// Finds the instance by the name of its texture, where ShaderSwapTexture looks for the texture now
// shown. Only the name of the second argument is needed, so it is read without being loaded; the
// replacement must load.
int ShaderOverrideTexture(lua_State* L) {
    RenderObject_Mesh* object = MeshObjectArgument(L);
    const Handle<RxTexture> own = ScriptManager::GetHandleArgument<RxTexture>(L, 2);
    const Handle<RxTexture> replacement = TextureArgument(L, 3);
    if (!object || !replacement.GetHandleObjectInfo() || !own.GetHandleObjectInfo()) return Nothing(L);
    if (TextureInstance* instance = object->FindTextureInstanceByName(own.GetObjectName()))
        Override(*instance, replacement);
    return Nothing(L);
}

// Covers the diffuse slot only, and serves both overriding and restoring, depending on whether the
// texture is empty.
void OverrideAll(RenderObject_Mesh& object, const Handle<RxTexture>& texture) {
    const int32_t count = object.GetTextureInstanceCount(eTextureSlot_Diffuse);
    for (int32_t i = 0; i < count; ++i) Override(*object.GetTextureInstance(eTextureSlot_Diffuse, i), texture);
}

int ShaderOverrideAllTextures(lua_State* L) {
    RenderObject_Mesh* object = MeshObjectArgument(L);
    const Handle<RxTexture> replacement = TextureArgument(L, 2);
    if (object && replacement.GetHandleObjectInfo()) OverrideAll(*object, replacement);
    return Nothing(L);
}

int ShaderRestoreAllTextures(lua_State* L) {
    // The empty handle sends each diffuse instance back to its meshTexture and clears its override
    // mark.
    if (RenderObject_Mesh* object = MeshObjectArgument(L)) OverrideAll(*object, Handle<RxTexture>());
    return Nothing(L);
}

// The table's values, in traversal order, become the current textures of the first instances; the marks
// stay as they are.
int ShaderRestoreAllTexturesFromTable(lua_State* L) {
    RenderObject_Mesh* object = MeshObjectArgument(L);
    D3DMesh* mesh = MeshResource(object);
    // MeshResource gives null for a null object, so a mesh here also proves that the object can be
    // used below.
    if (!mesh || !lua_istable(L, 2)) return Nothing(L);
    // The smaller count bounds the loop: with five mesh textures and three instances, at most
    // three values are used.
    const int32_t limit = std::min(mesh->mTextures[eTextureSlot_Diffuse].GetSize(),
                                   object->GetTextureInstanceCount(eTextureSlot_Diffuse));
    int32_t k = 0;
    lua_pushnil(L);
    // The limit is tested before lua_next, so no further pair is pushed once the last instance is
    // served.
    while (k < limit && lua_next(L, 2) != 0) {
        const Handle<RxTexture> texture = ScriptManager::GetHandleArgument<RxTexture>(L, lua_gettop(L));
        object->GetTextureInstance(eTextureSlot_Diffuse, k)->SetTexture(texture);
        // Pops the value but keeps the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
        ++k;
    }
    return Nothing(L);
}

int ShaderSetAlphaBuffer(lua_State* L) {
    Agent* agent = AgentArgument(L);
    const float alpha = ScriptManager::GetNumberArgument(L, 2);
    PropertySet* runtime = agent ? agent->GetRuntimeProps() : nullptr;
    // Only the runtime properties are written, and only for an agent that has a mesh; the agent's
    // own properties keep their alpha.
    if (runtime && RenderObject_Mesh::GetAgentMesh(agent)) runtime->SetKeyValue<float>(kConstantAlphaKey, alpha, true);
    return Nothing(L);
}

int ShaderGetAverageAlphaBuffer(lua_State* L) {
    RenderObject_Mesh* object = MeshObjectArgument(L);
    // Without a mesh the script still gets a number, 0.9, and no error.
    const float alpha = object ? object->GetAverageVertexAlpha() : 0.9f;
    lua_settop(L, 0);
    lua_pushnumber(L, alpha);
    return 1;
}

// Reads its arguments and changes nothing: the alpha adjustment has no effect of its own.
int ShaderAdjustAlphaBuffer(lua_State* L) {
    Vector3 position;
    ScriptManager::GetVector3Argument(L, 2, position);
    return Nothing(L);
}

// Written into the mesh resource: every agent drawing that mesh shows the colour.
int ShaderSetToonOutlineColor(lua_State* L) {
    RenderObject_Mesh* object = MeshObjectArgument(L);
    const Handle<RxTexture> texture = TextureArgument(L, 2);
    const Color color = ColorArgument(L, 3);
    D3DMesh* mesh = texture.GetHandleObjectInfo() ? MeshResource(object) : nullptr;
    if (!mesh) return Nothing(L);
    const DCArray<D3DMesh::Texture>& textures = mesh->mTextures[eTextureSlot_Diffuse];
    for (D3DMesh::TriangleSet& set : mesh->mTriangleSets) {
        const int32_t index = set.mTxIndex[eTextureSlot_Diffuse];
        // The index is checked against the mesh's texture list first, so a triangle set without a
        // valid diffuse texture is skipped. Textures are compared by name, and each triangle set
        // using that name takes the colour.
        if (index >= 0 && index < textures.GetSize() && textures[index].mName.GetObjectName() == texture.GetObjectName())
            set.mToonOutlineColor = color;
    }
    return Nothing(L);
}

// Returns the previous colours as a list in triangle set order, the form
// ShaderRestoreAllToonOutlineColorsFromTable takes back. Without a mesh the list is empty. The
// colours change in the mesh resource, so other agents drawing it are affected too.
int ShaderOverrideAllToonOutlineColors(lua_State* L) {
    RenderObject_Mesh* object = MeshObjectArgument(L);
    const Color color = ColorArgument(L, 2);
    D3DMesh* mesh = MeshResource(object);
    // Clearing the stack puts the new table at index 1, where lua_rawseti below expects it; the
    // arguments must be read before this.
    lua_settop(L, 0);
    lua_newtable(L);
    if (!mesh) return 1;
    lua_Integer i = 1;
    for (D3DMesh::TriangleSet& set : mesh->mTriangleSets) {
        // The old colour is pushed before it is overwritten, or the list would hold only the new
        // one.
        ScriptManager::PushColor(L, set.mToonOutlineColor);
        lua_rawseti(L, 1, int(i++));
        set.mToonOutlineColor = color;
    }
    return 1;
}

int ShaderRestoreAllToonOutlineColorsFromTable(lua_State* L) {
    D3DMesh* mesh = MeshResource(MeshObjectArgument(L));
    if (!mesh || !lua_istable(L, 2)) return Nothing(L);
    int32_t k = 0;
    lua_pushnil(L);
    // Values are matched to triangle sets by traversal order, not by key. A table of two colours
    // for a mesh of five sets changes the first two and leaves the other three.
    while (k < mesh->mTriangleSets.GetSize() && lua_next(L, 2) != 0) {
        Color color = kDefaultOutline;
        // A value that is not a table, or not a readable colour, gives its triangle set the
        // default outline rather than being skipped, so later values keep their places.
        if (!lua_istable(L, -1) || !ScriptManager::GetColorArgument(L, lua_gettop(L), color)) color = kDefaultOutline;
        mesh->mTriangleSets[k].mToonOutlineColor = color;
        lua_pop(L, 1);
        ++k;
    }
    return Nothing(L);
}

// The five motion functions are one template, told apart only by the member pointer; another float
// field of the instance needs just a new row here.
const ScriptFunctionEntry kEntries[] = {
    {"ShaderSetLightGroup", &ShaderSetLightGroup, ".y|b*", ScriptEmptyAnswer::eNothing},
    {"ShaderSetMoveU", &SetMotion<&TextureInstance::moveU>, ".hn", ScriptEmptyAnswer::eNothing},
    {"ShaderSetMoveV", &SetMotion<&TextureInstance::moveV>, ".hn", ScriptEmptyAnswer::eNothing},
    {"ShaderSetScaleU", &SetMotion<&TextureInstance::scaleU>, ".hn", ScriptEmptyAnswer::eNothing},
    {"ShaderSetScaleV", &SetMotion<&TextureInstance::scaleV>, ".hn", ScriptEmptyAnswer::eNothing},
    {"ShaderSetRotate", &SetMotion<&TextureInstance::rotate>, ".hn", ScriptEmptyAnswer::eNothing},
    {"ShaderSetRenderScale", &ShaderSetRenderScale, ".h.", ScriptEmptyAnswer::eNothing},
    {"ShaderHideTexture", &ShaderHideTexture, ".hb", ScriptEmptyAnswer::eNothing},
    {"ShaderSwapTexture", &ShaderSwapTexture, ".hh", ScriptEmptyAnswer::eNothing},
    {"ShaderOverrideTexture", &ShaderOverrideTexture, ".hh", ScriptEmptyAnswer::eNothing},
    {"ShaderOverrideAllTextures", &ShaderOverrideAllTextures, ".h", ScriptEmptyAnswer::eNothing},
    {"ShaderRestoreAllTextures", &ShaderRestoreAllTextures, ".", ScriptEmptyAnswer::eNothing},
    {"ShaderRestoreAllTexturesFromTable", &ShaderRestoreAllTexturesFromTable, ".t", ScriptEmptyAnswer::eNothing},
    {"ShaderSetAlphaBuffer", &ShaderSetAlphaBuffer, ".n", ScriptEmptyAnswer::eNothing},
    {"ShaderGetAverageAlphaBuffer", &ShaderGetAverageAlphaBuffer, ".", ScriptEmptyAnswer::eDefaultResult},
    {"ShaderAdjustAlphaBuffer", &ShaderAdjustAlphaBuffer, ".vnn", ScriptEmptyAnswer::eNothing},
    {"ShaderSetToonOutlineColor", &ShaderSetToonOutlineColor, ".h.", ScriptEmptyAnswer::eNothing},
    {"ShaderOverrideAllToonOutlineColors", &ShaderOverrideAllToonOutlineColors, "..", ScriptEmptyAnswer::eDefaultResult},
    {"ShaderRestoreAllToonOutlineColorsFromTable", &ShaderRestoreAllToonOutlineColorsFromTable, ".t",
     ScriptEmptyAnswer::eNothing},
};

} // namespace shaderscriptfunctions

// The header's extern declaration gives this const object external linkage; without that include
// it would be local to this source file.
const ScriptFunctionList gShaderScriptFunctions{nullptr, shaderscriptfunctions::kEntries};
