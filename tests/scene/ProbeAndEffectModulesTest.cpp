// The light-probe, after-effect and viewport modules on real scenes and agents: what attaches to whom, the
// keys each follows, the scene's probe list in attach order and what leaves it, and the script function that
// sets an after-effect's flag.

#include "scriptapi/AgentSceneScriptSupport.h"

#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/LightProbe.h"
#include "support/MathExpect.h"

#include <string>
#include <vector>

using scripttest::AgentSceneScriptTest;
using testsupport::ExpectVector;

namespace {

// Every module file as an in-memory set, the three modules' with their defaults, and one class per module.
class ProbeAndEffectModulesTest : public AgentSceneScriptTest {
protected:
    void SetUp() override {
        AgentSceneScriptTest::SetUp();
        // The sets must exist before the lines below, which look them up by file name and
        // dereference the result. All module files get one, not just the three under test, before
        // LoadModuleSets runs.
        for (int32_t file = 0; file < AgentModules::kModuleFileCount; ++file)
            NewNamedSet(AgentModules::GetModuleFileName(file));
        LightProbe::AddModuleDefaults(*Module(LightProbe::kModuleFile));
        AfterEffect::AddModuleDefaults(*Module(AfterEffect::kModuleFile));
        RenderObject_Viewport::AddModuleDefaults(*Module(RenderObject_Viewport::kModuleFile));
        AgentModules::LoadModuleSets();
        // A class set takes its module's set as a parent, so agents of that class inherit the
        // module's keys. Each class has one module, which lets a test tell an agent with a probe
        // from one without.
        for (const auto& [cls, module] : {std::pair{"class_probe.prop", LightProbe::kModuleFile},
                                          std::pair{"class_effect.prop", AfterEffect::kModuleFile},
                                          std::pair{"class_viewport.prop", RenderObject_Viewport::kModuleFile}})
            PropertySet::LoadedSet(ClassSet(cls))->AddParent(ModuleHandle(module), true, true, false, false);
    }
    void TearDown() override {
        // Undone in reverse: the module sets are let go before the base fixture takes down what
        // they were built on.
        AgentModules::ClearModuleSets();
        AgentSceneScriptTest::TearDown();
    }

    static Handle<PropertySet> ModuleHandle(const char* file) { return Handle<PropertySet>(String(file)); }
    static PropertySet* Module(const char* file) { return PropertySet::LoadedSet(ModuleHandle(file)); }

    // An open scene with agents of these classes.
    Scene* OpenScene(const std::vector<std::pair<const char*, const char*>>& agents) {
        // The number keeps names apart if a test opens more than one scene: probes1.scene, then
        // probes2.scene.
        const std::string name = "probes" + std::to_string(++mScenes) + ".scene";
        Scene* scene = MakeScene(name.c_str());
        // Records are added in the order given and before the scene opens, so this order is the
        // one the probe list is compared with.
        for (const auto& [agent, cls] : agents) AddRecord(scene, agent, cls, Vector3(0.0f, 0.0f, 0.0f));
        scene->Open();
        return scene;
    }
    static std::vector<std::string> ProbeNames(Scene* scene) {
        std::vector<std::string> names;
        // A null scene or a scene without a list gives no names, so a test fails on the comparison
        // and does not crash. A probe without an agent is listed as a question mark for the same
        // reason.
        LightProbeList* list = scene ? scene->GetLightProbeList() : nullptr;
        for (LightProbe* probe = list ? list->GetHead() : nullptr; probe; probe = probe->GetNext())
            names.push_back(probe->GetAgent() ? probe->GetAgent()->GetName().c_str() : "?");
        return names;
    }

    // Starts at 0 for each test, because the test framework makes a new fixture object every time.
    int mScenes = 0;
};

} // namespace

