/*
 * Opens scenes whose agent records inherit module property sets and checks which modules end up on
 * the agents, how their keys drive camera, scene, path, text and sound state, and that the hooks
 * go away again. AgentModulesTest keeps the module files as in-memory sets in the handle table; a
 * test adds records, calls Open and then looks the agents up by name. Key changes made later reach
 * their targets when PropertySet::FlushPendingCallbacks runs. ModuleDefaultsTest works on a real
 * folder instead, where Agent::CreateModuleProps writes the default files or completes existing
 * ones.
 */
#include "WalkBoxesTestSupport.h"
#include "animation/SkeletonTestSupport.h"

#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/WalkAnimator.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/ScenePropertyListener.h"
#include "GameEngine/scene/ScenePropertyKeys.h"
#include "GameEngine/sound/SoundModules.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "GameEngine/text/RenderObject_Text2.h"
#include "resource/TestFolder.h"
#include "support/HandleTableSupport.h"

#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceSystem.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

// Module files as in-memory sets under their names, bound the way engine start-up binds them; scenes whose
// records inherit them.
class AgentModulesTest : public MetaTest {
protected:
    // The handle table has to exist before sets can be registered in it, and the sets have to be
    // registered under their file names before LoadModuleSets binds them. The music volume is
    // global to the engine, so it is saved here and put back in TearDown.
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
            // The set is handed to the handle table under its file name; the fixture keeps no
            // pointer, and the table's objects are deleted in TearDown.
            auto* set = new PropertySet();
            HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true,
                                                   Symbol(AgentModules::GetModuleFileName(file)));
        }
        AgentModules::LoadModuleSets();
        mSavedMusic = GameEngine::GetSceneAudioMusicVolume();
    }
    // Scenes go first, since their agents hold hooks on the shared sets. Once they are gone the
    // agent list must be empty, which catches a test that leaks an agent. The bound module handles
    // are cleared before the table and the sets behind them are deleted.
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
    // Gives the set behind a module file, so that a test can put keys on it; every record that
    // inherits the file sees them.
    static PropertySet* ModuleSet(const char* file) { return PropertySet::LoadedSet(Module(file)); }

    // The fixture owns the scene, and the returned pointer is good until mScenes is cleared. The
    // scene is not opened here, because records have to be added before Open creates agents from
    // them.
    Scene* MakeScene(const char* name) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* scene = mScenes.back().get();
        scene->mName = name;
        return scene;
    }

    // A record whose set inherits the given module files.
    static Scene::AgentInfo* AddRecord(Scene* scene, const char* name, std::vector<const char*> modules) {
        // The record starts with an empty set handle, so its own properties inherit nothing but
        // the modules added below. A null result means that the scene refused the record.
        Scene::AgentInfo* info = scene->AddAgentInfo(name, Handle<PropertySet>());
        if (!info) return nullptr;
        for (const char* file : modules) info->mAgentSceneProps.AddParent(Module(file), true, true, false, false);
        return info;
    }

    // Walks the agent node's data list and returns the type names in list order, so comparing the
    // result checks both what was attached and in which order. It also expects each piece of data
    // to be stored under the empty name, which is the name the tests use to find a module again.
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
    // An index outside the table is answered rather than refused: the count itself, one past the
    // last file, gives the empty text, and -1 gives an empty handle.
    EXPECT_STREQ(AgentModules::GetModuleFileName(AgentModules::kModuleFileCount), "");
    EXPECT_TRUE(AgentModules::GetModuleSet(-1).IsEmpty());
    // The two lip-sync steps test one file; the cursor's file is tested by none.
    const AgentModules::Step* steps = AgentModules::GetSteps();
    EXPECT_STREQ(AgentModules::GetModuleFileName(steps[0].mFile), "module_scene.prop");
    EXPECT_EQ(steps[17].mFile, steps[18].mFile);
    for (int32_t i = 0; i < AgentModules::kStepCount; ++i)
        EXPECT_STRNE(AgentModules::GetModuleFileName(steps[i].mFile), "module_cursor.prop");
    // Clearing empties the bound handles but leaves the sets in the handle table, so loading them
    // again can find them by name.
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
    // The dialog file adds no entry, and the other three come out as camera, rollover, walk
    // animator although the record names the walk animator first and the camera last.
    EXPECT_EQ(Attachments(keeper), (std::vector<std::string>{"Camera", "Rollover", "WalkAnimator"}));
    EXPECT_EQ(keeper->GetNode()->FindObjData<Camera>(Symbol())->mpAgent.Get(), keeper);
    EXPECT_EQ(keeper->GetNode()->FindObjData<WalkAnimator>(Symbol())->mpAgent.Get(), keeper);
    EXPECT_TRUE(Attachments(Agent::FindAgent(Symbol("plain"))).empty());
    // Attaching again attaches a second of every kind.
    Agent::AttachModules(keeper);
    // The walk does not look for modules that are already there: the three from Open and three
    // more make six.
    EXPECT_EQ(Attachments(keeper).size(), 6u);
}

TEST_F(AgentModulesTest, AModuleInheritedThroughAClassIsAttached) {
    auto* lamp = new PropertySet();
    HandleObjectInfoTable::CreateForObject(lamp, TypeDescriptionOf<PropertySet>(), true, Symbol("class_lamp.prop"));
    // The record will inherit only the class, and the class inherits the camera file, so the
    // module is two steps away from the agent. The test fails if only direct parents are looked
    // at.
    lamp->AddParent(Module("module_camera.prop"), true, true, false, false);
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = scene->AddAgentInfo("lamp", Handle<PropertySet>());
    ASSERT_NE(info, nullptr);
    info->mAgentSceneProps.AddParent(Handle<PropertySet>(String("class_lamp.prop")), true, true, false, false);
    scene->Open();
    EXPECT_EQ(Attachments(Agent::FindAgent(Symbol("lamp"))), (std::vector<std::string>{"Camera"}));
}

