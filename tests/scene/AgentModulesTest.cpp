#include "WalkBoxesTestSupport.h"

#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyListener.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "support/HandleTableSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

// Module files as in-memory sets under their names, bound the way engine start-up binds them; scenes whose
// records inherit them.
class AgentModulesTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            auto* set = new PropertySet();
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true,
                                                   Symbol(AgentModules::GetModuleFileName(file)));
        }
        AgentModules::LoadModuleSets();
        mSavedMusic = GameEngine::GetSceneAudioMusicVolume();
    }
    void TearDown() override {
        Scene::RemoveAllScenes();
        mScenes.clear();
        EXPECT_TRUE(Agent::AgentList().IsEmpty());
        GameEngine::SetSceneAudioVolume(GameEngine::eSceneAudio_Music, mSavedMusic);
        AgentModules::ClearModuleSets();
        DeleteObjectsAndDestroyHandleTable();
        MetaTest::TearDown();
    }

    static Handle<PropertySet> Module(const char* file) { return Handle<PropertySet>(String(file)); }
    static PropertySet* ModuleSet(const char* file) { return PropertySet::LoadedSet(Module(file)); }

    Scene* MakeScene(const char* name) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        return scene;
    }

    // A record whose set inherits the given module files.
    static Scene::AgentInfo* AddRecord(Scene* scene, const char* name, std::vector<const char*> modules) {
        Scene::AgentInfo* info = scene->AddAgentInfo(name, Handle<PropertySet>());
        if (!info) return nullptr;
        for (const char* file : modules) info->mAgentSceneProps.AddParent(Module(file), true, true, false, false);
        return info;
    }

    static std::vector<std::string> Attachments(Agent* agent) {
        std::vector<std::string> types;
        for (ObjData* data = agent->GetNode()->FirstObjData(); data; data = data->mpNext) {
            EXPECT_TRUE(data->mName.IsEmpty());
            types.push_back(data->mpType->mTypeName);
        }
        return types;
    }

    std::vector<std::unique_ptr<Scene>> mScenes;
    float mSavedMusic = 1.0f;
};

TEST_F(AgentModulesTest, EveryFileHasAHandleAndEveryStepTestsOne) {
    for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
        SCOPED_TRACE(AgentModules::GetModuleFileName(file));
        EXPECT_NE(PropertySet::LoadedSet(AgentModules::GetModuleSet(file)), nullptr);
    }
    EXPECT_STREQ(AgentModules::GetModuleFileName(AgentModules::kModuleFileCount), "");
    EXPECT_TRUE(AgentModules::GetModuleSet(-1).IsEmpty());
    // The two lip-sync steps test one file; the cursor's file is tested by none.
    const AgentModules::Step* steps = AgentModules::GetSteps();
    EXPECT_STREQ(AgentModules::GetModuleFileName(steps[0].mFile), "module_scene.prop");
    EXPECT_EQ(steps[17].mFile, steps[18].mFile);
    for (int32_t i = 0; i < AgentModules::kStepCount; ++i)
        EXPECT_STRNE(AgentModules::GetModuleFileName(steps[i].mFile), "module_cursor.prop");
    AgentModules::ClearModuleSets();
    EXPECT_TRUE(AgentModules::GetModuleSet(0).IsEmpty());
    AgentModules::LoadModuleSets();
}

TEST_F(AgentModulesTest, ModulesAttachInTableOrderUnderTheEmptyName) {
    Scene* scene = MakeScene("hill");
    // Listed against the table's order; the dialog file attaches nothing.
    AddRecord(scene, "keeper", {"module_walk_animator.prop", "module_dialog.prop", "module_rollover.prop",
                                "module_camera.prop"});
    AddRecord(scene, "plain", {});
    scene->Open();
    Agent* keeper = Agent::FindAgent(Symbol("keeper"));
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(Attachments(keeper), (std::vector<std::string>{"Camera", "Rollover", "WalkAnimator"}));
    EXPECT_EQ(keeper->GetNode()->FindObjData<Camera>(Symbol())->mpAgent.Get(), keeper);
    EXPECT_EQ(keeper->GetNode()->FindObjData<WalkAnimator>(Symbol())->mpAgent.Get(), keeper);
    EXPECT_TRUE(Attachments(Agent::FindAgent(Symbol("plain"))).empty());
    // Attaching again attaches a second of every kind.
    Agent::AttachModules(keeper);
    EXPECT_EQ(Attachments(keeper).size(), 6u);
}

TEST_F(AgentModulesTest, AModuleInheritedThroughAClassIsAttached) {
    auto* lamp = new PropertySet();
    HandleObjectInfoTable::CreateForObject(lamp, TypeDescriptionOf<PropertySet>(), true, Symbol("class_lamp.prop"));
    lamp->AddParent(Module("module_camera.prop"), true, true, false, false);
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = scene->AddAgentInfo("lamp", Handle<PropertySet>());
    ASSERT_NE(info, nullptr);
    info->mAgentSceneProps.AddParent(Handle<PropertySet>(String("class_lamp.prop")), true, true, false, false);
    scene->Open();
    EXPECT_EQ(Attachments(Agent::FindAgent(Symbol("lamp"))), (std::vector<std::string>{"Camera"}));
}

