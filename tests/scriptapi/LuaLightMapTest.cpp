// The light-map overrides on a hill agent whose mesh bakes its light into a numbered series: one light map
// replaced, a series replaced and recorded on the agent, and a series recorded in the stored scene and
// written back to the scene's file.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "resource/TestFolder.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scriptapi/LightMapScriptFunctions.h"

#include <map>
#include <string>
#include <vector>

using scripttest::AgentSceneScriptTest;

namespace {

// Runs the light-map override functions from Lua and checks what the mesh shows and what gets
// recorded. The fixture registers its own textures and mesh under names, so that scripts can find
// them, puts the mesh on the class of the agent "hill" and opens a scene holding that agent. A
// test then runs a script and reads the shown textures through Shown(), and the recorded map
// through Recorded() or the scene's own agent record. The gaps in the registered texture names
// decide how far a series can be replaced.
const Symbol kOverrides("Render LightMap Overrides");
using Overrides = std::map<std::string, std::string>;

// Copies the engine's map into one of std::string, which the expectations can compare directly. A
// null pointer gives an empty map, so a key that was never written and a recorded empty map look
// the same to the tests.
Overrides Plain(const Map<String, String>* map) {
    Overrides out;
    if (map)
        for (const auto& [from, to] : *map) out[std::string(from.c_str())] = std::string(to.c_str());
    return out;
}

class LuaLightMapTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        RxSamplerStateBlock::InitLayout();
        // operator[] builds each texture inside its map node. A std::map node keeps its address
        // while others are added, so the object pointer given to the table stays good as later
        // names go in.
        for (const char* name : kTextureNames) {
            auto& texture = mTextures[name];
            texture.record = HandleObjectInfoTable::CreateForObject(&texture.object, TypeDescriptionOf<RxTexture>(),
                                                                    true, Symbol(name));
        }
        // The hill lists day_000 twice; the first list entry of the diffuse slot is its grass.
        for (const char* name : {"hill_day_000.d3dtx", "hill_day_001.d3dtx", "hill_day_002.d3dtx", "hill_day_000.d3dtx"})
            AddEntry(eTextureSlot_LightMap, name);
        // An entry outside the light-map slot, which a search for light maps must pass over.
        AddEntry(eTextureSlot_Diffuse, "grass.d3dtx");
        mMeshRecord = HandleObjectInfoTable::CreateForObject(&mMesh, TypeDescriptionOf<D3DMesh>(), true, Symbol("hill.d3dmesh"));
        mModule = ClassSet(RenderObject_Mesh::kModuleFile);
        RenderObject_Mesh::AddModuleDefaults(*mModule.GetObject());
        PropertySet* hill = ClassSet("agent_hill.prop").GetObject();
        // The class has its module parent and its mesh before the scene opens, so the agent finds
        // both as soon as it exists.
        hill->AddParent(mModule, true, true, false, false);
        hill->SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(mMeshRecord), true);
        mpScene = MakeScene("hill.scene");
        AddRecord(mpScene, "hill", "agent_hill.prop");
        mpScene->Open();
        mpObject = RenderObject_Mesh::GetAgentMesh(Find("hill"));
        // Opening the scene may have set up the mesh module already; one is created here when the
        // agent has none.
        if (!mpObject) mpObject = RenderObject_Mesh::CreateMeshModule(Find("hill"), mModule);
    }
    // The base class tears down first, while the textures and the mesh still exist. These are
    // members of the fixture, so each record is made to forget its object before the handle is
    // dropped; otherwise a record that lived on would point into a destroyed fixture.
    void TearDown() override {
        AgentSceneScriptTest::TearDown();
        for (auto& [name, texture] : mTextures) {
            if (HandleObjectInfo* record = texture.record.GetHandleObjectInfo()) record->mpObject.store(nullptr);
            texture.record = HandleBase();
        }
        if (HandleObjectInfo* record = mMeshRecord.GetHandleObjectInfo()) record->mpObject.store(nullptr);
        mMeshRecord = HandleBase();
        // The entries hold texture handles of their own, which must go as well.
        for (auto& list : mMesh.mTextures) list.Clear();
    }

    // Appends to the slot's list, so the order of the calls gives the list index. The name must be
    // one of kTextureNames: operator[] would quietly add any other with an empty record.
    void AddEntry(int32_t slot, const char* name) {
        D3DMesh::Texture entry;
        entry.mName = Handle<RxTexture>(mTextures[name].record);
        mMesh.mTextures[slot].Push(entry);
    }
    // The texture each light-map instance shows, by list entry.
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        // Brings the instances up to date first, since the index map and the textures read below
        // belong to them.
        mpObject->UpdateInstances();
        // The map leads from a list entry to a texture instance. Four entries give four names, so
        // the twice-listed hill_day_000 appears at 0 and at 3.
        const auto& map = mpObject->GetMeshInstance(0).textureIndexMaps[eTextureSlot_LightMap];
        for (int32_t index : map)
            out.push_back(mpObject->GetTextureInstance(eTextureSlot_LightMap, index)->currentTexture.GetObjectName().ToNameText());
        return out;
    }
    Overrides Recorded() {
        return Plain(Find("hill")->GetAgentProps()->GetKeyValuePtr<Map<String, String>>(kOverrides, true));
    }

    // The gaps matter: night has 000 and 002 but no 001, dusk stops after 001, and there is no
    // noon series at all.
    static constexpr const char* kTextureNames[] = {
        "hill_day_000.d3dtx",   "hill_day_001.d3dtx",   "hill_day_002.d3dtx", "hill_night_000.d3dtx",
        "hill_night_002.d3dtx", "hill_dusk_000.d3dtx",  "hill_dusk_001.d3dtx", "grass.d3dtx",
        "lantern_lit.d3dtx"};
    struct Texture {
        RxTexture object;
        HandleBase record;
    };
    std::map<std::string, Texture> mTextures;
    D3DMesh mMesh;
    HandleBase mMeshRecord;
    Handle<PropertySet> mModule;
    Scene* mpScene = nullptr;
    RenderObject_Mesh* mpObject = nullptr;
};