// "Skeleton File" is found wherever the agent's chains carry it: on its own record, or on a class above it.
TEST_F(AgentModulesTest, AnAgentInheritingTheSkeletonModuleGetsTheSkeletonItsChainsName) {
    // The test owns the skeleton: its record lets go of it once the scene is gone.
    auto skeleton =
        std::make_unique<Skeleton>(SkeletonOfNames({Symbol("root"), Symbol("arm"), Symbol("hand")}, {-1, 0, 1}));
    // Registering the skeleton lets the handle below find it by name, but the unique_ptr still
    // owns it, so the table must not be left pointing at it when its objects are deleted.
    HandleObjectInfoTable::CreateForObject(skeleton.get(), TypeDescriptionOf<Skeleton>(), true, Symbol("bearer.skl"));
    const Handle<Skeleton> bones(String("bearer.skl"));
    auto* person = new PropertySet();
    HandleObjectInfoTable::CreateForObject(person, TypeDescriptionOf<PropertySet>(), true, Symbol("class_person.prop"));
    person->SetKeyValue<Handle<Skeleton>>(Symbol("Skeleton File"), bones, true);
    const Handle<PropertySet> personClass(String("class_person.prop"));

    struct Case {
        const char* name;
        bool module;      // the record inherits "module_skeleton.prop"
        bool classParent; // the record inherits the class carrying the key
        bool ownKey;      // the record carries the key itself
        int32_t bones;    // of the instance; -1 for none
    };
    // The first two rows differ only in where the key sits. The third has the module but no
    // skeleton named anywhere, and the fourth has the name but not the module; neither gets an
    // instance, so both parts are needed.
    const Case cases[] = {
        {"class", true, true, false, 3},
        {"own", true, false, true, 3},
        {"nameless", true, false, false, -1},
        {"moduleless", false, true, false, -1},
    };
    Scene* scene = MakeScene("hill");
    for (const Case& c : cases) {
        Scene::AgentInfo* info = AddRecord(scene, c.name, c.module ? std::vector<const char*>{"module_skeleton.prop"}
                                                                   : std::vector<const char*>{});
        ASSERT_NE(info, nullptr);
        if (c.classParent) info->mAgentSceneProps.AddParent(personClass, true, true, false, false);
        if (c.ownKey) info->mAgentSceneProps.SetKeyValue<Handle<Skeleton>>(Symbol("Skeleton File"), bones, true);
    }
    scene->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent* agent = Agent::FindAgent(Symbol(c.name));
        ASSERT_NE(agent, nullptr);
        SkeletonInstance* instance = FindSkeletonInstance(agent);
        // A count of -1 in the table means that no instance is expected, so the checks that read
        // it are passed over.
        if (c.bones < 0) {
            EXPECT_EQ(instance, nullptr);
            continue;
        }
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->mpAgent, agent);
        EXPECT_EQ(instance->GetBoneCount(), c.bones);
    }
    // The scene and its agents go first because their instances were built from this skeleton.
    // Emptying the record's object pointer then keeps TearDown from deleting a skeleton that the
    // unique_ptr has already freed by that time.
    Scene::RemoveAllScenes();
    mScenes.clear();
    bones.GetHandleObjectInfo()->mpObject.store(nullptr);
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
    // No record inherits an ambience module, so that slot keeps its empty name.
    EXPECT_TRUE(scene->mSoundAgentNames[Scene::eSoundAgentAmbience].IsEmpty());
}

TEST_F(AgentModulesTest, TheSceneAgentsKeysDriveItsScene) {
    PropertySet* sceneModule = ModuleSet("module_scene.prop");
    ASSERT_NE(sceneModule, nullptr);
    // These values sit on the shared module set. The scene's own record overrides the time scale
    // with 0.5 further down, while the music volume of 0.5 has no override and comes through from
    // the module.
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
    // Each row holds a value outside the usual range or a plain change. The tonemap intensity of
    // -2 is raised to 0, the white point of 0 is raised to 0.000001, the music volume of -1 is not
    // taken and stays at 0.5, and the time scale of 2 is stored as it is.
    const struct {
        const char* mKey;
        float mValue;
    } changes[] = {{"FX Tonemap Intensity", -2.0f}, {"FX Tonemap White Point", 0.0f}, {"Scene Audio: Music", -1.0f},
                   {"Scene Time Scale", 2.0f}};
    for (const auto& change : changes) props->SetKeyValue<float>(Symbol(change.mKey), change.mValue, true);
    // Setting a key does not call the listeners at once; the flush does. The scene is read only
    // after it, as it could still show the old values before.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(scene->mSettings.mFXTonemapIntensity, 0.0f);
    EXPECT_EQ(scene->mSettings.mFXTonemapWhitePoint, 0.000001f);
    EXPECT_FLOAT_EQ(GameEngine::GetSceneAudioMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(scene->mTimeScale, 2.0f);
    // The values landed in the runtime set, not in the record or the module.
    float stored = 0.0f;
    // Looking at own keys only is what makes this a check of the runtime set: a lookup through the
    // parents could find the time scale in the record or the module instead.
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
    // A lower bound rather than an exact count, so that adding a scene key does not break the
    // test. What matters is that there are many hooks to remove before Close brings the count to
    // 0.
    EXPECT_GT(props->GetNumKeyCallbackEntries(), 90);
    scene->Close();
    EXPECT_EQ(props->GetNumKeyCallbackEntries(), 0);
    // A later change of the module's keys calls into no closed scene.
    ModuleSet("module_scene.prop")->SetKeyValue<float>(Symbol("Scene Time Scale"), 3.0f, true);
    PropertySet::FlushPendingCallbacks();
    // The module now holds 3, but the scene keeps 1. A hook left behind would have carried the 3
    // into it during the flush.
    EXPECT_FLOAT_EQ(scene->mTimeScale, 1.0f);
}

TEST_F(AgentModulesTest, TheStartRotationKeyIsSpelledAsScenesStoreIt) {
    // The spelling "Quaterion" is part of the stored data. Correcting it in the key would make the
    // rotation in existing scenes impossible to find.
    EXPECT_EQ(AgentSceneKeys::StartRotation(), Symbol("Scene: Start Quaterion"));
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = AddRecord(scene, "turned", {});
    const Quaternion half(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    info->mAgentSceneProps.SetKeyValue<Quaternion>(Symbol("Scene: Start Quaterion"), half, true);
    scene->Open();
    Agent* agent = Agent::FindAgent(Symbol("turned"));
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->GetNode()->mLocalXform.mRot.Equals(half));
    EXPECT_EQ(agent->mhAgentProps.GetObjectName(), Symbol("\"turned:turned\" Agent Properties"));
    // The runtime set is named after the agent and its scene, "turned:hill", while the agent set
    // repeats the agent's name.
    EXPECT_EQ(agent->mhRuntimeProps.GetObjectName(), Symbol("\"turned:hill\" Runtime Properties"));
}

TEST_F(AgentModulesTest, ACameraAgentFollowsItsKeysAndIsPushedOnTheScenesLayer) {
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = AddRecord(scene, "cam", {"module_camera.prop"});
    ASSERT_NE(info, nullptr);
    // Both keys are on the record before Open, so the camera has to pick up its starting values
    // when it is attached and not wait for a change.
    info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Camera Push"), true, true);
    info->mAgentSceneProps.SetKeyValue<float>(Symbol("Clip Plane - Far"), 250.0f, true);
    AddRecord(scene, "unpushed", {"module_camera.prop"});
    scene->Open();

    Camera* camera = Camera::GetAgentCamera(Agent::FindAgent(Symbol("cam")));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), camera) << "pushed by its record's key when attached";
    EXPECT_TRUE(camera->IsActive());
    EXPECT_FLOAT_EQ(camera->mFarClip, 250.0f);
    Camera* other = Camera::GetAgentCamera(Agent::FindAgent(Symbol("unpushed")));
    ASSERT_NE(other, nullptr);
    // Having the camera module is not enough to be active: without the push key the camera exists
    // but stays off the scene's layer.
    EXPECT_FALSE(other->IsActive());

    // Later changes of the agent's keys reach the camera.
    Agent::FindAgent(Symbol("cam"))->GetAgentProps()->SetKeyValue<float>(Symbol("Clip Plane - Far"), 90.0f, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(camera->mFarClip, 90.0f);
    Agent::FindAgent(Symbol("cam"))->GetAgentProps()->SetKeyValue<bool>(Symbol("Camera Push"), false, true);
    PropertySet::FlushPendingCallbacks();
    // Taking the push back removes the only camera that was on the layer. The scene does not fall
    // back to "unpushed", which was never pushed, and is left without an active camera.
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
}

