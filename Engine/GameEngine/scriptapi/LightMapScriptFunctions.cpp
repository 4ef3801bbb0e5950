/*
 * Replaces the baked light maps of a mesh, either directly on an agent's live render object or as
 * a map of old to new file names stored in properties. The live functions go from the agent to its
 * base mesh, find the light map's position in the mesh's list by name, and follow the index map
 * from there to the texture instance that is changed. The series functions count up from 0 and
 * stop at the first number that cannot be paired, so a series must have no gaps. Bad arguments and
 * failed look-ups end quietly, with no answer to the script.
 */
#include "GameEngine/scriptapi/LightMapScriptFunctions.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/MeshPropertyKeys.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"

#include <cstdio>

namespace lightmapoverrides {

using namespace scriptanswer;
using TextureInstance = RenderObject_Mesh::TextureInstance;

// The live and the stored-scene series functions record under this same key, with the same
// Map<String, String> type.
const Symbol& kOverridesKey = MeshPropertyKeys::Get(MeshPropertyKeys::eRenderLightMapOverrides);

String SeriesName(const String& base, int32_t n) {
    char suffix[32];
    // Index 7 gives "_007.d3dtx" and 1000 gives "_1000.d3dtx"; the buffer has room for any 32-bit
    // number.
    std::snprintf(suffix, sizeof suffix, "_%03d.d3dtx", static_cast<int>(n));
    return base + suffix;
}

int32_t FindLightMap(const D3DMesh& mesh, const Symbol& name) {
    const DCArray<D3DMesh::Texture>& maps = mesh.mTextures[eTextureSlot_LightMap];
    int32_t found = -1;
    // The loop runs on after a match, which is what makes the last of several equal names win.
    for (int32_t k = 0; k < maps.GetSize(); ++k)
        if (maps[k].mName.GetObjectName() == name) found = k;
    return found;
}

namespace {

// A texture that can be had under the name; empty otherwise.
Handle<RxTexture> LoadableTexture(const String& name) {
    Handle<RxTexture> texture(ScriptManager::FindResourceHandle(name, TypeDescriptionOf<RxTexture>()));
    if (!texture.GetHandleObjectInfo() || !texture.EnsureLoaded()) return Handle<RxTexture>();
    return texture;
}

// A text argument; anything else reads as the empty text.
String TextArgument(lua_State* L, int index) {
    const char* text = ScriptManager::GetStringArgument(L, index);
    return text ? String(text) : String();
}

Handle<RxTexture> TextureArgument(lua_State* L, int index) {
    Handle<RxTexture> texture = ScriptManager::GetHandleArgument<RxTexture>(L, index);
    // A missing and an unloadable texture both become the empty handle, so callers need a single
    // test.
    if (!texture.GetHandleObjectInfo() || !texture.EnsureLoaded()) return Handle<RxTexture>();
    return texture;
}

// The light-map instance that entry k of the base mesh's list shows; entries naming one texture share it.
TextureInstance* LightMapInstance(RenderObject_Mesh& object, int32_t k) {
    const std::vector<int32_t>& map = object.GetMeshInstance(0).textureIndexMaps[eTextureSlot_LightMap];
    // The range check also takes the -1 of FindLightMap, so a light map the mesh does not list
    // ends as null here.
    if (k < 0 || k >= static_cast<int32_t>(map.size())) return nullptr;
    return object.GetTextureInstance(eTextureSlot_LightMap, map[size_t(k)]);
}

// The base mesh of the agent's object, its instances built; null when either is missing.
D3DMesh* AgentMesh(lua_State* L, RenderObject_Mesh*& object) {
    // The object can be set while the result is null, so callers test the returned mesh; when that
    // is not null, the object is not null either.
    object = RenderObject_Mesh::GetAgentMesh(static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1)));
    if (!object) return nullptr;
    object->UpdateInstances();
    return object->GetMeshInstance(0).mhD3DMesh.GetObject();
}

// ShaderOverrideLightMapTexture(agent, lightMap, newTexture)
int ShaderOverrideLightMapTexture(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    D3DMesh* mesh = AgentMesh(L, object);
    const Handle<RxTexture> lightMap = TextureArgument(L, 2);
    const Handle<RxTexture> replacement = TextureArgument(L, 3);
    if (!mesh || !lightMap.GetHandleObjectInfo() || !replacement.GetHandleObjectInfo()) return Nothing(L);
    // The instance is shared by the entries that name the same texture, so one call changes them
    // all.
    if (TextureInstance* instance = LightMapInstance(*object, FindLightMap(*mesh, lightMap.GetObjectName()))) {
        instance->textureOverridden = true;
        instance->SetTexture(replacement);
    }
    return Nothing(L);
}