TEST_F(LuaLightMapTest, SeriesNamesCarryAtLeastThreeDigitsAndTheLastListedEntryWins) {
    // The number is padded to three digits and never cut: 42 becomes 042, while 1000 keeps its
    // four digits.
    EXPECT_EQ(std::string(lightmapoverrides::SeriesName("hill", 0).c_str()), "hill_000.d3dtx");
    EXPECT_EQ(std::string(lightmapoverrides::SeriesName("hill", 42).c_str()), "hill_042.d3dtx");
    EXPECT_EQ(std::string(lightmapoverrides::SeriesName("hill", 1000).c_str()), "hill_1000.d3dtx");
    // hill_day_000 is listed at 0 and at 3, and the later index is the answer.
    EXPECT_EQ(lightmapoverrides::FindLightMap(mMesh, Symbol("hill_day_000.d3dtx")), 3);
    EXPECT_EQ(lightmapoverrides::FindLightMap(mMesh, Symbol("HILL_DAY_001.D3DTX")), 1);
    // The grass is in the mesh, but in its diffuse slot, so it is no light map.
    EXPECT_EQ(lightmapoverrides::FindLightMap(mMesh, Symbol("grass.d3dtx")), -1);
}

TEST_F(LuaLightMapTest, OneLightMapIsOverriddenAndMarked) {
    ASSERT_NE(mpObject, nullptr);
    // Three calls that must change nothing and raise no Lua error: a light map the mesh lacks, an
    // agent that does not exist, and a replacement that cannot be found.
    ASSERT_TRUE(Run("ShaderOverrideLightMapTexture('hill', 'missing.d3dtx', 'lantern_lit.d3dtx')"));
    ASSERT_TRUE(Run("ShaderOverrideLightMapTexture('nobody', 'hill_day_001.d3dtx', 'lantern_lit.d3dtx')"));
    ASSERT_TRUE(Run("ShaderOverrideLightMapTexture('hill', 'hill_day_001.d3dtx', 'missing.d3dtx')"));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"hill_day_000.d3dtx", "hill_day_001.d3dtx", "hill_day_002.d3dtx",
                                                 "hill_day_000.d3dtx"}));
    ASSERT_TRUE(Run("ShaderOverrideLightMapTexture('hill', 'hill_day_001.d3dtx', 'lantern_lit.d3dtx')"));
    EXPECT_EQ(Shown()[1], "lantern_lit.d3dtx");
    // Taken after Shown() has updated the instances. Entry 1 was overridden and carries the mark;
    // its neighbour at 0 does not.
    const auto& map = mpObject->GetMeshInstance(0).textureIndexMaps[eTextureSlot_LightMap];
    EXPECT_TRUE(mpObject->GetTextureInstance(eTextureSlot_LightMap, map[1])->textureOverridden);
    EXPECT_FALSE(mpObject->GetTextureInstance(eTextureSlot_LightMap, map[0])->textureOverridden);
}