TEST_F(AgentModulesTest, TheActiveCameraKeyChoosesALayersCamera) {
    Scene* scene = MakeScene("hill");
    AddRecord(scene, "hill", {"module_scene.prop"});
    for (const char* name : {"cam_a", "cam_b"}) {
        Scene::AgentInfo* info = AddRecord(scene, name, {"module_camera.prop"});
        ASSERT_NE(info, nullptr);
        info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Camera Push"), true, true);
    }
    scene->Open();
    Camera* a = Camera::GetAgentCamera(Agent::FindAgent(Symbol("cam_a")));
    Camera* b = Camera::GetAgentCamera(Agent::FindAgent(Symbol("cam_b")));
    ASSERT_TRUE(a && b);
    // Records are set up in the order they were added, so cam_a is pushed first and cam_b lands
    // above it.
    ASSERT_EQ(scene->GetActiveCamera(), b) << "the later push is on top";

    PropertySet* sceneProps = Agent::FindAgent(Symbol("hill"))->GetAgentProps();
    // The value reads as "layer:agent", and the layer here carries the scene's name. The rows run
    // on one scene and build on each other: "cam_b" and "hill:" change nothing, so cam_a from the
    // first row is still active. A known layer with an unknown agent, "hill:nobody", leaves no
    // camera active.
    const struct {
        const char* mValue;
        Camera* mActive;
    } cases[] = {
        {"hill:cam_a", a},
        {"cam_b", a},     // no layer is named cam_b
        {"hill:", a},     // the bottom layer keeps its camera without an agent name
        {"hill:cam_b", b},
        {"hill:nobody", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mValue);
        sceneProps->SetKeyValue<String>(Symbol("Active Camera"), String(c.mValue), true);
        PropertySet::FlushPendingCallbacks();
        // The setting keeps the text exactly as it was given, even when it names no camera.
        EXPECT_EQ(scene->mSettings.mActiveCamera, c.mValue);
        EXPECT_EQ(scene->GetActiveCamera(), c.mActive);
        EXPECT_EQ(a->IsActive(), c.mActive == a);
    }
}