// ShaderOverrideLightMapTextures(agent, oldBase, newBase [, record])
int ShaderOverrideLightMapTextures(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    D3DMesh* mesh = AgentMesh(L, object);
    const String oldBase = TextArgument(L, 2);
    const String newBase = TextArgument(L, 3);
    const bool record = lua_toboolean(L, 4) != 0;
    if (!mesh) return Nothing(L);
    Map<String, String> overrides;
    // With the bases "day" and "night", day_000 is replaced by night_000, then 001 and so on. If
    // night_002 cannot be loaded the loop ends there, even if night_003 exists, and the two
    // replacements already made stay.
    for (int32_t n = 0;; ++n) {
        const String from = SeriesName(oldBase, n);
        const String to = SeriesName(newBase, n);
        const Handle<RxTexture> oldTexture = LoadableTexture(from);
        const Handle<RxTexture> newTexture = LoadableTexture(to);
        if (!oldTexture.GetHandleObjectInfo() || !newTexture.GetHandleObjectInfo()) break;
        TextureInstance* instance = LightMapInstance(*object, FindLightMap(*mesh, oldTexture.GetObjectName()));
        if (!instance) break;
        if (instance->currentTexture != newTexture) instance->SetTexture(newTexture);
        // Pairs the mesh already shows are recorded too, so the map holds the whole series and not
        // just this call's changes.
        if (record) overrides[from] = to;
    }
    Agent* agent = object->GetAgent();
    // Written even when no pair was found: the recorded value is then an empty map.
    if (record && agent && agent->GetAgentProps())
        agent->GetAgentProps()->SetKeyValue<Map<String, String>>(kOverridesKey, overrides, true);
    return Nothing(L);
}

// ShaderOverrideLightMapTexturesInScene(scene, agentName, oldBase, newBase): recorded in the scene's stored
// agent and written back through the resource layer, so a failed write leaves the old scene file whole.
int ShaderOverrideLightMapTexturesInScene(lua_State* L) {
    Handle<Scene> scene = ScriptManager::GetHandleArgument<Scene>(L, 1);
    const String agentName = TextArgument(L, 2);
    const String oldBase = TextArgument(L, 3);
    const String newBase = TextArgument(L, 4);
    Scene* object = scene.GetHandleObjectInfo() ? scene.GetObject() : nullptr;
    Scene::AgentInfo* info = object ? object->FindAgentInfo(Symbol(agentName)) : nullptr;
    if (!info) return Nothing(L);
    Map<String, String> overrides;
    for (int32_t n = 0;; ++n) {
        const String from = SeriesName(oldBase, n);
        const String to = SeriesName(newBase, n);
        // Only loadability is checked. Unlike on a live agent, no mesh is consulted, so pairs that
        // the agent's mesh does not use are recorded as well.
        if (!LoadableTexture(from).GetHandleObjectInfo() || !LoadableTexture(to).GetHandleObjectInfo()) break;
        overrides[from] = to;
    }
    info->mAgentSceneProps.SetKeyValue<Map<String, String>>(kOverridesKey, overrides, true);
    // Saving comes after the key is set, so that the new map is part of what is written; an
    // unknown scene or agent has returned before this point and saves nothing.
    scene.Save();
    return Nothing(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"ShaderOverrideLightMapTexture", &ShaderOverrideLightMapTexture, ".hh", ScriptEmptyAnswer::eNothing},
    {"ShaderOverrideLightMapTextures", &ShaderOverrideLightMapTextures, ".ss|b", ScriptEmptyAnswer::eNothing},
    {"ShaderOverrideLightMapTexturesInScene", &ShaderOverrideLightMapTexturesInScene, "hsss",
     ScriptEmptyAnswer::eNothing},
};

} // namespace

} // namespace lightmapoverrides

// Defined outside the namespace to match the header, whose extern declaration gives this const
// object the external linkage it would otherwise lack.
const ScriptFunctionList gLightMapScriptFunctions{nullptr, lightmapoverrides::kEntries};