TEST_F(ProbeAndEffectModulesTest, ProbesJoinTheirScenesListInAttachOrderAndLeaveItWhenDestroyed) {
    // Plain stands between two probes, to show that an agent of another class neither joins the
    // list nor disturbs its order.
    Scene* scene = OpenScene({{"ProbeA", "class_probe.prop"}, {"Plain", "class_effect.prop"}, {"ProbeB", "class_probe.prop"},
                              {"ProbeC", "class_probe.prop"}});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(ProbeNames(scene), (std::vector<std::string>{"ProbeA", "ProbeB", "ProbeC"}));
    EXPECT_EQ(scene->GetLightProbeList()->GetCount(), 3);
    LightProbe* probe = LightProbe::GetAgentLightProbe(Find("ProbeA"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(LightProbe::GetAgentLightProbe(Find("Plain")), nullptr);
    // The defaults, then a change followed.
    ExpectVector(probe->mExtentsMin, Vector3(-1.0f, -1.0f, -1.0f));
    ExpectVector(probe->mExtentsMax, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(probe->mbEnableProbes);
    // The new values are checked only after the flush below, which delivers the pending key
    // callbacks to the probe.
    Find("ProbeA")->GetAgentProps()->SetKeyValue<bool>(Symbol("LightProbe - Enable Probes"), true, true);
    Find("ProbeA")->GetAgentProps()->SetKeyValue<Vector3>(Symbol("LightProbe - Extents Max"), Vector3(2, 3, 4), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(probe->mbEnableProbes);
    ExpectVector(probe->mExtentsMax, Vector3(2.0f, 3.0f, 4.0f));
    // A destroyed probe leaves the list; the others keep their order.
    Scene::AgentInfo* info = scene->FindAgentInfo(Symbol("ProbeB"));
    ASSERT_NE(info, nullptr);
    // ProbeB is the middle one of three, so its removal must join the neighbours on both sides;
    // the walk below would lose ProbeC otherwise.
    Agent::Destroy(info->mpAgent);
    EXPECT_EQ(ProbeNames(scene), (std::vector<std::string>{"ProbeA", "ProbeC"}));
    EXPECT_EQ(scene->GetLightProbeList()->GetCount(), 2);
}

TEST_F(ProbeAndEffectModulesTest, AnAfterEffectFollowsSelectableAndScriptsSetIt) {
    // Probe is there as an agent that exists but has no after-effect, for the script calls below.
    OpenScene({{"Lamp", "class_effect.prop"}, {"Probe", "class_probe.prop"}});
    AfterEffect* effect = AfterEffect::GetAgentAfterEffect(Find("Lamp"));
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->mSelectable);
    Find("Lamp")->GetAgentProps()->SetKeyValue<bool>(Symbol("Selectable"), true, true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(effect->mSelectable);
    // The script function: by name or agent; an agent without an after-effect or no agent changes nothing.
    const struct {
        // The cases build on each other. The flag is true at the start, the first call clears it
        // and the second sets it again. The last three must leave it true, and as the calls for
        // Probe and Nobody pass false, a change made to the wrong agent would show.
        const char* call;
        bool selectable;
    } cases[] = {
        {"RenderSetAgentSelectableAE('Lamp', false)", false},
        {"RenderSetAgentSelectableAE(AgentFind('Lamp'), true)", true},
        {"RenderSetAgentSelectableAE('Probe', false)", true},
        {"RenderSetAgentSelectableAE('Nobody', false)", true},
        {"RenderSetSelectDimAmountAE(0.5) RenderAfterEffectsOnOff(false)", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.call)) << c.call;
        EXPECT_EQ(effect->mSelectable, c.selectable) << c.call;
    }
    // Every after-effect stands on the one list.
    int count = 0;
    // Adds 1 for each entry that is this very object, so other effects on the list do not matter.
    // A result of 0 would mean it never joined, and 2 that it joined twice.
    for (AfterEffect* e = AfterEffect::GetHead(); e; e = e->GetNext()) count += e == effect;
    EXPECT_EQ(count, 1);
}

TEST_F(ProbeAndEffectModulesTest, AnAgentGetsOneViewportWithTheModulesKeys) {
    Scene* scene = OpenScene({{"Monitor", "class_viewport.prop"}});
    Agent* monitor = Find("Monitor");
    ASSERT_NE(monitor, nullptr);
    auto* viewport = monitor->GetNode()->FindObjData<RenderObject_Viewport>(Symbol());
    ASSERT_NE(viewport, nullptr);
    // These values are the module's defaults, which reach the agent through its class set; the
    // test has set no key yet.
    EXPECT_EQ(viewport->mCameraName, Symbol("cam_default"));
    EXPECT_FLOAT_EQ(viewport->mViewportSize.x, 0.2f);
    EXPECT_FLOAT_EQ(viewport->mViewportSize.y, 0.2f);
    EXPECT_TRUE(viewport->mbViewportRelative);
    // As with the other modules, the change is read after the flush that delivers it.
    monitor->GetAgentProps()->SetKeyValue<Symbol>(Symbol("Viewport Camera"), Symbol("cam_tower"), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(viewport->mCameraName, Symbol("cam_tower"));
    // A second attach leaves the one viewport.
    EXPECT_EQ(RenderObject_Viewport::SetupAgent(monitor, ModuleHandle(RenderObject_Viewport::kModuleFile)), nullptr);
    // The nodes' data is counted by type, since a lookup returns a single object and would not
    // reveal a second viewport.
    int viewports = 0;
    for (ObjData* data = monitor->GetNode()->FirstObjData(); data; data = data->mpNext)
        viewports += data->mpType == TypeDescriptionOf<RenderObject_Viewport>();
    EXPECT_EQ(viewports, 1);
    EXPECT_EQ(viewport->mpScene, scene);
}