TEST_F(AgentModulesTest, TheActiveCamerasColourKeysDriveTheScenesColourOverride) {
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = AddRecord(scene, "cam", {"module_camera.prop"});
    ASSERT_NE(info, nullptr);
    // The colour values are on the record but the camera is not pushed, so they have to wait on
    // the camera until it becomes active. This separates storing a value from handing it to the
    // scene.
    info->mAgentSceneProps.SetKeyValue<bool>(Symbol("FX Color Enabled"), true, true);
    info->mAgentSceneProps.SetKeyValue<float>(Symbol("FX Color Opacity"), 0.25f, true);
    info->mAgentSceneProps.SetKeyValue<Color>(Symbol("FX Color Tint"), Color(0.0f, 1.0f, 0.0f, 1.0f), true);
    scene->Open();
    // Not pushed yet: the scene's own colour settings hold.
    EXPECT_FALSE(scene->IsColorFxEnabled());

    PropertySet* props = Agent::FindAgent(Symbol("cam"))->GetAgentProps();
    props->SetKeyValue<bool>(Symbol("Camera Push"), true, true);
    PropertySet::FlushPendingCallbacks();
    ASSERT_NE(scene->GetActiveCamera(), nullptr);
    EXPECT_TRUE(scene->IsColorFxEnabled()) << "the camera hands its values over when it becomes active";
    EXPECT_FLOAT_EQ(scene->GetFXColorOpacity(), 0.25f);
    EXPECT_TRUE(scene->GetFXColorTint().Equals(Color(0.0f, 1.0f, 0.0f, 1.0f)));

    // While active, each change is forwarded.
    props->SetKeyValue<float>(Symbol("FX Color Opacity"), 0.75f, true);
    props->SetKeyValue<Color>(Symbol("FX Color Tint"), Color(0.0f, 0.0f, 1.0f, 1.0f), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(scene->GetFXColorOpacity(), 0.75f);
    EXPECT_TRUE(scene->GetFXColorTint().Equals(Color(0.0f, 0.0f, 1.0f, 1.0f)));
    // Switching the key off on the active camera switches the scene's override off as well,
    // although the camera stays pushed.
    props->SetKeyValue<bool>(Symbol("FX Color Enabled"), false, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(scene->IsColorFxEnabled());
}

TEST_F(AgentModulesTest, PathSettingsFollowTheKeysInheritedThroughAParentsParent) {
    // The fixture's module sets start empty, so the default path values are added before the scene
    // opens; the agents read their starting values from here through the classes.
    PathTo::AddModuleDefaults(*ModuleSet("module_path_to.prop"));
    // The module set two classes up: agent record -> walker class -> person class -> module set.
    for (const char* name : {"class_person.prop", "class_walker.prop"})
        HandleObjectInfoTable::CreateForObject(new PropertySet(), TypeDescriptionOf<PropertySet>(), true, Symbol(name));
    PropertySet::LoadedSet(Handle<PropertySet>(String("class_person.prop")))
        ->AddParent(Module("module_path_to.prop"), true, true, false, false);
    PropertySet::LoadedSet(Handle<PropertySet>(String("class_walker.prop")))
        ->AddParent(Handle<PropertySet>(String("class_person.prop")), true, true, false, false);
    Scene* scene = MakeScene("hill");
    Scene::AgentInfo* info = scene->AddAgentInfo("walker", Handle<PropertySet>());
    ASSERT_NE(info, nullptr);
    info->mAgentSceneProps.AddParent(Handle<PropertySet>(String("class_walker.prop")), true, true, false, false);
    // A walker whose record holds two of the keys itself, one of them of another type.
    Scene::AgentInfo* strider = scene->AddAgentInfo("strider", Handle<PropertySet>());
    ASSERT_NE(strider, nullptr);
    strider->mAgentSceneProps.AddParent(Handle<PropertySet>(String("class_walker.prop")), true, true, false, false);
    // The length has the type the module expects and replaces the module's 1000. The radius is
    // stored as an integer, and it hides the module's 0.5 because a record's own key is found
    // before an inherited one.
    strider->mAgentSceneProps.SetKeyValue<float>(PathTo::MaxPathLengthKey(), 40.0f, true);
    strider->mAgentSceneProps.SetKeyValue<int32_t>(PathTo::WalkRadiusKey(), 3, true);
    AddRecord(scene, "bystander", {});
    scene->Open();

    // The record's own values are taken over the module's; a value of another type is not taken at all.
    PathTo* striding = PathTo::Find(Agent::FindAgent(Symbol("strider")));
    ASSERT_NE(striding, nullptr);
    EXPECT_FLOAT_EQ(striding->mMaxPathLength, 40.0f);
    // The integer is neither converted to 3 nor skipped in favour of the inherited 0.5, so the
    // field keeps its starting value of 0. The comparison is exact because a tolerance would also
    // accept the tiny number that the raw bits of 3 give.
    EXPECT_EQ(striding->mRadius, 0.0f); // exactly: the int 3 read as a float is a denormal near 0
    EXPECT_TRUE(striding->mUseDir.Equals(Vector3(0.0f, 0.0f, 1.0f)));

    Agent* walker = Agent::FindAgent(Symbol("walker"));
    ASSERT_NE(walker, nullptr);
    PathTo* path = PathTo::Find(walker);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->mpAgent.Get(), walker);
    EXPECT_TRUE(path->mEnablePathing);
    EXPECT_FLOAT_EQ(path->mDistanceTraveled, 0.0f);
    EXPECT_FLOAT_EQ(path->mMaxPathLength, 1000.0f);
    EXPECT_FLOAT_EQ(path->mRadius, 0.5f);
    EXPECT_TRUE(path->mUseDir.Equals(Vector3(0.0f, 0.0f, 1.0f)));
    // Without the module in its chain an agent has no path object, and Find answers null rather
    // than making one.
    EXPECT_EQ(PathTo::Find(Agent::FindAgent(Symbol("bystander"))), nullptr);

    // Every bound key reaches its field; the key carried by the set only reaches none.
    PropertySet* props = walker->GetAgentProps();
    // Each new value differs from the one checked above, so a key bound to the wrong field or not
    // bound at all shows up. EnablePathToKey is written along with the rest although no field
    // follows it.
    props->SetKeyValue<bool>(PathTo::EnablePathingKey(), false, true);
    props->SetKeyValue<float>(PathTo::DistanceTraveledKey(), 12.5f, true);
    props->SetKeyValue<float>(PathTo::MaxPathLengthKey(), 40.0f, true);
    props->SetKeyValue<float>(PathTo::WalkRadiusKey(), 0.25f, true);
    props->SetKeyValue<Vector3>(PathTo::UseDirectionKey(), Vector3(1.0f, 0.0f, 0.0f), true);
    props->SetKeyValue<bool>(PathTo::EnablePathToKey(), false, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(path->mEnablePathing);
    EXPECT_FLOAT_EQ(path->mDistanceTraveled, 12.5f);
    EXPECT_FLOAT_EQ(path->mMaxPathLength, 40.0f);
    EXPECT_FLOAT_EQ(path->mRadius, 0.25f);
    EXPECT_TRUE(path->mUseDir.Equals(Vector3(1.0f, 0.0f, 0.0f)));

    // A value of another type reaches no field.
    props->SetKeyValue<int32_t>(PathTo::WalkRadiusKey(), 3, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_FLOAT_EQ(path->mRadius, 0.25f);

    // A copy carries the values but listens to nothing; the module's callbacks leave with the module.
    PathTo copy(*path);
    EXPECT_FLOAT_EQ(copy.mMaxPathLength, 40.0f);
    // Counted before the removal so that the two numbers can be compared. The check at the end
    // asks for fewer entries and not for zero, as the agent's set may carry hooks that do not
    // belong to the path module.
    const int32_t entries = props->GetNumKeyCallbackEntries();
    // From here on only the copy is read; path is not used again after its removal from the node.
    EXPECT_TRUE(walker->GetNode()->RemoveObjData(path));
    props->SetKeyValue<float>(PathTo::MaxPathLengthKey(), 7.0f, true);
    PropertySet::FlushPendingCallbacks();
    // The key was set to 7 after the module went, and the copy still holds 40.
    EXPECT_FLOAT_EQ(copy.mMaxPathLength, 40.0f);
    EXPECT_LT(props->GetNumKeyCallbackEntries(), entries);
}

TEST_F(AgentModulesTest, ThePathModuleAttachesAfterTheMeshAndBeforeTheNavigationCamera) {
    const AgentModules::Step* steps = AgentModules::GetSteps();
    // Gives the position of a module's step in the table, or -1 when no step has that name. The
    // position is also the order of attachment, so comparing two positions compares when their
    // modules attach.
    auto stepOf = [&](const char* module) {
        for (int32_t i = 0; i < AgentModules::kStepCount; ++i)
            if (std::string(steps[i].mModule) == module) return i;
        return -1;
    };
    const int32_t path = stepOf("PathTo");
    // The name has to be found before its position is used: the last check reads steps[path], and
    // -1 would index before the table.
    ASSERT_GE(path, 0);
    for (const char* before : {"Camera", "Selectable", "SkeletonInstance", "RenderObject_Mesh"})
        EXPECT_LT(stepOf(before), path) << before;
    // The navigation camera's step must come directly after the path's, so a step inserted between
    // the two fails here.
    EXPECT_EQ(stepOf("NavCam"), path + 1);
    EXPECT_STREQ(AgentModules::GetModuleFileName(steps[path].mFile), "module_path_to.prop");

    Scene* scene = MakeScene("hill");
    AddRecord(scene, "keeper", {"module_walk_animator.prop", "module_rollover.prop", "module_path_to.prop",
                                "module_camera.prop"});
    scene->Open();
    // The record names the path file third, yet the object lands second, between camera and
    // rollover, as the table has it.
    EXPECT_EQ(Attachments(Agent::FindAgent(Symbol("keeper"))),
              (std::vector<std::string>{"Camera", "PathTo", "Rollover", "WalkAnimator"}));
}

TEST_F(AgentModulesTest, SetsWithoutAHandleAttachNothing) {
    // Named sets that are module files without a module of their own.
    for (const AgentModules::ModuleSetName name :
         {AgentModules::eSceneDof, AgentModules::eSceneBrush, AgentModules::eContextMenuModule,
          AgentModules::eDialogChoiceModule, AgentModules::eProjectGeneral}) {
        // These five sets are registered under their names here, so the record can inherit real
        // sets and the empty result is not caused by handles that find nothing.
        HandleObjectInfoTable::CreateForObject(new PropertySet(), TypeDescriptionOf<PropertySet>(), true,
                                               Symbol(AgentModules::GetModuleSetName(name)));
    }
    Scene* scene = MakeScene("hill");
    AddRecord(scene, "blurred", {"module_scene_dof.prop", "module_scene_brush.prop", "module_context_menu.prop",
                                 "module_dialog_choice.prop", "project_general.prop", "module_dialog.prop",
                                 "module_cursor.prop"});
    scene->Open();
    EXPECT_TRUE(Attachments(Agent::FindAgent(Symbol("blurred"))).empty());
}

// Steps filled by a subsystem attach from then on, in table order, and only while their file is bound; a step
// filled by an earlier step's attachment runs in the same walk, one emptied there does not.
std::vector<std::string> gModuleStepCalls;
// Finds a step by its module name, or gives null when the table has none. The tests use it to
// remember what a step held before they replace it.
const AgentModules::Step* FindModuleStep(const char* module) {
    const AgentModules::Step* steps = AgentModules::GetSteps();
    for (int32_t i = 0; i < AgentModules::kStepCount; ++i)
        if (std::string(steps[i].mModule) == module) return &steps[i];
    return nullptr;
}
void NoteMeshStep(Agent& agent, const Handle<PropertySet>&) {
    gModuleStepCalls.push_back("mesh " + std::string(agent.GetName().c_str()));
}
void NoteTextStep(Agent& agent, const Handle<PropertySet>&) {
    gModuleStepCalls.push_back("text " + std::string(agent.GetName().c_str()));
}
// Fills the mesh step in the middle of a walk. The mesh step comes later in the table, so this
// shows that a step's function is read when the walk reaches it and not collected beforehand.
void NoteLightStepFillingMesh(Agent& agent, const Handle<PropertySet>&) {
    gModuleStepCalls.push_back("light " + std::string(agent.GetName().c_str()));
    AgentModules::InstallAttach("RenderObject_Mesh", &NoteMeshStep);
}
// The opposite case: the text step may be filled when the walk starts and is empty by the time the
// walk gets there.
void NoteLightStepEmptyingText(Agent& agent, const Handle<PropertySet>&) {
    gModuleStepCalls.push_back("light " + std::string(agent.GetName().c_str()));
    AgentModules::InstallAttach("RenderObject_Text", nullptr);
}

TEST_F(AgentModulesTest, FilledStepsAttachInOrderWhileTheirFileIsBound) {
    struct Saved {
        const char* module;
        AgentModules::Attach attach;
    };
    // The step table is shared by the whole process, so whatever these three steps held is kept
    // and installed again at the end; otherwise later tests would attach through the functions of
    // this one.
    const Saved saved[] = {{"LightInstance", FindModuleStep("LightInstance")->mAttach},
                           {"RenderObject_Mesh", FindModuleStep("RenderObject_Mesh")->mAttach},
                           {"RenderObject_Text", FindModuleStep("RenderObject_Text")->mAttach}};
    for (const Saved& step : saved) AgentModules::InstallAttach(step.module, nullptr);
    gModuleStepCalls.clear();

    Scene* scene = MakeScene("hill");
    // Listed as text, renderable, light, which is the reverse of the order in which the steps are
    // expected to run. The second agent has the text file alone and shows that a filled step is
    // passed over when its file is not inherited.
    AddRecord(scene, "lamp", {"module_text.prop", "module_renderable.prop", "module_light.prop"});
    AddRecord(scene, "sign", {"module_text.prop"});
    scene->Open();
    Agent* lamp = Agent::FindAgent(Symbol("lamp"));
    Agent* sign = Agent::FindAgent(Symbol("sign"));
    ASSERT_TRUE(lamp && sign);
    // The scene was opened with the three steps empty, so both agents exist without any call
    // having been noted. Later walks are started by hand through AttachModules.
    EXPECT_TRUE(gModuleStepCalls.empty()) << "no step was filled";

    struct Case {
        const char* name;
        AgentModules::Attach light, mesh, text;
        bool unbind;
        std::vector<std::string> lamp, sign;
    };
    // In the third row the light step fills the mesh step, so "mesh lamp" appears although the row
    // leaves that step empty. In the fourth row lamp's walk empties the text step, and it stays
    // empty for sign, whose list is therefore empty too. In the last row the steps are filled but
    // the files are unbound, so nothing runs.
    const Case cases[] = {
        {"one filled step", nullptr, nullptr, &NoteTextStep, false, {"text lamp"}, {"text sign"}},
        {"steps in table order", nullptr, &NoteMeshStep, &NoteTextStep, false, {"mesh lamp", "text lamp"}, {"text sign"}},
        {"a later step filled by an earlier one runs", &NoteLightStepFillingMesh, nullptr, &NoteTextStep, false,
         {"light lamp", "mesh lamp", "text lamp"}, {"text sign"}},
        {"a later step emptied by an earlier one does not", &NoteLightStepEmptyingText, &NoteMeshStep, &NoteTextStep, false,
         {"light lamp", "mesh lamp"}, {}},
        {"files let go attach nothing", &NoteLightStepFillingMesh, &NoteMeshStep, &NoteTextStep, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three steps are set anew for each row, since the light functions change the table
        // and would otherwise carry their change into the next row.
        AgentModules::InstallAttach("LightInstance", c.light);
        AgentModules::InstallAttach("RenderObject_Mesh", c.mesh);
        AgentModules::InstallAttach("RenderObject_Text", c.text);
        if (c.unbind) AgentModules::ClearModuleSets();
        gModuleStepCalls.clear();
        Agent::AttachModules(lamp);
        EXPECT_EQ(gModuleStepCalls, c.lamp);
        gModuleStepCalls.clear();
        Agent::AttachModules(sign);
        EXPECT_EQ(gModuleStepCalls, c.sign);
        // Bound again before the next row or the checks after the loop, which depend on the files
        // being there.
        if (c.unbind) AgentModules::LoadModuleSets();
    }
    // Bound again, the steps attach again.
    AgentModules::InstallAttach("LightInstance", nullptr);
    AgentModules::InstallAttach("RenderObject_Mesh", nullptr);
    gModuleStepCalls.clear();
    Agent::AttachModules(sign);
    EXPECT_EQ(gModuleStepCalls, (std::vector<std::string>{"text sign"}));
    for (const Saved& step : saved) AgentModules::InstallAttach(step.module, step.attach);
}

TEST_F(AgentModulesTest, ThePathModuleDescribesItsFiveSettingsAndCopiesUnbound) {
    MetaClassDescription* type = TypeDescriptionOf<PathTo>();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mTypeName, "PathTo");
    // Names and types in the order in which the type description links them. The agent pointer is
    // not among them, so a description walk does not see it.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"mEnablePathing", "bool"}, {"mDistanceTraveled", "float"}, {"mMaxPathLength", "float"},
        {"mRadius", "float"},       {"mUseDir", "Vector3"}};
    std::vector<std::pair<std::string, std::string>> members;
    for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember)
        members.emplace_back(m->mName, m->mpType ? m->mpType->mTypeName : "");
    EXPECT_EQ(members, expected);

    // An object made through the type description has no agent and zeroed values. The defaults of
    // 0.5 and 1000 come from the module set and not from the constructor.
    auto* made = static_cast<PathTo*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mpAgent.Get(), nullptr);
    EXPECT_EQ(made->mRadius, 0.0f);
    EXPECT_TRUE(made->mUseDir.Equals(Vector3()));
    made->mRadius = 0.75f;
    // Raw storage with the size and alignment of the object, because CopyConstruct builds into
    // memory supplied by the caller.
    alignas(PathTo) unsigned char place[sizeof(PathTo)];
    auto* copy = static_cast<PathTo*>(type->CopyConstruct(place, made));
    ASSERT_EQ(copy, reinterpret_cast<PathTo*>(place));
    EXPECT_EQ(copy->mRadius, 0.75f);
    // The copy lives in the local buffer, so it is only destroyed; the object from New was
    // allocated and is deleted. Swapping the two calls would free stack memory or leak the
    // allocation.
    type->Destroy(copy);
    type->Delete(made);
}