TEST_F(LuaLightMapTest, ASeriesIsReplacedUpToItsFirstGapAndRecordedWhenAsked) {
    ASSERT_NE(mpObject, nullptr);
    // The cases run in order on one agent, so each also shows what becomes of the one before. The
    // second still matches entries 0 and 3 by their day name although they show a night texture by
    // then, and after the third the mesh is back to its own light maps. The last names no agent
    // and leaves everything as it was.
    const struct Case {
        const char* script;
        std::vector<std::string> shown; // by light-map list entry
        Overrides recorded;
    } cases[] = {
        // The night series lacks 001: only 000 changes. Without the flag nothing is recorded.
        {"ShaderOverrideLightMapTextures('hill', 'hill_day', 'hill_night')",
         {"hill_night_000.d3dtx", "hill_day_001.d3dtx", "hill_day_002.d3dtx", "hill_night_000.d3dtx"},
         {}},
        // Base names match whatever the letter case; the recorded map names the series as given.
        {"ShaderOverrideLightMapTextures('hill', 'HILL_DAY', 'hill_dusk', true)",
         {"hill_dusk_000.d3dtx", "hill_dusk_001.d3dtx", "hill_day_002.d3dtx", "hill_dusk_000.d3dtx"},
         {{"HILL_DAY_000.d3dtx", "hill_dusk_000.d3dtx"}, {"HILL_DAY_001.d3dtx", "hill_dusk_001.d3dtx"}}},
        // A series without its 000 replaces nothing and records an empty map over the earlier one.
        {"ShaderOverrideLightMapTextures('hill', 'hill_noon', 'hill_night', 1)",
         {"hill_day_000.d3dtx", "hill_day_001.d3dtx", "hill_day_002.d3dtx", "hill_day_000.d3dtx"},
         {}},
        {"ShaderOverrideLightMapTextures('nobody', 'hill_day', 'hill_night', true)",
         {"hill_day_000.d3dtx", "hill_day_001.d3dtx", "hill_day_002.d3dtx", "hill_day_000.d3dtx"},
         {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.script)) << c.script;
        // Runs the callbacks that a recorded map may have queued, so that the mesh is read after
        // them.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Shown(), c.shown) << c.script;
        EXPECT_EQ(Recorded(), c.recorded) << c.script;
    }
}

TEST_F(LuaLightMapTest, ASceneRecordsTheSeriesForItsAgentAndIsWrittenBackWhole) {
    ASSERT_NE(mpObject, nullptr);
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    // A folder writes back only what it holds: the scene's earlier file.
    folder.Write("hill.scene", "the scene as it was");
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(
        Symbol("LightMapScenes"), String(folder.Path().c_str()), false);
    ASSERT_TRUE(location);
    // Gives the scene a place to be stored: the folder whose file is read back below.
    mpScene->mpHandleObjectInfo->mpLocation.Assign(location.Get());

    ASSERT_TRUE(Run("ShaderOverrideLightMapTexturesInScene('hill', 'nobody', 'hill_day', 'hill_dusk')"));
    EXPECT_EQ(folder.Read("hill.scene"), "the scene as it was") << "no record of the agent: nothing is stored";

    // The mesh is not consulted: every index where both series exist is recorded.
    ASSERT_TRUE(Run("ShaderOverrideLightMapTexturesInScene('hill', 'hill', 'hill_day', 'hill_dusk')"));
    Scene::AgentInfo* info = mpScene->FindAgentInfo(Symbol("hill"));
    ASSERT_NE(info, nullptr);
    // Day has three maps and dusk two, so the pairs end at 001. The map is read from the scene's
    // record of the agent, not from the live agent.
    EXPECT_EQ(Plain(info->mAgentSceneProps.GetKeyValuePtr<Map<String, String>>(kOverrides, false)),
              (Overrides{{"hill_day_000.d3dtx", "hill_dusk_000.d3dtx"}, {"hill_day_001.d3dtx", "hill_dusk_001.d3dtx"}}));
    // The scene went back through the resource layer: its file replaced whole, no temporary left beside it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"hill.scene"});
    const std::string stored = folder.Read("hill.scene");
    EXPECT_NE(stored.find("hill_dusk_001.d3dtx"), std::string::npos);

    // An empty series is stored too, replacing the earlier map.
    ASSERT_TRUE(Run("ShaderOverrideLightMapTexturesInScene('hill', 'hill', 'hill_noon', 'hill_dusk')"));
    // The same record is read again: no noon map exists, so the new map has no pairs and the dusk
    // pairs are gone.
    EXPECT_TRUE(Plain(info->mAgentSceneProps.GetKeyValuePtr<Map<String, String>>(kOverrides, false)).empty());
    EXPECT_EQ(folder.Read("hill.scene").find("hill_dusk_001.d3dtx"), std::string::npos);
    // The folder is local to this test while the scene lives until TearDown, so the scene lets go
    // of the location first.
    mpScene->mpHandleObjectInfo->mpLocation.Clear();
}

} // namespace