TEST_F(AgentModulesTest, SoundInterfaceModulesNameTheirAgentInTheScene) {
    Scene* scene = MakeScene("hill");
    AddRecord(scene, "ears", {"module_sound_listener_interface.prop"});
    AddRecord(scene, "band", {"module_sound_music_interface.prop", "module_sound_reverb_interface.prop"});
    AddRecord(scene, "second ears", {"module_sound_listener_interface.prop"});
    scene->Open();
    // Records are set up in file order: the later listener overwrites the slot.
    EXPECT_EQ(scene->mSoundAgentNames[Scene::eSoundAgentListener], Symbol("second ears"));
    EXPECT_EQ(scene->mSoundAgentNames[Scene::eSoundAgentMusic], Symbol("band"));
    EXPECT_EQ(scene->mSoundAgentNames[Scene::eSoundAgentReverb], Symbol("band"));
    EXPECT_TRUE(scene->mSoundAgentNames[Scene::eSoundAgentAmbience].IsEmpty());
}

TEST_F(AgentModulesTest, TheSceneAgentsKeysDriveItsScene) {
    PropertySet* sceneModule = ModuleSet("module_scene.prop");
    ASSERT_NE(sceneModule, nullptr);
    sceneModule->SetKeyValue<float>(Symbol("Scene Time Scale"), 1.0f, true);
    sceneModule->SetKeyValue<float>(Symbol("FX Tonemap Intensity"), 1.0f, true);
    sceneModule->SetKeyValue<float>(Symbol("Scene Audio: Music"), 0.5f, true);
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* own = AddRecord(scene, "hill", {"module_scene.prop"});
    ASSERT_NE(own, nullptr);
    own->mAgentSceneProps.SetKeyValue<float>(Symbol("Scene Time Scale"), 0.5f, true);
    // Another agent inheriting the scene module gets no listener: only the scene's own agent drives it.
    AddRecord(scene, "visitor", {"module_scene.prop"});
    scene->Open();

    Agent* sceneAgent = Agent::FindAgent(Symbol("hill"));
    ASSERT_NE(sceneAgent, nullptr);
    EXPECT_EQ(Attachments(sceneAgent), (std::vector<std::string>{"ScenePropertyListener"}));
    EXPECT_TRUE(Attachments(Agent::FindAgent(Symbol("visitor"))).empty());
    EXPECT_FLOAT_EQ(scene->mTimeScale, 0.5f) << "the record's value is pushed when the listener is made";
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.5f);

    // Changes through the agent's own set reach the scene at the flush.
    PropertySet* props = sceneAgent->GetAgentProps();
    const struct {
        const char* mKey;
        float mValue;
    } changes[] = {{"FX Tonemap Intensity", -2.0f}, {"FX Tonemap White Point", 0.0f}, {"Scene Audio: Music", -1.0f},
                   {"Scene Time Scale", 2.0f}};
    for (const auto& change : changes) props->SetKeyValue<float>(Symbol(change.mKey), change.mValue, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(scene->mSettings.mFXTonemapIntensity, 0.0f);
    EXPECT_EQ(scene->mSettings.mFXTonemapWhitePoint, 0.000001f);
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(scene->mTimeScale, 2.0f);
    // The values landed in the runtime set, not in the record or the module.
    float stored = 0.0f;
    EXPECT_TRUE(sceneAgent->GetRuntimeProps()->GetKeyValue(Symbol("Scene Time Scale"), stored, PropertySet::eOwnKeysOnly));
    EXPECT_FLOAT_EQ(stored, 2.0f);
}

TEST_F(AgentModulesTest, AClosedScenesHooksAreGoneFromTheSharedSets) {
    Scene* scene = MakeScene("hill");
    AddRecord(scene, "hill", {"module_scene.prop"});
    scene->Open();
    Agent* sceneAgent = Agent::FindAgent(Symbol("hill"));
    ASSERT_NE(sceneAgent, nullptr);
    PropertySet* props = sceneAgent->GetAgentProps();
    EXPECT_GT(props->GetNumKeyCallbackEntries(), 90);
    scene->Close();
    EXPECT_EQ(props->GetNumKeyCallbackEntries(), 0);
    // A later change of the module's keys calls into no closed scene.
    ModuleSet("module_scene.prop")->SetKeyValue<float>(Symbol("Scene Time Scale"), 3.0f, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(scene->mTimeScale, 1.0f);
}

TEST_F(AgentModulesTest, TheStartRotationKeyIsSpelledAsScenesStoreIt) {
    EXPECT_EQ(AgentSceneKeys::StartRotation(), Symbol("Scene: Start Quaterion"));
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = AddRecord(scene, "turned", {});
    const Quaternion half(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    info->mAgentSceneProps.SetKeyValue<Quaternion>(Symbol("Scene: Start Quaterion"), half, true);
    scene->Open();
    Agent* agent = Agent::FindAgent(Symbol("turned"));
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->GetNode()->mLocalTransform.mRot.Equals(half));
    EXPECT_EQ(agent->mhAgentProps.GetObjectName(), Symbol("\"turned:turned\" Agent Properties"));
    EXPECT_EQ(agent->mhRuntimeProps.GetObjectName(), Symbol("\"turned:hill\" Runtime Properties"));
}

} // namespace