TEST(AgentModuleNamesTest, TheFortyFourNamesKeepTheirOrderAndText) {
    ASSERT_EQ(AgentModules::eModuleSetNameCount, 44);
    // A sample from both ends and the middle of the list, enough to catch a name inserted or moved
    // between them. The last row uses the count itself as an index and gets the empty text.
    const struct {
        AgentModules::ModuleSetName mName;
        const char* mText;
    } cases[] = {
        {AgentModules::eModulesFolder, "Properties\\Modules\\"},
        {AgentModules::eProjectGeneral, "project_general.prop"},
        {AgentModules::eSceneModule, "module_scene.prop"},
        {AgentModules::eSceneLightEnv, "module_scene_lightenv.prop"},
        {AgentModules::eCameraModule, "module_camera.prop"},
        {AgentModules::eSoundSfxModule, "module_sound_sfx_interface.prop"},
        {AgentModules::eNavCamModule, "module_nav_cam.prop"},
        {AgentModules::ePathToModule, "module_path_to.prop"},
        {AgentModules::eDialogChoiceModule, "module_dialog_choice.prop"},
        {AgentModules::eLipSyncModule, "module_lipsync.prop"},
        {AgentModules::eLightProbeModule, "module_lightprobe.prop"},
        {AgentModules::eModuleSetNameCount, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AgentModules::GetModuleSetName(c.mName), c.mText);
    // Every bound file is one of the names, each named once.
    std::vector<std::string> seen;
    for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file) {
        const std::string name = AgentModules::GetModuleFileName(file);
        // Looked up before the name is added, so a count above zero means that an earlier file
        // already had it.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
        seen.push_back(name);
        bool known = false;
        // Looks through the whole list of names, because a file's number and its name's number
        // belong to different tables and need not agree. The list also holds entries that are not
        // bound files, such as the folder.
        for (int32_t i = 0; i < AgentModules::eModuleSetNameCount; ++i)
            known = known || AgentModules::GetModuleSetName(AgentModules::ModuleSetName(i)) == name.c_str();
        EXPECT_TRUE(known) << name;
    }
}

// The module-defaults pass over a real folder.
class ModuleDefaultsTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        ASSERT_TRUE(mFolder.Ok());
        // Builders load the sets they name as parents through handles.
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<ModuleDefaults>/"),
                                                                     String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
    }
    // The location reference is dropped before the resource system that it belongs to is shut
    // down.
    void TearDown() override {
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        MetaTest::TearDown();
    }
    // Reads a file straight from the folder by its path, without the location, so the checks see
    // what is really on disk. The caller owns the result, which is null when the file cannot be
    // loaded.
    std::unique_ptr<PropertySet> Stored(const char* name) {
        return std::unique_ptr<PropertySet>(PropertySet::LoadFromFile(String(mFolder.Join(name).c_str())));
    }
    void Store(const char* name, PropertySet& set) { ASSERT_TRUE(set.SaveToFile(String(mFolder.Join(name).c_str()))); }
    // A location made before the files were written beside it would not know them.
    void Rescan() {
        // Shutting the resource system down discards the old location along with its listing, and
        // FindOrCreate then has to build a new one. Without the shutdown it could return the
        // location that was made when the folder was empty.
        mLocation = nullptr;
        ResourceSystem::Shutdown();
        ASSERT_TRUE(ResourceSystem::Initialize());
        mLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<ModuleDefaults>/"),
                                                                     String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

TEST_F(ModuleDefaultsTest, AnEmptyFolderGetsEveryModulesFile) {
    ASSERT_TRUE(Agent::CreateModuleProps(mLocation.Get()));
    const auto null = Stored("module_null.prop");
    ASSERT_TRUE(null);
    // A module without defaults still gets its file, with no keys in it.
    EXPECT_EQ(null->GetNumKeys(false), 0);
    const auto path = Stored("module_path_to.prop");
    ASSERT_TRUE(path);
    // Five of the six keys have a field in PathTo; the sixth, EnablePathToKey, is carried by the
    // set only.
    EXPECT_EQ(path->GetNumKeys(false), 6);
    bool enabled = false, scriptEnabled = false;
    // The starting values differ from the expected ones, so a lookup that reports success without
    // writing is noticed. That is why the distance starts at -1 when 0 is expected.
    float length = 0.0f, radius = 0.0f, traveled = -1.0f;
    Vector3 direction;
    EXPECT_TRUE(path->GetKeyValue(PathTo::EnablePathToKey(), scriptEnabled, PropertySet::eOwnKeysOnly) && scriptEnabled);
    EXPECT_TRUE(path->GetKeyValue(PathTo::EnablePathingKey(), enabled, PropertySet::eOwnKeysOnly) && enabled);
    EXPECT_TRUE(path->GetKeyValue(PathTo::DistanceTraveledKey(), traveled, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(traveled, 0.0f);
    EXPECT_TRUE(path->GetKeyValue(PathTo::MaxPathLengthKey(), length, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(length, 1000.0f);
    EXPECT_TRUE(path->GetKeyValue(PathTo::WalkRadiusKey(), radius, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(radius, 0.5f);
    EXPECT_TRUE(path->GetKeyValue(PathTo::UseDirectionKey(), direction, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(direction.Equals(Vector3(0.0f, 0.0f, 1.0f)));
    const auto camera = Stored("module_camera.prop");
    ASSERT_TRUE(camera);
    EXPECT_GT(camera->GetNumKeys(false), 10);
    const auto soundData = Stored("module_sound_data.prop");
    ASSERT_TRUE(soundData) << "the sound-data defaults are one of the module files";
    float cutoff = 0.0f;
    // "Frequence" is how the key is spelled in the stored sets, and looking it up under another
    // spelling would find nothing.
    EXPECT_TRUE(soundData->GetKeyValue(Symbol("Sound Data: Low Pass Filter Cutoff Frequence"), cutoff,
                                       PropertySet::eOwnKeysOnly));
    EXPECT_EQ(cutoff, 22000.0f);
    // The two inverse-kinematics sets: the chain ends at "root", one bone long.
    for (const char* file : {"module_inversekinematics.prop", "module_inversekinematicsattach.prop"}) {
        const auto ik = Stored(file);
        ASSERT_TRUE(ik) << file;
        Symbol target;
        int32_t chain = 0;
        EXPECT_TRUE(ik->GetKeyValue(Symbol("Target Node"), target, PropertySet::eOwnKeysOnly)) << file;
        EXPECT_EQ(target, Symbol("root")) << file;
        EXPECT_TRUE(ik->GetKeyValue(Symbol("Chain Length"), chain, PropertySet::eOwnKeysOnly)) << file;
        EXPECT_EQ(chain, 1) << file;
    }
    Symbol attach;
    // Starts as true because the stored default is false; the check then proves that the value was
    // read.
    bool match = true;
    EXPECT_TRUE(Stored("module_inversekinematicsattach.prop")
                    ->GetKeyValue(Symbol("Attach Agent"), attach, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(attach, Symbol("default"));
    EXPECT_TRUE(Stored("module_inversekinematics.prop")->GetKeyValue(Symbol("Match Rotation"), match, PropertySet::eOwnKeysOnly));
    EXPECT_FALSE(match);
    // Nothing is left half-written beside the files.
    for (const std::string& name : mFolder.Entries()) EXPECT_NE(name.find(".prop"), std::string::npos) << name;
}

TEST_F(ModuleDefaultsTest, AFileAlreadyThereKeepsItsValuesAndGainsWhatItLacks) {
    // The file holds three keys to begin with: two from the module and one of the user's own. The
    // remaining four module keys are missing and have to be added.
    PropertySet existing;
    existing.SetKeyValue<float>(PathTo::WalkRadiusKey(), 2.0f, true);         // kept
    existing.SetKeyValue<int32_t>(PathTo::MaxPathLengthKey(), 5, true);       // another type: becomes a float
    existing.SetKeyValue<String>(Symbol("Walker Notes"), String("mine"), true); // not a module key: kept
    Store("module_path_to.prop", existing);
    Rescan();

    PropertySet defaults;
    PathTo::AddModuleDefaults(defaults);
    ASSERT_TRUE(LoadPropertySetFromLocation(mLocation.Get(), String("module_path_to.prop"), defaults));
    auto stored = Stored("module_path_to.prop");
    ASSERT_TRUE(stored);
    // The three keys that were there and the four that were missing make seven. The converted
    // length is replaced in place and does not count twice.
    EXPECT_EQ(stored->GetNumKeys(false), 7);
    float radius = 0.0f, length = 0.0f;
    EXPECT_TRUE(stored->GetKeyValue(PathTo::WalkRadiusKey(), radius, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(radius, 2.0f);
    // The lookup goes by type as well as name, so it would fail if the key still held the integer
    // 5.
    ASSERT_TRUE(stored->GetKeyValue(PathTo::MaxPathLengthKey(), length, PropertySet::eOwnKeysOnly))
        << "the key now holds a float";
    EXPECT_EQ(length, 5.0f) << "the stored number is kept through the conversion";
    String notes;
    EXPECT_TRUE(stored->GetKeyValue(Symbol("Walker Notes"), notes, PropertySet::eOwnKeysOnly));

    // A complete file is not written again.
    const std::string before = mFolder.Read("module_path_to.prop");
    // The file is given a time that no new write would produce, so a rewrite shows up even if it
    // puts back the same bytes. The pass still writes the other modules' files, which are missing
    // from the folder.
    std::filesystem::last_write_time(mFolder.Join("module_path_to.prop"), std::filesystem::file_time_type());
    ASSERT_TRUE(Agent::CreateModuleProps(mLocation.Get()));
    EXPECT_EQ(std::filesystem::last_write_time(mFolder.Join("module_path_to.prop")), std::filesystem::file_time_type());
    EXPECT_EQ(mFolder.Read("module_path_to.prop"), before);
}

TEST_F(ModuleDefaultsTest, UnreadableFilesAndMissingPlacesAreRefusedAndLeftAlone) {
    const std::string garbage = "not a property set at all";
    mFolder.Write("module_path_to.prop", garbage);
    mFolder.Write("module_null.prop", "");
    Rescan();
    PropertySet defaults;
    PathTo::AddModuleDefaults(defaults);
    // Counted before the refused loads, to show later that none of them put keys into the defaults
    // or took any out.
    const int32_t keys = defaults.GetNumKeys(false);
    // Two files that exist but cannot be read as a set, one with text and one empty, then a
    // missing location and an empty name. All four must be refused with a message on the console.
    const struct {
        ResourceConcreteLocation* mLocation;
        const char* mName;
    } cases[] = {
        {mLocation.Get(), "module_path_to.prop"},
        {mLocation.Get(), "module_null.prop"},
        {nullptr, "module_path_to.prop"},
        {mLocation.Get(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // A new recorder for each row, so the message of one refused load cannot stand in for the
        // next.
        ConsoleRecorder console("PropertySet");
        EXPECT_FALSE(LoadPropertySetFromLocation(c.mLocation, String(c.mName), defaults));
        EXPECT_FALSE(console.Lines().empty());
    }
    // A refused file keeps its bytes: the defaults are not written over content that could not be
    // read.
    EXPECT_EQ(mFolder.Read("module_path_to.prop"), garbage);
    EXPECT_EQ(mFolder.Read("module_null.prop"), "");
    EXPECT_EQ(defaults.GetNumKeys(false), keys) << "the defaults are never changed";
    // The pass goes on past a refused file and says it did not complete.
    EXPECT_FALSE(Agent::CreateModuleProps(mLocation.Get()));
    // The camera file was not there before, so its presence shows that the pass went on. The false
    // above is the result for the whole run and does not mean that nothing was written.
    EXPECT_TRUE(Stored("module_camera.prop"));
    EXPECT_FALSE(Agent::CreateModuleProps(nullptr));
}

TEST_F(AgentModulesTest, TextAgentsGetOneTextObjectBoundToTheirKeys) {
    Scene* scene = MakeScene("hill");
    // Put on the module set, so "label" gets it by inheritance. "plain" inherits the other text
    // module and has no part in it.
    ModuleSet("module_text.prop")->SetKeyValue<String>(Symbol("Text String"), String("Lantern Hill"), true);
    AddRecord(scene, "label", {"module_text.prop", "module_text2.prop"});
    AddRecord(scene, "plain", {"module_text2.prop"});
    scene->Open();
    Agent* label = Agent::FindAgent(Symbol("label"));
    ASSERT_NE(label, nullptr);
    RenderObject_Text* text = RenderObject_Text::GetAgentText(label);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->mpAgent.Get(), label);
    EXPECT_EQ(text->mName, label->mNameSymbol);
    // The object starts from the agent's values and follows their changes.
    EXPECT_EQ(text->GetDisplayText(), String("Lantern Hill"));
    // Both changes go through the agent's set and are seen after one flush: the text is replaced,
    // and clearing the visibility key takes the visible bit out of the render category.
    label->GetAgentProps()->SetKeyValue<String>(Symbol("Text String"), String("Crossroads"), true);
    label->GetAgentProps()->SetKeyValue<bool>(Symbol("Runtime: Visible"), false, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(text->GetDisplayText(), String("Crossroads"));
    EXPECT_EQ(text->mRenderCategory & RenderObjectInterface::eCategoryVisible, 0u);
    // Inheriting both modules gives both objects; a second pass finds them and adds none.
    Agent::AttachModules(label);
    std::vector<std::string> attached = Attachments(label);
    // Sorted because the test is about which objects are there and how many, and not about their
    // order. The second pass leaves two, unlike the camera and walk animator, which are attached
    // again each time.
    std::sort(attached.begin(), attached.end());
    EXPECT_EQ(attached, (std::vector<std::string>{"RenderObject_Text", "RenderObject_Text2"}));
    Agent* plain = Agent::FindAgent(Symbol("plain"));
    // The first kind of text object is not found on an agent that has only the second module, so
    // the two lookups do not answer for each other.
    EXPECT_EQ(RenderObject_Text::GetAgentText(plain), nullptr);
    RenderObject_Text2* rich = RenderObject_Text2::GetAgentText2(plain);
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->mName, plain->mNameSymbol);
}

TEST_F(ModuleDefaultsTest, TheTextAndDialogModulesWriteTheirKeys) {
    ASSERT_TRUE(Agent::CreateModuleProps(mLocation.Get()));
    const auto text = Stored("module_text.prop");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetNumKeys(false), 33 + 3);
    EnumHTextAlignmentType horizontal;
    EXPECT_TRUE(text->GetKeyValue(Symbol("Text Alignment Horizontal"), horizontal, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(horizontal.mVal, 2);
    const auto rich = Stored("module_text2.prop");
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->GetNumKeys(false), 36 + 3);
    const auto dialog = Stored("module_dialog.prop");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->GetNumKeys(false), 3);
    // The other modules leave the pass with more keys; the dialog set has three, and the name
    // among them starts as "default" rather than empty.
    String name;
    EXPECT_TRUE(dialog->GetKeyValue(Symbol("Dialog Name"), name, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(name, String("default"));
}

} // namespace

namespace {

// The sound modules' keys on the in-memory module sets, with values a test can tell from the defaults.
void AddSoundModuleKeys(PropertySet& sound3d, PropertySet& listener, PropertySet& reverb) {
    sound3d.SetKeyValue<float>(Symbol("Sound3d: Min distance"), 1.0f, true);
    sound3d.SetKeyValue<float>(Symbol("Sound3d: Max distance"), 12.0f, true);
    sound3d.SetKeyValue<bool>(Symbol("Sound3d: Loop"), true, true);
    listener.SetKeyValue<String>(Symbol("Sound Listener - Listener Agent"), String(), true);
    listener.SetKeyValue<String>(Symbol("Sound Listener - Player Origin"), String(), true);
    reverb.SetKeyValue<float>(Symbol("Sound Reverb - Intensity"), 1.0f, true);
}

} // namespace

TEST_F(AgentModulesTest, OnlyAnAgentInheritingTheSound3dSetGetsTheModuleWithItsKeys) {
    // The distances' own set alone does not make an agent play.
    auto* params = new PropertySet();
    // This set is made here and registered by name, so "stone" really inherits it and the missing
    // module is not caused by a handle that finds nothing.
    HandleObjectInfoTable::CreateForObject(params, TypeDescriptionOf<PropertySet>(), true,
                                           Symbol("module_sound_3d_params.prop"));
    AddSoundModuleKeys(*ModuleSet("module_sound_3d.prop"), *ModuleSet("module_sound_listener_interface.prop"),
                       *ModuleSet("module_sound_reverb_interface.prop"));
    Scene* scene = MakeScene("hill");
    AddRecord(scene, "lantern", {"module_sound_3d.prop"});
    AddRecord(scene, "stone", {"module_sound_3d_params.prop"});
    scene->Open();
    Agent* lantern = Agent::FindAgent(Symbol("lantern"));
    Agent* stone = Agent::FindAgent(Symbol("stone"));
    ASSERT_TRUE(lantern && stone);
    EXPECT_EQ(stone->GetNode()->FindObjData<Sound3dInstance>(Symbol()), nullptr);
    auto* sound = lantern->GetNode()->FindObjData<Sound3dInstance>(Symbol());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetAgent(), lantern);
    // The distances come from the module set by inheritance, since the record of "lantern" has no
    // keys of its own.
    EXPECT_FLOAT_EQ(sound->GetMinDistance(), 1.0f);
    EXPECT_FLOAT_EQ(sound->GetMaxDistance(), 12.0f);
    EXPECT_EQ(sound->GetDirtyLevel(), 3) << "a new module plays in its first update";
}

TEST_F(AgentModulesTest, TheListenerAndReverbRolesAreReadThroughTheirAgentsAndEndWithThem) {
    AddSoundModuleKeys(*ModuleSet("module_sound_3d.prop"), *ModuleSet("module_sound_listener_interface.prop"),
                       *ModuleSet("module_sound_reverb_interface.prop"));
    Scene* scene = MakeScene("hill");
    // One agent takes three roles. The scene's slots name this agent, but the listener keys below
    // point on to two others, so the role holder and the agent that is listened from are
    // different.
    Scene::AgentInfo* ears = AddRecord(scene, "ears", {"module_sound_listener_interface.prop",
                                                       "module_sound_reverb_interface.prop",
                                                       "module_sound_sfx_interface.prop"});
    ASSERT_NE(ears, nullptr);
    ears->mAgentSceneProps.SetKeyValue<String>(Symbol("Sound Listener - Listener Agent"), String("crow"), true);
    ears->mAgentSceneProps.SetKeyValue<String>(Symbol("Sound Listener - Player Origin"), String("bearer"), true);
    SoundEventName<1> cave;
    cave.mEventGuid = Symbol("{cave}");
    ears->mAgentSceneProps.SetKeyValue<SoundEventName<1>>(Symbol("Sound Reverb - Snapshot"), cave, true);
    // The record's -1 replaces the module's 1 and reaches the field without being limited to a
    // range.
    ears->mAgentSceneProps.SetKeyValue<float>(Symbol("Sound Reverb - Intensity"), -1.0f, true);
    AddRecord(scene, "crow", {});
    AddRecord(scene, "bearer", {});
    scene->Open();
    Agent* crow = Agent::FindAgent(Symbol("crow"));
    Agent* bearer = Agent::FindAgent(Symbol("bearer"));
    Agent* earsAgent = Agent::FindAgent(Symbol("ears"));
    ASSERT_TRUE(crow && bearer && earsAgent);
    EXPECT_EQ(scene->mSoundAgentNames[Scene::eSoundAgentSfx], Symbol("ears"));
    // Two steps lead here: the listener slot names "ears", and the key on that agent names "crow".
    // The player origin goes the same way to "bearer".
    EXPECT_EQ(scene->GetListenerAgent(), crow);
    EXPECT_EQ(scene->GetListenerPlayerOriginAgent(), bearer);
    EXPECT_EQ(scene->GetAudioListener().Get(), crow) << "the sound system's question, the same answer";
    EXPECT_EQ(scene->GetAudioPlayerOrigin().Get(), bearer);

    // The reverb agent's snapshot is the scene's, read through its module.
    EXPECT_EQ(GetSceneReverbSnapshot(scene).mEventGuid, Symbol("{cave}"));
    EXPECT_FLOAT_EQ(earsAgent->GetNode()->FindObjData<SoundReverbInterface>(Symbol())->mIntensity, -1.0f)
        << "stored as it comes";
    // A new snapshot is the scene's at once, without a frame between.
    SoundEventName<1> hall;
    hall.mEventGuid = Symbol("{hall}");
    earsAgent->GetAgentProps()->SetKeyValue<SoundEventName<1>>(Symbol("Sound Reverb - Snapshot"), hall, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(GetSceneReverbSnapshot(scene).mEventGuid, Symbol("{hall}"));
    // The active camera's reverb snapshot comes first; without it the reverb agent's is the scene's again.
    {
        // The camera lives in this block, so it is taken out of the scene before the block ends;
        // the scene would otherwise keep a pointer to a dead object. While it is active its
        // {crypt} wins over the {hall} of the reverb agent.
        Camera camera;
        camera.mReverbSnapshotOverride.mEventGuid = Symbol("{crypt}");
        scene->AddCamera(&camera);
        ASSERT_EQ(scene->GetActiveCamera(), &camera);
        EXPECT_EQ(GetSceneReverbSnapshot(scene).mEventGuid, Symbol("{crypt}"));
        scene->RemoveCamera(&camera);
    }
    EXPECT_EQ(GetSceneReverbSnapshot(scene).mEventGuid, Symbol("{hall}"));
    // An agent without the modules has none to find.
    EXPECT_EQ(crow->GetNode()->FindObjData<SoundReverbInterface>(Symbol()), nullptr);
    EXPECT_EQ(crow->GetNode()->FindObjData<SoundListenerInterface>(Symbol()), nullptr);

    // The role agent's end empties its slots: the scene hears from nobody.
    Ptr<Agent> gone(earsAgent);
    Agent::Destroy(gone);
    for (int32_t slot : {Scene::eSoundAgentListener, Scene::eSoundAgentReverb, Scene::eSoundAgentSfx})
        EXPECT_TRUE(scene->mSoundAgentNames[slot].IsEmpty()) << slot;
    // "crow" and "bearer" still exist, but they were reached through the listener module of
    // "ears", and nothing in the scene names them any more.
    EXPECT_EQ(scene->GetListenerAgent(), nullptr);
    EXPECT_EQ(scene->GetListenerPlayerOriginAgent(), nullptr);
    EXPECT_FALSE(GetSceneReverbSnapshot(scene).IsSet());

    // With nothing else to hear from, the scene hears from its active camera's agent; the player origin has
    // no such fallback.
    Camera* camera = Camera::AttachToAgent(crow);
    ASSERT_NE(camera, nullptr);
    scene->AddCamera(camera);
    ASSERT_EQ(scene->GetActiveCamera(), camera);
    EXPECT_EQ(scene->GetListenerAgent(), crow);
    EXPECT_EQ(scene->GetAudioListener().Get(), crow);
    // Without a listener module there is no player origin, and callers have to be ready for null
    // even while the scene has a listener.
    EXPECT_EQ(scene->GetAudioPlayerOrigin().Get(), nullptr);
}

TEST(SoundRoleModuleKeys, EachModuleClaimsOnlyItsOwnKeysInAnyCase) {
    // The rows vary the case of the reverb prefix to show that it does not matter. The last row is
    // a sound key that belongs to neither module, so matching on the word "Sound" alone would
    // fail.
    struct Case {
        const char* key;
        bool reverb, listener;
    } cases[] = {
        {"Sound Reverb - Intensity", true, false},
        {"SOUND REVERB - SNAPSHOT", true, false},
        {"sound reverb - intensity", true, false},
        {"Sound Listener - Listener Agent", false, true},
        {"Sound Listener - Max Move Distance Before Lerp", false, true},
        {"Sound3d: Volume", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SoundReverbInterface::IsModuleKey(Symbol(c.key)), c.reverb) << c.key;
        EXPECT_EQ(SoundListenerInterface::IsModuleKey(Symbol(c.key)), c.listener) << c.key;
    }
}
